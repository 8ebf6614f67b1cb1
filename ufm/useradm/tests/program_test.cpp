// The user administration program in a running instance with the UFM
// process, the tests of one instance (see programfix.h).
#include "programfix.h"

namespace {

using namespace std::chrono_literals;
using uafix::UserAdmProgram;
using zibol::test::Child;

// The fixture gives noright only right 401 and none of 501, 502, 504 and 505, which it spreads
// over adma and admb. The logon itself must succeed, so that the refusal comes from the missing
// rights and not from a failed session. The script expects the error and then the end, with no
// window between them.
TEST_F(UserAdmProgram, AnAdministratorWithoutAdministrationRightsGetsMessage4008AndTheProgramEnds) {
    Child s = session("noright");
    ASSERT_EQ(logon(s, "noright"), 0);
    std::string transcript;
    EXPECT_EQ(useradm("noright", s, "noright", "expect error 4008\nexpect end\n", &transcript), 0) << transcript;
    // The refusal reaches the user log through the log server.
    auto logged = [] {
        // Each poll opens a connection of its own. A log database that cannot be opened counts as
        // no record yet, so the wait below simply tries again.
        rdx::Connection db;
        if (rdx::Connection::open("QRXLOGDB", &db) != 0) return 0;
        int32_t n = 0;
        // The counts of the three tables are added, so the test does not depend on which of them
        // takes the record. A table whose query fails adds nothing.
        for (const char* table : {"QRXUALMF", "QRXUALPS", "QRXUALOF"}) {
            rdx::Statement st(db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE USERID = 'noright'");
            int32_t c = 0;
            if (st.selectRow() == 0 && st.column(1, &c) == 0) n += c;
        }
        db.close();
        return static_cast<int>(n);
    };
    // The record is written by another process and may arrive after useradm has ended, so the
    // tables are polled for up to 30 seconds instead of being read once.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return logged() > 0; }, 30s));
}

// One record of clerk goes through its whole life here: added by adma, approved by admb, given a
// password, used for a logon and revoked. Each stage needs the row the stage before it left, which
// is why the program runs are asserted and not merely expected. Before each change of state takes
// effect, or right after, a new session of clerk shows what a logon gives.
TEST_F(UserAdmProgram, FourEyesUpdateByOneAdministratorTakesEffectAtTheApprovalOfAnother) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    // Kept beside the build for a look: the whole list, status column included.
    const std::string png = inst.root() + "/useradm-list-users.png";
    // The list: clerk without a row, then the rows of the members.
    std::string t;
    // The three rows are clerk, admb and adma, the members wrapAccounts writes into the group
    // zibolsys; noright is not among them. In the script a number pair names a window and a
    // control in it, so 101 3 is the user list. Approving the update he made himself gives adma
    // error 323, and leaving dialog 104 by button 2 keeps the record waiting for admb.
    ASSERT_EQ(useradm("adma", a, "update",
                      "expect window 101\n"
                      "expect title 101 \"List Users\"\n"
                      "expect text 101 2 \"3\"\n"
                      "expect list 101 3 count 3\n"
                      "expect list 101 3 contains \"Not defined\"\n"
                      "screenshot 101 \"" + png + "\"\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 103\n"
                      "type 103 10 \"BANKDEFFAXXX\"\n"
                      "dblclick 103 14 \"Messages - Queue access\"\n"
                      "expect list 103 15 contains \"Messages - Queue access\"\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "expect list 101 3 contains \"Added\"\n"
                      // His own update he may not approve.
                      "select 101 3 0\n"
                      "menu 101 1002\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect error 323\n"
                      "click 104 2\n"
                      "expect closed 104\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // st starts zeroed, so if the screenshot is missing its size reads 0 and the next check fails
    // as well, instead of testing a random value.
    struct stat st{};
    EXPECT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    // The copy is made only after the program has ended, when the screenshot is complete. It goes
    // through a temporary name holding the pid and a rename, so two runs at once do not write into
    // each other's file.
    uafix::keepScreenshot(png, "useradm-list-users.png");
    // A row the list shows as "Added" has status 3. The refused approval by adma must not have
    // moved it to 0, the status expected after admb's approval.
    EXPECT_EQ(status("clerk"), 3);

    Child c = session("clerk");
    // At this point clerk has neither an approval nor a password in the program. The logon must
    // report the missing approval.
    EXPECT_EQ(logon(c, "clerk"), UFM_RC_NOT_APPROVED);

    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    ASSERT_EQ(useradm("admb", b, "approve",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "expect list 104 11 line 0 \"Messages - Queue access\"\n"
                      "click 104 1\n"
                      "expect note \"The user clerk has no password yet.\"\n"
                      "expect list 101 3 contains \"Approved\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    EXPECT_EQ(status("clerk"), 0);

    // The password, then the approved user logs on and holds the added right.
    ASSERT_EQ(useradm("adma", a, "password",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1008\n"
                      "expect dialog 114\n"
                      "type 114 10 \"Cl3rk-p1\"\n"
                      "type 114 13 \"Cl3rk-p2\"\n"
                      "click 114 1\n"
                      "expect error 310\n"
                      "expect disabled 114 1\n"
                      "type 114 10 \"Cl3rk-p1\"\n"
                      "type 114 13 \"Cl3rk-p1\"\n"
                      "click 114 1\n"
                      "expect note \"The password of the user clerk is set.\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    Child c2 = session("clerk");
    // logon looks the password up in kAccounts, so this works only because the script above
    // finally set that same value for clerk. The first attempt there, with two different entries,
    // had to fail with error 310 and leave button 1 disabled until the fields were typed again.
    ASSERT_EQ(logon(c2, "clerk"), 0);
    // The probe answers 0 for a right the user holds and 1 for one he lacks. Only queue access was
    // added, so 402 gives 0 while 401, the right to create messages, gives 1.
    EXPECT_EQ(right(c2, 402), 0);
    EXPECT_EQ(right(c2, 401), 1);

    // Revoked, the user's next logon is refused.
    ASSERT_EQ(useradm("adma", a, "revoke",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1010\n"
                      "expect ask 315\n"
                      "answer \"Revoke\"\n"
                      "expect list 101 3 contains \"revoked\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // A session of its own is needed because c2 logged on before the revocation, and the check is
    // about the next logon.
    Child c3 = session("clerk");
    EXPECT_EQ(logon(c3, "clerk"), UFM_RC_REVOKED);
}

// The first script stays in one update dialog through several refusals. The LT "BANKDEFFAX" has 10
// characters where 9 or 12 are allowed, and the answer "No" to throwing the changes away keeps
// dialog 103 open. Template "*all*" then empties list 103 14, the rights still to be given, and
// the one successful save creates the row that the later steps approve and delete.
TEST_F(UserAdmProgram, DeletionRevocationAndTheRulesOfTheUpdateDialog) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    // Nothing to approve or delete for a member without a row; an LT of 10
    // characters is refused; Cancel after a move asks first; the template
    // "*all*" gives every right; nobody approves his own record.
    ASSERT_EQ(useradm("adma", a, "rules",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1002\n"
                      "expect note \"Nothing to approve\"\n"
                      "select 101 3 0\n"
                      "menu 101 1006\n"
                      "expect note \"Nothing to delete\"\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "type 103 10 \"BANKDEFFAX\"\n"
                      "click 103 1\n"
                      "expect error \"Length of LT is wrong. String length can be 9 or 12\"\n"
                      "settext 103 10 \"\"\n"
                      "dblclick 103 14 \"Messages - Create\"\n"
                      "click 103 2\n"
                      "expect ask \"Throw away changes\"\n"
                      "answer \"No\"\n"
                      "expect dialog 103\n"
                      "click 103 3\n"
                      "expect dialog 109\n"
                      "expect list 109 4 line 0 \"*none*\"\n"
                      "select 109 4 \"*all*\"\n"
                      "click 109 1\n"
                      "expect closed 109\n"
                      "expect list 103 14 count 0\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "expect list 101 3 contains \"Added\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // Status 3 shows that the save after the refused LT went through, and that a record given
    // every right still waits for approval like any other new one.
    EXPECT_EQ(status("clerk"), 3);
    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    // The approval, then the deletion mark by adma and its approval by admb.
    ASSERT_EQ(useradm("admb", b, "approve-all",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect note \"The user clerk has no password yet.\"\n"
                      "expect list 101 3 contains \"Approved\"\n"
                      // Without right 501 admb neither updates nor marks for deletion.
                      "expect menu 101 1001 disabled\n"
                      "expect menu 101 1006 disabled\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // Deleting takes two administrators as well. adma's answer "Delete" only marks the row, and
    // admb has to confirm it in the run after this one.
    ASSERT_EQ(useradm("adma", a, "delete",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1006\n"
                      "expect ask 313\n"
                      "answer \"Delete\"\n"
                      "expect list 101 3 contains \"Marked for deletion\"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // The row must still exist here, with status 2 for the mark. If the mark alone removed it,
    // admb would have nothing left to approve.
    EXPECT_EQ(status("clerk"), 2);
    // Approving a deletion uses the same double click, dialog 104 and button 1 as approving an
    // addition; the state of the row decides the effect. clerk stays in the list as "Not defined"
    // because he is still a member of the group, only without a row.
    ASSERT_EQ(useradm("admb", b, "approve-delete",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect closed 104\n"
                      "expect list 101 3 line 0 \" clerk       clerk Name                Not defined          \"\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // -99999 stands for no row found. It differs from the -1 that status returns when the database
    // cannot be opened, so a failed connection cannot pass for a finished deletion.
    EXPECT_EQ(status("clerk"), -99999);
}

TEST_F(UserAdmProgram, NobodyApprovesHisOwnRecord) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    // adma's own row: line 1 (clerk without a row first, then admb, adma reversed).
    ASSERT_EQ(useradm("adma", a, "own",
                      "expect window 101\n"
                      "expect list 101 3 line 2 \" adma        adma Name                 Approved                        \"\n"
                      "select 101 3 2\n"
                      "menu 101 1001\n"
                      // Rows written outside the program: the check value note comes first.
                      "expect note 301\n"
                      "expect dialog 103\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "select 101 3 2\n"
                      "menu 101 1002\n"
                      "expect dialog 104\n"
                      "click 104 1\n"
                      "expect error 322\n"
                      "click 104 2\n"
                      "expect closed 104\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // A saved change to an existing row gives status 1, where a new row gets 3. The value also
    // proves that the refused approval did not set the record back to 0.
    EXPECT_EQ(status("adma"), 1);
}

// The column INUSE marks a record that is open in a dialog. The test follows the mark through
// three moments: set by the first program, left alone by the second, and cleared when the first is
// ended by a signal.
TEST_F(UserAdmProgram, ASecondAdministratorGetsNote330AndSigtermReleasesTheMark) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    // adma holds admb (line 1) in the update dialog and waits.
    const std::string never = inst.root() + "/never";
    // The program is started directly because the helper useradm waits for its end, and this one
    // has to stay open beside another. It gets the same environment as the helper builds. The file
    // it waits for is never created, so it sits in dialog 103 until the signal comes.
    guitest::GuiProcess holder = guitest::startGui(
        zibol::test::RunningInstance::program("useradm"), {}, inst.root(), "holder",
        "expect window 101\nselect 101 3 1\nmenu 101 1001\nexpect note 301\nexpect dialog 103\n"
        "waitfile \"" + never + "\" within 120000\n",
        {"NSS_WRAPPER_PASSWD=" + passwdOf("adma"), "ZBLPPID=" + std::to_string(a.pid()),
         "HELP=" + std::string(std::getenv("QRX_PATH")) + "/help"});
    // The transcript must show dialog 103 before anything else happens. Without this wait the
    // second program could reach the record first and there would be no mark to run into.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return holder.transcript().find("dialog 103") != std::string::npos; },
                                       60s))
        << holder.transcript();
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    EXPECT_EQ(db.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "admb"), 1);
    std::string t;
    EXPECT_EQ(useradm("admb", b, "second",
                      "expect window 101\nselect 101 3 1\ndblclick 101 3 1\nexpect note 330\nclose 101\nexpect end\n",
                      &t),
              0)
        << t;
    // The mark belongs to the first program, so the end of the second one must not clear it.
    EXPECT_EQ(db.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "admb"), 1);
    holder.child.kill(SIGTERM);
    int st = -1;
    // The end of the process has to be awaited before the row is read, since the mark is released
    // during its shutdown.
    EXPECT_TRUE(holder.child.wait(60s, &st)) << holder.transcript();
    EXPECT_EQ(db.number("SELECT INUSE FROM QRXUSER WHERE USERID = ?", "admb"), 0);
    // The program was ended with the dialog open and nothing saved, so the record keeps status 0,
    // unlike the 1 a save would have left.
    EXPECT_EQ(db.number("SELECT STATUS FROM QRXUSER WHERE USERID = ?", "admb"), 0);
    db.close();
}

TEST_F(UserAdmProgram, DetailsTemplatesAndReadOnlyDetailsOfTheApproval) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    // A new right shows all its queues selected; only opening and closing its
    // details makes Cancel ask nothing once the right is held.
    ASSERT_EQ(useradm("adma", a, "details",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "dblclick 103 14 \"Messages - Queue access\"\n"
                      "select 103 15 \"Messages - Queue access\"\n"
                      "expect enabled 103 18\n"
                      "click 103 18\n"
                      "expect dialog 117\n"
                      "expect list 117 6 selected 0\n"
                      "expect list 117 6 contains \"USERIN\"\n"
                      "click 117 2\n"
                      "expect closed 117\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "select 103 15 \"Messages - Queue access\"\n"
                      "click 103 18\n"
                      "expect dialog 117\n"
                      "click 117 2\n"
                      "expect closed 117\n"
                      "click 103 2\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    // One right with more than one queue row was saved although dialog 117 was left by button 2
    // both times. The queues come from the default of a new right, not from a confirmation in the
    // details.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXRGHSD WHERE USERID = ?", "clerk"), 1);
    EXPECT_GT(db.count("SELECT COUNT(*) FROM QRXQURSD WHERE USERID = ?", "clerk"), 1);

    // The approval shows the queues read-only; a click changes nothing.
    Child b = session("admb");
    ASSERT_EQ(logon(b, "admb"), 0);
    ASSERT_EQ(useradm("admb", b, "readonly",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "dblclick 101 3 0\n"
                      "expect dialog 104\n"
                      "select 104 11 0\n"
                      "expect enabled 104 12\n"
                      "click 104 12\n"
                      "expect dialog 117\n"
                      "expect disabled 117 1\n"
                      "expect list 117 6 selected 0\n"
                      "select 117 6 0\n"
                      "expect list 117 6 selected 0\n"
                      "click 117 2\n"
                      "expect closed 117\n"
                      "click 104 2\n"
                      "expect closed 104\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;

    // The template "*none*" and Save take every right away.
    ASSERT_EQ(useradm("adma", a, "none",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "click 103 3\n"
                      "expect dialog 109\n"
                      "select 109 4 \"*none*\"\n"
                      "click 109 1\n"
                      "expect list 103 15 count 0\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // Taking the right away must remove its queue rows too, or they would stay behind for a right
    // clerk no longer holds. The connection has been open since the first counts, so these queries
    // run anew after the program's save.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXRGHSD WHERE USERID = ?", "clerk"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXQURSD WHERE USERID = ?", "clerk"), 0);
    db.close();
}

// The details of "Messages - Create" open as dialog 112, with message types, where those of queue
// access open as 117. addAdministrators prepares this by setting QUEUEFLAG to 2 for right 401.
// Nine digits typed into the filter are cut to the first eight with an error, and leaving by
// button 2 must then discard even the shortened text.
TEST_F(UserAdmProgram, MessageTypeDetailsCutALongFilterAndCancelRestoresTheOpeningState) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    ASSERT_EQ(useradm("adma", a, "mtdetails",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "dblclick 103 14 \"Messages - Create\"\n"
                      "select 103 15 \"Messages - Create\"\n"
                      "click 103 18\n"
                      "expect dialog 112\n"
                      "expect list 112 11 selected 0\n"
                      "expect list 112 14 selected 0\n"
                      "type 112 16 \"123456789\"\n"
                      "expect error \"Maximum length of filter is 8 \\n\"\n"
                      "expect text 112 16 \"12345678\"\n"
                      "click 112 2\n"
                      "expect closed 112\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    // Cancel restored the state at the opening: a new right with every
    // message type of every category and no filter.
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXSGTSD WHERE USERID = ?", "clerk"), 10);
    // The eight characters left in the filter field were never confirmed, so no saved row may
    // carry a filter.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM QRXSGTSD WHERE USERID = ? AND FILTER IS NOT NULL", "clerk"), 0);
    db.close();
}

// Here the length is checked when the focus moves from field 10 to 14, before any save. The error
// must bring the focus back to field 10, so that the text can be corrected on the spot.
TEST_F(UserAdmProgram, AnLtOfTenCharactersIsRefusedOnLeavingTheFieldAndOneOfNineIsSaved) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    std::string t;
    ASSERT_EQ(useradm("adma", a, "lt",
                      "expect window 101\n"
                      "select 101 3 0\n"
                      "menu 101 1001\n"
                      "expect dialog 103\n"
                      "type 103 10 \"BANKDEFFAX\"\n"
                      "focus 103 14\n"
                      "expect error \"Length of LT is wrong. String length can be 9 or 12\"\n"
                      "expect focus 103 10\n"
                      "settext 103 10 \"BANKDEFFA\"\n"
                      "click 103 1\n"
                      "expect closed 103\n"
                      "close 101\n"
                      "expect end\n",
                      &t),
              0)
        << t;
    userfix::ControlDb db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db.db), 0);
    // The nine characters of "BANKDEFFA" are stored padded with three blanks to the full length of
    // 12, so a comparison with the bare text would fail.
    EXPECT_EQ(db.value("SELECT LTID FROM QRXUSRSD WHERE USERID = ?", "clerk"), "BANKDEFFA   ");
    db.close();
}

}  // namespace
