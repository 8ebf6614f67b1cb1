// Default rows of the ZOV tables from the answers of the simulated reader, the
// default destination and LT, and new bilateral key records in the key store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "authkydb/authkydb.h"
#include "comports/comports.h"
#include "readrapi/readrapi.h"
#include "testsupport/cardreader.h"
#include "usereqs/dates.h"
#include "usereqs/bkestart.h"
#include "usereqs/defrows.h"
#include "usereqs/keys.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "zovdb.h"

namespace {

const unsigned char kLine[4] = {8, 0, 0, 0};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // With a signed char a byte from 0x80 up would give a negative index into digits; unsigned
    // keeps both halves in 0 to 15.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

class DefaultRows : public zovdb::ZovDb {
protected:
    void TearDown() override {
        // The port is closed only if a test started the simulator, and before the base class takes
        // down the instance in whose directory it runs.
        if (sim) close_cr(0, 1, message);
        unsetenv("QRX_COM1");
        zovdb::ZovDb::TearDown();
    }
    // The reader answers "10" with the kind character at 17 and "56" with the
    // certificate list.
    void startReader(char kind, const std::string& certificates, const std::string& status10 = "00") {
        // Eight characters, two of status and six fillers put the kind at the 17th position. The
        // V23 and P5 behind it end up in rdr_info_3 and rdr_info_2, the R1 at the start in rdr_no.
        const std::string info = "R1INFO.." + status10 + "xxxxxx" + std::string(1, kind) + "V23" + "P5" + "zzz";
        // The list is padded to 320, so certificates must not be longer: the unsigned subtraction
        // would wrap and the string constructor throw.
        const std::string ids = "CVIDS1..00xx" + certificates + std::string(320 - certificates.size(), ' ') + "tail";
        sim = std::make_unique<zibol::test::CardReaderSim>(
            inst.root(), std::vector<std::string>{"cmd=10 text:" + hex(info), "cmd=56 bin:" + hex(ids)});
        ASSERT_FALSE(sim->device().empty());
        // The device name is known only once the simulator exists, and it must be in the variable
        // before init_cr is asked for port 1.
        setenv("QRX_COM1", sim->device().c_str(), 1);
        ASSERT_EQ(init_cr("", 0, 1, 9600, kLine, message), 0) << message;
    }
    std::unique_ptr<zibol::test::CardReaderSim> sim;
    char message[CR_ERROR_TEXT_SIZE] = {};
};

TEST_F(DefaultRows, ReaderWithTheOwnKmaInItsCertificates) {
    // An ASSERT inside startReader only leaves that function; this wrapper ends the test as well,
    // so it does not go on without an open port.
    ASSERT_NO_FATAL_FAILURE(startReader('0', "CORRUS33300101..BANKDEFF300101.."));
    rdr_tab1_s row{};
    EXPECT_EQ(gen_default_rdr("BANKDEFF", &row, 0, message), 0) << message;
    rdr_tab1_s stored{};
    // The row is read by its name, padded with a blank to eight characters. The entries of the
    // certificate list are 16 long, and BANKDEFF is the second of them.
    std::memcpy(stored.rdr_name, "READERA ", 8);
    ASSERT_EQ(get_rdr_1(&stored), 0);
    EXPECT_EQ(std::string(stored.rdr_type, 3), "BCR");
    EXPECT_EQ(std::string(stored.rdr_no, 2), "R1");
    EXPECT_EQ(std::string(stored.rdr_info_3, 3), "V23");
    EXPECT_EQ(std::string(stored.rdr_info_2, 2), "P5");
    EXPECT_EQ(stored.com_port, 1);
    EXPECT_EQ(stored.line_speed, 9600);
    EXPECT_EQ(stored.line_params[0], 8);
    EXPECT_STREQ(stored.rdr_descr, "default - rdr");
    EXPECT_EQ(std::string(stored.rdr_cv_data, 32), "CORRUS33300101..BANKDEFF300101..");
}

TEST_F(DefaultRows, OtherKindAndAMissingKmaStillInsertTheRow) {
    ASSERT_NO_FATAL_FAILURE(startReader('1', "CORRUS33300101.."));
    rdr_tab1_s row{};
    // 16 reports that BANKDEFF is not among the certificates, yet the row is stored. The later
    // call gives -803, the SQL code for a duplicate key, because the second default reader gets
    // the name READERA too.
    EXPECT_EQ(gen_default_rdr("BANKDEFF", &row, 0, message), 16);
    rdr_tab1_s stored{};
    std::memcpy(stored.rdr_name, "READERA ", 8);
    ASSERT_EQ(get_rdr_1(&stored), 0);
    EXPECT_EQ(std::string(stored.rdr_type, 3), "SCR");
    // A second default reader finds the row there.
    EXPECT_EQ(gen_default_rdr("CORRUS33", &row, 0, message), -803);
}

TEST_F(DefaultRows, ReaderReportingAnErrorGivesSixteenAndNoRow) {
    ASSERT_NO_FATAL_FAILURE(startReader('0', "BANKDEFF", "33"));
    rdr_tab1_s row{};
    EXPECT_EQ(gen_default_rdr("BANKDEFF", &row, 0, message), 16);
    EXPECT_NE(std::strstr(message, "QRX9041E"), nullptr) << message;
    rdr_tab1_s stored{};
    std::memcpy(stored.rdr_name, "READERA ", 8);
    // 100 is the SQL code for no row found: with the reader's status 33 nothing was inserted.
    EXPECT_EQ(get_rdr_1(&stored), 100);
}

TEST_F(DefaultRows, Destination) {
    dest_tab1_s row{};
    EXPECT_EQ(gen_default_dest("BANKDEFFAXXX", &row), 0);
    dest_tab1_s stored{};
    std::memcpy(stored.dest, "BANKDEFF", 8);
    ASSERT_EQ(get_dest_1(&stored), 0);
    EXPECT_EQ(std::string(stored.dest_2, 8), "BANKDEFF");
    EXPECT_EQ(std::string(stored.emitting_lt, 12), "BANKDEFFAXXX");
    EXPECT_EQ(stored.priority, 'N');
    EXPECT_EQ(stored.deliv_notif, '2');
    EXPECT_EQ(std::string(stored.obsol_period, 3), "020");
    EXPECT_EQ(std::string(stored.rdr_nick, 8), "READERA ");
    EXPECT_EQ(gen_default_dest("BANKDEFFAXXX", &row), -803);
}

TEST_F(DefaultRows, LtIsInsertedAndHeldForUpdate) {
    lt_tab1_s row{};
    std::memcpy(row.lt_name, "BANKDEFFA", 9);
    EXPECT_EQ(gen_default_lt(&row), 0);
    EXPECT_EQ(std::string(row.lt_seq_1, 4), "0001");
    EXPECT_EQ(row.lt_num_2, 1);
    EXPECT_EQ(row.lt_flag, 'Y');
    EXPECT_EQ(std::string(row.lt_params, 18), "SYSTEMURGENTNORMAL");
    // gen_default_lt leaves the row held for update; this call ends that before the second
    // attempt, which then fails with 16 on the row that is there.
    term_upd_lt();
    lt_tab1_s again{};
    std::memcpy(again.lt_name, "BANKDEFFA", 9);
    EXPECT_EQ(gen_default_lt(&again), 16);
}

TEST_F(DefaultRows, NewKeyRecordIsStoredAndReadBack) {
    ASSERT_EQ(tpz_open_db(), 0);
    auth_sxxx r;
    // Filled with 0x5A rather than zero, so that a field such as key_size can be 0 below only
    // because it was written.
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(gen_bke_rec("BANKDEFF", "CORRUS33", &r), 0);
    EXPECT_EQ(r.version_flag, 1) << "read back from the store";
    EXPECT_STREQ(r.own_dest, "BANKDEFF");
    EXPECT_STREQ(r.cor_dest, "CORRUS33");
    EXPECT_EQ(std::string(r.upd_user).substr(0, 7), "TPZCUSE");
    EXPECT_EQ(r.own_counter, 1);
    EXPECT_EQ(r.cor_counter, 1);
    EXPECT_EQ(std::string(r.kma_usr, 8), "BANKDEFF");
    EXPECT_EQ(std::string(r.kma_cor, 8), "CORRUS33");
    EXPECT_EQ(r.val_pr[0], '2') << "uni-directional key type";
    int16_t months = 0;
    // The number of months starts at the odd offset 1, so it is copied out rather than read
    // through a cast pointer; the date follows at 3.
    std::memcpy(&months, r.val_pr + 1, 2);
    EXPECT_EQ(months, 6);
    date_s_s today;
    get_cur_date(&today);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.val_pr + 3), 6),
              std::string(reinterpret_cast<const char*>(&today), 6));
    EXPECT_EQ(std::string(r.snd_keys[0].key_id, 2), "B2");
    EXPECT_EQ(r.rcv_keys[0].key_id[1], '3');
    EXPECT_EQ(r.tech_val[0], '1');
    EXPECT_EQ(r.snd_keys[0].key_size, 0);

    // A second one of the same destinations is not added again.
    auth_sxxx twice{};
    EXPECT_EQ(gen_bke_rec("BANKDEFF", "CORRUS33", &twice), 0);
}

