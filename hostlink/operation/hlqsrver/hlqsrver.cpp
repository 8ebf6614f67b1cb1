// hlqsrver: the queue request server of one side of the host link. It holds
// the side's only attachment to queue management and runs the queue requests
// its requestors put into their client segments, one at a time.
//
// A request runs only for a queue of the requestor's own ASP (its send
// queues, receive queue, acknowledgement wait queue, or the host link control
// queue): the client segment's name carries the ASP, and its queues come from
// the ACT. The message a requestor holds in use is recorded here, not only in
// the requestor's segment, so that it is freed also when the requestor ended
// without its detach and its segment is gone.
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "basetool/cmdargs.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "hlnkcomn/act.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnksvc/qmsrv.h"
#include "loglibry/zaru.h"
#include "osfacet/kernelobj.h"
#include "profilib/isnosn.h"
#include "qmanager/qmanager.h"

namespace {

const char* kUsage =
    "Usage: hlqsrver <requester name> [-D]\n"
    "Queue request server of the host link: a requester name beginning with OZWASI serves the\n"
    "inbound side (ozwqisrv), any other the outbound senders (ozwqosrv). -D writes a trace file.\n";

// All state of the process, kept in the one instance srv. Handles and pointers start as null and
// the flags as false, and exitServer goes by them to undo just what was reached, so each must be
// set only once its step has succeeded.
struct Server {
    char requester[9] = "";
    const char* signOn = "ozwqosrv";
    const char* prefix = "OZWOR_";
    char names[5][120] = {};  // server-free lock, control segment, its lock, finished, start
    // Set for each entry of names that QRXDGetName has filled, so that exitServer clears only
    // those aliases.
    bool reserved[5] = {};
    char clientBase[120] = "";
    void* servFree = nullptr;
    void* controlSem = nullptr;
    void* requFinis = nullptr;
    void* requStart = nullptr;
    void* controlShm = nullptr;
    // Points into the mapping behind controlShm: set by serveRequester, null again after
    // exitServer.
    OzwQmSrvControlSegment* control = nullptr;
    // The request being served, as it was taken from the control segment: the
    // next requestor may write the segment while it runs when this one died.
    OzwQmSrvControlSegment current{};
    QMGTBUF* buf = nullptr;
    bool attachedToQmgt = false;
    bool signedOn = false;
    bool shutdown = false;
    // Equals clients.size(): handleAttach adds to both and forget takes from both. A shutdown is
    // complete when it reaches 0.
    int attached = 0;
    // Client segment name -> the message its requestor holds in use.
    struct Held {
        // Both are empty while the requestor holds no message; forget looks at mrn to decide
        // whether there is one to free.
        std::string mrn, queue;
    };
    std::map<std::string, Held> clients;
    char controlQueue[9] = "";
    // Set once GetControlQueue has succeeded. After a failure the lookup is tried again by the
    // next check that gets that far.
    bool controlQueueKnown = false;
} srv;

// The values index srv.names, srv.reserved and kRoles alike, so the order must be the same in all
// three.
enum Name { kServFree, kControlSegment, kControlSem, kRequFinis, kRequStart };
const char* kRoles[5] = {"SERVFREE_SEMA", "CONTROL_SEGMENT", "CONTRLSEG_SEMA", "REQUFINIS_SEMA", "REQUSTART_SEMA"};

std::mutex serving;  // held while a request runs and by the end routine
// Makes exitServer run once although both main and signalReader come to it; it is read and set
// with serving held.
bool ended = false;

bool tracing() { return OzwTraceControl(5) == 3; }

// Passes rc twice, as the return code of the entry and as the only argument of the format, so the
// format must contain exactly one %ld and nothing else to fill.
void fail(const char* function, long rc, const char* format) { WritePlogf(1, function, 8050, static_cast<int32_t>(rc), format, rc); }

const char* requestName(uint16_t code) {
    switch (code) {
        case QMSRVREQ_ATTACH: return "QMSRVREQ_ATTACH";
        case QMSRVREQ_QMGTREQUEST: return "QMSRVREQ_QMGTREQUEST";
        case QMSRVREQ_DETACH: return "QMSRVREQ_DETACH";
        case QMSRVREQ_SHUTDOWN: return "QMSRVREQ_SHUTDOWN";
    }
    return "unknown";
}

// The caller must hold serving. The control segment goes first and under its own lock, then the
// semaphores, the queue management attachment and last the sign-on, since the aliases are cleared
// and the end is logged while still signed on. It may be called after a start that failed at any
// point past the sign-on.
void exitServer() {
    if (ended) return;
    ended = true;
    if (srv.controlShm != nullptr) {
        if (srv.controlSem) OsRequestResourceSem(srv.controlSem, 5000);
        // A requestor still waiting, or coming, sees that no server answers.
        srv.control->serverPid = 0;
        OsFreeNamedSharedMem(&srv.controlShm);
        srv.control = nullptr;
        if (srv.controlSem) OsClearResourceSem(srv.controlSem);
    }
    if (srv.controlSem) CloseSem(srv.names[kControlSem], &srv.controlSem);
    if (srv.servFree) CloseSem(srv.names[kServFree], &srv.servFree);
    if (srv.requFinis) {
        // Requestors waiting for an answer are released before the semaphore is closed; they then
        // find serverPid 0.
        ClearEventSem(srv.names[kRequFinis], srv.requFinis);
        CloseEventSem(srv.names[kRequFinis], &srv.requFinis);
    }
    if (srv.requStart) CloseEventSem(srv.names[kRequStart], &srv.requStart);
    // The detach works on the qmgtca inside srv.buf and so has to come before the delete.
    if (srv.attachedToQmgt) qmgt_detach(0, &srv.buf->qmgtca);
    delete srv.buf;
    srv.buf = nullptr;
    if (srv.signedOn) {
        for (int i = 0; i < 5; ++i) {
            char alias[40];
            OzwQmSrvAlias(alias, sizeof alias, srv.prefix, kRoles[i]);
            if (srv.reserved[i]) QRXDClearResource(alias, "");
        }
        WritePlogf(4, "ExitOzwQmSrv", 8200, 0, "%s ended", srv.signOn);
        userlog(69, "ZLINK", "ExitOzwQmSrv", Userid, pLoggingBuf);
        if (unsigned short rc = QRXDSignoff(); rc != 0) WriteDlog("ExitOzwQmSrv", 4312, ' ', 'E', std::to_string(rc).c_str());
        srv.signedOn = false;
    }
}

// A server that was killed leaves its control segment and semaphores to the
// requestors and stop tools that still hold them, so that a new one could
// create none of its own. When the control segment's creator has ended, the
// names of the objects it made are freed for this server's new ones; the old
// holders see in their waits that their server has ended and let go.
void takeOverEnded() {
    QRXOSNamedSharedMemory old;
    if (old.open(srv.names[kControlSegment]) == nullptr) return;
    const long creator = old.creatorPid();
    // Unmapped before the names are released, so that this process does not itself keep a hold on
    // the old segment.
    old.freeMem();
    // Signal 0 only tests for existence. Success means the creator lives, and an errno other than
    // ESRCH, such as EPERM for another user's process, means it exists too; in both cases nothing
    // is taken over. Values of 0 or less must be sorted out first, since kill would address
    // process groups with them.
    if (creator <= 0 || creator == getpid() || kill(static_cast<pid_t>(creator), 0) == 0 || errno != ESRCH) return;
    WritePlogf(1, "main", 8050, 0, "the queue request server %ld has ended without its end: its objects are taken over", creator);
    for (const char* name : srv.names) QRXOSReleaseObjectName(name, creator);
}

// Waits in an ordinary thread, so that the end routine may lock, log and free, which a signal
// handler could not do. sigwait relies on SIGTERM being blocked in every thread, which main
// arranges before it creates this one.
void* signalReader(void*) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    sigwait(&set, &sig);
    std::fputs("SIGTERM occured, HLQSRVER program terminates \n", stdout);
    std::fflush(stdout);
    // Waits for a running request to finish, so that queue management and the control segment are
    // not taken away beneath it.
    std::lock_guard<std::mutex> g(serving);
    exitServer();
    // Ends the process with serving still locked: the main thread cannot go on to use what
    // exitServer has freed, and no static destructors run while it still exists.
    _exit(0);
}

