// BzvLinkSet: the object through which a process of the attachment reaches
// both sides. Towards Vexline it holds the connection and the handles of the
// opened queues; towards the local system the application API session and, in
// the parent, the event semaphores of the local send queues. Every operation
// takes a queue by its place in the profile (a section and a queue kind),
// never by a name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvattach/bzvconfig.h"
#include "qvattach/bzvmessage.h"
#include "vexline/qv.h"

namespace kobj {
class Mutex;
}

// The name of the run guard that the child of an instance name holds while it lives.
std::string BzvRunGuardName(const std::string& zblName);

// The queues of a section.
enum : int {
    BZV_Q_REFERENCE = 1,   // common, Vexline
    BZV_Q_INITIATION = 2,  // common, Vexline
    BZV_Q_TRANSACTION = 3, // common, Vexline
    BZV_Q_DEAD_LETTER = 4, // common, Vexline
    BZV_Q_RECEIVE = 5,     // link, Vexline
    BZV_Q_SEND = 6,        // link, Vexline
    BZV_Q_WAIT = 7,        // link, local
    BZV_Q_DATAGRAM = 8,    // link, local datagram receive queue
    BZV_Q_REQUEST = 9,     // link, local request receive queue
    BZV_Q_LOCAL_SEND = 10, // link, local send queue by number
};
constexpr int BZV_NO_SENDQ = -1;

// Results of the operations beside 0.
enum : int {
    BZV_RC_FAILED = 1,
    BZV_RC_ROUTING = 51,
    BZV_RC_TRUNCATED = 208,
    BZV_RC_EMPTY = 500,
    BZV_RC_QUIESCING = 501,
    BZV_RC_DEAD_LETTERED = 504,
};
// Bits of a local put's error code: a field could not be written; a check refused the message.
enum : int { BZV_RC_FIELD_BIT = 0x1000, BZV_RC_CHECK_BIT = 0x2000 };

// Syncpoint flags.
enum : int {
    BZV_SP_COMMIT = 0x01,
    BZV_SP_VEXLINE = 0x10,
    BZV_SP_RELEASE = 0x20,
    BZV_SP_ROUTE = 0x40,
    BZV_SP_REFUSED = 0xFF8C,
};
// Put flags of a local put.
enum : int { BZV_PUT_ADD = 1, BZV_PUT_ROUTE = 2, BZV_PUT_SWIFT_CHECK = 4 };
// Keep of a local put: the message stays locked afterwards.
constexpr int BZV_KEEP = 2;
// Content tests of BrowseMatch.
enum : int { BZV_TEST_CORREL = 2, BZV_TEST_INSTANCE = 5, BZV_TEST_PREFIX = 100 };
// Dead-letter reasons of the link set.
enum : int32_t { BZV_DLQ_NOT_TRIGGER = 11, BZV_DLQ_UNKNOWN_QUEUE = 12 };
// The link number TriggerGet gives when it found none.
constexpr int BZV_TRIGGER_NO_LINK = 0xFFFE;

class BzvLinkSet : public BZVConfiguration_Control {
public:
    // Reads the profile (the base) and runs the start-up check: connect, attach
    // the local session, in the parent create the semaphores and check the
    // local queues, then open and close every queue once and disconnect.
    // Throws BZVQVIA_PrimException when the check fails.
    BzvLinkSet(BzvOptionParser& options, int direction, unsigned long parentPid, void* termEvent);
    ~BzvLinkSet() override;

    int direction() const { return direction_; }
    bool parent() const { return direction_ == 1; }

    // Connects and opens the queues again, in the thread that will use them. 0 or 1.
    int Reconnect();
    void CloseAll();

