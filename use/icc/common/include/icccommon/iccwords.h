// What the chip card set and card rows hold and both chip card programs show
// and compare: the set states, usage, card types and states, LT access words,
// the 19-character card number and the two-digit years.
#pragma once

#include <string>

// Set states, numbered as the status choice list of the set view lists them.
enum IccSetState : int {
    ICC_SET_NONE = 0,
    ICC_ORDERED = 1,
    ICC_IN_STOCK = 2,
    ICC_AVAILABLE = 3,
    ICC_PENDING_ACTIVE = 4,
    ICC_CURRENT = 5,
    ICC_PREVIOUS = 6,
    ICC_OBSOLETE = 7,
};
// The texts of the set states 1 to 7 (index 0 is empty).
extern const char* const kIccSetStates[8];
// The state of a status text, compared by the leading characters each state
// is known by ("IN_STOC", "OBSOLET", the whole "PENDING ACTIVE"): 0 for none.
int iccSetState(const char* status);

// "TEST/TRAINING" for a destination whose eighth character is '0', else "LIVE".
const char* iccUsage(const char* destination);

// Card types and states, and the LT access words as stored (10 characters).
extern const char* const kIccCardTypes[3];  // "USOF", "UKMO", "USER"
extern const char* const kIccCardStates[5];
extern const char* const kIccLtWords[3];    // "AUTHORIZED", "DENIED    ", "REVOKED   "
// The type text of the reader's type character ('0' USOF, '1' USER, '2' UKMO),
// or empty.
const char* iccCardTypeOfReader(char type);
// The PIN control recorded for the reader's character: 'S' for '1', else 'D'.
char iccPinControl(char reader);

// The 19-character form "NNNNNN NNNNN NNNN C" of 16 digits.
std::string iccCardNumber(const std::string& digits16);
// True when card (19 characters) has the groups and blanks of that form and
// its check digit is the Luhn digit of its first 15 digits.
bool iccCardNumberValid(const char* card);
// The set number a card belongs to: positions 14 and 15 of the 19-character form.
std::string iccCardSet(const char* card);

// A two-digit year: below 70 in 2000 to 2069, else 1970 to 1999.
int iccYear(int yy);