// --- the requestor's ASP and its queues ---

bool queueOfAsp(const char* asp, const char* queue) {
    // handleRequest checks two name fields of the buffer, of which a request may fill only one, so
    // an empty name is accepted.
    if (queue[0] == '\0') return true;
    ACT_HEADER* act = nullptr;
    // The ACT stays attached after the return; handleDetach lets it go with the last requestor.
    // When it cannot be attached, or has no entry for the ASP, the queue counts as foreign.
    if (AttachACT(&act) != 0) return false;
    const ACT_ASP_ENTRY* e = ozwlae(asp, act);
    if (e == nullptr) return false;
    for (const char* q : {e->sendQueue[0], e->sendQueue[1], e->sendQueue[2], e->receiveQueue, e->ackWaitQueue})
        if (q[0] != '\0' && std::strncmp(q, queue, 9) == 0) return true;
    if (!srv.controlQueueKnown) srv.controlQueueKnown = GetControlQueue(srv.controlQueue) == 0;
    return srv.controlQueueKnown && std::strncmp(srv.controlQueue, queue, 9) == 0;
}

// The first name of a queue list field.
std::string firstQueue(const char* field, size_t width) {
    // The field may fill its width without a terminator, hence strnlen. The name ends at the first
    // comma or blank: "QA,QB" gives "QA".
    std::string q(field, strnlen(field, width));
    const size_t cut = q.find_first_of(", ");
    return cut == std::string::npos ? q : q.substr(0, cut);
}

