// rdradmin in a running instance with queue management: the reader list of
// window 101, the details and port dialogs that add and change readers, the
// data read from the simulated card reader (pseudo-terminal QRX_COM1), the
// interface test and the blacklist. One instance serves the suite.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "testsupport/cardreader.h"
#include "testsupport/loopback.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::CardReaderSim;

// Drives rdradmin with scripts of clicks and expectations, then checks what the run left in the
// reader table, the user log, the message queues and the printed files. The fixture starts one
// instance for the suite and empties the tables before a test, so row numbers and counts in the
// scripts follow from the readers that the test adds. Simulated readers stand behind a
// pseudo-terminal whose name reaches the program through its environment. Scripts end with this
// tail, which closes the main window and waits for the program to end.
const char kEnd[] = "close 101\nexpect end\n";

// Gives the local date as YYMMDD, the form of the date fields in the reader table: 5 March 2024
// has tm_year 124 and becomes "240305".
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char s[32];
    std::snprintf(s, sizeof s, "%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
    return s;
}

// Builds the text expected for one list row. A width with an equal precision both pads and cuts,
// so the columns keep their places; short values are padded on the left.
std::string line(const std::string& name, const std::string& type, const std::string& location, const std::string& sw,
                 const std::string& hw, const std::string& stk, const std::string& rsa) {
    char text[200];
    // A date is printed from three offsets of one string, so "010203" becomes "01.02.03". The
    // dates must have at least six characters, or the offsets would pass their end.
    std::snprintf(text, sizeof text,
                  "%8.8s      %3.3s      %18.18s      %3.3s      %2.2s      %2.2s.%2.2s.%2.2s      %2.2s.%2.2s.%2.2s",
                  name.c_str(), type.c_str(), location.c_str(), sw.c_str(), hw.c_str(), stk.c_str(), stk.c_str() + 2,
                  stk.c_str() + 4, rsa.c_str(), rsa.c_str() + 2, rsa.c_str() + 4);
    return text;
}

// Fixture that holds the shared instance and the helpers for adding, reading and counting readers
// directly in the table, past the program under test.
class Rdradmin : public zovtest::ZovRunning<Rdradmin> {
public:
    static constexpr const char* kProgram = "rdradmin";

protected:
    // Rights 901 and 902 are held from the start; a test that takes one away has to give it back.
    // The table access of the test process itself is set up last, once the instance has started
    // without failure or skip.
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        startSuite({"rdradmin"}, {"hold=901,902"}, [] { return zovtest::zovSendQueue(); });
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        // A fatal failure in the base class only returns from its own SetUp, so it has to be asked
        // for here before the tables are touched.
        if (HasFatalFailure() || IsSkipped()) return;
        // Readers and destinations of an earlier test would shift the list rows and change the
        // counts.
        ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1", "DELETE FROM TPZDESTTAB1"}), "");
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        // Messages left in these two queues would be counted by the blacklist test, which expects
        // exactly one.
        rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE IN ('API_OUT', 'USESEND')").execute();
        c.close();
    }
    // Inserts a reader straight into the table. The type needs three characters, the serial and
    // the three dates six, because fixed lengths are copied. Six blanks as the last argument mean
    // not blacklisted. A failed insert is reported but ends just this helper, not the calling
    // test.
    static void addReader(const char* type, const char* name, const char* id, const std::string& location = "Vault",
                          const char* stk = "010203", const char* rsa = "040506", const char* blacklisted = "      ") {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, type, 3);
        std::memcpy(r.rdr_no, id, 6);
        // Names are stored blank-padded to eight: "SCREADA" gets eight blanks appended and the
        // first eight characters are taken, "SCREADA ".
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        // At most 40 characters are copied; the rest of the field keeps its zero bytes.
        std::memcpy(r.rdr_descr, location.data(), std::min<size_t>(location.size(), 40));
        std::memcpy(r.rdr_info_3, "123", 3);
        std::memcpy(r.rdr_info_2, "45", 2);
        std::memcpy(r.rdr_ref_4, stk, 6);
        std::memcpy(r.rdr_ref_5, rsa, 6);
        std::memcpy(r.rdr_ref_3, blacklisted, 6);
        r.com_port = 1;
        r.line_speed = 9600;
        r.line_params[0] = 8;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    // Reads a reader by its blank-padded name. The result of the read is not checked here, so
    // tests notice a failed read through the fields they compare. Fields are fixed-width, hence
    // the explicit lengths in the comparisons.
    static rdr_tab1_s reader(const char* name) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        get_rdr_1(&r);
        term_rdr();
        return r;
    }
    static long readers() {
        short n = 0;
        get_rdr_count(&n);
        return n;
    }
    // Environment that makes the simulator's pseudo-terminal the program's COM1. The simulator
    // must live until the run has finished.
    static std::vector<std::string> com1(const CardReaderSim& sim) { return {"QRX_COM1=" + sim.device()}; }
    // Counts the log rows that contain the text; a row counts once even if the text occurs in it
    // twice.
    static size_t logged(const std::string& text) {
        size_t n = 0;
        for (const std::string& row : userLog()) n += row.find(text) != std::string::npos;
        return n;
    }
};

