// Service states to systemd through its notification socket (the datagrams of
// sd_notify, sent here directly).
#include "osfacet/svcnotify.h"

#include <stddef.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a service state into the newline-separated assignments that systemd reads, and sends such
// a text as one datagram. Building and sending are separate: QRXServiceNotification only formats,
// taking the state's name from the table here, and QRXNotifyServiceManager sends whatever text it
// is given. No state is kept between calls, and each send opens and closes its own socket.
const char* QRXServiceStateName(unsigned long state) {
    switch (state) {
        case QRX_SERVICE_STOPPED: return "SERVICE_STOPPED";
        case QRX_SERVICE_START_PENDING: return "SERVICE_START_PENDING";
        case QRX_SERVICE_STOP_PENDING: return "SERVICE_STOP_PENDING";
        case QRX_SERVICE_RUNNING: return "SERVICE_RUNNING";
        case QRX_SERVICE_CONTINUE_PENDING: return "SERVICE_CONTINUE_PENDING";
        case QRX_SERVICE_PAUSE_PENDING: return "SERVICE_PAUSE_PENDING";
        case QRX_SERVICE_PAUSED: return "SERVICE_PAUSED";
        default: return "SERVICE_UNKNOWN";
    }
}

// Gives 0 or an errno value. Without NOTIFY_SOCKET there is no manager to tell, which counts as
// success, so a service also runs outside systemd.
int QRXNotifyServiceManager(const std::string& text) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t n = std::strlen(path);
    if (n >= sizeof addr.sun_path || (path[0] != '/' && path[0] != '@')) return EINVAL;
    std::memcpy(addr.sun_path, path, n);
    // A leading '@' denotes an abstract socket, whose real name begins with a zero byte. Every
    // byte within the address length belongs to such a name, so the length passed to sendto counts
    // just the n bytes of the path, without padding.
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // A manager that does not read its socket must not hold the service for ever.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ssize_t w = sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n));
    // errno is taken before close, which could overwrite it.
    int rc = w == static_cast<ssize_t>(text.size()) ? 0 : (w < 0 ? errno : EMSGSIZE);
    close(fd);
    return rc;
}

// For example, STOP_PENDING with checkpoint 2, wait hint 3000 and exit code 0 gives three lines:
// STOPPING=1, then STATUS=SERVICE_STOP_PENDING, checkpoint 2, wait hint 3000 ms, then
// EXTEND_TIMEOUT_USEC=3000000.
std::string QRXServiceNotification(unsigned long state, unsigned long win32ExitCode, unsigned long specificExitCode,
                                   unsigned long checkpoint, unsigned long waitHint) {
    char status[160];
    if (state == QRX_SERVICE_STOPPED)
        std::snprintf(status, sizeof status, "STATUS=%s, exit code %lu, service-specific exit code %lu",
                      QRXServiceStateName(state), win32ExitCode, specificExitCode);
    else if (state == QRX_SERVICE_RUNNING)
        std::snprintf(status, sizeof status, "STATUS=%s", QRXServiceStateName(state));
    else
        std::snprintf(status, sizeof status, "STATUS=%s, checkpoint %lu, wait hint %lu ms", QRXServiceStateName(state),
                      checkpoint, waitHint);
    std::string text;
    // A failure reported in another state than STOPPED names its codes too.
    if (state != QRX_SERVICE_STOPPED && win32ExitCode != 0) {
        const size_t used = std::strlen(status);
        std::snprintf(status + used, sizeof status - used, ", exit code %lu, service-specific exit code %lu", win32ExitCode,
                      specificExitCode);
    }
    if (state == QRX_SERVICE_RUNNING) text = "READY=1\n";
    if (state == QRX_SERVICE_STOP_PENDING) text = "STOPPING=1\n";
    text += status;
    // The hint is in milliseconds and systemd expects microseconds; widening before the
    // multiplication avoids overflow where unsigned long has 32 bits.
    if (waitHint > 0 && (state == QRX_SERVICE_START_PENDING || state == QRX_SERVICE_STOP_PENDING))
        text += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(static_cast<unsigned long long>(waitHint) * 1000ULL);
    return text;
}

