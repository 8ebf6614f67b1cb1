// The link set's local side in a running instance: the names the two
// processes attach under, the check of the local queues and the routing of a
// send queue, the semaphores of the send queues, local reads at the end of a
// queue and local adds refused by the header check or the router. The link
// set runs in a probe process that sees the test's accounts.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qvattach/bzvlinkset.h"
#include "qvlocal.h"

namespace {

using qvlocal::Api;
using qvlocal::f;
using qvlocal::waitUntil;
using namespace std::chrono_literals;

class AttachmentLocal : public qvlocal::AttachmentLocalTest {};

TEST_F(AttachmentLocal, BothProcessesAttachAndTheSendQueueRoutingIsChecked) {
    const std::string p = profile("ZVSendQName=QVSND1,QVSEM1,4,5\n");
    Api* parent = probe();
    ASSERT_EQ(f(parent->run("start 1 " + p), "rc"), "0") << log();
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4729); }, 10s)) << log();
    EXPECT_NE(log().find("QRX4713I: The local session is attached as ZBLQV."), std::string::npos) << log();
    // The routing brought the test message into the wait queue, where it was deleted.
    EXPECT_EQ(messages("QVWAIT1"), 0);
    EXPECT_EQ(messages("USEROUT"), 0);
    // Both semaphore slots and the termination event.
    const std::string sems = parent->run("sems");
    EXPECT_EQ(f(sems, "slots"), "2") << sems;
    EXPECT_NE(f(sems, "ids").substr(0, 2), "0,") << sems;

    Api* child = probe();
    ASSERT_EQ(f(child->run("start 2 " + profile("ZVSendQName=QVSND1,QVSEM1,4,5\n", "C")), "rc"), "0");
    // The child's name is "QV" and ZBLName, the same at every start.
    EXPECT_TRUE(waitUntil([&] { return logged(log("C"), 4703); }, 10s)) << log("C");
    EXPECT_NE(log("C").find("attached as QVZBLQV."), std::string::npos) << log("C");
    EXPECT_FALSE(logged(log("C"), 4729)) << "only the parent checks the local queues";
}

TEST_F(AttachmentLocal, ASendQueueWithoutTheWaitRuleFailsTheCheck) {
    const std::string p = profile("ZVSendQName=QVSND2,QVSEM2,4,5\n");
    Api* parent = probe();
    const std::string started = parent->run("start 1 " + p);
    EXPECT_NE(f(started, "rc"), "0") << started;
    EXPECT_TRUE(logged(log(), 4728)) << log();
    EXPECT_FALSE(logged(log(), 4729));
}

TEST_F(AttachmentLocal, ASemaphoreThatCannotBeCreatedLeavesAnEmptySlot) {
    const std::string p = profile("ZVSendQName=QVSND1,BAD:SEM,0,5\nZVSendQName=QVSND2,QVSEM2,0,5\n");
    Api* parent = probe();
    ASSERT_EQ(f(parent->run("start 1 " + p), "rc"), "0") << log();
    EXPECT_TRUE(logged(log(), 4717)) << log();
    const std::string sems = parent->run("sems");
    EXPECT_EQ(f(sems, "slots"), "3") << sems;
    const std::string ids = f(sems, "ids");
    EXPECT_EQ(ids.substr(0, 2), "0,") << sems;
    EXPECT_NE(ids.substr(2, 2), "0,") << sems;
}

TEST_F(AttachmentLocal, LocalReadsAndAdds) {
    const std::string p = profile("ZVSendQName=QVSND1,QVSEM1,0,5\n");
    Api* a = probe();
    ASSERT_EQ(f(a->run("start 2 " + p), "rc"), "0") << log();
    // The end of a queue.
    const std::string empty = a->run("get 0 8 -1 2");
    EXPECT_EQ(f(empty, "rc"), "500") << empty;
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4809); }, 10s));

    // A message added to the datagram receive queue, read back by its reference number.
    const std::string created = a->run("create 0 8 -1");
    ASSERT_EQ(f(created, "rc"), "0") << created;
    const std::string mrn = f(created, "mrn");
    a->run("field net 4");
    a->run("field msgok LANDED");
    a->run("text a local text");
    ASSERT_EQ(f(a->run("put 0 8 -1 4 1"), "rc"), "0") << log();
    const std::string got = a->run("get 0 8 -1 2 " + mrn);
    EXPECT_EQ(f(got, "rc"), "0") << got;
    EXPECT_EQ(f(got, "msgok"), "LANDED");
    EXPECT_NE(got.find("text=a local text"), std::string::npos) << got;
    EXPECT_EQ(f(a->run("sync 33"), "rc"), "0");
    EXPECT_EQ(messages("QVRCVD1"), 1);

    // A SWIFT text that fails the header check.
    ASSERT_EQ(f(a->run("create 0 8 -1"), "rc"), "0");
    a->run("field net 2");
    a->run("text not a swift message");
    const std::string refused = a->run("put 0 8 -1 4 1");
    const int code = std::atoi(f(refused, "rc").c_str());
    EXPECT_NE(code & 0x2000, 0) << refused;
    EXPECT_EQ(f(refused, "locked"), "0");
    EXPECT_EQ(messages("QVRCVD1"), 1);
}

}  // namespace
