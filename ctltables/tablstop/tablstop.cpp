// tablstop: ends the control table holder: the daemon sends signal 15 to every
// running tabload of the instance.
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
    // Whether any tabload ran is not the stop's concern.
    QRXDSigToInstances("tabload", 15);
    OsSleep(1);
    return QRXDSignoff() == 0 ? 0 : -1;
}
