// bkelistbench: the relationship list of the key exchange program against a
// plain cursor, in one run on each backend on a fresh instance: -n
// relationships with key data rows, each listed by "Active BKE" and the
// keys-to-be-exchanged window, with the correspondents' names on;
// (a) a plain cursor over the same ten columns of every key record;
// (b) BKEFindFirst of the include selection text (names included).
// (c) the selection text alone through a plain cursor (no names);
// (d) BKEFindFirst with the names off.
// Prints rows per second and the ratios to (a) per backend.
//
//   bkelistbench [-n relationships] [-k]     (default 30000; -k keeps the run's folder)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "benchproc.h"
#include "benchrun.h"
#include "bkemaint/bkedefs.h"
#include "bkemaint/bkequery.h"
#include "bkeslct/bkeslct.h"
#include "keyrec_testing.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "rdx/timestamp.h"
#include "testsupport/instance.h"

namespace {

long gRows = 30000;
constexpr int kSettleWaitMs = 20000;  // the wait of one try to empty the log for its lock
constexpr int kSettleTries = 10;
bool gKeep = false;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bkelistbench: %s\n", why.c_str());
    std::exit(1);
}

std::string shortDay(int daysFromNow) {
    time_t t = time(nullptr) + daysFromNow * 86400L;
    struct tm tm;
    localtime_r(&t, &tm);
    char out[8];
    std::strftime(out, sizeof out, "%y%m%d", &tm);
    return out;
}

// Relationship i: a send key awaiting its MT 961 and a receive key that ends
// within the window, so that every one is listed.
auth_sxxx record(long i, const std::string& rcvEnd) {
    char own[9], cor[9];
    std::snprintf(own, sizeof own, "BANK%04ld", i % 30);
    std::snprintf(cor, sizeof cor, "C%07ld", i % 10000000);
    auth_sxxx r = keyrectest::makeRecord(own, cor);
    std::snprintf(r.kma_usr, sizeof r.kma_usr, "%sXXX", own);
    std::snprintf(r.kma_cor, sizeof r.kma_cor, "%sXXX", cor);
    keyrectest::setSlot(&r.snd_keys[0], 0xA5, "240301", "240401", 1);
    keyrectest::setSlot(&r.rcv_keys[0], 0x5A, "240302", rcvEnd.c_str(), 0);
    std::memcpy(r.exclusion_val, "\x02", 2);
    return r;
}

// On SQLite the fill's one commit leaves every page of the key records in
// the log, which the process's background step then copies into the
// database: a list read during the copy competes with it, and one read after
// it finds the pages where an installation's store has them. The log is
// copied and emptied here, on a connection of its own (the layer's sessions
// keep a read unit open), before anything is measured.
void settleLog() {
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) die("no instance directory");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir + "/QRXCNTRL.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the control database");
    sqlite3_busy_timeout(db, kSettleWaitMs);
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) die("cannot read the log mode");
    // The background step may be copying at this moment: it holds the write
    // lock while it copies, so each try first waits for that lock (taken and
    // given back at once), and the copy then finds the log copied or copies it.
    int logFrames = -1;
    for (int attempt = 0; attempt < kSettleTries && logFrames != 0; ++attempt) {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) continue;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, nullptr) != SQLITE_OK)
            logFrames = -1;
    }
    sqlite3_close_v2(db);
    if (logFrames != 0) die("cannot empty the log of the control database");
}

void fill(rdx::Connection& direct, const char* backend) {
    const std::string end = shortDay(10);
    if (direct.beginWrite() != 0) die("cannot begin the fill");
    rdx::Statement add(direct, keyrec::insertStatement());
    char stamp[rdx::kTimestampLength + 1];
    for (long i = 0; i < gRows; ++i) {
        auth_sxxx r = record(i, end);
        keyrec::normalize(&r);
        keyrec::setRecordCheck(&r);
        rdx::nextTimestamp("QRXCNTRL", stamp);
        keyrec::bind(add, 1, keyrec::encode(r, stamp));
        if (add.execute() != 0 || keyrec::insertSlotRows(direct, r) != 0) die("cannot fill the key records");
    }
    rdx::Statement corr(direct, "INSERT INTO QRXCORRR (SADD, FIN_INST) VALUES (?, ?)");
    for (long i = 0; i < gRows; i += 3) {
        char sadd[12];
        std::snprintf(sadd, sizeof sadd, "C%07ldXXX", i % 10000000);
        if (corr.bindChar(1, sadd, 11).bindVarchar(2, "CORRESPONDENT BANK " + std::to_string(i)).execute() != 0)
            die("cannot fill the correspondents");
    }
    if (direct.commit() != 0) die("cannot commit the fill");
    // The statistics a running PostgreSQL server keeps of its tables (its
    // autovacuum analyzes a table once a tenth of it changed): without them
    // the planner takes the fresh tables for a few pages and plans the list
    // as it never would on an installation.
    if (std::strcmp(backend, "pg") != 0) {
        settleLog();
        return;
    }
    for (const char* table : {"ZIBOL2.QRXXAUTK", "ZIBOL2.BK_DATA"})
        if (rdx::Statement(direct, std::string("ANALYZE ") + table).execute() != 0) die("cannot analyze the key records");
    if (direct.commit() != 0) die("cannot commit the statistics");
}