// Covers the empty list, the order and format of the rows, when the blacklist menu item is
// enabled, and deleting several readers at once.
TEST_F(Rdradmin, TheListShowsTheReadersInSerialOrderAndDeletesTheSelected) {
    // With no reader to act on, the items 1003 to 1005 must be disabled.
    guitest::GuiRun r = run("empty", "expect window 101\nexpect list 101 1 count 0\nexpect menu 101 1003 disabled\n"
                                     "expect menu 101 1004 disabled\nexpect menu 101 1005 disabled\n" +
                                         std::string(kEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;

    const std::string longPlace = "Main building, third floor, room 3.14 ab";  // 40 characters
    // Inserted out of serial order on purpose: SCREADB comes first here but must appear as row 1,
    // behind SCREADA with serial 000100.
    addReader("SCR", "SCREADB", "000200", longPlace);
    addReader("SCR", "SCREADA", "000100");
    addReader("BCR", "BCREADC", "000300");
    addReader("SCR", "SCREADD", "000400", "Vault", "010203", "040506", "240101");
    const std::string picture = shot("rdradmin101");
    // The program starts with row 0 selected, so the script deselects it before trying rows 2 and
    // 3 alone. The long location is expected cut to the 18 characters of its column. Deleting rows
    // 0 to 2 leaves the blacklisted SCREADD.
    r = run("list", "expect window 101\nexpect list 101 1 count 4\n"
                    "expect list 101 1 line 0 \"" + line("SCREADA", "SCR", "Vault", "123", "45", "010203", "040506") +
                        "\"\n"
                        "expect list 101 1 line 1 \"" + line("SCREADB", "SCR", longPlace.substr(0, 18), "123", "45",
                                                             "010203", "040506") +
                        "\"\nexpect menu 101 1008 enabled\nscreenshot 101 \"" + picture + "\"\n"
                        // The reader of type BCR and the blacklisted one cannot be blacklisted.
                        "deselect 101 1 0\nselect 101 1 2\nexpect menu 101 1008 disabled\n"
                        "deselect 101 1 2\nselect 101 1 3\nexpect menu 101 1008 disabled\n"
                        "deselect 101 1 3\nselect 101 1 0\nselect 101 1 1\nselect 101 1 2\nmenu 101 1009\nexpect ask 3076\n"
                        "answer \"Yes\"\nexpect note 3051\nexpect list 101 1 count 1\n" + kEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 680, 380), "");
    // The table is counted as well, since a shorter list alone would not prove that the rows were
    // deleted.
    EXPECT_EQ(readers(), 1);
    for (const char* serial : {"000100", "000200", "000300"})
        EXPECT_TRUE(waitUserLog(std::string("Deleted card reader ") + serial)) << ::testing::PrintToString(userLog());
    // Without right 902 "Blacklist..." stays off.
    startUfm({"hold=901"});
    r = run("no902", "expect window 101\nexpect menu 101 1008 disabled\n" + std::string(kEnd));
    // An expectation that does not end the test, so that the next line still restores the rights
    // for the tests that follow on the same instance.
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    startUfm({"hold=901,902"});
}

// Follows the checks on a new reader's name, serial, host and port, then compares the stored rows
// with what was accepted.
TEST_F(Rdradmin, ANewReaderIsCheckedAndStoredWithItsPort) {
    addReader("SCR", "SCREADA", "000100");
    const std::string d105 = shot("rdradmin105"), d107 = shot("rdradmin107");
    // Refused input must leave the edit as it was: the 254-character host keeps "reader", 65536
    // leaves the port empty, and typing 1 after 65535 would give 655351 and is dropped. The remote
    // reader is first tried without a host, which brings note 3064.
    guitest::GuiRun r = run(
        "new",
        "expect window 101\nmenu 101 1002\nexpect dialog 105\nscreenshot 105 \"" + d105 + "\"\n"
        // A name with a digit among its first six characters, or beginning with one.
        "settext 105 5 \"SCR1AB\"\nclick 105 1\nexpect error 3063\n"
        "settext 105 5 \"1SCRAB\"\nclick 105 1\nexpect error 3063\n"
        "settext 105 5 \"scrnew\"\nexpect text 105 5 \"SCRNEW\"\n"
        "type 105 5 \"-\"\nexpect text 105 5 \"SCRNEW\"\n"
        // Remote without the port dialog.
        "click 105 20\nclick 105 1\nexpect note 3064\n"
        "click 105 21\nexpect dialog 107\nexpect text 107 4 \"Host name\"\n"
        "type 107 6 \"reader/\"\nexpect text 107 6 \"reader\"\n"
        "settext 107 6 \"" + std::string(254, 'h') + "\"\nexpect text 107 6 \"reader\"\n"
        "settext 107 6 \"cardreader.example\"\n"
        "settext 107 8 \"65536\"\nexpect text 107 8 \"\"\ntype 107 8 \"65535\"\ntype 107 8 \"1\"\n"
        "expect text 107 8 \"65535\"\nscreenshot 107 \"" + d107 + "\"\nclick 107 1\nexpect closed 107\n"
        // An empty serial of an SCR.
        "click 105 1\nexpect ask 3065\nanswer \"Yes\"\nexpect ask \"'000000'\"\nanswer \"Yes\"\nexpect note 3070\n"
        "expect closed 105\nexpect list 101 1 count 2\n"
        // 999999 is taken twice; a serial in use is refused.
        "menu 101 1002\nexpect dialog 105\nsettext 105 5 \"NINESA\"\nsettext 105 7 \"999999\"\nclick 105 1\n"
        "expect ask 3065\nanswer \"Yes\"\nexpect note 3070\n"
        "menu 101 1002\nexpect dialog 105\nsettext 105 5 \"NINESB\"\nsettext 105 7 \"999999\"\nclick 105 1\n"
        "expect ask 3065\nanswer \"Yes\"\nexpect note 3070\n"
        "menu 101 1002\nexpect dialog 105\nsettext 105 5 \"TAKENA\"\nsettext 105 7 \"000100\"\nclick 105 1\n"
        "expect ask 3065\nanswer \"Yes\"\nexpect error 3066\nclick 105 2\nexpect closed 105\n" + kEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d105, 480, 400), "");
    EXPECT_EQ(zovtest::checkPicture(d107, 460, 300), "");
    // Looked up in capitals although the script entered "scrnew", because the dialog converts the
    // name.
    const rdr_tab1_s added = reader("SCRNEW");
    // The empty serial was stored as zeros after the second question was answered with Yes.
    EXPECT_EQ(std::string(added.rdr_no, 6), "000000");
    EXPECT_EQ(std::string(added.rdr_ref_1, 6), today());
    EXPECT_EQ(std::string(added.rdr_ref_3, 6), "      ");
    EXPECT_STREQ(added.rdr_host, "cardreader.example");
    // The cast reads the port as unsigned; taken as a signed 16-bit number, 65535 would be -1.
    EXPECT_EQ(static_cast<unsigned short>(added.tcp_port), 65535);
    // The second reader with 999999 was stored too, unlike the one that tried to reuse 000100.
    EXPECT_EQ(std::string(reader("NINESB").rdr_no, 6), "999999");
    // SCREADA, SCRNEW, NINESA and NINESB; the refused TAKENA must not be among them.
    EXPECT_EQ(readers(), 4);
    EXPECT_TRUE(waitUserLog("Added card reader 000000")) << ::testing::PrintToString(userLog());
}

