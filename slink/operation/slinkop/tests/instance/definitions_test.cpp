// slinkop's LT definition dialogs and its Display Messages and LT Status
// windows, headless in a running instance: a stand-in of the program's start
// (helpers/slo_docdriver: the LT table of one LT, an empty message ring, no
// message process) opens them from its LT list's menu bar, driven by scripts
// that type character by character. One instance serves the whole suite.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <cstring>
#include <ctime>
#include <memory>

#include "guikit/guirun.h"
#include "osfacet/kernelobj.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "usereqs/segments.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::waitUntil;

// The two command pipes, the semaphore and the two shared memory segments the program opens at its
// start. In each pair the second name is the one an object is opened under: the ring test reaches
// GPA_SEG_MSG as the instance's prefix plus "/gpasegmsg".
const char kIpc[] =
    "  QUEUE[\"GPA_CMD_PIPE,gpacmdpipe\"] QUEUE[\"GPA_RET_PIPE,gparetpipe\"]\n"
    "  RESSEM[\"QRXGPA_MSGLOG_SEM,qrxgpamsglogsem\"]\n"
    "  SHAREDMEM[\"GPA_SEG_LTT,gpasegltt\"] SHAREDMEM[\"GPA_SEG_MSG,gpasegmsg\"]";
// Ends the scripts of this suite: window 101 is closed and the program has to end without a
// question in between. A dialog or window that a test opens is closed by its script before this.
const char kEnd[] = "close 101\nexpect end\n";

// The instance, its running services and the reason of a failed start are static, because
// googletest builds a new fixture object for each test while the instance is started once.
class SlinkopDefinitions : public ::testing::Test {
protected:
    // Runs once before the first test. A start that fails is not asserted here but kept in
    // failure, so that SetUp can report it in each test.
    static void SetUpTestSuite() {
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        zibol::test::RunningOptions o;
        for (const char* name : {"slinkop", "slinkgpa"})
            o.processes.push_back({name, zibol::test::kSignOnOnly, "", ""});
        // These elements have to be in the options before start reads them.
        o.ipcElements = kIpc;
        if (std::string why = running->start(o); !why.empty()) failure = "the instance did not start: " + why;
        // The trace file of the diagnosis records of component SLINK.
        std::filesystem::create_directories(inst->logDir() + "/Traces/SWIFTLink");
    }
    // The running services were built on *inst, so they are stopped and released before the
    // instance itself. The check for null covers a setup that ended before running was made.
    static void TearDownTestSuite() {
        if (running) running->stop(true);
        running.reset();
        inst.reset();
    }
    // A fatal failure in SetUp keeps googletest from running the test's body, so no test goes on
    // with an instance that did not start.
    void SetUp() override {
        if (!failure.empty()) FAIL() << failure;
    }

    // No message process runs: the pauses of slinkop after its commands to it
    // (a second each, a list refresh two after a command) wait at their least.
    static guitest::GuiProcess start(const std::string& name, const std::string& script,
                                     const std::vector<std::string>& args = {}) {
        // QRX_PATH has to be set in the test's environment, since its value goes straight into a
        // string. The shortened second does not reach the refresh timers of the windows: the ring
        // test still finds 1000 ms and 2000 ms in the transcript.
        return guitest::startGui(zibol::test::helperPath("slo_docdriver"), args, inst->root(), name, script,
                                 {"HELP=" + std::string(std::getenv("QRX_PATH")) + "/help", "QRX_GPA_SECOND_MS=10",
                                  "QRX_GUI_SCRIPT_STEP_MS=0"});
    }
    // For scripts that need nothing from the test while they run. A test that has to act in the
    // middle (write a file, change shared memory, make calls fail) uses start and finishGui itself
    // and lets the script wait at a waitfile.
    static guitest::GuiRun run(const std::string& name, const std::string& script,
                               const std::vector<std::string>& args = {}) {
        guitest::GuiProcess p = start(name, script, args);
        return guitest::finishGui(p, 120s);
    }
    // Whether a user log record of slinkop has the text.
    static bool userLogHas(const std::string& text) {
        // A database that cannot be opened, a failed query and a missing record all give false, so
        // a caller that waits for a record polls this with waitUntil. The text is compared as a
        // whole, not searched for within the record.
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return false;
        rdx::Statement s(c, "SELECT COUNT(*) FROM QRXUALPS WHERE PROGRAM = ? AND TEXT = ?");
        s.bindVarchar(1, "slinkop").bindVarchar(2, text);
        int32_t n = 0;
        const bool found = s.selectRow() == 0 && s.column(1, &n) == 0 && n > 0;
        c.close();
        return found;
    }
    // A path in the instance's root, which all tests of the suite share. Nothing removes these
    // files between tests, so each test needs names of its own: a go file left by an earlier test
    // would let a waitfile pass at once.
    static std::string file(const std::string& name) { return inst->root() + "/" + name; }

