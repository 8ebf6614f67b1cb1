// The installation as doc/install.md lays it out, done by
// root on this build tree: cmake --install into a prefix of the test's own
// (its data, log and object folders and its service account given as the
// settings the section names), zibolinst, the administrator's and the
// operators' machine accounts, the daemon started as root, the system
// started; the administrator logs on through the main menu and gives an
// operator and the sample's API user their rights in user administration,
// the operator opens the message console from the menu and lists a queue, an
// application program loads messages through the API under an ordinary
// account, what an operator of the instance's group may not open; the system
// stopped and started again, the messages unloaded, and zibolrm. The
// accounts have names of the test's own, except the administrator "zibol"
// and the API user "SAMPLE", whose names the system gives; the test makes
// them only where they are missing, and removes every account it made.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "guikit/guirun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kService = "zifrsvc";   // the service account and its group
constexpr const char* kOperator = "zifrop1";  // in the instance's group zibolsys only
constexpr const char* kApplication = "zifrap1";  // the account an application program runs under
constexpr const char* kAdministrator = "zibol";  // the built-in administrator
constexpr const char* kApiUser = "SAMPLE";       // the product user the API samples attach as
constexpr const char* kInstance = "ZIFR1";
// The passwords: each the machine account's and the product user's (the
// logon checks both); at most 8 characters, as the main menu's logon takes.
constexpr const char* kAdministratorPw = "Zifr-Ad1";
constexpr const char* kOperatorPw = "Zifr-Op1";
constexpr const char* kApiUserPw = "Zifr-Ap1";

