// The UFM process serving sessions under the test's own accounts: the logon
// road, requests that must not stop it, and processes of other accounts. The
// tests share one instance (this file runs as one program): the daemon, the
// log server stand-in and the UFM process start with the first test and end
// after the last; each test begins with the fill's user rows, logs its own
// session on and off again, and reads the trace from its own start on.
#include <algorithm>
#include <memory>

#include "ufmfix.h"

namespace {

using namespace std::chrono_literals;
using ufmfix::kInitialPw;
using ufmfix::Probe;
using ufmfix::UfmProcess;
using zibol::test::Child;

// The tables of the users, which the tests change.
const char* const kUserTables[] = {"QRXUSER", "QRXUSRSD", "QRXRIGHT", "QRXRGHSD",
                                   "QRXQEUSR", "QRXQURSD", "QRXMSGT", "QRXSGTSD"};

// The instance of the tests, on the fixture of the per-test suites.
class Ground : public UfmProcess {
public:
    void TestBody() override {}

    // Fills the databases, keeps the fill's user rows (KEPT_<table>), starts
    // the daemon and the UFM process: empty, or what failed.
    std::string start() {
        UfmProcess::SetUp();
        if (HasFatalFailure()) return "the fill failed";
        env = wrapped();
        for (const char* t : kUserTables)
            if (std::string rc = sql(std::string("CREATE TABLE KEPT_") + t + " AS SELECT * FROM " + t); rc != "0")
                return std::string("cannot keep ") + t + ": " + rc;
        startInstance(false);
        if (HasFatalFailure()) return "the instance did not start";
        startUfm(env);
        if (HasFatalFailure()) return "the UFM process did not start";
        return "";
    }
    // The fill's user rows again: empty, or what failed.
    std::string restoreUsers() {
        for (const char* t : kUserTables)
            for (const std::string& s : {std::string("DELETE FROM ") + t,
                                         std::string("INSERT INTO ") + t + " SELECT * FROM KEPT_" + t})
                if (std::string rc = sql(s); rc != "0" && rc != "100") return s + ": " + rc;
        return "";
    }
    void stop() {
        if (ufm.started()) {
            runTool("ufmstop");
            ufmExit();
        }
        UfmProcess::TearDown();
    }
    static bool isAlive(int pid) { return alive(pid); }

    std::vector<std::string> env;
    friend class UfmLogon;
};

struct Shared {
    std::unique_ptr<Ground> ground;
    bool begun = false;
    std::string failure;  // why the instance did not start
};

Shared& shared() {
    static Shared s;
    if (!s.ground) s.ground = std::make_unique<Ground>();
    return s;
}

// The instance ends after the last test.
class SharedEnd : public ::testing::Environment {
public:
    void TearDown() override {
        Shared& s = shared();
        if (s.begun) s.ground->stop();
        s = Shared();
    }
};
::testing::Environment* const kSharedEnd = ::testing::AddGlobalTestEnvironment(new SharedEnd);

class UfmLogon : public ::testing::Test {
protected:
    UfmLogon()
        : g(*shared().ground), inst(g.inst), ufm(g.ufm), env(g.env), userLogFile(g.userLogFile) {}

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (g.wrappersMissing()) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing (libnss-wrapper, libpam-wrapper)";
        Shared& s = shared();
        if (!s.begun) {
            s.begun = true;
            s.failure = g.start();
        }
        ASSERT_EQ(s.failure, "") << "the instance of the tests did not start";
        ASSERT_EQ(g.restoreUsers(), "");
        traceFrom = g.trace().size();
        session = Probe(env);
        ASSERT_GT(session.pid(), 0) << session.child().output();
        ASSERT_EQ(session.rc("user zibol"), "0");
        ASSERT_EQ(session.rc(std::string("logon ") + kInitialPw + " 0"), "0") << trace();
    }
    void TearDown() override {
        // A test that failed while the UFM process stood still.
        if (ufm.started()) ::kill(ufm.pid(), SIGCONT);
        if (session.pid() > 0 && g.isAlive(session.pid())) session.ask("logoff", 20s);
    }
    // A program of the session: it finds the session in ZBLPPID.
    Probe program() {
        std::vector<std::string> e = env;
        e.push_back("ZBLPPID=" + std::to_string(session.pid()));
        return Probe(e);
    }
    int usercount() { return g.runTool("usercount"); }

