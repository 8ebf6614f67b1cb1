// The LT control layer: logs the logical terminals in and out and aborts
// them over the one association that all LTs of the engine share. The LT
// kernel (FJKNLTCK) takes the records of the message process and serves the
// pending bits, the association machine (FJKNLTCC) runs the association, and
// the login machine (FJKNLTCA) keeps each LT's login state.
//
// Operator timing never ends the engine: logins and aborts that arrive
// while the association is not open are held in their order and sent once
// it is. Answers from the network for LTs the engine does not know are a
// protocol error of the association, and a disconnect that closes the
// association while LTs are logged in closes everything and reports it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjkupper.h"
#include "usereqs/fjkcbt.h"

namespace {

// Bits of the LT control block.
enum : uint32_t {
    L_LT_PDU = 0x0020,
    L_DIS_IND = 0x0040,
    L_RES_IND = 0x0080,
    L_RES_CONF = 0x0100,
    L_ABORT = 0x0004,
    L_SUS_DEM = 0x0008,
    L_LOGIN = 0x0001,
    L_LT_ABORT = 0x0002,
    L_KRAD = 0x0010,
    L_RES_SENT = 0x0200,
};
// Bits of an application control block set by this layer, in scan order.
enum : uint32_t { A_LAK = 0x0008, A_LNK = 0x0010, A_ABAK = 0x0004, A_REMOVE = 0x0002 };
// Bits of an application control block that this layer reads.
enum : uint32_t {
    A_WAIT_LTC = 0x0040,
    A_HELD_MESSAGE = 0x0080,
    A_HELD_TERM = 0x0200,
    A_HELD_INIT = 0x0400,
    A_HELD_ABORT = 0x0800,
    A_RES_AUTH = 0x800000,
};

struct ScanEntry {
    uint32_t bit;
    const char* event;
};
constexpr ScanEntry kLtScan[] = {{A_LAK, "LAK"}, {A_LNK, "LNK"}, {A_ABAK, "ABAK"}, {A_REMOVE, "REMOVE-LT"}};

constexpr uint8_t kSvcLogin[2] = {0xF0, 0xF2};     // "02"
constexpr uint8_t kSvcRemove[2] = {0xF1, 0xF4};    // "14"
constexpr uint8_t kSvcAbortAck[2] = {0xF1, 0xF5};  // "15"
constexpr uint8_t kSvcLak[2] = {0xF2, 0xF2};       // "22"
constexpr uint8_t kSvcLnk[2] = {0xF4, 0xF2};       // "42"

FJKLTCCB* ltcb(fjkcbtcb_s* cbt) { return static_cast<FJKLTCCB*>(cbt->lt_control); }
FJKAPCCB* firstLt(fjkcbtcb_s* cbt) { return static_cast<FJKAPCCB*>(cbt->appl_list); }

FJKAPCCB* findLt(fjkcbtcb_s* cbt, const char* ltId) {
    for (FJKAPCCB* a = firstLt(cbt); a; a = a->next)
        if (std::memcmp(a->lt_id, ltId, 9) == 0) return a;
    return nullptr;
}

std::string trimmed(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string stateOf(const FJKLTCCB* b) { return trimmed(b->assoc_state, sizeof b->assoc_state); }
void setState(FJKLTCCB* b, const char* s) { fjkSetText(b->assoc_state, sizeof b->assoc_state, s); }
std::string loginOf(const FJKAPCCB* a) { return trimmed(a->login_state, sizeof a->login_state); }
void setLogin(FJKAPCCB* a, const char* s) { fjkSetText(a->login_state, sizeof a->login_state, s); }

template <typename Record>
void head(Record& r, fjkcbtcb_s* cbt, const char* caller, const char* event) {
    r.cbt = cbt;
    std::memcpy(r.caller, caller, 8);
    fjkSetText(r.event, sizeof r.event, event);
}

bool callLtcc(fjkcbtcb_s* cbt, const char* caller, const char* event, char* answerer, uint8_t* rc) {
    FJKLCPL c{};
    head(c, cbt, caller, event);
    FJKNLTCC(&c);
    if (c.rc == 0) return true;
    std::memcpy(answerer, c.answerer, 8);
    *rc = c.rc;
    return false;
}

bool callLtca(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* ltId, char* answerer, uint8_t* rc) {
    FJKLAPL c{};
    head(c, cbt, caller, event);
    std::memcpy(c.lt_id, ltId, 9);
    FJKNLTCA(&c);
    if (c.rc == 0) return true;
    std::memcpy(answerer, c.answerer, 8);
    *rc = c.rc;
    return false;
}

bool callApck(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* ltId, const char* session,
              char* answerer, uint8_t* rc) {
    FJKAKPL c{};
    head(c, cbt, caller, event);
    std::memcpy(c.lt_id, ltId, 9);
    if (session) std::memcpy(c.session_id, session, 10);
    FJKNAPCK(&c);
    if (c.rc == 0) return true;
    std::memcpy(answerer, c.answerer, 8);
    *rc = c.rc;
    return false;
}

bool callLtck(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* ltId, char* answerer, uint8_t* rc) {
    FJKLKPL c{};
    head(c, cbt, caller, event);
    if (ltId) std::memcpy(c.lt_id, ltId, 9);
    FJKNLTCK(&c);
    if (c.rc == 0) return true;
    std::memcpy(answerer, c.answerer, 8);
    *rc = c.rc;
    return false;
}

[[noreturn]] void fatal(fjkcbtcb_s* cbt, const char* module, const void* call, size_t callSize, int error) {
    fjkulTrace("LTCK", "ERR", "call    ", call, callSize);
    if (FJKLTCCB* b = ltcb(cbt)) fjkulTrace("LTCK", "ERR", "FJKLTCCB", b, sizeof *b);
    fjkulTrace("LTCK", "ERR", "AI req  ", cbt->assoc_request, sizeof(FJKNAIB));
    fjkulError(error, module);
    std::abort();
}

// ---- holding logins and aborts ---------------------------------------------

// Keeps the record of the message buffer behind the held ones.
void holdRecord(fjkcbtcb_s* cbt, FJKLTCCB* b, uint32_t kind, const FJKLKPL* call) {
    fjkdint_s* copy = fjkCopyRecord(cbt->msg_buffer);
    if (!copy) fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_MEMORY);
    if (!b->saved_record) {
        b->saved_record = copy;
        b->pending |= kind;
    } else {
        fjkHoldMore(&b->held_more, kind, copy);
    }
    cbt->lt_send_pending = 1;
}

// The first held record back into the message buffer; the next moves up.
void restoreHeld(fjkcbtcb_s* cbt, FJKLTCCB* b) {
    b->pending &= ~(L_LOGIN | L_LT_ABORT);
    if (b->saved_record) fjkRestoreRecord(b->saved_record, cbt->msg_buffer);
    b->saved_record = nullptr;
    if (fjkheld_s* next = fjkTakeHeld(&b->held_more)) {
        b->saved_record = next->record;
        b->pending |= next->kind;
        std::free(next);
        cbt->lt_send_pending = 1;
    }
}

bool holding(const FJKLTCCB* b) { return b->saved_record && (b->pending & (L_LOGIN | L_LT_ABORT)); }

// A resume may be asked for once the suspended association has also lost
// its transport connection (the partner ends it after our confirmation);
// until then the pending scan keeps coming back.
bool resumable(fjkcbtcb_s* cbt, const FJKLTCCB* b) {
    return !(b->pending & L_RES_SENT) && fjkaiInState(cbt, b->assoc_name, "SUSPEND");
}

// ---- FJKNLTCK ---------------------------------------------------------------

void closeAll(fjkcbtcb_s* cbt, FJKLKPL* call) {
    FJKLTCCB* b = ltcb(cbt);
    for (FJKAPCCB* a = firstLt(cbt); a;) {
        while (FJKFINCB* f = a->fin_list) {
            if (!fjkIsText(f->assoc_state, sizeof f->assoc_state, "CLOSED") &&
                fjkAiRequest(cbt, "FIN", f->assoc_name, "AICLOSE-REQ") != 0)
                fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_CLOSE);
            fjkFreeFinBlock(a, f);
        }
        if (!fjkIsText(a->assoc_state, sizeof a->assoc_state, "CLOSED") &&
            fjkAiRequest(cbt, "APC", a->assoc_name, "AICLOSE-REQ") != 0)
            fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_CLOSE);
        FJKAPCCB* next = a->next;
        std::free(a->saved_record);
        fjkFreeHeld(&a->held_more);
        std::free(a);
        a = next;
    }
    cbt->appl_list = nullptr;
    if (!b) return;
    if (stateOf(b) != "CLOSED" && fjkAiRequest(cbt, "LTC", b->assoc_name, "AICLOSE-REQ") != 0)
        fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_CLOSE);
    std::free(b->saved_record);
    fjkFreeHeld(&b->held_more);
    if (cbt->status_code == 0) fjkSetStatus(cbt, FJKUL_ST_CBT_ABORT, b->assoc_name);
    std::free(b);
    cbt->lt_control = nullptr;
    cbt->lt_send_pending = 0;
    cbt->appl_send_pending = 0;
    cbt->fin_send_pending = 0;
    cbt->lt_present = 0;
}

