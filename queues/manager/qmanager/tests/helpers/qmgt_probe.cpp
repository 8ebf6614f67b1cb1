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
//   hold-seg | release-seg       q_hold_shrseg | q_release_shrseg (an attach, a detach)
//   poke OFFSET BYTE | peek OFFSET   a byte of the last segment
//   fill RC REASON DOS SQL QUORVEL FUNCTION REQUESTER|- TEXT...
//                                fill_if_error into a QMGTCA (none for "-")
//   start | signon NAME          QRXDStart, QRXDSignon
//   make-table                   creates the pipetable segment and its lock
//   set-entries FROM TO STATE    entries FROM to TO get STATE and the name "F<index>"
//   add NAME...                  q_add_pipetable_entry for the requester NAME (blanks kept)
//   pause INDEX                  q_pause_pipetable_entry
//   entry INDEX                  the fields of an entry
//   search NAME... | delete INDEX NAME...   q_search_pipe, q_delete_pipetable_entry
//   empty                        q_empty_table
//   domain                       q_work_domain_id
//   supcmd CMD OPTION INDEX MS NAME...   sends a supervisor command for requester
//                                NAME (attach: its pipe from the last add) with its
//                                done semaphore, and waits for that up to MS ms
//   attach REQ | detach REQ      qmgt_attach, qmgt_detach of requester REQ
//   put REQ QUEUE TEXT           PUT of a new message ("\n" in TEXT: a line end)
//   route REQ QUEUE [MRN]        GET of the message MRN (default: that of the last
//                                reply) from QUEUE, then ROUTE of it
//   getnext REQ QUEUE            GETNEXT of the first free message of QUEUE
//   remove REQ                   DELETE of the message the last getnext handed out
//   status REQ QUEUE             STATUS of QUEUE
//   alarm NAME QUEUE             writes the event alarm NAME on QUEUE (its event
//                                name the queue name) into the control database
//   alarm-event NAME             creates the alarm event semaphore "<ALARM_SEMA>NAME"
//                                and sets it; wait-event then waits for the alarm
//   quit
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alarmdb/alarmdb.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "loglibry/loglibry.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmanager.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qobjects.h"
#include "qmanager/qpipetab.h"
#include "sqlconct/sqlconct.h"

