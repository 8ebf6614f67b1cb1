// The one place where usrclss writes its program trace entries: failures go
// to the base trace file (component "ZUSYS") at trace level 1 through QRXLog.
#pragma once

#include "loglibry/loglibry.h"

#define USRCLSS_TRACE(component, level, function, called, rc, reason, ...)                                  \
    QRXLog((component), (rc), (reason), nullptr, 0, QRX_LOG_TRACE, (level), "usrclss", (function), (called), \
           __FILE__, __LINE__, __VA_ARGS__)