    // The trace from the test's start on.
    std::string trace() const {
        std::string all = g.trace();
        return all.substr(std::min(traceFrom, all.size()));
    }
    std::string wholeTrace() const { return g.trace(); }
    bool waitTrace(const std::string& text, size_t times = 1) {
        return zibol::test::waitUntil([&] { return zibol::test::count(trace(), text) >= times; }, 30s);
    }
    std::string userLog() { return g.userLog(); }
    std::string sql(const std::string& statement) { return g.sql(statement); }
    std::string requestSocket() { return g.requestSocket(); }
    bool objectExists(const std::string& base) { return g.objectExists(base); }
    static bool alive(int pid) { return Ground::isAlive(pid); }

    Ground& g;
    zibol::test::Instance& inst;
    Child& ufm;
    std::vector<std::string>& env;
    std::string& userLogFile;
    size_t traceFrom = 0;
    Probe session;
};

TEST_F(UfmLogon, ASessionLogsOnItsProgramRegistersChecksRightsAndListsTheUserAndBothLeave) {
    Probe prog = program();
    auto n = prog.ask("notify");
    EXPECT_EQ(n["rc"], "0");
    EXPECT_EQ(n["user"], "zibol");
    EXPECT_EQ(prog.rc("right 501"), "0");
    EXPECT_EQ(prog.rc("right 401"), "1");
    auto c = prog.ask("count");
    EXPECT_EQ(c["rc"], "0");
    EXPECT_EQ(c["n"], "1");
    EXPECT_EQ(usercount(), 1);
    auto u = prog.ask("users");
    EXPECT_EQ(u["rc"], "0");
    EXPECT_EQ(u["n"], "1");
    EXPECT_EQ(u["user"], "zibol");
    EXPECT_EQ(u["kind"], "4");
    EXPECT_EQ(u["ppid"], std::to_string(session.pid()));
    EXPECT_EQ(u["programs"], "1");
    auto need = prog.ask("request 18 0 0");
    EXPECT_EQ(need["lRc"], std::to_string(UFM_RC_BUFFER_TOO_SMALL));
    EXPECT_EQ(need["size"], "42") << "one record of 42 bytes";
    EXPECT_EQ(need["items"], "1");
    EXPECT_EQ(prog.rc("quit"), "0");
    EXPECT_EQ(prog.ask("users")["programs"], "0");
    EXPECT_EQ(session.rc("logoff"), "0");
    EXPECT_EQ(session.ask("count")["n"], "0");
    EXPECT_EQ(usercount(), 0);
}

TEST_F(UfmLogon, ForcingNeedsALoggedOnRequesterOfItsSessionWithRight601) {
    // The fill's user holds no right 601: not even his own session may force.
    EXPECT_EQ(session.rc("force zibol"), std::to_string(UFM_RC_NO_AUTHORITY));
    Probe outsider(env);
    ASSERT_EQ(outsider.rc("user zibol"), "0");
    EXPECT_EQ(outsider.rc("force zibol"), std::to_string(UFM_RC_NO_AUTHORITY));
    EXPECT_EQ(session.ask("count")["n"], "1");
    EXPECT_TRUE(alive(session.pid()));
}

