// A process for the queue management tests: runs the library's calls named by
// the lines of its standard input and prints one result line per command.
//
//   layout                       the record sizes and buffer offsets
//   open                         QRXDOpen
//   log TEXT                     a trace entry (the logging library starts, with its
//                                own name look-ups)
//   create-sem NAME | open-sem NAME | request MS | clear | close-sem
//   notrun                       q_qmgt_not_run
//   create-queue NAME | open-queue NAME
//   write-cmd TYPE LENGTH SEED   q_write_queue of a record whose byte i is SEED + i
//   read-cmd                     q_read_queue; prints the length field and the record in hex
//   create-pipe NAME | open-pipe NAME   q_create_pipe, q_open_pipe (the pipe stays open)
//   serve-pipe                   reads one request (type 3) from the last pipe and
//                                answers it (type 8) with rc 4 in its QMGTCA
//   transact                     q_transact_pipe of a PUT with a 28000-byte text
//   gen-names NUMBER             q_gen_pipe_name
//   create-event NAME | open-event NAME | set-event | clear-event | wait-event MS
//   alloc-seg ALIAS SIZE | get-seg ALIAS   q_alloc_shrseg, q_get_shrseg ("same" when
//                                the address is that of the segment before)
//   forget-seg                   q_forget_shrseg
//   poke OFFSET BYTE | peek OFFSET   a byte of the last segment
//   fill RC REASON DOS SQL QUORVEL FUNCTION REQUESTER|- TEXT...
//                                fill_if_error into a QMGTCA (none for "-")
//   quit
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qobjects.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string hex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

void layout() {
    say("sizeof QMGTBUF=" + std::to_string(sizeof(QMGTBUF)));
    say("sizeof QMGTCA=" + std::to_string(sizeof(QMGTCA)));
    say("sizeof QMGTSTAT=" + std::to_string(sizeof(QMGTSTAT)));
    say("sizeof QMGTSUPCMD=" + std::to_string(sizeof(QMGTSUPCMD)));
    say("sizeof _pipe_tab_elt=" + std::to_string(sizeof(_pipe_tab_elt)));
    say("offset rc=" + std::to_string(offsetof(QMGTBUF, qmgtca) + offsetof(QMGTCA, rc)));
    say("offset reason=" + std::to_string(offsetof(QMGTBUF, qmgtca) + offsetof(QMGTCA, reason)));
    say("offset inuse_override=" + std::to_string(offsetof(QMGTBUF, inuse_override)));
    say("offset length=" + std::to_string(offsetof(QMGTBUF, length)));
    say("offset text=" + std::to_string(offsetof(QMGTBUF, text)));
}

}  // namespace

