// qvmgrd NAME [READYFD]: runs the queue manager NAME. Its clients reach it on
// the Unix socket of its folder and, when its qm.ini names a port, over TCP on
// 127.0.0.1. One thread serves them: a poll over the sockets whose only
// time-out is the nearest get-wait expiry; a second syncs the log for the
// answers that wait for the disk. When READYFD is given, one byte is written to it
// once the manager accepts connections. SIGTERM and SIGINT stop it like
// "qvadmin NAME stop".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "basetool/cmdargs.h"
#include "manager.h"
#include "paths.h"
#include "wire.h"

using namespace vexline;

namespace {

long long monoMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The owner of a TCP connection from this machine, as the kernel lists it: the
// line of /proc/net/tcp whose local end is the peer's and remote end is ours.
bool tcpPeerUid(int fd, uid_t* uid) {
    sockaddr_in peer{}, self{};
    socklen_t pl = sizeof peer, sl = sizeof self;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &sl) != 0)
        return false;
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(remote, sizeof remote, "%08X:%04X", self.sin_addr.s_addr, ntohs(self.sin_port));
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string sl2, l, r, st, q, tm, retr;
        long u = -1;
        if (!(ls >> sl2 >> l >> r >> st >> q >> tm >> retr >> u)) continue;
        if (l == local && r == remote) {
            *uid = static_cast<uid_t>(u);
            return true;
        }
    }
    return false;
}

std::string userName(uid_t uid) {
    passwd pw{}, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return pw.pw_name;
    return std::to_string(uid);
}

struct Link {
    Conn* conn;
    std::string in, out;
};

