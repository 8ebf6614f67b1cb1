// applapibench: what the application API costs above queue management. In one
// run on one fresh running instance of its own (the installation fill, the
// daemon, queue management and the UFM process, which checks the API user),
// for 1 and 4 requester processes at once:
// (a) through the API: N times QRXCreate, QRXWriteField of FLD_MSGNET, a text
//     and QRXAdd to API_IN, then QRXFirstEntry with lock and QRXDelete until
//     the queue is empty, each process attached under a name of its own;
// (b) the same PUT, GET and DELETE requests sent with qmgt directly, as
//     qmgtbench does, each process a requester of its own.
// Prints messages per second per phase and the ratio (a)/(b), and stops with
// an error when a message was lost, handed out twice or left in the queue.
//
//   applapibench [-n messages] [-s text bytes] [-p 1,4] [-k]
//
// The instance lives in a fresh folder under $TMPDIR (else /tmp), removed at
// the end unless -k keeps it. QRX_PATH names the installation (default: the
// folder above this program's). The accounts are the run's own files
// (nss_wrapper for every API process, pam_wrapper for the UFM process only).
#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "applapi/applapi.h"
#include "benchproc.h"
#include "benchqueue.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "userfix.h"

namespace {

using benchproc::awaitStart;
using benchproc::die;
using benchproc::reportDone;

constexpr const char kQueue[] = "API_IN";
constexpr const char kUser[] = "benchusr";
constexpr const char kSignOnName[] = "apibench";
constexpr const char kPasswordVariable[] = "APIBENCH_PASSWORD";
constexpr const char* kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
constexpr const char* kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
constexpr const char* kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

struct Options {
    long messages = 1000;
    long textBytes = 1024;
    std::vector<int> processes = {1, 4};
    bool keep = false;
};

std::string payload(long bytes) {
    std::string text(static_cast<size_t>(bytes), ' ');
    for (long k = 0; k < bytes; ++k) text[static_cast<size_t>(k)] = static_cast<char>('A' + k % 26);
    return text;
}

// --- The workers: "P <mrn>" for each message put, "G <mrn>" for each deleted -

// The time one worker spent in each API call, written beside its ids.
struct CallTimes {
    const char* names[4] = {"QRXCreate", "QRXAdd", "QRXFirstEntry", "QRXDelete"};
    double seconds[4] = {};
    long calls[4] = {};
    template <typename Call>
    unsigned short time(int which, Call call) {
        auto start = std::chrono::steady_clock::now();
        unsigned short rc = call();
        seconds[which] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++calls[which];
        return rc;
    }
    void write(const std::string& path) const {
        std::ofstream out(path);
        for (int i = 0; i < 4; ++i) out << names[i] << ' ' << seconds[i] << ' ' << calls[i] << '\n';
    }
};

int apiWorker(int index, long count, long textBytes, const std::string& out) {
    std::ofstream ids(out);
    char name[9];
    std::snprintf(name, sizeof name, "BNCHA%03d", index);
    const char* password = std::getenv(kPasswordVariable);
    if (QRXSetAppl(name) != 0) return 2;
    if (unsigned short rc = QRXAttach(kUser, password ? password : "", "API"); rc != 0) {
        std::fprintf(stderr, "QRXAttach: %d\n", rc);
        return 2;
    }
    const std::string text = payload(textBytes);
    const int16_t network = NET_OWN;
    CallTimes times;
    reportDone();  // attached

    awaitStart();
    for (long i = 0; i < count; ++i) {
        char* area = nullptr;
        void* field = nullptr;
        if (times.time(0, [&] { return QRXCreate(&area); }) != 0 || QRXReadField(FLD_MRN, &field) != 0) return 4;
        const std::string mrn(static_cast<char*>(field), 16);
        if (QRXWriteField(FLD_MSGNET, &network) != 0) return 4;
        std::memcpy(area, text.data(), text.size());
        if (unsigned short rc = times.time(1, [&] { return QRXAdd(kQueue); }); rc != 0) {
            std::fprintf(stderr, "QRXAdd: %d\n", rc);
            return 4;
        }
        ids << "P " << mrn << '\n';
    }
    reportDone();

    awaitStart();
    for (;;) {
        char* area = nullptr;
        unsigned short length = 0;
        unsigned short rc = times.time(2, [&] { return QRXFirstEntry(kQueue, QRX_LOCK_ON, &area, &length); });
        if (rc == QRX_API_NO_MESSAGE) break;  // nothing left, or the rest is held by others
        if (rc != 0) {
            std::fprintf(stderr, "QRXFirstEntry: %d\n", rc);
            return 5;
        }
        void* field = nullptr;
        if (QRXReadField(FLD_MRN, &field) != 0) return 6;
        const std::string mrn(static_cast<char*>(field), 16);
        if (times.time(3, [&] { return QRXDelete(); }) != 0) return 7;
        ids << "G " << mrn << '\n';
    }
    ids.close();
    times.write(out + ".calls");
    reportDone();
    QRXDetach();
    return ids ? 0 : 2;
}

// The requests that the API sends for the same work: PUT, GET of the first
// free message (GETNEXT from the start) and DELETE.
int qmgtWorker(int index, long count, long textBytes, const std::string& out) {
    std::ofstream ids(out);
    if (QRXDOpen() != 0 || QRXDSignon(kSignOnName) != 0) return 2;
    char requester[9];
    std::snprintf(requester, sizeof requester, "BNCHQ%03d", index);
    QMGTCA ca;
    qmgt_init_ca(ca, requester);
    if (qmgt_attach(&ca) != 0) return 2;
    auto buf = std::make_unique<QMGTBUF>();
    const std::string text = payload(textBytes);
    reportDone();  // attached

    awaitStart();
    for (long i = 0; i < count; ++i) {
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_PUT;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        std::memcpy(buf->truid, kUser, sizeof kUser);
        buf->netw = NET_OWN;
        buf->length = static_cast<uint16_t>(textBytes);
        std::memcpy(buf->text, text.data(), text.size());
        if (qmgt(buf.get()) != 0) return 4;
        ids << "P " << std::string(buf->mrn, 16) << '\n';
    }
    reportDone();

    awaitStart();
    for (;;) {
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_GETNEXT;
        buf->next = QMGT_RESET;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        int32_t rc = qmgt(buf.get());
        if (rc == QMGT_RC_WARNING) break;  // nothing left, or the rest is held by others
        if (rc != 0) return 5;
        const std::string mrn(buf->mrn, 16);
        buf->request = QMGT_DELETE;
        buf->next = 0;
        std::memset(buf->queues, 0, sizeof buf->queues);
        if (qmgt(buf.get()) != 0) return 7;
        ids << "G " << mrn << '\n';
    }
    ids.close();
    reportDone();
    qmgt_detach(QMGT_NULL, &ca);
    QRXDSignoff();
    return ids ? 0 : 2;
}

// --- Parent ------------------------------------------------------------------

struct Result {
    double put = 0, take = 0;  // seconds of each phase
    size_t fewest = 0, most = 0;
    double callSeconds[4] = {};  // API path: in QRXCreate, QRXAdd, QRXFirstEntry, QRXDelete
    long calls[4] = {};
};

Result runPath(const Options& o, const std::string& path, int p, const std::string& dir,
               const std::vector<std::string>& env) {
    std::vector<benchproc::Worker> workers;
    std::vector<std::string> files;
    for (int i = 0; i < p; ++i) {
        long share = o.messages / p + (i < o.messages % p ? 1 : 0);
        files.push_back(dir + "/" + path + "-" + std::to_string(p) + "-" + std::to_string(i));
        workers.push_back(benchproc::spawnWorker({benchproc::selfPath(), "--worker", path, std::to_string(i),
                                                  std::to_string(share), std::to_string(o.textBytes), files.back()},
                                                 env));
        // One attach at a time: a request processor that starts slowly
        // under load may otherwise be taken for one that ended (the
        // entry's previous processor), and the attach fails with 12/168.
        char c;
        if (read(workers.back().fromChild, &c, 1) != 1) die(path + ": a worker could not attach");
    }
    Result r;
    r.put = benchproc::runPhase(workers);
    r.take = benchproc::runPhase(workers);
    benchproc::reap(workers);
    for (const std::string& f : files) {
        std::ifstream in(f + ".calls");
        std::string name;
        double seconds = 0;
        long calls = 0;
        for (int i = 0; in >> name >> seconds >> calls; ++i) {
            r.callSeconds[i] += seconds;
            r.calls[i] += calls;
        }
        std::remove((f + ".calls").c_str());
    }
    const benchproc::Handed handed = benchproc::checkIds(files, o.messages, path);
    r.fewest = handed.fewest;
    r.most = handed.most;
    benchproc::checkQueueEmpty(kQueue, path);
    return r;
}

constexpr const char kUsage[] = "usage: applapibench [-n messages] [-s text bytes] [-p 1,4] [-k]\n";

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
    int c;
    while ((c = getopt(argc, argv, "n:s:p:k")) != -1) {
        switch (c) {
        case 'n': o.messages = std::strtol(optarg, nullptr, 10); break;
        case 's': o.textBytes = std::strtol(optarg, nullptr, 10); break;
        case 'p': o.processes = benchproc::processList(optarg); break;
        case 'k': o.keep = true; break;
        default:
            std::fputs(kUsage, stderr);
            std::exit(2);
        }
    }
    if (optind < argc) benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[optind]).c_str());
    if (o.messages < 1 || o.textBytes < 1 || o.textBytes > 28000) die("bad -n or -s");
    for (int p : o.processes)
        if (p < 1 || p > o.messages || p > 99) die("bad -p");
    return o;
}

