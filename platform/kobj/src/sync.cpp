// The kinds of object: robust recursive mutex, manual-reset event on a futex word
// with a generation counter, semaphore on a futex count word with its maximum,
// and shared memory. All state lives in the object file's mapping.
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "internal.h"

namespace kobj {

// ---- deadlines and futexes -------------------------------------------------

Deadline Deadline::after(long timeoutMs) {
    Deadline d;
    if (timeoutMs < 0) return d;
    d.infinite = false;
    clock_gettime(CLOCK_MONOTONIC, &d.at);
    d.at.tv_sec += timeoutMs / 1000;
    d.at.tv_nsec += (timeoutMs % 1000) * 1000000L;
    if (d.at.tv_nsec >= 1000000000L) {
        d.at.tv_sec += 1;
        d.at.tv_nsec -= 1000000000L;
    }
    return d;
}

bool Deadline::passed() const {
    if (infinite) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec >= at.tv_nsec);
}

Deadline Deadline::capped(long sliceMs) const {
    Deadline slice = after(sliceMs);
    if (infinite) return slice;
    bool sliceFirst = slice.at.tv_sec < at.tv_sec ||
                      (slice.at.tv_sec == at.tv_sec && slice.at.tv_nsec < at.tv_nsec);
    return sliceFirst ? slice : *this;
}

int futexWait(const std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline) {
    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, so an
    // interrupted wait resumes against the same deadline.
    long r = syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word), FUTEX_WAIT_BITSET, expected,
                     deadline.infinite ? nullptr : &deadline.at, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (r == 0) return 0;
    if (errno == EAGAIN) return 0;
    return errno;
}

void futexWakeAll(const std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

int futexWaitCounted(const std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline,
                     std::atomic<uint32_t>* sleepers) {
    sleepers->fetch_add(1);
    const int r = futexWait(word, expected, deadline);
    sleepers->fetch_sub(1);
    return r;
}

void wakeSleepers(const std::atomic<uint32_t>* word, const std::atomic<uint32_t>* sleepers) {
    if (sleepers->load() != 0) futexWakeAll(word);
}

namespace {

std::atomic<pid_t> cachedPid{0};
void forgetPidInChild() { cachedPid.store(0); }
const int pidForked = pthread_atfork(nullptr, nullptr, forgetPidInChild);

}  // namespace

pid_t currentPid() {
    (void)pidForked;
    pid_t pid = cachedPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        cachedPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// ---- mutex -----------------------------------------------------------------

namespace {

struct MutexState {
    pthread_mutex_t mutex;
};
static_assert(sizeof(MutexState) + stateOffset <= headerPage);

struct OwnedInit {
    bool owned;
    int rc;
};

void initMutex(void* p, void* arg) {
    auto* s = new (p) MutexState;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&s->mutex, &a);
    pthread_mutexattr_destroy(&a);
    auto* o = static_cast<OwnedInit*>(arg);
    if (o->owned) o->rc = pthread_mutex_lock(&s->mutex);
}

}  // namespace

Mutex::~Mutex() { close(); }

Rc Mutex::create(const char* name, const Access& access, bool owned) {
    OwnedInit o{owned, -1};
    Rc rc = createObject(name, sizeof(MutexState), access, false, initMutex, &o);
    if (rc == Rc::Ok && owned && o.rc == 0) mapped_->locks.fetch_add(1);
    return rc;
}

Rc Mutex::open(const char* name) { return openObject(name); }

Rc Mutex::lock(long timeoutMs, bool* abandoned) {
    if (abandoned) *abandoned = false;
    if (!mapped_) return Rc::NotOpen;
    auto* s = static_cast<MutexState*>(state());
    int r;
    if (timeoutMs < 0) {
        r = pthread_mutex_lock(&s->mutex);
    } else {
        Deadline d = Deadline::after(timeoutMs);
        r = pthread_mutex_clocklock(&s->mutex, CLOCK_MONOTONIC, &d.at);
    }
    if (r == EOWNERDEAD) {
        // The owner ended while holding it: the mutex is ours now.
        pthread_mutex_consistent(&s->mutex);
        if (abandoned) *abandoned = true;
        r = 0;
    }
    if (r == 0) {
        mapped_->locks.fetch_add(1);
        return Rc::Ok;
    }
    if (r == ETIMEDOUT) return Rc::Timeout;
    sysError_ = r;
    return Rc::SysFailed;
}

Rc Mutex::unlock() {
    if (!mapped_) return Rc::NotOpen;
    int r = pthread_mutex_unlock(&static_cast<MutexState*>(state())->mutex);
    if (r == 0) {
        mapped_->locks.fetch_sub(1);
        return Rc::Ok;
    }
    sysError_ = r;
    return r == EPERM ? Rc::NotOwner : Rc::SysFailed;
}

bool Mutex::tryTake(uint32_t) {
    if (!mapped_) return false;
    auto* s = static_cast<MutexState*>(state());
    int r = pthread_mutex_trylock(&s->mutex);
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(&s->mutex);
        r = 0;
    }
    if (r != 0) return false;
    mapped_->locks.fetch_add(1);
    return true;
}

