// Fixed-width number fields of key files.
#include "bkutilty/fields.h"

#include <cstring>

int32_t fNumber2String(int32_t value, int32_t radix, int32_t width, char* field) {
    if (radix < 2 || radix > 36 || width < 0) return BK_RC_FIELD_TOO_SHORT;
    // Digits are built from the right in a scratch area, so that a value that
    // does not fit leaves the caller's field as it was.
    char digits[40];
    int count = 0;
    const bool negative = value < 0;
    uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        const uint32_t digit = rest % static_cast<uint32_t>(radix);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        rest /= static_cast<uint32_t>(radix);
    } while (rest != 0);
    if (negative) digits[count++] = '-';
    if (count > width) return BK_RC_FIELD_TOO_SHORT;
    std::memset(field, '0', static_cast<size_t>(width - count));
    for (int i = 0; i < count; ++i) field[width - 1 - i] = digits[i];
    return 0;
}

int32_t fString2Number(const char* text, int32_t length, int32_t radix, uint32_t maximum, uint32_t* value) {
    if (radix < 2 || radix > 16) return BK_RC_NOT_DIGIT;
    // Accumulated from the most significant digit; each step is checked for
    // overflow, so leading zeros of a long field never overflow by themselves.
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return BK_RC_NOT_DIGIT;
        if (digit >= radix) return BK_RC_NOT_DIGIT;
        uint32_t next;
        if (__builtin_mul_overflow(sum, static_cast<uint32_t>(radix), &next) ||
            __builtin_add_overflow(next, static_cast<uint32_t>(digit), &next)) {
            return BK_RC_OUT_OF_RANGE;
        }
        sum = next;
    }
    if (sum > maximum) return BK_RC_OUT_OF_RANGE;
    *value = sum;
    return 0;
}

void fChgBlank2Null(char* field, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (field[i] != ' ') return;
    }
    std::memset(field, 0, static_cast<size_t>(length > 0 ? length : 0));
}
