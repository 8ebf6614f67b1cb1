// The user administration's database layer on a test's control database: the
// record-in-use lock (also between two administrators' processes), the read
// for update with its check values, the first eye, the second eye and what
// the UFM server's functions see before and after, the deletion, the
// rollback of a failed approval and the message-type text.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../../ctltables/ctltabls/tests/btdaemon.h"
#include "../../ufmsrvr/tests/userfix.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "ufmclnt/ufmproto.h"
#include "ufmclnt/cryptpw.h"
#include "ufmsrvr/userrec.h"
#include "useradm/details.h"
#include "usrclss/mtypes.h"
#include "useradm/userdata.h"

namespace {

using namespace std::chrono_literals;

using zibol::test::slurp;

// Builds a right entry as the rights dialog would hold it. A plain right keeps a null queue list;
// the other kinds get a list of their own even when no queue is given. The fixture's TearDown
// frees it.
RightEntry right(int16_t number, int16_t kind, std::vector<std::string> queues = {}) {
    RightEntry r{};
    r.right = number;
    r.kind = kind;
    std::snprintf(r.text, sizeof r.text, "Right %d", number);
    if (kind != UA_KIND_PLAIN) {
        r.rightQueues = xvt_slist_create();
        for (const std::string& q : queues) xvt_slist_add_sorted(r.rightQueues, q.c_str(), 0, true, true);
    }
    return r;
}

// The elements carry just the addresses of the entries, which stay with the fixture. save()
// destroys such a list after use and the same entries serve the next call.
GkSList* listOf(const std::vector<RightEntry*>& rights) {
    GkSList* l = xvt_slist_create();
    for (RightEntry* r : rights) xvt_slist_add_at_elt(l, nullptr, r->text, reinterpret_cast<long>(r));
    return l;
}

// Fixture for the database layer. It holds four rights that can be given to a user, and save()
// plays the first administrator; the small readers below show what the tables and the UFM server's
// functions make of it.
class UserData : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        bttest::installSelfDaemon();
        cntrl.create();
        // The padding must exist before a password digest is made, and the CRC table before a
        // check value is computed; the save and approval tests depend on both.
        ASSERT_EQ(UFMCreatePadding("1357913579"), UFM_PW_OK);
        crc_tab_init();
        ASSERT_EQ(SqlStartUsingDb("QRXCNTRL"), 0);
        ASSERT_EQ(AsyInitUfmSema(), 0);
    }
    // Takes down in the reverse order of SetUp: first the semaphore, then the program's database
    // access, then the control database.
    void TearDown() override {
        AsyCloseUfmSema();
        SqlStopUsingDb();
        cntrl.close();
        for (RightEntry* r : {&r402, &r501, &r1234, &r2101}) {
            xvt_slist_destroy(r->rightQueues);
            xvt_slist_destroy(r->editedQueues);
            // The message types a save read for a right, as the program frees them.
            if (r->applList) {
                // The selections hang on the application list, so they are freed first, while the
                // list that leads to them still exists.
                FreeSelections(r->applList);
                FreeGXTApplList(r->applList);
            }
        }
    }
    // A change made outside the program, committed.
    void exec(const std::string& sql) {
        cntrl.exec(sql);
        // The program works over a connection of its own and sees the change only after this
        // commit. User ids in such SQL are written with blanks up to 8 characters, as the columns
        // hold them.
        ASSERT_EQ(cntrl.db.commit(), 0);
    }
    std::string diag() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }

    // The administrator's work on one user: lock, read, update with the
    // rights of current (the others of the four available), unlock.
    long save(const std::string& user, const std::vector<RightEntry*>& current, const std::string& lt = "",
              int* statusBefore = nullptr) {
        // Goes through lock, read, update and unlock in the order the program needs. It returns
        // the first error, or 0 when the unlock succeeded as well. A refused lock returns at once,
        // since there is nothing to give back.
        UserListEntry e{};
        long rc = SqlLockUserRecord(user.c_str(), &e);
        if (rc != 0) return rc;
        UserDetailRecord rec{};
        std::snprintf(rec.userId, sizeof rec.userId, "%s", user.c_str());
        rc = SqlGetUserRecord(&rec);
        // A user without a row is no error here, because a first save creates him. Any other read
        // result is raised by 1000, so that a failed test tells it from an error of the lock or
        // the update.
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) return 1000 + rc;
        // The status is handed out before the update, so the caller sees what the user was before
        // this save and not what the save made of him.
        if (statusBefore) *statusBefore = rec.status;
        std::snprintf(rec.lt, sizeof rec.lt, "%s", lt.c_str());
        std::vector<RightEntry*> available;
        // The rights are told apart by address, so current must point to the fixture's own
        // entries. Together the two lists hold each of the four rights once.
        for (RightEntry* r : {&r402, &r501, &r1234, &r2101})
            if (std::find(current.begin(), current.end(), r) == current.end()) available.push_back(r);
        // The entries are shared by all saves of a test, so a change flag left from the last save
        // is cleared and does not count for this one.
        for (RightEntry* r : {&r402, &r501, &r1234, &r2101}) r->queuesChanged = r->msgTypesChanged = 0;
        GkSList* cur = listOf(current);
        GkSList* avail = listOf(available);
        rc = SqlUpdateUserRecord(&rec, "admin1", cur, avail);
        xvt_slist_destroy(cur);
        xvt_slist_destroy(avail);
        FreeUserRights(&rec);
        // The unlock also runs after a failed update, so the user is not left marked as in use.
        // The update's error is the one returned.
        long unlocked = SqlUnlockUserRecord(user.c_str());
        return rc != 0 ? rc : unlocked;
    }
    int status(const std::string& user) { return cntrl.number("SELECT STATUS FROM QRXUSER WHERE USERID = ?", user); }
    int rows(const std::string& table, const std::string& user) {
        return cntrl.count("SELECT COUNT(*) FROM " + table + " WHERE USERID = ?", user);
    }
    // The start value -1 is no result of the check, so a call that fails to fill it is noticed.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    int serverMismatch(const std::string& user) {
        int m = -1;
        EXPECT_EQ(stFuCheckUserCrc(user.c_str(), &m), 0) << user;
        return m;
    }
    int serverHolds(const std::string& user, int32_t number) {
        int held = -1;
        EXPECT_EQ(SqlCheckRight(user.c_str(), number, &held), 0);
        return held;
    }

    userfix::ControlDb cntrl;
    // The four rights cover the three kinds: 402 with two queues, 501 and 1234 plain, 2101 with
    // message types and one queue.
    RightEntry r402 = right(402, UA_KIND_QUEUES, {"SWIN", "USERIN"});
    RightEntry r501 = right(501, UA_KIND_PLAIN);
    RightEntry r1234 = right(1234, UA_KIND_PLAIN);
    RightEntry r2101 = right(2101, UA_KIND_MSGTYPES, {"SWOUT"});
};

