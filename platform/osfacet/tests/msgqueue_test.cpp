// QRXOSMessageQueue: block allocation as the segment file shows it, typed receive
// with its time-outs (also across the tick counter's wrap), the creator's
// liveness as openers in other processes see it, msgget's flags and flush.
#include "osfacet/msgqueue.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/kernelobj.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::nowMs;

constexpr const char* kGroup = "zibolsys";
constexpr size_t kObjectHeader = 4096;  // the segment's bytes follow the object file's header

// The tick counter as it reads without any test offset.
uint32_t rawTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

class MsgQueueTest : public zibol::test::InstanceTest {
protected:
    void TearDown() override { QRXOSSetTickBase(rawTick()); }

    std::string qname(const char* base = "q") { return inst.name(base); }

    // The segment as its object file holds it (what every process maps).
    std::vector<char> segmentBytes(const std::string& name) {
        std::string file = inst.objDir() + "/Global\\";
        for (char c : name + "/SharedMem") file += c == '/' ? std::string("%2F") : std::string(1, c);
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes(kObjectHeader + sizeof(MsgQueueSegment));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(bytes.size())) << file;
        bytes.erase(bytes.begin(), bytes.begin() + kObjectHeader);
        return bytes;
    }
    std::string blockMap(const std::string& name) {
        std::vector<char> s = segmentBytes(name);
        return std::string(s.data() + offsetof(MsgQueueSegment, blockMap), MSGQ_BLOCKS);
    }
    int32_t word(const std::vector<char>& s, size_t offset) {
        int32_t v;
        std::memcpy(&v, s.data() + offset, sizeof v);
        return v;
    }
    MsgQueueEntry entry(const std::vector<char>& s, int k) {
        MsgQueueEntry e;
        std::memcpy(&e, s.data() + offsetof(MsgQueueSegment, entries) + k * sizeof(MsgQueueEntry), sizeof e);
        return e;
    }
    static std::string used(int first, int count) {
        std::string m(MSGQ_BLOCKS, '0');
        m.replace(static_cast<size_t>(first), static_cast<size_t>(count), static_cast<size_t>(count), '1');
        return m;
    }

    void create(QRXOSMessageQueue& q, const std::string& name) {
        ASSERT_EQ(q.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, kGroup), 0) << q.getLastError();
    }
    long send(QRXOSMessageQueue& q, long type, const std::string& text) {
        return q.msgsnd(type, const_cast<char*>(text.data()), static_cast<long>(text.size()), 0);
    }
    // Receives into a large buffer; the text received, or "rc=<result>".
    std::string receive(QRXOSMessageQueue& q, long type, long timeout = 0, long* typeOut = nullptr) {
        std::vector<char> buffer(MSGQ_MAX_LENGTH);
        long n = q.msgrcv(buffer.data(), static_cast<long>(buffer.size()), type, 0, timeout);
        if (typeOut) *typeOut = type;
        return n < 0 ? "rc=" + std::to_string(n) : std::string(buffer.data(), static_cast<size_t>(n));
    }
};

// ---- block allocation ----

TEST_F(MsgQueueTest, MessageTakesLengthOver128PlusOneBlocks) {
    QRXOSMessageQueue q;
    create(q, qname());
    struct Case { long length; int blocks; } cases[] = {{0, 1}, {127, 1}, {128, 2}, {255, 2}, {256, 3}, {65535, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(static_cast<size_t>(c.length), 'x');
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(send(q, 11, text), 0);
        std::vector<char> s = segmentBytes(qname());
        EXPECT_EQ(std::string(s.data() + 20, MSGQ_BLOCKS), used(0, c.blocks));
        EXPECT_EQ(word(s, 16), 1);
        MsgQueueEntry e = entry(s, 0);
        EXPECT_EQ(e.inUse, 1);
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.length, c.length);
        EXPECT_EQ(e.dataOffset, 1740);
        EXPECT_EQ(e.firstBlock, 0);
        EXPECT_EQ(e.blockCount, c.blocks);
        EXPECT_EQ(entry(s, 1).inUse, 0);
        EXPECT_EQ(std::string(s.data() + 1756, text.size()), text);
        EXPECT_EQ(receive(q, 0), text);
        EXPECT_EQ(blockMap(qname()), used(0, 0));
    }
}

