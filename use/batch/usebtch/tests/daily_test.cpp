// The daily work of the batch process in a running instance whose clock the
// test moves on, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkefixture.h"
#include "testsupport/pgcluster.h"
#include "usereqs/dates.h"
#include "usereqs/keyslots.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"

namespace {

using namespace batchtest;

// The UTC date days from today as YYMMDD, or "YYYY-MM-DD" when dashed.
std::string dayOf(int days, bool dashed = false) {
    const time_t t = std::time(nullptr) + static_cast<time_t>(days) * 86400;
    struct tm tm{};
    gmtime_r(&t, &tm);
    char out[16];
    if (dashed)
        std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    else
        std::strftime(out, sizeof out, "%y%m%d", &tm);
    return out;
}

class DailyWork : public Bke {
protected:
    // Moves the clock of the batch process days on.
    void moveTo(int days) {
        std::ofstream(clock) << static_cast<long>(days) * 86400 << "\n";
    }
    // Ends the run and starts the next one with the environment (the clock
    // file always), with day the clock moved on to that day between the two
    // (so that the run that ends does not take it up first): its date work is
    // done once it reached its start10.
    void restart(std::vector<std::string> env, int day = -1) {
        std::string out;
        EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
        EXPECT_EQ(exitOf(*batch), 0) << running.diagnosis();
        if (day >= 0) moveTo(day);
        std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
        env.push_back("QRX_USEBTCH_CLOCK=" + clock);
        batch = std::make_unique<Child>(RunningInstance::program("usebtch"), std::vector<std::string>{}, env);
        ASSERT_TRUE(waitUntil([&] { return traceFile().find("start10") != std::string::npos; }, 60s)) << logs();
    }
    std::string clock;
};

// The daily work over five days and five runs: expired certificates go, an
// unanswered request times out, the valid and archived certificates are
// sorted out (200 of them, none lost, and none when the rewrite fails in its
// middle), exchanges that waited too long time out, a due exchange starts by
// itself while QRX_AUTOBKEND allows it, and a key record deleted long ago is
// purged. A second run on the same day and a further round repeat nothing;
// a new day is taken up by the next round.
TEST_F(DailyWork, OncePerDay) {
    clock = inst.root() + "/clock";
    moveTo(0);
    const std::string today = dayOf(0);
    ASSERT_NO_FATAL_FAILURE(startBatch({"QRX_USEBTCH_CLOCK=" + clock}, [&] {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        std::memcpy(r.rdr_cv_data, "BANKDEFF6912CERT0001", 20);
        std::memcpy(r.rdr_cv_data + 320, "000", 3);
        std::memcpy(r.rdr_cv_data + 643, "001", 3);
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        std::memcpy(r.rdr_no, "000001", 6);
        r.com_port = 1;
        ASSERT_EQ(insert_rdr(&r), 0);
        std::vector<cv_tab2_s> rows = {certificate("EXPIRED1", "2001", "X001", 3, "valid"),
                                       certificate("WAITBANK", "2912", "???1", 7, "AWAIT MT087"),
                                       certificate("ARCHIVED", "2912", "A001", 3, "valid"),
                                       certificate("ARCHIVED", "3012", "A002", 3, "valid")};
        std::memcpy(rows[1].cv_date, dayOf(-10).data(), 6);
        // 200 to sort out: per owner a valid one and a newer archived one.
        for (int i = 0; i < 100; ++i) {
            char owner[9];
            std::snprintf(owner, sizeof owner, "CV%06d", i);
            rows.push_back(certificate(owner, "2912", "C001", 3, "valid"));
            rows.push_back(certificate(owner, "3012", "C002", 5, "archived"));
        }
        for (cv_tab2_s& cv : rows) ASSERT_EQ(insert_cv(&cv), 0);
        // The key records of the key work.
        const int16_t one = 1;
        auto due = [&](auth_sxxx& r) {
            std::memcpy(r.val_pr + 3, dayOf(-1).data(), 6);
            std::memcpy(r.val_pr + 15, &one, 2);
            r.snd_keys[0].status = BK_ACTIVE;
            r.snd_keys[0].key_size = 32;
            std::memcpy(r.snd_keys[0].key_id, "B0", 2);
            std::memcpy(r.snd_keys[0].eff_date, dayOf(-100).data(), 6);
            std::memcpy(r.snd_keys[0].kcv, "KCVAUTO1", 8);
            std::memcpy(r.snd_keys[0].end_date, today.data(), 6);
            r.rcv_keys[0] = r.snd_keys[0];
        };
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKZZ01", due));
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKZZ02", [&](auth_sxxx& r) {
            due(r);
            r.val_pr[0] = '1';  // the correspondent with the higher address starts
        }));
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKZZ03", [&](auth_sxxx& r) {
            due(r);
            std::memcpy(r.val_pr + 3, dayOf(400).data(), 6);  // agreed beyond the look-ahead
        }));
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKTO01", [&](auth_sxxx& r) {
            r.snd_keys[0].status = BK_AWAIT_961;
            std::memcpy(r.snd_keys[0].key_id, "B0", 2);
            r.rcv_keys[0] = r.snd_keys[0];
            std::memcpy(r.curr_date_init, dayOf(-10).data(), 6);
        }));
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKTO02", [&](auth_sxxx& r) {
            r.val_pr[0] = '2';
            r.rcv_keys[0].status = BK_AWAIT_962;
            std::memcpy(r.rcv_keys[0].key_id, "B3", 2);
            std::memcpy(r.curr_date_resp, dayOf(-10).data(), 6);
        }));
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKTO03", [&](auth_sxxx& r) {
            r.snd_keys[0].status = BK_AWAIT_967;
            r.rcv_keys[0].status = BK_AWAIT_967;
            std::memcpy(r.disc_curr_date, dayOf(-10).data(), 6);
        }));
        // A record whose end lies days back, its deletion approved or not.
        auto ended = [&](int days, const char* approved) {
            return [=](auth_sxxx& r) {
                const std::string end = "20" + dayOf(days);
                std::memcpy(r.end_date_val, end.data(), 8);
                std::memcpy(r.del_approved, approved, 2);
            };
        };
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKDL01", ended(-40, "D")));
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKDL02", ended(-5, "D")));
        ASSERT_NO_FATAL_FAILURE(storeRecord("BANKDL03", ended(-40, "N")));
    }));
    const short certificates = 204;
    short before = 0;
    // Day 0: the start did the work; further rounds and a restart on the
    // same day do not repeat it.
    ASSERT_TRUE(waitUntil([&] { return count(traceFile(), "round") >= 2; }, 30s));
    ASSERT_NO_FATAL_FAILURE(restart({}));
    ASSERT_TRUE(waitUntil([&] { return count(traceFile(), "round") >= 2; }, 30s));
    std::string diag = running.diagnosis();
    EXPECT_EQ(count(diag, "QRX9306I"), 1u);
    EXPECT_EQ(count(diag, "QRX9113I: The expired certificate of EXPIRED1 (expiry 2001) was deleted."), 1u);
    EXPECT_EQ(stored("EXPIRED1", "2001", "X001").cv_dest[0], '\0');
    EXPECT_EQ(stored("WAITBANK", "2912", "???1").cv_status, 10);
    EXPECT_STREQ(stored("WAITBANK", "2912", "???1").cv_status_text, "time_out");
    EXPECT_EQ(count(diag, "QRX9181I: The certificate of ARCHIVED (expiry 3012) was archived"), 1u);
    EXPECT_STREQ(stored("ARCHIVED", "2912", "A001").cv_status_text, "valid");
    EXPECT_STREQ(stored("ARCHIVED", "3012", "A002").cv_status_text, "archived");
    short after = 0;
    ASSERT_EQ(get_cv_count(&after), 0);
    EXPECT_EQ(after, certificates - 1) << "only the expired certificate left";
    EXPECT_EQ(stored("CV000099", "2912", "C001").cv_status, 3);
    EXPECT_EQ(stored("CV000099", "3012", "C002").cv_status, 5);
    EXPECT_EQ(std::string(stored("CV000042", "3012", "C002").cv_date, 6), today);

    EXPECT_EQ(record("BANKTO01").snd_keys[0].status, BK_TIMEOUT_961);
    EXPECT_EQ(record("BANKTO01").rcv_keys[0].status, BK_TIMEOUT_961);
    EXPECT_EQ(record("BANKTO01").curr_date_init[0], '\0');
    EXPECT_EQ(record("BANKTO02").rcv_keys[0].status, BK_TIMEOUT_962);
    EXPECT_EQ(record("BANKTO03").snd_keys[0].status, BK_TIMEOUT_967);
    EXPECT_EQ(record("BANKTO03").rcv_keys[0].status, BK_TIMEOUT_967);

    EXPECT_EQ(answers("{2:I960BANKZZ01").size(), 1u) << diag;
    EXPECT_NE(diag.find("QRX9161I: The bilateral key exchange of BANKDEFF with BANKZZ01 was started automatically."),
              std::string::npos);
    EXPECT_TRUE(answers("{2:I960BANKZZ02").empty()) << "not this side's turn";
    EXPECT_TRUE(answers("{2:I960BANKZZ03").empty()) << "not yet agreed";

    EXPECT_NE(diag.find("QRX9110I: The deleted bilateral key record of BANKDEFF and BANKDL01 was purged."),
              std::string::npos);
    EXPECT_EQ(diag.find("BANKDL02 was purged"), std::string::npos);
    EXPECT_EQ(diag.find("BANKDL03 was purged"), std::string::npos) << "not deleted: kept";
    EXPECT_TRUE(waitUntil(
        [&] {
            // The automatic start's record: for each relationship whose check
            // passed, started or not yet due; none where it is not this side's
            // turn.
            size_t started = 0, checked = 0, refused = 0, deleted = 0, archived = 0;
            for (const std::string& t : userLog()) {
                started += t.find("BANKDEFF/ BANKZZ01") != std::string::npos;
                checked += t.find("BANKDEFF/ BANKZZ03") != std::string::npos;
                refused += t.find("BANKDEFF/ BANKZZ02") != std::string::npos;
                deleted += t.find("EXPIRED1/ 2001") != std::string::npos;
                archived += t.find("ARCHIVED/ 3012") != std::string::npos;
            }
            return started == 1 && checked == 1 && refused == 0 && deleted == 1 && archived == 1;
        },
        30s));

    // Day 1, taken up by a round of the running process.
    moveTo(1);
    ASSERT_TRUE(waitUntil([&] { return count(running.diagnosis(), "QRX9306I") == 2; }, 30s));

    // Day 2: QRX_AUTOBKEND says yesterday; the rewrite of the certificates
    // fails in its middle and leaves them all as they were.
    {
        cv_tab2_s flip = stored("CV000001", "2912", "C001");
        ASSERT_EQ(get_upd_cv(&flip), 0);
        flip.cv_status = 5;
        ASSERT_EQ(upd_cv(&flip), 0);
        term_upd_cv();
        cv_tab2_s failing = certificate("FAILBANK", "2912", "F001", 3, "valid");
        ASSERT_EQ(insert_cv(&failing), 0);
        // An insert of FAILBANK fails, as a full disk or a lost connection
        // would in the middle of the rewrite.
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        const std::vector<std::string> inject =
            zibol::test::usePostgres()
                ? std::vector<std::string>{"CREATE FUNCTION failbank() RETURNS trigger LANGUAGE plpgsql AS "
                                           "'BEGIN IF NEW.CVDEST = ''FAILBANK'' THEN RAISE EXCEPTION ''injected''; "
                                           "END IF; RETURN NEW; END'",
                                           "CREATE TRIGGER failbank BEFORE INSERT ON QRXUSECV FOR EACH ROW "
                                           "EXECUTE FUNCTION failbank()"}
                : std::vector<std::string>{"CREATE TRIGGER failbank BEFORE INSERT ON QRXUSECV WHEN NEW.CVDEST = "
                                           "'FAILBANK' BEGIN SELECT RAISE(ABORT, 'injected'); END"};
        for (const std::string& sql : inject) ASSERT_EQ(rdx::Statement(c, sql).execute(), 0) << sql;
        c.commit();
        c.close();
    }
    ASSERT_EQ(get_cv_count(&before), 0);
    ASSERT_NO_FATAL_FAILURE(restart({"QRX_AUTOBKEND=" + dayOf(1, true)}, 2));
    diag = running.diagnosis();
    EXPECT_EQ(count(diag, "QRX9303I: QRX_AUTOBKEND is " + dayOf(1, true)), 1u);
    ASSERT_EQ(get_cv_count(&after), 0);
    EXPECT_EQ(after, before) << "no certificate lost";
    EXPECT_EQ(stored("CV000001", "2912", "C001").cv_status, 5) << "the rewrite was undone whole";
    EXPECT_EQ(stored("FAILBANK", "2912", "F001").cv_status, 3);
    {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        const std::string drop =
            zibol::test::usePostgres() ? "DROP TRIGGER failbank ON QRXUSECV" : "DROP TRIGGER failbank";
        ASSERT_EQ(rdx::Statement(c, drop).execute(), 0);
        c.commit();
        c.close();
    }

    // Days 3 and 4: a last day ahead, and one that is no date.
    ASSERT_NO_FATAL_FAILURE(restart({"QRX_AUTOBKEND=2069-12-31"}, 3));
    ASSERT_NO_FATAL_FAILURE(restart({"QRX_AUTOBKEND=2026-13-01"}, 4));
    diag = running.diagnosis();
    EXPECT_EQ(count(diag, "QRX9304I: QRX_AUTOBKEND is 2069-12-31"), 1u);
    EXPECT_EQ(count(diag, "QRX9305W: QRX_AUTOBKEND has the invalid value 2026-13-01"), 1u);
}

}  // namespace
