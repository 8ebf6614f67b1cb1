// Named kernel objects on Linux: one file per object under $QRX_OBJ_DIR (default
// /run/zibol), kept alive by a shared flock of every holder, so an object
// vanishes with its last holder however it ends. All kinds share one namespace.
//
// Mutexes are robust, recursive, process-shared pthread mutexes; events and
// semaphores are 32-bit futex words in the object's mapping, so a wait set can
// wait on any mix of them with futex_waitv. Every time-out is relative, counted
// on the monotonic clock, and survives EINTR. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kobj/acl.h"

namespace kobj {

// Results of the object operations. The operating-system layer maps them to its
// reason codes; sysError() of the object keeps the errno behind SysFailed,
// AccessFailed and MapFailed.
enum class Rc : int {
    Ok = 0,
    Opened,        // create: a live object of that name and kind existed; it was opened as it is
    NotFound,      // open: no live object of that name
    AccessDenied,  // the object file's permissions refuse this process
    WrongKind,     // the name belongs to an object of another kind
    Exists,        // exclusive create (shared memory): a live object of that name exists
    AccessFailed,  // the owner group, mode or ACL of the object file could not be set
    MapFailed,     // the object file could not be sized or mapped
    SysFailed,     // another system call failed
    NotOpen,       // the object holds no handle
    Timeout,       // a wait passed its time-out
    BeyondMax,     // a release would pass the semaphore's maximum (nothing changed)
    NotOwner,      // a mutex release by a thread that does not own it
    TooMany,       // a wait over more than maxWaitObjects members
};

// Kinds of object; the kind is kept in the object file's header.
enum class Kind : uint32_t { None = 0, Mutex = 1, Event = 2, Semaphore = 3, SharedMemory = 4 };

// Who may use an object created now: an empty list is the creator alone (mode
// 0600); otherwise the first group entry becomes the file's group and the other
// entries become ACL entries (see applyFileAccess).
using Access = std::vector<AclEntry>;

// The namespace directory: $QRX_OBJ_DIR, else /run/zibol.
std::string objectDir();

// The mode of the namespace directory: the instance's group may make objects
// in it, and (sticky) nobody but an object's maker and the directory's owner
// (the service account) may remove or rename it; new entries take its group.
constexpr mode_t objectDirMode = 03770;

// Makes the namespace directory when it is missing. Empty when it may be used
// (see checkFolder, and it must be sticky: no object is made or opened in one
// that fails), otherwise why not.
std::string prepareObjectDir();

// Runs hook once, just before the process first makes, opens or closes an
// object (or at once when that has happened already): a process sets up its
// own objects then rather than when it loads, so that a program that only
// reads its command line leaves the namespace alone. The hook may use objects.
void runBeforeFirstUse(void (*hook)());

// Makes dir (its parent exists) a folder of the instance's kernel objects:
// group "zibolsys" with "zibollpp" beside it (also on what is made below it),
// mode objectDirMode, and the service account's when root makes it, so that
// the services can still remove what an ended process of any account left
// there. It appears under its name only when complete, so that a process
// that makes it at the same moment finds either none or the finished one.
// False with errno when it could not be made or given so (EEXIST: another
// process made it first).
bool makeObjectDir(const std::string& dir);

// Empty when the directory at path has the sticky bit; otherwise why that
// matters and the command that mends it.
std::string checkSticky(const std::string& path);

// Frees name for a new object while the holders of the old one keep it, but
// only when the object of that name was made by creatorPid (one made meanwhile
// by another process stays): Ok; NotFound; Exists (another creator);
// AccessDenied (the file cannot be marked for its holders); SysFailed.
Rc releaseName(const char* name, int32_t creatorPid);

// The file name of an object name: "Global\" + name, with "/", "%" and control
// bytes percent-escaped; very long names end in a hash.
std::string fileNameOf(const std::string& name);

// Something a wait set can wait on. A wait-set handle (void*) is a pointer to a
// Waitable; stand-ins may derive their own event objects from it.
class Waitable {
public:
    virtual ~Waitable() = default;
    // The futex word whose change may make the object signalled, or nullptr when
    // the object can only be polled (a mutex).
    virtual const uint32_t* futexWord() const = 0;
    // A token taken when a wait begins (the futex word's value for an event).
    virtual uint32_t waitStart() const = 0;
    // Takes the object when it is signalled, as a wait of time-out 0 does: an
    // event stays signalled (and counts as signalled when it was cleared after
    // start, even if set again since), a semaphore gives one unit, a mutex is
    // locked. True when taken.
    virtual bool tryTake(uint32_t start) = 0;
    // Gives back what a successful tryTake took (nothing for an event).
    virtual void giveBack() = 0;
    // True when tryTake would succeed now; takes nothing.
    virtual bool ready() const = 0;
};

// The most members one wait may take.
constexpr size_t maxWaitObjects = 64;

// Waits until one member can be taken; takes the lowest-numbered one and gives
// its index. Timeout in ms, -1 without limit. Ok, Timeout, TooMany or SysFailed.
Rc waitAny(Waitable* const* members, size_t count, long timeoutMs, size_t* index);
// Waits until every member can be taken at once and takes them all.
Rc waitAll(Waitable* const* members, size_t count, long timeoutMs);

struct Mapped;  // one mapped object file per process, shared by its handles

// Common part of every named object: the name, the holder's lock on the file,
// the mapping. A null or empty name makes an unnamed object of this process.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    bool isOpen() const { return mapped_ != nullptr; }
    // The caller's name (without "Global\").
    const std::string& name() const { return name_; }
    // errno of the last failed system call.
    int sysError() const { return sysError_; }
    // Releases the handle; the object vanishes when this was its last holder.
    Rc close();
    // Replaces the access of the object file (owner or root only).
    Rc applyAccess(const Access& access);
    // The account that owns the object file: its maker (-1 when not open or
    // unnamed). A client proves with it who serves an object it opened by name.
    uid_t ownerUid() const;
    // The process that created the object, as its header says; 0 when not open
    // or unnamed.
    int32_t creatorPid() const;
    // True when the name no longer leads to this handle's object: its name was
    // released (releaseName) and perhaps given to a new object.
    bool replaced() const;
    // The descriptor a child process opens an inheritable object from, or -1.
    int inheritableFd() const;
    // A new descriptor of the object's file that holds no lock (-1 when not
    // open, unnamed, or on failure; the caller closes it): a process that
    // watches the object without keeping it alive sees the file's link count
    // fall to 0 once the object has left its name (its last holder closed it,
    // or the name was released).
    int watchDescriptor() const;

protected:
    explicit Object(Kind kind) : kind_(kind) {}
    ~Object();
    // Creates the object, or opens a live one of the same kind (Opened; or
    // Exists when exclusive). init() fills the state of a new object before any
    // other process can see it.
    Rc createObject(const char* name, size_t stateSize, const Access& access, bool exclusive,
                    void (*init)(void* state, void* arg), void* arg);
    Rc openObject(const char* name);
    // An unnamed object in a memory file whose descriptor survives exec, and the
    // same object opened from such a descriptor (inherited from the creator).
    Rc createInheritableObject(size_t stateSize, void (*init)(void* state, void* arg), void* arg);
    Rc openInheritedObject(int fd, size_t stateSize);
    // The kind's state inside the mapping (after the header).
    void* state() const;
    size_t dataSize() const;
    Mapped* mapped_ = nullptr;
    int sysError_ = 0;

private:
    Kind kind_;
    std::string name_;
};

