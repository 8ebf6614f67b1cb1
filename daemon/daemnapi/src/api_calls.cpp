// The calls of the daemon API: each checks its arguments, builds the QrxdMsg of
// its command and sends it, waiting where the command has a reply, and turns a
// failure into the reason and, for the calls operators start, the operator text.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "api_internal.h"
#include "daemnapi/daemnapi.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"

using namespace qrxdapi;

namespace {

QrxdMsg command(unsigned short code) {
    QrxdMsg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.usCommand = code;
    return msg;
}

unsigned short sync(QrxdMsg& msg, unsigned long timeout) {
    return QRXDSyncCmd(&msg, &state().reply, sizeof(QrxdReply), timeout);
}

// The waited commands that the daemon answers in its own process may be sent
// there before the queues are open.
bool requireOpenedOrSelf() { return daemonSelfHandled() || requireOpened(); }

// Operator texts by reason.
void setStartErrorText(int reason) {
    switch (reason) {
        case QRXD_RC_TAKEN_OVER: QRXDSetErrorMessage(2192); break;
        case QRXD_RS_NO_DAEMON: QRXDSetErrorMessage(2173); break;
        case QRXD_RC_WRONG_STATE: QRXDSetErrorMessage(2172); break;
        case QRXD_RS_NO_IPC_DIR: QRXDSetErrorMessage(2174); break;
        case QRXD_RS_QUEUE_ERROR + 13: QRXDSetErrorMessage(2176); break;
        default: QRXDSetErrorMessage(2175, reason, QRXDReasonText(reason)); break;
    }
}

void setForceErrorText(int reason) {
    switch (reason) {
        case QRXD_RS_NO_DAEMON: QRXDSetErrorMessage(2173); break;
        case QRXD_RS_NO_IPC_DIR: QRXDSetErrorMessage(2174); break;
        case QRXD_RS_QUEUE_ERROR + 13: QRXDSetErrorMessage(2176); break;
        default: QRXDSetErrorMessage(2175, reason, QRXDReasonText(reason)); break;
    }
}

void setSignonErrorText(int reason) {
    const QrxdReply& reply = state().reply;
    char text[QRXD_RETURN_STRING_SIZE + 1];
    copyField(text, sizeof text, reply.szReturnString);
    switch (reason) {
        case QRXD_RC_START_SHUTDOWN:
        case QRXD_RC_WRONG_STATE: QRXDSetErrorMessage(2133); break;
        case QRXD_RC_INSTANCE_LIMIT:
            if (reply.iNumber < 2)
                QRXDSetErrorMessage(2131);
            else
                QRXDSetErrorMessage(2134, static_cast<int>(reply.iNumber));
            break;
        case QRXD_RC_NEEDS_PROCESS: QRXDSetErrorMessage(2132, text); break;
        case QRXD_RC_EXCLUDED: QRXDSetErrorMessage(2130, text); break;
        case QRXD_RS_QUEUE_ERROR + 13: QRXDSetErrorMessage(2136); break;
        default: QRXDSetErrorMessage(2135, reason, QRXDReasonText(reason)); break;
    }
}

// What the daemon says of the start or stop that a requester waits for.
enum class Progress { Running, EndedUp, EndedIdle, Other, NoAnswer };

// Asks the daemon for its state while a start or a stop is awaited. The final
// reply may come in between (its counter is 0 and it has no text, unlike the
// state's answer): then that reply is the outcome, in state().reply.
Progress askProgress(bool* finalReply) {
    *finalReply = false;
    QrxdMsg probe = command(QRXD_CMD_QUERY);
    probe.usQueryId = QRXD_QU_STATE;
    probe.usSync = 1;
    if (QRXDAsyncCmd(&probe) != 0) return Progress::NoAnswer;
    QrxdReply& reply = state().reply;
    for (int read = 0; read < 5; ++read) {
        if (ReceiveReply(&reply, sizeof reply, QRXD_WAIT_DEFAULT) != 0) return Progress::NoAnswer;
        const size_t length = strnlen(reply.szReturnString, sizeof reply.szReturnString);
        if (length == 0 && reply.usMsgCounter == 0) {
            *finalReply = true;
            return Progress::Other;
        }
        if (reply.usMsgCounter != probe.usMsgCounter) continue;  // an older record
        const std::string name(reply.szReturnString, length);
        if (name == "IDLE") return Progress::EndedIdle;
        if (name == "ZBLUP") return Progress::EndedUp;
        if (name == "STRUP" || name == "WTSTRT" || name == "SHUTD" || name == "WTSTOP" || name == "CHKSHUT")
            return Progress::Running;
        return Progress::Other;
    }
    return Progress::NoAnswer;
}

// A start or a stop lasts as long as the daemon's running configuration makes
// it (its start waits; its stop list, SHUTTIME ticks and the kill of what is
// left), which may be longer than any fixed wait. So a wait that passes
// without the final reply asks the daemon how far it is: while the daemon
// answers and the start or stop still runs, the wait goes on; 928 only when
// the daemon stopped answering.
unsigned short awaitEnd(QrxdMsg& msg, unsigned long timeout) {
    unsigned short rc = sync(msg, timeout);
    const bool start = msg.usCommand == QRXD_CMD_STRT || msg.usCommand == QRXD_CMD_CONF;
    while (rc != 0 && qrxdapi_reason == QRXD_RS_TIMEOUT) {
        trace("QRXDSyncCmd()", "No final reply yet: asking the daemon for its state.");
        bool finalReply = false;
        const Progress p = askProgress(&finalReply);
        QrxdReply& reply = state().reply;
        if (finalReply) {
            qrxdapi_reason = reply.usRc;
            return reply.usRc == 0 ? 0 : 8;
        }
        if (p == Progress::NoAnswer) {
            qrxdapi_reason = QRXD_RS_TIMEOUT;
            return 8;
        }
        if (p != Progress::Running) {
            // The final reply was lost on the way (the daemon logged it); the
            // state tells the outcome.
            const bool done = start ? p == Progress::EndedUp : p == Progress::EndedIdle;
            qrxdapi_reason = done ? 0 : QRXD_RS_TIMEOUT;
            return done ? 0 : 8;
        }
        for (;;) {
            rc = ReceiveReply(&reply, sizeof reply, QRXD_WAIT_DEFAULT);
            if (rc != 0 || reply.usMsgCounter == 0) break;
        }
        if (rc == 0) {
            qrxdapi_reason = reply.usRc;
            rc = reply.usRc == 0 ? 0 : 8;
        }
    }
    return rc;
}

unsigned short startLike(unsigned short code, unsigned long timeout) {
    beginCall();
    unsigned short rc = 12;
    if (requireOpened()) {
        QrxdMsg msg = command(code);
        rc = awaitEnd(msg, timeout);
    }
    if (rc != 0) {
        // A stop that a running process holds off is explained by the daemon itself.
        if (qrxdapi_reason == QRXD_RC_HELD_OFF && code == QRXD_CMD_STOP)
            copyField(ucaQRXDErrorMessage, sizeof ucaQRXDErrorMessage, state().reply.szReturnString);
        else
            setStartErrorText(qrxdapi_reason);
    }
    return rc;
}

unsigned short resourceCommand(unsigned short code, const char* alias, const char* appendix) {
    beginCall();
    if (!requireOpened()) return 12;
    if (CheckArgLength(QRXD_ARG_ALIAS, alias) != 0 || CheckArgLength(QRXD_ARG_APPENDIX, appendix) != 0)
        return QRXD_RS_BAD_ARGUMENT;
    QrxdMsg msg = command(code);
    copyField(msg.szAlias, sizeof msg.szAlias, alias);
    copyField(msg.szAppendix, sizeof msg.szAppendix, appendix);
    return QRXDAsyncCmd(&msg);
}

bool numberQuery(int id) {
    return id == QRXD_QU_PID || id == QRXD_QU_INSTCOUNT || id == QRXD_QU_LOGLEVEL || id == QRXD_QU_QUEUE_TRACE ||
           id == QRXD_QU_ROUT_TRACE;
}

}  // namespace