    // Messages of a queue in the message database.
    static void putMessages(const std::string& queue, int n) {
        // An ASSERT that fails here returns from this helper only; the calling test is marked as
        // failed but goes on.
        rdx::Connection db;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &db), 0);
        for (int i = 0; i < n; ++i) {
            rdx::Statement s(db,
                             "INSERT INTO QRXQTAB1 (PRIM_KEY, MSGQUEUE, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, "
                             "CRC_CONTROL, CRC_TEXT, QUEUEENTRY) VALUES (?, ?, 0, 0, 0, 0, 0, 0, ?)");
            // The primary key is the queue name and the running number: three messages of SWOUT
            // get SWOUT0, SWOUT1 and SWOUT2. A second call for the same queue would begin at 0
            // again and repeat those keys.
            s.bindVarchar(1, queue + std::to_string(i)).bindVarchar(2, queue).bindVarchar(3, "2026-12-17-10.00.00.000000");
            ASSERT_EQ(s.execute(), 0);
        }
        ASSERT_EQ(db.close(), 0);
    }

    // Empty as long as the start of the instance has not failed.
    static std::string failure;
    static std::unique_ptr<zibol::test::Instance> inst;
    static std::unique_ptr<zibol::test::RunningInstance> running;
};

std::string SlinkopDefinitions::failure;
std::unique_ptr<zibol::test::Instance> SlinkopDefinitions::inst;
std::unique_ptr<zibol::test::RunningInstance> SlinkopDefinitions::running;

// The message ring as the test writes into it.
struct Ring : QRXOSNamedSharedMemory {
    // Lets go of the segment when the test's body is left, also when a failed ASSERT returns from
    // it early.
    ~Ring() override { close(); }
};

