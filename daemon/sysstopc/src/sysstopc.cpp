// sysstopc: stops the system of the instance through its daemon, normally or
// with -f by force (a running process cannot hold a forced stop off), printing
// the daemon's console lines while the stop runs and, when it fails, what the
// instance's processes wrote to the diagnosis log meanwhile; the outcome is
// told by the exit status, which scripts test.
#include <cstdio>
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "cpconvr/qrxgetopt.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"

namespace {

const char kUsage[] =
    "\nsysstopc - stop the ZIBOL system via the ZIBOL daemon\n\n"
    "Usage:          sysstopc [-f]\n\n"
    "where\n"
    "-f              Stop by force: processes that hold the stop off are stopped too.\n\n"
    "The daemon is the one of the instance named by QRXD_IPC_DIR.\n\n"
    "Exit status:\n"
    "  0    the system is stopped\n"
    "  99   the daemon cannot be reached\n"
    "  255  (-1) the stop failed, a running process holds it off (its reason is\n"
    "       printed), or the option is unknown\n";

enum : unsigned int { MSG_STOP_FAILED = 2162, MSG_STOPPED = 2168 };
enum : int { EXIT_NO_DAEMON = 99, EXIT_FAILED = -1 };

int run(bool force) {
    if (!CmdOpenDaemon(true, false)) return EXIT_NO_DAEMON;
    if (force) {
        if (QRXDShutdown(1) != 0) {
            PrtToScreen(GL(MSG_STOP_FAILED));
            CmdPrintDiagnosis();
            return EXIT_FAILED;
        }
        return 0;
    }
    if (QRXDStop() != 0) {
        // A process that holds the stop off: the daemon's explanation says it all.
        if (qrxdapi_reason == QRXD_RC_HELD_OFF)
            PrtToScreen(ucaQRXDErrorMessage);
        else {
            CmdReportFailure(MSG_STOP_FAILED);
            CmdPrintDiagnosis();
        }
        return EXIT_FAILED;
    }
    PrtToScreen(GL(MSG_STOPPED));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // -h and -? are unknown options here, as every option but -f.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    bool force = false;
    int option;
    while ((option = QRXGetopt(argc, argv, "f")) != -1) {
        if (option == 'f') {
            force = true;
        } else {
            std::fputs(kUsage, stderr);
            return CmdExitStatus("sysstopc", EXIT_FAILED);
        }
    }
    if (optind < argc) {
        // An argument too many: stop nothing that was not asked for.
        std::fprintf(stderr, "sysstopc: unknown option or argument \"%s\"\n", argv[optind]);
        std::fputs(kUsage, stderr);
        return CmdExitStatus("sysstopc", EXIT_FAILED);
    }
    return CmdExitStatus("sysstopc", run(force));
}
