// The user records as the UFM server sees them, in a test's own control
// database: the check values (also of the installation's initial user and of
// rows changed with the sqlite3 command line), the user record check with the
// revoke counter, the product password digest, and the queue removal with its
// commit lock.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdx/fault.h"
#include "rdx/sqlcode.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "ufmclnt/ufmproto.h"
#include "ufmsrvr/qrxuglobal.h"
#include "ufmsrvr/userrec.h"
#include "userfix.h"

namespace {

using namespace std::chrono_literals;
using userfix::MsgType;
using userfix::User;

const char* const kPadding = "4711471147";

using zibol::test::slurp;

class UserRec : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        cntrl.create();
        ASSERT_EQ(UFMCreatePadding(kPadding), UFM_PW_OK);
        ASSERT_EQ(start_using_db("QRXCNTRL"), 0);
    }
    void TearDown() override {
        if (commit_locked()) {
            clear_commit_lock();
            rollback_changes();
        }
        stop_using_db();
        cntrl.close();
    }
    std::string trace() { return slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    std::string diag() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    int mismatch(const std::string& user, long* rc = nullptr) {
        int m = -1;
        long r = stFuCheckUserCrc(user.c_str(), &m);
        if (rc) {
            *rc = r;
        } else {
            EXPECT_EQ(r, 0) << user;
        }
        return m;
    }
    // Runs the sqlite3 command line on the control database (user ids and
    // queue names as stored: blank-padded to 8).
    void sqlite(const std::string& sql) {
        // On PostgreSQL the server's own command line does it.
        if (inst.pg()) {
            std::string out;
            ASSERT_TRUE(inst.pg()->psql("QRXCNTRL", sql, &out)) << sql << out;
            return;
        }
        zibol::test::Child c("/usr/bin/sqlite3", {cntrl.file(), sql});
        int status = -1;
        ASSERT_TRUE(c.wait(30s, &status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql << c.output();
    }

    User full() {
        User u;
        u.id = "clerk1";
        u.lt = "BANKBEBBXXXX";
        u.password = "Pr0duct-Pw";
        u.rights = {1234, 501, 402};
        u.queues = {{402, "QUEUEB"}, {402, "QUEUEA"}, {501, "QB"}};
        u.queues2 = {{402, "QUEUEA"}, {402, "QZ"}};
        u.msgTypes = {{"SWIFT", "CAT1", "103 202 ", std::string("M1"), 1}, {"SWIFT", "CAT0", "950 ", std::nullopt, 0},
                      {"FIN", "CAT9", "999 ", std::string("FF   "), 0}};
        return u;
    }

    userfix::ControlDb cntrl;
};

// The message-type rule that the server and the user administration share.
TEST(MessageTypeCheck, IsTakenOverTheUserIdAndEachRowsFieldsWithTheirZeroBytes) {
    const std::string filter = "2*      ", longFilter = "ABCDEFGHIJ", ignored = "XX";
    UFMMsgTypeCheck none("clerk");
    EXPECT_EQ(none.value(), 0);

    UFMMsgTypeCheck check("clerk");
    ASSERT_TRUE(check.add("SWIFT", "1", "103 199 ", nullptr, 0));
    ASSERT_TRUE(check.add("SWIFT", "2", "2*", &filter, 1));        // trailing blanks go
    ASSERT_TRUE(check.add("SWIFT", "3", "3*", &longFilter, 1));    // at most 8 characters
    ASSERT_TRUE(check.add("TELEX", "1", "ALL", &ignored, 0));      // only with include new
    std::string bytes;
    for (const char* field : {"clerk", "SWIFT", "1", "103 199 ", "", "0", "SWIFT", "2", "2*", "2*", "1", "SWIFT", "3",
                              "3*", "ABCDEFGH", "1", "TELEX", "1", "ALL", "", "0"}) {
        bytes += field;
        bytes.push_back('\0');
    }
    EXPECT_EQ(static_cast<int16_t>(check.value()), userfix::crc(bytes));
    EXPECT_EQ(check.value(), 0x4C09);

    // A row that would pass the limit is not taken; the value stays.
    EXPECT_FALSE(check.add("SWIFT", "4", std::string(UFM_MSGTYPE_CRC_LIMIT, '9'), nullptr, 0));
    EXPECT_EQ(check.value(), 0x4C09);
}

TEST_F(UserRec, RightValueOfRights501And1234IsTakenOverTheUserIdAZeroAndTheRightIds) {
    const unsigned char bytes[] = {0x75, 0x73, 0x65, 0x72, 0x00, 0x01, 0xF5, 0x04, 0xD2};
    crc_tab_init();
    EXPECT_EQ(calccrc(bytes, 1, sizeof bytes), 0xE2F9);
    User u{.id = "user", .rights = {1234, 501}};
    EXPECT_EQ(userfix::rightCrc(u), -7431);
    cntrl.add(u);
    uint16_t computed = 0;
    ASSERT_EQ(SqlGetRightCRC("user", &computed), 0);
    EXPECT_EQ(computed, 0xE2F9);
    EXPECT_EQ(cntrl.number("SELECT CRCRIGHT FROM QRXUSER WHERE USERID = ?", "user"), -7431);
    EXPECT_EQ(mismatch("user"), UFM_CRC_MATCH);
}

TEST_F(UserRec, TheInitialUserOfTheInstallationFillPassesTheCheckAndLogsOnWithItsPassword) {
    std::string work = inst.root() + "/work";
    std::filesystem::create_directories(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    zibol::test::Child fill(userfix::installed("bin/fillctrl"), {userfix::installed("samples/install"), "QRXCNTRL"},
                            {"QRX_INITIAL_PASSWORD=Init1-Pw"});
    int status = -1;
    ASSERT_TRUE(fill.wait(120s, &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fill.output();
    EXPECT_EQ(mismatch("zibol"), UFM_CRC_MATCH);
    EXPECT_EQ(check_user_record("zibol"), 0);
    EXPECT_EQ(check_user_psw_against_zbl("zibol", "Init1-Pw"), 0);
    EXPECT_EQ(check_user_psw_against_zbl("zibol", "zibol"), UFM_RC_WRONG_ZIBOL_PWD);
}

TEST_F(UserRec, RowsChangedOutsideTheUserAdministrationGiveTheNumberOfTheFirstValueThatDiffers) {
    cntrl.add(full());
    EXPECT_EQ(mismatch("clerk1"), UFM_CRC_MATCH);
    struct Case {
        const char* change;
        const char* undo;
        int expected;
    } cases[] = {
        {"UPDATE QRXUSER SET LTID = 'BANKDEFFXXXX' WHERE USERID = 'clerk1  '",
         "UPDATE QRXUSER SET LTID = 'BANKBEBBXXXX' WHERE USERID = 'clerk1  '", UFM_CRC_USER},
        {"INSERT INTO QRXRIGHT VALUES ('clerk1  ', 601, 6)", "DELETE FROM QRXRIGHT WHERE RIGHTID = 601", UFM_CRC_RIGHTS},
        {"DELETE FROM QRXQEUSR WHERE USERID = 'clerk1  ' AND QUEUENAME = 'QB      '",
         "INSERT INTO QRXQEUSR VALUES ('clerk1  ', 501, 'QB      ')", UFM_CRC_QUEUES},
        {"UPDATE QRXMSGT SET MSGTYPES = '103 ' WHERE CATID = 'CAT1'",
         "UPDATE QRXMSGT SET MSGTYPES = '103 202 ' WHERE CATID = 'CAT1'", UFM_CRC_MSGTYPES},
        {"UPDATE QRXMSGT SET FILTER = 'XX' WHERE CATID = 'CAT0'",  // a filter that does not count
         "UPDATE QRXMSGT SET FILTER = NULL WHERE CATID = 'CAT0'", UFM_CRC_MATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        sqlite(c.change);
        EXPECT_EQ(mismatch("clerk1"), c.expected);
        sqlite(c.undo);
        EXPECT_EQ(mismatch("clerk1"), UFM_CRC_MATCH);
    }
    long rc = 0;
    EXPECT_EQ(mismatch("nobody", &rc), UFM_CRC_MATCH);
    EXPECT_EQ(rc, UFM_RC_NO_USER_RECORD);
}

TEST_F(UserRec, MessageTypesBeyond4000BytesFailTheCheckWith8) {
    User u{.id = "mtuser"};
    u.msgTypes = {{"APP1", "CAT1", std::string(1980, 'a')}, {"APP1", "CAT2", std::string(1980, 'b')}};
    cntrl.add(u);
    EXPECT_EQ(mismatch("mtuser"), UFM_CRC_MATCH) << "3995 bytes fit";
    sqlite("INSERT INTO QRXMSGT VALUES ('mtuser  ', 'APP2', 'C', 'x', NULL, 0)");
    long rc = 0;
    mismatch("mtuser", &rc);
    EXPECT_EQ(rc, UFM_RC_ERROR);
    EXPECT_NE(diag().find("Buffer internally allocated is too small!"), std::string::npos) << diag();
}

TEST_F(UserRec, UserRecordCheckTellsMissingUnapprovedAndRevokedUsersApart) {
    cntrl.add(User{.id = "ok"});
    cntrl.add(User{.id = "added", .status = 3, .userRow = false});
    cntrl.add(User{.id = "placehld", .status = 4, .shadowRow = false});
    cntrl.add(User{.id = "revoked", .revoke = -1});
    cntrl.add(User{.id = "four", .revoke = 4});
    struct Case {
        const char* user;
        long expected;
    } cases[] = {{"ok", 0}, {"nobody", UFM_RC_NO_USER_RECORD}, {"added", UFM_RC_NOT_APPROVED},
                 {"placehld", UFM_RC_NOT_APPROVED}, {"revoked", UFM_RC_REVOKED}, {"four", 0}, {"OK", UFM_RC_NO_USER_RECORD}};
    for (const Case& c : cases) EXPECT_EQ(check_user_record(c.user), c.expected) << c.user;
    EXPECT_NE(diag().find("QRX4028E: User and function management refused the user added"), std::string::npos)
        << diag();
}

TEST_F(UserRec, AFifthFailedCheckRevokesTheUserAtItsNextRecordCheckForGood) {
    cntrl.add(User{.id = "tried", .revoke = 4});
    EXPECT_EQ(check_user_record("tried"), 0);
    increment_revoke_count("tried");
    EXPECT_EQ(cntrl.number("SELECT REVOKECOUNT FROM QRXUSER WHERE USERID = ?", "tried"), 5);
    EXPECT_EQ(check_user_record("tried"), UFM_RC_REVOKED);
    EXPECT_NE(diag().find("QRX0321W: The user tried is revoked"), std::string::npos) << diag();
    EXPECT_LT(cntrl.number("SELECT REVOKECOUNT FROM QRXUSER WHERE USERID = ?", "tried"), 0);
    increment_revoke_count("tried");
    EXPECT_LT(cntrl.number("SELECT REVOKECOUNT FROM QRXUSER WHERE USERID = ?", "tried"), 0)
        << "a further failure does not lift the mark";
    EXPECT_EQ(check_user_record("tried"), UFM_RC_REVOKED);
    reset_revoke_count("tried");
    EXPECT_EQ(check_user_record("tried"), 0) << "the administrator's reset";
}

TEST_F(UserRec, ProductPasswordMatchesOnlyTheWholeStoredDigest) {
    cntrl.add(User{.id = "nodigest"});
    cntrl.add(User{.id = "pwuser", .password = "Pr0duct-Pw"});
    EXPECT_EQ(check_user_psw_against_zbl("nodigest", "Pr0duct-Pw"), UFM_RC_NO_ZIBOL_PWD);
    EXPECT_NE(diag().find("QRX0319E: No product password is stored for the user nodigest"), std::string::npos);
    EXPECT_EQ(check_user_psw_against_zbl("pwuser", "Pr0duct-Pw"), 0);
    EXPECT_EQ(check_user_psw_against_zbl("pwuser", "Pr0duct-Px"), UFM_RC_WRONG_ZIBOL_PWD);
    EXPECT_EQ(check_user_psw_against_zbl("pwuser", ""), UFM_RC_WRONG_ZIBOL_PWD);
    EXPECT_NE(trace().find("Function: 'check_user_psw_against_zbl', User: 'pwuser', Psw: 'XXXXXXXX', calculated: "
                           "'XXXXXXXX', ZBL encry.: 'XXXXXXXX'"),
              std::string::npos)
        << trace();

    unsigned char d[UFM_DIGEST_LENGTH];
    ASSERT_EQ(CryptZibolPasswordDigest("pwuser", "Pr0duct-Pw", d), UFM_PW_OK);
    for (std::size_t stored : {std::size_t{8}, std::size_t{15}, std::size_t{0}}) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(rdx::Statement(cntrl.db, "UPDATE QRXUSRSD SET PASSWORD = ? WHERE USERID = 'pwuser  '")
                      .bindBlob(1, d, stored).execute(), 0);
        ASSERT_EQ(cntrl.db.commit(), 0);
        EXPECT_EQ(check_user_psw_against_zbl("pwuser", "Pr0duct-Pw"), UFM_RC_WRONG_ZIBOL_PWD);
        EXPECT_EQ(check_user_psw_against_zbl("pwuser", ""), UFM_RC_WRONG_ZIBOL_PWD);
    }

    ASSERT_EQ(reset_zibol_pwd("pwuser", d, sizeof d), 0);
    EXPECT_EQ(check_user_psw_against_zbl("pwuser", "Pr0duct-Pw"), 0);
    EXPECT_NE(trace().find("Set password for user 'pwuser' to 'XXXXXXXX'"), std::string::npos);
    std::string logs = trace() + diag();
    EXPECT_EQ(logs.find("Pr0duct-P"), std::string::npos);
    EXPECT_EQ(logs.find(std::string(reinterpret_cast<char*>(d), 6)), std::string::npos);
}

TEST_F(UserRec, QueueRemovalWaitsForTheRequesterAndRollbackBringsTheRowsBack) {
    User a = full();
    User b{.id = "clerk2", .queues = {{402, "QUEUEA"}, {403, "QUEUEA"}, {403, "QC"}}, .queues2 = {{402, "QUEUEA"}}};
    cntrl.add(a);
    cntrl.add(b);
    auto rows = [&](const std::string& user) {
        return cntrl.count("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ?", user) * 10 +
               cntrl.count("SELECT COUNT(*) FROM QRXQURSD WHERE USERID = ?", user);
    };
    ASSERT_EQ(rows("clerk1"), 32);
    ASSERT_EQ(rows("clerk2"), 31);

    ASSERT_EQ(del_queue_from_zibol("QUEUEA"), 0);
    EXPECT_TRUE(commit_locked());
    unsigned char d[UFM_DIGEST_LENGTH] = {1};
    EXPECT_EQ(reset_zibol_pwd("clerk1", d, sizeof d), UFM_RC_REMOVAL_PENDING);
    EXPECT_EQ(set_revoke_flag("clerk2"), UFM_RC_REMOVAL_PENDING);
    EXPECT_EQ(InitFlagsInUSE(), UFM_RC_REMOVAL_PENDING);
    EXPECT_EQ(commit_changes(), UFM_RC_ERROR);
    EXPECT_NE(trace().find("ERROR: commit fcn is locked"), std::string::npos);
    EXPECT_EQ(rows("clerk1"), 32) << "others do not see the uncommitted removal";

    clear_commit_lock();
    ASSERT_EQ(rollback_changes(), 0);
    EXPECT_EQ(rows("clerk1"), 32);
    EXPECT_EQ(rows("clerk2"), 31);
    EXPECT_EQ(mismatch("clerk1"), UFM_CRC_MATCH);
    EXPECT_EQ(cntrl.number("SELECT CRCQUEUE FROM QRXUSRSD WHERE USERID = ?", "clerk1"),
              userfix::queueCrc("clerk1", a.queues2));
    EXPECT_EQ(check_user_record("clerk2"), UFM_RC_REVOKED) << "the revocation asked under the lock is stored after it";
}

TEST_F(UserRec, QueueRemovalCommittedLeavesBothSetsWithoutTheQueueAndTheirNewValues) {
    User a = full();
    User b{.id = "clerk2", .queues = {{402, "QUEUEA"}, {403, "QUEUEA"}, {403, "QC"}}, .queues2 = {{402, "QUEUEA"}}};
    cntrl.add(a);
    cntrl.add(b);
    ASSERT_EQ(del_queue_from_zibol("QUEUEA"), 0);
    clear_commit_lock();
    ASSERT_EQ(commit_changes(), 0);
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQEUSR WHERE QUEUENAME = 'QUEUEA  ' AND USERID <> ?", ""), 0);
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQURSD WHERE QUEUENAME = 'QUEUEA  ' AND USERID <> ?", ""), 0);
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ?", "clerk1"), 2);
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ?", "clerk2"), 1);
    for (const User* u : {&a, &b}) {
        SCOPED_TRACE(u->id);
        auto keep = [](std::vector<std::pair<int32_t, std::string>> q) {
            std::erase_if(q, [](const auto& e) { return e.second == "QUEUEA"; });
            return q;
        };
        EXPECT_EQ(mismatch(u->id), UFM_CRC_MATCH);
        EXPECT_EQ(cntrl.number("SELECT CRCQUEUE FROM QRXUSER WHERE USERID = ?", u->id),
                  userfix::queueCrc(u->id, keep(u->queues)));
        EXPECT_EQ(cntrl.number("SELECT CRCQUEUE FROM QRXUSRSD WHERE USERID = ?", u->id),
                  userfix::queueCrc(u->id, keep(u->queues2)));
    }
}

TEST_F(UserRec, FailedChecksUnderTheCommitLockStillCountAndRevoke) {
    cntrl.add(User{.id = "guess", .queues = {{402, "QX"}}});
    ASSERT_EQ(del_queue_from_zibol("QX"), 0);
    for (int i = 0; i < 4; ++i) increment_revoke_count("guess");
    EXPECT_EQ(check_user_record("guess"), 0);
    increment_revoke_count("guess");
    EXPECT_EQ(check_user_record("guess"), UFM_RC_REVOKED);
    EXPECT_EQ(check_user_record("guess"), UFM_RC_REVOKED);
    clear_commit_lock();
    ASSERT_EQ(rollback_changes(), 0);
    EXPECT_LT(cntrl.number("SELECT REVOKECOUNT FROM QRXUSER WHERE USERID = ?", "guess"), 0);
    EXPECT_EQ(check_user_record("guess"), UFM_RC_REVOKED);
}

TEST_F(UserRec, InUseMarksAreFreedAndPlaceholdersRemovedAtTheStart) {
    cntrl.add(User{.id = "held"});
    cntrl.add(User{.id = "placehld", .status = 4, .shadowRow = false});
    cntrl.exec("UPDATE QRXUSER SET INUSE = 1");
    ASSERT_EQ(cntrl.db.commit(), 0);
    EXPECT_EQ(InitFlagsInUSE(), 0);
    EXPECT_EQ(cntrl.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "held"), 0);
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXUSER WHERE USERID = ?", "placehld"), 0);
    EXPECT_NE(trace().find("QRX0301I: 2 user records held in use were freed."), std::string::npos) << trace();
}

TEST_F(UserRec, TheLtIsReadAsStoredAndItsAbsenceIsEmpty) {
    cntrl.add(full());
    cntrl.add(User{.id = "nolt"});
    char lt[13] = "x";
    EXPECT_EQ(get_lt("clerk1", lt), 0);
    EXPECT_STREQ(lt, "BANKBEBBXXXX");
    EXPECT_EQ(get_lt("nolt", lt), 0);
    EXPECT_STREQ(lt, "");
    EXPECT_EQ(get_lt("nobody", lt), 100);
}

TEST_F(UserRec, QueueListsComeInTheirLayoutsWithinTheRoomGiven) {
    User u{.id = "lister", .rights = {101, 102, 402, 3301}};
    u.queues = {{101, "APIQ"}, {102, "APIQ"}, {102, "FULLQ"}, {402, "CQ2"}, {402, "CQ1"}, {3101, "CQ3"}};
    cntrl.add(u);
    long size = 0;
    ASSERT_EQ(SqlGetSizeOfQueueList("lister", 402, 9, &size), 0);
    EXPECT_EQ(size, 18);
    ASSERT_EQ(SqlGetSizeOfApiQueueList("lister", &size), 0);
    EXPECT_EQ(size, 18) << "a queue of both rights counts once";
    ASSERT_EQ(SqlGetSizeOfClientQueues("lister", &size), 0);
    EXPECT_EQ(size, 39);

    char buffer[64];
    long items = 0;
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(SqlGetQueueList("lister", 402, UFM_LIST_PACKED, buffer, sizeof buffer, &items), 0);
    EXPECT_EQ(items, 2);
    EXPECT_EQ(std::string(buffer, 8), std::string("CQ1\0CQ2\0", 8));
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(SqlGetQueueList("lister", 402, UFM_LIST_SLOTS, buffer, 17, &items), 0);
    EXPECT_EQ(items, 1) << "the second slot does not fit into 17 bytes";
    EXPECT_EQ(std::string(buffer, 10), std::string("CQ1\0\0\0\0\0\0x", 10));
    ASSERT_EQ(SqlGetApiQueueList("lister", buffer, sizeof buffer, &items), 0);
    EXPECT_EQ(items, 2);
    EXPECT_EQ(std::string(buffer, 11), std::string("APIQ\0FULLQ\0", 11));
    ASSERT_EQ(SqlGetClientQueues("lister", buffer, sizeof buffer, &items), 0);
    ASSERT_EQ(items, 3);
    const auto* records = reinterpret_cast<const UFMClientQueue*>(buffer);
    EXPECT_STREQ(records[0].queue, "CQ1");
    EXPECT_EQ(+records[0].right, 402);  // copies (+): the packed fields are unaligned
    EXPECT_STREQ(records[2].queue, "CQ3");
    EXPECT_EQ(+records[2].right, 3101);

    int held = -1;
    EXPECT_EQ(SqlCheckQueue("lister", 402, "CQ1", &held), 0);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(SqlCheckQueue("lister", 101, "CQ1", &held), 0);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(SqlCheckRight("lister", 3301, &held), 0);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(SqlCheckCompId("lister", 33, &held), 0);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(SqlCheckCompId("lister", 34, &held), 0);
    EXPECT_EQ(held, 0);
}

TEST_F(UserRec, DatabaseFailuresAreWrittenAndALostConnectionTellsTheProcessToEnd) {
    cntrl.add(User{.id = "ok"});
    // A commit that fails: its code, and message 4072 naming the database.
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, RDX_SQL_DISK_FULL, 1), 0);
    reset_revoke_count("ok");
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, RDX_SQL_DISK_FULL, 1), 0);
    EXPECT_EQ(set_revoke_flag("ok"), RDX_SQL_DISK_FULL);
    rdx::fault::clearCallResult(rdx::fault::Call::Commit);
    EXPECT_NE(diag().find("QRX4072E: The unit of work of the database QRXCNTRL could not be ended."),
              std::string::npos) << diag();
    EXPECT_EQ(check_user_record("ok"), 0) << "the failed commit changed nothing";
    EXPECT_EQ(QRXUGlobal::umBadDBError(), 0);

    ASSERT_EQ(rdx::fault::loseConnections("QRXCNTRL"), 0);
    EXPECT_EQ(check_user_record("ok"), UFM_RC_ERROR);
    EXPECT_EQ(QRXUGlobal::umBadDBError(), UFM_RC_SEVERE);
    EXPECT_NE(trace().find("SQL error inside function: check_user_record, sqlrc=-900"), std::string::npos);
}

