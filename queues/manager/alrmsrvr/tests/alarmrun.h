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

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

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

class AlarmInstance : public zibol::test::RunningInstanceTest {
protected:
    void makeTree() { probeLog_ = useTreeWithProbe(inst, &realPath_); }
    void startInstance(zibol::test::RunningOptions o) {
        makeTree();
        const std::string why = running.start(o);
        ASSERT_EQ(why, "") << running.daemonLog();
        ASSERT_EQ(SqlConnectToDBs("QRXCNTRL", nullptr), 0);
    }
    void TearDown() override {
        SqlDisconnectFromDBs("QRXCNTRL", nullptr);
        if (!realPath_.empty()) setenv("QRX_PATH", realPath_.c_str(), 1);
    }

    // Writes the definition (enabled) and its queue events, committed, through
    // a client (the daemon answers only processes of its instance).
    void define(LineClient& client, const Alarm& a) {
        std::string line = "define " + a.name + " " + (a.program.empty() ? "-" : a.program) + " " +
                           std::to_string(a.start) + " " + (a.eventName.empty() ? "-" : a.eventName);
        for (const std::string& q : a.queues) line += " " + q;
        ASSERT_EQ(client.run(line), "define rc=0") << line;
    }
    // The enabled flag of an alarm, or -1 without its row.
    int enabled(const std::string& name) {
        rdx::Statement st("SELECT ENABLED FROM QRXOADT WHERE ALARMNAME = ?");
        int16_t v = -1;
        if (st.bindChar(1, name, 8).selectRow() != 0 || st.column(1, &v) != 0) return -1;
        return v;
    }

    std::vector<std::string> probeRecords() { return alarmrun::probeRecords(probeLog_); }
    // Every log and trace file of the instance, one after the other.
    std::string allLogs() {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file()) all += slurp(e.path().string());
        return all;
    }
    bool waitLogs(const std::string& text, size_t times = 1, std::chrono::milliseconds timeout = 30s) {
        return waitUntil([&] { return count(allLogs(), text) >= times; }, timeout);
    }

    std::string realPath_, probeLog_;
};

}  // namespace alarmrun
