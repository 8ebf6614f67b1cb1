// The code page tables of host key files against iconv's IBM500, and their
// round trip.
#include "bkutilty/fields.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace {

// An empty result stands for a missing converter as well as a failed conversion. iconv lowers
// outLeft as it writes, so the oversized buffer is cut to the bytes really produced.
std::string viaIconv(const std::string& text) {
    iconv_t cd = iconv_open("IBM500", "ISO-8859-1");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = text, out(text.size() * 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t rc = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

// The parameter is taken by value because the conversion overwrites its buffer.
std::string toEbcdic(std::string text) {
    fAscii2Ebcdic(text.data(), static_cast<int32_t>(text.size()));
    return text;
}

}  // namespace

TEST(BkEbcdic, HostTextsEqualIconv) {
    EXPECT_EQ(toEbcdic("A Z0"), std::string("\xC1\x40\xE9\xF0"));
    EXPECT_EQ(toEbcdic("Z V3 R1"), std::string("\xE9\x40\xE5\xF3\x40\xD9\xF1"));
    // Letters, digits and blank are code page 500; iconv agrees on each.
    std::string common = " 0123456789";
    for (char c = 'A'; c <= 'Z'; ++c) common += c;
    for (char c = 'a'; c <= 'z'; ++c) common += c;
    const std::string reference = viaIconv(common);
    // The fixed bytes above have been checked by now, so a system without this converter loses
    // only the comparison.
    if (reference.empty()) GTEST_SKIP() << "iconv has no IBM500";
    EXPECT_EQ(toEbcdic(common), reference);
    EXPECT_EQ(toEbcdic("Z V3 R1"), viaIconv("Z V3 R1"));
}

// Bar and exclamation mark share 0x4F, so the way back cannot tell them apart.
TEST(BkEbcdic, BracketsAndBarHaveTheirOwnBytes) {
    EXPECT_EQ(toEbcdic("[]|!"), std::string("\xAD\xBD\x4F\x4F"));
}

TEST(BkEbcdic, PrintableAsciiComesBackExceptTheBar) {
    std::string printable;
    for (int c = 0x20; c < 0x7F; ++c) printable += static_cast<char>(c);
    std::string text = printable;
    fAscii2Ebcdic(text.data(), static_cast<int32_t>(text.size()));
    fEbcdic2Ascii(text.data(), static_cast<int32_t>(text.size()));
    std::string expected = printable;
    // The shared byte decodes to '!', so the bar's place, index 0x7C - 0x20 = 92, is the one
    // expected difference.
    expected['|' - 0x20] = '!';
    EXPECT_EQ(text, expected);
}

TEST(BkEbcdic, TablesAreInversesWhereOneToOne) {
    for (int a = 0; a < 256; ++a) {
        // The bar is skipped because its byte leads back to '!'; the other 255 values must return
        // to themselves.
        if (a == '|') continue;
        EXPECT_EQ(bk_ebcdic_to_ascii[bk_ascii_to_ebcdic[a]], a) << a;
    }
}
