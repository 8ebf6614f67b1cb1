// The request processor under the real daemon: a host process makes the
// pipetable, loads the control tables and holds the alarm command ring; each
// requester is a client process that takes a pipetable entry, holds its pipe
// semaphore, and talks to a qrequest started with the supervisor's arguments.
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/daemontest.h"
#include "osfacet/kernelobj.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/instance.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::DaemonTest;
using zibol::test::kSignOnOnly;
using zibol::test::field;
using zibol::test::Child;
using zibol::test::waitUntil;

constexpr char kWorkstation[] = "AB";
constexpr char kDomain[] = "ABXXXXXX";
// The processors' pause wait between their looks whether queue management runs
// (5 s in an installation).
constexpr std::chrono::milliseconds kPauseWait = 100ms;

// A qreq_client process: one command, one answer line that starts with its word.
class Client {
public:
    Client() : child_(zibol::test::helperPath("qreq_client"), {}, {}) {}
    // Started by the command line runAs (setpriv's words and the client).
    explicit Client(const std::vector<std::string>& runAs)
        : child_(runAs.front(), std::vector<std::string>(runAs.begin() + 1, runAs.end()), {}) {}
    std::string run(const std::string& cmd, std::chrono::milliseconds timeout = 30s) {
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
    // Sets each "FIELD=VALUE" (num fields by their names) and sends the request.
    std::string request(int id, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
        run("zero");
        run("num request " + std::to_string(id));
        for (const auto& [name, value] : fields) {
            static const std::vector<std::string> numbers = {"option", "next", "key_kind", "length", "inuse_override"};
            bool number = std::find(numbers.begin(), numbers.end(), name) != numbers.end();
            run((number ? "num " : "set ") + name + " " + value);
        }
        return run("send");
    }
    Child& child() { return child_; }

private:
    Child child_;
};

// The daemon of the suite's instance, with its databases and configuration:
// the fixture of the daemon's own tests, run once for a whole suite.
class SuiteDaemon : public DaemonTest {
public:
    void TestBody() override {}
    // Makes the databases and starts the daemon: empty, or what failed.
    std::string start() {
        DaemonTest::SetUp();
        for (const char* db : {"QRXQMSGC", "QRXCNTRL"}) {
            if (rdx::createDatabase(db) != 0) return std::string("cannot create ") + db;
            rdx::Connection c;
            if (rdx::Connection::open(db, &c) != 0) return std::string("cannot open ") + db;
            const int32_t rc = c.runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/" +
                                               (std::string(db) == "QRXQMSGC" ? "qrxqmsgc.sql" : "qrxcntrl.sql"));
            c.close();
            if (rc != 0) return std::string("the schema of ") + db + " gave " + std::to_string(rc);
        }
        zibol::test::Settings s;
        s.extraIpc =
            "  RESSEM[\"Q_Sem_Name_Run,qsemnamerun\"] RESSEM[\"Q_Sem_Shared_Tab,qsemsharedtab\"]\n"
            "  SHAREDMEM[\"Q_Shrseg_Tab,qshrsegtab\"] QUEUE[\"Q_Pipe_Memory,qpipe.\"]\n"
            "  RESSEM[\"Q_Sem_Pipe,qsempipe.\"] RESSEM[\"Q_Sem_Pause,qsempause.\"]\n"
            "  SHAREDMEM[\"QUOR_SM,quorsm\"] RESSEM[\"QUOR_SEM_READ,quorsemread\"]\n"
            "  RESSEM[\"QUOR_SEM_WRITE,quorsemwrite\"] SHAREDMEM[\"BASETABLE,basetable\"]";
        writeConfig(
            {{"qrequest", kSignOnOnly, "", ""}, {"qreqhost", kSignOnOnly, "", ""}, {"qreqclnt", kSignOnOnly, "", ""}},
            s);
        startDaemon();
        return HasFatalFailure() ? "the daemon did not start" : "";
    }
    void stop() { DaemonTest::TearDown(); }
    using DaemonTest::alive;
    using DaemonTest::inst;
    using DaemonTest::daemon;
};