void Mutex::giveBack() { unlock(); }

bool Mutex::ready() const {
    auto* self = const_cast<Mutex*>(this);
    if (!self->tryTake(0)) return false;
    self->giveBack();
    return true;
}

// ---- event -----------------------------------------------------------------

namespace {

constexpr uint32_t signalledBit = 0x80000000u;
constexpr uint32_t generationMask = 0x7fffffffu;

struct EventState {
    std::atomic<uint32_t> word;      // signalled bit | generation (advanced by each signal)
    std::atomic<uint32_t> sleepers;  // threads that may sleep on word (futexWaitCounted)
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

void initEvent(void* p, void*) { new (p) EventState{{signalledBit}, {0}}; }

}  // namespace

Event::~Event() { close(); }

Rc Event::create(const char* name, const Access& access) {
    return createObject(name, sizeof(EventState), access, false, initEvent, nullptr);
}

Rc Event::open(const char* name) { return openObject(name); }

Rc Event::createInheritable() { return createInheritableObject(sizeof(EventState), initEvent, nullptr); }

Rc Event::openInherited(int fd) { return openInheritedObject(fd, sizeof(EventState)); }

Rc Event::signal() {
    if (!mapped_) return Rc::NotOpen;
    auto* s = static_cast<EventState*>(state());
    auto& w = s->word;
    uint32_t v = w.load();
    while (!w.compare_exchange_weak(v, (((v & generationMask) + 1) & generationMask) | signalledBit)) {
    }
    wakeSleepers(&w, &s->sleepers);
    return Rc::Ok;
}

Rc Event::reset() {
    if (!mapped_) return Rc::NotOpen;
    static_cast<EventState*>(state())->word.fetch_and(generationMask);
    return Rc::Ok;
}

bool Event::isSignaled() const {
    return mapped_ && (static_cast<EventState*>(state())->word.load() & signalledBit) != 0;
}

const uint32_t* Event::futexWord() const {
    return mapped_ ? reinterpret_cast<const uint32_t*>(&static_cast<EventState*>(state())->word) : nullptr;
}

uint32_t Event::waitStart() const { return mapped_ ? static_cast<EventState*>(state())->word.load() : 0; }

bool Event::tryTake(uint32_t start) {
    if (!mapped_) return false;
    uint32_t v = static_cast<EventState*>(state())->word.load();
    return (v & signalledBit) || (v & generationMask) != (start & generationMask);
}

Rc Event::wait(long timeoutMs) {
    if (!mapped_) return Rc::NotOpen;
    auto* s = static_cast<EventState*>(state());
    auto& w = s->word;
    uint32_t start = w.load();
    Deadline d = Deadline::after(timeoutMs);
    while (true) {
        uint32_t v = w.load();
        // Signalled now, or signalled since the wait began (a clear followed at
        // once by a set still releases this waiter).
        if ((v & signalledBit) || (v & generationMask) != (start & generationMask)) return Rc::Ok;
        if (d.passed()) return Rc::Timeout;
        int r = futexWaitCounted(&w, v, d, &s->sleepers);
        if (r == 0 || r == EINTR || r == ETIMEDOUT) continue;
        sysError_ = r;
        return Rc::SysFailed;
    }
}

// ---- semaphore -------------------------------------------------------------

namespace {

// The count and the holder of a one-unit semaphore live in one 64-bit word and
// change together, so that a taker or giver killed at any instant leaves them
// consistent: the low 32 bits are the count (the futex word), the high 32 bits
// the process that took the unit.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the count must be the word's first four bytes");

struct SemaphoreState {
    std::atomic<uint64_t> word;
    uint32_t maximum;
    std::atomic<uint32_t> sleepers;  // threads that may sleep on the count (futexWaitCounted)
};

constexpr uint32_t countOf(uint64_t w) { return static_cast<uint32_t>(w); }
constexpr int32_t holderOf(uint64_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w >> 32)); }
constexpr uint64_t pack(uint32_t count, int32_t holder) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(holder)) << 32) | count;
}

