// The settings dialogs of the main menu, run headless beside the stand-ins:
// the log levels in the daemon (right 203), the default printer in the user's
// defaults file (printers of the file printer) and the window title settings.
#include <gtest/gtest.h>

#include "include/menutest.h"

namespace {

using guitest::inOrder;
using menutest::count;
using menutest::MenuInstance;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test puts this script in front of its own steps. It fills in and confirms window 104, then
// waits for main window 101, because the menu commands that follow are sent to that window.
const char kLogon[] = "expect window 104\ntype 104 3 \"Secret12\"\nclick 104 1\nexpect window 101\n";

class MenuSettings : public MenuInstance {
protected:
    void SetUp() override {
        MenuInstance::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be checked here before the database is filled.
        if (IsSkipped() || HasFatalFailure()) return;
        fillControlDatabase();
    }
};

TEST_F(MenuSettings, TheLogLevelsAreShownWrappedAndSetOnlyWhenChanged) {
    // Level 4 lets the program trace keep the change's line.
    startStandIns({}, "ZIBOL_RUN", "4,1,0");
    // The first visit ends where it began: from 4, up wraps to 1, down wraps back to 4, down gives
    // 3 and up gives 4. Its confirmation therefore has nothing to change. The second visit changes
    // all three values, and the third reads them back and leaves by button 2.
    auto r = runMenu("levels", std::string(kLogon) + R"(menu 101 1003
expect dialog 102
expect text 102 5 "4"
expect list 102 8 selected 1
expect list 102 10 selected 0
spin 102 6 up
expect text 102 5 "1"
spin 102 6 down
expect text 102 5 "4"
spin 102 6 down
expect text 102 5 "3"
spin 102 6 up
click 102 1
expect closed 102
menu 101 1003
expect dialog 102
select 102 8 2
select 102 10 1
spin 102 6 up
expect text 102 5 "1"
click 102 1
expect closed 102
menu 101 1003
expect text 102 5 "1"
expect list 102 8 selected 2
expect list 102 10 selected 1
click 102 2
quit
expect end
)");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // All three records come from the second confirmation; a count of six would mean that the
    // unchanged first one was sent too.
    EXPECT_EQ(count(daemon.output(), "VALSET"), 3u) << daemon.output();
    // The start values 4,1,0 become 1,2,1, sent one by one under the numbers 12, 13 and 14 in the
    // order of the dialog's controls 5, 8 and 10.
    EXPECT_TRUE(inOrder(daemon.output(), {"VALSET 12 1", "VALSET 13 2", "VALSET 14 1"})) << daemon.output();
    // The three values share a single trace line, so one confirmation counts once here although it
    // sends three records.
    EXPECT_EQ(count(baseTrace(), "Log level changed"), 1u) << baseTrace();
    EXPECT_NE(baseTrace().find("Log level changed (PT:1, QT:2, RT:1)"), std::string::npos) << baseTrace();
}

TEST_F(MenuSettings, WithoutRight203TheLevelsCanOnlyBeSeen) {
    startStandIns({"f5=1"}, "ZIBOL_RUN", "2,0,1");
    auto r = runMenu("noright", std::string(kLogon) + R"(menu 101 1003
expect dialog 102
expect text 102 5 "2"
expect disabled 102 1
expect disabled 102 5
expect disabled 102 6
expect disabled 102 8
expect disabled 102 10
expect enabled 102 2
expect enabled 102 3
click 102 2
expect closed 102
quit
expect end
)");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The disabled controls alone don't show which right was asked for; the request record does.
    EXPECT_NE(ufm.output().find("REQ fkt=5 user=operator sz1= var1=203"), std::string::npos) << ufm.output();
}

TEST_F(MenuSettings, AFailingRightCheckShowsMessage4021) {
    // A negative answer is a failed check, not a refusal. The error comes first, then the dialog
    // still opens with button 1 disabled, as it does without the right.
    startStandIns({"f5=-207"});
    auto r = runMenu("rightfails", std::string(kLogon) + R"(menu 101 1003
expect error 4021
expect disabled 102 1
click 102 2
quit
expect end
)");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("(code -207)"), std::string::npos) << r.transcript;
}

TEST_F(MenuSettings, TheDefaultPrinterIsKeptInTheDefaultsFileAndReadByThePrintingLibrary) {
    startStandIns({}, "ZIBOL_RUN", "4,0,0");
    const std::string printers = inst.root() + "/printers";
    // Each subdirectory counts as one printer of the file printer, so the list has two lines and
    // LaserB is at index 1.
    for (const char* p : {"LaserA", "LaserB"}) fs::create_directories(printers + "/" + p);
    const std::string printer = "QRX_PRINTER=file:" + printers;
    auto r = runMenu("printer", std::string(kLogon) + R"(menu 101 1004
expect dialog 103
expect list 103 5 count 2
expect list 103 5 selected none
expect disabled 103 1
select 103 5 "LaserB"
expect enabled 103 1
click 103 1
expect closed 103
menu 101 1004
expect list 103 5 selected 1
expect enabled 103 1
click 103 2
quit
expect end
)",
                     {}, {printer});
    // Fatal, because the checks below and the second run need the defaults file that this run
    // writes.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string file = guitest::readText(home + "/zblux.def");
    EXPECT_NE(file.find("ZIBOL"), std::string::npos) << file;
    EXPECT_NE(file.find("ZU_PRINT_QUEUE"), std::string::npos) << file;
    EXPECT_NE(file.find("LaserB"), std::string::npos) << file;
    EXPECT_NE(baseTrace().find("Default printer set to LaserB"), std::string::npos) << baseTrace();
    // A separate process with the same printer setting reads the default back, so the name must
    // come from what was stored and not from the menu's memory.
    zibol::test::Child reader(zibol::test::helperPath("menu_prtdefault"), {}, menuEnv({printer}));
    ASSERT_TRUE(reader.wait(30s));
    EXPECT_EQ(reader.output(), "LaserB\n");