// The ASP of a client segment name: what follows the side's base name; empty
// for a name that is not a client segment of this side.
std::string aspOf(const char* client) {
    // With a base name "X_", the client "X_ABC" gives "ABC". The bare base name gives an empty
    // string just like a foreign name, and the callers refuse both in the same way. client[n] is
    // read only after the prefix has matched, so it lies within the string.
    const size_t n = std::strlen(srv.clientBase);
    if (std::strncmp(client, srv.clientBase, n) != 0 || client[n] == '\0') return "";
    return client + n;
}

// --- the request handlers ---

struct ClientView {
    // Freed by the destructor on each way out of a handler. It has to be null when nothing is
    // mapped, which is why mapClient resets it after a failed call.
    void* handle = nullptr;
    OzwQmSrvClientSegment* seg = nullptr;
    ~ClientView() {
        if (handle) OsFreeNamedSharedMem(&handle);
    }
};

// Maps the segment named in srv.current, after checking that the name belongs to this side. On a
// return of 1 v.seg is still null and the requestor cannot be given a status; the handlers turn
// this into 8.
int mapClient(ClientView& v, const char* function) {
    void* address = nullptr;
    if (aspOf(srv.current.clientSegment).empty()) {
        WritePlogf(1, function, 8050, 8, "client segment %.80s is none of this server's", srv.current.clientSegment);
        return 1;
    }
    if (OsGetNamedSharedMem(srv.current.clientSegment, &address, &v.handle) != 0) {
        WritePlogf(1, function, 8050, 8, "OsGetNamedSharedMem(), ShmName=%.80s rc=%ld", srv.current.clientSegment,
                   static_cast<long>(OsNamedSharedMemLastError()));
        v.handle = nullptr;
        return 1;
    }
    v.seg = static_cast<OzwQmSrvClientSegment*>(address);
    if (tracing()) OzwTraceArea("ClientSeg", "begin: Client Segement", v.seg, 160, 0);
    return 0;
}

// To be called after status and reason are stored, so that the trace shows the answer as the
// requestor finds it.
void endView(ClientView& v) {
    if (v.seg && tracing()) OzwTraceArea("ClientSeg", "end: Client Segement", v.seg, 160, 0);
}

