// Host link conversations over TCP/IP between two running instances, A
// (NODEA) and B (NODEB), each with its own TCP dispatcher starting hltcin: a
// message from a sending ASP of A through the outbound layers to B's hltcin
// and up the inbound layers into the receive queue of the partner ASP, the
// status report back, and what B's hltcin does with framing errors and
// hostile input, driven by hlpeer as a client (see twoinstances.h).
#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "basetool/scramble.h"
#include "ctltabls/btrecords.h"
#include "hlinkopr.h"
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
#include "twoinstances.h"
#include "dmnobjts/osfuncs.h"
#include "loglibry/zaru.h"

namespace {

using hltcin_test::HostLinkNode;
using hltcin_test::slurp;
using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

// B's port, for the clients of the tests.
int bPort = 0;

// The names of the trace files of a node, sorted, one a line.
std::string traceNames(const HostLinkNode& n) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(n.traceDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names) all += name + "\n";
    return all;
}

class TcpConversation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start(true); }
    // nosec: B's dispatcher starts hltcin with "nosec"; without it hltcin
    // checks the probe's password through the test's PAM service (the
    // accounts' password is not the one of A's node entry).
    static void start(bool nosec) {
        pair = new hltcin_test::HostLinkPair;
        std::vector<zibol::test::ProcessEntry> programs = {{"hlsend", zibol::test::kSignOnOnly, HLSEND_PATH, ""},
                                                           {"hltcin", zibol::test::kSignOnOnly, HLTCIN_PATH, ""}};
        std::string hltcinOfB = HLTCIN_PATH, extraOfB = " nosec";
        if (!nosec) {
            // The accounts are in this process's environment, which the
            // dispatchers and their programs inherit.
            accounts = new zibol::test::TestAccounts(testing::TempDir() + "/hl98-accounts-" + std::to_string(getpid()),
                                                     "sys-pass-1");
            extraOfB = "";
        }
        // NODEC, behind B: hlpeer, which confirms whatever comes.
        nodeC = new Child(helperPath("hlpeer"), {nodeCLog()});
        ASSERT_TRUE(nodeC->waitForOutput("port ", 10s)) << nodeC->output();
        const std::string out = nodeC->output();
        const int nodeCPort = std::atoi(out.c_str() + out.find("port ") + 5);
        ASSERT_EQ(pair->start(helperPath("actholder"), HLUXSMPL_PATH, HLTCIN_PATH, programs, nodeCPort), "");
        bPort = b().port;
        if (!nosec) {
            // B's hltcin checks passwords: it runs under the account and PAM wrappers.
            hltcinOfB = b().root() + "/hltcin";
            std::filesystem::create_symlink(helperPath("preload_exec"), hltcinOfB);
            b().dispatcher.kill(SIGTERM);
            b().dispatcher.wait(10s);
            b().dispatcher = hltcin_test::startDispatcher(b().root(), b().port, hltcinOfB, extraOfB, b().env());
            ASSERT_TRUE(b().dispatcher.waitForOutput("Binding & listening to port " + std::to_string(b().port), 10s))
                << b().dispatcher.output();
        }
    }
    static void TearDownTestSuite() {
        // NODEC first: the end of the instances kills what is left.
        if (nodeC) {
            nodeC->kill(SIGTERM);
            nodeC->wait(10s);
            std::filesystem::remove(nodeCLog());
        }
        delete nodeC;
        nodeC = nullptr;
        if (pair) pair->stop();
        delete pair;
        pair = nullptr;
        if (accounts) std::filesystem::remove_all(testing::TempDir() + "/hl98-accounts-" + std::to_string(getpid()));
        delete accounts;
        accounts = nullptr;
    }
    // The suite's tests share the pair: each starts with empty queues on both
    // nodes and with no conversation of an earlier one still running.
    void SetUp() override {
        if (pair == nullptr) GTEST_SKIP() << "the suite started no pair";
        ASSERT_TRUE(zibol::test::waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 30s));
        for (HostLinkNode* n : {&a(), &b()}) {
            zibol::test::InstanceScope scope(*n->inst);
            ASSERT_EQ(hltcin_test::clearMessages(), "") << n->node;
        }
    }
    static HostLinkNode& a() { return pair->a; }
    static HostLinkNode& b() { return pair->b; }
    static int runSender(const char* asp = "ASPA1", HostLinkNode* from = nullptr) {
        return (from != nullptr ? *from : a()).runSender(asp, HLSEND_PATH);
    }
    static std::string traces() { return "---- A\n" + a().traces() + "---- B\n" + b().traces(); }
    static std::string diagnoses() { return "---- A\n" + a().diagnosis() + "---- B\n" + b().diagnosis(); }

    static std::string nodeCLog() { return testing::TempDir() + "/nodec-" + std::to_string(getpid()) + ".log"; }

    static hltcin_test::HostLinkPair* pair;
    static zibol::test::TestAccounts* accounts;
    static Child* nodeC;
};
hltcin_test::HostLinkPair* TcpConversation::pair = nullptr;
Child* TcpConversation::nodeC = nullptr;
zibol::test::TestAccounts* TcpConversation::accounts = nullptr;

