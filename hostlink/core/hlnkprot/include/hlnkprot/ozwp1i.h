// The inbound P1 processor of the host link: checks and reads the envelope of
// each PDU a transport program received, delivers to the inbound P2 processor
// when the recipient node is this node, and otherwise routes the conversation
// onward over TCP/IP.
#pragma once

#include <cstdint>

#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

// ProcessPDU.Indication (envelope and content in host byte order; both null
// for a confirmation request of the partner) and DISCONNECT.Indication.
// *result is 0 or this layer's return code; a failure fills the empty error
// report with "MR%02X%02X".
void ozwp1i(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result);
