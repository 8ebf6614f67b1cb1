// The requestor side of the queue request server protocol, and the calls the
// server uses for its own attachment to queue management.
//
// Every wait on the server is bounded: when the setting's time passes the
// requestor looks at the server's process id in the control segment, and a
// server that has ended gives 8 instead of a requestor blocked for ever.
#include "hlnksvc/qmsrv.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "basetool/settingms.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "hlnksvc/hlnksvc.h"
#include "osfacet/osbase.h"
#include "osfacet/serverproof.h"
#include "qmanager/qmanager.h"
#include "rdx/sqlcode.h"

namespace {

// The connection's objects: a process holds one connection at a time.
void* hServFree = nullptr;
// Guards the request fields of the control segment and is held only while they are written.
// hServFree is held for the whole exchange, so one requestor at a time talks to the server.
void* hControlSem = nullptr;
// For both events, set means blocked and clear means released: the requestor clears RequStart to
// wake the server and waits until RequFinis is cleared.
void* hRequStart = nullptr;
void* hRequFinis = nullptr;
void* hControlShm = nullptr;
// Allocated by this process for its requests and replies, whereas the control segment is only
// opened here.
void* hClientShm = nullptr;

// Fills the rest of the field with zeros, so nothing of a longer earlier name remains, and cuts
// the name to size - 1 characters.
void copyName(char* out, size_t size, const char* in) {
    std::memset(out, 0, size);
    std::memcpy(out, in, strnlen(in, size - 1));
}

int boundedWait(const QMGTCntrVar* cv, void* h, bool event) { return OzwQmSrvWait(cv->control, h, event); }

// text must contain exactly one %ld, which receives rc.
int traceFail(const char* function, int rc, const char* text) {
    WritePlogf(1, function, 8050, rc, text, static_cast<long>(rc));
    return rc;
}

// Copes with a half-built connection, since handles that are still null are skipped. The pointers
// in QMGTCntrVar into the freed segments are left to the caller to clear.
void closeAll() {
    if (hServFree) CloseSem("ServFree", &hServFree);
    if (hControlSem) CloseSem("ControlSeg", &hControlSem);
    if (hRequStart) CloseEventSem("RequStart", &hRequStart);
    if (hRequFinis) CloseEventSem("RequFinis", &hRequFinis);
    if (hClientShm) OsFreeNamedSharedMem(&hClientShm);
    if (hControlShm) OsFreeNamedSharedMem(&hControlShm);
    hServFree = hControlSem = hRequStart = hRequFinis = hClientShm = hControlShm = nullptr;
}

void setQueue(char* field, size_t size, const char* queue) { copyName(field, size, queue ? queue : ""); }

}  // namespace

