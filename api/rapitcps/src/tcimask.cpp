// The password mask of the first record: derived from the seed that the
// client puts into the same record and two constants that the server and its
// clients share. It keeps the password from showing as it stands on the line;
// it is no protection against anyone who knows the constants.
#include "tciconv.h"

const unsigned char TCI_MASK_DEFAULT_DIVISOR = 0x2B;
const unsigned char TCI_MASK_STEP = 0x11;

void TciPasswordMask(int32_t seed, unsigned char mask[8]) {
    // The remainder keeps the seed's sign and is then taken as 16 bits unsigned.
    uint16_t divisor = static_cast<uint16_t>(seed % 256);
    if (divisor == 0) divisor = TCI_MASK_DEFAULT_DIVISOR;
    for (int i = 0; i < 4; ++i) {
        const uint16_t word = static_cast<uint16_t>(seed / static_cast<int32_t>(divisor));
        mask[2 * i] = static_cast<unsigned char>(word >> 8);
        mask[2 * i + 1] = static_cast<unsigned char>(word);
        divisor = static_cast<uint16_t>(divisor + TCI_MASK_STEP);
        if (divisor == 0) divisor = TCI_MASK_DEFAULT_DIVISOR;
    }
}
