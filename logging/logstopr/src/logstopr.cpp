// logstopr: asks the log server of the instance to end. The server writes
// every record still in its queue, then ends.
//
// Usage: logstopr
// Exit status: 0 when the stop request was sent; -1 (255) without the daemon
// or its sign-on; 12 when the request could not be sent.
#include <cstdio>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"

namespace {

void trace(const char* function, int rc, int reason, const char* text) {
    QRXLog("ZUSYS", rc, reason, nullptr, 0, QRX_LOG_TRACE, 1, "logstopr", function, "", __FILE__, __LINE__, "%s", text);
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: logstopr\n"
        "Ends the log server (logservr) of the instance; run by the daemon's stop list.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("logstopr", argc, argv, kUsage)) return 1;
    if (QRXDOpen() != 0) {
        printf(" %s %d \n", ucaQRXDErrorMessage, qrxdapi_reason);
        fflush(stdout);
        CmdSayDaemonFailure("logstopr");
        trace("QRXDOpen", 12, qrxdapi_reason, "QRXDOpen() failed");
        return -1;
    }
    if (QRXDSignon("logstopr") != 0) {
        printf(" %s %d \n", ucaQRXDErrorMessage, qrxdapi_reason);
        fflush(stdout);
        CmdSayDaemonFailure("logstopr");
        trace("QRXDSignon", 12, qrxdapi_reason, "QRXDSignon() failed");
        return -1;
    }
    int rc = stop_zaru();
    if (rc != 0) {
        printf(" The stop request could not be sent to the log server %d \n", rc);
        trace("stop_zaru", rc, 0, "The stop request could not be sent to the log server");
    }
    QRXDSignoff();
    return rc;
}
