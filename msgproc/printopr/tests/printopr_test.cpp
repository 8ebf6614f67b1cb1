// The automatic print operating program against a running print server: a
// running instance under the test's accounts and PAM service (nss_wrapper,
// pam_wrapper), whose initial user "zibol" is logged on by a session probe and
// holds right 2101 unless a test takes it away; printopr runs headless in that
// session and works on the print server's shared area.
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "crcsum16/crcsum16.h"
#include "guikit/guirun.h"
#include "interval.h"
#include "prtrun.h"
#include "testsupport/wrappers.h"

namespace {

using prtrun::Definition;
using prtrun::PrintServer;
using zibol::test::Child;
using zibol::test::waitUntil;
using zibol::test::RunningInstance;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kPassword[] = "Zb-Pw123";

TEST(RefreshInterval, StepsUpAndDownWithTheirWraps) {
    std::vector<long> up = {58};
    while (up.back() != 0) up.push_back(autpNextInterval(up.back(), true));
    EXPECT_EQ(std::vector<long>(up.begin(), up.begin() + 5), (std::vector<long>{58, 59, 60, 70, 80}));
    EXPECT_EQ(up[up.size() - 2], 990);
    std::vector<long> down = {0};
    while (down.back() != 59) down.push_back(autpNextInterval(down.back(), false));
    EXPECT_EQ(std::vector<long>(down.begin(), down.begin() + 4), (std::vector<long>{0, 990, 980, 970}));
    EXPECT_EQ(down[down.size() - 2], 60);
    EXPECT_EQ(down.size(), 96u);  // 0, 990 ... 60 (94 steps of 10), 59
}

// The right check value of zibol's rights as the installation fill stores it.
int16_t rightCheckValue(const std::vector<int>& rights) {
    std::vector<unsigned char> b = {'z', 'i', 'b', 'o', 'l', 0};
    for (int r : rights) {
        b.push_back(static_cast<unsigned char>(r >> 8));
        b.push_back(static_cast<unsigned char>(r & 0xFF));
    }
    crc_tab_init();
    return static_cast<int16_t>(calccrc(b.data(), 1, static_cast<unsigned>(b.size())));
}

class PrintOperator : public PrintServer {
protected:
    // SWIN prints into a file and is started; USERIN prints on LaserA and is
    // stopped; HOLDQ's printer LaserB is made not enabled.
    std::vector<Definition> definitions() override {
        return {{"QRXP0001", "QRXFILE", "1", {"SWIN"}},
                {"QRXP0002", "LaserA", "0", {"USERIN"}},
                {"QRXP0003", "LaserB", "1", {"HOLDQ"}}};
    }
    virtual bool withRight() { return true; }
    // A tenth: the operating program waits a second of automatic print for
    // the area semaphore, which the server holds a moment in each pass.
    int pauseSecondMs() override { return 100; }

    // The accounts and the session of zibol serve the suite's tests as its
    // instance does; each test starts without the files the test before left
    // (its triggers, the program's defaults) and with LaserB not enabled.
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        const bool first = !suite->started;
        if (first) {
            accounts = std::make_unique<zibol::test::TestAccounts>(inst.root(), kPassword);
            setenv("QRX_INITIAL_PASSWORD", kPassword, 1);
            fs::create_directories(inst.root() + "/printers/LaserA");
            fs::create_directories(inst.root() + "/printers/LaserB");
        } else {
            for (const std::string& f : {inst.root() + "/put", inst.root() + "/passed", inst.root() + "/held",
                                         inst.root() + "/timer-started", accounts->home() + "/zblux.def"})
                fs::remove(f);
        }
        PrintServer::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitEmptySeen("SWIN")) << probe({"area"}) << diagnosis();
        ASSERT_EQ(probe({"printer", "LaserB", "0"}), "printer rc=0\n");
        if (!first) {
            ASSERT_TRUE(sessionReady) << "zibol's session of the suite did not log on";
            return;
        }
        session = Child(zibol::test::helperPath("ufm_pipe_probe"), {}, accounts->programEnv());
        ASSERT_TRUE(session.waitForOutput("ready pid=", 20s)) << session.output();
        session.send("user zibol");
        ASSERT_TRUE(session.waitForOutput("user rc=0", 20s)) << session.output();
        session.send(std::string("logon ") + kPassword + " 0");
        ASSERT_TRUE(session.waitForOutput("logon rc=0", 60s)) << session.output();
        sessionReady = true;
    }
    // The instance, the accounts and zibol's session are kept for the next
    // fixture with the same rights (see endAll).
    static void TearDownTestSuite() {}

