// QRXSocket on BSD sockets. Winsock option, ioctl and error numbers, which the
// callers use, are translated here; waits use poll on the monotonic clock, and
// sends never raise SIGPIPE. A descriptor below 3 is never kept, because handle 0
// means "no socket" and the TCP dispatcher hands connections over by number.
#include "sockwrap/sockwrap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "osfacet/osutil.h"

void (*QRXSocketSendObserver)(unsigned long portion) = nullptr;

namespace {

constexpr const char* kDashes =
    "------------------------------------------------------------------------";

unsigned long wsaFromErrno(int e) {
    switch (e) {
    case 0: return 0;
    case EINTR: return QRX_WSAEINTR;
    case EBADF: return QRX_WSAEBADF;
    case EACCES: case EPERM: return QRX_WSAEACCES;
    case EFAULT: return QRX_WSAEFAULT;
    case EINVAL: return QRX_WSAEINVAL;
    case EMFILE: case ENFILE: return QRX_WSAEMFILE;
    case EAGAIN: return QRX_WSAEWOULDBLOCK;
    case EINPROGRESS: return QRX_WSAEINPROGRESS;
    case ENOTSOCK: return QRX_WSAENOTSOCK;
    case EMSGSIZE: return QRX_WSAEMSGSIZE;
    case ENOPROTOOPT: return QRX_WSAENOPROTOOPT;
    case EADDRINUSE: return QRX_WSAEADDRINUSE;
    case EADDRNOTAVAIL: return QRX_WSAEADDRNOTAVAIL;
    case ENETDOWN: return QRX_WSAENETDOWN;
    case ENETUNREACH: return QRX_WSAENETUNREACH;
    case ECONNABORTED: return QRX_WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return QRX_WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return QRX_WSAENOBUFS;
    case EISCONN: return QRX_WSAEISCONN;
    case ENOTCONN: return QRX_WSAENOTCONN;
    case ETIMEDOUT: return QRX_WSAETIMEDOUT;
    case ECONNREFUSED: return QRX_WSAECONNREFUSED;
    case EHOSTUNREACH: return QRX_WSAEHOSTUNREACH;
    default: return static_cast<unsigned long>(e);
    }
}

unsigned long wsaFromResolver(int e) {
    switch (e) {
    case EAI_AGAIN: return QRX_WSATRY_AGAIN;
    case EAI_FAIL: return QRX_WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return QRX_WSANO_DATA;
#endif
    case EAI_SYSTEM: return wsaFromErrno(errno);
    default: return QRX_WSAHOST_NOT_FOUND;
    }
}

// Socket-level option numbers: Winsock -> Linux; others pass unchanged.
int linuxSocketOption(unsigned short option) {
    switch (option) {
    case QRX_SO_REUSEADDR: return SO_REUSEADDR;
    case QRX_SO_KEEPALIVE: return SO_KEEPALIVE;
    case QRX_SO_LINGER: return SO_LINGER;
    case QRX_SO_SNDBUF: return SO_SNDBUF;
    case QRX_SO_RCVBUF: return SO_RCVBUF;
    case QRX_SO_SNDTIMEO: return SO_SNDTIMEO;
    case QRX_SO_RCVTIMEO: return SO_RCVTIMEO;
    case QRX_SO_ERROR: return SO_ERROR;
    default: return option;
    }
}

// Sets a socket-level option from a 4-byte value; the two time-outs are
// milliseconds on Winsock and a timeval here. 0 or -1 with errno.
int setSocketLevel(int fd, unsigned short option, unsigned long value) {
    int linuxOption = linuxSocketOption(option);
    if (linuxOption == SO_SNDTIMEO || linuxOption == SO_RCVTIMEO) {
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(value / 1000);
        tv.tv_usec = static_cast<suseconds_t>((value % 1000) * 1000);
        return setsockopt(fd, SOL_SOCKET, linuxOption, &tv, sizeof tv);
    }
    int v = static_cast<int>(value);
    return setsockopt(fd, SOL_SOCKET, linuxOption, &v, sizeof v);
}

long long monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until fd is ready for events, at most seconds (0: no limit).
// 1 ready, 0 time-out, -1 failure with errno.
int waitReady(int fd, short events, unsigned long seconds) {
    long long deadline = seconds ? monotonicMs() + static_cast<long long>(seconds) * 1000 : 0;
    while (true) {
        int waitMs = -1;
        if (seconds) {
            long long left = deadline - monotonicMs();
            if (left <= 0) return 0;
            waitMs = left > 86400000 ? 86400000 : static_cast<int>(left);
        }
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, waitMs);
        if (n > 0) {
            if (p.revents & POLLNVAL) {
                errno = ENOTSOCK;
                return -1;
            }
            return 1;
        }
        if (n < 0 && errno != EINTR) return -1;
    }
}