TEST_F(SlinkopDefinitions, NetworkDataShowsStoredValuesEnablesByLineTypeAndChecksBeforeWriting) {
    // Each number field is moved by one spin from what the dialog showed: 3 to 4, 40 to 39 and 10
    // to 11. The second opening expects 4, 39 and 11, so neither the stored 50, 10 and 90 nor the
    // values first shown can pass for data written back.
    auto r = run("network",
                 "expect window 101\nmenu 101 1003\nexpect dialog 102\n"
                 // Stored 50, 10, 90 and 1000 are shown as 3, 40, 10 and 4096.
                 "expect text 102 36 \"3\"\nexpect text 102 40 \"40\"\nexpect text 102 44 \"10\"\n"
                 "expect text 102 27 \"4096\"\nexpect enabled 102 1\n"
                 // PSPDN, automatic dialling.
                 "expect checked 102 8\nexpect checked 102 11\nexpect enabled 102 19\nexpect enabled 102 23\n"
                 "expect disabled 102 17\nexpect disabled 102 10\n"
                 "click 102 5\nexpect checked 102 5\nexpect disabled 102 19\nexpect disabled 102 23\n"
                 "expect disabled 102 10\n"
                 "click 102 6\nexpect enabled 102 10\nexpect enabled 102 23\nexpect disabled 102 19\n"
                 "click 102 7\nexpect enabled 102 10\nexpect disabled 102 23\nexpect disabled 102 21\n"
                 "click 102 8\n"
                 "spin 102 41 down\nexpect text 102 40 \"39\"\nspin 102 37 up\nexpect text 102 36 \"4\"\n"
                 "spin 102 45 up\nexpect text 102 44 \"11\"\n"
                 // Upper case as typed; the 8th character moves on to the connection id.
                 "settext 102 14 \"\"\ntype 102 14 \"abcd1fgh\"\nexpect text 102 14 \"ABCD1FGH\"\n"
                 "expect focus 102 15\ntype 102 15 \"x\"\nexpect text 102 15 \"12\"\n"
                 "type 102 14 \"-\"\nexpect text 102 14 \"ABCD1FGH\"\n"
                 // Invalid data: error 8919 with the field, the dialog stays.
                 "settext 102 14 \"ABCDEFG\"\nclick 102 1\nexpect error 8919\nexpect dialog 102\n"
                 "settext 102 14 \"ABCDEFGH\"\nclick 102 1\nexpect closed 102\n"
                 // Written back: opened again it shows the new values.
                 "menu 101 1003\nexpect dialog 102\nexpect text 102 36 \"4\"\nexpect text 102 40 \"39\"\n"
                 "expect text 102 44 \"11\"\nexpect checked 102 8\nclick 102 2\nexpect closed 102\n" +
                     std::string(kEnd),
                 {"network"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("Symbolic address (destination)"), std::string::npos) << r.transcript;
    // The two refused keys: the "x" typed into the connection id, which stays "12", and the "-"
    // typed into the destination, which stays "ABCD1FGH".
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 2) << r.transcript;
    EXPECT_TRUE(waitUntil([] { return running->diagnosis().find("QRX8919E") != std::string::npos; }, 10s))
        << running->diagnosis();
    // Read again after the wait, so that the text searched for the field's name is one that
    // already holds the 8919 record.
    const std::string diag = running->diagnosis();
    EXPECT_NE(diag.find("Symbolic address (destination)"), std::string::npos) << diag;
}

