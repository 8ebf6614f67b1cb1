// The daemon against what reaches its command queue and its mailslot: records
// it cannot read, senders that name another process, and the signals of the
// daemon process.
#include "testsupport/daemontest.h"

namespace zibol::test {
namespace {

using DaemonInput = DaemonTest;

TEST_F(DaemonInput, OversizedRecordIsDroppedAndTheDaemonGoesOn) {
    writeConfig({});
    startDaemon();
    Client c = client();
    EXPECT_EQ(c.step("oversized").rc, 0);
    EXPECT_EQ(c.step("query 4").text, "IDLE");
    EXPECT_TRUE(waitLog("Dropped a record of 300 bytes from sender type " + std::to_string(c.pid())));
    EXPECT_TRUE(alive(daemon.pid()));
}

TEST_F(DaemonInput, RecordNamingAnotherProcessIsDropped) {
    writeConfig({{"VICTIM", kSignOnOnly, "", ""}});
    startDaemon();
    Client op = client();
    ASSERT_EQ(op.step("start").rc, 0);
    Client victim = client();
    ASSERT_EQ(victim.step("signon VICTIM").rc, 0);
    const std::string victimPid = std::to_string(victim.pid());

    // A sign-off in the victim's name, sent by another process.
    Client forger = client();
    EXPECT_EQ(forger.step("forge 4 " + victimPid).rc, 0);
    EXPECT_TRUE(waitLog("Command DREGP of type " + std::to_string(forger.pid()) + " with PID=" + victimPid +
                        " dropped"));
    EXPECT_EQ(op.step("rawquery 15 " + victimPid).text, "VICTIM");

    // A waited command in the name of a process that no longer lives.
    int gone = 0;
    {
        Client dead = client();
        gone = dead.pid();
        dead.child().kill(SIGKILL);
        dead.child().wait(10s);
    }
    const std::string g = std::to_string(gone);
    EXPECT_EQ(forger.step("forge 7 " + g + " " + g).rc, 0);
    EXPECT_TRUE(waitLog("Command STOP of type " + g + " with PID=" + g + " dropped"));
    EXPECT_EQ(op.step("query 4").text, "ZBLUP");
}

// A member of the instance's group writes a sign-on in the name of the daemon
// itself or of another living process, then asks for signals to that name: the
// kernel names the true sender, so the sign-on is refused and nothing is sent.
TEST_F(DaemonInput, ForgedSignOnCannotMakeTheDaemonSignalItselfOrAnotherProcess) {
    writeConfig({{"msgconsl", kSignOnOnly, "", ""}});
    startDaemon();
    Client op = client();
    ASSERT_EQ(op.step("start").rc, 0);
    Client victim = client();
    Client forger = client();
    const std::string regp = std::to_string(QRXD_CMD_REGP), killp = std::to_string(QRXD_CMD_KILLP);
    for (int target : {daemon.pid(), victim.pid()}) {
        const std::string t = std::to_string(target);
        SCOPED_TRACE(t);
        EXPECT_EQ(forger.step("forge " + regp + " " + t + " " + t + " msgconsl").rc, 0);
        EXPECT_TRUE(waitLog("Command REGP of type " + t + " with PID=" + t +
                            " dropped: the kernel does not confirm that process as its sender."));
        forger.step("siginst msgconsl 9");
        EXPECT_EQ(forger.step("forge " + killp + " " + t + " " + t + " msgconsl").rc, 0);
        EXPECT_TRUE(waitLog("Command KILLP of type " + t + " with PID=" + t + " dropped"));
        EXPECT_EQ(op.step("query 4").text, "ZBLUP");
    }
    EXPECT_TRUE(alive(daemon.pid()));
    EXPECT_TRUE(alive(victim.pid()));
    EXPECT_EQ(count(daemonLog(), "successfully sent"), 0u) << daemonLog();
}

// The gate of the kernel-checked proofs holds few datagrams: the proofs of
// dropped records must not stay in it and hold up the next senders.
TEST_F(DaemonInput, ProofsOfDroppedRecordsDoNotHoldUpOtherSenders) {
    writeConfig({});
    startDaemon();
    Client op = client();
    Client forger = client();
    const std::string other = std::to_string(op.pid());
    for (int i = 0; i < 15; ++i) ASSERT_EQ(forger.step("forge 4 " + other).rc, 0) << i;
    EXPECT_TRUE(waitLog("Command DREGP of type " + std::to_string(forger.pid()) + " with PID=" + other + " dropped",
                        15s, 15));
    const Step r = op.step("query 4");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "IDLE");
}

TEST_F(DaemonInput, SignalTwoEndsTheDaemonAfterTheNextCommandAndFifteenChangesNothing) {
    writeConfig({});
    startDaemon();
    Client c = client();
    const std::string pid = std::to_string(daemon.pid());
    EXPECT_EQ(c.step("signal " + pid + " 15").rc, 0);
    EXPECT_EQ(c.step("query 4").text, "IDLE");
    EXPECT_EQ(c.step("query 4").text, "IDLE");
    EXPECT_TRUE(alive(daemon.pid()));

    EXPECT_EQ(c.step("signal " + pid + " 2").rc, 0);
    // The signal reaches the daemon on its reader thread, the queries through its
    // queue, so which command the daemon ends after depends on their order; it
    // ends by itself (exit 0) after one of the next commands.
    int exitCode = -1;
    for (int i = 0; exitCode == -1 && i < 6 && alive(daemon.pid()); ++i) {
        c.step("query 4");
        exitCode = daemonExit(1s);
    }
    EXPECT_EQ(exitCode, 0);
}

TEST_F(DaemonInput, TerminationRequestEndsTheConsoleDaemonAtOnce) {
    writeConfig({});
    startDaemon();
    daemon.kill(SIGTERM);
    int status = 0;
    ASSERT_TRUE(daemon.wait(10s, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
}  // namespace zibol::test
