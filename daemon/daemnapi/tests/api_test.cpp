// The daemon API against no daemon and against a scripted stand-in daemon
// (helpers/fake_daemon): what each call sends, how a waiting call picks its
// reply by the message counter, time-outs, console lines, argument limits and
// the operator texts.
//
// The library's state (opened queues, counter, handle stack) lives as long as
// the process, as in every program; so each test needs a process of its own,
// which CTest gives it. Run directly, the binary runs only its first test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"
#include "osfacet/signals.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;

namespace {

// Holds one entry per call of recordingWaitHook, in call order. Nothing clears it, so comparing
// the whole vector works because each test that looks at it has a process of its own.
std::vector<unsigned long> requestedWaits;
// Time in milliseconds that replaces whatever the API asks for; 0 lets the requested time through.
unsigned long waitLimit = 0;

// Records the time the API asked for before swapping it, so a test can wait 600 ms and still check
// that 60000 was requested.
unsigned long recordingWaitHook(unsigned long timeout) {
    requestedWaits.push_back(timeout);
    return waitLimit ? waitLimit : timeout;
}

// The operator text of a catalogue message as the API keeps it (119 characters).
std::string catalogueText(const char* text) { return std::string(text).substr(0, 119); }

// Finds the value of a key=value word in a printed command. The word must begin with the key and
// an equals sign, so "arg" matches neither "args=x" nor "regarg=x". A missing field and an empty
// one both give an empty string, and a value ends at the first white space.
std::string fieldOf(const std::string& line, const std::string& key) {
    std::istringstream words(line);
    std::string word;
    while (words >> word)
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    return "";
}

// Fixture that runs the API in the test process itself and the scripted daemon as a child. The
// usual order is startDaemon, openApi, the calls under test, then commandsSoFar once to see what
// went over the queue.
class DaemonApi : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        // Static, because gtest builds a new fixture object for each test; a plain member would be
        // false again for the second test in the same process.
        static bool used = false;
        if (used) GTEST_SKIP() << "the daemon API's state lives for the process: run each test alone (ctest does)";
        used = true;
    }

    // An ASSERT in a helper such as this one ends only the helper, not the calling test. The wait
    // for READY keeps a following QRXDOpen from running before the daemon has its queues.
    void startDaemon(const std::string& script, const std::vector<std::string>& env = {}) {
        std::string path = inst.root() + "/daemon.script";
        // The temporary stream closes at the end of the statement, so the script is fully written
        // before the child starts.
        std::ofstream(path) << script;
        daemon = zibol::test::Child(zibol::test::helperPath("fake_daemon"), {path}, env);
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(daemon.waitForOutput("READY", 10s)) << daemon.output();
    }

    // Opening makes the API send its log level query, which takes counter 0. Waiting until the
    // daemon has printed it gives every test the same starting point for counters and output.
    void openApi() {
        ASSERT_EQ(QRXDOpen(), 0) << qrxdapi_reason << " " << ucaQRXDErrorMessage;
        ASSERT_TRUE(daemon.waitForOutput("CMD QUERY", 10s));
    }

    // The commands the daemon read, up to a TOUCH sent now as an end mark
    // (without the log level query of QRXDOpen).
    std::vector<std::string> commandsSoFar() {
        // The mark works because the daemon handles the records in the order they were sent: once
        // TOUCH is printed, everything before it is printed too. A second call in the same test
        // would stop at the first mark again and miss the later commands.
        EXPECT_EQ(QRXDTouchFiles(), 0);
        EXPECT_TRUE(daemon.waitForOutput("CMD TOUCH", 10s));
        std::vector<std::string> lines;
        std::istringstream in(daemon.output());
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (line.rfind("CMD ", 0) != 0) continue;
            // Drops the log level query only if it is the very first command. A later one, as from
            // QRXDGetLogLevel, stays in the list, and so does a VALSET with qid 12.
            if (first && fieldOf(line, "qid") == "12") {
                first = false;
                continue;
            }
            first = false;
            // Leaves before the push, so the end mark itself is not among the returned lines.
            if (line.rfind("CMD TOUCH", 0) == 0) break;
            lines.push_back(line);
        }
        return lines;
    }

    // The trace file name ends in the process id of the writer, which here is the test process
    // because the API runs inside it.
    std::string traceText() {
        std::ifstream in(inst.logDir() + "/Traces/Daemon/daemnapi.trc." + std::to_string(getpid()));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    zibol::test::Child daemon;
};

// Moves on by one character after each hit, so overlapping hits count as well: "aa" is found twice
// in "aaa".
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// No daemon is started here, so the API finds nobody to open a connection to.
TEST_F(DaemonApi, OpenWithoutDaemonGives900AndMessage2173) {
    EXPECT_EQ(QRXDOpen(), 8);
    EXPECT_EQ(qrxdapi_reason, 900);
    std::string expected = catalogueText(GL(2173));
    // Checks the expected text itself first; without this, two equally wrong texts would pass the
    // comparison that follows.
    EXPECT_NE(expected.find("QRX2173"), std::string::npos) << expected;
    EXPECT_EQ(ucaQRXDErrorMessage, expected);
    // The library is not opened after the failure.
    EXPECT_EQ(QRXDSendReady(), 12);
    EXPECT_EQ(qrxdapi_reason, 927);
}

// A daemon does run, which ties the failure to the missing variable alone. The variable is removed
// after the start because the child takes over the environment it is started with.
TEST_F(DaemonApi, OpenWithoutIpcDirectoryGives918AndMessage2174) {
    startDaemon("");
    unsetenv("QRXD_IPC_DIR");
    EXPECT_EQ(QRXDOpen(), 8);
    EXPECT_EQ(qrxdapi_reason, 918);
    EXPECT_EQ(ucaQRXDErrorMessage, catalogueText(GL(2174)));
}

