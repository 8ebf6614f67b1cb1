// The inbound P2 processor's checks, before anything reaches the AS
// interface: who may use the receiving ASP (the message and command access
// lists), the receiving ASP itself, the P2 PDU's form, the text security an
// ASP asks for, and the ASP commands of a test.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/textsec.h"
#include "hlnkprot/ozwp2i.h"
#include "hlnkprot/ozwp2o.h"
#include "hlpeer.h"
#include "testsupport/instance.h"
#include "testsupport/selfdaemon.h"

namespace {

// The receiving side: ASPB1 with partner ASPA1 at NODEA.
struct Receiver {
    Receiver() {
        std::memset(act, 0, sizeof act);
        header()->aspOffset = 2048;
        header()->aspCount = 1;
        header()->iscOffset = 2048 + 512;
        header()->iscCount = 1;
        std::strcpy(header()->name, "OZWACT");
        std::strcpy(header()->localNode, "NODEB");
        std::strcpy(asp()->localAsp, "ASPB1");
        std::strcpy(asp()->partnerAsp, "ASPA1");
        std::strcpy(asp()->partnerNode, "NODEA");
        std::strcpy(isc()->partnerNode, "NODEA");
        sp.act = header();
        sp.localAsp = asp();
        sp.partnerNode = isc();
        sp.traceFile = trace.file;
        sp.transport = 2;
        std::strcpy(p1.recipAsp, "ASPB1");
        std::strcpy(p1.origAsp, "ASPA1");
        std::strcpy(p1.origNode, "NODEA");
        user("peer1");
    }
    ACT_HEADER* header() { return reinterpret_cast<ACT_HEADER*>(act); }
    ACT_ASP_ENTRY* asp() { return reinterpret_cast<ACT_ASP_ENTRY*>(act + 2048); }
    ACT_ISC_ENTRY* isc() { return reinterpret_cast<ACT_ISC_ENTRY*>(act + 2048 + 512); }
    void user(const char* u) { std::snprintf(sp.conversationUser, sizeof sp.conversationUser, "%s", u); }
    uint32_t call(uint16_t spId, DE_PFX* content = nullptr, PDU_BPD* body = nullptr) {
        std::memset(report, 0, sizeof report);
        sp.spId = spId;
        uint32_t result = 0xFFFF;
        ozwp2i(&sp, &p1, content, body, reinterpret_cast<ERR_REPORT*>(report), &result);
        return result;
    }
    std::string diag() { return hlnkprot_test::diagnosticOf(report); }
    unsigned char act[2048 + 2 * 512];
    unsigned char report[1024] = {};
    SP_PARM_AREA sp{};
    P1_PARM_AREA p1{};
    hlnkprot_test::TraceFile trace;
};

// A message heading as the partner's sender builds it, with its body.
struct Message {
    explicit Message(const std::string& text, uint16_t bodyId = 0x8132) : record(text.size() + 8 + 64) {
        h.type = 0x0120;
        std::strcpy(h.origAsp, "ASPA1");
        std::strcpy(h.origNode, "NODEA");
        std::strcpy(h.recipAsp, "ASPB1");
        std::strcpy(h.recipNode, "NODEB");
        std::strcpy(h.iam, "0A1B2C3D12345678");
        std::strcpy(h.mipSequence, "0001");
        std::strcpy(h.mipWindow, "001");
        h.network = ozwNetworkIndication(4);
        h.bodyType = 0xD5;
        h.receiptRequest = 0xF0;
        h.priority = 0xD5;
        const uint32_t capacity = static_cast<uint32_t>(record.size()), length = static_cast<uint32_t>(text.size() + 4);
        std::memcpy(record.data(), &capacity, 4);
        std::memcpy(record.data() + 4, &length, 4);
        std::memcpy(record.data() + 8, text.data(), text.size());
        body.descriptorLength = sizeof body;
        body.bodyId = bodyId;
        body.record = record.data();
    }
    // The heading PDU (a copy: the layer's buffer is reused).
    DE_PFX* pdu() {
        DE_PFX* p = OzwBuildHeading(&h, &body);
        uint16_t length = 0;
        std::memcpy(&length, p, 2);
        bytes.assign(reinterpret_cast<unsigned char*>(p), reinterpret_cast<unsigned char*>(p) + length + 12);
        return reinterpret_cast<DE_PFX*>(bytes.data());
    }
    P2_MH_PRM_AREA h{};
    std::vector<unsigned char> record;
    std::vector<unsigned char> bytes;
    PDU_BPD body{};
};

class P2Inbound : public zibol::test::InstanceTest {
protected:
    std::string diagnosis() const { return hlnkprot_test::slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    zibol::test::SelfDaemon daemon{HLNKPROT_TEST_UEX};
};

TEST_F(P2Inbound, AccessListsAdmitByUserAndRefuseWithoutAList) {
    EXPECT_TRUE(OzwAccessAdmits("#", std::string("anyone").data()));
    EXPECT_TRUE(OzwAccessAdmits("oper1 #peer1", std::string("PEER1").data())) << "compared in lower case";
    EXPECT_TRUE(OzwAccessAdmits("oper1 peer1", std::string("peer1").data()));
    EXPECT_FALSE(OzwAccessAdmits("oper1 peer12", std::string("peer1").data()));
    EXPECT_FALSE(OzwAccessAdmits("", std::string("peer1").data()));

    // No list at all: nobody is admitted, and a warning names the missing list.
    Receiver r;
    Message m("refused");
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, m.pdu(), &m.body), 11u);
    EXPECT_EQ(r.diag(), "HR0B00");
    EXPECT_NE(diagnosis().find("QRX8741W: No message access list is set for the ASP ASPB1"), std::string::npos)
        << diagnosis();
    // A user the ACT's list does not name; then the ASP's own list.
    std::strcpy(r.header()->msgAccessList, "oper1");
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, m.pdu(), &m.body), 11u);
    std::strcpy(r.asp()->msgAccessList, "#peer1");
    r.user("PEER1");
    EXPECT_NE(r.call(OZW_SP_DELIVER_IND, m.pdu(), &m.body), 11u) << "admitted by the ASP's list";
    EXPECT_STREQ(r.sp.conversationUser, "peer1");
}

