// The keyed MAC: three substitution tables (permutations shuffled once per
// process), a 21-byte running state fed one byte at a time, and result bytes
// formed from fixed groups of the state. Its constants are in authconst.cpp.
//
// State layout: bytes 0-2 the working values, 3-5 the rolling positions into
// the working key, 6-20 the intermediate values that carry the history.
#include "usereqs/fjkmac.h"

#include <cstdio>
#include <cstring>

#include "authconst.h"
#include "usereqs/codepage.h"

namespace {

using namespace tpzconst;

constexpr int kStateSize = 21;
constexpr int kAccFirst = 6;
constexpr int kAccCount = 15;

// Shared by every MAC in the process and only read once buildTables() has run. start() calls it
// first, so feed() finds them filled.
unsigned char tables[3][256];
// For each selector byte, the output bits that merge() takes from its first
// operand: bit k when the selector holds kMergeMasks[k].
unsigned char mergeFromFirst[256];
bool tablesBuilt = false;

void buildTables() {
    if (tablesBuilt) return;
    for (int selector = 0; selector < 256; ++selector) {
        unsigned char bits = 0;
        for (int k = 0; k < 8; ++k)
            if (selector & kMergeMasks[k]) bits = static_cast<unsigned char>(bits | (1u << k));
        mergeFromFirst[selector] = bits;
    }
    // A table begins as the identity and is then changed only by swaps, so it keeps all 256 byte
    // values exactly once.
    for (auto& table : tables)
        for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    // g runs on through all six passes and is not set back between them. The order of the passes
    // therefore matters: a change in one of them alters what the later ones shuffle, and with it
    // the MAC results.
    uint64_t g = 1;
    for (int pass = 0; pass < 6; ++pass) {
        // pass / 2 gives the pairs 0, 0, 1, 1, 2, 2, so one multiplier and modulus serve two
        // passes in a row.
        const ShufflePair& pair = kShufflePairs[pass / 2];
        unsigned char* t = tables[kShuffleTable[pass]];
        for (int i = 0; i < 256; ++i) {
            g = (pair.multiplier * g) % pair.modulus;
            const int j = static_cast<int>(g % 256);
            const unsigned char x = t[i];
            t[i] = t[j];
            t[j] = x;
        }
    }
    tablesBuilt = true;
}

// The key is copied in by start() and stays unchanged while bytes are fed; only s moves on.
struct Mac {
    unsigned char key[16];
    unsigned char s[kStateSize];
};

// Each output bit from x or y as the selector's masked bit says.
unsigned char merge(unsigned char x, unsigned char y, unsigned char selector) {
    // With first = F0, x = AB and y = CD the result is A0 | 0D = AD.
    const unsigned char first = mergeFromFirst[selector];
    return static_cast<unsigned char>((x & first) | (y & ~first));
}

void workingKey(const unsigned char* key, int keyLength, unsigned char (&out)[16]) {
    // From 16 bytes on, the first 16 are the working key as they stand and nothing is derived.
    if (keyLength >= 16) {
        std::memcpy(out, key, 16);
        return;
    }
    // A shorter key counts with at most its first 8 bytes, and missing ones are zero. A length of
    // zero or less copies nothing.
    unsigned char first[8] = {};
    std::memcpy(first, key, keyLength > 0 ? static_cast<std::size_t>(keyLength < 8 ? keyLength : 8) : 0);
    for (int i = 0; i < 8; ++i) {
        // The second half comes from the first half read backwards: out[8] from first[7], out[15]
        // from first[0], rotated left within the byte and then XORed with the constant of that
        // place.
        const unsigned b = first[7 - i];
        const unsigned rotated = ((b << kShortKeyRotate) | (b >> (8 - kShortKeyRotate))) & 0xFF;
        out[i] = first[i];
        out[8 + i] = static_cast<unsigned char>(rotated ^ kShortKeyXor[i]);
    }
}

void start(Mac& m, const unsigned char* key, int keyLength) {
    buildTables();
    workingKey(key, keyLength, m.key);
    // The clearing must come before the key bytes and the start position, which it would otherwise
    // erase.
    std::memset(m.s, 0, sizeof m.s);
    for (int i = 0; i < 9; ++i) m.s[kInitPositions[i]] = m.key[i];
    m.s[3] = kStartPosition;
}

// Takes one byte into the state. The three working values are changed in turn, then mixed bitwise
// with one another, then carried into the 15 intermediate values. The outcome depends on all
// earlier bytes, so the order of feeding counts.
void feed(Mac& m, unsigned char b) {
    unsigned char* w = m.s;
    unsigned char* p = m.s + 3;
    int borrow = 0;
    for (int i = 0; i < 3; ++i) {
        // For i = 2 the neighbour is w[0], which this same call has already replaced. The steps
        // cannot be reordered or run side by side.
        const int j = (i + 1) % 3;
        // With w[i] = F0 and b = 20 the sum is 110: carry is 1 and 10 goes on to the XOR with the
        // key byte.
        int t = w[i] + b;
        const int carry = t >> 8;
        t = (t & 0xFF) ^ m.key[p[i]];
        // The borrow of one step goes into the next. For t = 5 and w[j] = 9 without a borrow, u is
        // -4, the new borrow is 1 and the table index is FC. The lowest possible u, -256, gives
        // index 0.
        int u = t - w[j] - borrow;
        borrow = u < 0 ? 1 : 0;
        // Carry and borrow choose one of four steps, and the mask keeps the position inside the
        // 16-byte key. The key byte above was taken at the old position, so this step takes effect
        // with the next fed byte.
        p[i] = static_cast<unsigned char>((p[i] + kRollStep[carry * 2 + borrow]) & 15);
        w[i] = tables[i][u & 0xFF];
    }
    // All three are worked out before one is stored, since each reads all three old values.
    const unsigned char m0 = merge(w[0], w[1], w[2]);
    const unsigned char m1 = merge(w[1], w[2], w[0]);
    const unsigned char m2 = merge(w[2], w[0], w[1]);
    w[0] = m0;
    w[1] = m1;
    w[2] = m2;
    // Each intermediate value takes the one before it (the first: the last),
    // as just changed, through the tables in turn.
    static_assert(kAccCount % 3 == 0);
    unsigned char* acc = m.s + kAccFirst;
    unsigned char before = acc[kAccCount - 1];
    for (int k = 0; k < kAccCount; k += 3) {
        before = acc[k] = tables[0][acc[k] ^ w[0] ^ before];
        before = acc[k + 1] = tables[1][acc[k + 1] ^ w[1] ^ before];
        before = acc[k + 2] = tables[2][acc[k + 2] ^ w[2] ^ before];
    }
}

// Closes a MAC by feeding the working key from its last byte to its first. It changes the state,
// so it belongs once after the last text byte and before the result is taken.
void keyPass(Mac& m) {
    for (int i = 15; i >= 0; --i) feed(m, m.key[i]);
}

void result4(const Mac& m, unsigned char (&out)[4]) {
    for (int q = 0; q < 4; ++q) {
        unsigned char r = 0;
        // A group ends at its first negative entry or after six positions. The result byte is the
        // XOR of the state bytes named.
        for (int g = 0; g < 6 && kResultGroups4[q][g] >= 0; ++g) r ^= m.s[kResultGroups4[q][g]];
        out[q] = r;
    }
}

// The 8 hexadecimal characters of the 4 result bytes, in ASCII.
void hexText(const unsigned char (&r)[4], char* out) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = digits[r[i] >> 4];
        out[2 * i + 1] = digits[r[i] & 15];
    }
}

