// The record check of the bilateral key records: four 16-bit lanes over every
// fourth byte of bytes 45 to 1752, with a fixed check text in bytes 45-48 while
// they are computed. The check text is one value for the whole system; stored
// records depend on it, so it must never change (the tests freeze it).
#include <cstring>

#include "crcsum16/crcsum16.h"
#include "keyrec/keyrec.h"

namespace keyrec {

namespace {

constexpr char kCheckText[4] = {'B', 'K', 'R', 'C'};
constexpr std::size_t kFirst = 45;
constexpr std::size_t kLaneBytes = 427;  // (1752 - 45 + 1) / 4

void computeLanes(unsigned char* r, unsigned char out[8]) {
    std::memcpy(r + kFirst, kCheckText, sizeof kCheckText);
    for (int lane = 0; lane < 4; ++lane) {
        uint16_t v = laneValue(r + kFirst + lane, 4, kLaneBytes);
        out[2 * lane] = static_cast<unsigned char>(v & 0xFF);
        out[2 * lane + 1] = static_cast<unsigned char>(v >> 8);
    }
    std::memset(r + kFirst, 0, sizeof kCheckText);
}

}  // namespace

uint16_t laneValue(const unsigned char* data, std::size_t step, std::size_t count) {
    // Built once; the same table as every other user of the CRC-16 builds.
    static const bool built = (crc_tab_init(), true);
    (void)built;
    uint16_t s = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint16_t t = crc_tab_value(static_cast<unsigned>((s >> 8) ^ data[i * step]));
        s = static_cast<uint16_t>(((s << 8) & 0xFFFF) ^ static_cast<uint16_t>((t << 8) | (t >> 8)));
    }
    return s;
}

void setRecordCheck(auth_sxxx* record) {
    auto* r = reinterpret_cast<unsigned char*>(record);
    unsigned char lanes[8];
    computeLanes(r, lanes);
    std::memcpy(r + 26, lanes, sizeof lanes);
}

bool testRecordCheck(auth_sxxx* record) {
    auto* r = reinterpret_cast<unsigned char*>(record);
    unsigned char lanes[8];
    computeLanes(r, lanes);
    // Lanes 2 and 3 take no part: records of other writers may differ there.
    if (std::memcmp(r + 26, lanes, 4) != 0) return false;
    std::memcpy(r + 26, lanes, sizeof lanes);
    return true;
}

}  // namespace keyrec
