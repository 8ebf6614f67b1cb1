// The authentication block of the association and resume primitives, the
// resume counters and the session keys of login and select records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "slengine/fjklayer.h"
#include "slengine/fjkupper.h"
#include "usereqs/codepage.h"
#include "testsupport/instance.h"
#include "usereqs/fjkmac.h"
#include "usereqs/trace.h"

namespace {

// mematoe converts byte for byte, so the result is as long as the input and can be copied into
// fixed fields without a terminator.
std::string e(const std::string& ascii) {
    std::string out(ascii.size(), 0);
    mematoe(out.data(), ascii.data(), ascii.size());
    return out;
}

// Holds the storage that a fjkauth_s only points to. The members are fixed-width EBCDIC fields
// without a terminator, and a value of zeros counts as no value.
struct Fields {
    char ref[8];
    char value[8] = {};
    char own[4], peer[4];
    char mac[8];
    char key[16];
    int keyLength = 16;
    Fields() {
        std::memcpy(ref, e("AUTHREF1").data(), 8);
        std::memcpy(own, e("0003").data(), 4);
        std::memcpy(peer, e("0007").data(), 4);
        std::memcpy(mac, e("1A2B3C4D").data(), 8);
        // Sixteen different bytes, 0x31 up to 0x9A, so that a key cut short or shifted gives
        // another MAC.
        for (int i = 0; i < 16; ++i) key[i] = static_cast<char>(0x31 + 7 * i);
    }
    // The result points into this object, so fjkAuthBuild writes the new MAC back into mac, and
    // the object must outlive the view.
    fjkauth_s view() { return {ref, value, own, peer, mac, key, keyLength}; }
};

// fjkmac over the first n bytes of a copy of block (extended in the copy).
std::string macOf(const Fields& f, const uint8_t* block, int n) {
    // fjkmac extends the text in place up to 32 bytes, whatever n is. The copy has that room and
    // keeps the caller's block unchanged.
    char text[32];
    std::memcpy(text, block, 32);
    char mac[8];
    fjkmac(f.key, f.keyLength, text, n, mac);
    return std::string(mac, 8);
}

// EBCDIC has gaps between its letters and digits: 0 to 9 are F0 to F9 and A to F are C1 to C6.
bool ebcdicHex(const uint8_t* p) {
    for (int i = 0; i < 8; ++i)
        if (!((p[i] >= 0xF0 && p[i] <= 0xF9) || (p[i] >= 0xC1 && p[i] <= 0xC6))) return false;
    return true;
}

TEST(AuthBlock, AnAssociationRequestWithoutValueMacsEightBytesAndKeepsTheirExtension) {
    Fields f;
    uint8_t block[64];
    // The return value is the number of bytes under the MAC. Without a value that is just the
    // 8-byte reference.
    EXPECT_EQ(fjkAuthBuild(FjkAuthKind::AssocRequest, f.view(), block), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), e("AUTHREF1"));
    // Bytes 8 to 31 are what fjkmac made of the 8 bytes in place.
    char extended[32];
    // Only 8 bytes are set before the call; the comparison of 32 works because fjkmac fills in the
    // other 24.
    std::memcpy(extended, block, 8);
    char mac[8];
    fjkmac(f.key, 16, extended, 8, mac);
    EXPECT_EQ(std::memcmp(block, extended, 32), 0);
    EXPECT_NE(block[8], 0x40);
    EXPECT_EQ(std::memcmp(block + 32, mac, 8), 0);
    // The MAC is also kept in the caller's field, where a later resume response picks it up as the
    // last MAC.
    EXPECT_EQ(std::memcmp(f.mac, mac, 8), 0);
    EXPECT_TRUE(ebcdicHex(block + 32));
    for (int i = 40; i < 64; ++i) EXPECT_EQ(block[i], 0x40) << i;
    // The receiver checks the first 32 bytes as they came.
    EXPECT_TRUE(fjkAuthVerify(f.view(), block));
}

// The covered part grows in steps of 8: reference, the two counters (resume only), the value if
// there is one, and the last MAC (resume response only). A resume response with a value has all
// four, 4 x 8 = 32.
TEST(AuthBlock, TheMacLengthFollowsTheKindAndTheValue) {
    const struct {
        FjkAuthKind kind;
        bool value;
        int length;
    } cases[] = {
        {FjkAuthKind::AssocRequest, true, 16},   {FjkAuthKind::ResumeRequest, false, 16},
        {FjkAuthKind::ResumeRequest, true, 24},  {FjkAuthKind::ResumeResponse, false, 24},
        {FjkAuthKind::ResumeResponse, true, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Fields f;
        if (c.value) std::memcpy(f.value, "VAL00042", 8);
        // Saved first, because fjkAuthBuild replaces f.mac with the new MAC while the block
        // carries the old one.
        const std::string lastMac(f.mac, 8);
        uint8_t block[64];
        ASSERT_EQ(fjkAuthBuild(c.kind, f.view(), block), c.length);
        if (c.kind == FjkAuthKind::AssocRequest) {
            // The value goes in as ASCII and stands in the block as EBCDIC, unlike the reference
            // and the counters, which are EBCDIC already.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 8), 8), e("VAL00042"));
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 8), 8), e("00030007"));
        }
        if (c.kind == FjkAuthKind::ResumeResponse) {
            // The last MAC comes after the value: at 24 if there is one, at 16 if not.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(block + (c.value ? 24 : 16)), 8), lastMac);
        }
        if (c.value && c.kind != FjkAuthKind::AssocRequest) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 16), 8), e("VAL00042"));
        }
        // The MAC covers exactly that many bytes of the block before its
        // extension: the same bytes give the same MAC.
        uint8_t before[64];
        std::memcpy(before, block, 64);
        EXPECT_EQ(macOf(f, before, c.length), std::string(reinterpret_cast<char*>(block + 32), 8));
        EXPECT_EQ(std::string(f.mac, 8), std::string(reinterpret_cast<char*>(block + 32), 8));
        EXPECT_TRUE(fjkAuthVerify(f.view(), block));
    }
}

