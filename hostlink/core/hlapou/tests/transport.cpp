// The outbound APPC transport against scripted partner programs that the
// transaction program starter runs: the records as the partner receives them,
// the confirmations, the conversation security, the partner's error report,
// an allocate that never completes, a conversation the partner abended, and
// the abend request of signal 30.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnkcomn/act.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkcomn/textsec.h"
#include "hlnkprot/ozwp1i.h"
#include "hlpeer.h"
#include "osfacet/library.h"
#include "osfacet/signals.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using hlnkprot_test::slurp;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::waitUntil;

using Transport = void (*)(SP_PARM_AREA*, DE_PFX*, DE_PFX*, PDU_BPD*, ERR_REPORT*, uint32_t*);

// The layer as the P1 processors load it: by name from the lib directory.
Transport entry() {
    static QRXOSLibrary library;
    static Transport t = nullptr;
    if (t == nullptr && library.loadLibrary("hlapou") == 0) t = reinterpret_cast<Transport>(library.getProcAddress("hlapou"));
    return t;
}

// An ACT image with one ISC entry and the areas of one conversation.
struct Conversation {
    explicit Conversation(const char* destination) {
        std::strcpy(header()->name, "OZWACT");
        std::strcpy(header()->localNode, "NODEA");
        header()->aspOffset = header()->iscOffset = 2048;
        header()->iscCount = 1;
        std::strcpy(isc()->partnerNode, "NODEB");
        std::strcpy(isc()->symbolicDestination, destination);
        sp.act = header();
        sp.partnerNode = isc();
        sp.transport = 1;
        sp.traceFile = trace.file;
        P1_PARM_AREA p1{};
        std::strcpy(p1.origAsp, "ASP1");
        std::strcpy(p1.origNode, "NODEA");
        std::strcpy(p1.origSystem, "N410");
        std::strcpy(p1.recipAsp, "ASPB");
        std::strcpy(p1.recipNode, "NODEB");
        p1.probeCode = 0xE3;
        ozwGprb(probe, &p1, header(), isc());
    }
    ACT_HEADER* header() { return reinterpret_cast<ACT_HEADER*>(act); }
    ACT_ISC_ENTRY* isc() { return reinterpret_cast<ACT_ISC_ENTRY*>(act + 2048); }
    std::string traceText() { return trace.text(); }
    uint32_t call(uint16_t spId, DE_PFX* envelope = nullptr, DE_PFX* content = nullptr, PDU_BPD* body = nullptr) {
        std::memset(report, 0, sizeof report);
        sp.spId = spId;
        uint32_t result = 0xFFFF;
        entry()(&sp, envelope, content, body, reinterpret_cast<ERR_REPORT*>(report), &result);
        return result;
    }
    uint32_t connect() {
        sp.confirmRequest = 1;
        return call(OZW_SP_CONNECT_REQ, reinterpret_cast<DE_PFX*>(probe));
    }
    uint32_t disconnect() { return call(OZW_SP_DISCONNECT_REQ); }
    std::string diag() { return hlnkprot_test::diagnosticOf(report); }
    alignas(8) unsigned char act[2048 + 512] = {};
    unsigned char probe[520] = {};
    unsigned char report[1024] = {};
    SP_PARM_AREA sp{};
    hlnkprot_test::TraceFile trace;
};

// A message: envelope, heading X'0120' with its 12-byte body part heading
// behind it, and the body record.
struct Message {
    explicit Message(uint32_t bodyBytes) : record(bodyBytes + 8, 'b') {
        unsigned char* e = ozwiuc(envelope + 4, 0xB003, 0xF2);
        writePrefix(envelope, static_cast<uint16_t>(e - envelope), 0x0102);
        unsigned char* c = ozwisz(content + 4, 0x9202, "0A1B2C3D12345678");
        const uint16_t contentLength = static_cast<uint16_t>(c - content);
        writePrefix(content, contentLength, 0x0120);
        writePrefix(content + contentLength, 12, 0x8121);
        std::memcpy(content + contentLength + 8, &bodyBytes, 4);
        const uint32_t capacity = bodyBytes + 8, length = bodyBytes + 4;
        std::memcpy(record.data(), &capacity, 4);
        std::memcpy(record.data() + 4, &length, 4);
        body.descriptorLength = sizeof body;
        body.bodyId = 0x8132;
        body.record = reinterpret_cast<unsigned char*>(record.data());
    }
    static void writePrefix(unsigned char* at, uint16_t length, uint16_t id) {
        std::memcpy(at, &length, 2);
        std::memcpy(at + 2, &id, 2);
    }
    DE_PFX* env() { return reinterpret_cast<DE_PFX*>(envelope); }
    DE_PFX* cont() { return reinterpret_cast<DE_PFX*>(content); }
    unsigned char envelope[64] = {};
    unsigned char content[128] = {};
    std::vector<char> record;
    PDU_BPD body{};
};

