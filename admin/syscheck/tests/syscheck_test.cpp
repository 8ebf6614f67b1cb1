// syscheck on an instance of the test's own: an installation tree, an
// instance configuration, folders with ACLs, accounts in nss_wrapper files, a
// unit folder with a systemctl that answers from files, and free space given
// through the checker's seam.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svcunit.h"
#include "testsupport/child.h"
#include "testsupport/running.h"
#include "testsupport/toolrun.h"
#include "testsupport/wrappers.h"

namespace {

namespace fs = std::filesystem;
using zibol::test::runTool;
using zibol::test::ToolRun;

// Ids for groups and users that exist only in the nss_wrapper files. The kernel takes any number
// for owners and ACL entries, so the accounts need not exist on the machine.
constexpr int kSys = 7001, kLpp = 7002, kOther = 7003, kSvc = 7100, kOp1 = 7101, kOp2 = 7102;

// The stream is a temporary that closes at the end of its statement, so the text is on file before
// chmod(). Setting the mode explicitly makes it independent of the umask.
void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

using zibol::test::count;
using zibol::test::slurp;

class Syscheck : public ::testing::Test {
protected:
    // Builds an instance without any problem; each test then spoils one thing and looks for its
    // message. user() only collects accounts, so writeAccounts() has to come after it.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the folders of other accounts are made as root";
        char pattern[] = "/tmp/zibol-syscheck-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // mkdtemp() makes the folder for its owner alone; the other accounts need to pass through
        // it to reach their homes.
        chmod(root_.c_str(), 0755);
        inst_ = root_ + "/inst";
        for (const char* d : {"bin", "lib", "nls", "help", "samples", "instances"}) fs::create_directories(inst_ + "/" + d);
        for (const char* d : {"tmp", "run", "units", "fake", "homes"}) fs::create_directories(root_ + "/" + d);
        home_ = folder("home", kSys);
        log_ = folder("log", kSys);
        user("svc", kSvc);
        user("op1", kOp1);
        writeAccounts();
        writeConfig("UserGroup[\"zibolsys\"]");
        put(root_ + "/fake/systemctl",
            "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$*\" >> \"$d/calls\"\n"
            "case \"$1\" in\n"
            "show) cat \"$d/$3\" 2>/dev/null; exit 0;;\n"
            "start) cp \"$QRX_SVC_RUN_DIR/${2%.service}.args\" \"$d/startargs\"; cp \"$d/start.state\" \"$d/ActiveState\";"
            " exit $(cat \"$d/start.rc\");;\n"
            "esac\nexit 1\n",
            0755);
        state("inactive");
        put(root_ + "/fake/start.state", "active\n");
        put(root_ + "/fake/start.rc", "0\n");
        unit("svc");
    }
    // Runs after a skipped or failed SetUp() too, when root_ may still be empty and there is
    // nothing to remove.
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }

    // A folder of the instance: the instance group may change it and what comes into it.
    std::string folder(const std::string& name, int gid) {
        const std::string p = root_ + "/" + name;
        fs::create_directories(p);
        chown(p.c_str(), 0, gid);
        chmod(p.c_str(), 0770);
        // Has to follow chmod(), which on a file with an ACL would change the mask. The first
        // entry covers the folder itself, the d: entry what is created in it; the checker wants
        // both.
        setfacl({"-m", "g:" + std::to_string(gid) + ":rwx,d:g:" + std::to_string(gid) + ":rwx", p});
        return p;
    }
    // A user's own home: his with rwx for him and for what comes into it.
    void user(const std::string& name, int uid, int gid = kSys, const std::string& homeName = "") {
        const std::string h = root_ + "/homes/" + (homeName.empty() ? name : homeName);
        // An existing home is left as it is, with its first owner, so two accounts can be given
        // the same one.
        if (!fs::exists(h)) {
            fs::create_directories(h);
            chown(h.c_str(), uid, gid);
            chmod(h.c_str(), 0700);
            setfacl({"-d", "-m", "u::rwx,g::---,o::---", h});
        }
        users_.push_back(name + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) + "::" + h + ":/bin/sh");
    }
    // Rewrites both files from users_, so it must be called after each change to that list. The
    // accounts have zibolsys as primary group by default, which makes them members even without
    // being named in sysMembers.
    void writeAccounts(bool withLpp = true, const std::string& sysMembers = "svc,op1") {
        std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
        for (const std::string& u : users_) passwd += u + "\n";
        put(root_ + "/passwd", passwd);
        std::string group = "root:x:0:\nzibolsys:x:" + std::to_string(kSys) + ":" + sysMembers + "\n" +
                            "other:x:" + std::to_string(kOther) + ":\n";
        if (withLpp) group += "zibollpp:x:" + std::to_string(kLpp) + ":\n";
        put(root_ + "/group", group);
    }
    // The layout is uneven on purpose of the parser: a comment line, indentation, several keys in
    // a line and a TIME entry that the checker does not ask for. groupLine and dbLine let a test
    // damage one key.
    void writeConfig(const std::string& groupLine, const std::string& dbLine = "DBName[\"DB1\"]") {
        put(inst_ + "/instances/T1.cfg",
            "; test instance\nInstance{\n General(\n  Zibol[\"T1\"] " + dbLine + "\n  EnvD[\"" + home_ +
                "\"] PathLog[\"" + log_ + "\"]\n  BinD[\"" + inst_ + "/bin\"] NLSPath[\"" + inst_ +
                "/nls\"] XPath[\"" + inst_ + "/bin\"]\n  " + groupLine + "\n  TIME[5]\n )\n}\n");
    }
    // createUnit() runs in the test's own process, so the unit folder has to be set here as well
    // as in env(). Removing the old unit first lets a test call this again with another account.
    void unit(const std::string& account) {
        setenv("QRX_UNIT_DIR", (root_ + "/units").c_str(), 1);
        qrxsvc::removeUnit("QRX_T1");
        qrxsvc::UnitSpec wanted;
        wanted.description = "T1 service";
        wanted.program = "/bin/true";
        wanted.account = account;
        ASSERT_EQ(qrxsvc::createUnit("QRX_T1", wanted), 0);
    }
    void state(const std::string& s) { put(root_ + "/fake/ActiveState", s + "\n"); }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    static void setfacl(const std::vector<std::string>& args) {
        zibol::test::Child c("/usr/bin/setfacl", args);
        int status = 0;
        ASSERT_TRUE(c.wait(std::chrono::seconds(10), &status));
        ASSERT_EQ(status, 0) << c.output();
    }
    // The surroundings of a run without findings. RDXINSTANCE equals the DBName that writeConfig()
    // writes, so no hint appears.
    std::vector<std::string> env() const {
        return {"LD_PRELOAD=" + zibol::test::nssPreload(),
                "NSS_WRAPPER_PASSWD=" + root_ + "/passwd",
                "NSS_WRAPPER_GROUP=" + root_ + "/group",
                "QRX_PATH=" + inst_,
                "QRXD_IPC_DIR=T1",
                "RDXINSTANCE=DB1",
                "TEMP=" + root_ + "/tmp",
                "QRX_UNIT_DIR=" + root_ + "/units",
                "QRX_SVC_RUN_DIR=" + root_ + "/run",
                "QRX_SYSTEMCTL=" + root_ + "/fake/systemctl"};
    }
    // env(1) wants its -u options before the assignments. Entries of more come after the defaults
    // and win, since a later assignment replaces an earlier one. Names in unset are also left out
    // of the assignments, which would otherwise set them again.
    ToolRun run(const std::vector<std::string>& more = {}, const std::vector<std::string>& unset = {}) const {
        std::vector<std::string> args;
        for (const std::string& u : unset) {
            args.push_back("-u");
            args.push_back(u);
        }
        std::vector<std::string> e = env();
        e.insert(e.end(), more.begin(), more.end());
        for (const std::string& x : e)
            if (std::find(unset.begin(), unset.end(), x.substr(0, x.find('='))) == unset.end()) args.push_back(x);
        args.push_back(zibol::test::RunningInstance::program("syscheck"));
        return runTool("/usr/bin/env", args);
    }
    std::string calls() const { return slurp(root_ + "/fake/calls"); }

    std::string root_, inst_, home_, log_;
    std::vector<std::string> users_;
};