// Reads a reader's data into the dialog, changes the stored row behind an open dialog, and finally
// lets the reader answer with a cut reply.
TEST_F(Rdradmin, TheReadersDataAreReadFromItAndAChangeKeepsTheDates) {
    // The values reappear in the dialog: the serial in edit 7, "321" from field 17 in edit 15 and
    // "54" from field 20 in edit 17.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("10", "123456", "00", {{16, "1"}, {17, "321"}, {20, "54"},
                                                                                {22, "0"}, {23, "1"}, {24, "1"}})});
    // An empty device name would mean that there is no pseudo-terminal to talk to.
    ASSERT_FALSE(sim.device().empty());
    guitest::GuiRun r = run("info", "expect window 101\nmenu 101 1002\nexpect dialog 105\nsettext 105 5 \"SCRINF\"\n"
                                    "click 105 22\nexpect note 3072 within 30000\nexpect text 105 7 \"123456\"\n"
                                    "expect text 105 15 \"321\"\nexpect text 105 17 \"54\"\nclick 105 1\n"
                                    "expect note 3070\nexpect closed 105\n" + std::string(kEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const rdr_tab1_s added = reader("SCRINF");
    // For a reader stored this way both dates hold six question marks, which gives the second half
    // of the test a value to tell apart from a real date.
    EXPECT_EQ(std::string(added.rdr_ref_4, 6), "??????");
    EXPECT_EQ(std::string(added.rdr_ref_5, 6), "??????");
    EXPECT_EQ(std::string(added.rdr_type, 3), "SCR");

    // Another program dates the reader meanwhile; the change keeps that.
    const std::string go = inst->root() + "/change.go";
    // Started without waiting for its end: the script halts at waitfile with the dialog open,
    // which gives the test time to change the same row.
    guitest::GuiProcess p = start("change", "expect window 101\nmenu 101 1006\nexpect dialog 105\n"
                                            "expect text 105 5 \"SCRINF\"\nexpect disabled 105 5\n"
                                            "waitfile \"" + go + "\" within 30000\n"
                                            "settext 105 13 \"Second vault\"\nclick 105 1\nexpect closed 105\n" +
                                                std::string(kEnd));
    // The transcript line proves that the dialog has already loaded the reader. An earlier update
    // would be read by the dialog and the test would prove nothing.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return p.transcript().find("ok: expect disabled 105 5") != std::string::npos; }, 30s));
    rdr_tab1_s row = added;
    // The update takes the order read for update, change, write, end. It has to be complete before
    // the file below lets the dialog store its own change.
    ASSERT_EQ(get_upd_rdr(&row), 0);
    std::memcpy(row.rdr_ref_4, "311224", 6);
    ASSERT_EQ(upd_rdr(&row), 0);
    term_upd_rdr();
    // The script waits for the file to exist, so an empty one is enough.
    std::FILE* f = std::fopen(go.c_str(), "w");
    std::fclose(f);
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const rdr_tab1_s changed = reader("SCRINF");
    EXPECT_EQ(std::string(changed.rdr_descr, 12), "Second vault");
    EXPECT_EQ(std::string(changed.rdr_ref_4, 6), "311224");
    EXPECT_EQ(std::string(changed.rdr_ref_5, 6), "??????");
    EXPECT_TRUE(waitUserLog("Updated card reader details for 123456")) << ::testing::PrintToString(userLog());

    // A reader that does not answer properly: 3073 and the edits keep their values.
    CardReaderSim broken(inst->root(), {CardReaderSim::line("10", "123456", "00", {{16, "1"}}) + ",cut=10"});
    // 777777 is typed before the read, so that a partly accepted reply, which carries 123456,
    // would show up in the edit.
    r = run("noinfo", "expect window 101\nmenu 101 1002\nexpect dialog 105\nsettext 105 7 \"777777\"\n"
                      "click 105 22\nexpect error 3073 within 30000\nexpect text 105 7 \"777777\"\nclick 105 2\n"
                      "expect closed 105\n" + std::string(kEnd),
            com1(broken));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Runs the interface test twice against one simulator, first with a true echo and then with one
// changed character.
TEST_F(Rdradmin, TheInterfaceTestComparesTheEcho) {
    addReader("SCR", "SCREADA", "000100");
    std::string echo = "ABC123";
    // The reader gets the test data blank-padded to 50 characters, so a true echo has to have the
    // same length.
    echo.resize(50, ' ');
    // The first reply is used once; the second run then gets the other one, where "ABD123" differs
    // from "ABC123" in the third character.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("00", "000100", "00", {{16, echo}}, "once"),
                                     CardReaderSim::line("00", "000100", "00", {{16, "ABD123"}})});
    const std::string d102 = shot("rdradmin102");
    // The test button is disabled while no data are entered. Typing "abc 1" must give "ABC1":
    // letters are raised and the blank is dropped. After a match the dialog closes, after a
    // mismatch it stays open and is cancelled.
    guitest::GuiRun r = run("test", "expect window 101\nmenu 101 1004\nexpect dialog 102\nexpect text 102 10 \"000100\"\n"
                                    "expect disabled 102 1\ntype 102 12 \"abc 1\"\nexpect text 102 12 \"ABC1\"\n"
                                    "settext 102 12 \"\"\ntype 102 12 \"abc123\"\nexpect text 102 12 \"ABC123\"\n"
                                    "expect enabled 102 1\nscreenshot 102 \"" + d102 + "\"\n"
                                    "click 102 1\nexpect note 3054 within 30000\nexpect closed 102\n"
                                    "menu 101 1004\nexpect dialog 102\ntype 102 12 \"ABC123\"\nclick 102 1\n"
                                    "expect error 3053 within 30000\nexpect dialog 102\nclick 102 2\n"
                                    "expect closed 102\n" + std::string(kEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d102, 520, 260), "");
    // Matched letter for letter with the message text the program shows.
    EXPECT_NE(r.transcript.find("Returned data is not identinal to the test data."), std::string::npos);
    const std::vector<std::string> cmds = sim.commands();
    // Ends the test before cmds[0] is used on an empty list.
    ASSERT_GE(cmds.size(), 1u);
    // The command code, a blank and 50 characters of data: six typed ones and 44 blanks.
    EXPECT_EQ(cmds[0], "00 ABC123" + std::string(44, ' '));
}