std::string ownAccount() {
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "";
}

// One starter for the suite, its partners' logs in the instance folder; a
// port that accepts allocates and never answers them; the layer's seconds
// shortened to 50 ms, so that its 20-second allocate wait lasts one second.
class Hlapou : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = new zibol::test::Instance;
        const std::string partner = helperPath("apou_partner");
        const std::string table = inst->root() + "/tptable";
        std::ofstream(table) << "TAKE " << partner << " take " << log("take") << "\n"
                             << "REJECT " << partner << " reject " << log("reject") << "\n"
                             << "DROPOUT " << partner << " dropout " << log("dropout") << "\n";
        std::vector<std::string> env;
#if !defined(__SANITIZE_ADDRESS__)
        // The starter checks a PROGRAM allocate's password through the test's
        // accounts ("zibol" with "syspass1"); the wrappers cannot be
        // preloaded into a sanitizer build.
        if (zibol::test::wrappersInstalled()) {
            accounts = new zibol::test::TestAccounts(inst->root() + "/accounts", "syspass1");
            env.push_back("LD_PRELOAD=" + zibol::test::pamPreload());
        }
#endif
        starter = new Child(std::string(std::getenv("QRX_PATH")) + "/bin/cpictpst", {"-p", "0", "-t", table}, env);
        ASSERT_TRUE(starter->waitForOutput("listening on port ", 10s));
        const std::string out = starter->output();
        const std::string port = std::to_string(std::atoi(out.substr(out.find("port ") + 5).c_str()));
        silent = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(silent, 4), 0);
        getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
        const std::string sideInfo = inst->root() + "/sideinfo";
        std::ofstream(sideInfo) << "LOCAL_LU NETA.NODEA\n"
                                << "TAKE     127.0.0.1 " << port << " TAKE NETB.NODEB\n"
                                << "REJECT   127.0.0.1 " << port << " REJECT\n"
                                << "DROPOUT  127.0.0.1 " << port << " DROPOUT\n"
                                << "NOTP     127.0.0.1 " << port << " NOSUCHTP\n"
                                << "SILENT   127.0.0.1 " << ntohs(a.sin_port) << " TAKE\n";
        setenv("QRX_CPIC_SIDEINFO", sideInfo.c_str(), 1);
        setenv("OZW_APOU_SECOND_MS", "50", 1);
        ASSERT_NE(entry(), nullptr) << "libhlapou.so in $QRX_PATH/lib";
    }
    static void TearDownTestSuite() {
        unsetenv("OZW_APOU_SECOND_MS");
        unsetenv("QRX_CPIC_SIDEINFO");
        if (silent >= 0) close(silent);
        delete starter;
        delete accounts;
        delete inst;
        starter = nullptr;
        accounts = nullptr;
        inst = nullptr;
    }
    void SetUp() override {
        for (const char* p : {"take", "reject", "dropout"}) std::remove(log(p).c_str());
    }
    static std::string log(const char* partner) { return inst->root() + "/" + partner + ".log"; }
    // The partner's log once it holds the line.
    static std::string logWith(const char* partner, const std::string& line) {
        waitUntil([&] { return slurp(log(partner)).find(line) != std::string::npos; }, 15s);
        return slurp(log(partner));
    }

    static zibol::test::Instance* inst;
    static zibol::test::TestAccounts* accounts;
    static Child* starter;
    static int silent;
};
zibol::test::Instance* Hlapou::inst = nullptr;
zibol::test::TestAccounts* Hlapou::accounts = nullptr;
Child* Hlapou::starter = nullptr;
int Hlapou::silent = -1;

