// The card reader, destination and user families on a fresh control database,
// and the pattern every family follows (told on the card readers): walks that
// go on until ended, the update read, term_use_sql, and the commit rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "zovfixture.h"

namespace {

class Readers : public zovtest::Tables {
protected:
    static rdr_tab1_s reader(const char* name, const char* number) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, number, std::strlen(number));
        std::memcpy(r.rdr_name, name, std::strlen(name));
        r.com_port = 2;
        r.tcp_port = 0;
        std::strcpy(r.rdr_host, "localhost");
        r.line_speed = 19200;
        std::memcpy(r.line_params, "\x07\x01\x02", 3);
        std::strcpy(r.rdr_descr, "default - rdr");
        r.rdr_var_8.length = 3;
        std::memcpy(r.rdr_var_8.data, "V8X", 3);
        return r;
    }
    static rdr_tab1_s nameOnly(const char* name) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, name, std::strlen(name));
        return r;
    }
    static dest_tab1_s destination(const char* dest) {
        dest_tab1_s d{};
        std::memcpy(d.dest, dest, 8);
        std::memcpy(d.dest_2, dest, 8);
        std::memcpy(d.rdr_nick, "READERA ", 8);
        std::memcpy(d.emitting_lt, "BANKBEBBAXXX", 12);
        d.priority = 'N';
        d.deliv_notif = '2';
        std::memcpy(d.obsol_period, "020", 3);
        std::memcpy(d.dest_ext_10, "EXTENSION1", 10);
        std::memcpy(d.dest_ext_3, "E3", 2);
        return d;
    }
    // A change of the caller's own on the process's connection, not committed.
    void changeOwnRow() {
        rdx::Statement mine("INSERT INTO QRXUSEUSR (USRID) VALUES ('MINE    ')");
        ASSERT_EQ(mine.execute(), 0);
    }
    long ownRows() {
        rdx::Statement st("SELECT COUNT(*) FROM QRXUSEUSR WHERE USRID = 'MINE    '");
        int32_t n = -1;
        if (st.selectRow() != 0 || st.column(1, &n) != 0) return -1;
        return n;
    }
};

}  // namespace

TEST_F(Readers, ARowOfNullsReadsAsTheDefaults) {
    ASSERT_EQ(direct.runScript("INSERT INTO TPZRDRTAB1 (RDRNAME) VALUES ('READERA ')"), 0);
    rdr_tab1_s r;
    std::memset(&r, 0x44, sizeof r);
    std::memcpy(r.rdr_name, "READERA ", 8);
    ASSERT_EQ(get_rdr_1(&r), 0);
    EXPECT_EQ(r.line_speed, 9600);
    EXPECT_EQ(std::memcmp(r.line_params, "\x08\x00\x00", 3), 0);
    EXPECT_EQ(r.com_port, 1);
    EXPECT_EQ(r.tcp_port, 0);
    EXPECT_EQ(r.rdr_var_8.length, 0);
    EXPECT_EQ(r.rdr_host[0], '\0');
    EXPECT_EQ(r.rdr_cv_data[645], '\0');
}

TEST_F(Readers, CertificateDataReadsBackAsItsFirst646Bytes) {
    rdr_tab1_s r = reader("READERA ", "000001");
    ASSERT_EQ(insert_rdr(&r), 0);
    std::string cv(700, 'c');
    for (int i = 0; i < 700; ++i) cv[i] = static_cast<char>('a' + i % 26);
    rdx::Statement set(direct, "UPDATE TPZRDRTAB1 SET RDRCVDATA = ?");
    ASSERT_EQ(set.bindVarchar(1, cv).execute(), 0);
    ASSERT_EQ(direct.commit(), 0);
    rdr_tab1_s back = nameOnly("READERA ");
    ASSERT_EQ(get_rdr_1(&back), 0);
    EXPECT_EQ(std::string(back.rdr_cv_data, 646), cv.substr(0, 646));
    EXPECT_EQ(std::string(back.rdr_type, 3), "SCR");
    EXPECT_EQ(back.line_speed, 19200);
    EXPECT_EQ(std::memcmp(back.line_params, "\x07\x01\x02", 3), 0);
    EXPECT_EQ(std::string(back.rdr_var_8.data, back.rdr_var_8.length), "V8X");
    EXPECT_STREQ(back.rdr_host, "localhost");
    EXPECT_STREQ(back.rdr_descr, "default - rdr");
    EXPECT_EQ(strnlen(back.row_stamp, sizeof back.row_stamp), 26u);
    EXPECT_EQ(insert_rdr(&r), RDX_SQL_DUPLICATE_KEY);
}

