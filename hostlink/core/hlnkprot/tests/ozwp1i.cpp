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

// A submit envelope X'0102' of the originator ASP.
std::vector<unsigned char> envelope(const char* origAsp) {
    std::vector<unsigned char> b(512);
    unsigned char* s = b.data();
    unsigned char* e = open(s);
    unsigned char* orig = e;
    e = ozwisz(ozwisz(open(orig), 0xA102, origAsp), 0xA101, "NODEA");
    e = close(orig, e, 0x1001);
    unsigned char* recip = e;
    e = ozwisz(ozwisz(open(recip), 0xA102, "ASPB1"), 0xA101, "NODEB");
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
    std::vector<unsigned char> probe(const char* recipNode) {
        P1_PARM_AREA p{};
        std::strcpy(p.origAsp, "ASPA1");
        std::strcpy(p.origNode, "NODEA");
        std::strcpy(p.origSystem, "N410");
        std::strcpy(p.recipAsp, "ASPB1");
        std::strcpy(p.recipNode, recipNode);
        p.probeCode = 0xE3;
        std::vector<unsigned char> b(513);
        ozwGprb(b.data(), &p, nullptr, nullptr);
        return b;
    }
    uint32_t call(uint16_t spId, void* env, void* content = nullptr) {
        std::memset(report, 0, sizeof report);
        sp.spId = spId;
        uint32_t result = 0xFFFF;
        ozwp1i(&sp, static_cast<DE_PFX*>(env), static_cast<DE_PFX*>(content), nullptr,
               reinterpret_cast<ERR_REPORT*>(report), &result);
        return result;
    }
    std::string diag() { return hlnkprot_test::diagnosticOf(report); }
    unsigned char act[2048 + 512];
    unsigned char report[1024] = {};
    SP_PARM_AREA sp{};
    hlnkprot_test::TraceFile trace;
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

}  // namespace
