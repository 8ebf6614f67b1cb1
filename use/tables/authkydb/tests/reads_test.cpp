// Reads of the key records through the keyed record store: by full key and in
// scans in both directions, with and without the records whose deletion is
// approved, over a key length, around rewrites and deletes; the record check;
// rows of the earlier version; the trace entries of failing statements.
#include <gtest/gtest.h>

#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "store_fixture.h"

namespace {

class Reads : public Store {
protected:
    void SetUp() override {
        Store::SetUp();
        // A, B (deletion approved) and C of one own destination, with one
        // record before them and one after.
        for (const char* cor : {"CORRA", "CORRB", "CORRC"}) {
            auth_sxxx r = keyrectest::makeRecord("BANK0001", cor);
            if (cor[4] == 'B') std::memcpy(r.del_approved, "D", 2);
            ASSERT_EQ(storeRow(r), 0);
        }
        ASSERT_EQ(storeRow(keyrectest::makeRecord("BANK0000", "CORRZ")), 0);
        ASSERT_EQ(storeRow(keyrectest::makeRecord("BANK0002", "CORRA")), 0);
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    }
};

}  // namespace

TEST_F(Reads, ScansWithAccess1SkipRecordsWhoseDeletionIsApproved) {
    const std::string all = "BANK0000/CORRZ BANK0001/CORRA BANK0001/CORRB BANK0001/CORRC BANK0002/CORRA ";
    const std::string active = "BANK0000/CORRZ BANK0001/CORRA BANK0001/CORRC BANK0002/CORRA ";
    EXPECT_EQ(scan(key("", ""), 1, DBM_FIRST, DBM_NEXT), active + "=39/100");
    EXPECT_EQ(scan(key("", ""), 2, DBM_FIRST, DBM_NEXT), all + "=39/100");
    // Backwards, from the last record.
    EXPECT_EQ(scan(key("", ""), 2, DBM_LAST, DBM_PREVIOUS),
              "BANK0002/CORRA BANK0001/CORRC BANK0001/CORRB BANK0001/CORRA BANK0000/CORRZ =39/100");
    EXPECT_EQ(scan(key("", ""), 1, DBM_LAST, DBM_PREVIOUS),
              "BANK0002/CORRA BANK0001/CORRC BANK0001/CORRA BANK0000/CORRZ =39/100");
}

TEST_F(Reads, ScanOverAKeyLengthEndsAtTheNextOwnDestination) {
    EXPECT_EQ(scan(key("BANK0001", "ZZZ"), 1, DBM_FIRST + 8, DBM_NEXT + 8), "BANK0001/CORRA BANK0001/CORRC =39/39");
    EXPECT_EQ(scan(key("BANK0001", "ZZZ"), 2, DBM_LAST + 8, DBM_PREVIOUS + 8),
              "BANK0001/CORRC BANK0001/CORRB BANK0001/CORRA =39/39");
    // Over the first characters of the correspondent destination.
    EXPECT_EQ(scan(key("BANK0001", "CORRB"), 2, DBM_FIRST + 13, DBM_NEXT + 13), "BANK0001/CORRB =39/39");
    // Nothing of that own destination.
    EXPECT_EQ(scan(key("BANK0009", ""), 1, DBM_FIRST + 8, DBM_NEXT + 8), "=39/100");
}

TEST_F(Reads, ReadsAtOrAroundAFullKey) {
    auth_sxxx r = key("BANK0001", "CORRB");
    EXPECT_EQ(read(r, 1, DBM_EQUAL), DBM_RC_NOT_FOUND);
    EXPECT_EQ(vsqlerr, DBM_AUTK_NO_MATCH);
    r = key("BANK0001", "CORRB");
    EXPECT_EQ(read(r, 2, DBM_EQUAL), 0);
    EXPECT_EQ(keyText(r), "BANK0001/CORRB");
    EXPECT_STREQ(r.del_approved, "D");

    r = key("BANK0001", "CORRBB");
    EXPECT_EQ(read(r, 2, DBM_AT_OR_BEFORE), 0);
    EXPECT_EQ(keyText(r), "BANK0001/CORRB");
    // At or after reads the active records whatever the access.
    r = key("BANK0001", "CORRAA");
    EXPECT_EQ(read(r, 2, DBM_AT_OR_AFTER), 0);
    EXPECT_EQ(keyText(r), "BANK0001/CORRC");
    // ... so a next with access 2 mixes the two ascending walks.
    EXPECT_EQ(read(r, 2, DBM_NEXT), DBM_RC_READ_FAILED);
    EXPECT_EQ(vsqlerr, DBM_AUTK_BAD_CALL);
}

