// The customizer in a running instance: the instance's user "zibol" (the
// test's accounts and PAM service) is logged on by a session probe with the
// rights a test gives him, and custgui runs headless in that session. One
// instance in customization mode serves the full-mode tests, one in running
// mode the display mode.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basetool/fixedtext.h"
#include "crcsum16/crcsum16.h"
#include "ctltabls/btrecords.h"
#include "guikit/guirun.h"
#include "osfacet/signals.h"
#include "custgui.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "testsupport/running.h"
#include "testsupport/tablerows.h"
#include "testsupport/wrappers.h"

namespace {

using zibol::test::Child;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One password serves the test accounts, the initial password of the instance and the logon
// command sent to the session probe, so the three uses must agree.
const char kPassword[] = "Cu-Pw123";

// The right check value of zibol's rights as the user administration stores it.
int16_t rightCheckValue(std::vector<int> rights) {
    // The check value depends on the order of the bytes, so the rights are sorted first and a test
    // may list them in whatever order it likes. The name goes in with its terminating zero, then
    // two bytes per right, high byte first: 501 becomes 1 and 245. Two rights therefore make 6 + 4
    // = 10 bytes.
    std::sort(rights.begin(), rights.end());
    std::vector<unsigned char> b = {'z', 'i', 'b', 'o', 'l', 0};
    for (int r : rights) {
        b.push_back(static_cast<unsigned char>(r >> 8));
        b.push_back(static_cast<unsigned char>(r & 0xFF));
    }
    // The table behind calccrc is set up before it is used; repeating this for each call costs
    // little and spares the tests a set-up step.
    crc_tab_init();
    return static_cast<int16_t>(calccrc(b.data(), 1, static_cast<unsigned>(b.size())));
}

// One statement on a database, committed at once: 0 or its code.
int32_t exec(const std::string& sql, const char* database = "QRXCNTRL") {
    // A connection of its own is opened and closed for each statement, so the change is committed
    // and visible to the customizer started next. A database that does not open gives -1. Code
    // 100, no row affected, counts as success, so a DELETE on an empty table passes; with another
    // code nothing is committed and the code is returned.
    rdx::Connection c;
    if (rdx::Connection::open(database, &c) != 0) return -1;
    c.beginWrite();
    int32_t rc = rdx::Statement(c, sql).execute();
    if (rc == 0 || rc == 100) rc = c.commit();
    c.close();
    return rc == 100 ? 0 : rc;
}

// Every row of a table as text, to compare states.
std::string rows(const std::string& table, const char* database = "QRXCNTRL") {
    return zibol::test::tableRows(table, database);
}

// The system data of the control database with the log level 4.
std::string traceLevel4() {
    // The record is kept as one binary value, so the level is changed by reading the whole record,
    // overwriting its two bytes and writing it back under the same row number. An empty result
    // means success; otherwise the text names the step that went wrong and ends up in the failure
    // text of the site.
    rdx::Connection db;
    if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
    rdx::Statement read(db, "SELECT ROWNO, RECORD FROM SYSDATA");
    std::string record;
    int32_t row = 0;
    // The size is checked before the write below, which reaches into the record at the offset of
    // logLevel. A record shorter than the structure is reported instead of being written past its
    // end.
    if (read.selectRow() != 0 || read.column(1, &row) != 0 || read.columnBlob(2, &record) != 0 ||
        record.size() < sizeof(BTSysData))
        return "no system data";
    const uint16_t level = 4;
    // Copied as bytes, because the text buffer holding the record gives no promise that the member
    // is aligned for a direct store.
    std::memcpy(&record[offsetof(BTSysData, logLevel)], &level, sizeof level);
    if (rdx::Statement(db, "UPDATE SYSDATA SET RECORD = ? WHERE ROWNO = ?").bindBlob(1, record).bindInt32(2, row)
                .execute() != 0 ||
        db.commit() != 0)
        return "system data not written";
    db.close();
    return "";
}

// Two more send queues of the host link: the telex link's TLRECV and TLSEND
// become queues of ZLOUT's group (a copy of its record under their names),
// so that the names table keeps its rows and their order.
std::string moreSendQueues() {
    // The rows are read into memory completely before the first one is changed. The block around
    // the reading ends the statement, so no open cursor is left on NAMES when the update starts.
    // Both updates then go into one unit of work, and an error on the way returns before the
    // commit.
    rdx::Connection db;
    if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
    std::vector<std::pair<int32_t, std::string>> records;
    {
        rdx::Statement read(db, "SELECT ROWNO, RECORD FROM NAMES ORDER BY ROWNO");
        if (read.open() != 0) return "names not read";
        while (read.fetch() == 0) {
            int32_t row = 0;
            std::string r;
            read.column(1, &row);
            read.columnBlob(2, &r);
            records.emplace_back(row, r);
        }
    }
    // In a names record the name starts at byte 2 and takes at most 8 bytes; strnlen stops at the
    // first zero or at the full width, so a name of 8 characters needs no terminator.
    auto nameOf = [](const std::string& r) { return std::string(r.c_str() + 2, strnlen(r.c_str() + 2, 8)); };
    std::string model;
    for (const auto& [row, r] : records)
        if (nameOf(r) == "ZLOUT") model = r;
    if (model.empty()) return "no ZLOUT";
    db.beginWrite();
    // Row numbers are kept and only the contents change. Each of the two queues gets the whole
    // record of ZLOUT, with its group and attributes, and only the name differs.
    for (const auto& [row, r] : records) {
        const std::string name = nameOf(r);
        if (name != "TLRECV" && name != "TLSEND") continue;
        std::string copy = model;
        // Nine bytes are cleared, the eight of the name and the one after it, so that nothing of
        // ZLOUT can remain behind a copied name.
        std::memset(&copy[2], 0, 9);
        std::memcpy(&copy[2], name.data(), name.size());
        if (rdx::Statement(db, "UPDATE NAMES SET RECORD = ? WHERE ROWNO = ?").bindBlob(1, copy).bindInt32(2, row)
                .execute() != 0)
            return "names not written";
    }
    if (db.commit() != 0) return "names not committed";
    db.close();
    return "";
}

// The ASP names of the control database, in name order.
std::string aspNames() {
    // The names come back as one line joined with commas, such as AB,ASP1, so a test can compare
    // the whole set and its order in one step. RTRIM takes off the trailing blanks. An empty table
    // gives an empty text.
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "no database";
    rdx::Statement st(c, "SELECT RTRIM(ASPNAME) FROM QRXMLASP ORDER BY 1");
    std::string out;
    if (st.open() == 0)
        while (st.fetch() == 0) {
            std::string n;
            st.columnText(1, &n);
            out += (out.empty() ? "" : ",") + n;
        }
    c.close();
    return out;
}

// A picture of the names, routing, system data and alarm tables in one text. Two equal pictures
// show that a run left them as they were. The queue events in QRXOQEDT are not part of it; tests
// that may touch them add that table themselves.
std::string controlTables() { return rows("NAMES") + rows("ROUTE") + rows("SYSDATA") + rows("QRXOADT"); }

// One instance of the suite, with zibol logged on in a session probe.
struct Site {
    std::unique_ptr<zibol::test::Instance> inst;
    std::unique_ptr<zibol::test::TestAccounts> accounts;
    std::unique_ptr<RunningInstance> running;
    Child session;
    // Empty after a good start. SetUpTestSuite cannot stop a single test, so the reason for a
    // failed start is kept here and SetUp asserts on it before each test.
    std::string failure;

    // The order follows the dependencies: the accounts need the root directory of the instance,
    // the running instance needs both, and the session probe can only log on once the instance is
    // up. A failed start returns before the probe is created.
    void start(bool customizationMode) {
        inst = std::make_unique<zibol::test::Instance>();
        accounts = std::make_unique<zibol::test::TestAccounts>(inst->root(), kPassword);
        setenv("QRX_INITIAL_PASSWORD", kPassword, 1);
        running = std::make_unique<RunningInstance>(*inst);
        zibol::test::RunningOptions o;
        o.customizationMode = customizationMode;
        // The customizer's steps are traced at level 4, the log level of the
        // system data.
        o.afterFill = [] {
            // The queues are added first and their error text, if there is one, ends the hook.
            // Otherwise the result of the log level step is the result of the hook, so one text
            // reports either step.
            if (std::string why = moreSendQueues(); !why.empty()) return why;
            return traceLevel4();
        };
        accounts->useFor(o);
        failure = running->start(o);
        if (!failure.empty()) return;
        session = Child(zibol::test::helperPath("ufm_pipe_probe"), {}, accounts->programEnv());
        // The probe is driven by text commands, and each is awaited before its result is trusted.
        // The tests on failure.empty() keep the first reason: after a missing "ready" line the
        // later waits are skipped, so their messages cannot cover the real cause.
        if (!session.waitForOutput("ready pid=", 20s)) failure = "no session probe: " + session.output();
        session.send("user zibol");
        if (failure.empty() && !session.waitForOutput("user rc=0", 20s)) failure = "user: " + session.output();
        session.send(std::string("logon ") + kPassword + " 0");
        if (failure.empty() && !session.waitForOutput("logon rc=0", 60s)) failure = "logon: " + session.output();
    }
    // Taken down in the reverse order of start: the session first, then the instance it is logged
    // on to, then the accounts and last the directory object. running was built on *inst, so inst
    // has to outlive it. The password leaves the environment at the end, so that a later suite
    // starts without it.
    void stop() {
        session = Child();
        running.reset();
        accounts.reset();
        inst.reset();
        unsetenv("QRX_INITIAL_PASSWORD");
    }

    // zibol holds exactly rights.
    std::string setRights(const std::vector<int>& rights) {
        // The rights are stored twice, in QRXRIGHT and QRXRGHSD, and both copies are replaced. The
        // user column is eight characters wide, hence the three blanks after zibol. The group of a
        // right is its hundreds digit: 203 goes into group 2, 501 into group 5. A failure returns
        // the table name and the code, which the calling test prints.
        for (const char* table : {"QRXRIGHT", "QRXRGHSD"}) {
            if (int32_t rc = exec(std::string("DELETE FROM ") + table + " WHERE USERID = 'zibol   '"); rc != 0)
                return table + std::to_string(rc);
            for (int r : rights)
                if (int32_t rc = exec(std::string("INSERT INTO ") + table +
                                      " (USERID, RIGHTID, RIGHTGROUP) VALUES ('zibol   ', " + std::to_string(r) + ", " +
                                      std::to_string(r / 100) + ")");
                    rc != 0)
                    return table + std::to_string(rc);
        }
        // The check value has to be renewed together with the rights, in both user tables. Rows
        // changed without it would no longer agree with the value that the user administration
        // stores for them.
        for (const char* table : {"QRXUSER", "QRXUSRSD"})
            if (int32_t rc = exec(std::string("UPDATE ") + table + " SET CRCRIGHT = " +
                                  std::to_string(rightCheckValue(rights)) + " WHERE USERID = 'zibol   '");
                rc != 0)
                return table + std::to_string(rc);
        return "";
    }

    guitest::GuiProcess startCustgui(const std::string& name, const std::string& script,
                                     const std::vector<std::string>& more = {}) {
        // The environment is that of the test account, with the process number of the session
        // probe added, which ties the customizer to the session where zibol is logged on. QRX_PATH
        // must be set in the test's own environment, since the help directory is formed from it.
        std::vector<std::string> env = accounts->programEnv();
        env.push_back("ZBLPPID=" + std::to_string(session.pid()));
        env.push_back("HELP=" + std::string(std::getenv("QRX_PATH")) + "/help");
        // The file printers LaserA and LaserB.
        for (const char* printer : {"LaserA", "LaserB"}) fs::create_directories(inst->root() + "/printers/" + printer);
        env.push_back("QRX_PRINTER=file:" + inst->root() + "/printers");
        // The script's steps follow each other at once.
        env.push_back("QRX_GUI_SCRIPT_STEP_MS=0");
        // Added last, behind the common settings. The save tests pass CUSTGUI_SAVE_PAUSE this way.
        env.insert(env.end(), more.begin(), more.end());
        return guitest::startGui(RunningInstance::program("custgui"), {}, inst->root(), name, script, env);
    }
    guitest::GuiRun custgui(const std::string& name, const std::string& script,
                            const std::vector<std::string>& more = {}) {
        // Start and finish in one step, with 120 seconds for the whole script. Tests that must act
        // while the program runs, by a signal or a change in the database, call startCustgui
        // themselves and finishGui afterwards.
        guitest::GuiProcess p = startCustgui(name, script, more);
        return guitest::finishGui(p, 120s);
    }
    // The trace file grows over the runs of a suite. A test that looks for the lines of its own
    // run notes the size before it starts and cuts the text there, or searches from the last
    // matching line.
    std::string trace() const { return running->trace("Custom/qrxcust.trc"); }
    // One text per record, the category and the message joined by a colon and a blank. ROWID gives
    // the order in which the records were written, so a test can note the size before a run and
    // compare the tail exactly.
    std::vector<std::string> custLog() const {
        std::vector<std::string> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return {"no log database"};
        rdx::Statement s(c, "SELECT FUNCNAME, TEXT FROM QRXCUSTLOG ORDER BY ROWID");
        if (s.open() == 0)
            while (s.fetch() == 0) {
                std::string category, text;
                s.columnText(1, &category);
                s.columnText(2, &text);
                out.push_back(category + ": " + text);
            }
        c.close();
        return out;
    }
    std::string shot(const std::string& name) const { return inst->root() + "/" + name + ".png"; }
};

// The PNG signature carries these three letters at bytes 1 to 3, behind one byte that is not text.
// It tells that a screenshot was written in that format and says nothing about its content.
bool isPng(const std::string& path) { return guitest::readText(path).substr(1, 3) == "PNG"; }

// Script steps that check the items of the first group, list 4 of window 101. They are kept as a
// constant because the same list is checked in full mode, after switching between the groups, and
// in display mode.
const char kRoutingItems[] =
    "expect list 101 4 count 4\n"
    "expect list 101 4 line 0 \"Queues\"\n"
    "expect list 101 4 line 1 \"Fields\"\n"
    "expect list 101 4 line 2 \"Constants\"\n"
    "expect list 101 4 line 3 \"Conditions\"\n";

const char kSystemItems[] =
    "expect list 101 4 count 7\n"
    "expect list 101 4 line 0 \"Alarms\"\n"
    "expect list 101 4 line 1 \"Currency Codes\"\n"
    "expect list 101 4 line 2 \"Date Format\"\n"
    "expect list 101 4 line 3 \"Default Printer\"\n"
    "expect list 101 4 line 4 \"Destination Checking\"\n"
    "expect list 101 4 line 5 \"Message Print Separator\"\n"
    "expect list 101 4 line 6 \"Logging Level\"\n";

// One running instance is shared by the tests of the suite, because starting it is slow. Rights
// are set anew before each test, but the databases keep what a test saved. The host link tests
// build on one another and AQueueAnASPUsesIsFound needs the ASP they leave, so the order of the
// tests in this file matters.
class Customizer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the wrapper libraries no site is made. The pointer stays null, which SetUp takes
        // as the reason to skip.
        if (!zibol::test::wrappersInstalled()) return;
        site = new Site;
        site->start(true);
    }
    static void TearDownTestSuite() {
        // The site may be missing when the suite was skipped. Setting the pointer back to null
        // matters because CustomizerDisplay uses the same static member for a site of its own.
        if (site != nullptr) site->stop();
        delete site;
        site = nullptr;
    }
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (site == nullptr) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        // The comparison with the empty text makes each test print why the instance did not start,
        // instead of failing later in its script. After that zibol gets the rights 201 and 203,
        // which many tests replace in their first line.
        ASSERT_EQ(site->failure, "");
        ASSERT_EQ(site->setRights({201, 203}), "");
    }
    static Site* site;
};
Site* Customizer::site = nullptr;

