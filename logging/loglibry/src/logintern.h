// Inside the logging library: the per-process state, the file table, the record
// builders and writers that the log calls and the log server client share.
#pragma once

#include <cstdint>
#include <string>

#include "loglibry/logrecord.h"

namespace loglibry {

// File indexes: the eight trace files and the diagnosis log.
enum : int {
    FILE_API = 0,
    FILE_BASE = 1,
    FILE_QMGT = 2,
    FILE_ROUTE = 3,
    FILE_SWIFT = 4,
    FILE_ZLINK = 5,
    FILE_CUSTOM = 6,
    FILE_EXPIMP = 7,
    FILE_DIAG = 8,
    FILE_COUNT = 9,
};

constexpr char kBlankComponent[] = "     ";
constexpr char kNoCounter[] = "[   -3]";
constexpr long kFileSemaWaitMs = 90000;
constexpr size_t kLastMessageMax = 2048;
constexpr size_t kTextBufferSize = 65536;

// The trace file of a component id (compared on five bytes; null: base).
int fileOfComponent(const char* component);
// Directory and file part of a file index ("Traces/", "API/qrxapi.trc").
const char* fileDirectory(int index);
const char* fileName(int index);

// --- Per-process state (state.cpp) ---

// Runs the start of logging once per process (program name, log directory,
// log level, directory tree). A call made on the starting thread from inside
// the start returns at once.
void startLogging();
bool loggingStarted();
const char* programName();
// The log directory ("" before the start).
std::string logDirectory();
int logLevel();
void setLastTraced(const char* text);
void setLastLogged(const char* text);
std::string lastTraced();
void restoreLastTraced(const std::string& text);

// Makes the log directory and its 13 subdirectories where they are not
// directories: mode 1 for group when a group is given, else default access.
void makeDirectoryTree(const std::string& dir, const char* group);
// Empty when the log folder dir (or nothing of it exists yet) and the
// subfolders of it that exist pass the instance's folder check
// (kobj::checkFolder), else why not, and *folder names the folder.
std::string logTreeProblem(const std::string& dir, std::string* folder);

// --- Records (records.cpp) ---

// Fills the counter field with the next value of the instance-wide counter, or
// "[   -3]" when it cannot be used.
void takeRecordCounter(char* field);
// The date-time field "YYYYMMDD  hh:mm:ss" (18 characters) of now.
std::string dateTimeNow();
// The records as written to disk (LF as CR LF).
std::string buildTraceRecord(const QRXLogHeader& header, const char* text, const std::string& dateTime);
std::string buildDiagRecord(const QRXLogHeader& header, const char* text, const std::string& dateTime);

// --- Files (files.cpp) ---

// Appends the trace record to the component's trace file under its semaphore.
// 0; 8 when the semaphore was not had in 90 s; 12 when it was not written.
// A record with rc 8 or 12 is followed by the dump of the active functions.
int writeToTraceFile(const QRXLogHeader& header, const char* text, const char* component);
// Appends the diagnosis record; signals the message consoles when component
// is not blank. 0 or 12.
int writeDiagRecord(const QRXLogHeader& header, const char* text, const char* component);
// The trace records lost since the last one that was written (a failed write
// is counted and only the first of a run reported; none stops the system).
long lostTraceCount();
// The library's own error record, appended to the base trace file without
// semaphore and without error reporting.
void writeBaseTrace(const char* program, const char* function, const char* calledFunction, int rc, int reason,
                    const char* file, int line, const char* text);
// writeBaseTrace with a printf text and the library's program name.
void baseTrace(const char* function, const char* calledFunction, int rc, int reason, const char* file, int line,
               const char* format, ...) __attribute__((format(printf, 7, 8)));

// Whether the function trace is writing a dump on this thread.
bool dumpingNow();

}  // namespace loglibry
