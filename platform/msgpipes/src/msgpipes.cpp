// Message pipes on the instance's message queues: the alias is resolved by
// the daemon into the queue's object name, and the queue is created for the
// instance's user group. Informational traces go to the base trace at level 4,
// failures at level 1.
#include "msgpipes/msgpipes.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dmnobjts/dmnobjts.h"
#include "loglibry/loglibry.h"

int pipelib_reason = 0;

namespace {

// msgget flags: create when missing, open when present (with the mode bits 0660).
constexpr long kCreateFlags = 944;
constexpr long kOpenFlags = 0;
// The no-wait flag of a send (the queue never waits on a send anyway).
constexpr long kNoWait = 0x800;

// Program trace entries of the library.
#define PIPE_INFO(function, ...) \
    QRXLog("ZUSYS", 0, 0, nullptr, 0, QRX_LOG_TRACE, 4, "Pipelib", (function), "", __FILE__, __LINE__, __VA_ARGS__)
#define PIPE_ERROR(function, ...) \
    QRXLog("ZUSYS", 8, 8, nullptr, 0, QRX_LOG_TRACE, 1, "Pipelib", (function), "", __FILE__, __LINE__, __VA_ARGS__)

char realName[120];

QRXDOSMessageQueue* queueOf(void** handle) {
    return handle && *handle ? static_cast<QRXDOSMessageQueue*>(*handle) : nullptr;
}

int32_t& lengthWord(Mesg* record) { return *reinterpret_cast<int32_t*>(record->mtext); }

// Resolves alias and makes the queue object, then msgget with flags.
long getPipe(const char* function, char* alias, void** handle, unsigned short regFlags, long flags) {
    pipelib_reason = 0;
    if (!handle) return 8;
    bool creating = flags != kOpenFlags;
    if (QRXDGetName(alias, realName, regFlags, "") != 0) {
        pipelib_reason = qrxdapi_reason;
        PIPE_ERROR(function,
                   creating ? "ERROR calling function QRXDGetName(); rc=%ld, rs=%ld, ALIAS=%s"
                            : "ERROR calling function QRXDGetName(), rc=%ld, rs=%ld, ALIAS=%s",
                   8L, static_cast<long>(pipelib_reason), alias ? alias : "");
        return 8;
    }
    auto* queue = new (std::nothrow) QRXDOSMessageQueue;
    if (!queue) return 8;
    *handle = queue;
    PIPE_INFO(function, creating ? "Requesting Create of MessageQueue: %s" : "Requesting Open of MessageQueue: %s",
              realName);
    if (queue->msgget(realName, flags) != 0) {
        pipelib_reason = static_cast<int>(queue->getLastError());
        PIPE_ERROR(function,
                   creating ? "ERROR calling function msgget(); errno=%ld, Queuename=%s"
                            : "ERROR calling function msgget(), errno=%ld, QRXDOSMessageQueuename=%s",
                   static_cast<long>(pipelib_reason), realName);
        return 8;
    }
    if (!creating) PIPE_INFO(function, "Open of MessageQueue %s worked!", realName);
    return 0;
}

// Steps shared by read and query: checks, then the receive. The count read
// (0 or more) or the queue's negative result; 8 for bad arguments (*bad set).
long receive(const char* function, const char* info, Mesg* record, void** handle, e_queue_read readMode,
             e_mtype_read typeMode, bool* bad) {
    QRXDOSMessageQueue* queue = queueOf(handle);
    *bad = !queue || !record || (readMode != 0 && readMode != 1) || (typeMode != 0 && typeMode != 1) ||
           (typeMode == 1 && record->mtype == 0);
    if (*bad) return 8;
    PIPE_INFO(function, "%s", info);
    long type = typeMode == 1 ? record->mtype : 0;
    long timeout = readMode == 0 ? -1 : 0;
    long count = queue->msgrcv(record, lengthWord(record), type, 0, timeout);
    if (count >= 0) lengthWord(record) = static_cast<int32_t>(count);
    return count;
}

}  // namespace

long create_msg_pipe(char* alias, void** handle) { return getPipe("create_msg_pipe", alias, handle, 3, kCreateFlags); }

