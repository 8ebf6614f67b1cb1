// QRXDDaemonMain: the daemon's start, its single-threaded main loop with the
// seven states, the dispatch of each command by state, the timer that bounds
// the wait of the queue read, the daemon process's signals, the final replies
// to the process that asked for a start or a stop, and the daemon's end.
//
// Signal handlers run on the signal reader thread: 2 and 15 only set marks,
// 20 and the layer's reap of a child the daemon started post a PRCDIED command
// into the daemon's own command queue, so that an ended process is handled in
// order with every other command.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "daemnapi/daemnapi.h"
#include "daemnapi/logfile.h"
#include "daemnapi/msgtext.h"
#include "daemnapi/sendergate.h"
#include "dmnintern.h"
#include "osfacet/msgcat.h"
#include "osfacet/process.h"
#include "osfacet/signals.h"
#include "osfacet/svcaccount.h"
#ifdef QRXD_WITH_LOGLIBRY
#include "kobj/kobj.h"
#include "loglibry/zaru.h"
#endif

namespace qrxd {

QrxdInstanceConfig cfg{};
DaemonState st;
QRXOSMessageQueue cmdQueue;
QRXOSMessageQueue replyQueue;

namespace {

const char* kMainLabel = "QRXDDaemonMain()";

// The kernel's word on who wrote each command record (see sendergate.h).
std::string cmdQueueName;
QrxdSenderGate senderGate;

// The commands whose sender waits for the reply: it must be alive when the
// daemon reads them. Unwaited commands (a sign-off, say) are often the
// sender's last act before it ends.
bool waitedCommand(uint16_t command) {
    switch (command) {
        case QRXD_CMD_REGP: case QRXD_CMD_REGR: case QRXD_CMD_STOP: case QRXD_CMD_STRT:
        case QRXD_CMD_QUERY: case QRXD_CMD_CONF: case QRXD_CMD_KILLP: case QRXD_CMD_VALSET:
        case QRXD_CMD_SETFG: case QRXD_CMD_CLRFG: case QRXD_CMD_FORCE: case QRXD_CMD_STATUS:
        case QRXD_CMD_STRTPRC:
            return true;
    }
    return false;
}

// The sender writes its own identity into the record. Every record must
// name the same process id as its type and lPid (the daemon types its reply
// with it), and the sender of a waited command must be a living process of the
// system. PRCDIED names the ended process, not its writer.
bool senderPlausible(const QrxdMsg& m) {
    if (m.usCommand == QRXD_CMD_PRCDIED) return true;
    if (m.lPid <= 0 || m.lMsgType != m.lPid) return false;
    return !waitedCommand(m.usCommand) || QrxdSenderValid(m);
}

// The answer 909 to a waited command that is not taken, so that its sender
// learns it at once instead of at the end of its wait.
void refuse(const QrxdMsg& m) {
    if (!m.usSync) return;
    alignas(Mesg) QrxdReply r;
    std::memset(&r, 0, sizeof r);
    r.usRc = QRXD_RC_NOT_ACCEPTED;
    r.usMsgCounter = m.usMsgCounter;
    Reply(m.lPid, &r, sizeof r);
}

// Any process that may write the queue can write any id into a record, also the
// daemon's own or another living process's: only a record whose sender the
// kernel confirms is taken (PRCDIED only from the daemon itself).
bool senderAcceptable(const QrxdMsg& m, uint32_t* uid) {
    // Every record empties the gate first, so that the proofs of records that
    // are dropped cannot fill it and hold up the senders behind them.
    const bool confirmed = senderGate.confirm(m, st.ownPid, uid);
    if (!senderPlausible(m)) {
        Log(1, kMainLabel, "Command %s of type %d with PID=%d dropped: the sender is not a living process "
            "of that id.", GetCmdString(m.usCommand), m.lMsgType, m.lPid);
        // Only a sender the kernel names is answered: the reply is typed for it.
        if (confirmed) refuse(m);
        return false;
    }
    if (!confirmed) {
        Log(1, kMainLabel, "Command %s of type %d with PID=%d dropped: the kernel does not confirm that "
            "process as its sender.", GetCmdString(m.usCommand), m.lMsgType, m.lPid);
        return false;
    }
    return true;
}

// The commands that start, stop or kill processes of the instance.
bool steeringCommand(uint16_t command) {
    switch (command) {
        case QRXD_CMD_STOP: case QRXD_CMD_FORCE: case QRXD_CMD_FATAL: case QRXD_CMD_STRT: case QRXD_CMD_CONF:
        case QRXD_CMD_KILLP: case QRXD_CMD_SIGPROC: case QRXD_CMD_SIGINST: case QRXD_CMD_STRTPRC:
            return true;
    }
    return false;
}

// The system operator, as the kernel knows the sender: root, the account the
// daemon runs under (its services and the command tools of the instance's
// administrator), or the instance's owner. Any of them may already signal
// every process of the instance itself; any other account of the user group
// may not have the daemon do it.
bool systemOperator(uint32_t uid) {
    if (uid == 0 || uid == static_cast<uint32_t>(geteuid())) return true;
    if (!cfg.szOwner[0]) return false;
    struct passwd pw {}, *found = nullptr;
    char buf[1024];
    return getpwnam_r(cfg.szOwner, &pw, buf, sizeof buf, &found) == 0 && found &&
           static_cast<uint32_t>(found->pw_uid) == uid;
}

// A steering command of another account is refused with 909 and a log line;
// its sender, proven by the kernel, learns it at once.
bool senderMaySteer(const QrxdMsg& m, uint32_t uid) {
    if (!steeringCommand(m.usCommand) || systemOperator(uid)) return true;
    Log(0, kMainLabel, "Command %s from PID=%d (user id %u) refused: only the system operator may start, stop or "
        "kill processes.", GetCmdString(m.usCommand), m.lPid, uid);
    refuse(m);
    return false;
}

// Text fields written by another process need not be terminated.
void terminateFields(QrxdMsg& m) {
    m.szProcessName[sizeof m.szProcessName - 1] = '\0';
    m.szAlias[sizeof m.szAlias - 1] = '\0';
    m.szAppendix[sizeof m.szAppendix - 1] = '\0';
    m.szTargetName[sizeof m.szTargetName - 1] = '\0';
    if (m.usCommand == QRXD_CMD_STRTPRC) m.szArgs[sizeof m.szArgs - 1] = '\0';
}

// When the next tick is due while the timer runs. Ticks keep the clock's pace:
// a client that sends commands without pause must not hold back the start
// waits and the stop's SHUTTIME.
std::chrono::steady_clock::time_point nextTick;

// The length of a tick: TIME seconds, unless the daemon's environment sets
// QRXD_TICK_MS to a number of milliseconds (1 to 65535000). Every wait still
// counts in ticks; a shorter tick only lets an instance step through its
// start and stop lists faster, as test instances do. A TIME of 0 still gives
// no ticks.
std::chrono::milliseconds tickLength{0};

std::chrono::milliseconds TickSetting() {
    const std::chrono::milliseconds configured = std::chrono::seconds(cfg.TIME);
    const char* text = std::getenv("QRXD_TICK_MS");
    if (text == nullptr || *text == '\0') return configured;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms < 1 || ms > 65535000L) {
        Log(1, kMainLabel, "QRXD_TICK_MS=%s is not a number of milliseconds from 1 to 65535000; a tick lasts "
            "TIME (%d seconds).", text, cfg.TIME);
        return configured;
    }
    Log(2, kMainLabel, "A tick lasts %ld ms (QRXD_TICK_MS) instead of TIME (%d seconds).", ms, cfg.TIME);
    return std::chrono::milliseconds(ms);
}

std::chrono::milliseconds TickLength() { return tickLength; }

void StartTimer() {
    if (!st.fTimerOn) nextTick = std::chrono::steady_clock::now() + TickLength();
    st.fTimerOn = 1;
    Log(6, "StartTimer()", "StartTimer(%d) has been called", cfg.TIME);
}

void StopTimer() {
    st.fTimerOn = 0;
    Log(6, "StopTimer()", "StopTimer() has been called");
}

// --- signals (reader thread) ---

// Both the signal reader thread and the layer's reaper thread post ends.
std::mutex postLock;

void postProcessEnded(long pid) {
    std::lock_guard<std::mutex> g(postLock);
    alignas(Mesg) QrxdMsg m;
    std::memset(&m, 0, sizeof m);
    m.lMsgType = static_cast<int32_t>(pid);
    m.lLength = QRXD_MSG_LENGTH;
    m.usMsgCounter = st.ownMsgCounter++;
    m.lPid = static_cast<int32_t>(pid);
    m.usCommand = QRXD_CMD_PRCDIED;
    CopyField(m.szProcessName, sizeof m.szProcessName, QRXD_DAEMON_PROCESS_NAME);
    QrxdSendSenderProof(cmdQueueName, m);
    WriteMsgPipe(reinterpret_cast<Mesg*>(&m), cmdQueue);
}

void onSignal20(int) {
    const long pid = localSignals ? localSignals->wait() : 0;
    Log(4, "ign()", "wait() received PID=%ld", pid);
    // The end of a child the daemon started comes from its reap, also when it
    // was killed or crashed and sent no signal; one notice for each end.
    if (QRXProcess::isStartedChild(pid)) return;
    postProcessEnded(pid);
}

// The reaper's thread: a child the daemon started has ended, however it ended.
void onChildReaped(long pid, long exitCode) {
    Log(4, "ign()", "Child PID=%ld has ended, exit code %ld.", pid, exitCode);
    postProcessEnded(pid);
}

void onSignal15(int) {
    st.pendingSignal15 = true;
    st.signalMark = true;
}

void onSignal2(int) {
    st.pendingSignal2 = true;
    st.signalMark = true;
}

void onAbortSignal(int) { std::abort(); }

void InstallSignals() {
    QRXOSStartSignals();
    if (!localSignals) return;
    localSignals->signal(11, onAbortSignal);
    localSignals->signal(10, onAbortSignal);
    localSignals->signal(1, QRX_SIG_IGN);
    localSignals->signal(QRX_SIG_CHILD_ENDED, onSignal20);
    QRXProcess::setEndNotice(onChildReaped);
    localSignals->signal(QRX_SIG_TERM, onSignal15);
    localSignals->signal(2, onSignal2);
}

void UninstallSignals() {
    if (!localSignals) return;
    QRXProcess::setEndNotice(nullptr);
    localSignals->signal(QRX_SIG_CHILD_ENDED, QRX_SIG_IGN);
    localSignals->signal(QRX_SIG_TERM, QRX_SIG_IGN);
    localSignals->signal(2, QRX_SIG_IGN);
}

void set_env(const char* name, const char* value) {
    if (setenv(name, value, 1) == 0) Log(5, "set_env()", "Environment variable was set: %s=%s", name, value);
}

void SetEnvVars() {
    set_env("RDXINSTANCE", cfg.szDbInstance);
    set_env("QRXD_IPC_DIR", cfg.szIpcDir);
    set_env("QRX_LOG_DIR", cfg.szLogDir);
}

// Creates a queue named by the IPC directory and the last component of the
// resolved name, exclusively, for the instance's user group: 0; 945 when it
// exists; else the queue's result.
long CreateQueue(QRXOSMessageQueue& queue, const char* resolved, std::string* created = nullptr) {
    const char* label = "CreateQueue()";
    const char* slash = std::strrchr(resolved, '/');
    const std::string last = slash ? slash + 1 : resolved;
    const std::string name = cfg.szIpcDir[0] ? std::string(cfg.szIpcDir) + "/" + last : last;
    // The queue of a daemon that was killed a moment ago is taken over once
    // the kernel has ended that daemon (the create waits for it): an existing
    // queue is a living daemon's.
    long rc = queue.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, cfg.szUserGroup);
    if (rc == 0) {
        Log(4, label, "Successfully created queue %s (grp:%s). RC: %ld", name.c_str(), cfg.szUserGroup, rc);
        if (created) *created = name;
        return 0;
    }
    Log(1, label, "Error creating queue %s (grp:%s): RC: %ld, Reason: %ld", name.c_str(), cfg.szUserGroup, rc,
        queue.getLastError());
    return rc == QRX_OS_EXISTS ? static_cast<long>(RC_QUEUE_EXISTS) : rc;
}