const char kHead[] = "\nSyscheck v0.23\n\n";
const char kClean[] = "Syscheck finished. No problems found.\n";
const char kProblems[] = "Syscheck finished.  Problem(s) found !\n";

TEST_F(Syscheck, TheEnvironmentAndTheInstallationTree) {
    auto r = run({}, {"QRX_PATH"});
    EXPECT_EQ(r.status, 8);
    // The whole output can be compared, because QRX_PATH is looked at before anything of the
    // instance.
    EXPECT_EQ(r.out, std::string(kHead) + "ZIBOL configuration error! The environment variable QRX_PATH is not set.\n" +
                         kProblems);
    r = run({"QRX_PATH=" + root_ + "/none"});
    EXPECT_EQ(r.status, 12);
    EXPECT_NE(r.out.find("QRX_PATH does not point to a valid directory.\n" + std::string(kProblems)), std::string::npos)
        << r.out;

    // A missing subfolder is only a warning, so the status stays 0 and the closing line still
    // reports no problems.
    fs::remove(inst_ + "/samples");
    r = run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count(r.out, "   ZIBOL subdirectory "), 1u) << r.out;
    EXPECT_NE(r.out.find("   ZIBOL subdirectory " + inst_ + "/samples not found.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(kClean).size()), kClean);
    // The clean unit got its one trial start, with a configuration that is not there.
    EXPECT_EQ(count(calls(), "start QRX_T1.service"), 1u) << calls();
    EXPECT_NE(slurp(root_ + "/fake/startargs").find("-n -c/nonexistent/"), std::string::npos);
}

TEST_F(Syscheck, WithoutAProductGroupTheRunEndsEarly) {
    // The group check comes before the line that names the instance, so nothing but the header,
    // the group's two lines and the verdict may appear.
    writeAccounts(false);
    const auto r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.out, std::string(kHead) + "ZIBOL group zibollpp does not exist.\n"
                                          "ZIBOL was not installed correctly or group was deleted.\n" + kProblems);
}

