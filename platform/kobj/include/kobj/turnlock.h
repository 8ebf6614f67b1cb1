// A lock that the processes of one machine take in turn: a process-shared,
// robust, priority-inheriting mutex in a small file of its own, mapped by
// every user. A waiter sleeps in the kernel, which hands a released lock to
// the waiter that has waited longest (among equal priorities) instead of
// letting the releaser take it again; a holder that ends (even by SIGKILL)
// releases it, and the next holder is told. The lock belongs to the thread
// that took it. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <string>

#include "kobj/kobj.h"

namespace kobj {

class TurnLock {
public:
    TurnLock() = default;
    TurnLock(const TurnLock&) = delete;
    TurnLock& operator=(const TurnLock&) = delete;
    ~TurnLock();

    // Maps the lock of path, making the file (with mode and group, when gid
    // is not -1) and the lock in it when missing: Ok, AccessDenied,
    // MapFailed or SysFailed.
    Rc open(const std::string& path, mode_t mode, gid_t gid);
    void close();
    bool isOpen() const { return lock_ != nullptr; }

    // Waits up to timeoutMs (< 0: without limit): Ok (abandoned: the last
    // holder ended holding it), Timeout, NotOpen or SysFailed (sysError();
    // EDEADLK: this thread holds it already).
    Rc lock(long timeoutMs, bool* abandoned = nullptr);
    // Ok, NotOwner, NotOpen or SysFailed.
    Rc unlock();
    int sysError() const { return sysError_; }

private:
    void* base_ = nullptr;
    void* lock_ = nullptr;
    int sysError_ = 0;
};

}  // namespace kobj
