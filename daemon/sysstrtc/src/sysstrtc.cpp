// sysstrtc: starts the system of the instance in running mode through its
// daemon, printing the daemon's console lines while the start runs and, when
// it fails, what the instance's processes wrote to the diagnosis log
// meanwhile; the outcome is told by the exit status, which scripts test.
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"

namespace {

const char kUsage[] =
    "\nsysstrtc - start the ZIBOL system in running mode via the ZIBOL daemon\n\n"
    "Usage:          sysstrtc\n\n"
    "The daemon is the one of the instance named by QRXD_IPC_DIR.\n\n"
    "Exit status:\n"
    "  0    the system is up\n"
    "  88   the system is up (or starting, or stopping) in customization mode\n"
    "  108  the daemon is not idle: the system is up, starting or stopping\n"
    "  99   the daemon cannot be reached\n"
    "  158  the start ended in a shutdown, for example when a start entry failed\n"
    "  159  a later start or stop request took over\n"
    "  128  the daemon gave no answer within 120 seconds\n"
    "  any other: the daemon API's reason less 800, in 8 bits\n";

enum : unsigned int { MSG_START_FAILED = 2161, MSG_STARTED = 2167 };

int run() { return CmdStartSystem(QRXDStart, MSG_START_FAILED, MSG_STARTED, "ZIBOL_CONF"); }

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("sysstrtc", argc, argv, kUsage)) return CmdExitStatus("sysstrtc", -1);
    return CmdExitStatus("sysstrtc", run());
}
