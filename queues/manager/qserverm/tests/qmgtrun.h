// Shared ground of the end-to-end tests of queue management: a running
// instance (qserverm started by the daemon) and client processes that use the
// queue client API (helpers/qmgt_client), one line per command. The alarm
// command server of the instance owns the alarm ring.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/running.h"

namespace qmgtrun {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;

inline std::string field(const std::string& line, const std::string& key) {
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

using zibol::test::count;

// A qmgt_client process: one command, one answer line that starts with its word.
class Client {
public:
    explicit Client(const std::vector<std::string>& env = {})
        : child_(zibol::test::helperPath("qmgt_client"), {}, env) {}
    // Started by the command line runAs (setpriv's words and the client).
    Client(const std::vector<std::string>& runAs, const std::vector<std::string>& env)
        : child_(runAs.front(), std::vector<std::string>(runAs.begin() + 1, runAs.end()), env) {}
    std::string run(const std::string& cmd, std::chrono::milliseconds timeout = 60s) {
        const size_t seen = child_.output().size();
        child_.send(cmd);
        const std::string word = cmd.substr(0, cmd.find(' ')) + " ";
        std::string out;
        bool got = waitUntil(
            [&] {
                out = child_.output();
                size_t at = out.find(word, seen);
                return at != std::string::npos && out.find('\n', at) != std::string::npos;
            },
            timeout);
        if (!got) return "(no answer to " + cmd + ": " + out.substr(seen) + ")";
        size_t at = out.find(word, seen);
        return out.substr(at, out.find('\n', at) - at);
    }
    // A request of requester with text fields and numbers ("num:" before the
    // name), sent through qmgt: the answer line.
    std::string request(const std::string& requester, int id,
                        const std::vector<std::pair<std::string, std::string>>& fields = {},
                        std::chrono::milliseconds timeout = 60s) {
        run("req " + requester + " " + std::to_string(id));
        for (const auto& [name, value] : fields) {
            if (name.rfind("num:", 0) == 0)
                run("num " + name.substr(4) + " " + value);
            else
                run("set " + name + " " + value);
        }
        return run("send", timeout);
    }
    Child& child() { return child_; }

private:
    Child child_;
};

// An MT103 as the network delivers it; the sample rule routes it from SWIN to USERIN.
inline const char* kMt103 = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\n:20:REF1\\n"
                            ":32A:261217EUR500,00\\n-}";

// The one queue management server of the running instance, or 0.
inline int queueServerPid() {
    std::vector<int> pids = RunningInstance::pidsOf("qserverm");
    return pids.size() == 1 ? pids[0] : 0;
}
// True while process pid runs (a zombie counts as ended).
inline bool processRuns(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(stat, s);
    size_t close = s.rfind(')');
    return pid > 0 && close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z';
}
// A new client process in clients, signed on.
inline Client* signedOnClient(std::vector<std::unique_ptr<Client>>& clients, const std::vector<std::string>& env) {
    clients.push_back(std::make_unique<Client>(env));
    Client* c = clients.back().get();
    EXPECT_EQ(c->run("open qmgtclnt"), "open rc=0");
    return c;
}

class QueueManagement : public zibol::test::RunningInstanceTest {
protected:
    // The options of the instance; a test fixture may change them.
    virtual zibol::test::RunningOptions options() {
        zibol::test::RunningOptions o;
        o.processes.push_back({"qmgtclnt", zibol::test::kSignOnOnly, "", ""});
        return o;
    }
    void SetUp() override {
        const std::string why = running.start(options());
        ASSERT_EQ(why, "");
    }
    void TearDown() override {
        clients_.clear();
    }

    // A new client process, signed on.
    Client* client(const std::vector<std::string>& env = {}) { return signedOnClient(clients_, env); }
    // The one queue management server of the instance, or 0.
    static int serverPid() { return queueServerPid(); }
    // True while process pid runs (a zombie counts as ended).
    static bool alive(int pid) { return processRuns(pid); }
    std::string qmgtTrace() { return running.trace("QMGT/qrxqmgt.trc"); }
    std::string baseTrace() { return running.trace("Base/qrxbase.trc"); }

    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace qmgtrun