// Frees the message a requestor left in use: READ it with the reset of its
// in-use mark, then FREE.
void freeHeld(const Server::Held& held) {
    // Works in the server's own buffer, never in a client segment, because the requestor's may no
    // longer exist.
    QMGTBUF& b = *srv.buf;
    std::memset(&b.inuse_override, 0, QMGTQBUF_SIZE);
    b.request = QMGT_READ;
    b.option = 0;
    b.next = QMGT_NEXT_RES;
    b.key_kind = QMGT_MRNQ;
    std::memset(b.queues, 0, sizeof b.queues);
    std::memcpy(b.queues, held.queue.data(), std::min(held.queue.size(), sizeof b.queues - 1));
    std::memcpy(b.mrn, held.mrn.data(), std::min(held.mrn.size(), sizeof b.mrn - 1));
    ResetQMGTCA(&b.qmgtca, srv.requester);
    int32_t rc = qmgt(&b);
    // A READ that gives 0, or 4 because the message is in use, is followed by the FREE. Another 4
    // is passed over silently, and anything above 4 is shown. The caller drops its record in every
    // case.
    if (rc == 0 || (rc == 4 && b.qmgtca.reason == QMGT_RS_IN_USE)) {
        b.request = QMGT_FREE;
        b.inuse_override = 0;
        if (qmgt(&b) > 4) ShowQMGTError("QMGT_FREE", held.queue.c_str(), &b.qmgtca);
    } else if (rc > 4) {
        ShowQMGTError("QMGT_READ", held.queue.c_str(), &b.qmgtca);
    }
}

// Does nothing for an unknown name, so handleAttach can call it without looking first. The message
// is freed before the erase, since the record is the only place its MRN is taken from.
void forget(const std::string& client) {
    auto it = srv.clients.find(client);
    if (it == srv.clients.end()) return;
    if (!it->second.mrn.empty()) freeHeld(it->second);
    srv.clients.erase(it);
    --srv.attached;
}

// The return value is for processRequests, not for the requestor: 8 ends the server, 0 lets it go
// on. A refusal is therefore a status of 8 with a reason in the client segment and a return of 0.
// handleRequest works the same way.
int handleAttach() {
    ClientView v;
    if (mapClient(v, "qmsrvreq_attach") != 0) return 8;
    const std::string name = srv.current.clientSegment;
    if (srv.shutdown) {
        WritePlogf(1, "qmsrvreq_attach", 8311, 8, "attach of %s refused: shutting down", name.c_str());
        v.seg->status = 8;
        v.seg->reason = QMSRV_RS_SHUTDOWN;
    } else {
        // A requestor of the same name that ended without its detach.
        forget(name);
        srv.clients[name] = {};
        ++srv.attached;
        v.seg->status = 0;
        v.seg->reason = 0;
        WritePlogf(2, "qmsrvreq_attach", 8301, 0, "%s attached, %d attached clients", name.c_str(), srv.attached);
    }
    endView(v);
    return 0;
}

