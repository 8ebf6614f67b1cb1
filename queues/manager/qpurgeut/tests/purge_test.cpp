// The queue purge utility in a running instance: operators of the test's own
// accounts and PAM service (nss_wrapper, pam_wrapper), their user rows with
// rights and queues in the control database, the delivered password exit in
// the instance's user-exit directory, and a second requester that holds a
// message. The tool lists, deletes and moves through queue management.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <grp.h>
#include <regex>

#include <ctime>

#include "puoptions.h"
#include "pujulian.h"
#include "qmgtshared.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "userfix.h"
#include "testsupport/wrappers.h"

namespace {

using namespace qmgtrun;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
const char* const kPurgerPw = "Pw1purge";
const char* const kViewerPw = "Pw2view";


class PurgeTool : public SharedQueueManagement {
protected:
    zibol::test::RunningOptions options() override {
        zibol::test::RunningOptions o = SharedQueueManagement::options();
        o.processes.push_back({"qpurgeut", zibol::test::kSignOnOnly, "", ""});
        o.afterFill = [] { return addUsers(); };
        return o;
    }

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        // The passwords as the set-up writes them (a test may change them).
        wrapAccounts();
        SharedQueueManagement::SetUp();
        if (HasFatalFailure()) return;
        holder = client();
        ASSERT_EQ(field(holder->run("attach HOLDER"), "rc"), "0");
    }

    // The instance serves the fixture after this one too (InstalledOperator,
    // of the same options); it ends with the program's tests (endAll).
    static void SetUpTestSuite() {
        if (!suite().inst) SharedQueueManagement::SetUpTestSuite();
    }
    static void TearDownTestSuite() {}

public:
    // The instance ends; a later instance (its database server) starts
    // without the accounts' wrappers.
    static void endAll() {
        SharedQueueManagement::TearDownTestSuite();
        for (const char* name : {"LD_PRELOAD", "NSS_WRAPPER_PASSWD", "NSS_WRAPPER_GROUP", "PAM_WRAPPER",
                                 "PAM_WRAPPER_SERVICE_DIR"})
            unsetenv(name);
    }

protected:
    // Before the instance starts: the delivered password exit, where the
    // instance loads its exits from, and the accounts.
    std::string prepare() override {
        wrapAccounts();
        std::error_code ec;
        std::filesystem::copy_file(std::string(std::getenv("QRX_PATH")) + "/lib/libpurgexit.so",
                                   inst.dataDir() + "/libpurgexit.so", ec);
        if (ec) return "the password exit could not be copied: " + ec.message();
        chmod((inst.dataDir() + "/libpurgexit.so").c_str(), 0755);
        return "";
    }