TEST_F(SlinkopDefinitions, NetworkDataWhileConnectedKeepsOkDisabledAndRefusesItWithNote8913) {
    const std::string go = file("go-connected");
    // Two cases in one run. The dialog opened before the link came up still has its OK enabled,
    // and only the click is refused with note 8913; the dialog opened afterwards has OK disabled
    // from the beginning.
    auto p = start("connected",
                   "expect window 101\nmenu 101 1003\nexpect dialog 102\nexpect enabled 102 1\n"
                   // The list shows the link up once the program has seen it.
                   "waitfile \"" + go + "\"\nexpect text 101 4 \"connected\"\n"
                   "click 102 1\nexpect note 8913\nexpect dialog 102\n"
                   "click 102 2\nexpect closed 102\nmenu 101 1003\nexpect dialog 102\nexpect disabled 102 1\n"
                   "click 102 2\nexpect closed 102\n" + std::string(kEnd),
                   {"connect-on=" + go});
    // The link comes up while the dialog is open.
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("dialog 102 create") != std::string::npos; }, 30s))
        << p.transcript();
    // One file gives both signals: the driver brings the link up on it (connect-on) and the script
    // goes on past its waitfile. Written before dialog 102 exists, it could bring the link up too
    // early, and the script's check that OK is enabled would fail.
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(SlinkopDefinitions, LogoutAndQuitCheckTheNotBeforeTimeAndEnableOkForAllOrNoFields) {
    // The day of the month is needed for a time that has already passed: today at 00:00 is not
    // later than now at whatever hour the test runs.
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    const std::string today = std::to_string(now.tm_mday);
    // Fields 4, 5 and 6 are day, hour and minute. OK is enabled with all three filled or all three
    // empty: after "1" and "24" it is still disabled, with "00" it is enabled, and clearing the
    // day alone disables it again.
    auto r = run("logout",
                 "expect window 101\n"
                 "menu 101 1011\nexpect dialog 107\nexpect title 107 \"Quit application for SLOTESTAA\"\n"
                 "expect text 107 11 \"Next select of that AP not before:\"\nexpect text 107 1 \"Quit\"\n"
                 "expect text 107 4 \"\"\nclick 107 2\nexpect closed 107\n"
                 "menu 101 1008\nexpect dialog 107\n"
                 "expect title 107 \"SWIFT Logout SLOTESTAA\"\nexpect text 107 11 \"Next log-in not before:\"\n"
                 "expect text 107 1 \"Logout\"\nexpect enabled 107 1\n"
                 "type 107 4 \"1\"\nexpect disabled 107 1\ntype 107 5 \"24\"\nexpect disabled 107 1\n"
                 "type 107 6 \"00\"\nexpect enabled 107 1\nclick 107 1\nexpect note 8900\nexpect dialog 107\n"
                 "settext 107 4 \"" + today + "\"\nsettext 107 5 \"00\"\nsettext 107 6 \"00\"\n"
                 "click 107 1\nexpect note 8900\n"
                 "settext 107 4 \"0\"\nsettext 107 5 \"10\"\nclick 107 1\nexpect note 8900\n"
                 "type 107 6 \"7\"\nexpect text 107 6 \"00\"\ntype 107 5 \"a\"\nexpect text 107 5 \"10\"\n"
                 "settext 107 4 \"\"\nexpect disabled 107 1\nsettext 107 5 \"\"\nsettext 107 6 \"\"\n"
                 "expect enabled 107 1\n"
                 // All empty: the command goes without a time stamp.
                 "click 107 1\nexpect closed 107\n" + std::string(kEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The script sees only the number 8900, so the reason is checked here: hour 24 and today's
    // 00:00 are refused for the time, day 0 at 10:00 for the day.
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"note \"QRX8900W: The input is not valid: time.",
                                                "note \"QRX8900W: The input is not valid: time.",
                                                "note \"QRX8900W: The input is not valid: day."}))
        << r.transcript;
    // The "7" typed into the full minute field and the letter typed into the hour field; both
    // fields keep their text.
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 2) << r.transcript;
    // The command is logged although no message process is there to carry it out.
    EXPECT_TRUE(waitUntil([] { return userLogHas("LT: SLOTESTAA"); }, 20s));
}

