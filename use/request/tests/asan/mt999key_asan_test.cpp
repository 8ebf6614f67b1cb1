// The key update of the host under AddressSanitizer: cut and random texts,
// each in a buffer of exactly its characters, are refused with 16 and never
// read past the text; the stored record stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "usereqs/keys.h"
#include "usereqs/mt999key.h"
#include "zovdb.h"

namespace {

class HostUpdateBounds : public zovdb::ZovDb {};

TEST_F(HostUpdateBounds, CutAndRandomTextsAreRefused) {
    ASSERT_EQ(tpz_open_db(), 0);
    auth_sxxx r = keyrectest::makeRecord("BANKDEFF", "CORRUS33");
    ASSERT_EQ(storeRow(r), 0);
    fjkmt999k_s area;
    auth_sxxx copy = r;
    gen_mt999k(&area, &copy, "ABCDEF01");
    const std::string good(area.text, static_cast<size_t>(tpz_mt999_length(&area)));
    const size_t lastStatus = good.find("3 KEY STATUS  :", good.find("RECEIVE KEY")) + 15;
    auto refused = [](const std::string& t) {
        std::vector<char> exact(t.begin(), t.end());
        return tpz_host_key_update(exact.data(), static_cast<int>(exact.size()), "ABCDEF01") == 16;
    };
    for (size_t n = 0; n <= lastStatus; ++n) ASSERT_TRUE(refused(good.substr(0, n))) << n;
    std::mt19937 random(1965);
    const std::string alphabet = "0123456789ABCDEF :\r\n-}LARGESMALDISCONTUEB";
    for (int i = 0; i < 1000; ++i) {
        std::string t = good.substr(0, 205);
        const size_t n = random() % 1200;
        for (size_t k = 0; k < n; ++k)
            t += i % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() & 0xFF);
        ASSERT_TRUE(refused(t)) << i;
    }
    auth_sxxx after{};
    std::strcpy(after.own_dest, "BANKDEFF");
    std::strcpy(after.cor_dest, "CORRUS33");
    ASSERT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&after), 1, DBM_EQUAL), 0);
    EXPECT_EQ(std::memcmp(after.snd_keys, r.snd_keys, sizeof r.snd_keys), 0);
}

}  // namespace