// Moves a new descriptor to 3 or above (0 means "no socket"); -1 on failure.
int aboveStandard(int fd) {
    if (fd < 0 || fd >= 3) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

// Copies at most size - 1 characters and a terminator.
void copyCut(char* target, size_t size, const char* text) {
    if (!target || size == 0) return;
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(target, text, n);
    target[n] = 0;
}

void copyName(char* target, const char* name) { copyCut(target, 256, name); }

}  // namespace

QRXSocket::QRXSocket()
    : sendPortion_(QRX_SOCK_SEND_PORTION), socket_(0), acceptedSocket_(0), connected_(0),
      lastError_(0), errorText_{}, traceFile_{}, programName_{}, address_{} {
    char program[256] = {};
    OsGetProgName(program, sizeof program);
    copyCut(programName_, sizeof programName_, program);

    const char* path = std::getenv("QRX_NSS_TRACE");
    if (path && *path && std::strlen(path) < sizeof traceFile_) {
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
        if (fd >= 0) {
            const char head[] = "Time     Process  Soc Description\n";
            ssize_t ignored = write(fd, head, sizeof head - 1);
            (void)ignored;
            close(fd);
            copyCut(traceFile_, sizeof traceFile_, path);
            trace("%s", kDashes);
            trace("QRXSocket::init() - Socket trace started.");
            trace("%s", kDashes);
        }
    }
    // The socket interface of this platform needs no start-up and has no
    // version to refuse.
    trace("WSAStartup() successfully executed");
}

QRXSocket::~QRXSocket() { trace("Executing Destructor"); }

void QRXSocket::trace(const char* format, ...) {
    if (!traceFile_[0]) return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);

    time_t now = time(nullptr);
    tm lt{};
    localtime_r(&now, &lt);
    char stamp[16];
    strftime(stamp, sizeof stamp, "%H:%M:%S", &lt);
    char line[320];
    int n = socket_ ? std::snprintf(line, sizeof line, "%s %-8s %3u %s\n", stamp, programName_,
                                    socket_, text)
                    : std::snprintf(line, sizeof line, "%s %-8s --- %s\n", stamp, programName_,
                                    text);
    if (n < 0) return;
    if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
    // One open, one append and one close per line: other processes share the file.
    int fd = open(traceFile_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, static_cast<size_t>(n));
    (void)ignored;
    close(fd);
}

void QRXSocket::failed(const char* text, int error) {
    std::snprintf(errorText_, sizeof errorText_, "SOCKWRAP: %s\n", text);
    lastError_ = wsaFromErrno(error);
    trace("%s, err = %lu", text, lastError_);
}

long QRXSocket::makeSocket() {
    if (socket_) {
        close(static_cast<int>(socket_));
        socket_ = 0;
        connected_ = 0;
    }
    int fd = aboveStandard(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) {
        failed("Error creating socket", errno);
        return -1;
    }
    socket_ = static_cast<unsigned int>(fd);
    return 0;
}

long QRXSocket::initSockAddr(const char* host, int port) {
    lastError_ = 0;
    if (makeSocket() != 0) return -1;
    address_ = sockaddr_in{};
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<uint16_t>(port));

    // A numeric address needs no lookup: it works whether or not the resolver
    // knows a name for it.
    if (host && inet_pton(AF_INET, host, &address_.sin_addr) == 1) return 0;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = host ? getaddrinfo(host, nullptr, &hints, &found) : EAI_NONAME;
    if (rc != 0 || !found) {
        std::snprintf(errorText_, sizeof errorText_, "SOCKWRAP: Error getting host by name\n");
        lastError_ = wsaFromResolver(rc);
        trace("Error getting host by name (%s), err = %lu", host ? host : "", lastError_);
        return 1;
    }
    address_.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

long QRXSocket::initSockAddr(int port) {
    lastError_ = 0;
    if (makeSocket() != 0) return -1;
    address_ = sockaddr_in{};
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<uint16_t>(port));
    address_.sin_addr.s_addr = htonl(INADDR_ANY);
    return 0;
}

long QRXSocket::sockBindListen(long backlog) {
    lastError_ = 0;
    int fd = static_cast<int>(socket_);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0) {
        failed("Error binding socket", errno);
        return -1;
    }
    if (listen(fd, static_cast<int>(backlog)) != 0) {
        failed("Listen call failed", errno);
        return -1;
    }
    return 0;
}

