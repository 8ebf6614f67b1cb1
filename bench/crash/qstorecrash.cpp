// qstorecrash: the crash trial of the queue store. Producer and consumer
// processes work on one database as request processors do; one of them at a
// time is killed with SIGKILL at a random moment and started again. At the end
// the log records of all processes and the table are compared: no message that
// a producer was told is stored may be lost, none may be handed out twice, no
// row may stay in use, and every row must pass its checksums and the
// database's integrity check.
//
//   qstorecrash [--db sqlite|pg] [-k kills] [-p producers] [-c consumers]
//               [-w max ms between kills] [-s seed] [-d directory] [-x]
//
// With --db pg the database is on a private PostgreSQL cluster of the run
// (testsupport's): the killed processes are then the server's clients, and
// the server's own integrity is not checked, only what the store left in it.
//
// A producer puts as the request processor runs a PUT: q_getmrn, q_lock_tab1,
// q_put, commit; it records "I id" before and "A id" only when the commit
// answered 0. A consumer starts by releasing the marks of its requester (as the
// request processor does at its start), then gets the first free message
// (key 1 in the queue), records "G id", checks its text, and deletes it
// (q_verify_inuse, q_delete), recording "D id" when the delete answered 0.
// Records are written with write(2) and survive a SIGKILL of their writer.
//
// The judgement, per id of an acknowledged put:
//   lost:        no acknowledged delete, not in the table, and no killed
//                consumer took it (a consumer killed after its delete
//                committed and before its record is "consumed, unacknowledged");
//   twice:       two acknowledged deletes, or a take by a live consumer of a
//                message another live take had already got.
//
// Exit status 0 when every check holds, 1 otherwise. Without -d the instance
// lives in a fresh directory under $TMPDIR (else /var/tmp), removed at the end
// unless -x keeps it.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchrun.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstore.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/pgcluster.h"

extern char** environ;

namespace {

constexpr const char kAlias[] = "QRXQMSGC";
constexpr const char kQueue[] = "CRASHQ";
constexpr const char kKey[] = "CRASH";
constexpr const char kWorkstation[] = "CRASHWS";
constexpr int kBacklog = 400;  // producers pause while the queue holds this many

// The private cluster of a run with --db pg.
std::unique_ptr<zibol::test::PgCluster> g_cluster;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "qstorecrash: %s\n", what.c_str());
    // The server ends before the run's folder goes (at the exit).
    g_cluster.reset();
    std::exit(2);
}

std::string selfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) die("cannot find the program itself");
    return std::string(path, static_cast<size_t>(n));
}

bool exists(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0;
}

template <size_t N>
void setField(char (&field)[N], const std::string& value) {
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

// The body of a message: derived from its id, 80 to 1979 bytes.
std::string bodyOf(const std::string& id) {
    uint32_t h = 2166136261u;
    for (char c : id) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    std::string body = id + ":";
    const size_t length = 80 + h % 1900;
    while (body.size() < length) body += static_cast<char>('a' + (h = h * 1103515245u + 12345u) % 26);
    return body;
}

// --- Workers ---------------------------------------------------------------

// A record file of one worker incarnation, appended by write(2).
class Records {
public:
    explicit Records(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
        if (fd_ < 0) die("cannot write " + path);
    }
    void add(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("record not written");
    }

private:
    int fd_ = -1;
};

int32_t backlog() {
    QMGTSTAT stat;
    QMGTCA ca;
    if (q_status(kQueue, &stat, &ca) != 0) return 0;
    return stat.messages;
}

int producer(const std::string& name, const std::string& records, const std::string& stopFile) {
    Records out(records);
    if (rdx::connect(kAlias) != 0) die("producer cannot connect");
    init_crc();
    auto buf = std::make_unique<QMGTBUF>();
    for (long seq = 0; !exists(stopFile); ++seq) {
        if (backlog() >= kBacklog) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --seq;
            continue;
        }
        const std::string id = name + "." + std::to_string(seq);
        std::memset(buf.get(), 0, sizeof *buf);
        qmgt_init_ca(buf->qmgtca, "PRODUCER");
        buf->request = QMGT_PUT;
        setField(buf->key1, kKey);
        setField(buf->key2, id);
        const std::string body = bodyOf(id);
        std::memcpy(buf->text, body.data(), body.size());
        buf->length = static_cast<uint16_t>(body.size());
        out.add("I " + id);
        int32_t rc = q_getmrn("CRASHDOM", buf->mrn, &buf->qmgtca);
        if (rc == 0) rc = q_lock_tab1();
        if (rc == 0) rc = q_put("CRASHDOM", kQueue, buf.get());
        int32_t sql = buf->qmgtca.sql_code;
        if (rc == 0) {
            sql = rdx::commitWork();
            if (sql != 0) rc = 8;
        }
        if (rc != 0) {
            q_recovery();
            out.add("F " + id + " " + std::to_string(rc) + " " + std::to_string(sql));
            continue;
        }
        out.add("A " + id + " " + std::string(buf->mrn) + buf->createtime);
    }
    return 0;
}

