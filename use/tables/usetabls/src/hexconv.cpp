// The hexadecimal converters (hexconv.h).
#include "usetabls/hexconv.h"

namespace {

// The value of an upper-case hexadecimal digit, or -1.
int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The result is 0, or the position, counted from 1, of the first character that is no digit: "4G"
// passes at '4', fails at 'G' and returns 2. After such a failure written is not set, though
// target may already hold earlier bytes.
long trans_to_cbt(const char* source, short length, unsigned char* target, short* written) {
    short bytes = 0;
    for (short i = 0; i < length; i += 2) {
        int high = digit(source[i]);
        if (high < 0) return i + 1;
        if (i + 1 >= length) break;  // an odd last character fills no byte
        int low = digit(source[i + 1]);
        if (low < 0) return i + 2;
        target[bytes++] = static_cast<unsigned char>(high << 4 | low);
    }
    *written = bytes;
    return 0;
}

// Target needs room for 2 * count characters and gets no terminating null, so a 16-byte key fills
// exactly 32.
long trans_to_rdr(const unsigned char* source, short count, char* target, short* written) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (count <= 0) {
        *written = 0;
        return 0;
    }
    for (short i = 0; i < count; ++i) {
        target[2 * i] = kDigits[source[i] >> 4];
        target[2 * i + 1] = kDigits[source[i] & 0x0F];
    }
    *written = static_cast<short>(2 * count);
    return 0;
}
