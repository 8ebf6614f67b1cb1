// QRXOSMessageQueue: the typed message queue in a named shared segment. Every read
// or change of the segment happens under the queue lock; receivers wait in
// rounds (at most 50 ms on the send counter while other types are queued, at
// most 500 ms on the empty event while the queue is empty, or the time of
// QRX_MSGQ_PARTNER_LOOK_MS) and, when they only opened the queue, test each
// round whether the creator still holds the alive lock.
#include "osfacet/msgqueue.h"

#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <climits>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basetool/settingms.h"

namespace {

std::atomic<uint32_t> tickOffset{0};

// The round of a receiver on an empty queue, after which an opener looks
// whether the creator still lives: 500 ms, unless QRX_MSGQ_PARTNER_LOOK_MS
// sets 10 to 500 (tests shorten it, so that a request processor whose
// requester was killed ends without waiting out the round). Read once.
long emptyRoundMs() {
    static const long ms = SettingMs("QRX_MSGQ_PARTNER_LOOK_MS", 10, 500, 500);
    return ms;
}

uint32_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// The entry count and the send counter are read without the lock in the wait
// loop (as hints), so they are always accessed atomically.
int32_t loadCount(MsgQueueSegment* s) { return std::atomic_ref<int32_t>(s->entryCount).load(std::memory_order_acquire); }
uint32_t loadCounter(MsgQueueSegment* s) {
    return std::atomic_ref<uint32_t>(s->sendCounter).load(std::memory_order_acquire);
}
void storeCount(MsgQueueSegment* s, int32_t v) {
    std::atomic_ref<int32_t>(s->entryCount).store(v, std::memory_order_release);
}
void storeCounter(MsgQueueSegment* s, uint32_t v) { std::atomic_ref<uint32_t>(s->sendCounter).store(v); }

// The send counter is also a futex word of the shared segment: a receiver that
// waits for a type while others are queued sleeps on it until the next send
// (or ms), so that an answer on a queue that also holds the request is taken
// at once rather than at the next poll. The sleeper is counted while it may
// sleep, and a send wakes only when one is: the count is raised before the
// wait reads the counter and read after the send raised it, so either the
// send sees the sleeper or the sleeper's wait sees the new count.
void waitForSend(MsgQueueSegment* s, uint32_t seen, long ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    std::atomic_ref<uint32_t> waiters(s->sendWaiters);
    waiters.fetch_add(1);
    syscall(SYS_futex, &s->sendCounter, FUTEX_WAIT, seen, &wait, nullptr, 0);
    waiters.fetch_sub(1);
}
void wakeReceivers(MsgQueueSegment* s) {
    if (std::atomic_ref<uint32_t>(s->sendWaiters).load() != 0)
        syscall(SYS_futex, &s->sendCounter, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

constexpr int32_t blocksFor(long length) { return static_cast<int32_t>(length / MSGQ_BLOCK_SIZE + 1); }

// How long a create waits for the end of a queue's creator that the kernel is
// ending: a killed process holds its objects until the kernel has closed its
// files, which on a loaded machine (or while it dumps core) takes a while.
constexpr int endingCreatorWaitMs = 10000;

// The kernel's task flag of a process that has begun to exit (/proc/<pid>/stat).
constexpr unsigned long kernelExitingFlag = 0x4;

// True when a signal mask line of /proc/<pid>/status ("SigPnd:", "ShdPnd:")
// holds SIGKILL.
bool killPending(const char* line, const char* label) {
    unsigned long long mask = 0;
    const size_t n = std::strlen(label);
    return std::strncmp(line, label, n) == 0 && std::sscanf(line + n, "%llx", &mask) == 1 &&
           (mask & (1ULL << (SIGKILL - 1))) != 0;
}

// True when the kernel is ending the process: a kill is on its way to it, it
// has begun to exit, or it is a zombie (also one whose last threads are still
// closing what it held). Such a process never serves its queue again.
bool processEnding(long pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    char line[512];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // The command name in parentheses may hold blanks and parentheses itself.
    const char* fields = std::strrchr(line, ')');
    char state = 0;
    unsigned long flags = 0;
    if (!fields || std::sscanf(fields + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
    if (state == 'Z' || state == 'X' || (flags & kernelExitingFlag) != 0) return true;
    std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
    f = std::fopen(path, "re");
    if (!f) return false;
    bool pending = false;
    while (!pending && std::fgets(line, sizeof line, f))
        pending = killPending(line, "SigPnd:") || killPending(line, "ShdPnd:");
    std::fclose(f);
    return pending;
}

// Waits until the process of the pidfd has ended (a zombie counts: its files
// are closed), at most ms: true when it has.
bool waitForEnd(int pidfd, int ms) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        pollfd p{pidfd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(std::max(0L, ms - spent)));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

}  // namespace

uint32_t QRXOSTickCount() { return monotonicMs() + tickOffset.load(std::memory_order_relaxed); }

void QRXOSSetTickBase(uint32_t tickNow) { tickOffset.store(tickNow - monotonicMs(), std::memory_order_relaxed); }

QRXOSMessageQueue::QRXOSMessageQueue() = default;

QRXOSMessageQueue::~QRXOSMessageQueue() { close(); }

void QRXOSMessageQueue::deriveNames(const char* name) {
    queueName_ = name ? name : "";
    segmentName_ = queueName_ + "/SharedMem";
    queueLockName_ = queueName_ + "/QueueSema";
    emptyEventName_ = queueName_ + "/EmptySem";
    aliveLockName_ = queueName_ + "/AliveSem";
}

long QRXOSMessageQueue::msgget(const char* name, long flags, const char* group) {
    setLastError(0);
    if (opened_) return 0;
    const long mode = flags & (MSGQ_IPC_CREAT | MSGQ_IPC_EXCL);
    long rc;
    if (mode == 0) {
        rc = open(name);
    } else if (mode == MSGQ_IPC_CREAT) {
        rc = open(name);
        if (rc != 0) rc = create(name, group);
        // Another process made it between the two: its queue is opened.
        if (rc == QRX_OS_EXISTS) rc = open(name);
    } else if (mode == (MSGQ_IPC_CREAT | MSGQ_IPC_EXCL)) {
        rc = create(name, group);
    } else {
        return 0;  // exclusive without create: no caller asks for it
    }
    if (rc != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "msgget for MsgQ <%s> failed.", queueName_.c_str());
        setLastError(rc);
    }
    return rc;
}

long QRXOSMessageQueue::create(const char* name, const char* group) {
    deriveNames(name);

    segmentObj_ = std::make_unique<QRXOSNamedSharedMemory>();
    void* address = segmentObj_->create(segmentName_.c_str(), segmentSize_, group);
    if (!address && segmentObj_->getLastError() == QRX_OS_SHM_EXISTS && takeOverAbandoned()) {
        segmentObj_ = std::make_unique<QRXOSNamedSharedMemory>();
        address = segmentObj_->create(segmentName_.c_str(), segmentSize_, group);
    }
    if (!address) {
        long reason = segmentObj_->getLastError() == QRX_OS_SHM_EXISTS ? static_cast<long>(QRX_OS_EXISTS)
                                                                        : static_cast<long>(MSGQ_RC_CREATE_FAILED);
        QRX_OS_TRACE(QRX_TRC_ERROR, "Shr Mem for MsgQ <%s> could not be created.", queueName_.c_str());
        segmentObj_.reset();
        close();
        return reason;
    }

    queueLock_ = std::make_unique<QRXOSMutex>();
    if (queueLock_->create(queueLockName_.c_str(), group) != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem Sem for MsgQ <%s> could not be created.", queueName_.c_str());
        queueLock_.reset();
        close();
        return MSGQ_RC_SEMA_FAILED;
    }
    emptyEvent_ = std::make_unique<QRXOSEventSema>();
    long rc = emptyEvent_->create(emptyEventName_.c_str(), group);
    if (rc != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EmptySem could not be created. rc=%ld", rc);
        emptyEvent_.reset();
        close();
        return MSGQ_RC_SEMA_FAILED;
    }
    rc = emptyEvent_->set();
    if (rc != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EmptySem could not be requested initially. rc=%ld", rc);
        close();
        return MSGQ_RC_SEMA_FAILED;
    }
    // The alive lock is what an opener waits for: the segment is set up before
    // it appears, or the setup could wipe a message sent right after an open.
    segment_ = static_cast<MsgQueueSegment*>(address);
    queueLock_->request();
    resetSegment();
    queueLock_->clear();
    aliveLock_ = std::make_unique<QRXOSMutex>();
    rc = aliveLock_->create(aliveLockName_.c_str(), group);
    if (rc != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Alive Sem could not be created. rc=%ld", rc);
        aliveLock_.reset();
        close();
        return MSGQ_RC_SEMA_FAILED;
    }
    aliveWatch_ = aliveLock_->watchDescriptor();
    opened_ = 1;
    return 0;
}

bool QRXOSMessageQueue::takeOverAbandoned() {
    QRXOSNamedSharedMemory old;
    if (!old.open(segmentName_.c_str())) return true;  // gone meanwhile: create it anew
    const long creator = old.creatorPid();
    old.close();
    // The kernel's word on the creator: no process of its pid any more, or
    // its pidfd readable (a zombie counts), is an end. Watched from here on,
    // so that the looks below cannot meet another process given the pid since.
    const int creatorEnd = creator > 0 ? static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(creator), 0)) : -1;
    bool creatorEnded = creator > 0 && creatorEnd < 0 && errno == ESRCH;
    if (creatorEnd >= 0) creatorEnded = waitForEnd(creatorEnd, 0);
    bool abandoned = true;
    // A creator makes its alive lock just after the segment: give one that is
    // still at it a moment.
    for (int attempt = 0; attempt < 100 && !creatorEnded; ++attempt) {
        QRXOSMutex alive;
        if (alive.open(aliveLockName_.c_str()) == 0) {
            alive.close();
            // A creator that the kernel is ending holds its queue until its
            // files are closed: its end is waited for. Any other is a living
            // creator. (Once the creator has ended, others that look at the
            // alive lock a moment, or are ending themselves, may still hold it.)
            abandoned = creatorEnd >= 0 && processEnding(creator);
            if (abandoned && !waitForEnd(creatorEnd, endingCreatorWaitMs)) {
                QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s>: its ending creator (PID %ld) did not end within %d ms.",
                             queueName_.c_str(), creator, endingCreatorWaitMs);
                abandoned = false;
            }
            break;
        }
        QRXOSResourceSema lives;
        const std::string mark = "_ZIBOL_ALIVE_" + std::to_string(creator);
        const bool creatorLives = creator > 0 && lives.open(mark.c_str()) == 0;
        if (creatorLives) lives.close();
        if (!creatorLives && attempt > 0) break;
        usleep(2000);
    }
    if (creatorEnd >= 0) ::close(creatorEnd);
    if (!abandoned) return false;
    QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> abandoned by its creator (PID %ld): taken over.", queueName_.c_str(),
                 creator);
    // Its holders keep the old objects; only the names pass to the new queue.
    for (const std::string* n : {&segmentName_, &queueLockName_, &emptyEventName_, &aliveLockName_})
        QRXOSReleaseObjectName(n->c_str(), creator);
    return true;
}