// Runs the calls from one table against a library that has not been opened, then opens it to prove
// that none of them left a trace in the queue or in the message counter.
TEST_F(DaemonApi, CallsBeforeOpenGive12And927WithoutTouchingAQueue) {
    startDaemon("");
    char name[120];
    // Values no successful call would leave behind: the log levels must keep their -1, while the
    // process id must change from 99 to 0, since QRXDStartProcess clears it even when it refuses.
    short a = -1, b = -1, c = -1;
    int pid = 99;
    const std::vector<std::pair<const char*, std::function<unsigned short()>>> calls = {
        {"QRXDSignon", [] { return QRXDSignon("tproc"); }},
        {"QRXDSignoff", [] { return QRXDSignoff(); }},
        {"QRXDSendReady", [] { return QRXDSendReady(); }},
        {"QRXDTouchFiles", [] { return QRXDTouchFiles(); }},
        {"QRXDStart", [] { return QRXDStart(); }},
        {"QRXDConfig", [] { return QRXDConfig(); }},
        {"QRXDShutdown", [] { return QRXDShutdown(1); }},
        {"QRXDStop", [] { return QRXDStop(); }},
        {"QRXDForce", [] { return QRXDForce(); }},
        {"QRXDTerm", [] { return QRXDTerm(); }},
        {"QRXDSigToInstances", [] { return QRXDSigToInstances("tproc", 15); }},
        {"QRXDSigToProcess", [] { return QRXDSigToProcess(1, 15); }},
        {"QRXDKillProcess", [] { return QRXDKillProcess("tproc", 0); }},
        {"QRXDClearResource", [] { return QRXDClearResource("ALIAS", ""); }},
        {"QRXDFreeResource", [] { return QRXDFreeResource("ALIAS", ""); }},
        {"QRXDGetName", [&] { return QRXDGetName("ALIAS", name, 0, nullptr); }},
        {"QRXDGetLogLevel", [&] { return QRXDGetLogLevel(&a, &b, &c); }},
        {"QRXDSetLogLevel", [] { return QRXDSetLogLevel(1, 1, 1); }},
        {"QRXDSetValue", [] { return QRXDSetValue(12, 1); }},
        {"QRXDSetFlag", [] { return QRXDSetFlag(1, 2); }},
        {"QRXDSignalFather", [] { return QRXDSignalFather("menuwndw", 30); }},
        {"QRXDStartProcess", [&] { return QRXDStartProcess("tproc", nullptr, &pid); }},
    };
    for (const auto& [what, call] : calls) {
        // Reset before each call, so that a 927 left by the call before cannot pass for this
        // one's.
        qrxdapi_reason = 0;
        EXPECT_EQ(call(), 12) << what;
        EXPECT_EQ(qrxdapi_reason, 927) << what;
    }
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(a, -1);
    // The calls that return pointers report the same reason in their own way: QRXDQuery gives a
    // null pointer, QRXDStatus an empty string with the state left as it was.
    EXPECT_EQ(QRXDQuery(QRXD_QU_STATE), nullptr);
    EXPECT_EQ(qrxdapi_reason, 927);
    short state = -7;
    EXPECT_STREQ(QRXDStatus(&state), "");
    EXPECT_EQ(qrxdapi_reason, 927);
    EXPECT_EQ(state, -7);

    // Nothing reached the daemon and no record took a counter: the first
    // record after QRXDOpen is its log level query with counter 0.
    ASSERT_EQ(QRXDOpen(), 0);
    // Waits for any command, not for QUERY, so that a record sent by one of the refused calls
    // would turn up here as the first one.
    ASSERT_TRUE(daemon.waitForOutput("CMD ", 10s));
    std::string out = daemon.output();
    std::string first = out.substr(out.find("CMD "));
    first = first.substr(0, first.find('\n'));
    // If a refused call had taken a counter, this query would show 1 or more instead of 0.
    EXPECT_EQ(first.rfind("CMD QUERY counter=0 sync=1", 0), 0u) << first;
    EXPECT_EQ(fieldOf(first, "qid"), "12");
}

