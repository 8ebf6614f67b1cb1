// Test helper: mq_creator <queue name> <group> [any]
// Creates the queue (exclusive; with "any": opens or creates it once a line
// "go" has come on its standard input), prints "READY <rc>", then obeys lines on its
// standard input: "close" (prints "CLOSED <rc>"), "send <type> <text>" (prints
// "SENT <rc>"), "rcv <type> <timeout>" (prints "RESULT <rc> <last error> <type>"),
// "leaderexit" (prints "LEADER EXITS"; the main thread ends alone, and a second
// thread keeps the process and its queue until it is killed).
// It ends at the end of its input.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/msgqueue.h"

int main(int argc, char** argv) {
    if (argc < 3) return 99;
    QRXOSMessageQueue q;
    const bool any = argc > 3 && std::strcmp(argv[3], "any") == 0;
    std::string line;
    if (any && !(std::getline(std::cin, line) && line == "go")) return 98;
    long rc = q.msgget(argv[1], any ? MSGQ_IPC_CREAT : MSGQ_IPC_CREAT | MSGQ_IPC_EXCL | 0660, argv[2]);
    std::printf("READY %ld\n", rc);
    std::fflush(stdout);
    if (rc != 0) return 1;
    std::vector<char> buffer(MSGQ_MAX_LENGTH);
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "close") {
            std::printf("CLOSED %ld\n", q.close());
        } else if (word == "send") {
            long type = 0;
            std::string text;
            in >> type >> text;
            std::printf("SENT %ld\n", q.msgsnd(type, text.data(), static_cast<long>(text.size()), 0));
        } else if (word == "rcv") {
            long type = 0, timeout = 0;
            in >> type >> timeout;
            long n = q.msgrcv(buffer.data(), static_cast<long>(buffer.size()), type, 0, timeout);
            std::printf("RESULT %ld %ld %ld\n", n, q.getLastError(), type);
        } else if (word == "leaderexit") {
            std::printf("LEADER EXITS\n");
            std::fflush(stdout);
            std::thread([] {
                for (;;) pause();
            }).detach();
            syscall(SYS_exit, 0);
        }
        std::fflush(stdout);
    }
    return 0;
}
