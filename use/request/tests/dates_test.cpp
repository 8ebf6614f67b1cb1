// The date helpers: day numbers, the year window, renewal dates, the LT list
// of an environment variable and the catalogue's failure text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <string>

#include "usereqs/catalog.h"
#include "usereqs/dates.h"
#include "usereqs/pathname.h"

namespace {

// The day number by counting days from 1 January 2000, independent of julian.
int32_t countedDay(int y, int m, int d) {
    struct tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // Noon on both sides and timegm, which knows no daylight saving, make the difference an exact
    // multiple of 86400, also for days before 2000, where it is negative.
    t.tm_hour = 12;
    const time_t at = timegm(&t);
    struct tm base{};
    // tm_year counts from 1900 and tm_mon from 0, so 100 and the month left at zero mean January
    // 2000, whose first day has the number 2451545.
    base.tm_year = 100;
    base.tm_mday = 1;
    base.tm_hour = 12;
    return 2451545 + static_cast<int32_t>((at - timegm(&base)) / 86400);
}

TEST(Dates, DayNumberOfTheFirstOf2000AndBack) {
    date_t_s d{2000, 1, 1};
    EXPECT_EQ(julian(&d), 2451545);
    date_t_s back{};
    nailuj(2451545, &back);
    EXPECT_EQ(back.year, 2000);
    EXPECT_EQ(back.month, 1);
    EXPECT_EQ(back.day, 1);
}

TEST(Dates, EveryDayFrom1900To2100RoundTrips) {
    // expected is counted up by one per day across all month and year ends, so a gap or a repeated
    // number in julian shows at the next date. 1900 and 2100 are no leap years, 2000 is; the range
    // takes in all three.
    int32_t expected = countedDay(1900, 1, 1);
    for (int y = 1900; y <= 2100; ++y) {
        for (int m = 1; m <= 12; ++m) {
            static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
            const int n = days[m - 1] + (m == 2 && leap ? 1 : 0);
            for (int d = 1; d <= n; ++d, ++expected) {
                date_t_s date{static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)};
                const int32_t day = julian(&date);
                ASSERT_EQ(day, expected) << y << "-" << m << "-" << d;
                date_t_s back{};
                nailuj(day, &back);
                ASSERT_TRUE(back.year == y && back.month == m && back.day == d) << y << "-" << m << "-" << d;
            }
        }
    }
    date_t_s sunday{2007, 7, 15};
    EXPECT_EQ(julian(&sunday) % 7, 6) << "0 is Monday";
}

// The target month is the start month plus the months, and its third Sunday replaces the day.
// 071115 and 3 give February 2008 with Sundays on 3, 10 and 17, hence 080217; 0 months stay in the
// same month, and January 1970 gives the 18th.
TEST(Dates, RenewalIsOnTheThirdSunday) {
    struct Case {
        const char* from;
        int months;
        const char* to;
    };
    const Case cases[] = {{"070115", 6, "070715"}, {"071115", 3, "080217"}, {"991215", 1, "000116"},
                          {"700101", 0, "700118"}};
    for (const Case& c : cases) {
        char out[7] = {};
        EXPECT_EQ(get_new_date(c.from, c.months, out), 0);
        EXPECT_STREQ(out, c.to) << c.from << " + " << c.months;
    }
}

