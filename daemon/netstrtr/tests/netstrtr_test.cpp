// netstrtr on loopback with its own configuration and services file: a
// connection starts the configured program with the connection as its first
// argument and nothing else of the dispatcher; configuration errors end the
// console run with their exit codes and events; a program that is missing is
// reported while serving goes on; the service mode reports to the service
// manager and stops on SIGTERM.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::slurp;
using zibol::test::waitUntil;

// Free loopback ports, all held at once while they are chosen.
std::vector<int> freePorts(int n) {
    std::vector<int> fds, ports;
    for (int i = 0; i < n; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ports.push_back(ntohs(a.sin_port));
        fds.push_back(fd);
    }
    for (int fd : fds) close(fd);
    return ports;
}

// Connects to the port on 127.0.0.1, sends a line and reads the answer to the end.
std::string exchange(int port, const std::string& line) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string l = line + "\n";
        ssize_t ignored = send(fd, l.data(), l.size(), MSG_NOSIGNAL);
        (void)ignored;
        char buf[1024];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return got;
}

std::set<std::string> socketInodes(pid_t pid) {
    std::set<std::string> inodes;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            char target[256];
            ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            std::string t(target, static_cast<size_t>(n));
            if (t.rfind("socket:[", 0) == 0) inodes.insert(t.substr(8, t.size() - 9));
        }
        closedir(d);
    }
    return inodes;
}

std::string field(const std::string& reply, const std::string& name) {
    size_t at = reply.find(name + ":");
    if (at == std::string::npos) return "<none>";
    size_t end = reply.find('\n', at);
    return reply.substr(at + name.size() + 1, end - at - name.size() - 1);
}

class Netstrtr : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        etc = inst.root() + "/etc";
        work = inst.root() + "/work";
        events = inst.root() + "/events";
        mkdir(etc.c_str(), 0755);
        mkdir(work.c_str(), 0755);
        echo = helperPath("inetd_echo");
    }

    // The services file with name/port pairs.
    void services(const std::vector<std::pair<std::string, int>>& entries) {
        std::ofstream out(etc + "/services");
        out << "# name port/protocol aliases\nqrxother 1/udp\n";
        for (const auto& [name, port] : entries) out << name << "\t" << port << "/tcp\t# test\n";
    }

    void config(const std::string& text, const std::string& dir = "") {
        std::string path = (dir.empty() ? work : dir) + "/qrxinetd.cfg";
        std::ofstream(path) << text;
        chmod(path.c_str(), 0644);
    }

    std::string line(const std::string& service, const std::string& program,
                     const std::string& args = "") {
        return service + " stream tcp nowait root " + program + (args.empty() ? "" : " " + args) + "\n";
    }

    Child console(const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env = {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + events};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return Child("/bin/sh", {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"", program(), "/c"}, env);
    }

    std::string program() { return std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr"; }

    // Runs the console mode to its end: the exit status (-1 when it did not end).
    int consoleRun(std::string* out = nullptr) {
        Child c = console();
        int st = 0;
        if (!c.wait(std::chrono::seconds(20), &st)) return -1;
        if (out) *out = c.output();
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    std::string etc, work, events, echo;
};

// The dispatcher binds as root; each program runs under its line's account,
// and a line that names root gets the service account: no program keeps root.
TEST_F(Netstrtr, ProgramsRunUnderTheirLinesAccountNeverAsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    std::vector<int> ports = freePorts(3);
    services({{"qrxsvca", ports[0]}, {"qrxsvcb", ports[1]}, {"qrxsvcc", ports[2]}});
    config(line("qrxsvca", echo) + "qrxsvcb stream tcp nowait daemon " + echo + "\n" +
           "qrxsvcc stream tcp nowait no-such-account-x " + echo + "\n");
    Child d = console({"QRX_SERVICE_USER=65534"});
    ASSERT_TRUE(d.waitForOutput("Binding & listening to port " + std::to_string(ports[2]), std::chrono::seconds(10)))
        << d.output();
    std::string root = exchange(ports[0], "as root");
    EXPECT_EQ(field(root, "echo"), "as root") << root;
    EXPECT_EQ(field(root, "uid"), "65534,65534,65534") << root;
    EXPECT_EQ(field(root, "handle"), "3");
    std::set<std::string> parent = socketInodes(d.pid());
    std::istringstream childSocks(field(root, "socks"));
    for (std::string inode; childSocks >> inode;) EXPECT_EQ(parent.count(inode), 0u) << inode;
    std::string other = exchange(ports[1], "as another");
    const passwd* daemonAccount = getpwnam("daemon");  // in every Debian system
    ASSERT_NE(daemonAccount, nullptr);
    std::string uid = std::to_string(daemonAccount->pw_uid);
    EXPECT_EQ(field(other, "uid"), uid + "," + uid + "," + uid) << other;
    // No such account: nothing is started, the connection just closes.
    EXPECT_EQ(field(exchange(ports[2], "nobody"), "echo"), "<none>");
    EXPECT_TRUE(d.waitForOutput("The account no-such-account-x of the service qrxsvcc does not exist.",
                                std::chrono::seconds(5)))
        << d.output();
}

TEST_F(Netstrtr, HelpAndOptionsPrintTheUsageAndWriteNoFile) {
    const struct {
        const char* arg;
        int status;
    } cases[] = {{"--help", 0}, {"-h", 0}, {"--bogus", 1},
                 // A stray word would be a log file in the caller's folder: refused.
                 {"stray-word", 15}};
    for (const auto& c : cases) {
        Child run("/bin/sh", {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\" 2>&1", program(), c.arg},
                  {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + events});
        int st = 0;
        ASSERT_TRUE(run.wait(std::chrono::seconds(20), &st)) << c.arg;
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == c.status) << c.arg;
        EXPECT_NE(run.output().find("Usage:          netstrtr /c"), std::string::npos) << c.arg << run.output();
        EXPECT_TRUE(std::filesystem::is_empty(work)) << c.arg;
    }
}