TEST_F(Readers, NumberWalkWithAnEmptyNumberGivesAllReadersInNumberOrder) {
    for (auto [name, number] : {std::pair{"READERB ", "000300"}, {"READERA ", "000100"}, {"READERC ", "000200"}}) {
        rdr_tab1_s r = reader(name, number);
        ASSERT_EQ(insert_rdr(&r), 0);
    }
    rdr_tab1_s r{};
    std::string order;
    for (long rc = get_rdr_no_GT(&r); rc == 0; rc = getnext_rdr_no_GT(&r)) order += std::string(r.rdr_no, 6) + " ";
    EXPECT_EQ(order, "000100 000200 000300 ");
    EXPECT_EQ(term_rdr_no_GT(), 0);
    short n = 0;
    EXPECT_EQ(get_rdr_count(&n), 0);
    EXPECT_EQ(n, 3);
}

TEST_F(Readers, AWalkNotEndedGoesOnAndAfterItsEndStartsAgain) {
    rdr_tab1_s a = reader("READERA ", "000001");
    ASSERT_EQ(insert_rdr(&a), 0);
    rdr_tab1_s r = nameOnly("READERA ");
    ASSERT_EQ(get_rdr(&r), 0);
    EXPECT_EQ(get_rdr(&r), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(get_rdr(&r), RDX_SQL_NOT_FOUND);  // not reopened
    EXPECT_EQ(term_rdr(), 0);
    EXPECT_EQ(get_rdr(&r), 0);
    EXPECT_EQ(term_rdr(), 0);
    EXPECT_EQ(term_rdr(), RDX_SQL_CURSOR_NOT_OPEN);
}

TEST_F(Readers, ASecondUpdateReadWithoutItsEndContinuesTheOldKey) {
    rdr_tab1_s a = reader("READERA ", "000001"), b = reader("READERB ", "000002");
    ASSERT_EQ(insert_rdr(&a), 0);
    ASSERT_EQ(insert_rdr(&b), 0);
    rdr_tab1_s r = nameOnly("READERA ");
    ASSERT_EQ(get_upd_rdr(&r), 0);
    rdr_tab1_s other = nameOnly("READERB ");
    EXPECT_EQ(get_upd_rdr(&other), RDX_SQL_NOT_FOUND);  // the next row of READERA, not READERB
    EXPECT_EQ(term_upd_rdr(), 0);

    ASSERT_EQ(get_upd_rdr(&r), 0);
    r.com_port = 4;
    std::strcpy(r.rdr_descr, "changed");
    EXPECT_EQ(upd_rdr(&r), 0);
    EXPECT_EQ(term_upd_rdr(), 0);
    rdr_tab1_s back = nameOnly("READERA ");
    ASSERT_EQ(get_rdr_1(&back), 0);
    EXPECT_EQ(back.com_port, 4);
    EXPECT_STREQ(back.rdr_descr, "changed");
    EXPECT_STRNE(back.row_stamp, r.row_stamp);

    EXPECT_EQ(delete_rdr(&back), 0);
    EXPECT_EQ(delete_rdr(&back), RDX_SQL_NOT_FOUND);
}

TEST_F(Readers, TermUseSqlClearsTheOpenCursorsOfEveryFamily) {
    rdr_tab1_s a = reader("READERA ", "000001");
    ASSERT_EQ(insert_rdr(&a), 0);
    rdr_tab1_s r = nameOnly("READERA ");
    ASSERT_EQ(get_rdr(&r), 0);
    ASSERT_EQ(get_upd_rdr(&r), 0);
    rdr_tab1_s all{};
    ASSERT_EQ(get_rdr_no_GT(&all), 0);
    EXPECT_EQ(term_use_sql(), 0);
    ASSERT_EQ(init_use_sql(), 0);
    EXPECT_EQ(term_rdr(), RDX_SQL_CURSOR_NOT_OPEN);
    EXPECT_EQ(term_upd_rdr(), RDX_SQL_CURSOR_NOT_OPEN);
    EXPECT_EQ(term_rdr_no_GT(), RDX_SQL_CURSOR_NOT_OPEN);
    EXPECT_EQ(get_rdr(&r), 0);  // opened afresh
    EXPECT_EQ(term_rdr(), 0);
}

TEST_F(Readers, StripEndingBlanksEmptiesAFieldOfBlanks) {
    char field[8];
    std::memcpy(field, "       ", 7);
    field[7] = '\0';
    strip_ending_blanks(field, 8);
    EXPECT_EQ(std::string(field, 8), std::string(8, '\0'));
    char kept[] = "ABC";
    strip_ending_blanks(kept, 4);
    EXPECT_STREQ(kept, "ABC");
}

TEST_F(Readers, AFailingReadByNumberIsTraced) {
    rdr_tab1_s r{};
    std::memcpy(r.rdr_no, "999999", 6);
    EXPECT_EQ(get_rdr_no_1(&r), RDX_SQL_NOT_FOUND);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "Error fetch into rdr_no_1; sqlerr=100");
}

