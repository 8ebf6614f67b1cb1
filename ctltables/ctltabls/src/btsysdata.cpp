// The system data words that other parts of the instance set: the instance and
// workstation name, the log levels, and the addresses of the four level words that
// the daemon and the logging library read and write in place.
#include <cstring>

#include "btinternal.h"
#include "ctltabls/ctltabls.h"

uint16_t BTSetWksAndDomain(const char* name, RCODES* rc) {
    btClear(rc);
    if (!name) name = "";
    size_t n = strnlen(name, 8);
    static BTSysData sys;
    uint16_t r = BTAccess(TID_SYSDATA, &sys, BT_KEY_RECNO, nullptr, rc);
    if (r != BT_OK) {
        BT_FAIL(BT_TRC_ERROR, "BTSetWksAndDomain", r, rc, "BTAccess( TID_SYSDATA )");
        return r;
    }
    std::memcpy(sys.instanceName, name, n);
    sys.instanceName[n] = '\0';
    r = BTWrite(TID_SYSDATA, &sys, rc);
    if (r != BT_OK) {
        BT_FAIL(BT_TRC_ERROR, "BTSetWksAndDomain", r, rc, "BTWrite( TID_SYSDATA )");
        return r;
    }
    void* wstab;
    r = BTGetTablePtr(TID_WSTAB, &wstab, rc);
    if (r != BT_OK) {
        BT_FAIL(BT_TRC_ERROR, "BTSetWksAndDomain", r, rc, "BTGetTablePtr( TID_WSTAB )");
        return r;
    }
    auto* ws = static_cast<unsigned char*>(wstab) + offsetof(BTWsRec, name);
    std::memcpy(ws, name, n);
    ws[n] = '\0';
    return BT_OK;
}

uint16_t BTSetLoglevels(uint16_t logLevel, uint16_t queueTraceLevel, uint16_t routingTrace, RCODES* rc) {
    btClear(rc);
    static BTSysData sys;
    uint16_t r = BTAccess(TID_SYSDATA, &sys, BT_KEY_RECNO, nullptr, rc);
    if (r != BT_OK) {
        BT_FAIL(BT_TRC_ERROR, "BTSetLoglevels", r, rc, "BTAccess( TID_SYSDATA )");
        return r;
    }
    sys.logLevel = logLevel;
    sys.queueTraceLevel = queueTraceLevel;
    sys.routingTrace = routingTrace;
    r = BTWrite(TID_SYSDATA, &sys, rc);
    if (r != BT_OK) BT_FAIL(BT_TRC_ERROR, "BTSetLoglevels", r, rc, "BTWrite( TID_SYSDATA )");
    return r;
}

// The logging library calls this while it starts, so the library's own trace
// stays off here: a trace record would re-enter the logging library.
uint16_t BTGetLogLevelPointers(BTU16** logLevel, BTU16** routingTrace, BTU16** queueTraceLevel,
                               BTU16** logPeriod, RCODES* rc) {
    BTDisableLog();
    RCODES local{};
    uint16_t r = GrabControlShrSeg(&local);
    void* sysdata = nullptr;
    if (r == BT_OK) r = BTGetTablePtr(TID_SYSDATA, &sysdata, &local);
    if (r != BT_OK) {
        if (rc) rc->code = local.code;
        BTEnableLog();
        return r;
    }
    auto* p = static_cast<unsigned char*>(sysdata);
    if (logLevel) *logLevel = reinterpret_cast<BTU16*>(p + offsetof(BTSysData, logLevel));
    if (routingTrace) *routingTrace = reinterpret_cast<BTU16*>(p + offsetof(BTSysData, routingTrace));
    if (queueTraceLevel) *queueTraceLevel = reinterpret_cast<BTU16*>(p + offsetof(BTSysData, queueTraceLevel));
    if (logPeriod) *logPeriod = reinterpret_cast<BTU16*>(p + offsetof(BTSysData, logPeriod));
    BTEnableLog();
    return BT_OK;
}
