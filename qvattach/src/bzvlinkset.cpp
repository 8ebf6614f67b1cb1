// BzvLinkSet: a process's connection to Vexline and to the local system,
// every operation on either side.
#include "qvattach/bzvlinkset.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "applapi/applapi.h"
#include "qvattach/bzvexcept.h"
#include "kobj/kobj.h"
#include "qvattach/bzvlog.h"

namespace {

const char* const kObject = "BzvLinkSet";

// Reasons that say the queue manager or the connection is going down. The gets and puts turn them
// into BZV_RC_QUIESCING, so that their callers can tell a shutdown from a failure of the
// operation.
bool quiescing(QVLONG reason) {
    return reason == QVRC_Q_MGR_QUIESCING || reason == QVRC_Q_MGR_STOPPING || reason == QVRC_CONNECTION_QUIESCING ||
           reason == QVRC_CONNECTION_STOPPING;
}

std::string num(long v) { return std::to_string(v); }

std::string hexHandle(long v) {
    char t[16];
    snprintf(t, sizeof t, "%lX", static_cast<unsigned long>(v));
    return t;
}

// Fills a fixed-width field without a terminating null, and cuts text that is too long. With width
// 48 and "ORDERS", 6 characters are copied and 42 pad characters follow.
void setPadded(char* to, size_t width, const std::string& text, char pad) {
    const size_t n = std::min(width, text.size());
    memcpy(to, text.data(), n);
    memset(to + n, pad, width - n);
}

// Reads a field that setPadded or the queue manager filled. The scan is bounded because a full
// field has no null, so a name of exactly 48 characters comes back whole. Blanks at the front
// stay.
std::string trimmed(const char* field, size_t width) {
    size_t n = strnlen(field, width);
    while (n > 0 && field[n - 1] == ' ') --n;
    return std::string(field, n);
}

// A reference of nothing but null bytes means that no particular message is named: localGet then
// reads by position in the queue, and localPut cannot read the message back. A reference of blanks
// counts as set.
bool emptyMrn(const BzvLocalFields& f) {
    for (char c : f.mrn)
        if (c) return false;
    return true;
}

const char* sectionText(int section) { return section == BZV_ROW_COMMON ? "common" : "link"; }

}  // namespace

// The application API entries, taken by name from the loaded library.
struct BzvLinkSet::Api {
    // Most of these calls name no message: Create, KeyRead, FirstEntry and the like make one
    // current, and ReadField, WriteField, Put, Free, Clear and Delete work on that one. The order
    // of calls therefore matters, and a message has to be settled before the next is fetched. The
    // callers take 0 as success.
    unsigned short (*SetAppl)(const char*);
    unsigned short (*Attach)(const char*, const char*, const char*);
    unsigned short (*Detach)();
    unsigned short (*Create)(char**);
    unsigned short (*KeyRead)(const char*, unsigned short, QRX_KEY, unsigned short, char**, unsigned short*);
    unsigned short (*KeyNext)(unsigned short, char**, unsigned short*);
    unsigned short (*FirstEntry)(const char*, unsigned short, char**, unsigned short*);
    unsigned short (*NextEntry)(const char*, unsigned short, char**, unsigned short*);
    unsigned short (*ReadField)(unsigned short, void**);
    unsigned short (*WriteField)(unsigned short, const void*);
    unsigned short (*Add)(const char*);
    unsigned short (*RouteAdd)(const char*);
    unsigned short (*Put)();
    unsigned short (*RoutePut)();
    unsigned short (*Free)();
    unsigned short (*Clear)();
    unsigned short (*Delete)();
    unsigned short (*QueryQueue)(const char*, int16_t*);
    unsigned short (*CheckSwiftMsg)(unsigned short*);
    unsigned short (*CreateSem)(uint32_t*, const char*);
    unsigned short (*SetSem)(uint32_t);
    unsigned short (*ClearSem)(uint32_t);
    unsigned short (*CloseSem)(uint32_t);
    unsigned short (*SemWaitHandle)(uint32_t, void**);
};

// The Vexline entries, taken by name from the loaded library.
struct BzvLinkSet::Vex {
    // decltype takes the types from the Vexline header, so calls through these pointers are
    // checked against the declared prototypes. The operand is not evaluated and makes no link-time
    // reference; the addresses come from load().
    decltype(&QVCONN) CONN;
    decltype(&QVDISC) DISC;
    decltype(&QVOPEN) OPEN;
    decltype(&QVCLOSE) CLOSE;
    decltype(&QVGET) GET;
    decltype(&QVPUT) PUT;
    decltype(&QVPUT1) PUT1;
    decltype(&QVINQ) INQ;
    decltype(&QVCMIT) CMIT;
    decltype(&QVBACK) BACK;
};

// Builds the object without the startup check. The entry tables start out null and are filled by
// load(). control_ takes its name from the configuration, which works because the base class is
// built before the members.
BzvLinkSet::BzvLinkSet(BzvOptionParser& options, int direction, unsigned long parentPid, void* termEvent, NoCheck)
    : BZVConfiguration_Control(options, direction, parentPid),
      direction_(direction),
      termEvent_(termEvent),
      api_(new Api{}),
      vex_(new Vex{}),
      control_(&logger(), text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME)) {
    load();
}

BzvLinkSet::BzvLinkSet(BzvOptionParser& options, int direction, unsigned long parentPid, void* termEvent)
    : BzvLinkSet(options, direction, parentPid, termEvent, NoCheck{}) {
    // The object counts as built once the delegated constructor has returned, so an exception
    // thrown here still runs the destructor. That closes, detaches and lets go of the run guard
    // after a failed start.
    startupCheck();
}

BzvLinkSet::~BzvLinkSet() {
    // The order goes from the inside out: queues before their connection, semaphores before the
    // local session they were created in. The empty-slot event is closed after the wait list that
    // may hold it. The entry tables go last, since the steps before call through them.
    CloseLinkQueues();
    CloseCommonQueues();
    Disconnect();
    for (uint32_t id : semIds_)
        if (id && api_->CloseSem) api_->CloseSem(id);
    if (BzvMultiSema* s = semaphores()) s->destroy();
    if (emptySlot_) CloseEvent(emptySlot_);
    DetachLocal();
    // Only now, with the names let go of, may the next child start.
    if (runGuard_) runGuard_->unlock();
    delete api_;
    delete vex_;
}

void BzvLinkSet::log(int flags, const char* function, long line, int number, const std::vector<std::string>& inserts) {
    logger().log(flags, kObject, function, line, number, inserts);
}

// The casts accept a wrong pairing, so each name and the member it fills must be kept in step by
// hand. AttachLocal tests SetAppl and Attach for null before it calls them.
void BzvLinkSet::load() {
    auto a = [](const char* name) { return ApplAPIEntry(name); };
    Api& p = *api_;
    p.SetAppl = reinterpret_cast<decltype(p.SetAppl)>(a("QRXSetAppl"));
    p.Attach = reinterpret_cast<decltype(p.Attach)>(a("QRXAttach"));
    p.Detach = reinterpret_cast<decltype(p.Detach)>(a("QRXDetach"));
    p.Create = reinterpret_cast<decltype(p.Create)>(a("QRXCreate"));
    p.KeyRead = reinterpret_cast<decltype(p.KeyRead)>(a("QRXKeyRead"));
    p.KeyNext = reinterpret_cast<decltype(p.KeyNext)>(a("QRXKeyNext"));
    p.FirstEntry = reinterpret_cast<decltype(p.FirstEntry)>(a("QRXFirstEntry"));
    p.NextEntry = reinterpret_cast<decltype(p.NextEntry)>(a("QRXNextEntry"));
    p.ReadField = reinterpret_cast<decltype(p.ReadField)>(a("QRXReadField"));
    p.WriteField = reinterpret_cast<decltype(p.WriteField)>(a("QRXWriteField"));
    p.Add = reinterpret_cast<decltype(p.Add)>(a("QRXAdd"));
    p.RouteAdd = reinterpret_cast<decltype(p.RouteAdd)>(a("QRXRouteAdd"));
    p.Put = reinterpret_cast<decltype(p.Put)>(a("QRXPut"));
    p.RoutePut = reinterpret_cast<decltype(p.RoutePut)>(a("QRXRoutePut"));
    p.Free = reinterpret_cast<decltype(p.Free)>(a("QRXFree"));
    p.Clear = reinterpret_cast<decltype(p.Clear)>(a("QRXClear"));
    p.Delete = reinterpret_cast<decltype(p.Delete)>(a("QRXDelete"));
    p.QueryQueue = reinterpret_cast<decltype(p.QueryQueue)>(a("QRXQueryQueue"));
    p.CheckSwiftMsg = reinterpret_cast<decltype(p.CheckSwiftMsg)>(a("QRXCheckSwiftMsg"));
    p.CreateSem = reinterpret_cast<decltype(p.CreateSem)>(a("QRXCreateSem"));
    p.SetSem = reinterpret_cast<decltype(p.SetSem)>(a("QRXSetSem"));
    p.ClearSem = reinterpret_cast<decltype(p.ClearSem)>(a("QRXClearSem"));
    p.CloseSem = reinterpret_cast<decltype(p.CloseSem)>(a("QRXCloseSem"));
    p.SemWaitHandle = reinterpret_cast<decltype(p.SemWaitHandle)>(a("QRXSemWaitHandle"));
    auto q = [](const char* name) { return QVEntry(name); };
    Vex& v = *vex_;
    v.CONN = reinterpret_cast<decltype(v.CONN)>(q("QVCONN"));
    v.DISC = reinterpret_cast<decltype(v.DISC)>(q("QVDISC"));
    v.OPEN = reinterpret_cast<decltype(v.OPEN)>(q("QVOPEN"));
    v.CLOSE = reinterpret_cast<decltype(v.CLOSE)>(q("QVCLOSE"));
    v.GET = reinterpret_cast<decltype(v.GET)>(q("QVGET"));
    v.PUT = reinterpret_cast<decltype(v.PUT)>(q("QVPUT"));
    v.PUT1 = reinterpret_cast<decltype(v.PUT1)>(q("QVPUT1"));
    v.INQ = reinterpret_cast<decltype(v.INQ)>(q("QVINQ"));
    v.CMIT = reinterpret_cast<decltype(v.CMIT)>(q("QVCMIT"));
    v.BACK = reinterpret_cast<decltype(v.BACK)>(q("QVBACK"));
    try {
        // Two handles for each link, the receive queue's first: with 3 links there are 6, and link
        // 2 has places 4 and 5. Zero means not open. handleSlot relies on this layout.
        linkHandles_.assign(static_cast<size_t>(links()) * 2, 0);
    } catch (const std::bad_alloc&) {
        log(BZV_LOG_ERROR, "BzvLinkSet", __LINE__, 4702, {std::to_string(links())});
        throw BZVQVIA_PrimException(14, 4702);
    }
}

