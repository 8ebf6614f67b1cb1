// The main menu run headless by scripts beside stand-ins of the daemon, the
// log server and user and function management: the start-up checks, the
// answers of the logon, the logo, the lists of groups and programs, the start
// of programs and the logoff.
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

#include "include/menutest.h"

namespace {

using guitest::inOrder;
using menutest::count;
using menutest::MenuInstance;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kLogon[] = "expect window 104\ntype 104 3 \"Secret12\"\nclick 104 1\nexpect window 101\n";

class Menu : public MenuInstance {};

// Goes through a whole session with the default answers. The window is closed twice: Cancel must
// leave the lists as they were, and Logoff must end the program.
TEST_F(Menu, LogonShowsTheGroupsAndProgramsAndLogoffEndsTheProgramWithTheUserLog) {
    fillControlDatabase();
    startStandIns();
    auto r = runMenu("logon", std::string(R"(expect window 104
expect text 104 6 "User: operator "
expect disabled 104 1
type 104 3 "Secret12"
expect enabled 104 1
click 104 1
expect window 101
expect closed 104
expect list 101 1 count 4
expect list 101 1 line 0 "System"
expect list 101 1 line 3 "Administration"
expect list 101 1 selected 0
expect list 101 2 count 2
expect list 101 2 line 0 "Start the system"
expect list 101 2 line 1 "Stop the system"
select 101 1 "Administration"
expect list 101 2 count 13
expect list 101 2 line 0 "Bilateral key exchange"
expect list 101 2 line 1 "Card reader maintenance"
expect list 101 2 line 8 "Logged-on users"
expect list 101 2 line 12 "User administration"
expect list 101 2 selected 0
close 101
expect ask 398
answer "Cancel"
expect list 101 1 count 4
close 101
expect ask 398
answer "Logoff"
expect end
)"));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("ZIBOL Main Menu  ["), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("ask \"QRX0398A: Log off the user operator"), std::string::npos) << r.transcript;
    // The user log is polled because its records can arrive after the menu has ended. The logoff
    // record, 151, is the later of the two, so waiting for it comes first.
    ASSERT_TRUE(waitUserLog("index=151")) << userLog();
    EXPECT_NE(userLog().find("USERLOG program=MENUWNDW function=win_prog index=150 code=LN user=operator "
                             "text=Logon successful"),
              std::string::npos)
        << userLog();
    EXPECT_NE(userLog().find("USERLOG program=MENUWNDW function=qrxcjgut index=151 code=LF user=operator "
                             "text=Logoff successful"),
              std::string::npos)
        << userLog();
    const std::string requests = ufm.output();
    // Request 1 goes out before the logon window is used, request 7 carries the typed password and
    // request 8 is the logoff.
    EXPECT_TRUE(inOrder(requests, {"REQ fkt=1 ", "REQ fkt=7 user=operator sz1=Secret12", "REQ fkt=8 "}))
        << requests;
    // The script closes the window twice, so a request sent on Cancel as well would make this
    // count 2.
    EXPECT_EQ(count(requests, "REQ fkt=8 "), 1u) << "Cancel keeps the session";
    // The menu must also take back its registration at the daemon when it ends.
    EXPECT_TRUE(inOrder(daemon.output(), {"REGP menuwndw", "DREGP"})) << daemon.output();
}

TEST_F(Menu, AWrongSystemPasswordIsRefusedAndOkWaitsForANewEntry) {
    fillControlDatabase();
    // The values after f7= answer successive requests 7: the first logon gets -415 and the second
    // gets 0.
    startStandIns({"f7=-415,0"});
    // After the refusal the entry must be empty, focused and OK disabled. One typed character
    // enables OK and clearing the field disables it again, so an empty password cannot be sent by
    // the button.
    auto r = runMenu("wrong", std::string(R"(expect window 104
type 104 3 "bad"
click 104 1
expect error 390
expect text 104 3 ""
expect disabled 104 1
expect focus 104 3
type 104 3 "S"
expect enabled 104 1
settext 104 3 ""
expect disabled 104 1
type 104 3 "Secret12"
click 104 1
expect window 101
quit
expect end
)"));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(inOrder(ufm.output(), {"REQ fkt=7 user=operator sz1=bad", "REQ fkt=7 user=operator sz1=Secret12"}))
        << ufm.output();
    // Record 150 belongs to the second, successful logon. Once it is there, the record 153 of the
    // refused attempt before it can be looked for.
    ASSERT_TRUE(waitUserLog("index=150")) << userLog();
    EXPECT_NE(userLog().find("function=qrxcjgut index=153 code=FN user=operator text=QRX0390E"), std::string::npos)
        << userLog();
}

TEST_F(Menu, ADifferentProductPasswordIsVerifiedThenSetToTheSystemPasswordAndTheLogonRepeated) {
    fillControlDatabase();
    // The first logon gets -406, which makes the menu ask for the product password; the repeated
    // logon gets 0.
    startStandIns({"f7=-406,0"});
    // The same entry field serves both passwords. Label 5 changes and the field is emptied, so the
    // menu has to remember SysPw123 while ZblPw123 is typed.
    auto r = runMenu("product", std::string(R"(expect window 104
type 104 3 "SysPw123"
click 104 1
expect note 388
expect text 104 5 "Please enter your ZIBOL password:"
expect text 104 3 ""
expect disabled 104 1
type 104 3 "ZblPw123"
click 104 1
expect note "The ZIBOL password of the user operator is now the system password."
expect window 101
quit
expect end
)"));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The order matters: request 17 checks the product password before request 16 changes it.
    // Requests 16 and the second 7 carry the system password typed first, not the text now in the
    // field.
    EXPECT_TRUE(inOrder(ufm.output(), {"REQ fkt=7 user=operator sz1=SysPw123", "REQ fkt=17 user=operator sz1=ZblPw123",
                                       "REQ fkt=16 user=operator sz1=SysPw123",
                                       "REQ fkt=7 user=operator sz1=SysPw123"}))
        << ufm.output();
    // The informational text is shown without its id.
    EXPECT_EQ(r.transcript.find("QRX0392I"), std::string::npos) << r.transcript;
}

TEST_F(Menu, AWrongProductPasswordEndsTheProgram) {
    fillControlDatabase();
    // Both the logon and the check of the product password are refused, so the program ends with
    // status 8 at the second entry.
    startStandIns({"f7=-406", "f17=-406"});
    auto r = runMenu("badproduct", "expect window 104\ntype 104 3 \"SysPw123\"\nclick 104 1\nexpect note 388\n"
                                   "type 104 3 \"nope\"\nclick 104 1\nexpect error 400\nexpect end\n");
    EXPECT_EQ(r.status, 8) << r.transcript << r.output;
    // A product password that failed its check must not be replaced.
    EXPECT_EQ(count(ufm.output(), "REQ fkt=16 "), 0u) << ufm.output();
}

TEST_F(Menu, AFormerSessionIsStoppedOnRequestAndTheLogonRepeated) {
    fillControlDatabase();
    // -412 reports a session that is still registered. The 0 is for the logon that follows once
    // that session has been stopped.
    startStandIns({"f7=-412,0"});
    auto r = runMenu("takeover", std::string(R"(expect window 104
type 104 3 "Secret12"
click 104 1
expect ask 384
answer "Stop"
expect window 101
quit
expect end
)"));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The transcript writes a line break inside a message as a backslash and an n, hence the
    // doubled backslash here.
    EXPECT_NE(r.transcript.find("registered! \\nStop all ZIBOL programs from the last session?"), std::string::npos)
        << r.transcript;
    // Stop sends request 8 for the former session, then the logon is repeated with the password
    // already typed; the user is not asked for it again.
    EXPECT_TRUE(inOrder(ufm.output(), {"REQ fkt=7 user=operator sz1=Secret12", "REQ fkt=8 ",
                                       "REQ fkt=7 user=operator sz1=Secret12"}))
        << ufm.output();
}

TEST_F(Menu, CancelOnAFormerSessionEndsTheProgramWithoutALogoff) {
    fillControlDatabase();
    // A single answer is enough, as Cancel must not lead to a second logon.
    startStandIns({"f7=-412"});
    auto r = runMenu("keepold", "expect window 104\ntype 104 3 \"Secret12\"\nclick 104 1\nexpect ask 384\n"
                                "answer \"Cancel\"\nexpect end\n");
    // Cancel is the user's own choice and gives status 0, unlike a refused logon, which gives 8.
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // A request 8 here would end the former session that the user has just decided to keep.
    EXPECT_EQ(count(ufm.output(), "REQ fkt=8 "), 0u) << ufm.output();
}

TEST_F(Menu, AnyOtherRefusalShowsItsMessageWritesUserLog153AndEndsTheProgram) {
    fillControlDatabase();
    // Pairs the answer to request 7 with the message it must bring up. The number is kept as text
    // because it goes both into the script and into the expected log record. -999 stands for a
    // code without a message of its own and gets the general 4000.
    const struct {
        int code;
        const char* message;
    } cases[] = {{-425, "373"}, {-407, "389"}, {-216, "381"}, {-404, "4016"}, {-999, "4000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        startStandIns({"f7=" + std::to_string(c.code)});
        // The code without its sign makes the run's name unique, for example refused425 for -425.
        auto r = runMenu("refused" + std::to_string(-c.code),
                         std::string("expect window 104\ntype 104 3 \"Secret12\"\nclick 104 1\nexpect error ") +
                             c.message + "\nexpect end\n");
        EXPECT_EQ(r.status, 8) << r.transcript << r.output;
        // Message ids have four digits in the log: 373 is looked for as QRX0373, while 4016 stays
        // QRX4016. The messages of the cases all differ, so a record of an earlier case cannot
        // satisfy a later one.
        EXPECT_TRUE(waitUserLog(std::string("index=153 code=FN user=operator text=QRX") +
                                (std::string(c.message).size() == 3 ? "0" : "") + c.message))
            << userLog();
        stopStandIns();
    }
}

TEST_F(Menu, AUserWithALivingSessionCannotStartASecondMenu) {
    fillControlDatabase();
    // An answer of 0 to request 1 means that the user's session is alive. The menu must then stop
    // before it shows the logon window or sends a logon.
    startStandIns({"f1=0"});
    auto r = runMenu("living", "expect error 4000\nexpect end\n");
    EXPECT_EQ(r.status, 8) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("window 104"), std::string::npos) << r.transcript;
    EXPECT_EQ(count(ufm.output(), "REQ fkt=7 "), 0u) << ufm.output();
}

TEST_F(Menu, ALoginNameOfNineCharactersEndsTheProgram) {
    // The name is one character longer than "operator", whose eight characters the other tests log
    // on with.
    setAccount("operator9");
    fillControlDatabase();
    startStandIns();
    auto r = runMenu("longname", "expect error \"Unable to determine user \"\nexpect end\n");
    EXPECT_EQ(r.status, 8) << r.transcript << r.output;
}

TEST_F(Menu, AMissingCatalogueEndsTheProgram) {
    // The control database is left unfilled, since the program must end before it gets that far.
    startStandIns();
    auto r = runMenu("nocat", "expect error \"QRX0001P: Can not open the Message Catalog.\"\nexpect end\n", {},
                     {"ZBLNLS=" + inst.root() + "/no-catalogues"});
    EXPECT_EQ(r.status, 8) << r.transcript << r.output;
    // The catalogue is checked before the registration, so the daemon must not have seen the menu
    // at all.
    EXPECT_EQ(daemon.output().find("REGP menuwndw"), std::string::npos) << daemon.output();
}

TEST_F(Menu, WithoutADaemonTheDaemonInterfaceTellsWhyAndTrace4312IsWritten) {
    auto r = runMenu("nodaemon", "expect error\nexpect end\n");
    EXPECT_EQ(r.status, 8) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("error \""), std::string::npos) << r.transcript;
    EXPECT_NE(baseTrace().find("QRX4312E: The daemon interface cannot be used (reason"), std::string::npos)
        << baseTrace();
}

// The file go holds the script between two looks at the logon window, and the signal is sent in
// that gap. The menu then has to end normally by its second button, with status 0.
TEST_F(Menu, Signal15DoesNotEndTheMenu) {
    fillControlDatabase();
    startStandIns();
    std::string go = inst.root() + "/go";
    auto p = startMenu("term", "expect window 104\nwaitfile \"" + go + "\" within 30000\nexpect window 104\n"
                               "click 104 2\nexpect end\n");
    // The first step has succeeded when the logon window is up, so the signal meets a running menu
    // and not one still starting.
    ASSERT_TRUE(waitForTranscript(p, "script 1 ok")) << p.transcript();
    ASSERT_EQ(kill(p.child.pid(), SIGTERM), 0);
    // Gives the signal time to take effect before the script goes on; otherwise the window might
    // be checked too early.
    std::this_thread::sleep_for(500ms);
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Menu, TheLogoWidensTheLogonWindowByHalfItsWidthAndKeepsItsHeight) {
    fillControlDatabase();
    startStandIns();
    // ZBLLOGO below gives a bare file name, so the picture is put into the directory of the
    // programs.
    menutest::writeBmp(qrx + "/bin/Logo300.bmp", 300, 200);
    const std::string plain = inst.root() + "/logon-no-logo.png", logo = inst.root() + "/logon-logo-300x200.png";
    auto a = runMenu("nologo", "expect window 104\nscreenshot 104 \"" + fs::absolute(plain).string() +
                                   "\"\nclick 104 2\nexpect end\n",
                     {}, {"ZBLLOGO=No"});
    ASSERT_EQ(a.status, 0) << a.transcript << a.output;
    auto b = runMenu("logo", "expect window 104\nscreenshot 104 \"" + fs::absolute(logo).string() +
                                 "\"\nclick 104 2\nexpect end\n",
                     {}, {"ZBLLOGO=Logo300.bmp"});
    ASSERT_EQ(b.status, 0) << b.transcript << b.output;
    auto [w1, h1] = menutest::pngSize(plain);
    auto [w2, h2] = menutest::pngSize(logo);
    ASSERT_GT(w1, 0);
    // For the picture of 300 pixels the growth is 156: half the width, 150, and 6 more.
    EXPECT_EQ(w2 - w1, 156);
    EXPECT_EQ(h2, h1);
    menutest::keepScreenshot(plain, "logon-no-logo.png");
    menutest::keepScreenshot(logo, "logon-logo-300x200.png");
}

// Gives four groups whose programs differ in their last number, the component. With 7 and 8 the
// menu asks request 13 for permission; with 0 and 19 it lists the program without asking. Gamma
// holds just the program of component 8 and Empty holds none, so both can drop out of the list.
class MenuLists : public MenuInstance {
protected:
    void SetUp() override {
        MenuInstance::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it must
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* p : {"pzero", "pnineteen", "pseven", "peight", "pbeta"}) addProgram(p);
        fillControlDatabase({"(1, 'Alpha')", "(2, 'Beta')", "(3, 'Gamma')", "(4, 'Empty')"},
                            {"('pzero', 1, 'Common title', 0)", "('pnineteen', 1, 'Nineteen', 19)",
                             "('pseven', 2, 'Common title', 7)", "('pbeta', 2, 'Beta two', 0)",
                             "('peight', 3, 'Refused', 8)"});
    }
};

TEST_F(MenuLists, OnlyPermittedProgramsAndTheirGroupsAreListedAndEqualTitlesStartTheFirst) {
    // The answer 1 refuses component 8. Gamma loses its one program and is left out together with
    // Empty, which leaves two of the four groups.
    startStandIns({"comp8=1"});
    std::string go = inst.root() + "/go";
    auto p = startMenu("lists", std::string(kLogon) + R"(expect list 101 1 count 2
expect list 101 1 line 0 "Alpha"
expect list 101 1 line 1 "Beta"
expect list 101 2 count 2
expect list 101 2 line 0 "Common title"
expect list 101 2 line 1 "Nineteen"
select 101 1 "Beta"
expect list 101 2 count 2
expect list 101 2 line 0 "Beta two"
expect list 101 2 line 1 "Common title"
select 101 2 1
dblclick 101 2 1
waitfile ")" + go + R"(" within 30000
quit
expect end
)");
    // The file is written after the start's wait has ended, so that quit cannot come while the
    // menu is still waiting for the child.
    ASSERT_TRUE(waitForTranscript(p, "start wait ended")) << p.transcript();
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string requests = ufm.output();
    // Four groups with five programs lead to two requests, for components 7 and 8.
    EXPECT_EQ(count(requests, "REQ fkt=13 "), 2u) << requests;
    EXPECT_NE(requests.find("REQ fkt=13 user=operator sz1= var1=7\n"), std::string::npos) << requests;
    EXPECT_NE(requests.find("REQ fkt=13 user=operator sz1= var1=8\n"), std::string::npos) << requests;
    // The start goes by title and takes the first program that has it: pzero runs, although the
    // line was chosen in the group of pseven.
    EXPECT_NE(children().find("start name=pzero "), std::string::npos) << children();
    EXPECT_EQ(children().find("pseven"), std::string::npos) << children();
}

TEST_F(MenuLists, AComponentCheckThatFailsEndsTheProgramWithMessage4000) {
    // Unlike the answer 1, which hides a program, 5 counts as a failed check and ends the menu
    // with status 8.
    startStandIns({"comp7=5"});
    auto r = runMenu("compfail", "expect window 104\ntype 104 3 \"Secret12\"\nclick 104 1\nexpect error 4000\n"
                                 "expect end\n");
    EXPECT_EQ(r.status, 8) << r.transcript << r.output;
}

TEST_F(MenuLists, CustomizationModeListsOnlyTheCustomizerAndStartsCustgui) {
    addProgram("custgui");
    startStandIns({}, "ZIBOL_CONF");
    std::string go = inst.root() + "/go";
    // Menu command 1001 starts the selected program, here without a double click on its line.
    auto p = startMenu("custom", std::string(kLogon) + R"(expect list 101 1 count 1
expect list 101 1 line 0 "Administration"
expect list 101 2 count 1
expect list 101 2 line 0 "Customization"
menu 101 1001
waitfile ")" + go + R"(" within 30000
close 101
expect ask 398
answer "Logoff"
expect end
)");
    ASSERT_TRUE(waitForTranscript(p, "start wait ended")) << p.transcript();
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(count(ufm.output(), "REQ fkt=13 "), 0u) << ufm.output();
    EXPECT_NE(children().find("start name=custgui "), std::string::npos) << children();
}

TEST_F(MenuLists, InCustomizationModeTheSessionCannotLogOffWhileItsProgramsAreRegistered) {
    // With two programs registered, closing the window brings note 401 in place of the logoff
    // question. The script therefore leaves by quit, which asks nothing and sends no request 8.
    startStandIns({"programs=2"}, "ZIBOL_CONF");
    auto r = runMenu("registered", std::string(kLogon) + R"(close 101
expect note 401
expect list 101 1 count 1
quit
expect end
)");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("ask \""), std::string::npos) << r.transcript;
    EXPECT_EQ(count(ufm.output(), "REQ fkt=8 "), 0u) << ufm.output();
    // Request 18 must go out here, while the logoff request does not.
    EXPECT_NE(ufm.output().find("REQ fkt=18 "), std::string::npos) << ufm.output();
}

