// Proofs of a command record's sender through a datagram socket with kernel
// credentials (see sendergate.h).
#include "daemnapi/sendergate.h"

#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "kobj/acl.h"
#include "kobj/kobj.h"
#include "osfacet/osutil.h"
#include "osfacet/serverproof.h"

namespace {

// The proof as it travels: what the record will say about its sender.
struct Wire {
    int32_t lPid;
    uint16_t counter;
    uint16_t command;
};

// Proofs whose record never came (its write failed) are forgotten beyond this.
constexpr size_t kMaxPending = 256;

// The file names of the gates in the object folder begin so.
constexpr char kGatePrefix[] = "qrxdsender-";

}  // namespace

std::string QrxdSenderGatePath(const std::string& queueName) {
    // A hash keeps the path short whatever the queue's name (socket paths hold
    // 107 bytes).
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : queueName) h = (h ^ c) * 1099511628211ULL;
    char name[40];
    std::snprintf(name, sizeof name, "/%s%016llx", kGatePrefix, static_cast<unsigned long long>(h));
    return kobj::objectDir() + name;
}

long QrxdSweepSenderGates() {
    const std::string dir = kobj::objectDir();
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) return 0;
    long removed = 0;
    while (const dirent* e = readdir(folder)) {
        if (std::strncmp(e->d_name, kGatePrefix, sizeof kGatePrefix - 1) != 0) continue;
        const std::string path = dir + "/" + e->d_name;
        sockaddr_un addr;
        if (!OSFillUnixAddress(path, &addr)) continue;
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        // A gate's socket is bound from the moment its file is there; the
        // kernel refuses a connect to one whose process has gone.
        const bool dead = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
        ::close(fd);
        if (dead && unlink(path.c_str()) == 0) ++removed;
    }
    closedir(folder);
    return removed;
}

namespace {

// A missing gate (no daemon that checks senders made it) counts as sent
// unless the caller needs the gate.
int sendProof(const std::string& queueName, const Wire& wire, bool gateNeeded = false) {
    const std::string path = QrxdSenderGatePath(queueName);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // Only to a gate of the services' account or root (EPERM otherwise): the
    // daemon that reads the commands made it.
    if (const int err = QRXOSConnectServer(fd, path); err != 0) {
        ::close(fd);
        return !gateNeeded && (err == ENOENT || err == ECONNREFUSED) ? 0 : err;
    }
    // The daemon empties the gate at every command it reads; a sender waits a
    // little when many proofs are ahead of its own.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The credentials are given, not left to the kernel, so that they carry
    // the effective group: a program installed setgid for the instance shows
    // it, and the kernel refuses a group the sender does not have.
    iovec io{const_cast<Wire*>(&wire), sizeof wire};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* h = CMSG_FIRSTHDR(&m);
    h->cmsg_level = SOL_SOCKET;
    h->cmsg_type = SCM_CREDENTIALS;
    h->cmsg_len = CMSG_LEN(sizeof(ucred));
    const ucred own{getpid(), getuid(), getegid()};
    std::memcpy(CMSG_DATA(h), &own, sizeof own);
    ssize_t n;
    do {
        n = sendmsg(fd, &m, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    const int err = n < 0 ? errno : 0;
    ::close(fd);
    if (!gateNeeded && (err == ENOENT || err == ECONNREFUSED)) return 0;
    return err;
}

}  // namespace

int QrxdSendSenderProof(const std::string& queueName, const QrxdMsg& msg) {
    return sendProof(queueName, Wire{msg.lPid, msg.usMsgCounter, msg.usCommand});
}

uint32_t QrxdRecordDigest(const void* record, size_t size) {
    uint32_t h = 2166136261U;
    const auto* p = static_cast<const unsigned char*>(record);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619U;
    return h;
}

int QrxdSendRecordProof(const std::string& queueName, const void* record, size_t size, long waitMs) {
    const uint32_t digest = QrxdRecordDigest(record, size);
    const Wire wire{static_cast<int32_t>(getpid()), static_cast<uint16_t>(digest & 0xFFFF),
                    static_cast<uint16_t>(digest >> 16)};
    const std::string path = QrxdSenderGatePath(queueName);
    const std::string dir = path.substr(0, path.rfind('/'));
    // The receiver makes its gate when it starts: a sender that comes first
    // waits for the gate's socket to be made and opened to the group (watched
    // before each try, so that the making cannot slip between the try and the
    // wait).
    const int watch = waitMs > 0 ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
    if (watch >= 0 && inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
        ::close(watch);
        return sendProof(queueName, wire, true);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int err = sendProof(queueName, wire, true);
        if ((err != ENOENT && err != ECONNREFUSED && err != EACCES) || watch < 0) {
            if (watch >= 0) ::close(watch);
            return err;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd fd{watch, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            ::close(watch);
            return err;
        }
        // Any file made or changed in the folder leads to a new try.
        alignas(inotify_event) char events[4096];
        [[maybe_unused]] const ssize_t n = read(watch, events, sizeof events);
    }
}

QrxdSenderGate::~QrxdSenderGate() { close(); }

int QrxdSenderGate::create(const std::string& queueName, const char* group) {
    close();
    path_ = QrxdSenderGatePath(queueName);
    sockaddr_un addr;
    if (!OSFillUnixAddress(path_, &addr)) return ENAMETOOLONG;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int on = 1;
    // The queue was created exclusively, so a file left here is a dead daemon's.
    unlink(path_.c_str());
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    gid_t gid;
    if (group && *group && kobj::lookupGroup(group, &gid)) chown(path_.c_str(), static_cast<uid_t>(-1), gid);
    if (chmod(path_.c_str(), 0660) != 0) {
        const int err = errno;
        ::close(fd);
        unlink(path_.c_str());
        return err;
    }
    const int stop = eventfd(0, EFD_CLOEXEC);
    if (stop < 0) {
        const int err = errno;
        ::close(fd);
        unlink(path_.c_str());
        return err;
    }
    fd_ = fd;
    stopFd_ = stop;
    drainer_ = std::thread([this] { drainWhileOpen(); });
    return 0;
}

void QrxdSenderGate::close() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(stopFd_, &one, sizeof one);  // an eventfd's add cannot fail here
    if (drainer_.joinable()) drainer_.join();
    ::close(stopFd_);
    stopFd_ = -1;
    ::close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    pending_.clear();
}

// The socket holds only a few datagrams (net.unix.max_dgram_qlen, 10 by
// default) and a sender blocks when it is full. A proof whose record never
// reaches this daemon (written into a queue the daemon no longer reads, or a
// failed write) would stay there until the next record: so the gate is
// emptied as soon as anything arrives, not only when a record is read, and the
// list of waiting proofs keeps only the newest.
void QrxdSenderGate::drainWhileOpen() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        std::lock_guard<std::mutex> guard(lock_);
        drain();
    }
}