// Pads a short text to the next power of two, then doubles it to 32 bytes.
int extend(unsigned char* text, int length) {
    // A text of 32 bytes or more stays untouched. A shorter one is extended in place, so its
    // buffer must have room for 32 bytes.
    if (length >= 32) return length;
    if (length < 0) length = 0;
    // A length of 5 is padded to 8 and then doubled to 16 and 32. A length of 0 gives size 1, so
    // one pad byte is repeated 32 times.
    int size = 1;
    while (size < length) size *= 2;
    for (int i = length; i < size; ++i) text[i] = kPadByte;
    for (; size < 32; size *= 2) std::memcpy(text + size, text, static_cast<std::size_t>(size));
    return 32;
}

// Init leads from Idle to Started, Next to Fed, and End or Break back to Idle. Calls out of this
// order get 1 and change nothing.
enum class Phase { Idle, Started, Fed };
// There is one such MAC for the process, so a second computation in steps cannot begin before End
// or Break.
Mac stepwise;
Phase phase = Phase::Idle;

}  // namespace

int fjkmac(const char* key, int keyLength, char* text, int textLength, char* result) {
    Mac m;
    start(m, reinterpret_cast<const unsigned char*>(key), keyLength);
    auto* t = reinterpret_cast<unsigned char*>(text);
    const int length = extend(t, textLength);
    // Bytes above 64 get bit 40 set: 81 becomes C1, so in EBCDIC a small a counts like a capital
    // A.
    for (int i = 0; i < length; ++i) feed(m, t[i] > 64 ? static_cast<unsigned char>(t[i] | 0x40) : t[i]);
    keyPass(m);
    unsigned char r[4];
    result4(m, r);
    hexText(r, result);
    // The result leaves in the code mematoe() gives. The callers that want ASCII turn it back with
    // memetoa().
    mematoe(result, result, 8);
    return 0;
}

