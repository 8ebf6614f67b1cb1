// A configured process for the end-to-end tests of the command tools: started
// by the daemon, it signs on under its name and runs until signal 15, then
// signs off and ends. Usage:
//   cmd_proc <name> [ready] [flag=<message number>] [fail=<reason>]
//     ready   report ready after the sign-on
//     flag=N  hold off a normal stop with catalogue message N
//     fail=R  write the diagnosis record "cmd_proc cannot start: reason R"
//             and end before the sign-on, as a process that fails at its start
//   cmd_proc stop <name>...  (a stop-list program) send signal 15 to every
//                            running instance of the names through the daemon
// It ends by itself after two minutes, so that no test leaves it behind.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "osfacet/signals.h"

namespace {

std::atomic<bool> stopRequested{false};

void onTerm(int) { stopRequested = true; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || QRXDOpen() != 0) return 2;
    if (std::strcmp(argv[1], "stop") == 0) {
        int rc = 0;
        for (int i = 2; i < argc; ++i)
            if (QRXDSigToInstances(argv[i], 15) != 0) rc = 3;
        return rc;
    }
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("fail=", 0) == 0) {
            const std::string text = "cmd_proc cannot start: reason " + arg.substr(5);
            QRXDiagLog("CMD_PROC", "main", text.c_str(), "ZUSYS", ' ', 'E');
            return 5;
        }
    }
    localSignals->signal(15, onTerm);
    if (QRXDSignon(argv[1]) != 0) return 4;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "ready") QRXDSendReady();
        if (arg.rfind("flag=", 0) == 0) QRXDSetFlag(1, std::atoi(arg.c_str() + 5));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!stopRequested && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QRXDSignoff();
    return 0;
}