TEST_F(SlinkopDefinitions, SelectLoginWithoutCardReadersFallsBackToDiskAndItsCompanions) {
    // Menu items 1019, 1010 and 1020 all open dialog 104, told apart by its title. The login's
    // source and the select's are kept apart: OK in the login settings stores Disk, so 1019 comes
    // without note 8908 the second time, while 1010 is left with Cancel and 1020 therefore brings
    // the note again. In dialog 106, "N" in field 9 is refused with 8920 before delivery subsets
    // are entered and taken once dialog 105 holds "ABCDEF" and "Z1".
    auto r = run("sls",
                 "expect window 101\nmenu 101 1019\nexpect note 8908\nexpect dialog 104\n"
                 "expect title 104 \"Login Parameters for SLOTESTAA\"\nexpect checked 104 6\n"
                 "expect disabled 104 5\nexpect disabled 104 7\nexpect disabled 104 10\nexpect enabled 104 12\n"
                 "expect enabled 104 14\nexpect text 104 1 \"OK\"\n"
                 "click 104 8\nexpect disabled 104 12\nexpect disabled 104 14\nexpect disabled 104 16\n"
                 "click 104 6\nexpect enabled 104 14\nexpect enabled 104 16\n"
                 "settext 104 12 \"\"\ntype 104 12 \"34\"\nexpect text 104 12 \"3\"\n"
                 "click 104 1\nexpect closed 104\n"
                 // The source is Disk now: no note, and the kernel version kept.
                 "menu 101 1019\nexpect dialog 104\nexpect checked 104 6\nexpect text 104 12 \"3\"\n"
                 "click 104 2\nexpect closed 104\n"
                 // The command form: title, SSN of the ZOV row, OK titled "Select".
                 "menu 101 1010\nexpect note 8908\nexpect dialog 104\n"
                 "expect title 104 \"Select Application for SLOTESTAA\"\n"
                 "expect text 104 17 \"SSN\"\nexpect text 104 18 \"0017\"\nexpect text 104 1 \"Select\"\n"
                 "click 104 2\nexpect closed 104\n"
                 // Select settings with their delivery subsets and select state.
                 "menu 101 1020\nexpect note 8908\nexpect dialog 104\n"
                 "expect title 104 \"Select Parameters for SLOTESTAA\"\n"
                 "click 104 20\nexpect dialog 106\nexpect title 106 \"Select State for SLOTESTAA\"\n"
                 "expect text 106 10 \"Y\"\nexpect text 106 9 \"Y\"\n"
                 "select 106 8 \"N\"\nexpect text 106 9 \"N\"\nselect 106 9 \"Y\"\nexpect text 106 8 \"Y\"\n"
                 "select 106 9 \"N\"\nclick 106 1\nexpect note 8920\nexpect dialog 106\n"
                 "click 106 2\nexpect closed 106\n"
                 "click 104 19\nexpect dialog 105\nexpect title 105 \"Delivery Subsets for SLOTESTAA\"\n"
                 "type 105 4 \"ABCDEFG\"\nexpect text 105 4 \"ABCDEF\"\ntype 105 33 \"Z1\"\n"
                 "click 105 1\nexpect closed 105\n"
                 "click 104 20\nexpect dialog 106\nselect 106 9 \"N\"\nclick 106 1\nexpect closed 106\n"
                 "click 104 20\nexpect dialog 106\nexpect text 106 12 \"N\"\nexpect text 106 9 \"N\"\n"
                 "click 106 2\nexpect closed 106\n"
                 "click 104 19\nexpect dialog 105\nexpect text 105 4 \"ABCDEF\"\nexpect text 105 33 \"Z1\"\n"
                 "expect text 105 5 \"\"\nclick 105 2\nexpect closed 105\n"
                 "click 104 2\nexpect closed 104\n" + std::string(kEnd),
                 {"source=3"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // One beep for each character too many: the "4" of "34" in the one-character field 12 and the
    // "G" of "ABCDEFG" in the six-character field 4.
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 2) << r.transcript;
}

TEST_F(SlinkopDefinitions, DialogBehaviourFollowsAndSetsTheShowSettings) {
    // The order matters for the last part: button 9 is chosen and stored before 1018 switches the
    // LT to the paper table. That button 8 is then checked again, with both disabled, shows that
    // the key source overrides the stored setting.
    auto r = run("behaviour",
                 "expect window 101\nmenu 101 1015\nexpect dialog 108\n"
                 "expect title 108 \"Dialog behaviour for LT SLOTESTAA\"\nexpect checked 108 8\n"
                 "expect checked 108 11\nexpect enabled 108 9\n"
                 "click 108 9\nexpect unchecked 108 8\nclick 108 12\nclick 108 1\nexpect closed 108\n"
                 "menu 101 1015\nexpect dialog 108\nexpect checked 108 9\nexpect checked 108 12\n"
                 "click 108 2\nexpect closed 108\n"
                 // A paper table LT always shows its login dialog.
                 "menu 101 1018\nmenu 101 1015\nexpect dialog 108\nexpect checked 108 8\n"
                 "expect disabled 108 8\nexpect disabled 108 9\nclick 108 2\nexpect closed 108\n" +
                     std::string(kEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(SlinkopDefinitions, DisplayMessagesAppendsNewEntriesAndTakesANewRefreshInterval) {
    // The script stops at two files: go lets it look for the first entry, go2 for the second. The
    // driver watches the third, reload, and loads the list again on it. The spin button wraps at
    // its lower end: 1, 0, 990, then back up over 0 and 1 to 2.
    const std::string go = file("go-ring"), go2 = file("go-reloaded"), reload = file("reload");
    auto p = start("ring",
                   "expect window 101\nmenu 101 1002\nexpect window 112\nexpect list 112 1 count 0\n"
                   "expect menu 101 1002 disabled\nwaitfile \"" + go + "\"\n"
                   "expect list 112 1 count 1 within 10000\ndump 112 1\n"
                   "menu 112 1028\nexpect dialog 110\nexpect text 110 5 \"1\"\n"
                   "spin 110 6 down\nexpect text 110 5 \"0\"\nspin 110 6 down\nexpect text 110 5 \"990\"\n"
                   "spin 110 6 up\nexpect text 110 5 \"0\"\nspin 110 6 up\nspin 110 6 up\n"
                   "expect text 110 5 \"2\"\nclick 110 1\nexpect closed 110\n"
                   // An older entry is shown only when the list is loaded again.
                   "waitfile \"" + go2 + "\"\nexpect list 112 1 count 2 within 5000\n"
                   "expect list 112 1 contains \"QRX9852I: older\"\n"
                   "close 112\nexpect closed 112\nexpect menu 101 1002 enabled\n" + std::string(kEnd),
                   {"reload-on=" + reload});
    // The segment is made by the started program, so open gives null for a while and is repeated
    // until it succeeds.
    Ring ring;
    gpa_msg_entry* entries = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (entries = static_cast<gpa_msg_entry*>(
                                            ring.open((inst->prefix() + "/gpasegmsg").c_str()))) != nullptr; },
                          30s))
        << p.transcript();
    // The script has to see the empty list first; an entry written sooner could make its count of
    // 0 fail.
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("expect list 112 1 count 0") != std::string::npos; }, 30s))
        << p.transcript();
    // Kept for the whole test: the first entry carries this time, the second is dated from it, and
    // the line expected in the list is built from it.
    const std::time_t t = std::time(nullptr);
    // The line break in the text has to appear as a blank in the list, which the expected line
    // "QRX9851I: first line" checks below.
    std::snprintf(entries[0].text, sizeof entries[0].text, "QRX9851I: first\nline");
    entries[0].time = static_cast<int32_t>(t);
    guitest::writeText(go, "");
    // The 2000 ms timer starts when OK takes over the new interval of 2, so from here on the
    // dialog's part of the script is done.
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("start 2000 ms on window 112") != std::string::npos; }, 30s))
        << p.transcript();
    // Dated 100 seconds before the entry already shown, so a refresh that appends newer entries
    // passes it over.
    std::snprintf(entries[5].text, sizeof entries[5].text, "QRX9852I: older");
    entries[5].time = static_cast<int32_t>(t - 100);
    // The reload is asked for before the script is let go, as its count of 2 can come true only
    // through it.
    guitest::writeText(reload, "");
    guitest::writeText(go2, "");
    auto r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    std::tm at{};
    localtime_r(&t, &at);
    char line[64];
    // Built from the same time_t in local time, so the check does not depend on the hour or the
    // time zone of the run.
    std::snprintf(line, sizeof line, "%02d:%02d:%02d  QRX9851I: first line", at.tm_hour, at.tm_min, at.tm_sec);
    EXPECT_NE(r.transcript.find(line), std::string::npos) << r.transcript;
    // The window's timer ran every second, and after OK every two.
    const size_t every1 = r.transcript.find("start 1000 ms on window 112");
    ASSERT_NE(every1, std::string::npos) << r.transcript;
    // The search begins at the first timer's place, which makes the order part of the check: the
    // two-second timer has to come after the one-second one.
    EXPECT_NE(r.transcript.find("start 2000 ms on window 112", every1), std::string::npos) << r.transcript;
}

