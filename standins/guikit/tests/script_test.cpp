// The kit driven by scripts, headless: windows, nested modal dialogs, controls,
// menus and accelerators, boxes with literal texts, timers, synchronous and
// cross-thread user events, help events, screenshots, and the ways a script
// fails (unexpected box, unmet expectation, running dry, steps left).
#include <gtest/gtest.h>

#include "guikit/guikit.h"
#include "guikit/guirun.h"
#include "testsupport/instance.h"

using guitest::inOrder;
using guitest::runGui;

namespace {

class GuiKit : public zibol::test::InstanceTest {
protected:
    guitest::GuiRun run(const std::string& name, const std::string& script, const std::vector<std::string>& args = {}) {
        // The steps follow each other at once, as the tests of several programs run them.
        return runGui(zibol::test::helperPath("guikit_demo"), args, inst.root(), name, script,
                      {"QRX_GUI_SCRIPT_STEP_MS=0"});
    }
};

TEST_F(GuiKit, ScriptDrivesControlsMenusAndBoxes) {
    std::string shot = inst.root() + "/w101.png";
    auto r = run("controls", R"(expect window 101
expect list 101 4 count 3
type 101 3 "ab"
expect text 101 3 "ab"
click 101 6
expect checked 101 6
spin 101 7 up
spin 101 7 up
spin 101 7 down
expect text 101 8 "1"
select 101 4 1
expect menu 101 1003 enabled
dblclick 101 4 2
expect note "line 2: gamma"
select 101 9 1
menu 101 1002
expect ask "Proceed?"
answer "No"
expect note "answer 1"
menu 101 1003
expect error "100% literal %s text"
key 101 0 Ctrl+A
expect ask
answer close
expect note "answer -1"
menu 101 1011
expect menu 101 1011 unchecked
key 101 4 Enter
menu 101 1004
file "/tmp" "x.txt"
expect note "file: /tmp x.txt"
screenshot 101 ")" + shot + R"("
menu 101 1005
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"window 101 create \"Kit Demo\"", "demo: edit 3 = a", "demo: edit 3 = ab", "beep",
                                       "menu window 101 1003 enabled", "note \"line 2: gamma\"", "demo: drop-down two",
                                       "ask \"Proceed?\" buttons \"Yes\" \"No\" \"Maybe\" -> 1", "note \"answer 1\"",
                                       "error \"100% literal %s text\"", "ask \"Proceed?\" buttons \"Yes\" \"No\" \"Maybe\" -> -1",
                                       "menu window 101 1011 unchecked", "demo: char 13",
                                       "file dialog \"Select file...\" -> \"/tmp/x.txt\"", "screenshot window 101",
                                       "demo: main window destroyed", "window 101 destroy", "demo: task destroyed",
                                       "task end"}))
        << r.transcript;
    std::string png = guitest::readText(shot);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A dialog opened over another outlives the one it was opened over: the kit
// moves it to its owner, so that the end of the first does not take the second
// with it (the end of the program then met a freed widget).
TEST_F(GuiKit, AModelessDialogOutlivesTheOneItWasOpenedOver) {
    auto r = run("modeless", R"(expect window 101
menu 101 1017
menu 101 1018
expect dialog 103
menu 101 1005
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"dialog 103 create", "dialog 103 create", "dialog 103 destroy",
                                       "demo: the second modeless dialog lives", "dialog 103 destroy",
                                       "window 101 destroy", "task end"}))
        << r.transcript;
}

// A box that the program shows at once after it opened a dialog comes before
// the next tick: the script's wait for that dialog is met by then.
TEST_F(GuiKit, ABoxRightAfterADialogMeetsTheWaitForTheDialogFirst) {
    auto r = run("dialogbox", "expect window 101\nmenu 101 1019\nexpect dialog 103\nexpect error \"opened\"\nmenu 101 1005\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"dialog 103 create", "error \"opened\"", "task end"})) << r.transcript;
}

