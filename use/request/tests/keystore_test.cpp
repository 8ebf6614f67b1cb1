// The key record store: the wildcard search for sending and receiving, the
// checks of suspension, exclusion and dates, and the rewrite that keeps a
// concurrent change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "usereqs/dates.h"
#include "usereqs/keys.h"
#include "usereqs/keystore.h"
#include "zovdb.h"

namespace {

class KeyStore : public zovdb::ZovDb {
protected:
    void SetUp() override {
        zovdb::ZovDb::SetUp();
        tpz_open_db();
    }
    // A usable record of own and cor: no suspension, no exclusion, no dates.
    static auth_sxxx record(const char* own, const char* cor) {
        auth_sxxx r = keyrectest::makeRecord(own, cor);
        r.preag_state = 2;
        std::memcpy(r.exclusion_val, "\x02", 2);
        std::memcpy(r.susp_approved, "N", 2);
        std::memset(r.start_date_val, 0, sizeof r.start_date_val);
        std::memset(r.end_date_val, 0, sizeof r.end_date_val);
        return r;
    }
    static auth_sxxx query(const char* own, const char* cor) {
        auth_sxxx r{};
        std::memcpy(r.own_dest, own, 8);
        std::memcpy(r.cor_dest, cor, 8);
        return r;
    }
    static std::string today() {
        char t[9] = {};
        get_gm_date14(t);
        return t;
    }
};

TEST_F(KeyStore, WildcardRecordServesEveryBranchOfTheBank) {
    ASSERT_EQ(storeRow(record("BANKDE**", "CORRUS**")), 0);
    auth_sxxx q = query("BANKDEFF", "CORRUS33");
    EXPECT_EQ(tpz_get_key_i(&q), TPZ_KEY_FOUND);
    EXPECT_STREQ(q.own_dest, "BANKDE**");
    EXPECT_STREQ(q.cor_dest, "CORRUS**");
    EXPECT_EQ(q.own_counter, 7) << "the stored record is in the caller's";
    auth_sxxx o = query("BANKDEFF", "CORRUS2A");
    EXPECT_EQ(tpz_get_key_o(&o), TPZ_KEY_FOUND);
    auth_sxxx none = query("BANKFRPP", "CORRUS33");
    EXPECT_EQ(tpz_get_key_i(&none), TPZ_KEY_NO_RECORD);
}

TEST_F(KeyStore, ExactRecordComesBeforeTheWildcard) {
    ASSERT_EQ(storeRow(record("BANKDE**", "CORRUS**")), 0);
    auth_sxxx exact = record("BANKDEFF", "CORRUS33");
    exact.own_counter = 99;
    ASSERT_EQ(storeRow(exact), 0);
    auth_sxxx q = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_i(&q), TPZ_KEY_FOUND);
    EXPECT_EQ(q.own_counter, 99);
}

TEST_F(KeyStore, DatesSuspensionAndExclusion) {
    const std::string t = today();
    struct Case {
        const char* name;
        void (*change)(auth_sxxx&, const std::string&);
        int32_t send;
        int32_t receive;
    };
    const Case cases[] = {
        {"end date today", [](auth_sxxx& r, const std::string& t) { std::strcpy(r.end_date_val, t.c_str()); },
         TPZ_KEY_NO_RECORD, TPZ_KEY_NO_RECORD},
        {"end date later", [](auth_sxxx& r, const std::string&) { std::strcpy(r.end_date_val, "99991231"); },
         TPZ_KEY_FOUND, TPZ_KEY_FOUND},
        {"start date later", [](auth_sxxx& r, const std::string&) { std::strcpy(r.start_date_val, "99991231"); },
         TPZ_KEY_NO_RECORD, TPZ_KEY_NO_RECORD},
        {"start date today", [](auth_sxxx& r, const std::string& t) { std::strcpy(r.start_date_val, t.c_str()); },
         TPZ_KEY_FOUND, TPZ_KEY_FOUND},
        {"suspended without a start date", [](auth_sxxx& r, const std::string&) { std::memcpy(r.susp_approved, "S", 2); },
         TPZ_KEY_SUSPENDED, TPZ_KEY_SUSPENDED},
        {"suspended from later on",
         [](auth_sxxx& r, const std::string&) {
             std::memcpy(r.susp_approved, "S", 2);
             std::strcpy(r.susp_date_2, "99991231");
         },
         TPZ_KEY_FOUND, TPZ_KEY_FOUND},
        {"excluded", [](auth_sxxx& r, const std::string&) { std::memcpy(r.exclusion_val, "\x01", 2); },
         TPZ_KEY_EXCLUDED, TPZ_KEY_EXCLUDED},
        {"excluded and suspended",
         [](auth_sxxx& r, const std::string&) {
             std::memcpy(r.exclusion_val, "\x01", 2);
             std::memcpy(r.susp_approved, "S", 2);
         },
         TPZ_KEY_SUSPENDED, TPZ_KEY_EXCLUDED},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char own[20];
        std::snprintf(own, sizeof own, "OWNBK%03d", n++);
        auth_sxxx r = record(own, "CORRUS33");
        c.change(r, t);
        ASSERT_EQ(storeRow(r), 0);
        auth_sxxx q = query(own, "CORRUS33");
        EXPECT_EQ(tpz_get_key_i(&q), c.send);
        q = query(own, "CORRUS33");
        EXPECT_EQ(tpz_get_key_o(&q), c.receive);
    }
}

