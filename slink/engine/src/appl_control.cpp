// The application control layer: for every logged-in LT one association
// that carries its selects, quits, application aborts, its logout and its
// own messages. The kernel (FJKNAPCK) takes the records of the message
// process, holds them while the association is suspended or resuming and
// serves the pending bits; the association machine (FJKNAPCC) runs the LT's
// association with its authentication block; the select machine (FJKNAPCA)
// keeps each application's select state and drives the FIN layer.
//
// Every request held meanwhile is kept, in its order, and replayed once the
// association is open; answers from the network for applications the engine
// does not know are a protocol error of the LT's association.
#include <cstdlib>
#include <cstring>
#include <string>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjkupper.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/timers.h"

namespace {

// Bits of an LT block's pending word, of three kinds. Events noted for FJKNAPCK's scan (those in
// kApplScan, A_FIN_PDU and A_SUS_AGAIN); markers of the held request that is next in turn; and the
// flags A_SUS_WAIT, A_WAIT_LTC, A_RES_SENT and A_RES_AUTH, which the scan never turns into an
// event itself. They only steer what hold, resumed and the scan may do.
enum : uint32_t {
    A_FIN_PDU = 0x8000,
    A_ABORT = 0x20000,
    A_DIS_IND = 0x2000,
    A_DIS_CONF = 0x4000,
    A_LOGOUT_ACK = 0x10000,
    A_SUS_CONF = 0x40000,
    A_AS_CONF = 0x1000,
    A_RES_IND = 0x100000,
    A_RES_CONF = 0x200000,
    A_HELD_INIT = 0x0400,
    A_HELD_MESSAGE = 0x0080,
    A_HELD_ACK = 0x0100,
    A_HELD_TERM = 0x0200,
    A_HELD_ABORT = 0x0800,
    A_SUS_AGAIN = 0x80000,
    A_SUS_WAIT = 0x0020,
    A_WAIT_LTC = 0x0040,
    A_RES_SENT = 0x400000,
    A_RES_AUTH = 0x800000,
    // At most one of these is set at a time, for the record in saved_record. The kinds of the
    // records behind it stay in held_more until restore moves them up.
    A_HELD = A_HELD_INIT | A_HELD_MESSAGE | A_HELD_ACK | A_HELD_TERM | A_HELD_ABORT,
};
// Bits of a FIN control block set by this layer, in scan order.
enum : uint32_t { F_SAK = 0x0002, F_SNK = 0x0004, F_ABAK = 0x0008, F_REMOVE = 0x0010 };
// The LT control block's bit of a resume request under way.
constexpr uint32_t L_RES_SENT = 0x0200;

// Pairs a pending bit with the event it becomes. The scans stop at the first match, so the order
// of a table is its order of priority.
struct ScanEntry {
    uint32_t bit;
    const char* event;
};
// The names are those FJKNAPCC knows from the network. An indication is first noted as a bit and
// comes back through this table under the same name, then as an internal event. The abort stands
// first, so it is served before other bits of the same LT.
constexpr ScanEntry kApplScan[] = {{A_ABORT, "APC-ABORT"},   {A_DIS_IND, "AIDIS-IND"},   {A_DIS_CONF, "AIDIS-CONF"},
                                   {A_LOGOUT_ACK, "AIDT-IND"}, {A_SUS_CONF, "AISUS-CONF"}, {A_AS_CONF, "AIAS-CONF"},
                                   {A_RES_IND, "AIRES-IND"},   {A_RES_CONF, "AIRES-CONF"}};
constexpr ScanEntry kHeldScan[] = {{A_HELD_INIT, "AP-INIT"},
                                   {A_HELD_MESSAGE, "MESSAGE"},
                                   {A_HELD_ACK, "OSN-ACK"},
                                   {A_HELD_TERM, "APC-TERM"},
                                   {A_HELD_ABORT, "AP-ABORT"}};
constexpr ScanEntry kFinScan[] = {{F_SAK, "SAK"}, {F_SNK, "SNK"}, {F_ABAK, "ABAK"}, {F_REMOVE, "REMOVE-AP"}};

// Service codes, compared as raw bytes with offsets 4 and 5 of a message, both for records of the
// message process and for PDUs from the network.
constexpr uint8_t kSvc01[2] = {0xF0, 0xF1}, kSvc03[2] = {0xF0, 0xF3}, kSvc06[2] = {0xF0, 0xF6},
                  kSvc33[2] = {0xF3, 0xF3}, kSvc10[2] = {0xF1, 0xF0}, kSvc21[2] = {0xF2, 0xF1},
                  kSvc26[2] = {0xF2, 0xF6}, kSvc12[2] = {0xF1, 0xF2}, kSvc13[2] = {0xF1, 0xF3},
                  kSvc23[2] = {0xF2, 0xF3}, kSvc43[2] = {0xF4, 0xF3};

// The field need not be terminated: strnlen stops at its width. Trailing blanks go too, so "OPEN"
// followed by blanks compares equal to "OPEN", and an all-blank field becomes the empty string.
std::string trimmed(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

FJKAPCCB* firstLt(fjkcbtcb_s* cbt) { return static_cast<FJKAPCCB*>(cbt->appl_list); }
FJKLTCCB* ltcb(fjkcbtcb_s* cbt) { return static_cast<FJKLTCCB*>(cbt->lt_control); }

// Compares nine bytes, whatever they hold. A ten-byte session id starts with its LT id, so
// FJKNAPCA passes a session id here unchanged.
FJKAPCCB* findLt(fjkcbtcb_s* cbt, const char* ltId) {
    for (FJKAPCCB* a = firstLt(cbt); a; a = a->next)
        if (std::memcmp(a->lt_id, ltId, 9) == 0) return a;
    return nullptr;
}

// Compares the full ten bytes: nine of the LT id and one for the application. A null LT block is
// allowed and finds nothing, which lets callers chain this after findLt.
FJKFINCB* findFin(FJKAPCCB* a, const char* session) {
    for (FJKFINCB* f = a ? a->fin_list : nullptr; f; f = f->next)
        if (std::memcmp(f->lt_id, session, 10) == 0) return f;
    return nullptr;
}

std::string stateOf(const FJKAPCCB* a) { return trimmed(a->assoc_state, sizeof a->assoc_state); }
void setState(FJKAPCCB* a, const char* s) { fjkSetText(a->assoc_state, sizeof a->assoc_state, s); }
std::string selectOf(const FJKFINCB* f) { return trimmed(f->select_state, sizeof f->select_state); }
void setSelect(FJKFINCB* f, const char* s) { fjkSetText(f->select_state, sizeof f->select_state, s); }

// Fills the part common to all call records; the rest keeps the zeros the callers initialise it
// with. The caller name must have at least eight characters, because exactly eight are copied.
template <typename Record>
void head(Record& r, fjkcbtcb_s* cbt, const char* caller, const char* event) {
    r.cbt = cbt;
    std::memcpy(r.caller, caller, 8);
    fjkSetText(r.event, sizeof r.event, event);
}

// Hands a failure of a nested call upwards, so the outermost record names the module that refused
// and not the ones in between. On success answerer and rc are left alone, so an earlier failure is
// not wiped out.
template <typename Record>
bool answer(const Record& r, char* answerer, uint8_t* rc) {
    if (r.rc == 0) return true;
    std::memcpy(answerer, r.answerer, 8);
    *rc = r.rc;
    return false;
}

// True means only that rc came back zero. FJKNAPCC also answers so when it merely notes the event,
// as for a suspend asked for while the association is being opened.
bool toApcc(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* ltId, char* ans, uint8_t* rc) {
    FJKACPL c{};
    head(c, cbt, caller, event);
    std::memcpy(c.lt_id, ltId, 9);
    FJKNAPCC(&c);
    return answer(c, ans, rc);
}

bool toApca(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* session, char* ans, uint8_t* rc) {
    FJKAAPL c{};
    head(c, cbt, caller, event);
    std::memcpy(c.session_id, session, 10);
    FJKNAPCA(&c);
    return answer(c, ans, rc);
}

// The way back from the select machine into the kernel. With a caller other than FJKNAEVC the
// pending scan is skipped and exactly this event is served. A null session leaves the session id
// zero.
bool toApck(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* ltId, const char* session, char* ans,
            uint8_t* rc) {
    FJKAKPL c{};
    head(c, cbt, caller, event);
    std::memcpy(c.lt_id, ltId, 9);
    if (session) std::memcpy(c.session_id, session, 10);
    FJKNAPCK(&c);
    return answer(c, ans, rc);
}

bool toLtca(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* ltId, char* ans, uint8_t* rc) {
    FJKLAPL c{};
    head(c, cbt, caller, event);
    std::memcpy(c.lt_id, ltId, 9);
    FJKNLTCA(&c);
    return answer(c, ans, rc);
}

bool toFin(fjkcbtcb_s* cbt, const char* caller, const char* event, const char* session, char* ans, uint8_t* rc) {
    FJKFINPL c{};
    head(c, cbt, caller, event);
    std::memcpy(c.session_id, session, 10);
    FJKNFIN(&c);
    return answer(c, ans, rc);
}

// Writes the call record, the LT block and the last association request to the trace before the
// error is raised. The abort at the end keeps the promise not to return even if fjkulError does.
[[noreturn]] void fatal(fjkcbtcb_s* cbt, const char* module, const void* call, size_t size, const FJKAPCCB* a,
                        int error) {
    fjkulTrace("APCK", "ERR", "call    ", call, size);
    fjkulTraceAppl("APCK", "ERR", a);
    fjkulTrace("APCK", "ERR", "AI req  ", cbt->assoc_request, sizeof(FJKNAIB));
    fjkulError(error, module);
    std::abort();
}

// ---- held requests ---------------------------------------------------------

uint32_t heldBit(const std::string& event) {
    // Zero means the event has no record to hold. AP-KRAD gives zero as well although it is a
    // request, which is why callers test for it separately.
    if (event == "AP-INIT") return A_HELD_INIT;
    if (event == "MESSAGE") return A_HELD_MESSAGE;
    if (event == "OSN-ACK") return A_HELD_ACK;
    if (event == "APC-TERM") return A_HELD_TERM;
    if (event == "AP-ABORT") return A_HELD_ABORT;
    return 0;
}

// Keeps the record of the message buffer behind the held ones: true when it
// is the first one held.
bool keep(fjkcbtcb_s* cbt, FJKAPCCB* a, uint32_t bit, const FJKAKPL* call) {
    // A copy is needed because the message buffer is shared by all LTs and is filled anew by later
    // records.
    fjkdint_s* copy = fjkCopyRecord(cbt->msg_buffer);
    if (!copy) fatal(cbt, "FJKNAPCK", call, sizeof *call, a, FJKUL_ERR_MEMORY);
    // Only the oldest record gets its bit in pending. If MESSAGE and then APC-TERM are held,
    // saved_record has the MESSAGE with A_HELD_MESSAGE, and the APC-TERM waits in held_more with
    // its kind beside it.
    if (!a->saved_record) {
        a->saved_record = copy;
        a->pending |= bit;
        cbt->appl_send_pending = 1;
        return true;
    }
    fjkHoldMore(&a->held_more, bit, copy);
    return false;
}

void restore(fjkcbtcb_s* cbt, FJKAPCCB* a) {
    // All held bits go first because the next record may be of another kind. With MESSAGE saved
    // and APC-TERM behind it, the buffer gets the MESSAGE, APC-TERM moves into saved_record, and
    // A_HELD_TERM is the only held bit left.
    a->pending &= ~A_HELD;
    if (a->saved_record) fjkRestoreRecord(a->saved_record, cbt->msg_buffer);
    a->saved_record = nullptr;
    if (fjkheld_s* next = fjkTakeHeld(&a->held_more)) {
        a->saved_record = next->record;
        a->pending |= next->kind;
        std::free(next);
        // Raises the flag again so that a later call of the scan finds the record just moved up.
        cbt->appl_send_pending = 1;
    }
}

// Hold while the LT's association is suspended: false when the request is
// to go on now.
bool hold(fjkcbtcb_s* cbt, FJKAPCCB* a, const std::string& event, FJKAKPL* call, bool replay, bool fromLtc) {
    // True tells FJKNAPCK to return at once: the request was kept, or passed on to have the
    // association resumed. False lets it go to the association now.
    const std::string state = stateOf(a);
    // A replayed request is exempt, since it is held already and keeping it again would double it.
    if ((state == "RWRC" || state == "WFAC" || state == "CLOSED") && !replay) {
        // The association is being opened or resumed: the request waits
        // until it is open.
        if (event != "AP-KRAD") keep(cbt, a, heldBit(event), call);
        return true;
    }
    if (state != "SUSPEND") return false;
    if (fromLtc) {
        // The LT control association is back: this LT's held request comes
        // round again, its copy is kept already.
        a->pending &= ~A_WAIT_LTC;
    } else if (!replay) {
        // AP-KRAD has no message record, so it counts as first without being kept. Any other
        // request is kept here in every case, even if the lines below then return.
        const bool first = event == "AP-KRAD" || keep(cbt, a, heldBit(event), call);
        // Resumption is asked for once; further requests wait behind.
        if (!first || (a->pending & A_WAIT_LTC)) return true;
        // If the LT control machine refuses, its answer goes to the caller in rc. The kept record
        // is not given up.
        if (!toLtca(cbt, "FJKNAPCK", "APC-RAD", a->lt_id, call->answerer, &call->rc)) return true;
    }
    // Looked at only after APC-RAD has returned, so that bits set in the blocks during that call
    // are seen. With this permission an AP-KRAD goes straight to the select machine, while another
    // request starts the resume with RES-PERM and is served from saved_record once the association
    // is open.
    if (a->pending & A_RES_AUTH) {
        a->pending &= ~A_RES_AUTH;
        if (event == "AP-KRAD") toApca(cbt, "FJKNAPCK", "RES-AUTH", call->session_id, call->answerer, &call->rc);
        else toApcc(cbt, "FJKNAPCK", "RES-PERM", a->lt_id, call->answerer, &call->rc);
    } else if (FJKLTCCB* b = ltcb(cbt); b && (b->pending & L_RES_SENT)) {
        // A_WAIT_LTC makes later requests of this LT stop behind the first one, so resume_waiters
        // goes up once for the wait and not once for each request. It also keeps the scan from
        // serving the held record.
        a->pending |= A_WAIT_LTC;
        ++b->resume_waiters;
        // No copy of an AP-KRAD exists, so its session has to be noted here or it would be unknown
        // when the LT control association is back.
        if (event == "AP-KRAD") std::memcpy(a->krad_session, call->session_id, 10);
    }
    return true;
}

void closeAssociations(fjkcbtcb_s* cbt, FJKAPCCB* a, FJKAKPL* call) {
    // Takes the head each time rather than stepping through next, because the block is freed in
    // the loop. The FIN associations are closed before the one of the LT that carries them.
    while (FJKFINCB* f = a->fin_list) {
        // A FIN whose association is closed already needs no request, only its block freed. Any
        // refusal of a close ends the engine.
        if (!fjkIsText(f->assoc_state, sizeof f->assoc_state, "CLOSED") &&
            fjkAiRequest(cbt, "FIN", f->assoc_name, "AICLOSE-REQ") != 0)
            fatal(cbt, "FJKNAPCK", call, sizeof *call, a, FJKUL_ERR_CLOSE);
        fjkFreeFinBlock(a, f);
    }
    a->active_count = 0;
    if (stateOf(a) != "CLOSED") {
        if (fjkAiRequest(cbt, "APC", a->assoc_name, "AICLOSE-REQ") != 0)
            fatal(cbt, "FJKNAPCK", call, sizeof *call, a, FJKUL_ERR_CLOSE);
        fjkTimerStop(a->assoc_timer);
        // Held requests do not survive a close: their bits go, and their copies are freed just
        // below.
        a->pending = 0;
        fjkFreeHeld(&a->held_more);
        std::free(a->saved_record);
        // Must be null again, since keep takes a null saved_record as the sign that the next
        // request is the first one held.
        a->saved_record = nullptr;
        setState(a, "CLOSED");
    }
}

}  // namespace

// ---- FJKNAPCK ---------------------------------------------------------------

int FJKNAPCK(FJKAKPL* call) {
    // Works in three steps: settle which event to serve (by scan, from the message record, or as
    // given), find its LT block, then pass the event to the association, select or LT control
    // machine. One call serves at most one event.
    fjkcbtcb_s* cbt = call->cbt;
    const std::string caller(call->caller, 8);
    std::string event = trimmed(call->event, sizeof call->event);
    // Set only when the scan takes a bit of a FIN block. SAK, SNK, ABAK and REMOVE-AP depend on it
    // below, so these events must come from the scan.
    FJKFINCB* scanned = nullptr;
    bool replay = false;
    if (caller == "FJKNAEVC") {
        fjkClearStatus(cbt);
        // A record of the message process is never lost to the pending
        // scan: the bits wait for the next call.
        if (cbt->appl_send_pending && event != "SEND") {
            // The event given by the caller is replaced by whatever the scan finds; LTs are
            // searched in list order and the first hit ends the search.
            event.clear();
            for (FJKAPCCB* a = firstLt(cbt); a && event.empty(); a = a->next) {
                if (a->pending & A_FIN_PDU) {
                    for (FJKFINCB* f = a->fin_list; f && event.empty(); f = f->next)
                        for (const ScanEntry& s : kFinScan)
                            if (f->pending & s.bit) {
                                // One bit is taken per call, and A_FIN_PDU stays up meanwhile. A
                                // FIN with F_SAK and F_ABAK set gives SAK, then ABAK on the next
                                // call; only a pass that finds no bit in the whole list clears
                                // A_FIN_PDU.
                                f->pending &= ~s.bit;
                                event = s.event;
                                scanned = f;
                                break;
                            }
                    if (event.empty()) a->pending &= ~A_FIN_PDU;
                }
                for (const ScanEntry& s : kApplScan)
                    if (event.empty() && (a->pending & s.bit)) {
                        // Cleared as it is taken, so the event is served once and a new bit set
                        // while it is being handled is not lost.
                        a->pending &= ~s.bit;
                        event = s.event;
                    }
                // Held requests wait, without holding up the others, until
                // the association is open again (which serves them).
                if (event.empty() && (a->pending & A_HELD) && !(a->pending & (A_WAIT_LTC | A_RES_SENT)) &&
                    stateOf(a) == "OPEN") {
                    for (const ScanEntry& s : kHeldScan)
                        if (a->pending & s.bit) {
                            // Unlike the other bits this one is not cleared here. restore does it
                            // when it puts the record back into the message buffer.
                            event = s.event;
                            replay = true;
                            break;
                        }
                }
                // Comes last on purpose: a suspend that had to wait goes out only when no held
                // request of this LT can still be served, since it takes the association out of
                // OPEN.
                if (event.empty() && (a->pending & A_SUS_AGAIN)) {
                    a->pending &= ~A_SUS_AGAIN;
                    event = "SUS-APC";
                }
                // The lookup below goes by the LT id in the call record, which the scan has to
                // supply.
                if (!event.empty()) std::memcpy(call->lt_id, a->lt_id, 9);
            }
            // The flag falls only after a full pass without a hit. Bits that cannot be served yet,
            // such as held requests of a resuming LT, do not keep it up; the code that opens the
            // association raises it again.
            if (event.empty()) cbt->appl_send_pending = 0;
        } else if (event == "SEND") {
            const fjkdint_s* m = cbt->msg_buffer;
            // data_len counts four bytes more than the data: 10 means six data bytes, just enough
            // to hold the service code at offsets 4 and 5.
            auto is = [&](const uint8_t* svc) { return m->data_len >= 10 && std::memcmp(m->data + 4, svc, 2) == 0; };
            // Everything without one of the four known codes, a record too short to have one
            // included, is treated as OSN-ACK.
            event = is(kSvc01) ? "MESSAGE" : is(kSvc03) ? "AP-INIT" : is(kSvc06) ? "APC-TERM" : is(kSvc33) ? "AP-ABORT"
                                                                                                          : "OSN-ACK";
            std::memcpy(call->lt_id, m->name2, 9);
        }
    }
    std::memcpy(call->answerer, "FJKNAPCK", 8);
    call->rc = 0;
    if (event.empty() || trimmed(event.c_str(), event.size()).empty()) return 0;

    FJKAPCCB* a = findLt(cbt, call->lt_id);
    fjkulTrace("APCK", "INT", "FJKAKPL ", call, sizeof *call);
    fjkulTraceAppl("APCK", "INT", a);
    fjkulTraceRecord("APCK", "INT", "msgbuf  ", cbt->msg_buffer);
    const bool request = heldBit(event) != 0 || event == "AP-KRAD";
    if (!a) {
        // A request for an LT that is not there is ignored if it comes straight from the message
        // process. From FJKNLTCK or out of the held ones it would mean the blocks disagree, so
        // that is fatal, as is any other event without an LT.
        if (heldBit(event) && caller != "FJKNLTCK" && !replay) return 0;  // dropped
        fatal(cbt, "FJKNAPCK", call, sizeof *call, a, FJKUL_ERR_NO_APPL);
    }
    char* ans = call->answerer;
    uint8_t* rc = &call->rc;

    if (request) {
        if (hold(cbt, a, event, call, replay, caller == "FJKNLTCK")) return 0;
        // Has to come before the dispatch: the calls below read the request from the message
        // buffer, which by now may contain another record.
        if (replay) restore(cbt, a);
        if (event == "MESSAGE") toApcc(cbt, "FJKNAPCK", "SEND-ISN", a->lt_id, ans, rc);
        else if (event == "APC-TERM") toApcc(cbt, "FJKNAPCK", "TERM-APC", a->lt_id, ans, rc);
        else if (event == "OSN-ACK") toApcc(cbt, "FJKNAPCK", "SEND-NOISN", a->lt_id, ans, rc);
        else if (event == "AP-INIT") {
            FJKFINCB* f = fjkNewFinBlock(a, cbt->msg_buffer);
            if (!f) fatal(cbt, "FJKNAPCK", call, sizeof *call, a, FJKUL_ERR_MEMORY);
            char session[10];
            std::memcpy(session, f->lt_id, 10);
            toApca(cbt, "FJKNAPCK", "ST-AP", session, ans, rc);
        } else if (event == "AP-ABORT") {
            char session[10];
            // The session id is put together from the record: LT id at offsets 6 to 14,
            // application at offset 31. pduCheck finds the same parts at the same places in an
            // abort answer.
            std::memcpy(session, cbt->msg_buffer->data + 6, 9);
            session[9] = cbt->msg_buffer->data[31];
            toApca(cbt, "FJKNAPCK", "AB-AP", session, ans, rc);
        } else {
            toApca(cbt, "FJKNAPCK", "RES-AUTH", call->session_id, ans, rc);
        }
    } else if (event == "CREATE-APC") {
        toApcc(cbt, "FJKNAPCK", "APC-INIT", a->lt_id, ans, rc);
    } else if (event == "AIAS-CONF" || event == "AIDIS-IND" || event == "AIDIS-CONF" || event == "AIRES-IND" ||
               event == "AIRES-CONF" || event == "AIDT-IND" || event == "AISUS-CONF" || event == "SUS-APC") {
        toApcc(cbt, "FJKNAPCK", event.c_str(), a->lt_id, ans, rc);
    } else if (event == "AP-SUS-PERM") {
        // Counts an application out that has agreed to the suspension. With two active, the first
        // permission leaves 1 and nothing more happens; the second leaves 0 and the suspend goes
        // to the association. A count already at 0 stays there and still lets the suspend through.
        if (a->active_count > 0) --a->active_count;
        if (a->active_count == 0) toApcc(cbt, "FJKNAPCK", "SUS-APC", a->lt_id, ans, rc);
    } else if (event == "SAK" || event == "SNK" || event == "ABAK" || event == "REMOVE-AP") {
        char session[10];
        std::memcpy(session, scanned->lt_id, 10);
        toApca(cbt, "FJKNAPCK", event.c_str(), session, ans, rc);
    } else if (event == "SUS-DEM") {
        // Without applications there is nobody to ask, so the demand itself counts as the
        // permission.
        if (!a->fin_list) {
            if (a->active_count > 0) --a->active_count;
            if (a->active_count == 0) toApcc(cbt, "FJKNAPCK", "SUS-APC", a->lt_id, ans, rc);
        } else {
            for (FJKFINCB* f = a->fin_list; f;) {
                // Fetched before the call because FJKNAPCA frees the block of an application that
                // ends up in AP-CL.
                FJKFINCB* next = f->next;
                // An application in AP-ON-WASC has been asked already and its answer is still to
                // come.
                if (selectOf(f) != "AP-ON-WASC") {
                    char session[10];
                    std::memcpy(session, f->lt_id, 10);
                    if (!toApca(cbt, "FJKNAPCK", "SUS-DEM", session, ans, rc)) break;
                }
                f = next;
            }
        }
    } else if (event == "CLOSE-APC") {
        closeAssociations(cbt, a, call);
    } else if (event == "APC-ABORT") {
        // Reports the reason left by whoever set A_ABORT: a network abort, a protocol error or a
        // failed authentication.
        fjkSetStatus(cbt, a->abort_reason, a->assoc_name);
    } else if (event == "TIME-OUT") {
        extim_s now{};
        fjkextim(0, &now);
        // The first 11 bytes of the two times are compared. If the association's timer lies at or
        // before now, it is the one that ran out; otherwise the time-out is passed on to the LT
        // control machine.
        if (std::memcmp(a->assoc_timer, &now, 11) <= 0) toApcc(cbt, "FJKNAPCK", "TIME-OUT", a->lt_id, ans, rc);
        else toLtca(cbt, "FJKNAPCK", "TIME-OUT", a->lt_id, ans, rc);
    } else {
        fatal(cbt, "FJKNAPCK", call, sizeof *call, a, FJKUL_ERR_EVENT);
    }
    return 0;
}

// ---- FJKNAPCC ---------------------------------------------------------------

namespace {

// What one call of FJKNAPCC works with. ai tells an indication of the network from an internal
// event, even when both have the same name. pdu points into the indication and is valid for this
// call only; without user data pduLength is 0, so the length checks keep pdu from being read.
struct Apcc {
    FJKACPL* call = nullptr;
    fjkcbtcb_s* cbt = nullptr;
    FJKAPCCB* a = nullptr;
    std::string event;
    bool ai = false;
    uint8_t auth[FJKUL_AUTH_SIZE];
    const uint8_t* pdu = nullptr;
    uint16_t pduLength = 0;
};

fjkauth_s fields(FJKAPCCB* a) {
    return {a->auth_ref, a->auth_value, a->own_count, a->peer_count, a->last_mac, a->session_key, a->key_length};
}

void apcNetworkAbort(Apcc& c) {
    // Added to the bits already there, and the association state is left as it is. The scan later
    // turns the bit into APC-ABORT, which reports the reason.
    c.a->pending |= A_ABORT;
    c.a->abort_reason = FJKUL_ST_NETWORK_ABORT;
    fjkTimerStop(c.a->assoc_timer);
    c.cbt->appl_send_pending = 1;
}

void apcProtocolError(Apcc& c) {
    fjkulTrace("APCC", "ERR", "FJKACPL ", c.call, sizeof *c.call);
    // Replaces the whole word instead of adding to it: after a protocol error no other noted event
    // of this association is to be served.
    c.a->pending = A_ABORT;
    c.a->abort_reason = FJKUL_ST_PROTOCOL;
    fjkTimerStop(c.a->assoc_timer);
    c.cbt->appl_send_pending = 1;
}

void apcTimeOut(Apcc& c) {
    // Goes to the status at once, without a pending bit. Stopping the timer keeps the same expiry
    // from being reported again.
    fjkSetStatus(c.cbt, FJKUL_ST_TIMER, c.a->assoc_name);
    fjkTimerStop(c.a->assoc_timer);
}

bool apcRequest(Apcc& c, const char* primitive, const uint8_t* params = nullptr, bool payload = false) {
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    if (payload) {
        const fjkdint_s* m = c.cbt->msg_buffer;
        // The payload is data_len less four, kept between 0 and the buffer size: 104 sends 100
        // bytes, 3 sends none.
        int n = m->data_len - 4;
        if (n < 0) n = 0;
        if (n > FJK_DINT_DATA_SIZE) n = FJK_DINT_DATA_SIZE;
        data = reinterpret_cast<const uint8_t*>(m->data);
        length = static_cast<uint16_t>(n);
    }
    const int r = fjkAiRequest(c.cbt, "APC", c.a->assoc_name, primitive, params, data, length);
    if (r == 0) return true;
    // Both kinds of failure give the caller the same rc. They differ in what follows: result 1
    // only takes the pending flag down and leaves the association alone, any other result aborts
    // it. Callers change state and timer only after true, so a refusal leaves both as they were.
    std::memcpy(c.call->answerer, "FJKNAIST", 8);
    c.call->rc = FJKUL_RC_REFUSED;
    if (r == 1) c.cbt->appl_send_pending = 0;
    else apcProtocolError(c);
    return false;
}

bool verify(Apcc& c, int16_t reason) {
    if (fjkAuthVerify(fields(c.a), c.auth)) {
        // The peer's count and MAC are taken over only once the block has passed, so a rejected
        // block leaves no trace in them. The MAC of a resume indication is stored because fields
        // hands it to the response built later.
        if (c.event != "AIAS-CONF") std::memcpy(c.a->peer_count, c.auth + 12, 4);
        if (c.event == "AIRES-IND") std::memcpy(c.a->last_mac, c.auth + FJKUL_AUTH_MAC_AT, 8);
        return true;
    }
    fjkulTrace("APCC", "INT", "apcauth ", "mac err    ", 11);
    // The caller sets no bit of its own after false, so the rejected indication is never acted on;
    // the abort is all that remains pending.
    c.a->pending = A_ABORT;
    c.a->abort_reason = reason;
    c.cbt->appl_send_pending = 1;
    return false;
}

void buildAuth(Apcc& c, FjkAuthKind kind, uint8_t* block) {
    const int length = fjkAuthBuild(kind, fields(c.a), block);
    fjkulTrace("APCC", "INT", "apcstrlg", &length, sizeof length);
    fjkulTrace("APCC", "INT", "apcauth ", block, FJKUL_AUTH_SIZE);
}

void startTimer(Apcc& c) { fjkTimerStart(c.a->assoc_timer, fjkAssocSeconds(c.cbt)); }

void setBit(Apcc& c, uint32_t bit) {
    // Puts the work off to a later scan by FJKNAPCK, so an indication is not carried out inside
    // the call that delivers it.
    c.a->pending |= bit;
    c.cbt->appl_send_pending = 1;
}

// The PDU check: false when the PDU is not accepted (a protocol error).
bool pduCheck(Apcc& c, bool inWfsc) {
    auto is = [&](const uint8_t* svc) { return c.pduLength >= 6 && std::memcmp(c.pdu + 4, svc, 2) == 0; };
    // Accepted without any action here. Service 26 passes only while a suspend confirmation is
    // awaited; in OPEN it falls through and is refused.
    if (is(kSvc01) || is(kSvc10) || is(kSvc21) || (inWfsc && is(kSvc26))) return true;
    uint32_t bit = 0;
    // Where the application byte stands: offset 31 in services 12 and 13, offset 37 in 23 and 43.
    size_t applAt = 31;
    if (is(kSvc12)) bit = F_REMOVE;
    else if (is(kSvc13)) bit = F_ABAK;
    else if (is(kSvc23)) bit = F_SAK, applAt = 37;
    else if (is(kSvc43)) bit = F_SNK, applAt = 37;
    if (!bit) return false;
    FJKFINCB* f = nullptr;
    // The byte at applAt has to exist, so service 23 needs at least 38 bytes. A shorter PDU is
    // treated like one for an unknown application.
    if (c.pduLength > applAt) {
        char session[10];
        std::memcpy(session, c.pdu + 6, 9);
        session[9] = static_cast<char>(c.pdu[applAt]);
        f = findFin(c.a, session);
    }
    if (!f) {
        // A removal of an unknown application while open is nothing; any
        // other answer for an application that is not here is the
        // association's protocol error.
        if (bit == F_REMOVE && !inWfsc) return true;
        fjkulTrace("APCC", "ERR", "no appl ", c.pdu, c.pduLength < 40 ? c.pduLength : 40);
        return false;
    }
    // Both marks are needed: the FIN's bit says what came, A_FIN_PDU makes the scan look into this
    // LT's FIN list at all.
    f->pending |= bit;
    setBit(c, A_FIN_PDU);
    return true;
}

void resumed(Apcc& c) {
    // The LT control block counts its open LT associations, so this is to run once per resume.
    if (FJKLTCCB* b = ltcb(c.cbt)) ++b->active_count;
    setState(c.a, "OPEN");
    fjkTimerStop(c.a->assoc_timer);
    c.a->pending &= ~A_RES_SENT;
    // A suspend asked for during the resume could only be noted. It is turned into a bit the scan
    // serves, behind the requests held meanwhile.
    if (c.a->pending & A_SUS_WAIT) {
        c.a->pending &= ~A_SUS_WAIT;
        setBit(c, A_SUS_AGAIN);
    }
    // Requests held meanwhile go out now.
    if (c.a->pending & A_HELD) c.cbt->appl_send_pending = 1;
}

bool suspend(Apcc& c) {
    // The request goes first: if it is refused, no timer runs and the state stays, so the caller
    // can be told and the suspend tried again.
    if (!apcRequest(c, "AISUS-REQ")) return false;
    startTimer(c);
    setState(c.a, "WFSC");
    return true;
}

}  // namespace

// Events of the network are mostly just checked and noted; the work is done when FJKNAPCK brings
// the same name back. In RWRC, for example, AIRES-CONF is verified and sets A_RES_CONF, and the
// later internal AIRES-CONF opens the association. The exception is AIAS-CONF, which opens it
// directly unless a suspend is waiting.
int FJKNAPCC(FJKACPL* call) {
    Apcc c;
    c.call = call;
    c.cbt = call->cbt;
    std::memset(c.auth, 0x40, sizeof c.auth);
    const std::string caller(call->caller, 8);
    c.event = trimmed(call->event, sizeof call->event);
    char name[20] = {};
    bool hasName = false;
    if (caller == "FJKNAIST") {
        // For an indication the call record says neither event nor LT. Both come from the
        // indication block, the LT by way of its 20-byte association name.
        const FJKNAIB* i = static_cast<const FJKNAIB*>(c.cbt->assoc_indication);
        c.event = trimmed(i->indication, sizeof i->indication);
        std::memcpy(name, i->name_a, 20);
        hasName = true;
        std::memcpy(c.auth, i->params, sizeof c.auth);
        c.pdu = i->user_data;
        c.pduLength = i->user_data ? i->user_data_len : 0;
        std::memset(call->lt_id, 0, 9);
        c.cbt->appl_send_pending = 1;
        c.ai = true;
    }
    std::memcpy(call->answerer, "FJKNAPCC", 8);
    call->rc = 0;
    // Removes the mark of an earlier refusal, so that it cannot be taken for one of this call.
    static_cast<FJKNAIB*>(c.cbt->assoc_request)->error1 &= ~FJKAI_ERR_REFUSED;
    for (FJKAPCCB* a = firstLt(c.cbt); a && !c.a; a = a->next)
        if (hasName ? std::memcmp(a->assoc_name, name, 20) == 0 : std::memcmp(a->lt_id, call->lt_id, 9) == 0) c.a = a;
    fjkulTrace("APCC", "INT", "FJKACPL ", call, sizeof *call);
    if (!c.a) {
        // An indication for an association no LT owns is ignored, whereas an internal call with an
        // unknown LT id is fatal.
        if (c.ai) return 0;
        fatal(c.cbt, "FJKNAPCC", call, sizeof *call, nullptr, FJKUL_ERR_NO_APPL);
    }
    fjkulTraceAppl("APCC", "INT", c.a);
    FJKAPCCB* a = c.a;
    // The state at entry. It is a copy, so nested calls that change the block do not change which
    // branch is being run.
    const std::string state = stateOf(a);
    const std::string& e = c.event;
    const bool ai = c.ai;
    char* ans = call->answerer;
    uint8_t* rc = &call->rc;
    // A branch clears this for an event its state does not allow. At the end that means an abort
    // of the association if the network sent it, and the end of the engine if it came from inside.
    bool handled = true;

    if (state == "CLOSED") {
        // Indications arriving after the close are dropped without an error.
        if (ai) {
        } else if (e == "APC-INIT") {
            uint8_t block[FJKUL_AUTH_SIZE];
            buildAuth(c, FjkAuthKind::AssocRequest, block);
            if (apcRequest(c, "AIAS-REQ", block)) {
                startTimer(c);
                setState(a, "WFAC");
            }
        } else if (e == "SUS-APC") toLtca(c.cbt, "FJKNAPCC", "APC-SC", a->lt_id, ans, rc);
        else handled = false;
    } else if (state == "WFAC") {
        if (ai && e == "AIAS-CONF") {
            fjkTimerStop(a->assoc_timer);
            if (verify(c, FJKUL_ST_AUTH_ASSOC)) {
                // With a suspend waiting the state stays WFAC. The internal AIAS-CONF then sends
                // the suspend from there, so the association goes to WFSC without having been
                // OPEN, and held requests stay held.
                if (a->pending & A_SUS_WAIT) {
                    a->pending &= ~A_SUS_WAIT;
                    setBit(c, A_AS_CONF);
                } else {
                    setState(a, "OPEN");
                    if (a->pending & A_HELD) c.cbt->appl_send_pending = 1;
                }
            }
        } else if (ai && e == "AIDIS-IND") setBit(c, A_DIS_IND);
        else if (ai && e == "AIAB-IND") apcNetworkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIAS-CONF") suspend(c);
        else if (e == "AIDIS-IND") {
            // The release is answered first; the LT control machine hears of the end only if that
            // answer went out.
            if (apcRequest(c, "AIDIS-RESP")) toLtca(c.cbt, "FJKNAPCC", "APC-TERM", a->lt_id, ans, rc);
        } else if (e == "SUS-APC") a->pending |= A_SUS_WAIT;
        else if (e == "TIME-OUT") apcTimeOut(c);
        else handled = false;
    } else if (state == "OPEN") {
        if (ai && e == "AIDT-IND") {
            if (!pduCheck(c, false)) handled = false;
        } else if (ai && e == "AIAB-IND") apcNetworkAbort(c);
        else if (ai) handled = false;
        else if (e == "SEND-ISN" || e == "SEND-NOISN") apcRequest(c, "AIDT-REQ", nullptr, true);
        else if (e == "TERM-APC") {
            // After the logout no further message is sent with SEND-ISN; WFLOAK waits for the
            // acknowledgement, which is service 26.
            if (apcRequest(c, "AIDT-REQ", nullptr, true)) setState(a, "WFLOAK");
        } else if (e == "SUS-APC") suspend(c);
        else if (e != "TIME-OUT") handled = false;
    } else if (state == "WFSC") {
        if (ai && e == "AISUS-CONF") setBit(c, A_SUS_CONF);
        else if (ai && e == "AIDIS-IND") setBit(c, A_DIS_IND);
        else if (ai && e == "AIAB-IND") apcNetworkAbort(c);
        else if (ai && e == "AIDT-IND") {
            if (!pduCheck(c, true)) handled = false;
        } else if (ai) handled = false;
        else if (e == "AISUS-CONF") {
            fjkTimerStop(a->assoc_timer);
            // Set before the LT control machine is told, so that it finds the association
            // suspended if it looks at the block. If it refuses, the state goes back to WFSC.
            setState(a, "SUSPEND");
            if (!toLtca(c.cbt, "FJKNAPCC", "APC-SC", a->lt_id, ans, rc)) setState(a, "WFSC");
        } else if (e == "AIDIS-IND") {
            if (apcRequest(c, "AIDIS-RESP")) toLtca(c.cbt, "FJKNAPCC", "APC-TERM", a->lt_id, ans, rc);
        } else if (e == "TIME-OUT") apcTimeOut(c);
        else handled = false;
    } else if (state == "SUSPEND") {
        if (ai && e == "AIRES-IND") {
            if (verify(c, FJKUL_ST_AUTH_RES_IND)) setBit(c, A_RES_IND);
        } else if (ai && e == "AIAB-IND") apcNetworkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIRES-IND") {
            uint8_t block[FJKUL_AUTH_SIZE];
            buildAuth(c, FjkAuthKind::ResumeResponse, block);
            if (apcRequest(c, "AIRES-RESP", block)) {
                // The peer resumed first, so no resume request of ours is open and the steps of
                // resumed for A_RES_SENT and the timer are not needed.
                if (FJKLTCCB* b = ltcb(c.cbt)) ++b->active_count;
                setState(a, "OPEN");
                if (a->pending & A_HELD) c.cbt->appl_send_pending = 1;
            }
        } else if (e == "SUS-APC") toLtca(c.cbt, "FJKNAPCC", "APC-SC", a->lt_id, ans, rc);
        else if (e == "RES-PERM") {
            // Both counts are set before the block is built, because buildAuth reads them from the
            // LT block. The peer's count is replaced later by the one in the verified
            // confirmation.
            fjkCountUp(a->own_count, false);
            std::memset(a->peer_count, 0xF0, 4);
            uint8_t block[FJKUL_AUTH_SIZE];
            buildAuth(c, FjkAuthKind::ResumeRequest, block);
            if (apcRequest(c, "AIRES-REQ", block)) {
                // Keeps the scan from serving held requests until resumed clears it.
                a->pending |= A_RES_SENT;
                startTimer(c);
                setState(a, "RWRC");
            }
        } else handled = false;
    } else if (state == "RWRC") {
        // The peer's resume may cross ours. Its indication is verified and later answered, and
        // that answer opens the association just as a confirmation would.
        if (ai && e == "AIRES-IND") {
            if (verify(c, FJKUL_ST_AUTH_RES_IND)) setBit(c, A_RES_IND);
        } else if (ai && e == "AIRES-CONF") {
            if (verify(c, FJKUL_ST_AUTH_OTHER)) setBit(c, A_RES_CONF);
        } else if (ai && e == "AIDIS-IND") setBit(c, A_DIS_IND);
        else if (ai && e == "AIAB-IND") apcNetworkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIRES-IND") {
            uint8_t block[FJKUL_AUTH_SIZE];
            buildAuth(c, FjkAuthKind::ResumeResponse, block);
            if (apcRequest(c, "AIRES-RESP", block)) resumed(c);
        } else if (e == "AIRES-CONF") resumed(c);
        else if (e == "AIDIS-IND") {
            if (apcRequest(c, "AIDIS-RESP")) toLtca(c.cbt, "FJKNAPCC", "APC-TERM", a->lt_id, ans, rc);
        } else if (e == "SUS-APC") a->pending |= A_SUS_WAIT;
        else if (e == "TIME-OUT") apcTimeOut(c);
        else handled = false;
    } else if (state == "CLOSING-WD") {
        if (ai && e == "AIDIS-CONF") setBit(c, A_DIS_CONF);
        else if (ai && e == "AIAB-IND") apcNetworkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIDIS-CONF") toLtca(c.cbt, "FJKNAPCC", "APC-TERM", a->lt_id, ans, rc);
        else if (e == "TIME-OUT") apcTimeOut(c);
        else if (e != "SUS-APC") handled = false;
    } else if (state == "WFLOAK") {
        if (ai && e == "AIDT-IND") {
            auto is = [&](const uint8_t* svc) { return c.pduLength >= 6 && std::memcmp(c.pdu + 4, svc, 2) == 0; };
            // Only service 26 ends the wait. Services 01 and 10 may still be on their way after
            // the logout and are passed over; anything else is a protocol error.
            if (is(kSvc26)) setBit(c, A_LOGOUT_ACK);
            else if (!is(kSvc01) && !is(kSvc10)) handled = false;
        } else if (ai && e == "AIAB-IND") apcNetworkAbort(c);
        else if (ai) handled = false;
        else if (e == "AIDT-IND") {
            // The logout is acknowledged, so the association is released in order: CLOSING-WD
            // waits for AIDIS-CONF, which then reports APC-TERM to the LT control machine.
            if (apcRequest(c, "AIDIS-REQ")) {
                startTimer(c);
                setState(a, "CLOSING-WD");
            }
        } else if (e == "SEND-NOISN") apcRequest(c, "AIDT-REQ", nullptr, true);
        else if (e == "SUS-APC") suspend(c);
        else if (e != "TIME-OUT") handled = false;
    } else {
        fatal(c.cbt, "FJKNAPCC", call, sizeof *call, a, FJKUL_ERR_STATE);
    }
    if (handled) return 0;
    // The caller gets FJKUL_RC_ABORTED at once, while the abort itself is reported by a later
    // scan.
    if (ai) {
        apcProtocolError(c);
        call->rc = FJKUL_RC_ABORTED;
        return 0;
    }
    fatal(c.cbt, "FJKNAPCC", call, sizeof *call, a, FJKUL_ERR_NOT_ALLOWED);
}

