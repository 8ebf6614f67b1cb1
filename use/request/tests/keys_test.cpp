// The secure transmission key row, the LT sequence numbers in the ZOV
// database and the installation's key settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "rdx/instance.h"
#include "usereqs/keycheck.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "usetabls/lts.h"
#include "usetabls/params.h"
#include "zovdb.h"

namespace {

class Keys : public zovdb::ZovDb {};

lttentry_s entry(const char* name, bool lt) {
    lttentry_s e{};
    std::memcpy(e.lt_name, name, 9);
    e.is_lt = lt ? 1 : 0;
    return e;
}

TEST_F(Keys, StkRowIsMadeWithABlankCheckValue) {
    unsigned char stk[16];
    char kcv[8];
    std::memset(stk, 0x77, sizeof stk);
    ASSERT_EQ(get_stk(stk, kcv), 0);
    EXPECT_EQ(std::string(kcv, 8), "        ");
    for (unsigned char b : stk) EXPECT_EQ(b, 0);
    use_tab1_s row{};
    ASSERT_EQ(get_tab1_1(&row), 0) << "the row was inserted";
    EXPECT_EQ(std::string(row.stk_kcv, 8), "        ");
    // A second read finds the row.
    ASSERT_EQ(get_stk(stk, kcv), 0);
}

TEST_F(Keys, LtWithoutRowGetsTheDefaultRow) {
    lttentry_s lt = entry("BANKDEFFA", true);
    ASSERT_EQ(get_nlsn(&lt), 0);
    EXPECT_EQ(std::string(lt.nlsn, 4), "0001");
    EXPECT_STREQ(lt.icc_set, "01");
    EXPECT_STREQ(lt.whl, "00");
    EXPECT_STREQ(lt.kernel, "1");
    const std::string log = diag();
    const auto missing = log.find("QRX9105W");
    const auto made = log.find("QRX9126I");
    ASSERT_NE(missing, std::string::npos) << log;
    ASSERT_NE(made, std::string::npos) << log;
    EXPECT_LT(missing, made);
    EXPECT_NE(log.find("BANKDEFFA"), std::string::npos);

    lt_tab1_s row{};
    std::memcpy(row.lt_name, "BANKDEFFA", 9);
    ASSERT_EQ(get_lt_1(&row), 0);
    EXPECT_EQ(std::string(row.lt_rdr_name, 8), "READERA ");
    EXPECT_EQ(std::string(row.lt_seq_1, 4), "0001");
    EXPECT_EQ(std::string(row.lt_seq_2, 4), "0001");
    EXPECT_EQ(row.lt_num_1, 0);
    EXPECT_EQ(row.lt_num_2, 1);
    EXPECT_EQ(row.lt_num_3, 1);
    EXPECT_EQ(std::string(row.lt_code, 2), "YY");
    EXPECT_EQ(row.lt_flag, 'Y');
    EXPECT_STREQ(row.lt_params, "SYSTEMURGENTNORMAL");

    lttentry_s ap = entry("BANKDEFFA", false);
    ASSERT_EQ(get_nlsn(&ap), 0);
    EXPECT_EQ(std::string(ap.selct, 3), "YYY");
    EXPECT_EQ(ap.delivery_len, 18);
    EXPECT_EQ(std::string(ap.delivery_text, 18), "SYSTEMURGENTNORMAL");
}

TEST_F(Keys, UpdateStoresKernelZeroAsOne) {
    lttentry_s lt = entry("BANKDEFFA", true);
    EXPECT_EQ(upd_nlsn(&lt), 16) << "no row yet";
    ASSERT_EQ(get_nlsn(&lt), 0);
    std::memcpy(lt.nlsn, "0042", 4);
    std::strcpy(lt.icc_set, "000007");
    std::strcpy(lt.whl, "03");
    std::strcpy(lt.kernel, "0");
    ASSERT_EQ(upd_nlsn(&lt), 0);
    lt_tab1_s row{};
    std::memcpy(row.lt_name, "BANKDEFFA", 9);
    ASSERT_EQ(get_lt_1(&row), 0);
    EXPECT_EQ(std::string(row.lt_seq_1, 4), "0042");
    EXPECT_EQ(row.lt_num_3, 7);
    EXPECT_EQ(row.lt_num_1, 3);
    EXPECT_EQ(row.lt_num_2, 1);

    lttentry_s ap = entry("BANKDEFFA", false);
    std::memcpy(ap.nlsn, "0099", 4);
    std::memcpy(ap.selct, "NYN", 3);
    std::memset(ap.delivery_text, ' ', sizeof ap.delivery_text);
    std::memcpy(ap.delivery_text, "SYSTEM", 6);
    ASSERT_EQ(upd_nlsn(&ap), 0);
    lttentry_s back = entry("BANKDEFFA", false);
    ASSERT_EQ(get_nlsn(&back), 0);
    EXPECT_EQ(std::string(back.nlsn, 4), "0099");
    EXPECT_EQ(std::string(back.selct, 3), "NYN");
    EXPECT_EQ(std::string(back.delivery_text, 6), "SYSTEM");
}

TEST_F(Keys, FileNameOfAnLt) {
    setenv("ZIBOL2", "/var/zibol/keys/;", 1);
    lttentry_s lt = entry("BANKDEFF ", true);
    get_filename(&lt);
    EXPECT_STREQ(tpz_lt_filename, "/var/zibol/keys/BANKDEFF.NNO");
    lt = entry("BANKDE  A", true);
    get_filename(&lt);
    EXPECT_STREQ(tpz_lt_filename, "/var/zibol/keys/BANKDE.ANO");
    unsetenv("ZIBOL2");
}

// Without the file the key tables are the built-in ones, with a warning, and
// the storage key is the setting's; without the setting as well there is no
// storage key: nothing is enciphered or deciphered, and the one line that
// says so names the setting. A damaged file gives none either: the keys at
// rest are under the file's own.
TEST_F(Keys, WithoutTheFileTheTablesAreBuiltInAndTheStorageKeyIsTheSettingsOrNone) {
    char a[5] = {}, b[5] = {};
    ASSERT_EQ(get_login(0, a, b), 0);
    EXPECT_EQ(std::strlen(a) + std::strlen(b), 8u);
    EXPECT_EQ(get_login(600, a, b), 4);
    EXPECT_EQ(get_select(-1, a, b), 4);
    EXPECT_NE(diag().find("built-in login or select key table"), std::string::npos);
    unsigned char key[8];
    ASSERT_EQ(tpz_storage_key(key), TPZ_KEYS_OK);
    const unsigned char fixture[8] = {0x5A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71};
    EXPECT_EQ(std::memcmp(key, fixture, 8), 0) << "the test instance's QRX_ZOV_STORAGE_KEY";

    const std::string setting = std::getenv("QRX_ZOV_STORAGE_KEY");
    unsetenv("QRX_ZOV_STORAGE_KEY");
    tpz_reset_key_settings();
    const unsigned char zeros[8] = {};
    EXPECT_EQ(tpz_storage_key(key), TPZ_KEYS_NO_STORAGE_KEY);
    EXPECT_EQ(std::memcmp(key, zeros, 8), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tpz_require_storage_key(), TPZ_KEYS_NO_STORAGE_KEY);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("QRX_ZOV_STORAGE_KEY"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(diag().find("The installation's storage key is missing: set QRX_ZOV_STORAGE_KEY"), std::string::npos);
    lt_tab2_s row{};
    std::memset(row.sk_key, 0x42, sizeof row.sk_key);
    EXPECT_EQ(tpz_session_key_at_rest(&row), TPZ_KEYS_NO_STORAGE_KEY);
    for (unsigned char c : row.sk_key) EXPECT_EQ(c, 0) << "no key under a key that is not the installation's";
    EXPECT_EQ(tpz_make_key_settings(nullptr), TPZ_KEYS_NO_STORAGE_KEY);

    setenv("QRX_ZOV_STORAGE_KEY", setting.c_str(), 1);
    std::string dir;
    ASSERT_EQ(rdx::instanceDirectory(&dir), 0);
    std::ofstream(dir + "/qrxzovky") << "storage-key 0011223344556677\nlogin 000 0\n";
    tpz_reset_key_settings();
    EXPECT_EQ(tpz_storage_key(key), TPZ_KEYS_NO_STORAGE_KEY) << "a damaged file";
    tpz_reset_key_settings();
}

TEST_F(Keys, SettingsFileIsMadeOnceAndOnlyTheGroupReadsIt) {
    ASSERT_EQ(tpz_make_key_settings("00112233445566778899"), TPZ_KEYS_BAD_VALUE);
    ASSERT_EQ(tpz_make_key_settings("0011223344556677"), TPZ_KEYS_OK);
    EXPECT_EQ(tpz_make_key_settings("8899AABBCCDDEEFF"), TPZ_KEYS_EXISTS) << "kept: stored keys depend on it";
    std::string dir;
    ASSERT_EQ(rdx::instanceDirectory(&dir), 0);
    struct stat st{};
    ASSERT_EQ(stat((dir + "/qrxzovky").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    tpz_reset_key_settings();
    unsigned char key[8];
    tpz_storage_key(key);
    const unsigned char want[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(std::memcmp(key, want, 8), 0);
    EXPECT_EQ(diag().find("built-in storage key"), std::string::npos) << "no warning for an own key";
    char a[5] = {}, b[5] = {}, c[5] = {}, d[5] = {};
    get_login(599, a, b);
    get_select(599, c, d);
    EXPECT_NE(std::string(a) + b, std::string(c) + d);
}

TEST_F(Keys, TheSessionKeyTransformOperandIsASettingOfTheFile) {
    unsigned char builtIn[16], operand[16];
    tpz_key_transform_operand(builtIn);
    ASSERT_EQ(tpz_make_key_settings("0011223344556677"), TPZ_KEYS_OK);
    tpz_reset_key_settings();
    tpz_key_transform_operand(operand);
    EXPECT_EQ(std::memcmp(operand, builtIn, 16), 0) << "a file without the line keeps the built-in value";
    std::string dir;
    ASSERT_EQ(rdx::instanceDirectory(&dir), 0);
    const std::string path = dir + "/qrxzovky";
    chmod(path.c_str(), 0640);
    {
        std::ofstream out(path, std::ios::app);
        out << "transform-operand 00112233445566778899AABBCCDDEEFF\n";
    }
    tpz_reset_key_settings();
    tpz_key_transform_operand(operand);
    const unsigned char want[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(operand, want, 16), 0);
    unsigned char key[8];
    tpz_storage_key(key);
    const unsigned char storage[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(std::memcmp(key, storage, 8), 0) << "the rest of the file still counts";
    {
        std::ofstream out(path, std::ios::app);
        out << "transform-operand 0011\n";
    }
    tpz_reset_key_settings();
    tpz_key_transform_operand(operand);
    EXPECT_EQ(std::memcmp(operand, builtIn, 16), 0) << "a damaged file is not used";
}

}  // namespace
