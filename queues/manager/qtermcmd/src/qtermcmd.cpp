// qtermcmd: the terminate tool of queue management. It signs on to the daemon
// and has every request processor killed and the queue management server
// stopped. It ends with 0 once the request is sent (the outcome is in the
// traces), with 12 when the daemon cannot be used.
#include <cstdio>
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "qmanager/qmanager.h"

namespace {

constexpr char kProgram[] = "qtermcmd";
constexpr char kBlankComponent[] = "     ";
// The daemon could not be used: nothing was sent (the trace entry's code).
constexpr int kExitDaemonFailed = 12;

void failure(int rc, int reason, const char* text) {
    QRXProgTrace(kBlankComponent, 1, kProgram, "MAIN", "", rc, reason, __FILE__, __LINE__, text);
    CmdSayDaemonFailure(kProgram);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: qtermcmd\n"
                     "  Kills the request processors and stops the queue management server of the\n"
                     "  instance named by QRXD_IPC_DIR. Exit code 0 once the request is sent, 12\n"
                     "  when the daemon cannot be used (said on standard error), 1 for any argument.\n");
        return help ? 0 : 1;
    }
    if (int rc = QRXDOpen(); rc != 0) {
        failure(kExitDaemonFailed, rc, ucaQRXDErrorMessage);
        return kExitDaemonFailed;
    }
    if (int rc = QRXDSignon(kProgram); rc != 0) {
        failure(kExitDaemonFailed, rc, ucaQRXDErrorMessage);
        return kExitDaemonFailed;
    }
    qmgt_terminate();
    if (QRXDSignoff() != 0) failure(4, qrxdapi_reason, "qtermcmd Signoff failed");
    return 0;
}
