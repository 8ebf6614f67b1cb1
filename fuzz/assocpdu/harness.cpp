// The association layer of the protocol engine: the input's first byte
// chooses the association the TSDU meets (an open association of LT control,
// application control or FIN, a suspended one, or a new incoming
// connection), the rest is one TSDU from the partner. Whatever it holds, the
// layer must answer it without ending the engine (which would exit) and read
// nothing beyond it; afterwards a close request leaves no control block.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjkserv.h"
#include "slengine/fjktl.h"
#include "slengine/fjkupper.h"
#include "usereqs/fjkcbt.h"

namespace {

fjkcbtcb_s cbt;
fjklayerparams_s params;
fjkdint_s message;
FJKNAIB requestBuffer, indicationBuffer;
uint16_t nextId = 1;
uint16_t lastConnect = 0;

void serve() {
    for (int i = 0; i < 1000; ++i) {
        FJKNAIPA a{&cbt, {}};
        if (cbt.assoc_work_pending) std::memcpy(a.caller, "FJKNAEVC", 8);
        else if (cbt.assoc_send_allowed) std::memcpy(a.caller, "FJKNAEV2", 8);
        else return;
        FJKNAI00(&a);
    }
    std::abort();
}

void indicate(uint8_t type, uint16_t id, const uint8_t* data = nullptr, size_t size = 0) {
    FJKTSIQE i{};
    i.type = type;
    i.conn_id = id;
    i.user_data = data;
    i.user_data_len = static_cast<uint16_t>(size);
    FJKNAIS0(&i);
    serve();
}

void request(const char* primitive, const char* layer, const char* name) {
    FJKNAIB* r = &requestBuffer;
    std::memset(r, 0, sizeof *r);
    fjkSetText(r->primitive, 12, primitive);
    std::memcpy(r->upper, layer, 3);
    fjkSetText(r->name_a, 20, name);
    FJKNAIPA a{&cbt, {'A', 'I', '-', 'A', 'I', 'P', 'D', 'U'}};
    FJKNAI00(&a);
    serve();
}

// An association of layer opened from this side: its connection id.
uint16_t open(const char* layer) {
    request("AIAS-REQ", layer, "FUZZ");
    const uint16_t id = lastConnect;
    indicate(FJKT_IND_CONFIRM, id);
    uint8_t con[113] = {5};
    fjkSetText(reinterpret_cast<char*>(con + 29), 20, "FUZZ");
    indicate(FJKT_IND_DATA, id, con, sizeof con);
    return id;
}

}  // namespace

int FJKTCN01(FJKTTSR* r) {
    if (r->type == FJKT_CONNECT) {
        lastConnect = nextId++;
        if (r->conn_id_field) *r->conn_id_field = lastConnect;
    }
    r->result = 0;
    return 0;
}
int fjknint(fjkcbtcb_s*, int32_t*) { return 0; }
int FJKNLTCC(FJKLCPL* c) { return c->rc = 0; }
int FJKNAPCC(FJKACPL* c) { return c->rc = 0; }
int FJKNFIN(FJKFINPL* c) { return c->rc = 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 12000) return 0;
    std::memset(&cbt, 0, sizeof cbt);
    params = {300, 10, 11020, {}};
    message.buf_len = FJK_DINT_SIZE;
    cbt.layer_params = &params;
    cbt.msg_buffer = cbt.msg_buffer2 = &message;
    cbt.assoc_request = &requestBuffer;
    cbt.assoc_indication = &indicationBuffer;
    cbt.network_ready = 1;
    qrxcbt = &cbt;
    const char* const layers[] = {"LTC", "APC", "FIN"};
    const char* layer = layers[(data[0] & 0x03) % 3];
    uint16_t id = 0;
    switch ((data[0] >> 2) & 0x03) {
    case 0:
    case 1: id = open(layer); break;
    case 2:
        id = open(layer);
        request("AISUS-REQ", layer, "FUZZ");
        {
            uint8_t con[113] = {5};
            indicate(FJKT_IND_DATA, id, con, sizeof con);
        }
        request("AIRES-REQ", layer, "FUZZ");
        id = lastConnect;
        indicate(FJKT_IND_CONFIRM, id);
        break;
    default:
        id = 999;
        indicate(FJKT_IND_CONNECT, id);
        break;
    }
    std::vector<uint8_t> tsdu(data + 1, data + size);
    indicate(FJKT_IND_DATA, id, tsdu.empty() ? nullptr : tsdu.data(), tsdu.size());
    if (data[0] & 0x10) indicate(FJKT_IND_DISCONNECT, id);
    request("AICLOSE-REQ", layer, "FUZZ");
    // An incoming association took the partner's name; close that one too.
    for (FJKAICB* b = fjkaiFirst(&cbt); b; b = fjkaiFirst(&cbt)) {
        char name[21] = {};
        std::memcpy(name, b->name_a, 20);
        FJKNAIB* r = &requestBuffer;
        std::memset(r, 0, sizeof *r);
        fjkSetText(r->primitive, 12, "AICLOSE-REQ");
        std::memcpy(r->upper, "LTC", 3);
        std::memcpy(r->name_a, b->name_a, 20);
        FJKNAIPA a{&cbt, {'A', 'I', '-', 'A', 'I', 'P', 'D', 'U'}};
        FJKNAI00(&a);
        serve();
        if (fjkaiFirst(&cbt) == b && std::memcmp(b->name_a, name, 20) == 0) std::abort();
    }
    std::free(cbt.assoc_work);
    return 0;
}