long QRXSocket::sockAccept() {
    lastError_ = 0;
    int fd;
    do {
        fd = accept4(static_cast<int>(socket_), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    fd = aboveStandard(fd);
    if (fd < 0) {
        failed("Accept call failed", errno);
        return -1;
    }
    close(static_cast<int>(socket_));
    acceptedSocket_ = static_cast<unsigned int>(fd);
    socket_ = acceptedSocket_;
    connected_ = 1;
    trace("Connection accepted");
    return 0;
}

long QRXSocket::sockConnect(unsigned short option, unsigned long value) {
    lastError_ = 0;
    int fd = static_cast<int>(socket_);
    int rc = 0;
    int v = static_cast<int>(value);
    if (option == QRX_SO_TCP_NODELAY)
        rc = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
    else if (option == QRX_SO_SNDBUF)
        rc = setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &v, sizeof v);
    else if (option == QRX_SO_RCVBUF)
        rc = setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
    if (rc != 0) {
        failed("Error setting socket options", errno);
        return -1;
    }
    rc = connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    if (rc != 0 && errno == EINTR) {
        // The connection goes on in the background: wait for its outcome.
        int error = 0;
        socklen_t len = sizeof error;
        if (waitReady(fd, POLLOUT, 0) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0) {
            rc = error ? -1 : 0;
            errno = error;
        }
    }
    if (rc != 0) {
        failed("Error connecting to the socket", errno);
        return -1;
    }
    connected_ = 1;
    trace("Connected to %s port %u", inet_ntoa(address_.sin_addr), ntohs(address_.sin_port));
    return 0;
}

long QRXSocket::sockSelectSend(unsigned long timeout) {
    lastError_ = 0;
    if (!connected_ || !socket_) {
        std::snprintf(errorText_, sizeof errorText_,
                      "SOCKWRAP: Socket not connected, invalid handle\n");
        return 0;
    }
    int r = waitReady(static_cast<int>(socket_), POLLOUT, timeout);
    if (r < 0) {
        failed("Error during select() call", errno);
        return -1;
    }
    if (r == 0) {
        std::snprintf(errorText_, sizeof errorText_, "SOCKWRAP: Send timeout\n");
        trace("Timeout (%lu seconds) of select call exceeded", timeout);
        return 0;
    }
    return 1;
}

long QRXSocket::sockSelectRecv(unsigned long timeout) {
    lastError_ = 0;
    if (!connected_ || !socket_) {
        std::snprintf(errorText_, sizeof errorText_,
                      "SOCKWRAP: Socket not connected, invalid handle\n");
        return 0;
    }
    int r = waitReady(static_cast<int>(socket_), POLLIN, timeout);
    if (r < 0) {
        failed("Error during select() call", errno);
        return -1;
    }
    if (r == 0) {
        std::snprintf(errorText_, sizeof errorText_, "SOCKWRAP: Receive timeout\n");
        trace("Timeout (%lu seconds) of select call exceeded", timeout);
        return 0;
    }
    return 1;
}

long QRXSocket::sockSend(char* data, unsigned long length, unsigned long timeout) {
    lastError_ = 0;
    unsigned long sent = 0;
    while (sent < length) {
        long ready = sockSelectSend(timeout);
        if (ready != 1) {
            trace("ERROR: send failed. sockSelectSend returned %ld", ready);
            return 0;
        }
        unsigned long portion = length - sent < sendPortion_ ? length - sent : sendPortion_;
        if (QRXSocketSendObserver) QRXSocketSendObserver(portion);
        ssize_t n = send(static_cast<int>(socket_), data + sent, portion, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed("Error sending data", errno);
            return static_cast<long>(sent) - static_cast<long>(length);
        }
        sent += static_cast<unsigned long>(n);
    }
    return static_cast<long>(length);
}

long QRXSocket::sockReceive(char* buffer, unsigned long length, unsigned long timeout) {
    lastError_ = 0;
    if (!connected_ || !socket_) {
        std::snprintf(errorText_, sizeof errorText_,
                      "SOCKWRAP: Socket not connected, invalid handle\n");
        return 0;
    }
    unsigned long received = 0;
    while (received < length) {
        if (sockSelectRecv(timeout) != 1) return 0;
        ssize_t n = recv(static_cast<int>(socket_), buffer + received, length - received, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed("Error receiving: missing data", n < 0 ? errno : 0);
            return 0 - static_cast<long>(length - received);
        }
        received += static_cast<unsigned long>(n);
    }
    return static_cast<long>(length);
}

long QRXSocket::sockClose() {
    lastError_ = 0;
    int rc = socket_ ? close(static_cast<int>(socket_)) : (errno = ENOTSOCK, -1);
    if (rc != 0) {
        failed("Error closing socket", errno);
        trace("Closing handle %u failed", socket_);
        return -1;
    }
    trace("Socket closed");
    socket_ = 0;
    connected_ = 0;
    return 0;
}

long QRXSocket::sockSetHandle(unsigned int handle) {
    socket_ = handle;
    connected_ = 1;
    trace("Handle %u adopted", handle);
    return 0;
}

// The address of the peer (peer) or of the local end of the connected socket:
// 0, 10022 when not connected, or -1 with failText and the error kept.
long QRXSocket::endAddress(bool peer, sockaddr_in* address, const char* failText) {
    lastError_ = 0;
    if (!connected_ || !socket_) {
        lastError_ = QRX_WSAEINVAL;
        return QRX_WSAEINVAL;
    }
    *address = sockaddr_in{};
    socklen_t len = sizeof *address;
    auto* sa = reinterpret_cast<sockaddr*>(address);
    int rc = peer ? getpeername(static_cast<int>(socket_), sa, &len) : getsockname(static_cast<int>(socket_), sa, &len);
    if (rc != 0) {
        failed(failText, errno);
        return -1;
    }
    return 0;
}

// The host name of that address into name; an address without a host name
// leaves name unchanged, keeps noHostText and answers 0.
long QRXSocket::endHostName(bool peer, char* name, const char* failText, const char* noHostText) {
    sockaddr_in address;
    long rc = endAddress(peer, &address, failText);
    if (rc != 0) return rc;
    char host[NI_MAXHOST];
    int nrc = getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                          NI_NAMEREQD);
    if (nrc != 0) {
        std::snprintf(errorText_, sizeof errorText_, "%s", noHostText);
        lastError_ = wsaFromResolver(nrc);
        return 0;
    }
    copyName(name, host);
    return 0;
}

