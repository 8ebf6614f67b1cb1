// The server functions of the queue removal and its unit of work: the
// removal leaves the unit open and the commit lock set until the same or
// another requester sends commit or rollback. The removal changes the rights
// of every user who had the queue, so it is a user administrator's update:
// it needs the update right, and takes effect for each user only when a
// second administrator approves it (del_queue_for_approval).
#include "fnctrace/fnctrace.h"
#include "srvframe.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"

using ufmsrvr::RequestTexts;

// Every function here needs the requester's logon.
using ufmsrvr::loggedOn;

namespace {

// 0 when the requester holds the update right, else -414 (refused and logged)
// or the check's SQL code.
long updater(const umprcinp* in, const RequestTexts& t, const char* function) {
    int held = 0;
    if (long rc = SqlCheckRight(t.user, UFM_RIGHT_UPDATE_USER, &held); rc != 0) return rc;
    return held ? 0 : ufmsrvr::refuse(in, t, UFM_RC_NO_AUTHORITY, function, "no right to change users' rights");
}

}  // namespace

long umDeleteZIBOLQueue(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umDeleteZIBOLQueue", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = loggedOn(in, t);
    if (outcome == 0) outcome = updater(in, t, "umDeleteZIBOLQueue");
    if (outcome == 0) outcome = del_queue_for_approval(t.var1, t.user);
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umCommit(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCommit", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = loggedOn(in, t);
    // Committing a waiting removal is part of the change.
    if (outcome == 0 && commit_locked()) outcome = updater(in, t, "umCommit");
    if (outcome == 0) {
        clear_commit_lock();
        outcome = commit_changes();
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umRollback(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umRollback", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = loggedOn(in, t);
    if (outcome == 0) {
        clear_commit_lock();
        outcome = rollback_changes();
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}
