// Message texts and telex buffers come from partners and operators. This
// program is built with AddressSanitizer over the library's own sources, and
// every text and buffer is handed over in a heap block of exactly its size, so
// a read past a text's zero or a buffer's end fails it. Broken texts of a table
// and a seeded, repeatable run of mutations of valid texts must give only the
// results the functions define.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "msgfrmts/ctldata.h"
#include "msgfrmts/msgfields.h"
#include "qmanager/qmgtbuf.h"
#include "testsupport/instance.h"

namespace {

zibol::test::Instance* instance = nullptr;
// Google Test calls SetUp before the first test and TearDown after the last, so one Instance
// exists for the whole run and the library calls of all tests happen while it is there.
struct PrivateLogs : ::testing::Environment {
    void SetUp() override { instance = new zibol::test::Instance; }
    void TearDown() override {
        delete instance;
        instance = nullptr;
    }
};
// Registration happens while globals are initialised, before the tests run. Google Test owns the
// environment from then on and deletes it, so it must not be deleted here.
[[maybe_unused]] auto* const privateLogs = ::testing::AddGlobalTestEnvironment(new PrivateLogs);

// Starting points for the cuts and mutations: SWIFT input, output and service messages, telex with
// and without a basic header, and a user-format text with many business tags. checkText runs each
// one on several networks, so the readers also meet texts of the other formats.
const std::vector<std::string> kValidTexts = {
    "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXU3003}{4:\r\n:20:REF12345\r\n:32A:050702EUR1000,00\r\n-}",
    "{1:F01BANKUS33AXXX0000000000}{2:O1031200050702BANKDEFFAXXX22221234560507021201N}{4:\r\n:20:OUTREF\r\n-}",
    "{1:F21BANKDEFFAXXX0000000000}{4:{177:0507021200}{451:0}}",
    "{1:A01BANKDEFFAXXX0000000000}{2:I096BANKUS33XXXXN}{4:\r\n:20:SYSMSG\r\n-}",
    "{1:F01BANKDEFFAXXX0000000000}{2:I199BANKUS33XXXXN}\r\n:20:TLXREF\r\n:79:TELEX VIA FIN\r\n",
    "ZCZC 1234\r\nTO BANK OF TESTING\r\n:20:NOREF\r\nNNNN",
    "{1:M01BANKDEFFAXXX}{2:I202BANKUS33XXXX}{4:\r\n:20:USERREF1234567890XYZ\r\n:108:MYREF0123456789ABC\r\n"
    ":32A:20050702EUR1000,00\r\n:50K:ORDERING\r\n:01:AB\r\n:33V:XYZ12345678901\r\n:14:ABC\r\n:35B:ISIN1234\r\n"
    ":103:CRE\r\n:30:20050801\r\n-}",
};

// Pieces for the insert step. Random bytes would hardly ever form a tag, so whole and half-open
// headers, line ends and field tags are put in as units; {2:I0, for instance, leads to the types
// with a leading 0.
const std::vector<std::string> kTokens = {
    "{",     "}",    "{1:",     "{1:F01", "{1:F21", "{1:A01", "{1:M01", "{2:",    "{2:I", "{2:O",  "{2:I0",
    "\r\n",  "\n",   "\r\n:20:", ":20:",   ":32A:",  ":5",     ":30:",   ":33V:",  ":108:", ":01:", ":14:",
    ":35B:", ":103:", "\xFF",   "0",      "*",      "XXX",    "BANKDEFF"};

// A copy of text in a heap block of exactly its length and the zero.
std::unique_ptr<char[]> exact(const std::string& text) {
    std::unique_ptr<char[]> p(new char[text.size() + 1]);
    // The length comes from the string and not from a search for a zero, so a zero inside a
    // mutated text is copied too and the bytes behind it stay in the block.
    memcpy(p.get(), text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

// N comes from the array type, so the search stops at the field's own end; strlen would run on
// into the next field if the zero were missing.
template <size_t N>
bool terminated(const char (&field)[N]) {
    return memchr(field, 0, N) != nullptr;
}

// A field the call changed ends with a zero (fields it left keep the caller's bytes).
template <size_t N>
bool terminatedIfSet(const char (&field)[N], const char (&before)[N]) {
    // A field left alone still holds the caller's filler, which has no zero, so equality with the
    // copy has to be accepted first.
    return memcmp(field, before, N) == 0 || terminated(field);
}

// The length fixes the number of characters and the span proves that each is a blank; neither
// check is enough alone.
bool blanks(const char* field, size_t n) { return strlen(field) == n && strspn(field, " ") == n; }

// The defined results and shapes of every reader of a message text.
void checkText(const std::string& text) {
    auto t = exact(text);
    const std::string cut(t.get());  // what the functions see: up to the first zero
    // Networks 0 and 7 have no categories and take the default branch, which wants 0.
    for (uint16_t network : {0, 1, 2, 3, 4, 7}) {
        uint16_t category = QrxGetMsgType(network, t.get());
        switch (network) {
            case 1:
            case 2:
                ASSERT_TRUE(category == 1 || category == 2) << category;
                break;
            case 3:
                // The search is in cut, not in text: a mutation can set a zero before the header,
                // and then 5 is right although text still contains {1:F01.
                ASSERT_EQ(category, cut.find("{1:F01") != std::string::npos ? 4 : 5);
                break;
            case 4:
                ASSERT_EQ(category, cut.find("{1:M01") != std::string::npos ? 3 : 6);
                break;
            default:
                ASSERT_EQ(category, 0);
        }
    }
    for (int32_t network : {2, 3, 4}) {
        auto f = std::make_unique<s_messagefields>();
        // With no zero anywhere in the filler, a terminated field proves that parse wrote its end
        // itself.
        memset(f.get(), 'c', sizeof(*f));
        f->network = network;
        const s_messagefields before = *f;
        int32_t result = parse(t.get(), f.get());
        ASSERT_TRUE(result == 0 || result == 4 || result == 8) << result;
        ASSERT_TRUE(terminated(f->msg_type) && terminated(f->sender) && terminated(f->receiver) &&
                    terminated(f->priority));
        ASSERT_TRUE(f->text_format == 'F' || f->text_format == 'M');
        ASSERT_EQ(memcmp(f->prim_key, before.prim_key,
                         offsetof(s_messagefields, priority) - offsetof(s_messagefields, prim_key)),
                  0);
        ASSERT_EQ(memcmp(f->queue_name, before.queue_name, sizeof(f->queue_name)), 0);
        // Results 4 and 8 belong to the SWIFT rules; telex and user-format texts must give 0
        // however broken they are. The checks after the continue therefore hold for network 2
        // only.
        if (network != 2) {
            ASSERT_EQ(result, 0);
            if (network == 4) {
                // These fields are written only when their tag is found, so each may still hold
                // the caller's bytes.
                ASSERT_TRUE(terminatedIfSet(f->reference, before.reference) &&
                            terminatedIfSet(f->user_ref, before.user_ref) &&
                            terminatedIfSet(f->value_date, before.value_date) &&
                            terminatedIfSet(f->amount, before.amount) && terminatedIfSet(f->field_01, before.field_01) &&
                            terminatedIfSet(f->field_33v, before.field_33v) &&
                            terminatedIfSet(f->field_14, before.field_14) &&
                            terminatedIfSet(f->field_35b, before.field_35b) &&
                            terminatedIfSet(f->field_103, before.field_103));
            }
            continue;
        }
        std::string type = f->msg_type;
        ASSERT_LE(type.size(), 3u) << type;  // "???", or fewer characters where the text ends
        std::string priority = f->priority;
        // The priority is one character, or possibly none when the headers could not be followed.
        // The blank is what a text without a brace gets, such as the empty one.
        ASSERT_TRUE(priority == " " || priority == "N" || priority == "U" || priority == "S" ||
                    (result == 8 && priority.empty()))
            << priority;
        if (result == 8) {
            ASSERT_TRUE(blanks(f->sender, 7) && blanks(f->receiver, 9));
        }
        // Either address may be the refused one, or both, so one field of 9 blanks is enough.
        if (result == 4) {
            ASSERT_TRUE(blanks(f->sender, 9) || blanks(f->receiver, 9));
        }
        ASSERT_TRUE(terminatedIfSet(f->reference, before.reference));
        // An untouched reference has no zero to measure, so strlen may be called only once the
        // compare has shown a change.
        if (memcmp(f->reference, before.reference, sizeof(f->reference)) != 0) {
            ASSERT_LE(strlen(f->reference), 16u);
        }
        // The addresses parse found go through the check again in a
        // 13-byte block (room for the appended "XXX").
        auto address = std::make_unique<char[]>(13);
        // Twelve characters and the zero fill the block exactly, as do nine characters with the
        // appended XXX (9 + 3 + 1 = 13). Anything written beyond that leaves the heap block and is
        // reported.
        memcpy(address.get(), f->sender, 13);
        int32_t check = add_check(address.get());
        ASSERT_TRUE(check == 0 || check == 8);
    }
    auto f = std::make_unique<s_messagefields>();
    // Read on its own, the type has no fault result: texts that parse answers with 8 give 0 here
    // as well.
    ASSERT_EQ(QrxGetMessageType(t.get(), f.get()), 0);
    ASSERT_TRUE(terminated(f->msg_type));
    // The checks on the text itself; a 9-character text needs room for "XXX".
    std::unique_ptr<char[]> address = cut.size() == 9 ? std::make_unique<char[]>(13) : exact(cut);
    memcpy(address.get(), cut.c_str(), cut.size() + 1);
    int32_t check = add_check(address.get());
    ASSERT_TRUE(check == 0 || check == 8);
    // rec_check takes the first block, because add_check may already have changed the copy in
    // address.
    check = rec_check(t.get());
    ASSERT_TRUE(check == 0 || check == 8);
}

// The character counts of the record's fields in their order of declaration, without the zero that
// follows each. A field added, moved or resized in the record must be changed here too, or the
// offsets below no longer match.
constexpr size_t kHeaderWidths[] = {1,  1,  16, 35, 35, 35, 35, 35, 35, 8, 11, 35, 35, 35,
                                    35, 2,  20, 20, 20, 20, 1,  4,  8,  16, 64, 5,  133};
constexpr size_t kInfoWidths[] = {1, 1, 5, 20, 20, 14, 6, 8, 1, 2, 1, 1, 1, 50};

// Every record field read from a buffer ends with a zero at its last byte.
void checkRecordFields(const char* record, const size_t* widths, size_t count) {
    size_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        // Each field takes its width plus one byte, with no gaps assumed between fields. For the
        // header widths 1, 1, 16 the offset becomes 2, 4 and 21, so the zeros are expected at
        // bytes 1, 3 and 20.
        offset += widths[i] + 1;
        ASSERT_EQ(record[offset - 1], '\0') << "field " << i;
    }
}

void checkTelexBuffer(const BUFTELEX& content) {
    // The heap copy has exactly the size of the buffer, and content stays as the reference for the
    // compare after the check.
    auto buffer = std::make_unique<BUFTELEX>(content);
    auto text = std::make_unique<char[]>(QRX_TXCHECK_TEXT_SIZE);
    int32_t result = QRXCheckTxHeader16(buffer.get(), text.get());
    ASSERT_TRUE(result == 0 || result == 40) << result;
    if (result == 40) {
        ASSERT_LT(strnlen(text.get(), QRX_TXCHECK_TEXT_SIZE), QRX_TXCHECK_TEXT_SIZE);
        // rfind with position 0 tests the start of the string: every refusal begins with this
        // heading line.
        ASSERT_EQ(std::string(text.get()).rfind("TX_HEADER\r\n", 0), 0u);
    }
    // The check must only read; a byte changed in the buffer would alter the message it was asked
    // about.
    ASSERT_EQ(memcmp(buffer.get(), &content, sizeof(content)), 0);
    // The header alone is what the check takes.
    auto header = std::make_unique<BUFTXHEADER>(content.header);
    // In a block of the header's size, a read into the part behind it would be reported. The
    // result must be the same as with the whole buffer.
    ASSERT_EQ(QRXCheckTxHeader16(header.get(), text.get()), result);

    auto out = std::make_unique<char[]>(QRX_TLXPRINT_SIZE);
    QRXTlxHeadPrint(buffer.get(), out.get());
    ASSERT_LE(strnlen(out.get(), QRX_TLXPRINT_SIZE), QRX_TLXPRINT_SIZE - 1);

    auto telex = std::make_unique<TELEX>();
    // The fields of the buffer need not end with a zero, so the reader has to add one to each; the
    // two width tables verify this for any content.
    QRXReadTelex16(telex.get(), buffer.get());
    checkRecordFields(reinterpret_cast<const char*>(&telex->header), kHeaderWidths, std::size(kHeaderWidths));
    checkRecordFields(reinterpret_cast<const char*>(&telex->info), kInfoWidths, std::size(kInfoWidths));
    auto back = std::make_unique<BUFTELEX>();
    QRXWriteTelex16(back.get(), telex.get());
    ASSERT_EQ(back->terminator, '\0');

    auto f = std::make_unique<s_messagefields>();
    // Network 3 is needed for the addresses to be taken from the buffer; a record of network 2
    // would be left as it is.
    f->network = 3;
    QrxGetTelexSndRcv(buffer.get(), f.get());
    ASSERT_LE(strnlen(f->sender, sizeof(f->sender)), 12u);
    ASSERT_LE(strnlen(f->receiver, sizeof(f->receiver)), 12u);

    auto swift = std::make_unique<BUFSWIFT>();
    // The telex bytes serve as arbitrary content for a SWIFT buffer. This needs a BUFSWIFT no
    // larger than a BUFTELEX, otherwise the copy would read past content.
    memcpy(swift.get(), &content, sizeof(BUFSWIFT));
    auto trailers = std::make_unique<SWIFT>();
    QRXReadSwift16(trailers.get(), swift.get());
    ASSERT_TRUE(terminated(trailers->mac) && terminated(trailers->pac));
}

TEST(BrokenTexts, TableOfBrokenTexts) {
    std::string binary;
    // Every byte value except zero, which would end the text at that point.
    for (int c = 1; c < 256; ++c) binary += static_cast<char>(c);
    const std::vector<std::string> texts = {
        "",
        "{",
        "text ending in {",
        "}",
        "{}",
        "}{",
        "{1:F01",
        "{1:F2",
        "{1:F21BANK",
        "{1:F01BANKDEFFAXXX0000000000}",
        "{1:F01BANKDEFFAXXX0000000000}{2:O",
        "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXU",
        "{1:M01",
        "{1:M01BANK{2:",
        "{1:M01BANKDEFFAXXX}:32A:",
        "{1:M01BANKDEFFAXXX}:32A::5",
        "{1:M01:33V:",
        "\r\n:20:",
        "\r\n:20:\r\n",
        std::string(28000, '{'),
        std::string(28000, '}'),
        std::string(100, '\xFF'),
        binary,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        checkText(text);
    }
    // A few whose results the rules fix.
    auto f = std::make_unique<s_messagefields>();
    // One record serves all the calls below, since each parse writes the sender and the type anew.
    f->network = 2;
    // A lone brace starts a header that cannot be followed, so it gives 8 and 7 blanks; the empty
    // text further down has no brace and gives 0 and 12 blanks.
    EXPECT_EQ(parse(exact("{").get(), f.get()), 8);
    EXPECT_STREQ(f->sender, "       ");
    EXPECT_EQ(parse(exact(std::string(28000, '{')).get(), f.get()), 8);
    EXPECT_STREQ(f->msg_type, "???");
    EXPECT_EQ(parse(exact("").get(), f.get()), 0);
    EXPECT_STREQ(f->sender, "            ");
    EXPECT_STREQ(f->priority, " ");
}

TEST(BrokenTexts, ValidTextsCutAtEveryLength) {
    for (const std::string& text : kValidTexts)
        for (size_t n = 0; n <= text.size(); ++n) {
            SCOPED_TRACE(text.substr(0, n));
            checkText(text.substr(0, n));
        }
}

TEST(BrokenTexts, SeededMutationsOfValidTexts) {
    // A fixed seed gives the same sequence on every run, so the run number in the trace is enough
    // to repeat a failure.
    std::mt19937 random(20050702);
    // Returns 0 for n = 0, where the remainder would be a division by zero; an erased or cut text
    // can be empty.
    auto below = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(random() % n); };
    for (int run = 0; run < 100000; ++run) {
        std::string text = kValidTexts[below(kValidTexts.size())];
        for (size_t steps = 1 + below(5); steps > 0; --steps) {
            // The position may equal the size, which insert, erase and resize accept as the end of
            // the text.
            size_t pos = below(text.size() + 1);
            switch (below(6)) {
                case 0:
                    // The random byte may be zero, which ends the text early for the functions
                    // while the block stays longer.
                    if (!text.empty()) text[below(text.size())] = static_cast<char>(random());
                    break;
                case 1:
                    text.insert(pos, kTokens[below(kTokens.size())]);
                    break;
                case 2:
                    text.erase(pos, below(40));
                    break;
                case 3:
                    // pos is at most the size, so this only shortens the text.
                    text.resize(pos);
                    break;
                case 4:
                    // Copies up to 59 characters of the text to another place, which yields
                    // repeated or nested headers and tags.
                    text.insert(pos, text.substr(below(text.size() + 1), below(60)));
                    break;
                default:
                    // Overwrites up to 7 bytes; the end is held to the text's size because pos can
                    // already be there.
                    for (size_t i = pos, end = std::min(text.size(), pos + below(8)); i < end; ++i)
                        text[i] = static_cast<char>(random());
            }
        }
        SCOPED_TRACE("run " + std::to_string(run));
        checkText(text);
        // A failed ASSERT leaves only checkText, so without this line the loop would go on through
        // the remaining runs.
        if (HasFatalFailure()) return;
    }
}

TEST(BrokenTelexBuffers, PaddingZerosBinaryAndMutations) {
    BUFTELEX buffer;
    memset(&buffer, 0xFF, sizeof(buffer));
    checkTelexBuffer(buffer);
    char text[QRX_TXCHECK_TEXT_SIZE];
    // All 0xFF reads as empty fields, so a missing mandatory field is reported. With all zeros,
    // tested next, the first field holds an invalid character instead: the two fillers are not the
    // same to the check.
    EXPECT_EQ(QRXCheckTxHeader16(&buffer, text), 40);
    EXPECT_STREQ(text, "TX_HEADER\r\nMandatory field sender_addr0 is empty");

    memset(&buffer, 0, sizeof(buffer));
    checkTelexBuffer(buffer);
    EXPECT_EQ(QRXCheckTxHeader16(&buffer, text), 40);
    EXPECT_STREQ(text, "TX_HEADER\r\nInvalid character in field testkey_cal, position 1");

    std::mt19937 random(831);
    // The pointer stays good for the second loop too, as buffer is assigned to there but never
    // replaced.
    auto* bytes = reinterpret_cast<unsigned char*>(&buffer);
    for (int run = 0; run < 200; ++run) {
        for (size_t i = 0; i < sizeof(buffer); ++i) bytes[i] = static_cast<unsigned char>(random());
        checkTelexBuffer(buffer);
        if (HasFatalFailure()) return;
    }

    // Mutations of a valid header: a few bytes set to values the rules look at.
    TELEX valid{};
    strcpy(valid.header.testkey_cal, "Y");
    strcpy(valid.header.sender_addr0, "BANK OF TESTING");
    strcpy(valid.header.receiver_addr0, "RECEIVER");
    strcpy(valid.header.dial_up1, "0041-1");
    strcpy(valid.header.answ_back1, "*");
    strcpy(valid.header.type, "T");
    strcpy(valid.header.timed_time, "0930");
    BUFTELEX base;
    QRXWriteTelex16(&base, &valid);
    // The unchanged header must pass first; otherwise the mutations would start from a refused
    // header and seldom get past that first fault.
    ASSERT_EQ(QRXCheckTxHeader16(&base, text), 0) << text;
    const unsigned char special[] = {0, 0xFF, ' ', '*', 'T', 'N', 'a', '9', 0x80};
    for (int run = 0; run < 5000; ++run) {
        // Each run starts again from the valid buffer, so changes do not pile up and most of the
        // header still passes the rules.
        buffer = base;
        // Changes 1 to 6 bytes anywhere in the buffer, about half of them taken from the special
        // values.
        for (size_t n = 1 + random() % 6; n > 0; --n)
            bytes[random() % sizeof(buffer)] = random() % 2 ? special[random() % sizeof(special)]
                                                            : static_cast<unsigned char>(random());
        checkTelexBuffer(buffer);
        if (HasFatalFailure()) return;
    }
}

TEST(BrokenQueueBuffers, TextFieldWithoutAZero) {
    std::mt19937 random(32790);
    auto buffer = std::make_unique<QMGTBUF>();
    for (int run = 0; run < 50; ++run) {
        // 1 + random() % 255 lies between 1 and 255, so the field never holds a zero and the
        // search has to stop at the field's length.
        for (char& c : buffer->text) c = static_cast<char>(1 + random() % 255);
        // Networks 0 to 5 take in those with categories and some without; 6, the result of network
        // 4 without its header, is the highest category.
        buffer->netw = static_cast<int16_t>(random() % 6);
        uint16_t category = MsgType(buffer.get());
        ASSERT_LE(category, 6);
    }
}

}  // namespace
