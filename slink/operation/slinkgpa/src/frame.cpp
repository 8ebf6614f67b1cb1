// The program frame of the message process: start-up, the wait for the INIT
// command, the cycle and the end; and the real connections of GpaIo (pipes,
// semaphores, queue management, ZOV rows, segments, the engine's start).
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "gpa.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/kernelobj.h"
#include "osfacet/library.h"
#include "qmanager/qmanager.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "ufmsrvr/userrec.h"
#include "usereqs/abend.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "usereqs/osipipes.h"
#include "usereqs/pathname.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"
#include "usetabls/usetabls.h"

GpaState g;

namespace {

QRXDOSMessageQueue cmdPipe, retPipe, gpaOsiCmd, gpaOsiMsg, aevcOsiCmd, aevcOsiMsg;
// In the order they are made: GPA_OSI_C, GPA_OSI_M, AEVC_OSI_C, AEVC_OSI_M.
QRXOSSemaphore sems[4];
enum { SEM_GPA_C, SEM_GPA_M, SEM_AEVC_C, SEM_AEVC_M };

int writeOsiMsg(const fjkdint_s* record, long length, long* lastError) {
    const int rc = q_write_pipe(&gpaOsiMsg, record, length);
    if (rc == 0) sems[SEM_GPA_M].clear();
    else *lastError = gpaOsiMsg.getLastError();
    return rc;
}

int writeOsiCmd(const fjkdint_s* record) {
    const int rc = q_write_pipe(&gpaOsiCmd, record, FJK_DINT_SIZE);
    if (rc == 0) sems[SEM_GPA_C].clear();
    return rc;
}

int readOsiCmd(fjkdint_s* record) { return q_read_pipe(&aevcOsiCmd, record, FJK_DINT_SIZE); }
int readOsiMsg(fjkdint_s* record) { return q_read_pipe(&aevcOsiMsg, record, FJK_DINT_SIZE); }
// The kernel's word on who wrote each record of the command pipe.
QrxdSenderGate cmdGate;
// Operate RERID Avod: the right the operating GUI asks of its user.
constexpr int32_t kOperateRight = 1901;

// The ZIBOL user of an account is the account's name.
std::string accountName(uint32_t uid) {
    struct passwd pw {}, *found = nullptr;
    char buf[1024];
    if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) != 0 || !found) return "";
    return found->pw_name;
}

// A command is taken from a sender the kernel proves: this process's own
// account (the instance's, whose programs may already do whatever this
// process does), root, or the account of a user who holds the right to
// operate. Any other is refused with a line in the diagnosis log.
bool senderMayOperate(const fjkdint_s* record) {
    int32_t code = 0;
    std::memcpy(&code, record->data, sizeof code);
    char text[200];
    QrxdProvenSender who;
    if (!cmdGate.confirmRecord(record, FJK_PIPE_CARRIED, &who)) {
        std::snprintf(text, sizeof text, "GPA command %d refused: the kernel does not confirm its sender",
                      static_cast<int>(code));
    } else if (who.uid == 0 || who.uid == static_cast<uint32_t>(geteuid())) {
        return true;
    } else {
        const std::string user = accountName(who.uid);
        int held = 0;
        if (!user.empty() && SqlCheckRight(user.c_str(), kOperateRight, &held) == 0 && held) return true;
        std::snprintf(text, sizeof text, "GPA command %d from PID=%d (user id %u%s%s) refused: no right %d",
                      static_cast<int>(code), static_cast<int>(who.pid), who.uid, user.empty() ? "" : ", ",
                      user.c_str(), static_cast<int>(kOperateRight));
    }
    QRXDiagLog("SLINKGPA", " ", text, "SLINK", 32, 32);
    return false;
}

void keepPipesReached(bool lookNow);
bool reopenIfUnreached(const char* alias, QRXDOSMessageQueue& pipe);