TEST_F(Netstrtr, ConnectionStartsTheProgramWithOnlyItsSocket) {
    std::vector<int> ports = freePorts(2);
    services({{"qrxsvca", ports[0]}, {"qrxsvcb", ports[1]}});
    config("# services of the tests\n\n" + line("qrxsvca", echo, "first \"two words\"") +
           line("qrxsvcb", echo));
    Child d = console();
    ASSERT_TRUE(d.waitForOutput("Binding & listening to port " + std::to_string(ports[1]),
                                std::chrono::seconds(10)))
        << d.output();

    std::string reply = exchange(ports[0], "hello");
    EXPECT_EQ(field(reply, "echo"), "hello") << reply;
    EXPECT_EQ(field(reply, "handle"), "3");
    EXPECT_EQ(field(reply, "args"), "first|two words");

    // None of the child's other sockets is one of the dispatcher's.
    std::set<std::string> parent = socketInodes(d.pid());
    EXPECT_GE(parent.size(), 2u);
    std::istringstream childSocks(field(reply, "socks"));
    for (std::string inode; childSocks >> inode;) EXPECT_EQ(parent.count(inode), 0u) << inode;

    std::string second = exchange(ports[1], "again");
    EXPECT_EQ(field(second, "echo"), "again") << second;
    EXPECT_EQ(field(second, "args"), "");
    EXPECT_TRUE(d.waitForOutput("Spawning " + echo + " with socket 3", std::chrono::seconds(5)));
    EXPECT_NE(slurp(events).find("ZIBOL Inetd|information|0x00000001|ZIBOL Inet Daemon successfully "
                                 "started. The following servcies are operational: qrxsvca, qrxsvcb"),
              std::string::npos)
        << slurp(events);
}

