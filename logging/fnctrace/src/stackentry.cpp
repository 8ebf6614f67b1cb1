// QRXFuncTraceStackEntry: one active function of the function trace and its
// text form, as the dumps write it.
#include "fnctrace/fnctrace.h"

#include <cstdlib>
#include <cstring>

#include "tracetext.h"

namespace {

// Copies at most width characters and terminates (field holds width + 1).
void copyField(char* field, const char* text, size_t width) {
    size_t n = 0;
    // Null text leaves n at 0, so the field becomes an empty string and memcpy never sees the null
    // pointer.
    if (text != nullptr)
        while (n < width && text[n] != '\0') ++n;
    if (n > 0) memcpy(field, text, n);
    // n never exceeds width, so the terminator lands at field[width] at the latest, the last byte
    // of the array.
    field[n] = '\0';
}

// The file name without its directories (callers pass __FILE__).
const char* baseName(const char* path) {
    if (path == nullptr) return "";
    // The result points into the caller's string: "/src/deep/inner.cpp" gives "inner.cpp", and a
    // path that ends in a separator gives "".
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

QRXFuncTraceStackEntry::QRXFuncTraceStackEntry() = default;

QRXFuncTraceStackEntry::QRXFuncTraceStackEntry(const char* component, const char* function, const char* source,
                                               const uint32_t& threadId_, const int32_t& nestingLevel_,
                                               const int32_t& line_, const uint32_t& startTick_)
    : nestingLevel(nestingLevel_), threadId(threadId_), startTick(startTick_), line(line_) {
    copyField(this->component, component, 5);
    copyField(this->function, function, 25);
    // Directories go before the cut, so the 12 characters all come from the file name.
    copyField(this->source, baseName(source), 12);
}

int QRXFuncTraceStackEntry::formatInto(char* buffer, int size) const {
    // With every field at its widest the line has 140 characters, so 200 bytes hold it whole.
    fnctrace::TextBuffer out(buffer, size);
    out.put("COMPONENT[");
    out.put(component, 5);
    out.put("] TID[");
    out.putNumber(threadId);
    out.put("] NL[");
    out.putNumber(nestingLevel);
    out.put("] FUNCTION[");
    out.put(function, 25);
    out.put("] SOURCE[");
    out.put(source, 12);
    out.put("] LINE[");
    out.putNumber(line);
    out.put("] at: ");
    // The entry keeps only its tick; the time of day is worked out here, against the time base
    // current at formatting.
    fnctrace::putTimeOfDay(out, fnctrace::localMsOfDay(startTick));
    return out.length;
}

char* QRXFuncTraceStackEntry::asString() const {
    char* text = static_cast<char*>(malloc(200));
    if (text != nullptr) formatInto(text, 200);
    return text;
}
