// The message text authentication and encryption, and the scrambled partner
// passwords of the ACT and the database form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "detree.h"
#include "hlconst.h"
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

uint16_t u16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A body part record of the data: capacity, length (data + 4), data.
struct Body {
    Bytes record;
    PDU_BPD bpd{};
    Body(const Bytes& data, uint16_t id) {
        uint32_t capacity = static_cast<uint32_t>(data.size() + 8 + 16), length = static_cast<uint32_t>(data.size() + 4);
        record.resize(capacity, 0xEE);  // the bytes behind the data show any overrun
        std::memcpy(record.data(), &capacity, 4);
        std::memcpy(record.data() + 4, &length, 4);
        std::copy(data.begin(), data.end(), record.begin() + 8);
        bpd = PDU_BPD{8, id, record.data()};
    }
    Bytes data(std::size_t n) const { return Bytes(record.begin() + 8, record.begin() + 8 + n); }
};

TEST(TextAuthentication, BuildsThenVerifiesAndDetectsAChange) {
    unsigned char element[28] = {};
    P2_MH_PRM_AREA p2{};
    p2.authControl = element;
    p2.securityKeyInfo = "KEYMOD01";
    Bytes data = filled(600, 0x5A);
    EXPECT_EQ(ozwamt(&p2, data.data(), 0), 0);
    EXPECT_EQ(ozwamt(&p2, data.data(), static_cast<uint32_t>(data.size())), 1);
    EXPECT_EQ(u16(element), 28);
    EXPECT_EQ(u16(element + 2), 0x9601);
    EXPECT_EQ(ozwamt(&p2, data.data(), static_cast<uint32_t>(data.size())), 1);
    for (std::size_t at : {0u, 255u, 256u, 599u}) {
        Bytes changed = data;
        changed[at] ^= 0x01;
        EXPECT_EQ(ozwamt(&p2, changed.data(), static_cast<uint32_t>(changed.size())), 0) << at;
    }
    p2.securityKeyInfo = "KEYMOD02";
    EXPECT_EQ(ozwamt(&p2, data.data(), static_cast<uint32_t>(data.size())), 0);
    p2.authControl = nullptr;
    EXPECT_EQ(ozwamt(&p2, data.data(), static_cast<uint32_t>(data.size())), 0);
}

TEST(TextEncryption, OneKeystreamBlockPer256Bytes) {
    // Decrypting zeros with fixed seeds shows the keystream itself.
    unsigned char control[12] = {12, 0, 0x00, 0x96, 1, 2, 3, 4, 5, 6, 7, 8};
    P2_MH_PRM_AREA p2{};
    p2.encControl = control;
    p2.securityKeyInfo = "";
    Body two(Bytes(512, 0), 0x8123);
    ASSERT_EQ(ozwemt(&p2, &two.bpd), 1);
    EXPECT_EQ(two.bpd.bodyId, 0x8122);
    Bytes keystream = two.data(512);
    EXPECT_NE(Bytes(keystream.begin(), keystream.begin() + 256), Bytes(keystream.begin() + 256, keystream.end()));
    for (std::size_t n : {256u, 257u}) {
        Body body(Bytes(n, 0), 0x8133);
        ASSERT_EQ(ozwemt(&p2, &body.bpd), 1);
        EXPECT_EQ(body.data(n), Bytes(keystream.begin(), keystream.begin() + n)) << n;
        EXPECT_EQ(body.record[8 + n], 0xEE) << n;
    }
}

TEST(TextEncryption, RoundTripAndTheCombinationsLeftAlone) {
    Bytes data = filled(1000, 0x33);
    unsigned char control[12] = {};
    P2_MH_PRM_AREA p2{};
    p2.encControl = control;
    p2.securityKeyInfo = "MOD";
    Body body(data, 0x8136);
    ASSERT_EQ(ozwemt(&p2, &body.bpd), 1);
    EXPECT_EQ(body.bpd.bodyId, 0x8137);
    EXPECT_EQ(u16(control), 12);
    EXPECT_EQ(u16(control + 2), 0x9600);
    EXPECT_NE(body.data(1000), data);
    ASSERT_EQ(ozwemt(&p2, &body.bpd), 1);
    EXPECT_EQ(body.bpd.bodyId, 0x8136);
    EXPECT_EQ(body.data(1000), data);

    unsigned char empty[12] = {};
    p2.encControl = empty;
    Body encryptedId(data, 0x8123);
    EXPECT_EQ(ozwemt(&p2, &encryptedId.bpd), 0);
    EXPECT_EQ(encryptedId.data(1000), data);
    EXPECT_EQ(encryptedId.bpd.bodyId, 0x8123);
    EXPECT_EQ(u16(empty), 0);
    Body noData(Bytes{}, 0x8122);
    EXPECT_EQ(ozwemt(&p2, &noData.bpd), 0);
    p2.encControl = nullptr;
    Body noControl(data, 0x8122);
    EXPECT_EQ(ozwemt(&p2, &noControl.bpd), 0);
}