// Signal 0 only tests whether the process exists, and EPERM means that it does, under another
// account. A pid of 0 or below is ruled out first, because kill would take it as a process group.
bool OzwQmSrvAlive(const OzwQmSrvControlSegment* control) {
    if (control == nullptr) return false;
    const pid_t pid = static_cast<pid_t>(control->serverPid);
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// The time limit is a slice, not a deadline: as long as the server process lives, a timeout just
// starts the next slice, so a slow request is waited for. Results other than a timeout go straight
// to the caller.
int OzwQmSrvWait(const OzwQmSrvControlSegment* control, void* h, bool event) {
    const int ms = OzwQmSrvWaitMs();
    for (;;) {
        int rc = event ? OsWaitEventSem(h, ms) : OsRequestResourceSem(h, ms);
        if (rc != QRX_OS_TIMEOUT) return rc;
        if (!OzwQmSrvAlive(control)) return QRX_OS_PRC_GONE;
    }
}

// RequFinis is shared by the requestors, so its release alone does not prove that the own request
// was answered; answeredPid does.
int OzwQmSrvAwaitAnswer(const OzwQmSrvControlSegment* control, void* h) {
    const uint32_t self = static_cast<uint32_t>(getpid());
    for (;;) {
        if (int rc = OzwQmSrvWait(control, h, true); rc != 0) return rc;
        if (control->answeredPid == self) return 0;
        // Checked after answeredPid, so an answer the server gave just before it ended still
        // counts.
        if (!OzwQmSrvAlive(control)) return QRX_OS_PRC_GONE;
        // Another requestor's end: block again, then look once more, since
        // the own end may have come between the look and the block.
        if (int rc = OsSetEventSem(h); rc != 0) return rc;
        if (control->answeredPid == self) return 0;
    }
}

// An unset, non-numeric, zero or negative value gives 30 seconds, which OzwQmSrvWaitMs passes on
// as 30000.
int OzwQmSrvWaitSeconds() {
    const char* s = std::getenv("OZW_QMSRV_WAIT");
    const int v = s != nullptr ? std::atoi(s) : 0;
    return v > 0 ? v : 30;
}

int OzwQmSrvWaitMs() {
    // Read once: every wait of the process slices by it.
    static const int ms = static_cast<int>(SettingMs("OZW_QMSRV_WAIT_MS", 10, 30000, OzwQmSrvWaitSeconds() * 1000L));
    return ms;
}

// The prefix "OZWOR_" and the role "SERVFREE_SEMA" give "OZWOR_SERVFREE_SEMA"; a longer result is
// cut to size.
void OzwQmSrvAlias(char* out, size_t size, const char* prefix, const char* role) {
    std::snprintf(out, size, "%s%s", prefix, role);
}

// Clears the whole structure, including the segment pointers, so it must run before
// OzwAttachServer and not on a connection in use.
int32_t OzwInitCntrVar(QMGTCntrVar* cv, bool inbound, const char* asp) {
    std::memset(cv, 0, sizeof *cv);
    const char* prefix = inbound ? "OZWOS_" : "OZWOR_";
    struct Name {
        const char* role;
        char* out;
        unsigned short flags;
    } names[] = {
        {"CONTRLSEG_SEMA", cv->semControlSegment, 0}, {"REQUFINIS_SEMA", cv->semRequFinis, 0},
        {"REQUSTART_SEMA", cv->semRequStart, 0},      {"SERVFREE_SEMA", cv->semServFree, 0},
        {"CONTROL_SEGMENT", cv->controlSegment, 0},   {"REQUESTOR_SEGMENT", cv->clientSegment, 3},
    };
    for (const Name& n : names) {
        char alias[40], real[120];
        OzwQmSrvAlias(alias, sizeof alias, prefix, n.role);
        // Only the requestor segment is looked up with the ASP name; the other names depend on the
        // direction alone and are shared by its requestors.
        unsigned short rc = QRXDGetName(alias, real, n.flags, n.flags ? asp : "");
        if (rc != 0) {
            // Kept before the trace call, so that the choice of the return value cannot be
            // affected by it.
            const int reason = qrxdapi_reason;
            WritePlogf(1, "OzwInitCntrVar", 8050, rc, "QRXDGetName(); rc=%ld, rs=%ld, ALIAS=%s", static_cast<long>(rc),
                       static_cast<long>(reason), alias);
            // A name another living process holds is told apart: its holder may end soon.
            return reason == QRXD_RC_NAME_REGISTERED ? static_cast<int32_t>(QRXD_RC_NAME_REGISTERED) : rc;
        }
        copyName(n.out, 80, real);
    }
    return 0;
}

// Opens the server's segment, creates the own one, opens the semaphores and then announces itself
// with an ATTACH request. The result tells the step that failed: 104 control segment or its owner,
// 108 client segment, 110 semaphores, 111 the ATTACH request. A failure at any step releases what
// was obtained before it.
int32_t OzwAttachServer(QMGTCntrVar* cv) {
    void* address = nullptr;
    if (OsGetNamedSharedMem(cv->controlSegment, &address, &hControlShm) != 0) {
        WritePlogf(1, "OzwAttachServer", 8050, 104, "OsGetNamedSharedMem(), rc=%ld; Name=%s",
                   static_cast<long>(OsNamedSharedMemLastError()), cv->controlSegment);
        hControlShm = nullptr;
        return 104;
    }
    // Only a server of the services' account: a segment that another account
    // made under the server's name gets no request.
    if (QRXOSProveOwner(static_cast<uid_t>(OsNamedSharedMemOwner(hControlShm)), cv->controlSegment) != 0) {
        OsFreeNamedSharedMem(&hControlShm);
        hControlShm = nullptr;
        return 104;
    }
    // The segment pointers must be in place before the ATTACH request, as OzwRequestServer returns
    // 8 without them.
    cv->control = static_cast<OzwQmSrvControlSegment*>(address);
    cv->attached = 1;
    if (OsAllocNamedSharedMem(cv->clientSegment, &address, sizeof(OzwQmSrvClientSegment), &hClientShm) != 0) {
        WritePlogf(1, "OzwAttachServer", 8050, 108, "OsAllocNamedSharedMem(), rc=%ld; Name=%s",
                   static_cast<long>(OsNamedSharedMemLastError()), cv->clientSegment);
        WritePlogf(1, "OzwAttachServer", 8309, 108, "%s", ProgramName);
        hClientShm = nullptr;
        closeAll();
        cv->control = nullptr;
        cv->attached = 0;
        return 108;
    }
    cv->client = static_cast<OzwQmSrvClientSegment*>(address);
    std::memset(cv->client, 0, sizeof *cv->client);
    int32_t rc = 0;
    if (OpenSem(cv->semServFree, &hServFree) != 0 || OpenEventSem(cv->semRequFinis, &hRequFinis) != 0 ||
        OpenEventSem(cv->semRequStart, &hRequStart) != 0 || OpenSem(cv->semControlSegment, &hControlSem) != 0)
        rc = 110;
    if (rc == 0 && OzwRequestServer(QMSRVREQ_ATTACH, cv) != 0) rc = 111;
    // The request can be delivered and still be turned down; the server's verdict is in the client
    // segment.
    if (rc == 0 && cv->client->status != 0) rc = 111;
    if (rc != 0) {
        closeAll();
        cv->control = nullptr;
        cv->client = nullptr;
        cv->attached = 0;
    }
    return rc;
}

// Carries out one exchange with the server, the request and its reply both lying in the client
// segment. 0 means only that the server answered; the outcome of the request itself must be read
// from the segment. 1 means that the server is shutting down, 8 that the exchange failed.
int32_t OzwRequestServer(uint16_t code, QMGTCntrVar* cv) {
    if (cv->control == nullptr || cv->client == nullptr) return 8;
    cv->inProgress = 1;
    // Held until the exchange is over, so no other requestor can overwrite the control segment
    // before the server has answered.
    int rc = boundedWait(cv, hServFree, false);
    if (rc != 0) {
        cv->inProgress = 0;
        traceFail("OzwRequestServer", rc, "RequestSem(ServFree), rc=%ld");
        return 8;
    }
    int32_t result = 0;
    const char* failed = nullptr;
    // The shutdown flag is read under the control semaphore. DETACH is let through during a
    // shutdown, so that attached requestors can still leave.
    if ((rc = boundedWait(cv, hControlSem, false)) != 0) {
        failed = "RequestSem(ControlSeg), rc=%ld";
    } else if (cv->control->shutdown != 0 && code != QMSRVREQ_DETACH) {
        WritePlogf(1, "OzwRequestServer", 8418, 1, "request %d refused: the server is shutting down", code);
        // Both semaphores are held here and must be given back, or the other requestors would stay
        // blocked.
        OsClearResourceSem(hControlSem);
        OsClearResourceSem(hServFree);
        cv->inProgress = 0;
        return 1;
    } else {
        // The server learns from this name which segment holds the request; the pid is what the
        // requestor later compares with answeredPid.
        copyName(cv->control->clientSegment, sizeof cv->control->clientSegment, cv->clientSegment);
        cv->control->request = code;
        cv->control->requestorPid = static_cast<uint32_t>(getpid());
        if ((rc = OsClearResourceSem(hControlSem)) != 0) failed = "ClearSem(ControlSeg), rc=%ld";
        else if ((rc = OsSetEventSem(hRequFinis)) != 0) failed = "SetEventSem(RequFinis), rc=%ld";
        else if ((rc = OsClearEventSem(hRequStart)) != 0) failed = "ClearSem(RequStart), rc=%ld";
        else if ((rc = OzwQmSrvAwaitAnswer(cv->control, hRequFinis)) != 0) failed = "WaitEventSem(RequFinis), rc=%ld";
    }
    if (failed != nullptr) {
        traceFail("OzwRequestServer", rc, failed);
        result = 8;
    }
    // Reached after a failed step as well, because ServFree has been held since the start of the
    // exchange.
    if ((rc = OsClearResourceSem(hServFree)) != 0) {
        traceFail("OzwRequestServer", rc, "ClearSem(ServFree), rc=%ld");
        result = 8;
    }
    cv->inProgress = 0;
    // A shutdown can also begin after the flag was checked; the server then refuses in the client
    // segment, and the caller gets the same 1. Any other status still returns 0.
    if (result == 0 && cv->client->status != 0 && cv->client->reason == QMSRV_RS_SHUTDOWN) {
        WritePlogf(1, "OzwRequestServer", 8418, 1, "request %d refused: the server is shutting down", code);
        return 1;
    }
    WritePlogf(3, "OzwRequestServer", 8001, result, "OzwRequestServer( request '%d' ), rc=%ld; clientseg '%s'", code,
               static_cast<long>(result), cv->clientSegment);
    return result;
}

// A failed DETACH is traced but does not stop the release. The return value comes from the last
// close carried out, not from the request.
int32_t OzwDetachServer(QMGTCntrVar* cv) {
    if (cv->attached && cv->client != nullptr) {
        int32_t rc = OzwRequestServer(QMSRVREQ_DETACH, cv);
        if (rc != 0) WritePlogf(1, "OzwDetachServer", 8050, rc, "OzwRequestServer(DETACH), rc=%ld", static_cast<long>(rc));
    }
    // The pointers go before the segments they point into are freed.
    cv->attached = 0;
    cv->control = nullptr;
    cv->client = nullptr;
    int32_t last = 0;
    if (hClientShm) OsFreeNamedSharedMem(&hClientShm);
    if (hControlShm) OsFreeNamedSharedMem(&hControlShm);
    if (hServFree) last = CloseSem(cv->semServFree, &hServFree);
    if (hControlSem) last = CloseSem(cv->semControlSegment, &hControlSem);
    if (hRequStart) last = CloseEventSem(cv->semRequStart, &hRequStart);
    if (hRequFinis) last = CloseEventSem(cv->semRequFinis, &hRequFinis);
    hClientShm = hControlShm = hServFree = hControlSem = hRequStart = hRequFinis = nullptr;
    // The reservation of the client segment's name ends with the connection.
    return last;
}

// Both failures, refusal by a closing server and a broken exchange, become 12; only the trace
// tells them apart.
int32_t qmgtreq(QMGTCntrVar* cv) {
    int32_t rc = OzwRequestServer(QMSRVREQ_QMGTREQUEST, cv);
    if (rc == 0) return 0;
    if (rc == 1) WritePlogf(1, "qmgtreq", 8200, 12, "%s", "hlqsrver cannot process req. because it");
    else WritePlogf(1, "qmgtreq", 8305, 12, "OzwRequestServer(), rc=%ld", static_cast<long>(rc));
    return 12;
}

// Sends the request in the client buffer and repeats it once after a database conflict. 0 means
// that the server was reached, so callers must also look at the rc in QMGTCA.
int32_t QMGTDoRequest(QMGTCntrVar* cv) {
    // The reply replaces the request in the buffer: the repetition sends the
    // request as it was.
    static QMGTBUF request;
    std::memcpy(&request, &cv->client->buf, sizeof request);
    int32_t rc = qmgtreq(cv);
    if (rc != 0) return rc;
    QMGTCA& ca = cv->client->buf.qmgtca;
    // SQL "not found" counts as a conflict only together with the SQL error reason; otherwise it
    // is an ordinary result and is not repeated.
    if (ca.sql_code == RDX_SQL_DEADLOCK_OR_TIMEOUT || (ca.sql_code == RDX_SQL_NOT_FOUND && ca.reason == QMGT_RS_SQL_ERROR)) {
        WritePlogf(1, "QMGTDoRequest", 8111, 4, "database conflict (SQL code %d), the request is sent once more",
                   ca.sql_code);
        std::memcpy(&cv->client->buf, &request, sizeof request);
        // Follows the restore, since the copied request brings its old QMGTCA along. The reset
        // leaves rc at 12: if the repetition does not get through, this function still returns 0,
        // but served() sees the 12 and reports a failure.
        ResetQMGTCA(&ca, Reqname);
        if (int32_t again = qmgtreq(cv); again != 0)
            WritePlogf(1, "QMGTDoRequest", 8050, again, "qmgtreq(QMGTfields), rc=%ld", static_cast<long>(again));
    }
    return 0;
}

namespace {

// The rc of 12 is set in advance, so a request that never gets a reply reads as failed. Fields not
// named here keep their contents from the previous call.
void prepare(QMGTBUF& b, uint16_t request, uint16_t option, uint16_t next, uint16_t keyKind) {
    b.request = request;
    b.option = option;
    b.next = next;
    b.key_kind = keyKind;
    b.qmgtca.rc = 12;
}

// Two things must hold: the exchange worked, and queue management answered with at most 4, which
// still counts as success.
bool served(QMGTCntrVar* cv, int32_t rc) { return rc == 0 && cv->client->buf.qmgtca.rc <= 4; }

}  // namespace

// Routes the message that the buffer already describes, so a call such as QMGTGetMessage has to
// come first.
int32_t QMGTRouteMessage(QMGTCntrVar* cv, const char* queue) {
    QMGTBUF& b = cv->client->buf;
    prepare(b, QMGT_ROUTE, 0, 0, 0);
    setQueue(b.queue, sizeof b.queue, queue);
    int32_t rc = QMGTDoRequest(cv);
    if (!served(cv, rc)) {
        ShowQMGTError("ROUTE", queue, &b.qmgtca);
        WritePlogf(1, "QMGTRouteMessage", 8050, rc, "QMGTDoRequest(), rc=%ld", static_cast<long>(rc));
        return 12;
    }
    WritePlogf(4, "QMGTRouteMessage", 8001, 0, "QMGTDoRequest(QMGT_ROUTE), rc=%ld", static_cast<long>(rc));
    return 0;
}

// queue is used only in the log texts; the message to delete is the one the buffer describes.
int32_t QMGTDelMessage(QMGTCntrVar* cv, const char* queue, int16_t* reason) {
    QMGTBUF& b = cv->client->buf;
    prepare(b, QMGT_DELETE, 0, 0, 0);
    std::memset(b.queues, 0, sizeof b.queues);
    int32_t rc = QMGTDoRequest(cv);
    *reason = static_cast<int16_t>(b.qmgtca.reason);
    if (!served(cv, rc)) {
        ShowQMGTError("DELETE", queue, &b.qmgtca);
        WritePlogf(1, "QMGTDelMessage", 8050, rc, "QMGTDoRequest(), rc=%ld", static_cast<long>(rc));
        return 12;
    }
    WritePlogf(3, "QMGTDelMessage", 8419, 0, "message %s deleted from the queue %s", b.mrn, queue ? queue : "");
    return 0;
}

// Starts from an empty buffer, so the previous message is lost. Returns 0 with a message, 4 when
// the queue has no more, and 8 on an error.
int32_t QMGTGetMessage(QMGTCntrVar* cv, const char* queue, int16_t* reason) {
    QMGTBUF& b = cv->client->buf;
    std::memset(&b, 0, sizeof b);
    InitQMGT(&b.qmgtca, Reqname, &b.inuse_override);
    prepare(b, QMGT_GETNEXT, 0, QMGT_RESET, 0);
    setQueue(b.queues, sizeof b.queues, queue);
    // The result can be ignored: if the server was not reached, the rc of 12 set by prepare is
    // still there and leads to the 8 at the end.
    QMGTDoRequest(cv);
    const QMGTCA& ca = b.qmgtca;
    *reason = static_cast<int16_t>(ca.reason);
    if (ca.rc == 8 && ca.reason == 215) {
        WriteDlog("QMGTGetMessage", 8661, 'R', 'E', b.mrn, queue ? queue : "");
        *reason = 215;
        return 8;
    }
    if (ca.rc < 5) return ca.reason == QMGT_RS_NO_MORE_MESSAGES ? 4 : 0;
    ShowQMGTError("GETNEXT", queue, &ca);
    return 8;
}

// Changes only the request code, the rc and the override, as the buffer must still identify the
// message to free. Failure gives 8 here, not the 12 of routing and deleting.
int32_t QMGTFreeMessage(QMGTCntrVar* cv, int16_t* reason) {
    QMGTBUF& b = cv->client->buf;
    b.request = QMGT_FREE;
    b.qmgtca.rc = 12;
    b.inuse_override = 0;
    int32_t rc = QMGTDoRequest(cv);
    *reason = static_cast<int16_t>(b.qmgtca.reason);
    if (!served(cv, rc)) {
        ShowQMGTError("FREE", b.queue, &b.qmgtca);
        WritePlogf(1, "QMGTFreeMessage", 8050, rc, "QMGTDoRequest(), rc=%ld", static_cast<long>(rc));
        return 8;
    }
    WritePlogf(4, "QMGTFreeMessage", 8001, 0, "QMGTDoRequest(QMGT_FREE), rc=%ld, rs=%d", static_cast<long>(rc), *reason);
    return 0;
}

// Counts the messages that are free to be taken: 10 in the queue with 3 in use give 7. Failure
// gives -12, which keeps it apart from 0 for a queue with nothing available.
int32_t QMGTGetMsgCount(QMGTCntrVar* cv, const char* queue) {
    QMGTBUF& b = cv->client->buf;
    b.request = QMGT_STATUS;
    b.qmgtca.rc = 12;
    // Clears everything from inuse_override to the end of the structure; the fields before it keep
    // their values.
    std::memset(&b.inuse_override, 0, sizeof b - offsetof(QMGTBUF, inuse_override));
    std::memset(&b.qmgtstat, 0, sizeof b.qmgtstat);
    setQueue(b.queues, sizeof b.queues, queue);
    int32_t rc = QMGTDoRequest(cv);
    if (rc != 0) {
        WritePlogf(1, "QMGTGetMsgCount", 8050, rc, "QMGTDoRequest(), rc=%ld; req='QMGT_STATUS'", static_cast<long>(rc));
        return -12;
    }
    if (b.qmgtca.rc >= 5) {
        ShowQMGTError("STATUS", queue, &b.qmgtca);
        return -12;
    }
    if (b.qmgtstat.in_use > 0) WriteDlog("QMGTGetMsgCount", 8650, ' ', 'W', queue ? queue : "");
    return b.qmgtstat.messages - b.qmgtstat.in_use;
}

// --- the server's own attachment ---

void InitQMGT(QMGTCA* ca, const char* requester, void* qbuf) {
    std::memset(ca, 0, sizeof *ca);
    std::memcpy(ca->id, "QMGTCA", 6);
    ca->ca_length = sizeof *ca;
    ca->pid = static_cast<int32_t>(getpid());
    copyName(ca->requester, sizeof ca->requester, requester ? requester : "");
    if (qbuf != nullptr) std::memset(qbuf, 0, QMGTQBUF_SIZE);
}

// Passes no queue buffer, so a request already placed there survives the reset.
void ResetQMGTCA(QMGTCA* ca, const char* requester) {
    InitQMGT(ca, requester, nullptr);
    ca->rc = 12;
}

// Without a queue, as for ATTACH, the entry names the requester instead.
void ShowQMGTError(const char* request, const char* queue, const QMGTCA* ca) {
    if (queue != nullptr)
        WritePlogf(1, "ShowQMGTError", 8109, ca->rc,
                   "%s, queue %s: rc=%d, sqlcode=%d, reason=%d, router=%d, moredata=%d, alarm=%d", request, queue, ca->rc,
                   ca->sql_code, ca->reason, ca->router_rc, ca->more_data, ca->quorvel_rc);
    else
        WritePlogf(1, "ShowQMGTError", 8110, ca->rc,
                   "%s, requester %s: rc=%d, sqlcode=%d, reason=%d, router=%d, moredata=%d, alarm=%d", request,
                   ca->requester, ca->rc, ca->sql_code, ca->reason, ca->router_rc, ca->more_data, ca->quorvel_rc);
    WritePlogf(1, "ShowQMGTError", 8050, ca->rc, "(Queue Management, %.9s)", request);
}

// ca, stat and qbuf all point into the one buffer returned in buf, so only that is to be deleted.
// After a failed attach the buffer is still the caller's, with allocated at 1; if memory runs out,
// none of the output arguments is set.
int32_t AttachToQMGT(QMGTBUF** buf, QMGTCA** ca, QMGTSTAT** stat, void** qbuf, const char* requester,
                     int16_t* allocated) {
    auto* b = new (std::nothrow) QMGTBUF();
    if (b == nullptr) {
        WritePlogf(1, "AttachToQMGT", 4002, 12, "%s", "no memory for the queue request buffer");
        return 12;
    }
    *buf = b;
    *ca = &b->qmgtca;
    *stat = &b->qmgtstat;
    *qbuf = &b->inuse_override;
    *allocated = 1;
    InitQMGT(*ca, requester, *qbuf);
    // Either the return value or the rc in QMGTCA can report the failure, and 5 is the first value
    // that counts as one.
    if (qmgt_attach(*ca) >= 5 || (*ca)->rc >= 5) {
        ShowQMGTError("ATTACH", nullptr, *ca);
        return 8;
    }
    return 0;
}
