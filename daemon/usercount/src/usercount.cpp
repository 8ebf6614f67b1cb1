// usercount: tells by its exit status how many users are logged on to user and
// function management, for scripts that must not stop a system in use.
#include <unistd.h>

#include <cstdio>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "ufmclnt/ufmclnt.h"

namespace {

// Opens the daemon API, asks user and function management for its count and turns the answer into
// the exit status. run() hands back one int for both outcomes: zero or more is the count, below
// zero a status that failureStatus() chose. main() goes by that sign alone.
const char kUsage[] =
    "\nusercount - number of users logged on to ZIBOL, as the exit status\n\n"
    "Usage:          usercount\n\n"
    "The instance is the one named by QRXD_IPC_DIR.\n\n"
    "Exit status:\n"
    "  n    n users are logged on (from 256 users on, the number in 8 bits;\n"
    "       the full number is then printed on standard error)\n"
    "  255  (-1) user and function management is not reachable\n"
    "  254  (-2) no daemon is running\n"
    "  253  (-3) access to the daemon is denied\n"
    "  1    (-255) any other failure\n";

// Each value is negative so that run() can return it without its being taken for a count.
enum : int { EXIT_NO_UFM = -1, EXIT_NO_DAEMON = -2, EXIT_ACCESS_DENIED = -3, EXIT_OTHER = -255 };

// Takes codes from two sources, the daemon API and the user count call, so the listed values must
// differ; an unlisted code becomes EXIT_OTHER.
int failureStatus(int code) {
    switch (code) {
        case UFM_RC_NO_SERVER: return EXIT_NO_UFM;
        case QRXD_RS_NO_DAEMON: return EXIT_NO_DAEMON;
        case QRXD_RS_ACCESS_DENIED: return EXIT_ACCESS_DENIED;
        default: return EXIT_OTHER;
    }
}

// What a failure status means, for its line on standard error.
const char* failureText(int status) {
    switch (status) {
        case EXIT_NO_UFM: return "user and function management (ufmprocs) is not reachable";
        case EXIT_NO_DAEMON: return "no daemon is running in the instance of QRXD_IPC_DIR";
        case EXIT_ACCESS_DENIED: return "access to the daemon is denied";
        default: return "the number of users could not be read";
    }
}

int run() {
    // The reason is read from qrxdapi_reason here, whereas the count call below returns its code
    // directly.
    if (QRXDOpen() != 0) return failureStatus(qrxdapi_reason);
    UFMUserData session{};
    session.pid = static_cast<int32_t>(getpid());
    int count = 0;
    int32_t rc = UFMGetNumberOfUsers(&count, &session);
    if (rc != UFM_RC_OK) return failureStatus(rc);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("usercount", argc, argv, kUsage)) return CmdExitStatus("usercount", EXIT_OTHER);
    const int result = run();
    if (result >= 0) return CmdExitStatus("usercount", result);
    // A script sees only the low 8 bits, so both forms are printed: -3 appears with 253, -255 with
    // 1.
    CmdSayFailure("usercount", "%s (exit status %d, %d in 8 bits)", failureText(result), result, result & 0xFF);
    return result & 0xFF;
}
