// The supervisor's command queue, whose messages hold a 32-bit length field
// and a command record of at most 200 bytes, and the named segments of queue
// management, of which the pipetable's record is kept for the process.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "osfacet/kernelobj.h"
#include "osfacet/signals.h"
#include "qintern.h"
#include "qmanager/qchecks.h"
#include "qmanager/qobjects.h"

namespace {

// A command message as it travels: the type, the length field (record + 4),
// the record.
constexpr long kAreaSize = 208;
constexpr long kMaxRecord = kAreaSize - 8;

constexpr const char* kPipetableAlias = "Q_Shrseg_Tab";

// The pipetable's mapping, made once and kept while the process is attached.
// The segment's name lives as long as any process maps it, so a kept mapping
// must never keep a new server from making its own table: the server takes
// over the name of a table whose creator has ended (releaseEndedPipetable),
// a client that finds the name leading to another table lets its old one go
// (q_get_shrseg), and the last detach of the process unmaps it
// (q_release_shrseg).
std::mutex keptMutex;
bool kept = false;
QRX_Q_HSHM keptTable{};
int attaches = 0;  // the process's attaches that have not detached yet

void keepIfPipetable(const char* alias, const QRX_Q_HSHM& h) {
    if (std::strcmp(alias, kPipetableAlias) != 0) return;
    std::lock_guard<std::mutex> guard(keptMutex);
    keptTable = h;
    kept = true;
}

// Unmaps the kept table; with keptMutex held.
void dropKept() {
    if (kept && keptTable.shm != nullptr) OsFreeNamedSharedMem(&keptTable.shm);
    kept = false;
    keptTable = QRX_Q_HSHM{};
}

// True when the table named object was made by a process that has ended: its
// name is then freed for a new table, while its last holders keep the old one.
bool releaseEndedPipetable(const char* object) {
    QRXOSNamedSharedMemory old;
    if (!old.open(object)) return false;
    const long creator = old.creatorPid();
    old.close();
    if (creator <= 0 || localSignals == nullptr || localSignals->kill(creator, QRX_SIG_ALIVE) == 0) return false;
    return QRXOSReleaseObjectName(object, creator) == 0;
}

long openQueue(QRXDOSMessageQueue* queue, const char* name, int mode, long flags, const char* function) {
    char object[QMGT_OBJ_NAME_SIZE];
    int rc = q_get_name(name, nullptr, mode, object);
    if (rc != 0) {
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, qmanager::kModuleQueue, "QRXDGetName", function,
                      nullptr, __FILE__, __LINE__);
        return rc;
    }
    long got = queue->msgget(object, flags);
    if (got != 0)
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(got), 0, 0, qmanager::kModuleQueue,
                      "q_handle->msgget", function, nullptr, __FILE__, __LINE__);
    return got;
}

}  // namespace

long q_create_queue(QRXDOSMessageQueue* queue, long, const char* name) {
    QRXFuncTrace trace(qmanager::kComponent, "q_create_queue", __FILE__, __LINE__);
    if (queue == nullptr) return QMGT_NULL_HANDLE;
    return openQueue(queue, name, QMGT_NAME_CREATE, MSGQ_IPC_CREAT, "q_create_queue");
}

long q_open_queue(long, QRXDOSMessageQueue* queue, const char* name) {
    QRXFuncTrace trace(qmanager::kComponent, "q_open_queue", __FILE__, __LINE__);
    if (queue == nullptr) return QMGT_NULL_HANDLE;
    return openQueue(queue, name, QMGT_NAME_OPEN, 0, "q_open_queue");
}

long q_close_queue(QRXDOSMessageQueue* queue) {
    if (queue == nullptr) return QMGT_NULL_HANDLE;
    return queue->close();
}

long q_write_queue(QRXDOSMessageQueue* queue, long type, long recordLength, const void* record, long) {
    QRXFuncTrace trace(qmanager::kComponent, "q_write_queue", __FILE__, __LINE__);
    if (queue == nullptr) return QMGT_NULL_HANDLE;
    if (recordLength < 0 || recordLength > kMaxRecord || (recordLength > 0 && record == nullptr))
        return QMGT_RC_ERROR;
    std::unique_ptr<char[]> area(new (std::nothrow) char[kAreaSize]());
    if (!area) return QMGT_AREA_ALLOC_FAILED;
    Mesg* message = reinterpret_cast<Mesg*>(area.get());
    message->mtype = static_cast<int32_t>(type);
    const int32_t lengthField = static_cast<int32_t>(recordLength + 4);
    std::memcpy(area.get() + 4, &lengthField, 4);
    if (recordLength > 0) std::memcpy(area.get() + 8, record, static_cast<size_t>(recordLength));
    return queue->msgsnd(message, lengthField, 0);
}