// In the script, counter=-1 is relative to the command being answered. The first query has counter
// 2, so its five replies all carry 1: four are skipped and the fifth is taken although it does not
// fit either. The second query has counter 3; its first reply carries 1 and is skipped, and the
// next one fits.
TEST_F(DaemonApi, ReplyWithALowerCounterIsSkippedAndTheFifthIsTaken) {
    startDaemon(
        "query 12 num=4\n"
        "on QUERY 2\n"
        "  reply counter=-1 text=stale1\n"
        "  reply counter=-1 text=stale2\n"
        "  reply counter=-1 text=stale3\n"
        "  reply counter=-1 text=stale4\n"
        "  reply counter=-1 text=fifth\n"
        "on QUERY 5\n"
        "  reply counter=-2 text=late\n"
        "  reply text=fitting\n");
    openApi();  // log level 4: the API writes its trace (and asks for the log directory: counters 0, 1)

    const char* answer = QRXDQueryText(QRXD_QU_PINFO, "tproc");
    ASSERT_NE(answer, nullptr) << qrxdapi_reason;
    EXPECT_STREQ(answer, "fifth");
    answer = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    ASSERT_NE(answer, nullptr) << qrxdapi_reason;
    EXPECT_STREQ(answer, "fitting");

    std::string trace = traceText();
    // Four skipped for the first query and one for the second; the fifth reply of the first query
    // is accepted without this trace line.
    EXPECT_EQ(countOf(trace, "Error, skipped not fitting reply"), 5) << trace;
    EXPECT_NE(trace.find("QRXDAsyncCmd() Cmd=11 (QUERY) MsgCounter=2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("After QRXDAsyncCmd(): MsgCounter=2"), std::string::npos) << trace;
    // The printed counter is 1, the query's 2 minus the script's 1. The type is the process id of
    // the receiver, which is how a reply finds its way to the right process.
    EXPECT_NE(trace.find("ReceiveReply: type=" + std::to_string(getpid()) + ", MsgCounter=1, rc=0, PID=0, String=stale1"),
              std::string::npos)
        << trace;
}

// The first start runs with printing off, the second with printing on. The query at the end mixes
// six console lines with ordinary replies to show that the limit of five skipped replies ignores
// console lines.
TEST_F(DaemonApi, ConsoleLinesArePrintedOnlyAfterPrintDaemonOutputAndNotCounted) {
    const std::string full(120, 'c');
    startDaemon(
        "on STRT\n"
        "  console not shown\n"
        "  reply counter=0\n"
        "on STRT\n"
        "  console " + full + "\n"
        "  console second line\n"
        "  reply counter=0\n"
        "on QUERY 5\n"
        "  console one\n  console two\n  console three\n  console four\n  console five\n  console six\n"
        "  reply counter=-1 text=stale\n"
        "  reply text=real\n");
    openApi();

    testing::internal::CaptureStdout();
    EXPECT_EQ(QRXDStart(), 0);
    std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet.find("not shown"), std::string::npos) << quiet;

    // The switch affects later waits only; the line that came with the first start is not printed
    // afterwards.
    EXPECT_EQ(QRXDPrintDaemonOutput(), 0);
    // One capture spans the second start and the query, so it must be fetched after both and
    // before the checks below.
    testing::internal::CaptureStdout();
    EXPECT_EQ(QRXDStart(), 0);
    // Six console lines and one skipped reply: console lines are not among the five.
    const char* answer = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    std::string printed = testing::internal::GetCapturedStdout();
    // A text of 120 characters fills the field and arrives whole.
    EXPECT_NE(printed.find(full + "\nsecond line\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("one\ntwo\nthree\nfour\nfive\nsix\n"), std::string::npos) << printed;
    // Were console lines counted, the fifth record, "five", would have ended the search and "real"
    // would never be reached.
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "real");
}

// Separates two kinds of reply. An ordinary query skips a reply with counter 0 that is not its
// own, while start, stop, shutdown and configuration accept counter 0 as their final reply,
// whatever counter they were sent with.
TEST_F(DaemonApi, FinalRepliesWithCounterZeroAreTakenAndEachCommandWaitsItsTime) {
    startDaemon(
        "on QUERY 5\n"
        "  reply counter=0 text=zero\n"
        "  reply text=right\n"
        "on STRT\n  reply counter=0\n"
        "on STOP\n  reply counter=0\n"
        "on FORCE\n  reply counter=0\n"
        "on CONF\n  reply counter=0\n");
    openApi();
    // Set after openApi, so the wait for the log level query is not in the recorded list.
    QRXDSetWaitHook(recordingWaitHook);

    // An ordinary reply with counter 0 is not this command's (its counter is 1).
    const char* answer = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "right");
    EXPECT_EQ(QRXDStart(), 0) << qrxdapi_reason;
    EXPECT_EQ(QRXDStop(), 0) << qrxdapi_reason;
    // QRXDShutdown(1) is answered by the script's FORCE entry. QRXDForce is a different command
    // and goes out as FATAL.
    EXPECT_EQ(QRXDShutdown(1), 0) << qrxdapi_reason;
    // Reading the expected waits against the calls: the query waits 60000 twice, the start 120000,
    // stop and shutdown 60002 each, and the configuration 60000.
    EXPECT_EQ(QRXDConfig(), 0) << qrxdapi_reason;
    // One wait per record read: the query read two.
    EXPECT_EQ(requestedWaits, (std::vector<unsigned long>{60000, 60000, 120000, 60002, 60002, 60000}));
    QRXDSetWaitHook(nullptr);
}

// The daemon sleeps 1500 before it answers the sign-on, but the hook cuts the wait to 600 ms. So
// the sign-on fails first and its reply arrives while a later command is waiting.
TEST_F(DaemonApi, NoReplyWithinTheTimeOutGives928AndTheLateReplyIsSkipped) {
    startDaemon(
        "on REGP\n"
        "  sleep 1500\n"
        "  reply text=late\n"
        "on QUERY 5\n"
        "  reply text=five\n");
    openApi();
    QRXDSetWaitHook(recordingWaitHook);
    waitLimit = 600;  // in place of the 60 s of a sign-on

    long long start = zibol::test::nowMs();
    EXPECT_EQ(QRXDSignon("tproc"), 8);
    long long waited = zibol::test::nowMs() - start;
    EXPECT_EQ(qrxdapi_reason, 928);
    EXPECT_EQ(ucaQRXDErrorMessage, catalogueText(GL(2135, 928, QRXDReasonText(928))));
    // A sign-on that timed out leaves no process handle behind.
    EXPECT_EQ(GlobalQRXDpPrcHandle, nullptr);
    // The hook saw the full 60 s request, although it answered with 600 ms.
    EXPECT_EQ(requestedWaits, std::vector<unsigned long>{60000});
    // The lower bound sits 100 ms below the 600 ms limit to allow for clock and timer differences.
    EXPECT_GE(waited, 500);
    EXPECT_LT(waited, 10000);  // far below the 60 s asked for

    // The sign-on's reply comes later and is left behind by the next command.
    waitLimit = 10000;
    // The limit for this wait has to outlast the rest of the daemon's sleep. The late reply
    // carries the sign-on's lower counter and is skipped, so "five" is the answer.
    const char* answer = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    ASSERT_NE(answer, nullptr) << qrxdapi_reason;
    EXPECT_STREQ(answer, "five");
    QRXDSetWaitHook(nullptr);
}

// The daemon quits instead of replying. The waiting call must notice that and return, without
// writing to the caller's buffer.
TEST_F(DaemonApi, DaemonEndingDuringTheWaitGives12And945) {
    startDaemon("on REGR\n  quit\n");
    openApi();
    char name[120] = "unchanged";
    long long start = zibol::test::nowMs();
    EXPECT_EQ(QRXDGetName("ALIAS", name, 0, nullptr), 12);
    EXPECT_EQ(qrxdapi_reason, 945);
    EXPECT_STREQ(name, "unchanged");
    // Ordinary queries ask for 60 s; coming back within 10 s shows that the daemon's end, not the
    // time-out, ended the wait.
    EXPECT_LT(zibol::test::nowMs() - start, 10000);
}

// Uses up the counter's 16-bit range to reach the wrap. Opening takes 0, the loop takes 1 to
// 65533, the signal command 65534 and the first query 65535, so the second query starts again at
// 0. The loop does not repeat a refused send, since that would shift the numbers.
TEST_F(DaemonApi, AfterTheCounterWrapsALateReplyWithAHighCounterIsTaken) {
    startDaemon(
        "quiet TOUCH\n"
        "on QUERY 2\n"
        "  sleep 1200\n"
        "  reply text=late\n"
        "on QUERY 5\n"
        "  reply text=new\n");
    openApi();  // counter 0 used
    // Every send takes a counter, also one that a full queue refuses.
    for (int counter = 1; counter < 65534; ++counter)
        if (QRXDTouchFiles() != 0) usleep(1000);
    // Counter 65534; once the daemon has read it, the queue is empty again.
    EXPECT_EQ(QRXDSigToProcess(1, 0), 0);
    // The blank after the number makes the match exact. The long time-out is there because the
    // daemon has tens of thousands of records to work through first.
    ASSERT_TRUE(daemon.waitForOutput("CMD SIGPROC counter=65534 ", 30s));
    QRXDSetWaitHook(recordingWaitHook);
    // Shorter than the script's sleep of 1200, so the query with counter 65535 gives up before its
    // reply is sent.
    waitLimit = 500;
    EXPECT_EQ(QRXDQuery(QRXD_QU_PINFO, "tproc"), nullptr);  // counter 65535, no reply in time
    EXPECT_EQ(qrxdapi_reason, 8);
    // Must be longer than what remains of the sleep, otherwise the late reply would not be seen by
    // the next query either.
    waitLimit = 10000;
    // The next command has counter 0; the late reply (65535) passes the
    // counter test and is taken as its reply.
    const char* answer = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    ASSERT_NE(answer, nullptr) << qrxdapi_reason;
    EXPECT_STREQ(answer, "late");
    // The daemon reads this query only after its sleep, so the output has to be waited for.
    // Together with the check below it proves that the wrap fell between these two queries.
    ASSERT_TRUE(daemon.waitForOutput("CMD QUERY counter=0 ", 10s));
    EXPECT_NE(daemon.output().find("CMD QUERY counter=65535 "), std::string::npos);
    QRXDSetWaitHook(nullptr);
}

// Covers both directions: the API must drop a STATUS reply that is longer than the ordinary reply
// it waits for, and the daemon must drop a record longer than a command and still answer the next
// query.
TEST_F(DaemonApi, OversizedRecordsAreDroppedOnBothQueues) {
    startDaemon(
        "on QUERY 5\n"
        "  status state=4 text=a STATUS reply where an ordinary one is awaited\n"
        "  reply text=ok\n");
    openApi();
    // A record longer than any command, straight into the daemon's queue.
    QRXOSMessageQueue cmd;
    // QRXD_CMD_QUEUE_NAME is a string literal and joins the "/" before it at compile time.
    std::string cmdName = std::string(std::getenv("QRXD_IPC_DIR")) + "/" QRXD_CMD_QUEUE_NAME;
    ASSERT_EQ(cmd.msgget(cmdName.c_str(), 0, nullptr), 0);
    std::vector<char> big(300, 'z');
    // Sent with the own process id as message type, because the daemon names that type when it
    // reports the dropped record.
    ASSERT_EQ(cmd.msgsnd(getpid(), big.data(), static_cast<long>(big.size()), 0), 0);

    const char* answer = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    ASSERT_NE(answer, nullptr) << qrxdapi_reason;
    EXPECT_STREQ(answer, "ok");
    std::string out = daemon.output();
    EXPECT_NE(out.find("Dropped a record of 300 bytes from sender type " + std::to_string(getpid())),
              std::string::npos)
        << out;
}

// Tries each limit with a value one step too long, then with the longest allowed value, and
// finally counts the commands to show that the refused calls sent nothing.
TEST_F(DaemonApi, ArgumentLimitsAreCheckedBeforeAnythingIsSent) {
    startDaemon(
        "on REGR\n  reply text=Global/inst/queue25\n"
        "on STRTPRC\n  reply pid=4321\n");
    openApi();
    // Pairs around the limits: 25 characters for an alias, 64 for an appendix, 12 for a process
    // name and 19 for start arguments.
    const std::string alias25(25, 'A'), alias26(26, 'A'), appendix64(64, 'p'), appendix65(65, 'p');
    const std::string name12 = "abcdefghijkl", name13 = "abcdefghijklm";
    const std::string args19(19, 'x'), args20(20, 'x');
    char realName[120] = "";
    int pid = -1;

    // Without a sign-on there is no process handle, which gives 4 and 917 rather than the 12 and
    // 927 of a library that is not open.
    EXPECT_EQ(QRXDSendReady(), 4);
    EXPECT_EQ(qrxdapi_reason, 917);

    struct Case {
        const char* what;
        std::function<unsigned short()> call;
        unsigned short rc;
        int reason;
    };
    // Refusals come in two shapes. Alias, appendix and name checks mostly return 921 and put the
    // detail (1011, 1012, 1014) in the reason; QRXDStartProcess and QRXDSetValue return 8 and put
    // 921 or 922 in the reason. The value ids 11 and 15 lie just outside the 12 to 14 that
    // QRXDSetLogLevel uses.
    const std::vector<Case> refused = {
        {"alias of 26", [&] { return QRXDGetName(alias26.c_str(), realName, 0, nullptr); }, 921, 1011},
        {"appendix of 65", [&] { return QRXDGetName("A", realName, 0, appendix65.c_str()); }, 921, 1012},
        {"sign-on name of 13", [&] { return QRXDSignon(name13.c_str()); }, 921, 1014},
        {"start arguments of 20", [&] { return QRXDStartProcess("prog", args20.c_str(), &pid); }, 8, 921},
        {"start name of 13", [&] { return QRXDStartProcess(name13.c_str(), nullptr, &pid); }, 8, 921},
        {"kill name of 13", [&] { return QRXDKillProcess(name13.c_str(), 0); }, 921, 1014},
        {"signal name of 13", [&] { return QRXDSigToInstances(name13.c_str(), 15); }, 921, 1014},
        {"clear without appendix", [&] { return QRXDClearResource("A", nullptr); }, 921, 1012},
        {"free alias of 26", [&] { return QRXDFreeResource(alias26.c_str(), ""); }, 921, 1011},
        {"value id 11", [&] { return QRXDSetValue(11, 1); }, 8, 922},
        {"value id 15", [&] { return QRXDSetValue(15, 1); }, 8, 922},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(c.call(), c.rc) << c.what;
        EXPECT_EQ(qrxdapi_reason, c.reason) << c.what;
    }
    // Went in as -1: the refused starts cleared it.
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(GlobalQRXDpPrcHandle, nullptr);  // the refused sign-on left no handle
    // 19 and 0 are both refused as query ids, with a null pointer and reason 915.
    EXPECT_EQ(QRXDQuery(19), nullptr);
    EXPECT_EQ(qrxdapi_reason, 915);
    EXPECT_EQ(QRXDQuery(0), nullptr);
    EXPECT_EQ(qrxdapi_reason, 915);

    // The limits themselves are allowed.
    EXPECT_EQ(QRXDGetName(alias25.c_str(), realName, 1, appendix64.c_str()), 0) << qrxdapi_reason;
    EXPECT_STREQ(realName, "Global/inst/queue25");
    // A name with ".exe" goes as it is (the tool cuts the extension).
    EXPECT_EQ(QRXDStartProcess("myprog.exe", args19.c_str(), &pid), 0) << qrxdapi_reason;
    EXPECT_EQ(pid, 4321);

    std::vector<std::string> sent = commandsSoFar();
    // Only the two allowed calls got through. This is an ASSERT because the lines below index the
    // vector.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("CMD REGR ", 0), 0u) << sent[0];
    EXPECT_EQ(fieldOf(sent[0], "alias"), alias25);
    EXPECT_EQ(fieldOf(sent[0], "appendix"), appendix64);
    EXPECT_EQ(fieldOf(sent[0], "regflags"), "1");
    EXPECT_EQ(sent[1].rfind("CMD STRTPRC ", 0), 0u) << sent[1];
    EXPECT_EQ(fieldOf(sent[1], "target"), "myprog.exe");
    EXPECT_EQ(fieldOf(sent[1], "args"), args19);
    (void)name12;
}

// The script's entries for the same command are used up one after the other, so six sign-ons get
// six different answers: five refusals and one success.
TEST_F(DaemonApi, SignonOutcomesGiveTheirOperatorTexts) {
    startDaemon(
        "on REGP\n  reply rc=907 num=1\n"
        "on REGP\n  reply rc=907 num=3\n"
        "on REGP\n  reply rc=911 text=Log server\n"
        "on REGP\n  reply rc=912 text=Customization GUI\n"
        "on REGP\n  reply rc=908\n"
        "on REGP\n  reply\n");
    openApi();
    struct Expect {
        int reason;
        std::string text;
    };
    // Reason 907 has two texts, chosen by the number in the reply: 1 gives message 2131, 3 gives
    // message 2134 with the number filled in. For 911 and 912 the reply's text goes into the
    // message.
    const std::vector<Expect> refusals = {
        {907, catalogueText(GL(2131))},
        {907, catalogueText(GL(2134, 3))},
        {911, catalogueText(GL(2132, "Log server"))},
        {912, catalogueText(GL(2130, "Customization GUI"))},
        {908, catalogueText(GL(2133))},
    };
    for (const Expect& e : refusals) {
        EXPECT_EQ(QRXDSignon("tproc"), 8);
        EXPECT_EQ(qrxdapi_reason, e.reason);
        EXPECT_EQ(ucaQRXDErrorMessage, e.text);
        EXPECT_EQ(GlobalQRXDpPrcHandle, nullptr);
    }
    EXPECT_EQ(QRXDSignon("tproc"), 0);
    // Success also clears the text that the last refusal left.
    EXPECT_STREQ(ucaQRXDErrorMessage, "");
    EXPECT_EQ(qrxdapi_reason, 0);
    ASSERT_NE(GlobalQRXDpPrcHandle, nullptr);
    EXPECT_STREQ(GlobalQRXDpPrcHandle->szProcessName, "tproc");
    EXPECT_EQ(GlobalQRXDpPrcHandle->lPid, getpid());
    EXPECT_EQ(QRXDSendReady(), 0);
    EXPECT_EQ(QRXDSignoff(), 0);
    EXPECT_EQ(GlobalQRXDpPrcHandle, nullptr);

    std::vector<std::string> sent = commandsSoFar();
    // Six REGP, then READY and DREGP. The refused sign-ons count too, because it is the daemon
    // that refuses them.
    ASSERT_EQ(sent.size(), 8u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sent[i].rfind("CMD REGP ", 0), 0u) << sent[i];
        EXPECT_EQ(fieldOf(sent[i], "name"), "tproc");
        EXPECT_EQ(fieldOf(sent[i], "sync"), "1");
    }
    EXPECT_EQ(sent[6].rfind("CMD READY ", 0), 0u) << sent[6];
    EXPECT_EQ(fieldOf(sent[6], "name"), "tproc");
    // READY goes out with sync 0, unlike the sign-ons, which wait for a reply.
    EXPECT_EQ(fieldOf(sent[6], "sync"), "0");
    EXPECT_EQ(sent[7].rfind("CMD DREGP ", 0), 0u) << sent[7];
    EXPECT_EQ(fieldOf(sent[7], "name"), "tproc");
}

