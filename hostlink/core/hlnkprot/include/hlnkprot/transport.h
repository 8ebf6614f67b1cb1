// What the outbound transports (TCP/IP and APPC) share: the check of a
// message's body before it is sent, and the record of a partner's error
// report in the node's entry and in the conversation trace.
#pragma once

#include <cstdint>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"

// The body of a message PDU (content X'0120'): 0, or 37 (no descriptor), 33
// (heading fails its check), 36 (heading not X'8121'), 38 (body type not a
// data id), 39 (record length minus body length not 4). *heading is the
// heading behind the content.
uint32_t ozwCheckBody(const DE_PFX* content, const PDU_BPD* body, const DE_PFX** heading);

// Records a well-formed partner report (host form) in the node's entry (the
// routing fields when routing) and traces it with the layer's prefix
// ("OZWTCO", "HLAPOU"): the partner's system type, its error words and the
// explanation of its diagnostic code.
void ozwRecordPartnerReport(SP_PARM_AREA* sp, ACT_ISC_ENTRY* isc, bool routing, const unsigned char* report,
                            const char* prefix);
