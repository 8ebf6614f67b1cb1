// Named mailslots: datagram sockets in the mailslot folder; see mailslot.h.
#include "osfacet/mailslot.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "kobj/kobj.h"
#include "osfacet/osutil.h"
#include "osfacet_internal.h"

using namespace osfacet_internal;

// Passes datagrams between processes over Unix sockets bound to names in the mailslot folder. An
// object is either the reader, made by create, or a writer, made by open; both calls first close
// what the object held, and reader_ decides which operations it accepts. A writer sends straight
// to the socket, while info and read first let drain move what has arrived into waiting_ and then
// work on that queue alone. The int methods return 0 or an errno value.
QRXOSMailslot::~QRXOSMailslot() { close(); }

std::string QRXOSMailslot::pathOf(const char* name) { return mailslotDir() + "/" + (name ? name : ""); }

namespace {
// pathOf only joins folder and name, so a slash, "." or ".." would lead to something other than an
// entry of the folder.
bool nameUsable(const char* name) {
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}
}  // namespace

int QRXOSMailslot::create(const char* name, long maxMessageSize, long readTimeoutMs) {
    close();
    if (!nameUsable(name)) return EINVAL;
    if (std::string why = kobj::prepareObjectDir(); !why.empty()) return EPERM;
    const std::string dir = mailslotDir();
    if (!makeGroupDir(dir)) return errno ? errno : EACCES;
    gid_t sysGid, lppGid;
    if (!kobj::lookupGroup("zibolsys", &sysGid) || !kobj::lookupGroup("zibollpp", &lppGid)) return ENOENT;
    sockaddr_un addr;
    const std::string path = pathOf(name);
    if (!OSFillUnixAddress(path, &addr)) return ENAMETOOLONG;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int on = 1;
    // Credentials are switched on before the bind, so that no datagram can arrive without its
    // sender's pid and uid. A leftover socket file must go first, since bind fails on an existing
    // path.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 || !removeStaleMailslot(path, addr) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        return err;
    }
    // The socket file exists only after the bind, so access can be set no earlier; on failure the
    // name is removed again.
    if (int err = setMailslotAccess(path, sysGid, lppGid)) {
        unlink(path.c_str());
        ::close(fd);
        return err;
    }
    // Members are set only once nothing can fail any more: a failed create leaves the object
    // closed.
    fd_ = fd;
    reader_ = true;
    path_ = path;
    maxSize_ = maxMessageSize;
    readTimeoutMs_ = readTimeoutMs;
    return 0;
}

int QRXOSMailslot::open(const char* name) {
    close();
    if (!nameUsable(name)) return EINVAL;
    sockaddr_un addr;
    if (!OSFillUnixAddress(pathOf(name), &addr)) return ENAMETOOLONG;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // A socket file that nobody is bound to refuses the connection; callers see the same
        // ENOENT as for a missing name.
        int err = errno == ECONNREFUSED ? ENOENT : errno;
        ::close(fd);
        return err;
    }
    fd_ = fd;
    reader_ = false;
    return 0;
}

int QRXOSMailslot::write(const void* data, long length, long writeTimeoutMs) {
    if (fd_ < 0 || reader_) return EBADF;
    // One deadline covers all retries: with 200 ms allowed and 150 spent, the next poll waits at
    // most 50. A time-out of 0 still makes one attempt.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    for (;;) {
        ssize_t n = send(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == length) return 0;
        if (n >= 0) return EIO;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return errno;
        // Full: the reader empties it soon; wait for room, not for a fixed time.
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0) return ETIMEDOUT;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

int QRXOSMailslot::drain() {
    for (;;) {
        // The length of the next datagram (MSG_TRUNC gives it whole): FIONREAD
        // may answer 0 while one waits.
        const ssize_t next = recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (next < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
        }
        Message m;
        // An empty datagram is a valid message: it gets a one-byte buffer here and is cut back to
        // 0 bytes after the receive.
        m.bytes.resize(static_cast<size_t>(next > 0 ? next : 1));
        iovec iov{m.bytes.data(), m.bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : (errno == EINTR ? drain() : errno);
        m.bytes.resize(static_cast<size_t>(std::min<ssize_t>(n, static_cast<ssize_t>(m.bytes.size()))));
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                m.pid = cred.pid, m.uid = static_cast<long>(cred.uid);
            }
        // The datagram has already left the socket, so skipping it discards it: with maxSize_ 100,
        // one of 150 bytes is never queued. A maxSize_ of 0 or less sets no limit.
        if (maxSize_ > 0 && static_cast<long>(n) > maxSize_) continue;  // larger than the mailslot takes
        waiting_.push_back(std::move(m));
    }
}

int QRXOSMailslot::info(long* nextSize, long* count) {
    if (fd_ < 0 || !reader_) return EBADF;
    // An empty message and an empty queue both give size 0; only the count tells them apart.
    if (int err = drain()) return err;
    *nextSize = waiting_.empty() ? 0 : static_cast<long>(waiting_.front().bytes.size());
    *count = static_cast<long>(waiting_.size());
    return 0;
}

int QRXOSMailslot::read(void* buf, long size, long* length, long* senderPid, long* senderUid) {
    if (fd_ < 0 || !reader_) return EBADF;
    if (int err = drain()) return err;
    if (waiting_.empty()) {
        pollfd p{fd_, POLLIN, 0};
        int r;
        // A negative readTimeoutMs_ makes poll wait without limit.
        do r = poll(&p, 1, static_cast<int>(readTimeoutMs_));
        while (r < 0 && errno == EINTR);
        if (r == 0) return ETIMEDOUT;
        if (int err = drain()) return err;
        // What woke the poll may have been dropped by drain as too large.
        if (waiting_.empty()) return ETIMEDOUT;
    }
    Message& m = waiting_.front();
    // The message stays at the front, so the caller can retry with a larger buffer.
    if (static_cast<long>(m.bytes.size()) > size) return EMSGSIZE;
    std::memcpy(buf, m.bytes.data(), m.bytes.size());
    *length = static_cast<long>(m.bytes.size());
    if (senderPid) *senderPid = m.pid;
    if (senderUid) *senderUid = m.uid;
    waiting_.pop_front();
    return 0;
}

void QRXOSMailslot::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    // Only the reader owns the name; a writer that closes leaves the file in place.
    if (reader_) unlink(path_.c_str());
    fd_ = -1;
    reader_ = false;
    path_.clear();
    waiting_.clear();
}
