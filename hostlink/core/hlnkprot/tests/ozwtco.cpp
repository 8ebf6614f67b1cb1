// The outbound TCP/IP transport against the scripted partner hlpeer: the
// framing as the partner records it, the confirmation waits, the partner's
// error answers, a connection the partner closed, and hostile answers.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnkcomn/act.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/ozwtco.h"
#include "hlpeer.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;
using hlnkprot_test::Peer;
using zibol::test::Child;


// An ACT image with one ISC entry and the areas of one conversation.
struct Conversation {
    explicit Conversation(int port, unsigned char flags = 0) {
        std::memset(act, 0, sizeof act);
        header()->aspOffset = header()->iscOffset = 2048;
        header()->iscCount = 1;
        std::strcpy(isc()->partnerNode, "NODEB");
        std::strcpy(isc()->hostName, "127.0.0.1");
        isc()->msgPort = static_cast<uint16_t>(port);
        isc()->iscFlags = flags;
        sp.act = header();
        sp.partnerNode = isc();
        sp.transport = 2;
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
        ozwtco(&sp, envelope, content, body, reinterpret_cast<ERR_REPORT*>(report), &result);
        return result;
    }
    uint32_t connect() {
        sp.confirmRequest = 1;
        return call(OZW_SP_CONNECT_REQ, reinterpret_cast<DE_PFX*>(probe));
    }
    std::string diag() { return hlnkprot_test::diagnosticOf(report); }
    unsigned char act[2048 + 512] = {};
    unsigned char probe[520] = {};
    unsigned char report[OZW_TCO_REPORT_ROOM] = {};
    SP_PARM_AREA sp{};
    hlnkprot_test::TraceFile trace;
};