// The queue name of an alias, through the daemon's own name service; the
// fixed name that the daemon API opens when the configuration lacks it.
std::string QueueName(const char* alias, const char* fixed) {
    char name[QRXD_RETURN_STRING_SIZE] = "";
    if (QRXDGetName(alias, name, 0, nullptr) == 0 && name[0]) return name;
    Log(1, kMainLabel, "Alias %s is not defined; the queue is named %s.", alias, fixed);
    return fixed;
}

// Processes that were killed or crashed leave their mailslots and sender
// gates behind; the daemon clears them at its start and at the end of every
// stop (the gates also when it hears of an end).
void SweepMailslots() {
    const long removed = QRXOSSignal::sweepMailslots();
    if (removed > 0) Log(3, kMainLabel, "Mailslots of %ld ended processes removed.", removed);
    SweepSenderGates();
}

void NewRequester(int32_t pid) {
    if (st.requesterPid != 0 && st.requesterPid != pid) AnswerCommand(st.requesterPid, QRXD_RC_TAKEN_OVER, "");
    st.requesterPid = pid;
}

// The final reply to the recorded requester: at ZBLUP after a start, at IDLE
// after a stop.
void FinalReply() {
    if (st.requesterPid != 0) {
        if (st.usState == QRXD_STATE_ZBLUP) {
            if (st.pendingReply == PENDING_START) AnswerCommand(st.requesterPid, 0, "");
        } else if (st.pendingReply == PENDING_START || st.pendingReply == PENDING_STOP) {
            AnswerCommand(st.requesterPid, st.pendingReply == PENDING_START ? QRXD_RC_START_SHUTDOWN : 0, "");
            // The requester reads its reply before the daemon goes.
            if (usForceInternalShutdown) std::this_thread::sleep_for(std::chrono::milliseconds(2 * QrxdSecondMs()));
        }
    }
    st.pendingReply = PENDING_NONE;
    st.requesterPid = 0;
}

