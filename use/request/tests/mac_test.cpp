// The keyed MAC, the key encipherment, the key padding and the message
// checksum: the properties their callers rely on, and the golden vectors that
// hold the constants (stored key records and exchanged MACs depend on them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "usereqs/checksum.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"

namespace {

// Exercises the MAC, key and checksum routines first by their properties, such as case folding,
// extension of short input and refusal of calls out of order, and then against fixed results. The
// routines work on EBCDIC, so the helpers convert ASCII text on the way in and results on the way
// out, which keeps the expected values readable. fjkmac writes into the text area it is given, so
// the helpers hand it a private copy. The stepwise calls take no handle and share one running
// computation, which a test must end or abandon before the next one starts.
const char kKey[17] = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10";

std::string ebcdic(const std::string& ascii) {
    std::string out(ascii.size(), '\0');
    mematoe(out.data(), ascii.data(), ascii.size());
    return out;
}

std::string ascii(const char* e, std::size_t n) {
    std::string out(n, '\0');
    memetoa(out.data(), e, n);
    return out;
}

// The MAC of an ASCII text (converted to EBCDIC) as ASCII text.
std::string mac(const char* key, int keyLength, const std::string& text) {
    std::string work = ebcdic(text);
    // fjkmac extends a short text to 32 bytes inside this buffer, so a 5-byte text still needs 32
    // bytes of room. The call below passes the real text length, not the buffer size.
    work.resize(std::max<std::size_t>(work.size(), 32));
    char result[8];
    EXPECT_EQ(fjkmac(key, keyLength, work.data(), static_cast<int>(text.size()), result), 0);
    return ascii(result, 8);
}

std::string hex(const unsigned char* p, std::size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += d[p[i] >> 4];
        out += d[p[i] & 15];
    }
    return out;
}