// ---- FJKNAPCA ---------------------------------------------------------------

int FJKNAPCA(FJKAAPL* call) {
    // Takes one event for one application. The new state is set before the other layers are
    // called, since they may call back into this machine for the same application before they
    // return; if they refuse, the old state is put back.
    fjkcbtcb_s* cbt = call->cbt;
    const std::string event = trimmed(call->event, sizeof call->event);
    std::memcpy(call->answerer, "FJKNAPCA", 8);
    call->rc = 0;
    FJKAPCCB* a = findLt(cbt, call->session_id);
    fjkulTrace("APCA", "INT", "FJKAAPL ", call, sizeof *call);
    if (!a) fatal(cbt, "FJKNAPCA", call, sizeof *call, nullptr, FJKUL_ERR_NO_APPL);
    FJKFINCB* f = findFin(a, call->session_id);
    if (!f) {
        // An abort for an application that has no block has nothing to end and is no error.
        if (event == "AB-AP") return 0;
        fatal(cbt, "FJKNAPCA", call, sizeof *call, a, FJKUL_ERR_NO_FIN);
    }
    fjkulTraceFin("APCA", "INT", f);
    // An own copy, because the FIN block may be freed during the nested calls and the lookup at
    // the end still needs the id.
    char session[10];
    std::memcpy(session, f->lt_id, 10);
    const std::string state = selectOf(f);
    char before[11];
    // The whole 11-byte field is saved, padding included, so back restores it exactly.
    std::memcpy(before, f->select_state, 11);
    char* ans = call->answerer;
    uint8_t* rc = &call->rc;
    bool removed = false;
    auto back = [&] {
        if (!removed) std::memcpy(f->select_state, before, 11);
    };
    auto abortPdu = [&] {
        // The abort message itself is still in the message buffer and goes out from there as the
        // payload of SEND-NOISN.
        setSelect(f, "WABAK");
        if (!toApcc(cbt, "FJKNAPCA", "SEND-NOISN", a->lt_id, ans, rc)) back();
    };
    auto closeFin = [&] { return toFin(cbt, "FJKNAPCA", "CLOSE-FIN", session, ans, rc); };
    bool handled = true;

    if (state == "AP-CL") {
        if (event == "ST-AP") {
            // Counted before the select is sent. If that is refused, the state returns to AP-CL
            // and the end of this function counts the application out again and frees its block: 2
            // becomes 3, then 2.
            ++a->active_count;
            setSelect(f, "WSAK");
            if (!toApcc(cbt, "FJKNAPCA", "SEND-ISN", a->lt_id, ans, rc)) back();
        } else if (event != "REMOVE-AP") handled = false;
    } else if (state == "WSAK") {
        // No FIN has been created yet, so nothing has to be suspended and the permission is given
        // at once.
        if (event == "SUS-DEM") toApck(cbt, "FJKNAPCA", "AP-SUS-PERM", a->lt_id, nullptr, ans, rc);
        else if (event == "AB-AP") abortPdu();
        else if (event == "SAK") {
            setSelect(f, "AP-ON");
            if (!toFin(cbt, "FJKNAPCA", "CREATE-FIN", session, ans, rc)) back();
        } else if (event == "SNK") setSelect(f, "AP-CL");
        else if (event != "REMOVE-AP") handled = false;
    } else if (state == "AP-ON" || state == "AP-ON-WASC" || state == "AP-ON-WFRA") {
        if (event == "AB-AP") {
            // The FIN layer is closed first; if it refuses, no abort is sent and the state stays.
            if (closeFin()) abortPdu();
        } else if (event == "REMOVE-AP") {
            if (closeFin()) setSelect(f, "AP-CL");
        } else if ((state == "AP-ON" || state == "AP-ON-WFRA") && event == "SUS-DEM") {
            // The permission is not given here. It follows when the FIN layer answers with AP-SC.
            setSelect(f, "AP-ON-WASC");
            if (!toFin(cbt, "FJKNAPCA", "FIN-SUS-DEM", session, ans, rc)) back();
        } else if (state == "AP-ON" && event == "AP-RAD") {
            // Has to be set before the call: if the LT's association is open, FJKNAPCK sends
            // RES-AUTH back within this very call, and only AP-ON-WFRA accepts it.
            setSelect(f, "AP-ON-WFRA");
            if (!toApck(cbt, "FJKNAPCA", "AP-KRAD", a->lt_id, session, ans, rc)) back();
        } else if ((state == "AP-ON" || state == "AP-ON-WASC") && event == "AP-TERM") {
            setSelect(f, "AP-CL");
        } else if (state == "AP-ON-WASC" && event == "AP-SC") {
            setSelect(f, "AP-ON");
            if (!toApck(cbt, "FJKNAPCA", "AP-SUS-PERM", a->lt_id, nullptr, ans, rc)) back();
        } else if (state == "AP-ON-WFRA" && event == "RES-AUTH") {
            setSelect(f, "AP-ON");
            if (!toFin(cbt, "FJKNAPCA", "RES-FIN", session, ans, rc)) back();
        } else handled = false;
    } else if (state == "WABAK") {
        if (event == "SUS-DEM") toApck(cbt, "FJKNAPCA", "AP-SUS-PERM", a->lt_id, nullptr, ans, rc);
        else if (event == "ABAK") setSelect(f, "AP-CL");
        else if (event != "SAK" && event != "SNK" && event != "REMOVE-AP") handled = false;
    } else {
        fatal(cbt, "FJKNAPCA", call, sizeof *call, a, FJKUL_ERR_STATE);
    }
    if (!handled) {
        // An answer from the network that does not fit the application's
        // state is the LT association's protocol error.
        const bool fromNetwork = event == "SAK" || event == "SNK" || event == "ABAK" || event == "REMOVE-AP";
        if (!fromNetwork) fatal(cbt, "FJKNAPCA", call, sizeof *call, a, FJKUL_ERR_NOT_ALLOWED);
        fjkulTrace("APCA", "ERR", "FJKAAPL ", call, sizeof *call);
        // Same outcome as apcProtocolError: all other pending bits are dropped and the scan
        // reports the abort. rc stays zero, so the scan's caller sees no refusal.
        a->pending = A_ABORT;
        a->abort_reason = FJKUL_ST_PROTOCOL;
        fjkTimerStop(a->assoc_timer);
        cbt->appl_send_pending = 1;
        return 0;
    }
    // The block may be gone (a close of the LT's associations meanwhile).
    a = findLt(cbt, session);
    f = findFin(a, session);
    // Whatever path led to AP-CL, the block is removed here, so a closed application does not stay
    // in the list.
    if (a && f && selectOf(f) == "AP-CL") {
        // The application may have been counted out by its suspend permission already, so the
        // count is kept from going below zero.
        if (a->active_count > 0) --a->active_count;
        fjkFreeFinBlock(a, f);
    }
    return 0;
}
