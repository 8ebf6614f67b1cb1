// Reaper of fire-and-forget children. On Linux a child that ends stays a zombie
// until it is waited for, and a zombie still "exists" for liveness tests; so
// every child started by QRXProcess::start is watched through its pidfd by one
// epoll thread, reaped with waitid(P_PIDFD) as soon as it ends, and its exit code
// is kept in a small table for a later QRXProcess::wait.
#include "reaper.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace osfacet_reaper {

namespace {

// Exit codes of the most recently reaped children, oldest first.
constexpr size_t kKeptExitCodes = 128;

std::atomic<EndNotice> endNotice{nullptr};

void tellEnd(pid_t pid, long code) {
    if (EndNotice notice = endNotice.load()) notice(pid, code);
}

struct Reaper {
    std::mutex mutex;
    std::condition_variable ended;
    int epollFd = -1;
    std::map<int, pid_t> watched;       // pidfd -> pid of a running child
    std::map<pid_t, bool> running;      // adopted and not yet reaped
    std::deque<std::pair<pid_t, long>> exitCodes;

    void record(pid_t pid, long code) {
        for (auto it = exitCodes.begin(); it != exitCodes.end(); ++it)
            if (it->first == pid) {
                exitCodes.erase(it);
                break;
            }
        exitCodes.emplace_back(pid, code);
        if (exitCodes.size() > kKeptExitCodes) exitCodes.pop_front();
        running.erase(pid);
        ended.notify_all();
    }

    void loop() {
        epoll_event events[16];
        for (;;) {
            int n = epoll_wait(epollFd, events, 16, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < n; ++i) reap(events[i].data.fd);
        }
    }

    void reap(int pidfd) {
        siginfo_t info{};
        int rc;
        do rc = waitid(static_cast<idtype_t>(P_PIDFD), pidfd, &info, WEXITED | WNOHANG);
        while (rc < 0 && errno == EINTR);
        if (rc == 0 && info.si_pid == 0) return;  // woken early: not ended yet
        pid_t pid;
        long code = -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = watched.find(pidfd);
            if (it == watched.end()) return;
            pid = it->second;
            watched.erase(it);
            epoll_ctl(epollFd, EPOLL_CTL_DEL, pidfd, nullptr);
            close(pidfd);
            // A failed waitid (someone else reaped it) leaves no exit code to keep.
            if (rc == 0) {
                code = exitCodeOf(info.si_code, info.si_status);
                record(pid, code);
            } else {
                running.erase(pid);
                ended.notify_all();
            }
        }
        tellEnd(pid, code);
    }
};

// Never destroyed: the reaper thread may still run while the process exits.
Reaper& reaper() {
    static Reaper* r = new Reaper;
    return *r;
}

bool startThread() {
    Reaper& r = reaper();
    r.epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (r.epollFd < 0) return false;
    // The thread lives as long as the process; it blocks every signal so that
    // signal delivery stays with the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(&Reaper::loop, &r).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

// Fallback when no pidfd can be had (descriptor limit): one thread waits for
// this child alone.
void reapAlone(pid_t pid) {
    std::thread([pid] {
        siginfo_t info{};
        int rc;
        do rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        while (rc < 0 && errno == EINTR);
        Reaper& r = reaper();
        long code = -1;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            if (rc == 0) {
                code = exitCodeOf(info.si_code, info.si_status);
                r.record(pid, code);
            } else {
                r.running.erase(pid);
                r.ended.notify_all();
            }
        }
        tellEnd(pid, code);
    }).detach();
}

}  // namespace

int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

long exitCodeOf(int siCode, int siStatus) {
    if (siCode == CLD_EXITED) return siStatus & 0xFF;
    return 128 + siStatus;  // CLD_KILLED, CLD_DUMPED: siStatus is the signal number
}

void adopt(pid_t pid) {
    static const bool threadStarted = startThread();
    Reaper& r = reaper();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.running[pid] = true;
    }
    int pidfd = threadStarted ? pidfdOpen(pid) : -1;
    if (pidfd < 0) {
        reapAlone(pid);
        return;
    }
    // The child cannot have been reaped yet (it is ours and nobody waited), so
    // the pidfd refers to it even if it has already ended.
    std::lock_guard<std::mutex> lock(r.mutex);
    r.watched[pidfd] = pid;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = pidfd;
    if (epoll_ctl(r.epollFd, EPOLL_CTL_ADD, pidfd, &ev) != 0) {
        r.watched.erase(pidfd);
        close(pidfd);
        reapAlone(pid);
    }
}

void setEndNotice(EndNotice notice) { endNotice.store(notice); }

bool known(pid_t pid) {
    Reaper& r = reaper();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.running.count(pid)) return true;
    for (const auto& e : r.exitCodes)
        if (e.first == pid) return true;
    return false;
}

bool running(pid_t pid) {
    Reaper& r = reaper();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.running.count(pid) != 0;
}

int signalChild(pid_t pid, int sig) {
    Reaper& r = reaper();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.running.count(pid)) return ESRCH;
    // Through its pidfd the signal reaches this child even if it has just been
    // reaped and its id taken by another process.
    for (const auto& w : r.watched)
        if (w.second == pid)
            return syscall(SYS_pidfd_send_signal, w.first, sig, nullptr, 0) == 0 ? 0 : errno;
    // Watched by a thread of its own: not reaped while it is still listed running
    // (the thread reaps before it takes the lock), so its id is still its own
    // unless that thread's wait has just returned.
    return ::kill(pid, sig) == 0 ? 0 : errno;
}

Lookup waitFor(pid_t pid, long* exitCode) {
    Reaper& r = reaper();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.ended.wait(lock, [&] { return r.running.find(pid) == r.running.end(); });
    for (auto it = r.exitCodes.rbegin(); it != r.exitCodes.rend(); ++it)
        if (it->first == pid) {
            *exitCode = it->second;
            return Lookup::Ended;
        }
    return Lookup::NotAdopted;
}

}  // namespace osfacet_reaper
