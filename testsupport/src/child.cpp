// Child processes for tests (see child.h).
#include "testsupport/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    if (pid_ > 0 && !reaped_) {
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
    while (true) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (status) *status = st;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        drain(2);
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

}  // namespace zibol::test