// The first QUERY 12 entry is used up by openApi; the tests below start with the second, which
// carries 902.
TEST_F(DaemonApi, QueryReasonIsTheExchangeResultAndLogLevelsComeInThree) {
    startDaemon(
        "on QUERY 12\n  reply num=0\n"
        "on QUERY 12\n  reply rc=902 num=5\n"
        "on QUERY 12\n  reply num=3\n"
        "on QUERY 13\n  reply num=2\n"
        "on QUERY 13\n  reply rc=915\n"
        "on QUERY 1\n  reply num=777\n");
    openApi();
    EXPECT_EQ(QRXDQuery(QRXD_QU_LOGLEVEL), nullptr);
    EXPECT_EQ(qrxdapi_reason, 8);  // the result code, not the daemon's 902

    short log = -1, queue = -1, routing = -1;
    EXPECT_EQ(QRXDGetLogLevel(&log, &queue, &routing), 0);
    EXPECT_EQ(log, 3);
    EXPECT_EQ(queue, 2);
    // The script has no entry for QUERY 14, so the daemon's default reply supplies the 0.
    EXPECT_EQ(routing, 0);
    // Here QUERY 12 gets a default reply and QUERY 13 gets 915; one failing query of the three is
    // enough to fail the call.
    EXPECT_EQ(QRXDGetLogLevel(&log, &queue, &routing), 8);  // the second query fails

    EXPECT_EQ(QRXDQueryNumber(QRXD_QU_PID, "tabload"), 777);
    EXPECT_EQ(qrxdapi_reason, 0);
    std::vector<std::string> sent = commandsSoFar();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(fieldOf(sent.back(), "qid"), "1");
    EXPECT_EQ(fieldOf(sent.back(), "target"), "tabload");
}

