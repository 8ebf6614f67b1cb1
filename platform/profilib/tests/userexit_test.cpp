// The user-exit loader: exits come from the instance's user-exit directory by
// absolute path only; a module that is not there is not looked for anywhere
// else, and a library without the entry point is not kept.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "daemnapi/daemnapi.h"
#include "profilib/userexit.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

bool mapped(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream ss;
    ss << maps.rdbuf();
    return ss.str().find(file) != std::string::npos;
}

class UserExit : public zibol::test::InstanceTest {
protected:
    void startDaemon(const std::vector<std::string>& answers) {
        daemon = Child(helperPath("inst_daemon"), {}, answers);
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
        ASSERT_EQ(QRXDOpen(), 0);
    }
    // Loads "goodexit" with the daemon naming dir; the file loaded is always
    // <exits>/libgoodexit.so, and the unload frees it.
    void loadsGoodExitFrom(const std::string& dir) {
        startDaemon({"FAKE_UEX_DIR=" + dir});
        char module[] = "goodexit";
        char* path = nullptr;
        int rc = -1;
        QRXUserExitEntry entry = QRXLoadUserExit(module, &path, &rc);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(std::string(path), exits + "/libgoodexit.so");
        EXPECT_TRUE(mapped("libgoodexit.so"));
        EXPECT_EQ(entry(), 42);
        QRXUnloadUserExit(entry);
        EXPECT_FALSE(mapped("libgoodexit.so"));
    }

    std::string exits = helperPath("uexits");
    Child daemon;
};

TEST_F(UserExit, ADirectoryWithoutTrailingSlashGetsTheSeparator) { loadsGoodExitFrom(exits); }

TEST_F(UserExit, ADirectoryEndingInASlashGetsNoSecondOne) { loadsGoodExitFrom(exits + "/"); }


TEST_F(UserExit, AnExitWithoutItsEntryPointGives4AndIsNotKept) {
    startDaemon({"FAKE_UEX_DIR=" + exits});
    char module[] = "noentryexit.dll";
    char* path = nullptr;
    int rc = -1;
    EXPECT_EQ(QRXLoadUserExit(module, &path, &rc), nullptr);
    EXPECT_EQ(rc, 4);
    EXPECT_FALSE(mapped("libnoentryexit.so"));
}

TEST_F(UserExit, AModuleMissingFromTheExitDirectoryIsNotLoadedFromElsewhere) {
    startDaemon({"FAKE_UEX_DIR=" + exits});
    // Both are found by the system's library search, and neither is in the
    // exit directory; a module may not lead out of the directory either.
    for (const char* name : {"libm.so.6", "libc.so.6", "../uexits/libgoodexit.so", "/lib/x86_64-linux-gnu/libm.so.6"}) {
        SCOPED_TRACE(name);
        std::string module = name;
        char* path = nullptr;
        int rc = -1;
        EXPECT_EQ(QRXLoadUserExit(module.data(), &path, &rc), nullptr);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(path, module.data());
    }
}

TEST_F(UserExit, WithoutAnAbsoluteExitDirectoryNothingIsLoaded) {
    startDaemon({});
    char module[] = "goodexit";
    char* path = nullptr;
    int rc = -1;
    EXPECT_EQ(QRXLoadUserExit(module, &path, &rc), nullptr);
    EXPECT_EQ(rc, 800);
}

TEST_F(UserExit, ARelativeExitDirectoryIsRefused) {
    startDaemon({"FAKE_UEX_DIR=uexits"});
    char module[] = "goodexit";
    int rc = -1;
    EXPECT_EQ(QRXLoadUserExit(module, nullptr, &rc), nullptr);
    EXPECT_EQ(rc, 800);
}

TEST_F(UserExit, TwoLoadsAreTwoRecordsAndUnloadTakesTheNewest) {
    startDaemon({"FAKE_UEX_DIR=" + exits});
    char module[] = "goodexit";
    QRXUserExitEntry first = QRXLoadUserExit(module, nullptr, nullptr);
    QRXUserExitEntry second = QRXLoadUserExit(module, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first, second);
    QRXUnloadUserExit(first);
    EXPECT_TRUE(mapped("libgoodexit.so"));  // still loaded once
    EXPECT_EQ(second(), 42);
    QRXUnloadUserExit(second);
    EXPECT_FALSE(mapped("libgoodexit.so"));
    QRXUnloadUserExit(second);  // unknown now: only traced
}

}  // namespace
