// WriteLogFile: the line layout of the daemon's log and the API trace, and what
// happens when a log file cannot be written. A full file system is the one
// failure that ends the system: the process stops writing and the daemon shuts
// down, rather than losing log lines silently.
#include "daemnapi/logfile.h"

#include <stdio_ext.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "daemnapi/msgtext.h"
#include "evlogwrt/evlogwrt.h"
#include "osfacet/osutil.h"

FILE* hLogFile = nullptr;
char qrxcilog_szLogFile[256] = "";
unsigned short usLogToConsole = 0;
unsigned short usForceInternalShutdown = 0;

namespace {

// Set with usForceInternalShutdown; while set nothing is written. Atomic, since
// the threads of the daemon service write too and only one may report the end.
std::atomic<unsigned short> usWriteOff{0};

const char kFullNotice[] = "\nCannot write anymore, filesystem full \n";

// The write errors that are passing conditions of the stream rather than faults
// of the file (a bad or busy handle, no memory, an unconvertible text, a bad
// argument): reported with severity 4, all others with 8.
bool minorWriteError(int n) {
    return n == EBADF || n == EAGAIN || n == ENOMEM || n == EILSEQ || n == EINVAL;
}

// Stops all writing and leaves a mark in the file that it ends here.
void handleFullFileSystem(FILE* stream, int written, int n) {
    if (usWriteOff.exchange(1) != 0 || usForceInternalShutdown != 0) return;
    PrtToScreen(GL(2171, qrxcilog_szLogFile, 12, written, n));
    PrtToScreen(GL(2193, qrxcilog_szLogFile));
    // The line that did not fit is dropped from the stream's buffer; the notice
    // overwrites the end of the file, where it finds room on a full disk.
    __fpurge(stream);
    clearerr(stream);
    fseek(stream, -static_cast<long>(sizeof kFullNotice - 1), SEEK_END);
    fwrite(kFullNotice, 1, sizeof kFullNotice - 1, stream);
    QRXEventLog events;
    events.elfInit("ZIBOL");
    events.elfEvent(QRX_EVT_ERROR, GL(2193, qrxcilog_szLogFile));
    usForceInternalShutdown = 1;
}

}  // namespace

unsigned short WriteLogFile(FILE* stream, const char* function, const char* text) {
    if (usWriteOff) return QRXD_LOG_WRITTEN_OFF;

    char date[32];
    char time[16];
    datetime(date, 14);
    QRXStopSwatch(time);
    char line[8 + 1 + 12 + 1 + 14 + 1 + QRXD_LOG_TEXT_MAX + 2];
    int length = snprintf(line, sizeof line, "%.8s %-12.12s %-14.14s %.464s\n", date, time,
                          function ? function : "", text ? text : "");
    if (length < 0) return QRXD_LOG_OK;
    if (static_cast<size_t>(length) >= sizeof line) length = sizeof line - 1;

    if (!stream) return QRXD_LOG_OK;

    // The line goes to the stream as text, never as a format.
    for (int i = 0; i < length; ++i)
        if (line[i] == '%') line[i] = '.';

    errno = 0;
    size_t written = fwrite(line, 1, length, stream);
    if (written == static_cast<size_t>(length) && fflush(stream) == 0) return QRXD_LOG_OK;

    int n = errno;
    // A failed flush means the bytes never reached the file.
    int result = written == static_cast<size_t>(length) ? -1 : static_cast<int>(written);
    if (n == ENOSPC || n == EDQUOT) {
        handleFullFileSystem(stream, result, n);
        fflush(stream);
        return QRXD_LOG_DISK_FULL;
    }
    PrtToScreen(GL(2171, qrxcilog_szLogFile, minorWriteError(n) ? 4 : 8, result, n));
    __fpurge(stream);
    clearerr(stream);
    fprintf(stream, "\nLogFile write error errno=%d \n", n);
    fflush(stream);
    return QRXD_LOG_OK;
}

std::string QRXDApiTraceFileName(const char* logDirectory, long pid) {
    return std::string(logDirectory ? logDirectory : "") + "/Traces/Daemon/daemnapi.trc." +
           std::to_string(pid);
}