TEST_F(TcpConversation, AMessageTravelsFromTheSenderToThePartnersReceiveQueue) {
    a().put("SWIN", "OVER TCP");
    ASSERT_EQ(runSender(), 0) << traces() << b().events();
    // A's message waits for its report in ASPA1's wait queue.
    const std::string waiting = a().columns("ROUTER", "SPEC_KEY3");
    ASSERT_EQ(waiting.substr(0, 8), "ASPB1bbb") << waiting;
    const std::string iam = waiting.substr(8, 16);
    // The EBCDIC net body arrives as ASCII, from NODEA's ASPA1.
    EXPECT_EQ(b().columns("TXOUT", "MSGTEXTLG, MSGTXT1, MSGTXT3, SPEC_KEY3"), "OVER TCP|NODEA|ASPA1|ASPA1bbb" + iam + "\n")
        << diagnoses();
    EXPECT_EQ(b().columns("ZLIN", "SPEC_KEY3"), "");
    const auto sent = a().record<ctlrec_requestor>("ASPA1.cts");
    EXPECT_EQ(sent.sendState, 0);
    EXPECT_EQ(sent.lastConfirmed, 1);
    EXPECT_EQ(sent.current, 1);
    const auto got = b().record<ctlrec_server>("ASPB1.ctr");
    EXPECT_EQ(got.recvState, 0);
    EXPECT_EQ(got.lastDelivered, 1);
    EXPECT_NE(b().events().find("nosec) for the partner on 127.0.0.1"), std::string::npos) << b().events();
    // The sender's trace (level 5) shows the body after the PDU.
    std::string senderTrace;
    for (const auto& e : std::filesystem::recursive_directory_iterator(a().root()))
        if (e.is_regular_file() && e.path().filename().string().rfind("ASPA1", 0) == 0) senderTrace += slurp(e.path());
    EXPECT_NE(senderTrace.find("OZWP1O_trc PDU body is encoded in EBCDIC format (complete message text) ---"),
              std::string::npos)
        << senderTrace.substr(0, 4000);
    // And the receiver's the PDU as it came, with its body.
    const std::string inbound = b().traces();
    for (const char* line : {"OZWP1I_trc PDU envelope data begin", "OZWP1I_trc PDU content data end",
                             "OZWP1I_trc PDU body is encoded in EBCDIC format (complete message text) ---",
                             "\nOZWASI     enter function ozwasi '", "\nOZWASI     leave function ozwasi '"})
        EXPECT_NE(inbound.find(line), std::string::npos) << line;
    // The user logs: the sender's 68, 39, 90, 69 on A, the receiver's 68,
    // 40, 90, 69 on B.
    auto kinds = [](const HostLinkNode& n, std::initializer_list<int> wanted) {
        std::string missing;
        const std::string log = n.userLog();
        for (int kind : wanted)
            if (log.find(std::string(ZaruActionCode(kind)) + " ") == std::string::npos) missing += std::to_string(kind) + " ";
        return missing;
    };
    EXPECT_TRUE(zibol::test::waitUntil([&] { return kinds(a(), {68, 39, 90, 69}).empty(); }, 30s))
        << kinds(a(), {68, 39, 90, 69}) << "\n" << a().userLog();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return kinds(b(), {68, 40, 90, 69}).empty(); }, 30s))
        << kinds(b(), {68, 40, 90, 69}) << "\n" << b().userLog();
}

TEST_F(TcpConversation, AQueueBufferArrivesWithAMessageReferenceNumberOfTheReceiver) {
    const std::string mrn = a().put("API_IN", "AS A QUEUE BUFFER");
    ASSERT_EQ(runSender("ASPA2"), 0) << traces();
    const std::string arrived = b().columns("TXOUT", "MSGTEXTLG, MSGTXT1, MSGTXT3, substr(PRIM_KEY, 1, 16)");
    const size_t at = arrived.find("AS A QUEUE BUFFER|NODEA|ASPA2|");
    ASSERT_NE(at, std::string::npos) << arrived << diagnoses();
    const std::string newMrn = arrived.substr(at + 30, 16);
    EXPECT_EQ(newMrn.size(), 16u) << arrived;
    EXPECT_NE(newMrn, mrn) << "B draws its own number";
}

TEST_F(TcpConversation, TheStatusReportOfTheReceiverCompletesTheMessageThatWaitsForIt) {
    const char* swift = "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}";
    a().put("SWIN", "PLAIN TO B", "", "", 4);
    ASSERT_EQ(runSender(), 0) << traces();
    const std::string waiting = a().columns("ROUTER", "SPEC_KEY3");
    ASSERT_EQ(waiting.substr(0, 8), "ASPB1bbb") << waiting;
    const std::string iam = waiting.substr(8, 16);
    ASSERT_NE(b().columns("TXOUT", "SPEC_KEY3").find("ASPA1bbb" + iam), std::string::npos) << b().columns("TXOUT", "SPEC_KEY3");

    // The receiver's answer as SWIFT would give it: B's sender sends a status
    // report in place of the message (the default exit, user exit flag 1).
    b().put("API_IN", swift, "{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}", ("ASPA1bbb" + iam).c_str(), 2);
    ASSERT_EQ(runSender("ASPB1", &b()), 0) << traces() << diagnoses();
    EXPECT_EQ(a().columns("ROUTER", "SPEC_KEY3"), "") << traces() << diagnoses();
    // The report data (SWIFT's acknowledgement and headers) are joined into
    // the ack of the waiting message, which is not itself a SWIFT message;
    // it leaves the wait queue by its routing.
    const std::string done = a().columns("REPAIR", "SPEC_KEY3, MSGTXT1, MSGACK");
    EXPECT_EQ(done.substr(0, done.find("{")), "ASPB1bbb" + iam + "|NODEB|") << done << traces() << diagnoses();
    EXPECT_NE(done.find("|{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}SWBH    F01BANKBEBBAXXX0000123456"),
              std::string::npos)
        << done;
    EXPECT_TRUE(zibol::test::waitUntil(
        [] { return a().userLog().find(std::string(ZaruActionCode(42)) + " ") != std::string::npos; }, 30s))
        << a().userLog();
}

