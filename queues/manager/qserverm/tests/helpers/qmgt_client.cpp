// A program that uses the queue client API, for the end-to-end tests of queue
// management, driven line by line on its standard input; every command
// answers one line that starts with its word.
//   open NAME             opens the daemon API and signs on as NAME
//   signoff               signs off (the process then outlives a stop of the system)
//   attach REQ            qmgt_attach for requester REQ
//   detach REQ [pause]    qmgt_detach (option 0 or QMGT_PAUSE)
//   gate                  the socket path of the supervisor's gate
//   terminate             qmgt_terminate
//   req REQ ID            zeroes the request buffer: requester REQ, request ID
//   again ID              keeps the buffer (the last reply), request ID
//   set FIELD [TEXT]      a text field (the rest of the line; none: empty)
//   num FIELD N           option, next, key_kind, length, netw, reason (of the QMGTCA)
//   send                  qmgt with the buffer; the reply stays in it
//   entry REQ             the requester's pipetable entry (its object ids too)
//   hold N                makes and holds the names and pipe semaphore of entry
//                         number N (1 is the first), with no entry in the table
//   lock / unlock         takes and gives back the pipetable's lock, as every
//                         change of an entry does
//   objects APP           whether the pipe and pipe semaphore of appendix APP exist
//   names APP             which per-requester names of APP the daemon holds
//   flood N               writes N ignored commands into "Q_Name"
//   trace-level N         sets the queue trace level of the system data
//   log-level N           sets the log level of the system data
//   levels                the queue trace and log levels of the system data:
//                         "levels rc=0 trace=N log=M"
//   event NAME            creates the alarm event semaphore "<ALARM_SEMA name>NAME"
//                         and sets it, as a program that waits for an alarm
//   event-wait MS         waits up to MS ms for the alarm server to clear it
//   block-set             creates and sets the request block, as a starting server
//   block-clear           clears it
//   daemon-log-level N    sets the log level through the daemon (its own log too)
//   cycle REQ N QUEUE     requester REQ puts N messages of 1 KB into QUEUE, then gets
//                         each by its reference number and deletes it, as a program
//                         that moves messages does: "cycle rc=0 done=N", or the
//                         codes of the first request that failed
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alarmapi/quor.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "qmanager/qmanager.h"
#include "qmanager/qobjects.h"
#include "qmanager/qpipetab.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

struct Field {
    const char* name;
    size_t offset;
    size_t width;
};

const Field kTexts[] = {
    {"queues", offsetof(QMGTBUF, queues), sizeof(QMGTBUF::queues)},
    {"mrn", offsetof(QMGTBUF, mrn), sizeof(QMGTBUF::mrn)},
    {"key1", offsetof(QMGTBUF, key1), sizeof(QMGTBUF::key1)},
    {"queue", offsetof(QMGTBUF, queue), sizeof(QMGTBUF::queue)},
    {"tid", offsetof(QMGTBUF, tid), sizeof(QMGTBUF::tid)},
    {"createtime", offsetof(QMGTBUF, createtime), sizeof(QMGTBUF::createtime)},
    {"truid", offsetof(QMGTBUF, truid), sizeof(QMGTBUF::truid)},
    {"trfun", offsetof(QMGTBUF, trfun), sizeof(QMGTBUF::trfun)},
    {"comment", offsetof(QMGTBUF, comment), sizeof(QMGTBUF::comment)},
    {"ok", offsetof(QMGTBUF, ok), sizeof(QMGTBUF::ok)},
    {"ack", offsetof(QMGTBUF, ack), sizeof(QMGTBUF::ack)},
    {"text", offsetof(QMGTBUF, text), sizeof(QMGTBUF::text)},
};

std::string codes(const std::string& word, long rc, const QMGTCA& ca) {
    return word + " rc=" + std::to_string(rc) + " carc=" + std::to_string(ca.rc) + " reason=" +
           std::to_string(ca.reason) + " sql=" + std::to_string(ca.sql_code) + " dos=" + std::to_string(ca.dos_rc);
}

// The acknowledgement field up to its padding, blanks shown as '_' so that
// the field stays one word of the line.
std::string ackText(const QMGTBUF& b) {
    std::string a = text(b.ack, sizeof b.ack);
    while (!a.empty() && a.back() == ' ') a.pop_back();
    for (char& c : a)
        if (c == ' ') c = '_';
    return a;
}

// The trailer block of the message text ("{5:" on), blanks shown as '_';
// "-" without one.
std::string block5(const QMGTBUF& b) {
    std::string t = text(b.text, std::min<size_t>(b.length, sizeof b.text));
    const size_t at = t.find("{5:");
    if (at == std::string::npos) return "-";
    t.erase(0, at);
    for (char& c : t)
        if (c == ' ') c = '_';
    return t;
}

