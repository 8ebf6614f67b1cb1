// The inbound P1 processor's checks of the envelope and its choice between
// delivering and routing: a message of another originator than the
// conversation's probe, a recipient node whose only route leads back to this
// host or that is unknown, and an invalid primitive.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnkcomn/act.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/ozwp1i.h"
#include "hlpeer.h"
#include "testsupport/instance.h"

namespace {

unsigned char* open(unsigned char* at) { return at + 4; }
unsigned char* close(unsigned char* start, unsigned char* end, uint16_t id) {
    const uint16_t length = static_cast<uint16_t>(end - start);
    std::memcpy(start, &length, 2);
    std::memcpy(start + 2, &id, 2);
    return end;
}

// A submit envelope X'0102' of the originator ASP for the recipient node.
std::vector<unsigned char> envelope(const char* origAsp, const char* recipNode = "NODEB") {
    std::vector<unsigned char> b(512);
    unsigned char* s = b.data();
    unsigned char* e = open(s);
    unsigned char* orig = e;
    e = ozwisz(ozwisz(open(orig), 0xA102, origAsp), 0xA101, "NODEA");
    e = close(orig, e, 0x1001);
    unsigned char* recip = e;
    e = ozwisz(ozwisz(open(recip), 0xA102, "ASPB1"), 0xA101, recipNode);
    e = close(recip, e, 0x1101);
    e = ozwisz(e, 0x9201, "P1ID000000000001");
    e = ozwisz(e, 0x9301, "261219093000");
    e = ozwiuc(e, 0xB000, 0xD5);
    e = ozwiuc(e, 0xB001, 0xF2);
    e = ozwiuc(e, 0xB002, 0xD5);
    close(s, e, 0x0102);
    return b;
}

struct Node {
    Node() {
        std::memset(act, 0, sizeof act);
        header()->aspOffset = 2048;
        header()->aspCount = 0;
        header()->iscOffset = 2048;
        header()->iscCount = 1;
        std::strcpy(header()->name, "OZWACT");
        std::strcpy(header()->localNode, "NODEB");
        std::strcpy(header()->msgAccessList, "#");
        std::strcpy(isc()->partnerNode, "NODEC");
        std::strcpy(isc()->hostName, "localhost");
        sp.act = header();
        sp.transport = 2;
        sp.traceFile = trace.file;
        std::strcpy(sp.conversationUser, "peer1");
    }
    ACT_HEADER* header() { return reinterpret_cast<ACT_HEADER*>(act); }
    ACT_ISC_ENTRY* isc() { return reinterpret_cast<ACT_ISC_ENTRY*>(act + 2048); }
    // method: the password method of a new conversation security X'1004'
    // (none without it).
    std::vector<unsigned char> probe(const char* recipNode, const unsigned char* method = nullptr) {
        P1_PARM_AREA p{};
        std::strcpy(p.origAsp, "ASPA1");
        std::strcpy(p.origNode, "NODEA");
        std::strcpy(p.origSystem, "N410");
        std::strcpy(p.recipAsp, "ASPB1");
        std::strcpy(p.recipNode, recipNode);
        p.probeCode = 0xE3;
        ACT_ISC_ENTRY target{};
        if (method != nullptr) {
            p.probeCode = 0xC3;  // change of the conversation security
            std::strcpy(p.newCsiUser, "NEWUSER");
            std::strcpy(p.newCsiPassword, "newpw");
            target.pwMethod = *method;
        }
        std::vector<unsigned char> b(513);
        ozwGprb(b.data(), &p, nullptr, method != nullptr ? &target : nullptr);
        return b;
    }
    uint32_t call(uint16_t spId, void* env, void* content = nullptr, PDU_BPD* body = nullptr) {
        std::memset(report, 0, sizeof report);
        sp.spId = spId;
        uint32_t result = 0xFFFF;
        ozwp1i(&sp, static_cast<DE_PFX*>(env), static_cast<DE_PFX*>(content), body,
               reinterpret_cast<ERR_REPORT*>(report), &result);
        return result;
    }
    std::string diag() { return hlnkprot_test::diagnosticOf(report); }
    unsigned char act[2048 + 512];
    unsigned char report[1024] = {};
    SP_PARM_AREA sp{};
    hlnkprot_test::TraceFile trace;
};

// The heading X'0120' with its body part heading right behind it, and the
// body record (capacity, length field, data) as the inbound transport
// rebuilds them.
struct Pdu {
    explicit Pdu(const std::string& text) : record(text.size() + 8) {
        unsigned char* c = ozwisz(content + 4, 0x9202, "0A1B2C3D12345678");
        const uint16_t contentLength = static_cast<uint16_t>(c - content);
        close(content, c, 0x0120);
        const uint32_t bytes = static_cast<uint32_t>(text.size()), capacity = bytes + 8, length = bytes + 4;
        unsigned char* heading = content + contentLength;
        close(heading, heading + 12, 0x8121);
        std::memcpy(heading + 8, &bytes, 4);
        std::memcpy(record.data(), &capacity, 4);
        std::memcpy(record.data() + 4, &length, 4);
        std::memcpy(record.data() + 8, text.data(), text.size());
        body.descriptorLength = sizeof body;
        body.bodyId = 0x8132;
        body.record = record.data();
    }
    unsigned char content[128] = {};
    std::vector<unsigned char> record;
    PDU_BPD body{};
};

class P1Inbound : public zibol::test::InstanceTest {};

TEST_F(P1Inbound, AMessageOfAnotherOriginatorThanTheProbeIsRefused) {
    Node n;
    auto probe = n.probe("NODEB");
    // The probe is read and delivered; the P2 layer finds no ASP entry.
    EXPECT_EQ(n.call(OZW_SP_PROCESSPDU_IND, probe.data()), 85u) << n.trace.text();
    auto foreign = envelope("ASPX9");
    EXPECT_EQ(n.call(OZW_SP_PROCESSPDU_IND, foreign.data()), 35u);
    EXPECT_EQ(n.diag(), "MR233B");
    EXPECT_EQ(n.call(3, nullptr), 4u) << "an invalid primitive";
}

TEST_F(P1Inbound, ANewConversationSecurityIsTakenOnlyWithTheScrambledMethod) {
    // Method 1 travels as X'F0'; any other as X'F3', which is refused.
    const unsigned char scrambled = 1, plain = 0;
    Node n;
    auto good = n.probe("NODEB", &scrambled);
    EXPECT_EQ(n.call(OZW_SP_PROCESSPDU_IND, good.data()), 85u) << "read, then refused by the P2 layer\n" << n.trace.text();
    Node m;
    auto bad = m.probe("NODEB", &plain);
    EXPECT_EQ(m.call(OZW_SP_PROCESSPDU_IND, bad.data()), 35u) << m.trace.text();
    EXPECT_EQ(m.diag(), "MR2340");
}

TEST_F(P1Inbound, ARouteBackToThisHostOrToAnUnknownNodeIsRefused) {
    Node n;
    auto loop = n.probe("NODEC");
    EXPECT_EQ(n.call(OZW_SP_PROCESSPDU_IND, loop.data()), 10u);
    EXPECT_EQ(n.diag(), "MR0A0D") << n.trace.text();
    Node m;
    auto unknown = m.probe("NODED");
    EXPECT_EQ(m.call(OZW_SP_PROCESSPDU_IND, unknown.data()), 10u);
    EXPECT_EQ(m.diag(), "MR0A0B");
}

// A conversation for a node that names a partner at 127.0.0.1 goes on to it:
// a probe made anew, the envelope and PDU as they came, the confirmation
// request and the disconnect, counted as routed messages. An empty body goes
// on as any other, whether the conversation is traced or not.
TEST_F(P1Inbound, AConversationForAnotherNodeIsRoutedOnWithAnEmptyBodyAlike) {
    for (bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        hlnkprot_test::Peer peer(inst.root() + (traced ? "/traced" : "/plain"), {});
        Node n;
        std::strcpy(n.isc()->hostName, "127.0.0.1");
        n.isc()->msgPort = static_cast<uint16_t>(peer.port);
        if (!traced) n.sp.traceFile = nullptr;
        auto probe = n.probe("NODEC");
        ASSERT_EQ(n.call(OZW_SP_PROCESSPDU_IND, probe.data()), 0u) << n.trace.text();
        for (const std::string text : {"ROUTED TEXT", ""}) {
            auto env = envelope("ASPA1", "NODEC");
            Pdu pdu(text);
            EXPECT_EQ(n.call(OZW_SP_PROCESSPDU_IND, env.data(), pdu.content, &pdu.body), 0u) << n.trace.text();
        }
        EXPECT_EQ(n.call(OZW_SP_PROCESSPDU_IND, nullptr), 0u) << n.trace.text();
        EXPECT_EQ(n.call(OZW_SP_DISCONNECT_IND, nullptr), 0u) << n.trace.text();
        ASSERT_TRUE(peer.holds("TRAILER F1")) << peer.text();
        const std::string log = peer.text();
        EXPECT_NE(log.find("PROBE"), std::string::npos) << log;
        const size_t first = log.find("BODYHEAD 11"), empty = log.find("BODYHEAD 0\n");
        ASSERT_NE(first, std::string::npos) << log;
        ASSERT_NE(empty, std::string::npos) << log;
        EXPECT_LT(first, empty);
        EXPECT_NE(log.find("BODY 11"), std::string::npos) << log;
        EXPECT_NE(log.rfind("ENVELOPE", empty), log.find("ENVELOPE")) << "each message with its envelope\n" << log;
        EXPECT_EQ(n.isc()->messagesRouted, 2u);
        if (traced) {
            EXPECT_NE(n.trace.text().find("OZWP1R_dc2 2 messages routed in this conversation"), std::string::npos);
        }
    }
}

// At trace level 9 the routing writes only its timing lines.
TEST_F(P1Inbound, AtTraceLevel9TheRoutingWritesItsTimeLines) {
    hlnkprot_test::Peer peer(inst.root() + "/timed", {});
    Node n;
    std::strcpy(n.isc()->hostName, "127.0.0.1");
    n.isc()->msgPort = static_cast<uint16_t>(peer.port);
    n.sp.traceLevel = 9;
    auto probe = n.probe("NODEC");
    ASSERT_EQ(n.call(OZW_SP_PROCESSPDU_IND, probe.data()), 0u) << n.trace.text();
    EXPECT_EQ(n.call(OZW_SP_DISCONNECT_IND, nullptr), 0u) << n.trace.text();
    const std::string t = n.trace.text();
    EXPECT_NE(t.find("OZWP1R_rtm Route inbound PDU via TCP/IP at "), std::string::npos) << t;
    EXPECT_NE(t.find(" to 127.0.0.1\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nOZWP1R_tme time delta is "), std::string::npos) << t;
    EXPECT_EQ(t.find("OZWP1R_dc2"), std::string::npos) << "no detail lines\n" << t;
}

}  // namespace
