// Allocation-free text and clock helpers of the function trace (see tracetext.h).
#include "tracetext.h"

#include <atomic>
#include <ctime>

namespace fnctrace {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// The time base: local time of day and tick count when the nesting level last
// rose from 0, and the local offset from UTC then (used by the signal-safe date).
std::atomic<int64_t> baseMsOfDay{0};
std::atomic<uint32_t> baseTick{0};
std::atomic<long> utcOffsetSeconds{0};

// Days since 1970-01-01 to year, month, day (proleptic Gregorian calendar).
void civilFromDays(int64_t days, int& year, int& month, int& day) {
    // Counts from 1 March of year 0 instead, which puts the leap day at the end of the counted
    // year. For 1970-01-01 days is 0 and becomes 719468, then era 4, doe 135080, yoe 369, doy 306
    // and mp 10: day 1, month 1, year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down; doe then
    // stays within 0 to 146096.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0; 10 and 11 are January and February, which belong to the
    // next calendar year.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

struct InitialBase {
    // Runs while the library loads, so a tick formatted before any function was traced already has
    // a base.
    InitialBase() { takeTimeBase(); }
} initialBase;

}  // namespace

void TextBuffer::put(const char* text, int maxLength) {
    if (text == nullptr) return;
    for (int i = 0; text[i] != '\0' && (maxLength < 0 || i < maxLength); ++i) {
        // One byte stays reserved for the terminator: a buffer of 10 takes 9 characters.
        if (length + 1 >= size) break;
        data[length++] = text[i];
    }
    if (size > 0) data[length < size ? length : size - 1] = '\0';
}

void TextBuffer::putNumber(long long value, int minDigits) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // Digits come out lowest first and are reversed below; the loop runs at least once, so 0
    // prints as "0".
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 22);
    while (n < minDigits && n < 22) digits[n++] = '0';
    char text[25];
    int t = 0;
    if (negative) text[t++] = '-';
    while (n > 0) text[t++] = digits[--n];
    text[t] = '\0';
    put(text);
}

uint32_t tickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
    // The count wraps after about 49.7 days, so ticks are to be compared by 32-bit subtraction,
    // not by size.
    return static_cast<uint32_t>(ms);
}

void takeTimeBase() {
    uint32_t tick = tickCount();
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    int64_t ms = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000LL + now.tv_nsec / 1000000;
    baseMsOfDay.store(ms, std::memory_order_relaxed);
    baseTick.store(tick, std::memory_order_relaxed);
    // Kept for putDateTimeNow, which then needs no localtime_r; that function may take a lock and
    // is not allowed in a signal handler.
    utcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
}

int64_t localMsOfDay(uint32_t tick) {
    // A signed difference, so that an entry older than the current base lies before it.
    int32_t since = static_cast<int32_t>(tick - baseTick.load(std::memory_order_relaxed));
    // The remainder can be negative: base 1000 with a tick 2000 ms older gives -1000, returned as
    // 86399000, which is 23:59:59:000 of the day before.
    int64_t ms = (baseMsOfDay.load(std::memory_order_relaxed) + since) % kMsPerDay;
    return ms < 0 ? ms + kMsPerDay : ms;
}

void putTimeOfDay(TextBuffer& out, int64_t msOfDay) {
    // Hours are not reduced, so the value must be below one day, as localMsOfDay returns it.
    // 3723004 prints as 01:02:03:004.
    out.putNumber(msOfDay / 3600000, 2);
    out.put(":");
    out.putNumber(msOfDay / 60000 % 60, 2);
    out.put(":");
    out.putNumber(msOfDay / 1000 % 60, 2);
    out.put(":");
    out.putNumber(msOfDay % 1000, 3);
}

void putDateTimeNow(TextBuffer& out) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t local = static_cast<int64_t>(now.tv_sec) + utcOffsetSeconds.load(std::memory_order_relaxed);
    // Rounds down for times before 1970 too: local -1 gives day -1 and second 86399.
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secondOfDay = local - days * 86400;
    int year, month, day;
    civilFromDays(days, year, month, day);
    out.putNumber(day, 2);
    out.put(".");
    out.putNumber(month, 2);
    out.put(".");
    out.putNumber(year % 100, 2);
    out.put("/");
    out.putNumber(secondOfDay / 3600, 2);
    out.put(":");
    out.putNumber(secondOfDay / 60 % 60, 2);
    out.put(":");
    out.putNumber(secondOfDay % 60, 2);
}

}  // namespace fnctrace
