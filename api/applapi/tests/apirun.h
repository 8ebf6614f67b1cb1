// Shared ground of the end-to-end tests of the application API: a running
// instance that the tests of a suite share (daemon, table holder, log server,
// UFM process, queue management) whose UFM process and API programs see the
// test's own accounts (nss_wrapper) and the UFM process its PAM service
// (pam_wrapper, only there: every process under it makes a folder of its own):
// the test's user is "zibol" with the installation's initial password,
// "apiuser" holds the API right on API_IN, API_OUT and TP2_SND, and "noqueue"
// holds the API right without queues, "acctuser" the API right on API_IN
// (for programs of the machine's test account zibolts). API programs are api_probe processes
// driven line by line; messages are put and locked by a plain queue management
// client.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qmanager/qmgtbuf.h"
#include "qmgtrun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace apirun {

using namespace std::chrono_literals;
using qmgtrun::field;
using zibol::test::Child;
using zibol::test::RunningInstance;

// Waits until cond holds, looking every 5 ms: most conditions of these tests
// open a database connection per look (a server process on PostgreSQL), which
// a look every millisecond would make a load beside the programs under test.
inline bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

inline const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
inline const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
inline const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
inline const char* const kInitialPw = "Init1-P9";
inline const char* const kApiPw = "4piPw0rd";
inline const char* const kNoQueuePw = "n0qPw123";
inline const char* const kAcctPw = "4cctPw01";

// An API program: one command, one answer line that starts with its word.
class Api {
public:
    // prefix: a command that runs the program (another account's, say).
    explicit Api(const std::string& program = "api_probe", const std::vector<std::string>& env = {},
                 const std::vector<std::string>& prefix = {})
        : child_(prefix.empty() ? zibol::test::helperPath(program) : prefix[0], underPrefix(prefix, program), env) {
        if (child_.waitForOutput("ready pid=", 20s)) {
            std::string out = child_.output();
            pid_ = std::atoi(out.c_str() + out.find("ready pid=") + 10);
        }
    }
    std::string run(const std::string& cmd, std::chrono::milliseconds timeout = 90s) {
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
    // The return code of a command.
    std::string rc(const std::string& cmd) { return field(" " + run(cmd), "rc"); }
    // A command whose answer is awaited later (answer).
    void send(const std::string& cmd) {
        sent_ = child_.output().size();
        child_.send(cmd);
    }
    std::string answer(const std::string& word, std::chrono::milliseconds timeout = 90s) {
        std::string out;
        waitUntil(
            [&] {
                out = child_.output();
                size_t at = out.find(word + " ", sent_);
                return at != std::string::npos && out.find('\n', at) != std::string::npos;
            },
            timeout);
        size_t at = out.find(word + " ", sent_);
        return at == std::string::npos ? "(no answer: " + out.substr(sent_) + ")" : out.substr(at, out.find('\n', at) - at);
    }
    int pid() const { return pid_; }
    Child& child() { return child_; }

private:
    static std::vector<std::string> underPrefix(const std::vector<std::string>& prefix, const std::string& program) {
        if (prefix.empty()) return {};
        std::vector<std::string> args(prefix.begin() + 1, prefix.end());
        args.push_back(zibol::test::helperPath(program));
        return args;
    }
    Child child_;
    int pid_ = 0;
    size_t sent_ = 0;
};

using zibol::test::slurp;

// The files of a folder in one text, each followed by a line end.
inline std::string folderText(const std::string& dir) {
    std::string all;
    for (const auto& f : std::filesystem::directory_iterator(dir)) all += slurp(f.path()) + "\n";
    return all;
}

// True while process pid runs (a zombie counts as ended).
inline bool alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(stat, s);
    size_t close = s.rfind(')');
    return pid > 0 && close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z';
}

