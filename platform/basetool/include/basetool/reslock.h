// QRXResourceLock: a lock between threads or processes on a named kernel mutex
// ("Global\" + name), recursive for its owning thread, without a time-out. One
// long-lived object made by the default constructor owns a unique name; each
// critical region takes a copy of it and releases the mutex when the copy ends.
#pragma once

#include <string>

namespace kobj {
class Mutex;
}

class QRXResourceLock {
public:
    // Creates a mutex of a unique name, not owned; the result code is 183 when a
    // mutex of that name existed already.
    QRXResourceLock();
    // Takes the named mutex, creating it owned when nobody has it; waits without
    // limit. A mutex whose owner ended while holding it counts as taken.
    explicit QRXResourceLock(const char* name);
    // Opens the other's mutex and waits for it without limit.
    QRXResourceLock(const QRXResourceLock& other);
    QRXResourceLock& operator=(const QRXResourceLock&) = delete;
    // Releases the mutex when this object took it, and closes it.
    ~QRXResourceLock();

    // 0 when the lock was obtained (or, for the default constructor, the mutex
    // made); else the system error code.
    unsigned long checkLocked();

private:
    std::string name_;
    kobj::Mutex* mutex_ = nullptr;
    unsigned long result_ = 0;
    bool held_ = false;
};
