// Shared helpers of the server library: its trace and log records.
#pragma once

#include "loglibry/loglibry.h"
#include "ufmsrvr/qrxuglobal.h"

namespace ufmsrvr {

// Module names of the records: the statement functions, the logged-on user
// table, the server functions.
constexpr const char* kModuleSql = "QRXCUSQL";
constexpr const char* kModuleTable = "qrxcuhs";
constexpr const char* kModuleServer = "qrxcusrv";
constexpr const char* kComponent = "ZUSYS";

// The trace level of the server's own trace lines.
inline int serverLevel() { return static_cast<int>(QRXUGlobal::logLevel()); }

}  // namespace ufmsrvr

// A program trace record.
#define UFM_TRACE(level, module, function, rc, ...)                                                             \
    QRXLog(ufmsrvr::kComponent, (rc), 0, nullptr, 0, QRX_LOG_TRACE, (level), (module), (function), "", __FILE__, \
           __LINE__, __VA_ARGS__)
// A log record: the diagnosis log and a trace record at level 1.
#define UFM_LOG(rc, module, function, ...)                                                                      \
    QRXLog(ufmsrvr::kComponent, (rc), 0, nullptr, 0, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, (module), (function), \
           "", __FILE__, __LINE__, __VA_ARGS__)
