// hlapou: the outbound APPC transport of the host link, loaded by name by the
// P1 layers. It carries one conversation per process over CPI-C: every PDU
// segment is one logical record, the end of a PDU the record X'0004' X'81FF',
// and CPI-C's own confirmation and error verbs stand in for the trailer codes
// of the TCP/IP framing.
//
// A call on a conversation that is already gone (deallocated after a time-out,
// an abend or an error) sends nothing and fails with this layer's code for the
// call and the reason CM_PROGRAM_STATE_CHECK, so that the sender never takes a
// message that was not sent for confirmed.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkcomn/textsec.h"
#include "hlnkprot/ozwtco.h"
#include "hlnkprot/transport.h"
#include "osfacet/signals.h"

namespace {

// Return codes of hlapou (error class 4).
enum : uint32_t {
    APOU_INVALID_SP = 4,
    APOU_BAD_REPORT = 7,
    APOU_ABEND = 8,
    APOU_BAD_ENVELOPE = 30,
    APOU_BAD_CONTENT = 31,
    APOU_BAD_CONTENT_ID = 35,
    APOU_INIT_FAILED = 40,
    APOU_PASSWORD_FAILED = 41,
    APOU_ALLOCATE_FAILED = 42,
    APOU_SEND_FAILED = 43,
    APOU_SEND_CONFIRM_FAILED = 44,
    APOU_CONFIRM_FAILED = 45,
    APOU_PROBE_FAILED = 46,
    APOU_MESSAGE_FAILED = 47,
    APOU_REPORT_FAILED = 48,
    APOU_DEALLOCATE_FAILED = 49,
    APOU_PARTNER_REPORT = 99,
};

constexpr long kAllocateTimeout = 20;
constexpr long kSendTimeout = 90;
constexpr long kLongTimeout = 3600;
constexpr uint32_t kSendBuffer = 32768;
constexpr uint32_t kSegmentData = 32740;
constexpr uint32_t kReportRoom = 1024;

std::unique_ptr<QRXSNA> conv;
bool allocated = false;
// Set when the conversation went through an error, a time-out or an abend;
// a later call on it fails instead of answering 0.
bool lost = false;
volatile bool abendRequest = false;
bool handlerInstalled = false;
bool errorReportFlag = false;
unsigned char sendBuffer[kSendBuffer];
unsigned char receiveBuffer[kReportRoom];
unsigned char reportBuffer[kReportRoom];
uint32_t rc = 0, rs = 0;
long lastCpicRc = 0;
// The caller's area stays valid for the whole conversation; the signal
// handler traces through it.
SP_PARM_AREA* spArea = nullptr;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    if (spArea == nullptr || spArea->traceFile == nullptr || spArea->traceLevel == 9) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(spArea->traceFile, format, args);
    va_end(args);
    std::fflush(spArea->traceFile);
}

uint32_t now() { return static_cast<uint32_t>(std::time(nullptr)); }

// How long one second of the layer's time-outs lasts (a setting for tests:
// OZW_APOU_SECOND_MS); the wrapper waits in whole seconds, at least one.
long scaled(long seconds) {
    const char* s = std::getenv("OZW_APOU_SECOND_MS");
    const long ms = s != nullptr ? std::atol(s) : 1000;
    if (ms <= 0 || ms == 1000) return seconds;
    return std::max(1L, (seconds * ms + 999) / 1000);
}

const char* timeText() {
    static char when[16];
    const std::time_t t = std::time(nullptr);
    std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
    return when;
}

void onSignal30(int number) {
    if (localSignals != nullptr) localSignals->signal(30, QRX_SIG_DFL);
    abendRequest = true;
    trace("\nHLAPOU_sgu Signal %d received on %s\n", number, timeText());
}

void conversationGone() {
    allocated = false;
    lost = true;
}

void abendDeallocate() {
    if (conv) lastCpicRc = conv->cpicDeallocate(CM_DEALLOCATE_ABEND, scaled(kAllocateTimeout));
    conversationGone();
}

void timeoutHandling() {
    trace("\nHLAPOU_abr Timeout expired during CPI-C call on %s\n", timeText());
    abendDeallocate();
}

long confirmTimeout(const ACT_ISC_ENTRY* isc) { return (isc->iscFlags & 0x40) ? kLongTimeout : kSendTimeout; }

// One logical record: the CPI-C code, -1 after a time-out (the conversation
// then abended), -2 when the wait for the wrapper's worker failed.
long sendRecord(unsigned char* data, uint32_t length, long timeout) {
    long rts = 0;
    lastCpicRc = conv->cpicSend(data, static_cast<long>(length), &rts, scaled(timeout));
    if (lastCpicRc == QRX_CPIC_THREAD_TIMEOUT) timeoutHandling();
    return lastCpicRc;
}

