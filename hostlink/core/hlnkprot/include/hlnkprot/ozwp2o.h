// The outbound P2 processor of the host link: the message heading IM_ASPDU
// (X'0120', followed by its body part heading) and the status report SR_ASPDU
// (X'0112') built from the P2 parameters, the message text security (its own,
// or a security user exit from the instance's user-exit directory), and the
// calls of the P1 processor below.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

// The blocks a security user exit is called with.
struct SX_PARM_AREA {
    uint16_t function;  // 1 connect, 2 submit message, 3 submit status report, 4 disconnect
    int32_t rc;
    int32_t rs;
    const char* rcText;
    const char* rsText;
    const char* aspName;
    const char* securityKeyInfo;
    unsigned char encrypt;
    unsigned char authenticate;
    unsigned char* encControl;
    unsigned char* authControl;
    unsigned char* exitElement;
    const char* buckslip;
    unsigned char traceLevel;
    FILE* traceFile;
    ACT_HEADER* act;
    ACT_ASP_ENTRY* asp;
    void* p2;
};

struct SX_BODY_AREA {
    uint16_t code;  // 1 X'8132', 2 X'8122', 3 X'8133', 4 X'8123', 0 any other
    int32_t capacity;
    int32_t length;
    unsigned char* data;
};

using OzwSecurityExit = void (*)(SX_PARM_AREA*, SX_BODY_AREA*, int32_t*);

// The exit's blocks at the start of a conversation, for both P2 layers: both
// cleared, then the ASP's name, key information and text security, the trace
// file, the ACT and the ASP entry.
void OzwExitStart(SX_PARM_AREA* parm, SX_BODY_AREA* block, const SP_PARM_AREA* sp);
// The body block's code of a body part id (see SX_BODY_AREA), and the body
// part id of a code (0 for a code outside 1 to 4).
uint16_t OzwExitBodyCode(uint16_t bodyId);
uint16_t OzwExitBodyId(uint16_t code);
// The body block of a body part record for the exit, and the record back from
// the block the exit answered with, for both P2 layers. The record leads with
// its capacity and its length word; the block's capacity leaves out both
// words, its length the length word. Back, the record starts where the exit
// left the text and takes the block's capacity and length; the body part id
// stays the caller's to change. Without a record neither does anything, and
// the way back says so with false.
void OzwExitBodyFromRecord(SX_BODY_AREA* block, const PDU_BPD* body);
bool OzwExitBodyToRecord(const SX_BODY_AREA* block, PDU_BPD* body);

// The network indication of X'9602' for the field netw of a message: 1 X'E2',
// 2 X'E6', 3 X'D7', 4 X'E4', otherwise the letter in netw's second byte.
unsigned char ozwNetworkIndication(int16_t netw);

// The P2 PDUs as ozwp2o sends them, in host byte order in the layer's buffer
// (valid until its next use): the message heading followed by its body part
// heading X'8121', and the status report.
DE_PFX* OzwBuildHeading(const P2_MH_PRM_AREA* h, const PDU_BPD* body);
DE_PFX* OzwBuildStatusReport(const P2_SR_PRM_AREA* r);

// p2 is a P2_MH_PRM_AREA or a P2_SR_PRM_AREA (by its type). *result is 0 or
// this layer's return code (4, 15, 16, 35, 80, 81, 84); a failure fills the
// empty error report with "HS%02X%02X".
void ozwp2o(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report, uint32_t* result);
