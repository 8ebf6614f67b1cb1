// Start and stop of the system through the daemon: the start list with its
// waits and console lines, the status, the stop list and the wait for
// sign-offs, start entries that fail, requests that take over from an earlier
// requester, stops held off by a flag, and the end of a stop that ran out of
// time.
#include "daemnapi/msgtext.h"
#include "testsupport/daemontest.h"

namespace zibol::test {
namespace {

using StartStop = DaemonTest;

// Ticks of 100 ms for the tests that step through start and stop lists (the
// lists step on at a tick); their waits are written in as many more ticks,
// so that they last as long as on the short ticks of kShortTickMs.
constexpr long kListTickMs = 100;

std::string statusLine(const std::string& desc, const std::string& name, int pid) {
    char line[200];
    std::snprintf(line, sizeof line, "%-50.50s (%s,%d)", desc.c_str(), name.c_str(), pid);
    return line;
}

// A name of the start list is taken only by the process the daemon started
// for it: another process of the system that claims it (a second server
// while the real one runs) is refused with 909 and a log line, and the status
// still shows the real one alone. A stop list's tool may be run by hand, but
// not a second time while the first holds the name.
TEST_F(StartStop, AListedNameIsSignedOnOnlyByTheProcessTheDaemonStartedForIt) {
    useShortTicks();
    writeConfig({{"SERVER", "S,N,S,20,0,N,T,10,K", "o=srv open , signon SERVER , hold", "The server"},
                 {"LATER", "T,N,N,0,0,N,N,10,N", "", "Stop entry"}},
                ticks(1, 80));
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0) << daemonLog();
    ASSERT_TRUE(waitReported("srv", "holding"));
    Client tool = client();
    ASSERT_EQ(tool.step("signon LATER").rc, 0) << "a stop tool run by hand";
    for (const char* name : {"SERVER", "LATER"}) {
        Client impostor = client();
        Step s = impostor.step(std::string("signon ") + name);
        EXPECT_EQ(s.rc, 8) << name;
        EXPECT_EQ(s.reason, QRXD_RC_NOT_ACCEPTED) << name;
        EXPECT_NE(daemonLog().find("Sign-on of PID " + std::to_string(impostor.pid()) + " as " + name + " refused"),
                  std::string::npos)
            << daemonLog();
    }
    EXPECT_EQ(c.step("query 1 SERVER").num, reportedPid("srv"));
    EXPECT_EQ(c.step("query 1 LATER").num, tool.pid());
}

TEST_F(StartStop, StartWorksTheListWithConsoleLinesAndStopEndsWhenNoneLives) {
    useShortTicks(kListTickMs);
    writeConfig({{"P1", "S,N,S,50,0,N,T,10,K", "o=p1 open , signon P1 , hold", "First server"},
                 {"P2", "S,N,R,50,0,N,T,10,K", "o=p2 open , signon P2 , ready , hold", "Second server"},
                 {"P3", "S,N,N,0,0,N,T,10,K", "o=p3 open , signon P3 , hold", "Third server"},
                 // The stop entry ends the servers with signal 15; they do not sign off,
                 // so the sign-off wait learns of their end from its liveness count.
                 {"STOPPER", "T,N,N,10,0,N,N,10,N", "o=st open , siginst P1 15 , siginst P2 15 , siginst P3 15",
                  "Stopper"}},
                ticks(1, 200));
    startDaemon();
    Client c = client();
    c.step("print");
    Step start = c.step("start");
    ASSERT_EQ(start.rc, 0) << start.reason << " " << c.output() << daemonLog();
    const std::string out = c.output();
    EXPECT_NE(out.find(GL(2150, "TESTZBL")), std::string::npos) << out;
    for (const char* name : {"p1", "p2", "p3"}) ASSERT_TRUE(waitReported(name, "holding"));
    EXPECT_NE(out.find(GL(2151, "First server", reportedPid("p1"))), std::string::npos) << out;
    EXPECT_NE(out.find(GL(2151, "Second server", reportedPid("p2"))), std::string::npos);
    EXPECT_NE(out.find(GL(2151, "Third server", reportedPid("p3"))), std::string::npos);

    Step status = c.step("status");
    EXPECT_EQ(status.num, QRXD_STATE_ZBLUP);
    const std::string expected = std::string(GL(2177)) + "|" + statusLine("Third server", "P3", reportedPid("p3")) +
                                 "|" + statusLine("Second server", "P2", reportedPid("p2")) + "|" +
                                 statusLine("First server", "P1", reportedPid("p1")) + "|";
    EXPECT_EQ(status.text, expected);

    Step stop = c.step("stop");
    EXPECT_EQ(stop.rc, 0) << stop.reason;
    const std::string after = c.output();
    EXPECT_NE(after.find(GL(2156, "TESTZBL")), std::string::npos) << after;
    EXPECT_NE(after.find(GL(2151, "Stopper", reportedPid("st"))), std::string::npos);
    EXPECT_NE(after.find(GL(2157)), std::string::npos);
    EXPECT_EQ(c.step("query 4").text, "IDLE");
    // Ended through the liveness count long before the 200 ticks were over.
    EXPECT_NE(daemonLog().find("ZIBOL has shut down normally."), std::string::npos);
    EXPECT_EQ(daemonLog().find("Following processes will now be stopped"), std::string::npos);
    EXPECT_EQ(c.step("status").text, std::string(GL(2180)));
}

struct FailedEntry {
    const char* what;
    Proc entry;
    unsigned message;
};

TEST_F(StartStop, FailedStartEntryStopsTheSystemAndTheStartGets702) {
    const FailedEntry cases[] = {
        {"never signs on", {"NOSIGN", "S,N,S,2,0,N,N,10,N", "o=ns hold", ""}, 2005},
        {"program missing", {"MISSING", "S,N,S,2,0,N,N,10,N", "", "", "nosuchprogram"}, 2042},
    };
    useShortTicks();
    for (const FailedEntry& f : cases) {
        SCOPED_TRACE(f.what);
        writeConfig({{"FIRST", "S,N,N,0,0,N,N,10,N", "o=first hold", ""}, f.entry});
        startDaemon();
        {
            Client c = client();
            c.step("print");
            Step start = c.step("start");
            EXPECT_EQ(start.rc, 8);
            EXPECT_EQ(start.reason, QRXD_RC_START_SHUTDOWN);
            const std::string out = c.output();
            EXPECT_NE(out.find(GL(f.message, f.entry.name.c_str())), std::string::npos) << out;
            EXPECT_NE(out.find(GL(2183)), std::string::npos) << out;
            EXPECT_LT(out.find(GL(f.message, f.entry.name.c_str())), out.find(GL(2183)));
            EXPECT_EQ(c.step("query 4").text, "IDLE");
            EXPECT_NE(daemonLog().find(GL(f.message, f.entry.name.c_str())), std::string::npos);
            // The entry's program that never signed on does not live on.
            if (const int pid = reportedPid("ns")) { EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 10s)); }
            EXPECT_EQ(c.step("term").rc, 0);
        }
        EXPECT_EQ(daemonExit(), 0);
        killChildrenOf(daemon.pid());
    }
}

