// What the inbound transport programs (TCP/IP and APPC) share: the PDU they
// rebuild from a conversation's segments and pass to the inbound P1 layer,
// the trace file generations of a partner and the explanation lines of an
// error report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

// The PDU of an inbound conversation: the envelope, the content (a heading
// with its body part heading behind it, or a status report) and the body
// record that the body part data fill. Each step answers 0 or the program's
// return code, with the reason in *reason; the segments it takes have passed
// the transport's own framing and are in host byte order.
struct OzwInboundPdu {
    std::vector<unsigned char> envelope, content, record;
    PDU_BPD bpd{};

    // A body record of 4096 bytes.
    OzwInboundPdu();
    // A new PDU: no envelope, no content, an empty body.
    void clear();
    void resetBody();
    bool isProbe() const;

    // The first segment: a probe or message envelope (10) that passes the check (30).
    uint32_t takeEnvelope(const DE_PFX* segment, uint32_t* reason);
    // A heading or status report: after the envelope and only once (12), and
    // one that passes the check (31 for a heading, 32 for a report).
    uint32_t takeContent(const DE_PFX* segment, uint32_t* reason);
    // Room in the body record for bodyLength bytes of data: true when the
    // record was made larger (in whole 4096 bytes; the body is empty again).
    bool makeRoom(uint32_t bodyLength);
    // Body part data: after the content (16), at least a prefix and the
    // 4-byte heading (34), of the one body part id of the PDU (15), within
    // the body record (14).
    uint32_t takeBodyData(const DE_PFX* segment, uint32_t* reason);
    // A complete message PDU: its content is a heading or status report
    // (21), a heading has body part data (23) of some length (22).
    uint32_t checkMessage(uint32_t* reason) const;
    // Passes the PDU to the inbound P1 layer: 0, or 86 (probe) or 87
    // (message) with the layer's code as the reason.
    uint32_t passToP1(SP_PARM_AREA* sp, ERR_REPORT* report, uint32_t* reason);
};

// Opens the next trace generation <directory>/<base>.<nnn> of the ACT's trace
// directory (the first free one of wrap, the one after it deleted) and writes
// "<program> Trace file is <path>" into it. Null without a trace level or
// directory, and when the file cannot be opened (*failure: the path and errno).
FILE* ozwOpenTraceGeneration(const ACT_HEADER* act, const std::string& base, unsigned char level,
                             unsigned char wrap, const char* program, std::string* failure);

// Appends to the report (in a room of 1024 bytes) the explanation of its
// diagnostic code for a partner that named its system type: a heading line
// with the local node, then the explanation's lines; a report that already
// carries explanations stays as it is.
void ozwExplainReport(ERR_REPORT* report, const char* partnerSystem, const ACT_HEADER* act);