TEST_F(Hlapou, RecordsAsThePartnerReceivesThem) {
    Conversation cv("TAKE");
    ASSERT_EQ(cv.connect(), 0u) << cv.traceText();
    EXPECT_NE(cv.traceText().find("HLAPOU_con Conv. security type  is NONE"), std::string::npos) << cv.traceText();
    // The probe, its end record with send-and-confirm, and the partner's Confirmed.
    EXPECT_NE(logWith("take", "confirmed 0").find(" 0100\nrec 4 81FF\nconfirmed 0\n"), std::string::npos)
        << slurp(log("take"));

    // A body of 40000 bytes: the heading with its body part heading in one
    // record, then 32740 and 7260 data bytes, confirmed at the end.
    Message big(40000);
    cv.sp.confirmRequest = 1;
    ASSERT_EQ(cv.call(OZW_SP_SENDPDU_REQ, big.env(), big.cont(), &big.body), 0u) << cv.traceText();
    // The partner writes its log line after it answered Confirmed.
    const std::string records = "0102\nrec 36 0120 +8121\nrec 32748 8132\nrec 7268 8132\nrec 4 81FF\nconfirmed 0\n";
    EXPECT_NE(logWith("take", records).find(records), std::string::npos)
        << slurp(log("take"));
    // The caller's records are as they were.
    EXPECT_EQ(std::memcmp(big.record.data() + 8, std::string(40000, 'b').data(), 40000), 0);
    uint32_t length = 0;
    std::memcpy(&length, big.content + 24 + 8, 4);
    EXPECT_EQ(length, 40000u) << "the heading stays in host order";

    // Without the confirmation request the call returns once the end record
    // is buffered; a confirmation request without data follows.
    Message small(10);
    ASSERT_EQ(cv.call(OZW_SP_SENDPDU_REQ, small.env(), small.cont(), &small.body), 0u) << cv.traceText();
    ASSERT_EQ(cv.call(OZW_SP_SENDPDU_REQ), 0u) << cv.traceText();
    const std::string after = logWith("take", "rec 18 8132\nrec 4 81FF\nconfirmed 0\n");
    EXPECT_NE(after.find("rec 18 8132\nrec 4 81FF\nconfirmed 0\n"), std::string::npos) << after;
    EXPECT_NE(cv.traceText().find("HLAPOU_rtc Request confirmation at"), std::string::npos);
    EXPECT_NE(cv.isc()->outApplLastActivity, 0u);
    EXPECT_EQ(cv.disconnect(), 0u);
    EXPECT_NE(logWith("take", "recv 18").find("recv 18"), std::string::npos) << "deallocated normally";
}

TEST_F(Hlapou, ConversationSecurityOfSlotOne) {
    // A user id without a password: "SAME", the allocator's own account.
    {
        Conversation cv("TAKE");
        std::strcpy(cv.isc()->csi[0].userId, "zibol");
        ASSERT_EQ(cv.connect(), 0u) << cv.traceText();
        EXPECT_NE(cv.traceText().find("security type  is SAME"), std::string::npos);
        EXPECT_NE(logWith("take", "uid=").find("uid=" + ownAccount().substr(0, 8) + "\n"), std::string::npos)
            << slurp(log("take"));
        EXPECT_TRUE(starter->waitForOutput("with security SAME: user " + ownAccount(), 10s)) << starter->output();
        EXPECT_EQ(cv.disconnect(), 0u);
        logWith("take", "recv 18");
    }
    if (accounts == nullptr) GTEST_SKIP() << "the test's accounts need nss_wrapper and pam_wrapper";
    // With a password: "PROGRAM", checked by the starter.
    for (const char* password : {"syspass1", "wrongpw"}) {
        SCOPED_TRACE(password);
        SetUp();
        Conversation cv("TAKE");
        std::strcpy(cv.isc()->csi[0].userId, "zibol");
        ozwAenc(cv.header(), cv.isc(), password, 1);
        const bool right = std::strcmp(password, "syspass1") == 0;
        const uint32_t rc = cv.connect();
        EXPECT_NE(cv.traceText().find("security type  is PROGRAM"), std::string::npos);
        EXPECT_EQ(cv.traceText().find(password), std::string::npos) << "no password in the trace";
        if (right) {
            EXPECT_EQ(rc, 0u) << cv.traceText();
            EXPECT_NE(logWith("take", "uid=").find("uid=zibol\n"), std::string::npos) << slurp(log("take"));
            EXPECT_EQ(cv.disconnect(), 0u);
            logWith("take", "recv 18");  // the partner has ended
            continue;
        }
        EXPECT_EQ(rc, 42u);
        EXPECT_EQ(cv.diag(), "TS2A06");
        char diag[7];
        std::strcpy(diag, "TS2A06");
        char lines[3][OZW_XDC_LINE] = {};
        const int n = ozwxdc(diag, lines);
        std::string text;
        for (int i = 0; i < n; ++i) text += lines[i] + std::string("\n");
        EXPECT_NE(text.find("APPC security not valid"), std::string::npos) << text;
        EXPECT_EQ(cv.isc()->outApplRc, 42);
        EXPECT_EQ(cv.isc()->outApplRs, 6);
        EXPECT_FALSE(std::ifstream(log("take")).good()) << "no partner program ran";
        EXPECT_NE(cv.disconnect(), 0u) << "the conversation never was";
    }
}

