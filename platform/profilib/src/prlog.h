// The one place where profilib writes its log entries: program trace entries
// and diagnosis log entries of component "ZUSYS" through QRXLog.
#pragma once

#include "loglibry/loglibry.h"

// A program trace entry at level of function with the codes.
#define PROFILIB_TRACE(level, function, rc, reason, ...)                                                      \
    QRXLog("ZUSYS", (rc), (reason), nullptr, 0, QRX_LOG_TRACE, (level), "profilib", (function), "", __FILE__, \
           __LINE__, __VA_ARGS__)
// The same naming the called function that failed.
#define PROFILIB_TRACE_CALL(level, function, called, rc, reason, ...)                                           \
    QRXLog("ZUSYS", (rc), (reason), nullptr, 0, QRX_LOG_TRACE, (level), "profilib", (function), (called),    \
           __FILE__, __LINE__, __VA_ARGS__)
// A diagnosis log entry (and its copy in the base trace file).
#define PROFILIB_DIAG(function, rc, reason, ...)                                                              \
    QRXLog("ZUSYS", (rc), (reason), nullptr, 0, QRX_LOG_DIAG, 1, "profilib", (function), "", __FILE__,    \
           __LINE__, __VA_ARGS__)