void runOn(const char* backend) {
    setenv("ZIBOL_TEST_DB", backend, 1);
    zibol::test::Instance inst;
    if (!gKeep) benchproc::removeRunFolderAtEnd(inst.root());
    rdx::Connection direct;
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &direct) != 0 ||
        direct.runScriptFile(benchproc::installation() + "/samples/schema/qrxcntrl.sql") != 0)
        die("cannot make the control database");
    fill(direct, backend);
    if (rdx::connect("QRXCNTRL") != 0) die("cannot connect");

    // (a) a plain cursor over the ten columns.
    double t = now();
    rdx::Statement plain(
        "SELECT BK_USER_SPEC_COR, KMA_COR, BK_USER_SPEC_USR, KMA_USR, F_SUSP_APPR, F_SUSPEND, F_DELETE, "
        "SUSP_DATE_APPR, EFF_DATE_VAL, END_DATE_VAL FROM QRXXAUTK");
    long plainRows = 0;
    if (plain.open() != 0) die("cannot open the plain cursor");
    std::string v;
    while (plain.fetch() == 0) {
        for (int c = 1; c <= 10; ++c) plain.columnText(c, &v);
        ++plainRows;
    }
    plain.close();
    const double plainTime = now() - t;

    // (b) the list with names, "Active BKE" and the window.
    BkeSettings.with_address = 1;
    CIncludeDialog2App app("", nullptr, nullptr, 30);
    app.InitInstance();
    app.condIndex[0] = CIncludeDialog2App::FindCondition("Active BKE");
    app.exchangeOn = true;
    app.dayCountText = "30";
    app.fromDate = app.now;
    const std::string selection = app.BuildIncludeStmt();
    // (c) where the time goes: the selection text alone, through a plain cursor.
    t = now();
    rdx::Statement chosen(selection);
    long chosenRows = 0;
    if (chosen.open() != 0) die("cannot open the selection");
    while (chosen.fetch() == 0) {
        for (int c = 1; c <= 10; ++c) chosen.columnText(c, &v);
        ++chosenRows;
    }
    chosen.close();
    const double chosenTime = now() - t;
    // (d) the list without names: what the name query adds to (b).
    bke_list_s* head = nullptr;
    int16_t count = 0;
    BkeSettings.with_address = 0;
    t = now();
    if (BKEFindFirst(selection.c_str(), &head, BKE_LIST_LIMIT, &count, 1000) != 0) die("cannot read the list without names");
    const double bareTime = now() - t;
    BKEFreeList(head);
    BKEFindClose();
    BkeSettings.with_address = 1;
    t = now();
    const int32_t rc = BKEFindFirst(selection.c_str(), &head, BKE_LIST_LIMIT, &count, 1000);
    const double listTime = now() - t;
    long named = 0;
    for (bke_list_s* p = head; p; p = p->next) named += p->fin_inst != nullptr;
    BKEFreeList(head);
    BKEFindClose();
    if (rc != 0 || count != gRows || plainRows != gRows)
        die("the list read " + std::to_string(count) + " rows (rc " + std::to_string(rc) + "), the cursor " +
            std::to_string(plainRows));
    std::printf("%-8s rows %ld, %ld with names\n", backend, gRows, named);
    std::printf("  (a) plain cursor, ten columns   %7.3f s  %9.0f rows/s\n", plainTime, gRows / plainTime);
    std::printf("  (b) BKEFindFirst, names, window %7.3f s  %9.0f rows/s\n", listTime, gRows / listTime);
    std::printf("  (c) the selection alone, cursor %7.3f s  %9.0f rows/s\n", chosenTime, chosenRows / chosenTime);
    std::printf("  (d) BKEFindFirst, no names      %7.3f s  %9.0f rows/s\n", bareTime, gRows / bareTime);
    std::printf("  (b)/(a) %.2f   (c)/(a) %.2f   (d)/(a) %.2f\n", listTime / plainTime, chosenTime / plainTime,
                bareTime / plainTime);
    rdx::connectReset();
    direct.close();
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] = "usage: bkelistbench [-n relationships] [-k]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s", kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "-k") == 0) {
            gKeep = true;
        } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char* end = nullptr;
            gRows = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || gRows < 1 || gRows > 30000)
                benchproc::refuseArguments(kUsage, "-n takes 1 to 30000 relationships");
        } else {
            benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[i]).c_str());
        }
    }
    setenv("QRX_PATH", benchproc::installation().c_str(), 1);
    if (gKeep) setenv("ZIBOL_KEEP_TEST_DIRS", "1", 1);
    runOn("sqlite");
    runOn("pg");
    return 0;
}
