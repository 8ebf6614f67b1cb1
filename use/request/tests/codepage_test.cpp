// The code page tables: what survives a round trip, where they agree with
// iconv's IBM-1047, the sequence counter and the link process ids.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "usereqs/codepage.h"
#include "usereqs/keys.h"

namespace {

// Each byte goes to EBCDIC with mematoe and back with memetoa, and four come back changed. The bar
// is the readable case: 0x7C and 0x21 both become 0x4F, and 0x4F goes back to 0x21 alone, so the
// bar returns as an exclamation mark.
TEST(CodePage, RoundTripLosesExactlyFourBytes) {
    unsigned char all[256], back[256];
    for (int b = 0; b < 256; ++b) all[b] = static_cast<unsigned char>(b);
    mematoe(back, all, 256);
    memetoa(back, back, 256);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        switch (b) {
            case 0x09: EXPECT_EQ(back[b], 0x05); break;
            case 0x7C: EXPECT_EQ(back[b], 0x21); break;
            case 0xCF: EXPECT_EQ(back[b], 0x04); break;
            case 0xD3: EXPECT_EQ(back[b], 0x06); break;
            default: EXPECT_EQ(back[b], b);
        }
    }
}

TEST(CodePage, PrintableAsciiIsIbm1047ExceptTheExclamationMark) {
    iconv_t cd = iconv_open("IBM1047", "ISO-8859-1");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x20; b < 0x7F; ++b) {
        char in = static_cast<char>(b), out = 0;
        // iconv moves both pointers and counts both lengths down, so all four are set up anew for
        // each character.
        char* ip = &in;
        char* op = &out;
        size_t il = 1, ol = 1;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
        unsigned char ours = 0;
        mematoe(&ours, &in, 1);
        SCOPED_TRACE(std::string(1, in));
        // The exclamation mark is asserted on both sides: 0x4F from the own table, 0x5A from
        // iconv. A table brought into line with IBM-1047 here would fail this test.
        if (b == '!') {
            EXPECT_EQ(ours, 0x4F);
            EXPECT_EQ(static_cast<unsigned char>(out), 0x5A);
        } else {
            EXPECT_EQ(ours, static_cast<unsigned char>(out));
        }
    }
    iconv_close(cd);
}

TEST(CodePage, TheSwiftCharacterSetIsIbm037BothWaysAndTheBarBecomesTheExclamationMark) {
    iconv_t cd = iconv_open("IBM037", "ISO-8859-1");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Neither the exclamation mark nor the bar is in this set, so iconv and the tables can agree
    // on it in both directions; those two are tested after the loop.
    std::string swift = "/-?:().,'+{} \r\n";
    for (char c = 'a'; c <= 'z'; ++c) swift += c;
    for (char c = 'A'; c <= 'Z'; ++c) swift += c;
    for (char c = '0'; c <= '9'; ++c) swift += c;
    for (char c : swift) {
        char in = c, out = 0;
        char* ip = &in;
        char* op = &out;
        size_t il = 1, ol = 1;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
        unsigned char ours = 0;
        mematoe(&ours, &c, 1);
        EXPECT_EQ(ours, static_cast<unsigned char>(out)) << static_cast<int>(c);
        char back = 0;
        memetoa(&back, &out, 1);
        EXPECT_EQ(back, c) << static_cast<int>(c);
    }
    iconv_close(cd);
    const unsigned char bang[2] = {'!', '|'};
    unsigned char e[2];
    mematoe(e, bang, 2);
    EXPECT_EQ(e[0], 0x4F);
    EXPECT_EQ(e[1], 0x4F);
    const unsigned char ebcdic[2] = {0x4F, 0x5A};
    unsigned char a[2];
    memetoa(a, ebcdic, 2);
    EXPECT_EQ(a[0], '!');
    EXPECT_EQ(a[1], '!');
}

TEST(CodePage, ConvertsInPlace) {
    char text[] = "abc{1:}";
    // Source and destination are the same area. Length 7 leaves the terminating zero out, so it
    // stays in place for the string comparison at the end.
    mematoe(text, text, 7);
    EXPECT_EQ(std::string(text, 7), std::string("\x81\x82\x83\xC0\xF1\x7A\xD0", 7));
    memetoa(text, text, 7);
    EXPECT_STREQ(text, "abc{1:}");
}

TEST(SequenceCounter, IncrementsWrapsAndRefusesBlank) {
    struct Case {
        const char* in;
        const char* out;
        int rc;
    };
    const Case cases[] = {
        {"999999", "000000", 0}, {"000041", "000042", 0}, {"000000", "000001", 0}, {" 00041", "      ", 4}};
    for (const Case& c : cases) {
        // The x characters show that the refused case is written too: " 00041" gives 4 and six
        // blanks, not an untouched area.
        char out[7] = "xxxxxx";
        EXPECT_EQ(inc_no(c.in, out), c.rc) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(LinkProcesses, OnlyTheEngineIdIsEverFound) {
    EXPECT_EQ(my_prunning("SLENGINE"), 0) << "no LT table mapped";
    ltthead_s head{};
    head.engine_pid = 4711;
    lttp = &head;
    EXPECT_EQ(my_prunning("SLENGINE"), 4711);
    // Text after the eighth character does not matter here, but a name of only seven characters,
    // as in SLENGIN below, is no match.
    EXPECT_EQ(my_prunning("SLENGINE.EXE"), 4711);
    EXPECT_EQ(my_prunning("SLINKGPA"), 0);
    EXPECT_EQ(my_prunning("QRXX25"), 0);
    EXPECT_EQ(my_prunning("SLENGIN"), 0);
    head.gpa_pid = 12;
    EXPECT_EQ(my_prunning("SLINKGPA"), 12) << "the field the header holds";
    // lttp is global and head is local to the test, so the pointer has to go back to null before
    // head ends.
    lttp = nullptr;
}

TEST(Memory, BlocksAreZeroed) {
    auto* p = static_cast<unsigned char*>(my_alloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(my_free(p), 0);
    EXPECT_EQ(my_free(nullptr), 0);
}

}  // namespace

namespace {

TEST(ProgramStart, UnknownProgramGivesTheStartErrorAndNoId) {
    // The value -7 must survive, which shows that a failed start leaves the caller's pid alone.
    long pid = -7;
    EXPECT_NE(start_pgm("no-such-zibol-program.exe", &pid), 0);
    EXPECT_EQ(pid, -7);
}

}  // namespace