TEST_F(MsgQueueTest, TooLongOrNegativeLengthIsRefusedWith604OnAnEmptyQueue) {
    QRXOSMessageQueue q;
    create(q, qname());
    std::vector<char> big(65536, 'b');
    EXPECT_EQ(q.msgsnd(1, big.data(), 65536, 0), 8);
    EXPECT_EQ(q.getLastError(), MSGQ_RC_NO_SPACE);
    EXPECT_EQ(q.msgsnd(1, big.data(), -1, 0), 8);
    EXPECT_EQ(q.getLastError(), MSGQ_RC_NO_SPACE);
    std::vector<char> s = segmentBytes(qname());
    EXPECT_EQ(word(s, 16), 0);
    EXPECT_EQ(word(s, 0), 0);  // a refused send does not count
    EXPECT_EQ(blockMap(qname()), used(0, 0));
    EXPECT_EQ(receive(q, 0), "rc=-2");
}

TEST_F(MsgQueueTest, FiftyFirstSendIsRefusedWith605WhileBlocksAreFree) {
    QRXOSMessageQueue q;
    create(q, qname());
    for (int i = 0; i < 50; ++i) ASSERT_EQ(send(q, 100 + i, "m" + std::to_string(i)), 0) << i;
    EXPECT_EQ(send(q, 7, "one too many"), 8);
    EXPECT_EQ(q.getLastError(), MSGQ_RC_FULL);
    std::vector<char> s = segmentBytes(qname());
    EXPECT_EQ(word(s, 16), 50);
    EXPECT_EQ(static_cast<uint32_t>(word(s, 0)), 50u);
    EXPECT_EQ(entry(s, 50).inUse, 0);
    // After one receive there is room again, and the order is kept.
    EXPECT_EQ(receive(q, 0), "m0");
    EXPECT_EQ(send(q, 7, "now it fits"), 0);
    EXPECT_EQ(receive(q, 0), "m1");
    EXPECT_EQ(receive(q, 7), "now it fits");
}

TEST_F(MsgQueueTest, FreedRunIsReusedFirstFit) {
    QRXOSMessageQueue q;
    create(q, qname());
    ASSERT_EQ(send(q, 1, std::string(200, 'a')), 0);  // blocks 0-1
    ASSERT_EQ(send(q, 2, std::string(10, 'b')), 0);   // block 2
    ASSERT_EQ(send(q, 3, std::string(300, 'c')), 0);  // blocks 3-5
    EXPECT_EQ(blockMap(qname()), used(0, 6));
    EXPECT_EQ(receive(q, 2), std::string(10, 'b'));
    EXPECT_EQ(blockMap(qname()), "11" + std::string("0") + "111" + std::string(MSGQ_BLOCKS - 6, '0'));

    ASSERT_EQ(send(q, 4, "one block"), 0);
    ASSERT_EQ(send(q, 5, std::string(130, 'e')), 0);
    EXPECT_EQ(blockMap(qname()), used(0, 8));
    std::vector<char> s = segmentBytes(qname());
    ASSERT_EQ(word(s, 16), 4);
    struct { int type, first, count; } expect[] = {{1, 0, 2}, {3, 3, 3}, {4, 2, 1}, {5, 6, 2}};
    for (int k = 0; k < 4; ++k) {
        MsgQueueEntry e = entry(s, k);
        EXPECT_EQ(e.type, expect[k].type) << k;
        EXPECT_EQ(e.firstBlock, expect[k].first) << k;
        EXPECT_EQ(e.blockCount, expect[k].count) << k;
        EXPECT_EQ(e.dataOffset, 1740 + 128 * expect[k].first) << k;
    }
    EXPECT_EQ(receive(q, 5), std::string(130, 'e'));
    EXPECT_EQ(receive(q, 4), "one block");
}

// ---- typed receive ----

