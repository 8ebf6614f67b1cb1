// The attachment's transactions: the two transfer directions between the
// Vexline queues and the local queues, and their dead-letter step.
#include "qvattach/bzvtransaction.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "basetool/settingms.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvlog.h"

// Moves messages both ways between queues of two systems that commit separately, so a transfer
// leaves a TACT record, keyed by reference number and "IN" or "OUT", that tells Recover how far it
// came. Inbound, deliver adds a local message marked ZVQWAIT, commits the Vexline side and lets
// completeTransfer route it; outbound, Process commits the record and finish routes locally before
// the send. REF records tie later answers to their request. Prepare selects the link before
// Process, while Recover and Scan find their links themselves. Both work through m_, whose current
// buffer must be set before a queue call.
const char* const BZV_NO_QUEUE_NAME = "QUEUE NAME UNPREDICTABLE";

namespace {

const char* const kObject = "BzvTransaction";
const char kWait[] = "ZVQWAIT";

std::string num(long v) { return std::to_string(v); }

// The start must come from TimeBase(true), which counts milliseconds; TimeBase(false) counts whole
// seconds. A start 1250 ms ago gives "1.250".
std::string seconds(uint32_t startMs) {
    char t[32];
    snprintf(t, sizeof t, "%.3f", static_cast<double>(BZVOS::TimeBase(true) - startMs) / 1000.0);
    return t;
}

// The count of 9 goes past the 8 bytes of kWait with its terminator, so strncmp stops at the NUL
// and the whole text is compared: "ZVQWAIT" matches, "ZVQWAITX" and an empty field do not.
bool isWait(const char* msgok) { return strncmp(msgok, kWait, 9) == 0; }

// A 24-byte identifier from a text.
struct Id {
    // The zero fill matters because identifiers are compared over their full width: "IN" becomes
    // two letters and 22 zero bytes.
    unsigned char b[24] = {};
    // Text longer than 24 characters is cut, and no terminator is kept, so b must not be read as a
    // C string.
    explicit Id(const char* text, size_t n = 24) { memcpy(b, text, strnlen(text, std::min<size_t>(n, 24))); }
    // Descriptor identifiers are unsigned char arrays and so pick this overload, which copies all
    // 24 bytes, zero bytes included; the text form would stop at the first zero.
    Id(const unsigned char* raw) { memcpy(b, raw, 24); }
};

}  // namespace

// Ends the process at the step named in the environment. _exit runs no destructors and flushes
// nothing, so the queues are left as an abrupt end at that step would leave them, which is what
// Recover has to cope with.
void BzvTestEndAt(const char* step) {
    const char* at = std::getenv("QVATTCH_TEST_END_AT");
    if (at && strcmp(at, step) == 0) _exit(9);
}

// Stops at the named step until a line, or the end of input, arrives on stdin. The console lock
// covers just the print, so other threads can still write while this one waits; the flush lets a
// program reading through a pipe see the step at once.
void BzvTestHoldAt(const char* step) {
    const char* at = std::getenv("QVATTCH_TEST_HOLD_AT");
    if (!at || strcmp(at, step) != 0) return;
    {
        std::lock_guard<std::mutex> console(BZVOS::ConsoleLock());
        std::printf("held %s\n", step);
        std::fflush(stdout);
    }
    std::string line;
    std::getline(std::cin, line);
}

// Changes the unit so that the figure stays readable: 599 gives "599 sec", 600 gives "10.00 min",
// 4200 gives "1.17 h" and 259201 gives "3.00 d". The limits are inclusive, so 259200 is still
// "72.00 h".
std::string BzvResponseTime(uint32_t s) {
    char t[48];
    if (s <= 599) snprintf(t, sizeof t, "%lu sec", static_cast<unsigned long>(s));
    else if (s <= 4199) snprintf(t, sizeof t, "%.2f min", s / 60.0);
    else if (s <= 259200) snprintf(t, sizeof t, "%.2f h", s / 3600.0);
    else snprintf(t, sizeof t, "%.2f d", s / 86400.0);
    return t;
}

// ---- BzvTransaction ----

BzvTransaction::BzvTransaction(BzvLinkSet& worker, int link, int /*mode*/) : w_(worker) {
    try {
        m_ = std::make_unique<BzvMessage>(&w_.logger(), w_.text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME));
    } catch (const std::bad_alloc&) {
        // Lack of memory is turned into the attachment's own exception with number 4001; other
        // exceptions from the message object pass through unchanged.
        throw BZVQVIA_Exception(&w_.logger(), w_.direction(), kObject, "BzvTransaction", __LINE__, 4001,
                                "Error creating message processing object [link no %s]", {num(link)});
    }
}

// Writes the totals of this object's life. The inserts are the direction followed by the counters
// in index order, so a new counter shifts the inserts of message 4963.
BzvTransaction::~BzvTransaction() {
    std::vector<std::string> inserts{w_.parent() ? "ZIBOL->Vexline" : "Vexline->ZIBOL"};
    for (uint32_t c : counters_) inserts.push_back(num(c));
    w_.logger().log(BZV_LOG_ERROR | BZV_LOG_ALWAYS, kObject, "~BzvTransaction", __LINE__, 4963, inserts);
    link_ = BZV_LINK_NONE;
}

void BzvTransaction::log(int flags, const char* function, long line, int number,
                         const std::vector<std::string>& inserts) {
    w_.logger().log(flags, kObject, function, line, number, inserts);
}

std::string BzvTransaction::linkName() const {
    // link_ may also hold a marker that is no row of the profile, such as BZV_LINK_COMMON or
    // BZV_LINK_NONE; the name is then empty instead of a read outside the table.
    return link_ >= 0 && link_ < w_.links() ? w_.text(link_, BZV_ITEM_LKNAME) : "";
}

void BzvTransaction::StatisticsState(char state) {
    if (!RunningAsService()) w_.logger().statisticsState(w_.direction(), state);
}

void BzvTransaction::StatisticsCounts(int column) {
    if (!RunningAsService()) w_.logger().statisticsCounts(column, counters_[TAKEN], counters_[MOVED]);
}

// Puts the message in the given buffer on the dead-letter queue within the open Vexline unit and,
// if wanted, answers the sender with an exception report. Nothing is final until the caller
// commits, and on a result of 1 the caller has to back out. The DEAD counter rises before the put,
// so it counts attempts.
int BzvTransaction::DeadLetterWithReport(int32_t reason, const std::string& destination, int buffer,
                                         bool withReport) {
    const int saved = m_->current();
    m_->setCurrent(buffer);
    ++counters_[DEAD];
    int rc = w_.DeadLetter(*m_, destination, reason, QVPMO_SYNCPOINT);
    if (rc == 0 && withReport) {
        log(BZV_LOG_TRACE, "DeadLetterWithReport", __LINE__, 4949, {num(reason)});
        QVMD& md = m_->md(0);
        // The sender gets a report only if its own descriptor asked for exceptions; otherwise the
        // dead-letter put alone is the outcome.
        if (md.Report & QVRO_EXCEPTION) {
            const std::string sendQueue = w_.text(link_, BZV_ITEM_QVSENDQNAME);
            log(BZV_LOG_INFO, "DeadLetterWithReport", __LINE__, 4950,
                {linkName(), num(QVFB_APPL_FIRST + reason), sendQueue});
            m_->MakeExceptionReport(reason, w_.text(BZV_ROW_COMMON, BZV_ITEM_ZVQNAME));
            log(BZV_LOG_INFO, "DeadLetterWithReport", __LINE__, 4951, {linkName(), sendQueue});
            // The report is sent from the TACT_DATA buffer, which therefore loses what it held
            // before; the message in the data buffer is a separate one.
            m_->setCurrent(BZV_BUF_TACT_DATA);
            rc = w_.Put(link_, BZV_Q_SEND, 0, *m_, QVPMO_SYNCPOINT);
        }
    }
    // Callers go on with the buffer they had selected, whichever way the steps above ended.
    m_->setCurrent(saved);
    return rc == 0 ? 0 : 1;
}

