// The session functions in a private instance with its daemon: the server
// functions run in a probe process (as in the UFM process) under the test's
// own accounts and PAM service (nss_wrapper, pam_wrapper); session processes
// and their programs are test processes signed on to the daemon under
// configured names; a stand-in log server receives the user-log records.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/daemontest.h"
#include "ufmclnt/cryptpw.h"
#include "ufmclnt/ufmproto.h"
#include "userfix.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Client;
using zibol::test::Proc;
using zibol::test::Settings;
using userfix::User;

// Fixed x86-64 multiarch paths. SetUp checks that each is readable and skips the test if one is
// missing, so on a machine with other library paths the tests are skipped, not failed.
const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
const char* const kAlicePw = "s3cret-Pw";
// The PAM password file gives bob kBobPw while his user record starts with the digest of kStalePw.
// A logon with kBobPw thus passes the account check and fails the product check, until
// storeDigestOf or a password reset brings the two together.
const char* const kBobPw = "b0b-Passw0rd";
const char* const kStalePw = "0ther-Passw0rd";
const char* const kApiPw = "4pi-Passw0rd";

// The probe's answer to one call. lRc is the result nearly all tests look at; data stays empty if
// the answer line carries no data part.
struct Answer {
    int rc = -9999;
    int lRc = -9999;
    int size = -1;
    std::string data;
};

// Each test gets its own instance, control database, log server and probe. Tests talk to the
// server functions by text lines through probe and look at the effects in four places: the probe's
// user table, the database through cntrl, the daemon's log and the output of logs.
class Session : public zibol::test::DaemonTest {
protected:
    // The order matters: account files and user records exist before the probe starts, and the
    // daemon runs before the log server and the probe sign on to it. Both children are waited for
    // until they print "ready", so no request goes out before its receiver is up.
    void SetUp() override {
        DaemonTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is.
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << f << " is missing (packages libnss-wrapper, libpam-wrapper)";
        // The instance's database as the daemon names it to its processes.
        setenv("RDXINSTANCE", "TESTDB", 1);
        accounts();
        cntrl.create();
        ASSERT_EQ(UFMCreatePadding("1357913579"), UFM_PW_OK);
        // alice has the same password here and in the PAM file, so one word passes both checks.
        // She holds 402 but neither 501 nor 601, which makes her the user who is asked about,
        // forced off or refused.
        cntrl.add(User{.id = "alice", .rights = {402}, .password = kAlicePw});
        cntrl.add(User{.id = "bob", .password = kStalePw});
        // The count starts at 3 so that a logon which fails without a password check can be told
        // from one that resets the count to 0 or raises it to 4.
        cntrl.add(User{.id = "denied", .revoke = 3, .password = "d3nied-Pw"});
        cntrl.add(User{.id = "admin1", .rights = {501, 601}, .password = "4dmin-Pw1"});
        cntrl.add(User{.id = "carol", .password = "c4rol-Pw1"});
        // qowner has no account and no password and never logs on; he is there to own queue rows.
        // DOOMED is in both lists and KEPT in the first alone, so a removal can be seen to take
        // one queue and leave the other.
        cntrl.add(User{.id = "qowner", .queues = {{402, "DOOMED"}, {402, "KEPT"}}, .queues2 = {{402, "DOOMED"}}});
        // APIB is given before APIA on purpose of the queue list test, which expects APIA first in
        // the answer. FULL belongs to right 102 and shows up there only when a password is given.
        cntrl.add(User{.id = "apiuser",
                       .rights = {101, 102},
                       .queues = {{101, "APIB"}, {101, "APIA"}, {102, "FULL"}},
                       .password = kApiPw});

        Settings s;
        s.extraIpc = "  QUEUE[\"LOG_PIPE_FILE,logpipefile\"] QUEUE[\"LOG_RET_QUEUE,logretqueue\"]";
        std::vector<Proc> procs;
        // Names under which processes may sign on: sessions use MENU, their programs PROGA and
        // PROGB, the probe UFMPROC and the log server LOGSRV. Several processes can hold one name
        // at a time, as the tests with two MENU sessions do.
        for (const char* name : {"MENU", "PROGA", "PROGB", "UFMPROC", "LOGSRV"})
            procs.push_back({name, zibol::test::kSignOnOnly, "", ""});
        writeConfig(procs, s);
        startDaemon();
        op = client();
        ASSERT_EQ(op.step("start", 60s).rc, 0) << daemonLog();
        logs = zibol::test::Child(zibol::test::helperPath("zarusrv"), {"signon", "LOGSRV"});
        ASSERT_TRUE(logs.waitForOutput("ready", 20s)) << logs.output();

        // The wrappers are preloaded into the probe alone. The test process, the daemon and the
        // log server look up accounts on the real machine, while the probe sees the passwd, group
        // and pam.d files that accounts() wrote under the instance's root; the paths here and
        // there must agree.
        std::vector<std::string> env = {"LD_PRELOAD=" + zibol::test::pamPreload(),
                                        "NSS_WRAPPER_PASSWD=" + inst.root() + "/passwd",
                                        "NSS_WRAPPER_GROUP=" + inst.root() + "/group", "PAM_WRAPPER=1",
                                        "PAM_WRAPPER_SERVICE_DIR=" + inst.root() + "/pam.d"};
        probe = zibol::test::Child(zibol::test::helperPath("ufmsrvr_probe"), {"UFMPROC"}, env);
        ASSERT_TRUE(probe.waitForOutput("ready\n", 20s)) << probe.output();
        // Skips the start-up output, so that the first nextLine begins behind "ready" and does not
        // take it for an answer.
        consumed = probe.output().size();
    }
    // Also runs after a skip or a fatal failure in SetUp, so close() can be called without
    // create() having been reached.
    void TearDown() override {
        cntrl.close();
        DaemonTest::TearDown();
    }

