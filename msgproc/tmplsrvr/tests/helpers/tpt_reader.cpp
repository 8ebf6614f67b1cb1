// A reader of the template area for the tests: opens the area as every reader
// does and enters or leaves it as its standard input says, one line each
// ("enter", "leave", "quit"); answers "R <n> rc=<result>" per line.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "tmplsrvr/tptshare.h"

int main() {
    std::printf("PID %d\n", static_cast<int>(getpid()));
    long rc = QRXDOpen();
    TptObjects objects;
    if (rc == 0) rc = TptOpenForReading(objects);
    std::printf("OPEN rc=%ld\n", rc);
    std::fflush(stdout);
    std::string line;
    for (int n = 1; std::getline(std::cin, line); ++n) {
        if (line == "quit") break;
        long result = -1;
        if (line == "enter")
            result = TptEnterRead(objects);
        else if (line == "leave")
            result = TptLeaveRead(objects);
        std::printf("R %d rc=%ld\n", n, result);
        std::fflush(stdout);
    }
    TptCloseObjects(objects);
    return 0;
}
