// printstp: ends the automatic print server in an orderly way. It clears the
// server's stop semaphore and waits until the server clears the answer
// semaphore that the tool made. The wait is made in slices of a second (of
// automatic print, AutpPauseSecondMs), and ends with -1 when the server's
// shared area is gone, so that a server that died without answering cannot
// hold the tool (and the daemon's stop list) for ever.
#include <unistd.h>

#include <cstdio>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "prtservr/autparea.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kProgram[] = "printstp";
enum : int {
    MSG_NO_NAME = 4023,
    MSG_CREATE_FAILED = 4114,
    MSG_SET_FAILED = 4115,
    MSG_OPEN_FAILED = 4120,
    MSG_CLEAR_FAILED = 4119,
    MSG_CLOSE_FAILED = 4112,
    MSG_CLEARED = 4118,
    MSG_OPENED = 4121,
    MSG_WAIT_FAILED = 4122,
};
enum : int { QRX_RC_TIMEOUT = 121 };

void plug(int number, long rc, const char* object, int result) {
    QRXLog(kComponent, rc, result, "msgcatplug", number, QRX_LOG_DIAG, 1, kProgram, "main", "", __FILE__, __LINE__,
           nullptr, object, result);
}

void plugInfo(int number, const char* object) {
    QRXLog(kComponent, 0, 0, "msgcatplug", number, QRX_LOG_TRACE, 1, kProgram, "main", "", __FILE__, __LINE__,
           nullptr, object);
}

// True while the server's shared area exists.
bool serverLives() {
    char name[120] = "";
    if (QRXDGetName(AUTP_SHR_MEMORY, name, 0, nullptr) != 0) return false;
    void* address = nullptr;
    void* handle = nullptr;
    if (OsGetNamedSharedMem(name, &address, &handle) != 0) return false;
    OsFreeNamedSharedMem(&handle);
    return true;
}

// The stop request and the wait for the answer: true when the server answered.
bool stopServer() {
    char stopName[120] = "", answerName[120] = "";
    void* stop = nullptr;
    void* answer = nullptr;
    if (QRXDGetName(AUTP_STOP_SEM, stopName, 0, nullptr) != 0) {
        QRXLog(kComponent, 8, qrxdapi_reason, "msgcatplug", MSG_NO_NAME, QRX_LOG_DIAG, 1, kProgram, "main", "",
               __FILE__, __LINE__, nullptr, AUTP_STOP_SEM);
        return false;
    }
    if (int rc = OsOpenEventSem(&stop, stopName); rc != 0) {
        // The server is not running.
        plug(MSG_OPEN_FAILED, 8, stopName, rc);
        return false;
    }
    plugInfo(MSG_OPENED, stopName);
    bool answered = false;
    if (QRXDGetName(AUTP_ANSWER_SEM, answerName, 3, nullptr) != 0) {
        QRXLog(kComponent, 8, qrxdapi_reason, "msgcatplug", MSG_NO_NAME, QRX_LOG_DIAG, 1, kProgram, "main", "",
               __FILE__, __LINE__, nullptr, AUTP_ANSWER_SEM);
    } else if (int rc = OsCreateEventSem(&answer, answerName); rc != 0) {
        plug(MSG_CREATE_FAILED, 8, answerName, rc);
    } else if ((rc = OsSetEventSem(answer)) != 0) {
        plug(MSG_SET_FAILED, 8, answerName, rc);
    } else if ((rc = OsClearEventSem(stop)) != 0) {
        plug(MSG_CLEAR_FAILED, 8, stopName, rc);
    } else {
        plugInfo(MSG_CLEARED, stopName);
        const int sliceMs = AutpPauseSecondMs();
        for (;;) {
            rc = OsWaitEventSem(answer, sliceMs);
            if (rc == 0) {
                answered = true;
                break;
            }
            if (rc != QRX_RC_TIMEOUT) {
                plug(MSG_WAIT_FAILED, 8, answerName, rc);
                break;
            }
            if (!serverLives()) {
                // A last look: the server may have answered just before it ended.
                answered = OsWaitEventSem(answer, 0) == 0;
                if (!answered) plug(MSG_WAIT_FAILED, 8, answerName, rc);
                break;
            }
        }
        if (answered) AutpPause(1);
    }
    if (answer != nullptr)
        if (int rc = OsCloseEventSem(&answer); rc != 0) plug(MSG_CLOSE_FAILED, 8, answerName, rc);
    if (int rc = OsCloseEventSem(&stop); rc != 0) plug(MSG_CLOSE_FAILED, 8, stopName, rc);
    return answered;
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: printstp\n"
        "Ends the automatic print server of the instance and waits until it has stopped\n"
        "serving. Exit code 0 when the server answered; 255 (-1) when it does not run, or\n"
        "ended without answering, or the daemon cannot be reached.\n"
        "Any argument is refused with exit code 2, and nothing is stopped.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("printstp", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    QRXFuncTrace ft(kComponent, "main", __FILE__, __LINE__);
    if (QRXDOpen() != 0) {
        QRXLog(kComponent, 8, qrxdapi_reason, nullptr, 0, QRX_LOG_DIAG, 1, kProgram, "main", "", __FILE__, __LINE__,
               "%s", ucaQRXDErrorMessage);
        CmdSayDaemonFailure(kProgram);
        return -1;
    }
    bool answered = false;
    if (QRXDSignon(kProgram) != 0) {
        QRXLog(kComponent, 8, qrxdapi_reason, nullptr, 0, QRX_LOG_DIAG, 1, kProgram, "main", "", __FILE__, __LINE__,
               "%s", ucaQRXDErrorMessage);
        CmdSayDaemonFailure(kProgram);
    } else {
        answered = stopServer();
    }
    if (QRXDSignoff() != 0)
        QRXLog(kComponent, 8, qrxdapi_reason, nullptr, 0, QRX_LOG_DIAG, 1, kProgram, "main", "", __FILE__, __LINE__,
               "%s", ucaQRXDErrorMessage);
    return answered ? 0 : -1;
}