    // Writes the passwd, group and PAM files the probe is pointed to. The uids matter to the tests
    // that start processes under 1001, 1020, 1021 or 1022: the kernel knows the number, and the
    // probe finds the user name to it in this file. "ghost" and "qowner" are left out.
    void accounts() {
        const std::string r = inst.root();
        std::ofstream(r + "/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                        "alice:x:1001:1001:Alice:/home/alice:/bin/sh\n"
                                        "bob:x:1002:1002:Bob:/home/bob:/bin/sh\n"
                                        "denied:x:1013:1013::/home/denied:/bin/sh\n"
                                        "admin1:x:1020:1020::/home/admin1:/bin/sh\n"
                                        "carol:x:1021:1021::/home/carol:/bin/sh\n"
                                        "apiuser:x:1022:1022::/home/apiuser:/bin/sh\n";
        // The instance's groups as the machine has them: the layer gives its
        // objects to them.
        std::ofstream group(r + "/group");
        group << "root:x:0:\n";
        // getgrnam runs in the test process, outside the wrapper, and so returns the machine's own
        // group ids; a group the machine lacks gets no line. The type is written "struct group"
        // because the stream of the same name hides it here.
        for (const char* name : {"zibolsys", "zibollpp"})
            if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":\n";
        const std::string passdb = r + "/passdb";
        // One line per user in the form user:password:service. The service must be the name of the
        // file in pam.d, "zibol", or pam_matrix finds no entry for the user.
        std::ofstream(passdb) << "alice:" << kAlicePw << ":zibol\nbob:" << kBobPw
                              << ":zibol\ndenied:d3nied-Pw:zibol\nadmin1:4dmin-Pw1:zibol\ncarol:c4rol-Pw1:zibol\n"
                              << "apiuser:" << kApiPw << ":zibol\n";
        const std::string services = r + "/pam.d";
        ASSERT_EQ(mkdir(services.c_str(), 0755), 0);
        // "requisite" ends the stack at the first failure, so "denied" is turned away before
        // pam_matrix looks at his password, although that password is right. The "password" line
        // is what lets the change request for carol succeed and her new password be checked
        // afterwards.
        std::ofstream(services + "/zibol")
            << "auth requisite " << zibol::test::helperPath("pam_zbltest.so") << " denyuser=denied\n"
            << "auth required " << kMatrix << " passdb=" << passdb << "\n"
            << "account required " << kMatrix << " passdb=" << passdb << "\n"
            << "password required " << kMatrix << " passdb=" << passdb << "\n";
    }

    // One request line to the probe and its answer line.
    std::string line(const std::string& request) {
        probe.send(request);
        return nextLine(request);
    }
    // The probe's next line not read yet.
    std::string nextLine(const std::string& request) {
        // The probe's output grows as one string, and consumed is the reading position in it.
        // Example: with "ready\n" read, consumed is 6; when "ok\n" follows, the newline is found
        // at 8, the line is the 2 characters from 6, and consumed becomes 9. Several lines that
        // arrive together are handed out one per call.
        std::string out;
        bool got = zibol::test::waitUntil(
            [&] {
                // Kept in out, outside the lambda, so that the line is cut from the same text in
                // which the newline was seen.
                out = probe.output();
                return out.find('\n', consumed) != std::string::npos;
            },
            30s);
        // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
        // and an empty line returned. consumed does not move.
        if (!got) {
            ADD_FAILURE() << "no answer to " << request << "\n" << out;
            return "";
        }
        size_t end = out.find('\n', consumed);
        std::string l = out.substr(consumed, end - consumed);
        consumed = end + 1;
        return l;
    }
    // Sends one server function call as blank-separated words and takes the answer line apart.
    // lpid is the process the request claims to come from. Since the words are told apart by
    // position, an unused text is sent as "-", and no argument may hold a blank or be empty.
    Answer call(int fkt, int lpid, const std::string& user, int lvar1 = 0, int lvar2 = 0,
                const std::string& var1 = "-", const std::string& var2 = "-") {
        std::string l = line("call " + std::to_string(fkt) + " " + std::to_string(lpid) + " " + user + " " +
                             std::to_string(lvar1) + " " + std::to_string(lvar2) + " " + var1 + " " + var2);
        Answer a;
        // The blank in front gives the first field the same shape as the later ones: a blank, the
        // name, an equals sign.
        std::string s = " " + l;
        a.rc = std::atoi(zibol::test::field(s, "rc").c_str());
        a.lRc = std::atoi(zibol::test::field(s, "lRc").c_str());
        a.size = std::atoi(zibol::test::field(s, "size").c_str());
        // data is the rest of the line after the 6 characters of " data=", so it may itself hold
        // blanks and has to come last in the answer.
        size_t at = l.find(" data=");
        if (at != std::string::npos) a.data = l.substr(at + 6);
        return a;
    }
    // The session process is both the sender and the session named in lvar1. The default host
    // "ws1" comes back in users() and in the data of a VERIFY call, where tests compare it.
    int logon(const std::string& user, int session, const std::string& password, const std::string& host = "ws1") {
        return call(UFM_FKT_LOGON, session, user, session, UFM_LOGON_WORKSTATION, password, host).lRc;
    }
    // One request, several answer lines, closed by "end"; that is why nextLine is called here and
    // not line(). An empty line also stops the loop: nextLine returns one after a timeout, and
    // without this check the loop would wait again and again. With nobody logged on the result is
    // empty.
    std::string users() {
        std::string all, l;
        probe.send("users");
        while ((l = nextLine("users")) != "end" && !l.empty()) all += l + "\n";
        return all;
    }
    Client signedOn(const std::string& name) {
        Client c = client();
        EXPECT_EQ(c.step("signon " + name).rc, 0);
        return c;
    }
    // The failure count as the database has it. It is positive while wrong guesses add up and
    // negative once the user is revoked: five wrong guesses leave 5, and the next attempt turns it
    // below zero.
    int revoke(const std::string& user) {
        return cntrl.number("SELECT REVOKECOUNT FROM QRXUSER WHERE USERID = ?", user);
    }
    // Replaces the product password behind the server's back, straight in the table. REVOKECOUNT
    // is not touched, so a test can give a user the right digest and still find him revoked. The
    // commit is needed for the probe, which works in another process, to see the row.
    void storeDigestOf(const std::string& user, const std::string& password) {
        unsigned char d[UFM_DIGEST_LENGTH];
        ASSERT_EQ(CryptZibolPasswordDigest(user.c_str(), password.c_str(), d), UFM_PW_OK);
        ASSERT_EQ(rdx::Statement(cntrl.db, "UPDATE QRXUSRSD SET PASSWORD = ? WHERE USERID = ?")
                      .bindBlob(1, d, sizeof d).bindChar(2, user, 8).execute(), 0);
        ASSERT_EQ(cntrl.db.commit(), 0);
    }
    // Counts user-log records of one action for one user. The blank after the number keeps a
    // shorter number from matching a longer one: without it, index=8 would be found in index=80
    // and index=89. Records arrive some time after the call returns, so tests wait for the
    // expected count.
    size_t userLogs(int action, const std::string& user) {
        return zibol::test::count(logs.output(), "user=" + user + " index=" + std::to_string(action) + " ");
    }
    // The daemon's log text for one signal. Name and PID together tell apart processes signed on
    // under the same name.
    std::string sentSignal(int signal, const std::string& name, int pid) {
        return "did send signal " + std::to_string(signal) + " to process " + name + " (PID = " + std::to_string(pid) +
               ")";
    }
    // Gathers everything a password could have leaked into: each regular file under the instance's
    // root with "/log" in its path, and what the probe and the log server printed.
    std::string allLogs() {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.root()))
            if (e.is_regular_file() && e.path().string().find("/log") != std::string::npos)
                all += zibol::test::slurp(e.path().string());
        return all + probe.output() + logs.output();
    }

    // A process of the account uid (it sleeps), once the kernel says so.
    zibol::test::Child ofAccount(int uid) {
        // setpriv changes the ids and then executes sleep in the same process, so pid() stays
        // valid as the session's process id. Switching to another uid needs root, which callers
        // check first.
        zibol::test::Child c("/usr/bin/setpriv", {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                                  "--clear-groups", "/bin/sleep", "60"});
        // The child still has the test's uid for a moment after it starts. A request sent in that
        // time would be judged by the wrong account, so the owner of its /proc directory is
        // awaited.
        EXPECT_TRUE(zibol::test::waitUntil(
            [&] {
                struct stat st {};
                return stat(("/proc/" + std::to_string(c.pid())).c_str(), &st) == 0 &&
                       st.st_uid == static_cast<uid_t>(uid);
            },
            10s));
        return c;
    }

    userfix::ControlDb cntrl;
    Client op;
    zibol::test::Child logs, probe;
    // Offset in probe.output() of the first character not yet handed out. nextLine moves it on,
    // and SetUp sets it behind "ready".
    size_t consumed = 0;
};

