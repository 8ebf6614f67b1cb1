// The log server's reply on a full return queue, in this process: one retry
// after 100 ms, which works when a reader made room and otherwise gives up.
#include <thread>

#include "logtest.h"
#include "loglibry/zaru.h"
#include "osfacet/msgqueue.h"

using namespace logtest;

TEST(ZaruReplyQueue, AFullReturnQueueIsTriedOnceMoreAfterAHundredMilliseconds) {
    zibol::test::Instance inst;
    QRXOSMessageQueue queue;
    ASSERT_EQ(queue.msgget(inst.name("LOG_RET_QUEUE").c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys"), 0);
    char filler[16] = {};
    // Fills the queue until a send is refused. The fillers have type 1, so the read for type 4242
    // further down passes over them.
    while (queue.msgsnd(1, filler, sizeof(filler), 0) == 0) {
    }

    // Nobody reads yet, so the first try and the retry both fail, which gives 4.
    EXPECT_EQ(ZaruPutReturnCode(&queue, 4242, 77, 0, ZARU_REPLY_DATABASE), 4);

    // The reader takes one filler after about 20 ms, inside the 100 ms pause: the first try still
    // meets a full queue and the retry finds room.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buffer[16];
        long type = 1;
        queue.msgrcv(buffer, sizeof(buffer), type, 0, 1000);
    });
    EXPECT_EQ(ZaruPutReturnCode(&queue, 4242, 78, 8, ZARU_REPLY_UNKNOWN), 0);
    reader.join();
    ZaruReply reply{};
    // The reply is queued under the requester's pid as its message type.
    long type = 4242;
    ASSERT_EQ(queue.msgrcv(&reply, sizeof(reply), type, 0, 0), static_cast<long>(sizeof(reply)));
    EXPECT_EQ(reply.pid, 4242);
    EXPECT_EQ(reply.requestId, 78);
    EXPECT_EQ(reply.rc, 8);
    EXPECT_EQ(reply.replyCode, ZARU_REPLY_UNKNOWN);

    // Without a queue the call gives 8 and makes no second try.
    EXPECT_EQ(ZaruPutReturnCode(nullptr, 4242, 79, 0, ZARU_REPLY_DATABASE), 8);

    auto base = traceRecords(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"));
    // One each from requests 77 and 78; the null queue adds none.
    EXPECT_EQ(withText(base, "Server - Cannot write to Return Queue - will try again").size(), 2u);
    EXPECT_EQ(withText(base, "Server - Cannot write to Return Queue - retry also failed. giving up!").size(), 1u);
    EXPECT_EQ(withText(base, "Server - Could write to Return Queue - retry worked!").size(), 1u);
    EXPECT_EQ(withText(base, "Server - Cannot write to Return Queue. No retry!").size(), 1u);
}