// One daemon serves the tests of a suite (which its program runs in one
// process); each test makes its host process anew (the pipetable, the tables
// and the ring live as long as it), begins with no messages, and sees the
// traces and the diagnosis log from its own start on.
class RequestProcessor : public ::testing::Test {
protected:
    static SuiteDaemon*& suite() {
        static SuiteDaemon* s = nullptr;
        return s;
    }
    static std::string& failure() {
        static std::string f;
        return f;
    }
    static void SetUpTestSuite() {
        suite() = new SuiteDaemon;
        failure() = suite()->start();
        if (failure().empty()) outside("QRXCNTRL", "INSERT INTO QRXOQEDT (ALARMNAME, QUEUENAME) VALUES ('AL1', 'Q1')");
    }
    static void TearDownTestSuite() {
        suite()->stop();
        delete suite();
        suite() = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(failure(), "");
        ASSERT_TRUE(alive(suite()->daemon.pid())) << "the daemon ended in a test before";
        outside("QRXQMSGC", "DELETE FROM QRXQTAB1");
        qmgtSeen_ = zibol::test::slurp(qmgtTracePath()).size();
        baseSeen_ = zibol::test::slurp(baseTracePath()).size();
        diagnosisSeen_ = zibol::test::slurp(diagnosisPath()).size();
        host = std::make_unique<Client>();
        ASSERT_EQ(host->run("open qreqhost"), "open rc=0");
        ASSERT_EQ(host->run("table"), "table rc=0");
    }
    void TearDown() override {
        std::vector<int> pids;
        for (Child& p : processors) pids.push_back(p.pid());
        for (auto& r : requesters) pids.push_back(r->child().pid());
        if (host) pids.push_back(host->child().pid());
        // Every process of the test ends (and is reaped) before the next test's host.
        processors.clear();
        requesters.clear();
        host.reset();
        // The daemon frees the names of a process that ended once the process's
        // alive mark is gone: the next test takes the same names.
        for (int pid : pids)
            EXPECT_TRUE(waitUntil([&] { return !aliveMark(pid); }, 30s)) << "the alive mark of process " << pid;
    }
    static bool aliveMark(int pid) {
        QRXOSResourceSema mark;
        const bool held = mark.open(("_ZIBOL_ALIVE_" + std::to_string(pid)).c_str()) == 0;
        if (held) mark.close();
        return held;
    }
    static bool alive(int pid) { return SuiteDaemon::alive(pid); }

    // Loads the sample tables, with the rules of the router error queue when
    // asked, and makes the alarm command ring unless told not to.
    // With unroutedHoldq the sample is written with HOLDQ left without routing
    // rules, and with errorQueueRules also with rules for the router error queue.
    void loadTables(bool errorQueueRules = false, bool ring = true, bool unroutedHoldq = false) {
        if (ring) { ASSERT_EQ(host->run("ring-create"), "ring-create rc=0 code=0"); }
        std::string dir;
        if (errorQueueRules || unroutedHoldq) {
            dir = inst.root() + "/smi";
            std::filesystem::create_directories(dir);
        }
        ASSERT_EQ(host->run("tables " + std::string(kWorkstation) + " " + dir + (errorQueueRules ? " errorq" : "")),
                  "tables rc=0");
    }

