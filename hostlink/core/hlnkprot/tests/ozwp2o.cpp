// The outbound P2 processor over P1 and the TCP/IP transport against the
// scripted partner: the message heading and the status report as they reach
// the partner, the text security (the descriptor is the caller's again after
// return), the security exit from the user-exit directory only, and the layer
// rules (invalid primitive, the lowest layer's code, trace level 9).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "hlnkcomn/act.h"
#include "hlnkprot/ozwp2o.h"
#include "hlpeer.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/selfdaemon.h"
#include "testsupport/loopback.h"

namespace {

using namespace std::chrono_literals;
using hlnkprot_test::Peer;
using zibol::test::Child;


// The sending side: ASP1 at NODEA with its partner ASPB at NODEB. There is a single ISC entry and
// no gateway, so a failed connect has no other way to go. The ISC slot starts at 2560 and ends
// with the array at 3072.
struct Sender {
    explicit Sender(int port) {
        std::memset(act, 0, sizeof act);
        header()->aspOffset = 2048;
        header()->aspCount = 1;
        header()->iscOffset = 2048 + 512;
        header()->iscCount = 1;
        std::strcpy(header()->name, "OZWACT");
        std::strcpy(header()->localNode, "NODEA");
        std::strcpy(asp()->localAsp, "ASP1");
        std::strcpy(asp()->partnerAsp, "ASPB");
        std::strcpy(asp()->partnerNode, "NODEB");
        std::strcpy(isc()->partnerNode, "NODEB");
        std::strcpy(isc()->hostName, "127.0.0.1");
        isc()->msgPort = static_cast<uint16_t>(port);
        sp.act = header();
        sp.localAsp = asp();
        std::strcpy(sp.partnerNodeName, "NODEB");
        sp.transport = 2;
        sp.traceFile = trace.file;
        // The rest of the P1 area stays zero from its initializer; the names of originator and
        // recipient are in the message heading instead.
        p1.probeCode = 0xE3;
    }
    ACT_HEADER* header() { return reinterpret_cast<ACT_HEADER*>(act); }
    ACT_ASP_ENTRY* asp() { return reinterpret_cast<ACT_ASP_ENTRY*>(act + 2048); }
    ACT_ISC_ENTRY* isc() { return reinterpret_cast<ACT_ISC_ENTRY*>(act + 2048 + 512); }
    std::string traceText() { return trace.text(); }
    // p2 is untyped because a submit passes either a message heading, type X'0120', or a status
    // report, type X'0112'. The body goes with a heading only. As act, sp and p1 outlive the call,
    // one test can run connect, submits and disconnect on the same Sender.
    uint32_t call(uint16_t spId, P1_PARM_AREA* area, void* p2 = nullptr, PDU_BPD* body = nullptr) {
        std::memset(report, 0, sizeof report);
        sp.spId = spId;
        // Preset to a value no test expects, so a result left unstored does not look like success.
        uint32_t result = 0xFFFF;
        ozwp2o(&sp, area, p2, body, reinterpret_cast<ERR_REPORT*>(report), &result);
        return result;
    }
    std::string diag() { return hlnkprot_test::diagnosticOf(report); }
    unsigned char act[2048 + 2 * 512];
    unsigned char report[1024] = {};
    SP_PARM_AREA sp{};
    P1_PARM_AREA p1{};
    hlnkprot_test::TraceFile trace;
};

// A heading with the sender's usual fields and a body record.
struct Message {
    // The record is the capacity in four bytes, the length in four bytes, then the text. The
    // capacity counts the whole record, the length counts itself and the text: 50 bytes of text
    // give a record of 58, capacity 58 and length 54.
    explicit Message(uint32_t bytes, uint16_t bodyId = 0x8132) : record(bytes + 8, 'm') {
        h.type = 0x0120;
        std::strcpy(h.origAsp, "ASP1");
        std::strcpy(h.origNode, "NODEA");
        std::strcpy(h.recipAsp, "ASPB");
        std::strcpy(h.recipNode, "NODEB");
        std::strcpy(h.iam, "0A1B2C3D12345678");
        std::strcpy(h.mipSequence, "0001");
        std::strcpy(h.mipWindow, "001");
        h.network = ozwNetworkIndication(2);
        h.bodyType = 0xD5;
        h.receiptRequest = 0xF0;
        h.priority = 0xD5;
        const uint32_t capacity = bytes + 8, length = bytes + 4;
        std::memcpy(record.data(), &capacity, 4);
        std::memcpy(record.data() + 4, &length, 4);
        body.descriptorLength = sizeof body;
        body.bodyId = bodyId;
        // Points into this object's own vector. A copy of a Message would still point at the
        // original's bytes, and resizing the vector could leave the pointer dangling.
        body.record = reinterpret_cast<unsigned char*>(record.data());
    }
    P2_MH_PRM_AREA h{};
    std::vector<char> record;
    PDU_BPD body{};
};

class P2Processor : public zibol::test::InstanceTest {
protected:
    // The directory given here is the one the security exit is loaded from;
    // SecurityExitFromTheUserExitDirectoryOnly expects the same path in the trace.
    zibol::test::SelfDaemon daemon{HLNKPROT_TEST_UEX};
};

TEST_F(P2Processor, HeadingStatusReportAndNetworkIndication) {
    EXPECT_EQ(ozwNetworkIndication(1), 0xE2);
    EXPECT_EQ(ozwNetworkIndication(2), 0xE6);
    EXPECT_EQ(ozwNetworkIndication(3), 0xD7);
    EXPECT_EQ(ozwNetworkIndication(4), 0xE4);
    // 1 to 4 stand for fixed letters. X'5A00' is none of them, and its upper byte comes back.
    EXPECT_EQ(ozwNetworkIndication(static_cast<int16_t>(0x5A00)), 0x5A) << "the letter in the second byte";

    Peer peer(inst.root(), {});
    Sender s(peer.port);
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u) << s.traceText();
    Message m(50);
    // sp is kept from call to call, and every submit in these tests sets confirmRequest again just
    // before it. Keep the two together when adding one.
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, &m.h, &m.body), 0u) << s.traceText();
    std::string heading = peer.last("0120");
    ASSERT_FALSE(heading.empty()) << peer.text();
    // These are plain searches in the heading's hex text, so test data that happens to contain the
    // same digits would break them.
    for (const char* absent : {"9608", "9609", "A001"}) EXPECT_EQ(heading.find(absent), std::string::npos) << absent;
    // Length 5, identifier 9602 and one byte of data: the X'E6' that ozwNetworkIndication(2) put
    // into the heading.
    EXPECT_NE(heading.find("00059602E6"), std::string::npos) << heading;
    EXPECT_EQ(s.asp()->lastSentSequence, 1);
    EXPECT_EQ(std::string(s.p1.p1MessageId).size(), 16u);

    // With buckslip and subject they are there.
    std::strcpy(m.h.buckslip, "BS");
    std::strcpy(m.h.subject, "SUBJ");
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, &m.h, &m.body), 0u);
    heading = peer.last("0120");
    // Length 6 is the four leading bytes and two characters. BS reaches the partner in EBCDIC, as
    // C2 E2.
    EXPECT_NE(heading.find("00069608C2E2"), std::string::npos) << heading;

    // A status report with nine report data elements carries eight.
    P2_SR_PRM_AREA r{};
    r.type = 0x0112;
    std::strcpy(r.recipAsp, "ASPB");
    std::strcpy(r.recipNode, "NODEB");
    std::strcpy(r.iam, "0A1B2C3D12345678");
    std::strcpy(r.receiptTime, "261219093000");
    std::strcpy(r.receiptRc, "00");
    std::strcpy(r.receiptDiag, "      ");
    unsigned char data[9][12];
    for (int i = 0; i < 9; ++i) {
        // Four leading bytes and eight characters make 12. memcpy stores length and identifier in
        // host order, while the partner's text shows the high byte first, as the 000C9503 counted
        // below.
        const uint16_t length = 12, id = 0x9503;
        std::memcpy(data[i], &length, 2);
        std::memcpy(data[i] + 2, &id, 2);
        std::memcpy(data[i] + 4, "SWBH    ", 8);
    }
    for (int i = 0; i < 8; ++i) r.reportData[i] = data[i];
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, &r), 0u) << s.traceText();
    const std::string report = peer.last("0112");
    ASSERT_FALSE(report.empty());
    size_t count = 0;
    for (size_t at = report.find("000C9503"); at != std::string::npos; at = report.find("000C9503", at + 1)) ++count;
    EXPECT_EQ(count, 8u);
    for (const char* child : {"9301", "9501", "9502", "1500"}) EXPECT_NE(report.find(child), std::string::npos) << child;
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);
}

