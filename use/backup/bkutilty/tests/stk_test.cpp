// The installation's secure transmission key from the ZOV parameters of a
// fresh control database: deciphered under the storage key, or none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bkutilty/bkkeys.h"
#include "keyrec_testing.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keysettings.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"

namespace {

class Stk : public keyrectest::Database {
protected:
    void SetUp() override {
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
    }
    void TearDown() override {
        term_use_sql();
        keyrectest::Database::TearDown();
    }

    void store(const unsigned char* clear, const char* kcv) {
        use_tab1_s row{};
        const unsigned char zeros[16] = {};
        unsigned char storage[8];
        tpz_storage_key(storage);
        fjkst1(zeros, storage, clear, row.stk);
        std::memcpy(row.stk_kcv, kcv, 8);
        ASSERT_EQ(insert_tab1(&row), 0);
    }
};

}  // namespace

TEST_F(Stk, TheStoredKeyIsDeciphered) {
    unsigned char clear[16];
    for (int i = 0; i < 16; ++i) clear[i] = static_cast<unsigned char>(0x21 + 7 * i);
    store(clear, "89ABCDEF");
    unsigned char stk[16], enciphered[16];
    char kcv[8];
    ASSERT_EQ(fGetStkKcv(stk, enciphered, kcv), 0);
    EXPECT_EQ(std::memcmp(stk, clear, 16), 0);
    EXPECT_NE(std::memcmp(enciphered, clear, 16), 0);
    EXPECT_EQ(std::string(kcv, 8), "89ABCDEF");
}

// Key files carry the STK under the key file protection key (built in:
// 5A5A5A5A5A5A5A5A), not under this installation's storage key, so that another
// installation deciphers it; the check value tells a wrong one.
TEST_F(Stk, TheEncipheredFormIsTheKeyFilesAndItsCheckValueTellsAWrongOne) {
    unsigned char clear[16];
    for (int i = 0; i < 16; ++i) clear[i] = static_cast<unsigned char>(0x21 + 7 * i);
    char hex[33] = {}, real[9] = {};
    short n = 0;
    trans_to_rdr(clear, 16, hex, &n);
    unsigned char again[16];
    gen_stk(hex, std::string(32, '0').c_str(), again, real);
    store(clear, real);
    unsigned char stk[16], enciphered[16], back[16];
    char kcv[8];
    ASSERT_EQ(fGetStkKcv(stk, enciphered, kcv), 0);
    const unsigned char zeros[16] = {}, fixed[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    unsigned char expected[16];
    fjkst1(zeros, fixed, clear, expected);
    EXPECT_EQ(std::memcmp(enciphered, expected, 16), 0);
    ASSERT_EQ(fDecipherSTK(enciphered, kcv, back), 0);
    EXPECT_EQ(std::memcmp(back, clear, 16), 0);
    EXPECT_TRUE(fStkFitsKcv(back, kcv));
    // Under another protection key the STK comes out wrong and does not fit.
    const unsigned char other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char wrong[16];
    fjkst1(zeros, other, enciphered, wrong);
    EXPECT_FALSE(fStkFitsKcv(wrong, kcv));
}

TEST_F(Stk, NoKeyGivesZeroBuffers) {
    unsigned char stk[16], enciphered[16];
    char kcv[8];
    std::memset(stk, 0xAA, 16);
    std::memset(enciphered, 0xAA, 16);
    EXPECT_EQ(fGetStkKcv(stk, enciphered, kcv), static_cast<int32_t>(BK_NO_STK));
    EXPECT_EQ(std::string(kcv, 8), "        ");
    EXPECT_EQ(std::memcmp(stk, std::string(16, '\0').data(), 16), 0);
    EXPECT_EQ(std::memcmp(enciphered, std::string(16, '\0').data(), 16), 0);

    const unsigned char clear[16] = {1, 2, 3};
    store(clear, "\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0");
    EXPECT_EQ(fGetStkKcv(stk, enciphered, kcv), static_cast<int32_t>(BK_NO_STK));
    EXPECT_EQ(std::memcmp(stk, std::string(16, '\0').data(), 16), 0);
}
