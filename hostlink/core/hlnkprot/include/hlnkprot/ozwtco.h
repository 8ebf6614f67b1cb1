// The outbound TCP/IP transport of the host link: one conversation per
// process over a TCP connection to the partner node's host, in the framing
// that the inbound program hltcin receives.
#pragma once

#include <cstdint>

#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

// Return codes of ozwtco (error class 5) and the codes of its confirmation wait.
enum : uint32_t {
    OZW_TCO_INVALID_SP = 4,
    OZW_TCO_BAD_REPORT = 7,
    OZW_TCO_NO_HOST = 10,
    OZW_TCO_BAD_ENVELOPE = 30,
    OZW_TCO_BAD_CONTENT = 31,
    OZW_TCO_BAD_CONTENT_ID = 35,
    OZW_TCO_CONNECT_FAILED = 40,
    OZW_TCO_SHORT_SEND = 42,
    OZW_TCO_CONFIRM_FAILED = 44,
    OZW_TCO_PROBE_FAILED = 46,
    OZW_TCO_MESSAGE_FAILED = 47,
    OZW_TCO_REPORT_FAILED = 48,
    OZW_TCO_PARTNER_REPORT = 99,
    OZW_TCO_WAIT_SHORT_F0 = 42,
    OZW_TCO_WAIT_ANSWERED = 43,
    OZW_TCO_WAIT_NO_ANSWER = 45,
};

// The room of the caller's error report: a partner's report is copied in with
// up to this many bytes.
constexpr uint32_t OZW_TCO_REPORT_ROOM = 1024;

// The layer entry: CONNECT.Request (probe as envelope), SendPDU.Request (with
// an envelope: a message or status report; without: a confirmation request)
// and DISCONNECT.Request. *result is 0 or this layer's return code.
void ozwtco(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report,
            uint32_t* result);

// The length of a partner's answer from its first five bytes: 0 for the
// confirmation trailer, else the length L of the error report they begin
// (5 < L <= 4096 is read on), or -1 when L cannot be a report's length.
int32_t ozwTcoAnswerLength(const unsigned char* first5);
// Takes a partner's whole error report (length bytes in network order, read
// into wire): converts it into host form in hostForm (the same room) and
// reports whether it is well formed (a X'1500' that passes the check, with
// X'9501' and X'9502' as its first two children).
bool ozwTcoTakeReport(const unsigned char* wire, uint32_t length, unsigned char* hostForm);