// ---- Vexline to local ----

BzvQvToLocalTransaction::BzvQvToLocalTransaction(BzvLinkSet& worker, int link, int mode)
    : BzvTransaction(worker, link, mode) {
    // BZV_LINK_NONE builds the object without a link, to be given one by a later Prepare. When
    // this throws, the base part is already built, so its destructor still runs and logs the
    // totals.
    if (link != BZV_LINK_NONE && Prepare(link, mode) != 0)
        throw BZVQVIA_Exception(&w_.logger(), w_.direction(), kObject, "BzvQvToLocalTransaction", __LINE__, 4900,
                                "Transaction could not be created.");
}

BzvQvToLocalTransaction::~BzvQvToLocalTransaction() {
    log(BZV_LOG_INFO, "~BzvQvToLocalTransaction", __LINE__, 4954);
}

int BzvQvToLocalTransaction::Prepare(int link, int mode) {
    // Startup work covers all links, so the common row is accepted here although Process would
    // refuse it; Recover and Scan loop over the links on their own.
    if (link == BZV_LINK_COMMON && mode == BZV_PREPARE_STARTUP) {
        link_ = link;
        log(BZV_LOG_INFO, "Prepare", __LINE__, 4003);
        m_->Reset();
        return 0;
    }
    if (link < 0 || link >= w_.links()) {
        log(BZV_LOG_ERROR, "Prepare", __LINE__, 4000, {num(link)});
        // A refused link also drops the earlier one, so that a following Process fails instead of
        // working on the previous link.
        link_ = BZV_LINK_NONE;
        return 1;
    }
    link_ = link;
    log(BZV_LOG_INFO, "Prepare", __LINE__, 4002, {w_.text(link, BZV_ITEM_QVRCVQNAME)});
    m_->Reset();
    return 0;
}

// Takes one message from the link's receive queue under syncpoint and hands it on by type:
// requests and datagrams to deliver, replies and reports to completeReply, the rest to the
// dead-letter queue. The get stays open until one of these branches commits or backs out, so an
// early return added here must end the unit too.
int BzvQvToLocalTransaction::Process() {
    const uint32_t start = TimeBase(true);
    if (link_ < 0 || link_ >= w_.links()) {
        log(BZV_LOG_ERROR, "Process", __LINE__, 4939);
        return 1;
    }
    log(BZV_LOG_TRACE, "Process", __LINE__, 4940, {linkName()});
    const std::string receiveQueue = w_.text(link_, BZV_ITEM_QVRCVQNAME);
    m_->Reset();
    m_->setCurrent(BZV_BUF_DATA);
    int rc = w_.Get(link_, BZV_Q_RECEIVE, QVGMO_CONVERT | QVGMO_SYNCPOINT, *m_);
    // A message that did not fit cannot be mapped, so it is dead-lettered as a layout error and
    // committed. Left on the queue, it would come back with each get and hold up those behind it.
    if (rc == BZV_RC_TRUNCATED) {
        ++counters_[TAKEN];
        log(BZV_LOG_ERROR, "Process", __LINE__, 4968, {BzvMessage::HexId(m_->md(0).MsgId)});
        if (DeadLetterWithReport(BZV_DLQ_LAYOUT, receiveQueue, BZV_BUF_DATA, true) == 0 &&
            w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_) == 0)
            return 0;
        // Without BZV_SP_COMMIT the Vexline unit is backed out: the message returns to the receive
        // queue and the dead-letter put is undone with it.
        w_.Syncpoint(BZV_SP_VEXLINE, *m_);
        return 1;
    }
    if (rc != 0) return rc;
    ++counters_[TAKEN];
    StatisticsCounts(38);
    BzvTestEndAt("inbound-got");

    const QVMD& md = m_->md(0);
    bool refCompleted = false;
    std::string kind = "receive", localQueue;
    // The mark is tested before the type, so a marked message is kept from delivery even when its
    // type is a known one.
    if (static_cast<unsigned char>(md.ApplIdentityData[31]) == 15 ||
        !(md.MsgType == QVMT_REQUEST || md.MsgType == QVMT_DATAGRAM || md.MsgType == QVMT_REPLY ||
          md.MsgType == QVMT_REPORT)) {
        // Marked as not to be delivered by the channel's security exit, or of no known type.
        const bool marked = static_cast<unsigned char>(md.ApplIdentityData[31]) == 15;
        if (marked) log(BZV_LOG_ERROR, "Process", __LINE__, 4970, {linkName(), receiveQueue, BzvMessage::HexId(md.MsgId)});
        else log(BZV_LOG_ERROR, "Process", __LINE__, 4967, {linkName(), receiveQueue, num(md.MsgType)});
        rc = DeadLetterWithReport(marked ? BZV_DLQ_MARKED : BZV_DLQ_TYPE, BZV_NO_QUEUE_NAME, BZV_BUF_DATA, true);
        if (rc == 0) rc = w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_);
        if (rc != 0) w_.Syncpoint(BZV_SP_VEXLINE, *m_);
    } else if (md.MsgType == QVMT_REQUEST || md.MsgType == QVMT_DATAGRAM) {
        const bool request = md.MsgType == QVMT_REQUEST;
        localQueue = w_.text(link_, request ? BZV_ITEM_REQUEST_QNAME : BZV_ITEM_DATAGRAM_QNAME);
        rc = deliver(request, &refCompleted);
    } else {
        kind = "wait";
        localQueue = w_.text(link_, BZV_ITEM_ZVWAITQNAME);
        rc = completeReply(&refCompleted);
    }
    log(BZV_LOG_INFO, "Process", __LINE__, 4941,
        {rc == 0 ? "successfully" : "with error", linkName(), receiveQueue, kind, localQueue, seconds(start)});
    // refCompleted is set by completeReply once the last expected answer has come in, and
    // m_->ref() still holds that reference record, so the time since the request was sent can be
    // told.
    if (refCompleted && rc == 0) {
        const uint32_t now = TimeBase(false), created = m_->ref().created;
        // The times are unsigned seconds, so a clock set back would wrap: with now 1000 and
        // created 1005 the plain difference would be 4294967291. Such a case gives 0.
        const uint32_t elapsed = now > created ? now - created : 0;
        log(BZV_LOG_INFO, "Process", __LINE__, 4953,
            {m_->md(BZV_BUF_REF).MsgType == QVMT_REQUEST ? "request" : "datagram with reports required", linkName(),
             BzvMessage::HexId(m_->md(0).CorrelId), BzvResponseTime(elapsed)});
    }
    StatisticsCounts(38);
    return rc;
}

