// The start and stop of the system by the service: the start thread, which
// sends the start command once the daemon answers, and the stop control (the
// SIGTERM of systemd, which stands for both stop and shutdown) with its stop
// thread, which stops the system by force and ends the daemon through the
// daemon API. A stop control is taken only once the service runs: one that
// comes while it starts waits for the running state.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "daemnapi/apierror.h"
#include "daemnapi/daemnapi.h"
#include "daemonsv.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"

namespace qrxdsv {

namespace {

// Never destroyed: the process may end (exit in the daemon loop) while they run.
std::thread* ctrlThread = nullptr;
std::thread* stopThread = nullptr;  // used by the control thread only
std::atomic<bool> stopRunning{false};

void onTermSignal(int) {
    const int saved = errno;
    char c = 'T';
    ssize_t ignored = write(svc.ctrlPipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

// States in which a start that another request took over is still moving.
bool settling(const char* state) {
    return std::strcmp(state, "SHUTD") == 0 || std::strcmp(state, "WTSTOP") == 0 ||
           std::strcmp(state, "CHKSHUT") == 0;
}

void StopZibol() {
    const char* label = "StopZibol()";
    svc.lRc = 0;
    if (QRXDOpen() != 0) {
        SvcTrace(label, "QRXDOpen() failed: reason %d", qrxdapi_reason);
        ErrorEvent(MSG_OPEN_FAILED);
        svc.lRc = QRXD_SVC_OPEN_FAILED;
        return;
    }
    const char* state = QRXDQueryText(QRXD_QU_STATE);
    if (!state) {
        SvcTrace(label, "The daemon's state could not be queried: reason %d", qrxdapi_reason);
        svc.lRc = QRXD_SVC_NO_STATE;
        return;
    }
    SvcTrace(label, "ZIBOL is in state %s", state);
    if (std::strcmp(state, "IDLE") != 0) {
        if (QRXDShutdown(1) != 0) {
            SvcTrace(label, "QRXDShutdown(1) failed: reason %d %s", qrxdapi_reason, ucaQRXDErrorMessage);
            ErrorEvent(MSG_FORCE_FAILED);
            svc.lRc = QRXD_SVC_FORCE_FAILED;
            return;
        }
        InfoEvent(MSG_SYSTEM_STOPPED);
    }
    svc.fStoppedByApplet = 1;
    if (QRXDTerm() != 0) {
        SvcTrace(label, "QRXDTerm() failed: reason %d %s", qrxdapi_reason, ucaQRXDErrorMessage);
        ErrorEvent(MSG_TERM_FAILED);
        svc.lRc = QRXD_SVC_TERM_FAILED;
        svc.fStoppedByApplet = 0;
    }
}

void QRXDStopService() {
    const char* label = "QRXDStopService()";
    printfServiceStatus(svc.szRdxSvcName);
    QrxdDaemonEvent done;
    std::thread worker;
    try {
        worker = std::thread([&done] {
            StopZibol();
            done.set();
        });
    } catch (const std::system_error& e) {
        ErrorHandler("CreateThread() for StopZibol()", e.code().value(), label);
        terminate(e.code().value(), false);
        return;
    }
    unsigned long checkpoint = 2;
    while (!done.wait(0)) {
        if (!svc.fCmdLine) {
            int rc = SendStatusToSCM(SERVICE_STOP_PENDING, 0, 0, checkpoint++, 6000);
            if (rc != 0) {
                terminate(rc, false);
                worker.join();
                return;
            }
        }
        // At most the 5 s between two reports; at once when the stop is over.
        done.wait(5000);
    }
    worker.join();
    SendStatusToSCM(SERVICE_STOP_PENDING, 0, 0, checkpoint, 3000);
    const long rc = svc.lRc;
    if (rc != 0) {
        // systemd goes on with its stop all the same and ends the process after
        // its stop time-out; what the service can do is say so.
        SvcTrace(label, "The stop failed with %ld: the service goes on running.", rc);
        int sent = SendStatusToSCM(SERVICE_RUNNING, 0, 0, 0, 0);
        if (sent != 0) terminate(sent, false);
        return;
    }
    svc.hEvtTerminate->set();
}

void controlLoop() {
    for (;;) {
        char c = 0;
        ssize_t n = read(svc.ctrlPipe[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == 'Q') break;
        {
            std::lock_guard<std::mutex> guard(svc.statusLock);
            if (svc.stopped) continue;
            if (svc.lastState == SERVICE_START_PENDING) {
                // No controls are taken while starting; this one is taken when
                // the service leaves the start-pending state.
                svc.stopDeferred = true;
                continue;
            }
        }
        QRXDServiceCtrlHandler(SERVICE_CONTROL_STOP);
    }
    if (stopThread && stopThread->joinable()) stopThread->join();
}

}  // namespace

void QRXDServiceCtrlHandler(unsigned long control) {
    const char* label = "QRXDServiceCtrlHandler()";
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            SvcTrace(label, "%s received", control == SERVICE_CONTROL_STOP ? "SERVICE_CONTROL_STOP"
                                                                            : "SERVICE_CONTROL_SHUTDOWN");
            if (stopRunning.load()) {
                // One stop at a time: the daemon API serves one thread at a time.
                SvcTrace(label, "A stop is under way already.");
                break;
            }
            SendStatusToSCM(SERVICE_STOP_PENDING, 0, 0, 1, 5000);
            if (stopThread && stopThread->joinable()) stopThread->join();
            stopRunning = true;
            try {
                if (!stopThread) stopThread = new std::thread;
                *stopThread = std::thread([] {
                    QRXDStopService();
                    stopRunning = false;
                });
            } catch (const std::system_error& e) {
                stopRunning = false;
                ErrorHandler("CreateThread() for QRXDStopService()", e.code().value(), label);
                terminate(e.code().value(), false);
                return;
            }
            break;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            SvcTrace(label, "Pause and continue are not supported.");
            break;
        case SERVICE_CONTROL_INTERROGATE:
            break;
        default:
            SvcTrace(label, "Unrecognized dwInSrvRequest %ld", static_cast<long>(control));
            break;
    }
    unsigned long last;
    {
        std::lock_guard<std::mutex> guard(svc.statusLock);
        last = svc.lastState;
    }
    SendStatusToSCM(last, 0, 0, 0, 0);
}

int QRXDInstallCtrlHandler() {
    if (pipe2(svc.ctrlPipe, O_CLOEXEC) != 0) return errno;
    // The handler must never block.
    fcntl(svc.ctrlPipe[1], F_SETFL, O_NONBLOCK);
    // SIGTERM is the service's stop control, not the daemon loop's signal 15.
    QRXOSSignal::claimTermSignal();
    struct sigaction sa {};
    sa.sa_handler = onTermSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGTERM, &sa, nullptr) != 0) return errno;
    try {
        ctrlThread = new std::thread(controlLoop);
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

void QRXDEndCtrlHandler() {
    if (!ctrlThread) return;
    char c = 'Q';
    ssize_t ignored = write(svc.ctrlPipe[1], &c, 1);
    (void)ignored;
    ctrlThread->join();
}

void StartZibol() {
    const char* label = "StartZibol()";
    svc.lRc = 0;
    unsigned short rc = QRXDOpen();
    if (rc != 0 && qrxdapi_reason == QRXD_RS_NO_DAEMON) {
        SvcTrace(label, "Daemon queues not existent. Retry QRXDOpen()...");
        OsSleep(1);
        rc = QRXDOpen();
    }
    if (rc != 0) {
        SvcTrace(label, "QRXDOpen() failed: reason %d", qrxdapi_reason);
        if (ucaQRXDErrorMessage[0]) ErrorEventText(ucaQRXDErrorMessage);
        ErrorEvent(MSG_OPEN_FAILED);
        svc.lRc = QRXD_SVC_OPEN_FAILED;
        return;
    }
    if (QRXDStart() == 0) {
        SvcTrace(label, "ZIBOL has been started.");
        return;
    }
    const int reason = qrxdapi_reason;
    SvcTrace(label, "QRXDStart() failed: reason %d %s", reason, ucaQRXDErrorMessage);
    ErrorEvent(MSG_START_FAILED);
    svc.lRc = QRXD_SVC_START_FAILED;
    if (reason != QRXD_RC_TAKEN_OVER) return;
    // Another request took the start over: wait until the system has settled.
    for (;;) {
        const char* state = QRXDQueryText(QRXD_QU_STATE);
        if (!state) {
            if (ucaQRXDErrorMessage[0]) ErrorEventText(ucaQRXDErrorMessage);
            svc.lRc = QRXD_SVC_NO_STATE;
            return;
        }
        if (!settling(state)) {
            SvcTrace(label, "ZIBOL is \"stable\" now");
            return;
        }
        SvcTrace(label, "ZIBOL is in state %s; waiting.", state);
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    }
}

}  // namespace qrxdsv
