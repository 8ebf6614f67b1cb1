// Code-page conversion on iconv: the EBCDIC vectors, the whole 256 bytes of 037
// against the iconv program, replacement instead of failure, and the page choice
// from the environment (each case in a fresh process, because answers are cached).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cpconvr/codepage.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

struct Converted {
    int rc;
    std::string bytes;
    unsigned long length;
};

Converted convert(const char* ascii, const char* ebcdic, const std::string& data, char direction) {
    char* out = nullptr;
    unsigned long outLength = 0;
    Converted c;
    c.rc = qrxCnvt_DataBuffer(ascii, ebcdic, data.data(), data.size(), &out, &outLength, direction);
    c.length = outLength;
    if (out) {
        EXPECT_EQ(out[outLength], '\0') << "the buffer is zero-terminated";
        c.bytes.assign(out, outLength);
        free(out);
    }
    return c;
}

TEST(CodePage, AbcBecomesC1C2C3InPage037AndBack) {
    Converted e = convert("850", "037", "ABC", 0);
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.length, 3u);
    EXPECT_EQ(e.bytes, "\xC1\xC2\xC3");
    Converted a = convert("850", "037", e.bytes, 1);
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.bytes, "ABC");
}

TEST(CodePage, BinaryZerosConvertLikeOtherBytes) {
    Converted e = convert("1252", "500", std::string("A\0B", 3), 0);
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.bytes, std::string("\xC1\x00\xC2", 3));
}

TEST(CodePage, LengthZeroLeavesOutUntouched) {
    char marker[] = "untouched";
    char* out = marker;
    unsigned long outLength = 4711;
    EXPECT_EQ(qrxCnvt_DataBuffer("850", "037", "ABC", 0, &out, &outLength, 0), 0);
    EXPECT_EQ(out, marker);
    EXPECT_EQ(outLength, 4711u);
}

TEST(CodePage, MissingOrUnknownPagesAreReported) {
    char* out = nullptr;
    unsigned long outLength = 0;
    EXPECT_EQ(qrxCnvt_DataBuffer(nullptr, "037", "A", 1, &out, &outLength, 0), 100);
    EXPECT_EQ(qrxCnvt_DataBuffer("850", nullptr, "A", 1, &out, &outLength, 1), 100);
    char marker[] = "x";
    out = marker;
    EXPECT_EQ(qrxCnvt_DataBuffer("850", "9999", "A", 1, &out, &outLength, 0), 8);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(outLength, 0u) << "outLength carries the system error code";
}

// All 256 bytes of page 037 decoded to UTF-8 must equal what the iconv program
// gives, and encoding the result again must give the 256 bytes back.
TEST(CodePage, AllBytesOf037MatchIconvAndRoundTrip) {
    zibol::test::Instance inst;
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string in = inst.root() + "/cp037.bin", out = inst.root() + "/cp037.utf8";
    std::ofstream(in, std::ios::binary) << all;
    std::string cmd = "iconv -f CP037 -t UTF-8 < '" + in + "' > '" + out + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ifstream ref(out, std::ios::binary);
    std::stringstream expected;
    expected << ref.rdbuf();

    Converted utf8 = convert("65001", "037", all, 1);
    ASSERT_EQ(utf8.rc, 0);
    EXPECT_EQ(utf8.bytes, expected.str());
    EXPECT_GT(utf8.length, 256u) << "the buffer grew beyond length + 1";
    Converted back = convert("65001", "037", utf8.bytes, 0);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.bytes, all);
}

TEST(CodePage, UnassignedBytesOf1252ConvertInsteadOfFailing) {
    // glibc leaves 0x81 unassigned in 1252; Windows decodes it to U+0081, which
    // page 037 holds.
    Converted e = convert("1252", "037", "\x81", 0);
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.length, 1u);
    Converted a = convert("1252", "037", e.bytes, 1);
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.bytes, "\x81");
}

