// The restart of the system by hand (a forced stop and a start) after the
// death of one of its servers, while programs that used queue management live
// on: detached and idle, or still attached to the server that ended.
#include "qmgtrun.h"

#include "qmanager/qmgtbuf.h"

namespace {

using namespace qmgtrun;

using Restart = QueueManagement;

TEST_F(Restart, ForcedStopAndStartBringTheSystemBackWhileQueueClientsLive) {
    Client* idle = client();
    Client* attached = client();
    ASSERT_EQ(field(idle->run("attach IDLE"), "rc"), "0") << running.daemonLog();
    std::string put = idle->request("IDLE", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}});
    ASSERT_EQ(field(put, "rc"), "0") << put;
    ASSERT_EQ(field(idle->run("detach IDLE"), "rc"), "0");
    ASSERT_EQ(field(attached->run("attach HELD"), "rc"), "0");
    // Signed off, both outlive the stop of the system.
    EXPECT_EQ(idle->run("signoff"), "signoff rc=0");
    EXPECT_EQ(attached->run("signoff"), "signoff rc=0");

    for (const char* server : {"logservr", "qserverm"}) {
        SCOPED_TRACE(server);
        const std::vector<int> pids = RunningInstance::pidsOf(server);
        ASSERT_EQ(pids.size(), 1u);
        ::kill(pids[0], SIGKILL);
        ASSERT_TRUE(running.waitDaemonLog("(process id " + std::to_string(pids[0]) + ") has ended")) << running.daemonLog();
        std::string out;
        ASSERT_EQ(running.run("sysstopc", {"-f"}, &out), 0) << out << running.daemonLog();
        ASSERT_EQ(running.run("sysstrtc", {}, &out), 0) << out << running.daemonLog();
        EXPECT_EQ(RunningInstance::pidsOf(server).size(), 1u);
        EXPECT_TRUE(alive(idle->child().pid()) && alive(attached->child().pid()));
    }
    // The old clients work with the new server once signed on again; what was
    // put before is there.
    ASSERT_EQ(idle->run("open qmgtclnt"), "open rc=0");
    const std::string again = idle->run("attach IDLE");
    ASSERT_EQ(field(again, "rc"), "0") << again;
    std::string got = idle->request("IDLE", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", field(put, "mrn")},
                                                       {"queues", "SWIN"}});
    EXPECT_EQ(field(got, "rc"), "0") << got;
    EXPECT_EQ(field(idle->run("detach IDLE"), "rc"), "0");
    Client* fresh = client();
    EXPECT_EQ(field(fresh->run("attach NEW"), "rc"), "0");
    EXPECT_EQ(field(fresh->run("detach NEW"), "rc"), "0");
}

// A client that stays signed on (FLAGS N: a stop leaves it running) loses its
// sign-on with a forced stop: its next attach says so at once, once, and
// works after it signs on again.
TEST_F(Restart, AClientSignedOnAcrossAForcedStopIsToldToSignOnAgain) {
    Client* survivor = client();
    ASSERT_EQ(field(survivor->run("attach KEEP"), "rc"), "0") << running.daemonLog();
    ASSERT_EQ(field(survivor->run("detach KEEP"), "rc"), "0");
    std::string out;
    ASSERT_EQ(running.run("sysstopc", {"-f"}, &out), 0) << out << running.daemonLog();
    ASSERT_EQ(running.run("sysstrtc", {}, &out), 0) << out << running.daemonLog();
    ASSERT_TRUE(alive(survivor->child().pid()));
    const size_t traced = count(qmgtTrace(), "didn't get name for");

    const std::string refused = survivor->run("attach KEEP");
    EXPECT_EQ(field(refused, "rc"), "8") << refused;
    EXPECT_EQ(field(refused, "reason"), std::to_string(QMGT_RS_OS_ERROR)) << refused;
    EXPECT_EQ(field(refused, "dos"), "902") << refused;
    // One refusal of the daemon ends the attach: not one trace per entry of the table.
    EXPECT_LE(count(qmgtTrace(), "didn't get name for"), traced + 1);

    ASSERT_EQ(survivor->run("open qmgtclnt"), "open rc=0");
    const std::string again = survivor->run("attach KEEP");
    EXPECT_EQ(field(again, "rc"), "0") << again;
    EXPECT_EQ(field(survivor->run("detach KEEP"), "rc"), "0");
}

}  // namespace

