// Check values of keys, the secure transmission key from two parts, key check
// values, the counter texts, the setting that lets keys without check value
// through, and the pregenerated session keys of an LT.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "comports/comports.h"
#include "usereqs/keycheck.h"
#include "usetabls/hexconv.h"
#include "usetabls/lts.h"
#include "zovdb.h"

namespace {

std::string cv(const std::string& keyText) {
    char value[5] = {};
    gen_chk(keyText.c_str(), value);
    return value;
}

const std::string kKey = "A1B2C3D4E5F60718293A4B5C6D7E8F91";

TEST(CheckValue, SixteenEqualBytesGiveZeros) {
    EXPECT_EQ(cv(std::string(32, 'A')), "0000");
    EXPECT_EQ(cv("5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A"), "0000");
}

TEST(CheckValue, OneChangedKeyByteChangesExactlyOneCheckByte) {
    const std::string base = cv(kKey);
    for (int byte = 0; byte < 16; ++byte) {
        std::string changed = kKey;
        changed[2 * byte] = changed[2 * byte] == '7' ? '8' : '7';
        const std::string other = cv(changed);
        const bool first = other.substr(0, 2) != base.substr(0, 2);
        const bool second = other.substr(2, 2) != base.substr(2, 2);
        EXPECT_TRUE(first != second) << byte << " " << base << " " << other;
        EXPECT_EQ(first, byte % 2 == 0) << "odd bytes make the first check byte";
    }
}

TEST(CheckValue, BinaryAndTextFormsAgree) {
    unsigned char key[16];
    short written = 0;
    trans_to_cbt(kKey.c_str(), 32, key, &written);
    char value[5] = {};
    gen_chk2(key, value);
    EXPECT_EQ(std::string(value), cv(kKey));
}

TEST(CheckValue, ChkStkComparesTheValue) {
    const std::string good = cv(kKey);
    EXPECT_EQ(chk_stk(kKey.c_str(), good.c_str()), 0);
    std::string wrong = good;
    wrong[3] = wrong[3] == '0' ? '1' : '0';
    EXPECT_EQ(chk_stk(kKey.c_str(), wrong.c_str()), 8);
}

class SessionKeyCheck : public zibol::test::InstanceTest {
protected:
    void SetUp() override { log.begin(); }
    void TearDown() override { unsetenv("QRX_ZOV_KEYS_WITHOUT_CV"); }
    std::string diag() const { return log.diag(); }
    processlog::TestLog log;
};

TEST_F(SessionKeyCheck, ZerosAreAKeysCheckValueUnlessTheSettingAllowsThem) {
    ASSERT_NE(cv(kKey), "0000");
    EXPECT_EQ(check_sessionkey(kKey.c_str(), cv(kKey).c_str()), 0);
    EXPECT_EQ(check_sessionkey(kKey.c_str(), "0000"), 8) << "off by default";
    EXPECT_EQ(check_sessionkey(std::string(32, 'B').c_str(), "0000"), 0) << "a key whose check value is 0000";
    EXPECT_EQ(diag().find("without a check value"), std::string::npos);

    setenv("QRX_ZOV_KEYS_WITHOUT_CV", "Y", 1);
    EXPECT_EQ(check_sessionkey(kKey.c_str(), "0000"), 0);
    EXPECT_EQ(check_sessionkey("not a key at all, not hexadecimal", "0000"), 0);
    const std::string log = diag();
    const size_t first = log.find("without a check value");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("without a check value", first + 1), std::string::npos) << "each use is logged";
    EXPECT_EQ(log.find(kKey), std::string::npos) << "no key in the log";
}

TEST_F(SessionKeyCheck, PositionOfTheFirstCharacterThatIsNotHexadecimal) {
    std::string key = kKey;
    key[5] = 'g';
    EXPECT_EQ(check_sessionkey(key.c_str(), "1234"), 6);
    EXPECT_EQ(check_sessionkey(kKey.c_str(), "12x4"), 3);
}

TEST(Counter, FourteenCharacters) {
    char text[15] = {};
    trans_ctp_to_char(1, text);
    EXPECT_STREQ(text, "00000000000001");
    trans_ctp_to_char(0x12345678, text);
    EXPECT_STREQ(text, "00000012345678");
    uint32_t back = 0;
    trans_ctp_to_bin(text, &back);
    EXPECT_EQ(back, 0x12345678u);
    trans_ctp_to_char(0xFFFFFFFF, text);
    trans_ctp_to_bin(text, &back);
    EXPECT_EQ(back, 0xFFFFFFFFu);
}