// Delivers in two commits. First the local message is added with the wait mark, and the TACT
// record, plus a REF record for a request, is committed together with the get. Then
// completeTransfer removes the mark and routes the message. A non-zero reason skips the delivery
// steps and leads to the dead-letter put, which is committed in the same unit as the get and
// returns 0.
int BzvQvToLocalTransaction::deliver(bool request, bool* /*refCompleted*/) {
    const QVMD& md = m_->md(0);
    const std::string receiveQueue = w_.text(link_, BZV_ITEM_QVRCVQNAME);
    const int localQueue = request ? BZV_Q_REQUEST : BZV_Q_DATAGRAM;
    const std::string localName = w_.text(link_, request ? BZV_ITEM_REQUEST_QNAME : BZV_ITEM_DATAGRAM_QNAME);
    log(BZV_LOG_INFO, "Deliver", __LINE__, 4933,
        {request ? "Request" : "Datagram", linkName(), receiveQueue, BzvMessage::HexId(md.MsgId)});
    ++counters_[request ? REQUESTS : DATAGRAMS];
    int32_t reason = 0;
    std::string destination;
    if (request) {
        log(BZV_LOG_TRACE, "Deliver", __LINE__, 4934);
        m_->setCurrent(BZV_BUF_REF);
        const Id received(md.MsgId);
        // A REF record whose correlation identifier equals this message identifier means that the
        // request was delivered before. The match comes back taken within the open unit, which is
        // why it has to be put back below.
        const int found = w_.BrowseMatch(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_BROWSE_FIRST, nullptr, received.b,
                                         m_->instance(), BZV_TEST_INSTANCE, *m_);
        if (found == 0) {
            log(BZV_LOG_ERROR, "Deliver", __LINE__, 4935, {linkName(), receiveQueue, BzvMessage::HexId(md.MsgId)});
            // The record belongs to the first delivery, whose answer still needs it.
            if (w_.Put(BZV_ROW_COMMON, BZV_Q_REFERENCE, 0, *m_, QVPMO_SYNCPOINT) != 0) {
                w_.Syncpoint(BZV_SP_VEXLINE, *m_);
                return 1;
            }
            reason = BZV_DLQ_DUPLICATE;
            // A found record and an error are kept apart: just BZV_RC_EMPTY lets the request go
            // on, as any other result leaves open whether it is a duplicate.
            destination = w_.text(BZV_ROW_COMMON, BZV_ITEM_QVREFQNAME);
        } else if (found != BZV_RC_EMPTY) {
            w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
            return found;
        }
    }
    if (!reason) {
        log(BZV_LOG_TRACE, "Deliver", __LINE__, 4936);
        m_->setCurrent(BZV_BUF_DATA);
        // The message is mapped once before the local one is created, so that a layout error can
        // be dead-lettered without leaving a local message behind.
        if (const int e = m_->MapInbound(linkName(), true, true)) {
            log(BZV_LOG_ERROR, "Deliver", __LINE__, 4966,
                {BzvMessage::TypeText(md.MsgType), linkName(), receiveQueue, BzvMessage::HexId(md.CorrelId),
                 BzvMessage::HexId(md.MsgId), num(e)});
            reason = e;
            destination = localName;
        }
    }
    if (!reason) {
        if (w_.CreateLocal(link_, localQueue, *m_) != 0) {
            w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
            return 1;
        }
        log(BZV_LOG_TRACE, "Deliver", __LINE__, 4937);
        // The second mapping follows CreateLocal and works on the new local message. An error here
        // is not dead-lettered: the unit is backed out and the code returned.
        if (const int e = m_->MapInbound(linkName(), false, false)) {
            w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
            return e;
        }
        // The mapped MSGOK is set aside in the TACT header before the wait mark overwrites it;
        // completeTransfer brings it back from there. Reversing these two lines would lose the
        // value and store the mark in its place.
        memcpy(m_->tact().msgok, m_->fields().msgok, sizeof m_->tact().msgok);
        snprintf(m_->fields().msgok, sizeof m_->fields().msgok, "%s", kWait);
        m_->setCurrent(BZV_BUF_TACT_DATA);
        const int rc = w_.Put(link_, localQueue, 0, *m_, BZV_PUT_ADD | BZV_PUT_SWIFT_CHECK);
        if (rc != 0) {
            // These three results lie in the message itself and would come back at each attempt,
            // so it is dead-lettered. Other errors back out, and the message can be taken again.
            if (rc & BZV_RC_FIELD_BIT) reason = BZV_DLQ_FIELD;
            else if (rc & BZV_RC_CHECK_BIT) reason = BZV_DLQ_CHECK;
            else if (rc == BZV_RC_ROUTING) reason = BZV_DLQ_ROUTING;
            if (!reason) {
                w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
                return rc;
            }
            destination = localName;
        }
    }
    if (!reason) {
        // Between the local add and the commit below, the local message carries the wait mark
        // while no TACT record is committed. If the process ends here, recoverLocal finds this
        // state and deletes the local message, and the Vexline message is delivered anew.
        BzvTestEndAt("inbound-added");
        m_->setCurrent(BZV_BUF_TACT);
        int rc = w_.Put(BZV_ROW_COMMON, BZV_Q_TRANSACTION, 0, *m_, QVPMO_SYNCPOINT);
        // A request also needs its REF record in this unit: Process of the other direction
        // recognises the local answer by it, and the check above detects a second delivery by it.
        if (rc == 0 && request) {
            m_->setCurrent(BZV_BUF_REF);
            rc = w_.Put(BZV_ROW_COMMON, BZV_Q_REFERENCE, 0, *m_, QVPMO_SYNCPOINT);
        }
        if (rc != 0) {
            w_.Syncpoint(BZV_SP_VEXLINE, *m_);
            return rc;
        }
    } else if (DeadLetterWithReport(reason, destination, BZV_BUF_DATA, true) != 0) {
        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
        return 1;
    }
    if (const int rc = w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_)) return rc;
    // A dead-lettered message is finished with this commit. It counts as handled, not as moved,
    // and there is no record to complete.
    if (reason) return 0;
    BzvTestEndAt("inbound-committed");
    log(BZV_LOG_TRACE, "Deliver", __LINE__, 4938);
    const int rc = completeTransfer(false);
    if (rc == 0) ++counters_[MOVED];
    return rc;
}

// Finishes one inbound transfer whose TACT record is committed. After a delivery it looks for the
// record of the current reference number; from Recover it takes the next "IN" record of this
// instance. The record's removal is committed last, after the local message is routed, so an
// interruption in between leaves the record and the step can be repeated.
int BzvQvToLocalTransaction::completeTransfer(bool fromRecover) {
    m_->setCurrent(BZV_BUF_TACT);
    const std::string mrn(m_->fields().mrn, strnlen(m_->fields().mrn, 16));
    log(BZV_LOG_TRACE, "CompleteTransfer", __LINE__, fromRecover ? 4964 : 4921, {mrn});
    const Id byMrn(mrn.c_str()), in("IN");
    // After its own commit the unit is empty and the record known by both
    // identifiers: it is taken at once instead of browsed for first.
    const int found =
        fromRecover ? w_.BrowseMatch(BZV_ROW_COMMON, BZV_Q_TRANSACTION, QVGMO_BROWSE_FIRST, nullptr, in.b,
                                     m_->instance(), BZV_TEST_INSTANCE, *m_)
                    : w_.TakeMatch(BZV_ROW_COMMON, BZV_Q_TRANSACTION, byMrn.b, in.b, m_->instance(), BZV_TEST_INSTANCE,
                                   *m_);
    if (found == BZV_RC_EMPTY) {
        if (fromRecover) log(BZV_LOG_INFO, "CompleteTransfer", __LINE__, 4965);
        else log(BZV_LOG_ERROR, "CompleteTransfer", __LINE__, 4922, {mrn});
        // For Recover this is the normal end of its loop; straight after a delivery it is an
        // error, since the record was committed just before.
        return BZV_RC_EMPTY;
    }
    if (found != 0) return 1;
    const BzvTactHeader& h = m_->tact();
    const int link = w_.findLink(std::string(h.link, strnlen(h.link, 48)));
    const QVMD tactMd = m_->md(BZV_BUF_TACT);
    // The record's message identifier holds the reference number as text padded to 24 bytes, of
    // which at most 16 characters are used.
    const std::string ref(reinterpret_cast<const char*>(tactMd.MsgId), strnlen(reinterpret_cast<const char*>(tactMd.MsgId), 16));
    if (link == BZV_NO_LINK) {
        // A record of a link no longer in the profile.
        log(BZV_LOG_ERROR, "CompleteTransfer", __LINE__, 4917,
            {w_.text(BZV_ROW_COMMON, BZV_ITEM_QVTACTQNAME), std::string(h.link, strnlen(h.link, 48)), ref});
        const int saved = link_;
        link_ = BZV_LINK_NONE;
        int rc = DeadLetterWithReport(BZV_DLQ_NO_LINK, w_.text(BZV_ROW_COMMON, BZV_ITEM_QVTACTQNAME), BZV_BUF_TACT,
                                      false);
        link_ = saved;
        rc = rc == 0 ? w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_) : 1;
        if (rc != 0) w_.Syncpoint(BZV_SP_VEXLINE, *m_);
        return rc;
    }
    // The record's own type and link choose the local queue, not link_, because during recovery
    // the record may belong to any link.
    const bool request = tactMd.MsgType == QVMT_REQUEST;
    const int localQueue = request ? BZV_Q_REQUEST : BZV_Q_DATAGRAM;
    char savedOk[9];
    memcpy(savedOk, h.msgok, sizeof savedOk);
    m_->clearFields();
    // With the other fields cleared, the reference number alone picks the local message for the
    // following get.
    memcpy(m_->fields().mrn, ref.data(), ref.size());
    m_->setCurrent(BZV_BUF_DATA);
    int rc = w_.Get(link, localQueue, QVGMO_SYNCPOINT, *m_);
    if (rc == 0) {
        // Puts the MSGOK saved by deliver in place of the wait mark. Without this the routed
        // message would still look unfinished to recoverLocal.
        memcpy(m_->fields().msgok, savedOk, sizeof savedOk);
        m_->fields().msgok[8] = 0;
        rc = w_.Put(link, localQueue, 0, *m_, BZV_PUT_ROUTE);
        int32_t reason = 0;
        // With rc 0 none of the tests applies and reason stays 0. An error that fits none of them
        // keeps rc as it is, so the unit is backed out below and the TACT record stays.
        if (rc & BZV_RC_FIELD_BIT) reason = BZV_DLQ_FIELD;
        else if (rc & BZV_RC_CHECK_BIT) reason = BZV_DLQ_CHECK;
        else if (rc == BZV_RC_ROUTING) reason = BZV_DLQ_ROUTING;
        if (reason) {
            const int saved = link_;
            link_ = link;
            // The TACT record is what is put aside here, without a report to the sender; the rc of
            // that put then decides between commit and back-out.
            rc = DeadLetterWithReport(reason, w_.text(link, request ? BZV_ITEM_REQUEST_QNAME : BZV_ITEM_DATAGRAM_QNAME),
                                      BZV_BUF_TACT, false);
            link_ = saved;
        }
    } else if (rc == BZV_RC_EMPTY) {
        rc = 0;  // routed before
    }
    if (rc == 0) rc = w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_);
    if (rc != 0) w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
    return rc;
}

