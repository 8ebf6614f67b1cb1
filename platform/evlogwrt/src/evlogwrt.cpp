// Event writer on syslog. Each event is one datagram to /dev/log with the source
// as ident, so several sources can write from one process (openlog(3) would make
// the ident process-wide) and a failed write can be reported to the caller.
#include "evlogwrt/evlogwrt.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct EventKind {
    unsigned long identifier;
    int priority;
    const char* typeName;  // as the test sink names it
    const char* suffix;    // the message text that follows the event's text
};

// The message texts of the three events ("%1 (Information)" and so on).
constexpr EventKind eventKinds[] = {
    {QRX_EVT_INFORMATION, LOG_INFO, "information", " (Information)"},
    {QRX_EVT_WARNING, LOG_WARNING, "warning", " (Warning)"},
    {QRX_EVT_ERROR, LOG_ERR, "error", " (Error)"},
};

const EventKind* findKind(unsigned long identifier) {
    for (const EventKind& k : eventKinds)
        if (k.identifier == identifier) return &k;
    return nullptr;
}

// Appends one line to the test sink with a single write; 0 or errno.
int writeSink(const char* path, const std::string& line) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return errno;
    ssize_t n = write(fd, line.data(), line.size());
    int rc = (n == static_cast<ssize_t>(line.size())) ? 0 : (n < 0 ? errno : EIO);
    close(fd);
    return rc;
}

// Sends one message in the local syslog form "<PRI>Mmm dd hh:mm:ss ident[pid]: text";
// 0 or errno.
int writeSyslog(int priority, const std::string& ident, const std::string& text) {
    time_t now = time(nullptr);
    tm lt{};
    localtime_r(&now, &lt);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &lt);
    char head[96];
    snprintf(head, sizeof head, "<%d>%s ", LOG_USER | priority, stamp);
    std::string msg = head + ident + "[" + std::to_string(getpid()) + "]: " + text;

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, _PATH_LOG, sizeof addr.sun_path - 1);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        int rc = 0;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            rc = errno;
        } else {
            // A stream socket needs a terminator between messages.
            std::string out = (type == SOCK_STREAM) ? msg + '\0' : msg;
            ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (n != static_cast<ssize_t>(out.size())) rc = n < 0 ? errno : EIO;
        }
        close(fd);
        if (rc != EPROTOTYPE) return rc;
    }
    return EPROTOTYPE;
}

}  // namespace

long QRXEventLog::elfInit(const char* source, const char*) {
    if (!source || !*source) {
        setLastError(EINVAL);
        QRX_OS_TRACE(QRX_TRC_ERROR, "event source without a name");
        return QRX_ELF_REGISTER_FAILED;
    }
    source_ = source;
    registered_ = 1;
    setLastError(0);
    return QRX_ELF_OK;
}

long QRXEventLog::elfEvent(unsigned long identifier, const char* text) {
    const EventKind* kind = findKind(identifier);
    if (!kind) return QRX_ELF_UNKNOWN_ID;
    if (!registered_) return QRX_ELF_NOT_REGISTERED;

    std::string message = std::string(text ? text : "") + kind->suffix;
    int rc;
    const char* sink = std::getenv("QRX_EVENTLOG_FILE");
    if (sink && *sink) {
        // One event per line: line ends inside the text become blanks.
        std::string flat = message;
        for (char& c : flat)
            if (c == '\n' || c == '\r') c = ' ';
        char id[16];
        snprintf(id, sizeof id, "0x%08lX", identifier);
        rc = writeSink(sink, source_ + "|" + kind->typeName + "|" + id + "|" + flat + "\n");
    } else {
        // A blank would end the ident for syslog readers ("ZIBOL Inetd").
        std::string ident = source_;
        for (char& c : ident)
            if (c == ' ') c = '_';
        rc = writeSyslog(kind->priority, ident, message);
    }
    setLastError(rc);
    if (rc != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "event 0x%08lX of %s not written, errno=%d", identifier, source_.c_str(), rc);
        return QRX_ELF_WRITE_FAILED;
    }
    return QRX_ELF_OK;
}
