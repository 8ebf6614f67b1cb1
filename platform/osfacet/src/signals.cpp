// QRXOSSignal on Linux. A mailslot is an AF_UNIX datagram socket; every record
// carries the kernel's credentials of its sender, which the reader checks. The
// real SIGTERM reaches the reader thread through a self-pipe, so that handlers
// never run in signal context. A collector thread empties the socket into the
// reader's queue at once, also while a handler runs, because the kernel keeps
// only a few records per socket and a sender never waits for room: a record
// for a full mailslot is lost.
#include "osfacet/signals.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "basetool/settingms.h"
#include "kobj/acl.h"
#include "kobj/kobj.h"
#include "osfacet/kernelobj.h"
#include "osfacet/osutil.h"
#include "osfacet_internal.h"
#include "procsetup.h"

namespace {
// One record taken from the mailslot (or a real SIGTERM).
struct Received {
    long number;
    long sender;
};
}  // namespace

struct QRXOSSignal::Core {
    long ownPid = 0;
    std::atomic<long> lastSender{0};
    std::atomic<long> alarmDelay{0};
    int mailslot = -1;
    std::string path;                 // the own mailslot (empty when none)
    QRXOSEventSema pauseGuard;        // pause() on the callers' threads
    QRXOSEventSema readerPauseGuard;  // the reader's own handle of the same event
    QRXOSEventSema alarmGuard;        // alarm() and destruction, under alarmLock
    bool alarmUsable = false;
    std::mutex alarmLock;
    std::atomic<unsigned long> alarmSeq{0};  // the newest alarm; older alarm threads stay silent
    std::atomic<QRXSignalHandler> handlers[QRX_SIG_MAX + 1] = {};
    std::atomic<bool> readerRunning{false};
    bool usable = false;
    int termFd = -1;  // read end of the SIGTERM pipe while this object routes SIGTERM
    std::atomic<pthread_t> reader{};
    bool haveReader = false;
    // Records taken from the mailslot by the collector, not yet handled.
    std::mutex pendingLock;
    std::condition_variable arrived;
    std::deque<Received> pending;

    ~Core() {
        if (mailslot >= 0) close(mailslot);
    }
};

namespace {

using Core = QRXOSSignal::Core;

// Records read ahead of the handlers, at most; later ones are lost.
constexpr size_t maxPending = 4096;

// The real SIGTERM: the handler writes the sender's pid into the pipe; the
// signal object that owns the route reads it. All plain words, set up before use.
int termPipe[2] = {-1, -1};
std::atomic<Core*> termOwner{nullptr};
std::atomic<bool> termClaimed{false};

void onTermSignal(int, siginfo_t* info, void*) {
    int saved = errno;
    int32_t pid = info ? info->si_pid : 0;
    ssize_t ignored = write(termPipe[1], &pid, sizeof pid);
    (void)ignored;
    errno = saved;
}

// Mailslots bound by the signal objects of this process (never freed, so the
// end routine may use it at any time).
struct OwnMailslots {
    std::mutex lock;
    std::vector<std::string> paths;
};
OwnMailslots& ownMailslots() {
    static OwnMailslots* m = new OwnMailslots;
    return *m;
}

}  // namespace

// The mailslot folder and the access of its socket files, shared with the named
// mailslots of mailslot.cpp.
namespace osfacet_internal {

std::string mailslotDir() { return kobj::objectDir() + "/mailslot"; }

std::string mailslotPathOf(long pid) { return mailslotDir() + "/" + std::to_string(pid); }

// A directory of the instance's groups, made as the object folder is
// (kobj::makeObjectDir: sticky, so that a member of the group cannot remove or
// replace another account's mailslot). One found already made is used only
// when it passes the object folder's checks.
bool makeGroupDir(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0) {
        std::string why = kobj::checkFolder(dir, kobj::instanceFolderOwners());
        if (why.empty()) why = kobj::checkSticky(dir);
        if (why.empty()) return true;
        QRX_OS_TRACE(QRX_TRC_ERROR, "The mailslot folder %s is not used: %s", dir.c_str(), why.c_str());
        errno = EPERM;
        return false;
    }
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string parent = dir.substr(0, slash);
        if (stat(parent.c_str(), &st) != 0) {
            for (size_t p = parent.find('/', 1); p != std::string::npos; p = parent.find('/', p + 1))
                mkdir(parent.substr(0, p).c_str(), 0755);
            if (!makeGroupDir(parent)) return false;
        }
    }
    if (kobj::makeObjectDir(dir)) return true;
    return errno == EEXIST && makeGroupDir(dir);
}

