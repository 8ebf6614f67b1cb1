// Test helper of the log viewers: signs on to the daemon, holds the diagnosis
// log's semaphore object (so that the viewers can open it) and acts on lines of
// its standard input:
//   diag <component> <c1><c2> <text>   one record through the logging library
//                                      (the consoles get signal 30); "_" in the
//                                      component stands for a blank
//   hold <ms>                          takes the semaphore for ms ("held", "released")
//   try <ms>                           waits at most ms for it ("taken" / "timeout")
//   signal <n>                         signal n to the message consoles, through the daemon
//   quit
// Usage: diagwriter <path of the diagnosis log>. Prints "ready" first.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "loglibry/loglibry.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (QRXDOpen() != 0 || QRXDSignon("diagwrit") != 0) {
        printf("daemon failed %d\n", qrxdapi_reason);
        return 3;
    }
    std::string name = argv[1];
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    QRXDOSResourceSema sema;
    long rc = sema.create(name.c_str());
    if (rc != 0) {
        printf("semaphore failed %ld\n", rc);
        return 4;
    }
    printf("ready\n");
    fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "quit") break;
        if (verb == "diag") {
            std::string component, codes, text;
            in >> component >> codes;
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            for (char& c : component)
                if (c == '_') c = ' ';
            component.resize(5, ' ');
            unsigned short r = QRXDiagLog("diagwriter", "main", text.c_str(), component.c_str(), codes[0],
                                          codes.size() > 1 ? codes[1] : '.');
            printf("written %u\n", r);
        } else if (verb == "hold") {
            long ms = 0;
            in >> ms;
            if (sema.request(-1) != 0) {
                printf("hold failed\n");
            } else {
                printf("held\n");
                fflush(stdout);
                usleep(static_cast<useconds_t>(ms) * 1000);
                sema.clear();
                printf("released\n");
            }
        } else if (verb == "signal") {
            int number = 0;
            in >> number;
            printf("signalled %u\n", QRXDSigToInstances("msgconsl", number));
        } else if (verb == "try") {
            long ms = 0;
            in >> ms;
            if (sema.request(ms) == 0) {
                printf("taken\n");
                sema.clear();
            } else {
                printf("timeout\n");
            }
        }
        fflush(stdout);
    }
    QRXDSignoff();
    return 0;
}