// The programs of one group, in title order: 0 Absent, 1 Client, 2 Demo,
// 3 Linger, 4 Quick, 5 Signer.
class MenuStart : public MenuInstance {
protected:
    void SetUp() override {
        MenuInstance::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The program absent has a row below but is not added here, so that its start fails.
        for (const char* p : {"gxtclnt", "DEMO", "linger", "quick", "signer"}) addProgram(p);
        fillControlDatabase({"(1, 'Tools')"},
                            {"('absent', 1, 'Absent', 0)", "('gxtclnt', 1, 'Client', 0)", "('DEMO', 1, 'Demo', 0)",
                             "('linger', 1, 'Linger', 0)", "('quick', 1, 'Quick', 0)", "('signer', 1, 'Signer', 0)"});
        startStandIns();
    }

    // Logs on, starts line (twice with twice) and waits for the end of the wait.
    guitest::GuiRun start(int line, const std::vector<std::string>& args = {}, bool twice = false,
                          std::vector<std::string> env = {}) {
        // The line number keeps the file and the run's name apart for different lines.
        std::string go = inst.root() + "/go" + std::to_string(line);
        std::string script = std::string(kLogon) + "expect list 101 2 count 6\ndblclick 101 2 " + std::to_string(line) +
                             "\n";
        // The second start comes in the first of the wait's pauses.
        if (twice) script += "wait 100\ndblclick 101 2 " + std::to_string(line) + "\nmenu 101 1001\n";
        script += "waitfile \"" + go + "\" within 30000\nquit\nexpect end\n";
        auto p = startMenu("start" + std::to_string(line), script, args, std::move(env));
        // The pid is kept because children receive it in their environment and the tests compare
        // it after the menu has ended.
        menuPid = p.child.pid();
        // EXPECT lets the function go on after a timeout, so the file is still written and the
        // program is still collected. ASSERT could not be used in a function that returns a value.
        EXPECT_TRUE(waitForTranscript(p, "start wait ended", 60s)) << p.transcript();
        guitest::writeText(go, "");
        return guitest::finishGui(p);
    }
    // The pauses of the wait that ended with result.
    int pausesFor(const std::string& transcript, int result) {
        // The number behind the key is read up to the first character that is no digit. Without
        // such a line the result is -1, which fails the lower bounds and the exact comparison in
        // the tests.
        std::string key = "start wait ended: result " + std::to_string(result) + " after ";
        size_t at = transcript.find(key);
        return at == std::string::npos ? -1 : std::atoi(transcript.c_str() + at + key.size());
    }

