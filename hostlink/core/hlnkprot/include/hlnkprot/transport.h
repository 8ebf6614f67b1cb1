// What the outbound transports (TCP/IP and APPC) share: the check of a
// message's body before it is sent, and the record of a partner's error
// report in the node's entry and in the conversation trace.
#pragma once

#include <cstdint>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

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

// The layer entry of a transport (ozwtco, hlapou).
using OzwTransport = void (*)(SP_PARM_AREA*, DE_PFX*, DE_PFX*, PDU_BPD*, ERR_REPORT*, uint32_t*);

// The APPC transport's entry, loading the library hlapou by its name from the
// installation's lib directory on the first call, with the trace lines of the
// layer's prefix ("OZWP1O", "OZWP1R"). Null when it cannot be loaded (*error:
// the run-time library's error number).
OzwTransport ozwLoadAppcTransport(SP_PARM_AREA* sp, const char* prefix, uint32_t* error);
