// The attachment's synchronisation objects and its partner process:
// BzvMultiSema, the worker's list of event semaphores by link; BzvStateEvent,
// the worker's state with an auto-reset event that releases one wait per
// signal; BzvPartnerProcess, the child as the parent sees it, or the parent as
// the child does, watched through a pidfd.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "osfacet/kernelobj.h"
#include "qvattach/bzvos.h"

// Results of BzvMultiSema besides 0.
enum : int { BZV_MS_NO_MEMORY = 14, BZV_MS_NOT_ALLOCATED = 18, BZV_MS_FULL = 19 };

class BzvMultiSema : public QRXOSMultiSema {
public:
    struct Entry {
        uint16_t link = 0;
        uint16_t order = 0;
        QRXOSEventSema* semaphore = nullptr;
        void* handle = nullptr;  // the wait-set handle of an entry added by handle
    };
    BzvMultiSema() = default;
    // n + 1 cleared entries: 0, or 14.
    int allocate(int n);
    // 0; 18 when not allocated; 19 when full or refused by the wait set. The
    // order number counts the entries of a link added one after another.
    int add(QRXOSEventSema& semaphore, uint16_t link);
    // An entry without semaphore object (link and order 65535): the termination event.
    int addHandle(void* handle);
    // A semaphore of a link known only by its wait-set handle (one the
    // application API created): results as add.
    int addLinkHandle(void* handle, uint16_t link);
    void* handle(int index) const;
    QRXOSEventSema* semaphore(int index) const;
    QRXOSEventSema* find(uint16_t link, uint16_t order) const;
    // 0 with the signalled entry's link and order, tested round-robin after the
    // one found last; 1 when none is signalled (65535, 65535).
    int nextSignalled(uint16_t* link, uint16_t* order);
    // Non-zero when an entry became signalled within the time-out.
    int waitOne(long timeoutMs, int* index, uint16_t* link);
    int count() const { return static_cast<int>(entries_.size()); }
    void destroy();

private:
    std::vector<Entry> entries_;
    int capacity_ = 0;
    int last_ = -1;
    int lastLink_ = -1;
};

// State values of BzvStateEvent.
enum : int { BZV_STATE_STARTED = 2, BZV_STATE_ENDED = 3 };

class BzvStateEvent : public BZVOS {
public:
    BzvStateEvent() = default;
    void setStarted();
    void setEnded();
    // 0 when signalled within the time-out (one signal releases one wait), 1 on time-out.
    int wait(long timeoutMs);
    int state() const;

private:
    mutable std::mutex lock_;
    std::condition_variable signalled_;
    int state_ = BZV_STATE_ENDED;
    int pending_ = 0;
};

class BzvPartnerProcess : public BZVOS {
public:
    BzvPartnerProcess() = default;
    ~BzvPartnerProcess() override;
    BzvPartnerProcess(const BzvPartnerProcess&) = delete;
    BzvPartnerProcess& operator=(const BzvPartnerProcess&) = delete;
    // Starts program with the argument text, handing it the descriptors: 0, or 1 with the system error.
    int start(const char* program, const char* arguments, const std::vector<int>& handDown);
    // Opens the process: 1, or 0 with the system error.
    int open(unsigned long pid);
    // 1 while the process exists and has not ended.
    int alive() const;
    // How the ended process ended ("exit status N", "killed by signal N"), for
    // the end record; its status stays to be collected.
    std::string howEnded() const;
    // Ends the process at once (SIGKILL).
    void terminate();
    unsigned long pid() const { return pid_; }
    // A descriptor readable once the process has ended (-1 when none).
    int descriptor() const { return pidfd_; }

private:
    unsigned long pid_ = 0;
    int pidfd_ = -1;
};
