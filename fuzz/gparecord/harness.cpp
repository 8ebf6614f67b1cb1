// The message process's readers of outside records: after an INIT of two LTs
// (each with its FIN application) the input's first byte chooses what the
// rest is: the data area of a GUI command, or an engine record (status
// indication, message record, or a record of its command pipe) whose header
// and data come from the input, or the text of a network PDU for the open
// FIN application of the first LT, which is then also a message of its send
// queue. Then a send cycle runs. The process may end
// abnormally (the test's abend ends the input); it must read nothing beyond
// its records and never crash.
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpa.h"
#include "usereqs/codepage.h"

namespace {

struct Ended : std::exception {};

std::map<std::string, std::vector<char>> segments;

int writeMsg(const fjkdint_s*, long, long*) { return 0; }
int writeCmd(const fjkdint_s*) { return 0; }
int none(fjkdint_s*) { return -1; }
int noCommand(fjkdint_s*, long) { return -1; }
int writeRet(fjkdint_s*) { return 0; }
void idle() {}
int32_t attach(QMGTCA*) { return 0; }
// The text the send queue holds: the next GETNEXT takes it.
std::string queued;
int32_t queue(QMGTBUF* b) {
    if (b->request != QMGT_GETNEXT || queued.empty()) return 0;
    const size_t n = queued.size() < sizeof b->text - 1 ? queued.size() : sizeof b->text - 1;
    std::memcpy(b->mrn, "MRN0000000000001", 17);
    b->length = static_cast<uint16_t>(n);
    std::memcpy(b->text, queued.data(), n);
    queued.clear();
    return 0;
}
int32_t detach(uint16_t, QMGTCA*) { return 0; }
int row(lttentry_s*) { return 0; }
void* shared(long size, const char* alias) {
    auto& s = segments[alias];
    s.assign(static_cast<size_t>(size), 0);
    return s.data();
}
int probe() { return 0; }
long startEngine(long* pid) {
    *pid = 1;
    return 0;
}
void endEngine(long) {}
void sleepFor(int) {}
[[noreturn]] void ended(const char*) { throw Ended(); }
int ring(const char*) { return 0; }

fjkdint_s incoming;
bool haveIncoming = false;
int readIncoming(fjkdint_s* r) {
    if (!haveIncoming) return -1;
    *r = incoming;
    haveIncoming = false;
    return 0;
}

void setUp() {
    // The buffers of the process outlive each reset of its state.
    GpaState fresh;
    fresh.gpa_rec = g.gpa_rec;
    fresh.ret_rec = g.ret_rec;
    fresh.eng_rec = g.eng_rec;
    fresh.cmd_rec = g.cmd_rec;
    fresh.spare_rec = g.spare_rec;
    fresh.qbuf = g.qbuf;
    g = fresh;
    gpaio = GpaIo{};
    gpaio.write_osi_msg = writeMsg;
    gpaio.write_osi_cmd = writeCmd;
    gpaio.read_osi_cmd = none;
    gpaio.read_osi_msg = none;
    gpaio.read_cmd = noCommand;
    gpaio.write_ret = writeRet;
    gpaio.wait_idle = idle;
    gpaio.qmgt_attach = attach;
    gpaio.qmgt = queue;
    gpaio.qmgt_detach = detach;
    gpaio.get_nlsn = row;
    gpaio.upd_nlsn = row;
    gpaio.alloc_shared = shared;
    gpaio.probe_adapter = probe;
    gpaio.start_engine = startEngine;
    gpaio.end_engine = endEngine;
    gpaio.sleep_seconds = sleepFor;
    gpaio.abend = ended;
    gpaio.put_ring = ring;
    gpaAllocate();
    char init[GPA_INIT_SIZE] = {};
    const int32_t one = 1;
    std::memcpy(init, &one, 4);
    const char* names[2] = {"BANKDEFFA", "BANKDEF0B"};
    for (int i = 0; i < 4; ++i) {
        ltinit_s e{};
        e.type = i % 2 ? LTINIT_FIN : LTINIT_LT;
        std::memcpy(e.lt_name, names[i / 2], 9);
        if (i % 2) {
            std::memcpy(e.ap_field, "F       ", 8);
            std::memcpy(e.owner_name, names[i / 2], 9);
        }
        std::memcpy(e.snd_queue[0], "SWIN    ", 8);
        std::memcpy(init + GPA_OFF_INIT_ENTRIES + i * sizeof(ltinit_s), &e, sizeof e);
    }
    const int32_t end = LTINIT_END;
    std::memcpy(init + GPA_OFF_INIT_ENTRIES + 4 * sizeof(ltinit_s), &end, 4);
    std::memcpy(g.gpa_rec->data, init, sizeof init);
    gpaCommand(true);
    g.msg_window = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    try {
        setUp();
        const uint8_t kind = data[0] % 4;
        ++data;
        --size;
        if (kind == 3) {
            // An open LT and application on an up link, numbered from zero.
            g.stage = Stage::Up;
            g.gpaltcdc = 0;
            for (int i = 0; i < 2; ++i) {
                lttentry_s* e = lttEntry(i);
                e->lsst[L_OPEN] = 1;
                e->recovery_words[2] = 1;
                e->window = 3;
                e->no_auth = 1;
                std::memcpy(e->session_no, "0012", 4);
                for (char* f : {e->nisn, e->nosn, e->last_isn, e->last_osn, e->last_tisn, e->last_tosn})
                    std::memcpy(f, "000000", 6);
                gpaAllocateAreas(e);
            }
            std::memset(&incoming, 0, sizeof incoming);
            const size_t n = size < static_cast<size_t>(FJK_DINT_DATA_SIZE) ? size : static_cast<size_t>(FJK_DINT_DATA_SIZE);
            std::memcpy(incoming.data, data, n);
            incoming.data_len = static_cast<int16_t>(n + 4);
            std::memcpy(incoming.name2, lttName20(lttEntry(1)), 20);
            mematoe(incoming.name2, incoming.name2, 20);
            mematoe(incoming.data, incoming.data, n);
            haveIncoming = true;
            gpaio.read_osi_msg = readIncoming;
            gpaReadEngineMessages();
            gpaMessageCycle();
            // The same text as a message of the application's send queue:
            // checked, numbered and given its trailers.
            queued.assign(reinterpret_cast<const char*>(data), n);
            g.msg_window = 1;
            for (int i = 0; i < 2; ++i) lttEntry(i)->tx_pending = 0;
            gpaMessageCycle();
        } else if (kind == 0) {
            std::memset(g.gpa_rec->data, 0, FJK_DINT_DATA_SIZE);
            std::memcpy(g.gpa_rec->data, data, size < 2712 ? size : 2712);
            gpaCommand(false);
        } else {
            std::memset(&incoming, 0, sizeof incoming);
            std::memcpy(&incoming, data, size < sizeof incoming ? size : sizeof incoming);
            haveIncoming = true;
            if (kind == 1) {
                gpaio.read_osi_msg = readIncoming;
                gpaReadEngineMessages();
            } else {
                gpaio.read_osi_cmd = readIncoming;
                gpaReadEngineCommands();
            }
        }
        gpaControlCycle();
    } catch (const Ended&) {
    }
    return 0;
}
