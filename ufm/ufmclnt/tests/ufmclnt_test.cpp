// UFMGetNumberOfUsers against a stand-in UFM process (helpers/ufm_fake_server)
// and a stand-in daemon that resolves the pipe aliases: the request on the
// wire, the answer of the own type, and the codes when the UFM process is
// missing, goes away or refuses.
//
// The client keeps its pipes (and the daemon API its queues) for the life of
// the process, as in every program; so each test needs a process of its own,
// which CTest gives it. Run directly, the binary runs only its first test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "ufmclnt/ufmclnt.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

namespace {

class UfmClient : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        static bool used = false;
        if (used) GTEST_SKIP() << "the client's pipes live for the process: run each test alone (ctest does)";
        used = true;
        daemon = Child(helperPath("inst_daemon"), {});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s)) << daemon.output();
        ASSERT_EQ(QRXDOpen(), 0) << qrxdapi_reason;
        session.pid = static_cast<int32_t>(getpid());
        std::strcpy(session.UserId, "tester");
    }
    void startServer(const std::vector<std::string>& args) {
        server = Child(helperPath("ufm_fake_server"), args);
        ASSERT_TRUE(server.waitForOutput("ready", 10s)) << server.output();
    }

    Child daemon, server;
    UFMUserData session{};
};

TEST_F(UfmClient, AsksFunction19TypedWithTheSessionPidAndTakesItems) {
    startServer({"3"});
    int count = -1;
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), 0);
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(server.waitForOutput("\n", 5s));
    EXPECT_NE(server.output().find("REQ type=" + std::to_string(getpid()) + " length=87 fkt=19 user=tester\n"),
              std::string::npos)
        << server.output();

    // The pipes stay open: a second request needs no new name resolution.
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), 0);
    EXPECT_EQ(count, 3);
}

TEST_F(UfmClient, WithoutTheUfmProcessGivesMinus404) {
    int count = -1;
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), UFM_RC_NO_SERVER);
    EXPECT_EQ(count, -1);
    // Once the UFM process is there, the next request reaches it.
    startServer({"5"});
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), 0);
    EXPECT_EQ(count, 5);
}

TEST_F(UfmClient, AUfmProcessThatGoesAwayWithoutAnswerGivesMinus404) {
    startServer({"3", "vanish"});
    int count = -1;
    long long start = zibol::test::nowMs();
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), UFM_RC_NO_SERVER);
    EXPECT_LT(zibol::test::nowMs() - start, 10000);
    EXPECT_EQ(count, -1);
}

TEST_F(UfmClient, TheServersCodeIsReturnedAndTheCountLeftAlone) {
    startServer({"3", "rc=-214"});
    int count = -1;
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), -214);
    EXPECT_EQ(count, -1);
}

}  // namespace
