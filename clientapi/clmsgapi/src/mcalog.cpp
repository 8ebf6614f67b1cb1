// The trace and failure lines of the client message API.
#include "mcalog.h"

#include <cstdio>

#include "loglibry/loglibry.h"

namespace mca {

void trace(const char* function, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXLog(kComponent, 0, 0, nullptr, 0, QRX_LOG_TRACE, 4, kModule, function, "", __FILE__, __LINE__, "%s", text);
}

void fail(int32_t severity, int32_t code, int32_t message, const char* function, const char* insert) {
    QRXLog(kComponent, severity, code, "msgcatalt", message, QRX_LOG_TRACE_LEVEL1, 1, kModule, function, "",
           __FILE__, __LINE__, nullptr, insert ? insert : "");
}

void note(int level, int32_t message, const char* function, const char* insert) {
    QRXLog(kComponent, 0, 0, "msgcatalt", message, QRX_LOG_TRACE, level, kModule, function, "", __FILE__, __LINE__,
           nullptr, insert ? insert : "");
}

}  // namespace mca
