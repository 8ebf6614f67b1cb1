// A message from a sending ASP through the outbound layers and the APPC
// transport hlapou to hlapin, started by the transaction program starter, and
// up the inbound layers into the receive queue of the partner ASP; the routes
// between APPC and TCP/IP; hlapin against allocators that send what no
// partner sends. Both ASPs are of one instance: the node names itself as the
// partner node, reached as the symbolic destination NODEB and over TCP/IP at
// 127.0.0.1.
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"
#include "ctltabls/btrecords.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnksvc/hlnksvc.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "tcpsetup.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"
#include "testsupport/running.h"

namespace {

using hltcin_test::columnsIn;
using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::waitUntil;

// The whole field is zeroed first and at most width - 1 bytes are copied, so the field always ends
// in a zero byte and a longer value is cut without notice. Zeroing also matters when a record is
// used again: after "ASPA1" no remainder of an earlier, longer name is left behind it.
void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
// Takes the width from the field itself, so the argument must be a character array; for a pointer
// sizeof would give the size of the pointer.
#define SET(field, value) set(field, sizeof field, value)

using zibol::test::slurp;

// Returned by reference so that SetUpTestSuite can assign the path. It must do so before the
// instance starts, because fillDefinitions writes the path into the local definition.
std::string& traceDir() {
    static std::string dir;
    return dir;
}
// Chosen in SetUpTestSuite before the instance starts: fillDefinitions stores it as the node's
// message port and the dispatcher is started on the same number, also when a test starts it again.
int tcpPort = 0;

// Every trace file of the conversations, in one text.
std::string traces() {
    // A directory that is not there gives an empty text instead of an exception, as this is mostly
    // evaluated to explain a failed assertion. The files come in the order the directory yields
    // them, so a test may look for a text but not rely on which file comes first.
    std::string all;
    if (std::filesystem::exists(traceDir()))
        for (const auto& e : std::filesystem::directory_iterator(traceDir()))
            all += "==== " + e.path().filename().string() + "\n" + slurp(e.path());
    return all;
}

// Called at the start of a test that searches the traces, since a line left by an earlier
// conversation would satisfy the search as well.
void clearTraces() {
    for (const auto& e : std::filesystem::directory_iterator(traceDir())) std::filesystem::remove(e.path());
}

std::string ownAccount();

// Runs as the afterFill step of the instance's start. An empty text means success; otherwise the
// text names the step that failed, with its return code where there is one, and the suite's start
// assertion shows it.
std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    SET(local.nodeName, "NODEB");
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    // The access list, the trace directory and the two trace levels are set after PutLocalDef has
    // taken the record, so they are handed over only by SaveInboundTrace.
    SET(local.msgAccessList, "#");
    std::snprintf(local.traceDirectory, sizeof local.traceDirectory, "%s/", traceDir().c_str());
    local.tciTraceLevel = 5;
    local.tpiTraceLevel = 5;
    if (int32_t rc = SaveInboundTrace(&local); rc != 0) return "SaveInboundTrace " + std::to_string(rc);
    ACT_ISC_ENTRY node{};
    SET(node.partnerNode, "NODEB");
    SET(node.symbolicDestination, "NODEB");
    SET(node.hostName, "127.0.0.1");
    node.msgPort = static_cast<uint16_t>(tcpPort);
    // A user id without a password: the allocate has security "SAME", so the
    // conversation user hlapin is given is this process's account, which is
    // therefore the node's conversation user.
    SET(node.csi[0].userId, ownAccount().c_str());
    if (int32_t rc = AddNodeDef(&node); rc != 0) return "AddNodeDef " + std::to_string(rc);
    // This one record serves ASPA1, ASPA3 and ASPA2 in turn. What is not set again carries over:
    // partner node, autoStart, transferFormat, textEncoding and traceLevel stay those of ASPA1. A
    // field added for one ASP therefore reaches the ones defined below it too.
    ACT_ASP_ENTRY a{};
    SET(a.localAsp, "ASPA1");
    SET(a.sendQueue[0], "API_IN");
    SET(a.partnerAsp, "ASPB1");
    SET(a.partnerNode, "NODEB");
    SET(a.alarmName, "ZLALARM1");
    a.prefConnection = 1;
    a.autoStart = 1;
    a.transferFormat = 'N';
    a.textEncoding = 'E';
    a.traceLevel = 5;
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    // ASPA3 prefers TCP/IP, from the queue SWIN (waiting in ROUTER), to ASPB3.
    SET(a.localAsp, "ASPA3");
    SET(a.sendQueue[0], "SWIN");
    SET(a.ackWaitQueue, "ROUTER");
    SET(a.partnerAsp, "ASPB3");
    SET(a.alarmName, "ZLALARM4");
    // 2 prefers TCP/IP and 1 prefers APPC; the other transport is the alternate route that
    // EachTransportIsTheOthersAlternateRoute provokes.
    a.prefConnection = 2;
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    // ASPA2 sends from SWIN and waits for the reports in ROUTER (routed on to
    // REPAIR); its partner ASPB2 receives into TXIN and sends from API_IN.
    SET(a.localAsp, "ASPA2");
    SET(a.sendQueue[0], "SWIN");
    SET(a.ackWaitQueue, "ROUTER");
    SET(a.receiveQueue, "TXIN");
    SET(a.partnerAsp, "ASPB2");
    SET(a.alarmName, "ZLALARM2");
    // Has to be set back, as the record still holds the 2 of ASPA3.
    a.prefConnection = 1;
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    ACT_ASP_ENTRY b2{};
    SET(b2.localAsp, "ASPB2");
    SET(b2.receiveQueue, "TXIN");
    SET(b2.sendQueue[0], "API_IN");
    SET(b2.partnerAsp, "ASPA2");
    SET(b2.partnerNode, "NODEB");
    SET(b2.alarmName, "ZLALARM3");
    b2.prefConnection = 1;
    b2.autoStart = 1;
    b2.transferFormat = 'N';
    b2.textEncoding = 'A';
    b2.userExitFlag1 = 1;
    if (int32_t rc = AddASPDef(&b2); rc != 0) return "AddASPDef " + std::to_string(rc);
    ACT_ASP_ENTRY b3{};
    SET(b3.localAsp, "ASPB3");
    SET(b3.receiveQueue, "TXIN");
    SET(b3.partnerAsp, "ASPA3");
    SET(b3.partnerNode, "NODEB");
    b3.prefConnection = 2;
    b3.autoStart = 1;
    if (int32_t rc = AddASPDef(&b3); rc != 0) return "AddASPDef " + std::to_string(rc);
    ACT_ASP_ENTRY b{};
    SET(b.localAsp, "ASPB1");
    SET(b.receiveQueue, "TXIN");
    SET(b.partnerAsp, "ASPA1");
    SET(b.partnerNode, "NODEB");
    b.prefConnection = 1;
    b.autoStart = 1;
    if (int32_t rc = AddASPDef(&b); rc != 0) return "AddASPDef " + std::to_string(rc);
    // The definitions are committed before the routes are begun on a new connection, so an error
    // in addRoutes cannot take them back.
    if (rdx::commitWork() != 0) return "commit of the definitions";
    rdx::disconnect("QRXCNTRL");
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    std::string routes = hltcin_test::addRoutes();
    // The routes are committed only if addRoutes reported nothing; its text, or that of a failed
    // commit, becomes the result.
    if (routes.empty() && rdx::commitWork() != 0) routes = "commit of the routes";
    rdx::disconnect("QRXCNTRL");
    return routes;
}

