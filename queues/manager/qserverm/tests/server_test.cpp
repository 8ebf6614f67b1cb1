// The queue management server's start: attaches wait while the request block
// is set. (A second server, which stops the system by force, and an attach
// whose request processor never answers, for which the server is stopped, are
// tested with the terminate tool, each on an instance of its own.)
#include "qmgtshared.h"

#include "qmanager/qmgtbuf.h"

namespace {

using namespace qmgtrun;

using Server = SharedQueueManagement;

TEST_F(Server, AnAttachWaitsWhileTheRequestBlockIsSet) {
    Client* blocker = client();
    ASSERT_EQ(blocker->run("block-set"), "block-set rc=0");
    Client* t1 = client();
    t1->child().send("attach T1");
    // Still waiting a while later.
    EXPECT_FALSE(t1->child().waitForOutput("attach rc=", 2s));
    ASSERT_EQ(blocker->run("block-clear"), "block-clear rc=0");
    EXPECT_TRUE(t1->child().waitForOutput("attach rc=0", 60s)) << t1->child().output();
}

}  // namespace