// Books one answer against the REF record and updates the local message that waits for it. While
// kinds are missing, the record goes back and the message goes on waiting; with the last one the
// message gets its final MSGOK and MSGACK and is routed. An answer that cannot be used is
// dead-lettered, and this too ends in a commit with result 0.
int BzvQvToLocalTransaction::completeReply(bool* refCompleted) {
    const QVMD& md = m_->md(0);
    const std::string receiveQueue = w_.text(link_, BZV_ITEM_QVRCVQNAME);
    const std::string waitName = w_.text(link_, BZV_ITEM_ZVWAITQNAME);
    const bool reply = md.MsgType == QVMT_REPLY;
    ++counters_[reply ? REPLIES : REPORTS];
    if (!reply && BzvMessage::IsExceptionFeedback(md.Feedback))
        log(BZV_LOG_ERROR, "CompleteReply", __LINE__, 4969,
            {linkName(), receiveQueue, num(md.Feedback), BzvMessage::HexId(md.MsgId), BzvMessage::HexId(md.CorrelId)});
    else
        log(BZV_LOG_TRACE, "CompleteReply", __LINE__, 4923,
            {reply ? "Reply" : "Report", linkName(), receiveQueue, BzvMessage::FeedbackText(md.Feedback),
             BzvMessage::HexId(md.MsgId), BzvMessage::HexId(md.CorrelId)});
    int32_t reason = 0;
    std::string destination;
    bool complete = false, refTaken = false;
    m_->setCurrent(BZV_BUF_REF);
    const Id correl(md.CorrelId);
    int rc = w_.BrowseMatch(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_BROWSE_FIRST, correl.b, correl.b, m_->instance(),
                            BZV_TEST_INSTANCE, *m_);
    // Returns the record, with the kinds noted so far, in the same unit that took it. It leaves
    // the REF buffer current, so the caller must select its own buffer before the next queue call.
    auto putRefBack = [&] {
        m_->setCurrent(BZV_BUF_REF);
        return w_.Put(BZV_ROW_COMMON, BZV_Q_REFERENCE, 0, *m_, QVPMO_SYNCPOINT);
    };
    if (rc == BZV_RC_EMPTY) {
        log(BZV_LOG_ERROR, "CompleteReply", __LINE__, 4927, {linkName(), BzvMessage::HexId(md.CorrelId)});
        reason = BZV_DLQ_NO_REF;
        destination = w_.text(BZV_ROW_COMMON, BZV_ITEM_QVREFQNAME);
    } else if (rc != 0) {
        w_.Syncpoint(BZV_SP_VEXLINE, *m_);
        return rc;
    } else {
        refTaken = true;
        log(BZV_LOG_TRACE, "CompleteReply", __LINE__, 4924, {BzvMessage::HexId(md.CorrelId)});
        // The kinds are added before the test, so the answer in hand counts towards completion.
        m_->AddReceivedKinds();
        complete = m_->IsComplete();
        if (complete) {
            log(BZV_LOG_INFO, "CompleteReply", __LINE__, 4926, {BzvMessage::HexId(md.CorrelId)});
        } else {
            // The text lists what is still missing: with expected bits 111 and received bits 001
            // the mask gives 110.
            log(BZV_LOG_INFO, "CompleteReply", __LINE__, 4925,
                {BzvMessage::HexId(md.CorrelId), BzvMessage::ReportText(m_->ref().expected & ~m_->ref().received)});
            if (putRefBack() != 0) {
                w_.Syncpoint(BZV_SP_VEXLINE, *m_);
                return 1;
            }
        }
    }
    if (!reason) {
        log(BZV_LOG_TRACE, "CompleteReply", __LINE__, 4928, {waitName});
        const QVMD& refMd = m_->md(BZV_BUF_REF);
        const std::string mrn(reinterpret_cast<const char*>(refMd.MsgId),
                              strnlen(reinterpret_cast<const char*>(refMd.MsgId), 16));
        m_->clearFields();
        memcpy(m_->fields().mrn, mrn.data(), mrn.size());
        // The waiting message is read into the TACT_DATA buffer because the data buffer still
        // holds the answer, which MapReply and a possible dead-letter put need.
        m_->setCurrent(BZV_BUF_TACT_DATA);
        rc = w_.Get(link_, BZV_Q_WAIT, QVGMO_SYNCPOINT, *m_);
        if (rc == BZV_RC_EMPTY) {
            log(BZV_LOG_ERROR, "CompleteReply", __LINE__, 4932, {linkName(), waitName, mrn});
            reason = BZV_DLQ_NOT_WAITING;
            destination = waitName;
        } else if (rc != 0) {
            w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
            return rc;
        } else {
            log(BZV_LOG_INFO, "CompleteReply", __LINE__, 4929, {waitName, mrn});
            bool changed = false;
            if (!complete) {
                m_->ReportTextIntoMsgack();
                log(BZV_LOG_INFO, "CompleteReply", __LINE__, 4931, {mrn, m_->fields().msgack});
            } else {
                // The final values start from those kept in the REF record, and MapReply may then
                // change them. The terminators are forced since the copies are of fixed size: at
                // most 8 characters for MSGOK and 127 for MSGACK.
                memcpy(m_->fields().msgok, m_->ref().msgok, sizeof m_->fields().msgok);
                memcpy(m_->fields().msgack, m_->ref().msgack, sizeof m_->fields().msgack);
                m_->fields().msgok[8] = 0;
                m_->fields().msgack[127] = 0;
                m_->setCurrent(BZV_BUF_DATA);
                const int e = m_->MapReply(&changed);
                m_->setCurrent(BZV_BUF_TACT_DATA);
                if (e) {
                    log(BZV_LOG_ERROR, "CompleteReply", __LINE__, 4966,
                        {BzvMessage::TypeText(md.MsgType), linkName(), receiveQueue, BzvMessage::HexId(md.CorrelId),
                         BzvMessage::HexId(md.MsgId), num(e)});
                    // An answer that cannot be mapped does not complete the message: the record
                    // returns to the queue, the waiting message is released unrouted and just the
                    // answer is put aside.
                    reason = e;
                    destination = waitName;
                    if (putRefBack() != 0) {
                        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
                        return 1;
                    }
                    complete = false;
                } else {
                    // A finished message must not keep the mark, because recoverWait passes over
                    // marked messages and would then not route it after an interruption.
                    if (isWait(m_->fields().msgok)) m_->fields().msgok[0] = 0;
                    log(BZV_LOG_INFO, "CompleteReply", __LINE__, 4930, {mrn, m_->fields().msgok});
                }
            }
            // A message that still waits is updated and freed for the answers still
            // expected; a completed one is updated, kept locked and routed on.
            if (!reason) {
                // The extra check is asked for only when MapReply has changed the message;
                // otherwise its content is as it was read.
                rc = w_.Put(link_, BZV_Q_WAIT, complete ? BZV_KEEP : 0, *m_, changed ? BZV_PUT_SWIFT_CHECK : 0);
                if (rc & BZV_RC_FIELD_BIT) reason = BZV_DLQ_FIELD;
                else if (rc & BZV_RC_CHECK_BIT) reason = BZV_DLQ_CHECK;
                else if (rc == BZV_RC_ROUTING) reason = BZV_DLQ_ROUTING;
                else if (rc != 0) {
                    w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
                    return rc;
                }
                if (reason) {
                    destination = waitName;
                    complete = false;
                }
            }
        }
    }
    if (reason && DeadLetterWithReport(reason, destination, BZV_BUF_DATA, true) != 0) {
        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
        return 1;
    }
    const bool route = complete && !reason && refTaken;
    // Commits the Vexline side in either case. BZV_SP_ROUTE sends a completed message on, while
    // BZV_SP_RELEASE frees the lock of one that still waits.
    rc = w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT | (route ? BZV_SP_ROUTE : BZV_SP_RELEASE), *m_);
    if (rc == BZV_RC_ROUTING) {
        // Vexline is committed; the local message stays where it is and a copy of the answer goes aside.
        m_->setCurrent(BZV_BUF_DATA);
        ++counters_[DEAD];
        // Put without syncpoint because the unit is already committed and no later commit would
        // cover it. The counter is raised by hand, as DeadLetterWithReport is not used here.
        w_.DeadLetter(*m_, waitName, BZV_DLQ_ROUTING, QVPMO_NO_SYNCPOINT);
        return 0;
    }
    if (rc != 0) {
        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
        return rc;
    }
    if (!reason) ++counters_[MOVED];
    *refCompleted = route;
    return 0;
}

