// The log server client against a stand-in log server (zarusrv, built on the
// library's own server-side queue functions) in an instance with a stand-in
// daemon: the records as the server receives them, the limits of the
// customization text and of the user id, the replies, and the retries against a
// full queue.
#include <sys/stat.h>

#include <regex>
#include <string>

#include "logtest.h"

using namespace logtest;
using namespace std::chrono_literals;

namespace {

class ZaruClient : public zibol::test::InstanceTest {
protected:
    void startServer(const std::vector<std::string>& args = {}) {
        daemon = zibol::test::Child(zibol::test::helperPath("logdaemon"), {"zibolsys", inst.logDir()});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s)) << daemon.output();
        server = zibol::test::Child(zibol::test::helperPath("zarusrv"), args);
        ASSERT_TRUE(server.waitForOutput("ready", 20s)) << server.output();
    }
    // The server's line of the record of the given type that arrived n-th (from 0).
    std::string received(int type, int n = 0) {
        std::string out = server.output();
        std::string key = "REC type=" + std::to_string(type) + " ";
        size_t pos = 0;
        for (int i = 0;; ++i) {
            pos = out.find(key, pos);
            if (pos == std::string::npos) return "";
            if (i == n) return out.substr(pos, out.find('\n', pos) - pos);
            ++pos;
        }
    }
    std::vector<TraceRecord> base() { return traceRecords(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc")); }

    zibol::test::Child daemon, server;
};

}  // namespace

