// custxferbench: the import and the export of the largest routing
// customization (1024 names, 4096 routing records of four conditions each) on
// a fresh SQLite instance, against a baseline of the same rows written with
// bare prepared SQLite statements in one transaction and read back with one
// SELECT per table into a text file.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <tuple>
#include <string>
#include <vector>

#include "benchproc.h"
#include "custbench.h"
#include "benchrun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using benchproc::die;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char kUsage[] =
    "usage: custxferbench [-k]\n  CUSTXFER_WRAP='strace -c -f -o FILE' puts a command in front of custimpt and custexpt\n";
constexpr int kNameBytes = 150;        // a names record
constexpr int kRouteBytes = 165;       // a routing record

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The baseline: the rows of the names and routing tables inserted with prepared
// statements in one transaction, with the settings of the database layer, then
// read back with one SELECT per table into a text file.
double baseline(const std::string& dir) {
    const std::string path = dir + "/baseline.db";
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                           "CREATE TABLE NAMES (ROWNO INTEGER PRIMARY KEY, RECORD BLOB);"
                           "CREATE TABLE ROUTE (ROWNO INTEGER PRIMARY KEY, RECORD BLOB);",
                       nullptr, nullptr, nullptr),
          db, "create");
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    for (const auto& [table, rows, bytes] : {std::tuple{"NAMES", 1024, kNameBytes}, {"ROUTE", 4097, kRouteBytes}}) {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, (std::string("INSERT INTO ") + table + " VALUES (?, ?)").c_str(), -1, &st, nullptr),
              db, "prepare");
        std::vector<char> record(static_cast<size_t>(bytes), 'x');
        for (int r = 0; r < rows; ++r) {
            snprintf(record.data(), record.size(), "R%05d", r);
            sqlite3_bind_int(st, 1, r);
            sqlite3_bind_blob(st, 2, record.data(), bytes, SQLITE_STATIC);
            check(sqlite3_step(st), db, "insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    std::ofstream out(dir + "/baseline.txt");
    for (const char* table : {"NAMES", "ROUTE"}) {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, (std::string("SELECT ROWNO, RECORD FROM ") + table + " ORDER BY ROWNO").c_str(),
                                 -1, &st, nullptr),
              db, "prepare");
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out << sqlite3_column_int(st, 0) << " = \""
                << std::string(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                               strnlen(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                                       static_cast<size_t>(sqlite3_column_bytes(st, 1))))
                << "\"\n";
        check(rc, db, "select");
        sqlite3_finalize(st);
    }
    out.close();
    sqlite3_close(db);
    return seconds(Clock::now() - start);
}

int run(int argc, char** argv) {
    bool keep = false;
    if (int done = custbench::keepOption(argc, argv, kUsage, &keep); done >= 0) return done;
    custbench::Site site(keep);
    const std::string dir = site.dir;
    // CUSTXFER_WRAP puts a command in front of the measured program (strace -c -f -o FILE, perf stat ...).
    const char* wrap = std::getenv("CUSTXFER_WRAP");

    const double import = custbench::timed(dir, "custimpt", {"-f", "big", "-c", "1"}, wrap);
    const double exportTime = custbench::timed(dir, "custexpt", {"-f", "out", "-c", "1"}, wrap);
    const double base = baseline(dir);
    std::printf("custimpt -c 1:  %.3f s\ncustexpt -c 1:  %.3f s\nbaseline:       %.3f s\n", import, exportTime, base);
    std::printf("import/baseline %.1f   export/baseline %.1f   (figure: each within 10)\n", import / base,
                exportTime / base);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return benchproc::guarded([&] { return run(argc, argv); }); }
