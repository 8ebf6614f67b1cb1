// Message pipes between a client (the test) and a server process: typed
// replies, the read modes, a full pipe, and a server that goes away while a
// client waits.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemnapi/daemnapi.h"
#include "msgpipes/msgpipes.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::nowMs;

// The length counts its own four bytes as well as the data, so one data byte gives 5. A full
// record gives sizeof - 4 = 260, which the reads below pass in as their capacity.
struct Record {
    int32_t type;
    int32_t length;  // counted from here on
    char data[256];
};

// Works because Mesg has its type word at offset 0 and its payload at offset 4: the length field
// travels as the first four payload bytes. A field put before or between the two would break every
// call.
Mesg* mesg(Record& r) { return reinterpret_cast<Mesg*>(&r); }

// Only the first data byte is set; the rest of the message is zeros. Length 87, for example, sends
// the length word, that byte and 82 zero bytes.
Record request(int32_t type, int32_t length, char first) {
    Record r{};
    r.type = type;
    r.length = length;
    r.data[0] = first;
    return r;
}

// A stand-in daemon resolves the aliases; the daemon API is open.
class MsgPipes : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        daemon = Child(helperPath("inst_daemon"), {});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
        ASSERT_EQ(QRXDOpen(), 0);
    }
    // Runs after a failed assertion too, so it closes whichever of the three handles are set. A
    // successful close nulls the handle, which lets a test close its pipes itself.
    void TearDown() override {
        for (void** h : {&in, &out, &own})
            if (*h) close_msg_pipe(h);
    }
    // Starts the pipe server and opens its two pipes.
    void startServer() {
        // The argument "UM" makes the server create "UMIN" and "UMOUT". It prints "ready" only
        // after both exist, so the opens below cannot come too early.
        server = Child(helperPath("pipe_server"), {"UM"});
        ASSERT_TRUE(server.waitForOutput("ready", 10s)) << server.output();
        ASSERT_EQ(open_msg_pipe(const_cast<char*>("UMIN"), &in), 0) << pipelib_reason;
        ASSERT_EQ(open_msg_pipe(const_cast<char*>("UMOUT"), &out), 0) << pipelib_reason;
    }

    // For a restart while the client still holds its old pipes: in and out stay as they are, so
    // the test can try the stale handles before it replaces them.
    void startServerProcessOnly() {
        server = Child(helperPath("pipe_server"), {"UM"});
        ASSERT_TRUE(server.waitForOutput("ready", 10s)) << server.output();
    }

    Child daemon, server;
    void* in = nullptr;
    void* out = nullptr;
    void* own = nullptr;
};

TEST_F(MsgPipes, ClientReadsOnlyTheReplyOfItsOwnType) {
    startServer();
    Record r = request(4711, 87, 'x');
    ASSERT_EQ(write_msg_pipe(mesg(r), &in), 0);

    Record reply{};
    // For a read by type, the type selects the message. The length goes in as the capacity and
    // comes back as the length of the message taken.
    reply.type = 4711;
    reply.length = sizeof reply - 4;
    ASSERT_EQ(read_msg_pipe(mesg(reply), &out, QRXD_READ_WAIT, QRXD_READ_BY_TYPE), 0) << pipelib_reason;
    EXPECT_EQ(reply.type, 4711);
    // The length word plus the seven characters of "reply:x"; the server sends no terminator,
    // hence the explicit count in the comparison below.
    EXPECT_EQ(reply.length, 4 + 7);
    EXPECT_EQ(std::string(reply.data, 7), "reply:x");

    // The decoy of the other type is still there for its own reader.
    Record decoy{};
    decoy.type = 4712;
    decoy.length = sizeof decoy - 4;
    // The server writes the decoy before the reply, so it was passed over by the read above, not
    // merely late.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return read_msg_pipe(mesg(decoy), &out, QRXD_READ_NOWAIT, QRXD_READ_BY_TYPE) == 0; }, 5s));
    EXPECT_EQ(std::string(decoy.data, 5), "decoy");
}

