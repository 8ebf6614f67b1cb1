// The data elements of the host link's PDUs: the 4-byte prefix, the check that
// every receiver runs before it trusts a tree, the conversion between host and
// network byte order, the primitives that build and read elements, the
// ASCII/EBCDIC tables of the host link and three small utilities.
// Prefixes are read and written byte-wise, since children sit at any offset.
#pragma once

#include <cstdint>
#include <cstdio>

#pragma pack(push, 1)
// The prefix of every data element: total length (prefix included) and id.
struct DE_PFX {
    uint16_t length;
    uint16_t id;
};
static_assert(sizeof(DE_PFX) == 4);

// Elapsed or absolute time: whole seconds and microseconds (0 to 999999).
struct SYS_TIME {
    int32_t secs;
    int32_t usecs;
};
#pragma pack(pop)

// The parameter list of the zero-run compressor; its own working fields last.
struct CX_PL {
    unsigned char* plain;
    uint16_t plainLength;
    unsigned char* compressed;
    uint16_t compressedLength;  // 0 on entry asks for compression
    unsigned char* runHeader;
    unsigned char* lastWritten;
};

// Results of the check and the conversions (error class 21).
enum : uint16_t {
    OZW_DE_OK = 0,
    OZW_DE_LENGTH_RANGE = 60,
    OZW_DE_FIXED_LENGTH = 61,
    OZW_DE_MAX_LENGTH = 62,
    OZW_DE_IMPLICIT_LENGTH = 63,
    OZW_DE_LEVELS = 64,
};

// Element identifiers of the host link's PDUs.
enum : uint16_t {
    OZW_ID_PROBE = 0x0100,
    OZW_ID_ENVELOPE = 0x0102,
    OZW_ID_STATUS_REPORT = 0x0112,
    OZW_ID_HEADING = 0x0120,
    OZW_ID_ORIG_ADDR = 0x1001,
    OZW_ID_ORIG_DESCRIPTOR = 0x1002,
    OZW_ID_CSI = 0x1003,
    OZW_ID_NEW_CSI = 0x1004,
    OZW_ID_RECIP_ADDR = 0x1101,
    OZW_ID_RECIP_DESCRIPTOR = 0x1102,
    OZW_ID_MTP_NAMES = 0x1403,
    OZW_ID_RECEIPT = 0x1500,
    OZW_ID_BODY_HEADING = 0x8121,
    OZW_ID_BODY_EBCDIC = 0x8122,
    OZW_ID_BODY_EBCDIC_ENC = 0x8123,
    OZW_ID_BODY_ASCII = 0x8132,
    OZW_ID_BODY_ASCII_ENC = 0x8133,
    OZW_ID_BODY_QUEUE = 0x8136,
    OZW_ID_BODY_QUEUE_ENC = 0x8137,
    OZW_ID_TRAILER = 0x81FF,
    OZW_ID_P1_MSG_ID = 0x9201,
    OZW_ID_P2_MSG_ID = 0x9202,
    OZW_ID_MIP_ID = 0x9203,
    OZW_ID_MIP_SEQUENCE = 0x9204,
    OZW_ID_TIME_STAMP = 0x9301,
    OZW_ID_RECEIPT_RC = 0x9501,
    OZW_ID_RECEIPT_DIAG = 0x9502,
    OZW_ID_REPORT_DATA = 0x9503,
    OZW_ID_ERROR_VECTOR = 0x9505,
    OZW_ID_REPORT_TEXT = 0x9506,
    OZW_ID_ENC_CONTROL = 0x9600,
    OZW_ID_AUTH_VALUE = 0x9601,
    OZW_ID_NETWORK = 0x9602,
    OZW_ID_MESSAGE_TYPE = 0x9603,
    OZW_ID_MIP_WINDOW = 0x9604,
    OZW_ID_BUCKSLIP = 0x9608,
    OZW_ID_SUBJECT = 0x9609,
    OZW_ID_TELEX1 = 0x9610,
    OZW_ID_TELEX2 = 0x9611,
    OZW_ID_ACK = 0x9612,
    OZW_ID_APPL_MAC = 0x9613,
    OZW_ID_APPL_PAC = 0x9614,
    OZW_ID_FFN = 0xA001,
    OZW_ID_SYSTEM_ID = 0xA100,
    OZW_ID_NODE = 0xA101,
    OZW_ID_ASP = 0xA102,
    OZW_ID_CSI_USER = 0xA108,
    OZW_ID_CSI_PASSWORD = 0xA109,
    OZW_ID_CSI_CONTROL = 0xA10A,
    OZW_ID_ORIG_MTP = 0xA201,
    OZW_ID_RECIP_MTP = 0xA202,
    OZW_ID_BODY_TYPE = 0xB000,
    OZW_ID_RECEIPT_REQUEST = 0xB001,
    OZW_ID_PRIORITY = 0xB002,
    OZW_ID_P1_CODE = 0xB003,
    OZW_ID_PROBE_FUNCTION = 0xB004,
    OZW_ID_CSI_METHOD = 0xB005,
    OZW_ID_SYSTEM_TYPE = 0xB006,
    OZW_ID_MIP_RESET = 0xC000,
    OZW_ID_RESERVED_CODE = 0xC001,
    OZW_ID_EXIT_ELEMENT = 0xFF01,
};

