// The MT 999 key reports and the key update of the host: fixed positions of
// the report, the slots it shows, the deletion report, and the host's update
// that adds, rewrites or deletes a key record, refusing a wrong check value
// and any text that does not follow the layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "authkydb/authkydb.h"
#include "usereqs/keys.h"
#include "usereqs/mt999key.h"
#include "zovdb.h"

namespace {

using keyrectest::makeRecord;
using keyrectest::setSlot;

// Builds key reports from records made by the fixture helpers and compares them with the expected
// text, then feeds such reports to the host's key update. In the second half a report goes through
// tpz_host_key_update together with a check value, and the record is read back from the database
// to see what was stored. The refusal tests depend on that second look: a return code of 16 must
// leave the stored record as it was. The database is opened before each of those tests.
std::string report(auth_sxxx r, const char* kcv) {
    fjkmt999k_s area;
    gen_mt999k(&area, &r, kcv);
    return std::string(area.text, static_cast<size_t>(tpz_mt999_length(&area)));
}

TEST(KeyReport, FixedPositions) {
    auth_sxxx r = makeRecord("BANKDEFF", "CORR****");
    const std::string t = report(r, "ABCDEF01");
    EXPECT_EQ(t.substr(0, 6), "{1:F01");
    EXPECT_EQ(t.substr(6, 12), "ZIBOLUSEXXXX");
    EXPECT_EQ(t.substr(55, 20), ":20:AUTH KEYS UPDATE");
    // A '*' in a destination is written as '.' in the report. The positions follow from the line
    // lengths: this line starts at 77 because the one before covers 55 to 74 and CR LF takes 75
    // and 76.
    EXPECT_EQ(t.substr(77, 20), ":21:BANKDEFFCORR....");
    EXPECT_EQ(t.substr(143, 8), "CORR....");
    EXPECT_EQ(t.substr(153, 25), "COMMAND       :KEY-UPDATE");
    EXPECT_EQ(t.substr(180, 23), "STK KCV       :ABCDEF01");
    EXPECT_EQ(t.substr(t.size() - 2), "-}");
    EXPECT_EQ(report(r, "        ").substr(180, 23), "STK KCV       :MANUAL  ");
    // Eight EBCDIC zeros (F0) count as no check value, just as eight blanks do. 195 is the line
    // start 180 plus the 15 characters of the label.
    EXPECT_EQ(report(r, "\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0").substr(195, 8), "MANUAL  ");
}

TEST(KeyReport, ReportedAndWaitingSlots) {
    auth_sxxx r = makeRecord("BANKDEFF", "CORRUS33");
    // Send slot 1 active; receive slot 1 waits for MT 962 (status 4 in the
    // fixture is a discontinuation sent, so it is reported).
    r.rcv_keys[1] = r.snd_keys[0];
    r.rcv_keys[1].status = 2;
    r.snd_keys[0].status = 0;
    const std::string t = report(r, "ABCDEF01");
    EXPECT_NE(t.find("1 SEND KEY    :" + std::string(32, 'A').replace(0, 32, "A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5") +
                     "\r\n1 BK ID       :B112345678\r\n1 FROM/TO DATE:240301:0001/250301:0001\r\n"
                     "1 KEY STATUS  :LARGE\r\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("1 RECEIVE KEY :5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A\r\n1 BK ID       :B112345678\r\n"
                     "1 FROM/TO DATE:240302:0001/250302:0001\r\n1 KEY STATUS  :DISCONTINUED\r\n"),
              std::string::npos)
        << t;
    // A slot that is not reported keeps its four labels with empty values, so the sequence of
    // lines does not depend on how many keys a record has.
    EXPECT_NE(t.find("2 RECEIVE KEY :\r\n2 BK ID       :\r\n2 FROM/TO DATE:\r\n2 KEY STATUS  :\r\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("START DATE    :20240301\r\nEND DATE      :20250301\r\nSUSPENSION    :OFF\r\n"
                     "SUSPEND START :\r\nEXCLUSION     :ON\r\n-}"),
              std::string::npos)
        << t;
}

// The cases miss the rule one at a time: HOSTBKXXAXX has 11 characters, HOSTBKXXAXXXX has 13, and
// HOST1KXXAXXX has 12 but a digit among its first six. Each of them falls back to the default
// sender.
TEST(KeyReport, SenderFromTheSettingOnlyWithTwelveCharactersAndSixLetters) {
    const auth_sxxx r = makeRecord("BANKDEFF", "CORRUS33");
    const struct {
        const char* value;
        const char* sender;
    } cases[] = {{"HOSTBKXXAXXX", "HOSTBKXXAXXX"}, {"HOSTBKXXAXX", "ZIBOLUSEXXXX"},
                 {"HOSTBKXXAXXXX", "ZIBOLUSEXXXX"}, {"HOST1KXXAXXX", "ZIBOLUSEXXXX"}};
    for (const auto& c : cases) {
        setenv("QRX_USEPC", c.value, 1);
        EXPECT_EQ(report(r, "ABCDEF01").substr(6, 12), c.sender) << c.value;
    }
    // The environment belongs to the whole process; a value left here would change the sender that
    // the other report tests expect.
    unsetenv("QRX_USEPC");
}

TEST(KeyReport, DeletionReportEndsAfterTheCommand) {
    const auth_sxxx r = makeRecord("BANK*", "CORRUS33");
    fjkmt999k_s area;
    gen_mt999del(&area, &r);
    EXPECT_EQ(std::string(area.text + 153, 25), "COMMAND       :DEL-RECORD");
    EXPECT_EQ(std::string(area.text + 180, 2), "-}");
    EXPECT_EQ(std::string(area.text + 118, 8), "BANK.   ");
    // The text ends with "-}" at 180 and 181, so its length is 182 and the rest of the area must
    // be zero.
    for (int i = 182; i < MT999K_SIZE; ++i) ASSERT_EQ(area.text[i], '\0');
}

class HostUpdate : public zovdb::ZovDb {
protected:
    void SetUp() override {
        zovdb::ZovDb::SetUp();
        ASSERT_EQ(tpz_open_db(), 0);
    }
    // Fills in the two key fields and lets dbm_read complete the same structure. Callers that
    // expect a missing record must look at rc, since the returned structure has at least its key
    // fields set either way.
    auth_sxxx stored(const char* own, const char* cor, int* rc = nullptr) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, own);
        std::strcpy(r.cor_dest, cor);
        const int got = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
        if (rc) *rc = got;
        return r;
    }
    int16_t update(const std::string& t, const char* kcv = "ABCDEF01") {
        return tpz_host_key_update(t.data(), static_cast<int>(t.size()), kcv);
    }
};