TEST(CodePage, UnmappableCharactersBecomeTheTargetPagesQuestionMark) {
    // The euro sign of 1252 has no place in 037; '?' is 0x6F there.
    Converted e = convert("1252", "037", "A\x80Z", 0);
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.bytes, "\xC1\x6F\xE9");
    // A broken UTF-8 sequence decodes to U+FFFD, which 850 lacks.
    Converted a = convert("65001", "850", "A\xC3", 0);
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.length, 2u);
    EXPECT_EQ(a.bytes, "A?");
}

std::string probe(const std::vector<std::string>& env) {
    zibol::test::Child child(zibol::test::helperPath("cpconvr_probe"), {}, env);
    int status = -1;
    EXPECT_TRUE(child.wait(std::chrono::seconds(20), &status));
    std::string out = child.output();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string ebcdicOf(const std::string& value) {
    std::string line = probe({"QRX_CONV_EBCDIC=" + value});
    return line.substr(line.find("ebcdic=") + 7);
}

TEST(CodePage, EbcdicPageComesFromTheEnvironmentWhenValid) {
    const struct { const char* value; const char* page; } cases[] = {
        {"500", "500"}, {"1047", "1047"}, {"5x0", "037"}, {"9999", "037"}, {"", "037"}, {"-500", "037"},
    };
    for (const auto& c : cases) EXPECT_EQ(ebcdicOf(c.value), c.page) << "QRX_CONV_EBCDIC=" << c.value;
}

TEST(CodePage, EbcdicPageIsCachedForTheProcess) {
    // This process asks for the first time here (no other test of it asks).
    setenv("QRX_CONV_EBCDIC", "500", 1);
    ASSERT_STREQ(qrxCnvt_GetEBCDICCodePage(), "500");
    setenv("QRX_CONV_EBCDIC", "1047", 1);
    EXPECT_STREQ(qrxCnvt_GetEBCDICCodePage(), "500");
    unsetenv("QRX_CONV_EBCDIC");
}

std::string asciiOf(const std::vector<std::string>& env) {
    std::string line = probe(env);
    size_t from = line.find("ascii=") + 6;
    return line.substr(from, line.find(' ', from) - from);
}

TEST(CodePage, AsciiPageIsTheOemPageOfTheLocaleUnlessAnsiIsAsked) {
    const struct { const char* locale; const char* cpType; const char* page; } cases[] = {
        {"en_US.UTF-8", "", "437"},   {"de_DE.UTF-8", "", "850"},     {"C", "", "437"},
        {"de_DE.UTF-8", "ansi", "65001"}, {"de_DE.ISO-8859-15", "ANSI", "28605"},
        {"C", "Ansi", "1252"},        {"fr_FR.CP1252", "ansi", "1252"}, {"ru_RU.KOI8-R", "OEM", "866"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asciiOf({"QRX_CONV_LOCALE=user", std::string("LC_ALL=") + c.locale,
                           std::string("QRX_CONV_CP_TYPE=") + c.cpType}),
                  c.page)
            << c.locale << " " << c.cpType;
}

TEST(CodePage, UnsupportedFirstKindFallsBackToTheOther) {
    // The character set "EUC-TW" names no code page, so the OEM page follows.
    EXPECT_EQ(asciiOf({"QRX_CONV_LOCALE=USER", "LC_ALL=zh_TW.EUC-TW", "QRX_CONV_CP_TYPE=ANSI"}), "950");
}

TEST(CodePage, WithoutSwitchesTheSystemLocaleIsUsed) {
    // The user's locale must not matter without QRX_CONV_LOCALE=USER.
    std::string a = asciiOf({"LC_ALL=ru_RU.UTF-8", "QRX_CONV_LOCALE="});
    std::string b = asciiOf({"LC_ALL=de_DE.UTF-8", "QRX_CONV_LOCALE=SYSTEM"});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, "-");
}

}  // namespace