// Takes three selected readers through dialog 106 with three outcomes: requested, cancelled, and
// marked without a request.
TEST_F(Rdradmin, ABlacklistIsRequestedOrOnlyMarked) {
    addReader("SCR", "SCREADA", "000100");
    addReader("SCR", "SCREADB", "000200");
    addReader("SCR", "SCREADC", "000300");
    // SetUp emptied the destination table, so this is the one destination present during the run.
    dest_tab1_s d{};
    std::memcpy(d.dest, "BANKBEBB", 8);
    ASSERT_EQ(insert_dest(&d), 0);
    const std::string d106 = shot("rdradmin106");
    // All three selected, the second cancelled; the first requested, the third only marked.
    guitest::GuiRun r = run("blacklist",
                            "expect window 101\nselect 101 1 1\nselect 101 1 2\nmenu 101 1008\nexpect dialog 106\n"
                            "expect text 106 7 \"SCREADA\"\nexpect text 106 8 \"000100\"\n"
                            "screenshot 106 \"" + d106 + "\"\n"
                            "click 106 1\nexpect ask 3056\nanswer \"No\"\nexpect dialog 106\n"
                            "click 106 1\nexpect ask 3056\nanswer \"Yes\"\nexpect ask 3074\nanswer \"Yes\"\n"
                            "expect note 3057 within 30000\nexpect text 106 7 \"SCREADB\"\nclick 106 2\n"
                            "expect text 106 7 \"SCREADC\"\nclick 106 1\nexpect ask 3056\nanswer \"Yes\"\n"
                            "expect ask 3074\nanswer \"No\"\nexpect note 3057\nexpect closed 106\n" + std::string(kEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d106, 420, 230), "");
    // The requested and the merely marked reader both get today's date; the cancelled one between
    // them keeps its blanks.
    EXPECT_EQ(std::string(reader("SCREADA").rdr_ref_3, 6), today());
    EXPECT_EQ(std::string(reader("SCREADB").rdr_ref_3, 6), "      ");
    EXPECT_EQ(std::string(reader("SCREADC").rdr_ref_3, 6), today());
    std::vector<zovtest::Stored> out;
    // The message may be found in either queue, so both are read until a row turns up. The list is
    // assigned anew in each round, so rows of an earlier round are not counted again.
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            out = zovtest::queueRows("API_OUT");
            for (const zovtest::Stored& m : zovtest::queueRows("USESEND")) out.push_back(m);
            return !out.empty();
        },
        30s));
    // One message for two marked readers: answering No to 3074 must not send a request for 000300.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].text.find("000100"), std::string::npos) << out[0].text;
    EXPECT_TRUE(waitUserLog("Blacklisted card reader 000100"));
    EXPECT_TRUE(waitUserLog("Blacklisted card reader 000300"));
    // Checked after the entries of the other two have arrived, so that a missing entry is not just
    // a late one.
    EXPECT_EQ(logged("Blacklisted card reader 000200"), 0u);
}

