// custrept: writes the printable customization report into the file that the
// customizer names. The customizer starts it with the report file, the call
// word "KOTUL" and the sections word, and waits for its end; it reads the
// second control-table area and the control database and writes nothing but
// the report file and, on a wrong call, a line on standard output.
//
// Exit codes: 0 report written; 1 a step failed (the reason stands in the
// report); 2 wrong call; 3 the report file cannot be opened.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basetool/cmdargs.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/apierror.h"
#include "daemnapi/daemnapi.h"
#include "osfacet/osutil.h"
#include "report.h"
#include "sqlconct/sqlconct.h"

namespace {

constexpr char kProgram[] = "custrept";
constexpr char kCallWord[] = "KOTUL";
constexpr char kDatabase[] = "QRXCNTRL";
const char* const B = kReportBlanks;

const char kUsage[] =
    "usage: custrept <report-file> KOTUL <sections>\n"
    "  Writes the customization report into <report-file>; the customizer starts it.\n"
    "  <sections> is the sum of 1 (routing parameters), 2 (component data) and\n"
    "  4 (system configuration), \"1\" to \"7\"; any other word writes the head and\n"
    "  the end only.\n"
    "  Exit codes: 0 written, 1 a step failed (see the report), 2 wrong call,\n"
    "  3 the report file cannot be opened.\n";

// Creates the report file with the caller's own group. Started by the
// customizer, which is installed setgid, the program runs with the service
// group that reaches the instance's data, while the path is the operator's
// choice; the group is taken up again for the reads that follow.
FILE* openReport(const char* path) {
    const gid_t service = getegid();
    const bool lowered = service != getgid() && setegid(getgid()) == 0;
    if (service != getgid() && !lowered) return nullptr;
    FILE* f = fopen(path, "w");
    if (lowered && setegid(service) != 0) {
        if (f != nullptr) fclose(f);
        return nullptr;
    }
    return f;
}

void header(FILE* f) {
    fprintf(f, "\n%-.15s#==============================================# ", B);
    fprintf(f, "\n%-.15s#   ZIBOL Workstation   Customization Report   # ", B);
    fprintf(f, "\n%-.15s#==============================================# ", B);
    fprintf(f, "\n\n");
    char date[32], time[32];
    datetime(date, 15);
    datetime(time, 4 << 8);
    fprintf(f, "%-.24s Date: %s", B, date);
    fprintf(f, "  Time: %s", time);
    fprintf(f, "\n");
}

void endLines(FILE* f) {
    fprintf(f, "\n");
    fprintf(f, "%-.29s+-----------------+\n", B);
    fprintf(f, "%-.29s!  End of Report  !\n", B);
    fprintf(f, "%-.29s+-----------------+\n", B);
}

void codes(FILE* f, const RCODES& rc) {
    fprintf(f, "\n\n\n\t Additional information:");
    fprintf(f, "\n\n\t\t data1: %d", rc.detail1);
    fprintf(f, "\n\t\t data2: %d", rc.detail2);
    fprintf(f, "\n\t\t data3: %d", rc.detail3);
    fprintf(f, "\n\t\t data4: %d", rc.detail4);
    fprintf(f, "\n\t\t data5: %d", rc.detail5);
    fprintf(f, "\n\n\n");
}

// The run's start-up stages, undone in reverse order at its end.
struct Run {
    FILE* report = nullptr;
    bool signedOn = false;
    bool loaded = false;
    bool connected = false;

