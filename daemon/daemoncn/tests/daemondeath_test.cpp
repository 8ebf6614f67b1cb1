// The end of the daemon while the system is up: the signed-on processes, and
// the processes it started, end by themselves as at a forced stop (the stop signal, the kill signal when they
// still run, their end when even that hangs), each reporting its end, and a
// new daemon of the instance starts at once and starts the system again.
#include <signal.h>

#include "daemnapi/apierror.h"
#include "daemnapi/msgtext.h"
#include "testsupport/daemontest.h"
#include "osfacet/kernelobj.h"

namespace zibol::test {
namespace {

using DaemonDeath = DaemonTest;

// Three servers and a started program that never signs on, on ticks of
// 100 ms: the servers have 5 s to sign on.
constexpr long kTickMs = 100;
std::vector<Proc> instanceProcesses() {
    return {{"OPENS", "S,N,N,2,0,N,T,10,K", "o=opens open , logend , hold", ""},
            {"ENDS", "S,N,S,50,0,N,T,10,K", "o=ends open , logend , signon ENDS , hold", ""},
            {"KEEPS", "S,N,S,50,0,N,T,10,K", "o=keeps open , logend keep , signon KEEPS , hold", ""},
            {"HANGS", "S,N,S,50,0,N,T,10,K", "o=hangs open , logend hang , signon HANGS , hold", ""}};
}

// For each of the three signals the system starts (on short ticks: the start
// list steps on at a tick), and the process that keeps running after the stop
// signal ends only when the library's 4 s before signal 9 and its 2 s after
// it have passed (seconds of kShortSecondMs).
TEST_F(DaemonDeath, EverySignedOnProcessEndsAndANewDaemonStartsTheSystemAgain) {
    useShortTicks(kTickMs);
    useShortSeconds();
    writeConfig(instanceProcesses(), ticks(1, 100));
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        for (const char* name : {"opens", "ends", "keeps", "hangs"}) std::filesystem::remove(outDir + "/" + name);
        startDaemon();
        std::string out;
        ASSERT_EQ(tool("sysstrtc", {}, &out), 0) << out << daemonLog();
        const int opens = reportedPid("opens"), ends = reportedPid("ends"), keeps = reportedPid("keeps"),
                  hangs = reportedPid("hangs");
        ASSERT_TRUE(waitReported("hangs", "holding"));
        // The one that never signs on has opened the daemon API (its watch runs from then on).
        ASSERT_TRUE(waitReported("opens", "holding"));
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
    writeConfig({{"P", kSignOnOnly, "", ""}});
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

// A process that opened the daemon's queues before a restart and keeps trying
// to sign on: it finds the new daemon and does not hold up anyone else.
TEST_F(DaemonDeath, ClientThatOpenedTheOldDaemonsQueuesSignsOnToTheNextDaemon) {
    useShortTicks();
    writeConfig({{"P", kSignOnOnly, "", ""}}, ticks(1, 120));
    startDaemon();
    std::string out;
    ASSERT_EQ(tool("sysstrtc", {}, &out), 0) << out << daemonLog();
    ASSERT_EQ(tool("sysstopc", {}, &out), 0) << out << daemonLog();
    Client p = client();
    auto tryToSignOn = [&] {
        ASSERT_EQ(p.step("open").rc, 0);
        Step s = p.step("signon P");
        ASSERT_TRUE(s.done);
        EXPECT_NE(s.reason, QRXD_RS_TIMEOUT);
    };
    tryToSignOn();
    ASSERT_EQ(tool("daemntrm", {}, &out), 0) << out << daemonLog();
    ASSERT_TRUE(daemon.wait(10s));
    // No daemon at all: the held queues are a stopped daemon's, the open fails.
    EXPECT_EQ(p.step("open").rc, 8);
    EXPECT_TRUE(p.step("signon P").done);
    startDaemon();
    // More tries than the sender gate holds datagrams, and proofs whose record
    // never comes.
    for (int i = 0; i < 12; ++i) tryToSignOn();
    EXPECT_EQ(p.step("proofs 40").rc, 0);
    ASSERT_EQ(tool("sysstrtc", {}, &out), 0) << out << daemonLog();
    EXPECT_EQ(p.step("signon P").rc, 0) << daemonLog();
    EXPECT_EQ(tool("dmnstats", {}, &out), 101) << out;  // up, in running mode
    EXPECT_EQ(p.step("signoff").rc, 0);
    // Closed, the library is not opened until the next QRXDOpen.
    EXPECT_EQ(p.step("close").rc, 0);
    Step closed = p.step("query 4");
    EXPECT_EQ(closed.reason, QRXD_RS_NOT_OPENED);
    EXPECT_EQ(p.step("close").rc, 12);
    ASSERT_EQ(p.step("open").rc, 0);
    EXPECT_EQ(p.step("query 4").text, "ZBLUP");
}

}  // namespace
}  // namespace zibol::test

namespace zibol::test {
namespace {

// Killed processes leave their mailslots behind; the next daemon removes them.
TEST_F(DaemonDeath, MailslotsOfKilledProcessesAreRemovedWhenTheDaemonStarts) {
    writeConfig({});
    // A folder that an instance has used: its processes have their mailslots
    // from their start (in a new one, from their first object).
    QRXOSResourceSema used;
    ASSERT_EQ(used.createOpen("daemondeath-used"), 0);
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
    // The daemon logs the count once it has removed them all.
    EXPECT_TRUE(waitUntil([&] { return daemonLog().find("Mailslots of 3 ended processes removed.") != std::string::npos; },
                          5s))
        << daemonLog();
}

}  // namespace
}  // namespace zibol::test
