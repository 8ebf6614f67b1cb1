// The template server's stop tool: with the server running it ends it through
// the request queue, with the server down it leaves no queue behind, and
// without the daemon it says why.
#include "../../tmplsrvr/tests/tpttest.h"

namespace {

using namespace std::chrono_literals;
using tpttest::sample;
using zibol::test::Child;

class TemplateStop : public tpttest::TemplateServerTest {
protected:
    int runStop(std::string* out = nullptr) {
        Child stop(program("tmplstop"), {});
        int status = 0;
        if (!stop.wait(30s, &status)) return -2;
        if (out) *out = stop.output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
    bool queueExists() {
        QRXOSMessageQueue q;
        return q.exists(objectName("tmpltmsgqueue").c_str());
    }
    // Whether an object of the server can still be opened.
    bool semaphoresGone() {
        QRXOSResourceSema read, protect;
        QRXOSEventSema write;
        QRXOSSemaphore count;
        return read.open(objectName("tmpltreadsem").c_str()) != 0 &&
               protect.open(objectName("tmpltprotectsem").c_str()) != 0 &&
               write.open(objectName("tmpltwritesem").c_str()) != 0 &&
               count.open(objectName("tmpltrcountsem").c_str()) != 0;
    }
};

TEST_F(TemplateStop, EndsTheRunningServerWhichReleasesItsObjects) {
    startServer({sample("A")});
    const int server = op.step("query 1 tmplsrvr").num;
    ASSERT_GT(server, 0);
    shm.freeMem();
    area = nullptr;
    EXPECT_EQ(runStop(), 0);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !alive(server); }, 20s)) << diag();
    EXPECT_TRUE(waitDiag("User: <DAEMON>. Template server stops.")) << diag();
    EXPECT_FALSE(serverRunning());  // signed off
    EXPECT_FALSE(queueExists());
    EXPECT_TRUE(semaphoresGone());
    QRXOSNamedSharedMemory segment;
    EXPECT_EQ(segment.open(objectName("tmpltsharedmem").c_str()), nullptr);
}

// On ticks of 100 ms: the stop list's wait of four ticks behind the stop tool
// would otherwise take four seconds of a test's time.
TEST_F(TemplateStop, TheDaemonsStopListEndsTheServer) {
    setenv("QRXD_TICK_MS", "100", 1);
    startServer({sample("A")});
    unsetenv("QRXD_TICK_MS");
    const int server = op.step("query 1 tmplsrvr").num;
    ASSERT_GT(server, 0);
    ASSERT_EQ(op.step("stop", 60s).rc, 0) << daemonLog();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !alive(server); }, 20s)) << diag();
}

TEST_F(TemplateStop, WithTheServerDownItLeavesNoQueueBehind) {
    makeDatabase({});
    startInstance(false);
    EXPECT_EQ(runStop(), 0);
    EXPECT_FALSE(queueExists());
}

TEST_F(TemplateStop, QueueThatCannotBeSetUpIsAFailureAfterSigningOff) {
    startInstance(false, false);
    EXPECT_EQ(runStop(), 12);
    EXPECT_NE(diag().find("User: TMPLSRVR. Unable to get real name of the template message queue TMPLT_MSG_QUEUE"),
              std::string::npos)
        << diag();
    EXPECT_EQ(op.step("query 1 tmplstop").num, 0);
}

TEST_F(TemplateStop, WithoutDaemonItPrintsTheReasonAndEndsWith255) {
    std::string out;
    EXPECT_EQ(runStop(&out), 255);
    EXPECT_NE(out.find(" 900 \n"), std::string::npos) << out;
}

}  // namespace
