// The constants of the host link's keyed functions that are this system's own
// choice, and the keyed steps built on them. Only instances of this system
// speak this form of the protocol, so the values are fixed once, here, and
// frozen by the test vectors beside the library's tests.
#pragma once

#include <cstdint>

namespace ozwconst {

// Conversation security (CSI) scrambling.
extern const unsigned char kCsiSeedBase;    // seed byte i = base + i * step
extern const unsigned char kCsiSeedStep;
extern const uint32_t kCsiAddend;
extern const unsigned char kCsiFallbackDivisor;
extern const unsigned char kCsiDivisorStep;
// Stands in for a folded user id of 0 (eight equal characters, for one), on
// the building and the reading side alike, so that no division by zero occurs.
extern const uint16_t kCsiFoldSubstitute;

// Message text security.
extern const uint32_t kSeedMask;            // ORed into the second seed
extern const unsigned char kModifierBits;   // low bits kept of each modifier character
extern const unsigned char kAuthMix[4];     // v[m[1]] ^= v[m[0]], v[m[3]] ^= v[m[2]]
extern const unsigned char kEncMix[4];

// Slot scrambler keys.
extern const char kActPairLetters[2];       // stand in for a zero key pair byte
extern const char kDbFiller[4];             // lengthens a short database-form key text
extern const char kDbKeyPairDefault[2];     // default of the database-form key pair

}  // namespace ozwconst

namespace ozw {

// The 8 keystream bytes of the CSI for the EBCDIC user id (up to 8 bytes,
// zero-terminated when shorter) and the scrambling time in seconds.
void csiKeystream(const unsigned char* userEbcdic, uint32_t clock, unsigned char* keystream);

// The 8-byte scrambler state from the 8 seed bytes and the key modifier.
void mixedState(const unsigned char* seeds, const char* modifier, bool forAuthentication, unsigned char* state);

// The 16-byte authentication value of the data under the state.
void authenticationValue(const unsigned char* state, const unsigned char* data, uint32_t length, unsigned char* value);

// XORs consecutive keystream blocks of the state over the data.
void keystreamXor(const unsigned char* state, unsigned char* data, uint32_t length);

}  // namespace ozw
