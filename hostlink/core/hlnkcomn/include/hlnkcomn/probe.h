// The PDU pieces built by the common library rather than by the layer that
// sends them: the probe, the conversation security information (CSI) and the
// error report of a failing layer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"

#pragma pack(push, 1)
// The 25-byte error report element X'1500', in host byte order.
struct ERR_REPORT {
    uint16_t length;  // 25
    uint16_t id;      // X'1500'
    uint16_t rcLength;
    uint16_t rcId;    // X'9501'
    unsigned char rc[2];  // "08" in EBCDIC
    uint16_t diagLength;
    uint16_t diagId;  // X'9502'
    unsigned char diag[6];  // the diagnostic code in EBCDIC
    uint16_t typeLength;
    uint16_t typeId;  // X'B006'
    unsigned char systemType;  // X'D5'
};
#pragma pack(pop)
static_assert(sizeof(ERR_REPORT) == 25);

// Results of ozwRcsi (error class 12).
enum : uint16_t {
    OZW_CSI_OK = 0,
    OZW_CSI_NO_USER = 62,
    OZW_CSI_NO_METHOD = 63,
    OZW_CSI_BAD_METHOD = 64,
    OZW_CSI_NO_PASSWORD = 65,
    OZW_CSI_NO_CONTROL = 66,
};

// Builds the probe segment X'0100' from the P1 parameters and slot 1 of the
// partner's ISC entry, in host byte order. The probe buffer holds 512 bytes
// and one spare.
void ozwGprb(void* probe, P1_PARM_AREA* p1, ACT_HEADER* act, ACT_ISC_ENTRY* isc);

// Appends X'A109', X'A10A' and X'B005' for userId and password (8 characters
// and a terminator) and returns the address behind them. The password buffer
// holds 8 zero bytes afterwards. nodeName is not used.
unsigned char* ozwGcsi(void* element, const char* nodeName, const char* userId, char* password,
                       const unsigned char* method);

// Reads the user id and recovers the clear password from a conversation
// security element (X'1003' or X'1004') that ozwcde accepted. 0 or 62 to 66.
// userId and password are 9-byte buffers. nodeName is not used.
uint16_t ozwRcsi(const void* csi, const char* nodeName, char* userId, char* password, FILE* trace);

// The time stamp of the scrambling (X'A10A', seconds since 1970) of a
// conversation security element into stamp: false when it has none.
bool ozwCsiTime(const void* csi, uint32_t* stamp);

// How far (in seconds) the time stamp of a received CSI may lie from the
// receiver's clock: the setting QRX_HL_CSI_WINDOW_S, default 600. A probe
// recorded off the line is refused once it is older.
uint32_t ozwCsiWindow();

// Whether a conversation user may speak for the node that originated a probe.
enum : int {
    OZW_ORIGIN_OK = 0,
    OZW_ORIGIN_UNKNOWN_NODE = 1,  // no originator node, or no ISC entry for it
    OZW_ORIGIN_OTHER_USER = 2,    // not the conversation user configured for the node
    OZW_ORIGIN_OTHER_HOST = 3,    // the node names a host, and the peer is none of its addresses
};
// Looks the originator node of probe (X'1001' X'A101') up in the ACT; a node
// reached through a gateway is answered for by the gateway's entry. The user
// must be the entry's conversation security user (slot 1, letter case aside),
// and, when peerAddress is given and the entry names a host, the peer address
// must be one of that host's. node receives the originator node (9 bytes).
int ozwCheckProbeOrigin(const void* probe, ACT_HEADER* act, const char* user, const char* peerAddress, char* node);

// Fills the error report with return code "08" and the 6-character diagnostic code.
void ozwGerr(ERR_REPORT* report, const char* diagnostic);
