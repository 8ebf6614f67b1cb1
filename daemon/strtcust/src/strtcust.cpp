// strtcust: starts the system of the instance in customization mode through
// its daemon, printing the daemon's console lines while the start runs; the
// outcome is told by the exit status, which scripts test.
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"

namespace {

const char kUsage[] =
    "\nstrtcust - start the ZIBOL system in customization mode via the ZIBOL daemon\n\n"
    "Usage:          strtcust\n\n"
    "The daemon is the one of the instance named by QRXD_IPC_DIR.\n\n"
    "Exit status:\n"
    "  0    the system is up in customization mode\n"
    "  88   the system is up (or starting, or stopping) in running mode\n"
    "  108  the daemon is not idle: the system is up, starting or stopping\n"
    "  99   the daemon cannot be reached\n"
    "  158  the start ended in a shutdown, for example when a start entry failed\n"
    "  159  a later start or stop request took over\n"
    "  128  the daemon gave no answer within 60 seconds\n"
    "  any other: the daemon API's reason less 800, in 8 bits\n";

enum : unsigned int { MSG_CONFIG_FAILED = 2160, MSG_CONFIG_STARTED = 2170 };

int run() { return CmdStartSystem(QRXDConfig, MSG_CONFIG_FAILED, MSG_CONFIG_STARTED, "ZIBOL_RUN"); }

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("strtcust", argc, argv, kUsage)) return CmdExitStatus("strtcust", -1);
    return CmdExitStatus("strtcust", run());
}
