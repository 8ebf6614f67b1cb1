// Shared ground of the format process's tests: a private instance whose
// daemon starts the format process (or lets a test start it by hand) beside
// the log server stand-in, probe processes as its clients, and readers of the
// trace, the diagnosis log and the user-log records the log server received.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "../../tmplsrvr/tests/dmnground.h"
#include "mpfrmttr/fmtpipe.h"
#include "osfacet/kernelobj.h"
#include "osfacet/msgqueue.h"

namespace fmttest {

using namespace std::chrono_literals;
using zibol::test::Client;
using zibol::test::Proc;
using zibol::test::Settings;
using zibol::test::Child;
using zibol::test::helperPath;
using dmnground::Ground;

inline constexpr char kAliases[] =
    "  QUEUE[\"FMSGINPUT,fmsginput\"] QUEUE[\"FMSGOUTPUT,fmsgoutput\"]\n"
    "  SHAREDMEM[\"ShrMemDDMclass,shrmemddmclass\"] RESSEM[\"SemaDDMclass,semaddmclass\"]\n"
    "  QUEUE[\"LOG_PIPE_FILE,logpipefile\"] QUEUE[\"LOG_RET_QUEUE,logretqueue\"]";

// The fields of one probe line ("call k=v k=v ...").
inline std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> f;
    std::istringstream in(line);
    std::string word;
    in >> f["call"];
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    // The answer of a check is the rest of its line.
    size_t at = line.find(" answer=");
    if (at != std::string::npos) f["answer"] = line.substr(at + 8);
    return f;
}

inline std::vector<std::map<std::string, std::string>> lines(const std::string& output, const std::string& call) {
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(call + " ", 0) == 0) out.push_back(fields(line));
    return out;
}
// A file whose fixture's SetUpTestSuite calls shareGround() runs all its
// tests on one instance, started by its first test; the others get an
// instance of their own per test.
class FormatProcess : public ::testing::Test {
protected:
    static inline Ground* shared = nullptr;
    static void shareGround() {
        shared = new Ground;
        shared->SetUp();
    }
    static void TearDownTestSuite() {
        if (!shared) return;
        shared->TearDown();
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        if (own) own->SetUp();
        qrxPath = std::getenv("QRX_PATH");
        setenv("GXT_DIR", (qrxPath + "/samples/gxt").c_str(), 1);
        unsetenv("PROCAPI_PRINT_LENGTH");
        userLogFile = inst.root() + "/userlog";
    }
    void TearDown() override {
        unsetenv("PROCAPI_PRINT_LENGTH");
        if (own) own->TearDown();
    }

    static bool alive(int pid) { return Ground::alive(pid); }
    static std::string program(const std::string& name) { return Ground::program(name); }
    Client client() { return ground.client(); }
    std::string daemonLog() { return ground.daemonLog(); }
    void writeConfig(const std::vector<Proc>& procs, const Settings& s = {}) { ground.writeConfig(procs, s); }

