// stkadmin in a running instance: the status line of window 101, the
// generation, installation and activation of the STK on the simulated card
// reader (pseudo-terminal QRX_COM1), its entry by two persons, the second of
// whom signs with his own user id, and the backup of the bilateral keys
// before and their restore after the change. One instance serves the suite.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkutilty/bkkeys.h"
#include "keyrec_testing.h"
#include "testsupport/cardreader.h"
#include "testsupport/running.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keysettings.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zibol::test::CardReaderSim;

// The ending of nearly every script: window 101 is closed and the program must then end by itself.
const char kEnd[] = "close 101\nexpect end\n";
const char kSecondUser[] = "secondop";
const char kSecondPassword[] = "Second-Pw2";
// Each part is 32 hexadecimal digits, typed as four fields of 8. The two differ, because equal
// parts would give an STK of zero bytes, which the program refuses with 3219.
const char kPart1[] = "0123456789ABCDEF02468ACE13579BDF";
const char kPart2[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F";
// Sixteen digits that the user log shows in groups of 6, 5, 4 and 1: "893201 00001 0100 1".
const char kCardInfo[] = "8932010000101001";

// Computes the value with the product's own gen_chk and keeps its first 4 characters, which is
// what the check value field takes.
std::string checkValue(const char* part) {
    char cv[8] = {};
    gen_chk(part, cv);
    return std::string(cv, 4);
}

// The steps that type a part and its check value into the fields of a dialog.
std::string typePart(int dlg, const int* fields, const char* part, const std::string& cv) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += "settext " + std::to_string(dlg) + " " + std::to_string(fields[i]) + " \"" + std::string(part + 8 * i, 8) +
             "\"\n";
    return s + "settext " + std::to_string(dlg) + " " + std::to_string(fields[4]) + " \"" + cv + "\"\n";
}
// The same five inputs carry different ids in the two entry dialogs, 106 from the menu and 109
// after a generation.
const int k106[5] = {8, 9, 10, 11, 12};
const int k109[5] = {17, 18, 19, 20, 21};

// Dialog 111 answered by the second person.
std::string signs(const std::string& user, const std::string& password) {
    return "expect dialog 111\nsettext 111 6 \"" + user + "\"\nsettext 111 8 \"" + password +
           "\"\nclick 111 1\n";
}

// Both persons in dialog dlg, the second signing as the second user.
std::string bothPersons(int dlg, const int* fields) {
    return typePart(dlg, fields, kPart1, checkValue(kPart1)) + "click " + std::to_string(dlg) + " 1\n" +
           typePart(dlg, fields, kPart2, checkValue(kPart2)) + "click " + std::to_string(dlg) + " 1\n" +
           signs(kSecondUser, kSecondPassword) + "expect note 3203\n";
}

// Uses UTC like FnGetDateDDMMYY, so that both sides name the same day whatever the time zone of
// the machine.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char s[32];
    std::snprintf(s, sizeof s, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    return s;
}

// Two upper-case digits for each byte, so 16 bytes give 32 characters. storedOfParts and storedNow
// rely on this width.
std::string hexOf(const unsigned char* bytes, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        out += b;
    }
    return out;
}

