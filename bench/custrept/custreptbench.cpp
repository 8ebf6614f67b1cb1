// custreptbench: the customization report of all three groups (sections 7) of
// the largest customization (1024 names, 4096 routing records, 500 alarm
// connections, 100 ASPs) on a fresh instance: the whole custrept run, and its
// groups written in this process, against a baseline of as many lines of the
// same width written with fprintf into a file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchproc.h"
#include "custbench.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/apierror.h"
#include "daemnapi/daemnapi.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "report.h"
#include "sqlconct/sqlconct.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using benchproc::die;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char kUsage[] =
    "usage: custreptbench [-k]\n"
    "  CUSTREPT_WRAP='strace -c -f -o FILE' puts a command in front of the custrept run\n"
    "  (--groups DIR is the benchmark's own second process)\n";
constexpr int kAlarms = 500;
constexpr int kAsps = 100;
constexpr int kPartners = 10;
constexpr int kRounds = 10;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The alarm connections, the host link definitions and the ZOV headers of
// the customization, in one unit.
void fillDatabase() {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) die("no control database");
    c.beginWrite();
    auto exec = [&](const std::string& sql) {
        if (int32_t rc = rdx::Statement(c, sql).execute(); rc != 0 && rc != 100)
            die(sql.substr(0, 80) + ": " + std::to_string(rc));
    };
    char text[600];
    for (int i = 0; i < kAlarms; ++i) {
        snprintf(text, sizeof text, "INSERT INTO QRXOADT VALUES ('ALM%04d', 1, 0, '', 0, '', '', 'N', 'sem%04d', '', '', '')",
                 i, i);
        exec(text);
        snprintf(text, sizeof text, "INSERT INTO QRXOQEDT VALUES ('ALM%04d', 'Q%04d')", i, i);
        exec(text);
    }
    exec("DELETE FROM QRXMLL");
    exec("DELETE FROM QRXMLASP");
    exec("DELETE FROM QRXMLISC");
    exec("INSERT INTO QRXMLL (NODENAME, TPITRACE, SLEEPINT, TCITRACE, RETRYINT) VALUES ('NODE1', 0, 60, 0, 300)");
    for (int i = 0; i < kPartners; ++i) {
        snprintf(text, sizeof text,
                 "INSERT INTO QRXMLISC (NODENAME, SYMDEST, GATEWAY, CSIUSER, CSISTATE, PWMETHOD, HOSTNAME, MSGPORT, "
                 "TPNAME) VALUES ('PN%04d', 'SYMD', 'GATE', 'USER1', 0, 1, 'host%d.example', 4711, 'TPN')",
                 i, i);
        exec(text);
    }
    for (int i = 0; i < kAsps; ++i) {
        snprintf(text, sizeof text,
                 "INSERT INTO QRXMLASP (ASPNAME, TRACELEVEL, FFN, LOCALMTP, SENDQ1, SENDQ2, SENDQ3, RECVQ, ACKWAITQ, "
                 "PARTNERASP, PARTNERMTP, PARTNERNODE, ALARMNAME, PREFCONN, AUTOSTART, INHOLD, DISABLED, ENCRYPT, "
                 "AUTHENTICATE, TRANSFERFMT, TEXTENC, UXFLAG1, UXFLAG2, AUDIT, APPLEXIT, SECEXIT, KEYMOD, RECVSTATUS, "
                 "SENDSTATUS, LASTDELIVERED, LASTCONFIRMED, SENDLAST, RECVLAST) VALUES ('ASP%04d', 0, 'x', 'MTP1', "
                 "'Q%04d', 'Q%04d', '', 'Q%04d', '', 'PASP', 'PMTP', 'PN%04d', '', 2, 1, 0, 0, 0, 1, 81, 65, 1, 0, 0, "
                 "'APPX', 'SECX', 'KEYM', 0, 0, 0, 0, 0, 0)",
                 i, 3 * i, 3 * i + 1, 3 * i + 2, i % kPartners);
        exec(text);
    }
    if (c.commit() != 0) die("commit failed");
    c.close();
}