public:
    // Ends zibol's session, the instance and the accounts.
    static void endAll() {
        session = Child();
        sessionReady = false;
        PrintServer::endSuite();
        accounts.reset();
        unsetenv("QRX_INITIAL_PASSWORD");
    }

protected:
    void extend(zibol::test::RunningOptions& o) override {
        o.processes.push_back({"printopr", zibol::test::kSignOnOnly, "", ""});
        accounts->useFor(o);
        if (!withRight()) return;
        auto definitionsStep = o.afterFill;
        o.afterFill = [definitionsStep] {
            std::string why = definitionsStep();
            if (!why.empty()) return why;
            rdx::Connection c;
            if (rdx::Connection::open("QRXCNTRL", &c) != 0) return std::string("QRXCNTRL");
            c.beginWrite();
            for (const char* table : {"QRXRIGHT", "QRXRGHSD"}) {
                rdx::Statement s(c, std::string("INSERT INTO ") + table +
                                        " (USERID, RIGHTID, RIGHTGROUP) VALUES ('zibol   ', 2101, 21)");
                if (int32_t rc = s.execute(); rc != 0) return std::string(table) + " " + std::to_string(rc);
            }
            for (const char* table : {"QRXUSER", "QRXUSRSD"}) {
                rdx::Statement s(c, std::string("UPDATE ") + table + " SET CRCRIGHT = ? WHERE USERID = 'zibol   '");
                s.bindInt16(1, rightCheckValue({501, 502, 503, 505, 2101}));
                if (int32_t rc = s.execute(); rc != 0) return std::string(table) + " " + std::to_string(rc);
            }
            c.commit();
            c.close();
            return std::string();
        };
    }

    // preload: a library preloaded after the account wrapper; more: further settings.
    guitest::GuiProcess startOperator(const std::string& name, const std::string& script,
                                      const std::string& preload = "", const std::vector<std::string>& more = {}) {
        std::string qrx = std::getenv("QRX_PATH");
        std::vector<std::string> env = accounts->programEnv();
        if (!preload.empty())
            for (std::string& e : env)
                if (e.rfind("LD_PRELOAD=", 0) == 0) e += ":" + preload;
        env.insert(env.end(), more.begin(), more.end());
        env.push_back("HELP=" + qrx + "/help");
        env.push_back("ZBLPPID=" + std::to_string(session.pid()));
        return guitest::startGui(qrx + "/bin/printopr", {}, inst.root(), name, script, env);
    }
    guitest::GuiRun runOperator(const std::string& name, const std::string& script, const std::string& preload = "",
                                const std::vector<std::string>& more = {}) {
        guitest::GuiProcess p = startOperator(name, script, preload, more);
        return guitest::finishGui(p, 120s);
    }
    static std::string row(const std::string& queue, const std::string& printer, int messages,
                           const std::string& state) {
        char text[128];
        std::snprintf(text, sizeof text, "%-9.8s      %-46.46s %10d  %-10s ", queue.c_str(), printer.c_str(), messages,
                      state.c_str());
        return text;
    }
    // The area's line of each queue in table order, as list rows are made.
    std::vector<std::string> queuesInOrder() {
        std::vector<std::string> names;
        std::istringstream lines(probe({"area"}));
        std::string l;
        while (std::getline(lines, l)) names.push_back(l.substr(0, l.find(' ')));
        return names;
    }
    int lineOf(const std::string& queue) {
        std::vector<std::string> names = queuesInOrder();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == queue) return static_cast<int>(i);
        return -1;
    }
    // The user-log actions of printopr in order.
    std::string userLogActions() {
        std::string out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return "no log database";
        rdx::Statement s(c, "SELECT ACTION, TEXT FROM QRXUALPS WHERE PROGRAM = 'printopr' ORDER BY ROWID");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string action, text;
                s.columnText(1, &action);
                s.columnText(2, &text);
                out += action + " " + text + "\n";
            }
            s.close();
        }
        c.close();
        return out;
    }

    static inline std::unique_ptr<zibol::test::TestAccounts> accounts;
    static inline Child session;
    static inline bool sessionReady = false;

    // Stops the print server between two passes (not while it holds the area
    // semaphore) and lets it go on when it goes out of scope.
    class FrozenServer {
    public:
        explicit FrozenServer(PrintOperator* t) : pid_(t->serverPid()) {
            for (int tries = 0; pid_ != 0 && tries < 50 && !frozen_; ++tries) {
                if (::kill(pid_, SIGSTOP) != 0) return;
                waitUntil([&] { return stateOf(pid_) == 'T'; }, 5s);
                frozen_ = t->probe({"hold", "0"}) == "held\nhold rc=0\n";
                if (!frozen_) {
                    ::kill(pid_, SIGCONT);
                    std::this_thread::sleep_for(50ms);
                }
            }
        }
        ~FrozenServer() {
            if (pid_ != 0) ::kill(pid_, SIGCONT);
        }
        bool frozen() const { return frozen_; }

    private:
        static char stateOf(int pid) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t close = stat.rfind(')');
            return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
        }
        int pid_;
        bool frozen_ = false;
    };
};

