// Fixed-width number fields: writing keeps the field when the value does not
// fit, reading stops at the first bad digit or overflow.
#include "bkutilty/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// A value that does not fit is refused whole: 1234567 in six places gives 6323 and no digit is
// written. Radix 1 is refused in the same way.
TEST(BkNumbers, NumberIsRightAlignedWithLeadingZeros) {
    struct Case { int32_t value; int32_t radix; int32_t width; int32_t rc; const char* field; };
    const Case cases[] = {
        {42, 10, 6, 0, "000042"},
        {1234567, 10, 6, 6323, "######"},
        {255, 16, 4, 0, "00ff"},
        {0, 10, 3, 0, "000"},
        {999999, 10, 6, 0, "999999"},
        {5, 2, 4, 0, "0101"},
        {5, 1, 4, 6323, "######"},
    };
    for (const Case& c : cases) {
        char field[8];
        // The filler shows which bytes were written, both for a refused value and just behind the
        // field.
        std::memset(field, '#', sizeof field);
        EXPECT_EQ(fNumber2String(c.value, c.radix, c.width, field), c.rc) << c.value;
        EXPECT_EQ(std::string(field, std::strlen(c.field)), c.field) << c.value;
        EXPECT_EQ(field[std::strlen(c.field)], '#') << "no terminator is written";
    }
}

// Code 303 stands for a bad digit, 305 for a value above the maximum or beyond 32 bits: FF is 255
// and exceeds 200. An empty text reads as 0.
TEST(BkNumbers, TextIsReadUpToTheFirstFailure) {
    struct Case { const char* text; int32_t radix; uint32_t maximum; int32_t rc; uint32_t value; };
    const Case cases[] = {
        {"1A", 10, 1000, 303, 7},
        {"FF", 16, 200, 305, 7},
        {"FFFFFFFFF", 16, 0xFFFFFFFFu, 305, 7},
        {"ff", 16, 255, 0, 255},
        {"FFFFFFFF", 16, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
        {"4294967296", 10, 0xFFFFFFFFu, 305, 7},
        {"0000000000ff", 16, 255, 0, 255},  // leading zeros alone never overflow
        {"12 ", 10, 1000, 303, 7},
        {"", 10, 0, 0, 0},
        {"102", 2, 100, 303, 7},
    };
    for (const Case& c : cases) {
        // A failed read must leave the result alone, so 7 in the table means untouched.
        uint32_t value = 7;
        EXPECT_EQ(fString2Number(c.text, static_cast<int32_t>(std::strlen(c.text)), c.radix, c.maximum, &value), c.rc)
            << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// A single other character keeps the whole field, including its blanks.
TEST(BkNumbers, OnlyAllBlankFieldsBecomeNul) {
    char blanks[] = "   ";
    fChgBlank2Null(blanks, 3);
    EXPECT_EQ(std::memcmp(blanks, "\0\0\0", 3), 0);
    char letter[] = " A ";
    fChgBlank2Null(letter, 3);
    EXPECT_STREQ(letter, " A ");
}
