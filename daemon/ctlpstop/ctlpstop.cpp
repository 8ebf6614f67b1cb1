// ctlpstop: the stop list's counterpart of ctlpstrt: the daemon sends signal 15
// to every running ctlpstrt of the instance.
#include <cstdarg>
#include <cstdio>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"

namespace {

// The format attribute lets the compiler check each call's arguments against its format string;
// text beyond 511 characters is cut off.
void trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(int level, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXProgTrace("     ", level, "ctlpstop", "main()", "", 0, 0, __FILE__, __LINE__, text);
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: ctlpstop\n"
        "Ends the control start process of the instance; run by the daemon's stop list.\n";
    // Help and argument errors are settled before the daemon is contacted, so both work without
    // one; refused arguments end with 1, daemon failures with 12.
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("ctlpstop", argc, argv, kUsage)) return 1;
    unsigned short rc = QRXDOpen();
    if (rc != 0) {
        trace(1, "QRXDOpen failed (rc=%d, rs=%d)", rc, qrxdapi_reason);
        CmdSayDaemonFailure("ctlpstop");
        return 12;
    }
    trace(4, "Stop program 'qrxsipcs' started");
    rc = QRXDSignon("ctlpstop");
    if (rc != 0) {
        trace(1, "%s\n(rc=%d rs=%d from QRXDSignon)", ucaQRXDErrorMessage, rc, qrxdapi_reason);
        CmdSayDaemonFailure("ctlpstop");
        return 12;
    }
    int status = 0;
    // In ctlpstrt, signal 15 runs sig_term, which closes the semaphore, signs off and exits;
    // nothing here waits for that end.
    rc = QRXDSigToInstances("ctlpstrt", 15);
    // A failure is only remembered, so the ready report and the signoff still take place and the
    // program then ends with 12.
    if (rc != 0) {
        trace(1, "QRXDSigToInstances failed (rc=%d, rs=%d)", rc, qrxdapi_reason);
        status = 12;
    }
    QRXDSendReady();
    rc = QRXDSignoff();
    if (rc != 0) {
        trace(1, "QRXDSignoff failed (rc=%d, rs=%d)", rc, qrxdapi_reason);
        return 12;
    }
    return status;
}
