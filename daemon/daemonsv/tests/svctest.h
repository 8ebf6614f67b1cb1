// Shared ground of daemonsv's tests: the daemon's end-to-end fixture with
// daemonsv in place of daemoncn, a datagram socket that stands in for systemd's
// notification socket, the event-log sink, and an installation tree of the
// test's own for the instance files under QRX_PATH/instances.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/daemontest.h"

namespace svctest {

using namespace zibol::test;

// Receives what the service sends to $NOTIFY_SOCKET, as systemd does: a
// thread reads every datagram at once, so that the sender never waits. An
// address that begins with "@" is an abstract socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& address) : address_(address) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, address.c_str(), address.size());
        if (address[0] == '@') addr.sun_path[0] = '\0';
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size())) == 0;
        if (bound_) reader_ = std::thread([this] { read(); });
    }
    ~NotifySocket() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        if (address_[0] != '@') unlink(address_.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool bound() const { return bound_; }
    const std::string& address() const { return address_; }

    // The next notification not yet taken, or empty when none came within timeout.
    std::string next(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!arrived_.wait_for(guard, timeout, [this] { return taken_ < seen_.size(); })) return "";
        return seen_[taken_++];
    }
    // Takes notifications until one contains text; false when none did in time.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout) {
        const long long end = zibol::test::nowMs() + timeout.count();
        for (long long left = timeout.count(); left > 0; left = end - zibol::test::nowMs())
            if (next(std::chrono::milliseconds(left)).find(text) != std::string::npos) return true;
        return false;
    }
    // Every notification so far.
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    // The last one taken.
    std::string last() {
        std::lock_guard<std::mutex> guard(lock_);
        return taken_ ? seen_[taken_ - 1] : "";
    }
    std::string all() {
        std::string s;
        for (const auto& n : seen()) s += "[" + n + "] ";
        return s;
    }
    // The position of the first notification that contains text; -1 for none.
    int indexOf(const std::string& text) {
        std::vector<std::string> s = seen();
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

private:
    void read() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> guard(lock_);
            seen_.emplace_back(buf, static_cast<size_t>(n));
            arrived_.notify_all();
        }
    }

    std::string address_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> seen_;
    size_t taken_ = 0;
};

class ServiceTest : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        eventsPath = inst.root() + "/events";
    }

    // The environment of the service: the test's notification socket and the
    // event-log sink.
    std::vector<std::string> serviceEnv(const NotifySocket& notify, std::vector<std::string> extra = {}) {
        extra.push_back("NOTIFY_SOCKET=" + notify.address());
        extra.push_back("QRX_EVENTLOG_FILE=" + eventsPath);
        return extra;
    }

    // Starts daemonsv; unset names a variable that the service must not see.
    Child startService(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const char* unset = nullptr) {
        const std::string program = programPath("daemonsv");
        std::string saved;
        const char* value = unset ? std::getenv(unset) : nullptr;
        if (value) saved = value;
        if (unset) unsetenv(unset);
        Child c(program, args, env);
        if (value) setenv(unset, saved.c_str(), 1);
        return c;
    }

    // An installation tree whose programs, libraries and catalogues are the
    // build's, with an instances directory of its own.
    std::string makeInstallation() {
        const std::string real = std::getenv("QRX_PATH");
        const std::string tree = inst.root() + "/qrx";
        std::filesystem::create_directories(tree + "/instances");
        for (const char* d : {"bin", "lib", "nls"}) std::filesystem::create_directory_symlink(real + "/" + d, tree + "/" + d);
        return tree;
    }

    std::string events() { return slurp(eventsPath); }

    static int exitStatus(Child& c, std::chrono::milliseconds timeout) {
        int status = 0;
        if (!c.wait(timeout, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string eventsPath;
};

}  // namespace svctest
