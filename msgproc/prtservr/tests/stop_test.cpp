// Ending the print server with printstp: the orderly stop with its answer, a
// stop during a batch, the tool without a server, and a server that dies
// after the stop request.
#include <signal.h>

#include "prtrun.h"

namespace {

using namespace prtrun;
using zibol::test::Child;
using zibol::test::nowMs;

// The stop's pauses on a second of 200 ms: the tests measure them in those
// seconds, and a kill right after the stop request must land within the
// three seconds that the server holds its area semaphore before it answers.
class Stop : public PrintServer {
protected:
    int pauseSecondMs() override { return 200; }
};

TEST_F(Stop, TheToolEndsTheServerAfterItsAnswerAndTheObjectsGo) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << diagnosis();
    EXPECT_EQ(probe({"objects"}), "area=1 areasem=1 stop=1\n");
    const int pid = serverPid();
    const long long start = nowMs();
    EXPECT_EQ(running.run("printstp"), 0) << diagnosis();
    // The server holds the area semaphore for three seconds before it answers.
    EXPECT_GE(nowMs() - start, 3 * pauseSecondMs());
    EXPECT_TRUE(waitUntil([&] { return RunningInstance::pidsOf("prtservr").empty(); }, 20s));
    EXPECT_EQ(probe({"objects"}), "area=0 areasem=0 stop=0\n");
    EXPECT_NE(pid, 0);
    EXPECT_EQ(diagnosis().find("QRX3848E"), std::string::npos) << diagnosis();

    // Without a server the tool fails at once.
    const long long again = nowMs();
    EXPECT_EQ(running.run("printstp"), 255);
    EXPECT_LT(nowMs() - again, 3000);
}

// The messages of one full batch.
constexpr int kBatch = 50;

TEST_F(Stop, AStopDuringABatchTakesEffectAfterTheCurrentMessage) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << diagnosis();
    // Stopped while the messages arrive, then started as the operating program does.
    ASSERT_EQ(probe({"status", "SWIN", "D"}), "status rc=0\n");
    for (int i = 1; i <= kBatch; ++i) put("SWIN", "message " + std::to_string(i) + " of the batch");
    ASSERT_EQ(probe({"status", "SWIN", "N"}), "status rc=0\n");
    ASSERT_TRUE(waitUntil([&] { return count(printFile("autoprt.001"), "\f") >= 1; }, 10s)) << diagnosis();
    EXPECT_EQ(running.run("printstp"), 0);
    EXPECT_TRUE(waitUntil([&] { return RunningInstance::pidsOf("prtservr").empty(); }, 20s));
    const std::string printed = printFile("autoprt.001");
    const size_t done = count(printed, "\f");
    EXPECT_LT(done, static_cast<size_t>(kBatch)) << "the stop did not wait for the rest of the batch";
    // Every record that was begun is whole, and every printed message was routed.
    EXPECT_EQ(count(printed, "End of Message"), done);
    EXPECT_EQ(printed.back(), '\f');
    EXPECT_EQ(messages("SWIN"), kBatch - static_cast<int>(done));
}

TEST_F(Stop, AServerKilledAfterTheStopRequestMakesTheToolFail) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << diagnosis();
    const int pid = serverPid();
    ASSERT_NE(pid, 0);
    // Killed as soon as the tool has asked: the server then holds its area
    // semaphore for three seconds before it answers.
    Child asked(zibol::test::helperPath("autp_probe"), {"waitstop", "30000"});
    ASSERT_TRUE(asked.waitForOutput("waiting\n", 10s)) << asked.output();
    Child stop(RunningInstance::program("printstp"), {});
    ASSERT_TRUE(asked.waitForOutput("asked rc=0\n", 10s)) << asked.output();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(stop.wait(15s, &status)) << "printstp still waits";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
