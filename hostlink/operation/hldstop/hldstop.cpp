// hldstop: asks the daemon of the instance to send signal 15 to every running
// host link daemon hldmon, which then ends its ASPs and frees the ACT. It does
// not wait for that end. It exits non-zero when the daemon cannot be reached,
// when no hldmon holds the ACT to be stopped, or when the signal could not be
// sent, so that a stop that did nothing is not taken for one that worked.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "basetool/cmdargs.h"
#include "basetool/settingms.h"
#include "daemnapi/daemnapi.h"
#include "hlnkcomn/act.h"
#include "loglibry/loglibry.h"
#include "osfacet/setidguard.h"

namespace {

const char* kUsage =
    "Usage: hldstop\n"
    "Stops the host link daemon hldmon of the instance (signal 15 through the daemon).\n";

// The log entry of a failed daemon call, and the exit code -1.
int daemonFailed(const char* call, unsigned short rc) {
    QRXLog("ZLINK", rc, qrxdapi_reason, nullptr, 2037, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, "HLDSTOP", "main", call,
           __FILE__, __LINE__, nullptr, static_cast<int>(rc));
    CmdSayFailure("hldstop", "%s() failed with %u (reason %ld)", call, rc, static_cast<long>(qrxdapi_reason));
    return -1;
}

// The second between the signal and the sign-off, unless QRX_HLDSTOP_WAIT_MS
// sets 10 to 1000 (tests shorten it).
void pauseAfterSignal() {
    std::this_thread::sleep_for(std::chrono::milliseconds(SettingMs("QRX_HLDSTOP_WAIT_MS", 10, 1000, 1000)));
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("hldstop", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    if (unsigned short rc = QRXDOpen(); rc != 0) return daemonFailed("QRXDOpen", rc);
    if (unsigned short rc = QRXDSignon("hldstop"); rc != 0) return daemonFailed("QRXDSignon", rc);

    // Only hldmon creates the ACT and keeps it while it runs. A daemon that
    // still waits for its first ACT gets the signal all the same.
    int exitCode = 0;
    ACT_HEADER* act = nullptr;
    if (int32_t rc = AttachACT(&act); rc != 0 || act == nullptr) {
        CmdSayFailure("hldstop", "no host link daemon holds the ACT (AttachACT() returned %d)", rc);
        exitCode = -1;
    } else {
        DetachACT(act);
    }
    if (unsigned short rc = QRXDSigToInstances("hldmon", 15); rc != 0) exitCode = daemonFailed("QRXDSigToInstances", rc);
    else pauseAfterSignal();
    if (unsigned short rc = QRXDSignoff(); rc != 0) exitCode = daemonFailed("QRXDSignoff", rc);
    return exitCode;
}