TEST_F(Session, LogonChecksBothPasswordsOnceAndKeepsOneSessionPerUser) {
    // Two processes under one name stand for two sessions; the server tells them apart by process
    // id.
    Client menu1 = signedOn("MENU"), menu2 = signedOn("MENU");
    EXPECT_EQ(logon("alice", menu1.pid(), "wr0ng-Pw"), UFM_RC_WRONG_SYSTEM_PWD) << "the account password first";
    EXPECT_EQ(logon("alice", menu1.pid(), kAlicePw, "host-1"), 0);
    EXPECT_EQ(users(), "user=alice ppid=" + std::to_string(menu1.pid()) + " host=host-1 kind=4 programs=0\n");
    EXPECT_EQ(revoke("alice"), 0);

    // A second logon from the same session checks the password before it
    // tells that the user is logged on, and the guess counts.
    EXPECT_EQ(logon("alice", menu1.pid(), "wr0ng-Pw"), UFM_RC_WRONG_SYSTEM_PWD);
    EXPECT_EQ(revoke("alice"), 1);
    // The right password clears the count even though the logon itself is refused, as the 0 below
    // shows.
    EXPECT_EQ(logon("alice", menu1.pid(), kAlicePw), UFM_RC_ALREADY_LOGGED_ON);
    EXPECT_EQ(revoke("alice"), 0);
    EXPECT_EQ(logon("alice", menu2.pid(), kAlicePw), UFM_RC_OTHER_SESSION);

    Client prog = signedOn("PROGA");
    // The program is the sender and names its session's process in lvar1. The answer brings the
    // host given at logon; its size is 20 although "host-1" has 6 characters, so the size is not
    // the length of the text.
    Answer n = call(UFM_FKT_NOTIFY, prog.pid(), "alice", menu1.pid());
    EXPECT_EQ(n.lRc, 0);
    EXPECT_EQ(n.data, "host-1");
    EXPECT_EQ(n.size, 20);

    // SIGKILL leaves the session no chance to log off, so its entry stays in the table. Waiting
    // for its end matters, since the next logon depends on whether the old session's process is
    // alive.
    menu1.child().kill(SIGKILL);
    ASSERT_TRUE(menu1.child().wait(10s));
    // The session's process is dead but its program still runs, and that is enough to keep a new
    // session out.
    EXPECT_EQ(logon("alice", menu2.pid(), kAlicePw), UFM_RC_OLD_SESSION_PROGRAMS);
    EXPECT_EQ(users(), "user=alice ppid=" + std::to_string(menu1.pid()) + " host=host-1 kind=4 programs=1\n")
        << "the old entry is kept";

    prog.child().kill(SIGKILL);
    ASSERT_TRUE(prog.child().wait(10s));
    // With the last program gone, the stale entry no longer holds the user, and the new session
    // takes its place with a new process id, host and an empty program list.
    EXPECT_EQ(logon("alice", menu2.pid(), kAlicePw, "host-2"), 0);
    EXPECT_EQ(users(), "user=alice ppid=" + std::to_string(menu2.pid()) + " host=host-2 kind=4 programs=0\n");
}

