// The log server's read loop: each record of its queue is dispatched by its
// type, written into the log database and answered on the return queue. A
// stop request makes the loop drain the queue with bounded reads and end at
// the first empty one; a failed write, reply or read ends the server with a
// fatal error, which the daemon answers by shutting the system down.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "logservr.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"

namespace logservr {

namespace {

constexpr const char* kVersion = "1.0";

std::string_view fieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

void remember(LogServer& server, int error) {
    if (server.firstError == 0) server.firstError = error;
}

// Ends the server on a fatal error: message 2201 with the number, and the
// daemon is told.
void endFatally(LogServer& server, int number) {
    fatalRecord(server, "queue_srv", 2201, number);
    QRXDForce();
    server.fatal = true;
}

// Sends the reply; false (and the server ends) when it cannot be written.
bool reply(LogServer& server, const QRXLogHeader& h, int32_t rc, char code) {
    if (ZaruPutReturnCode(server.returnQueue, h.pid, h.requestId, rc, code) == 0) return true;
    endFatally(server, LS_ERR_REPLY);
    return false;
}

// A database request: its reply, and on failure the stop with the error number.
bool databaseReply(LogServer& server, const QRXLogHeader& h, int32_t rc, int error, const char* failure) {
    if (rc != 0) {
        logRecord("queue_srv", 8, rc, "%s", failure);
        remember(server, error);
        server.stopping = true;
    }
    return reply(server, h, rc, ZARU_REPLY_DATABASE);
}

void stopRequested(LogServer& server) {
    // Writers are held off while the queue drains.
    if (server.queueSema == nullptr || server.queueSema->request(kQueueSemaWaitMs) != 0)
        logRecord("queue_srv", 8, 0, "qrxppuml; queue_srv() cannot stop clients from writing to queue");
    else
        server.queueSemaHeld = true;
    logRecord("queue_srv", 0, 0, "Log-Manager TERMINATION requested");
    server.stopping = true;
}

void saveLogs(LogServer& server) {
    server.today = todayDate();
    server.periodDate = logPeriodDate(server.today, server.logPeriod);
    bool all = true;
    for (char letter = 'A'; letter <= 'I'; ++letter)
        if (checkLogPeriodForFile(server, letter) != 0) all = false;
    // The message consoles reopen the diagnosis log.
    if (all) QRXDSigToInstances("msgconsl", 31);
    // No reply: the requester awaits none, and a reply nobody reads would
    // stay in the return queue for good.
}

}  // namespace

void dispatchRecord(LogServer& server, const char* record, long length) {
    if (length < static_cast<long>(sizeof(QRXLogHeader))) {
        logRecord("queue_srv", 8, length, "Invalid record received by ZARU, length %ld", length);
        return;
    }
    QRXLogHeader h;
    memcpy(&h, record, sizeof h);
    const char* data = record + sizeof h;
    size_t dataLength = static_cast<size_t>(length) - sizeof h;
    std::string program(fieldText(h.program, sizeof h.program));
    debugLine(server, "Received request from %d\n", h.pid);
    debugLine(server, "Before Switch\n");
    switch (h.kind) {
        case ZARU_STOP:
            stopRequested(server);
            break;
        case ZARU_MESSAGE_LOG: {
            int32_t rc = msg_log(server, program.c_str(), data, dataLength, h.function[0] == 1 ? 1 : 0);
            databaseReply(server, h, rc, LS_ERR_MSGLOG, "Cannot write MSGL, QRXPPUML stopped");
            break;
        }
        case ZARU_USER_LOG: {
            ZaruUserLogArea area{};
            memcpy(&area, data, std::min(dataLength, sizeof area));
            std::string_view text;
            if (dataLength > sizeof area)
                text = fieldText(data + sizeof area, dataLength - sizeof area);
            if (!server.hostName.empty()) {
                memset(area.hostName, 0, sizeof area.hostName);
                memcpy(area.hostName, server.hostName.data(), std::min<size_t>(server.hostName.size(), 8));
            }
            int32_t rc = user_log(server, program.c_str(), area, text);
            // One record that no table takes is refused alone: the server goes on.
            if (area.actionIndex == kActionIndexRefused)
                reply(server, h, rc, ZARU_REPLY_DATABASE);
            else
                databaseReply(server, h, rc, LS_ERR_USERLOG, "Cannot write UAL, QRXPPUML stopped");
            break;
        }
        case ZARU_CUST_COMMIT:
            databaseReply(server, h, custCommit(server), LS_ERR_CUST_COMMIT, "Commit Cust log");
            break;
        case ZARU_CUST_ROLLBACK:
            databaseReply(server, h, custRollback(server), LS_ERR_CUST_ROLLBACK, "Rollback Cust log");
            break;
        case ZARU_CUST_OPEN:
            reply(server, h, 0, ZARU_REPLY_OPEN);
            break;
        case ZARU_CUST_WRITE: {
            std::string function(fieldText(h.function, sizeof h.function));
            int32_t rc = custWrite(server, program.c_str(), function.c_str(), fieldText(data, dataLength));
            databaseReply(server, h, rc, LS_ERR_CUST_WRITE, "Write Cust log");
            break;
        }
        case ZARU_SAVE_LOG:
            saveLogs(server);
            break;
        case ZARU_INCREMENT_COUNTER:
            // A counter that cannot be counted is reported to its sender; the
            // logs themselves are not touched, so the server goes on.
            reply(server, h, incrementCounter(static_cast<unsigned char>(h.program[0])), ZARU_REPLY_DATABASE);
            break;
        default:
            logRecord("queue_srv", 8, h.kind, "Invalid command type received by ZARU: %ld", static_cast<long>(h.kind));
            reply(server, h, 8, ZARU_REPLY_UNKNOWN);
            break;
    }
    debugLine(server, "After Switch\n");
}

int queue_srv(LogServer& server) {
    if (QRXDSendReady() != 0) {
        logRecord("queue_srv", 8, qrxdapi_reason, "qrxppuml; QRXDSendReady(): signal failed");
        return 8;
    }
    QRXLog("ZUSYS", server.logLevel, 0, nullptr, 0, QRX_LOG_DIAG, 4, "logservr", "queue_srv", "", __FILE__, __LINE__,
           "Log-Manager of ZIBOL Workstation V%s succesfully started; queue name = %s ", kVersion,
           server.queueName.c_str());

    std::vector<char> buffer(kReadBufferSize);
    while (!server.fatal) {
        long length = 0;
        debugLine(server, "Before ReadQueue\n");
        int rc = PumReadQueue(server.queue, buffer.data(), static_cast<long>(buffer.size()), &length,
                              server.stopping ? 1 : 0);
        debugLine(server, "After ReadQueue Result was: %d\n", rc);
        if (rc == 0) {
            dispatchRecord(server, buffer.data(), length);
            continue;
        }
        if (rc == 1) {
            if (!server.stopping) continue;
            if (server.firstError != 0) endFatally(server, server.firstError);
            return 0;
        }
        switch (rc) {
            case 5:
                traceRecord("queue_srv", 8, rc, "Outputbuffer too small?? or unknown error");
                break;
            case 10:
                traceRecord("queue_srv", 8, rc, "Broken Pipe ! ");
                break;
            case 11:
                // The queue was never made at start-up.
                traceRecord("queue_srv", 8, rc, "Q was not created");
                server.fatal = true;
                return 0;
            default:
                break;
        }
        fatalRecord(server, "queue_srv", 5100);
        endFatally(server, LS_ERR_READ);
    }
    if (server.firstError != 0)
        traceRecord("queue_srv", 8, server.firstError,
                    "A non-critical error (number %d) came before the critical one", server.firstError);
    return 0;
}

}  // namespace logservr
