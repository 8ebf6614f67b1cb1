// QRXProcess: starts programs as child processes that know their starter
// through "QRX_PPID", waits for processes and tests whether one runs.
#pragma once

#include <string>
#include <vector>

#include "osfacet/osbase.h"

// Children are started with posix_spawn and an argument vector, never through a
// shell. A program given by a bare name is looked up in $QRX_PATH/bin only (not
// in $PATH); a name with a "/" is used as given. A trailing ".exe" is dropped.
// The child gets the starter's environment with "QRX_PPID" set to the starter's
// process id; the starter's own environment is never changed, so threads may
// start children at the same time. Children started by start() are reaped by a
// thread of the layer, so none stays a zombie; their exit codes are kept in a
// small table for a later wait().
//
// Exit codes: a child that ends normally gives its exit status (8 bits); a child
// ended by a signal gives 128 + the signal number.
class QRXProcess : public QRXOSBaseClass {
public:
    QRXProcess() = default;
    ~QRXProcess() override = default;

    // Starts program with the argument text (null: none). group and flags are not
    // used. 0; 187 program or its directory not found; 12 with last error 400
    // (start failed) or 401 (the child's environment could not be built).
    long start(const char* program, const char* arguments, const char* group = nullptr,
               long flags = 0);

    // As start(), and hands the child the descriptors of handDown (each above 2)
    // at their own numbers, which its command line can name; every other
    // descriptor above 2 is closed in the child. 12 with last error 400 for a
    // descriptor that is not open.
    long startHanding(const char* program, const char* arguments, const std::vector<int>& handDown);

    // Starts program and waits without limit for its end. 0 with exitCode;
    // 187 when the program's directory does not exist; 12 with 400 (a missing
    // program file included) or 401; 8 when group is not a known group;
    // 906 when the wait failed; 403 when the exit code is not available.
    long startAndWait(const char* program, const char* arguments, const char* group,
                      long& exitCode, long flags = 0);

    // Waits without limit for the end of process pid (0: the last started child)
    // and gives its exit code. 0; 402 when no process of that id exists (and no
    // recent child of that id is known); 906 when the wait failed; 403 when the
    // exit code is not available (a process that is not our child). exitCode is
    // 0 unless the result is 0.
    long wait(long& exitCode, long pid = 0);

    // 0 when a process with that id exists; else 8 with errno as last error.
    long isRunning(long pid);

    // Tells notice, on a thread of the layer, of the end of each child that
    // start() started, right after it was reaped, with its exit code as wait()
    // gives it (-1 when none could be had). null: no notice.
    using EndNotice = void (*)(long pid, long exitCode);
    static void setEndNotice(EndNotice notice);

    // True when pid is a child that start() started and that runs or ended lately.
    static bool isStartedChild(long pid);

    // Sends the real signal sig to a running child that start() started, never
    // to another process that got its id: 0; 402 when pid is no such child;
    // else 12 with errno as last error.
    long signalChild(long pid, int sig);

    // Ends process pid with the real SIGKILL and waits up to timeoutMs for its
    // end: 0 when it has ended (or no longer existed); 8 when it still runs
    // after the wait; 12 with errno as last error when it cannot be signalled.
    long killAndWait(long pid, long timeoutMs);

    // The id of the last started child; 0 when none or when the start failed.
    long getChildPid() const { return childPid_; }

private:
    long spawnChild(const char* program, const char* arguments, bool waitMode, long* pidOut,
                    const std::vector<int>* handDown = nullptr);

    long childPid_ = 0;
};

// Splits an argument text into an argument vector with the Windows command-line
// rules that configuration texts are written for: blanks and tabs separate;
// double quotes group and are removed; 2n backslashes before a quote give n
// backslashes, 2n+1 give n backslashes and a literal quote; "" inside quotes is
// a literal quote; other backslashes are literal.
std::vector<std::string> QRXOSSplitArguments(const char* arguments);

// The inverse of QRXOSSplitArguments: an argument text that splits back into
// exactly args. An argument that is empty or holds a blank, tab or double quote
// is written in double quotes, with its quotes and the backslashes before them
// escaped; any other argument stands as it is.
std::string QRXOSJoinArguments(const std::vector<std::string>& args);
