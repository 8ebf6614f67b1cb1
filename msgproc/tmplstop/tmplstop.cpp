// tmplstop: ends the template server by putting the stop request into its
// queue. It does not wait for the server; when the server is down, the queue
// it makes for the request goes again with it.
#include <cstdio>
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "tmplsrvr/tptshare.h"

namespace {

// Signs on to the daemon, gets the template server's queue, puts one stop request into it and
// signs off. Each step needs the one before, so main takes back only what it has reached: a queue
// that cannot be had costs a sign-off, and a failed send also closes the queue.
const char* const kModule = "tmplstop";

enum : int { EXIT_FAILED = 12 };

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: tmplstop\n"
        "Ends the template server of the instance: puts the stop request into its queue\n"
        "TMPLT_MSG_QUEUE and ends without waiting for the server. Exit code 0; -1 when the\n"
        "daemon cannot be reached or the sign-on or sign-off fails; 12 when the request\n"
        "could not be sent.\n";
    // Both checks come before QRXDOpen, so a help call or a wrong argument (status 1) never
    // reaches the daemon.
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("tmplstop", argc, argv, kUsage)) return 1;
    QRXFuncTrace ft("ZUSYS", "main", __FILE__, __LINE__);
    unsigned short rc = QRXDOpen();
    if (rc != 0) return TptDaemonFailed(kModule, rc, "QRXDOpen");
    TptLog(kModule, 0, 0, "main", "Open to ZIBOL daemon was successful");
    rc = QRXDSignon("tmplstop");
    if (rc != 0) return TptDaemonFailed(kModule, rc, "QRXDSignon");
    TptLog(kModule, 0, 0, "main", "Signon to ZIBOL daemon was successful");

    QRXDOSMessageQueue queue;
    if (TptGetMQHandle(kModule, "TMPLSRVR", queue) != 0) {
        QRXDSignoff();
        return EXIT_FAILED;
    }
    // The braces zero the whole record, so template_id and the bytes behind "DAEMON" go out as
    // zeros.
    TptRequest request{};
    request.request_id = TPT_REQ_STOP;
    std::strcpy(request.user_id, "DAEMON");
    if (queue.msgsnd(0, &request, sizeof request, 0) != 0) {
        TptLog(kModule, 12, queue.getLastError(), "main", "Unable to send the stop request to the template server. RC = %ld.",
               queue.getLastError());
        queue.close();
        QRXDSignoff();
        return EXIT_FAILED;
    }
    // The request is already in the queue here: a failed sign-off changes the exit code but does
    // not call the stop back.
    rc = QRXDSignoff();
    if (rc != 0) {
        queue.close();
        return TptDaemonFailed(kModule, rc, "QRXDSignoff");
    }
    queue.close();
    return 0;
}
