// fjkcsum: the text in groups of 6 bytes (the last one filled up with zeros);
// each group is XORed into the complement of a 48-bit working value, which is
// then rotated left by one bit.
#include "usereqs/checksum.h"

#include <cstdint>
#include <cstring>

#include "usereqs/codepage.h"

int fjkcsum(const void* descriptor, char* output) {
    const auto* d = static_cast<const unsigned char*>(descriptor);
    int16_t block = 0;
    std::memcpy(&block, d + 4, sizeof block);
    const int length = block > 4 ? block - 4 : 0;
    const unsigned char* text = d + 8;

    unsigned char w[6] = {};
    for (int at = 0; at < length; at += 6) {
        for (int i = 0; i < 6; ++i) {
            const unsigned char g = at + i < length ? text[at + i] : 0;
            w[i] = static_cast<unsigned char>(g ^ static_cast<unsigned char>(~w[i]));
        }
        const unsigned char top = w[0] >> 7;
        for (int i = 0; i < 5; ++i) w[i] = static_cast<unsigned char>((w[i] << 1) | (w[i + 1] >> 7));
        w[5] = static_cast<unsigned char>((w[5] << 1) | top);
    }
    static const char digits[] = "0123456789ABCDEF";
    char hex[12];
    for (int i = 0; i < 6; ++i) {
        hex[2 * i] = digits[w[i] >> 4];
        hex[2 * i + 1] = digits[w[i] & 15];
    }
    mematoe(output, hex, sizeof hex);
    return 0;
}