    // A requester attached with its processor started: the attach reply. A
    // client of runAs (setpriv's words) runs under another account; with
    // noProof it sends no proof of its account.
    std::string attach(const std::string& name, std::vector<std::string> extra = {},
                       const std::vector<std::string>& runAs = {}, bool noProof = false) {
        requesters.push_back(runAs.empty() ? std::make_unique<Client>() : std::make_unique<Client>(runAs));
        Client& c = *requesters.back();
        EXPECT_EQ(c.run("open qreqclnt"), "open rc=0");
        if (noProof) {
            EXPECT_EQ(c.run("no-proof"), "no-proof rc=0");
        }
        const std::string entry = c.run("attach " + name);
        EXPECT_EQ(field(entry, "rc"), "0") << entry;
        std::vector<std::string> args = {field(entry, "pipe"), kWorkstation, kDomain, std::to_string(QMGT_BUFFER_SIZE),
                                         name};
        args.insert(args.end(), extra.begin(), extra.end());
        processors.emplace_back(
            zibol::test::programPath("qrequest"), args,
            std::vector<std::string>{"QRX_QMGT_PAUSE_WAIT_MS=" + std::to_string(kPauseWait.count())});
        return c.run("handshake " + std::to_string(processors.back().pid()));
    }
    Client& requester(size_t i = 0) { return *requesters.at(i); }
    // The exit code of processor i once it has ended, or -1.
    int exitOf(size_t i, std::chrono::milliseconds timeout = 30s) {
        int status = 0;
        if (!processors.at(i).wait(timeout, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string dbFile(const std::string& db) {
        std::string dir;
        EXPECT_EQ(rdx::instanceDirectory(&dir), 0);
        return dir + "/" + db + ".sqlite";
    }
    // Runs a statement on a database file as an outside tool would; the first
    // column of the first row, if any.
    static std::string outside(const std::string& db, const std::string& sql) {
        if (auto* pg = zibol::test::PgCluster::current()) {
            std::string out;
            EXPECT_TRUE(pg->psql(db, sql, &out)) << out << sql;
            return out.substr(0, out.find_first_of("|\n"));
        }
        sqlite3* h = nullptr;
        EXPECT_EQ(sqlite3_open_v2(dbFile(db).c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(h, 10000);
        std::string first;
        auto keep = [](void* out, int n, char** values, char**) {
            auto* s = static_cast<std::string*>(out);
            if (s->empty() && n > 0 && values[0]) *s = values[0];
            return 0;
        };
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(h, sql.c_str(), keep, &first, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(h);
        return first;
    }
    static std::string rows(const std::string& condition) {
        return outside("QRXQMSGC", "SELECT COUNT(*) FROM QRXQTAB1 WHERE " + condition);
    }

    std::string qmgtTracePath() { return inst.logDir() + "/Traces/QMGT/qrxqmgt.trc"; }
    std::string baseTracePath() { return inst.logDir() + "/Traces/Base/qrxbase.trc"; }
    std::string diagnosisPath() { return inst.logDir() + "/Logs/Base/qrxdiag.log"; }
    // What was added to a file since the test began.
    static std::string since(const std::string& path, size_t seen) {
        const std::string all = zibol::test::slurp(path);
        return all.size() >= seen ? all.substr(seen) : all;
    }
    std::string qmgtTrace() { return since(qmgtTracePath(), qmgtSeen_); }
    std::string baseTrace() { return since(baseTracePath(), baseSeen_); }
    std::string diagnosis() { return since(diagnosisPath(), diagnosisSeen_); }

    zibol::test::Instance& inst = suite()->inst;
    size_t qmgtSeen_ = 0, baseSeen_ = 0, diagnosisSeen_ = 0;
    std::unique_ptr<Client> host;
    std::vector<std::unique_ptr<Client>> requesters;
    std::vector<Child> processors;
};

TEST_F(RequestProcessor, ArgumentsAttachUnknownRequestsTerminateAndDetach) {
    loadTables();
    // Four arguments are too few.
    Child few(zibol::test::programPath("qrequest"),
              {"pipe.001", kWorkstation, kDomain, std::to_string(QMGT_BUFFER_SIZE)});
    int status = 0;
    ASSERT_TRUE(few.wait(30s, &status));
    EXPECT_EQ(WEXITSTATUS(status), 12);
    EXPECT_NE(baseTrace().find("not enough arguments"), std::string::npos) << baseTrace();
    EXPECT_NE(baseTrace().find("nb of arguments 4"), std::string::npos);

    // Five are enough; a sixth is ignored.
    EXPECT_EQ(field(attach("R1"), "carc"), "0");
    EXPECT_EQ(field(attach("R2", {"DEBUG"}), "carc"), "0");

    for (int id : {0, 1, 18}) {
        const std::string reply = requester().request(id, {{"key1", "KEEP"}, {"queues", "SOME"}});
        EXPECT_EQ(field(reply, "carc"), "0") << id;
        EXPECT_EQ(field(reply, "request"), std::to_string(id));
        EXPECT_EQ(field(reply, "key1"), "KEEP");
        EXPECT_EQ(field(reply, "queues"), "SOME");
    }
    // Terminate gets no reply; the next request is served. (Sent twice: the
    // logging library can lose the very first trace record of a process.)
    for (int i = 0; i < 2; ++i) {
        requester().run("zero");
        requester().run("num request " + std::to_string(QMGT_TERMINATE));
        EXPECT_EQ(requester().run("post"), "post rc=0");
        EXPECT_EQ(field(requester().request(0), "request"), "0") << "the reply belongs to the request after it";
    }
    const std::string trace = baseTrace();
    const size_t at = trace.find("TERMINATE or detach QMGT8");
    ASSERT_NE(at, std::string::npos) << trace;
    EXPECT_NE(trace.rfind("qrequest", at), std::string::npos);

    // A message of R1 marked in use behind its processor's back: a detach
    // without get, put, route or update leaves the mark alone.
    EXPECT_EQ(field(requester(1).request(QMGT_PUT, {{"queues", "Q2"}, {"mrn", "ABXXXXXX00000042"}}), "carc"), "0");
    outside("QRXQMSGC", "UPDATE QRXQTAB1 SET INUSE = 1, INUSE_REQ = 'R1', INUSE_WS = 'AB'");
    EXPECT_EQ(
        field(requester().request(QMGT_READ, {{"key_kind", std::to_string(QMGT_MRN)}, {"mrn", "ABXXXXXX00000042"}}),
              "carc"),
        "4")
        << "a READ of the held message";
    EXPECT_EQ(field(requester().request(QMGT_DETACH), "carc"), "0");
    EXPECT_EQ(exitOf(0), 0);
    EXPECT_EQ(rows("INUSE = 1"), "1");
}

TEST_F(RequestProcessor, PutDrawsShortReferenceNumbersAndChangesNeedTheHolder) {
    loadTables();
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    ASSERT_EQ(field(attach("R2"), "carc"), "0");
    struct Case {
        std::string mrn;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{"ABXXXXXX12345678", true}, {"", false}, {"ABXXXXXX1234567", false}}) {
        const std::string reply = requester().request(QMGT_PUT, {{"queues", "Q2"}, {"mrn", c.mrn}});
        EXPECT_EQ(field(reply, "carc"), "0") << reply;
        const std::string mrn = field(reply, "mrn");
        if (c.kept) {
            EXPECT_EQ(mrn, c.mrn);
        } else {
            EXPECT_EQ(mrn.size(), 16u) << mrn;
            EXPECT_EQ(mrn.substr(0, 8), kDomain);
            EXPECT_EQ(mrn.substr(8).find_first_not_of("0123456789"), std::string::npos) << mrn;
        }
        EXPECT_EQ(field(reply, "createtime").size(), 26u) << reply;
        EXPECT_EQ(rows("substr(PRIM_KEY, 1, 16) = '" + mrn + "'"), "1");
    }

    // R2 holds the message; R1 may neither put it back nor change it.
    const std::string got =
        requester(1).request(QMGT_GET, {{"key_kind", std::to_string(QMGT_MRN)}, {"mrn", "ABXXXXXX12345678"}});
    ASSERT_EQ(field(got, "carc"), "0") << got;
    const std::string createtime = field(got, "createtime");
    const std::string before = rows("1 = 1");
    const std::string put =
        requester().request(QMGT_PUT, {{"queues", "Q3"}, {"mrn", "ABXXXXXX12345678"}, {"createtime", createtime}});
    EXPECT_EQ(field(put, "carc"), "8");
    EXPECT_EQ(field(put, "reason"), std::to_string(QMGT_RS_IN_USE_PROCESS));
    EXPECT_EQ(rows("1 = 1"), before);
    EXPECT_EQ(rows("MSGQUEUE = 'Q3'"), "0");

    // Messages held by nobody: update, delete and free answer 8/212.
    const std::string free = rows("INUSE = 0");
    ASSERT_NE(free, "0");
    const std::string anyFree = outside("QRXQMSGC", "SELECT PRIM_KEY FROM QRXQTAB1 WHERE INUSE = 0");
    const std::string mrn = anyFree.substr(0, 16), time = anyFree.substr(16);
    for (int id : {QMGT_UPDATE, QMGT_DELETE, QMGT_FREE}) {
        const std::string reply = requester().request(id, {{"mrn", mrn}, {"createtime", time}});
        EXPECT_EQ(field(reply, "carc"), "8") << id << " " << reply;
        EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_NOT_IN_USE)) << id;
    }
    EXPECT_EQ(rows("substr(PRIM_KEY, 1, 16) = '" + mrn + "'"), "1") << "the delete did nothing";
    // The holder itself can free it.
    const std::string freed =
        requester(1).request(QMGT_FREE, {{"mrn", "ABXXXXXX12345678"}, {"createtime", createtime}});
    EXPECT_EQ(field(freed, "carc"), "0") << freed;
    EXPECT_EQ(rows("INUSE = 1"), "0");
}

TEST_F(RequestProcessor, PutsIntoAlarmQueuesSendQueuePutCommands) {
    loadTables();
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    EXPECT_EQ(field(requester().request(QMGT_PUT, {{"queues", "Q1"}}), "carc"), "0");
    EXPECT_EQ(host->run("ring-count"), "ring-count n=1");
    EXPECT_EQ(host->run("ring-read"), "ring-read rc=0 command=5 receiver= queue=Q1 data=Q1");
    EXPECT_EQ(field(requester().request(QMGT_PUT, {{"queues", "Q2"}}), "carc"), "0");
    EXPECT_EQ(host->run("ring-count"), "ring-count n=0") << "no alarm for Q2";
    const std::string mput = requester().request(QMGT_MPUT, {{"queues", "Q1,Q2"}});
    EXPECT_EQ(field(mput, "carc"), "0") << mput;
    EXPECT_EQ(rows("MSGQUEUE IN ('Q1', 'Q2')"), "4");
    EXPECT_EQ(host->run("ring-count"), "ring-count n=1");
    EXPECT_EQ(host->run("ring-read"), "ring-read rc=0 command=5 receiver= queue=Q1 data=Q1");
}

TEST_F(RequestProcessor, WithoutTheRingPutsIntoAlarmQueuesWarn) {
    loadTables(false, false);
    const std::string attached = attach("R1");
    EXPECT_EQ(field(attached, "carc"), "4") << attached;
    EXPECT_EQ(field(attached, "reason"), std::to_string(QMGT_RS_QUORVEL_ERROR));
    for (int i = 0; i < 2; ++i) {
        const std::string reply = requester().request(QMGT_PUT, {{"queues", "Q1"}});
        EXPECT_EQ(field(reply, "carc"), "4") << reply;
        EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_QUORVEL_ERROR));
        EXPECT_EQ(field(reply, "quorvel"), "812");
    }
    EXPECT_EQ(rows("MSGQUEUE = 'Q1'"), "2") << "the puts stand";
    EXPECT_EQ(field(requester().request(QMGT_PUT, {{"queues", "Q2"}}), "carc"), "0");
}

TEST_F(RequestProcessor, RouteFailingForTheSourceGoesByTheErrorQueueRules) {
    loadTables(true, true, true);
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    // HOLDQ is a queue without routing rules.
    const std::string reply = requester().request(QMGT_ROUTE, {{"queue", "HOLDQ"}});
    EXPECT_EQ(field(reply, "carc"), "8") << reply;
    EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_ROUTING));
    EXPECT_EQ(field(reply, "router"), "402");
    EXPECT_EQ(rows("MSGQUEUE = 'ERRORQ'"), "1");
    EXPECT_NE(qmgtTrace().find("Error Router 402   Btcall 0     source HOLDQ"), std::string::npos) << qmgtTrace();
}