// A message of A for NODEC, whose own port is closed, goes through the
// gateway NODEB: B's P1 layer routes the conversation on to NODEC (hlpeer)
// with a probe made anew, the envelope and PDU, the confirmation request and
// the disconnect, and counts one routed message in its entry of NODEC;
// nothing stays in B's queues.
TEST_F(TcpConversation, AMessageForAThirdNodeIsRoutedOnByB) {
    const int before = b().messageCount();
    a().put("QVSND2", "FOR NODE C");
    ASSERT_EQ(runSender("ASPA3"), 0) << traces() << slurp(nodeCLog());
    ASSERT_TRUE(zibol::test::waitUntil([] { return slurp(nodeCLog()).find("END") != std::string::npos; }, 30s))
        << slurp(nodeCLog());
    const std::string log = slurp(nodeCLog());
    const size_t probe = log.find(" PROBE\n"), envelope = log.find(" ENVELOPE\n"), body = log.find(" BODY "),
                 confirm = log.find("TRAILER F8", body), end = log.find("TRAILER F1", body);
    ASSERT_NE(probe, std::string::npos) << log;
    EXPECT_LT(probe, envelope) << log;
    EXPECT_LT(envelope, body) << log;
    EXPECT_LT(body, confirm) << log;
    EXPECT_LT(confirm, end) << log;
    EXPECT_EQ(b().messageCount(), before);
    EXPECT_NE(b().traces().find("OZWP1R_dc2 One message routed in this conversation"), std::string::npos) << b().traces();
    zibol::test::InstanceScope scope(*b().inst);
    void* address = nullptr;
    void* handle = nullptr;
    ASSERT_EQ(OsGetNamedSharedMem((b().inst->prefix() + "/ozwactshm").c_str(), &address, &handle), 0);
    ACT_ISC_ENTRY* c = ozwlce("NODEC", static_cast<ACT_HEADER*>(address));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->messagesRouted, 1u);
}

// The ACT of a node, mapped into the test (the mapping stays to the end of
// the process, as the holder's segment does).
ACT_HEADER* actOf(const HostLinkNode& n) {
    zibol::test::InstanceScope scope(*n.inst);
    void* address = nullptr;
    void* handle = nullptr;
    if (OsGetNamedSharedMem((n.inst->prefix() + "/ozwactshm").c_str(), &address, &handle) != 0) return nullptr;
    return static_cast<ACT_HEADER*>(address);
}

// hlnctl of a node with its arguments: what it printed.
std::string hlnctl(const HostLinkNode& n, const std::vector<std::string>& args) {
    Child c(HLNCTL_PATH, args, n.env());
    if (!c.wait(60s)) return "hlnctl did not end\n" + c.output();
    return c.output();
}

// A hundred messages: the receiver's ACT entry holds the last received
// sequence number as the operating program's list shows it (LR-MSN), and
// the sender's entry counts each sent message once.
TEST_F(TcpConversation, AfterAHundredMessagesTheEntriesShowTheLastNumberAndTheSentCount) {
    constexpr int kMessages = 100;
    ACT_HEADER* actA = actOf(a());
    ACT_HEADER* actB = actOf(b());
    ASSERT_NE(actA, nullptr);
    ASSERT_NE(actB, nullptr);
    ACT_ASP_ENTRY* sender = ozwlae("ASPA1", actA);
    ACT_ASP_ENTRY* receiver = ozwlae("ASPB1", actB);
    ASSERT_NE(sender, nullptr);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(hlnctl(a(), {"rx"}).find("HLNCTL_rxi Message transfer information for lx has been reset"), std::string::npos);
    const int before = b().record<ctlrec_server>("ASPB1.ctr").lastDelivered;
    for (int i = 0; i < kMessages; ++i) a().put("SWIN", ("COUNTED " + std::to_string(i)).c_str());
    ASSERT_EQ(runSender(), 0) << traces();
    const int last = b().record<ctlrec_server>("ASPB1.ctr").lastDelivered;
    EXPECT_EQ(last, (before + kMessages - 1) % 9999 + 1);
    EXPECT_EQ(receiver->lastDelivered, last);
    char column[32];
    std::snprintf(column, sizeof column, "enabled   %5d ", last);
    const std::string line = hloListLine(*receiver);
    EXPECT_NE(line.find(column), std::string::npos) << line;
    EXPECT_EQ(sender->messagesSent, static_cast<uint32_t>(kMessages));
    const std::string status = hlnctl(a(), {"dsa", "ASPA1"});
    EXPECT_NE(status.find("HLNCTL_ssa Number of messages sent        is " + std::to_string(kMessages) + "\n"),
              std::string::npos)
        << status;
}

