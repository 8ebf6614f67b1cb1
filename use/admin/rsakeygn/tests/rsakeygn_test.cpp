// rsakeygn in a running instance: the generation of a new RSA key on the
// simulated card reader (pseudo-terminal QRX_COM1), the date on the reader's
// row and its archived certificates, and the texts of its message helpers.
// One instance serves the suite.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "testsupport/cardreader.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using zibol::test::CardReaderSim;

// Drives the program through scripted dialogs against a simulated card reader and then checks the
// commands sent, the user log, the trace and the database. SetUpTestSuite starts the instance
// once; SetUp puts the same two readers and one certificate into the tables before each test. Each
// test prepares the reader's replies first and passes the simulated device to the run. The cases
// are refusal, a full generation, and a retry after an error status.
const char kEnd[] = "close 101\nexpect end\n";

// Built in UTC like the program's own date; local time could differ by a day.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char s[32];
    std::snprintf(s, sizeof s, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    return s;
}

class Rsakeygn : public zovtest::ZovRunning<Rsakeygn> {
public:
    static constexpr const char* kProgram = "rsakeygn";

protected:
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        startSuite({"rsakeygn"}, {"hold=1101"});
        // A suite that failed or was skipped has no instance to connect to, so the SQL start is
        // left out.
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The instance outlives a single test, so dates and archived certificates of the one
        // before must go.
        ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1", "DELETE FROM QRXUSECV"}), "");
        // RDR2 has the lower number, so the table walk meets it first.
        addReader("RDR2", "000013");
        addReader("RDR1", "000014");
        cv_tab2_s c{};
        std::memcpy(c.cv_dest, "BANKBEBB", 8);
        std::memcpy(c.cv_id_1, "2606", 4);
        std::memcpy(c.cv_id_2, "0001", 4);
        // The certificate belongs to 000014, which is RDR1, the reader preselected in the dialog.
        std::memcpy(c.cv_rdr_no, "000014", 6);
        // Starts as 3 with "valid", so that "5 archived" can only come from the run.
        c.cv_status = 3;
        std::strcpy(c.cv_status_text, "valid");
        ASSERT_EQ(insert_cv(&c), 0);
    }
    static void addReader(const char* name, const char* id) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, id, 6);
        // Pads to the fixed width: eight blanks are added and the first 8 characters taken, so
        // "RDR1" becomes RDR1 and four blanks.
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        // An old date, 1 January 2000, makes an update visible.
        std::memcpy(r.rdr_ref_5, "010100  ", 8);
        // Both readers share port 1, so only the number in the reply tells them apart.
        r.com_port = 1;
        r.line_speed = 9600;
        r.line_params[0] = 8;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    static std::string rsaDate(const char* name) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        get_rdr_1(&r);
        term_rdr();
        return std::string(r.rdr_ref_5, 6);
    }
    static std::string cvState() {
        cv_tab2_s c{};
        // Reads a single row, which is enough as SetUp inserts one certificate; an empty result
        // means that none was read.
        long sql = get_cv_ALL(&c);
        std::string out = sql == 0 ? std::to_string(c.cv_status) + " " + c.cv_status_text : "";
        term_cv();
        return out;
    }
    // Points the program's first serial port to the simulated device for this run.
    static std::vector<std::string> com1(const CardReaderSim& sim) { return {"QRX_COM1=" + sim.device()}; }
    static std::vector<std::string> codes(CardReaderSim& sim) {
        std::vector<std::string> out;
        // The first two characters are the command code; the rest of the command is not compared.
        for (const std::string& c : sim.commands()) out.push_back(c.substr(0, 2));
        return out;
    }
};

