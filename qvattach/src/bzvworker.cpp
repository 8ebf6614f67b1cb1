// BzvWorker: a process's one worker thread, which waits for work and moves
// one message at a time, with the start-up recovery and the periodic scan.
#include "qvattach/bzvworker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "applapi/applapi.h"
#include "basetool/settingms.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvlog.h"

std::atomic<int> BzvWorkerRunning{0};

namespace {
const char* const kObject = "BzvWorker";

// The parent's wait for work: 30000 ms, unless QVATTCH_IDLE_WAIT_MS sets 100
// to 30000 (tests shorten it so that an idle probe of the local system comes
// without waiting out the 30 s).
long idleWaitMs() {
    return SettingMs("QVATTCH_IDLE_WAIT_MS", 100, 30000, 30000);
}
}  // namespace

BzvWorker::BzvWorker(BzvOptionParser& options, int processType, unsigned long parentPid, void* termEvent)
    : BzvLinkSet(options, processType, parentPid, termEvent), termEvent_(termEvent) {
    logger().log(BZV_LOG_TRACE, kObject, "BzvWorker", __LINE__, 4335);
    try {
        if (parent()) transaction_ = std::make_unique<BzvLocalToQvTransaction>(*this, BZV_LINK_NONE, BZV_PREPARE_STARTUP);
        else transaction_ = std::make_unique<BzvQvToLocalTransaction>(*this, BZV_LINK_NONE, BZV_PREPARE_STARTUP);
    } catch (const BZVQVIA_PrimException&) {
        transaction_.reset();
    }
    if (!transaction_)
        throw BZVQVIA_Exception(&logger(), processType, kObject, "BzvWorker", __LINE__, 4309,
                                "Transaction object could not be created. NULL pointer received");
    logger().log(BZV_LOG_INFO, kObject, "BzvWorker", __LINE__, 4336);
}

BzvWorker::~BzvWorker() {
    if (thread_.joinable()) {
        signalEnd();
        thread_.join();
    }
    logger().log(BZV_LOG_TRACE, kObject, "~BzvWorker", __LINE__, 4338);
    transaction_.reset();
    logger().log(BZV_LOG_TRACE, kObject, "~BzvWorker", __LINE__, 4340);
}

int BzvWorker::Start() {
    try {
        thread_ = std::thread([this] { body(); });
    } catch (const std::system_error&) {
        return 1;
    }
    return 0;
}

void BzvWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

void BzvWorker::signalEnd() { SignalEvent(termEvent_); }

bool BzvWorker::ending() const { return EventSignalled(termEvent_); }

int BzvWorker::scan() {
    logger().log(BZV_LOG_TRACE, kObject, "Scan", __LINE__, 4324);
    if (transaction_->Scan() != 0) {
        logger().log(BZV_LOG_ERROR, kObject, "Scan", __LINE__, 4344);
        signalEnd();
        return 1;
    }
    logger().log(BZV_LOG_INFO, kObject, "Scan", __LINE__, 4343);
    return 0;
}

int BzvWorker::waitForWork(long* idle) {
    logger().log(BZV_LOG_TRACE, kObject, "Wait", __LINE__, 4303, {parent() ? "ZIBOL" : "Vexline"});
    const long interval = number(BZV_ROW_COMMON, BZV_ITEM_SCANINTERVAL);
    if (parent()) {
        int index = -1;
        uint16_t link = 0;
        const int got = semaphores()->waitOne(idleWaitMs(), &index, &link);
        *idle += 30;
        if (!got || link == 65535) return BZV_RC_EMPTY;  // the termination event, or the time-out
        logger().log(BZV_LOG_INFO, kObject, "Wait", __LINE__, 4304);
        return 0;
    }
    const int rc = TriggerWait(static_cast<int32_t>(interval * 1000));
    *idle = interval;
    if (rc != 0 && rc != BZV_RC_EMPTY) return 1;
    if (rc == 0) logger().log(BZV_LOG_INFO, kObject, "Wait", __LINE__, 4304);
    return rc;
}

