// qvlogchild: a process of type 2 that logs through its parent's log server.
//   qvlogchild PID N      N records with a long insert, then "SENT"
//   qvlogchild PID none   the client without a mailslot: "THREW <number>"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvattach/bzvexcept.h"
#include "qvattach/bzvlog.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const unsigned long parent = std::strtoul(argv[1], nullptr, 10);
    BzvSetLogLevel(4);
    try {
        BzvLogClient client(parent, 2, nullptr);
        if (std::strcmp(argv[2], "none") == 0) {
            std::printf("OPENED\n");
            return 0;
        }
        const int n = std::atoi(argv[2]);
        for (int i = 0; i < n; ++i)
            client.log(BZV_LOG_ERROR, "Child", "send(int)", __LINE__, 4107,
                       {"child-" + std::to_string(i) + "-" + std::string(600, 'c')});
        std::printf("SENT\n");
    } catch (const BZVQVIA_PrimException& e) {
        std::printf("THREW %d\n", e.number());
    }
    return 0;
}
