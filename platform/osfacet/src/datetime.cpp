// The current date and time in the fixed text layouts that callers store and
// print, and the stopwatch text of the traces.

#include <cstdio>
#include <ctime>

#include "osfacet/osutil.h"

namespace {

// Builds date and time text from a numeric layout code: datetime takes the current local time and
// hands it to datetimeAt, which lets formatDate and then formatTime write into the caller's
// buffer. The count that formatDate returns tells where the time starts. Month names are fixed
// English words, whatever the locale. QRXStopSwatch shares none of this and writes one fixed clock
// text.
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

// Writes the date part of layout code `code`; returns the characters written.
int formatDate(char* out, size_t room, int code, const struct tm& t) {
    int year = t.tm_year + 1900;
    int cc = year / 100;
    int yy = year % 100;
    int mm = t.tm_mon + 1;
    int dd = t.tm_mday;
    // The index is wrapped into 0 to 11, so a month out of range never reads past the table: -1
    // gives 11, December, and 12 gives January.
    const char* month = kMonths[(t.tm_mon % 12 + 12) % 12];
    switch (code) {
        case 1: return snprintf(out, room, "%02d/%02d/%02d", mm, dd, yy);
        case 2: return snprintf(out, room, "%02d-%02d-%02d", mm, dd, yy);
        case 3: return snprintf(out, room, "%02d/%02d/%02d%02d", mm, dd, cc, yy);
        case 4: return snprintf(out, room, "%02d-%02d-%02d%02d", mm, dd, cc, yy);
        case 5: return snprintf(out, room, "%.3s %02d, %02d%02d", month, dd, cc, yy);
        case 6: return snprintf(out, room, "%s %02d, %02d%02d", month, dd, cc, yy);
        case 7: return snprintf(out, room, "%02d-%02d-%02d", dd, mm, yy);
        case 8: return snprintf(out, room, "%02d-%02d-%02d%02d", dd, mm, cc, yy);
        case 9: return snprintf(out, room, "%02d-%.3s-%02d", dd, month, yy);
        case 10: return snprintf(out, room, "%02d-%.3s-%02d%02d", dd, month, cc, yy);
        case 11: return snprintf(out, room, "%02d %.3s %02d", dd, month, yy);
        case 12: return snprintf(out, room, "%02d %.3s %02d%02d", dd, month, cc, yy);
        case 13: return snprintf(out, room, "%02d%02d%02d", yy, mm, dd);
        case 14:
        case 15: return snprintf(out, room, "%02d%02d%02d%02d", cc, yy, mm, dd);
        // An unknown code, 0 included, writes nothing; datetimeAt then puts the time at the start,
        // without blanks before it.
        default: return 0;
    }
}

int formatTime(char* out, size_t room, int code, const struct tm& t) {
    int h = t.tm_hour, m = t.tm_min, s = t.tm_sec;
    // 12-hour clock: hours above 12 less 12, so noon is 12 and midnight 00.
    int h12 = h > 12 ? h - 12 : h;
    const char* half = h < 12 ? "am" : "pm";
    switch (code) {
        case 0: return 0;
        case 1: return snprintf(out, room, "%02d%02d%02d", h, m, s);
        case 2: return snprintf(out, room, "%02d:%02d:%02d", h, m, s);
        case 3: return snprintf(out, room, "%02d%02d", h, m);
        case 4: return snprintf(out, room, "%02d:%02d", h, m);
        case 5: return snprintf(out, room, "%02d:%02d:%02d %s", h12, m, s, half);
        case 6: return snprintf(out, room, "%02d:%02d %s", h12, m, half);
        default: return snprintf(out, room, "%02d", h);
    }
}

}  // namespace

// The low byte of layout picks the date form and the next byte the time form: 0x0203 is date 3 and
// time 2, as in 03/09/2024, two blanks, 14:05:09.
void datetimeAt(char* target, long layout, const struct tm& when) {
    // target must hold 32 bytes. The longest text for a four-digit year just fits: "September 05,
    // 2024" is 18 characters, two blanks and "11:05:09 pm" make 31, then the terminator.
    const size_t room = 32;
    int dateCode = static_cast<int>(layout & 0xFF);
    int timeCode = static_cast<int>((layout >> 8) & 0xFF);
    target[0] = 0;
    int n = formatDate(target, room, dateCode, when);
    if (n < 0) n = 0;
    if (timeCode != 0) {
        if (n > 0) n += snprintf(target + n, room - n, "  ");
        formatTime(target + n, room - n, timeCode, when);
    }
}

void datetime(char* target, long layout) {
    time_t now = time(nullptr);
    struct tm lt{};
    localtime_r(&now, &lt);
    datetimeAt(target, layout, lt);
}

char* QRXStopSwatch(char* target) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    // target needs 13 bytes, 12 characters and the terminator, as in 09:05:07:042. The division
    // cuts and does not round: 42999999 ns gives 042.
    snprintf(target, 13, "%02d:%02d:%02d:%03d", lt.tm_hour, lt.tm_min, lt.tm_sec,
             static_cast<int>(ts.tv_nsec / 1000000));
    return target;
}
