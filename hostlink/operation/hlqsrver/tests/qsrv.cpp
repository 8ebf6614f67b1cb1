// The host link's queue request servers in a running instance shared by the
// suite, driven by requestor processes: start and ready report, the queue
// requests and their results, the message a killed requestor held, the end
// of a killed requestor's request that is no other requestor's, attach
// failures, refused requests (foreign queues, unknown codes); and the trace
// writer. The stop tool and a server that dies are in qsrvend.cpp.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osfacet/osbase.h"
#include "qsrvsetup.h"
#include "tcpsetup.h"

namespace {

using namespace hlqsrver_test;

class QueueServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = new zibol::test::Instance;
        running = new zibol::test::RunningInstance(*inst);
        const std::string why = running->start(options());
        ASSERT_EQ(why, "");
        holder = new Child(helperPath("actholder"), {});
        ASSERT_TRUE(holder->waitForOutput("ACT created", 60s)) << holder->output();
    }
    static void TearDownTestSuite() {
        if (holder) {
            holder->kill(SIGTERM);
            holder->wait(30s);
        }
        delete holder;
        if (running) running->stop();
        delete running;
        delete inst;
        holder = nullptr;
        running = nullptr;
        inst = nullptr;
    }
    // What a test before left in the queues (a forged row among them) is not
    // this one's.
    void SetUp() override { ASSERT_EQ(hltcin_test::clearMessages(), ""); }
    static std::string programTrace() { return slurp(inst->logDir() + "/Traces/ZBLLink/qrxzlink.trc"); }
    static std::string diagnosis() { return running->diagnosis(); }

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static Child* holder;
};
zibol::test::Instance* QueueServerTest::inst = nullptr;
zibol::test::RunningInstance* QueueServerTest::running = nullptr;
Child* QueueServerTest::holder = nullptr;