// A refused command is dropped as if none had come. A read that found
// nothing may have found pipes that nobody reaches any more.
int readCmd(fjkdint_s* record, long waitMs) {
    const auto began = std::chrono::steady_clock::now();
    const int rc = waitMs > 0 ? read_gpa_cmd_wait(record, &cmdPipe, waitMs) : read_gpa_cmd(record, &cmdPipe);
    if (rc == -1)
        keepPipesReached(waitMs > 0 && std::chrono::steady_clock::now() - began < std::chrono::milliseconds(waitMs));
    if (rc != 0 || senderMayOperate(record)) return rc;
    return -1;
}
// The GUI that reads the answer may have made its pipe anew since the last look.
int writeRet(fjkdint_s* record) {
    reopenIfUnreached("GPA_RET_PIPE", retPipe);
    return write_gpa_ret(record, &retPipe);
}
// The arrival events of the send queues: the event semaphore of each alarm
// assigned to a send queue, which the alarm command server clears when a
// message lands in the queue. A queue without such an alarm has no event; it
// is looked at at the pace of its skip.
struct Arrival {
    std::string queue;
    QRXDOSEventSema event;
};
std::vector<std::unique_ptr<Arrival>> arrivals;
std::set<std::string> queuesLooked;
// A wait takes at most 64 handles; three are the pipes'.
constexpr size_t kMaxArrivals = QRXOSMultiSema::maxWaitHandles - 3;
constexpr long kIdleWaitMs = 200;

// The event semaphore names of the alarms assigned to queue, as the alarm
// command server reads them for a put into it.
std::vector<std::string> alarmEvents(const std::string& queue) {
    std::vector<std::string> names;
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return names;
    {
        rdx::Statement rows(c,
                            "SELECT a.EVENTNAME FROM QRXOADT a JOIN QRXOQEDT e ON e.ALARMNAME = a.ALARMNAME "
                            "WHERE e.QUEUENAME = ? AND a.ENABLED = 1 ORDER BY a.ALARMNAME");
        if (rows.bindChar(1, queue, 8).open() == 0) {
            std::string name;
            while (rows.fetch() == 0 && rows.columnText(1, &name) == 0) {
                while (!name.empty() && name.back() == ' ') name.pop_back();
                if (!name.empty()) names.push_back(name);
            }
            rows.close();
        }
    }
    c.close();
    return names;
}

// Opens (or makes) the arrival events of queue once and arms them: a set
// event holds its waiters until the alarm command server clears it.
void watchQueue(const std::string& queue) {
    if (queue.empty() || !queuesLooked.insert(queue).second) return;
    const std::vector<std::string> events = alarmEvents(queue);
    char prefix[QRXD_RETURN_STRING_SIZE] = {};
    if (events.empty() || QRXDGetName("ALARM_SEMA", prefix, 0, nullptr) != 0) return;
    for (const std::string& event : events) {
        if (arrivals.size() >= kMaxArrivals) return;
        std::string name = prefix + event;
        for (char& c : name)
            if (c == '\\') c = '_';
        auto a = std::make_unique<Arrival>();
        a->queue = queue;
        if (a->event.create(name.c_str()) != 0 || a->event.set() != 0) continue;
        const std::string text = queue + " " + name;
        fjkntrac("DGPA", "INF", '1', 1, 0, "arrival event", text.data(), static_cast<uint16_t>(text.size()));
        arrivals.push_back(std::move(a));
    }
}

void watchSendQueues() {
    for (int i = 0; i < g.n; ++i) {
        const lttentry_s* e = lttEntry(i);
        for (const char* q : e->snd_queue) {
            std::string name(q, strnlen(q, 8));
            while (!name.empty() && name.back() == ' ') name.pop_back();
            watchQueue(name);
        }
    }
}

// The idle wait of a cycle: until the engine writes a record, a message
// arrives in a watched send queue, or 200 ms have passed (the timers are
// checked in every cycle). The GPA message semaphore is the one this process
// releases for the engine: when the wait takes it, the engine has not yet
// taken its wake-up, so it is given back and the wait goes on without it.
void waitIdle() {
    watchSendQueues();
    const auto start = std::chrono::steady_clock::now();
    long index = -1;
    bool fired = false;
    for (bool own = true;; own = false) {
        QRXOSMultiSema set;
        if (own) set.add(sems[SEM_GPA_M].getHandle());
        set.add(sems[SEM_AEVC_C].getHandle());
        set.add(sems[SEM_AEVC_M].getHandle());
        for (const auto& a : arrivals) set.add(a->event);
        const long spent = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
        fired = spent < kIdleWaitMs && set.waitOne(kIdleWaitMs - spent, index) != nullptr;
        if (fired && !own) ++index;
        if (!fired || index != 0) break;
        sems[SEM_GPA_M].clear();
    }
    std::string woke = "time-out";
    if (fired && index == 1) woke = "AEVC_OSI_C";
    if (fired && index == 2) woke = "AEVC_OSI_M";
    if (fired && index >= 3) {
        Arrival& a = *arrivals[static_cast<size_t>(index - 3)];
        // Armed again before the queue is read: a put from now on wakes the
        // next wait.
        a.event.set();
        gpaQueueArrived(a.queue.c_str());
        woke = "arrival " + a.queue;
    }
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    const std::string text = woke + " after " + std::to_string(ms) + " ms";
    fjkntrac("DGPA", "INF", '1', 1, 0, "idle wait", text.data(), static_cast<uint16_t>(text.size()));
}

