// Command names of the daemon protocol and the plausibility test of a command's
// sender, shared by the daemon and the daemon API.
#include "daemnapi/protocol.h"

#include <cstdlib>

#include "basetool/settingms.h"
#include "osfacet/signals.h"

const char* GetCmdString(unsigned short code) {
    static const char* const names[] = {
        "REGP",  "REGR",    "DREGR", "DREGP",  "CLDD",   "TIMTC", "STOP",   "STRT",    "STOPL",
        "STRTL", "QUERY",   "DELR",  "TERM",   "SIGINST", "READY", "SIGPROC", "TOUCH",  "CONF",
        "KILLP", "VALSET",  "SETFG", "CLRFG",  "FORCE",  "STATUS", "PRCDIED", "FATAL", "STRTPRC",
    };
    if (code < QRXD_CMD_REGP || code > QRXD_CMD_STRTPRC) return "unknown";
    return names[code - 1];
}

bool QrxdSenderValid(const QrxdMsg& msg) {
    if (msg.lPid <= 0 || msg.lMsgType != msg.lPid) return false;
    // Signal 0 tests the sender's alive semaphore, which every process of the
    // system holds until it ends. Only its "gone" counts: a test that cannot
    // be made (signals not usable here, the semaphore not to be opened) says
    // nothing against the sender.
    if (!localSignals || localSignals->kill(msg.lPid, QRX_SIG_ALIVE) == 0) return true;
    return localSignals->getLastError() != QRX_OS_PRC_GONE;
}

long QrxdSecondMs() {
    static const long ms = SettingMs("QRXD_SECOND_MS", 10, 1000, 1000);
    return ms;
}
