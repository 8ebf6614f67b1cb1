// The transport layer's storage service, queue service and block services.
// Every block comes from the layer's own storage with a header that the queue
// service links through and checks; a damaged header or anchor ends the
// engine with its fixed code, since the layer's own tables are then broken.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tl_internal.h"
#include "usereqs/timers.h"

namespace fjktl {

namespace {

FJKTBLK* headerOf(const void* p) {
    return reinterpret_cast<FJKTBLK*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(FJKTBLK));
}
void* areaOf(FJKTBLK* b) { return reinterpret_cast<char*>(b) + sizeof(FJKTBLK); }

bool fscOk(const FJKTFSC* fsc) {
    return fsc && std::memcmp(fsc->eye1, "FS", 2) == 0 && std::memcmp(fsc->eye2, "FS", 2) == 0;
}
bool anchorOk(const FJKTQUA* q) { return q && std::memcmp(q->eye, "QANC", 4) == 0; }

}  // namespace

int FJKTS001(FJKTFSC* fsc) {
    std::memcpy(fsc->eye1, "FS", 2);
    std::memcpy(fsc->eye2, "FS", 2);
    fsc->count = 0;
    return 0;
}

int FJKTS002(FJKTFSC* fsc, void** out, uint32_t length) {
    if (!fscOk(fsc)) fatal(185);
    if (length > 0xFFFF) fatal(186);
    auto* b = static_cast<FJKTBLK*>(std::calloc(1, sizeof(FJKTBLK) + length));
    if (!b) fatal(186);
    b->eye = '-';
    b->queue_id = '-';
    b->length = static_cast<uint16_t>(length);
    fsc->count += length;
    *out = areaOf(b);
    return 0;
}

int FJKTS003(FJKTFSC* fsc, void* p) {
    if (!fscOk(fsc)) fatal(187);
    FJKTBLK* b = headerOf(p);
    if (b->eye != '-' || b->queue_id != '-' || b->length > fsc->count) fatal(188);
    fsc->count -= b->length;
    std::memset(b, 0, sizeof(FJKTBLK));
    std::free(b);
    return 0;
}

void queueInit(FJKTQUA* q, char id) {
    q->head = nullptr;
    q->last = nullptr;
    q->id = id;
    q->unused = 0;
    std::memcpy(q->eye, "QANC", 4);
}

int FJKTSQ01(FJKTQUA* q, void* p) {
    if (!anchorOk(q)) fatal(189);
    FJKTBLK* b = headerOf(p);
    if (b->eye != '-' || b->queue_id != '-') fatal(190);
    b->next = nullptr;
    b->prev = q->last;
    if (q->last) q->last->next = b;
    else q->head = b;
    q->last = b;
    b->queue_id = q->id;
    return 0;
}

int FJKTSQ02(FJKTQUA* q, void** out) {
    if (!anchorOk(q)) fatal(191);
    *out = nullptr;
    FJKTBLK* b = q->head;
    if (!b) return 8;
    q->head = b->next;
    if (q->head) q->head->prev = nullptr;
    else q->last = nullptr;
    b->next = b->prev = nullptr;
    b->queue_id = '-';
    *out = areaOf(b);
    return q->head ? 0 : 4;
}

int FJKTSQ03(FJKTQUA* q, void* p) {
    if (!anchorOk(q)) fatal(192);
    FJKTBLK* b = headerOf(p);
    if (b->eye != '-' || b->queue_id != q->id) fatal(193);
    bool found = false;
    for (FJKTBLK* x = q->head; x; x = x->next)
        if (x == b) found = true;
    if (!found) fatal(193);
    if (b->prev) b->prev->next = b->next;
    else q->head = b->next;
    if (b->next) b->next->prev = b->prev;
    else q->last = b->prev;
    b->next = b->prev = nullptr;
    b->queue_id = '-';
    return 0;
}

int FJKTSQ04(FJKTQUA* q, int (*fn)(void* block, void* arg), void* arg) {
    if (!anchorOk(q)) fatal(194);
    for (FJKTBLK* b = q->head; b;) {
        FJKTBLK* next = b->next;
        if (fn(areaOf(b), arg) != 0) break;
        b = next;
    }
    return 0;
}

int FJKTSQ05(FJKTDBUF* buffer) {
    if (!anchorOk(&gcb.requests)) fatal(194);
    for (FJKTBLK* b = gcb.requests.head; b; b = b->next) {
        auto* e = static_cast<FJKTNQE*>(areaOf(b));
        if (e->kind == FJKT_NQ_DATA && e->buffer == buffer) {
            FJKTSQ03(&gcb.requests, e);
            release(e);
            return 0;
        }
    }
    return 1;
}

void* firstOf(const FJKTQUA* q) { return q->head ? areaOf(q->head) : nullptr; }
void* nextOf(const void* p) {
    FJKTBLK* b = headerOf(p);
    return b->next ? areaOf(b->next) : nullptr;
}
bool queueEmpty(const FJKTQUA* q) { return q->head == nullptr; }

void noteStorage() {
    gcb.storage_used = gcb.storage.count;
    if (gcb.storage_used > gcb.storage_high) gcb.storage_high = gcb.storage_used;
}

void* allocate(uint32_t length) {
    void* p = nullptr;
    FJKTS002(&gcb.storage, &p, length);
    noteStorage();
    return p;
}

void release(void* p) {
    if (!p) return;
    FJKTS003(&gcb.storage, p);
    noteStorage();
}

