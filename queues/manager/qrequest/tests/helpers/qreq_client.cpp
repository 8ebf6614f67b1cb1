// A requester for the request processor tests, driven line by line on its
// standard input; every command answers one line that starts with its word.
//   open NAME              opens the daemon API, starts the system (when it has
//                          not started yet), signs on
//   tables WS [DIR [errorq]]  loads the sample control tables (workstation WS);
//                          with DIR, written there with HOLDQ left without
//                          routing rules, and with errorq rules for the router
//                          error queue ZBRERROR (its default queue ERRORQ)
//   table                  makes the pipetable and its lock
//   attach NAME            takes a pipetable entry: pipe made, pipe semaphore held
//   handshake PID          sends the proof of its account to the gate of the
//                          processor PID, releases the pipe semaphore, reads the
//                          attach reply
//   no-proof               the next handshakes and resumes send no proof
//   entry INDEX NAME       takes the names of pipetable entry INDEX for NAME
//   zero                   zeroes the request buffer
//   set FIELD [TEXT]       a text field (the rest of the line; none: empty)
//   num FIELD N            request, option, next, key_kind, length, inuse_override
//   fill FIELD C           the whole width of a text field with C, no zero
//   send                   writes the buffer (type 3) and reads the reply (type 8)
//   post                   writes the buffer only
//   read                   reads one reply
//   close                  closes the pipe and the pipe semaphore (after a detach)
//   resume PID             makes pipe and pipe semaphore again, releases the
//                          pause semaphore, then as handshake
//   hold-run               creates and holds "Q_Sem_Name_Run", as a running server
//   release-run            lets it go
//   ring-create            creates the alarm command ring
//   ring-count             the commands waiting in the ring
//   ring-read              takes one command off the ring
// A reply overwrites the buffer, as the client library does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "alarmapi/quor.h"
#include "basetool/fixedtext.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qobjects.h"
#include "qmanager/qpipetab.h"
#include "qrouter/router.h"
#include "smiset.h"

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
    {"requester", offsetof(QMGTBUF, qmgtca) + offsetof(QMGTCA, requester), sizeof(QMGTCA::requester)},
    {"mrn", offsetof(QMGTBUF, mrn), sizeof(QMGTBUF::mrn)},
    {"key1", offsetof(QMGTBUF, key1), sizeof(QMGTBUF::key1)},
    {"key2", offsetof(QMGTBUF, key2), sizeof(QMGTBUF::key2)},
    {"key3", offsetof(QMGTBUF, key3), sizeof(QMGTBUF::key3)},
    {"queue", offsetof(QMGTBUF, queue), sizeof(QMGTBUF::queue)},
    {"tid", offsetof(QMGTBUF, tid), sizeof(QMGTBUF::tid)},
    {"createtime", offsetof(QMGTBUF, createtime), sizeof(QMGTBUF::createtime)},
    {"queuetime", offsetof(QMGTBUF, queuetime), sizeof(QMGTBUF::queuetime)},
    {"comment", offsetof(QMGTBUF, comment), sizeof(QMGTBUF::comment)},
    {"ack", offsetof(QMGTBUF, ack), sizeof(QMGTBUF::ack)},
    {"txt4", offsetof(QMGTBUF, txt4), sizeof(QMGTBUF::txt4)},
    {"txt5", offsetof(QMGTBUF, txt5), sizeof(QMGTBUF::txt5)},
    {"text", offsetof(QMGTBUF, text), sizeof(QMGTBUF::text)},
};

const Field* textField(const std::string& name) {
    for (const Field& f : kTexts)
        if (name == f.name) return &f;
    return nullptr;
}

std::string summary(const std::string& word, long rc, const QMGTBUF& b) {
    const QMGTCA& ca = b.qmgtca;
    return word + " rc=" + std::to_string(rc) + " carc=" + std::to_string(ca.rc) + " reason=" +
           std::to_string(ca.reason) + " sql=" + std::to_string(ca.sql_code) + " dos=" + std::to_string(ca.dos_rc) +
           " router=" + std::to_string(ca.router_rc) + " quorvel=" + std::to_string(ca.quorvel_rc) +
           " bt=" + std::to_string(ca.bt_rc) + " request=" + std::to_string(b.request) + " mrn=" +
           text(b.mrn, sizeof b.mrn) + " createtime=" + text(b.createtime, sizeof b.createtime) + " queue=" +
           text(b.queue, sizeof b.queue) + " queues=" + text(b.queues, sizeof b.queues) + " count=" +
           std::to_string(b.qmgtstat.messages) + " inuse=" + std::to_string(b.qmgtstat.in_use) + " requester=" +
           text(ca.requester, sizeof ca.requester) + " key1=" + text(b.key1, sizeof b.key1);
}

