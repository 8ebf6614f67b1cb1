// Short dates: the century window decides order and century, the calendar
// check counts leap years, and day arithmetic crosses the century.
#include "bkutilty/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Years 00 to 69 belong to 20xx and 70 to 99 to 19xx, so a plain text comparison would order the
// first four rows the wrong way round.
TEST(BkDates, CompareAcrossTheCenturyWindow) {
    struct Case { const char* a; const char* b; int32_t result; };
    const Case cases[] = {
        {"991231", "000101", -1},  // 1999 before 2000
        {"000101", "991231", 1},
        {"691231", "700101", 1},   // 2069 after 1970
        {"700101", "691231", -1},
        {"040229", "040301", -1},
        {"850615", "850615", 0},
        {"120101", "110101", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(fCmpDate(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(BkDates, CenturyIsWrittenByTheWindowAndNothingMore) {
    char out[9];
    // The filler in the ninth byte shows that eight characters are written and no terminator
    // follows, so a caller that needs a C string must add its own.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(fAddCentury2Date("691231", out), 1);
    // The length is given explicitly because the buffer has no terminating zero.
    EXPECT_EQ(std::string(out, 9), "20691231#");
    EXPECT_EQ(fAddCentury2Date("700101", out), 1);
    EXPECT_EQ(std::string(out, 9), "19700101#");
}

// 2000 is a leap year, being divisible by 400, and 2005 is not. Month 00, month 13, day 00 and a
// letter among the digits are refused as well.
TEST(BkDates, CalendarCheckCountsLeapYears) {
    struct Case { const char* date; int32_t valid; };
    const Case cases[] = {
        {"050229", 0}, {"040229", 1}, {"000229", 1}, {"001330", 0}, {"000001", 0}, {"000100", 0},
        {"990431", 0}, {"991231", 1}, {"700101", 1}, {"0a0101", 0}, {"000132", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fCheckDate(c.date), c.valid) << c.date;
}

// 240115 plus 366 days lands on the same day of 2025 because the span contains 29 February 2024.
TEST(BkDates, DayArithmeticCrossesMonthsYearsAndTheCentury) {
    struct Case { const char* date; int32_t days; const char* result; };
    const Case cases[] = {
        {"991231", 1, "000101"}, {"000101", -1, "991231"}, {"040228", 1, "040229"},
        {"050228", 1, "050301"}, {"691231", 1, "700101"},  // 2069 + 1 day is 2070, written 70
        {"240115", 0, "240115"}, {"240115", 366, "250115"},
    };
    for (const Case& c : cases) {
        char out[7] = "######";
        fAddDate(c.date, c.days, out);
        EXPECT_STREQ(out, c.result) << c.date << " + " << c.days;
    }
}

TEST(BkDates, ClockTextsHaveTheirWidthsAndAgree) {
    // Each buffer is its text width plus one byte for the terminator. The reads are asserted,
    // since strlen on an unfilled buffer would be undefined.
    char date[7], stamp[11], updDate[7], updTime[5];
    ASSERT_EQ(fGetDate(date), 0);
    ASSERT_EQ(fGetTimeStamp(stamp), 0);
    ASSERT_EQ(fGetUpdDateTime(updDate, updTime), 0);
    EXPECT_EQ(std::strlen(date), 6u);
    EXPECT_EQ(std::strlen(stamp), 10u);
    EXPECT_EQ(std::strlen(updTime), 4u);
    // The ten-character stamp is passed to the same check further down, so text after the six date
    // digits must not make a date invalid.
    EXPECT_EQ(fCheckDate(date), 1);
    // The three reads may straddle midnight; the date of each is a real date.
    EXPECT_EQ(fCheckDate(stamp), 1);
    EXPECT_EQ(fCheckDate(updDate), 1);
}