TEST_F(HostUpdate, ReportReadBackAddsTheRecordWithWildcards) {
    auth_sxxx r = makeRecord("BANK*", "CORRUS33");
    r.snd_keys[0].status = 0;
    const std::string t = report(r, "ABCDEF01");
    EXPECT_EQ(update(t), 0) << diag();
    EXPECT_NE(diag().find("QRX9138I"), std::string::npos) << diag();
    int rc = -1;
    const auth_sxxx back = stored("BANK*", "CORRUS33", &rc);
    ASSERT_EQ(rc, 0);
    // The size matches the 32 hexadecimal digits in the report, while key holds the binary bytes,
    // here A5. The report's single BK ID, B112345678, is split into the key id B1 and the check
    // value 12345678.
    EXPECT_EQ(back.snd_keys[0].key_size, 32);
    EXPECT_EQ(back.snd_keys[0].key[0], 0xA5);
    EXPECT_EQ(std::string(back.snd_keys[0].key_id, 2), "B1");
    EXPECT_EQ(std::string(back.snd_keys[0].kcv, 8), "12345678");
    EXPECT_EQ(std::string(back.snd_keys[0].eff_date, 6), "240301");
    EXPECT_EQ(back.rcv_keys[0].status, 6) << "a discontinued key from an exchange";
    EXPECT_STREQ(back.upd_user, "USEBTCH");
}

TEST_F(HostUpdate, WrongCheckValueIsRefused) {
    const auth_sxxx r = makeRecord("BANKDEFF", "CORRUS33");
    EXPECT_EQ(update(report(r, "ABCDEF01"), "99999999"), 16);
    EXPECT_NE(diag().find("QRX9185E"), std::string::npos);
    int rc = -1;
    stored("BANKDEFF", "CORRUS33", &rc);
    EXPECT_EQ(rc, DBM_RC_NOT_FOUND);
    // Without a secure transmission key only "MANUAL  " passes.
    EXPECT_EQ(update(report(r, "ABCDEF01"), "        "), 16);
    EXPECT_EQ(update(report(r, "        "), "        "), 0);
}

TEST_F(HostUpdate, DeletionOfAStoredAndOfAMissingRecord) {
    ASSERT_EQ(storeRow(makeRecord("BANKDEFF", "CORRUS33")), 0);
    auth_sxxx r = makeRecord("BANKDEFF", "CORRUS33");
    fjkmt999k_s area;
    gen_mt999del(&area, &r);
    // Exactly 182 characters are taken, so the zero bytes behind the closing "-}" are not passed
    // on.
    const std::string t(area.text, 182);
    EXPECT_EQ(update(t), 0);
    EXPECT_NE(diag().find("QRX9118I"), std::string::npos);
    int rc = -1;
    stored("BANKDEFF", "CORRUS33", &rc);
    EXPECT_EQ(rc, DBM_RC_NOT_FOUND);
    // Deleting a record that is already gone still returns 0; only the message tells the two cases
    // apart.
    EXPECT_EQ(update(t), 0);
    EXPECT_NE(diag().find("QRX9135W"), std::string::npos) << diag();
}

