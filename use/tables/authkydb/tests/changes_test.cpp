// Adds, rewrites and deletes of key records through the keyed record store,
// with their key slot date rows, version flag and time stamps.
#include <gtest/gtest.h>

#include "rdx/sqlcode.h"
#include "store_fixture.h"

namespace {

class Changes : public Store {
protected:
    void SetUp() override {
        Store::SetUp();
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    }
    int add(auth_sxxx r, int options = 1) { return dbm_add(DBM_SEL_AUTK, bytes(r), options); }
    std::string stampOf(const char* cor) {
        return text("SELECT ROW_STAMP FROM QRXXAUTK WHERE BK_USER_SPEC_COR = ?", {cor});
    }
    int64_t rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }
};

}  // namespace

TEST_F(Changes, AddOfAnActiveKeyFailsAndLeavesBothTablesAsTheyWere) {
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    const std::string stamp = stampOf("CORRDEFF");
    auth_sxxx again = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    again.own_counter = 99;
    keyrectest::setSlot(&again.snd_keys[2], 1, "240101", "250101", 1);
    EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, bytes(again), 1), DBM_RC_DUPLICATE);
    EXPECT_EQ(vsqlerr, RDX_SQL_DUPLICATE_KEY);
    EXPECT_EQ(rows("QRXXAUTK"), 1);
    EXPECT_EQ(rows("BK_DATA"), 1);
    EXPECT_EQ(stampOf("CORRDEFF"), stamp);
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK"), 7);
}

TEST_F(Changes, AddOverARecordWhoseDeletionIsApprovedReplacesIt) {
    auth_sxxx gone = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    std::memcpy(gone.del_approved, "D", 2);
    gone.own_counter = 1;
    ASSERT_EQ(storeRow(gone), 0);
    ASSERT_EQ(rows("BK_DATA"), 0);

    auth_sxxx fresh = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    fresh.own_counter = 2;
    ASSERT_EQ(dbm_add(DBM_SEL_AUTK, bytes(fresh), 3), 0);
    EXPECT_EQ(rows("QRXXAUTK"), 1);
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK"), 2);
    EXPECT_EQ(text("SELECT F_DEL_APPR FROM QRXXAUTK"), "N");
    EXPECT_EQ(rows("BK_DATA"), 1);
    // Options 3 read the new time stamp back into the record.
    EXPECT_EQ(std::string(fresh.row_stamp), stampOf("CORRDEFF"));
    EXPECT_EQ(fresh.version_flag, 1);
}

TEST_F(Changes, EveryAddAndRewriteSetsTheVersionFlag) {
    auth_sxxx r = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    r.version_flag = 0;
    ASSERT_EQ(storeRow(r), 0);
    EXPECT_EQ(text("SELECT F_VERSION FROM QRXXAUTK"), std::string(1, '\0'));
    auth_sxxx got = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(got, 1, DBM_EQUAL), 0);
    EXPECT_EQ(got.version_flag, 0);
    ASSERT_EQ(dbm_put(DBM_SEL_AUTK, bytes(got), 1, 1), 0);
    EXPECT_EQ(text("SELECT F_VERSION FROM QRXXAUTK"), "\x01");
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRX")), 0);
    EXPECT_EQ(text("SELECT F_VERSION FROM QRXXAUTK WHERE BK_USER_SPEC_COR = ?", {"CORRX"}), "\x01");
}

TEST_F(Changes, RewriteKeepsItsRecordCheckAndCanReadTheStampBack) {
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(r, 1, DBM_EQUAL), 0);
    const std::string before = r.row_stamp;
    std::strcpy(r.trn_ext[3], "LASTREF");
    std::memcpy(r.susp_date_2, "2401    ", 8);
    ASSERT_EQ(dbm_put(DBM_SEL_AUTK, bytes(r), 3, 1), 0);
    EXPECT_NE(std::string(r.row_stamp), before);
    EXPECT_EQ(std::string(r.row_stamp), stampOf("CORRDEFF"));
    EXPECT_EQ(text("SELECT SUSP_DATE_APPR FROM QRXXAUTK"), "2401");
    // The record as rewritten reads back whole, and a second rewrite with the
    // stamp read back is accepted.
    auth_sxxx back = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(back, 1, DBM_EQUAL), 0);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<char*>(&back) + 26, reinterpret_cast<char*>(&r) + 26, 1780 - 26));
    EXPECT_EQ(dbm_put(DBM_SEL_AUTK, bytes(r), 1, 1), 0);
}