unsigned short QRXDSignon(const char* name) {
    beginCall();
    if (!requireOpened()) {
        setSignonErrorText(qrxdapi_reason);
        return 12;
    }
    // The main menu learns that a program it started is coming up.
    QRXDSignalFather("menuwndw", 30);
    beginCall();
    if (CheckArgLength(QRXD_ARG_PROCESS_NAME, name) != 0) {
        setSignonErrorText(qrxdapi_reason);
        return QRXD_RS_BAD_ARGUMENT;
    }
    if (PushPrcHandle(&GlobalQRXDpPrcHandle) != 0) {
        setSignonErrorText(qrxdapi_reason);
        return 12;
    }
    copyField(GlobalQRXDpPrcHandle->szProcessName, sizeof GlobalQRXDpPrcHandle->szProcessName, name);
    GlobalQRXDpPrcHandle->lPid = ownPid();
    trace("QRXDSignon()", "Starting... (ProcessPID=%d)", ownPid());

    QrxdMsg msg = command(QRXD_CMD_REGP);
    unsigned short rc = sync(msg, QRXD_WAIT_DEFAULT);
    if (rc != 0) {
        PopPrcHandle(&GlobalQRXDpPrcHandle);
        setSignonErrorText(qrxdapi_reason);
    } else {
        startDaemonWatch();
    }
    return rc;
}