TEST_F(Syscheck, TheConfigurationIsReadAsWritten) {
    // Keys are searched with their case, so DBNAME does not stand for DBName.
    writeConfig("UserGroup[\"zibolsys\"]", "DBNAME[\"DB1\"]");
    auto r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   Section DBName not found in instance cfg file.\n   Error reading section DBName\n"
                         "Error getting ZIBOL Instance information from configuration file " +
                         inst_ + "/instances/T1.cfg\n"),
              std::string::npos)
        << r.out;
    // The group's quoted lower-case name is read in capitals and found as zibolsys.
    setfacl({"-b", home_});
    // Without ACL entries and with mode 0700 the group has no access, which brings out the message
    // that shows the name as it was read.
    chmod(home_.c_str(), 0700);
    writeConfig("UserGroup[\"zibolsys\"]");
    r = run();
    EXPECT_NE(r.out.find("   ERROR: ZIBOL instance user group <ZIBOLSYS> does not have\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not exist on local system"), std::string::npos) << r.out;
    // The text becomes UserGroup["zibolsys"TIME[5]. The bracket of TIME raises the depth to 1 and
    // its partner lowers it to 0, so none is left to close UserGroup. The section General is not
    // affected, as it counts only round brackets.
    writeConfig("UserGroup[\"zibolsys\"");
    r = run();
    EXPECT_EQ(count(r.out, "not closed in cfg file: syntax error"), 1u) << r.out;
}

TEST_F(Syscheck, TheInstanceFoldersAccess) {
    // Access entries alone: new files and folders would not be the group's.
    setfacl({"-k", log_});
    auto r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   ERROR: ZIBOL instance user group <ZIBOLSYS> does not have\n"
                         "    'Change (RWXD) (RWXD)' access on ZIBOL instance logging directory\n    <" +
                         log_ + ">.\n"),
              std::string::npos)
        << r.out;
    setfacl({"-d", "-m", "g:" + std::to_string(kSys) + ":rwx", log_});
    // The log folder is repaired above, and the default ACL of home is untouched, so the group
    // still has its access and the finding left is the write right of all others.
    chmod(home_.c_str(), 0777);
    r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   ERROR: Every account may write to the ZIBOL instance home directory\n"), std::string::npos)
        << r.out;
}

