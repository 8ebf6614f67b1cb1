// The ZOV configuration families on a fresh control database: the work table
// walk, the ZOV definitions with their defaults, and the ZOV parameters with
// the secure transmission key stored as hexadecimal digits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "keyrec_testing.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "testsupport/child.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"

namespace {

using namespace std::chrono_literals;

class Params : public keyrectest::Database {
protected:
    void SetUp() override {
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
    }
    void TearDown() override {
        term_use_sql();
        keyrectest::Database::TearDown();
    }

    // The key column as the database's own shell shows it.
    std::string storedKeyByShell() {
        if (inst.pg()) {
            std::string out;
            if (!inst.pg()->psql("QRXCNTRL", "SELECT STK FROM QRXUSEPARAM", &out)) return "<no answer>";
            return out.substr(0, out.find('\n'));
        }
        std::string location;
        if (rdx::queryDatabaseConfig("QRXCNTRL", &location) != 0) return "<no database>";
        zibol::test::Child shell("/usr/bin/sqlite3", {location, "SELECT 'key=' || STK FROM QRXUSEPARAM"});
        if (!shell.started() || !shell.wait(20s)) return "<no answer>";
        std::string out = shell.output();
        std::size_t at = out.find("key=");
        return at == std::string::npos ? out : out.substr(at + 4, out.find('\n', at) - at - 4);
    }

    static use_tab1_s parameters() {
        use_tab1_s r{};
        for (int i = 0; i < 16; ++i) r.stk[i] = static_cast<unsigned char>(0x1F * i + 0x0A);
        std::memcpy(r.stk_kcv, "KCV12345", 8);
        std::memcpy(r.param_a, "AAAA", 4);
        std::memcpy(r.blacklist_date, "20240315", 8);
        r.param_text.length = 300;  // beyond its room
        std::memset(r.param_text.data, 'p', sizeof r.param_text.data);
        r.autostart_state.length = 300;  // limited to its 256
        std::memset(r.autostart_state.data, 's', sizeof r.autostart_state.data);
        std::memcpy(r.param_d, "DDDD", 4);
        return r;
    }
};

}  // namespace

