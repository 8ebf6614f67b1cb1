// Common ground of the operating-system layer: the base class with the per-object
// last error, the process id, and the layer's own trace (switched on by
// QRX_OS_TRACE or QRX_OS_TRACE_PERPRC / QRX_OS_TRACE_PRC when the library loads).
#pragma once

#include <cstdint>

// Reason codes of the operating-system layer (an object's last error).
enum : long {
    QRX_OS_OK = 0,
    QRX_OS_NOT_IN_SET = 100,
    QRX_OS_ACCESS_DENIED = 101,
    QRX_OS_NO_DAEMON = 102,
    QRX_OS_TIMEOUT = 121,
    QRX_OS_EXISTS = 183,
    QRX_OS_NOT_FOUND = 187,
    QRX_OS_PRC_NOT_ALIVE = 200,
    QRX_OS_PRC_GONE = 201,
    QRX_OS_START_FAILED = 400,
    QRX_OS_PPID_FAILED = 401,
    QRX_OS_NO_PROCESS = 402,
    QRX_OS_NO_EXIT_CODE = 403,
    QRX_OS_SHM_OPEN_FAILED = 500,
    QRX_OS_OPEN_FAILED = 501,
    QRX_OS_CREATE_FAILED = 502,
    QRX_OS_SHM_EXISTS = 503,
    QRX_OS_SHM_UNMAP_FAILED = 504,
    QRX_OS_SHM_MAP_FAILED = 505,
    QRX_OS_SHM_NOT_FOUND = 506,
    QRX_OS_LIB_LOAD_FAILED = 800,
    QRX_OS_LIB_LOADED = 801,
    QRX_OS_LIB_FREE_FAILED = 803,
    QRX_OS_HANDLE_STATE = 804,
    QRX_OS_CLOSE_FAILED = 903,
    QRX_OS_WAIT_FAILED = 906,
    QRX_OS_MUTEX_WRONG_KIND = 907,
    QRX_OS_EVENT_FAILED = 909,
    QRX_OS_RELEASE_FAILED = 910,
    QRX_OS_COUNT_FAILED = 914,
    QRX_OS_RELEASE_BEYOND_MAX = 915,
    QRX_OS_WRONG_KIND = 916,
};

// Trace severities.
enum : int { QRX_TRC_INFO = 0, QRX_TRC_WARN = 4, QRX_TRC_ERROR = 8, QRX_TRC_FATAL = 12 };

class QRXOSBaseClass {
public:
    QRXOSBaseClass() = default;
    virtual ~QRXOSBaseClass() = default;

    void setLastError(long code) { lastError_ = static_cast<int32_t>(code); }
    long getLastError() const { return lastError_; }

    // 1 when the layer's trace is on for this process.
    static int isDebug();
    // The id of the current process.
    static unsigned long getPID();
    // Append one entry to the layer's trace file / the queue trace file.
    // Callers test isDebug() first; an unwritable file drops the entry.
    static void os_trc1(int severity, const char* sourceFile, const char* function, int line,
                        const char* format, ...) __attribute__((format(printf, 5, 6)));
    static void os_msgtrc1(int severity, const char* sourceFile, const char* function, int line,
                           const char* format, ...) __attribute__((format(printf, 5, 6)));

private:
    int32_t lastError_ = 0;
};

// Trace helpers used inside the layer: only formats when the trace is on.
#define QRX_OS_TRACE(sev, ...) \
    do { if (QRXOSBaseClass::isDebug()) QRXOSBaseClass::os_trc1((sev), __FILE__, __func__, __LINE__, __VA_ARGS__); } while (0)
#define QRX_OS_QTRACE(sev, ...) \
    do { if (QRXOSBaseClass::isDebug()) QRXOSBaseClass::os_msgtrc1((sev), __FILE__, __func__, __LINE__, __VA_ARGS__); } while (0)