// A message: envelope, heading X'0120' directly followed by its 12-byte body
// part heading, and the body record.
struct Message {
    explicit Message(uint32_t bodyBytes) : record(bodyBytes + 8, 'b') {
        unsigned char* e = envelope;
        e = ozwiuc(e + 4, 0xB003, 0xF2);
        writePrefix(envelope, static_cast<uint16_t>(e - envelope), 0x0102);
        unsigned char* c = ozwisz(content + 4, 0x9202, "0A1B2C3D12345678");
        const uint16_t contentLength = static_cast<uint16_t>(c - content);
        writePrefix(content, contentLength, 0x0120);
        writePrefix(content + contentLength, 12, 0x8121);
        std::memset(content + contentLength + 4, 0, 4);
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

// Each test sends from a fresh process state: the transport keeps one
// conversation per process, so every test ends with its disconnect.
class TcpTransport : public zibol::test::InstanceTest {};

TEST_F(TcpTransport, FramingAsThePartnerRecordsIt) {
    Peer peer(inst.root(), {});
    Conversation cv(peer.port, 0x80);
    ASSERT_EQ(cv.connect(), 0u) << cv.traceText();
    EXPECT_NE(cv.traceText().find("TCP_NODELAY option has been set"), std::string::npos);
    const std::string afterConnect = peer.text();
    EXPECT_NE(afterConnect.find(" 0100 "), std::string::npos) << afterConnect;
    EXPECT_NE(afterConnect.find("SEG 5 81FF 000581FFF8 TRAILER F8"), std::string::npos) << afterConnect;
    EXPECT_LT(afterConnect.find("PROBE"), afterConnect.find("TRAILER F8"));

    struct Row {
        uint32_t bytes;
        std::vector<std::string> segments;
    } rows[] = {
        {4080, {"SEG 4088 8132", "BODY 4080"}},
        {4081, {"SEG 4088 8132", "SEG 9 8132", "BODY 1"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bytes);
        Message m(r.bytes);
        cv.sp.confirmRequest = 1;
        ASSERT_EQ(cv.call(OZW_SP_SENDPDU_REQ, m.env(), m.cont(), &m.body), 0u) << cv.traceText();
        const std::string t = peer.text();
        const size_t heading = t.rfind("HEADING");
        ASSERT_NE(heading, std::string::npos);
        const size_t next = t.find('\n', heading);
        // The 12-byte body part heading follows the heading at once, its body
        // length big-endian.
        char expected[64];
        std::snprintf(expected, sizeof expected, "SEG 12 8121 000C812100000000%08X BODYHEAD", r.bytes);
        EXPECT_EQ(t.compare(next + 1, std::strlen(expected), expected), 0) << t.substr(next + 1, 60);
        EXPECT_NE(t.find("BODYHEAD " + std::to_string(r.bytes), heading), std::string::npos);
        for (const std::string& s : r.segments) EXPECT_NE(t.find(s, heading), std::string::npos) << s;
    }
    // Without the confirmation request: X'F0', and the call reads nothing.
    Message quiet(10);
    ASSERT_EQ(cv.call(OZW_SP_SENDPDU_REQ, quiet.env(), quiet.cont(), &quiet.body), 0u);
    EXPECT_TRUE(peer.holds("TRAILER F0"));
    const size_t actions = [&] {
        size_t n = 0;
        const std::string t = peer.text();
        for (size_t at = t.find("ACTION"); at != std::string::npos; at = t.find("ACTION", at + 1)) ++n;
        return n;
    }();
    EXPECT_EQ(actions, 3u) << "the partner answered the connect and the two confirmed messages only";
    ASSERT_EQ(cv.call(OZW_SP_DISCONNECT_REQ), 0u);
    EXPECT_TRUE(peer.holds("SEG 5 81FF 000581FFF1 TRAILER F1"));
    EXPECT_TRUE(peer.holds("END"));
    // A code the transport does not serve.
    EXPECT_EQ(cv.call(3), 4u);
    EXPECT_NE(cv.traceText().find("Invalid Service Primitive received, SP_ID is 3"), std::string::npos);
    cv.call(OZW_SP_DISCONNECT_REQ);
}

TEST_F(TcpTransport, ConfirmationTimeOutsGrowWithTheBytesSent) {
    Peer peer(inst.root(), {"ok", "ok", "ok", "ok", "silent"});  // the connect takes the first
    Conversation cv(peer.port);
    ASSERT_EQ(cv.connect(), 0u);
    struct Row {
        uint32_t bytes;
        unsigned char flags;
        const char* seconds;
    } rows[] = {{200000, 0, "with 195 sec timeout"}, {10000, 0, "with 60 sec timeout"}, {10, 0x40, "with 3600 sec timeout"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seconds);
        cv.isc()->iscFlags = r.flags;
        Message m(r.bytes);
        cv.sp.confirmRequest = 1;
        ASSERT_EQ(cv.call(OZW_SP_SENDPDU_REQ, m.env(), m.cont(), &m.body), 0u);
        EXPECT_NE(cv.traceText().find(r.seconds), std::string::npos) << cv.traceText();
    }
    // A partner that does not answer: the wait ends with a time-out code
    // (60 seconds lasting 10 ms each here).
    cv.isc()->iscFlags = 0;
    setenv("OZW_TCO_SECOND_MS", "10", 1);
    EXPECT_EQ(cv.call(OZW_SP_SENDPDU_REQ), static_cast<uint32_t>(OZW_TCO_CONFIRM_FAILED));
    unsetenv("OZW_TCO_SECOND_MS");
    EXPECT_EQ(cv.diag(), "TO2C2D");
    EXPECT_NE(cv.traceText().find("No Confirmation data received"), std::string::npos);
    // The connection is taken for gone: a message now fails, never 0.
    Message m(10);
    cv.sp.confirmRequest = 1;
    EXPECT_EQ(cv.call(OZW_SP_SENDPDU_REQ, m.env(), m.cont(), &m.body), static_cast<uint32_t>(OZW_TCO_MESSAGE_FAILED));
    EXPECT_EQ(cv.diag(), "TO2F2D");
    EXPECT_EQ(cv.call(OZW_SP_DISCONNECT_REQ), 0u);
}

TEST_F(TcpTransport, ErrorAnswersOfThePartner) {
    Peer peer(inst.root(), {"ok", "report", "MR0A1F", "wrong", "malformed"});
    Conversation cv(peer.port);
    ASSERT_EQ(cv.connect(), 0u);
    Message m(100);
    cv.sp.confirmRequest = 1;
    EXPECT_EQ(cv.call(OZW_SP_SENDPDU_REQ, m.env(), m.cont(), &m.body), static_cast<uint32_t>(OZW_TCO_PARTNER_REPORT));
    EXPECT_EQ(cv.sp.errReportReceived, 1);
    EXPECT_EQ(cv.diag(), "MR0A1F") << "the partner's code reaches the caller";
    EXPECT_EQ(std::memcmp(cv.isc()->errReportDiag, reinterpret_cast<ERR_REPORT*>(cv.report)->diag, 6), 0);
    EXPECT_NE(cv.traceText().find("Error Report received from a ZIBOL NT partner system"), std::string::npos);
    for (int i = 0; i < 2; ++i) {  // 5 wrong bytes, then a report that does not parse
        cv.sp.confirmRequest = 1;
        EXPECT_EQ(cv.call(OZW_SP_SENDPDU_REQ), static_cast<uint32_t>(OZW_TCO_BAD_REPORT)) << i;
        EXPECT_EQ(cv.sp.errReportReceived, 0);
        EXPECT_EQ(cv.diag(), "TO0700");
    }
    EXPECT_EQ(cv.call(OZW_SP_DISCONNECT_REQ), 0u);
}

TEST_F(TcpTransport, AConnectionThePartnerClosedFailsAndItsDisconnectSendsNothing) {
    // The partner resets while the first body arrives: the next send fails
    // with the socket's reset code in the diagnostic code.
    Peer peer(inst.root(), {"ok", "closebody"});
    Conversation cv(peer.port);
    ASSERT_EQ(cv.connect(), 0u);
    Message first(20000);
    (void)cv.call(OZW_SP_SENDPDU_REQ, first.env(), first.cont(), &first.body);
    ASSERT_TRUE(peer.holds("CLOSED"));
    Message second(10);
    cv.sp.confirmRequest = 1;
    const uint32_t rc = cv.call(OZW_SP_SENDPDU_REQ, second.env(), second.cont(), &second.body);
    EXPECT_NE(rc, 0u) << "a message the partner never got is not confirmed";
    // Nothing holds the small writes back: the partner's reset reaches this
    // end either before the second message goes out, and its send fails
    // with the reset (socket error 10054, reason byte 36), or after it, and
    // the confirmation wait gets no answer (wait code 45).
    const std::string diag = cv.diag();
    EXPECT_TRUE(diag == "TO2A36" || diag == "TO2F2D") << diag << "\n" << cv.traceText();
    cv.sp.confirmRequest = 1;
    EXPECT_NE(cv.call(OZW_SP_SENDPDU_REQ), 0u) << "nor is a confirmation request";
    EXPECT_EQ(cv.call(OZW_SP_DISCONNECT_REQ), 0u);
    EXPECT_EQ(peer.text().find("TRAILER F1"), std::string::npos);
    // The next connect of the process succeeds.
    std::filesystem::create_directories(inst.root() + "/second");
    Peer other(inst.root() + "/second", {});
    Conversation again(other.port);
    EXPECT_EQ(again.connect(), 0u);
    EXPECT_EQ(again.call(OZW_SP_DISCONNECT_REQ), 0u);
}

TEST_F(TcpTransport, HostileAnswersEndTheCallWithACodeAndTheNextConnectWorks) {
    const std::vector<std::vector<std::string>> scripts = {
        {"random", "5"},   {"random", "3000"}, {"length", "0"},  {"length", "3"},   {"length", "4"},
        {"length", "65535"}, {"length", "4097"}, {"partial", "12"}, {"reset"},       {"close"},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script[0] + (script.size() > 1 ? " " + script[1] : ""));
        Peer peer(inst.root(), script);
        Conversation cv(peer.port);
        const uint32_t rc = cv.connect();
        EXPECT_NE(rc, 0u);
        EXPECT_EQ(cv.diag().substr(0, 2), "TO");
        // A probe the partner resets: the hints on its dispatcher.
        if (script[0] == "reset") {
            EXPECT_NE(cv.traceText().find("OZWTCO_con Send PROBE to partner system failed\n"
                                          "OZWTCO_con Check inetd subserver definition in the partner system\n"),
                      std::string::npos)
                << cv.traceText();
        }
        EXPECT_EQ(cv.call(OZW_SP_DISCONNECT_REQ), 0u);
        Conversation next(peer.port);
        EXPECT_EQ(next.connect(), 0u) << next.traceText();
        EXPECT_EQ(next.call(OZW_SP_DISCONNECT_REQ), 0u);
    }
}

TEST(TcpTransportAnswer, LengthsAndReportsAreCheckedBeforeAnythingIsRead) {
    const unsigned char trailer[5] = {0x00, 0x05, 0x81, 0xFF, 0xF8};
    EXPECT_EQ(ozwTcoAnswerLength(trailer), 0);
    for (unsigned length : {0u, 1u, 4u, 4097u, 65535u}) {
        const unsigned char a[5] = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length), 0, 0, 0};
        EXPECT_EQ(ozwTcoAnswerLength(a), -1) << length;
    }
    const unsigned char good[25] = {0x00, 0x19, 0x15, 0x00, 0x00, 0x06, 0x95, 0x01, 0xF0, 0xF8, 0x00, 0x0A, 0x95,
                                    0x02, 0xD4, 0xD9, 0xF0, 0xC1, 0xF1, 0xC6, 0x00, 0x05, 0xB0, 0x06, 0xD5};
    EXPECT_EQ(ozwTcoAnswerLength(good), 25);
    unsigned char host[4096];
    EXPECT_TRUE(ozwTcoTakeReport(good, 25, host));
    unsigned char bad[25];
    std::memcpy(bad, good, 25);
    bad[5] = 0x30;
    EXPECT_FALSE(ozwTcoTakeReport(bad, 25, host));
    EXPECT_FALSE(ozwTcoTakeReport(good, 24, host)) << "its length must be the answer's";
}

}  // namespace