// The socket file of a mailslot: group "zibolsys", read and write for owner,
// that group and "zibollpp", nothing for others. 0 or an errno value.
int setMailslotAccess(const std::string& path, gid_t sysGid, gid_t lppGid) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno;
    if (st.st_gid != sysGid && chown(path.c_str(), static_cast<uid_t>(-1), sysGid) != 0) return errno;
    acl_t acl = acl_from_text(("u::rw-,g::rw-,o::---,m::rw-,g:" + std::to_string(lppGid) + ":rw-").c_str());
    if (!acl) return errno;
    int rc = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
    int err = rc == 0 ? 0 : errno;
    acl_free(acl);
    if (err == EOPNOTSUPP) return chmod(path.c_str(), 0660) == 0 ? 0 : errno;
    return err;
}

// The socket file of a process that ended without removing it refuses
// connections; it is removed. False when a live socket holds the path.
bool removeStaleMailslot(const std::string& path, const sockaddr_un& addr) {
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    int rc = connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int err = errno;
    close(probe);
    if (rc == 0) {
        errno = EADDRINUSE;
        return false;
    }
    if (err != ENOENT) unlink(path.c_str());
    return true;
}

}  // namespace osfacet_internal

using namespace osfacet_internal;

namespace {

bool createMailslot(Core& c) {
    std::string dir = mailslotDir();
    c.path = dir + "/" + std::to_string(c.ownPid);
    const char* name = c.path.c_str();
    gid_t sysGid, lppGid;
    if (!kobj::lookupGroup("zibolsys", &sysGid)) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "Mailbox <%s> GetSIDofGrp(zibolsys) failed", name);
        return false;
    }
    if (!kobj::lookupGroup("zibollpp", &lppGid)) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "Mailbox <%s> GetSIDofGrp(zibollpp) failed", name);
        return false;
    }
    sockaddr_un addr;
    if (!OSFillUnixAddress(c.path, &addr)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error creating Mailslot <%s>. GLE=%ld", name, static_cast<long>(ENAMETOOLONG));
        return false;
    }
    // Not in an object folder that someone outside the instance made.
    if (std::string why = kobj::prepareObjectDir(); !why.empty()) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mailbox <%s>: object folder not used: %s", name, why.c_str());
        errno = EPERM;
        return false;
    }
    if (!makeGroupDir(dir)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error creating Mailslot <%s>. GLE=%ld", name, static_cast<long>(errno));
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        !removeStaleMailslot(c.path, addr) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error creating Mailslot <%s>. GLE=%ld", name, static_cast<long>(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    if (int err = setMailslotAccess(c.path, sysGid, lppGid)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Set of SD for Mailbox <%s>  failed. GLE=%ld", name, static_cast<long>(err));
        unlink(c.path.c_str());
        close(fd);
        return false;
    }
    c.mailslot = fd;
    std::lock_guard<std::mutex> g(ownMailslots().lock);
    ownMailslots().paths.push_back(c.path);
    return true;
}

void forgetMailslot(const std::string& path) {
    std::lock_guard<std::mutex> g(ownMailslots().lock);
    auto& v = ownMailslots().paths;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == path) {
            v.erase(it);
            break;
        }
}

// A receiver's collector empties its mailslot at once, but the kernel keeps only
// a few records per socket: a burst may meet a full mailslot for a moment. The
// sender waits for room that short time once; a receiver that made none (it
// reads no more, for instance because it is stopped) is remembered, and later
// records to it are lost at once, until one goes in again.
constexpr int roomWaitMs = 100;