// drain: ends when the queue is empty instead of at the stop file.
int consumer(const std::string& name, const std::string& records, const std::string& stopFile, bool drain) {
    Records out(records);
    if (rdx::connect(kAlias) != 0) die("consumer cannot connect");
    init_crc();
    // As the request processor does at its start: its requester's marks go.
    const std::string requester = name.substr(0, name.find('.'));
    const int32_t released = q_reset_inuse(kWorkstation, requester.c_str());
    out.add("R " + std::to_string(released));
    auto buf = std::make_unique<QMGTBUF>();
    int idle = 0;
    while (drain ? idle < 3 : !exists(stopFile)) {
        std::memset(buf.get(), 0, sizeof *buf);
        qmgt_init_ca(buf->qmgtca, requester.c_str());
        buf->request = QMGT_GET;
        buf->key_kind = QMGT_KEY1Q;
        setField(buf->queues, kQueue);
        setField(buf->key1, kKey);
        _rg_tab position{};
        const int32_t rc = q_get(kWorkstation, &position, buf.get());
        if (rc == 4) {
            if (drain && backlog() == 0) ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        idle = 0;
        const std::string id(buf->key2);
        if (rc != 0) {
            out.add("E " + id + " " + std::to_string(rc) + " " + std::to_string(buf->qmgtca.reason) + " " +
                    std::to_string(buf->qmgtca.sql_code));
            continue;
        }
        out.add("G " + id);
        const std::string body = bodyOf(id);
        if (buf->length != body.size() || std::memcmp(buf->text, body.data(), body.size()) != 0) out.add("X " + id);
        QMGTCA ca;
        qmgt_init_ca(ca, requester.c_str());
        if (q_verify_inuse(0, kWorkstation, requester.c_str(), buf->mrn, buf->createtime, &ca) != 0 ||
            q_delete(buf->mrn, buf->createtime, &ca) != 0) {
            out.add("E " + id + " " + std::to_string(ca.rc) + " " + std::to_string(ca.reason) + " " +
                    std::to_string(ca.sql_code));
            continue;
        }
        out.add("D " + id);
    }
    // A graceful end releases what is left, as the detach does.
    q_reset_inuse(kWorkstation, requester.c_str());
    return 0;
}

// --- Driver ----------------------------------------------------------------

struct Options {
    int kills = 1000;
    int producers = 4;
    int consumers = 4;
    int maxWaitMs = 300;
    unsigned seed = 0;
    std::string directory;
    std::string db = "sqlite";
    bool keep = false;
    bool made = false;
};


constexpr char kUsage[] =
    "usage: qstorecrash [--db sqlite|pg] [-k kills] [-p producers] [-c consumers] [-w max ms between kills] "
    "[-s seed] [-d directory] [-x]\n";

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
    o.seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    static const option longOptions[] = {{"db", required_argument, nullptr, 'D'}, {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "k:p:c:w:s:d:x", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'D': o.db = optarg; break;
        case 'k': o.kills = std::atoi(optarg); break;
        case 'p': o.producers = std::atoi(optarg); break;
        case 'c': o.consumers = std::atoi(optarg); break;
        case 'w': o.maxWaitMs = std::atoi(optarg); break;
        case 's': o.seed = static_cast<unsigned>(std::strtoul(optarg, nullptr, 10)); break;
        case 'd': o.directory = optarg; break;
        case 'x': o.keep = true; break;
        default:
            std::fputs(kUsage, stderr);
            std::exit(2);
        }
    }
    if (optind < argc) benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[optind]).c_str());
    if (o.kills < 0 || o.producers < 1 || o.consumers < 1 || o.maxWaitMs < 1) die("bad option value");
    if (o.db != "sqlite" && o.db != "pg") die("--db takes sqlite or pg");
    return o;
}