// The local address of each listening socket of the process on port, as
// /proc shows it ("0100007F" is 127.0.0.1, "00000000" every interface).
std::set<std::string> listenAddresses(pid_t pid, int port) {
    std::set<std::string> found;
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/tcp");
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, "%04X", port);
    std::set<std::string> own = socketInodes(pid);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        w >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (state == "0A" && own.count(inode) && local.substr(local.find(':') + 1) == hexPort)
            found.insert(local.substr(0, local.find(':')));
    }
    return found;
}

TEST_F(Netstrtr, ListensOnLoopbackUnlessTheLineNamesAnAddress) {
    std::vector<int> ports = freePorts(3);
    services({{"qrxsvca", ports[0]}, {"qrxsvcb", ports[1]}, {"qrxsvcc", ports[2]}});
    config(line("qrxsvca", echo) + line("127.0.0.2:qrxsvcb", echo) + line("*:qrxsvcc", echo));
    Child d = console();
    ASSERT_TRUE(d.waitForOutput("Binding & listening to port " + std::to_string(ports[2]),
                                std::chrono::seconds(10)))
        << d.output();
    EXPECT_EQ(listenAddresses(d.pid(), ports[0]), std::set<std::string>{"0100007F"});
    EXPECT_EQ(listenAddresses(d.pid(), ports[1]), std::set<std::string>{"0200007F"});
    EXPECT_EQ(listenAddresses(d.pid(), ports[2]), std::set<std::string>{"00000000"});
    EXPECT_EQ(field(exchange(ports[0], "near"), "echo"), "near");

    // An address that is none stops the start at its line.
    config(line("qrxsvca", echo) + line("no.such.address:qrxsvcb", echo));
    std::string out;
    EXPECT_EQ(consoleRun(&out), 2) << out;
    EXPECT_NE(out.find("address no.such.address is not valid"), std::string::npos) << out;
}

TEST_F(Netstrtr, MissingProgramIsReportedAndServingGoesOn) {
    std::vector<int> ports = freePorts(2);
    services({{"qrxgone", ports[0]}, {"qrxecho", ports[1]}});
    std::string missing = work + "/nosuchprogram";
    config(line("qrxgone", missing) + line("qrxecho", echo));
    Child d = console();
    ASSERT_TRUE(d.waitForOutput("Binding & listening to port " + std::to_string(ports[1]),
                                std::chrono::seconds(10)));
    EXPECT_EQ(exchange(ports[0], "x"), "");  // the connection is closed
    EXPECT_TRUE(waitUntil(
        [&] {
            return slurp(events).find("QRXCCMID: '" + missing + "' file not found, rc = 2.") !=
                   std::string::npos;
        },
        std::chrono::seconds(5)))
        << slurp(events);
    EXPECT_EQ(field(exchange(ports[1], "still"), "echo"), "still");
}

TEST_F(Netstrtr, ConfigurationErrorsEndWithTheirExitCodes) {
    std::vector<int> ports = freePorts(1);
    std::string many;
    for (int i = 0; i < 65; ++i) many += line("qrxs" + std::to_string(i), echo);
    struct Case {
        const char* what;
        std::string cfg;
        mode_t mode;
        int status;
        std::string event;
    } cases[] = {
        {"five words", "# comment\n\n" + line("qrxsvca", echo) + "qrxsvcb stream tcp nowait root\n",
         0644, 2, "Error scanning line 4 in config file"},
        {"65 services", many, 0644, 3, "QRXCCMID: Error too many services (> 64) defined!"},
        {"unknown service", line("qrxsvca", echo) + line("qrxnosuch", echo), 0644, 12,
         "QRXCCMID: Service qrxnosuch not found in SERVICES file."},
        {"writable by others", line("qrxsvca", echo), 0666, 1,
         "QRXCCMID: Error, services list file qrxinetd.cfg can't be opened! RC = 13"},
        {"no file", "", 0, 1, "can't be opened! RC = 2"},
    };
    services({{"qrxsvca", ports[0]}});
    for (const auto& c : cases) {
        unlink(events.c_str());
        std::string path = work + "/qrxinetd.cfg";
        unlink(path.c_str());
        if (c.mode) {
            config(c.cfg);
            chmod(path.c_str(), c.mode);
        }
        std::string out;
        EXPECT_EQ(consoleRun(&out), c.status) << c.what << "\n" << out;
        std::string ev = slurp(events);
        EXPECT_NE(ev.find(c.event), std::string::npos) << c.what << "\n" << ev;
        EXPECT_NE(ev.find("Error opening QRXINETD.CFG file, error = " + std::to_string(c.status) +
                          ".             User response"),
                  std::string::npos)
            << c.what << "\n" << ev;
        EXPECT_NE(out.find("Terminating ZIBOL Inet Daemon, RC = " + std::to_string(c.status)),
                  std::string::npos)
            << out;
    }
}

