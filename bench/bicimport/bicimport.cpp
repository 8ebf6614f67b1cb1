// bicimport: the import of a BIC directory file of n records (default 20000)
// with the report on, timing the work of its steps without the timer waits:
// (a) into an empty table (every record an insert), (b) the same file again
// (every record an update after the duplicate key), against the baseline of
// the same rows (c) inserted and (d) updated by prepared statements through
// rdx with a commit every 101 rows. Prints the ratios (a)/(c) and (b)/(d) and
// the wall time the program's pacing (101 records a second) gives 100,000
// records.
//
//   bicimport [-n records] [-k]     (-k keeps the run's folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchproc.h"
#include "benchrun.h"
#include "bicdirgen.h"
#include "bicimport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

// Set once by main from -n and then only read: it sizes the file, the baseline loops and the
// checks of the counts. The limit of 99999 keeps the block number in the generated keys to a
// single digit, so the three digits for it never wrap.
long gRecords = 20000;
bool gKeep = false;

// Seconds on a clock that never steps back, from an unspecified start: only the difference of two
// calls means anything.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// std::exit does not unwind the stack, so the destructors of locals, such as inst in main, do not
// run on this path.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bicimport: %s\n", why.c_str());
    std::exit(1);
}

// Runs one import from start to end and returns the seconds its steps took. Report and import
// state are new in each call, so the counts handed back belong to this run alone; they are set
// only if it succeeds.
double runImport(const std::string& file, const std::string& reportPath, long* added, long* modified) {
    Report report;
    report.path = reportPath;
    BicImport im;
    im.path = file;
    int error = 0;
    if (BicCheckFile(&im, &error) != 0) die("the file check failed");
    if (ReportOpen(&report, CMD_IMPORT_ALL, std::time(nullptr)) != 0) die("cannot open the report");
    im.report = &report;
    im.file = std::fopen(file.c_str(), "rb");
    // The clock starts after the file check and the opening of the report, so neither counts
    // towards the import's time.
    const double start = now();
    int message = 0;
    BicStep s;
    do {
        s = BicImportStep(&im, &message);
        // Flushed after the last step too, and inside the timed span: the report's cost is part of
        // the measured import.
        ReportFlush(&report);
    } while (s == BicStep::More);
    const double took = now() - start;
    if (s == BicStep::Failed) die("the import failed: " + std::to_string(im.error));
    std::fclose(im.file);
    ReportClose(&report, BicImportSummary(im));
    *added = im.added;
    *modified = im.modified;
    return took;
}