int handleRequest() {
    ClientView v;
    if (mapClient(v, "qmsrvreq_qmgtrequest") != 0) return 8;
    const std::string name = srv.current.clientSegment;
    // A reference into the shared segment: qmgt runs directly on the requestor's buffer, so its
    // results need no copying back.
    QMGTBUF& b = v.seg->buf;
    auto held = srv.clients.find(name);
    if (srv.shutdown || held == srv.clients.end()) {
        WritePlogf(1, "qmsrvreq_qmgtrequest", 8311, 8, "request of %s refused: %s", name.c_str(),
                   srv.shutdown ? "shutting down" : "not attached");
        v.seg->status = 8;
        v.seg->reason = srv.shutdown ? QMSRV_RS_SHUTDOWN : QMSRV_RS_UNKNOWN_REQUEST;
        endView(v);
        return 0;
    }
    const std::string asp = aspOf(name.c_str());
    const std::string listQueue = firstQueue(b.queues, sizeof b.queues);
    const std::string messageQueue(b.queue, strnlen(b.queue, sizeof b.queue));
    if (!queueOfAsp(asp.c_str(), listQueue.c_str()) || !queueOfAsp(asp.c_str(), messageQueue.c_str())) {
        WritePlogf(1, "qmsrvreq_qmgtrequest", 8050, 8, "request %u of ASP %s for queue %s refused: not a queue of the ASP",
                   b.request, asp.c_str(), listQueue.empty() ? messageQueue.c_str() : listQueue.c_str());
        v.seg->status = 8;
        v.seg->reason = QMSRV_RS_FOREIGN_QUEUE;
        endView(v);
        return 0;
    }
    // The request runs on the server's attachment, so the server's own name and pid replace
    // whatever the requestor left in these fields.
    std::memset(b.qmgtca.requester, 0, sizeof b.qmgtca.requester);
    std::memcpy(b.qmgtca.requester, srv.requester, std::strlen(srv.requester));
    b.qmgtca.pid = static_cast<int32_t>(getpid());
    char caller[] = "MLC";
    if (fill_isn_osn(&b, caller) == 1) WritePlogf(3, "qmsrvreq_qmgtrequest", 8001, 1, "fill_isn_osn == HEAD_ERR, rc=%ld", 1L);
    // Kept from before the call, so that the decisions below do not depend on what qmgt leaves in
    // the buffer.
    const uint16_t id = b.request;
    int32_t rc = qmgt(&b);
    if (rc > 4 || b.qmgtca.rc > 4) {
        ShowQMGTError(std::to_string(id).c_str(), listQueue.c_str(), &b.qmgtca);
        // On this SQL code the server renews its attachment through its own buffer. The request
        // that met it is not repeated; its requestor finds the failure in the qmgtca. If the new
        // attach fails, the server goes into shutdown and only waits for the remaining requestors
        // to detach.
        if (b.qmgtca.sql_code == -954) {
            qmgt_detach(0, &srv.buf->qmgtca);
            InitQMGT(&srv.buf->qmgtca, srv.requester, &srv.buf->inuse_override);
            if (qmgt_attach(&srv.buf->qmgtca) > 4) {
                ShowQMGTError("ATTACH_954", nullptr, &srv.buf->qmgtca);
                WriteDlog("qmsrvreq_qmgtrequest", 8915, 'R', 'E', srv.requester);
                srv.shutdown = true;
            }
        }
    }
    // Only a full success records a message as held, in the client segment for the requestor and
    // in srv.clients for forget.
    if (b.qmgtca.rc == 0 && (id == QMGT_GET || id == QMGT_GETNEXT || id == QMGT_GETPREVIOUS)) {
        std::memcpy(v.seg->mrn, b.mrn, sizeof v.seg->mrn);
        v.seg->mrn[sizeof v.seg->mrn - 1] = '\0';
        std::memset(v.seg->queue, 0, sizeof v.seg->queue);
        std::memcpy(v.seg->queue, listQueue.data(), std::min(listQueue.size(), sizeof v.seg->queue - 1));
        held->second = {v.seg->mrn, v.seg->queue};
    }
    // Here a warning is enough: a ROUTE with rc 4 drops the record, while one with rc 8 keeps it,
    // so that the message is still freed at the detach.
    if (b.qmgtca.rc <= 4 && (id == QMGT_ROUTE || id == QMGT_DELETE || id == QMGT_FREE)) {
        std::memset(v.seg->mrn, 0, sizeof v.seg->mrn);
        std::memset(v.seg->queue, 0, sizeof v.seg->queue);
        held->second = {};
    }
    // Says only that the server ran the request. Whether queue management carried it out is in
    // b.qmgtca.rc, which may be above 4 here.
    v.seg->status = 0;
    v.seg->reason = 0;
    WritePlogf(3, "qmsrvreq_qmgtrequest", 8302, 0, "request %u done, rc=%d", id, b.qmgtca.rc);
    endView(v);
    return 0;
}

int handleDetach() {
    // Works from the name alone and maps nothing, so a detach also succeeds when the client
    // segment is already gone.
    const std::string name = srv.current.clientSegment;
    if (aspOf(name.c_str()).empty()) {
        WritePlogf(1, "qmsrvreq_detach", 8050, 1, "%s", "PtrClientSegment==NULL");
        return 0;
    }
    if (srv.clients.count(name) != 0) {
        forget(name);
        WritePlogf(2, "qmsrvreq_detach", 8303, 0, "%s detached, %d attached clients", name.c_str(), srv.attached);
    }
    // The last requestor gone: the ACT is let go, since a mapping kept here
    // would keep an ended ACT's segment, and a host link daemon started anew
    // could not create its own.
    if (srv.attached <= 0) DetachACT(nullptr);
    return 0;
}

