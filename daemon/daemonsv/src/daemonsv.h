// daemonsv's program-wide state and the routines its threads share: the start
// sequence (daemonsv.cpp), the start and stop of the system and the stop
// control (svcctrl.cpp), and the reports to the service manager, the event log
// and the service trace (svcstatus.cpp).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "daemnapi/cfgfile.h"
#include "daemonmain/daemonmain.h"
#include "evlogwrt/evlogwrt.h"

namespace qrxdsv {

// Service states as the service manager knows them.
enum : unsigned long {
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
};

// Control codes of the control handler.
enum : unsigned long {
    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_PAUSE = 2,
    SERVICE_CONTROL_CONTINUE = 3,
    SERVICE_CONTROL_INTERROGATE = 4,
    SERVICE_CONTROL_SHUTDOWN = 5,
};

// The Win32 exit code that says "see the service-specific code".
constexpr unsigned long ERROR_SERVICE_SPECIFIC_ERROR = 1066;

// Service-specific exit codes.
enum : long {
    QRXD_SVC_NO_QRX_PATH = 3,
    QRXD_SVC_LOG_NAME_TOO_LONG = 4,
    QRXD_SVC_CFG_UNREADABLE = 5,
    QRXD_SVC_OPEN_FAILED = 6,
    QRXD_SVC_START_FAILED = 7,
    QRXD_SVC_NO_STATE = 8,
    QRXD_SVC_FORCE_FAILED = 9,
    QRXD_SVC_TERM_FAILED = 10,
};

// Catalogue messages of the event log.
enum : int {
    MSG_NO_MEMORY = 2007,
    MSG_OPEN_FAILED = 2159,
    MSG_START_FAILED = 2161,
    MSG_FORCE_FAILED = 2162,
    MSG_TERM_FAILED = 2163,
    MSG_SYSTEM_STARTED = 2167,
    MSG_SYSTEM_STOPPED = 2168,
    MSG_CFG_UNREADABLE = 2194,
    MSG_ENV_NOT_SET = 2195,
    MSG_CALL_FAILED = 2196,
    MSG_LOG_NOT_OPENED = 4046,
};

struct QrxdServiceState {
    bool fCmdLine = false;           // started with "/cmd"
    bool fTrace = false;             // -s given
    std::string szSvcTraceFile;
    char szCfgFile[255] = {};
    std::string serviceName;         // first argument (the program path with "/cmd")
    std::string instanceName;
    std::string qrxPath;
    std::atomic<int> fStartZibol{1};
    std::atomic<int> fStoppedByApplet{0};
    std::string szRdxSvcName;
    QrxdInstanceConfig config{};
    QRXDDaemonMainParms* pParms = nullptr;
    // Never freed while another thread may wait on them.
    QrxdDaemonEvent* hEvtTerminate = nullptr;
    QrxdDaemonEvent* hEvtDaemonStopped = nullptr;
    QrxdDaemonEvent* hEvtDaemonRunning = nullptr;
    std::atomic<long> lRc{0};        // result of the start or the stop thread
    std::atomic<bool> daemonStarted{false};  // QRXDDaemonMain has been entered
    QRXEventLog events;

    unsigned long checkpoint = 1;    // of the start sequence (one thread at a time)

    // Status reports; these three are guarded by statusLock.
    std::mutex statusLock;
    unsigned long lastState = SERVICE_START_PENDING;
    bool stopDeferred = false;       // a stop control came while starting
    bool stopped = false;            // STOPPED has been reported

    std::atomic<bool> terminated{false};
    long exitCode = 0;               // the process's exit status to be
    int ctrlPipe[2] = {-1, -1};      // SIGTERM and the end of the control thread
};

// Never destroyed: threads of the service may still run while the process exits.
extern QrxdServiceState& svc;

// Reports a service status to the service manager: systemd's notification
// socket ($NOTIFY_SOCKET); nothing in command-line mode or when no manager
// listens. 0 when the report was taken, else the error (the failure is also
// reported through ErrorHandler). Leaving the start-pending state passes on a
// stop control that came while starting.
int SendStatusToSCM(unsigned long state, unsigned long win32ExitCode, unsigned long specificExitCode,
                    unsigned long checkpoint, unsigned long waitHint);
// Reports STOPPED with error as Win32 exit code, or with 1066 and error as the
// service-specific code; error (or the specific code) becomes the exit status.
// Once per process. While the daemon loop still runs the process ends here (it
// ends with the service, as the daemon thread did); otherwise the caller
// returns and main ends the process.
void terminate(long error, bool serviceSpecific);

// An error event with message 2196 (call, error, caller) and the same text in
// the service trace.
void ErrorHandler(const char* call, long error, const char* caller);
// Appends one line to the service trace when it is on.
void SvcTrace(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The catalogue text of number with its inserts, or "unable to retrieve message
// <number>" (800 bytes).
void GetCatMessage(char* target, int number, ...);
// Error and informational events with a catalogue text.
void ErrorEvent(int number, ...);
void InfoEvent(int number, ...);
// An error event with a ready text (the daemon API's operator text).
void ErrorEventText(const char* text);
// Service trace only: the service's status and configuration, and the status
// of another service (the database's).
void GetServiceInfo(const std::string& service);
void printfServiceStatus(const std::string& service);

// The stop control: the SIGTERM handler and the thread that turns it into the
// stop control (0, or the error), and its end.
int QRXDInstallCtrlHandler();
void QRXDEndCtrlHandler();
void QRXDServiceCtrlHandler(unsigned long control);
// The start thread's body: result in svc.lRc.
void StartZibol();

}  // namespace qrxdsv
