// The queue management server's start: attaches wait while the request block
// is set, and an attach whose request processor never answers fails and leaves
// nothing behind. (A second server, which stops the system by force, is tested
// with the terminate tool.)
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

TEST_F(Server, AnAttachWithoutAnswerOfTheRequestProcessorEndsWith12AndLeavesNoEntry) {
    const int server = serverPid();
    ASSERT_GT(server, 0);
    Client* look = client();
    Client* t1 = client({"QRX_QMGT_ATTACH_ROUND_MS=50"});
    // A stopped supervisor starts no request processor, while the server counts as running.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    std::string a = t1->run("attach T1");
    ::kill(server, SIGCONT);
    EXPECT_EQ(field(a, "rc"), "12") << a;
    EXPECT_EQ(field(a, "carc"), "12") << a;
    EXPECT_EQ(field(look->run("entry T1"), "rc"), "8");
    EXPECT_EQ(look->run("objects 001"), "objects rc=0 pipe=0 sem=0");
    EXPECT_EQ(look->run("names 001"), "names rc=0 held=");
    // The late attach command finds no entry and starts nothing.
    std::string later = t1->run("attach T1");
    EXPECT_EQ(field(later, "rc"), "0") << later;
    EXPECT_EQ(RunningInstance::pidsOf("qrequest").size(), 1u);
}

}  // namespace