long QRXOSMessageQueue::creatorPid() { return segmentObj_ ? segmentObj_->creatorPid() : 0; }

long QRXOSMessageQueue::ownerUid() { return segmentObj_ ? segmentObj_->ownerUid() : -1; }

bool QRXOSMessageQueue::replaced() { return segmentObj_ && segmentObj_->replaced(); }

long QRXOSMessageQueue::open(const char* name) {
    // The name can pass to a new queue while this open waits for the
    // companions: the segment mapped is then the old one's, and the open
    // starts again on the new queue.
    for (int round = 0;; ++round) {
        const long rc = openOnce(name);
        if (rc != 0 || !replaced()) return rc;
        close();
        if (round >= 10) return MSGQ_RC_NOT_OPENED;
    }
}

long QRXOSMessageQueue::openOnce(const char* name) {
    deriveNames(name);

    segmentObj_ = std::make_unique<QRXOSNamedSharedMemory>();
    void* address = segmentObj_->open(segmentName_.c_str());
    if (!address) {
        long segmentRc = segmentObj_->getLastError();
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> could not be opened. rc=%ld", queueName_.c_str(), segmentRc);
        segmentObj_.reset();
        close();
        return segmentRc == QRX_OS_ACCESS_DENIED ? static_cast<long>(QRX_OS_ACCESS_DENIED)
                                                 : static_cast<long>(MSGQ_RC_NOT_OPENED);
    }
    // The creator makes the segment first and its lock, event and alive mark
    // after it: an open that falls in between waits a little for them, and a
    // queue that stays incomplete counts as not there (601), not as broken.
    for (int attempt = 0;; ++attempt) {
        long rc = openCompanions();
        if (rc == 0) break;
        if (rc != QRX_OS_NOT_FOUND || attempt >= 100) {
            close();
            return rc == QRX_OS_NOT_FOUND ? static_cast<long>(MSGQ_RC_NOT_OPENED)
                                          : static_cast<long>(MSGQ_RC_SEMA_FAILED);
        }
        usleep(2000);
    }
    segment_ = static_cast<MsgQueueSegment*>(address);
    opened_ = 1;
    return 0;
}

