// The FIN layer: one association per selected application of an LT. It
// opens the association once the select is acknowledged, carries the FIN
// PDUs of the message process (messages and the quit), checks the service
// identifier of every PDU received on it, suspends and resumes it on demand
// of the application select machine, and authenticates the association and
// resume primitives. Indications of the association layer are only noted in
// the block's pending bits; the main loop's next call serves them, so that
// this layer never calls the association layer while it is delivering.
//
// Requests that arrive while the association is suspended or resuming are
// held, as many as come, and sent in their order once it is open again.
#include <cstdlib>
#include <cstring>
#include <string>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjkupper.h"
#include "usereqs/fjkcbt.h"

namespace {

constexpr char kModule[] = "FJKNFIN ";
constexpr char kComp[] = "NFIN";

enum : uint32_t {
    P_ABORT = 0x1000,
    P_QUIT_ACK = 0x0800,
    P_DIS_IND = 0x0200,
    P_SUS_CONF = 0x2000,
    P_AS_CONF = 0x0100,
    P_RES_IND = 0x8000,
    P_RES_CONF = 0x10000,
    P_SEND = 0x0400,
    P_SUS_DEM = 0x4000,
    P_SUS_WAIT = 0x0020,
    P_HELD_QUIT = 0x0040,
    P_HELD_MSG = 0x0080,
};

// The pending scan, in its order (also the order of priority).
struct ScanEntry {
    uint32_t bit;
    const char* event;
};
constexpr ScanEntry kScan[] = {{P_ABORT, "ABORT-FIN"},   {P_QUIT_ACK, "AIDT-IND"},   {P_DIS_IND, "AIDIS-IND"},
                               {P_SUS_CONF, "AISUS-CONF"}, {P_AS_CONF, "AIAS-CONF"},   {P_RES_IND, "AIRES-IND"},
                               {P_RES_CONF, "AIRES-CONF"}, {P_SEND, "SEND-DATA"},      {P_SUS_DEM, "FIN-SUS-DEM"}};

// EBCDIC service identifiers.
constexpr uint8_t kSvcQuit[2] = {0xF0, 0xF5};      // "05"
constexpr uint8_t kSvcOutput[2] = {0xF0, 0xF1};    // "01"
constexpr uint8_t kSvcTen[2] = {0xF1, 0xF0};       // "10"
constexpr uint8_t kSvcAck[2] = {0xF2, 0xF1};       // "21"
constexpr uint8_t kSvcQuitAck[2] = {0xF2, 0xF5};   // "25"

struct Call {
    FJKFINPL* call;
    fjkcbtcb_s* cbt;
    std::string event;
    bool fromAi = false;     // delivered by the association layer
    bool fromScan = false;   // served from a pending bit
    char assocName[20] = {};
    bool hasName = false;
    uint8_t auth[FJKUL_AUTH_SIZE];
    const uint8_t* pdu = nullptr;
    uint16_t pduLength = 0;
    FJKAPCCB* lt = nullptr;
    FJKFINCB* fin = nullptr;
    bool gone = false;       // the block was removed during the call
};

std::string trimmed(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

FJKNAIB* requestBuffer(fjkcbtcb_s* cbt) { return static_cast<FJKNAIB*>(cbt->assoc_request); }
FJKNAIB* indicationBuffer(fjkcbtcb_s* cbt) { return static_cast<FJKNAIB*>(cbt->assoc_indication); }

void setState(FJKFINCB* f, const char* s) { fjkSetText(f->assoc_state, sizeof f->assoc_state, s); }

void traceCall(const Call& c, const char* kind) {
    fjkulTrace(kComp, kind, "FJKFINPL", c.call, sizeof *c.call);
    if (c.fin && !c.gone) fjkulTraceFin(kComp, kind, c.fin);
}

fjkauth_s authFields(FJKFINCB* f) {
    return {f->auth_ref, f->auth_value, f->own_count, f->peer_count, f->last_mac, f->session_key, f->key_length};
}

void setPending(Call& c, uint32_t bits) {
    c.fin->pending |= bits;
    c.cbt->fin_send_pending = 1;
}

// Abort handling: the state stays; the message process answers the report.
void networkAbort(Call& c) {
    setPending(c, P_ABORT);
    c.fin->abort_reason = FJKUL_ST_NETWORK_ABORT;
    fjkTimerStop(c.fin->assoc_timer);
}

void protocolAbort(Call& c) {
    c.fin->pending = P_ABORT;
    c.cbt->fin_send_pending = 1;
    c.fin->abort_reason = FJKUL_ST_PROTOCOL;
    fjkTimerStop(c.fin->assoc_timer);
}

void timeOut(Call& c) {
    fjkSetStatus(c.cbt, FJKUL_ST_TIMER, c.fin->assoc_name);
    fjkTimerStop(c.fin->assoc_timer);
}

// Error 8: an indication the state does not accept.
void notAccepted(Call& c) {
    traceCall(c, "ERR");
    protocolAbort(c);
    std::memcpy(c.call->answerer, kModule, 8);
    c.call->rc = FJKUL_RC_ABORTED;
}

[[noreturn]] void fatal(Call& c, int error) {
    traceCall(c, "ERR");
    fjkulTrace(kComp, "ERR", "AI req  ", requestBuffer(c.cbt), sizeof(FJKNAIB));
    fjkulError(error, kModule);
    std::abort();  // fjkulError ends the engine for every error but 8
}

// A request to the association layer: false when it was refused.
bool aiRequest(Call& c, const char* primitive, const uint8_t* params = nullptr, const uint8_t* data = nullptr,
               uint16_t length = 0, bool disconnectReason = false) {
    FJKNAIB* r = requestBuffer(c.cbt);
    std::memset(r, 0, sizeof *r);
    fjkSetText(r->primitive, sizeof r->primitive, primitive);
    std::memcpy(r->upper, "FIN", 4);
    std::memcpy(r->name_a, c.fin->assoc_name, 20);
    if (params) std::memcpy(r->params, params, FJKUL_AUTH_SIZE);
    r->user_data = const_cast<uint8_t*>(data);
    r->user_data_len = data ? length : 0;
    if (disconnectReason) {
        r->reason = 0;
        r->reason_byte = 0;
    }
    FJKNAIPA p{c.cbt, {'A', 'I', '-', 'A', 'I', 'P', 'D', 'U'}};
    FJKNAI00(&p);
    if (!(r->error1 & FJKAI_ERR_REFUSED)) return true;
    std::memcpy(c.call->answerer, "FJKNAIST", 8);
    c.call->rc = FJKUL_RC_REFUSED;
    if (!(r->error2 & FJKAI_ERR_REFUSED)) {
        c.cbt->fin_send_pending = 0;
        return false;
    }
    traceCall(c, "ERR");
    fjkulTrace(kComp, "ERR", "AI req  ", r, sizeof *r);
    if (c.pdu) fjkulTrace(kComp, "ERR", "PDU     ", c.pdu, c.pduLength < 29 ? c.pduLength : 29);
    protocolAbort(c);
    return false;
}

// A call of the application select machine: false (with its answer passed
// back) when it failed.
bool toSelect(Call& c, const char* event) {
    FJKAAPL a{};
    a.cbt = c.cbt;
    std::memcpy(a.caller, kModule, 8);
    fjkSetText(a.event, sizeof a.event, event);
    std::memcpy(a.session_id, c.fin->lt_id, 10);
    FJKNAPCA(&a);
    if (a.rc == 0) return true;
    std::memcpy(c.call->answerer, a.answerer, 8);
    c.call->rc = a.rc;
    return false;
}

// AP-TERM: the select machine removes the block.
void terminate(Call& c) {
    toSelect(c, "AP-TERM");
    c.gone = true;
}

void startTimer(Call& c) { fjkTimerStart(c.fin->assoc_timer, fjkAssocSeconds(c.cbt)); }

bool verify(Call& c, int16_t reasonOnFailure) {
    if (fjkAuthVerify(authFields(c.fin), c.auth)) {
        if (c.event != "AIAS-CONF") std::memcpy(c.fin->peer_count, c.auth + 12, 4);
        if (c.event == "AIRES-IND") std::memcpy(c.fin->last_mac, c.auth + FJKUL_AUTH_MAC_AT, 8);
        return true;
    }
    fjkulTrace(kComp, "INT", "ursn2   ", "mac err    ", 11);
    c.fin->pending = P_ABORT;
    c.cbt->fin_send_pending = 1;
    c.fin->abort_reason = reasonOnFailure;
    return false;
}

void traceAuth(Call& c, const uint8_t* block) {
    fjkulTrace(kComp, "INT", "URSN2   ", "TEST       ", 11);
    fjkulTrace(kComp, "INT", "URSN2-2 ", c.call, sizeof *c.call);
    fjkulTrace(kComp, "INT", "finauth ", block, FJKUL_AUTH_SIZE);
}

void buildAuth(Call& c, FjkAuthKind kind, uint8_t* block) {
    fjkAuthBuild(kind, authFields(c.fin), block);
    traceAuth(c, block);
}

// ---- held requests ---------------------------------------------------------

bool holdsAny(const FJKFINCB* f) { return f->saved_record != nullptr; }

void discardHeld(FJKFINCB* f) {
    f->pending &= ~(P_HELD_QUIT | P_HELD_MSG);
    std::free(f->saved_record);
    f->saved_record = nullptr;
    for (fjkheld_s* h = f->held_more; h;) {
        fjkheld_s* next = h->next;
        std::free(h->record);
        std::free(h);
        h = next;
    }
    f->held_more = nullptr;
}

void hold(Call& c) {
    const fjkdint_s* m = c.cbt->msg_buffer;
    size_t size = sizeof(fjkdint_s);
    if (m->buf_len > 0 && m->buf_len <= FJK_DINT_SIZE) size = static_cast<size_t>(m->buf_len);
    auto* copy = static_cast<fjkdint_s*>(std::calloc(1, sizeof(fjkdint_s)));
    if (!copy) fatal(c, FJKUL_ERR_MEMORY);
    std::memcpy(copy, m, size);
    copy->buf_len = static_cast<int16_t>(size);
    const uint32_t kind = c.event == "TERM-FIN" ? P_HELD_QUIT : P_HELD_MSG;
    if (!c.fin->saved_record) {
        c.fin->saved_record = copy;
        c.fin->pending |= kind;
        return;
    }
    auto* node = static_cast<fjkheld_s*>(std::calloc(1, sizeof(fjkheld_s)));
    if (!node) fatal(c, FJKUL_ERR_MEMORY);
    node->kind = kind;
    node->record = copy;
    fjkheld_s** at = &c.fin->held_more;
    while (*at) at = &(*at)->next;
    *at = node;
}

// Takes the first held request back into the message buffer: its event, or
// "" when none is held. The next one, if any, moves up.
std::string replay(Call& c) {
    FJKFINCB* f = c.fin;
    if (!f->saved_record || !(f->pending & (P_HELD_QUIT | P_HELD_MSG))) return "";
    const std::string event = (f->pending & P_HELD_MSG) ? "SEND-DATA" : "TERM-FIN";
    f->pending &= ~(P_HELD_QUIT | P_HELD_MSG);
    fjkdint_s* m = c.cbt->msg_buffer;
    const size_t size = static_cast<size_t>(f->saved_record->buf_len);
    std::memcpy(m, f->saved_record, size);
    m->buf_len = FJK_DINT_SIZE;
    std::free(f->saved_record);
    f->saved_record = nullptr;
    if (fjkheld_s* next = f->held_more) {
        f->held_more = next->next;
        f->saved_record = next->record;
        f->pending |= next->kind;
        std::free(next);
    }
    return event;
}

// ---- the building blocks of the state table --------------------------------

void send(Call& c) {
    std::string effective = c.event;
    if (c.fromScan) {
        effective = replay(c);
        if (effective.empty()) return;  // resumed with nothing held
    }
    const fjkdint_s* m = c.cbt->msg_buffer;
    int length = m->data_len - 4;
    if (length < 0) length = 0;
    if (length > FJK_DINT_DATA_SIZE) length = FJK_DINT_DATA_SIZE;
    if (!aiRequest(c, "AIDT-REQ", nullptr, reinterpret_cast<const uint8_t*>(m->data), static_cast<uint16_t>(length)))
        return;
    if (effective == "TERM-FIN") setState(c.fin, "WFQAK");
    // The next held request goes out on the next pass.
    if (holdsAny(c.fin)) setPending(c, P_SEND);
}

void close(Call& c) {
    fjkTimerStop(c.fin->assoc_timer);
    if (!aiRequest(c, "AICLOSE-REQ")) fatal(c, FJKUL_ERR_CLOSE);
    c.fin->pending = 0;
    discardHeld(c.fin);
    setState(c.fin, "CLOSED");
}

void addActive(Call& c) {
    if (c.lt) ++c.lt->active_count;
}

void resumed(Call& c) {
    addActive(c);
    setState(c.fin, "OPEN");
    if (c.fin->pending & P_SUS_WAIT) {
        c.fin->pending &= ~P_SUS_WAIT;
        setPending(c, P_SUS_DEM);
    } else {
        setPending(c, P_SEND);
    }
}

bool resumeResponse(Call& c) {
    uint8_t block[FJKUL_AUTH_SIZE];
    buildAuth(c, FjkAuthKind::ResumeResponse, block);
    return aiRequest(c, "AIRES-RESP", block);
}

bool suspendRequest(Call& c) {
    if (!aiRequest(c, "AISUS-REQ")) return false;
    startTimer(c);
    setState(c.fin, "WFSC");
    return true;
}

bool serviceIs(const Call& c, const uint8_t* svc) {
    return c.pdu && c.pduLength >= 6 && std::memcmp(c.pdu + 4, svc, 2) == 0;
}

// ---- the state table -------------------------------------------------------

void handle(Call& c) {
    FJKFINCB* f = c.fin;
    const std::string state = trimmed(f->assoc_state, sizeof f->assoc_state);
    const std::string& e = c.event;
    const bool ai = c.fromAi;
    const bool sendEvent = e == "SEND-DATA" || e == "TERM-FIN";
    bool handled = true;

    if (state == "CLOSED") {
        if (ai) {
        } else if (e == "CREATE-FIN") {
            uint8_t block[FJKUL_AUTH_SIZE];
            buildAuth(c, FjkAuthKind::AssocRequest, block);
            if (aiRequest(c, "AIAS-REQ", block)) {
                startTimer(c);
                setState(f, "WFAC");
            }
        } else if (e == "FIN-SUS-DEM") {
            toSelect(c, "AP-SC");
        } else if (e != "CLOSE-FIN") {
            handled = false;
        }
    } else if (state == "WFAC") {
        if (ai && e == "AIAS-CONF") {
            fjkTimerStop(f->assoc_timer);
            if (verify(c, FJKUL_ST_AUTH_ASSOC)) {
                if (f->pending & P_SUS_WAIT) {
                    f->pending &= ~P_SUS_WAIT;
                    setPending(c, P_AS_CONF);
                } else {
                    setState(f, "OPEN");
                    if (holdsAny(f)) setPending(c, P_SEND);
                }
            }
        } else if (ai && e == "AIDIS-IND") setPending(c, P_DIS_IND);
        else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIAS-CONF") suspendRequest(c);
        else if (e == "AIDIS-IND") {
            if (aiRequest(c, "AIDIS-RESP")) terminate(c);
        } else if (e == "FIN-SUS-DEM") f->pending |= P_SUS_WAIT;
        else if (sendEvent && !c.fromScan) {
            // The message process sends once it has the select answer, which
            // reaches it while the confirmation is still on its way: the
            // request waits for it instead of ending the engine.
            hold(c);
        } else if (e == "CLOSE-FIN") close(c);
        else if (e == "TIME-OUT") timeOut(c);
        else handled = false;
    } else if (state == "OPEN") {
        if (ai && e == "AIDT-IND") {
            if (!serviceIs(c, kSvcOutput) && !serviceIs(c, kSvcTen) && !serviceIs(c, kSvcAck)) handled = false;
        } else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai) handled = false;
        else if (e == "FIN-SUS-DEM") suspendRequest(c);
        else if (sendEvent) send(c);
        else if (e == "CLOSE-FIN") close(c);
        else if (e != "TIME-OUT") handled = false;
    } else if (state == "WFSC") {
        if (ai && e == "AISUS-CONF") setPending(c, P_SUS_CONF);
        else if (ai && e == "AIDIS-IND") setPending(c, P_DIS_IND);
        else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai && e == "AIDT-IND") {
            if (!serviceIs(c, kSvcOutput) && !serviceIs(c, kSvcTen) && !serviceIs(c, kSvcAck) &&
                !serviceIs(c, kSvcQuitAck))
                handled = false;
        } else if (ai) handled = false;
        else if (e == "AISUS-CONF") {
            fjkTimerStop(f->assoc_timer);
            setState(f, "SUSPEND");
            if (!toSelect(c, "AP-SC")) setState(f, "WFSC");
        } else if (e == "AIDIS-IND") {
            if (aiRequest(c, "AIDIS-RESP")) terminate(c);
        } else if (e == "CLOSE-FIN") close(c);
        else if (e == "TIME-OUT") timeOut(c);
        else handled = false;
    } else if (state == "SUSPEND") {
        if (ai && e == "AIRES-IND") {
            if (verify(c, FJKUL_ST_AUTH_RES_IND)) setPending(c, P_RES_IND);
        } else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIRES-IND") {
            if (resumeResponse(c)) {
                addActive(c);
                setState(f, "OPEN");
                // A request still held from a refused resume authorisation.
                if (holdsAny(f)) setPending(c, P_SEND);
            }
        } else if (e == "FIN-SUS-DEM") toSelect(c, "AP-SC");
        else if (sendEvent) {
            hold(c);
            setState(f, "RWRA");
            if (!toSelect(c, "AP-RAD")) setState(f, "SUSPEND");
        } else if (e == "CLOSE-FIN") close(c);
        else handled = false;
    } else if (state == "RWRC") {
        if (ai && e == "AIRES-IND") {
            if (verify(c, FJKUL_ST_AUTH_RES_IND)) setPending(c, P_RES_IND);
        } else if (ai && e == "AIRES-CONF") {
            if (verify(c, FJKUL_ST_AUTH_OTHER)) setPending(c, P_RES_CONF);
        } else if (ai && e == "AIDIS-IND") setPending(c, P_DIS_IND);
        else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIRES-IND") {
            fjkTimerStop(f->assoc_timer);
            if (resumeResponse(c)) resumed(c);
        } else if (e == "AIRES-CONF") {
            fjkTimerStop(f->assoc_timer);
            resumed(c);
        } else if (e == "AIDIS-IND") {
            if (aiRequest(c, "AIDIS-RESP")) terminate(c);
        } else if (e == "FIN-SUS-DEM") {
            discardHeld(f);
            f->pending |= P_SUS_WAIT;
        } else if (sendEvent && !c.fromScan) {
            // The resume is on its way: the request waits for it.
            hold(c);
        } else if (e == "CLOSE-FIN") close(c);
        else if (e == "TIME-OUT") timeOut(c);
        else handled = false;
    } else if (state == "RWRA") {
        if (ai && e == "AIRES-IND") {
            if (verify(c, FJKUL_ST_AUTH_RES_IND)) setPending(c, P_RES_IND);
        } else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIRES-IND") {
            if (resumeResponse(c)) {
                addActive(c);
                setPending(c, P_SEND);
                setState(f, "OPEN");
            }
        } else if (e == "FIN-SUS-DEM") {
            setState(f, "SUSPEND");
            if (toSelect(c, "AP-SC")) {
                discardHeld(f);
                f->pending = 0;
            } else {
                setState(f, "RWRA");
            }
        } else if (e == "RES-FIN") {
            fjkCountUp(f->own_count, true);
            uint8_t block[FJKUL_AUTH_SIZE];
            buildAuth(c, FjkAuthKind::ResumeRequest, block);
            if (aiRequest(c, "AIRES-REQ", block)) {
                startTimer(c);
                setState(f, "RWRC");
            }
        } else if (sendEvent && !c.fromScan) {
            // A further request while one waits: held behind it.
            hold(c);
        } else if (e == "CLOSE-FIN") close(c);
        else if (e == "TIME-OUT") timeOut(c);
        else handled = false;
    } else if (state == "CLOSING-WD") {
        if (ai && e == "AIDIS-CONF") terminate(c);
        else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai) handled = false;
        else if (e == "FIN-SUS-DEM") {
        } else if (e == "CLOSE-FIN") close(c);
        else if (e == "TIME-OUT") timeOut(c);
        else handled = false;
    } else if (state == "WFQAK") {
        if (ai && e == "AIDT-IND") {
            if (serviceIs(c, kSvcQuitAck)) setPending(c, P_QUIT_ACK);
            else if (!serviceIs(c, kSvcOutput) && !serviceIs(c, kSvcTen)) handled = false;
        } else if (ai && e == "AIAB-IND") networkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIDT-IND") {
            if (aiRequest(c, "AIDIS-REQ", nullptr, nullptr, 0, true)) {
                startTimer(c);
                setState(f, "CLOSING-WD");
            }
        } else if (e == "FIN-SUS-DEM") suspendRequest(c);
        else if (e == "SEND-DATA") send(c);
        else if (e == "CLOSE-FIN") close(c);
        else if (e != "TIME-OUT") handled = false;
    } else {
        fatal(c, FJKUL_ERR_STATE);
    }

    if (handled) return;
    if (ai) notAccepted(c);
    else fatal(c, FJKUL_ERR_NOT_ALLOWED);
}