TEST_F(P2Processor, EncryptionIsSeenBelowOnlyAndTheCallersDescriptorComesBack) {
    Peer peer(inst.root(), {});
    Sender s(peer.port);
    // The security settings belong to the ASP entry, not to the call, and are in place before the
    // connect.
    s.asp()->encrypt = 1;
    s.asp()->authenticate = 1;
    std::strcpy(s.asp()->keyModifier, "KEYMOD1");
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u);
    Message m(100);
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, &m.h, &m.body), 0u) << s.traceText();
    // The partner sees the body as type 8133, though the caller passed 8132. The next check needs
    // the descriptor restored, so that the caller can submit the same body again.
    EXPECT_NE(peer.text().find("SEG 108 8133"), std::string::npos) << peer.text();
    EXPECT_EQ(m.body.bodyId, 0x8132) << "the caller's type id again";
    const std::string heading = peer.last("0120");
    // Only length and identifier are compared, not the values: 12 and 28 bytes, so 8 and 24 bytes
    // of data behind the four leading ones.
    EXPECT_NE(heading.find("000C9600"), std::string::npos) << heading;
    EXPECT_NE(heading.find("001C9601"), std::string::npos) << heading;
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);
}

TEST_F(P2Processor, SecurityExitFromTheUserExitDirectoryOnly) {
    const std::string log = inst.root() + "/secx.log";
    // The environment belongs to the whole process, so both variables are unset again in the
    // course of the test, or they would reach the tests that follow.
    setenv("SECX_LOG", log.c_str(), 1);
    Peer peer(inst.root(), {});
    Sender s(peer.port);
    std::strcpy(s.asp()->securityExit, "secx");
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u) << s.traceText();
    // The configured name secx becomes the file libsecx.so in the user-exit directory.
    EXPECT_NE(s.traceText().find(std::string(HLNKPROT_TEST_UEX) + "/libsecx.so was successfully loaded"), std::string::npos);
    Message m(40, 0x8136);
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, &m.h, &m.body), 0u) << s.traceText();
    P2_SR_PRM_AREA r{};
    r.type = 0x0112;
    std::strcpy(r.iam, "0A1B2C3D12345678");
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, &r), 0u);
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);
    // The whole log is compared, so an extra call of the exit or another order fails too. Connect,
    // message, status report and disconnect leave four lines, functions 1 to 4.
    EXPECT_EQ(hlnkprot_test::slurp(log), "function 1 code 0\nfunction 2 code 0\nfunction 3 code 0\nfunction 4 code 0\n")
        << "X'8136' is body code 0 for the exit";

    // The exit's error: 16.
    setenv("SECX_FAIL", "2", 1);
    // Function 1 is not the one told to fail, so the connect still succeeds and the error shows at
    // the message submit.
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u);
    s.sp.confirmRequest = 1;
    EXPECT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, &m.h, &m.body), 16u);
    // 16 is X'10', which gives HS10; the 21 behind it is the second code.
    EXPECT_EQ(s.diag(), "HS1021");
    unsetenv("SECX_FAIL");
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);

    // A name with a path is not loaded.
    std::strcpy(s.asp()->securityExit, "../x");
    // The name is changed after the disconnect and refused at the next connect, before any submit.
    EXPECT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 15u);
    EXPECT_EQ(s.diag(), "HS0F02");
    unsetenv("SECX_LOG");
}