struct StuckReceivers {
    std::mutex lock;
    std::vector<long> pids;
    bool contains(long pid) {
        std::lock_guard<std::mutex> g(lock);
        for (long p : pids)
            if (p == pid) return true;
        return false;
    }
    void mark(long pid, bool stuck) {
        std::lock_guard<std::mutex> g(lock);
        for (auto it = pids.begin(); it != pids.end(); ++it)
            if (*it == pid) {
                if (!stuck) pids.erase(it);
                return;
            }
        if (stuck) {
            if (pids.size() >= 256) pids.erase(pids.begin());
            pids.push_back(pid);
        }
    }
};
StuckReceivers& stuckReceivers() {
    static StuckReceivers* s = new StuckReceivers;
    return *s;
}

ssize_t sendRecord(int fd, const SignalMessage& record) {
    ssize_t n;
    do n = send(fd, record.text, sizeof record.text, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
}

// Writes one record with the own process id as sender into the mailslot at
// path; a full mailslot loses it (see above).
bool writeToMailslot(const std::string& path, long targetPid, long number, int* error) {
    *error = 0;
    SignalMessage record;
    if (!encodeSignalMessage(number, static_cast<long>(getpid()), &record)) {
        *error = EMSGSIZE;
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error writing to mailslot. GLE=%ld", static_cast<long>(*error));
        return false;
    }
    sockaddr_un addr;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !OSFillUnixAddress(path, &addr) ||
        connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        *error = fd < 0 ? errno : (path.size() >= sizeof addr.sun_path ? ENAMETOOLONG : errno);
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error writing to mailslot-handle of PID <%ld>. GLE=%ld", targetPid,
                     static_cast<long>(*error));
        if (fd >= 0) close(fd);
        return false;
    }
    ssize_t n = sendRecord(fd, record);
    if (n < 0 && errno == EAGAIN && !stuckReceivers().contains(targetPid)) {
        pollfd room{fd, POLLOUT, 0};
        int ready;
        do ready = poll(&room, 1, roomWaitMs);
        while (ready < 0 && errno == EINTR);
        if (ready > 0) n = sendRecord(fd, record);
        else errno = EAGAIN;
        if (n < 0 && errno == EAGAIN) stuckReceivers().mark(targetPid, true);
    }
    if (n == static_cast<ssize_t>(sizeof record.text)) stuckReceivers().mark(targetPid, false);
    if (n != static_cast<ssize_t>(sizeof record.text)) {
        *error = n < 0 ? errno : EIO;
        if (*error == EAGAIN)
            QRX_OS_TRACE(QRX_TRC_ERROR, "Mailslot of PID <%ld> is full: signal <%ld> is lost.", targetPid, number);
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error writing to mailslot. GLE=%ld", static_cast<long>(*error));
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

// Reads what has arrived without waiting: SIGTERMs first, then mailslot records.
// A record is dropped when it is not a 1 to 10 byte record of two numbers, when
// the kernel reports another sender than its text, and (signal 99) when it does
// not come from the own process. False when the mailslot cannot be read.
bool collect(Core& c, std::deque<Received>* pending) {
    if (c.termFd >= 0) {
        int32_t pids[64];
        ssize_t n;
        while ((n = read(c.termFd, pids, sizeof pids)) > 0) {
            if (termClaimed.load()) continue;
            for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof pids[0]); ++i)
                pending->push_back({QRX_SIG_TERM, static_cast<long>(pids[i])});
        }
    }
    while (pending->size() < maxPending) {
        char buf[sizeof(SignalMessage)];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(c.mailslot, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            QRX_OS_TRACE(QRX_TRC_ERROR, "ReadFile() error. GLE=%ld", static_cast<long>(errno));
            return false;
        }
        // An empty or oversized datagram is no record.
        if (n == 0 || (msg.msg_flags & MSG_TRUNC)) continue;
        const ucred* cred = nullptr;
        for (cmsghdr* h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h))
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_CREDENTIALS)
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(h));
        long number = 0, sender = 0;
        if (!decodeSignalMessage(buf, static_cast<size_t>(n), &number, &sender)) continue;
        if (!cred || static_cast<long>(cred->pid) != sender) {
            QRX_OS_TRACE(QRX_TRC_WARN, "Signal <%ld> dropped: record names PID <%ld>, sent by PID <%ld>.", number,
                         sender, cred ? static_cast<long>(cred->pid) : 0L);
            continue;
        }
        if (number == QRX_SIG_STOP_READER && sender != c.ownPid) continue;
        pending->push_back({number, sender});
    }
    return true;
}

