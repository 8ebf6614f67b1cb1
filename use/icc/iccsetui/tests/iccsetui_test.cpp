// iccsetui in a running instance: the set list window 101 with its lines,
// the menu items each state offers, the rights, the activation of due sets,
// and the choice of the card reader (also in iccardui). One instance serves
// the suite.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/cardreader.h"
#include "usereqs/netmsgs.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

const char kCloseAndEnd[] = "close 101\nexpect end\n";
const char kHead3[] = "                                                                  USOF    UKMO    USER";
const char kHead1[] = "Set     Status              Usage     Destination   Order Date    Cards   Cards   Cards";

std::string line(const std::string& set, const std::string& status, const std::string& usage, const std::string& dest,
                 const std::string& date, const std::string& k0, const std::string& k2, const std::string& k1) {
    char text[128];
    std::snprintf(text, sizeof text, "%-2.2s      %-14.14s      %-4.4s      %-8.8s      %-8.8s      %2.2s      %2.2s      %2.2s",
                  set.c_str(), status.c_str(), usage.c_str(), dest.c_str(), date.c_str(), k0.c_str(), k2.c_str(),
                  k1.c_str());
    return text;
}

// The stored UTC date and time of now + offset seconds.
void stored(long offset, std::string* date, std::string* time) {
    const std::time_t when = std::time(nullptr) + offset;
    std::tm t{};
    gmtime_r(&when, &t);
    char d[32], h[32];
    std::snprintf(d, sizeof d, "%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    std::snprintf(h, sizeof h, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    *date = d;
    *time = h;
}

class Iccsetui : public zovtest::ZovRunning<Iccsetui> {
public:
    static constexpr const char* kProgram = "iccsetui";

protected:
    static void SetUpTestSuite() {
        startSuite({"iccsetui", "iccardui"}, {"hold=1001,1002,1701"}, zovtest::zovSendQueue);
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCSET", "DELETE FROM QRXICCCARD", "DELETE FROM TPZRDRTAB1",
                                "DELETE FROM TPZDESTTAB1"}),
                  "");
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE IN ('API_OUT', 'USESEND')").execute();
        c.close();
        for (const char* d : {"ABCDEFGH", "ABCDEFG0"}) {
            dest_tab1_s dest{};
            std::memcpy(dest.dest, d, 8);
            std::memcpy(dest.emitting_lt, d, 8);
            std::memcpy(dest.emitting_lt + 8, "AXXX", 4);
            ASSERT_EQ(insert_dest(&dest), 0);
        }
        stamp = 0;
    }
    static void addReader(const char* type, const char* name, const char* id) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, type, 3);
        std::memcpy(r.rdr_no, id, 6);
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        r.com_port = 1;
        r.line_speed = 9600;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    void addSet(const std::string& set, const std::string& status, const std::string& dest, const std::string& actDate = "",
                const std::string& actTime = "", const std::string& k0 = "1", const std::string& k2 = "0",
                const std::string& k1 = "2") {
        char last[32];
        std::snprintf(last, sizeof last, "2024-01-02-10.00.00.%06d", ++stamp);
        // The library stores the status blank-padded to its 15 characters.
        const std::string padded = (status + std::string(15, ' ')).substr(0, 15);
        ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCSET (SETID, STATUS, DEST, ORDERDATE, ACTDATE, ACTTIME, CARDSKIND0, "
                                "CARDSKIND2, CARDSKIND1, LASTCHANGE) VALUES ('" + set + "', '" + padded + "', '" + dest +
                                "', '01-02-24', '" + actDate + "', '" + actTime + "', '" + k0 + "', '" + k2 + "', '" +
                                k1 + "', '" + last + "')"}),
                  "");
    }
    int stamp = 0;

    // The 16 digits of a card number with its Luhn check digit.
    static std::string card(const std::string& fifteen) { return fifteen + luhn_code(fifteen.c_str()); }
    static std::string shown(const std::string& d) {
        return d.substr(0, 6) + " " + d.substr(6, 5) + " " + d.substr(11, 4) + " " + d.substr(15, 1);
    }
    // The rows of a table, one text per row of the columns given.
    static std::vector<std::string> rows(const std::string& query) {
        std::vector<std::string> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
        {
            rdx::Statement st(c, query);
            if (st.open() == 0) {
                while (st.fetch() == 0) {
                    std::string v;
                    st.columnText(1, &v);
                    out.push_back(v);
                }
                st.close();
            }
        }
        c.close();
        return out;
    }
    // The administrative messages sent so far.
    static std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const char* q : {"USESEND", "API_OUT"})
            for (const zovtest::Stored& m : zovtest::queueRows(q)) out.push_back(m.text);
        return out;
    }
    static std::string today(char sep = '-') {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        gmtime_r(&now, &t);
        char d[32];
        std::snprintf(d, sizeof d, "%02d%c%02d%c%02d", t.tm_mon + 1, sep, t.tm_mday, sep, t.tm_year % 100);
        return d;
    }
};

