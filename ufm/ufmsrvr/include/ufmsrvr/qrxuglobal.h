// QRXUGlobal: the process-wide settings of the user and function management
// modules. Every member is static and has no lock: the programs that use them
// are single-threaded. Each program or library that links this has its own
// copy of the values.
#pragma once

#include <cstdint>

#include "basetool/qrxstring.h"

class QRXUGlobal {
public:
    QRXUGlobal() {}
    ~QRXUGlobal() {}

    // Name of the module; empty until set.
    static QRXString moduleName();
    // Trace level of the server functions' trace lines; 4 until set.
    static long logLevel();
    // System error latch of the UFM server and process; 0 until set.
    static long umSysError();
    // Database error latch (12 after a lost connection); 0 until set.
    static long umBadDBError();
    // Not 0: a logon or verification from another live process of a logged-on
    // user is accepted. 0 until set.
    static int ignorePPId();
    // The instance's local user group (a copy); empty until set.
    static QRXString zibolGroup();

    static void setModuleName(const QRXString& name);
    static void setLogLevel(const long& level);
    static void setUmSysError(const long& error);
    static void setUmBadDBError(const long& error);
    static void setIgnorePPId(const int& ignore);
    static void setZibolGroup(const QRXString& group);

private:
    static QRXString moduleName_;
    static int32_t logLevel_;
    static int32_t umSysError_;
    static int32_t umBadDBError_;
    static int ignorePPId_;
    static QRXString zibolGroup_;
};
