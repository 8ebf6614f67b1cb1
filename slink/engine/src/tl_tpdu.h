// Building and reading the transport layer's TPDUs (see tl_tpdu.cpp).
#pragma once

#include <cstdint>

#include "tl_internal.h"

namespace fjktl {

// References as they stand on the wire: low byte first.
uint16_t refAt(const uint8_t* p);
void putRef(uint8_t* p, uint16_t v);
uint32_t be32At(const uint8_t* p);
uint16_t be16At(const uint8_t* p);
// The size code of parameter 0xC0 (7 = 128 to 13 = 8192).
uint8_t sizeCode(uint16_t size);

// Each queues one TPDU as a network request of its connection (queueRef).
void sendCR(FJKTTRB* t, const FJKTTSR* request);
void sendCC(FJKTTRB* t, const FJKTTSR* request);
void sendDR(uint16_t dst, uint16_t src, uint8_t reason, const uint8_t* userData, uint32_t userLength,
            uint16_t queueRef);
void sendDC(uint16_t dst, uint16_t src, uint16_t queueRef);
// An AK with the connection's next expected number and its open window.
void sendAK(FJKTTRB* t);
// An ER rejecting tpdu with cause, position of the faulty byte or -1.
void sendER(uint16_t dst, uint8_t cause, const uint8_t* tpdu, uint32_t tpduLength, int32_t position,
            uint16_t queueRef);
// A DT in a new data buffer (not queued).
FJKTDBUF* buildDT(FJKTTRB* t, uint32_t number, bool eot, const uint8_t* data, uint32_t length);
// The send number of a DT of the connection's send queue.
uint32_t dtNumberOf(const FJKTTRB* t, const FJKTDBUF* b);

}  // namespace fjktl
