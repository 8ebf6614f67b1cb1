// The upper layers' bench: the scripted transport layer, the main loop's
// order of layer calls, and the partner's association PDUs.
#include "upper/stackbench.h"

#include <cstring>

#include "slengine/fjkserv.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkdint.h"
#include "usereqs/fjkmac.h"
#include "usereqs/timers.h"

namespace stackbench {

namespace {

uint16_t nextId = 200;
std::vector<Sent> sent;
std::vector<Status> statuses;
fjklayerparams_s params;
fjkdint_s messageBuffer;
FJKNAIB requestBuffer, indicationBuffer;
FJKLKPL ltCall;
FJKAKPL apCall;
FJKFINPL finCall;

Bytes bytes(const uint8_t* p, size_t n) { return p && n ? Bytes(p, p + n) : Bytes(); }

void noteStatus(fjkcbtcb_s& cbt) {
    if (cbt.status_code) statuses.push_back({cbt.status_code, a(std::string(cbt.status_name, 20))});
    cbt.status_code = 0;
}

void indicate(uint8_t type, uint16_t id, const Bytes& data = {}, uint8_t reason = 0) {
    FJKTSIQE i{};
    i.type = type;
    i.conn_id = id;
    i.user_data = data.empty() ? nullptr : data.data();
    i.user_data_len = static_cast<uint16_t>(data.size());
    i.reason = reason;
    FJKNAIS0(&i);
}

void ai(fjkcbtcb_s& cbt, const char* caller) {
    FJKNAIPA p{&cbt, {}};
    std::memcpy(p.caller, caller, 8);
    FJKNAI00(&p);
}

}  // namespace

std::string e(const std::string& ascii) {
    std::string out(ascii.size(), 0);
    mematoe(out.data(), ascii.data(), ascii.size());
    return out;
}

std::string a(const std::string& ebcdic) {
    std::string out(ebcdic.size(), 0);
    memetoa(out.data(), ebcdic.data(), ebcdic.size());
    return out;
}

std::string name20(const std::string& text) {
    std::string s = text.substr(0, 20);
    s.resize(20, ' ');
    return s;
}

bool authOk(const Bytes& p, const std::string& key) {
    if (p.size() < 64) return false;
    char text[32];
    std::memcpy(text, p.data(), 32);
    char mac[8];
    fjkmac(key.data(), static_cast<int>(key.size()), text, 32, mac);
    return std::memcmp(mac, p.data() + 32, 8) == 0;
}

Bench::Bench(const zibol::test::Instance& inst) {
    nextId = 200;
    sent.clear();
    statuses.clear();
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
    ltCall = {};
    ltCall.cbt = &cbt;
    std::memcpy(ltCall.caller, "FJKNAEVC", 8);
    apCall = {};
    apCall.cbt = &cbt;
    std::memcpy(apCall.caller, "FJKNAEVC", 8);
    finCall = {};
    finCall.cbt = &cbt;
    std::memcpy(finCall.caller, "FJKNAEVC", 8);
}

Bench::~Bench() {
    cbtAbort();
    pump();
    while (FJKAICB* b = fjkaiFirst(&cbt)) {
        cbt.assoc_list = b->next;
        std::free(b->parked_data);
        std::free(b->user_data);
        std::free(b->saved_request);
        std::free(b);
    }
    std::free(cbt.assoc_work);
    qrxcbt = nullptr;
}

void Bench::record(const std::string& pdu, const std::string& name1, const std::string& name2,
                   const std::string& key) {
    fjkdint_s* m = &messageBuffer;
    std::memset(m, 0, sizeof *m);
    m->buf_len = FJK_DINT_SIZE;
    const std::string text = e(pdu);
    std::memcpy(m->data, text.data(), text.size());
    m->data_len = static_cast<int16_t>(text.size() + 4);
    m->used_len = static_cast<int16_t>(m->data_len + 123);
    // Names travel in EBCDIC, as slinkgpa converts them.
    std::memcpy(m->name1, e(name20(name1)).data(), 20);
    std::memcpy(m->name2, e(name20(name2)).data(), 20);
    std::memcpy(m->session_key, key.data(), std::min<size_t>(16, key.size()));
    const uint8_t kind = static_cast<uint8_t>(m->data[3]);
    if (kind == 0xC6) {
        fjkSetText(finCall.event, 12, "SEND");
        FJKNFIN(&finCall);
    } else if (kind == 0xC1) {
        fjkSetText(apCall.event, 12, "SEND");
        FJKNAPCK(&apCall);
    } else {
        fjkSetText(ltCall.event, 12, "SEND");
        FJKNLTCK(&ltCall);
    }
    noteStatus(cbt);
    pump();
}

void Bench::pump() {
    // The network's PDUs among the records for the message process are kept.
    static fjkdint_s r;
    while (q_read_pipe(&pipe, &r, FJK_DINT_SIZE) == 0)
        if (r.kind_flags == 2 && r.data_len > 4 && r.data_len - 4 <= FJK_DINT_DATA_SIZE)
            received.push_back(a(std::string(r.data, static_cast<size_t>(r.data_len - 4))));
    for (int i = 0; i < 2000; ++i) {
        if (cbt.assoc_work_pending) {
            ai(cbt, "FJKNAEVC");
        } else if (cbt.assoc_send_allowed) {
            ai(cbt, "FJKNAEV2");
        } else if (cbt.lt_send_pending) {
            std::memset(ltCall.event, ' ', 12);
            FJKNLTCK(&ltCall);
        } else if (cbt.appl_send_pending) {
            std::memset(apCall.event, ' ', 12);
            FJKNAPCK(&apCall);
        } else if (cbt.fin_send_pending) {
            std::memset(finCall.event, ' ', 12);
            FJKNFIN(&finCall);
        } else if (cbt.deferred_suspend_request) {
            // The delay itself is the main loop's; here it has passed.
            cbt.deferred_suspend_request = 0;
            ai(cbt, "FJKNAEV3");
        } else {
            return;
        }
        noteStatus(cbt);
    }
}

void Bench::confirm(uint16_t id) {
    indicate(FJKT_IND_CONFIRM, id);
    pump();
}

void Bench::pdu(uint16_t id, const Bytes& p) {
    indicate(FJKT_IND_DATA, id, p);
    pump();
}

void Bench::dat(uint16_t id, const std::string& text) {
    Bytes p = {6};
    const std::string t = e(text);
    p.insert(p.end(), t.begin(), t.end());
    pdu(id, p);
}

void Bench::tdisc(uint16_t id, uint8_t reason) {
    indicate(FJKT_IND_DISCONNECT, id, {}, reason);
    pump();
}

Bytes Bench::con(const std::string& nameA, const std::string& key, const std::string& counters, const Bytes& ref) {
    Bytes p(9, 0);
    p[0] = 5;
    const std::string n = e(name20(nameA));
    p.insert(p.end(), 20, 0x40);
    p.insert(p.end(), n.begin(), n.end());
    Bytes block(64, 0x40);
    if (!key.empty()) {
        std::memcpy(block.data(), ref.data(), 8);
        std::memcpy(block.data() + 8, e(counters).data(), 8);
        char text[32];
        std::memcpy(text, block.data(), 32);
        char mac[8];
        fjkmac(key.data(), static_cast<int>(key.size()), text, 32, mac);
        std::memcpy(block.data() + 32, mac, 8);
    }
    p.insert(p.end(), block.begin(), block.end());
    return p;
}

void Bench::cbtAbort() {
    if (!cbt.lt_control) return;
    fjkSetText(ltCall.event, 12, "CBT-ABORT");
    FJKNLTCK(&ltCall);
    noteStatus(cbt);
    pump();
}

void Bench::timeOut() {
    for (int round = 0; round < 20; ++round) {
        extim_s now{};
        fjkextim(0, &now);
        fjkexpiry_s list[64];
        const int n = fjkExpiryTimes(&cbt, list, 64);
        bool called = false;
        for (int i = 0; i < n && !called; ++i) {
            const fjkexpiry_s& b = list[i];
            auto due = [&](const char* t) { return t && std::memcmp(t, &now, 11) <= 0; };
            if (b.kind == FJK_EXPIRY_LT && due(b.time[0])) {
                fjkSetText(ltCall.event, 12, "TIME-OUT");
                FJKNLTCK(&ltCall);
                called = true;
            } else if (b.kind == FJK_EXPIRY_APPL && (due(b.time[0]) || due(b.time[1]))) {
                fjkSetText(apCall.event, 12, "TIME-OUT");
                std::memcpy(apCall.lt_id, b.name, 9);
                FJKNAPCK(&apCall);
                called = true;
            } else if (b.kind == FJK_EXPIRY_FIN && due(b.time[0])) {
                fjkSetText(finCall.event, 12, "TIME-OUT");
                std::memcpy(finCall.session_id, b.name, 10);
                FJKNFIN(&finCall);
                called = true;
            }
        }
        noteStatus(cbt);
        pump();
        if (!called) return;
    }
}

std::vector<Sent> Bench::takeSent() { return std::move(sent); }
std::vector<Status> Bench::takeStatuses() { return std::move(statuses); }

std::string Bench::aiState(const std::string& nameA) {
    const std::string n = e(name20(nameA));
    for (FJKAICB* b = fjkaiFirst(&cbt); b; b = b->next)
        if (std::memcmp(b->name_a, n.data(), 20) == 0) {
            std::string s(b->state, 12);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        }
    return "";
}

int Bench::aiBlocks() {
    int n = 0;
    for (FJKAICB* b = fjkaiFirst(&cbt); b; b = b->next) ++n;
    return n;
}

int Bench::lts() {
    int n = 0;
    for (auto* p = static_cast<FJKAPCCB*>(cbt.appl_list); p; p = p->next) ++n;
    return n;
}

}  // namespace stackbench

int FJKTCN01(FJKTTSR* r) {
    stackbench::Sent s{r->type, r->conn_id, {}, {}, {}};
    if (r->type == FJKT_CONNECT) {
        s.conn_id = stackbench::nextId++;
        if (r->conn_id_field) *r->conn_id_field = s.conn_id;
        s.calling = stackbench::bytes(r->calling, r->calling_len);
        s.called = stackbench::bytes(r->called, r->called_len);
    } else if (r->type == FJKT_DATA || r->type == FJKT_DISCONNECT) {
        s.data = stackbench::bytes(r->user_data, r->user_data_len);
        r->result = 0;
    }
    stackbench::sent.push_back(std::move(s));
    return 0;
}