TEST_F(RequestProcessor, RouteFailingTwiceEndsInTheRouterErrorQueue) {
    loadTables(false, true, true);
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    const std::string reply = requester().request(QMGT_ROUTE, {{"queue", "HOLDQ"}});
    EXPECT_EQ(field(reply, "carc"), "8") << reply;
    EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_ROUTING));
    EXPECT_EQ(rows("MSGQUEUE = 'ZBRERROR'"), "1");
}

TEST_F(RequestProcessor, OverlongTextAndUnterminatedFieldsAreRefused) {
    loadTables();
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    for (int id : {QMGT_PUT, QMGT_MPUT, QMGT_ROUTE, QMGT_UPDATE}) {
        Client& c = requester();
        c.run("zero");
        c.run("num request " + std::to_string(id));
        for (const char* f : {"queues", "mrn", "key1", "key2", "key3", "queue", "tid", "createtime", "queuetime",
                              "comment", "ack", "txt4", "txt5", "text"})
            c.run(std::string("fill ") + f + " X");
        c.run("num length 60000");
        const std::string reply = c.run("send");
        EXPECT_EQ(field(reply, "carc"), "8") << id << " " << reply;
        EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_TEXT_TOO_LONG)) << id;
    }
    EXPECT_EQ(rows("1 = 1"), "0");
    EXPECT_EQ(field(requester().request(QMGT_PUT, {{"queues", "Q2"}}), "carc"), "0") << "the next request is served";
}