TEST_F(UfmLogon, BadIndicesOversizedRecordsAndRequestsOfEndedProcessesDoNotStopTheServer) {
    Probe p(env);
    ASSERT_EQ(p.rc("user zibol"), "0");
    // The first index past the server's functions, and one below them.
    for (const std::string& index : {std::to_string(UFM_FKT_COUNT), std::string("-1")}) {
        auto a = p.ask("request " + index);
        EXPECT_EQ(a["rc"], "0") << index;
        EXPECT_EQ(a["lRc"], "8") << index;
        EXPECT_EQ(a["fkt"], index);
    }
    EXPECT_EQ(p.rc("big 200"), "0");
    auto a = p.ask("request 19");
    EXPECT_EQ(a["lRc"], "0");
    EXPECT_EQ(a["fkt"], "19");
    EXPECT_TRUE(waitTrace("WARNING: a record longer than a request, or without its sender, was taken off UMINPUT"))
        << trace();

    // A request whose sender has ended before it was read gets no answer.
    ASSERT_EQ(kill(ufm.pid(), SIGSTOP), 0);
    Probe ended(env);
    ASSERT_EQ(ended.rc("user zibol"), "0");
    EXPECT_EQ(ended.rc("send 19"), "0");
    const int gone = ended.pid();
    ended.child().kill(SIGKILL);
    ASSERT_TRUE(ended.child().wait(10s));
    ASSERT_EQ(kill(ufm.pid(), SIGCONT), 0);
    EXPECT_EQ(p.ask("request 19")["lRc"], "0");
    EXPECT_TRUE(waitTrace("WARNING: request of ended process " + std::to_string(gone) + " not answered")) << trace();
    // One typed with another process's pid speaks for someone else.
    EXPECT_EQ(p.ask("request 19 " + std::to_string(gone))["lRc"], std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON));
    EXPECT_TRUE(alive(ufm.pid()));
}

TEST_F(UfmLogon, AClientThatEndsWithoutReadingItsAnswersDoesNotStopTheOthers) {
    Probe flooder(env);
    ASSERT_EQ(flooder.rc("user zibol"), "0");
    auto f = flooder.ask("flood 50", 90s);
    ASSERT_EQ(f["rc"], "0");
    ASSERT_EQ(f["sent"], "50");
    flooder.child().send("exit");
    ASSERT_TRUE(flooder.child().wait(10s));
    Probe living(env);
    ASSERT_EQ(living.rc("user zibol"), "0");
    auto c = living.ask("count");
    EXPECT_EQ(c["rc"], "0");
    EXPECT_EQ(c["n"], "1");
    EXPECT_EQ(session.ask("count")["n"], "1");
    EXPECT_TRUE(alive(ufm.pid()));
}

// Processes of the test fixture's other accounts, with their own uids: a
// member of the instance's user group ("zibolts") and an account outside it
// ("zibolnone"). They reach the daemon and the request socket as operators do.
class UfmIntruder : public UfmLogon {
protected:
    void SetUp() override {
        UfmLogon::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
        for (const char* name : {"zibolts", "zibolnone"})
            if (!getpwnam(name)) GTEST_SKIP() << "the fixture account " << name << " is missing";
    }
    // setpriv's words that start a program as account, with its groups.
    static std::vector<std::string> as(const char* account) {
        const passwd* pw = getpwnam(account);
        std::string groups;
        int n = 32;
        std::vector<gid_t> list(static_cast<size_t>(n));
        getgrouplist(account, pw->pw_gid, list.data(), &n);
        for (int i = 0; i < n; ++i) groups += (i ? "," : "") + std::to_string(list[static_cast<size_t>(i)]);
        return {"/usr/bin/setpriv", "--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
                "--groups=" + groups};
    }
    // A probe of the account with the test's environment, the variables of
    // more put in place of the test's own.
    Probe intruder(const char* account, const std::vector<std::string>& more = {}) {
        std::vector<std::string> e;
        for (const std::string& v : env) {
            bool replaced = false;
            for (const std::string& m : more) replaced = replaced || v.substr(0, v.find('=')) == m.substr(0, m.find('='));
            if (!replaced) e.push_back(v);
        }
        e.insert(e.end(), more.begin(), more.end());
        return Probe(e, as(account));
    }
    // The user-log records of refused requests so far.
    size_t refusals() {
        std::string all = " " + userLog();
        return zibol::test::count(all, " 80 ");
    }
    // What a refused request must leave as it was.
    std::string tables() {
        return sql("SELECT STATUS FROM QRXUSER WHERE USERID = 'zibol   '") + "|" +
               sql("SELECT UPDATEBY FROM QRXUSER WHERE USERID = 'zibol   '") + "|" +
               sql("SELECT COUNT(*) FROM QRXQURSD WHERE QUEUENAME = 'QDOOMED '") + "|" +
               sql("SELECT COUNT(*) FROM QRXRIGHT WHERE USERID = 'zibol   '");
    }
};

