// What a service program tells systemd: its states as notifications on
// $NOTIFY_SOCKET, in the words of the Windows service states it reports.
#pragma once

#include <string>

enum : unsigned long {
    QRX_SERVICE_STOPPED = 1,
    QRX_SERVICE_START_PENDING = 2,
    QRX_SERVICE_STOP_PENDING = 3,
    QRX_SERVICE_RUNNING = 4,
    QRX_SERVICE_CONTINUE_PENDING = 5,
    QRX_SERVICE_PAUSE_PENDING = 6,
    QRX_SERVICE_PAUSED = 7,
};

// "SERVICE_RUNNING" and so on.
const char* QRXServiceStateName(unsigned long state);
// One datagram to $NOTIFY_SOCKET ("@" at its start names an abstract socket):
// 0 when it was sent or nobody listens (no NOTIFY_SOCKET), else errno.
int QRXNotifyServiceManager(const std::string& text);
// The notification for a status: READY=1 for running, STOPPING=1 while
// stopping; the wait hint extends the manager's time-out for the current
// phase; the status line names the state as the service manager would.
std::string QRXServiceNotification(unsigned long state, unsigned long win32ExitCode, unsigned long specificExitCode,
                                   unsigned long checkpoint, unsigned long waitHint);
