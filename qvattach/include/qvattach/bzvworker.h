// BzvWorker: the one worker thread of a process of the attachment. It owns the
// link set and the transaction of its direction, waits for work (a released
// send-queue semaphore in the parent, a trigger message in the child), moves
// one message at a time, runs the start-up recovery and the periodic scan, and
// ends when the process's termination event is signalled or a transaction
// fails hard. The parent's worker ends the child through the termination
// message on the initiation queue.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "qvattach/bzvlinkset.h"
#include "qvattach/bzvsync.h"
#include "qvattach/bzvtransaction.h"

// 1 while a worker thread body runs in this process.
extern std::atomic<int> BzvWorkerRunning;

class BzvWorker : public BzvLinkSet {
public:
    // The link set with its start-up check, then the transaction of the
    // direction. Throws BZVQVIA_Exception 4309 when the transaction cannot be made.
    BzvWorker(BzvOptionParser& options, int processType, unsigned long parentPid, void* termEvent);
    ~BzvWorker() override;

    // Starts the thread: 0, or 1 when it cannot start.
    int Start();
    // Waits for the thread's end (after the termination event).
    void Join();
    BzvStateEvent& stateEvent() { return state_; }
    BzvTransaction& transaction() { return *transaction_; }

private:
    void body();
    // 0 work, 500 none, 1 end.
    int waitForWork(long* idle);
    void signalEnd();
    bool ending() const;
    int scan();

    void* termEvent_;
    BzvStateEvent state_;
    std::unique_ptr<BzvTransaction> transaction_;
    std::thread thread_;
    unsigned long threadId_ = 0;
};