TEST_F(RequestProcessor, RequesterKilledWhileAttached) {
    loadTables();
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    EXPECT_EQ(field(requester().request(QMGT_PUT, {{"queues", "Q2"}, {"mrn", "ABXXXXXX00000001"}}), "carc"), "0");
    EXPECT_EQ(
        field(requester().request(QMGT_GET, {{"key_kind", std::to_string(QMGT_MRN)}, {"mrn", "ABXXXXXX00000001"}}),
              "carc"),
        "0");
    ASSERT_EQ(rows("INUSE = 1"), "1");
    requester().child().kill(SIGKILL);
    EXPECT_EQ(exitOf(0), 12);
    EXPECT_NE(qmgtTrace().find("requestor <R1> terminated before sending QMGT_DETACH"), std::string::npos)
        << qmgtTrace();
    EXPECT_EQ(rows("INUSE = 1"), "1") << "the mark stays until R1 comes back";

    // The entry was freed: R1 can attach again, and its new processor releases the mark.
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    EXPECT_EQ(rows("INUSE = 1"), "0");
}

TEST_F(RequestProcessor, APutWhoseCommitFailsIsNotReportedAsStored) {
    loadTables();
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    struct Case {
        int request;
        const char* queues;
        const char* queue;
    };
    for (const Case& c : std::vector<Case>{{QMGT_PUT, "Q2", ""}, {QMGT_MPUT, "Q1,Q2", ""}, {QMGT_ROUTE, "", "HOLDQ"}}) {
        ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, -968, 1), 0);
        const std::string reply =
            requester().request(c.request, {{"queues", c.queues}, {"queue", c.queue}, {"mrn", "ABXXXXXX00000007"}});
        EXPECT_EQ(field(reply, "carc"), "8") << c.request << " " << reply;
        EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_SQL_ERROR)) << c.request;
        EXPECT_EQ(field(reply, "sql"), "-968") << c.request;
        EXPECT_EQ(rows("1 = 1"), "0") << c.request;
    }
    EXPECT_EQ(field(requester().request(QMGT_PUT, {{"queues", "Q2"}}), "carc"), "0");
    EXPECT_EQ(rows("1 = 1"), "1");
}