// A message of these tests, its MRN counted from "APPCSEND".
std::string appcMessage(const char* queue, const char* text, const char* ack = "", const char* key3 = "",
                        int16_t netw = 0) {
    return hltcin_test::putMessage(queue, text, ack, key3, netw, "APPCSEND");
}

// The account of the effective user, cut to 8 characters: "linkoperator" becomes "linkoper". The
// node definition and the texts expected in the traces both use this value, so they agree on the
// cut. Empty if the user has no passwd entry.
std::string ownAccount() {
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? std::string(pw->pw_name).substr(0, 8) : "";
}

// An allocator of its own for hlapin: the records it sends as they stand.
struct Allocator {
    // The name is copied into 9 zeroed bytes, at most 8 of them, and so stays terminated. The
    // allocate is tried only after a successful initialisation, and rc keeps the first failure;
    // the tests check it before they send.
    explicit Allocator(const char* destination = "NODEB") {
        unsigned char name[9] = {};
        std::strncpy(reinterpret_cast<char*>(name), destination, 8);
        rc = sna.cpicInitConv(name);
        if (rc == 0) rc = sna.cpicAllocate(10);
    }
    // The length passed to CPI-C is that of the vector, whatever the LL in its first two bytes
    // says. This is what lets a test send a record whose LL is wrong.
    long send(const std::vector<unsigned char>& record) {
        long rts = 0;
        return sna.cpicSend(const_cast<unsigned char*>(record.data()), static_cast<long>(record.size()), &rts, 10);
    }
    long confirm() {
        long rts = 0;
        return sna.cpicConfirm(&rts, 10);
    }
    QRXSNA sna;
    long rc = -99;
};