// The waiting parent and the child that holds the guard must arrive at the same name, so it is
// built in one place. Instance "ZBLA" gives "QVIARUNZBLA"; instances with other names do not wait
// for each other.
std::string BzvRunGuardName(const std::string& zblName) { return "QVIARUN" + zblName; }

// The child of a run holds the run guard of its instance name as long as it
// lives (also through its link set's detach from the local system), so that a
// parent can wait for the child of an ended run before it starts its own.
bool BzvLinkSet::guardRun() {
    // A parent takes no guard of its own; for it this step succeeds at once.
    if (parent()) return true;
    const std::string zblName = text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME);
    auto guard = std::make_unique<kobj::Mutex>();
    kobj::Rc rc = guard->create(BzvRunGuardName(zblName).c_str(), {}, true);
    // Opened: a parent that waited for the child before still holds it open, unlocked.
    if (rc == kobj::Rc::Opened) rc = guard->lock(0);
    if (rc != kobj::Rc::Ok) {
        log(BZV_LOG_ERROR, "BzvLinkSet", __LINE__, 4265, {zblName, "0"});
        return false;
    }
    // Stored only once the lock is held. The destructor unlocks the guard after it has detached.
    runGuard_ = std::move(guard);
    return true;
}

// A trial run of the configuration: it connects, opens the queues once, closes them again and
// disconnects. The local session and the parent's semaphores stay, but the Vexline side must be
// opened again, as Reconnect does, before messages can be moved. A failure leaves by an exception.
void BzvLinkSet::startupCheck() {
    log(BZV_LOG_TRACE, "BzvLinkSet", __LINE__, 4701);
    if (!guardRun()) throw BZVQVIA_PrimException(1, 4701);
    // The tests are chained, so the first failure ends them. Semaphores and local queues are the
    // parent's task and need the session that AttachLocal has made.
    bool ok = Connect() == 0 && AttachLocal() == 0;
    if (ok && parent()) ok = CreateSemaphores() == 0 && CheckLocalQueues() == 0;
    if (!ok) throw BZVQVIA_PrimException(1, 4701);
    log(BZV_LOG_TRACE, "BzvLinkSet", __LINE__, 4704);
    // Leftover termination messages can be removed only while the initiation queue is open, so the
    // parent does it here, before the queues are closed again.
    const bool opened = OpenLinkQueues() == 0 && OpenCommonQueues() == 0;
    if (!opened) log(BZV_LOG_ERROR, "BzvLinkSet", __LINE__, 4706, {queueManager()});
    else if (parent()) RemoveTerminationMessages();
    // Closed and disconnected before the result is looked at, so a failed trial does not leave
    // open queues behind when it throws.
    CloseLinkQueues();
    CloseCommonQueues();
    Disconnect();
    log(BZV_LOG_TRACE, "BzvLinkSet", __LINE__, 4804);
    if (!opened) throw BZVQVIA_PrimException(1, 4706);
    log(BZV_LOG_TRACE, "BzvLinkSet", __LINE__, 4703);
}

// Maps a queue kind to its configured name, and logs and refuses a kind that does not belong to
// the section. An empty result can mean a refused request or a queue that is not configured, so
// the callers that need a name test for it.
std::string BzvLinkSet::queueName(int section, int queue, int sendQueue, const char* function) {
    const bool common = section == BZV_ROW_COMMON;
    const bool commonQueue = queue >= BZV_Q_REFERENCE && queue <= BZV_Q_DEAD_LETTER;
    const bool linkQueue = queue >= BZV_Q_RECEIVE && queue <= BZV_Q_LOCAL_SEND;
    if ((common && !commonQueue) || (!common && (!linkQueue || section < 0 || section >= links()))) {
        log(BZV_LOG_ERROR, function, __LINE__, 4724, {num(section), num(queue)});
        return "";
    }
    switch (queue) {
    case BZV_Q_REFERENCE: return text(section, BZV_ITEM_QVREFQNAME);
    case BZV_Q_INITIATION: return text(section, BZV_ITEM_QVTRIGQNAME);
    case BZV_Q_TRANSACTION: return text(section, BZV_ITEM_QVTACTQNAME);
    case BZV_Q_DEAD_LETTER: return text(section, BZV_ITEM_QVIAERRQNAME);
    case BZV_Q_RECEIVE: return text(section, BZV_ITEM_QVRCVQNAME);
    case BZV_Q_SEND: return text(section, BZV_ITEM_QVSENDQNAME);
    case BZV_Q_WAIT: return text(section, BZV_ITEM_ZVWAITQNAME);
    case BZV_Q_DATAGRAM: return text(section, BZV_ITEM_DATAGRAM_QNAME);
    case BZV_Q_REQUEST: return text(section, BZV_ITEM_REQUEST_QNAME);
    default: break;
    }
    // Reached for the local send queues alone. A link can have several, so the number is tested
    // against the link's own count: with 2 queues, 0 and 1 are valid.
    if (sendQueue < 0 || sendQueue >= number(section, BZV_ITEM_SENDQ_NUMBER)) {
        log(BZV_LOG_ERROR, function, __LINE__, 4726, {num(section), num(sendQueue)});
        return "";
    }
    return sendQueueText(section, sendQueue, BZV_ITEM_SENDQ_NAME);
}

// Tells where the handle of an open queue is kept, or null for a kind without one, such as the
// local queues and the dead-letter queue. The pointer leads into the object itself, so writing
// through it changes what HandleOf, Get and Put use.
QVHOBJ* BzvLinkSet::handleSlot(int section, int queue) {
    if (section == BZV_ROW_COMMON) {
        if (queue == BZV_Q_REFERENCE) return &hRef_;
        if (queue == BZV_Q_INITIATION) return &hInit_;
        if (queue == BZV_Q_TRANSACTION) return &hTact_;
        return nullptr;
    }
    if (section < 0 || section >= links()) return nullptr;
    if (queue == BZV_Q_RECEIVE) return &linkHandles_[static_cast<size_t>(section) * 2];
    if (queue == BZV_Q_SEND) return &linkHandles_[static_cast<size_t>(section) * 2 + 1];
    return nullptr;
}

// The cast lets this const method share handleSlot; the slot is only read here. Zero stands for a
// closed queue as well as for a kind without a handle.
QVHOBJ BzvLinkSet::HandleOf(int section, int queue) const {
    QVHOBJ* h = const_cast<BzvLinkSet*>(this)->handleSlot(section, queue);
    return h ? *h : 0;
}

// ---- Vexline connection ----

int BzvLinkSet::Connect() {
    // Connects to the configured queue manager, starts a local one if it is not running, and
    // settles the dead-letter queue. No queues are opened here; Reconnect does both.
    const bool client = text(BZV_ROW_COMMON, BZV_ITEM_QVCLIENT) == "Y";
    const std::string mode = client ? "as client" : "server";
    const std::string configured = text(BZV_ROW_COMMON, BZV_ITEM_QVQMGRNAME);
    bool started = false;
    for (;;) {
        log(BZV_LOG_TRACE, "Connect", __LINE__, 4730, {mode, configured});
        hconn_ = QVHC_UNUSABLE;
        QVLONG cc = 0, rc = 0;
        vex_->CONN(configured.c_str(), &hconn_, &cc, &rc);
        // A warning that still brings a usable handle counts as connected; it is logged with its
        // reason.
        if (cc == QVCC_WARNING && hconn_ != QVHC_UNUSABLE) {
            log(BZV_LOG_INFO, "Connect", __LINE__, 4843, {mode, configured, "1", num(rc)});
            break;
        }
        if (cc == QVCC_OK) break;
        hconn_ = QVHC_UNUSABLE;
        log(BZV_LOG_ERROR, "Connect", __LINE__, 4731, {mode, configured, num(cc), num(rc)});
        // The queue manager is started once at most, and only by a process that connects to it
        // locally. If the second attempt fails, started is already true and the loop ends.
        if (rc != QVRC_Q_MGR_NOT_AVAILABLE || client || started) return 1;
        started = true;
        log(BZV_LOG_INFO, "Connect", __LINE__, 4797, {configured});
        const std::string command = "strqvm " + configured;
        const int code = RunAndWait(command.c_str(), 30);
        if (code != 0) {
            log(BZV_LOG_ERROR, "Connect", __LINE__, 4798, {num(code)});
            return 1;
        }
    }
    // A client's name with a leading asterisk does not name the queue manager itself, so the
    // actual name is asked for now that there is a connection.
    if (client && !configured.empty() && configured[0] == '*' && inquireManagerName() != 0) return 1;
    log(BZV_LOG_INFO, "Connect", __LINE__, 4732, {mode, queueManager(), hexHandle(hconn_)});
    return resolveDeadLetterQueue();
}

// Opens the queue manager itself as the object, asks for its name and closes it again. The result
// goes to a separate item, so the configured name with its asterisk stays for the next connect.
int BzvLinkSet::inquireManagerName() {
    QVOD od;
    od.ObjectType = QVOT_Q_MGR;
    memset(od.ObjectName, ' ', sizeof od.ObjectName);
    QVHOBJ h = 0;
    QVLONG cc = 0, rc = 0;
    vex_->OPEN(hconn_, &od, QVOO_INQUIRE, &h, &cc, &rc);
    if (cc != QVCC_OK) {
        log(BZV_LOG_ERROR, "Connect", __LINE__, 4823, {num(cc), num(rc)});
        return 1;
    }
    const QVLONG selector = QVCA_Q_MGR_NAME;
    // One byte more than the 48 asked for, so the text ends in a null even when the name fills the
    // field.
    char name[49] = {};
    vex_->INQ(hconn_, h, 1, &selector, 0, nullptr, 48, name, &cc, &rc);
    const bool inquired = cc == QVCC_OK;
    if (!inquired) log(BZV_LOG_ERROR, "Connect", __LINE__, 4824, {num(cc), num(rc)});
    // The object is closed even if the inquiry failed. This overwrites cc, which is why the
    // outcome of the inquiry was saved before.
    vex_->CLOSE(hconn_, &h, 0, &cc, &rc);
    if (inquired && cc != QVCC_OK) log(BZV_LOG_ERROR, "Connect", __LINE__, 4838, {num(cc), num(rc)});
    if (!inquired || cc != QVCC_OK) return 1;
    const std::string actual = trimmed(name, 48);
    log(BZV_LOG_INFO, "Connect", __LINE__, 4825, {text(BZV_ROW_COMMON, BZV_ITEM_QVQMGRNAME), actual});
    set(BZV_ROW_COMMON, BZV_ITEM_QVQMGRNAME_USED, actual, false);
    return 0;
}