TEST_F(GuiKit, TimersAndUserEventsReachTheHandler) {
    auto r = run("events", R"(expect window 101
menu 101 1013
menu 101 1014
menu 101 1012
expect note "3 ticks" within 5000
help 101 4
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"demo: user 4711 begin", "demo: user 4712", "demo: user 4711 end",
                                       "demo: dispatch returned 42"}))
        << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"demo: user 4713 on the GUI thread", "demo: thread got 7", "demo: user 4714 posted"}))
        << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"timer 1 start 50 ms on window 101", "timer 1 stop", "note \"3 ticks\"",
                                       "demo: help topic 500", "window 101 destroy"}))
        << r.transcript;
}

TEST_F(GuiKit, HelpOnABoxReachesTheEventHook) {
    auto r = run("boxhelp", "expect window 101\nselect 101 4 0\nmenu 101 1003\nexpect error \"literal\" help\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"error \"100% literal %s text\"", "demo: help topic 32050"})) << r.transcript;
}

TEST_F(GuiKit, ModalDialogsNestAndTheApplicationEndsFromTheInnermost) {
    auto r = run("nested", R"(expect window 101
click 101 5
expect dialog 102
expect text 102 3 "level one"
click 102 2
expect dialog 103
click 103 2
expect closed 103
click 102 2
expect dialog 103
click 103 1
expect end
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"dialog 102 create", "dialog 103 create", "dialog 103 destroy",
                                       "demo: dialog 103 returned", "dialog 103 create", "dialog 103 destroy",
                                       "dialog 102 destroy", "demo: main window destroyed", "window 101 destroy",
                                       "demo: task destroyed", "task end"}))
        << r.transcript;
}

// A date field shows "dd.mm.yyyy", is set by the program without an event and
// reports the date a user picks; the script refuses what is no date.
TEST_F(GuiKit, DateFieldShowsTakesAndReportsItsDate) {
    auto r = run("date", R"(expect window 101
click 101 5
expect dialog 102
expect text 102 6 "01.02.2003"
setdate 102 6 "29.02.2024"
expect text 102 6 "29.02.2024"
click 102 1
expect closed 102
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"script 5 do: setdate 102 6", "demo: date 6 = 29.02.2024 (29 2 2024)"})) << r.transcript;
    EXPECT_EQ(r.transcript.find("demo: date 6 = 01.02.2003"), std::string::npos) << r.transcript;
    r = run("baddate", "expect window 101\nclick 101 5\nexpect dialog 102\nsetdate 102 6 \"30.02.2024\"\n");
    EXPECT_EQ(r.status, 3) << r.transcript;
    EXPECT_NE(r.transcript.find("no date dd.mm.yyyy"), std::string::npos) << r.transcript;
}

// What a script types into a password or key field stays out of the
// transcript, also when a step fails; other fields show what was typed.
TEST_F(GuiKit, TranscriptMasksWhatIsTypedIntoPasswordAndKeyFields) {
    auto r = run("secrets", R"(expect window 101
click 101 5
expect dialog 102
type 102 4 "Pw0rdTyped"
settext 102 5 "0123456789ABCDEF"
type 102 3 "plainName"
expect text 102 4 "Pw0rdTyped"
expect text 102 5 "0123456789ABCDEF"
type 102 4 "LastSecret"
expect text 102 4 "never" within 50
)");
    EXPECT_NE(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"script FAILED"})) << r.transcript;
    for (const char* typed : {"Pw0rdTyped", "0123456789ABCDEF", "LastSecret"})
        EXPECT_EQ(r.transcript.find(typed), std::string::npos) << typed << "\n" << r.transcript;
    EXPECT_NE(r.transcript.find("type 102 4 \"**********\""), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("type 102 3 \"plainName\""), std::string::npos) << r.transcript;
}

TEST_F(GuiKit, DialogFromADefinitionTable) {
    auto r = run("deftable", "expect window 101\nmenu 101 1015\nexpect dialog 150\nkey 150 0 Enter\nexpect closed 150\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"dialog 150 create \"From a table\"", "demo: definition dialog with 1 controls",
                                       "dialog 150 destroy"}))
        << r.transcript;
}

