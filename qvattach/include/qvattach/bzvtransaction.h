// The transactions of the attachment: BzvTransaction, the base with the
// message object, the selected link, the transfer counters and the common
// dead-letter step; BzvQvToLocalTransaction, the child's transfer from the
// Vexline receive queues into the local queues (with replies and reports
// completing waiting local messages); BzvLocalToQvTransaction, the parent's
// transfer from the local send queues to Vexline. Each transfer is made
// restartable by the TACT and REF records and the local status "ZVQWAIT".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qvattach/bzvlinkset.h"
#include "qvattach/bzvmessage.h"

// The selected link of a transaction: none, or the common section (start-up).
constexpr int BZV_LINK_NONE = 0xFFFE;
constexpr int BZV_LINK_COMMON = 0xFFFF;
// The mode of Prepare at start-up.
constexpr int BZV_PREPARE_STARTUP = 8;
// The destination of a dead letter that has no queue of its own.
extern const char* const BZV_NO_QUEUE_NAME;

// Dead-letter reasons of the transactions.
enum : int32_t {
    BZV_DLQ_NO_REF = 2,
    BZV_DLQ_DUPLICATE = 3,
    BZV_DLQ_CHECK = 4,
    BZV_DLQ_NOT_WAITING = 5,
    BZV_DLQ_ROUTING = 6,
    BZV_DLQ_TYPE = 7,
    BZV_DLQ_LAYOUT = 8,
    BZV_DLQ_FIELD = 9,
    BZV_DLQ_TOO_LONG = 10,
    BZV_DLQ_MARKED = 13,
    BZV_DLQ_NO_LINK = 100,
};

// Ends the process at once when the test setting QVATTCH_TEST_END_AT names step.
void BzvTestEndAt(const char* step);
// Stops at step when the test setting QVATTCH_TEST_HOLD_AT names it: writes
// "held STEP" to standard output and goes on once a line arrives on standard input.
void BzvTestHoldAt(const char* step);
// A response time as the logs show it: "%lu sec", "%.2f min", "%.2f h" or "%.2f d".
std::string BzvResponseTime(uint32_t seconds);

class BzvTransaction : public BZVOS {
public:
    BzvTransaction(BzvLinkSet& worker, int link, int mode);
    // Logs 4963 with the direction and the counters, at every log level.
    ~BzvTransaction() override;
    BzvTransaction(const BzvTransaction&) = delete;
    BzvTransaction& operator=(const BzvTransaction&) = delete;

    virtual int Process() = 0;
    virtual int Recover() = 0;
    virtual int Scan() = 0;
    virtual int Prepare(int link, int queue) = 0;

    // Dead-letters the buffer (under syncpoint) and, when asked and the message
    // asked for exception reports, puts one to the link's Vexline send queue. 0 or 1.
    int DeadLetterWithReport(int32_t reason, const std::string& destination, int buffer, bool withReport);
    void StatisticsState(char state);
    void StatisticsCounts(int column);

    BzvMessage& message() { return *m_; }
    int link() const { return link_; }
    // Taken, moved, requests, replies, reports, datagrams, dead-lettered.
    uint32_t counter(int i) const { return counters_[i]; }

protected:
    enum { TAKEN, MOVED, REQUESTS, REPLIES, REPORTS, DATAGRAMS, DEAD };
    void log(int flags, const char* function, long line, int number, const std::vector<std::string>& inserts = {});
    std::string linkName() const;
    BzvLinkSet& w_;
    std::unique_ptr<BzvMessage> m_;
    bool firstScan_ = true;
    int link_ = BZV_LINK_NONE;
    int sendQueue_ = -2;
    uint32_t counters_[7] = {};
};

class BzvQvToLocalTransaction : public BzvTransaction {
public:
    BzvQvToLocalTransaction(BzvLinkSet& worker, int link = BZV_LINK_NONE, int mode = 0);
    ~BzvQvToLocalTransaction() override;
    int Process() override;
    int Recover() override;
    int Scan() override;
    int Prepare(int link, int mode) override;

private:
    int deliver(bool request, bool* refCompleted);
    int completeTransfer(bool fromRecover);
    int completeReply(bool* refCompleted);
    int recoverLocal(int link, int queue);
    int recoverWait(int link);
    int purgeReferences();
};

// How long the reference record of an inbound request that the local side has
// not answered is kept: QVATTCH_REF_KEEP_S seconds (60 to 31536000), else
// seven days.
uint32_t BzvReferenceKeepSeconds();

class BzvLocalToQvTransaction : public BzvTransaction {
public:
    BzvLocalToQvTransaction(BzvLinkSet& worker, int link = BZV_LINK_NONE, int sendQueue = BZV_PREPARE_STARTUP);
    ~BzvLocalToQvTransaction() override;
    int Process() override;
    int Recover() override;
    int Scan() override;
    int Prepare(int link, int sendQueue) override;

private:
    int finish(uint32_t reportOptions, bool reply, uint32_t startMs);
};
