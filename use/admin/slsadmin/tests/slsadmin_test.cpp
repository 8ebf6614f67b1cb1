// slsadmin in a running instance: its start and end through the frame of the
// ZOV operator programs, the LT list of window 101, the New LT and Logical
// Terminal dialogs and the deletion of an LT with its session keys. One
// instance serves the suite.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

const char kHead3[] = "                       Current           Default";
const char kHead2[] = "Logical Terminal    Whitelist flag    Kernel Version";
const char kCloseAndEnd[] = "close 101\nexpect end\n";

std::string ltLine(const std::string& name, int white, int kernel) {
    char line[80];
    std::snprintf(line, sizeof line, "%-9.9s                %-2.2d                 %1.1d", name.c_str(), white, kernel);
    return line;
}

class Slsadmin : public zovtest::ZovRunning<Slsadmin> {
public:
    static constexpr const char* kProgram = "slsadmin";

protected:
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        startSuite({"slsadmin"}, {"hold=801"});
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Each test begins with the readers RDRONE (ID 100001) and RDRTWO
        // (100002) and no LT.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSELT", "DELETE FROM QRXUSESK", "DELETE FROM TPZRDRTAB1"}), "");
        addReader("RDRONE", "100001");
        addReader("RDRTWO", "100002");
    }
    static void addReader(const char* name, const char* id) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, id, 6);
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        r.com_port = 1;
        r.line_speed = 9600;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    static void addLt(const char* name, const char* reader, int16_t white = 0, int16_t kernel = 1) {
        lt_tab1_s lt{};
        std::memcpy(lt.lt_name, name, 9);
        std::memcpy(lt.lt_rdr_name, (std::string(reader) + "        ").data(), 8);
        std::memcpy(lt.lt_seq_1, "0001", 4);
        std::memcpy(lt.lt_seq_2, "0001", 4);
        lt.lt_num_1 = white;
        lt.lt_num_2 = kernel;
        lt.lt_num_3 = 1;
        ASSERT_EQ(insert_lt(&lt), 0) << name;
    }
};

TEST_F(Slsadmin, SignsOnShowsItsListAndEndsWhenWindow101Closes) {
    addLt("ABCDEF12X", "RDRONE");
    const std::string picture = shot("slsadmin101");
    const size_t ufmBefore = ufmRequests().size();
    const std::string logBefore = running->daemonLog();
    guitest::GuiRun r = run("start",
                            "expect window 101\n"
                            "expect text 101 3 \"" + std::string(kHead3) + "\"\n"
                            "expect text 101 2 \"" + kHead2 + "\"\n"
                            "expect list 101 1 count 1\n"
                            "expect list 101 1 line 0 \"" + ltLine("ABCDEF12X", 0, 1) + "\"\n"
                            "expect menu 101 1001 enabled\n"
                            "screenshot 101 \"" + picture + "\"\n" + kCloseAndEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("task create \"SLS Administration\""), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("window 101 create \"SLS Administration\""), std::string::npos) << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(picture, 620, 380), "");
    // Registered, right 801 asked, and the quit at the end; signed on and off.
    const std::string requests = ufmRequests().substr(ufmBefore);
    EXPECT_TRUE(guitest::inOrder(requests, {"REQ fkt=2", "REQ fkt=5 type", "REQ fkt=3"})) << requests;
    EXPECT_NE(requests.find("var1=801"), std::string::npos) << requests;
    EXPECT_TRUE(signedOnAndOff(logBefore));
}