TEST_F(SlinkopDefinitions, LtStatusShowsTheEntriesAndCountsAndAFailedCountKeepsTheZovTables) {
    // These give the counts the window has to show: 00003 for SWOUT and 00001 for SLASEND. SWURG
    // gets no messages and shows 00000, while a place without a queue name stays blank in its
    // count as well.
    putMessages("SWOUT", 3);
    putMessages("SLASEND", 1);
    // The message database must be restarted at the first connect.
    ASSERT_EQ(rdx::fault::setRestartNeeded("QRXQMSGC", true), 0);
    const std::string shot = file("window113.png"), go = file("go-status"), go2 = file("go-status2");
    auto p = start("status",
                   "expect window 101\nmenu 101 1006\nexpect window 113\n"
                   "expect title 113 \"Logical Terminal Status SLOTESTAA\"\nexpect menu 101 1006 disabled\n"
                   "expect text 113 22 \"logged in\"\nexpect text 113 33 \"ap closed\"\n"
                   "expect text 113 23 \"complete\"\nexpect text 113 34 \"suspension complete\"\n"
                   "expect text 113 24 \"2\"\nexpect text 113 25 \"1\"\n"
                   "expect text 113 26 \"000000\"\nexpect text 113 27 \"000042\"\nexpect text 113 37 \"000001\"\n"
                   "expect text 113 28 \"0007\"\nexpect text 113 39 \"0003\"\n"
                   "expect text 113 29 \"5\"\nexpect text 113 30 \"5\"\nexpect text 113 41 \"7\"\n"
                   "expect text 113 45 \"SWOUT\"\nexpect text 113 49 \"00003\"\n"
                   "expect text 113 46 \"\"\nexpect text 113 50 \"\"\n"
                   "expect text 113 47 \"SWURG\"\nexpect text 113 51 \"00000\"\n"
                   "expect text 113 53 \"SLASEND\"\nexpect text 113 57 \"00001\"\nexpect text 113 58 \"\"\n"
                   "screenshot 113 \"" + shot + "\"\n"
                   "waitfile \"" + go + "\"\nmenu 113 1032\nexpect error 4000\nwaitfile \"" + go2 + "\"\n"
                   "close 113\nexpect closed 113\nexpect menu 101 1006 enabled\n"
                   // The ZOV tables are read again: the LT's row is found.
                   "menu 101 1019\nexpect note 8908\nexpect dialog 104\nexpect text 104 12 \"0\"\n"
                   "click 104 2\nexpect closed 104\n" + std::string(kEnd));
    // By the time the screenshot is reached the window's texts have been checked, so the fault set
    // next cannot touch the first counts. The script then waits for go.
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("screenshot 113") != std::string::npos; }, 60s))
        << p.transcript();
    // The counts' commits fail (every commit of the instance, until the
    // window has shown the failure).
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, -911), 0);
    // Written only once the fault is in place, so that the refresh by menu item 1032 runs into it.
    guitest::writeText(go, "");
    // Kept in a variable and asserted further down: an ASSERT here would leave the test with every
    // commit of the instance still failing for the tests after it.
    const bool shown =
        waitUntil([&] { return p.transcript().find("error \"QRX4000E") != std::string::npos; }, 30s);
    // Cleared before go2 lets the script go on, because dialog 104 reads the ZOV tables again and
    // has to find the LT's row.
    rdx::fault::clearCallResult(rdx::fault::Call::Commit);
    // Written even when the error was not seen, so that the script is not left waiting at this
    // file and finishGui can collect its transcript.
    guitest::writeText(go2, "");
    auto r = guitest::finishGui(p, 120s);
    ASSERT_TRUE(shown) << r.transcript;
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    QImage image(QString::fromStdString(shot));
    // A picture that is missing or cannot be read loads as a null image.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 560);
    EXPECT_GE(image.height(), 410);  // the client area and the menu bar
    // Looks for one pixel that differs from the top left one, which an empty window would not
    // have. Every third pixel of every third row is enough: at 560 x 410 that is at most 187 x 137
    // = 25619 pixels, and the loops stop at the first difference.
    bool varied = false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}

}  // namespace
