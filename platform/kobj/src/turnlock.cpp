// The turn lock: a pthread mutex that is process-shared (it lives in a shared
// mapping of its file), robust (the kernel's robust list releases it when its
// holder ends) and priority-inheriting. The last matters for the turns: an
// inheriting mutex is handed by the kernel straight to the first of its
// waiters, in the order they came, so a releaser that asks again at once
// queues behind them instead of taking it back.
#include "kobj/turnlock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "internal.h"

namespace kobj {

namespace {

constexpr uint32_t turnMagic = 0x4e52545a;  // "ZTRN"
constexpr size_t turnFileSize = 4096;

struct TurnFile {
    uint32_t magic;  // written last when the lock is made
    uint32_t version;
    uint8_t reserved[56];
    pthread_mutex_t mutex;
};
static_assert(sizeof(TurnFile) <= turnFileSize);

int makeMutex(pthread_mutex_t* m) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
    int r = pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    return r;
}

// Exclusive flock on fd, over EINTR.
bool flockAll(int fd, int op) {
    while (::flock(fd, op) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

TurnLock::~TurnLock() { close(); }

Rc TurnLock::open(const std::string& path, mode_t mode, gid_t gid) {
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        sysError_ = errno;
        return errno == EACCES || errno == EPERM ? Rc::AccessDenied : Rc::SysFailed;
    }
    // The file's maker and a second opener meet here: the lock is made once.
    if (!flockAll(fd, LOCK_EX)) {
        sysError_ = errno;
        ::close(fd);
        return Rc::SysFailed;
    }
    Rc rc = Rc::Ok;
    struct stat sb;
    if (::fstat(fd, &sb) != 0) {
        sysError_ = errno;
        rc = Rc::SysFailed;
    } else if (sb.st_size < static_cast<off_t>(turnFileSize)) {
        // Made now (or left half made by an opener that ended here): the
        // mode and group the caller asks for, against the umask.
        ::fchmod(fd, mode);
        if (gid != static_cast<gid_t>(-1)) (void)::fchown(fd, static_cast<uid_t>(-1), gid);
        if (::ftruncate(fd, turnFileSize) != 0) {
            sysError_ = errno;
            rc = Rc::MapFailed;
        }
    }
    void* base = MAP_FAILED;
    if (rc == Rc::Ok) {
        base = ::mmap(nullptr, turnFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            sysError_ = errno;
            rc = Rc::MapFailed;
        }
    }
    if (rc == Rc::Ok) {
        auto* f = static_cast<TurnFile*>(base);
        auto* magic = reinterpret_cast<std::atomic<uint32_t>*>(&f->magic);
        if (magic->load() != turnMagic) {
            f->version = 1;
            if (int r = makeMutex(&f->mutex); r != 0) {
                sysError_ = r;
                rc = Rc::SysFailed;
            } else {
                magic->store(turnMagic);
            }
        }
    }
    flockAll(fd, LOCK_UN);
    ::close(fd);
    if (rc != Rc::Ok) {
        if (base != MAP_FAILED) ::munmap(base, turnFileSize);
        return rc;
    }
    base_ = base;
    lock_ = &static_cast<TurnFile*>(base)->mutex;
    return Rc::Ok;
}

void TurnLock::close() {
    if (base_ != nullptr) ::munmap(base_, turnFileSize);
    base_ = nullptr;
    lock_ = nullptr;
}

Rc TurnLock::lock(long timeoutMs, bool* abandoned) {
    if (abandoned) *abandoned = false;
    if (lock_ == nullptr) return Rc::NotOpen;
    auto* m = static_cast<pthread_mutex_t*>(lock_);
    int r;
    if (timeoutMs < 0) {
        r = pthread_mutex_lock(m);
    } else {
        Deadline d = Deadline::after(timeoutMs);
        r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &d.at);
        if (r == EINVAL) {
            // A kernel without monotonic waits on inheriting mutexes.
            timespec at{};
            clock_gettime(CLOCK_REALTIME, &at);
            at.tv_sec += timeoutMs / 1000;
            at.tv_nsec += (timeoutMs % 1000) * 1000000L;
            if (at.tv_nsec >= 1000000000L) {
                at.tv_sec += 1;
                at.tv_nsec -= 1000000000L;
            }
            r = pthread_mutex_timedlock(m, &at);
        }
    }
    if (r == EOWNERDEAD) {
        // Its holder ended while holding it: it is ours now.
        pthread_mutex_consistent(m);
        if (abandoned) *abandoned = true;
        r = 0;
    }
    if (r == 0) return Rc::Ok;
    if (r == ETIMEDOUT) return Rc::Timeout;
    sysError_ = r;
    return Rc::SysFailed;
}

Rc TurnLock::unlock() {
    if (lock_ == nullptr) return Rc::NotOpen;
    int r = pthread_mutex_unlock(static_cast<pthread_mutex_t*>(lock_));
    if (r == 0) return Rc::Ok;
    sysError_ = r;
    return r == EPERM ? Rc::NotOwner : Rc::SysFailed;
}

}  // namespace kobj
