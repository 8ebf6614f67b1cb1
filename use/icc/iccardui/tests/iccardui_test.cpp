// iccardui in a running instance: the card list window 101 with its lines
// and the menu items each card offers, and the unblock and PIN change of a
// card on the simulated card reader (pseudo-terminal QRX_COM1). One instance
// serves the suite.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/cardreader.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::CardReaderSim;

const char kCloseAndEnd[] = "close 101\nexpect end\n";
const char kHead2[] = "Set  Destination   Set Status         ICC Number            ICC Type";
const char kHead3[] = "Primary User Name         ICC Status";
const char kCard[] = "893201 00001 0100 1";

std::string line(const std::string& set, const std::string& dest, const std::string& setStatus, const std::string& card,
                 const std::string& type, const std::string& user, const std::string& status) {
    char text[160];
    std::snprintf(text, sizeof text, "%-2.2s   %-8.8s   %-14.14s   %-19.19s   %-4.4s   %-20.20s   %-15.15s", set.c_str(),
                  dest.c_str(), setStatus.c_str(), card.c_str(), type.c_str(), user.c_str(), status.c_str());
    return text;
}

// The digits of a 19-character card number.
std::string digits(const std::string& card) {
    std::string d;
    for (char c : card)
        if (c != ' ') d += c;
    return d;
}

// A command 11 reply for the card of type ('0' USOF, '1' USER, '2' UKMO).
std::string inReader(char type, const std::string& card, const std::string& options = "once",
                     const std::string& pinUpdates = "05") {
    return CardReaderSim::line("11", "100001", "00", {{16, std::string(1, type) + digits(card)}, {48, pinUpdates}},
                               options);
}

class Iccardui : public zovtest::ZovRunning<Iccardui> {
public:
    static constexpr const char* kProgram = "iccardui";

protected:
    static void SetUpTestSuite() {
        startSuite({"iccardui"}, {"hold=1701"});
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCSET", "DELETE FROM QRXICCCARD", "DELETE FROM TPZRDRTAB1"}), "");
        n = 0;
    }
    static void addReader() {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, "100001", 6);
        std::memcpy(r.rdr_name, "RDRONE  ", 8);
        r.com_port = 1;
        r.line_speed = 9600;
        ASSERT_EQ(insert_rdr(&r), 0);
    }
    void addSet(const std::string& set, const std::string& status) {
        ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCSET (SETID, STATUS, DEST, ORDERDATE, CARDSKIND0, CARDSKIND2, "
                                "CARDSKIND1, LASTCHANGE) VALUES ('" + set + "', '" + (status + std::string(15, ' ')).substr(0, 15) +
                                "', 'ABCDEFGH', '01-02-24', '1', '0', '2', '2024-01-02-10.00.00.0000" + set + "')"}),
                  "");
    }
    void addCard(const std::string& card, const std::string& kind, const std::string& state, const std::string& holder = "") {
        char last[40];
        std::snprintf(last, sizeof last, "2024-01-02-10.00.00.%06d", ++n);
        ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, CARDSTATE, HOLDER, CARDINFO6, "
                                "LASTCHANGE) VALUES ('" + card + "', '" + card.substr(13, 2) + "', 'ABCDEFGH', '" + kind +
                                "', '" + state + "', '" + holder + "', '09', '" + last + "')"}),
                  "");
    }
    static std::vector<std::string> com1(const CardReaderSim& sim) { return {"QRX_COM1=" + sim.device()}; }
    static std::vector<std::string> codes(CardReaderSim& sim, size_t want) {
        std::vector<std::string> out;
        zibol::test::waitUntil([&] { return sim.commands().size() >= want; }, 10s);
        for (const std::string& c : sim.commands()) out.push_back(c.substr(0, 2));
        return out;
    }
    int n = 0;
};

