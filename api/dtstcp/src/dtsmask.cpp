// The password scrambling of the data-transfer clients, as the partners
// expect it on the line (no protection, only no clear text).
#include "dtsmask.h"

const unsigned char DTS_MASK_DEFAULT_DIVISOR = 0x3D;
const unsigned char DTS_MASK_STEP = 0x07;

void DtsPasswordMask(uint32_t value, unsigned char mask[8]) {
    uint32_t divisor = value & 0xFF;
    if (divisor == 0) divisor = DTS_MASK_DEFAULT_DIVISOR;
    for (int i = 0; i < 4; ++i) {
        const uint16_t word = static_cast<uint16_t>(value / divisor);
        mask[2 * i] = static_cast<unsigned char>(word >> 8);
        mask[2 * i + 1] = static_cast<unsigned char>(word);
        divisor += DTS_MASK_STEP;
    }
}