TEST_F(Iccsetui, TheListShowsEachSetAndOffersTheCommandsOfItsState) {
    addReader("SCR", "RDRONE", "100001");
    addSet("01", "ORDERED", "ABCDEFG0");
    addSet("  ", "ORDERED", "ABCDEFGH");
    addSet("02", "IN_STOCK", "ABCDEFGH", "", "", "1", "3", "12");
    addSet("03", "AVAILABLE", "ABCDEFGH");
    addSet("04", "PREVIOUS", "ABCDEFGH");
    addSet("05", "CURRENT", "ABCDEFGH");
    addSet("06", "OBSOLETE", "ABCDEFGH");
    const std::string picture = shot("iccsetui101");
    std::string script = "expect window 101\nexpect text 101 3 \"" + std::string(kHead3) + "\"\n"
                         "expect text 101 1 \"" + kHead1 + "\"\nexpect list 101 2 count 7\n"
                         "expect list 101 2 line 0 \"" + line("01", "ORDERED", "TEST", "ABCDEFG0", "01-02-24", "01", "00", "02") + "\"\n"
                         "expect list 101 2 line 1 \"" + line("", "ORDERED", "LIVE", "ABCDEFGH", "01-02-24", "01", "00", "02") + "\"\n"
                         "expect list 101 2 line 2 \"" + line("02", "IN_STOCK", "LIVE", "ABCDEFGH", "01-02-24", "01", "03", "12") + "\"\n"
                         "screenshot 101 \"" + picture + "\"\n";
    // Line, then the items 1007 to 1010 and 1013 as enabled (e) or disabled (d).
    const struct {
        int line;
        const char* items;
    } states[] = {{0, "eddde"}, {1, "eddde"}, {2, "dedde"}, {3, "ddede"}, {4, "ddede"}, {5, "ddded"}, {6, "dddde"}};
    const long items[] = {1007, 1008, 1009, 1010, 1013};
    for (const auto& s : states) {
        script += "select 101 2 " + std::to_string(s.line) + "\n";
        for (int i = 0; i < 5; ++i) {
            const bool want = s.items[i] == 'e';
            script += "expect menu 101 " + std::to_string(items[i]) + (want ? " enabled\n" : " disabled\n");
        }
        script += "expect menu 101 1011 enabled\nexpect menu 101 1012 enabled\nexpect menu 101 1004 enabled\n";
    }
    guitest::GuiRun r = run("list", script + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 740, 380), "");
}

