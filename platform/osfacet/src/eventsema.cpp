// QRXOSEventSema: the layer's manual-reset event on a futex event of the object
// namespace (set blocks waiters, clear releases them all).
#include <cstdlib>

#include "kobj_access.h"
#include "osfacet/kernelobj.h"

using namespace osfacet_internal;

// Holds at most one kobj::Event and turns the layer's words into its operations, which run the
// other way round: set() resets the event and clear() signals it. A create or open that succeeds
// fills event_ and name_, the other operations need them filled, and close() empties them again.
// Most results are both returned and left as the last error, while addGroup answers just 0 or 8
// and names the failing step in the trace.
QRXOSEventSema::QRXOSEventSema() = default;

// close() on an empty object would trace an error, so it is called only while an event is held.
QRXOSEventSema::~QRXOSEventSema() {
    if (event_) close();
}

// group null: default access (createLocale).
long QRXOSEventSema::createWith(const char* name, const char* group) {
    const char* p = prefixOf(name);
    const char* n = nameOf(name);
    // Checked before anything is built: a second create must not overwrite event_, or the event
    // held so far would be lost without a close.
    if (event_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> already created.", p, n);
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Access access;
    if (group) {
        // Each failing step returns before the event is allocated, so these paths have nothing to
        // free.
        switch (groupAccess(group, QRX_ACCESS_EVENT_ALL, &access)) {
            case 1:
                QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> no SID for grp <%s>", p, n, group);
                return 8;
            case 2:
                QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> GetSIDofSYSTEM() failed.", p, n);
                return 8;
            case 3:
                QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> GetSAFor2SIDs() failed.", p, n);
                return 8;
            default: break;
        }
    }
    auto* e = new kobj::Event;
    kobj::Rc rc = e->create(name, access);
    // Opened counts as success like Ok, and the caller gets 0 for both, so the result does not
    // tell him which of the two it was.
    if (rc != kobj::Rc::Ok && rc != kobj::Rc::Opened) {
        // A wrong kind is reported here as QRX_OS_MUTEX_WRONG_KIND, while open() reports it as
        // QRX_OS_WRONG_KIND.
        long reason = rc == kobj::Rc::WrongKind ? QRX_OS_MUTEX_WRONG_KIND : QRX_OS_CREATE_FAILED;
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> could not be created. GLE=%ld", p, n,
                     static_cast<long>(e->sysError()));
        // Freed only after the trace has read the system error from it.
        delete e;
        setLastError(reason);
        return reason;
    }
    // The members change only now, so a failed create leaves the object empty and it can be tried
    // again.
    event_ = e;
    name_ = n;
    setLastError(0);
    return 0;
}

long QRXOSEventSema::create(const char* name, const char* group) {
    // A null group is a group that cannot be found, not default access.
    return createWith(name, group ? group : "");
}

long QRXOSEventSema::createLocale(const char* name) { return createWith(name, nullptr); }

long QRXOSEventSema::open(const char* name) {
    if (event_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> already opened.", prefixOf(name), nameOf(name));
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    // openObject sets event_, name_ and this object's last error itself; on failure the two
    // members stay as they were.
    return openObject(name, "EvtSem", &event_, &name_, this);
}

long QRXOSEventSema::set() {
    if (!event_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> was not created/opened", "", "");
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    // From here on wait() blocks, until some holder of the event calls clear().
    if (event_->reset() != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> could not be reseted. GLE=%ld", prefixOf(name_.c_str()),
                     name_.c_str(), static_cast<long>(event_->sysError()));
        setLastError(QRX_OS_EVENT_FAILED);
        return QRX_OS_EVENT_FAILED;
    }
    setLastError(0);
    return 0;
}

long QRXOSEventSema::clear() {
    if (!event_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> was not created/opened", "", "");
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    // The event is manual-reset, so it stays signalled: a wait() that starts after this returns at
    // once, until the next set().
    if (event_->signal() != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> could not be triggered. GLE=%ld", prefixOf(name_.c_str()),
                     name_.c_str(), static_cast<long>(event_->sysError()));
        setLastError(QRX_OS_EVENT_FAILED);
        return QRX_OS_EVENT_FAILED;
    }
    setLastError(0);
    return 0;
}

long QRXOSEventSema::wait(long timeout) {
    if (!event_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> not yet opened/created.", "", "");
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Rc rc = event_->wait(timeout);
    if (rc == kobj::Rc::Ok) {
        setLastError(0);
        return 0;
    }
    const char* p = prefixOf(name_.c_str());
    // A timeout has its own result so that callers can tell it from a failed wait, but it is
    // traced as an error too.
    if (rc == kobj::Rc::Timeout) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> wait for event failed. Timeout elapsed. timeout=%ld", p,
                     name_.c_str(), timeout);
        setLastError(QRX_OS_TIMEOUT);
        return QRX_OS_TIMEOUT;
    }
    QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> wait for event failed. rc=%ld, GLE=%ld", p, name_.c_str(),
                 static_cast<long>(rc), static_cast<long>(event_->sysError()));
    setLastError(QRX_OS_WAIT_FAILED);
    return QRX_OS_WAIT_FAILED;
}

