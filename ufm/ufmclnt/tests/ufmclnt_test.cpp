// The client library against a stand-in UFM process (helpers/ufm_fake_server)
// and a stand-in daemon that resolves the pipe aliases: the requests on the
// wire, the answers of the own type, the list results, the session process id,
// and the codes when the UFM process is missing or goes away.
//
// The client keeps its pipes (and the daemon API its queues) for the life of
// the process, as in every program; so each test needs a process of its own,
// which CTest gives it. Run directly, the binary runs only its first test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "ufmclnt/ufmclnt.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

namespace {

using zibol::test::slurp;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the real client library against two child processes. A test calls startDaemon first, then
// startServer if it wants a UFM process, makes its calls, and reads what arrived through
// nextRequest.
class UfmClient : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        static bool used = false;
        // The skip leaves SetUp at once, and GoogleTest then does not run the test's body.
        if (used) GTEST_SKIP() << "the client's pipes live for the process: run each test alone (ctest does)";
        used = true;
        // These variables affect the requests: the first two select the session's process id, and
        // Display is sent at logon. Values inherited from the calling shell would break the
        // expected texts.
        unsetenv("ZBLPPID");
        unsetenv("QRX_PPID");
        unsetenv("Display");
        session.pid = static_cast<int32_t>(getpid());
        std::strcpy(session.UserId, "tester");
    }
    void startDaemon(const std::vector<std::string>& env = {}) {
        daemon = Child(helperPath("inst_daemon"), {}, env);
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s)) << daemon.output();
        // The daemon must have reported "ready" before the test process connects to it.
        ASSERT_EQ(QRXDOpen(), 0) << qrxdapi_reason;
    }
    void startServer(const std::vector<std::string>& args) {
        server = Child(helperPath("ufm_fake_server"), args);
        ASSERT_TRUE(server.waitForOutput("ready", 10s)) << server.output();
        requestsSeen = 0;
    }
    // The REQ and ARG lines of the next request the server printed.
    std::string nextRequest() {
        // Requests are handed out in order, one per call. A test that skips one gets that older
        // request at its next call, so calls must stay in step with what was sent.
        std::string out;
        auto lines = [&] {
            out = server.output();
            std::size_t n = 0;
            // ARG is the second of the two lines printed for a request, so counting it avoids
            // returning a request whose first line alone has arrived.
            for (std::size_t p = out.find("ARG "); p != std::string::npos; p = out.find("ARG ", p + 1)) ++n;
            return n;
        };
        // The server's output arrives through another process, so it may lag behind the answer the
        // client already has; hence the polling for up to 5 seconds.
        EXPECT_TRUE(zibol::test::waitUntil([&] { return lines() > requestsSeen; }, 5s)) << out;
        std::size_t p = 0;
        // Steps to the REQ line after those already returned: with requestsSeen at 2 the loop runs
        // three times and stops at the third.
        for (std::size_t i = 0; i <= requestsSeen; ++i) p = out.find("REQ ", i == 0 ? 0 : p + 1);
        ++requestsSeen;
        if (p == std::string::npos) return "";
        // The result is both lines with the newline between them but none at the end, which is why
        // expected texts can contain "user=tester\n" in the middle.
        std::size_t end = out.find('\n', out.find("ARG ", p));
        return out.substr(p, end - p);
    }
    std::string logs() {
        std::string all;
        // Takes in diagnostic logs and traces alike, since both lie below this directory; the
        // search for secrets depends on that.
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file()) all += slurp(e.path().string());
        return all;
    }
    void expectNoSecretInLogs(const std::vector<std::string>& secrets) {
        // Reads the files as they are now, so it belongs after the calls whose logging is to be
        // checked.
        std::string all = logs();
        for (const std::string& s : secrets) EXPECT_FALSE(contains(all, s)) << s << " was written to a log";
    }

    // Members are destroyed in reverse order, so the server goes before the daemon it is connected
    // to.
    Child daemon, server;
    UFMUserData session{};
    std::size_t requestsSeen = 0;
};

