// Failure trace of the control table library: one program trace record of the
// logging library per failure, under the blank component (the base trace).
#include <cstdarg>
#include <cstdio>

#include "btinternal.h"
#include "loglibry/loglibry.h"

namespace {

// The logging library reads the log level through this library; a failure
// traced while it does so must not trace again.
thread_local bool inTrace = false;

void writeRecord(int level, const char* module, const char* function, uint16_t result, int code,
                 const char* file, int line, const char* text) {
    if (inTrace) return;
    inTrace = true;
    QRXProgTrace("     ", level, module, function, function, result, code, file, line, text);
    inTrace = false;
}

}  // namespace

void btTraceFailure(int level, const char* module, const char* function, uint16_t result, const RCODES* rc,
                    const char* file, int line, const char* step) {
    if (!btState().traceOn) return;
    RCODES zero{};
    const RCODES& r = rc ? *rc : zero;
    char text[256];
    snprintf(text, sizeof text, "Debug Data: fkt=%s, rc=%i 1=%i 2=%i 3=%i 4=%i 5=%i", step, r.code, r.detail1,
             r.detail2, r.detail3, r.detail4, r.detail5);
    writeRecord(level, module, function, result, r.code, file, line, text);
}

void btTraceText(int level, const char* module, const char* function, uint16_t result, int code,
                 const char* file, int line, const char* format, ...) {
    if (!btState().traceOn) return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    writeRecord(level, module, function, result, code, file, line, text);
}