TEST_F(Session, FiveWrongProductPasswordsRevokeAndACorrectLogonResetsTheCount) {
    Client menu = signedOn("MENU");
    // bob's account password is right and his stored digest is not, so each attempt gets past the
    // account check and fails the second one. Four failures stay below the limit.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(logon("bob", menu.pid(), kBobPw), UFM_RC_WRONG_ZIBOL_PWD) << i;
    EXPECT_EQ(revoke("bob"), 4);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return userLogs(89, "bob") == 4; }, 20s)) << logs.output();

    // With the right digest stored, a successful logon brings the count from 4 back to 0. The
    // logoff after it frees the user; otherwise the later attempts would meet his own open
    // session.
    storeDigestOf("bob", kBobPw);
    EXPECT_EQ(logon("bob", menu.pid(), kBobPw), 0);
    EXPECT_EQ(revoke("bob"), 0);
    EXPECT_EQ(call(UFM_FKT_LOGOFF, menu.pid(), "bob").lRc, 0);

    storeDigestOf("bob", kStalePw);
    // The fifth wrong password is still answered as a wrong password. The refusal as revoked comes
    // with the sixth attempt, even though the right digest has been stored by then, and a further
    // attempt changes nothing.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(logon("bob", menu.pid(), kBobPw), UFM_RC_WRONG_ZIBOL_PWD) << i;
    storeDigestOf("bob", kBobPw);
    EXPECT_EQ(logon("bob", menu.pid(), kBobPw), UFM_RC_REVOKED);
    EXPECT_LT(revoke("bob"), 0);
    EXPECT_EQ(logon("bob", menu.pid(), kBobPw), UFM_RC_REVOKED);

    EXPECT_EQ(logon("denied", menu.pid(), "d3nied-Pw"), UFM_RC_NO_PRIVILEGE);
    EXPECT_EQ(revoke("denied"), 3) << "a check the server could not make counts for nobody";

    // ghost has neither a user record nor an account. The attempt leaves a user-log record with
    // index 80 and a line in the base trace.
    EXPECT_EQ(logon("ghost", menu.pid(), kBobPw), UFM_RC_NO_USER_RECORD);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return userLogs(80, "ghost") == 1; }, 20s)) << logs.output();
    EXPECT_NE(zibol::test::slurp(inst.logDir() + "/Traces/Base/qrxbase.trc").find("QRX0318E: The user ghost"),
              std::string::npos);
}

// A program of another account that names a session's process (its
// ZBLPPID) does not join that session.
TEST_F(Session, NotifyNamingTheSessionOfAnotherAccountIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
    Client menu = signedOn("MENU");
    ASSERT_EQ(logon("alice", menu.pid(), kAlicePw, "host-1"), 0);
    // alice's session process runs under the test's own account; this one runs under uid 1022,
    // apiuser's in the passwd file. It is not signed on to the daemon.
    zibol::test::Child other("/usr/bin/setpriv",
                             {"--reuid=1022", "--regid=1022", "--clear-groups", "/bin/sleep", "60"});
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            struct stat st {};
            return stat(("/proc/" + std::to_string(other.pid())).c_str(), &st) == 0 && st.st_uid == 1022;
        },
        10s));
    Answer n = call(UFM_FKT_NOTIFY, other.pid(), "alice", menu.pid());
    // The refusal also withholds the session's host, and the program count below stays 0.
    EXPECT_EQ(n.lRc, UFM_RC_NOT_LOGGED_ON);
    EXPECT_EQ(n.data, "");
    EXPECT_EQ(users(), "user=alice ppid=" + std::to_string(menu.pid()) + " host=host-1 kind=4 programs=0\n");

    // A program of the session's own account joins it.
    Client prog = signedOn("PROGA");
    EXPECT_EQ(call(UFM_FKT_NOTIFY, prog.pid(), "alice", menu.pid()).lRc, 0);
    other.kill(SIGKILL);
}

// A process of another account that names a logged-on user asks as nobody
// who is logged on: the user list, rights and queues of that user are refused
// with -402.
TEST_F(Session, QueriesAsTheUserOfAnotherAccountsSessionAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
    Client menu = signedOn("MENU");
    ASSERT_EQ(logon("admin1", menu.pid(), "4dmin-Pw1"), 0);
    zibol::test::Child other("/usr/bin/setpriv",
                             {"--reuid=1022", "--regid=1022", "--clear-groups", "/bin/sleep", "60"});
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            struct stat st {};
            return stat(("/proc/" + std::to_string(other.pid())).c_str(), &st) == 0 && st.st_uid == 1022;
        },
        10s));
    // Each request is sent twice with the same arguments, first from the foreign process and then
    // from admin1's session. The second call shows that the request itself is valid, so the
    // refusal can only be due to the sender.
    for (auto [fkt, lvar1] : {std::pair{UFM_FKT_GET_USER_LIST, 1000}, std::pair{UFM_FKT_CHECK_RIGHT, 601},
                              std::pair{UFM_FKT_GET_QUEUE_LIST, 402}, std::pair{UFM_FKT_ROLLBACK, 0}}) {
        EXPECT_EQ(call(fkt, other.pid(), "admin1", lvar1, 1000).lRc, UFM_RC_REQUESTER_NOT_LOGGED_ON) << fkt;
        EXPECT_EQ(call(fkt, menu.pid(), "admin1", lvar1, 1000).lRc, 0) << fkt << " from his session";
    }
    // Nor does it remove a queue in that user's name.
    EXPECT_EQ(call(UFM_FKT_DELETE_QUEUE, other.pid(), "admin1", 0, 0, "DOOMED").lRc, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ?", "qowner"), 2);
    other.kill(SIGKILL);
}