    // The closing steps of every end after sign-on, with exitCode unless
    // freeing the table area fails.
    int end(int exitCode, bool withEndLines) {
        if (withEndLines) endLines(report);
        if (uint16_t freed = loaded ? BTFreeSMI() : 0; freed != 0) {
            // The table library keeps no codes of the free; they read as 0.
            const RCODES rc{};
            fprintf(report, "\n\t Failed to free shared memory.");
            fprintf(report, "\n\n\t\t RC: %d", freed);
            fprintf(report, "\n\n\t\t Reason: %d", rc.code);
            codes(report, rc);
            exitCode = 1;
        }
        if (connected) SqlDisconnectFromDBs(kDatabase, nullptr);
        if (unsigned short off = signedOn ? QRXDSignoff() : 0; off != 0) {
            fprintf(report, "\n\t Process deregistration failed.");
            fprintf(report, "\n\n\t\t QRXDSignoff returns RC : %d", off);
            fprintf(report, "\n\n\t\t                  Reason: %d", qrxdapi_reason);
            fprintf(report, "\n\n\n");
        }
        // A report that did not reach the disk whole is no report.
        if (fclose(report) != 0 && exitCode == 0) exitCode = 1;
        return exitCode;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (argc != 4) {
        printf("Illegal use of call.\n");
        fflush(stdout);
        fprintf(stderr, "custrept: expected three arguments (given %d); custrept is started by custgui\n", argc - 1);
        fputs(kUsage, stderr);
        return 2;
    }
    if (std::strcmp(argv[2], kCallWord) != 0) {
        printf("Illegal use of call\n");
        fflush(stdout);
        fprintf(stderr, "custrept: the second argument is not the call word %s; custrept is started by custgui\n",
                kCallWord);
        return 2;
    }
    Run run;
    run.report = openReport(argv[1]);
    if (run.report == nullptr) {
        for (int i = 0; i < 17; ++i) putchar('\b');
        printf("\nERROR: %s: Having problems when opening report file %s\n\n", kProgram, argv[1]);
        fflush(stdout);
        fprintf(stderr, "custrept: the report file %s cannot be opened: %s\n", argv[1], strerror(errno));
        return 3;
    }
    FILE* f = run.report;
    header(f);

    if (unsigned short rc = QRXDOpen(); rc != 0) {
        fprintf(f, "\n\t Attach to daemon failed.");
        fprintf(f, "\n\n\t\t Function: QRXDOpen ()");
        fprintf(f, "\n\n\t\t       RC: %d", rc);
        fprintf(f, "\n\n\t\t   Reason: %d", qrxdapi_reason);
        fprintf(f, "\n\n\n");
        fclose(f);
        return 1;
    }
    if (unsigned short rc = QRXDSignon(kProgram); rc != 0) {
        fprintf(f, "\n\t Process registration failed.");
        fprintf(f, "\n\n\t\t Function: QRXDSignon ()");
        fprintf(f, "\n\n\t\t       RC: %d", rc);
        fprintf(f, "\n\n\t\t   Reason: %d", qrxdapi_reason);
        fprintf(f, "\n\n\n");
        fclose(f);
        return 1;
    }
    run.signedOn = true;
    if (uint16_t rc = BTSetTableAiasName("BASETABLE_SECOND"); rc != 0) {
        fprintf(f, "\n\t Failed to set table alias name BASETABLE_SECOND.");
        fprintf(f, "\n\n\t\t Function: BTSetTableAiasName()");
        fprintf(f, "\n\n\t\t       RC: %d", rc);
        return run.end(1, false);
    }
    RCODES rcodes{};
    if (uint16_t rc = BTLoadSMI(&rcodes); rc != 0) {
        fprintf(f, "\n\t Failed to load shared memory.");
        fprintf(f, "\n\n\t\t Function: BTLoadSMI()");
        fprintf(f, "\n\n\t\t       RC: %d", rc);
        fprintf(f, "\n\n\t\t   Reason: %d", rcodes.code);
        codes(f, rcodes);
        return run.end(1, false);
    }
    run.loaded = true;
    // Without the database the component sections report their own errors.
    run.connected = SqlConnectToDBs(kDatabase, nullptr) == 0;

    // A routing or system data failure ends the report there, with exit code 1.
    return run.end(ReportGroupsWrite(f, ReportGroupsOf(argv[3])) ? 0 : 1, true);
}