TEST(Mac, ResultIsEightUpperCaseHexDigitsInEbcdic) {
    std::string work = ebcdic("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG");
    char result[8];
    ASSERT_EQ(fjkmac(kKey, 16, work.data(), static_cast<int>(work.size()), result), 0);
    for (char c : ascii(result, 8)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
}

TEST(Mac, ShortTextEqualsItsExtensionLeftInTheCallersArea) {
    char area[32];
    // The filler differs from the text, so the comparisons below can succeed only if fjkmac itself
    // wrote the extension: 5 bytes are padded to 8, then doubled to 16 and to 32.
    std::memset(area, 0x55, sizeof area);
    mematoe(area, "HELLO", 5);
    char shortResult[8];
    ASSERT_EQ(fjkmac(kKey, 16, area, 5, shortResult), 0);
    // The area now holds the extension: padded to 8, doubled to 32.
    EXPECT_EQ(std::memcmp(area, area + 8, 8), 0);
    EXPECT_EQ(std::memcmp(area, area + 16, 16), 0);
    EXPECT_EQ(ascii(area, 5), "HELLO");
    char again[32];
    std::memcpy(again, area, 32);
    char longResult[8];
    // The 32 extended bytes go in as a text of full length. An equal MAC means that a short text
    // and its extension cannot be told apart by their MACs.
    ASSERT_EQ(fjkmac(kKey, 16, again, 32, longResult), 0);
    EXPECT_EQ(std::memcmp(shortResult, longResult, 8), 0);
}

TEST(Mac, LowerAndUpperCaseEbcdicLettersGiveTheSameMac) {
    EXPECT_EQ(mac(kKey, 16, ":20:reference abc xyz\r\n-"), mac(kKey, 16, ":20:REFERENCE ABC XYZ\r\n-"));
    // A single changed letter, Z to Y, must still count; otherwise the equality above could come
    // from letters being ignored.
    EXPECT_NE(mac(kKey, 16, ":20:REFERENCE ABC XYZ\r\n-"), mac(kKey, 16, ":20:REFERENCE ABC XYY\r\n-"));
}

TEST(Mac, EveryByteAndTheKeyCount) {
    const std::string text = "{1:F01BANKDEFFAXXX0000000000}:20:TEST 1234567890";
    const std::string base = mac(kKey, 16, text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        // A '1' becomes '2' and any other character becomes '1', so the text differs at every
        // position. The new character is a digit, so the change can never be a mere change of
        // case, which the MAC ignores.
        changed[i] = changed[i] == '1' ? '2' : '1';
        EXPECT_NE(mac(kKey, 16, changed), base) << i;
    }
    for (int i = 0; i < 16; ++i) {
        char key[16];
        std::memcpy(key, kKey, 16);
        // Only the lowest bit is flipped. DES would treat that bit as parity and ignore it; here
        // it has to change the MAC.
        key[i] ^= 0x01;
        EXPECT_NE(mac(key, 16, text), base) << i;
    }
}

TEST(Mac, ShortKeyUsesItsFirstEightBytes) {
    char key[16];
    std::memcpy(key, kKey, 8);
    // The second half is overwritten with other bytes, so equal MACs under length 8 show that it
    // is not used. With length 16 the second half of kKey does count.
    std::memset(key + 8, 0x77, 8);
    EXPECT_EQ(mac(kKey, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"), mac(key, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"));
    EXPECT_NE(mac(kKey, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"), mac(kKey, 16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"));
}

TEST(Mac, StepwiseRefusesCallsOutOfOrder) {
    char result[9] = "--------";
    EXPECT_EQ(fjkmacNext("abc", 3), 1) << "before Init";
    EXPECT_EQ(fjkmacEnd(result), 1) << "before Init";
    ASSERT_EQ(fjkmacInit(kKey, 16), 0);
    EXPECT_EQ(fjkmacInit(kKey, 16), 1) << "while running";
    // A refused fjkmacEnd leaves the computation running: the fjkmacNext calls that follow succeed
    // without a new fjkmacInit.
    EXPECT_EQ(fjkmacEnd(result), 1) << "before any part";
    EXPECT_STREQ(result, "--------") << "changes nothing";
    const std::string text = ebcdic("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789");
    ASSERT_EQ(fjkmacNext(text.data(), 10), 0);
    // The 35 bytes are split into 10 and 25, neither a multiple of 8, so the bytes left over from
    // one call must be carried into the next.
    ASSERT_EQ(fjkmacNext(text.data() + 10, static_cast<int>(text.size()) - 10), 0);
    ASSERT_EQ(fjkmacEnd(result), 0);
    // Upper-case text of at least 32 bytes: the same value, delivered in ASCII.
    EXPECT_EQ(std::string(result, 8), mac(kKey, 16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789"));
    EXPECT_EQ(fjkmacNext("abc", 3), 1) << "the computation ended";
    ASSERT_EQ(fjkmacInit(kKey, 16), 0);
    EXPECT_EQ(fjkmacBreak(), 0);
    EXPECT_EQ(fjkmacInit(kKey, 16), 0) << "abandoned";
    // The computation started by the line above is still running. Without this call a later
    // fjkmacInit in the same process would be refused with 1.
    fjkmacBreak();
}

TEST(Mac, AsciiWrappersConvertAndGiveBackTheirAreas) {
    char keyText[9] = "RANDRESP";
    // The area needs 32 bytes for the extension even though the text has 16; the last byte keeps
    // it terminated.
    char text[33] = {};
    std::memcpy(text, "0115103000000001", 16);
    char result[9] = {};
    ASSERT_EQ(fjkmaca4(keyText, 8, text, 16, result), 0);
    EXPECT_STREQ(keyText, "RANDRESP");
    EXPECT_EQ(std::string(text, 16), "0115103000000001");
    EXPECT_EQ(std::string(text + 16, 16), "0115103000000001") << "extended to 32 bytes";
    // fjkmaca4 converts its key from ASCII, while mac() passes the key on as it is. The key must
    // therefore be converted here before the two results can agree. fjkmaca3 takes its key
    // unconverted, so kKey serves both sides below.
    char key[8];
    mematoe(key, "RANDRESP", 8);
    EXPECT_EQ(std::string(result, 8), mac(key, 8, "0115103000000001"));
    char text3[33] = {};
    std::memcpy(text3, "0115103000000001", 16);
    char result3[9] = {};
    ASSERT_EQ(fjkmaca3(kKey, 16, text3, 16, result3), 0);
    EXPECT_EQ(std::string(result3, 8), mac(kKey, 16, "0115103000000001"));
}

TEST(KeyEncipherment, TwiceGivesBackTheInput) {
    const unsigned char seed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char key[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
    unsigned char in[16], once[16], twice[16];
    for (int i = 0; i < 16; ++i) in[i] = static_cast<unsigned char>(0x30 + i);
    ASSERT_EQ(fjkst1(seed, key, in, once), 0);
    EXPECT_NE(std::memcmp(in, once, 16), 0);
    ASSERT_EQ(fjkst1(seed, key, once, twice), 0);
    EXPECT_EQ(std::memcmp(in, twice, 16), 0);
    unsigned char inPlace[16];
    std::memcpy(inPlace, in, 16);
    // Input and output may be the same buffer; the result must equal the one written to a separate
    // buffer.
    fjkst1(seed, key, inPlace, inPlace);
    EXPECT_EQ(std::memcmp(inPlace, once, 16), 0);
}

TEST(KeyPadding, OnlySingleLengthKeysAreExtended) {
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i * 17);
    unsigned char same[16];
    std::memcpy(same, key, 16);
    key_padding(same, 16);
    EXPECT_EQ(std::memcmp(same, key, 16), 0);
    // same was left unchanged by the call with length 16, so it now serves as the copy of the
    // original key. Length 8 still needs a 16-byte buffer, because the second half is written.
    key_padding(key, 8);
    EXPECT_EQ(std::memcmp(key, same, 8), 0) << "the first half stays";
    EXPECT_NE(std::memcmp(key + 8, same + 8, 8), 0);
}

// The frozen values of the constants. A change of any of them breaks every
// stored key record, MAC and backup file: these vectors must never change.
TEST(GoldenVectors, MacEncipherAndPadding) {
    struct MacCase {
        const char* key;
        // The length travels beside the pointer because a key is binary and cannot be measured as
        // a C string.
        int keyLength;
        const char* text;
        const char* value;
    };
    const MacCase macs[] = {
        {kKey, 16, "", "D3B12379"},
        {kKey, 16, "A", "4F2CDDC4"},
        {kKey, 16, ":20:REFERENCE\r\n:32A:240315EUR1000,00\r\n-", "ABDD1344"},
        {"\x11\x22\x33\x44\x55\x66\x77\x88", 8, "0315103000000001", "344F3294"},
        {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "0629847E"},
    };
    for (const MacCase& c : macs) EXPECT_EQ(mac(c.key, c.keyLength, c.text), c.value) << c.text;

    const unsigned char zeros[16] = {};
    const unsigned char storage[8] = {0x4B, 0x1D, 0xE7, 0x92, 0x35, 0xA8, 0x6C, 0xF1};
    unsigned char stream[16];
    fjkst1(zeros, storage, zeros, stream);
    EXPECT_EQ(hex(stream, 16), "88486C43E683F61A10D3DBB27807DCDA") << "keystream of the zero seed under the default storage key";
    unsigned char seed[16];
    for (int i = 0; i < 16; ++i) seed[i] = static_cast<unsigned char>(0xF0 + i);
    fjkst1(seed, reinterpret_cast<const unsigned char*>("KCV12345"), zeros, stream);
    EXPECT_EQ(hex(stream, 16), "037EBE864C6EB0AEC57743CA826ADEC9");

    unsigned char padded[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    key_padding(padded, 8);
    EXPECT_EQ(hex(padded, 16), "0123456789ABCDEF5E12EFA7E93AC91E");
}

// The area that fjkcsum reads. blockLength counts the text plus 4, so a text of 3 bytes is
// announced as 7. The text starts at offset 8 and may have at most 64 bytes here.
struct Descriptor {
    int16_t maxLength;
    int16_t unused1;
    int16_t blockLength;
    int16_t unused2;
    unsigned char text[64];
};

std::string checksum(const std::string& text) {
    Descriptor d{};
    d.blockLength = static_cast<int16_t>(text.size() + 4);
    std::memcpy(d.text, text.data(), text.size());
    char out[13] = {};
    EXPECT_EQ(fjkcsum(&d, out), 0);
    return ascii(out, 12);
}

TEST(Checksum, KnownValues) {
    EXPECT_EQ(checksum(""), "000000000000");
    // The arithmetic behind the value: the three bytes filled with zeros to six are 818283000000;
    // inverted they are 7E7D7CFFFFFF, and doubled FCFAF9FFFFFE. Six FF bytes invert to zero, which
    // fits the next line.
    EXPECT_EQ(checksum("\x81\x82\x83"), "FCFAF9FFFFFE");
    EXPECT_EQ(checksum(std::string(6, '\xFF')), "000000000000");
    // Seven bytes are two groups: the second holds the 7th byte and five zeros.
    const std::string seven = "\x81\x82\x83\x84\x85\x86\x87";
    EXPECT_NE(checksum(seven), checksum(seven.substr(0, 6)));
    EXPECT_EQ(checksum(seven), checksum(seven + std::string(5, '\0')));
}

TEST(Checksum, WritesTwelveEbcdicCharactersAndEveryByteCounts) {
    Descriptor d{};
    const std::string text = "{4:\r\n:20:ABC\r\n-}";
    d.blockLength = static_cast<int16_t>(text.size() + 4);
    std::memcpy(d.text, text.data(), text.size());
    char out[14];
    std::memset(out, '#', sizeof out);
    fjkcsum(&d, out);
    EXPECT_EQ(out[12], '#') << "no terminator";
    // EBCDIC letters A to F are C1 to C6 and the digits F0 to F9, so an ASCII result such as 30
    // would fail. The cast is needed because a plain char may be signed.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(static_cast<unsigned char>(out[i]) >= 0xC1) << i;
    const std::string base = checksum(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        changed[i] = static_cast<char>(changed[i] ^ 0x10);
        EXPECT_NE(checksum(changed), base) << i;
    }
}

}  // namespace

namespace {

// A key of fewer than 8 bytes counts as filled with zero bytes to 8; the
// bytes behind its length are not read (they differ here).
TEST(Mac, AKeyShorterThanEightBytesCountsAsZeroFilled) {
    const char filled[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0};
    const char other[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x7F, 0x7E, 0x7D};
    const std::string text = ":20:REFERENCE\r\n-";
    EXPECT_EQ(mac(other, 5, text), mac(filled, 8, text));
    EXPECT_NE(mac(other, 8, text), mac(filled, 8, text));
    // From 8 bytes on only the first 8 count.
    EXPECT_EQ(mac(other, 8, text), mac(other, 12, text));
}

}  // namespace
