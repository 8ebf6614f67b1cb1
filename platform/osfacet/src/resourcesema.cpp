// QRXOSResourceSema: the layer's one-unit semaphore without ownership, on a
// futex semaphore of the object namespace (maximum 1).
#include <cerrno>

#include "kobj_access.h"
#include "osfacet/kernelobj.h"

using namespace osfacet_internal;

namespace {
// The kind tells createWith which access list to build: accessDefault leaves it empty, accessGroup
// takes the named group plus SYSTEM from groupAccess, and accessInstance takes the list that
// instanceWideAccess builds.
enum { accessDefault = 0, accessGroup = 1, accessInstance = 2 };
}

QRXOSResourceSema::QRXOSResourceSema() = default;

QRXOSResourceSema::~QRXOSResourceSema() {
    if (sem_) close();
}

// Shared body of create, createLocal and createOpen. It returns 0 both when the semaphore is made
// and when one of that name already existed and was opened, 8 when the group or instance access
// cannot be built or set, and otherwise a QRX_OS_ code. sem_ and name_ change only on success, so
// after a failure an unopened object is still unopened and the call can be repeated.
long QRXOSResourceSema::createWith(const char* name, int accessKind, const char* group) {
    const char* p = prefixOf(name);
    const char* n = nameOf(name);
    if (sem_) {
        if (accessKind == accessInstance) QRX_OS_TRACE(QRX_TRC_ERROR, "ResSem <%s%s> already opened.", p, n);
        else QRX_OS_TRACE(QRX_TRC_ERROR, "ResSem <%s%s> already created.", p, n);
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    kobj::Access access;
    if (accessKind == accessGroup) {
        // The cases are the result codes of groupAccess; 0 takes the default branch, with access
        // filled in.
        switch (groupAccess(group, QRX_ACCESS_SEMAPHORE_ALL, &access)) {
            case 1:
                QRX_OS_TRACE(QRX_TRC_FATAL, "ResSem <%s%s> no SID for grp <%s>", p, n, group ? group : "");
                return 8;
            case 2:
                QRX_OS_TRACE(QRX_TRC_FATAL, "ResSem <%s%s> GetSIDofSYSTEM() failed.", p, n);
                return 8;
            case 3:
                QRX_OS_TRACE(QRX_TRC_FATAL, "ResSem <%s%s> GetSAFor2SIDs() failed.", p, n);
                return 8;
            default: break;
        }
    } else if (accessKind == accessInstance && !instanceWideAccess(QRX_ACCESS_SEMAPHORE_ALL, &access)) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "ResSem <%s%s> InitSD() failed. GLE=%ld", p, n, static_cast<long>(ENOENT));
        return 8;
    }
    auto* s = new kobj::Semaphore;
    // Start count and maximum are both 1, so a newly made semaphore has its one unit free.
    kobj::Rc rc = s->create(name, 1, 1, access);
    // The trace has to come before the delete because the system error is read from s. For the
    // other two kinds AccessFailed runs on into the next test and gives QRX_OS_CREATE_FAILED
    // instead of 8.
    if (rc == kobj::Rc::AccessFailed && accessKind == accessInstance) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "ResSem <%s%s> SetKernelObjSecurity() failed. GLE=%ld", p, n,
                     static_cast<long>(s->sysError()));
        delete s;
        setLastError(QRX_OS_CREATE_FAILED);
        return 8;
    }
    if (rc != kobj::Rc::Ok && rc != kobj::Rc::Opened) {
        long reason = rc == kobj::Rc::WrongKind ? QRX_OS_MUTEX_WRONG_KIND : QRX_OS_CREATE_FAILED;
        QRX_OS_TRACE(QRX_TRC_ERROR, "ResSem <%s%s> could not be created. GLE=%ld", p, n,
                     static_cast<long>(s->sysError()));
        delete s;
        setLastError(reason);
        return reason;
    }
    if (rc == kobj::Rc::Opened && accessKind == accessInstance) {
        // The access is given again to an existing semaphore. Only its owner
        // (or root) may change a file's access on Linux; for anyone else the
        // creator's createOpen has given the same instance-wide access already.
        if (s->applyAccess(access) != kobj::Rc::Ok && s->sysError() != EPERM) {
            QRX_OS_TRACE(QRX_TRC_FATAL, "ResSem <%s%s> SetKernelObjSecurity() failed. GLE=%ld", p, n,
                         static_cast<long>(s->sysError()));
            delete s;
            setLastError(QRX_OS_CREATE_FAILED);
            return 8;
        }
    }
    // From here on the object holds the semaphore and close ends its use, also from the
    // destructor; the failure branches above delete s themselves.
    sem_ = s;
    name_ = n;
    setLastError(0);
    return 0;
}

long QRXOSResourceSema::create(const char* name, const char* group) {
    return createWith(name, accessGroup, group);
}

long QRXOSResourceSema::createLocal(const char* name) { return createWith(name, accessDefault, nullptr); }

long QRXOSResourceSema::createOpen(const char* name) { return createWith(name, accessInstance, nullptr); }

long QRXOSResourceSema::open(const char* name) {
    if (sem_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ResSem <%s%s> already opened.", prefixOf(name), nameOf(name));
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_OS_HANDLE_STATE;
    }
    return openObject(name, "ResSem", &sem_, &name_, this);
}

long QRXOSResourceSema::request(long timeout) { return requestUnit(sem_, name_, "ResSem", timeout, this); }

long QRXOSResourceSema::clear() { return releaseUnit(sem_, name_, "ResSem", this); }

long QRXOSResourceSema::close() { return closeSemaphore("ResSem", &sem_, &name_, this); }