// A connection refused by the partner's host: the analysis explains the
// stored socket error as the operating program does, with no text of
// another system's error numbers.
TEST_F(TcpConversation, AfterARefusedConnectionTheAnalysisExplainsTheSocketError) {
    ACT_HEADER* actA = actOf(a());
    ASSERT_NE(actA, nullptr);
    ACT_ISC_ENTRY* node = ozwlce("NODEB", actA);
    ASSERT_NE(node, nullptr);
    const uint16_t port = node->msgPort;
    // Nothing listens on the port of A's NODEC.
    node->msgPort = static_cast<uint16_t>(a().nodeCPort);
    a().put("SWIN", "REFUSED");
    const int rc = runSender();
    node->msgPort = port;
    EXPECT_NE(rc, 0);
    const std::string analysis = hlnctl(a(), {"asa", "ASPA1"});
    EXPECT_NE(analysis.find("HLNCTL_asa TCO rs 10061: Connection refused. No Inetd running?\n"), std::string::npos)
        << analysis;
    EXPECT_EQ(analysis.find("NT:"), std::string::npos) << analysis;
    EXPECT_EQ(analysis.find("Windows Socket error"), std::string::npos) << analysis;
    hlnctl(a(), {"re"});
    ASSERT_EQ(runSender(), 0) << traces();
}

// B's command access list is empty, which admits no one: each partner ASP
// command of A's hlnctl is refused in B's answer to its probe, and nothing
// is carried out on B.
TEST_F(TcpConversation, PartnerCommandsRefusedByAnEmptyAccessListReachTheSender) {
    ACT_HEADER* actA = actOf(a());
    ACT_HEADER* actB = actOf(b());
    ASSERT_NE(actA, nullptr);
    ASSERT_NE(actB, nullptr);
    ACT_ASP_ENTRY* sender = ozwlae("ASPA1", actA);
    ACT_ASP_ENTRY* receiver = ozwlae("ASPB1", actB);
    ASSERT_NE(receiver, nullptr);
    ASSERT_EQ(receiver->cmdAccessList[0], '\0');
    ASSERT_EQ(actB->cmdAccessList[0], '\0');
    b().clearTraces();
    for (const char* command : {"pda", "pha", "psa", "pea"}) {
        const std::string out = hlnctl(a(), {command, "ASPA1"});
        EXPECT_NE(out.find("HLNCTL_prb Probe error reported"), std::string::npos) << command << "\n" << out;
        EXPECT_EQ(out.find("Probe was confirmed"), std::string::npos) << command << "\n" << out;
        EXPECT_EQ(std::string(sender->sendDiag), "HR0C00") << command;
        EXPECT_EQ(receiver->disabled, 0) << command;
        EXPECT_EQ(receiver->inHold, 0) << command;
    }
    // With the probe's trace (level 1, to standard output): the partner's
    // report, its dump and its explanation.
    const std::string traced = hlnctl(a(), {"pda1", "ASPA1"});
    for (const char* line : {"OZWTCO_err Error Report received from a ZIBOL NT partner system:\n",
                             "OZWTCO_err 000000  ", "OZWTCO_err DC HR0C00 is reported by the inbound P2 processor OZWP2I\n",
                             "OZWTCO_err RC  12: Access to the inbound ZIBOL Link command processor is denied\n"})
        EXPECT_NE(traced.find(line), std::string::npos) << line << "\n" << traced;
    // B's side: the conversation header, the PDU's arrival and the report
    // dumped as it is sent; no secret value of the environment.
    const std::string inbound = b().traces();
    for (const char* line : {"HLTCIN     Instance name ", "HLTCIN     Local host name ", "HLTCIN     Partner host ",
                             "HLTCIN     argv[2] ", "HLTCIN     env[", "QRX_ZOV_STORAGE_KEY=(set)\n",
                             "HLTCIN_cmp Complete PDU rcvd    on ", "HLTCIN_err 000000  "})
        EXPECT_NE(inbound.find(line), std::string::npos) << line << "\n" << inbound;
    for (const std::string& entry : b().env())
        if (entry.rfind("QRX_ZOV_STORAGE_KEY=", 0) == 0 && entry.size() > 20) {
            EXPECT_EQ(inbound.find(entry.substr(20)), std::string::npos);
        }
    hlnctl(a(), {"re"});
}

// A client of its own on B's port: the segments are sent as they stand
// (network order); the answer is what comes back until the connection
// closes. from: the local address to connect from.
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
    addr.sin_port = htons(static_cast<uint16_t>(bPort));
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

