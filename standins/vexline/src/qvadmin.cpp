// qvadmin NAME COMMAND...: administers the queue manager NAME.
//   define local QUEUE | define alias QUEUE BASE   defines a queue
//   dlq QUEUE                                      names the dead-letter queue
//   trigger QUEUE INITQUEUE PROCESS [APPLID [DATA]] triggers "every" arrival
//   depth                                          the depth of every queue
//   show QUEUE                                     its messages: descriptor, body in hexadecimal
//   put QUEUE TEXT                                 puts a test message
//   quiesce | stop                                 quiesces or stops the manager
#include <iostream>
#include <string>

#include "basetool/cmdargs.h"
#include "client.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: qvadmin NAME COMMAND...\n"
        "Administers the running queue manager NAME:\n"
        "  define local QUEUE | define alias QUEUE BASE    defines a queue\n"
        "  dlq QUEUE                                       names the dead-letter queue\n"
        "  trigger QUEUE INITQUEUE PROCESS [APPLID [DATA]] triggers every arrival\n"
        "  depth                                           the depth of every queue\n"
        "  show QUEUE                                      its messages, body in hexadecimal\n"
        "  put QUEUE TEXT                                  puts a test message\n"
        "  quiesce | stop                                  quiesces or stops the manager\n"
        "Exit code 0 when the manager did it, 1 when it refused or cannot be reached,\n"
        "2 for a wrong command line.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    // A queue manager name never begins with "-": such a word is an option this tool does not have.
    if (argc > 1 && argv[1][0] == '-') return CmdUsageError("qvadmin", kUsage, "unknown option \"%s\"", argv[1]);
    if (argc < 3) return CmdUsageError("qvadmin", kUsage, "a queue manager name and a command are needed");
    std::string line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? " " : "") + std::string(argv[i]);
    std::string out;
    const bool ok = vexline::adminCommand(argv[1], line, &out);
    (ok ? std::cout : std::cerr) << out << "\n";
    return ok ? 0 : 1;
}