TEST_F(PrintOperator, ListsTheQueuesAndStartsAndStopsTheSelection) {
    put("USERIN", "waits for its queue");
    put("USERIN", "waits too");
    const int swin = lineOf("SWIN"), userin = lineOf("USERIN"), holdq = lineOf("HOLDQ");
    ASSERT_GE(swin, 0);
    ASSERT_GE(userin, 0);
    ASSERT_GE(holdq, 0);
    auto l = [](int line) { return std::to_string(line); };
    auto p = startOperator("operate", "expect window 101\nexpect list 101 5 count 3\nexpect text 101 4 \"3\"\n"
                                      "expect list 101 5 line " + l(swin) + " \"" + row("SWIN", "autoprt.001", 0, "started") +
                                      "\"\nexpect list 101 5 line " + l(userin) + " \"" +
                                      row("USERIN", "LaserA", 2, "stopped") + "\"\nexpect list 101 5 line " + l(holdq) +
                                      " \"" + row("HOLDQ", "invalid", 0, "started") + "\"\n"
                                      // Stop SWIN: messages then stay in the queue.
                                      "menu 101 1001\nselect 101 5 " + l(swin) + "\nmenu 101 1005\nexpect note 3846\n"
                                      "expect list 101 5 line " + l(swin) + " \"" + row("SWIN", "autoprt.001", 0, "stopped") +
                                      "\"\nwaitfile \"" + inst.root() + "/put\" within 60000\nkey 101 0 F5\n"
                                      "expect list 101 5 line " + l(swin) + " \"" + row("SWIN", "autoprt.001", 1, "stopped") +
                                      "\"\n"
                                      // Start on a started queue counts 0; a disabled printer's queue is left alone.
                                      "menu 101 1001\nselect 101 5 " + l(holdq) + "\nselect 101 5 " + l(userin) +
                                      "\nmenu 101 1004\nexpect note 3844\nexpect list 101 5 line " + l(userin) + " \"" +
                                      row("USERIN", "LaserA", 2, "start pending") + "\"\n"
                                      "menu 101 1001\nselect 101 5 " + l(holdq) + "\nmenu 101 1004\nexpect note 3844\n"
                                      // Without a selection.
                                      "menu 101 1001\nmenu 101 1004\nexpect note 3822\n"
                                      // Select all and a double click on the stopped SWIN start the whole selection.
                                      "key 101 5 Ctrl+A\nexpect list 101 5 selected 0\nexpect list 101 5 selected 1\n"
                                      "expect list 101 5 selected 2\nkey 101 5 Ctrl+D\nexpect list 101 5 selected none\n"
                                      "select 101 5 " + l(swin) + "\ndblclick 101 5 " + l(swin) + "\nexpect note 3847\n"
                                      "expect list 101 5 line " + l(swin) + " \"" + row("SWIN", "autoprt.001", 1, "start pending") +
                                      "\"\nmenu 101 1004\nexpect note 3847\n"
                                      // The server's next pass makes the pending start a started queue.
                                      "waitfile \"" + inst.root() + "/passed\" within 60000\nkey 101 0 F5\n"
                                      "expect list 101 5 line " + l(swin) + " \"" + row("SWIN", "autoprt.001", 0, "started") +
                                      "\"\nclose 101\nexpect end\n");
    const std::string stopped = "ok: expect list 101 5 line " + l(swin) + " \"" + row("SWIN", "autoprt.001", 0, "stopped");
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find(stopped) != std::string::npos; }, 60s)) << p.transcript();
    put("SWIN", "stays while the queue is stopped");
    // The server's pass every second would turn a pending start into a started
    // queue before the operator's list is redrawn: it is held still until the
    // pending starts have been seen.
    {
        FrozenServer frozen(this);
        ASSERT_TRUE(frozen.frozen()) << probe({"area"});
        guitest::writeText(inst.root() + "/put", "");
        ASSERT_TRUE(
            waitUntil([&] { return p.transcript().find("note \"QRX3847I: 0 queues") != std::string::npos; }, 60s))
            << p.transcript();
    }
    EXPECT_TRUE(waitUntil([&] { return entry("SWIN").find(" E ") != std::string::npos; }, 30s)) << probe({"area"});
    EXPECT_TRUE(waitUntil([&] { return messages("SWIN") == 0; }, 30s)) << probe({"area"});
    guitest::writeText(inst.root() + "/passed", "");
    auto r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("QRX3847I: 0 queues were started."), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("QRX3844W: 1 queues were started"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("QRX3844W: 0 queues were started"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("QRX3847I: 1 queues were started."), std::string::npos) << r.transcript;
    // The server's next pass starts the queues and prints what waited.
    EXPECT_TRUE(waitUntil([&] { return entry("SWIN").find(" E ") != std::string::npos; }, 30s)) << probe({"area"});
    EXPECT_TRUE(waitUntil([&] { return printFile("autoprt.001").find("stays while the queue is stopped") !=
                                       std::string::npos; }, 30s))
        << printFile("autoprt.001");
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == 0; }, 30s)) << probe({"area"});
    EXPECT_NE(entry("HOLDQ").find(" E "), std::string::npos) << probe({"area"});
    const std::string log = userLogActions();
    EXPECT_NE(log.find("QRX3832I: Automatic print of the queue SWIN was stopped."), std::string::npos) << log;
    EXPECT_NE(log.find("QRX3828I: Automatic print of the queue USERIN was started."), std::string::npos) << log;
}

