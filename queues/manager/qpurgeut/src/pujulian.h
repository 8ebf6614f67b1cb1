// The day numbers of the queue purge utility: its own copy of the astronomical
// Julian day number of the ZOV request library, and the inverse for showing a
// cut-off day as a date. Dates up to 1752-09-02 count in the Julian calendar,
// later ones in the Gregorian calendar (the changeover of September 1752).
#pragma once

#include <cstdint>

// A calendar date, 16 bits per part.
struct date_t_s {
    int16_t year;
    int16_t month;
    int16_t day;
};

// The day number of the date (1 January 2000 is 2451545).
int32_t julian(const date_t_s* date);

// The calendar date of a day number from 1752-09-14 on (the inverse of julian
// for the Gregorian dates).
void nailuj(int32_t dayNumber, date_t_s* date);

// The date of a day number as YYYYMMDD (20240101).
int32_t pu_day_as_yyyymmdd(int32_t dayNumber);