    pid_t menuPid = 0;
};

TEST_F(MenuStart, AChildThatEndsAtOnceEndsTheWaitAfterAPauseWithoutABox) {
    auto r = start(4);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Result 4 stands for a child that ended during the wait. That it equals the line number
    // passed to start is a coincidence.
    int pauses = pausesFor(r.transcript, 4);
    EXPECT_GE(pauses, 1) << r.transcript;
    EXPECT_LT(pauses, 10) << r.transcript;
    EXPECT_EQ(r.transcript.find("error \""), std::string::npos) << r.transcript;
    // A program other than the client gets neither of its two variables, but it does get the
    // menu's pid in QRX_PPID.
    EXPECT_NE(children().find("start name=quick args= GXTCLNTPID=<unset> KVF_PATH32=<unset> QRX_PPID=" +
                              std::to_string(menuPid)),
              std::string::npos)
        << children();
}

TEST_F(MenuStart, AChildThatSignsOnEndsTheWaitOnSignal30) {
    auto r = start(5);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Result 0 also comes from a wait that ran its full ten pauses, so the upper bound below shows
    // that the sign-on cut it short.
    int pauses = pausesFor(r.transcript, 0);
    EXPECT_GE(pauses, 1) << r.transcript;
    EXPECT_LT(pauses, 10) << r.transcript;
    EXPECT_NE(daemon.output().find("REGP menuchild"), std::string::npos) << daemon.output();
}

