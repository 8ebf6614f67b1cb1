// The chosen constants and the keyed steps of the CSI and the text security.
// These functions obscure the passwords and texts against a casual look; they
// do not protect them from anyone who holds this library.
#include "hlconst.h"

#include <cstring>

#include "basetool/scramble.h"

namespace ozwconst {

const unsigned char kCsiSeedBase = 0x5B;
const unsigned char kCsiSeedStep = 0x29;
const uint32_t kCsiAddend = 0x1F3C5A07u;
const unsigned char kCsiFallbackDivisor = 0x3D;
const unsigned char kCsiDivisorStep = 0x07;
const uint16_t kCsiFoldSubstitute = 0x2F61;

const uint32_t kSeedMask = 0x80400201u;
const unsigned char kModifierBits = 6;
// Bytes 0 and 7 of a scrambler key take no part in its keystream, so the
// mixing carries modifier characters 1 and 8 into positions that do.
const unsigned char kAuthMix[4] = {7, 2, 0, 5};
const unsigned char kEncMix[4] = {0, 3, 7, 4};

const char kActPairLetters[2] = {'Q', 'Z'};
const char kDbFiller[4] = {'K', 'L', 'N', 'K'};
const char kDbKeyPairDefault[2] = {'H', 'L'};

}  // namespace ozwconst

namespace ozw {

void csiKeystream(const unsigned char* userEbcdic, uint32_t clock, unsigned char* keystream) {
    using namespace ozwconst;
    unsigned char block[8];
    for (int i = 0; i < 8; ++i) block[i] = static_cast<unsigned char>(kCsiSeedBase + i * kCsiSeedStep);
    int n = 0;
    while (n < 8 && userEbcdic[n]) {
        block[n] = userEbcdic[n];
        ++n;
    }
    if (n < 8) block[n] = 0;
    for (int i = 0; i < 4; ++i) block[i] ^= block[i + 4];
    for (int i = 0; i < 2; ++i) block[i] ^= block[i + 2];
    uint16_t fold = static_cast<uint16_t>(block[0] << 8 | block[1]);
    if (fold == 0) fold = kCsiFoldSubstitute;
    uint32_t b = clock / fold + kCsiAddend;
    // The divisor is kept wide: grown by the step it never wraps to zero.
    uint32_t d = b & 0xFF;
    if (d == 0) d = kCsiFallbackDivisor;
    for (int k = 0; k < 4; ++k) {
        uint16_t word = static_cast<uint16_t>(b / d);
        keystream[2 * k] = static_cast<unsigned char>(word >> 8);
        keystream[2 * k + 1] = static_cast<unsigned char>(word);
        d += kCsiDivisorStep;
    }
}

void mixedState(const unsigned char* seeds, const char* modifier, bool forAuthentication, unsigned char* state) {
    using namespace ozwconst;
    std::memcpy(state, seeds, 8);
    if (!modifier || static_cast<unsigned char>(modifier[0]) <= ' ') return;
    unsigned char v[8] = {};
    for (int i = 0; i < 8 && modifier[i]; ++i)
        v[i] = static_cast<unsigned char>(modifier[i]) & ((1u << kModifierBits) - 1);
    const unsigned char* mix = forAuthentication ? kAuthMix : kEncMix;
    v[mix[1]] ^= v[mix[0]];
    v[mix[3]] ^= v[mix[2]];
    for (int i = 0; i < 8; ++i) state[i] ^= v[i];
}

void authenticationValue(const unsigned char* state, const unsigned char* data, uint32_t length,
                         unsigned char* value) {
    unsigned char s[8];
    std::memcpy(s, state, 8);
    unsigned char block[BZV_SCRAMBLE_BLOCK] = {};
    BzvScrambleBlock(block, s);
    unsigned char work[BZV_SCRAMBLE_BLOCK];
    std::memcpy(work, block, sizeof work);
    for (uint32_t at = 0; at < length; at += BZV_SCRAMBLE_BLOCK) {
        uint32_t n = length - at < BZV_SCRAMBLE_BLOCK ? length - at : BZV_SCRAMBLE_BLOCK;
        for (uint32_t i = 0; i < n; ++i) work[i] ^= data[at + i];
    }
    for (unsigned half = BZV_SCRAMBLE_BLOCK / 2; half >= 16; half /= 2)
        for (unsigned i = 0; i < half; ++i) work[i] ^= work[i + half];
    for (int i = 0; i < 16; ++i) value[i] = work[i] ^ block[i];
}

void keystreamXor(const unsigned char* state, unsigned char* data, uint32_t length) {
    unsigned char s[8];
    std::memcpy(s, state, 8);
    unsigned char block[BZV_SCRAMBLE_BLOCK] = {};
    for (uint32_t at = 0; at < length; at += BZV_SCRAMBLE_BLOCK) {
        BzvScrambleBlock(block, s);
        uint32_t n = length - at < BZV_SCRAMBLE_BLOCK ? length - at : BZV_SCRAMBLE_BLOCK;
        for (uint32_t i = 0; i < n; ++i) data[at + i] ^= block[i];
    }
}

}  // namespace ozw
