// daemonsv as systemd runs it: the statuses on the notification socket while it
// starts, READY=1 once the daemon answers (and once the system is up when the
// instance's control file exists), the stop control SIGTERM with its forced
// stop and the end of the daemon, a stop that the daemon refuses, and the exit
// statuses of a service that cannot start.
#include <regex>

#include "daemnapi/msgtext.h"
#include "svctest.h"

namespace svctest {
namespace {

using DaemonService = ServiceTest;

// The service-specific code of a start that QRXDStart refused.
constexpr int QRXD_START_FAILED_EXIT = 7;

std::string stopped(int win32, int specific) {
    return "STATUS=SERVICE_STOPPED, exit code " + std::to_string(win32) + ", service-specific exit code " +
           std::to_string(specific);
}

TEST_F(DaemonService, EndsWithItsOwnCodeWhenItCannotStart) {
    writeConfig({});
    const std::string qrx = makeInstallation();
    const std::string loose = inst.root() + "/loose.cfg";
    std::filesystem::copy_file(cfgPath, loose);
    chmod(loose.c_str(), 0664);
    const std::string noDir = inst.root() + "/nodir/daemon.log";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* unset;
        int status;
        std::string event;
        std::string last;
    } cases[] = {
        {"QRX_PATH unset", {"QRX_T1", "-c", cfgPath, "-l", logPath}, "QRX_PATH", 3, GL(2195, "QRX_PATH"),
         stopped(1066, 3)},
        {"no configuration file", {"QRX_T1", "-l", logPath}, nullptr, 5, GL(2194, "ReadCfgFile()", 947),
         stopped(1066, 5)},
        // The configuration names the programs the daemon runs: others than
        // its owner may not be able to change it.
        {"group-writable configuration", {"QRX_T1", "-c", loose, "-l", logPath}, nullptr, 5,
         GL(2194, "ReadCfgFile()", 947), stopped(1066, 5)},
        {"log in a missing directory", {"QRX_T1", "-c", cfgPath, "-l", noDir}, nullptr, ENOENT,
         GL(4046, noDir.c_str(), ENOENT), stopped(ENOENT, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(eventsPath);
        NotifySocket notify(inst.root() + "/notify");
        ASSERT_TRUE(notify.bound());
        // Without QRX_PATH the catalogues are found through ZBLNLS.
        std::vector<std::string> env = {"ZBLNLS=" + qrx + "/nls"};
        if (!c.unset) env.push_back("QRX_PATH=" + qrx);
        Child service = startService(c.args, serviceEnv(notify, env), c.unset);
        EXPECT_EQ(exitStatus(service, 20s), c.status);
        EXPECT_TRUE(notify.waitFor("STATUS=SERVICE_STOPPED", 5s)) << notify.all();
        EXPECT_GE(notify.indexOf("STATUS=SERVICE_START_PENDING, checkpoint 1,"), 0) << notify.all();
        EXPECT_EQ(notify.seen().back(), c.last);
        EXPECT_EQ(notify.indexOf("READY=1"), -1);
        EXPECT_NE(events().find("ZIBOL|"), std::string::npos) << events();
        EXPECT_NE(events().find(c.event), std::string::npos) << events();
        EXPECT_FALSE(daemonQueueExists());
    }
}

TEST_F(DaemonService, SecondDaemonOfTheInstanceEndsTheServiceWith255) {
    writeConfig({});
    startDaemon();
    NotifySocket notify(inst.root() + "/notify");
    Child service = startService({"QRX_T1", "-c", cfgPath, "-l", inst.logDir() + "/second.log", "-n"},
                                 serviceEnv(notify));
    EXPECT_EQ(exitStatus(service, 20s), 255);
    EXPECT_NE(service.output().find(GL(2165)), std::string::npos) << service.output();
    while (!notify.next(200ms).empty()) {
    }
    EXPECT_EQ(notify.indexOf("READY=1"), -1) << notify.all();
    // The first daemon is untouched.
    Client c = client();
    EXPECT_EQ(c.step("query 4").text, "IDLE");
}

TEST_F(DaemonService, WithoutAStartOnlyTheDaemonRunsAndTermEndsIt) {
    writeConfig({});
    const std::string qrx = makeInstallation();
    std::filesystem::copy_file(cfgPath, qrx + "/instances/T1.cfg");
    const std::string unitDir = inst.root() + "/units";
    std::filesystem::create_directories(unitDir);
    {
        // The unit as the installer writes it, which the trace describes.
        Child installer(programPath("svcinstl"), {"-i", "-s", "QRX_T1", "-t", qrx + "/bin", "-e", "daemonsv"},
                        {"QRX_UNIT_DIR=" + unitDir, "QRX_SYSTEMCTL="});
        ASSERT_EQ(exitStatus(installer, 10s), 0) << installer.output();
    }
    struct Case {
        const char* what;
        bool control;
        std::vector<std::string> options;
    } cases[] = {
        {"-n with a control file", true, {"-n"}},
        {"no control file", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(eventsPath);
        std::filesystem::remove(qrx + "/instances/T1.ctl");
        if (c.control) std::ofstream(qrx + "/instances/T1.ctl") << "\n";
        const std::string trace = inst.root() + "/svc.trc";
        std::filesystem::remove(trace);
        NotifySocket notify("@" + inst.prefix() + "notify");
        ASSERT_TRUE(notify.bound());
        std::vector<std::string> args = {"QRX_T1", "-l", logPath, "-s", trace};
        args.insert(args.end(), c.options.begin(), c.options.end());
        daemon = startService(args, serviceEnv(notify, {"QRX_PATH=" + qrx, "QRX_UNIT_DIR=" + unitDir,
                                                        "QRX_SYSTEMCTL="}));
        ASSERT_TRUE(notify.waitFor("READY=1", 30s)) << notify.all() << daemonLog();
        // Start-pending statuses with rising checkpoints come first.
        const int ready = notify.indexOf("READY=1");
        EXPECT_EQ(notify.indexOf("STATUS=SERVICE_START_PENDING, checkpoint 1, wait hint 1000 ms\nEXTEND_TIMEOUT_USEC="
                                 "1000000"),
                  0)
            << notify.all();
        EXPECT_GE(ready, 5);
        EXPECT_LT(notify.indexOf("STATUS=SERVICE_START_PENDING, checkpoint 5,"), ready);
        EXPECT_NE(notify.seen()[ready].find("STATUS=SERVICE_RUNNING"), std::string::npos) << notify.all();
        {
            Client client = this->client();
            EXPECT_EQ(client.step("query 4").text, "IDLE");
        }
        EXPECT_EQ(events().find(GL(2167)), std::string::npos) << events();

        daemon.kill(SIGTERM);
        EXPECT_TRUE(notify.waitFor("STOPPING=1", 10s)) << notify.all();
        EXPECT_EQ(exitStatus(daemon, 30s), 0);
        EXPECT_TRUE(notify.waitFor("STATUS=SERVICE_STOPPED", 5s));
        EXPECT_EQ(notify.seen().back(), stopped(0, 0)) << notify.all();
        EXPECT_NE(daemonLog().find("state: IDLE, command: TERM."), std::string::npos) << daemonLog();
        // Nothing ran, so nothing was forced down.
        EXPECT_EQ(daemonLog().find("Command: FORCE"), std::string::npos);
        EXPECT_EQ(events().find(GL(2168)), std::string::npos);

        // Every trace line: date, time in 12 columns, function in 17, ": ".
        const std::string text = slurp(trace);
        std::istringstream lines(text);
        const std::regex layout(R"(\d{8} \d\d:\d\d:\d\d:\d{3} .{17}: .*)");
        int n = 0;
        for (std::string line; std::getline(lines, line); ++n) EXPECT_TRUE(std::regex_match(line, layout)) << line;
        EXPECT_GT(n, 5);
        EXPECT_NE(text.find("BinaryPathName...: " + qrx + "/bin/daemonsv QRX_T1"), std::string::npos) << text;
        EXPECT_NE(text.find("Configuration file: " + qrx + "/instances/T1.cfg"), std::string::npos);
    }
}

// The manager starts the service from its unit alone: the unit's Environment=
// lines are all the environment the daemon gets besides the notification
// socket, and with them it finds its installation and instance.
TEST_F(DaemonService, InstalledUnitCarriesWhatTheDaemonNeedsToComeUp) {
    writeConfig({});
    const std::string qrx = makeInstallation();
    std::filesystem::copy_file(cfgPath, qrx + "/instances/T1.cfg");
    const std::string unitDir = inst.root() + "/units";
    std::filesystem::create_directories(unitDir);
    {
        Child installer(programPath("svcinstl"), {"-i", "-s", "QRX_T1", "-t", qrx + "/bin", "-e", "daemonsv"},
                        {"QRX_PATH=" + qrx, "QRX_UNIT_DIR=" + unitDir, "QRX_SYSTEMCTL=",
                         "QRX_EVENTLOG_FILE=" + eventsPath});
        ASSERT_EQ(exitStatus(installer, 10s), 0) << installer.output();
    }
    std::vector<std::string> env, exec;
    std::istringstream unit(slurp(unitDir + "/QRX_T1.service"));
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("Environment=\"", 0) == 0) env.push_back(line.substr(13, line.size() - 14));
        if (line.rfind("ExecStart=", 0) == 0) {
            std::istringstream words(line.substr(10));
            for (std::string w; words >> w;)
                if (w != "$QRX_START_ARGS") exec.push_back(w);
        }
    }
    ASSERT_EQ(exec.size(), 2u);
    EXPECT_EQ(exec[0], qrx + "/bin/daemonsv");
    NotifySocket notify("@" + inst.prefix() + "notify");
    ASSERT_TRUE(notify.bound());
    std::vector<std::string> args = {"-i", "NOTIFY_SOCKET=" + notify.address()};
    args.insert(args.end(), env.begin(), env.end());
    args.insert(args.end(), exec.begin(), exec.end());
    args.insert(args.end(), {"-l", logPath});
    daemon = Child("/usr/bin/env", args, {});
    ASSERT_TRUE(notify.waitFor("READY=1", 30s)) << notify.all() << daemonLog() << events();
    {
        Client client = this->client();
        EXPECT_EQ(client.step("query 4").text, "IDLE");
    }
    daemon.kill(SIGTERM);
    EXPECT_EQ(exitStatus(daemon, 30s), 0);
}

TEST_F(DaemonService, ControlFileStartsTheSystemBeforeReadyAndTermForcesItDown) {
    useShortTicks();
    useShortSeconds();
    writeConfig({{"P1", "S,N,S,20,0,N,T,10,K", "o=p1 open , signon P1 , hold", "First server"},
                 {"STOPPER", "T,N,N,4,0,N,N,10,N", "o=st open , siginst P1 15", "Stopper"}},
                ticks(1, 80));
    const std::string qrx = makeInstallation();
    std::filesystem::copy_file(cfgPath, qrx + "/instances/T1.cfg");
    std::ofstream(qrx + "/instances/T1.ctl") << "\n";
    NotifySocket notify(inst.root() + "/notify");

    // Neither -c nor -l: the instance's configuration, and the daemon log under
    // the configured log path, its directories made.
    daemon = startService({"QRX_T1"}, serviceEnv(notify, {"QRX_PATH=" + qrx}));
    const std::string log = inst.logDir() + "/Logs/Daemon/daemoncn.log";
    ASSERT_TRUE(notify.waitFor("READY=1", 40s)) << notify.all() << slurp(log);
    // READY=1 comes once the start has ended.
    ASSERT_TRUE(waitReported("p1", "holding", 5s)) << slurp(log);
    {
        Client c = client();
        EXPECT_EQ(c.step("query 4").text, "ZBLUP");
    }
    EXPECT_NE(slurp(log).find("state: IDLE, command: STRT."), std::string::npos) << slurp(log);
    EXPECT_NE(events().find("ZIBOL|"), std::string::npos);
    EXPECT_NE(events().find(GL(2167)), std::string::npos) << events();
    const int p1 = reportedPid("p1");
    ASSERT_TRUE(alive(p1));

    daemon.kill(SIGTERM);
    EXPECT_TRUE(notify.waitFor("STOPPING=1", 10s)) << notify.all();
    EXPECT_EQ(exitStatus(daemon, 40s), 0) << slurp(log);
    EXPECT_TRUE(notify.waitFor("STATUS=SERVICE_STOPPED", 5s));
    EXPECT_EQ(notify.seen().back(), stopped(0, 0)) << notify.all();
    const std::string text = slurp(log);
    EXPECT_NE(text.find("State: ZBLUP, Command: FORCE received from process qrxcimai"), std::string::npos) << text;
    EXPECT_NE(text.find("ZIBOL has shut down normally."), std::string::npos);
    EXPECT_NE(text.find("state: IDLE, command: TERM."), std::string::npos);
    EXPECT_NE(events().find(GL(2168)), std::string::npos) << events();
    EXPECT_TRUE(waitUntil([&] { return !alive(p1); }, 5s));
}

TEST_F(DaemonService, FailedStartEndsTheServiceWithSevenAndTheDaemonWithIt) {
    useShortTicks();
    writeConfig({{"MISSING", "S,N,S,8,0,N,N,10,N", "", "", "nosuchprogram"}}, ticks(1, 8));
    const std::string qrx = makeInstallation();
    std::filesystem::copy_file(cfgPath, qrx + "/instances/T1.cfg");
    std::ofstream(qrx + "/instances/T1.ctl") << "\n";
    NotifySocket notify(inst.root() + "/notify");
    daemon = startService({"QRX_T1", "-l", logPath}, serviceEnv(notify, {"QRX_PATH=" + qrx}));
    EXPECT_EQ(exitStatus(daemon, 40s), QRXD_START_FAILED_EXIT) << daemonLog();
    EXPECT_TRUE(notify.waitFor("STATUS=SERVICE_STOPPED", 5s)) << notify.all();
    EXPECT_EQ(notify.seen().back(), stopped(1066, QRXD_START_FAILED_EXIT));
    EXPECT_EQ(notify.indexOf("READY=1"), -1);
    EXPECT_NE(events().find(GL(2161)), std::string::npos) << events();
    EXPECT_EQ(events().find(GL(2167)), std::string::npos);
    // The daemon ended with the process: its queues are gone.
    EXPECT_TRUE(waitUntil([&] { return !daemonQueueExists(); }, 5s));
}

TEST_F(DaemonService, StopThatTheDaemonRefusesReportsRunningAgain) {
    // A holder that never signs off keeps the daemon waiting in CHKSHUT, where
    // a forced stop is refused.
    useShortTicks();
    writeConfig({{"HOLDER", "S,N,S,20,0,N,N,10,N", "o=h open , signon HOLDER , hold", "Holder"}}, ticks(1, 240));
    NotifySocket notify(inst.root() + "/notify");
    daemon = startService({"QRX_T1", "-c", cfgPath, "-l", logPath, "-n"}, serviceEnv(notify));
    ASSERT_TRUE(notify.waitFor("READY=1", 30s)) << notify.all() << daemonLog();

    Client stopper = client();
    ASSERT_EQ(stopper.step("start").rc, 0) << daemonLog();
    ASSERT_TRUE(waitReported("h", "holding"));
    stopper.post("stop");
    Client watcher = client();
    ASSERT_TRUE(waitUntil([&] { return watcher.step("query 4").text == "CHKSHUT"; }, 20s)) << daemonLog();

    daemon.kill(SIGTERM);
    ASSERT_TRUE(notify.waitFor("STOPPING=1", 10s)) << notify.all();
    ASSERT_TRUE(notify.waitFor("READY=1\nSTATUS=SERVICE_RUNNING", 20s)) << notify.all();
    EXPECT_TRUE(waitUntil([&] { return events().find(GL(2162)) != std::string::npos; }, 5s)) << events();
    EXPECT_FALSE(daemon.wait(1s));
    EXPECT_EQ(watcher.step("query 4").text, "CHKSHUT");

    // Once the holder is gone the stop ends; a new stop control ends the daemon.
    ::kill(reportedPid("h"), SIGKILL);
    EXPECT_EQ(stopper.await(stopper.steps(), 20s).rc, 0);
    daemon.kill(SIGTERM);
    EXPECT_EQ(exitStatus(daemon, 30s), 0) << daemonLog();
    EXPECT_TRUE(notify.waitFor("STATUS=SERVICE_STOPPED", 5s));
    EXPECT_EQ(notify.seen().back(), stopped(0, 0)) << notify.all();
    EXPECT_NE(daemonLog().find("state: IDLE, command: TERM."), std::string::npos);
}

TEST_F(DaemonService, StopControlWhileStartingIsTakenOnceRunning) {
    // The server signs on only after 1 s, so the start is still under way when
    // the stop control comes (at once after the first wait hint).
    useShortTicks();
    useShortSeconds();
    writeConfig({{"P1", "S,N,S,40,0,N,T,10,K", "o=p1 sleep 1000 , open , signon P1 , hold", "Slow server"},
                 {"STOPPER", "T,N,N,4,0,N,N,10,N", "o=st open , siginst P1 15", "Stopper"}},
                ticks(1, 80));
    const std::string qrx = makeInstallation();
    std::filesystem::copy_file(cfgPath, qrx + "/instances/T1.cfg");
    std::ofstream(qrx + "/instances/T1.ctl") << "\n";
    NotifySocket notify(inst.root() + "/notify");
    daemon = startService({"QRX_T1", "-l", logPath}, serviceEnv(notify, {"QRX_PATH=" + qrx}));
    // The status that the service sends while its start thread works.
    ASSERT_TRUE(notify.waitFor("wait hint 6000 ms", 20s)) << notify.all();
    daemon.kill(SIGTERM);
    EXPECT_EQ(exitStatus(daemon, 40s), 0) << daemonLog();
    while (!notify.next(200ms).empty()) {
    }
    const int ready = notify.indexOf("READY=1"), stopping = notify.indexOf("STOPPING=1");
    EXPECT_GE(ready, 0) << notify.all();
    EXPECT_GT(stopping, ready) << notify.all();
    // The start ran to its end; then the system was forced down.
    EXPECT_NE(events().find(GL(2167)), std::string::npos) << events();
    EXPECT_NE(events().find(GL(2168)), std::string::npos) << events();
    EXPECT_NE(daemonLog().find("state: IDLE, command: TERM."), std::string::npos) << daemonLog();
}

}  // namespace
}  // namespace svctest

