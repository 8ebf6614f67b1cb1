// tabload: the holder of the live control tables. Started by the daemon, it
// loads the segment "BASETABLE" from the control database, writes the instance
// name into the system data, hands the log levels to the daemon, reports ready
// and then only keeps the segment alive until signal 15 ends it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"

namespace {

const char* const kModule = "tabload";
const char* const kComponent = "     ";

enum : int { MSG_LOAD_FAILED = 2022, MSG_SIGNON_FAILED = 2037 };

// The instance's log level as the daemon holds it, asked once.
bool levelKnown = false;
int keptLevel = 0;

int daemonLogLevel() {
    if (!levelKnown) {
        keptLevel = QRXDQueryNumber(QRXD_QU_LOGLEVEL);
        levelKnown = true;
    }
    return keptLevel;
}

// Runs on the signal reader thread while the main thread sleeps.
void sig_term(int) {
    if (daemonLogLevel() >= 2)
        QRXProgTrace(kComponent, 2, kModule, "sig_term()", "", 0, 0, __FILE__, __LINE__, "Terminating now.\n");
    BTFreeSMI();
    QRXDSignoff();
    std::exit(0);
}

bool printing = false;

unsigned short step(const char* name, unsigned short rc) {
    if (printing) {
        std::printf("%s  Rc = %d\n", name, rc);
        std::fflush(stdout);
    }
    return rc;
}

// The end after a failure behind the load: 0 when the sign-off succeeds.
int signoffAndEnd() { return QRXDSignoff() == 0 ? 0 : -1; }

void diagnosis(int number, ...) {
    char text[QRX_MSG_BUFFER_SIZE];
    va_list inserts;
    va_start(inserts, number);
    QRXGetMessageArg("msgcatmain", text, number, inserts);
    va_end(inserts);
    QRXDiagLog(kModule, "main()", text, kComponent, '.', '.');
}

}  // namespace

int main(int argc, char** argv) {
    // Only "-D" alone, or "-L" and a level, are recognised; both print each step.
    // Any other command line of words runs the holder without printing; an
    // unknown option is refused, so that a mistyped one starts no holder.
    int forcedLevel = 0;
    static const char* const kUsage =
        "Usage: tabload [-D | -L <level>]\n"
        "The holder of the instance's control tables, started by the daemon: it loads\n"
        "the segment BASETABLE from the control database and keeps it until signal 15.\n"
        "  -D          print each step\n"
        "  -L <level>  print each step and trace at level 1 to 4\n"
        "An unknown option ends it with exit code 2 before it starts anything.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("tabload", argc, argv, kUsage, {"-D", "-L"})) return CMD_EXIT_USAGE;
    if (argc == 2 && std::strncmp(argv[1], "-D", 2) == 0) {
        printing = true;
    } else if (argc == 3 && std::strncmp(argv[1], "-L", 2) == 0) {
        printing = true;
        if (argv[2][0] >= '1' && argv[2][0] <= '4') forcedLevel = argv[2][0] - '0';
    }

    if (step("QRXDOpen()", QRXDOpen()) != 0) {
        CmdSayDaemonFailure("tabload");
        return -1;
    }
    long installed = localSignals ? localSignals->signal(QRX_SIG_TERM, sig_term) : QRX_SIG_FAILED;
    if (step("signal(SIGTERM)", static_cast<unsigned short>(installed)) != 0) return -1;
    if (step("QRXDSignon('tabload')", QRXDSignon("tabload")) != 0) {
        diagnosis(MSG_SIGNON_FAILED, qrxdapi_reason);
        CmdSayDaemonFailure("tabload");
        return -1;
    }

    RCODES rc;
    unsigned short loaded = step("BTLoadSMI()", BTLoadSMI(&rc));
    if (loaded != 0) {
        diagnosis(MSG_LOAD_FAILED, static_cast<int>(loaded), rc.code, rc.detail1, rc.detail2, rc.detail3, rc.detail4,
                  rc.detail5);
        CmdSayFailure("tabload", "the control tables could not be loaded (code %d, detail %d); the diagnosis log "
                                 "has the whole record",
                      rc.code, rc.detail1);
        return -1;
    }

    const char* instance = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    if (qrxdapi_reason != 0 || !instance) return signoffAndEnd();
    if (step("BTSetWksAndDomain()", BTSetWksAndDomain(instance, &rc)) != 0) return signoffAndEnd();
    static BTSysData sys;
    if (step("BTAccess()", BTAccess(TID_SYSDATA, &sys, BT_KEY_RECNO, nullptr, &rc)) != 0) return signoffAndEnd();

    int logLevel = forcedLevel ? forcedLevel : sys.logLevel;
    int queueTrace = sys.queueTraceLevel;
    int routingTrace = sys.routingTrace;
    if (daemonLogLevel() >= 1) {
        char text[128];
        std::snprintf(text, sizeof text, "LogLevel: %d,  QueueTrcLevel: %d,  RoutingTraceLevel: %d\n", logLevel,
                      queueTrace, routingTrace);
        QRXProgTrace(kComponent, 1, kModule, "main()", "", 0, 0, __FILE__, __LINE__, text);
    }
    if (step("QRXDSetLogLevel()", QRXDSetLogLevel(logLevel, queueTrace, routingTrace)) != 0) return signoffAndEnd();
    if (step("QRXDSendReady()", QRXDSendReady()) != 0) return signoffAndEnd();

    // The process lives on only to hold the segment.
    while (true) OsSleep(10);
}
