// The CRC-16 table and the stepped CRC computation.
#include "crcsum16/crcsum16.h"

#include <cstddef>
#include <cstdint>

namespace {

// Entry i is the CRC register after byte i alone has passed through it. Until crc_tab_init runs
// the entries are zero, and calccrc then returns 0 for whatever input it gets.
uint16_t crcTable[256];

}  // namespace

void crc_tab_init(void) {
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        crcTable[i] = crc;
    }
}

unsigned short crc_tab_value(unsigned index) { return crcTable[index & 0xFF]; }

unsigned short calccrc(const unsigned char* data, unsigned step, unsigned count) {
    const uint16_t step16 = static_cast<uint16_t>(step);
    const uint16_t count16 = static_cast<uint16_t>(count);
    uint16_t crc = 0;
    size_t pos = 0;
    // The offset is a size_t, so it does not wrap at 16 bits as step and count do: step 1000 with
    // count 100 ends at byte 99000.
    for (uint16_t i = 0; i < count16; ++i, pos += step16) {
        uint8_t index = static_cast<uint8_t>((crc >> 8) ^ data[pos]);
        crc = static_cast<uint16_t>((crc << 8) ^ crcTable[index]);
    }
    return static_cast<unsigned short>(((crc & 0xFF) << 8) | (crc >> 8));
}