long QRXSocket::sockPeerName(char* name) {
    return endHostName(true, name, "Error getting peer name", "SOCKWRAP: Error getting host per address\n");
}

long QRXSocket::sockLocalName(char* name) {
    return endHostName(false, name, "Error getting local name", "SOCKWRAP: Error getting host by address\n");
}

long QRXSocket::sockPeerAddr(char* address) {
    sockaddr_in peer;
    long rc = endAddress(true, &peer, "Error getting peer name");
    if (rc == 0 && address) inet_ntop(AF_INET, &peer.sin_addr, address, INET_ADDRSTRLEN);
    return rc;
}

long QRXSocket::sockLocalAddr(char* address) {
    sockaddr_in local;
    long rc = endAddress(false, &local, "Error getting socket name");
    if (rc == 0 && address) inet_ntop(AF_INET, &local.sin_addr, address, INET_ADDRSTRLEN);
    return rc;
}

long QRXSocket::sockGetHostName(char* name) {
    char host[256];
    if (gethostname(host, sizeof host) != 0) {
        failed("Error getting local host name", errno);
        return -1;
    }
    host[sizeof host - 1] = 0;
    // At most 64 bytes with the terminator, as the callers' buffers are sized.
    copyCut(name, 64, host);
    lastError_ = 0;
    return 0;
}

unsigned long QRXSocket::sockOption(unsigned short option, unsigned long value) {
    lastError_ = 0;
    int fd = static_cast<int>(socket_);
    int rc;
    if (option == QRX_SO_TCP_NODELAY) {
        int v = static_cast<int>(value);
        rc = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
    } else {
        rc = setSocketLevel(fd, option, value);
    }
    if (rc != 0) {
        failed("Error setting socket option", errno);
        return 8;
    }
    return 0;
}

long QRXSocket::sockIoctl(long command, unsigned long value) {
    lastError_ = 0;
    int v = static_cast<int>(value);
    int rc;
    if (command == QRX_FIONBIO)
        rc = ioctl(static_cast<int>(socket_), FIONBIO, &v);
    else if (command == QRX_FIONREAD)
        rc = ioctl(static_cast<int>(socket_), FIONREAD, &v);
    else
        rc = (errno = EINVAL, -1);
    if (rc != 0) {
        failed("Error using ioctl()", errno);
        return 8;
    }
    return 0;
}

unsigned long QRXSocket::sockError(char* text) {
    if (text) std::memcpy(text, errorText_, std::strlen(errorText_) + 1);
    return lastError_;
}