void* allocShared(long size, const char* alias) {
    static void* handles[2] = {};
    return my_alloc_shr(size, alias, std::strcmp(alias, "GPA_SEG_LTT") == 0 ? &handles[0] : &handles[1]);
}

int probeAdapter() {
    QRXOSLibrary library;
    return library.loadLibrary("x25adapter") == 0 ? 0 : 12;
}

long startEngine(long* pid) { return start_pgm("slengine", pid); }

void endEngine(long pid) {
    if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
}

void sleepSeconds(int seconds) {
    static const int secondMs = gpa_pause_second_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(seconds * secondMs));
}

[[noreturn]] void abend(const char* code) { fjknabnd(code); }

// The log takes the message fields of the request buffer, from their start.
// Its rows and the message counters are posted: the message is kept in its
// queue, the server waits for no disk for them, and a wait for each reply
// would put three more round trips to the log server on every message's way.
// A record that cannot be sent still ends the process; one the server cannot
// store ends the system.
int logMessage(const void* qbuf) {
    return QRXLogMessagelogPosted("", static_cast<const char*>(qbuf) + QMGTQBUF_OFFSET, 1);
}

void makeSemaphore(const char* alias, QRXOSSemaphore& sem) {
    char name[128] = {};
    const unsigned short rc = QRXDGetName(alias, name, 0, nullptr);
    if (rc != 0) gpaio.abend(("129 - could not create OSI_C semaphore, rc = " + std::to_string(rc)).c_str());
    if (sem.create(name, 0, 1) == 0) return;
    if (sem.open(name) == 0) return;
    gpaio.abend(("create/open  semphore failed " + std::to_string(sem.getLastError())).c_str());
}

void openGpaPipe(const char* alias, QRXDOSMessageQueue& pipe) {
    char name[128] = {};
    const unsigned short rc = QRXDGetName(alias, name, 0, nullptr);
    if (rc != 0) gpaio.abend(("129 - could not create OSI_C semaphore, rc = " + std::to_string(rc)).c_str());
    if (pipe.msgget(name, MSGQ_IPC_CREAT) != 0) gpaio.abend("110 - create pipe OSI_M failed");
}

// An operating GUI that finds no pipes makes them, and they die with it: a
// GUI started later makes new ones under the same names, and this process,
// still holding the old ones, would never read its INIT. So once a second of
// the pauses, or at once after a wait that ended early (the pipe's creator
// went), the process looks whether its pipes still reach anyone, and else
// opens them anew under their names (taking them over when nobody made
// them yet).
void keepPipesReached(bool lookNow) {
    static std::chrono::steady_clock::time_point nextLook{};
    const auto now = std::chrono::steady_clock::now();
    if (!lookNow && now < nextLook) return;
    nextLook = now + std::chrono::milliseconds(gpa_pause_second_ms());
    reopenIfUnreached("GPA_RET_PIPE", retPipe);
    reopenIfUnreached("GPA_CMD_PIPE", cmdPipe);
}

// Only a pipe that nobody reaches is opened anew: one this process made is
// held by others. True when it was.
bool reopenIfUnreached(const char* alias, QRXDOSMessageQueue& pipe) {
    if (!pipe.partnerGone()) return false;
    pipe.close();
    openGpaPipe(alias, pipe);
    const std::string text = std::string(alias) + " opened anew";
    fjkntrac("DGPA", "INF", '1', 1, 0, "gpa pipes", text.data(), static_cast<uint16_t>(text.size()));
    return true;
}