void makeInstance(Options& o) {
    if (o.directory.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/var/tmp") + "/qstorecrash.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) die("cannot make " + pattern);
        o.directory = name.data();
        o.made = true;
        if (!o.keep) benchproc::removeRunFolderAtEnd(o.directory);
    } else {
        mkdir(o.directory.c_str(), 0770);
    }
    for (const char* sub : {"/rdx", "/log", "/obj", "/rec"}) mkdir((o.directory + sub).c_str(), 0770);
    // The object folder is sticky, as the platform layer requires of every object folder.
    chmod((o.directory + "/obj").c_str(), 03770);
    setenv("RDX_HOME", (o.directory + "/rdx").c_str(), 1);
    setenv("RDXINSTANCE", "QSTCRASH", 1);
    setenv("QRX_LOG_DIR", (o.directory + "/log").c_str(), 1);
    setenv("QRX_OBJ_DIR", (o.directory + "/obj").c_str(), 1);
    setenv("QRXD_IPC_DIR", ("qsc" + std::to_string(getpid()) + "_").c_str(), 1);
    setenv("ZIBOL_BENCH_RUN", std::to_string(getpid()).c_str(), 1);
    if (o.db == "pg") {
        // Durable as a bank's server would be.
        g_cluster = std::make_unique<zibol::test::PgCluster>();
        const std::string why = g_cluster->start(o.directory, o.directory + "/rdx/QSTCRASH",
                                                 "fsync = on\nsynchronous_commit = on\nfull_page_writes = on\n");
        if (!why.empty()) die(why);
    }
    const char* root = std::getenv("QRX_PATH");
    const std::string self = selfPath();
    const std::string base = root ? root : self.substr(0, self.rfind('/')) + "/..";
    const std::string schema = base + "/samples/schema/qrxqmsgc.sql";
    if (rdx::createDatabase(kAlias) != 0) die("cannot make the database");
    rdx::Connection c;
    if (rdx::Connection::open(kAlias, &c) != 0 || c.runScriptFile(schema) != 0)
        die("cannot run the schema " + schema + " (set QRX_PATH to the installation)");
    c.close();
}

struct Worker {
    std::string role;  // "P" or "C"
    int index = 0;
    int incarnation = 0;
    pid_t pid = -1;
    std::string name() const { return role + std::to_string(index) + "." + std::to_string(incarnation); }
};

class Driver {
public:
    explicit Driver(const Options& o) : o_(o), self_(selfPath()), stop_(o.directory + "/stop") {}

    void start(Worker& w, bool drain = false) {
        const std::string records = o_.directory + "/rec/" + w.name();
        std::vector<std::string> args = {self_, w.role == "P" ? "--producer" : (drain ? "--drain" : "--consumer"),
                                         w.name(), records, stop_};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&w.pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) die("cannot start a worker");
    }

    static bool reap(pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    const Options& o_;
    const std::string self_;
    const std::string stop_;
    std::set<std::string> killed;  // worker names that were killed
};

off_t fileSize(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 ? sb.st_size : 0;
}

// The table's state: integrity (SQLite's own check of the file; on the
// server "ok"), rows, rows in use.
struct TableState {
    std::string integrity;
    long rows = 0, inUse = 0;
    std::set<std::string> ids;  // key2 of every row
    std::map<std::string, int> perId;
};