long q_read_queue(QRXDOSMessageQueue* queue, long, long* length, void* record, long, long noWait, long, long) {
    QRXFuncTrace trace(qmanager::kComponent, "q_read_queue", __FILE__, __LINE__);
    if (queue == nullptr) return QMGT_NULL_HANDLE;
    std::unique_ptr<char[]> area(new (std::nothrow) char[kAreaSize]());
    if (!area) return QMGT_AREA_ALLOC_FAILED;
    const long flags = noWait ? static_cast<long>(MSGQ_IPC_NOWAIT) : 0L;
    long n;
    while (true) {
        long type = 0;
        n = queue->msgrcv(area.get() + 4, kAreaSize - 4, type, flags, -1);
        if (n != MSGQ_RCV_TOO_LONG) break;
        // Any process of the instance may write to this queue: a message that
        // no command fits would stay at its head for ever, so it is taken off.
        std::unique_ptr<char[]> drop(new (std::nothrow) char[MSGQ_MAX_LENGTH]);
        if (!drop) return QMGT_AREA_ALLOC_FAILED;
        long dropType = type;
        long dropped = queue->msgrcv(drop.get(), MSGQ_MAX_LENGTH, dropType, flags, 0);
        QMGT_TRACE(QMGT_RC_WARNING, QMGT_RS_OS_ERROR, qmanager::kModuleQueue, "q_read_queue", "msgrcv",
                   "dropped a command of type %ld and %ld bytes (longer than %ld)", type, dropped, kAreaSize - 4);
    }
    if (n < 0) return n;
    int32_t lengthField = 0;
    std::memcpy(&lengthField, area.get() + 4, 4);
    if (length != nullptr) *length = lengthField;
    // The length field comes from the writer: never copy more than arrived,
    // nor more than a command record holds.
    long count = std::min<long>(lengthField, n) - 4;
    if (count > kMaxRecord) count = kMaxRecord;
    if (count > 0 && record != nullptr) std::memcpy(record, area.get() + 8, static_cast<size_t>(count));
    return 0;
}

int q_alloc_shrseg(long size, const char* alias, QRX_Q_HSHM* hshm) {
    QRXFuncTrace trace(qmanager::kComponent, "q_alloc_shrseg", __FILE__, __LINE__);
    if (hshm == nullptr || alias == nullptr) return QMGT_NULL_HANDLE;
    char object[QMGT_OBJ_NAME_SIZE];
    int rc = q_get_name(alias, nullptr, QMGT_NAME_CREATE, object);
    if (rc != 0) {
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, qmanager::kModuleQueue, "QRXDGetName", alias,
                      nullptr, __FILE__, __LINE__);
        return rc;
    }
    QRX_Q_HSHM h{};
    rc = OsAllocNamedSharedMem(object, &h.address, size, &h.shm);
    if (rc == -1 && std::strcmp(alias, kPipetableAlias) == 0 && releaseEndedPipetable(object))
        rc = OsAllocNamedSharedMem(object, &h.address, size, &h.shm);
    if (rc != 0) return rc;
    *hshm = h;
    keepIfPipetable(alias, h);
    return 0;
}

int q_get_shrseg(const char* alias, QRX_Q_HSHM* hshm) {
    QRXFuncTrace trace(qmanager::kComponent, "q_get_shrseg", __FILE__, __LINE__);
    if (hshm == nullptr || alias == nullptr) return QMGT_NULL_HANDLE;
    if (std::strcmp(alias, kPipetableAlias) == 0) {
        std::lock_guard<std::mutex> guard(keptMutex);
        if (kept && !static_cast<QRXOSNamedSharedMemory*>(keptTable.shm)->replaced()) {
            *hshm = keptTable;
            return 0;
        }
        // A new server made its own table: the old one is nobody's any more.
        dropKept();
    }
    char object[QMGT_OBJ_NAME_SIZE];
    int rc = q_get_name(alias, nullptr, QMGT_NAME_OPEN, object);
    if (rc != 0) {
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, qmanager::kModuleQueue, "QRXDGetName", alias,
                      nullptr, __FILE__, __LINE__);
        return -1;
    }
    QRX_Q_HSHM h{};
    if (OsGetNamedSharedMem(object, &h.address, &h.shm) != 0) return -1;
    *hshm = h;
    keepIfPipetable(alias, h);
    return 0;
}

void q_forget_shrseg() {
    std::lock_guard<std::mutex> guard(keptMutex);
    kept = false;
    keptTable = QRX_Q_HSHM{};
}

void q_hold_shrseg() {
    std::lock_guard<std::mutex> guard(keptMutex);
    ++attaches;
}

void q_release_shrseg() {
    std::lock_guard<std::mutex> guard(keptMutex);
    if (attaches > 0) --attaches;
    if (attaches == 0) dropKept();
}

int q_free_allseg() { return 0; }
