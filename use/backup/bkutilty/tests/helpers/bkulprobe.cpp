// Writes user log entries of key backup and restore as a program of the
// instance: signs on, then for each line "code function text3" of standard
// input (until "end") calls fUserLog and prints "R <result> <codes sent>".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "bkutilty/bklog.h"
#include "daemnapi/daemnapi.h"

namespace {

std::string sentCodes;

uint32_t respond(uint32_t code, uintptr_t) {
    sentCodes += " " + std::to_string(code);
    return BK_ANS_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (QRXDOpen() != 0) {
        std::printf("sign-on failed\n");
        return 3;
    }
    fLogSetCtl("msgcatmain");
    fLogOpen(argc > 1 ? argv[1] : nullptr, nullptr);
    fSetULogUserId("operator0123456789");
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line != "end") {
        std::istringstream words(line);
        int code = 0;
        std::string function, text3;
        words >> code >> function >> text3;
        sentCodes.clear();
        const int32_t rc = fUserLog(static_cast<uint8_t>(code), function.c_str(), "SWIFT key data V2  ",
                                    "Starting Backup with KMA", text3.c_str(), respond);
        std::printf("R %d%s\n", rc, sentCodes.c_str());
        std::fflush(stdout);
    }
    fLogClose();
    return 0;
}