// The two keys differ in bytes 8 and 15 alone. With length 8 the whole blocks agree, extension
// included; with length 16 the same difference must show in the MAC. The MACs left over from the
// first builds do not disturb this, as an association request does not cover them.
TEST(AuthBlock, AnEightByteSessionKeyCountsOnlyItsFirstEightBytes) {
    Fields a, b;
    a.keyLength = b.keyLength = 8;
    b.key[8] ^= 0x55;
    b.key[15] ^= 0x11;
    uint8_t ba[64], bb[64];
    fjkAuthBuild(FjkAuthKind::AssocRequest, a.view(), ba);
    fjkAuthBuild(FjkAuthKind::AssocRequest, b.view(), bb);
    EXPECT_EQ(std::memcmp(ba, bb, 64), 0);
    b.keyLength = a.keyLength = 16;
    fjkAuthBuild(FjkAuthKind::AssocRequest, a.view(), ba);
    fjkAuthBuild(FjkAuthKind::AssocRequest, b.view(), bb);
    EXPECT_NE(std::memcmp(ba + 32, bb + 32, 8), 0);
}

TEST(AuthBlock, AChangedByteOrAnotherKeyFailsTheCheck) {
    Fields f;
    uint8_t block[64];
    fjkAuthBuild(FjkAuthKind::ResumeRequest, f.view(), block);
    uint8_t changed[64];
    std::memcpy(changed, block, 64);
    // Offset 13 lies in the peer counter, inside the 16 bytes covered by the MAC of a resume
    // request without value.
    changed[13] ^= 1;
    EXPECT_FALSE(fjkAuthVerify(f.view(), changed));
    Fields other;
    other.key[0] ^= 1;
    EXPECT_FALSE(fjkAuthVerify(other.view(), block));
}

// The two rules differ only on overflow: 9999 + 1 = 10000 becomes 1000 when the first four digits
// are kept and 0000 when the last four are.
TEST(ResumeCounter, FinKeepsTheFirstFourDigitsApplicationControlTheLast) {
    const struct {
        const char* from;
        bool fin;
        const char* to;
    } cases[] = {
        {"0000", true, "0001"}, {"0041", true, "0042"}, {"9999", true, "1000"},
        {"0000", false, "0001"}, {"0999", false, "1000"}, {"9999", false, "0000"},
    };
    for (const auto& c : cases) {
        char count[4];
        std::memcpy(count, e(c.from).data(), 4);
        fjkCountUp(count, c.fin);
        EXPECT_EQ(std::string(count, 4), e(c.to)) << c.from << (c.fin ? " FIN" : " APC");
    }
}

// While rand_resp is zero, the 16 bytes of session_key are taken. Once it is filled, it is itself
// the key, with length 8, even though session_key is still set.
TEST(SessionKey, ByteTwentyChoosesTheEightOrTheSixteenByteKey) {
    fjkdint_s r{};
    for (int i = 0; i < 16; ++i) r.session_key[i] = static_cast<char>(0xA0 + i);
    char key[16];
    int16_t length = 0;
    fjkTakeSessionKey(&r, key, &length);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::memcmp(key, r.session_key, 16), 0);
    std::memcpy(r.rand_resp, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    fjkTakeSessionKey(&r, key, &length);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::memcmp(key, r.rand_resp, 8), 0);
}

// The LT id is taken from offset 6 of the login data and the reference from offset 27. The new
// block is hooked into the control block's list, its counter starts at EBCDIC "0000", and its
// login state is ASCII padded with blanks.
TEST(ControlBlocks, AnApplicationControlBlockTakesItsLoginRecordAndTracesOnlyItsKeyLength) {
    zibol::test::Instance inst;
    const std::string path = inst.root() + "/SLENGINE.DAT";
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", path.c_str());
    gpTRA->max_size = 4194304;
    log_level = 3;
    fjkxopen();
    fjkdint_s r{};
    std::memcpy(r.data + 6, e("BANKDEFFA").data(), 9);
    std::memcpy(r.data + 27, e("REFLOGIN").data(), 8);
    // One byte more than the key, for the terminator of the literal; 16 bytes are copied.
    const char key[17] = "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F\xA0";
    std::memcpy(r.session_key, key, 16);
    std::memset(r.name2, 'N', 20);
    fjkcbtcb_s cbt{};
    FJKAPCCB* a = fjkNewApplBlock(&cbt, &r);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cbt.appl_list, a);
    EXPECT_EQ(std::string(a->lt_id, 9), e("BANKDEFFA"));
    EXPECT_EQ(std::string(a->auth_ref, 8), e("REFLOGIN"));
    EXPECT_EQ(a->key_length, 16);
    EXPECT_EQ(std::string(a->own_count, 4), e("0000"));
    EXPECT_EQ(std::string(a->login_state, 11), "APC-CL     ");
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("apc-makey "), std::string::npos);
    EXPECT_NE(s.str().find("key_len "), std::string::npos);
    // The two searches above show that the trace entry was written, so a missing key here does not
    // just mean an empty file.
    EXPECT_EQ(s.str().find(std::string(key, 16)), std::string::npos);
    // The block comes from the C heap and belongs to the caller; the list that still points to it
    // is a local of this test and is not used again.
    std::free(a);
}

}  // namespace

// The association layer is not part of these checks.
int FJKNAI00(FJKNAIPA*) { return 0; }
