// Queue access of the message process: one request buffer with its
// communication area, and one small operation per request that fills the
// buffer, calls queue management, copies the message between the buffer and
// the working copy, and sorts the results into normal ones, "no message"
// (100) and those that end the process (after the detach).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basetool/wipe.h"
#include "gpa.h"
#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "usereqs/abend.h"
#include "usereqs/trace.h"

namespace {

// takeMessage cuts a longer text to this size.
constexpr size_t kMaxWorkText = 11016;

void setQueue(const char* queue) {
    // The whole field is zeroed first, so a shorter name leaves no end of the previous one.
    std::memset(g.qbuf->queues, 0, sizeof g.qbuf->queues);
    std::memcpy(g.qbuf->queues, queue, strnlen(queue, 8));
}

// The result codes are cleared with each request, so reason() cannot answer with the outcome of an
// earlier one. MRN, entry time and text are not touched here; the caller sets what its request
// needs.
void request(uint16_t id, uint16_t option, uint16_t next, uint16_t keyKind, const char* queue) {
    QMGTBUF* b = g.qbuf;
    b->request = id;
    b->option = option;
    b->next = next;
    b->key_kind = keyKind;
    setQueue(queue);
    b->qmgtca.rc = 0;
    b->qmgtca.reason = 0;
    b->qmgtca.sql_code = 0;
    b->qmgtca.dos_rc = 0;
}

int32_t call() {
    const int32_t rc = gpaio.qmgt(g.qbuf);
    // A code in the communication area wins over the function's return value: a return of 0 with 4
    // in the area counts as 4.
    const int32_t caRc = g.qbuf->qmgtca.rc;
    g.last_queue_rc = caRc ? caRc : rc;
    return g.last_queue_rc;
}

// Valid for the last call alone, as the next request sets it back to 0.
int32_t reason() { return g.qbuf->qmgtca.reason; }

void clearMessage() {
    // The cleared part includes the MRN, so a caller that needs one must set it afterwards or save
    // it, as qGet and qRouteNew do.
    std::memset(reinterpret_cast<char*>(g.qbuf) + QMGTQBUF_OFFSET, 0, QMGTQBUF_SIZE);
}

void trace(const char* what) {
    char line[160];
    std::snprintf(line, sizeof line, "%s rc=%d reason=%d sql=%d", what, g.qbuf->qmgtca.rc, g.qbuf->qmgtca.reason,
                  g.qbuf->qmgtca.sql_code);
    QRXProgTrace("SLINK", 3, "slinkgpa", "queue", "", 0, 0, __FILE__, __LINE__, line);
}

// The message of the buffer into the working copy.
void takeMessage() {
    QMGTBUF* b = g.qbuf;
    size_t length = b->length;
    // One trailing null is not part of the text: a length of 201 whose last byte is 0 gives 200
    // characters. The bound against the buffer comes first, so that the byte looked at lies inside
    // it.
    if (length > sizeof b->text - 1) length = sizeof b->text - 1;
    if (length > 0 && b->text[length - 1] == 0) --length;
    if (length > kMaxWorkText) length = kMaxWorkText;
    g.work_text.assign(b->text, length);
    std::memcpy(g.work_ack, b->ack, sizeof g.work_ack);
    g.cycle_activity = true;
}

void traceFields() {
    QMGTBUF* b = g.qbuf;
    std::memset(b->truid, 0, sizeof b->truid);
    std::memcpy(b->truid, "SLINKGPA", 8);
    std::memset(b->trfun, 0, sizeof b->trfun);
    std::memset(b->trerr, 0, sizeof b->trerr);
    std::memset(b->trdat, 0, sizeof b->trdat);
    std::memcpy(b->trdat, g.today8, 8);
    std::memset(b->trtim, 0, sizeof b->trtim);
    std::memcpy(b->trtim, g.now6, 6);
}

// The working copy into the buffer.
void putMessage() {
    QMGTBUF* b = g.qbuf;
    // The mirror of takeMessage: the text is cut to leave room for a terminator, which is not
    // counted in length. Update and route send the whole working copy, so g.work_text and
    // g.work_ack must belong to the message being handled.
    const size_t length = g.work_text.size() < sizeof b->text - 1 ? g.work_text.size() : sizeof b->text - 1;
    b->length = static_cast<uint16_t>(length);
    std::memcpy(b->text, g.work_text.data(), length);
    b->text[length] = 0;
    std::memcpy(b->ack, g.work_ack, sizeof b->ack);
    traceFields();
}

}  // namespace

