// tablstop: ends the control table holder: the daemon sends signal 15 to every
// running tabload of the instance.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: tablstop\n"
        "Ends the control table holder (tabload) of the instance; run by the daemon's\n"
        "stop list.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("tablstop", argc, argv, kUsage)) return 1;
    if (QRXDOpen() != 0) {
        CmdSayDaemonFailure("tablstop");
        return -1;
    }
    unsigned short rc = QRXDSignon("tablstop");
    if (rc != 0) {
        CmdSayDaemonFailure("tablstop");
        char text[QRX_MSG_BUFFER_SIZE];
        QRXGetMessage("msgcatmain", text, 2037, static_cast<int>(rc));
        QRXDiagLog("tablstop", "main()", text, "     ", '.', '.');
        return -1;
    }
    // The table holder is given a second to end. A single one is watched
    // (opened before the signal, so that a reused id cannot be waited on),
    // and the stop goes on as soon as it has ended; several, or one whose id
    // the daemon could not tell, get the whole second. Whether any tabload
    // ran is not the stop's concern.
    const int instances = QRXDQueryNumber(QRXD_QU_INSTCOUNT, "tabload");
    const bool counted = qrxdapi_reason == 0;
    const int pid = counted && instances == 1 ? QRXDQueryNumber(QRXD_QU_PID, "tabload") : 0;
    const int ended = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    const bool gone = pid > 0 && ended < 0 && errno == ESRCH;
    QRXDSigToInstances("tabload", 15);
    if (ended >= 0) {
        pollfd watch{ended, POLLIN, 0};
        int rc;
        do rc = poll(&watch, 1, 1000);
        while (rc < 0 && errno == EINTR);
        close(ended);
    } else if (!gone && !(counted && instances == 0)) {
        OsSleep(1);
    }
    return QRXDSignoff() == 0 ? 0 : -1;
}
