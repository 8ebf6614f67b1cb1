// The user administration program in a running instance with the UFM
// process: administrators of the test's own accounts and PAM service
// (nss_wrapper, pam_wrapper) log on through a session process, whose pid the
// program finds in ZBLPPID, and drive useradm headless by scripts of the GUI
// kit. Each program process sees its own administrator as the account of
// its user id (a passwd file of its own with that account first).
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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

namespace uafix {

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

// Keeps a test's own screenshot beside the build for a look
// (screenshots/<name>): the two backends' runs of a test, which run at once,
// would take each other's file away if they shot there.
inline void keepScreenshot(const std::string& shot, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories("screenshots", ec);
    const std::string part = "screenshots/." + name + "." + std::to_string(getpid());
    if (std::filesystem::copy_file(shot, part, std::filesystem::copy_options::overwrite_existing, ec))
        std::filesystem::rename(part, "screenshots/" + name, ec);
}

// The tables of the users, which the tests change: kept as the instance's
// start left them (KEPT_<table>) and put back before each further test.
const char* const kUserTables[] = {"QRXUSER", "QRXUSRSD", "QRXRIGHT", "QRXRGHSD",
                                   "QRXQEUSR", "QRXQURSD", "QRXMSGT", "QRXSGTSD"};

inline std::string runSql(const std::vector<std::string>& statements) {
    rdx::Connection db;
    if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
    db.beginWrite();
    for (const std::string& s : statements)
        if (int32_t rc = rdx::Statement(db, s).execute(); rc != 0 && rc != 100) return s + ": " + std::to_string(rc);
    db.commit();
    db.close();
    return "";
}

// The tests of a fixture class share one running instance (a file of these
// tests runs as one program): started by the first test, stopped after the
// last. Each test begins with the user rows of the start; the sessions and
// programs it started end with it.
class UserAdmProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sharedInst = std::make_unique<zibol::test::Instance>();
        sharedRunning = std::make_unique<zibol::test::RunningInstance>(*sharedInst);
    }
    static void TearDownTestSuite() {
        if (started) sharedRunning->stop();
        sharedRunning.reset();
        sharedInst.reset();
        started = false;
        failure.clear();
    }

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        if (!started) {
            started = true;
            wrapAccounts();
            zibol::test::RunningOptions o;
            o.processes.push_back({"useradm", zibol::test::kSignOnOnly, "", ""});
            o.afterFill = [this] {
                std::string failed = addAdministrators();
                if (failed.empty() && !systemPrinter) failed = clearSystemPrinter();
                std::vector<std::string> keep;
                for (const char* t : kUserTables)
                    keep.push_back(std::string("CREATE TABLE KEPT_") + t + " AS SELECT * FROM " + t);
                return failed.empty() ? runSql(keep) : failed;
            };
            failure = running.start(o);
            ASSERT_EQ(failure, "");
            return;
        }
        ASSERT_EQ(failure, "") << "the suite's instance did not start";
        std::vector<std::string> reset;
        for (const char* t : kUserTables) {
            reset.push_back(std::string("DELETE FROM ") + t);
            reset.push_back(std::string("INSERT INTO ") + t + " SELECT * FROM KEPT_" + t);
        }
        ASSERT_EQ(runSql(reset), "");
    }

    static inline std::unique_ptr<zibol::test::Instance> sharedInst;
    static inline std::unique_ptr<zibol::test::RunningInstance> sharedRunning;
    static inline bool started = false;
    static inline std::string failure;  // why the instance did not start
    zibol::test::Instance& inst = *sharedInst;
    zibol::test::RunningInstance& running = *sharedRunning;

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

}  // namespace uafix
