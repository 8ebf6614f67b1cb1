// The plain-function interface of the instance-aware objects: each handle is a
// heap object of the layer's classes, handed out as an opaque pointer and
// deleted by its close or free function.
#include "dmnobjts/osfuncs.h"

#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "dmnobjts/dmnobjts.h"
#include "instgroup.h"
#include "osfacet/kernelobj.h"

using dmnobjts::instanceGroup;

namespace {

// One value for the whole process, so a call in another thread may replace it before the caller
// reads it. Relaxed order is enough because the number guards no other data.
std::atomic<int> sharedMemLastError{0};

void setShmError(long reason) { sharedMemLastError.store(static_cast<int>(reason), std::memory_order_relaxed); }

// These casts check nothing, so each must name the class whose pointer the create or open function
// stored in the handle: events are held as QRXDOSEventSema, the other three as the layer's own
// classes. Passing a handle of another kind is undefined behaviour.
QRXOSNamedSharedMemory* asShm(void* h) { return static_cast<QRXOSNamedSharedMemory*>(h); }
QRXOSResourceSema* asResource(void* h) { return static_cast<QRXOSResourceSema*>(h); }
QRXDOSEventSema* asEvent(void* h) { return static_cast<QRXDOSEventSema*>(h); }
QRXOSMessageQueue* asQueue(void* h) { return static_cast<QRXOSMessageQueue*>(h); }

}  // namespace

int OsGetNamedSharedMem(const char* name, void** address, void** h) {
    *address = nullptr;
    *h = nullptr;
    auto* shm = new (std::nothrow) QRXOSNamedSharedMemory;
    if (!shm) {
        setShmError(QRX_OS_SHM_OPEN_FAILED);
        return -1;
    }
    // Opening takes no group, so this path works without a daemon.
    void* at = shm->open(name);
    if (!at) {
        // The reason lives in the object, so it has to be copied out before the delete.
        setShmError(shm->getLastError());
        delete shm;
        return -1;
    }
    *address = at;
    *h = shm;
    setShmError(0);
    return 0;
}

int OsAllocNamedSharedMem(const char* name, void** address, long size, void** h, bool ownerOnly) {
    *address = nullptr;
    *h = nullptr;
    // The group is required even with ownerOnly, which does not use it afterwards: without a
    // daemon such a segment is refused with 502 as well.
    const char* group = instanceGroup();
    if (!group) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        setShmError(QRX_OS_CREATE_FAILED);
        return QRX_OS_CREATE_FAILED;
    }
    auto* shm = new (std::nothrow) QRXOSNamedSharedMemory;
    if (!shm) {
        setShmError(QRX_OS_CREATE_FAILED);
        return QRX_OS_CREATE_FAILED;
    }
    // The services' own segment is also for their group: the operator
    // programs installed setgid to it may map it, the operators themselves not.
    std::string own;
    if (ownerOnly) {
        const long max = sysconf(_SC_GETGR_R_SIZE_MAX);
        // sysconf gives -1 when the system names no size, and 16384 bytes are used then. If the
        // lookup fails or finds no entry for the effective group, own stays empty.
        std::vector<char> buf(max > 0 ? static_cast<size_t>(max) : 16384);
        struct group g{};
        struct group* found = nullptr;
        if (getgrgid_r(getegid(), &g, buf.data(), buf.size(), &found) == 0 && found) own = found->gr_name;
    }
    // Three cases: the instance's group by default; with ownerOnly the effective group when its
    // name was found, else createLocal, which is given no group.
    void* at = !ownerOnly         ? shm->create(name, size, group)
               : own.empty()      ? shm->createLocal(name, size)
                                  : shm->create(name, size, own.c_str());
    if (!at) {
        const long reason = shm->getLastError();
        delete shm;
        setShmError(reason);
        // Only the "exists" case becomes -1, so a caller can tell it from real failures: 503
        // returns -1 with 503 as the last error, while 505 returns 505 and stores the same.
        return reason == QRX_OS_SHM_EXISTS ? -1 : static_cast<int>(reason);
    }
    *address = at;
    *h = shm;
    setShmError(0);
    return 0;
}

int OsFreeNamedSharedMem(void** h) {
    if (!h || !*h) {
        setShmError(QRX_OS_SHM_UNMAP_FAILED);
        return QRX_OS_SHM_UNMAP_FAILED;
    }
    QRXOSNamedSharedMemory* shm = asShm(*h);
    // The object is deleted only after the unmapping succeeded. On failure *h still points to it,
    // so the caller can read OsSharedMemLastError or try again.
    if (shm->freeMem() != 0) {
        setShmError(shm->getLastError());
        return 12;
    }
    delete shm;
    *h = nullptr;
    setShmError(0);
    return 0;
}

int OsNamedSharedMemLastError() { return sharedMemLastError.load(std::memory_order_relaxed); }

long OsNamedSharedMemSize(void* h) { return h ? asShm(h)->getSize() : 0; }

long OsNamedSharedMemOwner(void* h) { return h ? asShm(h)->ownerUid() : -1; }

int OsSharedMemLastError(void** h) {
    if (!h || !*h) return QRX_OS_SHM_UNMAP_FAILED;
    return static_cast<int>(asShm(*h)->getLastError());
}