// Uses the configured dead-letter queue or, when none is set, asks the queue manager for its own.
// The name found is written back to the configuration, from where DeadLetter takes it, and a later
// connect finds it already set.
int BzvLinkSet::resolveDeadLetterQueue() {
    std::string name = text(BZV_ROW_COMMON, BZV_ITEM_QVIAERRQNAME);
    QVLONG cc = 0, rc = 0;
    if (!name.empty()) {
        log(BZV_LOG_TRACE, "Connect", __LINE__, 4842, {name});
    } else {
        log(BZV_LOG_TRACE, "Connect", __LINE__, 4735, {queueManager()});
        QVOD od;
        od.ObjectType = QVOT_Q_MGR;
        QVHOBJ h = 0;
        vex_->OPEN(hconn_, &od, QVOO_INQUIRE, &h, &cc, &rc);
        if (cc != QVCC_OK) {
            log(BZV_LOG_ERROR, "Connect", __LINE__, 4736, {num(cc), num(rc)});
            return 1;
        }
        const QVLONG selector = QVCA_DEAD_LETTER_Q_NAME;
        char dlq[49] = {};
        vex_->INQ(hconn_, h, 1, &selector, 0, nullptr, 48, dlq, &cc, &rc);
        const bool inquired = cc == QVCC_OK;
        if (!inquired) log(BZV_LOG_ERROR, "Connect", __LINE__, 4737, {num(cc), num(rc)});
        vex_->CLOSE(hconn_, &h, 0, &cc, &rc);
        if (inquired && cc != QVCC_OK) log(BZV_LOG_ERROR, "Connect", __LINE__, 4839, {num(cc), num(rc)});
        if (!inquired || cc != QVCC_OK) return 1;
        name = trimmed(dlq, 48);
        log(BZV_LOG_INFO, "Connect", __LINE__, 4738, {name});
    }
    QVOD od;
    setPadded(od.ObjectName, 48, name, ' ');
    QVHOBJ h = 0;
    // A trial open for reading and writing, closed at once. It shows at connect time that the
    // queue exists and may be used, not when the first message has to be moved there.
    vex_->OPEN(hconn_, &od, QVOO_INPUT_SHARED | QVOO_OUTPUT, &h, &cc, &rc);
    if (cc != QVCC_OK) {
        log(BZV_LOG_ERROR, "Connect", __LINE__, 4796, {queueManager(), name, num(cc), num(rc)});
        return 1;
    }
    vex_->CLOSE(hconn_, &h, 0, &cc, &rc);
    if (cc != QVCC_OK) {
        log(BZV_LOG_ERROR, "Connect", __LINE__, 4840, {queueManager(), name, num(cc), num(rc)});
        return 1;
    }
    set(BZV_ROW_COMMON, BZV_ITEM_QVIAERRQNAME, name, false);
    return 0;
}

// The handle is stored without a test of the slot, so the caller may pass only a section and queue
// for which handleSlot has a place: the three common control queues or a link's receive and send
// queue.
int BzvLinkSet::openQueue(int section, int queue, int32_t options) {
    const std::string name = queueName(section, queue, BZV_NO_SENDQ, "Open");
    log(BZV_LOG_TRACE, "Open", __LINE__, 4733, {name, num(options)});
    QVOD od;
    setPadded(od.ObjectName, 48, name, ' ');
    QVHOBJ h = 0;
    QVLONG cc = 0, rc = 0;
    vex_->OPEN(hconn_, &od, options, &h, &cc, &rc);
    if (cc != QVCC_OK) {
        hconn_ = QVHC_UNUSABLE;
        log(BZV_LOG_ERROR, "Open", __LINE__, 4700, {queueManager(), name, sectionText(section), num(cc), num(rc)});
        return 1;
    }
    *handleSlot(section, queue) = h;
    log(BZV_LOG_INFO, "Open", __LINE__, 4734, {name, hexHandle(h)});
    return 0;
}

// The parent opens the send queues alone; a child also opens the receive queues. The first failure
// ends the loop, and the handles opened so far stay in their slots for CloseLinkQueues.
int BzvLinkSet::OpenLinkQueues() {
    for (int l = 0; l < links(); ++l) {
        if (!parent() && openQueue(l, BZV_Q_RECEIVE, QVOO_INPUT_SHARED | QVOO_BROWSE) != 0) return 1;
        if (openQueue(l, BZV_Q_SEND, QVOO_OUTPUT | QVOO_SET_IDENTITY_CONTEXT) != 0) return 1;
    }
    return 0;
}

int BzvLinkSet::OpenCommonQueues() {
    const int32_t control = QVOO_INPUT_SHARED | QVOO_BROWSE | QVOO_OUTPUT | QVOO_SET_IDENTITY_CONTEXT;
    if (openQueue(BZV_ROW_COMMON, BZV_Q_REFERENCE, control) != 0) return 1;
    // Unlike the other two, the initiation queue is opened without the right to set the identity
    // context.
    if (openQueue(BZV_ROW_COMMON, BZV_Q_INITIATION, QVOO_INPUT_SHARED | QVOO_BROWSE | QVOO_OUTPUT) != 0) return 1;
    return openQueue(BZV_ROW_COMMON, BZV_Q_TRANSACTION, control);
}

// Does nothing for a handle that is not open, and clears the handle even when closing fails. The
// close functions can therefore be called repeatedly, as the destructor does after startupCheck.
void BzvLinkSet::closeHandle(QVHOBJ* h, const std::string& name) {
    if (*h <= 0) return;
    log(BZV_LOG_TRACE, "Close", __LINE__, 4830, {name, hexHandle(*h)});
    QVLONG cc = 0, rc = 0;
    vex_->CLOSE(hconn_, h, 0, &cc, &rc);
    if (cc != QVCC_OK) log(BZV_LOG_ERROR, "Close", __LINE__, 4831, {name, num(cc), num(rc)});
    *h = 0;
}

void BzvLinkSet::CloseLinkQueues() {
    for (int l = 0; l < links(); ++l) {
        closeHandle(handleSlot(l, BZV_Q_RECEIVE), text(l, BZV_ITEM_QVRCVQNAME));
        closeHandle(handleSlot(l, BZV_Q_SEND), text(l, BZV_ITEM_QVSENDQNAME));
    }
}

void BzvLinkSet::CloseCommonQueues() {
    closeHandle(&hRef_, text(BZV_ROW_COMMON, BZV_ITEM_QVREFQNAME));
    closeHandle(&hInit_, text(BZV_ROW_COMMON, BZV_ITEM_QVTRIGQNAME));
    closeHandle(&hTact_, text(BZV_ROW_COMMON, BZV_ITEM_QVTACTQNAME));
}

void BzvLinkSet::Disconnect() {
    log(BZV_LOG_TRACE, "Disconnect", __LINE__, 4739, {queueManager()});
    if (hconn_ <= 0) return;
    QVLONG cc = 0, rc = 0;
    // The open unit of work is backed out first, so that disconnecting has no half-finished work
    // to settle. The codes reported below are those of the disconnect.
    vex_->BACK(hconn_, &cc, &rc);
    vex_->DISC(&hconn_, &cc, &rc);
    if (cc != QVCC_OK) log(BZV_LOG_ERROR, "Disconnect", __LINE__, 4832, {queueManager(), num(cc), num(rc)});
    else log(BZV_LOG_TRACE, "Disconnect", __LINE__, 4740, {queueManager()});
    hconn_ = QVHC_UNUSABLE;
}

// Expects that the old connection is closed, which CloseAll does: Connect overwrites the handle
// without looking at it. The order is fixed, since queues are opened on the new connection.
int BzvLinkSet::Reconnect() {
    log(BZV_LOG_TRACE, "Reconnect", __LINE__, 4707);
    const bool ok = Connect() == 0 && OpenLinkQueues() == 0 && OpenCommonQueues() == 0;
    if (ok) log(BZV_LOG_INFO, "Reconnect", __LINE__, 4708);
    else log(BZV_LOG_ERROR, "Reconnect", __LINE__, 4709, {queueManager()});
    return ok ? 0 : 1;
}

// Ends the Vexline side alone; the local session, its semaphores and the run guard stay.
void BzvLinkSet::CloseAll() {
    CloseLinkQueues();
    CloseCommonQueues();
    Disconnect();
}

// ---- The local session ----

int BzvLinkSet::AttachLocal() {
    log(BZV_LOG_TRACE, "AttachLocal", __LINE__, 4710);
    // "ZBLPROD1" gives "ZBLPROD1" for the parent and "QVZBLPRO" for the child. The prefix takes
    // two of eight places, so six characters of the instance name are left.
    char name[16];
    // Both names stay the same from one start to the next: attaching under
    // the name again frees the messages that a killed process of the same
    // kind still held in use, which a name made of the process id never would.
    if (parent()) snprintf(name, sizeof name, "%.10s", text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME).c_str());
    else snprintf(name, sizeof name, "QV%.6s", text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME).c_str());
    if (!api_->SetAppl || !api_->Attach) {
        log(BZV_LOG_ERROR, "AttachLocal", __LINE__, 4711, {num(QRX_API_NOT_AVAILABLE)});
        return 1;
    }
    if (const unsigned short rc = api_->SetAppl(name)) {
        log(BZV_LOG_ERROR, "AttachLocal", __LINE__, 4711, {num(rc)});
        return 1;
    }
    const std::string user = text(BZV_ROW_COMMON, BZV_ITEM_ZBLUSER);
    const std::string password = text(BZV_ROW_COMMON, BZV_ITEM_ZBLPWD);
    if (const unsigned short rc = api_->Attach(user.c_str(), password.c_str(), "API")) {
        log(BZV_LOG_ERROR, "AttachLocal", __LINE__, 4712, {num(rc)});
        return 1;
    }
    // Marks the session as attached only after both calls succeeded; DetachLocal clears the bit
    // again.
    flags_ |= 1;
    log(BZV_LOG_TRACE, "AttachLocal", __LINE__, 4713, {name});
    return 0;
}

// Without a session this does nothing, so it may be called more than once. A message still locked
// is freed before the session ends.
void BzvLinkSet::DetachLocal() {
    if (!attached()) return;
    log(BZV_LOG_TRACE, "DetachLocal", __LINE__, 4741);
    api_->Free();
    api_->Detach();
    log(BZV_LOG_TRACE, "DetachLocal", __LINE__, 4742);
    flags_ &= ~1u;
}

