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

const unsigned char kStk[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC};

class Bkbackup : public zovtest::ZovRunning<Bkbackup> {
public:
    static constexpr const char* kProgram = "bkbackup";

protected:
    static void SetUpTestSuite() {
        startSuite({"bkbackup"}, {"hold=1601,1602", "lt=LTBKDEFFAXXX"});
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) return fail("init_use_sql");
        use_tab1_s row{};
        const unsigned char zeros[16] = {};
        unsigned char storage[8];
        tpz_storage_key(storage);
        fjkst1(zeros, storage, kStk, row.stk);
        std::memcpy(row.stk_kcv, "89ABCDEF", 8);
        if (insert_tab1(&row) != 0) return fail("insert_tab1");
        if (dbm_open(1, 'S', 1) != 0) return fail("dbm_open");
        for (const char* cor : {"BANKBEBB", "BANKDEFF", "BANKFRPP"}) {
            auth_sxxx r = keyrectest::makeRecord("OWNBDEFF", cor);
            if (dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1) != 0) return fail(std::string("dbm_add ") + cor);
        }
    }
    static void TearDownTestSuite() {
        dbm_close(1);
        term_use_sql();
        ZovRunning::TearDownTestSuite();
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        fs::remove(home + "/zblux.def");
    }
    static void rights(const std::string& held) { startUfm({"hold=" + held, "lt=LTBKDEFFAXXX"}); }
};

const char kEnd[] = "close 101\nexpect end\n";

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
    rights("1601,1602");
}

TEST_F(Bkbackup, ASelectedLogFileIsKeptUnlessItExistsAndIsRefused) {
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
    r = run("lognext", "expect window 101\nexpect text 101 3 \"" + home + "/new.log\"\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Bkbackup, AWholeBackupAndItsRestoreRunThroughTheRouter) {
    const std::string d102 = shot("bkbackup102"), pw = shot("bkbackuppw"), prog = shot("bkbackupprogress");
    fs::remove(home + "/keys.bak");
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
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(fs::exists(home + "/keys.bak"));
    // The log list holds the time-stamped lines and the errors and warnings only.
    const size_t dump = r.transcript.find("dump 101 1 ");
    ASSERT_NE(dump, std::string::npos) << r.transcript;
    std::istringstream shown(r.transcript.substr(r.transcript.find('\n', dump) + 1));
    int lines = 0;
    for (std::string line; std::getline(shown, line) && line.rfind("| ", 0) == 0; ++lines)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[2])) || line.find("Error") != std::string::npos ||
                    line.find("Warning") != std::string::npos)
            << line;
    EXPECT_GT(lines, 0) << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(d102, 460, 300), "");
    EXPECT_EQ(zovtest::checkPicture(pw, 374, 197), "");
    EXPECT_EQ(zovtest::checkPicture(prog, 370, 218), "");
    // The password reaches neither the transcript nor the log.
    EXPECT_EQ(r.transcript.find("abc"), std::string::npos) << r.transcript;
    EXPECT_EQ(guitest::readText(home + "/tpzbare.log").find("ABC"), std::string::npos);

    r = run("restore",
            "expect window 101\nmenu 101 1002\nfile \"" + home + "\" \"keys.bak\"\n"
            "expect dialog 4700\nexpect title 4700 \"Enter Protection Password\"\n"
            "type 4700 4 \"abc\"\nclick 4700 1\n"
            "expect ask 6388\nanswer \"Yes\"\n"
            "expect text 4000 1 \"Restore ended\" within 20000\nclick 4000 4\nexpect closed 4000\n" + kEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

}  // namespace