// The local messages of a queue: reference numbers and MSGOK, read with lock and released.
static std::vector<std::pair<std::string, std::string>> localMessages(BzvLinkSet& w, BzvMessage& m, int link, int queue,
                                                                      int sendQueue = BZV_NO_SENDQ) {
    std::vector<std::pair<std::string, std::string>> out;
    m.Reset();
    m.setCurrent(BZV_BUF_DATA);
    // The first get has no browse option and the following ones continue from it. The loop ends at
    // the first non-zero result, be it an empty queue or an error, and returns what was read until
    // then.
    for (int32_t options = QVGMO_SYNCPOINT;; options = QVGMO_SYNCPOINT | QVGMO_BROWSE_NEXT) {
        m.clearFields();
        if (w.Get(link, queue, options, m, sendQueue) != 0) break;
        // The values are copied into strings before the next get overwrites the fields, so callers
        // can lock, change or delete messages while they walk the finished list.
        out.emplace_back(m.fields().mrn, m.fields().msgok);
        w.Syncpoint(BZV_SP_COMMIT | BZV_SP_RELEASE, m);
    }
    return out;
}

// Settles local messages still marked as waiting. One with a TACT record is left for
// completeTransfer; one without was added by a delivery that did not commit and is deleted.
// Messages without the mark are left alone.
int BzvQvToLocalTransaction::recoverLocal(int link, int queue) {
    log(BZV_LOG_TRACE, "Recover", __LINE__, 4942, {w_.text(link, queue == BZV_Q_REQUEST ? BZV_ITEM_REQUEST_QNAME
                                                                                         : BZV_ITEM_DATAGRAM_QNAME)});
    // A link without such a queue has nothing to recover, which is no error.
    if (w_.text(link, queue == BZV_Q_REQUEST ? BZV_ITEM_REQUEST_QNAME : BZV_ITEM_DATAGRAM_QNAME).empty()) return 0;
    for (const auto& [mrn, msgok] : localMessages(w_, *m_, link, queue)) {
        if (isWait(msgok.c_str())) {
            log(BZV_LOG_INFO, "Recover", __LINE__, 4943, {mrn});
            m_->setCurrent(BZV_BUF_TACT);
            const Id byMrn(mrn.c_str()), in("IN");
            const int found = w_.BrowseMatch(BZV_ROW_COMMON, BZV_Q_TRANSACTION, QVGMO_BROWSE_FIRST, byMrn.b, in.b, "",
                                             BZV_TEST_INSTANCE, *m_);
            w_.Syncpoint(BZV_SP_VEXLINE, *m_);  // the record stays for the completion
            if (found == BZV_RC_EMPTY) {
                // The Vexline message was never taken: it is delivered again.
                log(BZV_LOG_INFO, "Recover", __LINE__, 4944, {mrn});
                m_->clearFields();
                memcpy(m_->fields().mrn, mrn.data(), std::min<size_t>(mrn.size(), 16));
                m_->setCurrent(BZV_BUF_DATA);
                // The message is read again by its reference number, since localMessages released
                // its lock; if it can no longer be had, nothing is deleted.
                if (w_.Get(link, queue, QVGMO_SYNCPOINT, *m_) == 0) w_.DeleteLocal(link, queue, *m_);
            } else if (found == 0) {
                log(BZV_LOG_INFO, "Recover", __LINE__, 4945, {mrn});
            } else {
                return 1;
            }
        }
        // A stop request counts as failure, so Recover does not go on to its next stage. Messages
        // settled so far stay settled.
        if (TermEventSet()) return 1;
    }
    return 0;
}

// Finds messages in the wait queue whose wait mark is gone, which completeReply leaves behind when
// it is interrupted between its last update and the routing.
int BzvQvToLocalTransaction::recoverWait(int link) {
    log(BZV_LOG_TRACE, "Recover", __LINE__, 4947, {w_.text(link, BZV_ITEM_ZVWAITQNAME)});
    for (const auto& [mrn, msgok] : localMessages(w_, *m_, link, BZV_Q_WAIT)) {
        if (isWait(msgok.c_str())) continue;
        // Completed but not routed on: routed now unless its REF record still waits.
        m_->setCurrent(BZV_BUF_REF);
        const Id byMrn(mrn.c_str());
        const int found = w_.BrowseMatch(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_BROWSE_FIRST, byMrn.b, byMrn.b,
                                         m_->instance(), BZV_TEST_INSTANCE, *m_);
        // The browse is backed out whatever it found, so a REF record that matched stays in its
        // queue.
        w_.Syncpoint(BZV_SP_VEXLINE, *m_);
        if (found == BZV_RC_EMPTY) {
            log(BZV_LOG_INFO, "Recover", __LINE__, 4948, {mrn});
            m_->clearFields();
            memcpy(m_->fields().mrn, mrn.data(), std::min<size_t>(mrn.size(), 16));
            m_->setCurrent(BZV_BUF_DATA);
            // Here the local side alone is committed and routed; no Vexline unit is open after the
            // back-out above.
            if (w_.Get(link, BZV_Q_WAIT, QVGMO_SYNCPOINT, *m_) == 0) w_.Syncpoint(BZV_SP_COMMIT | BZV_SP_ROUTE, *m_);
        } else if (found != 0) {
            return 1;
        }
        if (TermEventSet()) return 1;
    }
    return 0;
}