// Creates a semaphore for each local send queue and builds the list on which the process waits for
// them. The order is link by link and queue by queue, and SendQueueSemaphore computes places from
// it.
int BzvLinkSet::CreateSemaphores() {
    log(BZV_LOG_TRACE, "CreateSemaphores", __LINE__, 4714);
    if (!attached()) {
        log(BZV_LOG_ERROR, "CreateSemaphores", __LINE__, 4715);
        return 1;
    }
    BzvMultiSema* list = semaphores();
    // One place for each send queue and one more for the termination event, which is added last.
    if (!list || list->allocate(sendQueues() + 1) != 0) {
        log(BZV_LOG_ERROR, "CreateSemaphores", __LINE__, 4401);
        return 1;
    }
    semIds_.clear();
    for (int l = 0; l < links(); ++l) {
        const long n = number(l, BZV_ITEM_SENDQ_NUMBER);
        for (int q = 0; q < n; ++q) {
            const std::string sem = sendQueueText(l, q, BZV_ITEM_SENDQ_SEMAPHORE);
            uint32_t id = 0;
            void* handle = nullptr;
            unsigned short rc = api_->CreateSem(&id, sem.c_str());
            // A semaphore is of use here only with a handle to wait on, so a missing handle is
            // treated as a failed creation.
            if (rc == 0 && (!api_->SemWaitHandle || api_->SemWaitHandle(id, &handle) != 0)) rc = QRX_API_SEM_FAILED;
            if (rc != 0) {
                // An empty slot keeps the places of the other queues.
                if (id) api_->CloseSem(id);
                id = 0;
                int32_t error = 0;
                // One event serves all queues without a semaphore; it is created when first needed
                // and closed in the destructor. Such a queue is logged but does not make the
                // function fail.
                if (!emptySlot_) emptySlot_ = CreateEvent(2, nullptr, &error);
                list->addLinkHandle(emptySlot_, static_cast<uint16_t>(l));
                log(BZV_LOG_ERROR, "CreateSemaphores", __LINE__, 4717,
                    {text(l, BZV_ITEM_LKNAME), sendQueueText(l, q, BZV_ITEM_SENDQ_NAME), sem, num(rc)});
                // The zero keeps semIds_ in step with the wait list and tells SendQueueSemaphore
                // that there is nothing to set or clear.
                semIds_.push_back(0);
                continue;
            }
            if (list->addLinkHandle(handle, static_cast<uint16_t>(l)) != 0) {
                api_->CloseSem(id);
                log(BZV_LOG_ERROR, "CreateSemaphores", __LINE__, 4718, {text(l, BZV_ITEM_LKNAME), sem});
                return 1;
            }
            semIds_.push_back(id);
            // The semaphore starts out set, as if something had arrived, so the queue does not
            // have to wait for a new message to be looked at.
            api_->SetSem(id);
        }
    }
    log(BZV_LOG_TRACE, "CreateSemaphores", __LINE__, 4719);
    // Without the termination event a wait on the list could not be ended from outside, so its
    // absence is an error.
    if (!termEvent_ || list->addHandle(termEvent_) != 0) {
        log(BZV_LOG_ERROR, "CreateSemaphores", __LINE__, 4721);
        return 1;
    }
    log(BZV_LOG_TRACE, "CreateSemaphores", __LINE__, 4722);
    return 0;
}

// The slot is the number of send queues of the links before plus sendQueue, which counts within
// its link. If link 0 has 2 queues, queue 1 of link 1 is slot 3. An empty slot gives
// QRX_API_SEM_FAILED.
int BzvLinkSet::SendQueueSemaphore(int link, int sendQueue, bool set) {
    size_t slot = 0;
    for (int l = 0; l < link && l < links(); ++l) slot += static_cast<size_t>(number(l, BZV_ITEM_SENDQ_NUMBER));
    slot += static_cast<size_t>(sendQueue);
    if (link < 0 || link >= links() || sendQueue < 0 || slot >= semIds_.size() || semIds_[slot] == 0)
        return QRX_API_SEM_FAILED;
    return set ? api_->SetSem(semIds_[slot]) : api_->ClearSem(semIds_[slot]);
}

// Goes on after an error, so that one run logs every queue that is wrong. Asking for the depth
// serves as the test that a queue exists.
int BzvLinkSet::CheckLocalQueues() {
    bool ok = true;
    BzvMessage m(&logger(), text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME));
    for (int l = 0; l < links(); ++l) {
        for (int queue : {BZV_Q_WAIT, BZV_Q_REQUEST, BZV_Q_DATAGRAM}) {
            const std::string name = queueName(l, queue, BZV_NO_SENDQ, "CheckLocalQueues");
            if (name.empty()) continue;  // a link without a request receive queue
            log(BZV_LOG_TRACE, "CheckLocalQueues", __LINE__, 4723, {name});
            int32_t depth = 0;
            if (QueueDepth(l, queue, BZV_NO_SENDQ, &depth) != 0) {
                log(BZV_LOG_ERROR, "CheckLocalQueues", __LINE__, 4725, {text(l, BZV_ITEM_LKNAME), name});
                ok = false;
            }
        }
        const long n = number(l, BZV_ITEM_SENDQ_NUMBER);
        for (int q = 0; q < n; ++q) {
            const std::string name = sendQueueText(l, q, BZV_ITEM_SENDQ_NAME);
            log(BZV_LOG_TRACE, "CheckLocalQueues", __LINE__, 4723, {name});
            int32_t depth = 0;
            if (QueueDepth(l, BZV_Q_LOCAL_SEND, q, &depth) != 0) {
                log(BZV_LOG_ERROR, "CheckLocalQueues", __LINE__, 4727, {text(l, BZV_ITEM_LKNAME), name});
                ok = false;
                continue;
            }
            // A send queue whose report option is 0 gets no routing test.
            if (sendQueueNumber(l, q, BZV_ITEM_SENDQ_REPORT) == 0) continue;
            // The routing of a send queue must bring waiting messages into the wait queue.
            bool passed = false;
            m.Reset();
            // The test is a real message: it is created, marked as waiting, routed from the send
            // queue, and then looked for in the wait queue by its reference.
            if (CreateLocal(l, BZV_Q_LOCAL_SEND, m, q) == 0) {
                const int16_t net = BZV_NET_OTHER;
                unsigned short rc = api_->WriteField(FLD_MSGNET, &net);
                if (rc == 0) rc = api_->WriteField(FLD_MSGOK, "ZVQWAIT");
                if (rc == 0) rc = api_->RouteAdd(name.c_str());
                if (rc != 0) {
                    api_->Free();
                    api_->Clear();
                } else {
                    // The reference given at creation finds exactly this message among others in
                    // the wait queue. It is read with lock and deleted, so a passed test leaves
                    // nothing behind.
                    QRX_KEY key{};
                    memcpy(key.key, m.fields().mrn, 16);
                    char* textOut = nullptr;
                    unsigned short length = 0;
                    const std::string wait = text(l, BZV_ITEM_ZVWAITQNAME);
                    passed = api_->KeyRead(wait.c_str(), KEY_MRN, key, QRX_LOCK_ON, &textOut, &length) == 0 &&
                             api_->Delete() == 0;
                    if (!passed) {
                        api_->Free();
                        api_->Clear();
                    }
                }
            }
            if (!passed) {
                log(BZV_LOG_ERROR, "CheckLocalQueues", __LINE__, 4728,
                    {text(l, BZV_ITEM_LKNAME), name, text(l, BZV_ITEM_ZVWAITQNAME)});
                ok = false;
            }
        }
    }
    if (ok) log(BZV_LOG_TRACE, "CheckLocalQueues", __LINE__, 4729);
    return ok ? 0 : 1;
}

// Removes messages left from an earlier run, which would otherwise end the new one at once. They
// are selected by the start of their message id and taken outside a unit of work, so they are gone
// immediately. Needs the initiation queue open.
void BzvLinkSet::RemoveTerminationMessages() {
    for (;;) {
        // Repeated on every pass, because the get before has filled the descriptor with the ids of
        // the message it found.
        control_.Reset();
        control_.setCurrent(BZV_BUF_DATA);
        memcpy(control_.md(0).MsgId, "QVIA-MSG", 8);
        if (vexGet(BZV_ROW_COMMON, BZV_Q_INITIATION, QVGMO_NO_SYNCPOINT, 0, control_) != 0) break;
    }
}

// ---- Get, browse and put ----

int BzvLinkSet::Get(int section, int queue, int32_t options, BzvMessage& m, int sendQueue, int32_t waitMs) {
    // waitMs has a meaning for Vexline queues alone, and sendQueue for local ones; the other path
    // ignores it.
    if (isLocal(queue)) return localGet(section, queue, sendQueue, options, m);
    return vexGet(section, queue, options, waitMs, m);
}

// The identifiers in the current descriptor select the message, so the caller sets or resets them
// first. Returns 0, BZV_RC_EMPTY, BZV_RC_TRUNCATED, BZV_RC_QUIESCING or BZV_RC_FAILED.
int BzvLinkSet::vexGet(int section, int queue, int32_t options, int32_t waitMs, BzvMessage& m) {
    const std::string name = queueName(section, queue, BZV_NO_SENDQ, "Get");
    QVHOBJ* h = handleSlot(section, queue);
    if (name.empty() || !h) return BZV_RC_FAILED;
    QVGMO gmo;
    // A message longer than the buffer is taken all the same and reported as truncated; otherwise
    // it would stay at the head of the queue and be met again by the next get.
    gmo.Options = options | QVGMO_FAIL_IF_QUIESCING | QVGMO_ACCEPT_TRUNCATED_MSG;
    gmo.WaitInterval = (options & QVGMO_WAIT) ? waitMs : 0;
    std::string what = (options & (QVGMO_BROWSE_FIRST | QVGMO_BROWSE_NEXT)) ? "Browse for"
                       : (options & QVGMO_WAIT)                             ? "Wait for"
                                                                            : "Get";
    if (options & QVGMO_WAIT) what += ", wait interval " + num(waitMs / 1000) + " sec";
    log(BZV_LOG_TRACE, "Get", __LINE__, 4744, {what, name});
    BzvBuffer& b = m.currentBuffer();
    QVMD& md = m.currentMd();
    QVLONG length = 0, cc = 0, rc = 0;
    vex_->GET(hconn_, *h, &md, &gmo, static_cast<QVLONG>(b.capacity), b.data, &length, &cc, &rc);
    if (cc == QVCC_OK) {
        // The length reported can exceed what was stored: with a capacity of 100 and a message of
        // 250 bytes the buffer length becomes 100.
        b.length = static_cast<uint32_t>(std::min<QVLONG>(std::max<QVLONG>(length, 0), b.capacity));
        b.state = BZV_BUF_VEXLINE;
        log(BZV_LOG_INFO, "Get", __LINE__, 4747, {name, BzvMessage::HexId(md.MsgId)});
        return 0;
    }
    if (rc == QVRC_NO_MSG_AVAILABLE) log(BZV_LOG_INFO, "Get", __LINE__, 4745, {name});
    else if (rc == QVRC_FORMAT_ERROR) log(BZV_LOG_ERROR, "Get", __LINE__, 4810, {name});
    else log(BZV_LOG_ERROR, "Get", __LINE__, 4746, {name, num(cc), num(rc)});
    // The end of a browse and an empty queue are one result for the callers.
    if (rc == QVRC_NO_MSG_AVAILABLE || rc == QVRC_NO_MSG_UNDER_CURSOR) return BZV_RC_EMPTY;
    if (quiescing(rc)) return BZV_RC_QUIESCING;
    if (cc == QVCC_WARNING) {
        b.length = static_cast<uint32_t>(std::min<QVLONG>(std::max<QVLONG>(length, 0), b.capacity));
        b.state = BZV_BUF_VEXLINE;
        // A message that could not be converted counts as received and keeps its data as it came.
        // Other warnings are passed on as truncation.
        return rc == QVRC_FORMAT_ERROR ? 0 : BZV_RC_TRUNCATED;
    }
    return BZV_RC_FAILED;
}

