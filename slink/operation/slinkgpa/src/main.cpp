// slinkgpa: the message process of the RERID Avod, started by the daemon at
// the operating GUI's request; it takes no arguments.
#include <cstdio>
#include <cstring>

#include "basetool/cmdargs.h"
#include "gpa.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: slinkgpa\n"
        "The message process of the RERID Avod. The daemon starts it when the operating\n"
        "program asks for it; it waits for the INIT command on the GPA command pipe,\n"
        "starts the protocol engine slengine and carries the operator's commands to it.\n"
        "It needs QRXD_IPC_DIR and QRX_PATH of the instance. Exit code 0 after\n"
        "TERMINATE, 12 when the daemon cannot be reached or the process ends abnormally.\n"
        "It takes no arguments: any is refused with exit code 2, and nothing is started.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("slinkgpa", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    return gpaMain();
}