namespace svctest {
namespace {

// The service killed while the system is up: its signed-on processes end by
// themselves as at a forced stop, and the service started again by the
// service manager starts the system again at once.
TEST_F(DaemonService, KilledServiceLeavesNoProcessAndItsRestartStartsTheSystemAgain) {
    useShortTicks();
    useShortSeconds();
    writeConfig({{"P1", "S,N,S,20,0,N,T,10,K", "o=p1 open , logend , signon P1 , hold", "First server"}},
                ticks(1, 80));
    const std::string qrx = makeInstallation();
    std::filesystem::copy_file(cfgPath, qrx + "/instances/T1.cfg");
    std::ofstream(qrx + "/instances/T1.ctl") << "\n";
    const std::string log = inst.logDir() + "/Logs/Daemon/daemoncn.log";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(outDir + "/p1");
        NotifySocket notify(inst.root() + "/notify" + std::to_string(round));
        daemon = startService({"QRX_T1"}, serviceEnv(notify, {"QRX_PATH=" + qrx}));
        ASSERT_TRUE(notify.waitFor("READY=1", 40s)) << notify.all() << slurp(log);
        ASSERT_TRUE(waitReported("p1", "holding", 5s)) << slurp(log);
        EXPECT_EQ(slurp(log).find(GL(2165)), std::string::npos);
        const int p1 = reportedPid("p1");
        ASSERT_TRUE(alive(p1));
        daemon.kill(SIGKILL);
        ASSERT_TRUE(daemon.wait(10s));
        EXPECT_TRUE(waitUntil([&] { return !alive(p1); }, 10s));
        EXPECT_NE(reported("p1").find("text=end 15"), std::string::npos) << reported("p1");
    }
}

}  // namespace
}  // namespace svctest
