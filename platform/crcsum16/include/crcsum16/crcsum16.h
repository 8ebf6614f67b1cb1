// CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final xor) over
// bytes taken a given step apart. Stored check values of several subsystems are
// this value with its two bytes exchanged, so the exact form is part of the data.
#pragma once

extern "C" {

// Builds the 256-entry table. Call once before the first calccrc, and not while
// another thread computes.
void crc_tab_init(void);

// The CRC of count bytes data[0], data[step], data[2*step], ... (step and count
// are taken as 16-bit values), returned as (low byte * 256) + high byte: stored as
// a little-endian 16-bit number it shows the CRC in big-endian order. Count 0
// gives 0. Keeps no state between calls.
unsigned short calccrc(const unsigned char* data, unsigned step, unsigned count);

// Entry index (0 to 255) of the table that crc_tab_init built, for checks that
// combine its values in their own way.
unsigned short crc_tab_value(unsigned index);

}