// The wait runs all its ten pauses here: at 150 ms (the second start comes
// 100 ms into the first) instead of the suite's 300.
TEST_F(MenuStart, ASecondStartDuringTheWaitStartsNothing) {
    auto r = start(3, {}, true, {"QRX_MENUWNDW_PAUSE_MS=150"});
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(pausesFor(r.transcript, 0), 10) << r.transcript;
    // Three starts are requested, two by double click and one by the menu command, and a single
    // child may result.
    EXPECT_EQ(count(children(), "start name=linger "), 1u) << children();
}

TEST_F(MenuStart, TheProgramParameterGivesItsProgramTheExtraArgument) {
    // The parameter says demo and the program is DEMO: the names are compared without regard to
    // case.
    auto r = start(2, {"-programparm=(demo,ARG)"});
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(children().find("start name=DEMO args=ARG "), std::string::npos) << children();
}

TEST_F(MenuStart, TheClientProgramGetsLocalFirstAndInheritsItsVariables) {
    // /LOCAL comes before the argument from the parameter. GXTCLNTPID holds the menu's pid and
    // KVF_PATH32 takes the value of GXT_DIR.
    auto r = start(1, {"/PROGRAMPARM=(GXTCLNT,extra)"}, false, {"GXT_DIR=/opt/gxt/rules"});
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(children().find("start name=gxtclnt args=/LOCAL|extra GXTCLNTPID=" + std::to_string(menuPid) +
                              " KVF_PATH32=/opt/gxt/rules "),
              std::string::npos)
        << children();
}

TEST_F(MenuStart, AProgramThatCannotBeStartedShowsMessage4309AndTheMenuGoesOn) {
    auto r = runMenu("absent", std::string(kLogon) + "dblclick 101 2 0\nexpect error 4309\n"
                                                     "dblclick 101 2 4\nexpect list 101 2 count 6\nquit\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The box names the program by its title, Absent, while the trace below has its program name,
    // absent.
    EXPECT_NE(r.transcript.find("QRX4309E: The program Absent cannot be started."), std::string::npos) << r.transcript;
    EXPECT_NE(baseTrace().find("QRX0054E: The program absent could not be started."), std::string::npos)
        << baseTrace();
}

}  // namespace