TEST_F(Syscheck, FreeSpaceAndTemp) {
    // Exactly the limit passes, one byte less does not. The entry covers the installation path
    // only; log, home, TEMP and / are measured on the real file systems.
    auto r = run({"QRX_SYSCHECK_FREE=" + inst_ + "=1048576"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = run({"QRX_SYSCHECK_FREE=" + inst_ + "=1048575"});
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   WARNING: The free disk space on the drive where your ZIBOL installation path\n    <" +
                         inst_ + "> is located is less than one MB.\n"),
              std::string::npos)
        << r.out;
    r = run({}, {"TEMP"});
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   ERROR: The environment variable TEMP is not set. Open Start->Settings\n"
                         "    Control Panel. Select System->Advanced->Environment Variables and\n"
                         "    add TEMP pointing to a valid local path under System Variables.\n" +
                         std::string(kProblems)),
              std::string::npos)
        << r.out;
}

TEST_F(Syscheck, TheServiceAndItsAccount) {
    fs::remove(root_ + "/units/QRX_T1.service");
    auto r = run();
    EXPECT_NE(r.out.find("   OpenService failed. Cannot check service configuration. Error: Service does not exist: "
                         "QRX_T1\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 8);

    // The unit is back, now without an account, and this finding must keep the checker from trying
    // a start.
    unit("");
    r = run();
    EXPECT_NE(r.out.find("   Service 'T1 service' is not configured properly\n"
                         "    (still runs under the special user account 'LocalSystem').\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(calls().find("start"), std::string::npos);

    // An account outside zibolsys, decided by its ids.
    user("svc2", 7200, kOther);
    writeAccounts();
    unit("svc2");
    r = run();
    EXPECT_NE(r.out.find("   User ID <SVC2> that is used to logon the service <T1 service>\n"
                         "    is not member of group <zibolsys>.\n"),
              std::string::npos)
        << r.out;

    // A running service passes without a start.
    unit("svc");
    // The log grows with every run, so it is emptied to let the next check see only the calls of
    // the following run.
    fs::remove(root_ + "/fake/calls");
    state("active");
    r = run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(calls().find("start"), std::string::npos);

    // A start the manager refuses.
    state("inactive");
    // After this start the state reads failed and the exit status is 3, the number expected in the
    // report.
    put(root_ + "/fake/start.state", "failed\n");
    put(root_ + "/fake/start.rc", "3\n");
    r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   ZIBOL service <T1 service> failed to start.\n    Windows error code: 3\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Syscheck, TheUsersOfTheInstanceGroup) {
    user("op2", kOp2, kSys, "op1");  // the home of op1 once more
    // The empty field before the shell is the home folder.
    users_.push_back("op3:x:7103:" + std::to_string(kSys) + ":::/bin/sh");
    writeAccounts(true, "svc,op1,op2,op3");
    auto r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   ERROR: Home directory <" + root_ + "/homes/op1> of user <op2>\n"
                         "    is already assigned to ZIBOL user <op1>.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   ERROR: ZIBOL user <op3> has no home directory defined.\n"), std::string::npos) << r.out;

    // Keeps svc and op1, the two accounts of SetUp(), and drops the faulty ones.
    users_.resize(2);
    writeAccounts();
    // Removes only the default ACL: the owner keeps rwx on the folder itself, but nothing is laid
    // down for what is created in it.
    setfacl({"-k", root_ + "/homes/op1"});
    r = run();
    EXPECT_NE(r.out.find("   ERROR: Security Permissions of home directory <" + root_ + "/homes/op1>\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count(r.out, "Full Control"), 2u) << r.out;

    setfacl({"-d", "-m", "u::rwx", root_ + "/homes/op1"});
    const std::string defaults = root_ + "/homes/op1/zblux.def";
    // Mode 0700 gives the owner rwx, which is what Full Control means here. The 0600 further down
    // lacks only the execute bit, and that is enough for the finding.
    put(defaults, "[MENU]\n", 0700);
    chown(defaults.c_str(), kOp1, kSys);
    r = run();
    EXPECT_EQ(r.status, 0) << r.out;
    chmod(defaults.c_str(), 0600);
    r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("   ERROR: User <op1> does not have the access right Full Control\n"
                         "    on his ZIBOL defaults file <" + defaults + ">.\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
