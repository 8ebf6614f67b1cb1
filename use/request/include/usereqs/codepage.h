// The two fixed code page tables of the system: ASCII (PC code page) to EBCDIC
// and back. Every text that crosses to the network (PDUs, MAC and checksum
// input) goes through them. They are not exact inverses: ASCII "!" and "|" both
// become EBCDIC 0x4F, and EBCDIC 0x4F and 0x5A both become "!".
#pragma once

#include <cstddef>

// The tables themselves, indexed by the byte to convert.
extern const unsigned char tpz_ascii_to_ebcdic[256];
extern const unsigned char tpz_ebcdic_to_ascii[256];

// Convert length bytes of source into target; the two may be the same area.
void mematoe(void* target, const void* source, std::size_t length);
void memetoa(void* target, const void* source, std::size_t length);
