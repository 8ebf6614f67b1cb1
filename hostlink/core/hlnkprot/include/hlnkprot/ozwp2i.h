// The inbound P2 processor of the host link: the partner's right to the
// receiving ASP, the P2 PDU read into the P2 parameters, the message text
// security, the ASP commands and probes, and the calls of the AS interface.
#pragma once

#include <cstdint>

#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

// TEST.Indication, DELIVER.Indication (content: the P2 PDU in host byte
// order, followed by its body part heading; body: the received body) and
// DISCONNECT.Indication. *result is 0 or this layer's return code; a failure
// fills the empty error report with "HR%02X%02X".
void ozwp2i(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result);

// Whether the conversation user (lower-cased in place) is admitted by the
// access list (user ids separated by blanks; "#" admits everyone, "#user" and
// "user" the user).
bool OzwAccessAdmits(const char* list, char* user);
