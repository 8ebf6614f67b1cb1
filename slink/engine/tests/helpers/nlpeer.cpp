// A protocol engine reduced to its transport and network link layers, for
// the tests of the network link layer over the X.25 adapter: it signs on as
// "slengine", plays the main loop's part (the wait on the X.25 event slots,
// the network timer, re-entries) and a recording association layer, and is
// driven line by line through its standard input. After each step it prints
// "R <step> rc=<result> <detail>"; network indications are printed as
// "NIND ..." and transport indications as "TIND ...". Steps:
//   init LINE TPDU MAXDATA SYM CONNID OPTION LOCALDTE REMOTEDTE MODE
//                     the CBT, the transport layer and request 5
//   connect           a transport connect request
//   tsdu N            a transport data request of N bytes on the connection
//   tdisc             a transport disconnect request
//   req CODE          a request of the main loop to the network link layer
//   ndata N           an N-DATA request of N bytes straight to the layer
//   run MS [WORD]     the main loop for at most MS ms, or until a line with WORD
//   clock N           moves the timers' clock N seconds on
//   state             the layer's states
//   names             the link names of the verbs issued so far
//   place CALLED CALLING   a call with these addresses
//   quit
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "kobj/kobj.h"
#include "slengine/fjklayer.h"
#include "slengine/fjknl.h"
#include "slengine/fjktl.h"
#include "usereqs/abend.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/segments.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"
#include "x25adapter/x25adapter.h"

kobj::Waitable* fjkX25Slot[FJK_X25_SLOTS] = {};
int fjkX25EventState = 0;
int aevc_data_found = 0;

namespace {

fjkcbtcb_s cbt;
fjknlreq_s mainReq;
uint16_t connId = 0;
std::string outputSeen;
time_t clockOffset = 0;
std::map<int, std::string> verbNames;

time_t clockNow() { return std::time(nullptr) + clockOffset; }

void line(const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
    outputSeen += s + "\n";
}

void report(const std::string& step, int rc, const std::string& detail = "") {
    std::printf("R %s rc=%d %s\n", step.c_str(), rc, detail.c_str());
    std::fflush(stdout);
}

void indication(const FJKNSIQE* n) {
    switch (n->type) {
    case FJKN_CONCON: line("NIND CONCON qualifier=" + std::to_string(n->qualifier)); break;
    case FJKN_CONNI: line("NIND CONNI"); break;
    case FJKN_DATIND: line("NIND DATIND len=" + std::to_string(n->data_len)); break;
    case FJKN_DISCI: line(std::string("NIND DISCI origin=") + static_cast<char>(n->qualifier)); break;
    default: line("NIND ?"); break;
    }
}

void verb(const XVRB* b) {
    if (verbNames.count(b->verb) == 0 || b->verb == X25SEMCLEAR)
        verbNames[b->verb] = std::string(b->link_name, strnlen(b->link_name, 8));
}

void pump() {
    for (int i = 0; i < 1000; ++i) {
        FJKTTSR r{};
        r.type = FJKT_REENTER;
        if (cbt.transport_reentry_r) {
            cbt.transport_reentry_r = 0;
            r.reentry = 'R';
        } else if (cbt.transport_reentry_s && cbt.network_ready == 1) {
            cbt.transport_reentry_s = 0;
            r.reentry = 'S';
        } else {
            return;
        }
        FJKTCN01(&r);
    }
}

void network(int32_t code) {
    mainReq.request = code;
    mainReq.cbt = &cbt;
    fjknlnkx(&mainReq);
}

// One pass of the main loop's X.25 part.
void pass() {
    kobj::Waitable* set[FJK_X25_SLOTS];
    int slotOf[FJK_X25_SLOTS];
    int n = 0;
    for (int s = 0; s < FJK_X25_SLOTS; ++s)
        if (fjkX25Slot[s]) {
            set[n] = fjkX25Slot[s];
            slotOf[n++] = s;
        }
    size_t index = 0;
    if (n > 0 && kobj::waitAny(set, static_cast<size_t>(n), 50, &index) == kobj::Rc::Ok && fjkX25EventState == 0) {
        const int slot = slotOf[index];
        fjkX25Slot[slot] = nullptr;
        fjkX25EventState = slot + 2;
        network(FJKNL_EVENT);
    } else if (n == 0) {
        usleep(20000);
    }
    if (cbt.network_reentry) network(FJKNL_REENTER);
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    if (cbt.network_timer_expired) network(FJKNL_EVENT);
    pump();
}

int FJKNAIS0_count = 0;

}  // namespace

int FJKNAIS0(FJKTSIQE* i) {
    ++FJKNAIS0_count;
    if (i->type == FJKT_IND_CONFIRM) connId = i->conn_id;
    line("TIND type=" + std::to_string(i->type) + " conn=" + std::to_string(i->conn_id) +
         " len=" + std::to_string(i->user_data_len));
    return 0;
}

