// Polled named timers of the RERID Avod processes, the expiry time stamp text
// YYDDDHHMMSS and the local date and time. A timer is an entry in the
// process's list with an expiry and the address of a 16-bit flag that the
// periodic check sets to 1 once the expiry has passed.
#pragma once

#include <cstdint>
#include <ctime>

// Expiry time stamp: year within the century, day of the year, hour, minute,
// second as digits, not terminated.
struct extim_s {
    char yy[2];
    char ddd[3];
    char hh[2];
    char mm[2];
    char ss[2];
};
static_assert(sizeof(extim_s) == 11);

// Time as HHMMSS text; as an argument of dsltim an interval.
struct time_s_s {
    char hh[2];
    char mm[2];
    char ss[2];
};
static_assert(sizeof(time_s_s) == 6);

// Local date and time.
struct dos_date {
    int32_t year;  // four digits
    int32_t month; // 1 to 12
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

struct fjktimer_s {
    fjktimer_s* next;
    int16_t expiry[5];  // year within the century, day of the year, hour, minute, second
    char name[10];      // at most 9 characters
    int16_t* flag;
};

// Requests of dsltim.
enum : int { DSLTIM_SET = 1, DSLTIM_WAIT = 2, DSLTIM_CHECK = 3, DSLTIM_REMOVE = 4 };

// Fills stamp with the local time now plus seconds (11 characters, no
// terminator): 0.
int fjkextim(long seconds, extim_s* stamp);
// Fills date with the local date and time now: 0.
int fjkGetDateTime(dos_date* date);
// Set (1): expiry from stamp, else now plus interval; replaces a timer of that
// name and clears *flag: 0, or 12 without stamp and interval or memory. Wait
// (2): not supported, 0. Check (3): sets the flag of every expired timer: 0.
// Remove (4): 0, or 4 for an unknown name. Other requests: 12.
int dsltim(int request, const char* name, int16_t* flag, const extim_s* stamp, const time_s_s* interval);

// Test hook: the clock that the timers and time stamps read (null: time()).
void fjkSetClock(time_t (*now)());