// The fixture shares one running instance among the tests, so the user log and the traces grow
// over the suite while the tables are set up anew before each test. The helpers below build table
// rows, the simulator's answers and the expected stored values.
class Stkadmin : public zovtest::ZovRunning<Stkadmin> {
public:
    static constexpr const char* kProgram = "stkadmin";

protected:
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        startSuite({"stkadmin"}, {"hold=1201", std::string("second=") + kSecondUser + "/" + kSecondPassword + "/1201"});
        // Without a started instance there are no tables to connect to, so the failure or skip
        // already recorded is left to stand.
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    static void TearDownTestSuite() {
        // The test's own table access ends before the base class takes the instance down.
        term_use_sql();
        ZovRunning::TearDownTestSuite();
    }
    void SetUp() override {
        ZovRunning::SetUp();
        // A failed or skipped base SetUp returns normally to this function, so it has to be asked
        // for; the steps below need inst.
        if (HasFatalFailure() || IsSkipped()) return;
        // No trigger of a failed test is left; a fresh connection reads the
        // tables a test renamed back anew.
        ASSERT_EQ(zovtest::sql({inst->pg() ? "DROP TRIGGER IF EXISTS refuse ON QRXUSEPARAM" : "DROP TRIGGER IF EXISTS refuse"}),
                  "");
        // In PostgreSQL a trigger belongs to a table, so the same name is dropped once for each
        // table that a test may have put it on. In the other database the drop names no table and
        // the statement above is enough.
        if (inst->pg()) {
            ASSERT_EQ(zovtest::sql({"DROP TRIGGER IF EXISTS refuse ON TPZRDRTAB1"}), "");
        }
        term_use_sql();
        ASSERT_EQ(init_use_sql(), 0);
        // Each test begins without an STK and without key records, with the
        // secure card readers RDRONE (100001) and RDRTWO (100002) and a reader
        // of another type.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSEPARAM", "DELETE FROM TPZRDRTAB1", "DELETE FROM QRXXAUTK"}), "");
        addReader("SCR", "RDRONE", "100001");
        addReader("SCR", "RDRTWO", "100002");
        addReader("BCR", "RDRBCR", "100003");
    }
    // Builds a row of fixed-width fields. Eight blanks are appended to the name and 8 characters
    // copied, so "RDRONE" is stored as "RDRONE  ", the form in which FnSelectSCR looks it up. type
    // must have 3 characters and id 6.
    static void addReader(const char* type, const char* name, const char* id) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, type, 3);
        std::memcpy(r.rdr_no, id, 6);
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        std::memcpy(r.rdr_descr, "Vault, second floor", 19);
        // Port 1 matches the variable QRX_COM1, through which com1 points the program at the
        // simulator's pseudo-terminal.
        r.com_port = 1;
        r.line_speed = 9600;
        r.line_params[0] = 8;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    // ZOV table 1 with the KCV field given (8 bytes) and the STK of the key
    // given, stored as the programs store it.
    static void storeStk(const std::string& kcv, const unsigned char* key = nullptr) {
        use_tab1_s row{};
        const unsigned char zeros[16] = {};
        unsigned char storage[8];
        tpz_storage_key(storage);
        // The key is stored under the storage key, not in clear. The same call with the stored
        // bytes as input gives the clear key back, which clearKey in the backup test uses.
        if (key != nullptr) fjkst1(zeros, storage, key, row.stk);
        std::memcpy(row.stk_kcv, kcv.data(), std::min<size_t>(kcv.size(), 8));
        ASSERT_EQ(insert_tab1(&row), 0);
    }
    // The result of the read is not checked. When there is no row the caller gets the zero-filled
    // struct, so a first KCV byte of 0 stands for nothing stored.
    static use_tab1_s params() {
        use_tab1_s row{};
        get_tab1_1(&row);
        return row;
    }
    // Reads the row afresh for each call, so a test sees what the program has written in the
    // meantime.
    static rdr_tab1_s reader(const char* name) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        get_rdr_1(&r);
        term_rdr();
        return r;
    }
    static std::vector<std::string> com1(const CardReaderSim& sim) { return {"QRX_COM1=" + sim.device()}; }
    // The simulator's answer to command 10, with the given identification. checkReader compares
    // this id with the number of the chosen reader, so a foreign id plays a wrong reader on the
    // line.
    static std::string info(const std::string& id) { return CardReaderSim::line("10", id, "00", {{16, "1001011"}}); }
    // The answer to command 11, the card query that precedes a generation. Field 17 carries the
    // card number that ends up in the user log.
    static std::string card() { return CardReaderSim::line("11", "100001", "00", {{16, "1"}, {17, kCardInfo}}); }
    // A good answer with status "00" from reader 100001. Answers for another reader or another
    // status have to be built with CardReaderSim::line directly.
    static std::string ok(const std::string& code, const std::string& options = "") {
        return CardReaderSim::line(code, "100001", "00", {}, options);
    }
    // Reduces each received command to its two-digit code, so "59 A1B2C3D4" becomes "59" and a
    // test can compare the order of commands without their data.
    static std::vector<std::string> codes(CardReaderSim& sim) {
        std::vector<std::string> out;
        for (const std::string& c : sim.commands()) out.push_back(c.substr(0, 2));
        return out;
    }
    // The STK as ZOV table 1 holds it after the two parts were entered.
    static std::string storedOfParts() {
        unsigned char key[16];
        char kcv[16] = {};
        gen_stk(kPart1, kPart2, key, kcv);
        const unsigned char zeros[16] = {};
        unsigned char storage[8], stored[16];
        tpz_storage_key(storage);
        fjkst1(zeros, storage, key, stored);
        return hexOf(stored, 16) + " " + std::string(kcv, 8);
    }
    // The same form as storedOfParts, taken from the table, so that one string comparison covers
    // both key and KCV.
    static std::string storedNow() {
        const use_tab1_s row = params();
        return hexOf(row.stk, 16) + " " + std::string(row.stk_kcv, 8);
    }
};