long QRXOSMessageQueue::openCompanions() {
    queueLock_ = std::make_unique<QRXOSMutex>();
    if (queueLock_->open(queueLockName_.c_str()) != 0) {
        long rc = queueLock_->getLastError();
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ Sem <%s> could not be opened. GLE=%ld", queueLockName_.c_str(), rc);
        queueLock_.reset();
        return rc;
    }
    emptyEvent_ = std::make_unique<QRXOSEventSema>();
    if (emptyEvent_->open(emptyEventName_.c_str()) != 0) {
        long rc = emptyEvent_->getLastError();
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ Sem <%s> could not be opened. GLE=%ld", emptyEventName_.c_str(), rc);
        emptyEvent_.reset();
        queueLock_.reset();
        return rc;
    }
    // The creator is watched from before the look at its alive lock, so that
    // the watch cannot meet another process given the pid since.
    closeWatches();
    const long creator = segmentObj_->creatorPid();
    if (creator > 0) creatorEnd_ = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(creator), 0));
    QRXOSMutex alive;
    if (alive.open(aliveLockName_.c_str()) != 0) {
        closeWatches();
        emptyEvent_.reset();
        queueLock_.reset();
        return QRX_OS_NOT_FOUND;
    }
    aliveWatch_ = alive.watchDescriptor();
    alive.close();
    return 0;
}

