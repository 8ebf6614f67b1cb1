// The UFM process started and ended by the daemon, by its stop tool and by
// signals, and with the arguments of its start: each test with an instance of
// its own (see ufmfix.h).
#include "ufmfix.h"

namespace {

using namespace std::chrono_literals;
using ufmfix::Probe;
using ufmfix::UfmProcess;

TEST_F(UfmProcess, TheDaemonStartsItAndItsStopToolEndsItAndAStartOpensTheSemaphoreAUserAdministrationHolds) {
    ASSERT_EQ(sql("UPDATE QRXUSER SET INUSE = 1"), "0");
    startInstance(true);
    EXPECT_NE(requestSocket(), "");
    EXPECT_FALSE(objectExists("uminput")) << "no pipe that a group process could read";
    QRXOSResourceSema held;  // as a user administration holds it
    ASSERT_EQ(held.open((inst.prefix() + "/ufmrecinusesema").c_str()), 0);
    EXPECT_EQ(sql("SELECT INUSE FROM QRXUSER WHERE USERID = 'zibol   '"), "0");
    EXPECT_TRUE(waitTrace("QRX0301I: 1 user records held in use were freed.")) << trace();
    EXPECT_TRUE(waitTrace("QRX4304I: Program ufmprocs started.")) << trace();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return userLog() == "68 "; }, 20s)) << zibol::test::slurp(userLogFile);
    starts = 1;

    int pid = op.step("query 1 ufmprocs").num;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(runTool("ufmstop"), 0);
    const passwd* own = getpwuid(geteuid());
    char padded[16];
    std::snprintf(padded, sizeof padded, "%-8.8s", own ? own->pw_name : "");
    EXPECT_TRUE(waitTrace(std::string("Info: ufmprocs successfully terminated by user ") + padded)) << trace();
    EXPECT_TRUE(waitTrace("QRX4305I: Program ufmprocs ended.")) << trace();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !alive(pid); }, 20s));
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLog() == "68 69 "; }, 20s)) << zibol::test::slurp(userLogFile);
    EXPECT_EQ(requestSocket(), "") << "the socket goes with the process";

    // Started again (through the daemon: its name is one of the start list)
    // while the semaphore is held open: it opens it. The stop list's ufmstop
    // ends it with the system.
    zibol::test::Step again = op.step("startprc ufmprocs");
    ASSERT_EQ(again.rc, 0) << daemonLog();
    ASSERT_TRUE(waitTrace("QRX4304I: Program ufmprocs started.", ++starts)) << trace();
    EXPECT_EQ(trace().find("Cannot create semaphore"), std::string::npos) << trace();
    EXPECT_EQ(held.request(0), 0) << "the unit is free again after the start's clean-up";
    held.clear();
    EXPECT_EQ(op.step("stop", 60s).rc, 0) << daemonLog();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !alive(again.num); }, 20s));
    EXPECT_TRUE(waitTrace("QRX4305I: Program ufmprocs ended.", 2)) << trace();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLog() == "68 69 68 69 "; }, 20s))
        << zibol::test::slurp(userLogFile);
    EXPECT_EQ(trace().find("ERROR: function call to read_msg_pipe"), std::string::npos) << trace();
}

TEST_F(UfmProcess, StopToolWithoutTheUfmProcessTellsTheFailureAndStillEndsWithTheSignOff) {
    startInstance(false);
    EXPECT_EQ(runTool("ufmstop"), 0);
    EXPECT_TRUE(waitTrace("ERROR: UFMTerminate() returned -404")) << trace();
}

struct SignalCase {
    long number;
    const char* text;
};
// The case in the test's name: its signal number (not the bytes of the text's address).
void PrintTo(const SignalCase& c, std::ostream* os) { *os << "signal" << c.number; }

class UfmSignal : public UfmProcess, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(UfmSignal, EndsItThroughTheTerminationStepsOnItsMainThread) {
    startInstance(false);
    startUfm();
    Probe client(std::vector<std::string>{});
    ASSERT_EQ(client.rc("user clerk"), "0");
    ASSERT_EQ(client.ask("count")["n"], "0");
    ASSERT_NE(localSignals, nullptr);
    EXPECT_EQ(localSignals->kill(ufm.pid(), GetParam().number), 0);
    EXPECT_EQ(ufmExit(), 0) << ufm.output();
    EXPECT_TRUE(waitTrace(GetParam().text)) << trace();
    EXPECT_TRUE(waitTrace("QRX4305I: Program ufmprocs ended.")) << trace();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLog() == "68 69 "; }, 20s)) << zibol::test::slurp(userLogFile);
    EXPECT_EQ(trace().find("ERROR: function call to read_msg_pipe"), std::string::npos) << trace();
    EXPECT_EQ(client.rc("count"), std::to_string(UFM_RC_NO_SERVER));
}

INSTANTIATE_TEST_SUITE_P(UfmProcess, UfmSignal,
                         ::testing::Values(SignalCase{15, "Info: kill or quit signal received"},
                                           SignalCase{3, "Info: kill or quit signal received"},
                                           SignalCase{11, "Error: segmentation violation signal received"}));

TEST_F(UfmProcess, OneArgumentMinusLSetsTheTraceLevelOfTheServerFunctions) {
    // Without the control tables a process traces up to level 4; the server
    // functions trace at 4 unless ufmprocs is started with -L.
    struct Case {
        std::vector<std::string> args;
        bool traced;
    } cases[] = {{{}, true}, {{"-L5", "x"}, true}, {{"L5"}, true}, {{"-L5"}, false}};
    startInstance(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
        startUfm({}, c.args);
        Probe client(std::vector<std::string>{});
        ASSERT_EQ(client.rc("user u" + std::to_string(starts)), "0");
        ASSERT_EQ(client.ask("count")["rc"], "0");
        EXPECT_EQ(trace().find("User: 'u" + std::to_string(starts) + "'") != std::string::npos, c.traced);
        EXPECT_EQ(runTool("ufmstop"), 0);
        EXPECT_EQ(ufmExit(), 0);
    }
}

}  // namespace
