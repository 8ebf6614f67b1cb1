// Shared ground of the alarm command server's tests: a running instance whose
// installation tree also holds the recording alarm program "alarmprb", alarm
// definitions written through alarmdb, the ring clients, and readers of the
// program's records and of the logs.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "testsupport/child.h"
#include "testsupport/running.h"

namespace alarmrun {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;
namespace fs = std::filesystem;

using zibol::test::slurp;

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

using zibol::test::count;

// A definition as the tests write it.
struct Alarm {
    std::string name;
    std::string program;   // empty: no program
    int16_t start = 1;
    std::string eventName;
    std::vector<std::string> queues;
};

// A client process driven line by line; each command answers one line that
// starts with its word.
class LineClient {
public:
    LineClient(const std::string& helper, const std::vector<std::string>& env = {})
        : child_(zibol::test::helperPath(helper), {}, env) {}
    std::string run(const std::string& cmd, std::chrono::milliseconds timeout = 60s) {
        post(cmd);
        return answer(timeout);
    }
    // Sends a command whose answer answer() fetches later.
    void post(const std::string& cmd) {
        seen_ = child_.output().size();
        word_ = cmd.substr(0, cmd.find(' ')) + " ";
        child_.send(cmd);
    }
    std::string answer(std::chrono::milliseconds timeout = 60s) {
        std::string out;
        bool got = waitUntil(
            [&] {
                out = child_.output();
                size_t at = out.find(word_, seen_);
                return at != std::string::npos && out.find('\n', at) != std::string::npos;
            },
            timeout);
        if (!got) return "(no answer to " + word_ + ": " + out.substr(seen_) + ")";
        size_t at = out.find(word_, seen_);
        return out.substr(at, out.find('\n', at) - at);
    }
    Child& child() { return child_; }

private:
    Child child_;
    size_t seen_ = 0;
    std::string word_;
};

// Makes an installation tree that is the build's, with the alarm program in
// bin, and has every program of the instance run from it; the program records
// into the file returned. realPath receives the build's tree, to be set back.
inline std::string useTreeWithProbe(const zibol::test::Instance& inst, std::string* realPath) {
    *realPath = std::getenv("QRX_PATH");
    const std::string tree = inst.root() + "/install";
    fs::create_directories(tree + "/bin");
    for (const auto& e : fs::directory_iterator(*realPath + "/bin"))
        fs::create_symlink(e.path(), tree + "/bin/" + e.path().filename().string());
    for (const char* part : {"lib", "nls", "samples"})
        fs::create_directory_symlink(*realPath + "/" + part, tree + "/" + part);
    fs::create_symlink(zibol::test::helperPath("alarm_probe"), tree + "/bin/alarmprb");
    setenv("QRX_PATH", tree.c_str(), 1);
    const std::string probeLog = inst.root() + "/probe.log";
    setenv("ALARM_PROBE_LOG", probeLog.c_str(), 1);
    return probeLog;
}

// The lines the alarm program recorded.
inline std::vector<std::string> probeRecords(const std::string& probeLog) { return lines(slurp(probeLog)); }

// A running instance that the tests of a suite share, as the suite's program
// runs them all in one process: started by the first test with the options of
// the fixture's startInstance(), in the tree with the alarm program, stopped
// after the last. Each test begins without the alarm definitions the tests
// before wrote and without records of the alarm program, and sees the logs
// from its own start on.
class AlarmInstance : public ::testing::Test {
protected:
    struct Suite {
        std::unique_ptr<zibol::test::Instance> inst;
        std::unique_ptr<RunningInstance> running;
        bool started = false;
        std::string failure, realPath, probeLog;
    };
    static Suite& suite() {
        static Suite s;
        return s;
    }
    static void SetUpTestSuite() {
        suite().inst = std::make_unique<zibol::test::Instance>();
        suite().running = std::make_unique<RunningInstance>(*suite().inst);
    }
    static void TearDownTestSuite() {
        Suite& s = suite();
        if (s.started) s.running->stop();
        s.running.reset();
        s.inst.reset();
        if (!s.realPath.empty()) setenv("QRX_PATH", s.realPath.c_str(), 1);
        s = Suite();
    }

    // Starts the suite's instance with o unless a test before did.
    void startInstance(zibol::test::RunningOptions o) {
        Suite& s = suite();
        if (!s.started) {
            s.started = true;
            s.probeLog = useTreeWithProbe(inst, &s.realPath);
            s.failure = running.start(o);
            if (!s.failure.empty()) s.failure += "\n" + running.daemonLog();
        }
        ASSERT_EQ(s.failure, "");
        fs::remove(s.probeLog);
        seen_.clear();
        for (const auto& e : fs::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file()) seen_[e.path().string()] = e.file_size();
        ASSERT_EQ(SqlConnectToDBs("QRXCNTRL", nullptr), 0);
        connected_ = true;
    }
    void TearDown() override {
        // The definitions of the test go; those of the installation stay.
        for (const std::string& name : defined_)
            for (const char* table : {"QRXOQEDT", "QRXOADT"}) {
                rdx::Statement st(std::string("DELETE FROM ") + table + " WHERE ALARMNAME = ?");
                const int32_t rc = st.bindChar(1, name, 8).execute();
                EXPECT_TRUE(rc == 0 || rc == 100) << table << " " << name << ": " << rc;
            }
        if (!defined_.empty()) {
            EXPECT_EQ(SqlCommitWork(), 0);
        }
        defined_.clear();
        if (connected_) SqlDisconnectFromDBs("QRXCNTRL", nullptr);
        connected_ = false;
    }

    // Writes the definition (enabled) and its queue events, committed, through
    // a client (the daemon answers only processes of its instance).
    void define(LineClient& client, const Alarm& a) {
        std::string line = "define " + a.name + " " + (a.program.empty() ? "-" : a.program) + " " +
                           std::to_string(a.start) + " " + (a.eventName.empty() ? "-" : a.eventName);
        for (const std::string& q : a.queues) line += " " + q;
        defined_.push_back(a.name);
        ASSERT_EQ(client.run(line), "define rc=0") << line;
    }
    // The enabled flag of an alarm, or -1 without its row.
    int enabled(const std::string& name) {
        rdx::Statement st("SELECT ENABLED FROM QRXOADT WHERE ALARMNAME = ?");
        int16_t v = -1;
        if (st.bindChar(1, name, 8).selectRow() != 0 || st.column(1, &v) != 0) return -1;
        return v;
    }

    std::vector<std::string> probeRecords() { return alarmrun::probeRecords(suite().probeLog); }
    // Every log and trace file of the instance, one after the other, as far as
    // the test wrote them.
    std::string allLogs() {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(inst.logDir())) {
            if (!e.is_regular_file()) continue;
            const std::string text = slurp(e.path().string());
            const auto at = seen_.find(e.path().string());
            const size_t from = at == seen_.end() || at->second > text.size() ? 0 : at->second;
            all += text.substr(from);
        }
        return all;
    }
    bool waitLogs(const std::string& text, size_t times = 1, std::chrono::milliseconds timeout = 30s) {
        return waitUntil([&] { return count(allLogs(), text) >= times; }, timeout);
    }

    zibol::test::Instance& inst = *suite().inst;
    RunningInstance& running = *suite().running;
    std::map<std::string, size_t> seen_;
    std::vector<std::string> defined_;
    bool connected_ = false;
};

}  // namespace alarmrun
