// A running instance for end-to-end tests: the control and message databases
// filled with fillctrl from the installation data, a generated instance
// configuration with the base processes (control start process, log server,
// table holder, UFM process, alarm command server, queue management server
// and their stop programs), the daemon daemoncn on it and the system started
// with sysstrtc (strtcust in customization mode); at the end sysstopc and
// daemntrm. Tests add the PROCESS
// entries of their own programs and IPC elements, and read the daemon log and
// the component traces.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace zibol::test {

// One PROCESS entry of the configuration.
struct ProcessEntry {
    std::string name;
    std::string flags;     // the nine FLAGS fields, e.g. "R,N,N,0,0,N,N,10,N"
    std::string path;      // default: the name
    std::string info;      // the program's arguments
};

// FLAGS of a program that only signs on (list type R).
inline constexpr char kSignOnOnly[] = "R,N,N,0,0,N,N,10,N";

// A program of the installation ($QRX_PATH/bin/name).
std::string programPath(const std::string& name);
// What a file holds ("" when it cannot be read).
std::string slurp(const std::string& path);
// How often what occurs in text (overlapping occurrences counted).
size_t count(const std::string& text, const std::string& what);
// Runs program (a path) to its end, at most timeout, with env ("NAME=value"
// entries) added to this process's environment: its exit status, or -1; out
// receives what it printed.
int runProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
               std::chrono::milliseconds timeout, const std::vector<std::string>& env = {});

struct RunningOptions {
    // The ZIBOL name, which the table holder writes into the system data: the
    // workstation name and, padded with X, the domain id of the messages.
    std::string zibolName = "ZIBOL";
    int logLevel = 2;
    int tickSeconds = 1;
    int shutTicks = 20;
    // The daemon's tick in milliseconds (its setting QRXD_TICK_MS), 0 for a
    // tick of tickSeconds. With a shorter tick the start and stop lists step
    // on as soon as an entry is done instead of at the next full second; the
    // waits for a sign-on or a ready report (letters S and R) and SHUTTIME,
    // which end at their event, are written in short ticks that last as long
    // as the ticks of tickSeconds would, while a stop entry that only waits
    // (letter N) waits its ticks of 100 ms each (of tickMs when longer), the
    // pace at which the stop tools' work was seen through (but for the stop
    // tools of queue management, the UFM process, the alarm command server
    // and the table holder, which end only once what they stop has ended:
    // short ticks). ZIBOL_TEST_TICK_MS
    // in the test's environment sets it for every test (0: ticks of TIME
    // seconds).
    int tickMs = 25;
    // False: the alarm command server and its stop tool only sign on, for tests
    // that run them themselves.
    bool alarmServer = true;
    // False: the UFM process and its stop tool only sign on, for tests that
    // start the UFM process themselves (with an environment of their own).
    bool ufmProcess = true;
    // True: the host link's two queue request servers (hlqsrver OZWASI1 as
    // ozwqisrv, hlqsrver OZWSND1 as ozwqosrv) start behind queue management,
    // and their stop tools (hlqstopi, hlqstopo) run before its stop.
    bool hostLinkServers = false;
    // True: the system starts in customization mode (strtcust instead of
    // sysstrtc): its start list (C) carries the control start process, the
    // table holder, the log server and the UFM process, its stop list (H)
    // their stop programs; the entries of the running mode stay beside them.
    bool customizationMode = false;
    std::vector<ProcessEntry> processes;  // added behind the base processes
    // Base processes run from another program file: name -> path.
    std::map<std::string, std::string> programPaths;
    std::string ipcElements;              // more IPCELEMENTS entries
    // A whole configuration to run instead of the generated one (the options
    // above then do not count).
    std::string config;
    // True: the whole configuration runs on the short tick too, its SHUTTIME
    // and the S and R waits of its FLAGS scaled as a generated one's (its TIME
    // must then be tickSeconds).
    bool configOnShortTicks = false;
    // Runs after the databases are filled, before the daemon starts (for
    // customization rows of a test's own), in the instance's environment
    // (InstanceScope): empty, or what failed.
    std::function<std::string()> afterFill;
};

class RunningInstance {
public:
    explicit RunningInstance(const Instance& inst);
    // Stops what still runs (sysstopc, daemntrm, then kills the daemon and
    // what it started).
    ~RunningInstance();
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

    // Fills the databases, writes the configuration, starts the daemon and the
    // system: empty on success, else what failed.
    std::string start(const RunningOptions& options = {});
    // Stops the system (by force with force) and ends the daemon: empty or what failed.
    std::string stop(bool force = false);
    // After the daemon has ended: starts daemoncn again on the same
    // configuration (its log appended to the same file) and the system with
    // sysstrtc: empty or what failed.
    std::string restart();

    // Runs a program of the installation to its end (at most timeout), in the
    // instance's environment: its exit status, or -1; out receives what it
    // printed.
    int run(const std::string& program, const std::vector<std::string>& args = {}, std::string* out = nullptr,
            std::chrono::milliseconds timeout = std::chrono::seconds(120));

    const std::string& configPath() const { return config_; }
    std::string daemonLog() const;
    // A component trace file under the log directory ("QMGT/qrxqmgt.trc").
    std::string trace(const std::string& relative) const;
    // The diagnosis log of the instance.
    std::string diagnosis() const;
    // Waits until the daemon log holds text.
    bool waitDaemonLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    Child& daemon() { return daemon_; }
    // True while daemoncn runs.
    bool daemonRuns();

    // The processes below this test process (the daemon, what it started and
    // their children) that run the program file name, and one's argument vector.
    static std::vector<int> pidsOf(const std::string& name);
    static std::vector<std::string> argumentsOf(int pid);
    // Every process below this test process: pid -> its program file's name.
    static std::map<int, std::string> processes();

    // The IPCELEMENTS entries of the daemon's own command and reply queues.
    static std::string daemonIpc();
    // The IPCELEMENTS entries of queue management.
    static std::string queueManagementIpc();
    // Those of the host link's queue request servers and their requestors.
    static std::string hostLinkServerIpc();
    static std::string program(const std::string& name);

private:
    std::string configText(const RunningOptions& options) const;
    // The daemon's environment: the instance's settings, QRXD_TICK_MS for a
    // short tick, QRX_LOG_DRAIN_MS for the log server's short last read.
    std::vector<std::string> daemonEnvironment() const;
    // The tick of the options, or the one ZIBOL_TEST_TICK_MS sets.
    static int tickMs(const RunningOptions& o);
    std::string startDaemonAndSystem();

    const Instance& inst_;
    std::string config_, log_;
    Child daemon_;
    bool systemUp_ = false;
    bool customizationMode_ = false;
    int tickMs_ = 0;
};

// Fixture form: a fresh instance with a running instance object (not started).
class RunningInstanceTest : public ::testing::Test {
protected:
    Instance inst;
    RunningInstance running{inst};
};

}  // namespace zibol::test