// Builds a record of LL, id and data, both numbers with the high byte first. LL counts its own two
// bytes and the two of the id: 5 data bytes under id 0x0102 give 00 09 01 02 and the data, and
// 32744 data bytes give LL 7FEC. LL has 16 bits, so data must not exceed 65531 bytes.
std::vector<unsigned char> record(uint16_t id, std::vector<unsigned char> data = {}) {
    std::vector<unsigned char> s = {static_cast<unsigned char>((data.size() + 4) >> 8),
                                    static_cast<unsigned char>(data.size() + 4), static_cast<unsigned char>(id >> 8),
                                    static_cast<unsigned char>(id)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// The instance and its helper processes are built once for the suite and held in static members,
// as starting them takes long compared with a test. A test that stops a process or changes the
// node's slot must put it back, or the tests after it meet a changed environment.
class AppcConversation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = new zibol::test::Instance;
        std::filesystem::copy_file(HLUXSMPL_PATH, inst->dataDir() + "/libhluxsmpl.so",
                                   std::filesystem::copy_options::overwrite_existing);
        // The port and the trace directory come before running->start, whose afterFill step writes
        // both into the definitions.
        tcpPort = zibol::test::freePort();
        traceDir() = inst->root() + "/hltrace";
        std::filesystem::create_directories(traceDir());
        running = new zibol::test::RunningInstance(*inst);
        zibol::test::RunningOptions o;
        o.hostLinkServers = true;
        o.processes.push_back({"actholder", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
        o.processes.push_back({"hlsend", zibol::test::kSignOnOnly, HLSEND_PATH, ""});
        o.processes.push_back({"hltcin", zibol::test::kSignOnOnly, HLTCIN_PATH, ""});
        o.processes.push_back({"hlapin", zibol::test::kSignOnOnly, HLAPIN_PATH, ""});
        o.afterFill = fillDefinitions;
        ASSERT_EQ(running->start(o), "");
        // Stays up for the whole suite: the short-lived actholder children that the tests start
        // with -a attach to the ACT created here and change its slot.
        holder = new Child(helperPath("actholder"), {"-w3"});
        ASSERT_TRUE(holder->waitForOutput("ACT created", 60s)) << holder->output();
        // hlapin as the starter's transaction program "ZLINKTP", through a
        // shell that keeps its exit status.
        const std::string wrapper = inst->root() + "/hlapin.sh";
        // The script appends one line with the exit status after each run of hlapin, so the number
        // of lines in hlapin.exits is the number of programs that have ended, and the last line is
        // the status of the latest. hlapinEnded, endings and the segmentation fault test build on
        // this.
        std::ofstream(wrapper) << "\"" << HLAPIN_PATH << "\" \"$@\"\necho $? >> \"" << inst->root() << "/hlapin.exits\"\n";
        std::ofstream(inst->root() + "/tptable") << "ZLINKTP /bin/sh " << wrapper << " " << std::getenv("QRXD_IPC_DIR") << "\n";
        startStarter();
        dispatcher = new Child(hltcin_test::startDispatcher(inst->root(), tcpPort, HLTCIN_PATH, " nosec"));
        ASSERT_TRUE(dispatcher->waitForOutput("Binding & listening to port " + std::to_string(tcpPort), 10s))
            << dispatcher->output();
    }
    // Port 0 lets the system pick a free port, which is then read from the starter's output. As a
    // restart may get another port, the side information is written anew each time and must follow
    // the start.
    static void startStarter() {
        starter = new Child(std::string(std::getenv("QRX_PATH")) + "/bin/cpictpst",
                            {"-p", "0", "-t", inst->root() + "/tptable"});
        ASSERT_TRUE(starter->waitForOutput("listening on port ", 10s));
        const std::string out = starter->output();
        // Takes the digits behind the first "port ": "listening on port 40123" gives 40123, and
        // atoi stops at the first character that is no digit.
        const int port = std::atoi(out.substr(out.find("port ") + 5).c_str());
        const std::string sideInfo = inst->root() + "/sideinfo";
        // The first line names the local LU, the second leads NODEB to the starter's port and to
        // the program ZLINKTP, the name under which tptable holds the wrapper script.
        std::ofstream(sideInfo) << "LOCAL_LU NETB.NODEBLU\nNODEB 127.0.0.1 " << port << " ZLINKTP NETB.NODEBLU\n";
        // Set in this process, so it serves the Allocator, which allocates from here, as well as
        // the hlsend children started later, which inherit it.
        setenv("QRX_CPIC_SIDEINFO", sideInfo.c_str(), 1);
    }
    // The pointer is cleared, so a second call does nothing; the teardown can call it whether or
    // not a test has stopped the starter or the suite's start got that far.
    static void stopStarter() {
        if (starter == nullptr) return;
        starter->kill(SIGTERM);
        starter->wait(10s);
        delete starter;
        starter = nullptr;
    }
    // The order counts: first the starter and the dispatcher, so that no new receiver is started,
    // then a wait for the hlapin programs still running, then the holder of the ACT, and last the
    // instance they work on.
    static void TearDownTestSuite() {
        stopStarter();
        if (dispatcher) {
            dispatcher->kill(SIGTERM);
            dispatcher->wait(10s);
        }
        delete dispatcher;
        waitUntil([] { return zibol::test::RunningInstance::pidsOf("hlapin").empty(); }, 20s);
        if (holder) {
            holder->kill(SIGTERM);
            holder->wait(30s);
        }
        delete holder;
        if (running) running->stop();
        delete running;
        delete inst;
        unsetenv("QRX_CPIC_SIDEINFO");
        dispatcher = holder = nullptr;
        running = nullptr;
        inst = nullptr;
    }
    // The suite's tests run in one process on one instance: each starts with
    // empty queues and no conversation of an earlier one still running.
    void SetUp() override {
        ASSERT_NE(running, nullptr);
        ASSERT_TRUE(waitUntil(
            [] {
                return zibol::test::RunningInstance::pidsOf("hlapin").empty() &&
                       zibol::test::RunningInstance::pidsOf("hltcin").empty();
            },
            30s));
        // Only now, with no hlapin or hltcin left: one still delivering could put a message into a
        // queue already emptied.
        ASSERT_EQ(hltcin_test::clearMessages(), "");
    }
    // Gives the exit code of hlsend, or -1 if it has not ended within 60 seconds or was ended by a
    // signal. Thus 0 stands only for a regular, successful end.
    static int runSender(const char* asp = "ASPA1") {
        Child c(HLSEND_PATH, {asp, std::getenv("QRXD_IPC_DIR")});
        int status = 0;
        if (!c.wait(60s, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // hlapin has ended as often as it was started.
    static bool hlapinEnded(size_t times) {
        return waitUntil(
            [&] {
                const std::string e = slurp(inst->root() + "/hlapin.exits");
                return static_cast<size_t>(std::count(e.begin(), e.end(), '\n')) >= times;
            },
            30s);
    }
    static std::string exits() { return slurp(inst->root() + "/hlapin.exits"); }
    // Once every hlapin of earlier conversations has ended, the count of ends.
    static size_t endings() {
        waitUntil([] { return zibol::test::RunningInstance::pidsOf("hlapin").empty(); }, 30s);
        const std::string e = exits();
        return static_cast<size_t>(std::count(e.begin(), e.end(), '\n'));
    }
    template <typename Rec>
    static Rec ctlRecord(const std::string& file) {
        Rec rec{};
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst->root()))
            if (e.path().filename() == file) {
                const std::string bytes = slurp(e.path());
                if (bytes.size() == sizeof rec) std::memcpy(&rec, bytes.data(), sizeof rec);
            }
        return rec;
    }

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static Child* holder;
    static Child* dispatcher;
    static Child* starter;
};
zibol::test::Instance* AppcConversation::inst = nullptr;
zibol::test::RunningInstance* AppcConversation::running = nullptr;
Child* AppcConversation::holder = nullptr;
Child* AppcConversation::dispatcher = nullptr;
Child* AppcConversation::starter = nullptr;

TEST_F(AppcConversation, AMessageTravelsOverAppcToThePartnersReceiveQueue) {
    clearTraces();
    appcMessage("API_IN", "OVER APPC");
    ASSERT_EQ(runSender(), 0) << traces() << running->diagnosis();
    // The key is the partner ASP filled with b to 8 characters, followed by 16 characters that
    // identify the message. The sender's copy waits in API_OUT under "ASPB1bbb" and these 16,
    // while the receiver's copy in TXOUT has "ASPA1bbb" and the same 16, which ties the two
    // together.
    const std::string waiting = columnsIn("API_OUT", "SPEC_KEY3");
    ASSERT_EQ(waiting.substr(0, 8), "ASPB1bbb") << waiting;
    const std::string iam = waiting.substr(8, 16);
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG, MSGTXT1, MSGTXT3, SPEC_KEY3"), "OVER APPC|NODEB|ASPA1|ASPA1bbb" + iam + "\n")
        << traces() << running->diagnosis();
    const auto sent = ctlRecord<ctlrec_requestor>("ASPA1.cts");
    EXPECT_EQ(sent.sendState, 0);
    const auto got = ctlRecord<ctlrec_server>("ASPB1.ctr");
    EXPECT_EQ(got.recvState, 0);
    EXPECT_GE(got.lastDelivered, 1);
    const std::string t = traces();
    // The trace generation is named after the partner LU behind its network name.
    EXPECT_TRUE(std::filesystem::exists(traceDir() + "/NODEBLU.000")) << t;
    EXPECT_NE(t.find("HLAPIN     Symbolic partner name is NETB.NODEBLU, user ID is " + ownAccount()), std::string::npos) << t;
    EXPECT_NE(t.find("HLAPIN_inc Body header ID [NT format]: 8121"), std::string::npos) << t;
    EXPECT_NE(t.find("HLAPIN_cfm Probe or message window confirmed"), std::string::npos) << t;
    EXPECT_NE(t.find("HLAPOU_con Conv. security type  is SAME"), std::string::npos) << t;
    EXPECT_TRUE(starter->waitForOutput("with security SAME: user " + ownAccount(), 10s)) << starter->output();
}

TEST_F(AppcConversation, TheStatusReportComesBackOverAppc) {
    const char* swift = "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}";
    appcMessage("SWIN", "PLAIN TO B", "", "", 4);
    ASSERT_EQ(runSender("ASPA2"), 0) << traces();
    const std::string waiting = columnsIn("ROUTER", "SPEC_KEY3");
    ASSERT_EQ(waiting.substr(0, 8), "ASPB2bbb") << waiting;
    const std::string iam = waiting.substr(8, 16);
    // The report names the original by the sender's ASP and the 16 characters cut from the key of
    // the waiting message. Those are known only after the first transfer, so the two sends cannot
    // be exchanged.
    appcMessage("API_IN", swift, "{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}", ("ASPA2bbb" + iam).c_str(), 2);
    ASSERT_EQ(runSender("ASPB2"), 0) << traces() << running->diagnosis();
    // An empty ROUTER together with the entry in REPAIR shows that the waiting message was moved
    // on and not just copied.
    EXPECT_EQ(columnsIn("ROUTER", "SPEC_KEY3"), "") << traces() << running->diagnosis();
    const std::string done = columnsIn("REPAIR", "SPEC_KEY3, MSGTXT1");
    EXPECT_NE(done.find("ASPB2bbb" + iam + "|NODEB"), std::string::npos) << done << traces();
}

// Slot 1 of the partner node in the held ACT: a password makes the TCP/IP
// probe carry its conversation security (hltcin runs with "nosec" here), none
// makes the allocate's security "SAME".
void setSlotPassword(const std::string& password) {
    // A second actholder attaches to the ACT of the suite's holder and changes the slot there. An
    // empty password leaves a bare "-p". Waiting for its end makes sure the change is done before
    // a sender is started.
    Child c(helperPath("actholder"), {"-a", "-p" + password});
    ASSERT_TRUE(c.waitForOutput("AttachACT 0", 30s)) << c.output();
    c.wait(10s);
}

TEST_F(AppcConversation, EachTransportIsTheOthersAlternateRoute) {
    // The starter stopped: APPC is refused and the message goes over TCP/IP.
    clearTraces();
    stopStarter();
    setSlotPassword("anypass");
    appcMessage("API_IN", "AROUND APPC");
    // The result is only kept here and judged after the password and the starter are restored: a
    // failing ASSERT leaves the test at once, and the tests behind it would find no starter.
    const int viaTcp = runSender();
    setSlotPassword("");
    startStarter();
    ASSERT_EQ(viaTcp, 0) << traces();
    EXPECT_NE(traces().find("Connect via alternate route (TCP/IP)"), std::string::npos) << traces();
    EXPECT_NE(columnsIn("TXOUT", "MSGTEXTLG").find("AROUND APPC"), std::string::npos);
    // The dispatcher stopped: TCP/IP is refused and the message goes over APPC.
    clearTraces();
    dispatcher->kill(SIGTERM);
    dispatcher->wait(10s);
    appcMessage("SWIN", "AROUND TCP");
    // As above, the result is checked only once the dispatcher runs again. ASPA3 is the sender
    // because it prefers TCP/IP, so APPC can only be its alternate route.
    const int viaAppc = runSender("ASPA3");
    delete dispatcher;
    dispatcher = new Child(hltcin_test::startDispatcher(inst->root(), tcpPort, HLTCIN_PATH, " nosec"));
    ASSERT_TRUE(dispatcher->waitForOutput("Binding & listening to port", 10s)) << dispatcher->output();
    ASSERT_EQ(viaAppc, 0) << traces() << running->diagnosis();
    EXPECT_NE(traces().find("Connect via alternate route (SNA)"), std::string::npos) << traces();
    EXPECT_NE(columnsIn("TXOUT", "MSGTEXTLG").find("AROUND TCP"), std::string::npos);
}

// A probe is taken only from the conversation user configured for its node:
// the SNA server hands over this process's account, which is not the node's
// user once the slot names another; the refusal names node and partner in
// the diagnosis log, and nothing arrives.
TEST_F(AppcConversation, AProbeOfAnotherUserThanTheNodesIsRefused) {
    clearTraces();
    {
        Child c(helperPath("actholder"), {"-a", "-unotthis"});
        ASSERT_TRUE(c.waitForOutput("AttachACT 0", 30s)) << c.output();
        c.wait(10s);
    }
    appcMessage("API_IN", "NOT FROM THIS USER");
    // Kept until the slot names this process's account again; left at "notthis", the slot would
    // have the probes of the following tests refused too.
    const int refused = runSender();
    {
        Child c(helperPath("actholder"), {"-a", "-u" + ownAccount()});
        ASSERT_TRUE(c.waitForOutput("AttachACT 0", 30s)) << c.output();
        c.wait(10s);
    }
    // The alternate route fares no better: without a password the TCP/IP
    // probe carries no conversation security.
    EXPECT_NE(refused, 0) << traces();
    EXPECT_NE(traces().find("HLAPIN_hsi User " + ownAccount() + " is not the conversation user of node NODEB"),
              std::string::npos)
        << traces();
    // The entry is written by another process, so it may appear in the log a little after hlsend
    // has ended.
    EXPECT_TRUE(waitUntil(
        [] {
            return running->diagnosis().find("The probe of node NODEB from NETB.NODEBLU is refused (RC = 9, RS = 67).") !=
                   std::string::npos;
        },
        10s))
        << running->diagnosis();
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG").find("NOT FROM THIS USER"), std::string::npos);
}

// The records of a PDU as hlapin receives them: a body of 40000 bytes in two
// records is one body record of capacity 40960.
TEST_F(AppcConversation, ABodyOfTwoRecordsArrivesInOneBodyRecord) {
    clearTraces();
    const size_t before = endings();
    {
        Allocator a;
        ASSERT_EQ(a.rc, 0);
        std::vector<unsigned char> envelope = record(0x0102, {0x00, 0x05, 0xB0, 0x03, 0xF2});
        std::vector<unsigned char> heading = record(0x0120, {0x00, 0x05, 0xB0, 0x04, 0xE3});
        // 12 bytes: length 000C, id 8121, four zero bytes and the body length 00009C40, which is
        // 40000.
        const std::vector<unsigned char> fbph = {0x00, 0x0C, 0x81, 0x21, 0, 0, 0, 0, 0x00, 0x00, 0x9C, 0x40};
        // Appended behind the finished record, so the heading's LL stays 0009 and does not cover
        // these bytes. Both go out in a single send of 9 + 12 = 21 bytes.
        heading.insert(heading.end(), fbph.begin(), fbph.end());
        ASSERT_EQ(a.send(envelope), 0);
        ASSERT_EQ(a.send(heading), 0);
        ASSERT_EQ(a.send(record(0x8132, std::vector<unsigned char>(32744, 'x'))), 0);
        // 7264 data bytes and the 4 of LL and id make 7268, the 1C64 looked for in the trace; the
        // record before it makes 32748, or 7FEC.
        ASSERT_EQ(a.send(record(0x8132, std::vector<unsigned char>(7264, 'y'))), 0);
        ASSERT_EQ(a.send({0x00, 0x04, 0x81, 0xFF}), 0);
        a.confirm();  // the P1 processor refuses this envelope: the answer is a report
    }
    ASSERT_TRUE(hlapinEnded(before + 1)) << traces();
    const std::string t = traces();
    EXPECT_NE(t.find("PDU segment received is 7FEC 8132 , received length is 7FEC"), std::string::npos) << t;
    EXPECT_NE(t.find("PDU segment received is 1C64 8132 , received length is 1C64"), std::string::npos) << t;
    EXPECT_NE(t.find("HLAPIN_inc Body record capacity is 40960"), std::string::npos) << t;
    EXPECT_NE(t.find("HLAPIN_cmp Complete PDU rcvd"), std::string::npos) << t;
}

TEST_F(AppcConversation, RecordsNoPartnerSendsEndTheProgramAndTheStarterKeepsServing) {
    const std::vector<unsigned char> child = {0x00, 0x05, 0xB0, 0x04, 0xE3};
    // The records are sent as they stand, and trace is the text hlapin must leave. The first case
    // claims 0010, 16 bytes, in a record of 5; the second claims 4 in a record of 6.
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned char>> records;
        const char* trace;
    } cases[] = {
        {"LL longer than the record", {{0x00, 0x10, 0x01, 0x02, 0x00}}, "Unknown PDU received"},
        {"LL shorter than the record", {{0x00, 0x04, 0x01, 0x02, 0x00, 0x00}}, "Unknown PDU received"},
        {"one byte", {{0x01}}, "Unknown PDU received"},
        {"three bytes", {{0x00, 0x03, 0x01}}, "Unknown PDU received"},
        {"random bytes", {{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22}}, "Unknown PDU received"},
        {"a heading not followed by X'8121'", {record(0x0102, child), record(0x0120, child)}, "TR0D00"},
        {"a heading with another part behind it",
         {record(0x0102, child), [&] {
              // Built like the genuine heading of the test above, except that the part behind it
              // has id 8122 instead of 8121.
              auto h = record(0x0120, child);
              const std::vector<unsigned char> other = {0x00, 0x0C, 0x81, 0x22, 0, 0, 0, 0, 0, 0, 0, 1};
              h.insert(h.end(), other.begin(), other.end());
              return h;
          }()},
         "Body header ID: 8122"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTraces();
        // Taken anew for each case, as each conversation adds one line to hlapin.exits.
        const size_t before = endings();
        {
            Allocator a;
            ASSERT_EQ(a.rc, 0);
            // The return codes of these calls are not checked: hlapin may end the conversation at
            // the first bad record, and the calls after that then fail.
            for (const auto& r : c.records) a.send(r);
            a.send({0x00, 0x04, 0x81, 0xFF});
            a.confirm();
        }
        ASSERT_TRUE(hlapinEnded(before + 1)) << traces();
        EXPECT_NE(traces().find(c.trace), std::string::npos) << traces();
    }
    // A genuine message still passes.
    appcMessage("API_IN", "AFTER THE NOISE");
    ASSERT_EQ(runSender(), 0) << traces();
    EXPECT_NE(columnsIn("TXOUT", "MSGTEXTLG").find("AFTER THE NOISE"), std::string::npos);
}

TEST_F(AppcConversation, ASegmentationFaultEndsItWithANonZeroCode) {
    clearTraces();
    const size_t before = endings();
    Allocator a;
    ASSERT_EQ(a.rc, 0);
    std::vector<int> pids;
    // Besides the process, the trace line "Conversation start" must be there, so that the signal
    // does not meet the program still starting up. SetUp has seen to it that no older hlapin runs,
    // so the first pid is the one of this conversation.
    ASSERT_TRUE(waitUntil(
        [&] { return !(pids = zibol::test::RunningInstance::pidsOf("hlapin")).empty() && traces().find("Conversation start") != std::string::npos; },
        30s));
    kill(pids.front(), SIGSEGV);
    ASSERT_TRUE(hlapinEnded(before + 1));
    const std::string e = exits();
    // Cuts out the last line. The search starts before the final line feed: in "0\n0\n11\n" it
    // finds the one at index 3 and leaves "11\n"; with a single line it finds none, and npos + 1
    // is 0, the start of the text. Had the signal itself killed the program, the shell would have
    // recorded 128 + 11 = 139, so 11 shows that hlapin caught it and exited by itself.
    EXPECT_EQ(e.substr(e.rfind('\n', e.size() - 2) + 1), "11\n") << e;
    EXPECT_NE(traces().find("HLAPIN_sgv SIGSEGV received"), std::string::npos) << traces();
    EXPECT_EQ(traces().find("task is about to terminate"), std::string::npos) << "no end steps";
}

TEST_F(AppcConversation, APartnerLuNameMakesOnlyAPlainTraceName) {
    clearTraces();
    const size_t before = endings();
    // Copied into a string, because the pointer from getenv need not survive the setenv below.
    const std::string sideInfo = std::getenv("QRX_CPIC_SIDEINFO");
    std::string text = slurp(sideInfo);
    const std::string hostile = inst->root() + "/sideinfo-hostile";
    // Only the LOCAL_LU line is replaced; the line for NODEB is kept with the starter's current
    // port.
    std::ofstream(hostile) << "LOCAL_LU NET.../../EVIL*NAME9\n" << text.substr(text.find('\n') + 1);
    setenv("QRX_CPIC_SIDEINFO", hostile.c_str(), 1);
    {
        Allocator a;
        // The constructor has already allocated with the changed file, so the variable is put back
        // at once, before an assertion can leave the test.
        setenv("QRX_CPIC_SIDEINFO", sideInfo.c_str(), 1);
        ASSERT_EQ(a.rc, 0);
    }
    ASSERT_TRUE(hlapinEnded(before + 1));
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(traceDir())) names += e.path().filename().string() + "\n";
    // The name is cut to 17 characters, "NET.../../EVIL*NA". Of this the network name, the dots,
    // the slashes and the asterisk do not get into the file name, which leaves EVILNA. Comparing
    // the whole list also shows that this is the only file in the directory.
    EXPECT_EQ(names, "EVILNA.000\n") << "a partner LU name has 17 characters at most";
}

TEST_F(AppcConversation, StartedWithoutAnInstanceItNamesTheDefaultAndThatNoConversationWaits) {
    const std::string events = inst->root() + "/no-argument-events";
    // Started directly and not by the starter, so no conversation is waiting for it, and not
    // through the wrapper script, so it adds no line to hlapin.exits. Its messages go to an event
    // file of its own, named in its environment.
    Child c(HLAPIN_PATH, {}, {"QRX_EVENTLOG_FILE=" + events});
    int status = -1;
    ASSERT_TRUE(c.wait(30s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;  // no conversation: a failure
    const std::string e = slurp(events);
    EXPECT_NE(e.find("HLAPIN ZIBOL instance parameter is missing. Change SNA configuration accordingly."), std::string::npos) << e;
    EXPECT_NE(e.find("HLAPIN Accepting inbound conversation failed"), std::string::npos) << e;
    EXPECT_NE(e.find("HLAPIN Check if hldmon (ZIBOL Link Daemon) is running."), std::string::npos) << e;
}

}  // namespace
