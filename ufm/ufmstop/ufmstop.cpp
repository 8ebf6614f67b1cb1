// ufmstop: ends the UFM process with the terminate request, as the last step
// of the daemon's stop list or by hand. The exit code is the result of the
// sign-off: a terminate request that fails is told in the program trace.
#include <cstdio>

#include "cmdtools/cmdtools.h"
#include "basetool/qrxstring.h"
#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "osfacet/osutil.h"
#include "ufmclnt/ufmclnt.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kProgram[] = "ufmstop";
enum : int { MSG_SIGNON_FAILED = 4300, MSG_OPEN_FAILED = 4301, MSG_SIGNOFF_FAILED = 4302 };

#define STOP_TRACE(rc, reason, ...)                                                                         \
    QRXLog(kComponent, (rc), (reason), nullptr, 0, QRX_LOG_TRACE, 1, kProgram, "main", "", __FILE__, __LINE__, \
           __VA_ARGS__)

void daemonFailure(int number) {
    CmdSayDaemonFailure(kProgram);
    char reason[16];
    std::snprintf(reason, sizeof reason, "%d", static_cast<int>(qrxdapi_reason));
    WriteDlog("main", number, 'R', 'E', reason);
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: ufmstop\n"
        "Ends the UFM process of the instance (the logon service) with the terminate request.\n"
        "Exit code: the result of the last daemon call (0 normally); 2 for any argument,\n"
        "which stops nothing.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments(kProgram, argc, argv, kUsage)) return CMD_EXIT_USAGE;
    ProgramName = kProgram;
    QRXFuncTrace trace(kComponent, "main", __FILE__, __LINE__);
    // The user id of the record: the account name cut or padded with blanks to 8.
    UFMUserData record{};
    QRXString name;
    long pid = 0;
    OsGetUserName(name, pid);
    std::snprintf(record.UserId, sizeof record.UserId, "%-8.8s", static_cast<const char*>(name));
    record.pid = static_cast<int32_t>(pid);

    unsigned short rc = QRXDOpen();
    if (rc != 0) {
        daemonFailure(MSG_OPEN_FAILED);
        return rc;
    }
    rc = QRXDSignon(kProgram);
    if (rc != 0) {
        daemonFailure(MSG_SIGNON_FAILED);
        return rc;
    }
    int32_t terminated = UFMTerminate(&record);
    if (terminated == 0)
        STOP_TRACE(0, 0, "Info: ufmprocs successfully terminated by user %s", record.UserId);
    else
        STOP_TRACE(8, terminated, "ERROR: UFMTerminate() returned %ld", static_cast<long>(terminated));
    rc = QRXDSignoff();
    if (rc != 0) STOP_TRACE(rc, MSG_SIGNOFF_FAILED, "ERROR: QRXDSignoff() returned %d", static_cast<int>(rc));
    return rc;
}