    // The accounts, their PAM passwords and the service of the test; the
    // whole instance runs under them.
    void wrapAccounts() {
        const std::string r = inst.root();
        std::ofstream passwd(r + "/passwd");
        for (const char* name : {"zibol", "purger", "viewer"})
            passwd << name << ":x:" << geteuid() << ":" << getegid() << ":" << name << ":" << r << ":/bin/sh\n";
        // The machine's test account "zibolts" (when there is one) as the
        // operator of its own uid.
        if (const struct passwd* ts = getpwnam("zibolts"))
            passwd << "zibolts:x:" << ts->pw_uid << ":" << ts->pw_gid << ":operator:" << r << ":/bin/sh\n";
        std::ofstream group(r + "/group");
        for (const char* name : {"zibolsys", "zibollpp"})
            if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":zibol\n";
        std::ofstream(r + "/passdb") << "purger:" << kPurgerPw << ":zibol\nviewer:" << kViewerPw
                                     << ":zibol\nzibolts:" << kPurgerPw << ":zibol\n";
        std::filesystem::create_directories(r + "/pam.d");
        std::ofstream(r + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << r << "/passdb\n"
                                          << "account required " << kMatrix << " passdb=" << r << "/passdb\n";
        setenv("LD_PRELOAD", zibol::test::pamPreload().c_str(), 1);
        setenv("NSS_WRAPPER_PASSWD", (r + "/passwd").c_str(), 1);
        setenv("NSS_WRAPPER_GROUP", (r + "/group").c_str(), 1);
        setenv("PAM_WRAPPER", "1", 1);
        setenv("PAM_WRAPPER_SERVICE_DIR", (r + "/pam.d").c_str(), 1);
    }

    // purger: display, delete and move rights on USERIN and USEROUT, USEROUT
    // his API queue; viewer: display on USERIN only.
    static std::string addUsers() {
        userfix::ControlDb db;
        if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return "no control database";
        userfix::User purger{.id = "purger",
                             .rights = {101, 102, 401, 402, 404},
                             .queues = {{101, "USEROUT"}, {401, "USERIN"}, {402, "USERIN"}, {402, "USEROUT"},
                                        {404, "USEROUT"}, {404, "REPAIR"}},
                             .password = std::string(kPurgerPw)};
        userfix::User viewer{.id = "viewer", .rights = {401}, .queues = {{401, "USERIN"}},
                             .password = std::string(kViewerPw)};
        db.add(purger);
        db.add(viewer);
        // The operator account: the purger's rights and queues.
        purger.id = "zibolts";
        db.add(purger);
        db.close();
        return ::testing::Test::HasFailure() ? "users not written" : "";
    }

    std::string passwordFile(const std::string& password, mode_t mode) {
        const std::string path = inst.root() + "/pw" + std::to_string(++files_);
        std::ofstream(path) << password << "\n";
        chmod(path.c_str(), mode);
        return path;
    }

    // Runs qpurgeut with args (and typed, when given, on its standard input):
    // its exit status and what it printed.
    int purge(const std::vector<std::string>& args, std::string* out, const std::string& typed = "") {
        Child tool(RunningInstance::program("qpurgeut"), args);
        if (!typed.empty()) tool.send(typed);
        int status = -1;
        bool ended = tool.wait(120s, &status);
        *out = tool.output();
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> as(const std::string& user, const std::string& pw, std::vector<std::string> args) {
        args.insert(args.end(), {"-u", user, "-p", passwordFile(pw, 0600)});
        return args;
    }

    // Puts a message into queue for the holder: its MRN.
    std::string put(const std::string& queue, const std::string& queues = "") {
        std::string p = holder->request("HOLDER", queues.empty() ? QMGT_PUT : QMGT_MPUT,
                                        {{"queues", queues.empty() ? queue : queues}, {"text", kMt103}});
        EXPECT_EQ(field(p, "rc"), "0") << p;
        return field(p, "mrn");
    }
    void hold(const std::string& queue, const std::string& mrn) {
        std::string g = holder->request("HOLDER", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", queue}});
        ASSERT_EQ(field(g, "rc"), "0") << g;
    }
    std::string status(const std::string& queue) {
        std::string s = holder->request("HOLDER", QMGT_STATUS, {{"queues", queue}});
        return field(s, "count") + "/" + field(s, "inuse");
    }

    // The texts of the user-log records of qpurgeut with their action codes.
    std::vector<std::string> userLog() {
        std::vector<std::string> rows;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
        rdx::Statement s(c, "SELECT ACTION, USERID, TEXT1 FROM QRXUALMF WHERE PROGRAM = 'qpurgeut' ORDER BY ROWID");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string code, user, text;
                s.columnText(1, &code);
                s.columnText(2, &user);
                s.columnText(3, &text);
                auto trim = [](std::string v) {
                    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
                    return v;
                };
                rows.push_back(trim(code) + " " + trim(user) + " " + trim(text));
            }
            s.close();
        }
        c.close();
        return rows;
    }
    bool waitUserLog(size_t n) {
        return waitUntil([&] { return userLog().size() >= n; }, 30s);
    }

    Client* holder = nullptr;
    int files_ = 0;
};

const std::regex kLine(R"(ZIBOLXXX[0-9]{8}  \d{4}-\d\d-\d\d-\d\d\.\d\d\.\d\d  103  BANKDEFFAXXX  BANKDEFFXXXX N  (\S+)\n)");

std::vector<std::string> states(const std::string& out) {
    std::vector<std::string> s;
    for (std::sregex_iterator it(out.begin(), out.end(), kLine), end; it != end; ++it) s.push_back((*it)[1]);
    return s;
}

TEST_F(PurgeTool, ListsTestsAndDeletesTheDueMessagesAndLeavesTheHeldOne) {
    std::string out;
    // An empty queue.
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-m", "-v", "-q", "userout"}), &out), 0) << out << running.diagnosis();
    EXPECT_NE(out.find("\n* 0 message(s) in Queue USEROUT *\n"), std::string::npos) << out;
    EXPECT_NE(qmgtTrace().find("* Empty Queue *"), std::string::npos);

    const std::string m1 = put("USERIN"), m2 = put("USERIN"), m3 = put("USERIN");
    hold("USERIN", m3);
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-m", "-v", "-q", "USERIN"}), &out), 0) << out;
    EXPECT_NE(out.find("\nMRN               Date       Time      Type Sender        Receiver    Prt State\n" +
                       std::string(79, '=') + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(states(out), (std::vector<std::string>{"O.K.", "O.K.", "inuse"})) << out;
    EXPECT_NE(out.find(m1 + "  "), std::string::npos);
    EXPECT_NE(out.find("\n* 3 message(s) in Queue USERIN *\n"), std::string::npos) << out;
    EXPECT_NE(qmgtTrace().find("Message with MRN " + m3 + " in use, but can be displayed"), std::string::npos);

    // Without -v: one "." for the first pass (and every hundredth).
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-m", "-q", "USERIN"}), &out), 0);
    EXPECT_EQ(out, ".\n* 3 message(s) in Queue USERIN *\n");

    // Two copies of one reference number.
    const std::string twin = put("USERIN", "USERIN,USERIN");
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-d", "0", "-t", "-v", "-q", "USERIN"}), &out), 0);
    EXPECT_EQ(states(out), (std::vector<std::string>{"?del?", "?del?", "inuse", "?del?", "?del?"})) << out;
    EXPECT_NE(out.find("* 4 message(s) would be deleted in Queue USERIN *\n* 1 message(s) in use *\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(status("USERIN"), "5/1");

    // The cut-off shown is the day the number of days before today.
    auto cutoffShown = [](int days) {
        char today[16];
        const std::time_t now = std::time(nullptr);
        std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
        return "Deletiondate: " + std::to_string(pu_day_as_yyyymmdd(pu_cutoff(today, days))) + "\n";
    };
    const std::string before = cutoffShown(10);
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-d", "10", "-t", "-v", "-q", "USERIN"}), &out), 0);
    EXPECT_TRUE(out.find(before) != std::string::npos || out.find(cutoffShown(10)) != std::string::npos) << out;
    EXPECT_NE(out.find("* 0 message(s) would be deleted in Queue USERIN *\n* 0 message(s) in use *\n"),
              std::string::npos)
        << out;

    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-d", "0", "-v", "-q", "USERIN"}), &out), 0);
    EXPECT_EQ(states(out), (std::vector<std::string>{"*del*", "*del*", "inuse", "*del*", "*del*"})) << out;
    EXPECT_NE(out.find("\n* 4 message(s) deleted in Queue USERIN *\n* 1 message(s) in use *\n"
                       "* 0 message(s) not found: maybe deleted, routed, sent or unloaded *\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\nSystemdate: \d{8}  \d\d:\d\d:\d\d  Deletiondate: \d{8}\n)")))
        << out;
    EXPECT_EQ(status("USERIN"), "1/1") << "the held message stays";
    ASSERT_TRUE(waitUserLog(4)) << running.diagnosis();
    EXPECT_EQ(userLog(), (std::vector<std::string>{"PM purger " + m1, "PM purger " + m2, "PM purger " + twin,
                                                   "PM purger " + twin}));
    EXPECT_EQ(holder->run("detach HOLDER").find("rc=0"), 7u);
}

TEST_F(PurgeTool, MovesOnlyIntoAnApiQueueWithTheMoveRightAndFreesWhatIsNotDue) {
    put("USERIN");
    put("USERIN");
    std::string out;
    // REPAIR is no API queue of his: nothing moves, nothing is printed.
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-a", "repair", "-d", "0", "-q", "USERIN"}), &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(qmgtTrace().find("Target queue >REPAIR< is not API queue"), std::string::npos);
    EXPECT_NE(qmgtTrace().find("Not allowed to move from queue USERIN to queue REPAIR"), std::string::npos);

    // Nothing is due a day back: each message is got and freed again.
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-a", "USEROUT", "-d", "1", "-v", "-q", "USERIN"}), &out), 0);
    EXPECT_NE(out.find("* 0 message(s) moved from Queue USERIN to Queue USEROUT *"), std::string::npos) << out;
    EXPECT_EQ(status("USERIN"), "2/0");

    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-a", "USEROUT", "-d", "0", "-t", "-v", "-q", "USERIN"}), &out), 0);
    EXPECT_EQ(states(out), (std::vector<std::string>{"?move?", "?move?"})) << out;
    EXPECT_NE(out.find("* 2 message(s) would be moved from Queue USERIN *"), std::string::npos) << out;

    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-a", "USEROUT", "-d", "0", "-v", "-q", "USERIN"}), &out), 0);
    EXPECT_EQ(states(out), (std::vector<std::string>{"*move*", "*move*"})) << out;
    EXPECT_NE(out.find("\n* 2 message(s) moved from Queue USERIN to Queue USEROUT *\n"), std::string::npos) << out;
    EXPECT_EQ(status("USERIN"), "0/0");
    EXPECT_EQ(status("USEROUT"), "2/0");
    ASSERT_TRUE(waitUserLog(2)) << running.diagnosis();
    EXPECT_EQ(userLog().size(), 2u);
}

TEST_F(PurgeTool, RightsPasswordFileAndConsolePrompt) {
    put("USERIN");
    std::string out;
    // Without right 402 the queue is no queue of his to work on; a refusal is
    // a failed run (255), not a purge that worked.
    ASSERT_EQ(purge(as("viewer", kViewerPw, {"-d", "0", "-q", "USERIN"}), &out),255);
    EXPECT_EQ(out, "User viewer has no right to delete messages\nThe entered Queue USERIN is not valid\n");
    EXPECT_EQ(status("USERIN"), "1/0");

    // A password file that others may read is refused before the logon.
    const std::string open = passwordFile(kPurgerPw, 0644);
    EXPECT_EQ(purge({"-m", "-q", "USERIN", "-u", "purger", "-p", open}, &out), 255);
    EXPECT_NE(out.find("may be read by others than its owner"), std::string::npos) << out;

    // Without -p the delivered exit leaves the password empty: the console asks.
    ASSERT_EQ(purge({"-m", "-q", "USERIN", "-u", "purger"}, &out, "123456789"),255);
    EXPECT_EQ(out, "User purger: Please enter your password:*********\n"
                   "You have entered a password longer than 8 characters\n"
                   "Your ZIBOL password was rejected\n");
    ASSERT_EQ(purge({"-m", "-q", "USERIN", "-u", "purger"}, &out, kPurgerPw), 0);
    EXPECT_EQ(out, "User purger: Please enter your password:********\n.\n* 1 message(s) in Queue USERIN *\n") << out;
    // A wrong password ends the tool before the queues.
    ASSERT_EQ(purge(as("purger", "Wrong1pw", {"-d", "0", "-q", "USERIN"}), &out),255);
    EXPECT_EQ(out, "Your ZIBOL password was rejected\n");
    EXPECT_EQ(status("USERIN"), "1/0");

    // The product password right but the account password wrong (-415): the
    // tool ends before the queues as well, a failed run as every refused logon.
    std::ofstream(inst.root() + "/passdb") << "purger:0ther-Pw1:zibol\nviewer:" << kViewerPw << ":zibol\n";
    ASSERT_EQ(purge(as("purger", kPurgerPw, {"-d", "0", "-q", "USERIN"}), &out), 255);
    EXPECT_EQ(out, "");
    EXPECT_EQ(status("USERIN"), "1/0");
}

// The instance of the fixtures ends with the program's tests.
class PurgeToolEnd : public ::testing::Environment {
public:
    void TearDown() override { PurgeTool::endAll(); }
};
::testing::Environment* const kPurgeToolEnd = ::testing::AddGlobalTestEnvironment(new PurgeToolEnd);

}  // namespace

namespace {

// The tool as an operator of his own uid ("zibolts", in the instance's user
// group) runs it: installed setgid to the services' group (here the test's
// own group, which the services of the test run with) in a tree of its own
// with its root-owned configuration, it logs him on and moves his messages;
// a copy of his own build, which has no such group, cannot attach to queue
// management at all.
class InstalledOperator : public PurgeTool {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
        if (!getpwnam("zibolts") || !getgrnam("zibolsys")) GTEST_SKIP() << "the test account zibolts is missing";
        PurgeTool::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        char tmpl[] = "/run/zibol-purge-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tree_ = tmpl;
        ASSERT_EQ(chmod(tree_.c_str(), 0755), 0);
        std::filesystem::create_directories(tree_ + "/bin");
        std::filesystem::create_directories(tree_ + "/etc");
        for (const char* name : {"installed", "ownbuild"})
            std::filesystem::copy_file(RunningInstance::program("qpurgeut"), tree_ + "/bin/" + name);
        ASSERT_EQ(chown((tree_ + "/bin/installed").c_str(), 0, getegid()), 0);
        ASSERT_EQ(chmod((tree_ + "/bin/installed").c_str(), 02755), 0);
        std::ofstream conf(tree_ + "/etc/zibol.conf");
        for (const char* name : {"QRX_PATH", "RDX_HOME", "QRX_OBJ_DIR", "QRX_LOG_DIR", "RDXINSTANCE"})
            if (const char* v = std::getenv(name)) conf << name << "=" << v << "\n";
        conf.close();
        ASSERT_EQ(chmod((tree_ + "/etc/zibol.conf").c_str(), 0644), 0);
        const struct passwd* ts = getpwnam("zibolts");
        uid_ = ts->pw_uid;
        gid_ = ts->pw_gid;
        pw_ = passwordFile(kPurgerPw, 0600);
        ASSERT_EQ(chown(pw_.c_str(), uid_, gid_), 0);
    }
    void TearDown() override {
        if (!tree_.empty()) std::filesystem::remove_all(tree_);
        PurgeTool::TearDown();
    }
    // Runs the program of the tree as the operator: exit status and output.
    int runAs(const std::string& program, const std::vector<std::string>& args, std::string* out) {
        std::vector<std::string> words = {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                          "--groups=" + std::to_string(getgrnam("zibolsys")->gr_gid),
                                          tree_ + "/bin/" + program};
        words.insert(words.end(), args.begin(), args.end());
        words.insert(words.end(), {"-u", "zibolts", "-p", pw_});
        Child tool("/usr/bin/setpriv", words);
        int status = -1;
        bool ended = tool.wait(120s, &status);
        *out = tool.output();
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string tree_, pw_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

TEST_F(InstalledOperator, TheInstalledToolMovesHisMessagesAndHisOwnBuildCannotAttach) {
    put("USERIN");
    put("USERIN");
    std::string out;
    EXPECT_EQ(runAs("ownbuild", {"-a", "USEROUT", "-d", "0", "-v", "-q", "USERIN"}, &out), 255) << out;
    EXPECT_NE(out.find("Queue management refused the attach: RC: 8 reason: 193\n"), std::string::npos) << out;
    EXPECT_EQ(status("USERIN"), "2/0") << out;
    EXPECT_TRUE(waitUntil([&] { return diagnosis().find("is not a program of the instance") !=
                                       std::string::npos; }, 10s))
        << running.diagnosis();

    ASSERT_EQ(runAs("installed", {"-a", "USEROUT", "-d", "0", "-v", "-q", "USERIN"}, &out), 0)
        << out << running.diagnosis();
    EXPECT_EQ(states(out), (std::vector<std::string>{"*move*", "*move*"})) << out;
    EXPECT_EQ(status("USERIN"), "0/0");
    EXPECT_EQ(status("USEROUT"), "2/0");
    ASSERT_TRUE(waitUserLog(2)) << running.diagnosis();
    EXPECT_NE(userLog()[0].find(" zibolts "), std::string::npos) << userLog()[0];
}

}  // namespace
