// The transport layer's two machines: the network connection machine (one
// network connection) and the transport connection machine (one per
// connection), each a state table whose rows are an event, a condition, an
// action and the next state; the walk over the TPDUs of an NSDU; the sending
// of data with credit, the receiving with reassembly and acknowledgement, and
// the acknowledgement timer. Everything a partner can get wrong in an NSDU is
// answered on the wire and reported upward; only a fault of the local caller
// or of the tables ends the engine.
#include <cstring>
#include <vector>

#include "slengine/fjkserv.h"
#include "tl_tpdu.h"
#include "usereqs/timers.h"

namespace fjktl {

namespace {

// ---- helpers over the current TPDU and connection ----------------------

const uint8_t* tp() { return fsp.tpdu; }
// The first byte of a TPDU counts the header bytes after itself, so the header is li() + 1 bytes
// long and user data starts at tp() + li() + 1.
uint8_t li() { return fsp.tpdu[0]; }
uint16_t srcRef() { return refAt(fsp.tpdu + 4); }
// Bit 0 of the options selects the extended format. It decides the header length, the place of
// numbers and credit, and the mask for number arithmetic, so both sides must agree on it before
// the first DT.
bool ext(const FJKTTRB* t) { return t->options & 1; }
// Steps forward from one sequence number to another, across the wrap. With mask 127, from 126 to 1
// gives (1 - 126) & 127 = 3. Numbers are compared through such distances because a plain < fails
// at the wrap.
uint32_t dist(uint32_t from, uint32_t to, uint32_t mask) { return (to - from) & mask; }

void traceInt(const char* label, const void* area, uint16_t length) {
    FJKTRACE("INT", gcb.trace, 0, 0, 0, 0, 0, nullptr, 0, label, area, length);
}

// Only records the fault. The condition that calls it must make its row hold, so that
// protocolError puts cause and position into the ER and clears the diagnostic; a diagnostic left
// standing ends the engine in transportEvent.
void setFault(uint16_t diagnostic, uint8_t cause, int32_t position) {
    fsp.diagnostic = diagnostic;
    fsp.cause = cause;
    fsp.position = position;
}

// Copies length bytes into the indication's data buffer.
void attachData(FJKTSIQE* i, const uint8_t* data, uint32_t length) {
    // Without data the indication keeps the buffer field as newIndication left it.
    if (!data || length == 0) return;
    i->buffer = newBuffer(length);
    std::memcpy(i->buffer->data, data, length);
    i->buffer->length = static_cast<uint16_t>(length);
}

// Takes the local reference from curTrb, so it must run before releaseIfDone clears that pointer;
// without a current connection the reference is 0.
void indicateDisconnect(uint8_t reason, const uint8_t* data, uint32_t length) {
    FJKTSIQE* i = newIndication(FJKT_IND_DISCONNECT, curTrb ? curTrb->local_ref : 0);
    i->reason = reason;
    attachData(i, data, length);
    queueIndication(i);
}

// A TPDU that ends with its header yields 0 instead of wrapping below zero.
uint32_t userLengthAfterHeader() {
    const uint32_t header = static_cast<uint32_t>(li()) + 1;
    return fsp.tpdu_len > header ? fsp.tpdu_len - header : 0;
}

// Reads the parameters of a CR or CC header from byte 7 on: false when one
// runs past the header.
template <typename Fn>
bool eachParameter(Fn fn) {
    // The fixed part ends with byte 6. With LI 10, end is 11: a parameter at 7 with length 2 has
    // its value in bytes 9 and 10, and the walk stops at 11.
    const uint32_t end = static_cast<uint32_t>(li()) + 1;
    uint32_t at = 7;
    while (at < end) {
        if (at + 2 > end) return false;
        const uint8_t code = tp()[at];
        const uint8_t length = tp()[at + 1];
        // Checked before fn sees the value, so a callback may read length bytes without a test of
        // its own.
        if (at + 2 + length > end) return false;
        // A callback that returns false stops the walk, yet the result is true: the parameters
        // were well formed up to there, and the callback has set its own diagnostic. False is kept
        // for a parameter that overruns the header.
        if (!fn(code, tp() + at + 2, length)) return true;
        at += 2u + length;
    }
    return true;
}

// ---- conditions --------------------------------------------------------

// Connect request check (events 128): sets the diagnostic when refused.
bool connectRefused() {
    // The first limit exceeded decides the diagnostic. These limits also bound the copies into the
    // save area that networkEvent makes later, so a change here must match the sizes there.
    const FJKTTSR* r = fsp.request;
    if (gcb.conn_count >= gcb.max_connections) fsp.diagnostic = 220;
    else if (r->calling_len > 16) fsp.diagnostic = 221;
    else if (r->called_len > 16) fsp.diagnostic = 222;
    else if (r->user_data_len > 32) fsp.diagnostic = 223;
    else return false;
    return true;
}

// CR check: reason and diagnostic when refused; otherwise the addresses, the
// negotiated size, the options and the user data in the call parameter block.
bool crRefused() {
    // This reason goes into the DR of refuseCR for the format faults below; a full connection
    // table replaces it with 129. The call parameters are cleared with it, so that nothing of an
    // earlier CR or CC remains.
    fsp.reason = 138;
    fsp.calling = fsp.called = fsp.user_data = nullptr;
    fsp.calling_len = fsp.called_len = fsp.user_data_len = 0;
    if (gcb.conn_count >= gcb.max_connections) {
        fsp.reason = 129;
        fsp.diagnostic = 168;
        return true;
    }
    const uint8_t opts = tp()[6];
    // The first fault found wins. The upper four bits of byte 6 are the class, which must be 3,
    // and the destination reference must be 0 because the partner cannot know ours yet.
    if (li() < 8 || li() > 127) fsp.diagnostic = 160;
    else if ((opts >> 4) != 3) fsp.diagnostic = 159;
    else if (refAt(tp() + 2) != 0) fsp.diagnostic = 165;
    else if (srcRef() == 0) fsp.diagnostic = 167;
    else if (opts & 0x0C) fsp.diagnostic = 161;
    if (fsp.diagnostic) return true;
    uint16_t proposed = 128;
    const bool whole = eachParameter([&](uint8_t code, const uint8_t* value, uint8_t length) {
        if (code == 0xC1) {
            // The comma expression sets the diagnostic and returns false, which ends the parameter
            // walk at once.
            if (length > 16) return fsp.diagnostic = 163, false;
            fsp.calling = value;
            fsp.calling_len = length;
        } else if (code == 0xC2) {
            if (length > 16) return fsp.diagnostic = 164, false;
            fsp.called = value;
            fsp.called_len = length;
        } else if (code == 0xC0 && length == 1 && value[0] >= 7 && value[0] <= 13) {
            // The value is a power of two: 7 gives 128 and 13 gives 8192. A size outside this
            // range is passed over like an unknown parameter, and the default of 128 stays.
            proposed = static_cast<uint16_t>(1u << value[0]);
        }
        return true;
    });
    // An overrun header replaces whatever diagnostic the callback may have set.
    if (!whole) fsp.diagnostic = 160;
    if (fsp.diagnostic) return true;
    // The smaller of the proposal and the own maximum counts: with a proposed 2048 and a max_tpdu
    // of 1024 the connection gets 1024.
    fsp.tpdu_size = proposed < gcb.max_tpdu ? proposed : gcb.max_tpdu;
    fsp.options = (opts & 0x02) ? 1 : 0;
    const uint32_t user = userLengthAfterHeader();
    if (user > 32) {
        fsp.diagnostic = 162;
        return true;
    }
    // Like the addresses, this points into the received TPDU and is not a copy; acceptCR copies it
    // into the indication while the NSDU is still being processed.
    fsp.user_data = user ? tp() + li() + 1 : nullptr;
    fsp.user_data_len = static_cast<uint16_t>(user);
    return false;
}

// CC check (reason 130 when refused).
bool ccOk() {
    // Unlike crRefused this returns true when the CC is good. Its row therefore stands before the
    // refusing one, which picks up the diagnostic set here.
    FJKTTRB* t = curTrb;
    fsp.reason = 130;
    fsp.responding = fsp.user_data = nullptr;
    fsp.responding_len = fsp.user_data_len = 0;
    const uint8_t opts = tp()[6];
    if (opts & 0x01) fsp.diagnostic = 260;
    else if ((opts & 0x02) && !ext(t)) fsp.diagnostic = 269;
    else if (opts & 0x0C) fsp.diagnostic = 261;
    else if (li() <= 7) fsp.diagnostic = 262;
    if (fsp.diagnostic) return false;
    // Holds when the CC carries no size parameter, whatever size the CR proposed.
    uint16_t size = 128;
    const bool whole = eachParameter([&](uint8_t code, const uint8_t* value, uint8_t length) {
        switch (code) {
        case 0xC0:
            // The answer may lower the proposed size but not raise it: after an offer of 1024, the
            // value 11 (2048) is refused with 265. The range test comes first and keeps the shift
            // small.
            if (length != 1 || value[0] < 7 || value[0] > 13 || (1u << value[0]) > t->tpdu_size)
                return fsp.diagnostic = 265, false;
            size = static_cast<uint16_t>(1u << value[0]);
            return true;
        case 0xC1:
            if (length > 16) return fsp.diagnostic = 264, false;
            return true;
        case 0xC2:
            if (length > 16) return fsp.diagnostic = 263, false;
            fsp.responding = value;
            fsp.responding_len = length;
            return true;
        case 0xC6:
            if (length >= 1 && (value[0] & 0x01)) return fsp.diagnostic = 266, false;
            return true;
        // An unknown parameter in a CC is an error, whereas crRefused skips one in a CR.
        default: return fsp.diagnostic = 267, false;
        }
    });
    if (!whole) fsp.diagnostic = 262;
    if (fsp.diagnostic) return false;
    const uint32_t user = userLengthAfterHeader();
    if (user > 32) {
        fsp.diagnostic = 268;
        return false;
    }
    fsp.tpdu_size = size > t->tpdu_size ? t->tpdu_size : size;
    fsp.options = (opts & 0x02) ? 1 : 0;
    fsp.user_data = user ? tp() + li() + 1 : nullptr;
    fsp.user_data_len = static_cast<uint16_t>(user);
    return true;
}

// A DT header has no room for parameters here: LI must be exactly 7 in extended format and 4 in
// normal format.
bool dtFormatOk(const FJKTTRB* t) { return li() == (ext(t) ? 7 : 4); }
// Normal format has a 7-bit number in byte 4, extended format a 31-bit number in bytes 4 to 7. The
// masked-out top bit is the end mark that dtEot reads, in byte 4 in both formats.
uint32_t dtNumber(const FJKTTRB* t) { return ext(t) ? be32At(tp() + 4) & 0x7FFFFFFFu : tp()[4] & 0x7Fu; }
bool dtEot() { return tp()[4] & 0x80; }

bool dtDuplicate() {
    FJKTTRB* t = curTrb;
    // A DT of the wrong format has no readable number. It is not taken for a duplicate, so that
    // the next row, dtBad, reports it.
    if (!dtFormatOk(t)) return false;
    const uint32_t mask = maskOf(t);
    // Up to half the number range behind recv_next counts as already received. With mask 127 and
    // recv_next 5, number 3 is 2 behind and is dropped; number 6 is 127 behind, so it is ahead and
    // dtBad faults it as out of sequence.
    const uint32_t behind = dist(dtNumber(t), t->recv_next, mask);
    return behind != 0 && behind <= mask / 2;
}

// The format is tested before the number, since dtNumber reads by format. When recv_next has
// reached recv_upper the credit is used up, and a further DT is a fault even with the right
// number.
bool dtBad() {
    FJKTTRB* t = curTrb;
    // A fault of the TPDU as a whole is placed at its last byte; the others name the byte that is
    // wrong.
    const int32_t last = static_cast<int32_t>(fsp.tpdu_len) - 1;
    const uint32_t user = userLengthAfterHeader();
    // A TSDU must fit the 16-bit length of the buffer it is delivered in.
    if (fsp.tpdu_len > t->tpdu_size || t->recv_bytes + user > 0xFFFF - FJKT_DBUF_HEAD) setFault(420, 0, last);
    else if (tp()[1] & 0x0F) setFault(421, 3, 1);
    else if (!dtFormatOk(t)) setFault(ext(t) ? 422 : 423, 3, 1);
    else if (t->recv_next == t->recv_upper) setFault(424, 0, last);
    else if (dtNumber(t) != t->recv_next) setFault(ext(t) ? 426 : 425, 3, 4);
    else return false;
    return true;
}

// A TSDU in a single DT needs no reassembly. If segments are already waiting, the final DT must go
// through keepSegment to be joined to them.
bool dtWhole() { return queueEmpty(&curTrb->receive_queue) && dtEot(); }

// AK and RJ: the acknowledged number and the credit.
void readNumberAndCredit(const FJKTTRB* t) {
    if (ext(t)) {
        fsp.number = be32At(tp() + 4) & 0x7FFFFFFFu;
        fsp.credit = be16At(tp() + 8);
    } else {
        // Taken without a mask because akBad and rjBad have already refused a set top bit. The
        // credit in this format is the low half of byte 1, hence at most 15.
        fsp.number = tp()[4];
        fsp.credit = tp()[1] & 0x0F;
    }
}

bool akBad() {
    FJKTTRB* t = curTrb;
    if (!ext(t)) {
        if (li() != 4) return setFault(480, 3, 1), true;
        if (tp()[4] & 0x80) return setFault(481, 0, 4), true;
    } else {
        if (li() != 9) return setFault(483, 3, 1), true;
        if (tp()[1] & 0x0F) return setFault(484, 3, 1), true;
        if (tp()[4] & 0x80) return setFault(485, 0, 4), true;
    }
    readNumberAndCredit(t);
    const uint32_t mask = maskOf(t);
    // While DTs wait, send_next has run past what the network was given, so the partner can
    // acknowledge no further than send_upper. Without waiting DTs, send_next is the bound.
    const uint32_t limit = t->pending_count ? t->send_upper : t->send_next;
    const uint32_t oldest = t->send_oldest;
    const uint32_t edge = (fsp.number + fsp.credit) & mask;
    const bool inRange = dist(oldest, fsp.number, mask) <= dist(oldest, limit, mask);
    // An AK may not pull the window back, except to exactly the oldest number. With oldest 2 and
    // send_upper 6, number 4 with credit 4 gives edge 8 and passes; number 4 with credit 1 gives
    // edge 5, which is a fault.
    const bool edgeOk = dist(oldest, edge, mask) >= dist(oldest, t->send_upper, mask) || edge == oldest;
    if (inRange && edgeOk) return false;
    setFault(ext(t) ? 486 : 482, 3, 4);
    return true;
}

bool rjBad() {
    FJKTTRB* t = curTrb;
    // ISO's RJ has LI 4 (normal) and 9 (extended); a partner may also send the
    // longer forms 5 and 11.
    if (!ext(t)) {
        if (li() != 5 && li() != 4) return setFault(580, 3, 1), true;
        if (tp()[4] & 0x80) return setFault(581, 0, 4), true;
    } else {
        if (li() != 11 && li() != 9) return setFault(583, 3, 1), true;
        if (tp()[1] & 0x0F) return setFault(584, 3, 1), true;
        if (tp()[4] & 0x80) return setFault(585, 0, 4), true;
    }
    readNumberAndCredit(t);
    const uint32_t mask = maskOf(t);
    // Only the number is checked, not the edge: unlike an AK, an RJ may shrink the window, and
    // processRJ puts the DTs beyond it back to waiting.
    if (dist(t->send_oldest, fsp.number, mask) <= dist(t->send_oldest, t->send_next, mask)) return false;
    setFault(ext(t) ? 586 : 582, 3, 4);
    return true;
}

// Without a request there is nothing over the limit and the row does not hold.
bool userDataOver(uint32_t limit) { return fsp.request && fsp.request->user_data_len > limit; }
bool over64() { return userDataOver(64); }
bool over32() { return userDataOver(32); }

// ---- actions -----------------------------------------------------------

[[noreturn]] void fatalRow(uint16_t diagnostic) {
    // Does not return, so the next state in a row with one of these actions is never stored.
    errorTrace(diagnostic);
    fatal(179);
}
void fatalCheck() { fatalRow(fsp.diagnostic ? fsp.diagnostic : 1151); }
void fatal601() { fatalRow(601); }
void fatal210() { fatalRow(210); }
void fatalAny() { fatalRow(1151); }

// Traces the diagnostic a condition left, or the given one when the row had no condition. Clearing
// it is required: transportEvent ends the engine if it is still set after the action.
void traceFault(uint16_t otherwise) {
    errorTrace(fsp.diagnostic ? fsp.diagnostic : otherwise);
    fsp.diagnostic = 0;
}

// Serves rows with a failed check as well as the rows for ANY. For the latter no diagnostic is
// set, so 1138 is traced, with the cause 0 and position -1 from beginTpdu.
void protocolError() {
    traceFault(1138);
    sendER(curTrb->remote_ref, fsp.cause, fsp.tpdu, fsp.tpdu_len, fsp.position, curTrb->local_ref);
    indicateDisconnect(0, nullptr, 0);
}

// The ER alone goes out here; the user gets no indication and the connection keeps its state.
void answerWithER() {
    errorTrace(1139);
    fsp.diagnostic = 0;
    sendER(curTrb->remote_ref, 0, fsp.tpdu, fsp.tpdu_len, -1, curTrb->local_ref);
}

// No connection block exists yet, so the DR takes the partner's reference from the CR itself and
// gives 0 as our own.
void refuseCR() {
    traceFault(0);
    sendDR(srcRef(), 0, fsp.reason, nullptr, 0, 0);
}

void acceptCR() {
    FJKTTRB* t = newTrb(currentNcb());
    // Must be set here: transportEvent stores the next state through curTrb, which was null when
    // the CR came in.
    curTrb = t;
    t->tpdu_size = fsp.tpdu_size;
    t->options = fsp.options;
    // The low half of byte 1 is the credit the partner grants at the start.
    t->send_upper = tp()[1] & 0x0F;
    t->recv_upper = gcb.initial_credit;
    t->remote_ref = srcRef();
    FJKTSIQE* i = newIndication(FJKT_IND_CONNECT, t->local_ref);
    // Without an address the field serves as its own source with length 0, so memcpy gets no null
    // pointer.
    std::memcpy(i->called, fsp.called ? fsp.called : i->called, fsp.called_len);
    std::memcpy(i->calling, fsp.calling ? fsp.calling : i->calling, fsp.calling_len);
    i->called_len = fsp.called_len;
    i->calling_len = fsp.calling_len;
    attachData(i, fsp.user_data, fsp.user_data_len);
    queueIndication(i);
}

void createAndSendCR() {
    FJKTTRB* t = newTrb(currentNcb());
    curTrb = t;
    // These values are proposals. acceptCC replaces size and options with what the partner agreed
    // to.
    t->tpdu_size = gcb.max_tpdu;
    t->options = gcb.extended == 'Y' ? 1 : 0;
    t->recv_upper = gcb.initial_credit;
    if (fsp.request->conn_id_field) *fsp.request->conn_id_field = t->local_ref;
    sendCR(t, fsp.request);
}

// The block was already made by networkEvent while the network connection was being set up, so
// only the CR is sent, from the saved copy of the request.
void sendKeptCR() { sendCR(curTrb, fsp.request); }

void acceptCC() {
    FJKTTRB* t = curTrb;
    // The CC is the first TPDU to tell us the partner's reference; later DR, DC and CC TPDUs are
    // matched against it.
    t->remote_ref = srcRef();
    t->tpdu_size = fsp.tpdu_size;
    t->options = fsp.options;
    t->send_upper = tp()[1] & 0x0F;
    FJKTSIQE* i = newIndication(FJKT_IND_CONFIRM, t->local_ref);
    if (fsp.responding) std::memcpy(i->responding, fsp.responding, fsp.responding_len);
    i->responding_len = fsp.responding_len;
    attachData(i, fsp.user_data, fsp.user_data_len);
    queueIndication(i);
}

void refuseCC() {
    traceFault(0);
    // Stored although the connection is refused: processNsdu accepts the DC that ends the closing
    // state only if its source reference equals remote_ref.
    curTrb->remote_ref = srcRef();
    sendDR(curTrb->remote_ref, curTrb->local_ref, 130, nullptr, 0, curTrb->local_ref);
    indicateDisconnect(130, nullptr, 0);
}

// The user disconnected while our CR was unanswered, and no DR could be addressed then. The CC now
// supplies the reference, so the DR follows without a further indication.
void answerCCWithDR() {
    curTrb->remote_ref = srcRef();
    sendDR(curTrb->remote_ref, curTrb->local_ref, 128, nullptr, 0, curTrb->local_ref);
}

void indicateDisconnectPlain() { indicateDisconnect(0, nullptr, 0); }

// The reason and user data of the received DR (of which a DR carries at
// most 64 bytes).
void indicateDisconnectOfDR() {
    uint32_t user = userLengthAfterHeader();
    if (user > 64) user = 64;
    indicateDisconnect(tp()[6], user ? tp() + li() + 1 : nullptr, user);
}

void confirmDRAndIndicate() {
    sendDC(curTrb->remote_ref, curTrb->local_ref, curTrb->local_ref);
    indicateDisconnectOfDR();
}

void confirmDR() { sendDC(curTrb->remote_ref, curTrb->local_ref, curTrb->local_ref); }

void answerER() {
    traceFault(1130);
    sendDR(curTrb->remote_ref, curTrb->local_ref, fsp.reason, nullptr, 0, curTrb->local_ref);
    indicateDisconnectPlain();
}

void sendUserDR() {
    const FJKTTSR* r = fsp.request;
    sendDR(curTrb->remote_ref, curTrb->local_ref, 128, r->user_data, r->user_data_len, curTrb->local_ref);
}

void respond() { sendCC(curTrb, fsp.request); }

// Segments the user data into DTs; those beyond the partner's credit wait.
void sendData() {
    FJKTTRB* t = curTrb;
    FJKTTSR* r = fsp.request;
    // After FJKT_RESULT_WAIT the caller must hold back until windowOpened has queued FJKT_IND_ACK;
    // sending earlier ends the engine.
    if (t->pending_flag) fatal(180);
    // With a size of 128 in normal format a segment holds 123 bytes, so 300 bytes go out as 123,
    // 123 and 54, with the end mark on the last.
    const uint32_t segment = t->tpdu_size - (ext(t) ? 8u : 5u);
    const uint32_t total = r->user_data ? r->user_data_len : 0;
    const uint32_t mask = maskOf(t);
    uint32_t at = 0;
    // Runs at least once, so a request without data still sends one empty DT with the end mark.
    do {
        const uint32_t length = total - at > segment ? segment : total - at;
        const bool eot = at + length >= total;
        FJKTDBUF* b = buildDT(t, t->send_next, eot, r->user_data ? r->user_data + at : nullptr, length);
        FJKTSQ01(&t->send_queue, b);
        // Once one DT waits, the following ones must wait too, or they would overtake it. The
        // first to wait has the number send_upper, on which processAK relies.
        if (t->pending_count || t->send_next == t->send_upper) {
            b->status = 'P';
            ++t->pending_count;
            if (!t->pending_flag && !ext(t)) traceInt("PND      ", "set ", 4);
            t->pending_flag = 1;
            r->result = FJKT_RESULT_WAIT;
        } else {
            queueNetwork(FJKT_NQ_DATA, t->local_ref, b);
            b->status = 'T';
        }
        t->send_next = (t->send_next + 1) & mask;
        at += length;
    } while (at < total);
}

// The acknowledgement that opens a whole new window.
void acknowledge(FJKTTRB* t) {
    t->recv_acked = t->recv_next;
    // For recv_next 5 and max_credit 8 this lets the partner send numbers 5 to 12; dtBad refuses a
    // DT once recv_next reaches 13.
    t->recv_upper = (t->max_credit + t->recv_next) & maskOf(t);
    sendAK(t);
    // Nines compare as later than a time written in digits, so timerTick passes over the
    // connection until a new deadline is set.
    std::memset(t->ack_time, '9', 11);
}

// After each delivered DT: acknowledge at once when at most half the credit
// is left, otherwise within 60 seconds.
void acknowledgementDecision(FJKTTRB* t) {
    // With max_credit 8 and recv_upper 8, recv_next 3 leaves 5, more than 4, and the timer is set.
    // At recv_next 4 the remaining 4 bring an AK at once.
    const uint32_t remaining = (t->recv_upper - t->recv_next) & maskOf(t);
    if (t->max_credit / 2 < remaining) {
        extim_s due{};
        fjkextim(60, &due);
        // Overwrites an earlier deadline, so the 60 seconds run from the latest delivery.
        std::memcpy(t->ack_time, &due, 11);
    } else {
        acknowledge(t);
    }
}

// Hands the buffer to the indication and counts the final DT of the TSDU. keepSegment has already
// counted the earlier ones, so recv_next must not be advanced by the caller as well.
void deliver(FJKTDBUF* tsdu) {
    FJKTTRB* t = curTrb;
    FJKTSIQE* i = newIndication(FJKT_IND_DATA, t->local_ref);
    i->buffer = tsdu;
    queueIndication(i);
    t->recv_next = (t->recv_next + 1) & maskOf(t);
    acknowledgementDecision(t);
}

uint32_t dtHeader(const FJKTTRB* t) { return ext(t) ? 8u : 5u; }

void deliverNow() {
    // Cannot fall below zero: dtBad has fixed the header length for the format, and wellFormed has
    // checked that the header lies within the NSDU.
    const uint32_t length = fsp.tpdu_len - dtHeader(curTrb);
    FJKTDBUF* b = newBuffer(length);
    std::memcpy(b->data, tp() + dtHeader(curTrb), length);
    b->length = static_cast<uint16_t>(length);
    deliver(b);
}

void keepSegment() {
    FJKTTRB* t = curTrb;
    const uint32_t length = fsp.tpdu_len - dtHeader(t);
    // A segment without the end mark is queued and counted, but brings neither an indication nor
    // an acknowledgement decision.
    if (!dtEot()) {
        FJKTDBUF* b = newBuffer(length);
        std::memcpy(b->data, tp() + dtHeader(t), length);
        b->length = static_cast<uint16_t>(length);
        FJKTSQ01(&t->receive_queue, b);
        t->recv_bytes += length;
        t->recv_next = (t->recv_next + 1) & maskOf(t);
        return;
    }
    // The whole TSDU from its first byte, with its exact length.
    FJKTDBUF* whole = newBuffer(t->recv_bytes + length);
    uint32_t at = 0;
    void* p = nullptr;
    // The code 8 ends the loop when the queue has nothing more to give. With 120 and 120 bytes
    // queued and 40 in the last DT, the buffer holds 280 and the last part goes to offset 240.
    while (FJKTSQ02(&t->receive_queue, &p) != 8) {
        auto* part = static_cast<FJKTDBUF*>(p);
        std::memcpy(whole->data + at, part->data, part->length);
        at += part->length;
        release(part);
    }
    std::memcpy(whole->data + at, tp() + dtHeader(t), length);
    whole->length = static_cast<uint16_t>(at + length);
    // Must be back at 0 before the next TSDU, since dtBad adds it to the size of each incoming DT
    // and this function sizes the buffer by it.
    t->recv_bytes = 0;
    deliver(whole);
}

// Traced and otherwise ignored: recv_next and the acknowledgement timer stay as they are.
void dropDuplicate() { errorTrace(ext(curTrb) ? 426 : 425); }

// Releases the DTs below number from the send queue.
void releaseAcknowledged(FJKTTRB* t, uint32_t number) {
    const uint32_t mask = maskOf(t);
    // The acknowledged number is the next one the partner expects, so it stays queued itself: with
    // oldest 3 and number 6, the DTs 3, 4 and 5 go.
    while (t->send_oldest != number) {
        auto* b = static_cast<FJKTDBUF*>(firstOf(&t->send_queue));
        if (!b) break;
        FJKTSQ03(&t->send_queue, b);
        // The buffer may still stand in the network request queue and has to leave it before it is
        // released, or that queue would point to freed storage.
        if (b->status == 'T') FJKTSQ05(b);
        if (b->status == 'P' && t->pending_count) --t->pending_count;
        release(b);
        t->send_oldest = (t->send_oldest + 1) & mask;
    }
}

// Hands the waiting DTs from number first on to the network while the
// window allows.
void handOut(FJKTTRB* t, uint32_t from) {
    const uint32_t mask = maskOf(t);
    for (auto* b = static_cast<FJKTDBUF*>(firstOf(&t->send_queue)); b; b = static_cast<FJKTDBUF*>(nextOf(b))) {
        if (b->status != 'P') continue;
        const uint32_t n = dtNumberOf(t, b);
        // The queue is in number order, so the first DT outside the window ends the walk. From 6
        // with send_upper 9, numbers 6, 7 and 8 go out, and 9 at distance 3 stops it.
        if (dist(from, n, mask) >= dist(from, t->send_upper, mask)) break;
        queueNetwork(FJKT_NQ_DATA, t->local_ref, b);
        b->status = 'T';
        if (t->pending_count) --t->pending_count;
    }
}

void windowOpened(FJKTTRB* t, const char* label) {
    // Reports once, when the last waiting DT has gone. The flag is set by sendData alone, so DTs
    // that wait just because of an RJ bring the user no indication.
    if (t->pending_count || !t->pending_flag) return;
    traceInt(label, "reset", 5);
    t->pending_flag = 0;
    queueIndication(newIndication(FJKT_IND_ACK, t->local_ref));
}

void processAK() {
    FJKTTRB* t = curTrb;
    // Kept before the window moves, because the first waiting DT has this number and handOut
    // measures from it. Measuring from the new edge would find the wrong distances.
    const uint32_t oldUpper = t->send_upper;
    releaseAcknowledged(t, fsp.number);
    t->send_upper = (fsp.number + fsp.credit) & maskOf(t);
    handOut(t, oldUpper);
    windowOpened(t, "PND ack  ");
}

void processRJ() {
    FJKTTRB* t = curTrb;
    releaseAcknowledged(t, fsp.number);
    t->send_upper = (fsp.number + fsp.credit) & maskOf(t);
    // Counted anew in the loop, which turns everything still queued back to waiting, whatever its
    // status was.
    t->pending_count = 0;
    for (auto* b = static_cast<FJKTDBUF*>(firstOf(&t->send_queue)); b; b = static_cast<FJKTDBUF*>(nextOf(b))) {
        // One not yet handed to the network leaves the request queue first.
        if (b->status == 'T') FJKTSQ05(b);
        b->status = 'P';
        ++t->pending_count;
    }
    // Starts at the oldest number and not at the old window edge, since an RJ asks for everything
    // from its number on to be sent again.
    handOut(t, t->send_oldest);
    windowOpened(t, "PND      ");
}

// ---- the transport state table -----------------------------------------

constexpr uint8_t ANY = 0;

// A null condition holds, and a null action does nothing but let the state change. The next state
// is stored after the action, and only if there is a current connection by then.
struct Row {
    uint8_t state;
    uint8_t event;
    bool (*condition)();
    void (*action)();
    uint8_t next;
};

// Rows of one state and event must stay adjacent, with the checks before the unconditional row,
// because the first that holds wins. An arriving DT in TR_OPEN is thus tested as duplicate, then
// as bad, then as whole, and otherwise kept as a segment. An ANY row is used only when its state
// has no row for the event itself.
const Row kTransport[] = {
    {TR_NONE, EV_CR, crRefused, refuseCR, TR_RELEASED},
    {TR_NONE, EV_CR, nullptr, acceptCR, TR_CR_RECEIVED},
    {TR_NONE, EV_CONNECT, connectRefused, fatalCheck, 0},
    {TR_NONE, EV_CONNECT, nullptr, createAndSendCR, TR_CR_SENT},
    {TR_NONE, ANY, nullptr, fatalAny, 0},

    {TR_WAIT_NET, EV_CONNECT, nullptr, sendKeptCR, TR_CR_SENT},
    {TR_WAIT_NET, EV_N_DISCONNECT, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_WAIT_NET, ANY, nullptr, fatalAny, 0},

    {TR_CR_SENT, EV_CC, ccOk, acceptCC, TR_OPEN},
    {TR_CR_SENT, EV_CC, nullptr, refuseCC, TR_CLOSING},
    {TR_CR_SENT, EV_DISCONNECT, over64, fatal601, 0},
    {TR_CR_SENT, EV_DISCONNECT, nullptr, nullptr, TR_DISC_WHILE_CR},
    {TR_CR_SENT, EV_DR, nullptr, indicateDisconnectOfDR, TR_RELEASED},
    {TR_CR_SENT, EV_ER, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_CR_SENT, EV_N_DISCONNECT, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_CR_SENT, EV_N_GIVEN_UP, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_CR_SENT, ANY, nullptr, protocolError, TR_CLOSING},

    {TR_DISC_WHILE_CR, EV_CC, nullptr, answerCCWithDR, TR_CLOSING},
    {TR_DISC_WHILE_CR, EV_DR, nullptr, nullptr, TR_RELEASED},
    {TR_DISC_WHILE_CR, EV_ER, nullptr, nullptr, TR_RELEASED},
    {TR_DISC_WHILE_CR, EV_N_GIVEN_UP, nullptr, nullptr, TR_RELEASED},
    {TR_DISC_WHILE_CR, EV_N_DISCONNECT, nullptr, nullptr, TR_RELEASED},
    {TR_DISC_WHILE_CR, ANY, nullptr, protocolError, TR_CLOSING},

    {TR_OPEN, EV_DATA, nullptr, sendData, TR_OPEN},
    {TR_OPEN, EV_DT, dtDuplicate, dropDuplicate, TR_OPEN},
    {TR_OPEN, EV_DT, dtBad, protocolError, TR_CLOSING},
    {TR_OPEN, EV_DT, dtWhole, deliverNow, TR_OPEN},
    {TR_OPEN, EV_DT, nullptr, keepSegment, TR_OPEN},
    {TR_OPEN, EV_AK, akBad, protocolError, TR_CLOSING},
    {TR_OPEN, EV_AK, nullptr, processAK, TR_OPEN},
    {TR_OPEN, EV_RJ, rjBad, protocolError, TR_CLOSING},
    {TR_OPEN, EV_RJ, nullptr, processRJ, TR_OPEN},
    {TR_OPEN, EV_DISCONNECT, over64, fatal601, 0},
    {TR_OPEN, EV_DISCONNECT, nullptr, sendUserDR, TR_CLOSING},
    {TR_OPEN, EV_DR, nullptr, confirmDRAndIndicate, TR_RELEASED},
    {TR_OPEN, EV_ER, nullptr, answerER, TR_CLOSING},
    {TR_OPEN, EV_N_DISCONNECT, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_OPEN, EV_N_GIVEN_UP, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_OPEN, ANY, nullptr, protocolError, TR_CLOSING},

    {TR_CLOSING, EV_DR, nullptr, confirmDR, TR_RELEASED},
    {TR_CLOSING, EV_DC, nullptr, nullptr, TR_RELEASED},
    {TR_CLOSING, EV_N_DISCONNECT, nullptr, nullptr, TR_RELEASED},
    {TR_CLOSING, EV_N_GIVEN_UP, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_CLOSING, ANY, nullptr, answerWithER, TR_CLOSING},

    {TR_CR_RECEIVED, EV_RESPONSE, over32, fatal210, 0},
    {TR_CR_RECEIVED, EV_RESPONSE, nullptr, respond, TR_OPEN},
    {TR_CR_RECEIVED, EV_DISCONNECT, over64, fatal601, 0},
    {TR_CR_RECEIVED, EV_DISCONNECT, nullptr, sendUserDR, TR_RELEASED},
    {TR_CR_RECEIVED, EV_N_DISCONNECT, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_CR_RECEIVED, EV_N_GIVEN_UP, nullptr, indicateDisconnectPlain, TR_RELEASED},
    {TR_CR_RECEIVED, ANY, nullptr, protocolError, TR_CLOSING},

    {TR_RELEASED, ANY, nullptr, answerWithER, TR_RELEASED},
};

// Depends on the TPDU event codes lying together between EV_CR and EV_RJ; a new event placed among
// them would count as a TPDU.
bool isTpduEvent(uint8_t e) { return e >= EV_CR && e <= EV_RJ; }

void releaseIfDone() {
    FJKTTRB* t = curTrb;
    if (!t || t->state != TR_RELEASED) return;
    stampTime(t->released);
    FJKTG101(t, &gcb.storage, "TRB", &t->ncb->connections);
    // Besides avoiding a stale pointer, this tells networkEvent that the block is gone, which it
    // checks before touching it again.
    curTrb = nullptr;
}

}  // namespace

// Finds the rows for the state and event, runs the action of the first whose condition holds, and
// stores the next state. A null connection means TR_NONE, as for a CR or a connect request, where
// the action itself creates the block.
void transportEvent(FJKTTRB* t, uint8_t event) {
    curTrb = t;
    fsp.tr_event = event;
    const uint8_t state = t ? t->state : static_cast<uint8_t>(TR_NONE);
    const Row* first = nullptr;
    for (const Row& r : kTransport)
        if (r.state == state && r.event == event) {
            first = &r;
            break;
        }
    if (!first) {
        for (const Row& r : kTransport)
            if (r.state == state && r.event == ANY) {
                first = &r;
                break;
            }
        if (!first) fatal(169);
        // The rows for any other event hold for TPDUs only, outside states 7
        // and 8; a request out of place is a fault of the caller.
        if (state != TR_NONE && state != TR_WAIT_NET && !isTpduEvent(event)) fatalAny();
    }
    const Row* end = kTransport + sizeof kTransport / sizeof kTransport[0];
    // Ends at the first row of another state or event. If no condition in the group holds, nothing
    // is done and the state stays.
    for (const Row* r = first; r < end && r->state == first->state && r->event == first->event; ++r) {
        fsp.condition = 'T';
        if (r->condition && !r->condition()) fsp.condition = 'F';
        if (fsp.condition != 'T') continue;
        if (r->action) r->action();
        else FJKTCNOP();
        // The action has run by now and has seen the old state. After a refused CR curTrb is still
        // null and there is no state to store.
        if (curTrb) curTrb->state = r->next;
        break;
    }
    // A condition's diagnostic must have been consumed by the action; one that survives means the
    // table pairs a check with the wrong action.
    if (fsp.diagnostic != 0) fatal(170);
    releaseIfDone();
}

// ---- the network connection machine ------------------------------------

namespace {

// Each transport connection of the network connection gets the event.
void eachConnection(FJKTNCB* n, uint8_t event) {
    auto* t = static_cast<FJKTTRB*>(firstOf(&n->connections));
    while (t) {
        // Fetched before the event, which may release t and its links with it.
        auto* next = static_cast<FJKTTRB*>(nextOf(t));
        transportEvent(t, event);
        t = next;
    }
}

// The fixed part reaches byte 6 in CR, CC and DR and byte 5, the end of the source reference, in
// DC. For the rest this is just a lower bound; the exact length depends on the connection's format
// and is checked by dtFormatOk, akBad and rjBad.
uint8_t minimumLi(uint8_t code) {
    switch (code) {
    case TP_CR:
    case TP_CC:
    case TP_DR: return 6;
    case TP_DC: return 5;
    default: return 4;
    }
}

// Whether the NSDU is well formed; the network error code when not. A TPDU
// whose fixed header does not fit its LI or whose header runs past the NSDU
// counts as a wrong LI.
bool wellFormed(const uint8_t* p, uint32_t length) {
    // Runs over the NSDU before processNsdu acts on it, so a malformed TPDU behind a good one
    // keeps the good one from being processed too.
    std::vector<uint16_t> refs;
    uint32_t at = 0;
    while (at < length) {
        const uint8_t l = p[at];
        if (l == 0 || at + 1 >= length) return fsp.net_error = 14, false;
        const uint8_t c = p[at + 1];
        const uint8_t code = c >> 4;
        // The codes that pass must be the ones processNsdu has a case for, because its default
        // branch ends the engine.
        if (c < 0x10 || code == 3 || code == 4 || code == 9 || code == 10 || code == 11)
            return fsp.net_error = 13, false;
        if (l < minimumLi(code) || at + l + 1 > length) return fsp.net_error = 14, false;
        // These TPDUs carry no user data and end with their header, so another may follow: an AK
        // with LI 4 takes 5 bytes and the next begins at 5. Two of them for the same destination
        // reference are refused.
        if (code == TP_EA || code == TP_RJ || code == TP_AK || code == TP_ER || code == TP_DC) {
            const uint16_t ref = refAt(p + at + 2);
            for (uint16_t seen : refs)
                if (seen == ref) return fsp.net_error = 12, false;
            refs.push_back(ref);
            at += l + 1u;
            continue;
        }
        // The remaining kinds extend to the end of the NSDU, so nothing can follow that needs
        // checking.
        return true;
    }
    return true;
}

FJKTTRB* byDestination(const uint8_t* tpdu) { return FJKTG102(refAt(tpdu + 2), currentNcb(), nullptr); }

// Resets the fault details for every TPDU, so that an ER or DR does not carry the cause, position
// or reason of the one before.
void beginTpdu(const uint8_t* tpdu, uint32_t length) {
    fsp.tpdu = tpdu;
    fsp.tpdu_len = length;
    fsp.cause = 0;
    fsp.position = -1;
    fsp.reason = 0;
}

void processNsdu(const uint8_t* p, uint32_t length) {
    uint32_t at = 0;
    while (at < length) {
        const uint8_t* t = p + at;
        // TPDUs that may carry user data get the rest of the NSDU and end the walk; the others get
        // their own header length, LI + 1, and the walk goes on behind them.
        const uint32_t rest = length - at;
        const uint32_t own = t[0] + 1u;
        const uint8_t code = t[1] >> 4;
        switch (code) {
        case TP_DT:
        case TP_ED: {
            // The state table has no row for EV_ED, nor for EV_EA below, so both end in the ANY
            // row of the state.
            beginTpdu(t, rest);
            FJKTTRB* c = byDestination(t);
            if (!c) errorTrace(1105);
            else transportEvent(c, code == TP_DT ? EV_DT : EV_ED);
            return;
        }
        case TP_EA:
        case TP_RJ:
        case TP_AK:
        case TP_ER: {
            beginTpdu(t, own);
            FJKTTRB* c = byDestination(t);
            if (!c) errorTrace(1108);
            else transportEvent(c, code == TP_EA ? EV_EA : code == TP_RJ ? EV_RJ : code == TP_AK ? EV_AK : EV_ER);
            at += own;
            continue;
        }
        case TP_DR: {
            beginTpdu(t, rest);
            FJKTTRB* c = byDestination(t);
            const uint16_t src = refAt(t + 4);
            if (!c) {
                // Confirmed even though the connection is unknown, so that the partner can finish
                // closing its side.
                sendDC(src, 0, 0);
                errorTrace(1104);
            } else if (c->remote_ref == src || c->state == TR_CR_SENT) {
                transportEvent(c, EV_DR);
            } else {
                sendDC(src, 0, 0);
                errorTrace(1103);
            }
            return;
        }
        case TP_DC: {
            beginTpdu(t, own);
            FJKTTRB* c = byDestination(t);
            // Both references must match, otherwise a late DC of an earlier connection could
            // release this one.
            if (c && c->remote_ref == refAt(t + 4)) transportEvent(c, EV_DC);
            else errorTrace(c ? 1106 : 1107);
            at += own;
            continue;
        }
        case TP_CC: {
            beginTpdu(t, rest);
            FJKTTRB* c = byDestination(t);
            // Before the connection is open, remote_ref may not be set yet, so the source
            // reference is compared only in TR_OPEN. There a repeated CC from the same partner
            // goes to the state table, and a foreign one gets a DR.
            if (c && (c->remote_ref == refAt(t + 4) || c->state != TR_OPEN)) {
                transportEvent(c, EV_CC);
            } else {
                sendDR(refAt(t + 4), 0, 0, nullptr, 0, 0);
                errorTrace(c ? 1101 : 1102);
            }
            return;
        }
        case TP_CR:
            beginTpdu(t, rest);
            transportEvent(nullptr, EV_CR);
            return;
        default: fatal(174);
        }
    }
}

void releaseNetwork(FJKTNCB* n) {
    stampTime(n->released);
    while (auto* t = static_cast<FJKTTRB*>(firstOf(&n->connections))) FJKTG101(t, &gcb.storage, "TRB", &n->connections);
    // Comes last, because the queue of connections emptied above is part of this block.
    FJKTG101(n, &gcb.storage, "NCB", &gcb.networks);
}

}  // namespace

// Drives the network connection and passes what concerns a transport connection on to
// transportEvent. A block set to NC_RELEASED in a branch is freed at the end of the function, so
// the branches may go on using n.
void networkEvent(uint8_t event) {
    FJKTNCB* n = currentNcb();
    const uint8_t state = n ? n->state : static_cast<uint8_t>(NC_NONE);
    fsp.net_event = event;
    switch (state) {
    case NC_NONE:
        if (event == EV_N_CONNECT_IND) {
            n = newNcb();
            n->line_type = fsp.line_type;
            queueNetwork(FJKT_NQ_RESPONSE, 0, nullptr);
            n->state = NC_CONNECTED;
        } else if (event == EV_CONNECT) {
            // Checked here because the state table is not consulted until the network connection
            // stands, and before the copies below, which rely on the checked lengths.
            if (connectRefused()) {
                errorTrace(fsp.diagnostic);
                fatal(178);
            }
            n = newNcb();
            queueNetwork(FJKT_NQ_CONNECT, 0, nullptr);
            FJKTTRB* t = newTrb(n);
            t->state = TR_WAIT_NET;
            t->tpdu_size = gcb.max_tpdu;
            t->options = gcb.extended == 'Y' ? 1 : 0;
            t->recv_upper = gcb.initial_credit;
            // The CR cannot go out until the network confirms, after this call has returned, so
            // the request and the data it points to are copied and the pointers turned to the
            // copy.
            auto* s = static_cast<FJKTSAVE*>(allocate(sizeof(FJKTSAVE)));
            const FJKTTSR* r = fsp.request;
            s->request = *r;
            if (r->calling) std::memcpy(s->calling, r->calling, r->calling_len);
            if (r->called) std::memcpy(s->called, r->called, r->called_len);
            if (r->user_data) std::memcpy(s->user_data, r->user_data, r->user_data_len);
            s->request.calling = s->calling;
            s->request.called = s->called;
            s->request.user_data = s->user_data;
            // The caller gets the reference right below; the copy keeps no pointer into the
            // caller's storage.
            s->request.conn_id_field = nullptr;
            t->saved = s;
            if (r->conn_id_field) *r->conn_id_field = t->local_ref;
            n->state = NC_CONNECTING;
        } else {
            errorTrace(1150);
            fatal(178);
        }
        break;
    case NC_CONNECTING:
        if (event == EV_N_CONNECT_CONF) {
            n->line_type = fsp.line_type;
            // At most one connection can be here, since a second connect request in this state
            // ends the engine.
            auto* t = static_cast<FJKTTRB*>(firstOf(&n->connections));
            if (t) {
                FJKTSAVE* s = t->saved;
                fsp.request = s ? &s->request : nullptr;
                if (s) transportEvent(t, EV_CONNECT);
                // If the event had released the block, curTrb would no longer be t and the block
                // must not be touched.
                if (s && curTrb == t) {
                    t->saved = nullptr;
                    release(s);
                }
                // Pointed into the save area just released, so it must not outlive this step.
                fsp.request = nullptr;
            }
            n->state = NC_CONNECTED;
        } else if (event == EV_N_DISCONNECT) {
            eachConnection(n, EV_N_DISCONNECT);
            n->state = NC_RELEASED;
        } else {
            errorTrace(1150);
            fatal(178);
        }
        break;
    case NC_CONNECTED:
        if (event == EV_N_DATA) {
            // Held in locals because beginTpdu overwrites both fields for each TPDU during the
            // walk.
            const uint8_t* data = fsp.tpdu;
            const uint32_t length = fsp.tpdu_len;
            if (wellFormed(data, length)) {
                processNsdu(data, length);
            } else {
                queueNetwork(FJKT_NQ_DISCONNECT, 0, nullptr);
                errorTrace(fsp.net_error);
                fsp.net_error = 0;
                // The NSDU cannot be assigned to one connection, so all of them on this network
                // connection are given up with it.
                eachConnection(n, EV_N_GIVEN_UP);
                n->state = NC_RELEASED;
            }
        } else if (event == EV_N_DISCONNECT) {
            eachConnection(n, EV_N_DISCONNECT);
            n->state = NC_RELEASED;
        } else if (event == EV_CONNECT) {
            transportEvent(nullptr, EV_CONNECT);
        } else if (event == EV_RESPONSE || event == EV_DATA || event == EV_DISCONNECT) {
            // Acts on the current connection, which the caller must have set in curTrb; with none,
            // the table's TR_NONE rows end the engine.
            transportEvent(curTrb, event);
        } else {
            errorTrace(1150);
            fatal(178);
        }
        break;
    default: break;
    }
    if (fsp.net_error != 0) fatal(167);
    n = currentNcb();
    if (!n) return;
    // The last transport connection takes a switched network connection down.
    if (n->state != NC_RELEASED && n->conn_count == 0 && n->conn_high > 0 && n->line_type != 'L') {
        // Besides conn_count 0, conn_high must be above 0, so a network connection just accepted,
        // with no transport connection yet, is not taken down. Line type 'L' stays up in either
        // case.
        queueNetwork(FJKT_NQ_DISCONNECT, 0, nullptr);
        n->state = NC_RELEASED;
    }
    if (n->state == NC_RELEASED) releaseNetwork(n);
}

void timerTick() {
    FJKTNCB* n = currentNcb();
    if (!n) return;
    extim_s now{};
    fjkextim(0, &now);
    // The link can be read after the body because acknowledge does not release the connection.
    for (auto* t = static_cast<FJKTTRB*>(firstOf(&n->connections)); t; t = static_cast<FJKTTRB*>(nextOf(t))) {
        // A deadline equal to the present time counts as due. After the AK the field holds nines
        // again, so the next tick does not repeat it.
        if (t->state != TR_OPEN || std::memcmp(t->ack_time, &now, 11) > 0) continue;
        acknowledge(t);
        traceInt("ta953 is", "called  'R'", 11);
        FJKAEC00('S');
    }
}

}  // namespace fjktl
