// procstrt: asks the daemon of the instance to start one configured process,
// with an argument text of its own; the outcome is printed, logged to the
// diagnosis log and the program trace, and told by the exit status.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdtools/cmdtools.h"
#include "cpconvr/qrxgetopt.h"
#include "daemnapi/daemnapi.h"
#include "evlogwrt/evlogwrt.h"
#include "loglibry/loglibry.h"

namespace {

const char kUsage[] =
    "\nprocstrt - start a ZIBOL process via the ZIBOL daemon\n\n"
    "Usage:          procstrt -p <ProcessName> [-a <Argument List>]\n\n"
    "where\n"
    "<ProcessName>   Name of ZIBOL process to start\n"
    "<ArgumentList>  List of arguments for process.\n"
    "                Use quotation marks for more than one argument.\n"
    "\nExit status:\n"
    "  0    the process was started\n"
    "  8    the daemon cannot be reached; the process name (at most 12 characters)\n"
    "       or the argument list (at most 19 characters) is too long; or the\n"
    "       daemon refused or failed the start\n"
    "  12   the daemon went away while it was asked\n"
    "  255  a wrong command line (no -p, an unknown option, an argument too many)\n";

enum : int { MSG_PROCESS_STARTED = 2043, MSG_PROCESS_START_FAILED = 2044 };
constexpr int kLogToDiagAndTrace = QRX_LOG_DIAG | QRX_LOG_TRACE;

int openFailure(int rc) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "procstrt: Issuing QRXDOpen() failed with rc = %d."
                  "Either wrong instance name or ZIBOL not running",
                  rc);
    QRXEventLog eventLog;
    eventLog.elfInit("procstrt");
    eventLog.elfEvent(QRX_EVT_ERROR, text);
    std::printf("\nError, QRXDOpen() failed with rc = %d.\n", rc);
    std::printf("Either wrong instance name or ZIBOL is not running.\n");
    std::fflush(stdout);
    CmdSayDaemonFailure("procstrt");
    return rc;
}

// The name as the daemon knows it: lower case, cut at the first ".exe".
std::string processName(const char* given) {
    std::string name = given;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t exe = name.find(".exe");
    if (exe != std::string::npos) name.resize(exe);
    return name;
}

int run(const char* givenName, const char* arguments) {
    int rc = QRXDOpen();
    if (rc != 0) return openFailure(rc);

    std::string name = processName(givenName);
    int pid = 0;
    rc = QRXDStartProcess(name.c_str(), arguments, &pid);
    if (rc != 0) {
        std::printf("\nStarting of Process %s failed, rc = %d.\n", name.c_str(), rc);
        std::fflush(stdout);
        CmdSayFailure("procstrt", "the daemon did not start %s (reason %d: %s)", name.c_str(), qrxdapi_reason,
                      QRXDReasonText(qrxdapi_reason));
        QRXLog("ZUSYS", rc, qrxdapi_reason, "msgcatmain.dll", MSG_PROCESS_START_FAILED, kLogToDiagAndTrace, 1,
               "PROCSTRT", "main", "QRXDStartProcess", __FILE__, __LINE__, nullptr, name.c_str(), rc);
        return rc;
    }
    std::printf("\nProcess %s successfully started.\n", name.c_str());
    std::fflush(stdout);
    QRXLog("ZUSYS", 0, 0, "msgcatmain.dll", MSG_PROCESS_STARTED, kLogToDiagAndTrace, 4, "PROCSTRT", "main",
           "QRXDStartProcess", __FILE__, __LINE__, nullptr, name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = nullptr;
    const char* arguments = nullptr;
    bool usage = argc > 1 && std::strcmp(argv[1], "--help") == 0;
    bool bad = false;
    int option;
    while (!usage && (option = QRXGetopt(argc, argv, "p:a:?")) != -1) {
        if (option == 'p')
            name = optarg;
        else if (option == 'a')
            arguments = optarg;
        else if (optopt == 'p' || optopt == 'a' || optopt == '?')
            usage = true;  // -? or a missing value
        else
            usage = bad = true;
    }
    if (!usage && optind < argc) bad = true;  // an argument too many
    if (bad) {
        // An unknown option must not start a process it was not asked for.
        std::fputs(kUsage, stderr);
        return CmdExitStatus("procstrt", -1);
    }
    if (usage) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (!name) {
        // Without a process there is nothing to do: a wrong call.
        std::fputs(kUsage, stderr);
        CmdSayFailure("procstrt", "no process named: give -p <ProcessName>");
        return CmdExitStatus("procstrt", -1);
    }
    return CmdExitStatus("procstrt", run(name, arguments));
}