// Every request function once, with the result it gives.
std::vector<std::pair<const char*, std::function<int32_t()>>> everyRequest(UFMUserData* s) {
    // The calls run after this function has returned, so their buffers must be static. Static
    // variables need no capture; [=] copies just the pointer s and reset, and the record behind s
    // must outlive the list.
    static char buffer[512];
    static int32_t length, count;
    // The length is both input and output: a call may overwrite it with the size needed, so it is
    // set again before each list request.
    auto reset = [] { length = sizeof buffer; };
    return {
        {"UFMTerminate", [=] { return UFMTerminate(s); }},
        {"UFMVerifyUser", [=] { return UFMVerifyUser(s); }},
        {"UFMNotifyUser", [=] { return UFMNotifyUser(s); }},
        {"UFMQuit", [=] { return UFMQuit(s); }},
        {"UFMGetQueueList", [=] { reset(); return UFMGetQueueList(101, buffer, &length, &count, s); }},
        {"UFMCheckRight", [=] { return UFMCheckRight(101, s); }},
        {"UFMGetLt", [=] { return UFMGetLt(buffer, s); }},
        {"UFMLogonUser", [] { return UFMLogonUser("pw-Absent7", 0); }},
        {"UFMLogoffUser", [] { return UFMLogoffUser(); }},
        {"UFMDeleteZIBOLQueue", [=] { return UFMDeleteZIBOLQueue("QUEUE1", s); }},
        {"UFMCommit", [=] { return UFMCommit(s); }},
        {"UFMRollback", [=] { return UFMRollback(s); }},
        {"UFMCheckQueue", [=] { return UFMCheckQueue("QUEUE1", 101, s); }},
        {"UFMCheckCompId", [=] { return UFMCheckCompId(23, s); }},
        {"UFMGetAPIQueueList", [] { return UFMGetAPIQueueList("tester", "", "API", buffer, sizeof buffer, &count); }},
        {"UFMGetQueueListASC", [=] { return UFMGetQueueListASC(101, buffer, sizeof buffer, &count, s); }},
        {"UFMResetZibolPwd", [] { return UFMResetZibolPwd("pw-Absent7"); }},
        {"UFMVerifyZibolPwd", [] { return UFMVerifyZibolPwd("pw-Absent7"); }},
        {"UFMGetUserList", [=] { reset(); return UFMGetUserList(buffer, &length, &count, s); }},
        {"UFMGetNumberOfUsers", [=] { return UFMGetNumberOfUsers(&count, s); }},
        {"UFMQueryClientQueues", [=] { reset(); return UFMQueryClientQueues(s, buffer, &length, &count); }},
        {"UFMForceUser", [] { return UFMForceUser("other"); }},
        {"UFMChangeSystemPwd", [] { return UFMChangeSystemPwd("pw-Absent7", "pw-Absent8"); }},
        {"UFMVerifySystemPwd", [] { return UFMVerifySystemPwd("pw-Absent7"); }},
        {"UFMQueryMessageTypes", [=] { reset(); return UFMQueryMessageTypes(s, 1, buffer, &length); }},
        {"UFMQueryRightQueues", [=] { reset(); return UFMQueryRightQueues(s, 101, buffer, &length, &count); }},
    };
}

TEST_F(UfmClient, WithoutTheUfmProcessEveryRequestGivesMinus404AtOnceAndTheLogonGives8) {
    startDaemon();
    // The functions called without a record work on this kept session. Without it the logon would
    // fail for want of a session and not because the server is absent.
    ASSERT_EQ(UFMSetUserData(session), 0);
    for (auto& [name, call] : everyRequest(&session)) {
        SCOPED_TRACE(name);
        long long start = zibol::test::nowMs();
        // The logon reports the absent server as UFM_RC_ERROR; the other functions give -404.
        // UFMTerminate is among them, so ending a process that was never there is still an error.
        EXPECT_EQ(call(), std::string(name) == "UFMLogonUser" ? UFM_RC_ERROR : UFM_RC_NO_SERVER);
        // The limit of one second shows that no call sits waiting for a server to appear.
        EXPECT_LT(zibol::test::nowMs() - start, 1000);
    }
    std::string diag = slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
    EXPECT_TRUE(contains(diag, "HandlePipe")) << diag;
    EXPECT_TRUE(contains(diag, "QRX0335E")) << diag;
    EXPECT_TRUE(contains(diag, "-404")) << diag;
    // Message 344 is reserved for a system that is being stopped; the next test has the opposite
    // expectation.
    EXPECT_FALSE(contains(diag, "QRX0344E"));
    expectNoSecretInLogs({"pw-Absent7", "pw-Absent8"});

    // Once the UFM process is there, the next request reaches it.
    startServer({"5"});
    // Starting at -1 makes a count that was never written distinguishable from a real one.
    int32_t count = -1;
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), 0);
    EXPECT_EQ(count, 5);
}