// The first pending bit of any FIN control block, in list order: false when
// none is left.
bool scan(Call& c) {
    for (auto* a = static_cast<FJKAPCCB*>(c.cbt->appl_list); a; a = a->next)
        for (FJKFINCB* f = a->fin_list; f; f = f->next)
            for (const ScanEntry& s : kScan)
                if (f->pending & s.bit) {
                    f->pending &= ~s.bit;
                    c.event = s.event;
                    std::memcpy(c.call->session_id, f->lt_id, 10);
                    if (s.bit == P_ABORT) fjkSetStatus(c.cbt, f->abort_reason, f->assoc_name);
                    return true;
                }
    return false;
}

void find(Call& c) {
    for (auto* a = static_cast<FJKAPCCB*>(c.cbt->appl_list); a; a = a->next) {
        if (!c.hasName && std::memcmp(a->lt_id, c.call->session_id, 9) != 0) continue;
        for (FJKFINCB* f = a->fin_list; f; f = f->next) {
            const bool match = c.hasName ? std::memcmp(f->assoc_name, c.assocName, 20) == 0
                                         : std::memcmp(f->lt_id, c.call->session_id, 10) == 0;
            if (match) {
                c.lt = a;
                c.fin = f;
                return;
            }
        }
        if (!c.hasName) {
            c.lt = a;
            return;
        }
    }
}

}  // namespace