// SIGTERM ends it as closing its window does: at once, its program entry in
// the user's session released (UFM quit) and signed off from the daemon.
TEST_F(PrintOperator, Signal15EndsItAsClosingItsWindowDoes) {
    // The programs of zibol's session that user and function management lists.
    auto programs = [this] {
        auto answers = [this] {
            const std::string out = session.output();
            size_t n = 0;
            for (size_t at = out.find("users rc="); at != std::string::npos; at = out.find("users rc=", at + 1)) ++n;
            return n;
        };
        const size_t asked = answers();
        session.send("users zibol");
        if (!waitUntil([&] { return answers() > asked; }, 20s)) return std::string("no answer");
        const std::string out = session.output();
        const size_t at = out.find("programs=", out.rfind("users rc="));
        return at == std::string::npos ? std::string("none") : out.substr(at + 9, out.find('\n', at) - at - 9);
    };
    auto p = startOperator("term", "expect window 101\nexpect list 101 5 count 3\nexpect end within 60000\n");
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("ok: expect list 101 5 count 3") != std::string::npos; },
                          60s))
        << p.transcript();
    EXPECT_EQ(programs(), "1") << "printopr is a program of the session";
    p.child.kill(SIGTERM);
    auto r = guitest::finishGui(p, 1s);
    EXPECT_EQ(r.status, 0) << "not ended within a second of SIGTERM\n" << r.transcript << r.output;
    EXPECT_EQ(programs(), "0");
}

TEST_F(PrintOperator, TheRefreshIntervalIsKeptAndStartsTheTimerAtTheNextStart) {
    auto r = runOperator("interval", "expect window 101\nmenu 101 1007\nexpect dialog 102\nexpect text 102 5 \"0\"\n"
                                     "spin 102 6 down\nexpect text 102 5 \"990\"\nspin 102 6 up\nexpect text 102 5 \"0\"\n"
                                     "settext 102 5 \"\"\ntype 102 5 \"123456\"\nexpect text 102 5 \"12345\"\n"
                                     "settext 102 5 \"1\"\nclick 102 1\nexpect closed 102\nclose 101\nexpect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string file = guitest::readText(accounts->home() + "/zblux.def");
    EXPECT_NE(file.find("AutoPrint"), std::string::npos) << file;
    EXPECT_NE(file.find("Refresh"), std::string::npos) << file;
    // Closed once the timer has started.
    const std::string started = inst.root() + "/timer-started";
    auto timer = startOperator("timer", "expect window 101\nwaitfile \"" + started +
                                            "\" within 60000\nclose 101\nexpect end\n");
    EXPECT_TRUE(waitUntil([&] { return timer.transcript().find("timer 1 start 1000 ms") != std::string::npos; }, 60s))
        << timer.transcript();
    guitest::writeText(started, "");
    auto again = guitest::finishGui(timer, 120s);
    ASSERT_EQ(again.status, 0) << again.transcript << again.output;
    EXPECT_NE(again.transcript.find("timer 1 start 1000 ms"), std::string::npos) << again.transcript;
}

TEST_F(PrintOperator, WithTheAreaSemaphoreHeldAStartChangesNothing) {
    const int userin = lineOf("USERIN");
    auto p = startOperator("held", "expect window 101\nselect 101 5 " + std::to_string(userin) +
                                       "\nwaitfile \"" + inst.root() + "/held\" within 60000\nmenu 101 1004\n"
                                       "expect note 3824\nclose 101\nexpect end\n");
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("do: select 101 5") != std::string::npos; }, 60s))
        << p.transcript();
    Child holder(zibol::test::helperPath("autp_probe"), {"hold", "8000"});
    ASSERT_TRUE(holder.waitForOutput("held", 20s)) << holder.output();
    guitest::writeText(inst.root() + "/held", "");
    auto r = guitest::finishGui(p, 120s);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(entry("USERIN").find(" D "), std::string::npos) << probe({"area"});
}

