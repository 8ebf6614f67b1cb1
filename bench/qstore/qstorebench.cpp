// qstorebench: throughput of the queue store against the disk's own limit.
// (a) PUT of new messages into one queue and GET + DELETE of all of them through
// qstoredb, one unit of work per request as the request processor runs them
// (the MRN draw with the put in one unit on SQLite, as a unit of its own on
// PostgreSQL; get and delete each commit); (b) the same inserts and
// deletes as a plain SQLite loop with one commit each; both with 1, 4 and 16
// processes at once, on the same database. Prints messages per second and the
// ratio (a)/(b), and checks that no message was lost or handed out twice.
//
//   qstorebench [--db sqlite|pg] [--statements] [-n messages] [-s text bytes] [-p 1,4,16] [-d directory] [-k]
//
// Without -d the instance lives in a fresh directory under $TMPDIR (else
// /var/tmp), removed at the end unless -k keeps it. With --db pg the database
// is on a private PostgreSQL cluster in that directory (fsync and
// synchronous_commit on), and (b) is the same loop on libpq; --statements then
// prints at the end the server's own time per statement over the whole run
// (pg_stat_statements), which tells the server's work from the waits between.
//
// Each worker is this program started again ("--worker ..."); it waits on its
// standard input for the start of each phase and reports the end of the phase
// on its standard output, so the parent times all workers of a phase together.
#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qmanager/qmgtbuf.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstore.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "benchproc.h"
#include "testsupport/pgcluster.h"

extern char** environ;

namespace {

using benchproc::awaitStart;
using benchproc::die;
using benchproc::reap;
using benchproc::reportDone;
using benchproc::runPhase;
using benchproc::selfPath;
using benchproc::spawnWorker;
using benchproc::Worker;

constexpr const char kAlias[] = "QRXQMSGC";
constexpr const char kQueue[] = "BENCHQ";
constexpr const char kKey[] = "BENCH";
constexpr const char kWorkstation[] = "BENCHWS";

struct Options {
    long messages = 2000;
    long textBytes = 1024;
    std::vector<int> processes = {1, 4, 16};
    std::string directory;
    bool keep = false;
    bool made = false;  // the directory is this run's own (removed at the end unless -k)
    std::string db = "sqlite";
    bool statements = false;  // --statements: the server's time per statement
};

// The private cluster of a run with --db pg.
std::unique_ptr<zibol::test::PgCluster> g_cluster;

// --- Workers ---------------------------------------------------------------

// Processor time of the whole worker (all its threads, the checkpoint's
// included), user and system, in microseconds.
double processorUs() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return us(u.ru_utime) + us(u.ru_stime);
}

void fillMessage(QMGTBUF& buf, long textBytes) {
    std::memset(&buf, 0, sizeof buf);
    qmgt_init_ca(buf.qmgtca, "BENCH");
    buf.request = QMGT_PUT;
    std::memcpy(buf.queues, kQueue, sizeof kQueue);
    std::memcpy(buf.key1, kKey, sizeof kKey);
    std::memcpy(buf.tid, "MT103", 5);
    std::memcpy(buf.truid, "BENCH", 5);
    std::memcpy(buf.comment, "throughput", 10);
    buf.length = static_cast<uint16_t>(textBytes);
    for (long i = 0; i < textBytes; ++i) buf.text[i] = static_cast<char>('A' + i % 26);
}

