// The supervisor of the queue management server: its start (domain id, the
// start-up check of the message database, the pipetable segment), its loop
// over the commands of "Q_Name", and the start of one request processor per
// attached requester.
//
// Any process of the instance may write to "Q_Name", so a command is taken
// apart field by field within its widths (qsupcmd.h), and an index that does
// not name the requester's entry is refused before anything is started or
// killed.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "dmnobjts/dmnobjts.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "osfacet/signals.h"
#include "qintern.h"
#include "qsupcmd.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmgtdb.h"
#include "qmanager/qpipetab.h"

namespace {

using qmanager::kModuleTable;

constexpr const char* kProcessor = "qrequest";
constexpr const char* kRunSem = "Q_Sem_Name_Run";
constexpr int32_t kDatabaseInUse = -1035;

using Command = qmanager::SupervisorCommand;
using qmanager::takeApart;

// Opens, releases and closes the semaphore of a done command, which wakes the
// program that waits on it; failures are traced under what (the loop goes on).
void wake(const char* what, const std::string& name) {
    void* sem = nullptr;
    if (int rc = q_open_sem(&sem, name.c_str()); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_supervisor", "q_open_sem", "%s: cannot open sem %s", what,
                   name.c_str());
        return;
    }
    if (int rc = q_clear_sem(sem); rc != 0)
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_supervisor", "q_clear_sem", "%s: cannot clear sem %s", what,
                   name.c_str());
    if (int rc = q_sem_close(&sem); rc != 0)
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_supervisor", "q_sem_close", "%s: cannot close sem %s", what,
                   name.c_str());
}

// The requester's entry under the pipetable lock (see findRequesterEntry); -1
// also when the table cannot be read.
long findEntry(long index, bool onlyAt, const std::string& requester, int32_t* pid) {
    _pipe_tab_elt* table = nullptr;
    void* lock = nullptr;
    long found = -1;
    if (q_lock_and_get_pipetable(&table, &lock) == 0)
        found = qmanager::findRequesterEntry(table, index, onlyAt, requester, pid);
    q_unlock_pipetable(&lock);
    return found;
}

// A command that its proof does not allow: a trace and a line in the
// diagnosis log for the operators.
void refuse(const std::string& text) {
    QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_NOT_AUTHORIZED, kModuleTable, "q_supervisor", "QrxdSenderGate", "%s",
               text.c_str());
    QRXDiagLog("QSERVERM", "q_supervisor", text.c_str(), "QMGT_", 32, 32);
}

// Any process of the instance's group may write the supervisor's queue, so a
// detach is taken only from the process the kernel proves as the one that
// holds the entry (it ends that requester's processor), and a terminate only
// from the system operator: root or the services' own account (it ends queue
// management).
// A detach that finds no entry goes on to its trace and the supervisor's end
// only for the system operator, so that no other account can end the server.
bool systemOperator(const QrxdProvenSender& who) {
    return who.uid == 0 || who.uid == static_cast<uint32_t>(geteuid());
}

bool detachProven(const Command& cmd, bool proven, const QrxdProvenSender& who) {
    int32_t client = 0;
    long at = -1;
    _pipe_tab_elt* table = nullptr;
    void* lock = nullptr;
    if (q_lock_and_get_pipetable(&table, &lock) == 0) {
        at = qmanager::findRequesterEntry(table, cmd.index, (cmd.option & QMGT_PAUSE) != 0, cmd.requester, nullptr);
        if (at >= 0) client = table[at].client_pid;
    }
    q_unlock_pipetable(&lock);
    if (proven && ((at >= 0 && who.pid == client) || (at < 0 && systemOperator(who)))) return true;
    char text[200];
    if (!proven)
        std::snprintf(text, sizeof text, "QMGT_DETACH of requester %s refused: the kernel does not confirm its sender",
                      cmd.requester.c_str());
    else
        std::snprintf(text, sizeof text, "QMGT_DETACH of requester %s refused: PID=%d (user id %u) does not hold its "
                      "entry", cmd.requester.c_str(), static_cast<int>(who.pid), who.uid);
    refuse(text);
    return false;
}

bool terminateProven(bool proven, const QrxdProvenSender& who) {
    if (proven && systemOperator(who)) return true;
    char text[200];
    if (!proven)
        std::snprintf(text, sizeof text, "QMGT_TERMINATE refused: the kernel does not confirm its sender");
    else
        std::snprintf(text, sizeof text, "QMGT_TERMINATE refused: PID=%d (user id %u) is not the system operator",
                      static_cast<int>(who.pid), who.uid);
    refuse(text);
    return false;
}

// True unless the process is known to be gone (its alive semaphore is absent).
bool lives(int32_t pid) { return localSignals == nullptr || localSignals->kill(pid, QRX_SIG_ALIVE) == 0; }