bool suspendable(fjkcbtcb_s* cbt) {
    for (FJKAPCCB* a = firstLt(cbt); a; a = a->next) {
        const bool assocOk = fjkIsText(a->assoc_state, 11, "SUSPEND") || fjkIsText(a->assoc_state, 11, "CLOSED");
        const std::string login = loginOf(a);
        if (!assocOk || (login != "APC-ON" && login != "WLAK" && login != "WABAK")) return false;
        for (FJKFINCB* f = a->fin_list; f; f = f->next) {
            const bool finOk = fjkIsText(f->assoc_state, 11, "SUSPEND") || fjkIsText(f->assoc_state, 11, "CLOSED");
            const std::string sel = trimmed(f->select_state, 11);
            if (!finOk || (sel != "AP-ON" && sel != "WSAK" && sel != "WABAK")) return false;
        }
    }
    return true;
}

void grantResumption(fjkcbtcb_s* cbt, FJKLKPL* call) {
    FJKLTCCB* b = ltcb(cbt);
    b->pending &= ~L_KRAD;
    const bool ownLt = findLt(cbt, call->lt_id) != nullptr;
    if (b->resume_waiters == 0) {
        if (ownLt) callLtca(cbt, "FJKNLTCK", "RES-AUTH", call->lt_id, call->answerer, &call->rc);
        return;
    }
    for (FJKAPCCB* a = firstLt(cbt); a && b->resume_waiters > 0; a = a->next) {
        if (!(a->pending & A_WAIT_LTC)) continue;
        char ltId[9];
        std::memcpy(ltId, a->lt_id, 9);
        if (!callLtca(cbt, "FJKNLTCK", "RES-AUTH", ltId, call->answerer, &call->rc)) return;
        const char* event = "AP-KRAD";
        if (a->pending & A_HELD_MESSAGE) event = "MESSAGE";
        else if (a->pending & A_HELD_TERM) event = "APC-TERM";
        else if (a->pending & A_HELD_INIT) event = "AP-INIT";
        else if (a->pending & A_HELD_ABORT) event = "AP-ABORT";
        if (!callApck(cbt, "FJKNLTCK", event, ltId, a->krad_session, call->answerer, &call->rc)) return;
        --b->resume_waiters;
        b = ltcb(cbt);
        if (!b) return;
    }
    if (b->resume_waiters > 0) {
        b->resume_waiters = 0;
        if (findLt(cbt, call->lt_id)) callLtca(cbt, "FJKNLTCK", "RES-AUTH", call->lt_id, call->answerer, &call->rc);
    }
}

