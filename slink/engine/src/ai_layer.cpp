// The association layer: one association per upper-layer conversation, each
// over its own transport connection, with six association PDUs and a state
// machine of sixteen states per association. It never calls the transport
// layer while the transport layer is calling it: what a transport indication
// makes it send is parked in the association's control block and sent when
// the main loop calls again ("FJKNAEVC"); upper-layer requests are queued and
// processed when the main loop grants send allowed ("FJKNAEV2"). Every
// association PDU received, and a marker for every data PDU the transport
// layer took, goes on to the message process through the NINT layer.
//
// Input from the network is checked before it is used: a PDU of an unknown
// type, or shorter than its layout, is a protocol error on its association
// only, and nothing is read beyond the PDU.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjkserv.h"
#include "slengine/fjktl.h"
#include "slengine/fjkupper.h"
#include "usereqs/abend.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/trace.h"

namespace {

constexpr char kComp[] = "AI  ";
constexpr size_t kPduHead = 113;  // the longest fixed part of a PDU
// The longest PDU a record for the message process can carry.
constexpr uint16_t kMaxPdu = FJK_DINT_DATA_SIZE - 4;

// FJKNAI00() and FJKNAIS0() set this from their argument or from qrxcbt before anything else uses
// it. The helpers below read it without a check, so a new entry point has to set it first. All of
// this file-scope state exists once, whatever the number of associations.
fjkcbtcb_s* cbt = nullptr;
FJKAITRB trb;         // the layer's transport request block
FJKAITRB tind;        // the last transport indication
size_t workSize = 0;  // of cbt->assoc_work
bool fromTransport = false;   // a transport indication is being handled: park
bool closeRequest = false;    // the request being processed is AICLOSE-REQ

// What the deferred suspend keeps until it expires.
struct Deferred {
    // The indication and the head of the message buffer are copied because both buffers are reused
    // for every later indication. The delay may end long after they have been overwritten.
    FJKNAIB indication;
    FJKAICB* assoc;
    char name_a[20];
    uint8_t head[FJKAI_SAVED_HEAD];
} deferred;

FJKNAIB* request() { return static_cast<FJKNAIB*>(cbt->assoc_request); }
FJKNAIB* indication() { return static_cast<FJKNAIB*>(cbt->assoc_indication); }
uint8_t* work() { return static_cast<uint8_t*>(cbt->assoc_work); }

size_t configuredWorkSize() {
    const auto* p = static_cast<const fjklayerparams_s*>(cbt->layer_params);
    // Without layer parameters, or with a size of zero or less, the buffer gets 11020 bytes. The
    // same figure sizes the user data buffer of each new block.
    return p && p->assoc_work_size > 0 ? static_cast<size_t>(p->assoc_work_size) : 11020;
}

void* allocate(size_t size) {
    // The memory is zeroed, and newBlock() depends on that: flags, connection id, addresses and
    // parked data of a block all start as zero or null. Callers use the result unchecked because a
    // failed allocation ends in the abend here.
    void* p = std::calloc(1, size);
    if (!p) fjknabnd("223 - association layer: no memory");
    return p;
}

// The work buffer at least need bytes, zeroed.
void prepareWork(size_t need) {
    // The buffer grows but does not shrink. With the default of 11020, a request with 12000 bytes
    // of user data needs 12000 + 113 = 12113, so a new buffer of 12113 bytes is made and kept.
    // That is why an ASS PDU built later, when the connect is confirmed, still finds room for the
    // user data accepted here.
    need = std::max(need, configuredWorkSize());
    if (!cbt->assoc_work || workSize < need) {
        std::free(cbt->assoc_work);
        cbt->assoc_work = allocate(need);
        workSize = need;
    }
    // Everything in the buffer is lost here, and the buffer itself may have moved. A pointer
    // obtained from work() before this call must not be used after it, and a PDU that has to
    // outlive the call must be copied, as park() does.
    std::memset(cbt->assoc_work, 0, workSize);
}

void trace(const char* label, const void* data, size_t length) { fjkulTrace(kComp, "INT", label, data, length); }

bool isState(const FJKAICB* b, const char* s) { return fjkIsText(b->state, sizeof b->state, s); }
void setState(FJKAICB* b, const char* s) { fjkSetText(b->state, sizeof b->state, s); }

// Takes a fixed-width field that may be blank-padded, zero-terminated or completely filled.
// "AIDT-REQ" followed by four blanks in a field of 12 becomes "AIDT-REQ", so it can be compared
// with a plain literal.
std::string text(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A reference to the list anchor in the control block, not a copy of it, so newBlock() and
// release() can change the first entry through the same pointer-to-pointer as any other.
FJKAICB*& head() { return reinterpret_cast<FJKAICB*&>(cbt->assoc_list); }

// The block goes to the end of the list in state "CLOSED". Such a block does not survive a sweep()
// unless something is parked on it, so the caller has to bring it into another state if it is to
// stay.
FJKAICB* newBlock() {
    auto* b = static_cast<FJKAICB*>(allocate(sizeof(FJKAICB)));
    setState(b, "CLOSED");
    b->user_data_size = configuredWorkSize();
    b->user_data = static_cast<uint8_t*>(allocate(b->user_data_size));
    FJKAICB** at = &head();
    while (*at) at = &(*at)->next;
    *at = b;
    return b;
}

void release(FJKAICB* b) {
    // The walk holds the address of the link, not of the block, so removing the first entry needs
    // no special case.
    for (FJKAICB** at = &head(); *at; at = &(*at)->next)
        if (*at == b) {
            *at = b->next;
            break;
        }
    // A suspend still waiting for its delay must not reach a freed block.
    if (deferred.assoc == b) {
        deferred.assoc = nullptr;
        cbt->deferred_suspend_request = 0;
    }
    std::free(b->parked_data);
    std::free(b->user_data);
    std::free(b->saved_request);
    std::free(b);
}

// Releases every block that is "CLOSED" with nothing parked.
void sweep() {
    for (FJKAICB* b = head(); b;) {
        // The successor is read first because release() may free b.
        FJKAICB* next = b->next;
        if (isState(b, "CLOSED") && !(b->flags & FJKAI_PARKED)) release(b);
        b = next;
    }
}

FJKAICB* byName(const char* name) {
    // All 20 bytes count, padding included: a name padded with blanks and the same name padded
    // with zeros are two different associations.
    for (FJKAICB* b = head(); b; b = b->next)
        if (std::memcmp(b->name_a, name, 20) == 0) return b;
    return nullptr;
}

// A suspended association has no transport connection; its old id may be
// given to a new one.
FJKAICB* byConnection(uint16_t id) {
    for (FJKAICB* b = head(); b; b = b->next)
        if (b->conn_id == id && !isState(b, "SUSPEND")) return b;
    return nullptr;
}

// The upper layer of an association, by the application id of its address.
const char* upperOf(const FJKAICB* b) {
    // The id sits in the calling address, which is all zero in a new block until buildAddresses()
    // or a received ASS PDU fills it. The result is null for an id that matches none of the three,
    // and deliverTo() then delivers nothing.
    const uint8_t* id = b->calling + FJKAI_APPL_ID_AT;
    if (std::memcmp(id, FJKAI_ID_LTC, 2) == 0) return "LTC";
    if (std::memcmp(id, FJKAI_ID_APC, 2) == 0) return "APC";
    if (std::memcmp(id, FJKAI_ID_FIN, 2) == 0) return "FIN";
    return nullptr;
}

// ---- transport requests ----------------------------------------------------

void park(FJKAICB* b, uint8_t code, const uint8_t* data, uint16_t length) {
    // A block has a single parking place, so a later park() replaces what an earlier one left
    // there. The data is copied because it normally lies in the work buffer, which the next
    // indication or request clears.
    std::free(b->parked_data);
    b->parked_data = nullptr;
    b->parked_len = 0;
    if (data && length > 0) {
        b->parked_data = static_cast<uint8_t*>(allocate(length));
        std::memcpy(b->parked_data, data, length);
        b->parked_len = length;
    }
    b->parked_code = code;
    // The flag does two jobs: parkedRequest() finds the block by it, and sweep() spares a "CLOSED"
    // block that carries it. Without the second, an aborted association would be freed before its
    // disconnect had been sent.
    b->flags |= FJKAI_PARKED;
    cbt->assoc_work_pending = 1;
}

// The acknowledgement marker of a data PDU the transport layer took, or a
// received PDU, as a record for the message process.
void toMessageProcess(const char* nameA, const uint8_t* data, uint16_t length) {
    fjkdint_s* m = cbt->msg_buffer2;
    if (!m) return;
    length = std::min(length, kMaxPdu);
    std::memcpy(m->data, data, length);
    // The 4 is the same 4 that kMaxPdu leaves free in the record, and 123 more are counted in the
    // used length. The one-byte marker thus gives a data length of 5 and a used length of 128.
    m->data_len = static_cast<int16_t>(length + 4);
    m->used_len = static_cast<int16_t>(m->data_len + 123);
    std::memcpy(m->name2, nameA, 20);
    m->status_code = 0;
    m->status_detail = 0;
    int32_t flag = FJKNINT_INDICATION;
    fjknint(cbt, &flag);
}

void ackMarker(const FJKAICB* b) {
    const uint8_t marker = 0xFF;
    toMessageProcess(b->name_a, &marker, 1);
}

// A data request to the transport layer now: the result (0 taken, 4 later).
uint8_t sendData(FJKAICB* b, const uint8_t* pdu, uint16_t length) {
    FJKTTSR r{};
    r.type = FJKT_DATA;
    r.conn_id = b->conn_id;
    r.user_data = pdu;
    r.user_data_len = length;
    FJKTCN01(&r);
    // Result 0 means the PDU was taken, so a data PDU is marked at once. On the wait result there
    // is no marker yet and the association is blocked, which makes queuedRequest() pass it over.
    // The later acknowledgement indication lifts the block in transportIndication(), and
    // FJKNAIS0() then sends the marker.
    if (length > 0 && pdu[0] == FJKAI_DAT && r.result == 0) ackMarker(b);
    if (r.result == FJKT_RESULT_WAIT) b->flags |= FJKAI_BLOCKED;
    return r.result;
}

void sendDisconnect(FJKAICB* b) {
    // The one byte of zero tells the partner that the disconnect is orderly. In state "SUS-WTR"
    // transportEvent() looks at exactly this byte: zero leads to "SUSPEND", any other value to a
    // lost association.
    static const uint8_t zero = 0;
    FJKTTSR r{};
    r.type = FJKT_DISCONNECT;
    r.conn_id = b->conn_id;
    r.user_data = &zero;
    r.user_data_len = 1;
    FJKTCN01(&r);
}

void sendResponse(FJKAICB* b) {
    FJKTTSR r{};
    r.type = FJKT_RESPONSE;
    r.conn_id = b->conn_id;
    // The address is the one connect() copied from the connect indication, because the response
    // goes out from parkedRequest(), when tind may already describe another event.
    r.responding = b->called;
    r.responding_len = b->called_len;
    FJKTCN01(&r);
}

// ---- building blocks -------------------------------------------------------

void connect(FJKAICB* b) {
    // The same building block serves both directions. During a transport indication it answers the
    // partner's connect and parks the response; otherwise it opens a connection of its own at
    // once.
    if (fromTransport) {
        // The connect response of an incoming connection.
        std::memcpy(b->called, tind.called, sizeof b->called);
        b->called_len = tind.called_len;
        park(b, FJKAI_TRESPONSE, nullptr, 0);
        return;
    }
    std::memcpy(trb.calling, b->calling, 16);
    std::memcpy(trb.called, b->called, 16);
    trb.calling_len = trb.called_len = 16;
    trb.request = FJKAI_TCONNECT;
    uint16_t id = 0;
    FJKTTSR r{};
    r.type = FJKT_CONNECT;
    r.conn_id_field = &id;
    r.calling = trb.calling;
    r.called = trb.called;
    r.calling_len = r.called_len = 16;
    FJKTCN01(&r);
    // The transport layer writes the new connection id through conn_id_field, so it can be stored
    // only after the call. From then on byConnection() can match the confirmation to this block.
    b->conn_id = id;
}

// Builds a PDU of type in the work buffer from the control block (and the
// user data of the request being processed): its length.
uint16_t build(FJKAICB* b, uint8_t type, const FJKNAIB* req) {
    uint8_t* w = work();
    w[0] = type;
    const uint16_t udLength = req ? req->user_data_len : 0;
    switch (type) {
    case FJKAI_ASS:
        std::memcpy(w + FJKAI_OFF_NAME_B, b->name_b, 20);
        std::memcpy(w + FJKAI_OFF_NAME_A, b->name_a, 20);
        std::memcpy(w + FJKAI_OFF_PARAMS, b->params, 64);
        // The user data comes from the block and not from req: the ASS PDU is sent when the
        // connect is confirmed, long after process() has handled the AIAS-REQ that supplied it.
        std::memcpy(w + FJKAI_ASS_LEN, b->user_data, b->user_data_len);
        return static_cast<uint16_t>(FJKAI_ASS_LEN + b->user_data_len);
    case FJKAI_SUS: return FJKAI_SUS_LEN;
    case FJKAI_RES:
        // Both names are written from the sender's point of view. The receiver looks for its own
        // association by the B name of this PDU, in resumeCheck().
        std::memcpy(w + FJKAI_OFF_RES_NAME_B, b->name_b, 20);
        std::memcpy(w + FJKAI_OFF_RES_NAME_A, b->name_a, 20);
        std::memcpy(w + FJKAI_OFF_RES_PARAMS, b->params, 64);
        return FJKAI_RES_LEN;
    case FJKAI_DIS:
        std::memcpy(w + FJKAI_OFF_NAME_B, b->name_b, 20);
        std::memcpy(w + FJKAI_OFF_NAME_A, b->name_a, 20);
        if (req) {
            std::memcpy(w + FJKAI_OFF_REASON, &req->reason, 2);
            w[FJKAI_OFF_REASON + 2] = req->reason_byte;
            std::memcpy(w + FJKAI_DIS_LEN, b->user_data, udLength);
        }
        return static_cast<uint16_t>(FJKAI_DIS_LEN + (req ? udLength : 0));
    case FJKAI_CON:
        std::memcpy(w + FJKAI_OFF_NAME_B, b->name_b, 20);
        std::memcpy(w + FJKAI_OFF_NAME_A, b->name_a, 20);
        std::memcpy(w + FJKAI_OFF_PARAMS, b->params, 64);
        return FJKAI_CON_LEN;
    case FJKAI_DAT:
        std::memcpy(w + 1, b->user_data, udLength);
        return static_cast<uint16_t>(FJKAI_DAT_LEN + udLength);
    default: return 0;
    }
}

void sendPdu(FJKAICB* b, uint8_t type, const FJKNAIB* req = nullptr) {
    const uint16_t length = build(b, type, req);
    trace("PDU out ", work(), std::min<uint16_t>(length, kPduHead));
    // Parking copies the PDU out of the work buffer, so the buffer is free again as soon as this
    // returns.
    if (fromTransport) park(b, FJKAI_TDATA, work(), length);
    else sendData(b, work(), length);
}

void disconnect(FJKAICB* b) {
    if (fromTransport) {
        // The state is left to the caller here. For example, on CON in "WFSC" the caller goes to
        // "SUSPEND" while the disconnect is still parked, and parkedRequest() respects that state
        // when it sends it.
        park(b, FJKAI_TDISCONNECT, nullptr, 0);
        return;
    }
    sendDisconnect(b);
    if (closeRequest) setState(b, "CLOSED");
}

void deliverTo(const char* upper) {
    FJKNAIB* i = indication();
    // An association whose address names no known upper layer has nobody to tell, so this returns
    // quietly; the callers still make their state change.
    if (!upper) return;
    std::memcpy(i->upper, upper, 3);
    i->upper[3] = 0;
    trace("deliver ", i, sizeof(FJKNAIB));
    if (std::strcmp(upper, "LTC") == 0) {
        FJKLCPL call{};
        call.cbt = cbt;
        std::memcpy(call.caller, "FJKNAIST", 8);
        std::memcpy(call.event, i->indication, 12);
        FJKNLTCC(&call);
    } else if (std::strcmp(upper, "APC") == 0) {
        FJKACPL call{};
        call.cbt = cbt;
        std::memcpy(call.caller, "FJKNAIST", 8);
        std::memcpy(call.event, i->indication, 12);
        std::memcpy(call.lt_id, i->name_a, 9);
        FJKNAPCC(&call);
    } else {
        FJKFINPL call{};
        call.cbt = cbt;
        std::memcpy(call.caller, "FJKNAIST", 8);
        std::memcpy(call.event, i->indication, 12);
        FJKNFIN(&call);
    }
}

// The rest of the indication buffer must already be filled, usually by copyBlockToIndication().
// Only the event name and the upper layer are set on the way out.
void deliver(FJKAICB* b, const char* name) {
    fjkSetText(indication()->indication, 12, name);
    deliverTo(upperOf(b));
}

void abortAssociation(FJKAICB* b) {
    // The error bit has to be set before the delivery, since the upper layer reads it during the
    // call. The disconnect follows, parked if a transport indication is being handled, and the
    // parked flag then keeps the "CLOSED" block alive until it is sent.
    indication()->error2 |= FJKAI_ERR_ABORT;
    deliver(b, "AIAB-IND");
    disconnect(b);
    setState(b, "CLOSED");
}

// For a connection the transport layer has already reported as gone. It differs from
// abortAssociation() in sending no disconnect, as there is nothing left to disconnect.
void lost(FJKAICB* b) {
    indication()->error2 |= FJKAI_ERR_ABORT;
    deliver(b, "AIAB-IND");
    setState(b, "CLOSED");
}

// ---- upper-layer requests --------------------------------------------------

void buildAddresses(FJKAICB* b, const char* upper) {
    std::memset(b->calling, 0, 16);
    std::memset(b->called, 0, 16);
    std::memcpy(b->calling, b->name_a, 9);
    // For LTC the calling address is the first 9 bytes of the name plus the application id, and
    // the called address holds the id alone. For the others bytes 9 to 11 are filled with "XXX"
    // and both addresses are equal. The id written here is what upperOf() reads later.
    if (std::strncmp(upper, "LTC", 3) == 0) {
        std::memcpy(b->calling + FJKAI_APPL_ID_AT, FJKAI_ID_LTC, 2);
        std::memcpy(b->called + FJKAI_APPL_ID_AT, FJKAI_ID_LTC, 2);
    } else {
        std::memset(b->calling + 9, 0xE7, 3);  // EBCDIC "XXX"
        const bool fin = std::strncmp(upper, "FIN", 3) == 0;
        std::memcpy(b->calling + FJKAI_APPL_ID_AT, fin ? FJKAI_ID_FIN : FJKAI_ID_APC, 2);
        std::memcpy(b->called, b->calling, 16);
    }
    b->called_len = 16;
}

void refuse(FJKAICB* b, FJKNAIB* req) {
    req->error1 |= FJKAI_ERR_REFUSED;
    req->error2 |= FJKAI_ERR_REFUSED;
    FJKNAIB* i = indication();
    // The buffer may still hold an indication of another association, so it is cleared and filled
    // from this block, not merely flagged.
    std::memset(i, 0, sizeof *i);
    std::memcpy(i->name_a, b->name_a, 20);
    std::memcpy(i->name_b, b->name_b, 20);
    std::memcpy(i->params, b->params, 64);
    i->error1 |= FJKAI_ERR_REFUSED;
    i->error2 |= FJKAI_ERR_REFUSED;
    fjkSetText(i->indication, 12, "AIAB-IND");
    // The refused request's own layer hears of it, also before an address
    // was built.
    const char* upper = upperOf(b);
    char requester[4] = {};
    std::memcpy(requester, req->upper, 3);
    deliverTo(upper ? upper : (requester[0] ? requester : nullptr));
    setState(b, "CLOSED");
}

void process(FJKAICB* b, FJKNAIB* req) {
    const std::string p = text(req->primitive, 12);
    // Set anew for every request, because disconnect() reads it to decide whether the association
    // is finished at once.
    closeRequest = p == "AICLOSE-REQ";
    trace("request ", req, sizeof *req);
    // In "RWRI" a partner has connected but no PDU has said which association it means. The block
    // has no name an upper layer could know, so a request reaching it is an internal error and not
    // one to refuse.
    if (isState(b, "RWRI")) fjknabnd("224 - association layer: request in state RWRI");
    static const char* const known[] = {"CLOSED", "WFTC", "WFAC", "OPEN", "CLOSING-WD", "CLOSING-WR",
                                        "CLOSING-WTR", "WFAR", "WFSC", "WFSR", "SUS-WTR", "SUSPEND",
                                        "RWTC", "RWRR", "RWRC"};
    bool knownState = false;
    for (const char* s : known) knownState = knownState || isState(b, s);
    if (!knownState) fjknabnd("224 - association layer: request in an unknown state");

    if (isState(b, "CLOSED") && p == "AIAS-REQ") {
        std::memcpy(b->params, req->params, 64);
        // Kept in the block because sendPdu() gets no request when it builds the ASS PDU on the
        // connect confirmation. The data itself was already copied by upperRequest().
        b->user_data_len = req->user_data_len;
        buildAddresses(b, req->upper);
        connect(b);
        setState(b, "WFTC");
    } else if (isState(b, "CLOSED") && closeRequest) {
    } else if (isState(b, "OPEN") && p == "AISUS-REQ") {
        // The association stays connected in "WFSC" until the partner's CON arrives. Only then
        // does transportEvent() disconnect and go to "SUSPEND".
        sendPdu(b, FJKAI_SUS);
        setState(b, "WFSC");
    } else if ((isState(b, "OPEN") || isState(b, "WFAR") || isState(b, "WFSR") || isState(b, "RWRR")) &&
               p == "AIDIS-REQ") {
        sendPdu(b, FJKAI_DIS, req);
        setState(b, "CLOSING-WD");
    } else if (isState(b, "OPEN") && p == "AIDT-REQ") {
        sendPdu(b, FJKAI_DAT, req);
    } else if (isState(b, "WFAR") && p == "AIAS-RESP") {
        std::memcpy(b->params, req->params, 64);
        sendPdu(b, FJKAI_CON);
        setState(b, "OPEN");
    } else if (isState(b, "CLOSING-WR") && p == "AIDIS-RESP") {
        sendPdu(b, FJKAI_CON);
        // The side that confirms a release does not disconnect. It waits here for the disconnect
        // of the side that sent DIS, which transportEvent() sends on CON in "CLOSING-WD".
        setState(b, "CLOSING-WTR");
    } else if (isState(b, "WFSR") && p == "AISUS-RESP") {
        sendPdu(b, FJKAI_CON);
        setState(b, "SUS-WTR");
    } else if (isState(b, "SUSPEND") && p == "AIRES-REQ") {
        std::memcpy(b->params, req->params, 64);
        // A suspended association gave up its connection, so a resume starts with a new one. The
        // RES PDU follows when the connect is confirmed.
        connect(b);
        setState(b, "RWTC");
    } else if (isState(b, "SUSPEND") && closeRequest) {
        setState(b, "CLOSED");
    } else if (isState(b, "RWRR") && p == "AIRES-RESP") {
        std::memcpy(b->params, req->params, 64);
        sendPdu(b, FJKAI_CON);
        setState(b, "OPEN");
    } else if (closeRequest) {
        // A close is accepted in every remaining state and ends the association without a PDU
        // exchange.
        disconnect(b);
        setState(b, "CLOSED");
    } else {
        refuse(b, req);
    }
}

// Only stores the request; nothing is sent here. The main loop sees assoc_send_allowed and calls
// back with "FJKNAEV2", and queuedRequest() does the work.
void upperRequest() {
    FJKNAIB* req = request();
    prepareWork(req->user_data_len + kPduHead);
    FJKAICB* b = byName(req->name_a);
    const bool closing = text(req->primitive, 12) == "AICLOSE-REQ";
    // A block holds one saved request, so a second would overwrite the first. A close may do so,
    // since it makes whatever was waiting pointless.
    if (b && (b->flags & FJKAI_QUEUED) && !closing)
        fjknabnd("225 - association layer: a second request for the association");
    // A name not yet known gets a block whatever the primitive. A close for an unknown name
    // therefore meets a "CLOSED" block, does nothing in process(), and the sweep afterwards frees
    // the block.
    if (!b) b = newBlock();
    if (req->user_data_len > b->user_data_size) {
        std::free(b->user_data);
        b->user_data_size = req->user_data_len;
        b->user_data = static_cast<uint8_t*>(allocate(b->user_data_size));
    }
    if (req->user_data && req->user_data_len) std::memcpy(b->user_data, req->user_data, req->user_data_len);
    std::memcpy(b->name_a, req->name_a, 20);
    if (!b->saved_request) b->saved_request = static_cast<FJKNAIB*>(allocate(sizeof(FJKNAIB)));
    *b->saved_request = *req;
    // The saved request must point at the block's own copy, as the caller's buffer need not exist
    // any more when the request is processed.
    b->saved_request->user_data = b->user_data;
    cbt->assoc_send_allowed = 1;
    b->flags |= FJKAI_QUEUED;
}

void queuedRequest() {
    FJKAICB* b = head();
    while (b && (!(b->flags & FJKAI_QUEUED) || (b->flags & FJKAI_BLOCKED))) b = b->next;
    if (!b) {
        cbt->assoc_send_allowed = 0;
        return;
    }
    b->flags &= ~FJKAI_QUEUED;
    // Every block before this one was passed over as not queued or as blocked, so without a
    // successor nothing more can go now; a blocked one raises the flag again through its
    // acknowledgement. The flag is cleared before process(), so a request queued during the call
    // sets it again and is not forgotten.
    if (!b->next) cbt->assoc_send_allowed = 0;
    process(b, b->saved_request);
    sweep();
}

void parkedRequest() {
    FJKAICB* b = head();
    while (b && !(b->flags & FJKAI_PARKED)) b = b->next;
    if (!b) {
        cbt->assoc_work_pending = 0;
        sweep();
        return;
    }
    b->flags &= ~FJKAI_PARKED;
    switch (b->parked_code) {
    case FJKAI_TRESPONSE:
        // A response or PDU parked for an association that was closed in the meantime is dropped.
        // A disconnect is sent in any state, since "CLOSED" with a parked disconnect is the normal
        // case after an abort.
        if (!isState(b, "CLOSED")) sendResponse(b);
        break;
    case FJKAI_TDATA:
        if (!isState(b, "CLOSED") && b->parked_data) sendData(b, b->parked_data, b->parked_len);
        break;
    case FJKAI_TDISCONNECT:
        sendDisconnect(b);
        // "SUSPEND" is kept because there the disconnect belongs to the suspend, and the block
        // must remain for the resume.
        if (!isState(b, "SUSPEND")) setState(b, "CLOSED");
        break;
    default: break;
    }
    std::free(b->parked_data);
    b->parked_data = nullptr;
    b->parked_len = 0;
    // The search started at the head, so only blocks after this one can still have something
    // parked. A successor with nothing parked costs one empty call, which resets the flag.
    cbt->assoc_work_pending = b->next ? 1 : 0;
    sweep();
}

// ---- transport indications -------------------------------------------------

// The event of a received PDU, with its fields taken into the block and the
// indication buffer; "" for a PDU of an unknown type or shorter than its
// layout.
std::string receivedPdu(FJKAICB* b, const uint8_t* pdu, uint16_t length) {
    FJKNAIB* i = indication();
    if (length == 0) return "";
    switch (pdu[0]) {
    case FJKAI_ASS:
        if (length < FJKAI_ASS_LEN) return "";
        // Both names start as the sender's A name. The CON reply carries this name back as its own
        // A name, the partner stores that as its B name, and a later RES from the partner brings
        // it as B name, where resumeCheck() compares it with name_a.
        std::memcpy(b->name_a, pdu + FJKAI_OFF_NAME_A, 20);
        std::memcpy(b->name_b, pdu + FJKAI_OFF_NAME_A, 20);
        std::memcpy(b->params, pdu + FJKAI_OFF_PARAMS, 64);
        // The user data is not copied: the pointer leads into the work buffer and holds until the
        // next prepareWork(). A PDU of exactly the fixed length gives a length of zero.
        i->user_data = const_cast<uint8_t*>(pdu) + FJKAI_ASS_LEN;
        i->user_data_len = static_cast<uint16_t>(length - FJKAI_ASS_LEN);
        return "ASS";
    case FJKAI_SUS: return "SUS";
    case FJKAI_RES:
        if (length < FJKAI_RES_LEN) return "";
        std::memcpy(b->params, pdu + FJKAI_OFF_RES_PARAMS, 64);
        return "RES";
    case FJKAI_DIS:
        if (length < FJKAI_DIS_LEN) return "";
        i->user_data = const_cast<uint8_t*>(pdu) + FJKAI_DIS_LEN;
        i->user_data_len = static_cast<uint16_t>(length - FJKAI_DIS_LEN);
        return "DIS";
    case FJKAI_CON:
        if (length < FJKAI_CON_LEN) return "";
        std::memcpy(b->name_b, pdu + FJKAI_OFF_NAME_A, 20);
        std::memcpy(b->params, pdu + FJKAI_OFF_PARAMS, 64);
        return "CON";
    case FJKAI_DAT:
        // Only the type byte precedes the data, so a PDU of one byte is valid and delivers a
        // length of zero.
        i->user_data = const_cast<uint8_t*>(pdu) + 1;
        i->user_data_len = static_cast<uint16_t>(length - 1);
        return "DAT";
    default: return "";
    }
}

void copyBlockToIndication(const FJKAICB* b) {
    FJKNAIB* i = indication();
    std::memcpy(i->name_a, b->name_a, 20);
    std::memcpy(i->name_b, b->name_b, 20);
    std::memcpy(i->params, b->params, 64);
    i->error1 = 0;
    i->error2 = 0;
}

// The state stays "OPEN" while the delay runs, so data and requests are handled as usual. The main
// loop ends it by calling with "FJKNAEV3".
void deferSuspend(FJKAICB* b) {
    deferred.indication = *indication();
    deferred.assoc = b;
    std::memcpy(deferred.name_a, b->name_a, 20);
    if (cbt->msg_buffer2) std::memcpy(deferred.head, cbt->msg_buffer2, FJKAI_SAVED_HEAD);
    cbt->deferred_suspend_request = 1;
    trace("def sus ", b->name_a, 20);
}

void resumeCheck(FJKAICB* fresh, const uint8_t* pdu) {
    FJKAICB* found = nullptr;
    // The fresh block is left out because it stands for the new connection, not for the
    // association to be resumed.
    for (FJKAICB* b = head(); b; b = b->next)
        if (b != fresh && std::memcmp(b->name_a, pdu + FJKAI_OFF_RES_NAME_B, 20) == 0) {
            found = b;
            break;
        }
    if (!found) {
        disconnect(fresh);
        setState(fresh, "CLOSED");
        return;
    }
    if (isState(found, "SUSPEND")) {
        // The suspended block takes over the new connection and the parameters before the fresh
        // block is freed. Once it is in "RWRR", byConnection() finds it by this id, so FJKNAIS0()
        // passes the RES PDU on under the name of the resumed association.
        found->conn_id = fresh->conn_id;
        std::memcpy(found->params, fresh->params, 64);
        copyBlockToIndication(found);
        release(fresh);
        deliver(found, "AIRES-IND");
        setState(found, "RWRR");
    } else if (isState(found, "RWTC") || isState(found, "RWRC")) {
        // Both sides are resuming at the same time. The resume already begun from this side goes
        // on, and the incoming one is dropped.
        const char collision[] = "Resume collision";
        trace("resume  ", collision, sizeof collision - 1);
        release(fresh);
    } else {
        release(fresh);
        copyBlockToIndication(found);
        abortAssociation(found);
    }
}

// These are the states in which an unexpected event is a protocol error that ends the association.
// "RWRI" is absent because transportEvent() handles it earlier; "SUSPEND" and "CLOSED" are absent
// because stray events are ignored there.
bool activeState(const FJKAICB* b) {
    static const char* const active[] = {"WFTC", "WFAC", "OPEN", "WFAR", "CLOSING-WD", "CLOSING-WR",
                                         "CLOSING-WTR", "WFSC", "WFSR", "SUS-WTR", "RWTC", "RWRR", "RWRC"};
    for (const char* s : active)
        if (isState(b, s)) return true;
    return false;
}

void transportEvent(FJKAICB* b, const std::string& e, const uint8_t* pdu) {
    auto in = [&](const char* s) { return isState(b, s); };
    if (e == "TCON-IND") {
        connect(b);
        setState(b, "RWRI");
    } else if (in("RWRI")) {
        if (e == "ASS") {
            // An incoming association has no address of its own yet. Writing the id here is what
            // makes upperOf() answer "LTC", so the AIAS-IND below and everything after it goes to
            // LT control.
            std::memcpy(b->calling + FJKAI_APPL_ID_AT, FJKAI_ID_LTC, 2);
            copyBlockToIndication(b);
            deliver(b, "AIAS-IND");
            setState(b, "WFAR");
        } else if (e == "RES") {
            // The block may have been released when this returns, so b must not be touched
            // afterwards on this path.
            resumeCheck(b, pdu);
        } else {
            disconnect(b);
            setState(b, "CLOSED");
        }
    } else if (in("WFTC") && e == "TCON-CONF") {
        sendPdu(b, FJKAI_ASS);
        setState(b, "WFAC");
    } else if (in("WFAC") && e == "CON") {
        deliver(b, "AIAS-CONF");
        setState(b, "OPEN");
    } else if ((in("WFAC") || in("WFSC") || in("RWRC")) && e == "DIS") {
        deliver(b, "AIDIS-IND");
        setState(b, "CLOSING-WR");
    } else if ((in("OPEN") || in("CLOSING-WD") || in("WFSC")) && e == "DAT") {
        // Data is still delivered after this side has sent DIS or SUS, because the partner may
        // have sent it before that PDU reached it.
        deliver(b, "AIDT-IND");
    } else if (in("OPEN") && e == "SUS") {
        if (upperOf(b) && std::strcmp(upperOf(b), "LTC") == 0) {
            deferSuspend(b);
        } else {
            deliver(b, "AISUS-IND");
            setState(b, "WFSR");
        }
    } else if (in("CLOSING-WD") && e == "CON") {
        // The side that asked for the release disconnects. The disconnect is parked, which keeps
        // the block from the sweep although its state becomes "CLOSED" here.
        disconnect(b);
        deliver(b, "AIDIS-CONF");
        setState(b, "CLOSED");
    } else if (in("CLOSING-WD") && e == "SUS") {
    } else if (in("CLOSING-WTR") && e == "TDIS-IND") {
        setState(b, "CLOSED");
    } else if (in("WFSC") && e == "CON") {
        disconnect(b);
        deliver(b, "AISUS-CONF");
        setState(b, "SUSPEND");
    } else if (in("SUS-WTR") && e == "TDIS-IND") {
        // Disconnect data decides if there is any; without data, only reason 0x80 counts as
        // orderly.
        const bool orderly = tind.data_len > 0 ? tind.data[0] == 0 : tind.reason == 0x80;
        if (orderly) {
            setState(b, "SUSPEND");
            // LT control may wait for this to ask for the resume.
            if (upperOf(b) && std::strcmp(upperOf(b), "LTC") == 0) cbt->lt_send_pending = 1;
        } else {
            lost(b);
        }
    } else if (in("RWTC") && e == "TCON-CONF") {
        sendPdu(b, FJKAI_RES);
        setState(b, "RWRC");
    } else if (in("RWRC") && e == "CON") {
        deliver(b, "AIRES-CONF");
        setState(b, "OPEN");
    } else if (in("RWRC") && e == "RES") {
    } else if (activeState(b) && e == "TDIS-IND") {
        lost(b);
    } else if (activeState(b)) {
        // Whatever the table above does not expect ends up here, "BAD-PDU" included, so a
        // malformed PDU costs its own association and no other.
        abortAssociation(b);
    } else if (in("SUSPEND") || in("CLOSED")) {
    } else {
        fjknabnd("222 - association layer: unknown state");
    }
}

void transportIndication() {
    FJKNAIB* i = indication();
    std::memset(i, 0, sizeof *i);
    std::memset(&trb, 0, sizeof trb);
    std::memcpy(trb.called, tind.called, 16);
    std::memcpy(trb.calling, tind.calling, 16);
    trb.called_len = tind.called_len;
    trb.calling_len = tind.calling_len;
    prepareWork(static_cast<size_t>(tind.data_len) + kPduHead);

    FJKAICB* b = byConnection(tind.conn_id);
    if (b) {
        if (const char* upper = upperOf(b)) std::memcpy(i->upper, upper, 3);
    } else {
        // An unknown connection id gets a block for any event. If the event is not a connect
        // indication, the block stays "CLOSED", transportEvent() ignores the event, and the sweep
        // at the end frees it again.
        b = newBlock();
        b->conn_id = tind.conn_id;
    }

    std::string e;
    const uint8_t* pdu = work();
    switch (tind.event) {
    case FJKAI_EV_CONNECT: e = "TCON-IND"; break;
    case FJKAI_EV_CONFIRM: e = "TCON-CONF"; break;
    case FJKAI_EV_DISCONNECT: e = "TDIS-IND"; break;
    case FJKAI_EV_ACK:
        e = "TACK-IND";
        b->flags &= ~FJKAI_BLOCKED;
        // A request queued while the association was blocked was passed over and the flag may have
        // been reset since, so it must be raised here or the request would wait for some other
        // request to raise it.
        if (b->flags & FJKAI_QUEUED) cbt->assoc_send_allowed = 1;
        break;
    case FJKAI_EV_DATA:
        if (tind.data && tind.data_len) std::memcpy(work(), tind.data, tind.data_len);
        // A PDU longer than a message record can carry is not even looked at; the empty event
        // turns it into "BAD-PDU" below.
        if (tind.data_len <= kMaxPdu) e = receivedPdu(b, pdu, tind.data_len);
        if (e.empty()) {
            trace("bad PDU ", pdu, std::min<uint16_t>(tind.data_len, kPduHead));
            e = "BAD-PDU";
        }
        break;
    default: fjknabnd("227 - association layer: unknown transport event");
    }
    fjkSetText(i->primitive, 12, e.c_str());
    // The user data of a received PDU stays pointed at; the rest comes from
    // the block.
    uint8_t* ud = i->user_data;
    const uint16_t udLength = i->user_data_len;
    copyBlockToIndication(b);
    i->user_data = ud;
    i->user_data_len = udLength;
    // An acknowledgement changes no state, and passing it on would count as an unexpected event
    // and abort the association. After this call b may be gone.
    if (e != "TACK-IND") transportEvent(b, e, pdu);
    sweep();
}

void deferredSuspendExpired() {
    FJKAICB* b = deferred.assoc;
    deferred.assoc = nullptr;
    cbt->deferred_suspend_request = 0;
    // The association may have been released, disconnected or moved on during the delay. release()
    // clears the pointer, and a state other than "OPEN" means the suspend no longer applies.
    if (!b || !isState(b, "OPEN")) return;
    *indication() = deferred.indication;
    if (cbt->msg_buffer2) std::memcpy(cbt->msg_buffer2, deferred.head, FJKAI_SAVED_HEAD);
    deliver(b, "AISUS-IND");
    setState(b, "WFSR");
}

}  // namespace

FJKAICB* fjkaiFirst(fjkcbtcb_s* c) { return c ? static_cast<FJKAICB*>(c->assoc_list) : nullptr; }

// Returns false both for another state and for a name without a block, so a caller cannot tell an
// association in a different state from one that does not exist.
bool fjkaiInState(fjkcbtcb_s* c, const char* nameA, const char* state) {
    for (FJKAICB* b = fjkaiFirst(c); b; b = b->next)
        if (std::memcmp(b->name_a, nameA, 20) == 0) return isState(b, state);
    return false;
}

int FJKNAI00(FJKNAIPA* parameters) {
    cbt = parameters->cbt;
    // The caller's name is exactly 8 characters and not terminated, which is why "TR-TPDU " is
    // compared with its trailing blank.
    const std::string caller(parameters->caller, 8);
    cbt->assoc_tp_request = &trb;
    cbt->assoc_tp_indication = &tind;
    if (!cbt->assoc_work) prepareWork(0);
    fromTransport = false;
    if (caller == "AI-AIPDU") {
        upperRequest();
    } else if (caller == "TR-TPDU ") {
        fromTransport = true;
        transportIndication();
        fromTransport = false;
    } else if (caller == "FJKNAEVC") {
        parkedRequest();
    } else if (caller == "FJKNAEV2") {
        queuedRequest();
    } else if (caller == "FJKNAEV3") {
        deferredSuspendExpired();
    } else {
        fjknabnd("221 - association layer: unknown caller");
    }
    return 0;
}

int FJKNAIS0(FJKTSIQE* ind) {
    fjkcbtcb_s* c = qrxcbt;
    if (ind->type < FJKT_IND_CONNECT || ind->type > FJKT_IND_ACK) fjknabnd("220 - association layer: unknown indication");
    std::memset(&tind, 0, sizeof tind);
    // Indication types are turned into event codes by a factor of 4, so the FJKAI_EV_ values
    // tested in transportIndication() have to keep that ratio to the FJKT_IND_ types.
    tind.event = static_cast<uint8_t>(ind->type * 4);
    tind.conn_id = ind->conn_id;
    tind.data = ind->user_data;
    // A null pointer forces the length to zero, so later code may rely on the length alone.
    tind.data_len = ind->user_data ? ind->user_data_len : 0;
    std::memcpy(tind.called, ind->called, 16);
    std::memcpy(tind.calling, ind->calling, 16);
    tind.called_len = ind->called_len;
    tind.calling_len = ind->calling_len;
    if (ind->type == FJKT_IND_CONFIRM) {
        // On a confirmation the address that answered replaces the called one.
        std::memcpy(tind.called, ind->responding, 16);
        tind.called_len = ind->responding_len;
    }
    tind.reason = ind->reason;

    // The association the indication concerns, before the layer may release it.
    cbt = c;
    char nameA[20] = {};
    FJKAICB* before = byConnection(ind->conn_id);
    if (before) std::memcpy(nameA, before->name_a, 20);

    FJKNAIPA p{c, {'T', 'R', '-', 'T', 'P', 'D', 'U', ' '}};
    FJKNAI00(&p);

    FJKAICB* after = byConnection(ind->conn_id);
    // The later name wins, since the PDU itself may have supplied it: an ASS PDU arrives on a
    // block with an empty name and leaves it named. The earlier one serves when the block was
    // released meanwhile, as after an abnormal disconnect.
    if (after) std::memcpy(nameA, after->name_a, 20);
    if (!before && !after) return 0;
    // The PDU is passed on after the layer has handled it, also when it was found malformed; only
    // an empty or overlong one is left out.
    if (ind->type == FJKT_IND_DATA && tind.data_len > 0 && tind.data_len <= kMaxPdu) {
        toMessageProcess(nameA, tind.data, tind.data_len);
    } else if (ind->type == FJKT_IND_ACK) {
        const uint8_t marker = 0xFF;
        toMessageProcess(nameA, &marker, 1);
    }
    return 0;
}