// Zero bytes in the single-character fields and all over the byte areas: the
// record reads back byte for byte, on either database engine.
TEST_F(Changes, RecordWithZeroBytesInItsCharAndByteFieldsReadsBackWhole) {
    auth_sxxx r = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    for (char* flag : {r.tech_new, r.send_preag_new, r.distribute_new, r.exclusion_new, r.flag_ext}) flag[0] = '\0';
    r.tech_val[0] = '\x01';
    r.send_preag_val[0] = '\xff';
    keyrectest::setSlot(&r.snd_keys[1], 0x00, "240301", "250301", 0);
    keyrectest::setSlot(&r.rcv_keys[1], 0x01, "240302", "250302", 1);
    std::memcpy(r.new_pr, "\0\x01\0\x01\x02", 5);
    for (int i = 0; i < 200; ++i) r.kma_addr_new[i] = static_cast<unsigned char>(i % 3);
    std::memcpy(r.ext_val, "\x01\0\x01", 3);
    r.version_flag = 1;  // as every add sets it
    ASSERT_EQ(dbm_add(DBM_SEL_AUTK, bytes(r), 3), 0) << vsqlerr;  // 3: the time stamp read back
    auth_sxxx back = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(back, 1, DBM_EQUAL), 0) << vsqlerr;
    // All but the record check, which the write computes (bytes 26 to 33).
    for (std::size_t at = 34; at < sizeof r; ++at)
        ASSERT_EQ(bytes(back)[at], bytes(r)[at]) << "at byte " << at;
    EXPECT_EQ(text("SELECT PR_TECH_NEW FROM QRXXAUTK"), std::string(1, '\0'));
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXXAUTK WHERE PR_TECH_NEW = ?", {std::string(1, '\0')}), 1);
}

TEST_F(Changes, RewriteUnderAnotherKeyMovesTheRowAndItsSlotDateRows) {
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(r, 1, DBM_EQUAL), 0);
    std::memcpy(r.cor_dest, "CORRNEW", 8);
    ASSERT_EQ(dbm_put(DBM_SEL_AUTK, bytes(r), 1, 1), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXXAUTK WHERE BK_USER_SPEC_COR = ?", {"CORRDEFF"}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXXAUTK WHERE BK_USER_SPEC_COR = ?", {"CORRNEW"}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BK_DATA WHERE BK_USER_SPEC_COR = ?", {"CORRDEFF"}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BK_DATA WHERE BK_USER_SPEC_COR = ?", {"CORRNEW"}), 1);
    auth_sxxx moved = key("BANKBEBB", "CORRNEW");
    EXPECT_EQ(read(moved, 1, DBM_EQUAL), 0);
}

TEST_F(Changes, SlotDateRowsOfAnAddedRecord) {
    auth_sxxx r = keyrectest::makeRecord("BANKBEBB", "CORRDEFF");
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    keyrectest::setSlot(&r.snd_keys[0], 1, "791231", "800101", 5);
    ASSERT_EQ(add(r), 0);
    EXPECT_EQ(slotRows("BANKBEBB"), std::vector<std::string>{"0 5 2079-12-31 1980-01-01 0 - -"});
}

TEST_F(Changes, LogicalDeleteMarksTheRecordAndASecondOneFails) {
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(r, 1, DBM_EQUAL), 0);
    EXPECT_EQ(dbm_delete(DBM_SEL_AUTK, bytes(r), 1), 0);
    EXPECT_EQ(text("SELECT F_DEL_APPR FROM QRXXAUTK"), "D");
    EXPECT_EQ(rows("BK_DATA"), 0);

    // Read again: the record has no slot date rows left, so the rewrite of the
    // second delete fails with 100 and changes nothing.
    auth_sxxx again = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(again, 2, DBM_EQUAL), 0);
    const std::string stamp = stampOf("CORRDEFF");
    EXPECT_EQ(dbm_delete(DBM_SEL_AUTK, bytes(again), 1), DBM_RC_DELETE_FAILED);
    EXPECT_EQ(vsqlerr, RDX_SQL_NOT_FOUND);
    EXPECT_EQ(stampOf("CORRDEFF"), stamp);
    EXPECT_EQ(rows("QRXXAUTK"), 1);
}

TEST_F(Changes, PhysicalDeleteRemovesTheRowAndItsSlotDateRows) {
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRKEEP")), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(dbm_delete(DBM_SEL_AUTK, bytes(r), 1780), 0);
    EXPECT_EQ(rows("QRXXAUTK"), 1);
    EXPECT_EQ(rows("BK_DATA"), 1);
    EXPECT_EQ(dbm_delete(DBM_SEL_AUTK, bytes(r), 2), DBM_RC_DELETE_FAILED);
    EXPECT_EQ(vsqlerr, RDX_SQL_NOT_FOUND);
}

TEST_F(Changes, RewriteOfAStaleRecordChangesNothing) {
    ASSERT_EQ(add(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    auth_sxxx first = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(first, 1, DBM_EQUAL), 0);
    auth_sxxx second = first;
    first.own_counter = 100;
    ASSERT_EQ(dbm_put(DBM_SEL_AUTK, bytes(first), 1, 1), 0);
    second.own_counter = 200;
    keyrectest::setSlot(&second.snd_keys[1], 1, "240101", "250101", 1);
    EXPECT_EQ(dbm_put(DBM_SEL_AUTK, bytes(second), 1, 1), DBM_RC_PUT_FAILED);
    EXPECT_EQ(vsqlerr, RDX_SQL_NOT_FOUND);
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK"), 100);
    EXPECT_EQ(rows("BK_DATA"), 1);
}