namespace {

// The content test of a found message: its record against the text.
bool contentMatches(const BzvBuffer& b, const std::string& text, int testKind) {
    // An empty text asks for no content test, so the identifiers alone decide.
    if (text.empty()) return true;
    // The 24 bytes compared start at offset 16, so the record must have at least 16 + 24 = 40. A
    // shorter text is filled up with null bytes. A record that is too short reaches the last line
    // and does not match.
    if (testKind == BZV_TEST_CORREL && b.length >= 40) {
        unsigned char want[24] = {};
        memcpy(want, text.data(), std::min<size_t>(24, text.size()));
        return memcmp(b.data + 16, want, 24) == 0;
    }
    // Here 8 bytes from offset 8 are compared, which needs a record of at least 16.
    if (testKind == BZV_TEST_INSTANCE && b.length >= 16) {
        char want[8] = {};
        memcpy(want, text.data(), std::min<size_t>(8, text.size()));
        return memcmp(b.data + 8, want, 8) == 0;
    }
    return testKind == BZV_TEST_PREFIX && b.length >= text.size() && memcmp(b.data, text.data(), text.size()) == 0;
}

// The reset clears what an earlier get left in the descriptor; the identifiers must be set after
// it.
void selectBy(QVMD& md, const unsigned char* msgId, const unsigned char* correlId) {
    BzvMessage::ResetDescriptor(md, true);
    memcpy(md.MsgId, msgId, 24);
    memcpy(md.CorrelId, correlId, 24);
}

}  // namespace

int BzvLinkSet::TakeMatch(int section, int queue, const void* msgId, const void* correlId, const std::string& text,
                          int testKind, BzvMessage& m) {
    // The identifiers are copied first because the caller may pass pointers into the descriptor of
    // m itself, which selectBy resets and the get overwrites.
    unsigned char mid[24], cid[24];
    memcpy(mid, msgId, 24);
    memcpy(cid, correlId, 24);
    selectBy(m.currentMd(), mid, cid);
    // The direct get is tried first, since the first message with these identifiers is usually the
    // right one to test. On success it stays under syncpoint, and the caller must commit or back
    // out.
    const int rc = vexGet(section, queue, QVGMO_SYNCPOINT, 0, m);
    if (rc != 0 && rc != BZV_RC_TRUNCATED) return rc;
    if (contentMatches(m.currentBuffer(), text, testKind)) return 0;
    // Another's message with the same identifiers: back where it was, and the
    // search goes on past it.
    if (const int back = Syncpoint(BZV_SP_VEXLINE, m)) return back;
    return BrowseMatch(section, queue, QVGMO_BROWSE_FIRST, mid, cid, text, testKind, m);
}

// Looks through the queue without removing anything until the content fits, then takes that
// message under syncpoint. A null identifier becomes 24 null bytes. The caller chooses with
// options whether the browse starts at the front or goes on.
int BzvLinkSet::BrowseMatch(int section, int queue, int32_t options, const void* msgId, const void* correlId,
                            const std::string& text, int testKind, BzvMessage& m) {
    unsigned char mid[24] = {}, cid[24] = {};
    if (msgId) memcpy(mid, msgId, 24);
    if (correlId) memcpy(cid, correlId, 24);
    int32_t opts = options;
    for (;;) {
        // Set anew for each pass, because the get before has written the found message's ids into
        // the descriptor.
        selectBy(m.currentMd(), mid, cid);
        int rc = vexGet(section, queue, opts, 0, m);
        if (rc != 0 && rc != BZV_RC_TRUNCATED) return rc;
        if (contentMatches(m.currentBuffer(), text, testKind)) {
            // The browsed message itself, taken under syncpoint.
            QVMD& take = m.currentMd();
            BzvMessage::ResetDescriptor(take, true);
            // The cursor names the message, so the descriptor was reset and no identifiers select
            // here. If another process has taken the message in the meantime, the result is that
            // of the failed get and the search is not repeated.
            const int taken = vexGet(section, queue, QVGMO_MSG_UNDER_CURSOR | QVGMO_SYNCPOINT, 0, m);
            return taken == BZV_RC_TRUNCATED ? 0 : taken;
        }
        // From the second pass on the browse moves forward; starting from the front again would
        // find the same message without end.
        opts = (options & ~QVGMO_BROWSE_FIRST) | QVGMO_BROWSE_NEXT;
    }
}

// keep and sendQueue matter for local queues alone. putFlags are BZV_PUT_ flags there but the put
// options of the queue manager on the Vexline side, so the caller must know which side the queue
// is on.
int BzvLinkSet::Put(int section, int queue, int keep, BzvMessage& m, int32_t putFlags, int sendQueue) {
    if (isLocal(queue)) return localPut(section, queue, sendQueue, keep, m, putFlags);
    return vexPut(section, queue, m, putFlags);
}

// Sends the current buffer with the current descriptor, whose message id is logged afterwards.
// Whether the put belongs to the unit of work is decided by the caller's options.
int BzvLinkSet::vexPut(int section, int queue, BzvMessage& m, int32_t options) {
    const std::string name = queueName(section, queue, BZV_NO_SENDQ, "Put");
    QVHOBJ* h = handleSlot(section, queue);
    if (name.empty() || !h) return BZV_RC_FAILED;
    QVPMO pmo;
    pmo.Options = options | QVPMO_FAIL_IF_QUIESCING;
    BzvBuffer& b = m.currentBuffer();
    QVMD& md = m.currentMd();
    QVLONG cc = 0, rc = 0;
    vex_->PUT(hconn_, *h, &md, &pmo, static_cast<QVLONG>(b.length), b.data, &cc, &rc);
    if (cc != QVCC_OK) {
        log(BZV_LOG_ERROR, "Put", __LINE__, 4760,
            {sectionText(section), name, BzvMessage::HexId(md.MsgId), num(cc), num(rc)});
        return quiescing(rc) ? BZV_RC_QUIESCING : BZV_RC_FAILED;
    }
    log(BZV_LOG_INFO, "Put", __LINE__, 4761, {name, BzvMessage::HexId(md.MsgId)});
    return 0;
}

// Copies the fields of the API's current message into m, so it must follow a successful read
// directly. A field that cannot be read is left as null bytes or 0 and is not treated as an error.
void BzvLinkSet::readLocalFields(BzvMessage& m) {
    BzvLocalFields& f = m.fields();
    // For texts: at most width - 1 characters are copied into the cleared field, so it ends in a
    // null.
    auto textField = [&](unsigned short id, char* to, size_t width) {
        void* v = nullptr;
        memset(to, 0, width);
        if (api_->ReadField(id, &v) == 0 && v) memcpy(to, v, strnlen(static_cast<const char*>(v), width - 1));
    };
    // For records of fixed size, which may contain null bytes: the full width is copied.
    auto record = [&](unsigned short id, char* to, size_t width) {
        void* v = nullptr;
        memset(to, 0, width);
        if (api_->ReadField(id, &v) == 0 && v) memcpy(to, v, width);
    };
    textField(FLD_MRN, f.mrn, sizeof f.mrn);
    textField(FLD_ISN, f.isn, sizeof f.isn);
    void* v = nullptr;
    f.net = 0;
    // Copied as two bytes, so nothing is assumed about the alignment of the API's pointer.
    if (api_->ReadField(FLD_MSGNET, &v) == 0 && v) memcpy(&f.net, v, 2);
    f.len = 0;
    if (api_->ReadField(FLD_MSGLEN, &v) == 0 && v) memcpy(&f.len, v, 2);
    textField(FLD_MSGOK, f.msgok, sizeof f.msgok);
    textField(FLD_MSGACK, f.msgack, sizeof f.msgack);
    textField(FLD_MSGROUTE, f.msgroute, sizeof f.msgroute);
    textField(FLD_MSGCMNT, f.msgcmnt, sizeof f.msgcmnt);
    textField(FLD_MSGMAC, f.mac, sizeof f.mac);
    textField(FLD_MSGPAC, f.pac, sizeof f.pac);
    textField(FLD_MSGUSER, f.user, sizeof f.user);
    textField(FLD_MSGTRUSR, f.trUser, sizeof f.trUser);
    record(FLD_TXHEAD, f.txHeader, sizeof f.txHeader);
    record(FLD_TXINFO, f.txInfo, sizeof f.txInfo);
}