std::atomic<uint32_t>* countWord(SemaphoreState* s) { return reinterpret_cast<std::atomic<uint32_t>*>(&s->word); }

struct SemInit {
    uint32_t initial, maximum;
};

void initSemaphore(void* p, void* arg) {
    auto* a = static_cast<SemInit*>(arg);
    new (p) SemaphoreState{{pack(a->initial, 0)}, a->maximum, {0}};
}

// Ended, or a zombie that nobody has reaped yet, read from /proc.
bool processGoneByProc(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f) return false;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* close = strrchr(buf, ')');
    return close && close[1] == ' ' && close[2] == 'Z';
}

// A waiter asks after the same holder on every try (a running test asks after
// its server on every request), so the process keeps a pidfd of the last few
// holders: it becomes readable when the process ends, zombie or not, and one
// poll answers. A pidfd that says ended is confirmed the slow way before a unit
// is taken back. The holder must be alive when its pidfd is opened: a pidfd of
// a pid already reused would watch the wrong process, as kill() would.
struct HolderWatch {
    pid_t pid = 0;
    int fd = -1;
};
std::mutex watchMutex;
HolderWatch watches[8];
size_t nextWatch = 0;

// A child of fork starts without watches: it may close or reuse the inherited
// descriptors, so they are forgotten there, never closed.
void lockWatches() { watchMutex.lock(); }
void unlockWatches() { watchMutex.unlock(); }
void forgetWatchesInChild() {
    for (HolderWatch& w : watches) w = {};
    watchMutex.unlock();
}
const int watchesForked = pthread_atfork(lockWatches, unlockWatches, forgetWatchesInChild);

bool processGone(pid_t pid) {
    (void)watchesForked;
    std::lock_guard<std::mutex> guard(watchMutex);
    HolderWatch* w = nullptr;
    for (HolderWatch& x : watches)
        if (x.fd >= 0 && x.pid == pid) w = &x;
    if (w == nullptr) {
        if (processGoneByProc(pid)) return true;
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return errno == ESRCH;
        w = &watches[nextWatch++ % std::size(watches)];
        if (w->fd >= 0) ::close(w->fd);
        *w = {pid, fd};
        // It may have ended between the look and the open: the poll below says so.
    }
    pollfd p{w->fd, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r == 0) return false;
    if (!processGoneByProc(pid)) return false;
    ::close(w->fd);
    *w = {};
    return true;
}

constexpr long holderCheckMs = 500;

bool takeUnit(SemaphoreState* s) {
    const int32_t self = static_cast<int32_t>(currentPid());
    uint64_t w = s->word.load();
    while (countOf(w) > 0) {
        const uint64_t taken = pack(countOf(w) - 1, s->maximum == 1 ? self : holderOf(w));
        if (s->word.compare_exchange_weak(w, taken)) return true;
    }
    return false;
}

}  // namespace

Semaphore::~Semaphore() { close(); }

Rc Semaphore::create(const char* name, long initial, long maximum, const Access& access) {
    if (maximum < 1 || initial < 0 || initial > maximum || maximum > INT32_MAX) {
        sysError_ = EINVAL;
        return Rc::SysFailed;
    }
    SemInit a{static_cast<uint32_t>(initial), static_cast<uint32_t>(maximum)};
    return createObject(name, sizeof(SemaphoreState), access, false, initSemaphore, &a);
}

Rc Semaphore::open(const char* name) { return openObject(name); }