TEST_F(Readers, AFailedReaderChangeIsRolledBackAFailedLtChangeIsNot) {
    rdr_tab1_s a = reader("READERA ", "000001");
    ASSERT_EQ(insert_rdr(&a), 0);
    changeOwnRow();
    ASSERT_EQ(ownRows(), 1);
    EXPECT_EQ(insert_rdr(&a), RDX_SQL_DUPLICATE_KEY);
    EXPECT_EQ(ownRows(), 0);  // rolled back with the failed insert

    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, "BANKBEBBA", 9);
    ASSERT_EQ(insert_lt(&lt), 0);
    changeOwnRow();
    EXPECT_EQ(insert_lt(&lt), RDX_SQL_DUPLICATE_KEY);
    EXPECT_EQ(ownRows(), 1);  // still in the caller's unit of work
    rdx::current().rollback();
}

TEST_F(Readers, DestinationWalksLeaveTheExtensionsZeroTheSingleReadGivesThem) {
    for (const char* d : {"BANKBEBB", "AAAABEBB"}) {
        dest_tab1_s r = destination(d);
        ASSERT_EQ(insert_dest(&r), 0);
    }
    dest_tab1_s dup = destination("BANKBEBB");
    EXPECT_EQ(insert_dest(&dup), RDX_SQL_DUPLICATE_KEY);

    dest_tab1_s r;
    std::memset(&r, 0x55, sizeof r);
    std::memcpy(r.dest, "BANKBEBB", 8);
    ASSERT_EQ(get_dest(&r), 0);
    EXPECT_EQ(std::string(r.emitting_lt, 12), "BANKBEBBAXXX");
    EXPECT_EQ(r.priority, 'N');
    EXPECT_EQ(std::string(r.dest_ext_10, 10), std::string(10, '\0'));
    EXPECT_EQ(std::string(r.dest_ext_3, 10), std::string(10, '\0'));
    EXPECT_EQ(term_dest(), 0);

    dest_tab1_s walk{};
    std::string order;
    for (long rc = get_dest_GT(&walk); rc == 0; rc = getnext_dest_GT(&walk)) {
        order += std::string(walk.dest, 8) + " ";
        EXPECT_EQ(walk.dest_ext_10[0], '\0');
    }
    EXPECT_EQ(order, "AAAABEBB BANKBEBB ");
    EXPECT_EQ(term_dest_GT(), 0);

    dest_tab1_s one;
    std::memset(&one, 0x55, sizeof one);
    std::memcpy(one.dest, "BANKBEBB", 8);
    ASSERT_EQ(get_dest_1(&one), 0);
    EXPECT_EQ(std::string(one.dest_ext_10, 10), "EXTENSION1");
    EXPECT_EQ(std::string(one.dest_ext_3, 10), std::string("E3") + std::string(8, '\0'));

    ASSERT_EQ(get_upd_dest(&one), 0);
    one.priority = 'U';
    EXPECT_EQ(upd_dest(&one), 0);
    EXPECT_EQ(term_upd_dest(), 0);
    EXPECT_EQ(text("SELECT PRIORITY FROM TPZDESTTAB1 WHERE DEST = 'BANKBEBB'"), "U");
}

TEST_F(Readers, AUserTextOf100CharactersReadsBackAsItsFirst80) {
    const std::string longText(100, 'u');
    rdx::Statement ins(direct, "INSERT INTO QRXUSEUSR (USRID, USRTEXT1, USRTEXT3) VALUES ('OPER1   ', ?, ?)");
    ASSERT_EQ(ins.bindVarchar(1, longText).bindVarchar(2, std::string(80, 'w')).execute(), 0);
    ASSERT_EQ(direct.commit(), 0);
    usr_tab1_s u{};
    std::memcpy(u.usr_id, "OPER1   ", 8);
    ASSERT_EQ(get_usr_1(&u), 0);
    EXPECT_EQ(std::string(u.usr_text_1, 80), longText.substr(0, 80));
    EXPECT_EQ(std::string(u.usr_text_3, 40), std::string(40, 'w'));
    EXPECT_EQ(u.usr_text_2[0], '\0');

    ASSERT_EQ(get_upd_usr(&u), 0);
    std::strcpy(u.usr_text_2, "second");
    EXPECT_EQ(upd_usr(&u), 0);
    EXPECT_EQ(text("SELECT USRTEXT2 FROM QRXUSEUSR"), "second");
    usr_tab1_s dup{};
    std::memcpy(dup.usr_id, "OPER1   ", 8);
    EXPECT_EQ(insert_usr(&dup), RDX_SQL_DUPLICATE_KEY);
}
