// The probe, the conversation security information and the error report,
// with the golden bytes a partner of this system relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "detree.h"
#include "hlconst.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkcomn/textsec.h"

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint16_t lengthOf(const void* e) {
    uint16_t v;
    std::memcpy(&v, e, 2);
    return v;
}

TEST(ErrorReport, GoldenBytesOnTheWire) {
    ERR_REPORT report;
    ozwGerr(&report, "MS0A1F");
    unsigned char wire[25];
    ASSERT_EQ(ozwcde(&report, nullptr), 0);
    ASSERT_EQ(ozwcvo(&report, wire, nullptr), 0);
    EXPECT_EQ(hex(wire, 25), "00 19 15 00 00 06 95 01 F0 F8 00 0A 95 02 D4 E2 F0 C1 F1 C6 00 05 B0 06 D5");
}

// An ACT-shaped buffer: the header, no ASP entry, two ISC entries.
struct ActImage {
    alignas(8) unsigned char bytes[2048 + 2 * 512] = {};
    ACT_HEADER* header() { return reinterpret_cast<ACT_HEADER*>(bytes); }
    ACT_ISC_ENTRY* isc(int i) { return reinterpret_cast<ACT_ISC_ENTRY*>(bytes + 2048 + 512 * i); }
    ActImage() {
        header()->createTime = 0x65A1B2C3;
        header()->aspOffset = 2048;
        header()->iscOffset = 2048;
        header()->iscCount = 2;
        std::strcpy(isc(0)->partnerNode, "NODEB");
        std::strcpy(isc(1)->partnerNode, "PARTNER7");
    }
};

P1_PARM_AREA fixedP1(unsigned char probeCode) {
    P1_PARM_AREA p1{};
    p1.envelopeId = 0x0100;
    std::strcpy(p1.origAsp, "ASP1");
    std::strcpy(p1.origNode, "NODEA");
    std::strcpy(p1.origSystem, "N410");
    std::strcpy(p1.recipAsp, "ASP2");
    std::strcpy(p1.recipNode, "NODEB");
    std::strcpy(p1.recipMtp, "MTPB");
    std::strcpy(p1.newCsiUser, "NEWUSER");
    p1.probeCode = probeCode;
    return p1;
}

TEST(Probe, FixedInputsGiveTheGoldenFileAndConvertBack) {
    ActImage act;
    P1_PARM_AREA p1 = fixedP1(0xC3);
    unsigned char probe[513] = {};
    ozwGprb(probe, &p1, act.header(), act.isc(0));
    ASSERT_EQ(ozwcde(probe, nullptr), 0);
    uint16_t n = lengthOf(probe);
    unsigned char wire[513];
    ASSERT_EQ(ozwcvo(probe, wire, nullptr), 0);
    Bytes golden = readFile(HLNKCOMN_GOLDEN_DIR "/probe_change_user.bin");
    EXPECT_EQ(hex(wire, n), hex(golden.data(), golden.size()));
    unsigned char back[513];
    ASSERT_EQ(ozwcvi(wire, back, nullptr), 0);
    EXPECT_EQ(hex(back, n), hex(probe, n));
}

TEST(Probe, FunctionCodeAndMtpNames) {
    ActImage act;
    struct {
        unsigned char code, sent;
        const char *origMtp, *recipMtp;
        bool names, origName, recipName;
    } cases[] = {
        {0x00, 0xE3, "", "", false, false, false},
        {0x20, 0xE3, "", "MTPB", true, false, true},
        {0xD9, 0xD9, "MTPA", "", true, true, false},
        {0xE3, 0xE3, "MTPA", "MTPB", true, true, true},
    };
    for (auto& c : cases) {
        P1_PARM_AREA p1 = fixedP1(c.code);
        std::strcpy(p1.origMtp, c.origMtp);
        std::strcpy(p1.recipMtp, c.recipMtp);
        unsigned char probe[513] = {};
        ozwGprb(probe, &p1, act.header(), act.isc(0));
        ASSERT_EQ(ozwcde(probe, nullptr), 0);
        unsigned char code = 0;
        EXPECT_EQ(ozwgxc(&code, probe, 0xB004, 0, 1), 0u);
        EXPECT_EQ(code, c.sent);
        DE_PFX* names = ozwlde(probe, 0x1403);
        EXPECT_EQ(names != nullptr, c.names) << int(c.code);
        if (names) {
            EXPECT_EQ(ozwlde(names, 0xA201) != nullptr, c.origName);
            EXPECT_EQ(ozwlde(names, 0xA202) != nullptr, c.recipName);
        }
        EXPECT_EQ(ozwlde(probe, 0x1003), nullptr);
        EXPECT_EQ(ozwlde(probe, 0x1004), nullptr);
    }
}

