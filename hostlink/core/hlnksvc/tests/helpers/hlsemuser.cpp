// A process of a running test instance for the per-ASP semaphore tests: it
// signs on under its name and then runs one command per line of its standard
// input, answering "<command> <result>" on a line of its own:
//   check ASP     CheckIfSenderAlreadyStarted
//   stopped ASP   DeclareSenderStopped
//   ctlsema ASP   CreateCtlfileSema
//   ctlqueue      GetControlQueue, answered "ctlqueue <result> <name>"
// It signs off and ends when its input ends. Usage: hlsemuser <name>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "hlnksvc/hlnksvc.h"

int main(int argc, char** argv) {
    if (argc != 2 || QRXDOpen() != 0 || QRXDSignon(argv[1]) != 0) return 2;
    std::cout << "signed on" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, asp;
        in >> command >> asp;
        int rc = -99;
        if (command == "check") rc = CheckIfSenderAlreadyStarted(asp.c_str());
        else if (command == "stopped") rc = DeclareSenderStopped(asp.c_str());
        else if (command == "ctlsema") rc = CreateCtlfileSema(asp.c_str());
        char queue[9] = "";
        if (command == "ctlqueue") rc = GetControlQueue(queue);
        std::cout << command << ' ' << rc << (command == "ctlqueue" ? std::string(" ") + queue : "") << std::endl;
    }
    QRXDSignoff();
    return 0;
}