long open_msg_pipe(char* alias, void** handle) { return getPipe("open_msg_pipe", alias, handle, 0, kOpenFlags); }

long close_msg_pipe(void** handle) {
    QRXDOSMessageQueue* queue = queueOf(handle);
    if (!queue) return 8;
    PIPE_INFO("close_msg_pipe", "Deleting MessageQueue ");
    delete queue;  // closes the queue
    *handle = nullptr;
    return 0;
}

long read_msg_pipe(Mesg* record, void** handle, e_queue_read readMode, e_mtype_read typeMode) {
    bool bad = false;
    long count = receive("read_msg_pipe", "Recieving from MessageQueue", record, handle, readMode, typeMode, &bad);
    if (bad) return 8;
    if (count >= 0) return 0;
    pipelib_reason = static_cast<int>(count);
    if (count == MSGQ_RCV_NO_MESSAGE) return 5;  // a poll that finds nothing is no error to trace
    if (count == MSGQ_RCV_PARTNER_GONE) PIPE_ERROR("read_msg_pipe", "ERROR calling function msgrcv(), Broken Pipe");
    PIPE_ERROR("read_msg_pipe", "ERROR calling function msgrcv(), errno=%ld", count);
    return 8;
}

long query_msg_pipe(Mesg* record, void** handle, e_queue_read readMode, e_mtype_read typeMode) {
    bool bad = false;
    long count = receive("query_msg_pipe", "Query from MessageQueue", record, handle, readMode, typeMode, &bad);
    if (bad) return 8;
    if (count >= 0) return 0;
    // The queue keeps no last error for the results of its own (no message,
    // too long, partner gone): those are the result themselves.
    long error = queueOf(handle)->getLastError();
    if (count == MSGQ_RCV_NO_MESSAGE || count == MSGQ_RCV_TOO_LONG || count == MSGQ_RCV_PARTNER_GONE || error == 0)
        error = count;
    pipelib_reason = static_cast<int>(error);
    PIPE_ERROR("query_msg_pipe", "ERROR calling function msgrcv(), errno=%ld", error);
    return error;
}

long write_msg_pipe(Mesg* record, void** handle) {
    QRXDOSMessageQueue* queue = queueOf(handle);
    if (!queue || !record) return 8;
    PIPE_INFO("write_msg_pipe", "Writing to MessageQueue");
    if (queue->msgsnd(record, lengthWord(record), kNoWait) != 0) {
        pipelib_reason = static_cast<int>(queue->getLastError());
        PIPE_ERROR("write_msg_pipe", "ERROR calling function msgsnd(), errno=%ld", static_cast<long>(pipelib_reason));
        return 8;
    }
    return 0;
}

long flush_msg_pipe(void** handle) {
    QRXDOSMessageQueue* queue = queueOf(handle);
    if (!queue) return 8;
    // Room for the longest message the queue holds, so that none stays behind.
    constexpr long capacity = MSGQ_MAX_LENGTH;
    auto* work = static_cast<Mesg*>(std::malloc(sizeof(int32_t) + capacity));
    if (!work) return 8;
    while (queue->msgrcv(work, capacity, 0, 0, 0) >= 0) {}
    pipelib_reason = static_cast<int>(queue->getLastError());
    std::free(work);
    return 0;
}

std::vector<long> msg_pipe_types(void** handle) {
    QRXDOSMessageQueue* queue = queueOf(handle);
    return queue ? queue->queuedTypes() : std::vector<long>{};
}

long drop_msg_pipe(void** handle, long type) {
    QRXDOSMessageQueue* queue = queueOf(handle);
    if (!queue) return 8;
    constexpr long capacity = MSGQ_MAX_LENGTH;
    void* work = std::malloc(capacity);
    if (!work) return 8;
    long taken = type;
    long count = queue->msgrcv(work, capacity, taken, 0, 0);
    std::free(work);
    if (count >= 0) {
        PIPE_INFO("drop_msg_pipe", "Dropped a message of type %ld and %ld bytes", taken, count);
        return 0;
    }
    pipelib_reason = static_cast<int>(count);
    return count == MSGQ_RCV_NO_MESSAGE ? 5 : 8;
}