// The time a request processor has to end by itself after its detach reply;
// QRX_QMGT_DETACH_END_MS shortens it for tests (1 to 2000; unset: 2000), read once.
long detachEndWait() {
    constexpr long kDetachEndWait = 2000;
    static const long ms = [] {
        const char* v = std::getenv("QRX_QMGT_DETACH_END_MS");
        if (v == nullptr || *v == '\0') return kDetachEndWait;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        return (*end == '\0' && n > 0 && n <= kDetachEndWait) ? n : kDetachEndWait;
    }();
    return ms;
}

// Waits a bounded time for the process to end: true when it has. Its end
// wakes the wait (a pidfd); its alive mark, which goes with it, has the last
// word, looked at every 10 ms should it outlast the end.
bool endsByItself(int32_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(detachEndWait());
    auto left = [&] {
        return std::max<long>(0, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now())
                                                       .count()));
    };
    if (const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        while (poll(&ended, 1, static_cast<int>(left())) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    while (lives(pid)) {
        if (left() == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(10, left())));
    }
    return true;
}

// 0 to go on, 12 to stop the server.
int attach(const Command& cmd, bool proven, const QrxdProvenSender& who, const char* workstation,
           const char* domain) {
    int32_t client = 0;
    long at = -1;
    {
        _pipe_tab_elt* table = nullptr;
        void* lock = nullptr;
        if (q_lock_and_get_pipetable(&table, &lock) == 0) {
            at = qmanager::findRequesterEntry(table, cmd.index, true, cmd.requester, nullptr);
            if (at >= 0) client = table[at].client_pid;
        }
        q_unlock_pipetable(&lock);
    }
    if (at < 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_ENTRY_NOT_FOUND, kModuleTable, "q_supervisor", "",
                   "QMGT_ATTACH: no pipetable entry %ld for %s, command ignored", static_cast<long>(cmd.index),
                   cmd.requester.c_str());
        return 0;
    }
    // A processor is started only for the process that holds the entry: the
    // command of a requester that was killed before it was read may name an
    // entry that a later attach of the same name holds now.
    if (!proven || who.pid != client) {
        char text[200];
        std::snprintf(text, sizeof text, "QMGT_ATTACH of requester %s refused: %s", cmd.requester.c_str(),
                      proven ? "its sender does not hold the entry" : "the kernel does not confirm its sender");
        refuse(text);
        return 0;
    }
    long pid =
        q_spawn("qrequest.exe", cmd.pipeName.c_str(), workstation, domain, cmd.size.c_str(), cmd.requester.c_str());
    if (pid < 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_SPAWN_FAILED, kModuleTable, "q_supervisor", "q_spawn",
                   "cannot spawn qrequest processor for %s (neg. PID:%ld)", cmd.requester.c_str(), pid);
        return QMGT_RC_SEVERE;
    }
    QMGT_TRACE_AT(2, 0, 0, kModuleTable, "q_supervisor", "q_spawn", "qrequest processor started for %s, pid:%ld",
                  cmd.requester.c_str(), pid);
    _pipe_tab_elt* table = nullptr;
    void* lock = nullptr;
    if (q_lock_and_get_pipetable(&table, &lock) != 0) {
        q_unlock_pipetable(&lock);
        QMGT_TRACE(QMGT_RC_SEVERE, 0, kModuleTable, "q_supervisor", "q_lock_and_get_pipetable",
                   "unable to access pipetable");
        return QMGT_RC_SEVERE;
    }
    // The requester may have been killed meanwhile and its entry taken over:
    // the processor then finds no requester and ends.
    if (table[cmd.index].client_pid == client) table[cmd.index].processor_pid = static_cast<int32_t>(pid);
    q_unlock_pipetable(&lock);
    wake("QMGT_ATTACH", cmd.semName);
    return 0;
}

