// Replies that nobody reads: records for processes that ended without reading
// them must not fill the shared reply queue for everyone else.
#include <cstdio>
#include <memory>

#include "daemnapi/msgtext.h"
#include "testsupport/daemontest.h"

namespace zibol::test {
namespace {

using Replies = DaemonTest;

TEST_F(Replies, StatusRepliesOfEndedProcessesLeaveTheReplyQueueUsable) {
    writeConfig({{"P1", kSignOnOnly, "", ""}});
    startDaemon();
    Client op = client();
    ASSERT_EQ(op.step("start").rc, 0);
    const std::string status = "raw " + std::to_string(QRXD_CMD_STATUS) + " 0";
    // Ten at a time send STATUS and end once it has been answered, unread. A
    // STATUS reply takes an eighth of the queue, so each batch overfills it.
    for (int batch = 0; batch < 10; ++batch) {
        std::vector<std::unique_ptr<Client>> senders;
        for (int i = 0; i < 10; ++i) {
            senders.push_back(std::make_unique<Client>(client()));
            ASSERT_EQ(senders.back()->step(status).rc, 0);
        }
        for (auto& s : senders)
            ASSERT_TRUE(waitLog("Status replied to PID=" + std::to_string(s->pid()) + ":")) << daemonLog();
        for (auto& s : senders) {
            s->post("exit 0");
            EXPECT_TRUE(s->child().wait(10s));
        }
    }
    const long long before = zibol::test::nowMs();
    Client late = client();
    Step answer = late.step("status", 10s);
    std::printf("status answered after %lld ms\n", zibol::test::nowMs() - before);
    EXPECT_TRUE(answer.done);
    EXPECT_EQ(answer.rc, 0);
    EXPECT_NE(answer.text.find(GL(2177)), std::string::npos) << answer.text;
    const std::string log = daemonLog();
    // The replies that found the queue full of living readers' records are in the log.
    EXPECT_NE(log.find("could not be written, rc=905"), std::string::npos) << log;
    EXPECT_NE(log.find("dropped: the process no longer lives."), std::string::npos) << log;
}

TEST_F(Replies, StarterKilledWhileItWaitsGetsNoRecordsAndOthersAreAnswered) {
    // On short ticks the daemon's first progress line of the start can reach
    // the queue before the kill, a record the starter had while it lived:
    // the daemon takes it away with the first record it drops for the starter.
    useShortTicks();
    writeConfig({{"SLOW", "S,N,S,12,0,N,N,10,N", "o=slow hold", ""}}, ticks(1, 2));
    startDaemon();
    Client starter = client();
    starter.post("start");
    ASSERT_TRUE(waitReported("slow", "PID"));
    starter.child().kill(SIGKILL);
    ASSERT_TRUE(starter.child().wait(10s));
    // The failed start's lines and final reply are for the killed starter.
    ASSERT_TRUE(waitLog(GL(2005, "SLOW"))) << daemonLog();
    Client op = client();
    ASSERT_TRUE(waitLog("ZIBOL has shut down", 30s)) << daemonLog();
    EXPECT_NE(daemonLog().find("Reply to PID=" + std::to_string(starter.pid()) + " dropped"), std::string::npos)
        << daemonLog();
    Step answer = op.step("status", 10s);
    EXPECT_EQ(answer.rc, 0);
    EXPECT_EQ(answer.text, std::string(GL(2180)));
    QRXOSMessageQueue replies;
    ASSERT_EQ(replies.msgget((inst.prefix() + "/qrxdreplyqueue").c_str(), 0, nullptr), 0);
    for (long type : replies.queuedTypes()) EXPECT_NE(type, starter.pid());
}

}  // namespace
}  // namespace zibol::test
