// The server functions of the queue removal and its unit of work: the
// removal leaves the unit open and the commit lock set until the same or
// another requester sends commit or rollback.
#include "fnctrace/fnctrace.h"
#include "srvframe.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"

using ufmsrvr::RequestTexts;

// Every function here needs the requester's logon.
using ufmsrvr::loggedOn;

long umDeleteZIBOLQueue(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umDeleteZIBOLQueue", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = loggedOn(in, t);
    if (outcome == 0) outcome = del_queue_from_zibol(t.var1);
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umCommit(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCommit", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = loggedOn(in, t);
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