TEST_F(UserData, AMemberWithoutARowGetsAPlaceholderThatAnUnlockWithoutSaveRemoves) {
    UserListEntry e{};
    ASSERT_EQ(SqlLockUserRecord("newbie", &e), 0);
    EXPECT_EQ(e.status, UA_STATUS_UNDEFINED);
    // The lock has written a row with status 4 for the new member, because the in-use mark needs a
    // row to stand in.
    EXPECT_EQ(status("newbie"), UA_STATUS_UNDEFINED);
    EXPECT_EQ(cntrl.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "newbie"), 1);
    // The mark is set, so a second lock, in this program too, is refused.
    EXPECT_EQ(SqlLockUserRecord("newbie", &e), UA_RC_IN_USE);
    ASSERT_EQ(SqlUnlockUserRecord("newbie"), 0);
    // The placeholder was never saved, so the unlock deletes it and does not merely clear the
    // mark.
    EXPECT_EQ(rows("QRXUSER", "newbie"), 0);
    // Unlocking a user without a row does nothing.
    EXPECT_EQ(SqlUnlockUserRecord("newbie"), 0);

    // Saved before the unlock, the user stays with status 3 and the mark cleared.
    ASSERT_EQ(save("newbie", {&r501}), 0);
    EXPECT_EQ(status("newbie"), UA_STATUS_ADDED);
    EXPECT_EQ(cntrl.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "newbie"), 0);
}