// A X'1003' element of user with the CSI elements of password, in host order.
Bytes csiElement(const char* user, const char* password, unsigned char method = 1) {
    unsigned char buf[64] = {};
    unsigned char* e = ozwisz(buf + 4, 0xA108, user);
    char pw[9] = {};
    std::strncpy(pw, password, 8);
    e = ozwGcsi(e, "NODEB", user, pw, &method);
    uint16_t n = static_cast<uint16_t>(e - buf);
    std::memcpy(buf, &n, 2);
    buf[2] = 0x03;
    buf[3] = 0x10;
    return Bytes(buf, buf + n);
}

TEST(ConversationSecurity, ReaderRecoversThePasswordOnlyWithTheSameUser) {
    unsigned char method = 1;
    char pw[9] = "SECRET12";
    unsigned char buf[40] = {};
    ozwGcsi(buf, "NODEB", "USER007", pw, &method);
    EXPECT_EQ(hex(reinterpret_cast<unsigned char*>(pw), 8), "00 00 00 00 00 00 00 00");

    Bytes csi = csiElement("USER007", "SECRET12");
    ASSERT_EQ(ozwcde(csi.data(), nullptr), 0);
    char user[9], clear[9];
    EXPECT_EQ(ozwRcsi(csi.data(), "NODEB", user, clear, nullptr), 0);
    EXPECT_STREQ(user, "USER007");
    EXPECT_STREQ(clear, "SECRET12");

    // The same scrambled bytes under another user id give another text.
    Bytes other = csiElement("USER008", "SECRET12");
    std::memcpy(other.data() + 4 + 11, csi.data() + 4 + 11, 12 + 8);
    EXPECT_EQ(ozwRcsi(other.data(), "NODEB", user, clear, nullptr), 0);
    EXPECT_STREQ(user, "USER008");
    EXPECT_STRNE(clear, "SECRET12");
}

TEST(ConversationSecurity, ChildRunningPastTheElementIsRefusedAndNeverRead) {
    // X'1003' claims 2 bytes less than its only child: the check refuses it,
    // and the reader, handed it all the same, stays inside its length.
    Bytes csi = E(0x1003, {P(0xA108, filled(7))}, -2);
    EXPECT_EQ(ozwcde(csi.data(), nullptr), 63);
    csi.resize(csi[0]);
    char user[9], clear[9];
    EXPECT_EQ(ozwRcsi(csi.data(), "", user, clear, nullptr), 62);
    EXPECT_STREQ(user, "");
}

TEST(ConversationSecurity, UserIdFoldingToZeroBuildsAndReadsBack) {
    Bytes csi = csiElement("AAAAAAAA", "PW");
    char user[9], clear[9];
    EXPECT_EQ(ozwRcsi(csi.data(), "NODEB", user, clear, nullptr), 0);
    EXPECT_STREQ(user, "AAAAAAAA");
    EXPECT_STREQ(clear, "PW");
}

