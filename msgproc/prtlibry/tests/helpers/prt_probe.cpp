// A probe that asks the printing library for defaults and printer names in a
// process of its own, so that a test can give it an account database (the
// user's home directory) and environment of its own. Commands:
//   default            the user's default printer
//   defined [SYSPRT]   the printer to use; SYSPRT the system data's default
//   names              the printer names of the machine, one per line
// Each answer is one line "name=<text>" or "name=(none)".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "btdaemon.h"
#include "ctltabls/ctltabls.h"
#include "prtlibry/prtlibry.h"

namespace {

int controlTables(const char* systemPrinter) {
    bttest::installSelfDaemon();
    RCODES rc{};
    const char* path = std::getenv("QRX_PATH");
    const std::string sample = std::string(path != nullptr ? path : ".") + "/samples/smi/";
    if (BTLoadSMIFile(sample.c_str(), &rc) != 0) return 1;
    BTSysData sys{};
    if (BTAccess(TID_SYSDATA, &sys, 0, nullptr, &rc) != 0) return 1;
    std::memset(sys.printQueue, 0, sizeof sys.printQueue);
    std::snprintf(sys.printQueue, sizeof sys.printQueue, "%s", systemPrinter);
    return BTWrite(TID_SYSDATA, &sys, &rc) != 0 ? 1 : 0;
}

void say(const char* what, const char* value) { std::printf("%s=%s\n", what, value != nullptr ? value : "(none)"); }

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "default") {
        say("default", p_GetPrtDefault());
    } else if (command == "defined") {
        if (controlTables(argc > 2 ? argv[2] : "") != 0) {
            std::printf("control tables not loaded\n");
            return 2;
        }
        say("defined", p_GetDefinedPrinter());
    } else if (command == "names") {
        std::list<QRXString> names;
        QRXPrinterInfo::GetPrinterNames(names);
        for (const QRXString& n : names) say("name", n);
    } else {
        return 2;
    }
    return 0;
}