// The sample tables with the workstation name, stamped as a finished load.
int loadTables(const char* workstation, const std::string& dir, bool errorQueueRules) {
    const char* root = std::getenv("QRX_PATH");
    std::string prefix = std::string(root ? root : ".") + "/samples/smi/";
    if (!dir.empty()) {
        smiset::ImageSet set = smiset::sampleSet();
        std::erase_if(set.route, [](const BTRouteRec& r) { return std::strcmp(r.sourceQueue, "HOLDQ") == 0; });
        if (errorQueueRules) {
            set.names.push_back(smiset::queueName(ROUTER_ERROR_QUEUE, BT_PURPOSE_ZBASE, 0));
            set.route.push_back(smiset::routeSource(3, ROUTER_ERROR_QUEUE, "ERRORQ"));
        }
        set.route[0] = smiset::routeHeader(static_cast<unsigned>(set.route.size() - 1));
        set.fillDirectory();
        std::string error;
        if (!smiset::writeImageSet(set, dir + "/", &error)) return 3;
        prefix = dir + "/";
    }
    RCODES rc{};
    if (BTLoadSMIFile(prefix.c_str(), &rc) != 0) return 1;
    void* sysdata = nullptr;
    void* directory = nullptr;
    if (BTGetTablePtr(TID_SYSDATA, &sysdata, &rc) != 0 || BTGetTablePtr(TID_DIRECTORY, &directory, &rc) != 0) return 2;
    std::memset(sysdata, 0, sizeof(BTSysData::instanceName));
    std::memcpy(sysdata, workstation, std::strlen(workstation) < 9 ? std::strlen(workstation) : 9);
    std::memcpy(static_cast<char*>(directory) - BT_OFF_DIRECTORY - BT_TOC_OFFSET, "Date:12:00:00", 14);
    return 0;
}

// How long a handshake waits for the gate of a processor that is starting.
constexpr long kGateWaitMs = 45000;

}  // namespace

