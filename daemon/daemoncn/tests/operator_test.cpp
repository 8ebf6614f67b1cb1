// Who may have the daemon start, stop and kill processes: the system operator
// as the kernel knows the sender (the daemon's own account, root, the
// instance's owner). A process of another account of the user group, signed
// on or not, is refused with 909 and a log line, and nothing is stopped,
// killed or started.
#include <grp.h>

#include "testsupport/daemontest.h"

namespace zibol::test {
namespace {

constexpr int kOtherUid = 1022;

class Operator : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
        const struct group* g = getgrnam("zibolsys");
        if (!g) GTEST_SKIP() << "the group zibolsys is missing";
        groupId = g->gr_gid;
        writeConfig({{"SERVER", "S,N,S,5,0,N,T,10,K", "o=srv open , signon SERVER , hold", "The server"},
                     {"EXTRA", kSignOnOnly, "o=extra open , signon EXTRA , hold", "Extra program"},
                     {"ROGUE", kSignOnOnly, "", "Free name"}},
                    ticks(1, 20));
        startDaemon();
        operatorClient = client();
        ASSERT_EQ(operatorClient.step("start").rc, 0) << daemonLog();
        ASSERT_TRUE(waitReported("srv", "holding"));
        server = reportedPid("srv");
    }

    // A test process of another account that is a member of the user group
    // alone: it reaches the daemon's queues as every operator does.
    Client otherAccount() {
        const std::string id = std::to_string(kOtherUid);
        Client c({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--groups=" + std::to_string(groupId)},
                 {});
        EXPECT_EQ(c.step("open").rc, 0) << c.output();
        return c;
    }

    std::string refusal(const std::string& command, int pid) {
        return "Command " + command + " from PID=" + std::to_string(pid) + " (user id " +
               std::to_string(kOtherUid) + ") refused";
    }

    gid_t groupId = 0;
    Client operatorClient;
    int server = 0;
};

TEST_F(Operator, AnotherAccountMayNotStartStopOrKillProcesses) {
    Client bare = otherAccount();
    Client signedOn = otherAccount();
    ASSERT_EQ(signedOn.step("signon ROGUE").rc, 0) << "a free name is open to every process";
    const std::string srv = std::to_string(server);
    struct Row {
        Client* sender;
        std::string step;
        std::string command;
        bool answered;  // the sender waits for the daemon's reply
    };
    const std::vector<Row> rows = {
        {&bare, "force", "FORCE", true},
        {&bare, "stop", "STOP", true},
        {&signedOn, "force", "FORCE", true},
        {&signedOn, "stop", "STOP", true},
        {&signedOn, "startprc EXTRA -", "STRTPRC", true},
        {&signedOn, "kill SERVER " + srv, "KILLP", false},  // the API passes no answer on
        {&signedOn, "sigproc " + srv + " 9", "SIGPROC", false},
        {&signedOn, "siginst SERVER 9", "SIGINST", false},
        {&signedOn, "fatal", "FATAL", false},
    };
    for (const Row& r : rows) {
        const size_t before = count(daemonLog(), refusal(r.command, r.sender->pid()));
        Step s = r.sender->step(r.step);
        ASSERT_TRUE(s.done) << r.step;
        if (r.answered) {
            EXPECT_NE(s.rc, 0) << r.step;
            EXPECT_EQ(s.reason, QRXD_RC_NOT_ACCEPTED) << r.step;
        }
        EXPECT_TRUE(waitLog(refusal(r.command, r.sender->pid()), 15s, before + 1)) << r.step << "\n" << daemonLog();
    }
    // Nothing changed: the system is up, the server lives, nothing was started.
    Step status = operatorClient.step("status");
    EXPECT_EQ(status.num, QRXD_STATE_ZBLUP) << status.text;
    EXPECT_TRUE(alive(server));
    EXPECT_EQ(operatorClient.step("query 3 EXTRA").num, 0);
    EXPECT_EQ(operatorClient.step("query 1 SERVER").num, server);

    // The system operator's own commands still work.
    Step started = operatorClient.step("startprc EXTRA -");
    EXPECT_EQ(started.rc, 0) << started.reason;
    EXPECT_GT(started.num, 0);
    EXPECT_EQ(operatorClient.step("kill SERVER " + srv).rc, 0);
    EXPECT_TRUE(waitUntil([&] { return !alive(server); }, 10s));
    signedOn.child().kill(SIGKILL);  // it would hold up the stop until SHUTTIME
    EXPECT_EQ(operatorClient.step("stop").rc, 0) << daemonLog();
}

}  // namespace
}  // namespace zibol::test
