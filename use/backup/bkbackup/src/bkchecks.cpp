// The checks of what the user types into the restore dialogs: the valid-from
// date and the addresses of the translation table.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "bkbackup.h"

namespace {
// Validates typed text without dialogs or shared state, so the restore dialogs and the reader of
// the table file apply the same rules.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

int fncCheckDate(const char* year, const char* month, const char* day) {
    auto digits = [](const char* s, size_t n) {
        return std::strlen(s) == n && std::all_of(s, s + n, isDigit);
    };
    // Length and digits come first because atoi would take "1a" as 1.
    if (!digits(year, 4) || !digits(month, 2) || !digits(day, 2)) return 0;
    const int y = std::atoi(year), m = std::atoi(month), d = std::atoi(day);
    if (y < 1800 || y > 3500 || m < 1 || m > 12 || d < 1) return 0;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gains a day in leap years: day 29 passes for 2000 but not for 1900.
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0) ? 1 : 0;
}

int fncCheckTTAddress(const char* a, int length) {
    if (static_cast<int>(std::strlen(a)) < length || length < 8) return 0;
    auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    for (int i = 0; i < 4; ++i)
        if (!letter(a[i])) return 0;
    // A star in place 4 must be followed by stars up to place 7: "ABCD****" passes, "ABCD**XX"
    // fails.
    if (a[4] == '*') {
        for (int i = 4; i < 8; ++i)
            if (a[i] != '*') return 0;
        return 1;
    }
    if (!letter(a[4]) || !letter(a[5])) return 0;
    for (int i = 6; i < length; ++i)
        if (!letter(a[i]) && !isDigit(a[i]) && a[i] != '*') return 0;
    return 1;
}