TEST_F(Iccsetui, WithoutAReaderOrSetsTheirCommandsStayOff) {
    guitest::GuiRun r = run("nosets", "expect note 3400\nexpect window 101\nexpect list 101 2 count 0\n"
                                      "expect menu 101 1001 disabled\nexpect menu 101 1005 disabled\n"
                                      "expect menu 101 1004 disabled\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    addSet("02", "IN_STOCK", "ABCDEFGH");
    addSet("05", "CURRENT", "ABCDEFGH");
    r = run("noreader", "expect note 3400\nexpect window 101\nexpect menu 101 1008 disabled\nselect 101 2 1\n"
                        "expect menu 101 1010 disabled\nexpect menu 101 1013 disabled\nexpect menu 101 1004 disabled\n" +
                            std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, AUserWithTheActivationRightAloneGets4024ForTheOtherCommands) {
    addReader("SCR", "RDRONE", "100001");
    addSet("02", "IN_STOCK", "ABCDEFGH");
    addSet("03", "AVAILABLE", "ABCDEFGH");
    startUfm({"hold=1002"});
    guitest::GuiRun r = run("only1002", "expect window 101\nmenu 101 1003\nexpect error 4024\n"
                                        "menu 101 1008\nexpect error 4024\nmenu 101 1013\nexpect error 4024\n"
                                        "select 101 2 1\nmenu 101 1009\nmenu 101 1012\nexpect error 4024\n"
                                        "menu 101 1006\nexpect list 101 2 count 2\n" + std::string(kCloseAndEnd));
    startUfm({"hold=1001,1002,1701"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(guitest::countLines(r.transcript, "error \"QRX4024E"), 4) << r.transcript;
}

TEST_F(Iccsetui, ADueActivationMakesTheSetCurrentAndMovesTheOthersOn) {
    addReader("SCR", "RDRONE", "100001");
    std::string past, pastTime, future, futureTime;
    stored(-60, &past, &pastTime);
    stored(3600, &future, &futureTime);
    addSet("04", "PREVIOUS", "ABCDEFGH");
    addSet("05", "CURRENT", "ABCDEFGH");
    addSet("07", "PENDING ACTIVE", "ABCDEFGH", past, pastTime);
    addSet("08", "PENDING ACTIVE", "ABCDEFG0", future, futureTime);
    // The workstation runs five hours west of UTC: the stored times are UTC.
    guitest::GuiRun r = run("due", "expect window 101\nexpect list 101 2 count 4\n"
                                   "expect list 101 2 contains \"07      CURRENT\"\n"
                                   "expect list 101 2 contains \"05      PREVIOUS\"\n"
                                   "expect list 101 2 contains \"04      OBSOLETE\"\n"
                                   "expect list 101 2 contains \"08      PENDING ACTIVE\"\n" + std::string(kCloseAndEnd),
                            std::vector<std::string>{"TZ=EST5"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;

    // A PREVIOUS set activated again: the CURRENT one becomes PREVIOUS, none OBSOLETE.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCSET"}), "");
    addSet("04", "PENDING ACTIVE", "ABCDEFGH", past, pastTime);
    addSet("05", "CURRENT", "ABCDEFGH");
    r = run("again", "expect window 101\nexpect list 101 2 contains \"04      CURRENT\"\n"
                     "expect list 101 2 contains \"05      PREVIOUS\"\nexpect list 101 2 lacks \"OBSOLETE\"\n" +
                         std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, OfTwoSecureCardReadersTheOperatorChoosesOne) {
    addReader("SCR", "RDRTWO", "100002");
    addReader("BCR", "RDRBCR", "100003");
    addReader("SCR", "RDRONE", "100001");
    addSet("02", "IN_STOCK", "ABCDEFGH");
    const std::string picture = shot("iccsetui111");
    guitest::GuiRun r = run("choice", "expect dialog 111\nexpect list 111 10 count 2\n"
                                      "expect list 111 10 line 0 \"RDRONE\"\nexpect list 111 10 line 1 \"RDRTWO\"\n"
                                      "expect text 111 12 \"100001\"\nscreenshot 111 \"" + picture + "\"\n"
                                      "select 111 10 \"RDRTWO\"\nexpect text 111 12 \"100002\"\nclick 111 1\n"
                                      "expect closed 111\nexpect window 101\nexpect menu 101 1008 enabled\n" +
                                          std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 400, 260), "");
    // Cancel ends the program before the list is filled.
    r = run("cancel", "expect dialog 111\nclick 111 2\nexpect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("list 101 2"), std::string::npos) << r.transcript;
    // The card program chooses in its dialog 105.
    r = run("iccardui", "choice105", "expect dialog 105\nexpect list 105 10 count 2\nexpect text 105 11 \"100001\"\n"
                                     "click 105 1\nexpect closed 105\nexpect window 101\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // One reader is taken without a dialog; none gives the card program's note.
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1 WHERE RDRNO <> '100001'"}), "");
    r = run("single", "expect window 101\nexpect menu 101 1008 enabled\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("dialog 111"), std::string::npos);
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1"}), "");
    r = run("iccardui", "none105", "expect note 3350\nexpect window 101\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, SetsOrderedBetweenCountAndWalkWaitForTheNextRefresh) {
    addSet("01", "ORDERED", "ABCDEFGH");
    addSet("02", "ORDERED", "ABCDEFGH");
    addSet("03", "ORDERED", "ABCDEFGH");
    guitest::GuiProcess p = guitest::startGui(zibol::test::helperPath("iccsetui_undercount"), {}, inst->root(),
                                              "undercount",
                                              "expect note 3400\nexpect window 101\nexpect list 101 2 count 2\n"
                                              "key 101 0 F5\nexpect list 101 2 count 2\n" + std::string(kCloseAndEnd),
                                              env());
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, AFailingCountAtTheStartEndsTheProgram) {
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCSET RENAME TO QRXICCSETX"}), "");
    guitest::GuiRun r = run("nocount", "expect note 3400\nexpect error 4003\nexpect end\n");
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCSETX RENAME TO QRXICCSET"}), "");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, SetsAreOrderedWithTheirCardCounts) {
    const std::string picture = shot("iccsetui102");
    guitest::GuiRun r = run("order",
                            "expect note 3400\nexpect window 101\nmenu 101 1003\nexpect dialog 102\n"
                            "select 102 9 \"ABCDEFG0\"\nexpect text 102 22 \"TEST\"\n"
                            "select 102 9 \"ABCDEFGH\"\nexpect text 102 22 \"LIVE\"\n"
                            "type 102 14 \"2\"\ntype 102 16 \"1\"\ntype 102 24 \"3\"\n"
                            "expect text 102 20 \"3\"\nexpect text 102 26 \"9\"\n"
                            // A letter and a third digit beep and put the text back.
                            "type 102 11 \"1x\"\nexpect text 102 11 \"1\"\ntype 102 11 \"22\"\n"
                            "expect text 102 11 \"12\"\n"
                            "screenshot 102 \"" + picture + "\"\n"
                            "click 102 1\nexpect closed 102\nexpect list 101 2 count 3\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 2) << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(picture, 520, 330), "");
    EXPECT_EQ(rows("SELECT SETID || '|' || STATUS || '|' || DEST || '|' || ORDERDATE || '|' || CARDSKIND0 || CARDSKIND2 "
                   "|| CARDSKIND1 FROM QRXICCSET"),
              std::vector<std::string>(3, "  |ORDERED        |ABCDEFGH|" + today() + "|1   2 "));
    int logs = 0;
    zibol::test::waitUntil(
        [&] {
            logs = 0;
            for (const std::string& row : userLog())
                logs += row.find("Added ICC Set to CBT for destination ABCDEFGH") != std::string::npos;
            return logs == 3;
        },
        30s);
    EXPECT_EQ(logs, 3);
}

TEST_F(Iccsetui, AnOrderIsRefusedUntilItIsComplete) {
    std::string yesterday;
    {
        const std::time_t t0 = std::time(nullptr) - 86400;
        std::tm t{};
        gmtime_r(&t0, &t);
        yesterday = std::to_string(t.tm_mday);
    }
    guitest::GuiRun r = run("refusals",
                            "expect note 3400\nexpect window 101\nmenu 101 1003\nexpect dialog 102\n"
                            "click 102 1\nexpect note 3435\nselect 102 9 \"ABCDEFGH\"\n"
                            "type 102 14 \"2\"\ntype 102 16 \"1\"\nclick 102 1\nexpect note 3436\n"
                            "type 102 24 \"1\"\nsettext 102 16 \"0\"\nclick 102 1\nexpect note 3436\n"
                            "settext 102 16 \"1\"\nsettext 102 7 \"" + yesterday + "\"\nclick 102 1\n"
                            "expect note 3430\nexpect dialog 102\nclick 102 2\nexpect closed 102\n" +
                                std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(rows("SELECT DEST FROM QRXICCSET").empty());
    // The second set cannot be added: 4003 and 3438, the first stays.
    guitest::GuiProcess failing = guitest::startGui(zibol::test::helperPath("iccsetui_addfail"), {}, inst->root(), "addfail",
            "expect note 3400\nexpect window 101\nmenu 101 1003\nexpect dialog 102\nselect 102 9 \"ABCDEFGH\"\n"
            "type 102 14 \"2\"\ntype 102 16 \"1\"\ntype 102 24 \"2\"\nclick 102 1\nexpect error 4003\n"
            "expect error 3438\nexpect dialog 102\nclick 102 2\nexpect closed 102\n" + std::string(kCloseAndEnd), env());
    r = guitest::finishGui(failing, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("SELECT DEST FROM QRXICCSET").size(), 1u);
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZDESTTAB1"}), "");
    r = run("nodest", "expect note 3400\nexpect window 101\nmenu 101 1003\nexpect note 3414\nexpect dialog 102\n"
                      "click 102 2\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, ASetIsTakenOverFromItsCards) {
    addReader("SCR", "RDRONE", "100001");
    const std::string first = "8932010000101001", second = card("893201000010101");
    const auto reply = [](const std::string& type, const std::string& digits, const std::string& options) {
        return zibol::test::CardReaderSim::line("11", "100001", "00",
                                                {{16, type + digits}, {34, "012006001001"}}, options);
    };
    zibol::test::CardReaderSim sim(inst->root(), {reply("1", first, "once"), reply("1", second, "once"),
                                                  reply("1", second, "once"),
                                                  zibol::test::CardReaderSim::line("11", "100001", "12", {})});
    ASSERT_FALSE(sim.device().empty());
    const std::vector<std::string> com1 = {"QRX_COM1=" + sim.device()};
    const std::string picture = shot("iccsetui103");
    const std::string open = "expect window 101\nmenu 101 1004\nexpect ask 3424\nanswer \"OK\"\nexpect dialog 103\n";
    guitest::GuiRun r = run("read1", open + "expect text 103 5 \"01\"\nexpect text 103 9 \"893201\"\n"
                                            "expect text 103 10 \"00001\"\nexpect text 103 11 \"0100\"\n"
                                            "expect text 103 12 \"1\"\nexpect text 103 14 \"USER\"\n"
                                            "expect enabled 103 7\nselect 103 7 \"ABCDEFGH\"\n"
                                            "screenshot 103 \"" + picture + "\"\nclick 103 1\n"
                                            "expect note 3416\nexpect closed 103\nexpect list 101 2 count 1\n" +
                                                std::string(kCloseAndEnd),
                            com1);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 460, 250), "");
    EXPECT_EQ(rows("SELECT SETID || '|' || DEST || '|' || ORDERDATE || '|' || CARDSKIND0 || CARDSKIND2 || CARDSKIND1 "
                   "FROM QRXICCSET"),
              std::vector<std::string>{"01|ABCDEFGH|00-00-" + today().substr(6) + "|0 0 1 "});
    EXPECT_EQ(rows("SELECT CARDNO || '|' || CARDKIND || '|' || CARDINFO1 || CARDINFO4 FROM QRXICCCARD"),
              std::vector<std::string>{shown(first) + "|USER|012S"});
    EXPECT_TRUE(waitUserLog("Read ICC " + first));
    // The second card of the set: its destination is fixed, the count raised.
    r = run("read2", open + "expect disabled 103 7\nexpect text 103 7 \"ABCDEFGH\"\nclick 103 1\n"
                            "expect note 3416\nexpect closed 103\n" + std::string(kCloseAndEnd),
            com1);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("SELECT CARDSKIND1 FROM QRXICCSET"), std::vector<std::string>{"2 "});
    // The same card again changes nothing; an empty reader closes the dialog.
    r = run("read3", open + "click 103 1\nexpect note 3417\nexpect dialog 103\nclick 103 2\nexpect closed 103\n" +
                         "menu 101 1004\nexpect ask 3424\nanswer \"OK\"\nexpect error 3415\nexpect closed 103\n" +
                         std::string(kCloseAndEnd),
            com1);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("SELECT CARDSKIND1 FROM QRXICCSET"), std::vector<std::string>{"2 "});
    EXPECT_EQ(rows("SELECT CARDNO FROM QRXICCCARD").size(), 2u);
}

TEST_F(Iccsetui, ADeliveryIsAcknowledgedWithItsCardsInOneUnit) {
    addSet("  ", "ORDERED", "ABCDEFGH", "", "", "1", "0", "2");
    const std::string usof = card("893201000010100"), user1 = card("893201000010101"), user2 = card("893201000010102");
    const std::string picture = shot("iccsetui106");
    const std::string go = inst->root() + "/ack.go", again = inst->root() + "/ack.again";
    std::string script =
        "expect note 3400\nexpect window 101\nmenu 101 1007\nexpect dialog 106\nexpect text 106 11 \"893201\"\n"
        "type 106 12 \"00001\"\nexpect text 106 20 \"00001\"\nexpect text 106 28 \"00001\"\n"
        "type 106 13 \"01x00\"\nexpect text 106 13 \"0100\"\nexpect text 106 29 \"0100\"\n"
        "click 106 15\nexpect note 3434\n"
        "type 106 14 \"" + std::string(1, static_cast<char>('0' + (usof[15] - '0' + 1) % 10)) + "\"\n"
        "click 106 15\nexpect note 3412\n"
        "settext 106 14 \"" + usof.substr(15) + "\"\nclick 106 15\nexpect list 106 17 count 1\n"
        "expect text 106 14 \"\"\nexpect text 106 13 \"01\"\n"
        "settext 106 29 \"0101\"\nsettext 106 30 \"" + user1.substr(15) + "\"\nclick 106 31\n"
        "settext 106 29 \"0101\"\nsettext 106 30 \"" + user1.substr(15) + "\"\nclick 106 31\nexpect note 3417\n"
        "click 106 1\nexpect note 3428\ntype 106 5 \"12345\"\nclick 106 1\nexpect note 3428\n"
        "type 106 5 \"6\"\nclick 106 1\nexpect note 3429\n"
        "settext 106 29 \"0101\"\nsettext 106 30 \"" + user2.substr(15) + "\"\n"
        "settext 106 29 \"0102\"\nsettext 106 30 \"" + user2.substr(15) + "\"\nclick 106 31\nexpect list 106 33 count 2\n"
        "screenshot 106 \"" + picture + "\"\n"
        // The second USER card is put into the card table meanwhile: nothing is recorded.
        "waitfile \"" + go + "\" within 30000\nclick 106 1\nexpect ask 3431\nanswer \"No\"\nexpect error 4003\n"
        "waitfile \"" + again + "\" within 30000\nclick 106 1\nexpect ask 3431\nanswer \"Yes\"\nexpect note 3433 within 30000\n"
        "expect closed 106\nexpect list 101 2 contains \"IN_STOCK\"\n" + std::string(kCloseAndEnd);
    guitest::GuiProcess p = start("ack", script);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("screenshot 106") != std::string::npos; }, 60s))
        << p.transcript();
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" +
                            shown(user2) + "', '01', 'ABCDEFGH', 'USER', '2024-01-01-00.00.00.000001')"}),
              "");
    guitest::writeText(go, "");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect error 4003") != std::string::npos; },
                                       60s))
        << p.transcript();
    EXPECT_EQ(rows("SELECT STATUS FROM QRXICCSET"), std::vector<std::string>{"ORDERED        "});
    EXPECT_EQ(rows("SELECT CARDNO FROM QRXICCCARD"), std::vector<std::string>{shown(user2)});
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD"}), "");
    guitest::writeText(again, "");
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 640, 520), "");
    EXPECT_EQ(rows("SELECT SETID || '|' || STATUS || '|' || RECEIPTVAL || '|' || RECEIPTDATE || '|' || USOFCARD FROM "
                   "QRXICCSET"),
              std::vector<std::string>{"01|IN_STOCK       |123456|" + today() + "|" + shown(usof)});
    EXPECT_EQ(rows("SELECT CARDNO || CARDKIND FROM QRXICCCARD ORDER BY CARDNO"),
              (std::vector<std::string>{shown(usof) + "USOF", shown(user1) + "USER", shown(user2) + "USER"}));
    std::vector<std::string> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = sent()).empty(); }, 30s));
    EXPECT_NE(out[0].find("{220:123456}{221:" + shown(usof) + "}{221:" + shown(user1) + "}{221:" + shown(user2) + "}"),
              std::string::npos)
        << out[0];
    EXPECT_TRUE(waitUserLog("Confirm delivery of ICC Set 01 for destination ABCDEFGH"));
}