void BzvWorker::body() {
    BzvWorkerRunning = 1;
    threadId_ = static_cast<unsigned long>(syscall(SYS_gettid));
    logger().log(BZV_LOG_TRACE, kObject, "body", __LINE__, 4328, {std::to_string(threadId_)});
    bool loop = true;
    if (Reconnect() != 0) {
        signalEnd();
        loop = false;
    } else {
        state_.setStarted();
        logger().log(BZV_LOG_TRACE, kObject, "body", __LINE__, 4345);
        if (transaction_->Prepare(BZV_LINK_COMMON, BZV_PREPARE_STARTUP) != 0) {
            signalEnd();
            loop = false;
        } else {
            logger().log(BZV_LOG_TRACE, kObject, "body", __LINE__, 4325);
            if (transaction_->Recover() != 0) {
                logger().log(BZV_LOG_ERROR, kObject, "body", __LINE__, 4346);
                signalEnd();
                loop = false;
            } else {
                logger().log(BZV_LOG_INFO, kObject, "body", __LINE__, 4347);
                scan();
            }
        }
    }
    const long interval = number(BZV_ROW_COMMON, BZV_ITEM_SCANINTERVAL);
    const bool recovery =
        number(BZV_ROW_COMMON, parent() ? BZV_ITEM_ZVPIIRECOVERY : BZV_ITEM_QVPIIRECOVERY) == 'Y';
    long idle = 0;
    while (loop && transaction_ && !ending()) {
        const int work = waitForWork(&idle);
        if (work == 1) break;
        if (work == BZV_RC_EMPTY || ending()) {
            if (ending()) break;
            if (recovery) {
                if (idle >= interval) {
                    if (scan() != 0) break;
                    idle = 0;
                }
            } else if (parent()) {
                idle = 0;
                // Without the recovery scan an idle parent at least sees that the local system answers.
                using QueryEx = unsigned short (*)(const char*, int32_t*);
                auto query = reinterpret_cast<QueryEx>(ApplAPIEntry("QRXQueryQueueEx"));
                int32_t count = 0;
                unsigned short rc = QRX_API_NOT_AVAILABLE;
                if (query) rc = query(sendQueueText(0, 0, BZV_ITEM_SENDQ_NAME).c_str(), &count);
                if (rc != 0 && rc != QRX_API_QUEUE_NOT_ALLOWED) {
                    logger().log(BZV_LOG_ERROR, kObject, "body", __LINE__, 4326, {std::to_string(rc)});
                    break;
                }
            }
            continue;
        }
        // Work: one message at a time, from the queues with work in turn.
        for (;;) {
            logger().log(BZV_LOG_TRACE, kObject, "body", __LINE__, parent() ? 4300 : 4301);
            int link = BZV_LINK_NONE, queue = 0;
            bool found = false;
            if (parent()) {
                uint16_t l = 0, order = 0;
                found = semaphores()->nextSignalled(&l, &order) == 0 && l != 65535;
                link = l;
                queue = order;
            } else {
                const int rc = TriggerGet(&link);
                found = rc == 0;
                // The termination message, taken here instead of in the wait.
                if (rc == 1) signalEnd();
            }
            logger().log(BZV_LOG_TRACE, kObject, "body", __LINE__, 4302);
            if (ending()) {
                loop = false;
                break;
            }
            if (!found) {
                logger().log(BZV_LOG_INFO, kObject, "body", __LINE__, 4308);
                break;
            }
            logger().log(BZV_LOG_TRACE, kObject, "body", __LINE__, 4305, {std::to_string(link), std::to_string(queue)});
            if (transaction_->Prepare(link, queue) != 0) {
                signalEnd();
            } else {
                const int rc = transaction_->Process();
                if (rc == 1) {
                    logger().log(BZV_LOG_WARNING, kObject, "body", __LINE__, 4306, {std::to_string(rc)});
                    signalEnd();
                } else {
                    logger().log(BZV_LOG_INFO, kObject, "body", __LINE__, 4307, {std::to_string(rc)});
                }
            }
            if (ending()) {
                loop = false;
                break;
            }
        }
    }
    signalEnd();
    if (parent()) PutTermination(1, text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME), "QVIA-MSG");
    CloseAll();
    logger().log(BZV_LOG_INFO, kObject, "body", __LINE__, 4331);
    state_.setEnded();
    BzvWorkerRunning = 0;
}
