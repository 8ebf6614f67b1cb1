// The exchange with the daemon: opening its queues, sending a command record,
// waiting for the reply that belongs to it (by the message counter), the
// process handle stack and the API's trace file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "api_internal.h"
#include "basetool/settingms.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/logfile.h"
#include "daemnapi/sendergate.h"
#include "osfacet/osutil.h"
#include "osfacet/serverproof.h"

QrxdPrcHandle* GlobalQRXDpPrcHandle = nullptr;

namespace qrxdapi {

State& state() {
    static State s;
    return s;
}

int32_t ownPid() {
    State& s = state();
    if (s.ownPid == 0) s.ownPid = static_cast<int32_t>(getpid());
    return s.ownPid;
}

void beginCall() {
    qrxdapi_reason = 0;
    ucaQRXDErrorMessage[0] = '\0';
}

bool requireOpened() {
    if (state().opened) return true;
    qrxdapi_reason = QRXD_RS_NOT_OPENED;
    return false;
}

bool daemonSelfHandled() {
    const QrxdPrcHandle* top = GlobalQRXDpPrcHandle;
    return top && top->pfnCmdHandler && std::strcmp(top->szProcessName, QRXD_DAEMON_PROCESS_NAME) == 0;
}

void trace(const char* function, const char* format, ...) {
    State& s = state();
    if (s.traceLevel < 4 || !s.traceFile) return;
    char text[QRXD_LOG_TEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteLogFile(s.traceFile, function, text);
}

void copyField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text) std::strncpy(field, text, size - 1);
}

}  // namespace qrxdapi

using namespace qrxdapi;

namespace {

bool finalReplyCommand(unsigned short command) {
    return command == QRXD_CMD_STOP || command == QRXD_CMD_FORCE || command == QRXD_CMD_TERM ||
           command == QRXD_CMD_CONF || command == QRXD_CMD_STRT;
}

void setOpenErrorText(int reason) {
    switch (reason) {
        case QRXD_RS_NO_DAEMON: QRXDSetErrorMessage(2173); break;
        case QRXD_RS_NO_IPC_DIR: QRXDSetErrorMessage(2174); break;
        case QRXD_RS_ACCESS_DENIED: QRXDSetErrorMessage(2176); break;
        default: QRXDSetErrorMessage(2175, reason, QRXDReasonText(reason)); break;
    }
}

// Opens the trace file named after the daemon's log directory, making its
// directories when they are missing.
void openTraceFile() {
    State& s = state();
    if (s.traceFile) {
        OsClose(s.traceFile);
        s.traceFile = nullptr;
    }
    const char* logDirectory = QRXDQueryText(QRXD_QU_LOG_DIRECTORY);
    if (!logDirectory) return;
    std::string path = QRXDApiTraceFileName(logDirectory, ownPid());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    s.traceFile = OsOpenForAppend(path.c_str());
}

}  // namespace

void QRXDSetWaitHook(QRXDWaitHook hook) { state().waitHook = hook; }

unsigned short CheckArgLength(int kind, const char* text) {
    static const struct {
        size_t limit;
        int reason;
    } limits[] = {
        {25, QRXD_RS_ALIAS_TOO_LONG},      {64, QRXD_RS_APPENDIX_TOO_LONG},
        {80, QRXD_RS_QUEUE_NAME_TOO_LONG}, {12, QRXD_RS_NAME_TOO_LONG},
        {19, QRXD_RS_ARGS_TOO_LONG},
    };
    if (kind < QRXD_ARG_ALIAS || kind > QRXD_ARG_START_ARGS) return 8;
    const auto& k = limits[kind - 1];
    if (text && std::strlen(text) <= k.limit) return 0;
    qrxdapi_reason = k.reason;
    return 8;
}

unsigned short OpenQueue(const char* name, QRXOSMessageQueue& queue) {
    if (CheckArgLength(QRXD_ARG_QUEUE_NAME, name) != 0) return QRXD_RS_BAD_ARGUMENT;
    const char* directory = OSGetenv("QRXD_IPC_DIR");
    if (!directory) {
        qrxdapi_reason = QRXD_RS_NO_IPC_DIR;
        return 8;
    }
    std::string queueName = std::string(directory) + "/" + name;
    errno = 0;
    long rc = queue.msgget(queueName.c_str(), 0, nullptr);
    // Only the daemon's: a queue that another account made under its name
    // (while no daemon ran) is nobody to send a command to.
    if (rc == 0 && QRXOSProveOwner(static_cast<uid_t>(queue.ownerUid()), queueName) == 0) return 0;
    if (rc == 0) {
        queue.close();
        qrxdapi_reason = QRXD_RS_NO_DAEMON;
        trace("OpenQueue()", "The queue %s is not the daemon's.", queueName.c_str());
        return 8;
    }
    const int err = errno;
    const long r = queue.getLastError();
    if (r == QRX_OS_ACCESS_DENIED)
        qrxdapi_reason = QRXD_RS_ACCESS_DENIED;
    else if (r == MSGQ_RC_NOT_OPENED)
        qrxdapi_reason = QRXD_RS_NO_DAEMON;
    else if (r < 1)
        qrxdapi_reason = err + QRXD_RS_QUEUE_ERROR;
    else
        qrxdapi_reason = static_cast<int>(r) + QRXD_RS_QUEUE_ERROR;
    trace("OpenQueue()", "Error when opening message queue: msgget(%s, 0, NULL), rc=%ld, reason=%d, errno=%d",
          queueName.c_str(), rc, qrxdapi_reason, err);
    return 8;
}

