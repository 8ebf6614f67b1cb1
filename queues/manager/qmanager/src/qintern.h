// What the sources of the queue management library share: the trace entry of
// the component "QMGT_" and the module names that appear in it.
#pragma once

#include "loglibry/loglibry.h"

namespace qmanager {

constexpr const char* kComponent = "QMGT_";
constexpr const char* kModuleChecks = "QRXCQGT3";  // client calls and checks
constexpr const char* kModuleObjects = "QRXCQGT5"; // pipes and semaphores
constexpr const char* kModuleQueue = "QRXCQGT7";   // supervisor queue and segments
constexpr const char* kModuleTable = "QRXCQGT6";   // pipetable and supervisor

// Errors go to trace level 1, warnings to level 3.
constexpr int traceLevelOf(long rc) { return rc > 4 ? 1 : 3; }

}  // namespace qmanager

// One program trace entry of "QMGT_" with rc, reason and a printf text.
#define QMGT_TRACE(rc, reason, module, function, called, ...)                                                    \
    QRXLog(qmanager::kComponent, (rc), (reason), nullptr, 0, QRX_LOG_TRACE, qmanager::traceLevelOf(rc), (module), \
           (function), (called), __FILE__, __LINE__, __VA_ARGS__)
// The same at an explicit level (progress at 2, pipetable changes at 4).
#define QMGT_TRACE_AT(level, rc, reason, module, function, called, ...)                                       \
    QRXLog(qmanager::kComponent, (rc), (reason), nullptr, 0, QRX_LOG_TRACE, (level), (module), (function), (called), \
           __FILE__, __LINE__, __VA_ARGS__)