unsigned short QRXDSignoff() {
    beginCall();
    if (!requireOpened()) return 12;
    if (!GlobalQRXDpPrcHandle) return 0;
    QrxdMsg msg = command(QRXD_CMD_DREGP);
    unsigned short rc = QRXDAsyncCmd(&msg);
    const int reason = qrxdapi_reason;
    PopPrcHandle(&GlobalQRXDpPrcHandle);
    if (!GlobalQRXDpPrcHandle) stopDaemonWatch();
    qrxdapi_reason = reason;
    return rc;
}

unsigned short QRXDSendReady() {
    beginCall();
    if (!requireOpened()) return 12;
    trace("QRXDSendReady()", "Starting... (ProcessPID=%d)", ownPid());
    if (!GlobalQRXDpPrcHandle) {
        qrxdapi_reason = QRXD_RS_NOT_SIGNED_ON;
        return 4;
    }
    trace("QRXDSendReady()", "Sending Process=%s (PID=%d)", GlobalQRXDpPrcHandle->szProcessName, ownPid());
    QrxdMsg msg = command(QRXD_CMD_READY);
    return QRXDAsyncCmd(&msg);
}

unsigned short QRXDTouchFiles() {
    beginCall();
    if (!requireOpened()) return 12;
    QrxdMsg msg = command(QRXD_CMD_TOUCH);
    return QRXDAsyncCmd(&msg);
}

unsigned short QRXDStart() { return startLike(QRXD_CMD_STRT, QRXD_WAIT_START); }

unsigned short QRXDConfig() { return startLike(QRXD_CMD_CONF, QRXD_WAIT_DEFAULT); }

unsigned short QRXDShutdown(unsigned short force) {
    return startLike(force ? QRXD_CMD_FORCE : QRXD_CMD_STOP, QRXD_WAIT_STOP);
}

unsigned short QRXDStop() { return QRXDShutdown(0); }

unsigned short QRXDForce() {
    beginCall();
    unsigned short rc = 12;
    if (requireOpened()) {
        QrxdMsg msg = command(QRXD_CMD_FATAL);
        rc = QRXDAsyncCmd(&msg);
    }
    if (rc != 0) setForceErrorText(qrxdapi_reason);
    return rc;
}

unsigned short QRXDTerm() {
    beginCall();
    if (!requireOpened()) {
        QRXDSetErrorMessage(2175, qrxdapi_reason, QRXDReasonText(qrxdapi_reason));
        return 12;
    }
    const char* daemonState = QRXDQueryText(QRXD_QU_STATE);
    if (!daemonState || std::strcmp(daemonState, "IDLE") != 0) {
        if (qrxdapi_reason == 0) qrxdapi_reason = QRXD_RC_WRONG_STATE;
        QRXDSetErrorMessage(2172);
        return 8;
    }
    QrxdMsg msg = command(QRXD_CMD_TERM);
    unsigned short rc = QRXDAsyncCmd(&msg);
    if (rc != 0) QRXDSetErrorMessage(2175, qrxdapi_reason, QRXDReasonText(qrxdapi_reason));
    return rc;
}

unsigned short QRXDSigToInstances(const char* name, int signal) {
    beginCall();
    if (!requireOpened()) return 12;
    trace("QRXDSigToInstances()", "%s: Input: pszProcessName=%s iSignal=%d", "QRXDSigToInstances()",
          name ? name : "(null)", signal);
    if (CheckArgLength(QRXD_ARG_PROCESS_NAME, name) != 0) return QRXD_RS_BAD_ARGUMENT;
    QrxdMsg msg = command(QRXD_CMD_SIGINST);
    copyField(msg.szTargetName, sizeof msg.szTargetName, name);
    msg.iSignal = signal;
    return QRXDAsyncCmd(&msg);
}