int detach(const Command& cmd) {
    if (cmd.option & QMGT_PAUSE) {
        if (findEntry(cmd.index, true, cmd.requester, nullptr) < 0 || q_pause_pipetable_entry(cmd.index) != 0) {
            QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_ENTRY_NOT_FOUND, kModuleTable, "q_supervisor", "",
                       "QMGT_DETACH: no pipetable entry %ld for %s, command ignored", static_cast<long>(cmd.index),
                       cmd.requester.c_str());
            return 0;
        }
        wake("QMGT_DETACH", cmd.semName);
        return 0;
    }
    QRX_Q_HSHM h{};
    if (q_get_shrseg("Q_Shrseg_Tab", &h) != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, 0, kModuleTable, "q_supervisor", "q_get_shrseg",
                   "QMGT_DETACH: cannot get pipetable shr mem");
        return QMGT_RC_SEVERE;
    }
    // The processor killed is the one of the entry that the detach removes, so
    // that an index naming another requester's entry ends nobody else's.
    int32_t pid = 0;
    const long at = findEntry(cmd.index, false, cmd.requester, &pid);
    if (at < 0) {
        q_delete_pipetable_entry(cmd.requester.c_str(), cmd.index);  // traces the missing entry
        return QMGT_RC_SEVERE;
    }
    // A request processor ends by itself after its detach reply; only one that
    // is still there after a short while is killed, and a kill that finds it
    // gone meanwhile is no failure.
    if (cmd.index >= 0 && pid > 0 && !endsByItself(pid)) {
        if (QRXDKillProcess(kProcessor, pid) != 0 && lives(pid)) {
            QMGT_TRACE(QMGT_RC_SEVERE, qrxdapi_reason, kModuleTable, "q_supervisor", "QRXDKillProcess",
                       "QMGT_DETACH: cannot kill request processor (pid:%ld)", static_cast<long>(pid));
            return QMGT_RC_SEVERE;
        }
    }
    if (q_delete_pipetable_entry(cmd.requester.c_str(), at) < 0) return QMGT_RC_SEVERE;
    wake("QMGT_DETACH", cmd.semName);
    return 0;
}

int terminate(const Command& cmd, QRXDOSMessageQueue* queue) {
    constexpr const char* kFunction = "q_supervisor";
    void* done = nullptr;
    if (int rc = q_open_sem(&done, cmd.semName.c_str()); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_open_sem", "QMGT_TERMINATE: cannot open sem %s",
                   cmd.semName.c_str());
        return QMGT_RC_SEVERE;
    }
    if (long rc = q_close_queue(queue); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_close_queue", "QMGT_TERMINATE: cannot close q");
        q_sem_close(&done);
        return QMGT_RC_SEVERE;
    }
    q_delete_pipetable();
    void* run = nullptr;
    if (int rc = q_open_sem(&run, kRunSem); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_open_sem", "QMGT_TERMINATE: cannot open sem %s",
                   kRunSem);
        q_sem_close(&done);
        return QMGT_RC_SEVERE;
    }
    int result = 0;
    if (int rc = q_clear_sem(run); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_clear_sem", "QMGT_TERMINATE: cannot clear sem %s",
                   kRunSem);
        result = QMGT_RC_SEVERE;
    }
    if (result == 0) {
        if (int rc = q_clear_sem(done); rc != 0) {
            QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_clear_sem",
                       "QMGT_TERMINATE: cannot clear sem %s", cmd.semName.c_str());
            result = QMGT_RC_SEVERE;
        }
    }
    if (int rc = q_sem_close(&done); rc != 0 && result == 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_sem_close", "QMGT_TERMINATE: cannot close sem %s",
                   cmd.semName.c_str());
        result = QMGT_RC_SEVERE;
    }
    if (int rc = q_sem_close(&run); rc != 0 && result == 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_sem_close", "QMGT_TERMINATE: cannot close sem %s",
                   kRunSem);
        result = QMGT_RC_SEVERE;
    }
    return result;
}

}  // namespace

int q_work_domain_id(char* workstation, char* domain) {
    QRXFuncTrace trace(qmanager::kComponent, "q_work_domain_id", __FILE__, __LINE__);
    workstation[0] = domain[0] = '\0';
    BTSysData sys{};
    RCODES rc{};
    const uint16_t record = 1;
    if (uint16_t code = BTAccess(TID_SYSDATA, &sys, 0, &record, &rc); code != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, code, kModuleTable, "q_work_domain_id", "BTAccess", "could not access SYSDATA");
        return QMGT_RC_SEVERE;
    }
    // The name field is 9 bytes; a name written without its terminator is
    // read over the whole field and cut like a longer one.
    const char* name = reinterpret_cast<const char*>(&sys);
    const size_t n = strnlen(name, sizeof sys.instanceName);
    const size_t kept = std::min<size_t>(n, QMGT_WORKSTATION_CHARS);
    std::memcpy(workstation, name, kept);
    workstation[kept] = '\0';
    std::memcpy(domain, name, kept);
    std::memset(domain + kept, 'X', QMGT_DOMAIN_CHARS - kept);
    domain[QMGT_DOMAIN_CHARS] = '\0';
    QMGT_TRACE_AT(2, 0, 0, kModuleTable, "q_work_domain_id", "", "Domain: %s, Workstation: %s", domain, workstation);
    return 0;
}

