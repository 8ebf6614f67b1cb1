// bkbackup in a running instance: the start under the rights, the log file
// name and its setting, and whole backups and restores of key records through
// the router, driven headless by the script of the GUI kit. One instance
// serves the suite.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "authkydb/authkydb.h"
#include "keyrec_testing.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keysettings.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"
#include "usetabls/zovrecs.h"
#include "zovtest/zovrun.h"

namespace {

namespace fs = std::filesystem;

// The fixture never stores these bytes as they stand: row.stk receives what fjkst1 makes of them
// with the storage key.
const unsigned char kStk[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC};

// Members set up for the suite are shared by all tests, so what one test changes in the rights,
// the records or the home directory is still there for the next. A test that alters more than
// SetUp resets has to put it back itself.
class Bkbackup : public zovtest::ZovRunning<Bkbackup> {
public:
    static constexpr const char* kProgram = "bkbackup";

protected:
    // Runs once before the first test. Each step needs the one before it: the instance has to be
    // up before init_use_sql, and the key row is inserted before dbm_open and the records. The
    // first step that fails records its name through fail and leaves the rest undone.
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        startSuite({"bkbackup"}, {"hold=1601,1602", "lt=LTBKDEFFAXXX"});
        // A start that failed or was skipped leaves no instance to work on, so the database calls
        // below are not tried.
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) return fail("init_use_sql");
        use_tab1_s row{};
        const unsigned char zeros[16] = {};
        unsigned char storage[8];
        // tpz_storage_key has to fill this buffer before fjkst1 reads it.
        tpz_storage_key(storage);
        fjkst1(zeros, storage, kStk, row.stk);
        std::memcpy(row.stk_kcv, "89ABCDEF", 8);
        if (insert_tab1(&row) != 0) return fail("insert_tab1");
        if (dbm_open(1, 'S', 1) != 0) return fail("dbm_open");
        // Three records with one own destination and different correspondents. The backup test
        // expects exactly "3 records backed up", so a change to this list has to be made there as
        // well.
        for (const char* cor : {"BANKBEBB", "BANKDEFF", "BANKFRPP"}) {
            auth_sxxx r = keyrectest::makeRecord("OWNBDEFF", cor);
            if (dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1) != 0) return fail(std::string("dbm_add ") + cor);
        }
    }
    // Undoes the set-up in reverse: the record database, then SQL, then the instance. This static
    // method hides the one of the base class, which therefore has to be called by name, and last.
    static void TearDownTestSuite() {
        dbm_close(1);
        term_use_sql();
        ZovRunning::TearDownTestSuite();
    }
    // Each test starts without a kept log file name, so window 101 shows the default tpzbare.log
    // again. A missing zblux.def is no error for fs::remove. The early return is needed because a
    // fatal failure in the base SetUp ends only that function, not this one.
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        fs::remove(home + "/zblux.def");
    }
    // The new set of rights outlasts the calling test.
    static void rights(const std::string& held) { startUfm({"hold=" + held, "lt=LTBKDEFFAXXX"}); }
};

// Ends the scripts that leave window 101 open: it closes the window and then waits for the program
// to finish.
const char kEnd[] = "close 101\nexpect end\n";