TEST_F(MsgPipes, BadModesAndATypeOfZeroGive8WithoutTouchingThePipe) {
    ASSERT_EQ(create_msg_pipe(const_cast<char*>("OWN"), &own), 0) << pipelib_reason;
    Record r = request(7, 5, 'a');
    ASSERT_EQ(write_msg_pipe(mesg(r), &own), 0);

    Record got{};
    got.type = 7;
    got.length = sizeof got - 4;
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, static_cast<e_queue_read>(2), QRXD_READ_ANY_TYPE), 8);
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, static_cast<e_mtype_read>(2)), 8);
    // In the queue's msgrcv a type of 0 means any type, so a zero let through here would take the
    // message of type 7.
    got.type = 0;
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_BY_TYPE), 8);
    EXPECT_EQ(query_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_BY_TYPE), 8);
    EXPECT_EQ(got.length, static_cast<int32_t>(sizeof got - 4));

    // The message is still queued.
    got.type = 7;
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_BY_TYPE), 0);
    EXPECT_EQ(got.length, 5);
    EXPECT_EQ(got.data[0], 'a');
}

TEST_F(MsgPipes, AnEmptyPipeReadWithoutWaitGives5AndReasonMinus2) {
    ASSERT_EQ(create_msg_pipe(const_cast<char*>("OWN"), &own), 0);
    Record got{};
    got.length = sizeof got - 4;
    long long start = nowMs();
    // The pipe call turns the queue's "no message" result into 5 and leaves the -2 in
    // pipelib_reason.
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_ANY_TYPE), 5);
    EXPECT_LT(nowMs() - start, 400);
    EXPECT_EQ(pipelib_reason, -2);
    // The query form hands the queue's result itself back.
    EXPECT_EQ(query_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_ANY_TYPE), -2);
}

TEST_F(MsgPipes, APipeHolding50MessagesRefusesTheNextWith605) {
    ASSERT_EQ(create_msg_pipe(const_cast<char*>("OWN"), &own), 0);
    // Eight bytes need one block each (8 / 128 + 1 = 1), so 50 messages use 50 of the 512 blocks.
    // The message limit is therefore reached first, giving 605 and not 604 for lack of space.
    Record r = request(1, 8, 'm');
    for (int i = 0; i < 50; ++i) ASSERT_EQ(write_msg_pipe(mesg(r), &own), 0) << i;
    EXPECT_EQ(write_msg_pipe(mesg(r), &own), 8);
    EXPECT_EQ(pipelib_reason, 605);
    EXPECT_EQ(flush_msg_pipe(&own), 0);
    Record got{};
    got.length = sizeof got - 4;
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_ANY_TYPE), 5);
    EXPECT_EQ(write_msg_pipe(mesg(r), &own), 0);
}

TEST_F(MsgPipes, AMessageLongerThanTheRecordStaysQueued) {
    ASSERT_EQ(create_msg_pipe(const_cast<char*>("OWN"), &own), 0);
    Record r = request(3, 100, 'L');
    ASSERT_EQ(write_msg_pipe(mesg(r), &own), 0);
    Record got{};
    got.length = 50;
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_ANY_TYPE), 8);
    EXPECT_EQ(pipelib_reason, -3);
    // Restores the full capacity of 260; with 50 the same message of 100 would be refused again.
    got.length = sizeof got - 4;
    EXPECT_EQ(read_msg_pipe(mesg(got), &own, QRXD_READ_NOWAIT, QRXD_READ_ANY_TYPE), 0);
    EXPECT_EQ(got.length, 100);
}

TEST_F(MsgPipes, TheQueuedTypesAreListedOldestFirstAndADropTakesTheOldestOfItsTypeWhateverItsLength) {
    ASSERT_EQ(create_msg_pipe(const_cast<char*>("OWN"), &own), 0);
    EXPECT_EQ(msg_pipe_types(nullptr), std::vector<long>{});
    EXPECT_EQ(drop_msg_pipe(nullptr, 0), 8);
    for (int32_t type : {7, 9, 7}) {
        Record r = request(type, 200, static_cast<char>('0' + type));
        ASSERT_EQ(write_msg_pipe(mesg(r), &own), 0);
    }
    EXPECT_EQ(msg_pipe_types(&own), (std::vector<long>{7, 9, 7}));
    EXPECT_EQ(drop_msg_pipe(&own, 9), 0);
    EXPECT_EQ(msg_pipe_types(&own), (std::vector<long>{7, 7}));
    EXPECT_EQ(drop_msg_pipe(&own, 9), 5);
    // Unlike a read by type, a drop accepts 0 and takes the oldest message of any type: {7, 7}
    // becomes {7}, and the next drop empties the pipe.
    EXPECT_EQ(drop_msg_pipe(&own, 0), 0);
    EXPECT_EQ(drop_msg_pipe(&own, 7), 0);
    EXPECT_EQ(msg_pipe_types(&own), std::vector<long>{});
}

