// The UFM process in a private instance with its daemon: the control database
// filled by the installation fill (initial user "zibol"), a log server
// stand-in that records the user-log records, ufmprocs started by the daemon
// or by the test, and its stop tool. The logon road runs under the test's own
// accounts and PAM service (nss_wrapper, pam_wrapper): the test's processes
// are the account "zibol" there. Clients are probe processes driven line by
// line.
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

#include "../../../daemon/daemoncn/tests/dmntest.h"
#include "osfacet/kernelobj.h"
#include "osfacet/msgqueue.h"
#include "osfacet/signals.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "ufmclnt/ufmproto.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using dmntest::Client;
using dmntest::Proc;
using dmntest::Settings;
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
std::map<std::string, std::string> fields(const std::string& line) {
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
        bool got = dmntest::waitUntil(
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

class UfmProcess : public dmntest::DaemonTest {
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
    // left to the test; ufmstop in the stop list.
    void startInstance(bool byDaemon) {
        Settings s;
        s.extraIpc = kAliases;
        s.loglevel = 3;
        // The log server stand-in never signs off: a stop waits SHUTTIME for
        // it, so a short one.
        s.shuttime = 3;
        std::vector<Proc> procs = {
            {"logservr", "S,N,R,5,0,N,T,10,K", "logservr " + userLogFile, "Log server", helperPath("fmt_logsrv")},
            {"ufmprocs", byDaemon ? "S,N,R,12,0,N,T,10,K" : "R,N,N,0,0,N,N,10,N", "", "UFM process",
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

    std::string trace() const { return dmntest::slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    bool waitTrace(const std::string& text, size_t times = 1) {
        return dmntest::waitUntil([&] { return dmntest::count(trace(), text) >= times; }, 30s);
    }
    // The action codes of the user-log records of ufmprocs, in order.
    std::string userLog() {
        std::string out;
        std::istringstream in(dmntest::slurp(userLogFile));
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

TEST_F(UfmProcess, TheDaemonStartsItAndItsStopToolEndsItAndAStartOpensTheSemaphoreAUserAdministrationHolds) {
    ASSERT_EQ(sql("UPDATE QRXUSER SET INUSE = 1"), "0");
    startInstance(true);
    EXPECT_NE(requestSocket(), "");
    EXPECT_FALSE(objectExists("uminput")) << "no pipe that a group process could read";
    QRXOSResourceSema held;  // as a user administration holds it
    ASSERT_EQ(held.open((inst.prefix() + "/ufmrecinusesema").c_str()), 0);
    EXPECT_EQ(sql("SELECT INUSE FROM QRXUSER WHERE USERID = 'zibol   '"), "0");
    EXPECT_TRUE(waitTrace("QRX0301I: 1 user records held in use were freed.")) << trace();
    EXPECT_TRUE(waitTrace("QRX4304I: Program ufmprocs started.")) << trace();
    ASSERT_TRUE(dmntest::waitUntil([&] { return userLog() == "68 "; }, 20s)) << dmntest::slurp(userLogFile);
    starts = 1;

    int pid = op.step("query 1 ufmprocs").num;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(runTool("ufmstop"), 0);
    const passwd* own = getpwuid(geteuid());
    char padded[16];
    std::snprintf(padded, sizeof padded, "%-8.8s", own ? own->pw_name : "");
    EXPECT_TRUE(waitTrace(std::string("Info: ufmprocs successfully terminated by user ") + padded)) << trace();
    EXPECT_TRUE(waitTrace("QRX4305I: Program ufmprocs ended.")) << trace();
    EXPECT_TRUE(dmntest::waitUntil([&] { return !alive(pid); }, 20s));
    EXPECT_TRUE(dmntest::waitUntil([&] { return userLog() == "68 69 "; }, 20s)) << dmntest::slurp(userLogFile);
    EXPECT_EQ(requestSocket(), "") << "the socket goes with the process";

    // Started again (through the daemon: its name is one of the start list)
    // while the semaphore is held open: it opens it. The stop list's ufmstop
    // ends it with the system.
    dmntest::Step again = op.step("startprc ufmprocs");
    ASSERT_EQ(again.rc, 0) << daemonLog();
    ASSERT_TRUE(waitTrace("QRX4304I: Program ufmprocs started.", ++starts)) << trace();
    EXPECT_EQ(trace().find("Cannot create semaphore"), std::string::npos) << trace();
    EXPECT_EQ(held.request(0), 0) << "the unit is free again after the start's clean-up";
    held.clear();
    EXPECT_EQ(op.step("stop", 60s).rc, 0) << daemonLog();
    EXPECT_TRUE(dmntest::waitUntil([&] { return !alive(again.num); }, 20s));
    EXPECT_TRUE(waitTrace("QRX4305I: Program ufmprocs ended.", 2)) << trace();
    EXPECT_TRUE(dmntest::waitUntil([&] { return userLog() == "68 69 68 69 "; }, 20s)) << dmntest::slurp(userLogFile);
    EXPECT_EQ(trace().find("ERROR: function call to read_msg_pipe"), std::string::npos) << trace();
}

TEST_F(UfmProcess, StopToolWithoutTheUfmProcessTellsTheFailureAndStillEndsWithTheSignOff) {
    startInstance(false);
    EXPECT_EQ(runTool("ufmstop"), 0);
    EXPECT_TRUE(waitTrace("ERROR: UFMTerminate() returned -404")) << trace();
}

class UfmLogon : public UfmProcess {
protected:
    void SetUp() override {
        UfmProcess::SetUp();
        if (HasFatalFailure()) return;
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (wrappersMissing()) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing (libnss-wrapper, libpam-wrapper)";
        env = wrapped();
        startInstance(false);
        startUfm(env);
        session = Probe(env);
        ASSERT_GT(session.pid(), 0) << session.child().output();
        ASSERT_EQ(session.rc("user zibol"), "0");
        ASSERT_EQ(session.rc(std::string("logon ") + kInitialPw + " 0"), "0") << trace();
    }
    void TearDown() override {
        if (ufm.started()) {
            runTool("ufmstop");
            ufmExit();
        }
        UfmProcess::TearDown();
    }
    // A program of the session: it finds the session in ZBLPPID.
    Probe program() {
        std::vector<std::string> e = env;
        e.push_back("ZBLPPID=" + std::to_string(session.pid()));
        return Probe(e);
    }
    int usercount() { return runTool("usercount"); }

    std::vector<std::string> env;
    Probe session;
};

TEST_F(UfmLogon, ASessionLogsOnItsProgramRegistersChecksRightsAndListsTheUserAndBothLeave) {
    Probe prog = program();
    auto n = prog.ask("notify");
    EXPECT_EQ(n["rc"], "0");
    EXPECT_EQ(n["user"], "zibol");
    EXPECT_EQ(prog.rc("right 501"), "0");
    EXPECT_EQ(prog.rc("right 401"), "1");
    auto c = prog.ask("count");
    EXPECT_EQ(c["rc"], "0");
    EXPECT_EQ(c["n"], "1");
    EXPECT_EQ(usercount(), 1);
    auto u = prog.ask("users");
    EXPECT_EQ(u["rc"], "0");
    EXPECT_EQ(u["n"], "1");
    EXPECT_EQ(u["user"], "zibol");
    EXPECT_EQ(u["kind"], "4");
    EXPECT_EQ(u["ppid"], std::to_string(session.pid()));
    EXPECT_EQ(u["programs"], "1");
    auto need = prog.ask("request 18 0 0");
    EXPECT_EQ(need["lRc"], std::to_string(UFM_RC_BUFFER_TOO_SMALL));
    EXPECT_EQ(need["size"], "42") << "one record of 42 bytes";
    EXPECT_EQ(need["items"], "1");
    EXPECT_EQ(prog.rc("quit"), "0");
    EXPECT_EQ(prog.ask("users")["programs"], "0");
    EXPECT_EQ(session.rc("logoff"), "0");
    EXPECT_EQ(session.ask("count")["n"], "0");
    EXPECT_EQ(usercount(), 0);
}

TEST_F(UfmLogon, ForcingNeedsALoggedOnRequesterOfItsSessionWithRight601) {
    // The fill's user holds no right 601: not even his own session may force.
    EXPECT_EQ(session.rc("force zibol"), std::to_string(UFM_RC_NO_AUTHORITY));
    Probe outsider(env);
    ASSERT_EQ(outsider.rc("user zibol"), "0");
    EXPECT_EQ(outsider.rc("force zibol"), std::to_string(UFM_RC_NO_AUTHORITY));
    EXPECT_EQ(session.ask("count")["n"], "1");
    EXPECT_TRUE(alive(session.pid()));
}

TEST_F(UfmLogon, BadIndicesOversizedRecordsAndRequestsOfEndedProcessesDoNotStopTheServer) {
    Probe p(env);
    ASSERT_EQ(p.rc("user zibol"), "0");
    // The first index past the server's functions, and one below them.
    for (const std::string index : {std::to_string(UFM_FKT_COUNT), std::string("-1")}) {
        auto a = p.ask("request " + index);
        EXPECT_EQ(a["rc"], "0") << index;
        EXPECT_EQ(a["lRc"], "8") << index;
        EXPECT_EQ(a["fkt"], index);
    }
    EXPECT_EQ(p.rc("big 200"), "0");
    auto a = p.ask("request 19");
    EXPECT_EQ(a["lRc"], "0");
    EXPECT_EQ(a["fkt"], "19");
    EXPECT_TRUE(waitTrace("WARNING: a record longer than a request, or without its sender, was taken off UMINPUT"))
        << trace();

    // A request whose sender has ended before it was read gets no answer.
    ASSERT_EQ(kill(ufm.pid(), SIGSTOP), 0);
    Probe ended(env);
    ASSERT_EQ(ended.rc("user zibol"), "0");
    EXPECT_EQ(ended.rc("send 19"), "0");
    const int gone = ended.pid();
    ended.child().kill(SIGKILL);
    ASSERT_TRUE(ended.child().wait(10s));
    ASSERT_EQ(kill(ufm.pid(), SIGCONT), 0);
    EXPECT_EQ(p.ask("request 19")["lRc"], "0");
    EXPECT_TRUE(waitTrace("WARNING: request of ended process " + std::to_string(gone) + " not answered")) << trace();
    // One typed with another process's pid speaks for someone else.
    EXPECT_EQ(p.ask("request 19 " + std::to_string(gone))["lRc"], std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON));
    EXPECT_TRUE(alive(ufm.pid()));
}

TEST_F(UfmLogon, AClientThatEndsWithoutReadingItsAnswersDoesNotStopTheOthers) {
    Probe flooder(env);
    ASSERT_EQ(flooder.rc("user zibol"), "0");
    auto f = flooder.ask("flood 50", 90s);
    ASSERT_EQ(f["rc"], "0");
    ASSERT_EQ(f["sent"], "50");
    flooder.child().send("exit");
    ASSERT_TRUE(flooder.child().wait(10s));
    Probe living(env);
    ASSERT_EQ(living.rc("user zibol"), "0");
    auto c = living.ask("count");
    EXPECT_EQ(c["rc"], "0");
    EXPECT_EQ(c["n"], "1");
    EXPECT_EQ(session.ask("count")["n"], "1");
    EXPECT_TRUE(alive(ufm.pid()));
}

// Processes of the test fixture's other accounts, with their own uids: a
// member of the instance's user group ("zibolts") and an account outside it
// ("zibolnone"). They reach the daemon and the request socket as operators do.
class UfmIntruder : public UfmLogon {
protected:
    void SetUp() override {
        UfmLogon::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
        for (const char* name : {"zibolts", "zibolnone"})
            if (!getpwnam(name)) GTEST_SKIP() << "the fixture account " << name << " is missing";
    }
    // setpriv's words that start a program as account, with its groups.
    static std::vector<std::string> as(const char* account) {
        const passwd* pw = getpwnam(account);
        std::string groups;
        int n = 32;
        std::vector<gid_t> list(static_cast<size_t>(n));
        getgrouplist(account, pw->pw_gid, list.data(), &n);
        for (int i = 0; i < n; ++i) groups += (i ? "," : "") + std::to_string(list[static_cast<size_t>(i)]);
        return {"/usr/bin/setpriv", "--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
                "--groups=" + groups};
    }
    // A probe of the account with the test's environment, the variables of
    // more put in place of the test's own.
    Probe intruder(const char* account, const std::vector<std::string>& more = {}) {
        std::vector<std::string> e;
        for (const std::string& v : env) {
            bool replaced = false;
            for (const std::string& m : more) replaced = replaced || v.substr(0, v.find('=')) == m.substr(0, m.find('='));
            if (!replaced) e.push_back(v);
        }
        e.insert(e.end(), more.begin(), more.end());
        return Probe(e, as(account));
    }
    // The user-log records of refused requests so far.
    size_t refusals() {
        std::string all = " " + userLog();
        return dmntest::count(all, " 80 ");
    }
    // What a refused request must leave as it was.
    std::string tables() {
        return sql("SELECT STATUS FROM QRXUSER WHERE USERID = 'zibol   '") + "|" +
               sql("SELECT UPDATEBY FROM QRXUSER WHERE USERID = 'zibol   '") + "|" +
               sql("SELECT COUNT(*) FROM QRXQURSD WHERE QUEUENAME = 'QDOOMED '") + "|" +
               sql("SELECT COUNT(*) FROM QRXRIGHT WHERE USERID = 'zibol   '");
    }
};

TEST_F(UfmIntruder, RequestsOfAnotherAccountNamingTheSessionOrItsPidAreRefusedAndChangeNothing) {
    ASSERT_EQ(sql("INSERT INTO QRXQURSD (USERID, RIGHTID, QUEUENAME) VALUES ('zibol   ', 402, 'QDOOMED ')"), "0");
    const std::string before = tables();
    Probe spy = intruder("zibolts");
    ASSERT_GT(spy.pid(), 0) << spy.child().output();
    ASSERT_EQ(spy.rc("user zibol"), "0");
    const std::string S = std::to_string(session.pid());
    const std::string notLoggedOn = std::to_string(UFM_RC_NOT_LOGGED_ON);
    const std::string requesterNot = std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON);
    struct Case {
        std::string what, request, lRc;
    } cases[] = {
        {"user list", "request 18 " + S + " 1000 zibol", requesterNot},
        {"user list, own pid", "request 18 0 1000 zibol", requesterNot},
        {"right as zibol", "request 5 " + S + " 501 zibol", requesterNot},
        {"right as zibol, own pid", "request 5 0 501 zibol", requesterNot},
        {"notify into the session", "request 2 " + S + " " + S + " zibol", notLoggedOn},
        {"notify naming the session", "request 2 0 " + S + " zibol", notLoggedOn},
        {"queue removal", "request 9 " + S + " 0 zibol QDOOMED", requesterNot},
        {"queue removal, own pid", "request 9 0 0 zibol QDOOMED", requesterNot},
        {"commit", "request 10 " + S + " 0 zibol", requesterNot},
        {"logoff", "request 8 " + S + " 0 zibol", notLoggedOn},
        {"logoff, own pid", "request 8 0 0 zibol", notLoggedOn},
        {"logon as the session", std::string("request 7 0 ") + S + " zibol " + kInitialPw + " 4", notLoggedOn},
    };
    size_t refused = refusals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = spy.ask(c.request);
        EXPECT_EQ(a["rc"], "0");
        EXPECT_EQ(a["lRc"], c.lRc);
        EXPECT_TRUE(dmntest::waitUntil([&] { return refusals() > refused; }, 20s)) << dmntest::slurp(userLogFile);
        refused = refusals();
    }
    EXPECT_EQ(tables(), before);
    auto u = session.ask("users");
    EXPECT_EQ(u["n"], "1");
    EXPECT_EQ(u["ppid"], S);
    EXPECT_EQ(u["programs"], "0") << "nobody joined the session";
    EXPECT_TRUE(alive(session.pid()));
    EXPECT_NE(trace().find("sent by pid " + std::to_string(spy.pid()) + ", uid " +
                           std::to_string(getpwnam("zibolts")->pw_uid)),
              std::string::npos)
        << "the refusal names the sender the kernel told";
}

TEST_F(UfmIntruder, AZblppidAndAnAccountNameClaimedByAnotherAccountDoNotJoinTheSession) {
    // The intruder's own account database calls its uid "zibol".
    const passwd* pw = getpwnam("zibolts");
    const std::string passwd = inst.root() + "/passwd.claim";
    std::ofstream(passwd) << "zibol:x:" << pw->pw_uid << ":" << pw->pw_gid << ":ZIBOL:/tmp:/bin/sh\n";
    chmod(passwd.c_str(), 0644);
    Probe claim = intruder("zibolts", {"NSS_WRAPPER_PASSWD=" + passwd, "ZBLPPID=" + std::to_string(session.pid())});
    ASSERT_GT(claim.pid(), 0) << claim.child().output();
    auto n = claim.ask("notify");
    EXPECT_EQ(n["user"], "zibol") << "the claim as the intruder makes it";
    EXPECT_EQ(n["rc"], std::to_string(UFM_RC_NOT_LOGGED_ON));
    EXPECT_EQ(claim.rc("right 501"), std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON));
    EXPECT_EQ(claim.rc("users"), std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON));
    EXPECT_EQ(session.ask("users")["programs"], "0");
    // The session's own programs still join it.
    Probe prog = program();
    EXPECT_EQ(prog.rc("notify"), "0");
    EXPECT_EQ(prog.rc("right 501"), "0");
}

TEST_F(UfmIntruder, OnlyTheGroupReachesTheRequestSocketAndNoOtherProcessReadsARequest) {
    const std::string path = requestSocket();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, getgrnam("zibolsys")->gr_gid);
    EXPECT_FALSE(objectExists("uminput")) << "no shared pipe holds the requests";

    // A request with a password waits while the UFM process is stopped; a
    // group member's process connected meanwhile finds nothing to read.
    ASSERT_EQ(kill(ufm.pid(), SIGSTOP), 0);
    session.child().send(std::string("request 17 0 0 zibol ") + kInitialPw);
    Probe member = intruder("zibolts"), outsider = intruder("zibolnone");
    ASSERT_GT(member.pid(), 0) << member.child().output();
    EXPECT_EQ(member.rc("spy"), "0");
    auto peek = member.ask("peek");
    EXPECT_EQ(peek["rc"], std::to_string(EAGAIN));
    EXPECT_EQ(peek["bytes"], "0");
    if (outsider.pid() > 0) {
        EXPECT_EQ(outsider.rc("spy"), std::to_string(EACCES)) << "outside the group";
    }
    ASSERT_EQ(kill(ufm.pid(), SIGCONT), 0);
    auto answer = session.ask("");
    EXPECT_EQ(answer["lRc"], "0") << "the password reached the UFM process alone";
    EXPECT_EQ(member.ask("peek")["bytes"], "0") << "nor did its answer go anywhere else";
    EXPECT_EQ(trace().find(kInitialPw), std::string::npos);
}

TEST_F(UfmIntruder, TheQueueRemovalOfTheUpdateRightWaitsForApprovalAndARollbackUndoesIt) {
    ASSERT_EQ(sql("INSERT INTO QRXQURSD (USERID, RIGHTID, QUEUENAME) VALUES ('zibol   ', 402, 'QDOOMED ')"), "0");
    const std::string before = tables();
    EXPECT_EQ(session.ask("request 9 0 0 zibol QDOOMED")["lRc"], "0");
    EXPECT_EQ(session.ask("request 11 0 0 zibol")["lRc"], "0");
    EXPECT_EQ(tables(), before) << "rolled back";
    EXPECT_EQ(session.ask("request 9 0 0 zibol QDOOMED")["lRc"], "0");
    EXPECT_EQ(session.ask("request 10 0 0 zibol")["lRc"], "0");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM QRXQURSD WHERE QUEUENAME = 'QDOOMED '"), "0");
    EXPECT_EQ(sql("SELECT STATUS FROM QRXUSER WHERE USERID = 'zibol   '"), "1") << "waits for the second eye";
    EXPECT_EQ(sql("SELECT UPDATEBY FROM QRXUSER WHERE USERID = 'zibol   '").substr(0, 5), "zibol");
    // The session's rights still answer: the approved rows are untouched.
    EXPECT_EQ(session.rc("right 501"), "0");
}

struct SignalCase {
    long number;
    const char* text;
};

class UfmSignal : public UfmProcess, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(UfmSignal, EndsItThroughTheTerminationStepsOnItsMainThread) {
    startInstance(false);
    startUfm();
    Probe client(std::vector<std::string>{});
    ASSERT_EQ(client.rc("user clerk"), "0");
    ASSERT_EQ(client.ask("count")["n"], "0");
    ASSERT_NE(localSignals, nullptr);
    EXPECT_EQ(localSignals->kill(ufm.pid(), GetParam().number), 0);
    EXPECT_EQ(ufmExit(), 0) << ufm.output();
    EXPECT_TRUE(waitTrace(GetParam().text)) << trace();
    EXPECT_TRUE(waitTrace("QRX4305I: Program ufmprocs ended.")) << trace();
    EXPECT_TRUE(dmntest::waitUntil([&] { return userLog() == "68 69 "; }, 20s)) << dmntest::slurp(userLogFile);
    EXPECT_EQ(trace().find("ERROR: function call to read_msg_pipe"), std::string::npos) << trace();
    EXPECT_EQ(client.rc("count"), std::to_string(UFM_RC_NO_SERVER));
}

INSTANTIATE_TEST_SUITE_P(UfmProcess, UfmSignal,
                         ::testing::Values(SignalCase{15, "Info: kill or quit signal received"},
                                           SignalCase{3, "Info: kill or quit signal received"},
                                           SignalCase{11, "Error: segmentation violation signal received"}));

TEST_F(UfmProcess, OneArgumentMinusLSetsTheTraceLevelOfTheServerFunctions) {
    // Without the control tables a process traces up to level 4; the server
    // functions trace at 4 unless ufmprocs is started with -L.
    struct Case {
        std::vector<std::string> args;
        bool traced;
    } cases[] = {{{}, true}, {{"-L5", "x"}, true}, {{"L5"}, true}, {{"-L5"}, false}};
    startInstance(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
        startUfm({}, c.args);
        Probe client(std::vector<std::string>{});
        ASSERT_EQ(client.rc("user u" + std::to_string(starts)), "0");
        ASSERT_EQ(client.ask("count")["rc"], "0");
        EXPECT_EQ(trace().find("User: 'u" + std::to_string(starts) + "'") != std::string::npos, c.traced);
        EXPECT_EQ(runTool("ufmstop"), 0);
        EXPECT_EQ(ufmExit(), 0);
    }
}

}  // namespace
