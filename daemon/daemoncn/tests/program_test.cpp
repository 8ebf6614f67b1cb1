// daemoncn as an operator runs it: options, exit codes, where its log goes,
// the configuration it reads, a second daemon of the same instance, and the
// plain life of an instance from start to the end of the daemon.
#include <fcntl.h>
#include <spawn.h>

#include <memory>

#include "daemnapi/apierror.h"
#include "daemnapi/msgtext.h"
#include "daemnapi/protocol.h"
#include "daemnapi/sendergate.h"
#include "testsupport/daemontest.h"

extern char** environ;

namespace zibol::test {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs daemoncn to its end with standard output and standard error in files.
Outcome runDaemoncn(const std::string& dir, const std::vector<std::string>& args) {
    Outcome r;
    const std::string out = dir + "/run.out", err = dir + "/run.err";
    std::vector<std::string> all = {programPath("daemoncn")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    // Bounded: a daemon that should have ended at once is killed after 20 s.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

using DaemonProgram = DaemonTest;

TEST_F(DaemonProgram, VersionPrintsMessage2152AndExitsWithOne) {
    Outcome r = runDaemoncn(inst.root(), {"-v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(GL(2152, "zibold V1.1.0")) + "\n");
}

TEST_F(DaemonProgram, HelpAndUnknownOptionsPrintTheUsageAndExitWith255) {
    for (const char* option : {"-h", "-x"}) {
        Outcome r = runDaemoncn(inst.root(), {option});
        EXPECT_EQ(r.status, 255) << option;
        EXPECT_NE(r.err.find("[-c <cfg file>] [-v] [-l <log file>]\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("               The default file is \"./daemoncn.cfg\".\n"), std::string::npos);
        EXPECT_NE(r.err.find("               its own file.\n"), std::string::npos);
        EXPECT_FALSE(daemonQueueExists());
    }
}

TEST_F(DaemonProgram, UnreadableConfigurationExitsWithThreeBeforeAnyQueueExists) {
    Outcome missing = runDaemoncn(inst.root(), {"-c", inst.root() + "/none.cfg", "-l", logPath});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(daemonLog().find("QRX2021E"), std::string::npos) << daemonLog();

    std::ofstream(cfgPath) << "GENERAL(\n";
    chmod(cfgPath.c_str(), 0644);
    Outcome invalid = runDaemoncn(inst.root(), {"-c", cfgPath, "-l", logPath});
    EXPECT_EQ(invalid.status, 3);
    EXPECT_FALSE(daemonQueueExists());
}

TEST_F(DaemonProgram, SecondDaemonOfTheInstancePrints2165AndExitsWith255) {
    writeConfig({});
    startDaemon();
    Outcome second = runDaemoncn(inst.root(), {"-c", cfgPath, "-l", inst.logDir() + "/second.log"});
    EXPECT_EQ(second.status, 255);
    EXPECT_NE(second.out.find(GL(2165)), std::string::npos) << second.out;
    // The first daemon is untouched.
    Client c = client();
    EXPECT_EQ(c.step("query 4").text, "IDLE");
}

// A daemon killed while processes still hold its queues: the next daemon of
// the instance takes the queues over and starts at once.
TEST_F(DaemonProgram, DaemonKilledWhileProcessesHoldItsQueuesCanBeStartedAgainAtOnce) {
    writeConfig({});
    startDaemon();
    Client holder = client();
    EXPECT_EQ(holder.step("query 4").text, "IDLE");
    daemon.kill(SIGKILL);
    ASSERT_TRUE(daemon.wait(10s));
    // The daemon logs its start before it takes the queues over: a client
    // asks only once both queues are the new daemon's.
    startDaemon({"-c", cfgPath, "-l", inst.logDir() + "/second.log"});
    EXPECT_EQ(daemon.output().find(GL(2165)), std::string::npos) << daemon.output();
    Client fresh = client();
    EXPECT_EQ(fresh.step("query 4").text, "IDLE");
    // The holder of the old queues writes to the new daemon at once, not into
    // the dead one's queue until a time-out.
    const long long before = zibol::test::nowMs();
    Step stale = holder.step("rawquery 4");
    EXPECT_TRUE(stale.done);
    EXPECT_EQ(stale.rc, 0) << stale.reason << " " << stale.text;
    EXPECT_EQ(stale.text, "IDLE");
    EXPECT_LT(zibol::test::nowMs() - before, 30000);
}

TEST_F(DaemonProgram, BareConfigurationNameIsReadFromTheCurrentDirectory) {
    writeConfig({});
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(inst.root());
    daemon = Child(program("daemoncn"), {"-c", "test.cfg", "-l", "daemon.log"});
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(waitUntil([&] { return daemonQueueExists(); }, 10s)) << daemon.output();
    // The relative log name is taken from the same directory.
    EXPECT_TRUE(waitUntil([&] { return !slurp(inst.root() + "/daemon.log").empty(); }, 5s));
    Client c = client();
    EXPECT_EQ(c.step("term").rc, 0);
    EXPECT_EQ(daemonExit(), 0);
}

TEST_F(DaemonProgram, DefaultConfigurationIsDaemoncnCfgInTheCurrentDirectory) {
    writeConfig({});
    std::filesystem::rename(cfgPath, inst.root() + "/daemoncn.cfg");
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(inst.root());
    daemon = Child(program("daemoncn"), {"-l", logPath});
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(waitUntil([&] { return daemonQueueExists(); }, 10s)) << daemon.output();
}

TEST_F(DaemonProgram, WithoutLogOptionTheLogGoesToLogsDaemonOrElseToStandardOutput) {
    writeConfig({});
    // No Logs/Daemon directory: the log lines appear on standard output.
    startDaemon({"-c", cfgPath});
    EXPECT_TRUE(daemon.waitForOutput("ZIBOL control process started", 10s)) << daemon.output();
    EXPECT_NE(daemon.output().find("QRX2001E"), std::string::npos);
    {
        Client c = client();
        EXPECT_EQ(c.step("term").rc, 0);
    }
    EXPECT_EQ(daemonExit(), 0);

    std::filesystem::create_directories(inst.logDir() + "/Logs/Daemon");
    startDaemon({"-c", cfgPath});
    const std::string file = inst.logDir() + "/Logs/Daemon/daemoncn.log";
    EXPECT_TRUE(waitUntil([&] { return slurp(file).find("ZIBOL control process started") != std::string::npos; },
                          10s));
    EXPECT_EQ(daemon.output().find("ZIBOL control process started"), std::string::npos);
}

TEST_F(DaemonProgram, EmptyStartListIsUpAtOnceStopsAndTermEndsTheDaemon) {
    writeConfig({});
    startDaemon();
    auto c = std::make_unique<Client>(client());
    EXPECT_EQ(c->step("start").rc, 0);
    EXPECT_EQ(c->step("query 4").text, "ZBLUP");
    EXPECT_EQ(c->step("query 17").text, "ZIBOL_RUN");
    // TERM is refused while the system is up; nothing is sent.
    Step term = c->step("term");
    EXPECT_EQ(term.rc, 8);
    EXPECT_EQ(term.text, std::string(GL(2172)).substr(0, 119));
    EXPECT_EQ(c->step("start").reason, 908);  // STRT only in IDLE
    EXPECT_EQ(c->step("stop").rc, 0);
    EXPECT_EQ(c->step("query 4").text, "IDLE");
    EXPECT_EQ(c->step("term").rc, 0);
    EXPECT_EQ(daemonExit(), 0);
    // The queues go with their last holder, the client.
    c.reset();
    EXPECT_TRUE(waitUntil([&] { return !daemonQueueExists(); }, 5s));
    EXPECT_NE(daemonLog().find("ZIBOL has shut down normally."), std::string::npos);
}

TEST_F(DaemonProgram, OldDaemonLogIsSavedAtTheFirstTurnOfTheRunningSystem) {
    Settings s;
    s.loglevel = 4;
    writeConfig({}, s);
    std::ofstream(logPath) << "20000101 00:00:00:000 old            a line of long ago\n";
    startDaemon();
    Client c = client();
    ASSERT_EQ(c.step("start").rc, 0);
    EXPECT_EQ(c.step("query 4").text, "ZBLUP");  // the first turn in ZBLUP
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(logPath + ".save"); }, 10s));
    EXPECT_EQ(slurp(logPath + ".save").rfind("20000101 00:00:00:000 old", 0), 0u);
    EXPECT_TRUE(waitLog("LogSaveLog() was called."));
    const std::string fresh = daemonLog();
    EXPECT_EQ(fresh.find("a line of long ago"), std::string::npos);
    EXPECT_NE(fresh.find("New log file started."), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("Command \"rename " + logPath + " " + logPath + ".save\" successfully executed"),
              std::string::npos);
    // Once a day: later turns leave the new log alone.
    EXPECT_EQ(c.step("query 4").text, "ZBLUP");
    EXPECT_EQ(count(slurp(logPath + ".save") + daemonLog(), "Now check if log file has to be switched."), 1u);
}

TEST_F(DaemonProgram, FullLogFileSystemStopsTheStartingSystemAndEndsTheDaemon) {
    writeConfig({{"FIRST", "S,N,N,0,0,N,N,10,N", "o=first hold", ""}}, ticks(1, 5));
    startDaemon({"-c", cfgPath, "-l", "/dev/full"});
    Client c = client();
    Step start = c.step("start");
    EXPECT_EQ(start.rc, 8);
    EXPECT_EQ(start.reason, QRXD_RC_START_SHUTDOWN);
    EXPECT_EQ(daemonExit(), 0);
    EXPECT_NE(daemon.output().find("QRX2193E"), std::string::npos) << daemon.output();
}

TEST_F(DaemonProgram, DaemonSetsTheInstanceEnvironmentOfItsProcesses) {
    writeConfig({{"ENVP", "S,N,N,0,0,N,N,0,N", "o=envp , hold", ""}});
    startDaemon();
    Client c = client();
    EXPECT_EQ(c.step("start").rc, 0);
    ASSERT_TRUE(waitReported("envp", "holding"));
    const int pid = reportedPid("envp");
    ASSERT_GT(pid, 0);
    std::string env = "\n" + slurp("/proc/" + std::to_string(pid) + "/environ");
    for (char& ch : env)
        if (ch == '\0') ch = '\n';
    EXPECT_NE(env.find("\nRDXINSTANCE=TESTDB\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nQRXD_IPC_DIR=" + inst.prefix() + "\n"), std::string::npos);
    EXPECT_NE(env.find("\nQRX_LOG_DIR=" + inst.logDir() + "\n"), std::string::npos);
    EXPECT_NE(env.find("\nQRX_PPID=" + std::to_string(daemon.pid()) + "\n"), std::string::npos);
}

// QRXD_TICK_MS sets the length of a tick instead of TIME: a start entry that
// waits five ticks of a TIME of 30 seconds is done within the client's wait.
TEST_F(DaemonProgram, QrxdTickMsSetsTheLengthOfATick) {
    writeConfig({{"FIRST", "S,N,N,5,0,N,N,10,N", "o=first hold", ""}}, ticks(30, 5));
    setenv("QRXD_TICK_MS", "100", 1);
    startDaemon();
    unsetenv("QRXD_TICK_MS");
    Client c = client();
    EXPECT_EQ(c.step("start").rc, 0) << daemonLog();
    EXPECT_NE(daemonLog().find("A tick lasts 100 ms (QRXD_TICK_MS) instead of TIME (30 seconds)."), std::string::npos)
        << daemonLog();
}

// A value that is no number of milliseconds leaves the tick at TIME.
TEST_F(DaemonProgram, QrxdTickMsThatIsNoNumberOfMillisecondsLeavesTheTickAtTime) {
    for (const char* value : {"abc", "0", "-5", "100ms", "65535001"}) {
        SCOPED_TRACE(value);
        writeConfig({{"FIRST", "S,N,N,0,0,N,N,10,N", "o=first hold", ""}}, ticks(1, 5));
        std::remove(logPath.c_str());
        setenv("QRXD_TICK_MS", value, 1);
        startDaemon();
        unsetenv("QRXD_TICK_MS");
        EXPECT_NE(daemonLog().find(std::string("QRXD_TICK_MS=") + value +
                                   " is not a number of milliseconds from 1 to 65535000; a tick lasts TIME (1 seconds)."),
                  std::string::npos)
            << daemonLog();
        EXPECT_EQ(client().step("term").rc, 0);
        EXPECT_EQ(daemonExit(), 0);
    }
}

}  // namespace
}  // namespace zibol::test
