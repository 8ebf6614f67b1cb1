// QRXOSMutex: the layer's named mutex on a robust, recursive, process-shared
// mutex of the object namespace.
#include "kobj_access.h"
#include "osfacet/kernelobj.h"

using namespace osfacet_internal;

// Attaches the object to a namespace mutex through create or open, then locks it with request and
// unlocks it with clear until close detaches it. A non-null mutex_ means attached: create and open
// refuse to run in that state, while request, clear and close need it. Because mutex_ is set only
// after success, a failed create or open can be tried again on the same object.
QRXOSMutex::QRXOSMutex() = default;

// The test keeps an unattached object from overwriting the last error with QRX_OS_HANDLE_STATE.
QRXOSMutex::~QRXOSMutex() {
    if (mutex_) close();
}

long QRXOSMutex::create(const char* name, const char* group) {
    const char* p = prefixOf(name);
    const char* n = nameOf(name);
    if (mutex_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut <%s%s> already created.", p, n);
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Access access;
    // Results 1 to 3 leave with 8 before anything is allocated, and the last error keeps its
    // earlier value; here the return code alone reports the failure.
    switch (groupAccess(group, QRX_ACCESS_MUTEX_ALL, &access)) {
        case 1:
            QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> no SID for grp <%s>", p, n, group ? group : "");
            return 8;
        case 2:
            QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> GetSIDofSYSTEM failed.", p, n);
            return 8;
        case 3:
            QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> GetSAFor2SIDs failed.", p, n);
            return 8;
        default: break;
    }
    auto* m = new kobj::Mutex;
    kobj::Rc rc = m->create(name, access);
    // Opened counts as success beside Ok, and both return 0, so the result does not tell the
    // caller which of the two happened.
    if (rc != kobj::Rc::Ok && rc != kobj::Rc::Opened) {
        long reason = rc == kobj::Rc::WrongKind ? QRX_OS_MUTEX_WRONG_KIND : QRX_OS_CREATE_FAILED;
        // The system error lives in the mutex object, so it has to be read before the delete.
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not created. GLE=%ld", p, n, static_cast<long>(m->sysError()));
        delete m;
        setLastError(reason);
        return reason;
    }
    mutex_ = m;
    name_ = n;
    setLastError(0);
    return 0;
}

long QRXOSMutex::open(const char* name) {
    const char* p = prefixOf(name);
    const char* n = nameOf(name);
    if (mutex_) {
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    auto* m = new kobj::Mutex;
    kobj::Rc rc = m->open(name);
    if (rc != kobj::Rc::Ok) {
        long reason;
        // NotFound, AccessDenied and WrongKind keep their own codes for the caller; any other
        // failure becomes QRX_OS_OPEN_FAILED.
        switch (rc) {
            case kobj::Rc::NotFound: reason = QRX_OS_NOT_FOUND; break;
            case kobj::Rc::AccessDenied: reason = QRX_OS_ACCESS_DENIED; break;
            case kobj::Rc::WrongKind: reason = QRX_OS_MUTEX_WRONG_KIND; break;
            default: reason = QRX_OS_OPEN_FAILED; break;
        }
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not opened. GLE=%ld", p, n, static_cast<long>(m->sysError()));
        delete m;
        setLastError(reason);
        return reason;
    }
    mutex_ = m;
    name_ = n;
    setLastError(0);
    return 0;
}

long QRXOSMutex::request() { return request(-1); }

long QRXOSMutex::request(long timeout) {
    if (!mutex_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not requested. Not yet opened/created.", "", "");
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    const char* p = prefixOf(name_.c_str());
    // A mutex whose owner ended while holding it is granted as well.
    kobj::Rc rc = mutex_->lock(timeout < 0 ? -1 : timeout);
    if (rc == kobj::Rc::Ok) {
        setLastError(0);
        return 0;
    }
    if (rc == kobj::Rc::Timeout) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not requested. Timeout!", p, name_.c_str());
        setLastError(QRX_OS_TIMEOUT);
        return QRX_OS_TIMEOUT;
    }
    QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not requested. rc=%ld, GLE=%ld", p, name_.c_str(),
                 static_cast<long>(rc), static_cast<long>(mutex_->sysError()));
    setLastError(QRX_OS_WAIT_FAILED);
    return QRX_OS_WAIT_FAILED;
}

// Returns 8 when unattached and 12 when the unlock fails; the matching QRX_OS code is found only
// in the last error.
long QRXOSMutex::clear() {
    if (!mutex_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not cleared. Not yet opened/created", "", "");
        setLastError(QRX_OS_HANDLE_STATE);
        return 8;
    }
    if (mutex_->unlock() != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not cleared. GLE=%ld", prefixOf(name_.c_str()), name_.c_str(),
                     static_cast<long>(mutex_->sysError()));
        setLastError(QRX_OS_RELEASE_FAILED);
        return 12;
    }
    setLastError(0);
    return 0;
}

int QRXOSMutex::watchDescriptor() const { return mutex_ ? mutex_->watchDescriptor() : -1; }

long QRXOSMutex::close() {
    if (!mutex_) {
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Rc rc = mutex_->close();
    // Saved now because the object is deleted before the trace below needs the value.
    long sysError = mutex_->sysError();
    delete mutex_;
    // Detaches even when the close failed, so a second close returns QRX_OS_HANDLE_STATE instead
    // of deleting twice, and create or open may follow.
    mutex_ = nullptr;
    if (rc != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Mut<%s%s> not closed. GLE=%ld", prefixOf(name_.c_str()), name_.c_str(), sysError);
        // Cleared only after the trace has used the name.
        name_.clear();
        setLastError(QRX_OS_CLOSE_FAILED);
        return QRX_OS_CLOSE_FAILED;
    }
    name_.clear();
    setLastError(0);
    return 0;
}