std::string hex(const std::vector<unsigned char>& bytes) {
    std::string out;
    char h[4];
    for (unsigned char c : bytes) {
        std::snprintf(h, sizeof h, "%02X", c);
        out += h;
    }
    return out;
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

// Runs hlpeer as a client of B's port with the steps: its log, without the
// lines CONNECTED and END (and "NO END" when it did not finish).
std::string peer(const std::vector<std::string>& steps) {
    static int count = 0;
    const std::string log = testing::TempDir() + "/hlpeer-client-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    std::vector<std::string> args = {"--connect", std::to_string(bPort), log};
    args.insert(args.end(), steps.begin(), steps.end());
    Child c(helperPath("hlpeer"), args);
    const bool ended = c.wait(60s);
    std::string out, line;
    std::istringstream in(slurp(log));
    bool end = false;
    while (std::getline(in, line)) {
        if (line == "END") end = true;
        else if (line != "CONNECTED") out += line + "\n";
    }
    std::filesystem::remove(log);
    return ended && end ? out : out + "NO END\n";
}

// Elements of one small child each (a segment of 4 bytes is refused).
const std::vector<unsigned char> kChild = {0x00, 0x05, 0xB0, 0x04, 0xE3};

TEST_F(TcpConversation, FramingErrorsAreAnsweredWithAReportOrEndTheConnection) {
    const std::string envelope = hex(segment(0x0102, kChild)), heading = hex(segment(0x0120, kChild));
    // A length field the framing never sends ends the conversation before
    // anything more is read: no report.
    for (const char* length : {"0000", "0003", "0004", "1001", "FFFF"}) {
        b().clearTraces();
        EXPECT_EQ(peer({"send", length, "confirm"}), "CLOSED\n") << length;
        EXPECT_TRUE(zibol::test::waitUntil(
            [] { return b().traces().find("Receiving TCP/IP task is about to terminate") != std::string::npos; }, 10s));
        EXPECT_NE(b().traces().find("HLTCIN_err RC = 30"), std::string::npos) << length << b().traces();
    }
    // A second content in one PDU.
    EXPECT_EQ(peer({"send", envelope + hex(segment(0x0112, kChild)) + hex(segment(0x0112, kChild)), "confirm"}),
              "REPORT TI0C00\n")
        << traces();
    // A second message heading in one PDU.
    EXPECT_EQ(peer({"send", envelope + heading, "heading", "10", "send", heading, "confirm"}), "REPORT TI0C00\n");
    // A heading not followed by its body part heading.
    EXPECT_EQ(peer({"send", envelope + heading, "data", "1", "confirm"}), "REPORT TI0D00\n");
    // A probe without conversation security, also under nosec (its recipient
    // node NODEB in EBCDIC).
    const std::vector<unsigned char> recipient = {0x00, 0x0D, 0x11, 0x01, 0x00, 0x09, 0xA1,
                                                  0x01, 0xD5, 0xD6, 0xC4, 0xC5, 0xC2};
    EXPECT_EQ(peer({"send", hex(segment(0x0100, recipient)), "confirm", "end"}), "REPORT TI3D00\n");
    EXPECT_EQ(peer({"send", hex(segment(0x0100, kChild)), "confirm"}), "REPORT TI2A00\n") << "no recipient address";
    // A body part heading whose body length with 8 added reaches 4 MiB; one
    // byte less is taken, and the PDU then lacks its body data (no data
    // segment gave it a body type: 23).
    EXPECT_EQ(peer({"send", envelope + heading, "heading", "4194296", "confirm"}), "REPORT TI2300\n");
    EXPECT_EQ(peer({"send", envelope + heading, "heading", "4194295", "confirm"}), "REPORT TI1700\n");
    // A body of 10000 bytes in three data segments goes into one record of
    // 12288 bytes (10008 rounded up to 4096): 12280 data bytes fit it (the PDU
    // then fails above this layer, as no probe came first), one more does not.
    EXPECT_NE(peer({"send", envelope + heading, "heading", "10000", "data", "4088", "data", "4088", "data", "1824",
                    "data", "2280", "confirm"}),
              "REPORT TI0E00\n");
    EXPECT_EQ(peer({"send", envelope + heading, "heading", "10000", "data", "4088", "data", "4088", "data", "1824",
                    "data", "2281", "confirm"}),
              "REPORT TI0E00\n");
    // X'F4' deallocates as X'F1' does: no report, and the trace says so.
    for (const char* end : {"end", "end4"}) {
        b().clearTraces();
        EXPECT_EQ(peer({end}), "") << end;
        EXPECT_TRUE(zibol::test::waitUntil(
            [] { return b().traces().find("Conversation deallocated by partner TP") != std::string::npos; }, 10s))
            << end << b().traces();
    }
    // A reset in the middle of a segment: 48 in the ACT (no partner is known
    // yet: its header), and no report.
    {
        zibol::test::InstanceScope scope(*b().inst);
        void* address = nullptr;
        void* handle = nullptr;
        ASSERT_EQ(OsGetNamedSharedMem((b().inst->prefix() + "/ozwactshm").c_str(), &address, &handle), 0);
        auto* act = static_cast<ACT_HEADER*>(address);
        act->inTcpRc = 0;
        b().clearTraces();
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(bPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::vector<unsigned char> bytes = segment(0x0102, kChild);
        for (unsigned char c : {0x00, 0x10, 0x01, 0x02, 0x00}) bytes.push_back(c);
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // Once hltcin reads the conversation, the reset.
        EXPECT_TRUE(zibol::test::waitUntil(
            [] { return b().traces().find("address 127.0.0.1") != std::string::npos; }, 10s))
            << b().traces();
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd);
        EXPECT_TRUE(zibol::test::waitUntil([&] { return act->inTcpRc != 0; }, 10s)) << b().traces();
        EXPECT_EQ(act->inTcpRc, 48) << b().traces();
        EXPECT_TRUE(zibol::test::waitUntil(
            [] { return b().traces().find("Receiving TCP/IP task is about to terminate") != std::string::npos; }, 10s));
        EXPECT_EQ(b().traces().find("Error report successfully sent"), std::string::npos) << b().traces();
    }
    // The dispatcher keeps serving: a genuine message from A still arrives.
    a().put("SWIN", "AFTER THE NOISE");
    ASSERT_EQ(runSender(), 0) << traces();
    EXPECT_NE(b().columns("TXOUT", "MSGTEXTLG").find("AFTER THE NOISE"), std::string::npos);
}

// Hostile clients on B's port: the PDUs of the fuzzing seeds and mutations of
// them (bytes changed, cut short, noise), each sent as it stands, then a
// confirmation request, an early close or a reset. Each conversation ends
// with an error report or a closed connection, no hltcin faults, nothing
// reaches B's queues, and a genuine message from A arrives afterwards.
TEST_F(TcpConversation, HostileInputOnThePortReachesNoQueue) {
    std::vector<std::vector<unsigned char>> inputs;
    for (const char* folder : {"seeds", "crashes"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(std::string(FUZZ_HLPDU_DIR) + "/" + folder, ec)) {
            if (e.path().filename().string()[0] == '.') continue;
            const std::string bytes = slurp(e.path());
            inputs.emplace_back(bytes.begin(), bytes.end());
        }
    }
    ASSERT_FALSE(inputs.empty());
    // The same mutations every run.
    std::mt19937 random(4711);
    const size_t seeds = inputs.size();
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < seeds; ++i) {
            std::vector<unsigned char> m = inputs[i];
            if (m.empty()) continue;
            for (int k = 0; k < 4; ++k) m[random() % m.size()] = static_cast<unsigned char>(random());
            if (round == 1) m.resize(1 + random() % m.size());
            inputs.push_back(m);
        }
    for (int k = 0; k < 8; ++k) {
        std::vector<unsigned char> noise(1 + random() % 600);
        for (auto& c : noise) c = static_cast<unsigned char>(random());
        inputs.push_back(noise);
    }
    const int before = b().messageCount();
    const std::string file = testing::TempDir() + "/hostile-" + std::to_string(getpid());
    const char* endings[] = {"confirm", "reset", "end"};
    int answered = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(inputs[i].data()),
                                                    static_cast<std::streamsize>(inputs[i].size()));
        const std::string log = peer({"file", file, endings[i % 3]});
        EXPECT_EQ(log.find("NO END"), std::string::npos) << i << "\n" << log;
        if (log.find("REPORT ") != std::string::npos) ++answered;
    }
    std::filesystem::remove(file);
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(zibol::test::waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 30s));
    const std::string t = b().traces();
    EXPECT_EQ(t.find("HLTCIN_sgv"), std::string::npos) << t;
    EXPECT_EQ(t.find("HLTCIN_abe"), std::string::npos) << t;
    EXPECT_EQ(b().messageCount(), before);
    a().put("SWIN", "AFTER THE HOSTILE ONES");
    ASSERT_EQ(runSender(), 0) << traces();
    EXPECT_NE(b().columns("TXOUT", "MSGTEXTLG").find("AFTER THE HOSTILE ONES"), std::string::npos);
}