TEST_F(Netstrtr, SixtyFourServicesAreServed) {
    std::vector<int> ports = freePorts(64);
    std::vector<std::pair<std::string, int>> entries;
    std::string cfg;
    for (int i = 0; i < 64; ++i) {
        entries.push_back({"qrxs" + std::to_string(i), ports[static_cast<size_t>(i)]});
        cfg += line("qrxs" + std::to_string(i), echo, std::to_string(i));
    }
    services(entries);
    config(cfg);
    Child d = console();
    ASSERT_TRUE(d.waitForOutput(" 64. qrxs63\n", std::chrono::seconds(10))) << d.output();
    EXPECT_EQ(field(exchange(ports[63], "last"), "args"), "63");
    EXPECT_EQ(field(exchange(ports[0], "first"), "args"), "0");
}

TEST_F(Netstrtr, ServiceModeReportsReadyAndStopsOnTerm) {
    std::vector<int> ports = freePorts(1);
    services({{"qrxsvca", ports[0]}});
    config(line("qrxsvca", echo), etc);

    std::string notifyPath = inst.root() + "/notify";
    int nfd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", notifyPath.c_str());
    ASSERT_EQ(bind(nfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{10, 0};
    setsockopt(nfd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto nextNotice = [&] {
        char buf[256];
        ssize_t n = recv(nfd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };

    std::string logFile = inst.root() + "/inetd.log";
    Child d(program(), {logFile},
            {"QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + events, "NOTIFY_SOCKET=" + notifyPath});
    std::string notices;
    for (int i = 0; i < 5 && notices.find("READY=1") == std::string::npos; ++i) notices += nextNotice();
    ASSERT_NE(notices.find("READY=1"), std::string::npos) << notices;
    ASSERT_TRUE(waitUntil([&] { return slurp(logFile).find("Binding & listening") != std::string::npos; },
                          std::chrono::seconds(10)));
    EXPECT_EQ(field(exchange(ports[0], "svc"), "echo"), "svc");

    d.kill(SIGTERM);
    int st = -1;
    ASSERT_TRUE(d.wait(std::chrono::seconds(10), &st));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_NE(nextNotice().find("STOPPING=1"), std::string::npos);
    close(nfd);
    std::string log = slurp(logFile);
    EXPECT_NE(log.find("ZIBOL Inetd started"), std::string::npos) << log;
    EXPECT_NE(log.find("Configuration file is " + etc + "/qrxinetd.cfg"), std::string::npos) << log;
    EXPECT_NE(log.find("Terminating ZIBOL Inetd at"), std::string::npos) << log;
    EXPECT_NE(log.find("Setting stopped status, RC = 0"), std::string::npos) << log;
}

TEST_F(Netstrtr, ServiceEndsWithTheDispatcherCodeWhenNothingCanBeServed) {
    services({});
    config(line("qrxnosuch", echo), etc);
    Child d(program(), {}, {"QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + events});
    int st = -1;
    ASSERT_TRUE(d.wait(std::chrono::seconds(10), &st));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 12) << st;
    EXPECT_NE(slurp(events).find("Service qrxnosuch not found"), std::string::npos);
}

}  // namespace