// An element in host form, converted into the send buffer and sent as one
// record.
long sendElement(const void* element, long timeout) {
    const uint16_t length = static_cast<const DE_PFX*>(element)->length;
    if (ozwcvo(element, sendBuffer, nullptr) != 0) return CM_PROGRAM_PARAMETER_CHECK;
    return sendRecord(sendBuffer, length, timeout);
}

// The partner's answer after a failed send or confirm with the CPI-C code.
void examineAnswer(SP_PARM_AREA* sp, ACT_ISC_ENTRY* isc, bool routing, ERR_REPORT* report, long code) {
    if (code == CM_PROGRAM_ERROR_PURGING) {
        long dataReceived = 0, length = 0, status = 0, rts = 0;
        const long got = conv->cpicReceive(receiveBuffer, sizeof receiveBuffer, &dataReceived, &length, &status, &rts, -1);
        if (got == CM_OK) {
            if (dataReceived != CM_NO_DATA_RECEIVED && length > 0) {
                errorReportFlag = true;
                const uint32_t n = static_cast<uint32_t>(length);
                if (ozwTcoTakeReport(receiveBuffer, n, reportBuffer)) {
                    if (report != nullptr) {
                        auto* out = reinterpret_cast<unsigned char*>(report);
                        std::memcpy(out, reportBuffer, n);
                        std::memset(out + n, 0, kReportRoom - n);
                    }
                    ozwRecordPartnerReport(sp, isc, routing, reportBuffer, "HLAPOU");
                    sp->errReportReceived = 1;
                } else {
                    trace("\nHLAPOU_err Error report from partner cannot be interpreted");
                    for (uint32_t i = 0; i < std::min<uint32_t>(n, 64); ++i) trace("%s%02X", i % 16 ? " " : "\n", receiveBuffer[i]);
                    trace("\n");
                }
            }
            if (status == CM_CONFIRM_RECEIVED || status == CM_CONFIRM_DEALLOC_RECEIVED) {
                long rts2 = 0;
                conv->cpicSendError(&rts2, scaled(kSendTimeout));
                if (status == CM_CONFIRM_DEALLOC_RECEIVED) conversationGone();
            }
        } else if (got < CM_PROGRAM_ERROR_NO_TRUNC || got > CM_PROGRAM_STATE_CHECK) {
            conversationGone();
        }
        return;
    }
    if (code == CM_PRODUCT_SPECIFIC_ERROR || code == CM_PROGRAM_PARAMETER_CHECK || code == CM_PROGRAM_STATE_CHECK) return;
    if (allocated) conversationGone();
}

// After a failed step: 99 or 7 when the partner sent error data.
void takeErrorAnswer(SP_PARM_AREA* sp) {
    if (!errorReportFlag) return;
    rc = sp->errReportReceived ? APOU_PARTNER_REPORT : APOU_BAD_REPORT;
}

// The end of a PDU after its records: 0, or 43 / 44 with the CPI-C code in
// *code. sendFailed carries the code of an earlier failing send of the PDU.
uint32_t endOfPdu(SP_PARM_AREA* sp, ACT_ISC_ENTRY* isc, long* code) {
    const long timeout = confirmTimeout(isc);
    if (*code == QRX_CPIC_WAIT_FAILED) {
        char text[300] = "";
        conv->cpicError(text);
        trace("HLAPOU_trl Wait for thread failed in CPI-C layer. Error text:\n%s\n", text);
        *code = CM_OK;
    }
    if (*code != CM_OK) return APOU_SEND_FAILED;
    uint32_t failed = APOU_SEND_FAILED;
    if (sp->confirmRequest) {
        const long set = conv->cpicSetSendType(CM_SEND_AND_CONFIRM);
        sp->confirmRequest = 0;
        failed = APOU_SEND_CONFIRM_FAILED;
        trace("HLAPOU_trl Transfer conf req    at %s, RC = %ld\n", timeText(), set);
    }
    static unsigned char endRecord[4] = {0x00, 0x04, 0x81, 0xFF};
    *code = sendRecord(endRecord, sizeof endRecord, timeout);
    trace("HLAPOU_trl Return from cmsend   at %s, CM RC = %ld\n", timeText(), *code);
    if (*code == QRX_CPIC_THREAD_TIMEOUT) trace("HLAPOU_trl Partner did not respond within %ld seconds\n", timeout);
    if (allocated) conv->cpicSetSendType(CM_BUFFER_DATA);
    return *code == CM_OK ? 0 : failed;
}