namespace {

// Requesters that are not signed on outlive the death of their server and the
// forced stop after it. An idle one's request processor ends with the server
// (else it would wait for ever on its requester and keep the alarm ring that a
// new alarm server makes again), and the system comes back with its alarm server.
// Another one has a request under way whose processor (held stopped, so that
// no reply comes) dies: once a new server has made its own table, the
// requester must hear that its processor ended instead of waiting for ever.
TEST_F(Restart, RequestProcessorsEndWithTheirServerAndTheirRequestersHearOfIt) {
    Client* idle = client();
    Client* c = client();
    ASSERT_EQ(field(idle->run("attach IDLE"), "rc"), "0") << running.daemonLog();
    ASSERT_EQ(field(c->run("attach HELD"), "rc"), "0") << running.daemonLog();
    const int idleProcessor = std::atoi(field(idle->run("entry IDLE"), "processor").c_str());
    const int processor = std::atoi(field(c->run("entry HELD"), "processor").c_str());
    ASSERT_GT(idleProcessor, 0);
    ASSERT_GT(processor, 0);
    EXPECT_EQ(idle->run("signoff"), "signoff rc=0");
    EXPECT_EQ(c->run("signoff"), "signoff rc=0");

    ::kill(processor, SIGSTOP);
    const std::string pending = c->request("HELD", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}}, 200ms);
    ASSERT_EQ(pending.rfind("(no answer", 0), 0u) << pending;
    // The requester sleeps through the restart, so that it looks at the table
    // only once a new server has made its own.
    const int requester = c->child().pid();
    ::kill(requester, SIGSTOP);

    const int server = serverPid();
    ASSERT_GT(server, 0);
    ::kill(server, SIGKILL);
    ::kill(processor, SIGKILL);
    ASSERT_TRUE(running.waitDaemonLog("(process id " + std::to_string(server) + ") has ended")) << running.daemonLog();
    EXPECT_TRUE(waitUntil([&] { return !alive(idleProcessor); }, 30s))
        << "the request processor outlived the server that started it";
    std::string out;
    EXPECT_EQ(running.run("sysstopc", {"-f"}, &out), 0) << out << running.daemonLog();
    ASSERT_EQ(running.run("sysstrtc", {}, &out), 0) << out << running.daemonLog();
    EXPECT_EQ(RunningInstance::pidsOf("alrmsrvr").size(), 1u);

    ::kill(requester, SIGCONT);
    std::string answer;
    ASSERT_TRUE(waitUntil(
        [&] {
            answer = c->child().output();
            const size_t at = answer.find("send rc=");
            return at != std::string::npos && answer.find('\n', at) != std::string::npos;
        },
        60s))
        << answer;
    std::string send = answer.substr(answer.find("send rc="));
    send = " " + send.substr(0, send.find('\n'));
    EXPECT_NE(field(send, "rc"), "0") << send;
    EXPECT_EQ(field(send, "reason"), std::to_string(QMGT_RS_PIPE_LOST)) << send;

    // Signed on again, the requester attaches to the new server and puts.
    ASSERT_EQ(c->run("open qmgtclnt"), "open rc=0");
    ASSERT_EQ(field(c->run("attach HELD"), "rc"), "0") << qmgtTrace();
    EXPECT_EQ(field(c->request("HELD", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}}), "rc"), "0");
    EXPECT_EQ(field(c->run("detach HELD"), "rc"), "0");
}

}  // namespace

namespace {

// A process that outlived an ended server may still hold the names and pipe
// semaphore of an entry that is free in the table a new server made. An
// attach then takes the next free entry instead of failing, and a requester
// whose detach finds no server lets go of what it made for its attach.
TEST_F(Restart, AnAttachPassesOverAFreeEntryWhoseObjectsAnotherProcessHolds) {
    Client* holder = client();
    ASSERT_EQ(holder->run("hold 1"), "hold rc=0");
    Client* fresh = client();
    const std::string attach = fresh->run("attach NEW");
    ASSERT_EQ(field(attach, "rc"), "0") << attach << qmgtTrace();
    EXPECT_EQ(field(fresh->run("entry NEW"), "index"), "1");
    EXPECT_EQ(field(fresh->request("NEW", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}}), "rc"), "0");

    const int server = serverPid();
    ASSERT_GT(server, 0);
    ::kill(server, SIGKILL);
    ASSERT_TRUE(running.waitDaemonLog("(process id " + std::to_string(server) + ") has ended")) << running.daemonLog();
    EXPECT_EQ(field(fresh->run("detach NEW"), "reason"), std::to_string(QMGT_RS_NOT_RUNNING));
    EXPECT_NE(field(fresh->run("entry NEW"), "rc"), "0") << "the entry outlived the detach";
    EXPECT_EQ(fresh->run("hold 2"), "hold rc=0") << "the pipe semaphore of the entry is still held";
}

}  // namespace
