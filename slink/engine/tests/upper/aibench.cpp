// The association layer's bench: the fake neighbours and the main loop's
// part of serving the layer.
#include "upper/aibench.h"

#include <cstring>

#include "slengine/fjkupper.h"
#include "usereqs/fjkdint.h"

namespace aibench {

namespace {

// Lets the free functions below, which the layer calls without any bench argument, reach the
// current bench. The state around it is shared too, so only one Bench may exist at a time.
Bench* bench = nullptr;
// The next connection id the fake transport layer hands out; open() relies on its value right
// after a connect.
uint16_t nextId = 100;
std::vector<TRequest> requests;
std::vector<Delivery> deliveries;
fjklayerparams_s params;
fjkdint_s messageBuffer;
FJKNAIB requestBuffer, indicationBuffer;

// A null pointer or a zero length both give an empty vector, so callers need not test optional
// fields.
Bytes bytes(const uint8_t* p, size_t n) { return p && n ? Bytes(p, p + n) : Bytes(); }

// For fixed-width text fields: stops at a NUL or after n characters, then drops trailing blanks.
std::string trimmed(const char* p, size_t n) {
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Takes copies, because the layer has a single indication buffer that the next indication
// overwrites. The name keeps its 20 characters, so compare it with a name20() value.
void record(const char* layer) {
    const FJKNAIB* i = &indicationBuffer;
    deliveries.push_back({layer, trimmed(i->indication, 12), std::string(i->name_a, 20), bytes(i->params, 64),
                          bytes(i->user_data, i->user_data_len), i->error1, i->error2});
}

// The block points into the caller's data, which has to live until FJKNAIS0 returns. A called
// address shorter than 16 bytes is filled with zeros, yet its length is still given as 16.
void indicate(uint8_t type, uint16_t id, const Bytes& data = {}, uint8_t reason = 0, const Bytes& called = {}) {
    FJKTSIQE i{};
    i.type = type;
    i.conn_id = id;
    i.user_data = data.empty() ? nullptr : data.data();
    i.user_data_len = static_cast<uint16_t>(data.size());
    i.reason = reason;
    if (!called.empty()) {
        std::memcpy(i.called, called.data(), std::min<size_t>(16, called.size()));
        i.called_len = 16;
    }
    FJKNAIS0(&i);
}

// The common head: type, eight zero bytes, name B at offset 9 and name A at 29, 49 bytes in all.
// Name B comes first.
Bytes names(uint8_t type, const std::string& nameB, const std::string& nameA) {
    Bytes p(9, 0);
    p[0] = type;
    const std::string b = name20(nameB), a = name20(nameA);
    p.insert(p.end(), b.begin(), b.end());
    p.insert(p.end(), a.begin(), a.end());
    return p;
}

}  // namespace

std::string name20(const std::string& text) {
    std::string s = text.substr(0, 20);
    s.resize(20, ' ');
    return s;
}

// The parameters are cut or filled with 0x40 to exactly 64 bytes, so user data starts at 49 + 64 =
// 113.
Bytes pduAss(const std::string& nameB, const std::string& nameA, const Bytes& p, const Bytes& userData) {
    Bytes pdu = names(1, nameB, nameA);
    Bytes q = p;
    q.resize(64, 0x40);
    pdu.insert(pdu.end(), q.begin(), q.end());
    pdu.insert(pdu.end(), userData.begin(), userData.end());
    return pdu;
}

Bytes pduCon(const std::string& nameB, const std::string& nameA, const Bytes& p) {
    Bytes pdu = names(5, nameB, nameA);
    Bytes q = p;
    q.resize(64, 0x40);
    pdu.insert(pdu.end(), q.begin(), q.end());
    return pdu;
}

// Has only the type byte before the names and so cannot use names(): the names are at 1 and 21,
// the parameters at 41, and the total is 105 bytes.
Bytes pduRes(const std::string& nameB, const std::string& nameA, const Bytes& p) {
    Bytes pdu = {3};
    const std::string b = name20(nameB), a = name20(nameA);
    pdu.insert(pdu.end(), b.begin(), b.end());
    pdu.insert(pdu.end(), a.begin(), a.end());
    Bytes q = p;
    q.resize(64, 0x40);
    pdu.insert(pdu.end(), q.begin(), q.end());
    return pdu;
}

// Three zero bytes follow the head, which puts the user data at offset 52.
Bytes pduDis(const std::string& nameB, const std::string& nameA, const Bytes& userData) {
    Bytes pdu = names(4, nameB, nameA);
    pdu.insert(pdu.end(), {0, 0, 0});
    pdu.insert(pdu.end(), userData.begin(), userData.end());
    return pdu;
}

// Resets the shared state first, so nothing of an earlier test is left, then fills the control
// block the layer works from. Both message buffer pointers share one buffer.
Bench::Bench(const zibol::test::Instance& inst) {
    bench = this;
    nextId = 100;
    requests.clear();
    deliveries.clear();
    std::memset(&params, 0, sizeof params);
    params.lt_abort_ack_seconds = 300;
    params.assoc_timer_seconds = 10;
    params.assoc_work_size = 11020;
    std::memset(&messageBuffer, 0, sizeof messageBuffer);
    messageBuffer.buf_len = FJK_DINT_SIZE;
    messageBuffer.max_data_len = FJK_DINT_MAX_DATA;
    cbt.layer_params = &params;
    cbt.msg_buffer = cbt.msg_buffer2 = &messageBuffer;
    cbt.assoc_request = &requestBuffer;
    cbt.assoc_indication = &indicationBuffer;
    cbt.network_ready = 1;
    pipe.QRXOSMessageQueue::msgget(inst.name("aevcosimsgpipe").c_str(), MSGQ_IPC_CREAT, "zibolsys");
    cbt.aevc_msg_pipe = &pipe;
    qrxcbt = &cbt;
}

Bench::~Bench() {
    // The layer's blocks go with the bench.
    while (FJKAICB* b = fjkaiFirst(&cbt)) {
        // The list head moves on before the block is freed, since next lies inside the block. The
        // loop then starts again from the new head.
        cbt.assoc_list = b->next;
        std::free(b->parked_data);
        std::free(b->user_data);
        std::free(b->saved_request);
        std::free(b);
    }
    std::free(cbt.assoc_work);
    cbt.assoc_work = nullptr;
    qrxcbt = nullptr;
    bench = nullptr;
}

void Bench::request(const std::string& primitive, const std::string& layer, const std::string& nameA,
                    const Bytes& p, const Bytes& userData, uint16_t reason, uint8_t reasonByte) {
    // Static because the request buffer keeps a pointer to these bytes after this call has
    // returned; they stay valid until the next request.
    static Bytes data;
    data = userData;
    FJKNAIB* r = &requestBuffer;
    std::memset(r, 0, sizeof *r);
    fjkSetText(r->primitive, 12, primitive.c_str());
    std::memcpy(r->upper, layer.c_str(), std::min<size_t>(3, layer.size()));
    std::memcpy(r->name_a, name20(nameA).data(), 20);
    if (!p.empty()) std::memcpy(r->params, p.data(), std::min<size_t>(64, p.size()));
    r->user_data = data.empty() ? nullptr : data.data();
    r->user_data_len = static_cast<uint16_t>(data.size());
    r->reason = reason;
    r->reason_byte = reasonByte;
    FJKNAIPA a{&cbt, {'A', 'I', '-', 'A', 'I', 'P', 'D', 'U'}};
    FJKNAI00(&a);
}

// Calls the layer as the main loop would until neither flag is set, with pending work before
// sending. The limit of 1000 rounds keeps a flag that is never cleared from hanging the test.
void Bench::serve() {
    for (int i = 0; i < 1000; ++i) {
        const char* caller = nullptr;
        if (cbt.assoc_work_pending) caller = "FJKNAEVC";
        else if (cbt.assoc_send_allowed) caller = "FJKNAEV2";
        else return;
        FJKNAIPA a{&cbt, {}};
        // The caller field has exactly 8 characters and no terminator.
        std::memcpy(a.caller, caller, 8);
        FJKNAI00(&a);
    }
}

void Bench::connectIndication(uint16_t id, const Bytes& called) {
    indicate(FJKT_IND_CONNECT, id, {}, 0, called);
    serve();
}
void Bench::confirm(uint16_t id) {
    indicate(FJKT_IND_CONFIRM, id);
    serve();
}
void Bench::data(uint16_t id, const Bytes& tsdu) {
    indicate(FJKT_IND_DATA, id, tsdu);
    serve();
}
void Bench::disconnectIndication(uint16_t id, const Bytes& userData, uint8_t reason) {
    indicate(FJKT_IND_DISCONNECT, id, userData, reason);
    serve();
}
void Bench::ack(uint16_t id) {
    indicate(FJKT_IND_ACK, id);
    serve();
}

// Plays the whole set-up: request, transport confirm, then the partner's answer. The order
// matters, as the id exists only after serve() has led to the connect: the first one gets 100,
// nextId becomes 101, and 100 is returned. What was recorded meanwhile is thrown away, so the test
// starts with empty lists.
uint16_t Bench::open(const std::string& layer, const std::string& nameA, const Bytes& p) {
    request("AIAS-REQ", layer, nameA, p);
    serve();
    const uint16_t id = static_cast<uint16_t>(nextId - 1);
    confirm(id);
    data(id, pduCon("", nameA));
    takeRequests();
    takeDeliveries();
    takeRecords();
    return id;
}

// Moving the vector out also empties the list, so each call returns just what came since the last
// one.
std::vector<TRequest> Bench::takeRequests() { return std::move(requests); }
std::vector<Delivery> Bench::takeDeliveries() { return std::move(deliveries); }

std::vector<Record> Bench::takeRecords() {
    std::vector<Record> out;
    static fjkdint_s r;
    while (q_read_pipe(&pipe, &r, FJK_DINT_SIZE) == 0) {
        const int16_t n = r.data_len;
        Record rec{r.kind_flags, n, {}, std::string(r.name2, 20), r.status_code, r.status_detail};
        // Keeps the length as the record states it, but copies no more bytes than the record can
        // hold; a zero or negative length gives no data.
        if (n > 0) rec.data.assign(r.data, r.data + std::min<int>(n, FJK_DINT_DATA_SIZE));
        out.push_back(std::move(rec));
    }
    return out;
}

// Compares the padded 20-character name; an empty result means that no block has it.
std::string Bench::state(const std::string& nameA) {
    const std::string n = name20(nameA);
    for (FJKAICB* b = fjkaiFirst(&cbt); b; b = b->next)
        if (std::memcmp(b->name_a, n.data(), 20) == 0) return trimmed(b->state, 12);
    return "";
}

int Bench::blockCount() {
    int n = 0;
    for (FJKAICB* b = fjkaiFirst(&cbt); b; b = b->next) ++n;
    return n;
}

}  // namespace aibench

// ---- the fake neighbours ---------------------------------------------------

using aibench::TRequest;

// Stands in for the transport layer: stores a copy of each request, since the pointers belong to
// the caller, and returns 0 throughout. A test steers the outcome of data requests through the
// bench's dataResult.
int FJKTCN01(FJKTTSR* r) {
    TRequest t{r->type, r->conn_id, {}, {}, {}, {}};
    switch (r->type) {
    case FJKT_CONNECT:
        t.conn_id = aibench::nextId++;
        // The id goes back through the caller's own field, which is how the layer learns it for
        // later requests.
        if (r->conn_id_field) *r->conn_id_field = t.conn_id;
        t.calling = aibench::bytes(r->calling, r->calling_len);
        t.called = aibench::bytes(r->called, r->called_len);
        break;
    case FJKT_RESPONSE: t.responding = aibench::bytes(r->responding, r->responding_len); break;
    case FJKT_DATA:
        t.data = aibench::bytes(r->user_data, r->user_data_len);
        r->result = aibench::bench ? aibench::bench->dataResult : 0;
        break;
    case FJKT_DISCONNECT: t.data = aibench::bytes(r->user_data, r->user_data_len); break;
    default: break;
    }
    aibench::requests.push_back(std::move(t));
    return 0;
}

// Like the two functions below, notes the indication under its layer's tag and reports success,
// without calling back into the association layer.
int FJKNLTCC(FJKLCPL* call) {
    aibench::record("LTC");
    call->rc = 0;
    return 0;
}

int FJKNAPCC(FJKACPL* call) {
    aibench::record("APC");
    call->rc = 0;
    return 0;
}

int FJKNFIN(FJKFINPL* call) {
    aibench::record("FIN");
    call->rc = 0;
    return 0;
}
