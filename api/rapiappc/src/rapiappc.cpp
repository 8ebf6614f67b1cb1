// rapiappc: the remote API server over APPC. The transaction program starter
// starts one process per incoming conversation; the process serves that
// conversation from its first record to the deallocation and ends.
//
//   rapiappc <TP name> <IPC directory> [TS=0..3] [TP=<log directory>]
#include <cstdio>
#include <cstring>

#include "basetool/cmdargs.h"
#include "tpiconv.h"
#include "traphndl/traphndl.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: rapiappc <TP name> <IPC directory> [TS=<trace level 0..3>] [TP=<log directory>]\n"
        "Serves one remote API conversation over APPC, started as a transaction program by the\n"
        "transaction program starter (cpictpst) with the conversation. Configure it as a line of\n"
        "the starter's TP table, for example\n"
        "  QRXRAPI rapiappc QRXRAPI <IPC directory> TS=1\n"
        "Exit code: the conversation's return code (low 8 bits); 1 for invalid arguments, 2 for an\n"
        "unknown option or a failed set-up.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("rapiappc", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    static QRXTrapHandler trap;
    static TpiContext c;
    if (!TpiArguments(c, argc, argv)) return 1;
    if (!TpiSetup(c)) return 2;
    TpiConversation(c);
    return c.error.rc & 0xFF;
}