// One request per pass: wait on requStart, copy the control segment, set requStart again, run the
// handler, enter the pid answered and clear requFinis. It returns 0 after a shutdown with no
// requestor left, and otherwise the code of the call or handler that failed.
int processRequests() {
    for (;;) {
        if (tracing()) OzwTraceText("Wait on request");
        if (int rc = OsWaitEventSem(srv.requStart, -1); rc != 0) {
            fail("ProcessRequests", rc, "WaitEventSem(RequStart), rc=%ld");
            return rc;
        }
        // Taken only after the wait, so that SIGTERM can end an idle server at once. It is
        // released on each return, which main needs to lock it again.
        std::lock_guard<std::mutex> g(serving);
        srv.current = *srv.control;
        // Terminates the copy whatever the requestor wrote, as the handlers treat the name as a C
        // string.
        srv.current.clientSegment[sizeof srv.current.clientSegment - 1] = '\0';
        const uint16_t code = srv.current.request;
        if (code == QMSRVREQ_SHUTDOWN) srv.shutdown = true;
        const char* name = requestName(code);
        if (tracing()) OzwTraceArea("ControlSeg", name, &srv.current, sizeof srv.current, 0);
        // When the log reports 12 the server goes into shutdown, yet the request is still
        // answered: an attach or queue request is refused with QMSRV_RS_SHUTDOWN, a detach is
        // carried out.
        if (WritePlogf(3, "ProcessRequests", 8302, 0, "%s for %s", name, srv.requester) == 12) {
            srv.shutdown = true;
            srv.control->shutdown = 1;
            std::puts("Error: (write to progr. log)");
        }
        // Done before the handler runs; done afterwards, it would wipe out a start signalled in
        // the meantime.
        if (int rc = OsSetEventSem(srv.requStart); rc != 0) {
            fail("ProcessRequests", rc, "SetEventSem(RequStart), rc=%ld");
            return rc;
        }
        int rc = 0;
        switch (code) {
            case QMSRVREQ_ATTACH: rc = handleAttach(); break;
            case QMSRVREQ_QMGTREQUEST: rc = handleRequest(); break;
            case QMSRVREQ_DETACH: rc = handleDetach(); break;
            case QMSRVREQ_SHUTDOWN:
                srv.control->shutdown = 1;
                WritePlogf(3, "ProcessRequests", 8310, 0, "shutdown of %s, %d attached clients", srv.requester,
                           srv.attached);
                break;
            default: break;  // nothing is run for a code of no request
        }
        if (rc != 0) {
            srv.shutdown = true;
            srv.control->shutdown = 1;
            WritePlogf(1, "ProcessRequests", 8050, rc, "qmsrvreq_%s(), rc=%ld", name, static_cast<long>(rc));
        }
        // Entered before requFinis is cleared, so that a requestor woken by it can tell whose
        // request was answered. A failed request is answered too, before the loop is left.
        srv.control->answeredPid = srv.current.requestorPid;
        if (int c = OsClearEventSem(srv.requFinis); c != 0) fail("ProcessRequests", c, "ClearSem(RequFinis), rc=%ld");
        if (rc != 0) return rc;
        // A shutdown does not cut off attached requestors. With two attached, the loop goes on
        // refusing new work until both detaches have brought the count from 2 to 0.
        if (srv.shutdown) {
            if (tracing()) OzwTraceText(("Shutdown Indication, " + std::to_string(srv.attached) + " attached clients").c_str());
            srv.control->shutdown = 1;
            if (srv.attached <= 0) {
                WritePlog(3, "ProcessRequests", 4305, 0, srv.requester);
                return 0;
            }
        }
    }
}