TEST_F(UfmClient, WhileTheDaemonStopsTheSystemAFailedExchangeIsMessage344) {
    // No server is started here either, so the return code is the same -404 as before. What
    // differs is the daemon's state, which must select message 344 in place of 335.
    startDaemon({"FAKE_DAEMON_STATE=6"});
    int32_t count = -1;
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), UFM_RC_NO_SERVER);
    std::string diag = slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
    EXPECT_TRUE(contains(diag, "QRX0344")) << diag;
    EXPECT_FALSE(contains(diag, "QRX0335")) << diag;
}

TEST_F(UfmClient, AUfmProcessThatEndsWhileTheClientWaitsGivesMinus404AndTheNextOneIsReached) {
    startDaemon();
    // With vanish the server reads the request and ends, so the client is already waiting for the
    // answer when its partner goes away.
    startServer({"3", "vanish"});
    int32_t count = -1;
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), UFM_RC_NO_SERVER);
    EXPECT_EQ(count, -1);
    // The old process must be gone before the next one creates the request socket.
    ASSERT_TRUE(server.wait(5s));

    startServer({"7"});
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), 0);
    EXPECT_EQ(count, 7);
    // Shows that the client reconnected by itself. The type is the own process id, and the length
    // stays 87 whatever texts a request carries.
    EXPECT_TRUE(contains(nextRequest(), "REQ type=" + std::to_string(getpid()) + " length=87 fkt=19 user=tester\n"));
}

TEST_F(UfmClient, TerminateGives0WhetherOrNotTheUfmProcessAnswersBeforeItEnds) {
    startDaemon();
    startServer({"0", "vanish"});
    // An answer lost because the process ended counts as success here, whereas the same loss gives
    // -404 for UFMGetNumberOfUsers.
    EXPECT_EQ(UFMTerminate(&session), 0);
    // The request has type 1 and an empty user id although the session holds a process id and
    // "tester".
    EXPECT_TRUE(contains(nextRequest(), "REQ type=1 length=87 fkt=0 user=\n"));
    ASSERT_TRUE(server.wait(5s));
    startServer({"0"});
    EXPECT_EQ(UFMTerminate(&session), 0);
    EXPECT_TRUE(server.wait(5s)) << "the stand-in ends after answering";
}

