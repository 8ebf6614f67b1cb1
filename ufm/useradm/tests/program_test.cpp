// The user administration program in a running instance with the UFM
// process: administrators of the test's own accounts and PAM service
// (nss_wrapper, pam_wrapper) log on through a session process, whose pid the
// program finds in ZBLPPID, and drive useradm headless by scripts of the GUI
// kit. Each program process sees its own administrator as the account of
// its user id (a passwd file of its own with that account first).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>

#include "../../ufmsrvr/tests/userfix.h"
#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "ufmclnt/ufmproto.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

struct Account {
    const char* id;
    const char* password;
};
const Account kAccounts[] = {{"adma", "Adm1n-A-pw"}, {"admb", "Adm1n-B-pw"}, {"noright", "N0-r1ght-pw"},
                             {"clerk", "Cl3rk-p1"}};

class UserAdmProgram : public zibol::test::RunningInstanceTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        wrapAccounts();
        zibol::test::RunningOptions o;
        o.processes.push_back({"useradm", zibol::test::kSignOnOnly, "", ""});
        o.afterFill = [this] {
            std::string failed = addAdministrators();
            return failed.empty() && !systemPrinter ? clearSystemPrinter() : failed;
        };
        ASSERT_EQ(running.start(o), "");
    }

    // One passwd file per account with that account first for this uid, so
    // that a process of that file is that user; the instance runs on the first.
    std::string passwdOf(const std::string& first) {
        const std::string path = inst.root() + "/passwd-" + first;
        std::ofstream passwd(path);
        int other = 3000;
        passwd << first << ":x:" << geteuid() << ":" << getegid() << ":" << first << " Name:" << inst.root()
               << ":/bin/sh\n";
        for (const char* name : {"zibol", "adma", "admb", "noright", "clerk"})
            if (first != name)
                passwd << name << ":x:" << (std::string(name) == "zibol" ? geteuid() : other++) << ":" << getegid()
                       << ":" << name << " Name:" << inst.root() << ":/bin/sh\n";
        return path;
    }

    void wrapAccounts() {
        const std::string r = inst.root();
        std::string instancePasswd = passwdOf("zibol");
        std::ofstream group(r + "/group");
        for (const char* name : {"zibolsys", "zibollpp"})
            if (const struct group* g = getgrnam(name))
                group << name << ":x:" << g->gr_gid << ":" << (std::string(name) == "zibolsys" ? "adma,admb,clerk" : "")
                      << "\n";
        std::ofstream passdb(r + "/passdb");
        for (const Account& a : kAccounts) passdb << a.id << ":" << a.password << ":zibol\n";
        passdb.close();
        std::filesystem::create_directories(r + "/pam.d");
        std::ofstream(r + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << r << "/passdb\n"
                                          << "account required " << kMatrix << " passdb=" << r << "/passdb\n";
        setenv("LD_PRELOAD", zibol::test::pamPreload().c_str(), 1);
        setenv("NSS_WRAPPER_PASSWD", instancePasswd.c_str(), 1);
        setenv("NSS_WRAPPER_GROUP", (r + "/group").c_str(), 1);
        setenv("PAM_WRAPPER", "1", 1);
        setenv("PAM_WRAPPER_SERVICE_DIR", (r + "/pam.d").c_str(), 1);
    }

    // adma updates, revokes and sets passwords (501, 502, 504, 505), admb approves (502),
    // noright holds no administration right.
    static std::string addAdministrators() {
        userfix::ControlDb db;
        if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return "no control database";
        db.add(userfix::User{.id = "adma", .rights = {501, 502, 504, 505}, .password = std::string("Adm1n-A-pw")});
        db.add(userfix::User{.id = "admb", .rights = {502}, .password = std::string("Adm1n-B-pw")});
        db.add(userfix::User{.id = "noright", .rights = {401}, .password = std::string("N0-r1ght-pw")});
        // "Messages - Create" carries message types as well as queues.
        rdx::Statement(db.db, "UPDATE QRXFKDEF SET QUEUEFLAG = 2 WHERE RIGHTID = 401").execute();
        db.db.commit();
        db.close();
        return ::testing::Test::HasFailure() ? "users not written" : "";
    }

    // The system data of the control database without a default printer.
    static std::string clearSystemPrinter() {
        rdx::Connection db;
        if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
        rdx::Statement read(db, "SELECT ROWNO, RECORD FROM SYSDATA");
        std::string record;
        int32_t row = 0;
        if (read.selectRow() != 0 || read.column(1, &row) != 0 || read.columnBlob(2, &record) != 0 ||
            record.size() < 1560)
            return "no system data";
        std::fill(record.begin() + 1495, record.begin() + 1560, '\0');
        if (rdx::Statement(db, "UPDATE SYSDATA SET RECORD = ? WHERE ROWNO = ?").bindBlob(1, record).bindInt32(2, row)
                    .execute() != 0 ||
            db.commit() != 0)
            return "system data not written";
        db.close();
        return "";
    }

    // Every diagnosis record of the instance's processes.
    std::string diagnoses() {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file() && e.path().filename() == "qrxdiag.log") all += guitest::readText(e.path());
        return all;
    }

    // False: the system data name no default printer.
    bool systemPrinter = true;

    // A session process of user logged on with its password.
    Child session(const std::string& user) {
        Child s(zibol::test::helperPath("ufm_pipe_probe"), {}, {"NSS_WRAPPER_PASSWD=" + passwdOf(user)});
        EXPECT_TRUE(s.waitForOutput("ready pid=", 20s)) << s.output();
        s.send("user " + user);
        EXPECT_TRUE(s.waitForOutput("user rc=0\n", 20s)) << s.output();
        return s;
    }
    int logon(Child& s, const std::string& user) {
        std::string pw;
        for (const Account& a : kAccounts)
            if (user == a.id) pw = a.password;
        std::size_t before = s.output().size();
        s.send("logon " + pw + " 3");
        EXPECT_TRUE(waitLine(s, before, "logon rc=")) << s.output();
        return lastNumber(s, before, "logon rc=");
    }
    int right(Child& s, int number) {
        std::size_t before = s.output().size();
        s.send("right " + std::to_string(number));
        EXPECT_TRUE(waitLine(s, before, "rc=")) << s.output();
        return lastNumber(s, before, "rc=");
    }
    static bool waitLine(Child& s, std::size_t from, const std::string& key) {
        return zibol::test::waitUntil(
            [&] {
                std::string o = s.output();
                std::size_t at = o.find(key, from);
                return at != std::string::npos && o.find('\n', at) != std::string::npos;
            },
            30s);
    }
    static int lastNumber(Child& s, std::size_t from, const std::string& key) {
        std::string o = s.output();
        std::size_t at = o.find(key, from);
        return at == std::string::npos ? -99999 : std::atoi(o.c_str() + at + key.size());
    }

    // Runs useradm as user of the session to its end: exit status; the transcript into *transcript.
    int useradm(const std::string& user, Child& s, const std::string& name, const std::string& script,
                std::string* transcript, std::vector<std::string> env = {}) {
        env.push_back("NSS_WRAPPER_PASSWD=" + passwdOf(user));
        env.push_back("ZBLPPID=" + std::to_string(s.pid()));
        env.push_back("HELP=" + std::string(std::getenv("QRX_PATH")) + "/help");
        guitest::GuiProcess p = guitest::startGui(zibol::test::RunningInstance::program("useradm"), {}, inst.root(),
                                                  name, script, env);
        int status = -1;
        EXPECT_TRUE(p.child.wait(120s, &status)) << p.transcript();
        *transcript = p.transcript();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int status(const std::string& user) {
        userfix::ControlDb db;
        if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return -1;
        int s = db.number("SELECT STATUS FROM QRXUSER WHERE USERID = ?", user);
        db.close();
        return s;
    }
};