TEST_F(Iccsetui, ASetIsActivatedWithItsUsofCard) {
    const std::string usof = card("893201000010100"), user = card("893201000010101");
    addSet("01", "AVAILABLE", "ABCDEFGH");
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET USOFCARD = '" + shown(usof) + "'",
                            "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" + shown(usof) +
                                "', '01', 'ABCDEFGH', 'USOF', '2024-01-01-00.00.00.000001')",
                            "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" + shown(user) +
                                "', '01', 'ABCDEFGH', 'USER', '2024-01-01-00.00.00.000002')"}),
              "");
    const std::string picture = shot("iccsetui108");
    guitest::GuiRun r = run("activate",
                            "expect note 3400\nexpect window 101\nmenu 101 1009\nexpect dialog 108\n"
                            "expect text 108 13 \"893201\"\nexpect text 108 15 \"0100\"\n"
                            "expect text 108 16 \"" + usof.substr(15) + "\"\nexpect text 108 18 \"ABCDEFGH\"\n"
                            "screenshot 108 \"" + picture + "\"\n"
                            "settext 108 15 \"0101\"\nsettext 108 16 \"" + user.substr(15) + "\"\nclick 108 1\n"
                            "expect note 3441\n"
                            "settext 108 15 \"0100\"\nsettext 108 16 \"" + std::string(1, static_cast<char>('0' + (usof[15] - '0' + 1) % 10)) + "\"\n"
                            "click 108 1\nexpect note 3412\nsettext 108 16 \"" + usof.substr(15) + "\"\n"
                            "settext 108 5 \"2024\"\nsettext 108 6 \"13\"\nsettext 108 7 \"1\"\nclick 108 1\n"
                            "expect note 3409\nsettext 108 6 \"1\"\nsettext 108 9 \"25\"\nclick 108 1\nexpect note 3409\n"
                            "settext 108 9 \"9\"\nsettext 108 10 \"5\"\nsettext 108 11 \"0\"\nclick 108 1\n"
                            "expect ask 3442\nanswer \"Yes\"\nexpect note 3440 within 30000\nexpect closed 108\n"
                            // The activation lies in the past: the refresh made it current.
                            "expect list 101 2 contains \"CURRENT\"\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 520, 260), "");
    EXPECT_EQ(rows("SELECT ACTDATE || '|' || ACTTIME FROM QRXICCSET"), std::vector<std::string>{"01-01-24|090500"});
    std::vector<std::string> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = sent()).empty(); }, 30s));
    EXPECT_NE(out[0].find("ACTIVATE ICC SET REQUEST"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("01/01/24"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("09:05"), std::string::npos) << out[0];
    EXPECT_TRUE(waitUserLog("Activated ICC Set 01 (destination: ABCDEFGH)"));
    // "No": recorded without a request.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET STATUS = 'PREVIOUS       '"}), "");
    const size_t before = sent().size();
    r = run("activateno", "expect note 3400\nexpect window 101\nmenu 101 1009\nexpect dialog 108\n"
                          "settext 108 5 \"2069\"\nclick 108 1\nexpect ask 3442\nanswer \"No\"\nexpect note 3440\n"
                          "expect closed 108\nexpect list 101 2 contains \"PENDING ACTIVE\"\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(sent().size(), before);
}

// The printer folder Laser as the operator's default printer, in a home
// directory without other files.
struct SetPrinter {
    std::string folder;
    std::vector<std::string> env;
    SetPrinter(const std::string& root, const std::string& home) {
        std::filesystem::remove_all(root + "/printers");
        folder = root + "/printers/Laser";
        std::filesystem::create_directories(folder);
        for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
        std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:Laser}}}";
        env = {"QRX_PRINTER=file:" + root + "/printers"};
    }
    size_t documents() const {
        size_t n = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder)) n += f.path().extension() == ".pdf";
        return n;
    }
};

