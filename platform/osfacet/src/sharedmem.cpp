// QRXOSNamedSharedMemory: the layer's named shared memory on a segment of the
// object namespace (zero-filled when created, its size kept for openers).
#include <cerrno>

#include "kobj_access.h"
#include "osfacet/kernelobj.h"

using namespace osfacet_internal;

// Puts one named segment at a time behind an object: createWith and open build a
// kobj::SharedMemory, and only after success are its pointer, address and name stored in shm_,
// address_ and name_. The three create forms differ only in the access they ask for; addGroup
// changes the access of a segment already held. freeMem and close end the mapping and make the
// object ready for another create or open. Results go through setLastError, with kobj return codes
// translated into the layer's own.
QRXOSNamedSharedMemory::QRXOSNamedSharedMemory() = default;

// The name copy goes; a mapped segment stays mapped and held, as the platform's
// view and handle stayed.
QRXOSNamedSharedMemory::~QRXOSNamedSharedMemory() = default;

void* QRXOSNamedSharedMemory::createWith(const char* name, long size, bool instanceWide) {
    const char* p = prefixOf(name);
    const char* n = nameOf(name);
    // An object that already holds a segment refuses before anything is touched, so the present
    // mapping and its address stay valid. freeMem or close must succeed first.
    if (shm_) {
        setLastError(QRX_OS_HANDLE_STATE);
        return nullptr;
    }
    // Without instanceWide this stays default-constructed and goes to the segment as it is.
    kobj::Access access;
    if (instanceWide && !instanceWideAccess(QRX_ACCESS_SECTION_ALL, &access)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SD for ShrMem <%s%s> could not be initialized. GLE=%ld", p, n,
                     static_cast<long>(ENOENT));
        setLastError(QRX_OS_CREATE_FAILED);
        return nullptr;
    }
    // Must come before the cast to size_t below, where -1 would turn into a huge positive size.
    if (size <= 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> could not be created. GLE=%ld", p, n, static_cast<long>(EINVAL));
        setLastError(QRX_OS_SHM_MAP_FAILED);
        return nullptr;
    }
    auto* s = new kobj::SharedMemory;
    kobj::Rc rc = s->create(name, static_cast<size_t>(size), access);
    if (rc != kobj::Rc::Ok) {
        long reason;
        switch (rc) {
            case kobj::Rc::Exists:
                QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> exists already. Create failed. GLE=%ld", p, n,
                             static_cast<long>(EEXIST));
                reason = QRX_OS_SHM_EXISTS;
                break;
            case kobj::Rc::AccessFailed:
                QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> SetKernelObjSecurity() failed. GLE=%ld", p, n,
                             static_cast<long>(s->sysError()));
                reason = QRX_OS_CREATE_FAILED;
                break;
            default:
                // Another kind under the name, or no mapping of that size.
                QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> could not be created. GLE=%ld", p, n,
                             static_cast<long>(s->sysError()));
                reason = QRX_OS_SHM_MAP_FAILED;
                break;
        }
        // Only now, since the traces above still read sysError() from this object.
        delete s;
        setLastError(reason);
        return nullptr;
    }
    shm_ = s;
    address_ = s->address();
    name_ = n;
    setLastError(0);
    return address_;
}

void* QRXOSNamedSharedMemory::create(const char* name, long size) { return createWith(name, size, true); }

// Creates without instance-wide access, then grants the group its own. Either both steps succeed
// or the caller gets nullptr and the new segment is closed again.
void* QRXOSNamedSharedMemory::create(const char* name, long size, const char* group) {
    void* address = createWith(name, size, false);
    if (!address) return nullptr;
    if (addGroup(group) != 0) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "ShrMem <%s%s> addGroup failed", prefixOf(name), nameOf(name));
        // Saved first because a successful close() sets the last error to 0, which would hide why
        // the group failed.
        long reason = getLastError();
        close();
        setLastError(reason);
        return nullptr;
    }
    return address;
}

void* QRXOSNamedSharedMemory::createLocal(const char* name, long size) { return createWith(name, size, false); }