namespace {

// True when the daemon whose queues this process holds is gone and a new one
// has taken their names over: the old queues are nobody's any more.
bool daemonChanged() {
    State& s = state();
    return s.opened && (s.cmdQueue.replaced() || s.replyQueue.replaced());
}

// Lets go of both queues; the next QRXDOpen opens the daemon's current ones.
void closeQueues() {
    State& s = state();
    s.cmdQueue.close();
    s.replyQueue.close();
    s.opened = 0;
}

}  // namespace

unsigned short QRXDOpen() {
    beginCall();
    State& s = state();
    s.ownPid = static_cast<int32_t>(getpid());
    // A repeated open keeps the queues, unless they are a dead daemon's: then
    // commands written there would never be read while their sender proofs
    // reach the new daemon's gate.
    if (daemonChanged()) {
        trace("QRXDOpen()", "The daemon changed; opening its queues again.");
        closeQueues();
    }
    if (OpenQueue(QRXD_CMD_QUEUE_NAME, s.cmdQueue) != 0 || OpenQueue(QRXD_REPLY_QUEUE_NAME, s.replyQueue) != 0) {
        setOpenErrorText(qrxdapi_reason);
        return 8;
    }
    s.opened = 1;
    s.cmdQueueName = std::string(OSGetenv("QRXD_IPC_DIR")) + "/" + QRXD_CMD_QUEUE_NAME;
    // A process the daemon started is the daemon's before it signs on.
    if (const char* parent = OSGetenv("QRX_PPID"))
        if (std::strtol(parent, nullptr, 10) == s.cmdQueue.creatorPid()) startDaemonWatch();
    // The API's own trace follows the daemon's log level.
    const int level = QRXDQueryNumber(QRXD_QU_LOGLEVEL);
    if (qrxdapi_reason != 0) return 8;
    s.traceLevel = level > 0 ? static_cast<unsigned>(level) : 0;
    if (s.traceLevel >= 4) openTraceFile();
    return 0;
}

unsigned short QRXDClose() {
    beginCall();
    if (!requireOpened()) return 12;
    closeQueues();
    return 0;
}

unsigned short PushPrcHandle(QrxdPrcHandle** top) {
    QrxdPrcHandle* handle = new (std::nothrow) QrxdPrcHandle{};
    if (!handle) {
        qrxdapi_reason = QRXD_RS_NO_MEMORY;
        return 12;
    }
    handle->pNext = *top;
    *top = handle;
    return 0;
}

unsigned short PopPrcHandle(QrxdPrcHandle** top) {
    QrxdPrcHandle* handle = *top;
    if (!handle) {
        qrxdapi_reason = QRXD_RS_NOT_SIGNED_ON;
        return 8;
    }
    *top = handle->pNext;
    delete handle;
    return 0;
}

unsigned short QRXDAsyncCmd(QrxdMsg* msg) {
    State& s = state();
    trace("QRXDAsyncCmd()", "Cmd=%d (%s) MsgCounter=%d", msg->usCommand, GetCmdString(msg->usCommand),
          s.counter);
    // The receiver types its reply with lPid; both are the own process id.
    msg->lMsgType = ownPid();
    msg->lPid = ownPid();
    msg->lLength = QRXD_MSG_LENGTH;
    msg->usMsgCounter = s.counter++;
    copyField(msg->szProcessName, sizeof msg->szProcessName,
              GlobalQRXDpPrcHandle ? GlobalQRXDpPrcHandle->szProcessName : "");
    // A daemon restarted since the queues were opened: write to the new one.
    if (daemonChanged()) {
        trace("QRXDAsyncCmd()", "The daemon changed; opening its queues again.");
        closeQueues();
        if (OpenQueue(QRXD_CMD_QUEUE_NAME, s.cmdQueue) != 0 || OpenQueue(QRXD_REPLY_QUEUE_NAME, s.replyQueue) != 0) {
            closeQueues();
            return 8;
        }
        s.opened = 1;
    }
    // The daemon takes the record only with the kernel's word on its sender.
    if (int err = QrxdSendSenderProof(s.cmdQueueName, *msg)) {
        trace("QRXDAsyncCmd()", "Error when sending the sender proof, errno: %d", err);
        // A gate that is not the daemon's: no daemon is reached.
        qrxdapi_reason = err == EPERM ? QRXD_RS_NO_DAEMON : QRXD_RS_SEND_FAILED;
        return 8;
    }
    if (WriteMsgPipe(reinterpret_cast<Mesg*>(msg), s.cmdQueue) == 0) return 0;
    trace("QRXDAsyncCmd()", "Error when writing to daemon pipe, rc: %d errno: %d", 8, qrxcics_reason);
    qrxdapi_reason = qrxcics_reason != 0 ? qrxcics_reason + QRXD_RS_QUEUE_ERROR : QRXD_RS_SEND_FAILED;
    return 8;
}

