// The daemon's processes: the definitions of the configuration, the running
// list of signed-on instances and the grave list of signed-off ones that the
// daemon started, sign-on with the rules of the dependency matrix, ready
// reports, sign-off, the end notices of processes, liveness tests, the start
// and stop lists with their waits, and the end of a stop that ran out of time.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>

#include "daemnapi/msgtext.h"
#include "dmnintern.h"
#include "osfacet/process.h"
#include "osfacet/signals.h"

namespace qrxd {

namespace {

constexpr int kSweepLimit = 500;

// The processes the daemon started, by pid, with the definition they were
// started for: a name of the start and stop lists is signed on only by one of
// them (the kernel proved the sender's pid), never by a process that merely
// claims the name. Forgotten when the process ends.
std::map<int32_t, const QrxdProcessDef*> startedFor;

// The sign-on of a name of a start list comes from a process the daemon
// started for it. A stop list's tool may also be run by an operator, but
// only while no living process holds its name; a name of no list ("R") may
// be signed on by any process of the system.
bool mayTakeName(QrxdProcessDef* def, int32_t pid) {
    if (def->cListType == 'R') return true;
    auto it = startedFor.find(pid);
    if (it != startedFor.end() && it->second == def) return true;
    const bool stopTool = def->cListType == 'T' || def->cListType == 'H';
    return stopTool && (!def->pInstances || CountAliveInstances(def) == 0);
}

QrxdProcessDef* findIn(QrxdProcessDef* list, const char* name) {
    for (QrxdProcessDef* d = list; d; d = d->pNext)
        if (std::strcmp(d->szName, name) == 0) return d;
    return nullptr;
}

long sendSignal(int32_t pid, int number, long* lastError) {
    if (!localSignals) {
        if (lastError) *lastError = 0;
        return QRX_SIG_FAILED;
    }
    long rc = localSignals->kill(pid, number);
    if (lastError) *lastError = localSignals->getLastError();
    return rc;
}

// Unlinks the instance with pid from the running list; null when none.
QrxdInstance* unlinkRunning(int32_t pid) {
    for (QrxdInstance** at = &cfg.pRunningList; *at; at = &(*at)->pNext) {
        if ((*at)->lPid != pid) continue;
        QrxdInstance* inst = *at;
        *at = inst->pNext;
        inst->pNext = nullptr;
        return inst;
    }
    return nullptr;
}

bool unlinkFromDef(QrxdInstance* inst) {
    if (!inst->pDef) return false;
    for (QrxdInstance** at = &inst->pDef->pInstances; *at; at = &(*at)->pNextInDef) {
        if (*at != inst) continue;
        *at = inst->pNextInDef;
        inst->pNextInDef = nullptr;
        return true;
    }
    return false;
}

void dropFromGraveList(int32_t pid) {
    for (QrxdInstance** at = &cfg.pGraveList; *at; at = &(*at)->pNext) {
        if ((*at)->lPid != pid) continue;
        QrxdInstance* dead = *at;
        *at = dead->pNext;
        delete dead;
        return;
    }
}

// The rules of the definition's row of the dependency matrix: 0, or 901, 907
// (*limit = the instance limit), 911 or 912 (*desc = the other definition's DESC).
long CheckProcessDependency(QrxdProcessDef* def, int* limit, const char** desc) {
    const char* label = "CheckProcessDependency()";
    const int row = def->usDepIndex;
    if (row >= cfg.usDimension || !cfg.ppMatrix || !cfg.ppszDepNames) return 0;
    const unsigned char* cells = cfg.ppMatrix[row];
    for (int col = 0; col < cfg.usDimension; ++col) {
        const unsigned char cell = cells[col];
        if (cell == QRXD_DEP_NEEDS) {
            QrxdProcessDef* other = FindProcessDef(cfg.ppszDepNames[col]);
            if (!other) return QRXD_RC_NO_PROCESS;
            // A needed process that died and has not been signed off yet must
            // not count as running.
            if (other->pInstances) CountAliveInstances(other);
            if (!other->pInstances) {
                *desc = other->szDesc;
                Log(1, label, "Process %s may not run, needed process %s is missing", def->szName, other->szName);
                return QRXD_RC_NEEDS_PROCESS;
            }
        } else if (cell == QRXD_DEP_EXCLUDES) {
            QrxdProcessDef* other = FindProcessDef(cfg.ppszDepNames[col]);
            if (!other) return QRXD_RC_NO_PROCESS;
            if (other->pInstances) CountAliveInstances(other);
            if (other->pInstances) {
                *desc = other->szDesc;
                Log(2, label, "Process %s may not run, %s is running.", def->szName, other->szName);
                return QRXD_RC_EXCLUDED;
            }
        } else if (cell == QRXD_DEP_NONE) {
            continue;
        } else if (col == row && cell != 0) {
            int alive = CountAliveInstances(def);
            if (alive >= cell && CountAliveInstances(def) == alive) {
                *limit = cell;
                Log(2, label, "Process %s may not run, too many instances of this process are running.",
                    def->szName);
                return QRXD_RC_INSTANCE_LIMIT;
            }
        }
    }
    return 0;
}

}  // namespace

QrxdProcessDef* FindProcessDef(const char* name) {
    if (!name) return nullptr;
    if (QrxdProcessDef* d = findIn(cfg.pNoList, name)) return d;
    QrxdProcessDef* const running[] = {cfg.pStartList, cfg.pStopList, cfg.pConfStartList, cfg.pConfStopList};
    QrxdProcessDef* const custom[] = {cfg.pConfStartList, cfg.pConfStopList, cfg.pStartList, cfg.pStopList};
    QrxdProcessDef* const* order = st.usMode == MODE_CONF ? custom : running;
    for (int i = 0; i < 4; ++i)
        if (QrxdProcessDef* d = findIn(order[i], name)) return d;
    return nullptr;
}

QrxdInstance* ScanProcessActList(QrxdInstance** list, const char* name, int32_t pid, bool sweep) {
    const bool byName = name && *name;
    bool swept = false;
    for (;;) {
        int n = 0;
        bool rescan = false;
        for (QrxdInstance* i = *list; i; i = i->pNext) {
            if (sweep && !swept && ++n > kSweepLimit) {
                const char* label = "ScanProcessActList()";
                Log(1, label, "More than %d processes in process list", kSweepLimit);
                DebugProcessList(5, *list);
                for (QrxdInstance* t = *list; t;) {
                    QrxdInstance* next = t->pNext;
                    CheckAndFreeProcess(t->lPid);
                    t = next;
                }
                Log(5, label, "After CheckRunning():");
                DebugProcessList(5, *list);
                swept = true;
                rescan = true;
                break;
            }
            if (byName ? std::strcmp(i->szProcessName, name) == 0 : i->lPid == pid) return i;
        }
        if (!rescan) return nullptr;
    }
}

long CheckAndFreeProcess(int32_t pid) {
    const char* label = "CheckAndFreeProcess()";
    long lastError = 0;
    long rc = sendSignal(pid, QRX_SIG_ALIVE, &lastError);
    if (rc == 0) {
        Log(2, label, "Signal.kill (%d, 0) = %ld: still alive", pid, rc);
        return 0;
    }
    Log(1, label, "Signal.kill (%d, 0) = %ld (%ld). process died ?!", pid, rc, lastError);
    if (lastError == QRX_OS_PRC_GONE) {
        long off = DeRegisterProcess(pid);
        return off == 0 ? static_cast<long>(RC_SIGNED_OFF) : off;
    }
    return lastError + 950;
}

int CountAliveRunning() {
    int alive = 0;
    for (QrxdInstance* i = cfg.pRunningList; i;) {
        QrxdInstance* next = i->pNext;
        if (CheckAndFreeProcess(i->lPid) != RC_SIGNED_OFF) ++alive;
        i = next;
    }
    return alive;
}

int CountAliveInstances(QrxdProcessDef* def) {
    int alive = 0;
    for (QrxdInstance* i = def->pInstances; i;) {
        QrxdInstance* next = i->pNextInDef;
        if (CheckAndFreeProcess(i->lPid) != RC_SIGNED_OFF) ++alive;
        i = next;
    }
    return alive;
}

void RegisterProcess(QrxdMsg* msg) {
    const char* label = "RegisterProcess()";
    auto* reply = new (std::nothrow) QrxdReply;
    if (!reply) return;
    std::memset(reply, 0, sizeof *reply);
    const char* name = msg->szProcessName;
    long rc = 0;
    int limit = 0;
    const char* desc = "";
    QrxdProcessDef* def = FindProcessDef(name);
    if (!def) {
        LogText(0, label, GL(2026, name));
        rc = QRXD_RC_NO_PROCESS;
    } else if (!mayTakeName(def, msg->lPid)) {
        Log(1, label, "Sign-on of PID %d as %s refused: the daemon did not start that process for this name.",
            msg->lPid, name);
        rc = QRXD_RC_NOT_ACCEPTED;
    } else if ((rc = CheckProcessDependency(def, &limit, &desc)) != 0) {
        Log(2, label, "Start of process %s is being rejected.", name);
    } else if (auto* inst = new (std::nothrow) QrxdInstance{}) {
        CopyField(inst->szProcessName, sizeof inst->szProcessName, name);
        inst->lPid = msg->lPid;
        inst->pDef = def;
        def->usProcessStarted = 1;
        ++def->usInstanceCount;
        inst->pNextInDef = def->pInstances;
        def->pInstances = inst;
        Log(2, label, "Process %s added to instance list.", name);
        inst->pNext = cfg.pRunningList;
        cfg.pRunningList = inst;
        Log(3, label, "Process %s added to running list.", name);
        Log(3, label, "Process %s, PID %d successfully registered.", name, inst->lPid);
    } else {
        LogText(0, label, GL(2007));
        Log(1, label, "Cannot generate instance.");
        rc = QRXD_RC_NOT_RECORDED;
    }
    reply->usRc = static_cast<uint16_t>(rc);
    if (rc == QRXD_RC_INSTANCE_LIMIT) reply->iNumber = limit;
    if (rc == QRXD_RC_NEEDS_PROCESS || rc == QRXD_RC_EXCLUDED)
        CopyField(reply->szReturnString, sizeof reply->szReturnString, desc);
    reply->usMsgCounter = msg->usMsgCounter;
    Reply(msg->lPid, reply, sizeof *reply);
    delete reply;
}

void ReadyProcess(QrxdMsg* msg) {
    QrxdProcessDef* def = FindProcessDef(msg->szProcessName);
    if (!def) {
        LogText(0, "ReadyProcess()", GL(2028, msg->szProcessName));
        return;
    }
    def->usProcessReady = 1;
}

long DeRegisterProcess(int32_t pid) {
    const char* label = "DeRegisterProcess()";
    Log(3, label, "Remove now PID %d.", pid);
    QrxdInstance* inst = unlinkRunning(pid);
    if (!inst) {
        Log(1, label, "Cannot remove process %s from running list, PID = %d.", "", pid);
        return QRXD_RC_NOT_RUNNING;
    }
    Log(3, label, "RemovePIDFromList %s(%d).", inst->szProcessName, pid);
    QrxdProcessDef* def = inst->pDef;
    if (def) {
        if (def->usInstanceCount > 0) --def->usInstanceCount;
        def->usProcessStarted = 0;
    }
    if (!unlinkFromDef(inst))
        Log(1, label, "Cannot remove process %s from instance list, PID %d.", inst->szProcessName, pid);
    Log(3, label, "RemovePIDFromInstList %s(%d).", inst->szProcessName, pid);

    delete inst->pHoldFlag;
    inst->pHoldFlag = nullptr;
    RemoveResources(inst);
    Log(3, label, "RemoveInstance %s(%d).", inst->szProcessName, pid);
    Log(3, label, "Instance of process %s successfully removed.", inst->szProcessName);

    // A process the daemon started still owes its end notice (signal 20).
    if (def && def->fStartedByDaemon) {
        inst->pNext = cfg.pGraveList;
        cfg.pGraveList = inst;
        Log(2, label, "Process %s (PID=%d) added to grave list.", inst->szProcessName, pid);
    } else {
        delete inst;
    }
    return 0;
}

void HandleDiedProcess(int32_t pid) {
    const char* label = "HandleDiedProcess()";
    startedFor.erase(pid);
    Log(5, label, "Input: PID=%d. Debugging grave list:", pid);
    DebugProcessList(5, cfg.pGraveList);
    std::string text;
    if (QrxdInstance* inst = ScanProcessActList(&cfg.pRunningList, "", pid, true)) {
        // Ended without signing off (killed, crashed or just ended): once the
        // liveness test finds it gone it is signed off, its registrations go
        // with it and a rule that needs it no longer counts it.
        text = GL(2155, inst->pDef ? inst->pDef->szDesc : inst->szProcessName, pid);
        if (CheckAndFreeProcess(pid) == RC_SIGNED_OFF) dropFromGraveList(pid);
    } else if (ScanProcessActList(&cfg.pGraveList, "", pid, false)) {
        for (QrxdInstance** at = &cfg.pGraveList; *at; at = &(*at)->pNext) {
            if ((*at)->lPid != pid) continue;
            QrxdInstance* dead = *at;
            *at = dead->pNext;
            text = GL(2155, dead->pDef ? dead->pDef->szDesc : dead->szProcessName, pid);
            delete dead;
            break;
        }
    } else {
        text = GL(2154, pid);
    }
    SweepSenderGates();
    switch (st.usState) {
        case QRXD_STATE_STRUP: case QRXD_STATE_WTSTRT: case QRXD_STATE_SHUTD:
        case QRXD_STATE_WTSTOP: case QRXD_STATE_CHKSHUT:
            ConsoleLine(text.c_str(), st.requesterPid);
            break;
    }
    LogText(0, label, text.c_str());
}

long StartProcess(QrxdProcessDef* def) {
    const char* label = "StartProcess()";
    // The program is the configured path itself (no extension on this
    // platform); a relative path is taken from the program directory of the
    // configuration, never from the search path.
    std::string program = def->szPath;
    if (!program.empty() && program[0] != '/' && cfg.szBinDir[0])
        program = std::string(cfg.szBinDir) + "/" + program;
    const char* arguments = def->szInfo[0] ? def->szInfo : nullptr;
    QRXProcess process;
    long rc = program.empty() ? 187 : process.start(program.c_str(), arguments, cfg.szUserGroup, 0);
    if (rc != 0) {
        Log(1, label, "QRXOSProcess.start() failed, rc=%ld, reason=%ld, (program=%s).", rc, process.getLastError(),
            def->szPath);
        return 8;
    }
    const long pid = process.getChildPid();
    Log(4, label, "%s successfully started, PID=%ld.", def->szPath, pid);
    if (pid <= 0) {
        Log(1, label, "Cannot start program %s..", def->szPath);
        return 8;
    }
    def->lPid = static_cast<int32_t>(pid);
    def->fStartedByDaemon = 1;
    startedFor[def->lPid] = def;
    return 0;
}

namespace {

void nextStartEntry(QrxdProcessDef* done) {
    done->usTimer = 0;
    st.pActualStartProcess = done->pNext;
    st.usCommand = QRXD_CMD_STRTL;
    st.usState = QRXD_STATE_STRUP;
    st.fReadNext = false;
}

void nextStopEntry(QrxdProcessDef* done) {
    done->usTimer = 0;
    st.pActualStopProcess = done->pNext;
    st.usCommand = QRXD_CMD_STOPL;
    st.usState = QRXD_STATE_SHUTD;
    st.fReadNext = false;
}

// The program of a start entry whose start failed would otherwise live on
// unnoticed, one more with every new start: the daemon started it, so it ends it.
void endFailedStart(const QrxdProcessDef* d) {
    QRXProcess process;
    if (d->lPid <= 0 || !QRXProcess::isStartedChild(d->lPid)) return;
    if (process.signalChild(d->lPid, SIGKILL) == 0)
        Log(1, "StartWaitTick()", "Process %s (PID=%d) did not start and has been ended.", d->szName, d->lPid);
}

bool waitsForSignal(const QrxdProcessDef* d) { return d->cWait == 'S' || d->cWait == 'R'; }

bool waitSatisfied(const QrxdProcessDef* d) {
    return (d->cWait == 'R' && d->usProcessReady == 1) || (d->cWait == 'S' && d->usProcessStarted == 1);
}

void waitFor(QrxdProcessDef* d, uint16_t state) {
    d->usTimer = d->usWaitTicks;
    st.usState = state;
    st.usCommand = 0;
    st.fReadNext = true;
}

void traceWait(const char* label, const char* which, const QrxdProcessDef* d) {
    Log(6, label, "State: %s  usCommand: %s  %s:", StateName(st.usState), GetCmdString(st.usCommand), which);
    Log(6, label, "  cWait:%c  usProcessReady:%d  usProcessStarted:%d  usTimer:%d", d->cWait ? d->cWait : ' ',
        d->usProcessReady, d->usProcessStarted, d->usTimer);
}

}  // namespace

void StartStep() {
    const char* label = "StartStep()";
    QrxdProcessDef* d = st.pActualStartProcess;
    if (!d) {
        SystemUp();
        return;
    }
    Log(2, label, "StartProcess %s, program %s to be started.", d->szName, d->szPath);
    d->usProcessStarted = 0;
    d->usProcessReady = 0;
    if (StartProcess(d) != 0) {
        std::string text = GL(2042, d->szName);
        ConsoleLine(text.c_str(), st.requesterPid);
        LogText(0, label, text.c_str());
        st.fStartFailed = true;
        BeginStop();
        return;
    }
    ConsoleLine(GL(2151, d->szDesc, d->lPid), st.requesterPid);
    if (waitsForSignal(d) || d->usWaitTicks != 0) {
        waitFor(d, QRXD_STATE_WTSTRT);
        return;
    }
    Log(2, label, "StartProcess %s has been started.", d->szName);
    nextStartEntry(d);
}

void StartWaitTick() {
    const char* label = "StartWaitTick()";
    QrxdProcessDef* d = st.pActualStartProcess;
    if (!d) {
        SystemUp();
        return;
    }
    traceWait(label, "pActualStartProcess", d);
    --d->usTimer;
    if (waitSatisfied(d)) {
        Log(2, label, "StartProcess %s is started/ready.", d->szName);
        nextStartEntry(d);
    } else if (d->usTimer > 0) {
        return;  // waits on
    } else if (waitsForSignal(d)) {
        std::string text = GL(2005, d->szName);
        ConsoleLine(text.c_str(), st.requesterPid);
        LogText(0, label, text.c_str());
        endFailedStart(d);
        st.fStartFailed = true;
        BeginStop();
    } else {
        Log(2, label, "WaitTimer for StartProcess %s expired.", d->szName);
        nextStartEntry(d);
    }
}

void StartWaitEvent() {
    QrxdProcessDef* d = st.pActualStartProcess;
    if (d == nullptr || st.usState != QRXD_STATE_WTSTRT || !waitSatisfied(d)) return;
    Log(2, "StartWaitEvent()", "StartProcess %s is started/ready.", d->szName);
    nextStartEntry(d);
}

void StopEntryEnded(int32_t pid) {
    QrxdProcessDef* d = st.pActualStopProcess;
    if (d == nullptr || st.usState != QRXD_STATE_WTSTOP || d->lPid != pid || waitsForSignal(d)) return;
    Log(3, "StopEntryEnded()", "StopProcess %s (PID=%d) has ended.", d->szName, pid);
    nextStopEntry(d);
}

void StopStep() {
    const char* label = "StopStep()";
    QrxdProcessDef* d = st.pActualStopProcess;
    if (!d) {
        EnterCheckShutdown();
        return;
    }
    Log(3, label, "StopProcess %s, program %s to be started.", d->szName, d->szPath);
    d->usProcessStarted = 0;
    d->usProcessReady = 0;
    // A stop entry that cannot be started is waited for all the same.
    if (StartProcess(d) == 0) ConsoleLine(GL(2151, d->szDesc, d->lPid), st.requesterPid);
    if (waitsForSignal(d) || d->usWaitTicks != 0) {
        waitFor(d, QRXD_STATE_WTSTOP);
        return;
    }
    Log(3, label, "StopProcess %s has been started.", d->szName);
    nextStopEntry(d);
}

void StopWaitTick() {
    const char* label = "StopWaitTick()";
    QrxdProcessDef* d = st.pActualStopProcess;
    if (!d) {
        EnterCheckShutdown();
        return;
    }
    traceWait(label, "pActualStopProcess", d);
    --d->usTimer;
    if (waitSatisfied(d)) {
        Log(3, label, "StopProcess %s is started/ready.", d->szName);
        nextStopEntry(d);
    } else if (d->usTimer > 0) {
        return;
    } else if (waitsForSignal(d)) {
        LogText(0, label, GL(2006, d->szName));
        nextStopEntry(d);
    } else {
        Log(3, label, "WaitTimer for StopProcess %s expired.", d->szName);
        nextStopEntry(d);
    }
}

uint16_t AnyFlagSet() {
    for (const QrxdInstance* i = cfg.pRunningList; i; i = i->pNext)
        if (i->pHoldFlag && i->pHoldFlag->sMsgNumber != 0) return static_cast<uint16_t>(i->pHoldFlag->sMsgNumber);
    return 0;
}

void TermProcess(QrxdInstance* inst) {
    const char* label = "TermProcess()";
    const char letter = inst->pDef ? inst->pDef->cTerminate : 0;
    if (letter == 'N') {
        Log(3, label, "Process %s, PID %d is still running.", inst->szProcessName, inst->lPid);
    } else if (letter == 'T') {
        long rc = sendSignal(inst->lPid, QRX_SIG_TERM, nullptr);
        if (rc != 0) {
            Log(1, label, "Signal.kill (%d, SIGTERM) returns %ld", inst->lPid, rc);
            Log(1, label, "Process %s, PID %d was not terminated.", inst->szProcessName, inst->lPid);
        } else {
            Log(2, label, "Process %s, PID %d was terminated", inst->szProcessName, inst->lPid);
        }
    }
}

namespace {

bool aliveNow(int32_t pid) { return sendSignal(pid, QRX_SIG_ALIVE, nullptr) == 0; }

// Waits up to ms for the end of pid; true when it has ended.
bool endsWithin(int32_t pid, int ms) {
    for (int waited = 0; aliveNow(pid); waited += 50) {
        if (waited >= ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

void KillPrc(QrxdInstance* inst) {
    const char* label = "KillPrc()";
    const char letter = inst->pDef ? inst->pDef->cKill : 0;
    if (letter == 'K') {
        // The layer's signal 9 lets the process end as at a forced stop and write
        // its end; one that is stopped or hung never reads it, so after a short
        // grace the kernel's SIGKILL ends it. It counts as killed only once gone.
        long rc = sendSignal(inst->lPid, QRX_SIG_KILL, nullptr);
        bool gone = endsWithin(inst->lPid, 1000);
        if (!gone) {
            QRXProcess process;
            long krc = process.killAndWait(inst->lPid, 2000);
            if (krc != 0) rc = krc;
            gone = !aliveNow(inst->lPid);
        }
        if (!gone) {
            Log(1, label, "Signal.kill (%d, SIGKILL) returns %ld", inst->lPid, rc != 0 ? rc : 8L);
            Log(1, label, "Process %s (PID=%d) was not killed", inst->szProcessName, inst->lPid);
        } else {
            Log(2, label, "Process %s (PID=%d) was successfully killed", inst->szProcessName, inst->lPid);
        }
    } else if (letter == 'N') {
        Log(2, label, "Process %s (PID=%d) is allowed to remain running", inst->szProcessName, inst->lPid);
    }
}

void AppendStopName(std::string& names, const QrxdInstance* inst) {
    if (!names.empty()) names += ", ";
    names += inst->szProcessName;
}

void FreeRunningList(QrxdInstance** list, bool clearDefinitions) {
    while (QrxdInstance* inst = *list) {
        *list = inst->pNext;
        if (clearDefinitions && inst->pDef) inst->pDef->pInstances = nullptr;
        delete inst->pHoldFlag;
        delete inst;
    }
}

}  // namespace qrxd