TEST_F(QueueServerTest, BothServersRunWithTheirControlSegmentAndServeUnderTheirOwnName) {
    for (const char* side : {"ozworcontrolsegment", "ozwoscontrolsegment"}) {
        void* h = nullptr;
        void* address = nullptr;
        ASSERT_EQ(OsGetNamedSharedMem((inst->prefix() + "/" + side).c_str(), &address, &h), 0) << side;
        EXPECT_EQ(OsNamedSharedMemSize(h), 112);
        const int pid = static_cast<int>(static_cast<OzwQmSrvControlSegment*>(address)->serverPid);
        const std::vector<std::string> args = zibol::test::RunningInstance::argumentsOf(pid);
        ASSERT_EQ(args.size(), 2u) << side;
        EXPECT_EQ(args[1], side[4] == 'r' ? "OZWSND1" : "OZWASI1");
        OsFreeNamedSharedMem(&h);
    }
    const std::string trace = programTrace();
    EXPECT_NE(trace.find("hlqsrver OZWSND1 succ. attached to qmgt"), std::string::npos) << trace;
    EXPECT_NE(trace.find("hlqsrver OZWASI1 succ. attached to qmgt"), std::string::npos) << trace;
    // The segments are for the instance's group only (mode 0660): a process
    // outside it cannot map them.
    int found = 0;
    for (const auto& e : std::filesystem::directory_iterator(inst->root() + "/obj")) {
        const std::string name = e.path().filename();
        if (name.find("ozworcontrolsegment") == std::string::npos && name.find("ozwoscontrolsegment") == std::string::npos)
            continue;
        ++found;
        struct stat st{};
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
    EXPECT_EQ(found, 2);
}

TEST_F(QueueServerTest, QueueRequestsAndTheirResults) {
    Requestor r("hlreq1");
    ASSERT_EQ(r.ask("init ASP1"), "0");
    ASSERT_EQ(r.ask("attach"), "0");
    EXPECT_EQ(r.ask("get API_IN"), "4 119 -") << "an empty queue";
    EXPECT_EQ(r.ask("count API_IN"), "0");

    // GET, then ROUTE, DELETE or FREE: each leaves nothing held.
    const std::string first = putMessage("API_IN", "first");
    std::string got = r.ask("get API_IN");
    EXPECT_EQ(got, "0 0 " + first);
    EXPECT_EQ(r.ask("held"), first + " API_IN");
    EXPECT_EQ(r.ask("free"), "0 0");
    EXPECT_EQ(r.ask("held"), "- -");
    EXPECT_EQ(r.ask("get API_IN"), "0 0 " + first);
    EXPECT_EQ(r.ask("delete API_IN"), "0 0");
    EXPECT_EQ(r.ask("held"), "- -");
    EXPECT_EQ(rowsIn("API_IN"), 0);
    const std::string second = putMessage("API_IN", "second");
    EXPECT_EQ(r.ask("get API_IN"), "0 0 " + second);
    EXPECT_EQ(r.ask("route API_IN"), "0");
    EXPECT_EQ(r.ask("held"), "- -");
    EXPECT_EQ(rowsIn("API_IN"), 0);

    // Every message in use: none to count, and the diagnosis log says so.
    putMessage("API_IN", "third");
    ASSERT_EQ(r.ask("get API_IN").substr(0, 2), "0 ");
    EXPECT_EQ(r.ask("count API_IN"), "0");
    EXPECT_NE(diagnosis().find("QRX8650W: Every message of the queue API_IN is in use."), std::string::npos);
    // The count's answer replaced the message in the buffer: the detach frees it.
    EXPECT_EQ(r.ask("detach"), "0");
    ASSERT_EQ(r.ask("attach"), "0");
    EXPECT_EQ(r.ask("count API_IN"), "1");

    // A row changed outside the system.
    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    rdx::Statement change("UPDATE QRXQTAB1 SET MSGOK = 'FORGED' WHERE MSGQUEUE = 'API_IN'");
    ASSERT_EQ(change.execute(), 0);
    ASSERT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXQMSGC");
    got = r.ask("get API_IN");
    EXPECT_EQ(got.substr(0, 6), "8 215 ") << got;
    EXPECT_NE(diagnosis().find("in the queue API_IN failed its row checksum"), std::string::npos) << diagnosis();

    EXPECT_EQ(r.ask("detach"), "0");
}

TEST_F(QueueServerTest, ADatabaseConflictIsSentOnceMore) {
    Requestor r("hlreq3");
    ASSERT_EQ(r.ask("init ASP1"), "0");
    ASSERT_EQ(r.ask("attach"), "0");
    const std::string mrn = putMessage("API_IN", "routed after a conflict");
    ASSERT_EQ(r.ask("get API_IN"), "0 0 " + mrn);
    // The next commit of the instance (the ROUTE's) ends with -911.
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, -911, 1), 0);
    const size_t before = programTrace().size();
    EXPECT_EQ(r.ask("route API_IN"), "0");
    rdx::fault::clearCallResult(rdx::fault::Call::Commit);
    const std::string trace = programTrace().substr(before);
    size_t repeats = 0;
    for (size_t at = trace.find("QRX8111W"); at != std::string::npos; at = trace.find("QRX8111W", at + 1)) ++repeats;
    EXPECT_EQ(repeats, 1u) << trace;
    EXPECT_EQ(rowsIn("API_IN"), 0);
    EXPECT_EQ(r.ask("detach"), "0");
}

TEST_F(QueueServerTest, ForeignQueuesAndUnknownRequestsAreRefused) {
    Requestor r("hlreq2");
    ASSERT_EQ(r.ask("init ASP2"), "0");
    ASSERT_EQ(r.ask("attach"), "0");
    putMessage("API_IN", "of ASP1");
    // API_IN is ASP1's: refused before queue management sees it.
    const std::string qmgtBefore = running->trace("QMGT/qrxqmgt.trc");
    EXPECT_EQ(r.ask("get API_IN"), "8 0 -");
    EXPECT_EQ(r.ask("raw 2"), "0 8 101");
    EXPECT_EQ(running->trace("QMGT/qrxqmgt.trc").size(), qmgtBefore.size());
    EXPECT_NE(programTrace().find("for queue API_IN refused: not a queue of the ASP"), std::string::npos);
    // Its own queue and the host link control queue are served.
    EXPECT_EQ(r.ask("get REPAIR"), "4 119 -");
    EXPECT_EQ(r.ask("get ZLIN"), "4 119 -");

    // A code of no request: traced as unknown, nothing run, the next served.
    EXPECT_EQ(r.ask("raw 9").substr(0, 2), "0 ");
    EXPECT_NE(programTrace().find("unknown for OZWSND1"), std::string::npos);
    Requestor other("hlreq3");
    ASSERT_EQ(other.ask("init ASP3"), "0");
    EXPECT_EQ(other.ask("attach"), "0");
    EXPECT_EQ(other.ask("get ARCHIVE"), "4 119 -");
    EXPECT_EQ(other.ask("detach"), "0");
    EXPECT_EQ(r.ask("detach"), "0");
}

