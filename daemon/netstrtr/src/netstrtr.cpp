// netstrtr: the TCP dispatcher. It listens on the ports of the configured
// services and starts the configured program for each connection.
//
//   netstrtr /c             console mode: qrxinetd.cfg of the current directory,
//                           the log on standard output, the dispatcher's result
//                           as exit status
//   netstrtr [log] | [x log]  service mode (under systemd, Type=notify):
//                           $QRX_ETC_DIR/qrxinetd.cfg (default /etc), the log in
//                           the file named by the start parameter
//
// In service mode a stop (SIGTERM, or signal 15 of the system) reports the
// stop and ends the process with the dispatcher's exit code; so does the end of
// the dispatch thread.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "inetd.h"
#include "osfacet/signals.h"

// Never destroyed: the dispatch thread may still wait for connections while the
// process ends.
InetState& inetd = *new InetState;

namespace {

std::mutex logLock;  // the dispatch thread and the service main both log

int stopPipe[2] = {-1, -1};

void setStop() {
    char c = 1;
    ssize_t ignored = write(stopPipe[1], &c, 1);
    (void)ignored;
}

void onStopSignal(int) { setStop(); }

// Sends one status to the service manager; true when it was taken or when no
// manager listens (no NOTIFY_SOCKET).
bool notifyManager(const char* state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    size_t n = std::strlen(path);
    if (n >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path, n);
    if (addr.sun_path[0] == '@') addr.sun_path[0] = 0;  // abstract name
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ssize_t w = sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n));
    close(fd);
    return w == static_cast<ssize_t>(std::strlen(state));
}

std::string nowText() {
    time_t now = time(nullptr);
    char buf[64];
    ctime_r(&now, buf);
    return buf;  // ends with a line feed
}

const char* InetExitText(int code) {
    switch (code) {
        case INETD_OK: return "ended normally";
        case INETD_CFG_NOT_OPENED: return "the configuration file qrxinetd.cfg cannot be opened";
        case INETD_LINE_NOT_READABLE: return "a line of the configuration file cannot be read";
        case INETD_TOO_MANY_SERVICES: return "the configuration file names too many services";
        case INETD_ACCEPT_FAILED: return "a connection could not be accepted";
        case INETD_CLOSE_FAILED: return "a socket could not be closed";
        case INETD_BIND_FAILED: return "a service's port could not be bound (in use, or below 1024 without root)";
        case INETD_LISTEN_FAILED: return "a service's port could not be listened on";
        case INETD_NO_STATUS_HANDLE: return "the stop control could not be set up";
        case INETD_RUNNING_NOT_REPORTED: return "the running state could not be reported to the service manager";
        case INETD_UNKNOWN_SERVICE: return "a configured service is not in the services file";
        case INETD_NO_EVENT_LOG: return "the event log cannot be written";
        case INETD_LOG_NOT_OPENED: return "the log file cannot be opened";
        case INETD_THREAD_NOT_STARTED: return "the dispatcher thread could not be started";
        case INETD_NO_SOCKETS: return "the socket layer could not be started";
        default: return "unknown exit code";
    }
}

int InetStop(int error) {
    if (stopPipe[0] >= 0) {
        close(stopPipe[0]);
        close(stopPipe[1]);
        stopPipe[0] = stopPipe[1] = -1;
    }
    char status[96];
    std::snprintf(status, sizeof status, "STATUS=stopped, exit code %d\nERRNO=%d", inetd.exitCode,
                  error);
    notifyManager(status);
    inetLog("\n%s Terminating ZIBOL Inetd at %s", inetStamp().c_str(), nowText().c_str());
    inetLog("%s Setting stopped status, RC = %d\n", inetStamp().c_str(), 0);
    inetLog("%s\n", std::string(78, '-').c_str());
    std::lock_guard<std::mutex> g(logLock);
    if (inetd.log && inetd.log != stdout) std::fclose(inetd.log);
    inetd.log = nullptr;
    if (inetd.exitCode != INETD_OK)
        std::fprintf(stderr, "netstrtr: stopped with exit code %d: %s\n", inetd.exitCode, InetExitText(inetd.exitCode));
    return inetd.exitCode;
}

const char kUsage[] =
    "\nnetstrtr - the ZIBOL TCP dispatcher (run as the service qrxccmid)\n\n"
    "Usage:          netstrtr /c            run in the console\n"
    "                netstrtr [LOGFILE]     the service, logging to LOGFILE\n"
    "                netstrtr ARG LOGFILE   the service, logging to LOGFILE\n"
    "LOGFILE is an absolute path.\n\n"
    "The services are read from qrxinetd.cfg (in the current directory with /c,\n"
    "else in $QRX_ETC_DIR or /etc).\n";

