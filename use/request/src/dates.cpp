// The date helpers. Day numbers follow the astronomical Julian day count, so
// that date differences and weekdays come out of plain integer arithmetic.
#include "usereqs/dates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "timesource.h"

namespace {

// Writes exactly two digits and no terminator, so neighbouring fields stay untouched. Anything
// above the tens is dropped, and a value must not be negative.
void two(char* out, int value) {
    out[0] = static_cast<char>('0' + (value / 10) % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// The library's clock, which tests can replace (fjkSetClock).
struct tm nowTm(bool utc) {
    // Each call reads the clock anew, so a date and a time fetched by separate calls can fall on
    // either side of midnight.
    const time_t t = usereqs_internal::now();
    struct tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    return tm;
}

// A YYMMDD text as YYYYMMDD with the year window 70.
void expand(const char* yymmdd, char (&out)[8]) {
    // Only the first character decides the century: "700101" becomes 19700101 and "691231" becomes
    // 20691231. The result has no terminator, so callers compare it by fixed length.
    const bool nineteen = yymmdd[0] > '6';
    out[0] = nineteen ? '1' : '2';
    out[1] = nineteen ? '9' : '0';
    std::memcpy(out + 2, yymmdd, 6);
}

// A character that is not a digit counts as 0 but keeps its place, so "1 " gives 10.
int digitsOf(const char* text, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : 0);
    return v;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Days before each month, with the leap year row second. Column 0 is padding so that months 1 to
// 12 index directly.
const int kDaysBefore[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

}  // namespace

int16_t get_cur_date(date_s_s* date) {
    const struct tm tm = nowTm(false);
    two(date->yy, tm.tm_year % 100);
    two(date->mm, tm.tm_mon + 1);
    two(date->dd, tm.tm_mday);
    return 0;
}

int16_t get_gm_date(date_s_s* date) {
    const struct tm tm = nowTm(true);
    two(date->yy, tm.tm_year >= 100 ? tm.tm_year - 100 : tm.tm_year);
    two(date->mm, tm.tm_mon + 1);
    two(date->dd, tm.tm_mday);
    return 0;
}

int16_t get_cur_time(time_s_s* time) {
    const struct tm tm = nowTm(false);
    two(time->hh, tm.tm_hour);
    two(time->mm, tm.tm_min);
    two(time->ss, tm.tm_sec);
    return 0;
}

int16_t get_gm_time(time_s_s* time) {
    const struct tm tm = nowTm(true);
    two(time->hh, tm.tm_hour);
    two(time->mm, tm.tm_min);
    two(time->ss, tm.tm_sec);
    return 0;
}

int16_t get_gm_date13(char* text) {
    const struct tm tm = nowTm(true);
    two(text, tm.tm_year % 100);
    two(text + 2, tm.tm_mon + 1);
    two(text + 4, tm.tm_mday);
    return 0;
}

int16_t get_gm_date14(char* text) {
    const struct tm tm = nowTm(true);
    const int year = tm.tm_year + 1900;
    two(text, year / 100);
    two(text + 2, year % 100);
    two(text + 4, tm.tm_mon + 1);
    two(text + 6, tm.tm_mday);
    return 0;
}

int16_t get_gm_date3(char* text) {
    const struct tm tm = nowTm(true);
    const int year = tm.tm_year + 1900;
    two(text, tm.tm_mon + 1);
    text[2] = '/';
    two(text + 3, tm.tm_mday);
    text[5] = '/';
    two(text + 6, year / 100);
    two(text + 8, year % 100);
    return 0;
}

int16_t chk_date6(const char* date1, const char* date2) {
    char a[8], b[8];
    expand(date1, a);
    expand(date2, b);
    // Expanding first makes text order equal date order across the century: "991231" against
    // "000101" compares 19991231 with 20000101 and gives -1.
    return static_cast<int16_t>(sign(std::memcmp(a, b, 8)));
}

int16_t chk_date4(const char* date1, const char* date2) {
    char a[8], b[8];
    expand(date1, a);
    expand(date2, b);
    // Comparing six of the eight characters leaves the day out, yet both inputs still need six
    // readable characters.
    return static_cast<int16_t>(sign(std::memcmp(a, b, 6)));
}

int32_t julian(const date_t_s* date) {
    const int32_t y = date->year, m = date->month, d = date->day;
    const int32_t c = y + 4712;
    const bool leap = c % 4 == 0;
    const int month = m >= 1 && m <= 12 ? m : 1;
    // c / 4 already counts this year's leap day, and so does the leap row of the table, hence the
    // 1 taken off. For 1 January 2000, c is 6712 and n becomes 2451558.
    int32_t n = 365 * c + c / 4 - (leap ? 1 : 0) + kDaysBefore[leap ? 1 : 0][month] + d;
    if (n > 2361221) {
        // Drops the century leap days the Gregorian calendar skips. January and February use the
        // year before, because a skipped day only matters from March. For 1 January 2000, yc is
        // 1699, 12 + 1 days go, and 2451545 remains.
        const int32_t yc = m <= 2 ? y - 300 - 1 : y - 300;
        n = n - (3 * (yc / 100)) / 4 - 1;
    }
    return n;
}

int16_t nailuj(int32_t dayNumber, date_t_s* date) {
    int64_t a = dayNumber;
    if (dayNumber >= 2299161) {
        const int64_t alpha =
            static_cast<int64_t>(std::floor((static_cast<double>(dayNumber) - 1867216.25) * 0.000027379070069885075));
        // Puts the skipped century days back so the steps below can work in plain four-year
        // cycles: 2451545 has alpha 15 and becomes 2451558.
        a = dayNumber + 1 + alpha - alpha / 4;
    }
    const int64_t b = a + 1524;
    const int64_t c = static_cast<int64_t>(std::floor((static_cast<double>(b) - 122.1) / 365.25));
    const int64_t d = static_cast<int64_t>(std::floor(365.25 * static_cast<double>(c)));
    const int64_t e = static_cast<int64_t>(std::floor(static_cast<double>(b - d) / 30.6001));
    const int64_t day = b - d - static_cast<int64_t>(std::floor(30.6001 * static_cast<double>(e)));
    // The year is counted from March here, so e runs from 4 for March to 15 for February, and the
    // last two months belong to the next calendar year.
    const int64_t month = e < 14 ? e - 1 : e - 13;
    const int64_t year = month > 2 ? c - 4716 : c - 4715;
    date->year = static_cast<int16_t>(year);
    date->month = static_cast<int16_t>(month);
    date->day = static_cast<int16_t>(day);
    return 0;
}

int32_t tpz_get_day(const char* yymmdd) {
    const int yy = digitsOf(yymmdd, 2);
    date_t_s date{static_cast<int16_t>(yy > 69 ? 1900 + yy : 2000 + yy), static_cast<int16_t>(digitsOf(yymmdd + 2, 2)),
                  static_cast<int16_t>(digitsOf(yymmdd + 4, 2))};
    return julian(&date);
}

int16_t get_new_date(const char* yymmdd, int months, char* result) {
    const int yy = digitsOf(yymmdd, 2);
    int year = yy >= 70 ? 1900 + yy : 2000 + yy;
    int month = digitsOf(yymmdd + 2, 2) + months;
    // A sum below 1 is held at January of the same year; the year is not carried back.
    if (month < 1) month = 1;
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    const date_t_s first{static_cast<int16_t>(year), static_cast<int16_t>(month), 1};
    // A day number modulo 7 is 0 on a Monday, so this yields the third Sunday, from 15 to 21.
    // "991115" plus 2 months gives January 2000, whose first has remainder 5, so the result is
    // "000116". The day of the input is not used.
    const int day = 21 - julian(&first) % 7;
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d%02d", year % 100, month, day);
    std::memcpy(result, text, 6);
    return 0;
}

int32_t tpz_get_auth_lt(const char* variable, char* list) {
    const char* value = std::getenv(variable);
    // An unset or empty variable leaves the list untouched.
    if (!value || !*value) return 0;
    const std::size_t length = std::strlen(value);
    int32_t count = 0;
    // Names sit 10 characters apart in the value, and the tenth is skipped whatever it is. They
    // are stored 9 apart without terminators, so the list needs room for 32 * 9 = 288 characters.
    // A short last name is padded with blanks.
    for (std::size_t at = 0; at < length && count < 32; at += 10, ++count) {
        char* name = list + 9 * count;
        for (std::size_t i = 0; i < 9; ++i)
            name[i] = at + i < length ? static_cast<char>(std::toupper(static_cast<unsigned char>(value[at + i]))) : ' ';
    }
    return count;
}