TEST_F(UserData, TwoAdministratorsProcessesAreKeptOffTheSameUser) {
    std::string probe = zibol::test::helperPath("useradm_probe");
    zibol::test::Child a(probe, {"lock"}), b(probe, {"lock"});
    // Each probe has to report that it is ready before it gets a command, so the order of the two
    // locks is settled by the test and not by the start of the processes.
    ASSERT_TRUE(a.waitForOutput("ready\n", 20s)) << a.output();
    ASSERT_TRUE(b.waitForOutput("ready\n", 20s)) << b.output();
    a.send("lock clerk");
    ASSERT_TRUE(a.waitForOutput("rc=0 status=4\n", 20s)) << a.output();
    // A's mark is committed: another connection sees it.
    EXPECT_EQ(cntrl.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "clerk"), 1);
    b.send("lock clerk");
    // The probe prints 17 for the refused lock, and the status stays -1 because no record was
    // handed over. The mark of A is untouched by the attempt.
    ASSERT_TRUE(b.waitForOutput("rc=17 status=-1\n", 20s)) << b.output();
    EXPECT_EQ(cntrl.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "clerk"), 1);
    a.send("unlock clerk");
    // The search cannot be met by the answer to the lock: that line goes on with a blank and the
    // status after rc=0, while here the line ends directly.
    ASSERT_TRUE(a.waitForOutput("rc=0\n", 20s)) << a.output();
    b.send("lock clerk");
    ASSERT_TRUE(b.waitForOutput("rc=0 status=4\n", 20s)) << b.output();
    b.send("unlock clerk");
    ASSERT_TRUE(b.waitForOutput("rc=0\n", 20s)) << b.output();
    EXPECT_EQ(rows("QRXUSER", "clerk"), 0);
}

// A mark whose holder ended without taking it back (killed, crashed) is taken
// over by the next administrator: the kernel frees the holder's lock with the
// process, not only a start of the UFM process.
TEST_F(UserData, AMarkWhoseHolderHasEndedIsTakenOver) {
    std::string probe = zibol::test::helperPath("useradm_probe");
    {
        zibol::test::Child a(probe, {"lock"});
        ASSERT_TRUE(a.waitForOutput("ready\n", 20s)) << a.output();
        a.send("lock clerk");
        ASSERT_TRUE(a.waitForOutput("rc=0 status=4\n", 20s)) << a.output();
        UserListEntry e{};
        EXPECT_EQ(SqlLockUserRecord("clerk", &e), UA_RC_IN_USE) << "its holder lives";
        // SIGKILL cannot be caught, so the probe has no chance to clear its mark. The wait makes
        // sure that the process is gone, and its kernel lock with it, before the next attempt.
        a.kill(SIGKILL);
        int st = 0;
        ASSERT_TRUE(a.wait(20s, &st));
    }
    // The mark is a committed value in the table and outlives its holder. It alone therefore does
    // not prove that the user is in use; the lock held by a living process does.
    EXPECT_EQ(cntrl.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "clerk"), 1) << "the mark is left";
    UserListEntry e{};
    EXPECT_EQ(SqlLockUserRecord("clerk", &e), 0);
    // The takeover is a full lock: the same call that has just succeeded is now refused, in this
    // very process.
    EXPECT_EQ(SqlLockUserRecord("clerk", &e), UA_RC_IN_USE) << "now this process holds it";
    EXPECT_EQ(SqlUnlockUserRecord("clerk"), 0);
    EXPECT_EQ(rows("QRXUSER", "clerk"), 0);
}