// A process of another account that names a logged-on user is told he is
// not logged on: his session and programs stay.
TEST_F(Session, LogoffOfAnotherAccountsSessionIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
    Client menu = signedOn("MENU"), prog = signedOn("PROGA");
    ASSERT_EQ(logon("alice", menu.pid(), kAlicePw, "host-1"), 0);
    ASSERT_EQ(call(UFM_FKT_NOTIFY, prog.pid(), "alice", menu.pid()).lRc, 0);
    zibol::test::Child other("/usr/bin/setpriv",
                             {"--reuid=1022", "--regid=1022", "--clear-groups", "/bin/sleep", "60"});
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            struct stat st {};
            return stat(("/proc/" + std::to_string(other.pid())).c_str(), &st) == 0 && st.st_uid == 1022;
        },
        10s));
    // The refused logoff must leave both the entry and its one program, which the next line reads
    // from the table.
    EXPECT_EQ(call(UFM_FKT_LOGOFF, other.pid(), "alice").lRc, UFM_RC_NOT_LOGGED_ON);
    EXPECT_EQ(users(), "user=alice ppid=" + std::to_string(menu.pid()) + " host=host-1 kind=4 programs=1\n");
    EXPECT_EQ(call(UFM_FKT_LOGOFF, menu.pid(), "alice").lRc, 0);
    EXPECT_TRUE(waitLog(sentSignal(15, "PROGA", prog.pid()))) << daemonLog();
    // The first and the last place of this text agree when it occurs once. They would also agree
    // if it did not occur at all, which the wait above rules out.
    EXPECT_EQ(daemonLog().find("PID = " + std::to_string(prog.pid()) + ")"),
              daemonLog().rfind("PID = " + std::to_string(prog.pid()) + ")"))
        << "one signal, from the lawful logoff";
    other.kill(SIGKILL);
}

// Asking as another logged-on user (his rights, the user list, his logoff)
// is an administrator's: the user of the sender's session holds the update
// right (501). Anyone else is told that the requester (or the user) is not
// logged on, and the other session stays. Each session process runs under
// its user's own account.
TEST_F(Session, OnlyAnAdministratorsSessionAsksAsAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "processes of other accounts need root to start";
    // Uids as in the passwd file: 1001 alice, 1020 admin1, 1021 carol. These are plain sleeping
    // processes, not signed on to the daemon.
    zibol::test::Child alices = ofAccount(1001), admins = ofAccount(1020), carols = ofAccount(1021);
    ASSERT_EQ(logon("alice", alices.pid(), kAlicePw), 0);
    ASSERT_EQ(logon("admin1", admins.pid(), "4dmin-Pw1"), 0);
    ASSERT_EQ(logon("carol", carols.pid(), "c4rol-Pw1"), 0);
    // byAdmin is the answer admin1's session gets when it asks as alice. It speaks of alice's
    // rights, not his own: 402 is 0 because she holds it, and 601 is refused because she does not,
    // although admin1 does. She owns no queue, hence the third row.
    struct Case {
        int fkt, lvar1;
        int byAdmin;
    } cases[] = {
        {UFM_FKT_CHECK_RIGHT, 402, 0},
        {UFM_FKT_CHECK_RIGHT, 601, UFM_RC_NOT_HELD},
        {UFM_FKT_CHECK_QUEUE, 402, UFM_RC_NOT_HELD},
        {UFM_FKT_CHECK_COMP_ID, 4, 0},
        {UFM_FKT_GET_USER_LIST, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fkt);
        EXPECT_EQ(call(c.fkt, carols.pid(), "alice", c.lvar1).lRc, UFM_RC_REQUESTER_NOT_LOGGED_ON);
        EXPECT_EQ(call(c.fkt, admins.pid(), "alice", c.lvar1).lRc, c.byAdmin);
    }
    EXPECT_EQ(call(UFM_FKT_LOGOFF, carols.pid(), "alice").lRc, UFM_RC_NOT_LOGGED_ON);
    EXPECT_NE(users().find("user=alice"), std::string::npos);
    // Six refusals are expected under alice's name: one for each of the five cases sent from
    // carol's session, and one for her logoff attempt.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLogs(80, "alice") >= 6; }, 20s)) << logs.output();
    EXPECT_EQ(call(UFM_FKT_LOGOFF, admins.pid(), "alice").lRc, 0);
    EXPECT_EQ(users().find("user=alice"), std::string::npos);
    EXPECT_NE(users().find("user=carol"), std::string::npos);
    for (zibol::test::Child* c : {&alices, &admins, &carols}) c->kill(SIGKILL);
}

