// The OSI pipes between two processes of a running instance: either process may
// attach first, a pipe holds five whole records, a message record travels with
// its used length only, the writer releases the reader's semaphore, and an
// empty pipe reads as -1 at once. The test process opens the queues by their
// object names to look into them.
#include <cstring>

#include "reridtest.h"
#include "usereqs/osipipes.h"

namespace {

using reridtest::Peer;
using namespace std::chrono_literals;

class OsiPipes : public reridtest::ReridTest {
protected:
    void open(QRXDOSMessageQueue& q, const char* base) {
        ASSERT_EQ(q.msgget(objectName(base).c_str(), 0), 0) << base;
    }
};

TEST_F(OsiPipes, FirstToAttachCreatesTheOtherOpensAndRecordsTravelAsTheyShould) {
    Peer engine("slengine");
    ASSERT_TRUE(engine.ok()) << engine.child().output();
    reridtest::Outcome attached = engine.step("attach");
    ASSERT_EQ(attached.rc, 0);
    EXPECT_EQ(attached.detail, "created created created created ");
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    attached = gpa.step("attach");
    ASSERT_EQ(attached.rc, 0);
    EXPECT_EQ(attached.detail, "opened opened opened opened ");
    ASSERT_EQ(engine.step("sems").rc, 0);

    QRXDOSMessageQueue gpaCmd, aevcCmd, aevcMsg;
    open(gpaCmd, "gpaosicmdpipe");
    open(aevcCmd, "aevcosicmdpipe");
    open(aevcMsg, "aevcosimsgpipe");

    // Nobody reads the GPA command pipe: five whole records fit, the sixth not.
    fjkdint_s record;
    std::memset(&record, 'x', sizeof record);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(q_write_pipe(&gpaCmd, &record, FJK_DINT_SIZE), 0) << i;
    EXPECT_EQ(q_write_pipe(&gpaCmd, &record, FJK_DINT_SIZE), 8);
    EXPECT_EQ(gpaCmd.getLastError(), MSGQ_RC_NO_SPACE);

    // A message record with data length 0: a 127-byte message, the length word
    // 127 and the 123 record bytes before the data; the AEVC message semaphore
    // is released.
    QRXOSSemaphore aevcM;
    ASSERT_EQ(aevcM.open(objectName("qrxgpaaevcosimsem").c_str()), 0);
    EXPECT_EQ(aevcM.getCount(), 0);
    ASSERT_EQ(engine.step("writem 0").rc, 0);
    EXPECT_EQ(aevcM.getCount(), 1);
    char raw[FJK_PIPE_ENVELOPE] = {};
    const long n = aevcMsg.msgrcv(reinterpret_cast<Mesg*>(raw), FJK_DINT_SIZE, 0, 0, 5000);
    ASSERT_EQ(n, 127);
    int32_t type, lengthWord;
    int16_t used, dataLength;
    std::memcpy(&type, raw, 4);
    std::memcpy(&lengthWord, raw + 4, 4);
    std::memcpy(&used, raw + 8 + 2, 2);
    std::memcpy(&dataLength, raw + 8 + 123, 2);
    EXPECT_EQ(type, FJK_PIPE_MSG_TYPE);
    EXPECT_EQ(lengthWord, 127);
    EXPECT_EQ(used, 123);
    EXPECT_EQ(dataLength, 0);
    EXPECT_EQ(raw[8 + 122], 'm');

    // The whole command record of the engine, and its semaphore.
    ASSERT_EQ(engine.step("writec").rc, 0);
    fjkdint_s got;
    std::memset(&got, 0x55, sizeof got);
    ASSERT_EQ(q_read_pipe(&aevcCmd, &got, FJK_DINT_SIZE), 0);
    EXPECT_EQ(got.name2[0], 'c');
    EXPECT_EQ(got.data[FJK_DINT_DATA_SIZE - 5], 'c');
    EXPECT_EQ(std::memcmp(got.data + FJK_DINT_DATA_SIZE - 4, "\0\0\0\0", 4), 0);  // did not travel

    // Reading an empty pipe gives -1 at once.
    const long long start = zibol::test::nowMs();
    EXPECT_EQ(q_read_pipe(&aevcCmd, &got, FJK_DINT_SIZE), -1);
    EXPECT_LT(zibol::test::nowMs() - start, 500);

    // The engine's command read: a record, then an empty pipe.
    ASSERT_EQ(gpaCmd.flush(), 0);
    ASSERT_EQ(q_write_pipe(&gpaCmd, &record, FJK_DINT_SIZE), 0);
    reridtest::Outcome r = engine.step("readc");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.detail, "index_no=99");
    EXPECT_EQ(engine.step("readc").rc, -1);
}

TEST_F(OsiPipes, AFailedAttachEndsTheProcessWithItsAbendCode) {
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    // An object of another kind under the queue lock's name makes the open fail.
    QRXOSNamedSharedMemory squatter;
    ASSERT_NE(squatter.create((objectName("aevcosicmdpipe") + "/QueueSema").c_str(), 4096), nullptr);
    gpa.send("attach");
    int status = 0;
    ASSERT_TRUE(gpa.child().wait(20s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 12) << status;
    EXPECT_NE(diag().find("110 - create pipe OSI_M failed"), std::string::npos) << diag();
    squatter.close();
}

}  // namespace
