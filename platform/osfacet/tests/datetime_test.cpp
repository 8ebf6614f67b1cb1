// datetime layouts for fixed moments (the texts that callers store and print),
// and the stopwatch text.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "osfacet/osutil.h"

namespace {

struct tm at(int year, int month, int day, int hour, int minute, int second) {
    struct tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

struct Case {
    long layout;
    struct tm when;
    const char* expected;
};

TEST(Datetime, LayoutsGiveTheFixedTexts) {
    const struct tm mar5 = at(2001, 3, 5, 14, 7, 9);
    const Case cases[] = {
        {0, mar5, ""},
        {14, at(1999, 12, 31, 23, 59, 59), "19991231"},
        {14, at(2000, 1, 1, 0, 0, 0), "20000101"},
        {0x20B, mar5, "05 Mar 01  14:07:09"},
        {0x500, at(2001, 3, 5, 0, 5, 1), "00:05:01 am"},
        {0x500, at(2001, 3, 5, 12, 0, 0), "12:00:00 pm"},
        {0x500, at(2001, 3, 5, 23, 59, 59), "11:59:59 pm"},
        {0x500, at(2001, 3, 5, 11, 59, 59), "11:59:59 am"},
        {0x600, at(2001, 3, 5, 13, 30, 0), "01:30 pm"},
        {0x104, mar5, "03-05-2001  140709"},
        // every date code alone
        {1, mar5, "03/05/01"},
        {2, mar5, "03-05-01"},
        {3, mar5, "03/05/2001"},
        {4, mar5, "03-05-2001"},
        {5, mar5, "Mar 05, 2001"},
        {6, mar5, "March 05, 2001"},
        {7, mar5, "05-03-01"},
        {8, mar5, "05-03-2001"},
        {9, mar5, "05-Mar-01"},
        {10, mar5, "05-Mar-2001"},
        {11, mar5, "05 Mar 01"},
        {12, mar5, "05 Mar 2001"},
        {13, mar5, "010305"},
        {14, mar5, "20010305"},
        {15, mar5, "20010305"},
        {16, mar5, ""},
        {0xFF, mar5, ""},
        // every time code alone, and the codes that mean "hh"
        {0x100, mar5, "140709"},
        {0x200, mar5, "14:07:09"},
        {0x300, mar5, "1407"},
        {0x400, mar5, "14:07"},
        {0x500, mar5, "02:07:09 pm"},
        {0x600, mar5, "02:07 pm"},
        {0x700, mar5, "14"},
        {0xFF00, mar5, "14"},
        // a date code that gives no text has no separator before the time
        {0x210, mar5, "14:07:09"},
        // the longest texts the callers can ask for fit into 32 bytes
        {0x506, at(2001, 9, 30, 23, 59, 59), "September 30, 2001  11:59:59 pm"},
        {0x30C, at(1999, 12, 31, 9, 1, 2), "31 Dec 1999  0901"},
        {0x40E, mar5, "20010305  14:07"},
        {0x10D, mar5, "010305  140709"},
        {0x308, mar5, "05-03-2001  1407"},
        {0x201, at(2099, 1, 2, 3, 4, 5), "01/02/99  03:04:05"},
    };
    for (const auto& c : cases) {
        char out[32];
        std::memset(out, 'X', sizeof out);
        datetimeAt(out, c.layout, c.when);
        EXPECT_STREQ(out, c.expected) << "layout 0x" << std::hex << c.layout;
    }
}

TEST(Datetime, CurrentTimeUsesTheLocalClock) {
    char out[32];
    datetime(out, 0);
    EXPECT_STREQ(out, "");
    // Compare with the local date taken around the call (a midnight in between
    // may give either day).
    auto localText = [] {
        time_t now = time(nullptr);
        struct tm lt{};
        localtime_r(&now, &lt);
        char buf[16];
        strftime(buf, sizeof buf, "%Y%m%d", &lt);
        return std::string(buf);
    };
    std::string before = localText();
    datetime(out, 14);
    std::string after = localText();
    EXPECT_TRUE(out == before || out == after) << out;
}

TEST(Datetime, StopSwatchGivesHoursToMilliseconds) {
    char out[13];
    EXPECT_EQ(QRXStopSwatch(out), out);
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]:[0-9]{3}"))) << out;
}

}  // namespace
