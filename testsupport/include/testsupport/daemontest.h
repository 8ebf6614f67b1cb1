// The daemon alone on a private instance, for the end-to-end tests of the
// daemon and of the programs that only need it: a configuration of the test's
// own, `daemoncn` started on it, the test processes (dmn_proc) as configured
// programs or as clients driven line by line, and readers of the daemon log
// and of what the processes report. The whole system on its databases is
// RunningInstance (running.h), whose program paths, file readers and program
// runs these share. Header only: its users link osfacet and daemnapi, which
// testsupport itself does not.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemnapi/protocol.h"
#include "osfacet/msgqueue.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace zibol::test {

using namespace std::chrono_literals;

// One PROCESS entry; the program is the test process unless path says otherwise.
struct Proc {
    std::string name;
    std::string flags;  // the nine FLAGS fields
    std::string info;   // the program's steps (dmn_proc arguments)
    std::string desc;   // default: "Desc of " + name
    std::string path = "dmn_proc";
};

struct Settings {
    int time = 1;       // seconds of a tick
    int shuttime = 30;  // ticks of the sign-off wait
    int loglevel = 3;
    std::string dependency;  // the DEPENDENCY section's body, if any
    std::string extraIpc;    // more IPCELEMENTS entries
};

inline Settings ticks(int time, int shuttime) {
    Settings s;
    s.time = time;
    s.shuttime = shuttime;
    return s;
}

// The outcome of one step of a test process.
struct Step {
    bool done = false;
    int rc = -1;
    int reason = -1;
    int num = 0;
    std::string text;
};