TEST_F(Hlapou, APartnersErrorReportEndsTheCallWith99AndItsCode) {
    Conversation cv("REJECT");
    EXPECT_EQ(cv.connect(), 99u) << cv.traceText();
    EXPECT_EQ(cv.diag(), "AR0102");
    EXPECT_EQ(cv.sp.errReportReceived, 1);
    EXPECT_NE(cv.traceText().find("HLAPOU_err Error Report received from a"), std::string::npos) << cv.traceText();
    EXPECT_NE(logWith("reject", "rejected 0").find("rejected 0"), std::string::npos) << slurp(log("reject"));
    cv.disconnect();
}

TEST_F(Hlapou, AnAllocateThatNeverCompletesEndsWith42Reason28) {
    Conversation cv("SILENT");
    EXPECT_EQ(cv.connect(), 42u) << cv.traceText();
    EXPECT_EQ(cv.diag(), "TS2A1C");
    EXPECT_NE(cv.traceText().find("HLAPOU_con CMALLC timed out, CM_RC set to CM_UNSUCCESSFUL"), std::string::npos)
        << cv.traceText();
    Conversation other("NOTP");
    EXPECT_EQ(other.connect(), 42u);
    EXPECT_EQ(other.diag(), "TS2A09") << "TP name not recognised";
    other.disconnect();
}

TEST_F(Hlapou, NothingIsReportedSentAfterTheConversationIsGone) {
    Conversation cv("DROPOUT");
    ASSERT_EQ(cv.connect(), 0u) << cv.traceText();
    logWith("dropout", "abend 0");
    Message m(100);
    cv.sp.confirmRequest = 1;
    const uint32_t first = cv.call(OZW_SP_SENDPDU_REQ, m.env(), m.cont(), &m.body);
    EXPECT_GE(first, 43u) << cv.traceText();
    EXPECT_LE(first, 48u);
    // Every later call on it fails too: a message, a confirmation request.
    for (int i = 0; i < 2; ++i) {
        const uint32_t rc = i == 0 ? cv.call(OZW_SP_SENDPDU_REQ, m.env(), m.cont(), &m.body) : cv.call(OZW_SP_SENDPDU_REQ);
        EXPECT_GE(rc, 43u) << i;
        EXPECT_LE(rc, 48u) << i;
    }
    const uint32_t end = cv.disconnect();
    EXPECT_GE(end, 43u);
    EXPECT_LE(end, 48u);
}

// A submit envelope X'0102' of ASPA1 at NODEA for ASPB1 at the recipient node.
std::vector<unsigned char> submitEnvelope(const char* recipNode) {
    std::vector<unsigned char> b(512);
    auto close = [](unsigned char* start, unsigned char* end, uint16_t id) {
        const uint16_t length = static_cast<uint16_t>(end - start);
        std::memcpy(start, &length, 2);
        std::memcpy(start + 2, &id, 2);
        return end;
    };
    unsigned char* s = b.data();
    unsigned char* orig = s + 4;
    unsigned char* e = close(orig, ozwisz(ozwisz(orig + 4, 0xA102, "ASPA1"), 0xA101, "NODEA"), 0x1001);
    unsigned char* recip = e;
    e = close(recip, ozwisz(ozwisz(recip + 4, 0xA102, "ASPB1"), 0xA101, recipNode), 0x1101);
    e = ozwisz(e, 0x9201, "P1ID000000000001");
    e = ozwisz(e, 0x9301, "261219093000");
    e = ozwiuc(ozwiuc(ozwiuc(e, 0xB000, 0xD5), 0xB001, 0xF2), 0xB002, 0xD5);
    close(s, e, 0x0102);
    return b;
}