void RejectCommand(QrxdMsg* m) {
    Log(2, kMainLabel, "Command %s rejected in state %s.", GetCmdString(st.usCommand), StateName(st.usState));
    if (m && m->usSync) {
        alignas(Mesg) QrxdReply r;
        std::memset(&r, 0, sizeof r);
        const uint16_t c = m->usCommand;
        const bool never = c == QRXD_CMD_TOUCH || c == QRXD_CMD_KILLP || c == QRXD_CMD_PRCDIED || c < 1 || c > 26;
        r.usRc = never ? QRXD_RC_NOT_ACCEPTED : QRXD_RC_WRONG_STATE;
        r.usMsgCounter = m->usMsgCounter;
        Reply(m->lPid, &r, sizeof r);
    }
    st.usCommand = 0;
    st.fReadNext = true;
}

void StartRequest(QrxdMsg* m, uint16_t mode) {
    st.fBtAttached = false;
    StartTimer();
    st.usMode = mode;
    NewRequester(m->lPid);
    st.pendingReply = PENDING_START;
    if (mode == MODE_RUN) ConsoleLine(GL(2150, cfg.szZibolName), st.requesterPid);
    QrxdProcessDef* start = mode == MODE_RUN ? cfg.pStartList : cfg.pConfStartList;
    // The mode's stop list is chosen even for an empty start list, so that
    // the next stop works through it.
    st.pActualStopProcess = mode == MODE_RUN ? cfg.pStopList : cfg.pConfStopList;
    if (start) {
        st.pActualStartProcess = start;
        st.usCommand = QRXD_CMD_STRTL;
        st.usState = QRXD_STATE_STRUP;
        st.fReadNext = false;
    } else {
        SystemUp();
    }
}