void resetStatus(ACT_ISC_ENTRY* isc, bool routing) {
    if (routing) {
        isc->outApplRouteRc = isc->outApplRouteRs = isc->outApplRouteErr = 0;
    } else {
        isc->outApplRc = isc->outApplRs = isc->outApplErr = 0;
        isc->outApplLastActivity = now();
    }
}

// The conversation security of slot 1: "PROGRAM" with the user id and its
// password, "SAME" with a user id only, else "NONE". 0, or the failing call's
// code with *passwordStep set when it was a password call.
long setSecurity(SP_PARM_AREA* sp, ACT_ISC_ENTRY* isc, bool* passwordStep) {
    ACT_CSI_SLOT& slot = isc->csi[0];
    trace("HLAPOU_con Conv. security type  is ");
    if (slot.userId[0] == 0) {
        trace("NONE\n");
        return CM_OK;
    }
    char user[9] = {};
    std::memcpy(user, slot.userId, 8);
    if (slot.state == OZW_CSI_STATE_NONE) {
        trace("SAME\n");
        return conv->cpicSetConvSecurityType(CM_SECURITY_SAME);
    }
    trace("PROGRAM\n");
    *passwordStep = true;
    char password[9] = {};
    ozwAdec(sp->act, isc, password, 1);
    long r = conv->cpicSetConvSecurityType(CM_SECURITY_PROGRAM);
    if (r == CM_OK) r = conv->cpicSetConvSecurityUID(user);
    if (r == CM_OK) r = conv->cpicSetConvSecurityPasswd(password);
    // The clear password leaves the working buffer at once.
    std::memcpy(password, "XXXXXXXX", 8);
    return r;
}

void connect(SP_PARM_AREA* sp, DE_PFX* probe, ACT_ISC_ENTRY* isc, bool routing, ERR_REPORT* report) {
    resetStatus(isc, routing);
    trace("\nHLAPOU_con Service Primitive    is CONNECT.Request\n");
    trace("HLAPOU_con Symbolic destination is %s \n", isc->symbolicDestination);
    if (probe == nullptr) {
        rc = APOU_BAD_ENVELOPE;
        return;
    }
    if (const uint16_t check = ozwcde(probe, nullptr); check != 0) {
        rc = APOU_BAD_ENVELOPE;
        rs = check;
        return;
    }
    if (allocated) abendDeallocate();  // a connect starts a new conversation
    char* dest = isc->symbolicDestination;
    const size_t used = strnlen(dest, 8);
    std::memset(dest + used, ' ', 8 - used);
    dest[8] = 0;
    unsigned char name[9];
    std::memcpy(name, dest, 9);
    conv = std::make_unique<QRXSNA>();
    lost = false;
    long r = conv->cpicInitConv(name);
    if (r != CM_OK) {
        rc = APOU_INIT_FAILED;
        rs = static_cast<uint32_t>(r);
        lastCpicRc = r;
        trace("HLAPOU_con Initialize outbound SNA APPC conversation failed\n");
        return;
    }
    if (isc->tpName[0] != 0) {
        char tp[9] = {};
        std::memcpy(tp, isc->tpName, 8);
        r = conv->cpicSetTPName(tp);
    }
    bool passwordStep = false;
    if (r == CM_OK) r = setSecurity(sp, isc, &passwordStep);
    if (r != CM_OK && passwordStep) {
        rc = APOU_PASSWORD_FAILED;
        rs = static_cast<uint32_t>(r);
        lastCpicRc = r;
        return;
    }
    if (r == CM_OK) {
        r = conv->cpicAllocate(scaled(kAllocateTimeout));
        if (r == QRX_CPIC_THREAD_TIMEOUT) {
            trace("HLAPOU_con CMALLC timed out, CM_RC set to CM_UNSUCCESSFUL\n");
            r = CM_UNSUCCESSFUL;
        }
    }
    if (r != CM_OK) {
        trace("HLAPOU_con Allocate outbound SNA APPC conversation failed\n");
        rc = APOU_ALLOCATE_FAILED;
        rs = static_cast<uint32_t>(r);
        lastCpicRc = r;
        conversationGone();
        return;
    }
    allocated = true;
    long code = sendElement(probe, kSendTimeout);
    if (const uint32_t failed = endOfPdu(sp, isc, &code); failed != 0) {
        rc = APOU_PROBE_FAILED;
        rs = static_cast<uint32_t>(code);
        if (allocated) examineAnswer(sp, isc, routing, report, code);
        takeErrorAnswer(sp);
    }
}