struct Outcome {
    int status = -1;
    std::string output;
    bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// A shell command (stderr joined to stdout), bounded.
Outcome sh(const std::string& command, std::chrono::seconds limit = 120s) {
    zibol::test::Child child("/bin/sh", {"-c", command + " 2>&1"});
    Outcome r;
    if (!child.wait(limit, &r.status)) r.output = "(did not end within its time)\n";
    r.output = child.output() + r.output;
    return r;
}

bool accountExists(const char* user) { return ::getpwnam(user) != nullptr; }

// The accounts of the test's own names (with their homes and own groups).
void removeAccounts() {
    for (const char* user : {kOperator, kApplication, kService})
        if (accountExists(user)) sh(std::string("userdel -r ") + user);
    for (const char* group : {kOperator, kApplication, kService})
        if (::getgrnam(group) != nullptr) sh(std::string("groupdel ") + group);
}

// A line of user administration's user list: user id, name, status, revoked.
std::string userLine(const std::string& user, const std::string& name, const std::string& status, bool defined) {
    char line[160];
    if (defined)
        std::snprintf(line, sizeof line, " %-10.10s  %-24.24s  %-20.20s  %-10.10s", user.c_str(), name.c_str(),
                      status.c_str(), "");
    else
        std::snprintf(line, sizeof line, " %-10.10s  %-24.24s  %-20.20s ", user.c_str(), name.c_str(), status.c_str());
    return line;
}

class FromReadme : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the installation runs as root";
        zibol::test::adoptDescendants();
        removeAccounts();  // of an earlier run that was ended before its end
        // The system's own names: this test may not take or remove an account
        // of the machine's.
        for (const char* user : {kAdministrator, kApiUser})
            ASSERT_FALSE(accountExists(user)) << "the machine has an account " << user
                                              << "; this test makes it and removes it, and needs it missing";
        char tmpl[] = "/run/zifr-XXXXXX";  // root's, not /tmp: the setgid programs trust no folder others may write
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ::chmod(root_.c_str(), 0755);
        prefix_ = root_ + "/opt";
        data_ = root_ + "/data";
        log_ = root_ + "/log";
        obj_ = root_ + "/obj";
        env_ = ". " + prefix_ + "/etc/" + kInstance + ".env && ";
    }
    void TearDown() override {
        if (root_.empty()) return;
        if (daemon_.started() && !daemon_.wait(0ms)) {
            sh(env_ + "sysstopc; daemntrm", 60s);
            daemon_.wait(30s);
        }
        zibol::test::killDescendants();
        fs::remove_all(root_);
        removeAccounts();
        for (const char* user : made_) sh(std::string("userdel -r ") + user);
        // The runtime folders that Qt makes for the menu's users (the start
        // guard keeps no XDG_RUNTIME_DIR of the caller's).
        for (const char* user : {kAdministrator, kOperator}) fs::remove_all(std::string("/tmp/runtime-") + user);
    }
    // A command of the instance, in the environment its settings file gives.
    Outcome inInstance(const std::string& command, std::chrono::seconds limit = 120s) {
        return sh(env_ + command, limit);
    }
    Outcome as(const std::string& user, const std::string& command) {
        return sh("runuser -u " + user + " -- /bin/sh -c '" + command + "'");
    }
    Outcome asOperator(const std::string& command) { return as(kOperator, command); }
    // A machine account as doc/install.md makes it, and its password.
    void makeAccount(const std::string& useradd, const char* user, const char* password) {
        Outcome add = sh(useradd);
        ASSERT_TRUE(add.ok()) << useradd << ": " << add.output;
        if (user == std::string(kAdministrator) || user == std::string(kApiUser)) made_.push_back(user);
        if (password == nullptr) return;
        Outcome pw = sh(std::string("printf '%s\\n%s\\n' '") + password + "' '" + password + "' | passwd " + user);
        ASSERT_TRUE(pw.ok()) << pw.output;
    }

    // What a user does from the main menu: logs on with his password, starts
    // program from its group and title, which follows its script; the menu
    // waits for its end, then logs off. The scripts and transcripts are in
    // the installation's GUI folder, as a setgid program takes them only there.
    struct MenuRun {
        guitest::GuiRun menu;
        std::string program;  // the program's transcript
    };
    MenuRun fromTheMenu(const std::string& user, const std::string& password, const std::string& group,
                        const std::string& title, const std::string& program, const std::string& script) {
        const std::string gui = prefix_ + "/gui";
        const std::string ended = gui + "/" + program + ".ended";
        for (const std::string& name : {std::string("menuwndw"), program})
            for (const char* kind : {".transcript", ".ended"}) fs::remove(gui + "/" + name + kind);
        const std::string menu = "expect window 104 within 30000\ntype 104 3 \"" + password +
                                 "\"\nclick 104 1\nexpect window 101 within 30000\nselect 101 1 \"" + group +
                                 "\"\nselect 101 2 \"" + title + "\"\nmenu task 1001\nwaitfile \"" + ended +
                                 "\" within 60000\nclose 101\nexpect ask 398\nanswer \"Logoff\"\nexpect end\n";
        guitest::GuiProcess p = guitest::startGuiSession(
            "/usr/sbin/runuser", {"-u", user, "--", "/bin/sh", "-c", env_ + "exec menuwndw"}, gui,
            {{"menuwndw", menu}, {program, script}});
        const std::string transcript = gui + "/" + program + ".transcript";
        auto ran = [&] {
            const std::string t = guitest::readText(transcript);
            return t.find("task end") != std::string::npos || t.find("script FAILED") != std::string::npos;
        };
        // The menu's end (a failed logon) ends the wait too; it is reaped below.
        auto menuEnded = [&] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(p.child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid != 0;
        };
        zibol::test::waitUntil([&] { return ran() || menuEnded(); }, 90s);
        guitest::writeText(ended, "");
        MenuRun out;
        out.menu = guitest::finishGui(p, 60s);
        out.program = guitest::readText(transcript);
        return out;
    }
    // dmnstats' exit code once the daemon answers (99: it cannot be reached).
    int daemonStatus() {
        for (int i = 0; i < 300; ++i) {
            Outcome r = inInstance("dmnstats >/dev/null");
            if (r.code() != 99) return r.code();
            if (daemon_.wait(100ms)) return 99;  // the daemon ended
        }
        return 99;
    }
    std::string root_, prefix_, data_, log_, obj_, env_;
    std::vector<const char*> made_;  // the accounts of the system's names this test made
    zibol::test::Child daemon_;
};

