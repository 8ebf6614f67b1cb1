// Waits over several objects at once: futex_waitv over the members' futex words
// (members without one, mutexes, are polled), with a polling fallback for
// kernels without the call.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "internal.h"

namespace kobj {

namespace {

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

constexpr long pollSliceMs = 10;
constexpr long checkSliceMs = 500;  // semaphores look after dead holders this often

// Sleeps until a member's word may have changed or the deadline passes.
// 0 to look again, or an errno of a failed wait.
int sleepOn(Waitable* const* members, size_t count, const uint32_t* seen, const Deadline& deadline) {
    static std::atomic<bool> noWaitv{false};
    futex_waitv w[maxWaitObjects] = {};
    unsigned n = 0;
    bool polled = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* word = members[i]->futexWord();
        if (!word) {
            polled = true;
            continue;
        }
        w[n].val = seen[i];
        w[n].uaddr = reinterpret_cast<uintptr_t>(word);
        w[n].flags = FUTEX_32;  // shared futex: no private flag
        ++n;
    }
    Deadline until = deadline.capped(polled || noWaitv ? pollSliceMs : checkSliceMs);
    if (n == 0 || noWaitv) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until.at, nullptr);
        return 0;
    }
    std::atomic<uint32_t>* sleepers[maxWaitObjects];
    for (size_t i = 0; i < count; ++i)
        if ((sleepers[i] = sleepersOf(members[i]))) sleepers[i]->fetch_add(1);
    long r = syscall(SYS_futex_waitv, w, n, 0, &until.at, CLOCK_MONOTONIC);
    const int error = errno;
    for (size_t i = 0; i < count; ++i)
        if (sleepers[i]) sleepers[i]->fetch_sub(1);
    errno = error;
    if (r >= 0) return 0;
    switch (errno) {
        case EAGAIN:
        case EINTR:
        case ETIMEDOUT:
            return 0;
        case ENOSYS:
            noWaitv = true;
            return 0;
        default:
            return errno;
    }
}

}  // namespace

Rc waitAny(Waitable* const* members, size_t count, long timeoutMs, size_t* index) {
    if (index) *index = 0;
    if (count > maxWaitObjects) return Rc::TooMany;
    if (count == 0) return Rc::SysFailed;
    uint32_t start[maxWaitObjects], seen[maxWaitObjects];
    for (size_t i = 0; i < count; ++i) start[i] = members[i]->waitStart();
    Deadline d = Deadline::after(timeoutMs);
    while (true) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t* word = members[i]->futexWord();
            seen[i] = word ? __atomic_load_n(word, __ATOMIC_SEQ_CST) : 0;
        }
        for (size_t i = 0; i < count; ++i)
            if (members[i]->tryTake(start[i])) {
                if (index) *index = i;
                return Rc::Ok;
            }
        if (d.passed()) return Rc::Timeout;
        if (sleepOn(members, count, seen, d) != 0) return Rc::SysFailed;
    }
}

Rc waitAll(Waitable* const* members, size_t count, long timeoutMs) {
    if (count > maxWaitObjects) return Rc::TooMany;
    if (count == 0) return Rc::SysFailed;
    uint32_t start[maxWaitObjects], seen[maxWaitObjects];
    for (size_t i = 0; i < count; ++i) start[i] = members[i]->waitStart();
    Deadline d = Deadline::after(timeoutMs);
    while (true) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t* word = members[i]->futexWord();
            seen[i] = word ? __atomic_load_n(word, __ATOMIC_SEQ_CST) : 0;
        }
        bool all = true;
        for (size_t i = 0; i < count && all; ++i) all = members[i]->ready();
        if (all) {
            // Take them all, or give back what was taken and wait again.
            size_t taken = 0;
            while (taken < count && members[taken]->tryTake(start[taken])) ++taken;
            if (taken == count) return Rc::Ok;
            while (taken > 0) members[--taken]->giveBack();
        }
        if (d.passed()) return Rc::Timeout;
        if (sleepOn(members, count, seen, d) != 0) return Rc::SysFailed;
    }
}

}  // namespace kobj