// --- building (each returns the address just behind what it wrote) ---

// A text element with text converted to EBCDIC; an empty text writes nothing.
// The caller leaves one spare byte behind the element (a terminator lands there).
unsigned char* ozwisz(void* element, uint16_t id, const char* text);
// A one-byte code: 0 writes nothing, 1 a bare prefix, any other a 5-byte element.
unsigned char* ozwiuc(void* element, uint16_t id, unsigned char code);
// A copy of the complete element source; nothing when it is null or shorter than 4.
unsigned char* ozwide(void* element, const void* source);

// --- reading (host byte order, on a tree that ozwcde accepted) ---

// The first child of parent with the id; null when parent is null, primitive
// or has no such child. Never looks past the parent's own length.
DE_PFX* ozwlde(const void* parent, uint16_t id);
// The next child with the id after current (current == parent starts at the first).
DE_PFX* ozwldn(const void* parent, const void* current, uint16_t id);
// Copies the text of child id (at most 1024 bytes) into text, terminated and
// converted to ASCII: returns found when the child exists, else missing with an
// empty text.
uint32_t ozwgds(char* text, const void* parent, uint16_t id, uint32_t found, uint32_t missing);
// A one-byte code into *code: 0 and missing when absent, 1 for a bare prefix,
// else the first value byte; found when present.
uint32_t ozwgxc(unsigned char* code, const void* parent, uint16_t id, uint32_t found, uint32_t missing);

// --- conversion and check (trace: where the messages go; null is silent) ---

// Host to network order; copies the element to target first when they differ.
// 0, or 64 with more than 3 levels; 60 or 63 when a child runs past its parent.
uint16_t ozwcvo(const void* source, void* target, FILE* trace);
// Network to host order, the same way. The source holds its whole swapped length.
uint16_t ozwcvi(const void* source, void* target, FILE* trace);
// The structural check: 0 or 60 to 64.
uint16_t ozwcde(const void* element, FILE* trace);

// --- character conversion through the host link's tables ---

// ASCII to EBCDIC of the zero-terminated source, terminator included; in place allowed.
char* ozwate(char* target, const char* source);
// EBCDIC to ASCII in the same way.
char* ozweta(char* target, const char* source);
// The two 256-byte tables.
extern const unsigned char ozwAsciiToEbcdic[256];
extern const unsigned char ozwEbcdicToAscii[256];

// --- utilities ---

// One 60-character dump line of up to 16 bytes into line (61 bytes).
void ozwfxc(char* line, const void* data, uint16_t length, int ebcdic);
// Elapsed time since last (see the header of pdu_util.cpp).
void ozwtim(SYS_TIME* elapsed, SYS_TIME* last);
// Compresses (compressedLength 0) or expands zero runs.
void ozwcxd(CX_PL* pl);
// Prints prompt and reads a hidden text of at most 255 characters into text (256 bytes).
void ozwgbt(const char* prompt, char* text);