// The pending scan: the event, the LT it concerns in call->lt_id.
std::string scan(fjkcbtcb_s* cbt, FJKLKPL* call) {
    FJKLTCCB* b = ltcb(cbt);
    if (!b) {
        cbt->lt_send_pending = 0;
        return "";
    }
    if (b->pending & L_LT_PDU) {
        for (FJKAPCCB* a = firstLt(cbt); a; a = a->next)
            for (const ScanEntry& s : kLtScan)
                if (a->pending & s.bit) {
                    a->pending &= ~s.bit;
                    std::memcpy(call->lt_id, a->lt_id, 9);
                    return s.event;
                }
        b->pending &= ~L_LT_PDU;
    }
    const std::string state = stateOf(b);
    const bool wait = (b->pending & L_RES_SENT) != 0;
    if (b->pending & L_DIS_IND) return b->pending &= ~L_DIS_IND, "AIDIS-IND";
    if (b->pending & L_RES_IND) return b->pending &= ~L_RES_IND, "AIRES-IND";
    if (b->pending & L_RES_CONF) return b->pending &= ~L_RES_CONF, "AIRES-CONF";
    if (b->pending & L_ABORT) {
        b->pending &= ~L_ABORT;
        fjkSetStatus(cbt, b->abort_reason, b->assoc_name);
        return "CBT-ABORT";
    }
    if (b->pending & L_SUS_DEM) return b->pending &= ~L_SUS_DEM, "SUS-DEM";
    // Held logins and aborts go out while the association is open, or start
    // its resumption once it is suspended down to the transport (the
    // association layer calls again then); while the resume request is under
    // way they wait for its confirmation, which comes as a pending bit.
    const bool aiSuspended = fjkaiInState(cbt, b->assoc_name, "SUSPEND");
    const bool serve = !wait && (state == "OPEN" || (state == "SUSPEND" && aiSuspended));
    if (serve && (b->pending & L_LOGIN)) return "LT-LOGIN";
    if (serve && (b->pending & L_LT_ABORT)) return "LT-ABORT";
    if ((b->pending & L_KRAD) && !wait && (state != "SUSPEND" || aiSuspended)) {
        std::memset(call->lt_id, 0, 9);
        return "APC-KRAD";
    }
    cbt->lt_send_pending = 0;
    return "";
}

}  // namespace

