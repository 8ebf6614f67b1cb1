// rapitcps: the remote API server over TCP/IP. The TCP dispatcher starts one
// process per connection and hands it the connection; the process serves that
// conversation from its first record to the deallocation and ends.
//
//   rapitcps <socket handle> <IPC directory> [TS=0..3] [TP=<log directory>] [TCP=DELAY] [TD]
//   <IPC directory>/rapitcps [trace | /<log directory>/] [delay]    (the connection on standard input)
#include <cstdio>
#include <cstring>

#include "basetool/cmdargs.h"
#include "tciconv.h"
#include "traphndl/traphndl.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: rapitcps <socket handle> <IPC directory> [TS=<trace level 0..3>] [TP=<log directory>]\n"
        "                [TCP=DELAY] [TD]\n"
        "Serves one remote API conversation on the connection that the TCP dispatcher (netstrtr)\n"
        "hands over as <socket handle>. Configure it as a line of qrxinetd.cfg, for example\n"
        "  qrxrapi stream tcp nowait root rapitcps <IPC directory> TS=1\n"
        "Exit code: the conversation's return code (low 8 bits); 1 for invalid arguments, 2 for an\n"
        "unknown option or a failed set-up.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("rapitcps", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    static QRXTrapHandler trap;
    static TciContext c;
    if (!TciArguments(c, argc, argv)) return 1;
    if (!TciSetup(c)) return 2;
    TciConversation(c);
    return c.error.rc & 0xFF;
}