TEST_F(QueueServerTest, AMessageOfAKilledRequestorIsFreeAgainAfterItsNextStart) {
    const std::string mrn = putMessage("REPAIR", "held by a requestor that is killed");
    {
        Requestor r("hlreq2");
        ASSERT_EQ(r.ask("init ASP2"), "0");
        ASSERT_EQ(r.ask("attach"), "0");
        ASSERT_EQ(r.ask("get REPAIR"), "0 0 " + mrn);
        r.child().kill(SIGKILL);
        r.child().wait(30s);
    }
    // The same requestor starts again: the server frees what the first held.
    Requestor again("hlreq2");
    ASSERT_EQ(again.ask("init ASP2"), "0");
    ASSERT_EQ(again.ask("attach"), "0");
    EXPECT_EQ(again.ask("get REPAIR"), "0 0 " + mrn);
    EXPECT_EQ(again.ask("delete REPAIR"), "0 0");
    EXPECT_EQ(again.ask("detach"), "0");
    EXPECT_EQ(rowsIn("REPAIR"), 0);
}

// The request processor of queue management that serves the outbound server:
// stopped, it holds the server in the middle of a request.
int outboundProcessor() {
    for (int pid : zibol::test::RunningInstance::pidsOf("qrequest")) {
        const std::vector<std::string> args = zibol::test::RunningInstance::argumentsOf(pid);
        if (args.size() > 5 && args[5] == "OZWSND1") return pid;
    }
    return -1;
}

TEST_F(QueueServerTest, ARequestorKilledInItsRequestLeavesItsEndToNoOtherRequestor) {
    const std::string mrn = putMessage("REPAIR", "for the requestor after the killed one");
    const int processor = outboundProcessor();
    ASSERT_GT(processor, 0);
    void* shm = nullptr;
    void* address = nullptr;
    ASSERT_EQ(OsGetNamedSharedMem((inst->prefix() + "/ozworcontrolsegment").c_str(), &address, &shm), 0);
    const auto* control = static_cast<const OzwQmSrvControlSegment*>(address);
    void* finished = nullptr;
    ASSERT_EQ(OsOpenEventSem(&finished, (inst->prefix() + "/ozworrequfinissema").c_str()), 0);
    struct Release {
        int processor;
        void** shm;
        void** finished;
        ~Release() {
            kill(processor, SIGCONT);
            OsCloseEventSem(finished);
            OsFreeNamedSharedMem(shm);
        }
    } release{processor, &shm, &finished};

    Requestor dying("hlreq1"), next("hlreq2");
    ASSERT_EQ(dying.ask("init ASP1"), "0");
    ASSERT_EQ(dying.ask("attach"), "0");
    ASSERT_EQ(next.ask("init ASP2"), "0");
    ASSERT_EQ(next.ask("attach"), "0");

    // The first requestor dies while the server runs its request.
    const std::string taken = "QMSRVREQ_QMGTREQUEST for OZWSND1";
    const size_t before = zibol::test::count(programTrace(), taken);
    ASSERT_EQ(kill(processor, SIGSTOP), 0);
    dying.child().send("count API_IN");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(programTrace(), taken) > before; }, 30s));
    dying.child().kill(SIGKILL);
    ASSERT_TRUE(dying.child().wait(30s));

    // The next one takes the freed turn and posts its own request before the
    // server ends the dead one's.
    next.child().send("get REPAIR");
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            return control->requestorPid == static_cast<uint32_t>(next.child().pid()) &&
                   OsWaitEventSem(finished, 0) == QRX_OS_TIMEOUT;
        },
        30s));
    ASSERT_EQ(kill(processor, SIGCONT), 0);
    ASSERT_TRUE(next.child().waitForOutput("get ", 30s));
    const std::string out = next.child().output();
    const size_t at = out.find("get ");
    EXPECT_EQ(out.substr(at, out.find('\n', at) - at), "get 0 0 " + mrn) << "its own answer, not the dead one's end";
    EXPECT_EQ(next.ask("held"), mrn + " REPAIR");
    EXPECT_EQ(next.ask("delete REPAIR"), "0 0");
    EXPECT_EQ(next.ask("detach"), "0");
    EXPECT_EQ(rowsIn("REPAIR"), 0);
    // The killed one's connection counts until its ASP attaches again.
    Requestor again("hlreq1");
    ASSERT_EQ(again.ask("init ASP1"), "0");
    ASSERT_EQ(again.ask("attach"), "0");
    EXPECT_EQ(again.ask("detach"), "0");
}

