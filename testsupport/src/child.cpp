// Child processes for tests (see child.h).
#include "testsupport/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace zibol::test {

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& x : extraEnv)
            if (x.substr(0, x.find('=')) == key) overridden = true;
        if (!overridden) env.push_back(entry);
    }
    for (const auto& x : extraEnv) env.push_back(x);

    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(outPipe[1]);
    close(inPipe[0]);
    if (rc != 0) {
        close(outPipe[0]);
        close(inPipe[1]);
        return;
    }
    pid_ = pid;
    out_ = outPipe[0];
    in_ = inPipe[1];
}

Child::~Child() {
    // A child that killDescendants() ended is reaped already, and its pid may
    // be another process's by now: only a child still ours is killed.
    if (pid_ > 0 && !reaped_ && waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(out_, o.out_);
    std::swap(in_, o.in_);
    std::swap(buffered_, o.buffered_);
    std::swap(reaped_, o.reaped_);
    return *this;
}

bool Child::wait(std::chrono::milliseconds timeout, int* status) {
    if (pid_ <= 0) return false;
    if (reaped_) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The wait wakes when the child ends or prints (a pidfd beside its output
    // pipe), not at the next of many short looks.
    int pidfd = -1;
    while (true) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (status) *status = st;
            if (pidfd >= 0) close(pidfd);
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        if (pidfd < 0) pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) {
            drain(2);  // a kernel without pidfds
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd p[2] = {{pidfd, POLLIN, 0}, {out_, POLLIN, 0}};
        if (poll(p, out_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000))) > 0 && out_ >= 0 &&
            p[1].revents != 0)
            drain(0);
    }
}

void Child::kill(int sig) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void Child::drain(int timeoutMs) {
    if (out_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) buffered_.append(buf, n);
        else if (n == 0) {
            close(out_);
            out_ = -1;
        }
    }
}

std::string Child::output() {
    // Everything the pipe holds now, not one read of it: a child that wrote a
    // lot and ended between two reads would otherwise look cut short.
    while (out_ >= 0) {
        const size_t before = buffered_.size();
        drain(reaped_ ? 50 : 0);
        if (buffered_.size() == before) break;
    }
    return buffered_;
}

bool Child::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buffered_.find(text) == std::string::npos) {
        // No output comes any more once the pipe is closed (the program
        // ended, or never started): no use waiting out the time.
        if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) return false;
        drain(5);
    }
    return true;
}

void Child::send(const std::string& line) {
    if (in_ < 0) return;
    std::string l = line + "\n";
    ssize_t ignored = write(in_, l.data(), l.size());
    (void)ignored;
}

namespace {

// The parent of process pid from its stat line, read without allocating (for
// the fault handler below): 0 when it is gone or a zombie.
pid_t parentOf(pid_t pid) {
    char path[32], buf[512];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    const char* close = std::strrchr(buf, ')');
    if (close == nullptr || close[1] == '\0' || close[2] == 'Z') return 0;
    return std::atoi(close + 4);
}

// Calls found(pid, context) for every living process below this one, with
// system calls only (the fault handler below uses it). The number found.
int forEachDescendant(void (*found)(pid_t, void*), void* context) {
    const pid_t self = ::getpid();
    int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int count = 0;
    alignas(8) char buf[8192];
    for (long n; (n = ::syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;) {
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
            at += e->d_reclen;
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 1 || pid == self) continue;
            int hops = 0;
            for (pid_t p = parentOf(pid); p > 1 && hops < 64; p = parentOf(p), ++hops) {
                if (p == self) {
                    found(pid, context);
                    ++count;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return count;
}

void killOne(pid_t pid, void*) { ::kill(pid, SIGKILL); }

// A test program that dies of a fault runs no destructor, so what it started
// would outlive it. The handler ends those first (a process whose parent is
// killed first comes to this process and is found by the next round), then
// the fault takes its course with the handler that was there before (the
// sanitizer's, or the default one).
struct sigaction previousActions[NSIG];
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void onFault(int sig, siginfo_t* info, void*) {
    for (int round = 0; round < 8 && forEachDescendant(killOne, nullptr) > 0; ++round) {
    }
    ::sigaction(sig, &previousActions[sig], nullptr);
    // A fault of an instruction recurs on return; a signal that was sent does not.
    if (sig == SIGABRT || info == nullptr || info->si_code <= 0) ::raise(sig);
}

}  // namespace

std::vector<pid_t> descendants() {
    std::vector<pid_t> found;
    forEachDescendant([](pid_t pid, void* list) { static_cast<std::vector<pid_t>*>(list)->push_back(pid); }, &found);
    return found;
}

void adoptDescendants() {
    static std::once_flag once;
    std::call_once(once, [] {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        struct sigaction a {};
        a.sa_sigaction = onFault;
        a.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        for (int sig : kFaultSignals) ::sigaction(sig, &a, &previousActions[sig]);
    });
}

void killDescendants() {
    for (int round = 0; round < 3; ++round) {
        const std::vector<pid_t> found = descendants();
        if (found.empty()) break;
        for (pid_t pid : found) ::kill(pid, SIGKILL);
        for (pid_t pid : found) {
            for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(5000);
        }
    }
}

}  // namespace zibol::test