int main(int, char**) {
    if (QRXDOpen() != 0 || QRXDSignon("slengine") != 0) {
        std::printf("sign on failed\n");
        return 12;
    }
    qrxab0 = 'E';
    qrxab1 = "------ Critical error - SLENGINE process ------\r\n";
    qrxab2 = "RERID AVOD is abnormally terminated \r\n";
    std::printf("signed on\n");
    std::fflush(stdout);
    qrxcbt = &cbt;
    cbt.network_ready = 1;
    cbt.max_data_length = 256;
    fjkSetClock(clockNow);
    fjknlPause = [](int) { usleep(20000); };
    fjknlIndicationHook = indication;
    fjknlVerbHook = verb;
    log_level = 3;
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", "SLENGINE.DAT");
    gpTRA->max_size = 4194304;
    fjkxopen();
    void* msgHandle = nullptr;
    void* lttHandle = nullptr;
    alloc_shr(&msgHandle, &lttHandle);
    std::string text;
    while (std::getline(std::cin, text)) {
        std::istringstream in(text);
        std::string step;
        in >> step;
        if (step == "init") {
            int lineType = 0, tpdu = 256, maxData = 256, option = 0, mode = 0;
            std::string sym, conn, local, remote;
            in >> lineType >> tpdu >> maxData >> sym >> conn >> option >> local >> remote >> mode;
            cbt.max_data_length = maxData;
            FJKTTSR r{};
            r.type = FJKT_INIT;
            r.storage_size = 60;
            r.max_connections = 60;
            r.max_tpdu_size = static_cast<uint16_t>(tpdu);
            r.max_credit = 15;
            r.initial_credit = 15;
            r.extended = 'N';
            r.trace_tpdu = r.trace_interface = r.trace_errors = 'Y';
            FJKTCN01(&r);
            std::memset(&mainReq, 0, sizeof mainReq);
            mainReq.line_type = lineType;
            mainReq.mode = static_cast<int16_t>(mode);
            std::memcpy(mainReq.x25cust + 29, sym.c_str(), std::min<size_t>(sym.size(), 8));
            std::memcpy(mainReq.x25cust + 38, conn.c_str(), std::min<size_t>(conn.size(), 2));
            if (local != "-") std::memcpy(mainReq.x25cust + 41, local.c_str(), std::min<size_t>(local.size(), 16));
            if (remote != "-") std::memcpy(mainReq.x25cust + 57, remote.c_str(), std::min<size_t>(remote.size(), 16));
            const int16_t opt = static_cast<int16_t>(option);
            std::memcpy(mainReq.x25cust + 73, &opt, 2);
            network(FJKNL_START);
            report(step, 0);
        } else if (step == "connect") {
            FJKTTSR r{};
            r.type = FJKT_CONNECT;
            uint16_t id = 0;
            const uint8_t address[16] = {'1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1'};
            r.conn_id_field = &id;
            r.calling = address;
            r.calling_len = 16;
            r.called = address;
            r.called_len = 16;
            FJKTCN01(&r);
            connId = id;
            pump();
            report(step, 0, "conn=" + std::to_string(id));
        } else if (step == "tsdu") {
            size_t n = 0;
            in >> n;
            std::string data(n, 'd');
            FJKTTSR r{};
            r.type = FJKT_DATA;
            r.conn_id = connId;
            r.user_data = reinterpret_cast<const uint8_t*>(data.data());
            r.user_data_len = static_cast<uint16_t>(n);
            FJKTCN01(&r);
            pump();
            report(step, r.result);
        } else if (step == "tdisc") {
            FJKTTSR r{};
            r.type = FJKT_DISCONNECT;
            r.conn_id = connId;
            FJKTCN01(&r);
            pump();
            report(step, 0);
        } else if (step == "req") {
            int code = 0;
            in >> code;
            network(code);
            report(step, 0);
        } else if (step == "ndata") {
            size_t n = 0;
            in >> n;
            std::string data(n, 'n');
            fjknlreq_s r{};
            r.request = FJKNL_DATA;
            r.cbt = &cbt;
            r.data = reinterpret_cast<const uint8_t*>(data.data());
            r.data_len = static_cast<int32_t>(n);
            fjknlnkx(&r);
            report(step, 0);
        } else if (step == "run") {
            long ms = 0;
            std::string word;
            in >> ms >> word;
            const size_t from = outputSeen.size();
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            bool found = false;
            while (std::chrono::steady_clock::now() < end) {
                pass();
                if (!word.empty() && outputSeen.find(word, from) != std::string::npos) {
                    found = true;
                    break;
                }
            }
            report(step, word.empty() || found ? 0 : 1);
        } else if (step == "clock") {
            long s = 0;
            in >> s;
            clockOffset += s;
            report(step, 0);
        } else if (step == "verbsecond") {
            in >> fjknlVerbSecondMs;
            report(step, 0);
        } else if (step == "state") {
            const fjknlstate_s s = fjknlState();
            report(step, 0,
                   "link=" + std::to_string(s.linkState) + " x25=" + std::to_string(s.x25State) +
                       " lm=" + std::to_string(s.linkManagement) + " ltt=" + std::to_string(lttp ? lttp->link_state : -1) +
                       " ready=" + std::to_string(cbt.network_ready) + " countdown=" + std::to_string(s.countdown));
        } else if (step == "names") {
            std::string d;
            for (const auto& [v, name] : verbNames) d += std::to_string(v) + ":" + name + " ";
            report(step, 0, d);
        } else if (step == "place") {
            std::string called, calling;
            in >> called >> calling;
            report(step, fjknlPlaceCall(called.c_str(), calling == "-" ? "" : calling.c_str()));
        } else if (step == "quit") {
            report(step, 0);
            break;
        }
    }
    QRXDSignoff();
    return 0;
}