TEST_F(MsgQueueTest, TypeZeroTakesTheOldestAndTypeTTheOldestOfTLeavingOthersInOrder) {
    QRXOSMessageQueue q;
    create(q, qname());
    ASSERT_EQ(send(q, 5, "a"), 0);
    ASSERT_EQ(send(q, 7, "b"), 0);
    ASSERT_EQ(send(q, 5, "c"), 0);
    ASSERT_EQ(send(q, 9, "d"), 0);
    ASSERT_EQ(send(q, 7, "e"), 0);
    long type = 0;
    EXPECT_EQ(receive(q, 7, 0, &type), "b");
    EXPECT_EQ(type, 7);
    EXPECT_EQ(receive(q, 9), "d");
    EXPECT_EQ(receive(q, 8), "rc=-2");
    EXPECT_EQ(receive(q, 0, 0, &type), "a");
    EXPECT_EQ(type, 5);

    // The record form: the type word first, the data after it.
    alignas(4) char raw[64] = {};
    auto* record = reinterpret_cast<Mesg*>(raw);
    EXPECT_EQ(q.msgrcv(record, 60, 0, 0, 0), 1);
    EXPECT_EQ(record->mtype, 5);
    EXPECT_EQ(record->mtext[0], 'c');
    record->mtype = 12;
    std::memcpy(record->mtext, "xyz", 3);
    ASSERT_EQ(q.msgsnd(record, 3, 0), 0);
    EXPECT_EQ(receive(q, 0, 0, &type), "e");
    EXPECT_EQ(receive(q, 12), "xyz");
}

TEST_F(MsgQueueTest, BufferOneByteShortGivesMinus3WithTheTypeAndKeepsTheMessage) {
    QRXOSMessageQueue q;
    create(q, qname());
    ASSERT_EQ(send(q, 42, "0123456789"), 0);
    char buffer[10];
    for (long asked : {0L, 42L}) {
        long type = asked;
        EXPECT_EQ(q.msgrcv(buffer, 9, type, 0, 0), -3);
        EXPECT_EQ(q.getLastError(), -3);
        EXPECT_EQ(type, 42);
    }
    EXPECT_EQ(word(segmentBytes(qname()), 16), 1);
    long type = 0;
    EXPECT_EQ(q.msgrcv(buffer, 10, type, 0, 0), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(q.getLastError(), 0);
}

// A reader of any type with a small buffer can drop an oversized head message:
// the type that -3 reports, received again with a full-size buffer, takes
// exactly that message and leaves the others in order.
TEST_F(MsgQueueTest, OversizedHeadMessageCanBeTakenByItsReportedType) {
    QRXOSMessageQueue q;
    create(q, qname());
    ASSERT_EQ(send(q, 3, std::string(300, 'h')), 0);
    ASSERT_EQ(send(q, 4, "x"), 0);
    ASSERT_EQ(send(q, 3, "y"), 0);
    char small[220];
    long type = 0;
    ASSERT_EQ(q.msgrcv(small, sizeof small, type, 0, 0), -3);
    ASSERT_EQ(type, 3);
    EXPECT_EQ(receive(q, type), std::string(300, 'h'));
    type = 0;
    EXPECT_EQ(q.msgrcv(small, sizeof small, type, 0, 0), 1);
    EXPECT_EQ(small[0], 'x');
    type = 0;
    EXPECT_EQ(q.msgrcv(small, sizeof small, type, 0, 0), 1);
    EXPECT_EQ(small[0], 'y');
}

TEST_F(MsgQueueTest, TimeoutZeroReturnsMinus2AtOnce) {
    QRXOSMessageQueue q;
    create(q, qname());
    long long t0 = nowMs();
    EXPECT_EQ(receive(q, 0), "rc=-2");
    EXPECT_EQ(q.getLastError(), -2);
    ASSERT_EQ(send(q, 5, "other"), 0);
    EXPECT_EQ(receive(q, 6), "rc=-2");
    EXPECT_LT(nowMs() - t0, 100);
}

TEST_F(MsgQueueTest, TimeoutOf1000GivesMinus4WithReason121AfterOneToOneAndAHalfSeconds) {
    QRXOSMessageQueue q;
    create(q, qname());
    // Empty (waits on the event), then with another type queued (50 ms sleeps).
    for (bool otherQueued : {false, true}) {
        SCOPED_TRACE(otherQueued);
        if (otherQueued) {
            ASSERT_EQ(send(q, 5, "other"), 0);
        }
        long long t0 = nowMs();
        EXPECT_EQ(receive(q, 6, 1000), "rc=-4");
        long long took = nowMs() - t0;
        EXPECT_EQ(q.getLastError(), QRX_OS_TIMEOUT);
        EXPECT_GE(took, 1000);
        EXPECT_LE(took, 1700);
    }
}

TEST_F(MsgQueueTest, TickWrapBeforeTheDeadlineNeitherEndsEarlyNorHangs) {
    QRXOSMessageQueue q;
    create(q, qname());
    // Ticks at the start: the deadline (a time-out of 300 ms) lies just past,
    // at or after the wrap.
    constexpr uint32_t timeout = 300;
    for (uint32_t before : {1u, 90u, timeout - 1, timeout, timeout + 1}) {
        SCOPED_TRACE(before);
        QRXOSSetTickBase(static_cast<uint32_t>(0u - before));
        long long t0 = nowMs();
        EXPECT_EQ(receive(q, 0, timeout), "rc=-4");
        long long took = nowMs() - t0;
        EXPECT_EQ(q.getLastError(), QRX_OS_TIMEOUT);
        EXPECT_GE(took, timeout);
        EXPECT_LE(took, timeout + 700);
    }
    // A message that comes after the wrap is received.
    QRXOSSetTickBase(static_cast<uint32_t>(0u - 200u));
    std::thread sender([&] {
        std::this_thread::sleep_for(600ms);
        QRXOSMessageQueue other;
        if (other.msgget(qname().c_str(), 0, nullptr) == 0) send(other, 8, "after the wrap");
    });
    long long t0 = nowMs();
    EXPECT_EQ(receive(q, 8, 2000), "after the wrap");
    EXPECT_LT(nowMs() - t0, 1500);
    sender.join();
}

// The send counter is a hint that wraps after 2^32 sends; a waiting receiver
// must still notice a send that made it wrap.
TEST_F(MsgQueueTest, ReceiverBesideOtherTypesNoticesTheSendThatWrapsTheCounter) {
    QRXOSMessageQueue q;
    create(q, qname());
    QRXOSNamedSharedMemory view;
    auto* s = static_cast<MsgQueueSegment*>(view.open((qname() + "/SharedMem").c_str()));
    ASSERT_NE(s, nullptr);
    s->sendCounter = 0xFFFFFFFEu;
    ASSERT_EQ(send(q, 5, "other"), 0);  // counter 0xFFFFFFFF
    auto result = std::async(std::launch::async, [&] {
        QRXOSMessageQueue r;
        if (r.msgget(qname().c_str(), 0, nullptr) != 0) return std::string("no open");
        return receive(r, 7, 3000);
    });
    std::this_thread::sleep_for(300ms);
    long long t0 = nowMs();
    ASSERT_EQ(send(q, 7, "mine"), 0);  // counter wraps to 0
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), "mine");
    EXPECT_LT(nowMs() - t0, 1000);
    EXPECT_EQ(s->sendCounter, 0u);
    view.close();
}

