// The end of the daemon while the system is up: the signed-on processes, and
// the processes it started, end by themselves as at a forced stop (the stop signal, the kill signal when they
// still run, their end when even that hangs), each reporting its end, and a
// new daemon of the instance starts at once and starts the system again.
#include <signal.h>

#include "daemnapi/msgtext.h"
#include "dmntest.h"

namespace dmntest {
namespace {

using DaemonDeath = DaemonTest;

// Three servers and a started program that never signs on.
std::vector<Proc> instanceProcesses() {
    return {{"OPENS", "S,N,N,1,0,N,T,10,K", "o=opens open , logend , hold", ""},
            {"ENDS", "S,N,S,5,0,N,T,10,K", "o=ends open , logend , signon ENDS , hold", ""},
            {"KEEPS", "S,N,S,5,0,N,T,10,K", "o=keeps open , logend keep , signon KEEPS , hold", ""},
            {"HANGS", "S,N,S,5,0,N,T,10,K", "o=hangs open , logend hang , signon HANGS , hold", ""}};
}

TEST_F(DaemonDeath, EverySignedOnProcessEndsAndANewDaemonStartsTheSystemAgain) {
    writeConfig(instanceProcesses(), ticks(1, 10));
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        for (const char* name : {"opens", "ends", "keeps", "hangs"}) std::filesystem::remove(outDir + "/" + name);
        startDaemon();
        std::string out;
        ASSERT_EQ(tool("sysstrtc", {}, &out), 0) << out << daemonLog();
        const int opens = reportedPid("opens"), ends = reportedPid("ends"), keeps = reportedPid("keeps"),
                  hangs = reportedPid("hangs");
        ASSERT_TRUE(waitReported("hangs", "holding"));
        ASSERT_TRUE(alive(opens) && alive(ends) && alive(keeps) && alive(hangs));

        daemon.kill(sig);
        ASSERT_TRUE(daemon.wait(10s));
        const long long died = zibol::test::nowMs();
        EXPECT_TRUE(waitUntil([&] { return !alive(opens) && !alive(ends) && !alive(keeps) && !alive(hangs); }, 10s))
            << alive(opens) << alive(ends) << alive(keeps) << alive(hangs);
        EXPECT_LT(zibol::test::nowMs() - died, 10000);
        // Each took the stop signal; the one that kept running took the kill.
        EXPECT_NE(reported("opens").find("text=end 15"), std::string::npos) << reported("opens");
        EXPECT_NE(reported("ends").find("text=end 15"), std::string::npos) << reported("ends");
        EXPECT_NE(reported("keeps").find("text=end 15"), std::string::npos) << reported("keeps");
        EXPECT_NE(reported("keeps").find("text=end 9"), std::string::npos) << reported("keeps");
        EXPECT_NE(reported("hangs").find("text=end 15"), std::string::npos) << reported("hangs");
        for (int pid : {opens, ends, keeps, hangs})
            EXPECT_NE(slurp(inst.logDir() + "/Traces/Daemon/daemnapi.trc." + std::to_string(pid))
                          .find("The daemon (PID=" + std::to_string(daemon.pid()) + ") has ended"),
                      std::string::npos)
                << pid;

        // The tools and a new daemon agree that none runs.
        EXPECT_EQ(tool("dmnstats", {}, &out), 99) << out;
        EXPECT_NE(out.find(GL(2159)), std::string::npos) << out;
    }
    for (const char* name : {"opens", "ends", "keeps", "hangs"}) std::filesystem::remove(outDir + "/" + name);
    startDaemon();
    std::string out;
    ASSERT_EQ(tool("sysstrtc", {}, &out), 0) << out << daemonLog();
    EXPECT_EQ(daemon.output().find(GL(2165)), std::string::npos) << daemon.output();
    EXPECT_TRUE(alive(reportedPid("ends")));
}

// A process that signed off is no longer the daemon's: it lives on.
TEST_F(DaemonDeath, ProcessThatSignedOffOutlivesTheDaemon) {
    writeConfig({{"P", "R,N,N,0,0,N,N,10,N", "", ""}});
    startDaemon();
    Client starter = client();
    ASSERT_EQ(starter.step("start").rc, 0);
    Client p = client();
    ASSERT_EQ(p.step("signon P").rc, 0);
    ASSERT_EQ(p.step("signoff").rc, 0);
    daemon.kill(SIGKILL);
    ASSERT_TRUE(daemon.wait(10s));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(p.step("sleep 1").done);
    EXPECT_TRUE(alive(p.pid()));
}

}  // namespace
}  // namespace dmntest

namespace dmntest {
namespace {

// Killed processes leave their mailslots behind; the next daemon removes them.
TEST_F(DaemonDeath, MailslotsOfKilledProcessesAreRemovedWhenTheDaemonStarts) {
    writeConfig({});
    std::vector<std::string> left;
    for (int i = 0; i < 3; ++i) {
        Client c{std::vector<std::string>{}};
        left.push_back(inst.objDir() + "/mailslot/" + std::to_string(c.pid()));
        c.child().kill(SIGKILL);
        ASSERT_TRUE(c.child().wait(5s));
        ASSERT_EQ(access(left.back().c_str(), F_OK), 0) << left.back();
    }
    startDaemon();
    for (const std::string& path : left)
        EXPECT_TRUE(waitUntil([&] { return access(path.c_str(), F_OK) != 0; }, 5s)) << path;
    EXPECT_NE(daemonLog().find("Mailslots of 3 ended processes removed."), std::string::npos) << daemonLog();
}

}  // namespace
}  // namespace dmntest