// Works in three stages, each entered only if the one before succeeded: clear up or confirm marked
// local messages, complete the remaining "IN" records, then route finished messages left in the
// wait queues.
int BzvQvToLocalTransaction::Recover() {
    StatisticsState('!');
    int rc = 0;
    for (int l = 0; l < w_.links() && rc == 0; ++l) {
        rc = recoverLocal(l, BZV_Q_DATAGRAM);
        if (rc == 0) rc = recoverLocal(l, BZV_Q_REQUEST);
    }
    if (rc == 0) {
        log(BZV_LOG_TRACE, "Recover", __LINE__, 4946);
        // Each success removes one TACT record, by completing or dead-lettering it, so the loop
        // moves on to the next and ends at BZV_RC_EMPTY. A stop request is looked at after a
        // record is done, not in the middle of it.
        for (;;) {
            m_->Reset();
            const int c = completeTransfer(true);
            if (c == BZV_RC_EMPTY) break;
            if (c != 0 || TermEventSet()) {
                rc = 1;
                break;
            }
        }
    }
    for (int l = 0; l < w_.links() && rc == 0; ++l) rc = recoverWait(l);
    StatisticsState('-');
    return rc == 0 ? 0 : 1;
}

uint32_t BzvReferenceKeepSeconds() {
    constexpr long kWeek = 7L * 24 * 3600, kYear = 365L * 24 * 3600;
    // The numbers given to SettingMs are seconds here, as the result is compared with
    // TimeBase(false): a week is 7 * 24 * 3600 = 604800 and a year 31536000, which fits the 32-bit
    // result.
    return static_cast<uint32_t>(SettingMs("QVATTCH_REF_KEEP_S", 60, kYear, kWeek));
}

// A request from Vexline that the local side never answers would leave its
// reference record in the reference queue for good. Those of this instance
// that expect no report (an outbound record waits for the partner's replies
// and reports) and are older than the keep time are taken away in one unit of
// work, each with 4971.
int BzvQvToLocalTransaction::purgeReferences() {
    const uint32_t now = TimeBase(false), keep = BzvReferenceKeepSeconds();
    // While the clock value is no greater than the keep time, no record can be older than that, so
    // the queue is not read at all.
    if (now <= keep) return 0;
    const std::string instance = w_.text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME);
    // The name is brought to the zero-padded fixed width of the record, since the comparison below
    // covers the whole field and not just the text.
    char own[sizeof BzvRefRecord::instance] = {};
    memcpy(own, instance.data(), std::min(instance.size(), sizeof own));
    m_->Reset();
    m_->setCurrent(BZV_BUF_REF);
    int purged = 0, rc = 0;
    for (int32_t options = QVGMO_BROWSE_FIRST;; options = QVGMO_BROWSE_NEXT) {
        // The get fills the descriptor with the identifiers of the message it found. Left there,
        // they would tie the next browse to that same message, so they are cleared before each
        // get.
        BzvMessage::ResetDescriptor(m_->currentMd(), true);
        rc = w_.Get(BZV_ROW_COMMON, BZV_Q_REFERENCE, options, *m_);
        if (rc == BZV_RC_EMPTY) {
            rc = 0;
            break;
        }
        if (rc != 0 && rc != BZV_RC_TRUNCATED) break;
        const BzvRefRecord& ref = m_->ref();
        // The length is tested first, because a shorter message has no valid header to read. With
        // a keep time of 604800, a record aged 604799 seconds stays and one aged 604800 goes.
        if (m_->currentBuffer().length < BZV_REF_SIZE || memcmp(ref.id, "REF ", 4) != 0 ||
            memcmp(ref.instance, own, sizeof own) != 0 || ref.expected != 0 || now - ref.created < keep)
            continue;
        // Keeps the browsed descriptor for the log, as the one in the buffer is reset before the
        // get that removes the record under the cursor.
        const QVMD browsed = m_->currentMd();
        BzvMessage::ResetDescriptor(m_->currentMd(), true);
        rc = w_.Get(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_MSG_UNDER_CURSOR | QVGMO_SYNCPOINT, *m_);
        if (rc == BZV_RC_TRUNCATED) rc = 0;
        if (rc != 0) break;
        ++purged;
        log(BZV_LOG_INFO, "Scan", __LINE__, 4971,
            {BzvMessage::HexId(browsed.CorrelId), BzvResponseTime(now - ref.created)});
    }
    // With nothing taken and no error there is no unit to end.
    if (purged == 0 && rc == 0) return 0;
    // After an error the whole unit is backed out, so records already logged as purged are back in
    // the queue; the first error is returned rather than the result of the back-out.
    const int done = w_.Syncpoint(rc == 0 ? BZV_SP_VEXLINE | BZV_SP_COMMIT : BZV_SP_VEXLINE, *m_);
    return rc != 0 ? rc : done;
}

// Purges old references, then puts triggers for receive queues that hold messages, as many as the
// queue is deep, so that work lying there is started again. An error or a stop request ends the
// walk over the links.
int BzvQvToLocalTransaction::Scan() {
    StatisticsState('!');
    log(BZV_LOG_TRACE, "Scan", __LINE__, 4956, {w_.queueManager()});
    int rc = purgeReferences();
    for (int l = 0; l < w_.links() && rc == 0; ++l) {
        // The first scan looks at each queue whatever the profile says, to pick up what lay there
        // at the start; later scans do so only if the profile asks for it.
        if (w_.number(BZV_ROW_COMMON, BZV_ITEM_QVPIIRECOVERY) == 'Y' || firstScan_) {
            int32_t depth = 0;
            rc = w_.QueueDepth(l, BZV_Q_RECEIVE, BZV_NO_SENDQ, &depth);
            if (rc == 0 && depth > 0) rc = w_.PutTriggers(w_.text(l, BZV_ITEM_QVRCVQNAME), depth);
        } else {
            log(BZV_LOG_INFO, "Scan", __LINE__, 4957, {w_.text(l, BZV_ITEM_QVRCVQNAME)});
        }
        if (rc == 0 && TermEventSet()) rc = 1;
    }
    firstScan_ = false;
    StatisticsState('-');
    return rc;
}

// ---- Local to Vexline ----

BzvLocalToQvTransaction::BzvLocalToQvTransaction(BzvLinkSet& worker, int link, int sendQueue)
    : BzvTransaction(worker, link, sendQueue) {
    if (link != BZV_LINK_NONE && Prepare(link, sendQueue) != 0)
        throw BZVQVIA_Exception(&w_.logger(), w_.direction(), kObject, "BzvLocalToQvTransaction", __LINE__, 4900,
                                "Transaction could not be created.");
}

BzvLocalToQvTransaction::~BzvLocalToQvTransaction() {
    log(BZV_LOG_INFO, "~BzvLocalToQvTransaction", __LINE__, 4955);
}

int BzvLocalToQvTransaction::Prepare(int link, int sendQueue) {
    if (link == BZV_LINK_COMMON && sendQueue == BZV_PREPARE_STARTUP) {
        link_ = link;
        // Negative indexes are refused on the normal path below, so this value selects no send
        // queue.
        sendQueue_ = -2;
        log(BZV_LOG_INFO, "Prepare", __LINE__, 4003);
        m_->Reset();
        return 0;
    }
    // The upper limit is the link's own number of send queues: with 3 of them, 0 to 2 are
    // accepted. The link is tested first, as that number is read from its row.
    if (link < 0 || link >= w_.links() || sendQueue < 0 || sendQueue >= w_.number(link, BZV_ITEM_SENDQ_NUMBER)) {
        log(BZV_LOG_ERROR, "Prepare", __LINE__, 4726, {num(link), num(sendQueue)});
        link_ = BZV_LINK_NONE;
        return 1;
    }
    link_ = link;
    sendQueue_ = sendQueue;
    log(BZV_LOG_INFO, "Prepare", __LINE__, 4002, {w_.sendQueueText(link, sendQueue, BZV_ITEM_SENDQ_NAME)});
    m_->Reset();
    return 0;
}