// Reads a local message and locks it. The lock stays after the return and must be ended by
// Syncpoint, localPut or DeleteLocal. The reference in m decides how the message is found.
int BzvLinkSet::localGet(int section, int queue, int sendQueue, int32_t options, BzvMessage& m) {
    const bool send = queue == BZV_Q_LOCAL_SEND;
    const std::string name = queueName(section, queue, sendQueue, "Get");
    if (name.empty()) return BZV_RC_FAILED;
    // The API works on one current message, so one still locked from before is released to its
    // queue first.
    if (m.locked) {
        log(BZV_LOG_WARNING, "Get", __LINE__, 4749, {name});
        Syncpoint(BZV_SP_RELEASE | BZV_SP_COMMIT, m);
    }
    log(BZV_LOG_TRACE, "Get", __LINE__, send ? 4754 : 4750, {name});
    char* textOut = nullptr;
    unsigned short length = 0, rc;
    const bool next = (options & QVGMO_BROWSE_NEXT) != 0;
    // Without a reference the queue is read from its first entry or on from the last one read.
    // With a reference the message is read by key, and KeyNext goes on with that search, which is
    // why it takes no queue name.
    if (emptyMrn(m.fields())) {
        rc = next ? api_->NextEntry(name.c_str(), QRX_LOCK_ON, &textOut, &length)
                  : api_->FirstEntry(name.c_str(), QRX_LOCK_ON, &textOut, &length);
    } else {
        QRX_KEY key{};
        memcpy(key.key, m.fields().mrn, 16);
        rc = next ? api_->KeyNext(QRX_LOCK_ON, &textOut, &length)
                  : api_->KeyRead(name.c_str(), KEY_MRN, key, QRX_LOCK_ON, &textOut, &length);
    }
    if (rc != 0) {
        // Brings the API back to a state without a current message before the error is returned.
        api_->Free();
        api_->Clear();
        if (rc == QRX_API_NO_MESSAGE) {
            log(BZV_LOG_WARNING, "Get", __LINE__, 4809, {name});
            return BZV_RC_EMPTY;
        }
        log(BZV_LOG_ERROR, "Get", __LINE__, send ? 4755 : 4751, {name, num(rc)});
        return BZV_RC_FAILED;
    }
    m.locked = true;
    // Kept so that localPut can write a changed text straight into the API's own area.
    m.apiText = textOut;
    BzvBuffer& b = m.currentBuffer();
    const uint32_t n = std::min<uint32_t>(length, b.capacity);
    if (n && textOut) memcpy(b.data, textOut, n);
    b.length = n;
    b.state = BZV_BUF_LOCAL;
    readLocalFields(m);
    log(BZV_LOG_INFO, "Get", __LINE__, send ? 4756 : 4752, {name, m.fields().mrn});
    return 0;
}

// The option is held as a number with the character code of 'Y'. The common section and the local
// send queues have no such option and count as off.
bool BzvLinkSet::swiftCheckOn(int section, int queue) const {
    if (section == BZV_ROW_COMMON) return false;
    if (queue == BZV_Q_WAIT) return number(section, BZV_ITEM_WAIT_CHECK) == 'Y';
    if (queue == BZV_Q_REQUEST) return number(section, BZV_ITEM_REQUEST_CHECK) == 'Y';
    if (queue == BZV_Q_DATAGRAM) return number(section, BZV_ITEM_DATAGRAM_CHECK) == 'Y';
    return false;
}

// Writes m's fields and text to the API's current message and stores it in the queue. That message
// must come from localGet or CreateLocal. With BZV_KEEP it is locked again afterwards, so that the
// unit of work can still decide about it.
int BzvLinkSet::localPut(int section, int queue, int sendQueue, int keep, BzvMessage& m, int32_t flags) {
    const bool send = queue == BZV_Q_LOCAL_SEND;
    const std::string name = queueName(section, queue, sendQueue, "Put");
    if (name.empty()) return BZV_RC_FAILED;
    BzvLocalFields& f = m.fields();
    log(BZV_LOG_TRACE, "Put", __LINE__, send ? 4757 : 4743, {name, f.mrn});
    int code = 0;
    // After the first failure the remaining writes are skipped, so code keeps the error that came
    // first. The added bit tells the caller that a field was refused and not the queue operation.
    auto write = [&](unsigned short id, const void* value) {
        if (code) return;
        if (const unsigned short rc = api_->WriteField(id, value)) {
            code = rc | BZV_RC_FIELD_BIT;
            log(BZV_LOG_ERROR, "Put", __LINE__, send ? 4813 : 4812, {name, f.mrn, num(rc)});
        }
    };
    BzvBuffer& b = m.currentBuffer();
    const uint16_t textLength = static_cast<uint16_t>(std::min<uint32_t>(b.length, BZV_MAX_TEXT));
    write(FLD_MSGNET, &f.net);
    write(FLD_MSGLEN, &textLength);
    write(FLD_MSGOK, f.msgok);
    write(FLD_MSGACK, f.msgack);
    write(FLD_MSGROUTE, f.msgroute);
    write(FLD_MSGCMNT, f.msgcmnt);
    write(FLD_MSGMAC, f.mac);
    write(FLD_MSGPAC, f.pac);
    // The telex records belong to telex messages and are not written for other networks.
    if (f.net == BZV_NET_TELEX) {
        write(FLD_TXHEAD, f.txHeader);
        write(FLD_TXINFO, f.txInfo);
    }
    if (!code && m.apiText) {
        memcpy(m.apiText, b.data, textLength);
        // The rest of the area is cleared, so that a shorter text does not keep the tail of the
        // longer one before it.
        memset(m.apiText + textLength, 0, QRX_API_TEXT_SIZE - textLength);
        write(FLD_MSGLEN, &textLength);
    }
    // The check runs only if the caller asks for it, the message is for the SWIFT network and the
    // queue's option is on. A finding stops the message before it is stored.
    if (!code && (flags & BZV_PUT_SWIFT_CHECK) && f.net == BZV_NET_SWIFT && swiftCheckOn(section, queue)) {
        log(BZV_LOG_TRACE, "Put", __LINE__, 4799, {name, f.mrn});
        unsigned short result = QRX_CHECK_NONE;
        const unsigned short rc = api_->CheckSwiftMsg(&result);
        if (rc != 0 || result != QRX_CHECK_NONE) {
            code = (rc ? rc : result) | BZV_RC_CHECK_BIT;
            log(BZV_LOG_ERROR, "Put", __LINE__, 4821, {name, f.mrn, num(code & ~0x3000)});
        }
    }
    const bool kept = keep == BZV_KEEP;
    if (!code) {
        unsigned short rc;
        // BZV_PUT_ADD is for a created message, the other branch for one that was read. A kept
        // message is stored without routing even if routing was asked for; routing comes later
        // with Syncpoint.
        if (flags & BZV_PUT_ADD) rc = (flags & BZV_PUT_ROUTE) && !kept ? api_->RouteAdd(name.c_str()) : api_->Add(name.c_str());
        else rc = (flags & BZV_PUT_ROUTE) && !kept ? api_->RoutePut() : api_->Put();
        code = rc;
        if (rc == 0) {
            // The message is stored and no longer locked, so the pointer into the API's area is
            // dropped with the lock.
            api_->Clear();
            m.locked = false;
            m.apiText = nullptr;
        }
    }
    if (!code && kept && !emptyMrn(f)) {
        // The written message is taken again with lock, so that the unit of work
        // still decides whether it is routed on or released.
        QRX_KEY key{};
        memcpy(key.key, f.mrn, 16);
        char* textOut = nullptr;
        unsigned short length = 0;
        const unsigned short rc = api_->KeyRead(name.c_str(), KEY_MRN, key, QRX_LOCK_ON, &textOut, &length);
        if (rc != 0) {
            api_->Free();
            api_->Clear();
            log(BZV_LOG_ERROR, "Put", __LINE__, send ? 4759 : 4748, {name, f.mrn, num(rc)});
            return BZV_RC_FAILED;
        }
        m.locked = true;
        m.apiText = textOut;
    }
    if (!code) {
        log(BZV_LOG_INFO, "Put", __LINE__, send ? 4762 : 4753, {name, f.mrn});
        return 0;
    }
    if (!(code & BZV_RC_FIELD_BIT)) log(BZV_LOG_ERROR, "Put", __LINE__, send ? 4759 : 4748, {name, f.mrn, num(code)});
    // After an error a message that is not to be kept is released here. A kept one stays as it
    // was, and the caller has to end it with Syncpoint.
    if (!kept) {
        api_->Free();
        api_->Clear();
        m.locked = false;
        m.apiText = nullptr;
    }
    // The caller gets refused routing as its own result, field and check errors with their code,
    // and the rule and network errors marked as check errors too. Whatever is left becomes
    // BZV_RC_FAILED.
    if (code == QRX_API_ROUTING_REFUSED) return BZV_RC_ROUTING;
    if (code & (BZV_RC_FIELD_BIT | BZV_RC_CHECK_BIT)) return code;
    if (code == QRX_API_SWIFT_RULES || code == QRX_API_TELEX_RULES || code == QRX_API_BAD_NETWORK)
        return code | BZV_RC_CHECK_BIT;
    return BZV_RC_FAILED;
}

// Makes a new message current in the API and takes over the reference it was given. Nothing is in
// the queue yet: that needs Put with BZV_PUT_ADD, and the queue name serves the test and the log.
int BzvLinkSet::CreateLocal(int section, int queue, BzvMessage& m, int sendQueue) {
    const bool send = queue == BZV_Q_LOCAL_SEND;
    const std::string name = queueName(section, queue, sendQueue, "CreateLocal");
    if (name.empty()) return BZV_RC_FAILED;
    m.clearFields();
    log(BZV_LOG_TRACE, "CreateLocal", __LINE__, send ? 4792 : 4789, {name});
    char* textOut = nullptr;
    if (const unsigned short rc = api_->Create(&textOut)) {
        log(BZV_LOG_ERROR, "CreateLocal", __LINE__, send ? 4793 : 4790, {name, num(rc)});
        return BZV_RC_FAILED;
    }
    m.apiText = textOut;
    void* v = nullptr;
    // At most 16 characters are copied. The fields were cleared above, so a shorter reference is
    // followed by null bytes.
    if (api_->ReadField(FLD_MRN, &v) == 0 && v) memcpy(m.fields().mrn, v, strnlen(static_cast<char*>(v), 16));
    log(BZV_LOG_INFO, "CreateLocal", __LINE__, send ? 4794 : 4791, {name, m.fields().mrn});
    return 0;
}

// Deletes the API's current message, not one looked up by name: m must hold the message read last.
// The queue name appears only in the log.
int BzvLinkSet::DeleteLocal(int section, int queue, BzvMessage& m) {
    const std::string name = queueName(section, queue, BZV_NO_SENDQ, "DeleteLocal");
    log(BZV_LOG_TRACE, "DeleteLocal", __LINE__, 4814, {name, m.fields().mrn});
    const unsigned short rc = api_->Delete();
    // m gives up the message whatever the result, so no later step tries to release it.
    m.locked = false;
    m.apiText = nullptr;
    if (rc != 0) {
        log(BZV_LOG_ERROR, "DeleteLocal", __LINE__, 4815, {name, m.fields().mrn, num(rc)});
        return BZV_RC_FAILED;
    }
    log(BZV_LOG_INFO, "DeleteLocal", __LINE__, 4816, {name, m.fields().mrn});
    return 0;
}

// ---- Units of work ----

