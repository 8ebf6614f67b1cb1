// The main menu against the real user and function management: a running
// instance (daemon, log server, UFM process ...) under the test's own accounts
// and PAM service (nss_wrapper, pam_wrapper), in which the test's processes are
// the installation fill's initial user "zibol". The system password is the one
// of the PAM service, the product password the fill's initial password.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::RunningInstanceTest;

// The tests share one running instance (this file runs as one program): its
// fill gives the user "zibol" the product password kProduct. Each test begins
// with the fill's user rows and its own system password in the PAM service.
const char kProduct[] = "Zb-Pw123";

struct SharedInstance {
    std::unique_ptr<zibol::test::Instance> inst;
    std::unique_ptr<zibol::test::RunningInstance> running;
    std::unique_ptr<zibol::test::TestAccounts> accounts;
    std::string failure;
    bool started = false;
};

SharedInstance& shared() {
    static SharedInstance s;
    return s;
}

// The tables of the users as the fill left them.
const char* const kUserTables[] = {"QRXUSER", "QRXUSRSD", "QRXRIGHT", "QRXRGHSD"};

std::string sql(const std::vector<std::string>& statements) {
    rdx::Connection c;
    if (int32_t rc = rdx::Connection::open("QRXCNTRL", &c); rc != 0) return "QRXCNTRL: " + std::to_string(rc);
    c.beginWrite();
    for (const std::string& s : statements)
        if (int32_t rc = rdx::Statement(c, s).execute(); rc != 0 && rc != 100) return s + ": " + std::to_string(rc);
    c.commit();
    c.close();
    return "";
}

class MenuLogon : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        SharedInstance& s = shared();
        if (s.running && s.started) s.running->stop();
        s.running.reset();
        s.accounts.reset();
        s.inst.reset();
        unsetenv("QRX_INITIAL_PASSWORD");
        s = SharedInstance();
    }

    // The suite's instance at the first test; the user rows of the fill and
    // the system password of the test.
    void startInstance(const std::string& systemPassword) {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        SharedInstance& s = shared();
        if (!s.started) {
            s.started = true;
            s.inst = std::make_unique<zibol::test::Instance>();
            s.running = std::make_unique<zibol::test::RunningInstance>(*s.inst);
            s.accounts = std::make_unique<zibol::test::TestAccounts>(s.inst->root(), systemPassword);
            setenv("QRX_INITIAL_PASSWORD", kProduct, 1);
            zibol::test::RunningOptions o;
            o.processes.push_back({"menuwndw", zibol::test::kSignOnOnly, "", ""});
            s.accounts->useFor(o);
            o.afterFill = [] {
                std::vector<std::string> keep;
                for (const char* t : kUserTables)
                    keep.push_back(std::string("CREATE TABLE KEPT_") + t + " AS SELECT * FROM " + t);
                return sql(keep);
            };
            s.failure = s.running->start(o);
        }
        ASSERT_EQ(s.failure, "") << "the suite's instance did not start";
        inst = s.inst.get();
        running = s.running.get();
        accounts = s.accounts.get();
        std::vector<std::string> reset;
        for (const char* t : kUserTables) {
            reset.push_back(std::string("DELETE FROM ") + t);
            reset.push_back(std::string("INSERT INTO ") + t + " SELECT * FROM KEPT_" + t);
        }
        ASSERT_EQ(sql(reset), "");
        // The PAM service reads its password file at each check.
        std::ofstream(inst->root() + "/passdb") << "zibol:" << systemPassword << ":zibol\n";
        logFrom = allUserLog();
    }

    guitest::GuiRun menu(const std::string& name, const std::string& script) {
        std::string qrx = std::getenv("QRX_PATH");
        std::vector<std::string> env = accounts->programEnv();
        env.push_back("HELP=" + qrx + "/help");
        env.push_back("ZBLLOGO=no");
        env.push_back("QRX_GUI_SCRIPT_STEP_MS=0");  // the script's steps follow each other at once
        return guitest::runGui(qrx + "/bin/menuwndw", {}, inst->root(), name, script, env, 120s);
    }

    // The menu's user-log records since the test's start: "ACTION TEXT" lines in order.
    std::string userLog() {
        std::string all = allUserLog();
        return all.compare(0, logFrom.size(), logFrom) == 0 ? all.substr(logFrom.size()) : all;
    }
    std::string allUserLog() {
        std::string out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return "no log database";
        rdx::Statement s(c, "SELECT ACTION, TEXT FROM QRXUALOF WHERE PROGRAM = 'MENUWNDW' AND USERID = 'zibol' "
                            "ORDER BY ROWID");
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
    bool waitUserLog(const std::string& text) {
        return zibol::test::waitUntil([&] { return userLog().find(text) != std::string::npos; }, 30s);
    }

    zibol::test::Instance* inst = nullptr;
    zibol::test::RunningInstance* running = nullptr;
    zibol::test::TestAccounts* accounts = nullptr;
    std::string logFrom;  // the records of earlier tests
};

const char kLogoff[] = "close 101\nexpect ask 398\nanswer \"Logoff\"\nexpect end\n";

TEST_F(MenuLogon, TheSystemPasswordLogsOnAfterAWrongOneAndTheLogoffIsLogged) {
    startInstance(kProduct);
    if (IsSkipped() || HasFatalFailure()) return;
    auto r = menu("real", std::string(R"(expect window 104
expect text 104 6 "User: zibol "
type 104 3 "Wrong-12"
click 104 1
expect error 390 within 30000
expect disabled 104 1
type 104 3 "Zb-Pw123"
click 104 1
expect window 101 within 30000
expect list 101 1 line 0 "System"
expect list 101 2 line 0 "Start the system"
)") + kLogoff);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(waitUserLog("LF Logoff successful")) << userLog();
    const std::string log = userLog();
    EXPECT_NE(log.find("FN QRX0390E"), std::string::npos) << log;
    EXPECT_NE(log.find("LN Logon successful\nLF Logoff successful\n"), std::string::npos) << log;
}

TEST_F(MenuLogon, ADifferentProductPasswordBecomesTheSystemPassword) {
    startInstance("Sys-Pw12");
    if (IsSkipped() || HasFatalFailure()) return;
    auto first = menu("product", std::string(R"(expect window 104
type 104 3 "Sys-Pw12"
click 104 1
expect note 388 within 30000
expect text 104 5 "Please enter your ZIBOL password:"
type 104 3 ")" + std::string(kProduct) + R"("
click 104 1
expect note "The ZIBOL password of the user zibol is now the system password." within 30000
expect window 101 within 30000
)") + kLogoff);
    ASSERT_EQ(first.status, 0) << first.transcript << first.output;
    // From now on the system password alone logs on.
    auto second = menu("again", std::string("expect window 104\ntype 104 3 \"Sys-Pw12\"\nclick 104 1\n"
                                            "expect window 101 within 30000\n") +
                                    kLogoff);
    EXPECT_EQ(second.status, 0) << second.transcript << second.output;
    EXPECT_EQ(second.transcript.find("388"), std::string::npos) << second.transcript;
}

}  // namespace
