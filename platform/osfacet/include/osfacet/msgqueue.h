// The message queue between processes: a bounded store of typed messages in one
// named shared segment, guarded by a named mutex, with a named event that wakes
// waiting receivers and a mutex held only by the creator, by which openers learn
// that the creator has gone. Flag values follow System V message queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "osfacet/kernelobj.h"
#include "osfacet/osbase.h"

// The record of the record-based operations: the type word, then the data bytes
// (the length argument of an operation counts the data bytes only).
struct Mesg {
    int32_t mtype;  // send: the type stored; receive: the type of the message taken
    char mtext[1];  // the data; the caller's buffer is as long as it needs
};
static_assert(offsetof(Mesg, mtext) == 4);

// One entry of the queue's table; six little-endian 32-bit words.
struct MsgQueueEntry {
    int32_t inUse;       // 1 for a queued message, 0 for the entry ending the table
    int32_t type;        // as given on send
    int32_t length;      // data bytes
    int32_t dataOffset;  // from byte 16 of the segment: 1740 + 128 x firstBlock
    int32_t firstBlock;  // 0 to 511
    int32_t blockCount;  // length / 128 + 1
};
static_assert(sizeof(MsgQueueEntry) == 24);

// Layout of the shared segment of one queue, as every process that creates or
// opens the queue maps it. All fields are naturally aligned, so there is no padding.
enum : int32_t {
    MSGQ_BLOCK_SIZE = 128,
    MSGQ_BLOCKS = 512,
    MSGQ_MAX_MESSAGES = 50,
    MSGQ_ENTRIES = MSGQ_MAX_MESSAGES + 1,
    MSGQ_MAX_LENGTH = 65535,
    MSGQ_DATA_OFFSET_BASE = 1740,  // data offset of block 0, counted from the entry count
};
struct MsgQueueSegment {
    uint32_t sendCounter;                  // +1 per successful send; 0 after a flush
    uint32_t sendWaiters;                  // receivers that may sleep on sendCounter now
    uint8_t reserved[8];                   // zero
    int32_t entryCount;                    // queued messages, 0 to 50
    char blockMap[MSGQ_BLOCKS];            // '0' free, '1' used; no terminator
    MsgQueueEntry entries[MSGQ_ENTRIES];   // oldest first; entries[entryCount].inUse == 0
    uint8_t data[MSGQ_BLOCKS * MSGQ_BLOCK_SIZE];
};
static_assert(offsetof(MsgQueueSegment, sendCounter) == 0);
static_assert(offsetof(MsgQueueSegment, entryCount) == 16);
static_assert(offsetof(MsgQueueSegment, blockMap) == 20);
static_assert(offsetof(MsgQueueSegment, entries) == 532);
static_assert(offsetof(MsgQueueSegment, data) == 1756);
static_assert(sizeof(MsgQueueSegment) == 67292);
static_assert(offsetof(MsgQueueSegment, data) == offsetof(MsgQueueSegment, entryCount) + MSGQ_DATA_OFFSET_BASE);

// Flags of msgget (the System V values); other bits, such as access modes, are ignored.
enum : long { MSGQ_IPC_CREAT = 0x200, MSGQ_IPC_EXCL = 0x400, MSGQ_IPC_NOWAIT = 0x800 };

// Reason codes of the queue (last error) and the negative results of msgrcv.
enum : long {
    MSGQ_RC_NOT_OPENED = 601,
    MSGQ_RC_CREATE_FAILED = 602,
    MSGQ_RC_SEMA_FAILED = 603,
    MSGQ_RC_NO_SPACE = 604,
    MSGQ_RC_FULL = 605,
};
enum : long {
    MSGQ_RCV_NO_MESSAGE = -2,
    MSGQ_RCV_TOO_LONG = -3,
    MSGQ_RCV_TIMEOUT = -4,
    MSGQ_RCV_PARTNER_GONE = -5,
    MSGQ_RCV_NOT_OPENED = -6,
};

// The platform's millisecond tick counter: the low 32 bits of CLOCK_MONOTONIC in
// ms (plus a test offset); it wraps after about 49.7 days. Receive deadlines use it.
uint32_t QRXOSTickCount();
// Test hook: shifts the tick counter so that it reads `tickNow` at once and goes
// on counting from there (used to put a receive across the wrap).
void QRXOSSetTickBase(uint32_t tickNow);

class QRXOSMessageQueue : public QRXOSBaseClass {
public:
    QRXOSMessageQueue();
    ~QRXOSMessageQueue() override;  // close
    QRXOSMessageQueue(const QRXOSMessageQueue&) = delete;
    QRXOSMessageQueue& operator=(const QRXOSMessageQueue&) = delete;