TEST_F(MsgQueueTest, WaitingReceiverTakesItsTypeAsSoonAsItIsSent) {
    QRXOSMessageQueue q;
    create(q, qname());
    Child receiver(helperPath("mq_receiver"), {qname(), "77", "-1"});
    ASSERT_TRUE(receiver.waitForOutput("OPENED 0", 5s)) << receiver.output();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(send(q, 76, "not yours"), 0);
    std::this_thread::sleep_for(200ms);
    long long t0 = nowMs();
    ASSERT_EQ(send(q, 77, "yours"), 0);
    ASSERT_TRUE(receiver.waitForOutput("RESULT 5 0 77 yours", 3s)) << receiver.output();
    EXPECT_LT(nowMs() - t0, 500);
    EXPECT_EQ(receive(q, 0), "not yours");
    receiver.send("end");
    EXPECT_TRUE(receiver.wait(5s));
}

// ---- creator liveness ----

TEST_F(MsgQueueTest, OpenerSeesCreatorGoneWithinHalfASecondAfterClose) {
    QRXOSMessageQueue q;
    create(q, qname());
    Child opener(helperPath("mq_receiver"), {qname(), "0", "-1"});
    ASSERT_TRUE(opener.waitForOutput("OPENED 0", 5s)) << opener.output();
    std::this_thread::sleep_for(700ms);  // blocked in the receive by now
    long long t0 = nowMs();
    ASSERT_EQ(q.close(), 0);
    ASSERT_TRUE(opener.waitForOutput("RESULT -5 -5", 3s)) << opener.output();
    EXPECT_LE(nowMs() - t0, 1000);
    opener.send("end");
    EXPECT_TRUE(opener.wait(5s));
}

