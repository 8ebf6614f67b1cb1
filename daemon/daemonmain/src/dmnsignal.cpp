// The daemon's commands on single processes: kills and signals to signed-on
// instances, the hold-off flags of a stop, the start of a configured program
// on request, and the status answer. The daemon signals only processes that
// signed on to it, never an arbitrary process id.
#include <cstring>
#include <new>
#include <string>

#include "daemnapi/msgtext.h"
#include "dmnintern.h"
#include "osfacet/signals.h"

namespace qrxd {

namespace {

// Signals 3, 9 and 15 end processes, so their lines are logged at level 1.
int signalLevel(int signal) { return signal == 3 || signal == 9 || signal == 15 ? 1 : 4; }

void replyCode(QrxdMsg* msg, long rc) {
    auto* reply = new (std::nothrow) QrxdReply;
    if (!reply) return;
    std::memset(reply, 0, sizeof *reply);
    reply->usRc = static_cast<uint16_t>(rc);
    reply->usMsgCounter = msg->usMsgCounter;
    Reply(msg->lPid, reply, sizeof *reply);
    delete reply;
}

// After a kill with signal 9 the process is signed off when the signal went
// out; when it did not, only a liveness test that finds the process gone signs
// it off, so that a process that runs on keeps its names.
void signOffKilled(int32_t pid, long killResult) {
    if (killResult == 0)
        DeRegisterProcess(pid);
    else
        CheckAndFreeProcess(pid);
}

}  // namespace

long KillInstance(QrxdInstance* inst, int signal) {
    const char* label = "KillInstance()";
    long rc = localSignals ? localSignals->kill(inst->lPid, signal) : QRX_SIG_FAILED;
    if (rc != 0)
        Log(1, label, "Error (rc=%ld,rs=%ld) when sending signal %d to process %s (PID=%d).", rc,
            localSignals ? localSignals->getLastError() : 0L, signal, inst->szProcessName, inst->lPid);
    else
        Log(2, label, "Signal %d successfully sent to process %s (PID=%d).", signal, inst->szProcessName, inst->lPid);
    return rc;
}

void KillProcess(QrxdMsg* msg) {
    const char* label = "KillProcess()";
    const char* target = msg->szTargetName;
    const int32_t targetPid = msg->lArg;
    long rc = 0;
    QrxdInstance* inst = nullptr;
    if (targetPid != 0) {
        inst = ScanProcessActList(&cfg.pRunningList, "", targetPid, true);
        if (!inst) {
            rc = QRXD_RC_NO_PROCESS;
        } else if (std::strcmp(inst->szProcessName, target) != 0) {
            Log(3, label, "No instance of %s has PID=%d.", target, targetPid);
            rc = QRXD_RC_OTHER_NAME;
            inst = nullptr;
        }
    } else {
        inst = ScanProcessActList(&cfg.pRunningList, target, 0, true);
        if (!inst) rc = QRXD_RC_NO_PROCESS;
    }
    if (inst) {
        const int32_t pid = inst->lPid;
        Log(1, label, "%s requested KILL of process %s (PID=%d).", msg->szProcessName, inst->szProcessName, pid);
        rc = KillInstance(inst, QRX_SIG_KILL);
        signOffKilled(pid, rc);
    }
    replyCode(msg, rc);
}

void KillInstances(QrxdMsg* msg) {
    const char* target = msg->szTargetName;
    QrxdProcessDef* def = FindProcessDef(target);
    if (!def) {
        LogText(0, "KillInstances()", GL(2029, target));
        return;
    }
    // The instances stay signed on; a killed one is found by a later liveness test.
    for (QrxdInstance* i = def->pInstances; i; i = i->pNextInDef) KillInstance(i, msg->iSignal);
    Log(signalLevel(msg->iSignal), "KillInstances()", "%s requested send signal %d to instance %s",
        msg->szProcessName, msg->iSignal, target);
}

void KillProcessPID(QrxdMsg* msg) {
    const char* label = "KillProcessPID()";
    const int32_t pid = msg->lArg;
    QrxdInstance* inst = ScanProcessActList(&cfg.pRunningList, "", pid, true);
    if (!inst) {
        Log(2, label, "Cannot find PID %d in active process list, rc = %d.", pid, QRXD_RC_NOT_RUNNING);
        return;
    }
    long rc = KillInstance(inst, msg->iSignal);
    if (rc != 0)
        Log(2, label, "Cannot send signal number %d to process (PID=%d) return code = %ld..", msg->iSignal, pid, rc);
    Log(signalLevel(msg->iSignal), label, "%s did send signal %d to process %s (PID = %d). Rc=%ld",
        msg->szProcessName, msg->iSignal, inst->szProcessName, pid, rc);
    if (msg->iSignal == QRX_SIG_KILL) signOffKilled(pid, rc);
}

void SetFlag(QrxdMsg* msg) {
    long rc = 0;
    QrxdInstance* inst = ScanProcessActList(&cfg.pRunningList, msg->szProcessName, msg->lPid, true);
    if (!inst) {
        rc = QRXD_RC_NOT_RUNNING;
    } else if (inst->pHoldFlag) {
        rc = QRXD_RC_HELD_OFF;
    } else if (auto* flag = new (std::nothrow) QrxdHoldFlag{msg->sArgValue, msg->sFlagValue}) {
        inst->pHoldFlag = flag;
    } else {
        rc = QRXD_RC_NO_MEMORY;
    }
    replyCode(msg, rc);
}

void ClearFlag(QrxdMsg* msg) {
    long rc = 0;
    QrxdInstance* inst = ScanProcessActList(&cfg.pRunningList, msg->szProcessName, msg->lPid, true);
    if (!inst) {
        rc = QRXD_RC_NOT_RUNNING;
    } else if (!inst->pHoldFlag) {
        rc = QRXD_RC_NO_FLAG;
    } else {
        delete inst->pHoldFlag;
        inst->pHoldFlag = nullptr;
    }
    replyCode(msg, rc);
}

void StartReqPrc(QrxdMsg* msg, QrxdReply* reply) {
    reply->usMsgCounter = msg->usMsgCounter;
    QrxdProcessDef* def = FindProcessDef(msg->szTargetName);
    if (!def) {
        LogText(0, "StartReqPrc()", GL(2027, msg->szTargetName));
        reply->usRc = QRXD_RC_NO_PROCESS;
        return;
    }
    // The text replaces INFO for this and every later start of the entry; it
    // is split into separate arguments of the program, never run by a shell.
    char args[QRXD_ARGS_SIZE];
    CopyField(args, sizeof args, msg->szArgs);
    CopyField(def->szInfo, sizeof def->szInfo, args);
    if (StartProcess(def) != 0) {
        reply->usRc = QRXD_RC_START_FAILED;
        return;
    }
    reply->usRc = 0;
    reply->lPid = def->lPid;
}

void AnswerStatusQuery(QrxdMsg* msg) {
    auto* reply = new (std::nothrow) QrxdStatusReply;
    if (!reply) return;
    std::memset(reply, 0, sizeof *reply);
    std::string text;
    if (st.usState == QRXD_STATE_IDLE) {
        text = GL(2180);
    } else {
        unsigned line = 2181;
        if (st.usState == QRXD_STATE_STRUP || st.usState == QRXD_STATE_WTSTRT)
            line = 2179;
        else if (st.usState == QRXD_STATE_ZBLUP)
            line = st.usMode == MODE_CONF ? 2178 : 2177;
        text = GL(line);
        text += "\n";
        // The dead are signed off before the list is written.
        for (QrxdInstance* i = cfg.pRunningList; i;) {
            QrxdInstance* next = i->pNext;
            CheckAndFreeProcess(i->lPid);
            i = next;
        }
        const std::string more = GL(2182);
        for (const QrxdInstance* i = cfg.pRunningList; i; i = i->pNext) {
            char entry[200];
            std::snprintf(entry, sizeof entry, "%-50.50s (%s,%d)\n", i->pDef ? i->pDef->szDesc : "",
                          i->szProcessName, i->lPid);
            const size_t room = QRXD_STATUS_TEXT_SIZE - std::strlen(entry) - more.size();
            if (text.size() >= room) {
                text += more;
                break;
            }
            text += entry;
        }
    }
    CopyField(reply->szStatus, sizeof reply->szStatus, text.c_str());
    reply->usRc = 0;
    reply->usState = st.usState;
    reply->usMsgCounter = msg->usMsgCounter;
    Log(2, "AnswerStatusQuery()", "Status replied to PID=%d: string=%-20.20s rc=%d.", msg->lPid, reply->szStatus,
        reply->usRc);
    Reply(msg->lPid, reply, sizeof *reply);
    delete reply;
}

}  // namespace qrxd
