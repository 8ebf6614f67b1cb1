// The conversions of the key record rows: slot dates, trailing blanks, the
// byte-order of keys and bounds, and the normal form a write stores.
#include <gtest/gtest.h>

#include <cstring>

#include "keyrec/keyrec.h"
#include "keyrec_testing.h"

TEST(KeyRecordRows, SlotDatesTakeTheirCentury) {
    struct Case {
        const char* date;
        const char* iso;
    };
    const Case cases[] = {
        {"791231", "2079-12-31"}, {"800101", "1980-01-01"}, {"000229", "2000-02-29"},
        {"991231", "1999-12-31"}, {"", ""},                 {"2403", "2024-03-"},
    };
    for (const Case& c : cases) {
        char field[7] = {};
        std::strncpy(field, c.date, 6);
        EXPECT_EQ(keyrec::isoDate(field), c.iso) << c.date;
    }
}

TEST(KeyRecordRows, StripEndingBlanksCutsOnlyTheTrailingBlanksOfTheField) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"AB      ", "AB"}, {"        ", ""}, {"ABCDEFGH", "ABCDEFGH"}, {"A B     ", "A B"}, {" A", " A"},
    };
    for (const Case& c : cases) {
        char area[11];
        std::memset(area, 'x', sizeof area);
        std::memset(area + 1, 0, 9);
        std::memcpy(area + 1, c.before, std::strlen(c.before));
        keyrec::stripEndingBlanks(area + 1, 9);
        EXPECT_EQ(area[0], 'x');
        EXPECT_EQ(area[10], 'x');
        EXPECT_STREQ(area + 1, c.after) << c.before;
        if (std::strcmp(c.before, "        ") == 0) {
            for (int i = 1; i <= 8; ++i) EXPECT_EQ(area[i], '\0');
        }
    }
}

TEST(KeyRecordRows, BoundsFillBeyondTheKeyLengthAndMatchByteByByte) {
    auth_sxxx r{};
    std::strcpy(r.own_dest, "BANKBEBB");
    std::strcpy(r.cor_dest, "CORR");
    keyrec::Key k = keyrec::Key::of(r);
    EXPECT_EQ(k.text(0), "BANKBEBB");
    EXPECT_EQ(k.text(1), "CORR");
    keyrec::Key low = k.bound(10, 0x00), high = k.bound(5, 0xFF);
    EXPECT_EQ(low.text(0), "BANKBEBB");
    EXPECT_EQ(low.text(1), "CO");
    EXPECT_EQ(high.text(0), std::string("BANKB\xFF\xFF\xFF"));
    EXPECT_EQ(high.text(1), std::string(8, '\xFF'));
    EXPECT_TRUE(low.matches(k, 10));
    EXPECT_FALSE(low.matches(k, 11));
    EXPECT_TRUE(high.matches(k, 5));
    EXPECT_TRUE(high.matches(keyrec::Key{}, 0));
}

TEST(KeyRecordRows, NormalFormIsWhatAReadGivesBack) {
    auth_sxxx r = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    std::strcpy(r.upd_user, "AB");
    r.upd_user[5] = 'Z';                   // behind the terminator
    r.tech_new[1] = 'Q';                   // second byte of a one-character field
    std::memcpy(r.susp_date_1, "0101    ", 8);
    r.fill2 = 'x';                         // inside the checked range, not stored
    r.fill0[0] = 'k';                      // outside it
    keyrec::normalize(&r);
    EXPECT_EQ(r.upd_user[5], '\0');
    EXPECT_EQ(r.tech_new[1], '\0');
    EXPECT_STREQ(r.susp_date_1, "0101");
    EXPECT_EQ(r.fill2, '\0');
    EXPECT_EQ(r.fill0[0], 'k');

    auth_sxxx back;
    keyrec::decode(keyrec::encode(r, "2024-03-15-12.30.00.000001"), &back);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<char*>(&back) + 45, reinterpret_cast<char*>(&r) + 45, 1753 - 45));
    EXPECT_STREQ(back.row_stamp, "2024-03-15-12.30.00.000001");
}

TEST(KeyRecordRows, RowOfTheEarlierVersionReadsWithItsDefaults) {
    auth_sxxx r = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    keyrec::Row row = keyrec::encode(r, "2024-03-15-12.30.00.000001");
    for (int c = 34; c <= 72; ++c) row[c - 1].null = true;
    row[24].null = true;  // column 25, the new KMA address
    auth_sxxx back;
    keyrec::decode(row, &back);
    EXPECT_STREQ(back.del_approved, "N");
    EXPECT_STREQ(back.deleted, "N");
    EXPECT_STREQ(back.susp_approved, "N");
    EXPECT_STREQ(back.suspended, "0");
    EXPECT_EQ(back.exclusion_val[0], 2);
    EXPECT_EQ(back.exclusion_new[0], 2);
    EXPECT_EQ(back.version_flag, 0);
    EXPECT_EQ(back.keys_cor_valid_val, 0);
    EXPECT_EQ(back.error_info[0], 0);
    EXPECT_STREQ(back.start_date_val, "");
    // The columns of the first version come through.
    EXPECT_STREQ(back.kma_usr, "BANKBEBBXXX");
    EXPECT_EQ(back.snd_keys[0].key_size, 32);
    EXPECT_EQ(back.kma_addr[199], 199);
}