TEST_F(Iccardui, TheListShowsEveryCardWithItsSetsStatus) {
    addReader();
    addSet("01", "PENDING ACTIVE");
    addCard(kCard, "USER", "IN_USE", std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"));
    addCard("893201 00001 0101 9", "USOF", "IN_STOCK");
    addCard("893201 00001 0200 7", "USER", "IN_STOCK");  // set 02 has no row
    const std::string picture = shot("iccardui101");
    guitest::GuiRun r = run("list", "expect window 101\nexpect text 101 2 \"" + std::string(kHead2) + "\"\n"
                                    "expect text 101 3 \"" + kHead3 + "\"\nexpect list 101 1 count 3\n"
                                    "expect list 101 1 line 0 \"" + line("01", "ABCDEFGH", "PENDING ACTIVE", kCard, "USER", "ABCDEFGHIJKLMNOPQRST", "IN_USE") + "\"\n"
                                    "expect list 101 1 line 2 \"" + line("02", "ABCDEFGH", "", "893201 00001 0200 7", "USER", "", "IN_STOCK") + "\"\n"
                                    "screenshot 101 \"" + picture + "\"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 840, 380), "");
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("from function read_set"), std::string::npos);
}

TEST_F(Iccardui, TheMenuFollowsTheCardAndTheReader) {
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE");
    addCard("893201 00001 0101 9", "USER", "OUT_OF_USE");
    addCard("893201 00001 0102 7", "UKMO", "IN_USE");
    // Line, then the items 1006 to 1011 as enabled (e) or disabled (d).
    const auto menus = [](int l, const char* items) {
        std::string s = "select 101 1 " + std::to_string(l) + "\n";
        for (int i = 0; i < 6; ++i)
            s += "expect menu 101 " + std::to_string(1006 + i) + (items[i] == 'e' ? " enabled\n" : " disabled\n");
        return s + "expect menu 101 1012 enabled\nexpect menu 101 1014 enabled\n";
    };
    guitest::GuiRun r = run("noreader", "expect note 3350\nexpect window 101\n" + menus(2, "dddded") + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    addReader();
    r = run("menus", "expect window 101\n" + menus(0, "eeeede") + menus(1, "dddddd") + menus(2, "eeeded") + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD"}), "");
    r = run("empty", "expect window 101\nexpect list 101 1 count 0\nexpect menu 101 1001 disabled\n"
                     "expect menu 101 1004 disabled\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccardui, ARefreshAfterALostCardSelectsLineZeroAndAFailingCountEndsTheStart) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE");
    addCard("893201 00001 0101 9", "USER", "IN_USE");
    const std::string go = inst->root() + "/refresh.go";
    guitest::GuiProcess p = start("refresh", "expect window 101\nselect 101 1 1\nwaitfile \"" + go + "\" within 30000\n"
                                             "key 101 0 F5\nexpect list 101 1 count 1\nexpect list 101 1 selected 0\n"
                                             // A list event with no line selected.
                                             "deselect 101 1 0\nexpect error 4000\n" +
                                                 std::string(kCloseAndEnd));
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("select 101 1 1") != std::string::npos; }, 60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD WHERE CARDNO = '893201 00001 0101 9'"}), "");
    guitest::writeText(go, "");
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCCARD RENAME TO QRXICCCARDX"}), "");
    r = run("nocount", "expect error 4003\nexpect end\n");
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCCARDX RENAME TO QRXICCCARD"}), "");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccardui, ACardIsUnblockedUnderItsSetsUsofKey) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE");
    {
        CardReaderSim sim(inst->root(), {});
        guitest::GuiRun r = run("no", "expect window 101\nmenu 101 1006\nexpect ask 3378\nanswer \"No\"\n" +
                                          std::string(kCloseAndEnd), com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_TRUE(sim.commands().empty());
    }
    {
        // A USOF card of the same set (another first group), then the card itself.
        CardReaderSim sim(inst->root(), {inReader('0', "123456 00001 0177 0"), CardReaderSim::line("30", "100001", "00", {}),
                                         inReader('1', kCard), CardReaderSim::line("35", "100001", "00", {}),
                                         inReader('1', kCard), CardReaderSim::line("31", "100001", "00", {})});
        guitest::GuiRun r = run("unblock", "expect window 101\nmenu 101 1006\nexpect ask 3378\nanswer \"Yes\"\n"
                                           "expect note 3380 within 30000\nexpect note 3375 within 30000\n" +
                                               std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find(kCard), std::string::npos);
        EXPECT_EQ(codes(sim, 6), (std::vector<std::string>{"11", "30", "11", "35", "11", "31"}));
        EXPECT_TRUE(waitUserLog("Unblocked ICC 893201 00001 0100 1")) << ::testing::PrintToString(userLog());
    }
}

TEST_F(Iccardui, OnlyTheSelectedCardIsUnblocked) {
    const auto unblocked = [] {
        size_t n = 0;
        for (const std::string& row : userLog()) n += row.find("Unblocked ICC") != std::string::npos;
        return n;
    };
    const size_t before = unblocked();
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE");
    {
        // The USOF card of another set: no key is loaded; "Yes" starts again.
        CardReaderSim sim(inst->root(), {inReader('0', "893201 00002 0200 5")});
        guitest::GuiRun r = run("otherset", "expect window 101\nmenu 101 1006\nexpect ask 3378\nanswer \"Yes\"\n"
                                            "expect ask 3374 within 30000\nanswer \"Yes\"\nexpect ask 3378\nanswer \"No\"\n" +
                                                std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("does not belong to the same set as the selcted card"), std::string::npos);
        EXPECT_EQ(codes(sim, 1), (std::vector<std::string>{"11"}));
    }
    {
        // Another card of the same set after note 3380: no unblock, the key erased.
        CardReaderSim sim(inst->root(), {inReader('0', "893201 00001 0101 9"), CardReaderSim::line("30", "100001", "00", {}),
                                         inReader('1', "893201 00001 0102 7"), CardReaderSim::line("31", "100001", "00", {})});
        guitest::GuiRun r = run("othercard", "expect window 101\nmenu 101 1006\nexpect ask 3378\nanswer \"Yes\"\n"
                                             "expect note 3380 within 30000\nexpect ask 3374 within 30000\nanswer \"No\"\n" +
                                                 std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("does not match the selected card"), std::string::npos);
        EXPECT_EQ(codes(sim, 4), (std::vector<std::string>{"11", "30", "11", "31"}));
    }
    {
        // The reader refuses the unblock: the key erased, its text shown.
        CardReaderSim sim(inst->root(), {inReader('0', "893201 00001 0101 9"), CardReaderSim::line("30", "100001", "00", {}),
                                         inReader('1', kCard), CardReaderSim::line("35", "100001", "12", {}),
                                         CardReaderSim::line("31", "100001", "00", {})});
        guitest::GuiRun r = run("refused", "expect window 101\nmenu 101 1006\nexpect ask 3378\nanswer \"Yes\"\n"
                                           "expect note 3380 within 30000\nexpect ask 3374 within 30000\nanswer \"No\"\n" +
                                               std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 5), (std::vector<std::string>{"11", "30", "11", "35", "31"}));
    }
    EXPECT_EQ(unblocked(), before);
    {
        // A reply with a bad check character: the reader layer's text in 3374.
        CardReaderSim sim(inst->root(), {CardReaderSim::line("11", "100001", "00", {}) + ",lrc=bad"});
        guitest::GuiRun r = run("badlrc", "expect window 101\nmenu 101 1006\nexpect ask 3378\nanswer \"Yes\"\n"
                                          "expect ask 3374 within 30000\nanswer \"No\"\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    }
    // A reader that cannot be opened: its text in 3374, and the list still answers.
    guitest::GuiRun r = run("noport", "expect window 101\nmenu 101 1006\nexpect ask 3378\nanswer \"Yes\"\n"
                                      "expect ask 3374 within 30000\nanswer \"No\"\nkey 101 0 F5\nexpect list 101 1 count 1\n" +
                                          std::string(kCloseAndEnd),
                            std::vector<std::string>{"QRX_COM1=" + inst->root() + "/no-such-port"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccardui, APinChangeIsSentToTheSelectedCardOnly) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE", "HOLDER");
    {
        CardReaderSim sim(inst->root(), {inReader('1', "893201 00001 0102 7")});
        guitest::GuiRun r = run("pinno", "expect window 101\nmenu 101 1007\nexpect ask 3382\nanswer \"No\"\n"
                                         "menu 101 1007\nexpect ask 3382\nanswer \"Yes\"\nexpect ask 3376 within 30000\n"
                                         "answer \"No\"\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("does not match the selected card"), std::string::npos);
        EXPECT_EQ(codes(sim, 1), (std::vector<std::string>{"11"}));
    }
    CardReaderSim sim(inst->root(), {inReader('1', kCard), inReader('1', kCard), CardReaderSim::line("37", "100001", "00", {}),
                                     inReader('1', kCard, "once", "04")});
    guitest::GuiRun r = run("pin", "expect window 101\nmenu 101 1007\nexpect ask 3382\nanswer \"Yes\"\n"
                                   "expect note 3377 within 30000\n" + std::string(kCloseAndEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(codes(sim, 4), (std::vector<std::string>{"11", "11", "37", "11"}));
    EXPECT_TRUE(waitUserLog("PIN change for ICC 893201 00001 0100 1 requested"));
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    rdx::Statement st(c, "SELECT CARDINFO6, HOLDER, CARDSTATE FROM QRXICCCARD");
    ASSERT_EQ(st.selectRow(), 0);
    std::string pin, holder, state;
    st.columnText(1, &pin);
    st.columnText(2, &holder);
    st.columnText(3, &state);
    st.close();
    c.close();
    EXPECT_EQ(pin, "04");
    EXPECT_EQ(holder.substr(0, 6), "HOLDER");
    EXPECT_EQ(state.substr(0, 6), "IN_USE");

    // The card row is deleted meanwhile: the change is still sent and logged.
    const size_t logged = userLog().size();
    CardReaderSim again(inst->root(), {inReader('1', kCard), inReader('1', kCard),
                                       CardReaderSim::line("37", "100001", "00", {}), inReader('1', kCard)});
    const std::string go = inst->root() + "/pin.go";
    guitest::GuiProcess p = start("pingone", "expect window 101\nwaitfile \"" + go + "\" within 30000\nmenu 101 1007\n"
                                             "expect ask 3382\nanswer \"Yes\"\nexpect note 3377 within 30000\n" +
                                                 std::string(kCloseAndEnd),
                                  com1(again));
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect window 101") != std::string::npos; },
                                       60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD"}), "");
    guitest::writeText(go, "");
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(codes(again, 4), (std::vector<std::string>{"11", "11", "37", "11"}));
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLog().size() > logged; }, 30s));
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("from function read_card"), std::string::npos);
}

std::string textOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Iccardui, TheCardsArePrintedWithTheChosenFields) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE", "HOLDER ONE");
    addCard("893201 00001 0101 9", "USOF", "IN_STOCK");
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET LASTCHANGE = '2005-07-02-10.26.47.123456' WHERE CARDNO = '" +
                            std::string(kCard) + "'"}),
              "");
    const std::string printers = inst->root() + "/printers";
    std::filesystem::remove_all(printers);
    std::filesystem::create_directories(printers + "/Laser");
    for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:Laser}}}";
    std::ofstream(home + "/old.txt") << "old";
    const std::string picture = shot("iccardui104");
    guitest::GuiRun r = run("print",
                            "expect window 101\nexpect list 101 1 count 2\nmenu 101 1004\nexpect dialog 104\n"
                            "expect disabled 104 7\nexpect disabled 104 13\nscreenshot 104 \"" + picture + "\"\n"
                            "click 104 8\nclick 104 9\nclick 104 10\nclick 104 11\nclick 104 14\nclick 104 15\n"
                            "click 104 3\nfile \"" + home + "\" \"all.txt\"\nexpect note 3354\nexpect closed 104\n"
                            "menu 101 1012\nexpect dialog 104\nexpect unchecked 104 8\nexpect unchecked 104 15\n"
                            "click 104 8\nclick 104 9\nclick 104 10\nclick 104 11\nclick 104 14\nclick 104 15\n"
                            "click 104 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 4019\nanswer \"No\"\n"
                            "expect dialog 104\nclick 104 3\nfile fail\nexpect error 4000\nexpect dialog 104\n"
                            "click 104 3\nfile \"" + home + "/none\" \"x.txt\"\nexpect error 4020\nexpect dialog 104\n"
                            "click 104 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 4019\nanswer \"Yes\"\n"
                            "expect note 3354\nexpect closed 104\n"
                            "menu 101 1004\nexpect dialog 104\nclick 104 1\nexpect note 3354 within 30000\n"
                            "expect closed 104\n" + std::string(kCloseAndEnd),
                            std::vector<std::string>{"QRX_PRINTER=file:" + printers});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 420, 300), "");
    const std::string all = textOf(home + "/all.txt");
    EXPECT_TRUE(std::regex_match(all, std::regex("ZIBOL - ICC Card Maintenance       Date: \\d\\d-\\d\\d-\\d{4}; "
                                                 "Time: \\d\\d:\\d\\d\n={76}\nICC Cards - details\n-{19}"
                                                 "(\n\nCard number          : 893201 \\d{5} \\d{4} \\d"
                                                 "\nSet number           : 01    ){2}")))
        << all;
    const std::string one = textOf(home + "/old.txt");
    const std::string card = std::string("\n\nCard number          : ") + kCard +
                             "\n     type            : USER\n     status          : IN_USE"
                             "\n     last update     : 2005-07-02-10.26.47\n     prim. user name : HOLDER ONE"
                             "\nSet number           : 01\n    destination      : ABCDEFGH"
                             "\n    status           : CURRENT    ";
    EXPECT_EQ(one.substr(one.size() - std::min(one.size(), card.size())), card) << one;
    EXPECT_EQ(zovtest::count(one, "Card number"), 1u) << one;
    size_t pdfs = 0;
    for (const auto& f : std::filesystem::directory_iterator(printers + "/Laser")) pdfs += f.path().extension() == ".pdf";
    EXPECT_EQ(pdfs, 1u);
    EXPECT_FALSE(std::filesystem::exists(home + "/1"));
}

}  // namespace