// Takes one message from the local send queue, decides whether it answers an earlier request, and
// commits the TACT record, with a REF record if answers are expected, before the local message is
// changed. finish does the rest. Up to that commit a failure just releases the local message, so
// it can be taken again.
int BzvLocalToQvTransaction::Process() {
    const uint32_t start = TimeBase(true);
    if (link_ < 0 || link_ >= w_.links()) {
        log(BZV_LOG_ERROR, "Process", __LINE__, 4901);
        return 1;
    }
    const std::string sendName = w_.sendQueueText(link_, sendQueue_, BZV_ITEM_SENDQ_NAME);
    log(BZV_LOG_TRACE, "Process", __LINE__, 4902, {linkName(), sendName});
    m_->Reset();
    m_->setCurrent(BZV_BUF_DATA);
    uint32_t report = static_cast<uint32_t>(w_.sendQueueNumber(link_, sendQueue_, BZV_ITEM_SENDQ_REPORT));
    const uint32_t fields = static_cast<uint32_t>(w_.sendQueueNumber(link_, sendQueue_, BZV_ITEM_SENDQ_FIELDS));
    int rc = w_.Get(link_, BZV_Q_LOCAL_SEND, QVGMO_SYNCPOINT, *m_, sendQueue_);
    if (rc == BZV_RC_EMPTY) {
        // Block the worker on the queue; a message that came in meanwhile wakes it again.
        BzvTestHoldAt("outbound-empty");
        log(BZV_LOG_TRACE, "Process", __LINE__, 4909, {sendName});
        // The semaphore is set before the queue is looked at once more. In the reverse order a
        // message arriving between the look and the setting would leave the worker blocked with
        // work waiting.
        w_.SendQueueSemaphore(link_, sendQueue_, true);
        int32_t depth = 0;
        int result = 0;
        if (w_.QueueDepth(link_, BZV_Q_LOCAL_SEND, sendQueue_, &depth) == 0 && depth > 0) {
            m_->clearFields();
            if (w_.Get(link_, BZV_Q_LOCAL_SEND, QVGMO_SYNCPOINT, *m_, sendQueue_) == 0) {
                log(BZV_LOG_TRACE, "Process", __LINE__, 4910, {sendName});
                w_.SendQueueSemaphore(link_, sendQueue_, false);
            } else {
                // The queue has depth but no message could be had, so the caller learns that it is
                // empty and the semaphore stays set.
                result = BZV_RC_EMPTY;
            }
        }
        // A message found by the second look is released, not processed: with the semaphore
        // cleared, a later call takes it from the start.
        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
        return result;
    }
    if (rc != 0) return rc;
    ++counters_[TAKEN];
    StatisticsCounts(66);
    const std::string mrn(m_->fields().mrn, strnlen(m_->fields().mrn, 16));
    log(BZV_LOG_TRACE, "Process", __LINE__, 4903, {w_.text(BZV_ROW_COMMON, BZV_ITEM_QVREFQNAME), mrn});
    m_->setCurrent(BZV_BUF_REF);
    const Id byMrn(mrn.c_str());
    // The local side answers under the same reference number, so a REF record found by it makes
    // this message a reply. The record is taken in the open unit and disappears with the commit
    // below.
    rc = w_.BrowseMatch(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_BROWSE_FIRST, byMrn.b, nullptr, "REF ", BZV_TEST_PREFIX,
                        *m_);
    bool reply = false;
    if (rc == 0) {
        reply = true;
        ++counters_[REPLIES];
        log(BZV_LOG_INFO, "Process", __LINE__, 4904, {linkName(), mrn});
        // A reply expects no answers of its own, so no REF record is written and finish does not
        // mark it as waiting.
        report = 0;
    } else if (rc == 1 || rc == BZV_RC_QUIESCING) {
        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
        return rc;
    } else {
        // Among the kinds the send queue asks for, the reply bit makes the message a request; with
        // other reports or none it is a datagram.
        const bool request = (report & BZV_KIND_REPLY) != 0;
        log(BZV_LOG_INFO, "Process", __LINE__, 4905,
            {request ? "request" : "datagram", linkName(), w_.text(link_, BZV_ITEM_QVSENDQNAME), mrn,
             BzvMessage::ReportText(report)});
        ++counters_[request ? REQUESTS : DATAGRAMS];
    }
    log(BZV_LOG_TRACE, "Process", __LINE__, 4906, {num(fields)});
    rc = m_->BuildOutbound(fields, report, linkName(), sendName,
                           static_cast<int32_t>(w_.sendQueueNumber(link_, sendQueue_, BZV_ITEM_SENDQ_PRIORITY)),
                           w_.text(link_, BZV_ITEM_QVRCVQNAME), w_.queueManager(), w_.text(link_, BZV_ITEM_RMTUSER),
                           w_.text(link_, BZV_ITEM_CONVEXITNAME), reply);
    if (rc != 0) {
        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
        return rc;
    }
    m_->setCurrent(BZV_BUF_TACT);
    log(BZV_LOG_TRACE, "Process", __LINE__, 4907, {BzvMessage::HexId(m_->tact().msgId)});
    rc = w_.Put(BZV_ROW_COMMON, BZV_Q_TRANSACTION, 0, *m_, QVPMO_SET_IDENTITY_CONTEXT | QVPMO_SYNCPOINT);
    if (rc == 0 && report) {
        m_->setCurrent(BZV_BUF_REF);
        log(BZV_LOG_TRACE, "Process", __LINE__, 4908, {mrn});
        rc = w_.Put(BZV_ROW_COMMON, BZV_Q_REFERENCE, 0, *m_, QVPMO_SYNCPOINT);
    }
    // From this commit on the Vexline message can be rebuilt from the TACT record, so the local
    // message may now be changed and routed.
    if (rc == 0) rc = w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_);
    if (rc != 0) {
        w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
        return rc;
    }
    BzvTestEndAt("outbound-tact");
    return finish(report, reply, start);
}

// Routes the local message first and sends second. If it stops before the local commit, the
// committed "OUT" record and the unrouted message are both there; if it stops after it, the record
// alone is left. Recover can finish from either state.
int BzvLocalToQvTransaction::finish(uint32_t report, bool reply, uint32_t start) {
    const std::string sendName = w_.sendQueueText(link_, sendQueue_, BZV_ITEM_SENDQ_NAME);
    const std::string mrn(m_->fields().mrn, strnlen(m_->fields().mrn, 16));
    m_->setCurrent(BZV_BUF_DATA);
    BzvLocalFields& f = m_->fields();
    if (report) {
        snprintf(f.msgok, sizeof f.msgok, "%s", kWait);
        snprintf(f.msgack, sizeof f.msgack, "%s", BzvMessage::ReportText(report).c_str());
        log(BZV_LOG_TRACE, "Finish", __LINE__, 4911, {linkName(), sendName, w_.text(link_, BZV_ITEM_ZVWAITQNAME), f.msgack});
    } else if (isWait(f.msgok)) {
        f.msgok[0] = 0;
    }
    if (reply) log(BZV_LOG_TRACE, "Finish", __LINE__, 4912, {mrn});
    // BZV_KEEP holds the lock across the update, so that the syncpoint below can route the same
    // message.
    int rc = w_.Put(link_, BZV_Q_LOCAL_SEND, BZV_KEEP, *m_, BZV_PUT_ROUTE, sendQueue_);
    if (rc == 0) rc = w_.Syncpoint(BZV_SP_COMMIT | BZV_SP_ROUTE, *m_);
    if (rc != 0) {
        w_.Syncpoint(BZV_SP_RELEASE | 0x02, *m_);
        return rc;
    }
    BzvTestEndAt("outbound-routed");
    log(BZV_LOG_TRACE, "Finish", __LINE__, 4913, {mrn});
    m_->setCurrent(BZV_BUF_TACT);
    QVMD& t = m_->md(BZV_BUF_TACT);
    unsigned char msgId[24];
    // The identifier is saved because the reset clears it. With it and "OUT" in the cleared
    // descriptor, the get fetches the record of this very message and not that of another
    // transfer.
    memcpy(msgId, t.MsgId, 24);
    BzvMessage::ResetDescriptor(t, true);
    memcpy(t.MsgId, msgId, 24);
    memcpy(t.CorrelId, "OUT", 3);
    rc = w_.Get(BZV_ROW_COMMON, BZV_Q_TRANSACTION, QVGMO_SYNCPOINT, *m_);
    if (rc == 0) {
        log(BZV_LOG_TRACE, "Finish", __LINE__, 4914, {mrn});
        m_->RestoreFromTact();
        m_->setCurrent(BZV_BUF_TACT_DATA);
        // The put shares a unit with the get of the TACT record, so the record disappears exactly
        // when the message appears on the send queue. A back-out keeps the record for Recover, and
        // the message is not sent twice.
        rc = w_.Put(link_, BZV_Q_SEND, 0, *m_, QVPMO_SET_IDENTITY_CONTEXT | QVPMO_SYNCPOINT);
        if (rc == 0) rc = w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_);
    }
    if (rc != 0) w_.Syncpoint(BZV_SP_VEXLINE, *m_);
    log(BZV_LOG_INFO, "Finish", __LINE__, 4915,
        {rc == 0 ? "successfully" : "with error", linkName(), w_.text(link_, BZV_ITEM_QVSENDQNAME), sendName, mrn,
         seconds(start)});
    if (reply && rc == 0) {
        const uint32_t now = TimeBase(false), created = m_->ref().created;
        log(BZV_LOG_INFO, "Finish", __LINE__, 4952,
            {linkName(), w_.text(link_, BZV_ITEM_QVSENDQNAME), sendName, mrn, BzvMessage::HexId(m_->ref().correlId),
             BzvResponseTime(now > created ? now - created : 0)});
    }
    if (rc == 0) ++counters_[MOVED];
    return rc;
}

