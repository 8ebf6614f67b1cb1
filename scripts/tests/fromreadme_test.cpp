// The installation as doc/install.md lays it out, done by
// root on this build tree: cmake --install into a prefix of the test's own
// (its data, log and object folders and its service account given as the
// settings the section names), zibolinst, the daemon started as root, the
// system started, stopped and started again, what an operator of the
// instance's group may not open, and zibolrm. The accounts have names of the
// test's own and are removed at the end.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/child.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kService = "zifrsvc";   // the service account and its group
constexpr const char* kOperator = "zifrop1";  // in the instance's group zibolsys only
constexpr const char* kInstance = "ZIFR1";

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

void removeAccounts() {
    for (const char* user : {kOperator, kService})
        if (::getpwnam(user) != nullptr) sh(std::string("userdel ") + user);
    if (::getgrnam(kService) != nullptr) sh(std::string("groupdel ") + kService);
}

class FromReadme : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the installation runs as root";
        zibol::test::adoptDescendants();
        removeAccounts();  // of an earlier run that was ended before its end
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
        if (daemon_.started()) {
            sh(env_ + "sysstopc; daemntrm", 60s);
            daemon_.wait(30s);
        }
        zibol::test::killDescendants();
        fs::remove_all(root_);
        removeAccounts();
    }
    // A command of the instance, in the environment its settings file gives.
    Outcome inInstance(const std::string& command, std::chrono::seconds limit = 120s) {
        return sh(env_ + command, limit);
    }
    Outcome asOperator(const std::string& command) {
        return sh("runuser -u " + std::string(kOperator) + " -- /bin/sh -c '" + command + "'");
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

    // 2. The instance, made from the installed tree.
    Outcome make = sh(prefix_ + "/bin/zibolinst " + kInstance);
    ASSERT_TRUE(make.ok()) << make.output;
    Outcome scan = inInstance("cfgscanr -c " + prefix_ + "/instances/" + kInstance + ".cfg");
    EXPECT_TRUE(scan.ok()) << scan.output;
    const std::string dbDir = data_ + "/rdx/" + kInstance;
    for (const auto& e : fs::directory_iterator(dbDir)) {
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, svcUid) << e.path() << " is the service account's";
        if (e.path().string().find(".sqlite") != std::string::npos)
            EXPECT_EQ(st.st_mode & 0777, 0660u) << e.path();
    }

    // 3. The daemon, started as root, takes the service account; the system starts.
    sh("useradd -M -N -g zibolsys -s /usr/sbin/nologin " + std::string(kOperator));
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
            // No uninstallation under a running instance.
            Outcome early = sh(prefix_ + "/bin/zibolrm");
            EXPECT_FALSE(early.ok()) << early.output;
            EXPECT_TRUE(fs::exists(prefix_ + "/bin/dmnstats"));
            // Nothing of the data and logs is root's, whoever started what.
            for (const std::string& folder : {data_, log_})
                for (const auto& e : fs::recursive_directory_iterator(folder)) {
                    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
                    EXPECT_NE(st.st_uid, 0u) << e.path() << " is root's";
                }
            for (const auto& e : fs::recursive_directory_iterator(dbDir)) {
                ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, svcUid) << e.path();
                EXPECT_EQ(st.st_gid, svcGid) << e.path();
                EXPECT_EQ(st.st_mode & 07, 0u) << e.path();
            }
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

    // 4. The uninstallation leaves nothing of the prefix and keeps the data.
    Outcome rm = sh(prefix_ + "/bin/zibolrm");
    EXPECT_TRUE(rm.ok()) << rm.output;
    EXPECT_FALSE(fs::exists(prefix_)) << sh("find " + prefix_).output;
    EXPECT_TRUE(fs::exists(dbDir + "/QRXCNTRL.sqlite"));
}

}  // namespace