// QRXDTerm asks for the daemon's state with QUERY 4 before it sends anything. The script answers
// ZBLUP once, so the first call is refused and the second sends TERM.
TEST_F(DaemonApi, StartStopTermAndKillPassTheDaemonsCodes) {
    startDaemon(
        "on KILLP\n  reply rc=901\n"
        "on QUERY 4\n  reply text=ZBLUP\n"
        "on STOP\n  reply rc=923 text=tabload holds off the stop (message 2299)\n"
        "on STRT\n  reply rc=703 counter=0\n");
    openApi();
    EXPECT_EQ(QRXDKillProcess("tabload", 0), 8);
    EXPECT_EQ(qrxdapi_reason, 901);

    EXPECT_EQ(QRXDTerm(), 8);  // the daemon is up: nothing is sent
    EXPECT_EQ(ucaQRXDErrorMessage, catalogueText(GL(2172)));
    EXPECT_EQ(QRXDTerm(), 0);  // IDLE now
    EXPECT_STREQ(ucaQRXDErrorMessage, "");

    EXPECT_EQ(QRXDStop(), 8);
    EXPECT_EQ(qrxdapi_reason, 923);
    // For 923 the daemon's own text becomes the operator text; for the failed start below, the
    // catalogue message 2192 is used.
    EXPECT_STREQ(ucaQRXDErrorMessage, "tabload holds off the stop (message 2299)");
    EXPECT_EQ(QRXDStart(), 8);
    EXPECT_EQ(qrxdapi_reason, 703);
    EXPECT_EQ(ucaQRXDErrorMessage, catalogueText(GL(2192)));

    std::vector<std::string> sent = commandsSoFar();
    std::vector<std::string> names;
    // Cuts out the command name: in "CMD KILLP counter=1" the blank after the name is at 9, and 9
    // minus 4 gives the five characters of KILLP.
    for (const auto& line : sent) names.push_back(line.substr(4, line.find(' ', 4) - 4));
    // The first QRXDTerm accounts for the first QUERY alone; the second one sent QUERY and TERM.
    EXPECT_EQ(names, (std::vector<std::string>{"KILLP", "QUERY", "QUERY", "TERM", "STOP", "STRT"}));
    EXPECT_EQ(fieldOf(sent[0], "target"), "tabload");
    EXPECT_EQ(fieldOf(sent[0], "arg"), "0");
    EXPECT_EQ(fieldOf(sent[3], "sync"), "0");
}

