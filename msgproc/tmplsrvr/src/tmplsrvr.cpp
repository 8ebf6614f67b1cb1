// tmplsrvr: the template server of an instance. It keeps the template list of
// the control database, and the texts of the templates that clients asked
// for, in the shared area "TMPLT_SHARED_MEM", and serves the requests that
// clients and the stop tool put into its queue, one at a time.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "tptserver.h"

// GetList, GetTmplt, InvTmplt and InvList reach the area and the semaphores through this object
// instead of parameters, so main has to fill it before the first of them runs.
TptServer tptServer;

namespace {

// The exit code of a failure after the sign-on; a failure to reach the daemon
// ends with -1.
enum : int { EXIT_FAILED = 12 };

// Stands in for a client's user id in the log lines of work that the server starts itself, such as
// the first GetList.
const char* const kUser = "TMPLSRVR";

// A failed start or a failed request: the daemon learns of the end through
// the sign-off, the starter through the exit code.
int endFailed() {
    QRXDSignoff();
    return EXIT_FAILED;
}

// Returns 0 with objects.area set, or 8 after logging. The name comes from the daemon, so this
// works only after QRXDOpen and the sign-on.
long TptAllocateSM() {
    QRXFuncTrace ft(TPT_COMPONENT, "TptAllocateSM", __FILE__, __LINE__);
    char name[QRXD_RETURN_STRING_SIZE];
    if (TptGetRealName(TPT_ALIAS_SHARED_MEM, name) != 0) {
        TptLog(TPT_MODULE, 12, qrxdapi_reason, "TptAllocateSM", "Unable to get real name of the template shared memory <%s>.",
               TPT_ALIAS_SHARED_MEM);
        return 8;
    }
    TptObjects& o = tptServer.objects;
    // Opening comes first, so an area that already exists is used again and readers attached to it
    // stay on the same memory. Only when open gives null is a new one of TPT_AREA_SIZE bytes
    // created.
    o.area = o.shm.open(name);
    if (o.area) return 0;
    // Logged with severity 0, a trace record only, because a missing area is no error yet;
    // severity 12 follows if create fails too.
    TptLog(TPT_MODULE, 0, o.shm.getLastError(), "TptAllocateSM", "failed, ... trying to OSAllocNamedSharedMem now.  ");
    o.area = o.shm.create(name, TPT_AREA_SIZE);
    if (o.area) return 0;
    TptLog(TPT_MODULE, 12, o.shm.getLastError(), "TptAllocateSM", "Unable to allocate the template shared memory <%s>. RC = %ld.",
           name, o.shm.getLastError());
    return 8;
}

// Opens a semaphore, or creates it when it is not there (187, 501).
template <typename Sema, typename Create>
long openElseCreate(const char* alias, Sema& sem, Create create) {
    char name[QRXD_RETURN_STRING_SIZE];
    if (TptGetRealName(alias, name) != 0) {
        TptLog(TPT_MODULE, 12, qrxdapi_reason, "TptGetSemHandle", "Unable to get real name of semaphore %s", alias);
        return 8;
    }
    long rc = sem.open(name);
    // Only these two results lead to create. With another failure rc stays as open returned it,
    // and the function logs it and returns 8 without trying to create.
    if (rc == QRX_OS_NOT_FOUND || rc == QRX_OS_OPEN_FAILED) rc = create(name);
    if (rc != 0) {
        TptLog(TPT_MODULE, 12, rc, "TptGetSemHandle", "Unable to create semaphore %s", name);
        return 8;
    }
    return 0;
}

// Stops at the first semaphore that can be neither opened nor created. Creation is passed in as a
// lambda because the count semaphore needs more than a name: it starts at 0 readers and may rise
// to TPT_MAX_READERS.
long TptGetSemHandle() {
    QRXFuncTrace ft(TPT_COMPONENT, "TptGetSemHandle", __FILE__, __LINE__);
    TptObjects& o = tptServer.objects;
    if (openElseCreate(TPT_ALIAS_READ_SEM, o.readSem, [&](const char* n) { return o.readSem.create(n); })) return 8;
    if (openElseCreate(TPT_ALIAS_WRITE_SEM, o.writeSem, [&](const char* n) { return o.writeSem.create(n); })) return 8;
    if (openElseCreate(TPT_ALIAS_RCOUNT_SEM, o.countSem,
                       [&](const char* n) { return o.countSem.create(n, 0, TPT_MAX_READERS); }))
        return 8;
    if (openElseCreate(TPT_ALIAS_PROTECTCOUNT_SEM, o.protectSem, [&](const char* n) { return o.protectSem.create(n); }))
        return 8;
    return 0;
}

// A failed close is only logged, so StopTptProc goes on to the next object.
void closeSem(const char* user, const char* what, long rc) {
    if (rc != 0)
        TptLog(TPT_MODULE, 12, rc, "StopTptProc", "User: <%s>. Unable to close %s semaphore: %d. RC = %ld.", user, what,
               0, rc);
}

// The orderly end, used for the stop request. It signs off from the daemon itself, so its caller
// must not go through endFailed as well.
void StopTptProc(const char* user) {
    QRXFuncTrace ft(TPT_COMPONENT, "StopTptProc", __FILE__, __LINE__);
    if (tptServer.dbConnected && TptDbDisconnect() != 0)
        TptLog(TPT_MODULE, 12, 0, "StopTptProc", "User: <%s>. SQL error when disconnecting from database.", user);
    tptServer.dbConnected = false;
    if (long rc = tptServer.queue.close(); rc != 0)
        TptLog(TPT_MODULE, 12, rc, "StopTptProc", "User: <%s>. Unable to free message queue with handle %d. RC = %ld.",
               user, 0, rc);
    TptObjects& o = tptServer.objects;
    closeSem(user, "reader count", o.countSem.close());
    closeSem(user, "protect count", o.protectSem.close());
    closeSem(user, "read", o.readSem.close());
    closeSem(user, "write", o.writeSem.close());
    // Starts empty so that the message below has a terminated string to print even if the name
    // cannot be resolved. The lookup needs the daemon, which is one reason why QRXDSignoff comes
    // last.
    char name[QRXD_RETURN_STRING_SIZE] = "";
    TptGetRealName(TPT_ALIAS_SHARED_MEM, name);
    if (long rc = o.shm.close(); rc != 0)
        TptLog(TPT_MODULE, 12, rc, "StopTptProc", "User: <%s>. Unable to free shared memory: <%s>. RC = %ld.", user,
               name, rc);
    // The pointer must not outlive the mapping that was just closed.
    o.area = nullptr;
    QRXDSignoff();
}

// Serves requests until the stop request, a failing request or a failing
// receive: the exit code.
int serve() {
    QRXFuncTrace ft(TPT_COMPONENT, "serve", __FILE__, __LINE__);
    while (true) {
        TptLog(TPT_MODULE, 0, 0, "main", "Start waiting for Template Request ...");
        // Zeroed afresh in each round, so a short message cannot show bytes of the request before
        // it.
        TptRequest raw{};
        long type = 0;
        long length = tptServer.queue.msgrcv(&raw, sizeof raw, type, 0, -1);
        if (length < 0) {
            TptLog(TPT_MODULE, 12, 14, "main", "msgrcv: RC = %ld, errno = %d.", length,
                   static_cast<int>(tptServer.queue.getLastError()));
            return endFailed();
        }
        const TptRequestFields r = TptDecodeRequest(&raw, length);
        TptLog(TPT_MODULE, 0, 0, "main", "Template Request received: %ld Bytes; ID = %ld.", length,
               static_cast<long>(r.request_id));
        // A handler's result other than 0 ends the server with exit code 12. A template that is
        // not in the table, or does not fit into the area, is not such a failure: GetTmplt records
        // it in the area where it can and still returns 0, so serving goes on.
        long rc = 0;
        switch (r.request_id) {
            case TPT_REQ_GET_TEMPLATE: rc = GetTmplt(r.user_id, r.template_id); break;
            case TPT_REQ_GET_LIST: rc = GetList(r.user_id); break;
            case TPT_REQ_INV_TEMPLATE: rc = InvTmplt(r.user_id, r.template_id); break;
            // InvList also accepts an empty identifier; it then marks only the list as invalid and
            // leaves the entries alone.
            case TPT_REQ_INV_LIST: rc = InvList(r.user_id, r.template_id); break;
            case TPT_REQ_STOP:
                TptLog(TPT_MODULE, 3, 0, "main", "User: <%s>. Template server stops.", r.user_id);
                StopTptProc(r.user_id);
                return 0;
            default:
                TptLog(TPT_MODULE, 12, 15, "main", "Unknown Template Request Identifier received: %d.",
                       static_cast<int>(r.request_id));
                // An identifier outside the five known ones ends the server like a failed request;
                // it is not skipped.
                return endFailed();
        }
        if (rc != 0) return endFailed();
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: tmplsrvr\n"
        "The template server of the instance, started by the daemon. It keeps the message\n"
        "templates of the control database in the shared area TMPLT_SHARED_MEM and serves\n"
        "the requests of its queue TMPLT_MSG_QUEUE; tmplstop ends it.\n";
    // Help and argument checks come before any contact with the daemon, so they work without a
    // running instance and leave nothing to sign off. Help gives 0, refused arguments give 1.
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("tmplsrvr", argc, argv, kUsage)) return 1;
    QRXFuncTrace ft(TPT_COMPONENT, "main", __FILE__, __LINE__);
    unsigned short rc = QRXDOpen();
    if (rc != 0) return TptDaemonFailed(TPT_MODULE, rc, "QRXDOpen");
    TptLog(TPT_MODULE, 0, 0, "main", "Open to ZIBOL daemon was successful");
    rc = QRXDSignon("tmplsrvr");
    if (rc != 0) return TptDaemonFailed(TPT_MODULE, rc, "QRXDSignon");
    TptLog(TPT_MODULE, 0, 0, "main", "Signon to ZIBOL daemon was successful");

    // The || chain keeps the order area, semaphores, queue and stops at the first failure. All
    // three resolve names through the daemon and so need the sign-on above.
    if (TptAllocateSM() != 0 || TptGetSemHandle() != 0 || TptGetMQHandle(TPT_MODULE, kUser, tptServer.queue) != 0)
        return endFailed();

    // The header is reset whether the area was created or found. With entry_count 0 the first
    // GetList finds no earlier entries to take texts from, and with text_low at TPT_TEXT_TOP the
    // whole text area counts as free. GetList reads both values, so this must come before it.
    TptSharedArea* a = TptArea();
    a->area_size = TPT_AREA_SIZE;
    a->entry_offset = TPT_ENTRY_OFFSET;
    a->entries_end = TPT_ENTRY_OFFSET;
    a->text_low = TPT_TEXT_TOP;
    a->entry_count = 0;
    a->list_change = 0;

    int32_t sql = TptDbConnect();
    if (sql != 0) {
        TptLog(TPT_MODULE, 12, sql, "main", "SQL error when connecting to control database.");
        return endFailed();
    }
    // Set only after a successful connect, since StopTptProc disconnects only when it is true.
    tptServer.dbConnected = true;
    // The list is loaded before the first request is taken, so GetTmplt and the invalidations work
    // on a filled table. An empty database table is no error here: GetList logs it and returns 0.
    if (GetList(kUser) != 0) {
        TptLog(TPT_MODULE, 12, 19, "main", "GetList terminates with an error.");
        TptDbDisconnect();
        return endFailed();
    }
    return serve();
}
