// Test support for the key record tests: a fresh control database with its
// schema, key records built from a few values, and rows written or inspected
// directly in the tables, past the libraries under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keyrec/keyrec.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "rdx/timestamp.h"
#include "testsupport/instance.h"

namespace keyrectest {

// Fills a key slot that holds a key.
inline void setSlot(auth_key_slot* slot, unsigned char keyByte, const char* eff, const char* end, int16_t status) {
    std::memset(slot, 0, sizeof *slot);
    std::memset(slot->key, keyByte, sizeof slot->key);
    slot->key_size = 32;
    std::memcpy(slot->key_id, "B1", 2);
    std::memcpy(slot->eff_date, eff, 6);
    std::memcpy(slot->kcv, "12345678", 8);
    std::memcpy(slot->end_date, end, 6);
    slot->status = status;
}

// An active key record of own and cor with one sending and one receiving key
// in pair 0 and most fields set.
inline auth_sxxx makeRecord(const char* own, const char* cor) {
    auth_sxxx r{};
    std::memcpy(r.own_dest, own, std::strlen(own));
    std::memcpy(r.cor_dest, cor, std::strlen(cor));
    std::strcpy(r.upd_user, "OPER1");
    std::strcpy(r.upd_date, "240315");
    std::strcpy(r.upd_time, "1230");
    setSlot(&r.snd_keys[0], 0xA5, "240301", "250301", 3);
    setSlot(&r.rcv_keys[0], 0x5A, "240302", "250302", 4);
    r.own_counter = 7;
    r.cor_counter = -3;
    std::strcpy(r.trn_init_snd, "TRN0000000000001");
    std::strcpy(r.kma_usr, "BANKBEBBXXX");
    std::strcpy(r.kma_cor, "CORRDEFFXXX");
    r.preag_state = 2;
    std::memcpy(r.val_pr, "A\x02\x00" "240315\x00" "1230\x00\x00\x00", 17);
    std::memcpy(r.tech_val, "Y", 2);
    std::memcpy(r.exclusion_val, "\x01", 2);
    std::strcpy(r.start_date_val, "20240301");
    std::strcpy(r.end_date_val, "20250301");
    std::memcpy(r.deleted, "N", 2);
    std::memcpy(r.del_approved, "N", 2);
    std::memcpy(r.suspended, "0", 2);
    std::memcpy(r.susp_approved, "N", 2);
    std::strcpy(r.user_ids[0], "OPER1");
    std::strcpy(r.user_ids[1], "OPER2");
    for (int i = 0; i < 200; ++i) r.kma_addr[i] = static_cast<unsigned char>(i);
    std::memcpy(r.error_info, "no error", 8);
    return r;
}

class Database : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &direct), 0);
        ASSERT_EQ(direct.runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0)
            << rdx::lastSqlca().sqlerrmc;
    }
    void TearDown() override {
        while (rdx::connectReset() == 0) {
        }
        direct.close();
    }

    // From now on every event ("UPDATE", "DELETE", "INSERT") on table fails,
    // for the rows where when holds if it is given ("NEW.SETID = '02'"): a
    // trigger named name, in each engine's own form. dropRefusal removes it.
    int32_t refuse(const std::string& name, const std::string& event, const std::string& table,
                   const std::string& when = "") {
        const std::string head = "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " ";
        if (inst.pg())
            return direct.runScript("CREATE FUNCTION " + name + "_f() RETURNS trigger LANGUAGE plpgsql AS "
                                    "'BEGIN RAISE EXCEPTION ''refused''; END';" +
                                    head + "FOR EACH ROW " + (when.empty() ? "" : "WHEN (" + when + ") ") +
                                    "EXECUTE FUNCTION " + name + "_f();");
        return direct.runScript(head + (when.empty() ? "" : "WHEN " + when + " ") +
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    int32_t dropRefusal(const std::string& name, const std::string& table) {
        if (inst.pg()) return direct.runScript("DROP TRIGGER " + name + " ON " + table + "; DROP FUNCTION " + name + "_f();");
        return direct.runScript("DROP TRIGGER " + name + ";");
    }

    // Writes the record as a row (with its record check), past the libraries.
    int32_t storeRow(auth_sxxx rec) {
        keyrec::normalize(&rec);
        keyrec::setRecordCheck(&rec);
        char stamp[rdx::kTimestampLength + 1];
        rdx::nextTimestamp("QRXCNTRL", stamp);
        rdx::Statement st(direct, keyrec::insertStatement());
        keyrec::bind(st, 1, keyrec::encode(rec, stamp));
        int32_t code = st.execute();
        if (code == 0) code = keyrec::insertSlotRows(direct, rec);
        return code == 0 ? direct.commit() : (direct.rollback(), code);
    }

    // Replaces one byte of a byte column of a stored row.
    void changeStoredByte(const char* own, const char* column, std::size_t index) {
        rdx::Statement get(direct, std::string("SELECT ") + column + " FROM QRXXAUTK WHERE BK_USER_SPEC_USR = ?");
        ASSERT_EQ(get.bindVarchar(1, own).selectRow(), 0);
        std::string bytes;
        ASSERT_EQ(get.columnBlob(1, &bytes), 0);
        bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
        rdx::Statement set(direct, std::string("UPDATE QRXXAUTK SET ") + column + " = ? WHERE BK_USER_SPEC_USR = ?");
        ASSERT_EQ(set.bindBlob(1, bytes).bindVarchar(2, own).execute(), 0);
        ASSERT_EQ(direct.commit(), 0);
    }

    std::string text(const std::string& sql, const std::vector<std::string>& args = {}) {
        rdx::Statement st(direct, sql);
        for (std::size_t i = 0; i < args.size(); ++i) st.bindVarchar(static_cast<int>(i + 1), args[i]);
        if (st.selectRow() != 0) return "<none>";
        std::string v;
        int16_t indicator = 0;
        st.columnText(1, &v, &indicator);
        return indicator < 0 ? "<null>" : v;
    }

    int64_t count(const std::string& sql, const std::vector<std::string>& args = {}) {
        rdx::Statement st(direct, sql);
        for (std::size_t i = 0; i < args.size(); ++i) st.bindVarchar(static_cast<int>(i + 1), args[i]);
        int64_t n = -1;
        if (st.selectRow() != 0 || st.column(1, &n) != 0) return -1;
        return n;
    }

    // The slot date rows of own, one text per row: "pair status eff end status eff end".
    std::vector<std::string> slotRows(const std::string& own) {
        rdx::Statement st(direct,
                          "SELECT BK_PAIR, BK_STATUS_SND, BK_EFF_DATE_SND, BK_END_DATE_SND, BK_STATUS_RCV, "
                          "BK_EFF_DATE_RCV, BK_END_DATE_RCV FROM BK_DATA WHERE BK_USER_SPEC_USR = ? ORDER BY BK_PAIR");
        st.bindVarchar(1, own);
        std::vector<std::string> rows;
        if (st.open() != 0) return rows;
        while (st.fetch() == 0) {
            std::string line;
            for (int c = 1; c <= 7; ++c) {
                std::string v;
                if (c == 1 || c == 2 || c == 5) {
                    int32_t n = 0;
                    st.column(c, &n);
                    v = std::to_string(n);
                } else {
                    st.columnText(c, &v);
                }
                line += (c > 1 ? " " : "") + (v.empty() ? std::string("-") : v);
            }
            rows.push_back(line);
        }
        st.close();
        return rows;
    }

    rdx::Connection direct;
};

}  // namespace keyrectest