// Right 1602 alone leaves menu item 1001 disabled and 1002 enabled. With 801, which is neither of
// the two, error 4024 comes up and the program ends without a window, so that script does without
// kEnd.
TEST_F(Bkbackup, RightsDecideTheMenuAndWithoutEitherTheProgramEnds) {
    rights("1602");
    const std::string main = shot("bkbackup101");
    guitest::GuiRun r = run("restoreonly",
                            "expect window 101\nexpect menu 101 1001 disabled\nexpect menu 101 1002 enabled\n"
                            "expect text 101 3 \"" + home + "/tpzbare.log\"\n"
                            "screenshot 101 \"" + main + "\"\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(main, 540, 400), "");
    rights("801");
    r = run("norights", "expect error 4024\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Later tests need both rights. The checks above are EXPECT, not ASSERT, so that a failed one
    // still lets control reach this line.
    rights("1601,1602");
}

TEST_F(Bkbackup, ASelectedLogFileIsKeptUnlessItExistsAndIsRefused) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(home + "/old.log") << "x";
    guitest::GuiRun r = run("logname",
                            "expect window 101\n"
                            // An existing file answered "No": the name stays, nothing is written.
                            "click 101 4\nfile \"" + home + "\" \"old.log\"\nexpect ask 4019\nanswer \"No\"\n"
                            "expect text 101 3 \"" + home + "/tpzbare.log\"\n"
                            "click 101 4\nfile \"" + home + "\" \"new.log\"\n"
                            "expect text 101 3 \"" + home + "/new.log\"\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(guitest::readText(home + "/zblux.def").find("new.log"), std::string::npos);
    // A second start within the same test, with no SetUp in between to remove zblux.def, shows
    // that the name is read back from the setting.
    r = run("lognext", "expect window 101\nexpect text 101 3 \"" + home + "/new.log\"\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Bkbackup, AWholeBackupAndItsRestoreRunThroughTheRouter) {
    const std::string d102 = shot("bkbackup102"), pw = shot("bkbackuppw"), prog = shot("bkbackupprogress");
    // A file left from an earlier run would let the exists check below pass without a backup.
    fs::remove(home + "/keys.bak");
    // The passwords "abc" and "abd" differ, which gives error 3710 and disables button 1 until
    // both fields are typed again. Only two equal entries lead on to the file dialog.
    guitest::GuiRun r = run("backup",
                            "expect window 101\nmenu 101 1001\nexpect dialog 102\n"
                            "expect checked 102 5\nexpect checked 102 9\nexpect checked 102 13\n"
                            "expect disabled 102 11\nscreenshot 102 \"" + d102 + "\"\n"
                            "click 102 1\nexpect dialog 4700\nexpect title 4700 \"Specify Protection Password\"\n"
                            "screenshot 4700 \"" + pw + "\"\n"
                            "type 4700 4 \"abc\"\ntype 4700 6 \"abd\"\nclick 4700 1\nexpect error 3710\n"
                            "expect disabled 4700 1\n"
                            "type 4700 4 \"abc\"\ntype 4700 6 \"abc\"\nclick 4700 1\n"
                            "file \"" + home + "\" \"keys.bak\"\n"
                            "expect window 4000\nexpect text 4000 1 \"Backup ended\"\n"
                            "expect text 4000 2 \"3 records backed up\"\n"
                            "expect enabled 4000 4\nexpect disabled 4000 5\n"
                            "screenshot 4000 \"" + prog + "\"\nclick 4000 4\nexpect closed 4000\n"
                            "dump 101 1\n" + kEnd);
    // The restore below reads keys.bak, so a failed backup has to end the test here.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(fs::exists(home + "/keys.bak"));
    // The log list holds the time-stamped lines and the errors and warnings only.
    const size_t dump = r.transcript.find("dump 101 1 ");
    ASSERT_NE(dump, std::string::npos) << r.transcript;
    // Skips the rest of the "dump 101 1" line, so that reading starts at the first dumped list
    // line.
    std::istringstream shown(r.transcript.substr(r.transcript.find('\n', dump) + 1));
    int lines = 0;
    // Dumped lines begin with "| ", and the first line without it ends the loop. line[2] is thus
    // the first character of the text; for an empty text it is the terminating zero, which is no
    // digit. The cast keeps isdigit defined for characters above 127.
    for (std::string line; std::getline(shown, line) && line.rfind("| ", 0) == 0; ++lines)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[2])) || line.find("Error") != std::string::npos ||
                    line.find("Warning") != std::string::npos)
            << line;
    // With an empty dump the loop would check nothing and still pass.
    EXPECT_GT(lines, 0) << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(d102, 460, 300), "");
    EXPECT_EQ(zovtest::checkPicture(pw, 374, 197), "");
    EXPECT_EQ(zovtest::checkPicture(prog, 370, 218), "");
    // The password reaches neither the transcript nor the log.
    EXPECT_EQ(r.transcript.find("abc"), std::string::npos) << r.transcript;
    EXPECT_EQ(guitest::readText(home + "/tpzbare.log").find("ABC"), std::string::npos);

    // A restore asks for the password once, so field 6 is not filled. It has to be the one the
    // backup was made with.
    r = run("restore",
            "expect window 101\nmenu 101 1002\nfile \"" + home + "\" \"keys.bak\"\n"
            "expect dialog 4700\nexpect title 4700 \"Enter Protection Password\"\n"
            "type 4700 4 \"abc\"\nclick 4700 1\n"
            "expect ask 6388\nanswer \"Yes\"\n"
            "expect text 4000 1 \"Restore ended\" within 20000\nclick 4000 4\nexpect closed 4000\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Bkbackup, TheBackupDialogKeepsFormatAndKmaTogether) {
    // The empty std::string makes the + with kEnd possible, since two character arrays cannot be
    // added; the other scripts get this from home. In the script, "ALL" leaves button 1 disabled
    // under choice 7 and enables it under choice 5. A "-" leaves "ALL" unchanged, and a twelfth
    // character is not taken after the eleven of "OWNBDEFFXXX".
    guitest::GuiRun r = run("dialog102", std::string()+
                            "expect window 101\nmenu 101 1001\nexpect dialog 102\n"
                            // Version 2 needs a specific KMA; "ALL" is only for format 1.
                            "click 102 7\nexpect note 3737\nexpect disabled 102 9\nexpect checked 102 10\n"
                            "expect enabled 102 11\nexpect disabled 102 1\n"
                            "type 102 11 \"all\"\nexpect text 102 11 \"ALL\"\nexpect disabled 102 1\n"
                            "click 102 5\nexpect enabled 102 9\ntype 102 11 \"all\"\nexpect enabled 102 1\n"
                            "type 102 11 \"-\"\nexpect text 102 11 \"ALL\"\n"
                            "settext 102 11 \"\"\ntype 102 11 \"OWNBDEFFXXX\"\nexpect enabled 102 1\n"
                            "type 102 11 \"X\"\nexpect text 102 11 \"OWNBDEFFXXX\"\n"
                            // "No" to the SWIFT format goes back to format 1.
                            "click 102 6\nexpect note 3737\nsettext 102 11 \"OWNBDEFF\"\nexpect enabled 102 1\n"
                            "click 102 1\nexpect ask 3701\nanswer \"No\"\nexpect checked 102 5\n"
                            "expect disabled 102 1\nclick 102 2\nexpect closed 102\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Finds at least one beep in the run, without telling which refused input caused it.
    EXPECT_NE(r.transcript.find("beep"), std::string::npos) << r.transcript;
}

TEST_F(Bkbackup, SwiftRestoreOptionsCheckDatesPeriodsAndTheTable) {
    const std::string d104 = shot("bkbackup104"), d105 = shot("bkbackup105"), d106 = shot("bkbackup106");
    // The first line is a good pair. The second has an address of only three characters, so
    // loading the table has to report it and still keep the first.
    std::ofstream(home + "/tt.txt") << "BANKDEFF BANKDEFFXXX\nABC BANKFRPP";
    fs::remove(home + "/swift.bak");
    guitest::GuiRun r = run("swiftbackup",
                            "expect window 101\nmenu 101 1001\nexpect dialog 102\nclick 102 6\nexpect note 3737\n"
                            "type 102 11 \"OWNBDEFF\"\nclick 102 1\nexpect ask 3701\nanswer \"Yes\"\n"
                            "file \"" + home + "\" \"swift.bak\"\n"
                            "expect text 4000 1 \"Backup ended\" within 20000\nclick 4000 4\nexpect closed 4000\n" + kEnd);
    // The next run opens swift.bak, so it makes sense only after a backup that worked.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // 2023-02-29 does not exist and 1799 lies before 1800, so both give note 3717. With 2024-02-29
    // the date is good, and the 0 in field 17 gives 3718. Spinning up from 99 wraps to 1, and 100
    // in field 21 falls back to 6. In dialog 104, ABCD against WXYZ keeps button 11 disabled;
    // adding ABCDEFGH a second time gives 3749. The count of 2 is that entry plus the good line of
    // tt.txt.
    r = run("swiftoptions",
            "expect window 101\nmenu 101 1002\nfile \"" + home + "\" \"swift.bak\"\n"
            "expect ask 6341\nanswer \"OK\"\nexpect dialog 106\nexpect checked 106 5\nscreenshot 106 \"" + d106 + "\"\n"
            "click 106 6\nclick 106 1\nexpect dialog 105\n"
            "expect title 105 \"Restore SWIFT Format - Pre-agreement Default Values\"\n"
            "expect checked 105 5\nexpect disabled 105 10\nexpect text 105 17 \"6\"\n"
            "screenshot 105 \"" + d105 + "\"\n"
            "settext 105 13 \"2023\"\nsettext 105 14 \"02\"\nsettext 105 15 \"29\"\nclick 105 1\nexpect note 3717\n"
            "settext 105 13 \"1799\"\nsettext 105 15 \"28\"\nclick 105 1\nexpect note 3717\n"
            "settext 105 13 \"2024\"\nsettext 105 15 \"29\"\n"
            "settext 105 17 \"0\"\nclick 105 1\nexpect note 3718\n"
            "settext 105 17 \"99\"\nspin 105 18 up\nexpect text 105 17 \"1\"\n"
            "settext 105 21 \"100\"\nexpect text 105 21 \"6\"\n"
            "click 105 29\nexpect enabled 105 30\nclick 105 1\nexpect note 3733\nexpect dialog 105\n"
            // The translation table: bank codes must agree, a destination is listed once.
            "click 105 30\nexpect dialog 104\nscreenshot 104 \"" + d104 + "\"\n"
            "type 104 6 \"abcdefgh\"\ntype 104 7 \"wxyzefgh\"\nexpect text 104 6 \"ABCDEFGH\"\n"
            "expect disabled 104 11\nsettext 104 7 \"ABCDEFGH\"\nexpect enabled 104 11\nclick 104 11\n"
            "expect list 104 15 line 0 \"ABCDEFGH          ABCDEFGH\"\n"
            "settext 104 6 \"ABCDEFGH\"\nsettext 104 7 \"ABCDXXYY\"\nclick 104 11\nexpect error 3749\n"
            "click 104 3\nfile \"" + home + "\" \"tt.txt\"\nexpect error 3732\n"
            "expect list 104 15 contains \"BANKDEFF          BANKDEFFXXX\"\nexpect list 104 15 count 2\n"
            "click 104 1\nexpect closed 104\n"
            "click 105 2\nexpect closed 105\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d105, 600, 440), "");
    EXPECT_EQ(zovtest::checkPicture(d106, 420, 180), "");
    EXPECT_EQ(zovtest::checkPicture(d104, 560, 380), "");
    EXPECT_NE(r.transcript.find("tt.txt, line 2"), std::string::npos) << r.transcript;
}

}  // namespace