// Enters a reader as remote and reads its data over TCP from a server that the test sets up in its
// own directories.
TEST_F(Rdradmin, ARemoteReaderIsReachedThroughTheCardReaderServer) {
    // The card reader server rdrsrv, started per connection by netstrtr on
    // loopback, serves the simulated reader as its COM1.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("10", "654321", "00", {{16, "1"}, {17, "111"}, {20, "22"}})});
    ASSERT_FALSE(sim.device().empty());
    const std::string etc = inst->root() + "/rdrsrv-etc", work = inst->root() + "/rdrsrv-work";
    mkdir(etc.c_str(), 0755);
    mkdir(work.c_str(), 0755);
    // A port that is free at this moment; the services file, the dialog and the final comparison
    // all have to use the same number.
    const int port = zibol::test::freePort();
    // The service name links the two files: this one gives its port, the configuration below gives
    // the program to start for it.
    std::ofstream(etc + "/services") << "qrxcrdr\t" << port << "/tcp\n";
    const std::string cfg = work + "/qrxinetd.cfg";
    std::ofstream(cfg) << "qrxcrdr stream tcp nowait root rdrsrv COM1\n";
    // Sets the mode explicitly, so it does not depend on the umask of the test run.
    chmod(cfg.c_str(), 0644);
    // The shell changes into the work directory with the configuration and then replaces itself by
    // netstrtr, passed as $0 with "/c" as its argument; the child process is thus the dispatcher
    // itself. QRX_PATH must be set, as a string cannot be built from a null pointer.
    zibol::test::Child dispatcher("/bin/sh", {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"",
                                              std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr", "/c"},
                                  {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + inst->root() + "/events",
                                   "QRX_COM1=" + sim.device(), "QRX_RDRSRV_PEERS=127.0.0.1"});
    // The program may connect only after the port is open, so the test waits for the dispatcher's
    // own message.
    ASSERT_TRUE(dispatcher.waitForOutput("Binding & listening to port " + std::to_string(port), 10s))
        << dispatcher.output();
    // No COM1 setting is passed to this run. The serial 654321 in the dialog therefore has to come
    // through the server, which alone was given the simulator's device.
    guitest::GuiRun r = run("remote", "expect window 101\nmenu 101 1002\nexpect dialog 105\nsettext 105 5 \"REMOTE\"\n"
                                      "click 105 20\nclick 105 21\nexpect dialog 107\nsettext 107 6 \"127.0.0.1\"\n"
                                      "settext 107 8 \"" + std::to_string(port) + "\"\nclick 107 1\nexpect closed 107\n"
                                      "click 105 22\nexpect note 3072 within 30000\nexpect text 105 7 \"654321\"\n"
                                      "click 105 1\nexpect note 3070\nexpect closed 105\n" + std::string(kEnd));
    // The dispatcher's output is added to the failure text, since an error may lie on the server's
    // side.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output << dispatcher.output();
    const rdr_tab1_s added = reader("REMOTE");
    EXPECT_STREQ(added.rdr_host, "127.0.0.1");
    EXPECT_EQ(static_cast<unsigned short>(added.tcp_port), port);
    EXPECT_EQ(std::string(added.rdr_info_3, 3), "111");
    const std::vector<std::string> cmds = sim.commands();
    // Reading the data must cost exactly one command, the one with code 10.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].substr(0, 2), "10");
}

// The printer folder Laser as the operator's default printer, in a home
// directory without other files.
struct RdrPrinter {
    std::string folder;
    std::vector<std::string> env;
    // Empties the home directory, so an object has to be created before a test puts its own files
    // there. The new printers folder makes the count of documents start at zero.
    RdrPrinter(const std::string& root, const std::string& home) {
        std::filesystem::remove_all(root + "/printers");
        folder = root + "/printers/Laser";
        std::filesystem::create_directories(folder);
        for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
        std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:Laser}}}";
        env = {"QRX_PRINTER=file:" + root + "/printers"};
    }
    // Counts the PDF files in the printer's folder, one for each printed document.
    size_t documents() const {
        size_t n = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder)) n += f.path().extension() == ".pdf";
        return n;
    }
};