// The sender gate of the GPA command pipe, for the user group.
void openCommandGate() {
    char name[128] = {};
    const unsigned short rc = QRXDGetName("GPA_CMD_PIPE", name, 0, nullptr);
    if (rc != 0) gpaio.abend(("129 - could not resolve GPA_CMD_PIPE, rc = " + std::to_string(rc)).c_str());
    const char* group = QRXDQueryText(QRXD_QU_USERGROUP);
    const std::string groupName = group ? group : "";
    if (cmdGate.create(name, groupName.c_str()) != 0) gpaio.abend("110 - create sender gate of GPA_CMD_PIPE failed");
}

fjkdint_s* pipeRecord() {
    auto* r = static_cast<fjkdint_s*>(my_alloc(sizeof(fjkdint_s)));
    if (!r) gpaio.abend("100 - storage allocation failed");
    r->buf_len = FJK_DINT_SIZE;
    r->max_data_len = FJK_DINT_MAX_DATA;
    return r;
}

void traceRecord(const char* label, const fjkdint_s* r) {
    static fjkdint_s masked;
    fjkMaskRecord(r, FJK_DINT_SIZE, &masked, true);
    fjkntrac("DGPA", "INF", '1', 1, 0, label, &masked, 512);
}

// One read of the GPA command pipe, waiting up to waitMs for a command:
// true when one came.
bool readCommand(long waitMs = 0) {
    const int rc = gpaio.read_cmd(g.gpa_rec, waitMs);
    if (rc == -1) return false;
    if (rc != 0) gpaAbend(("read gpa cmd failed, rc = " + std::to_string(rc)).c_str());
    traceRecord("gpa cmd", g.gpa_rec);
    return true;
}

// The pipes are closed before the pause that follows: a message process
// started meanwhile must find their creator gone and take them over, or it
// would hold pipes that die with this process and never read the INIT sent
// to it.
void end() {
    if (g.head) g.head->stop = 1;
    qDetach();
    QRXDSignoff();
    for (QRXDOSMessageQueue* pipe : {&cmdPipe, &retPipe, &gpaOsiCmd, &gpaOsiMsg, &aevcOsiCmd, &aevcOsiMsg})
        pipe->close();
    cmdGate.close();
}

}  // namespace

bool gpaCycle() {
    gpaRefreshClock();
    if (g.head && g.head->abend) gpaAbend("125 - RERID Avod is abnormally terminated ");
    if (++g.cycle_count > 40) {
        g.cycle_count = 0;
        log_level = static_cast<short>(loglevel());
    }
    g.cycle_activity = false;
    if (readCommand()) {
        g.cycle_activity = true;
        gpaCommand(false);
        if (g.stop_request) return false;
    }
    if ((g.msg_window > 0 || g.cmd_window > 0) && !g.cbt_aborting && !g.gpaisust && !g.gpairesync) {
        if (g.msg_window > 0 && !gpaControlCycle()) gpaMessageCycle();
    }
    gpaReadEngineCommands();
    gpaReadEngineMessages();
    dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
    if (g.timer_flag) gpaTimerExpired();
    if (g.cbt_abort) {
        g.cbt_abort = false;
        g.gpairesync = 0;
        gpaAbortLink();
    }
    if (!g.gpaisust && !g.gpairesync) gpaSetProcessTimer();
    if (!g.cycle_activity) gpaio.wait_idle();
    if (g.cbt_aborting) {
        gpaSendCommand(7);
        g.cbt_aborting = false;
    }
    return !g.stop_request;
}

namespace {
GpaIo realIo() {
    GpaIo io{};
    io.write_osi_msg = writeOsiMsg;
    io.write_osi_cmd = writeOsiCmd;
    io.read_osi_cmd = readOsiCmd;
    io.read_osi_msg = readOsiMsg;
    io.read_cmd = readCmd;
    io.write_ret = writeRet;
    io.wait_idle = waitIdle;
    io.qmgt_attach = qmgt_attach;
    io.qmgt = qmgt;
    io.qmgt_detach = qmgt_detach;
    io.get_nlsn = get_nlsn;
    io.upd_nlsn = upd_nlsn;
    io.alloc_shared = allocShared;
    io.probe_adapter = probeAdapter;
    io.start_engine = startEngine;
    io.end_engine = endEngine;
    io.sleep_seconds = sleepSeconds;
    io.abend = abend;
    io.put_ring = put_msg;
    io.log_message = logMessage;
    io.count = QRXLogIncrementCounterPosted;
    return io;
}
}  // namespace

GpaIo gpaio = realIo();