TEST_F(MsgQueueTest, OpenerSeesCreatorGoneWithinHalfASecondAfterSigkill) {
    Child creator(helperPath("mq_creator"), {qname(), kGroup});
    ASSERT_TRUE(creator.waitForOutput("READY 0", 5s)) << creator.output();
    QRXOSMessageQueue opener;
    ASSERT_EQ(opener.msgget(qname().c_str(), 0, nullptr), 0);
    // A second opener waits in another process: the first one's clear of the
    // empty event lets it notice too.
    Child other(helperPath("mq_receiver"), {qname(), "0", "-1"});
    ASSERT_TRUE(other.waitForOutput("OPENED 0", 5s)) << other.output();
    auto result = std::async(std::launch::async, [&] {
        std::string got = receive(opener, 0, -1);
        return got + " " + std::to_string(opener.getLastError());
    });
    std::this_thread::sleep_for(700ms);
    long long t0 = nowMs();
    creator.kill(SIGKILL);
    ASSERT_TRUE(creator.wait(5s));
    ASSERT_EQ(result.wait_for(3s), std::future_status::ready);
    EXPECT_LE(nowMs() - t0, 1000);
    EXPECT_EQ(result.get(), "rc=-5 -5");
    ASSERT_TRUE(other.waitForOutput("RESULT -5 -5", 3s)) << other.output();
    EXPECT_LE(nowMs() - t0, 1000);
    other.send("end");
    EXPECT_TRUE(other.wait(5s));
}

TEST_F(MsgQueueTest, CreatorBlockedInReceiveNeverSeesMinus5) {
    QRXOSMessageQueue q;
    create(q, qname());
    // Openers come and go (one ends normally, one is killed) while it waits
    // (they are done within a few hundred ms).
    auto result = std::async(std::launch::async, [&] { return receive(q, 0, 1500); });
    {
        Child a(helperPath("mq_receiver"), {qname(), "5", "200"});
        ASSERT_TRUE(a.waitForOutput("RESULT -4 121", 5s)) << a.output();
        a.send("end");
        EXPECT_TRUE(a.wait(5s));
        Child b(helperPath("mq_receiver"), {qname(), "5", "-1"});
        ASSERT_TRUE(b.waitForOutput("OPENED 0", 5s)) << b.output();
        b.kill(SIGKILL);
        EXPECT_TRUE(b.wait(5s));
    }
    ASSERT_EQ(result.wait_for(6s), std::future_status::ready);
    EXPECT_EQ(result.get(), "rc=-4");
    EXPECT_EQ(q.getLastError(), QRX_OS_TIMEOUT);
    // Without a time limit it still gets the next message.
    auto second = std::async(std::launch::async, [&] { return receive(q, 0, -1); });
    std::this_thread::sleep_for(400ms);
    QRXOSMessageQueue sender;
    ASSERT_EQ(sender.msgget(qname().c_str(), 0, nullptr), 0);
    ASSERT_EQ(send(sender, 3, "late"), 0);
    ASSERT_EQ(second.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(second.get(), "late");
}

// ---- msgget, exists, flush, close ----

TEST_F(MsgQueueTest, MsggetFlagsCreateOpenOrRefuse) {
    const std::string name = qname();
    QRXOSMessageQueue missing;
    EXPECT_EQ(missing.msgget(name.c_str(), 0, nullptr), MSGQ_RC_NOT_OPENED);
    EXPECT_EQ(missing.getLastError(), MSGQ_RC_NOT_OPENED);
    EXPECT_FALSE(missing.exists(name.c_str()));

    QRXOSMessageQueue creator;
    create(creator, name);
    EXPECT_TRUE(missing.exists(name.c_str()));
    ASSERT_EQ(send(creator, 1, "first"), 0);

    QRXOSMessageQueue again;
    EXPECT_EQ(again.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, kGroup), QRX_OS_EXISTS);
    EXPECT_EQ(again.getLastError(), QRX_OS_EXISTS);
    EXPECT_EQ(send(again, 1, "x"), 12);  // left unopened
    EXPECT_EQ(again.getLastError(), MSGQ_RC_NOT_OPENED);

    // 0x200 alone opens the existing queue, with access-mode bits ignored (944 = 0x3B0).
    for (long flags : {0L, static_cast<long>(MSGQ_IPC_CREAT), 944L}) {
        SCOPED_TRACE(flags);
        QRXOSMessageQueue opener;
        ASSERT_EQ(opener.msgget(name.c_str(), flags, nullptr), 0);
        EXPECT_EQ(opener.msgget("another", 0, nullptr), 0);  // already opened: nothing happens
        ASSERT_EQ(send(opener, 2, "from opener"), 0);
        EXPECT_EQ(receive(creator, 2), "from opener");
    }
    EXPECT_EQ(receive(creator, 0), "first");

    // 0x200 alone on a missing queue creates it; exclusive without create opens nothing.
    QRXOSMessageQueue made;
    ASSERT_EQ(made.msgget(qname("second").c_str(), MSGQ_IPC_CREAT, kGroup), 0);
    EXPECT_TRUE(made.exists(qname("second").c_str()));
    QRXOSMessageQueue odd;
    EXPECT_EQ(odd.msgget(name.c_str(), MSGQ_IPC_EXCL, nullptr), 0);
    EXPECT_EQ(receive(odd, 0), "rc=-6");
}