void QRXOSMessageQueue::closeWatches() {
    for (int* fd : {&aliveWatch_, &creatorEnd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// The count of sleeping receivers stays: they still sleep on the counter.
void QRXOSMessageQueue::resetSegment() {
    storeCounter(segment_, 0);
    storeCount(segment_, 0);
    std::memset(segment_->reserved, 0, sizeof segment_->reserved);
    std::memset(segment_->blockMap, '0', sizeof segment_->blockMap);
    std::memset(segment_->entries, 0, sizeof segment_->entries);
    std::memset(segment_->data, 0, sizeof segment_->data);
}

// True when the counters, the entries and the map agree: every queued entry
// lies inside the data area, no two overlap, and the map marks exactly their
// blocks. A process that ended in the middle of a send or receive (the lock
// then passes on as abandoned) can leave it otherwise.
bool QRXOSMessageQueue::segmentSound() const {
    const MsgQueueSegment& s = *segment_;
    const int32_t count = s.entryCount;
    if (count < 0 || count > MSGQ_MAX_MESSAGES || s.entries[count].inUse != 0) return false;
    char expected[MSGQ_BLOCKS];
    std::memset(expected, '0', sizeof expected);
    for (int32_t k = 0; k < count; ++k) {
        const MsgQueueEntry& e = s.entries[k];
        if (e.inUse != 1 || e.length < 0 || e.length > MSGQ_MAX_LENGTH || e.blockCount != blocksFor(e.length) ||
            e.firstBlock < 0 || e.firstBlock > MSGQ_BLOCKS - e.blockCount ||
            e.dataOffset != MSGQ_DATA_OFFSET_BASE + MSGQ_BLOCK_SIZE * e.firstBlock)
            return false;
        for (int32_t b = e.firstBlock; b < e.firstBlock + e.blockCount; ++b) {
            if (expected[b] == '1') return false;
            expected[b] = '1';
        }
    }
    return std::memcmp(expected, s.blockMap, sizeof expected) == 0;
}

void QRXOSMessageQueue::lockQueue() {
    // The result is not looked at: an abandoned lock is granted, and the
    // segment is checked below in either case.
    queueLock_->request();
    if (!segmentSound()) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> found inconsistent (%ld,%lu); emptied.", queueName_.c_str(),
                     static_cast<long>(segment_->entryCount), static_cast<unsigned long>(segment_->sendCounter));
        resetSegment();
    }
}

void QRXOSMessageQueue::unlockQueue() { queueLock_->clear(); }

long QRXOSMessageQueue::msgsnd(long type, void* data, long length, long /*flags*/) {
    setLastError(0);
    if (!opened_) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "MsgQ <%s> not created", queueName_.c_str());
        setLastError(MSGQ_RC_NOT_OPENED);
        return 12;
    }
    // A queue taken over by a new creator: nobody reads this one any more.
    if (!aliveLock_ && replaced()) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> was taken over by a new creator; open it again.", queueName_.c_str());
        setLastError(MSGQ_RC_NOT_OPENED);
        return 12;
    }
    lockQueue();
    const int32_t count = segment_->entryCount;
    if (count >= MSGQ_MAX_MESSAGES) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> full, >49 entries (%ld,%lu)", queueName_.c_str(),
                     static_cast<long>(count), static_cast<unsigned long>(segment_->sendCounter));
        unlockQueue();
        setLastError(MSGQ_RC_FULL);
        return 8;
    }
    // First fit over the map; a length outside 0 to 65535 fits nowhere.
    const int32_t need = length < 0 || length > MSGQ_MAX_LENGTH ? MSGQ_BLOCKS + 1 : blocksFor(length);
    int32_t first = -1;
    for (int32_t i = 0, run = 0; i < MSGQ_BLOCKS; ++i) {
        run = segment_->blockMap[i] == '0' ? run + 1 : 0;
        if (run == need) {
            first = i - need + 1;
            break;
        }
    }
    if (first < 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> full, no space in dataarea (%ld,%lu)", queueName_.c_str(),
                     static_cast<long>(count), static_cast<unsigned long>(segment_->sendCounter));
        unlockQueue();
        setLastError(MSGQ_RC_NO_SPACE);
        return 8;
    }
    if (length > 0) std::memcpy(segment_->data + MSGQ_BLOCK_SIZE * first, data, static_cast<size_t>(length));
    std::memset(segment_->blockMap + first, '1', static_cast<size_t>(need));
    MsgQueueEntry& e = segment_->entries[count];
    e.inUse = 1;
    e.type = static_cast<int32_t>(type);
    e.length = static_cast<int32_t>(length);
    e.dataOffset = MSGQ_DATA_OFFSET_BASE + MSGQ_BLOCK_SIZE * first;
    e.firstBlock = first;
    e.blockCount = need;
    segment_->entries[count + 1].inUse = 0;
    storeCount(segment_, count + 1);
    storeCounter(segment_, segment_->sendCounter + 1);
    unlockQueue();
    // After the release, so that woken receivers do not meet the lock held.
    wakeReceivers(segment_);
    emptyEvent_->clear();
    return 0;
}

