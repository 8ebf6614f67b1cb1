// The daemon log: the level-gated line writer of the daemon, the opening and
// reopening of its file, the daily test whether the log is to be saved under
// "<name>.save", and the dumps of the process lists.
//
// The save renames the file with rename(2): the file name comes from the
// configuration or the command line and is never handed to a command
// interpreter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "daemnapi/logfile.h"
#include "daemnapi/msgtext.h"
#include "dmnintern.h"
#include "osfacet/filetools.h"

namespace {

QrxdClockHook clockHook = nullptr;

const char* kSwitchLabel = "CheckSwitchDaemonLogFile()";

int daysOfMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

// Digits only; false for anything else.
bool decimal(const char* text, int n, int* value) {
    *value = 0;
    for (int i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// fopen that keeps the stream from the daemon's children, and that writes no
// log through a link or into a pipe planted in its place (a device, which only
// root can make, may be named as the log).
FILE* openStream(const char* path, const char* mode) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const bool update = std::strchr(mode, '+') != nullptr;
    if (mode[0] == 'r') flags |= update ? O_RDWR : O_RDONLY;
    else flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    const int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE* f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

void closeLog() {
    if (hLogFile && hLogFile != stdout && hLogFile != stderr) std::fclose(hLogFile);
    hLogFile = nullptr;
}

void saveLog() {
    const std::string name = qrxcilog_szLogFile;
    const std::string saved = name + ".save";
    closeLog();
    // rename replaces an older save at once, so no separate removal is needed.
    const int error = std::rename(name.c_str(), saved.c_str()) == 0 ? 0 : errno;
    ReopenLogFile("a");
    qrxd::Log(3, kSwitchLabel, "New log file started.");
    if (error != 0)
        qrxd::Log(1, kSwitchLabel, "Error when saving daemon log file. Cmd: rename %s %s Error: %d", name.c_str(),
                  saved.c_str(), error);
    else
        qrxd::Log(4, kSwitchLabel, "Command \"rename %s %s\" successfully executed", name.c_str(), saved.c_str());
}

}  // namespace

namespace qrxd {

time_t Now() { return clockHook ? clockHook() : std::time(nullptr); }

void LogText(int level, const char* function, const char* text) {
    if (usLogToConsole != 0) return;
    if (level > 0 && cfg.usTraceLevel < level) return;
    WriteLogFile(hLogFile, function, text);
}

void Log(int level, const char* function, const char* format, ...) {
    if (usLogToConsole != 0) return;
    if (level > 0 && cfg.usTraceLevel < level) return;
    char text[QRXD_LOG_TEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteLogFile(hLogFile, function, text);
}

void DebugProcessList(int level, const QrxdInstance* list) {
    if (cfg.usTraceLevel < level) return;
    const char* label = "DebugProcessList()";
    Log(1, label, "--- Start debugging process list ---");
    if (!list) Log(1, label, "    >>> Empty list <<<");
    int n = 0;
    for (const QrxdInstance* i = list; i; i = i->pNext)
        Log(1, label, "%5d. PID=%d, Name=%-8.8s, Desc=%s", ++n, i->lPid, i->szProcessName,
            i->pDef ? i->pDef->szDesc : "");
    Log(1, label, "--- End debugging process list ---");
}

}  // namespace qrxd

void QRXDSetDaemonClock(QrxdClockHook hook) { clockHook = hook; }

void QRXDSetDaemonLogPeriod(unsigned short days) { qrxd::cfg.usLogPeriod = days; }

FILE* qrxdOpenFile(const char* path, const char* mode, int createDirs, const char* group, int* error) {
    if (error) *error = 0;
    if (!path || !*path) {
        if (error) *error = ENOENT;
        return nullptr;
    }
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    const size_t slash = p.rfind('/');
    QRXOSFiletools tools;
    if (createDirs && slash != std::string::npos && slash > 0) {
        const std::string dir = p.substr(0, slash);
        if (!tools.isDirectory(dir.c_str())) {
            // Each level in turn, from the second character on, so that a
            // leading "/" is not taken for a level.
            for (size_t at = p.find('/', 1); at != std::string::npos && at <= slash; at = p.find('/', at + 1)) {
                const std::string level = p.substr(0, at);
                if (tools.isDirectory(level.c_str())) continue;
                if (!tools.createDirectory(level.c_str(), 1, group) && !tools.isDirectory(level.c_str())) break;
            }
        }
    }
    FILE* f = openStream(p.c_str(), mode);
    if (!f && error) *error = errno;
    return f;
}

void ReopenLogFile(const char* mode) {
    if (!qrxcilog_szLogFile[0]) {
        hLogFile = stdout;
        return;
    }
    FILE* f = openStream(qrxcilog_szLogFile, mode);
    if (f) {
        hLogFile = f;
        return;
    }
    hLogFile = stdout;
    qrxd::LogText(0, "ReopenLogFile()", GL(2001, qrxcilog_szLogFile));
}

void CheckSwitchDaemonLogFile() {
    // A log on standard output has nothing to save.
    if (!qrxcilog_szLogFile[0]) return;
    closeLog();
    char first[9] = "";
    size_t n = 0;
    if (FILE* f = openStream(qrxcilog_szLogFile, "r")) {
        n = std::fread(first, 1, 8, f);
        std::fclose(f);
    }
    ReopenLogFile("a");
    if (n < 8) {
        qrxd::Log(3, kSwitchLabel, "Cannot read FirstLogDate -> no .save");
        return;
    }
    first[8] = '\0';

    int year = 0, month = 0, day = 0;
    const bool digits = decimal(first, 4, &year) && decimal(first + 4, 2, &month) && decimal(first + 6, 2, &day);
    const bool valid = digits && year > 1900 && month >= 1 && month <= 12 && day >= 1 &&
                       day <= daysOfMonth(year, month);
    if (!valid) {
        qrxd::Log(3, kSwitchLabel, "Cannot handle FirstLogDate: %s -> .save", first);
        saveLog();
        return;
    }
    const time_t now = qrxd::Now();
    struct tm today;
    localtime_r(&now, &today);
    const long todayKey = (today.tm_year + 1900) * 10000L + (today.tm_mon + 1) * 100L + today.tm_mday;
    const long firstKey = year * 10000L + month * 100L + day;
    if (firstKey > todayKey) {
        qrxd::Log(3, kSwitchLabel, "FirstLogDate: %s is a future date -> .save", first);
        saveLog();
        return;
    }
    const int period = qrxd::cfg.usLogPeriod;
    day += period;
    while (day > daysOfMonth(year, month)) {
        day -= daysOfMonth(year, month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    const long dueKey = year * 10000L + month * 100L + day;
    if (dueKey <= todayKey) {
        qrxd::Log(3, kSwitchLabel, "LogPeriod: %d, FirstLogDate: %s -> .save", period, first);
        saveLog();
    } else {
        qrxd::Log(4, kSwitchLabel, "LogPeriod: %d, FirstLogDate: %s -> no .save", period, first);
    }
}
