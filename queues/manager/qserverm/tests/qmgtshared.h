// A running instance of queue management that the tests of a suite share.
#pragma once

#include <utility>

#include "osfacet/kernelobj.h"
#include "qmgtrun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"

namespace qmgtrun {

// The running instance that the tests of a suite share, as the suite's program
// runs them all in one process: made before the first test, started by it with
// the fixture's options (and prepare() before), stopped after the last. Each
// test begins with no messages in the queues, no user-log records, the trace
// and log levels of the start, and sees the traces and the diagnosis log from
// its own start on; the requesters it attached end with its clients, and their
// request processors with them. A test that ends queue management, the daemon
// or the system has a fixture of its own (QueueManagement).
class SharedQueueManagement : public ::testing::Test {
protected:
    struct Suite {
        std::unique_ptr<zibol::test::Instance> inst;
        std::unique_ptr<RunningInstance> running;
        bool started = false;
        std::string failure;
        std::string levels;  // "trace=N log=M" at the start
    };
    static Suite& suite() {
        static Suite s;
        return s;
    }
    // A request processor whose requester has gone ends 50 ms later instead
    // of half a second (QRX_MSGQ_PARTNER_LOOK_MS): each test's end waits for it.
    static void SetUpTestSuite() {
        setenv("QRX_MSGQ_PARTNER_LOOK_MS", "50", 1);
        suite().inst = std::make_unique<zibol::test::Instance>();
        suite().running = std::make_unique<RunningInstance>(*suite().inst);
    }
    static void TearDownTestSuite() {
        if (suite().started) suite().running->stop();
        suite().running.reset();
        suite().inst.reset();
        suite() = Suite();
        unsetenv("QRX_MSGQ_PARTNER_LOOK_MS");
    }

    virtual zibol::test::RunningOptions options() {
        zibol::test::RunningOptions o;
        o.processes.push_back({"qmgtclnt", zibol::test::kSignOnOnly, "", ""});
        return o;
    }
    // Before the instance starts (in the suite's environment): empty or what failed.
    virtual std::string prepare() { return ""; }

    void SetUp() override {
        Suite& s = suite();
        if (!s.started) {
            s.started = true;
            s.failure = prepare();
            if (s.failure.empty()) s.failure = running.start(options());
            if (s.failure.empty()) {
                const std::string levels = client()->run("levels");
                if (levels.rfind("levels rc=0 ", 0) != 0)
                    s.failure = "the levels of the system data: " + levels;
                else
                    s.levels = levels.substr(levels.find("trace="));
            }
        }
        ASSERT_EQ(s.failure, "");
        ASSERT_GT(serverPid(), 0) << "queue management ended in a test before";
        for (const auto& [db, table] : {std::pair{"QRXQMSGC", "QRXQTAB1"}, std::pair{"QRXLOGDB", "QRXUALMF"}})
            ASSERT_EQ(clear(db, table), "");
        // The levels of the start, which a test before may have changed.
        Client* c = client();
        const std::string trace = field(" " + s.levels, "trace"), log = field(" " + s.levels, "log");
        ASSERT_EQ(c->run("trace-level " + trace), "trace-level rc=0");
        ASSERT_EQ(c->run("log-level " + log), "log-level rc=0");
        qmgtSeen_ = running.trace("QMGT/qrxqmgt.trc").size();
        baseSeen_ = running.trace("Base/qrxbase.trc").size();
        diagnosisSeen_ = running.diagnosis().size();
    }
    void TearDown() override {
        std::vector<int> pids;
        for (const auto& c : clients_) pids.push_back(c->child().pid());
        clients_.clear();
        // A request processor whose requester has gone gives up its entry and ends.
        if (!waitUntil([] { return RunningInstance::pidsOf("qrequest").empty(); }, 60s)) {
            for (int pid : RunningInstance::pidsOf("qrequest")) ::kill(pid, SIGKILL);
            ADD_FAILURE() << "request processors outlived their requesters";
        }
        // The daemon frees the names of a process that ended once its alive
        // mark is gone: the next test's clients take the same names.
        for (int pid : pids)
            EXPECT_TRUE(waitUntil([&] { return !aliveMark(pid); }, 30s)) << "the alive mark of process " << pid;
    }
    static bool aliveMark(int pid) {
        QRXOSResourceSema mark;
        const bool held = mark.open(("_ZIBOL_ALIVE_" + std::to_string(pid)).c_str()) == 0;
        if (held) mark.close();
        return held;
    }

    // A new client process, signed on.
    Client* client(const std::vector<std::string>& env = {}) { return signedOnClient(clients_, env); }
    static int serverPid() { return queueServerPid(); }
    static bool alive(int pid) { return processRuns(pid); }
    // What was added to a text since it was seen seen bytes long.
    static std::string since(const std::string& all, size_t seen) { return all.size() >= seen ? all.substr(seen) : all; }
    std::string qmgtTrace() { return since(running.trace("QMGT/qrxqmgt.trc"), qmgtSeen_); }
    std::string baseTrace() { return since(running.trace("Base/qrxbase.trc"), baseSeen_); }
    std::string diagnosis() { return since(running.diagnosis(), diagnosisSeen_); }

    // Deletes every row of a table: empty, or what failed.
    static std::string clear(const char* db, const char* table) {
        rdx::Connection c;
        if (rdx::Connection::open(db, &c) != 0) return std::string("no database ") + db;
        c.beginWrite();
        const int rc = rdx::Statement(c, std::string("DELETE FROM ") + table).execute();
        c.commit();
        c.close();
        // 100: there was none.
        return rc == 0 || rc == 100 ? "" : std::string("DELETE FROM ") + table + " gave " + std::to_string(rc);
    }

    zibol::test::Instance& inst = *suite().inst;
    RunningInstance& running = *suite().running;
    std::vector<std::unique_ptr<Client>> clients_;
    size_t qmgtSeen_ = 0, baseSeen_ = 0, diagnosisSeen_ = 0;
};

}  // namespace qmgtrun
