// hlalarm: the queue alarm program of the host link. The alarm service starts
// it with the alarm name of a sending ASP when a message arrives in one of the
// ASP's send queues; it sets the new-message flag of the first ASP entry of
// the ACT with that alarm name and wakes the host link daemon with signal 38,
// which then starts the ASP's sender. It always ends after its report, as the
// alarm service waits for it.
//
// Usage: hlalarm <alarm name> [-d]    (or: hlalarm -d <alarm name>)
// With -d every report goes to standard output; without, to the diagnosis log
// and the host link trace. With the dump switch ":HLALARM:" on, each step is
// also written to HLALARM.DMP in the log directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/cmdargs.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "hlnkcomn/act.h"
#include "loglibry/loglibry.h"
#include "memdumpr/memdumpr.h"
#include "osfacet/msgcat.h"

namespace {

const char* kUsage =
    "Usage: hlalarm <alarm name> [-d]\n"
    "       hlalarm -d <alarm name>\n"
    "Flags a new message for the sending ASP of the alarm name (at most 8 characters) and wakes\n"
    "the host link daemon. -d: reports on standard output.\n";

bool console = false;
bool dumping = false;
int lastDump = 0;
short logLevel = -1;

void dump(const char* title, const void* data = nullptr, long length = MEMDUMPR_TITLE) {
    if (dumping) lastDump = Dump(DumpFile, length, data, title);
}

void dumpCode(const char* title, long code) { dump(title, &code, sizeof code); }

// The result of the program: that of the last dump call when dumps are on.
int result(int rc) { return dumping ? lastDump : rc; }

// A catalogue text of the host link with its inserts, as a trace entry of
// level 1 while the instance logs at all.
void traceMessage(const char* function, int number, long rc, const char* insert) {
    if (logLevel < 0) {
        short queueTrace = 0, routingTrace = 0;
        if (QRXDGetLogLevel(&logLevel, &queueTrace, &routingTrace) != 0) logLevel = 1;
    }
    if (logLevel == 0) return;
    char text[QRX_MSG_BUFFER_SIZE] = "";
    if (number == 8203) QRXGetMessage("msgcatmain", text, 8203, static_cast<int>(rc));
    else if (number == 8205) QRXGetMessage("msgcatmain", text, 8205, insert);
    else QRXGetMessage("msgcatmain", text, 8209, insert, static_cast<int>(rc));
    QRXProgTrace("     ", 1, "hlalarm", function, "", static_cast<int>(rc), 0, __FILE__, number, text);
}

bool isOption(const char* a) { return a[0] == '-' && (a[1] == 'd' || a[1] == 'D') && a[2] == '\0'; }

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && !isOption(argv[i]))
            return CmdUsageError("hlalarm", kUsage, "unknown option \"%s\"", argv[i]);
    if (argc > 3) return CmdUsageError("hlalarm", kUsage, "too many arguments");
    std::snprintf(DumpFile, sizeof DumpFile, "%s", "HLALARM.DMP");
    dumping = TRACE_ON_OR_OFF(":HLALARM:") != 0;
    dump("*** HLALARM STARTED ***");

    const char* name = nullptr;
    if (argc > 1 && argv[1][0] == '-') {
        console = true;
        if (argc > 2) name = argv[2];
    } else if (argc > 1) {
        name = argv[1];
        console = argc > 2 && isOption(argv[2]);
    }
    if (name == nullptr) {
        dump("*** Wrong parameters ***");
        std::printf("Wrong call of program %s\n", argv[0]);
        std::fflush(stdout);
        CmdSayFailure("hlalarm", "no alarm name given: hlalarm <alarm name> [-d]");
        dump("*** HLALARM STOPPED ***");
        return result(1);
    }
    dump("*** Alarm name ***", name, static_cast<long>(std::strlen(name)));
    if (std::strlen(name) > 8) {
        dump("*** Alarm name to long ***");
        std::printf("Name of alarm (%s) is to long (<=8) \n", name);
        std::fflush(stdout);
        CmdSayFailure("hlalarm", "the alarm name \"%s\" has more than 8 characters", name);
        dump("*** HLALARM STOPPED ***");
        return result(1);
    }

    unsigned short rc = QRXDOpen();
    dumpCode("*** QRXDOpen() ***", rc);
    if (rc != 0) {
        dumpCode("*** qrxdapi_reason ***", qrxdapi_reason);
        std::printf("Can not open daemon queue\n");
        std::fflush(stdout);
        CmdSayDaemonFailure("hlalarm");
        dump("*** HLALARM STOPPED ***");
        return result(rc);
    }
    rc = QRXDSignon("hlalarm");
    dumpCode("*** QRXDSignon() ***", rc);
    if (rc != 0) {
        if (console) {
            std::printf("Can not signon to the daemon\n");
        } else {
            char text[QRX_MSG_BUFFER_SIZE] = "";
            QRXGetMessage("msgcatmain", text, 2037, static_cast<int>(qrxdapi_reason));
            QRXDiagLog("hlalarm", "main", text, "ZLINK", ' ', 'E');
        }
        dump("*** HLALARM STOPPED ***");
        return result(rc);
    }

    ACT_HEADER* act = nullptr;
    const int32_t attached = AttachACT(&act);
    dumpCode("*** AttachACT() ***", attached);
    if (attached != 0 || act == nullptr) {
        dump("*** AttachACT failed ***");
        if (console) std::printf("AttachACT() failed, rc=%d\n", attached);
        else traceMessage("initializeprocess", 8203, attached, "");
    } else {
        dumpCode("*** initializeprocess() ***", 0);
        // The first entry of the name in ACT order; alarm names are unique by
        // intent, and a second one is left alone.
        ACT_ASP_ENTRY* entry = nullptr;
        for (int i = 0; i < act->aspCount && entry == nullptr; ++i)
            if (std::strncmp(ozwAspAt(act, i)->alarmName, name, sizeof ozwAspAt(act, i)->alarmName) == 0)
                entry = ozwAspAt(act, i);
        if (entry == nullptr) {
            dump("*** LocateASP failed ***");
            if (console) std::printf("LocateASP() failed\n");
            else traceMessage("LocateASP", 8205, 0, name);
        } else {
            entry->newMessage = 1;
            const unsigned short sig = QRXDSigToInstances("hldmon", 38);
            dumpCode("*** QRXDSigToInstances() ***", sig);
            if (sig != 0) {
                if (console) std::printf("QRXDSigToInstances('%s') failed, rc=%d\n", "hldmon", sig);
                else traceMessage("main", 8209, sig, "hldmon");
            }
        }
        DetachACT(act);
    }
    rc = QRXDSignoff();
    dump("*** HLALARM STOPPED ***");
    return result(rc);
}