TEST_F(DaemonApi, CommandsCarryTheirFields) {
    startDaemon("on STATUS\n  status state=4 text=ZIBOL is up\n");
    openApi();
    EXPECT_EQ(QRXDSetFlag(5, 2299), 0);
    EXPECT_EQ(QRXDSetLogLevel(4, 1, 2), 0);
    EXPECT_EQ(QRXDSigToProcess(4242, 38), 0);
    EXPECT_EQ(QRXDSigToInstances("logservr", 30), 0);
    EXPECT_NE(QRXDQuery(QRXD_QU_PROCESSNAME, 4242), nullptr);
    EXPECT_EQ(QRXDFreeResource("ALIAS", "_1"), 0);
    EXPECT_EQ(QRXDClearResource("ALIAS", ""), 0);
    EXPECT_EQ(QRXDForce(), 0);
    short state = 0;
    EXPECT_STREQ(QRXDStatus(&state), "ZIBOL is up");
    EXPECT_EQ(qrxdapi_reason, 0);
    EXPECT_EQ(state, QRXD_STATE_ZBLUP);

    std::vector<std::string> sent = commandsSoFar();
    // QRXDSetLogLevel becomes three VALSET commands, one per level; the other eight calls send one
    // command each.
    ASSERT_EQ(sent.size(), 11u);
    // Names only the fields that matter for a command; fields not listed are not compared.
    struct Expect {
        const char* command;
        std::vector<std::pair<const char*, std::string>> fields;
    };
    const std::vector<Expect> expected = {
        {"SETFG", {{"sync", "1"}, {"value", "5"}, {"flag", "2299"}}},
        {"VALSET", {{"qid", "12"}, {"value", "4"}}},
        {"VALSET", {{"qid", "13"}, {"value", "1"}}},
        {"VALSET", {{"qid", "14"}, {"value", "2"}}},
        {"SIGPROC", {{"sync", "0"}, {"arg", "4242"}, {"signal", "38"}, {"target", ""}}},
        {"SIGINST", {{"target", "logservr"}, {"signal", "30"}}},
        {"QUERY", {{"qid", "15"}, {"arg", "4242"}}},
        {"DREGR", {{"sync", "0"}, {"alias", "ALIAS"}, {"appendix", "_1"}}},
        {"DELR", {{"alias", "ALIAS"}, {"appendix", ""}}},
        {"FATAL", {{"sync", "0"}}},
        {"STATUS", {{"sync", "1"}}},
    };
    const std::string me = std::to_string(getpid());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The blank after the name is part of the match, so that a name such as STRT cannot match
        // STRTPRC.
        EXPECT_EQ(sent[i].rfind(std::string("CMD ") + expected[i].command + " ", 0), 0u) << sent[i];
        for (const auto& [key, value] : expected[i].fields) EXPECT_EQ(fieldOf(sent[i], key), value) << sent[i];
        // Type and sender are both the own process id.
        EXPECT_EQ(fieldOf(sent[i], "type"), me);
        EXPECT_EQ(fieldOf(sent[i], "pid"), me);
    }
}

