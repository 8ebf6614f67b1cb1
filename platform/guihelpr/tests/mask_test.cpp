// The entry-field mask on texts alone, without a display: each mask letter's
// class and capitals, removal of a rejected character, unknown letters and
// texts longer than their mask.
#include <gtest/gtest.h>

#include "guihelpr/guihelpr.h"

namespace {

struct MaskCase {
    const char* mask;
    const char* text;
    long result;
    const char* out;
    long position;  // -1: not set
};

TEST(EntryFieldMask, TableOfMasksAndTexts) {
    const MaskCase cases[] = {
        {"999", "12a", 8, "12", 3},
        {"GGGGGGUU", "abcdef1x", 0, "ABCDEF1X", -1},
        {"uuuuuuuu", "ab_c", 0, "AB_C", -1},
        {"uuuuuuuu", "ab-c", 8, "ABc", 3},  // capitals up to the rejected character
        {"999", "1234", -1, "123", -1},
        {"xx", "a ", 8, "a", 2},
        {"XX", "ab", 0, "AB", -1},
        {"Z99", "123", 8, "123", 0},
        {"9Z9", "123", 8, "123", 1},
        {"BBB", "102", 8, "10", 3},
        {"nnn", "a#@", 0, "A#@", -1},
        {"nnn", "a%b", 8, "Ab", 2},
        {"bbb", "a_1", 0, "a_1", -1},
        {"aaa", "a.\t", 0, "a.\t", -1},
        {"LLL", "a b", 0, "A B", -1},
        {"ll", "a b", -1, "a ", -1},
        {"AAA", "a-1", 8, "a1", 2},
        {"999", "1\x07" "2", 0, "1\x07" "2", -1},  // control characters pass every letter
        {"999", "", 0, "", -1},
        {"", "a", -1, "", -1},
    };
    for (const MaskCase& c : cases) {
        char out[81];
        long position = -1;
        EXPECT_EQ(EntryFieldCheckText(c.mask, c.text, out, &position), c.result) << c.mask << " on " << c.text;
        EXPECT_STREQ(out, c.out) << c.mask << " on " << c.text;
        EXPECT_EQ(position, c.position) << c.mask << " on " << c.text;
    }
}

TEST(EntryFieldMask, PasswordsCompareByteForByte) {
    char a[] = "Secret1", b[] = "Secret1", c[] = "secret1", d[] = "Secret1 ";
    EXPECT_EQ(CheckPSWEntryfields(a, b), 1);
    EXPECT_EQ(CheckPSWEntryfields(a, c), 0);
    EXPECT_EQ(CheckPSWEntryfields(a, d), 0);
}

}  // namespace