int BzvLinkSet::Syncpoint(int flags, BzvMessage& m) {
    // A combination marked as refused is turned down before either side has been touched.
    if (flags & BZV_SP_REFUSED) {
        log(BZV_LOG_ERROR, "Syncpoint", __LINE__, 4763, {num(flags)});
        return BZV_RC_FAILED;
    }
    QVLONG cc = 0, rc = 0;
    // The flags name the sides that take part. With BZV_SP_COMMIT the work is completed, without
    // it undone: BZV_SP_VEXLINE alone therefore means back out.
    const bool local = (flags & (BZV_SP_RELEASE | BZV_SP_ROUTE)) != 0;
    if (flags & BZV_SP_COMMIT) {
        if (flags & BZV_SP_VEXLINE) {
            log(BZV_LOG_TRACE, "Syncpoint", __LINE__, 4764, {queueManager()});
            // The queue manager is committed first. If that fails, the function returns with the
            // local message still locked, so the caller can undo both sides. If the process ends
            // between the two steps, the local message is still in its queue and not lost.
            vex_->CMIT(hconn_, &cc, &rc);
            if (cc != QVCC_OK) {
                if (rc == QVRC_CONNECTION_BROKEN || rc == QVRC_Q_MGR_STOPPING || quiescing(rc)) return BZV_RC_QUIESCING;
                log(BZV_LOG_ERROR, "Syncpoint", __LINE__, 4765, {queueManager(), num(cc), num(rc)});
                return BZV_RC_FAILED;
            }
        }
        if (local) {
            unsigned short lrc;
            // Completing the local side means either routing the message on or just releasing it
            // where it is.
            if (flags & BZV_SP_ROUTE) {
                log(BZV_LOG_TRACE, "Syncpoint", __LINE__, 4766, {m.fields().mrn});
                lrc = api_->RoutePut();
            } else {
                log(BZV_LOG_TRACE, "Syncpoint", __LINE__, 4767, {m.fields().mrn});
                lrc = api_->Free();
            }
            api_->Clear();
            m.locked = false;
            m.apiText = nullptr;
            // A message that is not locked any more needs no release, so this code counts as
            // success. Refused routing is reported apart, because the Vexline side is committed by
            // then.
            if (lrc != 0 && lrc != QRX_API_NO_LOCKED_MESSAGE) {
                log(BZV_LOG_ERROR, "Syncpoint", __LINE__, 4768, {m.fields().mrn, num(lrc)});
                return lrc == QRX_API_ROUTING_REFUSED ? static_cast<int>(BZV_RC_ROUTING) : static_cast<int>(lrc);
            }
        }
        log(BZV_LOG_TRACE, "Syncpoint", __LINE__, 4769);
        return 0;
    }
    if (flags & BZV_SP_VEXLINE) {
        log(BZV_LOG_TRACE, "Syncpoint", __LINE__, 4770, {queueManager()});
        vex_->BACK(hconn_, &cc, &rc);
        if (cc != QVCC_OK) {
            log(BZV_LOG_ERROR, "Syncpoint", __LINE__, 4771, {queueManager(), num(cc), num(rc)});
            return rc == QVRC_CONNECTION_BROKEN || rc == QVRC_Q_MGR_STOPPING ? BZV_RC_QUIESCING : BZV_RC_FAILED;
        }
    }
    if (local) {
        log(BZV_LOG_TRACE, "Syncpoint", __LINE__, 4772, {m.fields().mrn});
        // Undoing the local side is a release without a put: the message stays in its queue.
        const unsigned short lrc = api_->Free();
        api_->Clear();
        m.locked = false;
        m.apiText = nullptr;
        if (lrc != 0 && lrc != QRX_API_NO_LOCKED_MESSAGE) {
            log(BZV_LOG_ERROR, "Syncpoint", __LINE__, 4773, {m.fields().mrn, num(lrc)});
            return lrc;
        }
    }
    log(BZV_LOG_TRACE, "Syncpoint", __LINE__, 4774);
    return 0;
}

// Puts a copy of the current message on the dead-letter queue, behind a header that tells the
// reason and the intended queue. It does not remove the original: the caller commits the get, in
// the same unit of work if putOptions asks for it.
int BzvLinkSet::DeadLetter(BzvMessage& m, const std::string& destination, int32_t reason, int32_t putOptions) {
    const std::string dlq = text(BZV_ROW_COMMON, BZV_ITEM_QVIAERRQNAME);
    log(BZV_LOG_TRACE, "DeadLetter", __LINE__, 4775, {num(reason), destination});
    const QVMD& source = m.currentMd();
    // A copy, so that the descriptor of m stays as it is and source still gives the original
    // values below.
    QVMD md = source;
    memcpy(md.Format, QVFMT_DEAD_LETTER_HEADER, 8);
    md.Encoding = QVENC_NATIVE;
    md.CodedCharSetId = 0;
    md.Persistence = QVPER_PERSISTENT;
    QVDLH h;
    h.Reason = reason;
    setPadded(h.DestQName, 48, destination, ' ');
    setPadded(h.DestQMgrName, 48, queueManager(), ' ');
    // The descriptor now describes the header, so the format, encoding and character set of the
    // message itself move into the header. A reader needs them there to understand the data that
    // follows.
    h.Encoding = source.Encoding;
    h.CodedCharSetId = source.CodedCharSetId;
    memcpy(h.Format, source.Format, 8);
    h.PutApplType = 11;
    setPadded(h.PutApplName, 28, "QVATTCH", ' ');
    memcpy(h.PutDate, source.PutDate, 8);
    memcpy(h.PutTime, source.PutTime, 8);
    const BzvBuffer& b = m.currentBuffer();
    std::string data(reinterpret_cast<const char*>(&h), sizeof h);
    data.append(reinterpret_cast<const char*>(b.data), b.length);
    QVOD od;
    setPadded(od.ObjectName, 48, dlq, ' ');
    QVPMO pmo;
    // Of the caller's options just the syncpoint choice is taken over. The full context is set
    // from the copied descriptor, so the message keeps its origin.
    pmo.Options = QVPMO_FAIL_IF_QUIESCING | QVPMO_SET_ALL_CONTEXT | (putOptions & (QVPMO_SYNCPOINT | QVPMO_NO_SYNCPOINT));
    QVLONG cc = 0, rc = 0;
    vex_->PUT1(hconn_, &od, &md, &pmo, static_cast<QVLONG>(data.size()), data.data(), &cc, &rc);
    if (cc != QVCC_OK) {
        log(BZV_LOG_ERROR, "DeadLetter", __LINE__, 4776, {queueManager(), dlq, num(cc), num(rc)});
        return BZV_RC_FAILED;
    }
    log(BZV_LOG_INFO, "DeadLetter", __LINE__, 4777, {dlq, num(reason)});
    return 0;
}

// Gives 0 in *depth on failure too, so the result must be tested to tell an empty queue from one
// that could not be asked.
int BzvLinkSet::QueueDepth(int section, int queue, int sendQueue, int32_t* depth) {
    *depth = 0;
    const std::string name = queueName(section, queue, sendQueue, "QueueDepth");
    if (name.empty()) return BZV_RC_FAILED;
    if (isLocal(queue)) {
        const bool send = queue == BZV_Q_LOCAL_SEND;
        log(BZV_LOG_TRACE, "QueueDepth", __LINE__, send ? 4785 : 4782, {name});
        int16_t count = 0;
        if (const unsigned short rc = api_->QueryQueue(name.c_str(), &count)) {
            log(BZV_LOG_ERROR, "QueueDepth", __LINE__, send ? 4786 : 4783, {name, num(rc)});
            return BZV_RC_FAILED;
        }
        *depth = count;
        log(BZV_LOG_INFO, "QueueDepth", __LINE__, send ? 4787 : 4784, {name, num(count)});
        return 0;
    }
    log(BZV_LOG_TRACE, "QueueDepth", __LINE__, 4778, {name});
    // Opens for inquiry alone and with a handle of its own, so the handles used for getting and
    // putting are not touched.
    auto open = [&](const std::string& n, QVHOBJ* h) {
        QVOD od;
        setPadded(od.ObjectName, 48, n, ' ');
        QVLONG cc = 0, rc = 0;
        vex_->OPEN(hconn_, &od, QVOO_INQUIRE, h, &cc, &rc);
        if (cc != QVCC_OK) log(BZV_LOG_ERROR, "QueueDepth", __LINE__, 4779, {n, num(cc), num(rc)});
        return cc == QVCC_OK;
    };
    QVHOBJ h = 0;
    if (!open(name, &h)) return BZV_RC_FAILED;
    QVLONG cc = 0, rc = 0;
    const QVLONG baseSelector = QVCA_BASE_Q_NAME;
    char base[101] = {};
    // A queue that is no alias answers that the selector does not fit its type. This is expected,
    // is not logged and leaves baseName empty.
    vex_->INQ(hconn_, h, 1, &baseSelector, 0, nullptr, 100, base, &cc, &rc);
    if (cc != QVCC_OK && rc != QVRC_SELECTOR_NOT_FOR_TYPE)
        log(BZV_LOG_ERROR, "QueueDepth", __LINE__, 4805, {name, num(cc), num(rc)});
    const std::string baseName = cc == QVCC_OK ? trimmed(base, 48) : "";
    if (!baseName.empty() && baseName != name) {
        // An alias has no depth of its own: its base queue's is asked.
        log(BZV_LOG_INFO, "QueueDepth", __LINE__, 4806, {name, baseName});
        vex_->CLOSE(hconn_, &h, 0, &cc, &rc);
        if (!open(baseName, &h)) return BZV_RC_FAILED;
    }
    const QVLONG depthSelector = QVIA_CURRENT_Q_DEPTH;
    QVLONG value = 0;
    // h is the base queue by now if the name was an alias, otherwise still the queue itself.
    vex_->INQ(hconn_, h, 1, &depthSelector, 1, &value, 0, nullptr, &cc, &rc);
    const bool ok = cc == QVCC_OK;
    if (!ok) log(BZV_LOG_ERROR, "QueueDepth", __LINE__, 4780, {name, num(cc), num(rc)});
    // Closes the handle before the result is returned; its codes overwrite cc, so the outcome was
    // saved in ok.
    vex_->CLOSE(hconn_, &h, 0, &cc, &rc);
    if (!ok) return BZV_RC_FAILED;
    *depth = value;
    log(BZV_LOG_INFO, "QueueDepth", __LINE__, 4781, {name, num(value)});
    return 0;
}

// ---- Triggers and termination ----