int fjkmacInit(const char* key, int keyLength) {
    if (phase != Phase::Idle) return 1;
    start(stepwise, reinterpret_cast<const unsigned char*>(key), keyLength);
    phase = Phase::Started;
    return 0;
}

int fjkmacNext(const char* part, int length) {
    if (phase == Phase::Idle) return 1;
    // Unlike fjkmac(), the step form feeds the bytes as given, without setting a bit or extending
    // a short text, and End leaves the result in ASCII.
    for (int i = 0; i < length; ++i) feed(stepwise, static_cast<unsigned char>(part[i]));
    phase = Phase::Fed;
    return 0;
}

int fjkmacEnd(char* result) {
    if (phase != Phase::Fed) return 1;
    keyPass(stepwise);
    unsigned char r[4];
    result4(stepwise, r);
    hexText(r, result);
    std::memset(&stepwise, 0, sizeof stepwise);
    phase = Phase::Idle;
    return 0;
}

int fjkmacBreak() {
    std::memset(&stepwise, 0, sizeof stepwise);
    phase = Phase::Idle;
    return 0;
}

int fjkmaca4(char* keyText, int keyLength, char* text, int textLength, char* result) {
    // fjkmac() may have filled a short text up to 32 bytes. A text of 10 is converted forward over
    // 10 bytes but back over 32, so that the filling too ends up in the caller's code.
    const int back = textLength > 32 ? textLength : 32;
    mematoe(keyText, keyText, static_cast<std::size_t>(keyLength > 0 ? keyLength : 0));
    mematoe(text, text, static_cast<std::size_t>(textLength > 0 ? textLength : 0));
    fjkmac(keyText, keyLength, text, textLength, result);
    memetoa(keyText, keyText, static_cast<std::size_t>(keyLength > 0 ? keyLength : 0));
    memetoa(text, text, static_cast<std::size_t>(back));
    memetoa(result, result, 8);
    return 0;
}

int fjkmaca3(const char* key, int keyLength, char* text, int textLength, char* result) {
    const int back = textLength > 32 ? textLength : 32;
    mematoe(text, text, static_cast<std::size_t>(textLength > 0 ? textLength : 0));
    fjkmac(key, keyLength, text, textLength, result);
    memetoa(text, text, static_cast<std::size_t>(back));
    memetoa(result, result, 8);
    return 0;
}

// XORs 16 bytes with a stream made from seed and key, so a second call with the same seed and key
// gives the input back. Input and output may be the same area, as each byte is read before it is
// written.
int fjkst1(const unsigned char* seed, const unsigned char* key, const unsigned char* input, unsigned char* output) {
    unsigned char doubled[16];
    // The 8-byte key is doubled so that workingKey() takes it as a full 16-byte key instead of
    // deriving a second half.
    std::memcpy(doubled, key, 8);
    std::memcpy(doubled + 8, key, 8);
    unsigned char stream[16];
    // A run yields 8 stream bytes. The second run differs from the first by the constant XORed
    // into the seed.
    for (int half = 0; half < 2; ++half) {
        Mac m;
        start(m, doubled, 16);
        for (int i = 0; i < 16; ++i) feed(m, half == 0 ? seed[i] : static_cast<unsigned char>(seed[i] ^ kKeystreamXor));
        keyPass(m);
        for (int q = 0; q < 8; ++q) {
            unsigned char r = 0;
            for (int g = 0; g < 4 && kResultGroups8[q][g] >= 0; ++g) r ^= m.s[kResultGroups8[q][g]];
            stream[half * 8 + q] = r;
        }
        std::memset(&m, 0, sizeof m);
    }
    for (int i = 0; i < 16; ++i) output[i] = input[i] ^ stream[i];
    std::memset(stream, 0, sizeof stream);
    std::memset(doubled, 0, sizeof doubled);
    return 0;
}

void key_padding(unsigned char* key, int halfLength) {
    // Another half length leaves the key as it is. For 8, the area must hold 16 bytes, as the
    // second half is written behind the first.
    if (halfLength != 8) return;
    for (int i = 0; i < 8; ++i) {
        const unsigned b = key[i];
        // The high four bits are kept and the low four are added without a carry into them: 3E
        // with an addend of 5 gives 33 before the XOR.
        key[8 + i] = static_cast<unsigned char>(((b & 0xF0) | ((b + kPadAdd[i]) & 0x0F)) ^ kPadXor[i]);
    }
}
