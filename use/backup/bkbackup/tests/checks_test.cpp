// The valid-from date of the restore dialogs is a date of the calendar, and the
// translation table takes only addresses of the bank-code form.
#include <gtest/gtest.h>

#include "bkbackup.h"

TEST(BkbackupChecks, TheValidFromDateIsACalendarDateOfTheYears1800To3500) {
    struct Case {
        const char *y, *m, *d;
        int valid;
    };
    // 2000 is a leap year because 400 divides it, while 1900 is not. Both ends of the year range
    // stand beside their first invalid neighbour. "202" and "1" fail for their missing digits,
    // "0a" for the letter.
    const Case cases[] = {
        {"2024", "02", "29", 1}, {"2023", "02", "29", 0}, {"2000", "02", "29", 1}, {"1900", "02", "29", 0},
        {"2023", "02", "28", 1}, {"2023", "04", "31", 0}, {"2023", "12", "31", 1}, {"2023", "13", "01", 0},
        {"2023", "00", "10", 0}, {"2023", "01", "00", 0}, {"1799", "12", "31", 0}, {"1800", "01", "01", 1},
        {"3500", "12", "31", 1}, {"3501", "01", "01", 0}, {"202", "01", "01", 0},  {"2023", "1", "01", 0},
        {"2023", "0a", "01", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fncCheckDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
}

// The first six places take letters, the later ones digits too, as in "ABCDEF2A". Four asterisks
// may replace everything after the bank code, but a single one may not.
TEST(BkbackupChecks, TranslationTableAddressesHaveABankCodeAndACountryCode) {
    EXPECT_EQ(fncCheckTTAddress("ABCDEFGH", 8), 1);
    EXPECT_EQ(fncCheckTTAddress("ABCDEF2A", 8), 1);
    EXPECT_EQ(fncCheckTTAddress("ABCDEFGHXXX", 11), 1);
    EXPECT_EQ(fncCheckTTAddress("ABCD****", 8), 1);
    EXPECT_EQ(fncCheckTTAddress("ABCD*FGH", 8), 0);
    EXPECT_EQ(fncCheckTTAddress("ABC1EFGH", 8), 0);
    EXPECT_EQ(fncCheckTTAddress("ABCDE1GH", 8), 0);
    // The text is shorter than the length passed, so the check has to stop at the terminating
    // zero.
    EXPECT_EQ(fncCheckTTAddress("ABC", 8), 0);
    EXPECT_EQ(fncCheckTTAddress("ABCDEFGH-XX", 11), 0);
}
