// Date and time texts of the ZOV functions (key dates YYMMDD, record dates
// YYYYMMDD, display dates MM/DD/YYYY), their comparison with the two-digit
// year window 70 ("70" to "99" are 19YY, "00" to "69" 20YY), Julian day
// numbers, the renewal date of bilateral keys and the list of LTs named in an
// environment variable. No text written here carries a terminator.
#pragma once

#include <cstdint>

struct date_s_s {
    char yy[2];
    char mm[2];
    char dd[2];
};
struct time_s_s {
    char hh[2];
    char mm[2];
    char ss[2];
};
struct date_t_s {
    int16_t year;
    int16_t month;
    int16_t day;
};
static_assert(sizeof(date_s_s) == 6 && sizeof(time_s_s) == 6 && sizeof(date_t_s) == 6);

// Local and UTC date (the UTC year as the year minus 2000, or minus 1900
// before 2000) and time. 0.
int16_t get_cur_date(date_s_s* date);
int16_t get_gm_date(date_s_s* date);
int16_t get_cur_time(time_s_s* time);
int16_t get_gm_time(time_s_s* time);
// The UTC date as YYMMDD (6), YYYYMMDD (8) and MM/DD/YYYY (10). 0.
int16_t get_gm_date13(char* text);
int16_t get_gm_date14(char* text);
int16_t get_gm_date3(char* text);

// -1, 0 or 1 as date 1 is before, equal to or after date 2: YYMMDD texts
// (chk_date6), or their year and month only (chk_date4).
int16_t chk_date6(const char* date1, const char* date2);
int16_t chk_date4(const char* date1, const char* date2);

// The Julian day number of a date (1 January 2000 is 2451545; the day number
// modulo 7 is the weekday, 0 Monday), and the date of a day number.
int32_t julian(const date_t_s* date);
int16_t nailuj(int32_t dayNumber, date_t_s* date);
// The day number of a YYMMDD text.
int32_t tpz_get_day(const char* yymmdd);

// The renewal date of a key: the YYMMDD date moved on by months, on the third
// Sunday of that month, into result (YYMMDD). 0.
int16_t get_new_date(const char* yymmdd, int months, char* result);

// The 9-character LT names of the environment variable (names separated by
// one character, upper-cased, at most 32; a shorter last name is blank-padded)
// into list, one after the other: their number.
int32_t tpz_get_auth_lt(const char* variable, char* list);