unsigned short QRXDSigToProcess(int pid, int signal) {
    beginCall();
    if (!requireOpened()) return 12;
    QrxdMsg msg = command(QRXD_CMD_SIGPROC);
    msg.lArg = pid;
    msg.iSignal = signal;
    return QRXDAsyncCmd(&msg);
}

unsigned short QRXDKillProcess(const char* name, int pid) {
    beginCall();
    if (!requireOpened()) return 12;
    if (CheckArgLength(QRXD_ARG_PROCESS_NAME, name) != 0) return QRXD_RS_BAD_ARGUMENT;
    QrxdMsg msg = command(QRXD_CMD_KILLP);
    copyField(msg.szTargetName, sizeof msg.szTargetName, name);
    msg.lArg = pid;
    return sync(msg, QRXD_WAIT_DEFAULT);
}

unsigned short QRXDClearResource(const char* alias, const char* appendix) {
    return resourceCommand(QRXD_CMD_DELR, alias, appendix);
}

unsigned short QRXDFreeResource(const char* alias, const char* appendix) {
    return resourceCommand(QRXD_CMD_DREGR, alias, appendix);
}

unsigned short QRXDGetName(const char* alias, char* realName, unsigned short flags, const char* appendix) {
    beginCall();
    if (!requireOpenedOrSelf()) return 12;
    if (CheckArgLength(QRXD_ARG_ALIAS, alias) != 0) {
        trace("QRXDGetName()", "Invalid input parameter pszAlias=%s", alias ? alias : "(null)");
        return QRXD_RS_BAD_ARGUMENT;
    }
    if (appendix && CheckArgLength(QRXD_ARG_APPENDIX, appendix) != 0) {
        trace("QRXDGetName()", "Invalid input parameter pszAppendix=%s", appendix);
        return QRXD_RS_BAD_ARGUMENT;
    }
    QrxdMsg msg = command(QRXD_CMD_REGR);
    copyField(msg.szAlias, sizeof msg.szAlias, alias);
    copyField(msg.szAppendix, sizeof msg.szAppendix, appendix);
    msg.usRegFlags = flags;
    unsigned short rc = sync(msg, QRXD_WAIT_DEFAULT);
    if (rc == 0 && realName) {
        // Only the name and its terminator: callers that know their names are
        // short pass smaller buffers than the 120 bytes of the reply text.
        const char* text = state().reply.szReturnString;
        size_t n = strnlen(text, QRXD_RETURN_STRING_SIZE - 1);
        std::memcpy(realName, text, n);
        realName[n] = '\0';
    }
    return rc;
}

void* QRXDQuery(int id, ...) {
    beginCall();
    if (!requireOpenedOrSelf()) return nullptr;
    if (id < QRXD_QU_PID || id > QRXD_QU_UEX_DIRECTORY) {
        qrxdapi_reason = QRXD_RS_BAD_QUERY;
        return nullptr;
    }
    QrxdMsg msg = command(QRXD_CMD_QUERY);
    msg.usQueryId = static_cast<uint16_t>(id);
    va_list args;
    va_start(args, id);
    if (id == QRXD_QU_PID || id == QRXD_QU_PINFO || id == QRXD_QU_INSTCOUNT)
        copyField(msg.szTargetName, sizeof msg.szTargetName, va_arg(args, const char*));
    else if (id == QRXD_QU_PROCESSNAME)
        msg.lArg = va_arg(args, int);
    va_end(args);

    unsigned short rc = sync(msg, QRXD_WAIT_DEFAULT);
    if (rc != 0) {
        const bool level = id >= QRXD_QU_LOGLEVEL && id <= QRXD_QU_ROUT_TRACE;
        if (!(level && rc == 12)) qrxdapi_reason = rc;
        return nullptr;
    }
    QrxdReply& reply = state().reply;
    if (numberQuery(id)) return reinterpret_cast<void*>(static_cast<intptr_t>(reply.iNumber));
    reply.szReturnString[QRXD_RETURN_STRING_SIZE - 1] = '\0';
    return reply.szReturnString;
}