TEST_F(Session, LogoffEndsTheProgramsAndAForcedLogoffAlsoTheSessionProcess) {
    Client menu = signedOn("MENU");
    ASSERT_EQ(logon("carol", menu.pid(), "c4rol-Pw1"), 0);
    EXPECT_EQ(call(UFM_FKT_LOGOFF, menu.pid(), "carol").lRc, 0);
    EXPECT_EQ(users(), "");
    // Has to stand before the logoffs with programs below, since the daemon's log keeps growing
    // and would hold their signals.
    EXPECT_EQ(daemonLog().find("did send signal"), std::string::npos) << "no programs, no signal";
    ASSERT_EQ(logon("alice", menu.pid(), kAlicePw), 0);
    Client a = signedOn("PROGA"), b = signedOn("PROGB");
    ASSERT_EQ(call(UFM_FKT_NOTIFY, a.pid(), "alice", menu.pid()).lRc, 0);
    ASSERT_EQ(call(UFM_FKT_NOTIFY, b.pid(), "alice", menu.pid()).lRc, 0);
    EXPECT_EQ(call(UFM_FKT_QUIT, 4242, "alice").lRc, 0) << "never registered";
    EXPECT_EQ(call(UFM_FKT_QUIT, 4242, "nobody").lRc, UFM_RC_NOT_LOGGED_ON);

    // The program names itself as the session instead of menu's process, so the session does not
    // match; with menu's process id the same request succeeds.
    Answer v = call(UFM_FKT_VERIFY, a.pid(), "alice", a.pid());
    EXPECT_EQ(v.lRc, UFM_RC_OTHER_SESSION);
    EXPECT_EQ(v.data, "ws1") << "the host address still comes";
    EXPECT_EQ(call(UFM_FKT_VERIFY, a.pid(), "alice", menu.pid()).lRc, 0);

    EXPECT_EQ(call(UFM_FKT_LOGOFF, menu.pid(), "alice").lRc, 0);
    EXPECT_TRUE(waitLog(sentSignal(15, "PROGA", a.pid()))) << daemonLog();
    EXPECT_TRUE(waitLog(sentSignal(15, "PROGB", b.pid()))) << daemonLog();
    EXPECT_TRUE(a.child().wait(10s));
    EXPECT_TRUE(b.child().wait(10s));
    // A plain logoff ends the programs and spares the session's process. This is checked before
    // the forced logoff, which does write such a line for MENU.
    EXPECT_EQ(daemonLog().find("to process MENU"), std::string::npos) << daemonLog();
    EXPECT_TRUE(alive(menu.pid()));
    EXPECT_EQ(users(), "");
    EXPECT_EQ(call(UFM_FKT_LOGOFF, menu.pid(), "alice").lRc, UFM_RC_NOT_LOGGED_ON);

    // Forced off by an administrator with right 601 from his own session.
    ASSERT_EQ(logon("alice", menu.pid(), kAlicePw), 0);
    Client c = signedOn("PROGA");
    ASSERT_EQ(call(UFM_FKT_NOTIFY, c.pid(), "alice", menu.pid()).lRc, 0);
    Client adminMenu = signedOn("MENU"), carolMenu = signedOn("MENU");
    ASSERT_EQ(logon("admin1", adminMenu.pid(), "4dmin-Pw1"), 0);
    ASSERT_EQ(logon("carol", carolMenu.pid(), "c4rol-Pw1"), 0);
    EXPECT_EQ(call(UFM_FKT_FORCE_USER, carolMenu.pid(), "carol", 0, 0, "alice").lRc, UFM_RC_NO_AUTHORITY)
        << "no right 601";
    // menu belongs to alice's session, so naming admin1 as the requester does not lend it his
    // right.
    EXPECT_EQ(call(UFM_FKT_FORCE_USER, menu.pid(), "admin1", 0, 0, "alice").lRc, UFM_RC_NO_AUTHORITY)
        << "not from the administrator's session";
    EXPECT_EQ(call(UFM_FKT_FORCE_USER, adminMenu.pid(), "admin1", 0, 0, "nobody").lRc, UFM_RC_NOT_LOGGED_ON);
    EXPECT_EQ(call(UFM_FKT_FORCE_USER, adminMenu.pid(), "admin1", 0, 0, "alice").lRc, 0);
    EXPECT_TRUE(waitLog(sentSignal(15, "PROGA", c.pid()))) << daemonLog();
    // The forced logoff sends the programs signal 15 as a plain one does, and in addition kills
    // the session's own process with signal 9.
    EXPECT_TRUE(waitLog(sentSignal(9, "MENU", menu.pid()))) << daemonLog();
    EXPECT_TRUE(menu.child().wait(10s));
    EXPECT_EQ(users().find("user=alice"), std::string::npos);
}