TEST_F(StartStop, ForcedStopDuringTheStartWaitAnswersTheStarter703AndTheForcer0) {
    useShortTicks();
    writeConfig({{"SLOW", "S,N,S,99,0,N,N,10,N", "o=slow hold", ""}}, ticks(1, 12));
    startDaemon();
    Client starter = client();
    starter.post("start");
    ASSERT_TRUE(waitReported("slow", "PID"));
    Client forcer = client();
    Step force = forcer.step("force");
    EXPECT_EQ(force.rc, 0) << force.reason;
    Step start = starter.await(2, 20s);
    EXPECT_EQ(start.rc, 8);
    EXPECT_EQ(start.reason, QRXD_RC_TAKEN_OVER);
    EXPECT_EQ(start.text, std::string(GL(2192)).substr(0, 119));
    EXPECT_EQ(forcer.step("query 4").text, "IDLE");
}

TEST_F(StartStop, FatalReportDuringTheStartWaitEndsTheStartWith702) {
    useShortTicks();
    writeConfig({{"SLOW", "S,N,S,99,0,N,N,10,N", "o=slow hold", ""}}, ticks(1, 12));
    startDaemon();
    Client starter = client();
    starter.post("start");
    ASSERT_TRUE(waitReported("slow", "PID"));
    Client reporter = client();
    EXPECT_EQ(reporter.step("fatal").rc, 0);
    Step start = starter.await(2, 20s);
    EXPECT_EQ(start.rc, 8);
    EXPECT_EQ(start.reason, QRXD_RC_START_SHUTDOWN);
    EXPECT_NE(daemonLog().find("Command: F_FATAL received from process with PID="), std::string::npos);
}

