// The instance-aware object classes and the instance's user group they create
// their objects for. The group is asked for from the daemon once; until an
// answer comes every operation that needs it asks again.
#include "dmnobjts/dmnobjts.h"

#include <atomic>
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "instgroup.h"

namespace {

// Set once without a lock; two threads asking at once both ask and the later
// copy wins (the earlier one is left allocated, since a reader may hold it).
std::atomic<char*> instUsrGrp{nullptr};

}  // namespace

void QRXDOSBaseClass::initZblInstUsrGrp() {
    const char* group = QRXDQueryText(QRXD_QU_USERGROUP);
    if (qrxdapi_reason == 0 && group) {
        instUsrGrp.store(strdup(group), std::memory_order_release);
        QRX_OS_TRACE(QRX_TRC_INFO, "ZblInstUsrGrp: %s", group);
    } else {
        QRX_OS_TRACE(QRX_TRC_FATAL, "Query usr grp FAILED. rc=%ld", static_cast<long>(qrxdapi_reason));
    }
}

namespace dmnobjts {

const char* instanceGroup() {
    if (!instUsrGrp.load(std::memory_order_acquire)) QRXDOSBaseClass::initZblInstUsrGrp();
    return instUsrGrp.load(std::memory_order_acquire);
}

}  // namespace dmnobjts

using dmnobjts::instanceGroup;

void* QRXDOSNamedSharedMemory::create(const char* name, long size) {
    const char* group = instanceGroup();
    if (!group) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        setLastError(QRX_OS_NO_DAEMON);
        return nullptr;
    }
    return QRXOSNamedSharedMemory::create(name, size, group);
}

QRXDOSResourceSema::~QRXDOSResourceSema() { close(); }

long QRXDOSResourceSema::create(const char* name) {
    const char* group = instanceGroup();
    if (!group) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        setLastError(QRX_OS_NO_DAEMON);
        return QRX_OS_NO_DAEMON;
    }
    return QRXOSResourceSema::create(name, group);
}

QRXDOSEventSema::~QRXDOSEventSema() { close(); }

long QRXDOSEventSema::create(const char* name) {
    const char* group = instanceGroup();
    if (!group) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        setLastError(QRX_OS_NO_DAEMON);
        return QRX_OS_NO_DAEMON;
    }
    return QRXOSEventSema::create(name, group);
}

long QRXDOSMessageQueue::msgget(const char* name, long flags) {
    const char* group = instanceGroup();
    if (!group) QRX_OS_TRACE(QRX_TRC_WARN, "no daemon");
    return QRXOSMessageQueue::msgget(name, flags, group);
}

long QRXOSProcess::start(const char* program, const char* arguments, long flags) {
    const char* group = instanceGroup();
    if (!group) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        return 8;
    }
    return QRXProcess::start(program, arguments, group, flags);
}

long QRXOSProcess::startAndWait(const char* program, const char* arguments, long& exitCode, long flags) {
    const char* group = instanceGroup();
    if (!group) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "NO DAEMON");
        return 8;
    }
    return QRXProcess::startAndWait(program, arguments, group, exitCode, flags);
}