// Robust, recursive, process-shared mutex; created not owned unless asked.
class Mutex : public Object, public Waitable {
public:
    Mutex() : Object(Kind::Mutex) {}
    ~Mutex() override;
    // owned: the new mutex is locked by the calling thread before any other
    // process can see it (an opened existing one is not locked).
    Rc create(const char* name, const Access& access, bool owned = false);
    Rc open(const char* name);
    // Ok when the caller owns the mutex. A mutex whose owner ended while holding
    // it is taken over (Ok, *abandoned set). Timeout in ms, -1 without limit.
    Rc lock(long timeoutMs = -1, bool* abandoned = nullptr);
    // NotOwner when the calling thread does not own it.
    Rc unlock();

    const uint32_t* futexWord() const override { return nullptr; }
    uint32_t waitStart() const override { return 0; }
    bool tryTake(uint32_t start) override;
    void giveBack() override;
    bool ready() const override;
};

// Manual-reset event: created signalled. signal() lets every waiter run (also
// those blocked now when reset() follows at once); reset() makes waiters block.
class Event : public Object, public Waitable {
public:
    Event() : Object(Kind::Event) {}
    ~Event() override;
    Rc create(const char* name, const Access& access);
    Rc open(const char* name);
    // Unnamed and inheritable: a child started with inheritableFd() on its
    // command line opens the same event with openInherited (NotFound for a
    // descriptor that is not one).
    Rc createInheritable();
    Rc openInherited(int fd);
    Rc signal();
    Rc reset();
    // Ok when signalled (or signalled during the wait); Timeout; -1 without limit.
    Rc wait(long timeoutMs);
    bool isSignaled() const;

    const uint32_t* futexWord() const override;
    uint32_t waitStart() const override;
    bool tryTake(uint32_t start) override;
    void giveBack() override {}
    bool ready() const override { return isSignaled(); }
};

// Counting semaphore with a maximum, without ownership: any process may release.
// A one-unit semaphore remembers the process that took its unit; a waiter gives
// the unit back when that process has ended without releasing it.
class Semaphore : public Object, public Waitable {
public:
    Semaphore() : Object(Kind::Semaphore) {}
    ~Semaphore() override;
    // initial <= maximum, maximum >= 1; an opened existing one keeps its state.
    Rc create(const char* name, long initial, long maximum, const Access& access);
    Rc open(const char* name);
    // Takes one unit; Timeout; -1 without limit.
    Rc acquire(long timeoutMs);
    // Gives back one unit; BeyondMax (nothing changed) at the maximum.
    Rc release();
    // The current count (an exact atomic read), -1 when not open.
    long count() const;
    long maximum() const;

    const uint32_t* futexWord() const override;
    uint32_t waitStart() const override { return 0; }
    bool tryTake(uint32_t start) override;
    void giveBack() override { release(); }
    bool ready() const override { return count() > 0; }

private:
    bool recoverFromDeadHolder();
};

// Named shared memory: the data are page-aligned after a 4096-byte header,
// zero-filled on create; open maps the size the creator gave.
class SharedMemory : public Object {
public:
    SharedMemory() : Object(Kind::SharedMemory) {}
    ~SharedMemory();
    // Exists when a live segment of that name exists (nothing is mapped then);
    // WrongKind when another kind holds the name.
    Rc create(const char* name, size_t size, const Access& access);
    Rc open(const char* name);
    void* address() const { return state(); }
    size_t size() const { return dataSize(); }
};

}  // namespace kobj
