// The data scrambler of the system: keystream blocks of 256 bytes made from an
// 8-byte key and combined with the data by exclusive-or, so that the same call
// with the same key scrambles and descrambles. Its users (the card reader server
// and client, the host link, the queue-interface attachment) must produce the
// same keystream, so the table and the masks are fixed in one source file.
// The scrambler hides bytes from a casual look; it is not encryption.
#pragma once

#include <cstdint>

// Bytes of one keystream block and of a key.
constexpr unsigned BZV_SCRAMBLE_BLOCK = 256;
constexpr unsigned BZV_SCRAMBLE_KEY = 8;

// Scrambles (or descrambles) length bytes at data in place with the 8-byte key.
void BzvScrambleData(const unsigned char* key, unsigned char* data, unsigned long length);

// Produces the next keystream block into block (256 bytes) from the 8-byte
// state. A block whose first two bytes are equal starts a run: its source is
// the fixed table and the state is set up from the key it holds; later blocks
// reorder the previous block and raise the step by one.
void BzvScrambleBlock(unsigned char* block, unsigned char* state);

// The 16-bit value with its two bytes swapped.
uint16_t ozwssw(uint16_t value);
// The 32-bit value with its four bytes reversed.
uint32_t ozwlsw(uint32_t value);

// A reply key from two readings of the microsecond clock: bytes 0 to 3 the
// first, bytes 4 to 7 the second with the clock-key mask bits set, both in the
// machine's byte order.
void BzvScrambleClockKey(unsigned char* key, uint32_t firstReading, uint32_t secondReading);