TEST_F(Customizer, FullModeShowsTheGroupsOfTheUsersRightsAndEndsWithoutAQuestion) {
    const std::string shot = site->shot("custgui-full");
    // The rights 201 and 203 give two groups in list 3. Selecting the other group has to refill
    // list 4, and selecting the first again has to bring its four items back. Nothing was changed,
    // so the close is followed directly by the end of the program.
    guitest::GuiRun r = site->custgui("full", std::string("expect window 101\n"
                                                         "expect list 101 3 count 2\n"
                                                         "expect list 101 3 line 0 \"Routing\"\n"
                                                         "expect list 101 3 line 1 \"System configuration\"\n"
                                                         "expect list 101 3 selected 0\n") +
                                                  kRoutingItems +
                                                  "expect text 101 1 \"D~isplay\"\n"
                                                  "expect text 101 5 \"C~onfigure\"\n"
                                                  "expect enabled 101 1\n"
                                                  "expect enabled 101 5\n"
                                                  "expect menu 101 1002 enabled\n"
                                                  "expect menu 101 1004 enabled\n"
                                                  "screenshot 101 \"" + shot + "\"\n"
                                                  "select 101 3 1\n" + kSystemItems +
                                                  "select 101 3 0\n" + kRoutingItems +
                                                  "close 101\n"
                                                  "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(isPng(shot));
    // The daemon's log shows under which name the customizer signed on: qrxczcus in customization
    // mode, qrxczdsp in the display test at the end.
    EXPECT_NE(site->running->daemonLog().find("qrxczcus"), std::string::npos) << site->running->daemonLog();
    const std::string trace = site->trace();
    EXPECT_NE(trace.find("Customizer successfully started by user zibol"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Customizer closed by user zibol"), std::string::npos) << trace;
    // The shutdown undoes the start in reverse order.
    const size_t closed = trace.rfind("Customizer closed by user zibol");
    const size_t disconnected = trace.find("Disconnected from the control database", closed);
    const size_t freed = trace.find("Second table area freed", closed);
    const size_t quit = trace.find("UFMQuit done", closed);
    const size_t signedOff = trace.find("Signed off from the daemon", closed);
    // The chain gives the order: database, table area, UFMQuit, daemon. A text that is not found
    // gives npos, the largest value. The strict comparisons therefore fail if one of the first
    // three lines is missing, and the last condition covers the fourth.
    EXPECT_TRUE(disconnected < freed && freed < quit && quit < signedOff && signedOff != std::string::npos) << trace;
}

TEST_F(Customizer, OnlyRight203ShowsTheSystemConfiguration) {
    ASSERT_EQ(site->setRights({203}), "");
    guitest::GuiRun r = site->custgui("only203", std::string("expect window 101\n"
                                                            "expect list 101 3 count 1\n"
                                                            "expect list 101 3 line 0 \"System configuration\"\n") +
                                                     kSystemItems + "close 101\nexpect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Customizer, WithoutAnyOfTheThreeRightsTheProgramTellsAndEnds) {
    // The rights 501 and 502 open none of the three groups. The error comes before a window is
    // shown, so the script begins with the message and the transcript must not mention window 101.
    ASSERT_EQ(site->setRights({501, 502}), "");
    const size_t before = site->trace().size();
    guitest::GuiRun r = site->custgui("noright", "expect error 4024\nexpect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("window 101"), std::string::npos) << r.transcript;
    const std::string trace = site->trace().substr(before);
    const size_t refused = trace.find("User zibol is not authorized to start the customizer");
    ASSERT_NE(refused, std::string::npos) << trace;
    const size_t quit = trace.find("UFMQuit done", refused);
    // Ending early still undoes what had been started, with UFMQuit before the sign-off. The
    // refused run must not report a freed table area, unlike the full run above. If the UFMQuit
    // line were missing, its position would be npos and this comparison would fail.
    EXPECT_LT(quit, trace.find("Signed off from the daemon", refused)) << trace;
    EXPECT_EQ(trace.find("Second table area freed", refused), std::string::npos) << trace;
}

TEST_F(Customizer, SaveInTheStateUnchangedRunsTheWholeSaveAndLeavesTheTables) {
    // The save is called twice, by Ctrl+S and by the menu, and both have to report success
    // although nothing was changed. The tables compare equal afterwards as text, and the
    // customization log has no new record.
    const std::string before = controlTables();
    const std::vector<std::string> log = site->custLog();
    guitest::GuiRun r = site->custgui("save", "expect window 101\n"
                                              "key 101 0 Ctrl+S\n"
                                              "expect note 6653\n"
                                              "menu 101 1002\n"
                                              "expect note 6653\n"
                                              "close 101\n"
                                              "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(controlTables(), before);
    EXPECT_EQ(site->custLog(), log);
}

TEST_F(Customizer, AFailedTableSaveShowsItsMessageAndCommitsNothing) {
    const std::string before = controlTables();
    const std::vector<std::string> log = site->custLog();
    // The trigger makes the database refuse each insert into NAMES, so the save fails inside its
    // unit of work. The tables and the log must then be as before, which shows that the parts
    // written earlier in the same save were rolled back too.
    ASSERT_EQ(exec("CREATE TRIGGER custgui_refuse BEFORE INSERT ON NAMES BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              0);
    // After the failure the state is still Unchanged: the close asks nothing.
    guitest::GuiRun r = site->custgui("failedsave", "expect window 101\n"
                                                    "menu 101 1002\n"
                                                    "expect error 6609\n"
                                                    "expect window 101\n"
                                                    "close 101\n"
                                                    "expect end\n");
    // Dropped before the first assertion on the run. A failing assertion leaves the test at once,
    // and a trigger left behind would make the saves of the following tests fail.
    EXPECT_EQ(exec("DROP TRIGGER custgui_refuse"), 0);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(guitest::countLines(r.transcript, "note"), 0) << r.transcript;
    EXPECT_EQ(controlTables(), before);
    EXPECT_EQ(site->custLog(), log);
}

TEST_F(Customizer, ASaveWaitsAfterTheTableSaveForTheSignalOfTheTestSetting) {
    const std::string before = controlTables();
    // The variable names a step of the save. The program stops after that step, writes a line to
    // its transcript and goes on when SIGUSR1 arrives. The note is given 60 seconds because the
    // save ends only after this test has made its checks.
    guitest::GuiProcess p = site->startCustgui("pause", "expect window 101\n"
                                                         "menu 101 1002\n"
                                                         "expect note 6653 within 60000\n"
                                                         "close 101\n"
                                                         "expect end\n",
                                               {"CUSTGUI_SAVE_PAUSE=BTSaveSMI"});
    // The transcript line is awaited, not a fixed time, so the check below surely falls between
    // the table save and the commit.
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("save paused after BTSaveSMI") != std::string::npos; }, 60s))
        << p.transcript();
    // The unit of work is open: what it wrote is not yet seen by others.
    EXPECT_EQ(controlTables(), before);
    // Lets the save go on. As the state was unchanged, the committed tables again read the same as
    // before.
    ASSERT_EQ(kill(p.child.pid(), SIGUSR1), 0);
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(controlTables(), before);
}

TEST_F(Customizer, DisplayWithoutASelectedItemTellsAndTheWindowStays) {
    // The list normally has a selected item, so the script first takes the selection away. The
    // Display button then brings a message, and the main window has to stay usable with both
    // groups still in its list.
    guitest::GuiRun r = site->custgui("noitem", "expect window 101\n"
                                                "deselect 101 4 0\n"
                                                "click 101 1\n"
                                                "expect error 4014\n"
                                                "expect window 101\n"
                                                "expect list 101 3 count 2\n"
                                                "close 101\n"
                                                "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(site->trace().find("Can't open dialog; selected item not found"), std::string::npos);
}

TEST_F(Customizer, UnreadableAlarmDefinitionsEndTheProgramAfterUndoingItsStart) {
    // Renaming the table makes the alarm definitions unreadable without losing a row. The program
    // has to tell this at its start and end without showing its window.
    ASSERT_EQ(exec("ALTER TABLE QRXOADT RENAME TO QRXOADT_AWAY"), 0);
    const size_t before = site->trace().size();
    guitest::GuiRun r = site->custgui("noalarms", "expect error 6754\nexpect end\n");
    // The table gets its name back before the results are examined, so that a failed check does
    // not leave the following tests without alarm definitions.
    EXPECT_EQ(exec("ALTER TABLE QRXOADT_AWAY RENAME TO QRXOADT"), 0);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string trace = site->trace().substr(before);
    const size_t disconnected = trace.find("Disconnected from the control database");
    EXPECT_LT(disconnected, trace.find("Second table area freed")) << trace;
    EXPECT_LT(trace.find("UFMQuit done"), trace.find("Signed off from the daemon")) << trace;
    // The comparison before this one also holds when the sign-off is missing, because npos is
    // greater than any position found. This line is the one that demands the sign-off itself.
    EXPECT_NE(trace.find("Signed off from the daemon"), std::string::npos) << trace;
}

TEST_F(Customizer, Signal11RollsBackAndEndsTheProgram) {
    // The script waits for an end it does not bring about; the signal sent below does. Its limit
    // is 60 seconds, within the 120 of finishGui.
    guitest::GuiProcess p = site->startCustgui("signal", "expect window 101\nexpect end within 60000\n");
    // The script's first step is done: the window waits for input.
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("script 1 ") != std::string::npos; }, 60s))
        << p.transcript();
    // Sent through the signal facet of the suite, not by the system's kill as in the save tests,
    // and answered by FnSignalHandler. The program is expected to end in order, with status 0 and
    // a sign-off from the daemon.
    ASSERT_EQ(localSignals->kill(p.child.pid(), 11), 0);
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string trace = site->trace();
    EXPECT_NE(trace.find("Function FnSignalHandler: signal 11 caught"), std::string::npos) << trace;
    EXPECT_NE(trace.rfind("Signed off from the daemon"), std::string::npos);
}

// The alarm rows of the control database: "name|kinds|program|target" per row.
std::string alarmRow(const std::string& name) {
    // The result is the program field and the event name joined by a bar, such as 0|QRXFILE for a
    // print alarm or |Qrx1 for a semaphore without a program. No row with this name gives an empty
    // text, which the tests use to show that an alarm is gone.
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "no database";
    rdx::Statement st(c, "SELECT RTRIM(PRGFIELD), RTRIM(EVENTNAME) FROM QRXOADT WHERE RTRIM(ALARMNAME) = ?");
    st.bindVarchar(1, name);
    std::string out, program, event;
    if (st.selectRow() == 0 && st.columnText(1, &program) == 0 && st.columnText(2, &event) == 0)
        out = program + "|" + event;
    c.close();
    return out;
}

// The queues that queue events tie to alarm.
std::vector<std::string> eventQueues(const std::string& alarm) {
    // Sorted by queue name, with the trailing blanks of the column taken off, so the result
    // compares directly with names such as PRINT1. An alarm that no queue refers to gives an empty
    // list.
    std::vector<std::string> out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return {"no database"};
    rdx::Statement st(c, "SELECT QUEUENAME FROM QRXOQEDT WHERE RTRIM(ALARMNAME) = ? ORDER BY QUEUENAME");
    st.bindVarchar(1, alarm);
    if (st.open() == 0)
        while (st.fetch() == 0) {
            std::string q;
            st.columnText(1, &q);
            while (!q.empty() && q.back() == ' ') q.pop_back();
            out.push_back(q);
        }
    c.close();
    return out;
}

bool logged(const std::vector<std::string>& log, const std::string& entry) {
    // The whole entry must match, including its category and inner blanks. A record with further
    // text behind it does not count.
    return std::find(log.begin(), log.end(), entry) != log.end();
}

TEST_F(Customizer, APrintQueueGetsAnotherPrinterAndAutostartWhichTheSaveWrites) {
    ASSERT_EQ(site->setRights({201, 202, 203}), "");
    // The starting state is asserted, since the lines expected in the dialog and the final row
    // only make sense if the queue begins with file output and without autostart.
    const std::string before = alarmRow("QRXP0001");
    ASSERT_EQ(before, "0|QRXFILE");
    const std::vector<std::string> queues = eventQueues("QRXP0001");
    ASSERT_EQ(queues.size(), 1u);
    const std::string q = queues[0];
    // As the installation fill left them: its print definitions name the
    // sample's print queues, which the dialog lists.
    EXPECT_EQ(q, "PRINT1");
    EXPECT_EQ(eventQueues("QRXP0002"), std::vector<std::string>{"PRINT2"});
    char line[64];
    // The list shows columns of fixed width: 8 for the queue, 9 blanks, 20 for the printer, 5
    // blanks and then the autostart text. That is 42 characters before NO or YES, well within the
    // buffer of 64. The same pattern builds the line expected after the change.
    std::snprintf(line, sizeof line, "%-8s%9s%-20s%5s", q.c_str(), "", "File", "");
    const std::string fileLine = std::string(line) + "NO";
    std::snprintf(line, sizeof line, "%-8s%9s%-20s%5s", q.c_str(), "", "LaserB", "");
    const std::string laserLine = std::string(line) + "YES";
    const std::string shot106 = site->shot("custgui-106"), shot128 = site->shot("custgui-128");
    // Box 5 of dialog 128 stands for output to a file. It starts checked and keeps the printer
    // list disabled; clearing it enables the list. The change passes through three stages: OK in
    // 128 updates the line in 106, OK in 106 marks the customization as changed, and only the
    // menu's save writes it. Answering No to the question at the close keeps the window, so the
    // save can still follow.
    guitest::GuiRun r = site->custgui(
        "autoprint", "expect window 101\n"
                     "select 101 3 \"Component data\"\n"
                     "select 101 4 \"Automatic Print\"\n"
                     "click 101 5\n"
                     "expect dialog 106\n"
                     "expect list 106 4 count 2\n"
                     "expect list 106 4 line 0 \"" + fileLine + "\"\n"
                     "screenshot 106 \"" + shot106 + "\"\n"
                     "dblclick 106 4 0\n"
                     "expect dialog 128\n"
                     "expect checked 128 5\n"
                     "expect disabled 128 4\n"
                     "expect list 128 4 count 2\n"
                     "expect list 128 4 line 0 \"LaserA\"\n"
                     "click 128 5\n"
                     "expect enabled 128 4\n"
                     "select 128 4 \"LaserB\"\n"
                     "click 128 6\n"
                     "screenshot 128 \"" + shot128 + "\"\n"
                     "click 128 1\n"
                     "expect closed 128\n"
                     "expect list 106 4 line 0 \"" + laserLine + "\"\n"
                     "click 106 1\n"
                     "expect closed 106\n"
                     "close 101\n"
                     "expect ask 6610\n"
                     "answer \"No\"\n"
                     "expect window 101\n"
                     "menu 101 1002\n"
                     "expect note 6653\n"
                     "close 101\n"
                     "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(isPng(shot106));
    EXPECT_TRUE(isPng(shot128));
    // Both parts of the row have changed: autostart went from 0 to 1 and the file target gave way
    // to the printer. The following test uses the second queue and is not affected.
    EXPECT_EQ(alarmRow("QRXP0001"), "1|LaserB");
    EXPECT_TRUE(logged(site->custLog(), "AutoPrt: CHANGED Auto Print Information: Queue=" + q +
                                            "  PrinterQueue=LaserB  AutoStart=Yes"))
        << ::testing::PrintToString(site->custLog());
}

TEST_F(Customizer, ChangesOfAPrintQueueAreGoneWithoutSave) {
    ASSERT_EQ(site->setRights({202}), "");
    // QRXOQEDT is added to the picture because a print queue also has queue events. The first
    // visit to dialog 128 is dropped by its own Cancel, the second is confirmed in both dialogs
    // and then lost when the program is closed without a save.
    const std::string before = controlTables() + rows("QRXOQEDT");
    const std::vector<std::string> log = site->custLog();
    guitest::GuiRun r = site->custgui("autoprint-drop", "expect window 101\n"
                                                        "select 101 4 \"Automatic Print\"\n"
                                                        "click 101 5\n"
                                                        "expect dialog 106\n"
                                                        "dblclick 106 4 1\n"
                                                        "expect dialog 128\n"
                                                        "click 128 6\n"
                                                        "click 128 2\n"
                                                        "expect ask 6643\n"
                                                        "answer \"Yes\"\n"
                                                        "expect closed 128\n"
                                                        "dblclick 106 4 1\n"
                                                        "expect dialog 128\n"
                                                        "click 128 6\n"
                                                        "click 128 1\n"
                                                        "expect closed 128\n"
                                                        "click 106 1\n"
                                                        "close 101\n"
                                                        "expect ask 6610\n"
                                                        "answer \"Yes\"\n"
                                                        "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(controlTables() + rows("QRXOQEDT"), before);
    EXPECT_EQ(site->custLog(), log);
}

TEST_F(Customizer, SemaphoresAreGivenToQueuesAndTakenAway) {
    ASSERT_EQ(site->setRights({203}), "");
    const std::string shot130 = site->shot("custgui-130"), shot146 = site->shot("custgui-146");
    // The steps try the name rules in turn: no name, the refused name QRXS1, then Qrx1, which is
    // accepted. Giving the same name to the same queue again is refused. It is taken away and
    // given back to show that a deletion frees the name, and at last the second queue gets it too,
    // so one alarm serves two queues.
    guitest::GuiRun r = site->custgui("alarms", "expect window 101\n"
                                                "select 101 4 \"Alarms\"\n"
                                                "click 101 5\n"
                                                "expect dialog 130\n"
                                                "select 130 4 0\n"
                                                "click 130 6\n"
                                                "expect dialog 146\n"
                                                "screenshot 146 \"" + shot146 + "\"\n"
                                                "click 146 1\n"
                                                "expect error 6714\n"
                                                "settext 146 4 \"QRXS1\"\n"
                                                "click 146 1\n"
                                                "expect error 6792\n"
                                                "settext 146 4 \"Qrx1\"\n"
                                                "click 146 1\n"
                                                "expect closed 146\n"
                                                "expect list 130 5 contains \"Qrx1\"\n"
                                                "click 130 6\n"
                                                "expect dialog 146\n"
                                                "settext 146 4 \"Qrx1\"\n"
                                                "click 146 1\n"
                                                "expect error 6649\n"
                                                "click 146 2\n"
                                                "expect ask 6643\n"
                                                "answer \"Yes\"\n"
                                                "expect closed 146\n"
                                                "select 130 5 \"Qrx1\"\n"
                                                "click 130 7\n"
                                                "expect list 130 5 lacks \"Qrx1\"\n"
                                                "click 130 6\n"
                                                "expect dialog 146\n"
                                                "settext 146 4 \"Qrx1\"\n"
                                                "click 146 1\n"
                                                "expect closed 146\n"
                                                "select 130 4 1\n"
                                                "click 130 6\n"
                                                "expect dialog 146\n"
                                                "settext 146 4 \"Qrx1\"\n"
                                                "click 146 1\n"
                                                "expect closed 146\n"
                                                "screenshot 130 \"" + shot130 + "\"\n"
                                                "click 130 1\n"
                                                "expect closed 130\n"
                                                "menu 101 1002\n"
                                                "expect note 6653\n"
                                                "close 101\n"
                                                "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(isPng(shot130));
    EXPECT_TRUE(isPng(shot146));
    EXPECT_EQ(alarmRow("Qrx1"), "|Qrx1");
    // The semaphore is stored as one alarm row and one event per queue. The names found here are
    // used in the log check and again when the semaphore is taken away.
    const std::vector<std::string> queues = eventQueues("Qrx1");
    ASSERT_EQ(queues.size(), 2u);
    // The log's category column keeps 8 characters of "Alarm Maint".
    const std::vector<std::string> log = site->custLog();
    for (const std::string& q : queues)
        EXPECT_TRUE(logged(log, "Alarm Ma: CREATED semaphore Qrx1 for queue " + q)) << ::testing::PrintToString(log);

    // Taken from the first queue the alarm stays; from both it goes.
    const std::string take = "expect window 101\n"
                             "select 101 4 \"Alarms\"\n"
                             "click 101 5\n"
                             "expect dialog 130\n"
                             "select 130 4 LINE\n"
                             "select 130 5 \"Qrx1\"\n"
                             "click 130 7\n"
                             "click 130 1\n"
                             "expect closed 130\n"
                             "menu 101 1002\n"
                             "expect note 6653\n"
                             "close 101\n"
                             "expect end\n";
    std::string first = take;
    first.replace(first.find("LINE"), 4, "0");
    r = site->custgui("alarms-take1", first);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(alarmRow("Qrx1"), "|Qrx1");
    EXPECT_EQ(eventQueues("Qrx1").size(), 1u);
    EXPECT_TRUE(logged(site->custLog(), "Alarm Ma: DELETED semaphore Qrx1 for queue " + queues[0]));
    std::string second = take;
    second.replace(second.find("LINE"), 4, "1");
    r = site->custgui("alarms-take2", second);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // With its last queue gone the alarm row must be gone too. This also leaves the database
    // without Qrx1 for the tests that follow.
    EXPECT_EQ(alarmRow("Qrx1"), "");
    EXPECT_TRUE(eventQueues("Qrx1").empty());
}

TEST_F(Customizer, TheAlarmsOfADisplayOnlyDialogCannotBeChanged) {
    ASSERT_EQ(site->setRights({203}), "");
    // Opened with the Display button, button 1 of window 101, instead of Configure. The dialog
    // still lets the user move through the queues, but OK and the buttons 6 and 7 are disabled,
    // and Cancel closes it without a question.
    guitest::GuiRun r = site->custgui("alarms-display", "expect window 101\n"
                                                        "select 101 4 \"Alarms\"\n"
                                                        "click 101 1\n"
                                                        "expect dialog 130\n"
                                                        "expect disabled 130 1\n"
                                                        "expect disabled 130 6\n"
                                                        "expect disabled 130 7\n"
                                                        "select 130 4 1\n"
                                                        "click 130 2\n"
                                                        "expect closed 130\n"
                                                        "close 101\n"
                                                        "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

// The host link rows of the control database as text.
std::string hostLink() { return rows("QRXMLL") + rows("QRXMLISC") + rows("QRXMLASP"); }

TEST_F(Customizer, TheHostLinkGetsItsLocalNodeAPartnerNodeAndAnAutostartASP) {
    ASSERT_EQ(site->setRights({202}), "");
    // The check makes the dependence visible: the numbers and counts in the script hold only for a
    // host link without definitions. What this run saves is the starting point of the next tests.
    ASSERT_EQ(rows("QRXMLL") + rows("QRXMLISC") + rows("QRXMLASP"), "") << "the host link starts empty";
    const std::string shot161 = site->shot("custgui-161"), shot162 = site->shot("custgui-162"),
                      shot160 = site->shot("custgui-160"), shot159 = site->shot("custgui-159");
    // Each input fault is tried and then put right before the next one, so the errors appear in
    // the order in which the dialogs make their checks. For the port 65536 is refused and 65535,
    // the largest 16-bit number, is taken. PN2 gets nothing but a name, which is enough for a
    // partner node. The last steps in dialog 159 leave the ASP with autostart, which the alarm
    // checked below depends on.
    const std::string script =
        "expect window 101\n"
        "select 101 4 \"ZIBOL Link\"\n"
        "click 101 5\n"
        "expect window 161\n"
        "expect text 161 5 \"\"\n"
        "expect list 161 7 count 0\n"
        "expect disabled 161 9\n"
        "screenshot 161 \"" + shot161 + "\"\n"
        "click 161 8\n"
        "expect error 6788\n"
        "click 161 1\n"
        "expect error 6762\n"
        "type 161 5 \"nodea\"\n"
        "expect text 161 5 \"NODEA\"\n"
        "menu 161 1015\n"
        "expect dialog 162\n"
        "click 162 5\n"
        "expect dialog 160\n"
        "click 160 1\n"
        "expect error 4047\n"
        "settext 160 4 \"PN1\"\n"
        "settext 160 5 \"SYMD\"\n"
        "settext 160 6 \"TPN\"\n"
        "settext 160 7 \"host.example\"\n"
        "settext 160 8 \"65536\"\n"
        "settext 160 9 \"USER1\"\n"
        "type 160 10 \"Secr3t\"\n"
        "click 160 1\n"
        "expect error 6795\n"
        "settext 160 8 \"65535\"\n"
        "screenshot 160 \"" + shot160 + "\"\n"
        "click 160 1\n"
        "expect closed 160\n"
        "click 162 5\n"
        "expect dialog 160\n"
        "settext 160 4 \"PN2\"\n"
        "click 160 1\n"
        "expect closed 160\n"
        "expect list 162 4 count 2\n"
        "expect list 162 4 line 0 \"PN1\"\n"
        "screenshot 162 \"" + shot162 + "\"\n"
        "click 162 1\n"
        "expect closed 162\n"
        "click 161 8\n"
        "expect dialog 159\n"
        "click 159 1\n"
        "expect error 6763\n"
        "settext 159 7 \"asp1\"\n"
        "click 159 1\n"
        "expect error 6771\n"
        "settext 159 9 \"PASP1\"\n"
        "click 159 1\n"
        "expect error 6773\n"
        "select 159 15 \"PN1\"\n"
        "click 159 1\n"
        "expect error 6766\n"
        "select 159 18 \"ZLOUT\"\n"
        "select 159 20 \"ZLOUT\"\n"
        "click 159 1\n"
        "expect error 6767\n"
        "select 159 20 0\n"
        "click 159 1\n"
        "expect error 6765\n"
        "select 159 32 1\n"
        "click 159 25\n"
        "click 159 1\n"
        "expect error 6774\n"
        "click 159 25\n"
        "click 159 23\n"
        "screenshot 159 \"" + shot159 + "\"\n"
        "click 159 1\n"
        "expect closed 159\n"
        "expect list 161 7 count 1\n"
        "click 161 1\n"
        "expect closed 161\n"
        "menu 101 1002\n"
        "expect note 6653\n"
        "close 101\n"
        "expect end\n";
    guitest::GuiRun r = site->custgui("hostlink", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    for (const std::string& shot : {shot161, shot162, shot160, shot159}) EXPECT_TRUE(isPng(shot)) << shot;
    EXPECT_NE(rows("QRXMLL").find("NODEA"), std::string::npos) << rows("QRXMLL");
    EXPECT_NE(rows("QRXMLL").find("|60|"), std::string::npos) << rows("QRXMLL");
    EXPECT_NE(rows("QRXMLL").find("|300|"), std::string::npos) << rows("QRXMLL");
    // The port accepted by the dialog reached the table at its full value. As an upper limit it
    // also shows that the number is not stored as a signed 16-bit value.
    EXPECT_NE(rows("QRXMLISC").find("65535"), std::string::npos) << rows("QRXMLISC");
    EXPECT_NE(rows("QRXMLASP").find("ASP1"), std::string::npos) << rows("QRXMLASP");
    // The autostart of the ASP is kept as an alarm of its own, with the program hlalarm, no event
    // name and exactly one queue. The next test takes the autostart away and expects this alarm to
    // go.
    EXPECT_EQ(alarmRow("OZWS0001"), "hlalarm|");
    EXPECT_EQ(eventQueues("OZWS0001").size(), 1u);
    const std::vector<std::string> log = site->custLog();
    EXPECT_TRUE(logged(log, "OZWCUST: ADDED Node:NODEA  ")) << ::testing::PrintToString(log);
    // The record lists the values of the node but for the password gives only whether one is used.
    // PN2 below shows the form with empty fields, where the port is 0 and the password is reported
    // as not used.
    EXPECT_TRUE(logged(log, "OZWCUST: ADDED PARTNER NODE:PN1 SYMB_DEST:SYMD TP:TPN HOST:host.example PORT:65535 "
                            "UID:USER1 PWD USED:YES PEM:basic ALTERNATE GATEWAY:"))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(logged(log, "OZWCUST: ADDED PARTNER NODE:PN2 SYMB_DEST: TP: HOST: PORT:0 UID: PWD USED:NO PEM:basic "
                            "ALTERNATE GATEWAY:"))
        << ::testing::PrintToString(log);
    // The password is in no log, trace or transcript.
    EXPECT_EQ(::testing::PrintToString(log).find("Secr3t"), std::string::npos);
    EXPECT_EQ(site->trace().find("Secr3t"), std::string::npos);
    EXPECT_EQ(r.transcript.find("Secr3t"), std::string::npos) << r.transcript;
}

TEST_F(Customizer, TheHostLinkWindowChangesAndDropsDefinitionsAndASaveCommitsThem) {
    ASSERT_EQ(site->setRights({202}), "");
    // An assertion, because the rest has no meaning without the ASP1 that the test before saved.
    // Run alone, this test stops here.
    ASSERT_EQ(alarmRow("OZWS0001"), "hlalarm|") << "the ASP of the test before";
    const std::string script =
        "expect window 101\n"
        "select 101 4 \"ZIBOL Link\"\n"
        "click 101 5\n"
        "expect window 161\n"
        "expect text 161 5 \"NODEA\"\n"
        "expect list 161 7 count 1\n"
        "click 161 8\n"
        "expect dialog 159\n"
        "settext 159 7 \"ASP1\"\n"
        "settext 159 9 \"PASP1\"\n"
        "select 159 15 \"PN1\"\n"
        "expect list 159 18 count 3\n"
        "select 159 18 \"TLRECV\"\n"
        "select 159 32 1\n"
        "click 159 1\n"
        "expect error 6786\n"
        "settext 159 7 \"ABC\"\n"
        "click 159 1\n"
        "expect error 6796\n"
        "settext 159 9 \"PASPX\"\n"
        "click 159 1\n"
        "expect closed 159\n"
        // ZLOUT and TLRECV are taken: TLSEND is the one send queue offered.
        "click 161 8\n"
        "expect dialog 159\n"
        "expect list 159 18 count 2\n"
        "expect list 159 18 line 1 \"TLSEND\"\n"
        "settext 159 7 \"AB\"\n"
        "settext 159 9 \"PASPY\"\n"
        "select 159 15 \"PN1\"\n"
        "select 159 18 \"TLSEND\"\n"
        "select 159 32 1\n"
        "click 159 1\n"
        "expect closed 159\n"
        // Every send queue is taken now.
        "click 161 8\n"
        "expect error 6778\n"
        "expect list 161 7 count 3\n"
        "select 161 7 1\n"
        "click 161 10\n"
        "expect ask 6631\n"
        "answer \"Yes\"\n"
        "expect list 161 7 count 2\n"
        "dblclick 161 7 1\n"
        "expect dialog 159\n"
        "expect text 159 7 \"ASP1\"\n"
        "type 159 7 \"X\"\n"
        "expect text 159 7 \"ASP1\"\n"
        "expect checked 159 23\n"
        "click 159 23\n"
        "click 159 1\n"
        "expect closed 159\n"
        "menu 161 1015\n"
        "expect dialog 162\n"
        "select 162 4 \"PN1\"\n"
        "click 162 7\n"
        "expect error 6789\n"
        "select 162 4 \"PN2\"\n"
        "click 162 7\n"
        "expect ask 6631\n"
        "answer \"Yes\"\n"
        "expect list 162 4 count 1\n"
        "click 162 1\n"
        "expect closed 162\n"
        "click 161 10\n"
        "expect ask 6631\n"
        "answer \"No\"\n"
        "expect list 161 7 count 2\n"
        "click 161 1\n"
        "expect closed 161\n"
        "menu 101 1002\n"
        "expect note 6653\n"
        "close 101\n"
        "expect end\n";
    guitest::GuiRun r = site->custgui("hostlink-change", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Clearing box 23 of ASP1 took its autostart away, and with it the alarm and its queue event.
    EXPECT_EQ(alarmRow("OZWS0001"), "");
    EXPECT_TRUE(eventQueues("OZWS0001").empty());
    EXPECT_EQ(rows("QRXMLISC").find("PN2"), std::string::npos) << rows("QRXMLISC");
    // Compared as a whole, because AB is the beginning of ABC: a deletion that matched only the
    // first letters could take both.
    EXPECT_EQ(aspNames(), "AB,ASP1") << "ABC went, AB stays";
    const std::vector<std::string> log = site->custLog();
    EXPECT_TRUE(logged(log, "OZWCUST: CHANGED FIELD for ASP:ASP1 OLD AUTO: 1  NEW AUTO: 0"))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(logged(log, "OZWCUST: DELETED PNODE:  PN2 ")) << ::testing::PrintToString(log);

    // Without Save nothing of it stays.
    const std::string before = hostLink() + rows("QRXOADT") + rows("QRXOQEDT");
    r = site->custgui("hostlink-drop", "expect window 101\n"
                                       "select 101 4 \"ZIBOL Link\"\n"
                                       "click 101 5\n"
                                       "expect window 161\n"
                                       "click 161 10\n"
                                       "expect ask 6631\n"
                                       "answer \"Yes\"\n"
                                       "expect list 161 7 count 1\n"
                                       "settext 161 5 \"NODEB\"\n"
                                       "click 161 1\n"
                                       "expect closed 161\n"
                                       "close 101\n"
                                       "expect ask 6610\n"
                                       "answer \"Yes\"\n"
                                       "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(hostLink() + rows("QRXOADT") + rows("QRXOQEDT"), before);
}

TEST_F(Customizer, TheHostLinkShownOnlyAndPartnerNodesCancelledStayAsTheyWere) {
    ASSERT_EQ(site->setRights({202}), "");
    const std::string before = hostLink();
    // Two parts in one run. Opened for display, the window refuses typing and its buttons are
    // disabled. Opened for change, the Partner Nodes dialog gets PN9 and is cancelled; on the next
    // opening the list has to be back at one node. That shows that the dialog works on data it can
    // restore.
    guitest::GuiRun r = site->custgui("hostlink-display", "expect window 101\n"
                                                          "select 101 4 \"ZIBOL Link\"\n"
                                                          "click 101 1\n"
                                                          "expect window 161\n"
                                                          "expect disabled 161 1\n"
                                                          "expect disabled 161 8\n"
                                                          "expect disabled 161 10\n"
                                                          "type 161 5 \"X\"\n"
                                                          "expect text 161 5 \"NODEA\"\n"
                                                          "menu 161 1015\n"
                                                          "expect dialog 162\n"
                                                          "expect disabled 162 5\n"
                                                          "expect disabled 162 7\n"
                                                          "expect disabled 162 1\n"
                                                          "click 162 2\n"
                                                          "expect closed 162\n"
                                                          "click 161 2\n"
                                                          "expect closed 161\n"
                                                          // The undo copy of the Partner Nodes dialog.
                                                          "click 101 5\n"
                                                          "expect window 161\n"
                                                          "menu 161 1015\n"
                                                          "expect dialog 162\n"
                                                          "expect list 162 4 count 1\n"
                                                          "click 162 5\n"
                                                          "expect dialog 160\n"
                                                          "settext 160 4 \"PN9\"\n"
                                                          "click 160 1\n"
                                                          "expect closed 160\n"
                                                          "expect list 162 4 count 2\n"
                                                          "click 162 2\n"
                                                          "expect ask 6643\n"
                                                          "answer \"Yes\"\n"
                                                          "expect closed 162\n"
                                                          "menu 161 1015\n"
                                                          "expect dialog 162\n"
                                                          "expect list 162 4 count 1\n"
                                                          "click 162 1\n"
                                                          "expect closed 162\n"
                                                          "click 161 2\n"
                                                          "expect closed 161\n"
                                                          "close 101\n"
                                                          "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The only question is the one for dropping PN9. Neither window 161 nor the main window may
    // take the cancelled edit for a change.
    EXPECT_EQ(guitest::countLines(r.transcript, "ask"), 1) << "the window closes without a question" << r.transcript;
    EXPECT_EQ(hostLink(), before);
}

TEST_F(Customizer, ConstantsAreAddedChangedAndDeletedAtOK) {
    ASSERT_EQ(site->setRights({201}), "");
    const std::string shot124 = site->shot("custgui-124"), shot136 = site->shot("custgui-136"),
                      shot145 = site->shot("custgui-145");
    // The name typed in small letters is found as the existing BIGAMT, so it is refused as a
    // duplicate. The value A is completed with double quotes and announced by a note, and only the
    // second click on OK closes the dialog. Deleting BIGAMT is refused because the routing uses
    // it, while MT202 can go. The doubled backslashes produce quotes inside the quoted words of
    // the script.
    const std::string script =
        "expect window 101\n"
        "select 101 4 \"Constants\"\n"
        "click 101 5\n"
        "expect dialog 124\n"
        "expect list 124 4 contains \"BIGAMT\"\n"
        "select 124 4 \"BIGAMT\"\n"
        "expect text 124 5 \"\\\"1000000\\\"\"\n"
        "screenshot 124 \"" + shot124 + "\"\n"
        "click 124 6\n"
        "expect dialog 136\n"
        "click 136 1\n"
        "expect error 6714\n"
        "type 136 4 \"bigamt\"\n"
        "click 136 1\n"
        "expect error 6690\n"
        "settext 136 4 \"NEWC\"\n"
        "settext 136 5 \"A\"\n"
        "click 136 1\n"
        "expect note 6702\n"
        "expect text 136 5 \"\\\"A\\\"\"\n"
        "screenshot 136 \"" + shot136 + "\"\n"
        "click 136 1\n"
        "expect closed 136\n"
        "expect list 124 4 contains \"NEWC\"\n"
        "select 124 4 \"MT103\"\n"
        "click 124 7\n"
        "expect dialog 136\n"
        "expect title 136 \"Edit Constant MT103\"\n"
        "settext 136 5 \"\\\"104\\\"\"\n"
        "click 136 1\n"
        "expect closed 136\n"
        "expect text 124 5 \"\\\"104\\\"\"\n"
        // BIGAMT is a value of ROUTER's routing.
        "select 124 4 \"BIGAMT\"\n"
        "click 124 8\n"
        "expect dialog 145\n"
        "screenshot 145 \"" + shot145 + "\"\n"
        "click 145 3\n"
        "expect error 6672\n"
        "expect closed 145\n"
        "expect list 124 4 contains \"BIGAMT\"\n"
        "select 124 4 \"MT202\"\n"
        "click 124 8\n"
        "expect dialog 145\n"
        "click 145 3\n"
        "expect closed 145\n"
        "expect list 124 4 lacks \"MT202\"\n"
        "click 124 1\n"
        "expect closed 124\n"
        "menu 101 1002\n"
        "expect note 6653\n"
        "close 101\n"
        "expect end\n";
    guitest::GuiRun r = site->custgui("constants", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    for (const std::string& shot : {shot124, shot136, shot145}) EXPECT_TRUE(isPng(shot)) << shot;
    // The names table is searched as text. It has to show the new constant with its quotes, the
    // changed value of MT103 and no MT202, while BIGAMT survives the refused deletion.
    const std::string names = rows("NAMES");
    EXPECT_NE(names.find("NEWC"), std::string::npos);
    EXPECT_NE(names.find("\"A\""), std::string::npos);
    EXPECT_NE(names.find("\"104\""), std::string::npos);
    EXPECT_EQ(names.find("MT202"), std::string::npos);
    EXPECT_NE(names.find("BIGAMT"), std::string::npos);
    // The log's category column keeps 8 characters of "RoutParam".
    const std::vector<std::string> log = site->custLog();
    // One record for each confirmed change and its kind: created, changed, deleted. The record of
    // a deletion has no value behind the equals sign.
    EXPECT_TRUE(logged(log, "RoutPara: CREATED Constant NEWC=\"A\"")) << ::testing::PrintToString(log);
    EXPECT_TRUE(logged(log, "RoutPara: CHANGED Constant MT103=\"104\"")) << ::testing::PrintToString(log);
    EXPECT_TRUE(logged(log, "RoutPara: Constant MT202= DELETED")) << ::testing::PrintToString(log);

    // Shown only, nothing can change.
    r = site->custgui("constants-display", "expect window 101\n"
                                           "select 101 4 \"Constants\"\n"
                                           "click 101 1\n"
                                           "expect dialog 124\n"
                                           "expect disabled 124 1\n"
                                           "expect disabled 124 6\n"
                                           "expect disabled 124 7\n"
                                           "expect disabled 124 8\n"
                                           "click 124 2\n"
                                           "expect closed 124\n"
                                           "close 101\n"
                                           "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Customizer, FieldsAreCheckedAgainstTheirMessagePartAndWrittenAtOK) {
    ASSERT_EQ(site->setRights({201}), "");
    const std::string shot123 = site->shot("custgui-123"), shot138 = site->shot("custgui-138");
    // Control 8 is the offset and 9 the length, as the log records below confirm. For MSGNETID the
    // length 2 is refused and 1 is taken; for MSGOK 6 is refused, and that field is then dropped
    // with Cancel. ZEROF with offset and length 0 is accepted with a note. MSGTYPE can be edited
    // but not renamed, and not deleted while routing uses it; SENDER can be deleted.
    const std::string script =
        "expect window 101\n"
        "select 101 4 \"Fields\"\n"
        "click 101 5\n"
        "expect dialog 123\n"
        "expect list 123 4 count 15\n"
        "expect list 123 4 line 0 \"MESSAGE BUFFER\"\n"
        "expect list 123 5 contains \"MSGTYPE\"\n"
        "screenshot 123 \"" + shot123 + "\"\n"
        "select 123 4 \"MSGNETID FIELD\"\n"
        "expect list 123 5 count 0\n"
        "expect disabled 123 7\n"
        "click 123 8\n"
        "expect dialog 138\n"
        "type 138 4 \"netf\"\n"
        "expect text 138 4 \"NETF\"\n"
        "click 138 5\n"
        "expect disabled 138 6\n"
        "settext 138 8 \"0\"\n"
        "settext 138 9 \"2\"\n"
        "click 138 1\n"
        "expect error 6604\n"
        "settext 138 9 \"1\"\n"
        "screenshot 138 \"" + shot138 + "\"\n"
        "click 138 1\n"
        "expect closed 138\n"
        "expect list 123 5 line 0 \"NETF\"\n"
        "select 123 4 \"MSGOK FIELD\"\n"
        "click 123 8\n"
        "expect dialog 138\n"
        "settext 138 4 \"OKF\"\n"
        "settext 138 6 \"ABC\"\n"
        "settext 138 8 \"0\"\n"
        "settext 138 9 \"6\"\n"
        "click 138 1\n"
        "expect error 6604\n"
        "click 138 2\n"
        "expect ask 6643\n"
        "answer \"Yes\"\n"
        "expect closed 138\n"
        "select 123 4 \"MESSAGE BUFFER\"\n"
        "click 123 8\n"
        "expect dialog 138\n"
        "settext 138 4 \"ZEROF\"\n"
        "settext 138 6 \"x\"\n"
        "settext 138 7 \"y\"\n"
        "settext 138 8 \"0\"\n"
        "settext 138 9 \"0\"\n"
        "click 138 1\n"
        "expect note 6622\n"
        "expect closed 138\n"
        "select 123 5 \"MSGTYPE\"\n"
        "click 123 7\n"
        "expect dialog 138\n"
        "expect title 138 \"Edit field MSGTYPE\"\n"
        "expect disabled 138 4\n"
        "settext 138 9 \"4\"\n"
        "click 138 1\n"
        "expect closed 138\n"
        // MSGTYPE is a field of SWIN's routing; SENDER of none.
        "select 123 5 \"MSGTYPE\"\n"
        "click 123 9\n"
        "expect dialog 145\n"
        "click 145 3\n"
        "expect error 6672\n"
        "expect closed 145\n"
        "select 123 5 \"SENDER\"\n"
        "click 123 9\n"
        "expect dialog 145\n"
        "click 145 3\n"
        "expect closed 145\n"
        "expect list 123 5 lacks \"SENDER\"\n"
        "click 123 1\n"
        "expect closed 123\n"
        "menu 101 1002\n"
        "expect note 6653\n"
        "close 101\n"
        "expect end\n";
    guitest::GuiRun r = site->custgui("fields", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    for (const std::string& shot : {shot123, shot138}) EXPECT_TRUE(isPng(shot)) << shot;
    const std::string names = rows("NAMES");
    EXPECT_NE(names.find("NETF"), std::string::npos);
    EXPECT_NE(names.find("ZEROF"), std::string::npos);
    // OKF was cancelled after its refused length and must have left no trace in the table. SENDER
    // is missing for another reason: its deletion was confirmed and saved.
    EXPECT_EQ(names.find("OKF"), std::string::npos);
    EXPECT_EQ(names.find("SENDER"), std::string::npos);
    const std::vector<std::string> log = site->custLog();
    const std::string all = ::testing::PrintToString(log);
    // The full text is compared, so that pattern, length, offset and data type are checked
    // together. For ZEROF below, the patterns typed as x and y are logged in capitals.
    EXPECT_TRUE(logged(log, "RoutPara: CREATED Field NETF type=MSGNETID FIELD pattern1= pattern2= length=1 offset=0 "
                            "datatype=T"))
        << all;
    EXPECT_TRUE(logged(log, "RoutPara: CREATED Field ZEROF type=MESSAGE BUFFER pattern1=X pattern2=Y length=0 "
                            "offset=0 datatype=T"))
        << all;
    EXPECT_TRUE(logged(log, "RoutPara: Field SENDER type=MESSAGE BUFFER pattern1= pattern2= length= offset= "
                            "datatype= DELETED"))
        << all;
    // Only the beginning of this record is fixed. The first pattern and the new length 4 are
    // checked, and the part behind the length is left open.
    EXPECT_NE(all.find("RoutPara: CHANGED Field MSGTYPE type=MESSAGE BUFFER pattern1={2:I pattern2= length=4"),
              std::string::npos)
        << all;
}

TEST_F(Customizer, QueuesAreCreatedWithTheirRoutingAndDeletedUnlessInUse) {
    ASSERT_EQ(site->setRights({201}), "");
    // A message in USERIN before the customizer starts.
    ASSERT_EQ(exec("INSERT INTO QRXQTAB1 (PRIM_KEY, MSGQUEUE, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, "
                   "CRC_CONTROL, CRC_TEXT, QUEUEENTRY) VALUES ('custgui-held', 'USERIN', 0, 0, 0, 0, 0, 0, '')",
                   "QRXQMSGC"),
              0);
    const std::string shot120 = site->shot("custgui-120"), shot135 = site->shot("custgui-135");
    // Two different reasons refuse a deletion: USERIN holds a message and USEROUT is a target in
    // the routing. The messages have different numbers, so the script can tell them apart. NEWQ1
    // is created and deleted before the dialog is confirmed, which has to leave neither a name nor
    // a routing record, whereas NEWQ2 stays.
    const std::string script =
        "expect window 101\n"
        "select 101 4 \"Queues\"\n"
        "click 101 5\n"
        "expect dialog 120\n"
        "select 120 4 \"USER QUEUES\"\n"
        "expect list 120 5 contains \"USERIN\"\n"
        "screenshot 120 \"" + shot120 + "\"\n"
        "click 120 9\n"
        "expect dialog 135\n"
        "click 135 1\n"
        "expect error 6714\n"
        "type 135 4 \"userin\"\n"
        "click 135 1\n"
        "expect error 6690\n"
        "settext 135 4 \"NEWQ1\"\n"
        "screenshot 135 \"" + shot135 + "\"\n"
        "click 135 1\n"
        "expect closed 135\n"
        "expect list 120 5 contains \"NEWQ1\"\n"
        // USERIN holds a message; USEROUT is a target of the routing.
        "select 120 5 \"USERIN\"\n"
        "click 120 10\n"
        "expect dialog 145\n"
        "click 145 3\n"
        "expect error 6726\n"
        "expect closed 145\n"
        "select 120 5 \"USEROUT\"\n"
        "click 120 10\n"
        "expect dialog 145\n"
        "click 145 3\n"
        "expect error 6672\n"
        "expect closed 145\n"
        // Created and deleted again in one dialog.
        "select 120 5 \"NEWQ1\"\n"
        "click 120 10\n"
        "expect dialog 145\n"
        "click 145 3\n"
        "expect closed 145\n"
        "expect list 120 5 lacks \"NEWQ1\"\n"
        "click 120 9\n"
        "expect dialog 135\n"
        "settext 135 4 \"NEWQ2\"\n"
        "click 135 1\n"
        "expect closed 135\n"
        "click 120 1\n"
        "expect closed 120\n"
        "menu 101 1002\n"
        "expect note 6653\n"
        "close 101\n"
        "expect end\n";
    guitest::GuiRun r = site->custgui("queues", script);
    // Removed before the run is judged, so that a failed check does not leave USERIN occupied for
    // the tests that follow.
    EXPECT_EQ(exec("DELETE FROM QRXQTAB1 WHERE PRIM_KEY = 'custgui-held'", "QRXQMSGC"), 0);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    for (const std::string& shot : {shot120, shot135}) EXPECT_TRUE(isPng(shot)) << shot;
    EXPECT_NE(rows("NAMES").find("NEWQ2"), std::string::npos);
    EXPECT_EQ(rows("NAMES").find("NEWQ1"), std::string::npos);
    // A new queue gets a definition record in the routing table at once, with ZBMERROR as its
    // default target, as RTR_AddDefinition writes it.
    EXPECT_NE(rows("ROUTE").find("NEWQ2"), std::string::npos) << "its routing definition";
    EXPECT_NE(rows("ROUTE").find("ZBMERROR"), std::string::npos);
    EXPECT_EQ(rows("ROUTE").find("NEWQ1"), std::string::npos);
    const std::vector<std::string> log = site->custLog();
    const std::string all = ::testing::PrintToString(log);
    // The log keeps the whole history of the dialog. NEWQ1 appears as created and as deleted
    // although it never reached the saved tables.
    EXPECT_TRUE(logged(log, "RoutPara: CREATED Queue NEWQ2 parent_component ZIBOL BASE purpose_group 3")) << all;
    EXPECT_TRUE(logged(log, "RoutPara: CREATED Queue NEWQ1 parent_component ZIBOL BASE purpose_group 3")) << all;
    EXPECT_TRUE(logged(log, "RoutPara: Queue NEWQ1 parent_component = ZIBOL BASE purpose_group = 3 DELETED")) << all;

    // Deleted again: its routing goes with it.
    r = site->custgui("queues-delete", "expect window 101\n"
                                       "select 101 4 \"Queues\"\n"
                                       "click 101 5\n"
                                       "expect dialog 120\n"
                                       "select 120 4 \"USER QUEUES\"\n"
                                       "select 120 5 \"NEWQ2\"\n"
                                       "click 120 10\n"
                                       "expect dialog 145\n"
                                       "click 145 3\n"
                                       "expect closed 145\n"
                                       "click 120 1\n"
                                       "expect closed 120\n"
                                       "menu 101 1002\n"
                                       "expect note 6653\n"
                                       "close 101\n"
                                       "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("NAMES").find("NEWQ2"), std::string::npos);
    EXPECT_EQ(rows("ROUTE").find("NEWQ2"), std::string::npos);
}

// Opens the routing definitions of a queue of the group "USER QUEUES".
std::string openDefinitions(const std::string& queue) {
    // Ends with dialog 141 open, so a script can go on with the steps in it. The queue must belong
    // to the group USER QUEUES, as USERIN and USEROUT do.
    return "expect window 101\n"
           "select 101 4 \"Conditions\"\n"
           "click 101 5\n"
           "expect dialog 125\n"
           "select 125 4 \"USER QUEUES\"\n"
           "select 125 5 \"" + queue + "\"\n"
           "click 125 6\n"
           "expect dialog 141\n";
}

TEST_F(Customizer, ConditionsAreCheckedStoredAndLoggedAtOKOfTheConditionsDialog) {
    ASSERT_EQ(site->setRights({201}), "");
    const std::string shot125 = site->shot("custgui-125"), shot141 = site->shot("custgui-141"),
                      shot142 = site->shot("custgui-142"), shot143 = site->shot("custgui-143"),
                      shot144 = site->shot("custgui-144");
    // The text as RTR_BuildText makes it, with the dialog's target in front. The quotes are
    // escaped twice, once for C++ and once for the script, so that the list line compared contains
    // plain quotes around the 5.
    const std::string stored = "USEROUT when MSGTYPE = MT103 and QVSTATUS is not FOUND and AMOUNT > \\\"5\\\"... then stop.";
    // The condition is refused step by step: mixed connectors, a value beside an operator that
    // takes none, a missing value, and a value that is no known constant, where the message names
    // the row. Typed as mt103 it is stored as MT103. Then a copy is made and cancelled, and a
    // condition of ROUTER is fetched behind the existing one. The counts 1 and 2 in list 4 follow
    // these steps.
    const std::string script =
        "expect window 101\n"
        "select 101 4 \"Conditions\"\n"
        "click 101 5\n"
        "expect dialog 125\n"
        "select 125 4 \"USER QUEUES\"\n"
        "expect list 125 5 contains \"USERIN\"\n"
        "screenshot 125 \"" + shot125 + "\"\n"
        "select 125 5 \"USERIN\"\n"
        "click 125 6\n"
        "expect dialog 141\n"
        // USERIN had no routing: it gets a definition with ZBMERROR.
        "expect title 141 \"Message Routing Definitions for Queue USERIN\"\n"
        "expect list 141 4 count 0\n"
        "expect text 141 5 \"ZBMERROR\"\n"
        "screenshot 141 \"" + shot141 + "\"\n"
        "click 141 6\n"
        "expect dialog 142\n"
        "screenshot 142 \"" + shot142 + "\"\n"
        "select 142 8 \" and \"\n"
        "select 142 12 \" or \"\n"
        "click 142 1\n"
        "expect error 6663\n"
        "select 142 12 \" and \"\n"
        "select 142 16 \".\"\n"
        "select 142 5 \"MSGTYPE\"\n"
        "select 142 6 \" is EMPTY\"\n"
        "settext 142 7 \"x\"\n"
        "click 142 1\n"
        "expect error 6659\n"
        "select 142 6 \" = \"\n"
        "settext 142 7 \"\"\n"
        "click 142 1\n"
        "expect error 6680\n"
        "settext 142 7 \"abc\"\n"
        "select 142 9 \"QVSTATUS\"\n"
        "select 142 10 \" is not FOUND\"\n"
        "select 142 13 \"AMOUNT\"\n"
        "select 142 14 \" > \"\n"
        "settext 142 15 \"\\\"5\\\"\"\n"
        "click 142 1\n"
        "expect error \"row 1, abc,\"\n"
        "settext 142 7 \"mt103\"\n"
        "select 142 4 \"USEROUT\"\n"
        "click 142 1\n"
        "expect closed 142\n"
        "expect list 141 4 line 0 \"" + stored + "\"\n"
        "select 141 5 \"REPAIR\"\n"
        "click 141 1\n"
        "expect closed 141\n"
        // A copy that the definitions dialog's Cancel drops with its text.
        "select 125 5 \"USERIN\"\n"
        "click 125 6\n"
        "expect dialog 141\n"
        "select 141 4 0\n"
        "click 141 7\n"
        "expect list 141 4 count 2\n"
        "click 141 2\n"
        "expect ask 6643\n"
        "answer Yes\n"
        "expect closed 141\n"
        // Get copies ROUTER's condition behind USERIN's one.
        "select 125 5 \"USERIN\"\n"
        "click 125 6\n"
        "expect dialog 141\n"
        "expect list 141 4 count 1\n"
        "expect text 141 5 \"REPAIR\"\n"
        "select 141 4 0\n"
        "click 141 10\n"
        "expect dialog 143\n"
        "expect list 143 4 contains \"ROUTER\"\n"
        "screenshot 143 \"" + shot143 + "\"\n"
        "select 143 4 \"ROUTER\"\n"
        "click 143 1\n"
        "expect dialog 144\n"
        "screenshot 144 \"" + shot144 + "\"\n"
        "click 144 1\n"
        "expect closed 144\n"
        "expect closed 143\n"
        "expect list 141 4 count 2\n"
        "expect list 141 4 line 1 \"HOLDQ when AMOUNT >= BIGAMT... then stop.\"\n"
        "click 141 1\n"
        "expect closed 141\n"
        "click 125 1\n"
        "expect closed 125\n"
        "menu 101 1002\n"
        "expect note 6653\n"
        "close 101\n"
        "expect end\n";
    guitest::GuiRun r = site->custgui("conditions", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    for (const std::string& shot : {shot125, shot141, shot142, shot143, shot144}) EXPECT_TRUE(isPng(shot)) << shot;
    const std::string route = rows("ROUTE");
    EXPECT_NE(route.find("USERIN"), std::string::npos) << route;
    EXPECT_NE(route.find("MT103"), std::string::npos) << route;
    std::vector<std::string> routing;
    // Routing records are picked out of the whole log, not only out of the tail. The comparison
    // below therefore expects that no earlier test of the suite has written one.
    for (const std::string& line : site->custLog())
        if (line.rfind("Routing: ", 0) == 0) routing.push_back(line);
    // Three records in the order of the work. The copy that was cancelled in dialog 141 is not
    // among them, so the log holds what was confirmed and not each step in between.
    const std::vector<std::string> want = {
        "Routing: CREATED Condition (0): From USERIN to USEROUT when MSGTYPE = MT103 and QVSTATUS is not FOUND and "
        "AMOUNT > \"5\"... then stop.",
        "Routing: CHANGED Default of USERIN to REPAIR",
        "Routing: COPIED  Condition: From USERIN to HOLDQ when AMOUNT >= BIGAMT... then stop.",
    };
    EXPECT_EQ(routing, want);

    // A deletion that the Conditions dialog's Cancel puts back; the state
    // stays unchanged, so the end asks nothing.
    r = site->custgui("conditions-cancel", openDefinitions("USERIN") +
                                               "select 141 4 0\n"
                                               "click 141 9\n"
                                               "expect ask 6700\n"
                                               "answer Yes\n"
                                               "expect list 141 4 count 1\n"
                                               "click 141 1\n"
                                               "expect closed 141\n"
                                               "click 125 2\n"
                                               "expect ask 6643\n"
                                               "answer Yes\n"
                                               "expect closed 125\n"
                                               "select 101 4 \"Conditions\"\n"
                                               "click 101 5\n"
                                               "expect dialog 125\n"
                                               "select 125 4 \"USER QUEUES\"\n"
                                               "select 125 5 \"USERIN\"\n"
                                               "click 125 6\n"
                                               "expect dialog 141\n"
                                               "expect list 141 4 count 2\n"
                                               "click 141 2\n"
                                               "expect closed 141\n"
                                               "click 125 2\n"
                                               "expect closed 125\n"
                                               "close 101\n"
                                               "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The comparison is made with the table saved by the first run, including the order of its
    // rows.
    EXPECT_EQ(rows("ROUTE"), route);

    // Shown only: the definitions open, nothing can change.
    r = site->custgui("conditions-display", "expect window 101\n"
                                            "select 101 4 \"Conditions\"\n"
                                            "click 101 1\n"
                                            "expect dialog 125\n"
                                            "expect disabled 125 1\n"
                                            "select 125 4 \"USER QUEUES\"\n"
                                            "select 125 5 \"USERIN\"\n"
                                            "click 125 6\n"
                                            "expect dialog 141\n"
                                            "expect text 141 8 \"D~isplay\"\n"
                                            "expect disabled 141 6\n"
                                            "expect disabled 141 9\n"
                                            "expect disabled 141 1\n"
                                            "click 141 2\n"
                                            "expect closed 141\n"
                                            "click 125 2\n"
                                            "expect closed 125\n"
                                            "close 101\n"
                                            "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Customizer, AConditionEndingEarlyAsksAndACancelledEditOrDisplayLeavesTheRoutingAsItWas) {
    ASSERT_EQ(site->setRights({201}), "");
    const std::string route = rows("ROUTE");
    // The first row of the condition is complete, but its connector was left out before AMOUNT was
    // chosen in the third. After the question is answered with Yes the text ends behind the first
    // row. No target was chosen, so it starts with the default ZBMERROR.
    const std::string line = "ZBMERROR when MSGTYPE = MT103... then stop.";
    guitest::GuiRun r = site->custgui("conditions-edges", openDefinitions("USEROUT") +
                                                              "expect list 141 4 count 0\n"
                                                              "click 141 6\n"
                                                              "expect dialog 142\n"
                                                              "select 142 5 \"MSGTYPE\"\n"
                                                              "select 142 6 \" = \"\n"
                                                              "settext 142 7 \"mt103\"\n"
                                                              "select 142 13 \"AMOUNT\"\n"
                                                              "click 142 1\n"
                                                              "expect ask 6635\n"
                                                              "answer Yes\n"
                                                              "expect closed 142\n"
                                                              "expect list 141 4 line 0 \"" + line + "\"\n"
                                                              // An edit dropped with Cancel.
                                                              "select 141 4 0\n"
                                                              "click 141 8\n"
                                                              "expect dialog 142\n"
                                                              "select 142 6 \" <> \"\n"
                                                              "click 142 2\n"
                                                              "expect ask 6643\n"
                                                              "answer Yes\n"
                                                              "expect closed 142\n"
                                                              "expect list 141 4 line 0 \"" + line + "\"\n"
                                                              // The copy of the last line deleted again.
                                                              "click 141 7\n"
                                                              "expect list 141 4 count 2\n"
                                                              "expect list 141 4 selected 1\n"
                                                              "click 141 9\n"
                                                              "expect ask 6700\n"
                                                              "answer Yes\n"
                                                              "expect list 141 4 count 1\n"
                                                              "expect list 141 4 selected 0\n"
                                                              "click 141 2\n"
                                                              "expect ask 6643\n"
                                                              "answer Yes\n"
                                                              "expect closed 141\n"
                                                              "click 125 2\n"
                                                              "expect closed 125\n"
                                                              // Shown only: Display on the empty list.
                                                              "select 101 4 \"Conditions\"\n"
                                                              "click 101 1\n"
                                                              "expect dialog 125\n"
                                                              "select 125 4 \"USER QUEUES\"\n"
                                                              "select 125 5 \"USEROUT\"\n"
                                                              "click 125 6\n"
                                                              "expect dialog 141\n"
                                                              "expect list 141 4 count 0\n"
                                                              "click 141 8\n"
                                                              "expect dialog 142\n"
                                                              "expect disabled 142 1\n"
                                                              "click 142 2\n"
                                                              "expect closed 142\n"
                                                              "expect list 141 4 count 0\n"
                                                              "click 141 2\n"
                                                              "expect closed 141\n"
                                                              "click 125 2\n"
                                                              "expect closed 125\n"
                                                              "close 101\n"
                                                              "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Both dialogs were left without a confirmed change, so the routing reads as it did before the
    // run, including the definition that opening USEROUT would need.
    EXPECT_EQ(rows("ROUTE"), route);
}

// The routing records of the control database, the header first.
std::vector<BTRouteRec> routeRecords() {
    // Sorted by row number, so index 0 is the header and the index of a record equals its position
    // in the routing table. A database that does not open gives an empty vector, which the size
    // check of the calling test catches.
    std::vector<BTRouteRec> out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
    rdx::Statement s(c, "SELECT RECORD FROM ROUTE ORDER BY ROWNO");
    if (s.open() == 0)
        while (s.fetch() == 0) {
            // Cleared first, so that a stored record shorter than the structure leaves zeros in
            // the rest and not the bytes of the record before.
            BTRouteRec r{};
            std::size_t got = 0;
            s.columnBlob(1, &r, sizeof r, &got);
            out.push_back(r);
        }
    c.close();
    return out;
}

int32_t writeRouteRecords(const std::vector<BTRouteRec>& records) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return -1;
    // The deletion and the new rows form one unit of work. An error ends the loop and skips the
    // commit, so the table keeps its old contents instead of half of the new ones.
    c.beginWrite();
    int32_t rc = rdx::Statement(c, "DELETE FROM ROUTE").execute();
    rdx::Statement insert(c, "INSERT INTO ROUTE (ROWNO, GROUPKEY, SEQNO, RECORD) VALUES (?, ?, ?, ?)");
    int32_t sequence = 0;
    for (std::size_t i = 0; i < records.size() && (rc == 0 || rc == 100); ++i) {
        const int32_t group = i == 0 ? 0 : records[i].group;
        // The sequence counts within a group and starts at 1. For the groups 1, 1, 2 behind the
        // header the rows get 0, 1, 2, 1. The test i > 1 keeps the first record from being
        // compared with the header, whose group field holds the last number given and might happen
        // to be the same.
        sequence = i == 0 ? 0 : (i > 1 && records[i - 1].group == records[i].group ? sequence + 1 : 1);
        rc = insert.bindInt32(1, static_cast<int32_t>(i))
                 .bindInt32(2, group)
                 .bindInt32(3, sequence)
                 .bindBlob(4, &records[i], sizeof records[i])
                 .execute();
    }
    if (rc == 0 || rc == 100) rc = c.commit();
    c.close();
    return rc == 100 ? 0 : rc;
}

// The routing table grown to total records with copies of a condition of
// ROUTER.
std::vector<BTRouteRec> grownRouting(std::vector<BTRouteRec> records, int total) {
    // The records arrive by value, so the caller's copy stays as saved and can be written back
    // later. The last condition of group 2 serves as the pattern, and copies of it go to the end
    // of the table.
    BTRouteRec condition{};
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].group == 2 && records[i].cond[0].op != RTR_DEFINITION) condition = records[i];
    while (static_cast<int>(records.size()) < total + 1) records.push_back(condition);
    // The count is text in the header's source field and has to agree with the rows, or the
    // program would overlook the added records. The loop above stops at total + 1 because the
    // header is one of the elements but is not counted.
    memset(records[0].sourceQueue, 0, sizeof records[0].sourceQueue);
    CopyFixedText(records[0].sourceQueue, sizeof records[0].sourceQueue, std::to_string(total));
    return records;
}

TEST_F(Customizer, AFullRoutingTableTakesNoFurtherCondition) {
    ASSERT_EQ(site->setRights({201}), "");
    // The routing is saved in memory before it is inflated. The size check ends the test if the
    // reading failed or gave too few records, before writeRouteRecords replaces the table.
    const std::vector<BTRouteRec> saved = routeRecords();
    ASSERT_GT(saved.size(), 4u);
    const std::string openRouter = "expect window 101\n"
                                   "select 101 4 \"Conditions\"\n"
                                   "click 101 5\n"
                                   "expect dialog 125\n"
                                   "select 125 4 \"API\"\n"
                                   "select 125 5 \"ROUTER\"\n"
                                   "click 125 6\n"
                                   "expect dialog 141\n";
    // At 4096, the value of RTR_MAX_RECORDS, both a new condition and a copy are refused with a
    // message that names the limit, and the list stays unchanged, so the dialogs close without a
    // question.
    ASSERT_EQ(writeRouteRecords(grownRouting(saved, 4096)), 0);
    guitest::GuiRun full = site->custgui("routing-full", openRouter +
                                                             "click 141 6\n"
                                                             "expect error \"(4096 records)\"\n"
                                                             "click 141 7\n"
                                                             "expect error \"(4096 records)\"\n"
                                                             "click 141 2\n"
                                                             "expect closed 141\n"
                                                             "click 125 2\n"
                                                             "expect closed 125\n"
                                                             "close 101\n"
                                                             "expect end\n");
    // One record below the limit. The single new condition still fits and brings the table to
    // 4096, so the next attempt is refused. Leaving with Cancel gives the place back.
    ASSERT_EQ(writeRouteRecords(grownRouting(saved, 4095)), 0);
    guitest::GuiRun last = site->custgui("routing-last", openRouter +
                                                             // One copied condition would already be one too many.
                                                             "click 141 10\n"
                                                             "expect dialog 143\n"
                                                             "select 143 4 \"SWIN\"\n"
                                                             "click 143 5\n"
                                                             "expect error \"(4096 records)\"\n"
                                                             "click 143 2\n"
                                                             "expect closed 143\n"
                                                             "click 141 6\n"
                                                             "expect dialog 142\n"
                                                             "select 142 5 \"MSGTYPE\"\n"
                                                             "select 142 6 \" = \"\n"
                                                             "settext 142 7 \"mt103\"\n"
                                                             "click 142 1\n"
                                                             "expect closed 142\n"
                                                             "expect list 141 4 line 1 \"ZBMERROR when MSGTYPE = MT103... then stop.\"\n"
                                                             "click 141 6\n"
                                                             "expect error \"(4096 records)\"\n"
                                                             "click 141 2\n"
                                                             "expect ask 6643\n"
                                                             "answer Yes\n"
                                                             "expect closed 141\n"
                                                             "click 125 2\n"
                                                             "expect closed 125\n"
                                                             "close 101\n"
                                                             "expect end\n");
    // The original routing is restored before the two runs are judged, since a failed assertion
    // would otherwise leave the large table for the tests that follow.
    ASSERT_EQ(writeRouteRecords(saved), 0);
    ASSERT_EQ(full.status, 0) << full.transcript << full.output;
    ASSERT_EQ(last.status, 0) << last.transcript << last.output;
}

// The system data record of the control database.
bool readSysData(BTSysData* sys) {
    // The first record in row order is read straight into the structure. False comes back when the
    // database, the query, the row or the column fails, and the caller's structure should then not
    // be used.
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return false;
    rdx::Statement s(c, "SELECT RECORD FROM SYSDATA ORDER BY ROWNO");
    std::size_t got = 0;
    const bool ok = s.open() == 0 && s.fetch() == 0 && s.columnBlob(1, sys, sizeof *sys, &got) == 0;
    c.close();
    return ok;
}

int32_t writeSysData(const BTSysData& sys) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return -1;
    c.beginWrite();
    // There is no WHERE, so the update reaches the whole table, which is used here as a table of
    // one system record. The blob has the exact size of the structure, the same layout that
    // readSysData reads.
    int32_t rc = rdx::Statement(c, "UPDATE SYSDATA SET RECORD = ?").bindBlob(1, &sys, sizeof sys).execute();
    if (rc == 0 || rc == 100) rc = c.commit();
    c.close();
    return rc == 100 ? 0 : rc;
}

TEST_F(Customizer, SystemParametersChangeTheSystemDataAndEachOKIsLogged) {
    ASSERT_EQ(site->setRights({203}), "");
    BTSysData saved{};
    ASSERT_TRUE(readSysData(&saved));
    // A copy of the stored record with known values in the fields that the dialogs show. The other
    // fields keep what the instance needs, and saved is written back at the end.
    BTSysData start = saved;
    start.dateFormat = 'E';
    start.dateSeparator = '\0';
    start.logLevel = 4;
    start.logPeriod = 2;
    start.queueTraceLevel = 0;
    start.routingTrace = 0;
    start.printSeparator = 0;
    start.authKeyCheck = 0;
    memset(start.printQueue, 0, sizeof start.printQueue);
    ASSERT_EQ(writeSysData(start), 0);
    const std::vector<std::string> logBefore = site->custLog();
    std::vector<std::string> shots;
    for (const char* d : {"103", "105", "107", "158", "172"}) shots.push_back(site->shot(std::string("custgui-") + d));
    // The three steps that open a system dialog from the main window. They are repeated for each
    // dialog because the program returns to window 101 after each OK.
    const auto open = [](const std::string& item, const std::string& dialog) {
        return "select 101 4 \"" + item + "\"\nclick 101 5\nexpect dialog " + dialog + "\n";
    };
    // The expected selections follow from the values just written. The log level steps up from 4
    // to 1 and the period steps down from 2 to 14, so both spin fields go round at the ends of
    // their ranges. The printer dialog refuses OK until a printer is selected. Two dialogs are
    // opened a second time and confirmed without a new value, which matters for the log records
    // checked below.
    const std::string script =
        "expect window 101\n" + open("Date Format", "103") +
        "expect list 103 4 selected 0\n"
        "expect list 103 5 selected 3\n"
        "screenshot 103 \"" + shots[0] + "\"\n"
        "select 103 4 \"USA Format\"\n"
        "expect list 103 5 line 0 \"MM/DD/YYYY\"\n"
        "expect list 103 5 selected 0\n"
        "select 103 4 \"S.W.I.F.T. Format (ISO)\"\n"
        "select 103 5 \"YYYY-MM-DD\"\n"
        "click 103 1\n"
        "expect closed 103\n" + open("Logging Level", "105") +
        "expect text 105 6 \"4\"\n"
        "spin 105 7 up\n"
        "expect text 105 6 \"1\"\n"
        "expect text 105 9 \"2\"\n"
        "spin 105 10 down\n"
        "expect text 105 9 \"14\"\n"
        "screenshot 105 \"" + shots[1] + "\"\n"
        "click 105 1\n"
        "expect closed 105\n" + open("Logging Level", "105") +
        "click 105 1\n"
        "expect closed 105\n" + open("Message Print Separator", "107") +
        "expect checked 107 4\n"
        "click 107 5\n"
        "expect checked 107 5\n"
        "expect unchecked 107 4\n"
        "screenshot 107 \"" + shots[2] + "\"\n"
        "click 107 1\n"
        "expect closed 107\n" + open("Default Printer", "158") +
        "expect list 158 4 contains \"LaserA\"\n"
        "expect list 158 4 selected none\n"
        "click 158 1\n"
        "expect error 6665\n"
        "screenshot 158 \"" + shots[3] + "\"\n"
        "select 158 4 \"LaserA\"\n"
        "click 158 1\n"
        "expect closed 158\n" + open("Default Printer", "158") +
        "select 158 4 \"LaserA\"\n"
        "click 158 1\n"
        "expect closed 158\n" + open("Destination Checking", "172") +
        "expect unchecked 172 4\n"
        "click 172 4\n"
        "expect checked 172 4\n"
        "screenshot 172 \"" + shots[4] + "\"\n"
        "click 172 1\n"
        "expect closed 172\n"
        "menu 101 1002\n"
        "expect note 6653\n"
        "close 101\n"
        "expect end\n";
    guitest::GuiRun r = site->custgui("sysparam", script);
    // Read before the display run and before the old record is restored, so it holds what the save
    // wrote.
    BTSysData after{};
    const bool read = readSysData(&after);
    const std::vector<std::string> log = site->custLog();

    // Shown only: the stored values stay and nothing asks.
    guitest::GuiRun shown = site->custgui("sysparam-display", "expect window 101\n"
                                                              "select 101 4 \"Destination Checking\"\n"
                                                              "click 101 1\n"
                                                              "expect dialog 172\n"
                                                              "expect disabled 172 1\n"
                                                              "click 172 4\n"
                                                              "expect checked 172 4\n"
                                                              "click 172 2\n"
                                                              "expect closed 172\n"
                                                              "select 101 4 \"Message Print Separator\"\n"
                                                              "click 101 1\n"
                                                              "expect dialog 107\n"
                                                              "expect disabled 107 1\n"
                                                              "click 107 4\n"
                                                              "expect checked 107 5\n"
                                                              "click 107 2\n"
                                                              "expect closed 107\n"
                                                              "close 101\n"
                                                              "expect end\n");
    // Written back before the assertions, so that later tests find the log level and the printer
    // they expect, whatever the result here.
    ASSERT_EQ(writeSysData(saved), 0);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    ASSERT_EQ(shown.status, 0) << shown.transcript << shown.output;
    for (const std::string& shot : shots) EXPECT_TRUE(isPng(shot)) << shot;
    ASSERT_TRUE(read);
    EXPECT_EQ(after.dateFormat, 'S');
    EXPECT_EQ(after.dateSeparator, '-');
    EXPECT_EQ(after.logLevel, 1);
    EXPECT_EQ(after.logPeriod, 14);
    EXPECT_EQ(after.printSeparator, 1);
    EXPECT_EQ(after.authKeyCheck, 1);
    EXPECT_STREQ(after.printQueue, "LaserA");
    // Only the records written since the start are compared, and in their order.
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(logBefore.size()), log.end());
    const std::string logging = "SysParam: CHANGED Log_level = 1 log_period = 14 queue_trace = None routing_trace = Off";
    // The logging text stands here twice because an OK in that dialog is logged even when nothing
    // was changed. The printer dialog differs: choosing LaserA a second time adds no record, so
    // there is one entry for two visits.
    const std::vector<std::string> want = {
        "SysParam: CHANGED Date_format = YYYY-MM-DD", logging, logging,
        "SysParam: CHANGED Message_print_separator = New Page", "SysParam: ADDED Default Print Queue = LaserA",
        "SysParam: CHANGED Authentication Key Checking: Yes"};
    EXPECT_EQ(added, want);
}

std::string currencyCodes() {
    // Limited to codes that begin with AA or ZZ, which the tests use for their own entries, so the
    // list of the installation does not matter. Each code is followed by a blank, also the last
    // one, hence the blank at the end of the expected texts.
    std::string out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "no database";
    rdx::Statement s(c, "SELECT CURRCODE FROM QRXCCURR WHERE CURRCODE LIKE 'AA%' OR CURRCODE LIKE 'ZZ%' ORDER BY 1");
    if (s.open() == 0)
        while (s.fetch() == 0) {
            std::string code;
            s.columnText(1, &code);
            out += code + " ";
        }
    c.close();
    return out;
}

// A record of a BIC currency file: kind, code, name and digits at their places.
std::string bicRecord(const std::string& kind, const std::string& code, const std::string& name, char digits) {
    // A record has 149 bytes filled with blanks: the kind at 0, the code at 3, the name from 6,
    // the digits at 76, and carriage return and line feed at the end. Each replace keeps the
    // length as long as kind and code have three characters, so the fixed places stay right.
    std::string r(149, ' ');
    r.replace(0, kind.size(), kind);
    r.replace(3, 3, code);
    r.replace(6, name.size(), name);
    r[76] = digits;
    r[147] = '\r';
    r[148] = '\n';
    return r;
}

TEST_F(Customizer, CurrencyCodesAreAddedDeletedAndImportedAndSavedWithTheCustomization) {
    ASSERT_EQ(site->setRights({203}), "");
    const std::string shot166 = site->shot("custgui-166"), shot167 = site->shot("custgui-167");
    const std::string open = "expect window 101\n"
                             "select 101 4 \"Currency Codes\"\n"
                             "click 101 5\n"
                             "expect dialog 166\n";
    // The code field drops the digit 1 and turns letters into capitals. Two letters are refused;
    // the typed third one completes AAA. The decimals go round from 0 down to 6 and back up to 0,
    // and one more step leaves 1. A second AAA is refused as a duplicate and its dialog is
    // cancelled.
    std::string script = open + "screenshot 166 \"" + shot166 + "\"\n"
                                "click 166 5\n"
                                "expect dialog 167\n"
                                "expect title 167 \"New Currency Code\"\n"
                                "click 167 1\n"
                                "expect error 4047\n"
                                "type 167 5 \"1\"\n"
                                "expect text 167 5 \"\"\n"
                                "type 167 5 \"aa\"\n"
                                "expect text 167 5 \"AA\"\n"
                                "click 167 1\n"
                                "expect error 6797\n"
                                "type 167 5 \"a\"\n"
                                "settext 167 7 \"First\"\n"
                                "expect text 167 9 \"0\"\n"
                                "spin 167 10 down\n"
                                "expect text 167 9 \"6\"\n"
                                "spin 167 10 up\n"
                                "expect text 167 9 \"0\"\n"
                                "spin 167 10 up\n"
                                "screenshot 167 \"" + shot167 + "\"\n"
                                "click 167 1\n"
                                "expect closed 167\n"
                                "expect list 166 4 contains \"AAA\"\n"
                                "click 166 5\n"
                                "expect dialog 167\n"
                                "type 167 5 \"aaa\"\n"
                                "click 167 1\n"
                                "expect error 6753\n"
                                "click 167 2\n"
                                "expect ask 6643\n"
                                "answer Yes\n"
                                "expect closed 167\n";
    // Four more codes with nothing but the code filled in. With AAA they make five, enough to
    // delete entries that are not next to each other.
    for (const char* code : {"AAB", "AAC", "AAD", "AAE"})
        script += std::string("click 166 5\nexpect dialog 167\nsettext 167 5 \"") + code +
                  "\"\nclick 167 1\nexpect closed 167\n";
    script += "click 166 1\n"
              "expect closed 166\n"
              "menu 101 1002\n"
              "expect note 6653\n"
              "close 101\n"
              "expect end\n";
    guitest::GuiRun r = site->custgui("currency-new", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    for (const std::string& shot : {shot166, shot167}) EXPECT_TRUE(isPng(shot)) << shot;
    EXPECT_EQ(currencyCodes(), "AAA AAB AAC AAD AAE ");
    // The number of log records before the second run, so that its own records can be compared
    // alone.
    const std::size_t logged = site->custLog().size();

    // The first and third of the five go; the first comes back before OK.
    r = site->custgui("currency-delete", open + "deselect 166 4\n"
                                                "select 166 4 \"AAA\"\n"
                                                "select 166 4 \"AAC\"\n"
                                                "expect disabled 166 6\n"
                                                "click 166 7\n"
                                                "expect ask 6631\n"
                                                "answer Yes\n"
                                                "expect list 166 4 lacks \"AAA\"\n"
                                                "expect list 166 4 lacks \"AAC\"\n"
                                                "expect list 166 4 contains \"AAB\"\n"
                                                "expect list 166 4 contains \"AAD\"\n"
                                                "click 166 5\n"
                                                "expect dialog 167\n"
                                                "settext 167 5 \"AAA\"\n"
                                                "click 167 1\n"
                                                "expect closed 167\n"
                                                "click 166 1\n"
                                                "expect closed 166\n"
                                                "menu 101 1002\n"
                                                "expect note 6653\n"
                                                "close 101\n"
                                                "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(currencyCodes(), "AAA AAB AAD AAE ");
    std::vector<std::string> log = site->custLog();
    // The log follows the actions and does not cancel them against each other: AAA is recorded as
    // deleted and as created.
    const std::vector<std::string> want = {"SysParam: DELETED Currency Code: AAA", "SysParam: DELETED Currency Code: AAC",
                                           "SysParam: CREATED Currency Code: AAA"};
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end()), want);

    // Written at OK but not saved: the exit rolls it back.
    r = site->custgui("currency-unsaved", open + "deselect 166 4\n"
                                                 "select 166 4 \"AAB\"\n"
                                                 "click 166 7\n"
                                                 "expect ask 6631\n"
                                                 "answer Yes\n"
                                                 "click 166 1\n"
                                                 "expect closed 166\n"
                                                 "close 101\n"
                                                 "expect ask 6610\n"
                                                 "answer Yes\n"
                                                 "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(currencyCodes(), "AAA AAB AAD AAE ");

    // The import: AAB gets another name, ZZA is new, ZZB of another kind is
    // skipped, and the record after them ends the reading.
    const std::string dir = site->inst->root();
    {
        FILE* f = std::fopen((dir + "/BICDUCU1.DOS").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Five records for the five cases: a known code with other data, a new code, an unknown
        // kind that starts like the others, a record that ends the reading, and one behind it that
        // would be accepted if the reading went on.
        const std::string file = bicRecord("CUA", "AAB", "Second", '2') + bicRecord("CUM", "ZZA", "New", '0') +
                                 bicRecord("CUX", "ZZB", "Skipped", '0') + bicRecord("XXA", "ZZC", "Stop", '0') +
                                 bicRecord("CUU", "ZZD", "Never", '0');
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    // The skipped record is announced by an error and the counts follow in a note. The second file
    // does not exist and gives an error of its own, after which the dialog must still hold the
    // imported codes for the save.
    r = site->custgui("currency-import", open + "click 166 9\n"
                                                "file \"" + dir + "\" \"BICDUCU1.DOS\"\n"
                                                "expect error 3545\n"
                                                "expect note \"Currencies added: 1\"\n"
                                                "expect list 166 4 contains \"ZZA\"\n"
                                                "expect list 166 4 lacks \"ZZB\"\n"
                                                "expect list 166 4 lacks \"ZZD\"\n"
                                                "click 166 9\n"
                                                "file \"" + dir + "\" \"missing.DOS\"\n"
                                                "expect error 4046\n"
                                                "click 166 1\n"
                                                "expect closed 166\n"
                                                "menu 101 1002\n"
                                                "expect note 6653\n"
                                                "close 101\n"
                                                "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("Currencies modified: 1"), std::string::npos) << r.transcript;
    // ZZA has joined the four codes. ZZB was skipped and ZZC and ZZD were not taken, as the blank
    // behind ZZA at the end of the text shows.
    EXPECT_EQ(currencyCodes(), "AAA AAB AAD AAE ZZA ");
    log = site->custLog();
    EXPECT_TRUE(std::find(log.begin(), log.end(), "SysParam: CHANGED Currency Code: AAB") != log.end());
    EXPECT_TRUE(std::find(log.begin(), log.end(), "SysParam: CREATED Currency Code: ZZA") != log.end());
    // Takes the test's own codes out again; ARefusedCurrencyWrite below expects a table without
    // them.
    EXPECT_EQ(exec("DELETE FROM QRXCCURR WHERE CURRCODE LIKE 'AA%' OR CURRCODE LIKE 'ZZ%'"), 0);
}

std::string zovDestinations() {
    // Restricted to destinations that start with ABCD, the ones the tests create. As in
    // currencyCodes each name is followed by a blank.
    std::string out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "no database";
    rdx::Statement s(c, "SELECT DEST FROM TPZDESTTAB1 WHERE DEST LIKE 'ABCD%' ORDER BY 1");
    if (s.open() == 0)
        while (s.fetch() == 0) {
            std::string d;
            s.columnText(1, &d);
            out += d + " ";
        }
    c.close();
    return out;
}

TEST_F(Customizer, ZOVDefinitionsAndMessageHeadersAreWrittenAtOK) {
    ASSERT_EQ(site->setRights({202}), "");
    // Both tables are emptied of what matters here, so that the dialog starts without stored
    // numbers and without message headers of an earlier run.
    ASSERT_EQ(exec("DELETE FROM QRXUSEDEF"), 0);
    ASSERT_EQ(exec("DELETE FROM TPZDESTTAB1 WHERE DEST LIKE 'ABCD%'"), 0);
    const std::string shot118 = site->shot("custgui-118"), shot117 = site->shot("custgui-117");
    const std::string open = "expect window 101\n"
                             "select 101 4 \"SWIFT ZOV\"\n"
                             "click 101 5\n"
                             "expect dialog 118\n";
    // Without stored numbers: 0, a spin down gives the maximum.
    guitest::GuiRun r = site->custgui("zov-spin", open + "expect text 118 13 \"0\"\n"
                                                         "expect text 118 19 \"0\"\n"
                                                         "spin 118 14 down\n"
                                                         "spin 118 16 down\n"
                                                         "spin 118 18 down\n"
                                                         "spin 118 20 down\n"
                                                         "expect text 118 13 \"7\"\n"
                                                         "expect text 118 15 \"14\"\n"
                                                         "expect text 118 17 \"24\"\n"
                                                         "expect text 118 19 \"999\"\n"
                                                         "click 118 2\n"
                                                         "expect ask 6643\n"
                                                         "answer Yes\n"
                                                         "expect closed 118\n"
                                                         "close 101\n"
                                                         "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::size_t logged = site->custLog().size();
    // The destination has eight characters, and its first four are carried over as the beginning
    // of the emitting terminal. With EFGH1 typed behind them this gives ABCDEFGH1, which is filled
    // up with X to twelve characters. OK is enabled once both parts are there. A second header for
    // the same destination is refused while it is typed, and the field is emptied.
    r = site->custgui("zov-new", open + "spin 118 14 up\n"
                                        "expect text 118 13 \"1\"\n"
                                        "screenshot 118 \"" + shot118 + "\"\n"
                                        "click 118 5\n"
                                        "expect dialog 117\n"
                                        "expect disabled 117 1\n"
                                        "type 117 4 \"abcdefgh\"\n"
                                        "expect text 117 4 \"ABCDEFGH\"\n"
                                        "expect text 117 17 \"ABCD\"\n"
                                        "type 117 5 \"efgh1\"\n"
                                        "expect enabled 117 1\n"
                                        "click 117 9\n"
                                        "expect checked 117 6\n"
                                        "screenshot 117 \"" + shot117 + "\"\n"
                                        "click 117 1\n"
                                        "expect closed 117\n"
                                        "expect list 118 4 line 0 \"ABCDEFGH      ABCDEFGH1XXX\"\n"
                                        // Another header with the same destination is refused while typing.
                                        "click 118 5\n"
                                        "expect dialog 117\n"
                                        "type 117 4 \"abcdefgh\"\n"
                                        "expect error 6787\n"
                                        "expect text 117 4 \"\"\n"
                                        "click 117 2\n"
                                        "expect closed 117\n"
                                        "click 118 1\n"
                                        "expect closed 118\n"
                                        "menu 101 1002\n"
                                        "expect note 6653\n"
                                        "close 101\n"
                                        "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    for (const std::string& shot : {shot118, shot117}) EXPECT_TRUE(isPng(shot)) << shot;
    std::vector<std::string> log = site->custLog();
    // Two records: the changed timeout, with its old and its new value, and the new header with
    // the filled-up terminal and the period.
    std::vector<std::string> want = {
        "ZOV: CHANGED CV Timeout from 0 to 1",
        "ZOV: CREATED Destination: ABCDEFGH EmittingLT: ABCDEFGH1XXX  Priority: U Non-delivery warning   "
        "Obsolescence Period: 3"};
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end()), want);
    EXPECT_EQ(zovDestinations(), "ABCDEFGH ");

    // A header moved to another destination leaves no row under the old one.
    r = site->custgui("zov-move", open + "select 118 4 0\n"
                                         "expect text 118 5 \"~Edit\"\n"
                                         "click 118 5\n"
                                         "expect dialog 117\n"
                                         "expect text 117 5 \"EFGH1XXX\"\n"
                                         "settext 117 4 \"ABCDEFGZ\"\n"
                                         "click 117 1\n"
                                         "expect closed 117\n"
                                         "expect list 118 4 line 0 \"ABCDEFGZ      ABCDEFGH1XXX\"\n"
                                         "click 118 1\n"
                                         "expect closed 118\n"
                                         "menu 101 1002\n"
                                         "expect note 6653\n"
                                         "close 101\n"
                                         "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovDestinations(), "ABCDEFGZ ");
    EXPECT_EQ(exec("DELETE FROM TPZDESTTAB1 WHERE DEST LIKE 'ABCD%'"), 0);
}

// The lock of the names record of queue in the control database: its value,
// or -1 when there is no such record; with lock >= 0 it is set first.
int nameLock(const std::string& queue, int lock = -1) {
    // The record is located by reading the whole table, because the name lies inside a binary
    // record and cannot be used in the query. The row number comes along as text and is converted
    // for the update.
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return -1;
    int64_t row = -1;
    BTNameRec found{};
    {
        rdx::Statement s(c, "SELECT ROWNO, RECORD FROM NAMES ORDER BY ROWNO");
        if (s.open() == 0)
            while (s.fetch() == 0) {
                BTNameRec r{};
                std::size_t got = 0;
                std::string number;
                s.columnText(1, &number);
                s.columnBlob(2, &r, sizeof r, &got);
                // The kind is compared as well as the name, so a record of another kind with the
                // same name is not mistaken for the queue. strnlen covers a name that fills its
                // field without a terminator.
                if (r.kind == BT_NAME_QUEUE && queue == std::string(r.name, strnlen(r.name, sizeof r.name))) {
                    row = std::stoll(number);
                    found = r;
                }
            }
    }
    // With the default lock of -1 the function only reads. With 0 or more it writes the record
    // back with the new lock, outside the block above, so the reading has ended. A failed write
    // makes the result -1, just like a missing queue.
    if (row >= 0 && lock >= 0) {
        found.lock = static_cast<uint16_t>(lock);
        c.beginWrite();
        int32_t rc = rdx::Statement(c, "UPDATE NAMES SET RECORD = ? WHERE ROWNO = ?")
                         .bindBlob(1, &found, sizeof found)
                         .bindInt64(2, row)
                         .execute();
        if (rc == 0) rc = c.commit();
        if (rc != 0) row = -1;
    }
    c.close();
    return row < 0 ? -1 : found.lock;
}

TEST_F(Customizer, ZOVQueuesSetToNoneDeleteTheAssignmentAndReleaseTheLocks) {
    ASSERT_EQ(site->setRights({202}), "");
    ASSERT_EQ(exec("DELETE FROM QRXUSEPROCESS"), 0);
    // An assignment with two queues and an empty third one, each name filled up to eight
    // characters. The locks of the two queues are set by hand in the next step, so the state looks
    // as if the dialog had made the assignment.
    ASSERT_EQ(exec("INSERT INTO QRXUSEPROCESS (WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD) VALUES ('        ', 'ERRORQ  ', 'HOLDQ   ', '        ')"), 0);
    for (const char* q : {"ERRORQ", "HOLDQ"}) ASSERT_EQ(nameLock(q, 1), 1) << q;
    const std::size_t logged = site->custLog().size();
    // The three lists are set to no queue. That leaves an empty assignment, which is to be deleted
    // as a row and not kept with blanks.
    guitest::GuiRun r = site->custgui("zov-queues", "expect window 101\n"
                                                    "select 101 4 \"SWIFT ZOV\"\n"
                                                    "click 101 5\n"
                                                    "expect dialog 118\n"
                                                    "select 118 10 \"--None--\"\n"
                                                    "select 118 11 \"--None--\"\n"
                                                    "select 118 12 \"--None--\"\n"
                                                    "click 118 1\n"
                                                    "expect closed 118\n"
                                                    "menu 101 1002\n"
                                                    "expect note 6653\n"
                                                    "close 101\n"
                                                    "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("QRXUSEPROCESS"), "");
    // The queues given up are free again. Left at 1 they would still count as taken although
    // nothing refers to them.
    EXPECT_EQ(nameLock("ERRORQ"), 0);
    EXPECT_EQ(nameLock("HOLDQ"), 0);
    const std::vector<std::string> log = site->custLog();
    // One record for the whole change. The size is asserted before back() is read, which needs a
    // log that is not empty.
    ASSERT_EQ(log.size(), logged + 1);
    EXPECT_EQ(log.back().rfind("ZOV: DELETED Workstation", 0), 0u) << log.back();
}

TEST_F(Customizer, ARefusedCurrencyWriteKeepsTheDialogOpenAndAnUnreadableZOVTableClosesItsDialog) {
    ASSERT_EQ(site->setRights({202, 203}), "");
    // The trigger refuses just the code ZZF. The write of ZZE before it succeeds, so the dialog's
    // OK fails in the middle of its work.
    ASSERT_EQ(exec("CREATE TRIGGER custgui_refuse BEFORE INSERT ON QRXCCURR WHEN NEW.CURRCODE = 'ZZF' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              0);
    // After the error dialog 166 stays open and is left with Cancel. The main window then saves as
    // usual. This shows what becomes of a write that succeeded before the refused one.
    guitest::GuiRun r = site->custgui("currency-refused", "expect window 101\n"
                                                          "select 101 3 \"System configuration\"\n"
                                                          "select 101 4 \"Currency Codes\"\n"
                                                          "click 101 5\n"
                                                          "expect dialog 166\n"
                                                          "click 166 5\n"
                                                          "expect dialog 167\n"
                                                          "settext 167 5 \"ZZE\"\n"
                                                          "click 167 1\n"
                                                          "expect closed 167\n"
                                                          "click 166 5\n"
                                                          "expect dialog 167\n"
                                                          "settext 167 5 \"ZZF\"\n"
                                                          "click 167 1\n"
                                                          "expect closed 167\n"
                                                          "click 166 1\n"
                                                          "expect error 6754\n"
                                                          "expect dialog 166\n"
                                                          "click 166 2\n"
                                                          "expect ask 6643\n"
                                                          "answer Yes\n"
                                                          "expect closed 166\n"
                                                          "menu 101 1002\n"
                                                          "expect note 6653\n"
                                                          "close 101\n"
                                                          "expect end\n");
    EXPECT_EQ(exec("DROP TRIGGER custgui_refuse"), 0);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The write before the refused one stays in the unit that Save commits.
    EXPECT_EQ(currencyCodes(), "ZZE ");
    EXPECT_EQ(exec("DELETE FROM QRXCCURR WHERE CURRCODE LIKE 'ZZ%'"), 0);

    // The definitions table is moved away so that the dialog cannot read its data. The error must
    // close only this dialog: the script expects the main window afterwards and then ends the
    // program in the normal way.
    ASSERT_EQ(exec("ALTER TABLE QRXUSEDEF RENAME TO QRXUSEDEF_AWAY"), 0);
    r = site->custgui("zov-unreadable", "expect window 101\n"
                                        "select 101 3 \"Component data\"\n"
                                        "select 101 4 \"SWIFT ZOV\"\n"
                                        "click 101 5\n"
                                        "expect error 6754\n"
                                        "expect window 101\n"
                                        "close 101\n"
                                        "expect end\n");
    // Renamed back before the run is judged, for the sake of later tests.
    EXPECT_EQ(exec("ALTER TABLE QRXUSEDEF_AWAY RENAME TO QRXUSEDEF"), 0);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Customizer, AKillDuringTheSaveLeavesTheOldCustomizationOrTheNewOneWithItsLogRecords) {
    ASSERT_EQ(site->setRights({201}), "");
    // The picture includes the queue events and QRXQEUSR besides the control tables, since a new
    // queue may touch more than its name and its routing.
    const std::string before = controlTables() + rows("QRXOQEDT") + rows("QRXQEUSR");
    const std::vector<std::string> log = site->custLog();
    // The script makes two changes, a new queue and another routing default, and starts the save.
    // It ends with the note, which the killed runs never reach. The same text is used for the
    // three runs, so they differ only in the step where the save stops.
    const std::string script = "expect window 101\n"
                                                       "select 101 4 \"Queues\"\n"
                                                       "click 101 5\n"
                                                       "expect dialog 120\n"
                                                       "select 120 4 \"USER QUEUES\"\n"
                                                       "click 120 9\n"
                                                       "expect dialog 135\n"
                                                       "settext 135 4 \"KILLQ\"\n"
                                                       "click 135 1\n"
                                                       "expect closed 135\n"
                                                       "click 120 1\n"
                                                       "expect closed 120\n"
                                                       // A routing default changed in the same run.
                                                       "select 101 4 \"Conditions\"\n"
                                                       "click 101 5\n"
                                                       "expect dialog 125\n"
                                                       "select 125 4 \"USER QUEUES\"\n"
                                                       "select 125 5 \"REPAIR\"\n"
                                                       "click 125 6\n"
                                                       "expect dialog 141\n"
                                                       "select 141 5 \"USEROUT\"\n"
                                                       "click 141 1\n"
                                                       "expect closed 141\n"
                                                       "click 125 1\n"
                                                       "expect closed 125\n"
                                                       "menu 101 1002\n"
                                                       "expect note 6653 within 60000\n";
    // Killed before the commit: the old customization, no log record.
    for (const char* step : {"BTSaveSMI", "FnWriteADTQEDT"}) {
        SCOPED_TRACE(step);
        guitest::GuiProcess p =
            site->startCustgui(std::string("kill-") + step, script, {std::string("CUSTGUI_SAVE_PAUSE=") + step});
        // The kill must come after the named step is done and before the next one starts. The
        // pause line in the transcript marks that moment.
        ASSERT_TRUE(waitUntil([&] { return p.transcript().find(std::string("save paused after ") + step) != std::string::npos; }, 60s))
            << p.transcript();
        // SIGKILL cannot be caught, so the program gets no chance to roll back. Whatever protects
        // the tables must come from the database and from the order of the steps in the save.
        ASSERT_EQ(kill(p.child.pid(), SIGKILL), 0);
        int status = 0;
        ASSERT_TRUE(p.child.wait(30s, &status));
        EXPECT_TRUE(WIFSIGNALED(status));
        // Each step before the commit leaves the same result: old tables, no KILLQ, no pending log
        // records and an unchanged log. The next round of the loop therefore starts from the same
        // state.
        EXPECT_EQ(controlTables() + rows("QRXOQEDT") + rows("QRXQEUSR"), before);
        EXPECT_EQ(rows("NAMES").find("KILLQ"), std::string::npos);
        EXPECT_EQ(rows("QRXCUSTPEND"), "");
        EXPECT_EQ(site->custLog(), log);
    }
    // Killed after the commit: the new customization with its log records in
    // the control database, which the next start hands to the log server.
    guitest::GuiProcess p = site->startCustgui("kill-committed", script, {"CUSTGUI_SAVE_PAUSE=SqlCommitWork"});
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("save paused after SqlCommitWork") != std::string::npos; }, 60s))
        << p.transcript();
    ASSERT_EQ(kill(p.child.pid(), SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(p.child.wait(30s, &status));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(rows("NAMES").find("KILLQ"), std::string::npos);
    // The log records were committed together with the changes in QRXCUSTPEND, while the
    // customization log itself does not have them yet. The three checks here describe that state
    // in between.
    const std::string pending = rows("QRXCUSTPEND");
    EXPECT_NE(pending.find("KILLQ"), std::string::npos) << pending;
    EXPECT_EQ(site->custLog(), log);
    // The customizer starts again after the kill and hands the records over.
    guitest::GuiRun again = site->custgui("kill-again", "expect window 101\nclose 101\nexpect end\n");
    ASSERT_EQ(again.status, 0) << again.transcript << again.output;
    EXPECT_EQ(rows("QRXCUSTPEND"), "");
    const std::vector<std::string> after = site->custLog();
    ASSERT_GT(after.size(), log.size());
    bool named = false;
    // Only the records added since the first picture of the log are searched, so an older record
    // cannot satisfy the check.
    for (size_t i = log.size(); i < after.size(); ++i) named = named || after[i].find("KILLQ") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(after);
}

TEST_F(Customizer, AQueueAnASPUsesIsFound) {
    // ASP1 of the tests before sends from ZLOUT and receives into ZLIN.
    ASSERT_EQ(SqlConnectToDBs("QRXCNTRL", nullptr), 0);
    char names[64];
    int32_t found = 0;
    // The results come back in two ways: found is the number of uses and names their text. ZLIN is
    // found through the receiving side of the same ASP, and a queue without a use gives 0 and an
    // empty text.
    EXPECT_EQ(FnCheckQUsedInZLink("ZLOUT", &found, names, sizeof names), 0);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(names, "ASP1");
    EXPECT_EQ(FnCheckQUsedInZLink("ZLIN", &found, names, sizeof names), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(FnCheckQUsedInZLink("USERIN", &found, names, sizeof names), 0);
    EXPECT_EQ(found, 0);
    EXPECT_STREQ(names, "");
    // A buffer too small for the first name.
    EXPECT_EQ(FnCheckQUsedInZLink("ZLOUT", &found, names, 3), 0);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(names, "");
    EXPECT_EQ(FnCheckQUsedInZLink("ZLOUT", &found, names, 0), 8);
    EXPECT_EQ(found, 0);
    // Ends the unit of work that the queries opened before the connection is given up.
    SqlRollbackWork();
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
}

// The report name of today: "BT" and YYMMDD.
std::string todaysReport() {
    // Built from the local time, as the proposed file name is expected to be. The result has eight
    // characters, two letters and six digits, so the buffer of 16 is ample.
    char date[16];
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(date, sizeof date, "BT%y%m%d", &local);
    return date;
}

size_t filesIn(const std::string& dir) {
    // Counts regular files only and does not go into subdirectories. A printed report shows up as
    // one more file in the directory of its printer.
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// The system data's default printer in the control database ("" none).
std::string setSystemPrinter(const char* printer) {
    // Reads the record, replaces the printer name and writes the record back, so the other system
    // data stay as they are. The field is cleared first, so a shorter name leaves nothing of a
    // longer one. The result is empty on success.
    BTSysData sys{};
    if (!readSysData(&sys)) return "no system data";
    std::memset(sys.printQueue, 0, sizeof sys.printQueue);
    std::snprintf(sys.printQueue, sizeof sys.printQueue, "%s", printer);
    return writeSysData(sys) == 0 ? "" : "system data not written";
}

TEST_F(Customizer, TheReportDialogOffersTheGroupsOfTheRightsAndWritesTheChosenFile) {
    const std::string shot = site->shot("custgui-163");
    // The directory name contains a blank and the file name a double quote. Both have to pass from
    // the dialog to the report program without being split or cut.
    const std::string dir = site->inst->root() + "/my dir";
    fs::create_directories(dir);
    const std::string home = site->accounts->home();
    // The rights 201 and 203 of SetUp enable and check the first and the third section, while the
    // second is disabled. With both sections cleared neither button starts a report. A file name
    // that ends with a blank is refused, and a cancelled file dialog leads back to dialog 163,
    // which closes only after a report has been written.
    guitest::GuiRun r = site->custgui("report-file", "expect window 101\n"
                                                     "menu 101 1004\n"
                                                     "expect dialog 163\n"
                                                     "expect title 163 \"Options for Print Report\"\n"
                                                     "expect text 163 8 \"Select item to use for writing report\"\n"
                                                     "expect text 163 4 \" Routing Parameters\"\n"
                                                     "expect text 163 5 \" Component Data\"\n"
                                                     "expect text 163 6 \" System Configuration\"\n"
                                                     "expect text 163 1 \"Print to ~Printer\"\n"
                                                     "expect text 163 7 \"Print to ~File\"\n"
                                                     "expect checked 163 4\n"
                                                     "expect enabled 163 4\n"
                                                     "expect unchecked 163 5\n"
                                                     "expect disabled 163 5\n"
                                                     "expect checked 163 6\n"
                                                     "expect enabled 163 6\n"
                                                     "screenshot 163 \"" + shot + "\"\n"
                                                     "click 163 4\n"
                                                     "click 163 6\n"
                                                     "expect unchecked 163 6\n"
                                                     "click 163 1\n"
                                                     "expect error 6794\n"
                                                     "click 163 7\n"
                                                     "expect error 6794\n"
                                                     "expect dialog 163\n"
                                                     "click 163 4\n"
                                                     "click 163 6\n"
                                                     "click 163 7\n"
                                                     "file \"" + dir + "\" \"ends with a blank \"\n"
                                                     "expect error 6740\n"
                                                     "click 163 7\n"
                                                     "file cancel\n"
                                                     "expect dialog 163\n"
                                                     "click 163 7\n"
                                                     "file \"" + dir + "\" \"a\\\"b.rep\"\n"
                                                     "expect note 6734 within 60000\n"
                                                     "expect closed 163\n"
                                                     "close 101\n"
                                                     "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(isPng(shot));
    // The file dialog proposes the user's home directory and the report name of the day.
    EXPECT_NE(r.transcript.find("file dialog \"Write report to the following file:\" proposing \"" + home + "/" +
                                todaysReport() + ".rep\""),
              std::string::npos)
        << r.transcript;
    // The path with a blank and a double quote reached the report program as one argument.
    EXPECT_NE(r.transcript.find("written into " + dir + "/a\\\"b.rep."), std::string::npos) << r.transcript;
    const std::string report = guitest::readText(dir + "/a\"b.rep");
    // The report has the two sections that were checked and not the one for which the user has no
    // right. The headings are searched with their frame, so that the same words elsewhere in the
    // text do not count.
    EXPECT_NE(report.find("! Routing Parameters !"), std::string::npos) << report;
    EXPECT_NE(report.find("! System Configuration !"), std::string::npos);
    EXPECT_EQ(report.find("!    Component Data    !"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/ends with a blank "));
    EXPECT_NE(site->trace().find("with the sections 5"), std::string::npos);
}

TEST_F(Customizer, ThePrinterReportPrintsTheFileOfThisRunOnly) {
    const std::string home = site->accounts->home();
    const std::string printed = site->inst->root() + "/printers/LaserB";
    const std::string report = home + "/" + todaysReport() + ".rep";
    // A report of the day left by an earlier run is removed, so the file read below must come from
    // this one.
    fs::remove(report);
    fs::create_directories(printed);
    // The user's own definition names LaserB as the printer. The temporary stream is closed at the
    // end of the statement, so the file is complete before the program starts.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:LaserB}}}";
    // LaserB may have received files before, so the checks count from here: one more after the
    // good run, and no further one after the others.
    const size_t before = filesIn(printed);
    const std::string script = "expect window 101\n"
                               "menu 101 1004\n"
                               "expect dialog 163\n"
                               "click 163 1\n";
    guitest::GuiRun r = site->custgui("report-printer", script + "expect note 6743 within 60000\n"
                                                                 "close 101\n"
                                                                 "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("printed on LaserB."), std::string::npos) << r.transcript;
    EXPECT_EQ(filesIn(printed), before + 1);
    // The file stays.
    EXPECT_NE(guitest::readText(report).find("! System Configuration !"), std::string::npos);

    // A report run that fails prints nothing, not even the file of the day.
    std::ofstream(report) << "AN OLDER REPORT OF THE DAY\n";
    // The failure must hit the report program and not the customizer, which reads NAMES at its own
    // start. So the script opens the dialog and waits for this file; the test moves the table away
    // in the meantime and then creates the file to let the script go on.
    const std::string go = site->inst->root() + "/report-go";
    fs::remove(go);
    guitest::GuiProcess p = site->startCustgui("report-failed", "expect window 101\n"
                                                                "menu 101 1004\n"
                                                                "expect dialog 163\n"
                                                                "waitfile \"" + go + "\" within 60000\n"
                                                                "click 163 1\n"
                                                                "expect error 6724 within 60000\n"
                                                                "expect closed 163\n"
                                                                "close 101\n"
                                                                "expect end\n");
    // The report program cannot load its tables.
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("dialog 163") != std::string::npos; }, 60s))
        << p.transcript();
    ASSERT_EQ(exec("ALTER TABLE NAMES RENAME TO NAMES_AWAY"), 0);
    std::ofstream(go) << "go";
    r = guitest::finishGui(p, 120s);
    // The table comes back as soon as the program has ended, before the checks.
    EXPECT_EQ(exec("ALTER TABLE NAMES_AWAY RENAME TO NAMES"), 0);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(filesIn(printed), before + 1);
    // The older report must be neither printed nor kept. The file now holds the error text of the
    // failed report run, so a user who opens it does not take yesterday's content for the result.
    EXPECT_EQ(guitest::readText(report).find("AN OLDER REPORT"), std::string::npos);
    EXPECT_NE(guitest::readText(report).find("Failed to load shared memory."), std::string::npos);

    // A print that fails takes the file away.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:NoSuchPrinter}}}";
    // The report itself is written this time and only the printing fails, because the printer does
    // not exist. In this case the file is taken away again, unlike after the successful print
    // above.
    r = site->custgui("report-print-failed", script + "expect error 6742 within 60000\n"
                                                      "close 101\n"
                                                      "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("printed on NoSuchPrinter."), std::string::npos) << r.transcript;
    EXPECT_FALSE(fs::exists(report));

    // No printer defined: neither the user's nor the system's.
    fs::remove(home + "/zblux.def");
    // The definition file of the user is gone, and now the printer in the system data is emptied
    // as well, so there is no source left for a printer name. The dialog has to report this
    // without printing.
    ASSERT_EQ(setSystemPrinter(""), "");
    r = site->custgui("report-no-printer", script + "expect error 6741\n"
                                                    "close 101\n"
                                                    "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(filesIn(printed), before + 1);
}

TEST_F(Customizer, TheReportWaitsForTheSaveOfAChangedCustomization) {
    // The box in dialog 172 is toggled and confirmed, which makes the customization changed. The
    // report is refused in that state, since it is made from the saved tables. After the save the
    // same menu item opens the dialog.
    guitest::GuiRun r = site->custgui("report-changed", "expect window 101\n"
                                                        "select 101 3 \"System configuration\"\n"
                                                        "select 101 4 \"Destination Checking\"\n"
                                                        "click 101 5\n"
                                                        "expect dialog 172\n"
                                                        "click 172 4\n"
                                                        "click 172 1\n"
                                                        "expect closed 172\n"
                                                        "menu 101 1004\n"
                                                        "expect error 6730\n"
                                                        "menu 101 1002\n"
                                                        "expect note 6653\n"
                                                        "menu 101 1004\n"
                                                        "expect dialog 163\n"
                                                        "click 163 2\n"
                                                        "expect closed 163\n"
                                                        "close 101\n"
                                                        "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The dialog opened only after the save.
    EXPECT_GT(r.transcript.find("dialog 163"), r.transcript.find("6653")) << r.transcript;
}

// The same set-up, rights and clean-up as Customizer, but with an instance outside customization
// mode. SetUpTestSuite hides the one of the base class, while SetUp and TearDownTestSuite are
// inherited. Both suites share the static pointer, so the first site must have been taken down
// before this one is made.
class CustomizerDisplay : public Customizer {
protected:
    static void SetUpTestSuite() {
        if (!zibol::test::wrappersInstalled()) return;
        site = new Site;
        site->start(false);
    }
};

TEST_F(CustomizerDisplay, OutsideCustomizationModeTheProgramOnlyShows) {
    const std::string shot = site->shot("custgui-display");
    // The groups and items are the same as in full mode, and Display works. Configure and the save
    // in the menu are disabled, and choosing the other group must not enable Configure again.
    guitest::GuiRun r = site->custgui("display", std::string("expect window 101\n"
                                                            "expect list 101 3 count 2\n") +
                                                     kRoutingItems +
                                                     "expect enabled 101 1\n"
                                                     "expect disabled 101 5\n"
                                                     "expect menu 101 1002 disabled\n"
                                                     "screenshot 101 \"" + shot + "\"\n"
                                                     "select 101 3 1\n"
                                                     "expect disabled 101 5\n"
                                                     "close 101\n"
                                                     "expect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(isPng(shot));
    // The program signs on under another name than in full mode, which the daemon's log shows.
    EXPECT_NE(site->running->daemonLog().find("qrxczdsp"), std::string::npos) << site->running->daemonLog();
}

}  // namespace