namespace {

// What an add handed back, per requester.
struct Attached {
    long index = -1;
    char appendix[4] = "";
    char pipeName[QMGT_OBJ_NAME_SIZE] = "";
    char semName[QMGT_OBJ_NAME_SIZE] = "";
};

std::string restOf(std::istringstream& in) {
    std::string text;
    std::getline(in >> std::ws, text);
    return text;
}

_pipe_tab_elt* mappedTable() {
    QRX_Q_HSHM h{};
    if (q_get_shrseg("Q_Shrseg_Tab", &h) != 0) return nullptr;
    return static_cast<_pipe_tab_elt*>(h.address);
}

// Sends one supervisor command and waits for its done semaphore: the write's
// and the wait's codes.
std::string supervisorCommand(uint16_t command, uint16_t option, int32_t index, long waitMs,
                              const std::string& requester, const Attached* attached) {
    char appendix[4];
    std::snprintf(appendix, sizeof appendix, "%03u", static_cast<unsigned>(index + 1) % 1000u);
    if (attached != nullptr) std::memcpy(appendix, attached->appendix, sizeof appendix);
    const char* alias = command == QMGT_ATTACH   ? "Q_Sem_Attach"
                        : command == QMGT_DETACH ? "Q_Sem_Detach"
                                                 : "Q_Sem_Shutdown";
    char semName[QMGT_OBJ_NAME_SIZE] = "";
    int rc = q_get_name(alias, command == QMGT_TERMINATE ? nullptr : appendix, QMGT_NAME_CREATE, semName);
    void* sem = nullptr;
    if (rc == 0) rc = q_create_sem(semName, &sem);
    if (rc == 0) rc = q_sem_request(sem, 0);
    if (rc != 0) return "sem=" + std::to_string(rc);
    QRXDOSMessageQueue queue;
    long opened = -1;
    for (int i = 0; i < 200 && opened != 0; ++i) {
        opened = q_open_queue(0, &queue, "Q_Name");
        if (opened != 0) usleep(50000);
    }
    QMGTSUPCMD cmd{};
    cmd.command = command;
    cmd.option = option;
    cmd.index = index;
    std::snprintf(cmd.size, sizeof cmd.size, "%d", QMGT_BUFFER_SIZE);
    if (attached != nullptr) std::snprintf(cmd.pipe_name, sizeof cmd.pipe_name, "%s", attached->pipeName);
    std::snprintf(cmd.sem_name, sizeof cmd.sem_name, "%s", semName);
    std::snprintf(cmd.requester, sizeof cmd.requester, "%s", requester.c_str());
    // As the client calls do: every command carries its sender's proof.
    QrxdSendRecordProof(q_supervisor_gate_name(), &cmd, sizeof cmd, 0);
    long written = opened == 0 ? q_write_queue(&queue, QMGT_SUP_MSG_TYPE, sizeof cmd, &cmd, 0) : opened;
    int waited = written == 0 ? q_sem_request(sem, waitMs) : -1;
    q_clear_sem(sem);
    q_sem_close(&sem);
    QRXDFreeResource(alias, command == QMGT_TERMINATE ? "" : appendix);
    return "write=" + std::to_string(written) + " wait=" + std::to_string(waited);
}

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

// The requests of a requester through the client library: one buffer and one
// communication area per requester; a request starts from the last reply.
class Requests {
public:
    Requests() : buf_(std::make_unique<QMGTBUF>()) {}
    std::string attach(const std::string& name) { return codes("attach", qmgt_attach(&caOf(name)), caOf(name)); }
    std::string detach(const std::string& name) {
        return codes("detach", qmgt_detach(QMGT_NULL, &caOf(name)), caOf(name));
    }
    std::string put(const std::string& name, const std::string& queue, std::string text) {
        for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\r\n");
        start(name, QMGT_PUT);
        copy(buf_->queues, sizeof buf_->queues, queue);
        text.resize(std::min(text.size(), sizeof buf_->text - 1));
        std::memcpy(buf_->text, text.data(), text.size());
        buf_->length = static_cast<uint16_t>(text.size());
        return send("put");
    }
    std::string route(const std::string& name, const std::string& queue, std::string mrn) {
        if (mrn.empty()) mrn = lastMrn_;
        start(name, QMGT_GET);
        buf_->key_kind = QMGT_MRNQ;
        copy(buf_->queues, sizeof buf_->queues, queue);
        copy(buf_->mrn, sizeof buf_->mrn, mrn);
        std::string got = send("get");
        if (buf_->qmgtca.rc > 4) return got;
        buf_->request = QMGT_ROUTE;
        return send("route");
    }
    std::string getnext(const std::string& name, const std::string& queue) {
        start(name, QMGT_GETNEXT);
        copy(buf_->queues, sizeof buf_->queues, queue);
        std::string got = send("getnext");
        if (buf_->qmgtca.rc <= 4 && buf_->mrn[0] != '\0')
            held_ = {field(buf_->mrn, sizeof buf_->mrn), field(buf_->createtime, sizeof buf_->createtime),
                     field(buf_->queue, sizeof buf_->queue)};
        std::string t(buf_->text, std::min<size_t>(buf_->length, 60));
        for (size_t at; (at = t.find_first_of("\r\n")) != std::string::npos;) t.replace(at, 1, "|");
        return got + " text=" + t;
    }
    std::string remove(const std::string& name) {
        start(name, QMGT_DELETE);
        copy(buf_->mrn, sizeof buf_->mrn, held_.mrn);
        copy(buf_->createtime, sizeof buf_->createtime, held_.createtime);
        copy(buf_->queue, sizeof buf_->queue, held_.queue);
        return send("remove");
    }
    std::string status(const std::string& name, const std::string& queue) {
        start(name, QMGT_STATUS);
        copy(buf_->queues, sizeof buf_->queues, queue);
        return send("status");
    }

private:
    QMGTCA& caOf(const std::string& name) {
        auto it = cas_.find(name);
        if (it == cas_.end()) {
            QMGTCA ca;
            qmgt_init_ca(ca, name.c_str());
            it = cas_.emplace(name, ca).first;
        }
        return it->second;
    }
    void start(const std::string& name, uint16_t request) {
        std::memset(buf_.get(), 0, sizeof(QMGTBUF));
        buf_->qmgtca = caOf(name);
        buf_->request = request;
    }
    static void copy(char* field, size_t width, const std::string& text) {
        std::memset(field, 0, width);
        std::memcpy(field, text.data(), std::min(text.size(), width - 1));
    }
    static std::string field(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }
    static std::string codes(const std::string& word, long rc, const QMGTCA& ca) {
        return word + " rc=" + std::to_string(rc) + " reason=" + std::to_string(ca.reason);
    }
    std::string send(const std::string& word) {
        const int32_t rc = qmgt(buf_.get());
        const QMGTBUF& b = *buf_;
        if (b.mrn[0] != '\0') lastMrn_ = field(b.mrn, sizeof b.mrn);
        return codes(word, rc, b.qmgtca) + " mrn=" + field(b.mrn, sizeof b.mrn) + " createtime=" +
               field(b.createtime, sizeof b.createtime) + " queue=" + field(b.queue, sizeof b.queue) +
               " queues=" + field(b.queues, sizeof b.queues) + " count=" + std::to_string(b.qmgtstat.messages) +
               " inuse=" + std::to_string(b.qmgtstat.in_use);
    }

