// crs_pdu_s, the card reader PDU between the remote card reader client and the
// remote card reader server, and what both sides do with it alike: the length
// checks and the masked copy that dumps show. Numbers are 16-bit in the
// machine's byte order (least significant byte first), with no conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Longest PDU, and the header before the data (the trailer of 2 bytes follows
// data and message text).
constexpr unsigned CRS_PDU_MAX = 4096;
constexpr unsigned CRS_PDU_HEADER = 18;
constexpr unsigned CRS_PDU_MIN = 20;
// A scrambled reply: 2 zero bytes, the 8-byte key, then the PDU.
constexpr unsigned CRS_SCRAMBLE_PREFIX = 10;

// Request functions; a reply carries the request's code + 10.
enum : uint16_t {
    CRS_OPEN = 0,
    CRS_READ = 1,
    CRS_WRITE = 2,
    CRS_CLOSE = 3,
    CRS_REPLY = 10,
};

#pragma pack(push, 1)
struct crs_pdu_s {
    uint16_t total_length;    // 20 + data_length + message_length, at most 4096
    uint16_t function;        // request 0 to 3, reply + 10
    uint16_t line_speed;      // OPEN: bits per second
    uint8_t line_params[4];   // OPEN: data bits, parity, stop bits, spare
    uint16_t read_count;      // READ: one-second read attempts
    int16_t return_code;      // reply: result at the server (0 done, -1 unknown request)
    uint16_t data_length;     // card reader bytes from offset 18
    uint16_t message_length;  // reply: message text bytes behind the data, no terminator
    char data[CRS_PDU_MAX - CRS_PDU_HEADER];  // data, message text, 2-byte trailer
};
#pragma pack(pop)
static_assert(sizeof(crs_pdu_s) == CRS_PDU_MAX);
static_assert(offsetof(crs_pdu_s, function) == 2);
static_assert(offsetof(crs_pdu_s, line_speed) == 4);
static_assert(offsetof(crs_pdu_s, line_params) == 6);
static_assert(offsetof(crs_pdu_s, read_count) == 10);
static_assert(offsetof(crs_pdu_s, return_code) == 12);
static_assert(offsetof(crs_pdu_s, data_length) == 14);
static_assert(offsetof(crs_pdu_s, message_length) == 16);
static_assert(offsetof(crs_pdu_s, data) == CRS_PDU_HEADER);

// True when the PDU's counts fit its total_length exactly: 20 <= total_length
// <= 4096 and 18 + data + message + 2 == total_length.
inline bool crsLengthsAgree(const crs_pdu_s& pdu) {
    return pdu.total_length >= CRS_PDU_MIN && pdu.total_length <= CRS_PDU_MAX &&
           static_cast<unsigned>(pdu.data_length) + pdu.message_length + CRS_PDU_MIN == pdu.total_length;
}

// A copy of the first length bytes of a PDU for a dump: the header as it is,
// every byte behind it (card reader data, message text) replaced by '*', since
// card reader records may carry keys and certificates. length is cut to 4096.
inline unsigned crsMaskedCopy(const void* pdu, unsigned length, unsigned char* out) {
    if (length > CRS_PDU_MAX) length = CRS_PDU_MAX;
    unsigned head = length < CRS_PDU_HEADER ? length : CRS_PDU_HEADER;
    std::memcpy(out, pdu, head);
    std::memset(out + head, '*', length - head);
    return length;
}