TEST_F(Slsadmin, AnEmptyLtTableLeavesTheListEmptyAndSelectedDisabled) {
    guitest::GuiRun r = run("empty", "expect window 101\nexpect list 101 1 count 0\nexpect menu 101 1001 disabled\n" +
                                         std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Slsadmin, ANewLtGetsTheChosenReaderAndTheDefaults) {
    const std::string picture = shot("slsadmin102");
    guitest::GuiRun r = run("newlt",
                            "expect window 101\nmenu 101 1003\nexpect dialog 102\n"
                            "expect disabled 102 1\n"
                            "type 102 5 \"abcdef12x\"\n"
                            "expect text 102 5 \"ABCDEF12X\"\nexpect enabled 102 1\n"
                            "select 102 8 \"RDRTWO\"\nexpect text 102 10 \"100002\"\n"
                            "screenshot 102 \"" + picture + "\"\n"
                            "click 102 1\nexpect note 3266\nexpect closed 102\n"
                            "expect list 101 1 line 0 \"" + ltLine("ABCDEF12X", 0, 1) + "\"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 400, 200), "");
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, "ABCDEF12X", 9);
    ASSERT_EQ(get_lt_1(&lt), 0);
    EXPECT_EQ(std::string(lt.lt_rdr_name, 8), "RDRTWO  ");
    EXPECT_EQ(std::string(lt.lt_seq_1, 4), "0001");
    EXPECT_EQ(std::string(lt.lt_seq_2, 4), "0001");
    EXPECT_EQ(lt.lt_num_1, 0);  // whitelist flag
    EXPECT_EQ(lt.lt_num_2, 1);  // kernel version
    EXPECT_EQ(lt.lt_num_3, 1);  // ICC set
    EXPECT_EQ(std::string(lt.lt_code, 2), "YY");
    EXPECT_EQ(lt.lt_flag, 'Y');
    EXPECT_STREQ(lt.lt_params, "SYSTEMURGENTNORMAL");
}

TEST_F(Slsadmin, BadNamesKeepTheDialogAndItsText) {
    addLt("ABCDEF12X", "RDRONE");
    guitest::GuiRun r = run("badnames",
                            "expect window 101\nmenu 101 1003\nexpect dialog 102\n"
                            // A sixth character that is a digit breaks the rule.
                            "type 102 5 \"ABCDE612X\"\nclick 102 1\nexpect error 3290\n"
                            "expect dialog 102\nexpect text 102 5 \"ABCDE612X\"\n"
                            // A tenth character and a '-' beep and leave the last valid text.
                            "type 102 5 \"Q\"\nexpect text 102 5 \"ABCDE612X\"\n"
                            "settext 102 5 \"ABCDEF1\"\ntype 102 5 \"-\"\nexpect text 102 5 \"ABCDEF1\"\n"
                            "expect disabled 102 1\n"
                            // An existing name.
                            "type 102 5 \"2x\"\nexpect text 102 5 \"ABCDEF12X\"\nclick 102 1\nexpect error 3251\n"
                            "expect dialog 102\nclick 102 2\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 2) << r.transcript;
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, "ABCDE612X", 9);
    EXPECT_EQ(get_lt_1(&lt), 100);
}

TEST_F(Slsadmin, WithoutACardReaderTheNewLtDialogSaysSo) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1"}), "");
    guitest::GuiRun r = run("noreader", "expect window 101\nmenu 101 1003\nexpect error 3250\nexpect dialog 102\n"
                                        "click 102 2\nexpect closed 102\n" + std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Slsadmin, AnLtWhoseReaderIsGoneGetsAnotherOne) {
    addLt("ABCDEF12X", "GONE");
    const std::string picture = shot("slsadmin105");
    guitest::GuiRun r = run("reader",
                            "expect window 101\ndblclick 101 1 0\nexpect error 3263\nexpect dialog 105\n"
                            "expect text 105 5 \"ABCDEF12X\"\nexpect disabled 105 5\n"
                            "expect text 105 10 \"100001\"\n"
                            "screenshot 105 \"" + picture + "\"\n"
                            "select 105 8 \"RDRTWO\"\nexpect text 105 10 \"100002\"\n"
                            "click 105 1\nexpect note 3264\nexpect closed 105\n"
                            // Opened again, the dialog shows the LT's new reader.
                            "menu 101 1006\nexpect dialog 105\nexpect text 105 10 \"100002\"\nclick 105 2\n"
                            "expect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 400, 200), "");
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, "ABCDEF12X", 9);
    ASSERT_EQ(get_lt_1(&lt), 0);
    EXPECT_EQ(std::string(lt.lt_rdr_name, 8), "RDRTWO  ");
}

TEST_F(Slsadmin, DeleteLtAsksWithNoFirstAndRemovesTheLtWithItsKeys) {
    addLt("ABCDEF12X", "RDRONE");
    addLt("GHIJKL34Y", "RDRONE");
    for (int16_t seq = 1; seq <= 5; ++seq) {
        lt_tab2_s key{};
        key.sk_kind = seq <= 3 ? 'G' : 'F';
        std::memcpy(key.sk_lt_name, "ABCDEF12X", 9);
        key.sk_num_2 = 1;
        key.sk_num_3 = 1;
        key.sk_seq = seq;
        ASSERT_EQ(insert_lt2(&key), 0);
    }
    guitest::GuiRun r = run("delete",
                            "expect window 101\nexpect list 101 1 selected 0\n"
                            "menu 101 1010\nexpect ask 3252\nanswer \"No\"\nexpect list 101 1 count 2\n"
                            "menu 101 1010\nexpect ask 3252\nanswer \"Yes\"\nexpect note 3265\n"
                            "expect list 101 1 count 1\nexpect list 101 1 line 0 \"" + ltLine("GHIJKL34Y", 0, 1) + "\"\n"
                            // An LT without keys goes without an error.
                            "menu 101 1010\nexpect ask 3252\nanswer \"Yes\"\nexpect note 3265\n"
                            "expect list 101 1 count 0\nexpect menu 101 1001 disabled\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("buttons \"No\" \"Yes\" -> 0"), std::string::npos) << r.transcript;
    short count = -1;
    ASSERT_EQ(get_lt_count(&count), 0);
    EXPECT_EQ(count, 0);
    lt_tab2_s key{};
    std::memcpy(key.sk_lt_name, "ABCDEF12X", 9);
    key.sk_kind = 'G';
    key.sk_num_2 = 1;
    key.sk_num_3 = 1;
    EXPECT_EQ(get_lt2_GT(&key), 100);
    term_lt2();
}

