// The hexadecimal converters: upper-case digits only, high half first, and the
// position of the first character that is not a digit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "usetabls/hexconv.h"

TEST(HexConversion, TextToBytesStopsAtTheFirstCharacterThatIsNoDigit) {
    struct Case {
        const char* text;
        long result;
        short written;  // -1: left as it was
        const char* bytes;
    } cases[] = {
        {"A0", 0, 1, "\xA0"},
        {"0G", 2, -1, ""},
        {"0123456789ABCDEF", 0, 8, "\x01\x23\x45\x67\x89\xAB\xCD\xEF"},
        {"a0", 1, -1, ""},   // lower case is not a digit here
        {"12 4", 3, -1, "\x12"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[16] = {};
        short written = -1;
        EXPECT_EQ(trans_to_cbt(c.text, static_cast<short>(std::strlen(c.text)), out, &written), c.result);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(std::memcmp(out, c.bytes, std::strlen(c.bytes)), 0);
    }
}

TEST(HexConversion, BytesToTextIsUpperCaseHighHalfFirstWithoutTerminator) {
    const unsigned char bytes[] = {0x00, 0x9F, 0xA5, 0xFF};
    char text[10];
    std::memset(text, '#', sizeof text);
    short written = 0;
    EXPECT_EQ(trans_to_rdr(bytes, 4, text, &written), 0);
    EXPECT_EQ(written, 8);
    EXPECT_EQ(std::string(text, 10), "009FA5FF##");
    EXPECT_EQ(trans_to_rdr(bytes, 0, text, &written), 0);
    EXPECT_EQ(written, 0);
}
