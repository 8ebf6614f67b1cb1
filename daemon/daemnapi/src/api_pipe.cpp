// ReadMsgPipe and WriteMsgPipe: the record-wise reads and writes of the daemon's
// queues, shared by the daemon (its command queue) and the daemon API (its
// replies). A record's length word doubles as the buffer length of the read.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api_internal.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/logfile.h"

int qrxcics_reason = 0;

namespace {

int32_t lengthWord(const Mesg* msg) {
    int32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(msg) + 4, sizeof length);
    return length;
}

// The type word, read and written by bytes: the records are packed and need
// not have Mesg's alignment.
int32_t typeWord(const Mesg* msg) {
    int32_t type;
    std::memcpy(&type, msg, sizeof type);
    return type;
}

void setTypeWord(Mesg* msg, int32_t type) { std::memcpy(msg, &type, sizeof type); }

void setLengthWord(Mesg* msg, int32_t length) {
    std::memcpy(reinterpret_cast<char*>(msg) + 4, &length, sizeof length);
}

// Takes the oversized head record of type off the queue. It is received with a
// buffer of the queue's largest length, which takes exactly that record unless
// another reader took it meanwhile.
void dropOversized(QRXOSMessageQueue& queue, long type, int32_t bufferLength) {
    std::vector<char> sink(MSGQ_MAX_LENGTH);
    long taken = type;
    long length = queue.msgrcv(sink.data(), MSGQ_MAX_LENGTH, taken, 0, 0);
    if (length < 0) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Dropped a record of %ld bytes from sender type %ld: longer than the buffer of %d bytes",
                  length, taken, static_cast<int>(bufferLength));
    if (hLogFile)
        WriteLogFile(hLogFile, "ReadMsgPipe()", text);
    else
        qrxdapi::trace("ReadMsgPipe()", "%s", text);
}

}  // namespace

long ReadMsgPipe(Mesg* msg, QRXOSMessageQueue& queue, e_queue_read wait, e_mtype_read which, long timeout) {
    qrxcics_reason = 0;
    if (!msg || (wait != QRXD_READ_WAIT && wait != QRXD_READ_NOWAIT) ||
        (which != QRXD_READ_ANY_TYPE && which != QRXD_READ_BY_TYPE))
        return 8;
    if (which == QRXD_READ_BY_TYPE && typeWord(msg) == 0) return 8;
    const int32_t bufferLength = lengthWord(msg);
    if (bufferLength < 0) return 8;

    // The queue ignores the no-wait flag; a read that must not wait is a read
    // with time-out 0.
    const long limit = wait == QRXD_READ_NOWAIT ? 0 : (timeout <= 0 ? -1 : timeout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit > 0 ? limit : 0);
    const long wanted = which == QRXD_READ_BY_TYPE ? typeWord(msg) : 0;
    const long flags = wait == QRXD_READ_NOWAIT ? static_cast<long>(MSGQ_IPC_NOWAIT) : 0L;

    while (true) {
        long remaining = limit;
        if (limit > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return MSGQ_RCV_TIMEOUT;
            remaining = static_cast<long>(left.count());
        }
        long type = wanted;
        long rc = queue.msgrcv(reinterpret_cast<char*>(msg) + 4, bufferLength, type, flags, remaining);
        if (rc >= 0) {
            setTypeWord(msg, static_cast<int32_t>(type));
            setLengthWord(msg, static_cast<int32_t>(rc));
            return 0;
        }
        switch (rc) {
            case MSGQ_RCV_TOO_LONG:
                dropOversized(queue, type, bufferLength);
                continue;
            case MSGQ_RCV_PARTNER_GONE:
                qrxcics_reason = MSGQ_RCV_PARTNER_GONE;
                return MSGQ_RCV_PARTNER_GONE;
            case MSGQ_RCV_TIMEOUT:
                return MSGQ_RCV_TIMEOUT;
            case MSGQ_RCV_NO_MESSAGE:
            case -1:
                return 5;
            default:
                qrxcics_reason = errno;
                return queue.getLastError();
        }
    }
}

long WriteMsgPipe(Mesg* msg, QRXOSMessageQueue& queue) {
    qrxcics_reason = 0;
    if (!msg) return 8;
    errno = 0;
    long rc = queue.msgsnd(typeWord(msg), reinterpret_cast<char*>(msg) + 4, lengthWord(msg), MSGQ_IPC_NOWAIT);
    if (rc == 0) return 0;
    const int err = errno;
    if (err == -1) return 7;
    // A queue that is full, has no room or is not opened says so in its own
    // reason and sets no error number; what errno holds then is left over from
    // the queue's inner calls and means nothing.
    const long reason = queue.getLastError();
    const bool explained = reason == MSGQ_RC_NOT_OPENED || reason == MSGQ_RC_NO_SPACE || reason == MSGQ_RC_FULL;
    qrxcics_reason = explained ? 0 : err;
    return 8;
}

long CloseMsgPipe(QRXOSMessageQueue&) { return 0; }