TEST_F(P2Processor, LayerRules) {
    // A partner nobody listens for: the transport's code under P1's and P2's.
    {
        // This Sender has a block of its own, so its failures and its trace stay out of the line
        // count below.
        Sender s(zibol::test::freePort());
        // P2 returns its own 80 where P1 alone returned 90 for the same failure; the report still
        // holds the transport's code.
        EXPECT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 80u);
        EXPECT_EQ(s.diag().substr(0, 4), "TO28") << s.diag();
        EXPECT_EQ(s.asp()->p2oRc, 80);
        EXPECT_EQ(s.call(3, &s.p1), 4u);
        EXPECT_NE(s.traceText().find("Invalid Service Primitive received, SP_ID is 3"), std::string::npos);
        s.call(OZW_SP_DISCONNECT_REQ, nullptr);
    }
    // Trace level 9: timing lines only. An empty body goes the same way with
    // and without a trace file.
    Peer peer(inst.root(), {});
    Sender s(peer.port);
    // Set before the connect, so that no line of another level gets into the trace that is read at
    // the end.
    s.sp.traceLevel = 9;
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u);
    // No text at all: the record is 8 bytes long, with capacity 8 and length 4, which is the
    // length field alone.
    Message empty(0);
    s.sp.confirmRequest = 1;
    const uint32_t traced = s.call(OZW_SP_SUBMIT_REQ, &s.p1, &empty.h, &empty.body);
    s.sp.traceFile = nullptr;
    s.sp.confirmRequest = 1;
    const uint32_t untraced = s.call(OZW_SP_SUBMIT_REQ, &s.p1, &empty.h, &empty.body);
    // The result itself is left open; what counts is that it does not depend on the trace file.
    EXPECT_EQ(traced, untraced);
    // Put back before the disconnect, whose timing line is counted below.
    s.sp.traceFile = s.trace.file;
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);
    std::istringstream lines(s.traceText());
    int timingLines = 0;
    for (std::string l; std::getline(lines, l);) {
        if (l.empty()) continue;
        // rfind with position 0 can match only at the start of the line, so this is a test for the
        // prefix.
        EXPECT_TRUE(l.rfind("OZWP2O_tme", 0) == 0 || l.rfind("OZWP2O_int Service Primitive", 0) == 0) << l;
        timingLines += l.rfind("OZWP2O_tme", 0) == 0;
    }
    // Connect, the first submit and the disconnect ran with a trace file, which makes three; the
    // submit without one adds nothing.
    EXPECT_EQ(timingLines, 3);
}

}  // namespace
