// Text helpers of the function trace that allocate nothing and take no lock, so
// that the dump into the trap file can use them inside a signal handler: bounded
// appends, decimal numbers, the process clock and the local time of day.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fnctrace {

// Appends into a fixed buffer; text beyond the room is dropped, the buffer stays
// terminated.
struct TextBuffer {
    char* data;
    int size;
    int length = 0;

    TextBuffer(char* buffer, int bufferSize) : data(buffer), size(bufferSize) {
        if (size > 0) data[0] = '\0';
    }
    void put(const char* text, int maxLength = -1);
    // Decimal, at least minDigits digits with leading zeros (a sign comes first).
    void putNumber(long long value, int minDigits = 1);
};

// Milliseconds of the monotonic clock, low 32 bits (the system tick count).
uint32_t tickCount();

// Local time of day in milliseconds for the tick, from the time base taken when
// the nesting level last rose from 0 (an entry made under an older base comes out
// before it).
int64_t localMsOfDay(uint32_t tick);
// Takes a new time base: the local time of day now and the tick count now.
void takeTimeBase();
// "hh:mm:ss:mmm" of a local time of day in milliseconds.
void putTimeOfDay(TextBuffer& out, int64_t msOfDay);
// "dd.mm.yy/hh:mm:ss" of the current local time (offset from UTC as last taken).
void putDateTimeNow(TextBuffer& out);

}  // namespace fnctrace