void StopRequest(QrxdMsg* m, bool force) {
    if (!force) {
        if (uint16_t n = AnyFlagSet()) {
            // The number comes from a process: its text is taken without
            // filling inserts, which its caller cannot supply.
            char text[QRX_MSG_BUFFER_SIZE] = "";
            QRXGetMessage2("msgcatmain.dll", text, n);
            AnswerCommand(m->lPid, QRXD_RC_HELD_OFF, text);
            return;
        }
    } else if (m->szProcessName[0]) {
        Log(1, kMainLabel, "State: %s, Command: FORCE received from process %s (PID=%d).", StateName(st.usState),
            m->szProcessName, m->lPid);
    } else {
        Log(1, kMainLabel, "State: %s, Command: FORCE received from process with PID=%d.", StateName(st.usState),
            m->lPid);
    }
    const bool up = st.usState == QRXD_STATE_ZBLUP;
    NewRequester(m->lPid);
    st.pendingReply = PENDING_STOP;
    if (up) ConsoleLine(GL(2156, cfg.szZibolName), st.requesterPid);
    BeginStop();
}

void FatalRequest(QrxdMsg* m) {
    if (m->szProcessName[0])
        Log(1, kMainLabel, "State: %s, Command: F_FATAL received from process %s (PID=%d).", StateName(st.usState),
            m->szProcessName, m->lPid);
    else
        Log(1, kMainLabel, "State: %s, Command: F_FATAL received from process with PID=%d.", StateName(st.usState),
            m->lPid);
    // During the start wait the start requester learns at the end that the
    // start ended in a shutdown.
    if (st.usState == QRXD_STATE_ZBLUP) st.pendingReply = PENDING_STOP;
    BeginStop();
}

void ShutdownTick() {
    --st.ShutdownTimer;
    if (st.ShutdownTimer == 0) {
        StopEndAbnormal();
        return;
    }
    Log(4, kMainLabel, "Actual value of ShutdownTimer: %d.", st.ShutdownTimer);
    if (CountAliveRunning() == 0) StopEndNormal(true);
}