TEST_F(UserRec, ADatabaseThatNeedsARestartIsRestartedAtTheConnect) {
    stop_using_db();
    ASSERT_EQ(rdx::fault::setRestartNeeded("QRXCNTRL", true), 0);
    EXPECT_EQ(start_using_db("QRXCNTRL"), 0);
    cntrl.add(User{.id = "ok"});
    EXPECT_EQ(check_user_record("ok"), 0);
}

TEST_F(UserRec, AQueueRemovalNobodyDecidedOnIsRolledBackWhenTheConnectionEnds) {
    cntrl.add(User{.id = "owner", .queues = {{402, "QX"}, {402, "QY"}}});
    ASSERT_EQ(del_queue_from_zibol("QX"), 0);
    increment_revoke_count("owner");
    EXPECT_EQ(stop_using_db(), 0);
    EXPECT_FALSE(commit_locked());
    EXPECT_EQ(cntrl.count("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ?", "owner"), 2);
    EXPECT_EQ(cntrl.number("SELECT REVOKECOUNT FROM QRXUSER WHERE USERID = ?", "owner"), 1);
    ASSERT_EQ(start_using_db("QRXCNTRL"), 0);
    EXPECT_EQ(mismatch("owner"), UFM_CRC_MATCH);
}

}  // namespace