inline std::string field(const std::string& line, const std::string& key) {
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    if (key == "text") return line.substr(at);
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

inline Step parseStep(const std::string& line) {
    Step s;
    s.done = true;
    s.rc = std::atoi(field(line, "rc").c_str());
    s.reason = std::atoi(field(line, "reason").c_str());
    s.num = std::atoi(field(line, "num").c_str());
    s.text = field(line, "text");
    return s;
}

// Runs a command tool of the installation to its end (at most timeout): its
// exit status, or -1; out receives what it printed.
inline int tool(const std::string& name, const std::vector<std::string>& args = {}, std::string* out = nullptr,
                std::chrono::milliseconds timeout = 180s) {
    return runProgram(programPath(name), args, out, timeout);
}

// A test process driven through its standard input.
class Client {
public:
    Client() = default;
    explicit Client(const std::vector<std::string>& env) : Client({}, env) {}
    // The test process started through launcher (a program and its first
    // arguments, such as setpriv's for another account).
    Client(const std::vector<std::string>& launcher, const std::vector<std::string>& env) {
        const std::string self = helperPath("dmn_proc");
        std::vector<std::string> args;
        if (!launcher.empty()) {
            args.assign(launcher.begin() + 1, launcher.end());
            args.push_back(self);
        }
        args.push_back("stdin");
        child_ = Child(launcher.empty() ? self : launcher[0], args, env);
        child_.waitForOutput("PID ", 10s);
        pid_ = std::atoi(child_.output().substr(child_.output().find("PID ") + 4).c_str());
    }
    // Runs one step line; waits at most timeout for its outcome.
    Step step(const std::string& line, std::chrono::milliseconds timeout = 20s) {
        const std::string mark = "\nR " + std::to_string(++n_) + " ";
        child_.send(line);
        if (!child_.waitForOutput(mark, timeout)) return Step{};
        std::string out = child_.output();
        size_t at = out.find(mark) + 1;
        return parseStep(out.substr(at, out.find('\n', at) - at));
    }
    // Sends a step line without waiting for its outcome (the next step() waits past it).
    void post(const std::string& line) {
        ++n_;
        child_.send(line);
    }
    Step await(int stepNumber, std::chrono::milliseconds timeout) {
        const std::string mark = "\nR " + std::to_string(stepNumber) + " ";
        if (!child_.waitForOutput(mark, timeout)) return Step{};
        std::string out = child_.output();
        size_t at = out.find(mark) + 1;
        return parseStep(out.substr(at, out.find('\n', at) - at));
    }
    int steps() const { return n_; }
    int pid() const { return pid_; }
    std::string output() { return child_.output(); }
    Child& child() { return child_; }

private:
    Child child_;
    int pid_ = 0;
    int n_ = 0;
};

// The length of a second of the daemon's fixed pauses in these tests
// (QRXD_SECOND_MS): the 5 s before the kills of a stop past SHUTTIME last
// 1.25 s, the library's 4 s and 2 s after the daemon's end 1 s and 0.5 s.
constexpr long kSecondMs = 250;

// A tick of 250 ms instead of TIME's second (QRXD_TICK_MS), for the tests
// that step through the start and stop lists: their waits are written in
// four times as many ticks, so that a process has as long to sign on.
constexpr long kShortTickMs = 250;

// A second of 100 ms, for the tests that wait out the daemon's fixed pauses
// (a stop past SHUTTIME, the end of a daemon): they check the pauses in
// these seconds.
constexpr long kShortSecondMs = 100;

class DaemonTest : public InstanceTest {
protected:
    void SetUp() override {
        // The daemon and the test processes read it from the environment they inherit.
        setenv("QRXD_SECOND_MS", std::to_string(kSecondMs).c_str(), 1);
        outDir = inst.root() + "/out";
        std::filesystem::create_directories(outDir);
        setenv("DMNTEST_OUT", outDir.c_str(), 1);
        cfgPath = inst.root() + "/test.cfg";
        logPath = inst.logDir() + "/daemon.log";
    }

    void TearDown() override {
        unsetenv("QRXD_TICK_MS");
        // Programs the daemon started live on after it: its children now, and
        // every pid a configured program wrote.
        if (daemon.started()) killChildrenOf(daemon.pid());
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(outDir, ec)) {
            std::istringstream in(slurp(e.path().string()));
            std::string word;
            while (in >> word)
                if (word == "PID" && in >> word) ::kill(std::atoi(word.c_str()), SIGKILL);
        }
    }

    static void killChildrenOf(int parent) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = slurp("/proc/" + name + "/stat");
            size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent) ::kill(std::atoi(name.c_str()), SIGKILL);
        }
    }

    // The daemon started next runs on ticks of kShortTickMs (or of ms).
    static void useShortTicks(long ms = kShortTickMs) { setenv("QRXD_TICK_MS", std::to_string(ms).c_str(), 1); }
    // The daemon and the processes started next run on seconds of kShortSecondMs.
    static void useShortSeconds() { setenv("QRXD_SECOND_MS", std::to_string(kShortSecondMs).c_str(), 1); }

    static std::string program(const std::string& name) { return programPath(name); }
    static std::string helperDir() {
        std::string p = helperPath("dmn_proc");
        return p.substr(0, p.rfind('/'));
    }

    std::string configText(const std::vector<Proc>& procs, const Settings& s = {}) {
        std::ostringstream c;
        c << "INSTANCE{\n GENERAL(\n"
          << "  ZIBOL[\"TESTZBL\"] DBNAME[\"TESTDB\"] OWNER[\"tstown\"]\n"
          << "  IPCD[\"" << inst.prefix() << "\"]\n"
          << "  PATHLOG[\"" << inst.logDir() << "\"]\n"
          << "  ENVD[\"" << inst.dataDir() << "\"] NLSPATH[\"/nls\"] BIND[\"" << helperDir() << "\"]\n"
          << "  ACCESS[\"/bnd\"] CMDS[\"/cmd\"] XPATH[\"/uexit\"] USERGROUP[\"zibolsys\"]\n"
          << "  TIME[" << s.time << "] SHUTTIME[" << s.shuttime << "] LOGLEVEL[" << s.loglevel << "]\n )\n";
        for (const Proc& p : procs)
            c << " PROCESS( NAME[\"" << p.name << "\"] PATH[\"" << p.path << "\"] DESC[\""
              << (p.desc.empty() ? "Desc of " + p.name : p.desc) << "\"] INFO[\"" << p.info << "\"] FLAGS["
              << p.flags << "] )\n";
        if (!s.dependency.empty()) c << " DEPENDENCY(\n" << s.dependency << "\n )\n";
        c << " IPCELEMENTS(\n"
          << RunningInstance::daemonIpc()
          << "  SHAREDMEM[\"APP_SEGMENT,appsegment\"] RESSEM[\"APP_SEMA,appsema\"]\n"
          << s.extraIpc << "\n )\n}\n";
        return c.str();
    }

    void writeConfig(const std::vector<Proc>& procs, const Settings& s = {}) {
        std::ofstream(cfgPath, std::ios::binary) << configText(procs, s);
        chmod(cfgPath.c_str(), 0644);
    }

    bool daemonQueueExists() {
        QRXOSMessageQueue q;
        return q.exists((inst.prefix() + "/qrxdreplyqueue").c_str());
    }

    // True when both queues of the instance are the ones the process pid created
    // (a dead daemon's stay while processes hold them).
    bool daemonQueuesOf(int pid) {
        for (const char* name : {"/qrxdcmdqueue", "/qrxdreplyqueue"}) {
            QRXOSMessageQueue q;
            if (q.msgget((inst.prefix() + name).c_str(), 0, nullptr) != 0 || q.creatorPid() != pid) return false;
        }
        return true;
    }

    // Starts daemoncn with the configuration and the log file and waits until
    // its queues exist.
    void startDaemon(std::vector<std::string> args = {}) {
        if (args.empty()) args = {"-c", cfgPath, "-l", logPath};
        daemon = Child(program("daemoncn"), args);
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(waitUntil([&] { return daemonQueuesOf(daemon.pid()); }, 10s)) << daemon.output() << daemonLog();
    }

    // A client process; with parentIsDaemon its normal end is reported to the
    // daemon (signal 20), as for a process the daemon started.
    Client client(bool parentIsDaemon = false) {
        std::vector<std::string> env;
        if (parentIsDaemon) env.push_back("QRX_PPID=" + std::to_string(daemon.pid()));
        Client c(env);
        EXPECT_EQ(c.step("open").rc, 0);
        return c;
    }

    std::string daemonLog() { return slurp(logPath); }
    bool waitLog(const std::string& text, std::chrono::milliseconds timeout = 15s, size_t times = 1) {
        return waitUntil([&] { return count(daemonLog(), text) >= times; }, timeout);
    }

    // What a configured process reported (its o=<name> file).
    std::string reported(const std::string& name) { return slurp(outDir + "/" + name); }
    int reportedPid(const std::string& name) {
        std::string r = reported(name);
        size_t at = r.find("PID ");
        return at == std::string::npos ? 0 : std::atoi(r.c_str() + at + 4);
    }
    bool waitReported(const std::string& name, const std::string& text, std::chrono::milliseconds timeout = 15s) {
        return waitUntil([&] { return reported(name).find(text) != std::string::npos; }, timeout);
    }

    static bool alive(int pid) {
        if (pid <= 0) return false;
        // A zombie of a reaped-late child counts as gone.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string s;
        std::getline(stat, s);
        size_t close = s.rfind(')');
        return !s.empty() && close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z';
    }

    // Waits for daemoncn to end; its exit status, or -1.
    int daemonExit(std::chrono::milliseconds timeout = 20s) {
        int status = 0;
        if (!daemon.wait(timeout, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string outDir, cfgPath, logPath;
    Child daemon;
};

}  // namespace zibol::test