// Runs one signal; true when the reader is to end.
bool dispatch(Core& c, const Received& r) {
    c.lastSender.store(r.sender);
    if (c.readerPauseGuard.clear() != 0)
        QRX_OS_TRACE(QRX_TRC_ERROR, "clear for EvtSem to enable QRXOSSignal::pause failed.");
    if (r.number == QRX_SIG_STOP_READER) return true;
    if (r.number < 0 || r.number > QRX_SIG_MAX) return false;
    QRXSignalHandler h = c.handlers[r.number].load();
    if (h == QRX_SIG_IGN) return false;
    if (h) {
        h(static_cast<int>(r.number));
        return false;
    }
    if (r.number == QRX_SIG_KILL || r.number == QRX_SIG_TERM) osfacet_procsetup::endProcess(0);
    return false;
}

// Hands records to the reader; the end mark (signal 99, or a failed read as
// the number -1) is never dropped. True when the collector is to end.
bool handOver(Core& c, std::deque<Received>& got, bool failed) {
    bool end = failed;
    std::lock_guard<std::mutex> g(c.pendingLock);
    for (const Received& r : got) {
        const bool mark = r.number == QRX_SIG_STOP_READER;
        end = end || mark;
        if (mark || c.pending.size() < maxPending)
            c.pending.push_back(r);
        else
            QRX_OS_TRACE(QRX_TRC_ERROR, "Signal <%ld> from PID <%ld> lost: %zu signals wait.", r.number, r.sender,
                         c.pending.size());
    }
    if (failed) c.pending.push_back({-1, 0});
    got.clear();
    c.arrived.notify_one();
    return end;
}

void collectorLoop(Core& c) {
    std::deque<Received> got;
    for (;;) {
        pollfd fds[2] = {{c.mailslot, POLLIN, 0}, {c.termFd, POLLIN, 0}};
        int n = poll(fds, c.termFd >= 0 ? 2 : 1, -1);
        bool failed = n < 0 && errno != EINTR;
        if (failed) QRX_OS_TRACE(QRX_TRC_ERROR, "ReadFile() error. GLE=%ld", static_cast<long>(errno));
        if (!failed) failed = !collect(c, &got);
        if ((!got.empty() || failed) && handOver(c, got, failed)) return;
    }
}

void* collectorEntry(void* arg) {
    auto* held = static_cast<std::shared_ptr<Core>*>(arg);
    std::shared_ptr<Core> core = std::move(*held);
    delete held;
    collectorLoop(*core);
    return nullptr;
}

unsigned long readerLoop(Core& c) {
    c.reader.store(pthread_self());
    c.readerRunning.store(true);
    while (true) {
        Received r;
        {
            std::unique_lock<std::mutex> g(c.pendingLock);
            c.arrived.wait(g, [&] { return !c.pending.empty(); });
            r = c.pending.front();
            c.pending.pop_front();
        }
        if (r.number == -1 && r.sender == 0) break;  // the mailslot cannot be read
        if (dispatch(c, r)) break;
    }
    c.readerRunning.store(false);
    return 0;
}

void* readerEntry(void* arg) {
    auto* held = static_cast<std::shared_ptr<Core>*>(arg);
    std::shared_ptr<Core> core = std::move(*held);
    delete held;
    readerLoop(*core);
    return nullptr;
}

struct AlarmStart {
    std::shared_ptr<Core> core;
    long seconds;
    unsigned long seq;
};

// The length of an alarm's second: 1000 ms, unless the environment sets
// QRX_ALARM_SECOND_MS (10 to 1000), as tests do that would otherwise wait
// out whole seconds. Read once.
long alarmSecondMs() {
    static const long ms = SettingMs("QRX_ALARM_SECOND_MS", 10, 1000, 1000);
    return ms;
}

