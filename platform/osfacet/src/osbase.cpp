// The layer's base class and its trace. The trace switch is decided once, when
// the library is loaded, from QRX_OS_TRACE, QRX_OS_TRACE_PERPRC and QRX_OS_TRACE_PRC.
#include "osfacet/osbase.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "osfacet/setidguard.h"
#include "osfacet_internal.h"

namespace {

struct TraceSwitch {
    bool on = false;
    unsigned long pid = 0;
    std::string traceFile;
    std::string queueFile;
};

TraceSwitch& traceSwitch() {
    static TraceSwitch s;
    return s;
}

void decideTraceSwitch() {
    TraceSwitch& s = traceSwitch();
    s.pid = static_cast<unsigned long>(getpid());
    const char* full = std::getenv("QRX_OS_TRACE");
    if (full && *full) {
        s.traceFile.assign(full, strnlen(full, 260));
    } else {
        const char* perPrc = std::getenv("QRX_OS_TRACE_PERPRC");
        if (!perPrc) return;
        std::string prog = osfacet_internal::traceProgramName();
        const char* only = std::getenv("QRX_OS_TRACE_PRC");
        if (only && strcasecmp(only, prog.c_str()) != 0) return;
        char buf[600];
        snprintf(buf, sizeof buf, "%s_%s_%ld.trc", perPrc, prog.c_str(), static_cast<long>(s.pid));
        s.traceFile = buf;
    }
    s.queueFile = s.traceFile + ".queue";
    s.on = true;
}

// Runs before the constructors of the layer's other process-wide state. A
// set-id program's start guard comes first: the trace switch and the layer's
// objects read the environment, which in such a process is the caller's until
// the guard has cleaned it.
__attribute__((constructor(101))) void osfacetLoad() {
    QRXOSStartGuard(program_invocation_short_name);
    decideTraceSwitch();
}

const char* severityTag(int severity) {
    switch (severity) {
        case QRX_TRC_INFO: return "*INFO*   ";
        case QRX_TRC_WARN: return "*WARN*   ";
        case QRX_TRC_ERROR: return "*ERROR*  ";
        case QRX_TRC_FATAL: return "*FATAL*  ";
        default: return "*UNKNOWN*";
    }
}

// One entry is formatted whole and appended with a single write, so entries of
// concurrent writers do not interleave.
void writeEntry(const std::string& file, int severity, const char* sourceFile, const char* function,
                int line, const char* format, va_list ap) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%03d", lt.tm_hour, lt.tm_min, lt.tm_sec,
             static_cast<int>(ts.tv_nsec / 1000000));
    const char* base = sourceFile ? std::strrchr(sourceFile, '/') : nullptr;
    base = base ? base + 1 : (sourceFile ? sourceFile : "");
    char head[512];
    int n = snprintf(head, sizeof head, "\n\n%s%s  PID:%4ld  TID:%4ld  %12s %5i  %s\n         ",
                     severityTag(severity), stamp, static_cast<long>(getpid()),
                     static_cast<long>(syscall(SYS_gettid)), base, line, function ? function : "");
    std::string entry(head, n > 0 ? std::min<size_t>(n, sizeof head - 1) : 0);
    char body[4096];
    int m = vsnprintf(body, sizeof body, format, ap);
    if (m > 0) entry.append(body, std::min<size_t>(m, sizeof body - 1));
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return;
    ssize_t ignored = write(fd, entry.data(), entry.size());
    (void)ignored;
    close(fd);
}

}  // namespace

int QRXOSBaseClass::isDebug() { return traceSwitch().on ? 1 : 0; }

unsigned long QRXOSBaseClass::getPID() {
    // The pid noted at load time; a forked child (never used by the system) would differ.
    return traceSwitch().pid ? traceSwitch().pid : static_cast<unsigned long>(getpid());
}

void QRXOSBaseClass::os_trc1(int severity, const char* sourceFile, const char* function, int line,
                             const char* format, ...) {
    if (!traceSwitch().on) return;
    va_list ap;
    va_start(ap, format);
    writeEntry(traceSwitch().traceFile, severity, sourceFile, function, line, format, ap);
    va_end(ap);
}

void QRXOSBaseClass::os_msgtrc1(int severity, const char* sourceFile, const char* function, int line,
                                const char* format, ...) {
    if (!traceSwitch().on) return;
    va_list ap;
    va_start(ap, format);
    writeEntry(traceSwitch().queueFile, severity, sourceFile, function, line, format, ap);
    va_end(ap);
}

namespace osfacet_internal {

std::string programWord() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
}

std::string traceProgramName() {
    std::string w = programWord();
    size_t slash = w.find_last_of("/\\");
    if (slash != std::string::npos) w = w.substr(slash + 1);
    std::string out;
    for (char c : w)
        if (c != '"') out += c;
    size_t dot = out.find('.');
    if (dot != std::string::npos) out.resize(dot);
    return out;
}

}  // namespace osfacet_internal
