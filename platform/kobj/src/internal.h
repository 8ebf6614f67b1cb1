// Internals shared by the kobj sources: the object file header, the per-process
// record of a mapped object file, futex calls and monotonic deadlines.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kobj/kobj.h"

namespace kobj {

constexpr uint32_t objectMagic = 0x424f4b5a;  // "ZKOB"
constexpr uint32_t objectVersion = 1;
constexpr size_t headerPage = 4096;  // shared memory data start here, page-aligned
constexpr size_t stateOffset = 64;   // the state of the other kinds follows the header

// The first 64 bytes of every object file.
struct ObjectHeader {
    uint32_t magic;  // written last when an object is created
    uint32_t version;
    uint32_t kind;
    int32_t creatorPid;
    int64_t createTimeSec;
    uint64_t dataSize;  // state size, or the segment size of shared memory
    uint32_t nameLength;
    // Set by the release of the name, before the file leaves it: a holder then
    // knows without a look at the folder that the name may lead elsewhere.
    uint32_t released;
    uint8_t reserved[24];
};
static_assert(sizeof(ObjectHeader) == 64);
static_assert(offsetof(ObjectHeader, kind) == 8);
static_assert(offsetof(ObjectHeader, dataSize) == 24);
static_assert(offsetof(ObjectHeader, released) % alignof(std::atomic<uint32_t>) == 0);

// One mapped object file of this process. Every handle of the process on the
// same file shares it, so a robust mutex is always locked through one address
// (its place in the thread's robust list must stay mapped while it is held).
struct Mapped {
    int fd = -1;  // holds the shared flock; -1 for an unnamed object
    int inheritFd = -1;  // an unnamed inheritable object's memory file, kept open across exec
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;
    char* base = nullptr;
    size_t mapLength = 0;
    size_t offset = 0;  // of the state or data
    size_t dataSize = 0;
    Kind kind = Kind::None;
    int refs = 0;
    std::atomic<int> locks{0};  // mutex locks held by threads of this process
};

// An absolute point on the monotonic clock, or none (wait without limit).
struct Deadline {
    bool infinite = true;
    timespec at{};
    static Deadline after(long timeoutMs);
    bool passed() const;
    // The earlier of this deadline and now + sliceMs.
    Deadline capped(long sliceMs) const;
};

// FUTEX_WAIT on a shared futex until the deadline: 0 when woken or the value
// differed, ETIMEDOUT, EINTR, or another errno.
int futexWait(const std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline);
void futexWakeAll(const std::atomic<uint32_t>* word);

// The same wait counted in sleepers, the number of threads (of any process)
// that may sleep on the word now: a change of the word wakes them only when
// there are any (wakeSleepers), so a signal or release that nobody waits for
// costs no system call. The count is raised before the wait reads the word,
// and the waker reads it after changing the word (both sequentially
// consistent): either the waker sees the sleeper, or the sleeper's wait sees
// the new value and does not sleep.
int futexWaitCounted(const std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline,
                     std::atomic<uint32_t>* sleepers);
void wakeSleepers(const std::atomic<uint32_t>* word, const std::atomic<uint32_t>* sleepers);

// The count of sleepers beside a wait set member's futex word (events and
// semaphores), or nullptr when a change of its word always wakes.
std::atomic<uint32_t>* sleepersOf(Waitable* member);

// The id of this process, read from the kernel once (and again in a child of
// fork).
pid_t currentPid();

}  // namespace kobj