int main() {
    void* sem = nullptr;
    void* event = nullptr;
    QRX_Q_HSHM segment{};
    QRXDOSMessageQueue queue;
    std::vector<std::unique_ptr<QRXDOSMessageQueue>> pipes;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd.empty()) continue;
        std::string arg;
        if (cmd == "layout") {
            layout();
        } else if (cmd == "open") {
            say("open rc=" + std::to_string(QRXDOpen()));
        } else if (cmd == "log") {
            std::string text;
            std::getline(in >> std::ws, text);
            say("log rc=" + std::to_string(QRXProgTrace("QMGT_", 1, "probe", "main", "", 0, 0, __FILE__, __LINE__,
                                                        text.c_str())));
        } else if (cmd == "create-sem" && in >> arg) {
            say("create-sem rc=" + std::to_string(q_create_sem(arg.c_str(), &sem)));
        } else if (cmd == "open-sem" && in >> arg) {
            say("open-sem rc=" + std::to_string(q_open_sem(&sem, arg.c_str())));
        } else if (cmd == "request") {
            long ms = 0;
            in >> ms;
            say("request rc=" + std::to_string(q_sem_request(sem, ms)));
        } else if (cmd == "clear") {
            say("clear rc=" + std::to_string(q_clear_sem(sem)));
        } else if (cmd == "close-sem") {
            say("close-sem rc=" + std::to_string(q_sem_close(&sem)));
        } else if (cmd == "notrun") {
            say("notrun rc=" + std::to_string(q_qmgt_not_run()));
        } else if (cmd == "create-queue" && in >> arg) {
            say("create-queue rc=" + std::to_string(q_create_queue(&queue, 0, arg.c_str())));
        } else if (cmd == "open-queue" && in >> arg) {
            say("open-queue rc=" + std::to_string(q_open_queue(0, &queue, arg.c_str())));
        } else if (cmd == "write-cmd") {
            long type = 0, length = 0;
            int seed = 0;
            in >> type >> length >> seed;
            std::vector<unsigned char> record(static_cast<size_t>(std::max(length, 1L)));
            for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(seed + i);
            say("write-cmd rc=" + std::to_string(q_write_queue(&queue, type, length, record.data(), 0)));
        } else if (cmd == "read-cmd") {
            // The record lies between guard bytes that the read must leave alone.
            unsigned char area[QMGT_SUPCMD_SIZE + 64];
            std::memset(area, 0xEE, sizeof area);
            std::memset(area + 32, 0, QMGT_SUPCMD_SIZE);
            long length = -1;
            long rc = q_read_queue(&queue, 0, &length, area + 32, 0, 0, 0, 0);
            bool guards = true;
            for (size_t i = 0; i < 32; ++i) guards = guards && area[i] == 0xEE && area[32 + QMGT_SUPCMD_SIZE + i] == 0xEE;
            say("read-cmd rc=" + std::to_string(rc) + " length=" + std::to_string(length) +
                " guards=" + (guards ? "intact" : "broken") + " data=" + hex(area + 32, QMGT_SUPCMD_SIZE));
        } else if (cmd == "create-pipe" && in >> arg) {
            auto pipe = std::make_unique<QRXDOSMessageQueue>();
            long rc = q_create_pipe(arg.c_str(), pipe.get());
            pipes.push_back(std::move(pipe));
            say("create-pipe rc=" + std::to_string(rc));
        } else if (cmd == "open-pipe" && in >> arg) {
            auto pipe = std::make_unique<QRXDOSMessageQueue>();
            long rc = q_open_pipe(arg.c_str(), pipe.get());
            pipes.push_back(std::move(pipe));
            say("open-pipe rc=" + std::to_string(rc));
        } else if (cmd == "serve-pipe") {
            auto buf = std::make_unique<QMGTBUF>();
            long length = 0;
            long rc = q_read_pipe(pipes.empty() ? nullptr : pipes.back().get(), buf.get(), sizeof(QMGTBUF), &length,
                                  QMGT_REQUEST_MSG_TYPE);
            if (rc == 0) {
                buf->qmgtca.rc = QMGT_RC_WARNING;
                rc = q_write_pipe(pipes.back().get(), buf.get(), length, QMGT_REPLY_MSG_TYPE);
            }
            say("serve-pipe rc=" + std::to_string(rc) + " length=" + std::to_string(length));
        } else if (cmd == "transact") {
            auto request = std::make_unique<QMGTBUF>();
            auto reply = std::make_unique<QMGTBUF>();
            std::memset(request.get(), 0, sizeof(QMGTBUF));
            std::memset(reply.get(), 0, sizeof(QMGTBUF));
            request->request = QMGT_PUT;
            request->length = QMGT_MAX_TEXT;
            for (int i = 0; i < QMGT_MAX_TEXT; ++i) request->text[i] = static_cast<char>('A' + i % 26);
            long length = 0;
            long rc = q_transact_pipe(pipes.empty() ? nullptr : pipes.back().get(), reply.get(), sizeof(QMGTBUF),
                                      request.get(), sizeof(QMGTBUF), &length);
            bool same = std::memcmp(reply->text, request->text, QMGT_MAX_TEXT) == 0;
            say("transact rc=" + std::to_string(rc) + " length=" + std::to_string(length) + " reply-rc=" +
                std::to_string(reply->qmgtca.rc) + " text=" + (same ? "same" : "differs"));
        } else if (cmd == "gen-names") {
            int number = 0;
            in >> number;
            char appendix[4] = "", pipeName[QMGT_OBJ_NAME_SIZE] = "", semName[QMGT_OBJ_NAME_SIZE] = "";
            int rc = q_gen_pipe_name(number, appendix, pipeName, semName);
            say("gen-names rc=" + std::to_string(rc) + " appendix=" + appendix + " pipe=" + pipeName +
                " sem=" + semName);
        } else if (cmd == "create-event" && in >> arg) {
            say("create-event rc=" + std::to_string(q_create_event_sem(arg.c_str(), &event)));
        } else if (cmd == "open-event" && in >> arg) {
            say("open-event rc=" + std::to_string(q_open_event_sem(&event, arg.c_str())));
        } else if (cmd == "set-event") {
            say("set-event rc=" + std::to_string(q_set_event_sem(event, 0)));
        } else if (cmd == "clear-event") {
            say("clear-event rc=" + std::to_string(q_clear_event_sem(event)));
        } else if (cmd == "wait-event") {
            long ms = 0;
            in >> ms;
            say("wait-event rc=" + std::to_string(q_wait_event_sem(event, ms)));
        } else if (cmd == "alloc-seg" || cmd == "get-seg") {
            long size = 0;
            in >> arg >> size;
            QRX_Q_HSHM h{};
            int rc = cmd == "alloc-seg" ? q_alloc_shrseg(size, arg.c_str(), &h) : q_get_shrseg(arg.c_str(), &h);
            bool same = rc == 0 && h.address == segment.address;
            if (rc == 0) segment = h;
            say(cmd + " rc=" + std::to_string(rc) + (same ? " same" : ""));
        } else if (cmd == "forget-seg") {
            q_forget_shrseg();
            say("forget-seg rc=0");
        } else if (cmd == "poke" || cmd == "peek") {
            long offset = 0, value = 0;
            in >> offset >> value;
            auto* bytes = static_cast<unsigned char*>(segment.address);
            if (bytes && cmd == "poke") bytes[offset] = static_cast<unsigned char>(value);
            say(cmd + " rc=" + (bytes ? "0 byte=" + std::to_string(bytes[offset]) : std::string("6")));
        } else if (cmd == "fill") {
            long rc = 0, reason = 0, dos = 0, sql = 0, quorvel = 0;
            std::string function, requester, text;
            in >> rc >> reason >> dos >> sql >> quorvel >> function >> requester;
            std::getline(in >> std::ws, text);
            QMGTCA ca;
            qmgt_init_ca(ca, requester == "-" ? "" : requester.c_str());
            ca.router_rc = 7;
            ca.more_data = QMGT_MORE_DATA;
            ca.bt_rc = 9;
            fill_if_error(static_cast<uint16_t>(rc), reason, dos, sql, quorvel, "QRXCQGTX", function.c_str(),
                          text.c_str(), requester == "-" ? nullptr : &ca, "probe.cpp", 77);
            say("fill rc=" + std::to_string(ca.rc) + " reason=" + std::to_string(ca.reason) + " dos=" +
                std::to_string(ca.dos_rc) + " sql=" + std::to_string(ca.sql_code) + " quorvel=" +
                std::to_string(ca.quorvel_rc) + " router=" + std::to_string(ca.router_rc) + " more=" +
                std::to_string(ca.more_data) + " bt=" + std::to_string(ca.bt_rc));
        } else if (cmd == "quit") {
            break;
        } else {
            say("unknown command: " + line);
        }
    }
    return 0;
}
