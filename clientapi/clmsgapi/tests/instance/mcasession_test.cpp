// Sign-on, sign-off, password change, DISPLAY, the local client, the
// attachment and the lists, with the tests' message server clmsgdrv against
// one running instance: the real daemon, user and function management (its
// passwords checked through the test's PAM service) and queue management.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "loglibry/zaru.h"
#include "mcadriver.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace {

using mcatest::Driver;
using mcatest::Step;
using namespace std::chrono_literals;

// The same value becomes the system password of the test accounts and QRX_INITIAL_PASSWORD, and
// the tests sign "zibol" on with it, so all of these must keep using this one constant.
constexpr char kZibolPw[] = "Zb-Pw123";
// 78 characters long, so that a name cut at 64 can be told from a whole one.
const std::string kLongName = "Clerk One of the payments department on the second floor in room 204 at desk 7";

// The tests share one running instance and what they write to it, so each clerk serves certain
// tests: clerk1 the lists and the second logon, clerk2 and clerk3 the password change, clerk4 the
// refusals and DISPLAY. Each test starts its own server processes through driver() and should sign
// its users off, since a user who is still signed on is refused in another process.
class McaSession : public ::testing::Test {
protected:
    // Runs once for the suite. It cannot skip or fail the single tests itself, so it leaves a
    // reason in failure and returns, and SetUp() then acts on that reason before each test.
    static void SetUpTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
        // The leading "skip" is what SetUp() looks for; a reason without it makes the tests fail
        // instead.
        failure = "skip: nss_wrapper cannot run under AddressSanitizer";
        return;
#endif
        if (!zibol::test::wrappersInstalled()) {
            failure = "skip: nss_wrapper or pam_wrapper is missing";
            return;
        }
        // The order matters: RunningInstance is built on *inst, and the accounts are written below
        // the root of the instance.
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        // These are the system passwords. clerk3 is the only clerk whose password here differs
        // from the one stored in the control database below, and the password change test depends
        // on that difference.
        accounts = std::make_unique<zibol::test::TestAccounts>(
            inst->root(), kZibolPw,
            std::vector<zibol::test::TestAccount>{{"clerk1", "Ck1-Pw12", kLongName},
                                                  {"clerk2", "Ck2-Pw12", "Clerk Two"},
                                                  {"clerk3", "Sys-Pw12", "Clerk Three"},
                                                  {"clerk4", "Ck4-Pw12", "Clerk Four"}});
        // Has to be set before start(); it stays set until TearDownTestSuite().
        setenv("QRX_INITIAL_PASSWORD", kZibolPw, 1);
        zibol::test::RunningOptions o;
        o.processes.push_back({"clmsgdrv", zibol::test::kSignOnOnly, "", ""});
        o.ipcElements = "  RESSEM[\"MCAClientAlreadyRunning,mcaclientrunning\"]";
        accounts->useFor(o);
        // Fills in the product's users. As with start(), an empty string means success and other
        // text is the reason for a failure.
        o.afterFill = [] {
            userfix::ControlDb c;
            if (rdx::Connection::open("QRXCNTRL", &c.db) != 0) return std::string("no control database");
            // The sign-on test reads these rows back: USERIN with its functions, USEROUT as the
            // only move-to queue and CAT1 below SWIFTFIN. A change here needs the matching change
            // there.
            userfix::User clerk1{.id = "clerk1", .lt = "BANKBEBBAXXX", .rights = {401, 404, 2501, 3301}};
            clerk1.queues = {{401, "USERIN"}, {2501, "USERIN"}, {404, "USEROUT"}, {401, "PRINT1"}};
            clerk1.msgTypes = {{"SWIFTFIN", "CAT1", "103 202"}};
            clerk1.password = "Ck1-Pw12";
            c.add(clerk1);
            c.add(userfix::User{.id = "clerk2", .password = "Ck2-Pw12"});
            c.add(userfix::User{.id = "clerk3", .password = "Prd-Pw12"});
            c.add(userfix::User{.id = "clerk4", .password = "Ck4-Pw12"});
            c.close();
            return std::string();
        };
        if (std::string why = running->start(o); !why.empty()) {
            failure = "the instance did not start: " + why;
            return;
        }
        // The program trace of the library at its level, which the tests read.
        Driver level(accounts->programEnv());
        // The level is sent only if "open" succeeded. This driver ends with the function, so the
        // tests count on the level outlasting the process that set it.
        if (level.rc("open") != 0 || level.rc("loglevel 4") != 0) failure = "the log level could not be set";
    }
    // Also runs after an early return above, when running may still be null. The instance is
    // stopped first, and then the objects go in the reverse order of their making, because running
    // was built on *inst.
    static void TearDownTestSuite() {
        if (running) running->stop(true);
        running.reset();
        accounts.reset();
        inst.reset();
        unsetenv("QRX_INITIAL_PASSWORD");
    }
    void SetUp() override {
        // rfind with position 0 matches at the very start only, so this is a prefix test. A skip
        // or a fatal failure in SetUp() keeps the test body from running.
        if (failure.rfind("skip", 0) == 0) GTEST_SKIP() << failure;
        if (!failure.empty()) FAIL() << failure;
    }

    // Starts a new server process that is ready for requests. The extra environment entries come
    // after the common ones. The checks are EXPECTs, so a driver is handed back even when one of
    // them failed, and the caller's first step then fails as well.
    static std::unique_ptr<Driver> driver(std::vector<std::string> env = {}) {
        std::vector<std::string> all = accounts->programEnv();
        all.insert(all.end(), env.begin(), env.end());
        auto d = std::make_unique<Driver>(all);
        EXPECT_TRUE(d->ready());
        EXPECT_TRUE(d->serve());
        return d;
    }

    // The user-log records of the client message API, "ACTION TEXT" lines:
    // those of the sign-on kinds (from 192 on, in the table of the client
    // records) and then those of the password change.
    static std::string userLog(const std::string& user) {
        // Rows are in ROWID order within each table, but the second table is simply put after the
        // first. Positions in the text therefore give the order of events only among records of
        // the same table.
        std::string out;
        rdx::Connection c;
        // This text contains none of the expected records, so waitUserLog() just tries again.
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return "no log database";
        for (const char* sql : {"SELECT ACTION, TEXT FROM QRXCLUALMF WHERE USERID = ? ORDER BY ROWID",
                                "SELECT ACTION, TEXT FROM QRXUALOF WHERE USERID = ? ORDER BY ROWID"}) {
            rdx::Statement s(c, sql);
            s.bindVarchar(1, user);
            // A table that cannot be read now is left out, and the next poll may find it.
            if (s.open() != 0) continue;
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
    static std::string action(int kind) { return ZaruActionCode(kind); }
    // The record may arrive later than the answer to the client, hence the polling for up to 30 s,
    // each time with a new connection. A record left by an earlier test matches too, so the text
    // should be one that only the current step can have written.
    static bool waitUserLog(const std::string& user, const std::string& text) {
        return zibol::test::waitUntil([&] { return userLog(user).find(text) != std::string::npos; }, 30s);
    }
    static std::string localPasswordFile() {
        std::string dir;
        rdx::instanceDirectory(&dir);
        return dir + "/mcalclpw";
    }

    // Empty when the setup went well. Otherwise it holds the reason, and no test of the suite runs
    // its body.
    static std::string failure;
    static std::unique_ptr<zibol::test::Instance> inst;
    static std::unique_ptr<zibol::test::RunningInstance> running;
    static std::unique_ptr<zibol::test::TestAccounts> accounts;
};

std::string McaSession::failure;
std::unique_ptr<zibol::test::Instance> McaSession::inst;
std::unique_ptr<zibol::test::RunningInstance> McaSession::running;
std::unique_ptr<zibol::test::TestAccounts> McaSession::accounts;

TEST_F(McaSession, SignOnGivesTheUsersValuesAndSignOffEndsTheLogon) {
    auto d = driver();
    EXPECT_EQ(d->rc("check"), 0);
    Step on = d->step("signon clerk1 Ck1-Pw12 \"10.1.1.1[hostA.dom.com]\"");
    ASSERT_EQ(on.rc, 0) << on.line;
    EXPECT_EQ(on["type"], "3");
    EXPECT_EQ(on["origin"], "BANKBEBBAXXX");
    // The 78 characters of the stored name come back as the first 64, which end with "in room".
    EXPECT_EQ(on["name"], kLongName.substr(0, 64));
    EXPECT_EQ(on["lang"], "US");
    EXPECT_TRUE(waitUserLog("clerk1", action(192) + " SignOn successful (Client)")) << userLog("clerk1");

    // Lists of the signed-on user: his client queues with their functions,
    // his move-to queues and message types.
    Step q = d->step("queues");
    ASSERT_EQ(q.rc, 0) << q.line;
    std::string first;
    // The answer repeats the key "queue" once per queue. The blank after USERIN keeps out names
    // that merely begin with it. Without a match, first stays empty and the checks below fail.
    for (auto [it, end] = q.all.equal_range("queue"); it != end; ++it)
        if (it->second.rfind("USERIN ", 0) == 0) first = it->second;
    EXPECT_NE(first.find("Escape,RoutePrint,Display,"), std::string::npos) << first;
    EXPECT_NE(first.find("Save,Cancel,Create,Edit,EditEnvTelex,Templates,"), std::string::npos) << first;
    EXPECT_NE(first.find(" ISN,MRN,TRN,OSN,"), std::string::npos) << first;
    EXPECT_EQ(d->step("movetoqueues")["names"], "USEROUT,");
    Step types = d->step("msgtypes");
    EXPECT_EQ(types.rc, 0) << types.line;
    EXPECT_NE(types["types"].find("SWIFTFIN(CAT1("), std::string::npos) << types.line;

    // A second logon of the user from another server process.
    auto other = driver();
    // This must come before d signs off: the refusal depends on the logon that d still holds.
    Step twice = other->step("signon clerk1 Ck1-Pw12 \"\"");
    EXPECT_EQ(twice.rc, 103) << twice.line;
    EXPECT_NE(twice["last"].find("5602"), std::string::npos) << twice.line;

    // Ends the logon that blocked the other process, which then gets in with the same request as
    // before.
    EXPECT_EQ(d->rc("signoff"), 0);
    EXPECT_TRUE(waitUserLog("clerk1", action(193) + " SignOff successful (Client)")) << userLog("clerk1");
    // Now the other one may.
    EXPECT_EQ(other->rc("signon clerk1 Ck1-Pw12 \"\""), 0);
    EXPECT_EQ(other->rc("signoff"), 0);

    // No password reaches the trace.
    std::string all, files;
    // Should one folder lie within the other, a file is read twice, which makes no difference to a
    // search.
    for (const std::string& dir : {inst->logDir(), inst->root()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() == ".trc") {
                files += entry.path().string() + "\n";
                std::ifstream f(entry.path());
                all += std::string(std::istreambuf_iterator<char>(f), {});
            }
    // Shows that the sign-on parameters were traced at all. Without this check the next one would
    // also pass on an empty trace.
    EXPECT_NE(all.find("pszPassword = ***"), std::string::npos) << files;
    EXPECT_EQ(all.find("Ck1-Pw12"), std::string::npos);
}

// A wrong password and an unknown user give different codes, 106 with 5605 and 101 with 5613. The
// return code 101 also stands for a sign-off without a sign-on, so only the message number tells
// those two apart.
TEST_F(McaSession, RefusedSignOnsGiveTheCodesOfTheMapping) {
    auto d = driver();
    Step wrong = d->step("signon clerk4 Wrong-123 \"\"");
    EXPECT_EQ(wrong.rc, 106) << wrong.line;
    EXPECT_NE(wrong["last"].find("5605"), std::string::npos) << wrong.line;
    // The text ends at the minus sign, so any negative reason code matches.
    EXPECT_TRUE(waitUserLog("clerk4", action(192) + " SignOn failed (Client), Reason code: -")) << userLog("clerk4");
    Step unknown = d->step("signon nobody Any-1234 \"\"");
    EXPECT_EQ(unknown.rc, 101) << unknown.line;
    EXPECT_NE(unknown["last"].find("5613"), std::string::npos) << unknown.line;

    // A new process, in which no sign-on has been tried.
    auto fresh = driver();
    Step off = fresh->step("signoff");
    EXPECT_EQ(off.rc, 101) << off.line;
    EXPECT_NE(off["last"].find("5603"), std::string::npos) << off.line;
    // With no signed-on user to name, the record is filed under "unknown". Here the reason code is
    // checked in full.
    EXPECT_TRUE(waitUserLog("unknown", "SignOff failed (Client), Reason code: -409")) << userLog("unknown");
}

// The changed passwords stay in the instance, so no other test may rely on the starting passwords
// of clerk2 and clerk3.
TEST_F(McaSession, PasswordChangeFollowsTheSystemPassword) {
    auto d = driver();
    // A wrong current password.
    Step wrong = d->step("chpw clerk2 Not-the-1 New-Pw12");
    // The next step still succeeds with the old password as the current one, so this refusal must
    // have changed nothing.
    EXPECT_EQ(wrong.rc, 106) << wrong.line;
    EXPECT_NE(wrong["last"].find("5701"), std::string::npos) << wrong.line;
    // The current system password: both change, and the new one signs on.
    Step changed = d->step("chpw clerk2 Ck2-Pw12 New-Pw12");
    ASSERT_EQ(changed.rc, 0) << changed.line;
    // Both records are needed, and in this order: the search for the second starts where the first
    // was found, so a reset logged before the system change does not count.
    EXPECT_TRUE(zibol::test::waitUntil(
        [] {
            const std::string log = userLog("clerk2");
            const size_t system = log.find("SYSTEM password is successfully changed! (Client)");
            return system != std::string::npos &&
                   log.find("ZIBOL password is successfully reset! (Client)", system) != std::string::npos;
        },
        30s))
        << userLog("clerk2");
    EXPECT_EQ(d->rc("signon clerk2 New-Pw12 \"\""), 0);
    EXPECT_EQ(d->rc("signoff"), 0);
    // The old password is now refused with the same code as any wrong one.
    EXPECT_EQ(d->step("signon clerk2 Ck2-Pw12 \"\"").rc, 106);

    // A product password that is not the system password: the new one must
    // be the system password already.
    Step neither = d->step("chpw clerk3 Prd-Pw12 Other-12");
    EXPECT_EQ(neither.rc, 113) << neither.line;
    EXPECT_NE(neither["last"].find("5700"), std::string::npos) << neither.line;
    // The product password is still the current one here, which shows that the refused change left
    // it alone. Only the new password differs, and this time it equals the system password.
    EXPECT_EQ(d->rc("chpw clerk3 Prd-Pw12 Sys-Pw12"), 0);
    EXPECT_EQ(d->rc("signon clerk3 Sys-Pw12 \"\""), 0);
    EXPECT_EQ(d->rc("signoff"), 0);
}

TEST_F(McaSession, DisplayOfTheProgramsTheServerStartsFollowsAPlainHostOnly) {
    // "hostA.dom.com" is cut at its first dot and becomes "hostA:0". The other four fall back to
    // ":0.0": a bracket that is not closed, no bracket, shell characters, and a name of 30
    // characters.
    const struct {
        const char* address;
        const char* display;
    } cases[] = {
        {"10.1.1.1[hostA.dom.com]", "hostA:0"}, {"[hostB]", "hostB:0"},       {"[abc", ":0.0"},
        {"xyz", ":0.0"},                        {"[a;b$(id)]", ":0.0"},       {"[abcdefghijklmnopqrstuvwxyz1234]", ":0.0"},
    };
    auto d = driver();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(d->rc(std::string("signon clerk4 Ck4-Pw12 \"") + c.address + "\""), 0);
        // printenv runs as a child of the server, so it shows the environment that started
        // programs receive and not a value reported by the server itself.
        Step child = d->step("child printenv DISPLAY");
        EXPECT_EQ(child["out"], c.display) << child.line;
        EXPECT_EQ(d->rc("signoff"), 0);
    }
}

// The name "CLIENT" with the password from the local file stands for the user of the parent
// session. The two variables in env tie a driver to that session, and only one driver per parent
// may be signed on at a time.
TEST_F(McaSession, OneLocalClientPerParentSignsOnAsTheWorkstationUser) {
    // The workstation: the user "zibol" logged on in a session process.
    auto session = driver();
    // This session stays signed on until the end of the test, because the local clients refer to
    // its process id.
    ASSERT_EQ(session->rc(std::string("signon zibol ") + kZibolPw + " \"\""), 0);
    const std::string parent = std::to_string(session->pid());
    const std::vector<std::string> env = {"QRX_PPID=" + parent, "GXTCLNTPID=" + parent};
    {
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before its mode is set and before a driver reads it.
        std::ofstream(localPasswordFile()) << "Lc-7h2k9\n";
        chmod(localPasswordFile().c_str(), 0640);
    }
    auto first = driver(env);
    Step on = first->step("signon CLIENT Lc-7h2k9 \"\"");
    ASSERT_EQ(on.rc, 0) << on.line;
    // The request named CLIENT; the answer gives the user of the parent session.
    EXPECT_EQ(on["user"], "zibol");
    auto second = driver(env);
    // The password is right and first is still signed on, so 119 comes from the shared parent
    // alone.
    Step refused = second->step("signon CLIENT Lc-7h2k9 \"\"");
    EXPECT_EQ(refused.rc, 119) << refused.line;
    // After a sign-off the next one is accepted, and after a kill too.
    EXPECT_EQ(first->rc("signoff"), 0);
    EXPECT_EQ(second->rc("signon CLIENT Lc-7h2k9 \"\""), 0);
    // SIGKILL leaves the process no chance to sign off. The wait makes sure it is gone before the
    // third one tries to take its place.
    second->child().kill(SIGKILL);
    ASSERT_TRUE(second->child().wait(10s));
    auto third = driver(env);
    EXPECT_EQ(third->rc("signon CLIENT Lc-7h2k9 \"\""), 0);
    EXPECT_EQ(third->rc("signoff"), 0);

    // A wrong password, a file others may read, or no file: "CLIENT" is an
    // ordinary user (without an account here).
    EXPECT_EQ(third->rc("signon CLIENT Other-pw1 \"\""), 101);
    // Only the mode changes, and the password stays right: 0644 lets others read the file where
    // 0640 did not.
    chmod(localPasswordFile().c_str(), 0644);
    EXPECT_EQ(third->rc("signon CLIENT Lc-7h2k9 \"\""), 101);
    std::filesystem::remove(localPasswordFile());
    EXPECT_EQ(third->rc("signon CLIENT Lc-7h2k9 \"\""), 101);
    EXPECT_EQ(session->rc("signoff"), 0);
}

TEST_F(McaSession, QueueManagementKnowsTheDriverByItsRequesterName) {
    auto d = driver();
    char expected[16];
    // The name is "C" and seven digits: process 4242 gives C0004242. The remainder keeps a longer
    // id to seven digits, so 12345678 would give C2345678.
    std::snprintf(expected, sizeof expected, "C%07d", d->pid() % 10000000);
    bool found = false;
    for (int pid : zibol::test::RunningInstance::pidsOf("qrequest"))
        for (const std::string& a : zibol::test::RunningInstance::argumentsOf(pid)) found = found || a == expected;
    EXPECT_TRUE(found) << expected;
    // serve() in driver() has already attached this process, so a further attach is refused.
    Step again = d->step("attach");
    EXPECT_EQ(again.rc, 9999);
    EXPECT_NE(again["last"].find("User/Process is already attached"), std::string::npos) << again.line;
    EXPECT_EQ(d->rc("detach"), 0);
    Step twice = d->step("detach");
    EXPECT_EQ(twice.rc, 31);
    EXPECT_NE(twice["last"].find("5100"), std::string::npos) << twice.line;
    // After the refused second detach a new attach still works, and "term" then runs from the
    // attached state.
    EXPECT_EQ(d->rc("attach"), 0);
    EXPECT_EQ(d->rc("term"), 0);
}

}  // namespace

