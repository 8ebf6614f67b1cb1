// The request socket of the UFM process (see ufmsocket.h).
#include "ufmclnt/ufmsocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "daemnapi/daemnapi.h"
#include "kobj/acl.h"
#include "kobj/kobj.h"
#include "osfacet/osutil.h"
#include "osfacet/serverproof.h"

namespace {

// Connections that wait to be accepted.
constexpr int kBacklog = 64;

// A connected socket to path: the descriptor, or -1 with errno set. A client
// (prove) goes on only with a server that runs as the services' account or
// root: EPERM otherwise, and the diagnosis log names the socket and its uid.
int connectTo(const std::string& path, bool prove) {
    sockaddr_un addr;
    if (!OSFillUnixAddress(path, &addr)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The kernel then stamps every record with its sender's credentials, also
    // those written before the server has accepted the connection.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    int rc;
    if (prove) {
        rc = QRXOSConnectServer(fd, path);
    } else {
        do rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ? errno : 0;
        while (rc == EINTR);
    }
    if (rc != 0) {
        ::close(fd);
        errno = rc;
        return -1;
    }
    return fd;
}

}  // namespace

int32_t UFMSocketPath(std::string* path, bool forServer) {
    char realName[120] = "";
    char alias[] = UFM_INPUT_PIPE;
    if (QRXDGetName(alias, realName, forServer ? 3 : 0, "") != 0) return qrxdapi_reason != 0 ? qrxdapi_reason : 8;
    // A hash of the object name keeps the file name short whatever the
    // instance calls it (a socket's path holds at most 107 bytes).
    char name[40];
    std::snprintf(name, sizeof name, "/ufmreq-%016zx.sock", std::hash<std::string>{}(realName));
    *path = kobj::objectDir() + name;
    sockaddr_un addr;
    return OSFillUnixAddress(*path, &addr) ? 0 : ENAMETOOLONG;
}

int32_t UFMConnect(int* fd) {
    std::string path;
    if (int32_t rc = UFMSocketPath(&path); rc != 0) return rc;
    *fd = connectTo(path, true);
    if (*fd >= 0) return UFM_RC_OK;
    // No file, nobody listens at it, or another account does: the UFM process
    // does not run.
    return errno == ENOENT || errno == ECONNREFUSED || errno == EPERM ? int32_t{UFM_RC_NO_SERVER}
                                                                       : static_cast<int32_t>(errno);
}

UFMRequestSocket::~UFMRequestSocket() { close(); }

long UFMRequestSocket::create(const char* groupName) {
    // Kept before the name is resolved: the daemon's answer to a query (the
    // group's usual source) lasts only until its next command.
    const std::string group = groupName ? groupName : "";
    close();
    error_ = 0;
    if (int32_t rc = UFMSocketPath(&path_, true); rc != 0) {
        error_ = rc;
        return FAILED;
    }
    // A file left by a UFM process that ended is taken over, and so is one at
    // which another account listens (the folder's owner may remove it); one at
    // which a living server of the services listens is not.
    if (int other = connectTo(path_, false); other >= 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool served = getsockopt(other, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && QRXOSTrustedServerUid(peer.uid);
        ::close(other);
        if (served) {
            error_ = EADDRINUSE;
            path_.clear();
            return FAILED;
        }
    }
    sockaddr_un addr;
    OSFillUnixAddress(path_, &addr);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = errno;
        path_.clear();
        return FAILED;
    }
    unlink(path_.c_str());
    // The file is made without rights for others from the start; the group
    // gets its rights once the file is the group's.
    mode_t old = umask(0177);
    int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    umask(old);
    gid_t gid = 0;
    bool owned = bound == 0 && (group.empty() || (kobj::lookupGroup(group.c_str(), &gid) &&
                                                       chown(path_.c_str(), static_cast<uid_t>(-1), gid) == 0));
    if (bound != 0 || !owned || chmod(path_.c_str(), 0660) != 0 || ::listen(fd, kBacklog) != 0) {
        error_ = errno != 0 ? errno : EPERM;
        ::close(fd);
        if (bound == 0) unlink(path_.c_str());
        path_.clear();
        return FAILED;
    }
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        error_ = errno;
        ::close(fd);
        unlink(path_.c_str());
        path_.clear();
        return FAILED;
    }
    listen_ = fd;
    std::lock_guard<std::mutex> g(wakeLock_);
    wake_ = wake;
    return 0;
}

void UFMRequestSocket::drop(int fd) {
    ::close(fd);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
    ready_.erase(std::remove(ready_.begin(), ready_.end(), fd), ready_.end());
    if (current_ == fd) current_ = -1;
}

long UFMRequestSocket::next(umprcinp* request, UFMSender* sender) {
    if (listen_ < 0) {
        error_ = EBADF;
        return FAILED;
    }
    for (;;) {
        while (ready_.empty()) {
            std::vector<pollfd> fds;
            fds.push_back({wake_, POLLIN, 0});
            fds.push_back({listen_, POLLIN, 0});
            for (int c : clients_) fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return FAILED;
            }
            if (fds[0].revents) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t n = read(wake_, &count, sizeof count);
                return WOKEN;
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents & POLLIN)
                    ready_.push_back(fds[i].fd);
                else if (fds[i].revents)
                    drop(fds[i].fd);
            }
            if (fds[1].revents & POLLIN) {
                int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                int on = 1;
                // Every record then carries its sender's credentials.
                if (c >= 0 && setsockopt(c, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0)
                    clients_.push_back(c);
                else if (c >= 0)
                    ::close(c);
            }
        }
        int fd = ready_.front();
        ready_.pop_front();
        std::memset(request, 0, sizeof *request);
        iovec io{request, sizeof *request};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            // The client has gone.
            drop(fd);
            continue;
        }
        const ucred* cred = nullptr;
        for (cmsghdr* h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h))
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_CREDENTIALS) {
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(h));
            }
        current_ = fd;
        if (!cred || cred->pid <= 0) {
            // A record the kernel did not stamp (its writer kept the
            // credentials off) says nothing of who sent it: its connection
            // goes.
            std::memset(request, 0, sizeof *request);
            drop(fd);
            return DROPPED;
        }
        if (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
            std::memset(request, 0, sizeof *request);
            return DROPPED;
        }
        sender->pid = static_cast<int32_t>(cred->pid);
        sender->uid = cred->uid;
        return RECEIVED;
    }
}

int UFMRequestSocket::answer(const umprcout* answer) {
    if (current_ < 0) return ENOTCONN;
    std::size_t bytes = static_cast<std::size_t>(answer->length) + sizeof answer->lpid;
    ssize_t n;
    do {
        // Without waiting: a client that does not read its answers must not
        // stop the others.
        n = send(current_, answer, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes)) return 0;
    int err = n < 0 ? errno : EMSGSIZE;
    drop(current_);
    return err;
}

void UFMRequestSocket::wake() {
    std::lock_guard<std::mutex> g(wakeLock_);
    if (wake_ < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

void UFMRequestSocket::close() {
    while (!clients_.empty()) drop(clients_.back());
    ready_.clear();
    if (listen_ >= 0) {
        ::close(listen_);
        listen_ = -1;
        unlink(path_.c_str());
    }
    path_.clear();
    std::lock_guard<std::mutex> g(wakeLock_);
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
}
