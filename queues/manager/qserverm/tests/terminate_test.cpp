// The terminate tool: every request processor is killed, the server ends
// normally, and the tool ends with 0.
#include "qmgtrun.h"

#include "qmanager/qmgtbuf.h"

namespace {

using namespace qmgtrun;

class Terminate : public QueueManagement {
protected:
    // A client stays signed on through a system stop, which therefore ends
    // when the stop time runs out: 6 seconds here instead of 20.
    zibol::test::RunningOptions options() override {
        zibol::test::RunningOptions o = QueueManagement::options();
        o.shutTicks = 6;
        return o;
    }
    // Attaches count requesters from one client: their request processors.
    std::vector<int> attachAll(Client* c, int count) {
        // The kill entries are warnings, written from log level 3 on.
        EXPECT_EQ(c->run("log-level 3"), "log-level rc=0");
        std::vector<int> pids;
        for (int i = 1; i <= count; ++i) {
            const std::string name = "T" + std::to_string(i);
            std::string a = c->run("attach " + name);
            EXPECT_EQ(field(a, "rc"), "0") << a;
            pids.push_back(std::stoi("0" + field(c->run("entry " + name), "processor")));
        }
        return pids;
    }
};

TEST_F(Terminate, KillsTheRequestProcessorsAndEndsTheServer) {
    Client* c = client();
    const std::vector<int> pids = attachAll(c, 3);
    ASSERT_EQ(running.run("qtermcmd"), 0);
    const std::string trace = qmgtTrace();
    for (int pid : pids) {
        EXPECT_NE(trace.find("process qrequest pid " + std::to_string(pid) + " state 1 killed"), std::string::npos)
            << pid << "\n" << trace;
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 30s)) << pid;
    }
    EXPECT_TRUE(waitUntil([&] { return serverPid() == 0; }, 30s));
    EXPECT_NE(baseTrace().find("normally ended"), std::string::npos);
}

TEST_F(Terminate, EndsEveryRequestProcessorNotOnlyTheFirstNine) {
    Client* c = client();
    const std::vector<int> pids = attachAll(c, 12);
    ASSERT_EQ(running.run("qtermcmd"), 0);
    for (int pid : pids) EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 30s)) << pid;
    EXPECT_EQ(count(qmgtTrace(), " state 1 killed"), 12u);
    EXPECT_TRUE(waitUntil([&] { return serverPid() == 0; }, 30s));
}

TEST_F(Terminate, TheSystemStopEndsQueueManagementThroughTheStopList) {
    Client* c = client();
    const std::vector<int> pids = attachAll(c, 2);
    const int server = serverPid();
    ASSERT_GT(server, 0);
    EXPECT_EQ(running.stop(), "");
    EXPECT_FALSE(alive(server));
    for (int pid : pids) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_NE(baseTrace().find("normally ended"), std::string::npos);
    EXPECT_NE(qmgtTrace().find("time for terminate: "), std::string::npos) << "qtermcmd ran in the stop list";
}

}  // namespace
