// A message from a sending ASP through the outbound layers and TCP/IP to
// hltcin, started by the TCP dispatcher, and up the inbound layers into the
// receive queue of the partner ASP. Both ASPs are of one instance here: the
// node names itself as the partner node at 127.0.0.1 and the dispatcher's port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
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
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "tcpsetup.h"

namespace {

using hltcin_test::columnsIn;
using hltcin_test::putMessage;
using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
#define SET(field, value) set(field, sizeof field, value)

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int port = 0;
std::string& traceDir() {
    static std::string dir;
    return dir;
}

// Every trace file of the conversations, in one text.
std::string traces() {
    std::string all;
    if (std::filesystem::exists(traceDir()))
        for (const auto& e : std::filesystem::directory_iterator(traceDir()))
            all += "==== " + e.path().filename().string() + "\n" + slurp(e.path());
    return all;
}

// The names of the trace files, sorted, one a line.
std::string traceNames() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(traceDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n + "\n";
    return all;
}

std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    SET(local.nodeName, "NODEB");
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    SET(local.msgAccessList, "#");
    // The conversations write their traces into the instance's log folder.
    std::snprintf(local.traceDirectory, sizeof local.traceDirectory, "%s/", traceDir().c_str());
    local.tciTraceLevel = 5;
    if (int32_t rc = SaveInboundTrace(&local); rc != 0) return "SaveInboundTrace " + std::to_string(rc);
    ACT_ISC_ENTRY node{};
    SET(node.partnerNode, "NODEB");
    SET(node.hostName, "127.0.0.1");
    node.msgPort = static_cast<uint16_t>(port);
    // The conversation security of the probes: the test's account "zibol"
    // with a password that is not its own.
    SET(node.csi[0].userId, "zibol");
    std::memcpy(node.csi[0].password, "wrongpw", 7);
    if (int32_t rc = AddNodeDef(&node); rc != 0) return "AddNodeDef " + std::to_string(rc);
    ACT_ASP_ENTRY a{};
    SET(a.localAsp, "ASPA1");
    SET(a.sendQueue[0], "API_IN");
    SET(a.partnerAsp, "ASPB1");
    SET(a.partnerNode, "NODEB");
    SET(a.alarmName, "ZLALARM1");
    a.prefConnection = 2;
    a.autoStart = 1;
    a.transferFormat = 'N';
    a.textEncoding = 'E';
    a.traceLevel = 5;
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    // ASPA2 sends from SWIN and waits for the reports in ROUTER (routed on to
    // REPAIR); its partner ASPB2 receives into TXIN and sends from API_IN.
    SET(a.localAsp, "ASPA2");
    SET(a.sendQueue[0], "SWIN");
    SET(a.ackWaitQueue, "ROUTER");
    SET(a.receiveQueue, "TXIN");
    SET(a.partnerAsp, "ASPB2");
    SET(a.alarmName, "ZLALARM2");
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    ACT_ASP_ENTRY b2{};
    SET(b2.localAsp, "ASPB2");
    SET(b2.receiveQueue, "TXIN");
    SET(b2.sendQueue[0], "API_IN");
    SET(b2.partnerAsp, "ASPA2");
    SET(b2.partnerNode, "NODEB");
    SET(b2.alarmName, "ZLALARM3");
    b2.prefConnection = 2;
    b2.autoStart = 1;
    b2.transferFormat = 'N';
    b2.textEncoding = 'A';
    b2.userExitFlag1 = 1;
    if (int32_t rc = AddASPDef(&b2); rc != 0) return "AddASPDef " + std::to_string(rc);
    ACT_ASP_ENTRY b{};
    SET(b.localAsp, "ASPB1");
    SET(b.receiveQueue, "TXIN");
    SET(b.partnerAsp, "ASPA1");
    SET(b.partnerNode, "NODEB");
    b.prefConnection = 2;
    b.autoStart = 1;
    if (int32_t rc = AddASPDef(&b); rc != 0) return "AddASPDef " + std::to_string(rc);
    if (rdx::commitWork() != 0) return "commit of the definitions";
    rdx::disconnect("QRXCNTRL");
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    std::string routes = hltcin_test::addRoutes();
    if (routes.empty() && rdx::commitWork() != 0) routes = "commit of the routes";
    rdx::disconnect("QRXCNTRL");
    return routes;
}