    std::unique_ptr<QMGTBUF> buf_;
    std::map<std::string, QMGTCA> cas_;
    std::string lastMrn_;
    // The message the last GETNEXT handed out, for DELETE.
    struct {
        std::string mrn, createtime, queue;
    } held_;
};

// An enabled event alarm on queue whose event name is the queue name, written
// in one unit of work: the SQL code of the failing step, or 0. The daemon
// registers the alarm's event name only while the system runs; before the
// start the definition is written all the same (register gives its answer).
int32_t writeEventAlarm(const std::string& name, const std::string& queue, int32_t* registered) {
    adt d{};
    std::snprintf(d.alarmName, sizeof d.alarmName, "%s", name.c_str());
    std::snprintf(d.eventName, sizeof d.eventName, "%s", queue.c_str());
    d.enabled = 1;
    d.flag = 'N';
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) return -900;
    int32_t code = SqlWriteADT(&d);
    *registered = code > 0 ? code : 0;
    if (code > 0) code = 0;
    if (code == 0) code = SqlWriteQEDT(name.c_str(), queue.c_str());
    if (code == 0)
        code = static_cast<int32_t>(SqlCommitWork());
    else
        SqlRollbackWork();
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    return code;
}

}  // namespace

int main() {
    void* sem = nullptr;
    void* event = nullptr;
    QRX_Q_HSHM segment{};
    QRXDOSMessageQueue queue;
    std::vector<std::unique_ptr<QRXDOSMessageQueue>> pipes;
    std::map<std::string, Attached> attached;
    void* tableLock = nullptr;
    Requests requests;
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
        } else if (cmd == "hold-seg") {
            q_hold_shrseg();
            say("hold-seg rc=0");
        } else if (cmd == "release-seg") {
            q_release_shrseg();
            segment = QRX_Q_HSHM{};
            say("release-seg rc=0");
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
        } else if (cmd == "start") {
            say("start rc=" + std::to_string(QRXDStart()));
        } else if (cmd == "signon" && in >> arg) {
            say("signon rc=" + std::to_string(QRXDSignon(arg.c_str())));
        } else if (cmd == "make-table") {
            int rc = q_alloc_shrseg(QMGT_PIPETABLE_SIZE, "Q_Shrseg_Tab", &segment);
            if (rc == 0) rc = q_create_sem("Q_Sem_Shared_Tab", &tableLock);
            say("make-table rc=" + std::to_string(rc));
        } else if (cmd == "set-entries") {
            long from = 0, to = 0, state = 0;
            in >> from >> to >> state;
            _pipe_tab_elt* table = mappedTable();
            for (long i = from; table != nullptr && i <= to; ++i) {
                std::memset(&table[i], 0, sizeof table[i]);
                table[i].state = static_cast<uint16_t>(state);
                std::snprintf(table[i].requester, sizeof table[i].requester, "F%ld", i);
                table[i].size = QMGT_BUFFER_SIZE;
            }
            say(std::string("set-entries rc=") + (table ? "0" : "12"));
        } else if (cmd == "add") {
            const std::string name = restOf(in);
            Attached a;
            QMGTCA ca;
            qmgt_init_ca(ca, name.c_str());
            int paused = -1;
            long size = QMGT_BUFFER_SIZE;
            void* pipeSem = nullptr;
            QRXDOSMessageQueue* pipe = nullptr;
            int rc = q_add_pipetable_entry(&ca, &a.index, &paused, &size, &pipeSem, a.appendix, a.pipeName, a.semName,
                                           &pipe);
            if (rc == 0) attached[name] = a;
            if (pipe != nullptr) pipes.emplace_back(pipe);  // kept open, destroyed at the end
            say("add rc=" + std::to_string(rc) + " index=" + std::to_string(a.index) + " paused=" +
                std::to_string(paused) + " size=" + std::to_string(size) + " appendix=" + a.appendix + " pipe=" +
                a.pipeName + " sem=" + a.semName + " held=" + (pipeSem ? "1" : "0") + " reason=" +
                std::to_string(ca.reason) + " carc=" + std::to_string(ca.rc));
        } else if (cmd == "pause") {
            long index = 0;
            in >> index;
            say("pause rc=" + std::to_string(q_pause_pipetable_entry(index)));
        } else if (cmd == "entry") {
            long index = 0;
            in >> index;
            _pipe_tab_elt* table = mappedTable();
            if (table == nullptr) {
                say("entry rc=12");
            } else {
                const _pipe_tab_elt& e = table[index];
                say("entry state=" + std::to_string(e.state) + " requester=" +
                    std::string(e.requester, strnlen(e.requester, sizeof e.requester)) + " client=" +
                    std::to_string(e.client_pid) + " processor=" + std::to_string(e.processor_pid) + " size=" +
                    std::to_string(e.size) + " ids=" + (e.pipe && e.pipe_sem ? "set" : "none"));
            }
        } else if (cmd == "search") {
            const std::string name = restOf(in);
            long index = -1;
            _pipe_tab_elt e{};
            int rc = q_search_pipe(name.c_str(), &index, &e);
            say("search rc=" + std::to_string(rc) + " index=" + std::to_string(index));
        } else if (cmd == "delete") {
            long index = 0;
            in >> index;
            const std::string name = restOf(in);
            say("delete rc=" + std::to_string(q_delete_pipetable_entry(name.c_str(), index)));
        } else if (cmd == "empty") {
            _table_req rows[QMGT_TABLE_REQ_ROWS];
            int n = q_empty_table(rows);
            std::string list;
            for (int i = 0; i < n; ++i)
                list += std::string(" ") + rows[i].requester + ":" + std::to_string(rows[i].state) + ":" +
                        std::to_string(rows[i].index);
            say("empty n=" + std::to_string(n) + list);
        } else if (cmd == "domain") {
            char workstation[QMGT_WORKSTATION_CHARS + 1] = "", domain[QMGT_DOMAIN_CHARS + 1] = "";
            int rc = q_work_domain_id(workstation, domain);
            say("domain rc=" + std::to_string(rc) + " workstation=" + workstation + " domain=" + domain);
        } else if (cmd == "supcmd") {
            long command = 0, option = 0, index = 0, waitMs = 0;
            in >> command >> option >> index >> waitMs;
            const std::string name = restOf(in);
            auto it = attached.find(name);
            say("supcmd " + supervisorCommand(static_cast<uint16_t>(command), static_cast<uint16_t>(option),
                                              static_cast<int32_t>(index), waitMs, name,
                                              it == attached.end() ? nullptr : &it->second));
        } else if (cmd == "attach" && in >> arg) {
            say(requests.attach(arg));
        } else if (cmd == "detach" && in >> arg) {
            say(requests.detach(arg));
        } else if (cmd == "put" && in >> arg) {
            std::string queue;
            in >> queue;
            say(requests.put(arg, queue, restOf(in)));
        } else if (cmd == "route" && in >> arg) {
            std::string queue, mrn;
            in >> queue >> mrn;
            say(requests.route(arg, queue, mrn));
        } else if (cmd == "getnext" && in >> arg) {
            std::string queue;
            in >> queue;
            say(requests.getnext(arg, queue));
        } else if (cmd == "remove" && in >> arg) {
            say(requests.remove(arg));
        } else if (cmd == "status" && in >> arg) {
            std::string queue;
            in >> queue;
            say(requests.status(arg, queue));
        } else if (cmd == "alarm" && in >> arg) {
            std::string queue;
            in >> queue;
            int32_t registered = 0;
            const int32_t rc = writeEventAlarm(arg, queue, &registered);
            say("alarm rc=" + std::to_string(rc) + " register=" + std::to_string(registered));
        } else if (cmd == "alarm-event" && in >> arg) {
            char name[QMGT_OBJ_NAME_SIZE] = "";
            int rc = q_get_name("ALARM_SEMA", nullptr, QMGT_NAME_OPEN, name);
            if (rc == 0) rc = q_create_event_sem((name + arg).c_str(), &event);
            if (rc == 0) rc = q_set_event_sem(event, 0);
            say("alarm-event rc=" + std::to_string(rc));
        } else if (cmd == "quit") {
            break;
        } else {
            say("unknown command: " + line);
        }
    }
    return 0;
}