std::string summary(long rc, const QMGTBUF& b) {
    return codes("send", rc, b.qmgtca) + " mrn=" + text(b.mrn, sizeof b.mrn) + " createtime=" +
           text(b.createtime, sizeof b.createtime) + " queue=" + text(b.queue, sizeof b.queue) + " queues=" +
           text(b.queues, sizeof b.queues) + " count=" + std::to_string(b.qmgtstat.messages) + " inuse=" +
           std::to_string(b.qmgtstat.in_use) + " length=" + std::to_string(b.length) + " key1=" +
           text(b.key1, sizeof b.key1) + " key2=" +
           text(b.key2, sizeof b.key2) + " ack=" + ackText(b) + " block5=" + block5(b);
}

}  // namespace

int main() {
    auto buf = std::make_unique<QMGTBUF>();
    std::map<std::string, QMGTCA> cas;
    void* alarmEvent = nullptr;
    void* block = nullptr;
    void* tableLock = nullptr;
    auto caOf = [&](const std::string& name) -> QMGTCA& {
        auto it = cas.find(name);
        if (it == cas.end()) {
            QMGTCA ca;
            qmgt_init_ca(ca, name.c_str());
            it = cas.emplace(name, ca).first;
        }
        return it->second;
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, arg;
        in >> cmd;
        if (cmd.empty()) continue;
        if (cmd == "open" && in >> arg) {
            int rc = QRXDOpen();
            if (rc == 0) rc = QRXDSignon(arg.c_str());
            say("open rc=" + std::to_string(rc));
        } else if (cmd == "signoff") {
            say("signoff rc=" + std::to_string(QRXDSignoff()));
        } else if (cmd == "attach") {
            std::getline(in >> std::ws, arg);
            QMGTCA& ca = caOf(arg);
            int32_t rc = qmgt_attach(&ca);
            say(codes("attach", rc, ca));
        } else if (cmd == "detach" && in >> arg) {
            std::string option;
            in >> option;
            QMGTCA& ca = caOf(arg);
            int32_t rc = qmgt_detach(option == "pause" ? QMGT_PAUSE : QMGT_NULL, &ca);
            say(codes("detach", rc, ca));
        } else if (cmd == "terminate") {
            say("terminate rc=" + std::to_string(qmgt_terminate()));
        } else if (cmd == "req" && in >> arg) {
            long id = 0;
            in >> id;
            std::memset(buf.get(), 0, sizeof(QMGTBUF));
            buf->qmgtca = caOf(arg);
            buf->request = static_cast<uint16_t>(id);
            say("req rc=0");
        } else if (cmd == "again" && in >> arg) {
            buf->request = static_cast<uint16_t>(std::stoi(arg));
            say("again rc=0");
        } else if (cmd == "set" && in >> arg) {
            std::string value;
            std::getline(in >> std::ws, value);
            // "\n" in the value stands for a line end of the message text.
            for (size_t at; (at = value.find("\\n")) != std::string::npos;) value.replace(at, 2, "\r\n");
            const Field* f = nullptr;
            for (const Field& t : kTexts)
                if (arg == t.name) f = &t;
            bool ok = f != nullptr && value.size() < f->width;
            if (ok) {
                char* at = reinterpret_cast<char*>(buf.get()) + f->offset;
                std::memset(at, 0, f->width);
                std::memcpy(at, value.data(), value.size());
                if (arg == "text") buf->length = static_cast<uint16_t>(value.size());
            }
            say(std::string("set rc=") + (ok ? "0" : "8"));
        } else if (cmd == "num" && in >> arg) {
            long value = 0;
            in >> value;
            const auto v = static_cast<uint16_t>(value);
            bool known = true;
            if (arg == "option") buf->option = v;
            else if (arg == "next") buf->next = v;
            else if (arg == "key_kind") buf->key_kind = v;
            else if (arg == "length") buf->length = v;
            else if (arg == "netw") buf->netw = static_cast<int16_t>(v);
            else if (arg == "reason") buf->qmgtca.reason = static_cast<int32_t>(value);
            else known = false;
            say(std::string("num rc=") + (known ? "0" : "8"));
        } else if (cmd == "send") {
            int32_t rc = qmgt(buf.get());
            say(summary(rc, *buf));
        } else if (cmd == "entry" && in >> arg) {
            long index = -1;
            _pipe_tab_elt e{};
            int rc = q_search_pipe(arg.c_str(), &index, &e);
            say("entry rc=" + std::to_string(rc) + " index=" + std::to_string(index) + " state=" +
                std::to_string(e.state) + " client=" + std::to_string(e.client_pid) + " processor=" +
                std::to_string(e.processor_pid) + " pipe=" + std::to_string(e.pipe) + " sem=" +
                std::to_string(e.pipe_sem));
        } else if (cmd == "lock") {
            _pipe_tab_elt* table = nullptr;
            const int rc = q_lock_and_get_pipetable(&table, &tableLock);
            if (rc != 0) q_unlock_pipetable(&tableLock);
            say("lock rc=" + std::to_string(rc));
        } else if (cmd == "unlock") {
            say("unlock rc=" + std::to_string(q_unlock_pipetable(&tableLock)));
        } else if (cmd == "hold" && in >> arg) {
            // Makes and holds the names and pipe semaphore of entry number arg, as
            // an attach of this process does, with no entry in the table.
            char appendix[4] = "", pipeName[QMGT_OBJ_NAME_SIZE] = "", semName[QMGT_OBJ_NAME_SIZE] = "";
            void* sem = nullptr;
            int rc = q_gen_pipe_name(std::atoi(arg.c_str()), appendix, pipeName, semName);
            if (rc == 0) rc = q_init_pipe_sem(semName, &sem);
            say("hold rc=" + std::to_string(rc));
        } else if (cmd == "objects" && in >> arg) {
            char pipeName[QMGT_OBJ_NAME_SIZE] = "", semName[QMGT_OBJ_NAME_SIZE] = "";
            int a = q_get_name("Q_Pipe_Memory", arg.c_str(), QMGT_NAME_OPEN, pipeName);
            int b = q_get_name("Q_Sem_Pipe", arg.c_str(), QMGT_NAME_OPEN, semName);
            QRXDOSMessageQueue probe;
            void* sem = nullptr;
            int opened = b == 0 ? q_open_sem(&sem, semName) : -1;
            if (sem != nullptr) q_sem_close(&sem);
            say("objects rc=" + std::to_string(a | b) + " pipe=" + (a == 0 && probe.exists(pipeName) ? "1" : "0") +
                " sem=" + (opened == 0 ? "1" : "0"));
        } else if (cmd == "names" && in >> arg) {
            // A name that another living process holds cannot be registered.
            std::string held;
            for (const char* alias : {"Q_Pipe_Memory", "Q_Sem_Pipe", "Q_Sem_Attach", "Q_Sem_Detach", "Q_Sem_Pause"}) {
                char name[QRXD_RETURN_STRING_SIZE] = "";
                if (QRXDGetName(alias, name, 1, arg.c_str()) == 0)
                    QRXDClearResource(alias, arg.c_str());
                else
                    held += std::string(held.empty() ? "" : ",") + alias;
            }
            say("names rc=0 held=" + held);
        } else if (cmd == "flood" && in >> arg) {
            QRXDOSMessageQueue queue;
            long rc = q_open_queue(0, &queue, "Q_Name");
            int written = 0;
            QMGTSUPCMD ignored{};
            ignored.command = 99;
            for (int i = 0; rc == 0 && i < std::stoi(arg); ++i) {
                if (q_write_queue(&queue, QMGT_SUP_MSG_TYPE, sizeof ignored, &ignored, 0) != 0) break;
                ++written;
            }
            q_close_queue(&queue);
            say("flood rc=" + std::to_string(rc) + " written=" + std::to_string(written));
        } else if (cmd == "forge" && in >> arg) {
            // forge detach REQUESTER INDEX [prove] | forge terminate [prove]:
            // the supervisor command another process would write, with this
            // process's own proof when asked.
            QMGTSUPCMD forged{};
            std::string word;
            if (arg == "detach") {
                std::string requester;
                int32_t index = -1;
                in >> requester >> index;
                forged.command = QMGT_DETACH;
                forged.index = index;
                std::snprintf(forged.requester, sizeof forged.requester, "%s", requester.c_str());
                std::snprintf(forged.sem_name, sizeof forged.sem_name, "%s", "forged");
            } else {
                forged.command = QMGT_TERMINATE;
                forged.index = -1;
                std::snprintf(forged.requester, sizeof forged.requester, "%s", "qtermcmd");
                std::snprintf(forged.sem_name, sizeof forged.sem_name, "%s", "Q_Sem_Shutdown");
            }
            int proof = 0;
            if (in >> word && word == "prove")
                proof = QrxdSendRecordProof(q_supervisor_gate_name(), &forged, sizeof forged, 0);
            QRXDOSMessageQueue queue;
            long rc = q_open_queue(0, &queue, "Q_Name");
            if (rc == 0) rc = q_write_queue(&queue, QMGT_SUP_MSG_TYPE, sizeof forged, &forged, 0);
            q_close_queue(&queue);
            say("forge rc=" + std::to_string(rc) + " proof=" + std::to_string(proof));
        } else if (cmd == "gate") {
            // The socket path of the supervisor's gate, where senders prove their commands.
            say("gate path=" + QrxdSenderGatePath(q_supervisor_gate_name()));
        } else if (cmd == "trace-level" && in >> arg) {
            void* sys = nullptr;
            RCODES rc{};
            uint16_t code = BTGetTablePtr(TID_SYSDATA, &sys, &rc);
            if (code == 0) {
                int16_t level = static_cast<int16_t>(std::stoi(arg));
                std::memcpy(static_cast<char*>(sys) + offsetof(BTSysData, queueTraceLevel), &level, sizeof level);
            }
            say("trace-level rc=" + std::to_string(code));
        } else if (cmd == "log-level" && in >> arg) {
            void* sys = nullptr;
            RCODES rc{};
            uint16_t code = BTGetTablePtr(TID_SYSDATA, &sys, &rc);
            if (code == 0) {
                int16_t level = static_cast<int16_t>(std::stoi(arg));
                std::memcpy(static_cast<char*>(sys) + offsetof(BTSysData, logLevel), &level, sizeof level);
            }
            say("log-level rc=" + std::to_string(code));
        } else if (cmd == "levels") {
            void* sys = nullptr;
            RCODES rc{};
            uint16_t code = BTGetTablePtr(TID_SYSDATA, &sys, &rc);
            int16_t trace = 0, log = 0;
            if (code == 0) {
                std::memcpy(&trace, static_cast<char*>(sys) + offsetof(BTSysData, queueTraceLevel), sizeof trace);
                std::memcpy(&log, static_cast<char*>(sys) + offsetof(BTSysData, logLevel), sizeof log);
            }
            say("levels rc=" + std::to_string(code) + " trace=" + std::to_string(trace) + " log=" + std::to_string(log));
        } else if (cmd == "daemon-log-level" && in >> arg) {
            short log = 0, queueTrace = 0, routingTrace = 0;
            unsigned short rc = QRXDGetLogLevel(&log, &queueTrace, &routingTrace);
            if (rc == 0) rc = QRXDSetLogLevel(std::stoi(arg), queueTrace, routingTrace);
            say("daemon-log-level rc=" + std::to_string(rc));
        } else if (cmd == "event" && in >> arg) {
            char name[QMGT_OBJ_NAME_SIZE] = "";
            int rc = q_get_name("ALARM_SEMA", nullptr, QMGT_NAME_OPEN, name);
            if (rc == 0) rc = q_create_event_sem((name + arg).c_str(), &alarmEvent);
            if (rc == 0) rc = q_set_event_sem(alarmEvent, 0);
            say("event rc=" + std::to_string(rc));
        } else if (cmd == "event-wait" && in >> arg) {
            say("event-wait rc=" + std::to_string(q_wait_event_sem(alarmEvent, std::stol(arg))));
        } else if (cmd == "block-set") {
            // By its object name: the server holds the registration of the alias.
            char name[QMGT_OBJ_NAME_SIZE] = "";
            int rc = q_get_name("Q_Sem_Req_Block", nullptr, QMGT_NAME_OPEN, name);
            if (rc == 0) rc = q_create_event_sem(name, &block);
            if (rc == 0) rc = q_set_event_sem(block, 0);
            say("block-set rc=" + std::to_string(rc));
        } else if (cmd == "block-clear") {
            say("block-clear rc=" + std::to_string(q_clear_event_sem(block)));
        } else if (cmd == "cycle" && in >> arg) {
            long count = 0;
            std::string queue;
            in >> count >> queue;
            std::vector<std::string> mrns;
            int32_t rc = 0;
            auto fresh = [&](uint16_t request) {
                std::memset(buf.get(), 0, sizeof *buf);
                buf->qmgtca = caOf(arg);
                buf->request = request;
            };
            for (long i = 0; rc == 0 && i < count; ++i) {
                fresh(QMGT_PUT);
                std::strncpy(buf->queues, queue.c_str(), sizeof buf->queues - 1);
                buf->length = 1024;
                for (int k = 0; k < 1024; ++k) buf->text[k] = static_cast<char>('A' + k % 26);
                rc = qmgt(buf.get());
                mrns.push_back(text(buf->mrn, sizeof buf->mrn));
            }
            for (size_t i = 0; rc == 0 && i < mrns.size(); ++i) {
                fresh(QMGT_GET);
                buf->key_kind = QMGT_MRNQ;
                std::strncpy(buf->mrn, mrns[i].c_str(), sizeof buf->mrn - 1);
                std::strncpy(buf->queues, queue.c_str(), sizeof buf->queues - 1);
                rc = qmgt(buf.get());
                // The reply holds the message's keys: it is deleted as its holder.
                buf->request = QMGT_DELETE;
                if (rc == 0) rc = qmgt(buf.get());
            }
            say(rc == 0 ? "cycle rc=0 done=" + std::to_string(mrns.size()) : summary(rc, *buf));
        } else if (cmd == "quit") {
            break;
        } else {
            say("unknown command: " + line);
        }
    }
    return 0;
}
