// The log server's own records: its diagnosis and trace records under
// component "ZUSYS", its fatal reports, and the progress lines of -D.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "logservr.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"

namespace logservr {

namespace {

constexpr const char* kModule = "logservr";

// The text is built in a fixed buffer: vsnprintf writes at most 4095 characters and a terminator,
// so a longer text is cut there. The returned string is a copy that outlives the buffer.
std::string formatted(const char* format, va_list args) {
    char text[4096];
    vsnprintf(text, sizeof text, format, args);
    return text;
}

}  // namespace

void logRecord(const char* function, long rc, long reason, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    // The finished text is passed as the argument of "%s", not as the format itself, so a percent
    // sign in it is logged as it stands.
    QRXLog("ZUSYS", rc, reason, nullptr, 0, QRX_LOG_DIAG, 1, kModule, function, "", __FILE__, __LINE__, "%s",
           text.c_str());
}

void traceRecord(const char* function, long rc, long reason, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    QRXLog("ZUSYS", rc, reason, nullptr, 0, QRX_LOG_TRACE, 1, kModule, function, "", __FILE__, __LINE__, "%s",
           text.c_str());
}

void fatalRecord(const LogServer& server, const char* function, int number, int insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(server.catalogue != nullptr ? server.catalogue : "msgcatmain", text, number, insert);
    QRXDiagLogExt(kModule, function, text, "ZUSYS", 'R', 'F', 0);
}

void debugLine(const LogServer& server, const char* format, ...) {
    if (!server.debug) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    // Without the flush, lines sent to a pipe or a file would sit in the buffer of stdout until it
    // fills.
    fflush(stdout);
}

}  // namespace logservr
