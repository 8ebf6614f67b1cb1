// A partner on loopback for the tests of TCP servers: a free port to give the
// server, and a connection that sends bytes and reads back exactly what it
// asks for, or less when the server ended or nothing came in time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace zibol::test {

// A port of 127.0.0.1 that was free a moment ago.
inline int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

class LoopbackConnection {
public:
    using Bytes = std::vector<unsigned char>;

    // Connects to the port of 127.0.0.1 (without Nagle's delay).
    explicit LoopbackConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
        int on = 1;
        if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // Takes over a connected descriptor.
    LoopbackConnection(int fd, bool) : fd_(fd) {}
    ~LoopbackConnection() {
        if (fd_ >= 0) close(fd_);
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(const Bytes& b) {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Exactly n bytes, or fewer when the connection ended or nothing came in time.
    Bytes receive(size_t n, int timeoutMs = 30000) {
        Bytes b;
        while (b.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) break;
            unsigned char buf[65536];
            ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - b.size()), 0);
            if (got <= 0) break;
            b.insert(b.end(), buf, buf + got);
        }
        return b;
    }
    // One segment that starts with its 16-bit length (most significant byte
    // first, the field included): the field, then the rest; less at the end.
    Bytes segment(int timeoutMs = 30000) {
        Bytes head = receive(2, timeoutMs);
        if (head.size() < 2) return head;
        const size_t length = (head[0] << 8) | head[1];
        if (length < 2) return head;
        Bytes rest = receive(length - 2, timeoutMs);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // True when the server closed its end (after what it sent).
    bool closedByServer(int timeoutMs = 30000) { return receive(1, timeoutMs).empty(); }
    // Tells the server that nothing more comes.
    void endSending() { shutdown(fd_, SHUT_WR); }

private:
    int fd_ = -1;
};

}  // namespace zibol::test