// Checks the status text together with menu items 1002 and 1003, installation and activation,
// which are enabled only when a KCV is stored.
TEST_F(Stkadmin, TheStatusLineShowsWhetherAnStkIsStored) {
    struct Case {
        const char* what;
        std::string kcv;  // empty: no row
        const char* status;
        const char* menus;
    };
    // "\xF0" is a literal of its own because the digits after it would otherwise be read as part
    // of the hexadecimal escape. The short KCV gives its length 8 explicitly, since its zero bytes
    // would end a plain C string; the status line must show them as blanks.
    const Case cases[] = {
        {"no row", "", "Status: no STK installed", "disabled"},
        {"a KCV", "A1B2C3D4", "Status: STK installed, generated KCV is 'A1B2C3D4'", "enabled"},
        {"a blank KCV", "        ", "Status: no STK installed", "disabled"},
        {"a KCV of 0xF0", std::string("\xF0" "1234567"), "Status: no STK installed", "disabled"},
        {"a short KCV", std::string("AB\0\0\0\0\0\0", 8), "Status: STK installed, generated KCV is 'AB      '",
         "enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty table, so the row of the case before cannot decide the
        // status.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSEPARAM"}), "");
        if (!c.kcv.empty()) storeStk(c.kcv);
        const std::string picture = shot("stkadmin101");
        guitest::GuiRun r = run("status", "expect window 101\nexpect text 101 1 \"" + std::string(c.status) + "\"\n" +
                                              "expect menu 101 1002 " + c.menus + "\nexpect menu 101 1003 " + c.menus +
                                              "\nscreenshot 101 \"" + picture + "\"\n" + kEnd);
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(zovtest::checkPicture(picture, 500, 200), "");
    }
    // An unreadable table: 4003 and "not available".
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXUSEPARAM RENAME TO QRXUSEPARAM_AWAY"}), "");
    guitest::GuiRun r = run("unreadable", "expect error 4003\nexpect window 101\n"
                                          "expect text 101 1 \"Status: not available\"\n"
                                          "expect menu 101 1002 disabled\n" + std::string(kEnd));
    // The table gets its name back before the result is judged, so a failed expectation does not
    // leave it renamed for the tests that follow.
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXUSEPARAM_AWAY RENAME TO QRXUSEPARAM"}), "");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Follows the chain from dialog 103 over 109 to 105 and 108. The reader chosen in the first dialog
// must appear in the later ones without being chosen again.
TEST_F(Stkadmin, AGenerationOnTheChosenReaderHandsOnToTheEntryAndTheActivation) {
    // The activation sends the KCV from the table. As the entry of the parts is cancelled in this
    // run, the row has to exist beforehand.
    storeStk("A1B2C3D4");
    CardReaderSim sim(inst->root(), {info("100001"), card(), ok("57"), ok("59")});
    ASSERT_FALSE(sim.device().empty());
    const std::string d103 = shot("stkadmin103"), d109 = shot("stkadmin109"), d105 = shot("stkadmin105"),
                      d108 = shot("stkadmin108");
    // Dialog 103 may take long because the reader is worked in between, hence the wait of up to 30
    // seconds for note 3209. Dialog 105 shows the reader in field 7, the fixed name, instead of
    // list 6.
    guitest::GuiRun r = run("generate",
                            "expect window 101\nmenu 101 1001\nexpect dialog 103\n"
                            // Only the secure card readers, sorted.
                            "expect list 103 6 count 2\nexpect list 103 6 line 0 \"RDRONE\"\n"
                            "expect list 103 6 line 1 \"RDRTWO\"\n"
                            "select 103 6 \"RDRONE\"\nexpect text 103 8 \"100001\"\nexpect text 103 10 \"SCR\"\n"
                            "expect text 103 12 \"Vault, second floor\"\n"
                            "screenshot 103 \"" + d103 + "\"\n"
                            "click 103 1\nexpect note 3205\nexpect note 3209 within 30000\n"
                            "expect note 3215\nexpect dialog 109\nexpect text 109 6 \"RDRONE\"\n"
                            "expect text 109 8 \"100001\"\nexpect text 109 10 \"SCR\"\n"
                            "expect text 109 12 \"Vault, second floor\"\n"
                            "screenshot 109 \"" + d109 + "\"\n"
                            // Cancel at the first person: the activation follows all the same.
                            "click 109 2\nexpect closed 109\nexpect dialog 105\n"
                            "expect text 105 7 \"RDRONE\"\nexpect text 105 9 \"100001\"\nexpect text 105 11 \"SCR\"\n"
                            "screenshot 105 \"" + d105 + "\"\n"
                            "click 105 1\nexpect note 3207 within 30000\nexpect closed 105\nexpect dialog 108\n"
                            "screenshot 108 \"" + d108 + "\"\nclick 108 2\nexpect closed 108\n" + kEnd,
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d103, 440, 250), "");
    EXPECT_EQ(zovtest::checkPicture(d109, 460, 390), "");
    EXPECT_EQ(zovtest::checkPicture(d105, 440, 250), "");
    EXPECT_EQ(zovtest::checkPicture(d108, 440, 180), "");
    // The commands are recorded on the simulator's side, so the test waits for all five before it
    // compares them. The checks below report it if the time runs out.
    zibol::test::waitUntil([&] { return sim.commands().size() >= 5; }, 10s);
    const std::vector<std::string> cmds = sim.commands();
    // Code 10 appears twice because the reader is checked anew before each of the two operations.
    // The card query 11 comes before the generation 57, on the line that is opened for the
    // generation.
    EXPECT_EQ(codes(sim), (std::vector<std::string>{"10", "11", "57", "10", "59"})) << ::testing::PrintToString(cmds);
    ASSERT_EQ(cmds.size(), 5u);
    // The command carries exactly the KCV stored at the start of the test.
    EXPECT_EQ(cmds[4], "59 A1B2C3D4");
    EXPECT_TRUE(waitUserLog("Generated STK with ICC 893201 00001 0100 1")) << ::testing::PrintToString(userLog());
    EXPECT_TRUE(waitUserLog("Activated STK"));
    EXPECT_EQ(std::string(reader("RDRONE").rdr_ref_4, 6), today());
}

TEST_F(Stkadmin, AnActivationWhoseDateCannotBeWrittenIsStillDone) {
    storeStk("A1B2C3D4");
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    // The trigger makes each update of the reader table fail while reading still works, so the
    // program gets past the reader check and meets the error only when it writes the date.
    ASSERT_EQ(c.runScript(inst->pg() ? "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                       "'BEGIN RAISE EXCEPTION ''no''; END';"
                                       "CREATE TRIGGER refuse BEFORE UPDATE ON TPZRDRTAB1 FOR EACH ROW "
                                       "EXECUTE FUNCTION refuse();"
                                     : "CREATE TRIGGER refuse BEFORE UPDATE ON TPZRDRTAB1 BEGIN SELECT RAISE(ABORT, "
                                       "'no'); END;"),
              0);
    // The program under test has its own connection and sees the trigger only after the commit.
    c.commit();
    CardReaderSim sim(inst->root(), {info("100001"), ok("59")});
    // The order of the boxes is the point: 4003 for the date comes first, then note 3207, and the
    // run goes on to dialog 108 as after a full success.
    guitest::GuiRun r = run("nodate", "expect window 101\nmenu 101 1003\nexpect dialog 105\nexpect list 105 6 count 2\n"
                                      "select 105 6 \"RDRONE\"\nexpect text 105 9 \"100001\"\nclick 105 1\n"
                                      "expect error 4003 within 30000\nexpect note 3207\nexpect dialog 108\n"
                                      "click 108 2\nexpect closed 108\n" + std::string(kEnd),
                            com1(sim));
    // Removed before the assertions, so that a failed run does not end the test with the trigger
    // still in place.
    ASSERT_EQ(c.runScript(inst->pg() ? "DROP TRIGGER refuse ON TPZRDRTAB1;" : "DROP TRIGGER refuse;"), 0);
    c.commit();
    c.close();
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(codes(sim), (std::vector<std::string>{"10", "59"}));
    EXPECT_TRUE(waitUserLog("Activated STK"));
    // The activation was logged, yet the date field must not hold today's date, which proves that
    // the trigger did refuse the update.
    EXPECT_NE(std::string(reader("RDRONE").rdr_ref_4, 6), today());
}

// Separate blocks give each scene a simulator of its own, with its own answers and its own list of
// commands.
TEST_F(Stkadmin, TheReaderIsCheckedAndEachFailureKeepsTheDialog) {
    {
        // Only the reader of another type left: 3204 and no dialog.
        ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1 WHERE RDRTYPE = 'SCR'"}), "");
        guitest::GuiRun r = run("noscr", "expect window 101\nmenu 101 1001\nexpect error 3204\nexpect closed 103\n" +
                                             std::string(kEnd));
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        // Only RDRONE is put back. It is the single entry of the list in the scenes below, which
        // therefore press button 1 without selecting a reader.
        addReader("SCR", "RDRONE", "100001");
    }
    {
        // Another reader answers: only its information was asked for.
        CardReaderSim sim(inst->root(), {info("999999")});
        guitest::GuiRun r = run("other", "expect window 101\nmenu 101 1001\nexpect dialog 103\nclick 103 1\n"
                                         "expect note 3205\nexpect error 3208 within 30000\n"
                                         "expect dialog 103\nclick 103 2\nexpect closed 103\n" + std::string(kEnd),
                                com1(sim));
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("The selected card reader is not connected to the workstation."), std::string::npos)
            << r.transcript;
        // The foreign id ends the check, so neither the card query nor the generation may have
        // reached this reader.
        EXPECT_EQ(codes(sim), std::vector<std::string>{"10"});
    }
    {
        // A damaged answer to command 10: the reader could not be checked.
        CardReaderSim sim(inst->root(), {info("100001") + ",cut=12"});
        guitest::GuiRun r = run("cut", "expect window 101\nmenu 101 1001\nexpect dialog 103\nclick 103 1\n"
                                       "expect note 3205\nexpect error 3208 within 30000\n"
                                       "click 103 2\nexpect closed 103\n" + std::string(kEnd),
                                com1(sim));
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find(" - card reader could not be checked."), std::string::npos) << r.transcript;
    }
    {
        // Without a card, and a generation that fails once with an error
        // status: the box about the ICC information, 3208 and trace 3121; the
        // second press generates, and the user log names no card.
        CardReaderSim sim(inst->root(), {info("100001"), CardReaderSim::line("11", "100001", "2A", {}),
                                         CardReaderSim::line("57", "100001", "2B", {}, "once"), ok("57")});
        guitest::GuiRun r = run("nocard",
                                "expect window 101\nmenu 101 1001\nexpect dialog 103\nclick 103 1\nexpect note 3205\n"
                                "expect error \"ICC information could not be read.\\nNo ICC information will be written "
                                "to the ZIBOL/OKV Audit-Log database\" within 30000\n"
                                "expect error 3208\nexpect dialog 103\nclick 103 1\nexpect note 3205\n"
                                "expect error \"ICC information could not be read.\" within 30000\n"
                                "expect note 3209\nexpect note 3215\nexpect dialog 109\nclick 109 2\n"
                                "expect dialog 105\nclick 105 2\nexpect closed 105\n" + std::string(kEnd),
                                com1(sim));
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        // The first generation (with a card) of the suite's earlier test may
        // be there; this one names none.
        EXPECT_TRUE(zibol::test::waitUntil(
            [&] {
                // The comparison takes the last 14 characters, the length of " Generated STK". An
                // entry such as "Generated STK with ICC ..." contains the words but does not end
                // with them, so it does not count.
                for (const std::string& row : userLog())
                    if (row.size() > 14 && row.compare(row.size() - 14, 14, " Generated STK") == 0) return true;
                return false;
            },
            30s))
            << ::testing::PrintToString(userLog());
        EXPECT_NE(running->trace("Base/qrxbase.trc").find("QRX3121E"), std::string::npos);
    }
}