TEST(SecureTransmissionKey, XorOfThePartsAndTheMacOfItsOwnText) {
    const std::string a = "00112233445566778899AABBCCDDEEFF", b = "FFEEDDCCBBAA99887766554433221100";
    unsigned char key[16];
    char kcv[9] = {};
    gen_stk(a.c_str(), b.c_str(), key, kcv);
    for (unsigned char k : key) EXPECT_EQ(k, 0xFF);
    // The key check value is the ASCII MAC of the key's text under the key.
    char text[33] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    char mac[9] = {};
    fjkmaca(reinterpret_cast<const char*>(key), 16, text, 32, mac);
    EXPECT_STREQ(kcv, mac);
    EXPECT_STREQ(text, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF") << "the text is given back in ASCII";
    char bkKcv[9] = {};
    gen_bk_kcv(text, 32, bkKcv);
    EXPECT_EQ(std::string(bkKcv, 8).size(), 8u);
}

TEST(AsciiMac, ShortTextIsNotWrittenBeyondItsLength) {
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    char area[40];
    std::memset(area, 0x5A, sizeof area);
    std::memcpy(area, "SHORT", 5);
    char mac[9] = {};
    fjkmaca(reinterpret_cast<const char*>(key), 16, area, 5, mac);
    EXPECT_EQ(std::string(area, 5), "SHORT");
    for (size_t i = 5; i < sizeof area; ++i) ASSERT_EQ(area[i], 0x5A) << i;
    for (char c : std::string(mac, 8)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << mac;
}

class SessionKeys : public zovdb::ZovDb {
protected:
    void addKey(int sequence, unsigned char fill) {
        lt_tab2_s row{};
        std::memcpy(row.sk_lt_name, "BANKDEFFA", 9);
        row.sk_kind = 'L';
        row.sk_num_1 = 0;
        row.sk_num_2 = 1;
        row.sk_num_3 = 2;
        row.sk_seq = static_cast<int16_t>(sequence);
        std::memset(row.sk_key, fill, sizeof row.sk_key);
        tpz_session_key_at_rest(&row);
        ASSERT_EQ(insert_lt2(&row), 0);
    }
    char message[CR_ERROR_TEXT_SIZE] = {};
};

TEST_F(SessionKeys, KeyOfTheRowAndTheNumberLeft) {
    for (int i = 1; i <= 3; ++i) addKey(i, static_cast<unsigned char>(0x10 * i));
    unsigned char key[16] = {};
    EXPECT_EQ(get_key_disk("BANKDEFFA", "1", 'L', "0", "1", "2", key, 0, message), 0) << message;
    for (unsigned char k : key) EXPECT_EQ(k, 0x10);
    EXPECT_EQ(sNumLeftSKs, 2);
    EXPECT_NE(std::strstr(message, "QRX9083I"), nullptr) << message;
    EXPECT_NE(std::strstr(message, "2"), nullptr) << message;
    EXPECT_NE(diag().find(message), std::string::npos);

    EXPECT_EQ(get_key_disk("BANKDEFFA", "2", 'L', "0", "1", "2", key, 0, message), 0) << message;
    for (unsigned char k : key) EXPECT_EQ(k, 0x20);
    EXPECT_EQ(sNumLeftSKs, 1);
}

TEST_F(SessionKeys, NumberWithoutRowGives9082AndSixteen) {
    addKey(1, 0x10);
    addKey(3, 0x30);
    unsigned char key[16] = {};
    const struct {
        const char* sequence;
        const char* kind;
    } cases[] = {{"2", "L"}, {"4", "L"}, {"1", "S"}};
    for (const auto& c : cases) {
        std::memset(key, 0x77, sizeof key);
        EXPECT_EQ(get_key_disk("BANKDEFFA", c.sequence, c.kind[0], "0", "1", "2", key, 0, message), 16)
            << c.sequence;
        EXPECT_NE(std::strstr(message, "QRX9082E"), nullptr) << message;
        for (unsigned char k : key) EXPECT_EQ(k, 0x77) << "no key given out";
    }
}

}  // namespace