// Finishes each "OUT" record of this instance in a unit of its own: routes the local message if
// that is still to be done, then sends the Vexline message rebuilt from the record. It starts from
// the first record each time, as a finished one has left the queue.
int BzvLocalToQvTransaction::Recover() {
    StatisticsState('!');
    const std::string tactQueue = w_.text(BZV_ROW_COMMON, BZV_ITEM_QVTACTQNAME);
    log(BZV_LOG_INFO, "Recover", __LINE__, 4916, {tactQueue});
    int result = 0;
    for (;;) {
        m_->Reset();
        m_->setCurrent(BZV_BUF_TACT);
        const Id out("OUT");
        const int found = w_.BrowseMatch(BZV_ROW_COMMON, BZV_Q_TRANSACTION, QVGMO_BROWSE_FIRST, nullptr, out.b,
                                         m_->instance(), BZV_TEST_INSTANCE, *m_);
        if (found == BZV_RC_EMPTY) break;
        if (found != 0) {
            result = 1;
            break;
        }
        const BzvTactHeader& h = m_->tact();
        const std::string linkText(h.link, strnlen(h.link, 48)), queueText(h.localQueue, strnlen(h.localQueue, 8));
        const int link = w_.findLink(linkText);
        // Both names from the record must still be in the profile. An unknown link gives -1
        // without a search for the queue, and either case leads to the dead-letter put.
        const int sendQueue = link == BZV_NO_LINK ? -1 : w_.findSendQueue(link, queueText);
        int rc = 0;
        if (sendQueue < 0) {
            log(BZV_LOG_ERROR, "Recover", __LINE__, 4917, {tactQueue, linkText, queueText});
            link_ = BZV_LINK_NONE;
            rc = DeadLetterWithReport(BZV_DLQ_NO_LINK, tactQueue, BZV_BUF_TACT, false);
        } else {
            link_ = link;
            sendQueue_ = sendQueue;
            const QVMD& t = m_->md(BZV_BUF_TACT);
            const std::string mrn(reinterpret_cast<const char*>(t.MsgId), strnlen(reinterpret_cast<const char*>(t.MsgId), 16));
            log(BZV_LOG_INFO, "Recover", __LINE__, 4918, {BzvMessage::TypeText(t.MsgType), linkText, tactQueue, queueText, mrn});
            m_->clearFields();
            memcpy(m_->fields().mrn, mrn.data(), mrn.size());
            m_->setCurrent(BZV_BUF_DATA);
            // The get by reference number shows how far finish came: a message still there has yet
            // to be routed, an empty result means that just the send is missing.
            rc = w_.Get(link, BZV_Q_LOCAL_SEND, QVGMO_SYNCPOINT, *m_, sendQueue);
            if (rc == 0) {
                log(BZV_LOG_INFO, "Recover", __LINE__, 4919, {mrn});
                // Only a message that waits for answers goes into the wait queue.
                if (t.MsgType != QVMT_REPLY && h.kinds != 0) {
                    snprintf(m_->fields().msgok, sizeof m_->fields().msgok, "%s", kWait);
                    snprintf(m_->fields().msgack, sizeof m_->fields().msgack, "%s",
                             BzvMessage::ReportText(h.kinds).c_str());
                } else if (isWait(m_->fields().msgok)) {
                    m_->fields().msgok[0] = 0;
                }
                rc = w_.Put(link, BZV_Q_LOCAL_SEND, 0, *m_, BZV_PUT_ROUTE, sendQueue);
            } else if (rc == BZV_RC_EMPTY) {
                rc = 0;  // routed before
            }
            if (rc == 0) {
                m_->setCurrent(BZV_BUF_TACT_DATA);
                log(BZV_LOG_TRACE, "Recover", __LINE__, 4920, {mrn});
                m_->RestoreFromTact();
                rc = w_.Put(link, BZV_Q_SEND, 0, *m_, QVPMO_SYNCPOINT);
            }
        }
        if (rc == 0) rc = w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, *m_);
        if (rc != 0) {
            // The record returns to its queue and recovery stops; going on would find this same
            // record first and fail on it again.
            w_.Syncpoint(BZV_SP_VEXLINE | BZV_SP_RELEASE, *m_);
            result = 1;
            break;
        }
        // Looked at after the commit, so a stop request leaves no record half done.
        if (TermEventSet()) {
            result = 1;
            break;
        }
    }
    // The loop has moved link_ through the links of the records, so none is left selected; Prepare
    // has to choose one before Process can work.
    link_ = BZV_LINK_NONE;
    StatisticsState('-');
    return result;
}

// Counterpart to the blocking in Process: clears the semaphore of each send queue that holds
// messages, which lets its worker run again. Empty queues are left as they are, and the first
// error or a stop request ends both loops.
int BzvLocalToQvTransaction::Scan() {
    StatisticsState('!');
    int result = 0;
    for (int l = 0; l < w_.links() && result == 0; ++l) {
        const long n = w_.number(l, BZV_ITEM_SENDQ_NUMBER);
        for (int q = 0; q < n && result == 0; ++q) {
            const std::string name = w_.sendQueueText(l, q, BZV_ITEM_SENDQ_NAME);
            if (w_.number(BZV_ROW_COMMON, BZV_ITEM_ZVPIIRECOVERY) == 'Y' || firstScan_) {
                log(BZV_LOG_TRACE, "Scan", __LINE__, 4958, {name});
                int32_t depth = 0;
                if (w_.QueueDepth(l, BZV_Q_LOCAL_SEND, q, &depth) != 0) {
                    log(BZV_LOG_ERROR, "Scan", __LINE__, 4961, {name});
                    result = 1;
                } else if (depth > 0) {
                    log(BZV_LOG_INFO, "Scan", __LINE__, 4959, {name, num(depth)});
                    if (w_.SendQueueSemaphore(l, q, false) != 0) {
                        log(BZV_LOG_ERROR, "Scan", __LINE__, 4960, {name});
                        result = 1;
                    }
                }
            } else {
                log(BZV_LOG_INFO, "Scan", __LINE__, 4962, {name});
            }
            if (result == 0 && TermEventSet()) result = 1;
        }
    }
    // From now on the profile switch alone decides whether the queues are looked at.
    firstScan_ = false;
    StatisticsState('-');
    return result;
}
