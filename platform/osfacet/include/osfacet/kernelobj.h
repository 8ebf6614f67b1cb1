// Named kernel objects of the operating-system layer: mutex, event semaphore,
// resource semaphore, counting semaphore, wait set and named shared memory. Every
// object is named "Global\" + the caller's name in one namespace shared by all
// kinds and all processes of the machine; it lives while a process holds it.
// Results and reason codes as each operation says; the reason of the last
// operation stays in getLastError(). Nothing here throws.
#pragma once

#include <string>

#include "osfacet/osbase.h"

namespace kobj {
class Mutex;
class Event;
class Semaphore;
class SharedMemory;
}  // namespace kobj

// Named mutex: recursive for its owning thread; an owner that ends while holding
// it leaves it to the next requester.
class QRXOSMutex : public QRXOSBaseClass {
public:
    QRXOSMutex();
    ~QRXOSMutex() override;  // closes
    QRXOSMutex(const QRXOSMutex&) = delete;
    QRXOSMutex& operator=(const QRXOSMutex&) = delete;

    // Group access; an existing mutex of that name is opened. 0; 804; 8 (the
    // access list cannot be built, no reason code); 183, 907 or 502.
    long create(const char* name, const char* group);
    // 0; 187; 101; 907 (another kind); 501.
    long open(const char* name);
    // Waits without limit until the caller owns it: 0; 906; 804.
    long request();
    // Waits at most timeout ms (-1 without limit): 0; 121 at expiry; 906; 804.
    long request(long timeout);
    // 0; 12 with 910 (not the owner); 8 with 804.
    long clear();
    // 0; 903; 804.
    long close();
    // A descriptor of the open mutex's object that does not keep it alive (-1 when
    // not open): see kobj::Object::watchDescriptor. The caller closes it.
    int watchDescriptor() const;

private:
    std::string name_;
    kobj::Mutex* mutex_ = nullptr;
};

// Manual-reset event, created signalled: set() makes waiters block, clear()
// lets every waiter run until the next set().
class QRXOSEventSema : public QRXOSBaseClass {
public:
    QRXOSEventSema();
    ~QRXOSEventSema() override;  // closes
    QRXOSEventSema(const QRXOSEventSema&) = delete;
    QRXOSEventSema& operator=(const QRXOSEventSema&) = delete;

    long create(const char* name, const char* group);  // as QRXOSMutex::create
    long createLocale(const char* name);                // default access: 0; 804; 183, 907 or 502
    long open(const char* name);                        // 0; 804; 187; 101; 916; 501
    long set();                                         // 0; 909; 804
    long clear();                                       // 0; 909; 804
    long wait(long timeout);                            // ms, -1 without limit: 0; 121; 906; 804
    long close();                                       // 0; 903; 804
    int isMyHandle(void* handle);
    void* getHandle();  // the handle for wait sets (null when none)
    // Replaces the access by one entry giving the account all rights: 0 or 8.
    long addGroup(const char* account);

private:
    long createWith(const char* name, const char* group);
    std::string name_;
    kobj::Event* event_ = nullptr;
};

// One-unit semaphore without ownership: any process may give the unit back. A
// unit taken by a process that ended without giving it back is recovered by the
// next waiter.
class QRXOSResourceSema : public QRXOSBaseClass {
public:
    QRXOSResourceSema();
    ~QRXOSResourceSema() override;  // closes
    QRXOSResourceSema(const QRXOSResourceSema&) = delete;
    QRXOSResourceSema& operator=(const QRXOSResourceSema&) = delete;

    long create(const char* name, const char* group);  // as QRXOSMutex::create
    long createLocal(const char* name);                 // default access: 0; 804; 183, 907 or 502
    // Creates or opens, then gives instance-wide access: 0; 804; 8 (502 when the
    // access cannot be set); 183, 907 or 502.
    long createOpen(const char* name);
    long open(const char* name);  // 0; 804; 187; 101; 916; 501
    long request(long timeout);   // ms, -1 without limit: 0; 121; 906; 804
    long clear();                 // 0; 0 with 915 (unit was free); 12 with 910; 8 with 804
    long close();                 // 0; 903; 804

private:
    long createWith(const char* name, int accessKind, const char* group);
    std::string name_;
    kobj::Semaphore* sem_ = nullptr;
};