// Waits on its own handle of the alarm guard; signal 38 only on a time-out of
// the newest alarm.
void alarmBody(const std::shared_ptr<Core>& core, long seconds, unsigned long seq) {
    QRXOSEventSema guard;
    std::string name = "alarm" + std::to_string(core->ownPid);
    if (guard.open(name.c_str()) != 0) return;
    long rc = guard.wait(seconds * alarmSecondMs());
    if (rc == QRX_OS_TIMEOUT && core->alarmSeq.load() == seq) {
        int err;
        if (!writeToMailslot(core->path, core->ownPid, QRX_SIG_ALARM, &err))
            QRX_OS_TRACE(QRX_TRC_ERROR, "Error writing to mailslot. GLE=%ld", static_cast<long>(err));
    }
    guard.set();
}

void* alarmEntry(void* arg) {
    auto* start = static_cast<AlarmStart*>(arg);
    alarmBody(start->core, start->seconds, start->seq);
    delete start;
    return nullptr;
}

bool startDetached(void* (*entry)(void*), void* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(&t, &attr, entry, arg);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

// The first usable signal object of the process takes the real SIGTERM, unless
// the program has claimed it.
void takeTermRoute(Core* c) {
    if (termClaimed.load()) return;
    Core* none = nullptr;
    if (!termOwner.compare_exchange_strong(none, c)) return;
    if (termPipe[0] < 0 && pipe2(termPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        termOwner.store(nullptr);
        return;
    }
    c->termFd = termPipe[0];
    struct sigaction sa {};
    sa.sa_sigaction = onTermSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
}

void dropTermRoute(Core* c) {
    Core* owner = c;
    if (!termOwner.compare_exchange_strong(owner, nullptr)) return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

bool encodeSignalMessage(long number, long senderPid, SignalMessage* record) {
    char text[32];
    int n = snprintf(text, sizeof text, "%ld %ld", number, senderPid);
    if (n < 0 || n > static_cast<int>(sizeof record->text)) return false;
    std::memset(record->text, 0, sizeof record->text);
    std::memcpy(record->text, text, static_cast<size_t>(n));
    return true;
}

bool decodeSignalMessage(const void* bytes, size_t n, long* number, long* senderPid) {
    char text[sizeof(SignalMessage) + 1];
    if (n > sizeof(SignalMessage)) n = sizeof(SignalMessage);
    std::memcpy(text, bytes, n);
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    long a = std::strtol(text, &end, 10);
    if (end == text || errno != 0) return false;
    char* end2 = nullptr;
    long b = std::strtol(end, &end2, 10);
    if (end2 == end || errno != 0) return false;
    *number = a;
    *senderPid = b;
    return true;
}

QRXOSSignal::QRXOSSignal() : QRXOSSignal(Start::Now) {}

QRXOSSignal::QRXOSSignal(Start start) : core_(std::make_shared<Core>()) {
    setLastError(0);
    core_->ownPid = static_cast<long>(getpid());
    if (start == Start::Now) open();
}

void QRXOSSignal::open() {
    if (openState_.load() == kOpen) return;
    std::lock_guard<std::recursive_mutex> g(openLock_);
    // Open already, or being opened further up this thread's stack (its first
    // object use runs the process's set-up, which comes back here).
    if (openState_.load() != kClosed) return;
    openState_.store(kOpening);
    openNow();
    openState_.store(kOpen);
}

void QRXOSSignal::openNow() {
    Core& c = *core_;
    c.ownPid = static_cast<long>(getpid());
    if (!createMailslot(c)) {
        c.path.clear();
        QRX_OS_TRACE(QRX_TRC_ERROR, "Signal-Handling could not be actived.");
        return;
    }
    std::string pauseName = std::to_string(c.ownPid);
    long rc = c.pauseGuard.createLocale(pauseName.c_str());
    if (rc == 0) rc = c.pauseGuard.set();
    if (rc == 0) rc = c.readerPauseGuard.open(pauseName.c_str());
    if (rc == 0) c.usable = true;
    else QRX_OS_TRACE(QRX_TRC_ERROR, "Event guarding Sem <%s> not created. rc=%ld", pauseName.c_str(), rc);

    std::string alarmName = "alarm" + std::to_string(c.ownPid);
    rc = c.alarmGuard.createLocale(alarmName.c_str());
    if (rc == 0) rc = c.alarmGuard.set();
    if (rc == 0) c.alarmUsable = true;
    else QRX_OS_TRACE(QRX_TRC_ERROR, "Alarm guarding Sem <%s> not created. rc=%ld ", alarmName.c_str(), rc);

    if (c.usable) takeTermRoute(&c);
    auto* collectorCore = new std::shared_ptr<Core>(core_);
    if (!startDetached(collectorEntry, collectorCore)) {
        delete collectorCore;
        dropTermRoute(&c);
        QRX_OS_TRACE(QRX_TRC_ERROR, "Could not create signal read thread.");
        return;
    }
    c.readerRunning.store(true);
    if (!startDetached(readerEntry, new std::shared_ptr<Core>(core_))) {
        c.readerRunning.store(false);
        dropTermRoute(&c);
        QRX_OS_TRACE(QRX_TRC_ERROR, "Could not create signal read thread.");
        return;
    }
    c.haveReader = true;
    QRX_OS_TRACE(QRX_TRC_INFO, "Thread for Signal-Handling successfully started.");
}

QRXOSSignal::~QRXOSSignal() {
    Core& c = *core_;
    if (c.haveReader) {
        int err;
        writeToMailslot(c.path, c.ownPid, QRX_SIG_STOP_READER, &err);
    }
    {
        std::lock_guard<std::mutex> g(c.alarmLock);
        c.alarmSeq.fetch_add(1);
        if (c.alarmUsable) c.alarmGuard.clear();
    }
    dropTermRoute(&c);
    // A handler that ends the process from the reader thread comes through here
    // on that very thread; it must not wait for itself.
    bool onReader = c.haveReader && c.readerRunning.load() && pthread_equal(c.reader.load(), pthread_self());
    for (int i = 0; i < 100 && c.readerRunning.load() && !onReader; ++i) usleep(2000);
    if (!c.path.empty()) {
        unlink(c.path.c_str());
        forgetMailslot(c.path);
    }
    if (c.alarmUsable) c.alarmGuard.close();
    if (c.usable) c.pauseGuard.close();
    // The socket and the reader's handles go with the last holder of the core.
    core_.reset();
}

long QRXOSSignal::signal(long number, QRXSignalHandler handler) {
    open();
    setLastError(0);
    if (number < 0 || number > QRX_SIG_MAX) return QRX_SIG_FAILED;
    // An entry set while the object is being opened (by the set-up that its
    // opening starts) holds once it is open.
    if (!core_->usable && openState_.load() == kOpen) return QRX_SIG_FAILED;
    // SIGTERM reaches the 15 entry through the reader thread already.
    core_->handlers[number].store(handler);
    return 0;
}

long QRXOSSignal::kill(long pid, long number) {
    open();
    setLastError(0);
    Core& c = *core_;
    if (!c.usable) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Could not send Signal. Signal-Handling malfunctioning!");
        return QRX_SIG_FAILED;
    }
    if (number == QRX_SIG_ALIVE) {
        QRXOSResourceSema alive;
        std::string name = "_ZIBOL_ALIVE_" + std::to_string(pid);
        long rc = alive.open(name.c_str());
        if (rc == 0) {
            alive.close();
            setLastError(0);
            return 0;
        }
        setLastError(rc == QRX_OS_NOT_FOUND ? QRX_OS_PRC_GONE : QRX_OS_PRC_NOT_ALIVE);
        return QRX_SIG_NOT_ALIVE;
    }
    int err;
    const std::string path = pid == c.ownPid ? c.path : mailslotPathOf(pid);
    if (!writeToMailslot(path, pid, number, &err)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Kill for Signal <%ld> to PID <%ld> failed. GLE=%ld", number, pid,
                     static_cast<long>(err));
        setLastError(err);
        return QRX_SIG_FAILED;
    }
    return 0;
}

long QRXOSSignal::raise(long number) {
    open();
    setLastError(0);
    Core& c = *core_;
    if (!c.usable) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Could not raise Signal. Signal-Handling malfunctioning!");
        return QRX_SIG_FAILED;
    }
    QRX_OS_TRACE(QRX_TRC_INFO, "Raising Signal <%ld>", number);
    int err;
    if (!writeToMailslot(c.path, c.ownPid, number, &err)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Raise for Signal <%ld> failed. GLE=%ld", number, static_cast<long>(err));
        return QRX_SIG_FAILED;
    }
    return 0;
}

