// Shared pieces of the queue management tests: the probe process driven line
// by line, a scripted stand-in daemon that resolves every alias to one name,
// and the trace and diagnosis files of the instance.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctltabls/ctltabls.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace qtest {

using namespace std::chrono_literals;

using zibol::test::slurp;

// How a text appears in a trace or diagnosis file: each LF written as CR LF.
inline std::string asWritten(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The probe: send a command, wait for its result line.
class Probe {
public:
    explicit Probe(const std::vector<std::string>& env = {}) : child_(zibol::test::helperPath("qmgt_probe"), {}, env) {}

    // Sends cmd without waiting for its result (see await).
    void start(const std::string& cmd) {
        seen_ = child_.output().size();
        child_.send(cmd);
    }

    // The result line of the command last started: its answer starts with the
    // command's word.
    std::string await(const std::string& word, std::chrono::milliseconds timeout = 30s) {
        std::string out;
        bool got = zibol::test::waitUntil(
            [&] {
                out = child_.output();
                size_t at = out.find(word + " ", seen_);
                return at != std::string::npos && out.find('\n', at) != std::string::npos;
            },
            timeout);
        if (!got) return "(no answer to " + word + "; output: " + out.substr(seen_) + ")";
        size_t at = out.find(word + " ", seen_);
        return out.substr(at, out.find('\n', at) - at);
    }

    // Sends cmd and waits for its result line.
    std::string run(const std::string& cmd, std::chrono::milliseconds timeout = 30s) {
        start(cmd);
        return await(cmd.substr(0, cmd.find(' ')), timeout);
    }

    // Ends the probe as a crash would: no clean-up of its own.
    void kill() {
        child_.kill(SIGKILL);
        child_.wait(30s);
    }

    // Ends the probe; true when it ended by itself in time.
    bool quit() {
        child_.send("quit");
        return child_.wait(30s);
    }

private:
    zibol::test::Child child_;
    size_t seen_ = 0;
};

// The stand-in daemon: every alias resolves to "/qmgt/<alias><appendix>";
// failAlias "ALIAS:N" fails the first N look-ups of ALIAS.
inline zibol::test::Child startDaemon(const std::string& failAlias = "") {
    std::vector<std::string> env;
    if (!failAlias.empty()) env.push_back("QMGT_DAEMON_FAIL=" + failAlias);
    zibol::test::Child daemon(zibol::test::helperPath("qmgt_daemon"), {}, env);
    EXPECT_TRUE(daemon.waitForOutput("READY", 10s)) << daemon.output();
    return daemon;
}

// Loads the sample control tables into this process's segment and writes name
// as the workstation of the system data record (up to 20 characters, the
// first over the 9-byte name field) and level as its log level, then stamps the
// segment as a finished load, so that other processes read it. The caller has
// opened the daemon API.
inline void loadTables(const std::string& name, uint16_t level = 4) {
    const char* root = std::getenv("QRX_PATH");
    RCODES rc{};
    ASSERT_EQ(BTLoadSMIFile((std::string(root ? root : ".") + "/samples/smi/").c_str(), &rc), 0) << rc.code;
    void* sysdata = nullptr;
    void* directory = nullptr;
    ASSERT_EQ(BTGetTablePtr(TID_SYSDATA, &sysdata, &rc), 0);
    ASSERT_EQ(BTGetTablePtr(TID_DIRECTORY, &directory, &rc), 0);
    ASSERT_LE(name.size(), 20u);
    auto* record = static_cast<char*>(sysdata);
    std::memset(record + offsetof(BTSysData, instanceName), 0, offsetof(BTSysData, dateFormat));
    std::memcpy(record + offsetof(BTSysData, instanceName), name.data(), name.size());
    std::memcpy(record + offsetof(BTSysData, logLevel), &level, sizeof level);
    std::memcpy(static_cast<char*>(directory) - BT_OFF_DIRECTORY - BT_TOC_OFFSET, "Date:12:00:00", 14);
}

inline std::string qmgtTrace(const zibol::test::Instance& inst) {
    return slurp(inst.logDir() + "/Traces/QMGT/qrxqmgt.trc");
}
inline std::string baseTrace(const zibol::test::Instance& inst) {
    return slurp(inst.logDir() + "/Traces/Base/qrxbase.trc");
}
inline std::string diagLog(const zibol::test::Instance& inst) {
    return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
}

}  // namespace qtest
