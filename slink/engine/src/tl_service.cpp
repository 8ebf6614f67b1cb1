// The transport layer's service interface: the request entry FJKTCN01, the
// network indication entry FJKTCN64, and the two queues that keep the layers
// from nesting into each other: indications go up one at a time (FJKTCN20),
// network requests go down one at a time (FJKTCN60), and the main loop is
// asked to re-enter the layer while either queue holds work.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "slengine/fjkserv.h"
#include "tl_internal.h"
#include "usereqs/abend.h"
#include "usereqs/timers.h"

namespace fjktl {

FJKTGCB gcb;
FJKTFSP fsp;
FJKTTRB* curTrb = nullptr;
FJKTSIQE* curInd = nullptr;
fjknlreq_s* nlRequest = nullptr;

namespace {

void* workBlock = nullptr;

void traceInt(const char* label, const void* area, uint16_t length) {
    FJKTRACE("INT", gcb.trace, 0, 0, 0, 0, 0, nullptr, 0, label, area, length);
}

bool eyesOk() {
    return std::memcmp(gcb.eye, "*FJKTGCB", 8) == 0 && std::memcmp(gcb.eye_end, "*FJKTGCB", 8) == 0 &&
           std::memcmp(fsp.eye, "*FJKTFSP", 8) == 0 && std::memcmp(fsp.eye_end, "*FJKTFSP", 8) == 0;
}

void clearCurrent() {
    curTrb = nullptr;
    curInd = nullptr;
    fsp.tpdu = nullptr;
    fsp.tpdu_len = 0;
    fsp.request = nullptr;
}

// The checks of initialisation, each after its error trace entry.
void refuse(uint16_t traceCode, int code) {
    errorTrace(traceCode);
    fatal(code);
}

bool isYN(char c) { return c == 'Y' || c == 'N'; }

void initialise(FJKTTSR* r) {
    FJKTG100(&gcb, "GCB");
    std::memset(&fsp, 0, sizeof fsp);
    std::memcpy(fsp.eye, "*FJKTFSP", 8);
    std::memcpy(fsp.eye_end, "*FJKTFSP", 8);
    fsp.position = -1;
    gcb.last_ref = static_cast<uint16_t>(std::time(nullptr) % 1800);
    gcb.trace = 0;
    const uint16_t refc = gcb.last_ref;
    traceInt("REFC =   ", &refc, sizeof refc);
    if (r->storage_size == 0) refuse(1202, 156);
    gcb.storage_size = 1024u * r->storage_size;
    if (FJKTS001(&gcb.storage) != 0) fatal(153);
    if (r->max_connections == 0) refuse(1203, 157);
    gcb.max_connections = r->max_connections;
    bool sizeOk = false;
    for (uint16_t s = 128; s <= 8192 && s != 0; s = static_cast<uint16_t>(s * 2))
        if (r->max_tpdu_size == s) sizeOk = true;
    if (!sizeOk) refuse(1204, 158);
    gcb.max_tpdu = r->max_tpdu_size;
    if (r->initial_credit >= 16) refuse(1205, 159);
    gcb.initial_credit = r->initial_credit;
    if (r->max_credit == 0 || (r->max_credit > 15 && r->extended != 'Y')) refuse(1206, 160);
    gcb.max_credit = r->max_credit;
    if (!isYN(r->extended)) refuse(1207, 161);
    gcb.extended = r->extended;
    if (!isYN(r->trace_tpdu) || !isYN(r->trace_interface) || !isYN(r->trace_errors)) refuse(1207, 162);
    if (r->trace_tpdu == 'Y') gcb.trace |= FJKT_TRACE_PDU;
    if (r->trace_interface == 'Y') gcb.trace |= FJKT_TRACE_INT;
    if (r->trace_errors == 'Y') gcb.trace |= FJKT_TRACE_ERR;
    queueInit(&gcb.networks, 'N');
    queueInit(&gcb.requests, 'Q');
    queueInit(&gcb.indications, 'I');
    noteStorage();
    gcb.storage_init = gcb.storage_used;
    nlRequest = static_cast<fjknlreq_s*>(allocate(sizeof(fjknlreq_s)));
    workBlock = allocate(28);
}

void terminate() {
    if (FJKTNCB* n = currentNcb()) {
        while (auto* t = static_cast<FJKTTRB*>(firstOf(&n->connections))) FJKTG101(t, &gcb.storage, "TRB", &n->connections);
        FJKTG101(n, &gcb.storage, "NCB", &gcb.networks);
    }
    release(nlRequest);
    nlRequest = nullptr;
    release(workBlock);
    workBlock = nullptr;
    noteStorage();
    if (gcb.storage_used != gcb.storage_init) fatal(154);
    std::memset(&gcb, 0, sizeof gcb);
}

}  // namespace

[[noreturn]] void fatal(int code) {
    char line[64];
    std::snprintf(line, sizeof line, "\n\rTL - Fatal Error: %03d", code);
    (void)line;
    char text[8];
    std::snprintf(text, sizeof text, "%03d", code);
    fjknabnd(text);
}

void errorTrace(uint16_t diagnostic) {
    FJKTRACE("ERR", gcb.trace, diagnostic, fsp.cause, fsp.reason, fsp.net_error, 0, fsp.tpdu,
             static_cast<uint16_t>(fsp.tpdu_len > 0xFFFF ? 0xFFFF : fsp.tpdu_len));
}

void queueNetwork(uint8_t kind, uint16_t reference, FJKTDBUF* tpdu) {
    auto* e = static_cast<FJKTNQE*>(allocate(sizeof(FJKTNQE)));
    e->kind = kind;
    e->reference = reference;
    e->buffer = tpdu;
    FJKTSQ01(&gcb.requests, e);
}

FJKTSIQE* newIndication(uint8_t kind, uint16_t connId) {
    auto* i = static_cast<FJKTSIQE*>(allocate(sizeof(FJKTSIQE)));
    i->type = kind;
    i->conn_id = connId;
    return i;
}

void queueIndication(FJKTSIQE* indication) { FJKTSQ01(&gcb.indications, indication); }

// Delivers one queued indication to the association layer.
void FJKTCN20() {
    void* p = nullptr;
    if (FJKTSQ02(&gcb.indications, &p) == 8) return;
    auto* i = static_cast<FJKTSIQE*>(p);
    curInd = i;
    traceInt("FJKTSIQE", i, sizeof *i);
    if (i->buffer) {
        i->user_data_len = i->buffer->length;
        i->user_data = i->buffer->data;
    }
    FJKNAIS0(i);
    release(i->buffer);
    release(i);
    curInd = nullptr;
    if (!queueEmpty(&gcb.indications)) FJKAEC00('R');
}

// Sends one queued network request to the network link layer.
void FJKTCN60() {
    void* p = nullptr;
    if (FJKTSQ02(&gcb.requests, &p) == 8) return;
    auto* e = static_cast<FJKTNQE*>(p);
    traceInt("FJKTNQE", e, sizeof *e);
    std::memset(nlRequest, 0, sizeof *nlRequest);
    nlRequest->cbt = qrxcbt;
    FJKTDBUF* sent = nullptr;
    switch (e->kind) {
    case FJKT_NQ_CONNECT: nlRequest->request = FJKNL_CONNECT; break;
    case FJKT_NQ_RESPONSE: nlRequest->request = FJKNL_RESPONSE; break;
    case FJKT_NQ_DATA:
        sent = e->buffer;
        nlRequest->request = FJKNL_DATA;
        nlRequest->data = sent->data;
        nlRequest->data_len = sent->length;
        FJKTRACE("PDU", gcb.trace, e->reference, 0, 0, 0, 0, sent->data, sent->length);
        break;
    case FJKT_NQ_DISCONNECT: nlRequest->request = FJKNL_DISCONNECT; break;
    default: fatal(171);
    }
    release(e);
    fjknlnkx(nlRequest);
    if (sent) {
        // A DT stays on its connection's send queue until it is acknowledged.
        if (sent->length >= 2 && sent->data[1] >= 0xF0) sent->status = 'R';
        else release(sent);
    }
    if (!queueEmpty(&gcb.requests)) FJKAEC00('S');
}

}  // namespace fjktl

