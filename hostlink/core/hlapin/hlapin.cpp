// hlapin: the transaction program that receives one host link conversation
// over APPC. It accepts the conversation the SNA server started it for,
// receives the logical records of the APPC framing, rebuilds each PDU, passes
// PDUs and confirmation requests to the inbound P1 processor, confirms with
// Confirmed and rejects with Send_Error and the error report.
//
// The conversation user is the security user id the SNA server hands over with
// the conversation (it checked the password of the allocate); a probe is taken
// only when that user is the one configured for the probe's originating node,
// and, where the probe carries a CSI, only while its time stamp is fresh; the
// ASPs' access lists decide what that user may do. A record is taken only when its
// length is the length its LL field gives, so nothing is read behind it.
// Usage: hlapin [IPC directory]
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "apinrecord.h"
#include "basetool/cmdargs.h"
#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"
#include "evlogwrt/evlogwrt.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/inbound.h"
#include "hlnkprot/ozwp1i.h"
#include "loglibry/loglibry.h"
#include "osfacet/signals.h"

namespace {

const char* kUsage =
    "Usage: hlapin [IPC directory]\n"
    "Receives one host link conversation over APPC. Started by the SNA server (the transaction\n"
    "program starter) for the host link's TP name.\n";

constexpr long kTimeout = 60;
constexpr long kRecordRoom = 32767;

// Return codes of hlapin (error class 11) beyond those it shares with hltcin.
enum : uint32_t {
    APIN_ACT = 5,
    APIN_ABEND = 8,
    APIN_ACCEPT_FAILED = 40,
    APIN_CONFIRMED_FAILED = 43,
    APIN_RECEIVE_FAILED = 45,
    APIN_CONFIRM_IN_PDU = 50,
    APIN_BAD_INDICATORS = 51,
};

QRXSNA* conv = nullptr;
QRXEventLog events;
SP_PARM_AREA sp{};
ACT_HEADER* act = nullptr;
FILE* traceFile = nullptr;
// The step stateMachine() runs next: 0 awaits the first record of a PDU, 1 the further ones, 2
// checks the whole PDU, 3 passes it to P1, 4 confirms, 5 rejects and 6 disconnects. 255 lies
// outside the loop's range and ends it.
int state = 0;
// The failure in hand, 0 for none. fail() keeps the first one, abend() overwrites it, and reject()
// clears it once its report was sent; what is left at the end decides the exit status.
uint32_t rc = 0, rs = 0;
bool accepted = false, active = false, dataReceived = false, confirmRequested = false, deallocated = false;
bool p1Called = false;
// Set by the signal handler and read only at the head of the loop in stateMachine(), so the
// conversation is not taken down in the middle of a step.
volatile bool abendRequest = false;
unsigned char raw[kRecordRoom + 1], segment[kRecordRoom + 1];
long received = 0;
OzwInboundPdu pdu;
// The union lends the report 1024 bytes of room in place. A report.length of 0 means that no
// report exists yet, which is how reject() knows that it must build one.
union {
    ERR_REPORT report;
    unsigned char room[1024];
} r{};
char partnerSystem[5] = "";
char partnerName[18] = "";  // the partner LU, for the diagnosis log

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    if (traceFile == nullptr || sp.traceLevel == 9) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(traceFile, format, args);
    va_end(args);
    // Flushed at each call, because _exit in onSegv writes out no stdio buffers and the last lines
    // before the fault would be lost.
    std::fflush(traceFile);
}

void event(const std::string& text, unsigned long type = 0xC0000003UL) { events.elfEvent(type, text.c_str()); }

// Later failures are dropped, so that one met while cleaning up does not hide the cause. A reason
// given with a dropped code is dropped too.
void fail(uint32_t code, uint32_t reason = 0) {
    if (rc == 0) rc = code, rs = reason;
}

