// The attachment's synchronisation objects and partner process; see bzvsync.h.
#include "qvattach/bzvsync.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>

#include "osfacet/process.h"

int BzvMultiSema::allocate(int n) {
    if (n < 0) return BZV_MS_NO_MEMORY;
    entries_.clear();
    entries_.reserve(static_cast<size_t>(n) + 1);
    capacity_ = n + 1;
    last_ = -1;
    lastLink_ = -1;
    return 0;
}

int BzvMultiSema::add(QRXOSEventSema& semaphore, uint16_t link) {
    if (capacity_ == 0) return BZV_MS_NOT_ALLOCATED;
    if (count() >= capacity_ || QRXOSMultiSema::add(semaphore) != 0) return BZV_MS_FULL;
    Entry e;
    e.link = link;
    e.order = !entries_.empty() && lastLink_ == link ? static_cast<uint16_t>(entries_.back().order + 1) : 0;
    e.semaphore = &semaphore;
    entries_.push_back(e);
    lastLink_ = link;
    return 0;
}

int BzvMultiSema::addHandle(void* handle) {
    if (capacity_ == 0) return BZV_MS_NOT_ALLOCATED;
    if (count() >= capacity_ || QRXOSMultiSema::add(handle) != 0) return BZV_MS_FULL;
    entries_.push_back(Entry{65535, 65535, nullptr});
    lastLink_ = 65535;
    return 0;
}

int BzvMultiSema::addLinkHandle(void* handle, uint16_t link) {
    if (capacity_ == 0) return BZV_MS_NOT_ALLOCATED;
    if (count() >= capacity_ || QRXOSMultiSema::add(handle) != 0) return BZV_MS_FULL;
    Entry e;
    e.link = link;
    e.order = !entries_.empty() && lastLink_ == link ? static_cast<uint16_t>(entries_.back().order + 1) : 0;
    e.handle = handle;
    entries_.push_back(e);
    lastLink_ = link;
    return 0;
}

void* BzvMultiSema::handle(int index) const {
    return index >= 0 && index < count() ? entries_[static_cast<size_t>(index)].handle : nullptr;
}

QRXOSEventSema* BzvMultiSema::semaphore(int index) const {
    return index >= 0 && index < count() ? entries_[static_cast<size_t>(index)].semaphore : nullptr;
}

QRXOSEventSema* BzvMultiSema::find(uint16_t link, uint16_t order) const {
    for (const Entry& e : entries_)
        if (e.link == link && e.order == order) return e.semaphore;
    return nullptr;
}

int BzvMultiSema::nextSignalled(uint16_t* link, uint16_t* order) {
    const int n = count();
    for (int k = 1; k <= n; ++k) {
        const int i = (last_ + k) % n;
        if (isSignaled(i) == 1) {
            last_ = i;
            *link = entries_[static_cast<size_t>(i)].link;
            *order = entries_[static_cast<size_t>(i)].order;
            return 0;
        }
    }
    *link = 65535;
    *order = 65535;
    return 1;
}

int BzvMultiSema::waitOne(long timeoutMs, int* index, uint16_t* link) {
    long i = -1;
    if (!QRXOSMultiSema::waitOne(timeoutMs, i) || i < 0 || i >= count()) return 0;
    *index = static_cast<int>(i);
    *link = entries_[static_cast<size_t>(i)].link;
    return 1;
}

void BzvMultiSema::destroy() {
    entries_.clear();
    capacity_ = 0;
}

void BzvStateEvent::setStarted() {
    std::lock_guard<std::mutex> g(lock_);
    state_ = BZV_STATE_STARTED;
    ++pending_;
    signalled_.notify_one();
}

void BzvStateEvent::setEnded() {
    std::lock_guard<std::mutex> g(lock_);
    state_ = BZV_STATE_ENDED;
    ++pending_;
    signalled_.notify_one();
}

int BzvStateEvent::wait(long timeoutMs) {
    std::unique_lock<std::mutex> g(lock_);
    if (!signalled_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return pending_ > 0; })) return 1;
    --pending_;  // auto-reset: this wait takes the signal
    return 0;
}

int BzvStateEvent::state() const {
    std::lock_guard<std::mutex> g(lock_);
    return state_;
}

BzvPartnerProcess::~BzvPartnerProcess() {
    if (pidfd_ >= 0) close(pidfd_);
}

int BzvPartnerProcess::start(const char* program, const char* arguments, const std::vector<int>& handDown) {
    QRXProcess process;
    if (process.startHanding(program, arguments, handDown) != 0) {
        lastError_ = static_cast<int32_t>(process.getLastError());
        return 1;
    }
    return open(static_cast<unsigned long>(process.getChildPid())) == 1 ? 0 : 1;
}

int BzvPartnerProcess::open(unsigned long pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        lastError_ = errno;
        return 0;
    }
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = fd;
    pid_ = pid;
    return 1;
}

int BzvPartnerProcess::alive() const {
    if (pidfd_ < 0) return 0;
    pollfd p{pidfd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0 ? 1 : 0;
}

std::string BzvPartnerProcess::howEnded() const {
    siginfo_t info{};
    if (pidfd_ < 0 || waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return "the way it ended is not known";
    if (info.si_code == CLD_EXITED) return "exit status " + std::to_string(info.si_status);
    return "killed by signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")";
}

void BzvPartnerProcess::terminate() {
    if (pidfd_ >= 0) syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}
