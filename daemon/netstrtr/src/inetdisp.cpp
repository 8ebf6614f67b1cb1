// The listening sockets and the dispatch loop. Each accepted connection is handed
// to a new process of the configured program as descriptor 3, named as its first
// argument; the listening sockets are close-on-exec and every other descriptor
// is closed in the child, so a started program holds nothing but its connection.
// Ended children are reaped by the kernel (SA_NOCLDWAIT): the dispatcher never
// waits for them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inetd.h"
#include "osfacet/process.h"
#include "osfacet/svcaccount.h"

extern char** environ;

namespace {

// The Winsock numbers that the dispatcher's texts report.
int socketError(int e) {
    switch (e) {
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENOTSOCK: return 10038;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENOBUFS: return 10055;
    default: return e;
    }
}

// Failures of accept that concern one connection only: the next one may work.
bool transientAcceptError(int e) {
    return e == EINTR || e == ECONNABORTED || e == EPROTO || e == EAGAIN || e == EPERM ||
           e == ENETDOWN || e == ENOPROTOOPT || e == EHOSTDOWN || e == ENONET ||
           e == EHOSTUNREACH || e == EOPNOTSUPP || e == ENETUNREACH;
}

// A bare program name is taken from $QRX_PATH/bin, as every program of the
// system starts others; a name with a "/" as it stands.
std::string programFile(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* root = std::getenv("QRX_PATH");
    return (root && *root) ? std::string(root) + "/bin/" + program : program;
}

bool directoryExists(const std::string& file) {
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return true;
    std::string dir = slash == 0 ? "/" : file.substr(0, slash);
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A child that takes the line's account before it runs the program: the
// dispatcher may run as root to bind, its programs never do. The exec's errno
// comes back over a close-on-exec pipe, as posix_spawn reports it.
int forkAsAccount(const QRXOSAccount& account, const std::string& file, int conn, char** argv) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        return e;
    }
    if (pid == 0) {
        // The report end moves above the descriptors that the program gets.
        int out = fcntl(report[1], F_DUPFD_CLOEXEC, INETD_CHILD_SOCKET + 1);
        int e = out < 0 ? errno : QRXOSTakeAccount(account);
        if (e == 0 && dup2(conn, INETD_CHILD_SOCKET) < 0) e = errno;
        if (e == 0) {
            if (out > INETD_CHILD_SOCKET + 1) close_range(INETD_CHILD_SOCKET + 1, out - 1, 0);
            close_range(out + 1, ~0U, 0);
            execve(file.c_str(), argv, environ);
            e = errno;
        }
        ssize_t ignored = write(out < 0 ? report[1] : out, &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int e = 0;
    ssize_t n;
    do n = read(report[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// Starts the service's program with the connection, under the account that
// its line names (see QRXOSResolveAccount): 0, or errno.
int spawnForConnection(const InetService& s, int conn) {
    std::string file = programFile(s.program);
    std::vector<std::string> words{s.program, std::to_string(INETD_CHILD_SOCKET)};
    for (std::string& a : QRXOSSplitArguments(s.arguments.c_str())) words.push_back(a);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    QRXOSAccount account;
    int rc = QRXOSResolveAccount(s.user.c_str(), account);
    if (rc != 0) {
        inetLog("%s The account %s of the service %s does not exist.\n", inetStamp().c_str(), s.user.c_str(),
                s.name.c_str());
        return EACCES;
    }
    if (account.change) {
        rc = forkAsAccount(account, file, conn, argv.data());
    } else {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, conn, INETD_CHILD_SOCKET);
        posix_spawn_file_actions_addclosefrom_np(&fa, INETD_CHILD_SOCKET + 1);
        pid_t pid;
        rc = posix_spawn(&pid, file.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
    }
    if (rc == ENOENT && !directoryExists(file)) rc = ENOTDIR;
    return rc;
}

void reportSpawnFailure(const std::string& program, int error) {
    const char* p = program.c_str();
    std::string stamp = inetStamp();
    switch (error) {
    case ENOENT:
        inetEvent(QRX_EVT_ERROR, "QRXCCMID: '%s' file not found, rc = %d.\n", p, 2);
        inetLog("%s '%s' file not found, rc = %d.\n", stamp.c_str(), p, 2);
        break;
    case ENOTDIR:
        inetEvent(QRX_EVT_ERROR, "QRXCCMID: '%s' path not found, rc = %d.\n", p, 3);
        inetLog("%s '%s' path not found, rc = %d.\n", stamp.c_str(), p, 3);
        break;
    case EMFILE:
    case ENFILE:
        inetEvent(QRX_EVT_ERROR, "QRXCCMID: '%s' too many open files, rc = %d.\n", p, 4);
        inetLog("%s '%s' too many open files, rc = %d.\n", stamp.c_str(), p, 4);
        break;
    case EACCES:
    case EPERM:
        inetEvent(QRX_EVT_ERROR, "QRXCCMID: '%s' access denied, rc = %d.\n", p, 5);
        inetLog("%s '%s' access denied, rc = %d.\n", stamp.c_str(), p, 5);
        break;
    default:
        inetEvent(QRX_EVT_ERROR, "QRXCCMID: Spawning %s failed, rc = %d.\n", p, error);
        inetLog("%s Spawning %s failed, rc = %d.\n", stamp.c_str(), p, error);
        break;
    }
}

}  // namespace

long BindInetPorts() {
    for (InetService& s : inetd.services) {
        s.address = sockaddr_in{};
        s.address.sin_family = AF_INET;
        s.address.sin_port = htons(s.port);
        s.address.sin_addr.s_addr = s.listenAddress;
        s.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A restarted dispatcher binds again although old connections linger.
        int on = 1;
        if (s.listenFd >= 0) setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (s.listenFd < 0 ||
            bind(s.listenFd, reinterpret_cast<sockaddr*>(&s.address), sizeof s.address) != 0) {
            int e = socketError(errno);
            inetEvent(QRX_EVT_ERROR, "QRXCCMID: TCP/IP Error %d binding to the socket.\n", e);
            inetLog("%s TCP/IP Error %d binding to the socket.\n", inetStamp().c_str(), e);
            return inetd.exitCode = INETD_BIND_FAILED;
        }
        if (listen(s.listenFd, 5) != 0) {
            int e = socketError(errno);
            inetEvent(QRX_EVT_ERROR, "QRXCCMID: TCP/IP Error %d listening to the socket.\n", e);
            inetLog("%s TCP/IP Error %d listening to the socket.\n", inetStamp().c_str(), e);
            return inetd.exitCode = INETD_LISTEN_FAILED;
        }
        inetLog("%s Binding & listening to port %d successfully.\n", inetStamp().c_str(), s.port);
    }
    return 0;
}

long InetInit() {
    long rc = ReadInetConfig(inetd.configFile);
    if (rc == 0) rc = BindInetPorts();
    if (rc != 0) {
        inetEvent(QRX_EVT_ERROR,
                  "Error opening QRXINETD.CFG file, error = %ld.             User response: Check "
                  "if QRXINETD.CFG exists in the ETC path.             Check the settings of "
                  "QRXINETD.CFG",
                  rc);
        return rc;
    }
    if (inetd.services.empty()) {
        inetLog("%s No services are found.\n", inetStamp().c_str());
        return 0;
    }
    inetLog("%s The following services are defined:\n", inetStamp().c_str());
    std::string names;
    for (size_t i = 0; i < inetd.services.size(); ++i) {
        inetLog("%s %02d. %s\n", inetStamp().c_str(), static_cast<int>(i + 1),
                inetd.services[i].name.c_str());
        names += (i ? ", " : "") + inetd.services[i].name;
    }
    long ev = inetEvent(QRX_EVT_INFORMATION,
                        "ZIBOL Inet Daemon successfully started. The following servcies are "
                        "operational: %s",
                        names.c_str());
    if (ev != 0)
        inetLog("%s Error reporting event to event log. RC = %ld\n", inetStamp().c_str(), ev);
    return 0;
}

int InetDispatchLoop() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sa.sa_flags = SA_NOCLDWAIT;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);

    long rc = InetInit();
    if (inetd.logOpenFailed) inetEvent(QRX_EVT_ERROR, "QRXCCMID: Error opening log file");
    if (inetd.services.empty())
        inetEvent(QRX_EVT_ERROR, "NETSTRTR: No services found in configuration file");

    int lastClose = 0;
    bool failed = rc != 0 || inetd.services.empty();
    std::vector<pollfd> set;
    for (const InetService& s : inetd.services)
        if (s.listenFd >= 0) set.push_back({s.listenFd, POLLIN, 0});
    while (!failed) {
        for (pollfd& p : set) p.revents = 0;
        int n = poll(set.data(), set.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        // The ready socket of the highest table index goes first.
        size_t index = set.size();
        while (index > 0 && !(set[index - 1].revents & (POLLIN | POLLERR | POLLHUP))) --index;
        if (index == 0) continue;
        const InetService& s = inetd.services[index - 1];

        int conn = accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (transientAcceptError(errno)) continue;
            int e = socketError(errno);
            inetEvent(QRX_EVT_ERROR,
                      "QRXCCMID: Error waiting for connect requests, invalid socket! RC = %ld.\n",
                      static_cast<long>(INETD_ACCEPT_FAILED));
            inetLog("%s Error waiting for connect requests, invalid socket! RC = %d.\n",
                    inetStamp().c_str(), e);
            inetd.exitCode = INETD_ACCEPT_FAILED;
            break;
        }
        inetLog("%s   Spawning %s with socket %d \n", inetStamp().c_str(), s.program.c_str(),
                INETD_CHILD_SOCKET);
        int error = spawnForConnection(s, conn);
        if (error != 0) reportSpawnFailure(s.program, error);
        if (close(conn) != 0) {
            lastClose = socketError(errno);
            inetEvent(QRX_EVT_WARNING, "QRXCCMID: TCP/IP Error %d closing the socket.\n", lastClose);
            inetLog("%s TCP/IP Error %d closing the socket.\n", inetStamp().c_str(), lastClose);
            inetd.exitCode = INETD_CLOSE_FAILED;
            break;
        }
    }
    inetLog("%s Terminating ZIBOL Inet Daemon, RC = %d.\n", inetStamp().c_str(), inetd.exitCode);
    inetEvent(QRX_EVT_WARNING, "QRXCCMID: Terminating ZIBOL Inet Daemon, RC = %d.", lastClose);
    for (InetService& s : inetd.services)
        if (s.listenFd >= 0) {
            close(s.listenFd);
            s.listenFd = -1;
        }
    return inetd.exitCode;
}
