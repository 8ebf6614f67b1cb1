// The outbound P1 processor of the host link: CONNECT.Request (the probe,
// with one alternate route and one try over the partner's gateway node),
// SUBMIT.Request (the P1 envelope X'0102' of a message or status report, or
// without P1 parameters a confirmation request) and DISCONNECT.Request.
// The adjacent node is kept for the life of the process; after a switch to
// the gateway later connects go there directly.
#pragma once

#include <cstdint>

#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

// *result is 0 or this layer's return code (4, 5, 10, 15, 31, 80, 81, 84, 90,
// 91, 94); a failure fills the empty error report with "MS%02X%02X".
void ozwp1o(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result);
