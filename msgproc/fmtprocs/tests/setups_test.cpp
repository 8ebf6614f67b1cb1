// The format process in instances set up each its own way, one per test: the
// length limit of its answers (a print length in the environment it starts
// with), a client while it ends under a pipe shutdown (a trace of each
// write), the daemon's wait for a ready report that never comes, a start
// without the log server, and the stop tool without a daemon.
#include "fmttest.h"

namespace {

using namespace std::chrono_literals;
using fmttest::lines;
using zibol::test::Child;
using zibol::test::helperPath;

// Each test has an instance of its own.
class FormatProcess : public fmttest::FormatProcess {
protected:
    // The process's main thread waits in a futex: for a reply or at its input.
    static bool sleepsOnAFutex(int pid) {
        const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
        return zibol::test::slurp(task + "/wchan").find("futex") != std::string::npos;
    }
};

class AnswerLength : public FormatProcess, public ::testing::WithParamInterface<int> {};

TEST_P(AnswerLength, PrintedTextsAreWholeUpTo39999CharactersAndCutBeyond) {
    const int printed = GetParam();
    setenv("PROCAPI_PRINT_LENGTH", std::to_string(printed).c_str(), 1);
    startInstance();
    const auto answers = lines(probe({"open", "handle", "1", "1"}), "handle");
    ASSERT_EQ(answers.size(), 1u);
    const auto& a = answers[0];
    EXPECT_EQ(a.at("rc"), "0");
    EXPECT_EQ(a.at("n"), std::to_string(std::min(printed, 39999)));
    EXPECT_EQ(a.at("textlen"), a.at("n"));
    EXPECT_EQ(std::stoi(a.at("length")), 17 + std::min(printed, 39999));
    const std::string cut = "QRX0259W: The formatted text of " + std::to_string(printed) +
                            " characters was cut to 39999 characters.";
    if (printed < 40000) {
        EXPECT_EQ(a.at("truncated"), "0");
        EXPECT_EQ(diag().find("QRX0259W"), std::string::npos);
    } else {
        EXPECT_EQ(a.at("truncated"), "1");
        EXPECT_NE(diag().find(cut), std::string::npos) << diag();
    }
}

INSTANTIATE_TEST_SUITE_P(FormatProcess, AnswerLength, ::testing::Values(39999, 40000, 70000));

TEST_F(FormatProcess, ClientWaitingWhileTheFormatProcessEndsGetsEightAndMessage4100) {
    logLevel = 4;  // the pipe library traces each write
    startInstance();
    const int pid = formatPid();
    // Frozen, the format process cannot read: the shutdown request comes
    // first in its pipe, the client's request after it. It is frozen only
    // once its start record is logged and it sleeps: frozen while it opens
    // the log's return queue, it would hold the object namespace's lock
    // that the client's open of the pipe waits for.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return userLog("fmtprocs") == "68 " && sleepsOnAFutex(pid); }, 20s))
        << zibol::test::slurp(userLogFile);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Whatever fails below, the process goes on, so that the instance's stop ends it.
    struct Thaw {
        int pid;
        ~Thaw() { ::kill(pid, SIGCONT); }
    } thaw{pid};
    QRXOSMessageQueue input;
    ASSERT_EQ(input.msgget((inst.prefix() + "/fmsginput").c_str(), 0, nullptr), 0);
    FmtRequest shutdown{};
    shutdown.type = static_cast<int32_t>(getpid());
    shutdown.length = FMT_SHUTDOWN_LENGTH;
    shutdown.formatId = FMT_ID_SHUTDOWN;
    ASSERT_EQ(input.msgsnd(reinterpret_cast<Mesg*>(&shutdown), FMT_SHUTDOWN_LENGTH, MSGQ_IPC_NOWAIT), 0);
    input.close();
    const size_t writes = zibol::test::count(trace(), "Writing to MessageQueue");
    Child client(helperPath("mp_probe"), {"open", "handle", "1", "1"});
    ASSERT_TRUE(waitTrace("Writing to MessageQueue", writes + 1)) << trace();
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(client.waitForOutput("done", 60s)) << client.output() << trace();
    const auto answers = lines(client.output(), "handle");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].at("rc"), "8");
    EXPECT_NE(trace().find("QRX4100E: Reading the answer of the format process failed (code 8)."), std::string::npos)
        << trace();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !alive(pid); }, 20s));
}

// On ticks of 100 ms: the wait for the ready report, the stop list's waits and
// SHUTTIME behind the failed start took 16 s of ticks of a second (the format
// process has ended within some 30 ms, its trace written). The daemon's 5
// seconds between its SIGTERM and its kill at the abnormal end run on the
// ground's short second (QRXD_SECOND_MS).
TEST_F(FormatProcess, WithoutGxtDirTheDaemonWaitsInVainForTheReadyReport) {
    unsetenv("GXT_DIR");
    shutTicks = 3;
    setenv("QRXD_TICK_MS", "100", 1);
    startInstance(true, false);
    unsetenv("QRXD_TICK_MS");
    EXPECT_NE(op.step("start", 60s).rc, 0);
    EXPECT_NE(daemonLog().find("QRX2005E: The process fmtprocs did not sign on or report ready in time"),
              std::string::npos)
        << daemonLog();
    EXPECT_TRUE(waitTrace("Error: QrxMPAllocateStorage() failed")) << trace();
}

TEST_F(FormatProcess, WithoutTheLogServerNeitherServesNorSendsAShutdown) {
    withLogServer = false;
    startInstance(false);
    // The format process reports ready, cannot write its user-log record and
    // ends without serving.
    Child format(program("fmtprocs"), {});
    int status = -1;
    ASSERT_TRUE(format.wait(60s, &status)) << trace();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(trace().find("ERROR: function call to userlog()"), std::string::npos) << trace();
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_TRUE(storageGone());
    // The stop tool says so and sends nothing, ending with its sign-off.
    EXPECT_EQ(run("fmtstopr"), 0);
    EXPECT_NE(diag().find("QRX4007E: The user log record cannot be written."), std::string::npos) << diag();
    EXPECT_EQ(trace().find("Info: fmtprocs successfully terminated"), std::string::npos);
}

TEST_F(FormatProcess, StopToolWithoutDaemonEndsWithEight) {
    writeConfig({});
    EXPECT_EQ(run("fmtstopr"), 8);
    EXPECT_FALSE(diag().empty());
}

}  // namespace
