// The terminate tool: every request processor is killed, the server ends
// normally, and the tool ends with 0; the client calls after it, the times
// of the calls in the trace, a second server that stops the system by force,
// and an attach while the server is stopped (SIGSTOP). These tests end or stop
// queue management, each on an instance of its own.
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
    // Signed off, the client (attached still) does not hold the stop up to its stop time.
    ASSERT_EQ(c->run("signoff"), "signoff rc=0");
    EXPECT_EQ(running.stop(), "");
    EXPECT_FALSE(alive(server));
    for (int pid : pids) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_NE(baseTrace().find("normally ended"), std::string::npos);
    EXPECT_NE(qmgtTrace().find("time for terminate: "), std::string::npos) << "qtermcmd ran in the stop list";
}

using Failures = QueueManagement;

TEST_F(Failures, WithoutTheServerEveryCallFailsWith144AndTerminateEndsWith0) {
    Client* t1 = client();
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    ASSERT_EQ(running.run("qtermcmd"), 0);
    ASSERT_TRUE(waitUntil([&] { return serverPid() == 0; }, 30s));
    EXPECT_NE(baseTrace().find("normally ended"), std::string::npos);

    Client* t2 = client();
    for (const std::string& answer : {t2->run("attach T2"), t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}}),
                                      t1->run("detach T1")}) {
        EXPECT_EQ(field(answer, "rc"), "12") << answer;
        EXPECT_EQ(field(answer, "carc"), "12") << answer;
        EXPECT_EQ(field(answer, "reason"), std::to_string(QMGT_RS_NOT_RUNNING)) << answer;
    }
    // The id check comes before the running test.
    std::string invalid = t1->request("T1", QMGT_TERMINATE);
    EXPECT_EQ(field(invalid, "rc"), "8") << invalid;
    EXPECT_EQ(field(invalid, "reason"), std::to_string(QMGT_RS_INVALID_REQUEST)) << invalid;

    // A second terminate finds no server: it traces its running test only.
    const size_t before = qmgtTrace().size();
    EXPECT_EQ(running.run("qtermcmd"), 0);
    const std::string added = qmgtTrace().substr(before);
    EXPECT_NE(added.find("Qmgt server is not running"), std::string::npos) << added;
    EXPECT_EQ(added.find("qmgt_terminate"), std::string::npos) << added;
    EXPECT_EQ(added.find("Q_Sem_Shutdown"), std::string::npos) << added;
}

using QueueTrace = QueueManagement;

TEST_F(QueueTrace, TheClientCallsWriteTheirTimesAtLevelTwo) {
    Client* t1 = client();
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    ASSERT_EQ(field(t1->request("T1", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}}), "rc"), "0");
    ASSERT_EQ(field(t1->run("detach T1"), "rc"), "0");
    ASSERT_EQ(running.run("qtermcmd"), 0);
    const std::string trace = qmgtTrace();
    for (const char* text : {"time for attach: ", "time for request 9: ", "time for detach: ", "time for terminate: "})
        EXPECT_NE(trace.find(text), std::string::npos) << text;
}

using Server = QueueManagement;

TEST_F(Server, ASecondServerForcesTheSystemToStop) {
    const int first = serverPid();
    ASSERT_GT(first, 0);
    EXPECT_EQ(running.run("qserverm"), 12);
    EXPECT_NE(running.diagnosis().find("QRX2254S System error:  Zibol Shutdown requested"), std::string::npos);
    // The forced stop ends the first server too, and the system is down.
    EXPECT_TRUE(waitUntil([&] { return serverPid() == 0; }, 60s)) << running.daemonLog();
    EXPECT_TRUE(waitUntil([&] { return running.run("dmnstats") != 101; }, 60s));
}

TEST_F(Server, AnAttachWithoutAnswerOfTheRequestProcessorEndsWith12AndLeavesNoEntry) {
    const int server = serverPid();
    ASSERT_GT(server, 0);
    Client* look = client();
    // The attach gives up after its 80 rounds: of 10 ms here.
    Client* t1 = client({"QRX_QMGT_ATTACH_ROUND_MS=10"});
    // A stopped supervisor starts no request processor, while the server counts as running.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    std::string a = t1->run("attach T1");
    ::kill(server, SIGCONT);
    EXPECT_EQ(field(a, "rc"), "12") << a;
    EXPECT_EQ(field(a, "carc"), "12") << a;
    EXPECT_EQ(field(look->run("entry T1"), "rc"), "8");
    EXPECT_EQ(look->run("objects 001"), "objects rc=0 pipe=0 sem=0");
    EXPECT_EQ(look->run("names 001"), "names rc=0 held=");
    // The late attach command finds no entry and starts nothing. (The next
    // attach is one of the full rounds: a loaded machine may take a while to
    // start its processor.)
    std::string later = look->run("attach T1");
    EXPECT_EQ(field(later, "rc"), "0") << later;
    EXPECT_EQ(RunningInstance::pidsOf("qrequest").size(), 1u);
}

}  // namespace