TEST_F(QueueServerTest, AttachFailuresLeaveNothingOpenAndReachNoServer) {
    // A client segment of that name exists already.
    {
        Requestor r("hlreq4");
        ASSERT_EQ(r.ask("init ASP4"), "0");
        ASSERT_EQ(r.ask("occupy"), "0");
        const std::string before = programTrace();
        EXPECT_EQ(r.ask("attach"), "108");
        EXPECT_EQ(programTrace().substr(before.size()).find("QMSRVREQ_ATTACH"), std::string::npos);
        ASSERT_EQ(r.ask("release"), "0");
        EXPECT_EQ(r.ask("attach"), "0");
        EXPECT_EQ(r.ask("detach"), "0");
    }
    // A semaphore that cannot be opened: 110, and the client segment is gone again.
    {
        Requestor r("hlreq4");
        ASSERT_EQ(r.ask("init ASP4"), "0");
        ASSERT_EQ(r.ask("spoil 2"), "0");
        EXPECT_EQ(r.ask("attach"), "110");
        EXPECT_EQ(r.ask("segment"), "gone") << "the client segment is released again";
    }
    // No server of that name.
    Requestor r("hlreq4");
    ASSERT_EQ(r.ask("init ASP4"), "0");
    ASSERT_EQ(r.ask("spoil 4"), "0");
    EXPECT_EQ(r.ask("attach"), "104");
}

// The trace writer: dump lines and the control codes.
TEST(QueueServerTrace, DumpLinesAndControlCodes) {
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i < 10 ? 'A' + i : i);
    const std::string line = OzwHexLine(bytes, 16, 0);
    ASSERT_EQ(line.size(), 60u);
    EXPECT_EQ(line.substr(0, 8), "41424344");
    EXPECT_EQ(line.substr(10, 8), "45464748");
    EXPECT_EQ(line[40], '*');
    EXPECT_EQ(line[59], '*');
    EXPECT_EQ(line.substr(42, 16), "ABCDEFGHIJ......");
    const std::string shortLine = OzwHexLine(bytes + 16, 4, 0);
    EXPECT_EQ(shortLine.substr(0, 8), "10111213");
    EXPECT_EQ(shortLine.substr(10, 8), "        ");
    const unsigned char ebcdic[] = {0xC1, 0x81, 0xF1, 0x40, 0x00};
    EXPECT_EQ(std::string(OzwHexLine(ebcdic, 5, 1)).substr(42, 5), "Aa1 .");

    EXPECT_EQ(OzwTraceControl(1), 0) << "the previous mode";
    EXPECT_EQ(OzwTraceControl(2), 1);
    EXPECT_EQ(OzwTraceControl(5), 4);
    EXPECT_EQ(OzwTraceControl(77), 77);
    testing::internal::CaptureStdout();
    std::strcpy(OzwTraceProgram, "ozwqosrv");
    EXPECT_EQ(OzwTraceControl(3), 4);
    EXPECT_EQ(OzwTraceControl(5), 3);
    OzwTraceArea("ControlSeg", "a title", bytes, 20, 0);
    EXPECT_EQ(OzwTraceControl(4), 3);
    OzwTraceArea("ControlSeg", "not written", bytes, 20, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Trace of Program 'ozwqosrv'\nTrace start on "), 0u) << out;
    EXPECT_NE(out.find("ControlSeg 000000  41424344"), std::string::npos) << out;
    EXPECT_NE(out.find("ControlSeg 000010  10111213"), std::string::npos) << out;
    EXPECT_EQ(out.find("not written"), std::string::npos);
    EXPECT_EQ(OzwTraceControl(0), 1);
}

}  // namespace