TEST_F(UfmClient, AListTooLargeGivesMinus203WithWhatIsNeededAndTheRetryGetsIt) {
    startDaemon();
    startServer({"0", "list18=3", "list20=2", "list25=4", "list4=2"});
    struct Case {
        const char* name;
        int32_t entryBytes, entries;
        bool lengthOnSuccess;
        std::function<int32_t(char*, int32_t*, int32_t*)> call;
    } cases[] = {
        {"UFMGetUserList", 42, 3, false,
         [&](char* b, int32_t* l, int32_t* c) { return UFMGetUserList(b, l, c, &session); }},
        {"UFMQueryClientQueues", 13, 2, true,
         [&](char* b, int32_t* l, int32_t* c) { return UFMQueryClientQueues(&session, b, l, c); }},
        {"UFMQueryRightQueues", 9, 4, true,
         [&](char* b, int32_t* l, int32_t* c) { return UFMQueryRightQueues(&session, 101, b, l, c); }},
        {"UFMGetQueueList", 7, 2, true,  // packed: "QUEUE0\0QUEUE1\0"
         [&](char* b, int32_t* l, int32_t* c) { return UFMGetQueueList(101, b, l, c, &session); }},
    };
    // For the user list, 3 entries of 42 bytes need 126. The first call offers 125 and must come
    // back with length 126 and count 3; the second passes that length on unchanged and fits
    // exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler shows where the client wrote: the first byte must survive the failed call,
        // and the byte just past the data the successful one.
        std::vector<char> buffer(1024, '#');
        int32_t need = c.entryBytes * c.entries;
        int32_t length = need - 1, count = -1;
        EXPECT_EQ(c.call(buffer.data(), &length, &count), UFM_RC_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, need);
        EXPECT_EQ(count, c.entries);
        EXPECT_EQ(buffer[0], '#') << "nothing copied";
        // The text is not needed, but the request must be consumed so that the check after the
        // loop sees its own.
        nextRequest();

        count = -1;
        EXPECT_EQ(c.call(buffer.data(), &length, &count), 0);
        EXPECT_EQ(count, c.entries);
        EXPECT_EQ(length, need) << "the length stays or becomes the size";
        EXPECT_EQ(buffer[static_cast<std::size_t>(need)], '#') << "no more than the data";
        nextRequest();
    }
    // The records as sent.
    std::vector<char> buffer(126);
    int32_t length = 126, count = 0;
    ASSERT_EQ(UFMGetUserList(buffer.data(), &length, &count, &session), 0);
    EXPECT_TRUE(contains(nextRequest(), "ARG var1=126 var2=0"));
    // The third record starts at byte 84 of a plain char buffer, so it is copied into a proper
    // object before its fields are read.
    UFMUserListEntry third;
    std::memcpy(&third, buffer.data() + 2 * sizeof third, sizeof third);
    EXPECT_STREQ(third.user, "user2");
    EXPECT_STREQ(third.hostaddr, "host2");
    int32_t kind = third.kind, ppid = third.ppid, programs = third.programs;
    EXPECT_EQ(kind, UFM_LOGON_WORKSTATION);
    EXPECT_EQ(ppid, 1002);
    EXPECT_EQ(programs, 2);
}

TEST_F(UfmClient, AnAnswerOfAnotherIndexIsLoggedAndUsed) {
    startDaemon();
    // The server labels its answer to function 19 with index 7. The answer is still found, because
    // it is matched by message type; the differing index leads to a trace entry and not to an
    // error.
    startServer({"4", "fkt=7"});
    int32_t count = -1;
    EXPECT_EQ(UFMGetNumberOfUsers(&count, &session), 0);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(contains(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"),
                         "QRX_ERROR: compare between input and output"));
}

TEST_F(UfmClient, TwoClientsWith200InterleavedRequestsEachGetOnlyTheirOwnAnswers) {
    startDaemon();
    // With echo the count returned is the message type of the request, which is the probe's
    // process id. A probe that received the other's answer would see a foreign id and count it as
    // bad.
    startServer({"0", "echo"});
    Child a(helperPath("ufm_client_probe"), {"count", "200"});
    Child b(helperPath("ufm_client_probe"), {"count", "200"});
    ASSERT_TRUE(a.wait(60s));
    ASSERT_TRUE(b.wait(60s));
    EXPECT_TRUE(contains(a.output(), "done ok=200 bad=0")) << a.output();
    EXPECT_TRUE(contains(b.output(), "done ok=200 bad=0")) << b.output();
}

TEST_F(UfmClient, LogoffForceAndQuitCountTheAnswer4AsDone) {
    startDaemon();
    // Functions 8, 21, 3 and 10 are logoff, force, quit and commit. All four get the answer 4, but
    // commit must return it as it is.
    startServer({"0", "rc8=4", "rc21=4", "rc3=4", "rc10=4"});
    ASSERT_EQ(UFMSetUserData(session), 0);
    EXPECT_EQ(UFMLogoffUser(), 0);
    EXPECT_TRUE(contains(nextRequest(), "fkt=8 user=tester"));
    EXPECT_EQ(UFMForceUser("victim"), 0);
    // The user to be forced off travels in the first text field.
    EXPECT_TRUE(contains(nextRequest(), "ARG var1=0 var2=0 sz1=<victim> sz2=<>"));
    EXPECT_EQ(UFMQuit(&session), 0);
    EXPECT_EQ(UFMCommit(&session), 4) << "other requests pass the 4 on";
}