using namespace fjktl;

int FJKTCN01(FJKTTSR* r) {
    if (r->type != FJKT_INIT) {
        if (!eyesOk()) fatal(172);
        clearCurrent();
        noteStorage();
        traceInt("FJKTTSR", r, sizeof *r);
    }
    r->result = 0;
    switch (r->type) {
    case FJKT_CONNECT:
        fsp.request = r;
        networkEvent(EV_CONNECT);
        FJKTCN60();
        break;
    case FJKT_RESPONSE:
    case FJKT_DATA:
    case FJKT_DISCONNECT: {
        FJKTTRB* t = FJKTG102(r->conn_id, nullptr, &gcb);
        if (!t) {
            if (r->type == FJKT_DISCONNECT) break;
            fatal(163);
        }
        curTrb = t;
        fsp.request = r;
        networkEvent(r->type == FJKT_RESPONSE ? EV_RESPONSE : r->type == FJKT_DATA ? EV_DATA : EV_DISCONNECT);
        FJKTCN60();
        break;
    }
    case FJKT_INIT: initialise(r); break;
    case FJKT_REENTER:
        if (r->reentry == 'R') FJKTCN20();
        else if (r->reentry == 'S') FJKTCN60();
        else fatal(152);
        break;
    case FJKT_TERMINATE: terminate(); return 0;
    case FJKT_TICK: timerTick(); break;
    default: fatal(155);
    }
    const int32_t rc = r->result;
    FJKTRACE("INT", gcb.trace, 0, 0, 0, 0, 0, nullptr, 0, "return rc", &rc, sizeof rc);
    return 0;
}

int FJKTCN64(FJKNSIQE* n) {
    if (!eyesOk()) fatal(172);
    clearCurrent();
    noteStorage();
    traceInt("FJKNSIQE", n, sizeof *n);
    uint8_t event = 0;
    switch (n->type) {
    case FJKN_CONCON: event = EV_N_CONNECT_CONF; break;
    case FJKN_CONNI: event = EV_N_CONNECT_IND; break;
    case FJKN_DATIND: event = EV_N_DATA; break;
    case FJKN_DISCI: event = EV_N_DISCONNECT; break;
    default: fatal(173);
    }
    fsp.net_event = event;
    fsp.tpdu = event == EV_N_DATA ? n->data : nullptr;
    fsp.tpdu_len = event == EV_N_DATA && n->data ? n->data_len : 0;
    // The network link layer reports a leased line as 0; here it is 'L'.
    fsp.line_type = (event == EV_N_CONNECT_CONF || event == EV_N_CONNECT_IND) && n->qualifier == 0 ? 'L' : n->qualifier;
    if (currentNcb() || event == EV_N_CONNECT_IND) networkEvent(event);
    FJKTCN20();
    if (!queueEmpty(&gcb.requests)) FJKAEC00('S');
    return 0;
}
