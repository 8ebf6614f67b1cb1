// The key record family of the ZOV tables library on a fresh control database:
// the update read and its record check, the rewrite with its key slot date
// rows and its time-stamp condition, and the walks.
#include <gtest/gtest.h>

#include <cstring>

#include "keyrec_testing.h"
#include "rdx/sqlcode.h"
#include "usetabls/bkeys.h"
#include "usetabls/usetabls.h"

namespace {

class KeyRecords : public keyrectest::Database {
protected:
    void SetUp() override {
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
    }
    void TearDown() override {
        term_use_sql();
        keyrectest::Database::TearDown();
    }
    static auth_sxxx keyOf(const char* own, const char* cor) {
        auth_sxxx r{};
        std::memcpy(r.own_dest, own, std::strlen(own));
        std::memcpy(r.cor_dest, cor, std::strlen(cor));
        return r;
    }
};

}  // namespace

TEST_F(KeyRecords, UpdateReadGivesTheStoredRecordAndARewriteKeepsIt) {
    auth_sxxx stored = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(storeRow(stored), 0);
    auth_sxxx r = keyOf("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(get_upd_autk(&r), 0);
    EXPECT_STREQ(r.kma_cor, "CORRDEFFXXX");
    EXPECT_EQ(r.snd_keys[0].key_size, 32);
    EXPECT_EQ(r.cor_counter, -3);
    EXPECT_EQ(std::strlen(r.row_stamp), 26u);
    const std::string firstStamp = r.row_stamp;

    r.own_counter = 8;
    std::strcpy(r.user_ids[0], "OPER9   ");
    EXPECT_EQ(upd_autk(&r), 0);
    EXPECT_EQ(text("SELECT USERID_UPD FROM QRXXAUTK"), "OPER9");
    EXPECT_NE(text("SELECT ROW_STAMP FROM QRXXAUTK"), firstStamp);

    auth_sxxx again = keyOf("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(get_upd_autk(&again), 0);
    EXPECT_EQ(again.own_counter, 8);
    EXPECT_STREQ(again.user_ids[0], "OPER9");
    EXPECT_EQ(again.version_flag, 0);  // this rewrite leaves the version flag alone
    term_autk();

    // The record read before the rewrite is stale: its rewrite changes nothing.
    r.own_counter = 99;
    std::memcpy(r.row_stamp, firstStamp.data(), 26);
    EXPECT_EQ(upd_autk(&r), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK"), 8);
}

TEST_F(KeyRecords, UpdateReadOfAMissingRecordAndASecondReadWithoutTermGive100) {
    auth_sxxx r = keyOf("NOSUCHXX", "CORRDEFF");
    r.own_counter = 5;
    EXPECT_EQ(get_upd_autk(&r), RDX_SQL_NOT_FOUND);
    term_autk();
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    r = keyOf("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(get_upd_autk(&r), 0);
    EXPECT_EQ(get_upd_autk(&r), RDX_SQL_NOT_FOUND);
    term_autk();
    r = keyOf("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(get_upd_autk(&r), 0);
    term_autk();
}

TEST_F(KeyRecords, ChangedStoredBytesOfLanesZeroAndOneGive42) {
    // Bytes 1301 to 1304 of the record are the first of the KMA address column.
    struct Case {
        std::size_t index;
        long result;
    };
    const Case cases[] = {{0, 42}, {1, 42}, {2, 0}, {3, 0}};
    for (const Case& c : cases) {
        direct.runScript("DELETE FROM QRXXAUTK; DELETE FROM BK_DATA;");
        ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
        changeStoredByte("BANKBEBB", "KMA_ADDR", c.index);
        auth_sxxx r = keyOf("BANKBEBB", "CORRDEFF");
        EXPECT_EQ(get_upd_autk(&r), c.result) << 1301 + c.index;
        // The record holds the row as read.
        EXPECT_EQ(r.kma_addr[c.index], static_cast<unsigned char>(c.index ^ 1));
        term_autk();
    }
}

TEST_F(KeyRecords, SlotDateRowsFollowTheSlotsOfTheRecord) {
    struct Case {
        const char* name;
        void (*shape)(auth_sxxx*);
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"two keys in pair 0", [](auth_sxxx*) {}, {"0 3 2024-03-01 2025-03-01 4 2024-03-02 2025-03-02"}},
        {"all slots empty",
         [](auth_sxxx* r) {
             std::memset(r->snd_keys, 0, sizeof r->snd_keys);
             std::memset(r->rcv_keys, 0, sizeof r->rcv_keys);
         },
         {"2 0 - - 0 - -"}},
        {"only sending slot 1",
         [](auth_sxxx* r) {
             std::memset(r->snd_keys, 0, sizeof r->snd_keys);
             std::memset(r->rcv_keys, 0, sizeof r->rcv_keys);
             keyrectest::setSlot(&r->snd_keys[1], 1, "791231", "800101", 2);
         },
         {"1 2 2079-12-31 1980-01-01 0 - -"}},
        {"only receiving slot 2",
         [](auth_sxxx* r) {
             std::memset(r->snd_keys, 0, sizeof r->snd_keys);
             std::memset(r->rcv_keys, 0, sizeof r->rcv_keys);
             keyrectest::setSlot(&r->rcv_keys[2], 1, "240101", "250101", 1);
         },
         {"2 0 - - 1 2024-01-01 2025-01-01"}},
        {"deletion approved", [](auth_sxxx* r) { std::memcpy(r->del_approved, "D", 2); }, {}},
    };
    for (const Case& c : cases) {
        direct.runScript("DELETE FROM QRXXAUTK; DELETE FROM BK_DATA;");
        ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
        auth_sxxx r = keyOf("BANKBEBB", "CORRDEFF");
        ASSERT_EQ(get_upd_autk(&r), 0);
        c.shape(&r);
        EXPECT_EQ(upd_autk(&r), 0) << c.name;
        EXPECT_EQ(slotRows("BANKBEBB"), c.rows) << c.name;
    }
    // A record whose deletion is approved and that has no slot date rows left:
    // the rewrite fails with 100 and changes nothing.
    auth_sxxx r = keyOf("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(get_upd_autk(&r), 0);
    r.own_counter = 42;
    EXPECT_EQ(upd_autk(&r), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK"), 7);
}

TEST_F(KeyRecords, TobrinsFunctionsReplaceOrAddTheSlotRows) {
    auth_sxxx r = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(update_tobrins_tables(&r, "BANKBEBB", "CORRDEFF"), 0);
    EXPECT_EQ(add_to_tobrins_tables(&r), RDX_SQL_DUPLICATE_KEY);
    std::memcpy(r.del_approved, "D", 2);
    EXPECT_EQ(add_to_tobrins_tables(&r), 0);
    EXPECT_EQ(update_tobrins_tables(&r, "BANKBEBB", "CORRDEFF"), 0);
    EXPECT_EQ(update_tobrins_tables(&r, "BANKBEBB", "CORRDEFF"), RDX_SQL_NOT_FOUND);
    rdx::current().rollback();
}

TEST_F(KeyRecords, NineByteFieldsAreStoredWithoutTrailingBlanks) {
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    auth_sxxx r = keyOf("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(get_upd_autk(&r), 0);
    std::memcpy(r.end_date_new, "2025    ", 8);
    std::memcpy(r.user_ext[1], "X       ", 8);
    ASSERT_EQ(upd_autk(&r), 0);
    EXPECT_EQ(text("SELECT END_DATE_NEW FROM QRXXAUTK"), "2025");
    EXPECT_EQ(text("SELECT USER_EXT_2 FROM QRXXAUTK"), "X");
    // A blank-padded value written by another program is cut when read.
    direct.runScript("UPDATE QRXXAUTK SET USER_EXT_2 = 'X       '");
    auth_sxxx back = keyOf("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(get_upd_autk(&back), 0);  // the check was computed without the blanks
    term_autk();

    strip_blanks(&back);
    char field[9] = "AB      ";
    strip_ending_blanks(field, 9);
    EXPECT_STREQ(field, "AB");
}

TEST_F(KeyRecords, WalksGiveEachSelectedPairOnceAndOpenOnEveryCall) {
    auth_sxxx a = keyrectest::makeRecord("BANKAAAA", "CORR0001");
    keyrectest::setSlot(&a.snd_keys[1], 1, "240101", "240410", 1);
    auth_sxxx b = keyrectest::makeRecord("BANKBBBB", "CORR0002");
    auth_sxxx c = keyrectest::makeRecord("BANKCCCC", "CORR0003");
    keyrectest::setSlot(&c.snd_keys[0], 1, "240101", "260101", 1);
    keyrectest::setSlot(&b.snd_keys[2], 1, "240101", "250601", 1);
    ASSERT_EQ(storeRow(a), 0);
    ASSERT_EQ(storeRow(b), 0);
    ASSERT_EQ(storeRow(c), 0);

    bk_dat_s q{};
    std::memcpy(q.snd_eff_date, "2025-01-01", 10);
    std::memcpy(q.snd_end_date, "2025-12-31", 10);
    std::vector<std::string> pairs;
    long rc = get_bk2(&q);
    while (rc == 0) {
        pairs.push_back(std::string(q.own_dest, 8) + "/" + std::string(q.cor_dest, 8) + " " +
                        std::string(q.snd_eff_date, 10));
        rc = getnext_bk2(&q);
    }
    EXPECT_EQ(rc, RDX_SQL_NOT_FOUND);
    // a's pair 1 ends before the period: its pair 0 in it is the one given.
    EXPECT_EQ(pairs, (std::vector<std::string>{"BANKAAAA/CORR0001 2025-03-01", "BANKBBBB/CORR0002 2025-03-01"}));
    EXPECT_EQ(term_bk2(), 0);

    bk_dat_s all{};
    all.pair = 0;
    all.snd_status = 3;
    ASSERT_EQ(get_bk(&all), 0);
    EXPECT_EQ(std::string(all.own_dest, 8), "BANKAAAA");
    EXPECT_EQ(std::string(all.rcv_end_date, 10), "2025-03-02");
    EXPECT_EQ(get_bk(&all), RDX_SQL_CURSOR_ALREADY_OPEN);
    EXPECT_EQ(getnext_bk(&all), 0);
    EXPECT_EQ(getnext_bk(&all), RDX_SQL_NOT_FOUND);  // c's pair 0 has status 1
    // term_use_sql clears every cursor: the walk opens afresh after the next connect.
    EXPECT_EQ(term_use_sql(), 0);
    ASSERT_EQ(init_use_sql(), 0);
    EXPECT_EQ(get_bk(&all), 0);
    EXPECT_EQ(term_bk(), 0);
    EXPECT_EQ(term_bk(), RDX_SQL_CURSOR_NOT_OPEN);
}

TEST_F(KeyRecords, OverviewWalksSelectOpenExchangesAndEndedRecords) {
    auth_sxxx a = keyrectest::makeRecord("BANKAAAA", "CORR0001");
    std::strcpy(a.curr_date_init, "991230");
    auth_sxxx b = keyrectest::makeRecord("BANKBBBB", "CORR0002");
    std::strcpy(b.curr_date_resp, "240301");
    std::strcpy(b.end_date_val, "20240101");
    auth_sxxx c = keyrectest::makeRecord("BANKCCCC", "CORR0003");
    ASSERT_EQ(storeRow(a), 0);
    ASSERT_EQ(storeRow(b), 0);
    ASSERT_EQ(storeRow(c), 0);

    bk_autx_s q{};
    std::memcpy(q.date1, "000105", 6);
    std::memcpy(q.date2, "000105", 6);
    std::memcpy(q.date3, "000105", 6);
    ASSERT_EQ(get_autx(&q), 0);
    EXPECT_EQ(std::string(q.own_dest, 8), "BANKAAAA");
    EXPECT_EQ(getnext_autx(&q), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(term_autx(), 0);
    EXPECT_EQ(term_autx(), 0);

    bk_autx_s e{};
    ASSERT_EQ(get_autx2(&e, "20240315"), 0);
    EXPECT_EQ(std::string(e.cor_dest, 8), "CORR0002");
    EXPECT_EQ(getnext_autx2(&e), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(term_autx2(), 0);
}