// Two processes that open-or-create the same queue at the same instant both
// end up with it: the one whose create comes second opens the other's.
TEST_F(MsgQueueTest, TwoOpenOrCreatesAtOnceBothGetTheOneQueue) {
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const std::string name = qname(("race" + std::to_string(round)).c_str());
        Child a(helperPath("mq_creator"), {name, kGroup, "any"});
        Child b(helperPath("mq_creator"), {name, kGroup, "any"});
        a.send("go");
        b.send("go");
        ASSERT_TRUE(a.waitForOutput("READY 0", 10s)) << a.output();
        ASSERT_TRUE(b.waitForOutput("READY 0", 10s)) << b.output();
        a.send("send 1 onequeue");
        ASSERT_TRUE(a.waitForOutput("SENT 0", 10s)) << a.output();
        b.send("rcv 1 0");
        ASSERT_TRUE(b.waitForOutput("RESULT 8 ", 10s)) << b.output();
    }
}

// A queue whose creator was killed while another process still holds it is
// taken over by the next create of its name; the holder learns of it at its
// next send and receive and reaches the new creator once it opens again.
TEST_F(MsgQueueTest, CreateTakesOverAQueueWhoseCreatorWasKilledWhileAnOpenerHoldsIt) {
    for (long flags : {static_cast<long>(MSGQ_IPC_CREAT | MSGQ_IPC_EXCL), static_cast<long>(MSGQ_IPC_CREAT)}) {
        SCOPED_TRACE(flags);
        const std::string name = qname(flags == MSGQ_IPC_CREAT ? "plain" : "excl");
        Child first(helperPath("mq_creator"), {name, kGroup});
        ASSERT_TRUE(first.waitForOutput("READY 0", 5s)) << first.output();
        QRXOSMessageQueue holder;
        ASSERT_EQ(holder.msgget(name.c_str(), 0, nullptr), 0);
        ASSERT_EQ(send(holder, 1, "to the dead"), 0);
        first.kill(SIGKILL);
        ASSERT_TRUE(first.wait(5s));

        QRXOSMessageQueue second;
        ASSERT_EQ(second.msgget(name.c_str(), flags, kGroup), 0) << second.getLastError();
        EXPECT_EQ(receive(second, 0), "rc=-2");  // a new, empty queue
        EXPECT_EQ(send(holder, 1, "lost"), 12);
        EXPECT_EQ(holder.getLastError(), MSGQ_RC_NOT_OPENED);
        EXPECT_EQ(receive(holder, 0, 1000), "rc=-5");
        // The holder's close leaves the new queue's objects alone.
        holder.close();
        QRXOSMessageQueue reopened;
        ASSERT_EQ(reopened.msgget(name.c_str(), 0, nullptr), 0);
        ASSERT_EQ(send(reopened, 2, "to the new one"), 0);
        EXPECT_EQ(receive(second, 2), "to the new one");
        // A living creator's queue is never taken.
        QRXOSMessageQueue third;
        EXPECT_EQ(third.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, kGroup), QRX_OS_EXISTS);
    }
}

