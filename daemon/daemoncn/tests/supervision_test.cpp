// Supervision of the signed-on processes: end notices of processes that ended
// with or without signing off, liveness tests that sign dead processes off,
// and the kill and signal commands.
#include <cstdio>
#include <filesystem>

#include "daemnapi/msgtext.h"
#include "testsupport/daemontest.h"

namespace zibol::test {
namespace {

using Supervision = DaemonTest;

// The daemon's answer to query 15 for pid: the process name and the reply code.
Step nameOf(Client& c, int pid) { return c.step("rawquery 15 " + std::to_string(pid)); }

TEST_F(Supervision, ChildEndingWithoutSignOffIsReportedAndSignedOffAtOnce) {
    // It ends six short ticks after its sign-on, when the start is over.
    useShortTicks();
    writeConfig({{"QUIT", "S,N,S,20,0,N,N,10,N", "o=quit open , signon QUIT , sleep 1500 , exit 3", "Quitter"}});
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    ASSERT_TRUE(waitReported("quit", "exit"));
    const int pid = reportedPid("quit");
    ASSERT_TRUE(waitLog(GL(2155, "Quitter", pid))) << daemonLog();
    EXPECT_EQ(count(daemonLog(), GL(2155, "Quitter", pid)), 1u);
    Step named = nameOf(c, pid);
    EXPECT_EQ(named.reason, QRXD_RC_NOT_RUNNING);
    EXPECT_EQ(named.text, "");
}

struct Death {
    const char* what;
    std::string steps;  // after the sign-on and the registration
    bool killIt;
};

// A started process that is killed or crashes is reported at once, without
// any command that tests it: its registration and its sign-on are gone, and a
// process that needs it is refused.
TEST_F(Supervision, KilledOrCrashedChildIsSignedOffAtOnce) {
    const Death cases[] = {
        {"killed", "hold", true},
        {"crashed", "hold 1500 , crash", false},
    };
    Settings s;
    s.dependency = "  DIMENSION[2]\n  PROGRAM[\"VICTIM\",-,-]\n  PROGRAM[\"NEEDY\",N,-]";
    s.shuttime = 120;
    useShortTicks();
    for (const Death& d : cases) {
        SCOPED_TRACE(d.what);
        std::filesystem::remove(outDir + "/victim");
        writeConfig({{"VICTIM", "S,N,S,20,0,N,N,10,N",
                      "o=victim open , signon VICTIM , getname APP_SEMA - 1 , " + d.steps, "Victim"},
                     {"NEEDY", kSignOnOnly, "", ""},
                     {"FREE", kSignOnOnly, "", ""}},
                    s);
        startDaemon();
        {
            Client c = client();
            ASSERT_EQ(c.step("start").rc, 0);
            ASSERT_TRUE(waitReported("victim", "holding"));
            const int pid = reportedPid("victim");
            Client needy = client();
            ASSERT_EQ(needy.step("signon NEEDY").rc, 0);
            ASSERT_EQ(needy.step("signoff").rc, 0);
            if (d.killIt) ::kill(pid, SIGKILL);
            const long long before = zibol::test::nowMs();
            ASSERT_TRUE(waitLog(GL(2155, "Victim", pid))) << daemonLog();
            std::printf("[ %s ] seen after %lld ms\n", d.what, zibol::test::nowMs() - before);
            EXPECT_EQ(nameOf(c, pid).reason, QRXD_RC_NOT_RUNNING);
            Client other = client();
            ASSERT_EQ(other.step("signon FREE").rc, 0);
            Step name = other.step("getname APP_SEMA - 1");
            EXPECT_EQ(name.rc, 0) << name.reason;
            EXPECT_EQ(other.step("signoff").rc, 0);
            EXPECT_EQ(needy.step("signon NEEDY").reason, QRXD_RC_NEEDS_PROCESS);
            EXPECT_EQ(c.step("stop").rc, 0);
            EXPECT_EQ(c.step("term").rc, 0);
        }
        EXPECT_EQ(daemonExit(), 0);
    }
}

// A needed process that died counts as gone at the next sign-on, even before
// its end has reached the daemon.
TEST_F(Supervision, DeadNeededProcessIsNotCountedBeforeItsEndIsReported) {
    Settings s;
    s.dependency = "  DIMENSION[2]\n  PROGRAM[\"BASE\",-,-]\n  PROGRAM[\"NEEDY\",N,-]";
    writeConfig({{"BASE", kSignOnOnly, "", ""}, {"NEEDY", kSignOnOnly, "", ""}}, s);
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    Client base = client();
    ASSERT_EQ(base.step("signon BASE").rc, 0);
    // Not started by the daemon: no end notice reaches it.
    base.child().kill(SIGKILL);
    ASSERT_TRUE(base.child().wait(10s));
    Client needy = client();
    EXPECT_EQ(needy.step("signon NEEDY").reason, QRXD_RC_NEEDS_PROCESS);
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
    useShortTicks();
    writeConfig({{"VICTIM", "S,N,S,20,0,N,T,10,K", "o=victim open , signon VICTIM , hold", ""}}, ticks(1, 120));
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
    // Ended at the first ticks of the sign-off wait, not after its 120.
    EXPECT_LT(zibol::test::nowMs() - before, 10000);
    // The stop's reply can reach the client before the daemon has written its last lines.
    EXPECT_TRUE(waitLog("ZIBOL has shut down normally.")) << daemonLog();
    const std::string log = daemonLog();
    EXPECT_NE(log.find("Signal.kill (" + std::to_string(pid) + ", 0) = 8 (201). process died ?!"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Following processes will now be stopped"), std::string::npos);
}

TEST_F(Supervision, SignalNineThroughTheDaemonSignsTheProcessOffAtOnce) {
    writeConfig({{"VICT", kSignOnOnly, "", ""}, {"OTHER", kSignOnOnly, "", ""}});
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
    writeConfig({{"DEAF", kSignOnOnly, "", ""}});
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
}  // namespace zibol::test