TEST_F(MsgPipes, CloseNeedsAHandleAndOpenOfAMissingPipeFails) {
    EXPECT_EQ(close_msg_pipe(nullptr), 8);
    void* none = nullptr;
    EXPECT_EQ(close_msg_pipe(&none), 8);

    void* missing = nullptr;
    // A failed open can still leave an object in the handle, so the caller has to close it even
    // then.
    EXPECT_EQ(open_msg_pipe(const_cast<char*>("NOSUCHPIPE"), &missing), 8);
    EXPECT_EQ(pipelib_reason, 601);
    ASSERT_NE(missing, nullptr);  // the unopened queue object, freed by the close
    EXPECT_EQ(close_msg_pipe(&missing), 0);
    EXPECT_EQ(missing, nullptr);

    // An alias the daemon API refuses: its reason.
    EXPECT_EQ(open_msg_pipe(const_cast<char*>("A_VERY_LONG_ALIAS_OF_26_CH"), &missing), 8);
    EXPECT_EQ(pipelib_reason, 1011);
}

TEST_F(MsgPipes, AWaitingClientSeesAKilledServerWithinASecond) {
    startServer();
    long long killedAt = 0;
    std::thread killer([&] {
        // Gives the main thread time to be waiting inside the read when the kill comes.
        std::this_thread::sleep_for(300ms);
        killedAt = nowMs();
        // SIGKILL leaves the server no chance to close its pipes and wake the waiting openers, so
        // the client has to notice the end by itself.
        server.kill(SIGKILL);
    });
    Record reply{};
    reply.type = 999;  // no reply of this type ever comes
    reply.length = sizeof reply - 4;
    long rc = read_msg_pipe(mesg(reply), &out, QRXD_READ_WAIT, QRXD_READ_BY_TYPE);
    long long returnedAt = nowMs();
    // The join must come before killedAt is read, since the other thread writes it. The return
    // time is taken earlier so that the join does not count towards it.
    killer.join();
    EXPECT_EQ(rc, 8);
    EXPECT_EQ(pipelib_reason, -5);
    EXPECT_LE(returnedAt - killedAt, 1000);
}

// A server killed while a client holds its pipes starts again at once; the
// client's next write on the old pipe fails clearly, and once it opens the
// pipes again it talks to the new server.
TEST_F(MsgPipes, ServerKilledWhileAClientHoldsItsPipesStartsAgainAtOnce) {
    startServer();
    Record r = request(4711, 5, 'a');
    ASSERT_EQ(write_msg_pipe(mesg(r), &in), 0);
    server.kill(SIGKILL);
    ASSERT_TRUE(server.wait(5s));
    startServerProcessOnly();
    EXPECT_EQ(server.output().find("create failed"), std::string::npos) << server.output();

    r = request(4712, 5, 'b');
    // The handle still leads to the dead server's queue, whose name now belongs to the new one;
    // the write must fail instead of queuing a message nobody reads.
    EXPECT_EQ(write_msg_pipe(mesg(r), &in), 8);
    EXPECT_EQ(pipelib_reason, 601);
    close_msg_pipe(&in);
    close_msg_pipe(&out);
    ASSERT_EQ(open_msg_pipe(const_cast<char*>("UMIN"), &in), 0) << pipelib_reason;
    ASSERT_EQ(open_msg_pipe(const_cast<char*>("UMOUT"), &out), 0) << pipelib_reason;
    // Request 4712 would have been answered with a decoy of type 4713. Had the refused write
    // reached the new server, the read below would get "decoy" first and the text check would
    // fail.
    r = request(4713, 5, 'c');
    ASSERT_EQ(write_msg_pipe(mesg(r), &in), 0) << pipelib_reason;
    Record reply{};
    reply.type = 4713;
    reply.length = sizeof reply - 4;
    ASSERT_EQ(read_msg_pipe(mesg(reply), &out, QRXD_READ_WAIT, QRXD_READ_BY_TYPE), 0) << pipelib_reason;
    EXPECT_EQ(std::string(reply.data, 7), "reply:c");
}

}  // namespace