TEST_F(UserAdmProgram, AnAdministratorWithoutAdministrationRightsGetsMessage4008AndTheProgramEnds) {
    Child s = session("noright");
    ASSERT_EQ(logon(s, "noright"), 0);
    std::string transcript;
    EXPECT_EQ(useradm("noright", s, "noright", "expect error 4008\nexpect end\n", &transcript), 0) << transcript;
    // The refusal reaches the user log through the log server.
    auto logged = [] {
        rdx::Connection db;
        if (rdx::Connection::open("QRXLOGDB", &db) != 0) return 0;
        int32_t n = 0;
        for (const char* table : {"QRXUALMF", "QRXUALPS", "QRXUALOF"}) {
            rdx::Statement st(db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE USERID = 'noright'");
            int32_t c = 0;
            if (st.selectRow() == 0 && st.column(1, &c) == 0) n += c;
        }
        db.close();
        return static_cast<int>(n);
    };
    EXPECT_TRUE(zibol::test::waitUntil([&] { return logged() > 0; }, 30s));
}

TEST_F(UserAdmProgram, FourEyesUpdateByOneAdministratorTakesEffectAtTheApprovalOfAnother) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    // Kept beside the build for a look: the whole list, status column included.
    std::filesystem::create_directories("screenshots");
    const std::string png = std::filesystem::absolute("screenshots/useradm-list-users.png").string();
    std::filesystem::remove(png);
    // The list: clerk without a row, then the rows of the members.
    std::string t;
    ASSERT_EQ(useradm("adma", a, "update",
                      "expect window 101\n"
                      "expect title 101 \"List Users\"\n"
                      "expect text 101 2 \"3\"\n"
                      "expect list 101 3 count 3\n"
                      "expect list 101 3 contains \"Not defined\"\n"
                      "screenshot 101 \"" + png + "\"\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 103\n"
                      "type 103 10 \"BANKDEFFAXXX\"\n"
                      "dblclick 103 14 \"Messages - Queue access\"\n"
                      "expect list 103 15 contains \"Messages - Queue access\"\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "expect list 101 3 contains \"Added\"\n"
                      // His own update he may not approve.
                      "select 101 3 0\n"
                      "menu 101 1002\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect error 323\n"
                      "click 104 2\n"
                      "expect closed 104\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    struct stat st{};
    EXPECT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_EQ(status("clerk"), 3);

    Child c = session("clerk");
    EXPECT_EQ(logon(c, "clerk"), UFM_RC_NOT_APPROVED);

    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    ASSERT_EQ(useradm("admb", b, "approve",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "expect list 104 11 line 0 \"Messages - Queue access\"\n"
                      "click 104 1\n"
                      "expect note \"The user clerk has no password yet.\"\n"
                      "expect list 101 3 contains \"Approved\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(status("clerk"), 0);

    // The password, then the approved user logs on and holds the added right.
    ASSERT_EQ(useradm("adma", a, "password",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1008\n"
                      "expect dialog 114\n"
                      "type 114 10 \"Cl3rk-p1\"\n"
                      "type 114 13 \"Cl3rk-p2\"\n"
                      "click 114 1\n"
                      "expect error 310\n"
                      "expect disabled 114 1\n"
                      "type 114 10 \"Cl3rk-p1\"\n"
                      "type 114 13 \"Cl3rk-p1\"\n"
                      "click 114 1\n"
                      "expect note \"The password of the user clerk is set.\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    Child c2 = session("clerk");
    ASSERT_EQ(logon(c2, "clerk"), 0);
    EXPECT_EQ(right(c2, 402), 0);
    EXPECT_EQ(right(c2, 401), 1);

    // Revoked, the user's next logon is refused.
    ASSERT_EQ(useradm("adma", a, "revoke",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1010\n"
                      "expect ask 315\n"
                      "answer \"Revoke\"\n"
                      "expect list 101 3 contains \"revoked\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    Child c3 = session("clerk");
    EXPECT_EQ(logon(c3, "clerk"), UFM_RC_REVOKED);
}

TEST_F(UserAdmProgram, DeletionRevocationAndTheRulesOfTheUpdateDialog) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    // Nothing to approve or delete for a member without a row; an LT of 10
    // characters is refused; Cancel after a move asks first; the template
    // "*all*" gives every right; nobody approves his own record.
    ASSERT_EQ(useradm("adma", a, "rules",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1002\n"
                      "expect note \"Nothing to approve\"\n"
                      "select 101 3 0\n"
                      "menu 101 1006\n"
                      "expect note \"Nothing to delete\"\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "type 103 10 \"BANKDEFFAX\"\n"
                      "click 103 1\n"
                      "expect error \"Length of LT is wrong. String length can be 9 or 12\"\n"
                      "settext 103 10 \"\"\n"
                      "dblclick 103 14 \"Messages - Create\"\n"
                      "click 103 2\n"
                      "expect ask \"Throw away changes\"\n"
                      "answer \"No\"\n"
                      "expect dialog 103\n"
                      "click 103 3\n"
                      "expect dialog 109\n"
                      "expect list 109 4 line 0 \"*none*\"\n"
                      "select 109 4 \"*all*\"\n"
                      "click 109 1\n"
                      "expect closed 109\n"
                      "expect list 103 14 count 0\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "expect list 101 3 contains \"Added\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(status("clerk"), 3);
    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    // The approval, then the deletion mark by adma and its approval by admb.
    ASSERT_EQ(useradm("admb", b, "approve-all",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect note \"The user clerk has no password yet.\"\n"
                      "expect list 101 3 contains \"Approved\"\n"
                      // Without right 501 admb neither updates nor marks for deletion.
                      "expect menu 101 1001 disabled\n"
                      "expect menu 101 1006 disabled\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    ASSERT_EQ(useradm("adma", a, "delete",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1006\n"
                      "expect ask 313\n"
                      "answer \"Delete\"\n"
                      "expect list 101 3 contains \"Marked for deletion\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(status("clerk"), 2);
    ASSERT_EQ(useradm("admb", b, "approve-delete",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect closed 104\n"
                      "expect list 101 3 line 0 \" clerk       clerk Name                Not defined          \"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(status("clerk"), -99999);
}

TEST_F(UserAdmProgram, NobodyApprovesHisOwnRecord) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    // adma's own row: line 1 (clerk without a row first, then admb, adma reversed).
    ASSERT_EQ(useradm("adma", a, "own",
                      "expect window 101\n"
                      "expect list 101 3 line 2 \" adma        adma Name                 Approved                        \"\n"
                      "select 101 3 2\n"
                      "menu 101 1001\n"
                      // Rows written outside the program: the check value note comes first.
                      "expect note 301\n"
                      "expect dialog 103\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "select 101 3 2\n"
                      "menu 101 1002\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect error 322\n"
                      "click 104 2\n"
                      "expect closed 104\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(status("adma"), 1);
}

TEST_F(UserAdmProgram, ASecondAdministratorGetsNote330AndSigtermReleasesTheMark) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    // adma holds admb (line 1) in the update dialog and waits.
    const std::string never = inst.root() + "/never";
    guitest::GuiProcess holder = guitest::startGui(
        zibol::test::RunningInstance::program("useradm"), {}, inst.root(), "holder",
        "expect window 101\nselect 101 3 1\nmenu 101 1001\nexpect note 301\nexpect dialog 103\n"
        "waitfile \"" + never + "\" within 120000\n",
        {"NSS_WRAPPER_PASSWD=" + passwdOf("adma"), "ZBLPPID=" + std::to_string(a.pid()),
         "HELP=" + std::string(std::getenv("QRX_PATH")) + "/help"});
    ASSERT_TRUE(zibol::test::waitUntil([&] { return holder.transcript().find("dialog 103") != std::string::npos; },
                                       60s))
        << holder.transcript();
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    EXPECT_EQ(db.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "admb"), 1);
    std::string t;
    EXPECT_EQ(useradm("admb", b, "second",
                      "expect window 101\nselect 101 3 1\ndblclick 101 3 1\nexpect note 330\nclose 101\nexpect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(db.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "admb"), 1);
    holder.child.kill(SIGTERM);
    int st = -1;
    EXPECT_TRUE(holder.child.wait(60s, &st)) << holder.transcript();
    EXPECT_EQ(db.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "admb"), 0);
    EXPECT_EQ(db.number("SELECT STATUS FROM QRXUSER WHERE USERID = ?", "admb"), 0);
    db.close();
}

TEST_F(UserAdmProgram, DetailsTemplatesAndReadOnlyDetailsOfTheApproval) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    // A new right shows all its queues selected; only opening and closing its
    // details makes Cancel ask nothing once the right is held.
    ASSERT_EQ(useradm("adma", a, "details",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "dblclick 103 14 \"Messages - Queue access\"\n"
                      "select 103 15 \"Messages - Queue access\"\n"
                      "expect enabled 103 18\n"
                      "click 103 18\n"
                      "expect dialog 117\n"
                      "expect list 117 6 selected 0\n"
                      "expect list 117 6 contains \"USERIN\"\n"
                      "click 117 2\n"
                      "expect closed 117\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "select 103 15 \"Messages - Queue access\"\n"
                      "click 103 18\n"
                      "expect dialog 117\n"
                      "click 117 2\n"
                      "expect closed 117\n"
                      "click 103 2\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXRGHSD WHERE USERID = ?", "clerk"), 1);
    EXPECT_GT(db.count("SELECT COUNT(*) FROM QRXQURSD WHERE USERID = ?", "clerk"), 1);

    // The approval shows the queues read-only; a click changes nothing.
    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    ASSERT_EQ(useradm("admb", b, "readonly",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "select 104 11 0\n"
                      "expect enabled 104 12\n"
                      "click 104 12\n"
                      "expect dialog 117\n"
                      "expect disabled 117 1\n"
                      "expect list 117 6 selected 0\n"
                      "select 117 6 0\n"
                      "expect list 117 6 selected 0\n"
                      "click 117 2\n"
                      "expect closed 117\n"
                      "click 104 2\n"
                      "expect closed 104\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;

    // The template "*none*" and Save take every right away.
    ASSERT_EQ(useradm("adma", a, "none",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "click 103 3\n"
                      "expect dialog 109\n"
                      "select 109 4 \"*none*\"\n"
                      "click 109 1\n"
                      "expect list 103 15 count 0\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXRGHSD WHERE USERID = ?", "clerk"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXQURSD WHERE USERID = ?", "clerk"), 0);
    db.close();
}

TEST_F(UserAdmProgram, MessageTypeDetailsCutALongFilterAndCancelRestoresTheOpeningState) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    ASSERT_EQ(useradm("adma", a, "mtdetails",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "dblclick 103 14 \"Messages - Create\"\n"
                      "select 103 15 \"Messages - Create\"\n"
                      "click 103 18\n"
                      "expect dialog 112\n"
                      "expect list 112 11 selected 0\n"
                      "expect list 112 14 selected 0\n"
                      "type 112 16 \"123456789\"\n"
                      "expect error \"Maximum length of filter is 8 \\n\"\n"
                      "expect text 112 16 \"12345678\"\n"
                      "click 112 2\n"
                      "expect closed 112\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // Cancel restored the state at the opening: a new right with every
    // message type of every category and no filter.
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXSGTSD WHERE USERID = ?", "clerk"), 10);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXSGTSD WHERE USERID = ? AND FILTER IS NOT NULL", "clerk"), 0);
    db.close();
}

TEST_F(UserAdmProgram, AnLtOfTenCharactersIsRefusedOnLeavingTheFieldAndOneOfNineIsSaved) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    ASSERT_EQ(useradm("adma", a, "lt",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "type 103 10 \"BANKDEFFAX\"\n"
                      "focus 103 14\n"
                      "expect error \"Length of LT is wrong. String length can be 9 or 12\"\n"
                      "expect focus 103 10\n"
                      "settext 103 10 \"BANKDEFFA\"\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    EXPECT_EQ(db.value("SELECT LTID FROM QRXUSRSD WHERE USERID = ?", "clerk"), "BANKDEFFA   ");
    db.close();
}

// The Print Options dialog with and without the overview, the options kept
// in the administrator's defaults file, the report appended to a file, a
// cancelled file dialog, and the print without a defined printer, then on
// the administrator's default printer "lp" of the file printer.
// Without the system data's default printer.
class UserAdmPrinting : public UserAdmProgram {
protected:
    void SetUp() override {
        systemPrinter = false;
        UserAdmProgram::SetUp();
    }
};

TEST_F(UserAdmPrinting, PrintOptionsAreKeptAndTheReportGoesToAFileOrThePrinter) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    const std::string r = inst.root();
    const std::string defaults = r + "/zblux.def";
    const std::string printers = r + "/printers";
    std::filesystem::create_directories(printers);
    const std::vector<std::string> env{"QRX_PRINTER=file:" + printers};
    std::filesystem::remove(defaults);
    std::string t;
    // Without a defaults file: rights, queues and message types, no overview.
    ASSERT_EQ(useradm("adma", a, "print-options",
                      "expect window 101\n"
                      "deselect 101 3\n"
                      "menu 101 1007\n"
                      "expect note 4006\n"
                      "menu 101 1003\n"
                      "expect dialog 116\n"
                      "expect checked 116 9\n"
                      "expect checked 116 10\n"
                      "expect checked 116 11\n"
                      "expect unchecked 116 7\n"
                      "expect disabled 116 9\n"
                      "click 116 7\n"
                      "expect disabled 116 10\n"
                      "expect disabled 116 11\n"
                      "click 116 7\n"
                      "expect enabled 116 10\n"
                      "screenshot 116 \"" + r + "/print-options.png\"\n"
                      "click 116 4\n"
                      "click 116 5\n"
                      "expect closed 116\n"
                      "close 101\n"
                      "expect end\n",
                      &t, env),
              0)
        << t;
    std::string stored = guitest::readText(defaults);
    EXPECT_NE(stored.find("QRXUMADM"), std::string::npos) << stored;
    EXPECT_NE(stored.find("{QRXUMADM: 1, 1, 1, 0}"), std::string::npos) << stored;
    struct stat st{};
    EXPECT_EQ(stat((r + "/print-options.png").c_str(), &st), 0);

    // Details of all users appended to a file twice; a cancelled file dialog
    // prints nothing; without a defined printer the print fails.
    ASSERT_EQ(useradm("adma", a, "print-file",
                      "expect window 101\n"
                      "menu 101 1003\n"
                      "expect dialog 116\n"
                      "click 116 3\n"
                      "file cancel\n"
                      "expect enabled 116 3\n"
                      "click 116 3\n"
                      "file \"" + r + "\" \"report.txt\"\n"
                      "expect note \"The details of the users were written to the file " + r + "/report.txt.\"\n"
                      "expect closed 116\n"
                      "menu 101 1003\n"
                      "expect dialog 116\n"
                      "click 116 3\n"
                      "file \"" + r + "\" \"report.txt\"\n"
                      "expect note \"The details of the users were written to the file " + r + "/report.txt.\"\n"
                      "expect closed 116\n"
                      "select 101 3 0\n"
                      "menu 101 1007\n"
                      "expect dialog 116\n"
                      "click 116 10\n"
                      "click 116 4\n"
                      "click 116 1\n"
                      "expect error 324\n"
                      "expect dialog 116\n"
                      "click 116 5\n"
                      "expect closed 116\n"
                      "close 101\n"
                      "expect end\n",
                      &t, env),
              0)
        << t;
    std::string report = guitest::readText(r + "/report.txt");
    // The second report follows the first after a form feed; the two differ at most in the time
    // ("DD Mon CCYY  hh:mm:ss", 21 characters).
    for (std::size_t at = report.find("Date: "); at != std::string::npos; at = report.find("Date: ", at + 1))
        report.replace(at + 6, 21, std::string(21, 'D'));
    ASSERT_EQ(report.size() % 2, 1u);
    const std::string first = report.substr(0, report.size() / 2);
    EXPECT_EQ(report, first + "\f" + first);
    for (const char* user : {"clerk", "admb", "adma"})
        EXPECT_NE(first.find(" Userid:    " + std::string(user)), std::string::npos) << first;
    EXPECT_NE(first.find("Approved Access Rights, Appropriate Queues and Message Types"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(), [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(printers)) found.push_back(e.path().filename());
        return found;
    }());

    EXPECT_NE(diagnoses().find("QRX0211E"), std::string::npos);
    EXPECT_NE(diagnoses().find("QRX0324E"), std::string::npos);

    // After a restart the changed choice shows; the print reaches the
    // administrator's default printer "lp".
    std::filesystem::create_directories(printers + "/lp");
    stored = guitest::readText(defaults);
    const std::size_t last = stored.rfind('}');
    ASSERT_NE(last, std::string::npos) << stored;
    stored.insert(last, "   {ZIBOL: {ZU_PRINT_QUEUE: lp}}\n");
    guitest::writeText(defaults, stored);
    ASSERT_EQ(useradm("adma", a, "print-printer",
                      "expect window 101\n"
                      "select 101 3 2\n"
                      "menu 101 1007\n"
                      "expect dialog 116\n"
                      "expect checked 116 9\n"
                      "expect unchecked 116 10\n"
                      "expect checked 116 11\n"
                      "click 116 1\n"
                      "expect note \"The details of the user adma were printed.\"\n"
                      "expect closed 116\n"
                      "close 101\n"
                      "expect end\n",
                      &t, env),
              0)
        << t;
    ASSERT_TRUE(std::filesystem::exists(printers + "/lp/000001.pdf"));
    EXPECT_FALSE(std::filesystem::exists(printers + "/lp/000002.pdf"));
    if (access("/usr/bin/pdftotext", X_OK) != 0) GTEST_SKIP() << "pdftotext (package poppler-utils) is not installed";
    Child text("/usr/bin/pdftotext", {"-layout", printers + "/lp/000001.pdf", "-"});
    int status = 0;
    EXPECT_TRUE(text.wait(60s, &status));
    EXPECT_NE(text.output().find("User Rights and Details for adma Name"), std::string::npos) << text.output();
    EXPECT_NE(text.output().find("Approved Access Rights and Message Types"), std::string::npos) << text.output();
}

}  // namespace