TEST_F(ZaruClient, CustomizationTextUpToTheLargestQueueMessageIsSentAndLongerIsRefused) {
    startServer();
    ProbeRun run = runProbe({"daemon", "custopen", "custwrite", "65382", "custwrite", "65383", "custcommit",
                             "custrollback"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\ncustopen 0\ncustwrite 0\ncustwrite 8\ncustcommit 0\ncustrollback 0\n");
    ASSERT_TRUE(server.waitForOutput("REC type=6 ", 10s)) << server.output();
    std::string write = received(8);
    EXPECT_NE(write.find("length=65535 lengthfield=65535 origin=LOCAL"), std::string::npos) << write;
    EXPECT_NE(write.find("program=CUSTM function=probeFunction textlength=65382 nul=1"), std::string::npos) << write;
    EXPECT_EQ(received(8, 1), "");  // the longer one never reached the queue
    EXPECT_NE(received(7).find("length=152 lengthfield=152"), std::string::npos) << received(7);
    EXPECT_NE(received(5).find("length=152"), std::string::npos);
}

TEST_F(ZaruClient, UserLogRecordCarriesTheActionCodeAndTheFirstEightCharactersOfTheUser) {
    startServer();
    ProbeRun run = runProbe({"daemon", "userlog", "150", "ninechars", "logon ok", "userlog", "0", "operator",
                             "no action", "userlog", "52", "op", "unlisted"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\nuserlog 0\nuserlog 0\nuserlog 0\n");
    ASSERT_TRUE(server.waitForOutput("text=unlisted", 10s)) << server.output();
    std::regex pidField(R"( pid=(\d+) .* userpid=(\d+) )");
    std::string first = received(3, 0);
    EXPECT_NE(first.find("length=460 lengthfield=460"), std::string::npos) << first;  // 452 + 8
    EXPECT_NE(first.find("program=MENU function=probeFunction code=LN user=ninechar index=150"), std::string::npos)
        << first;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, pidField)) << first;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_NE(received(3, 1).find("code= user=operator index=0 "), std::string::npos) << received(3, 1);
    EXPECT_NE(received(3, 2).find("code= user=op index=52 "), std::string::npos) << received(3, 2);
}

// A posted record's caller goes on before the server has answered (the probe
// only signals the server after the call returned); the next record first
// takes the owed reply, so the replies stay one at a time and each call gets
// its own.
TEST_F(ZaruClient, APostedUserLogRecordIsAnsweredLaterAndTheNextRecordTakesTheOwedReplyFirst) {
    const std::string fifo = inst.logDir() + "/holdreply";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    startServer({"holdreply", fifo});
    ProbeRun run = runProbe({"daemon", "userlogposted", "1", "first", "added", "signal", fifo, "userlog", "2",
                             "second", "deleted", "userlogposted", "5", "third", "put"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\nuserlogposted 0\nsignal 0\nuserlog 0\nuserlogposted 0\n");
    ASSERT_TRUE(server.waitForOutput("text=put", 10s)) << server.output();
    EXPECT_NE(server.output().find("released 1"), std::string::npos) << server.output();
    EXPECT_NE(received(3, 0).find("code=AA user=first index=1 "), std::string::npos) << received(3, 0);
    EXPECT_NE(received(3, 1).find("code=AD user=second index=2 "), std::string::npos) << received(3, 1);
    EXPECT_NE(received(3, 2).find("code=AP user=third index=5 "), std::string::npos) << received(3, 2);
    EXPECT_TRUE(withText(base(), "RC received from server is NOT OK ").empty());
}

// The return queue is found through the daemon once: every later reply is
// read from the queue already opened, without an exchange with the daemon.
TEST_F(ZaruClient, TheReturnQueueIsAskedOfTheDaemonOnceAndEachRecordGetsItsReply) {
    startServer();
    ProbeRun run = runProbe({"daemon", "userlog", "1", "first", "added", "userlogposted", "2", "second", "deleted",
                             "custopen", "userlog", "5", "third", "put"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\nuserlog 0\nuserlogposted 0\ncustopen 0\nuserlog 0\n");
    ASSERT_TRUE(server.waitForOutput("text=put", 10s)) << server.output();
    const std::string asked = daemon.output();
    size_t lookups = 0;
    for (size_t at = asked.find("REGR LOG_RET_QUEUE"); at != std::string::npos;
         at = asked.find("REGR LOG_RET_QUEUE", at + 1))
        ++lookups;
    // One for the server's create, one for the probe's first reply.
    EXPECT_EQ(lookups, 2u) << asked;
    EXPECT_TRUE(withText(base(), "Cannot use the return queue ").empty());
}

// Posted message log records and counters reach the server in their order,
// each answered: the next record takes the owed reply first, so no reply is
// left over for another request.
TEST_F(ZaruClient, PostedMessageLogRecordsAndCountersReachTheServerInOrderAndEachReplyIsTaken) {
    startServer();
    ProbeRun run = runProbe({"daemon", "msglogposted", "10", "1", "counterposted", "1", "msglogposted", "20", "0",
                             "custopen", "msglog", "30", "0"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\nmsglogposted 0\ncounterposted 0\nmsglogposted 0\ncustopen 0\nmsglog 0\n");
    ASSERT_TRUE(server.waitForOutput("REC type=1 ", 10s)) << server.output();
    const std::string out = server.output();
    const size_t first = out.find("REC type=1 "), counter = out.find("REC type=11 "), second = out.find("REC type=1 ", first + 1);
    ASSERT_NE(counter, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, counter);
    EXPECT_LT(counter, second);
    EXPECT_NE(out.find("REC type=7 ", second), std::string::npos) << out;
}

TEST_F(ZaruClient, MessageLogSendsTheBufferUpToItsTextAndNullIsRefused) {
    startServer();
    ProbeRun run = runProbe({"daemon", "msglog", "100", "1", "msglog", "30000", "0"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\nmsglog 0\nmsglog 8\n");  // 30000 lies beyond the 32468-byte buffer
    ASSERT_TRUE(server.waitForOutput("REC type=1 ", 10s)) << server.output();
    std::string rec = received(1);
    EXPECT_NE(rec.find("length=4719 lengthfield=4719"), std::string::npos) << rec;  // 152 + 4467 + 100
    EXPECT_NE(rec.find("program=QMGT_ function= flag=1 textlength=100 kindbyte=1 msgid=MESSAGE-ID-16CHR"),
              std::string::npos)
        << rec;
}

TEST_F(ZaruClient, AnUnknownTypeReplyGivesTheCallerZero) {
    startServer();
    ProbeRun run = runProbe({"daemon", "counter", "5"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\ncounter 0\n");
    EXPECT_NE(received(11).find("length=152 lengthfield=152 origin=LOCAL"), std::string::npos) << received(11);
    EXPECT_NE(received(11).find("counter=5"), std::string::npos) << received(11);
    EXPECT_EQ(withText(base(), "Info received for type error").size(), 1u);
    auto notOk = withText(traceRecords(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc")),
                          "RC received from server is NOT OK ");
    ASSERT_EQ(notOk.size(), 1u);
    EXPECT_NE(notOk[0].line1.find("       8 \r\n"), std::string::npos) << notOk[0].line1;  // the code as reason
}

TEST_F(ZaruClient, StopAndSaveRequestsAwaitNoReply) {
    startServer();
    ProbeRun run = runProbe({"daemon", "savelog", "stop", "custopen"}, {}, 30s);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\nsavelog 0\nstop 0\ncustopen 0\n");  // the queue opens again after the save
    ASSERT_TRUE(server.waitForOutput("REC type=7 ", 10s)) << server.output();
    EXPECT_NE(received(12).find("length=152"), std::string::npos);
    EXPECT_NE(received(0).find("length=152"), std::string::npos);
}

TEST_F(ZaruClient, AgainstAFullQueueEachRecordCostsTenTriesAndEndsInQueueIsFull) {
    startServer({"full"});
    long long start = zibol::test::nowMs();
    // The tries 10 ms apart instead of 100 (QRX_ZARU_SEND_RETRY_MS).
    ProbeRun run = runProbe({"daemon", "custopen", "custopen"}, {"QRX_ZARU_SEND_RETRY_MS=10"});
    long long took = zibol::test::nowMs() - start;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\ncustopen 4\ncustopen 4\n");
    EXPECT_GE(took, 180);  // two records of ten tries 10 ms apart
    // The second fails for the same cause: traced once.
    EXPECT_EQ(withText(base(), "Cannot write; queue is full").size(), 1u);
}

// While the server is down every record fails at once; the base trace tells
// the cause once, not once per record.
TEST_F(ZaruClient, WithoutTheServerEachRecordFailsAtOnceAndTheCauseIsTracedOnce) {
    daemon = zibol::test::Child(zibol::test::helperPath("logdaemon"), {"zibolsys", inst.logDir()});
    ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
    ProbeRun run = runProbe({"daemon", "custopen", "custopen", "custopen"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "daemon 0\ncustopen 8\ncustopen 8\ncustopen 8\n");
    EXPECT_EQ(withText(base(), "Cannot open queue; name=").size(), 1u);
    EXPECT_EQ(withText(base(), "Cannot write to queue; called by logprobe").size(), 1u);
}