// The qstoredb worker: puts count messages, then gets and deletes messages of
// the queue until none is left. Writes "P <id>" and "G <id>" lines to out.
int qstoreWorker(int index, long count, long textBytes, const std::string& out) {
    std::ofstream ids(out);
    if (rdx::connect(kAlias) != 0) return 2;
    init_crc();
    char requester[9];
    std::snprintf(requester, sizeof requester, "BENCH%03d", index);
    char domain[9];
    std::snprintf(domain, sizeof domain, "BNCH%04d", index);
    auto buf = std::make_unique<QMGTBUF>();
    // Microseconds spent in each step, written as "T <step> <us>" at the end.
    std::map<std::string, double> spent;
    auto clock = std::chrono::steady_clock::now();
    auto lap = [&](const char* step) {
        auto now = std::chrono::steady_clock::now();
        spent[step] += std::chrono::duration<double, std::micro>(now - clock).count();
        clock = now;
    };

    awaitStart();
    const double cpuAtStart = processorUs();
    for (long i = 0; i < count; ++i) {
        fillMessage(*buf, textBytes);
        clock = std::chrono::steady_clock::now();
        qmgt_init_ca(buf->qmgtca, requester);
        // As the request processor runs a PUT without an MRN: draw one (its own
        // commit), then the put under the table lock, then commit.
        if (q_getmrn_for_put(domain, buf->mrn, &buf->qmgtca, kQueue) != 0) return 4;
        lap("mrn");
        if (q_lock_tab1() != 0) return 4;
        lap("lock");
        if (q_put(domain, kQueue, buf.get()) != 0) return 4;
        lap("put");
        q_commit_work();
        lap("commit");
        ids << "P " << buf->mrn << buf->createtime << '\n';
    }
    reportDone();

    awaitStart();
    _rg_tab position{};
    std::set<std::string> seen;
    for (;;) {
        std::memset(buf.get(), 0, sizeof *buf);
        qmgt_init_ca(buf->qmgtca, requester);
        buf->request = QMGT_GET;
        buf->key_kind = QMGT_KEY1Q;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        std::memcpy(buf->key1, kKey, sizeof kKey);
        clock = std::chrono::steady_clock::now();
        int32_t rc = q_get(kWorkstation, &position, buf.get());
        lap("get");
        if (rc == 4) break;  // 119: nothing left; 116: the rest is held by others
        if (rc != 0) return 5;
        std::string id = std::string(buf->mrn) + buf->createtime;
        if (!seen.insert(id).second) return 6;
        // As the request processor runs a DELETE: the holder's check (in the
        // delete's unit with one writer), then the delete.
        if (q_verify_inuse_for_change(0, kWorkstation, requester, buf->mrn, buf->createtime, false, "q_delete",
                                      &buf->qmgtca) != 0)
            return 7;
        lap("verify");
        if (q_delete(buf->mrn, buf->createtime, &buf->qmgtca) != 0) return 7;
        lap("delete");
        ids << "G " << id << '\n';
    }
    spent["cpu"] = processorUs() - cpuAtStart;
    for (const auto& [step, us] : spent) ids << "T " << step << ' ' << us << '\n';
    ids.close();
    reportDone();
    rdx::connectReset();
    return ids ? 0 : 2;
}

std::string localStamp(long serial) {
    auto now = std::chrono::system_clock::now();
    time_t secs = std::chrono::system_clock::to_time_t(now);
    struct tm t;
    localtime_r(&secs, &t);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.%02d.%02d.%06d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(serial % 1000000));
    return text;
}