FJKTDBUF* newBuffer(uint32_t dataLength) {
    auto* b = static_cast<FJKTDBUF*>(allocate(static_cast<uint32_t>(FJKT_DBUF_HEAD) + dataLength));
    b->size = static_cast<uint16_t>(dataLength);
    b->length = 0;
    return b;
}

void stampTime(char out[8]) {
    dos_date now{};
    fjkGetDateTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", now.hour % 100, now.minute % 100, now.second % 100);
    std::memcpy(out, text, 8);
}

int FJKTG100(void* block, const char* kind) {
    if (std::strcmp(kind, "GCB") == 0) {
        auto* g = static_cast<FJKTGCB*>(block);
        std::memset(g, 0, sizeof *g);
        std::memcpy(g->eye, "*FJKTGCB", 8);
        std::memcpy(g->eye_end, "*FJKTGCB", 8);
        std::memcpy(g->trb_template, "*FJKTTRB", 8);
        std::memcpy(g->ncb_template, "*FJKTNCB", 8);
        return 0;
    }
    if (std::strcmp(kind, "TRB") == 0) {
        auto* t = static_cast<FJKTTRB*>(block);
        std::memset(t, 0, sizeof *t);
        std::memcpy(t->eye, gcb.trb_template, 8);
        std::memcpy(t->eye_end, gcb.trb_template, 8);
        queueInit(&t->send_queue, 'D');
        queueInit(&t->receive_queue, 'E');
        std::memset(t->created, ' ', 8);
        std::memset(t->released, ' ', 8);
        return 0;
    }
    if (std::strcmp(kind, "NCB") == 0) {
        auto* n = static_cast<FJKTNCB*>(block);
        std::memset(n, 0, sizeof *n);
        std::memcpy(n->eye, gcb.ncb_template, 8);
        std::memcpy(n->eye_end, gcb.ncb_template, 8);
        queueInit(&n->connections, 'T');
        std::memset(n->created, ' ', 8);
        std::memset(n->released, ' ', 8);
        return 0;
    }
    fatal(195);
}

int FJKTG101(void* block, FJKTFSC* fsc, const char* kind, FJKTQUA* q) {
    (void)fsc;
    if (std::strcmp(kind, "TRB") == 0) {
        auto* t = static_cast<FJKTTRB*>(block);
        if (q) FJKTSQ03(q, t);
        void* p = nullptr;
        while (FJKTSQ02(&t->send_queue, &p) != 8) {
            auto* b = static_cast<FJKTDBUF*>(p);
            if (b->status == 'P') errorTrace(1220);
            // A DT still waiting on the network request queue leaves with its
            // element, so that no element refers to a freed buffer.
            if (b->status == 'T') FJKTSQ05(b);
            release(b);
        }
        while (FJKTSQ02(&t->receive_queue, &p) != 8) {
            errorTrace(1221);
            release(p);
        }
        release(t->saved);
        FJKTNCB* n = t->ncb;
        std::memset(t, 0, sizeof *t);
        release(t);
        if (gcb.conn_count) --gcb.conn_count;
        if (n && n->conn_count) --n->conn_count;
        return 0;
    }
    if (std::strcmp(kind, "NCB") == 0) {
        auto* n = static_cast<FJKTNCB*>(block);
        if (q) FJKTSQ03(q, n);
        std::memset(n, 0, sizeof *n);
        release(n);
        return 0;
    }
    fatal(196);
}

FJKTTRB* FJKTG102(uint16_t connId, FJKTNCB* ncb, FJKTGCB* global) {
    if (global) {
        for (auto* n = static_cast<FJKTNCB*>(firstOf(&global->networks)); n; n = static_cast<FJKTNCB*>(nextOf(n)))
            if (FJKTTRB* t = FJKTG102(connId, n, nullptr)) return t;
        return nullptr;
    }
    if (!ncb) return nullptr;
    for (auto* t = static_cast<FJKTTRB*>(firstOf(&ncb->connections)); t; t = static_cast<FJKTTRB*>(nextOf(t)))
        if (t->local_ref == connId) return t;
    return nullptr;
}

FJKTNCB* currentNcb() { return static_cast<FJKTNCB*>(firstOf(&gcb.networks)); }

FJKTNCB* newNcb() {
    auto* n = static_cast<FJKTNCB*>(allocate(sizeof(FJKTNCB)));
    FJKTG100(n, "NCB");
    n->state = NC_NONE;
    stampTime(n->created);
    FJKTSQ01(&gcb.networks, n);
    return n;
}

FJKTTRB* newTrb(FJKTNCB* ncb) {
    auto* t = static_cast<FJKTTRB*>(allocate(sizeof(FJKTTRB)));
    FJKTG100(t, "TRB");
    t->state = TR_NONE;
    std::memset(t->ack_time, '9', 11);
    stampTime(t->created);
    t->max_credit = gcb.max_credit;
    // The next reference after the last one, from 1 to 65535, that no
    // connection uses.
    uint16_t ref = gcb.last_ref;
    for (int tries = 0; tries < 65536; ++tries) {
        ref = static_cast<uint16_t>(ref % 65535 + 1);
        if (!FJKTG102(ref, nullptr, &gcb)) break;
    }
    gcb.last_ref = ref;
    t->local_ref = ref;
    t->ncb = ncb;
    FJKTSQ01(&ncb->connections, t);
    ++gcb.conn_count;
    if (gcb.conn_count > gcb.conn_high) gcb.conn_high = gcb.conn_count;
    ++ncb->conn_count;
    if (ncb->conn_count > ncb->conn_high) ncb->conn_high = ncb->conn_count;
    return t;
}

}  // namespace fjktl