    // Opens (flags 0), opens or creates (0x200), or creates (0x200|0x400) the
    // queue `name`; a create takes over a queue whose creator has ended, also
    // while others still hold it open, and waits (at most 10 s) for the end of
    // a creator that the kernel is ending (killed, or a zombie whose files are
    // not yet closed); a created queue gives access to `group` and the system
    // account. 0 (also when already opened: nothing is done), or the reason:
    // 101, 183 (exclusive create of a living creator's queue), 601 (open: no queue),
    // 602, 603, or a reason of the kernel objects. Other flag values (non-zero
    // without 0x200) return 0 and open nothing.
    long msgget(const char* name, long flags, const char* group);

    // Queues `length` data bytes with `type` (flags ignored): 0; 12 with 601
    // (not opened, or an opener's queue taken over by a new creator); 8 with 605 (50 messages queued) or 604 (no run of free
    // blocks long enough; also for a length outside 0 to 65535).
    long msgsnd(long type, void* data, long length, long flags);
    long msgsnd(Mesg* record, long length, long flags);

    // Takes the oldest message of `type` (0: of any type) into buffer. Returns
    // its length, or -2 (none, timeout 0), -3 (longer than bufferLength: it
    // stays queued and `type` holds its type; a caller that must drop it
    // receives that type again with a 65535-byte buffer, which takes exactly
    // this message unless another reader took it meanwhile), -4 (timeout passed,
    // last error 121), -5 (the creator has gone, or the queue was taken over
    // by a new creator; never for the creator itself),
    // -6 (not opened, last error 601). timeout in ms: -1 no limit, 0 no wait.
    // On success `type` receives the message's type. flags are ignored.
    long msgrcv(void* buffer, long bufferLength, long& type, long flags, long timeout);
    // As above; the data go after the record's type word, which receives the
    // message's type when the result is greater than 0.
    long msgrcv(Mesg* record, long bufferLength, long type, long flags, long timeout);

    // True when a queue of that name exists (its queue lock can be opened).
    bool exists(const char* name);
    // Closes every object held (the creator first wakes waiting openers): 0, or
    // 8 when one of them fails to close; the object is unopened afterwards.
    long close();
    // The types of the queued messages, oldest first (empty when not opened), so
    // that a reader can take what is addressed to receivers that are gone.
    std::vector<long> queuedTypes();
    // Empties the queue and resets both counters: 0; 8 with 601 (not opened).
    long flush();
    // The process that created the opened queue; 0 when none is opened.
    long creatorPid();
    // The account that made the opened queue (-1 when none is opened): the
    // proof of who serves a queue opened by name (osfacet/serverproof.h).
    long ownerUid();
    // True when the queue's name now leads to another queue's segment (a new
    // creator took the name over): this one is read by nobody any more.
    bool replaced();
    // True when the queue's creator has ended or its name leads to another
    // queue: an opener then holds a queue nobody else reaches.
    bool partnerGone();

private:
    void deriveNames(const char* name);
    long create(const char* name, const char* group);
    long open(const char* name);
    long openOnce(const char* name);
    // Opens the lock and the empty event and checks the alive mark: 0, or the
    // reason of the first that failed (187 while the creator is still making them).
    long openCompanions();
    // Closes the watch of the alive lock and of the creator.
    void closeWatches();
    // The partner check by the alive lock's name (the namespace lock, an open
    // and a close): where the watches could not be had.
    bool aliveLockGone();
    // Takes the queue lock and repairs a segment left inconsistent by a holder
    // that ended in the middle of a change.
    void lockQueue();
    void unlockQueue();
    bool segmentSound() const;
    void resetSegment();
    // The segment of that name exists but its creator has ended (or the kernel
    // is ending it: its end is waited for): frees the names for a new queue
    // (true), or false when the creator lives.
    bool takeOverAbandoned();

    int opened_ = 0;
    static constexpr long segmentSize_ = sizeof(MsgQueueSegment);
    std::unique_ptr<QRXOSNamedSharedMemory> segmentObj_;
    std::unique_ptr<QRXOSMutex> queueLock_;
    std::unique_ptr<QRXOSMutex> aliveLock_;  // only in the creating object
    std::unique_ptr<QRXOSEventSema> emptyEvent_;
    // The alive lock's object file watched without a hold (its link count
    // falls to 0 when the lock leaves its name), and the creator's process
    // (readable once it has ended; an opener's only): the partner check looks
    // at them instead of opening the lock by name each time.
    int aliveWatch_ = -1;
    int creatorEnd_ = -1;
    MsgQueueSegment* segment_ = nullptr;
    std::string queueName_, segmentName_, queueLockName_, emptyEventName_, aliveLockName_;
};