// The heading behind the content in the send buffer, the body length in
// network order there (the caller's heading stays as it is), then the body in
// records of at most 32740 data bytes, each with its 8-byte head written over
// the 8 bytes in front of its data and restored after the send.
long sendMessage(DE_PFX* content, const DE_PFX* heading, PDU_BPD* body, ACT_ISC_ENTRY* isc) {
    const uint16_t contentLength = content->length;
    if (ozwcvo(content, sendBuffer, nullptr) != 0 || ozwcvo(heading, sendBuffer + contentLength, nullptr) != 0)
        return CM_PROGRAM_PARAMETER_CHECK;
    uint32_t bodyLength = 0;
    std::memcpy(&bodyLength, reinterpret_cast<const unsigned char*>(heading) + 8, 4);
    const uint32_t network = __builtin_bswap32(bodyLength);
    std::memcpy(sendBuffer + contentLength + 8, &network, 4);
    long code = sendRecord(sendBuffer, contentLength + 12u, kSendTimeout);
    unsigned char* data = body->record + 8;
    for (uint32_t at = 0; code == CM_OK && at < bodyLength; at += kSegmentData) {
        const uint32_t piece = std::min(kSegmentData, bodyLength - at);
        unsigned char* head = data + at - 8;
        unsigned char saved[8];
        std::memcpy(saved, head, 8);
        const uint16_t segment = static_cast<uint16_t>(piece + 8);
        head[0] = static_cast<unsigned char>(segment >> 8);
        head[1] = static_cast<unsigned char>(segment);
        head[2] = static_cast<unsigned char>(body->bodyId >> 8);
        head[3] = static_cast<unsigned char>(body->bodyId);
        std::memset(head + 4, 0, 4);
        code = sendRecord(head, segment, kSendTimeout);
        std::memcpy(head, saved, 8);
        isc->outApplLastActivity = now();
    }
    return code;
}

void sendPdu(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ACT_ISC_ENTRY* isc, bool routing,
             ERR_REPORT* report) {
    isc->outApplLastActivity = now();
    trace("\nHLAPOU_snd Service Primitive    is SendPDU.Request\n");
    if (const uint16_t check = ozwcde(envelope, nullptr); check != 0) {
        rc = APOU_BAD_ENVELOPE;
        rs = check;
        return;
    }
    if (content == nullptr) {
        rc = APOU_BAD_CONTENT;
        return;
    }
    if (const uint16_t check = ozwcde(content, nullptr); check != 0) {
        rc = APOU_BAD_CONTENT;
        rs = check;
        return;
    }
    trace("HLAPOU_snd Envelope %04X (%u bytes), content %04X (%u bytes)\n", envelope->id, envelope->length, content->id,
          content->length);
    if (content->id != 0x0112 && content->id != 0x0120) {
        rc = APOU_BAD_CONTENT_ID;
        rs = content->id;
        return;
    }
    const uint32_t failedCode = content->id == 0x0112 ? APOU_REPORT_FAILED : APOU_MESSAGE_FAILED;
    // The body is checked before anything is sent, so that a bad message
    // never leaves half a PDU on the conversation.
    const DE_PFX* heading = nullptr;
    if (content->id == 0x0120) {
        if (const uint32_t check = ozwCheckBody(content, body, &heading); check != 0) {
            rc = check;
            return;
        }
        trace("HLAPOU_snd Body part %04X, record length %u\n", body->bodyId,
              static_cast<unsigned>(body->record[4] | body->record[5] << 8 | body->record[6] << 16 | body->record[7] << 24));
    }
    if (!allocated) {
        rc = failedCode;
        rs = CM_PROGRAM_STATE_CHECK;
        return;
    }
    long code = sendElement(envelope, kSendTimeout);
    if (code == CM_OK) {
        if (content->id == 0x0112) code = sendElement(content, kSendTimeout);
        else code = sendMessage(content, heading, body, isc);
    }
    if (endOfPdu(sp, isc, &code) != 0) {
        rc = failedCode;
        rs = static_cast<uint32_t>(code);
        if (allocated) examineAnswer(sp, isc, routing, report, code);
        takeErrorAnswer(sp);
    }
}