struct Shape {
    long lines = 0;
    long bytes = 0;
};

Shape shapeOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Shape s;
    std::string line;
    while (std::getline(in, line)) {
        ++s.lines;
        s.bytes += static_cast<long>(line.size()) + 1;
    }
    return s;
}

// The best of kRounds of body.
template <typename Body>
double best(Body body) {
    double fastest = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        body();
        fastest = std::min(fastest, seconds(Clock::now() - start));
    }
    return fastest;
}

// The groups of the report of the run in dir, written in this process, and
// the baseline: as many lines of the report's mean width, one fprintf each.
// Prints "groups <s> baseline <s> width <n>".
int groupsRun(const std::string& dir) {
    const Shape shape = shapeOf(dir + "/program.rep");
    if (QRXDOpen() != 0 || QRXDSignon("custrept") != 0) die(std::string("no sign-on: ") + ucaQRXDErrorMessage);
    RCODES rc{};
    if (BTSetTableAiasName("BASETABLE_SECOND") != 0 || BTLoadSMI(&rc) != 0) die("table area not loaded");
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) die("no control database");
    const std::string groupsPath = dir + "/groups.rep";
    const double groups = best([&] {
        FILE* f = std::fopen(groupsPath.c_str(), "w");
        if (f == nullptr || !ReportGroupsWrite(f, ReportGroupsOf("7"))) die("the report groups failed");
        std::fclose(f);
    });
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    BTFreeSMI();
    QRXDSignoff();
    const int width = static_cast<int>(shape.bytes / std::max(1L, shape.lines)) - 1;
    const std::string text(static_cast<size_t>(std::max(0, width - 15)), '-');
    const std::string basePath = dir + "/baseline.txt";
    const double base = best([&] {
        FILE* f = std::fopen(basePath.c_str(), "w");
        if (f == nullptr) die("no baseline file");
        for (long i = 0; i < shape.lines; ++i) std::fprintf(f, "%-.15s%s\n", "               ", text.c_str());
        std::fclose(f);
    });
    std::printf("groups %.6f baseline %.6f width %d\n", groups, base, width);
    return 0;
}

int run(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--groups") == 0) return groupsRun(argv[2]);
    bool keep = false;
    if (int done = custbench::keepOption(argc, argv, kUsage, &keep); done >= 0) return done;
    custbench::Site site(keep);
    const std::string dir = site.dir;
    custbench::timed(dir, "custimpt", {"-f", "big", "-c", "1"});
    fillDatabase();

    // The whole program, as the customizer starts it.
    const char* wrap = std::getenv("CUSTREPT_WRAP");
    double program = 1e9;
    for (int i = 0; i < (wrap ? 1 : 5); ++i)
        program = std::min(program, custbench::timed(dir, "custrept", {dir + "/program.rep", "KOTUL", "7"}, wrap));
    const Shape shape = shapeOf(dir + "/program.rep");

    // Its groups in a process of their own, started like a program of the
    // instance, on the area and connection of a run.
    zibol::test::Child child(benchproc::selfPath(), {"--groups", dir});
    int status = 0;
    if (!child.wait(600s, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("the groups' run failed:\n" + child.output().substr(0, 4000));
    double groups = 0, base = 0;
    int width = 0;
    const std::string out = child.output();
    const size_t at = out.find("groups ");
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "groups %lf baseline %lf width %d", &groups, &base,
                                               &width) != 3)
        die("no times from the groups' run:\n" + out.substr(0, 4000));
    std::printf("report: %ld lines, %ld bytes (mean width %d)\n", shape.lines, shape.bytes, width);
    std::printf("custrept run (sections 7):  %.4f s\n", program);
    std::printf("report groups in process:   %.4f s\n", groups);
    std::printf("baseline fprintf:           %.4f s\n", base);
    std::printf("groups/baseline %.1f   (figure: within 10)   custrept run %.3f s (figure: well under a second)\n",
                groups / base, program);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return benchproc::guarded([&] { return run(argc, argv); }); }
