// The logged-on users program in a running instance: the UFM process of the
// instance, the test's own accounts, PAM service and hosts file (nss_wrapper,
// pam_wrapper), users logged on by session processes (ufm_pipe_probe), and the
// program run headless by the kit's script driver.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "lgdfix.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;

const lgdfix::Account kZibol{"zibol", "Zibol Administrator", "Zpw1init"};
const lgdfix::Account kAnna{"anna", "Anna Analyst", "Apw1anna"};
const lgdfix::Account kBert{"bert", "Bert Broker", "Bpw1bert"};

// A session or program process of user and function management.
class Probe {
public:
    explicit Probe(const std::vector<std::string>& env = {}) : child_(helperPath("ufm_pipe_probe"), {}, env) {
        if (child_.waitForOutput("ready pid=", 20s)) {
            std::string out = child_.output();
            pid_ = std::atoi(out.c_str() + out.find("ready pid=") + 10);
            seen_ = out.find('\n') + 1;
        }
    }
    std::map<std::string, std::string> ask(const std::string& command) {
        child_.send(command);
        std::string out;
        if (!waitUntil([&] { return (out = child_.output()).find('\n', seen_) != std::string::npos; }, 60s))
            return {{"rc", "none"}};
        const size_t end = out.find('\n', seen_);
        std::istringstream words(out.substr(seen_, end - seen_));
        seen_ = end + 1;
        std::map<std::string, std::string> f;
        for (std::string w; words >> w;)
            if (size_t eq = w.find('='); eq != std::string::npos) f[w.substr(0, eq)] = w.substr(eq + 1);
        return f;
    }
    int pid() const { return pid_; }
    Child& child() { return child_; }

private:
    Child child_;
    int pid_ = 0;
    size_t seen_ = 0;
};

