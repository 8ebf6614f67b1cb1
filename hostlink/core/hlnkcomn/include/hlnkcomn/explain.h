// The English explanations of the host link's error codes: one code of one
// error class (ozwcex), or a whole 6-character diagnostic code of this system
// or of a partner system (ozwxdc).
#pragma once

#include <cstdint>

// The room of one explanation line of ozwxdc.
constexpr int OZW_XDC_LINE = 132;

// The text of code in error class cls, or null when either is 0; *next
// receives the class in which the accompanying reason code is explained (0:
// none). Formatted texts live in one buffer that the next call overwrites.
const char* ozwcex(uint16_t cls, uint16_t code, uint16_t* next);

// Explains the diagnostic code (cut after its sixth character in place) in up
// to three lines and returns how many it filled (1, 2 or 3).
int ozwxdc(char* diagnostic, char lines[3][OZW_XDC_LINE]);
