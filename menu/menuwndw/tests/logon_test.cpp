// The main menu against the real user and function management: a running
// instance (daemon, log server, UFM process ...) under the test's own accounts
// and PAM service (nss_wrapper, pam_wrapper), in which the test's processes are
// the installation fill's initial user "zibol". The system password is the one
// of the PAM service, the product password the fill's initial password.
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::RunningInstanceTest;

class MenuLogon : public RunningInstanceTest {
protected:
    void startInstance(const std::string& systemPassword, const std::string& productPassword) {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        accounts = std::make_unique<zibol::test::TestAccounts>(inst.root(), systemPassword);
        setenv("QRX_INITIAL_PASSWORD", productPassword.c_str(), 1);
        zibol::test::RunningOptions o;
        o.processes.push_back({"menuwndw", zibol::test::kSignOnOnly, "", ""});
        accounts->useFor(o);
        ASSERT_EQ(running.start(o), "");
    }
    void TearDown() override { unsetenv("QRX_INITIAL_PASSWORD"); }

    guitest::GuiRun menu(const std::string& name, const std::string& script) {
        std::string qrx = std::getenv("QRX_PATH");
        std::vector<std::string> env = accounts->programEnv();
        env.push_back("HELP=" + qrx + "/help");
        env.push_back("ZBLLOGO=no");
        return guitest::runGui(qrx + "/bin/menuwndw", {}, inst.root(), name, script, env, 120s);
    }

    // The menu's user-log records: "ACTION TEXT" lines in order.
    std::string userLog() {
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

    std::unique_ptr<zibol::test::TestAccounts> accounts;
};

const char kLogoff[] = "close 101\nexpect ask 398\nanswer \"Logoff\"\nexpect end\n";

TEST_F(MenuLogon, TheSystemPasswordLogsOnAfterAWrongOneAndTheLogoffIsLogged) {
    startInstance("Zb-Pw123", "Zb-Pw123");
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
    startInstance("Sys-Pw12", "Prd-Pw12");
    if (IsSkipped() || HasFatalFailure()) return;
    auto first = menu("product", std::string(R"(expect window 104
type 104 3 "Sys-Pw12"
click 104 1
expect note 388 within 30000
expect text 104 5 "Please enter your ZIBOL password:"
type 104 3 "Prd-Pw12"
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
