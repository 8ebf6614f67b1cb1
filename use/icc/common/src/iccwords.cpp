// The texts and codes of chip card sets and cards that both chip card
// programs show and compare.
#include "icccommon/iccwords.h"

#include <cctype>
#include <cstring>

#include "usereqs/netmsgs.h"

// The order must follow IccSetState, because iccSetState uses the state number as index here.
const char* const kIccSetStates[8] = {"",        "ORDERED", "IN_STOCK", "AVAILABLE", "PENDING ACTIVE",
                                      "CURRENT", "PREVIOUS", "OBSOLETE"};
const char* const kIccCardTypes[3] = {"USOF", "UKMO", "USER"};
const char* const kIccCardStates[5] = {"ORDERED", "IN_STOCK", "IN_USE", "OUT_OF_USE", "DELETED"};
const char* const kIccLtWords[3] = {"AUTHORIZED", "DENIED    ", "REVOKED   "};

// Returns the first state whose leading characters match. "IN_STOC" is enough for IN_STOCK,
// compared over 7 characters, but "AVAILABL" fails because AVAILABLE needs all 9. Trailing blanks
// do no harm except for PENDING ACTIVE, which must match to its end; its length of 0 is not used.
int iccSetState(const char* status) {
    // The characters by which each state is known.
    static const size_t kCompared[8] = {0, 7, 7, 9, 0, 7, 8, 7};
    for (int s = ICC_ORDERED; s <= ICC_OBSOLETE; ++s) {
        if (s == ICC_PENDING_ACTIVE) {
            if (std::strcmp(status, kIccSetStates[s]) == 0) return s;
        } else if (std::strncmp(status, kIccSetStates[s], kCompared[s]) == 0) {
            return s;
        }
    }
    return ICC_SET_NONE;
}

// A destination shorter than eight characters counts as LIVE.
const char* iccUsage(const char* destination) {
    return strnlen(destination, 8) == 8 && destination[7] == '0' ? "TEST/TRAINING" : "LIVE";
}

const char* iccCardTypeOfReader(char type) {
    switch (type) {
        case '0': return "USOF";
        case '1': return "USER";
        case '2': return "UKMO";
        default: return "";
    }
}

char iccPinControl(char reader) { return reader == '1' ? 'S' : 'D'; }

// Cuts the digits 6, 5, 4 and 1: "8932010000101003" gives "893201 00001 0100 3". Any length but 16
// gives an empty text; whether they are digits is not tested.
std::string iccCardNumber(const std::string& d) {
    if (d.size() != 16) return "";
    return d.substr(0, 6) + " " + d.substr(6, 5) + " " + d.substr(11, 4) + " " + d.substr(15, 1);
}

bool iccCardNumberValid(const char* card) {
    if (strnlen(card, 19) != 19) return false;
    std::string digits;
    for (int i = 0; i < 19; ++i) {
        // The offsets of the three blanks, after groups of 6, 5 and 4 digits.
        const bool blank = i == 6 || i == 12 || i == 17;
        if (blank ? card[i] != ' ' : !std::isdigit(static_cast<unsigned char>(card[i]))) return false;
        if (!blank) digits += card[i];
    }
    return luhn_code(digits.c_str()) == digits[15];
}

// "893201 00001 0100 0" gives "01"; a text too short to hold both characters gives an empty one.
std::string iccCardSet(const char* card) { return strnlen(card, 19) < 15 ? "" : std::string(card + 13, 2); }

int iccYear(int yy) { return yy < 70 ? 2000 + yy : 1900 + yy; }