namespace {

// The state of the system as sign-on sees it: its own instance, which the test
// stops and starts in customization mode.
class McaSystemState : public zibol::test::RunningInstanceTest {};

// Takes one driver through three states of the system: running (check gives 0), stopped (sign-on
// gives 100) and customization mode (sign-on gives 115). The driver stays alive throughout, so the
// answers must follow the state at the time of the call and not that at the start of the process.
TEST_F(McaSystemState, OnlyARunningSystemInItsRunningModeSignsUsersOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
    if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
    zibol::test::TestAccounts accounts(inst.root(), kZibolPw);
    setenv("QRX_INITIAL_PASSWORD", kZibolPw, 1);
    zibol::test::RunningOptions o;
    o.processes.push_back({"clmsgdrv", zibol::test::kSignOnOnly, "", ""});
    // The driver signs off from the daemon before the stops, which therefore
    // do not wait for it; should one still be held up, 5 s instead of 20.
    o.shutTicks = 5;
    accounts.useFor(o);
    ASSERT_EQ(running.start(o), "");
    // Needed for the start only; removed at once so that the later stops and starts run without
    // it.
    unsetenv("QRX_INITIAL_PASSWORD");
    auto d = std::make_unique<Driver>(accounts.programEnv());
    ASSERT_TRUE(d->serve());
    EXPECT_EQ(d->rc("check"), 0);
    ASSERT_EQ(d->rc("dsignoff"), 0);

    ASSERT_EQ(running.run("sysstopc"), 0);
    // The same check gave 0 before the stop.
    EXPECT_EQ(d->rc("check"), 350);
    Step stopped = d->step(std::string("signon zibol ") + kZibolPw + " \"\"");
    EXPECT_EQ(stopped.rc, 100);
    EXPECT_NE(stopped["last"].find("ZIBOL is not running."), std::string::npos) << stopped.line;

    ASSERT_EQ(running.run("strtcust"), 0);
    Step custom = d->step(std::string("signon zibol ") + kZibolPw + " \"\"");
    // A code of its own: the system is up again, yet users are still refused.
    EXPECT_EQ(custom.rc, 115);
    EXPECT_NE(custom["last"].find("ZIBOL is running in customization mode"), std::string::npos) << custom.line;
    EXPECT_EQ(running.run("sysstopc"), 0);
    // Neither refusal reached user and function management.
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXLOGDB", &c), 0);
    rdx::Statement s(c, "SELECT COUNT(*) FROM QRXCLUALMF WHERE USERID = 'zibol'");
    // Starts at -1 so that a column that was never filled cannot pass for a count of 0.
    int32_t n = -1;
    ASSERT_EQ(s.selectRow(), 0);
    s.column(1, &n);
    EXPECT_EQ(n, 0);
    c.close();
}

}  // namespace
