// The engine's service functions: the NINT layer, which hands records to the
// message process on "AEVC_OSI_MSG_PIPE", the transport layer's re-entry
// request to the main loop, its trace entries and its byte-order functions.
#pragma once

#include <cstdint>

#include "usereqs/fjkcbt.h"

// Request flags of fjknint, tested in this order; only the indication is served.
enum : int32_t {
    FJKNINT_INIT = 0x01,
    FJKNINT_TERM = 0x02,
    FJKNINT_SEND_REQUEST = 0x04,
    FJKNINT_INDICATION = 0x08,
    FJKNINT_OP_RESPONSE = 0x10,
};

// Record kinds of the records fjknint sends.
enum : int32_t { FJKNINT_KIND_MESSAGE = 2, FJKNINT_KIND_STATUS = 4 };

// Sends the record of cbt's second message buffer pointer: a received data PDU
// (first data byte 0x06) as message data without that byte, anything else as
// a status indication. The other flags are reported on standard output. 0; a
// failed write ends the engine ("238 - NINT-write error dintm, rc = ").
int fjknint(fjkcbtcb_s* cbt, int32_t* flags);

// 'R' asks the main loop to re-enter the transport layer to deliver its
// queued indications, 'S' to send its queued network requests: 0.
int FJKAEC00(char letter);

// Trace switch bits of the transport layer.
enum : uint8_t { FJKT_TRACE_ERR = 0x80, FJKT_TRACE_PDU = 0x40, FJKT_TRACE_INT = 0x20 };

// One transport trace entry of kind "ERR", "PDU" or "INT" (by its first three
// characters) when the switch has its bit: the 16-byte header, then the data
// area (label "UserData") and the three labelled areas whose area is set.
void FJKTRACE(const char* kind, uint8_t sw, uint16_t value1, uint8_t byte1, uint8_t byte2, uint16_t value2,
              uint16_t value3, const void* data, uint16_t dataLength, const char* label2 = nullptr,
              const void* area2 = nullptr, uint16_t length2 = 0, const char* label3 = nullptr,
              const void* area3 = nullptr, uint16_t length3 = 0, const char* label4 = nullptr,
              const void* area4 = nullptr, uint16_t length4 = 0);

// Network byte order (most significant byte first) of 32- and 16-bit values,
// and back: applied twice each gives back its argument.
uint32_t FJKTCLNG(uint32_t value);
uint16_t FJKTCSHT(uint16_t value);

// The transport layer's state table routines: the condition that always
// holds, and the action that does nothing.
void FJKTCTRU(char* condition);
void FJKTCNOP();

// The deferred suspend timer "FJKSUSP " (its flag is fjkusecb). Start: when
// the association layer asked for a deferred suspend, the timer runs for 30
// seconds and the request becomes "running": true then. Due: the timer has
// expired and the network is ready: the timer is removed and the caller
// delivers the suspend ("FJKNAEV3"): true then. Restart: while it runs, 20
// seconds from now (data sent or received).
bool fjkSuspendTimerStart(fjkcbtcb_s* cbt);
bool fjkSuspendTimerDue(fjkcbtcb_s* cbt);
void fjkSuspendTimerRestart(fjkcbtcb_s* cbt);
