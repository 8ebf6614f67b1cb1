// The data scrambler: the keystream rule, its fixed table and its masks. The
// values here are frozen: every program that scrambles or descrambles links this
// one file, and the tests pin the keystream they give.
#include "basetool/scramble.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the key and state layouts assume little-endian");

namespace {

// Source of the first block of a run: a reordering of the 256 byte values, so
// that every keystream block is one as well.
constexpr unsigned char kTable[BZV_SCRAMBLE_BLOCK] = {
    0xA0, 0xED, 0x31, 0x7C, 0x4B, 0x02, 0xF0, 0x8C, 0xE9, 0x9B, 0xF3, 0xD8, 0xFB, 0x5A, 0xDC, 0xB8,
    0xC9, 0x20, 0x3F, 0x91, 0xA4, 0xAB, 0xC6, 0x76, 0x50, 0x05, 0x43, 0xE4, 0x68, 0x1E, 0x2B, 0x00,
    0xEA, 0x9C, 0x38, 0x85, 0x1A, 0xD1, 0x9A, 0x13, 0x1D, 0x6C, 0xD4, 0x48, 0x23, 0x70, 0xC2, 0xCC,
    0x5C, 0x22, 0x44, 0x6A, 0xDB, 0x84, 0x72, 0xC3, 0xF6, 0x39, 0xE1, 0xDD, 0x75, 0x69, 0xDF, 0x3B,
    0xD0, 0xB1, 0x6F, 0x55, 0x95, 0xC7, 0xEF, 0x93, 0xA6, 0x04, 0x27, 0x34, 0xB6, 0x4E, 0x29, 0xFF,
    0xDA, 0x74, 0x12, 0x36, 0xAC, 0xD5, 0x62, 0x98, 0x28, 0x96, 0xAF, 0xA5, 0xBC, 0x57, 0x94, 0x82,
    0x9E, 0x8B, 0xD7, 0x53, 0xD6, 0x46, 0x21, 0x35, 0xF2, 0x0E, 0x59, 0xCF, 0x6B, 0x24, 0xE8, 0x0F,
    0x17, 0x25, 0x41, 0xAE, 0x87, 0x0C, 0x26, 0x77, 0xA9, 0x3A, 0x16, 0xE6, 0x5B, 0x56, 0xE2, 0xF9,
    0x4F, 0x4A, 0xBE, 0x7A, 0x6E, 0xB2, 0x1F, 0x4D, 0xF4, 0x51, 0x2C, 0xCA, 0x2E, 0x65, 0x9D, 0x61,
    0xC5, 0xA7, 0x0B, 0x06, 0xF7, 0xC4, 0x07, 0x10, 0x32, 0x71, 0xA1, 0x18, 0xEE, 0x47, 0x79, 0xD9,
    0xB9, 0x8D, 0x37, 0x7F, 0x5D, 0x7B, 0xE5, 0xD3, 0x42, 0x86, 0x5F, 0xE0, 0x33, 0x78, 0x09, 0x97,
    0x9F, 0xB4, 0x7D, 0x67, 0x6D, 0xFA, 0x83, 0xB0, 0xF8, 0xC1, 0x99, 0xFD, 0xBB, 0x8F, 0xFE, 0xBD,
    0xA8, 0xB5, 0x14, 0xF1, 0x03, 0x66, 0x4C, 0xAD, 0x15, 0x8A, 0x88, 0xC0, 0xD2, 0xA3, 0xB3, 0xDE,
    0x1B, 0xF5, 0x3D, 0x8E, 0x19, 0xA2, 0xAA, 0x92, 0x58, 0x2F, 0x30, 0x3E, 0x40, 0x01, 0x73, 0xFC,
    0xCE, 0x1C, 0xBA, 0xB7, 0x3C, 0xCB, 0x80, 0x45, 0x89, 0x81, 0x63, 0x7E, 0xE3, 0x5E, 0x11, 0xC8,
    0xCD, 0xEB, 0x0A, 0x52, 0xE7, 0x08, 0xBF, 0x2D, 0x60, 0x49, 0x0D, 0xEC, 0x64, 0x54, 0x90, 0x2A,
};

// Applied to the seed's first byte (exclusive-or) and to the step's first byte
// (inclusive-or: the step's high byte is never zero, so no divisor is).
constexpr unsigned char kSeedMask = 0x6B;
constexpr unsigned char kStepMask = 0x31;
// Bits always set in the second clock reading of a reply key.
constexpr uint32_t kClockKeyMask = 0x80402010;

// The state's layout: seed (bytes 0 to 3, big-endian), step (bytes 4 and 5,
// big-endian), bytes 6 and 7 unused.
uint32_t seedOf(const unsigned char* state) {
    uint32_t v;
    std::memcpy(&v, state, 4);
    return ozwlsw(v);
}

uint16_t stepOf(const unsigned char* state) {
    uint16_t v;
    std::memcpy(&v, state + 4, 2);
    return ozwssw(v);
}

void setStep(unsigned char* state, uint16_t step) {
    uint16_t v = ozwssw(step);
    std::memcpy(state + 4, &v, 2);
}

}  // namespace

