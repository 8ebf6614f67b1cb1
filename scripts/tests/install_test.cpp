// The installation's permissions (cmake/installperms.cmake, run by cmake
// --install) on an installed tree of its own, tried by an operator account of
// its own uid (setpriv): the data, key and log files refuse him, the setgid
// program runs with the service group and takes its paths from the root-owned
// configuration, whatever his environment says.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/child.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kOperator = "65533";  // an account of its own, in none of the instance's groups

// Every folder above path may be passed by others (the operator runs the
// build's libraries through the program's run path).
bool reachableByOthers(fs::path path) {
    for (; path.has_relative_path(); path = path.parent_path()) {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the installation runs as root";
        build_ = std::getenv("QRX_PATH");
        if (!reachableByOthers(build_ + "/lib")) GTEST_SKIP() << "the build tree is not reachable by other accounts";
        char tmpl[] = "/run/zibol-install-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ::chmod(root_.c_str(), 0755);
        prefix_ = root_ + "/opt";
        data_ = root_ + "/data";
        log_ = root_ + "/log";
        fs::create_directories(prefix_ + "/bin");
        // A program of the setgid list (the start guard's test helper in its
        // place) and one that is not on it.
        fs::copy_file(build_ + "/tests/guard_env", prefix_ + "/bin/useradm");
        fs::copy_file(build_ + "/tests/guard_env", prefix_ + "/bin/dmnstats");
        // What a filled, running instance holds.
        files_ = {data_ + "/rdx/TESTINST/QRXCNTRL", data_ + "/rdx/TESTINST/QRXQMSGC", data_ + "/rdx/TESTINST/padding",
                  data_ + "/rdx/TESTINST/qrxzovky", data_ + "/rdx/TESTINST/pg.password", log_ + "/qrxdiag.log"};
        for (const std::string& f : files_) {
            fs::create_directories(fs::path(f).parent_path());
            std::ofstream(f) << "data\n";
            ::chmod(f.c_str(), 0664);
        }
        std::string cmd = std::string("cmake -DCMAKE_INSTALL_PREFIX=") + prefix_ + " -DZIBOL_SOURCE_DIR=" +
                          ZIBOL_SOURCE_DIR + " -DZIBOL_SERVICE_USER=zibolsvc -DZIBOL_SERVICE_GROUP=zibolsvc" +
                          " -DZIBOL_DATA_DIR=" + data_ + " -DZIBOL_LOG_DIR=" + log_ + " -DZIBOL_OBJ_DIR=" + root_ +
                          "/obj -DZIBOL_SETGID_PROGRAMS=useradm -P " + ZIBOL_SOURCE_DIR +
                          "/cmake/installperms.cmake 2>&1";
        zibol::test::Child install("/bin/sh", {"-c", cmd});
        int status = -1;
        ASSERT_TRUE(install.wait(120s, &status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << install.output();
        const group* g = ::getgrnam("zibolsvc");
        ASSERT_NE(g, nullptr);
        serviceGid_ = g->gr_gid;
    }
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }
    // A shell command run as the operator: its output and exit status.
    std::string asOperator(const std::string& command, int& status, const std::vector<std::string>& env = {}) {
        std::string cmd = std::string("exec setpriv --reuid=") + kOperator + " --regid=" + kOperator +
                          " --clear-groups /bin/sh -c '" + command + "' 2>&1";
        zibol::test::Child child("/bin/sh", {"-c", cmd}, env);
        EXPECT_TRUE(child.wait(30s, &status));
        return child.output();
    }
    std::string build_, root_, prefix_, data_, log_;
    std::vector<std::string> files_;
    gid_t serviceGid_ = 0;
};

TEST_F(Installed, AnOperatorCannotOpenTheDataKeyOrLogFiles) {
    for (const std::string& f : files_) {
        for (const char* how : {"echo x >> ", "cat < "}) {
            int status = -1;
            std::string out = asOperator(std::string(how) + f, status);
            EXPECT_NE(status, 0) << how << f;
            EXPECT_NE(out.find("Permission denied"), std::string::npos) << how << f << ": " << out;
        }
        struct stat st{};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, serviceGid_) << f;
        EXPECT_EQ(st.st_mode & 07, 0u) << f;
    }
    for (const std::string& d : {data_, data_ + "/rdx", log_}) {
        struct stat st{};
        ASSERT_EQ(::stat(d.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 02770u) << d;
        EXPECT_EQ(st.st_gid, serviceGid_) << d;
    }
}

TEST_F(Installed, TheSetgidProgramTakesItsPathsFromTheConfigurationNotTheOperator) {
    struct stat st{};
    ASSERT_EQ(::stat((prefix_ + "/bin/useradm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02755u);
    EXPECT_EQ(st.st_gid, serviceGid_);
    ASSERT_EQ(::stat((prefix_ + "/bin/dmnstats").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // not on the list: no service group

    const std::vector<std::string> evil = {"LD_PRELOAD=/tmp/evil.so", "QT_PLUGIN_PATH=/tmp/evil",
                                           "QRX_PATH=/tmp/evil", "RDX_HOME=/tmp/evil", "QRX_OBJ_DIR=/tmp/evil"};
    int status = -1;
    std::string out = asOperator(prefix_ + "/bin/useradm", status, evil);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("egid=" + std::to_string(serviceGid_) + " gid=" + kOperator), std::string::npos) << out;
    EXPECT_NE(out.find("\nQRX_PATH=" + prefix_ + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nRDX_HOME=" + data_ + "/rdx\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nQRX_LOG_DIR=" + log_ + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("=/tmp/evil"), std::string::npos) << out;
}

// The host link's default application exit loads only from the user-exit
// directory of the instance: the installation puts it there (the exits'
// own part of cmake --install, which needs no root).
TEST(InstallStep, TheDefaultHostLinkExitGoesIntoTheUserExitDirectory) {
    char tmpl[] = "/tmp/zibol-uexit-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string prefix = tmpl;
    zibol::test::Child install("/bin/sh", {"-c", std::string("cmake --install \"") + std::getenv("QRX_PATH") +
                                                     "\" --prefix \"" + prefix + "\" --component userexits 2>&1"});
    int status = -1;
    ASSERT_TRUE(install.wait(60s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << install.output();
    EXPECT_TRUE(fs::is_regular_file(prefix + "/uexit/libhluxsmpl.so")) << install.output();
    EXPECT_FALSE(fs::exists(prefix + "/bin")) << "only the exits";
    fs::remove_all(prefix);
}

// zibolrm refuses while an instance has objects in the object folder, also
// when the folder holds many (their names fill more than a pipe's buffer),
// and then removes nothing.
TEST(Uninstall, RefusedWhileAnInstanceHasObjectsHoweverManyAndRemovesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "the uninstallation runs as root";
    char tmpl[] = "/run/zibol-uninstall-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl, prefix = root + "/opt", obj = root + "/obj";
    for (const std::string& d : {prefix + "/bin", prefix + "/etc", prefix + "/instances", obj}) fs::create_directories(d);
    fs::copy_file(std::string(ZIBOL_SOURCE_DIR) + "/scripts/zibolrm", prefix + "/bin/zibolrm");
    std::ofstream(prefix + "/etc/install.manifest") << prefix << "/bin/zibolrm\n";
    std::ofstream(prefix + "/etc/zibol.conf") << "QRX_OBJ_DIR=" << obj << "\nRDX_HOME=" << root << "/data/rdx\n";
    std::ofstream(prefix + "/instances/UNST1.cfg") << "Instance{}\n";
    for (int count : {1, 4000}) {
        for (int i = 0; i < count; ++i)
            std::ofstream(obj + "/Global\\UNST1%2Fobject-with-a-long-name-" + std::to_string(i));
        zibol::test::Child rm("/bin/sh", {"-c", prefix + "/bin/zibolrm 2>&1"});
        int status = 0;
        ASSERT_TRUE(rm.wait(60s, &status));
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << count << " objects: " << rm.output();
        EXPECT_NE(rm.output().find("the instance UNST1 still has objects"), std::string::npos) << rm.output();
        EXPECT_TRUE(fs::exists(prefix + "/bin/zibolrm")) << count << " objects";
        EXPECT_TRUE(fs::exists(prefix + "/instances/UNST1.cfg")) << count << " objects";
    }
    fs::remove_all(root);
}

}  // namespace