int FJKNLTCK(FJKLKPL* call) {
    fjkcbtcb_s* cbt = call->cbt;
    const std::string caller(call->caller, 8);
    std::string event = trimmed(call->event, sizeof call->event);
    bool fromScan = false;
    if (caller == "FJKNAEVC") {
        fjkClearStatus(cbt);
        // A record of the message process is never lost to the pending
        // scan: the bits wait for the next call.
        if (cbt->lt_send_pending && event != "SEND") {
            event = scan(cbt, call);
            fromScan = true;
        } else if (event == "SEND") {
            const fjkdint_s* m = cbt->msg_buffer;
            const bool login = m->data_len >= 10 && std::memcmp(m->data + 4, kSvcLogin, 2) == 0;
            event = login ? "LT-LOGIN" : "LT-ABORT";
        }
    }
    fjkulTrace("LTCK", "INT", "FJKLKPL ", call, sizeof *call);
    if (FJKLTCCB* b = ltcb(cbt)) fjkulTrace("LTCK", "INT", "FJKLTCCB", b, sizeof *b);
    fjkulTraceRecord("LTCK", "INT", "msgbuf  ", cbt->msg_buffer);
    std::memcpy(call->answerer, "FJKNLTCK", 8);
    call->rc = 0;
    if (event.empty() || event == std::string(12, ' ') || trimmed(event.c_str(), event.size()).empty()) return 0;
    FJKLTCCB* b = ltcb(cbt);
    if (!b && event != "LT-LOGIN") return 0;
    const std::string state = b ? stateOf(b) : "";

    if (event == "LT-LOGIN" && !b) {
        auto* n = static_cast<FJKLTCCB*>(std::calloc(1, sizeof(FJKLTCCB)));
        if (!n) fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_MEMORY);
        std::memcpy(n->assoc_name, cbt->msg_buffer->name1, 20);
        setState(n, "CLOSED");
        fjkTimerStop(n->assoc_timer);
        n->saved_record = fjkCopyRecord(cbt->msg_buffer);
        if (!n->saved_record) fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_MEMORY);
        cbt->lt_control = n;
        callLtcc(cbt, "FJKNLTCK", "LTC-INIT", call->answerer, &call->rc);
    } else if (event == "LT-LOGIN" || event == "LT-ABORT") {
        const uint32_t kind = event == "LT-LOGIN" ? L_LOGIN : L_LT_ABORT;
        if (state == "SUSPEND") {
            // Held already: the resume is asked for once.
            if (!fromScan) holdRecord(cbt, b, kind, call);
            if (resumable(cbt, b)) callLtcc(cbt, "FJKNLTCK", "RES-PERM", call->answerer, &call->rc);
            return 0;
        }
        if (!fromScan && (state != "OPEN" || holding(b))) {
            // Not open yet, or others wait before it: it waits its turn.
            holdRecord(cbt, b, kind, call);
            return 0;
        }
        if (fromScan) restoreHeld(cbt, b);
        if (kind == L_LOGIN) {
            FJKAPCCB* a = fjkNewApplBlock(cbt, cbt->msg_buffer);
            if (!a) fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_MEMORY);
            char ltId[9];
            std::memcpy(ltId, a->lt_id, 9);
            callLtca(cbt, "FJKNLTCK", "ST-LT", ltId, call->answerer, &call->rc);
        } else {
            char ltId[9];
            std::memcpy(ltId, cbt->msg_buffer->data + 6, 9);
            callLtca(cbt, "FJKNLTCK", "ABORT-APC", ltId, call->answerer, &call->rc);
        }
    } else if (event == "CBT-ABORT") {
        closeAll(cbt, call);
    } else if (event == "AIDIS-IND" || event == "AIRES-IND" || event == "AIRES-CONF" || event == "TIME-OUT") {
        callLtcc(cbt, "FJKNLTCK", event.c_str(), call->answerer, &call->rc);
    } else if (event == "APC-KRAD") {
        if (state == "SUSPEND") {
            b->pending |= L_KRAD;
            cbt->lt_send_pending = 1;
            if (resumable(cbt, b)) callLtcc(cbt, "FJKNLTCK", "RES-PERM", call->answerer, &call->rc);
        } else if (state != "RWRC") {
            grantResumption(cbt, call);
        }
    } else if (event == "APC-SUS-PERM") {
        if (b->active_count > 0) --b->active_count;
        if (b->active_count == 0 && suspendable(cbt)) callLtcc(cbt, "FJKNLTCK", "SUS-PERM", call->answerer, &call->rc);
    } else if (event == "SUS-DEM") {
        b->pending &= ~L_SUS_DEM;
        if (state == "SUSPEND") return 0;
        // With no LT to ask, the suspension is granted at once.
        if (!firstLt(cbt) && state == "SWFSP") {
            callLtcc(cbt, "FJKNLTCK", "SUS-PERM", call->answerer, &call->rc);
            return 0;
        }
        for (FJKAPCCB* a = firstLt(cbt); a;) {
            FJKAPCCB* next = a->next;
            if (loginOf(a) != "APC-ON-WASC") {
                char ltId[9];
                std::memcpy(ltId, a->lt_id, 9);
                if (!callLtca(cbt, "FJKNLTCK", "SUS-DEM", ltId, call->answerer, &call->rc)) return 0;
            }
            a = next;
        }
    } else if (event == "LAK" || event == "LNK" || event == "ABAK" || event == "REMOVE-LT") {
        char ltId[9];
        std::memcpy(ltId, call->lt_id, 9);
        callLtca(cbt, "FJKNLTCK", event.c_str(), ltId, call->answerer, &call->rc);
    } else {
        fatal(cbt, "FJKNLTCK", call, sizeof *call, FJKUL_ERR_EVENT);
    }
    return 0;
}

