// The daemon of an instance: the main loop that creates the instance's command
// and reply queues and serialises every request of its processes (sign-on and
// sign-off, object names, queries, log levels, start and stop of the system,
// signals), with its process lists, alias registry and daemon log. The console
// program and the service run it with a parsed instance configuration.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "daemnapi/cfgfile.h"

// A one-shot, in-process event by which the daemon tells the thread that runs
// it when it waits for its first command and when it has ended.
class QrxdDaemonEvent {
public:
    void set();
    // True when the event is set, waiting at most timeoutMs (-1: without limit).
    bool wait(long timeoutMs);

private:
    std::mutex lock_;
    std::condition_variable cond_;
    bool set_ = false;
};

struct QRXDDaemonMainParms {
    QrxdInstanceConfig* pConfig;          // copied whole by the daemon at entry
    QrxdDaemonEvent* hEvtDaemonRunning;   // set just before the first command read; may be null
    QrxdDaemonEvent* hEvtDaemonStopped;   // set when the daemon returns; may be null
};

// Runs the daemon until it ends (TERM in IDLE, signal 2, the end of a shutdown
// that a full daemon log forced, a failed read of the command queue). Returns 0.
// When the command or reply queue cannot be created the process ends with exit
// code -1; message 2165 on standard output tells that another daemon of the
// instance runs. Call it once per process, from one thread.
long QRXDDaemonMain(QRXDDaemonMainParms* parms);

// Opens the daemon log path in mode ("a", "w"); with createDirs the missing
// directories of the path are made for group first. The stream, or null with
// the error number in *error.
FILE* qrxdOpenFile(const char* path, const char* mode, int createDirs, const char* group, int* error);

// Opens qrxcilog_szLogFile anew in mode into hLogFile; standard output when the
// name is empty or the open fails (message 2001 is then logged there).
void ReopenLogFile(const char* mode);

// Saves the daemon log as <name>.save and starts a new one when the date of its
// first line (YYYYMMDD) is invalid, in the future, or the log period or more
// days back. The file is renamed directly; no command interpreter is involved.
void CheckSwitchDaemonLogFile();

// Test hooks: the daemon's clock for the daily log-switch test (null: time()),
// and the log period in days that CheckSwitchDaemonLogFile applies (the daemon
// takes it from its configuration, later from the control tables).
using QrxdClockHook = time_t (*)();
void QRXDSetDaemonClock(QrxdClockHook hook);
void QRXDSetDaemonLogPeriod(unsigned short days);