TEST_F(StartStop, StopHeldOffByAFlagGets923WithTheMessageTextAndForceStops) {
    writeConfig({{"HOLDER", kSignOnOnly, "", ""}});
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    Client holder = client();
    ASSERT_EQ(holder.step("signon HOLDER").rc, 0);
    ASSERT_EQ(holder.step("setflag 7 2165").rc, 0);
    EXPECT_EQ(holder.step("setflag 7 2165").reason, QRXD_RC_HELD_OFF);  // one flag per process

    Step stop = c.step("stop");
    EXPECT_EQ(stop.rc, 8);
    EXPECT_EQ(stop.reason, QRXD_RC_HELD_OFF);
    EXPECT_EQ(stop.text, std::string(GL(2165)).substr(0, 119));
    EXPECT_EQ(c.step("query 4").text, "ZBLUP");

    // The flag goes, the stop is no longer held off.
    ASSERT_EQ(holder.step("clrflag").rc, 0);
    EXPECT_EQ(holder.step("clrflag").reason, QRXD_RC_NO_FLAG);
    // A message with inserts is taken as it stands: its inserts are not the process's to fill.
    ASSERT_EQ(holder.step("setflag 1 2151").rc, 0);
    stop = c.step("stop");
    EXPECT_EQ(stop.reason, QRXD_RC_HELD_OFF);
    EXPECT_EQ(stop.text.rfind("QRX2151I", 0), 0u) << stop.text;

    // The forced stop waits for the sign-off of the holder, whose flag no longer counts.
    c.post("force");
    ASSERT_TRUE(waitLog("ShutdownTimer started"));
    EXPECT_EQ(holder.step("signoff").rc, 0);
    Step force = c.await(c.steps(), 10s);
    EXPECT_EQ(force.rc, 0) << force.reason;
    EXPECT_EQ(c.step("query 4").text, "IDLE");
    EXPECT_NE(daemonLog().find("ZIBOL has shut down normally."), std::string::npos);
}

TEST_F(StartStop, StopPastShuttimeTerminatesTAndAfterFiveSecondsKillsKEntries) {
    useShortTicks(kListTickMs);
    useShortSeconds();
    writeConfig({{"TERMED", "S,N,S,50,0,N,T,10,N", "o=termed open , signon TERMED , hold", ""},
                 {"KILLED", "S,N,S,50,0,N,N,10,K", "o=killed open , signon KILLED , hold", ""},
                 {"STAYS", "S,N,S,50,0,N,N,10,N", "o=stays open , signon STAYS , hold", ""}},
                ticks(1, 5));
    startDaemon();
    Client c = client();
    c.step("print");
    ASSERT_EQ(c.step("start").rc, 0);
    const int termed = reportedPid("termed"), killed = reportedPid("killed"), stays = reportedPid("stays");
    ASSERT_TRUE(alive(termed) && alive(killed) && alive(stays));

    c.post("stop");
    ASSERT_TRUE(waitUntil([&] { return !alive(termed); }, 15s)) << daemonLog();
    const long long termedGone = zibol::test::nowMs();
    EXPECT_TRUE(alive(killed));
    ASSERT_TRUE(waitUntil([&] { return !alive(killed); }, 15s));
    const long long killedGone = zibol::test::nowMs();
    EXPECT_GE(killedGone - termedGone, 4 * kShortSecondMs);  // the 5 s between the two
    Step stop = c.await(c.steps(), 20s);
    EXPECT_EQ(stop.rc, 0) << stop.reason;
    EXPECT_TRUE(alive(stays));

    const std::string log = daemonLog();
    EXPECT_NE(log.find("Following processes will now be stopped: \nSTAYS, KILLED, TERMED"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Process TERMED, PID " + std::to_string(termed) + " was terminated"), std::string::npos);
    EXPECT_NE(log.find("Process KILLED (PID=" + std::to_string(killed) + ") was successfully killed"),
              std::string::npos);
    EXPECT_NE(log.find("Process STAYS (PID=" + std::to_string(stays) + ") is allowed to remain running"),
              std::string::npos);
    EXPECT_NE(log.find("ZIBOL has shut down abnormally."), std::string::npos);
    EXPECT_NE(c.output().find(GL(2158)), std::string::npos);
    EXPECT_EQ(c.step("query 4").text, "IDLE");
}

TEST_F(StartStop, StopPastShuttimeKillsAHungProcessAndSaysKilledOnlyOnceItIsGone) {
    useShortTicks(kListTickMs);
    useShortSeconds();
    writeConfig({{"HUNG", "S,N,S,50,0,N,T,10,K", "o=hung open , signon HUNG , hold", ""}}, ticks(1, 5));
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    const int hung = reportedPid("hung");
    ASSERT_TRUE(alive(hung));
    // Stopped, it reads none of the stop's signals.
    ::kill(hung, SIGSTOP);
    Step stop = c.step("stop", 60s);
    EXPECT_EQ(stop.rc, 0) << stop.reason;
    EXPECT_FALSE(alive(hung));
    EXPECT_NE(daemonLog().find("Process HUNG (PID=" + std::to_string(hung) + ") was successfully killed"),
              std::string::npos)
        << daemonLog();
}

TEST_F(StartStop, CommandsOutsideTheirStatesAreRejectedOnlyWhenWaitedFor) {
    writeConfig({{"P1", kSignOnOnly, "", ""}});
    startDaemon();
    Client c = client();
    // IDLE: sign-on, stop and a start of one process are not accepted.
    EXPECT_EQ(c.step("raw 1 1").num, QRXD_RC_WRONG_STATE);
    EXPECT_EQ(c.step("raw 7 1").num, QRXD_RC_WRONG_STATE);
    EXPECT_EQ(c.step("raw 27 1").num, QRXD_RC_NOT_ACCEPTED);
    EXPECT_EQ(c.step("raw 17 1").num, QRXD_RC_NOT_ACCEPTED);  // TOUCH: in no state
    EXPECT_EQ(c.step("raw 19 1").num, QRXD_RC_NOT_ACCEPTED);  // KILLP in IDLE
    EXPECT_EQ(c.step("raw 99 1").num, QRXD_RC_NOT_ACCEPTED);
    // Without usSync nothing comes back: the next waited command gets its own reply.
    EXPECT_EQ(c.step("raw 7 0").rc, 0);
    EXPECT_EQ(c.step("query 4").text, "IDLE");
    Step signon = c.step("signon P1");
    EXPECT_EQ(signon.reason, QRXD_RC_WRONG_STATE);
    EXPECT_EQ(signon.text, std::string(GL(2133)).substr(0, 119));
}

}  // namespace
}  // namespace zibol::test

