// The server functions of the queue removal and its unit of work: the
// removal leaves the unit open and the commit lock set until the same or
// another requester sends commit or rollback.
#include "fnctrace/fnctrace.h"
#include "srvframe.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"

using ufmsrvr::RequestTexts;

namespace {

// Every function here needs the requester's logon: 0 or -402.
long loggedOn(const RequestTexts& t) {
    if (hashtabmember(t.user)) return 0;
    UFM_TRACE(1, ufmsrvr::kModuleServer, "hashtabmember", UFM_RC_REQUESTER_NOT_LOGGED_ON,
              "ERROR: user not member of hashtab");
    return UFM_RC_REQUESTER_NOT_LOGGED_ON;
}

}  // namespace

long umDeleteZIBOLQueue(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umDeleteZIBOLQueue", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = loggedOn(t);
    if (outcome == 0) outcome = del_queue_from_zibol(t.var1);
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umCommit(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCommit", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = loggedOn(t);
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
    long outcome = loggedOn(t);
    if (outcome == 0) {
        clear_commit_lock();
        outcome = rollback_changes();
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}