TEST_F(UfmClient, NotifySendsTheOwnPidAsTypeAndTheSessionPidAndSetsZblppidForTheChildren) {
    startDaemon();
    startServer({"0", "host=ws-17.bank"});
    // Each row tests one step of the choice: QRX_PPID serves when ZBLPPID is unset, ZBLPPID wins
    // when both are set, and a ZBLPPID of "0" counts as unset and leaves the own process id.
    struct Case {
        const char *zblppid, *qrxPpid;
        std::string session;
    } cases[] = {
        {nullptr, "4242", "4242"},
        {"5151", "4242", "5151"},
        {"0", nullptr, std::to_string(getpid())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        // Both variables are set or removed in each round, because the previous successful
        // registration left ZBLPPID behind and it would decide this one.
        c.zblppid ? setenv("ZBLPPID", c.zblppid, 1) : unsetenv("ZBLPPID");
        c.qrxPpid ? setenv("QRX_PPID", c.qrxPpid, 1) : unsetenv("QRX_PPID");
        UFMUserData record{};
        // A wrong process id on purpose: the call must replace it with the own one before sending.
        record.pid = 1;
        ASSERT_EQ(UFMNotifyUser(&record), 0);
        std::string sent = nextRequest();
        EXPECT_TRUE(contains(sent, "REQ type=" + std::to_string(getpid()) + " length=87 fkt=2 user=root\n")) << sent;
        EXPECT_TRUE(contains(sent, "ARG var1=" + c.session + " var2=0 sz1=<> sz2=<>")) << sent;
        EXPECT_EQ(record.pid, getpid());
        // The user id comes from the logon name and not from the record, so these checks hold
        // where the tests run as root.
        EXPECT_STREQ(record.UserId, "root");
        EXPECT_STREQ(record.hostaddr, "ws-17.bank");
        // Asking a child process proves that the variable is really inherited, which a getenv in
        // this process would not show.
        FILE* child = popen("printenv ZBLPPID", "r");
        char seen[32] = "";
        ASSERT_NE(child, nullptr);
        ASSERT_NE(fgets(seen, sizeof seen, child), nullptr);
        pclose(child);
        EXPECT_EQ(std::string(seen), c.session + "\n");
    }
}

TEST_F(UfmClient, NotifyAndVerifyFailuresAreLoggedAsTheirMessagesAndVerifyTypesWithTheOwnPid) {
    startDaemon();
    startServer({"0", "rc2=-413", "rc1=-413"});
    setenv("QRX_PPID", "4242", 1);
    UFMUserData record{};
    EXPECT_EQ(UFMNotifyUser(&record), UFM_RC_OTHER_SESSION);
    nextRequest();
    // The refusal -413 has the numbered message 346 with the user as insert, and UFMNotifyUser
    // leaves its text in pLoggingBuf.
    EXPECT_TRUE(contains(pLoggingBuf, "QRX0346E")) << pLoggingBuf;
    EXPECT_TRUE(contains(pLoggingBuf, "root")) << pLoggingBuf;
    EXPECT_EQ(getenv("ZBLPPID"), nullptr);
    EXPECT_STREQ(record.hostaddr, "") << "a registration that failed leaves the host address";

    // The record's pid may be another process's: the request is typed with
    // the own one all the same, so that no other process reads its answer.
    UFMUserData verify{};
    verify.pid = 999999;
    EXPECT_EQ(UFMVerifyUser(&verify), UFM_RC_OTHER_SESSION);
    std::string sent = nextRequest();
    EXPECT_TRUE(contains(sent, "REQ type=" + std::to_string(getpid()) + " length=87 fkt=1 user=root\n")) << sent;
    // ZBLPPID is still unset after the failed registration, so the session's process id comes from
    // QRX_PPID.
    EXPECT_TRUE(contains(sent, "ARG var1=4242 ")) << sent;
    // Unlike UFMNotifyUser, UFMVerifyUser leaves the process id in the record alone.
    EXPECT_EQ(verify.pid, 999999);
    EXPECT_STREQ(verify.hostaddr, "testhost") << "-413 still gives the host address";
}

TEST_F(UfmClient, LogonSendsKindAndHostByKindAndSetsZblppidToTheKeptPid) {
    startDaemon();
    startServer({"0"});
    // Nothing is sent in this case, so the first nextRequest in the loop below belongs to the
    // first row.
    EXPECT_EQ(UFMLogonUser("pw-Logon-1", 0), UFM_RC_ERROR) << "no kept session";
    UFMUserData kept{};
    // Differs from the own process id on purpose: the kept value must appear as message type, as
    // first argument and in ZBLPPID.
    kept.pid = 777;
    std::strcpy(kept.UserId, "tester");
    ASSERT_EQ(UFMSetUserData(kept), 0);
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    // Kind 0 is sent as 4 with the host name, kind 1 as 1 with Display or an empty text, and kind
    // 3 as 3 with no host even though Display is set.
    struct Case {
        int32_t kind;
        const char* display;
        std::string expected;
    } cases[] = {
        {0, nullptr, "var2=4 sz1=<pw-Logon-1> sz2=<" + std::string(host) + ">"},
        {1, "ws7:0", "var2=1 sz1=<pw-Logon-1> sz2=<ws7:0>"},
        {1, nullptr, "var2=1 sz1=<pw-Logon-1> sz2=<>"},
        {3, "ws7:0", "var2=3 sz1=<pw-Logon-1> sz2=<>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.display ? setenv("Display", c.display, 1) : unsetenv("Display");
        // Removed before each logon so that the check below proves this logon set it, not an
        // earlier one.
        unsetenv("ZBLPPID");
        ASSERT_EQ(UFMLogonUser("pw-Logon-1", c.kind), 0);
        std::string sent = nextRequest();
        EXPECT_TRUE(contains(sent, "REQ type=777 length=87 fkt=7 user=tester\n")) << sent;
        EXPECT_TRUE(contains(sent, "ARG var1=777 " + c.expected)) << sent;
        ASSERT_NE(getenv("ZBLPPID"), nullptr);
        EXPECT_STREQ(getenv("ZBLPPID"), "777");
    }
    // Texts that do not fit are not sent.
    EXPECT_EQ(UFMLogonUser(std::string(31, 'p').c_str(), 3), UFM_RC_ERROR);
    UFMUserData longId{};
    std::memcpy(longId.UserId, "ninechars", 9);
    EXPECT_EQ(UFMCheckRight(101, &longId), UFM_RC_ERROR);
    EXPECT_EQ(UFMChangeSystemPwd("pw-Logon-1", "pw-Logon-2"), 0);
    EXPECT_TRUE(contains(nextRequest(), "fkt=22 user=tester\nARG var1=0 var2=0 sz1=<pw-Logon-1> sz2=<pw-Logon-2>"));
    // The 31-character password is searched for as well: a text refused for its length must not
    // end up in a log either.
    expectNoSecretInLogs({"pw-Logon-1", "pw-Logon-2", std::string(31, 'p')});
}

TEST_F(UfmClient, ApiQueueListSendsTheMenuMarkerForMenuAndNeverAPasswordEqualToIt) {
    startDaemon();
    startServer({"0", "list14=2"});
    char buffer[64];
    int32_t count = 0;
    // sent is the text expected in the first text field. "\\x01" merely stands for the menu marker
    // here and is expanded to the server's printed form further down.
    struct Case {
        const char *password, *kind, *sent;
    } cases[] = {
        {"Secret-99", "MENU", "\\x01"},
        {"", "MENU", "\\x01"},
        {"Secret-99", "API", "Secret-99"},
        {UFM_MENU_SESSION_MARKER, "API", ""},
        {nullptr, "API", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(UFMGetAPIQueueList("apiuser", c.password, c.kind, buffer, sizeof buffer, &count), 0);
        EXPECT_EQ(count, 2);
        // The names are packed one after the other: "QUEUE0" and its zero take 7 bytes, so the
        // second name starts at offset 7.
        EXPECT_STREQ(buffer + 7, "QUEUE1");
        std::string sent = nextRequest();
        EXPECT_TRUE(contains(sent, "REQ type=" + std::to_string(getpid()) + " length=87 fkt=14 user=apiuser\n"))
            << sent;
        // The server prints bytes below 32 as \xNN, so the marker's last byte appears as four
        // visible characters.
        std::string field = std::strcmp(c.sent, "\\x01") == 0 ? "sz1=<MNU\\x01>" : "sz1=<" + std::string(c.sent) + ">";
        EXPECT_TRUE(contains(sent, "ARG var1=64 var2=0 " + field)) << sent;
    }
    // Comes from the row that passes the marker itself as an API password: it is replaced by an
    // empty text, so that an API request cannot look like a menu request.
    EXPECT_TRUE(contains(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"), "QRX_WARNING: given password not valid"));
    expectNoSecretInLogs({"Secret-99"});
}

TEST_F(UfmClient, CheckFunctionsTraceTheirOutcomeAndLogTheFailures) {
    startDaemon();
    // Functions 5, 12 and 13 answer with the given codes, while the logical terminal for function
    // 6 is a name of 10 characters.
    startServer({"0", "rc5=1", "rc12=-207", "rc13=-214", "lt=LT_ZIBOL01"});
    EXPECT_EQ(UFMCheckRight(2301, &session), UFM_RC_NOT_HELD);
    EXPECT_EQ(UFMCheckQueue("QUEUE1", 101, &session), UFM_RC_CRC_MISMATCH);
    EXPECT_EQ(UFMCheckCompId(23, &session), UFM_RC_NO_USER_RECORD);
    char lt[UFM_LT_SIZE];
    EXPECT_EQ(UFMGetLt(lt, &session), 0);
    EXPECT_STREQ(lt, "LT_ZIBOL01");
    EXPECT_EQ(UFMCheckTemplateRight(), 0);
    std::string trace = slurp(inst.logDir() + "/Traces/Base/qrxbase.trc");
    // A right that is not held shows up as information in the trace.
    EXPECT_TRUE(contains(trace, "Info: User tester does not have right 2301")) << trace;
    EXPECT_TRUE(contains(trace, "Info: Lt LT_ZIBOL01 is defined for user tester"));
    std::string diag = slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
    EXPECT_TRUE(contains(diag, "QRX0396E")) << diag;
    EXPECT_TRUE(contains(diag, "QRX4021E")) << diag;
    EXPECT_TRUE(contains(diag, "-214")) << diag;
}

TEST_F(UfmClient, PasswordExitNeedsAKeptSessionAndGivesTheExitsPassword) {
    std::string exits = helperPath("ufmexits");
    startDaemon({"FAKE_UEX_DIR=" + exits});
    // The old content makes visible that a failed call empties the buffer and does not leave it
    // untouched.
    char password[UFM_EXIT_PASSWORD_SIZE] = "junk";
    EXPECT_EQ(UFMCallPasswordUX("qpurgeut", password), UFM_RC_ERROR);
    EXPECT_STREQ(password, "");
    // /proc/self/maps lists the libraries currently mapped into this process, so a missing name
    // means that the exit is not loaded.
    EXPECT_FALSE(contains(slurp("/proc/self/maps"), "libpurgexit.so")) << "not loaded without a session";

    ASSERT_EQ(UFMSetUserData(session), 0);
    EXPECT_EQ(UFMCallPasswordUX("qpurgeut", password), 0);
    // The test exit returns "x" and at most 7 characters of the kept user id, so "tester" appears
    // in full.
    EXPECT_STREQ(password, "xtester");
    // The exit's own refusal code reaches the caller unchanged.
    EXPECT_EQ(UFMCallPasswordUX("refuse", password), 4);
    EXPECT_FALSE(contains(slurp("/proc/self/maps"), "libpurgexit.so")) << "unloaded after the call";
    EXPECT_TRUE(contains(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"), "load user exit '" + exits));
}

}  // namespace