void QRXOSSignal::alarm(long seconds) {
    open();
    setLastError(0);
    Core& c = *core_;
    if (!c.usable || seconds <= 0) return;
    std::lock_guard<std::mutex> g(c.alarmLock);
    c.alarmDelay.store(seconds);
    unsigned long seq = c.alarmSeq.fetch_add(1) + 1;
    if (!c.alarmUsable) return;
    // Clearing releases a waiting alarm thread without signal; then the new one.
    c.alarmGuard.clear();
    c.alarmGuard.set();
    auto* start = new AlarmStart{core_, seconds, seq};
    if (!startDetached(alarmEntry, start)) {
        delete start;
        QRX_OS_TRACE(QRX_TRC_ERROR, "Could not create thread for alarm.");
    }
}

long QRXOSSignal::pause() {
    open();
    setLastError(0);
    Core& c = *core_;
    if (!c.usable) return QRX_SIG_FAILED;
    if (c.pauseGuard.wait(-1) != 0) QRX_OS_TRACE(QRX_TRC_ERROR, "Wait for EvtSem to enable QRXOSSignal::pause failed.");
    if (c.pauseGuard.set() != 0) QRX_OS_TRACE(QRX_TRC_ERROR, "Set for EvtSem to enable QRXOSSignal::pause failed.");
    return 0;
}