TEST_F(KeyStore, RecordWithoutKeysInSetUpGivesWayToAWildcard) {
    auth_sxxx wild = record("BANKDE**", "CORRUS**");
    wild.own_counter = 5;
    ASSERT_EQ(storeRow(wild), 0);
    auth_sxxx empty = record("BANKDEFF", "CORRUS33");
    empty.preag_state = 1;
    empty.snd_keys[0].key_size = 0;
    empty.rcv_keys[0].key_size = 0;
    ASSERT_EQ(storeRow(empty), 0);
    auth_sxxx q = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_i(&q), TPZ_KEY_FOUND);
    EXPECT_EQ(q.own_counter, 5);
    q = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_o(&q), TPZ_KEY_FOUND);
    EXPECT_EQ(q.own_counter, 5);
}

TEST_F(KeyStore, RewriteAfterAConcurrentChangeKeepsBothParts) {
    ASSERT_EQ(storeRow(record("BANKDEFF", "CORRUS33")), 0);
    auth_sxxx mine = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_i(&mine), TPZ_KEY_FOUND);

    // Another program changes the record in between.
    auth_sxxx theirs = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_i(&theirs), TPZ_KEY_FOUND);
    std::strcpy(theirs.upd_user, "OTHER");
    std::memcpy(theirs.rcv_keys[1].key_id, "M1", 2);
    theirs.rcv_keys[1].key_size = 32;
    ASSERT_EQ(dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&theirs), 1, 1), 0);

    mine.own_counter = 1234;
    mine.cor_counter = 4321;
    std::strcpy(mine.trn_init_snd, "NEWREFERENCE0001");
    std::strcpy(mine.disc_curr_date, "240401");
    std::memcpy(mine.snd_keys[2].key_id, "B2", 2);
    mine.snd_keys[2].key_size = 32;
    std::memset(mine.snd_keys[2].key, 0x42, 16);
    std::strcpy(mine.upd_user, "MINE");
    ASSERT_EQ(tpz_put_key(&mine), 0);

    auth_sxxx stored = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_i(&stored), TPZ_KEY_FOUND);
    EXPECT_EQ(stored.own_counter, 1234);
    EXPECT_EQ(stored.cor_counter, 4321);
    EXPECT_STREQ(stored.trn_init_snd, "NEWREFERENCE0001");
    EXPECT_STREQ(stored.disc_curr_date, "240401");
    EXPECT_EQ(std::string(stored.snd_keys[2].key_id, 2), "B2");
    EXPECT_EQ(stored.snd_keys[2].key[0], 0x42);
    EXPECT_STREQ(stored.upd_user, "OTHER") << "the other change stays";
    EXPECT_EQ(std::string(stored.rcv_keys[1].key_id, 2), "M1");
}

TEST_F(KeyStore, PreAgreementRewriteKeepsOnlyThePreAgreement) {
    ASSERT_EQ(storeRow(record("BANKDEFF", "CORRUS33")), 0);
    auth_sxxx mine = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_i(&mine), TPZ_KEY_FOUND);
    auth_sxxx theirs = mine;
    theirs.own_counter = 77;
    ASSERT_EQ(dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&theirs), 1, 1), 0);
    mine.val_pr[0] = '3';
    mine.own_counter = 1;
    ASSERT_EQ(tpz_put_preag(&mine), 0);
    auth_sxxx stored = query("BANKDEFF", "CORRUS33");
    ASSERT_EQ(tpz_get_key_i(&stored), TPZ_KEY_FOUND);
    EXPECT_EQ(stored.val_pr[0], '3');
    EXPECT_EQ(stored.own_counter, 77);
}

TEST_F(KeyStore, FreshRecordDefaults) {
    auth_sxxx r = keyrectest::makeRecord("BANKDEFF", "CORRUS33");
    int16_t months = 12;
    std::memcpy(reinterpret_cast<char*>(&r) + 606, &months, 2);
    r.new_pr[0] = '2';
    std::strcpy(r.user_ids[0], "OPER1");
    std::strcpy(r.start_date_new, "20240101");
    tpz_fresh_record(&r);
    EXPECT_EQ(r.version_flag, 1);
    int16_t awaiting = 0;
    std::memcpy(&awaiting, reinterpret_cast<const char*>(&r) + 667, 2);
    EXPECT_EQ(awaiting, 12);
    EXPECT_EQ(r.exclusion_new[0], 2);
    EXPECT_STREQ(r.deleted, "N");
    EXPECT_STREQ(r.del_approved, "N");
    EXPECT_EQ(r.suspended[0], '0');
    EXPECT_EQ(r.susp_approved[0], 'N');
    EXPECT_EQ(r.user_ids[0][0], 0);
    EXPECT_EQ(r.start_date_new[0], 0);
    EXPECT_EQ(r.error_info[0], 0);
    EXPECT_STREQ(r.own_dest, "BANKDEFF") << "the key stays";
}

}  // namespace