// ---- FJKNLTCC ---------------------------------------------------------------

namespace {

void ltcNetworkAbort(fjkcbtcb_s* cbt, FJKLTCCB* b) {
    b->pending |= L_ABORT;
    b->abort_reason = FJKUL_ST_NETWORK_ABORT;
    cbt->lt_send_pending = 1;
}

void ltcProtocolError(fjkcbtcb_s* cbt, FJKLTCCB* b, FJKLCPL* call) {
    fjkulTrace("LTCC", "ERR", "FJKLCPL ", call, sizeof *call);
    b->pending = L_ABORT;
    b->abort_reason = FJKUL_ST_PROTOCOL;
    cbt->lt_send_pending = 1;
}

// A request of the machine: false when refused (handled as the layer says).
bool ltcRequest(fjkcbtcb_s* cbt, FJKLTCCB* b, FJKLCPL* call, const char* primitive, const uint8_t* data = nullptr,
                uint16_t length = 0) {
    static const uint8_t zeros[FJKUL_AUTH_SIZE] = {};
    const int r = fjkAiRequest(cbt, "LTC", b->assoc_name, primitive, zeros, data, length);
    if (r == 0) return true;
    std::memcpy(call->answerer, "FJKNAIST", 8);
    call->rc = FJKUL_RC_REFUSED;
    if (r == 1) {
        cbt->lt_send_pending = 0;
    } else {
        ltcProtocolError(cbt, b, call);
    }
    return false;
}

bool sendPayload(fjkcbtcb_s* cbt, FJKLTCCB* b, FJKLCPL* call) {
    const fjkdint_s* m = cbt->msg_buffer;
    int length = m->data_len - 4;
    if (length < 0) length = 0;
    if (length > FJK_DINT_DATA_SIZE) length = FJK_DINT_DATA_SIZE;
    return ltcRequest(cbt, b, call, "AIDT-REQ", reinterpret_cast<const uint8_t*>(m->data), static_cast<uint16_t>(length));
}

// The PDU check of a PDU on the LT control association.
void pduCheck(fjkcbtcb_s* cbt, FJKLTCCB* b, FJKLCPL* call) {
    const FJKNAIB* i = static_cast<const FJKNAIB*>(cbt->assoc_indication);
    const uint8_t* pdu = i->user_data;
    const uint16_t length = pdu ? i->user_data_len : 0;
    fjkulTrace("LTCC", "PDU", "FJKBASH1", pdu, length < 29 ? length : 29);
    auto is = [&](const uint8_t* svc) { return length >= 6 && std::memcmp(pdu + 4, svc, 2) == 0; };
    uint32_t bit = 0;
    if (is(kSvcLak)) bit = A_LAK;
    else if (is(kSvcLnk)) bit = A_LNK;
    else if (is(kSvcAbortAck)) bit = A_ABAK;
    else if (is(kSvcRemove)) bit = A_REMOVE;
    if (!bit) {
        ltcProtocolError(cbt, b, call);
        return;
    }
    FJKAPCCB* a = length >= 15 ? findLt(cbt, reinterpret_cast<const char*>(pdu) + 6) : nullptr;
    if (!a) {
        // An answer for an LT that is not here (a late answer after a local
        // abort, or a faulty peer) is the association's protocol error; a
        // removal of an unknown LT is nothing.
        if (bit == A_REMOVE) return;
        fjkulTrace("LTCC", "ERR", "no LT   ", pdu, length < 29 ? length : 29);
        ltcProtocolError(cbt, b, call);
        return;
    }
    b->pending |= L_LT_PDU;
    a->pending |= bit;
    cbt->lt_send_pending = 1;
}

}  // namespace