// The running instance that the tests of a fixture class share: the tests of
// one source file run in one program (see CMakeLists.txt), the instance starts
// with the first test and stops after the last. Each test starts with empty
// message queues, sees the API and queue management traces from its own start
// on, and ends the API programs it started.
struct SharedApiInstance {
    std::unique_ptr<zibol::test::Instance> inst;
    std::unique_ptr<RunningInstance> running;
    std::unique_ptr<qmgtrun::Client> queue;
    Child ufm;
    std::vector<std::string> accountEnv;  // nss_wrapper with the test's accounts
    std::string failure;                  // why the instance did not start
    bool started = false;
    int tests = 0;                        // the tests begun on it
};

inline SharedApiInstance& sharedInstance() {
    static SharedApiInstance s;
    if (!s.inst) {
        s.inst = std::make_unique<zibol::test::Instance>();
        s.running = std::make_unique<RunningInstance>(*s.inst);
    }
    return s;
}

class ApiTest : public ::testing::Test {
protected:
    ApiTest()
        : shared(sharedInstance()), inst(*shared.inst), running(*shared.running), queue(shared.queue),
          ufm(shared.ufm), accountEnv(shared.accountEnv) {}

    void SetUp() override {
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << f << " is missing (packages libnss-wrapper, libpam-wrapper)";
        if (!shared.started) {
            shared.started = true;
            shared.failure = startInstance();
        }
        ASSERT_EQ(shared.failure, "") << "the suite's instance did not start";
        ++shared.tests;
        if (shared.tests > 1) {
            ASSERT_EQ(clearMessages(), "");
        }
        apiTraceFrom = apirun::slurp(inst.logDir() + "/Traces/API/qrxapi.trc").size();
        qmgtTraceFrom = running.trace("QMGT/qrxqmgt.trc").size();
    }
    void TearDown() override { apis.clear(); }
    // The instance ends with the suite's last test.
    static void TearDownTestSuite() {
        SharedApiInstance& s = sharedInstance();
        s.queue.reset();
        // The UFM process ends through its stop tool, so that it gives its
        // PAM folder back.
        if (s.ufm.started()) {
            s.running->run("ufmstop", {}, nullptr, 60s);
            if (!s.ufm.wait(30s)) s.ufm.kill(SIGTERM);
            s.ufm.wait(30s);
        }
        if (s.started) s.running->stop();
#if defined(__SANITIZE_ADDRESS__)
        for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) unsetenv(options);
        // A report says "ERROR:" (AddressSanitizer, LeakSanitizer) or "runtime
        // error" (UndefinedBehaviorSanitizer); the counts of suppressed leaks
        // a process prints at its end are none.
        for (const auto& f : std::filesystem::directory_iterator(s.inst->root())) {
            if (!f.path().filename().string().starts_with("sanitizer")) continue;
            const std::string report = slurp(f.path());
            if (report.find("ERROR:") != std::string::npos || report.find("runtime error") != std::string::npos)
                ADD_FAILURE() << f.path() << ":\n" << report;
        }
#endif
        s.ufm = Child();
        s.running.reset();
        s.inst.reset();
        s = SharedApiInstance();
    }

    // Starts the suite's instance: empty, or what failed.
    std::string startInstance() {
        accounts();
#if defined(__SANITIZE_ADDRESS__)
        // Every process of the instance writes what the sanitizers find into
        // the instance folder, so that a fault of one the test does not watch
        // (a conversation process that dies, a leak at its end) fails the suite.
        for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            setenv(options, ("log_path=" + inst.root() + "/sanitizer").c_str(), 1);
#endif
        setenv("QRX_INITIAL_PASSWORD", kInitialPw, 1);
        zibol::test::RunningOptions o;
        o.ufmProcess = false;
        o.processes.push_back({"applapi", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"qmgtclnt", zibol::test::kSignOnOnly, "", ""});
        o.afterFill = [] { return addUsers(); };
        moreOptions(o);
        if (std::string why = running.start(o); !why.empty()) return why;
        ufm = Child(RunningInstance::program("ufmprocs"), {}, pamEnv());
        if (!waitUntil(
                [&] { return running.trace("Base/qrxbase.trc").find("Program ufmprocs started.") != std::string::npos; },
                60s))
            return "ufmprocs did not start: " + running.trace("Base/qrxbase.trc");
        queue = std::make_unique<qmgtrun::Client>();
        if (std::string open = queue->run("open qmgtclnt"); open != "open rc=0") return "the queue client: " + open;
        if (std::string attach = queue->run("attach T1"); field(attach, "rc") != "0") return "the queue client: " + attach;
        return "";
    }
    // More processes of a fixture's instance.
    virtual void moreOptions(zibol::test::RunningOptions&) {}

    // One text column of the stored row of a message (by reference number).
    std::string column(const std::string& mrn, const std::string& name) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return "<no database>";
        rdx::Statement s(c, "SELECT " + name + " FROM QRXQTAB1 WHERE PRIM_KEY >= ? AND PRIM_KEY < ?");
        s.bindVarchar(1, mrn).bindVarchar(2, mrn + "~");
        std::string v = "<none>";
        if (s.selectRow() == 0) s.columnText(1, &v);
        c.close();
        return v;
    }
    // The messages of a queue in the message database.
    int messages(const std::string& queueName) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return -1;
        rdx::Statement s(c, "SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
        s.bindVarchar(1, queueName);
        int32_t n = -1;
        if (s.selectRow() == 0) s.column(1, &n);
        c.close();
        return n;
    }
    // A statement on the message database, as a tool outside the system would run it.
    void alterMessages(const std::string& sql) {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        c.beginWrite();
        ASSERT_EQ(rdx::Statement(c, sql).execute(), 0) << sql;
        c.commit();
        c.close();
    }
    // Removes every message the tests before left: empty, or what failed.
    static std::string clearMessages() {
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return "no message database";
        c.beginWrite();
        const int rc = rdx::Statement(c, "DELETE FROM QRXQTAB1").execute();
        c.commit();
        c.close();
        // 100: there was none.
        return rc == 0 || rc == 100 ? "" : "DELETE FROM QRXQTAB1 gave " + std::to_string(rc);
    }
    // The user-log texts of actions 1 to 63 of a program, in order.
    std::vector<std::string> messageLog(const std::string& program) {
        std::vector<std::string> texts;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return texts;
        rdx::Statement s(c, "SELECT ACTION, TEXT1, TEXT2, TEXT3, TEXTREST FROM QRXUALMF WHERE PROGRAM = ? ORDER BY ROWID");
        s.bindVarchar(1, program);
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string t, all;
                for (int i = 2; i <= 5; ++i) {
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

    // The accounts with the PAM service of the test, for a process that checks passwords.
    std::vector<std::string> pamEnv() {
        std::vector<std::string> pam = accountEnv;
        pam[0] = "LD_PRELOAD=" + zibol::test::pamPreload();
        pam.push_back("PAM_WRAPPER=1");
        pam.push_back("PAM_WRAPPER_SERVICE_DIR=" + inst.root() + "/pam.d");
        return pam;
    }

    // The accounts and the PAM service every process of the instance sees.
    void accounts() {
        const std::string r = inst.root();
        std::ofstream(r + "/passwd") << "zibol:x:" << geteuid() << ":" << getegid() << ":ZIBOL:" << r
                                     << ":/bin/sh\nroot:x:0:0:root:/root:/bin/sh\n"
                                     << "apiuser:x:1022:1022::/home/apiuser:/bin/sh\n"
                                     << "noqueue:x:1023:1023::/home/noqueue:/bin/sh\n"
                                     << "acctuser:x:1024:1024::/home/acctuser:/bin/sh\n";
        // The machine's test accounts, whose programs look up their own names.
        for (const char* name : {"zibolts", "zibolnone"})
            if (const struct passwd* pw = getpwnam(name))
                std::ofstream(r + "/passwd", std::ios::app) << name << ":x:" << pw->pw_uid << ":" << pw->pw_gid
                                                            << "::/nonexistent:/bin/sh\n";
        std::ofstream group(r + "/group");
        group << "root:x:0:\n";
        for (const char* name : {"zibolsys", "zibollpp"})
            if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":zibol\n";
        group.close();
        std::ofstream(r + "/passdb") << "zibol:" << kInitialPw << ":zibol\napiuser:" << kApiPw
                                     << ":zibol\nnoqueue:" << kNoQueuePw << ":zibol\nacctuser:" << kAcctPw << ":zibol\n";
        std::filesystem::create_directories(r + "/pam.d");
        std::ofstream(r + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << r << "/passdb\n"
                                          << "account required " << kMatrix << " passdb=" << r << "/passdb\n";
        accountEnv = {"LD_PRELOAD=" + zibol::test::nssPreload(), "NSS_WRAPPER_PASSWD=" + r + "/passwd",
                      "NSS_WRAPPER_GROUP=" + r + "/group"};
    }

    // The API users beside the installation's user "zibol", who gets the API
    // right without queues (for menu sessions); apiuser's API right carries
    // moreApiQueues too (queues of a suite's own).
    static std::string addUsers(const std::vector<std::string>& moreApiQueues = {}) {
        userfix::ControlDb db;
        if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return "QRXCNTRL";
        userfix::User apiuser{.id = "apiuser",
                              .rights = {101},
                              .queues = {{101, "API_IN"}, {101, "API_OUT"}, {101, "TP2_SND"}},
                              .password = kApiPw};
        for (const std::string& q : moreApiQueues) apiuser.queues.emplace_back(101, q);
        db.add(apiuser);
        db.add(userfix::User{.id = "noqueue", .rights = {101}, .password = kNoQueuePw});
        db.add(userfix::User{.id = "acctuser", .rights = {101}, .queues = {{101, "API_IN"}}, .password = kAcctPw});
        userfix::User zibol{.id = "zibol"};
        {
            rdx::Statement s(db.db, "SELECT RIGHTID FROM QRXRIGHT WHERE USERID = ?");
            s.bindChar(1, "zibol", 8);
            if (s.open() == 0) {
                while (s.fetch() == 0) {
                    int32_t r = 0;
                    s.column(1, &r);
                    zibol.rights.push_back(r);
                }
                s.close();
            }
        }
        if (zibol.rights.empty()) return "the installation's user has no rights";
        // The API right without queues, and the fifth user right of the API.
        for (int32_t right : {101, 4401}) {
            zibol.rights.push_back(right);
            if (rdx::Statement(db.db, "INSERT INTO QRXRIGHT VALUES (?, ?, ?)")
                    .bindChar(1, "zibol", 8).bindInt32(2, right).bindInt16(3, static_cast<int16_t>(right / 100))
                    .execute() != 0)
                return "right " + std::to_string(right) + " of zibol";
        }
        if (rdx::Statement(db.db, "UPDATE QRXUSER SET CRCRIGHT = ? WHERE USERID = ?")
                .bindInt16(1, userfix::rightCrc(zibol)).bindChar(2, "zibol", 8).execute() != 0)
            return "check value of zibol";
        db.db.commit();
        db.close();
        return ::testing::Test::HasFailure() ? "a user row" : "";
    }

    Api* api(const std::string& program = "api_probe", const std::vector<std::string>& env = {},
             const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> all = accountEnv;
        all.insert(all.end(), env.begin(), env.end());
        apis.push_back(std::make_unique<Api>(program, all, prefix));
        EXPECT_GT(apis.back()->pid(), 0) << apis.back()->child().output();
        return apis.back().get();
    }
    // An API program attached as apiuser under name.
    Api* attached(const std::string& name) {
        Api* a = api();
        EXPECT_EQ(a->rc("setappl " + name), "0");
        EXPECT_EQ(a->rc(std::string("attach apiuser ") + kApiPw + " API"), "0");
        return a;
    }

    // Puts a message into queue through the plain client: its reference number.
    std::string put(const std::string& queueName, const std::string& text, const std::string& isn = "") {
        queue->run("req T1 9");
        queue->run("set queues " + queueName);
        queue->run("set text " + text);
        if (!isn.empty()) queue->run("set key1 " + isn);
        queue->run("num netw 2");
        std::string reply = queue->run("send");
        EXPECT_EQ(field(reply, "rc"), "0") << reply;
        return field(reply, "mrn");
    }
    // The plain client gets the oldest message of queueName with lock.
    std::string lockOldest(const std::string& queueName) {
        queue->run("req T1 7");
        queue->run("set queues " + queueName);
        queue->run("num next 272");
        return queue->run("send");
    }

    // The user-log records of actions 64 to 79: "program user text" lines.
    std::vector<std::string> userLog() {
        std::vector<std::string> rows;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
        rdx::Statement s(c, "SELECT PROGRAM, USERID, TEXT FROM QRXUALPS ORDER BY ROWID");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string p, u, t;
                s.columnText(1, &p);
                s.columnText(2, &u);
                s.columnText(3, &t);
                rows.push_back(p + " " + u + " " + t);
            }
            s.close();
        }
        c.close();
        return rows;
    }
    bool waitUserLog(const std::string& row) {
        return waitUntil(
            [&] {
                auto rows = userLog();
                return std::find(rows.begin(), rows.end(), row) != rows.end();
            },
            30s);
    }
    // The API trace since this test began (all of it when the file is new since).
    std::string apiTrace() { return since(running.trace("API/qrxapi.trc"), apiTraceFrom); }
    // A menu session of the user "zibol" logged on (ufm_pipe_probe): an API
    // program started with its pid in ZBLPPID is a program of the session.
    int menuSession() {
        session = Child(zibol::test::helperPath("ufm_pipe_probe"), {}, accountEnv);
        EXPECT_TRUE(session.waitForOutput("ready pid=", 20s)) << session.output();
        session.send("user zibol");
        EXPECT_TRUE(session.waitForOutput("user rc=0", 30s)) << session.output();
        session.send(std::string("logon ") + kInitialPw + " 0");
        EXPECT_TRUE(session.waitForOutput("logon rc=", 60s));
        EXPECT_NE(session.output().find("logon rc=0"), std::string::npos) << session.output();
        return session.pid();
    }
    Api* menuProgram(const std::string& name) {
        Api* a = api("api_probe", {"ZBLPPID=" + std::to_string(session.pid())});
        EXPECT_EQ(a->rc("setappl " + name), "0");
        EXPECT_EQ(a->rc("attach - - MEN"), "0") << apiTrace();
        return a;
    }
    // The daemon's status lines.
    std::string status() {
        std::string out;
        running.run("dmnstats", {}, &out, 30s);
        return out;
    }
    // True while the daemon lists a process "applapi" of pid.
    bool signedOn(int pid) {
        std::istringstream lines(status());
        std::string l;
        while (std::getline(lines, l))
            if (l.find("applapi") != std::string::npos && l.find(std::to_string(pid)) != std::string::npos) return true;
        return false;
    }
    std::string qmgtTrace() { return since(running.trace("QMGT/qrxqmgt.trc"), qmgtTraceFrom); }
    static std::string since(const std::string& text, size_t from) {
        return text.size() >= from ? text.substr(from) : text;
    }

    SharedApiInstance& shared;
    zibol::test::Instance& inst;
    RunningInstance& running;
    std::unique_ptr<qmgtrun::Client>& queue;
    Child& ufm;
    std::vector<std::string>& accountEnv;
    std::vector<std::unique_ptr<Api>> apis;
    Child session;
    size_t apiTraceFrom = 0, qmgtTraceFrom = 0;
};

}  // namespace apirun
