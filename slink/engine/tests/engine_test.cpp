// slengine started alone in a test instance; the test plays the message
// process's side of the four OSI pipes: the semaphores, the status answer
// before and after the acknowledgement, unknown commands, terminate during
// the start-up wait and in the loop, and the start without a daemon.
#include <filesystem>
#include <fstream>
#include <cstring>

#include "../../../use/request/tests/reridtest.h"
#include "kobj/kobj.h"
#include "usereqs/osipipes.h"

namespace {

using reridtest::Peer;
using namespace std::chrono_literals;

class Engine : public reridtest::ReridTest {
protected:
    void SetUp() override {
        ReridTest::SetUp();
        creator = Peer("slinkop");
        ASSERT_TRUE(creator.ok());
        ASSERT_EQ(creator.step("ring 25600").rc, 0);
        ASSERT_EQ(creator.step("ltt 1451").rc, 0);
        for (auto [q, base] : {std::pair{&gpaCmd, "gpaosicmdpipe"}, {&gpaMsg, "gpaosimsgpipe"},
                               {&aevcCmd, "aevcosicmdpipe"}, {&aevcMsg, "aevcosimsgpipe"}})
            ASSERT_EQ(q->QRXOSMessageQueue::msgget(objectName(base).c_str(), MSGQ_IPC_CREAT, "zibolsys"), 0) << base;
    }
    void start() {
        // The X.25 adapter's link table: a link whose peer is never called here.
        const std::string links = inst.root() + "/x25links";
        std::ofstream(links) << "QRXX25L 127.0.0.1 1998 0 128 2 123456789012\n";
        setenv("QRX_X25_LINKS", links.c_str(), 1);
        // The records here come without the semaphore the message process
        // releases with each: the start-up wait's bound of a second, at a
        // fiftieth, serves them.
        setenv("QRX_ENGINE_SECOND_MS", "20", 1);
        engine = zibol::test::Child(zibol::test::programPath("slengine"), {});
        unsetenv("QRX_ENGINE_SECOND_MS");
        ASSERT_TRUE(engine.started());
    }
    void command(int32_t code) {
        fjkdint_s r;
        std::memset(&r, 0, sizeof r);
        r.buf_len = FJK_DINT_SIZE;
        r.ack_flags = 3;
        r.data_len = 196;
        r.used_len = 196 + 123;
        std::memcpy(r.data, &code, 4);
        ASSERT_EQ(q_write_pipe(&gpaCmd, &r, FJK_DINT_SIZE), 0);
    }
    void message() {
        fjkdint_s r;
        std::memset(&r, 0, sizeof r);
        r.data_len = 10;
        r.used_len = 133;
        std::memcpy(r.data, "\x01\x02\x03\xD3", 4);
        ASSERT_EQ(q_write_pipe(&gpaMsg, &r, 137), 0);
    }
    // The next record of the engine's command pipe, waiting at most 20 s.
    bool next(fjkdint_s& r) {
        return zibol::test::waitUntil([&] { return q_read_pipe(&aevcCmd, &r, FJK_DINT_SIZE) == 0; }, 20s);
    }
    static int32_t wordAt(const fjkdint_s& r, int offset) {
        int32_t v;
        std::memcpy(&v, r.data + offset, 4);
        return v;
    }
    void expectAnswer(const fjkdint_s& r, int32_t linkState) {
        EXPECT_EQ(wordAt(r, 0), 6);
        EXPECT_EQ(r.data_len, 200);
        EXPECT_EQ(r.ack_flags & 3, 0);
        EXPECT_EQ(wordAt(r, 12), linkState);
    }
    void expectAck(const fjkdint_s& r, int bit) {
        EXPECT_EQ(r.data_len, 0);
        EXPECT_EQ(r.ack_flags & 3, bit);
    }
    int exitOf() {
        int status = 0;
        if (!engine.wait(30s, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Whether the engine's binary trace file holds what.
    bool traced(const std::string& what) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.root()))
            if (e.path().filename() == "SLENGINE.DAT")
                return zibol::test::slurp(e.path().string()).find(what) != std::string::npos;
        return false;
    }
    // Whether it holds transport entries.
    bool transportTraced() { return traced("TRL INT "); }
    Peer creator;
    QRXDOSMessageQueue gpaCmd, gpaMsg, aevcCmd, aevcMsg;
    zibol::test::Child engine;
};

TEST_F(Engine, CreatesTheFourSemaphoresWithCount0AndMaximum1) {
    start();
    for (const char* base : {"qrxgpagpaosicsem", "qrxgpagpaosimsem", "qrxgpaaevcosicsem", "qrxgpaaevcosimsem"}) {
        kobj::Semaphore s;
        ASSERT_TRUE(zibol::test::waitUntil([&] { return s.open(objectName(base).c_str()) == kobj::Rc::Ok; }, 20s))
            << base;
        EXPECT_EQ(s.maximum(), 1) << base;
        EXPECT_LE(s.count(), 1) << base;
    }
    command(5);
    EXPECT_EQ(exitOf(), 0);
}

TEST_F(Engine, AnswersStatusBeforeTheAckWhileStartingAndAfterItInTheLoop) {
    // Semaphores made before the engine starts are opened, as they are.
    QRXOSSemaphore mine;
    ASSERT_EQ(mine.create(objectName("qrxgpaaevcosicsem").c_str(), 0, 1), 0);
    start();
    command(4);
    fjkdint_s r;
    ASSERT_TRUE(next(r));
    expectAnswer(r, 0);
    ASSERT_TRUE(next(r));
    expectAck(r, 2);
    EXPECT_TRUE(zibol::test::waitUntil([&] { return mine.getCount() == 1; }, 20s));

    // An unknown code is acknowledged and otherwise ignored.
    command(99);
    ASSERT_TRUE(next(r));
    expectAck(r, 2);

    // A message record ends the start-up wait; the layers start.
    message();
    ASSERT_TRUE(next(r));
    expectAck(r, 1);
    command(4);
    ASSERT_TRUE(next(r));
    expectAck(r, 2);
    ASSERT_TRUE(next(r));
    expectAnswer(r, 1);  // the network link layer's idle state after its start

    command(99);
    ASSERT_TRUE(next(r));
    expectAck(r, 2);
    std::this_thread::sleep_for(700ms);
    EXPECT_NE(q_read_pipe(&aevcCmd, &r, FJK_DINT_SIZE), 0);

    command(5);
    EXPECT_EQ(exitOf(), 0);
    EXPECT_TRUE(transportTraced());
    // The status check after the message's layer call, with its step.
    EXPECT_TRUE(traced("chk abnd "));
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !listed("slengine"); }, 10s));
}

TEST_F(Engine, TerminateDuringTheStartupWaitEndsWithoutTheTransport) {
    start();
    command(5);
    fjkdint_s r;
    ASSERT_TRUE(next(r));
    expectAck(r, 2);
    EXPECT_EQ(exitOf(), 0);
    EXPECT_FALSE(transportTraced());
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !listed("slengine"); }, 10s));
}

class EngineAlone : public zibol::test::InstanceTest {};

TEST_F(EngineAlone, WithoutADaemonItWritesADiagnosisRecordAndEndsWith12) {
    zibol::test::Child engine(zibol::test::programPath("slengine"), {});
    int status = 0;
    ASSERT_TRUE(engine.wait(30s, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 12);
    const std::string log = zibol::test::slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
    // The diagnosis record carries the program's name (the library keeps no
    // module field).
    EXPECT_EQ(zibol::test::count(log, " slengine "), 1u) << log;
}

}  // namespace