void Dispatch(QrxdMsg* m) {
    const uint16_t s = st.usState;
    const uint16_t c = st.usCommand;
    auto handled = [&](int level) {
        const char* name = s == QRXD_STATE_WTSTRT && c == QRXD_CMD_STATUS ? "STSTRT" : StateName(s);
        Log(level, kMainLabel, "state: %s, command: %s.", name, GetCmdString(c));
    };
    if (s == QRXD_STATE_STRUP || s == QRXD_STATE_SHUTD) {
        const uint16_t internal = s == QRXD_STATE_STRUP ? QRXD_CMD_STRTL : QRXD_CMD_STOPL;
        if (c != internal) {
            RejectCommand(m);
            return;
        }
        handled(3);
        if (s == QRXD_STATE_STRUP)
            StartStep();
        else
            StopStep();
        return;
    }
    if (s < QRXD_STATE_IDLE || s > QRXD_STATE_CHKSHUT) {
        Log(1, kMainLabel, "Invalid state %d detected.", s);
        st.usCommand = 0;
        st.fReadNext = true;
        return;
    }
    const bool idle = s == QRXD_STATE_IDLE;
    const bool starting = s == QRXD_STATE_WTSTRT;
    const bool up = s == QRXD_STATE_ZBLUP;
    const bool stopping = s == QRXD_STATE_WTSTOP;
    const bool checking = s == QRXD_STATE_CHKSHUT;
    // Internal commands and ticks carry no message; everything else does.
    if (!m && c != QRXD_CMD_TIMTC) {
        RejectCommand(nullptr);
        return;
    }
    st.fReadNext = true;
    switch (c) {
        case QRXD_CMD_REGP:
            if (!(starting || up || stopping)) return RejectCommand(m);
            handled(2);
            RegisterProcess(m);
            if (starting) StartWaitEvent();
            break;
        case QRXD_CMD_REGR:
            if (idle && m->usRegFlags != 0) return RejectCommand(m);
            handled(3);
            ReplyWith(m, RegResource);
            break;
        case QRXD_CMD_DREGR:
            if (idle) return RejectCommand(m);
            handled(2);
            DeRegResource(m);
            break;
        case QRXD_CMD_DREGP:
            if (idle) return RejectCommand(m);
            handled(2);
            DeRegisterProcess(m->lPid);
            if (checking && !cfg.pRunningList) StopEndNormal(false);
            if (stopping) StopEntryEnded(m->lPid);
            break;
        case QRXD_CMD_CLDD:
            if (!up) return RejectCommand(m);
            handled(2);
            break;
        case QRXD_CMD_TIMTC:
            handled(3);
            if (starting)
                StartWaitTick();
            else if (stopping)
                StopWaitTick();
            else if (checking)
                ShutdownTick();
            break;
        case QRXD_CMD_STOP:
        case QRXD_CMD_FORCE:
            if (!(starting || up)) return RejectCommand(m);
            handled(2);
            StopRequest(m, c == QRXD_CMD_FORCE);
            break;
        case QRXD_CMD_STRT:
        case QRXD_CMD_CONF:
            if (!idle) return RejectCommand(m);
            handled(2);
            StartRequest(m, c == QRXD_CMD_STRT ? MODE_RUN : MODE_CONF);
            break;
        case QRXD_CMD_QUERY:
            handled(3);
            ReplyWith(m, AnswerQuery);
            break;
        case QRXD_CMD_DELR:
            if (idle) return RejectCommand(m);
            handled(2);
            ClearAlias(m->szAlias, m->szAppendix);
            break;
        case QRXD_CMD_TERM:
            if (!idle) return RejectCommand(m);
            usForceInternalShutdown = 0;
            handled(2);
            st.fTerminate = true;
            break;
        case QRXD_CMD_SIGINST:
            if (idle) return RejectCommand(m);
            handled(2);
            KillInstances(m);
            break;
        case QRXD_CMD_READY:
            if (!(starting || up || stopping)) return RejectCommand(m);
            handled(2);
            ReadyProcess(m);
            if (starting) StartWaitEvent();
            break;
        case QRXD_CMD_SIGPROC:
            if (idle) return RejectCommand(m);
            handled(2);
            KillProcessPID(m);
            break;
        case QRXD_CMD_KILLP:
            if (idle) return RejectCommand(m);
            handled(2);
            KillProcess(m);
            break;
        case QRXD_CMD_VALSET:
            handled(2);
            ReplyWith(m, SetDaemonValue);
            StartTimer();
            break;
        case QRXD_CMD_SETFG:
            handled(2);
            SetFlag(m);
            break;
        case QRXD_CMD_CLRFG:
            handled(2);
            ClearFlag(m);
            break;
        case QRXD_CMD_STATUS:
            handled(3);
            AnswerStatusQuery(m);
            break;
        case QRXD_CMD_FATAL:
            if (!(starting || up)) return RejectCommand(m);
            handled(2);
            FatalRequest(m);
            break;
        case QRXD_CMD_STRTPRC:
            if (!up) return RejectCommand(m);
            handled(2);
            ReplyWith(m, StartReqPrc);
            break;
        default:  // TOUCH, STOPL and STRTL from outside, unknown codes
            RejectCommand(m);
            break;
    }
}

// The daily test of the daemon log, at the first turn of each day in ZBLUP.
void DailyLogSwitch() {
    const time_t now = Now();
    struct tm today;
    localtime_r(&now, &today);
    char day[3];
    std::snprintf(day, sizeof day, "%d", today.tm_mday);
    if (std::strcmp(day, st.lastDay) == 0) return;
    Log(1, kMainLabel, "Now check if log file has to be switched.");
    CheckSwitchDaemonLogFile();
    Log(1, kMainLabel, "LogSaveLog() is called now ...");
    int rc = 0;
#ifdef QRXD_WITH_LOGLIBRY
    rc = LogSaveLog();
#endif
    Log(1, kMainLabel, "LogSaveLog() was called. usRc=%d", rc);
    StartTimer();
    std::memcpy(st.lastDay, day, sizeof day);
}