bool sqliteOk(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "raw worker: %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

bool execRaw(sqlite3* db, const char* sql) {
    return sqliteOk(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

// The plain SQLite worker: the same rows inserted into the same table, then
// deleted, one commit each, with the settings of the database layer.
int rawWorker(int index, long count, long textBytes, const std::string& dbFile, const std::string& out) {
    std::ofstream ids(out);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
    sqlite3_busy_timeout(db, 20000);
    if (!execRaw(db, "PRAGMA journal_mode=WAL") || !execRaw(db, "PRAGMA synchronous=FULL")) return 2;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* remove = nullptr;
    const char* insertSql =
        "INSERT INTO QRXQTAB1 (PRIM_KEY, SPEC_KEY1, SPEC_KEY2, SPEC_KEY3, MSGQUEUE, MSGTID, MSGSENT, MSGPRT, MSGNETW, "
        "MSGTRUID, MSGTRFUN, MSGTRERR, MSGTRDAT, MSGTRTIM, MSGOK, MSGACK, MSGROUTE, MSGTXT1, MSGTXT2, MSGTXT3, "
        "MSGTXT4, MSGTXT5, MSGCOMM, MSGTEXTLG, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, CRC_CONTROL, CRC_TEXT, "
        "QUEUEENTRY) VALUES (?, ?, '', '', ?, 'MT103', '', 0, 0, 'BENCH', '', '', '', '', '', '', '', '', '', '', "
        "'', '', 'throughput', ?, 1, 2, 3, 4, 5, 6, ?)";
    if (!sqliteOk(db, sqlite3_prepare_v2(db, insertSql, -1, &insert, nullptr), "prepare insert") ||
        !sqliteOk(db, sqlite3_prepare_v2(db, "DELETE FROM QRXQTAB1 WHERE PRIM_KEY = ?", -1, &remove, nullptr),
                  "prepare delete"))
        return 2;
    std::string text(static_cast<size_t>(textBytes), 'A');
    for (long i = 0; i < textBytes; ++i) text[i] = static_cast<char>('A' + i % 26);
    std::vector<std::string> mine;

    awaitStart();
    const double cpuAtStart = processorUs();
    for (long i = 0; i < count; ++i) {
        char mrn[48];  // 16 characters for the sizes a run uses
        std::snprintf(mrn, sizeof mrn, "RAW%05d%08ld", index, i);
        std::string stamp = localStamp(i);
        std::string id = mrn + stamp;
        if (!execRaw(db, "BEGIN IMMEDIATE")) return 4;
        sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, kKey, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, kQueue, -1, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 4, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, stamp.data(), static_cast<int>(stamp.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (!sqliteOk(db, rc, "insert") || !execRaw(db, "COMMIT")) return 4;
        mine.push_back(id);
        ids << "P " << id << '\n';
    }
    reportDone();

    awaitStart();
    for (const std::string& id : mine) {
        if (!execRaw(db, "BEGIN IMMEDIATE")) return 5;
        sqlite3_bind_text(remove, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(remove);
        sqlite3_reset(remove);
        if (!sqliteOk(db, rc, "delete") || sqlite3_changes(db) != 1) return 6;
        if (!execRaw(db, "COMMIT")) return 5;
        ids << "G " << id << '\n';
    }
    ids << "T cpu " << processorUs() - cpuAtStart << '\n';
    ids.close();
    reportDone();
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
    sqlite3_close(db);
    return ids ? 0 : 2;
}

// The plain PostgreSQL worker: the same rows inserted and deleted on libpq,
// each statement its own unit of work (committed as it ends), on the server
// and with the user and password file that the instance's settings name.
int rawPgWorker(int index, long count, long textBytes, const std::string& out) {
    std::ofstream ids(out);
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) return 2;
    std::map<std::string, std::string> cfg;
    std::ifstream settings(dir + "/rdx.cfg");
    for (std::string line; std::getline(settings, line);) {
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        auto trim = [](std::string t) {
            t.erase(0, t.find_first_not_of(' '));
            t.erase(t.find_last_not_of(' ') + 1);
            return t;
        };
        cfg[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    std::string password;
    std::ifstream(cfg["passwordfile"]) >> password;
    const char* keys[] = {"host", "port", "user", "dbname", "password", nullptr};
    const char* values[] = {cfg["host"].c_str(), cfg["port"].c_str(), cfg["user"].c_str(), kAlias, password.c_str(),
                            nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "raw worker: %s", PQerrorMessage(conn));
        return 2;
    }
    auto good = [&](PGresult* r, const char* what) {
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) std::fprintf(stderr, "raw worker: %s: %s", what, PQerrorMessage(conn));
        PQclear(r);
        return ok;
    };
    const char* insertSql =
        "INSERT INTO QRXQTAB1 (PRIM_KEY, SPEC_KEY1, SPEC_KEY2, SPEC_KEY3, MSGQUEUE, MSGTID, MSGSENT, MSGPRT, MSGNETW, "
        "MSGTRUID, MSGTRFUN, MSGTRERR, MSGTRDAT, MSGTRTIM, MSGOK, MSGACK, MSGROUTE, MSGTXT1, MSGTXT2, MSGTXT3, "
        "MSGTXT4, MSGTXT5, MSGCOMM, MSGTEXTLG, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, CRC_CONTROL, CRC_TEXT, "
        "QUEUEENTRY) VALUES ($1, $2, '', '', $3, 'MT103', '', 0, 0, 'BENCH', '', '', '', '', '', '', '', '', '', '', "
        "'', '', 'throughput', $4, 1, 2, 3, 4, 5, 6, $5)";
    if (!good(PQprepare(conn, "ins", insertSql, 0, nullptr), "prepare insert") ||
        !good(PQprepare(conn, "del", "DELETE FROM QRXQTAB1 WHERE PRIM_KEY = $1", 0, nullptr), "prepare delete"))
        return 2;
    std::string text(static_cast<size_t>(textBytes), 'A');
    for (long i = 0; i < textBytes; ++i) text[i] = static_cast<char>('A' + i % 26);
    std::vector<std::string> mine;

    awaitStart();
    const double cpuAtStart = processorUs();
    for (long i = 0; i < count; ++i) {
        char mrn[48];
        std::snprintf(mrn, sizeof mrn, "RAW%05d%08ld", index, i);
        std::string stamp = localStamp(i);
        std::string id = mrn + stamp;
        const char* v[] = {id.c_str(), kKey, kQueue, text.data(), stamp.c_str()};
        int lengths[] = {0, 0, 0, static_cast<int>(text.size()), 0};
        int formats[] = {0, 0, 0, 1, 0};
        if (!good(PQexecPrepared(conn, "ins", 5, v, lengths, formats, 0), "insert")) return 4;
        mine.push_back(id);
        ids << "P " << id << '\n';
    }
    reportDone();

    awaitStart();
    for (const std::string& id : mine) {
        const char* v[] = {id.c_str()};
        PGresult* r = PQexecPrepared(conn, "del", 1, v, nullptr, nullptr, 0);
        bool one = PQresultStatus(r) == PGRES_COMMAND_OK && std::strcmp(PQcmdTuples(r), "1") == 0;
        PQclear(r);
        if (!one) return 6;
        ids << "G " << id << '\n';
    }
    ids << "T cpu " << processorUs() - cpuAtStart << '\n';
    ids.close();
    reportDone();
    PQfinish(conn);
    return ids ? 0 : 2;
}

// --- Parent ----------------------------------------------------------------

struct Result {
    double put = 0, take = 0;  // seconds of each phase
    size_t fewest = 0, most = 0;  // messages taken by one worker (qstoredb)
    off_t walMost = 0;            // largest write-ahead log seen during the run
    std::map<std::string, double> spent;  // microseconds per step, summed over the workers
};

off_t fileSize(const std::string& path) {
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 ? sb.st_size : 0;
}

// Samples the size of the database's write-ahead log while a run goes on.
class LogWatch {
public:
    explicit LogWatch(const std::string& dbFile)
        : path_(dbFile + "-wal"), thread_([this] {
              while (!done_) {
                  most_ = std::max(most_.load(), fileSize(path_));
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    off_t stop() {
        done_ = true;
        thread_.join();
        return std::max(most_.load(), fileSize(path_));
    }

private:
    std::string path_;
    std::atomic<bool> done_{false};
    std::atomic<off_t> most_{0};
    std::thread thread_;
};

int64_t rowsLeft() {
    rdx::Connection c;
    if (rdx::Connection::open(kAlias, &c) != 0) die("cannot connect to the database");
    rdx::Statement st(c, "SELECT COUNT(*) FROM QRXQTAB1");
    int64_t n = -1;
    if (st.selectRow() != 0 || st.column(1, &n) != 0) die("cannot count the rows");
    c.close();
    return n;
}

// Runs one path with p workers and checks what they put and took: every
// message put once, taken once, and the table empty afterwards.
Result runPath(const Options& o, const std::string& path, int p, const std::string& dbFile) {
    std::vector<Worker> workers;
    std::vector<std::string> files;
    const std::string self = selfPath();
    for (int i = 0; i < p; ++i) {
        long share = o.messages / p + (i < o.messages % p ? 1 : 0);
        files.push_back(o.directory + "/" + path + "-" + std::to_string(p) + "-" + std::to_string(i));
        workers.push_back(spawnWorker({self, "--worker", path, std::to_string(i), std::to_string(share),
                                       std::to_string(o.textBytes), dbFile, files.back()}));
    }
    Result r;
    LogWatch watch(dbFile);
    r.put = runPhase(workers);
    r.take = runPhase(workers);
    reap(workers);
    r.walMost = watch.stop();

    const benchproc::Handed handed = benchproc::checkIds(files, o.messages, path, &r.spent);
    r.fewest = handed.fewest;
    r.most = handed.most;
    if (int64_t left = rowsLeft(); left != 0) die(path + ": " + std::to_string(left) + " rows left in the table");
    return r;
}

// The server's time per statement over the run, the costliest first.
void printStatements() {
    std::string out;
    if (!g_cluster->psql(kAlias, "CREATE EXTENSION IF NOT EXISTS pg_stat_statements", &out) ||
        !g_cluster->psql(kAlias,
                         "SELECT calls, round(total_exec_time::numeric, 1), round(mean_exec_time::numeric, 3), "
                         "left(regexp_replace(query, '\\s+', ' ', 'g'), 72) FROM pg_stat_statements "
                         "WHERE query NOT LIKE 'CREATE%' AND query NOT LIKE '%pg_stat_statements%' "
                         "ORDER BY total_exec_time DESC LIMIT 14",
                         &out)) {
        std::printf("server time per statement: not available\n");
        return;
    }
    std::printf("\nserver time per statement over the whole run (commits wait for the disk after it):\n");
    std::printf("%8s %10s %8s  %s\n", "calls", "total ms", "mean ms", "statement");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string item; std::getline(fields, item, '|');) f.push_back(item);
        if (f.size() >= 4) std::printf("%8s %10s %8s  %s\n", f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());
    }
}

constexpr const char kUsage[] =
    "usage: qstorebench [--db sqlite|pg] [--statements] [-n messages] [-s text bytes] [-p 1,4,16] "
    "[-d directory] [-k]\n";

Options parse(int argc, char** argv) {
    Options o;
    // The long option first: getopt below knows the short ones only.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) o.db = argv[++i];
        else if (std::strcmp(argv[i], "--statements") == 0) o.statements = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else rest.push_back(argv[i]);
    }
    if (o.db != "sqlite" && o.db != "pg") die("--db takes sqlite or pg");
    if (o.statements && o.db != "pg") die("--statements needs --db pg");
    argc = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    argv = rest.data();
    int c;
    while ((c = getopt(argc, argv, "n:s:p:d:k")) != -1) {
        switch (c) {
        case 'n': o.messages = std::strtol(optarg, nullptr, 10); break;
        case 's': o.textBytes = std::strtol(optarg, nullptr, 10); break;
        case 'p': {
            o.processes.clear();
            std::stringstream list(optarg);
            for (std::string item; std::getline(list, item, ',');) o.processes.push_back(std::atoi(item.c_str()));
            break;
        }
        case 'd': o.directory = optarg; break;
        case 'k': o.keep = true; break;
        default:
            std::fputs(kUsage, stderr);
            std::exit(2);
        }
    }
    if (optind < argc) benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[optind]).c_str());
    if (o.messages < 1 || o.textBytes < 0 || o.textBytes > QMGT_MAX_TEXT) die("bad -n or -s");
    for (int p : o.processes)
        if (p < 1 || p > o.messages) die("bad -p");
    return o;
}

// A fresh instance of its own under the directory: database, logs, objects.
void makeInstance(Options& o) {
    o.directory = benchproc::makeRunFolder(o.directory, "qstorebench", o.keep, &o.made);
    for (const char* sub : {"/rdx", "/log", "/obj"}) mkdir((o.directory + sub).c_str(), 0770);
    // The object folder is sticky, as the platform layer requires of every object folder.
    chmod((o.directory + "/obj").c_str(), 03770);
    setenv("RDX_HOME", (o.directory + "/rdx").c_str(), 1);
    setenv("RDXINSTANCE", "QSTBENCH", 1);
    setenv("QRX_LOG_DIR", (o.directory + "/log").c_str(), 1);
    setenv("QRX_OBJ_DIR", (o.directory + "/obj").c_str(), 1);
    setenv("QRXD_IPC_DIR", ("qsb" + std::to_string(getpid()) + "_").c_str(), 1);
    if (o.db == "pg") {
        // Durable as a bank's server would be.
        g_cluster = std::make_unique<zibol::test::PgCluster>();
        std::string why = g_cluster->start(o.directory, o.directory + "/rdx/QSTBENCH",
                                           std::string("fsync = on\nsynchronous_commit = on\nfull_page_writes = on\n"
                                                       "shared_buffers = 128MB\n") +
                                               (o.statements ? "shared_preload_libraries = 'pg_stat_statements'\n"
                                                               "pg_stat_statements.track = all\n"
                                                             : ""));
        if (!why.empty()) die(why);
    }

    const char* root = std::getenv("QRX_PATH");
    std::string self = selfPath();
    std::string base = root ? root : self.substr(0, self.rfind('/')) + "/..";
    std::string schema = base + "/samples/schema/qrxqmsgc.sql";
    if (rdx::createDatabase(kAlias) != 0) die("cannot make the database");
    rdx::Connection c;
    if (rdx::Connection::open(kAlias, &c) != 0 || c.runScriptFile(schema) != 0)
        die("cannot run the schema " + schema + " (set QRX_PATH to the installation)");
    c.close();
}

std::string databaseFile(const Options& o) {
    if (o.db == "pg") return "pg";
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) die("no instance directory");
    return dir + "/" + kAlias + ".sqlite";
}

}  // namespace