struct ActImage {
    alignas(8) unsigned char bytes[2048 + 3 * 512] = {};
    ACT_HEADER* header() { return reinterpret_cast<ACT_HEADER*>(bytes); }
    ACT_ISC_ENTRY* isc(int i) { return reinterpret_cast<ACT_ISC_ENTRY*>(bytes + 2048 + 512 + 512 * i); }
    ActImage(uint32_t created) {
        header()->createTime = created;
        header()->aspOffset = 2048;
        header()->iscOffset = 2048 + 512;
        header()->aspCount = 1;
        header()->iscCount = 2;
        std::strcpy(isc(0)->partnerNode, "NODEB");
        std::strcpy(isc(1)->partnerNode, "PARTNER7");
        for (int i = 0; i < 2; ++i) {
            std::strcpy(isc(i)->csi[0].userId, "USER1");
            std::strcpy(isc(i)->csi[1].userId, "OPERATOR");
        }
    }
};

TEST(PartnerPasswords, ActFormRoundTripPerSlotAndStateTwoIsCleared) {
    ActImage act(0x65A1B2C3);
    for (int e = 0; e < 2; ++e)
        for (int slot = 1; slot <= 3; ++slot) {
            ozwAenc(act.header(), act.isc(e), "PASSWD12", slot);
            EXPECT_EQ(act.isc(e)->csi[slot - 1].state, 1);
            EXPECT_NE(std::memcmp(act.isc(e)->csi[slot - 1].password, "PASSWD12", 8), 0);
            char out[9] = "xxxxxxxx";
            ozwAdec(act.header(), act.isc(e), out, slot);
            EXPECT_STREQ(out, "PASSWD12") << e << "/" << slot;
        }
    // Another ACT instance cannot read the slot.
    ActImage later(0x66000000);
    std::memcpy(later.isc(0)->csi, act.isc(0)->csi, sizeof act.isc(0)->csi);
    char out[9];
    ozwAdec(later.header(), later.isc(0), out, 1);
    EXPECT_STRNE(out, "PASSWD12");

    act.isc(0)->csi[1].state = 2;
    ozwAenc(act.header(), act.isc(0), "NEWPASS1", 2);
    EXPECT_EQ(act.isc(0)->csi[1].state, 0);
    ozwAdec(act.header(), act.isc(0), out, 2);
    EXPECT_STREQ(out, "");
    act.isc(0)->csi[2].state = 2;
    ozwAdec(act.header(), act.isc(0), out, 3);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(act.isc(0)->csi[2].state, 0);

    std::memcpy(out, "ABCDEFGHI", 9);
    ozwAdec(act.header(), act.isc(0), out, 4);
    EXPECT_STREQ(out, "ABCDEFGH");
}

TEST(PartnerPasswords, DatabaseFormFollowsItsSetting) {
    ActImage act(1);
    ACT_ISC_ENTRY* isc = act.isc(0);
    std::memcpy(isc->csi[0].password, "DBPASS01", 8);
    unsetenv("OZW_CSI_DB_KEYPAIR");
    OzwCsiToDbForm(isc);
    EXPECT_EQ(isc->csi[0].state, 1);
    std::string withDefault = hex(isc->csi[0].password, 8);
    EXPECT_EQ(OzwCsiFromDbForm(isc), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(isc->csi[0].password), 8), "DBPASS01");

    setenv("OZW_CSI_DB_KEYPAIR", "x7", 1);
    OzwCsiToDbForm(isc);
    EXPECT_NE(hex(isc->csi[0].password, 8), withDefault);
    EXPECT_EQ(OzwCsiFromDbForm(isc), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(isc->csi[0].password), 8), "DBPASS01");
    unsetenv("OZW_CSI_DB_KEYPAIR");

    isc->csi[0].state = 2;
    EXPECT_EQ(OzwCsiFromDbForm(isc), 8);
    EXPECT_EQ(isc->csi[0].state, 0);
}

TEST(TextSecurity, FrozenVectorsOfTheChosenConstants) {
    const unsigned char seeds[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    unsigned char state[8];
    ozw::mixedState(seeds, "SECKEY01", true, state);
    EXPECT_EQ(hex(state, 8), "03 37 66 7D 9D B0 EC CF");
    ozw::mixedState(seeds, "SECKEY01", false, state);
    EXPECT_EQ(hex(state, 8), "03 37 57 6E AC A3 EC CF");
    ozw::mixedState(seeds, " KEY", true, state);
    EXPECT_EQ(hex(state, 8), hex(seeds, 8));

    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    unsigned char value[16];
    ozw::mixedState(seeds, "SECKEY01", true, state);
    ozw::authenticationValue(state, data.data(), static_cast<uint32_t>(data.size()), value);
    EXPECT_EQ(hex(value, 16), "C1 65 C2 5E 5E 7D 00 5A C4 67 3C 53 55 9F 8A 7E");
    Bytes text(20, 0);
    ozw::mixedState(seeds, "SECKEY01", false, state);
    ozw::keystreamXor(state, text.data(), 20);
    EXPECT_EQ(hex(text.data(), 20), "4D 1F B2 7A BE 4F F9 E2 5B E6 3A A9 77 0C 87 AE 25 17 E8 24");

    ActImage act(0x65A1B2C3);
    char key[9];
    unsigned char pair[2];
    ozwAkey(act.header(), act.isc(1), key, pair, 2);
    EXPECT_STREQ(key, "NER7OPER");
    EXPECT_EQ(hex(pair, 2), "A1 65");
    ActImage zero(0);
    ozwAkey(zero.header(), zero.isc(0), key, pair, 1);
    EXPECT_STREQ(key, "ODEBUSER");
    EXPECT_EQ(hex(pair, 2), "51 5A");
}

}  // namespace
