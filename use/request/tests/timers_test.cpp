// Polled timers and time stamps on an injected clock, in UTC.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "usereqs/timers.h"

namespace {

time_t fakeNow = 0;
time_t fakeClock() { return fakeNow; }

// Seconds of a UTC calendar time.
time_t at(int year, int yday, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t) + static_cast<time_t>(yday - 1) * 86400;
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        fjkSetClock(fakeClock);
    }
    void TearDown() override {
        for (const char* name : names) dsltim(DSLTIM_REMOVE, name, nullptr, nullptr, nullptr);
        fjkSetClock(nullptr);
    }
    const char* names[4] = {"FJKTACK", "FJKSUSP ", "T255", "LONGNAME123"};
};

TEST_F(Timers, IntervalCarriesAcrossTheYearEndAndExpiresOnTheSecond) {
    fakeNow = at(2023, 365, 23, 59, 50);  // a common year
    int16_t flag = 7;
    const time_s_s thirty = {{'0', '0'}, {'0', '0'}, {'3', '0'}};
    ASSERT_EQ(dsltim(DSLTIM_SET, "FJKTACK", &flag, nullptr, &thirty), 0);
    EXPECT_EQ(flag, 0);
    fakeNow = at(2024, 1, 0, 0, 19);
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(flag, 0);
    fakeNow = at(2024, 1, 0, 0, 20);
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(flag, 1);
    // Expiry does not remove the timer; the flag stays 1.
    fakeNow += 100;
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(flag, 1);
}

TEST_F(Timers, StampOfDay255ExpiresOnDay256AndSettingAgainReplaces) {
    fakeNow = at(2024, 200, 12, 0, 0);
    int16_t first = 0, second = 5;
    const extim_s stamp = {{'2', '4'}, {'2', '5', '5'}, {'0', '0'}, {'0', '0'}, {'0', '0'}};
    ASSERT_EQ(dsltim(DSLTIM_SET, "T255", &first, &stamp, nullptr), 0);
    fakeNow = at(2024, 256, 0, 0, 0);
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(first, 1);

    // Set again with a later stamp and another flag: the new flag is cleared,
    // the old one is no longer touched, the new expiry counts.
    first = 0;
    const extim_s later = {{'2', '4'}, {'3', '0', '0'}, {'0', '0'}, {'0', '0'}, {'0', '0'}};
    ASSERT_EQ(dsltim(DSLTIM_SET, "T255", &second, &later, nullptr), 0);
    EXPECT_EQ(second, 0);
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(first, 0);
    fakeNow = at(2024, 300, 0, 0, 0);
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
    // Only one timer of that name: one remove finds it, the next does not.
    EXPECT_EQ(dsltim(DSLTIM_REMOVE, "T255", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(dsltim(DSLTIM_REMOVE, "T255", nullptr, nullptr, nullptr), 4);
}

TEST_F(Timers, RequestResults) {
    int16_t flag = 0;
    struct Case {
        int request;
        const char* name;
        int rc;
    };
    const Case cases[] = {
        {DSLTIM_REMOVE, "UNKNOWN", 4},
        {DSLTIM_SET, "FJKTACK", 12},  // neither stamp nor interval
        {DSLTIM_CHECK, nullptr, 0},
        {0, "FJKTACK", 12},
        {5, "FJKTACK", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(dsltim(c.request, c.name, &flag, nullptr, nullptr), c.rc) << c.request;
    EXPECT_EQ(dsltim(DSLTIM_REMOVE, "FJKTACK", nullptr, nullptr, nullptr), 4);  // the failed set added nothing

    testing::internal::CaptureStdout();
    EXPECT_EQ(dsltim(DSLTIM_WAIT, "FJKTACK", &flag, nullptr, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dsltim - wait - not supported function \n");
}

TEST_F(Timers, ANameLongerThanNineCharactersIsOneTimer) {
    fakeNow = at(2024, 10, 10, 0, 0);
    int16_t flag = 0;
    const time_s_s one = {{'0', '0'}, {'0', '0'}, {'0', '1'}};
    ASSERT_EQ(dsltim(DSLTIM_SET, "LONGNAME123", &flag, nullptr, &one), 0);
    ASSERT_EQ(dsltim(DSLTIM_SET, "LONGNAME123", &flag, nullptr, &one), 0);
    EXPECT_EQ(dsltim(DSLTIM_REMOVE, "LONGNAME123", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(dsltim(DSLTIM_REMOVE, "LONGNAME123", nullptr, nullptr, nullptr), 4);
}

TEST_F(Timers, TimeStampIsElevenCharactersWithoutTerminator) {
    fakeNow = at(2024, 60, 7, 8, 9);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(fjkextim(0, reinterpret_cast<extim_s*>(buffer)), 0);
    EXPECT_EQ(std::string(buffer, 12), "24060070809#");
    ASSERT_EQ(fjkextim(3600 * 24 * 307, reinterpret_cast<extim_s*>(buffer)), 0);  // into the next year
    EXPECT_EQ(std::string(buffer, 11), "25001070809");

    dos_date d{};
    ASSERT_EQ(fjkGetDateTime(&d), 0);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(d.hour, 7);
    EXPECT_EQ(d.minute, 8);
    EXPECT_EQ(d.second, 9);
}

}  // namespace