// The run's accounts: the running user as "zibol" and the API user, whose
// password only the UFM process checks (pam_wrapper) and the workers know.
std::vector<std::string> accounts(const std::string& root, const std::string& password) {
    std::ofstream(root + "/passwd") << "zibol:x:" << geteuid() << ":" << getegid() << ":ZIBOL:" << root
                                    << ":/bin/sh\n"
                                    << kUser << ":x:1031:1031::/home/" << kUser << ":/bin/sh\n";
    std::ofstream group(root + "/group");
    group << "root:x:0:\n";
    for (const char* name : {"zibolsys", "zibollpp"})
        if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":zibol\n";
    group.close();
    std::ofstream(root + "/passdb") << kUser << ":" << password << ":zibol\n";
    std::filesystem::create_directories(root + "/pam.d");
    std::ofstream(root + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << root << "/passdb\n"
                                         << "account required " << kMatrix << " passdb=" << root << "/passdb\n";
    return {std::string("LD_PRELOAD=") + kNssWrapper, "NSS_WRAPPER_PASSWD=" + root + "/passwd",
            "NSS_WRAPPER_GROUP=" + root + "/group"};
}

}  // namespace

int run(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--worker") == 0) {
        benchproc::endWithTheRun();
        const bool api = std::strcmp(argv[2], "api") == 0;
        return (api ? apiWorker : qmgtWorker)(std::atoi(argv[3]), std::strtol(argv[4], nullptr, 10),
                                               std::strtol(argv[5], nullptr, 10), argv[6]);
    }
    Options o = parse(argc, argv);
    for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
        if (access(f, R_OK) != 0) die(std::string(f) + " is missing (packages libnss-wrapper, libpam-wrapper)");
    setenv("QRX_PATH", benchproc::installation().c_str(), 1);
    if (o.keep) setenv("ZIBOL_KEEP_TEST_DIRS", "1", 1);
    {
        zibol::test::Instance inst;
        if (!o.keep) benchproc::removeRunFolderAtEnd(inst.root());
        zibol::test::RunningInstance running(inst);
        // A password of the run's own, never on a command line.
        char password[9];
        std::snprintf(password, sizeof password, "B%07x", static_cast<unsigned>(getpid() * 2654435761u) & 0xFFFFFFF);
        const std::vector<std::string> env = accounts(inst.root(), password);
        std::vector<std::string> workerEnv = env;
        workerEnv.push_back(std::string(kPasswordVariable) + "=" + password);
        setenv("QRX_INITIAL_PASSWORD", "Init1-P9", 1);
        // The installation fill writes its import logs into the working folder.
        if (chdir(inst.root().c_str()) != 0) die("cannot work in " + inst.root());

        zibol::test::RunningOptions ro;
        ro.ufmProcess = false;
        ro.processes.push_back({"applapi", zibol::test::kSignOnOnly, "", ""});
        ro.processes.push_back({kSignOnName, zibol::test::kSignOnOnly, "", ""});
        ro.afterFill = [&] {
            userfix::ControlDb db;
            if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return std::string("QRXCNTRL");
            db.add(userfix::User{.id = kUser, .rights = {101}, .queues = {{101, kQueue}}, .password = password});
            db.close();
            return std::string();
        };
        if (std::string why = running.start(ro); !why.empty()) die(why);
        std::vector<std::string> pam = env;
        pam[0] = std::string("LD_PRELOAD=") + kPamWrapper + ":" + kNssWrapper;
        pam.push_back("PAM_WRAPPER=1");
        pam.push_back("PAM_WRAPPER_SERVICE_DIR=" + inst.root() + "/pam.d");
        zibol::test::Child ufm(zibol::test::RunningInstance::program("ufmprocs"), {}, pam);
        if (!zibol::test::waitUntil(
                [&] {
                    return running.trace("Base/qrxbase.trc").find("Program ufmprocs started.") != std::string::npos;
                },
                std::chrono::seconds(60)))
            die("the UFM process did not start");

        std::printf("applapibench: %ld messages of %ld bytes per run, queue %s, database %s\n", o.messages,
                    o.textBytes, kQueue, inst.root().c_str());
        std::printf("(a) application API: QRXCreate, QRXWriteField FLD_MSGNET, text, QRXAdd; "
                    "QRXFirstEntry with lock, QRXDelete\n");
        std::printf("(b) queue management: qmgt PUT; qmgt GETNEXT from the start, DELETE\n\n");
        std::printf("%5s  %-12s %10s %10s %10s   %s\n", "procs", "path", "put/s", "get+del/s", "msgs/s",
                    "taken per proc");
        for (int p : o.processes) {
            Result a = runPath(o, "api", p, inst.root(), workerEnv);
            Result b = runPath(o, "qmgt", p, inst.root(), workerEnv);
            auto rate = [&](double seconds) { return seconds > 0 ? static_cast<double>(o.messages) / seconds : 0.0; };
            auto line = [&](const char* name, const Result& r) {
                std::printf("%5d  %-12s %10.0f %10.0f %10.0f   %zu..%zu\n", p, name, rate(r.put), rate(r.take),
                            rate(r.put + r.take), r.fewest, r.most);
            };
            line("(a) API", a);
            line("(b) qmgt", b);
            std::printf("%5s  %-12s %10.2f %10.2f %10.2f\n", "", "(a)/(b)", b.put / a.put, b.take / a.take,
                        (b.put + b.take) / (a.put + a.take));
            auto ms = [&](int i) { return a.calls[i] > 0 ? 1000.0 * a.callSeconds[i] / static_cast<double>(a.calls[i]) : 0.0; };
            std::printf("%5s  ms per call: QRXCreate %.2f  QRXAdd %.2f  QRXFirstEntry %.2f  QRXDelete %.2f\n", "",
                        ms(0), ms(1), ms(2), ms(3));
            std::fflush(stdout);
        }
        std::printf("\nchecks: every run put %ld distinct messages, handed each out exactly once, left none\n",
                    o.messages);
        running.run("ufmstop", {}, nullptr, std::chrono::seconds(60));
        ufm.wait(std::chrono::seconds(30));
        if (o.keep) std::printf("instance directory kept: %s\n", inst.root().c_str());
    }
    return 0;
}

int main(int argc, char** argv) { return benchproc::guarded([&] { return run(argc, argv); }); }
