// The constants of the keyed MAC, the key encipherment and the key padding.
// Stored MACs, PACs, enciphered keys and the messages exchanged with other
// sites depend on every value here: they were chosen once and never change
// (the golden vectors of the tests hold them).
#pragma once

#include <cstdint>

namespace tpzconst {

struct ShufflePair {
    uint64_t multiplier;
    uint64_t modulus;
};

// The three generator pairs of the table shuffle and, per pass, the table the
// pass shuffles (two passes per pair, pairs in order).
extern const ShufflePair kShufflePairs[3];
extern const int kShuffleTable[6];

// Output bit k of the bit-merge comes from the first value when the selector
// has mask k set, else from the second.
extern const unsigned char kMergeMasks[8];

// Pad byte of texts shorter than 32 bytes.
extern const unsigned char kPadByte;

// Working key of a key shorter than 16 bytes: bytes 8 to 15 are key byte 7 - i
// rotated left by kShortKeyRotate and XORed with kShortKeyXor[i].
extern const int kShortKeyRotate;
extern const unsigned char kShortKeyXor[8];

// State positions that take working-key bytes 0 to 8 at the start, and the
// start value of rolling position 0.
extern const int kInitPositions[9];
extern const unsigned char kStartPosition;

// Advance of a rolling position by carry (2) and borrow (1) of its step.
extern const unsigned char kRollStep[4];

// State bytes XORed into each result byte; -1 ends a group.
extern const int kResultGroups4[4][6];
extern const int kResultGroups8[8][4];

// The byte XORed into each seed byte for the second half of the keystream.
extern const unsigned char kKeystreamXor;

// key_padding: byte 8 + i = ((b & 0xF0) | ((b + kPadAdd[i]) & 0x0F)) ^ kPadXor[i]
// with b = byte i.
extern const unsigned char kPadAdd[8];
extern const unsigned char kPadXor[8];

// Built-in defaults of the installation's key settings (used only while the
// installation names no others): the storage key of the secure transmission
// key, and the generator start values of the login and select key tables.
extern const unsigned char kDefaultStorageKey[8];
extern const uint32_t kDefaultLoginSeed;
// The first operand of the transform of session keys between the operating
// GUI and the message process.
extern const unsigned char kDefaultTransformOperand[16];
extern const uint32_t kDefaultSelectSeed;

}  // namespace tpzconst