int BzvLinkSet::TriggerWait(int32_t ms) {
    // Waits up to ms for a message on the initiation queue. Returns 1 for termination, 0 when
    // something else is there, and otherwise the code of the get, BZV_RC_EMPTY when the time is
    // up.
    control_.Reset();
    control_.setCurrent(BZV_BUF_DATA);
    const int rc = Get(BZV_ROW_COMMON, BZV_Q_INITIATION, QVGMO_WAIT | QVGMO_SYNCPOINT, control_, BZV_NO_SENDQ, ms);
    if (rc != 0) return rc;
    // Only the termination message ends the wait; anything else stays for TriggerGet.
    if (memcmp(control_.md(0).Format, "TERMQVIA", 8) == 0) {
        // Committing removes the termination message, so it ends one wait and is not found again.
        Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, control_);
        return 1;
    }
    // Backing out puts the message back, and TriggerGet reads it again and decides what it is.
    Syncpoint(BZV_SP_VEXLINE, control_);
    return 0;
}

// Takes the next trigger and tells its link. Returns 0 with *link set, 1 for termination,
// BZV_RC_EMPTY when nothing is left, or an error. Messages that are no use as triggers go to the
// dead-letter queue, and the loop goes on with the next.
int BzvLinkSet::TriggerGet(int* link) {
    const std::string initiation = text(BZV_ROW_COMMON, BZV_ITEM_QVTRIGQNAME);
    for (;;) {
        *link = BZV_TRIGGER_NO_LINK;
        control_.Reset();
        control_.setCurrent(BZV_BUF_DATA);
        const int rc = Get(BZV_ROW_COMMON, BZV_Q_INITIATION, QVGMO_CONVERT | QVGMO_SYNCPOINT, control_);
        if (rc == BZV_RC_EMPTY) return rc;
        if (rc != 0 && rc != BZV_RC_TRUNCATED) {
            Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, control_);
            return rc;
        }
        const BzvBuffer& b = control_.buffer(BZV_BUF_DATA);
        // A truncated message is longer than the buffer and is not examined further: it goes to
        // the dead-letter queue as no trigger.
        if (rc == 0 && memcmp(control_.md(0).Format, "TERMQVIA", 8) == 0) {
            Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, control_);
            return 1;
        }
        int32_t reason = BZV_DLQ_NOT_TRIGGER;
        // A trigger message shorter than its record is no trigger message.
        if (rc == 0 && b.length >= sizeof(QVTM) && memcmp(b.data, "TM  ", 4) == 0) {
            const QVTM* tm = reinterpret_cast<const QVTM*>(b.data);
            // The name in the record is padded with blanks and must be trimmed before it is
            // compared with the configured receive queues.
            const std::string queue = trimmed(tm->QName, 48);
            for (int l = 0; l < links(); ++l) {
                if (text(l, BZV_ITEM_QVRCVQNAME) == queue) {
                    // The trigger is used up here, before the caller has read a message from the
                    // link's queue.
                    Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, control_);
                    *link = l;
                    return 0;
                }
            }
            reason = BZV_DLQ_UNKNOWN_QUEUE;
        }
        // The get and the put to the dead-letter queue form one unit of work, so the message ends
        // up in one of the two queues. If the put fails, backing out returns it to the initiation
        // queue.
        if (DeadLetter(control_, initiation, reason, QVPMO_SYNCPOINT) != 0) {
            Syncpoint(BZV_SP_VEXLINE, control_);
            return BZV_RC_FAILED;
        }
        if (const int c = Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, control_)) return c;
    }
}

// Puts outside a unit of work, so the message can be seen at once and a later back out does not
// take it away. The initiation queue must be open. The caller supplies its name and message number
// for the log.
int BzvLinkSet::putInitiation(QVMD& md, const void* data, int32_t length, const char* function, int failNumber) {
    QVPMO pmo;
    pmo.Options = QVPMO_FAIL_IF_QUIESCING | QVPMO_NO_SYNCPOINT;
    QVLONG cc = 0, rc = 0;
    vex_->PUT(hconn_, hInit_, &md, &pmo, length, data, &cc, &rc);
    if (cc == QVCC_OK) return 0;
    log(BZV_LOG_ERROR, function, __LINE__, failNumber, {num(cc), num(rc)});
    return quiescing(rc) ? BZV_RC_QUIESCING : BZV_RC_FAILED;
}

// Puts count trigger messages for one queue, in the form that TriggerGet accepts. With a count of
// 0 or less nothing is put and the result is 0.
int BzvLinkSet::PutTriggers(const std::string& queueName, int32_t count) {
    log(BZV_LOG_TRACE, "PutTriggers", __LINE__, 4818, {queueName, num(count)});
    QVTM tm;
    setPadded(tm.QName, 48, queueName, ' ');
    setPadded(tm.ProcessName, 48, "QVATTCH", ' ');
    tm.ApplType = 11;
    const std::string applId = text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME);
    setPadded(tm.ApplId, 256, applId, ' ');
    for (int32_t i = 0; i < count; ++i) {
        // A new descriptor for each message, because the put receives it by address and fills in
        // the message id.
        QVMD md;
        BzvMessage::ResetDescriptor(md, true);
        memcpy(md.Format, QVFMT_TRIGGER, 8);
        QVPMO pmo;
        pmo.Options = QVPMO_FAIL_IF_QUIESCING | QVPMO_NO_SYNCPOINT;
        QVLONG cc = 0, rc = 0;
        vex_->PUT(hconn_, hInit_, &md, &pmo, sizeof tm, &tm, &cc, &rc);
        if (cc != QVCC_OK) {
            // Logs how many are missing: with count 5 and a failure at i = 2 it is 3. Those
            // already put stay in the queue.
            log(BZV_LOG_ERROR, "PutTriggers", __LINE__, 4819, {num(count - i), num(cc), num(rc)});
            return quiescing(rc) ? BZV_RC_QUIESCING : BZV_RC_FAILED;
        }
    }
    return 0;
}

namespace {
// The message id of the termination message a child puts for its own worker.
std::string wakeId() { return "QVIA-WAKE" + std::to_string(getpid()); }
}  // namespace

// Opens a connection of its own for one call and closes it again, without using hconn_ or the open
// handles. So the initiation queue can be reached while a worker is blocked in a wait on the
// shared connection.
int BzvLinkSet::apartCall(const char* function, const std::function<void(QVHCONN, QVOD&, QVLONG*, QVLONG*)>& call) {
    QVHCONN h = QVHC_UNUSABLE;
    QVLONG cc = 0, rc = 0;
    vex_->CONN(text(BZV_ROW_COMMON, BZV_ITEM_QVQMGRNAME).c_str(), &h, &cc, &rc);
    if (h == QVHC_UNUSABLE || cc == QVCC_FAILED) {
        log(BZV_LOG_ERROR, function, __LINE__, 4802, {num(cc), num(rc)});
        return BZV_RC_FAILED;
    }
    QVOD od;
    setPadded(od.ObjectName, 48, text(BZV_ROW_COMMON, BZV_ITEM_QVTRIGQNAME), ' ');
    call(h, od, &cc, &rc);
    // An empty queue counts as done: when ClearWake finds no message there is nothing left to
    // remove.
    const bool done = cc == QVCC_OK || rc == QVRC_NO_MSG_AVAILABLE;
    if (!done) log(BZV_LOG_ERROR, function, __LINE__, 4802, {num(cc), num(rc)});
    // The disconnect has its own codes, so that it cannot replace the outcome of the call.
    QVLONG dcc = 0, drc = 0;
    vex_->DISC(&h, &dcc, &drc);
    return done ? 0 : BZV_RC_FAILED;
}

// Ends a TriggerWait by putting a message with the termination format. The id contains the process
// id, for example "QVIA-WAKE4711", so ClearWake can find this process's message again. Even a
// ten-digit process id makes 19 characters, which fit into the 24 bytes.
int BzvLinkSet::WakeTriggerWait() {
    const std::string zblName = text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME), id = wakeId();
    return apartCall("WakeTriggerWait", [&](QVHCONN h, QVOD& od, QVLONG* cc, QVLONG* rc) {
        QVMD md;
        BzvMessage::ResetDescriptor(md, true);
        memcpy(md.Format, "TERMQVIA", 8);
        memcpy(md.MsgId, id.data(), id.size());
        QVPMO pmo;
        pmo.Options = QVPMO_FAIL_IF_QUIESCING | QVPMO_NO_SYNCPOINT;
        // PUT1 opens, puts and closes in one call, and without a unit of work the waiting side
        // sees the message at once.
        vex_->PUT1(h, &od, &md, &pmo, static_cast<QVLONG>(zblName.size()), zblName.data(), cc, rc);
    });
}

// Removes the wake message if the worker ended without reading it, so that it does not stop the
// next run. It must run in the process that put the message, since the id is made from the process
// id.
int BzvLinkSet::ClearWake() {
    const std::string id = wakeId();
    return apartCall("ClearWake", [&](QVHCONN h, QVOD& od, QVLONG* cc, QVLONG* rc) {
        QVHOBJ o = 0;
        vex_->OPEN(h, &od, QVOO_INPUT_SHARED, &o, cc, rc);
        if (*cc != QVCC_OK) return;
        QVMD md;
        BzvMessage::ResetDescriptor(md, true);
        memcpy(md.MsgId, id.data(), id.size());
        QVGMO gmo;
        // The content does not matter, so a small buffer is enough: a longer text is cut and the
        // message is removed all the same.
        gmo.Options = QVGMO_NO_SYNCPOINT | QVGMO_ACCEPT_TRUNCATED_MSG;
        char buf[64];
        QVLONG length = 0;
        vex_->GET(h, o, &md, &gmo, sizeof buf, buf, &length, cc, rc);
        // Separate codes for the close keep the result of the get, which apartCall looks at.
        QVLONG ccc = 0, crc = 0;
        vex_->CLOSE(h, &o, 0, &ccc, &crc);
    });
}

// Puts a message on the initiation queue over the shared connection, which therefore must be open.
// apartCall is the way for a thread that cannot use it.
int BzvLinkSet::PutTermination(int kind, const std::string& text, const char* msgId) {
    log(BZV_LOG_TRACE, "PutTermination", __LINE__, 4801, {num(kind), text});
    QVMD md;
    BzvMessage::ResetDescriptor(md, true);
    // The format is what TriggerWait and TriggerGet test. With another kind the message does not
    // end them.
    if (kind == 1) memcpy(md.Format, "TERMQVIA", 8);
    // At most the 24 bytes of the field are copied, and a shorter id leaves the rest as the reset
    // set it. With a null id the descriptor keeps its reset value.
    if (msgId) memcpy(md.MsgId, msgId, strnlen(msgId, 24));
    const int rc = putInitiation(md, text.data(), static_cast<int32_t>(text.size()), "PutTermination", 4802);
    if (rc == 0) log(BZV_LOG_INFO, "PutTermination", __LINE__, 4803, {text});
    return rc;
}
