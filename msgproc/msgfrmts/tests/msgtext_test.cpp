// Reading message texts: the category table, the message type, the summary
// that parse fills for SWIFT, telex and user-format texts, the telex addresses
// and the address checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "msgfrmts/msgfields.h"
#include "qmanager/qmgtbuf.h"

namespace {

// FIN block layout: basic header "{1:F01" + LT address + session 4 + sequence 6.
const std::string kInput =
    "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXU3003}{4:\r\n:20:REF12345\r\n:32A:050702EUR1000,00\r\n-}";
// Output application header: type, input time, MIR (date, LT, session,
// sequence), output date and time, priority.
const std::string kOutput =
    "{1:F01BANKUS33AXXX0000000000}{2:O1031200050702BANKDEFFAXXX22221234560507021201N}{4:\r\n:20:OUTREF\r\n-}";

// Zeroing the whole record makes a text field that the call leaves alone read as "", so a test can
// tell a written field from an untouched one. The network then picks the rules parse applies.
s_messagefields record(int32_t network) {
    s_messagefields f;
    memset(&f, 0, sizeof(f));
    f.network = network;
    return f;
}

struct CategoryCase {
    uint16_t network;
    const char* text;
    uint16_t category;
};

TEST(MessageCategory, NetworkAndHeadersSelectTheCategory) {
    // Networks 1 and 2 give 1 for an F01 basic header with an input header whose type does not
    // begin with 0, such as I103, and 2 for their other rows. Network 3 looks for {1:F01 (4, else
    // 5) and network 4 for {1:M01 (3, else 6). Networks 0 and 7 give 0 even with headers present.
    const CategoryCase cases[] = {
        {2, "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}", 1},
        {1, "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}", 1},
        {2, "{2:I103BANKUS33XXXXN}{1:F01BANKDEFFAXXX0000000000}", 1},  // the searches are independent
        {2, "{1:F01BANKDEFFAXXX0000000000}{2:I096BANKUS33XXXXN}", 2},
        {2, "{1:F01BANKDEFFAXXX0000000000}{2:O1031200}", 2},
        {2, "{1:A01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}", 2},
        {2, "", 2},
        {3, "TELEX\r\n{1:F01BANKDEFFAXXX0000000000}", 4},
        {3, "TELEX TEXT", 5},
        {4, "{1:M01BANKDEFFAXXX}", 3},
        {4, "{1:F01BANKDEFFAXXX}", 6},
        {7, "{1:F01BANKDEFFAXXX0000000000}{2:I103", 0},
        {0, "{1:M01", 0},
    };
    for (const CategoryCase& c : cases) EXPECT_EQ(QrxGetMsgType(c.network, c.text), c.category) << c.text;
    // A null text counts as one without a header, hence 5 on network 3.
    EXPECT_EQ(QrxGetMsgType(3, nullptr), 5);
}

TEST(MessageCategory, QueueBufferTextEndsAtItsField) {
    auto buffer = std::make_unique<QMGTBUF>();
    buffer->netw = 3;
    strcpy(buffer->text, "TLX{1:F01BANKDEFFAXXX0000000000}");
    // TLX stands before the header, which is found inside the text and not just at its start.
    EXPECT_EQ(MsgType(buffer.get()), 4);
    // A text that fills the field without a zero is read to the field's end.
    memset(buffer->text, 'x', sizeof(buffer->text));
    // The header takes the last six bytes of the field, so it is found only if the search covers
    // the final byte; stopping one byte short would give 5.
    memcpy(buffer->text + sizeof(buffer->text) - 6, "{1:F01", 6);
    EXPECT_EQ(MsgType(buffer.get()), 4);
    // The same bytes hold no {1:M01, so network 4 falls to 6, again with no zero to stop the
    // search.
    buffer->netw = 4;
    EXPECT_EQ(MsgType(buffer.get()), 6);
}

struct TypeCase {
    const char* text;
    const char* type;
};

TEST(MessageType, FromTheHeadersOfTheText) {
    const TypeCase cases[] = {
        {"{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}", "103"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:O9401200}", "940"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I096BANKUS33XXXXN}", "F96"},
        {"{1:A01BANKDEFFAXXX0000000000}{2:I096BANKUS33XXXXN}", "G96"},
        {"{1:A01BANKDEFFAXXX0000000000}{2:I021BANKUS33XXXXN}", "G21"},
        {"{1:M01BANKDEFFAXXX0000000000}{2:I001BANKUS33XXXXN}", "001"},
        {"{1:X01BANKDEFFAXXX0000000000}{2:I001BANKUS33XXXXN}", "001"},  // the identifier's first character
        {"{1:F21BANKDEFFAXXX0000000000}{4:{177:0507021200}}", "A21"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:X103}", "???"},
        {"{1:F01BANKDEFFAXXX0000000000{2:I103", "???"},
        {"no header at all", "???"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I10", "10"},  // fewer characters where the text ends
    };
    for (const TypeCase& c : cases) {
        s_messagefields f = record(2);
        memcpy(f.msg_type, "old", 4);
        EXPECT_EQ(QrxGetMessageType(c.text, &f), 0);
        EXPECT_STREQ(f.msg_type, c.type) << c.text;
    }
    s_messagefields f = record(2);
    EXPECT_EQ(QrxGetMessageType(nullptr, &f), 0);
    EXPECT_STREQ(f.msg_type, "???");
}

TEST(Parse, SwiftInputMessage) {
    s_messagefields f = record(2);
    // The sender is characters 6 to 17, the 12 after {1:F01. The application header starts at 29,
    // which puts the type at 33, the receiver at 36 to 47 and the priority U at 48.
    EXPECT_EQ(parse(kInput.c_str(), &f), 0);
    EXPECT_STREQ(f.sender, "BANKDEFFAXXX");
    EXPECT_STREQ(f.receiver, "BANKUS33XXXX");
    EXPECT_STREQ(f.msg_type, "103");
    EXPECT_STREQ(f.priority, "U");
    EXPECT_STREQ(f.reference, "REF12345");
    EXPECT_EQ(f.text_format, 'F');
}

TEST(Parse, SwiftOutputMessageTakesTheSenderFromTheInputReference) {
    s_messagefields f = record(2);
    // Counted from its own brace, the output header holds the type at 4, the sender at 17 to 28
    // and the priority at 49. The basic header names the receiver here, the reverse of an input
    // message.
    EXPECT_EQ(parse(kOutput.c_str(), &f), 0);
    EXPECT_STREQ(f.receiver, "BANKUS33AXXX");
    EXPECT_STREQ(f.sender, "BANKDEFFAXXX");
    EXPECT_STREQ(f.msg_type, "103");
    EXPECT_STREQ(f.priority, "N");
    EXPECT_STREQ(f.reference, "OUTREF");
}

TEST(Parse, ServiceMessageHasNoReceiver) {
    s_messagefields f = record(2);
    // F21 needs no application header, so the result is 0 where an F01 text without one gives 8.
    // The receiver is 12 blanks, not an empty string.
    EXPECT_EQ(parse("{1:F21BANKDEFFAXXX0000000000}{4:{177:0507021200}}", &f), 0);
    EXPECT_STREQ(f.msg_type, "A21");
    EXPECT_STREQ(f.sender, "BANKDEFFAXXX");
    EXPECT_STREQ(f.receiver, "            ");
    EXPECT_STREQ(f.priority, "S");
}

// Result 8 means the headers could not be followed, and both addresses turn blank, 7 in the sender
// and 9 in the receiver. Result 4 means an address failed its check; that one becomes 9 blanks and
// the good one is kept. The number of blanks is part of the result, as the strings are compared
// exactly.
TEST(Parse, SwiftFaultsGiveTheirResultsAndBlankAddresses) {
    struct Case {
        const char* name;
        std::string text;
        int32_t result;
        const char* sender;
        const char* receiver;
    };
    // A text with no brace at all is no fault: it gives 0 and 12 blanks in both addresses. In the
    // last row the refused sender is the one inside the output header, where the lower-case xxx
    // fails the check.
    const Case cases[] = {
        {"no brace", "plain text", 0, "            ", "            "},
        {"no closing brace", "{1:F01BANKDEFFAXXX0000000000{2:I103BANKUS33XXXXU", 8, "       ", "         "},
        {"no application header", "{1:F01BANKDEFFAXXX0000000000}", 8, "       ", "         "},
        {"unclosed application header", "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXU", 8, "       ",
         "         "},
        {"unknown direction", "{1:F01BANKDEFFAXXX0000000000}{2:X103}", 8, "       ", "         "},
        {"digit in the sender", "{1:F01BANK1EFFAXXX0000000000}{2:I103BANKUS33XXXXU}", 4, "         ",
         "BANKUS33XXXX"},
        {"digit in the receiver", "{1:F01BANKDEFFAXXX0000000000}{2:I103BANK5S33XXXXU}", 4, "BANKDEFFAXXX",
         "         "},
        {"bad output sender", "{1:F01BANKUS33AXXX0000000000}{2:O1031200050702BANKDEFFAxxx}", 4, "         ",
         "BANKUS33AXXX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_messagefields f = record(2);
        EXPECT_EQ(parse(c.text.c_str(), &f), c.result);
        EXPECT_STREQ(f.sender, c.sender);
        EXPECT_STREQ(f.receiver, c.receiver);
    }
}

TEST(Parse, BadSenderStillFillsTheRestOfTheSummary) {
    s_messagefields f = record(2);
    std::string text = kInput;
    // Characters 6 to 9 are the start of the sender, and the digit in second place fails the
    // address check. Unlike 8, result 4 does not end the reading, so the later fields are still
    // filled.
    text.replace(6, 4, "B4NK");
    EXPECT_EQ(parse(text.c_str(), &f), 4);
    EXPECT_STREQ(f.sender, "         ");
    EXPECT_STREQ(f.receiver, "BANKUS33XXXX");
    EXPECT_STREQ(f.msg_type, "103");
    EXPECT_STREQ(f.priority, "U");
    EXPECT_STREQ(f.reference, "REF12345");
}

TEST(Parse, PriorityOutsideNUSBecomesS) {
    std::string text = kInput;
    // Position 48 is the priority: 29 characters of basic header, 7 of {2:I103 and 12 of receiver
    // come before it. Changing the length of the headers in kInput means changing this index.
    text[48] = 'X';
    s_messagefields f = record(2);
    EXPECT_EQ(parse(text.c_str(), &f), 0);
    EXPECT_STREQ(f.priority, "S");
}

TEST(Parse, ReferenceIsTheLineAfterTwentyCutTo16) {
    struct Case {
        const char* body;
        const char* reference;
    };
    // The tag counts only right after a line end, and its value only if a line end closes it;
    // otherwise the field keeps what the caller had. The first row has 20 characters and is cut
    // after P, the 16th.
    const Case cases[] = {
        {"\r\n:20:ABCDEFGHIJKLMNOPQRST\r\n", "ABCDEFGHIJKLMNOP"},
        {"\r\n:20:SHORT\r\n:21:NEXT\r\n", "SHORT"},
        {"\r\n:20:NO LINE END", "kept"},
        {":20:NOT AFTER A LINE END\r\n", "kept"},
    };
    for (const Case& c : cases) {
        s_messagefields f = record(2);
        strcpy(f.reference, "kept");
        std::string text = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:" + std::string(c.body) + "-}";
        parse(text.c_str(), &f);
        EXPECT_STREQ(f.reference, c.reference) << c.body;
    }
    // With result 8 the reference is not taken, although a complete :20: line follows.
    s_messagefields f = record(2);
    strcpy(f.reference, "kept");
    EXPECT_EQ(parse("{1:F01BANKDEFFAXXX0000000000{2:I103\r\n:20:REF\r\n", &f), 8);
    EXPECT_STREQ(f.reference, "kept");
}

TEST(Parse, TelexTextsTakeAReferenceOnlyUnderABasicHeader) {
    s_messagefields f = record(3);
    // The addresses stay empty on network 3 even though the headers name them; for telex they come
    // from the buffer through QrxGetTelexSndRcv.
    EXPECT_EQ(parse(("{1:F01BANKDEFFAXXX0000000000}{2:I096BANKUS33XXXXN}\r\n:20:TLXREF\r\n"), &f), 0);
    EXPECT_STREQ(f.reference, "TLXREF");
    EXPECT_STREQ(f.msg_type, "F96");
    EXPECT_STREQ(f.sender, "");
    EXPECT_STREQ(f.receiver, "");

    f = record(3);
    EXPECT_EQ(parse("TELEX TEXT\r\n:20:NOREF\r\n", &f), 0);
    EXPECT_STREQ(f.reference, "");
    EXPECT_STREQ(f.msg_type, "???");
}

TEST(Parse, UserFormatBusinessFields) {
    // Both references are cut to 16 characters, so the 20 of :20: end at the digit 9 and the 18 of
    // :108: at A. The :32A: line splits into 8 characters of date, 3 of currency, which are
    // skipped, and the amount; :33V: drops its first 3 characters too.
    const std::string text =
        "{1:M01BANKDEFFAXXX}{2:I202BANKUS33XXXX}{4:\r\n:20:USERREF1234567890XYZ\r\n"
        ":108:MYREF0123456789ABC\r\n:32A:20050702EUR1000,00\r\n:50K:ORDERING\r\n:01:AB\r\n"
        ":33V:XYZ12345678901\r\n:14:ABC\r\n:35B:ISIN1234\r\n:103:CRE\r\n:30:20050801\r\n-}";
    s_messagefields f = record(4);
    EXPECT_EQ(parse(text.c_str(), &f), 0);
    EXPECT_EQ(f.text_format, 'M');
    EXPECT_STREQ(f.sender, "BANKDEFFAXXX");
    EXPECT_STREQ(f.receiver, "BANKUS33XXXX");
    EXPECT_STREQ(f.msg_type, "202");
    EXPECT_STREQ(f.reference, "USERREF123456789");
    EXPECT_STREQ(f.user_ref, "MYREF0123456789A");
    EXPECT_STREQ(f.value_date, "20050702");  // :30: does not replace it
    EXPECT_STREQ(f.amount, "1000,00");
    EXPECT_STREQ(f.field_01, "AB");
    EXPECT_STREQ(f.field_33v, "12345678901");
    EXPECT_STREQ(f.field_14, "ABC");
    EXPECT_STREQ(f.field_35b, "ISIN1234");
    EXPECT_STREQ(f.field_103, "CRE");
}

TEST(Parse, UserFormatValueDateAndAmountEdges) {
    struct Case {
        const char* body;
        const char* value_date;
        const char* amount;
    };
    // The amount starts 11 characters into :32A: and runs to the next ":5"; if there is none, the
    // old amount stays. It is cut to 15 characters and leaves out the line end. In the row with
    // 2005 the 8 date characters run into the next tag, and the ":5" at offset 6 lies before the
    // amount's start, so the amount is empty.
    const Case cases[] = {
        {"\r\n:30:20050801\r\n", "20050801", "kept"},
        {"\r\n:32A:20050702EUR12345678901234567890\r\n:71A:X\r\n", "20050702", "kept"},  // no ":5" after it
        {"\r\n:32A:20050702EUR1234567890123456789\n:57A:X", "20050702", "123456789012345"},
        {"\r\n:32A:20050702EUR5,\n:52A:X", "20050702", "5,"},
        {"\r\n:32A:20050702EUR\n:52A:X", "20050702", ""},
        {"\r\n:32A:2005\r\n:50K:X", "2005\r\n:5", ""},
        {"\r\n:32A:200507", "200507", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        s_messagefields f = record(4);
        strcpy(f.amount, "kept");
        std::string text = "{1:M01BANKDEFFAXXX}{4:" + std::string(c.body);
        EXPECT_EQ(parse(text.c_str(), &f), 0);
        EXPECT_STREQ(f.value_date, c.value_date);
        EXPECT_STREQ(f.amount, c.amount);
    }
}

TEST(Parse, UserFormatWithoutBasicHeaderAndOtherNetworks) {
    s_messagefields f = record(4);
    strcpy(f.reference, "kept");
    // Without {1:M01 the user-format rules do not apply: the format is F, the reference is left
    // alone and the type is cleared, all with result 0.
    EXPECT_EQ(parse("{2:I202BANKUS33XXXX}\r\n:20:REF\r\n", &f), 0);
    EXPECT_EQ(f.text_format, 'F');
    EXPECT_STREQ(f.reference, "kept");
    EXPECT_STREQ(f.msg_type, "");

    // For these networks parse reads nothing from the text but still clears the sender and the
    // type, so values of an earlier message do not remain.
    for (int32_t network : {0, 1, 5, -1}) {
        f = record(network);
        strcpy(f.sender, "old");
        EXPECT_EQ(parse(kInput.c_str(), &f), 0);
        EXPECT_STREQ(f.sender, "");
        EXPECT_STREQ(f.msg_type, "");
    }
    f = record(2);
    EXPECT_EQ(parse(nullptr, &f), 0);
}

TEST(Parse, CallerFieldsAreLeftAlone) {
    s_messagefields f;
    // Every byte gets a known value other than zero, so a stray write shows against the copy even
    // if it writes a zero.
    memset(&f, 'c', sizeof(f));
    f.network = 2;
    s_messagefields before = f;
    parse(kInput.c_str(), &f);
    EXPECT_EQ(memcmp(f.queue_name, before.queue_name, sizeof(f.queue_name)), 0);
    // The compare spans all bytes from prim_key up to priority, so it covers whatever fields are
    // declared between them; reordering the struct changes what is checked.
    EXPECT_EQ(memcmp(f.prim_key, before.prim_key, offsetof(s_messagefields, priority) - offsetof(s_messagefields, prim_key)), 0);
    EXPECT_EQ(memcmp(f.ok_status, before.ok_status, sizeof(f.ok_status)), 0);
    EXPECT_EQ(f.print_count, before.print_count);
}

TEST(TelexAddresses, First12CharactersOfTheAddressLines) {
    BUFTELEX buffer;
    // 0xFF plays the padding here, and the fields carry no zero of their own. RCV therefore ends
    // at the first 0xFF, while the 23 characters of the sender line are cut to 12.
    memset(&buffer, 0xFF, sizeof(buffer));
    memcpy(buffer.header.sender_addr0, "SENDER ADDRESS LINE ONE", 23);
    memcpy(buffer.header.receiver_addr0, "RCV", 3);
    s_messagefields f = record(3);
    QrxGetTelexSndRcv(&buffer, &f);
    EXPECT_STREQ(f.sender, "SENDER ADDRE");
    EXPECT_STREQ(f.receiver, "RCV");

    // With network 2 the call leaves the record alone, so a sender already in a SWIFT record is
    // not replaced from a telex header.
    f = record(2);
    strcpy(f.sender, "kept");
    QrxGetTelexSndRcv(&buffer, &f);
    EXPECT_STREQ(f.sender, "kept");
}

TEST(AddressChecks, LogicalTerminalAndReceiverAddresses) {
    struct Case {
        const char* address;
        int32_t result;
        const char* after;
    };
    // Lower case passes in the first 8 characters but not in the tenth, as the row with x shows.
    // Nine characters are completed with XXX, 8 or 11 are refused, and 16 are accepted without
    // being cut.
    const Case addresses[] = {
        {"BANKDEFFAXXX", 0, "BANKDEFFAXXX"},
        {"BANKDEFFA", 0, "BANKDEFFAXXX"},
        {"bankdeff1XX9", 0, "bankdeff1XX9"},
        {"BANKDEFFAXXXMORE", 0, "BANKDEFFAXXXMORE"},
        {"BANKDEFF", 8, "BANKDEFF"},
        {"BANK1EFFAXXX", 8, "BANK1EFFAXXX"},
        {"BANKDEFF_XXX", 8, "BANKDEFF_XXX"},
        {"BANKDEFFAxXX", 8, "BANKDEFFAxXX"},
        {"BANKDEFFAXX", 8, "BANKDEFFAXX"},
        {"", 8, ""},
    };
    for (const Case& c : addresses) {
        // add_check can append to its argument, so it gets a writable copy. The longest row needs
        // 17 bytes with its zero.
        char address[20] = {};
        strcpy(address, c.address);
        EXPECT_EQ(add_check(address), c.result) << c.address;
        EXPECT_STREQ(address, c.after);
    }
    // For rec_check 8 characters are enough. The 5 in BANKU533 fails because it is in sixth place,
    // while the seventh and eighth may be digits. The last member is null since only the result is
    // compared.
    const Case receivers[] = {
        {"BANKUS33", 0, nullptr}, {"BANKUS33XXXX", 0, nullptr}, {"bankusAB", 0, nullptr},
        {"BANKU533", 8, nullptr}, {"BANKUS3", 8, nullptr},      {"BANKUS3_", 8, nullptr},
    };
    for (const Case& c : receivers) EXPECT_EQ(rec_check(c.address), c.result) << c.address;
}

}  // namespace