    // The instance with fmtprocs in the start list (started by the daemon and
    // awaited until ready) or, with byDaemon false, as a process that only
    // signs on; fmtstopr in the stop list; the log server stand-in running.
    // On a shared instance every test asks for the same (its first test starts
    // it): a later one finds the format process of the daemon running, or none
    // and the logs read from its own start on.
    void startInstance(bool byDaemon = true, bool expectStart = true) {
        if (shared && shared->started) {
            ASSERT_EQ(shared->failure, "");
            if (byDaemon) {
                ASSERT_GT(formatPid(), 0) << "the format process of the suite has ended";
            } else {
                ASSERT_EQ(formatPid(), 0) << "a format process of the test before still runs";
                for (const std::string& path : {userLogFile, tracePath(), diagPath()}) shared->mark(path);
            }
            return;
        }
        if (shared) shared->failure = "the suite's instance did not start";
        ASSERT_NO_FATAL_FAILURE(startFirst(byDaemon, expectStart));
        if (shared) {
            shared->started = true;
            shared->failure.clear();
        }
    }
    void startFirst(bool byDaemon, bool expectStart) {
        // The daemon takes the next start entry at the tick after a ready
        // report: on ticks of 100 ms (QRXD_TICK_MS) instead of TIME's second,
        // with the waits written in ten times as many ticks, so that each
        // process has as long as before to report and to end. A test that
        // sets its own tick keeps its waits as written.
        const int per = std::getenv("QRXD_TICK_MS") ? 1 : 10;
        if (per != 1) setenv("QRXD_TICK_MS", "100", 1);
        const auto ticks = [&](int n) { return std::to_string(n * per); };
        Settings s;
        s.extraIpc = kAliases;
        s.loglevel = logLevel;
        s.shuttime = shutTicks * per;
        Proc format{"fmtprocs", byDaemon ? "S,N,R," + ticks(3) + ",0,N,T,10,K" : zibol::test::kSignOnOnly, "",
                    "Format process", program("fmtprocs")};
        Proc stop{"fmtstopr", "T,N,N," + ticks(4) + ",0,N,N,10,N", "", "Format process stop", program("fmtstopr")};
        // The log server stand-in comes first in the start list (and is waited
        // for until ready): the format process writes user-log records.
        Proc log{"logservr", "S,N,R," + ticks(5) + ",0,N,T,10,K", "logservr " + userLogFile, "Log server",
                 helperPath("fmt_logsrv")};
        std::vector<Proc> procs = {format, stop};
        if (withLogServer) procs.insert(procs.begin(), log);
        writeConfig(procs, s);
        ground.startDaemon();
        op = client();
        if (!byDaemon || expectStart) {
            ASSERT_EQ(op.step("start", 60s).rc, 0) << daemonLog() << trace();
            if (byDaemon) { ASSERT_GT(formatPid(), 0); }
        }
    }
    int formatPid() { return op.step("query 1 fmtprocs").num; }

    // Runs the probe with args to its end: its output.
    std::string probe(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      std::chrono::milliseconds timeout = 90s) {
        Child p(helperPath("mp_probe"), args, env);
        EXPECT_TRUE(p.waitForOutput("done", timeout)) << p.output() << trace();
        p.wait(10s);
        return p.output();
    }
    int run(const std::string& name, std::string* out = nullptr) {
        Child c(program(name), {});
        int status = 0;
        if (!c.wait(60s, &status)) return -2;
        if (out) *out = c.output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }

    std::string tracePath() const { return inst.logDir() + "/Traces/Base/qrxbase.trc"; }
    std::string diagPath() const { return inst.logDir() + "/Logs/Base/qrxdiag.log"; }
    std::string trace() const { return ground.read(tracePath()); }
    std::string diag() const { return ground.read(diagPath()); }
    bool waitTrace(const std::string& text, size_t times = 1) {
        return zibol::test::waitUntil([&] { return zibol::test::count(trace(), text) >= times; }, 20s);
    }
    bool objectGone(const std::string& base) {
        QRXOSMessageQueue q;
        return !q.exists((inst.prefix() + "/" + base).c_str());
    }
    bool storageGone() {
        QRXOSNamedSharedMemory s;
        return s.open((inst.prefix() + "/shrmemddmclass").c_str()) == nullptr;
    }
    // The user-log records of a program that the log server received.
    std::string userLog(const std::string& program) {
        std::string out;
        for (const auto& r : lines(ground.read(userLogFile), "USERLOG"))
            if (r.count("program") && r.at("program") == program && r.count("index")) out += r.at("index") + " ";
        return out;
    }

    std::unique_ptr<Ground> own{shared ? nullptr : new Ground};
    Ground& ground = shared ? *shared : *own;
    zibol::test::Instance& inst = ground.inst;
    Client& op = ground.op;
    std::string qrxPath;
    int logLevel = 3;
    int shutTicks = 30;
    bool withLogServer = true;
    std::string userLogFile;
};
}  // namespace fmttest
