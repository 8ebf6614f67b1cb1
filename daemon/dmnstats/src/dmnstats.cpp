// dmnstats: prints the daemon's status (the state line, then one line per
// running process) and tells the daemon's state by the exit status, which
// scripts test.
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"

namespace {

const char kUsage[] =
    "\ndmnstats - show the state of the ZIBOL daemon and its running processes\n\n"
    "Usage:          dmnstats\n\n"
    "The daemon is the one of the instance named by QRXD_IPC_DIR.\n\n"
    "Exit status:\n"
    "  100  IDLE: the system is stopped\n"
    "  102  the system is starting (STRUP, WTSTRT)\n"
    "  101  the system is up in running mode (ZBLUP)\n"
    "  201  the system is up in customization mode (ZBLUP)\n"
    "  103  the system is stopping (SHUTD, WTSTOP, CHKSHUT)\n"
    "  104  any other state\n"
    "  99   no daemon is running\n"
    "  254  (-2) access to the daemon is denied\n"
    "  253  (-3) the daemon ended while it was asked\n"
    "  255  (-1) the daemon cannot be reached otherwise, or its status cannot be had\n";

enum : int {
    EXIT_IDLE = 100,
    EXIT_UP_RUNNING = 101,
    EXIT_STARTING = 102,
    EXIT_STOPPING = 103,
    EXIT_OTHER_STATE = 104,
    EXIT_UP_CUSTOMIZATION = 201,
    EXIT_NO_DAEMON = 99,
    EXIT_ACCESS_DENIED = 254,
    EXIT_DAEMON_ENDED = 253,
    EXIT_FAILED = 255,
};

// The queue's creator went away while the daemon was asked (950 + -5).
constexpr int REASON_DAEMON_ENDED = QRXD_RS_QUEUE_ERROR - 5;

int openFailureStatus(int reason) {
    switch (reason) {
        case QRXD_RS_NO_DAEMON: return EXIT_NO_DAEMON;
        case QRXD_RS_ACCESS_DENIED: return EXIT_ACCESS_DENIED;
        case REASON_DAEMON_ENDED: return EXIT_DAEMON_ENDED;
        default: return EXIT_FAILED;
    }
}

int statusFailure() {
    PrtToScreen("Error getting status");
    if (ucaQRXDErrorMessage[0] != '\0') PrtToScreen(ucaQRXDErrorMessage);
    CmdPrintDiagnosis();
    return EXIT_FAILED;
}

int run() {
    if (!CmdOpenDaemon(false, false)) return openFailureStatus(qrxdapi_reason);
    short state = 0;
    const char* text = QRXDStatus(&state);
    if (qrxdapi_reason != 0) return statusFailure();
    PrtToScreen(text);
    switch (state) {
        case QRXD_STATE_IDLE: return EXIT_IDLE;
        case QRXD_STATE_STRUP:
        case QRXD_STATE_WTSTRT: return EXIT_STARTING;
        case QRXD_STATE_ZBLUP: {
            const char* mode = QRXDQueryText(QRXD_QU_MODE);
            if (!mode) return statusFailure();
            return std::strcmp(mode, "ZIBOL_CONF") == 0 ? EXIT_UP_CUSTOMIZATION : EXIT_UP_RUNNING;
        }
        case QRXD_STATE_SHUTD:
        case QRXD_STATE_WTSTOP:
        case QRXD_STATE_CHKSHUT: return EXIT_STOPPING;
        default: return EXIT_OTHER_STATE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("dmnstats", argc, argv, kUsage)) return CmdExitStatus("dmnstats", -1);
    return CmdExitStatus("dmnstats", run());
}
