// logsrvbench: the log server's rate and disk syncs per record. In one run on
// one fresh instance of its own (the stand-in daemon and control table holder
// of the log server's tests, the log database on SQLite, logservr), for 1, 4
// and 16 writer processes at once:
// (a) the log server: each writer logs -n records through the logging
//     library, turn about a user log record and a message log record of -s
//     bytes of text, each as soon as the reply to the one before has come;
// (b) the raw loop: as many processes write the same rows with the log
//     server's own insert functions, one commit each, without a server.
// Prints records per second, disk syncs (fsync and fdatasync of the measured
// processes: logservr in (a), the loop's processes in (b)) per record, and the
// ratio (a)/(b) of the rates, and stops with an error when a record was not
// answered 0 or a row is missing.
//
//   logsrvbench [-n records] [-s text bytes] [-p 1,4,16] [-S server program] [-d directory] [-k]
//
// -S runs another build of logservr (for instance an earlier one) as (a).
// Without -d the instance lives in a fresh directory under $TMPDIR (else
// /var/tmp), removed at the end unless -k keeps it. QRX_PATH names the
// installation (default: the folder above this program's); the helpers come
// from its folder "tests".
//
// Each worker is this program started again ("--writer" or "--raw"), a process
// of its own that waits on its standard input for the start of its phase and
// reports the end on its standard output, so that the parent times all workers
// of a phase together.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchproc.h"
#include "crcsum16/crcsum16.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "logservr.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"

namespace {

constexpr const char kDatabaseInstance[] = "LOGBENCH";

struct Options {
    long records = 2000;
    long textBytes = 1000;
    std::vector<int> processes = {1, 4, 16};
    std::string server;
    std::string directory;
    bool keep = false;
    bool made = false;
};

using benchproc::die;
using benchproc::installation;
using benchproc::Worker;

// The message log buffer of a record: the queue message buffer up to the end
// of a telex text of the given length.
std::vector<char> messageBuffer(long textBytes) {
    std::vector<char> buffer(ZARU_MSGLOG_TEXT_OFFSET + static_cast<size_t>(textBytes), 0);
    uint16_t length = static_cast<uint16_t>(textBytes);
    memcpy(buffer.data() + ZARU_MSGLOG_LENGTH_OFFSET, &length, sizeof length);
    for (long k = 0; k < textBytes; ++k) buffer[ZARU_MSGLOG_TEXT_OFFSET + k] = static_cast<char>('a' + k % 26);
    buffer[238] = 3;
    return buffer;
}

// The record ids of writer tag: "<tag>-<n>", at most 16 characters.
std::string recordId(const std::string& tag, long n) { return tag + "-" + std::to_string(n); }

void setMessageId(std::vector<char>& buffer, const std::string& id) {
    memset(buffer.data() + 29, 0, 16);
    memcpy(buffer.data() + 29, id.data(), std::min<size_t>(id.size(), 16));
}

// (a) A writer through the logging library; odd records are user log records.
int writer(long records, long textBytes, const std::string& tag) {
    if (QRXDOpen() != 0) return 3;
    std::vector<char> buffer = messageBuffer(textBytes);
    benchproc::awaitStart();
    for (long n = 1; n <= records; ++n) {
        std::string id = recordId(tag, n);
        int rc;
        if (n % 2 == 1) {
            rc = userlog(81, "ZUSYS", "bench", tag.c_str(), id.c_str());
        } else {
            setMessageId(buffer, id);
            rc = QRXLogMessagelog("ZUSYS", buffer.data(), 0);
        }
        if (rc != 0) {
            std::fprintf(stderr, "logsrvbench: %s answered %d\n", id.c_str(), rc);
            return 4;
        }
    }
    benchproc::reportDone();
    return 0;
}

// (b) The raw loop: the server's own inserts, one commit each.
int rawLoop(long records, long textBytes, const std::string& tag) {
    if (rdx::connect("QRXLOGDB") != 0) return 3;
    crc_tab_init();
    logservr::LogServer server;
    server.hostName = "bench";
    std::vector<char> buffer = messageBuffer(textBytes);
    ZaruUserLogArea area{};
    area.actionIndex = 81;
    memcpy(area.actionCode, ZaruActionCode(81), 2);
    snprintf(area.userId, sizeof area.userId, "%s", tag.c_str());
    benchproc::awaitStart();
    for (long n = 1; n <= records; ++n) {
        std::string id = recordId(tag, n);
        int32_t rc;
        if (n % 2 == 1) {
            rc = logservr::user_log(server, "ZUSYS", area, id, true);
        } else {
            setMessageId(buffer, id);
            rc = logservr::msg_log(server, "ZUSYS", buffer.data(), buffer.size(), 0, true);
        }
        if (rc != 0) {
            std::fprintf(stderr, "logsrvbench: %s gave %d\n", id.c_str(), rc);
            return 4;
        }
    }
    benchproc::reportDone();
    return 0;
}

const char kUsage[] = "usage: logsrvbench [-n records] [-s text bytes] [-p 1,4,16] [-S server] [-d directory] [-k]\n";

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) benchproc::refuseArguments(kUsage, ("option " + a + " needs a value").c_str());
            return argv[++i];
        };
        if (a == "-n") o.records = std::strtol(value(), nullptr, 10);
        else if (a == "-s") o.textBytes = std::strtol(value(), nullptr, 10);
        else if (a == "-p") o.processes = benchproc::processList(value());
        else if (a == "-S") o.server = value();
        else if (a == "-d") o.directory = value();
        else if (a == "-k") o.keep = true;
        else benchproc::refuseArguments(kUsage, ("unexpected argument " + a).c_str());
    }
    if (o.records < 2 || o.textBytes < 1 || o.textBytes > ZARU_MSGLOG_TEXT_MAX)
        benchproc::refuseArguments(kUsage, "-n takes at least 2 records, -s 1 to the message log's text size");
    if (o.server.empty()) o.server = installation() + "/bin/logservr";
    return o;
}