// A probe of ASPA1 at NODEA for ASPB1 with the conversation security of the
// test's node entry (user "zibol", a password that is not its own), in
// network order; or with another user, or with a CSI time stamp of age
// seconds ago (as a probe recorded off the line and played again).
std::vector<unsigned char> securedProbe(const char* user = "zibol", long age = 0) {
    P1_PARM_AREA p{};
    std::strcpy(p.origAsp, "ASPA1");
    std::strcpy(p.origNode, "NODEA");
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
    unsigned char* e = ozwGcsi(ozwisz(csi + 4, OZW_ID_CSI_USER, user), "NODEB", user, password, &scrambled);
    const uint16_t csiLength = static_cast<uint16_t>(e - csi), id = OZW_ID_CSI;
    std::memcpy(csi, &csiLength, 2);
    std::memcpy(csi + 2, &id, 2);
    if (age != 0) {
        auto* control = const_cast<DE_PFX*>(ozwlde(csi, OZW_ID_CSI_CONTROL));
        EXPECT_NE(control, nullptr);
        if (control != nullptr) {
            const uint32_t stamp = ozwlsw(static_cast<uint32_t>(std::time(nullptr) - age));
            std::memcpy(reinterpret_cast<unsigned char*>(control) + 4, &stamp, 4);
        }
    }
    length = static_cast<uint16_t>(length + csiLength);
    std::memcpy(host.data(), &length, 2);
    EXPECT_EQ(ozwcvo(host.data(), wire.data(), nullptr), 0);
    wire.resize(length);
    return wire;
}

TEST_F(TcpConversation, NosecIsHonouredOnlyForAPartnerOn127001) {
    const std::vector<unsigned char> confirm = {0x00, 0x05, 0x81, 0xFF, 0xF8};
    const std::vector<unsigned char> end = {0x00, 0x05, 0x81, 0xFF, 0xF1};
    // From 127.0.0.1 the password is not checked: the probe is confirmed.
    EXPECT_EQ(exchange({securedProbe(), confirm, end}, "127.0.0.1"), std::string(confirm.begin(), confirm.end()))
        << b().traces();
    // From another address of this machine it is: "zibol" with a password
    // that is not its own is refused with return code 9.
    const std::string answer = exchange({securedProbe(), confirm, end}, "127.0.0.2");
    EXPECT_EQ(reportCode(answer).substr(0, 4), "TI09") << b().traces();
    EXPECT_NE(b().events().find("HLTCIN nosec is not honoured for the partner at 127.0.0.2."), std::string::npos)
        << b().events();
    EXPECT_NE(b().traces().find("Partner host 127.0.0.2"), std::string::npos) << b().traces();
}

// The exchange of a process that runs as account uid (its groups none but
// its own): the connection's end is that account's.
std::string exchangeAs(uid_t uid, const std::vector<std::vector<unsigned char>>& segments) {
    std::vector<unsigned char> bytes;
    for (const auto& s : segments) bytes.insert(bytes.end(), s.begin(), s.end());
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        // Only system calls from here: the test process has threads.
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0) _exit(2);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(bPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
        (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        char buf[2048];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) (void)!write(out[1], buf, static_cast<size_t>(n));
        _exit(0);
    }
    close(out[1]);
    std::string answer;
    char buf[2048];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "child failed";
}

