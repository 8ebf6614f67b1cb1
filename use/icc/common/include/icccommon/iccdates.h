// The date, time and number entries of the chip card dialogs, and the
// activation times the set list compares with the clock. Activation dates
// and times are UTC (the dialogs say "(GMT) time"), stored as MM-DD-YY and
// HHMMSS, compared as YYMMDDHHMMSS with two-digit years read at 70.
#pragma once

#include <ctime>

#include "guikit/guikit.h"

// The digit field rule, on a change of ctl's text: at most maxChars decimal
// digits become the accepted text (maxChars + 1 bytes); anything else beeps
// and puts the accepted text back. True when the text was accepted.
bool FnDigitField(GkWin ctl, int maxChars, char* accepted);

// 0 when year (4 digits), month and day make a valid date, else 8. Mode 1:
// also not before today (UTC); mode 2: any date. On success a month or day
// below 10 is written back with a leading zero (the texts have room for 3).
short FnCheckDate(char* year, char* month, char* day, int mode);
// 0 when hour, minute and second make a valid time, else 8; on success each
// is written back with two digits.
short FnCheckTime(char* hour, char* minute, char* second);
// -1, 0 or 1 as time stamp a (12 characters) is earlier than, equal to or
// later than b.
int FnCompareTimeStamps(const char* a, const char* b);
// True when the stored activation date (MM-DD-YY) and time (HHMMSS) are not
// after now (UTC).
bool FnActivationDue(const char* date, const char* time);
bool FnActivationDueAt(const char* date, const char* time, std::time_t now);
