// The certificate family on a fresh control database: its three walks and
// their common next and end, the rewrite of exactly five columns, the data's
// length, and the invalidation of a reader's certificates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rdx/fault.h"
#include "rdx/sqlcode.h"
#include "usetabls/certs.h"
#include "zovfixture.h"

namespace {

class Certs : public zovtest::Tables {
protected:
    static cv_tab2_s cert(const char* dest, const char* id1, const char* reader) {
        cv_tab2_s c{};
        std::memcpy(c.cv_dest, dest, 8);
        std::memcpy(c.cv_id_1, id1, 4);
        std::memcpy(c.cv_id_2, "???1", 4);
        std::memcpy(c.cv_req_ref, "l001  ", 6);
        std::memcpy(c.cv_rdr_no, reader, 6);
        c.cv_status = 7;
        std::strcpy(c.cv_status_text, "AWAIT MT087");
        std::memcpy(c.cv_date, "240315", 6);
        std::strcpy(c.cv_data, "0123456789");
        return c;
    }
    void add(const char* dest, const char* id1, const char* reader = "000001") {
        cv_tab2_s c = cert(dest, id1, reader);
        ASSERT_EQ(insert_cv(&c), 0);
    }
};

}  // namespace

TEST_F(Certs, NextContinuesTheDestinationWalkBeforeTheWalkOverAll) {
    add("BANKBEBB", "0001");
    add("BANKBEBB", "0002");
    add("AAAABEBB", "0001");
    cv_tab2_s all{}, mine = cert("BANKBEBB", "", "");
    ASSERT_EQ(get_cv_ALL(&all), 0);
    EXPECT_EQ(std::string(all.cv_dest, 8), "AAAABEBB");
    ASSERT_EQ(get_cv(&mine), 0);
    EXPECT_EQ(std::string(mine.cv_id_1, 4), "0001");
    ASSERT_EQ(getnext_cv(&mine), 0);
    EXPECT_EQ(std::string(mine.cv_dest, 8) + std::string(mine.cv_id_1, 4), "BANKBEBB0002");
    EXPECT_EQ(getnext_cv(&mine), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(term_cv(), 0);

    cv_tab2_s none;
    std::memset(&none, 0x77, sizeof none);
    const cv_tab2_s before = none;
    EXPECT_EQ(getnext_cv(&none), 0);  // no walk open
    EXPECT_EQ(std::memcmp(&none, &before, sizeof none), 0);
}

TEST_F(Certs, AfterTheWalkOverAllEndedItStartsAgainFromTheFirst) {
    add("BANKBEBB", "0001");
    add("BANKBEBB", "0002");
    cv_tab2_s c{};
    ASSERT_EQ(get_cv_ALL(&c), 0);
    ASSERT_EQ(getnext_cv_ALL(&c), 0);
    EXPECT_EQ(getnext_cv_ALL(&c), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(term_cv(), 0);
    ASSERT_EQ(get_cv_ALL(&c), 0);
    EXPECT_EQ(std::string(c.cv_id_1, 4), "0001");
    EXPECT_EQ(term_cv(), 0);
}

TEST_F(Certs, DataIsWrittenUpToItsTerminatorOrAll288Bytes) {
    cv_tab2_s c = cert("BANKBEBB", "0001", "000001");
    ASSERT_EQ(insert_cv(&c), 0);
    EXPECT_EQ(count("SELECT LENGTH(CVDATA) FROM QRXUSECV"), 10);
    cv_tab2_s full = cert("BANKBEBB", "0002", "000001");
    std::memset(full.cv_data, 'd', sizeof full.cv_data);
    ASSERT_EQ(insert_cv(&full), 0);
    EXPECT_EQ(count("SELECT LENGTH(CVDATA) FROM QRXUSECV WHERE CVID1 = '0002'"), 288);
    cv_tab2_s back = cert("BANKBEBB", "0002", "");
    ASSERT_EQ(get_cv_1(&back), 0);
    EXPECT_EQ(std::string(back.cv_data, 288), std::string(288, 'd'));
    EXPECT_EQ(insert_cv(&full), RDX_SQL_DUPLICATE_KEY);
}

TEST_F(Certs, RewriteChangesExactlyItsFiveColumns) {
    add("BANKBEBB", "0001");
    const std::string before = text("SELECT CVREQREF || CVRDRNO || CVDATA FROM QRXUSECV");
    cv_tab2_s c = cert("BANKBEBB", "0001", "");
    ASSERT_EQ(get_upd_cv(&c), 0);
    std::memcpy(c.cv_id_2, "0042", 4);
    std::memcpy(c.cv_data_8, "DATA8888", 8);
    c.cv_status = 3;
    std::strcpy(c.cv_status_text, "valid");
    std::memcpy(c.cv_date, "240401", 6);
    std::memcpy(c.cv_req_ref, "l999  ", 6);
    std::memcpy(c.cv_rdr_no, "999999", 6);
    std::strcpy(c.cv_data, "other data");
    EXPECT_EQ(upd_cv(&c), 0);
    EXPECT_EQ(term_upd_cv(), 0);
    EXPECT_EQ(text("SELECT CVID2 || CVDATA8 || CVSTATUS || CVSTATUSTEXT || CVDATE FROM QRXUSECV"),
              "0042DATA88883valid240401");
    EXPECT_EQ(text("SELECT CVREQREF || CVRDRNO || CVDATA FROM QRXUSECV"), before);
}

TEST_F(Certs, InvalidationSetsStatusAndTextOnAllCertificatesOfTheReader) {
    add("BANKBEBB", "0001", "000001");
    add("BANKBEBB", "0002", "000001");
    add("BANKBEBB", "0003", "000002");
    char none[] = "000009", reader[] = "000001", archived[] = "archived";
    const std::string before = text("SELECT group_concat(CVSTATUS || CVSTATUSTEXT) FROM QRXUSECV");
    EXPECT_EQ(SqlInvalidateCVs(none, 5, archived), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(text("SELECT group_concat(CVSTATUS || CVSTATUSTEXT) FROM QRXUSECV"), before);
    EXPECT_EQ(SqlInvalidateCVs(reader, 5, archived), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXUSECV WHERE CVSTATUS = 5 AND CVSTATUSTEXT = 'archived'"), 2);
    short n = 0;
    EXPECT_EQ(get_cv_count(&n), 0);
    EXPECT_EQ(n, 3);
    cv_tab2_s r{};
    std::memcpy(r.cv_rdr_no, "000001", 6);
    EXPECT_EQ(del_cv_all(&r), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXUSECV"), 1);
}

// A reader's certificates are rebuilt in one unit of work: the rows that wait
// for an answer stay, and a failure anywhere leaves the former rows.
TEST_F(Certs, ReplacingAReadersCertificatesKeepsPendingRowsAndIsUndoneWhole) {
    const auto withStatus = [](const char* dest, const char* id1, const char* reader, int16_t status) {
        cv_tab2_s c = cert(dest, id1, reader);
        c.cv_status = status;
        return c;
    };
    for (const cv_tab2_s& c : {withStatus("BANKBEBB", "2512", "000001", 3), withStatus("BANKBEBB", "2606", "000001", 7),
                               withStatus("BANKDEFF", "2606", "000001", 8), withStatus("BANKFRPP", "2606", "000002", 3)}) {
        cv_tab2_s row = c;
        ASSERT_EQ(insert_cv(&row), 0);
    }
    // Every row as destination, expiry, reader and status, in key order.
    const auto all = [] {
        std::string out;
        cv_tab2_s c{};
        for (long sql = get_cv_ALL(&c); sql == 0; sql = getnext_cv(&c))
            out += std::string(c.cv_dest, 8) + std::string(c.cv_id_1, 4) + std::string(c.cv_rdr_no, 6) +
                   std::to_string(c.cv_status) + " ";
        term_cv();
        return out;
    };
    const std::string before = all();
    ASSERT_EQ(before.size(), 4u * 20);
    const cv_tab2_s fresh[] = {withStatus("BANKBEBB", "2606", "000001", 3), withStatus("BANKBEBB", "2701", "000001", 3),
                               withStatus("BANKNL2A", "2606", "000001", 5)};

    // The commit fails: nothing of the unit stays.
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, RDX_SQL_SYSTEM_ERROR, 1), 0);
    EXPECT_EQ(SqlReplaceReaderCVs("000001", fresh, 3), RDX_SQL_SYSTEM_ERROR);
    rdx::fault::clearCallResult(rdx::fault::Call::Commit);
    EXPECT_EQ(all(), before);

    // An insert fails after the delete (another reader holds the certificate).
    const cv_tab2_s taken[] = {fresh[1], withStatus("BANKFRPP", "2606", "000001", 3)};
    EXPECT_EQ(SqlReplaceReaderCVs("000001", taken, 2), RDX_SQL_DUPLICATE_KEY);
    EXPECT_EQ(all(), before);

    EXPECT_EQ(SqlReplaceReaderCVs("000001", fresh, 3), 0);
    EXPECT_EQ(all(), "BANKBEBB26060000017 BANKBEBB27010000013 BANKDEFF26060000018 BANKFRPP26060000023 "
                     "BANKNL2A26060000015 ");
}