TEST_F(RequestProcessor, PauseKeepsTheProcessorUntilTheNextAttachOrTheServerStops) {
    loadTables();
    ASSERT_EQ(host->run("hold-run"), "hold-run rc=0");
    ASSERT_EQ(field(attach("R1"), "carc"), "0");
    for (const char* mrn : {"ABXXXXXX00000001", "ABXXXXXX00000002"})
        ASSERT_EQ(field(requester().request(QMGT_PUT, {{"queues", "Q2"}, {"mrn", mrn}}), "carc"), "0");
    EXPECT_EQ(field(requester().request(QMGT_READNEXT, {{"queues", "Q2"}}), "mrn"), "ABXXXXXX00000001");

    EXPECT_EQ(field(requester().request(QMGT_DETACH, {{"option", std::to_string(QMGT_PAUSE)}}), "carc"), "0");
    EXPECT_EQ(requester().run("close"), "close rc=0");
    EXPECT_TRUE(alive(processors[0].pid()));
    const std::string resumed = requester().run("resume " + std::to_string(processors[0].pid()));
    EXPECT_EQ(field(resumed, "rc"), "0") << resumed;
    EXPECT_EQ(field(resumed, "carc"), "0");
    EXPECT_EQ(field(requester().request(QMGT_READNEXT, {{"queues", "Q2"}}), "mrn"), "ABXXXXXX00000001")
        << "the walk starts at the oldest message again";

    // A pause past its waits goes on while the server runs.
    EXPECT_EQ(field(requester().request(QMGT_DETACH, {{"option", std::to_string(QMGT_PAUSE)}}), "carc"), "0");
    EXPECT_EQ(requester().run("close"), "close rc=0");
    EXPECT_EQ(exitOf(0, 3 * kPauseWait), -1) << "still paused";
    EXPECT_EQ(host->run("release-run"), "release-run rc=0");
    EXPECT_EQ(exitOf(0), 12);
    EXPECT_NE(qmgtTrace().find("QMGT no longer running, PAUSE terminated"), std::string::npos) << qmgtTrace();
}

}  // namespace

namespace {

// The processor serves the account that the kernel proves for its requester.
TEST_F(RequestProcessor, AnAttachWithoutAProofOfItsAccountIsRefusedAndReleasesNothing) {
    loadTables();
    // A message the requester name holds in use, from before.
    EXPECT_EQ(field(attach("KEEPER"), "carc"), "0");
    const std::string put = requester().request(QMGT_PUT, {{"queues", "Q2"}});
    ASSERT_EQ(field(put, "carc"), "0") << put;
    outside("QRXQMSGC", "UPDATE QRXQTAB1 SET INUSE = 1, INUSE_REQ = 'EVIL', INUSE_WS = 'AB'");

    const std::string reply = attach("EVIL", {}, {}, true);
    EXPECT_EQ(field(reply, "carc"), "8") << reply;
    EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_NOT_AUTHORIZED)) << reply;
    EXPECT_EQ(exitOf(1), 12);
    EXPECT_EQ(rows("INUSE = 1 AND INUSE_REQ = 'EVIL'"), "1") << "a refused attach releases nothing";
    EXPECT_TRUE(waitUntil([&] { return diagnosis().find("attach of requester EVIL refused: the kernel does not "
                                                        "confirm its account") != std::string::npos; },
                          10s))
        << diagnosis();
}

// Processes of the machine's test accounts: "zibolts" (a user of the product
// with a right on Q1) and "zibolnone" (no user). The client installed setgid
// to the services' group (here the test's own, which the services of the test
// run with) in a tree of root's with its root-owned configuration is what an
// installed program of the instance is when these accounts run it; the
// client of the build, a program of their own.
class RequestProcessorAccounts : public RequestProcessor {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "processes of other accounts need root to start";
        const struct group* g = getgrnam("zibolsys");
        if (!g) GTEST_SKIP() << "the group zibolsys is missing";
        userGroup = g->gr_gid;
        for (const char* name : {"zibolts", "zibolnone"})
            if (!getpwnam(name)) GTEST_SKIP() << "the test account " << name << " is missing";
        RequestProcessor::SetUp();
        if (HasFatalFailure()) return;
        // The rows of the test accounts, as the tests before left them or not.
        outside("QRXCNTRL", "DELETE FROM QRXQEUSR WHERE USERID = 'zibolts '");
        outside("QRXCNTRL", "DELETE FROM QRXUSER WHERE USERID = 'zibolts '");
        outside("QRXCNTRL", "INSERT INTO QRXUSER (USERID, LTID, STATUS, REVOKECOUNT, INUSE) "
                            "VALUES ('zibolts ', NULL, 0, 0, 0)");
        outside("QRXCNTRL", "INSERT INTO QRXQEUSR (USERID, RIGHTID, QUEUENAME) VALUES ('zibolts ', 402, 'Q1      ')");
        char tmpl[] = "/run/zibol-qreq-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tree = tmpl;
        ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
        std::filesystem::create_directories(tree + "/bin");
        std::filesystem::create_directories(tree + "/etc");
        std::filesystem::copy_file(zibol::test::helperPath("qreq_client"), tree + "/bin/qreq_client");
        ASSERT_EQ(chown((tree + "/bin/qreq_client").c_str(), 0, getegid()), 0);
        ASSERT_EQ(chmod((tree + "/bin/qreq_client").c_str(), 02755), 0);
        std::ofstream conf(tree + "/etc/zibol.conf");
        for (const char* name : {"QRX_PATH", "RDX_HOME", "QRX_OBJ_DIR", "QRX_LOG_DIR", "RDXINSTANCE", "QRXD_IPC_DIR"})
            if (const char* v = std::getenv(name)) conf << name << "=" << v << "\n";
        conf.close();
        ASSERT_EQ(chmod((tree + "/etc/zibol.conf").c_str(), 0644), 0);
    }
    void TearDown() override {
        RequestProcessor::TearDown();
        if (!tree.empty()) std::filesystem::remove_all(tree);
    }
    // The command line of the client as account, in the user group: the
    // installed one or his own build.
    std::vector<std::string> as(const char* account, bool installed) {
        const struct passwd* pw = getpwnam(account);
        return {"/usr/bin/setpriv", "--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
                "--groups=" + std::to_string(userGroup),
                installed ? tree + "/bin/qreq_client" : zibol::test::helperPath("qreq_client")};
    }
    gid_t userGroup = 0;
    std::string tree;
};