// Syncs the manager's write-ahead log on a thread of its own, so that an
// answer that waits for the disk holds up no other connection. done() is
// readable once a sync that start() asked for has ended.
class Syncer {
public:
    explicit Syncer(int fd) : fd_(fd), done_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Syncer() {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
        ::close(done_);
    }
    Syncer(const Syncer&) = delete;
    Syncer& operator=(const Syncer&) = delete;
    int done() const { return done_; }
    bool busy() const { return busy_; }
    void start() {
        busy_ = true;
        {
            std::lock_guard<std::mutex> g(m_);
            wanted_ = true;
        }
        cv_.notify_one();
    }
    // After done() was readable: whether the sync worked.
    bool finish() {
        uint64_t n;
        ssize_t ignored = ::read(done_, &n, sizeof n);
        (void)ignored;
        busy_ = false;
        std::lock_guard<std::mutex> g(m_);
        return ok_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [this] { return wanted_ || stop_; });
            if (stop_) return;
            wanted_ = false;
            l.unlock();
            const bool ok = fdatasync(fd_) == 0;
            l.lock();
            ok_ = ok;
            const uint64_t one = 1;
            ssize_t ignored = ::write(done_, &one, sizeof one);
            (void)ignored;
        }
    }

    const int fd_;
    const int done_;
    bool busy_ = false;  // the loop's own
    std::mutex m_;
    std::condition_variable cv_;
    bool wanted_ = false, stop_ = false, ok_ = true;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: qvmgrd NAME [READYFD]\n"
        "Runs the queue manager NAME (its queues in qm.db of its folder under QVHOME)\n"
        "until \"qvadmin NAME stop\", SIGTERM or SIGINT. When READYFD is given, one byte\n"
        "is written to that open descriptor once the manager accepts connections.\n"
        "Exit code 1 when it cannot run, 2 for a wrong command line.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (argc > 1 && argv[1][0] == '-') return CmdUsageError("qvmgrd", kUsage, "unknown option \"%s\"", argv[1]);
    if (argc < 2 || argc > 3) return CmdUsageError("qvmgrd", kUsage, "a queue manager name and at most a descriptor");
    const std::string name = managerName(argv[1], std::strlen(argv[1]));
    if (name.empty() || name.size() > 48)
        return CmdUsageError("qvmgrd", kUsage, "not a queue manager name: \"%s\"", argv[1]);
    int readyFd = -1;
    if (argc > 2) {
        char* end = nullptr;
        const long fd = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || fd < 0 || fd > INT_MAX)
            return CmdUsageError("qvmgrd", kUsage, "not a descriptor: \"%s\"", argv[2]);
        readyFd = static_cast<int>(fd);
    }
    umask(007);
    const std::string dir = managerDir(name);
    mkdir(home().c_str(), 0770);
    mkdir(dir.c_str(), 0770);
    const int lock = ::open((dir + "/qm.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "qvmgrd: queue manager " << name << " is already running or its folder is not usable\n";
        return 1;
    }
    {
        std::ofstream pidFile(dir + "/qm.pid", std::ios::trunc);
        pidFile << getpid() << "\n";
    }
    std::unique_ptr<Manager> mgr;
    try {
        mgr = std::make_unique<Manager>(name, dir + "/qm.db");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int sigFd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    const std::string sockPath = dir + "/qm.sock";
    sockaddr_un ua{};
    ua.sun_family = AF_UNIX;
    if (sockPath.size() >= sizeof ua.sun_path) {
        std::cerr << "qvmgrd: socket path too long: " << sockPath << "\n";
        return 1;
    }
    std::strcpy(ua.sun_path, sockPath.c_str());
    unlink(sockPath.c_str());  // left by a manager that was killed; the lock says none runs
    int unixFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (bind(unixFd, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0 || listen(unixFd, 64) != 0) {
        std::cerr << "qvmgrd: cannot listen on " << sockPath << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    int tcpFd = -1;
    const long port = iniValue(name, "port", 0);
    if (port > 0 && port < 65536) {
        tcpFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(tcpFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in ia{};
        ia.sin_family = AF_INET;
        ia.sin_port = htons(static_cast<uint16_t>(port));
        ia.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(tcpFd, reinterpret_cast<sockaddr*>(&ia), sizeof ia) != 0 || listen(tcpFd, 64) != 0) {
            std::cerr << "qvmgrd: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    const long stopGrace = iniValue(name, "stopgrace", 10000);

    std::unique_ptr<Syncer> syncer;
    if (mgr->logFd() >= 0) syncer = std::make_unique<Syncer>(mgr->logFd());
    std::map<int, Link> links;
    mgr->send = [&](Conn& c, const std::string& frame) {
        auto it = links.find(c.fd);
        if (it != links.end()) it->second.out += frame;
    };
    if (readyFd >= 0) {
        const char b = 'R';
        if (::write(readyFd, &b, 1) != 1) return 1;
        ::close(readyFd);
    }

    auto drop = [&](int fd) {
        auto it = links.find(fd);
        if (it == links.end()) return;
        mgr->close(*it->second.conn);
        ::close(fd);
        links.erase(it);
    };
    auto accept1 = [&](int lfd, bool local) {
        for (;;) {
            const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            uid_t uid = 0;
            bool known = false;
            if (local) {
                ucred cr{};
                socklen_t len = sizeof cr;
                known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) == 0;
                uid = cr.uid;
            } else {
                known = tcpPeerUid(fd, &uid);
            }
            if (!known) {
                ::close(fd);
                continue;
            }
            Conn& c = mgr->open(uid, userName(uid), local && (uid == geteuid() || uid == 0));
            c.fd = fd;
            links[fd] = Link{&c, {}, {}};
        }
    };

    long long stopBy = -1;
    for (;;) {
        if (mgr->state() == Manager::State::Stopping && stopBy < 0) {
            stopBy = monoMs() + stopGrace;
            ::close(unixFd), unixFd = -1;
            unlink(sockPath.c_str());
            if (tcpFd >= 0) ::close(tcpFd), tcpFd = -1;
        }
        // Expiries first: their answers must be in the links' output before the poll is set up.
        const long long now = monoMs();
        long long next = mgr->expire(now);
        std::vector<pollfd> fds;
        if (unixFd >= 0) fds.push_back({unixFd, POLLIN, 0});
        if (tcpFd >= 0) fds.push_back({tcpFd, POLLIN, 0});
        fds.push_back({sigFd, POLLIN, 0});
        if (syncer) fds.push_back({syncer->done(), POLLIN, 0});
        for (auto& [fd, l] : links) fds.push_back({fd, static_cast<short>(POLLIN | (l.out.empty() ? 0 : POLLOUT)), 0});
        if (stopBy >= 0 && (links.empty() || monoMs() >= stopBy)) break;
        if (stopBy >= 0 && (next < 0 || stopBy < next)) next = stopBy;
        // Round up, so that a wait never ends before its interval.
        const int timeout = next < 0 ? -1 : static_cast<int>(std::max(0LL, next - now) + 1);
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;
        for (auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == unixFd || p.fd == tcpFd) {
                accept1(p.fd, p.fd == unixFd);
                continue;
            }
            if (syncer && p.fd == syncer->done()) {
                // A manager whose log cannot be synced keeps no promise: it ends.
                if (!syncer->finish()) {
                    std::cerr << "qvmgrd: cannot sync its log " << dir << "/qm.db-wal\n";
                    return 1;
                }
                mgr->synced();
                continue;
            }
            if (p.fd == sigFd) {
                signalfd_siginfo si;
                while (::read(sigFd, &si, sizeof si) == sizeof si) {
                }
                Conn& self = mgr->open(geteuid(), "qvmgrd", true);
                mgr->adminCommand(self, "stop");
                mgr->close(self);
                continue;
            }
            auto it = links.find(p.fd);
            if (it == links.end()) continue;
            Link& l = it->second;
            bool bad = false;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[65536];
                const ssize_t n = ::read(p.fd, buf, sizeof buf);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) bad = true;
                } else {
                    l.in.append(buf, static_cast<size_t>(n));
                }
                while (!bad && l.in.size() >= 4) {
                    uint32_t len;
                    std::memcpy(&len, l.in.data(), 4);
                    if (len < 4 || len > kMaxFrame) {
                        bad = true;
                        break;
                    }
                    if (l.in.size() < 4 + static_cast<size_t>(len)) break;
                    const std::string body = l.in.substr(4, len);
                    l.in.erase(0, 4 + static_cast<size_t>(len));
                    try {
                        mgr->request(*l.conn, body);
                    } catch (const BadFrame&) {
                        bad = true;
                    } catch (const std::exception& e) {
                        std::cerr << e.what() << "\n";
                        bad = true;
                    }
                }
            }
            if (!bad && !l.out.empty()) {
                const ssize_t n = ::write(p.fd, l.out.data(), l.out.size());
                if (n > 0) l.out.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR) bad = true;
            }
            if (bad) drop(p.fd);
        }
        // The answers of this round are written: now the waiters of what they
        // made visible. Their answers go out on the next round's POLLOUT.
        mgr->deliver();
        if (syncer && !syncer->busy() && mgr->owes()) {
            mgr->syncing();
            syncer->start();
        }
    }
    for (auto it = links.begin(); it != links.end();) drop((it++)->first);
    return 0;
}
