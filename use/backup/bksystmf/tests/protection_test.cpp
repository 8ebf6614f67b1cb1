// The transport protection of own-system files is part of the files: these
// values are frozen, so that every file written stays readable. The first
// three are those of the standard algorithms (PBKDF2-HMAC-SHA256, AES-256-CTR,
// HMAC-SHA256) as other tools compute them for the same inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bkutilty/bkkeys.h"
#include "protection.h"
#include "z32record.h"

TEST(TransportProtection, FrozenVectors) {
    unsigned char salt[16];
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<unsigned char>(i);
    bksys::TransportKeys keys;
    ASSERT_TRUE(bksys::deriveKeys("ABC", salt, 1000, &keys));
    unsigned char stk[16] = {};
    bksys::cipherStk(keys, stk);
    EXPECT_EQ(bksys::hex(stk, 16), "6AC5B67312DC8FB217827EA046FC555F");
    unsigned char record[32] = {};
    bksys::cipherRecord(keys, 1, 2, record, sizeof record);
    EXPECT_EQ(bksys::hex(record, 32), "47D35E864790842553F940FAE7227BCCFD494FF093C431FE6680E4A10D1EB7AE");
    bksys::FileMac mac(keys);
    mac.add("ZIBOL", 5);
    EXPECT_EQ(mac.end(), "064467DEDC750507836E43BAB3EAF87B73D1839B018220C8D933C32071590F7D");
    // The check texts of the two formats and the record scrambler.
    EXPECT_STREQ(bksys::kCheckText, "ZBKNOVRECORD1");
    EXPECT_STREQ(bksys::kCheckText2, "ZBKRELEASE2CHK0");
    unsigned char words[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    fEncodeRecord("ABC     ", 8, words);
    EXPECT_EQ(bksys::hex(words, 8), "1019218A303941AA");
}