void* QRXOSNamedSharedMemory::open(const char* name) {
    const char* p = prefixOf(name);
    const char* n = nameOf(name);
    if (shm_) {
        setLastError(QRX_OS_HANDLE_STATE);
        return nullptr;
    }
    auto* s = new kobj::SharedMemory;
    kobj::Rc rc = s->open(name);
    if (rc != kobj::Rc::Ok) {
        long reason;
        // The caller can tell a missing name, denied access and a failed mapping apart; every
        // other result shares one code.
        switch (rc) {
            case kobj::Rc::NotFound: reason = QRX_OS_SHM_NOT_FOUND; break;
            case kobj::Rc::AccessDenied: reason = QRX_OS_ACCESS_DENIED; break;
            case kobj::Rc::MapFailed: reason = QRX_OS_OPEN_FAILED; break;
            default: reason = QRX_OS_SHM_OPEN_FAILED; break;
        }
        QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> could not be opened. GLE=%ld", p, n, static_cast<long>(s->sysError()));
        delete s;
        setLastError(reason);
        return nullptr;
    }
    shm_ = s;
    address_ = s->address();
    name_ = n;
    setLastError(0);
    return address_;
}

long QRXOSNamedSharedMemory::addGroup(const char* group) {
    const char* p = prefixOf(name_.c_str());
    // Nothing is held, so there is nothing to change; the last error is left as it was.
    if (!shm_) return 8;
    kobj::Access access;
    if (groupAccess(group, QRX_ACCESS_SECTION_ALL, &access) != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SD for ShrMem <%s%s> could not be initialized. GLE=%ld", p, name_.c_str(),
                     static_cast<long>(ENOENT));
        return 8;
    }
    if (shm_->applyAccess(access) != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> SetKernelObjSecurity() failed. GLE=%ld", p, name_.c_str(),
                     static_cast<long>(shm_->sysError()));
        setLastError(QRX_OS_CREATE_FAILED);
        return 8;
    }
    return 0;
}

void* QRXOSNamedSharedMemory::getSharedMem() { return address_; }

long QRXOSNamedSharedMemory::getSize() { return shm_ && address_ ? static_cast<long>(shm_->size()) : 0; }

// Returns 12 on failure, also when nothing is held, so a second call after a success fails. If the
// unmapping fails, shm_ and address_ stay set and the call can be repeated. The name is kept in
// either case, unlike in close().
long QRXOSNamedSharedMemory::freeMem() {
    const char* p = prefixOf(name_.c_str());
    if (!shm_ || shm_->close() != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> could not be freed. GLE=%ld", p, name_.c_str(),
                     static_cast<long>(shm_ ? shm_->sysError() : EINVAL));
        setLastError(QRX_OS_SHM_UNMAP_FAILED);
        return 12;
    }
    delete shm_;
    shm_ = nullptr;
    address_ = nullptr;
    QRX_OS_TRACE(QRX_TRC_INFO, "ShrMem <%s%s> freed.", p, name_.c_str());
    setLastError(0);
    return 0;
}

long QRXOSNamedSharedMemory::close() {
    const char* p = prefixOf(name_.c_str());
    if (!shm_ || shm_->close() != kobj::Rc::Ok) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ShrMem <%s%s> could not be closed. GLE=%ld", p, name_.c_str(),
                     static_cast<long>(shm_ ? shm_->sysError() : EINVAL));
        // The name goes even on failure, while a segment that could not be closed remains held and
        // still blocks create and open.
        name_.clear();
        setLastError(QRX_OS_SHM_UNMAP_FAILED);
        return QRX_OS_SHM_UNMAP_FAILED;
    }
    delete shm_;
    shm_ = nullptr;
    address_ = nullptr;
    name_.clear();
    setLastError(0);
    return 0;
}

long QRXOSNamedSharedMemory::creatorPid() { return shm_ ? shm_->creatorPid() : 0; }

// Going through int keeps the 32-bit pattern but makes it signed: uid 4294967294 is returned as
// -2. With no segment held the result is -1.
long QRXOSNamedSharedMemory::ownerUid() { return shm_ ? static_cast<long>(static_cast<int>(shm_->ownerUid())) : -1; }

bool QRXOSNamedSharedMemory::replaced() { return shm_ && shm_->replaced(); }

// Needs no object: it works on the name alone, with the pid narrowed to 32 bits, and reports any
// failure as 8.
long QRXOSReleaseObjectName(const char* name, long creatorPid) {
    return kobj::releaseName(name, static_cast<int32_t>(creatorPid)) == kobj::Rc::Ok ? 0 : 8;
}
