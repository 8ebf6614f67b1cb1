// The alarm command server as an operator runs it on a running instance:
// QUEUE_PUT starts the programs of a queue's enabled alarms one after the
// other and leaves them switched off until SWITCH_ALARM; failed starts, event
// semaphores, unknown commands and alarms; STOP_SHELL and the stop tool.
#include "alarmrun.h"

namespace {

using namespace alarmrun;

// The alarm programs (alarm_probe) last 100 ms: long enough that a program
// started before the one before it ended shows in the order of their records.
const std::string kProbeRun = "ALARM_PROBE_MS=100";

class AlarmServer : public AlarmInstance {
protected:
    void SetUp() override {
        zibol::test::RunningOptions o;
        o.alarmServer = false;
        o.processes.push_back({"alrmcli", zibol::test::kSignOnOnly, "", ""});
        startInstance(o);
        if (HasFatalFailure()) return;
        client = std::make_unique<LineClient>("alarm_client", std::vector<std::string>{kProbeRun});
        ASSERT_EQ(client->run("open alrmcli"), "open rc=0");
        // The server's trace is written from level 4 on.
        ASSERT_EQ(client->run("log-level 4"), "log-level rc=0");
    }
    void TearDown() override {
        if (server.started() && client) {
            client->run("attach");
            client->run("stop");
            EXPECT_TRUE(server.wait(30s)) << "the alarm command server did not stop";
        }
        client.reset();
        AlarmInstance::TearDown();
    }
    // Starts the server and attaches the client to its ring.
    void startServer() {
        server = Child(RunningInstance::program("alrmsrvr"), {}, {kProbeRun});
        ASSERT_TRUE(waitUntil([&] { return client->run("attach").rfind("attach rc=0 ", 0) == 0; }, 30s))
            << client->run("attach") << allLogs();
    }
    // Waits until the server has executed n commands in all.
    bool executed(size_t n) { return waitLogs("alrmsrvr : Command executed", n); }
    int exitStatus(std::chrono::milliseconds timeout = 30s) {
        int status = 0;
        if (!server.wait(timeout, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    std::unique_ptr<LineClient> client;
    Child server;
};

// The codes as log_reason writes them: code, class, sub error, procedure, instance.
std::string codes(int code, int klass, int sub, int procedure, int instance) {
    char text[64];
    std::snprintf(text, sizeof text, ": (%3d, %3d, %3d, %3d, %3d)", code, klass, sub, procedure, instance);
    return text;
}

TEST_F(AlarmServer, QueuePutStartsEachEnabledProgramInTurnAndLeavesItOffUntilSwitchedOn) {
    define(*client, {"ALARM1", "alarmprb", 1, "", {"QA"}});
    define(*client, {"ALARM2", "alarmprb", 1, "", {"QA"}});
    startServer();
    const std::string serverPid = std::to_string(server.pid());

    ASSERT_EQ(client->run("put QA QA").rfind("put rc=0 ", 0), 0u);
    ASSERT_TRUE(waitUntil([&] { return probeRecords().size() >= 4; }, 30s)) << allLogs();
    std::vector<std::string> r = probeRecords();
    ASSERT_EQ(r.size(), 4u);
    // Each program runs to its end before the next starts.
    const std::string first = r[0].substr(0, r[0].find(' '));
    const std::string second = r[2].substr(0, r[2].find(' '));
    EXPECT_EQ(r[0], first + " start [ALARM1] [QA] ppid=" + serverPid);
    EXPECT_EQ(r[1], first + " end");
    EXPECT_EQ(r[2], second + " start [ALARM2] [QA] ppid=" + serverPid);
    EXPECT_EQ(r[3], second + " end");
    ASSERT_TRUE(executed(1));
    EXPECT_EQ(enabled("ALARM1"), 0);
    EXPECT_EQ(enabled("ALARM2"), 0);

    // Both off: the next put starts nothing.
    client->run("put QA QA");
    ASSERT_TRUE(executed(2));
    EXPECT_EQ(count(allLogs(), "No alarm records found for this queue"), 1u);
    EXPECT_EQ(probeRecords().size(), 4u);

    client->run("switch ALARM1 1");
    ASSERT_TRUE(executed(3));
    EXPECT_EQ(enabled("ALARM1"), 1);
    client->run("put QA QA");
    ASSERT_TRUE(executed(4));
    r = probeRecords();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_NE(r[4].find(" start [ALARM1] [QA] "), std::string::npos) << r[4];
    EXPECT_EQ(enabled("ALARM1"), 0);
    EXPECT_EQ(enabled("ALARM2"), 0);

    // RAISE_ALARM starts the program with the command's data whatever its flag.
    client->run("raise ALARM2 SOMEDATA");
    ASSERT_TRUE(executed(5));
    r = probeRecords();
    ASSERT_EQ(r.size(), 8u);
    EXPECT_NE(r[6].find(" start [ALARM2] [SOMEDATA] "), std::string::npos) << r[6];
}

TEST_F(AlarmServer, ProgramThatCannotStartOrHasAPathGives804AndEntry1435AndStaysOn) {
    struct Case {
        const char* alarm;
        const char* program;
        int sub;
    };
    const Case cases[] = {
        {"NOPROG", "noprogram", 12},      // not in the installation's bin
        {"SLASH", "bin/alarmprb", 187},   // a path is refused
        {"BACKSL", "..\\alarmprb", 187},
    };
    for (const Case& c : cases) define(*client, {c.alarm, c.program, 1, "", {c.alarm}});
    startServer();
    size_t n = 0;
    for (const Case& c : cases) {
        client->run(std::string("put ") + c.alarm + " " + c.alarm);
        ASSERT_TRUE(executed(++n)) << c.alarm;
        const std::string logs = allLogs();
        EXPECT_NE(logs.find(codes(804, 4, c.sub, 112, 4)), std::string::npos) << c.alarm << logs;
        EXPECT_GE(count(logs, "QRX1435"), n) << c.alarm << logs;
        EXPECT_EQ(enabled(c.alarm), 1) << c.alarm;
    }
    EXPECT_NE(allLogs().find("alarms\\bin/alarmprb"), std::string::npos);
    EXPECT_TRUE(probeRecords().empty());
}

TEST_F(AlarmServer, EventAlarmClearsItsSemaphoreAndTheWaiterRuns) {
    define(*client, {"EVENT", "", 0, "A\\B", {"QE"}});
    startServer();
    LineClient waiter("alarm_client");
    ASSERT_EQ(waiter.run("open alrmcli"), "open rc=0");
    const std::string made = waiter.run("event A_B");
    ASSERT_EQ(made.rfind("event rc=0 name=", 0), 0u) << made;
    EXPECT_NE(made.find("alarmsema.A_B"), std::string::npos) << made;
    EXPECT_EQ(waiter.run("wait 0"), "wait rc=121");

    waiter.post("wait 30000");
    client->run("put QE QE");
    EXPECT_EQ(waiter.answer(), "wait rc=0");
    ASSERT_TRUE(executed(1));
    // The server never sets it again: the next wait passes at once.
    EXPECT_EQ(waiter.run("wait 0"), "wait rc=0");
    EXPECT_TRUE(probeRecords().empty());
    EXPECT_EQ(enabled("EVENT"), 1);
    const std::string logs = allLogs();
    EXPECT_NE(logs.find("Change semaphore name, changed name = (" + made.substr(made.find("name=") + 5) +
                        "), original name = (A\\B)"),
              std::string::npos)
        << logs;
}

TEST_F(AlarmServer, UnknownCommandsQueuesAndAlarmsGiveWarningsAndTheServerGoesOn) {
    startServer();
    struct Case {
        const char* command;
        std::string codes;
        const char* trace;
    };
    const Case cases[] = {
        {"cmd 99", codes(814, 4, 99, 108, 1), "Received command (99)"},
        {"put NOALARMS NOALARMS", codes(813, 4, 0, 118, 1), "No alarm records found for this queue"},
        {"raise UNKNOWN DATA", codes(813, 4, 100, 119, 1), "Call to M_RAISE_ALARM, alarm name = (UNKNOWN)"},
        {"switch UNKNOWN 1", codes(813, 4, 0, 120, 1), "Return from M_SWITCH_ALARM, rc = (4)"},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        const std::string word = std::string(c.command).substr(0, std::string(c.command).find(' '));
        ASSERT_EQ(client->run(c.command).rfind(word + " rc=0 ", 0), 0u) << c.command;
        ASSERT_TRUE(executed(++n)) << c.command;
        const std::string logs = allLogs();
        EXPECT_NE(logs.find(c.codes), std::string::npos) << c.command << logs;
        EXPECT_NE(logs.find(c.trace), std::string::npos) << c.command;
    }
    EXPECT_EQ(count(allLogs(), "Command executed, RC (4)"), 4u);
    int status = 0;
    EXPECT_FALSE(server.wait(0ms, &status)) << "the server goes on";
}

TEST_F(AlarmServer, StopShellEndsTheServerAndCommandsBehindItWaitForTheNextServer) {
    startServer();
    EXPECT_EQ(client->run("indices"), "indices rc=0 read=0 write=0");
    client->run("stop");
    client->run("popup ONE");
    client->run("popup TWO");
    EXPECT_EQ(exitStatus(), 0);
    const std::string logs = allLogs();
    EXPECT_NE(logs.find("alrmsrvr : QUORVEL closing down"), std::string::npos);
    EXPECT_NE(logs.find("alrmsrvr : Quorvel terminated, exit code (0)"), std::string::npos);
    EXPECT_EQ(server.output().find("Call to M_POPUP"), std::string::npos);
    // The two commands stay in the ring while a client still holds it.
    EXPECT_EQ(client->run("indices"), "indices rc=0 read=1 write=3");
    client->run("detach");
    EXPECT_EQ(client->run("attach").rfind("attach rc=8 code=804 ", 0), 0u) << "the ring is gone";

    // The next server begins with an empty ring and carries out what it gets.
    startServer();
    EXPECT_EQ(client->run("indices"), "indices rc=0 read=0 write=0");
    client->run("popup THREE");
    ASSERT_TRUE(server.waitForOutput("Text     : THREE", 30s)) << server.output();
    EXPECT_EQ(server.output().find("ONE"), std::string::npos);

    // The stop tool ends it as STOP_SHELL does.
    client->run("detach");
    EXPECT_EQ(running.run("alrmstop"), 0);
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(count(allLogs(), "alrmsrvr : Quorvel terminated, exit code (0)"), 2u);
    EXPECT_NE(allLogs().find("alrmstop exit code 0"), std::string::npos);
    EXPECT_EQ(client->run("attach").rfind("attach rc=8 code=804 ", 0), 0u) << "the ring is gone";
    server = Child();
}

}  // namespace