class TcpConversation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start(true); }
    // nosec: the dispatcher starts hltcin with "nosec"; without it hltcin
    // checks the probe's password through the test's PAM service.
    static void start(bool nosec) {
        inst = new zibol::test::Instance;
        if (!nosec) accounts = new zibol::test::TestAccounts(inst->root() + "/accounts", "sys-pass-1");
        std::filesystem::copy_file(HLUXSMPL_PATH, inst->dataDir() + "/libhluxsmpl.so",
                                   std::filesystem::copy_options::overwrite_existing);
        port = zibol::test::freePort();
        traceDir() = inst->root() + "/hltrace";
        std::filesystem::create_directories(traceDir());
        running = new zibol::test::RunningInstance(*inst);
        zibol::test::RunningOptions o;
        o.hostLinkServers = true;
        o.processes.push_back({"actholder", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
        o.processes.push_back({"hlsend", zibol::test::kSignOnOnly, HLSEND_PATH, ""});
        o.processes.push_back({"hltcin", zibol::test::kSignOnOnly, HLTCIN_PATH, ""});
        o.afterFill = fillDefinitions;
        ASSERT_EQ(running->start(o), "");
        // Three trace generations of the inbound program, as an operator may set.
        holder = new Child(helperPath("actholder"), {"-w3"});
        ASSERT_TRUE(holder->waitForOutput("ACT created", 60s)) << holder->output();
        std::string program = HLTCIN_PATH;
        if (!nosec) {
            // hltcin checks passwords: it runs under the account and PAM wrappers.
            program = inst->root() + "/hltcin";
            std::filesystem::create_symlink(helperPath("preload_exec"), program);
        }
        dispatcher = new Child(hltcin_test::startDispatcher(inst->root(), port, program, nosec ? " nosec" : ""));
        ASSERT_TRUE(dispatcher->waitForOutput("Binding & listening to port " + std::to_string(port), 10s))
            << dispatcher->output();
    }
    static void TearDownTestSuite() {
        if (dispatcher) {
            dispatcher->kill(SIGTERM);
            dispatcher->wait(10s);
        }
        delete dispatcher;
        zibol::test::waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 20s);
        if (holder) {
            holder->kill(SIGTERM);
            holder->wait(30s);
        }
        delete holder;
        if (running) running->stop();
        delete running;
        delete accounts;
        delete inst;
        accounts = nullptr;
        dispatcher = nullptr;
        holder = nullptr;
        running = nullptr;
        inst = nullptr;
    }
    static int runSender(const char* asp = "ASPA1") {
        Child c(HLSEND_PATH, {asp, std::getenv("QRXD_IPC_DIR")});
        int status = 0;
        if (!c.wait(60s, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string programTrace() { return slurp(inst->logDir() + "/Traces/ZBLLink/qrxzlink.trc"); }
    template <typename Rec>
    static Rec record(const std::string& file) {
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
    static zibol::test::TestAccounts* accounts;
};
zibol::test::Instance* TcpConversation::inst = nullptr;
zibol::test::RunningInstance* TcpConversation::running = nullptr;
Child* TcpConversation::holder = nullptr;
Child* TcpConversation::dispatcher = nullptr;
zibol::test::TestAccounts* TcpConversation::accounts = nullptr;

TEST_F(TcpConversation, AMessageTravelsFromTheSenderToThePartnersReceiveQueue) {
    putMessage("API_IN", "OVER TCP");
    ASSERT_EQ(runSender(), 0) << traces() << slurp(inst->root() + "/events");
    const std::string waiting = columnsIn("API_OUT", "SPEC_KEY3");
    ASSERT_EQ(waiting.substr(0, 8), "ASPB1bbb") << waiting;
    const std::string iam = waiting.substr(8, 16);
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG, MSGTXT1, MSGTXT3, SPEC_KEY3"), "OVER TCP|NODEB|ASPA1|ASPA1bbb" + iam + "\n")
        << programTrace() << running->diagnosis();
    EXPECT_EQ(columnsIn("ZLIN", "SPEC_KEY3"), "");
    const auto sent = record<ctlrec_requestor>("ASPA1.cts");
    EXPECT_EQ(sent.sendState, 0);
    EXPECT_EQ(sent.lastConfirmed, 1);
    const auto got = record<ctlrec_server>("ASPB1.ctr");
    EXPECT_EQ(got.recvState, 0);
    EXPECT_EQ(got.lastDelivered, 1);
    const std::string events = slurp(inst->root() + "/events");
    EXPECT_NE(events.find("nosec) for the partner on 127.0.0.1"), std::string::npos) << events;
}

TEST_F(TcpConversation, TheStatusReportOfTheReceiverCompletesTheMessageThatWaitsForIt) {
    const char* swift = "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}";
    putMessage("SWIN", "PLAIN TO B", "", "", 4);
    ASSERT_EQ(runSender("ASPA2"), 0) << traces();
    const std::string waiting = columnsIn("ROUTER", "SPEC_KEY3");
    ASSERT_EQ(waiting.substr(0, 8), "ASPB2bbb") << waiting;
    const std::string iam = waiting.substr(8, 16);
    ASSERT_NE(columnsIn("TXOUT", "SPEC_KEY3").find("ASPA2bbb" + iam), std::string::npos) << columnsIn("TXOUT", "SPEC_KEY3");

    // The receiver's answer as SWIFT would give it: its sender sends a status
    // report in place of the message (the default exit, user exit flag 1).
    putMessage("API_IN", swift, "{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}", ("ASPA2bbb" + iam).c_str(), 2);
    ASSERT_EQ(runSender("ASPB2"), 0) << traces() << running->diagnosis();
    EXPECT_EQ(columnsIn("ROUTER", "SPEC_KEY3"), "") << traces() << running->diagnosis();
    // The report data (SWIFT's acknowledgement and headers) are joined into
    // the ack of the waiting message, which is not itself a SWIFT message.
    const std::string done = columnsIn("REPAIR", "SPEC_KEY3, MSGTXT1, MSGACK");
    EXPECT_EQ(done.substr(0, done.find("{")), "ASPB2bbb" + iam + "|NODEB|") << done << traces() << running->diagnosis();
    EXPECT_NE(done.find("|{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}SWBH    F01BANKBEBBAXXX0000123456"),
              std::string::npos)
        << done;
}

// A client of its own on the dispatcher's port: the segments are sent as
// they stand (network order); the answer is what comes back until the
// connection closes.
std::string exchange(const std::vector<std::vector<unsigned char>>& segments, const char* from = nullptr) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return "no bind";
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connection";
    for (const auto& s : segments) (void)!send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[2048];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
    close(fd);
    return answer;
}

std::vector<unsigned char> segment(uint16_t id, std::vector<unsigned char> data = {}) {
    std::vector<unsigned char> s = {static_cast<unsigned char>((data.size() + 4) >> 8),
                                    static_cast<unsigned char>(data.size() + 4), static_cast<unsigned char>(id >> 8),
                                    static_cast<unsigned char>(id)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// The diagnostic code of the error report an answer begins with, in ASCII.
std::string reportCode(const std::string& answer) {
    const size_t at = answer.find(std::string("\x95\x02", 2));
    if (answer.size() < 25 || at == std::string::npos || at + 8 > answer.size()) return "no report";
    char d[7] = {};
    std::memcpy(d, answer.data() + at + 2, 6);
    ozweta(d, d);
    return d;
}

TEST_F(TcpConversation, FramingErrorsAreAnsweredWithAReportOrEndTheConnection) {
    const std::vector<unsigned char> confirm = {0x00, 0x05, 0x81, 0xFF, 0xF8};
    // A length field the framing never sends ends the conversation before
    // anything more is read: no report.
    for (uint16_t length : {0, 3, 4, 4097, 0xFFFF}) {
        const std::vector<unsigned char> head = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
        EXPECT_EQ(exchange({head, confirm}), "") << length;
    }
    // Elements of one small child each (a segment of 4 bytes is refused).
    const std::vector<unsigned char> child = {0x00, 0x05, 0xB0, 0x04, 0xE3};
    // A second content in one PDU.
    EXPECT_EQ(reportCode(exchange({segment(0x0102, child), segment(0x0112, child), segment(0x0112, child), confirm})),
              "TI0C00")
        << traces();
    // A heading not followed by its body part heading.
    EXPECT_EQ(reportCode(exchange({segment(0x0102, child), segment(0x0120, child), segment(0x8132, {0, 0, 0, 0, 'x'}),
                                   confirm})),
              "TI0D00");
    // A probe without conversation security, also under nosec (its recipient
    // node NODEB in EBCDIC).
    const std::vector<unsigned char> recipient = {0x00, 0x0D, 0x11, 0x01, 0x00, 0x09, 0xA1,
                                                  0x01, 0xD5, 0xD6, 0xC4, 0xC5, 0xC2};
    EXPECT_EQ(reportCode(exchange({segment(0x0100, recipient), confirm, {0x00, 0x05, 0x81, 0xFF, 0xF1}})), "TI3D00");
    EXPECT_EQ(reportCode(exchange({segment(0x0100, child), confirm})), "TI2A00") << "no recipient address";
    // A body part heading whose body length with 8 added reaches 4 MiB; one
    // byte less is taken, and the PDU then lacks its body data (no data
    // segment gave it a body type: 23).
    auto heading = [](uint32_t bytes) {
        return segment(0x8121, {0, 0, 0, 0, static_cast<unsigned char>(bytes >> 24), static_cast<unsigned char>(bytes >> 16),
                                static_cast<unsigned char>(bytes >> 8), static_cast<unsigned char>(bytes)});
    };
    EXPECT_EQ(reportCode(exchange({segment(0x0102, child), segment(0x0120, child), heading(4194296), confirm})), "TI2300");
    EXPECT_EQ(reportCode(exchange({segment(0x0102, child), segment(0x0120, child), heading(4194295), confirm})), "TI1700");
    // X'F4' deallocates as X'F1' does: no report, and the trace says so.
    for (unsigned char code : {0xF1, 0xF4}) {
        for (const auto& e : std::filesystem::directory_iterator(traceDir())) std::filesystem::remove(e.path());
        EXPECT_EQ(exchange({{0x00, 0x05, 0x81, 0xFF, code}}), "") << int(code);
        EXPECT_TRUE(zibol::test::waitUntil(
            [] { return traces().find("Conversation deallocated by partner TP") != std::string::npos; }, 10s))
            << int(code) << traces();
    }
    // The dispatcher keeps serving: a genuine message still arrives.
    putMessage("API_IN", "AFTER THE NOISE");
    ASSERT_EQ(runSender(), 0) << traces();
    EXPECT_NE(columnsIn("TXOUT", "MSGTEXTLG").find("AFTER THE NOISE"), std::string::npos);
}

// A probe of ASPA1 at NODEA for ASPB1 with the conversation security of the
// test's node entry (user "zibol", a password that is not its own), in
// network order.
std::vector<unsigned char> securedProbe() {
    P1_PARM_AREA p{};
    std::strcpy(p.origAsp, "ASPA1");
    std::strcpy(p.origNode, "NODEB");
    std::strcpy(p.origSystem, "N410");
    std::strcpy(p.recipAsp, "ASPB1");
    std::strcpy(p.recipNode, "NODEB");
    p.probeCode = 0xE3;
    std::vector<unsigned char> host(1024), wire(1024);
    ozwGprb(host.data(), &p, nullptr, nullptr);
    uint16_t length;
    std::memcpy(&length, host.data(), 2);
    unsigned char* csi = host.data() + length;
    char password[9] = "wrongpw";
    const unsigned char scrambled = 1;
    unsigned char* e = ozwGcsi(ozwisz(csi + 4, OZW_ID_CSI_USER, "zibol"), "NODEB", "zibol", password, &scrambled);
    const uint16_t csiLength = static_cast<uint16_t>(e - csi), id = OZW_ID_CSI;
    std::memcpy(csi, &csiLength, 2);
    std::memcpy(csi + 2, &id, 2);
    length = static_cast<uint16_t>(length + csiLength);
    std::memcpy(host.data(), &length, 2);
    EXPECT_EQ(ozwcvo(host.data(), wire.data(), nullptr), 0);
    wire.resize(length);
    return wire;
}

TEST_F(TcpConversation, NosecIsHonouredOnlyForAPartnerOn127001) {
    const std::vector<unsigned char> confirm = {0x00, 0x05, 0x81, 0xFF, 0xF8};
    const std::vector<unsigned char> end = {0x00, 0x05, 0x81, 0xFF, 0xF1};
    const std::string events = inst->root() + "/events";
    // From 127.0.0.1 the password is not checked: the probe is confirmed.
    EXPECT_EQ(exchange({securedProbe(), confirm, end}, "127.0.0.1"), std::string(confirm.begin(), confirm.end()))
        << traces();
    // From another address of this machine it is: "zibol" with a password
    // that is not its own is refused with return code 9.
    const std::string answer = exchange({securedProbe(), confirm, end}, "127.0.0.2");
    EXPECT_EQ(reportCode(answer).substr(0, 4), "TI09") << traces();
    EXPECT_NE(slurp(events).find("HLTCIN nosec is not honoured for the partner at 127.0.0.2."), std::string::npos)
        << slurp(events);
    EXPECT_NE(traces().find("Partner host 127.0.0.2"), std::string::npos) << traces();
}

TEST_F(TcpConversation, ABodyOfSeveralSegmentsArrivesWhole) {
    const std::string big(10000, 'x');
    putMessage("API_IN", big.c_str());
    ASSERT_EQ(runSender(), 0) << traces();
    EXPECT_EQ(columnsIn("TXOUT", "length(MSGTEXTLG)"), "10000\n") << traces();
    EXPECT_NE(traces().find("HLTCIN_cmp Complete PDU rcvd"), std::string::npos);
}

TEST_F(TcpConversation, StartedWithOneArgumentItOnlyWritesAnEvent) {
    const std::string events = inst->root() + "/one-argument-events";
    Child c(HLTCIN_PATH, {"3"}, {"QRX_EVENTLOG_FILE=" + events});
    int status = -1;
    ASSERT_TRUE(c.wait(30s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(slurp(events).find("HLTCIN Expected two parameters but got less. Check the inetd configuration file."),
              std::string::npos)
        << slurp(events);
}

TEST_F(TcpConversation, ASegmentationFaultEndsItWithoutItsEndSteps) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Half a segment: hltcin waits for the rest.
    const unsigned char half[3] = {0x00, 0x10, 0x01};
    ASSERT_EQ(send(fd, half, sizeof half, MSG_NOSIGNAL), 3);
    std::vector<int> pids;
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return !(pids = zibol::test::RunningInstance::pidsOf("hltcin")).empty() && traces().find("initialized") != std::string::npos; },
        30s));
    kill(pids.front(), SIGSEGV);
    EXPECT_TRUE(zibol::test::waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 30s));
    close(fd);
    const std::string t = traces();
    EXPECT_NE(t.find("HLTCIN_sgv SIGSEGV received"), std::string::npos) << t;
    EXPECT_EQ(t.find("Receiving TCP/IP task is about to terminate"), std::string::npos) << "no end steps\n" << t;
    // The trace is named by the numeric address: "localhost" is no short host name.
    EXPECT_NE(traceNames().find("127.0.0.1.00"), std::string::npos) << traceNames();
}

// hltcin killed while it waits for the message database (held by the test)
// after the conversation's first PDU: nothing is confirmed, and the sender
// started again sends the same message, which arrives once.
TEST_F(TcpConversation, AMessageArrivesOnceAfterHltcinIsKilledWhileItWaitsForTheDatabase) {
    const std::string text = "KILLED IN DELIVERY";
    putMessage("API_IN", text.c_str());
    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    rdx::Statement hold("UPDATE QRXQTAB1 SET MSGTXT1 = MSGTXT1 WHERE MSGQUEUE = 'API_IN'");
    ASSERT_EQ(hold.execute(), 0);  // the write lock until the rollback
    for (const auto& e : std::filesystem::directory_iterator(traceDir())) std::filesystem::remove(e.path());
    Child first(HLSEND_PATH, {"ASPA1", std::getenv("QRXD_IPC_DIR")});
    std::vector<int> pids;
    const bool inDelivery = zibol::test::waitUntil(
        [&] {
            return traces().find("HLTCIN_cmp Complete PDU rcvd") != std::string::npos &&
                   !(pids = zibol::test::RunningInstance::pidsOf("hltcin")).empty();
        },
        30s);
    if (inDelivery) kill(pids.front(), SIGKILL);
    rdx::rollbackWork();
    rdx::disconnect("QRXQMSGC");
    ASSERT_TRUE(inDelivery) << traces();
    int status = -1;
    ASSERT_TRUE(first.wait(60s, &status));
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed partner confirmed nothing";
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG").find(text), std::string::npos) << "not delivered by the killed one";
    ASSERT_EQ(runSender(), 0) << traces() << running->diagnosis();
    const std::string arrived = columnsIn("TXOUT", "MSGTEXTLG");
    EXPECT_NE(arrived.find(text), std::string::npos) << arrived;
    EXPECT_EQ(arrived.find(text), arrived.rfind(text)) << "once\n" << arrived;
    EXPECT_EQ(columnsIn("API_IN", "MSGTEXTLG"), "");
}

TEST_F(TcpConversation, ConversationsWriteTraceGenerationsUpToTheWrapLimit) {
    for (const auto& e : std::filesystem::directory_iterator(traceDir())) std::filesystem::remove(e.path());
    // Each conversation takes the first free generation and deletes the next
    // one, so that the gap moves round the three.
    const char* expected[] = {"127.0.0.1.000\n", "127.0.0.1.000\n127.0.0.1.001\n", "127.0.0.1.001\n127.0.0.1.002\n",
                              "127.0.0.1.000\n127.0.0.1.002\n", "127.0.0.1.000\n127.0.0.1.001\n"};
    const std::vector<unsigned char> confirm = {0x00, 0x05, 0x81, 0xFF, 0xF8};
    const std::vector<unsigned char> child = {0x00, 0x05, 0xB0, 0x04, 0xE3};
    for (const char* names : expected) {
        EXPECT_EQ(reportCode(exchange({segment(0x0100, child), confirm})), "TI2A00");
        EXPECT_EQ(traceNames(), names);
    }
    EXPECT_NE(slurp(traceDir() + "/127.0.0.1.001").find("HLTCIN Trace file is " + traceDir() + "/127.0.0.1.001\n"),
              std::string::npos)
        << traces();
}

// hltcin checks the probe's password against the accounts.
class TcpSecurity : public TcpConversation {
protected:
    static void SetUpTestSuite() { start(false); }
};

TEST_F(TcpSecurity, AWrongPasswordIsAnsweredWithTI0945AndNothingIsDelivered) {
    if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "nss_wrapper and pam_wrapper are not installed";
    putMessage("API_IN", "NOT ADMITTED");
    EXPECT_EQ(runSender(), 8) << traces();
    const std::string diag = running->diagnosis();
    EXPECT_NE(diag.find("partner (SC=9)"), std::string::npos) << diag;
    EXPECT_NE(diag.find("diagnostic code TI0945"), std::string::npos) << diag;
    EXPECT_NE(traces().find("HLTCIN_hsi Password of user is invalid"), std::string::npos) << traces();
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG"), "");
    EXPECT_EQ(columnsIn("API_IN", "MSGTEXTLG"), "NOT ADMITTED\n") << "still in its send queue";
}

}  // namespace
