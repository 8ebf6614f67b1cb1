// The checks hlapin makes on one logical record of the APPC framing before it
// takes anything of it: the record holds exactly the element its LL field
// announces (a heading record: the content and its 12-byte body part heading
// behind it), and the element converts into host form.
#pragma once

#include <cstdint>

// Return codes of the record checks (error class 11).
enum : uint32_t {
    APIN_HEADING_NO_BODY_PART = 13,
    APIN_BAD_HEADING = 33,
    APIN_BODY_TOO_LONG = 35,
    APIN_BAD_RECORD = 48,
};

// The record raw of length bytes (network order) converted into segment (room
// for length bytes): 0, APIN_BAD_RECORD when its length is not what its LL
// says, or the conversion's failure code (30 to 33) with *reason 63.
uint32_t apinTakeRecord(const unsigned char* raw, long length, unsigned char* segment, uint32_t* reason);

// The body part heading behind a message heading of contentLength bytes in
// the record raw of length bytes: its 12 bytes in host form into heading and
// its body length into *bodyLength; 0, 13 (none there, or not X'8121'), 33
// (not 12 bytes) or 35 (a body length no body record can hold).
uint32_t apinTakeHeading(const unsigned char* raw, long length, uint16_t contentLength, unsigned char* heading,
                         uint32_t* bodyLength);

// Body data segments (X'8122' to X'8137'): only their head is in network order.
inline bool apinIsBodyData(uint16_t id) { return id >= 0x8122 && id <= 0x8137; }
