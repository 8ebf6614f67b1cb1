// The dump of a RERID Avod binary trace file: every entry, oldest first, with
// its time and each data area as a hexadecimal and character dump. The file
// is outside input: every length is checked against the entry and the file
// before it is used, and the walk ends after each entry was printed once.
#pragma once

#include <cstdio>

enum : int { TRCDUMP_OK = 0, TRCDUMP_ABEND = 12 };

// Dumps the trace file open for reading on fd to out; failure texts go to out
// ("Allocation failure", "Corrupt trace block") or err ("lseek error", "read
// error" with the system's text). TRCDUMP_OK, or TRCDUMP_ABEND after a failure.
int trcdump(int fd, FILE* out, FILE* err);

// One data area of n bytes as 63-column lines, 16 bytes a line: offset
// ("%4.1X", blank when the area fits one line), four groups of four bytes in
// hexadecimal, the area number ("%2.1u") on the first line, the characters.
void trcdumpArea(FILE* out, unsigned number, const unsigned char* data, long n);