void QrxdSenderGate::drain() {
    for (;;) {
        Wire wire{};
        iovec io{&wire, sizeof wire};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd_, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        const ucred* cred = nullptr;
        for (cmsghdr* h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h))
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_CREDENTIALS) {
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(h));
            }
        if (n != static_cast<ssize_t>(sizeof wire) || (m.msg_flags & MSG_TRUNC) || !cred) continue;
        if (pending_.size() >= kMaxPending) pending_.pop_front();
        pending_.push_back({static_cast<int32_t>(cred->pid), static_cast<uint32_t>(cred->uid),
                            static_cast<uint32_t>(cred->gid), wire.lPid, wire.counter, wire.command});
    }
}

bool QrxdSenderGate::confirm(const QrxdMsg& msg, int32_t ownPid, uint32_t* uid) {
    const int32_t stamp = msg.usCommand == QRXD_CMD_PRCDIED ? ownPid : msg.lPid;
    QrxdProvenSender who;
    if (!take(stamp, msg.lPid, msg.usMsgCounter, msg.usCommand, &who)) return false;
    if (uid) *uid = who.uid;
    return true;
}

bool QrxdSenderGate::confirmRecord(const void* record, size_t size, QrxdProvenSender* who) {
    const uint32_t digest = QrxdRecordDigest(record, size);
    // A record proof names its sender's own pid, which the kernel's stamp must equal.
    return take(-1, -1, static_cast<uint16_t>(digest & 0xFFFF), static_cast<uint16_t>(digest >> 16), who);
}

bool QrxdSenderGate::take(int32_t stamp, int32_t lPid, uint16_t counter, uint16_t command, QrxdProvenSender* who) {
    if (fd_ < 0) return false;
    std::lock_guard<std::mutex> guard(lock_);
    drain();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const bool sender = stamp < 0 ? it->kernelPid == it->lPid : it->kernelPid == stamp && it->lPid == lPid;
        if (sender && it->counter == counter && it->command == command) {
            if (who) *who = {it->kernelPid, it->kernelUid, it->kernelGid};
            pending_.erase(it);
            return true;
        }
    }
    return false;
}
