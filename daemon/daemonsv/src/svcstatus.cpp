// What daemonsv tells the outside: service states to systemd through its
// notification socket (the datagrams of sd_notify, sent here directly), events
// under the source "ZIBOL", the service trace file, and the end of the service.
#include <stddef.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemnapi/logfile.h"
#include "daemonsv.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"
#include "osfacet/svcnotify.h"
#include "svcunit.h"

namespace qrxdsv {

QrxdServiceState& svc = *new QrxdServiceState;

namespace {

std::mutex traceLock;

void vGetCatMessage(char* target, int number, va_list inserts) {
    // The catalogue is named for each text and let go again.
    char* catalogue = nullptr;
    int n = -1;
    if (QRXOpenMessageCat("msgcatmain.dll", &catalogue) == 0) {
        n = QRXGetMessageArg(catalogue, target, number, inserts);
        QRXCloseMessageCat(&catalogue);
    }
    if (n < 1) std::snprintf(target, QRX_MSG_BUFFER_SIZE, "unable to retrieve message %d", number);
}

// Flushes what no other thread holds and ends the process at once: the daemon
// loop is still running in the main thread, so no exit handlers may run.
[[noreturn]] void endProcess(long code) {
    if (code < 0 || code > 255) std::fprintf(stderr, "daemonsv: exit code %ld\n", code);
    for (FILE* f : {stdout, stderr}) {
        if (ftrylockfile(f) == 0) {
            fflush_unlocked(f);
            funlockfile(f);
        }
    }
    _exit(static_cast<int>(code & 0xff));
}

}  // namespace

int SendStatusToSCM(unsigned long state, unsigned long win32ExitCode, unsigned long specificExitCode,
                    unsigned long checkpoint, unsigned long waitHint) {
    int rc = 0;
    bool passStop = false;
    {
        std::lock_guard<std::mutex> guard(svc.statusLock);
        if (svc.stopped) return 0;
        if (!svc.fCmdLine) rc = QRXNotifyServiceManager(QRXServiceNotification(state, win32ExitCode, specificExitCode, checkpoint, waitHint));
        svc.lastState = state;
        if (state == SERVICE_STOPPED) svc.stopped = true;
        if (state != SERVICE_START_PENDING && svc.stopDeferred) {
            svc.stopDeferred = false;
            passStop = state != SERVICE_STOPPED;
        }
    }
    SvcTrace("SendStatusToSCM()", "%s checkpoint=%lu waithint=%lu exitcode=%lu specific=%lu rc=%d", QRXServiceStateName(state),
             checkpoint, waitHint, win32ExitCode, specificExitCode, rc);
    if (passStop) {
        // The stop control that came while starting is handled now.
        char c = 'T';
        ssize_t ignored = write(svc.ctrlPipe[1], &c, 1);
        (void)ignored;
    }
    if (rc != 0) {
        char call[64];
        std::snprintf(call, sizeof call, "SetServiceStatus(%s)", QRXServiceStateName(state));
        ErrorHandler(call, rc, "SendStatusToSCM()");
    }
    return rc;
}

void terminate(long error, bool serviceSpecific) {
    if (svc.terminated.exchange(true)) return;
    SvcTrace("terminate()", "error=%ld service-specific=%d", error, serviceSpecific ? 1 : 0);
    SendStatusToSCM(SERVICE_STOPPED, serviceSpecific ? ERROR_SERVICE_SPECIFIC_ERROR : static_cast<unsigned long>(error),
                    serviceSpecific ? static_cast<unsigned long>(error) : 0, 0, 0);
    svc.exitCode = error;
    // Nobody waits for a stop thread any longer.
    if (svc.hEvtTerminate) svc.hEvtTerminate->set();
    if (svc.daemonStarted.load() && !(svc.hEvtDaemonStopped && svc.hEvtDaemonStopped->wait(0)))
        endProcess(error);
    // The daemon closes its own log when it ends; before it runs the log is ours.
    if (!svc.daemonStarted.load() && hLogFile && hLogFile != stdout && hLogFile != stderr) {
        std::fclose(hLogFile);
        hLogFile = nullptr;
    }
}

namespace {

// An error event goes to the event log and, one line, to standard error: the
// operator who started the service by hand sees it, the service manager's
// journal keeps it when syslog is not there.
void errorToEventLogAndTerminal(const char* text) {
    svc.events.elfEvent(QRX_EVT_ERROR, text);
    std::fprintf(stderr, "daemonsv: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

void ErrorHandler(const char* call, long error, const char* caller) {
    char text[QRX_MSG_BUFFER_SIZE];
    GetCatMessage(text, MSG_CALL_FAILED, call, static_cast<int>(error), caller);
    errorToEventLogAndTerminal(text);
    SvcTrace("ErrorHandler()", "%s", text);
}

void SvcTrace(const char* function, const char* format, ...) {
    if (!svc.fTrace) return;
    char text[501];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char date[32], now[13];
    datetime(date, 14);
    QRXStopSwatch(now);
    char head[96];
    std::snprintf(head, sizeof head, "%s %12s %-17.17s: ", date, now, function);
    std::lock_guard<std::mutex> guard(traceLock);
    FILE* f = OsOpenForAppend(svc.szSvcTraceFile.c_str());
    if (!f) return;
    std::fputs(head, f);
    std::fputs(text, f);
    std::fputc('\n', f);
    OsClose(f);
}

void GetCatMessage(char* target, int number, ...) {
    va_list args;
    va_start(args, number);
    vGetCatMessage(target, number, args);
    va_end(args);
}

void ErrorEvent(int number, ...) {
    char text[QRX_MSG_BUFFER_SIZE];
    va_list args;
    va_start(args, number);
    vGetCatMessage(text, number, args);
    va_end(args);
    errorToEventLogAndTerminal(text);
    SvcTrace("ErrorEvent()", "%s", text);
}

void InfoEvent(int number, ...) {
    char text[QRX_MSG_BUFFER_SIZE];
    va_list args;
    va_start(args, number);
    vGetCatMessage(text, number, args);
    va_end(args);
    svc.events.elfEvent(QRX_EVT_INFORMATION, text);
    SvcTrace("InfoEvent()", "%s", text);
}

void ErrorEventText(const char* text) {
    errorToEventLogAndTerminal(text);
    SvcTrace("ErrorEvent()", "%s", text);
}

void printfServiceStatus(const std::string& service) {
    if (!svc.fTrace) return;
    std::string state;
    if (qrxsvc::systemctlPath().empty())
        state = "(no service manager runs)";
    else if (qrxsvc::activeState(service, state) != 0)
        state = "(not answered)";
    SvcTrace("printfServiceStatus()", "Service %s: ActiveState %s", service.c_str(), state.c_str());
}

void GetServiceInfo(const std::string& service) {
    if (!svc.fTrace) return;
    const char* label = "GetServiceInfo()";
    qrxsvc::UnitSpec unit;
    int rc = qrxsvc::readUnit(service, unit);
    if (rc != 0) {
        SvcTrace(label, "OpenService(%s) failed: %d (%s)", service.c_str(), rc, qrxsvc::unitPath(service).c_str());
        return;
    }
    printfServiceStatus(service);
    std::string binary = unit.program;
    for (const auto& a : unit.arguments) binary += " " + a;
    SvcTrace(label, "DisplayName......: %s", unit.description.c_str());
    SvcTrace(label, "ServiceStartName.: %s", unit.account.empty() ? "root" : unit.account.c_str());
    SvcTrace(label, "ServiceType......: 16 (own process)");
    SvcTrace(label, "StartType........: 3 (demand)");
    SvcTrace(label, "ErrorControl.....: 1 (normal)");
    SvcTrace(label, "BinaryPathName...: %s", binary.c_str());
    SvcTrace(label, "TagId............: 0");
    SvcTrace(label, "Dependencies.....: %s", unit.dependencies.empty() ? "None" : unit.dependencies[0].c_str());
}

}  // namespace qrxdsv
