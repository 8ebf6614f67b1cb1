// QRXOSMultiSema: a set of wait handles (kobj waitable objects) waited on
// together through the namespace's multi-object wait.
#include "kobj_access.h"
#include "osfacet/kernelobj.h"

// Gathers wait handles in an array and passes them to the namespace as one group, to wait for one
// of them or for all. The position a handle gets in add is the index that waitOne reports and
// isSignaled expects. Nothing here closes the handles, so they stay their owners' to release.
QRXOSMultiSema::QRXOSMultiSema() = default;

QRXOSMultiSema::~QRXOSMultiSema() = default;

long QRXOSMultiSema::add(QRXOSEventSema& event) { return add(event.getHandle()); }

long QRXOSMultiSema::add(void* handle) {
    if (count_ >= maxHandles) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Sem could not be added to MultiSem. Max nr of sems exeeded.");
        return 12;
    }
    handles_[count_++] = handle;
    return 0;
}

void* QRXOSMultiSema::waitOne(long timeout) {
    long index = 0;
    return waitOne(timeout, index);
}

void* QRXOSMultiSema::waitOne(long timeout, long& index) {
    // The index is 0 after a failure too, the same as for the first member, so check the returned
    // pointer before using it.
    index = 0;
    kobj::Waitable* members[kobj::maxWaitObjects];
    kobj::Rc rc = kobj::Rc::TooMany;
    size_t which = 0;
    bool valid = true;
    if (count_ <= maxWaitHandles) {
        for (int i = 0; i < count_; ++i) {
            members[i] = static_cast<kobj::Waitable*>(handles_[i]);
            // One null handle keeps valid false, so waitAny is skipped and the call ends with
            // QRX_OS_WAIT_FAILED, as it does when count_ exceeds maxWaitHandles.
            valid = valid && members[i];
        }
        rc = valid ? kobj::waitAny(members, static_cast<size_t>(count_), timeout, &which) : kobj::Rc::SysFailed;
    }
    if (rc == kobj::Rc::Ok) {
        index = static_cast<long>(which);
        setLastError(0);
        return handles_[which];
    }
    if (rc == kobj::Rc::Timeout) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Multi Sem waiting for an event failed. Timeout!");
        setLastError(QRX_OS_TIMEOUT);
        return nullptr;
    }
    QRX_OS_TRACE(QRX_TRC_ERROR, "Wait for Semaphore-Set failed.");
    setLastError(QRX_OS_WAIT_FAILED);
    return nullptr;
}

void QRXOSMultiSema::waitAll(long timeout) {
    kobj::Waitable* members[kobj::maxWaitObjects];
    kobj::Rc rc = kobj::Rc::TooMany;
    bool valid = true;
    if (count_ <= maxWaitHandles) {
        for (int i = 0; i < count_; ++i) {
            members[i] = static_cast<kobj::Waitable*>(handles_[i]);
            valid = valid && members[i];
        }
        rc = valid ? kobj::waitAll(members, static_cast<size_t>(count_), timeout) : kobj::Rc::SysFailed;
    }
    // Success does not reset the last error either, unlike in waitOne, so an earlier value stays.
    if (rc == kobj::Rc::Ok || rc == kobj::Rc::Timeout) return;  // a time-out leaves no mark
    QRX_OS_TRACE(QRX_TRC_ERROR, "Wait for Semaphore-Set failed.");
    setLastError(QRX_OS_WAIT_FAILED);
}

int QRXOSMultiSema::isSignaled(long index) {
    if (index < 0 || index >= count_) {
        setLastError(QRX_OS_NOT_IN_SET);
        return 0;
    }
    auto* w = static_cast<kobj::Waitable*>(handles_[index]);
    // A null handle gives 0 without touching the last error, unlike an index outside the set.
    return w && w->tryTake(w->waitStart()) ? 1 : 0;
}
