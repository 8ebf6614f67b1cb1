// QRXPrivateResource: a lock between the threads of one process, recursive for
// the thread that holds it and without a time-out.
#pragma once

#include <mutex>

class QRXPrivateResource {
public:
    QRXPrivateResource() = default;
    // The lock must not be held by any thread when it is destroyed.
    ~QRXPrivateResource() = default;
    QRXPrivateResource(const QRXPrivateResource&) = delete;
    QRXPrivateResource& operator=(const QRXPrivateResource&) = delete;

    // Waits as long as another thread holds the lock; the holder may lock again
    // and then unlocks as often.
    void lock();
    void unlock();

private:
    std::recursive_mutex mutex_;
};