TEST_F(UfmIntruder, RequestsOfAnotherAccountNamingTheSessionOrItsPidAreRefusedAndChangeNothing) {
    ASSERT_EQ(sql("INSERT INTO QRXQURSD (USERID, RIGHTID, QUEUENAME) VALUES ('zibol   ', 402, 'QDOOMED ')"), "0");
    const std::string before = tables();
    Probe spy = intruder("zibolts");
    ASSERT_GT(spy.pid(), 0) << spy.child().output();
    ASSERT_EQ(spy.rc("user zibol"), "0");
    const std::string S = std::to_string(session.pid());
    const std::string notLoggedOn = std::to_string(UFM_RC_NOT_LOGGED_ON);
    const std::string requesterNot = std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON);
    struct Case {
        std::string what, request, lRc;
    } cases[] = {
        {"user list", "request 18 " + S + " 1000 zibol", requesterNot},
        {"user list, own pid", "request 18 0 1000 zibol", requesterNot},
        {"right as zibol", "request 5 " + S + " 501 zibol", requesterNot},
        {"right as zibol, own pid", "request 5 0 501 zibol", requesterNot},
        {"notify into the session", "request 2 " + S + " " + S + " zibol", notLoggedOn},
        {"notify naming the session", "request 2 0 " + S + " zibol", notLoggedOn},
        {"queue removal", "request 9 " + S + " 0 zibol QDOOMED", requesterNot},
        {"queue removal, own pid", "request 9 0 0 zibol QDOOMED", requesterNot},
        {"commit", "request 10 " + S + " 0 zibol", requesterNot},
        {"logoff", "request 8 " + S + " 0 zibol", notLoggedOn},
        {"logoff, own pid", "request 8 0 0 zibol", notLoggedOn},
        {"logon as the session", std::string("request 7 0 ") + S + " zibol " + kInitialPw + " 4", notLoggedOn},
    };
    size_t refused = refusals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = spy.ask(c.request);
        EXPECT_EQ(a["rc"], "0");
        EXPECT_EQ(a["lRc"], c.lRc);
        EXPECT_TRUE(zibol::test::waitUntil([&] { return refusals() > refused; }, 20s))
            << zibol::test::slurp(userLogFile);
        refused = refusals();
    }
    EXPECT_EQ(tables(), before);
    auto u = session.ask("users");
    EXPECT_EQ(u["n"], "1");
    EXPECT_EQ(u["ppid"], S);
    EXPECT_EQ(u["programs"], "0") << "nobody joined the session";
    EXPECT_TRUE(alive(session.pid()));
    EXPECT_NE(trace().find("sent by pid " + std::to_string(spy.pid()) + ", uid " +
                           std::to_string(getpwnam("zibolts")->pw_uid)),
              std::string::npos)
        << "the refusal names the sender the kernel told";
}

