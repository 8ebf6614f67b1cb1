// The password scrambling of the data-transfer clients: 8 bytes derived from
// a 32-bit scramble value, combined with the password by exclusive-or. It is
// what the partners speak; it keeps the password from showing as it stands on
// the line and is no protection against anyone who knows the constants.
#pragma once

#include <cstdint>

extern const unsigned char DTS_MASK_DEFAULT_DIVISOR;
extern const unsigned char DTS_MASK_STEP;

// Four 16-bit words, most significant byte first: the value divided by a
// divisor that starts at the value's low byte and grows by the step.
void DtsPasswordMask(uint32_t value, unsigned char mask[8]);
