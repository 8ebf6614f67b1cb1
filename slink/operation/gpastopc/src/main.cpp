// gpastopc: asks a running RERID Avod to stop in an orderly way by setting the
// stop byte of the LT table header. No arguments, no output, exit code 0 in
// every case except a failed resolution of the segment's name.

#include "basetool/cmdargs.h"
#include "daemnapi/daemnapi.h"
#include "usereqs/segments.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: gpastopc\n"
        "Asks a running RERID Avod to stop: sets the stop byte of its LT table, which\n"
        "ends the protocol engine slengine. Without a running RERID Avod it changes\n"
        "nothing. It needs QRXD_IPC_DIR of the instance. Exit code 0.\n"
        "Any argument is refused with exit code 2, and nothing is stopped.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("gpastopc", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    if (QRXDOpen() != 0 || QRXDSignon("gpastopc") != 0) return 0;
    void* handle = nullptr;
    if (auto* head = static_cast<ltthead_s*>(get_adr_shr("GPA_SEG_LTT", &handle))) head->stop = 1;
    QRXDSignoff();
    return 0;
}
