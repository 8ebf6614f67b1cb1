// The one place where the constants of the keyed MAC family live (see
// authconst.h). Changing any value here makes every stored key record and
// every MAC exchanged so far unreadable.
#include "authconst.h"

namespace tpzconst {

const ShufflePair kShufflePairs[3] = {
    {16807, 2147483647},
    {48271, 2147483647},
    {69621, 2147483647},
};
const int kShuffleTable[6] = {0, 1, 2, 0, 1, 2};

const unsigned char kMergeMasks[8] = {0x04, 0x80, 0x01, 0x20, 0x08, 0x40, 0x02, 0x10};

const unsigned char kPadByte = 0x40;

const int kShortKeyRotate = 3;
const unsigned char kShortKeyXor[8] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0};

const int kInitPositions[9] = {0, 9, 1, 14, 2, 19, 6, 11, 16};
const unsigned char kStartPosition = 11;

const unsigned char kRollStep[4] = {1, 5, 3, 7};

const int kResultGroups4[4][6] = {
    {0, 6, 10, 14, 18, -1},
    {1, 7, 11, 15, 19, -1},
    {2, 8, 12, 16, -1, -1},
    {9, 13, 17, 20, -1, -1},
};
const int kResultGroups8[8][4] = {
    {0, 6, 14, -1}, {1, 7, 15, -1}, {2, 8, -1, -1},   {9, 16, -1, -1},
    {10, 17, -1, -1}, {11, 18, -1, -1}, {12, 19, -1, -1}, {13, 20, -1, -1},
};

const unsigned char kKeystreamXor = 0x5C;

const unsigned char kPadAdd[8] = {0x03, 0x0B, 0x05, 0x0D, 0x07, 0x01, 0x09, 0x0F};
const unsigned char kPadXor[8] = {0x5A, 0x3C, 0xA5, 0xC3, 0x69, 0x96, 0x0F, 0xF0};

const unsigned char kDefaultStorageKey[8] = {0x4B, 0x1D, 0xE7, 0x92, 0x35, 0xA8, 0x6C, 0xF1};
const uint32_t kDefaultLoginSeed = 0x1B873593u;
const unsigned char kDefaultTransformOperand[16] = {0x93, 0x2E, 0x5A, 0xC4, 0x17, 0xB8, 0x6D, 0x01,
                                                    0xF2, 0x48, 0xA5, 0x3C, 0xD9, 0x70, 0x1E, 0x8B};
const uint32_t kDefaultSelectSeed = 0x5BD1E995u;

}  // namespace tpzconst