TEST_F(HostUpdate, UpdateWithoutRecordLinesClearsDatesAndSuspensionAndKeepsExclusion) {
    auth_sxxx r = makeRecord("BANKDEFF", "CORRUS33");
    std::memcpy(r.susp_approved, "S", 2);
    std::strcpy(r.susp_date_2, "20240401");
    ASSERT_EQ(storeRow(r), 0);
    std::string t = report(r, "ABCDEF01");
    // The text is cut before the record lines and closed again with "-}". Leaving out the whole
    // group is accepted, whereas a text that breaks off inside it is refused.
    t = t.substr(0, t.find("START DATE")) + "-}";
    EXPECT_EQ(update(t), 0) << diag();
    EXPECT_NE(diag().find("QRX9137I"), std::string::npos) << diag();
    const auth_sxxx back = stored("BANKDEFF", "CORRUS33");
    EXPECT_EQ(back.start_date_val[0], '\0');
    EXPECT_EQ(back.end_date_val[0], '\0');
    EXPECT_EQ(back.susp_approved[0], 'N');
    EXPECT_EQ(back.susp_date_2[0], '\0');
    EXPECT_EQ(back.exclusion_val[0], 1) << "exclusion unchanged";
}

TEST_F(HostUpdate, RecordLinesAreTaken) {
    auth_sxxx r = makeRecord("BANKDEFF", "CORRUS33");
    ASSERT_EQ(storeRow(r), 0);
    // These changes are made after storeRow, so they can reach the database only through the
    // report.
    r.exclusion_val[0] = 2;
    std::memcpy(r.susp_approved, "S", 2);
    std::strcpy(r.susp_date_2, "20240501");
    std::strcpy(r.end_date_val, "20261231");
    EXPECT_EQ(update(report(r, "ABCDEF01")), 0) << diag();
    const auth_sxxx back = stored("BANKDEFF", "CORRUS33");
    EXPECT_STREQ(back.end_date_val, "20261231");
    // One END DATE line sets both end date fields.
    EXPECT_STREQ(back.end_date_new, "20261231");
    EXPECT_EQ(back.susp_approved[0], 'S');
    EXPECT_STREQ(back.susp_date_2, "20240501");
    EXPECT_EQ(back.exclusion_val[0], 2);
}

TEST_F(HostUpdate, TextsOffTheLayoutChangeNothing) {
    auth_sxxx r = makeRecord("BANKDEFF", "CORRUS33");
    ASSERT_EQ(storeRow(r), 0);
    const auth_sxxx before = stored("BANKDEFF", "CORRUS33");
    const std::string good = report(r, "ABCDEF01");
    // The search starts at the receive keys so that it finds their third slot and not that of the
    // send keys. Adding 15 skips the label, which puts the longest cut right before the status
    // value.
    const size_t lastStatus = good.find("3 KEY STATUS  :", good.find("RECEIVE KEY")) + 15;
    const size_t recordLines = good.find("START DATE    :") + 15;
    const size_t exclusion = good.find("EXCLUSION");
    // A fixed seed gives the same texts in every run, so a failing index can be repeated.
    std::mt19937 random(65);
    int cases = 0;
    auto refused = [&](const std::string& t) {
        ++cases;
        // The copy ends with the last character of the text and has no terminator, unlike a
        // std::string, so reading past the given length leaves the buffer. For an empty text the
        // pointer may be null.
        std::vector<char> exact(t.begin(), t.end());
        return tpz_host_key_update(exact.data(), static_cast<int>(exact.size()), "ABCDEF01") == 16;
    };
    // The step grows with the length: every length is tried below 200, every second one from 200
    // and every third one from 400.
    for (size_t n = 0; n <= lastStatus; n += 1 + n / 200) EXPECT_TRUE(refused(good.substr(0, n))) << n;
    for (size_t n = recordLines; n < exclusion; ++n) EXPECT_TRUE(refused(good.substr(0, n))) << n;
    const std::string alphabet = "0123456789ABCDEF :\r\n-}LARGESMALDISCONTUEB";
    for (int i = 0; i < 1000; ++i) {
        // 205 is the end of the STK KCV line: 180 plus 23 characters plus CR LF. The random part
        // thus starts where the key lines belong, behind a valid beginning.
        std::string t = good.substr(0, 205);
        const size_t n = random() % 900;
        for (size_t k = 0; k < n; ++k)
            t += i % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() & 0xFF);
        EXPECT_TRUE(refused(t)) << i;
    }
    EXPECT_GT(cases, 1000);
    EXPECT_NE(diag().find("QRX9184E"), std::string::npos);
    const auth_sxxx after = stored("BANKDEFF", "CORRUS33");
    // Comparing the whole structure also catches a refused text that touched a field no other test
    // looks at.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(HostUpdate, QueuesOfTheWorkTable) {
    EXPECT_STREQ(queue_snd_m, "USESEND");
    EXPECT_STREQ(queue_rcv_c, "TPZCRCVC");
    EXPECT_EQ(tpz_get_queues("        "), 100);
    EXPECT_STREQ(queue_rcv_m, "TPZCRCVM");
}

}  // namespace