TEST_F(P2Inbound, TheReceivingAspAndTheFormOfThePdu) {
    Receiver r;
    std::strcpy(r.header()->msgAccessList, "#");
    Message m("text");
    r.asp()->disabled = 1;
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, m.pdu(), &m.body), 6u);
    EXPECT_EQ(r.diag(), "HR0600");
    r.asp()->disabled = 0;

    // Neither the identifier nor the sequence number: the last missing counts.
    Message bare("text");
    bare.h.iam[0] = 0;
    bare.h.mipSequence[0] = 0;
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, bare.pdu(), &bare.body), 45u);
    Message noIam("text");
    noIam.h.iam[0] = 0;
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, noIam.pdu(), &noIam.body), 42u);

    DE_PFX* other = m.pdu();
    other->id = 0x0130;
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, other, &m.body), 32u);
    DE_PFX* broken = m.pdu();
    broken->length = 5;  // its children do not fill it
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, broken, &m.body), 31u);
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, nullptr, &m.body), 30u);
    EXPECT_EQ(r.call(3), 4u);

    // The internal resource without an ASP entry.
    r.sp.localAsp = nullptr;
    std::strcpy(r.p1.recipAsp, "ozwcsi");
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, m.pdu(), &m.body), 7u);
}

TEST_F(P2Inbound, AnAspThatAsksForTextSecurityRefusesAPlainBody) {
    Receiver r;
    std::strcpy(r.header()->msgAccessList, "#");
    std::strcpy(r.asp()->keyModifier, "KEYMOD1");
    r.asp()->authenticate = 1;
    Message plain("no authentication value");
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, plain.pdu(), &plain.body), 23u);
    r.asp()->authenticate = 0;
    r.asp()->encrypt = 1;
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, plain.pdu(), &plain.body), 24u) << "not enciphered";

    // Enciphered without an authentication value: refused after decryption.
    Message secret("a secret text");
    unsigned char enc[12] = {};
    secret.h.encControl = enc;
    secret.h.securityKeyInfo = "KEYMOD1";
    ASSERT_EQ(ozwemt(&secret.h, &secret.body), 1);
    EXPECT_EQ(r.call(OZW_SP_DELIVER_IND, secret.pdu(), &secret.body), 23u);
    EXPECT_NE(r.trace.text().find("Message text decryption was successful"), std::string::npos) << r.trace.text();
}

TEST_F(P2Inbound, AspCommandsOfATestNeedTheCommandAccessList) {
    Receiver r;
    std::strcpy(r.header()->msgAccessList, "#");
    r.p1.probeCode = 0xC8;  // H
    r.call(OZW_SP_TEST_IND);
    EXPECT_EQ(r.asp()->inHold, 0) << "no command list: refused";
    EXPECT_NE(r.trace.text().find("User peer1 is not authorized to access ZIBOL Link CMD"), std::string::npos);
    std::strcpy(r.asp()->cmdAccessList, "peer1");
    r.call(OZW_SP_TEST_IND);
    EXPECT_EQ(r.asp()->inHold, 1);
}

// A disable or start is carried out at the disconnect, whose refusal the
// partner would never read: the command list refuses it in the answer to
// the test, and nothing is carried out afterwards.
TEST_F(P2Inbound, ADisableOrStartRefusedByTheCommandListIsAnsweredAtTheTest) {
    for (unsigned char code : {0xC4 /* D */, 0xE2 /* S */}) {
        Receiver r;
        std::strcpy(r.header()->msgAccessList, "#");
        r.asp()->inHold = 1;
        r.p1.probeCode = code;
        EXPECT_EQ(r.call(OZW_SP_TEST_IND), 12u) << std::hex << int{code};
        EXPECT_EQ(r.diag(), "HR0C00");
        EXPECT_NE(r.trace.text().find("User peer1 is not authorized to access ZIBOL Link CMD"), std::string::npos);
        r.call(OZW_SP_DISCONNECT_IND);
        EXPECT_EQ(r.asp()->disabled, 0);
        EXPECT_EQ(r.asp()->inHold, 1);
        EXPECT_EQ(r.asp()->startRequest, 0);
    }
}

}  // namespace
