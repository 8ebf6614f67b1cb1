// The shared steps of the system command tools (see cmdtools.h).
#include "cmdtools/cmdtools.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"

enum : unsigned int { CMD_MSG_NO_DAEMON = 2159 };

bool CmdOpenDaemon(bool printDaemonOutput, bool retry) {
    if (printDaemonOutput) QRXDPrintDaemonOutput();
    if (QRXDOpen() == 0) return true;
    if (retry && qrxdapi_reason == QRXD_RS_NO_DAEMON) {
        sleep(1);
        if (QRXDOpen() == 0) return true;
    }
    CmdReportFailure(CMD_MSG_NO_DAEMON);
    std::fflush(stdout);
    CmdSayDaemonFailure(program_invocation_short_name);
    return false;
}

void CmdSayDaemonFailure(const char* program) {
    // Without QRX_PATH the operator text is only the catalogue's complaint, cut
    // to the text's length: the cause is said instead.
    const char* root = std::getenv("QRX_PATH");
    std::string text = root && *root ? ucaQRXDErrorMessage : "QRX_PATH is not set, so no message text can be read";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    const int reason = qrxdapi_reason;
    if (text.empty())
        CmdSayFailure(program, "the daemon cannot be used (reason %d: %s)", reason, QRXDReasonText(reason));
    else
        CmdSayFailure(program, "the daemon cannot be used (reason %d: %s): %s", reason, QRXDReasonText(reason),
                      text.c_str());
}

void CmdReportFailure(unsigned int number) {
    const int reason = qrxdapi_reason;
    PrtToScreen(GL(number));
    if (ucaQRXDErrorMessage[0] != '\0') PrtToScreen(ucaQRXDErrorMessage);
    // A steering command that the daemon refused for its sender's account:
    // who may give it.
    if (reason == QRXD_RC_NOT_ACCEPTED) {
        const char* owner = QRXDQueryText(QRXD_QU_INST_OWNER);
        struct passwd pw{}, *found = nullptr;
        char buf[1024];
        const bool named = getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr;
        std::fprintf(stderr,
                     "Only the system operator may start or stop the system or its processes: root, the account "
                     "the daemon runs under, or the instance's owner %s; %s (user id %u) is none of them.\n",
                     owner != nullptr && *owner ? owner : "(none)", named ? pw.pw_name : "this account",
                     static_cast<unsigned>(getuid()));
        std::fflush(stderr);
        qrxdapi_reason = reason;
    }
}

int CmdExitStatus(const char* program, int code) {
    if (code < 0 || code > 255) {
        std::fprintf(stderr, "%s: exit status %d\n", program, code);
        std::fflush(stderr);
    }
    return code & 0xFF;
}

int CmdStartSystem(unsigned short (*start)(), unsigned int failedMessage, unsigned int startedMessage,
                   const char* otherMode) {
    enum : int { EXIT_NO_DAEMON = 99, EXIT_OTHER_MODE = 88, EXIT_NOT_IDLE = 108 };
    if (!CmdOpenDaemon(true, true)) return EXIT_NO_DAEMON;
    if (start() != 0) {
        int reason = qrxdapi_reason;
        CmdReportFailure(failedMessage);
        if (reason == QRXD_RC_WRONG_STATE) {
            const char* mode = QRXDQueryText(QRXD_QU_MODE);
            return mode && std::strcmp(mode, otherMode) == 0 ? EXIT_OTHER_MODE : EXIT_NOT_IDLE;
        }
        return reason - 800;
    }
    PrtToScreen(GL(startedMessage));
    return 0;
}
