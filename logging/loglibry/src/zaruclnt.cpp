// The client side of the log server protocol: building and sending the
// records of the user, message and customization logs, waiting for the
// server's reply, and the queue functions shared with the log server.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "basetool/settingms.h"
#include "daemonlink.h"
#include "logintern.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgqueue.h"
#include "osfacet/serverproof.h"

using namespace loglibry;

namespace {

struct ActionCode {
    int index;
    const char* code;
};

const ActionCode kActionCodes[] = {
    {1, "AA"}, {2, "AD"}, {3, "AI"}, {4, "AM"}, {5, "AP"}, {6, "AR"}, {7, "CC"}, {8, "CD"}, {9, "CI"}, {10, "DM"},
    {11, "ED"}, {12, "EI"}, {13, "EM"}, {14, "IM"}, {15, "MA"}, {16, "MC"}, {17, "MI"}, {18, "MS"}, {19, "NC"}, {20, "NP"},
    {21, "NT"}, {22, "PA"}, {23, "PM"}, {24, "PU"}, {25, "SC"}, {26, "ST"}, {27, "TC"}, {28, "TI"}, {29, "TP"}, {30, "TV"},
    {31, "UM"}, {32, "VE"}, {33, "VI"}, {34, "VM"}, {35, "VT"}, {36, "UC"}, {37, "UD"}, {38, "UI"}, {39, "SM"}, {40, "RM"},
    {41, "SR"}, {42, "RR"}, {43, "RE"}, {44, "CT"}, {45, "DT"}, {46, "UT"}, {47, "MR"}, {48, "MP"}, {49, "BE"}, {50, "MM"},
    {51, "NS"},
    {64, "SP"}, {65, "SS"}, {66, "LO"}, {67, "NL"}, {68, "RS"}, {69, "RX"}, {70, "AB"}, {71, "AE"}, {72, "AS"}, {73, "QU"},
    {74, "SE"},
    {80, "AF"}, {81, "AU"}, {82, "CF"}, {83, "CK"}, {84, "CP"}, {85, "CS"}, {86, "ER"}, {87, "FM"}, {88, "FX"}, {89, "PF"},
    {90, "ME"}, {91, "TS"}, {92, "SQ"}, {93, "RP"}, {94, "RQ"}, {95, "HQ"}, {96, "IB"}, {97, "AC"}, {98, "RA"}, {99, "UR"},
    {100, "BR"}, {101, "DR"}, {102, "UK"}, {103, "UW"}, {104, "IC"}, {105, "VS"}, {106, "ES"}, {107, "DS"}, {108, "US"}, {109, "IW"},
    {110, "FD"}, {111, "RC"}, {112, "IU"}, {113, "PC"}, {114, "UF"}, {115, "NI"}, {116, "CG"}, {117, "GL"}, {118, "PL"}, {119, "GS"},
    {120, "PN"}, {121, "GR"}, {122, "AK"}, {123, "BB"}, {124, "GK"}, {125, "EK"}, {126, "IK"}, {127, "RB"}, {128, "RV"}, {129, "ZV"},
    {130, "BV"}, {131, "MB"}, {132, "QB"}, {133, "DV"}, {134, "PG"}, {135, "PP"}, {136, "DP"}, {137, "UP"}, {138, "DD"}, {139, "DB"},
    {140, "UB"}, {141, "SB"}, {142, "GB"}, {143, "BS"}, {144, "BA"}, {145, "BC"}, {146, "SD"}, {147, "AV"}, {148, "DK"}, {149, "DA"},
    {150, "LN"}, {151, "LF"}, {152, "FU"}, {153, "FN"}, {154, "FF"}, {155, "PD"}, {156, "DU"}, {157, "PS"}, {158, "PR"}, {159, "SA"},
    {160, "BD"}, {161, "BM"}, {162, "BI"}, {163, "CR"}, {164, "CA"}, {165, "CN"}, {166, "IF"}, {167, "FI"}, {168, "SG"}, {169, "CO"},
    {192, "YA"}, {193, "YB"}, {194, "YC"}, {195, "YD"}, {196, "YE"}, {197, "YF"}, {198, "YG"}, {199, "YH"}, {200, "YI"}, {201, "YJ"},
    {202, "YK"}, {203, "YL"}, {204, "YM"}, {205, "YN"}, {206, "YO"}, {207, "YP"}, {208, "YQ"}, {209, "YR"}, {210, "YS"}, {211, "YT"},
    {212, "YU"}, {213, "YV"}, {214, "YW"}, {215, "YX"}, {216, "YY"}, {217, "YZ"},
};

constexpr int kSendTries = 10;
constexpr int kSendRetryMs = 100;

// The pause between two tries of a record's send into a full server queue:
// kSendRetryMs, unless QRX_ZARU_SEND_RETRY_MS sets 1 to 100 (tests shorten it,
// so that a full queue does not cost them a second per record). Read once.
int sendRetryMs() {
    static const int ms = static_cast<int>(SettingMs("QRX_ZARU_SEND_RETRY_MS", 1, kSendRetryMs, kSendRetryMs));
    return ms;
}
// How long a client waits for the server's reply; a server whose queue has
// gone ends the wait at once.
constexpr long kReplyWaitMs = 60000;

// One request at a time per process: replies are matched by process id and
// request id, so two waiting threads would take each other's.
std::recursive_mutex requestMutex;
QRXOSMessageQueue* serverQueue = nullptr;  // "LOG_PIPE_FILE", opened on first use
bool serverQueueOpen = false;
QRXOSMessageQueue* returnQueue = nullptr;  // "LOG_RET_QUEUE"
// The return queue stays opened once found and proven, as the server's queue
// does: a reply then costs no exchange with the daemon. A queue that a new log
// server has taken over is opened anew under its name.
bool returnQueueReady = false;

// The reply of a record sent without waiting for it: taken before the
// process's next record goes out, so that one request at a time stays the
// rule, or when the process ends, so that no reply is left on the return
// queue. Held by the process that sent it (a forked child owes nothing).
struct OwedReply {
    bool owed = false;
    pid_t owner = 0;
    int32_t requestId = 0;
} owedReply;

void setHeaderName(QRXLogHeader& h, const char* program, const char* function) {
    QRXLogSetField(h.program, 15, program);
    QRXLogSetField(h.function, 25, function);
}

// A zeroed record with its type, length and sender; false without memory.
bool newRecord(std::vector<char>& record, uint8_t type, size_t dataLength) {
    try {
        record.assign(sizeof(QRXLogHeader) + dataLength, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto* h = reinterpret_cast<QRXLogHeader*>(record.data());
    h->kind = type;
    char length[24];
    snprintf(length, sizeof(length), "%zu", record.size());  // at most 65535 is ever sent
    QRXLogSetField(h->length, 7, length);
    h->pid = static_cast<int32_t>(getpid());
    return true;
}

QRXLogHeader& headerOf(std::vector<char>& record) { return *reinterpret_cast<QRXLogHeader*>(record.data()); }

// True when the services' account or root made the opened queue; otherwise
// the queue is closed again (the refusal is in the diagnosis log).
bool servedByTheServices(QRXOSMessageQueue& queue, const std::string& name) {
    if (QRXOSProveOwner(static_cast<uid_t>(queue.ownerUid()), name) == 0) return true;
    queue.close();
    return false;
}

// While the log server is down (or its queue stays full) every record fails
// alike, and a process that logs on would fill the base trace: a cause is
// traced when it differs from the last one traced, and a record that reaches
// the server forgets it. Guarded by requestMutex.
enum class SendFailure { None, NoAlias, NotOpened, NotWritten, QueueFull };
SendFailure lastFailure = SendFailure::None;

bool newFailure(SendFailure failure) {
    if (failure == lastFailure) return false;
    lastFailure = failure;
    return true;
}

bool openServerQueue() {
    if (serverQueueOpen) return true;
    std::string name;
    if (daemonResolveAlias("LOG_PIPE_FILE", 0, name) != 0) {
        if (newFailure(SendFailure::NoAlias))
            baseTrace("ZaruSendRecord", "QRXDGetName", 8, 0, __FILE__, __LINE__, "Error getting alias for: LOG_PIPE_FILE");
        return false;
    }
    if (serverQueue == nullptr) serverQueue = new QRXOSMessageQueue;
    if (PumOpenQueue(name.c_str(), serverQueue) != 0) {
        if (newFailure(SendFailure::NotOpened))
            baseTrace("ZaruSendRecord", "PumOpenQueue", 8, static_cast<int>(serverQueue->getLastError()), __FILE__,
                      __LINE__, "Cannot open queue; name=%s; called by %s; each record fails until it opens",
                      name.c_str(), programName());
        return false;
    }
    // Only the log server's: a queue that another account made under its
    // name gets no record.
    if (!servedByTheServices(*serverQueue, name)) return false;
    serverQueueOpen = true;
    return true;
}

// Waits for the reply of requestId on the return queue, where the replies to
// this process (self) carry its id as their type.
int waitReply(int32_t requestId, pid_t self) {
    QRXOSMessageQueue* queue = nullptr;
    if (GetZaruRetQueue(&queue, 'U') != 0) {
        baseTrace("ZaruWaitReply", "GetZaruRetQueue", 12, 0, __FILE__, __LINE__, "Cannot use the return queue ");
        return 12;
    }
    ZaruReply reply{};
    while (true) {
        long type = static_cast<long>(self);
        long n = queue->msgrcv(&reply, sizeof(reply), type, 0, kReplyWaitMs);
        if (n == MSGQ_RCV_TOO_LONG) {
            // Take the oversized message off the queue, so that it cannot block
            // the replies behind it.
            std::vector<char> drop(MSGQ_MAX_LENGTH);
            long dropType = static_cast<long>(self);
            queue->msgrcv(drop.data(), static_cast<long>(drop.size()), dropType, 0, 0);
            baseTrace("ZaruWaitReply", "msgrcv", 12, static_cast<int>(n), __FILE__, __LINE__,
                      "Cannot read ZARU return queue. Msg too BIG ?? Should NEVER happen!");
            return 12;
        }
        if (n < 0) {
            // The server that made the queue has gone: the next reply is
            // awaited on the queue of the one that follows it.
            if (n == MSGQ_RCV_PARTNER_GONE) returnQueueReady = false;
            baseTrace("ZaruWaitReply", "msgrcv", 12, static_cast<int>(n), __FILE__, __LINE__,
                      "Cannot read ZARU return queue");
            return 12;
        }
        if (static_cast<size_t>(n) >= sizeof(reply) && reply.requestId == requestId) break;
    }
    if (reply.rc == 0) return 0;
    QRXProgTrace("ZUSYS", 1, "", "ZaruWaitReply", "", 8, reply.rc, __FILE__, __LINE__,
                 "RC received from server is NOT OK ");
    switch (reply.replyCode) {
        case ZARU_REPLY_DATABASE:
            return 12;
        case ZARU_REPLY_UNKNOWN:
            baseTrace("ZaruWaitReply", "", 0, reply.rc, __FILE__, __LINE__, "Info received for type error");
            return 0;
        case ZARU_REPLY_SAVED:
        case ZARU_REPLY_OPEN:
            return 0;
        default:
            baseTrace("ZaruWaitReply", "", 0, reply.rc, __FILE__, __LINE__, "Info received is not known");
            return 0;
    }
}

// Takes the reply still owed to this process (self), if any; its failure is
// traced by the wait.
void takeOwedReply(pid_t self) {
    if (!owedReply.owed) return;
    owedReply.owed = false;
    if (owedReply.owner == self) waitReply(owedReply.requestId, self);
}

void takeOwedReplyAtExit() {
    std::unique_lock<std::recursive_mutex> guard(requestMutex, std::try_to_lock);
    if (guard.owns_lock()) takeOwedReply(getpid());
}

void oweReply(int32_t requestId, pid_t self) {
    static const bool registered = std::atexit(takeOwedReplyAtExit) == 0;
    if (!registered) {
        waitReply(requestId, self);
        return;
    }
    owedReply = OwedReply{true, self, requestId};
}

enum class Reply { None, Await, Later };

// Sends the record (ten tries, 100 ms apart) and, as asked, waits for its
// reply now, later, or not at all.
int sendRecord(std::vector<char>& record, Reply reply) {
    std::lock_guard<std::recursive_mutex> guard(requestMutex);
    // The sender's id, which the record carries: asked of the kernel once.
    const pid_t self = static_cast<pid_t>(headerOf(record).pid);
    takeOwedReply(self);
    if (record.size() > static_cast<size_t>(MSGQ_MAX_LENGTH)) {
        // No queue can carry it: refused at once instead of ten futile sends.
        baseTrace("ZaruSendRecord", "", 8, static_cast<int>(record.size()), __FILE__, __LINE__,
                  "Cannot write to queue; record too long (%zu bytes)", record.size());
        return 8;
    }
    const SendFailure before = lastFailure;
    openServerQueue();
    if (!serverQueueOpen) {
        // Said with the cause that the open traced just now.
        if (lastFailure != before)
            baseTrace("ZaruSendRecord", "", 8, 0, __FILE__, __LINE__, "Cannot write to queue; called by %s",
                      programName());
        return 8;
    }
    QRXLogHeader& h = headerOf(record);
    memset(h.origin, 0, sizeof(h.origin));
    memcpy(h.origin, "LOCAL", 5);
    h.requestId = static_cast<int32_t>(time(nullptr));
    int sent = 6;
    for (int attempt = 0; attempt < kSendTries; ++attempt) {
        sent = PumWriteQueue(serverQueue, record.data(), static_cast<long>(record.size()));
        if (sent == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(sendRetryMs()));
    }
    if (sent != 0) {
        if (sent == 6) {
            if (newFailure(SendFailure::NotWritten))
                baseTrace("ZaruSendRecord", "PumWriteQueue", 8, sent, __FILE__, __LINE__, "Cannot write to queue");
            return 8;
        }
        if (newFailure(SendFailure::QueueFull))
            baseTrace("ZaruSendRecord", "PumWriteQueue", 4, sent, __FILE__, __LINE__, "Cannot write; queue is full");
        return 4;
    }
    lastFailure = SendFailure::None;
    if (reply == Reply::Await) return waitReply(h.requestId, self);
    if (reply == Reply::Later) oweReply(h.requestId, self);
    return 0;
}

int sendPlain(uint8_t type, Reply reply) {
    std::vector<char> record;
    if (!newRecord(record, type, 0)) return 12;
    return sendRecord(record, reply);
}

int sendUserLog(const char* component, const char* function, const ZaruUserLogArea& area, const char* text,
                Reply reply = Reply::Await) {
    size_t n = text != nullptr ? strlen(text) : 0;
    std::vector<char> record;
    if (!newRecord(record, ZARU_USER_LOG, sizeof(ZaruUserLogArea) + n + 1)) return 12;
    QRXLogHeader& h = headerOf(record);
    setHeaderName(h, component, function);
    h.userLogPid = h.pid;
    memcpy(record.data() + sizeof(QRXLogHeader), &area, sizeof(area));
    if (n > 0) memcpy(record.data() + sizeof(QRXLogHeader) + sizeof(area), text, n);
    return sendRecord(record, reply);
}

}  // namespace

const char* ZaruActionCode(int actionIndex) {
    for (const auto& a : kActionCodes)
        if (a.index == actionIndex) return a.code;
    return "";
}

namespace {

ZaruUserLogArea userLogArea(int actionIndex, const char* user) {
    ZaruUserLogArea area{};
    QRXLogSetField(area.actionCode, 2, ZaruActionCode(actionIndex));
    QRXLogSetField(area.userId, 8, user);
    area.actionIndex = static_cast<uint8_t>(actionIndex);
    return area;
}

}  // namespace

int userlog(int actionIndex, const char* component, const char* function, const char* user, const char* text) {
    return sendUserLog(component, function, userLogArea(actionIndex, user), text);
}

int userlogPosted(int actionIndex, const char* component, const char* function, const char* user, const char* text) {
    return sendUserLog(component, function, userLogArea(actionIndex, user), text, Reply::Later);
}

int QRXUserLogWrite(const char* component, const char* function, const ZaruUserLogArea* area, const char* text) {
    ZaruUserLogArea copy{};
    if (area != nullptr) copy = *area;
    return sendUserLog(component, function, copy, text);
}

namespace {

int sendMessageLog(const char* component, const void* messageBuffer, int flag, Reply reply) {
    if (messageBuffer == nullptr) return 4;
    const char* buffer = static_cast<const char*>(messageBuffer);
    uint16_t textLength;
    memcpy(&textLength, buffer + ZARU_MSGLOG_LENGTH_OFFSET, sizeof(textLength));
    if (textLength > ZARU_MSGLOG_TEXT_MAX) {
        baseTrace("QRXLogMessagelog", "", 8, textLength, __FILE__, __LINE__,
                  "Message text length %u lies beyond the message buffer", textLength);
        return 8;
    }
    size_t n = ZARU_MSGLOG_TEXT_OFFSET + textLength;
    std::vector<char> record;
    if (!newRecord(record, ZARU_MESSAGE_LOG, n)) return 12;
    QRXLogHeader& h = headerOf(record);
    setHeaderName(h, component, "");
    h.function[0] = flag != 0 ? 1 : 0;
    memcpy(record.data() + sizeof(QRXLogHeader), buffer, n);
    return sendRecord(record, reply);
}

int sendCounter(int counterNumber, Reply reply) {
    std::vector<char> record;
    if (!newRecord(record, ZARU_INCREMENT_COUNTER, 0)) return 12;
    headerOf(record).program[0] = static_cast<char>(counterNumber);
    return sendRecord(record, reply);
}

}  // namespace

int QRXLogMessagelog(const char* component, const void* messageBuffer, int flag) {
    return sendMessageLog(component, messageBuffer, flag, Reply::Await);
}

int QRXLogMessagelogPosted(const char* component, const void* messageBuffer, int flag) {
    return sendMessageLog(component, messageBuffer, flag, Reply::Later);
}

int LogCustOpen() { return sendPlain(ZARU_CUST_OPEN, Reply::Await); }
int LogCustCommit() { return sendPlain(ZARU_CUST_COMMIT, Reply::Await); }
int LogCustRollback() { return sendPlain(ZARU_CUST_ROLLBACK, Reply::Await); }

int LogCustWrite(const char* component, const char* function, const char* text) {
    size_t n = text != nullptr ? strlen(text) : 0;
    if (n > ZARU_CUST_TEXT_MAX) return 8;
    std::vector<char> record;
    if (!newRecord(record, ZARU_CUST_WRITE, n + 1)) return 12;
    setHeaderName(headerOf(record), component, function);
    if (n > 0) memcpy(record.data() + sizeof(QRXLogHeader), text, n);
    return sendRecord(record, Reply::Await);
}

int QRXLogIncrementCounter(int counterNumber) { return sendCounter(counterNumber, Reply::Await); }

int QRXLogIncrementCounterPosted(int counterNumber) { return sendCounter(counterNumber, Reply::Later); }

int LogSaveLog() {
    std::lock_guard<std::recursive_mutex> guard(requestMutex);
    sendPlain(ZARU_SAVE_LOG, Reply::None);
    serverQueueOpen = false;
    return PumCloseQueue(serverQueue);
}

int stop_zaru() {
    if (sendPlain(ZARU_STOP, Reply::None) == 0) return 0;
    return sendPlain(ZARU_STOP, Reply::None) == 0 ? 0 : 12;
}

int PumCreateQueue(const char* name, long size, QRXOSMessageQueue* queue) {
    (void)size;
    if (queue == nullptr) return 12;
    long rc = createInstanceQueue(*queue, name);
    if (rc != 0)
        QRXProgTrace("ZUSYS", 1, "", "PumCreateQueue", "queueHandle->msgget", 8, static_cast<int>(rc), __FILE__,
                     __LINE__, "Cannot obtain message queue ");
    return static_cast<int>(rc);
}

int PumOpenQueue(const char* name, QRXOSMessageQueue* queue) {
    if (queue == nullptr) return 12;
    long rc = queue->msgget(name, 0, nullptr);
    if (rc != 0)
        QRXProgTrace("ZUSYS", 1, "", "PumOpenQueue", "queueHandle->msgget", 8, static_cast<int>(rc), __FILE__,
                     __LINE__, "Cannot open message queue, does not exist.");
    return static_cast<int>(rc);
}

int PumCloseQueue(QRXOSMessageQueue* queue) {
    if (queue == nullptr) return 0;
    return static_cast<int>(queue->close());
}

int PumReadQueue(QRXOSMessageQueue* queue, void* buffer, long size, long* length, int noWait, long waitMs) {
    if (queue == nullptr) return 11;
    long type = 0;
    long n = queue->msgrcv(buffer, size, type, 0, noWait == 1 ? waitMs : -1);
    if (n >= 0) {
        if (length != nullptr) *length = n;
        return 0;
    }
    const char* why = nullptr;
    int result = 5;
    switch (n) {
        case MSGQ_RCV_NO_MESSAGE:
        case MSGQ_RCV_TIMEOUT:
            return 1;
        case MSGQ_RCV_TOO_LONG:
            why = "Output buffer to small ";
            break;
        case MSGQ_RCV_PARTNER_GONE:
            why = "Broken Pipe !";
            result = 10;
            break;
        case MSGQ_RCV_NOT_OPENED:
            why = "Q not created!?";
            result = 11;
            break;
        default:
            why = "UNKNOWN ERROR ";
            break;
    }
    QRXProgTrace("ZUSYS", 1, "", "PumReadQueue", "msgrcv", 8, static_cast<int>(n), __FILE__, __LINE__, why);
    return result;
}

int PumWriteQueue(QRXOSMessageQueue* queue, const void* record, long length) {
    if (queue == nullptr) return 6;
    return queue->msgsnd(0, const_cast<void*>(record), length, 0) == 0 ? 0 : 4;
}

int GetZaruRetQueue(QRXOSMessageQueue** queue, char mode) {
    std::lock_guard<std::recursive_mutex> guard(requestMutex);
    if (mode == 'E') {
        int rc = 0;
        if (returnQueue != nullptr && returnQueue->close() != 0) {
            baseTrace("GetZaruRetQueue", "close", 8, 0, __FILE__, __LINE__, "Server - Cannot close the Return Queue");
            rc = 8;
        }
        delete returnQueue;
        returnQueue = nullptr;
        returnQueueReady = false;
        if (queue != nullptr) *queue = nullptr;
        return rc;
    }
    if (mode != 'C' && mode != 'U') return 12;
    if (returnQueue == nullptr) returnQueue = new QRXOSMessageQueue;
    if (queue != nullptr) *queue = returnQueue;
    if (mode == 'U' && returnQueueReady) {
        if (!returnQueue->replaced()) return 0;
        returnQueue->close();
        returnQueueReady = false;
    }
    std::string name;
    if (mode == 'C') {
        if (daemonResolveAlias("LOG_RET_QUEUE", 11, name) != 0) {
            baseTrace("GetZaruRetQueue", "QRXDGetName", 8, 0, __FILE__, __LINE__, "Error getting name for alias LOG_RET_QUEUE");
            return 8;
        }
        if (PumCreateQueue(name.c_str(), 0, returnQueue) != 0) {
            baseTrace("GetZaruRetQueue", "PumCreateQueue", 8, 0, __FILE__, __LINE__,
                      "ZARU: Srv cannot create the Return Queue");
            return 8;
        }
        returnQueueReady = true;
        return 0;
    }
    if (daemonResolveAlias("LOG_RET_QUEUE", 8, name) != 0) {
        baseTrace("GetZaruRetQueue", "QRXDGetName", 8, 0, __FILE__, __LINE__, "Error getting name for alias: LOG_RET_QUEUE");
        return 8;
    }
    // A queue still held from before is its gone server's.
    returnQueue->close();
    if (returnQueue->msgget(name.c_str(), 0, nullptr) != 0) {
        baseTrace("GetZaruRetQueue", "msgget", 8, static_cast<int>(returnQueue->getLastError()), __FILE__, __LINE__,
                  "Client - Cannot use the Return Queue");
        return 8;
    }
    // A reply is believed only from the log server's own queue.
    returnQueueReady = servedByTheServices(*returnQueue, name);
    return returnQueueReady ? 0 : 8;
}

int ZaruPutReturnCode(QRXOSMessageQueue* queue, int32_t requesterPid, int32_t requestId, int32_t rc,
                      char replyCode) {
    if (queue == nullptr) {
        baseTrace("ZaruPutReturnCode", "msgsnd", 8, 0, __FILE__, __LINE__, "Server - Cannot write to Return Queue. No retry!");
        return 8;
    }
    ZaruReply reply{};
    reply.pid = requesterPid;
    reply.requestId = requestId;
    reply.rc = rc;
    reply.replyCode = replyCode;
    long sent = queue->msgsnd(requesterPid, &reply, sizeof(reply), MSGQ_IPC_NOWAIT);
    if (sent == 0) return 0;
    if (sent != 8) {
        baseTrace("ZaruPutReturnCode", "msgsnd", 8, static_cast<int>(queue->getLastError()), __FILE__, __LINE__,
                  "Server - Cannot write to Return Queue. No retry!");
        return 8;
    }
    baseTrace("ZaruPutReturnCode", "msgsnd", 4, static_cast<int>(queue->getLastError()), __FILE__, __LINE__,
              "Server - Cannot write to Return Queue - will try again");
    std::this_thread::sleep_for(std::chrono::milliseconds(kSendRetryMs));
    if (queue->msgsnd(requesterPid, &reply, sizeof(reply), MSGQ_IPC_NOWAIT) == 0) {
        baseTrace("ZaruPutReturnCode", "msgsnd", 0, 0, __FILE__, __LINE__,
                  "Server - Could write to Return Queue - retry worked!");
        return 0;
    }
    baseTrace("ZaruPutReturnCode", "msgsnd", 4, static_cast<int>(queue->getLastError()), __FILE__, __LINE__,
              "Server - Cannot write to Return Queue - retry also failed. giving up!");
    return 4;
}