std::string textOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Iccsetui, TheSetsArePrintedWithTheChosenFields) {
    addReader("SCR", "RDRONE", "100001");
    addSet("01", "ORDERED", "ABCDEFG0");
    addSet("02", "IN_STOCK", "ABCDEFGH", "", "", "1", "3", "12");
    const SetPrinter printer(inst->root(), home);
    std::ofstream(home + "/1") << "mine";
    std::ofstream(home + "/old.txt") << "old";
    std::string offs;
    for (int c = 8; c <= 14; ++c) offs += "click 105 " + std::to_string(c) + "\n";
    const std::string picture = shot("iccsetui105");
    guitest::GuiRun r = run("print",
                            "expect window 101\nexpect list 101 2 count 2\nmenu 101 1005\nexpect dialog 105\n"
                            "expect disabled 105 7\nscreenshot 105 \"" + picture + "\"\n" + offs +
                            "click 105 3\nfile \"" + home + "\" \"all.txt\"\nexpect note 3406\nexpect closed 105\n"
                            "menu 101 1005\nexpect dialog 105\nexpect unchecked 105 8\nexpect unchecked 105 14\n"
                            "click 105 8\nclick 105 12\n"
                            "click 105 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 4019\nanswer \"No\"\n"
                            "expect dialog 105\n"
                            "click 105 3\nfile \"" + home + "/none\" \"x.txt\"\nexpect error 4020\nexpect dialog 105\n"
                            "click 105 3\nfile fail\nexpect error 4000\nexpect dialog 105\nclick 105 4\n"
                            "expect closed 105\n"
                            "select 101 2 1\nmenu 101 1011\nexpect dialog 105\nexpect checked 105 8\n"
                            "click 105 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 4019\nanswer \"Yes\"\n"
                            "expect note 3406\nexpect closed 105\n"
                            "menu 101 1005\nexpect dialog 105\nclick 105 1\nexpect note 3406 within 30000\n"
                            "expect closed 105\n" + std::string(kCloseAndEnd),
                            printer.env);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 420, 310), "");
    const std::string all = textOf(home + "/all.txt");
    EXPECT_TRUE(std::regex_match(all, std::regex("ZIBOL - ICC Set Maintenance        Date: \\d\\d-\\d\\d-\\d{4}; "
                                                 "Time: \\d\\d:\\d\\d\n={76}\nICC Sets - details\n-{18}"
                                                 "\n\nSet number           : 01    "
                                                 "\n\nSet number           : 02    ")))
        << all;
    const std::string one = textOf(home + "/old.txt");
    const std::string body = "\n\nSet number           : 02\nStatus               : IN_STOCK"
                             "\nNumber of USOF cards : 1    ";
    EXPECT_EQ(one.substr(one.size() - std::min(one.size(), body.size())), body) << one;
    EXPECT_EQ(zovtest::count(one, "Set number"), 1u) << one;
    EXPECT_EQ(printer.documents(), 1u);
    EXPECT_EQ(textOf(home + "/1"), "mine");
    EXPECT_FALSE(std::filesystem::exists(home + "/2"));
}

}  // namespace