int run(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], "--worker") == 0) {
        benchproc::endWithTheRun();
        const std::string path = argv[2];
        const int index = std::atoi(argv[3]);
        const long count = std::strtol(argv[4], nullptr, 10);
        const long textBytes = std::strtol(argv[5], nullptr, 10);
        if (path == "qstore") return qstoreWorker(index, count, textBytes, argv[7]);
        if (std::strcmp(argv[6], "pg") == 0) return rawPgWorker(index, count, textBytes, argv[7]);
        return rawWorker(index, count, textBytes, argv[6], argv[7]);
    }

    Options o = parse(argc, argv);
    makeInstance(o);
    const std::string dbFile = databaseFile(o);
    const bool pg = o.db == "pg";
    const char* raw = pg ? "raw PgSQL" : "raw SQLite";
    std::printf("qstorebench: %ld messages of %ld bytes per run, database %s\n", o.messages, o.textBytes,
                pg ? "QRXQMSGC on a private PostgreSQL cluster" : dbFile.c_str());
    std::printf("(a) qstoredb: PUT (MRN draw + put, %s), GET + DELETE (2 commits) per message\n",
                pg ? "2 commits" : "1 commit");
    std::printf("    ms/msg: the mean time a process spends in each step of (a) per message\n");
    std::printf("    cpu ms/msg: the processor time of all workers of a path (all their threads) per message\n");
    if (pg)
        std::printf("(b) raw PostgreSQL: INSERT, DELETE, 1 commit each; fsync and synchronous_commit on\n"
                    "    the table is vacuumed before each phase (outside the timing)\n\n");
    else
        std::printf("(b) raw SQLite: INSERT, DELETE, 1 commit each; WAL, synchronous=FULL\n\n");
    std::printf("%5s  %-10s %10s %10s %10s %8s   %s\n", "procs", "path", "put/s", "get+del/s", "msgs/s", "log MB",
                "taken per proc");
    for (int p : o.processes) {
        benchproc::vacuumTable(g_cluster.get(), kAlias);
        Result a = runPath(o, "qstore", p, dbFile);
        benchproc::vacuumTable(g_cluster.get(), kAlias);
        Result b = runPath(o, "raw", p, dbFile);
        auto rate = [&](double seconds) { return seconds > 0 ? static_cast<double>(o.messages) / seconds : 0.0; };
        const double mb = 1048576.0;
        std::printf("%5d  %-10s %10.0f %10.0f %10.0f %8.1f   %zu..%zu\n", p, "qstoredb", rate(a.put), rate(a.take),
                    rate(a.put + a.take), a.walMost / mb, a.fewest, a.most);
        std::printf("%5d  %-10s %10.0f %10.0f %10.0f %8.1f\n", p, raw, rate(b.put), rate(b.take),
                    rate(b.put + b.take), b.walMost / mb);
        std::printf("%5s  %-10s %10.2f %10.2f %10.2f\n", "", "(a)/(b)", b.put / a.put, b.take / a.take,
                    (b.put + b.take) / (a.put + a.take));
        // Where a request of (a) waits: the mean time of each step in ms.
        auto ms = [&](const char* step) { return a.spent[step] / 1000.0 / static_cast<double>(o.messages); };
        std::printf("%5s  ms/msg     mrn %.2f  lock %.2f  put %.2f  commit %.2f | get %.2f  verify %.2f  delete %.2f\n",
                    "", ms("mrn"), ms("lock"), ms("put"), ms("commit"), ms("get"), ms("verify"), ms("delete"));
        // Processor time per message, which a loaded machine turns into waits
        // (on PostgreSQL the server's is not in it).
        const double cpuB = b.spent["cpu"] / 1000.0 / static_cast<double>(o.messages);
        std::printf("%5s  cpu ms/msg (a) %.3f  (b) %.3f  (b)/(a) %.2f\n", "", ms("cpu"), cpuB,
                    ms("cpu") > 0 ? cpuB / ms("cpu") : 0.0);
        std::fflush(stdout);
    }
    std::printf("\nchecks: every run put %ld distinct messages, handed each out exactly once, left no row\n",
                o.messages);
    if (!pg)
        std::printf("log MB: the largest write-ahead log of the run; at the end %.1f MB beside a database of %.1f MB\n",
                    fileSize(dbFile + "-wal") / 1048576.0, fileSize(dbFile) / 1048576.0);
    if (g_cluster && o.statements) printStatements();
    if (g_cluster) g_cluster->stop();
    g_cluster.reset();
    if (o.made && !o.keep) {
        std::filesystem::remove_all(o.directory);
    } else {
        std::printf("database directory kept: %s\n", o.directory.c_str());
    }
    return 0;
}

int main(int argc, char** argv) {
    return benchproc::guarded([&] { return run(argc, argv); });
}