TEST_F(UserData, TheInitialUserOfTheFillReadsWithoutMismatch) {
    std::string work = inst.root() + "/work";
    std::filesystem::create_directories(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // Runs the installed fill program on the sample data, with the new work directory as its
    // current directory and the initial password passed in the environment.
    zibol::test::Child fill(userfix::installed("bin/fillctrl"), {userfix::installed("samples/install"), "QRXCNTRL"},
                            {"QRX_INITIAL_PASSWORD=Init1-Pw"});
    int st = -1;
    ASSERT_TRUE(fill.wait(120s, &st));
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << fill.output();
    UserDetailRecord rec{};
    std::strcpy(rec.userId, "zibol");
    // The result 0 covers the check values too, since a mismatch would come back as a code of its
    // own. The rows written by the fill program therefore agree with what this layer computes.
    EXPECT_EQ(SqlGetUserRecord(&rec), 0);
    EXPECT_EQ(rec.status, UA_STATUS_APPROVED);
    std::vector<int> held;
    for (const UserRightNode* n = rec.rights; n; n = n->next) held.push_back(n->right);
    // The comparison also fixes the order: the rights come back in rising order, and the count
    // field agrees with the length of the chain.
    EXPECT_EQ(held, (std::vector<int>{501, 502, 503, 505}));
    EXPECT_EQ(rec.rightCount, 4);
    FreeUserRights(&rec);
}

TEST_F(UserData, RightValueOfRights501And1234) {
    // The group columns are 12 and 5, the numbers divided by 100. The larger right is inserted
    // first.
    for (int32_t r : {1234, 501})
        exec("INSERT INTO QRXRGHSD VALUES ('user    ', " + std::to_string(r) + ", " + std::to_string(r / 100) + ")");
    uint16_t crc = 0;
    ASSERT_EQ(stSqlGetRightCRC("user", &crc), 0);
    // The expected value is a literal, not computed here. A change to the calculation fails at
    // this place, and such a change would also turn the check values already stored into
    // mismatches.
    EXPECT_EQ(crc, 0xE2F9);
}

TEST_F(UserData, RowsChangedOutsideTheProgramGiveTheHighestMismatchAndAllAreLogged) {
    // The user is saved through the program first, so his check values are right and each later
    // mismatch comes from the rows added by hand.
    ASSERT_EQ(save("clerk", {&r402, &r501}, "BANKDEFFAXXX"), 0);
    UserDetailRecord rec{};
    std::strcpy(rec.userId, "clerk");
    EXPECT_EQ(SqlGetUserRecord(&rec), 0);
    EXPECT_STREQ(rec.lt, "BANKDEFFAXXX");
    FreeUserRights(&rec);

    exec("INSERT INTO QRXRGHSD VALUES ('clerk   ', 601, 6)");
    EXPECT_EQ(SqlGetUserRecord(&rec), UA_RC_RIGHT_CRC);
    EXPECT_NE(diag().find("Right CRC Error detected for user < clerk >"), std::string::npos);
    // The read builds the chain of rights even when it reports a mismatch, so it has to be freed
    // after each call before the record is used again.
    FreeUserRights(&rec);

    exec("UPDATE QRXUSRSD SET LTID = 'BANKDEFFBXXX' WHERE USERID = 'clerk   '");
    exec("INSERT INTO QRXQURSD VALUES ('clerk   ', 402, 'HACKQ   ')");
    // Three mismatches exist by now, the right added before and the new LT and queue. The return
    // value can name one, the queue; the log has to name the others.
    EXPECT_EQ(SqlGetUserRecord(&rec), UA_RC_QUEUE_CRC);
    EXPECT_NE(diag().find("User CRC Error detected for user < clerk >"), std::string::npos);
    EXPECT_NE(diag().find("Queue CRC Error detected for user < clerk >"), std::string::npos);
    FreeUserRights(&rec);
}

TEST_F(UserData, FirstEyeWritesTheRowsThatWaitForApprovalOnly) {
    struct Case {
        int16_t before;
        int16_t after;
        const char* message;
    };
    // Status 4 (no row), 0 (approved) and 1 (updated) before the save.
    ASSERT_EQ(save("clerk", {&r501}), 0);
    EXPECT_EQ(status("clerk"), UA_STATUS_ADDED);
    EXPECT_NE(diag().find("QRX0314I: The new user clerk is saved"), std::string::npos);
    // The UFM server still finds nothing to log on with, and no mismatch.
    EXPECT_EQ(serverMismatch("clerk"), UFM_CRC_MATCH);
    EXPECT_EQ(check_user_record("clerk"), UFM_RC_NOT_APPROVED);
    EXPECT_EQ(serverHolds("clerk", 501), 0);

    // Saving a new user again leaves him new. Had the status gone from 3 to 1, he would look like
    // an approved user with a change pending.
    ASSERT_EQ(save("clerk", {&r501, &r1234}), 0);
    EXPECT_EQ(status("clerk"), UA_STATUS_ADDED);  // 3 stays 3 until approved
    ASSERT_EQ(SqlApproveUserRecord("clerk", "admin2", UA_STATUS_ADDED), 0);

    int before = -1;
    ASSERT_EQ(save("clerk", {&r402, &r501}, "", &before), 0);
    EXPECT_EQ(before, UA_STATUS_APPROVED);
    EXPECT_EQ(status("clerk"), UA_STATUS_UPDATED);
    EXPECT_NE(diag().find("QRX0313I: The update of the user clerk is saved"), std::string::npos);
    // An update that is still waiting can be saved again; it stays at 1 and waits for one
    // approval.
    ASSERT_EQ(save("clerk", {&r402, &r501}, "", &before), 0);
    EXPECT_EQ(before, UA_STATUS_UPDATED);
    EXPECT_EQ(status("clerk"), UA_STATUS_UPDATED);
    EXPECT_EQ(cntrl.value("SELECT UPDATEBY FROM QRXUSER WHERE USERID = ?", "clerk"), "admin1  ");
    // The approved rights are still the old ones, and the server sees no mismatch.
    EXPECT_EQ(serverHolds("clerk", 1234), 1);
    EXPECT_EQ(serverHolds("clerk", 402), 0);
    EXPECT_EQ(serverMismatch("clerk"), UFM_CRC_MATCH);
    // The two queues of right 402, SWIN and USERIN, stand in the table of waiting rows, and the
    // table of approved rows is still empty.
    EXPECT_EQ(rows("QRXQURSD", "clerk"), 2);
    EXPECT_EQ(rows("QRXQEUSR", "clerk"), 0);
}

TEST_F(UserData, SecondEyeMakesTheChangeTakeEffect) {
    // Nothing to approve for a user without a save or already approved.
    UserListEntry e{};
    // The lock creates a row with status 4, so the approvals below are refused because of the
    // status and not because the row is absent.
    ASSERT_EQ(SqlLockUserRecord("ghost", &e), 0);
    EXPECT_EQ(SqlApproveUserRecord("ghost", "admin2", UA_STATUS_UNDEFINED), UA_RC_NOTHING_TO_APPROVE);
    EXPECT_EQ(SqlApproveUserRecord("ghost", "admin2", UA_STATUS_APPROVED), UA_RC_NOTHING_TO_APPROVE);
    EXPECT_EQ(status("ghost"), UA_STATUS_UNDEFINED);
    ASSERT_EQ(SqlUnlockUserRecord("ghost"), 0);

    ASSERT_EQ(save("clerk", {&r402, &r2101}, "BANKDEFFAXXX"), 0);
    EXPECT_EQ(check_user_record("clerk"), UFM_RC_NOT_APPROVED);
    EXPECT_EQ(serverHolds("clerk", 402), 0);
    // The second administrator passes the status he is approving. It must be one that waits: 4 and
    // 0 were refused above.
    ASSERT_EQ(SqlApproveUserRecord("clerk", "admin2", UA_STATUS_ADDED), 0);
    EXPECT_EQ(status("clerk"), UA_STATUS_APPROVED);
    EXPECT_EQ(cntrl.value("SELECT APPROVEBY FROM QRXUSER WHERE USERID = ?", "clerk"), "admin2  ");
    // Only the length is checked, 10 characters as in 2026-12-01, since the approval takes the
    // current date.
    EXPECT_EQ(cntrl.value("SELECT APPROVEDATE FROM QRXUSER WHERE USERID = ?", "clerk").size(), 10u);
    EXPECT_EQ(check_user_record("clerk"), 0);
    EXPECT_EQ(serverHolds("clerk", 402), 1);
    EXPECT_EQ(serverMismatch("clerk"), UFM_CRC_MATCH);
    int held = -1;
    ASSERT_EQ(SqlCheckQueue("clerk", 402, "USERIN", &held), 0);
    EXPECT_EQ(held, 1);
    // The new right of kind 2 got every message type.
    EXPECT_EQ(rows("QRXMSGT", "clerk"), 10);
    EXPECT_NE(diag().find("QRX0311I: The new user clerk is approved"), std::string::npos);

    // An update takes the right away only at its approval.
    ASSERT_EQ(save("clerk", {&r501}), 0);
    EXPECT_EQ(serverHolds("clerk", 402), 1);
    ASSERT_EQ(SqlApproveUserRecord("clerk", "admin2", UA_STATUS_UPDATED), 0);
    EXPECT_EQ(serverHolds("clerk", 402), 0);
    EXPECT_EQ(serverHolds("clerk", 501), 1);
    EXPECT_EQ(rows("QRXQEUSR", "clerk"), 0);
    EXPECT_EQ(rows("QRXMSGT", "clerk"), 0);
    // The empty LT of that save arrives in the approved row as NULL, not as blanks.
    EXPECT_EQ(cntrl.value("SELECT LTID FROM QRXUSER WHERE USERID = ?", "clerk"), "<null>");
    EXPECT_EQ(serverMismatch("clerk"), UFM_CRC_MATCH);

    // A deletion mark removes the user and every dependent row when approved.
    unsigned char digest[16] = {1, 2, 3};
    ASSERT_EQ(SqlStorePasswordKey("clerk", digest, sizeof digest), 0);
    ASSERT_EQ(SqlMarkUserForDeletion("clerk", "admin1"), 0);
    EXPECT_EQ(status("clerk"), UA_STATUS_DELETE);
    EXPECT_EQ(check_user_record("clerk"), 0);  // still logs on until approved
    ASSERT_EQ(SqlApproveUserRecord("clerk", "admin2", UA_STATUS_DELETE), 0);
    // The tables come in pairs, the approved rows first and the waiting rows second, for user,
    // rights, queues and message types. A row left in one of them would come back to life with a
    // new user of the same id.
    for (const char* table : {"QRXUSER", "QRXUSRSD", "QRXRIGHT", "QRXRGHSD", "QRXQEUSR", "QRXQURSD", "QRXMSGT",
                              "QRXSGTSD"})
        EXPECT_EQ(rows(table, "clerk"), 0) << table;
    EXPECT_EQ(check_user_record("clerk"), UFM_RC_NO_USER_RECORD);
}

TEST_F(UserData, AFailedApprovalStepRollsTheWholeUnitBack) {
    ASSERT_EQ(save("clerk", {&r402, &r501}), 0);
    // A stray approved queue row makes the copy of the queues fail.
    exec("INSERT INTO QRXQEUSR VALUES ('clerk   ', 402, 'SWIN    ')");
    EXPECT_NE(SqlApproveUserRecord("clerk", "admin2", UA_STATUS_ADDED), 0);
    EXPECT_EQ(status("clerk"), UA_STATUS_ADDED);
    EXPECT_EQ(rows("QRXRIGHT", "clerk"), 0);
    // APPROVEBY is still the 8 blanks from before the attempt, so the approver's name was rolled
    // back together with the rights and the status.
    EXPECT_EQ(cntrl.value("SELECT APPROVEBY FROM QRXUSER WHERE USERID = ?", "clerk"), "        ");
    // The unit is over: the next change works.
    exec("DELETE FROM QRXQEUSR WHERE USERID = 'clerk   '");
    EXPECT_EQ(SqlApproveUserRecord("clerk", "admin2", UA_STATUS_ADDED), 0);
    // One row each for 402 and 501: the waiting rows survived the failed attempt and could be
    // approved without a new save.
    EXPECT_EQ(rows("QRXRIGHT", "clerk"), 2);
}

TEST_F(UserData, RevokePasswordAndResetWorkOnTheRowsTheServerReads) {
    ASSERT_EQ(save("clerk", {&r501}), 0);
    ASSERT_EQ(SqlApproveUserRecord("clerk", "admin2", UA_STATUS_ADDED), 0);
    ASSERT_EQ(SqlRevokeUserRecord("clerk"), 0);
    EXPECT_EQ(check_user_record("clerk"), UFM_RC_REVOKED);
    unsigned char digest[UFM_DIGEST_LENGTH];
    ASSERT_EQ(CryptZibolPasswordDigest("clerk", "N3w-Passw0rd", digest), UFM_PW_OK);
    // Storing a new password also lifts the revocation, which the check on the next line shows:
    // the user was refused before and is accepted now.
    ASSERT_EQ(SqlStorePasswordKey("clerk", digest, sizeof digest), 0);
    EXPECT_EQ(check_user_record("clerk"), 0);
    EXPECT_EQ(check_user_psw_against_zbl("clerk", "N3w-Passw0rd"), 0);
    unsigned char stored[22] = {};
    // Starting from 0, the length can match the digest only if the call has set it.
    std::size_t length = 0;
    ASSERT_EQ(SqlGetPasswordKey("clerk", stored, &length), 0);
    EXPECT_EQ(length, sizeof digest);
    EXPECT_EQ(std::memcmp(stored, digest, sizeof digest), 0);
}

TEST_F(UserData, MessageTypeTextTooSmallGivesTheSizeForTheSecondCall) {
    exec("INSERT INTO QRXSGTSD VALUES ('clerk   ', 'A1', 'T1', 'X1 X2 ', NULL, 0, NULL)");
    exec("INSERT INTO QRXSGTSD VALUES ('clerk   ', 'A1', 'T2', 'F', 'F', 1, NULL)");
    char small[8] = "";
    long size = sizeof small;
    EXPECT_EQ(SqlGetMessageTypesSD("clerk", small, &size), UA_RC_TOO_SMALL);
    // Each application encloses its categories in brackets. A category gives its name, the include
    // flag, the filter and its types in brackets, so T1 without a filter shows a blank directly
    // before its bracket.
    const std::string expected = "A1(T1 0 (X1 X2 )T2 1 F(F))";
    // The size includes the closing zero byte: the text has 26 characters and 27 are asked for. A
    // buffer of exactly that size is then enough, and the second call leaves the size as it was.
    EXPECT_EQ(size, static_cast<long>(expected.size() + 1));
    std::vector<char> buffer(static_cast<std::size_t>(size));
    ASSERT_EQ(SqlGetMessageTypesSD("clerk", buffer.data(), &size), 0);
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(size, static_cast<long>(expected.size() + 1));
    // A user without rows has the empty text.
    char none[4] = "x";
    size = sizeof none;
    ASSERT_EQ(SqlGetMessageTypesSD("nobody", none, &size), 0);
    // With no rows the size is 0 and not 1, although the closing zero byte is written: the x put
    // there before is gone.
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(none, "");
}

TEST_F(UserData, ACategoryWithoutIncludeNewStoresANullFilterCountedAsEmpty) {
    // The filter 10* is passed along but not kept, because it has a meaning only when new types
    // are to be included, and the flag here is 0.
    ASSERT_EQ(SqlSaveCat("clerk", "SWIFT", "1", "10*", 0, "103 199 "), 0);
    ASSERT_EQ(SqlSaveCat("clerk", "SWIFT", "2", "2*", 1, "2*"), 0);
    ASSERT_EQ(rdx::current().commit(), 0);
    EXPECT_EQ(cntrl.value("SELECT FILTER FROM QRXSGTSD WHERE USERID = ? AND CATID = '1'", "clerk"), "<null>");
    // A second row of the same category is refused.
    EXPECT_EQ(SqlSaveCat("clerk", "SWIFT", "1", "", 0, "199 "), UA_RC_ERROR);
    // An empty text stores nothing.
    EXPECT_EQ(SqlSaveCat("clerk", "SWIFT", "3", "", 0, ""), 0);
    ASSERT_EQ(rdx::current().commit(), 0);
    EXPECT_EQ(rows("QRXSGTSD", "clerk"), 2);
    // The same two rows are described for the fixture's own calculation, the first without a
    // filter, to have a second opinion on the check value.
    userfix::User u{.id = "clerk", .msgTypes = {{"SWIFT", "1", "103 199 ", std::nullopt, 0},
                                                {"SWIFT", "2", "2*", std::string("2*"), 1}}};
    uint16_t crc = 0;
    ASSERT_EQ(stSqlGetMsgTypeCRC("clerk", &crc), 0);
    // The fixture's value is signed and the program's is not, so a value above 32767 would differ
    // without the cast: 0xE2F9 is 58105 unsigned and -7431 as int16_t.
    EXPECT_EQ(static_cast<int16_t>(crc), userfix::msgTypeCrc(u));
}

}  // namespace
