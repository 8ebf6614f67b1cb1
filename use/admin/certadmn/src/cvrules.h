// The date rules of the certificate handling, with the date as a parameter:
// the expiry a request may ask for, the order of a card reader's CV-IDs and
// the state each certificate gets when a reader's list is read.
#pragma once

#include <cstdint>

// The expiry field "MM.YY" of a request in year (e.g. 2024) and month (1 to
// 12): 0 valid (from the next month up to the same month of the next year); 1
// not two digits, a point and two digits; -1 outside those months.
int cvCheckExpiry(const char* text, int year, int month);
// The default expiry: the month and the last two digits of the next year.
void cvDefaultExpiry(int year, int month, char text[6]);

// The order of two 20-character entries of a CV-ID list: destination first,
// then the newest expiry first. Below, equal or above zero.
int cvCompare(const char* left, const char* right);

// The state of a certificate whose expiry is the 4 characters YYMM, in the
// month number (year - 1900) * 100 + month: 6 "expired" below it, else 5
// "archived" when a newer one of its destination is valid already, else 3
// "valid".
int16_t cvState(const char* expiry, long monthNumber, bool newerValid);