// One command read from the queue, or a time-out turned into a tick: 0 with
// the command in the buffer; 1 for a tick; -1 when reading failed.
int ReadCommand(QrxdMsg* m, QrxdDaemonEvent* running, bool* first) {
    std::memset(m, 0, sizeof *m);
    m->lLength = QRXD_MSG_LENGTH;
    if (*first) {
        *first = false;
        if (running) running->set();
    }
    // A wait of 0 or less is a wait without limit: a TIME of 0 gives no ticks.
    // While the timer runs the read waits only until the next tick is due.
    long timeout = 0;
    const bool ticking = st.fTimerOn && cfg.TIME > 0;
    if (ticking) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            nextTick += TickLength();
            if (nextTick <= now) nextTick = now + TickLength();
            return 1;
        }
        timeout = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count());
    }
    Log(6, kMainLabel, "ReadMsgPipe (q_cmd_handle) is called now. lTimeout=%ld", timeout);
    long rc = ReadMsgPipe(reinterpret_cast<Mesg*>(m), cmdQueue, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, timeout);
    Log(6, kMainLabel, "ReadMsgPipe (q_cmd_handle) returns %ld", rc);
    if (rc == MSGQ_RCV_TIMEOUT) {
        if (ticking) nextTick = std::chrono::steady_clock::now() + TickLength();
        return 1;
    }
    if (rc != 0) {
        LogText(0, kMainLabel, GL(2004, static_cast<int>(rc)));
        return -1;
    }
    return 0;
}

void RunLoop(QRXDDaemonMainParms* parms) {
    QrxdMsg* m = st.pMsg;
    bool first = true;
    for (;;) {
        if (st.usState == QRXD_STATE_IDLE) st.fStartFailed = false;
        bool haveCommand = true;
        bool readThisTurn = false;
        if (st.signalMark.exchange(false)) {
            bool tick = false;
            if (st.pendingSignal2.exchange(false)) st.fTerminate = true;
            if (st.pendingTick.exchange(false)) {
                tick = true;
                if (st.fReadNext) st.usCommand = QRXD_CMD_TIMTC;
            }
            st.pendingSignal15 = false;  // changes nothing
            if (st.fReadNext && !tick) haveCommand = false;
        } else if (st.fReadNext) {
            int r = ReadCommand(m, parms ? parms->hEvtDaemonRunning : nullptr, &first);
            if (r < 0) break;
            if (r == 1) {
                st.pendingTick = true;
                st.signalMark = true;
                continue;
            }
            readThisTurn = AcceptCommand(*m);
            haveCommand = readThisTurn;
        }

        if (st.usState == QRXD_STATE_ZBLUP) DailyLogSwitch();

        const bool shuttingDown = st.usState == QRXD_STATE_STRUP || st.usState == QRXD_STATE_WTSTRT ||
                                  st.usState == QRXD_STATE_ZBLUP;
        if (usForceInternalShutdown && shuttingDown) {
            Log(2, kMainLabel, "Internal force of shutdown.");
            st.usState = QRXD_STATE_SHUTD;
            st.usCommand = QRXD_CMD_STOPL;
            st.fReadNext = false;
            Dispatch(nullptr);
        } else if (haveCommand) {
            HandleCommand(readThisTurn ? m : nullptr);
        }
        if (st.fTerminate) break;
    }
}

}  // namespace

bool AcceptCommand(QrxdMsg& m) {
    terminateFields(m);
    uint32_t uid = 0;
    if (!senderAcceptable(m, &uid) || !senderMaySteer(m, uid)) return false;
    st.usCommand = m.usCommand;
    if (m.szProcessName[0])
        Log(4, kMainLabel, "State: %s  Command %s received from process %s (PID=%d, MsgCounter=%d)",
            StateName(st.usState), GetCmdString(st.usCommand), m.szProcessName, m.lPid, m.usMsgCounter);
    else
        Log(4, kMainLabel, "State: %s  Command %s received from process with PID=%d (MsgCounter=%d)",
            StateName(st.usState), GetCmdString(st.usCommand), m.lPid, m.usMsgCounter);
    return true;
}

void HandleCommand(QrxdMsg* m) {
    if (m && st.usCommand == QRXD_CMD_PRCDIED) {
        HandleDiedProcess(m->lPid);
        st.usCommand = 0;
        StopEntryEnded(m->lPid);
        return;
    }
    if (st.usState == QRXD_STATE_IDLE) {
        DetachControlTables();
        StopTimer();
    }
    Dispatch(m);
}

const char* StateName(uint16_t state) {
    static const char* const names[] = {"IDLE", "STRUP", "WTSTRT", "ZBLUP", "SHUTD", "WTSTOP", "CHKSHUT"};
    if (state >= 1 && state <= 7) return names[state - 1];
    static thread_local char unknown[40];
    std::snprintf(unknown, sizeof unknown, "(unknown), value=%d", state);
    return unknown;
}

void BeginStop() {
    st.usState = QRXD_STATE_SHUTD;
    st.usCommand = QRXD_CMD_STOPL;
    st.fReadNext = false;
}

void SystemUp() {
    st.usState = QRXD_STATE_ZBLUP;
    Log(2, kMainLabel, st.usMode == MODE_CONF ? "ZIBOL is up now (customization mode)."
                                              : "ZIBOL is up now (running mode).");
    FinalReply();
    if (cfg.usTraceLevel < 5) cfg.usTraceLevel = cfg.LOGLEVEL;
    st.pActualStartProcess = nullptr;
    st.usCommand = 0;
    st.fReadNext = true;
}