TEST_F(Reads, NextWithAccess2WhileAnAccess1ScanIsOpenIsRefused) {
    auth_sxxx r = key("", "");
    ASSERT_EQ(read(r, 1, DBM_FIRST), 0);
    EXPECT_EQ(read(r, 2, DBM_NEXT), DBM_RC_READ_FAILED);
    EXPECT_EQ(vsqlerr, DBM_AUTK_BAD_CALL);
}

TEST_F(Reads, NextAfterARewriteOrADeleteOfTheCurrentRecordGoesOn) {
    auth_sxxx r = key("BANK0001", "");
    ASSERT_EQ(read(r, 2, DBM_FIRST + 8), 0);
    ASSERT_EQ(keyText(r), "BANK0001/CORRA");
    r.own_counter = 11;
    ASSERT_EQ(dbm_put(DBM_SEL_AUTK, bytes(r), 1, 1), 0);
    ASSERT_EQ(read(r, 2, DBM_NEXT + 8), 0);
    EXPECT_EQ(keyText(r), "BANK0001/CORRB");
    ASSERT_EQ(dbm_delete(DBM_SEL_AUTK, bytes(r), 2), 0);
    ASSERT_EQ(read(r, 2, DBM_NEXT + 8), 0);
    EXPECT_EQ(keyText(r), "BANK0001/CORRC");
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXXAUTK WHERE BK_USER_SPEC_COR = ?", {"CORRB"}), 0);
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?",
                    {"BANK0001", "CORRA"}),
              11);
}

TEST_F(Reads, ChangedStoredRecordFailsItsCheck) {
    struct Case {
        std::size_t index;  // within the KMA address, record byte 1301 + index
        int reason;
        int detail;
    };
    const Case cases[] = {{0, 20, 42}, {1, 20, 42}, {2, 0, 0}, {3, 0, 0}, {4, 20, 42}};
    for (const Case& c : cases) {
        changeStoredByte("BANK0002", "KMA_ADDR", c.index);
        auth_sxxx r = key("BANK0002", "CORRA");
        EXPECT_EQ(read(r, 1, DBM_EQUAL), c.reason) << c.index;
        EXPECT_EQ(vsqlerr, c.detail) << c.index;
        changeStoredByte("BANK0002", "KMA_ADDR", c.index);  // back as it was
    }
}

TEST_F(Reads, RowOfTheEarlierVersionReadsWithItsDefaults) {
    // A row with every column that may be NULL left NULL, checked as it reads.
    auth_sxxx r = keyrectest::makeRecord("BANK0003", "CORRA");
    keyrec::Row row = keyrec::encode(r, "2020-01-01-00.00.00.000001");
    row[24].null = true;
    for (int c = 34; c <= 72; ++c) row[c - 1].null = true;
    auth_sxxx asRead;
    keyrec::decode(row, &asRead);
    keyrec::setRecordCheck(&asRead);
    row[25].bytes.assign(reinterpret_cast<const char*>(asRead.record_check), 8);
    rdx::Statement st(direct, keyrec::insertStatement());
    keyrec::bind(st, 1, row);
    for (int c = 1; c <= 72; ++c)
        if (row[c - 1].null) st.bindNull(c);
    ASSERT_EQ(st.execute(), 0);
    ASSERT_EQ(direct.commit(), 0);

    auth_sxxx got = key("BANK0003", "CORRA");
    ASSERT_EQ(read(got, 1, DBM_EQUAL), 0);
    EXPECT_STREQ(got.del_approved, "N");
    EXPECT_STREQ(got.deleted, "N");
    EXPECT_STREQ(got.susp_approved, "N");
    EXPECT_STREQ(got.suspended, "0");
    EXPECT_EQ(got.exclusion_val[0], 2);
    EXPECT_EQ(got.exclusion_new[0], 2);
    EXPECT_EQ(got.version_flag, 0);
    EXPECT_EQ(got.kma_addr_new[0], 0);
    for (unsigned char b : got.error_info) ASSERT_EQ(b, 0);
    EXPECT_STREQ(got.kma_cor, "CORRDEFFXXX");
}

TEST_F(Reads, FailingStatementsAreTraced) {
    auth_sxxx r = key("BANK0009", "CORRA");
    EXPECT_EQ(read(r, 1, DBM_EQUAL), DBM_RC_NOT_FOUND);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "Error by function SELECT DBM_EQUAL, rc=100");
    r = key("BANK0002", "");
    ASSERT_EQ(read(r, 1, DBM_FIRST + 8), 0);
    EXPECT_EQ(read(r, 1, DBM_NEXT + 8), DBM_RC_NOT_FOUND);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "Error by function FETCH , rc=100");
}