// The tests share one running instance (this file runs as one program); each
// logs its sessions on anew and off again at its end.
class LoggedOnUsersRunning : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sharedInst = std::make_unique<zibol::test::Instance>();
        sharedRunning = std::make_unique<RunningInstance>(*sharedInst);
    }
    static void TearDownTestSuite() {
        if (sharedRunning && started) sharedRunning->stop();
        sharedRunning.reset();
        sharedInst.reset();
        started = false;
        failure.clear();
    }

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        for (const char* f : {lgdfix::kNssWrapper, lgdfix::kPamWrapper, lgdfix::kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        if (!started) {
            started = true;
            failure = startInstance();
        }
        ASSERT_EQ(failure, "") << "the suite's instance did not start";
        home = inst.root() + "/home";
        logFrom = allUserLog().size();

        session = std::make_unique<Probe>();
        ASSERT_EQ(session->ask("user zibol")["rc"], "0");
        ASSERT_EQ(session->ask(std::string("logon ") + kZibol.password + " 0")["rc"], "0") << running.diagnosis();
        anna = std::make_unique<Probe>(std::vector<std::string>{"Display=127.0.0.1"});
        ASSERT_EQ(anna->ask("signon ufmsess")["rc"], "0") << running.daemonLog();
        ASSERT_EQ(anna->ask("user anna")["rc"], "0");
        ASSERT_EQ(anna->ask(std::string("logon ") + kAnna.password + " 1")["rc"], "0");
        // A program of anna's session. Every account here is the test's own
        // uid, so the program registers with anna's id by a request of its own
        // (UFMNotifyUser would send the process's logon name).
        annaProgram = std::make_unique<Probe>();
        ASSERT_EQ(annaProgram->ask("signon ufmprog")["rc"], "0") << running.daemonLog();
        ASSERT_EQ(annaProgram->ask("user anna")["rc"], "0");
        ASSERT_EQ(annaProgram->ask("request 2 0 " + std::to_string(anna->pid()))["lRc"], "0");
        bert = std::make_unique<Probe>();
        ASSERT_EQ(bert->ask("user bert")["rc"], "0");
        ASSERT_EQ(bert->ask(std::string("logon ") + kBert.password + " 5")["rc"], "0");
    }

    void TearDown() override {
        // What the next test must not find: programs and sessions logged on.
        if (annaProgram && alive(annaProgram->child())) annaProgram->ask("quit");
        for (Probe* p : {session.get(), anna.get(), bert.get()})
            if (p && alive(p->child())) p->ask("logoff");
    }
    static bool alive(Child& c) { return c.started() && !c.wait(0ms); }

    // The instance, whose processes run under the test's accounts: empty or what failed.
    static std::string startInstance() {
        const std::string r = sharedInst->root();
        const std::string home = r + "/home";
        lgdfix::writeAccounts(r, home, {kZibol, kAnna, kBert});
        std::ofstream(r + "/hosts") << "127.0.0.1 annahost.example.test\n";
        // The whole instance runs under the test's accounts.
        setenv("LD_PRELOAD", zibol::test::pamPreload().c_str(), 1);
        setenv("NSS_WRAPPER_PASSWD", (r + "/passwd").c_str(), 1);
        setenv("NSS_WRAPPER_GROUP", (r + "/group").c_str(), 1);
        setenv("NSS_WRAPPER_HOSTS", (r + "/hosts").c_str(), 1);
        setenv("NSS_WRAPPER_HOSTNAME", "zibolws", 1);
        setenv("PAM_WRAPPER", "1", 1);
        setenv("PAM_WRAPPER_SERVICE_DIR", (r + "/pam.d").c_str(), 1);
        setenv("HOME", home.c_str(), 1);

        zibol::test::RunningOptions o;
        o.processes.push_back({"lgdusers", zibol::test::kSignOnOnly, "", ""});
        // Session processes and their programs, which the daemon signals.
        o.processes.push_back({"ufmsess", zibol::test::kSignOnOnly, "ufm_pipe_probe", ""});
        o.processes.push_back({"ufmprog", zibol::test::kSignOnOnly, "ufm_pipe_probe", ""});
        o.afterFill = [] { return users(); };
        return sharedRunning->start(o);
    }

    // zibol with right 601 in place of the fill's user; anna and bert.
    static std::string users() {
        userfix::ControlDb db;
        if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return "no control database";
        for (const char* table : {"QRXUSER", "QRXUSRSD", "QRXRIGHT", "QRXQEUSR", "QRXQURSD", "QRXMSGT"}) {
            rdx::Statement del(db.db, std::string("DELETE FROM ") + table + " WHERE USERID = ?");
            del.bindChar(1, "zibol", 8);
            int32_t rc = del.execute();
            if (rc != 0 && rc != 100) return std::string("cannot clear ") + table;
        }
        db.db.commit();
        db.add(userfix::User{.id = "zibol", .rights = {601}, .password = kZibol.password});
        db.add(userfix::User{.id = "anna", .rights = {401}, .password = kAnna.password});
        db.add(userfix::User{.id = "bert", .rights = {401}, .password = kBert.password});
        db.close();
        return ::testing::Test::HasFailure() ? "users not written" : "";
    }

    guitest::GuiProcess startProgram(const std::string& name, const std::string& script) {
        return guitest::startGui(RunningInstance::program("lgdusers"), {}, inst.root(), name, script,
                                 {"ZBLPPID=" + std::to_string(session->pid()),
                                  "HELP=" + std::string(getenv("QRX_PATH")) + "/help"});
    }
    static bool waitFor(const guitest::GuiProcess& p, const std::string& text) {
        return waitUntil([&] { return p.transcript().find(text) != std::string::npos; }, 60s);
    }
    // The texts of the user-log records of lgdusers since the test's start.
    std::vector<std::string> userLog() {
        std::vector<std::string> all = allUserLog();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(logFrom, all.size())));
        return all;
    }
    std::vector<std::string> allUserLog() {
        std::vector<std::string> rows;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
        rdx::Statement s(c, "SELECT USERID, ACTION, TEXT FROM QRXUALOF WHERE PROGRAM = 'LGDUSERS'");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string u, a, t;
                s.columnText(1, &u);
                s.columnText(2, &a);
                s.columnText(3, &t);
                rows.push_back(u + "|" + a + "|" + t);
            }
            s.close();
        }
        c.close();
        return rows;
    }
    std::string daemonStatus() {
        std::string out;
        running.run("dmnstats", {}, &out);
        return out;
    }

    static inline std::unique_ptr<zibol::test::Instance> sharedInst;
    static inline std::unique_ptr<RunningInstance> sharedRunning;
    static inline bool started = false;
    static inline std::string failure;  // why the instance did not start
    zibol::test::Instance& inst = *sharedInst;
    RunningInstance& running = *sharedRunning;
    std::string home;
    size_t logFrom = 0;  // the records of earlier tests
    std::unique_ptr<Probe> session, anna, annaProgram, bert;
};

