// Test helper: mq_receiver <queue name> <type> <timeout ms>
// Opens the queue, prints "OPENED <rc>", blocks in one receive and prints
// "RESULT <rc> <last error> <type> <text>"; then waits for a line on its input
// (so a test decides when the opener goes) and ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "osfacet/msgqueue.h"

int main(int argc, char** argv) {
    if (argc < 4) return 99;
    QRXOSMessageQueue q;
    long rc = q.msgget(argv[1], 0, nullptr);
    std::printf("OPENED %ld\n", rc);
    std::fflush(stdout);
    if (rc != 0) return 1;
    long type = std::atol(argv[2]);
    std::vector<char> buffer(MSGQ_MAX_LENGTH);
    long n = q.msgrcv(buffer.data(), static_cast<long>(buffer.size()), type, 0, std::atol(argv[3]));
    std::string text = n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string("-");
    std::printf("RESULT %ld %ld %ld %s\n", n, q.getLastError(), type, text.c_str());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
