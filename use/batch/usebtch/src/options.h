// The environment options of the ZOV batch process and the checks of their
// values (values are passed in; null is an unset variable).
#pragma once

// The last day of the automatic BKE start, "YYYY-MM-DD" with a year from 2006
// to 2069, a month from 1 to 12 and a day from 1 to 31: 0 valid, -1 unset,
// -2 invalid.
int usebtch_check_autobkend(const char* value);
// Days that deleted key records are kept: the value of up to three digits;
// 30 when unset, empty, or when a character is not a digit.
int usebtch_keep_del(const char* value);
// The BKE version to use instead of the lowest reader version: the leading
// digits of at most the first three characters; 999 when unset or empty.
int usebtch_version_low(const char* value);
// True for a value of exactly 12 characters whose first six are letters (the
// start-up then reports it).
bool usebtch_usepc_noted(const char* value);