long QRXOSEventSema::close() {
    if (!event_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> not yet opened/created.", "", "");
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Rc rc = event_->close();
    // Read before the delete, because the trace below still needs it.
    long sysError = event_->sysError();
    delete event_;
    event_ = nullptr;
    std::string n;
    // The name moves to a local for the trace while the object is already empty. Even a failed
    // close therefore gives the event up: a second close() answers QRX_OS_HANDLE_STATE, and a new
    // create is possible.
    n.swap(name_);
    if (rc != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> close failed. GLE=%ld", prefixOf(n.c_str()), n.c_str(), sysError);
        setLastError(QRX_OS_CLOSE_FAILED);
        return QRX_OS_CLOSE_FAILED;
    }
    setLastError(0);
    return 0;
}

// The test for null keeps a null handle from matching an object that holds no event, whose
// getHandle() is null as well.
int QRXOSEventSema::isMyHandle(void* handle) { return handle && handle == getHandle() ? 1 : 0; }

// The cast to the Waitable base comes before the change to void*, as the base's address may differ
// from the event's. Whoever turns the handle back must cast it to kobj::Waitable*, not to
// kobj::Event*.
void* QRXOSEventSema::getHandle() { return event_ ? static_cast<kobj::Waitable*>(event_) : nullptr; }

// Puts an entry with full access for account into a new access list and applies that list to the
// held event. The event is touched only in the last step, so an earlier failure leaves its access
// as it was.
long QRXOSEventSema::addGroup(const char* account) {
    const char* p = prefixOf(name_.c_str());
    const char* n = name_.c_str();
    if (!event_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "EvtSem <%s%s> not yet opened/created.", p, n);
        return 8;
    }
    QRXOSSD sd;
    if (sd.getLastError() != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SD for EvtSem <%s%s> could not be initialized. GLE=%ld", p, n, 0L);
        return 8;
    }
    QRXOSACL acl;
    if (acl.getLastError() != 0 || !acl.GetACLPointer()) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ACL for EvtSem <%s%s> could not be created. GLE=%ld", p, n, 0L);
        return 8;
    }
    void* sid = nullptr;
    if (!QRXOSSty::LookupLocalAccountName(&sid, const_cast<char*>(account ? account : ""))) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SID could not be requested for EvtSem <%s%s>. GLE=%ld", p, n, 0L);
        return 8;
    }
    int added = QRXOSSty::AddAccAllowedACEtoACL(acl.GetACLPointer(), QRX_GENERIC_ALL, sid);
    // Freed before the result is looked at, so that the failing path does not leak it.
    std::free(sid);
    if (!added) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SID could not be added to ACE for EvtSem <%s%s>. GLE=%ld", p, n, 0L);
        return 8;
    }
    if (!sd.SetDACL(acl.GetACLPointer())) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Set of SD for EvtSem <%s%s> failed. GLE=%ld", p, n, 0L);
        return 8;
    }
    // accessFromAcl turns the list into the access of the object's file, the form in which the
    // event takes it.
    if (event_->applyAccess(accessFromAcl(acl.GetACLPointer())) != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Set of Kernel Object for EvtSem <%s%s> failed. GLE=%ld", p, n,
                     static_cast<long>(event_->sysError()));
        return 8;
    }
    return 0;
}