long Semaphore::count() const {
    return mapped_ ? static_cast<long>(countOf(static_cast<SemaphoreState*>(state())->word.load())) : -1;
}

long Semaphore::maximum() const {
    return mapped_ ? static_cast<long>(static_cast<SemaphoreState*>(state())->maximum) : -1;
}

const uint32_t* Semaphore::futexWord() const {
    return mapped_ ? reinterpret_cast<const uint32_t*>(countWord(static_cast<SemaphoreState*>(state()))) : nullptr;
}

bool Semaphore::tryTake(uint32_t) {
    if (!mapped_) return false;
    auto* s = static_cast<SemaphoreState*>(state());
    return takeUnit(s) || (recoverFromDeadHolder() && takeUnit(s));
}

// A one-unit semaphore whose unit was taken by a process that has ended gets
// the unit back; only the waiter whose exchange succeeds gives it back.
bool Semaphore::recoverFromDeadHolder() {
    auto* s = static_cast<SemaphoreState*>(state());
    if (s->maximum != 1) return false;
    uint64_t w = s->word.load();
    const int32_t h = holderOf(w);
    if (countOf(w) != 0 || h <= 0 || h == static_cast<int32_t>(currentPid()) || !processGone(h)) return false;
    if (!s->word.compare_exchange_strong(w, pack(1, 0))) return false;
    wakeSleepers(countWord(s), &s->sleepers);
    return true;
}

Rc Semaphore::acquire(long timeoutMs) {
    if (!mapped_) return Rc::NotOpen;
    auto* s = static_cast<SemaphoreState*>(state());
    Deadline d = Deadline::after(timeoutMs);
    // The holder is looked after at the first try and after each slice that
    // ran out, not after a release woke the wait: that holder gave its unit.
    for (bool lookAtHolder = true;;) {
        if (takeUnit(s) || (lookAtHolder && recoverFromDeadHolder() && takeUnit(s))) return Rc::Ok;
        if (d.passed()) return Rc::Timeout;
        // One-unit semaphores wake now and then to look after the holder.
        Deadline slice = s->maximum == 1 ? d.capped(holderCheckMs) : d;
        int r = futexWaitCounted(countWord(s), 0, slice, &s->sleepers);
        lookAtHolder = r != 0;
        if (r == 0 || r == EINTR || r == ETIMEDOUT) continue;
        sysError_ = r;
        return Rc::SysFailed;
    }
}

Rc Semaphore::release() {
    if (!mapped_) return Rc::NotOpen;
    auto* s = static_cast<SemaphoreState*>(state());
    uint64_t w = s->word.load();
    while (true) {
        if (countOf(w) >= s->maximum) return Rc::BeyondMax;
        const uint64_t given = pack(countOf(w) + 1, s->maximum == 1 ? 0 : holderOf(w));
        if (s->word.compare_exchange_weak(w, given)) break;
    }
    // Every waiter is woken: a waiter of a wait set may go off with another member.
    wakeSleepers(countWord(s), &s->sleepers);
    return Rc::Ok;
}

// ---- sleepers of a wait set's members ----------------------------------------

// The count beside a member's futex word, for the kinds that keep one.
std::atomic<uint32_t>* sleepersOf(Waitable* member) {
    static_assert(offsetof(EventState, sleepers) == sizeof(uint32_t));
    static_assert(offsetof(SemaphoreState, sleepers) == 3 * sizeof(uint32_t));
    const uint32_t* word = member->futexWord();
    if (word == nullptr) return nullptr;
    auto* at = const_cast<uint32_t*>(word);
    if (dynamic_cast<Event*>(member)) return reinterpret_cast<std::atomic<uint32_t>*>(at + 1);
    if (dynamic_cast<Semaphore*>(member)) return reinterpret_cast<std::atomic<uint32_t>*>(at + 3);
    return nullptr;
}

// ---- shared memory ---------------------------------------------------------

SharedMemory::~SharedMemory() { close(); }

Rc SharedMemory::create(const char* name, size_t size, const Access& access) {
    return createObject(name, size, access, true, nullptr, nullptr);
}

Rc SharedMemory::open(const char* name) { return openObject(name); }

}  // namespace kobj
