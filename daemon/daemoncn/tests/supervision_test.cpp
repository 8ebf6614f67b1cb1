// Supervision of the signed-on processes: end notices of processes that ended
// with or without signing off, liveness tests that sign dead processes off,
// and the kill and signal commands.
#include <filesystem>

#include "daemnapi/msgtext.h"
#include "dmntest.h"

namespace dmntest {
namespace {

using Supervision = DaemonTest;

// The daemon's answer to query 15 for pid: the process name and the reply code.
Step nameOf(Client& c, int pid) { return c.step("rawquery 15 " + std::to_string(pid)); }

TEST_F(Supervision, ChildEndingWithoutSignOffIsReportedAndListedUntilALivenessTest) {
    writeConfig({{"QUIT", "S,N,S,5,0,N,N,10,N", "o=quit open , signon QUIT , sleep 300 , exit 3", "Quitter"}});
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    ASSERT_TRUE(waitReported("quit", "exit"));
    const int pid = reportedPid("quit");
    ASSERT_TRUE(waitLog(GL(2155, "Quitter", pid))) << daemonLog();
    // Still in the running list: nothing has tested it yet.
    Step named = nameOf(c, pid);
    EXPECT_EQ(named.rc, 0);
    EXPECT_EQ(named.text, "QUIT");
    // The status tests every process first and lists only the living.
    Step status = c.step("status");
    EXPECT_EQ(status.text.find("(QUIT,"), std::string::npos) << status.text;
    named = nameOf(c, pid);
    EXPECT_EQ(named.reason, QRXD_RC_NOT_RUNNING);
    EXPECT_EQ(named.text, "");
}

TEST_F(Supervision, EndAfterSignOffIsReportedWithItsDescriptionAndAnUnknownEndAsAPid) {
    writeConfig({{"POLITE", "S,N,N,0,0,N,N,10,N", "o=polite open , signon POLITE , sleep 200 , signoff , exit 0",
                  "Polite one"}});
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    ASSERT_TRUE(waitReported("polite", "exit"));
    const int pid = reportedPid("polite");
    EXPECT_TRUE(waitLog("Process POLITE (PID=" + std::to_string(pid) + ") added to grave list."));
    EXPECT_TRUE(waitLog(GL(2155, "Polite one", pid))) << daemonLog();

    // A process the daemon does not know, whose end reaches it all the same.
    int strangerPid = 0;
    {
        Client stranger = client(true);
        strangerPid = stranger.pid();
        stranger.step("exit 0");
        stranger.child().wait(10s);
    }
    EXPECT_TRUE(waitLog(GL(2154, strangerPid))) << daemonLog();
}

TEST_F(Supervision, KilledChildIsSignedOffByTheLivenessCountOfTheStop) {
    writeConfig({{"VICTIM", "S,N,S,5,0,N,T,10,K", "o=victim open , signon VICTIM , hold", ""}}, ticks(1, 30));
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    ASSERT_TRUE(waitReported("victim", "holding"));
    const int pid = reportedPid("victim");
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !alive(pid); }, 10s));
    const long long before = zibol::test::nowMs();
    Step stop = c.step("stop");
    EXPECT_EQ(stop.rc, 0);
    // Ended at the first ticks of the sign-off wait, not after its 30.
    EXPECT_LT(zibol::test::nowMs() - before, 10000);
    // The stop's reply can reach the client before the daemon has written its last lines.
    EXPECT_TRUE(waitLog("ZIBOL has shut down normally.")) << daemonLog();
    const std::string log = daemonLog();
    EXPECT_NE(log.find("Signal.kill (" + std::to_string(pid) + ", 0) = 8 (201). process died ?!"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Following processes will now be stopped"), std::string::npos);
}

TEST_F(Supervision, SignalNineThroughTheDaemonSignsTheProcessOffAtOnce) {
    writeConfig({{"VICT", "R,N,N,0,0,N,N,10,N", "", ""}, {"OTHER", "R,N,N,0,0,N,N,10,N", "", ""}});
    startDaemon();
    Client op = client();
    ASSERT_EQ(op.step("start").rc, 0);
    Client byPid = client(), byName = client(), byInstances = client();
    ASSERT_EQ(byPid.step("signon VICT").rc, 0);
    ASSERT_EQ(byName.step("signon VICT").rc, 0);
    ASSERT_EQ(byInstances.step("signon OTHER").rc, 0);

    // SIGPROC 9: signed off at once.
    EXPECT_EQ(op.step("sigproc " + std::to_string(byPid.pid()) + " 9").rc, 0);
    EXPECT_EQ(nameOf(op, byPid.pid()).reason, QRXD_RC_NOT_RUNNING);
    EXPECT_TRUE(byPid.child().wait(10s));

    // KILLP: the name must be the instance's; then it is killed and signed off.
    EXPECT_EQ(op.step("kill OTHER " + std::to_string(byName.pid())).reason, QRXD_RC_OTHER_NAME);
    EXPECT_EQ(op.step("kill NOBODY 0").reason, QRXD_RC_NO_PROCESS);
    EXPECT_EQ(op.step("kill VICT " + std::to_string(byName.pid())).rc, 0);
    EXPECT_EQ(nameOf(op, byName.pid()).reason, QRXD_RC_NOT_RUNNING);
    EXPECT_TRUE(byName.child().wait(10s));

    // SIGINST 9: the instances stay listed until a liveness test.
    EXPECT_EQ(op.step("siginst OTHER 9").rc, 0);
    EXPECT_TRUE(byInstances.child().wait(10s));
    EXPECT_EQ(nameOf(op, byInstances.pid()).text, "OTHER");
    EXPECT_EQ(op.step("query 3 OTHER").num, 0);
    EXPECT_EQ(nameOf(op, byInstances.pid()).reason, QRXD_RC_NOT_RUNNING);
}

TEST_F(Supervision, KillThatCannotBeDeliveredLeavesTheLivingProcessSignedOn) {
    writeConfig({{"DEAF", "R,N,N,0,0,N,N,10,N", "", ""}});
    startDaemon();
    Client op = client();
    ASSERT_EQ(op.step("start").rc, 0);
    Client deaf = client();
    ASSERT_EQ(deaf.step("signon DEAF").rc, 0);
    ASSERT_EQ(deaf.step("getname APP_SEMA - 1").rc, 0);
    // Without its mailslot the process cannot receive signals, but it lives.
    std::filesystem::remove(inst.objDir() + "/mailslot/" + std::to_string(deaf.pid()));

    Step kill = op.step("kill DEAF 0");
    EXPECT_EQ(kill.rc, 8);
    EXPECT_NE(kill.reason, 0);
    EXPECT_EQ(nameOf(op, deaf.pid()).text, "DEAF");
    EXPECT_EQ(op.step("sigproc " + std::to_string(deaf.pid()) + " 9").rc, 0);
    EXPECT_EQ(nameOf(op, deaf.pid()).text, "DEAF");
    // Its registration holds: no second process gets the name.
    Client other = client();
    EXPECT_EQ(other.step("signon DEAF").rc, 0);
    EXPECT_EQ(other.step("getname APP_SEMA - 1").reason, QRXD_RC_NAME_REGISTERED);
}

}  // namespace
}  // namespace dmntest