long QRXOSSignal::wait() {
    open();
    setLastError(0);
    if (!core_->usable) return -1;
    return core_->lastSender.load();
}

unsigned long QRXOSSignal::waitForSignal() {
    std::shared_ptr<Core> core = core_;
    if (core->mailslot < 0) return 0;
    return readerLoop(*core);
}

void QRXOSSignal::threadAlarm() {
    setLastError(0);
    std::shared_ptr<Core> core = core_;
    alarmBody(core, core->alarmDelay.load(), core->alarmSeq.load());
}

void QRXOSSignal::claimTermSignal() {
    termClaimed.store(true);
    Core* owner = termOwner.exchange(nullptr);
    if (!owner) return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
}

long QRXOSSignal::sweepMailslots() {
    const std::string dir = mailslotDir();
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    long removed = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string path = dir + "/" + name;
        sockaddr_un addr;
        if (!OSFillUnixAddress(path, &addr)) continue;
        struct stat before {};
        if (lstat(path.c_str(), &before) != 0 || !S_ISSOCK(before.st_mode)) continue;
        // Only a socket that nobody has bound refuses a connection.
        int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0) break;
        const int rc = connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        const int err = errno;
        close(probe);
        if (rc == 0 || err != ECONNREFUSED) continue;
        // A process that has just taken the same id may have bound a new one.
        struct stat now {};
        if (lstat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino && unlink(path.c_str()) == 0) ++removed;
    }
    closedir(d);
    if (removed) QRX_OS_TRACE(QRX_TRC_INFO, "%ld mailslots of ended processes removed.", removed);
    return removed;
}

extern "C" QRXOSSignal* getSignalEntryPoint() { return localSignals; }

extern "C" long setSignal(QRXOSSignal* object, int number, QRXSignalHandler handler) {
    return object ? object->signal(number, handler) : QRX_SIG_FAILED;
}

namespace osfacet_signals {

void unlinkOwnMailslots() {
    std::lock_guard<std::mutex> g(ownMailslots().lock);
    for (const std::string& p : ownMailslots().paths) unlink(p.c_str());
}

}  // namespace osfacet_signals