TEST_F(RequestProcessorAccounts, AnotherAccountIsServedOnlyAsAUserOfTheProductOnTheQueuesOfItsRights) {
    loadTables();
    // The services' own requester puts a message into TP2_SND.
    EXPECT_EQ(field(attach("SERVICE"), "carc"), "0");
    const std::string put = requester().request(QMGT_PUT, {{"queues", "TP2_SND"}, {"key1", "PAYMENT"}});
    ASSERT_EQ(field(put, "carc"), "0") << put;
    const std::string mrn = field(put, "mrn");

    // An account that is no user of the product, even through an installed program.
    std::string reply = attach("EVIL", {}, as("zibolnone", true));
    EXPECT_EQ(field(reply, "carc"), "8") << reply;
    EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_NOT_AUTHORIZED)) << reply;
    EXPECT_EQ(exitOf(1), 12);
    // A user of the product with a program of his own build.
    reply = attach("OWNBUILD", {}, as("zibolts", false));
    EXPECT_EQ(field(reply, "carc"), "8") << reply;
    EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_NOT_AUTHORIZED)) << reply;
    EXPECT_EQ(exitOf(2), 12);
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string d = diagnosis();
            return d.find("attach of requester EVIL refused: user id " + std::to_string(getpwnam("zibolnone")->pw_uid) +
                          " (zibolnone) is not a user of the product") != std::string::npos &&
                   d.find("attach of requester OWNBUILD refused: PID=") != std::string::npos &&
                   d.find("is not a program of the instance") != std::string::npos;
        },
        10s))
        << diagnosis();

    // The user through an installed program: his queue, and nothing else.
    reply = attach("TSUSER", {}, as("zibolts", true));
    ASSERT_EQ(field(reply, "carc"), "0") << reply;
    Client& user = requester(3);
    reply = user.request(QMGT_PUT, {{"queues", "Q1"}, {"key1", "MINE"}});
    EXPECT_EQ(field(reply, "carc"), "0") << reply;
    reply = user.request(QMGT_GET, {{"key_kind", std::to_string(QMGT_KEY1Q)}, {"key1", "MINE"}, {"queues", "Q1"}});
    EXPECT_EQ(field(reply, "carc"), "0") << reply;
    EXPECT_EQ(field(reply, "queue"), "Q1") << reply;
    struct Case {
        const char* what;
        int request;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const std::vector<Case> refused = {
        {"get from the queue",
         QMGT_GET,
         {{"key_kind", std::to_string(QMGT_KEY1Q)}, {"key1", "PAYMENT"}, {"queues", "TP2_SND"}}},
        {"get by reference number", QMGT_GET, {{"key_kind", std::to_string(QMGT_MRN)}, {"mrn", mrn}}},
        {"get by key alone", QMGT_GET, {{"key_kind", std::to_string(QMGT_KEY1)}, {"key1", "PAYMENT"}}},
        {"read by reference number", QMGT_READ, {{"key_kind", std::to_string(QMGT_MRN)}, {"mrn", mrn}}},
        {"get next", QMGT_GETNEXT, {{"queues", "TP2_SND"}}},
        {"put", QMGT_PUT, {{"queues", "TP2_SND"}}},
        {"multiple put", QMGT_MPUT, {{"queues", "Q1,TP2_SND"}}},
        {"route", QMGT_ROUTE, {{"queue", "TP2_SND"}, {"mrn", mrn}}},
    };
    for (const Case& c : refused) {
        reply = user.request(c.request, c.fields);
        EXPECT_EQ(field(reply, "carc"), "8") << c.what << ": " << reply;
        EXPECT_EQ(field(reply, "reason"), std::to_string(QMGT_RS_NOT_AUTHORIZED)) << c.what << ": " << reply;
        if (c.request == QMGT_GET || c.request == QMGT_READ) {
            EXPECT_EQ(field(reply, "queue"), "") << c.what << ": nothing shown";
        }
    }
    EXPECT_EQ(rows("MSGQUEUE = 'TP2_SND' AND INUSE = 0"), "1") << "the payment is in no one's use";
    EXPECT_EQ(rows("MSGQUEUE = 'TP2_SND'"), "1") << "nothing was put or routed into TP2_SND";
    EXPECT_EQ(rows("MSGQUEUE = 'Q1'"), "1") << "the refused multiple put stored nothing";
}