namespace {
// Atomic, because the handler can run while the test is polling the counter.
std::atomic<int> fatherSignals{0};
void onSignal30(int) { ++fatherSignals; }
}  // namespace

// With QRX_PPID set, the sign-on first asks the daemon which program has that process id and sends
// signal 30 if the answer is the main menu. The test gives its own id, so it receives the signal
// itself.
TEST_F(DaemonApi, SignonTellsTheMainMenuThatStartedIt) {
    startDaemon(
        "on QUERY 15\n  reply text=menuwndw\n"
        "on QUERY 15\n  reply text=otherprog\n");
    openApi();
    // The test process plays the parent: its own signal object receives.
    ASSERT_NE(localSignals, nullptr);
    // The handler has to be in place before the sign-on, which sends the signal.
    ASSERT_EQ(localSignals->signal(30, onSignal30), 0);
    setenv("QRX_PPID", std::to_string(getpid()).c_str(), 1);

    EXPECT_EQ(QRXDSignon("tproc"), 0) << qrxdapi_reason;
    // Delivery is not immediate, so the counter is polled for up to 5 s.
    EXPECT_TRUE(zibol::test::waitUntil([] { return fatherSignals.load() == 1; }, 5s));
    EXPECT_EQ(QRXDSignalFather("menuwndw", 30), 8);  // the parent is known as another program now

    std::vector<std::string> sent = commandsSoFar();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("CMD QUERY ", 0), 0u) << sent[0];
    EXPECT_EQ(fieldOf(sent[0], "qid"), "15");
    EXPECT_EQ(fieldOf(sent[0], "arg"), std::to_string(getpid()));
    EXPECT_EQ(sent[1].rfind("CMD REGP ", 0), 0u) << sent[1];
    // Still 1: the refused QRXDSignalFather sent no second signal.
    EXPECT_EQ(fatherSignals.load(), 1);
}