// Uses the second reader on purpose: a program that took the first entry of the list would ask for
// 100001 and fail the check.
TEST_F(Stkadmin, AnInstallationSendsItsCommandToTheCheckedReader) {
    storeStk("A1B2C3D4");
    // Both answers come from 100002; the helper ok cannot be used here because it answers as
    // 100001.
    CardReaderSim sim(inst->root(), {info("100002"), CardReaderSim::line("58", "100002", "00", {})});
    const std::string d104 = shot("stkadmin104");
    guitest::GuiRun r = run("install", "expect window 101\nmenu 101 1002\nexpect dialog 104\n"
                                       "select 104 6 \"RDRTWO\"\nexpect text 104 8 \"100002\"\n"
                                       "expect text 104 14 \"  -  \"\nscreenshot 104 \"" + d104 + "\"\n"
                                       "click 104 1\nexpect note 3205\nexpect note 3211 within 30000\n"
                                       "expect closed 104\n" + std::string(kEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d104, 440, 320), "");
    // The check by command 10 comes before the installation, and no card query is made.
    EXPECT_EQ(codes(sim), (std::vector<std::string>{"10", "58"}));
    EXPECT_TRUE(waitUserLog("Installed STK on card reader 100002")) << ::testing::PrintToString(userLog());
}

