// gpastopc: asks a running RERID Avod to stop in an orderly way by setting the
// stop byte of the LT table header. No arguments; exit code 0 once the stop
// byte is set or no RERID Avod runs (said on standard error), 1 when the
// daemon cannot be used.

#include <cstdlib>

#include "basetool/cmdargs.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "usereqs/segments.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: gpastopc\n"
        "Asks a running RERID Avod to stop: sets the stop byte of its LT table, which\n"
        "ends the protocol engine slengine. Without a running RERID Avod it changes\n"
        "nothing. It needs QRXD_IPC_DIR of the instance. Exit code 0, 1 when the\n"
        "daemon cannot be used.\n"
        "Any argument is refused with exit code 2, and nothing is stopped.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("gpastopc", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    if (QRXDOpen() != 0 || QRXDSignon("gpastopc") != 0) {
        CmdSayDaemonFailure("gpastopc");
        return EXIT_FAILURE;
    }
    void* handle = nullptr;
    if (auto* head = static_cast<ltthead_s*>(get_adr_shr("GPA_SEG_LTT", &handle))) head->stop = 1;
    else CmdSayFailure("gpastopc", "no RERID Avod runs (its LT table is not there): nothing to stop");
    QRXDSignoff();
    return 0;
}