TEST_F(Params, WorkTableWalkGivesTheRowsInKeyOrder) {
    ASSERT_EQ(direct.runScript("INSERT INTO QRXUSEPROCESS VALUES ('WKS2', 'QMSG2', 'QNAK2', 'QCMD2');"
                               "INSERT INTO QRXUSEPROCESS VALUES ('WKS1', NULL, 'QNAK1', 'QCMD1');"),
              0);
    use_wrk_s r;
    std::memset(&r, '#', sizeof r);
    r.key.text[0] = '\0';  // empty key: all rows
    ASSERT_EQ(get_wrk_GT(&r), 0);
    EXPECT_EQ(std::string(r.key.text, r.key.length), "WKS1");
    EXPECT_EQ(r.queue_rcv_m.length, 0);
    EXPECT_EQ(std::string(r.queue_rcv_m.text, 8), std::string(8, '\0'));
    EXPECT_EQ(std::string(r.queue_rcv_e.text, 8), "QNAK1###");  // the rest of the eight bytes stays
    EXPECT_EQ(r.queue_rcv_e.length, 5);
    EXPECT_EQ(std::string(r.unused.text, 8), "########");
    ASSERT_EQ(getnext_wrk(&r), 0);
    EXPECT_EQ(std::string(r.key.text, r.key.length), "WKS2");
    EXPECT_EQ(std::string(r.queue_rcv_c.text, r.queue_rcv_c.length), "QCMD2");
    EXPECT_EQ(getnext_wrk(&r), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(term_wrk(), 0);

    std::memcpy(r.key.text, "WKS1\0", 5);
    ASSERT_EQ(get_wrk_GT(&r), 0);
    EXPECT_EQ(std::string(r.key.text, r.key.length), "WKS2");
    EXPECT_EQ(term_wrk(), 0);
}

TEST_F(Params, DefinitionsKeepTheirDefaultsForNullColumns) {
    use_tab0_s r;
    std::memset(&r, 0x11, sizeof r);
    const use_tab0_s before = r;
    EXPECT_EQ(get_tab0(&r), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);

    ASSERT_EQ(direct.runScript("INSERT INTO QRXUSEDEF (KEYCERTCENTER, CARDMGMTCENTER) VALUES ('BANKBEBBXCKC', 'ABCDEF')"), 0);
    ASSERT_EQ(get_tab0(&r), 0);
    EXPECT_EQ(std::string(r.dest_ckc, 12), "BANKBEBBXCKC");
    EXPECT_EQ(std::string(r.dest_cmc, 12), "ABCDEFCAACMC");  // only the start of its default
    EXPECT_EQ(std::string(r.dest_sup1, 12), "SWHQNLNAAXXX");
    EXPECT_EQ(r.cv_max_expiry, 5);
    EXPECT_EQ(r.bke_time_out, 7);
    EXPECT_EQ(r.cv_time_out, 7);
    EXPECT_EQ(r.bke_start, 5);
    EXPECT_EQ(std::memcmp(r.unfilled, before.unfilled, 2), 0);
}

TEST_F(Params, KeyIsStoredAsUpperCaseHexadecimalAndReadBack) {
    use_tab1_s r = parameters();
    ASSERT_EQ(insert_tab1(&r), 0);
    EXPECT_EQ(storedKeyByShell(), "0A29486786A5C4E30221405F7E9DBCDB");
    EXPECT_EQ(count("SELECT LENGTH(PARAMTEXT) FROM QRXUSEPARAM"), 288);
    EXPECT_EQ(count("SELECT LENGTH(AUTOSTART) FROM QRXUSEPARAM"), 256);

    use_tab1_s back{};
    ASSERT_EQ(get_tab1_1(&back), 0);
    EXPECT_EQ(std::memcmp(back.stk, r.stk, 16), 0);
    EXPECT_EQ(std::string(back.stk_kcv, 8), "KCV12345");
    EXPECT_EQ(std::string(back.param_a, 8), "AAAA    ");
    EXPECT_EQ(back.param_text.length, 288);
    EXPECT_EQ(back.autostart_state.length, 256);
    EXPECT_EQ(std::string(back.param_d, 4), "DDDD");
    EXPECT_EQ(std::string(back.param_b, 8), "        ");  // an empty field is written as blanks

    // The update read and its rewrite.
    use_tab1_s upd{};
    ASSERT_EQ(get_upd_tab1(&upd), 0);
    for (unsigned char& b : upd.stk) b = static_cast<unsigned char>(~b);
    upd.param_text.length = 10;
    EXPECT_EQ(upd_tab1(&upd), 0);
    EXPECT_EQ(term_upd_tab1(), 0);
    EXPECT_EQ(storedKeyByShell(), "F5D6B798795A3B1CFDDEBFA081624324");
    use_tab1_s again{};
    ASSERT_EQ(get_tab1_1(&again), 0);
    EXPECT_EQ(std::memcmp(again.stk, upd.stk, 16), 0);
    EXPECT_EQ(again.param_text.length, 10);
}

TEST_F(Params, AKeyColumnThatIsNotHexadecimalIsRefused) {
    use_tab1_s r = parameters();
    ASSERT_EQ(insert_tab1(&r), 0);
    for (const char* stored : {"0a29486786a5c4e30221405f7e9dbcdb", "0A29486786A5C4E30221405F7E9DBCD",
                               "0A29486786A5C4E3 221405F7E9DBCDB", "ZZ29486786A5C4E30221405F7E9DBCDB"}) {
        SCOPED_TRACE(stored);
        rdx::Statement set(direct, "UPDATE QRXUSEPARAM SET STK = ?");
        ASSERT_EQ(set.bindVarchar(1, stored).execute(), 0);
        ASSERT_EQ(direct.commit(), 0);
        use_tab1_s out;
        std::memset(&out, 0x33, sizeof out);
        const use_tab1_s before = out;
        EXPECT_EQ(get_tab1_1(&out), USE_STK_INVALID);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
        EXPECT_EQ(get_upd_tab1(&out), USE_STK_INVALID);
        EXPECT_EQ(std::memcmp(out.stk, before.stk, 16), 0);
        term_upd_tab1();
    }

    // A null key column changes none of the bytes.
    ASSERT_EQ(direct.runScript("UPDATE QRXUSEPARAM SET STK = NULL"), 0);
    use_tab1_s out;
    std::memset(&out, 0x33, sizeof out);
    ASSERT_EQ(get_tab1_1(&out), 0);
    EXPECT_EQ(out.stk[0], 0x33);
    EXPECT_EQ(out.stk[15], 0x33);
}
