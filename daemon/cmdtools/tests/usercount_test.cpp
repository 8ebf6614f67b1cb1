// usercount against a stand-in daemon that resolves every alias (inst_daemon
// of the platform's tests) and a stand-in UFM process (ufm_fake_server): the
// number of users as the exit status, and the failures as -1, -2, -3 and -255
// in 8 bits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "toolrun.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::contains;
using zibol::test::helperPath;
using zibol::test::runTool;

namespace {

class UserCount : public zibol::test::InstanceTest {
protected:
    void startDaemon() {
        daemon = Child(helperPath("inst_daemon"), {});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s)) << daemon.output();
    }
    void startServer(const std::vector<std::string>& args) {
        server = Child(helperPath("ufm_fake_server"), args);
        ASSERT_TRUE(server.waitForOutput("ready", 10s)) << server.output();
    }
    Child daemon, server;
};

TEST_F(UserCount, ThreeUsersLoggedOnEndWith3) {
    startDaemon();
    startServer({"3"});
    EXPECT_EQ(runTool("usercount").status, 3);
    ASSERT_TRUE(server.waitForOutput("REQ ", 5s));
    // The tool's own session: its pid as the type, an empty user id.
    EXPECT_TRUE(contains(server.output(), " length=87 fkt=19 user=\n")) << server.output();
}

TEST_F(UserCount, FailuresMapToMinus1Minus2AndMinus255) {
    // No daemon: -2.
    EXPECT_EQ(runTool("usercount").status, 254);

    // A daemon but no UFM process: -1.
    startDaemon();
    EXPECT_EQ(runTool("usercount").status, 255);

    // The UFM process reads the request and goes away without an answer: -1.
    startServer({"3", "vanish"});
    EXPECT_EQ(runTool("usercount").status, 255);

    // The UFM process answers with a code of its own: -255.
    startServer({"3", "rc=-214"});
    EXPECT_EQ(runTool("usercount").status, 1);
}

TEST_F(UserCount, MoreThan255UsersKeepTheLowBitsAndPrintTheFullNumber) {
    startDaemon();
    startServer({"300"});
    Child shell("/bin/sh", {"-c", zibol::test::toolPath("usercount") + " 2>&1"});
    int status = 0;
    ASSERT_TRUE(shell.wait(30s, &status));
    EXPECT_EQ(WEXITSTATUS(status), 300 & 0xFF);
    EXPECT_TRUE(contains(shell.output(), "usercount: exit status 300")) << shell.output();
}

TEST_F(UserCount, UsageNamesTheExitStatuses) {
    zibol::test::ToolRun r = runTool("usercount", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "Usage:          usercount")) << r.out;
    EXPECT_TRUE(contains(r.out, "Exit status:")) << r.out;
}

}  // namespace
