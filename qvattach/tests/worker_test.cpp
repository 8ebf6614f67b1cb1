// The worker threads of both processes in a running instance: the parent
// takes what its start-up scan found in the send queues, the child what the
// queue manager's triggers announce, and the end of the parent ends the child
// through the termination message on the initiation queue.
#include <string>

#include "qvattach/bzvworker.h"
#include "qvlocal.h"

namespace {

using qvlocal::Api;
using qvlocal::f;
using qvlocal::Qv;
using qvlocal::waitUntil;
using namespace std::chrono_literals;

const char* const kSendQueues = "ZVSendQName=QVSND1,QVSEM1,4,5\nZVSendQName=QVSND2,QVSEM2,0,5\n";

class AttachmentWorker : public qvlocal::AttachmentLocalTest {};

TEST_F(AttachmentWorker, BothWorkersMoveMessagesAndEndTogether) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    putLocal("QVSND2", "first datagram");
    putLocal("QVSND2", "second datagram");
    Api* child = probe();
    const std::string c = child->run("startw 2 " + profile(kSendQueues, "C"));
    ASSERT_EQ(f(c, "rc"), "0") << c << log("C");
    Api* parent = probe();
    const std::string p = parent->run("startw 1 " + profile(kSendQueues));
    ASSERT_EQ(f(p, "rc"), "0") << p << log();
    EXPECT_EQ(f(parent->run("state"), "state"), "2");

    // The start-up scan released the send queue that holds messages.
    EXPECT_TRUE(waitUntil([&] { return messages("USEROUT") == 2; }, 30s)) << log();
    Qv qv;
    std::string body;
    int sent = 0;
    while (qv.take("VS1", &body)) ++sent;
    EXPECT_EQ(sent, 2);

    // A message that arrives in the receive queue is announced by its trigger.
    QVMD md;
    memcpy(md.Format, QVFMT_STRING, 8);
    qv.put("VR1", "from vexline", md);
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == 1; }, 30s)) << log("C");

    // The parent's end puts the termination message, which ends the child's wait.
    const std::string stopped = parent->run("stopw");
    EXPECT_EQ(f(stopped, "state"), "3") << stopped;
    EXPECT_TRUE(waitUntil([&] { return f(child->run("state"), "state") == "3"; }, 30s)) << log("C");
    EXPECT_TRUE(logged(log(), 4331));
}

}  // namespace