    // The printer is gone: nothing is selected until the user chooses a line.
    fs::remove_all(printers + "/LaserB");
    auto again = runMenu("gone", std::string(kLogon) + R"(menu 101 1004
expect list 103 5 count 1
expect list 103 5 selected none
expect disabled 103 1
select 103 5 0
expect enabled 103 1
click 103 2
quit
expect end
)",
                         {}, {printer});
    EXPECT_EQ(again.status, 0) << again.transcript << again.output;
}

TEST_F(MenuSettings, WithoutPrintersTheUserIsToldSoAndABrokenDefaultsFileIsAnInternalError) {
    startStandIns();
    const std::string printers = inst.root() + "/printers";
    fs::create_directories(printers);
    const std::string printer = "QRX_PRINTER=file:" + printers;
    auto none = runMenu("noprinter", std::string(kLogon) + R"(menu 101 1004
expect note "No printer is defined on this workstation: there is no default printer to choose."
expect closed 103
quit
expect end
)",
                        {}, {printer});
    EXPECT_EQ(none.status, 0) << none.transcript << none.output;
    // Having no printers is a normal state, so the note must not come with message 4000.
    EXPECT_EQ(none.transcript.find("QRX4000"), std::string::npos) << none.transcript;

    // A printer exists but the defaults file is not one: a fault, 4000.
    fs::create_directories(printers + "/LaserA");
    guitest::writeText(home + "/zblux.def", "not a defaults file\n");
    auto fault = runMenu("unreadable", std::string(kLogon) + R"(menu 101 1004
expect error 4000
expect closed 103
quit
expect end
)",
                         {}, {printer});
    EXPECT_EQ(fault.status, 0) << fault.transcript << fault.output;
    fs::remove_all(home + "/zblux.def");
}

TEST_F(MenuSettings, TheTitleSettingsRetitleTheMainWindowOnlyWhenChanged) {
    startStandIns();
    const std::string shot = inst.root() + "/window-title-settings.png";
    // Three visits cover three cases: confirming without a change, clearing box 4 but leaving by
    // button 2, which drops the change, and clearing box 6 with a confirmation, which keeps it.
    // The last visit checks that only box 6 stayed cleared.
    auto r = runMenu("titles", std::string(kLogon) + R"(menu 101 1007
expect dialog 105
dump 105 3
screenshot 105 ")" + shot + R"("
expect checked 105 4
expect checked 105 5
expect checked 105 6
click 105 1
expect closed 105
menu 101 1007
click 105 4
expect unchecked 105 4
click 105 2
expect closed 105
menu 101 1007
expect checked 105 4
click 105 6
click 105 1
expect closed 105
menu 101 1007
expect checked 105 4
expect unchecked 105 6
click 105 2
quit
expect end
)");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The sentence above the check boxes wraps inside its rectangle, whole.
    EXPECT_TRUE(inOrder(r.transcript, {"dump 105 3 1 lines",
                                       "| Select the information that should be displayed on the title line of the "
                                       "main application windows:",
                                       "screenshot dialog 105"}))
        << r.transcript;
    EXPECT_TRUE(fs::exists(shot));
    menutest::keepScreenshot(shot, "window-title-settings.png");
    // One title is from the start and one from the confirmed change of box 6; the unchanged
    // confirmation and the cancelled visit add none.
    EXPECT_EQ(count(r.transcript, "window 101 title "), 2u) << r.transcript;
    EXPECT_NE(r.transcript.find("window 101 title \"ZIBOL Main Menu  [operator@.testhost]\""), std::string::npos)
        << r.transcript;
    // The search starts at the last title record, since the first one contains the host name and
    // would match.
    const size_t second = r.transcript.rfind("window 101 title ");
    EXPECT_EQ(r.transcript.find("testhost", second), std::string::npos) << r.transcript;
}

}  // namespace