[[noreturn]] void gpaAbend(const char* code) {
    // Queue management is left before the process ends. qDetach does nothing when no attach
    // succeeded, so this also works for a failure in qAttach.
    qDetach();
    gpaio.abend(code);
    std::abort();  // the abnormal end never returns; this keeps the promise if one did
}

void qAttach() {
    qmgt_init_ca(g.qbuf->qmgtca, "SLINKGPA");
    const int32_t rc = gpaio.qmgt_attach(&g.qbuf->qmgtca);
    // Codes up to 4 are accepted as warnings. The return value and the communication area are
    // checked separately, and either can end the process.
    if (rc > 4 || g.qbuf->qmgtca.rc > 4) gpaAbend("103 - qmgt attach failed");
    g.attached = true;
}

void qDetach() {
    if (!g.attached) return;
    // The flag falls before the call, so a second qDetach returns at once.
    g.attached = false;
    gpaio.qmgt_detach(0, &g.qbuf->qmgtca);
}

void qDrawMrn() {
    // A number drawn earlier and not yet used is kept. qRouteNew sets the flag back after using
    // it, so each new message gets a number of its own.
    if (g.mrn_drawn) return;
    request(QMGT_GETMRN, 0, 0, 0, "");
    call();
    trace("GETMRN");
    g.mrn_drawn = true;
}

// Returns 0 with the message in the working copy, 100 when the queue has none, or the raw code
// when the message was changed externally, which takeNext retries. Other failures end the process.
// The entry may be null; kind runs from 1 to 4.
int qGetNext(const char* queue, lttentry_s* e, int kind) {
    clearMessage();
    // A reset can come from the general request or from the entry's flag for this kind. Both are
    // cleared before the call, so one request causes one reset.
    const bool reset = g.reset_request || (e && kind >= 1 && kind <= 4 && e->reset_flag[kind - 1]);
    request(QMGT_GETNEXT, 0, reset ? QMGT_RESET : 0, 0, queue);
    g.reset_request = false;
    if (e && kind >= 1 && kind <= 4) e->reset_flag[kind - 1] = 0;
    const int32_t rc = call();
    const std::string traced = std::string(queue) + " rc=" + std::to_string(rc);
    fjkntrac("DGPA", "INF", '1', 1, 0, "qmgt GETNEXT", traced.data(), static_cast<uint16_t>(traced.size()));
    if (rc == 0) {
        takeMessage();
        return 0;
    }
    if (rc == 4 && (reason() == QMGT_RS_NO_MORE_MESSAGES || reason() == QMGT_RS_NOT_FOUND)) {
        // Starts the pause in which fromQueue leaves this queue alone for ten passes.
        if (e && kind >= 1 && kind <= 4) ++e->skip_count[kind - 1];
        return 100;
    }
    if (reason() == QMGT_RS_CHANGED_EXTERNALLY) return rc;
    trace("GETNEXT");
    gpaAbend("104 - qmgt getnext failed");
}

int qGetPrevious(const char* queue) {
    // The same sorting of results as in qGetNext, but without an entry there are no reset flags
    // and no skip counter to keep.
    clearMessage();
    request(QMGT_GETPREVIOUS, 0, 0, 0, queue);
    const int32_t rc = call();
    if (rc == 0) {
        takeMessage();
        return 0;
    }
    if (rc == 4 && (reason() == QMGT_RS_NO_MORE_MESSAGES || reason() == QMGT_RS_NOT_FOUND)) return 100;
    if (reason() == QMGT_RS_CHANGED_EXTERNALLY) return rc;
    trace("GETPREVIOUS");
    gpaAbend("104 - qmgt getnext failed");
}

int qGet(const char* queue, const char* mrn, const char* entryTime, bool held) {
    clearMessage();
    // Reads one message by its MRN. The fields are filled after clearMessage; without an entry
    // time that field stays zero.
    request(QMGT_GET, 0, 0, QMGT_MRNQ, queue);
    std::memcpy(g.qbuf->mrn, mrn, 16);
    if (entryTime) std::memcpy(g.qbuf->queuetime, entryTime, 26);
    const int32_t rc = call();
    if (rc == 0) {
        takeMessage();
        return 0;
    }
    // A message this process holds (sent, waiting for its acknowledgement)
    // comes back with the in-use warning: it is the one asked for.
    if (held && rc == 4 && reason() == QMGT_RS_IN_USE) {
        takeMessage();
        return 0;
    }
    if (rc == 4 && (reason() == QMGT_RS_NO_MORE_MESSAGES || reason() == QMGT_RS_IN_USE)) {
        // The working text is emptied, so a caller cannot mistake the previous message for the one
        // asked for.
        g.work_text.clear();
        return 100;
    }
    // Another requester holding the message answers with a failure of its own
    // rank; it is still "no message" here.
    if (reason() == QMGT_RS_IN_USE) {
        g.work_text.clear();
        return 100;
    }
    trace("GET");
    gpaAbend("106 - qmgt get failed");
}