// Compares a genuine client process, whose records carry matching type and process id, with a
// hand-made record in which the two differ.
TEST_F(DaemonApi, DaemonSideCanTellARealSenderFromAForgedOne) {
    startDaemon("");
    zibol::test::Child client(zibol::test::helperPath("api_client"), {"open", "signon", "cli", "ready", "signoff"});
    ASSERT_TRUE(client.wait(20s));
    std::string steps = client.output();
    // One success line for each of open, sign-on, ready and sign-off; "cli" is the name given to
    // the sign-on, not a step.
    EXPECT_EQ(countOf(steps, "rc=0 reason=0"), 4) << steps;
    ASSERT_TRUE(daemon.waitForOutput("CMD DREGP", 10s));
    std::string out = daemon.output();
    size_t regp = out.find("CMD REGP");
    ASSERT_NE(regp, std::string::npos);
    std::string line = out.substr(regp, out.find('\n', regp) - regp);
    EXPECT_EQ(fieldOf(line, "sender"), "ok") << line;
    EXPECT_EQ(fieldOf(line, "pid"), std::to_string(client.pid()));

    // A record that names another process than the one it is typed for.
    QRXOSMessageQueue cmd;
    std::string cmdName = std::string(std::getenv("QRXD_IPC_DIR")) + "/" QRXD_CMD_QUEUE_NAME;
    ASSERT_EQ(cmd.msgget(cmdName.c_str(), 0, nullptr), 0);
    QrxdMsg forged;
    // Zeroes the whole record, so that the fields not set below go out as zeros or empty strings.
    std::memset(&forged, 0, sizeof forged);
    // Type 1 does not match the client's process id in the next field, and this mismatch is what
    // the daemon reports as a bad sender.
    forged.lMsgType = 1;
    forged.lPid = client.pid();
    forged.lLength = QRXD_MSG_LENGTH;
    forged.usCommand = QRXD_CMD_KILLP;
    ASSERT_EQ(WriteMsgPipe(reinterpret_cast<Mesg*>(&forged), cmd), 0);
    ASSERT_TRUE(daemon.waitForOutput("CMD KILLP", 10s));
    out = daemon.output();
    size_t killp = out.find("CMD KILLP");
    line = out.substr(killp, out.find('\n', killp) - killp);
    EXPECT_EQ(fieldOf(line, "sender"), "bad") << line;
}

// The daemon falls asleep on the first TOUCH, so nothing empties the queue during the loop. Of 60
// sends at most 51 may succeed: the one the daemon has already read and those that fit into the
// queue.
TEST_F(DaemonApi, FullCommandQueueFailsTheSendWith905) {
    startDaemon("on TOUCH\n  sleep 3000\n");
    openApi();
    int failed = 0;
    for (int i = 0; i < 60; ++i) {
        if (QRXDTouchFiles() != 0) {
            EXPECT_EQ(qrxdapi_reason, 905);
            ++failed;
        }
    }
    EXPECT_GE(failed, 9);
}

namespace {
std::vector<unsigned short> handledCommands;
// Answers the API's calls inside the process. A REGR gives "IPC/" plus alias and appendix, except
// for MISSING, which is refused; a QUERY gives the number 4; any other command gets an empty reply
// with return code 0.
int daemonSelfHandler(const QrxdMsg* msg, QrxdReply* reply) {
    handledCommands.push_back(msg->usCommand);
    std::memset(reply, 0, sizeof *reply);
    if (msg->usCommand == QRXD_CMD_REGR && std::strcmp(msg->szAlias, "MISSING") == 0) {
        reply->usRc = QRXD_RC_NO_ALIAS;
    } else if (msg->usCommand == QRXD_CMD_REGR) {
        std::string full = std::string("IPC/") + msg->szAlias + msg->szAppendix;
        // Copies at most one byte less than the field; the last byte stays zero from the memset
        // and ends the string.
        std::strncpy(reply->szReturnString, full.c_str(), sizeof reply->szReturnString - 1);
    } else if (msg->usCommand == QRXD_CMD_QUERY) {
        reply->iNumber = 4;
    }
    return 0;
}
}  // namespace

// Inside the daemon its own waited calls are answered by its handler: before
// its queues exist (it resolves their names this way) and without them.
TEST_F(DaemonApi, DaemonsOwnCallsAreAnsweredByItsHandlerWithoutQueues) {
    // QRXDOpen is not called in this test. The handle is pushed by hand, and its name, process id
    // and handler are what make the API treat this process as the daemon.
    ASSERT_EQ(PushPrcHandle(&GlobalQRXDpPrcHandle), 0);
    std::strcpy(GlobalQRXDpPrcHandle->szProcessName, QRXD_DAEMON_PROCESS_NAME);
    GlobalQRXDpPrcHandle->lPid = getpid();
    GlobalQRXDpPrcHandle->pfnCmdHandler = daemonSelfHandler;

    char name[120] = "";
    EXPECT_EQ(QRXDGetName("QRXD_CMD_QUEUE", name, 0, nullptr), 0) << qrxdapi_reason;
    EXPECT_STREQ(name, "IPC/QRXD_CMD_QUEUE");
    // The handler's return code comes back as the reason 903, while the call itself returns 8.
    EXPECT_EQ(QRXDGetName("MISSING", name, 0, "_1"), 8);
    EXPECT_EQ(qrxdapi_reason, 903);
    EXPECT_EQ(QRXDQueryNumber(QRXD_QU_LOGLEVEL), 4);
    EXPECT_EQ(QRXDSetValue(QRXD_QU_LOGLEVEL, 2), 0);
    // The start goes to the daemon's loop through the queue, which needs QRXDOpen.
    EXPECT_EQ(QRXDStart(), 12);
    EXPECT_EQ(qrxdapi_reason, 927);
    // QRXDStart is missing from the list: it was refused for want of a queue and never reached the
    // handler.
    EXPECT_EQ(handledCommands,
              (std::vector<unsigned short>{QRXD_CMD_REGR, QRXD_CMD_REGR, QRXD_CMD_QUERY, QRXD_CMD_VALSET}));
    EXPECT_EQ(PopPrcHandle(&GlobalQRXDpPrcHandle), 0);
    // The stack is empty after the first pop, so a second one fails with the same 917 as a missing
    // sign-on.
    EXPECT_EQ(PopPrcHandle(&GlobalQRXDpPrcHandle), 8);
    EXPECT_EQ(qrxdapi_reason, 917);
}
