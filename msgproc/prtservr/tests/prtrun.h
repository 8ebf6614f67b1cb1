// Shared ground of the end-to-end tests of automatic print: a running instance
// whose daemon starts the format process and the print server, with the print
// definitions of the test written into the control database before the start
// (the alarm command server of the instance posts their printer semaphores),
// printers of the file printer in a folder of the test, and helpers that put
// messages (helpers of queue management's tests), read the shared area
// (autp_probe), the print files and the user log. The tests of a fixture share
// its instance (see PrintServer).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qmanager/qmgtbuf.h"
#include "qmgtrun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"

namespace prtrun {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qmgtrun::Client;
using qmgtrun::field;
using zibol::test::RunningInstance;
using zibol::test::slurp;
using zibol::test::waitUntil;

inline size_t count(const std::string& text, const std::string& what) { return qmgtrun::count(text, what); }

// One automatic print definition: the alarm, its printer ("QRXFILE" for files),
// the start flag and its queues.
struct Definition {
    std::string alarm, printer, flag;
    std::vector<std::string> queues;
};

// Writes the definitions in place of those of the installation fill.
inline std::string writeDefinitions(const std::vector<Definition>& definitions) {
    rdx::Connection c;
    if (int32_t rc = rdx::Connection::open("QRXCNTRL", &c); rc != 0) return "QRXCNTRL: " + std::to_string(rc);
    c.beginWrite();
    for (const char* sql : {"DELETE FROM QRXOQEDT WHERE ALARMNAME >= 'QRXP' AND ALARMNAME < 'QRXP~'",
                            "DELETE FROM QRXOADT WHERE ALARMNAME >= 'QRXP' AND ALARMNAME < 'QRXP~'"})
        if (int32_t rc = rdx::Statement(c, sql).execute(); rc != 0 && rc != 100) return sql + std::to_string(rc);
    for (const Definition& d : definitions) {
        rdx::Statement a(c,
                         "INSERT INTO QRXOADT (ALARMNAME, ENABLED, SWITCH2, RECEIVER, PRGSWITCH, PRGFIELD, PRGDIR, FLAG, "
                         "EVENTNAME, TEXT64, TEXT8, TEXT32) VALUES (?, 1, 1, '', 0, ?, '', ' ', ?, '', '', '')");
        a.bindChar(1, d.alarm, 8).bindVarchar(2, d.flag).bindVarchar(3, d.printer);
        if (int32_t rc = a.execute(); rc != 0) return "QRXOADT " + d.alarm + ": " + std::to_string(rc);
        for (const std::string& q : d.queues) {
            rdx::Statement e(c, "INSERT INTO QRXOQEDT (ALARMNAME, QUEUENAME) VALUES (?, ?)");
            e.bindChar(1, d.alarm, 8).bindChar(2, q, 8);
            if (int32_t rc = e.execute(); rc != 0) return "QRXOQEDT " + q + ": " + std::to_string(rc);
        }
    }
    c.commit();
    c.close();
    return "";
}

// Runs the statements of a script on the database of alias: empty, or what failed.
inline std::string runOn(const char* alias, const std::string& script) {
    rdx::Connection c;
    if (rdx::Connection::open(alias, &c) != 0) return std::string("no database ") + alias;
    c.beginWrite();
    const int32_t rc = c.runScript(script);
    c.commit();
    c.close();
    return rc == 0 || rc == 100 ? "" : std::string(alias) + ": " + script + " gave " + std::to_string(rc);
}

// One running instance serves the tests of a fixture, and those of the
// fixtures after it in the program unless a fixture asks for an instance of
// its own (FreshInstance): its first test starts it with the fixture's
// definitions, the end of the program (or of a fixture with an instance of its
// own) stops it. Every later test finds the print server ended and started
// anew through the daemon (its area, counters and file numbers as at a
// start), with the definitions of its fixture, no message in any queue, no
// print file but the fixture's, no user-log record, and sees the diagnosis log
// from its own start on.
class PrintServer : public ::testing::Test {
public:
    // Stops the instance of the fixtures (at the end of the program).
    static void endSuite() {
        if (suite == nullptr) return;
        suite->clients.clear();
        if (suite->started) {
            if (!RunningInstance::pidsOf("prtservr").empty()) suite->running.run("printstp", {}, nullptr, 60s);
            suite->running.run("fmtstopr", {}, nullptr, 60s);
            waitUntil([&] { return RunningInstance::pidsOf("fmtprocs").empty(); }, 10s);
        }
        delete suite;
        suite = nullptr;
        unsetenv("QRX_AUTP_SECOND_MS");
    }

protected:
    struct Suite {
        zibol::test::Instance inst;
        zibol::test::RunningInstance running{inst};
        std::vector<std::unique_ptr<Client>> clients;
        Client* requester = nullptr;
        bool started = false;
        bool newFixture = false;  // the first test of a fixture that took the instance over
        std::string failure;
        size_t seen = 0;  // the diagnosis log before the test
    };
    static inline Suite* suite = nullptr;

