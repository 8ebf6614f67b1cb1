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

#include "client.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: qvadmin NAME define|dlq|trigger|depth|show|put|quiesce|stop ...\n";
        return 2;
    }
    std::string line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? " " : "") + std::string(argv[i]);
    std::string out;
    const bool ok = vexline::adminCommand(argv[1], line, &out);
    (ok ? std::cout : std::cerr) << out << "\n";
    return ok ? 0 : 1;
}