// Reads the whole file unchanged; a file that cannot be opened gives an empty string, which the
// comparisons then report.
std::string textOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Prints all and selected readers to files and to the printer, and checks between the dialogs
// which field choice was kept.
TEST_F(Rdradmin, APrintoutHasTheChosenFieldsOfTheChosenReaders) {
    // The "%s" in the location must come out as plain text; used as a format it would be replaced
    // or worse.
    addReader("SCR", "SCREADA", "000100", "Room 100%s");
    addReader("SCR", "SCREADB", "000200");
    addReader("BCR", "BCREADC", "000300");
    const RdrPrinter printer(inst->root(), home);
    // Written after the printer object has emptied the directory; it is the existing file that the
    // overwrite question 3059 is about.
    std::ofstream(home + "/old.txt") << "old";
    std::string offs;
    // Switches off controls 7 to 14. Control 6, the nickname, is disabled and stays checked, so it
    // is the one field left.
    for (int c = 7; c <= 14; ++c) offs += "click 104 " + std::to_string(c) + "\n";
    const std::string picture = shot("rdradmin104");
    guitest::GuiRun r = run("print",
                            "expect window 101\nexpect list 101 1 count 3\nmenu 101 1003\nexpect dialog 104\n"
                            "expect disabled 104 6\nexpect checked 104 6\nexpect checked 104 14\n"
                            "screenshot 104 \"" + picture + "\"\n" + offs +
                            "click 104 3\nfile \"" + home + "\" \"names.txt\"\nexpect note 3062\nexpect closed 104\n"
                            // The choice stays; the selected two in list order, all fields.
                            "menu 101 1003\nexpect dialog 104\nexpect unchecked 104 7\nexpect unchecked 104 14\n"
                            "click 104 9\nclick 104 4\nexpect closed 104\n"
                            // Cancel keeps the choice of before.
                            "select 101 1 2\nmenu 101 1007\nexpect dialog 104\nexpect unchecked 104 9\nclick 104 9\n"
                            "click 104 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 3059\nanswer \"No\"\n"
                            "expect dialog 104\n"
                            "click 104 3\nfile \"" + home + "/none\" \"x.txt\"\nexpect error 3060\nexpect dialog 104\n"
                            "click 104 3\nfile fail\nexpect error 4000\nexpect dialog 104\n"
                            "click 104 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 3059\nanswer \"Yes\"\n"
                            "expect note 3062\nexpect closed 104\n"
                            "menu 101 1007\nexpect dialog 104\nclick 104 1\nexpect note 3062 within 30000\n"
                            "expect closed 104\n" + std::string(kEnd),
                            printer.env);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 420, 330), "");
    // The whole text has to match, so a field that was switched off but still printed would fail
    // here. The three readers stand in list order, and four blanks end each entry.
    const std::string names = textOf(home + "/names.txt");
    EXPECT_TRUE(std::regex_match(names, std::regex("ZIBOL Card reader maintanance            Date: "
                                                   "\\d\\d-\\d\\d-\\d{4}; Time: \\d\\d:\\d\\d\n={70}\n"
                                                   "Card readers - details\n-{22}"
                                                   "\n\nNickname            : SCREADA    "
                                                   "\n\nNickname            : SCREADB    "
                                                   "\n\nNickname            : BCREADC    ")))
        << names;
    // Holds rows 0 and 2 with nickname and location: control 9 was clicked again after the
    // cancelled dialog had dropped its first click.
    const std::string two = textOf(home + "/old.txt");
    EXPECT_EQ(zovtest::count(two, "\n\nNickname            : "), 2u) << two;
    // The position of both names shows the order; BCREADC has the higher serial and so comes
    // second.
    const size_t a = two.find("Nickname            : SCREADA"), c = two.find("Nickname            : BCREADC");
    EXPECT_TRUE(a != std::string::npos && c != std::string::npos && a < c) << two;
    EXPECT_EQ(two.find("SCREADB"), std::string::npos) << two;
    // The newline after the four blanks belongs to the next reader's label, so this matches the
    // first of the two entries.
    EXPECT_NE(two.find("\nLocation            : Room 100%s    \n"), std::string::npos) << two;
    EXPECT_EQ(two.find("\nSerial number (ID)  : "), std::string::npos) << two;
    // Of all the attempts in the script, just the last one went to the printer.
    EXPECT_EQ(printer.documents(), 1u);
    std::vector<std::string> left;
    // A cancelled, refused or failed attempt must leave no file behind, and neither may the print
    // to the printer.
    for (const auto& f : std::filesystem::directory_iterator(home)) left.push_back(f.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"names.txt", "old.txt", "zblux.def"}));
}

}  // namespace