uint16_t be16(const unsigned char* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

// The ACT is shared memory, so a pointer that was good at the start proves nothing later; the name
// at its head is looked at again instead.
bool actValid() { return act != nullptr && std::strncmp(act->name, "OZWACT", 6) == 0; }

const char* timeText() {
    static char when[16];
    const std::time_t t = std::time(nullptr);
    std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
    return when;
}

// A signal 11 ends the process at once and not with 0: no end steps run
// inside the handler, and the supervisor sees that it failed.
void onSegv(int) {
    static const char text[] = "\nHLAPIN_sgv SIGSEGV received\n";
    if (traceFile != nullptr) (void)!write(fileno(traceFile), text, sizeof text - 1);
    _exit(11);
}

void onSignal30(int number) {
    abendRequest = true;
    trace("\nHLAPIN_sgu SIGUSR1 (%d) received on %s\n", number, timeText());
}

// One logical record into raw and, converted, into segment: 0, or 8 with the
// failure set.
int readRecord() {
    dataReceived = confirmRequested = false;
    received = 0;
    long data = 0, length = 0, status = 0, rts = 0;
    const long got = conv->cpicReceive(raw, kRecordRoom, &data, &length, &status, &rts, kTimeout);
    if (got == QRX_CPIC_WAIT_FAILED) {
        char text[300] = "";
        conv->cpicError(text);
        trace("HLAPIN_rds Wait for thread failed in CPI-C layer. Error text:\n%s\n", text);
        return fail(APIN_RECEIVE_FAILED, static_cast<uint32_t>(-got)), 8;
    }
    // An ended conversation is no failure of the read: 0 goes back with dataReceived false and
    // deallocated true, and the caller chooses the next state from these two.
    if (got == CM_DEALLOCATED_NORMAL) {
        trace("HLAPIN_rds Deallocated normal received\n");
        deallocated = true;
        active = false;
        return 0;
    }
    if (got != CM_OK) {
        trace("HLAPIN_rds CPI-C Receive error, CM RC is %ld\n", got);
        // Codes in this range count as a failure. Any other code that gets this far is handled
        // like the partner's normal end, which leaves rc at 0.
        if (got >= CM_PRODUCT_SPECIFIC_ERROR && got <= CM_PROGRAM_STATE_CHECK)
            return fail(APIN_RECEIVE_FAILED, static_cast<uint32_t>(got)), 8;
        deallocated = true;
        active = false;
        return 0;
    }
    if (status == CM_CONFIRM_RECEIVED) {
        trace("HLAPIN_rds Request for confirmation received\n");
        confirmRequested = true;
    } else if (status == CM_CONFIRM_DEALLOC_RECEIVED) {
        trace("HLAPIN_rds Confirm deallocate received\n");
        confirmRequested = deallocated = true;
        active = false;
    }
    if (data == CM_NO_DATA_RECEIVED) return 0;
    dataReceived = true;
    received = length;
    const uint16_t ll = length >= 2 ? be16(raw) : 0;
    const uint16_t id = length >= 4 ? be16(raw + 2) : 0;
    uint32_t reason = 0;
    // Incomplete data means that a part of the record is still outstanding, so its LL cannot be
    // held against what is there. It gets the same code as a wrong length, and segment keeps its
    // old content.
    const uint32_t taken = data == CM_INCOMPLETE_DATA_RECEIVED ? APIN_BAD_RECORD : apinTakeRecord(raw, length, segment, &reason);
    if (taken == APIN_BAD_RECORD)
        trace("HLAPIN_rds Unknown PDU received. Length (network format) is %04X, ID is %04X, received length is %04lX\n",
              ll, id, length);
    if (taken != 0) return fail(taken, reason), 8;
    trace("HLAPIN_rds PDU segment received is %4.4X %4.4X ", ll, id);
    trace(", received length is %4.4lX \n", length);
    return 0;
}

void passConfirmation() {
    uint32_t result = 0;
    sp.spId = OZW_SP_PROCESSPDU_IND;
    // Raised for this one call and lowered right behind it: passPdu() hands the same sp to P1, and
    // a flag left standing would mark the next PDU as a confirmation request.
    sp.confirmRequest = 1;
    ozwp1i(&sp, nullptr, nullptr, nullptr, &r.report, &result);
    sp.confirmRequest = 0;
    p1Called = true;
    if (result != 0) fail(pdu.envelope.empty() || pdu.isProbe() ? 86 : 87, result);
}

ACT_ISC_ENTRY* nodeEntry() { return sp.connectionNode != nullptr ? sp.connectionNode : sp.partnerNode; }

void recordInAct() {
    if (!actValid()) return;
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const uint16_t err = static_cast<uint16_t>(rs);
    if (ACT_ISC_ENTRY* isc = sp.connectionNode; isc != nullptr) {
        isc->inApplLastRouting = now;
        // Codes are stored only over a 0, so the first failure stays readable until something
        // clears it, while the time is renewed at each call. Both codes are cut to 16 bits. The
        // same holds for the two branches below.
        if (isc->inApplRouteRc == 0)
            isc->inApplRouteRc = static_cast<uint16_t>(rc), isc->inApplRouteRs = static_cast<uint16_t>(rs),
            isc->inApplRouteErr = err;
    } else if (ACT_ISC_ENTRY* node = sp.partnerNode; node != nullptr) {
        node->inApplLastActivity = now;
        if (node->inApplRc == 0)
            node->inApplRc = static_cast<uint16_t>(rc), node->inApplRs = static_cast<uint16_t>(rs), node->inApplErr = err;
    } else {
        act->inApplLastActivity = now;
        if (act->inApplRc == 0)
            act->inApplRc = static_cast<uint16_t>(rc), act->inApplRs = static_cast<uint16_t>(rs), act->inApplErr = err;
        trace("HLAPIN     TPI rc saved in ACTH\n");
    }
}

void explainReport() { ozwExplainReport(&r.report, partnerSystem, actValid() ? act : nullptr); }

// A record whose length does not hold ends the conversation: nothing more of
// it is read, and no report goes back into a framing that is lost.
bool endOnBadRecord() {
    if (rc != APIN_BAD_RECORD) return false;
    // Done while rc is still 48. Nothing clears it afterwards, as the caller goes to state 6 and
    // not through reject(), so the process ends with a failure status.
    recordInAct();
    conv->cpicDeallocate(CM_DEALLOCATE_ABEND, kTimeout);
    deallocated = true;
    return true;
}

// The first record of a PDU (state 0).
void newPdu() {
    pdu.clear();
    // Without this, reject() would take the report of an earlier PDU for the present one and send
    // it again.
    r.report.length = 0;
    if (readRecord() != 0) {
        state = endOnBadRecord() ? 6 : 5;
        return;
    }
    // A PDU cannot end with its first record, so a confirmation asked for here comes too early.
    // nextSegment() accepts one only with the closing segment.
    if (dataReceived && confirmRequested) {
        fail(APIN_CONFIRM_IN_PDU);
        state = 5;
        return;
    }
    if (!dataReceived) {
        if (confirmRequested) {
            passConfirmation();
            state = rc == 0 ? 4 : 5;
        } else if (deallocated) {
            trace("HLAPIN_rcv Conversation deallocated by partner TP\n");
            state = 6;
        } else {
            fail(APIN_BAD_INDICATORS);
            state = 5;
        }
        return;
    }
    uint32_t why = 0;
    if (const uint32_t c = pdu.takeEnvelope(reinterpret_cast<const DE_PFX*>(segment), &why); c != 0) {
        fail(c, why);
        state = 5;
        return;
    }
    state = 1;
}

// A content with its body part heading behind it in the same record.
void takeContent(const DE_PFX* s) {
    if (s->id != OZW_ID_HEADING) return;
    unsigned char heading[12];
    uint32_t bodyLength = 0;
    // For a content of 64 bytes in a record of 76, 12 are behind it: the heading starts at raw[64]
    // and its id at raw[66]. raw is still in network order, hence the high byte first.
    const long behind = received - s->length;
    const uint16_t hid = behind >= 4 ? static_cast<uint16_t>(raw[s->length + 2] << 8 | raw[s->length + 3]) : 0;
    if (behind >= 4) trace("\nHLAPIN_inc Body header ID [NT format]: %4.4X\n", hid);
    const uint32_t check = apinTakeHeading(raw, received, s->length, heading, &bodyLength);
    if (check == APIN_HEADING_NO_BODY_PART) trace("\nHLAPIN_inc Body header ID: %4.4X\n", hid);
    if (check == APIN_BODY_TOO_LONG) trace("\nHLAPIN_inc Body data length in FBPH of %8.8X is not acceptable\n", bodyLength);
    if (check != 0) return fail(check, check == APIN_BAD_HEADING ? 61 : 0);
    // The heading goes behind the content in host form, and only after apinTakeHeading has passed
    // the body length, because makeRoom() is given that number next.
    pdu.content.insert(pdu.content.end(), heading, heading + 12);
    if (pdu.makeRoom(bodyLength)) {
        uint32_t capacity = 0;
        std::memcpy(&capacity, pdu.record.data(), 4);
        trace("HLAPIN_inc Body record capacity is %u\n", capacity);
    }
}

// The next record of a PDU (state 1).
void nextSegment() {
    if (readRecord() != 0) {
        state = endOnBadRecord() ? 6 : 5;
        return;
    }
    if (!dataReceived) {
        // A partner that leaves in the middle of a PDU gets no error report, and what was gathered
        // is not passed on. With neither indicator the state stays 1 and the next record is
        // awaited.
        if (deallocated) state = 6;
        else if (confirmRequested) fail(APIN_CONFIRM_IN_PDU), state = 5;
        return;
    }
    const auto* s = reinterpret_cast<const DE_PFX*>(segment);
    // The closing segment is a bare head of 4 bytes. It is tested before confirmRequested because
    // a confirmation request may arrive with it; passPdu() deals with that once P1 has the PDU.
    if (s->id == 0x81FF && s->length == 4) {
        state = 2;
        return;
    }
    if (confirmRequested) {
        fail(APIN_CONFIRM_IN_PDU);
        state = 5;
        return;
    }
    uint32_t why = 0;
    if (s->id == OZW_ID_STATUS_REPORT || s->id == OZW_ID_HEADING) {
        if (const uint32_t c = pdu.takeContent(s, &why); c != 0) return fail(c, why), void(state = 5);
        takeContent(s);
        if (rc != 0) state = 5;
    } else if (apinIsBodyData(s->id)) {
        if (const uint32_t c = pdu.takeBodyData(s, &why); c != 0) return fail(c, why), void(state = 5);
        if (ACT_ISC_ENTRY* isc = nodeEntry(); isc != nullptr) isc->inApplLastActivity = static_cast<uint32_t>(std::time(nullptr));
    } else {
        fail(11, s->id);
        state = 5;
    }
}

// Whether the conversation user may speak for the probe's node: 0, or the
// failure set, with one line in the diagnosis log.
void checkProbeOrigin(const DE_PFX* probe) {
    char node[9] = "";
    const int origin = ozwCheckProbeOrigin(probe, act, sp.conversationUser, nullptr, node);
    uint32_t stamp = 0;
    const DE_PFX* csi = ozwlde(probe, OZW_ID_CSI);
    // Taken as a signed 64-bit difference, because a partner's clock may run ahead: a stamp 30
    // seconds in the future gives -30, and the test of -age below holds it to the same window.
    // Without a CSI the age is 0.
    const long long age = csi && ozwCsiTime(csi, &stamp) ? static_cast<long long>(std::time(nullptr)) - stamp : 0;
    // The origin goes first, so a probe that fails both tests is refused with reason 67 and not
    // 69.
    if (origin != OZW_ORIGIN_OK) {
        trace("HLAPIN_hsi User %s is not the conversation user of node %s\n", sp.conversationUser, node);
        fail(9, 67);
    } else if (age > ozwCsiWindow() || -age > ozwCsiWindow()) {
        trace("HLAPIN_hsi Conversation security information of %lld seconds ago is outside the window\n", age);
        fail(9, 69);
    } else {
        return;
    }
    char line[256];
    std::snprintf(line, sizeof line, "The probe of node %s from %s is refused (RC = %u, RS = %u).",
                  node[0] ? node : "(none)", partnerName, rc, rs);
    QRXDiagLog("HLAPIN", "checkProbeOrigin", line, "     ", '.', 'E');
}

void completePdu() {
    const auto* e = reinterpret_cast<const DE_PFX*>(pdu.envelope.data());
    trace("HLAPIN_cmp Complete PDU rcvd\n");
    if (e->id == 0x0100) {
        // The SNA server checked the password of the conversation; the
        // partner's system type is read and the user must be its node's.
        char t[1025] = "";
        // Read before the origin check, so that the report on a refused probe can be explained for
        // the partner's system as well. Four characters at most are kept, and they stay until
        // another probe brings new ones.
        if (const DE_PFX* orig = ozwlde(e, 0x1001)) {
            ozwgds(t, orig, 0xA100, 0, 0);
            std::snprintf(partnerSystem, sizeof partnerSystem, "%s", t);
            if (partnerSystem[0]) trace("\nHLAPIN_hsi Partner ZIBOL system type/version %s found in Probe PDU\n", partnerSystem);
        }
        checkProbeOrigin(e);
    } else if (uint32_t why = 0; const uint32_t c = pdu.checkMessage(&why)) {
        fail(c, why);
    }
    state = rc == 0 ? 3 : 5;
}

void passPdu() {
    uint32_t why = 0;
    const uint32_t c = pdu.passToP1(&sp, &r.report, &why);
    // Set whatever the result was, since disconnect() must tell P1 of the end as soon as P1 has
    // been called at all.
    p1Called = true;
    if (c != 0) {
        fail(c, why);
        state = 5;
        return;
    }
    if (ACT_ISC_ENTRY* isc = nodeEntry(); isc != nullptr) {
        isc->inApplLastActivity = static_cast<uint32_t>(std::time(nullptr));
        isc->inApplRc = isc->inApplRs = isc->inApplErr = 0;
    }
    // Asked before deallocated: when both are set the confirmation is still owed, and confirm()
    // moves on to state 6 itself.
    if (confirmRequested) {
        trace("\nHLAPIN_val Transfer confirmation requested by partner TP\n");
        passConfirmation();
        state = rc == 0 ? 4 : 5;
    } else if (deallocated) {
        state = 6;
    } else {
        state = 0;
    }
}

void confirm() {
    const long got = conv->cpicConfirmed(kTimeout);
    if (got != CM_OK) {
        fail(APIN_CONFIRMED_FAILED, static_cast<uint32_t>(got < 0 ? -got : got));
        state = 5;
        return;
    }
    trace("\nHLAPIN_cfm Probe or message window confirmed\n");
    if (deallocated) {
        trace("HLAPIN_cfm Conversation deallocated by partner TP\n");
        state = 6;
    } else {
        state = 0;
    }
}

// Records the failure and answers at once with Send_Error and the report;
// the conversation goes on when both went out.
void reject() {
    recordInAct();
    trace("\nHLAPIN_err RC = %2.2X , RS = %2.2X\n", rc, rs);
    // A report that is already there goes out as it is. Otherwise the code is built from rc and rs
    // in hexadecimal: 9 and 67 give TR0943. The masks keep each to two digits, so the text fits
    // diag with its terminator.
    if (r.report.length == 0) {
        char diag[7];
        std::snprintf(diag, sizeof diag, "TR%02X%02X", rc & 0xFF, rs & 0xFF);
        ozwGerr(&r.report, diag);
        trace("HLAPIN_err Report diag code is %s\n", diag);
    }
    explainReport();
    // Set ahead of the sends, so that every return below ends the conversation; only a report that
    // went out puts the state back to 0.
    state = 6;
    if (!accepted || deallocated) return;
    long rts = 0;
    if (conv->cpicSendError(&rts, kTimeout) != CM_OK) {
        conv->cpicDeallocate(CM_DEALLOCATE_ABEND, kTimeout);
        return;
    }
    // These two make the send below also hand the right to send back to the partner, which needs
    // it to begin the next PDU. Flush asks for no confirmation of the report.
    conv->cpicSetPrepRecvType(CM_PREP_TO_RECEIVE_FLUSH);
    conv->cpicSetSendType(CM_SEND_AND_PREP_TO_RECEIVE);
    const uint16_t length = r.report.length;
    std::vector<unsigned char> wire(length);
    if (ozwcvo(r.room, wire.data(), nullptr) != 0) return;
    if (conv->cpicSend(wire.data(), length, &rts, kTimeout) == CM_OK) {
        trace("HLAPIN_err Error report successfully sent\n");
        // The codes are gone after this, which is why recordInAct() stands at the top. A PDU
        // rejected this way does not turn the exit status into a failure.
        rc = rs = 0;
        state = 0;
    }
}

void disconnect() {
    accepted = false;
    if (p1Called) {
        uint32_t result = 0;
        sp.spId = OZW_SP_DISCONNECT_IND;
        ozwp1i(&sp, nullptr, nullptr, nullptr, &r.report, &result);
        if (result != 0 && rc == 0) {
            fail(88, result);
            recordInAct();
        }
    } else {
        trace("HLAPIN_dlc Disconnect indication is not necessary\n");
    }
    state = 255;
}

void abend() {
    trace("\nHLAPIN_abe Abend signal has been received on %s\n", timeText());
    // Assigned directly, not through fail(), so that the abend replaces a failure already noted.
    rc = APIN_ABEND;
    rs = 0;
    recordInAct();
    const long got = conv->cpicDeallocate(CM_DEALLOCATE_ABEND, kTimeout);
    trace("HLAPIN_abe Cm_Deallocate_abend RC = %ld\n", got);
    accepted = false;
    deallocated = true;
    state = 6;
}

void stateMachine() {
    while (state >= 0 && state <= 6) {
        // abend() changes the state to 6, so the switch below runs disconnect() in the same round
        // and P1 still hears of the end if it was called before.
        if (abendRequest && accepted && state <= 5) abend();
        switch (state) {
            case 0: newPdu(); break;
            case 1: nextSegment(); break;
            case 2: completePdu(); break;
            case 3: passPdu(); break;
            case 4: confirm(); break;
            case 5: reject(); break;
            case 6: disconnect(); break;
        }
        // Looks after each step whether the shared ACT still carries its name, so that the loss is
        // noticed before the next step. A null act was never attached and is left out, and an
        // earlier failure keeps its place.
        if (state <= 5 && rc == 0 && act != nullptr && !actValid()) {
            trace("\nHLAPIN_act The OZWACT is no longer accessible.\n");
            fail(APIN_ACT);
            state = 5;
        }
    }
}

// The trace file generation of the partner: <dir>/<LU>.<nnn>, the next
// generation deleted. The LU name comes from the partner, so only its
// letters, digits, "_" and "-" (at most 8) make the name.
FILE* openTrace(const char* partnerLu) {
    if (!actValid()) return nullptr;
    // A network-qualified name loses the part up to its dot: NETA.LU/01 gives LU01. The limit of 8
    // counts kept characters only.
    const char* dot = std::strchr(partnerLu, '.');
    std::string base;
    for (const char* c = dot != nullptr ? dot + 1 : partnerLu; *c && base.size() < 8; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '-') base += *c;
    if (base.empty()) base = "PLU_NAME";
    std::string failure;
    FILE* f = ozwOpenTraceGeneration(act, base, act->tpiTraceLevel, act->tpiTraceWrap, "HLAPIN", &failure);
    if (f != nullptr) sp.traceLevel = act->tpiTraceLevel;
    else if (!failure.empty()) event("HLAPIN Error opening trace file " + failure + ".");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("hlapin", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    if (argc > 2) {
        std::fprintf(stderr, "hlapin: one IPC directory at most, %d words given\n", argc - 1);
        std::fputs(kUsage, stderr);
        return CMD_EXIT_USAGE;
    }
    events.elfInit("ZIBOL Link");
    std::string instance = argc > 1 ? argv[1] : "";
    if (instance.empty()) {
        event("HLAPIN ZIBOL instance parameter is missing. Change SNA configuration accordingly.");
        instance = "zibol1/ipc";
    }
    setenv("QRXD_IPC_DIR", instance.c_str(), 1);
    struct sigaction sa{};
    sa.sa_handler = onSegv;
    sigaction(SIGSEGV, &sa, nullptr);
    if (localSignals != nullptr) localSignals->signal(30, onSignal30);
    sp.transport = 1;

    QRXSNA sna;
    conv = &sna;
    const std::time_t start = std::time(nullptr);
    const long got = sna.cpicAccept(kTimeout);
    char partnerLu[18] = "PLU_NAME";
    if (got != CM_OK) {
        fail(APIN_ACCEPT_FAILED, static_cast<uint32_t>(got < 0 ? -got : got));
        event("HLAPIN Accepting inbound conversation failed, RC = " + std::to_string(got) + ".");
        std::fprintf(stderr,
                     "hlapin: no conversation to accept. hlapin is started by the SNA server for an inbound\n"
                     "conversation of the host link; it cannot be started from a terminal.\n");
        event("HLAPIN Check if hldmon (ZIBOL Link Daemon) is running.", 0x80000002UL);
        // accepted is still false and P1 was not called, so the machine runs disconnect() once,
        // without an indication to P1, and stops.
        state = 6;
    } else {
        accepted = active = true;
        unsigned char lu[18] = {}, uid[9] = {};
        if (sna.cpicExtractPLU(lu) == CM_OK && lu[0] != 0) std::snprintf(partnerLu, sizeof partnerLu, "%s", lu);
        if (sna.cpicExtractUID(uid) == CM_OK) std::snprintf(sp.conversationUser, sizeof sp.conversationUser, "%s", uid);
        if (ozwAact(&act, "hlapin") != 0 || act == nullptr) {
            act = nullptr;
            // openTrace() needs the ACT for the trace level and wrap, so a fixed file in the
            // current directory takes its place. State 5 then answers the partner with TR0500
            // instead of leaving it without a reason.
            traceFile = std::fopen("hlapin.trc", "w");
            event(std::string("HLAPIN Attaching to the ACT shared memory failed. Temporary trace file is hlapin.trc, used "
                              "Instance name is ") +
                  instance + "." + " Maybe Instance name is wrong or ZIBOL Daemon not running.");
            fail(APIN_ACT);
            state = 5;
        } else {
            traceFile = openTrace(partnerLu);
        }
    }
    sp.act = act;
    sp.traceFile = traceFile;
    trace("\nHLAPIN_int Inbound APPC conversation accepted, RC = %ld\n", got);
    trace("HLAPIN     Conversation start %s", std::ctime(&start));
    trace("HLAPIN     ZIBOL Instance name   is %s\n", instance.c_str());
    std::snprintf(partnerName, sizeof partnerName, "%s", partnerLu);
    trace("HLAPIN     Symbolic partner name is %s", partnerLu);
    if (sp.conversationUser[0]) trace(", user ID is %s", sp.conversationUser);
    trace("\n");
    stateMachine();
    if (sp.localAsp != nullptr) ozwMarkReceiving(sp.localAsp, false);
    if (act != nullptr) ozwDact(act);
    trace("\nHLAPIN_trm Receiving SNA APPC task is about to terminate\n");
    const std::time_t end = std::time(nullptr);
    trace("HLAPIN     Conversation end %s", std::ctime(&end));
    const long elapsed = static_cast<long>(end - start);
    if (elapsed == 1) trace("HLAPIN     Elapsed time is one second\n");
    else trace("HLAPIN     Elapsed time is %ld seconds\n", elapsed);
    if (traceFile != nullptr) std::fclose(traceFile);
    // The conversation's return code stands in the ACT; the status tells its
    // starter that it failed.
    return rc == 0 ? 0 : EXIT_FAILURE;
}
