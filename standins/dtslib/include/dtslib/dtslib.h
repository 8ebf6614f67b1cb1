// The data-transfer service library in place of the product's: its records,
// the coding of PDUs and data elements (16-bit length and id headers, numbers
// in network byte order on the line and in the machine's order in host form),
// the conversation trace file, and an echo service: a connect request is
// answered with a connect confirmation, application data with an AD PDU that
// carries the same data back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t GXT_PDU_SIZE = 1024;

// PDU, element and trailer ids.
enum : uint16_t {
    GXT_PDU_CONNECT_REQUEST = 0x0100, GXT_PDU_CONNECT_CONFIRM = 0x0101, GXT_PDU_AD = 0x0102,
    GXT_PDU_ERROR_REPORT = 0x0109,
    GXT_DE_CONNECT_USER = 0x1003, GXT_DE_USER_ID = 0xA108, GXT_DE_PASSWORD = 0xA109, GXT_DE_SCRAMBLE = 0xA10A,
    GXT_DE_AD_LENGTH = 0x9200, GXT_DE_ERROR_NUMBERS = 0x9600, GXT_DE_ERROR_TEXT = 0x9601, GXT_DE_ERROR_KIND = 0xB001,
    GXT_TRAILER_ID = 0x81FF,
};
enum : unsigned char { GXT_TRAILER_TERMINATE = 0xF1, GXT_TRAILER_CHANGE_DIRECTION = 0xF7 };
// Request kinds of the service record.
enum : uint16_t { GXT_REQ_CONNECT = 6, GXT_REQ_DELIVER = 7, GXT_REQ_DISCONNECT = 9 };

struct GxtServiceRecord {
    uint16_t request = 0;
    char traceLevel = '0';
    FILE* traceFile = nullptr;
    unsigned char* pdu = nullptr;  // the current PDU, host form
    char transport = '2';          // '1' APPC, '2' TCP/IP
    uint32_t timeout = 600;        // seconds, for the next receive or send
    char partner[65] = "";
    char user[9] = "";
    char password[9] = "";
    int32_t ec = 0;
};

struct GxtAdBuffer {
    uint32_t size = 0;
    uint32_t length = 0;
    unsigned char* data = nullptr;
};

struct GxtErrorRecord {
    int32_t type = 0, rc = 0, rs = 0, ec = 0;
    char text[5][80] = {};
};

// Set-up, trace and memory.
int gxttint(GxtServiceRecord* record);
void gxttgev(const char* tag);
// Opens a new trace file: mode "w" creates it exclusively (mode 0600, no link
// followed); none when it exists or cannot be made.
FILE* gxttfopen(const char* path, const char* mode);
int gxttfprintf2(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int gxttfflush(FILE* file);
int gxttfclose(FILE* file);
void* dtslib_malloc(size_t size);
void dtslib_free(void* address);

// Coding. A PDU and an element share their head: 16-bit length, 16-bit id.
// gxttnth and gxtthtn convert a PDU or a 5-byte trailer in place; 0, or a
// reason when its elements do not fit their lengths.
int gxttnth(unsigned char* pdu);
int gxtthtn(unsigned char* pdu);
// 0 when the elements of a PDU in host form fit its length, else an error number.
int gxttcde(const unsigned char* pdu);
// The element with that id among the children of a PDU or element (host form), or none.
unsigned char* gxttlde(unsigned char* pduOrElement, uint16_t id);
// Copies the characters of sub-element id of element (at most 64) as a text.
void gxttgds(char* target, unsigned char* element, uint16_t id, int, int);
// Element builders (host form): the position behind the element.
unsigned char* gxttide(unsigned char* at, uint16_t length, uint16_t id, int32_t n1, int32_t n2, int32_t n3, int32_t n4);
unsigned char* gxttiuc(unsigned char* at, uint16_t id, uint16_t number);
unsigned char* gxttisz(unsigned char* at, uint16_t id, const char* text);
// The four words of the beginning of application data, in the machine's order.
void gxtthpw(uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4, int);
uint16_t gxttnhs(uint16_t network);
uint32_t gxttnhl(uint32_t network);
// 16-bit numbers of a head in host form.
uint16_t gxttget16(const unsigned char* at);

// The service: result 0 when done, else a number with record->ec set.
void gxttsi(GxtServiceRecord* record, GxtAdBuffer* data, GxtErrorRecord* error, int* result);
// Writes a PDU in host form into the trace; the password bytes show as "*".
void gxtttpe(const unsigned char* pdu, GxtServiceRecord* record, const char* tag);
// The explanation of a code at a level (1 error type, 2 RC, 3 RS, 4 EC).
const char* gxttex(int level, int32_t code, int* nextLevel);