TEST_F(Stkadmin, TwoPersonsEnterTheStkTheSecondSigningForHimself) {
    const std::string d106 = shot("stkadmin106"), d111 = shot("stkadmin111");
    const std::string cv1 = checkValue(kPart1);
    std::string wrongCv = cv1;
    // Changing the first character to one that it surely is not gives a wrong check value whatever
    // the right one is.
    wrongCv[0] = wrongCv[0] == '0' ? '1' : '0';
    // One session goes through the refusals and ends with a good entry. After 3219 the second part
    // is typed again without the first, so the first person's part is kept. After 3216 and 3218
    // one click leads back to dialog 111, so the second part need not be typed again either.
    guitest::GuiRun r = run(
        "enter",
        "expect window 101\nmenu 101 1004\nexpect note 3200\nexpect dialog 106\n"
        "expect focus 106 8\nscreenshot 106 \"" + d106 + "\"\n"
        // Lower case shows in upper case and the eighth character moves on.
        "type 106 8 \"abcdef01\"\nexpect text 106 8 \"ABCDEF01\"\nexpect focus 106 9\n"
        // A ninth character and a letter past F beep.
        "type 106 8 \"2\"\nexpect text 106 8 \"ABCDEF01\"\ntype 106 9 \"G\"\nexpect text 106 9 \"\"\n"
        "settext 106 12 \"12345\"\nexpect text 106 12 \"\"\n"
        // 31 characters, then a wrong check value: the labels stay.
        "settext 106 9 \"0123456\"\nclick 106 1\nexpect error 3201\n"
        "expect text 106 5 \"STK 1st person, part 1\"\n" +
        typePart(106, k106, kPart1, wrongCv) + "click 106 1\nexpect error 3202\n"
        "expect text 106 7 \"Key check value 1st person\"\n" +
        typePart(106, k106, kPart1, cv1) + "click 106 1\n"
        "expect text 106 5 \"STK 2nd person, part 1\"\nexpect text 106 6 \"STK 2nd person, part 2\"\n"
        "expect text 106 7 \"Key check value 2nd person\"\n"
        "expect text 106 8 \"\"\nexpect text 106 9 \"\"\nexpect text 106 10 \"\"\nexpect text 106 11 \"\"\n"
        "expect text 106 12 \"\"\nexpect focus 106 8\n" +
        // The same part twice: an STK of zero bytes.
        typePart(106, k106, kPart1, cv1) + "click 106 1\nexpect error 3219\n" +
        typePart(106, k106, kPart2, checkValue(kPart2)) +
        // The first user cannot be the second person, nor a wrong password pass.
        "click 106 1\nexpect dialog 111\nscreenshot 111 \"" + d111 + "\"\nsettext 111 6 \"operator\"\n"
        "settext 111 8 \"Own-Pw1\"\nclick 111 1\nexpect error 3216\n"
        "click 106 1\n" + signs(kSecondUser, "Wrong-Pw") + "expect error 3218\n"
        "click 106 1\n" + signs(kSecondUser, kSecondPassword) +
        "expect note 3203\nexpect closed 106\nexpect dialog 108\nclick 108 2\nexpect closed 108\n"
        "expect text 101 1 \"Status: STK installed, generated KCV is '" + storedOfParts().substr(33) + "'\"\n"
        "expect menu 101 1002 enabled\nexpect menu 101 1003 enabled\n" + kEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d106, 460, 220), "");
    EXPECT_EQ(zovtest::checkPicture(d111, 400, 200), "");
    // Three inputs must be refused with a beep: the ninth character in a full field, the letter G,
    // and five characters for a check value of four.
    EXPECT_GE(guitest::countLines(r.transcript, "beep"), 3) << r.transcript;
    EXPECT_EQ(storedNow(), storedOfParts());
    EXPECT_TRUE(waitUserLog("Entered STK on CBT (1st person operator, 2nd person secondop)"))
        << ::testing::PrintToString(userLog());
    // Neither part, check value nor password reaches the transcript or the traces.
    const std::string traces = running->trace("Base/qrxbase.trc");
    // The parts are searched for by groups of 8 digits, because that is how they are typed; a
    // search for all 32 digits would miss a single field that leaked. The passwords include the
    // refused ones.
    for (const std::string& secret : {std::string(kPart1, 8), std::string(kPart2 + 24, 8), std::string("ABCDEF01"),
                                      std::string(kSecondPassword), std::string("Wrong-Pw"), std::string("Own-Pw1")}) {
        EXPECT_EQ(r.transcript.find(secret), std::string::npos) << secret;
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
    }
}

