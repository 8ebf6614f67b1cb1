// Failure trace of the control table library. Until the logging library's program
// trace is linked in, each record is one appended line of the base trace file
// "Traces/Base/qrxbase.trc" under QRX_LOG_DIR (nothing is written without it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "btinternal.h"

namespace {

std::string baseTracePath() {
    const char* dir = std::getenv("QRX_LOG_DIR");
    if (!dir || !*dir) return {};
    std::string path = dir;
    if (path.back() != '/') path += '/';
    path += "Traces";
    mkdir(path.c_str(), 0770);
    path += "/Base";
    mkdir(path.c_str(), 0770);
    return path + "/qrxbase.trc";
}

// One write per record, so that records of several processes do not interleave.
void writeRecord(int level, const char* module, const char* function, uint16_t result, int code,
                 const char* file, int line, const char* text) {
    std::string path = baseTracePath();
    if (path.empty()) return;
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    const char* base = strrchr(file, '/');
    char head[256];
    int n = snprintf(head, sizeof head, "%s pid %ld level %d %s %s rc=%u code=%d %s:%d ", stamp,
                     static_cast<long>(getpid()), level, module, function, static_cast<unsigned>(result), code,
                     base ? base + 1 : file, line);
    if (n < 0) return;
    std::string record(head, static_cast<size_t>(n) < sizeof head ? static_cast<size_t>(n) : sizeof head - 1);
    record += text;
    record += '\n';
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) return;
    ssize_t w = write(fd, record.data(), record.size());
    (void)w;
    close(fd);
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