TEST_F(PrintOperator, WithThePrintServerDownTheListIsEmpty) {
    running.run("printstp", {}, nullptr, 60s);
    ASSERT_TRUE(waitUntil([&] { return RunningInstance::pidsOf("prtservr").empty(); }, 30s));
    auto r = runOperator("down", "expect error 3845\nexpect window 101\nexpect list 101 5 count 0\n"
                                 "expect text 101 4 \"0\"\nkey 101 0 F5\nexpect error 3845\nclose 101\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(PrintOperator, RowsThatCannotBeMadeShowMessage4002AndLeaveTheListAsItWas) {
    // The row of HOLDQ cannot be added: no row is shown, the count stays 0.
    auto r = runOperator("norows",
                         "expect error 4002\nexpect list 101 5 count 0\nexpect text 101 4 \"0\"\nkey 101 0 F5\n"
                         "expect error 4002\nexpect list 101 5 count 0\nclose 101\nexpect end\n",
                         zibol::test::helperPath("slistfail.so"), {"SLIST_FAIL_PREFIX=HOLDQ "});
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("QRX4002E"), std::string::npos) << r.transcript;
}

// More queues than the list shows at once: the list ends inside its window,
// so its scroll bar reaches every row.
class PrintOperatorManyQueues : public PrintOperator {
protected:
    std::vector<Definition> definitions() override {
        Definition files{"QRXP0001", "QRXFILE", "1", {"SWIN"}};
        for (int i = 1; i <= 20; ++i) files.queues.push_back("PQ" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        return {files, {"QRXP0002", "LaserA", "0", {"USERIN"}}, {"QRXP0003", "LaserB", "1", {"HOLDQ", "PQ21"}}};
    }
};

TEST_F(PrintOperatorManyQueues, TwentyFourQueuesAreAllReachableInTheList) {
    std::vector<std::string> order = queuesInOrder();
    ASSERT_EQ(order.size(), 24u) << probe({"area"});
    fs::create_directories("screenshots");
    const std::string shot = fs::absolute("screenshots/printopr-24-queues.png").string();
    fs::remove(shot);
    auto r = runOperator("many", "expect window 101\nexpect list 101 5 count 24\nexpect text 101 4 \"24\"\n"
                                 "select 101 5 23\nexpect list 101 5 selected 23\nscreenshot 101 \"" + shot +
                                     "\"\nclose 101\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(fs::exists(shot));
}

// zibol without right 2101 from the fill on: an instance of its own.
class PrintOperatorWithoutRight : public PrintOperator {
protected:
    static void SetUpTestSuite() {
        endAll();
        PrintOperator::SetUpTestSuite();
    }
    static void TearDownTestSuite() { endAll(); }
    bool withRight() override { return false; }
};

// The instance of the last fixtures ends with the program's tests.
class PrintOperatorEnd : public ::testing::Environment {
public:
    void TearDown() override { PrintOperator::endAll(); }
};
::testing::Environment* const kPrintOperatorEnd = ::testing::AddGlobalTestEnvironment(new PrintOperatorEnd);

TEST_F(PrintOperatorWithoutRight, ShowsTheLastLoggedMessageAndClosesWithoutTouchingTheArea) {
    const std::string before = probe({"area"});
    auto r = runOperator("noright", "expect error 4024\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(probe({"area"}), before);
}

TEST(PrintOperatorAlone, WithoutADaemonTheDaemonInterfaceTellsWhy) {
    zibol::test::Instance inst;
    std::string qrx = std::getenv("QRX_PATH");
    auto r = guitest::runGui(qrx + "/bin/printopr", {}, inst.root(), "nodaemon", "expect error\nexpect end\n",
                             {"HELP=" + qrx + "/help"});
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

}  // namespace
