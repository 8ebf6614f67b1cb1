// The format process started by hand beside the daemon: its stop tool, its
// end on signal 15 and without GXT_DIR; clients and the stop tool when it is
// not running. The tests of this file share one instance; none leaves a
// format process behind.
#include "fmttest.h"

namespace {

using namespace std::chrono_literals;
using fmttest::lines;
using zibol::test::Child;
using zibol::test::helperPath;

// The tests of this file share one instance.
class FormatProcess : public fmttest::FormatProcess {
protected:
    static void SetUpTestSuite() { shareGround(); }
};

TEST_F(FormatProcess, StopToolEndsTheFormatProcessWhichCleansUpAndSignsOff) {
    startInstance(false);
    Child format(program("fmtprocs"), {});
    ASSERT_TRUE(waitTrace("QRX4304I: Program fmtprocs started.")) << trace();
    std::string out;
    EXPECT_EQ(run("fmtstopr", &out), 0) << out << trace();
    EXPECT_EQ(userLog("fmtstopr"), "68 69 ") << zibol::test::slurp(userLogFile);
    EXPECT_NE(trace().find("Info: fmtprocs successfully terminated by user"), std::string::npos) << trace();

    int status = -1;
    ASSERT_TRUE(format.wait(30s, &status)) << trace();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(trace().find("Info: SHUTDOWN indication received; terminate"), std::string::npos) << trace();
    EXPECT_NE(trace().find("QRX4305I: Program fmtprocs ended."), std::string::npos) << trace();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLog("fmtprocs") == "68 69 "; }, 20s))
        << zibol::test::slurp(userLogFile);
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_TRUE(objectGone("fmsgoutput"));
    EXPECT_TRUE(storageGone());
    EXPECT_EQ(formatPid(), 0);  // signed off
}

TEST_F(FormatProcess, SignalFifteenWhileWaitingRunsTheEndStepsOnce) {
    startInstance(false);
    Child format(program("fmtprocs"), {});
    ASSERT_TRUE(waitTrace("QRX4304I: Program fmtprocs started.")) << trace();
    std::this_thread::sleep_for(300ms);  // blocked in its read
    format.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(format.wait(30s, &status)) << trace();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string t = trace();
    EXPECT_EQ(zibol::test::count(t, "Info: kill or quit signal received\r\n Process terminates"), 1u) << t;
    // Signed off once (the daemon logs it once it has handled the sign-off,
    // which may come after the process's end).
    const std::string removed = "Remove now PID " + std::to_string(format.pid()) + ".";
    EXPECT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(daemonLog(), removed) >= 1; }, 10s))
        << daemonLog();
    EXPECT_EQ(zibol::test::count(daemonLog(), removed), 1u) << daemonLog();
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_TRUE(storageGone());
    EXPECT_EQ(formatPid(), 0);
}

TEST_F(FormatProcess, ClientWithoutFormatProcessGetsTheOpenCodeAndWritesNothing) {
    startInstance(false);
    const auto answers = lines(probe({"open", "handle", "1", "1"}), "handle");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].at("rc"), "8");
    EXPECT_NE(trace().find("QRX4102E: The pipes of the format process cannot be opened (code 8)."), std::string::npos)
        << trace();
    EXPECT_TRUE(objectGone("fmsginput"));
}

TEST_F(FormatProcess, WithoutGxtDirTheStorageFailsAndTheProcessEndsAfterItsEndSteps) {
    unsetenv("GXT_DIR");
    startInstance(false);
    // The creation of the storage answers 8 with message 3910; the format
    // process ends after its end steps with the sign-off's result and serves
    // nothing.
    Child format(program("fmtprocs"), {});
    int status = -1;
    ASSERT_TRUE(format.wait(30s, &status)) << trace();
    EXPECT_NE(diag().find("QRX3910E: GXT_DIR is not set"), std::string::npos) << diag();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(trace().find("Error: QrxMPAllocateStorage() failed"), std::string::npos) << trace();
    EXPECT_EQ(trace().find("QRX4304I: Program fmtprocs started."), std::string::npos);
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_EQ(formatPid(), 0);
}

TEST_F(FormatProcess, StopToolWithoutFormatProcessLogsTheFailedSendAndEndsWithZero) {
    startInstance(false);
    EXPECT_EQ(run("fmtstopr"), 0);
    EXPECT_NE(trace().find("QRX4102E: The pipes of the format process cannot be opened (code 8)."), std::string::npos)
        << trace();
    EXPECT_NE(trace().find("ERROR: QRXSendMessage() returned 8"), std::string::npos) << trace();
    EXPECT_EQ(userLog("fmtstopr"), "68 69 ");
}

}  // namespace
