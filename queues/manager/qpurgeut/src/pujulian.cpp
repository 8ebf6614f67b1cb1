// Day numbers (see pujulian.h), written from the library's algorithm: the days
// since 4713 BC counted with Julian leap years, less the Gregorian correction
// for the days after 2361221 (1752-09-02).
#include "pujulian.h"

namespace {

// Days of the year before each month, common and leap year.
constexpr int kBefore[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// The last day counted in the Julian calendar.
constexpr int32_t kLastJulianDay = 2361221;

}  // namespace

int32_t julian(const date_t_s* date) {
    const int32_t y = date->year;
    const int32_t m = date->month < 1 ? 1 : (date->month > 12 ? 12 : date->month);
    const int32_t d = date->day;
    const int32_t c = y + 4712;
    const bool leap = c % 4 == 0;
    int32_t n = 365 * c + c / 4 - (leap ? 1 : 0) + kBefore[leap ? 1 : 0][m - 1] + d;
    if (n > kLastJulianDay) n = n - (3 * ((m <= 2 ? y - 300 - 1 : y - 300) / 100)) / 4 - 1;
    return n;
}

void nailuj(int32_t dayNumber, date_t_s* date) {
    // The Gregorian day number turned back into a count of Julian-calendar
    // days (the correction restored with 1 / 36524.25), then split into
    // years of 365.25 days and months from March on.
    const double factor = 0.000027379070069885075;
    const int64_t alpha = static_cast<int64_t>((static_cast<double>(dayNumber) - 1867216.25) * factor);
    const int64_t a = dayNumber + 1 + alpha - alpha / 4;
    const int64_t b = a + 1524;
    const int64_t c = static_cast<int64_t>((static_cast<double>(b) - 122.1) / 365.25);
    const int64_t d = static_cast<int64_t>(365.25 * static_cast<double>(c));
    const int64_t e = static_cast<int64_t>(static_cast<double>(b - d) / 30.6001);
    const int64_t day = b - d - static_cast<int64_t>(30.6001 * static_cast<double>(e));
    const int64_t month = e < 14 ? e - 1 : e - 13;
    const int64_t year = month > 2 ? c - 4716 : c - 4715;
    date->year = static_cast<int16_t>(year);
    date->month = static_cast<int16_t>(month);
    date->day = static_cast<int16_t>(day);
}

int32_t pu_day_as_yyyymmdd(int32_t dayNumber) {
    date_t_s date{};
    nailuj(dayNumber, &date);
    return date.year * 10000 + date.month * 100 + date.day;
}
