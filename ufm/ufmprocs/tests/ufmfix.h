// The UFM process in a private instance with its daemon: the control database
// filled by the installation fill (initial user "zibol"), a log server
// stand-in that records the user-log records, ufmprocs started by the daemon
// or by the test, and its stop tool. The logon road runs under the test's own
// accounts and PAM service (nss_wrapper, pam_wrapper): the test's processes
// are the account "zibol" there. Clients are probe processes driven line by
// line.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/daemontest.h"
#include "osfacet/kernelobj.h"
#include "osfacet/msgqueue.h"
#include "osfacet/signals.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "ufmclnt/ufmproto.h"
#include "testsupport/wrappers.h"

namespace ufmfix {

using namespace std::chrono_literals;
using zibol::test::Client;
using zibol::test::Proc;
using zibol::test::Settings;
using zibol::test::Child;
using zibol::test::helperPath;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
const char* const kInitialPw = "Init1-P9";

const char kAliases[] =
    "  QUEUE[\"UMINPUT,uminput\"] QUEUE[\"UMOUTPUT,umoutput\"] RESSEM[\"UFM_RECORD_INUSE_SEMA,ufmrecinusesema\"]\n"
    "  QUEUE[\"LOG_PIPE_FILE,logpipefile\"] QUEUE[\"LOG_RET_QUEUE,logretqueue\"]";

// The words "key=value" of a probe's answer line.
inline std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> f;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

// A probe process (ufm_pipe_probe) and its answer lines; runAs (a program and
// its arguments, such as setpriv's) starts it under another account.
class Probe {
public:
    Probe() = default;
    explicit Probe(const std::vector<std::string>& env, const std::vector<std::string>& runAs = {})
        : child_(runAs.empty() ? helperPath("ufm_pipe_probe") : runAs.front(), probeArgs(runAs), env) {
        if (child_.waitForOutput("ready pid=", 20s)) {
            std::string out = child_.output();
            pid_ = std::atoi(out.c_str() + out.find("ready pid=") + 10);
            consumed_ = out.find('\n') + 1;
        }
    }
    // One command and the fields of its answer line ("rc" = "none" without one).
    std::map<std::string, std::string> ask(const std::string& command, std::chrono::milliseconds timeout = 60s) {
        child_.send(command);
        std::string out;
        bool got = zibol::test::waitUntil(
            [&] {
                out = child_.output();
                return out.find('\n', consumed_) != std::string::npos;
            },
            timeout);
        if (!got) return {{"rc", "none"}};
        size_t end = out.find('\n', consumed_);
        std::string line = out.substr(consumed_, end - consumed_);
        consumed_ = end + 1;
        return fields(line);
    }
    std::string rc(const std::string& command) { return ask(command)["rc"]; }
    int pid() const { return pid_; }
    Child& child() { return child_; }

private:
    static std::vector<std::string> probeArgs(const std::vector<std::string>& runAs) {
        if (runAs.empty()) return {};
        std::vector<std::string> args(runAs.begin() + 1, runAs.end());
        args.push_back(helperPath("ufm_pipe_probe"));
        return args;
    }