long q_spawn(const char* program, const char* pipeName, const char* workstation, const char* domain, const char* size,
             const char* requester) {
    QRXFuncTrace trace(qmanager::kComponent, "q_spawn", __FILE__, __LINE__);
    // The requester name comes from another process's command: each field is
    // quoted as needed so that it arrives as exactly one argument.
    const std::string arguments =
        QRXOSJoinArguments({pipeName ? pipeName : "", workstation ? workstation : "", domain ? domain : "",
                            size ? size : "", requester ? requester : "", "DEBUG"});
    QRXOSProcess process;
    if (process.start(program, arguments.c_str(), 0) != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, process.getLastError(), kModuleTable, "q_spawn", "QRXOSProcess::start",
                   "could not start request processor for requester %s", requester ? requester : "");
        return -1;
    }
    return process.getChildPid();
}

int q_starter(QMGTCA*) {
    QRXFuncTrace trace(qmanager::kComponent, "q_starter", __FILE__, __LINE__);
    q_forget_shrseg();
    q_forget_pipetable_lock();
    char workstation[QMGT_DOMAIN_CHARS + 1], domain[QMGT_DOMAIN_CHARS + 1];
    if (q_work_domain_id(workstation, domain) != 0) return QMGT_RC_SEVERE;
    int32_t checked = q_check_db("QRXQMSGC", domain);
    if (checked != 0 && checked != kDatabaseInUse) {
        QMGT_TRACE(QMGT_RC_SEVERE, checked, kModuleTable, "q_starter", "q_check_db", "error checking message db");
        return QMGT_RC_SEVERE;
    }
    QRX_Q_HSHM h{};
    if (int rc = q_alloc_shrseg(QMGT_PIPETABLE_SIZE, "Q_Shrseg_Tab", &h); rc != 0 || h.address == nullptr) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_starter", "q_alloc_shrseg",
                   "cannot allocate pipetable shr mem");
        return QMGT_RC_SEVERE;
    }
    std::memset(h.address, 0, QMGT_PIPETABLE_SIZE);
    return 0;
}

int q_supervisor(QMGTCA*) {
    QRXFuncTrace trace(qmanager::kComponent, "q_supervisor", __FILE__, __LINE__);
    constexpr const char* kFunction = "q_supervisor";
    std::unique_ptr<QMGTSUPCMD> record(new (std::nothrow) QMGTSUPCMD());
    if (!record) {
        QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_NO_MEMORY, kModuleTable, kFunction, "", "cannot allocate queue buffer");
        return QMGT_RC_SEVERE;
    }
    // The senders of the commands prove themselves beside the queue. The gate
    // comes first, so that whoever can open the queue can also prove itself.
    QrxdSenderGate gate;
    const char* group = QRXDQueryText(QRXD_QU_USERGROUP);
    if (int rc = gate.create(q_supervisor_gate_name(), group != nullptr ? group : ""); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "QrxdSenderGate", "cannot create the gate of the cmd q");
        return QMGT_RC_SEVERE;
    }
    QRXDOSMessageQueue queue;
    if (long rc = q_create_queue(&queue, 0, "Q_Name"); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_create_queue", "cannot create supervisor cmd q");
        return QMGT_RC_SEVERE;
    }
    char workstation[QMGT_DOMAIN_CHARS + 1], domain[QMGT_DOMAIN_CHARS + 1];
    if (q_work_domain_id(workstation, domain) != 0) return QMGT_RC_SEVERE;
    if (QRXDSendReady() != 0)
        QMGT_TRACE(QMGT_RC_SEVERE, qrxdapi_reason, kModuleTable, kFunction, "QRXDSendReady", "daemon call failed");

    for (bool stop = false; !stop;) {
        std::memset(record.get(), 0, sizeof *record);
        long length = 0;
        if (long rc = q_read_queue(&queue, 0, &length, record.get(), 0, 0, 0, 0); rc != 0) {
            QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, kFunction, "q_read_queue", "error reading from cmd q");
            return QMGT_RC_SEVERE;
        }
        const Command cmd = takeApart(*record);
        QrxdProvenSender who;
        // The proof covers the whole command record as its sender filled it.
        const bool proven = (cmd.command == QMGT_ATTACH || cmd.command == QMGT_DETACH ||
                             cmd.command == QMGT_TERMINATE) &&
                            gate.confirmRecord(record.get(), sizeof *record, &who);
        switch (cmd.command) {
            case QMGT_ATTACH:
                if (attach(cmd, proven, who, workstation, domain) != 0) return QMGT_RC_SEVERE;
                break;
            case QMGT_DETACH:
                if (detachProven(cmd, proven, who) && detach(cmd) != 0) return QMGT_RC_SEVERE;
                break;
            case QMGT_TERMINATE:
                if (!terminateProven(proven, who)) break;
                if (terminate(cmd, &queue) != 0) return QMGT_RC_SEVERE;
                stop = true;
                break;
            default:
                break;  // other commands are ignored
        }
    }
    return 0;
}