TEST_F(FromReadme, InstallMakeAnInstanceStartStopAndUninstall) {
    // 1. The installation, with this test's folders and service account.
    Outcome install = sh("ZIBOL_DATA_DIR=" + data_ + " ZIBOL_LOG_DIR=" + log_ + " ZIBOL_OBJ_DIR=" + obj_ +
                     " ZIBOL_SERVICE_USER=" + kService + " ZIBOL_SERVICE_GROUP=" + kService + " cmake --install " +
                     ZIBOL_BUILD_DIR + " --prefix " + prefix_ + " >" + root_ + "/install.log",
                     300s);
    ASSERT_TRUE(install.ok()) << install.output;
    const passwd* svc = ::getpwnam(kService);
    ASSERT_NE(svc, nullptr) << "the installation makes the service account";
    const uid_t svcUid = svc->pw_uid;
    const gid_t svcGid = svc->pw_gid;
    Outcome groups = sh(std::string("id -nG ") + kService);
    EXPECT_NE((" " + groups.output).find(" zibolsys"), std::string::npos) << "the service account is in zibolsys";
    struct stat st{};
    ASSERT_EQ(::stat(obj_.c_str(), &st), 0) << "the installation makes the object folder";
    EXPECT_EQ(st.st_mode & 07777, 03770u);
    EXPECT_EQ(st.st_uid, svcUid);
    // Outcome paths relative to the programs: nothing of the build tree is needed.
    Outcome ldd = sh("ldd " + prefix_ + "/bin/dmnstats");
    EXPECT_EQ(ldd.output.find("not found"), std::string::npos) << ldd.output;
    EXPECT_EQ(ldd.output.find(ZIBOL_BUILD_DIR), std::string::npos) << ldd.output;

    // 2. The instance, made from the installed tree, with the administrator's initial password.
    Outcome make = sh(std::string("QRX_INITIAL_PASSWORD='") + kAdministratorPw + "' " + prefix_ + "/bin/zibolinst " +
                      kInstance);
    ASSERT_TRUE(make.ok()) << make.output;
    Outcome scan = inInstance("cfgscanr -c " + prefix_ + "/instances/" + kInstance + ".cfg");
    EXPECT_TRUE(scan.ok()) << scan.output;
    const std::string dbDir = data_ + "/rdx/" + kInstance;
    for (const auto& e : fs::directory_iterator(dbDir)) {
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, svcUid) << e.path() << " is the service account's";
        if (e.path().string().find(".sqlite") != std::string::npos) {
            EXPECT_EQ(st.st_mode & 0777, 0660u) << e.path();
        }
    }

    // 3. The machine accounts: the administrator, an operator, the sample's
    // API user, and the ordinary account an application program runs under.
    makeAccount(std::string("useradd -m -c 'ZIBOL administrator' -G zibolsys,zibollpp ") + kAdministrator,
                kAdministrator, kAdministratorPw);
    makeAccount(std::string("useradd -m -c 'Operator One' -G zibolsys ") + kOperator, kOperator, kOperatorPw);
    makeAccount(std::string("useradd --badname -m -c 'API sample user' -G zibolsys ") + kApiUser, kApiUser,
                kApiUserPw);
    makeAccount(std::string("useradd -m -G zibolsys ") + kApplication, kApplication, nullptr);
    if (HasFatalFailure()) return;

    // 4. The daemon, started as root, takes the service account; the system starts.
    daemon_ = zibol::test::Child("/bin/sh", {"-c", env_ + "exec daemoncn -c " + prefix_ + "/instances/" + kInstance +
                                                       ".cfg -l " + log_ + "/daemoncn.log >" + root_ +
                                                       "/daemoncn.out 2>&1"});
    ASSERT_NE(daemonStatus(), 99) << daemon_.output();
    for (int round = 0; round < 2; ++round) {
        auto began = std::chrono::steady_clock::now();
        Outcome start = inInstance("sysstrtc");
        ASSERT_TRUE(start.ok()) << "round " << round << ":\n" << start.output;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "the start of the sample";
        EXPECT_EQ(daemonStatus(), 101) << "the system is up";
        Outcome ps = sh("ps -o user= --ppid " + std::to_string(daemon_.pid()) + " -p " + std::to_string(daemon_.pid()));
        EXPECT_EQ(ps.output.find("root"), std::string::npos) << "no service runs as root:\n" << ps.output;

        if (round == 0) {
            // What an operator of the instance's group may not open.
            std::vector<std::string> secret = {data_ + "/storage.key"};
            for (const auto& e : fs::directory_iterator(dbDir)) secret.push_back(e.path());
            for (const std::string& f : secret) {
                Outcome r = asOperator("cat " + f + " >/dev/null");
                EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << f << ": " << r.output;
            }
            // An operator may not stop the system, and is told who may.
            Outcome refused = asOperator(env_ + "sysstopc");
            EXPECT_FALSE(refused.ok()) << refused.output;
            EXPECT_NE(refused.output.find("Only the system operator may start or stop the system"), std::string::npos)
                << refused.output;
            EXPECT_NE(refused.output.find(std::string(kOperator) + " (user id"), std::string::npos) << refused.output;
            EXPECT_EQ(daemonStatus(), 101) << "still up";
            // A setgid operator program runs in the installed tree (its run path
            // holds the prefix's lib/, as the loader takes no $ORIGIN for it)
            // and refuses an operator who gives no valid password.
            Outcome purge = asOperator(env_ + "qpurgeut -m -q ROUTER </dev/null");
            EXPECT_FALSE(purge.ok()) << purge.output;
            EXPECT_EQ(purge.output.find("error while loading shared libraries"), std::string::npos) << purge.output;
            EXPECT_NE(purge.output.find("password was rejected"), std::string::npos) << purge.output;
            // The administrator logs on through the main menu and, in user
            // administration, gives the operator the message console and the
            // queues, and the API user his API queues, each with the password
            // of his machine account.
            const std::string op = kOperator, api = kApiUser;
            const std::string useradm =
                "expect window 101\n"
                "select 101 3 \"" + userLine(op, "Operator One", "Not defined", false) + "\"\n"
                "menu 101 1001\nexpect dialog 103\n"
                "dblclick 103 14 \"Message console\"\n"
                "dblclick 103 14 \"Messages - Queue access\"\n"
                "click 103 1\nexpect closed 103\n"
                "select 101 3 \"" + userLine(op, "Operator One", "Added", true) + "\"\n"
                "menu 101 1002\nexpect dialog 104\nclick 104 1\n"
                "expect note \"The user " + op + " has no password yet.\"\n"
                "select 101 3 \"" + userLine(op, "Operator One", "Approved", true) + "\"\n"
                "menu 101 1008\nexpect dialog 114\n"
                "type 114 10 \"" + kOperatorPw + "\"\ntype 114 13 \"" + kOperatorPw + "\"\nclick 114 1\n"
                "expect note \"The password of the user " + op + " is set.\"\n"
                "select 101 3 \"" + userLine(api, "API sample user", "Not defined", false) + "\"\n"
                "menu 101 1001\nexpect dialog 103\n"
                "dblclick 103 14 \"API - Queue access\"\n"
                "select 103 15 \"API - Queue access\"\nclick 103 18\nexpect dialog 117\nclick 117 8\n"
                "select 117 6 \"API_IN\"\nselect 117 6 \"API_OUT\"\nclick 117 1\nexpect closed 117\n"
                "click 103 1\nexpect closed 103\n"
                "select 101 3 \"" + userLine(api, "API sample user", "Added", true) + "\"\n"
                "menu 101 1002\nexpect dialog 104\nclick 104 1\n"
                "expect note \"The user " + api + " has no password yet.\"\n"
                "select 101 3 \"" + userLine(api, "API sample user", "Approved", true) + "\"\n"
                "menu 101 1008\nexpect dialog 114\n"
                "type 114 10 \"" + kApiUserPw + "\"\ntype 114 13 \"" + kApiUserPw + "\"\nclick 114 1\n"
                "expect note \"The password of the user " + api + " is set.\"\n"
                "close 101\nexpect end\n";
            MenuRun admin =
                fromTheMenu(kAdministrator, kAdministratorPw, "Administration", "User administration", "useradm", useradm);
            EXPECT_EQ(admin.menu.status, 0) << admin.menu.transcript << admin.menu.output;
            EXPECT_EQ(admin.program.find("script FAILED"), std::string::npos) << admin.program;
            EXPECT_NE(admin.program.find("The password of the user " + api + " is set."), std::string::npos)
                << admin.program;

            // An application program under an ordinary account attaches as the
            // API user with his password and loads the sample's messages; a
            // wrong password is refused.
            const std::string app = root_ + "/" + kApplication;
            fs::create_directory(app);
            fs::copy_file(prefix_ + "/samples/api/demomsg.dat", app + "/messages.bin");
            sh(std::string("chown -R ") + kApplication + " " + app);
            Outcome wrong = as(kApplication, env_ + "cd " + app + " && QRX_SAMPLE_PASSWORD=Wrong-P1 demomsg l messages.bin");
            EXPECT_FALSE(wrong.ok()) << wrong.output;
            EXPECT_NE(wrong.output.find("Could not attach"), std::string::npos) << wrong.output;
            Outcome load = as(kApplication, env_ + "cd " + app + " && QRX_SAMPLE_PASSWORD=" + kApiUserPw +
                                                " demomsg l messages.bin");
            EXPECT_TRUE(load.ok()) << load.output;

            // With his password the operator lists a queue of his rights.
            const std::string own = root_ + "/" + op;
            fs::create_directory(own);
            guitest::writeText(own + "/password", std::string(kOperatorPw) + "\n");
            sh("chown -R " + op + " " + own + " && chmod 0700 " + own + " && chmod 0600 " + own + "/password");
            Outcome list = asOperator(env_ + "qpurgeut -m -v -q USERIN -u " + op + " -p " + own + "/password");
            EXPECT_TRUE(list.ok()) << list.output;

            // He opens the message console from the menu and sees the
            // template server's record of its start.
            const std::string record = "There are no templates in database.";
            MenuRun console = fromTheMenu(kOperator, kOperatorPw, "Operation", "Message console", "msgconsl",
                                          "expect window 101 within 30000\n"
                                          "expect list 101 1 contains \"" + record + "\" within 10000\n"
                                          "dump 101 1\nclose 101\nexpect end\n");
            EXPECT_EQ(console.menu.status, 0) << console.menu.transcript << console.menu.output;
            EXPECT_EQ(console.program.find("script FAILED"), std::string::npos) << console.program;
            EXPECT_NE(console.program.find(record), std::string::npos) << console.program;

            // The host link's definitions, imported into the running system:
            // the local node, a partner and an ASP on the sample's link
            // queues, from which the host link daemon makes its ACT at the
            // next start.
            const std::string link = root_ + "/link";
            guitest::writeText(link + ".MLI",
                               "ZIBOL_Link = (\n"
                               "   Local_Node = (\n      Nodename = \"ZIFRNODE\"\n   )\n"
                               "   Partner_Nodes = (\n      Partner_Node = (\n         Nodename = \"PARTNER1\"\n"
                               "         TCP/IP_Host_Name = \"127.0.0.1\"\n      )\n   )\n"
                               "   Application_Support = (\n      ASP = (\n         Local_ASP_Name = \"ASP1\"\n"
                               "         Partner_ASP_Name = \"PASP1\"\n         Partner_Node_Name = \"PARTNER1\"\n"
                               "         Normal_Send_Queue = \"ZLOUT\"\n         Receive_Queue = \"ZLIN\"\n"
                               "         Autostart = \"NO\"\n      )\n   )\n)\n");
            Outcome imported = inInstance("custimpt -f " + link + " -c 2");
            ASSERT_TRUE(imported.ok()) << imported.output;
            // No uninstallation under a running instance.
            Outcome early = sh(prefix_ + "/bin/zibolrm");
            EXPECT_FALSE(early.ok()) << early.output;
            EXPECT_TRUE(fs::exists(prefix_ + "/bin/dmnstats"));
            // Nothing of the data and logs is root's, whoever started what.
            for (const std::string& folder : {data_, log_})
                for (const auto& e : fs::recursive_directory_iterator(folder)) {
                    if (::lstat(e.path().c_str(), &st) != 0) continue;  // a file that has gone
                    EXPECT_NE(st.st_uid, 0u) << e.path() << " is root's";
                }
            // The databases are the service account's; a user's in-use mark
            // (made by user administration under the administrator's account)
            // is the service group's too, and nothing is open to others.
            for (const auto& e : fs::recursive_directory_iterator(dbDir)) {
                if (::stat(e.path().c_str(), &st) != 0) continue;  // a journal that has gone
                if (e.path().filename().string().rfind("QRX", 0) == 0) {
                    EXPECT_EQ(st.st_uid, svcUid) << e.path();
                }
                EXPECT_EQ(st.st_gid, svcGid) << e.path();
                EXPECT_EQ(st.st_mode & 07, 0u) << e.path();
            }
        }

        if (round == 1) {
            // Nor the host link's ACT, which holds the partners' hosts and
            // conversation passwords.
            const std::string act = obj_ + "/Global\\" + kInstance + "%2Fozwactshm";
            EXPECT_TRUE(zibol::test::waitUntil([&] { return fs::exists(act); }, 10s)) << sh("ls " + obj_).output;
            Outcome r = asOperator("cat \"" + act + "\" >/dev/null");
            EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << act << ": " << r.output;
            // The messages are there after the restart: the application
            // program unloads them from API_OUT, where the sample's routing
            // put all three, into a file equal to the one it loaded.
            const std::string app = root_ + "/" + kApplication;
            Outcome unload = as(kApplication, env_ + "cd " + app + " && QRX_SAMPLE_PASSWORD=" + kApiUserPw +
                                                  " demomsg u unloaded.bin");
            EXPECT_TRUE(unload.ok()) << unload.output;
            EXPECT_EQ(guitest::readText(app + "/unloaded.bin"), guitest::readText(app + "/messages.bin"));
        }

        began = std::chrono::steady_clock::now();
        Outcome stop = inInstance("sysstopc");
        EXPECT_TRUE(stop.ok()) << stop.output;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "the stop of the sample";
        EXPECT_NE(daemonStatus(), 101);
    }
    Outcome end = inInstance("daemntrm");
    EXPECT_TRUE(end.ok()) << end.output;
    EXPECT_TRUE(daemon_.wait(30s)) << "the daemon ends";

    // 5. The uninstallation leaves nothing of the prefix and keeps the data.
    Outcome rm = sh(prefix_ + "/bin/zibolrm");
    EXPECT_TRUE(rm.ok()) << rm.output;
    EXPECT_FALSE(fs::exists(prefix_)) << sh("find " + prefix_).output;
    EXPECT_TRUE(fs::exists(dbDir + "/QRXCNTRL.sqlite"));
}

}  // namespace