// A probe is taken only from the conversation user configured for its node
// and only while its CSI is fresh, also under nosec; and nosec spares the
// password only a partner whose end of the connection the kernel shows to
// be the service account's or root's. Each refusal is a diagnosis line that
// names the node and the partner's address.
TEST_F(TcpConversation, AProbeIsRefusedFromAnotherUserWhenStaleAndFromAnOutsiderUnderNosec) {
    const std::vector<unsigned char> confirm = {0x00, 0x05, 0x81, 0xFF, 0xF8};
    const std::vector<unsigned char> end = {0x00, 0x05, 0x81, 0xFF, 0xF1};
    const std::string confirmed(confirm.begin(), confirm.end());
    const std::string refused = "The probe of node NODEA from 127.0.0.1 is refused";
    ASSERT_EQ(exchange({securedProbe(), confirm, end}, "127.0.0.1"), confirmed) << b().traces();

    // "root" is an account of the machine, but not NODEA's conversation user.
    EXPECT_EQ(reportCode(exchange({securedProbe("root"), confirm, end}, "127.0.0.1")), "TI0943") << b().traces();
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] { return b().diagnosis().find(refused + " (RC = 9, RS = 67)") != std::string::npos; }, 10s))
        << b().diagnosis();

    // Recorded eleven minutes ago: outside the window of ten.
    EXPECT_EQ(reportCode(exchange({securedProbe("zibol", 660), confirm, end}, "127.0.0.1")), "TI0945") << b().traces();
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] { return b().diagnosis().find(refused + " (RC = 9, RS = 69)") != std::string::npos; }, 10s))
        << b().diagnosis();
    // A clock a little apart is no replay.
    EXPECT_EQ(exchange({securedProbe("zibol", 60), confirm, end}, "127.0.0.1"), confirmed) << b().traces();

    // An account in no group of the instance, on 127.0.0.1: nosec does not
    // spare it the password check, which "zibol" with a password not its own
    // does not pass.
    const passwd* none = getpwnam("zibolnone");
    const uid_t outsider = none != nullptr ? none->pw_uid : 65534;
    const size_t before = b().diagnosis().size();
    EXPECT_EQ(reportCode(exchangeAs(outsider, {securedProbe(), confirm, end})).substr(0, 4), "TI09") << b().traces();
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            return b().events().find("nosec is not honoured for the partner on 127.0.0.1: its end of the connection "
                                     "belongs to uid " +
                                     std::to_string(outsider)) != std::string::npos;
        },
        10s))
        << b().events();
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] { return b().diagnosis().find(refused + " (RC = 9, RS = ", before) != std::string::npos; }, 10s))
        << b().diagnosis();
}

TEST_F(TcpConversation, ABodyOfSeveralSegmentsArrivesWhole) {
    const std::string big(10000, 'x');
    a().put("SWIN", big.c_str());
    ASSERT_EQ(runSender(), 0) << traces();
    EXPECT_NE(b().columns("TXOUT", "length(MSGTEXTLG)").find("10000\n"), std::string::npos) << traces();
    EXPECT_NE(b().traces().find("HLTCIN_cmp Complete PDU rcvd"), std::string::npos);
}

TEST_F(TcpConversation, StartedWithOneArgumentItOnlyWritesAnEventAndFails) {
    const std::string events = b().root() + "/one-argument-events";
    std::vector<std::string> env = b().env();
    env.push_back("QRX_EVENTLOG_FILE=" + events);
    Child c(HLTCIN_PATH, {"3"}, env);
    int status = -1;
    ASSERT_TRUE(c.wait(30s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;  // a wrong call
    EXPECT_NE(slurp(events).find("HLTCIN Expected two parameters but got less. Check the inetd configuration file."),
              std::string::npos)
        << slurp(events);
}

TEST_F(TcpConversation, ASegmentationFaultEndsItWithoutItsEndSteps) {
    b().clearTraces();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(b().port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Half a segment: hltcin waits for the rest.
    const unsigned char half[3] = {0x00, 0x10, 0x01};
    ASSERT_EQ(send(fd, half, sizeof half, MSG_NOSIGNAL), 3);
    std::vector<int> pids;
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            return !(pids = zibol::test::RunningInstance::pidsOf("hltcin")).empty() &&
                   b().traces().find("initialized") != std::string::npos;
        },
        30s));
    kill(pids.front(), SIGSEGV);
    EXPECT_TRUE(zibol::test::waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 30s));
    close(fd);
    const std::string t = b().traces();
    EXPECT_NE(t.find("HLTCIN_sgv SIGSEGV received"), std::string::npos) << t;
    EXPECT_EQ(t.find("Receiving TCP/IP task is about to terminate"), std::string::npos) << "no end steps\n" << t;
    // The trace is named by the numeric address: "localhost" is no short host name.
    EXPECT_NE(traceNames(b()).find("127.0.0.1.00"), std::string::npos) << traceNames(b());
}