// A conversation for another node that arrived over TCP/IP goes on over APPC
// when the node has a symbolic destination, even beside a host name: a probe
// made anew, the message as it came, the confirmation request, the end.
TEST_F(Hlapou, AConversationArrivedOverTcpIsRoutedOnOverAppcToANodeWithASymbolicDestination) {
    Conversation cv("TAKE");
    std::strcpy(cv.header()->msgAccessList, "#");
    std::strcpy(cv.header()->localNode, "NODEB");
    std::strcpy(cv.isc()->partnerNode, "NODEC");
    std::strcpy(cv.isc()->hostName, "127.0.0.1");
    cv.sp.transport = 2;
    std::strcpy(cv.sp.conversationUser, "peer1");
    P1_PARM_AREA p{};
    std::strcpy(p.origAsp, "ASPA1");
    std::strcpy(p.origNode, "NODEA");
    std::strcpy(p.origSystem, "N410");
    std::strcpy(p.recipAsp, "ASPB1");
    std::strcpy(p.recipNode, "NODEC");
    p.probeCode = 0xE3;
    unsigned char probe[520] = {};
    ozwGprb(probe, &p, nullptr, nullptr);
    auto inbound = [&](void* envelope, void* content = nullptr, PDU_BPD* body = nullptr, uint16_t id = OZW_SP_PROCESSPDU_IND) {
        std::memset(cv.report, 0, sizeof cv.report);
        cv.sp.spId = id;
        uint32_t result = 0xFFFF;
        ozwp1i(&cv.sp, static_cast<DE_PFX*>(envelope), static_cast<DE_PFX*>(content), body,
               reinterpret_cast<ERR_REPORT*>(cv.report), &result);
        return result;
    };
    ASSERT_EQ(inbound(probe), 0u) << cv.traceText();
    EXPECT_EQ(cv.isc()->routingActive, 1) << "routed over APPC";
    EXPECT_EQ(inbound(nullptr), 0u) << "the partner's confirmation request travels on\n" << cv.traceText();
    auto envelope = submitEnvelope("NODEC");
    Message m(11);
    EXPECT_EQ(inbound(envelope.data(), m.cont(), &m.body), 0u) << cv.traceText();
    EXPECT_EQ(inbound(nullptr), 0u) << cv.traceText();
    EXPECT_EQ(inbound(nullptr, nullptr, nullptr, OZW_SP_DISCONNECT_IND), 0u) << cv.traceText();
    EXPECT_EQ(cv.isc()->routingActive, 0);
    EXPECT_EQ(cv.isc()->messagesRouted, 1u);
    const std::string t = cv.traceText();
    EXPECT_NE(t.find("OZWP1R_ltp Program hlapou was successfully loaded"), std::string::npos) << t;
    EXPECT_NE(t.find("OZWP1R_dc1 One message routed in this conversation"), std::string::npos) << t;
    const std::string log = logWith("take", "recv 18");
    EXPECT_NE(log.find(" 0100\nrec 4 81FF\nconfirmed 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 0102\nrec 36 0120 +8121\nrec 19 8132\nrec 4 81FF\nconfirmed 0\n"), std::string::npos) << log;
}

// Kept last: once the abend was asked for, the process serves no primitive.
TEST_F(Hlapou, Signal30DeallocatesWithAbendAndEndsTheCallWith8) {
    Conversation cv("TAKE");
    ASSERT_EQ(cv.connect(), 0u) << cv.traceText();
    logWith("take", "confirmed 0");
    ASSERT_NE(localSignals, nullptr);
    ASSERT_EQ(localSignals->raise(30), 0);
    ASSERT_TRUE(waitUntil([&] { return cv.traceText().find("HLAPOU_sgu Signal 30 received") != std::string::npos; }, 30s));
    Message m(10);
    EXPECT_EQ(cv.call(OZW_SP_SENDPDU_REQ, m.env(), m.cont(), &m.body), 8u) << cv.traceText();
    EXPECT_NE(cv.traceText().find("HLAPOU_trm Cm_Deallocate_abend RC = 0"), std::string::npos) << cv.traceText();
    EXPECT_NE(logWith("take", "recv 17").find("recv 17"), std::string::npos) << "the partner sees the abend";
    EXPECT_EQ(slurp(log("take")).find("rec 18 8132"), std::string::npos) << "nothing of the message was sent";
    EXPECT_EQ(cv.disconnect(), 8u);
}

}  // namespace