TEST_F(GuiKit, ProgramsDrawInAChildWindowAndGetItsMouseClicksAndKeys) {
    std::string shot = inst.root() + "/drawn.png";
    auto r = run("drawn", R"(expect window 101
menu 101 1016
expect window 120
wait 100
mouse 120 20 25
mouse 120 20 5 double
key 120 0 Down
screenshot 101 ")" + shot + R"("
quit
expect end
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"demo: selected by text 1", "window 120 create", "demo: drawn 3 lines of height 1",
                                       "demo: mouse on line 1", "demo: double click on line 0",
                                       "demo: drawn window key 258", "demo: quit asked 1", "window 120 destroy",
                                       "window 101 destroy", "task end"}))
        << r.transcript;
    EXPECT_EQ(guitest::readText(shot).substr(1, 3), "PNG");
}

TEST_F(GuiKit, ApplicationMayEndInsideTheTaskWindowsCreation) {
    auto r = run("endatcreate", "expect end\n", {"--end-at-create"});
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"task create", "demo: task destroyed", "task end"})) << r.transcript;
    EXPECT_EQ(r.transcript.find("window 101"), std::string::npos) << r.transcript;
}

struct FailingScript {
    const char* name;
    const char* script;
    int status;
    const char* message;
};

void PrintTo(const FailingScript& c, std::ostream* os) { *os << c.name; }

class GuiKitFailures : public GuiKit, public ::testing::WithParamInterface<FailingScript> {};

TEST_P(GuiKitFailures, EndTheProgramWithANonZeroExit) {
    const FailingScript& c = GetParam();
    long long start = zibol::test::nowMs();
    auto r = run(c.name, c.script);
    EXPECT_EQ(r.status, c.status) << r.transcript;
    EXPECT_NE(r.transcript.find(c.message), std::string::npos) << r.transcript;
    EXPECT_LT(zibol::test::nowMs() - start, 30000);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, GuiKitFailures,
    ::testing::Values(
        FailingScript{"unexpectedbox", "expect window 101\nmenu 101 1002\nwait 100\n", 3,
                      "script FAILED: unexpected ask \"Proceed?\" at line 3"},
        FailingScript{"wrongbox", "expect window 101\nmenu 101 1002\nexpect note\n", 3, "unexpected ask"},
        FailingScript{"noanswer", "expect window 101\nmenu 101 1002\nexpect ask\nclose 101\n", 3, "needs an \"answer\""},
        FailingScript{"dry", "expect window 101\n", 3, "script ran dry"},
        FailingScript{"unmet", "expect window 101\nexpect text 101 3 \"x\" within 200\n", 3, "not met within 200 ms"},
        FailingScript{"stepsleft", "expect window 101\nmenu 101 1005\nexpect window 101\n", 4,
                      "the program ended before line 3"},
        FailingScript{"disabledbutton", "expect window 101\nclick 101 10\n", 3, "control 10 is disabled"},
        FailingScript{"disabledmenu", "expect window 101\nmenu 101 1003\n", 3, "menu item 1003 is disabled"},
        FailingScript{"nosuchcontrol", "expect window 101\nclick 101 99\n", 3, "no control 99 in 101"},
        FailingScript{"badstep", "expect window 101\nfrobnicate 101\n", 3, "unknown step \"frobnicate\""}),
    [](const ::testing::TestParamInfo<FailingScript>& info) { return std::string(info.param.name); });

TEST(GuiKitResources, InvalidResourceTextsAreRefusedBeforeAnyWindow) {
    const char* bad[] = {
        "window 101 \"x\" rect 0 0 10 10\n  slider 1 \"\" rect 0 0 1 1\nend\n",   // unknown control kind
        "window 101 \"x\" rect 0 0 10 10\n  button 1 \"OK\" rect 0 0 1\nend\n",   // short rectangle
        "window 101 \"x\" rect 0 0 10 10\n",                                       // no end
        "menubar 1000\n  popup 1 \"&File\"\n    item 2 \"Go\\tHyper+Q\"\n  end\nend\n",  // bad accelerator
        "dialog 5 \"a\" rect 0 0 1 1\nend\ndialog 5 \"b\" rect 0 0 1 1\nend\n",    // duplicate id
        "string 1 \"unterminated\n",
    };
    for (const char* text : bad) {
        GkAppConfig config;
        config.resources = text;
        EXPECT_EQ(gk_app_create(0, nullptr, &config, nullptr, 0), 2) << text;
    }
}

}  // namespace