TEST_F(Session, WrongPasswordsWhileAQueueRemovalWaitsStillRevoke) {
    Client menu = signedOn("MENU"), other = signedOn("MENU");
    ASSERT_EQ(logon("admin1", menu.pid(), "4dmin-Pw1"), 0);
    ASSERT_EQ(logon("alice", other.pid(), kAlicePw), 0);
    // The sender's session is admin1's and carol is not logged on, so the request in her name is
    // refused and no removal begins.
    EXPECT_EQ(call(UFM_FKT_DELETE_QUEUE, menu.pid(), "carol", 0, 0, "DOOMED").lRc, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    // From here until the commit below the removal is open, and everything between is to show what
    // other requests may do meanwhile.
    ASSERT_EQ(call(UFM_FKT_DELETE_QUEUE, menu.pid(), "admin1", 0, 0, "DOOMED").lRc, 0);

    EXPECT_EQ(call(UFM_FKT_RESET_ZIBOL_PWD, other.pid(), "alice", 0, 0, kAlicePw).lRc, UFM_RC_REMOVAL_PENDING);
    // Wrong guesses must count although the removal is still open. bob reaches the limit and is
    // revoked before the commit, and the count read after the commit is still negative.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(logon("bob", menu.pid(), kBobPw), UFM_RC_WRONG_ZIBOL_PWD) << i;
    EXPECT_EQ(logon("bob", menu.pid(), kBobPw), UFM_RC_REVOKED);

    EXPECT_EQ(call(UFM_FKT_COMMIT, menu.pid(), "admin1").lRc, 0);
    EXPECT_LT(revoke("bob"), 0);
    // The removal waits for a second administrator's approval: the approved
    // rows keep the queue, the waiting ones lost it, and the user is "Updated"
    // by the requester.
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ?", "qowner"), 2);
    // qowner's single waiting row was the one for DOOMED, so none is left, while the count of 2
    // above is DOOMED and KEPT among the approved rows.
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQURSD WHERE USERID = ?", "qowner"), 0);
    EXPECT_EQ(cntrl.number("SELECT STATUS FROM QRXUSER WHERE USERID = ?", "qowner"), 1);
    // USERID values are blank-padded to 8 characters, so the literal carries two blanks after the
    // 6 letters of admin1.
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXUSER WHERE USERID = ? AND UPDATEBY = 'admin1  '", "qowner"), 1);
    // The same request that was refused as pending now succeeds, since the commit has closed the
    // removal.
    EXPECT_EQ(call(UFM_FKT_RESET_ZIBOL_PWD, other.pid(), "alice", 0, 0, kAlicePw).lRc, 0);
    EXPECT_EQ(call(UFM_FKT_VERIFY_ZIBOL_PWD, other.pid(), "alice", 0, 0, kAlicePw).lRc, 0);

    // No password and no digest reaches a trace or a log.
    std::string all = allLogs();
    for (const std::string& secret : {std::string(kAlicePw), std::string(kBobPw), std::string(kStalePw),
                                      std::string("4dmin-Pw1"), std::string(CryptZibolPassword("bob", kBobPw, "")),
                                      std::string(CryptZibolPassword("bob", kStalePw, ""))})
        if (secret.size() >= 6) {
            // Texts under 6 characters are passed over: a short one could turn up by chance, and
            // an empty one is found at position 0 of any string.
            EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        }
}

TEST_F(Session, PasswordRequestsCheckTheUserRecordFirstAndACorrectCheckResetsTheCount) {
    Client menu = signedOn("MENU");
    // The rows run in order and build on each other. bob's reset checks his account password, so
    // kStalePw fails; kBobPw then fails as product password, is stored by the reset, and passes
    // afterwards. carol's new password is accepted because the row before it changed it. TERMINATE
    // comes last.
    struct Case {
        int fkt;
        const char *user, *var1, *var2;
        int expected;
    } cases[] = {
        {UFM_FKT_VERIFY_ZIBOL_PWD, "ghost", kAlicePw, "-", UFM_RC_NO_USER_RECORD},
        {UFM_FKT_VERIFY_ZIBOL_PWD, "alice", kAlicePw, "-", 0},
        {UFM_FKT_VERIFY_ZIBOL_PWD, "alice", "wr0ng-Pw", "-", UFM_RC_WRONG_ZIBOL_PWD},
        {UFM_FKT_VERIFY_SYSTEM_PWD, "alice", "wr0ng-Pw", "-", UFM_RC_WRONG_SYSTEM_PWD},
        {UFM_FKT_VERIFY_SYSTEM_PWD, "alice", kAlicePw, "-", 0},
        {UFM_FKT_RESET_ZIBOL_PWD, "bob", kStalePw, "-", UFM_RC_WRONG_SYSTEM_PWD},
        {UFM_FKT_VERIFY_ZIBOL_PWD, "bob", kBobPw, "-", UFM_RC_WRONG_ZIBOL_PWD},
        {UFM_FKT_RESET_ZIBOL_PWD, "bob", kBobPw, "-", 0},
        {UFM_FKT_VERIFY_ZIBOL_PWD, "bob", kBobPw, "-", 0},
        {UFM_FKT_CHANGE_SYSTEM_PWD, "carol", "wr0ng-Pw", "N3w-Passw0rd", 4},
        {UFM_FKT_CHANGE_SYSTEM_PWD, "carol", "c4rol-Pw1", "N3w-Passw0rd", 0},
        {UFM_FKT_VERIFY_SYSTEM_PWD, "carol", "N3w-Passw0rd", "-", 0},
        {UFM_FKT_CHANGE_SYSTEM_PWD, "ghost", "c4rol-Pw1", "N3w-Passw0rd", UFM_RC_NO_USER_RECORD},
        {UFM_FKT_TERMINATE, "-", "-", "-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fkt) + " " + c.user + " " + c.var1);
        EXPECT_EQ(call(c.fkt, menu.pid(), c.user, 0, 0, c.var1, c.var2).lRc, c.expected);
    }
    // Each of the three had at least one wrong guess in the table and a correct check after it,
    // which set the count back to 0.
    EXPECT_EQ(revoke("alice"), 0);
    EXPECT_EQ(revoke("bob"), 0);
    EXPECT_EQ(revoke("carol"), 0);
    // Index 89 stands for a wrong product password. alice also gave a wrong account password, and
    // that one must not raise this number.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLogs(89, "alice") == 1; }, 20s)) << logs.output();
}

// A second person of a dual-control step is another user than the one of
// the sender's session, with his own password and the right asked for.
TEST_F(Session, ASecondPersonIsAnotherUserWithHisPasswordAndTheRight) {
    // loner is signed on to the daemon but has joined no session; it serves the last request of
    // the test.
    Client menu = signedOn("MENU"), loner = signedOn("PROGA");
    ASSERT_EQ(logon("carol", menu.pid(), "c4rol-Pw1"), 0);
    // The session is carol's. alice qualifies without being logged on herself, provided password
    // and right are hers; carol is turned down as her own second person although her password is
    // correct.
    struct Case {
        const char* user;
        int right;
        const char* password;
        int expected;
    } cases[] = {
        {"alice", 402, kAlicePw, 0},
        {"alice", 601, kAlicePw, UFM_RC_NOT_HELD},
        {"alice", 402, "wr0ng-Pw", UFM_RC_WRONG_SYSTEM_PWD},
        {"carol", 402, "c4rol-Pw1", UFM_RC_NO_AUTHORITY},
        {"ghost", 402, kAlicePw, UFM_RC_NO_USER_RECORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.right));
        EXPECT_EQ(call(UFM_FKT_VERIFY_SECOND_PERSON, menu.pid(), c.user, c.right, 0, c.password).lRc, c.expected);
    }
    // A sender of no session has no first person.
    EXPECT_EQ(call(UFM_FKT_VERIFY_SECOND_PERSON, loner.pid(), "alice", 402, 0, kAlicePw).lRc,
              UFM_RC_REQUESTER_NOT_LOGGED_ON);
    EXPECT_EQ(allLogs().find(kAlicePw), std::string::npos);
}

TEST_F(Session, WrongGuessesThroughThePasswordChecksRevokeAsTheLogonDoes) {
    Client menu = signedOn("MENU");
    // One user per kind of password, so that each count starts at 0 and is raised by one kind of
    // check alone.
    struct Case {
        int fkt;
        const char *user, *guess;
        int wrong;
    } cases[] = {
        {UFM_FKT_VERIFY_ZIBOL_PWD, "alice", "wr0ng-Pw", UFM_RC_WRONG_ZIBOL_PWD},
        {UFM_FKT_VERIFY_SYSTEM_PWD, "carol", "wr0ng-Pw", UFM_RC_WRONG_SYSTEM_PWD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fkt) + " " + c.user);
        // The five wrong guesses each get the code of a wrong password and leave the count at 5.
        // The sixth request is answered as revoked and turns the count negative.
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(call(c.fkt, menu.pid(), c.user, 0, 0, c.guess).lRc, c.wrong) << i;
        EXPECT_EQ(revoke(c.user), 5);
        EXPECT_EQ(call(c.fkt, menu.pid(), c.user, 0, 0, c.guess).lRc, UFM_RC_REVOKED);
        EXPECT_LT(revoke(c.user), 0);
    }
    // Revocation holds whichever check caused it: alice lost her access through the product
    // password and carol through the account password, and the right passwords no longer help
    // either of them.
    EXPECT_EQ(call(UFM_FKT_VERIFY_ZIBOL_PWD, menu.pid(), "alice", 0, 0, kAlicePw).lRc, UFM_RC_REVOKED);
    EXPECT_EQ(logon("alice", menu.pid(), kAlicePw), UFM_RC_REVOKED);
    EXPECT_EQ(logon("carol", menu.pid(), "c4rol-Pw1"), UFM_RC_REVOKED);
}

