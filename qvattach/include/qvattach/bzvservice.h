// BZVService: the attachment as a service of its own process. On Linux the
// service runs in the foreground under a systemd unit: the wrapper calls the
// program's main routine with the unit's command line, reports the service
// states on $NOTIFY_SOCKET, and takes SIGTERM as the STOP control.
// BZVNTBaseEvtLog writes texts into the event log (syslog, or the file named by
// QRX_EVENTLOG_FILE).
#pragma once

#include <cstdint>
#include <string>

#include "evlogwrt/evlogwrt.h"
#include "qvattach/bzvos.h"

// Service controls.
enum : unsigned long {
    BZV_CONTROL_STOP = 1,
    BZV_CONTROL_PAUSE = 2,
    BZV_CONTROL_CONTINUE = 3,
    BZV_CONTROL_INTERROGATE = 4,
    BZV_CONTROL_SHUTDOWN = 5,
};

// Exit code of a failed control routine or an unknown control (with a
// service-specific code).
constexpr unsigned long BZV_SERVICE_SPECIFIC_ERROR = 1066;

// Codes of BZVSvcException.
enum : int {
    BZV_SVC_NO_EVENT_SOURCE = 22,
    BZV_SVC_NO_DISPATCHER = 45,
    BZV_SVC_NO_STOP_ROUTINE = 46,
    BZV_SVC_NO_MAIN_ROUTINE = 47,
};

struct BZVSvcException {
    int code;
    unsigned long systemError;
};

// Results of BZVNTBaseEvtLog::write besides 0.
enum : int { BZV_EVT_REFUSED = 15, BZV_EVT_NO_SOURCE = 16, BZV_EVT_NOT_WRITTEN = 17 };

class BZVNTBaseEvtLog : public BZVOS {
public:
    // Registers the source and keeps the instance text (headers show "I-" and
    // it): 0, or 1 with the system error kept.
    int EventLogInit(const char* source, const char* instance);
    // Writes text with the type of flags' level: level 1 an error (event id
    // 0xC0000003), 2 a warning (0x80000002), others information (1). 0; 17 for
    // flags whose value minus 1 has the bit 4 set; 16 without a registered
    // source; 15 when the event log refuses it.
    int write(int flags, const char* text);
    const std::string& instance() const { return instance_; }
    bool registered() const { return registered_; }

private:
    QRXEventLog log_;
    bool registered_ = false;
    std::string instance_;
};

using BzvServiceMain = int (*)(int argc, char** argv);
using BzvServiceRoutine = unsigned long (*)(unsigned long argument);

class BZVService : public BZVOS {
public:
    // For StartAsService and ControlToService: registers the source when one is
    // named (failure: BZVSvcException 22) and sets the service flags.
    BZVService(const char* source, const char* instance, uint32_t flags);
    // Runs the service: registers the source (failure: STOPPED with 1066 and
    // service code 1, then 22), requires a stop routine (else STOPPED, 46) and a
    // main routine (else STOPPED, 47), then runs the service main function and
    // returns once the service has stopped.
    BZVService(BzvServiceMain main, const char* serviceName, const char* source, const char* instance, uint32_t flags,
               BzvServiceRoutine stop, BzvServiceRoutine pause, BzvServiceRoutine cont, BzvServiceRoutine interrogate);

    // Reports a state: 0 reported, 1 failed.
    static int BZVSendStatusToSCM(unsigned long state, unsigned long exitCode, unsigned long specificCode,
                                  unsigned long checkPoint, unsigned long waitHint);
    // The control handler (SIGTERM arrives as STOP).
    static void ControlHandler(unsigned long control);
    // The state last reported.
    static unsigned long CurrentState();
    // systemctl start of the unit with the arguments as its start parameters: 1 started, 0 failed.
    int StartAsService(const char* serviceName, int argc, char** argv);
    // STOP as systemctl stop: 1 sent, 0 failed (other controls: 0).
    int ControlToService(const char* serviceName, unsigned long control);
    // The unit's program and arguments as one line into buffer (cut to size),
    // kept with the unit's description as the process-wide binary path and
    // display name: 1 read, 0 failed.
    static int GetServiceProgImage(const char* serviceName, char* buffer, int size);
};

// The wrapper's own event log (its texts and the trace of flag 0x40).
BZVNTBaseEvtLog& BzvServiceEventLog();