int InetServiceMain(int argc, char** argv) {
    // The start parameters: one names the log file, of two the second does.
    int params = argc - 1;
    const char* logFile = params == 1 ? argv[1] : params == 2 ? argv[2] : nullptr;
    // A relative name would put the log into whatever folder the caller is in
    // (a stray word makes a file of its name there): it is refused.
    if (logFile && logFile[0] != '/') {
        std::fprintf(stderr, "netstrtr: the log file \"%s\" is no absolute path; nothing was started\n%s", logFile,
                     kUsage);
        return INETD_LOG_NOT_OPENED;
    }
    if (logFile) {
        inetd.log = std::fopen(logFile, "ae");
        if (!inetd.log) inetd.logOpenFailed = true;
    } else if (params >= 3) {
        inetd.logOpenFailed = true;
    }
    if (inetd.logOpenFailed) inetd.exitCode = INETD_LOG_NOT_OPENED;
    inetLog("\n%s%s\n", nowText().c_str(), std::string(77, '-').c_str());
    inetLog("%s ZIBOL Inetd started %s", inetStamp().c_str(), nowText().c_str());

    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
        inetLog("%s Error creating event handle, RC = %d.\n", inetStamp().c_str(), errno);
        inetd.exitCode = INETD_NO_STATUS_HANDLE;
        return InetStop(errno);
    }
    // The stop control: SIGTERM and signal 15 of the system, both delivered on
    // the layer's signal thread.
    if (!localSignals || localSignals->signal(QRX_SIG_TERM, onStopSignal) != 0) {
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGTERM, &sa, nullptr) != 0) {
            inetEvent(QRX_EVT_ERROR, "QRXCCMID: Error getting Service Status Handle, RC = %ld.\n", 9L);
            inetLog("%s Error getting Service Status Handle, RC = %ld.\n", inetStamp().c_str(), 9L);
            inetd.exitCode = INETD_NO_STATUS_HANDLE;
            return InetStop(errno);
        }
    }

    inetd.configFile = inetEtcDirectory() + "/qrxinetd.cfg";
    inetLog("%s Configuration file is %s\n", inetStamp().c_str(), inetd.configFile.c_str());
    notifyManager("STATUS=starting\nEXTEND_TIMEOUT_USEC=2000000");

    try {
        std::thread dispatcher([] {
            InetDispatchLoop();
            setStop();
        });
        dispatcher.detach();
    } catch (const std::system_error& e) {
        inetLog("%s Error creating thread, service stopped. RC = %d.\n", inetStamp().c_str(),
                e.code().value());
        inetd.exitCode = INETD_THREAD_NOT_STARTED;
        return InetStop(e.code().value());
    }

    if (!notifyManager("READY=1\nSTATUS=running")) {
        inetEvent(QRX_EVT_ERROR, "QRXCCMID: Setting Service Status to RUNNING failed, RC =%ld.\n",
                  static_cast<long>(errno));
        inetLog("%s Setting Service Status to RUNNING failed, RC = %d.\n", inetStamp().c_str(), errno);
        inetd.exitCode = INETD_RUNNING_NOT_REPORTED;
        return InetStop(errno);
    }
    char c;
    while (read(stopPipe[0], &c, 1) < 0 && errno == EINTR) {
    }
    notifyManager("STOPPING=1");
    return InetStop(0);
}

}  // namespace

std::string inetEtcDirectory() {
    const char* dir = std::getenv("QRX_ETC_DIR");
    return (dir && *dir) ? dir : "/etc";
}

std::string inetStamp() {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                  t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

void inetLog(const char* format, ...) {
    std::lock_guard<std::mutex> g(logLock);
    if (!inetd.log) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(inetd.log, format, ap);
    va_end(ap);
    std::fflush(inetd.log);
}

long inetEvent(unsigned long type, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return inetd.events.elfEvent(type, text);
}

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                     std::strcmp(argv[1], "-?") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int k = 1; k < argc; ++k)
        if (argv[k][0] == '-') {
            // An option is never a log file name: create no file named after it.
            std::fprintf(stderr, "netstrtr: unknown option \"%s\"\n%s", argv[k], kUsage);
            return 1;
        }
    // Registered before any thread runs; both threads write events.
    inetd.eventsRegistered = inetd.events.elfInit("ZIBOL Inetd") == 0;
    if (argc > 1 && std::strcmp(argv[1], "/c") == 0) {
        inetd.consoleMode = true;
        inetd.log = stdout;
        std::printf("ZIBOL Inet Daemon running in command line mode.\n");
        std::fflush(stdout);
        inetd.configFile = "qrxinetd.cfg";
        return InetDispatchLoop();
    }
    return InetServiceMain(argc, argv);
}
