// Window titles and the title settings of the current user. The calls use the
// current user's home directory, so they run in a probe process whose account
// database is a test file (nss_wrapper): uid 0 is the user "operator1" with a
// home directory of the test's own.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

using zibol::test::slurp;

class WinTitle : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        if (access(kNssWrapper, R_OK) != 0) GTEST_SKIP() << "nss_wrapper (package libnss-wrapper) is not installed";
        home = inst.root() + "/home/operator1";
        std::filesystem::create_directories(home);
        writeAccounts(home);
        daemon = Child(helperPath("inst_daemon"), {});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
    }

    // The account files: the probe's user and the instance's groups with the
    // machine's group ids, so that objects can still be made for them.
    void writeAccounts(const std::string& homeDir) {
        std::ofstream(inst.root() + "/passwd") << "operator1:x:0:0:Operator One:" << homeDir << ":/bin/sh\n";
        std::ofstream grp(inst.root() + "/group");
        grp << "root:x:0:\n";
        for (const char* name : {"zibolsys", "zibollpp"})
            if (const group* g = getgrnam(name)) grp << name << ":x:" << g->gr_gid << ":\n";
    }

    // Runs the probe; its output line.
    std::string probe(std::vector<std::string> args, std::vector<std::string> env = {}) {
        env.push_back(std::string("LD_PRELOAD=") + kNssWrapper);
        env.push_back("NSS_WRAPPER_PASSWD=" + inst.root() + "/passwd");
        env.push_back("NSS_WRAPPER_GROUP=" + inst.root() + "/group");
        env.push_back("NSS_WRAPPER_HOSTNAME=testhost");
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer refuses RTLD_DEEPBIND and wants to come first.
        env.push_back("NSS_WRAPPER_DISABLE_DEEPBIND=1");
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
        Child c(helperPath("profi_probe"), args, env);
        EXPECT_TRUE(c.wait(30s));
        std::string out = c.output();
        return out.substr(0, out.find('\n'));
    }

    std::string home;
    Child daemon;
};

TEST_F(WinTitle, WithoutADefaultsFileEveryPartIsShown) {
    EXPECT_EQ(probe({"title-read"}), "rc=0 user=1 instance=1 host=1");
    // The user name is cut to its 8 characters.
    EXPECT_EQ(probe({"title", "Title", "64"}), "rc=0 title=<Title  [operator@TESTINST.testhost]>");
}

TEST_F(WinTitle, TheWrittenSettingsChooseTheParts) {
    struct Case {
        const char *user, *instance, *host, *title;
    } cases[] = {
        {"1", "0", "1", "Title  [operator@testhost]"},
        {"0", "1", "1", "Title  [TESTINST.testhost]"},
        {"1", "1", "0", "Title  [operator@TESTINST]"},
        {"0", "0", "1", "Title  [testhost]"},
        {"0", "0", "0", "Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(probe({"title-write", c.user, c.instance, c.host}), "rc=0 reason=0");
        EXPECT_EQ(probe({"title", "Title", "64"}), std::string("rc=0 title=<") + c.title + ">");
    }
    EXPECT_EQ(slurp(home + "/zblux.def"),
              "DEFAULTS {\n"
              "   NAME[ZIBOL]\n"
              "   {WIN_TITLE:\n"
              "      {USER_ID: 0},\n"
              "      {INSTNAME: 0},\n"
              "      {HOSTNAME: 0}\n"
              "   }\n"
              "}\n");
    EXPECT_EQ(probe({"title-read"}), "rc=0 user=0 instance=0 host=0");
}

TEST_F(WinTitle, WritingTheSettingsKeepsTheOtherSections) {
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{CA:{Refresh:30}}{WIN_TITLE:{USER_ID:1}}}";
    EXPECT_EQ(probe({"title-write", "0", "1", "0"}), "rc=0 reason=0");
    std::string text = slurp(home + "/zblux.def");
    EXPECT_NE(text.find("{CA:\n      {Refresh: 30}\n   }\n"), std::string::npos) << text;
    EXPECT_NE(text.find("{INSTNAME: 1}"), std::string::npos) << text;
    EXPECT_EQ(text.find("{USER_ID: 1}"), std::string::npos) << text;
}

TEST_F(WinTitle, ABufferOfExactlyTheNeededSizeWorksAndOneByteLessGives4) {
    // "Title" 5 + "operator" 8 + "TESTINST" 8 + "testhost" 8 + brackets,
    // separators and the terminator 7.
    EXPECT_EQ(probe({"title", "Title", "36"}), "rc=0 title=<Title  [operator@TESTINST.testhost]>");
    EXPECT_EQ(probe({"title", "Title", "35"}), "rc=4 title=<" + std::string(35, '#') + ">");
    // With no part shown the terminator still needs its byte.
    ASSERT_EQ(probe({"title-write", "0", "0", "0"}), "rc=0 reason=0");
    EXPECT_EQ(probe({"title", "Title", "6"}), "rc=0 title=<Title>");
    EXPECT_EQ(probe({"title", "Title", "5"}), "rc=4 title=<#####>");
}

TEST_F(WinTitle, AnUnreadableDefaultsFileGives4AndTheTitleStillComes) {
    std::ofstream(home + "/zblux.def") << "not a defaults file";
    EXPECT_EQ(probe({"title-read"}), "rc=4 user=1 instance=1 host=1");
    EXPECT_EQ(probe({"title", "Title", "64"}), "rc=4 title=<Title  [operator@TESTINST.testhost]>");
}

TEST_F(WinTitle, AUserWithoutHomeDirectoryKeepsTheFileInTheCurrentDirectory) {
    writeAccounts("");
    std::string cwd = inst.root() + "/work";
    ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
    EXPECT_EQ(probe({"title-write", "1", "0", "0"}, {"PROBE_CWD=" + cwd}), "rc=0 reason=0");
    EXPECT_NE(slurp(cwd + "/zblux.def").find("{USER_ID: 1}"), std::string::npos);
    EXPECT_EQ(probe({"title", "T", "64"}, {"PROBE_CWD=" + cwd}), "rc=0 title=<T  [operator]>");
}

}  // namespace