void EnterCheckShutdown() {
    st.usState = QRXD_STATE_CHKSHUT;
    st.ShutdownTimer = cfg.SHUTTIME;
    Log(3, kMainLabel, "ShutdownTimer started (%d seconds).", cfg.SHUTTIME);
    ConsoleLine(GL(2157), st.requesterPid);
    st.usCommand = 0;
    st.fReadNext = true;
}

void StopEndNormal(bool fromTick) {
    st.usState = QRXD_STATE_IDLE;
    if (usForceInternalShutdown) {
        if (fromTick) Log(1, kMainLabel, "Terminate now, because shutdown internally forced.");
        st.fTerminate = true;
    }
    if (st.fStartFailed) ConsoleLine(GL(2183), st.requesterPid);
    FinalReply();
    FreeAliasResources();
    FreeRunningList(&cfg.pRunningList, true);
    Log(3, kMainLabel, "ZIBOL has shut down normally.");
    SweepMailslots();
    st.usCommand = 0;
    st.fReadNext = true;
}

void StopEndAbnormal() {
    std::string names;
    for (const QrxdInstance* i = cfg.pRunningList; i; i = i->pNext) AppendStopName(names, i);
    if (!names.empty()) {
        ConsoleLine(GL(2158), st.requesterPid);
        Log(1, kMainLabel, "Following processes will now be stopped: \n%s", names.c_str());
        for (QrxdInstance* i = cfg.pRunningList; i; i = i->pNext) TermProcess(i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * QrxdSecondMs()));
    Log(2, kMainLabel, "Processes which are still active will now be handled according to killflag ...");
    for (QrxdInstance* i = cfg.pRunningList; i; i = i->pNext) KillPrc(i);
    FreeAliasResources();
    FreeRunningList(&cfg.pRunningList, true);
    FreeRunningList(&cfg.pGraveList, false);
    Log(3, kMainLabel, "ZIBOL has shut down abnormally.");
    SweepMailslots();
    st.usState = QRXD_STATE_IDLE;
    if (usForceInternalShutdown) {
        Log(1, kMainLabel, "Terminate now, because shutdown internally forced.");
        st.fTerminate = true;
    }
    FinalReply();
    st.usCommand = 0;
    st.fReadNext = true;
}

// A queue that the daemon cannot create ends it before it serves anyone: the
// log and whoever started it (on standard error) learn why.
void SayQueueFailure(const char* text, const std::string& why) {
    LogText(0, kMainLabel, text);
    std::fprintf(stderr, "%s (%s; object folder %s)\n", text, why.c_str(), kobj::objectDir().c_str());
    // The likeliest cause when it holds: the account is not in the user group
    // that the objects are made for.
    const struct group* g = cfg.szUserGroup[0] ? getgrnam(cfg.szUserGroup) : nullptr;
    if (g != nullptr) {
        gid_t groups[256];
        const int n = getgroups(256, groups);
        bool member = getegid() == g->gr_gid;
        for (int i = 0; i < n; ++i) member = member || groups[i] == g->gr_gid;
        if (!member) {
            const struct passwd* pw = getpwuid(geteuid());
            const std::string hint = std::string("The account ") + (pw ? pw->pw_name : "of the daemon") +
                                     " is not a member of the instance's group " + cfg.szUserGroup +
                                     ", for which its objects are made: usermod -aG " + cfg.szUserGroup + " " +
                                     (pw ? pw->pw_name : "<account>");
            LogText(0, kMainLabel, hint.c_str());
            std::fprintf(stderr, "%s\n", hint.c_str());
        }
    }
    std::fflush(stderr);
}

// What a queue's failure code means, for that line.
std::string QueueErrorText(long code) {
    const char* meaning = "see the daemon log";
    switch (code) {
        case QRX_OS_ACCESS_DENIED: meaning = "access denied"; break;
        case QRX_OS_EXISTS: meaning = "an object of that name exists"; break;
        case QRX_OS_CREATE_FAILED:
        case MSGQ_RC_CREATE_FAILED: meaning = "its objects could not be made"; break;
        case MSGQ_RC_SEMA_FAILED: meaning = "its semaphores could not be made"; break;
        case MSGQ_RC_NO_SPACE: meaning = "no space"; break;
        default: break;
    }
    return "queue error " + std::to_string(code) + ": " + meaning;
}