TEST_F(Stkadmin, AFailingStoreKeepsTheSecondPersonAndCountFailuresStop) {
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    // Here inserts into the parameter table fail, so the entry goes well up to the signature and
    // breaks at the last step, when the STK is stored.
    ASSERT_EQ(c.runScript(inst->pg() ? "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                       "'BEGIN RAISE EXCEPTION ''no''; END';"
                                       "CREATE TRIGGER refuse BEFORE INSERT ON QRXUSEPARAM FOR EACH ROW "
                                       "EXECUTE FUNCTION refuse();"
                                     : "CREATE TRIGGER refuse BEFORE INSERT ON QRXUSEPARAM BEGIN SELECT RAISE(ABORT, "
                                       "'no'); END;"),
              0);
    c.commit();
    // Started as a process of its own and not with run, because the test has to remove the trigger
    // while dialog 106 is still open. The script waits for the file "retry" in between.
    guitest::GuiProcess p = start("storefails",
                                  "expect window 101\nmenu 101 1004\nexpect note 3200\nexpect dialog 106\n" +
                                      typePart(106, k106, kPart1, checkValue(kPart1)) + "click 106 1\n" +
                                      typePart(106, k106, kPart2, checkValue(kPart2)) + "click 106 1\n" +
                                      signs(kSecondUser, kSecondPassword) +
                                      "expect error 4003\nexpect dialog 106\n"
                                      "waitfile \"" + inst->root() + "/retry\"\n"
                                      "click 106 1\nexpect note 3203\nexpect dialog 108\nclick 108 2\n" + kEnd);
    // The error must have appeared before the trigger is dropped; otherwise the first attempt to
    // store could succeed and nothing would be tested.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("error 4003") != std::string::npos; }, 60s))
        << p.transcript();
    EXPECT_EQ(params().stk_kcv[0], '\0') << "nothing is stored";
    ASSERT_EQ(c.runScript(inst->pg() ? "DROP TRIGGER refuse ON QRXUSEPARAM; DROP FUNCTION refuse();"
                                     : "DROP TRIGGER refuse;"),
              0);
    c.commit();
    c.close();
    // Creating the file releases the waiting script. It comes after the commit, so the next click
    // finds the table writable. That click needs neither a new part nor a new signature.
    std::ofstream(inst->root() + "/retry") << "1";
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(storedNow(), storedOfParts());
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("from function insert_tab1"), std::string::npos);

    // Without a key record count no change begins (no backup could be offered).
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXXAUTK RENAME TO QRXXAUTK_AWAY"}), "");
    // Both ways to a new STK, the generation by 1001 and the entry by 1004, must stop at error
    // 4003 without opening a dialog. The script would fail on a dialog left open when window 101
    // closes.
    r = run("countfails", "expect window 101\nmenu 101 1001\nexpect error 4003\nmenu 101 1004\nexpect error 4003\n" +
                              std::string(kEnd));
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXXAUTK_AWAY RENAME TO QRXXAUTK"}), "");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Stkadmin, TheKeysAreBackedUpBeforeAndRestoredUnderTheNewStkAfterTheChange) {
    const unsigned char oldStk[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                      0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC};
    // The old STK is stored as a real key here, since the key record must be readable under it
    // before the change.
    storeStk("89ABCDEF", oldStk);
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    auth_sxxx record = keyrectest::makeRecord("OWNBDEFF", "BANKBEBB");
    ASSERT_EQ(dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&record), 1), 0);
    dbm_close(1);
    // The table access is set up again after dbm_close, before the test reads tables through it.
    // clearKey does the same after its own dbm_close.
    init_use_sql();
    // The clear key of the record's first receiving slot (a bilateral key in
    // use, under its check value) under the STK stored now.
    auto clearKey = [](const unsigned char* stored) {
        // Reads the record by its two addresses, turns the stored STK into the clear one with the
        // storage key, and applies that to a copy of the key. The STK is read on each call, so a
        // call after the change works with the new one. Without an argument it takes the key from
        // the record.
        auth_sxxx r{};
        std::memcpy(r.own_dest, "OWNBDEFF", 8);
        std::memcpy(r.cor_dest, "BANKBEBB", 8);
        dbm_open(1, 'S', 1);
        dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
        dbm_close(1);
        init_use_sql();
        const use_tab1_s row = params();
        const unsigned char zeros[16] = {};
        unsigned char storage[8], stk[16], key[16];
        tpz_storage_key(storage);
        fjkst1(zeros, storage, row.stk, stk);
        std::memcpy(key, stored != nullptr ? stored : r.rcv_keys[0].key, 16);
        fCipherKey(0, stk, r.rcv_keys[0].kcv, key);
        return hexOf(key, 16);
    };
    // The clear value is what can be compared later: the stored bytes depend on the STK, which the
    // test replaces.
    const std::string before = clearKey(nullptr);
    // Files of an earlier run are removed, so that their existence at the end shows that this run
    // wrote them.
    fs::remove(home + "/stk.bak");
    fs::remove(home + "/stkback.log");
    fs::remove(home + "/stkrest.log");
    std::ofstream(home + "/other.bak") << "V3R2000001" << std::string(200, 'x');
    const std::string d107 = shot("stkadmin107");
    // Cancel, and a close by the frame: no change begins.
    guitest::GuiRun r = run("cancel", "expect window 101\nmenu 101 1004\nexpect dialog 107\n"
                                      "screenshot 107 \"" + d107 + "\"\nclick 107 4\nexpect closed 107\n"
                                      "menu 101 1001\nexpect dialog 107\nclose 107\nexpect closed 107\n" +
                                      std::string(kEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d107, 560, 330), "");
    EXPECT_EQ(r.transcript.find("dialog 106"), std::string::npos) << r.transcript;
    EXPECT_EQ(r.transcript.find("dialog 103"), std::string::npos) << r.transcript;

    // Order of the run: backup, entry of the new STK, restore. The first backup is broken off at
    // the file choice and must leave button 1 of dialog 107 enabled. The foreign file is refused
    // after its password is given, and dialog 108 stays for the right one.
    r = run("change",
            "expect window 101\nmenu 101 1004\nexpect dialog 107\nclick 107 1\n"
            // A cancelled file choice keeps the dialog: no change without a backup.
            "expect dialog 4700\ntype 4700 4 \"tresor\"\ntype 4700 6 \"tresor\"\nclick 4700 1\nfile cancel\n"
            "expect enabled 107 1\nclick 107 1\n"
            "expect dialog 4700\ntype 4700 4 \"tresor\"\ntype 4700 6 \"tresor\"\nclick 4700 1\n"
            "file \"" + home + "\" \"stk.bak\"\n"
            "expect window 4000\nexpect text 4000 1 \"Backup ended\" within 20000\nclick 4000 4\n"
            "expect note 3200\nexpect dialog 106\n" +
            bothPersons(106, k106) +
            "expect closed 106\nexpect dialog 108\n"
            // A file of another kind is refused and the dialog stays.
            "click 108 1\nfile \"" + home + "\" \"other.bak\"\nexpect dialog 4700\ntype 4700 4 \"tresor\"\n"
            "click 4700 1\nexpect error 6312 within 20000\nexpect window 4000\nclick 4000 4\nexpect closed 4000\n"
            "expect dialog 108\nclick 108 1\nfile \"" + home + "\" \"stk.bak\"\n"
            "expect dialog 4700\ntype 4700 4 \"tresor\"\nclick 4700 1\n"
            "expect ask 6388 within 20000\nanswer \"Yes\"\n"
            "expect text 4000 1 \"Restore ended\" within 20000\nclick 4000 4\nexpect closed 4000\n"
            "expect closed 108\n"
            // The ZOV tables serve again.
            "menu 101 1003\nexpect dialog 105\nexpect list 105 6 count 2\nclick 105 2\nexpect closed 105\n" + kEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(fs::exists(home + "/stk.bak"));
    EXPECT_TRUE(fs::exists(home + "/stkback.log"));
    EXPECT_TRUE(fs::exists(home + "/stkrest.log"));
    // The refused file and the restore must not have disturbed the new STK: the table still holds
    // the one made from the two parts.
    EXPECT_EQ(storedNow(), storedOfParts());
    // The STK has changed between the two calls, so an equal clear key shows that the restore put
    // the key under the new STK. Bytes left under the old STK would give another value.
    EXPECT_EQ(clearKey(nullptr), before) << "the restored key is the same key under the new STK";
    EXPECT_EQ(r.transcript.find("tresor"), std::string::npos);
}

