// qmgtbench: throughput of queue management end to end against the queue store
// alone and against the disk. In one run on one fresh instance of its own (the
// installation fill, the daemon, the alarm command server and qserverm), for
// 1, 4 and 16 requester processes at once:
// (a) PUT of new messages into one queue and GET + DELETE of all of them
//     through qmgt_attach and qmgt (client library, pipe, request processor,
//     queue store), each process a requester of its own;
// (b) the same through the queue store called directly, one unit of work per
//     request as the request processor runs them (qstorebench's worker);
// (c) a plain SQLite (or PostgreSQL) loop with one commit per statement
//     (qstorebench's worker).
// Prints messages per second per phase, the ratios (a)/(b) and (a)/(c) and the
// fewest and most messages one process was handed, and stops with an error
// when a message was lost or handed out twice.
//
//   qmgtbench [--db sqlite|pg] [-n messages] [-s text bytes] [-p 1,4,16] [-d directory] [-k]
//
// Without -d the instance lives in a fresh directory under $TMPDIR (else
// /var/tmp), removed at the end unless -k keeps it. With --db pg the instance's
// databases are on a private PostgreSQL cluster in that directory (fsync and
// synchronous_commit on). QRX_PATH names the
// installation (default: the folder above this program's).
//
// Each worker is a process of its own that waits on its standard input for the
// start of each phase and reports the end of the phase on its standard output,
// so that the parent times all workers of a phase together; the (a) workers are
// this program started again ("--worker qmgt ..."), the (b) and (c) workers are
// qstorebench's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <set>

#include "testsupport/pgcluster.h"
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchproc.h"
#include "benchqueue.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qpipetab.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"


namespace {

constexpr const char kAlias[] = "QRXQMSGC";
constexpr const char kQueue[] = "BENCHQ";
constexpr const char kKey[] = "BENCH";
constexpr const char kSignOnName[] = "qmgtbnch";
constexpr const char kDatabaseInstance[] = "QMGBENCH";

struct Options {
    long messages = 2000;
    long textBytes = 1024;
    std::vector<int> processes = {1, 4, 16};
    std::string directory;
    bool keep = false;
    bool made = false;  // the directory is this run's own (removed at the end unless -k)
    std::string db = "sqlite";
};

using benchproc::awaitStart;
using benchproc::die;
using benchproc::installation;
using benchproc::reap;
using benchproc::reportDone;
using benchproc::runPhase;
using benchproc::selfPath;
using benchproc::spawn;
using benchproc::spawnWorker;
using benchproc::Worker;

// --- The queue management worker ---------------------------------------------

// Processor time of this process (all its threads), user and system, in microseconds.
double ownProcessorUs() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return us(u.ru_utime) + us(u.ru_stime);
}

