// QRXUmd5: the RFC 1321 digests, the padding boundaries, and the system's text
// form of the result (the digest bytes up to the first zero byte).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usrclss/md5.h"

namespace {

std::string hex(const unsigned char* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string digestOf(const std::string& text, bool byteByByte = false) {
    QRXUmd5 md5;
    std::string copy = text;
    auto* data = reinterpret_cast<unsigned char*>(copy.data());
    if (byteByByte) {
        for (size_t i = 0; i < copy.size(); ++i) md5.Update(data + i, 1);
    } else {
        md5.Update(data, static_cast<long>(copy.size()));
    }
    unsigned char d[16];
    md5.digestBytes(d);
    return hex(d, 16);
}

TEST(Md5, TheRfc1321SuiteGivesItsDigests) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite) {
        SCOPED_TRACE(text);
        EXPECT_EQ(digestOf(text), digest);
        EXPECT_EQ(digestOf(text, true), digest);
    }
}

TEST(Md5, InputsAroundThePaddingBoundariesAgreeInOneOrManyUpdates) {
    const std::pair<size_t, std::string> cases[] = {
        {55, "030157be00035d098644cfc70e5deaea"}, {56, "8e758df1ec8681fc06daa64253668f13"},
        {63, "4a805576b511a836fefee199fb797ae5"}, {64, "7a0cbe2eab91195c56eae7f83588d243"},
        {65, "940b4e909b09d4828b0eebe642613192"},
    };
    for (const auto& [length, digest] : cases) {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>((i * 7 + 3) % 251);
        EXPECT_EQ(digestOf(text), digest);
        EXPECT_EQ(digestOf(text, true), digest);
    }
}

TEST(Md5, FinalEndsBeforeTheFirstZeroByteOfTheDigest) {
    QRXUmd5 empty;
    QRXString text = empty.Final();
    ASSERT_EQ(text.length(), 5u);
    const unsigned char* b = text;
    EXPECT_EQ(hex(b, 5), "d41d8cd98f");
    // The whole digest is still there for comparisons that need all 16 bytes,
    // and asking again gives the same value.
    unsigned char d[16];
    empty.digestBytes(d);
    EXPECT_EQ(hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(empty.Final(), text);

    QRXUmd5 abc;
    unsigned char in[] = "abc";
    abc.Update(in, 3);
    QRXString full = abc.Final();
    ASSERT_EQ(full.length(), 16u);
    EXPECT_EQ(hex(static_cast<const unsigned char*>(full), 16), "900150983cd24fb0d6963f7d28e17f72");

    QRXUmd5 mid;  // "38": a5771bce93e2 00 c36f...
    unsigned char in38[] = "38";
    mid.Update(in38, 2);
    EXPECT_EQ(mid.Final().length(), 6u);
}

TEST(Md5, NothingIsHashedForANullOrNegativeLength) {
    QRXUmd5 md5;
    md5.Update(nullptr, 5);
    unsigned char x[] = "x";
    md5.Update(x, -1);
    md5.Update(x, 0);
    unsigned char d[16];
    md5.digestBytes(d);
    EXPECT_EQ(hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