    // The instance of the fixture before is taken over: its options (the
    // processes, the environment and the second of automatic print at its
    // start) are those of every fixture that does not ask for its own.
    static void SetUpTestSuite() {
        if (suite != nullptr) {
            suite->newFixture = true;
            return;
        }
        suite = new Suite;
    }
    // Kept for the next fixture; the stop tools of the format process and the
    // print server write to the log server, which the instance's stop list
    // ends before them (see endSuite).
    static void TearDownTestSuite() {}

    // The definitions of the test; a fixture may change them.
    virtual std::vector<Definition> definitions() { return {{"QRXP0001", "QRXFILE", "1", {"SWIN"}}}; }
    // Changes to the instance's options before the start (more processes, more
    // steps after the fill).
    virtual void extend(zibol::test::RunningOptions&) {}
    // Print files to lay into the environment directory before the start.
    virtual std::map<std::string, std::string> printFiles() { return {}; }
    // The length of a second of automatic print (QRX_AUTP_SECOND_MS): of the
    // server's wait between passes, of the pauses of its end and of printstp
    // (six seconds in all, which every test pays at its renew) and of
    // printstp's look whether the server still lives; a fiftieth, so that
    // each stop does not wait 6 s nor a pending start a whole second. A new
    // message wakes the server at once. (The operating program's limit for
    // the area semaphore is this second too: its fixture keeps a tenth.)
    virtual int pauseSecondMs() { return 20; }

    void SetUp() override {
        ASSERT_NE(suite, nullptr);
        printers = inst.root() + "/printers";
        if (suite->started) {
            ASSERT_EQ(suite->failure, "");
            if (suite->newFixture) takeOver();
            renew();
        } else {
            suite->started = true;
            suite->failure = "the suite's instance did not start";
            start();
            if (HasFatalFailure()) return;
            suite->failure.clear();
        }
        requester = suite->requester;
    }

    void start() {
        fs::create_directories(printers);
        setenv("QRX_PRINTER", ("file:" + printers).c_str(), 1);
        setenv("GXT_DIR", (std::string(std::getenv("QRX_PATH")) + "/samples/gxt").c_str(), 1);
        setenv("QRX_AUTP_SECOND_MS", std::to_string(pauseSecondMs()).c_str(), 1);
        writePrintFiles();
        zibol::test::RunningOptions o;
        o.processes.push_back({"fmtprocs", "S,N,R,12,0,N,T,10,K", "", ""});
        o.processes.push_back({"prtservr", "S,N,S,12,0,N,T,10,K", "", ""});
        // The stop tools only sign on: the end of the suite runs them itself
        // (see TearDownTestSuite), and the stop list would only wait their ticks.
        o.processes.push_back({"printstp", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"fmtstopr", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"qmgtclnt", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"autpprobe", zibol::test::kSignOnOnly, "", ""});
        o.ipcElements =
            "  SHAREDMEM[\"AUTP_SHR_MEMORY,autpshrmemory\"] RESSEM[\"AUTP_SHR_MEM_SEM,autpshrmemsem\"]\n"
            "  EVENTSEM[\"AUTP_STOP_SEM,autpstopsem\"] EVENTSEM[\"AUTP_ANSWER_SEM,autpanswersem\"]\n"
            "  QUEUE[\"FMSGINPUT,fmsginput\"] QUEUE[\"FMSGOUTPUT,fmsgoutput\"]\n"
            "  SHAREDMEM[\"ShrMemDDMclass,shrmemddmclass\"] RESSEM[\"SemaDDMclass,semaddmclass\"]\n";
        const std::vector<Definition> defs = definitions();
        o.afterFill = [defs] { return writeDefinitions(defs); };
        extend(o);
        ASSERT_EQ(running.start(o), "");
        suite->requester = client();
        ASSERT_EQ(field(suite->requester->run("attach T1"), "rc"), "0");
        ASSERT_TRUE(waitUntil([&] { return !RunningInstance::pidsOf("prtservr").empty(); }, 30s));
    }

    // The first test of a fixture on the instance of the fixture before: its
    // definitions replace those, and the requester attaches again, so that its
    // request processor knows the queues that now have alarms. The print
    // server reads the definitions at its start (renew).
    void takeOver() {
        suite->newFixture = false;
        ASSERT_EQ(writeDefinitions(definitions()), "");
        ASSERT_EQ(field(suite->requester->run("detach T1"), "rc"), "0");
        ASSERT_EQ(field(suite->requester->run("attach T1"), "rc"), "0");
    }

