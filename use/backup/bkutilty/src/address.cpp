// Destination and KMA addresses (bank code 1-4, country 5-6, location 7-8,
// branch 9-11) and the key direction of a pre-agreement. '*' is the wildcard;
// '?' is accepted on input and stored as '*'.
#include "bkutilty/fields.h"

#include <cctype>
#include <cstring>

namespace {

// The cast to unsigned char keeps toupper defined for bytes above 127, which may be negative as
// plain char.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Characters 5 to 8 read "XXXX": a bank code without country and location.
bool xxxxForm(const char* address) {
    // The length test must come first, since characters 5 to 8 are read without looking for the
    // terminator.
    if (std::strlen(address) < 8) return false;
    for (int i = 4; i < 8; ++i) {
        if (upper(address[i]) != 'X') return false;
    }
    return true;
}

// A '0' as 8th character marks a test address; one shorter than 8 counts as live.
bool isTest(const char* address) { return std::strlen(address) >= 8 && address[7] == '0'; }
bool wildAt8(const char* address) { return std::strlen(address) >= 8 && address[7] == '*'; }

}  // namespace

int32_t fCheckDestAddr(char* address) {
    const size_t length = std::strlen(address);
    if (xxxxForm(address)) {
        for (int i = 4; i < 8; ++i) address[i] = upper(address[i]);
        return 1;
    }
    bool valid = true;
    // A bad character only clears the flag and the loop goes on, so the caller's buffer is
    // upper-cased and its '?' replaced even when the result is 0.
    for (size_t i = 0; i < length && i < 6; ++i) {
        if (address[i] == '?') address[i] = '*';
        if (alpha(address[i])) address[i] = upper(address[i]);
        else if (address[i] != '*') valid = false;
    }
    for (size_t i = 6; i < length && i < 8; ++i) {
        if (address[i] == '?') address[i] = '*';
        address[i] = upper(address[i]);
    }
    // A branch takes letters and digits only, so a wildcard there, '?' included, makes the address
    // invalid.
    if (length == 11) {
        for (size_t i = 8; i < 11; ++i) {
            if (!alnum(address[i])) valid = false;
            address[i] = upper(address[i]);
        }
    } else if (length != 8) {
        valid = false;
    }
    return valid ? 1 : 0;
}

int32_t fCheckKMA(char* address) {
    if (fCheckDestAddr(address) != 1) return 0;
    // An accepted address has at least 8 characters, so starting at index 4 stays inside it. Its
    // '?' are '*' by now: "ABCD?E22" has become "ABCD*E22" and fails here, while a '*' in the
    // first four characters passes.
    for (size_t i = 4; address[i] != '\0'; ++i) {
        if (!alnum(address[i])) return 0;
    }
    return 1;
}

int32_t fConvAddrZ2S(char* address) {
    const size_t length = std::strlen(address);
    for (size_t i = 4; i < length && i < 8; ++i) {
        if (address[i] == '*') address[i] = '?';
    }
    return 8;
}

void fPutFileAddress(char* out, const char* address) {
    char a[12] = {};
    std::memcpy(a, address, strnlen(address, 8));
    // Only 8 characters were copied into the zeroed 12 bytes, so the copy is terminated and a
    // branch is dropped. The '?' conversion also works on this copy and leaves the store's address
    // as it was.
    for (size_t i = std::strlen(a); i < 8; ++i) a[i] = ' ';
    fConvAddrZ2S(a);
    std::memcpy(out, a, 8);
}

int32_t fCheckTTDest(const char* ownDest, const char* corrDest, const char* ownKma, const char* corrKma) {
    if (isTest(ownKma) && !isTest(ownDest) && !wildAt8(ownDest)) return 1;
    if (!isTest(ownKma) && isTest(ownDest)) return 2;
    // The comparison covers characters 5 to 8 only, so the bank codes may differ. The length tests
    // come before memcmp to keep it from reading past a short address.
    if ((xxxxForm(corrKma) || xxxxForm(corrDest)) &&
        (std::strlen(corrKma) < 8 || std::strlen(corrDest) < 8 || std::memcmp(corrKma + 4, corrDest + 4, 4) != 0)) {
        return 3;
    }
    if (isTest(corrKma) && !isTest(corrDest) && !wildAt8(corrDest)) return 3;
    if (!isTest(corrKma) && isTest(corrDest)) return 4;
    // A test own KMA accepts a correspondent that is test or has the XXXX form; a live one accepts
    // neither. With "ABCDXXXX" as correspondent KMA and destination, a test own side gives 0 and a
    // live one 6.
    if (isTest(ownKma)) return !isTest(corrKma) && !xxxxForm(corrKma) ? 5 : 0;
    return isTest(corrKma) || xxxxForm(corrKma) ? 6 : 0;
}

int32_t fCheckPreag(const char* ownKma, const char* corrKma, char* direction) {
    int32_t result = 0;
    const int order = std::strncmp(ownKma, corrKma, 8);
    if (*direction >= '2') {
        // The KMA that sorts first decides: '2' when it is the own one, '3' when it is the
        // correspondent's. Directions '0' and '1' skip this step.
        const char wanted = order <= 0 ? '2' : '3';
        if (*direction != wanted) {
            *direction = wanted;
            result = BK_RC_DIRECTION_SET;
        }
    }
    // This runs last so that equal KMAs override the step above: '3' first becomes '2' with result
    // 7, then '1' with result 8.
    if (order == 0 && *direction != '1') {
        *direction = '1';
        result = BK_RC_SELF_RELATION;
    }
    return result;
}