// The printer folder Laser (or a printer that is not there) as the
// operator's default printer, in a home directory without other files.
struct StkPrinter {
    std::string folder;
    std::vector<std::string> env;
    // Empties the home directory as well as the printer folder, so every file found there later
    // comes from the test or from the program. queue is the default printer written to zblux.def:
    // "Laser" has a folder, while a name without one makes the print fail.
    StkPrinter(const std::string& root, const std::string& home, const std::string& queue) {
        std::filesystem::remove_all(root + "/printers");
        folder = root + "/printers/Laser";
        std::filesystem::create_directories(folder);
        for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
        std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:" << queue << "}}}";
        env = {"QRX_PRINTER=file:" + root + "/printers"};
    }
    size_t documents() const {
        size_t n = 0;
        // Adds 1 for each file with the extension .pdf; the comparison yields a bool that counts
        // as 0 or 1.
        for (const auto& f : std::filesystem::directory_iterator(folder)) n += f.path().extension() == ".pdf";
        return n;
    }
};

using zibol::test::slurp;

// Leaves out zblux.def, which StkPrinter itself has put there, and sorts the names because a
// directory is read in no fixed order.
std::vector<std::string> namesIn(const std::string& home) {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(home))
        if (f.path().filename() != "zblux.def") names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    // The mask keeps the permission bits and drops the file type, so the result can be compared
    // with 0600. For a file that does not exist the zeroed struct gives 0.
    return st.st_mode & 07777;
}

// After a generation on RDRONE: the steps up to dialog 109.
const char kTo109[] = "expect window 101\nmenu 101 1001\nexpect dialog 103\nselect 103 6 \"RDRONE\"\nclick 103 1\n"
                      "expect note 3205\nexpect note 3209 within 30000\nexpect note 3215\nexpect dialog 109\n";

