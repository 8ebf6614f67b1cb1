// hlqstop: posts a shutdown request to a running queue request server of the
// host link. The server ends after it once no requestor is attached.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/cmdargs.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnksvc/qmsrv.h"
#include "loglibry/zaru.h"
#include "osfacet/osbase.h"

namespace {

// Resolves the names of the five shared objects of one server side through the daemon, then uses
// them to hand that server a single request and wait for its answer. main checks the argument,
// picks the side, signs on and fills the name table; postShutdown opens the objects, takes the
// server's turn, writes the request into the control segment and reads the result from it. Daemon
// open, sign-on, name lookup, request and sign-off must run in that order. A failed lookup skips
// the request but still signs off.
const char* kUsage =
    "Usage: hlqstop <requester name>\n"
    "Stops the host link's queue request server: a requester name beginning with OZWASI names the\n"
    "inbound server, any other the outbound one.\n";

// Indexes both kRoles and the names table that main fills with the same loop counter, so the order
// here and in kRoles must stay the same.
enum Name { kServFree, kControlSegment, kControlSem, kRequFinis, kRequStart };
const char* kRoles[5] = {"SERVFREE_SEMA", "CONTROL_SEGMENT", "CONTRLSEG_SEMA", "REQUFINIS_SEMA", "REQUSTART_SEMA"};

// Posts the request: 0 done; else what failed (traced).
int postShutdown(char names[5][120], const char* argument) {
    // Handles start as null because the opens below stop at the first failure; the cleanup closes
    // just those that were obtained.
    void* shm = nullptr;
    void* address = nullptr;
    if (OsGetNamedSharedMem(names[kControlSegment], &address, &shm) != 0) {
        WritePlogf(1, "StopOzwQmSrv", 8050, 8, "OsGetNamedSharedMem(), rc=%ld", static_cast<long>(OsNamedSharedMemLastError()));
        CmdSayFailure("hlqstop", "the queue request server %s does not run (OsGetNamedSharedMem(), rc=%ld)", argument,
                      static_cast<long>(OsNamedSharedMemLastError()));
        return 8;
    }
    auto* control = static_cast<OzwQmSrvControlSegment*>(address);
    void *servFree = nullptr, *controlSem = nullptr, *requFinis = nullptr, *requStart = nullptr;
    int rc = 0;
    int32_t created = 0;
    if (CreateOpenSem(names[kServFree], &servFree, &created) != 0 || OpenEventSem(names[kRequFinis], &requFinis) != 0 ||
        OpenEventSem(names[kRequStart], &requStart) != 0 || OpenSem(names[kControlSem], &controlSem) != 0) {
        rc = 8;
    } else {
        if (!created) WritePlogf(4, "StopOzwQmSrv", 8001, 0, "CreateOpenSem(), Name='%s' already exits", names[kServFree]);
        // Every wait looks at the server's pid between its slices: a server
        // that was killed leaves its segment and semaphores behind, and the
        // stop gives up on it instead of holding them for good.
        bool haveServFree = false;
        // Two locks are taken in turn: servFree keeps other requestors out for the whole exchange,
        // controlSem covers just the writing of the segment. A server already dead skips both
        // waits and goes straight to the failure report.
        int w = OzwQmSrvAlive(control) ? OzwQmSrvWait(control, servFree, false) : static_cast<int>(QRX_OS_PRC_GONE);
        if (w == 0) {
            haveServFree = true;
            w = OzwQmSrvWait(control, controlSem, false);
        }
        if (w == 0) {
            control->request = QMSRVREQ_SHUTDOWN;
            control->requestorPid = static_cast<uint32_t>(getpid());
            std::memset(control->clientSegment, 0, sizeof control->clientSegment);
            // Clearing gives a semaphore up, setting arms it. The request fields must be complete
            // before this point, since the server may read them as soon as requStart is cleared.
            ClearSem(names[kControlSem], controlSem);
            // Must come before requStart is cleared: set later, it could wipe out an answer
            // already given, and left out, the end of an earlier request would pass for this
            // one's.
            SetEventSem(names[kRequFinis], requFinis);
            ClearEventSem(names[kRequStart], requStart);
            w = OzwQmSrvAwaitAnswer(control, requFinis);
            // The answer comes back in the field that carried the request code. Values up to 4
            // count as done; an 8, for example, is traced and makes the result 8.
            if (w == 0 && control->request > 4) {
                WritePlogf(1, "StopOzwQmSrv", 8050, control->request, "qmgt server() by shutdown request; rc=%ld",
                           static_cast<long>(control->request));
                rc = 8;
            }
        }
        if (w == QRX_OS_PRC_GONE) {
            WritePlogf(1, "StopOzwQmSrv", 8050, w, "the queue request server (pid %ld) has ended", static_cast<long>(control->serverPid));
            CmdSayFailure("hlqstop", "the queue request server %s (pid %ld) has ended without its shutdown", argument,
                          static_cast<long>(control->serverPid));
            rc = 8;
        } else if (w != 0) {
            WritePlogf(1, "StopOzwQmSrv", 8050, w, "WaitEventSem(), rc=%ld", static_cast<long>(w));
            rc = 8;
        }
        // Released on failure too, but only if it was obtained; otherwise the turn of another
        // requestor would be given away.
        if (haveServFree) ClearSem(names[kServFree], servFree);
    }
    if (servFree) CloseSem(names[kServFree], &servFree);
    if (controlSem) CloseSem(names[kControlSem], &controlSem);
    if (requFinis) CloseEventSem(names[kRequFinis], &requFinis);
    if (requStart) CloseEventSem(names[kRequStart], &requStart);
    // Unmapped last, because the messages above still read serverPid through control.
    OsFreeNamedSharedMem(&shm);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (argc > 1 && argv[1][0] == '-') return CmdUsageError("hlqstop", kUsage, "unknown option \"%s\"", argv[1]);
    if (argc != 2 || argv[1][0] == '-') {
        std::puts("Error: wrong number of parameter");
        std::fputs(kUsage, stderr);
        return CMD_EXIT_USAGE;
    }
    // Eight characters plus the terminator, which the zero fill supplies; a longer name is cut.
    // With "ozwasi1" the copy is "OZWASI1", whose first six characters match, so the inbound side
    // with OZWOS_ is chosen; "OZWSND1" gives OZWOR_.
    char upper[9] = "";
    for (size_t i = 0; i < 8 && argv[1][i] != '\0'; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[1][i])));
    const bool inbound = std::strncmp(upper, "OZWASI", 6) == 0;
    const char* signOn = inbound ? "hlqstopi" : "hlqstopo";
    const char* prefix = inbound ? "OZWOS_" : "OZWOR_";
    std::strcpy(ProgramName, "hlqstop");

    if (unsigned short rc = QRXDOpen(); rc != 0) {
        std::printf("Error: Open daemon queue, %ld\n", static_cast<long>(qrxdapi_reason));
        std::fflush(stdout);
        CmdSayDaemonFailure("hlqstop");
        return rc;
    }
    if (unsigned short rc = QRXDSignon(signOn); rc != 0) {
        WriteDlog("StopOzwQmSrv", 4300, ' ', 'E', std::to_string(qrxdapi_reason).c_str());
        CmdSayFailure("hlqstop", "signing on as %s failed (reason %ld)", signOn, static_cast<long>(qrxdapi_reason));
        return rc;
    }
    if (const passwd* pw = getpwuid(getuid())) std::snprintf(Userid, sizeof Userid, "%s", pw->pw_name);
    WritePlogf(4, "StopOzwQmSrv", 8201, 0, "%s %s %s", signOn, argv[1], Userid);
    userlog(68, "ZLINK", "StopOzwQmSrv", Userid, pLoggingBuf);

    char names[5][120] = {};
    int rc = 0;
    // Ends at the first name that cannot be resolved, leaving rc nonzero so that no request is
    // posted with an incomplete table.
    for (int i = 0; i < 5 && rc == 0; ++i) {
        char alias[40];
        OzwQmSrvAlias(alias, sizeof alias, prefix, kRoles[i]);
        rc = QRXDGetName(alias, names[i], 0, "");
        if (rc != 0) {
            WritePlogf(1, "StopOzwQmSrv", 8050, rc, "QRXDGetName(); rc=%ld, rs=%ld, ALIAS=%s", static_cast<long>(rc),
                       static_cast<long>(qrxdapi_reason), alias);
            CmdSayFailure("hlqstop", "the name of %s could not be resolved (rc=%d)", alias, rc);
        }
    }
    if (rc == 0) rc = postShutdown(names, argv[1]);
    if (rc == 0) {
        WritePlogf(3, "StopOzwQmSrv", 8001, 0, "shutdown of hlqsrver %s successfully", argv[1]);
    } else {
        WriteDlog("StopOzwQmSrv", 4000, 'R', 'E');
    }
    // A failed sign-off is logged but does not change the exit code.
    if (unsigned short s = QRXDSignoff(); s != 0) WriteDlog("StopOzwQmSrv", 4312, ' ', 'E', std::to_string(qrxdapi_reason).c_str());
    WritePlogf(4, "StopOzwQmSrv", 8200, 0, "%s ended", signOn);
    const int logged = userlog(69, "ZLINK", "StopOzwQmSrv", Userid, pLoggingBuf);
    // Every failure after sign-on ends as 8, whatever rc was; after a successful shutdown the
    // result of the closing userlog call becomes the exit code.
    return rc != 0 ? 8 : logged;
}