// Counting semaphore with instance-wide access.
class QRXOSSemaphore : public QRXOSBaseClass {
public:
    QRXOSSemaphore();
    ~QRXOSSemaphore() override;  // closes
    QRXOSSemaphore(const QRXOSSemaphore&) = delete;
    QRXOSSemaphore& operator=(const QRXOSSemaphore&) = delete;

    long create(const char* name, long initial, long maximum);  // 0; 804; 8 (502); 183, 907 or 502
    long open(const char* name);                                // 0; 804; 187; 101; 916; 501
    long request(long timeout);                                 // 0; 121; 906; 804
    // The current count, read without touching the units; -1 (914 or 804).
    long getCount();
    long clear();  // 0; 0 with 915 (at the maximum); 12 with 910; 8 with 804
    long close();  // 0; 903; 804
    // The handle for wait sets (null when none); a wait that fires on it takes
    // one unit.
    void* getHandle();

private:
    std::string name_;
    kobj::Semaphore* sem_ = nullptr;
};

// A set of up to 100 wait handles (getHandle() of an event or a semaphore, or a kobj waitable
// object of another library); one wait takes at most 64 of them.
class QRXOSMultiSema : public QRXOSBaseClass {
public:
    static constexpr int maxHandles = 100;
    static constexpr int maxWaitHandles = 64;

    QRXOSMultiSema();
    ~QRXOSMultiSema() override;

    long add(QRXOSEventSema& event);  // 0; 12 when the set is full
    long add(void* handle);
    // The lowest-numbered member that is signalled (index from 0), or null with
    // last error 121 (time-out) or 906 (failed, also over more than 64 members).
    void* waitOne(long timeout);
    void* waitOne(long timeout, long& index);
    // Until all members are signalled; a failed wait leaves 906.
    void waitAll(long timeout);
    // 1 when that member is signalled now (tested as a wait of time-out 0);
    // 0, with last error 100 for an index outside the set.
    int isSignaled(long index);

private:
    void* handles_[maxHandles] = {};
    int count_ = 0;
};

// Named shared memory, zero-filled when created. The destructor leaves a mapped
// segment mapped (close or freeMem first).
class QRXOSNamedSharedMemory : public QRXOSBaseClass {
public:
    QRXOSNamedSharedMemory();
    ~QRXOSNamedSharedMemory() override;
    QRXOSNamedSharedMemory(const QRXOSNamedSharedMemory&) = delete;
    QRXOSNamedSharedMemory& operator=(const QRXOSNamedSharedMemory&) = delete;

    // Instance-wide access: the address, or null with 505, 503 (exists) or 502.
    void* create(const char* name, long size);
    // createLocal, then addGroup; the segment is closed again when that fails.
    void* create(const char* name, long size, const char* group);
    void* createLocal(const char* name, long size);  // default access
    void* open(const char* name);                    // null with 506, 101, 500 or 501
    long addGroup(const char* group);                // group access: 0 or 8
    void* getSharedMem();
    // Bytes of the mapped segment (the creator's size); 0 when none is mapped.
    long getSize();
    long freeMem();  // unmaps and closes: 0; 12 with 504
    long close();    // unmaps, closes, frees the name: 0; 504
    // The process that created the mapped segment; 0 when none is mapped.
    long creatorPid();
    // The account that made the mapped segment's file (-1 when none is
    // mapped): the proof of who serves a segment opened by name
    // (osfacet/serverproof.h).
    long ownerUid();
    // True when the name no longer leads to the mapped segment (it was released
    // and perhaps given to a new segment).
    bool replaced();

private:
    void* createWith(const char* name, long size, bool instanceWide);
    void* address_ = nullptr;
    std::string name_;
    kobj::SharedMemory* shm_ = nullptr;
};

// Frees the name of a named object (of any kind) for a new one while the holders
// of the old one keep it, when the object of that name was made by creatorPid:
// 0; 8 when it was not (or no such object is there).
long QRXOSReleaseObjectName(const char* name, long creatorPid);