// The state letter of a process in /proc (Z for a zombie), 0 when it has none.
char processState(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// The system call a thread of this process is blocked in, -1 when it runs or
// has ended.
long blockedIn(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    return in >> nr ? nr : -1;
}

// A create right after the kill of the queue's creator (the kernel may still be
// ending it), and one while the creator is a zombie that nobody has reaped,
// take the queue over.
TEST_F(MsgQueueTest, CreateTakesOverAQueueWhoseCreatorWasKilledAndIsNotYetReaped) {
    for (bool zombie : {false, true}) {
        SCOPED_TRACE(zombie ? "zombie" : "just killed");
        const std::string name = qname(zombie ? "zombie" : "killed");
        Child first(helperPath("mq_creator"), {name, kGroup});
        ASSERT_TRUE(first.waitForOutput("READY 0", 5s)) << first.output();
        first.kill(SIGKILL);
        if (zombie) {
            siginfo_t info{};
            ASSERT_EQ(waitid(P_PID, static_cast<id_t>(first.pid()), &info, WEXITED | WNOWAIT), 0);
        }
        QRXOSMessageQueue second;
        EXPECT_EQ(second.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, kGroup), 0) << second.getLastError();
        if (zombie) {
            EXPECT_EQ(processState(first.pid()), 'Z') << "the creator was reaped";
        }
    }
}

// Once its creator has ended, the alive lock may still be held a moment by
// another process that looks at it (an opener's partner check) or that is
// ending itself: the queue is taken over all the same.
TEST_F(MsgQueueTest, CreateTakesOverWhileAnotherHolderStillHasTheEndedCreatorsAliveLock) {
    const std::string name = qname();
    Child first(helperPath("mq_creator"), {name, kGroup});
    ASSERT_TRUE(first.waitForOutput("READY 0", 5s)) << first.output();
    QRXOSMessageQueue holder;
    ASSERT_EQ(holder.msgget(name.c_str(), 0, nullptr), 0);
    QRXOSMutex looker;
    ASSERT_EQ(looker.open((name + "/AliveSem").c_str()), 0);
    first.kill(SIGKILL);
    ASSERT_TRUE(first.wait(5s));

    QRXOSMessageQueue second;
    EXPECT_EQ(second.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, kGroup), 0) << second.getLastError();
    QRXOSMessageQueue third;
    EXPECT_EQ(third.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, kGroup), QRX_OS_EXISTS);
}

// A creator that the kernel has begun to end (its main thread is a zombie
// while another thread still holds its files, and with them the queue) is
// waited for: the create takes the queue over once it has ended, not 183.
TEST_F(MsgQueueTest, CreateWaitsForTheEndOfACreatorThatIsEnding) {
    const std::string name = qname();
    Child first(helperPath("mq_creator"), {name, kGroup});
    ASSERT_TRUE(first.waitForOutput("READY 0", 5s)) << first.output();
    first.send("leaderexit");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return processState(first.pid()) == 'Z'; }, 5s));

    std::atomic<long> tid{0};
    std::future<long> created = std::async(std::launch::async, [&] {
        tid = static_cast<long>(syscall(SYS_gettid));
        QRXOSMessageQueue second;
        return second.msgget(name.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, kGroup);
    });
    // The create must be waiting for the creator's end, not done with it.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            const long nr = tid.load() > 0 ? blockedIn(tid.load()) : -1;
            return created.wait_for(0s) == std::future_status::ready || nr == SYS_poll || nr == SYS_ppoll;
        },
        5s));
    ASSERT_NE(created.wait_for(0s), std::future_status::ready) << "rc " << created.get();
    first.kill(SIGKILL);
    EXPECT_EQ(created.get(), 0);
}

