// The LT and session key families and the USOF card of a destination on a
// fresh control database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rdx/sqlcode.h"
#include "usetabls/lts.h"
#include "zovfixture.h"

namespace {

class Lts : public zovtest::Tables {
protected:
    static lt_tab2_s key(short seq) {
        lt_tab2_s k{};
        k.sk_kind = 'G';
        std::memcpy(k.sk_lt_name, "BANKBEBBA", 9);
        k.sk_num_1 = 1;
        k.sk_num_2 = 2;
        k.sk_num_3 = 3;
        k.sk_seq = seq;
        for (int i = 0; i < 16; ++i) k.sk_key[i] = static_cast<unsigned char>(seq + i);
        return k;
    }
    void addKeys(std::initializer_list<short> seqs) {
        for (short s : seqs) {
            lt_tab2_s k = key(s);
            ASSERT_EQ(insert_lt2(&k), 0);
        }
    }
};

}  // namespace

TEST_F(Lts, NullNumbersReadAsTheirDefaults) {
    ASSERT_EQ(direct.runScript("INSERT INTO QRXUSELT (LTNAME, LTNUM1) VALUES ('BANKBEBBA', 5)"), 0);
    lt_tab1_s r;
    std::memset(&r, 0x66, sizeof r);
    std::memcpy(r.lt_name, "BANKBEBBA", 9);
    ASSERT_EQ(get_lt_1(&r), 0);
    EXPECT_EQ(r.lt_num_1, 5);
    EXPECT_EQ(r.lt_num_2, 1);
    EXPECT_EQ(r.lt_num_3, 1);
    EXPECT_EQ(r.lt_flag, '\0');
}

TEST_F(Lts, UpdClosesItsCursorAlsoWhenTheRewriteFails) {
    lt_tab1_s r{};
    std::memcpy(r.lt_name, "BANKBEBBA", 9);
    std::memcpy(r.lt_seq_1, "0001", 4);
    std::strcpy(r.lt_params, "SYSTEMURGENTNORMAL");
    ASSERT_EQ(insert_lt(&r), 0);
    ASSERT_EQ(get_upd_lt(&r), 0);
    std::memcpy(r.lt_seq_1, "0002", 4);
    EXPECT_EQ(upd_lt(&r), 0);
    EXPECT_EQ(term_upd_lt(), RDX_SQL_CURSOR_NOT_OPEN);
    EXPECT_EQ(text("SELECT LTSEQ1 || LTPARAMS FROM QRXUSELT"), "0002SYSTEMURGENTNORMAL");

    ASSERT_EQ(get_upd_lt(&r), 0);
    ASSERT_EQ(refuse("REFUSE", "UPDATE", "QRXUSELT"), 0) << rdx::lastSqlca().sqlerrmc;
    EXPECT_LT(upd_lt(&r), 0);
    EXPECT_EQ(term_upd_lt(), RDX_SQL_CURSOR_NOT_OPEN);
}

TEST_F(Lts, LtWalksAndNextWithoutAWalk) {
    for (const char* name : {"BANKBEBBB", "BANKBEBBA"}) {
        lt_tab1_s r{};
        std::memcpy(r.lt_name, name, 9);
        ASSERT_EQ(insert_lt(&r), 0);
    }
    lt_tab1_s r;
    std::memset(&r, 0x66, sizeof r);
    const lt_tab1_s before = r;
    EXPECT_EQ(getnext_lt(&r), 0);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(term_lt(), 0);

    lt_tab1_s walk{};
    std::string order;
    for (long rc = get_lt_GT(&walk); rc == 0; rc = getnext_lt(&walk)) order += std::string(walk.lt_name, 9) + " ";
    EXPECT_EQ(order, "BANKBEBBA BANKBEBBB ");
    EXPECT_EQ(term_lt(), 0);
    short n = 0;
    EXPECT_EQ(get_lt_count(&n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(Lts, DownwardWalkFrom10000GivesTheHighestKeyFirst) {
    addKeys({3, 7, 5});
    lt_tab2_s other = key(9);
    other.sk_num_3 = 4;  // another selection
    ASSERT_EQ(insert_lt2(&other), 0);
    lt_tab2_s k = key(10000);
    ASSERT_EQ(get_lt2_LT(&k), 0);
    EXPECT_EQ(k.sk_seq, 7);
    EXPECT_EQ(k.sk_key[0], 7);
    ASSERT_EQ(get_lt2_LT(&k), 0);
    EXPECT_EQ(k.sk_seq, 5);
    EXPECT_EQ(term_lt2_LT(), 0);
}

TEST_F(Lts, UpwardWalkForADeletedNumberGivesTheNextHigherKey) {
    addKeys({1, 2, 3, 4});
    lt_tab2_s range = key(0);
    range.sk_seq_from = 2;
    range.sk_seq_to = 3;
    EXPECT_EQ(delete_lt2(&range), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXUSESK"), 2);
    EXPECT_EQ(count("SELECT SUM(SKSEQ) FROM QRXUSESK"), 5);  // keys 1 and 4 stay

    lt_tab2_s k = key(2);
    ASSERT_EQ(get_lt2_GT(&k), 0);
    EXPECT_EQ(k.sk_seq, 4);
    EXPECT_EQ(getnext_lt2(&k), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(term_lt2(), 0);

    lt_tab2_s second = key(1);
    ASSERT_EQ(get_lt2GT(&second), 0);
    EXPECT_EQ(second.sk_seq, 1);
    EXPECT_EQ(term_lt2GT(), 0);

    EXPECT_EQ(delete_lt2_lt(&k), 0);
    EXPECT_EQ(delete_lt2_all(), RDX_SQL_NOT_FOUND);
}

TEST_F(Lts, UsofCardOfTheCurrentSet) {
    ASSERT_EQ(direct.runScript(
                  "INSERT INTO QRXICCSET (SETID, STATUS, DEST, ORDERDATE, CARDSKIND0, CARDSKIND2, CARDSKIND1, "
                  "LASTCHANGE, USOFCARD) VALUES ('01', 'CURRENT        ', 'BANKBEBB', '15-03-24', '1 ', '0 ', '2 ', "
                  "'2024-03-15-12.30.00.000001', '893201 00001 0101 4');"
                  "INSERT INTO QRXICCSET (SETID, STATUS, DEST, ORDERDATE, CARDSKIND0, CARDSKIND2, CARDSKIND1, "
                  "LASTCHANGE) VALUES ('02', 'CURRENT        ', 'OTHERBNK', '15-03-24', '1 ', '0 ', '2 ', "
                  "'2024-03-15-12.30.00.000002');"),
              0);
    char area[20];
    std::memset(area, '#', sizeof area);
    char dest[] = "BANKBEBB", other[] = "OTHERBNK", unknown[] = "NOSUCHXX";
    ASSERT_EQ(get_icc_usof(dest, area), 0);
    EXPECT_EQ(std::string(area, 19), "893201 00001 0101 4");
    EXPECT_EQ(area[19], '#');
    ASSERT_EQ(get_icc_usof(other, area), 0);
    EXPECT_EQ(std::string(area, 19), std::string(19, '\0'));
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(get_icc_usof(unknown, area), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(std::string(area, 20), std::string(20, '#'));
}