long QRXOSMessageQueue::msgsnd(Mesg* record, long length, long flags) {
    return msgsnd(record->mtype, record->mtext, length, flags);
}

// Only the creator holds the alive lock for long: the lock leaves its name
// when the creator closes the queue or a new creator takes the name over, and
// a killed creator's lock stays behind with nobody holding it until the next
// open of the name, so its process is watched too.
bool QRXOSMessageQueue::partnerGone() {
    if (replaced()) return true;
    const bool creator = aliveLock_ != nullptr;
    if (aliveWatch_ < 0 || (!creator && creatorEnd_ < 0)) return aliveLockGone();
    struct stat st {};
    if (fstat(aliveWatch_, &st) != 0 || st.st_nlink == 0) return true;
    return !creator && waitForEnd(creatorEnd_, 0);
}

bool QRXOSMessageQueue::aliveLockGone() {
    QRXOSMutex alive;
    if (alive.open(aliveLockName_.c_str()) != 0) return true;
    alive.close();
    return false;
}

long QRXOSMessageQueue::msgrcv(void* buffer, long bufferLength, long& type, long /*flags*/, long timeout) {
    setLastError(0);
    // Ticks are 32 bits: a longer time-out could not be told from a short one.
    const bool limited = timeout != -1;
    if (timeout > INT32_MAX) timeout = INT32_MAX;
    uint32_t start = 0, deadline = 0;
    bool wraps = false;
    if (limited) {
        start = QRXOSTickCount();
        deadline = start + static_cast<uint32_t>(timeout);
        wraps = deadline < start;  // the counter wraps before the deadline
    }
    auto beforeDeadline = [&](uint32_t now) {
        return wraps ? (now >= start || now < deadline) : (start <= now && now < deadline);
    };
    if (!opened_) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "MsgQ <%s> not yet created/opend", queueName_.c_str());
        setLastError(MSGQ_RC_NOT_OPENED);
        return MSGQ_RCV_NOT_OPENED;
    }
    const bool creator = aliveLock_ != nullptr;
    const long wanted = type;
    if (!creator && replaced()) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> was taken over by a new creator; open it again.", queueName_.c_str());
        setLastError(MSGQ_RCV_PARTNER_GONE);
        return MSGQ_RCV_PARTNER_GONE;
    }

    for (;;) {
        lockQueue();
        const uint32_t seen = segment_->sendCounter;
        const int32_t count = segment_->entryCount;
        int32_t k = -1;
        if (count == 0) {
            emptyEvent_->set();
            unlockQueue();
            QRX_OS_QTRACE(QRX_TRC_INFO, "No Msg in Q <%s>. No=%ld, Cnt=%lu", queueName_.c_str(),
                          static_cast<long>(count), static_cast<unsigned long>(seen));
        } else {
            if (wanted == 0) {
                k = 0;
            } else {
                for (int32_t i = 0; i < count; ++i) {
                    if (segment_->entries[i].type == wanted) {
                        k = i;
                        break;
                    }
                }
            }
            if (k < 0) {
                unlockQueue();
                QRX_OS_QTRACE(QRX_TRC_INFO, "No Msg of type %ld in Q <%s>. No=%ld, Cnt=%lu", wanted,
                              queueName_.c_str(), static_cast<long>(count), static_cast<unsigned long>(seen));
            }
        }

        if (k >= 0) {
            const MsgQueueEntry e = segment_->entries[k];
            type = e.type;
            if (e.length > bufferLength) {
                unlockQueue();
                QRX_OS_QTRACE(QRX_TRC_ERROR, "msg too long: Q <%s> %ld:%ld", queueName_.c_str(),
                              static_cast<long>(e.length), bufferLength);
                setLastError(MSGQ_RCV_TOO_LONG);
                return MSGQ_RCV_TOO_LONG;
            }
            const uint8_t* from = reinterpret_cast<const uint8_t*>(&segment_->entryCount) + e.dataOffset;
            if (e.length > 0) std::memcpy(buffer, from, static_cast<size_t>(e.length));
            std::memset(segment_->blockMap + e.firstBlock, '0', static_cast<size_t>(e.blockCount));
            // The following entries move down, the ending entry included.
            std::memmove(&segment_->entries[k], &segment_->entries[k + 1],
                         static_cast<size_t>(count - k) * sizeof(MsgQueueEntry));
            storeCount(segment_, count - 1);
            unlockQueue();
            return e.length;
        }

        if (timeout == 0) {
            setLastError(MSGQ_RCV_NO_MESSAGE);
            return MSGQ_RCV_NO_MESSAGE;
        }
        for (;;) {
            bool woken = false;
            if (loadCount(segment_) == 0) {
                long waitMs = emptyRoundMs();
                if (limited) {
                    const uint32_t now = QRXOSTickCount();
                    waitMs = beforeDeadline(now) ? std::min<long>(emptyRoundMs(), static_cast<uint32_t>(deadline - now))
                                                 : 0;
                }
                woken = emptyEvent_->wait(waitMs) != QRX_OS_TIMEOUT;
            } else {
                waitForSend(segment_, seen, 50);  // messages of other types are queued
            }
            // Any change of the counter (a flush resets it, and it wraps) is news.
            if (loadCounter(segment_) != seen) break;
            const uint32_t now = QRXOSTickCount();
            if (limited && !beforeDeadline(now)) {
                QRX_OS_QTRACE(QRX_TRC_INFO, "Q <%s>: timeout ! (S:%lu,E:%lu,C:%lu)", queueName_.c_str(),
                              static_cast<unsigned long>(start), static_cast<unsigned long>(deadline),
                              static_cast<unsigned long>(now));
                setLastError(QRX_OS_TIMEOUT);
                return MSGQ_RCV_TIMEOUT;
            }
            if (!creator && partnerGone()) {
                QRX_OS_TRACE(QRX_TRC_ERROR, "MsgQ <%s> lost its partner! (broken pipe)", queueName_.c_str());
                emptyEvent_->clear();  // other waiters notice too
                setLastError(MSGQ_RCV_PARTNER_GONE);
                return MSGQ_RCV_PARTNER_GONE;
            }
            if (woken) break;
        }
    }
}