    // One message into the current buffer of m. 0, 1, 208, 500 or 501.
    int Get(int section, int queue, int32_t options, BzvMessage& m, int sendQueue = BZV_NO_SENDQ,
            int32_t waitMs = 0);
    // Finds a message by its identifiers (none: any) and a content test, and
    // takes it under syncpoint. 0, 1 or 500.
    int BrowseMatch(int section, int queue, int32_t options, const void* msgId, const void* correlId,
                    const std::string& text, int testKind, BzvMessage& m);
    // As BrowseMatch with both identifiers given, for a unit of work that
    // holds nothing yet: the first message with them is taken at once, and
    // only when its content does not match is it given back (the unit is
    // backed out) and the queue browsed. 0, 1 or 500.
    int TakeMatch(int section, int queue, const void* msgId, const void* correlId, const std::string& text,
                  int testKind, BzvMessage& m);
    // Vexline queues: putFlags are the put options. Local queues: add, route
    // and SWIFT check flags. 0 or an error code.
    int Put(int section, int queue, int keep, BzvMessage& m, int32_t putFlags, int sendQueue = BZV_NO_SENDQ);
    // Commit or back out on both sides. 0, 1, 501 or the local return code.
    int Syncpoint(int flags, BzvMessage& m);
    // The current buffer of m with a dead-letter header to the dead-letter queue. 0 or 1.
    int DeadLetter(BzvMessage& m, const std::string& destination, int32_t reason, int32_t putOptions);
    int QueueDepth(int section, int queue, int sendQueue, int32_t* depth);
    int CreateLocal(int section, int queue, BzvMessage& m, int sendQueue = BZV_NO_SENDQ);
    int DeleteLocal(int section, int queue, BzvMessage& m);
    // The child's wait on the initiation queue: 0 after a trigger or any other
    // message (left for TriggerGet), 1 on the termination message, else the get's result.
    int TriggerWait(int32_t ms);
    // 0 with the link of a trigger message, 1 on the termination message, 500
    // when the queue is empty; other messages are dead-lettered and passed over.
    int TriggerGet(int* link);
    int PutTriggers(const std::string& queueName, int32_t count);
    int PutTermination(int kind, const std::string& text, const char* msgId);
    // The child's termination message for its own worker, through a
    // connection of its own, for a thread other than the worker's (a
    // connection serves one call at a time, and the worker's may be waiting on
    // the initiation queue): 0 or 1. ClearWake takes it away again when the
    // worker ended without it, so that it cannot end the next child.
    int WakeTriggerWait();
    int ClearWake();
    QVHOBJ HandleOf(int section, int queue) const;

    // Parts of the start-up check, also used by the worker.
    int Connect();
    int AttachLocal();
    int CreateSemaphores();
    int CheckLocalQueues();
    int OpenLinkQueues();
    int OpenCommonQueues();
    void CloseLinkQueues();
    void CloseCommonQueues();
    void Disconnect();
    void DetachLocal();
    void RemoveTerminationMessages();

    QVHCONN connection() const { return hconn_; }
    // The queue manager's name in use (the actual one after an inquiry).
    std::string queueManager() const { return text(BZV_ROW_COMMON, BZV_ITEM_QVQMGRNAME_USED); }
    bool attached() const { return (flags_ & 1) != 0; }
    // Sets (waiters block) or clears (waiters run) the semaphore of a send queue: 0, or the API's code.
    int SendQueueSemaphore(int link, int sendQueue, bool set);
    // The applapi id of each semaphore slot (0: an empty slot).
    const std::vector<uint32_t>& semaphoreIds() const { return semIds_; }

protected:
    // Without the start-up check: the connection and the session are made by the caller.
    struct NoCheck {};
    BzvLinkSet(BzvOptionParser& options, int direction, unsigned long parentPid, void* termEvent, NoCheck);

private:
    struct Api;
    struct Vex;
    void startupCheck();
    // The run guard (see the source): false when the start must end.
    bool guardRun();
    void load();
    void log(int flags, const char* function, long line, int number, const std::vector<std::string>& inserts = {});
    // The name of a queue, or "" after 4724 or 4726.
    std::string queueName(int section, int queue, int sendQueue, const char* function);
    static bool isLocal(int queue) { return queue >= BZV_Q_WAIT; }
    QVHOBJ* handleSlot(int section, int queue);
    int openQueue(int section, int queue, int32_t options);
    void closeHandle(QVHOBJ* h, const std::string& name);
    int inquireManagerName();
    int resolveDeadLetterQueue();
    int vexGet(int section, int queue, int32_t options, int32_t waitMs, BzvMessage& m);
    int vexPut(int section, int queue, BzvMessage& m, int32_t options);
    int localGet(int section, int queue, int sendQueue, int32_t options, BzvMessage& m);
    int localPut(int section, int queue, int sendQueue, int keep, BzvMessage& m, int32_t flags);
    void readLocalFields(BzvMessage& m);
    bool swiftCheckOn(int section, int queue) const;
    int putInitiation(QVMD& md, const void* data, int32_t length, const char* function, int failNumber);
    // One call on the initiation queue through a connection of its own: 0 or 1.
    int apartCall(const char* function, const std::function<void(QVHCONN, QVOD&, QVLONG*, QVLONG*)>& call);

    int direction_;
    void* termEvent_;
    QVHCONN hconn_ = QVHC_UNUSABLE;
    QVHOBJ hRef_ = 0, hInit_ = 0, hTact_ = 0;
    std::vector<QVHOBJ> linkHandles_;  // receive and send queue of each link
    uint32_t flags_ = 0;               // bit 0: the local session is attached
    std::vector<uint32_t> semIds_;
    void* emptySlot_ = nullptr;  // a never signalled event in the place of a semaphore that failed
    Api* api_;
    Vex* vex_;
    BzvMessage control_;  // trigger and termination messages
    std::unique_ptr<kobj::Mutex> runGuard_;  // the child's, held while it lives
};
