// The telex and SWIFT control data forms: byte layout, the field rules of the
// converters, the telex header check with its trace records, and the printed
// telex header.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "msgfrmts/ctldata.h"
#include "testsupport/instance.h"

namespace {

// The logging library fixes its log directory at its first record, so the
// whole program logs into one private instance.
zibol::test::Instance* instance = nullptr;
// The instance exists from SetUp, which GoogleTest runs before the first test, until TearDown
// after the last one. Code that logs or calls baseTrace must therefore run inside a test, because
// the pointer is null before and after.
struct PrivateLogs : ::testing::Environment {
    void SetUp() override { instance = new zibol::test::Instance; }
    void TearDown() override {
        delete instance;
        instance = nullptr;
    }
};
// GoogleTest takes ownership of the registered environment and deletes it itself. The variable is
// there only so that the registration runs during static initialization, ahead of the test run.
[[maybe_unused]] auto* const privateLogs = ::testing::AddGlobalTestEnvironment(new PrivateLogs);

// Reads the whole trace file anew on each call. A file that does not exist yet gives an empty
// string, so a size taken before the first record is 0. Binary mode keeps the string length equal
// to the file length, which lets a caller use an earlier size as an offset.
std::string baseTrace() {
    std::ifstream in(instance->logDir() + "/Traces/Base/qrxbase.trc", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The explicit length lets zero bytes and 0xFF take part in a comparison, where a plain C string
// would stop at the first zero.
std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
std::string ff(size_t n) { return std::string(n, '\xFF'); }

// Fills a record field, whose last byte is kept for the zero: the 36 bytes of sender_addr0 take at
// most 35 characters. A longer text fails the test and leaves the field as it was, but ASSERT_LT
// returns only from this helper, so the calling test runs on.
template <size_t N>
void set(char (&field)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    memset(field, 0, N);
    memcpy(field, text.data(), text.size());
}

// The sizes follow from one another. The buffer is 700 header bytes, 131 information bytes and the
// terminator, 832 in all. A record field has one byte more than its buffer field for the zero, so
// 27 header fields give 700 + 27 = 727, 14 information fields give 131 + 14 = 145, and together
// they make 872. The two SWIFT trailers take 2 * 127 + 1 = 255 bytes as a buffer and 2 * 128 = 256
// as a record.
TEST(ControlDataLayout, SizesAndOffsetsOfTheBufferAndRecordForms) {
    EXPECT_EQ(sizeof(BUFTELEX), 832u);
    EXPECT_EQ(sizeof(BUFTXHEADER), 700u);
    EXPECT_EQ(offsetof(BUFTELEX, ack_type), 700u);
    EXPECT_EQ(offsetof(BUFTELEX, terminator), 831u);
    EXPECT_EQ(sizeof(BUFSWIFT), 255u);
    EXPECT_EQ(sizeof(TXHEADER), 727u);
    EXPECT_EQ(sizeof(TXINFO), 145u);
    EXPECT_EQ(sizeof(TELEX), 872u);
    EXPECT_EQ(sizeof(SWIFT), 256u);
    EXPECT_EQ(offsetof(BUFTELEX, header.sender_addr0), 88u);
    EXPECT_EQ(offsetof(BUFTELEX, header.dial_up1), 389u);
    EXPECT_EQ(offsetof(BUFTELEX, appl_doc_no), 781u);
}

TEST(ControlDataFields, FullWidthTextFillsTheFieldAndReadsBackCut) {
    TELEX record{};
    set(record.header.sender_addr0, std::string(35, 'S'));
    // Fifty characters and the zero fill the 51 bytes of the record field exactly.
    strcpy(record.info.appl_doc_no, std::string(50, 'D').c_str());
    BUFTELEX buffer;
    // The filler is neither padding nor zero, so a byte that the writer leaves out shows up in the
    // comparisons.
    memset(&buffer, 0x55, sizeof(buffer));
    QRXWriteTelex16(&buffer, &record);
    EXPECT_EQ(bytes(buffer.header.sender_addr0, 35), std::string(35, 'S'));  // bytes 88-122, no 0xFF
    // This 0xFF is the padding of the empty sender_addr1. A full field has no end mark of its own;
    // only its width ends it.
    EXPECT_EQ(buffer.header.sender_addr1[0], '\xFF');
    EXPECT_EQ(bytes(buffer.appl_doc_no, 50), std::string(50, 'D'));
    EXPECT_EQ(buffer.terminator, '\0');

    TELEX back;
    memset(&back, 0x55, sizeof(back));
    QRXReadTelex16(&back, &buffer);
    EXPECT_EQ(std::string(back.header.sender_addr0), std::string(35, 'S'));
    EXPECT_EQ(std::string(back.info.appl_doc_no), std::string(50, 'D'));
}

TEST(ControlDataFields, EmptyFieldsBecomePaddingAndReadBackAsZeros) {
    TELEX record{};
    set(record.header.to_id, "ABC");
    BUFTELEX buffer;
    memset(&buffer, 0x55, sizeof(buffer));
    QRXWriteTelex16(&buffer, &record);
    EXPECT_EQ(bytes(buffer.header.sender_addr0, 35), ff(35));
    EXPECT_EQ(bytes(buffer.header.to_id, 11), "ABC" + ff(8));
    EXPECT_EQ(bytes(buffer.header.spare_2, 133), ff(133));
    EXPECT_EQ(bytes(buffer.appl_doc_no, 50), ff(50));

    TELEX back;
    memset(&back, 0x55, sizeof(back));
    QRXReadTelex16(&back, &buffer);
    // The range covers the whole record field, including the byte for the zero, so none of the
    // 0x55 filler may survive behind an empty text.
    EXPECT_EQ(bytes(back.header.sender_addr0, 36), std::string(36, '\0'));  // zeros through index w
    EXPECT_EQ(bytes(back.header.to_id, 12), "ABC" + std::string(9, '\0'));
    EXPECT_EQ(bytes(back.info.appl_doc_no, 51), std::string(51, '\0'));
}

TEST(ControlDataFields, ZeroByteInsideABufferFieldEndsTheRecordText) {
    BUFTELEX buffer;
    memset(&buffer, 0xFF, sizeof(buffer));
    // The length is passed because the literal contains a zero; the two characters after it lie
    // behind the end of the text.
    memcpy(buffer.header.note, "AB\0CD", 5);
    TXHEADER header;
    QRXReadTxHeader16(&header, &buffer);
    EXPECT_STREQ(header.note, "AB");
}

// Each writer replaces its own part and also sets the terminator at byte 831, so even a write of
// the header alone changes the last byte of the buffer.
TEST(ControlDataFields, HeaderAndInformationWritersLeaveTheOtherPart) {
    BUFTELEX buffer;
    memset(&buffer, 'x', sizeof(buffer));
    TXHEADER header{};
    QRXWriteTxHeader16(&buffer, &header);
    EXPECT_EQ(bytes(&buffer, 700), ff(700));
    EXPECT_EQ(bytes(buffer.ack_type, 131), std::string(131, 'x'));
    EXPECT_EQ(buffer.terminator, '\0');

    memset(&buffer, 'x', sizeof(buffer));
    TXINFO info{};
    QRXWriteTxInfo16(&buffer, &info);
    EXPECT_EQ(bytes(&buffer, 700), std::string(700, 'x'));
    EXPECT_EQ(bytes(buffer.ack_type, 131), ff(131));
    EXPECT_EQ(buffer.terminator, '\0');
}

TEST(ControlDataFields, TrailerTextsAloneAndTogether) {
    BUFSWIFT buffer;
    memset(&buffer, 'x', sizeof(buffer));
    QRXWriteMSGMAC16(&buffer, "{MAC:12345678}");
    // The text has 14 characters, and 113 bytes of padding bring it to the field width of 127.
    EXPECT_EQ(bytes(buffer.mac, 127), "{MAC:12345678}" + ff(113));
    EXPECT_EQ(bytes(buffer.pac, 127), std::string(127, 'x'));  // bytes 127-253 as they were
    EXPECT_EQ(buffer.terminator, '\0');

    memset(&buffer, 'x', sizeof(buffer));
    // 200 characters are cut to the 127 of the field and must not run on into the terminator right
    // behind it.
    QRXWriteMSGPAC16(&buffer, std::string(200, 'P').c_str());
    EXPECT_EQ(bytes(buffer.mac, 127), std::string(127, 'x'));
    EXPECT_EQ(bytes(buffer.pac, 127), std::string(127, 'P'));
    EXPECT_EQ(buffer.terminator, '\0');

    // The readers need room for 127 characters and the zero.
    char text[128];
    QRXReadMSGPAC16(text, &buffer);
    EXPECT_EQ(std::string(text), std::string(127, 'P'));

    SWIFT record{};
    set(record.mac, "{MAC:ABCDEF01}");
    memset(&buffer, 'x', sizeof(buffer));
    QRXWriteSwift16(&buffer, &record);
    // Writing the whole record sets both trailers, so the empty pac becomes padding here, whereas
    // the single writer above left it alone.
    EXPECT_EQ(bytes(buffer.pac, 127), ff(127));
    EXPECT_EQ(buffer.terminator, '\0');
    SWIFT back;
    memset(&back, 'y', sizeof(back));
    QRXReadSwift16(&back, &buffer);
    EXPECT_STREQ(back.mac, "{MAC:ABCDEF01}");
    EXPECT_EQ(bytes(back.pac, 128), std::string(128, '\0'));
    QRXReadMSGMAC16(text, &buffer);
    EXPECT_STREQ(text, "{MAC:ABCDEF01}");
}

TEST(ControlDataFields, InitTouchesTheFirstThreeBytesOnly) {
    BUFTELEX buffer;
    memset(&buffer, 'x', sizeof(buffer));
    QRXInitTxHeader16(&buffer);
    // The three bytes are testkey_cal as padding, testkey_rc as a blank and a zero at the start of
    // testkey_val. A buffer that is only initialized does not pass the header check, as the case
    // "init only" shows.
    EXPECT_EQ(bytes(&buffer, 3), std::string("\xFF \0", 3));
    EXPECT_EQ(bytes(reinterpret_cast<char*>(&buffer) + 3, 829), std::string(829, 'x'));
}

// A header whose fields are all valid, for the check's cases to spoil one by one.
TXHEADER validHeader() {
    // Fields that are not set here stay empty and are written as padding, which passes the
    // character test. Only sender_addr0, receiver_addr0 and dial_up1 must have content in a telex
    // that is not timed.
    TXHEADER h{};
    set(h.testkey_cal, "Y");
    set(h.testkey_rc, "C");
    set(h.testkey_val, "ABC123");
    set(h.sender_addr0, "BANK OF TESTING, ZURICH");
    set(h.date, "20050702");
    set(h.to_id, "TOID01");
    set(h.receiver_addr0, "RECEIVER LTD. (LONDON)");
    set(h.line, "01");
    set(h.dial_up1, "0041-1/2345");
    set(h.answ_back1, "12345 BANK CH");
    set(h.type, "N");
    set(h.ref_text, "REF 1");
    set(h.note, "PLEASE CONFIRM = ?");
    return h;
}

// One change to a valid buffer and what the check must answer. A null text marks a case that
// passes, for which step is not looked at.
struct CheckCase {
    const char* name;
    void (*spoil)(BUFTELEX&);
    int32_t result;
    const char* text;  // after "TX_HEADER\r\n"
    const char* step;
};

// Writes the header part and the terminator; the information part keeps what the buffer held, and
// the check does not read it.
void writeValid(BUFTELEX& b) {
    TXHEADER h = validHeader();
    QRXWriteTxHeader16(&b, &h);
}

// The check stops at its first failure in buffer order, so a case that spoils several fields
// expects the name of the earliest. Positions count from 1; position 0 is reported when something
// follows a leading star in an answerback.
const CheckCase kCheckCases[] = {
    {"valid", [](BUFTELEX&) {}, 0, nullptr, nullptr},
    {"all empty",
     [](BUFTELEX& b) {
         // The five test key fields come first but may be empty, so sender_addr0 is the first to
         // fail, although receiver_addr0 and dial_up1 are empty too.
         TXHEADER h{};
         QRXWriteTxHeader16(&b, &h);
     },
     40, "Mandatory field sender_addr0 is empty", "fncBuffIsEmpty"},
    {"init only",
     [](BUFTELEX& b) {
         // The 0xFF passes as an empty testkey_cal, the blank is allowed in testkey_rc, and the
         // zero in testkey_val fails at position 1. The filler behind it is never reached.
         memset(&b, 0x55, sizeof(b));
         QRXInitTxHeader16(&b);
     },
     40, "Invalid character in field testkey_val, position 1", "fncCheckTxStr"},
    {"blank sender",
     [](BUFTELEX& b) { memset(b.header.sender_addr0, ' ', 35); },
     40, "Mandatory field sender_addr0 is empty", "fncBuffIsEmpty"},
    {"blank receiver then padding",
     [](BUFTELEX& b) { memcpy(b.header.receiver_addr0, "   \xFF", 4); },
     40, "Mandatory field receiver_addr0 is empty", "fncBuffIsEmpty"},
    {"empty telex number", [](BUFTELEX& b) { memset(b.header.dial_up1, 0xFF, 20); }, 40,
     "Mandatory field dial_up1 is empty", "fncBuffIsEmpty"},
    {"testkey flag", [](BUFTELEX& b) { b.header.testkey_cal[0] = 'X'; }, 40,
     "Invalid character in field testkey_cal, position 1", "fncCheckTxStr"},
    {"lower case in test key", [](BUFTELEX& b) { b.header.testkey_val[4] = 'a'; }, 40,
     "Invalid character in field testkey_val, position 5", "fncCheckTxStr"},
    {"test key over all 16 characters", [](BUFTELEX& b) { memcpy(b.header.testkey_val, "ABCDEFGHIJKLMNO*", 16); },
     40, "Invalid character in field testkey_val, position 16", "fncCheckTxStr"},
    {"letter in date", [](BUFTELEX& b) { b.header.date[7] = 'X'; }, 40,
     "Invalid character in field date, position 8", "fncCheckTxStr"},
    {"blank in to_id", [](BUFTELEX& b) { b.header.to_id[1] = ' '; }, 40,
     "Invalid character in field to_id, position 2", "fncCheckTxStr"},
    {"answerback star alone", [](BUFTELEX& b) { memcpy(b.header.answ_back1, "*   \xFF", 5); }, 0, nullptr, nullptr},
    {"answerback star and a character", [](BUFTELEX& b) { memcpy(b.header.answ_back1, "*X", 2); }, 40,
     "Invalid character in field answ_back1, position 0", "fncCheckTxStr"},
    {"answerback with a star third", [](BUFTELEX& b) { memcpy(b.header.answ_back2, "AB*", 3); }, 40,
     "Invalid character in field answ_back2, position 3", "fncCheckTxStr"},
    {"timed telex without time",
     [](BUFTELEX& b) {
         // Blanks are allowed characters in timed_time, so it is the emptiness test for type T
         // that fails. The same blanks pass with type N.
         b.header.type[0] = 'T';
         memset(b.header.timed_time, ' ', 4);
     },
     40, "Mandatory field timed_time is empty", "fncBuffIsEmpty"},
    {"normal telex with blank time", [](BUFTELEX& b) { memset(b.header.timed_time, ' ', 4); }, 0, nullptr, nullptr},
    {"timed telex with time",
     [](BUFTELEX& b) {
         b.header.type[0] = 'T';
         memcpy(b.header.timed_time, "0930", 4);
     },
     0, nullptr, nullptr},
    {"unknown type", [](BUFTELEX& b) { b.header.type[0] = 'X'; }, 40, "Invalid character in field type, position 1",
     "fncCheckTxStr"},
    {"zero byte in the note", [](BUFTELEX& b) { b.header.note[3] = '\0'; }, 40,
     "Invalid character in field note, position 4", "fncCheckTxStr"},
    {"spare fields are not tested", [](BUFTELEX& b) { memset(b.header.spare_1, 'a', 5 + 133); }, 0, nullptr, nullptr},
};

TEST(TelexHeaderCheck, FirstFailingFieldNamesItselfAndIsTraced) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        auto buffer = std::make_unique<BUFTELEX>();
        writeValid(*buffer);
        c.spoil(*buffer);
        BUFTELEX before = *buffer;
        char text[QRX_TXCHECK_TEXT_SIZE];
        memset(text, 0, sizeof(text));
        // The size before the call marks where this case's records begin, since all cases append
        // to the same file.
        size_t traced = baseTrace().size();
        EXPECT_EQ(QRXCheckTxHeader16(buffer.get(), text), c.result);
        EXPECT_EQ(memcmp(&before, buffer.get(), sizeof(before)), 0) << "the check changed the buffer";
        std::string record = baseTrace().substr(traced);
        if (c.text == nullptr) {
            // A header that passes must leave nothing at all in this trace file.
            EXPECT_EQ(record, "");
            continue;
        }
        EXPECT_EQ(std::string(text), std::string("TX_HEADER\r\n") + c.text);
        EXPECT_NE(record.find("QRXCheckTxHeader"), std::string::npos) << record;
        EXPECT_NE(record.find(c.step), std::string::npos) << record;
        // Only the part after "TX_HEADER\r\n" is searched for, so the test does not depend on how
        // the log writes a line break.
        EXPECT_NE(record.find(c.text), std::string::npos) << record;
    }
}

// The longest message pairs a 16-character field name with a two-digit position: 11 for the
// heading, 27 for "Invalid character in field ", 16 for the name, 11 for ", position " and 2
// digits make 67 characters, 68 bytes with the zero. A longer field name or message wording needs
// a larger QRX_TXCHECK_TEXT_SIZE.
TEST(TelexHeaderCheck, LongestTextFitsTheCallersBuffer) {
    auto buffer = std::make_unique<BUFTELEX>();
    writeValid(*buffer);
    memset(buffer->header.testkey_comment1, 'A', 34);
    // Index 34 is the last byte of the field and is reported as position 35; the 34 valid
    // characters before it make the scan go that far.
    buffer->header.testkey_comment1[34] = 'a';
    char text[QRX_TXCHECK_TEXT_SIZE + 8];
    memset(text, 'z', sizeof(text));
    EXPECT_EQ(QRXCheckTxHeader16(buffer.get(), text), 40);
    EXPECT_STREQ(text, "TX_HEADER\r\nInvalid character in field testkey_comment1, position 35");
    EXPECT_EQ(strlen(text), QRX_TXCHECK_TEXT_SIZE - 1);
    EXPECT_EQ(text[QRX_TXCHECK_TEXT_SIZE], 'z');
}

// Splits at each "\r\n" and drops it. The check after the loop requires the text to end with a
// line end, so a rendering cut in its last line is noticed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return out;
}

