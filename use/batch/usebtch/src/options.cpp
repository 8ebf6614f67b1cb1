// The environment options of the ZOV batch process (options.h).
#include "options.h"

#include <cctype>
#include <cstring>

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Expects n characters already checked as digits; n = 0 gives 0. The callers pass four at most, so
// the value cannot overflow.
int number(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

}  // namespace

int usebtch_check_autobkend(const char* value) {
    if (value == nullptr) return -1;
    // The length is settled first, so the fixed positions used below all lie within the value.
    if (std::strlen(value) != 10) return -2;
    for (int i = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            if (value[i] != '-') return -2;
        } else if (!digit(value[i])) {
            return -2;
        }
    }
    const int year = number(value, 4), month = number(value + 5, 2), day = number(value + 8, 2);
    if (year < 2006 || year > 2069 || month < 1 || month > 12 || day < 1 || day > 31) return -2;
    return 0;
}

int usebtch_keep_del(const char* value) {
    if (value == nullptr || *value == '\0') return 30;
    // Characters behind the third are not looked at: "1234" gives 123, while "12x" gives 30.
    const size_t n = strnlen(value, 3);
    for (size_t i = 0; i < n; ++i)
        if (!digit(value[i])) return 30;
    return number(value, static_cast<int>(n));
}

int usebtch_version_low(const char* value) {
    if (value == nullptr || *value == '\0') return 999;
    int n = 0;
    while (n < 3 && digit(value[n])) ++n;
    // "12a" gives 12. A value that starts with no digit gives 0, not 999, and so counts as given
    // in readerProcessing().
    return number(value, n);
}

bool usebtch_usepc_noted(const char* value) {
    if (value == nullptr || std::strlen(value) != 12) return false;
    // The last six characters may be anything.
    for (int i = 0; i < 6; ++i)
        if (!std::isalpha(static_cast<unsigned char>(value[i]))) return false;
    return true;
}