    Child child_;
    int pid_ = 0;
    size_t consumed_ = 0;
};

class UfmProcess : public zibol::test::DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        // The instance's database as the daemon names it to its processes.
        setenv("RDXINSTANCE", "TESTDB", 1);
        userLogFile = inst.root() + "/userlog";
        fill();
    }

    void fill() {
        const std::string qrx = std::getenv("QRX_PATH");
        Child f(qrx + "/bin/fillctrl", {qrx + "/samples/install", "QRXCNTRL", inst.root() + "/fill.log"},
                {std::string("QRX_INITIAL_PASSWORD=") + kInitialPw});
        int status = -1;
        ASSERT_TRUE(f.wait(120s, &status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << f.output();
    }

    // The instance: the log server stand-in first, ufmprocs in the start list
    // (started by the daemon and awaited until ready) or, with byDaemon false,
    // left to the test; ufmstop in the stop list. The daemon ticks every
    // 100 ms (ZIBOL_TEST_TICK_MS=0: every second, TIME), so that the start
    // list steps on soon after each ready report and the stop list's pause
    // behind ufmstop is short; the waits for a report and SHUTTIME last as
    // long as on the tick of TIME.
    void startInstance(bool byDaemon) {
        const char* setting = std::getenv("ZIBOL_TEST_TICK_MS");
        const bool shortTicks = !(setting && std::string(setting) == "0");
        const int perSecond = shortTicks ? 10 : 1;
        if (shortTicks)
            setenv("QRXD_TICK_MS", "100", 1);
        else
            unsetenv("QRXD_TICK_MS");
        // The stand-in ignores the stop's termination: it is killed after half
        // a second instead of five (the daemon's seconds of 100 ms).
        setenv("QRXD_SECOND_MS", "100", 1);
        Settings s;
        s.extraIpc = kAliases;
        s.loglevel = 3;
        // The log server stand-in never signs off: a stop waits SHUTTIME for
        // it, so a short one.
        s.shuttime = 2 * perSecond;
        // The waits of the ready reports in ticks (FLAGS holds 19 characters:
        // field 8, which the daemon does not read, then is one digit).
        const std::string logWait = std::to_string(5 * perSecond), ufmWait = std::to_string(12 * perSecond);
        std::vector<Proc> procs = {
            {"logservr", "S,N,R," + logWait + ",0,N,T,10,K", "logservr " + userLogFile, "Log server",
             helperPath("fmt_logsrv")},
            {"ufmprocs", byDaemon ? "S,N,R," + ufmWait + ",0,N,T,1,K" : zibol::test::kSignOnOnly, "", "UFM process",
             program("ufmprocs")},
            {"ufmstop", "T,N,N,4,0,N,N,10,N", "", "UFM stop", program("ufmstop")},
        };
        writeConfig(procs, s);
        startDaemon();
        op = client();
        ASSERT_EQ(op.step("start", 60s).rc, 0) << daemonLog() << trace();
    }

    // The accounts and PAM service of the test: the test's own account is
    // "zibol" with the initial password.
    std::vector<std::string> wrapped() {
        const std::string r = inst.root();
        if (!std::filesystem::exists(r + "/passwd")) {
            std::ofstream(r + "/passwd") << "zibol:x:" << geteuid() << ":" << getegid() << ":ZIBOL:" << r
                                         << ":/bin/sh\nroot:x:0:0:root:/root:/bin/sh\n";
            std::ofstream group(r + "/group");
            group << "root:x:0:\n";
            for (const char* name : {"zibolsys", "zibollpp"})
                if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":zibol\n";
            std::ofstream(r + "/passdb") << "zibol:" << kInitialPw << ":zibol\n";
            std::filesystem::create_directories(r + "/pam.d");
            std::ofstream(r + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << r << "/passdb\n"
                                              << "account required " << kMatrix << " passdb=" << r << "/passdb\n";
        }
        return {"LD_PRELOAD=" + zibol::test::pamPreload(), "NSS_WRAPPER_PASSWD=" + r + "/passwd",
                "NSS_WRAPPER_GROUP=" + r + "/group", "PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + r + "/pam.d"};
    }
    bool wrappersMissing() {
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) return true;
        return false;
    }

    // ufmprocs started by the test (signed on under its configured name).
    void startUfm(const std::vector<std::string>& env = {}, const std::vector<std::string>& args = {}) {
        ufm = Child(program("ufmprocs"), args, env);
        ASSERT_TRUE(waitTrace("QRX4304I: Program ufmprocs started.", ++starts)) << trace() << ufm.output();
    }
    int ufmExit(std::chrono::milliseconds timeout = 30s) {
        int status = 0;
        if (!ufm.wait(timeout, &status)) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
    int runTool(const std::string& name, const std::vector<std::string>& env = {}) {
        Child c(program(name), {}, env);
        int status = 0;
        if (!c.wait(60s, &status)) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }

    std::string trace() const { return zibol::test::slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    bool waitTrace(const std::string& text, size_t times = 1) {
        return zibol::test::waitUntil([&] { return zibol::test::count(trace(), text) >= times; }, 30s);
    }
    // The action codes of the user-log records of ufmprocs, in order.
    std::string userLog() {
        std::string out;
        std::istringstream in(zibol::test::slurp(userLogFile));
        std::string line;
        while (std::getline(in, line)) {
            auto f = fields(line);
            if (f["program"] == "ufmprocs") out += f["index"] + " ";
        }
        return out;
    }
    // The request socket's file in the object folder, or "".
    std::string requestSocket() {
        for (const auto& e : std::filesystem::directory_iterator(inst.objDir()))
            if (e.path().filename().string().rfind("ufmreq-", 0) == 0) return e.path().string();
        return "";
    }
    bool objectExists(const std::string& base) {
        QRXOSMessageQueue q;
        return q.exists((inst.prefix() + "/" + base).c_str());
    }
    std::string sql(const std::string& statement) {
        rdx::Connection db;
        if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no database";
        rdx::Statement s(db, statement);
        std::string v = "<none>";
        if (statement.rfind("SELECT", 0) == 0) {
            if (s.selectRow() == 0) s.columnText(1, &v);
        } else {
            v = std::to_string(s.execute());
            db.commit();
        }
        db.close();
        return v;
    }

    Client op;
    Child ufm;
    size_t starts = 0;
    std::string userLogFile;
};

}  // namespace ufmfix