TEST_F(Stkadmin, EachPersonPrintsHisPartIntoAFileOfHisOwn) {
    {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, "RDRONE  ", 8);
        ASSERT_EQ(get_upd_rdr(&r), 0);
        std::memset(r.rdr_descr, ' ', sizeof r.rdr_descr);
        // The "%s" in the location shows whether a table text is ever used as a format: it has to
        // come out unchanged in both the dialog and the printed record.
        std::memcpy(r.rdr_descr, "Vault 100%s", 11);
        ASSERT_EQ(upd_rdr(&r), 0);
        term_upd_rdr();
    }
    const StkPrinter printer(inst->root(), home, "Nowhere");
    // An existing file with wider permissions: the second person replaces it, and afterwards it
    // must have mode 0600 like a new one.
    std::ofstream(home + "/stk2.txt") << "old";
    chmod((home + "/stk2.txt").c_str(), 0644);
    // No answer to command 59 is needed, because dialog 105 is cancelled in this test.
    CardReaderSim sim(inst->root(), {info("100001"), card(), ok("57")});
    const std::string d110 = shot("stkadmin110");
    std::vector<std::string> more = printer.env;
    more.push_back(com1(sim)[0]);
    // The first person prints straight into a new file. The second tries the printer first, then
    // chooses the existing file, answers "No" once and "Yes" the next time. Both refusals must
    // leave dialog 110 open, and the check mark stays set between the attempts.
    guitest::GuiRun r = run("print",
                            std::string(kTo109) + typePart(109, k109, kPart1, checkValue(kPart1)) +
                                "click 109 1\nexpect ask 3212\nanswer \"Yes\"\nexpect dialog 110\n"
                                "screenshot 110 \"" + d110 + "\"\nclick 110 4\nexpect checked 110 4\nclick 110 1\n"
                                "file \"" + home + "\" \"stk1.txt\"\nexpect note 3214\nexpect closed 110\n" +
                                typePart(109, k109, kPart2, checkValue(kPart2)) + "click 109 1\n" +
                                signs(kSecondUser, kSecondPassword) +
                                "expect note 3203\nexpect ask 3212\nanswer \"Yes\"\nexpect dialog 110\n"
                                // The printer refuses: 3213, and no work file stays.
                                "click 110 1\nexpect error 3213 within 30000\nexpect dialog 110\n"
                                "click 110 4\nclick 110 1\nfile \"" + home + "\" \"stk2.txt\"\nexpect ask 4019\n"
                                "answer \"No\"\nexpect dialog 110\nclick 110 1\nfile \"" + home + "\" \"stk2.txt\"\n"
                                "expect ask 4019\nanswer \"Yes\"\nexpect note 3214\nexpect closed 110\n"
                                "expect closed 109\nexpect dialog 105\nclick 105 2\nexpect closed 105\n" + kEnd,
                            more);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(d110, 380, 150), "");
    // The exact list also proves that the refused print left no work file in the home directory.
    EXPECT_EQ(namesIn(home), (std::vector<std::string>{"stk1.txt", "stk2.txt"}));
    for (const char* f : {"stk1.txt", "stk2.txt"}) EXPECT_EQ(modeOf(home + "/" + f), 0600u) << f;
    const std::string p1 = std::string(kPart1), p2 = std::string(kPart2);
    const std::string first = slurp(home + "/stk1.txt"), second = slurp(home + "/stk2.txt");
    // The two blanks before "; Time:" are the end of the 12 characters that FnPrintStkDetails
    // takes as the date. Date and time are matched by pattern, since they change with each run.
    const std::string head = "ZIBOL Secure Transmission Key          Date: \\d\\d-\\d\\d-\\d{4}  ; Time: \\d\\d:\\d\\d\n={68}\n"
                             "STK - details";
    const std::string reader = "\n\r-{25}\n\nGenerated on card reader : RDRONE\n      Serial number \\(ID\\) : 100001"
                               "\n                Location : Vault 100%s\n\n";
    // The lines that differ between the persons: n is the number in the text and p the 32 digits,
    // cut into groups of 8 as on the record. The caller appends the check value.
    auto parts = [](const std::string& p, const char* n) {
        return std::string("    STK ") + n + ". person part 1 : " + p.substr(0, 8) + "\n                           " +
               p.substr(8, 8) + "\n    STK " + n + ". person part 2 : " + p.substr(16, 8) +
               "\n                           " + p.substr(24, 8) + "\n    KCV " + n + ". person        : ";
    };
    // regex_match has to cover the whole file, so an additional line or a missing form feed fails
    // the test too.
    EXPECT_TRUE(std::regex_match(first, std::regex(head + " / 1\\. person" + reader + parts(p1, "1") +
                                                   checkValue(kPart1) + "  \n\f")))
        << first;
    // The expected KCV is taken from the table and not calculated here, so the paper must agree
    // with what was stored.
    use_tab1_s row{};
    ASSERT_EQ(get_tab1_1(&row), 0);
    EXPECT_TRUE(std::regex_match(second, std::regex(head + " / 2\\. person" + reader + parts(p2, "2") +
                                                    checkValue(kPart2) + "\n\n    Generated KCV        : " +
                                                    std::string(row.stk_kcv, 8) + "  \n\f")))
        << second;
    // When the first person prints, only one part is known, so the record cannot carry a KCV of
    // the whole STK.
    EXPECT_EQ(first.find("Generated KCV"), std::string::npos);
}

TEST_F(Stkadmin, APrintOnThePrinterLeavesNoWorkFileAndKeepsTheUsersFiles) {
    const StkPrinter printer(inst->root(), home, "Laser");
    // The user's files have the short names "1" and "2". A work file that took such a name in the
    // home directory would overwrite them, which the comparison of their contents at the end would
    // show.
    for (const char* f : {"1", "2"}) std::ofstream(home + "/" + f) << "mine " << f;
    CardReaderSim sim(inst->root(), {info("100001"), card(), ok("57")});
    std::vector<std::string> more = printer.env;
    more.push_back(com1(sim)[0]);
    // One person's print is enough for the printer path, so dialog 109 is cancelled afterwards;
    // the run then passes through dialog 105 as after each generation.
    guitest::GuiRun r = run("printer",
                            std::string(kTo109) + typePart(109, k109, kPart1, checkValue(kPart1)) +
                                "click 109 1\nexpect ask 3212\nanswer \"Yes\"\nexpect dialog 110\nclick 110 1\n"
                                "expect note 3214 within 30000\nexpect closed 110\n"
                                "click 109 2\nexpect closed 109\nexpect dialog 105\nclick 105 2\nexpect closed 105\n" +
                                kEnd,
                            more);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // One document in the folder shows that the print really took place; without it, an absent
    // work file would prove nothing.
    EXPECT_EQ(printer.documents(), 1u);
    EXPECT_EQ(namesIn(home), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(slurp(home + "/1"), "mine 1");
    EXPECT_EQ(slurp(home + "/2"), "mine 2");
}

}  // namespace