TEST(KeyRecordStamp, ComponentDateAndTime) {
    auth_sxxx r{};
    EXPECT_EQ(upd_bke_rec(&r), 0);
    EXPECT_STREQ(r.upd_user, "TPZCUSE ");
    EXPECT_EQ(std::strlen(r.upd_date), 6u);
    EXPECT_EQ(std::strlen(r.upd_time), 4u);
}

}  // namespace

namespace {

TEST_F(DefaultRows, ResetOfAMissingRecordCreatesItWithEmptySlots) {
    EXPECT_EQ(tpz_reset_bke("BANKDEFF", "NEWCORRX"), 0);
    EXPECT_EQ(diag().find("QRX912"), std::string::npos) << diag();
    auth_sxxx r{};
    std::strcpy(r.own_dest, "BANKDEFF");
    std::strcpy(r.cor_dest, "NEWCORRX");
    ASSERT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0);
    for (int i = 0; i < 3; ++i) {
        // A new record from gen_bke_rec has B2 in the first send slot and 3 as second character in
        // the first receive slot; after a reset these places are zero.
        EXPECT_EQ(r.snd_keys[i].key_id[0], '\0');
        EXPECT_EQ(r.rcv_keys[i].key_id[1], '\0');
    }
    EXPECT_EQ(r.val_pr[0], '2');
}

}  // namespace