int OsCreateResourceSem(int, void** h, const char* name) {
    *h = nullptr;
    const char* group = instanceGroup();
    if (!group) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        return QRX_OS_CREATE_FAILED;
    }
    // This uses the layer's class with the group passed in, not QRXDOSResourceSema, which is why a
    // missing group gives 502 here but 102 from OsCreateEventSem.
    auto* sem = new (std::nothrow) QRXOSResourceSema;
    if (!sem) return QRX_OS_CREATE_FAILED;
    long rc = sem->create(name, group);
    if (rc != 0) {
        // The object's own last error takes precedence; the return value serves only when none was
        // recorded. Both are read before the delete.
        const long reason = sem->getLastError() != 0 ? sem->getLastError() : rc;
        delete sem;
        return static_cast<int>(reason);
    }
    *h = sem;
    return 0;
}

int OsOpenResourceSem(void** h, const char* name) {
    *h = nullptr;
    auto* sem = new (std::nothrow) QRXOSResourceSema;
    if (!sem) return QRX_OS_OPEN_FAILED;
    long rc = sem->open(name);
    if (rc != 0) {
        delete sem;
        return static_cast<int>(rc);
    }
    *h = sem;
    return 0;
}

int OsRequestResourceSem(void* h, int timeout) { return h ? static_cast<int>(asResource(h)->request(timeout)) : 12; }

int OsClearResourceSem(void* h) { return h ? static_cast<int>(asResource(h)->clear()) : 12; }

int OsCloseResourceSem(void** h) {
    if (!h || !*h) return 12;
    QRXOSResourceSema* sem = asResource(*h);
    // Closed explicitly first, so that a failure reaches the caller and the handle stays usable
    // for another attempt.
    long rc = sem->close();
    if (rc != 0) return static_cast<int>(rc);
    delete sem;
    *h = nullptr;
    return 0;
}

int OsCreateEventSem(void** h, const char* name) {
    *h = nullptr;
    auto* event = new (std::nothrow) QRXDOSEventSema;
    if (!event) return QRX_OS_CREATE_FAILED;
    // The class asks for the group itself, so its 102 passes through unchanged when there is none.
    long rc = event->create(name);
    if (rc != 0) {
        delete event;
        return static_cast<int>(rc);
    }
    *h = event;
    return 0;
}

int OsOpenEventSem(void** h, const char* name) {
    *h = nullptr;
    auto* event = new (std::nothrow) QRXDOSEventSema;
    if (!event) return QRX_OS_OPEN_FAILED;
    long rc = event->open(name);
    if (rc != 0) {
        delete event;
        return static_cast<int>(rc);
    }
    *h = event;
    return 0;
}

int OsCloseEventSem(void** h) {
    if (!h || !*h) return 12;
    QRXDOSEventSema* event = asEvent(*h);
    // The destructor closes too, but could not report a failure; hence the separate close before
    // the delete.
    long rc = event->close();
    if (rc != 0) return static_cast<int>(rc);
    delete event;
    *h = nullptr;
    return 0;
}

int OsSetEventSem(void* h) { return h ? static_cast<int>(asEvent(h)->set()) : 12; }

int OsClearEventSem(void* h) { return h ? static_cast<int>(asEvent(h)->clear()) : 12; }

int OsWaitEventSem(void* h, int timeout) { return h ? static_cast<int>(asEvent(h)->wait(timeout)) : 12; }

int OsWaitEventSemList(void* const* h, int count, int timeout, int* index) {
    *index = 0;
    // The count is checked before anything is added to the set. *index is already 0 here, so a 0
    // there means "first event" only when the function returns 0.
    if (count <= 0 || count > QRXOSMultiSema::maxWaitHandles) return 12;
    QRXOSMultiSema set;
    for (int i = 0; i < count; ++i) {
        // A null member ends the call before any waiting, even if an earlier member is already
        // cleared.
        if (!h[i]) return 12;
        set.add(*asEvent(h[i]));
    }
    long which = 0;
    if (set.waitOne(timeout, which) == nullptr) return static_cast<int>(set.getLastError());
    *index = static_cast<int>(which);
    return 0;
}

int OsCheckSemHandle(void* h, void* platformHandle) { return h ? asEvent(h)->isMyHandle(platformHandle) : 12; }

long QRXOSCreateMsgQueue(void** h) {
    if (!h) return 8;
    *h = new (std::nothrow) QRXOSMessageQueue;
    return *h ? 0 : 8;
}

void QRXOSFreeMsgQueue(void** h) {
    if (!h) return;
    // Deleting a null pointer does nothing, so a handle that was already freed may be passed
    // again.
    delete asQueue(*h);
    *h = nullptr;
}

long QRXOSMsgGet(void* h, char* name, long flags) {
    if (!h) return 8;
    const char* group = instanceGroup();
    // The bit test also catches a create combined with other flags, such as MSGQ_IPC_EXCL. A plain
    // open goes on with a null group.
    if (!group && (flags & MSGQ_IPC_CREAT)) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        return 8;
    }
    return asQueue(h)->msgget(name, flags, group);
}

long QRXOSMsgSnd(void* h, Mesg* record, long length, long flags) {
    return h ? asQueue(h)->msgsnd(record, length, flags) : 12;
}

long QRXOSMsgRcv(void* h, Mesg* record, long length, long type, long flags) {
    return h ? asQueue(h)->msgrcv(record, length, type, flags, -1) : MSGQ_RCV_NOT_OPENED;
}

long QRXOSMsgRcvWait(void* h, Mesg* record, long length, long type, long flags, long timeout) {
    return h ? asQueue(h)->msgrcv(record, length, type, flags, timeout) : MSGQ_RCV_NOT_OPENED;
}

long QRXOSMsgFlush(void* h) { return h ? asQueue(h)->flush() : 8; }