int FJKNFIN(FJKFINPL* call) {
    Call c;
    c.call = call;
    c.cbt = call->cbt;
    std::memset(c.auth, 0x40, sizeof c.auth);
    fjkulTrace(kComp, "INT", "FJKFINPL", call, sizeof *call);
    fjkulTrace(kComp, "INT", "CBT     ", c.cbt, sizeof *c.cbt);
    fjkulTraceRecord(kComp, "INT", "msgbuf  ", c.cbt->msg_buffer);

    const std::string caller(call->caller, 8);
    c.event = trimmed(call->event, sizeof call->event);
    if (caller == "FJKNAEVC") {
        fjkClearStatus(c.cbt);
        // A record of the message process is never lost to the pending
        // scan: the bits wait for the next call.
        if (c.cbt->fin_send_pending && c.event != "SEND") {
            c.fromScan = true;
            if (!scan(c)) {
                c.cbt->fin_send_pending = 0;
                c.event.clear();
            }
        } else if (c.event == "SEND") {
            const fjkdint_s* m = c.cbt->msg_buffer;
            const bool quit = m->data_len >= 10 && std::memcmp(m->data + 4, kSvcQuit, 2) == 0;
            c.event = quit ? "TERM-FIN" : "SEND-DATA";
            std::memcpy(c.assocName, m->name2, 20);
            c.hasName = true;
            std::memset(call->session_id, 0, sizeof call->session_id);
        }
    } else if (caller == "FJKNAIST") {
        const FJKNAIB* i = indicationBuffer(c.cbt);
        c.event = trimmed(i->indication, sizeof i->indication);
        std::memcpy(c.assocName, i->name_a, 20);
        c.hasName = true;
        std::memcpy(c.auth, i->params, sizeof c.auth);
        c.pdu = i->user_data;
        c.pduLength = i->user_data ? i->user_data_len : 0;
        std::memset(call->session_id, 0, sizeof call->session_id);
        c.cbt->fin_send_pending = 1;
        c.fromAi = true;
    }

    std::memcpy(call->answerer, kModule, 8);
    call->rc = FJKUL_RC_OK;
    requestBuffer(c.cbt)->error1 &= ~FJKAI_ERR_REFUSED;
    if (c.event.empty() || c.event == "ABORT-FIN") return 0;

    find(c);
    if (!c.fin) {
        if (c.fromAi) return 0;
        // A message for an application without a block is dropped.
        if ((c.event == "SEND-DATA" || c.event == "TERM-FIN") && !c.fromScan) return 0;
        fatal(c, c.lt ? FJKUL_ERR_NO_FIN : FJKUL_ERR_NO_APPL);
    }
    traceCall(c, "INT");
    handle(c);
    return 0;
}