// The default answer wait of 60 s, unless the caller's environment sets
// QRXD_WAIT_MS (1 to 60000 milliseconds). A start or stop that lasts longer is
// still followed to its end (the progress questions); a shorter wait only lets
// a test instance step through that path without waiting minutes, as its
// daemon's QRXD_TICK_MS does for the ticks.
unsigned long answerWait(unsigned long timeout) {
    if (timeout != QRXD_WAIT_DEFAULT) return timeout;
    static const unsigned long configured = static_cast<unsigned long>(
        SettingMs("QRXD_WAIT_MS", 1, static_cast<long>(QRXD_WAIT_DEFAULT), static_cast<long>(QRXD_WAIT_DEFAULT)));
    return configured;
}

unsigned short ReceiveReply(QrxdReply* reply, unsigned short size, unsigned long timeout) {
    State& s = state();
    const unsigned long wait = s.waitHook ? s.waitHook(timeout) : answerWait(timeout);
    while (true) {
        reply->lLength = size - 4;
        reply->lMsgType = ownPid();
        long rc = ReadMsgPipe(reinterpret_cast<Mesg*>(reply), s.replyQueue, QRXD_READ_WAIT, QRXD_READ_BY_TYPE,
                              static_cast<long>(wait));
        if (rc == 0) {
            if (reply->usRc != QRXD_RC_CONSOLE_LINE) return 0;
            // A console line of 120 characters fills its field; the zero lPid behind it ends it.
            if (s.printFlag) {
                std::printf("%.*s\n", QRXD_RETURN_STRING_SIZE, reply->szReturnString);
                std::fflush(stdout);
            }
            continue;
        }
        if (rc == MSGQ_RCV_PARTNER_GONE) {
            qrxdapi_reason = qrxcics_reason + QRXD_RS_QUEUE_ERROR;
            return 12;
        }
        qrxdapi_reason = qrxcics_reason != 0 ? qrxcics_reason + QRXD_RS_QUEUE_ERROR : QRXD_RS_TIMEOUT;
        return 8;
    }
}

unsigned short QRXDSyncCmd(QrxdMsg* msg, QrxdReply* reply, unsigned short size, unsigned long timeout) {
    msg->usSync = 1;
    const unsigned short command = msg->usCommand;
    if (daemonSelfHandled() && command != QRXD_CMD_STRT && command != QRXD_CMD_TERM && command != QRXD_CMD_FORCE) {
        GlobalQRXDpPrcHandle->pfnCmdHandler(msg, reply);
        if (reply->usRc == 0) return 0;
        qrxdapi_reason = reply->usRc;
        return 8;
    }
    unsigned short rc = QRXDAsyncCmd(msg);
    if (rc != 0) return rc;
    trace("QRXDSyncCmd()", "After QRXDAsyncCmd(): MsgCounter=%d", msg->usMsgCounter);

    const bool status = size >= sizeof(QrxdStatusReply);
    for (int read = 1;; ++read) {
        rc = ReceiveReply(reply, size, timeout);
        if (rc != 0) return rc;
        // Each record is judged by itself: a skipped reply leaves no reason behind.
        unsigned short result = 0;
        qrxdapi_reason = 0;
        if (reply->usRc != 0) {
            qrxdapi_reason = reply->usRc;
            result = 8;
        }
        const char* text = status ? reinterpret_cast<QrxdStatusReply*>(reply)->szStatus : reply->szReturnString;
        const size_t textSize = status ? QRXD_STATUS_TEXT_SIZE : QRXD_RETURN_STRING_SIZE;
        const size_t length = strnlen(text, textSize);
        if (length >= 400)
            trace("QRXDSyncCmd()", "ReceiveReply: type=%d, MsgCounter=%d, rc=%d, PID=%d, String=%30.30s [string is too long]",
                  reply->lMsgType, reply->usMsgCounter, reply->usRc, status ? 0 : reply->lPid, text);
        else
            trace("QRXDSyncCmd()", "ReceiveReply: type=%d, MsgCounter=%d, rc=%d, PID=%d, String=%.*s", reply->lMsgType,
                  reply->usMsgCounter, reply->usRc, status ? 0 : reply->lPid, static_cast<int>(length), text);
        if (reply->usMsgCounter >= msg->usMsgCounter || finalReplyCommand(command) || read >= 5) return result;
        trace("QRXDSyncCmd()", "Error, skipped not fitting reply");
    }
}