// Reads a child's output until a line holds text (the helpers' "ready").
void awaitLine(int fd, const std::string& text, const std::string& who) {
    std::string seen;
    char c;
    while (seen.find(text) == std::string::npos) {
        if (read(fd, &c, 1) != 1) die(who + " ended before it was ready: " + seen);
        seen += c;
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The instance of the run: its folders, the log database, the stand-in daemon,
// the control table holder and the log server, started and ended here.
class Instance {
public:
    explicit Instance(Options& o) {
        o.directory = benchproc::makeRunFolder(o.directory, "logsrvbench", o.keep, &o.made);
        chmod(o.directory.c_str(), 0770);
        for (const char* sub : {"/rdx", "/log", "/obj"}) mkdir((o.directory + sub).c_str(), 0770);
        // The object folder is sticky, as the platform layer requires of every object folder.
        chmod((o.directory + "/obj").c_str(), 03770);
        setenv("RDX_HOME", (o.directory + "/rdx").c_str(), 1);
        setenv("RDXINSTANCE", kDatabaseInstance, 1);
        setenv("QRX_LOG_DIR", (o.directory + "/log").c_str(), 1);
        setenv("QRX_OBJ_DIR", (o.directory + "/obj").c_str(), 1);
        setenv("QRXD_IPC_DIR", ("lsb" + std::to_string(getpid()) + "_").c_str(), 1);
        setenv("QRX_PATH", installation().c_str(), 1);

        rdx::Connection c;
        if (rdx::createDatabase("QRXLOGDB") != 0 || rdx::Connection::open("QRXLOGDB", &c) != 0 ||
            c.runScriptFile(installation() + "/samples/schema/qrxlogdb.sql") != 0)
            die("cannot make the log database");
        c.close();

        counterFile_ = o.directory + "/syncs";
        {
            std::ofstream(counterFile_, std::ios::binary) << std::string(sizeof(uint64_t), '\0');
        }
        int fd = open(counterFile_.c_str(), O_RDWR | O_CLOEXEC);
        void* map = fd < 0 ? MAP_FAILED : mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
        if (fd >= 0) close(fd);
        if (map == MAP_FAILED) die("cannot map " + counterFile_);
        syncs_ = static_cast<const std::atomic<uint64_t>*>(map);

        const std::string tests = installation() + "/tests/";
        daemon_ = benchproc::spawnWorker({tests + "logdaemon", "zibolsys", o.directory + "/log"});
        awaitLine(daemon_.fromChild, "ready\n", "logdaemon");
        tables_ = benchproc::spawnWorker({tests + "ctlhold", "4", "30"});
        awaitLine(tables_.fromChild, "ready\n", "ctlhold");
        server_ = benchproc::spawnWorker({o.server}, measured());
        // The stand-in daemon writes a line per command: read away, so that
        // it never waits for a full pipe.
        for (Worker* w : {&daemon_, &tables_, &server_})
            drains_.emplace_back([fd = w->fromChild] {
                char buffer[4096];
                while (read(fd, buffer, sizeof buffer) > 0) {
                }
            });
        // Start-up only: the server reports it in its diagnosis log.
        const std::string diag = o.directory + "/log/Logs/Base/qrxdiag.log";
        for (int i = 0; i < 300 && readFile(diag).find("succesfully started") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (readFile(diag).find("succesfully started") == std::string::npos)
            die("the log server did not start (see " + diag + ")");
    }
    ~Instance() {
        // logstopr, then the server's end; the helpers only wait to be ended.
        Worker stopper = benchproc::spawnWorker({installation() + "/bin/logstopr"});
        int status = 0;
        waitpid(stopper.pid, &status, 0);
        // A server that does not end within a minute is ended.
        bool ended = false;
        for (int i = 0; i < 600 && !ended; ++i) {
            ended = waitpid(server_.pid, &status, WNOHANG) == server_.pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            std::fprintf(stderr, "logsrvbench: the log server did not stop; it is killed\n");
            kill(server_.pid, SIGKILL);
            waitpid(server_.pid, &status, 0);
        }
        for (Worker* w : {&tables_, &daemon_}) {
            kill(w->pid, SIGKILL);
            waitpid(w->pid, &status, 0);
        }
        for (std::thread& t : drains_) t.join();
        for (Worker* w : {&stopper, &tables_, &daemon_, &server_}) {
            close(w->toChild);
            close(w->fromChild);
        }
    }
    // The environment of a measured process: the sync counter preloaded.
    std::vector<std::string> measured() const {
        return {"LD_PRELOAD=" + installation() + "/lib/libsynccount.so", "ZIBOL_SYNC_COUNTER=" + counterFile_};
    }
    uint64_t syncs() const { return syncs_->load(); }
    std::string databaseFile() const {
        std::string dir;
        if (rdx::instanceDirectory(&dir) != 0) die("no instance directory");
        return dir + "/QRXLOGDB.sqlite";
    }

private:
    std::string counterFile_;
    const std::atomic<uint64_t>* syncs_ = nullptr;
    Worker daemon_, tables_, server_;
    std::vector<std::thread> drains_;
};

struct Result {
    double seconds = 0;
    uint64_t syncs = 0;
};

// One phase: processes workers of the kind ("--writer" or "--raw") with the tag
// prefix, each writing o.records records.
Result runPhase(const Options& o, Instance& instance, const char* kind, int processes, const std::string& prefix) {
    std::vector<Worker> workers;
    for (int i = 0; i < processes; ++i)
        workers.push_back(benchproc::spawnWorker(
            {benchproc::selfPath(), kind, std::to_string(o.records), std::to_string(o.textBytes),
             prefix + std::to_string(i)},
            std::strcmp(kind, "--raw") == 0 ? instance.measured() : std::vector<std::string>{}));
    // Each worker is ready once it is connected; the start waits for them.
    uint64_t before = instance.syncs();
    Result r;
    r.seconds = benchproc::runPhase(workers);
    r.syncs = instance.syncs() - before;
    benchproc::reap(workers);
    return r;
}

// Every record of the phase is in the database once.
void checkRows(const Options& o, int processes, const std::string& prefix) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXLOGDB", &c) != 0) die("cannot read the log database");
    long found = 0;
    for (const char* sql : {"SELECT COUNT(*) FROM QRXUALOF WHERE USERID LIKE ?",
                            "SELECT COUNT(*) FROM MSGLOG WHERE MSGID LIKE ?"}) {
        rdx::Statement q(c, sql);
        q.bindVarchar(1, prefix + "%");
        int64_t n = 0;
        if (q.selectRow() != 0 || q.column(1, &n) != 0) die("cannot count the rows");
        found += static_cast<long>(n);
    }
    c.close();
    if (found != o.records * processes)
        die(prefix + ": " + std::to_string(found) + " rows for " + std::to_string(o.records * processes) + " records");
}

int run(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--writer") == 0)
        return writer(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10), argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "--raw") == 0)
        return rawLoop(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10), argv[4]);

    Options o = parse(argc, argv);
    {
        Instance instance(o);
        std::printf("logsrvbench: %ld records per process (user log and message log records of %ld bytes in turn),"
                    " database %s\n",
                    o.records, o.textBytes, instance.databaseFile().c_str());
        std::printf("(a) log server %s: writers through the logging library, each waiting for its replies\n",
                    o.server.c_str());
        std::printf("(b) raw loop: the same inserts (the server's user_log, msg_log), 1 commit each; "
                    "WAL, synchronous=FULL\n\n");
        std::printf("%5s  %-16s %10s %10s %10s\n", "procs", "path", "records/s", "syncs/rec", "ms/record");
        for (size_t k = 0; k < o.processes.size(); ++k) {
            const int p = o.processes[k];
            // Writer tags of at most 8 characters, distinct per run and phase.
            std::string tagA = "a" + std::to_string(k) + "w";
            std::string tagB = "b" + std::to_string(k) + "w";
            Result a = runPhase(o, instance, "--writer", p, tagA);
            checkRows(o, p, tagA);
            Result b = runPhase(o, instance, "--raw", p, tagB);
            checkRows(o, p, tagB);
            const double records = static_cast<double>(o.records) * p;
            auto line = [&](const char* name, const Result& r) {
                std::printf("%5d  %-16s %10.0f %10.3f %10.3f\n", p, name, records / r.seconds,
                            static_cast<double>(r.syncs) / records, 1000.0 * r.seconds / o.records);
            };
            line("(a) log server", a);
            line("(b) raw loop", b);
            std::printf("%5s  %-16s %10.2f\n", "", "(a)/(b)", b.seconds / a.seconds);
            std::fflush(stdout);
        }
        std::printf("\nchecks: every record was answered 0 and is stored once\n");
    }
    // A folder made here goes at the run's end (removeRunFolderAtEnd).
    if (!o.made || o.keep) std::printf("instance directory kept: %s\n", o.directory.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return benchproc::guarded([&] { return run(argc, argv); }); }