int FJKNLTCC(FJKLCPL* call) {
    fjkcbtcb_s* cbt = call->cbt;
    const std::string caller(call->caller, 8);
    std::string event = trimmed(call->event, sizeof call->event);
    const bool ai = caller == "FJKNAIST";
    if (ai) {
        const FJKNAIB* i = static_cast<const FJKNAIB*>(cbt->assoc_indication);
        event = trimmed(i->indication, sizeof i->indication);
        cbt->lt_send_pending = 1;
    }
    static_cast<FJKNAIB*>(cbt->assoc_request)->error1 &= ~FJKAI_ERR_REFUSED;
    std::memcpy(call->answerer, "FJKNLTCC", 8);
    call->rc = 0;
    fjkulTrace("LTCC", "INT", "FJKLCPL ", call, sizeof *call);
    FJKLTCCB* b = ltcb(cbt);
    if (!b) {
        cbt->lt_send_pending = 0;
        cbt->lt_present = 0;
        return 0;
    }
    fjkulTrace("LTCC", "INT", "FJKLTCCB", b, sizeof *b);
    const std::string state = stateOf(b);
    bool handled = true;
    bool closeAllAfter = false;

    if (state == "CLOSED") {
        if (ai) {
        } else if (event == "LTC-INIT") {
            if (ltcRequest(cbt, b, call, "AIAS-REQ")) setState(b, "WFAC");
        } else handled = false;
    } else if (state == "WFAC") {
        if (ai && event == "AIAS-CONF") {
            cbt->lt_present = 1;
            b->pending |= L_LOGIN;
            setState(b, "OPEN");
        } else if (ai && event == "AIDIS-IND") b->pending |= L_DIS_IND;
        else if (ai && event == "AIAB-IND") ltcNetworkAbort(cbt, b);
        else if (ai) handled = false;
        else if (event == "AIDIS-IND") {
            if (ltcRequest(cbt, b, call, "AIDIS-RESP")) {
                setState(b, "CLOSED");
                closeAllAfter = firstLt(cbt) != nullptr;
            }
        } else if (event == "TIME-OUT") {
            callLtck(cbt, "FJKNLTCC", "CBT-ABORT", nullptr, call->answerer, &call->rc);
            return 0;
        } else handled = false;
    } else if (state == "OPEN") {
        if (ai && event == "AISUS-IND") {
            b->pending |= L_SUS_DEM;
            setState(b, "SWFSP");
        } else if (ai && event == "AIDT-IND") pduCheck(cbt, b, call);
        else if (ai && event == "AIAB-IND") ltcNetworkAbort(cbt, b);
        else if (ai) handled = false;
        else if (event == "SEND-DAT") sendPayload(cbt, b, call);
        else if (event == "TERM-LTC") {
            if (ltcRequest(cbt, b, call, "AIDIS-REQ")) {
                fjkTimerStart(b->assoc_timer, fjkAssocSeconds(cbt));
                setState(b, "CLOSING-WD");
            }
        } else handled = false;
    } else if (state == "SWFSP") {
        if (ai && event == "AIAB-IND") ltcNetworkAbort(cbt, b);
        else if (ai && event == "AIDT-IND") pduCheck(cbt, b, call);
        else if (ai) handled = false;
        else if (event == "SUS-PERM") {
            if (ltcRequest(cbt, b, call, "AISUS-RESP")) setState(b, "SUSPEND");
        } else if (event == "TERM-LTC") {
            if (ltcRequest(cbt, b, call, "AIDIS-REQ")) {
                fjkTimerStart(b->assoc_timer, fjkAssocSeconds(cbt));
                setState(b, "CLOSING-WD");
            }
        } else handled = false;
    } else if (state == "SUSPEND") {
        if (ai && event == "AIRES-IND") b->pending |= L_RES_IND;
        else if (ai && event == "AIAB-IND") ltcNetworkAbort(cbt, b);
        else if (ai) handled = false;
        else if (event == "AIRES-IND") {
            if (ltcRequest(cbt, b, call, "AIRES-RESP")) setState(b, "OPEN");
        } else if (event == "RES-PERM") {
            if (ltcRequest(cbt, b, call, "AIRES-REQ")) {
                b->pending |= L_RES_SENT;
                setState(b, "RWRC");
            }
        } else handled = false;
    } else if (state == "RWRC") {
        if (ai && event == "AIRES-IND") b->pending |= L_RES_IND;
        else if (ai && event == "AIRES-CONF") b->pending |= L_RES_CONF;
        else if (ai && event == "AIDIS-IND") b->pending |= L_DIS_IND;
        else if (ai && event == "AIAB-IND") ltcNetworkAbort(cbt, b);
        else if (ai) handled = false;
        else if (event == "AIRES-IND") {
            if (ltcRequest(cbt, b, call, "AIRES-RESP")) {
                b->pending &= ~L_RES_SENT;
                setState(b, "OPEN");
            }
        } else if (event == "AIRES-CONF") {
            b->pending &= ~L_RES_SENT;
            setState(b, "OPEN");
        } else if (event == "AIDIS-IND") {
            if (ltcRequest(cbt, b, call, "AIDIS-RESP")) {
                setState(b, "CLOSED");
                closeAllAfter = firstLt(cbt) != nullptr;
            }
        } else handled = false;
    } else if (state == "CLOSING-WD") {
        if (ai && event == "AIDIS-CONF") setState(b, "CLOSED");
        else if (ai && event == "AIDT-IND") pduCheck(cbt, b, call);
        else if (ai && event == "AIAB-IND") ltcNetworkAbort(cbt, b);
        else if (ai) handled = false;
        else if (event == "TIME-OUT") {
            fjkSetStatus(cbt, FJKUL_ST_TIMER, b->assoc_name);
            fjkTimerStop(b->assoc_timer);
            callLtck(cbt, "FJKNLTCC", "CBT-ABORT", nullptr, call->answerer, &call->rc);
            return 0;
        } else handled = false;
    } else {
        fatal(cbt, "FJKNLTCC", call, sizeof *call, FJKUL_ERR_STATE);
    }

    if (!handled) {
        if (ai) ltcProtocolError(cbt, b, call);
        else fatal(cbt, "FJKNLTCC", call, sizeof *call, FJKUL_ERR_NOT_ALLOWED);
        return 0;
    }
    if (closeAllAfter) {
        // The association went while LTs were logged in: everything closes
        // and the message process hears of it.
        callLtck(cbt, "FJKNLTCC", "CBT-ABORT", nullptr, call->answerer, &call->rc);
        return 0;
    }
    b = ltcb(cbt);
    if (b && holding(b) && (stateOf(b) == "OPEN" || stateOf(b) == "SUSPEND")) cbt->lt_send_pending = 1;
    if (b && call->rc == 0 && stateOf(b) == "CLOSED" && !firstLt(cbt)) {
        std::free(b->saved_record);
        fjkFreeHeld(&b->held_more);
        std::free(b);
        cbt->lt_control = nullptr;
        cbt->lt_send_pending = 0;
        cbt->lt_present = 0;
    }
    return 0;
}