namespace zibol::test {
namespace {

// Ticks keep the clock's pace: a client that sends commands without pause
// does not hold back the stop's sign-off wait. The flood of commands runs
// until the stop is over (three short ticks, the 5 s before the kill: about
// 1 s in all), when the test's next line to the flooder ends it (at the
// latest after 8 s) and its answers are counted.
TEST_F(StartStop, ClientSendingWithoutPauseDoesNotHoldBackTheTicks) {
    useShortTicks();
    useShortSeconds();
    writeConfig({{"STAYS", "S,N,S,20,0,N,N,10,N", "o=stays open , signon STAYS , hold", ""}}, ticks(1, 3));
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    Client flooder = client();
    flooder.post("flood 8000");
    const int floodStep = flooder.steps();
    std::this_thread::sleep_for(500ms);
    const long long before = zibol::test::nowMs();
    Step stop = c.step("stop", 60s);
    EXPECT_EQ(stop.rc, 0) << stop.reason;
    // Three ticks and the 5 s before the kill, while the flood still runs.
    EXPECT_LT(zibol::test::nowMs() - before, 3 * kShortTickMs + 5 * kShortSecondMs + 4000);
    EXPECT_NE(daemonLog().find("ZIBOL has shut down abnormally."), std::string::npos);
    flooder.post("sleep 0");
    Step flood = flooder.await(floodStep, 60s);
    EXPECT_GT(flood.num, 100);
}

// TIME 5 and SHUTTIME 12 with a process that never signs off: the stop takes
// longer than the tool's answer wait (the sign-off wait of 12 ticks, the 5 s
// before the kill), and sysstopc follows it to its end. The ticks, the
// seconds and the answer wait are shortened (QRXD_TICK_MS, QRXD_SECOND_MS,
// QRXD_WAIT_MS: 1.7 s of stop against a wait of 1 s) so that the stop
// outlasts the wait as the real minute does, without waiting a minute.
TEST_F(StartStop, SysstopcWaitsForAStopLongerThanItsAnswerWaitAndEndsWith0) {
    setenv("DMNTEST_LIFE_S", "240", 1);
    setenv("QRXD_TICK_MS", "100", 1);
    setenv("QRXD_WAIT_MS", "1000", 1);
    useShortSeconds();
    writeConfig({{"KEEPS", "S,N,S,5,0,N,T,10,K", "o=keeps open , logend keep , signon KEEPS , hold 200000", ""}},
                ticks(5, 12));
    startDaemon();
    std::string out;
    ASSERT_EQ(tool("sysstrtc", {}, &out), 0) << out;
    const long long before = zibol::test::nowMs();
    EXPECT_EQ(tool("sysstopc", {}, &out), 0) << out << daemonLog();
    EXPECT_GT(zibol::test::nowMs() - before, 1000);
    EXPECT_NE(out.find(GL(2168)), std::string::npos) << out;
    EXPECT_NE(reported("keeps").find("text=end 9"), std::string::npos);
    EXPECT_EQ(tool("dmnstats", {}, &out), 100) << out;
    unsetenv("QRXD_WAIT_MS");
    unsetenv("QRXD_TICK_MS");
    unsetenv("DMNTEST_LIFE_S");
}

// A start entry that waits 13 ticks: the customization start of strtcust
// (whose first wait is the answer wait, a minute by default) and the start of
// sysstrtc wait for the end of the start. Shortened as above: 1.3 s of start
// against a wait of 1 s.
TEST_F(StartStop, StartToolsWaitForAStartLongerThanTheirAnswerWait) {
    setenv("DMNTEST_LIFE_S", "240", 1);
    setenv("QRXD_TICK_MS", "100", 1);
    setenv("QRXD_WAIT_MS", "1000", 1);
    writeConfig({{"SLOW", "C,N,N,13,0,N,T,10,K", "o=slow hold 200000", ""}}, ticks(5, 2));
    startDaemon();
    std::string out;
    const long long before = zibol::test::nowMs();
    EXPECT_EQ(tool("strtcust", {}, &out), 0) << out << daemonLog();
    EXPECT_GT(zibol::test::nowMs() - before, 1000);
    Client c = client();
    EXPECT_EQ(c.step("query 4").text, "ZBLUP");
    unsetenv("QRXD_WAIT_MS");
    unsetenv("QRXD_TICK_MS");
    unsetenv("DMNTEST_LIFE_S");
}

}  // namespace
}  // namespace zibol::test

