// The date rules of the certificate handling, with the date as a parameter
// so that they can be tested for any day.
#include "cvrules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool digits(const char* text, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

int twoDigits(const char* text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

// The century range of a YYMM expiry: 2 for 2000 to 2070, 1 for 1970 to 1999,
// 0 for neither.
int range(const char* expiry) {
    if (std::memcmp(expiry, "0000", 4) > 0 && std::memcmp(expiry, "7012", 4) <= 0) return 2;
    if (std::memcmp(expiry, "7012", 4) > 0 && std::memcmp(expiry, "9912", 4) <= 0) return 1;
    return 0;
}

}  // namespace

int cvCheckExpiry(const char* text, int year, int month) {
    if (std::strlen(text) != 5 || !digits(text, 2) || text[2] != '.' || !digits(text + 3, 2)) return 1;
    const int mm = twoDigits(text), yy = twoDigits(text + 3);
    int y = 0;
    if (yy <= 70) y = 2000 + yy;
    else if (yy >= 80) y = 1900 + yy;
    else return -1;
    // A month must be 01 to 12: a month 00 would go on to the network.
    if (mm < 1 || mm > 12) return -1;
    if (y < year || y > year + 1) return -1;
    if (y == year && mm <= month) return -1;
    if (y == year + 1 && mm > month) return -1;
    return 0;
}

void cvDefaultExpiry(int year, int month, char text[6]) {
    const int m = month % 100, y = (year + 1) % 100;
    text[0] = static_cast<char>('0' + m / 10);
    text[1] = static_cast<char>('0' + m % 10);
    text[2] = '.';
    text[3] = static_cast<char>('0' + y / 10);
    text[4] = static_cast<char>('0' + y % 10);
    text[5] = '\0';
}

int cvCompare(const char* left, const char* right) {
    if (const int d = std::memcmp(left, right, 8); d != 0) return d;
    const char* l = left + 8;
    const char* r = right + 8;
    const int lr = range(l), rr = range(r);
    if (lr == 0 || rr == 0) return 0;
    if (lr != rr) return lr > rr ? -1 : 1;
    return -std::memcmp(l, r, 4);
}

int16_t cvState(const char* expiry, long monthNumber, bool newerValid) {
    char text[5] = {};
    std::memcpy(text, expiry, 4);
    long value = std::strtol(text, nullptr, 10);
    if (value >= 0 && value <= 7000) value += 10000;
    if (value < monthNumber) return 6;
    return newerValid ? 5 : 3;
}