// A deadlock or timeout gets one more try after three seconds; a second one, or another failure
// above 4, ends the process. Request and message are filled in again for the second try.
int qUpdate(const char* queue, bool unforced) {
    for (int attempt = 0;; ++attempt) {
        request(QMGT_UPDATE, 0, unforced ? QMGT_UNFORCED : 0, 0, queue);
        putMessage();
        const int32_t rc = call();
        if (rc <= 4) return rc;
        const bool timeout = reason() == QMGT_RS_SQL_ERROR && g.qbuf->qmgtca.sql_code == RDX_SQL_DEADLOCK_OR_TIMEOUT;
        trace("UPDATE");
        if (!timeout || attempt > 0) gpaAbend("105 - qmgt update failed");
        gpaio.sleep_seconds(3);
    }
}

// Unlike the other operations, a failure does not end the process: it is traced and returned. The
// buffer is not cleared; only its MRN and, when given, the entry time are replaced.
int qFree(const char* queue, const char* mrn, const char* entryTime) {
    request(QMGT_FREE, 0, 0, 0, queue);
    std::memcpy(g.qbuf->mrn, mrn, 16);
    if (entryTime) std::memcpy(g.qbuf->queuetime, entryTime, 26);
    const int32_t rc = call();
    if (rc == 0) return 0;
    if (rc == 4 && reason() == QMGT_RS_NO_MORE_MESSAGES) return 100;
    // A message that is not held is already in the wanted state, so this counts as success.
    if (rc == 8 && reason() == QMGT_RS_NOT_IN_USE) return 0;
    trace("FREE");
    return rc;
}

int qRoute(const char* queue) {
    // Moves the message last read: its MRN is still in the buffer from the GET. The ack text goes
    // with it, so putAck has to run before.
    request(QMGT_ROUTE, QMGT_AUTODEL, 0, QMGT_MRNQ, queue);
    putMessage();
    std::memset(g.qbuf->queue, 0, sizeof g.qbuf->queue);
    std::memcpy(g.qbuf->queue, queue, strnlen(queue, 8));
    std::memset(g.qbuf->route, 0, sizeof g.qbuf->route);
    std::memcpy(g.qbuf->route, "SLINKGPA", 8);
    const int32_t rc = call();
    if (rc > 4) {
        trace("ROUTE");
        gpaAbend("108 - qmgt route failed");
    }
    return rc;
}

int qRouteNew(const char* queue) {
    QMGTBUF* b = g.qbuf;
    // work_new tells the two uses apart: a new message gets a fresh number and a cleared buffer,
    // an existing one keeps its fields and is routed with QMGT_AUTODEL.
    const bool fresh = g.work_new;
    if (fresh) qDrawMrn();
    // GETMRN leaves its number in the buffer; the rest of the message is new.
    char mrn[17];
    std::memcpy(mrn, b->mrn, sizeof mrn);
    request(QMGT_ROUTE, 0, 0, QMGT_MRNQ, queue);
    if (fresh) {
        clearMessage();
        std::memcpy(b->mrn, mrn, sizeof mrn);
        b->prt = 0;
        std::memset(b->ok, 0, sizeof b->ok);
        b->ok[0] = '2';
        b->netw = 2;
    }
    putMessage();
    std::memset(b->queue, 0, sizeof b->queue);
    std::memcpy(b->queue, queue, strnlen(queue, 8));
    std::memcpy(b->key1, g.work_key1, sizeof b->key1);
    std::memcpy(b->key2, g.work_key2, sizeof b->key2);
    // The key has just been copied into the request buffer; the working copy is wiped so that it
    // does not stay there or reach the next message.
    wipeSecret(g.work_key2, sizeof g.work_key2);
    std::memcpy(b->tid, g.work_tid, sizeof b->tid);
    std::memset(b->route, 0, sizeof b->route);
    std::memcpy(b->route, "SLINKGPA", 8);
    // Replaces the option 0 that request() set: a new message has no earlier copy in a queue to be
    // deleted.
    b->option = fresh ? 0 : QMGT_AUTODEL;
    const int32_t rc = call();
    // The number is used up and the mark for a new message applies once; gpaWriteOsiMsg sets it
    // again for its next record.
    g.mrn_drawn = false;
    g.work_new = false;
    if (rc > 4) {
        trace("ROUTE");
        gpaAbend("108 - qmgt route failed");
    }
    return rc;
}
