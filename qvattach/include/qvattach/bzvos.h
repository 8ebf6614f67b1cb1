// BZVOS: the attachment's process-wide operating-system services: the service
// name texts, loading the application API and the Vexline library by name,
// starting a program and waiting for it, the time base and small utilities.
// As a class it is the common base of the attachment's classes: its one field
// is the last system error code.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Service flags (BZVOS::ServiceFlags): 0x80 running as a service (no console:
// no dialogs, no console output), 0x40 trace the service wrapper; the low bits
// say which service controls run in the control handler's thread.
enum : uint32_t {
    BZV_SVC_STOP_UNTHREADED = 0x1,
    BZV_SVC_PAUSE_UNTHREADED = 0x2,
    BZV_SVC_CONTINUE_UNTHREADED = 0x4,
    BZV_SVC_SHUTDOWN_UNTHREADED = 0x8,
    BZV_SVC_INTERROGATE_UNTHREADED = 0x10,
    BZV_SVC_TRACE = 0x40,
    BZV_SVC_RUNNING = 0x80,
};

// Console control event types, as the handlers get them: SIGINT is Ctrl+C,
// SIGHUP the close of the console, SIGTERM the shutdown.
enum : unsigned long {
    BZV_CTRL_C_EVENT = 0,
    BZV_CTRL_BREAK_EVENT = 1,
    BZV_CTRL_CLOSE_EVENT = 2,
    BZV_CTRL_LOGOFF_EVENT = 5,
    BZV_CTRL_SHUTDOWN_EVENT = 6,
};

// The termination event of the process (an event of BZVOS::CreateEvent): the
// single stop signal of both attachment processes.
extern void* hGlProcTermEvent;

class BZVOS {
public:
    BZVOS() = default;
    virtual ~BZVOS() = default;
    int32_t lastError() const { return lastError_; }

    static void SetServiceName(const char* name);
    static const char* GetServiceName();
    static void SetServiceDisplayName(const char* name);
    static const char* GetServiceDisplayName();
    static void SetServiceBinaryPath(const char* path);
    static const char* GetServiceBinaryPath();
    static void CleanupMem();

    // An event for the attachment's wait sets (the handle QRXOSMultiSema::add takes):
    // flags bit 0 inheritable (its descriptor survives exec, see EventDescriptor),
    // bit 1 manual reset (the only kind there is: without it the call fails with
    // 87), bit 2 initially signalled. A name opens an existing event of that name.
    // None with the system error code in *error.
    static void* CreateEvent(int flags, const char* name, int32_t* error);
    // The number a child is given on its command line, or -1 when not inheritable.
    static int EventDescriptor(void* event);
    // The event a parent handed down by its number; none with *error set.
    static void* OpenInheritedEvent(int descriptor, int32_t* error);
    static void CloseEvent(void* event);

    // 0 already loaded, 1 loaded, 2 the library cannot be loaded.
    static int LoadApplAPI();
    // 0 already loaded, 1 loaded, 2 the library or its entry QVBACK cannot be found.
    // client: "qvic32" (the profile's QVClient "Y"), else "qvm".
    static int LoadQVLibrary(bool client);
    static void QVIACleanUpDLLs();
    // The entry of a loaded library by name, or null.
    static void* ApplAPIEntry(const char* name);
    static void* QVEntry(const char* name);
    static const std::vector<const char*>& ApplAPIEntryNames();
    static const std::vector<const char*>& QVEntryNames();
    // The name of the loaded Vexline library ("qvm" or "qvic32"), or empty.
    static std::string QVLibraryName();

    static uint32_t ServiceFlags();
    static void SetServiceFlags(uint32_t flags);
    static bool RunningAsService() { return (ServiceFlags() & BZV_SVC_RUNNING) != 0; }
    // Set by the service stop routine and the console control handler.
    static bool StopFlag();
    static void SetStopFlag(bool on);
    // Signals an event of CreateEvent (manual reset: it stays signalled), and tells whether it is.
    static void SignalEvent(void* event);
    static bool EventSignalled(void* event);
    // Sets hGlProcTermEvent (when there is one).
    static void SetTermEvent();
    static bool TermEventSet();
    // Serialises the console output of all threads (usage, messages, statistics).
    static std::mutex& ConsoleLock();

    // Installs ZIBOL_CtrlHandler (process type 1) or QVI_CtrlHandler (other
    // types) for SIGINT, SIGHUP and SIGTERM; they run on a thread of their own.
    // In a service nothing is installed (SIGTERM is the service's stop). 1, or
    // the system error code.
    static int QVIASetConsoleCtrlHandler(int processType);
    // The parent's handler: Ctrl+C and Ctrl+Break (and types 3 and 5) ask the
    // termination question, NO goes on; otherwise message 4402 (after a YES),
    // the stop flag, the termination event, message 4403. TRUE (1).
    static int ZIBOL_CtrlHandler(unsigned long type);
    // The child's handler: ignores every event; the parent's termination event
    // ends the child. TRUE (1).
    static int QVI_CtrlHandler(unsigned long type);

    // Statistics on the console: the base row is the cursor's row minus n; text
    // is written at (column, row). On a terminal through ANSI cursor sequences,
    // otherwise as plain lines; nothing in a service or once the termination
    // event is set.
    static void StatsSetBaseRow(int n);
    static int StatsBaseRow();
    static void StatsWriteAt(int column, int row, const char* text);
    // Whether the statistics go to a terminal; elsewhere each record is one
    // line (StatsWriteLine), under the same conditions as StatsWriteAt.
    static bool StatsOnTerminal();
    static void StatsWriteLine(const char* text);
    // Parks the cursor at column 1 of row (on a terminal only).
    static void StatsPark(int row);
    // The bytes StatsWriteAt sends to a terminal (rows and columns from 0).
    static std::string StatsSequence(int column, int row, const char* text);

    // Milliseconds (32-bit, wrapping) when ms, else seconds since 15000000 s after 1970-01-01 00:00 UTC.
    static uint32_t TimeBase(bool ms);
    // Starts the command line detached; checks every checkMs, at most seconds * 1000 / checkMs
    // times, whether it has ended. 0, or the system error code when it cannot start.
    int RunAndWait(const char* commandLine, int seconds, int checkMs = 2000, int* checks = nullptr);
    // Splits text into words at blanks outside double quotes; the result is the
    // leading values followed by the words after the first skip words. 1, or 0 when text is missing.
    static int SplitCommandLine(const std::vector<std::string>& leading, const char* text, int skip,
                                std::vector<std::string>* out);
    // The field trimmed through the library's trim entry into target (targetSize bytes), or "".
    static const char* TrimQVField(const char* field, int length, char* target, int targetSize);
    // 1 when the text is not empty and all digits.
    static int IsDecimal(const char* text);

protected:
    int32_t lastError_ = 0;
};