uint16_t ozwssw(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

uint32_t ozwlsw(uint32_t value) {
    return (value << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

void BzvScrambleBlock(unsigned char* block, unsigned char* state) {
    unsigned char source[BZV_SCRAMBLE_BLOCK];
    if (block[0] == block[1]) {
        // A new run: the state still holds the key; key bytes 0 and 7 take no part.
        std::memcpy(source, kTable, sizeof source);
        unsigned char key[BZV_SCRAMBLE_KEY];
        std::memcpy(key, state, sizeof key);
        std::memcpy(state, key + 1, 4);
        std::memcpy(state + 4, key + 5, 2);
        state[0] ^= kSeedMask;
        state[4] |= kStepMask;
    } else {
        std::memcpy(source, block, sizeof source);
        uint16_t step = static_cast<uint16_t>(stepOf(state) + 1);
        // After 65000-odd blocks the step would wrap to a zero high byte.
        if ((step >> 8) == 0) step = static_cast<uint16_t>(step | (kStepMask << 8));
        setStep(state, step);
    }
    const uint32_t seed = seedOf(state);
    const uint32_t step = stepOf(state);
    std::memset(block, 0, BZV_SCRAMBLE_BLOCK);
    for (unsigned i = 0; i < BZV_SCRAMBLE_BLOCK; ++i) {
        // A slot that received a zero byte still counts as free; the one slot
        // left at the end then holds the zero, so the block is a reordering.
        unsigned slot = (seed / (step + i)) % BZV_SCRAMBLE_BLOCK;
        while (block[slot] != 0) slot = (slot + 1) % BZV_SCRAMBLE_BLOCK;
        block[slot] = source[i];
    }
}

void BzvScrambleData(const unsigned char* key, unsigned char* data, unsigned long length) {
    unsigned char state[BZV_SCRAMBLE_KEY];
    unsigned char block[BZV_SCRAMBLE_BLOCK];
    std::memcpy(state, key, sizeof state);
    block[0] = 0;
    block[1] = 0;
    for (unsigned long at = 0; at < length; at += BZV_SCRAMBLE_BLOCK) {
        BzvScrambleBlock(block, state);
        unsigned long n = length - at < BZV_SCRAMBLE_BLOCK ? length - at : BZV_SCRAMBLE_BLOCK;
        for (unsigned long k = 0; k < n; ++k) data[at + k] ^= block[k];
    }
}

void BzvScrambleClockKey(unsigned char* key, uint32_t firstReading, uint32_t secondReading) {
    secondReading |= kClockKeyMask;
    std::memcpy(key, &firstReading, 4);
    std::memcpy(key + 4, &secondReading, 4);
}