TEST(TelexHeaderPrint, TwoColumnsAndDottedInformationLines) {
    TELEX t{};
    set(t.header.sender_addr0, std::string(35, 'S'));
    set(t.header.date, "20050702");
    set(t.header.testkey_cal, "Y");
    set(t.header.to_id, "TOID01");
    set(t.header.dial_up1, "0041-1/2345");
    set(t.header.line, "01");
    set(t.header.ref_text, "REF 1");
    set(t.header.type, "T");
    set(t.header.timed_time, "0930");
    set(t.header.timed_date, "20050703");
    set(t.header.note, "NOTE");
    set(t.info.info_type, "X");
    set(t.info.appl_doc_no, "DOC-7");
    BUFTELEX buffer;
    QRXWriteTelex16(&buffer, &t);
    char out[QRX_TLXPRINT_SIZE];
    QRXTlxHeadPrint(&buffer, out);
    std::vector<std::string> l = lines(out);
    // ASSERT ends the test here, because the lines below index up to l[28]. The 29 lines are 14 of
    // the header, one heading and 14 information fields.
    ASSERT_EQ(l.size(), 29u);
    // The label and the name take 6 + 35 = 41 characters, so three blanks lead to the right column
    // at 44.
    EXPECT_EQ(l[0], "From :" + std::string(35, 'S') + "   Date:20050702");
    EXPECT_EQ(l[1], std::string(44, ' ') + "Test:Y");
    EXPECT_EQ(l[2], "      ");
    EXPECT_EQ(l[4], " ");
    EXPECT_EQ(l[5], "To ID:TOID01" + std::string(32, ' ') + "TX1 :0041-1/2345");
    EXPECT_EQ(l[6], "To   :" + std::string(38, ' ') + "AB1 :");
    EXPECT_EQ(l[11], std::string(44, ' ') + "Line:01");
    EXPECT_EQ(l[12], "Ref  :REF 1" + std::string(33, ' ') + "Type:T Time/Date:0930/20050703");
    EXPECT_EQ(l[13], "Note :NOTE");
    EXPECT_EQ(l[14], "Telex Information:");
    EXPECT_EQ(l[15], "Type of Acknowledgement: ");
    // This label has 23 characters and covers every dot of the leader. "Type" covers 4 and leaves
    // 19, and the 20 characters of "Possible in Duplic ?" leave 3.
    EXPECT_EQ(l[16], "Type" + std::string(19, '.') + ": X");
    EXPECT_EQ(l[27], "Possible in Duplic ?...: ");
    EXPECT_EQ(l[28], "Application Document No: DOC-7");
}

TEST(TelexHeaderPrint, FullFieldsGiveTheLongestRendering) {
    BUFTELEX buffer;
    // With no 0xFF or zero anywhere, not even in the terminator byte, only the field widths end
    // the texts, so each field is printed at full length.
    memset(&buffer, 'W', sizeof(buffer));
    char out[QRX_TLXPRINT_SIZE + 8];
    memset(out, 'z', sizeof(out));
    QRXTlxHeadPrint(&buffer, out);
    EXPECT_EQ(strlen(out), 1260u);
    EXPECT_EQ(out[QRX_TLXPRINT_SIZE], 'z');
    // Finding all 29 lines, the last with its line end, shows that the longest rendering fits
    // without being cut.
    EXPECT_EQ(lines(out).size(), 29u);
}

}  // namespace