namespace zibol::test {
namespace {

// The lists step on at the event they wait for, not at the next tick: on a
// tick of a minute the start list is through as soon as its servers have
// signed on or reported ready, and the stop list goes on as soon as each stop
// tool, which it waits for by ticks alone, has ended.
TEST_F(StartStop, TheListsGoOnAtTheSignOnReadyOrEndTheyWaitForNotAtTheTick) {
    useShortTicks(60000);
    writeConfig({{"P1", "S,N,S,99,0,N,T,10,K", "o=p1 open , signon P1 , hold", "First server"},
                 {"P2", "S,N,R,99,0,N,T,10,K", "o=p2 open , signon P2 , ready , hold", "Second server"},
                 {"STOP1", "T,N,N,99,0,N,N,10,N", "o=s1 open , signon STOP1", "First stop tool"},
                 {"STOP2", "T,N,N,99,0,N,N,10,N", "o=s2 open , signon STOP2 , siginst P1 9 , siginst P2 9",
                  "Second stop tool"}},
                ticks(1, 99));
    startDaemon();
    Client c = client();
    Step start = c.step("start");
    ASSERT_EQ(start.rc, 0) << start.reason << daemonLog();
    EXPECT_EQ(c.step("query 4").text, "ZBLUP");
    for (const char* name : {"P1", "P2"})
        EXPECT_NE(daemonLog().find(std::string("StartProcess ") + name + " is started/ready."), std::string::npos)
            << daemonLog();
    EXPECT_EQ(daemonLog().find("WaitTimer for StartProcess"), std::string::npos) << "no tick passed";

    Client stopper = client();
    stopper.post("stop");  // its answer comes at the end of the sign-off wait
    for (const char* name : {"STOP1", "STOP2"})
        EXPECT_TRUE(waitLog(std::string("StopProcess ") + name + " (PID=", 20s)) << name << "\n" << daemonLog();
    EXPECT_EQ(daemonLog().find("WaitTimer for StopProcess"), std::string::npos) << "no tick passed";
}

}  // namespace
}  // namespace zibol::test