// tid holds the terminal that a link received the message on, and only the
// services' own programs may say so: the services' requester keeps it; what a
// user's program puts, puts into several queues or updates carries none,
// whatever it set, and a text it changes loses the mark that the message had.
TEST_F(RequestProcessorAccounts, OnlyTheServicesMarkTheTerminalAMessageCameIn) {
    loadTables();
    const std::string lt = "ZIBOLWYBX";
    ASSERT_EQ(field(attach("SERVICE"), "carc"), "0");
    std::string reply = requester().request(
        QMGT_PUT, {{"queues", "Q1"}, {"key1", "LINK"}, {"tid", lt}, {"text", "IN"}, {"length", "2"}});
    ASSERT_EQ(field(reply, "carc"), "0") << reply;
    EXPECT_EQ(rows("SPEC_KEY1 = 'LINK' AND MSGTID = '" + lt + "'"), "1") << "the services keep their mark";
    reply = requester().request(QMGT_PUT,
                                {{"queues", "Q1"}, {"key1", "EDITED"}, {"tid", lt}, {"text", "IN"}, {"length", "2"}});
    ASSERT_EQ(field(reply, "carc"), "0") << reply;

    ASSERT_EQ(field(attach("TSUSER", {}, as("zibolts", true)), "carc"), "0");
    Client& user = requester(1);
    struct Case {
        const char* what;
        int request;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const std::vector<Case> cases = {
        {"put", QMGT_PUT, {{"queues", "Q1"}, {"key1", "PUT"}, {"tid", lt}, {"text", "FORGED"}, {"length", "6"}}},
        {"multiple put",
         QMGT_MPUT,
         {{"queues", "Q1"}, {"key1", "MPUT"}, {"tid", lt}, {"text", "FORGED"}, {"length", "6"}}},
    };
    for (const Case& c : cases) {
        reply = user.request(c.request, c.fields);
        EXPECT_EQ(field(reply, "carc"), "0") << c.what << ": " << reply;
        EXPECT_EQ(rows("SPEC_KEY1 = '" + std::string(c.fields[1].second) + "' AND MSGTID = ''"), "1") << c.what;
    }
    // The user takes the two marked messages and changes them: the whole
    // message, and the text alone.
    for (const auto& [key, option] : {std::pair<std::string, std::string>{"LINK", std::to_string(QMGT_NULL)},
                                      {"EDITED", std::to_string(QMGT_TEXT)}}) {
        const std::string got =
            user.request(QMGT_GET, {{"key_kind", std::to_string(QMGT_KEY1Q)}, {"key1", key}, {"queues", "Q1"}});
        ASSERT_EQ(field(got, "carc"), "0") << got;
        reply = user.request(QMGT_UPDATE, {{"option", option},
                                           {"mrn", field(got, "mrn")},
                                           {"createtime", field(got, "createtime")},
                                           {"key1", key},
                                           {"tid", lt},
                                           {"text", "FORGED"},
                                           {"length", "6"}});
        EXPECT_EQ(field(reply, "carc"), "0") << key << ": " << reply;
        EXPECT_EQ(rows("SPEC_KEY1 = '" + key + "' AND MSGTID = ''"), "1") << key << " keeps the mark";
    }
    EXPECT_EQ(rows("MSGTID <> ''"), "0");
}

// A paused processor goes on only for the account that attached: another
// account that takes the paused entry by its name and resumes it is refused,
// and the processor ends.
TEST_F(RequestProcessorAccounts, APausedProcessorResumesOnlyForTheAccountThatAttached) {
    loadTables();
    ASSERT_EQ(host->run("hold-run"), "hold-run rc=0");
    ASSERT_EQ(field(attach("SERVICE"), "carc"), "0");
    EXPECT_EQ(field(requester().request(QMGT_DETACH, {{"option", std::to_string(QMGT_PAUSE)}}), "carc"), "0");
    EXPECT_EQ(requester().run("close"), "close rc=0");

    requesters.push_back(std::make_unique<Client>(as("zibolts", true)));
    Client& other = *requesters.back();
    EXPECT_EQ(other.run("open qreqclnt"), "open rc=0");
    const std::string entry = other.run("entry 0 SERVICE");
    ASSERT_EQ(field(entry, "rc"), "0") << entry;
    const std::string resumed = other.run("resume " + std::to_string(processors[0].pid()));
    EXPECT_EQ(field(resumed, "carc"), "8") << resumed;
    EXPECT_EQ(field(resumed, "reason"), std::to_string(QMGT_RS_NOT_AUTHORIZED)) << resumed;
    EXPECT_EQ(exitOf(0), 12);
    EXPECT_TRUE(waitUntil([&] { return diagnosis().find("resume of requester SERVICE refused: not the account that "
                                                        "attached") != std::string::npos; },
                          10s))
        << diagnosis();
}

}  // namespace