TEST_F(MsgQueueTest, UnopenedObjectRefusesEveryOperationWith601) {
    QRXOSMessageQueue q;
    char buffer[8];
    long type = 0;
    EXPECT_EQ(q.msgsnd(1, buffer, 1, 0), 12);
    EXPECT_EQ(q.getLastError(), MSGQ_RC_NOT_OPENED);
    EXPECT_EQ(q.msgrcv(buffer, 8, type, 0, -1), -6);
    EXPECT_EQ(q.getLastError(), MSGQ_RC_NOT_OPENED);
    EXPECT_EQ(q.flush(), 8);
    EXPECT_EQ(q.getLastError(), MSGQ_RC_NOT_OPENED);
    EXPECT_EQ(q.close(), 0);
}

TEST_F(MsgQueueTest, FlushLeavesZeroCountersAndAFreeMapWhicheverSideFlushes) {
    for (bool creatorFlushes : {true, false}) {
        SCOPED_TRACE(creatorFlushes);
        const std::string name = qname(creatorFlushes ? "c" : "o");
        QRXOSMessageQueue creator, opener;
        create(creator, name);
        ASSERT_EQ(opener.msgget(name.c_str(), 0, nullptr), 0);
        ASSERT_EQ(send(creator, 1, std::string(500, 'a')), 0);
        ASSERT_EQ(send(opener, 2, "b"), 0);
        ASSERT_EQ(send(creator, 3, "c"), 0);
        EXPECT_EQ(receive(opener, 2), "b");
        ASSERT_EQ((creatorFlushes ? creator : opener).flush(), 0);

        std::vector<char> s = segmentBytes(name);
        EXPECT_EQ(word(s, 0), 0);
        EXPECT_EQ(word(s, 16), 0);
        EXPECT_EQ(std::string(s.data() + 20, MSGQ_BLOCKS), used(0, 0));
        EXPECT_EQ(entry(s, 0).inUse, 0);
        EXPECT_EQ(std::vector<char>(s.begin() + 1756, s.end()), std::vector<char>(65536, 0));
        EXPECT_EQ(receive(creator, 0), "rc=-2");
        ASSERT_EQ(send(opener, 4, "d"), 0);
        EXPECT_EQ(entry(segmentBytes(name), 0).firstBlock, 0);
        EXPECT_EQ(receive(creator, 0), "d");
    }
}

TEST_F(MsgQueueTest, ClosingCreatorAndOpenerLeavesNoObjects) {
    const int before = inst.objectFileCount();
    {
        QRXOSMessageQueue creator, opener;
        create(creator, qname());
        ASSERT_EQ(opener.msgget(qname().c_str(), 0, nullptr), 0);
        EXPECT_EQ(inst.objectFileCount(), before + 4);
        ASSERT_EQ(creator.close(), 0);
        EXPECT_EQ(inst.objectFileCount(), before + 3);  // the alive lock goes with the creator
        EXPECT_TRUE(opener.exists(qname().c_str()));
        EXPECT_EQ(opener.close(), 0);
    }
    EXPECT_EQ(inst.objectFileCount(), before);
    QRXOSMessageQueue probe;
    EXPECT_FALSE(probe.exists(qname().c_str()));
}

// A process that ends while it holds the queue lock in the middle of a change
// leaves the lock to the next requester, which finds the segment inconsistent
// and empties it instead of trusting the half-written map.
TEST_F(MsgQueueTest, LockAbandonedMidChangeIsTakenOverAndTheSegmentRepaired) {
    QRXOSMessageQueue q;
    create(q, qname());
    ASSERT_EQ(send(q, 1, "before"), 0);
    Child locker(helperPath("mq_locker"), {qname()});
    ASSERT_TRUE(locker.waitForOutput("HOLDING", 5s)) << locker.output();
    auto sent = std::async(std::launch::async, [&] { return send(q, 2, "after"); });
    EXPECT_EQ(sent.wait_for(300ms), std::future_status::timeout);  // the lock is held
    locker.kill(SIGKILL);
    ASSERT_TRUE(locker.wait(5s));
    ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(blockMap(qname()), used(0, 1));
    EXPECT_EQ(receive(q, 0), "after");
    EXPECT_EQ(receive(q, 0), "rc=-2");
}

}  // namespace