bool CreateDaemonQueues() {
    long rc = CreateQueue(cmdQueue, QueueName("QRXD_CMD_QUEUE", QRXD_CMD_QUEUE_NAME).c_str(), &cmdQueueName);
    if (rc != 0) {
        if (rc == RC_QUEUE_EXISTS)
            PrtToScreen(GL(2165));
        else
            SayQueueFailure(GL(2002, QRXD_CMD_QUEUE_NAME), QueueErrorText(cmdQueue.getLastError()));
        return false;
    }
    if (int err = senderGate.create(cmdQueueName, cfg.szUserGroup)) {
        Log(1, kMainLabel, "Error creating the sender socket %s of queue %s: errno %d",
            QrxdSenderGatePath(cmdQueueName).c_str(), cmdQueueName.c_str(), err);
        SayQueueFailure(GL(2002, QRXD_CMD_QUEUE_NAME), std::string("its sender socket: ") + std::strerror(err));
        cmdQueue.close();
        return false;
    }
    rc = CreateQueue(replyQueue, QueueName("QRXD_RPLY_QUEUE", QRXD_REPLY_QUEUE_NAME).c_str());
    if (rc != 0) {
        senderGate.close();
        cmdQueue.close();
        if (rc == RC_QUEUE_EXISTS)
            PrtToScreen(GL(2165));
        else
            SayQueueFailure(GL(2003, QRXD_REPLY_QUEUE_NAME), QueueErrorText(replyQueue.getLastError()));
        return false;
    }
    return true;
}

void SweepSenderGates() {
    const long gates = QrxdSweepSenderGates();
    if (gates > 0) Log(3, "SweepSenderGates()", "Sender gates of %ld ended processes removed.", gates);
}

}  // namespace qrxd

using namespace qrxd;

void QrxdDaemonEvent::set() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
    cond_.notify_all();
}

bool QrxdDaemonEvent::wait(long timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    if (timeoutMs < 0) {
        cond_.wait(guard, [this] { return set_; });
        return true;
    }
    return cond_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
}

long QRXDDaemonMain(QRXDDaemonMainParms* parms) {
    cfg = *parms->pConfig;
    st.ownPid = static_cast<int32_t>(getpid());
    // The daemon and all it starts run under the service account, never as
    // root: its log is open by now, and nothing after this needs root. The
    // daemon alone keeps the right to signal the operators' programs.
    if (int e = QRXOSBecomeServiceAccount(true); e != 0) {
        Log(0, kMainLabel, "The service account %s cannot be taken (errno %d); the daemon ends.", QRXOSServiceUser(), e);
        return 1;
    }
    InstallSignals();
    SetEnvVars();

    Log(2, kMainLabel, "ZIBOL control process started (PID=%d).", st.ownPid);
    Log(2, kMainLabel, "ZIBOL name        : %s", cfg.szZibolName);
    Log(2, kMainLabel, "Instance name     : %s", cfg.szDbInstance);
    Log(2, kMainLabel, "Instance owner    : %s", cfg.szOwner);
    Log(2, kMainLabel, "IpcDirectory      : %s", cfg.szIpcDir);
    Log(2, kMainLabel, "EnvironDirectory  : %s", cfg.szEnvDir);
    Log(2, kMainLabel, "NLSPATH           : %s", cfg.szNlsDir);
    Log(2, kMainLabel, "Logging Directory : %s", cfg.szLogDir);
    tickLength = TickSetting();
    if (QrxdSecondMs() != 1000)
        Log(2, kMainLabel, "A second of the daemon's pauses lasts %ld ms (QRXD_SECOND_MS).", QrxdSecondMs());

    // The daemon's own calls of the daemon API are answered by its handler.
    if (PushPrcHandle(&GlobalQRXDpPrcHandle) == 0) {
        CopyField(GlobalQRXDpPrcHandle->szProcessName, sizeof GlobalQRXDpPrcHandle->szProcessName,
                  QRXD_DAEMON_PROCESS_NAME);
        GlobalQRXDpPrcHandle->lPid = st.ownPid;
        GlobalQRXDpPrcHandle->pfnCmdHandler = DaemonSelfHandler;
    }

    if (!CreateDaemonQueues()) std::exit(-1);
    SweepMailslots();

    st.pMsg = new (std::nothrow) QrxdMsg;
    if (!st.pMsg) {
        LogText(0, kMainLabel, GL(2007));
    } else {
        st.usState = QRXD_STATE_IDLE;
        st.usCommand = 0;
        st.fReadNext = true;
        RunLoop(parms);
    }

    delete st.pMsg;
    st.pMsg = nullptr;
    Log(4, kMainLabel, "ZIBOL control process terminates now.");
    UninstallSignals();
    senderGate.close();
    cmdQueue.close();
    replyQueue.close();
    Log(4, kMainLabel, "ZIBOL control process for ZIBOL %s terminated.", cfg.szZibolName);

    // The processes live on; the daemon's records of them go.
    FreeAliasResources();
    FreeRunningList(&cfg.pRunningList, true);
    FreeRunningList(&cfg.pGraveList, false);
    DetachControlTables();
    PopPrcHandle(&GlobalQRXDpPrcHandle);
    if (hLogFile && hLogFile != stdout && hLogFile != stderr) std::fclose(hLogFile);
    hLogFile = nullptr;
    if (parms->hEvtDaemonStopped) parms->hEvtDaemonStopped->set();
    return 0;
}
