// The log line writer of the daemon's log file and of the daemon API's trace
// file: one dated, time-stamped line per call, and the stop of all writing once
// the file system of a log file is full (the daemon then shuts the system down).
#pragma once

#include <cstdio>
#include <string>

// The daemon's log stream and its file name, set by the daemon programs (and by
// cfgscanr for the reader's messages); null and empty in other processes.
extern FILE* hLogFile;
extern char qrxcilog_szLogFile[256];
// 0: the daemon programs write their own log lines (no program changes it).
extern unsigned short usLogToConsole;
// Set to 1 by WriteLogFile when a log file's file system is full.
extern unsigned short usForceInternalShutdown;

// Results of WriteLogFile.
enum : unsigned short {
    QRXD_LOG_OK = 0,
    QRXD_LOG_WRITTEN_OFF = 8,  // writing stopped after a full file system
    QRXD_LOG_DISK_FULL = 12,   // this call found the file system full
};

// Longest text of a log line; longer texts are cut.
constexpr int QRXD_LOG_TEXT_MAX = 464;

// Writes "CCYYMMDD hh:mm:ss:mmm function      text\n" (time in 12 columns,
// function cut or padded to 14, text cut to 464, every "%" written as ".") to
// stream with one write and flushes it. 0; 0 without writing when stream is
// null. A full file system (ENOSPC, EDQUOT) stops all later writing of the
// process (8), prints messages 2171 and 2193 once, marks the end of the file,
// writes an error event with 2193 under the source "ZIBOL" and sets
// usForceInternalShutdown: 12. Any other write error prints 2171 and notes
// the error number in the stream: 0.
unsigned short WriteLogFile(FILE* stream, const char* function, const char* text);

// Path of the daemon API's trace file of a process:
// <log directory>/Traces/Daemon/daemnapi.trc.<pid>.
std::string QRXDApiTraceFileName(const char* logDirectory, long pid);