// Writes gRecords rows by one prepared statement and returns the seconds, commits included. The
// updates address the keys that the inserts stored, so the call with false has to come first.
double baseline(bool update) {
    rdx::Connection c = rdx::current();
    rdx::Statement ins("INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, BRANCHINFO, CITY, SUBTYPE, VALUE_ADDED, "
                       "EXTRA_INFO, ADDRESS, LOCATION, COUNTRY, POB_NUMBER, POB_LOCATION, POB_COUNTRY, LAST_UPDATE) "
                       "VALUES (?, '', ?, '', ?, ?, '', '', ?, '', ?, '', '', '', ?)");
    rdx::Statement upd("UPDATE QRXCORRR SET FIN_INST = ?, BRANCHINFO = '', CITY = ?, SUBTYPE = ?, VALUE_ADDED = '', "
                       "EXTRA_INFO = '', ADDRESS = ?, LOCATION = '', COUNTRY = ?, POB_NUMBER = '', POB_LOCATION = '', "
                       "POB_COUNTRY = '', LAST_UPDATE = ? WHERE SADD = ?");
    char bic[16];
    const double start = now();
    c.beginWrite();
    for (long i = 0; i < gRecords; ++i) {
        // The leading B keeps these keys apart from the file's, whose prefixes start with A.
        // Record 12345 becomes B0012345XXX.
        std::snprintf(bic, sizeof bic, "B%03ld%04ldXXX", (i / 10000) % 1000, i % 10000);
        const std::string name = "BANK NUMBER " + std::to_string(i), address = "STREET " + std::to_string(i);
        rdx::Statement& s = update ? upd : ins;
        // The key is the first parameter of the insert but the last of the update, where it stands
        // in the WHERE clause; the running index lets both share the binds between.
        int p = 1;
        if (!update) s.bindVarchar(p++, bic);
        s.bindVarchar(p++, name);
        s.bindVarchar(p++, "CITY");
        s.bindVarchar(p++, "BANK");
        s.bindVarchar(p++, address);
        s.bindVarchar(p++, "COUNTRY");
        s.bindVarchar(p++, "261219120000BIC     ");
        if (update) s.bindVarchar(p++, bic);
        if (s.execute() != 0) die("the baseline failed");
        // With steps of 101 records, 20000 rows make 198 full units (19998 rows), and the commit
        // after the loop takes the last 2.
        if ((i + 1) % kBicStepRecords == 0) {
            c.commit();
            c.beginWrite();
        }
    }
    c.commit();
    return now() - start;
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] = "usage: bicimport [-n records] [-k]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s", kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "-k") == 0) {
            gKeep = true;
        } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char* end = nullptr;
            gRecords = std::strtol(argv[++i], &end, 10);
            // Trailing text such as "20x" leaves end short of the terminator. An empty value
            // parses as 0 and an overflowing one as the largest long, so the range test refuses
            // both.
            if (*end != '\0' || gRecords < 1 || gRecords > 99999)
                benchproc::refuseArguments(kUsage, "-n takes 1 to 99999 records");
        } else {
            // A -n without a value after it ends up here as well.
            benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[i]).c_str());
        }
    }
    setenv("QRX_PATH", benchproc::installation().c_str(), 1);
    if (gKeep) setenv("ZIBOL_KEEP_TEST_DIRS", "1", 1);
    zibol::test::Instance inst;
    if (!gKeep) benchproc::removeRunFolderAtEnd(inst.root());
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::connect("QRXCNTRL") != 0 ||
        rdx::current().runScriptFile(benchproc::installation() + "/samples/schema/qrxcntrl.sql") != 0)
        die("cannot make the control database");
    // The file: n records in BIC order, in blocks of 10000 per bank prefix.
    const std::string file = inst.root() + "/bicdir.dat";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) die("cannot write the file");
        // 25000 records give A000 and A001 with 10000 each and A002 with 5000.
        for (long done = 0, block = 0; done < gRecords; ++block) {
            char prefix[8];
            std::snprintf(prefix, sizeof prefix, "A%03ld", block % 1000);
            const int n = static_cast<int>(std::min<long>(10000, gRecords - done));
            const std::string records = dirFile(prefix, n);
            std::fwrite(records.data(), 1, records.size(), f);
            done += n;
        }
        // Closing writes out what is still buffered, which must happen before runImport opens the
        // file by name.
        std::fclose(f);
    }
    long added = 0, modified = 0;
    const double insertTime = runImport(file, inst.root() + "/bic.pro", &added, &modified);
    // A lower count would mean that some records were not inserts, and the time would not compare
    // with the baseline's.
    if (added != gRecords) die("the first import added " + std::to_string(added));
    const double updateTime = runImport(file, inst.root() + "/bic.pro", &added, &modified);
    if (modified != gRecords) die("the second import modified " + std::to_string(modified));
    // The inserts must run before the updates, which rewrite the same rows.
    const double baseInsert = baseline(false);
    const double baseUpdate = baseline(true);
    std::printf("records %ld\n", gRecords);
    std::printf("import, inserts   %8.3f s   %9.0f records/s\n", insertTime, gRecords / insertTime);
    std::printf("import, updates   %8.3f s   %9.0f records/s\n", updateTime, gRecords / updateTime);
    std::printf("baseline inserts  %8.3f s\n", baseInsert);
    std::printf("baseline updates  %8.3f s\n", baseUpdate);
    std::printf("ratio inserts (import / baseline)  %.2f  (to reach: 2)\n", insertTime / baseInsert);
    std::printf("ratio updates (import / baseline)  %.2f  (to reach: 3)\n", updateTime / baseUpdate);
    // One step of 101 records a second, the first after 100 ms.
    const double steps = 100000.0 / kBicStepRecords;
    // 100000 / 101 is about 990.1 steps; the first comes after 0.1 s and the other 989.1 a second
    // apart, which prints as 989 s (16.5 min).
    std::printf("100,000 records at the program's pace: %.0f s (%.1f min) of timer waits\n", 0.1 + (steps - 1),
                (0.1 + (steps - 1)) / 60);
    return 0;
}
