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

}  // namespace