int main() {
    auto buf = std::make_unique<QMGTBUF>();
    QRXDOSMessageQueue* pipe = nullptr;
    void* pipeSem = nullptr;
    void* tableLock = nullptr;
    void* runSem = nullptr;
    QRX_Q_HSHM segment{};
    quor_handle ring{};
    char appendix[4] = "", pipeName[QMGT_OBJ_NAME_SIZE] = "", semName[QMGT_OBJ_NAME_SIZE] = "";
    std::string requester;
    bool noProof = false;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, arg;
        in >> cmd;
        if (cmd.empty()) continue;
        if (cmd == "open" && in >> arg) {
            int rc = QRXDOpen();
            if (rc == 0) QRXDStart();  // the first one starts the system
            if (rc == 0) rc = QRXDSignon(arg.c_str());
            say("open rc=" + std::to_string(rc));
        } else if (cmd == "tables" && in >> arg) {
            std::string dir, rules;
            in >> dir >> rules;
            say("tables rc=" + std::to_string(loadTables(arg.c_str(), dir, rules == "errorq")));
        } else if (cmd == "table") {
            int rc = q_alloc_shrseg(QMGT_PIPETABLE_SIZE, "Q_Shrseg_Tab", &segment);
            if (rc == 0) rc = q_create_sem("Q_Sem_Shared_Tab", &tableLock);
            say("table rc=" + std::to_string(rc));
        } else if (cmd == "attach") {
            std::string name;
            std::getline(in >> std::ws, name);
            requester = name;
            QMGTCA ca;
            qmgt_init_ca(ca, name.c_str());
            long index = 0, size = QMGT_BUFFER_SIZE;
            int paused = 0;
            int rc = q_add_pipetable_entry(&ca, &index, &paused, &size, &pipeSem, appendix, pipeName, semName, &pipe);
            say("attach rc=" + std::to_string(rc) + " index=" + std::to_string(index) + " appendix=" + appendix +
                " pipe=" + pipeName);
        } else if (cmd == "handshake" || cmd == "resume") {
            long processor = 0;  // the processor's pid, which names its gate
            in >> processor;
            long rc = 0;
            if (cmd == "resume") {
                pipe = new QRXDOSMessageQueue();
                rc = q_init_pipe_sem(semName, &pipeSem);
                if (rc == 0) rc = q_create_pipe(pipeName, pipe);
                void* pause = nullptr;
                char pauseName[QMGT_OBJ_NAME_SIZE] = "";
                if (rc == 0) rc = q_get_name("Q_Sem_Pause", appendix, QMGT_NAME_OPEN, pauseName);
                if (rc == 0) rc = q_open_sem(&pause, pauseName);
                if (rc == 0) rc = q_clear_sem(pause);
                if (pause != nullptr) q_sem_close(&pause);
            }
            // The processor serves the account the kernel proves on its gate.
            if (rc == 0 && !noProof) {
                const std::string proof = q_attach_proof_record(pipeName, requester.c_str());
                rc = QrxdSendRecordProof(q_attach_gate_name(pipeName, processor), proof.data(), proof.size(),
                                         kGateWaitMs);
            }
            if (rc == 0) rc = q_clear_sem(pipeSem);
            long length = 0;
            std::memset(buf.get(), 0, sizeof(QMGTBUF));
            if (rc == 0) rc = q_read_pipe(pipe, buf.get(), sizeof(QMGTBUF), &length, QMGT_REPLY_MSG_TYPE);
            say(summary(cmd, rc, *buf) + " pid=" + std::to_string(buf->qmgtca.pid));
        } else if (cmd == "entry" && in >> arg) {
            // Takes over the names of entry INDEX for requester NAME (as a
            // process that found the entry paused would).
            std::string name;
            std::getline(in >> std::ws, name);
            requester = name;
            char digits[12];  // room for any int
            std::snprintf(digits, sizeof digits, "%03d", std::atoi(arg.c_str()) + 1);
            CopyFixedText(appendix, sizeof appendix, digits);
            int rc = q_get_name("Q_Pipe_Memory", appendix, QMGT_NAME_OPEN, pipeName);
            if (rc == 0) rc = q_get_name("Q_Sem_Pipe", appendix, QMGT_NAME_OPEN, semName);
            say("entry rc=" + std::to_string(rc) + " pipe=" + pipeName);
        } else if (cmd == "no-proof") {
            noProof = true;
            say("no-proof rc=0");
        } else if (cmd == "zero") {
            std::memset(buf.get(), 0, sizeof(QMGTBUF));
            say("zero rc=0");
        } else if (cmd == "set" && in >> arg) {
            std::string value;
            std::getline(in >> std::ws, value);
            const Field* f = textField(arg);
            if (f != nullptr && value.size() < f->width) {
                char* at = reinterpret_cast<char*>(buf.get()) + f->offset;
                std::memset(at, 0, f->width);
                std::memcpy(at, value.data(), value.size());
            }
            say(std::string("set rc=") + (f != nullptr && value.size() < f->width ? "0" : "8"));
        } else if (cmd == "fill" && in >> arg) {
            std::string c;
            in >> c;
            const Field* f = textField(arg);
            if (f != nullptr) std::memset(reinterpret_cast<char*>(buf.get()) + f->offset, c.empty() ? 'X' : c[0], f->width);
            say(std::string("fill rc=") + (f != nullptr ? "0" : "8"));
        } else if (cmd == "num" && in >> arg) {
            long value = 0;
            in >> value;
            const auto v = static_cast<uint16_t>(value);
            bool known = true;
            if (arg == "request") buf->request = v;
            else if (arg == "option") buf->option = v;
            else if (arg == "next") buf->next = v;
            else if (arg == "key_kind") buf->key_kind = v;
            else if (arg == "length") buf->length = v;
            else if (arg == "inuse_override") buf->inuse_override = v;
            else known = false;
            say(std::string("num rc=") + (known ? "0" : "8"));
        } else if (cmd == "send" || cmd == "post" || cmd == "read") {
            long rc = 0;
            // After a post the pipe may still hold that request: it has room
            // for one buffer only, so the write is repeated until it is taken.
            for (int i = 0; cmd != "read" && i < 2000; ++i) {
                rc = q_write_pipe(pipe, buf.get(), sizeof(QMGTBUF), QMGT_REQUEST_MSG_TYPE);
                if (rc != 8) break;
                usleep(10000);
            }
            if (cmd == "post") {
                say("post rc=" + std::to_string(rc));
                continue;
            }
            long length = 0;
            if (rc == 0) {
                std::memset(buf.get(), 0, sizeof(QMGTBUF));
                rc = q_read_pipe(pipe, buf.get(), sizeof(QMGTBUF), &length, QMGT_REPLY_MSG_TYPE);
            }
            say(summary(cmd, rc, *buf) + " length=" + std::to_string(length));
        } else if (cmd == "close") {
            long rc = pipe != nullptr ? q_close_pipe(pipe) : 0;
            delete pipe;
            pipe = nullptr;
            if (pipeSem != nullptr) {
                q_clear_sem(pipeSem);
                q_sem_close(&pipeSem);
            }
            say("close rc=" + std::to_string(rc));
        } else if (cmd == "hold-run") {
            int rc = q_create_sem("Q_Sem_Name_Run", &runSem);
            if (rc == 0) rc = q_sem_request(runSem, 0);
            say("hold-run rc=" + std::to_string(rc));
        } else if (cmd == "release-run") {
            say("release-run rc=" + std::to_string(q_clear_sem(runSem)));
        } else if (cmd == "ring-create") {
            quor_reason reason{};
            int rc = create_q(&ring, &reason);
            say("ring-create rc=" + std::to_string(rc) + " code=" + std::to_string(reason.code));
        } else if (cmd == "ring-count") {
            const quor_queue* q = static_cast<const quor_queue*>(ring.queue);
            int n = q == nullptr ? -1 : (q->write_index - q->read_index + 30) % 30;
            say("ring-count n=" + std::to_string(n));
        } else if (cmd == "ring-read") {
            quor_command command{};
            quor_reason reason{};
            int rc = read_q(&ring, &command, 0, &reason);
            say("ring-read rc=" + std::to_string(rc) + " command=" + std::to_string(command.command) + " receiver=" +
                text(command.receiver, sizeof command.receiver) + " queue=" +
                text(command.u.queue_put.queue, sizeof command.u.queue_put.queue) + " data=" +
                text(command.u.queue_put.data, sizeof command.u.queue_put.data));
        } else if (cmd == "quit") {
            break;
        } else {
            say("unknown command: " + line);
        }
    }
    return 0;
}
