// The transport layer of the protocol engine: the input's first byte chooses
// the connection the NSDU meets (open, or a CR still waiting for its CC), the
// rest is one NSDU from the partner, in which the bytes EE EE stand for the
// connection's reference. Whatever the NSDU holds, the layer must answer it
// without ending the engine (which would exit) and read nothing beyond it;
// afterwards every byte of its storage must be returned.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "slengine/fjklayer.h"
#include "slengine/fjktl.h"
#include "usereqs/fjkcbt.h"

namespace {

fjkcbtcb_s cbt;

void pump() {
    for (int i = 0; i < 100000; ++i) {
        FJKTTSR r{};
        r.type = FJKT_REENTER;
        if (cbt.transport_reentry_r) {
            cbt.transport_reentry_r = 0;
            r.reentry = 'R';
        } else if (cbt.transport_reentry_s) {
            cbt.transport_reentry_s = 0;
            r.reentry = 'S';
        } else {
            return;
        }
        FJKTCN01(&r);
    }
    std::abort();
}

void indicate(uint8_t type, const uint8_t* data, size_t size) {
    FJKNSIQE n{};
    std::memcpy(n.eye, "FJKNSIQE", 8);
    n.type = type;
    n.qualifier = 'L';
    n.data = data;
    n.data_len = static_cast<uint16_t>(size);
    FJKTCN64(&n);
    pump();
}

}  // namespace

void fjknlnkx(fjknlreq_s*) {}
int FJKNAIS0(FJKTSIQE*) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4097) return 0;
    std::memset(&cbt, 0, sizeof cbt);
    cbt.network_ready = 1;
    qrxcbt = &cbt;
    FJKTTSR init{};
    init.type = FJKT_INIT;
    init.storage_size = 60;
    init.max_connections = 4;
    init.max_tpdu_size = (data[0] & 0x02) ? 128 : 256;
    init.max_credit = 15;
    init.initial_credit = 15;
    init.extended = (data[0] & 0x04) ? 'Y' : 'N';
    init.trace_tpdu = init.trace_interface = init.trace_errors = 'N';
    FJKTCN01(&init);
    indicate(FJKN_CONNI, nullptr, 0);
    uint16_t id = 0;
    const uint8_t address[16] = {};
    FJKTTSR cr{};
    cr.type = FJKT_CONNECT;
    cr.conn_id_field = &id;
    cr.calling = cr.called = address;
    cr.calling_len = cr.called_len = 16;
    FJKTCN01(&cr);
    pump();
    if (data[0] & 0x01) {
        const uint8_t cc[] = {9, 0xDF, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 7, 0,
                              static_cast<uint8_t>((data[0] & 0x04) ? 0x32 : 0x30), 0xC0, 1, 7};
        indicate(FJKN_DATIND, cc, sizeof cc);
    }
    // An NSDU of exactly its own length, so that a read past it is seen.
    std::vector<uint8_t> nsdu(data + 1, data + size);
    for (size_t i = 0; i + 1 < nsdu.size(); ++i)
        if (nsdu[i] == 0xEE && nsdu[i + 1] == 0xEE) {
            nsdu[i] = static_cast<uint8_t>(id);
            nsdu[i + 1] = static_cast<uint8_t>(id >> 8);
        }
    auto* exact = static_cast<uint8_t*>(std::malloc(nsdu.size() ? nsdu.size() : 1));
    if (!nsdu.empty()) std::memcpy(exact, nsdu.data(), nsdu.size());
    indicate(FJKN_DATIND, exact, nsdu.size());
    std::free(exact);
    FJKTTSR end{};
    end.type = FJKT_TERMINATE;
    FJKTCN01(&end);
    qrxcbt = nullptr;
    return 0;
}
