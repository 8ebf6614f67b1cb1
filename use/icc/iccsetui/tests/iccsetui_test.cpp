// iccsetui in a running instance: the set list window 101 with its lines,
// the menu items each state offers, the rights, the activation of due sets,
// and the choice of the card reader (also in iccardui). One instance serves
// the suite.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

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
        startSuite({"iccsetui", "iccardui"}, {"hold=1001,1002,1701"});
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCSET", "DELETE FROM TPZRDRTAB1"}), "");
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

}  // namespace