long QRXOSMessageQueue::msgrcv(Mesg* record, long bufferLength, long type, long flags, long timeout) {
    long taken = type;
    long n = msgrcv(record->mtext, bufferLength, taken, flags, timeout);
    if (n > 0) record->mtype = static_cast<int32_t>(taken);
    return n;
}

bool QRXOSMessageQueue::exists(const char* name) {
    QRXOSMutex lock;
    std::string lockName = std::string(name ? name : "") + "/QueueSema";
    if (lock.open(lockName.c_str()) != 0) return false;
    lock.close();
    return true;
}

std::vector<long> QRXOSMessageQueue::queuedTypes() {
    std::vector<long> types;
    if (!opened_) return types;
    lockQueue();
    for (int32_t i = 0; i < segment_->entryCount && i < MSGQ_MAX_MESSAGES; ++i) types.push_back(segment_->entries[i].type);
    unlockQueue();
    return types;
}

long QRXOSMessageQueue::flush() {
    setLastError(0);
    if (!opened_) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "MsgQ <%s> not created", queueName_.c_str());
        setLastError(MSGQ_RC_NOT_OPENED);
        return 8;
    }
    queueLock_->request();
    resetSegment();
    queueLock_->clear();
    return 0;
}

long QRXOSMessageQueue::close() {
    setLastError(0);
    long result = 0;
    long reason = 0;
    auto failed = [&](long rc) {
        result = 8;
        if (!reason) reason = rc;
    };
    // Waiting openers wake at once and find the alive lock gone.
    if (aliveLock_ && emptyEvent_) emptyEvent_->clear();
    if (emptyEvent_) {
        long rc = emptyEvent_->close();
        if (rc != 0) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "EmptySem<%s> not closed. rc=%ld", emptyEventName_.c_str(), rc);
            failed(rc);
        }
        emptyEvent_.reset();
    }
    if (aliveLock_) {
        long rc = aliveLock_->close();
        if (rc != 0) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "AliveSem<%s> not closed. rc=%ld", aliveLockName_.c_str(), rc);
            failed(rc);
        }
        aliveLock_.reset();
    }
    if (segmentObj_) {
        long rc = segmentObj_->close();
        if (rc != 0) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem<%s> not closed. rc=%ld", segmentName_.c_str(), rc);
            failed(rc);
        }
        segmentObj_.reset();
    }
    if (queueLock_) {
        long rc = queueLock_->close();
        if (rc != 0) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "QSem<%s> not closed. rc=%ld", queueLockName_.c_str(), rc);
            failed(rc);
        }
        queueLock_.reset();
    }
    closeWatches();
    segment_ = nullptr;
    opened_ = 0;
    if (result) setLastError(reason);
    return result;
}