void confirmationRequest(SP_PARM_AREA* sp, ACT_ISC_ENTRY* isc, bool routing, ERR_REPORT* report) {
    sp->confirmRequest = 0;
    if (!allocated) {
        rc = APOU_CONFIRM_FAILED;
        rs = CM_PROGRAM_STATE_CHECK;
        return;
    }
    const long timeout = confirmTimeout(isc);
    trace("HLAPOU_rtc Request confirmation at %s with %ld sec timeout\n", timeText(), timeout);
    long rts = 0;
    lastCpicRc = conv->cpicConfirm(&rts, scaled(timeout));
    trace("HLAPOU_rtc Return from cmcfm    at %s\n", timeText());
    if (lastCpicRc == CM_OK) return;
    if (lastCpicRc == QRX_CPIC_THREAD_TIMEOUT) {
        timeoutHandling();
        trace("HLAPOU_rtc Partner did not respond within %ld seconds\n", timeout);
    }
    rc = APOU_CONFIRM_FAILED;
    rs = static_cast<uint32_t>(lastCpicRc);
    if (allocated) examineAnswer(sp, isc, routing, report, lastCpicRc);
    takeErrorAnswer(sp);
}

void disconnect() {
    trace("\nHLAPOU_dsc Service Primitive    is DISCONNECT.Request\n");
    if (allocated) {
        lastCpicRc = conv->cpicDeallocate(CM_DEALLOCATE_FLUSH, scaled(kAllocateTimeout));
        allocated = false;
        if (lastCpicRc != CM_OK) {
            rc = APOU_DEALLOCATE_FAILED;
            rs = static_cast<uint32_t>(lastCpicRc);
        }
    } else if (lost) {
        // What was sent last was never confirmed: the end says so.
        rc = APOU_SEND_FAILED;
        rs = CM_PROGRAM_STATE_CHECK;
    }
    lost = false;
    conv.reset();
}

void recordStatus(ACT_ISC_ENTRY* isc, bool routing) {
    const uint16_t err = static_cast<uint16_t>(lastCpicRc < 0 ? 0 : lastCpicRc);
    if (routing) {
        if (isc->outApplRouteRc != 0) return;
        isc->outApplRouteRc = static_cast<uint16_t>(rc);
        isc->outApplRouteRs = static_cast<uint16_t>(rs);
        isc->outApplRouteErr = err;
    } else {
        if (isc->outApplRc != 0) return;
        isc->outApplRc = static_cast<uint16_t>(rc);
        isc->outApplRs = static_cast<uint16_t>(rs);
        isc->outApplErr = err;
        isc->outApplLastActivity = now();
    }
}

}  // namespace

extern "C" void hlapou(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report,
                       uint32_t* result) {
    spArea = sp;
    if (!handlerInstalled && localSignals != nullptr) {
        localSignals->signal(30, onSignal30);
        handlerInstalled = true;
    }
    rc = rs = 0;
    lastCpicRc = 0;
    errorReportFlag = false;
    sp->errReportReceived = 0;
    const bool routing = sp->connectionNode != nullptr;
    ACT_ISC_ENTRY* isc = routing ? sp->connectionNode : sp->partnerNode;
    if (isc == nullptr) {
        rc = APOU_INIT_FAILED;
    } else if (!abendRequest) {
        switch (sp->spId) {
            case OZW_SP_CONNECT_REQ: connect(sp, envelope, isc, routing, report); break;
            case OZW_SP_SENDPDU_REQ:
                if (envelope != nullptr) sendPdu(sp, envelope, content, body, isc, routing, report);
                else confirmationRequest(sp, isc, routing, report);
                break;
            case OZW_SP_DISCONNECT_REQ: disconnect(); break;
            default:
                rc = APOU_INVALID_SP;
                rs = sp->spId;
                trace("HLAPOU_int Invalid Service Primitive received, SP_ID is %d\n", sp->spId);
        }
    }
    if (abendRequest) {
        if (allocated) {
            trace("\nHLAPOU_trm SIGUSR1 has been received on %s\n", timeText());
            const long dealloc = conv->cpicDeallocate(CM_DEALLOCATE_ABEND, scaled(kAllocateTimeout));
            trace("HLAPOU_trm Cm_Deallocate_abend RC = %ld\n", dealloc);
            conversationGone();
            if (rc == 0) rc = APOU_ABEND, rs = static_cast<uint32_t>(dealloc);
        } else if (rc == 0) {
            // No primitive is served once the abend was asked for.
            rc = APOU_ABEND;
        }
    }
    if (rc != 0 && isc != nullptr) recordStatus(isc, routing);
    trace("HLAPOU_trm RC = %2.2X , RS = %2.2X \n", rc, rs);
    if (rc != 0 && lastCpicRc > 0) trace("HLAPOU_trm UXQ error number     is %04ld \n", lastCpicRc);
    *result = rc;
    if (rc != 0 && report != nullptr && report->length == 0) {
        char diag[7];
        std::snprintf(diag, sizeof diag, "TS%02X%02X", rc & 0xFF, rs & 0xFF);
        ozwGerr(report, diag);
        trace("HLAPOU_trm Report diag code     is %s\n", diag);
    }
}
