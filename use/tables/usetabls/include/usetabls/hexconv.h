// The hexadecimal converters of the ZOV code: bytes to upper-case hexadecimal
// characters and back, as keys, check values and counters are kept in tables
// and in card reader records. They live here, below the ZOV request library,
// so that the ZOV tables library and the request library both reach them.
#pragma once

extern "C" {

// Converts the length characters of source, two per byte ("0"-"9", "A"-"F";
// the first the high half), into target. 0 with *written the number of bytes;
// at the first character that is not such a digit it stops and returns its
// 1-based position, *written unchanged (the bytes of the pairs before it are
// written already).
long trans_to_cbt(const char* source, short length, unsigned char* target, short* written);

// Writes each of the count bytes of source as two upper-case hexadecimal
// characters (high half first, no terminator) into target; *written becomes
// 2 x count, or 0 when count is 0 or below. Returns 0.
long trans_to_rdr(const unsigned char* source, short count, char* target, short* written);

}  // extern "C"
