// The words, card numbers, years, dates, times and activation times of the
// chip card programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "icccommon/iccdates.h"
#include "icccommon/iccwords.h"

namespace {

// Today is the workstation's local date: far east and far west of UTC (26
// hours apart, so that one of them is always on another date than UTC), the
// local today is accepted and the local yesterday refused.
TEST(IccDates, TodayIsTheLocalDate) {
    const char* was = std::getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv. The
    // pointer is kept only to tell an unset TZ from an empty one.
    const std::string saved = was != nullptr ? was : "";
    // POSIX zone texts count the offset west of UTC, so "<+14>-14" is 14 hours ahead and "<-12>12"
    // is 12 hours behind.
    for (const char* zone : {"<+14>-14", "<-12>12"}) {
        setenv("TZ", zone, 1);
        // localtime_r is not required to look at TZ again by itself, so the new zone is made known
        // here.
        tzset();
        const std::time_t now = std::time(nullptr);
        // These zones have no daylight saving rule, so 86400 seconds back is the local yesterday.
        for (const std::time_t when : {now, now - 86400}) {
            std::tm t{};
            localtime_r(&when, &t);
            char y[12], m[12], d[12];
            std::snprintf(y, sizeof y, "%d", t.tm_year + 1900);
            std::snprintf(m, sizeof m, "%d", t.tm_mon + 1);
            std::snprintf(d, sizeof d, "%d", t.tm_mday);
            EXPECT_EQ(FnCheckDate(y, m, d, 1), when == now ? 0 : 8) << zone << " " << y << "-" << m << "-" << d;
        }
    }
    // The zone belongs to the whole process and would otherwise change the tests that follow.
    if (was != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(IccWords, UsageCardNumbersYearsAndStates) {
    EXPECT_STREQ(iccUsage("ABCDEFG0"), "TEST/TRAINING");
    EXPECT_STREQ(iccUsage("ABCDEFGH"), "LIVE");
    const char* card = "893201 00001 0100 0";
    // The last digit is only a placeholder: the loop tries all ten until the validity check
    // accepts one, so the expected check digit need not be written down.
    std::string valid = card;
    // The check digit of 893201 00001 0100.
    for (char c = '0'; c <= '9'; ++c) {
        valid[18] = c;
        if (iccCardNumberValid(valid.c_str())) break;
    }
    ASSERT_TRUE(iccCardNumberValid(valid.c_str()));
    EXPECT_EQ(iccCardSet(valid.c_str()), "01");
    std::string wrong = valid;
    // Moves the check digit to a neighbour, 9 wrapping to 0, so that the form stays right and only
    // the Luhn test can refuse it.
    wrong[18] = wrong[18] == '9' ? '0' : static_cast<char>(wrong[18] + 1);
    EXPECT_FALSE(iccCardNumberValid(wrong.c_str()));
    // Sixteen bare digits are refused, because the 19-character form with its blanks is required.
    EXPECT_FALSE(iccCardNumberValid("8932010000101000"));
    EXPECT_EQ(iccCardNumber("8932010000101003"), "893201 00001 0100 3");
    // The two sides of the century limit.
    EXPECT_EQ(iccYear(69), 2069);
    EXPECT_EQ(iccYear(70), 1970);
    EXPECT_STREQ(iccCardTypeOfReader('1'), "USER");
    EXPECT_EQ(iccPinControl('1'), 'S');
    EXPECT_EQ(iccPinControl('2'), 'D');

    // Covers the shortest accepted texts, such as "IN_STOC" and "OBSOLET", and the ones just too
    // short: "AVAILABL" lacks one character, and "PENDING" is refused because that state is
    // compared whole.
    const struct {
        const char* status;
        int state;
    } states[] = {{"ORDERED", ICC_ORDERED},       {"IN_STOC", ICC_IN_STOCK},         {"IN_STOCK", ICC_IN_STOCK},
                  {"AVAILABLE", ICC_AVAILABLE}, {"PENDING ACTIVE", ICC_PENDING_ACTIVE}, {"PENDING", ICC_SET_NONE},
                  {"CURRENT", ICC_CURRENT},     {"PREVIOUS", ICC_PREVIOUS},        {"OBSOLET", ICC_OBSOLETE},
                  {"AVAILABL", ICC_SET_NONE},   {"", ICC_SET_NONE}};
    for (const auto& s : states) EXPECT_EQ(iccSetState(s.status), s.state) << s.status;
}

// One call of FnCheckDate and the code it must return, 0 or 8.
struct DateCase {
    const char *year, *month, *day;
    int mode;
    short result;
};

TEST(IccDates, DatesTimesAndTimeStamps) {
    // The leap year cases are 2024 (by 4), 2000 (by 400), 2023 and 1900 (neither). The others are
    // a day or month out of range, a three-digit year and an empty month.
    const DateCase dates[] = {{"2024", "2", "29", 2, 0},  {"2000", "02", "29", 2, 0}, {"2023", "2", "29", 2, 8},
                              {"1900", "2", "29", 2, 8},  {"2024", "4", "31", 2, 8},  {"2024", "13", "1", 2, 8},
                              {"2024", "1", "0", 2, 8},   {"224", "1", "1", 2, 8},    {"2024", "", "1", 2, 8}};
    for (const DateCase& c : dates) {
        // Writable copies with room to spare, since a successful check writes the month and day
        // back and the table holds literals.
        char y[12], m[12], d[12];
        std::strcpy(y, c.year);
        std::strcpy(m, c.month);
        std::strcpy(d, c.day);
        EXPECT_EQ(FnCheckDate(y, m, d, c.mode), c.result) << c.year << "-" << c.month << "-" << c.day;
    }
    // Mode 1: today yes, yesterday no; month and day come back with two digits.
    const std::time_t now = std::time(nullptr);
    for (const std::time_t when : {now, now - 86400}) {
        std::tm t{};
        localtime_r(&when, &t);
        char y[12], m[12], d[12];
        std::snprintf(y, sizeof y, "%d", t.tm_year + 1900);
        std::snprintf(m, sizeof m, "%d", t.tm_mon + 1);
        std::snprintf(d, sizeof d, "%d", t.tm_mday);
        EXPECT_EQ(FnCheckDate(y, m, d, 1), when == now ? 0 : 8);
        // Mode 2 also accepts yesterday, and this second call is what pads the texts when mode 1
        // has just refused them.
        EXPECT_EQ(FnCheckDate(y, m, d, 2), 0);
        EXPECT_EQ(std::strlen(m), 2u);
        EXPECT_EQ(std::strlen(d), 2u);
    }
    char m[4] = "3", d[4] = "7", y[8] = "2023";
    EXPECT_EQ(FnCheckDate(y, m, d, 2), 0);
    EXPECT_STREQ(m, "03");
    EXPECT_STREQ(d, "07");
    // The month alone would be valid; day 0 makes the whole date fail, so the month must not be
    // padded either.
    char m2[4] = "3", d2[4] = "0";
    EXPECT_EQ(FnCheckDate(y, m2, d2, 2), 8);
    EXPECT_STREQ(m2, "3");  // a refused check leaves them as typed

    // The last valid second of a day, an hour and a minute just past their limits, and an empty
    // second.
    const struct {
        const char *h, *m, *s;
        short result;
    } times[] = {{"23", "59", "59", 0}, {"24", "0", "0", 8}, {"1", "60", "0", 8}, {"1", "2", "", 8}};
    for (const auto& t : times) {
        char h[4], mi[4], s[4];
        std::strcpy(h, t.h);
        std::strcpy(mi, t.m);
        std::strcpy(s, t.s);
        EXPECT_EQ(FnCheckTime(h, mi, s), t.result) << t.h << ":" << t.m << ":" << t.s;
    }
    char h[4] = "7", mi[4] = "5", s[4] = "9";
    EXPECT_EQ(FnCheckTime(h, mi, s), 0);
    EXPECT_STREQ(h, "07");

    // The years are read as 2069 and 1970, so the stamp with the smaller digits is the later one.
    EXPECT_EQ(FnCompareTimeStamps("690101000000", "700101000000"), 1);
    // Across the turn of the century the larger digits, 1999, are the earlier time.
    EXPECT_EQ(FnCompareTimeStamps("991231235959", "000101000000"), -1);
    EXPECT_EQ(FnCompareTimeStamps("240301120000", "240301120000"), 0);
    EXPECT_EQ(FnCompareTimeStamps("240301120000", "240301120001"), -1);
}

// The activation time is UTC, whatever the workstation's time zone.
TEST(IccDates, AnActivationIsDueAtItsUtcTimeAndAtExactlyTheSecond) {
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    // Five hours behind UTC: were the clock read as local time, its stamp would be five hours too
    // early and the activation of a minute ago would not be due.
    setenv("TZ", "EST5", 1);
    tzset();
    const std::time_t now = std::time(nullptr);
    // Builds the date and time as they are stored, MM-DD-YY and HHMMSS; the sizes 9 and 7 include
    // the terminator.
    const auto stored = [](std::time_t when, char date[9], char time[7]) {
        std::tm t{};
        gmtime_r(&when, &t);
        std::strftime(date, 9, "%m-%d-%y", &t);
        std::strftime(time, 7, "%H%M%S", &t);
    };
    char date[9], time[7];
    stored(now - 60, date, time);
    EXPECT_TRUE(FnActivationDueAt(date, time, now));
    // The same instant on both sides: due at exactly that second.
    stored(now, date, time);
    EXPECT_TRUE(FnActivationDueAt(date, time, now));
    stored(now + 3600, date, time);
    EXPECT_FALSE(FnActivationDueAt(date, time, now));
    // A set without a stored activation time is not due.
    EXPECT_FALSE(FnActivationDueAt("", "", now));
    if (old != nullptr) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