    // What the test before left goes: the print server ends (if it still
    // runs), the messages, print files and user-log records are removed, and
    // the daemon starts the print server again.
    void renew() {
        suite->seen = running.diagnosis().size();
        if (!RunningInstance::pidsOf("prtservr").empty()) running.run("printstp", {}, nullptr, 60s);
        ASSERT_TRUE(waitUntil([&] { return RunningInstance::pidsOf("prtservr").empty(); }, 30s)) << diagnosis();
        ASSERT_EQ(runOn("QRXQMSGC", "DELETE FROM QRXQTAB1;"), "");
        ASSERT_EQ(runOn("QRXLOGDB", "DELETE FROM QRXUALMF; DELETE FROM QRXUALPS;"), "");
        std::error_code e;
        for (const auto& f : fs::directory_iterator(inst.dataDir(), e))
            if (f.path().filename().string().rfind("autoprt.", 0) == 0) fs::remove(f.path(), e);
        std::vector<fs::path> printed;
        for (const auto& f : fs::recursive_directory_iterator(printers, e))
            if (f.is_regular_file()) printed.push_back(f.path());
        for (const fs::path& f : printed) fs::remove(f, e);
        writePrintFiles();
        std::string out;
        ASSERT_EQ(running.run("procstrt", {"-p", "prtservr"}, &out, 60s), 0) << out << diagnosis();
        ASSERT_TRUE(waitUntil([&] { return !RunningInstance::pidsOf("prtservr").empty(); }, 30s));
    }
    void writePrintFiles() {
        for (const auto& [name, content] : printFiles())
            std::ofstream(inst.dataDir() + "/" + name, std::ios::binary) << content;
    }

    static Client* client() {
        suite->clients.push_back(std::make_unique<Client>());
        Client* c = suite->clients.back().get();
        EXPECT_EQ(c->run("open qmgtclnt"), "open rc=0");
        return c;
    }
    // Puts a message into queue: its message reference number.
    std::string put(const std::string& queue, const std::string& text, int network = 0) {
        requester->run("req T1 9");
        requester->run("set queues " + queue);
        requester->run("set text " + text);
        if (network != 0) requester->run("num netw " + std::to_string(network));
        std::string reply = requester->run("send");
        EXPECT_EQ(field(reply, "rc"), "0") << reply;
        return field(reply, "mrn");
    }
    int messages(const std::string& queue) {
        std::string s = requester->request("T1", QMGT_STATUS, {{"queues", queue}});
        return std::atoi(field(s, "count").c_str());
    }
    std::string probe(const std::vector<std::string>& args) {
        std::string out;
        running.run(zibol::test::helperPath("autp_probe"), args, &out, 30s);
        return out;
    }
    // The area line of queue, or "".
    std::string entry(const std::string& queue) {
        std::istringstream lines(probe({"area"}));
        std::string l;
        while (std::getline(lines, l))
            if (l.compare(0, queue.size() + 1, queue + " ") == 0) return l;
        return "";
    }
    bool waitEmptySeen(const std::string& queue) {
        return waitUntil([&] { return entry(queue).find(" E 0 ") != std::string::npos; }, 30s);
    }
    std::string printFile(const std::string& name) const { return slurp(inst.dataDir() + "/" + name); }
    // The texts of the user-log records of action 22 ("PR"? as the code table
    // gives it), in order.
    std::vector<std::string> printedLog() {
        std::vector<std::string> texts;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return texts;
        rdx::Statement s(c, "SELECT TEXT1, TEXT2, TEXT3, TEXTREST FROM QRXUALMF WHERE PROGRAM = 'prtservr' ORDER BY ROWID");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string t, all;
                for (int i = 1; i <= 4; ++i) {
                    s.columnText(i, &t);
                    all += t;
                }
                texts.push_back(all);
            }
            s.close();
        }
        c.close();
        return texts;
    }
    // The diagnosis log from the test's start on.
    std::string diagnosis() const {
        const std::string all = running.diagnosis();
        return all.size() > suite->seen ? all.substr(suite->seen) : "";
    }
    int serverPid() {
        std::vector<int> pids = RunningInstance::pidsOf("prtservr");
        return pids.size() == 1 ? pids[0] : 0;
    }

    zibol::test::Instance& inst = suite->inst;
    zibol::test::RunningInstance& running = suite->running;
    std::string printers;
    Client* requester = nullptr;
};

// A fixture whose instance cannot be another's (its environment at the start
// differs): it ends the instance before and its own at its end.
class FreshInstance : public PrintServer {
protected:
    static void SetUpTestSuite() {
        endSuite();
        PrintServer::SetUpTestSuite();
    }
    static void TearDownTestSuite() { endSuite(); }
};

// The instance of the last fixtures ends with the program's tests.
class PrintServerEnd : public ::testing::Environment {
public:
    void TearDown() override { PrintServer::endSuite(); }
};
inline ::testing::Environment* const kPrintServerEnd = ::testing::AddGlobalTestEnvironment(new PrintServerEnd);

// The end line of message n.
inline std::string endLine(int n) {
    char t[16];
    std::snprintf(t, sizeof t, "#%06d---", n);
    return std::string("------------------------>   End of Message   <---------------------") + t + "\r\n";
}

inline std::string header(const std::string& queue, int n) {
    char t[16];
    std::snprintf(t, sizeof t, "#%06d", n);
    return std::string(48, ' ') + "*** " + queue + ": " + t + " ***\r\n";
}

}  // namespace prtrun
