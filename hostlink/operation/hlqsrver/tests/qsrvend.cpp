// The stop tool of the host link's queue request servers and a server that
// dies in the middle of a request: each test stops or kills a server, so each
// runs on an instance of its own (registered per test).
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qsrvsetup.h"

namespace {

using namespace hlqsrver_test;

class QueueServerEndTest : public zibol::test::RunningInstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(running.start(options()), "");
        holder = std::make_unique<Child>(helperPath("actholder"), std::vector<std::string>{});
        ASSERT_TRUE(holder->waitForOutput("ACT created", 60s)) << holder->output();
    }
    void TearDown() override {
        holder->kill(SIGTERM);
        holder->wait(30s);
    }
    std::string programTrace() const { return slurp(inst.logDir() + "/Traces/ZBLLink/qrxzlink.trc"); }
    int serverPid(const char* segment) {
        void* h = nullptr;
        void* address = nullptr;
        if (OsGetNamedSharedMem((inst.prefix() + "/" + segment).c_str(), &address, &h) != 0) return -1;
        const int pid = static_cast<int>(static_cast<OzwQmSrvControlSegment*>(address)->serverPid);
        OsFreeNamedSharedMem(&h);
        return pid;
    }
    static bool ended(int pid) {
        return zibol::test::waitUntil([&] { return kill(pid, 0) != 0; }, 30s);
    }
    std::unique_ptr<Child> holder;
};

TEST_F(QueueServerEndTest, StopToolEndsTheServerAfterItsLastRequestor) {
    // Without requestors the inbound server ends at once and leaves nothing.
    const int inbound = serverPid("ozwoscontrolsegment");
    ASSERT_GT(inbound, 0);
    std::string out;
    EXPECT_EQ(running.run("hlqstop", {"OZWASI1"}, &out), 0) << out;
    EXPECT_TRUE(ended(inbound));
    EXPECT_EQ(serverPid("ozwoscontrolsegment"), -1);
    EXPECT_NE(programTrace().find("QRX4305I: Program OZWASI1 ended."), std::string::npos);
    // A second stop finds no server.
    EXPECT_NE(running.run("hlqstop", {"OZWASI1"}, &out), 0);
    EXPECT_NE(programTrace().find("QRX8050E: OsGetNamedSharedMem(), rc="), std::string::npos);

    // With two requestors: refused without a round trip, detaches still served.
    const int outbound = serverPid("ozworcontrolsegment");
    Requestor a("hlreq1"), b("hlreq2");
    ASSERT_EQ(a.ask("init ASP1"), "0");
    ASSERT_EQ(a.ask("attach"), "0");
    ASSERT_EQ(b.ask("init ASP2"), "0");
    ASSERT_EQ(b.ask("attach"), "0");
    EXPECT_EQ(running.run("hlqstop", {"OZWSND1"}, &out), 0) << out;
    EXPECT_EQ(a.ask("get API_IN"), "8 0 -");
    EXPECT_EQ(a.ask("route API_IN"), "12");
    EXPECT_EQ(a.ask("raw 2"), "1 0 0");
    EXPECT_EQ(a.ask("detach"), "0");
    EXPECT_EQ(kill(outbound, 0), 0) << "one requestor is still attached";
    EXPECT_EQ(b.ask("detach"), "0");
    EXPECT_TRUE(ended(outbound));
}

TEST_F(QueueServerEndTest, ARequestorOfAServerThatDiesGetsEightAndANewServerServes) {
    const int pid = serverPid("ozworcontrolsegment");
    ASSERT_GT(pid, 0);
    Requestor r("hlreq1");
    ASSERT_EQ(r.ask("init ASP1"), "0");
    ASSERT_EQ(r.ask("attach"), "0");
    // The server stops in the middle; the request waits, then it is killed.
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    r.child().send("get API_IN");
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(ended(pid));
    EXPECT_TRUE(r.child().waitForOutput("get 8 ", 30s)) << r.child().output();
    EXPECT_EQ(r.ask("detach"), "0");

    // A new server of that side, started through the daemon, serves new requestors.
    std::string out;
    ASSERT_EQ(running.run("procstrt", {"-p", "ozwqosrv", "-a", "OZWSND1"}, &out), 0) << out;
    Requestor next("hlreq2");
    ASSERT_EQ(next.ask("init ASP2"), "0");
    EXPECT_TRUE(zibol::test::waitUntil([&] { return next.ask("attach") == "0"; }, 30s));
    EXPECT_EQ(next.ask("get REPAIR"), "4 119 -");
    EXPECT_EQ(next.ask("detach"), "0");
}

TEST_F(QueueServerEndTest, AServerKilledInARequestIsGivenUpByTheStopAndTakenOverByANewOne) {
    const int pid = serverPid("ozworcontrolsegment");
    ASSERT_GT(pid, 0);
    Requestor r("hlreq1");
    ASSERT_EQ(r.ask("init ASP1"), "0");
    ASSERT_EQ(r.ask("attach"), "0");
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    r.child().send("get API_IN");
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(ended(pid));
    EXPECT_TRUE(r.child().waitForOutput("get 8 ", 30s)) << r.child().output();

    // The requestor still holds the dead server's segment and semaphores: the
    // stop of the stop list gives up on the server at once instead of waiting
    // for its answer for good.
    std::string out;
    EXPECT_NE(running.run("hlqstop", {"OZWSND1"}, &out), 0) << out;
    EXPECT_NE(programTrace().find("has ended"), std::string::npos);

    // A new server takes the dead one's objects over and serves.
    ASSERT_EQ(running.run("procstrt", {"-p", "ozwqosrv", "-a", "OZWSND1"}, &out), 0) << out;
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            const int now = serverPid("ozworcontrolsegment");
            return now > 0 && now != pid;
        },
        30s))
        << programTrace();
    Requestor next("hlreq2");
    ASSERT_EQ(next.ask("init ASP2"), "0");
    EXPECT_TRUE(zibol::test::waitUntil([&] { return next.ask("attach") == "0"; }, 30s));
    EXPECT_EQ(next.ask("get REPAIR"), "4 119 -");
    EXPECT_EQ(next.ask("detach"), "0");
    // The old requestor lets the old objects go and reaches the new server.
    EXPECT_EQ(r.ask("detach"), "0");
    EXPECT_EQ(r.ask("attach"), "0");
    EXPECT_NE(r.ask("count API_IN"), "-12") << programTrace();
    EXPECT_EQ(r.ask("detach"), "0");
}

}  // namespace
