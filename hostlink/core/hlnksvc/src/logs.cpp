// The host link's program trace and diagnosis log entries from numbered
// catalogue texts, and the buffers that name the process in them.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hlnksvc/hlnksvc.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"

// Turns message numbers into catalogue texts and passes them to the program trace or the diagnosis
// log, or hands them back to the caller. All three ways format the text first and give 4 when the
// catalogue has none; a refusal by the trace or log gives 12, with its code in ozwlog_reason. The
// texts stay in buffers that exist once per process, so a later message replaces the earlier one.
char ProgramName[32] = "";
char Reqname[9] = "";
char PartnerASP[9] = "";
char Userid[9] = "";
int32_t ozwlog_reason = 0;

namespace {

constexpr const char* kMainCatalogue = "msgcatmain.dll";
constexpr const char* kPlugCatalogue = "msgcatplug.dll";
constexpr size_t kDiagLimit = 450;
constexpr size_t kMessageLimit = 1000;
constexpr const char* kTooLong = "ERROR msgtxt to long ";

char loggingBuffer[1024] = "";
char messageBuffer[kMessageLimit + 1] = "";

const char* moduleName() { return ProgramName[0] != '\0' ? ProgramName : "OZWCMLOG"; }

// The catalogue text of number formatted with the caller's inserts: its full
// length (the output is cut to size), or -1 when the catalogue has no text.
int formatted(const char* catalogue, int number, char* out, size_t size, va_list args) {
    char format[QRX_MSG_BUFFER_SIZE];
    if (QRXGetMessage2(catalogue, format, number) <= 0) return -1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The catalogue's loader let through only texts whose conversions are the
    // inserts its callers pass.
    int n = std::vsnprintf(out, size, format, args);
#pragma GCC diagnostic pop
    return n < 0 ? -1 : n;
}

// Cuts text to size - 1 characters and always terminates it, so size must be at least 1.
void setText(char* out, size_t size, const char* text) {
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// Shows the text of the latest trace or log entry; a number without a catalogue text leaves the
// previous one in place.
char* pLoggingBuf = loggingBuffer;

// The rc passed in is only recorded in the trace entry; it has no influence on the value returned.
int32_t WritePlog(int level, const char* function, int32_t number, int32_t rc, ...) {
    va_list args;
    va_start(args, rc);
    char text[sizeof loggingBuffer];
    int n = formatted(kPlugCatalogue, number, text, sizeof text, args);
    va_end(args);
    if (n < 0) return 4;
    setText(loggingBuffer, sizeof loggingBuffer, text);
    unsigned short r = QRXProgTrace("ZLINK", level, moduleName(), function, "", rc, 0, __FILE__, number, text);
    if (r != 0) {
        ozwlog_reason = r;
        return 12;
    }
    return 0;
}

int32_t WriteDlog(const char* function, int32_t number, char intervention, char kind, ...) {
    va_list args;
    va_start(args, kind);
    char text[sizeof loggingBuffer];
    int n = formatted(kMainCatalogue, number, text, sizeof text, args);
    va_end(args);
    if (n < 0) return 4;
    // A text of 450 characters is logged, one of 451 is not: only the replacement text is left in
    // the buffer.
    if (static_cast<size_t>(n) > kDiagLimit) {
        setText(loggingBuffer, sizeof loggingBuffer, kTooLong);
        return 4;
    }
    setText(loggingBuffer, sizeof loggingBuffer, text);
    const bool asProcess = std::strcmp(ProgramName, "ozwasi") == 0 || std::strcmp(ProgramName, "hlsend") == 0 ||
                           std::strcmp(ProgramName, "hlqsrver") == 0;
    // Only the three programs above can mark an entry for intervention; any other gets a blank
    // component and '.', whatever the caller passed.
    const bool marked = asProcess && intervention != 0;
    unsigned short r = QRXDiagLog(moduleName(), function, text, marked ? "ZLINK" : "     ", marked ? intervention : '.',
                                  kind);
    if (r != 0) {
        ozwlog_reason = r;
        return 12;
    }
    return 0;
}

// Kind 'P' selects the plug catalogue, any other kind the main one. *text is usable after a
// failure too, as it then points to a substitute text.
int32_t GetLogMessage(char kind, int32_t number, char** text, ...) {
    va_list args;
    va_start(args, text);
    char work[kMessageLimit + 2];
    int n = formatted(kind == 'P' ? kPlugCatalogue : kMainCatalogue, number, work, sizeof work, args);
    va_end(args);
    *text = messageBuffer;
    if (n < 0) {
        std::snprintf(messageBuffer, sizeof messageBuffer, "unable to retrieve message %ld", static_cast<long>(number));
        return 4;
    }
    if (static_cast<size_t>(n) > kMessageLimit) {
        setText(messageBuffer, sizeof messageBuffer, kTooLong);
        return 4;
    }
    setText(messageBuffer, sizeof messageBuffer, work);
    return 0;
}

// The finished text, cut to 511 characters, is the single insert of the catalogue message, so
// number must name a message that takes one string.
int32_t WritePlogf(int level, const char* function, int32_t number, int32_t rc, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return WritePlog(level, function, number, rc, text);
}

// Both conversions leave the buffer as it is.
int32_t OzwSwabQmgtQBuf(void*) { return 0; }
void OzwSwabQmgtQBufVer0(void*) {}
