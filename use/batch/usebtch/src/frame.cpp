// The frame of the ZOV batch process: abnormal end, traces and the queue
// operations (batch.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "qmanager/qmanager.h"
#include "usereqs/catalog.h"
#include "usereqs/trace.h"
#include "usetabls/usetabls.h"

namespace usebtch {

namespace {

constexpr char kRequester[] = "USEBTCH1";
constexpr char kRouteName[] = "QRXCUSE ";

// Every call to queue management goes through the same area in the buffer, so it is set afresh
// before each one. With rc back at 0, a check of qmgtca.rc after the call, as in attach(), cannot
// see the code of an earlier call.
void prefix(QMGTCA* ca) {
    std::memcpy(ca->id, "QMGTCA  ", 8);
    ca->ca_length = 165;
    ca->pid = static_cast<int32_t>(getpid());
    std::memset(ca->requester, 0, sizeof ca->requester);
    std::memcpy(ca->requester, kRequester, 8);
    ca->rc = 0;
}

// Takes up to eight characters and stops at a zero byte, so name may be an eight-byte field
// without a terminator. The field must have room for eight bytes; what the name does not fill is
// zero.
void setQueueName(char* field, size_t size, const char* name) {
    std::memset(field, 0, size);
    std::memcpy(field, name, strnlen(name, 8));
}

}  // namespace

// The object is built at the first call. That matters because stkKcv in main.cpp is initialized
// from it before main() runs.
Batch& batch() {
    static Batch b;
    return b;
}

// False while no stop word is attached: before startUp() has its segment and again once
// endNormally() has let it go.
bool stopAsked() { return batch().stop != nullptr && *batch().stop == 1; }

// A null insert becomes an empty list, so the message is built without inserts and not with a null
// one.
void diagnose(const char* function, int number, const char* insert) {
    if (insert)
        diagnose(function, number, {insert});
    else
        diagnose(function, number, std::initializer_list<const char*>{});
}

void diagnose(const char* function, int number, std::initializer_list<const char*> inserts) {
    diagnoseAs("USEBTCH", function, number, inserts);
}

void diagnoseAs(const char* component, const char* function, int number, std::initializer_list<const char*> inserts) {
    char text[QRX_MSG_BUFFER_SIZE] = {};
    const char* list[5] = {};
    int n = 0;
    // The list has five places; a sixth insert is dropped.
    for (const char* i : inserts)
        if (n < 5) list[n++] = i;
    get_msg9(number, list, n, text);
    diagnoseText(component, function, text);
}

void diagnoseText(const char* component, const char* function, const char* text) {
    // The copy in lastText is cut to its size, while the log below receives the text in full.
    // messageQueue() and errorQueue() empty lastText for each message they read, so it holds the
    // last diagnosis since then.
    std::snprintf(batch().lastText, sizeof batch().lastText, "%s", text);
    // Only the abnormal end carries a message id and codes of its own.
    QRXDiagLog(component, function, text, "     ", '.', '.');
}

void progTrace(const char* text, int rc) {
    QRXProgTrace("     ", 1, "USEBTCH", "usebtch", "", rc, 0, __FILE__, __LINE__, text);
}

void trace(const char* label, const void* data, int length) {
    // A step without data is traced by its label alone.
    if (length <= 0) {
        // For example trace("round", "", 0) passes "round" as the data with length 5 and no label.
        data = label;
        length = static_cast<int>(std::strlen(label));
        label = nullptr;
    }
    // The length travels as 16 bits, so data must be shorter than 65536 bytes.
    fjkntrac("USEB", "INF", '1', 3, 0, label, data, static_cast<uint16_t>(length));
}

void fjkabnd(const char* text) { fjkabndBecause(text, ""); }

// Does not return: the process ends with exit code 12. The cause goes to stderr alone; the trace
// and the diagnosis log receive just the code text.
void fjkabndBecause(const char* text, const std::string& cause) {
    std::fprintf(stderr, "usebtch: ended abnormally: %s%s%s\n", text ? text : "", cause.empty() ? "" : ": ",
                 cause.c_str());
    std::fflush(stderr);
    // After a failed attach the flag is still false, so no detach is tried.
    if (batch().attached) detach();
    const std::string code = std::string("Abend code: ") + (text ? text : "") + "\r\n";
    trace("usebtch abend", code.data(), static_cast<int>(code.size()));
    char message[QRX_MSG_BUFFER_SIZE] = {};
    get_msg9(9993, nullptr, 0, message);
    const std::string diag = std::string(message) + code;
    QRXDiagLog("USEBTCH", "tpznabnd", diag.c_str(), "ZUSYS", 'R', 'E');
    QRXDSignoff();
    std::exit(12);
}

int set_qbuf() {
    useb_copy_record(batch().buffer, &batch().msg);
    return 0;
}

// Does not return. Both releases are guarded, so it can be called whether or not the queue is
// attached or the segment exists.
void endNormally() {
    term_use_sql();
    if (batch().attached) detach();
    // The segment stays while usebstop may still hold it; this process lets go.
    if (batch().segment) {
        // Cleared before the segment is freed, so that stopAsked() cannot read through a pointer
        // into memory that is gone.
        batch().stop = nullptr;
        OsFreeNamedSharedMem(&batch().segment);
    }
    QRXDSignoff();
    std::exit(0);
}

void attach() {
    Batch& b = batch();
    prefix(&b.buffer->qmgtca);
    const int32_t rc = qmgt_attach(&b.buffer->qmgtca);
    // Both the returned code and the one in the area are tested; up to 4 counts as attached. When
    // a stop is already asked, a failed attach is an ordinary end with exit code 0.
    if (rc > 4 || b.buffer->qmgtca.rc > 4) {
        if (stopAsked()) {
            term_use_sql();
            QRXDSignoff();
            std::exit(0);
        }
        fjkabnd("303 - qmgt attach failed");
    }
    b.attached = true;
}

void detach() {
    Batch& b = batch();
    prefix(&b.buffer->qmgtca);
    const int32_t rc = qmgt_detach(0, &b.buffer->qmgtca);
    // Cleared whatever the code is, so a later fjkabnd() or endNormally() does not detach a second
    // time. The code itself goes to the trace alone.
    b.attached = false;
    progTrace("USEBTCH detach_q() , normally ended... ", rc);
}

// which selects the firstRead flag of the queue, while b.queue names the queue and must be set by
// the caller. A negative which reads on without touching a flag. Codes not accepted below end the
// process, so callers see READ_DONE or READ_EMPTY.
int readNext(int which) {
    Batch& b = batch();
    QMGTBUF* q = b.buffer;
    prefix(&q->qmgtca);
    q->request = QMGT_GETNEXT;
    q->option = 0;
    // The reset goes with the read that finds the flag set; the next line clears it, so later
    // reads carry on from there.
    q->next = which >= 0 && b.firstRead[which] ? QMGT_RESET : 0;
    if (which >= 0) b.firstRead[which] = false;
    char what[32];
    std::snprintf(what, sizeof what, "%-8.8s next %u", b.queue, static_cast<unsigned>(q->next));
    trace("getnext", what, static_cast<int>(std::strlen(what)));
    q->key_kind = 0;
    setQueueName(q->queues, sizeof q->queues, b.queue);
    int32_t rc = qmgt(q);
    // Having no message is an ordinary result, so these two reasons are set apart from the
    // failures tested next.
    if (rc == 4 && (q->qmgtca.reason == QMGT_RS_NO_MORE_MESSAGES || q->qmgtca.reason == QMGT_RS_NOT_FOUND))
        rc = READ_EMPTY;
    // Code 215 passes like 0: the record is filled from the buffer and the caller gets READ_DONE.
    if (rc != 0 && rc != READ_EMPTY && rc != 215) {
        if (stopAsked()) endNormally();
        fjkabnd("304 - qmgt getnext failed");
    }
    if (rc == READ_EMPTY) return READ_EMPTY;
    useb_fill_record(&b.msg, q);
    trace("read", q->mrn, 16);
    return READ_DONE;
}

// Writes the record's ack to the message in hand, then frees the message. mrn is not set here, so
// the buffer must still hold the one from the read.
void keepWithAck() {
    Batch& b = batch();
    QMGTBUF* q = b.buffer;
    prefix(&q->qmgtca);
    std::memcpy(q->ack, b.msg.ack, sizeof q->ack);
    q->request = QMGT_UPDATE;
    q->option = QMGT_C_TRACE;
    q->next = 0;
    q->key_kind = QMGT_MRNQ;
    setQueueName(q->queues, sizeof q->queues, b.queue);
    if (qmgt(q) > 4) fjkabnd("309 - qmgt update failed");
    prefix(&q->qmgtca);
    q->request = QMGT_FREE;
    q->option = 0;
    if (qmgt(q) > 4) fjkabnd("310 - qmgt free failed");
}

void getMrn() {
    Batch& b = batch();
    prefix(&b.buffer->qmgtca);
    b.buffer->request = QMGT_GETMRN;
    b.buffer->option = 0;
    b.buffer->next = 0;
    // Stricter than the other calls: any code but 0 ends the process. The new number also stays in
    // buffer->mrn, where a following route() picks it up, as sendAsNew() relies on.
    if (qmgt(b.buffer) != 0) fjkabnd("qmgt-getmrn");
    std::memcpy(b.newMrn, b.buffer->mrn, 16);
    b.newMrn[16] = '\0';
}

void route() {
    Batch& b = batch();
    QMGTBUF* q = b.buffer;
    prefix(&q->qmgtca);
    // Both conditions are needed: a record with no text is routed as a new message even while
    // routingOn is set.
    const bool asRead = b.routingOn && b.msg.length > 0;
    if (!asRead) {
        // A new message: the fields of the message read do not belong to it.
        for (char* f : {q->key1, q->key2, q->key3}) std::memset(f, 0, 25);
        std::memset(q->comment, 0, sizeof q->comment);
        std::memset(q->txt1, 0, sizeof q->txt1);
        std::memset(q->txt2, 0, sizeof q->txt2);
        std::memset(q->txt3, 0, sizeof q->txt3);
        std::memset(q->txt4, 0, sizeof q->txt4);
        std::memset(q->tid, 0, sizeof q->tid);
        // Cleared in the record and not in the buffer, because set_qbuf() below copies the
        // record's trace fields over the buffer's. The same holds for ack.
        std::memset(b.msg.trace, 0, 9);  // truid
        std::memset(q->createtime, 0, sizeof q->createtime);
        std::memset(b.msg.ack, 0, sizeof b.msg.ack);
        std::memset(q->ok, 0, sizeof q->ok);
        q->ok[0] = '2';
        q->prt = 0;
        q->netw = 2;
    }
    q->option = asRead ? QMGT_AUTODEL : 0;
    // Must follow the clearing above, or the new message would carry the old ack and truid.
    set_qbuf();
    q->request = QMGT_ROUTE;
    q->key_kind = QMGT_MRNQ;
    q->next = 0;
    setQueueName(q->queues, sizeof q->queues, b.queue);
    setQueueName(q->queue, sizeof q->queue, b.queue);
    std::memset(q->route, 0, sizeof q->route);
    std::memcpy(q->route, kRouteName, 8);
    char keys[48];
    // At most 8 + 1 + 16 + 1 + 3 = 29 characters, so keys has room. The precisions keep the print
    // within fields that may lack a terminator.
    std::snprintf(keys, sizeof keys, "%-8.8s %-16.16s %s", b.queue, q->mrn, asRead ? "on" : "new");
    trace("route", keys, static_cast<int>(std::strlen(keys)));
    const int32_t rc = qmgt(q);
    if (rc > 4) fjkabnd("308 - qmgt route failed");
}

}  // namespace usebtch