// ---- FJKNLTCA ---------------------------------------------------------------

namespace {

void removeLt(fjkcbtcb_s* cbt, FJKAPCCB* a, const std::string& event, FJKLAPL* call) {
    FJKLTCCB* b = ltcb(cbt);
    if (b && b->active_count > 0) --b->active_count;
    for (FJKAPCCB** at = reinterpret_cast<FJKAPCCB**>(&cbt->appl_list); *at; at = &(*at)->next)
        if (*at == a) {
            *at = a->next;
            break;
        }
    while (a->fin_list) fjkFreeFinBlock(a, a->fin_list);
    std::free(a->saved_record);
    fjkFreeHeld(&a->held_more);
    std::free(a);
    if (firstLt(cbt) || !b) return;
    if (event == "APC-TERM") {
        callLtcc(cbt, "FJKNLTCA", "TERM-LTC", call->answerer, &call->rc);
    } else {
        fjkSetStatus(cbt, FJKUL_ST_LAST_LT, b->assoc_name);
        callLtck(cbt, "FJKNLTCA", "CBT-ABORT", nullptr, call->answerer, &call->rc);
    }
}

}  // namespace

int FJKNLTCA(FJKLAPL* call) {
    fjkcbtcb_s* cbt = call->cbt;
    const std::string event = trimmed(call->event, sizeof call->event);
    std::memcpy(call->answerer, "FJKNLTCA", 8);
    call->rc = 0;
    FJKAPCCB* a = findLt(cbt, call->lt_id);
    fjkulTrace("LTCA", "INT", "FJKLAPL ", call, sizeof *call);
    if (!a) {
        if (event == "ABORT-APC") return 0;
        fatal(cbt, "FJKNLTCA", call, sizeof *call, FJKUL_ERR_NO_APPL);
    }
    fjkulTraceAppl("LTCA", "INT", a);
    const std::string state = loginOf(a);
    char before[11];
    std::memcpy(before, a->login_state, 11);
    char* ans = call->answerer;
    uint8_t* rc = &call->rc;
    auto back = [&] { std::memcpy(a->login_state, before, 11); };
    // Sends the abort PDU of the message buffer.
    auto sendAbort = [&] {
        setLogin(a, "WABAK");
        if (!callLtcc(cbt, "FJKNLTCA", "SEND-DAT", ans, rc)) {
            back();
            return;
        }
        fjkTimerStart(a->login_timer, fjkLoginSeconds(cbt));
    };
    auto closeApc = [&] { return callApck(cbt, "FJKNLTCA", "CLOSE-APC", a->lt_id, nullptr, ans, rc); };
    bool handled = true;

    if (state == "APC-CL") {
        if (event == "ST-LT") {
            if (FJKLTCCB* b = ltcb(cbt)) ++b->active_count;
            setLogin(a, "WLAK");
            if (!callLtcc(cbt, "FJKNLTCA", "SEND-DAT", ans, rc)) back();
        } else if (event != "ABORT-APC" && event != "REMOVE-LT") handled = false;
    } else if (state == "WLAK") {
        if (event == "SUS-DEM") callLtck(cbt, "FJKNLTCA", "APC-SUS-PERM", a->lt_id, ans, rc);
        else if (event == "ABORT-APC") sendAbort();
        else if (event == "LAK") {
            setLogin(a, "APC-ON");
            if (!callApck(cbt, "FJKNLTCA", "CREATE-APC", a->lt_id, nullptr, ans, rc)) back();
        } else if (event == "LNK") setLogin(a, "APC-CL");
        else if (event != "REMOVE-LT") handled = false;
    } else if (state == "APC-ON" || state == "APC-ON-WASC" || state == "APC-ON-WFRA") {
        if (event == "ABORT-APC") {
            if (closeApc()) sendAbort();
        } else if (event == "REMOVE-LT") {
            if (closeApc()) setLogin(a, "APC-CL");
        } else if (state == "APC-ON" && event == "SUS-DEM") {
            setLogin(a, "APC-ON-WASC");
            if (!callApck(cbt, "FJKNLTCA", "SUS-DEM", a->lt_id, nullptr, ans, rc)) back();
        } else if (state == "APC-ON" && event == "APC-RAD") {
            setLogin(a, "APC-ON-WFRA");
            if (!callLtck(cbt, "FJKNLTCA", "APC-KRAD", a->lt_id, ans, rc)) back();
        } else if ((state == "APC-ON" || state == "APC-ON-WASC") && event == "APC-TERM") {
            setLogin(a, "APC-CL");
        } else if (state == "APC-ON-WASC" && event == "APC-SC") {
            setLogin(a, "APC-ON");
            if (!callLtck(cbt, "FJKNLTCA", "APC-SUS-PERM", a->lt_id, ans, rc)) back();
        } else if (state == "APC-ON-WFRA" && event == "SUS-DEM") {
            setLogin(a, "APC-ON-WASC");
            if (!callApck(cbt, "FJKNLTCA", "SUS-DEM", a->lt_id, nullptr, ans, rc)) back();
        } else if (state == "APC-ON-WFRA" && event == "RES-AUTH") {
            a->pending |= A_RES_AUTH;
            setLogin(a, "APC-ON");
        } else handled = false;
    } else if (state == "WABAK") {
        if (event == "SUS-DEM") callLtck(cbt, "FJKNLTCA", "APC-SUS-PERM", a->lt_id, ans, rc);
        else if (event == "ABAK") {
            fjkTimerStop(a->login_timer);
            setLogin(a, "APC-CL");
        } else if (event == "TIME-OUT") {
            fjkTimerStop(a->login_timer);
            if (closeApc()) setLogin(a, "APC-CL");
        } else if (event != "LAK" && event != "LNK" && event != "REMOVE-LT") handled = false;
    } else {
        handled = false;
    }
    if (!handled) {
        // An answer from the network that does not fit the LT's state (a
        // repeated login answer, say) is the association's protocol error.
        FJKLTCCB* b = ltcb(cbt);
        const bool fromNetwork = event == "LAK" || event == "LNK" || event == "ABAK" || event == "REMOVE-LT";
        if (!fromNetwork || !b) fatal(cbt, "FJKNLTCA", call, sizeof *call, FJKUL_ERR_NOT_ALLOWED);
        fjkulTrace("LTCA", "ERR", "FJKLAPL ", call, sizeof *call);
        b->pending = L_ABORT;
        b->abort_reason = FJKUL_ST_PROTOCOL;
        cbt->lt_send_pending = 1;
        return 0;
    }
    a = findLt(cbt, call->lt_id);
    if (a && loginOf(a) == "APC-CL") removeLt(cbt, a, event, call);
    return 0;
}