TEST(Dates, ComparisonUsesTheYearWindow) {
    struct Case {
        const char* a;
        const char* b;
        int six;
        int four;
    };
    // Years 70 to 99 count as 19xx and 00 to 69 as 20xx, so 700101 comes before 691231. chk_date4
    // leaves the day out: 240315 against 240301 is 1 with six digits and 0 with four.
    const Case cases[] = {{"991231", "000101", -1, -1}, {"700101", "691231", -1, -1}, {"000101", "991231", 1, 1},
                          {"240315", "240301", 1, 0},   {"240315", "240315", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(chk_date6(c.a, c.b), c.six) << c.a << " " << c.b;
        EXPECT_EQ(chk_date4(c.a, c.b), c.four) << c.a << " " << c.b;
    }
    EXPECT_EQ(tpz_get_day("000101"), 2451545);
    EXPECT_EQ(tpz_get_day("700101"), 2440588);
}

TEST(Dates, UtcTextsHaveTheirWidths) {
    char t14[9] = {}, t13[7] = {}, t3[11] = {};
    get_gm_date14(t14);
    get_gm_date13(t13);
    get_gm_date3(t3);
    EXPECT_EQ(std::strlen(t14), 8u);
    // t14 has a four-digit year and t13 a two-digit one, so t13 equals t14 without its first two
    // characters; in t3 the year comes last, from offset 6.
    EXPECT_EQ(std::string(t14 + 2), std::string(t13));
    EXPECT_EQ(t3[2], '/');
    EXPECT_EQ(std::string(t3 + 6, 4), std::string(t14, 4));
}

TEST(AuthLts, NamesAtEveryTenthPosition) {
    // Room for 32 names of nine characters and a zero. The names stand here without separators,
    // though in the variable each takes ten positions with its comma.
    char list[32 * 9 + 1] = {};
    setenv("TPZ_TEST_LTS", "ltaaaaaaa,LTBBBBBBB", 1);
    EXPECT_EQ(tpz_get_auth_lt("TPZ_TEST_LTS", list), 2);
    EXPECT_EQ(std::string(list, 18), "LTAAAAAAALTBBBBBBB");
    setenv("TPZ_TEST_LTS", "LTAAAAAAA,LTB", 1);
    EXPECT_EQ(tpz_get_auth_lt("TPZ_TEST_LTS", list), 2);
    EXPECT_EQ(std::string(list + 9, 9), "LTB      ") << "a short last name is padded, nothing read past it";
    setenv("TPZ_TEST_LTS", "", 1);
    EXPECT_EQ(tpz_get_auth_lt("TPZ_TEST_LTS", list), 0);
    unsetenv("TPZ_TEST_LTS");
    EXPECT_EQ(tpz_get_auth_lt("TPZ_TEST_LTS", list), 0);
    std::string many;
    // Forty names are offered and 32 taken, the number the list holds; the return value counts
    // those stored.
    for (int i = 0; i < 40; ++i) many += "LTXXXXXXX,";
    setenv("TPZ_TEST_LTS", many.c_str(), 1);
    EXPECT_EQ(tpz_get_auth_lt("TPZ_TEST_LTS", list), 32);
    unsetenv("TPZ_TEST_LTS");
}

// A fresh process for the catalogue, which stays open once it was opened.
TEST(CatalogueDeathTest, WithoutCatalogueTheTextSaysSo) {
    // The threadsafe style starts the test program again for the child, so the changed ZBLNLS and
    // the catalogue state stay out of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ZBLNLS", "/nonexistent-zibol-nls", 1);
            char buffer[800] = {};
            get_msg9(9105, nullptr, 0, buffer);
            const std::string want = "RERID AVOD - Unable to open message file, msg no = 9105, rc = ";
            std::exit(std::string(buffer).rfind(want, 0) == 0 && std::strlen(buffer) > want.size() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

TEST(PathName, OneSlashAtTheEnd) {
    char buffer[256];
    tpz_dir_name("/var/log/zibol", buffer);
    EXPECT_STREQ(buffer, "/var/log/zibol/");
    tpz_dir_name("/var/log/zibol/", buffer);
    EXPECT_STREQ(buffer, "/var/log/zibol/") << "no second slash";
    tpz_dir_name("", buffer);
    EXPECT_STREQ(buffer, "");
    tpz_dir_name(nullptr, buffer);
    EXPECT_STREQ(buffer, "");
    const std::string longDir(300, 'd');
    tpz_dir_name(longDir.c_str(), buffer);
    EXPECT_EQ(std::strlen(buffer), 255u) << "cut to the buffer";
}

}  // namespace