TEST_F(UfmIntruder, AZblppidAndAnAccountNameClaimedByAnotherAccountDoNotJoinTheSession) {
    // The intruder's own account database calls its uid "zibol".
    const passwd* pw = getpwnam("zibolts");
    const std::string passwd = inst.root() + "/passwd.claim";
    std::ofstream(passwd) << "zibol:x:" << pw->pw_uid << ":" << pw->pw_gid << ":ZIBOL:/tmp:/bin/sh\n";
    chmod(passwd.c_str(), 0644);
    Probe claim = intruder("zibolts", {"NSS_WRAPPER_PASSWD=" + passwd, "ZBLPPID=" + std::to_string(session.pid())});
    ASSERT_GT(claim.pid(), 0) << claim.child().output();
    auto n = claim.ask("notify");
    EXPECT_EQ(n["user"], "zibol") << "the claim as the intruder makes it";
    EXPECT_EQ(n["rc"], std::to_string(UFM_RC_NOT_LOGGED_ON));
    EXPECT_EQ(claim.rc("right 501"), std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON));
    EXPECT_EQ(claim.rc("users"), std::to_string(UFM_RC_REQUESTER_NOT_LOGGED_ON));
    EXPECT_EQ(session.ask("users")["programs"], "0");
    // The session's own programs still join it.
    Probe prog = program();
    EXPECT_EQ(prog.rc("notify"), "0");
    EXPECT_EQ(prog.rc("right 501"), "0");
}

TEST_F(UfmIntruder, OnlyTheGroupReachesTheRequestSocketAndNoOtherProcessReadsARequest) {
    const std::string path = requestSocket();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, getgrnam("zibolsys")->gr_gid);
    EXPECT_FALSE(objectExists("uminput")) << "no shared pipe holds the requests";

    // A request with a password waits while the UFM process is stopped; a
    // group member's process connected meanwhile finds nothing to read.
    ASSERT_EQ(kill(ufm.pid(), SIGSTOP), 0);
    session.child().send(std::string("request 17 0 0 zibol ") + kInitialPw);
    Probe member = intruder("zibolts"), outsider = intruder("zibolnone");
    ASSERT_GT(member.pid(), 0) << member.child().output();
    EXPECT_EQ(member.rc("spy"), "0");
    auto peek = member.ask("peek");
    EXPECT_EQ(peek["rc"], std::to_string(EAGAIN));
    EXPECT_EQ(peek["bytes"], "0");
    if (outsider.pid() > 0) {
        EXPECT_EQ(outsider.rc("spy"), std::to_string(EACCES)) << "outside the group";
    }
    ASSERT_EQ(kill(ufm.pid(), SIGCONT), 0);
    auto answer = session.ask("");
    EXPECT_EQ(answer["lRc"], "0") << "the password reached the UFM process alone";
    EXPECT_EQ(member.ask("peek")["bytes"], "0") << "nor did its answer go anywhere else";
    EXPECT_EQ(wholeTrace().find(kInitialPw), std::string::npos) << "nowhere in the trace";
}

TEST_F(UfmIntruder, TheQueueRemovalOfTheUpdateRightWaitsForApprovalAndARollbackUndoesIt) {
    ASSERT_EQ(sql("INSERT INTO QRXQURSD (USERID, RIGHTID, QUEUENAME) VALUES ('zibol   ', 402, 'QDOOMED ')"), "0");
    const std::string before = tables();
    EXPECT_EQ(session.ask("request 9 0 0 zibol QDOOMED")["lRc"], "0");
    EXPECT_EQ(session.ask("request 11 0 0 zibol")["lRc"], "0");
    EXPECT_EQ(tables(), before) << "rolled back";
    EXPECT_EQ(session.ask("request 9 0 0 zibol QDOOMED")["lRc"], "0");
    EXPECT_EQ(session.ask("request 10 0 0 zibol")["lRc"], "0");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM QRXQURSD WHERE QUEUENAME = 'QDOOMED '"), "0");
    EXPECT_EQ(sql("SELECT STATUS FROM QRXUSER WHERE USERID = 'zibol   '"), "1") << "waits for the second eye";
    EXPECT_EQ(sql("SELECT UPDATEBY FROM QRXUSER WHERE USERID = 'zibol   '").substr(0, 5), "zibol");
    // The session's rights still answer: the approved rows are untouched.
    EXPECT_EQ(session.rc("right 501"), "0");
}
}  // namespace
