// The outbound P1 processor over the TCP/IP transport against the scripted
// partner: the envelope of a SUBMIT, a P2 PDU that fails its check, the
// gateway after a failed connect, no retry after a partner's error report,
// the first failure kept in the ASP entry, and the lowest layer's code.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnkcomn/act.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/ozwp1o.h"
#include "hlpeer.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"

namespace {

using namespace std::chrono_literals;
using hlnkprot_test::Peer;
using zibol::test::Child;



// An ACT of one ASP and two nodes (the partner NODEB and its gateway NODEG).
struct Stack {
    // The accessors below use fixed positions, so the offsets written here must agree with them:
    // the ASP entry at 2048, the ISC entries at 2560 and 3072. The array ends at 3584, right
    // behind the second 512-byte ISC slot, so a third entry needs a larger array as well as a
    // higher iscCount.
    Stack(int partnerPort, int gatewayPort) {
        // act has no initializer, so it must be cleared before the first field is written; what is
        // not set below then reads as zero or as an empty name.
        std::memset(act, 0, sizeof act);
        header()->aspOffset = 2048;
        header()->aspCount = 1;
        header()->iscOffset = 2048 + 512;
        header()->iscCount = 2;
        std::strcpy(header()->name, "OZWACT");
        std::strcpy(header()->localNode, "NODEA");
        std::strcpy(asp()->localAsp, "ASP1");
        std::strcpy(asp()->partnerAsp, "ASPB");
        std::strcpy(asp()->partnerNode, "NODEB");
        const char* names[2] = {"NODEB", "NODEG"};
        const int ports[2] = {partnerPort, gatewayPort};
        for (int i = 0; i < 2; ++i) {
            std::strcpy(isc(i)->partnerNode, names[i]);
            std::strcpy(isc(i)->hostName, "127.0.0.1");
            isc(i)->msgPort = static_cast<uint16_t>(ports[i]);
        }
        // Only the partner's entry names a gateway. The name leads to entry 1, which has none of
        // its own.
        std::strcpy(isc(0)->gatewayNode, "NODEG");
        sp.act = header();
        sp.localAsp = asp();
        std::strcpy(sp.partnerNodeName, "NODEB");
        sp.transport = 2;
        sp.traceFile = trace.file;
        std::strcpy(p1.origAsp, "ASP1");
        std::strcpy(p1.origNode, "NODEA");
        std::strcpy(p1.origSystem, "N410");
        std::strcpy(p1.recipAsp, "ASPB");
        std::strcpy(p1.recipNode, "NODEB");
        p1.probeCode = 0xE3;
        p1.bodyType = 0xD5;
        p1.p1Code = 0xF2;
        p1.priority = 0xD5;
        std::strcpy(p1.submitTime, "261219093000");
    }
    ACT_HEADER* header() { return reinterpret_cast<ACT_HEADER*>(act); }
    ACT_ASP_ENTRY* asp() { return reinterpret_cast<ACT_ASP_ENTRY*>(act + 2048); }
    ACT_ISC_ENTRY* isc(int i) { return reinterpret_cast<ACT_ISC_ENTRY*>(act + 2048 + 512 + 512 * i); }
    std::string traceText() { return trace.text(); }
    // Runs one primitive through ozwp1o. sp, p1 and act live on between calls, so a later call
    // sees what an earlier one left there; the report is cleared first, so diag() speaks of the
    // latest call only.
    uint32_t call(uint16_t spId, P1_PARM_AREA* area, DE_PFX* content = nullptr) {
        std::memset(report, 0, sizeof report);
        sp.spId = spId;
        // A value no test expects, so a result that was never stored cannot pass for success.
        uint32_t result = 0xFFFF;
        ozwp1o(&sp, area, content, nullptr, reinterpret_cast<ERR_REPORT*>(report), &result);
        return result;
    }
    // The text is two letters for the layer, then two codes in hex: 31 with 63 reads MS1F3F, and 5
    // with 0 reads MS0500.
    std::string diag() { return hlnkprot_test::diagnosticOf(report); }
    unsigned char act[2048 + 3 * 512];
    unsigned char report[1024] = {};
    SP_PARM_AREA sp{};
    P1_PARM_AREA p1{};
    hlnkprot_test::TraceFile trace;
};

// A status report PDU X'0112' with one text child.
struct StatusReport {
    StatusReport() {
        // The first four bytes stay free for the PDU's own length and identifier. The length can
        // be written only after ozwisz has returned the end of the child.
        unsigned char* e = ozwisz(pdu + 4, 0x9202, "0A1B2C3D12345678");
        const uint16_t length = static_cast<uint16_t>(e - pdu), id = 0x0112;
        std::memcpy(pdu, &length, 2);
        std::memcpy(pdu + 2, &id, 2);
    }
    DE_PFX* get() { return reinterpret_cast<DE_PFX*>(pdu); }
    unsigned char pdu[64] = {};
};

class P1Processor : public zibol::test::InstanceTest {};

TEST_F(P1Processor, SubmitSendsTheEnvelopeWithItsMessageId) {
    Peer peer(inst.root(), {});
    Stack s(peer.port, zibol::test::freePort());
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u) << s.traceText();
    StatusReport sr;
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, sr.get()), 0u) << s.traceText();
    const std::string id = s.p1.p1MessageId;
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    const std::string t = peer.text();
    const size_t env = t.find(" 0102 ");
    ASSERT_NE(env, std::string::npos) << t;
    // Cut down to the envelope's own line, so the element checks cannot match in another PDU. If
    // no newline follows, substr takes the rest of the text.
    const std::string line = t.substr(env, t.find('\n', env) - env);
    EXPECT_NE(line.find("00041403"), std::string::npos) << "a bare X'1403' without MTP names: " << line;
    // Length 5 is two bytes of length, two of identifier and one of data, the X'F2' set as p1Code.
    // The X'1403' above has length 4 and so no data.
    EXPECT_NE(line.find("0005B003F2"), std::string::npos) << line;
    EXPECT_EQ(s.asp()->messagesSent, 1u);

    // With MTP names the element holds them.
    std::strcpy(s.p1.origMtp, "MTPA");
    s.sp.confirmRequest = 1;
    ASSERT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, sr.get()), 0u);
    // Drops everything up to the end of the first envelope, so that the search can only find the
    // second one.
    const std::string after = peer.text().substr(env + line.size());
    const size_t second = after.find(" 0102 ");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(after.find("00041403", second), std::string::npos);

    // A P2 PDU whose child does not fill it: 31 with 63, and nothing is sent.
    unsigned char bad[64];
    std::memcpy(bad, sr.pdu, sizeof bad);
    // On a little-endian host this is the low byte of the length: the PDU now claims one byte more
    // than its child fills.
    bad[0] = static_cast<unsigned char>(bad[0] + 1);
    const size_t before = peer.text().size();
    EXPECT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, reinterpret_cast<DE_PFX*>(bad)), 31u);
    EXPECT_EQ(s.diag(), "MS1F3F");
    EXPECT_EQ(peer.text().size(), before);
    // A code the layer does not serve.
    EXPECT_EQ(s.call(3, &s.p1), 4u);
    EXPECT_NE(s.traceText().find("Invalid Service Primitive received, SP_ID is 3"), std::string::npos);
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);
}

