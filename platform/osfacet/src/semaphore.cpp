// QRXOSSemaphore: the layer's counting semaphore with a maximum, on a futex
// semaphore of the object namespace, created with instance-wide access.
#include <cerrno>

#include "kobj_access.h"
#include "osfacet/kernelobj.h"

using namespace osfacet_internal;

namespace osfacet_internal {

// Takes, gives back, counts and closes units of a kobj::Semaphore and turns each kobj::Rc into a
// QRX_OS code. The free functions work on a semaphore and name handed in, plus the word that opens
// their trace lines; QRXOSSemaphore's methods call them with "Sem", sem_ and name_. create sets
// sem_ on success, and open hands its address to openObject. While sem_ is null, request,
// getCount, clear and close fail with QRX_OS_HANDLE_STATE as the last error; a success stores 0
// there and so wipes an earlier error.
long requestUnit(kobj::Semaphore* sem, const std::string& name, const char* word, long timeout,
                 QRXOSBaseClass* owner) {
    if (!sem) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> not yet opened/created.", word, "", "");
        owner->setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Rc rc = sem->acquire(timeout);
    if (rc == kobj::Rc::Ok) {
        owner->setLastError(0);
        return 0;
    }
    const char* p = prefixOf(name.c_str());
    // A timeout has its own code, so that a caller can tell a unit that stayed taken from a wait
    // that failed. Other results all become QRX_OS_WAIT_FAILED, and their rc and system error show
    // only in the trace.
    if (rc == kobj::Rc::Timeout) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> could not be requested. Timeout elapsed.", word, p, name.c_str());
        owner->setLastError(QRX_OS_TIMEOUT);
        return QRX_OS_TIMEOUT;
    }
    QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> could not be requested. rc=%ld, GLE=%ld", word, p, name.c_str(),
                 static_cast<long>(rc), static_cast<long>(sem->sysError()));
    owner->setLastError(QRX_OS_WAIT_FAILED);
    return QRX_OS_WAIT_FAILED;
}

long releaseUnit(kobj::Semaphore* sem, const std::string& name, const char* word, QRXOSBaseClass* owner) {
    if (!sem) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> not yet opened/created.", word, "", "");
        owner->setLastError(QRX_OS_HANDLE_STATE);
        // The reason goes into the last error; the return value is a literal 8 here and 12 for a
        // failed release.
        return 8;
    }
    kobj::Rc rc = sem->release();
    if (rc == kobj::Rc::Ok) {
        owner->setLastError(0);
        return 0;
    }
    if (rc == kobj::Rc::BeyondMax) {
        // The unit was free already: not a failure.
        owner->setLastError(QRX_OS_RELEASE_BEYOND_MAX);
        // With maximum 1 and count 1, a further release returns 0 but leaves
        // QRX_OS_RELEASE_BEYOND_MAX as the last error, the one place where a caller can see it.
        return 0;
    }
    QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> could not be cleared. GLE=%ld", word, prefixOf(name.c_str()), name.c_str(),
                 static_cast<long>(sem->sysError()));
    owner->setLastError(QRX_OS_RELEASE_FAILED);
    return 12;
}

long closeSemaphore(const char* word, kobj::Semaphore** sem, std::string* held, QRXOSBaseClass* owner) {
    if (!*sem) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> not yet opened/created.", word, "", "");
        owner->setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Rc rc = (*sem)->close();
    // Must be copied before the delete, since the trace below still needs it.
    long sysError = (*sem)->sysError();
    delete *sem;
    *sem = nullptr;
    // The swap empties the owner's name and keeps the text in n for the trace.
    std::string n;
    n.swap(*held);
    // The object is gone even when its close failed, so a second attempt ends in
    // QRX_OS_HANDLE_STATE.
    if (rc != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> close failed. GLE=%ld", word, prefixOf(n.c_str()), n.c_str(), sysError);
        owner->setLastError(QRX_OS_CLOSE_FAILED);
        return QRX_OS_CLOSE_FAILED;
    }
    owner->setLastError(0);
    return 0;
}

}  // namespace osfacet_internal

QRXOSSemaphore::QRXOSSemaphore() = default;

QRXOSSemaphore::~QRXOSSemaphore() {
    // close on an unopened semaphore would trace an error, hence the test.
    if (sem_) close();
}

long QRXOSSemaphore::create(const char* name, long initial, long maximum) {
    const char* p = prefixOf(name);
    const char* n = nameOf(name);
    // Refused rather than replaced: overwriting sem_ would leak the semaphore it owns.
    if (sem_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Sem <%s%s> already created", p, n);
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Access access;
    if (!instanceWideAccess(QRX_ACCESS_SEMAPHORE_ALL, &access)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SD for Sem <%s%s> could not be initialized. GLE=%ld", p, n,
                     static_cast<long>(ENOENT));
        setLastError(QRX_OS_CREATE_FAILED);
        return 8;
    }
    auto* s = new kobj::Semaphore;
    kobj::Rc rc = s->create(name, initial, maximum, access);
    if (rc == kobj::Rc::AccessFailed) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SD for Sem <%s%s> could not be initialized. GLE=%ld", p, n,
                     static_cast<long>(s->sysError()));
        delete s;
        setLastError(QRX_OS_CREATE_FAILED);
        return 8;
    }
    // Opened counts as success as well as Ok: the caller then holds a semaphore that existed
    // already.
    if (rc != kobj::Rc::Ok && rc != kobj::Rc::Opened) {
        long reason = rc == kobj::Rc::WrongKind ? QRX_OS_MUTEX_WRONG_KIND : QRX_OS_CREATE_FAILED;
        QRX_OS_TRACE(QRX_TRC_ERROR, "Sem <%s%s> could not be created. GLE=%ld", p, n, static_cast<long>(s->sysError()));
        delete s;
        setLastError(reason);
        return reason;
    }
    // Ownership passes to the member only here; until then s is deleted on each failing path, and
    // the object can be used for another create.
    sem_ = s;
    name_ = n;
    setLastError(0);
    return 0;
}

long QRXOSSemaphore::open(const char* name) {
    if (sem_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Sem <%s%s> already created", prefixOf(name), nameOf(name));
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    return openObject(name, "Sem", &sem_, &name_, this);
}

long QRXOSSemaphore::request(long timeout) { return requestUnit(sem_, name_, "Sem", timeout, this); }

// The cast to Waitable comes before the loss of type in void*, so whoever takes the handle must
// cast it back to kobj::Waitable*, not to kobj::Semaphore*.
void* QRXOSSemaphore::getHandle() { return sem_ ? static_cast<kobj::Waitable*>(sem_) : nullptr; }

long QRXOSSemaphore::getCount() {
    if (!sem_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Sem <%s%s> not yet opened/created.", "", "");
        setLastError(QRX_OS_HANDLE_STATE);
        return -1;
    }
    // An atomic read of the count word: no unit is released and taken back, so
    // no waiting process can be handed the unit in between.
    long count = sem_->count();
    // Since -1 marks failure, a negative count is never handed out as a number; 0 is a valid
    // result and means no free unit.
    if (count < 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Sem <%s%s> could not be released. GLE=%ld", prefixOf(name_.c_str()),
                     name_.c_str(), 0L);
        setLastError(QRX_OS_COUNT_FAILED);
        return -1;
    }
    setLastError(0);
    return count;
}

long QRXOSSemaphore::clear() { return releaseUnit(sem_, name_, "Sem", this); }

long QRXOSSemaphore::close() { return closeSemaphore("Sem", &sem_, &name_, this); }