TEST(ConversationSecurity, MissingOrRefusedPiecesInOrder) {
    const Bytes user = P(0xA108, {0xE4, 0xE2, 0xC5, 0xD9});
    const Bytes method = P(0xB005, {0xF0});
    const Bytes password = P(0xA109, filled(8, 0x11));
    const Bytes control = P(0xA10A, {0x65, 0x00, 0x00, 0x00});
    struct {
        const char* what;
        Bytes csi;
        uint16_t rc;
        const char* trace;
    } cases[] = {
        {"no user", E(0x1003, {method, password, control}), 62, "\nOZWCSC_rsi Client user data element is missing\n"},
        {"no method", E(0x1003, {user, password, control}), 63,
         "\nOZWCSC_rsi Password encryption method data element is missing\n"},
        {"method F3", E(0x1003, {user, P(0xB005, {0xF3}), password, control}), 64,
         "\nOZWCSC_rsi Password encryption method F3 is invalid in Z/L UXQ\n"},
        {"no password", E(0x1003, {user, method, control}), 65, "\nOZWCSC_rsi Password data element is missing\n"},
        {"no control", E(0x1003, {user, method, password}), 66,
         "\nOZWCSC_rsi Password encryption control info is missing\n"},
        {"complete", E(0x1003, {user, method, password, control}), 0, ""},
    };
    for (auto& c : cases) {
        ASSERT_EQ(ozwcde(c.csi.data(), nullptr), 0) << c.what;
        char* text = nullptr;
        std::size_t size = 0;
        FILE* trace = open_memstream(&text, &size);
        char userOut[9] = "x", clear[9] = "x";
        EXPECT_EQ(ozwRcsi(c.csi.data(), "NODEB", userOut, clear, trace), c.rc) << c.what;
        std::fclose(trace);
        EXPECT_EQ(std::string(text, size), c.trace) << c.what;
        std::free(text);
        if (c.rc) {
            EXPECT_STREQ(clear, "") << c.what;
        }
    }
}

TEST(ConversationSecurity, ProbeCarriesSlotOnePasswordAndTheChange) {
    ActImage act;
    ACT_ISC_ENTRY* isc = act.isc(1);
    std::strcpy(isc->csi[0].userId, "HLUSER");
    isc->pwMethod = 1;
    ozwAenc(act.header(), isc, "OLDPASS1", 1);
    P1_PARM_AREA p1 = fixedP1(0xC3);
    std::strcpy(p1.newCsiPassword, "NEWPASS2");
    unsigned char probe[513] = {};
    ozwGprb(probe, &p1, act.header(), isc);
    EXPECT_EQ(hex(reinterpret_cast<unsigned char*>(p1.newCsiPassword), 8), "00 00 00 00 00 00 00 00");

    // Through the wire and back, as a partner receives it.
    unsigned char wire[513], received[513];
    ASSERT_EQ(ozwcvo(probe, wire, nullptr), 0);
    ASSERT_EQ(ozwcvi(wire, received, nullptr), 0);
    ASSERT_EQ(ozwcde(received, nullptr), 0);
    char user[9], clear[9];
    ASSERT_EQ(ozwRcsi(ozwlde(received, 0x1003), "", user, clear, nullptr), 0);
    EXPECT_STREQ(user, "HLUSER");
    EXPECT_STREQ(clear, "OLDPASS1");
    ASSERT_EQ(ozwRcsi(ozwlde(received, 0x1004), "", user, clear, nullptr), 0);
    EXPECT_STREQ(user, "NEWUSER");
    EXPECT_STREQ(clear, "NEWPASS2");
}

TEST(ConversationSecurity, FrozenKeystreamOfTheChosenConstants) {
    struct {
        const char* user;
        uint32_t clock;
        const char* keystream;
    } cases[] = {
        {"USER007", 1700000000u, "70 4D C6 73 3B 55 CB BC"},
        {"HLUSER", 0u, "56 01 2B 00 C7 55 95 80"},
        {"AAAAAAAA", 1800000000u, "C5 FA 3A DF CB 4A 74 73"},
    };
    for (auto& c : cases) {
        char user[9] = {};
        std::strcpy(user, c.user);
        ozwate(user, user);
        unsigned char ks[8];
        ozw::csiKeystream(reinterpret_cast<unsigned char*>(user), c.clock, ks);
        EXPECT_EQ(hex(ks, 8), c.keystream) << c.user;
    }
}

}  // namespace