std::string line(const std::string& user, const std::string& name, const std::string& host, const std::string& kind) {
    char text[128];
    std::snprintf(text, sizeof text, " %-10.10s  %-25.25s  %-15.15s %-15.15s", user.c_str(), name.c_str(), host.c_str(),
                  kind.c_str());
    return text;
}

TEST_F(LoggedOnUsersRunning, ShowsTheSessionsOwnFirstAndForcesTheSelectedUserOff) {
    const std::string shot = inst.root() + "/lgdusers.png";
    const std::string own = line("*zibol", "Zibol Administrator", "zibolws", "Local");
    const std::string annaLine = line("anna", "Anna Analyst", "annahost", "Client");
    const std::string bertLine = line("bert", "Bert Broker", "", "Terminal Srv.");
    auto p = startProgram("force",
                          "expect window 101\nexpect list 101 3 count 3\n"
                          "expect list 101 3 line 0 \"" + own + "\"\n"
                          "expect list 101 3 contains \"" + annaLine + "\"\n"
                          "expect list 101 3 contains \"" + bertLine + "\"\n"
                          "expect text 101 1 \"Number of users:\"\nexpect text 101 2 \"3\"\n"
                          "screenshot 101 \"" + shot + "\"\n"
                          // Nothing selected.
                          "menu 101 1004\nexpect note \"No item is selected!\"\n"
                          // The own line.
                          "select 101 3 0\nmenu 101 1004\nexpect error 501\nexpect menu 101 1002 enabled\n"
                          // The refresh after the box, then the own line deselected.
                          "wait 500\nexpect list 101 3 selected 0\ndeselect 101 3\n"
                          // bert, then anna; bert is spared.
                          "select 101 3 \"" + bertLine + "\"\nmenu 101 1004\nexpect ask 317\nanswer \"Cancel\"\n"
                          // bert stays selected through the refresh.
                          "wait 500\n"
                          "select 101 3 \"" + annaLine + "\"\nmenu 101 1004\nexpect ask 317\nanswer \"Logoff\"\n"
                          "expect ask 317\nanswer \"Cancel\"\n"
                          "wait 500\nexpect list 101 3 count 2\nexpect list 101 3 lacks \"anna\"\n"
                          "expect list 101 3 line 1 \"" + bertLine + "\"\nexpect list 101 3 selected 1\n"
                          "expect text 101 2 \"2\"\nclose 101\n");
    auto r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << running.diagnosis();
    EXPECT_EQ(guitest::readText(shot).substr(1, 3), "PNG");
    // anna's program got signal 15 and her session process 9, through the
    // daemon, and both ended.
    int status = 0;
    EXPECT_TRUE(annaProgram->child().wait(30s, &status));
    EXPECT_TRUE(anna->child().wait(30s, &status));
    const std::string log = running.daemonLog();
    EXPECT_NE(log.find("did send signal 15 to process ufmprog (PID = " + std::to_string(annaProgram->pid())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("did send signal 9 to process ufmsess (PID = " + std::to_string(anna->pid())),
              std::string::npos)
        << log;
    EXPECT_EQ(session->ask("count")["n"], "2");
    ASSERT_TRUE(waitUntil([&] { return !userLog().empty(); }, 30s)) << running.diagnosis();
    EXPECT_EQ(userLog(), (std::vector<std::string>{"zibol|FU|Administrator forced user anna"}));
}

TEST_F(LoggedOnUsersRunning, Signal15EndsItAfterItsQuitAndSignOff) {
    auto p = startProgram("term", "expect window 101\nexpect list 101 3 count 3\nexpect end within 60000\n");
    ASSERT_TRUE(waitFor(p, "script 2 ok")) << p.transcript();
    EXPECT_NE(daemonStatus().find("lgdusers"), std::string::npos) << daemonStatus();
    auto users = session->ask("users zibol");
    EXPECT_EQ(users["user"], "zibol");
    EXPECT_EQ(users["programs"], "1") << "lgdusers is a program of the session";
    p.child.kill(SIGTERM);
    auto r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(daemonStatus().find("lgdusers"), std::string::npos) << daemonStatus();
    EXPECT_EQ(session->ask("users zibol")["programs"], "0");
}

}  // namespace