TableState tableState(const std::string& dbFile) {
    TableState t;
    if (g_cluster) {
        t.integrity = "ok";
        rdx::Connection c;
        if (rdx::Connection::open(kAlias, &c) != 0) die("cannot connect to count the rows");
        rdx::Statement st(c, "SELECT SPEC_KEY2, INUSE FROM QRXQTAB1");
        if (st.open() != 0) die("cannot read the rows");
        while (st.fetch() == 0) {
            std::string id;
            int32_t inUse = 0;
            st.columnText(1, &id);
            st.column(2, &inUse);
            ++t.rows;
            if (inUse == 1) ++t.inUse;
            t.ids.insert(id);
            ++t.perId[id];
        }
        st.close();
        c.close();
        return t;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("cannot open " + dbFile);
    sqlite3_busy_timeout(db, 20000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) t.integrity += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT SPEC_KEY2, INUSE FROM QRXQTAB1", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        ++t.rows;
        if (sqlite3_column_int(st, 1) == 1) ++t.inUse;
        t.ids.insert(id);
        ++t.perId[id];
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

// Every row read back through the store with its checksums (READ walk).
long damagedRows() {
    if (rdx::connect(kAlias) != 0) die("cannot connect to check the rows");
    init_crc();
    long damaged = 0;
    _rg_tab position{};
    auto buf = std::make_unique<QMGTBUF>();
    for (;;) {
        std::memset(buf.get(), 0, sizeof *buf);
        qmgt_init_ca(buf->qmgtca, "CHECKER");
        buf->request = QMGT_READ;
        buf->key_kind = QMGT_KEY1Q;
        buf->next = QMGT_NEXT;
        setField(buf->queues, kQueue);
        setField(buf->key1, kKey);
        const int32_t rc = q_read("CHECKWS", &position, buf.get());
        if (rc == 8 && buf->qmgtca.reason == QMGT_RS_CHANGED_EXTERNALLY) ++damaged;
        if (rc == 4 && buf->qmgtca.reason == QMGT_RS_NO_MORE_MESSAGES) break;
        if (rc != 0 && rc != 4 && rc != 8) die("a read failed: rc " + std::to_string(rc));
        const std::string body = bodyOf(buf->key2);
        if (rc == 0 && (buf->length != body.size() || std::memcmp(buf->text, body.data(), body.size()) != 0)) ++damaged;
    }
    rdx::disconnect(kAlias);
    return damaged;
}

struct Events {
    std::set<std::string> attempted, acknowledged;
    std::map<std::string, std::vector<std::string>> takes;  // id -> worker names that got it
    std::map<std::string, std::vector<std::string>> deletes;
    std::set<std::string> textMismatch;
    std::set<std::string> failedTakes;  // "worker id": a take whose delete failed
    long putFailures = 0, takeFailures = 0, releaseFailures = 0;
};

Events readRecords(const std::string& dir) {
    Events e;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string worker = entry.path().filename().string();
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string kind, id;
            f >> kind >> id;
            if (kind == "I") e.attempted.insert(id);
            if (kind == "A") e.acknowledged.insert(id);
            if (kind == "F") ++e.putFailures;
            if (kind == "G") e.takes[id].push_back(worker);
            if (kind == "D") e.deletes[id].push_back(worker);
            if (kind == "X") e.textMismatch.insert(id);
            if (kind == "E") {
                ++e.takeFailures;
                e.failedTakes.insert(worker + " " + id);
            }
            if (kind == "R" && id != "0") ++e.releaseFailures;
        }
    }
    return e;
}