int serveRequester() {
    // Set before the control segment exists, so that the first wait of processRequests ends only
    // with a real request, even if the semaphore was left over in another state.
    if (int rc = OsSetEventSem(srv.requStart); rc != 0) {
        fail("ServeRequester", rc, "SetEventSem(), rc=%ld");
        return rc;
    }
    // Held until the segment is zeroed and serverPid entered, so that a requestor that takes the
    // lock never sees it half filled.
    if (int rc = OsRequestResourceSem(srv.controlSem, -1); rc != 0) {
        fail("ServeRequester", rc, "RequestSem(), rc=%ld");
        return rc;
    }
    void* address = nullptr;
    int rc = OsAllocNamedSharedMem(srv.names[kControlSegment], &address, sizeof(OzwQmSrvControlSegment), &srv.controlShm);
    if (rc != 0) {
        WritePlogf(1, "ServeRequester", 8050, rc, "OsAllocNamedSharedMem(), rc=%ld; Name=%s",
                   static_cast<long>(OsNamedSharedMemLastError()), srv.names[kControlSegment]);
        srv.controlShm = nullptr;
        OsClearResourceSem(srv.controlSem);
        return 8;
    }
    srv.control = static_cast<OzwQmSrvControlSegment*>(address);
    std::memset(srv.control, 0, sizeof *srv.control);
    srv.control->serverPid = static_cast<uint32_t>(getpid());
    OsClearResourceSem(srv.controlSem);

    QMGTCA* ca = nullptr;
    QMGTSTAT* stat = nullptr;
    void* qbuf = nullptr;
    int16_t allocated = 0;
    // Requests may already arrive, but they wait until the loop below starts. If the attach fails,
    // exitServer releases their senders.
    rc = AttachToQMGT(&srv.buf, &ca, &stat, &qbuf, srv.requester, &allocated);
    if (rc != 0) {
        fail("ServeRequester", rc, "AttachToQMGT(), rc=%ld");
        WriteDlog("ServeRequester", 8915, 'R', 'E', srv.requester);
        return rc;
    }
    srv.attachedToQmgt = true;
    const std::string attachedText = std::string("hlqsrver ") + srv.requester + " succ. attached to qmgt";
    if (WritePlog(4, "ServeRequester", 8201, 0, attachedText.c_str()) != 0) {
        std::puts("Error: (write to progr. log)");
        return 8;
    }
    // Reported only now that queue management is attached and requests can be served.
    QRXDSendReady();
    rc = processRequests();
    if (rc != 0) fail("ServeRequester", rc, "ProcessRequests(), rc=%ld");
    return rc;
}

}  // namespace