TEST_F(Session, WithIgnorePPIdAnotherLiveSessionIsAcceptedAndTheTableStays) {
    Client menu1 = signedOn("MENU"), menu2 = signedOn("MENU"), prog = signedOn("PROGA");
    ASSERT_EQ(logon("alice", menu1.pid(), kAlicePw), 0);
    // Switches the probe's handling of session process ids; the logon from a second live session,
    // refused with UFM_RC_OTHER_SESSION in the first test, is now accepted.
    ASSERT_EQ(line("ignore 1"), "ok");
    EXPECT_EQ(logon("alice", menu2.pid(), kAlicePw, "host-2"), 0);
    // The accepted second logon does not rewrite the entry: process id and host are still those of
    // menu1, and VERIFY below therefore returns "ws1" and not "host-2".
    EXPECT_EQ(users(), "user=alice ppid=" + std::to_string(menu1.pid()) + " host=ws1 kind=4 programs=0\n");
    Answer v = call(UFM_FKT_VERIFY, prog.pid(), "alice", menu2.pid());
    EXPECT_EQ(v.lRc, 0);
    EXPECT_EQ(v.data, "ws1");
    EXPECT_EQ(call(UFM_FKT_NOTIFY, prog.pid(), "alice", menu2.pid()).lRc, 0);
    // menu2 may end the session although the table names menu1, and the program that joined by way
    // of menu2 is signalled as usual.
    EXPECT_EQ(call(UFM_FKT_LOGOFF, menu2.pid(), "alice").lRc, 0);
    EXPECT_TRUE(waitLog(sentSignal(15, "PROGA", prog.pid()))) << daemonLog();
}

TEST_F(Session, ApiQueueListWithTheAccountPasswordHasTheQueuesOfBothRightsAndWithoutOneOnlyThoseOf101) {
    // No password from a process that is neither of apiuser's session nor of
    // his account: the empty password is checked and the guess counts.
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, 4242, "apiuser", 100).lRc, UFM_RC_WRONG_SYSTEM_PWD);
    EXPECT_EQ(revoke("apiuser"), 1);
    Client menu = signedOn("MENU"), prog = signedOn("PROGA");
    ASSERT_EQ(logon("apiuser", menu.pid(), kApiPw), 0);
    ASSERT_EQ(call(UFM_FKT_NOTIFY, prog.pid(), "apiuser", menu.pid()).lRc, 0);
    // That apiuser is now logged on does not help a process outside his session: it still needs
    // the password.
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, 4242, "apiuser", 100).lRc, UFM_RC_WRONG_SYSTEM_PWD);

    // From a program of his own session no password is needed.
    Answer none = call(UFM_FKT_GET_API_QUEUE_LIST, prog.pid(), "apiuser", 100);
    EXPECT_EQ(none.lRc, 0);
    // Two queues of right 101 at 9 bytes each. APIA comes first though APIB was added first.
    EXPECT_EQ(none.size, 18);
    EXPECT_EQ(none.data, "APIA");
    Answer with = call(UFM_FKT_GET_API_QUEUE_LIST, 4242, "apiuser", 100, 0, kApiPw);
    EXPECT_EQ(with.lRc, 0);
    // Three entries of 9 bytes: the password adds FULL, the queue of right 102, to the two of
    // right 101.
    EXPECT_EQ(with.size, 27);
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, 4242, "apiuser", 100, 0, "wr0ng-Pw").lRc, UFM_RC_WRONG_SYSTEM_PWD);
    EXPECT_EQ(allLogs().find(kApiPw), std::string::npos) << "no password in a trace or log";
}

}  // namespace