int drive(Options o) {
    makeInstance(o);
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) die("no instance directory");
    const std::string dbFile = dir + "/" + kAlias + ".sqlite";
    std::printf("qstorecrash: %d producers, %d consumers, %d kills (0..%d ms apart), seed %u\n  database %s\n",
                o.producers, o.consumers, o.kills, o.maxWaitMs, o.seed,
                g_cluster ? "QRXQMSGC on a private PostgreSQL cluster" : dbFile.c_str());
    std::fflush(stdout);

    Driver d(o);
    std::vector<Worker> workers;
    for (int i = 0; i < o.producers; ++i) workers.push_back({"P", i, 0, -1});
    for (int i = 0; i < o.consumers; ++i) workers.push_back({"C", i, 0, -1});
    for (Worker& w : workers) d.start(w);

    const auto began = std::chrono::steady_clock::now();
    std::mt19937 random(o.seed);
    off_t walMost = 0;
    long killedProducers = 0, killedConsumers = 0;
    for (int k = 0; k < o.kills; ++k) {
        const int wait = std::uniform_int_distribution<int>(0, o.maxWaitMs)(random);
        for (int slept = 0; slept < wait; slept += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, wait - slept)));
            walMost = std::max(walMost, fileSize(dbFile + "-wal"));
        }
        Worker& w = workers[std::uniform_int_distribution<size_t>(0, workers.size() - 1)(random)];
        ::kill(w.pid, SIGKILL);
        Driver::reap(w.pid);
        d.killed.insert(w.name());
        (w.role == "P" ? killedProducers : killedConsumers)++;
        ++w.incarnation;
        d.start(w);
    }

    // Stop: every worker ends after its request; then the checks at the stop.
    { std::ofstream(d.stop_) << "stop\n"; }
    bool allEnded = true;
    for (Worker& w : workers) allEnded &= Driver::reap(w.pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    walMost = std::max(walMost, fileSize(dbFile + "-wal"));
    const TableState atStop = tableState(dbFile);
    const long damaged = damagedRows();

    // Drain with fresh consumers of their own requesters.
    std::vector<Worker> drainers;
    for (int i = 0; i < o.consumers; ++i) drainers.push_back({"C", 100 + i, 0, -1});
    for (Worker& w : drainers) d.start(w, true);
    for (Worker& w : drainers) allEnded &= Driver::reap(w.pid);
    const TableState atEnd = tableState(dbFile);

    // The judgement.
    const Events e = readRecords(o.directory + "/rec");
    long lost = 0, twice = 0, consumedUnacknowledged = 0, putUnacknowledged = 0, redelivered = 0;
    std::vector<std::string> examples;
    auto note = [&](const std::string& what) {
        if (examples.size() < 10) examples.push_back(what);
    };
    for (const std::string& id : e.acknowledged) {
        const auto del = e.deletes.find(id);
        const size_t deletes = del == e.deletes.end() ? 0 : del->second.size();
        if (deletes > 1) {
            ++twice;
            note("deleted twice: " + id);
        }
        const auto took = e.takes.find(id);
        // Takes by live consumers: a killed taker's take that has no delete of
        // its own is excused (its mark was released, the message got again).
        size_t live = 0;
        bool takenByKilled = false;
        if (took != e.takes.end()) {
            for (const std::string& taker : took->second) {
                const bool deleted = del != e.deletes.end() &&
                                     std::count(del->second.begin(), del->second.end(), taker) > 0;
                // A take whose delete failed leaves its mark to the release
                // that follows: the message is got again, as after a kill.
                if ((d.killed.count(taker) && !deleted) || e.failedTakes.count(taker + " " + id))
                    takenByKilled = true;
                else
                    ++live;
            }
            if (took->second.size() > 1) ++redelivered;
        }
        if (live > 1) {
            ++twice;
            note("handed out twice: " + id);
        }
        if (deletes == 0 && atEnd.ids.count(id) == 0) {
            if (takenByKilled)
                ++consumedUnacknowledged;
            else {
                ++lost;
                note("lost: " + id);
            }
        }
        if (atEnd.perId.count(id) && atEnd.perId.at(id) > 1) {
            ++twice;
            note("two rows: " + id);
        }
    }
    for (const auto& [id, takers] : e.takes)
        if (!e.acknowledged.count(id)) ++putUnacknowledged;
    for (const std::string& id : atEnd.ids)
        if (!e.acknowledged.count(id)) ++putUnacknowledged;

    std::printf("  %.1f s, %ld producer and %ld consumer kills\n", seconds, killedProducers, killedConsumers);
    std::printf("  puts attempted %zu, acknowledged %zu, failed %ld; put, not acknowledged (killed after the commit) "
                "%ld\n",
                e.attempted.size(), e.acknowledged.size(), e.putFailures, putUnacknowledged);
    std::printf("  consumed with acknowledged delete %zu; consumed, not acknowledged (killed after the delete) %ld; "
                "redelivered after a kill %ld; failed gets or deletes %ld\n",
                e.deletes.size(), consumedUnacknowledged, redelivered, e.takeFailures);
    std::printf("  at the stop: %ld rows, %ld in use, %ld damaged, integrity %s\n", atStop.rows, atStop.inUse, damaged,
                atStop.integrity.c_str());
    std::printf("  at the end: %ld rows, %ld in use, integrity %s; releases that failed %ld\n", atEnd.rows,
                atEnd.inUse, atEnd.integrity.c_str(), e.releaseFailures);
    if (!g_cluster)
        std::printf("  largest write-ahead log %.1f MB (database %.1f MB)\n", walMost / 1048576.0,
                    fileSize(dbFile) / 1048576.0);
    std::printf("  lost %ld, twice %ld, text mismatches %zu\n", lost, twice, e.textMismatch.size());
    for (const std::string& x : examples) std::printf("    %s\n", x.c_str());

    const bool ok = allEnded && lost == 0 && twice == 0 && e.textMismatch.empty() && damaged == 0 &&
                    atStop.integrity == "ok" && atEnd.integrity == "ok" && atStop.inUse == 0 && atEnd.inUse == 0 &&
                    atEnd.rows == 0 && e.releaseFailures == 0 && !e.acknowledged.empty() && !e.deletes.empty();
    std::printf("qstorecrash: %s\n", ok ? "every check holds" : "FAILED");
    // The server ends before its folder goes.
    g_cluster.reset();
    if (o.made && !o.keep && ok) {
        std::filesystem::remove_all(o.directory);
    } else {
        // The evidence of a failed check stays.
        benchproc::keepRunFolder();
        std::printf("directory kept: %s\n", o.directory.c_str());
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool worker = argc == 5 && (std::strcmp(argv[1], "--producer") == 0 ||
                                      std::strcmp(argv[1], "--consumer") == 0 || std::strcmp(argv[1], "--drain") == 0);
    if (worker) benchproc::endWithTheRun();
    if (argc == 5 && std::strcmp(argv[1], "--producer") == 0) return producer(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "--consumer") == 0) return consumer(argv[2], argv[3], argv[4], false);
    if (argc == 5 && std::strcmp(argv[1], "--drain") == 0) return consumer(argv[2], argv[3], argv[4], true);
    return drive(parse(argc, argv));
}