void gpaRefreshClock() {
    const time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::memcpy(g.today8, text, 8);
    std::memcpy(g.today6, text + 2, 6);
    std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(g.now6, text, 6);
}

void gpaAllocate() {
    if (g.gpa_rec) return;
    g.gpa_rec = pipeRecord();
    g.ret_rec = pipeRecord();
    g.eng_rec = pipeRecord();
    g.cmd_rec = pipeRecord();
    g.spare_rec = pipeRecord();
    // The request buffer inside its larger block, as queue management's
    // callers keep it.
    g.qbuf = static_cast<QMGTBUF*>(my_alloc(33790));
    if (!g.qbuf) gpaio.abend("100 - storage allocation failed");
}

int gpaMain() {
    qrxab0 = 'G';
    qrxab1 = "------ critical error - SLINKGPA process ------\n\r";
    qrxab2 = "RERID AVOD is abnormally terminated \r\n";

    if (QRXDOpen() != 0) {
        QRXDiagLog("SLINKGPA", " ", ucaQRXDErrorMessage, "SLINK", 32, 32);
        CmdSayDaemonFailure("slinkgpa");
        fjknabnd("Attach to deamon failed");
    }
    if (QRXDSignon("slinkgpa") != 0) {
        QRXDiagLog("SLINKGPA", " ", ucaQRXDErrorMessage, "SLINK", 32, 32);
        CmdSayDaemonFailure("slinkgpa");
        fjknabnd("Process signon failed");
    }
    // The gate first: the operating GUI sends its first command soon after
    // the start and waits for the gate, not for the rest of the start.
    openCommandGate();
    makeSemaphore("QRXGPA_GPA_OSI_C_SEM", sems[SEM_GPA_C]);
    makeSemaphore("QRXGPA_GPA_OSI_M_SEM", sems[SEM_GPA_M]);
    makeSemaphore("QRXGPA_AEVC_OSI_C_SEM", sems[SEM_AEVC_C]);
    makeSemaphore("QRXGPA_AEVC_OSI_M_SEM", sems[SEM_AEVC_M]);

    gpaRefreshClock();
    log_level = 3;
    char path[256] = {};
    get_path_name(path);
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%sSLINKGPA.DAT", path);
    gpTRA->max_size = 0x300000;
    fjkxopen();

    init_use_sql();
    if (get_stk(tpz_stk, tpz_stk_kcv) != 0) gpaio.abend("128 - could not read STK ");
    if (tpz_stk_kcv[0] != ' ' && static_cast<unsigned char>(tpz_stk_kcv[0]) != 0xF0) {
        unsigned char storage[8];
        const unsigned char zeros[16] = {};
        tpz_storage_key(storage);
        fjkst1(zeros, storage, tpz_stk, tpz_stk);
        std::memset(storage, 0, sizeof storage);
    }

    // The PDU texts of the control records are composed from their fixed
    // pieces each time one is built (records.cpp): no templates to prepare.
    gpaAllocate();

    openGpaPipe("GPA_RET_PIPE", retPipe);
    openGpaPipe("GPA_CMD_PIPE", cmdPipe);
    attach_osipipes(&gpaOsiCmd, &gpaOsiMsg, &aevcOsiCmd, &aevcOsiMsg);

    g.cmd_window = 3;
    g.msg_window = 0;

    // Until INIT the process has nothing to do but take commands. It waits
    // on the command pipe, whose write wakes it, so that the operator's INIT
    // is taken at once; the 2 seconds of the look at the pipe only bound
    // each wait.
    static const long lookMs = 2L * gpa_pause_second_ms();
    while (!g.gpaiinok) {
        if (!readCommand(lookMs)) continue;
        const int32_t code = *reinterpret_cast<const int32_t*>(g.gpa_rec->data);
        if (code == GPA_CMD_INIT || code == GPA_CMD_TERMINATE) gpaCommand(true);
        if (g.stop_request) {
            end();
            sleepSeconds(5);
            return 0;
        }
    }
    // The link parameter command of INIT keeps its place in the command
    // window: the engine's acknowledgement of it gives it back.
    g.msg_window = 1;

    while (!g.head->abend && gpaCycle()) {
    }
    if (g.head->abend && !g.stop_request) gpaAbend("125 - RERID Avod is abnormally terminated ");
    end();
    if (g.stop_request) sleepSeconds(5);
    return 0;
}