TEST_F(P1Processor, AFailedConnectGoesViaTheGatewayAndLaterConnectsGoThereDirectly) {
    Peer gateway(inst.root(), {});
    // Nobody listens on the partner's port, while the gateway's port is served, so only the way
    // round can succeed.
    Stack s(zibol::test::freePort(), gateway.port);
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u) << s.traceText();
    EXPECT_NE(s.traceText().find("Trying to connect to partner node via gateway NODEG"), std::string::npos);
    EXPECT_EQ(s.sp.partnerNode, s.isc(1));
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);
    // Marks the end of the trace so far. The first connect's gateway line lies before it and
    // cannot satisfy or spoil the search after the second connect.
    const size_t tries = s.traceText().size();
    ASSERT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 0u);
    EXPECT_EQ(s.traceText().find("via gateway", tries), std::string::npos) << "straight to the gateway";
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);
}

TEST_F(P1Processor, APartnersErrorReportIsNotRetriedAndTheFirstFailureIsKept) {
    Peer partner(inst.root() + "/partner", {"report", "AR2733"});
    Peer gateway(inst.root() + "/gateway", {});
    Stack s(partner.port, gateway.port);
    // The gateway is up and would accept a connect, so a retry would end in 0 instead of 90.
    EXPECT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 90u);
    EXPECT_EQ(s.diag(), "AR2733") << "the partner's code, under the transport's and this layer's";
    EXPECT_EQ(gateway.text().find("CONNECTED"), std::string::npos) << "no retry after a report";
    EXPECT_EQ(s.asp()->p1oRc, 90);
    EXPECT_EQ(s.call(OZW_SP_DISCONNECT_REQ, nullptr), 0u);

    // A second failure of another kind leaves the first one's codes.
    std::strcpy(s.sp.partnerNodeName, "NODEX");
    StatusReport sr;
    unsigned char bad[64];
    std::memcpy(bad, sr.pdu, sizeof bad);
    bad[0] = static_cast<unsigned char>(bad[0] + 1);
    // The caller still gets the new code 31; only the ASP entry holds on to the pair of the failed
    // connect, 90 and 99.
    EXPECT_EQ(s.call(OZW_SP_SUBMIT_REQ, &s.p1, reinterpret_cast<DE_PFX*>(bad)), 31u);
    EXPECT_EQ(s.asp()->p1oRc, 90);
    EXPECT_EQ(s.asp()->p1oRs, 99);
}

TEST_F(P1Processor, TheLowestFailingLayersCodeReachesTheCaller) {
    const int nobody = zibol::test::freePort();
    Stack s(nobody, nobody);
    // With no gateway named there is no second attempt, and the report comes from the one failed
    // connect.
    s.isc(0)->gatewayNode[0] = '\0';
    EXPECT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 90u);
    // The result 90 is X'5A', this layer's own code, yet the report keeps the code from below. The
    // last two characters are left open.
    EXPECT_EQ(s.diag().substr(0, 4), "TO28") << "the transport's connect failure, not MS5A..";
    // Without an ACT nothing is served.
    s.sp.act = nullptr;
    EXPECT_EQ(s.call(OZW_SP_CONNECT_REQ, &s.p1), 5u);
    EXPECT_EQ(s.diag(), "MS0500");
}

}  // namespace