char* QRXDStatus(short* daemonState) {
    beginCall();
    QrxdStatusReply& status = state().status;
    if (!requireOpened()) {
        status.szStatus[0] = '\0';
        return status.szStatus;
    }
    std::memset(&status, 0, sizeof status);
    QrxdMsg msg = command(QRXD_CMD_STATUS);
    unsigned short rc = QRXDSyncCmd(&msg, reinterpret_cast<QrxdReply*>(&status), sizeof status, QRXD_WAIT_DEFAULT);
    // A failed wait may leave a console line or nothing in the buffer.
    if (rc != 0) std::memset(&status, 0, sizeof status);
    status.szStatus[QRXD_STATUS_TEXT_SIZE - 1] = '\0';
    if (daemonState) *daemonState = static_cast<short>(status.usState);
    qrxdapi_reason = rc;
    return status.szStatus;
}

unsigned short QRXDGetLogLevel(short* log, short* queueTrace, short* routingTrace) {
    beginCall();
    if (!requireOpened()) return 12;
    int value = QRXDQueryNumber(QRXD_QU_LOGLEVEL);
    if (qrxdapi_reason != 0) return 8;
    if (log) *log = static_cast<short>(value);
    value = QRXDQueryNumber(QRXD_QU_QUEUE_TRACE);
    if (qrxdapi_reason != 0) return 8;
    if (queueTrace) *queueTrace = static_cast<short>(value);
    value = QRXDQueryNumber(QRXD_QU_ROUT_TRACE);
    if (qrxdapi_reason == 0 && routingTrace) *routingTrace = static_cast<short>(value);
    return 0;
}

unsigned short QRXDSetLogLevel(int log, int queueTrace, int routingTrace) {
    unsigned short rc = QRXDSetValue(QRXD_QU_LOGLEVEL, log);
    if (rc == 0) rc = QRXDSetValue(QRXD_QU_QUEUE_TRACE, queueTrace);
    if (rc == 0) rc = QRXDSetValue(QRXD_QU_ROUT_TRACE, routingTrace);
    return rc;
}

unsigned short QRXDSetValue(unsigned int id, int value) {
    beginCall();
    if (!requireOpenedOrSelf()) return 12;
    if (id < QRXD_QU_LOGLEVEL || id > QRXD_QU_ROUT_TRACE) {
        qrxdapi_reason = QRXD_RS_BAD_VALUE_ID;
        return 8;
    }
    QrxdMsg msg = command(QRXD_CMD_VALSET);
    msg.usQueryId = static_cast<uint16_t>(id);
    msg.sArgValue = static_cast<int16_t>(value);
    return sync(msg, QRXD_WAIT_DEFAULT);
}

unsigned short QRXDSetFlag(int value1, int value2) {
    beginCall();
    if (!requireOpened()) return 12;
    QrxdMsg msg = command(QRXD_CMD_SETFG);
    msg.sArgValue = static_cast<int16_t>(value1);
    msg.sFlagValue = static_cast<int16_t>(value2);
    return sync(msg, QRXD_WAIT_DEFAULT);
}

unsigned short QRXDSignalFather(const char* name, unsigned int signal) {
    beginCall();
    if (!requireOpened()) return 12;
    const long parent = OSGetPPID();
    if (parent <= 0 || !name) return 8;
    const char* parentName = QRXDQueryText(QRXD_QU_PROCESSNAME, static_cast<int>(parent));
    if (!parentName || std::strcmp(parentName, name) != 0) return 8;
    if (!localSignals || localSignals->kill(parent, static_cast<long>(signal)) != 0) return 8;
    return 0;
}

unsigned short QRXDStartProcess(const char* name, const char* arguments, int* pid) {
    if (pid) *pid = 0;
    beginCall();
    if (!requireOpened()) return 12;
    if (CheckArgLength(QRXD_ARG_PROCESS_NAME, name) != 0 ||
        (arguments && CheckArgLength(QRXD_ARG_START_ARGS, arguments) != 0)) {
        qrxdapi_reason = QRXD_RS_BAD_ARGUMENT;
        return 8;
    }
    QrxdMsg msg = command(QRXD_CMD_STRTPRC);
    copyField(msg.szTargetName, sizeof msg.szTargetName, name);
    copyField(msg.szArgs, sizeof msg.szArgs, arguments);
    unsigned short rc = sync(msg, QRXD_WAIT_DEFAULT);
    if (rc == 0 && pid) *pid = state().reply.lPid;
    return rc;
}

unsigned short QRXDPrintDaemonOutput() {
    state().printFlag = 1;
    beginCall();
    return 0;
}
