// slengine: the protocol engine of the RERID Avod, started by the message
// process; it takes no arguments.
#include "basetool/cmdargs.h"
#include "engine.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: slengine\n"
        "The protocol engine of the RERID Avod, started by the message process slinkgpa,\n"
        "whose LT table and pipes it needs. It takes no arguments: any is refused with\n"
        "exit code 2. Exit code 12 when what it needs is not there.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("slengine", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    return fjkEngineMain();
}
