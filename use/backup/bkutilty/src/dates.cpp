// Short dates of key files: the local clock, the century window 70 and day
// arithmetic over the Julian day numbers of the request library.
#include "bkutilty/fields.h"

#include "usereqs/dates.h"

#include <cstring>
#include <ctime>

namespace {

// localtime_r fills the caller's structure, so no static buffer is shared between threads.
bool localNow(std::tm* now) {
    const std::time_t seconds = std::time(nullptr);
    return seconds != static_cast<std::time_t>(-1) && localtime_r(&seconds, now) != nullptr;
}

// Below "700101" (byte-wise) a short date belongs to 20YY.
bool inTwentyFirst(const char* date) { return std::memcmp(date, "700101", 6) < 0; }

// Does no check of its own: both characters must be digits for the value to mean anything.
int two(const char* text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

date_t_s split(const char* date) {
    const int yy = two(date);
    // "691231" becomes 31 December 2069 and "700101" becomes 1 January 1970.
    return date_t_s{static_cast<int16_t>(inTwentyFirst(date) ? 2000 + yy : 1900 + yy),
                    static_cast<int16_t>(two(date + 2)), static_cast<int16_t>(two(date + 4))};
}

void put2(char* out, int value) {
    // Keeps the last two digits, so a full year and a count from 1900 both work: 2024 and 124 each
    // give "24".
    const unsigned v = static_cast<unsigned>(value < 0 ? -value : value) % 100;
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}

void writeShort(const date_t_s& date, char* out) {
    put2(out, date.year);
    put2(out + 2, date.month);
    put2(out + 4, date.day);
    out[6] = '\0';
}

}  // namespace

int32_t fGetDate(char* date) {
    std::tm now{};
    if (!localNow(&now)) return BK_RC_NO_CLOCK;
    // tm_year counts from 1900 and can go in as it is, because only its last two digits are
    // written; tm_mon counts from 0 and needs the 1 added.
    writeShort(date_t_s{static_cast<int16_t>(now.tm_year), static_cast<int16_t>(now.tm_mon + 1),
                        static_cast<int16_t>(now.tm_mday)}, date);
    return 0;
}

int32_t fGetTimeStamp(char* stamp) {
    std::tm now{};
    if (!localNow(&now)) return BK_RC_NO_CLOCK;
    writeShort(date_t_s{static_cast<int16_t>(now.tm_year), static_cast<int16_t>(now.tm_mon + 1),
                        static_cast<int16_t>(now.tm_mday)}, stamp);
    // The hour overwrites the terminator that writeShort left at index 6, so the date has to be
    // written first.
    put2(stamp + 6, now.tm_hour);
    put2(stamp + 8, now.tm_min);
    stamp[10] = '\0';
    return 0;
}

int32_t fGetUpdDateTime(char* date, char* time) {
    std::tm now{};
    if (!localNow(&now)) return BK_RC_NO_CLOCK;
    writeShort(date_t_s{static_cast<int16_t>(now.tm_year), static_cast<int16_t>(now.tm_mon + 1),
                        static_cast<int16_t>(now.tm_mday)}, date);
    // Date and time come from the same clock reading, so they cannot fall on different sides of
    // midnight.
    put2(time, now.tm_hour);
    put2(time + 2, now.tm_min);
    time[4] = '\0';
    return 0;
}

void fAddDate(const char* date, int32_t days, char* out) {
    const date_t_s start = split(date);
    date_t_s later{};
    // Counting in day numbers carries over month, year and century ends: "991231" plus 1 gives
    // "000101". The input is fully read before out is written, so both may be the same buffer.
    nailuj(julian(&start) + days, &later);
    writeShort(later, out);
}

int32_t fCheckDate(const char* date) {
    // Digits are checked before split does arithmetic on them; a string that ends early fails here
    // at its terminator.
    for (int i = 0; i < 6; ++i) {
        if (date[i] < '0' || date[i] > '9') return 0;
    }
    const date_t_s given = split(date);
    if (given.month < 1 || given.month > 12 || given.day < 1 || given.day > 31) return 0;
    // The day number and back gives another date for 30 February and the like.
    date_t_s back{};
    nailuj(julian(&given), &back);
    return back.year == given.year && back.month == given.month && back.day == given.day ? 1 : 0;
}

int32_t fCmpDate(const char* a, const char* b) {
    const bool a20 = inTwentyFirst(a);
    const bool b20 = inTwentyFirst(b);
    // Dates of different centuries are settled before the bytes are compared: "240101" lies after
    // "991231", although it sorts lower as text.
    if (a20 && !b20) return 1;
    if (!a20 && b20) return -1;
    const int order = std::memcmp(a, b, 6);
    // memcmp promises only a sign, so its result is reduced to -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int32_t fAddCentury2Date(const char* date, char* out) {
    // "240315" becomes "20240315". The two buffers must not overlap, as the century is written
    // before the date is read.
    std::memcpy(out, inTwentyFirst(date) ? "20" : "19", 2);
    std::memcpy(out + 2, date, 6);
    return 1;
}