// Covers the two ways to end without a key: the answer No, and a reader whose number differs from
// the chosen row.
TEST_F(Rsakeygn, NoDoesNotContactTheReaderAndAnotherReaderIsRefused) {
    {
        CardReaderSim sim(inst->root(), {CardReaderSim::line("10", "000014", "00", {})});
        // RDR1 is expected first and selected although RDR2 has the lower number, which shows that
        // the list does not follow the reader numbers.
        const std::string d102 = shot("rsakeygn102");
        guitest::GuiRun r = run("no", "expect window 101\nmenu 101 1001\nexpect dialog 102\n"
                                      "expect list 102 6 line 0 \"RDR1\"\nexpect list 102 6 selected 0\n"
                                      "expect text 102 8 \"000014\"\nscreenshot 102 \"" + d102 + "\"\n"
                                      "click 102 1\nexpect ask 3151\nanswer \"No\"\nexpect closed 102\n" +
                                          std::string(kEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(zovtest::checkPicture(d102, 400, 200), "");
        // No command at all may arrive, not even the request for the reader's number.
        EXPECT_TRUE(sim.commands().empty());
    }
    // The reader answers as 000013 while the dialog has RDR1 with 000014 selected.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("10", "000013", "00", {})});
    guitest::GuiRun r = run("other", "expect window 101\nmenu 101 1001\nexpect dialog 102\nclick 102 1\n"
                                     "expect ask 3151\nanswer \"Yes\"\nexpect note \"Follow the instructions of the card reader.\"\n"
                                     "expect error 3153 within 30000\nexpect dialog 102\nclick 102 2\n"
                                     "expect closed 102\n" + std::string(kEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("The selected card reader is not connected to the workstation."), std::string::npos);
    // Only 10 was sent: the program stopped at the comparison, before it read a card or asked for
    // a key with 60.
    EXPECT_EQ(codes(sim), std::vector<std::string>{"10"});
}

TEST_F(Rsakeygn, AGenerationDatesTheReaderAndArchivesItsCertificates) {
    // One reply for each of the three requests, all with status 00; field 17 of the second holds
    // the card number.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("10", "000014", "00", {}),
                                     CardReaderSim::line("11", "000014", "00", {{16, "1"}, {17, "8932010000101001"}}),
                                     CardReaderSim::line("60", "000014", "00", {})});
    guitest::GuiRun r = run("card", "expect window 101\nmenu 101 1001\nexpect dialog 102\nclick 102 1\n"
                                    "expect ask 3151\nanswer \"Yes\"\nexpect note \"Follow the instructions of the card reader.\"\n"
                                    "expect note \"The card reader generated the new RSA key.\" within 30000\n"
                                    "expect closed 102\n" + std::string(kEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // An informational text loses its id; an error text keeps it.
    EXPECT_EQ(r.transcript.find("QRX3154I"), std::string::npos) << r.transcript;
    // The order matters: identity first, then the card, then the generation.
    EXPECT_EQ(codes(sim), (std::vector<std::string>{"10", "11", "60"}));
    // The log groups the card number 8932010000101001 by 6, 5, 4 and 1 digits.
    EXPECT_TRUE(waitUserLog("Generated RSA Key with ICC 893201 00001 0100 1 on SCR 000014"))
        << ::testing::PrintToString(userLog());
    // The date replaces the 010100 written by SetUp.
    EXPECT_EQ(rsaDate("RDR1"), today());
    EXPECT_EQ(cvState(), "5 archived");
}

TEST_F(Rsakeygn, WithoutACardOrWithAnErrorStatusTheTextsSaySo) {
    // The card request fails with 2A in both attempts. The first reply to 60 is the error 2B,
    // given once; the next one is 00, so the second attempt succeeds.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("10", "000014", "00", {}),
                                     CardReaderSim::line("11", "000014", "2A", {}),
                                     CardReaderSim::line("60", "000014", "2B", {}, "once"),
                                     CardReaderSim::line("60", "000014", "00", {})});
    // Both attempts run in the same dialog, which must stay open after error 3153 and close after
    // the success.
    guitest::GuiRun r = run("nocard", "expect window 101\nmenu 101 1001\nexpect dialog 102\nclick 102 1\n"
                                      "expect ask 3151\nanswer \"Yes\"\nexpect note \"Follow the instructions of the card reader.\"\n"
                                      "expect note \"The data of the chip card could not be read\" within 30000\nexpect error \"QRX3153E\"\nexpect dialog 102\n"
                                      "click 102 1\nexpect ask 3151\nanswer \"Yes\"\nexpect note \"Follow the instructions of the card reader.\"\n"
                                      "expect note \"The data of the chip card could not be read\" within 30000\nexpect note \"The card reader generated the new RSA key.\"\nexpect closed 102\n" +
                                          std::string(kEnd),
                              com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Left by the failed first attempt, whose error status is logged with its id.
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("QRX3101E"), std::string::npos);
    // Without card data the entry names only the reader, and the generation still counts.
    EXPECT_TRUE(waitUserLog("Generated RSA Key on SCR 000014")) << ::testing::PrintToString(userLog());
    EXPECT_EQ(rsaDate("RDR1"), today());
}

}  // namespace
