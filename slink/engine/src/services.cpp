// The engine's small services for the transport layer: re-entry requests,
// the transport trace entry and the byte-order functions.
#include <arpa/inet.h>

#include <cstring>

#include "slengine/fjkserv.h"
#include "usereqs/trace.h"

int FJKAEC00(char letter) {
    if (!qrxcbt) return 0;
    if (letter == 'R') qrxcbt->transport_reentry_r = 1;
    else if (letter == 'S') qrxcbt->transport_reentry_s = 1;
    return 0;
}

namespace {

void putByte(char* at, uint8_t value) { *at = value ? static_cast<char>(value) : ' '; }

// A 16-bit argument in the engine's own byte order, two blanks when 0.
void putShort(char* at, uint16_t value) {
    if (value) std::memcpy(at, &value, 2);
    else std::memcpy(at, "  ", 2);
}

uint16_t lengthOf(const char* label) { return label ? static_cast<uint16_t>(std::strlen(label)) : 0; }

}  // namespace

void FJKTRACE(const char* kind, uint8_t sw, uint16_t value1, uint8_t byte1, uint8_t byte2, uint16_t value2,
              uint16_t value3, const void* data, uint16_t dataLength, const char* label2, const void* area2,
              uint16_t length2, const char* label3, const void* area3, uint16_t length3, const char* label4,
              const void* area4, uint16_t length4) {
    if (!kind) return;
    uint8_t bit = 0;
    if (std::strncmp(kind, "ERR", 3) == 0) bit = FJKT_TRACE_ERR;
    else if (std::strncmp(kind, "PDU", 3) == 0) bit = FJKT_TRACE_PDU;
    else if (std::strncmp(kind, "INT", 3) == 0) bit = FJKT_TRACE_INT;
    if (!(sw & bit)) return;
    char header[16];
    std::memcpy(header, "TRL ", 4);
    std::memcpy(header + 4, kind, 3);
    header[7] = ' ';
    putByte(header + 8, byte1);
    putByte(header + 9, byte2);
    putShort(header + 10, value1);
    putShort(header + 12, value2);
    putShort(header + 14, value3);
    // A label whose area is missing is left out with its area.
    const char* labels[4] = {data ? "UserData" : nullptr, area2 ? label2 : nullptr, area3 ? label3 : nullptr,
                             area4 ? label4 : nullptr};
    const void* areas[4] = {data, area2, area3, area4};
    const uint16_t lengths[4] = {dataLength, length2, length3, length4};
    const void* p[8] = {};
    int32_t l[8] = {};
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (!labels[i]) continue;
        p[n] = labels[i];
        l[n++] = lengthOf(labels[i]);
        p[n] = areas[i];
        l[n++] = lengths[i];
    }
    fjkxtrac('1', header, 16, p[0], l[0], p[1], l[1], p[2], l[2], p[3], l[3], p[4], l[4], p[5], l[5], p[6], l[6],
             p[7], l[7]);
}

uint32_t FJKTCLNG(uint32_t value) { return htonl(value); }
uint16_t FJKTCSHT(uint16_t value) { return htons(value); }

void FJKTCTRU(char* condition) {
    if (condition) *condition = 'T';
}

void FJKTCNOP() {}