// Signs on, obtains the object names, takes over from a dead predecessor, creates the semaphores
// and serves until shutdown. Returns before the sign-on need no cleanup; after it, every way out
// goes through exitServer with serving held.
int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (argc > 1 && argv[1][0] == '-') return CmdUsageError("hlqsrver", kUsage, "unknown option \"%s\"", argv[1]);
    if (argc < 2 || argc > 3 || (argc == 3 && std::strncmp(argv[2], "-D", 2) != 0) || argv[1][0] == '-') {
        std::puts("Error: wrong number of parameter");
        std::fputs(kUsage, stderr);
        return CMD_EXIT_USAGE;
    }
    // At most 8 characters are taken, and the zeroed ninth stays as the terminator: "ozwasi1xyz"
    // becomes "OZWASI1X" and so serves the inbound side.
    for (size_t i = 0; i < 8 && argv[1][i] != '\0'; ++i)
        srv.requester[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[1][i])));
    const bool inbound = std::strncmp(srv.requester, "OZWASI", 6) == 0;
    srv.signOn = inbound ? "ozwqisrv" : "ozwqosrv";
    srv.prefix = inbound ? "OZWOS_" : "OZWOR_";
    std::strcpy(ProgramName, "hlqsrver");
    std::strcpy(Reqname, srv.requester);
    std::snprintf(OzwTraceProgram, sizeof OzwTraceProgram, "%s", srv.signOn);
    if (argc == 3) OzwTraceControl(3);
    if (const passwd* pw = getpwuid(getuid())) std::snprintf(Userid, sizeof Userid, "%s", pw->pw_name);

    // Signal 15 is taken by a reader thread of its own.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // Comes before any thread is created, since new threads inherit the mask. A SIGTERM that
    // arrives before signalReader waits stays pending instead of ending the process without
    // exitServer.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    if (unsigned short rc = QRXDOpen(); rc != 0) {
        if (qrxdapi_reason == 918)
            std::printf("Error: Open daemon queue, %ld ('%s')\n", static_cast<long>(qrxdapi_reason), "QRXD_ERR_IPCDIR_NOT_SET");
        else
            std::printf("Error: Open daemon queue, %ld\n", static_cast<long>(qrxdapi_reason));
        std::fflush(stdout);
        CmdSayDaemonFailure("hlqsrver");
        return rc;
    }
    if (unsigned short rc = QRXDSignon(srv.signOn); rc != 0) {
        WriteDlog("main", 4300, ' ', 'E', std::to_string(qrxdapi_reason).c_str());
        CmdSayFailure("hlqsrver", "signing on as %s failed (return code %u, reason %d: %s)", srv.signOn, rc,
                      qrxdapi_reason, QRXDReasonText(qrxdapi_reason));
        return rc;
    }
    srv.signedOn = true;
    WritePlogf(4, "main", 8201, 0, "%s %s", srv.signOn, Userid);
    if (int rc = userlog(68, "ZLINK", "main", Userid, pLoggingBuf); rc != 0)
        WriteDlog("main", 4304, ' ', 'E', rc);
    pthread_t reader;
    if (pthread_create(&reader, nullptr, signalReader, nullptr) != 0) fail("main", errno, "signal(), errno=%ld");

    int rc = 0;
    for (int i = 0; i < 5 && rc == 0; ++i) {
        char alias[40];
        OzwQmSrvAlias(alias, sizeof alias, srv.prefix, kRoles[i]);
        rc = QRXDGetName(alias, srv.names[i], 3, "");
        if (rc != 0) {
            WritePlogf(1, "main", 8050, rc, "QRXDGetName(); rc=%ld, rs=%ld, ALIAS=%s", static_cast<long>(rc),
                       static_cast<long>(qrxdapi_reason), alias);
            WriteDlog("main", 8716, 'R', 'E', alias);
        } else {
            srv.reserved[i] = true;
        }
    }
    if (rc == 0) {
        char alias[40];
        OzwQmSrvAlias(alias, sizeof alias, srv.prefix, "REQUESTOR_SEGMENT");
        // Only the beginning of a name: each requestor's segment adds its ASP, which aspOf takes
        // off again. It is not entered in reserved, so exitServer leaves it alone.
        rc = QRXDGetName(alias, srv.clientBase, 0, "");
        if (rc != 0) WritePlogf(1, "main", 8050, rc, "QRXDGetName(); rc=%ld, rs=%ld, ALIAS=%s", static_cast<long>(rc),
                                static_cast<long>(qrxdapi_reason), alias);
    }
    if (rc == 0) {
        // Must come before the creations below, which would otherwise meet the names a dead server
        // left behind.
        takeOverEnded();
        int32_t created = 0;
        struct Sem {
            Name which;
            void** handle;
            bool event;
        } sems[] = {{kServFree, &srv.servFree, false},
                    {kControlSem, &srv.controlSem, false},
                    {kRequFinis, &srv.requFinis, true},
                    {kRequStart, &srv.requStart, true}};
        // The control segment is missing from the table because serveRequester allocates it, under
        // the lock created here. A semaphore that already exists is logged and used as it is.
        for (const Sem& s : sems) {
            rc = s.event ? CreateOpenEventSem(srv.names[s.which], s.handle, &created)
                         : CreateOpenSem(srv.names[s.which], s.handle, &created);
            if (rc != 0) {
                WritePlogf(1, "main", 8050, rc, "CreateOpenSem(), rc=%ld; Name=%s", static_cast<long>(rc), srv.names[s.which]);
                break;
            }
            if (!created) WritePlogf(1, "main", 8050, 0, "CreateOpenSem(), Name='%s' already exits", srv.names[s.which]);
        }
    }
    if (rc != 0) {
        WriteDlog("main", 4000, 'R', 'E');
        std::lock_guard<std::mutex> g(serving);
        exitServer();
        return rc;
    }
    rc = serveRequester();
    if (rc != 0) fail("main", rc, "ServeRequester(), rc=%ld");
    // If signalReader holds the lock, the process ends there with status 0 and the lines below are
    // not reached.
    std::lock_guard<std::mutex> g(serving);
    exitServer();
    return rc == 0 ? 0 : 8;
}