TEST_F(Slsadmin, ARefreshKeepsTheSelectedLineOrSelectsTheFirst) {
    addLt("AAAAAA11A", "RDRONE");
    addLt("BBBBBB22B", "RDRONE");
    addLt("CCCCCC33C", "RDRONE", 3, 2);
    guitest::GuiProcess p = start("refresh",
                                  "expect window 101\nexpect list 101 1 line 2 \"" + ltLine("CCCCCC33C", 3, 2) + "\"\n"
                                  "select 101 1 2\nmenu 101 1011\nexpect list 101 1 selected 2\n"
                                  "waitfile \"" + inst->root() + "/refresh.go\"\n"
                                  "key 101 0 F5\nexpect list 101 1 count 1\nexpect list 101 1 selected 0\n" +
                                      kCloseAndEnd);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("selected 2") != std::string::npos; }, 60s))
        << p.transcript();
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSELT WHERE LTNAME <> 'AAAAAA11A'"}), "");
    guitest::writeText(inst->root() + "/refresh.go", "");
    guitest::GuiRun r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Rows that another program inserts between the count and the walk are left
// for the next fill: the list holds the rows counted.
TEST_F(Slsadmin, TheListHoldsAtMostTheRowsCounted) {
    addLt("AAAAAA11A", "RDRONE");
    addLt("BBBBBB22B", "RDRONE");
    addLt("CCCCCC33C", "RDRONE");
    guitest::GuiProcess p = guitest::startGui(zibol::test::helperPath("slsadmin_undercount"), {}, inst->root(),
                                              "undercount",
                                              "expect window 101\nexpect list 101 1 count 2\n"
                                              "expect list 101 1 line 1 \"" + ltLine("BBBBBB22B", 0, 1) + "\"\n"
                                              "dblclick 101 1 1\nexpect dialog 105\nexpect text 105 5 \"BBBBBB22B\"\n"
                                              "click 105 2\nexpect closed 105\n" + kCloseAndEnd,
                                              env());
    guitest::GuiRun r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Without right 801 the program says so and ends after the quit and the
// sign-off; a failing right query, an unreachable database and missing
// catalogues end the start where they happen.
TEST_F(Slsadmin, AFailedStartUndoesOnlyWhatWasDone) {
    struct Case {
        const char* name;
        std::vector<std::string> ufm, env;
        std::string script;
        bool registers, quits;
    };
    const std::string empty = inst->root() + "/nls-empty";
    std::filesystem::create_directories(empty + "/en");
    const Case cases[] = {
        {"noright", {"hold=1301"}, {}, "expect error 4024\nexpect end\n", true, true},
        {"rightfails", {"fail=-207"}, {}, "expect error 4021\nexpect end\n", true, true},
        {"nodatabase", {"hold=801"}, {"RDXINSTANCE=NOSUCHINST"}, "expect error 4001\nexpect end\n", false, false},
        {"nocatalogue", {"hold=801"}, {"ZBLNLS=" + empty},
         "expect error \"QRX0001P: Can not open the Message Catalog.\"\nexpect end\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startUfm(c.ufm);
        const std::string logBefore = running->daemonLog();
        guitest::GuiRun r = run(c.name, c.script, c.env);
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        const std::string requests = ufmRequests();
        EXPECT_EQ(requests.find("REQ fkt=2") != std::string::npos, c.registers) << requests;
        EXPECT_EQ(requests.find("REQ fkt=3") != std::string::npos, c.quits) << requests;
        EXPECT_TRUE(signedOnAndOff(logBefore));
        if (std::string(c.name) == "nodatabase") {
            EXPECT_NE(r.transcript.find("(RC: -"), std::string::npos) << r.transcript;
        }
    }
    startUfm({"hold=801"});
}

}  // namespace