// Processor time of another process (all its threads) from /proc, in
// microseconds; -1 when it cannot be read.
double processorUsOf(int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (pid <= 0 || close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Attaches as its own requester, puts count new messages, then gets and deletes
// messages of the queue until none is left, and detaches. Writes "P <id>" and
// "G <id>" lines to out.
int qmgtWorker(int index, long count, long textBytes, const std::string& out) {
    std::ofstream ids(out);
    if (QRXDOpen() != 0 || QRXDSignon(kSignOnName) != 0) return 2;
    char requester[9];
    std::snprintf(requester, sizeof requester, "BENCH%03d", index);
    QMGTCA ca;
    qmgt_init_ca(ca, requester);
    if (qmgt_attach(&ca) != 0) return 2;
    // Attached: the parent starts the next worker.
    if (write(1, "A", 1) != 1) return 3;
    // The request processor of this requester, whose processor time is measured beside the worker's own.
    long entryIndex = 0;
    _pipe_tab_elt entry{};
    const int32_t processor = q_search_pipe(requester, &entryIndex, &entry) == 0 ? entry.processor_pid : 0;
    auto buf = std::make_unique<QMGTBUF>();
    // A failed request: what it answered, on the standard error.
    auto failed = [&](int exitCode, const char* request) {
        std::fprintf(stderr, "qmgt worker %d: %s answered %d, reason %d, SQL code %d\n", index, request,
                     buf->qmgtca.rc, buf->qmgtca.reason, buf->qmgtca.sql_code);
        return exitCode;
    };

    awaitStart();
    const double ownAtStart = ownProcessorUs();
    const double processorAtStart = processorUsOf(processor);
    for (long i = 0; i < count; ++i) {
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_PUT;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        std::memcpy(buf->key1, kKey, sizeof kKey);
        std::memcpy(buf->tid, "MT103", 5);
        std::memcpy(buf->truid, "BENCH", 5);
        std::memcpy(buf->comment, "throughput", 10);
        buf->length = static_cast<uint16_t>(textBytes);
        for (long k = 0; k < textBytes; ++k) buf->text[k] = static_cast<char>('A' + k % 26);
        if (qmgt(buf.get()) != 0) return failed(4, "PUT");
        ids << "P " << buf->mrn << buf->createtime << '\n';
    }
    reportDone();

    awaitStart();
    std::set<std::string> seen;
    for (;;) {
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_GET;
        buf->key_kind = QMGT_KEY1Q;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        std::memcpy(buf->key1, kKey, sizeof kKey);
        int32_t rc = qmgt(buf.get());
        if (rc == 4) break;  // 119: nothing left; 116: the rest is held by others
        if (rc != 0) return failed(5, "GET");
        std::string id = std::string(buf->mrn, strnlen(buf->mrn, sizeof buf->mrn)) +
                         std::string(buf->createtime, strnlen(buf->createtime, sizeof buf->createtime));
        if (!seen.insert(id).second) return 6;
        // The reply holds the message's keys: delete it as its holder.
        buf->request = QMGT_DELETE;
        std::memcpy(buf->queue, kQueue, sizeof kQueue);
        if (qmgt(buf.get()) != 0) return failed(7, "DELETE");
        ids << "G " << id << '\n';
    }
    ids << "T cpu " << ownProcessorUs() - ownAtStart << '\n';
    if (processorAtStart >= 0) ids << "T processor " << processorUsOf(processor) - processorAtStart << '\n';
    ids.close();
    reportDone();
    qmgt_detach(QMGT_NULL, &ca);
    QRXDSignoff();
    return ids ? 0 : 2;
}

// --- Parent ------------------------------------------------------------------

// Runs a program of the installation to its end, its output into log: the exit status.
int runTool(const std::string& program, const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> all = {installation() + "/bin/" + program};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = spawn(all, &fa);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Result {
    double put = 0, take = 0;     // seconds of each phase
    size_t fewest = 0, most = 0;  // messages handed to one worker
    // Microseconds of processor time: "cpu" (the workers), "processor" (their request processors).
    std::map<std::string, double> spent;
};

// Runs one path with p workers and checks what they put and took: every
// message put once, handed out once, and none left in the queue.
Result runPath(const Options& o, const std::string& path, int p, const std::string& dbFile) {
    std::vector<Worker> workers;
    std::vector<std::string> files;
    const std::string program = path == "qmgt" ? selfPath() : installation() + "/bin/qstorebench";
    for (int i = 0; i < p; ++i) {
        long share = o.messages / p + (i < o.messages % p ? 1 : 0);
        files.push_back(o.directory + "/" + path + "-" + std::to_string(p) + "-" + std::to_string(i));
        workers.push_back(spawnWorker({program, "--worker", path, std::to_string(i), std::to_string(share),
                                       std::to_string(o.textBytes), dbFile, files.back()}));
        // Requesters attach one after the other, outside the timing: sixteen
        // attaching at once now and then lose the hand-over of their pipes
        // ("cannot read the pipe", reason 168) on a loaded machine.
        char c;
        if (path == "qmgt" && read(workers.back().fromChild, &c, 1) != 1) die("a worker could not attach");
    }
    Result r;
    r.put = runPhase(workers);
    r.take = runPhase(workers);
    reap(workers);

    const benchproc::Handed handed = benchproc::checkIds(files, o.messages, path, &r.spent);
    r.fewest = handed.fewest;
    r.most = handed.most;
    benchproc::checkQueueEmpty(kQueue, path);
    return r;
}

constexpr const char kUsage[] =
    "usage: qmgtbench [--db sqlite|pg] [-n messages] [-s text bytes] [-p 1,4,16] [-d directory] [-k]\n";

Options parse(int argc, char** argv) {
    Options o;
    // The long option first: getopt below knows the short ones only.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) o.db = argv[++i];
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else rest.push_back(argv[i]);
    }
    if (o.db != "sqlite" && o.db != "pg") die("--db takes sqlite or pg");
    argc = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    argv = rest.data();
    int c;
    while ((c = getopt(argc, argv, "n:s:p:d:k")) != -1) {
        switch (c) {
        case 'n': o.messages = std::strtol(optarg, nullptr, 10); break;
        case 's': o.textBytes = std::strtol(optarg, nullptr, 10); break;
        case 'p': o.processes = benchproc::processList(optarg); break;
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
        if (p < 1 || p > o.messages || p > 900) die("bad -p");
    return o;
}

// The instance configuration: the base processes of the running mode, the
// alarm command server, queue management and the workers' sign-on name.
std::string configText(const Options& o, const std::string& ipc) {
    const std::string bin = installation() + "/bin";
    std::ostringstream c;
    c << "INSTANCE{\n GENERAL(\n"
      << "  ZIBOL[\"QMGBENCH\"] DBNAME[\"" << kDatabaseInstance << "\"] OWNER[\"bench\"] IPCD[\"" << ipc << "\"]\n"
      << "  PATHLOG[\"" << o.directory << "/log\"] ENVD[\"" << o.directory << "\"] NLSPATH[\"" << installation()
      << "/nls\"]\n"
      << "  BIND[\"" << bin << "\"] ACCESS[\"" << o.directory << "\"] CMDS[\"" << bin << "\"] XPATH[\""
      << o.directory << "\"]\n"
      << "  USERGROUP[\"zibolsys\"] TIME[1] SHUTTIME[20] LOGLEVEL[2]\n )\n";
    const char* processes[][2] = {
        {"ctlpstrt", "S,N,R,12,0,N,T,10,K"}, {"tabload", "S,N,R,24,0,N,T,10,K"},
        {"logservr", "S,N,S,12,0,N,T,10,K"}, {"alrmsrvr", "S,N,S,12,0,N,T,10,K"},
        {"qserverm", "S,N,R,24,0,N,T,10,K"}, {"qtermcmd", "T,N,N,4,0,N,N,10,N"},
        {"alrmstop", "T,N,N,2,0,N,N,10,N"},  {"tablstop", "T,N,N,2,0,N,N,10,N"},
        {"logstopr", "T,N,N,2,0,N,N,10,N"},  {"ctlpstop", "T,N,N,2,0,N,N,10,N"},
        {"qrequest", "R,N,N,0,0,N,N,10,N"},  {kSignOnName, "R,N,N,0,0,N,N,10,N"},
    };
    for (const auto& p : processes)
        c << " PROCESS( NAME[\"" << p[0] << "\"] PATH[\"" << p[0] << "\"] DESC[\"" << p[0] << "\"] INFO[\"\"] FLAGS["
          << p[1] << "] )\n";
    c << " IPCELEMENTS(\n"
      << "  QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"] QUEUE[\"QRXD_RPLY_QUEUE,qrxdreplyqueue\"]\n"
      << "  SHAREDMEM[\"ZARU_COUNTER_MEM,zarucountermem\"] RESSEM[\"ZARU_COUNTER_SEM,zarucountersem\"]\n"
      << "  RESSEM[\"COM_PORT_SEM1,comportsem1\"]\n"
      << "  SHAREDMEM[\"BASETABLE,basetable\"] SHAREDMEM[\"BASETABLE_SECOND,basetablesecond\"]\n"
      << "  QUEUE[\"LOG_PIPE_FILE,logpipefile\"] RESSEM[\"LOG_PIPE_SEM,logpipesem\"]\n"
      << "  QUEUE[\"LOG_RET_QUEUE,logretqueue\"]\n"
      << "  RESSEM[\"Q_Sem_Name_Run,qmgtsemnamerun\"] RESSEM[\"Q_Sem_Shared_Tab,qmgtsemsharedtab\"]\n"
      << "  EVENTSEM[\"Q_Sem_Req_Block,qmgtsemreqblock\"] SHAREDMEM[\"Q_Shrseg_Tab,qmgtshrsegtab\"]\n"
      << "  QUEUE[\"Q_Name,qmgtname\"] QUEUE[\"Q_Pipe_Memory,qmgtpipe.\"]\n"
      << "  RESSEM[\"Q_Sem_Pipe,qmgtsempipe\"] RESSEM[\"Q_Sem_Attach,qmgtsemattach\"]\n"
      << "  RESSEM[\"Q_Sem_Detach,qmgtsemdetach\"] RESSEM[\"Q_Sem_Pause,qmgtsempause\"]\n"
      << "  RESSEM[\"Q_Sem_Shutdown,qmgtsemshutdown\"]\n"
      << "  SHAREDMEM[\"QUOR_SM,quorsm\"] RESSEM[\"QUOR_SEM_READ,quorsemread\"]\n"
      << "  RESSEM[\"QUOR_SEM_WRITE,quorsemwrite\"] EVENTSEM[\"ALARM_SEMA,alarmsema.\"]\n )\n}\n";
    return c.str();
}

// The running instance of the run: its daemon, started and ended here.
class Instance {
public:
    explicit Instance(Options& o) {
        o.directory = benchproc::makeRunFolder(o.directory, "qmgtbench", o.keep, &o.made);
        chmod(o.directory.c_str(), 0770);
        for (const char* sub : {"/rdx", "/log", "/obj"}) mkdir((o.directory + sub).c_str(), 0770);
        // The object folder is sticky, as the platform layer requires of every object folder.
        chmod((o.directory + "/obj").c_str(), 03770);
        const std::string ipc = "qmb" + std::to_string(getpid()) + "_";
        setenv("RDX_HOME", (o.directory + "/rdx").c_str(), 1);
        setenv("RDXINSTANCE", kDatabaseInstance, 1);
        setenv("QRX_LOG_DIR", (o.directory + "/log").c_str(), 1);
        setenv("QRX_OBJ_DIR", (o.directory + "/obj").c_str(), 1);
        setenv("QRXD_IPC_DIR", ipc.c_str(), 1);
        setenv("QRX_PATH", installation().c_str(), 1);
        // The installation fill refuses to run without a storage key for the keys at rest.
        setenv("QRX_ZOV_STORAGE_KEY", "3C5A96E1B20F4D78", 0);
        if (o.db == "pg") {
            // Durable as a bank's server would be.
            cluster_ = std::make_unique<zibol::test::PgCluster>();
            std::string why = cluster_->start(o.directory, o.directory + "/rdx/" + kDatabaseInstance,
                                              "fsync = on\nsynchronous_commit = on\nfull_page_writes = on\n"
                                              "shared_buffers = 128MB\n");
            if (!why.empty()) die(why);
        }
        log_ = o.directory + "/tools.log";
        // The installation fill writes its import logs into the working folder.
        if (chdir(o.directory.c_str()) != 0) die("cannot work in " + o.directory);
        for (const char* db : {"QRXCNTRL", "QRXQMSGC"})
            if (runTool("fillctrl", {installation() + "/samples/install", db, o.directory + "/fill.log"}, log_) != 0)
                die(std::string("the installation fill of ") + db + " failed (see " + log_ + ")");
        const std::string config = o.directory + "/" + ipc + ".cfg";
        std::ofstream(config) << configText(o, ipc);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (o.directory + "/daemoncn.out").c_str(), O_WRONLY | O_CREAT, 0640);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        daemon_ = spawn({installation() + "/bin/daemoncn", "-c", config, "-l", o.directory + "/daemon.log"}, &fa);
        posix_spawn_file_actions_destroy(&fa);
        bool answers = false;
        for (int i = 0; i < 200 && !answers; ++i) {
            answers = runTool("dmnstats", {}, log_) != 99;
            if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!answers) die("the daemon does not answer (see " + o.directory + "/daemon.log)");
        if (runTool("sysstrtc", {}, log_) != 0) die("sysstrtc failed (see " + o.directory + "/daemon.log)");
    }
    ~Instance() {
        runTool("sysstopc", {}, log_);
        runTool("daemntrm", {}, log_);
        int status = 0;
        waitpid(daemon_, &status, 0);
    }
    void vacuumTable() const { benchproc::vacuumTable(cluster_.get(), kAlias); }
    std::string databaseFile() const {
        if (cluster_) return "pg";
        std::string dir;
        if (rdx::instanceDirectory(&dir) != 0) die("no instance directory");
        return dir + "/" + kAlias + ".sqlite";
    }

private:
    pid_t daemon_ = -1;
    std::string log_;
    std::unique_ptr<zibol::test::PgCluster> cluster_;  // stopped after the daemon
};

}  // namespace

int run(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], "--worker") == 0 && std::strcmp(argv[2], "qmgt") == 0) {
        benchproc::endWithTheRun();
        return qmgtWorker(std::atoi(argv[3]), std::strtol(argv[4], nullptr, 10), std::strtol(argv[5], nullptr, 10),
                          argv[7]);
    }

    Options o = parse(argc, argv);
    std::vector<std::string> rows;
    {
        Instance instance(o);
        const std::string dbFile = instance.databaseFile();
        std::printf("qmgtbench: %ld messages of %ld bytes per run, database %s\n", o.messages, o.textBytes,
                    dbFile.c_str());
        std::printf("(a) queue management: qmgt PUT; qmgt GET + DELETE (client, pipe, request processor, store)\n");
        std::printf("(b) queue store called directly: MRN draw + put; get; delete (qstorebench's worker)\n");
        if (o.db == "pg")
            std::printf("(c) raw PostgreSQL: INSERT, DELETE, 1 commit each; fsync and synchronous_commit on\n"
                        "    the table is vacuumed before each phase (outside the timing)\n\n");
        else
            std::printf("(c) raw SQLite: INSERT, DELETE, 1 commit each; WAL, synchronous=FULL\n\n");
        std::printf("%5s  %-12s %10s %10s %10s   %s\n", "procs", "path", "put/s", "get+del/s", "msgs/s",
                    "taken per proc");
        for (int p : o.processes) {
            instance.vacuumTable();
            Result a = runPath(o, "qmgt", p, dbFile);
            instance.vacuumTable();
            Result b = runPath(o, "qstore", p, dbFile);
            instance.vacuumTable();
            Result c = runPath(o, "raw", p, dbFile);
            auto rate = [&](double seconds) { return seconds > 0 ? static_cast<double>(o.messages) / seconds : 0.0; };
            auto line = [&](const char* name, const Result& r) {
                std::printf("%5d  %-12s %10.0f %10.0f %10.0f   %zu..%zu\n", p, name, rate(r.put), rate(r.take),
                            rate(r.put + r.take), r.fewest, r.most);
            };
            line("(a) qmgt", a);
            line("(b) qstoredb", b);
            line("(c) raw", c);
            std::printf("%5s  %-12s %10.2f %10.2f %10.2f\n", "", "(a)/(b)", b.put / a.put, b.take / a.take,
                        (b.put + b.take) / (a.put + a.take));
            std::printf("%5s  %-12s %10.2f %10.2f %10.2f\n", "", "(a)/(c)", c.put / a.put, c.take / a.take,
                        (c.put + c.take) / (a.put + a.take));
            auto ms = [&](const Result& r, const char* what) {
                auto it = r.spent.find(what);
                return it == r.spent.end() ? 0.0 : it->second / 1000.0 / static_cast<double>(o.messages);
            };
            const double aAll = ms(a, "cpu") + ms(a, "processor");
            std::printf("%5s  cpu ms/msg   (a) %.3f (requesters %.3f, request processors %.3f)  (b) %.3f"
                        "  (b)/(a) %.2f\n",
                        "", aAll, ms(a, "cpu"), ms(a, "processor"), ms(b, "cpu"), aAll > 0 ? ms(b, "cpu") / aAll : 0.0);
            std::fflush(stdout);
        }
        std::printf("\ncpu ms/msg: processor time per message, all threads; (a) the requesters and their request\n"
                    "    processors (read from /proc at 100 Hz), (b) the store's workers\n");
        std::printf("checks: every run put %ld distinct messages, handed each out exactly once, left none\n",
                    o.messages);
    }
    if (o.made && !o.keep) {
        if (chdir("/") != 0) die("cannot leave " + o.directory);
        std::filesystem::remove_all(o.directory);
    } else {
        std::printf("instance directory kept: %s\n", o.directory.c_str());
    }
    return 0;
}

int main(int argc, char** argv) { return benchproc::guarded([&] { return run(argc, argv); }); }
