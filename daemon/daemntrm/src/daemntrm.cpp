// daemntrm: ends the daemon of the instance, which it does only while the
// system is stopped (IDLE); the outcome is told by the exit status, which
// scripts test.
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"

namespace {

const char kUsage[] =
    "\ndaemntrm - end the ZIBOL daemon (only while the system is stopped)\n\n"
    "Usage:          daemntrm\n\n"
    "The daemon is the one of the instance named by QRXD_IPC_DIR.\n\n"
    "Exit status:\n"
    "  0    the daemon was told to end\n"
    "  99   the daemon cannot be reached\n"
    "  255  (-1) the daemon cannot be ended, for example while the system is up\n";

enum : unsigned int { MSG_TERM_FAILED = 2163, MSG_TERMINATED = 2169 };
enum : int { EXIT_NO_DAEMON = 99, EXIT_FAILED = -1 };

int run() {
    if (!CmdOpenDaemon(true, false)) return EXIT_NO_DAEMON;
    if (QRXDTerm() != 0) {
        CmdReportFailure(MSG_TERM_FAILED);
        return EXIT_FAILED;
    }
    PrtToScreen(GL(MSG_TERMINATED));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("daemntrm", argc, argv, kUsage)) return CmdExitStatus("daemntrm", -1);
    return CmdExitStatus("daemntrm", run());
}