// The same fault in an hltcin of the test's own (on a connection it accepted,
// as the dispatcher does): the exit code says it failed.
TEST_F(TcpConversation, ASegmentationFaultGivesANonZeroExitCode) {
    b().clearTraces();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int accepted = accept(listener, nullptr, nullptr);  // inherited by hltcin
    ASSERT_GE(accepted, 0);
    close(listener);
    Child c(HLTCIN_PATH, {std::to_string(accepted), b().ipc()}, b().env());
    close(accepted);
    const unsigned char half[3] = {0x00, 0x10, 0x01};
    ASSERT_EQ(send(client, half, sizeof half, MSG_NOSIGNAL), 3);
    ASSERT_TRUE(zibol::test::waitUntil([] { return b().traces().find("initialized") != std::string::npos; }, 30s))
        << b().traces();
    c.kill(SIGSEGV);
    int status = 0;
    ASSERT_TRUE(c.wait(30s, &status));
    close(client);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_NE(b().traces().find("HLTCIN_sgv SIGSEGV received"), std::string::npos) << b().traces();
}

// B's hltcin killed while it waits for B's message database (held by the
// test) after the conversation's first PDU: nothing is confirmed, and A's
// sender started again sends the same message, which arrives once.
TEST_F(TcpConversation, AMessageArrivesOnceAfterHltcinIsKilledWhileItWaitsForTheDatabase) {
    const std::string text = "KILLED IN DELIVERY";
    a().put("SWIN", text.c_str());
    // The write lock of B's message database until the rollback.
    b().put("SWIN", "A ROW TO LOCK");
    {
        zibol::test::InstanceScope scope(*b().inst);
        ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    }
    rdx::Statement hold("UPDATE QRXQTAB1 SET MSGTXT1 = MSGTXT1 WHERE MSGQUEUE = 'SWIN'");
    ASSERT_EQ(hold.execute(), 0);
    b().clearTraces();
    Child first(HLSEND_PATH, {"ASPA1", a().ipc()}, a().env());
    std::vector<int> pids;
    const bool inDelivery = zibol::test::waitUntil(
        [&] {
            return b().traces().find("HLTCIN_cmp Complete PDU rcvd") != std::string::npos &&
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
    EXPECT_EQ(b().columns("TXOUT", "MSGTEXTLG").find(text), std::string::npos) << "not delivered by the killed one";
    ASSERT_EQ(runSender(), 0) << traces() << diagnoses();
    const std::string arrived = b().columns("TXOUT", "MSGTEXTLG");
    EXPECT_NE(arrived.find(text), std::string::npos) << arrived;
    EXPECT_EQ(arrived.find(text), arrived.rfind(text)) << "once\n" << arrived;
    EXPECT_EQ(a().columns("SWIN", "MSGTEXTLG"), "");
}

TEST_F(TcpConversation, ConversationsWriteTraceGenerationsUpToTheWrapLimit) {
    b().clearTraces();
    // Each conversation takes the first free generation and deletes the next
    // one, so that the gap moves round the three.
    const char* expected[] = {"127.0.0.1.000\n", "127.0.0.1.000\n127.0.0.1.001\n", "127.0.0.1.001\n127.0.0.1.002\n",
                              "127.0.0.1.000\n127.0.0.1.002\n", "127.0.0.1.000\n127.0.0.1.001\n"};
    for (const char* names : expected) {
        EXPECT_EQ(peer({"send", hex(segment(0x0100, kChild)), "confirm"}), "REPORT TI2A00\n");
        EXPECT_TRUE(zibol::test::waitUntil([&] { return traceNames(b()) == names; }, 10s)) << traceNames(b());
    }
    EXPECT_NE(slurp(b().traceDir() + "/127.0.0.1.001").find("HLTCIN Trace file is " + b().traceDir() + "/127.0.0.1.001\n"),
              std::string::npos)
        << b().traces();
}

// B's hltcin checks the probe's password against the accounts.
class TcpSecurity : public TcpConversation {
protected:
    static void SetUpTestSuite() {
        if (zibol::test::wrappersInstalled()) start(false);
    }
};

TEST_F(TcpSecurity, AWrongPasswordIsAnsweredWithTI0945AndNothingIsDelivered) {
    if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "nss_wrapper and pam_wrapper are not installed";
    a().put("SWIN", "NOT ADMITTED");
    EXPECT_EQ(runSender(), 8) << traces();
    const std::string diag = a().diagnosis();
    EXPECT_NE(diag.find("partner (SC=9)"), std::string::npos) << diag;
    EXPECT_NE(diag.find("diagnostic code TI0945"), std::string::npos) << diag;
    EXPECT_NE(b().traces().find("HLTCIN_hsi Password of user is invalid"), std::string::npos) << b().traces();
    EXPECT_EQ(b().columns("TXOUT", "MSGTEXTLG"), "");
    EXPECT_EQ(a().columns("SWIN", "MSGTEXTLG"), "NOT ADMITTED\n") << "still in its send queue";
    // The report itself, to a probe that names its system: the code, the
    // line that names B's node and the explanation lines behind it.
    const std::vector<unsigned char> confirm = {0x00, 0x05, 0x81, 0xFF, 0xF8};
    const std::vector<unsigned char> end = {0x00, 0x05, 0x81, 0xFF, 0xF1};
    const std::string answer = exchange({securedProbe(), confirm, end});
    EXPECT_EQ(reportCode(answer), "TI0945") << b().traces();
    std::string text;
    for (unsigned char c : answer) {
        char one[2] = {static_cast<char>(c), 0};
        ozweta(one, one);
        text += one[0] != 0 ? one[0] : '.';
    }
    const size_t line = text.find("Diagnostic code explanation by ZIBOL Link NT node NODEB");
    EXPECT_NE(line, std::string::npos) << text;
    EXPECT_GT(text.size(), line + 80) << "explanation lines follow\n" << text;
}

}  // namespace
