// iccardui in a running instance: the card list window 101 with its lines
// and the menu items each card offers, and the card reader operations on the
// simulated card reader (pseudo-terminal QRX_COM1): unblock, PIN change, PIN
// parameters (dialog 106), whitelist flag (108) and LT access rights (109);
// adding a card (102), its view and change (107), blacklisting and deleting,
// with the administrative messages in the ZOV send queue. One instance serves
// the suite.
#include <algorithm>
#include <cstdio>
#include <cstring>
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
using zibol::test::CardReaderSim;

// The common end of a script: the list window is closed and the program must then end by itself,
// so a run that hangs or leaves a dialog open fails.
const char kCloseAndEnd[] = "close 101\nexpect end\n";
// The headings as the program lays them over the fields of the card lines.
const char kHead2[] = "Set Destination Set Status       ICC Number          ICC Type";
const char kHead3[] = "Primary User Name      ICC Status";
// The first two digits of the third group name the set, here "01". The fixture takes a card's set
// from those positions, 13 and 14, and the last digit is the Luhn check digit over the fifteen
// before it.
const char kCard[] = "893201 00001 0100 1";

// Writes a card line as the program must show it. The widths are spelled out here again and not
// taken from the program's own format, so an unintended change of the layout fails the test.
// Longer values are cut: of a 30-character user name 20 characters remain.
std::string line(const std::string& set, const std::string& dest, const std::string& setStatus, const std::string& card,
                 const std::string& type, const std::string& user, const std::string& status) {
    char text[160];
    std::snprintf(text, sizeof text, "%-2.2s   %-8.8s   %-14.14s   %-19.19s   %-4.4s   %-20.20s   %-15.15s", set.c_str(),
                  dest.c_str(), setStatus.c_str(), card.c_str(), type.c_str(), user.c_str(), status.c_str());
    return text;
}

// The digits of a 19-character card number.
std::string digits(const std::string& card) {
    // Dropping the blanks turns "893201 00001 0100 1" into "8932010000101001", the 16-digit form
    // in which the reader's replies carry the number.
    std::string d;
    for (char c : card)
        if (c != ' ') d += c;
    return d;
}

// A command 11 reply for the card of type ('0' USOF, '1' USER, '2' UKMO).
std::string inReader(char type, const std::string& card, const std::string& options = "once",
                     const std::string& pinUpdates = "05") {
    // The type stands at offset 16 with the 16 digits behind it, and the PIN update counter at
    // offset 48. These are the same places infoLine fills, so a test can use this shorter reply
    // when only the identity and the counter matter.
    return CardReaderSim::line("11", "100001", "00", {{16, std::string(1, type) + digits(card)}, {48, pinUpdates}},
                               options);
}

// The reply of command 11 for a card, its PIN fields and counters at their offsets.
struct CardInfo {
    // The defaults describe the USER card kCard; a test names just the members it changes. Among
    // the control values used here, '1' shows as single bearer in the PIN dialog, while '3' shows
    // as dual bearer.
    char type = '1';
    std::string card = kCard;
    std::string usage = "012", time = "0030", sk = "0001";
    char control = '2';
    std::string ltCodes = "02", pinUpdates = "05", parmUpdates = "3", pinEntries = "003", skAvail = "0009";
};
// The block at offset 34 is one run of fixed widths: usage at 34, time at 37, sk at 41, control at
// 45, LT codes at 46, PIN updates at 48, parameter updates at 50, PIN entries at 51, skAvail at
// 54. A value of another length would shift whatever follows it.
std::string infoLine(const CardInfo& c, const std::string& options = "once") {
    return CardReaderSim::line("11", "100001", "00",
                               {{16, std::string(1, c.type) + digits(c.card)},
                                {34, c.usage + c.time + c.sk + std::string(1, c.control) + c.ltCodes + c.pinUpdates +
                                         c.parmUpdates + c.pinEntries + c.skAvail}},
                               options);
}
// A reply of status only.
std::string ok(const std::string& code, const std::string& status = "00", const std::string& options = "once") {
    return CardReaderSim::line(code, "100001", status, {}, options);
}
// A command 12 reply: the LT codes as 8-character entries from offset 40.
std::string ltBlock(const std::string& codes, const std::string& status, const std::string& options = "once") {
    // Each code is its letter and seven blanks, eight characters in all, so "AB" fills offsets 40
    // to 55. Status "01" announces a further block and "00" the last one, as the tests that send
    // two blocks rely on.
    std::string entries;
    for (char c : codes) entries += std::string(1, c) + "       ";
    return CardReaderSim::line("12", "100001", status, {{40, entries}}, options);
}
// A command 13 reply: whitelist flag, GPA and FIN right characters.
std::string whiteLine(const std::string& flag, const std::string& rights = "11", const std::string& options = "once") {
    // The flag takes two characters at offset 32, where FnWhitelist reads it, and the two rights
    // follow at 34 and 35. In the rights '0' is stored as DENIED, '1' as AUTHORIZED and '2' as
    // REVOKED.
    return CardReaderSim::line("13", "100001", "00", {{32, flag + rights}}, options);
}
// A security officer's card of set 01, the same set as kCard, so its key is accepted for
// operations on kCard.
const char kUsof[] = "893201 00001 0101 9";

class Iccardui : public zovtest::ZovRunning<Iccardui> {
public:
    static constexpr const char* kProgram = "iccardui";

protected:
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        startSuite({"iccardui"}, {"hold=1701"}, zovtest::zovSendQueue);
        // startSuite reports through failure and skip and does not end the suite itself. Without a
        // running instance the SQL layer has nothing to connect to, so its set-up is left out.
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        // A fatal failure or a skip in the base class does not stop this method by itself; the
        // check keeps the statements below from running without an instance.
        if (HasFatalFailure() || IsSkipped()) return;
        // The instance lives for the whole suite, so the rows of the previous test are still
        // there. With these tables empty a test starts without sets, cards, LT rows, readers and
        // destinations, and adds just what it needs.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCSET", "DELETE FROM QRXICCCARD", "DELETE FROM QRXICCLTACC",
                                "DELETE FROM TPZRDRTAB1", "DELETE FROM TPZDESTTAB1"}),
                  "");
        // The message queues are reached through a connection of their own. Emptying both of them
        // lets messages() count what the current test has sent and nothing older.
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE IN ('API_OUT', 'USESEND')").execute();
        c.close();
        // Restarts the counter behind addCard's time stamps, so the first card of each test gets
        // the fraction 000001.
        n = 0;
    }
    static void addReader() {
        // Zeroed first because the copies below write the bare characters without a terminator.
        // Port 1 is the one that com1 redirects to the simulated reader through QRX_COM1, and
        // "100001" is the reader number the replies carry.
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, "100001", 6);
        std::memcpy(r.rdr_name, "RDRONE  ", 8);
        r.com_port = 1;
        r.line_speed = 9600;
        ASSERT_EQ(insert_rdr(&r), 0);
    }
    // ltCodes is the number of LT codes the program compares with the card's own count, and flag
    // is the set's whitelist value. The status is padded to 15 characters. The set id completes
    // the fraction of the time stamp: "0000" and "01" give "000001".
    void addSet(const std::string& set, const std::string& status, int ltCodes = 2, const std::string& flag = "") {
        ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCSET (SETID, STATUS, DEST, ORDERDATE, CARDSKIND0, CARDSKIND2, "
                                "CARDSKIND1, ORDERNO, CURMARK, LASTCHANGE) VALUES ('" + set + "', '" +
                                (status + std::string(15, ' ')).substr(0, 15) + "', 'ABCDEFGH', '01-02-24', '1', '0', '2', " +
                                std::to_string(ltCodes) + ", '" + flag + "', '2024-01-02-10.00.00.0000" + set + "')"}),
                  "");
    }
    // The set id comes out of the card number: "893201 00001 0200 7" belongs to set "02", whether
    // or not a row for that set exists. The rising counter gives the cards of a test different
    // time stamps. CARDINFO6 starts at '09', so a later update of it can be seen.
    void addCard(const std::string& card, const std::string& kind, const std::string& state, const std::string& holder = "") {
        char last[40];
        std::snprintf(last, sizeof last, "2024-01-02-10.00.00.%06d", ++n);
        ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, CARDSTATE, HOLDER, CARDINFO6, "
                                "LASTCHANGE) VALUES ('" + card + "', '" + card.substr(13, 2) + "', 'ABCDEFGH', '" + kind +
                                "', '" + state + "', '" + holder + "', '09', '" + last + "')"}),
                  "");
    }
    // A column of the card row.
    static std::string cardColumn(const std::string& column, const std::string& card = kCard) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "<no connection>";
        std::string value = "<none>";
        {
            // The statement sits in an inner block so that it is gone before the connection is
            // closed.
            rdx::Statement st(c, "SELECT " + column + " FROM QRXICCCARD WHERE CARDNO = '" + card + "'");
            if (st.selectRow() == 0) st.columnText(1, &value);
        }
        c.close();
        return value;
    }
    // The LT access rows of the card: "letter right1 right2" by letter.
    static std::vector<std::string> rights(const std::string& card = kCard) {
        // One text per row, sorted, so a test can compare the complete set of rows at once and
        // also notices extra ones. The right columns are padded to ten characters: "DENIED" is
        // followed by four blanks, which the expected texts must contain.
        std::vector<std::string> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
        {
            rdx::Statement st(c, "SELECT LTLETTER, RIGHT1, RIGHT2 FROM QRXICCLTACC WHERE CARDNO = '" + card +
                                     "' ORDER BY LTLETTER, RIGHT1, RIGHT2");
            if (st.open() == 0) {
                while (st.fetch() == 0) {
                    std::string l, r1, r2;
                    st.columnText(1, &l);
                    st.columnText(2, &r1);
                    st.columnText(3, &r2);
                    out.push_back(l + " " + r1 + " " + r2);
                }
                st.close();
            }
        }
        c.close();
        return out;
    }
    // Every event ("INSERT", "UPDATE") on the table fails from now on, for
    // the rows where when holds if given, until allow().
    static std::string refuse(const std::string& event, const std::string& table, const std::string& when = "") {
        // PostgreSQL needs a trigger function that raises the error, while the other database
        // takes the abort inside the trigger itself. Both go under one fixed name, so only one
        // refusal can be in force at a time, and allow() must come before the next refuse().
        if (inst->pg())
            return zovtest::sql({"CREATE FUNCTION REFUSE_F() RETURNS trigger LANGUAGE plpgsql AS "
                                 "'BEGIN RAISE EXCEPTION ''refused''; END'",
                                 "CREATE TRIGGER REFUSE BEFORE " + event + " ON " + table + " FOR EACH ROW " +
                                     (when.empty() ? "" : "WHEN (" + when + ") ") + "EXECUTE FUNCTION REFUSE_F()"});
        return zovtest::sql({"CREATE TRIGGER REFUSE BEFORE " + event + " ON " + table + " " +
                             (when.empty() ? "" : "WHEN " + when + " ") + "BEGIN SELECT RAISE(ABORT, 'refused'); END"});
    }
    static void addDestination(const char* d) {
        // The emitting LT is the destination with "AXXX" behind it, twelve characters. d must hold
        // at least eight characters, as exactly eight are copied from it.
        dest_tab1_s dest{};
        std::memcpy(dest.dest, d, 8);
        std::memcpy(dest.emitting_lt, d, 8);
        std::memcpy(dest.emitting_lt + 8, "AXXX", 4);
        ASSERT_EQ(insert_dest(&dest), 0);
    }
    // Waits for the user log row of this program with the action code (the
    // two letters of the record kind) and text.
    static bool waitCardLog(const std::string& action, const std::string& text) {
        // Polls for up to 30 seconds, so the row may arrive after the program has ended. The row
        // must begin with the program name and end with a blank, the two letters, a blank and the
        // text; those four extra characters are the 4 in the comparison.
        return zibol::test::waitUntil(
            [&] {
                for (const std::string& row : userLog())
                    if (row.rfind("ICCARDUI ", 0) == 0 && row.size() >= text.size() + 4 &&
                        row.compare(row.size() - text.size() - 4, std::string::npos, " " + action + " " + text) == 0)
                        return true;
                return false;
            },
            30s);
    }
    // The user log rows that hold text.
    static size_t loggedRows(const std::string& text) {
        // The user log is not emptied between tests, so a count means something only when compared
        // with one taken earlier or when the text occurs in a single test.
        size_t n = 0;
        for (const std::string& row : userLog()) n += row.find(text) != std::string::npos;
        return n;
    }
    static std::string allow(const std::string& table) {
        // Must name what refuse() created: with PostgreSQL the trigger goes first, because the
        // function cannot be dropped while the trigger still uses it.
        if (inst->pg()) return zovtest::sql({"DROP TRIGGER REFUSE ON " + table, "DROP FUNCTION REFUSE_F()"});
        return zovtest::sql({"DROP TRIGGER REFUSE"});
    }
    static std::vector<std::string> com1(const CardReaderSim& sim) { return {"QRX_COM1=" + sim.device()}; }
    static std::vector<std::string> codes(CardReaderSim& sim, size_t want) {
        // Waits until at least want commands have arrived or ten seconds are over, then returns
        // all of them reduced to their two-character codes. An extra command therefore breaks the
        // comparison just as a missing one does.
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
    // A holder of 30 characters: the list must show the first 20, up to the letter T, without
    // pushing the status column out of place.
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
    // No reader row exists yet, so the program reports 3350 and goes on. The UKMO card in use then
    // offers blacklisting alone, since the other five items need a reader.
    guitest::GuiRun r = run("noreader", "expect note 3350\nexpect window 101\n" + menus(2, "dddded") + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    addReader();
    // With a reader the three cards differ: the USER card in use gets everything but 1010, the
    // card out of use gets nothing, and the UKMO card in use gets 1006 to 1008 and 1010.
    r = run("menus", "expect window 101\n" + menus(0, "eeeede") + menus(1, "dddddd") + menus(2, "eeeded") + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD"}), "");
    // An empty table is no error. The program starts with an empty list, and both the group for
    // the selected card and the card list print are disabled.
    r = run("empty", "expect window 101\nexpect list 101 1 count 0\nexpect menu 101 1001 disabled\n"
                     "expect menu 101 1004 disabled\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccardui, ARefreshAfterALostCardSelectsLineZeroAndAFailingCountEndsTheStart) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE");
    addCard("893201 00001 0101 9", "USER", "IN_USE");
    // The script stops at waitfile until this file appears. That gives the test a point at which
    // it can change the database while the program is running with a known state.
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
    // With the table renamed the count itself fails, which FnFillLB returns as 4 and the window
    // shows as 4003. During the start this ends the program, with status 0. The table gets its
    // name back before the result is checked, so the following tests still find it.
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
        // A simulator without replies: after "No" not a single command may reach the reader, so
        // none has to be answered.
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
        // Replies are consumed in this order: the officer's card is identified (11), its key is
        // loaded (30), the user card is identified (11) and unblocked (35), the card is read once
        // more (11) and the key is erased (31). The officer's card has another first group,
        // "123456", which must not matter as long as the set is 01.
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
    // Taken before the failing cases below, because the previous test has already left such a row
    // in the shared log. The same number after them proves that no failed attempt was logged as an
    // unblocking.
    const size_t before = unblocked();
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE");
    {
        // The USOF card of another set: no key is loaded; "Yes" starts again.
        CardReaderSim sim(inst->root(), {inReader('0', "893201 00002 0200 5")});
        // "Yes" to the error question 3374 must lead back to the opening question 3378 and not
        // into the middle of the operation. "No" there ends it, so the reader has seen a single
        // 11.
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
        // The set is right but the card is not the selected one: 0102 instead of 0100. The key is
        // already loaded at that point, so the list of commands must end in 31 without a 35 before
        // it.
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
        // The reader answers the unblock with status "12". The erase follows at once, without the
        // second reading of the card that a successful unblock makes.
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
        // The damaged reply is the first one, before a key could be loaded. The text of the reader
        // layer has to come up in the same question 3374 as the other failures.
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
        // Two attempts in one run: "No" to 3382 sends nothing, and the second attempt meets
        // another card of the same set. The single 11 in the log therefore belongs to the second
        // attempt, and no 37 may follow it.
        guitest::GuiRun r = run("pinno", "expect window 101\nmenu 101 1007\nexpect ask 3382\nanswer \"No\"\n"
                                         "menu 101 1007\nexpect ask 3382\nanswer \"Yes\"\nexpect ask 3376 within 30000\n"
                                         "answer \"No\"\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("does not match the selected card"), std::string::npos);
        EXPECT_EQ(codes(sim, 1), (std::vector<std::string>{"11"}));
    }
    // The last reply carries the counter "04" while the row was added with "09". The value read
    // back after command 37 has to reach CARDINFO6, which tells the stored number from the
    // original one.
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
    // The update rewrites the card's row, so holder and state are checked as well: they must come
    // through the rewrite unchanged.
    EXPECT_EQ(pin, "04");
    EXPECT_EQ(holder.substr(0, 6), "HOLDER");
    EXPECT_EQ(state.substr(0, 6), "IN_USE");

    // The card row is deleted meanwhile: the change is still sent and logged.
    const size_t logged = userLog().size();
    CardReaderSim again(inst->root(), {inReader('1', kCard), inReader('1', kCard),
                                       CardReaderSim::line("37", "100001", "00", {}), inReader('1', kCard)});
    const std::string go = inst->root() + "/pin.go";
    // The card stays in the program's list although its row is about to be deleted, so menu item
    // 1007 can still be chosen for it. The commands must be the same four as with the row in
    // place.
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
    // The request is logged although the row could not be read; the failed read must show in the
    // trace, which the next check looks for.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLog().size() > logged; }, 30s));
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("from function read_card"), std::string::npos);
}

// The order of two lines in a transcript: true when first comes before second.
bool before(const std::string& transcript, const std::string& first, const std::string& second) {
    // The search for the second text starts where the first was found. If first is missing the
    // answer is false; if second also occurs earlier that does no harm, as long as it comes again
    // later.
    const size_t a = transcript.find(first);
    return a != std::string::npos && transcript.find(second, a) != std::string::npos;
}

TEST_F(Iccardui, PinParametersAreReadFromTheSelectedCardUnderTheUsofKey) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kUsof, "USOF", "IN_STOCK");
    addCard(kCard, "USER", "IN_STOCK", "FIRST HOLDER");
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET HOLDER2 = 'SECOND HOLDER'"}), "");
    {
        // The USOF card itself selected: it is in the reader already, no 3382;
        // nothing changed: no command, the row rewritten "IN_USE", the key erased.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"),
                                         infoLine({.type = '0', .card = kUsof}), ok("31")});
        const std::string picture = shot("iccardui106usof");
        // The card whose key is loaded is also the selected one, so the program must not ask for a
        // change of cards. It still reads the card a second time for the values of the dialog. OK
        // without a change then turns "IN_STOCK" into "IN_USE" in the row, and the key goes.
        guitest::GuiRun r = run("pinusof", "expect window 101\nselect 101 1 1\nmenu 101 1008\nexpect ask 3378\n"
                                           "answer \"Yes\"\nexpect dialog 106 within 30000\nexpect text 106 7 \"USOF\"\n"
                                           "expect text 106 6 \"" + std::string(kUsof) + "\"\nexpect disabled 106 21\n"
                                           "screenshot 106 \"" + picture + "\"\nclick 106 1\n"
                                           "expect note 3356 within 30000\nexpect closed 106\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(zovtest::checkPicture(picture, 560, 470), "");
        EXPECT_EQ(codes(sim, 4), (std::vector<std::string>{"11", "30", "11", "31"}));
        EXPECT_EQ(cardColumn("CARDSTATE", kUsof).substr(0, 7), "IN_USE ");
        // The list window must be disabled while the reader works and while the dialog is open,
        // and enabled again after the dialog is destroyed. The transcript shows both as an order
        // of lines.
        EXPECT_TRUE(before(r.transcript, "window 101 disabled", "dialog 106")) << r.transcript;
        EXPECT_TRUE(before(r.transcript, "dialog 106 destroy", "window 101 enabled")) << r.transcript;
    }
    {
        // Another card: "No" to 3382 erases the key and closes the dialog.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), ok("31")});
        // "No" comes after the key was loaded, so the erase is owed even though dialog 106 was not
        // reached with any card data.
        guitest::GuiRun r = run("pinno", "expect window 101\nselect 101 1 0\nmenu 101 1008\nexpect ask 3378\n"
                                         "answer \"Yes\"\nexpect ask 3382 within 30000\nanswer \"No\"\n"
                                         "expect list 101 1 count 2\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 3), (std::vector<std::string>{"11", "30", "31"}));
        EXPECT_NE(r.transcript.find("window 101 enabled"), std::string::npos);
    }
    {
        // A single bearer USER card: its values shown; "12" for its "012" and
        // dual bearer send 34 and 36, and the row records what was sent.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"),
                                         infoLine({.control = '1'}), ok("34"), ok("36"), ok("31")});
        const std::string picture = shot("iccardui106");
        // Covers one full change. A letter typed into a number field is taken back with a beep.
        // Field 11 for the second user becomes usable only after the switch to dual bearer. OK
        // then sends 34 for the parameters and 36 for the bearer control, in that order.
        guitest::GuiRun r = run("pinuser", "expect window 101\nselect 101 1 0\nmenu 101 1008\nexpect ask 3378\n"
                                           "answer \"Yes\"\nexpect ask 3382 within 30000\nanswer \"Yes\"\n"
                                           "expect dialog 106 within 30000\nexpect text 106 6 \"" + std::string(kCard) + "\"\n"
                                           "expect text 106 7 \"USER\"\nexpect text 106 10 \"FIRST HOLDER\"\n"
                                           "expect text 106 19 \"012\"\nexpect text 106 20 \"0030\"\nexpect text 106 21 \"0001\"\n"
                                           "expect text 106 27 \"3\"\nexpect text 106 28 \"05\"\nexpect text 106 29 \"003\"\n"
                                           "expect text 106 30 \"0009\"\nexpect disabled 106 30\nexpect enabled 106 21\n"
                                           "expect enabled 106 16\nexpect checked 106 17\nexpect disabled 106 11\n"
                                           "expect disabled 106 9\nscreenshot 106 \"" + picture + "\"\n"
                                           "type 106 20 \"x\"\nexpect text 106 20 \"0030\"\n"
                                           "settext 106 19 \"12\"\nclick 106 18\nexpect enabled 106 11\n"
                                           "settext 106 11 \"NEW SECOND\"\nclick 106 1\nexpect note 3384 within 30000\n"
                                           "expect note 3356 within 30000\nexpect closed 106\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(zovtest::checkPicture(picture, 560, 470), "");
        EXPECT_NE(r.transcript.find("beep"), std::string::npos);
        EXPECT_EQ(codes(sim, 6), (std::vector<std::string>{"11", "30", "11", "34", "36", "31"}));
        const std::vector<std::string> sent = sim.commands();
        // Ends the test if fewer commands arrived, because the next check reads the fourth one by
        // its index.
        ASSERT_GE(sent.size(), 4u);
        // The usage field is three bytes, "12" and a zero byte, so the length 14 must be given: 3
        // for "34 ", 3 for the usage, 4 and 4 for the rest. The literal is split after \0 because
        // the digits behind it would otherwise be read as part of the octal escape.
        EXPECT_EQ(sent[3], std::string("34 12\0" "0030" "0001", 14)) << sent[3];
        // The column holds what was sent and not what was read: the card said "012", the row now
        // says "12" padded to three characters.
        EXPECT_EQ(cardColumn("CARDINFO1"), "12 ");
        EXPECT_EQ(cardColumn("CARDINFO4"), "D");
        EXPECT_EQ(cardColumn("HOLDER2").substr(0, 10), "NEW SECOND");
        EXPECT_EQ(cardColumn("CARDSTATE").substr(0, 7), "IN_USE ");
    }
}

TEST_F(Iccardui, PinControlChangesAreSentAndTheKeyLeavesTheReaderOnEveryWayOut) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "UKMO", "IN_USE");
    {
        // Control '3' is dual bearer: switched to single it sends 36 and records
        // "S". A reader failure leaves the dialog for another OK.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"),
                                         infoLine({.type = '2', .control = '3'}), ok("36", "12"), ok("36"), ok("31")});
        // The first 36 is refused with status "12", so 3355 appears and the dialog stays with the
        // key still loaded. The second OK succeeds without loading the key again, which is why the
        // log shows two 36 side by side and a single 31 at the end.
        guitest::GuiRun r = run("pinukmo", "expect window 101\nmenu 101 1008\nexpect ask 3378\nanswer \"Yes\"\n"
                                           "expect ask 3382 within 30000\nanswer \"Yes\"\nexpect dialog 106 within 30000\n"
                                           "expect text 106 7 \"UKMO\"\nexpect disabled 106 21\nexpect disabled 106 16\n"
                                           "expect disabled 106 26\nexpect checked 106 18\nexpect enabled 106 11\n"
                                           "click 106 17\nexpect disabled 106 11\nclick 106 1\n"
                                           "expect error 3355 within 30000\nexpect dialog 106\nclick 106 1\n"
                                           "expect note 3384 within 30000\nexpect note 3356 within 30000\n"
                                           "expect closed 106\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 6), (std::vector<std::string>{"11", "30", "11", "36", "36", "31"}));
        EXPECT_EQ(cardColumn("CARDINFO4"), "S");
    }
    // Cancel and the close box erase the key.
    for (const char* leave : {"click 106 2", "close 106"}) {
        // Both ways of leaving must produce the same four commands. Exactly one 31 is expected, so
        // neither path may erase the key twice.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.type = '2'}),
                                         ok("31")});
        guitest::GuiRun r = run("pinleave", "expect window 101\nmenu 101 1008\nexpect ask 3378\nanswer \"Yes\"\n"
                                            "expect ask 3382 within 30000\nanswer \"Yes\"\nexpect dialog 106 within 30000\n" +
                                                std::string(leave) + "\nexpect closed 106\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << leave << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 4), (std::vector<std::string>{"11", "30", "11", "31"})) << leave;
    }
    {
        // The row changed by another program since it was read: 3355 with the
        // database text, nothing written, the key erased.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.type = '2'}),
                                         ok("31", "00", "")});
        const std::string go = inst->root() + "/pinrow.go";
        // A file left from an earlier run would let the script run past the waiting point before
        // the row has been changed.
        std::filesystem::remove(go);
        guitest::GuiProcess p = start("pinrow", "expect window 101\nmenu 101 1008\nexpect ask 3378\nanswer \"Yes\"\n"
                                                "expect ask 3382 within 30000\nanswer \"Yes\"\nexpect dialog 106 within 30000\n"
                                                "waitfile \"" + go + "\" within 30000\nsettext 106 10 \"LOST\"\nclick 106 1\n"
                                                "expect error 3355 within 30000\nexpect dialog 106\n"
                                                "click 106 2\nexpect closed 106\n" + std::string(kCloseAndEnd),
                                      com1(sim));
        ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect dialog 106") != std::string::npos; },
                                           60s));
        // A new LASTCHANGE is what marks the row as changed by somebody else. The program holds
        // the older stamp, so its update must find no row to write and the holder "OTHER" must
        // survive.
        ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET HOLDER = 'OTHER', LASTCHANGE = '2024-05-05-10.00.00.000000'"}), "");
        guitest::writeText(go, "");
        guitest::GuiRun r = guitest::finishGui(p, 120s);
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("Database access error"), std::string::npos);
        EXPECT_EQ(codes(sim, 5), (std::vector<std::string>{"11", "30", "11", "31", "31"}));
        EXPECT_EQ(cardColumn("HOLDER").substr(0, 5), "OTHER");
    }
}

TEST_F(Iccardui, TheWhitelistFlagIsAlignedWithTheCardAndSetToTheNextValue) {
    addReader();
    addSet("01", "CURRENT", 2, "06");
    addCard(kCard, "USER", "IN_USE", "FIRST HOLDER");
    // Row, set and card start with the different values "05", "06" and later "07", so each field
    // of the dialog can be traced to its source. HOLDER2 is filled although the card is single
    // bearer, and the dialog must keep it hidden.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET WHITELIST = '05', CARDINFO4 = 'S', HOLDER2 = 'HIDDEN'"}), "");
    // The four replies that take the program up to the open dialog: officer's card, key loaded,
    // user card, command 13 with the flag. more holds what a case expects after that, at least the
    // erase.
    const auto prepared = [](const std::string& flag, std::vector<std::string> more) {
        std::vector<std::string> t = {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({}), whiteLine(flag)};
        t.insert(t.end(), more.begin(), more.end());
        return t;
    };
    const std::string open = "expect window 101\nmenu 101 1011\nexpect ask 3378\nanswer \"Yes\"\n"
                             "expect note 3380 within 30000\n";
    {
        // "No" to 3378 sends nothing.
        CardReaderSim sim(inst->root(), {});
        guitest::GuiRun r = run("whiteno", "expect window 101\nmenu 101 1011\nexpect ask 3378\nanswer \"No\"\n" +
                                               std::string(kCloseAndEnd), com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_TRUE(sim.commands().empty());
    }
    {
        CardReaderSim sim(inst->root(), prepared("07", {ok("33"), ok("31")}));
        const std::string picture = shot("iccardui108");
        // The card says "07" against the stored "05", so note 3385 comes first and the dialog then
        // shows 07 for the card, 06 for the set and 08 as proposal. "31" and a typed letter are
        // both turned back to "08", which makes the two beeps counted below.
        guitest::GuiRun r = run("white", open + "expect note 3385 within 30000\nexpect dialog 108 within 30000\n"
                                                "expect text 108 5 \"" + kCard + "\"\nexpect text 108 7 \"USER\"\n"
                                                "expect text 108 10 \"FIRST HOLDER\"\nexpect text 108 12 \"\"\n"
                                                "expect disabled 108 11\nexpect text 108 15 \"07\"\n"
                                                "expect text 108 17 \"06\"\nexpect text 108 19 \"08\"\nexpect enabled 108 1\n"
                                                "screenshot 108 \"" + picture + "\"\nsettext 108 19 \"31\"\n"
                                                "expect text 108 19 \"08\"\ntype 108 19 \"x\"\nexpect text 108 19 \"08\"\n"
                                                "click 108 1\nexpect note 3352 within 30000\nexpect closed 108\n" +
                                                kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(zovtest::checkPicture(picture, 520, 340), "");
        EXPECT_EQ(zovtest::count(r.transcript, "beep"), 2u) << r.transcript;
        EXPECT_EQ(codes(sim, 6), (std::vector<std::string>{"11", "30", "11", "13", "33", "31"}));
        const std::vector<std::string> sent = sim.commands();
        // The LT is the destination of eight characters with "A" behind it, padded with blanks to
        // sixteen in the command.
        EXPECT_EQ(sent[3], "13 ABCDEFGHA       ");
        EXPECT_EQ(sent[4], "33 08");
        EXPECT_EQ(cardColumn("WHITELIST"), "08");
        EXPECT_TRUE(waitCardLog("UF", "Updated Whitelistflag on ICC 893201 00001 0100 1")) << ::testing::PrintToString(userLog());
    }
    {
        // The card's own value: no 33, no row change.
        const std::string stamp = cardColumn("LASTCHANGE");
        CardReaderSim sim(inst->root(), prepared("08", {ok("31")}));
        // Row and card both hold "08" now, so there is no note 3385, and the proposal would be
        // "09". Typing "08" makes new and present value equal: OK is confirmed by 3352, but the
        // only command after 13 is the erase.
        guitest::GuiRun r = run("whitesame", open + "expect dialog 108 within 30000\nsettext 108 19 \"08\"\nclick 108 1\n"
                                                    "expect note 3352 within 30000\nexpect closed 108\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 5), (std::vector<std::string>{"11", "30", "11", "13", "31"}));
        EXPECT_EQ(cardColumn("LASTCHANGE"), stamp);
    }
    {
        // A stored 30: no OK, 30 proposed; the close box erases the key.
        ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET WHITELIST = '30'"}), "");
        CardReaderSim sim(inst->root(), prepared("30", {ok("31")}));
        // 30 is the upper limit, so the proposal does not move and OK is disabled. The window can
        // still be left by its close box, and that has to erase the key as Cancel does.
        guitest::GuiRun r = run("white30", open + "expect dialog 108 within 30000\nexpect disabled 108 1\n"
                                                  "expect text 108 19 \"30\"\nclose 108\nexpect closed 108\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 5), (std::vector<std::string>{"11", "30", "11", "13", "31"}));
    }
    {
        // Cancel erases the key.
        CardReaderSim sim(inst->root(), prepared("30", {ok("31")}));
        guitest::GuiRun r = run("whitecancel", open + "expect dialog 108 within 30000\nclick 108 2\nexpect closed 108\n" +
                                                   kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 5), (std::vector<std::string>{"11", "30", "11", "13", "31"}));
    }
    {
        // An empty stored flag (the card's too) proposes 01; a warning to 33 is
        // shown, then the value is stored.
        ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET WHITELIST = ''"}), "");
        // Two blanks read as 0, shown as "00" with "01" proposed. Status "01" to command 33 is a
        // warning: 3351 shows it, the program goes on, and the success note 3352 and the stored
        // "01" must follow.
        CardReaderSim sim(inst->root(), prepared("  ", {ok("33", "01"), ok("31")}));
        guitest::GuiRun r = run("whitewarn", open + "expect dialog 108 within 30000\nexpect text 108 15 \"00\"\n"
                                                    "expect text 108 19 \"01\"\nclick 108 1\nexpect error 3351 within 30000\n"
                                                    "expect note 3352 within 30000\nexpect closed 108\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 6), (std::vector<std::string>{"11", "30", "11", "13", "33", "31"}));
        EXPECT_EQ(cardColumn("WHITELIST"), "01");
    }
    {
        // A failing operation: 3379 with its text, then 3378 again; "No" ends it.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = "893201 00002 0200 5"})});
        // The officer's card belongs to set 02, so the operation stops after one command with no
        // key loaded. The repeat starts without asking whether to repeat; its first question 3378
        // is where the operator can stop.
        guitest::GuiRun r = run("whitefail", "expect window 101\nmenu 101 1011\nexpect ask 3378\nanswer \"Yes\"\n"
                                             "expect error 3379 within 30000\nexpect ask 3378\nanswer \"No\"\n"
                                             "key 101 0 F5\nexpect list 101 1 count 1\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("does not belong to the same set as the selected card"), std::string::npos);
        EXPECT_EQ(codes(sim, 1), (std::vector<std::string>{"11"}));
        EXPECT_TRUE(before(r.transcript, "window 101 disabled", "window 101 enabled"));
    }
}

TEST_F(Iccardui, LtAccessRightsAreReadFromTheCardAndMovedForward) {
    addReader();
    // Four LT codes in the set agree with the "04" the card reports, so note 3386 must stay away
    // in the first case.
    addSet("01", "CURRENT", 4);
    addCard(kCard, "USER", "IN_USE", "FIRST HOLDER");
    // A row for a letter the card does not have. It must be gone afterwards, because the card's
    // view replaces the stored rows and is not merged into them.
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES "
                            "('01', 'ABCDEFGH', '" + std::string(kCard) + "', 'Z', 'AUTHORIZED', 'AUTHORIZED')"}),
              "");
    {
        CardReaderSim sim(inst->root(), {});
        guitest::GuiRun r = run("ltno", "expect window 101\nmenu 101 1009\nexpect ask 3378\nanswer \"No\"\n" +
                                            std::string(kCloseAndEnd), com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_TRUE(sim.commands().empty());
    }
    const std::string open = "expect window 101\nmenu 101 1009\nexpect ask 3378\nanswer \"Yes\"\n"
                             "expect note 3380 within 30000\n";
    {
        // Two blocks, the second naming B again (one row per code in the
        // table); the card's view replaces the rows; A's GPA and B's FIN move
        // forward, B's two entries together.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.ltCodes = "04"}),
                                         ltBlock("AB", "01"), ltBlock("CB", "00"), whiteLine("00", "01"),
                                         whiteLine("00", "11"), whiteLine("00", "20"), whiteLine("00", "11"), ok("32"),
                                         ok("32"), ok("32"), ok("31")});
        const std::string picture = shot("iccardui109");
        guitest::GuiRun r = run("lt", open + "expect dialog 109 within 30000\nexpect text 109 5 \"" + kCard + "\"\n"
                                             "expect text 109 7 \"USER\"\nexpect text 109 10 \"FIRST HOLDER\"\n"
                                             "expect list 109 14 count 4\nexpect list 109 14 line 3 \"ABCDEFGH B\"\n"
                                             "expect list 109 14 line 0 \"ABCDEFGH A\"\n"
                                             "expect list 109 14 selected 0\n"
                                             "expect enabled 109 16\nexpect enabled 109 17\nexpect disabled 109 18\n"
                                             "expect checked 109 16\nexpect disabled 109 20\nexpect enabled 109 21\n"
                                             "expect enabled 109 22\nexpect checked 109 21\n"
                                             "screenshot 109 \"" + picture + "\"\nclick 109 17\nexpect checked 109 17\n"
                                             "select 109 14 1\nexpect checked 109 17\nexpect disabled 109 16\n"
                                             "click 109 22\nselect 109 14 2\nexpect checked 109 18\nexpect disabled 109 17\n"
                                             "expect checked 109 20\nclick 109 1\nexpect note 3365 within 30000\n"
                                             "expect closed 109\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(zovtest::checkPicture(picture, 600, 420), "");
        // Thirteen commands: three to prepare, two blocks of LT codes, four readings of rights,
        // three changes and the erase.
        EXPECT_EQ(codes(sim, 13), (std::vector<std::string>{"11", "30", "11", "12", "12", "13", "13", "13", "13", "32",
                                                            "32", "32", "31"}));
        const std::vector<std::string> sent = sim.commands();
        ASSERT_GE(sent.size(), 13u);
        // The number behind the code selects the block, counted from 0; the second request follows
        // because the first block came with status "01".
        EXPECT_EQ(sent[3], "12 0");
        EXPECT_EQ(sent[4], "12 1");
        EXPECT_EQ(sent[5], "13 ABCDEFGHA       ");
        EXPECT_EQ(sent[7], "13 ABCDEFGHC       ");
        // Each position stands for one right, and '?' leaves a right as it is. A gets its first
        // right set to 1, B its second right set to 2, and the unchanged C gets no command.
        EXPECT_EQ(sent[9], "32 ABCDEFGHA       1?????");
        EXPECT_EQ(sent[10], "32 ABCDEFGHB       ?2????");
        EXPECT_EQ(sent[11], "32 ABCDEFGHB       ?2????");
        // Four entries but three rows, since the table keeps one row per LT code. Z has
        // disappeared, and the rights are those after the changes, not those read from the card.
        EXPECT_EQ(rights(), (std::vector<std::string>{"A AUTHORIZED AUTHORIZED", "B AUTHORIZED REVOKED   ",
                                                      "C REVOKED    DENIED    "}));
    }
    {
        // Another number of LT codes than the set's: note 3386, and on. No
        // change: no 32.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.ltCodes = "01"}),
                                         ltBlock("A", "00"), whiteLine("00", "10"), ok("31")});
        guitest::GuiRun r = run("ltsame", open + "expect note 3386 within 30000\nexpect dialog 109 within 30000\n"
                                                 "click 109 1\nexpect note 3365 within 30000\nexpect closed 109\n" +
                                                 kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 6), (std::vector<std::string>{"11", "30", "11", "12", "13", "31"}));
        EXPECT_EQ(rights(), (std::vector<std::string>{"A AUTHORIZED DENIED    "}));
    }
    for (const char* leave : {"click 109 2", "close 109"}) {
        // A single LT code keeps the reading short. Cancel and the close box must both leave it at
        // the reading, with no 32 before the erase.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.ltCodes = "04"}),
                                         ltBlock("A", "00"), whiteLine("00", "00"), ok("31")});
        guitest::GuiRun r = run("ltleave", open + "expect dialog 109 within 30000\n" + leave + "\nexpect closed 109\n" +
                                                  kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << leave << r.transcript << r.output;
        EXPECT_EQ(codes(sim, 6), (std::vector<std::string>{"11", "30", "11", "12", "13", "31"})) << leave;
    }
}

TEST_F(Iccardui, LtAccessFailuresKeepTheRowsAndTheArray) {
    addReader();
    addSet("01", "CURRENT", 4);
    addCard(kCard, "USER", "IN_USE");
    // The former state that a failed replacement must leave untouched; its letter is not among
    // those read from the card, so the two cannot be confused.
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES "
                            "('01', 'ABCDEFGH', '" + std::string(kCard) + "', 'Z', 'AUTHORIZED', 'DENIED    ')"}),
              "");
    const std::string open = "expect window 101\nmenu 101 1009\nexpect ask 3378\nanswer \"Yes\"\n"
                             "expect note 3380 within 30000\n";
    {
        // The rows cannot be replaced: the former ones stay, 3379 with the database text.
        ASSERT_EQ(refuse("INSERT", "QRXICCLTACC"), "");
        // Writing the rows comes after the reading of the card is complete, so all replies up to
        // the last 13 are used before the refused insert is met. The erase must follow that
        // failure too.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.ltCodes = "04"}),
                                         ltBlock("AB", "00"), whiteLine("00", "00"), whiteLine("00", "11"), ok("31")});
        guitest::GuiRun r = run("ltdb", open + "expect error 3379 within 30000\nexpect ask 3378\nanswer \"No\"\n" +
                                               std::string(kCloseAndEnd),
                                com1(sim));
        // The trigger goes before the assertions, because a failing ASSERT leaves the test at once
        // and the refusal would then spoil the tests that follow.
        ASSERT_EQ(allow("QRXICCLTACC"), "");
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("Database access error"), std::string::npos);
        EXPECT_EQ(codes(sim, 7), (std::vector<std::string>{"11", "30", "11", "12", "13", "13", "31"}));
        EXPECT_EQ(rights(), (std::vector<std::string>{"Z AUTHORIZED DENIED    "}));
    }
    {
        // More than 99 LT codes: the reading stops at 99 with a note.
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.ltCodes = "04"}),
                                         ltBlock("ABCDEFGHI", "01", ""), whiteLine("00", "00", ""), ok("31", "00", "")});
        guitest::GuiRun r = run("lt99", open + "expect note 3387 within 30000\nexpect dialog 109 within 60000\n"
                                               "expect list 109 14 count 99\nclick 109 2\nexpect closed 109\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        // Three commands to prepare, 12 blocks, 99 readings of rights and one erase, 115 together.
        // Eleven blocks of nine fill the 99 places exactly; the twelfth shows that the card has
        // more.
        const std::vector<std::string> got = codes(sim, 3 + 12 + 99 + 1);
        EXPECT_EQ(std::count(got.begin(), got.end(), "12"), 12);
        EXPECT_EQ(std::count(got.begin(), got.end(), "13"), 99);
        EXPECT_EQ(got.back(), "31");
        // The same nine letters came again and again, so 99 entries in the list still make nine
        // rows in the table.
        EXPECT_EQ(rights().size(), 9u);  // one row per LT code
    }
    {
        // A reply to 12 cut short: the reader layer's text in 3379, the key
        // erased, the list usable.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCLTACC"}), "");
        CardReaderSim sim(inst->root(), {infoLine({.type = '0', .card = kUsof}), ok("30"), infoLine({.ltCodes = "04"}),
                                         ltBlock("AB", "00", "") + ",cut=20", ok("31")});
        // The cut reply is also not marked "once", so a repeated request would get it again. The
        // check looks at the last command and at the absence of 13 and leaves open how many times
        // 12 was sent.
        guitest::GuiRun r = run("ltcut", open + "expect error 3379 within 60000\nexpect ask 3378\nanswer \"No\"\n"
                                                "key 101 0 F5\nexpect list 101 1 count 1\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        const std::vector<std::string> got = codes(sim, 5);
        EXPECT_EQ(got.back(), "31");
        EXPECT_EQ(std::count(got.begin(), got.end(), "13"), 0);
        // The table was emptied before, and a list of LT codes that could not be read must not
        // write a row.
        EXPECT_TRUE(rights().empty());
    }
}

// The administrative messages sent so far (in the ZOV send queue, or routed
// on), once there are at least want.
std::vector<std::string> messages(size_t want) {
    std::vector<std::string> out;
    zibol::test::waitUntil(
        [&] {
            // Each poll starts from an empty list, otherwise the messages of the previous look
            // would be counted again.
            out.clear();
            for (const char* q : {"USESEND", "API_OUT"})
                for (const zovtest::Stored& m : zovtest::queueRows(q)) out.push_back(m.text);
            return out.size() >= want;
        },
        10s);
    // Returns what is there after at most ten seconds, even if that is fewer than want; the
    // callers check the number themselves.
    return out;
}

// A card number of set 01 with its Luhn check digit: "893201 00001 01NN C".
std::string setCard(int n) {
    char fifteen[16];
    // Thirteen fixed digits and two from n make the fifteen the check digit is computed over, so n
    // must stay between 0 and 99. For n = 2 the result is "893201 00001 0102 7".
    std::snprintf(fifteen, sizeof fifteen, "8932010000101%02d", n);
    return std::string(fifteen, 6) + " " + std::string(fifteen + 6, 5) + " " + std::string(fifteen + 11, 4) + " " +
           luhn_code(fifteen);
}

TEST_F(Iccardui, ACardOfAKnownSetIsAddedWithItsCheckDigitAndOnRequestItsDelivery) {
    addReader();
    addSet("01", "CURRENT");
    addDestination("ABCDEFGH");
    const std::string picture = shot("iccardui102");
    // What both ways of adding a card have in common: the destination and the six-digit number
    // that must come back as {220:123456} in the delivery message.
    const std::string fill = "select 102 10 \"ABCDEFGH\"\ntype 102 16 \"123456\"\n";
    // Goes through the refusals one by one before the good entry. The set field follows the third
    // group, "0100" giving "01" and "0200" giving "02". A missing type or a five-digit number
    // gives 3368, the wrong check digit 2 gives 3358, and the unknown set 02 gives 3369. The same
    // card a second time gives 3373.
    guitest::GuiRun r = run("add", "expect window 101\nexpect list 101 1 count 0\nmenu 101 1003\nexpect dialog 102\n"
                                   "expect text 102 11 \"893201\"\nexpect focus 102 12\nexpect text 102 9 \"\"\n"
                                   "expect list 102 15 count 3\nexpect list 102 15 line 0 \"USER\"\n"
                                   "expect list 102 15 line 1 \"USOF\"\nexpect list 102 15 line 2 \"UKMO\"\n"
                                   "expect list 102 15 selected none\nscreenshot 102 \"" + picture + "\"\n"
                                   "type 102 12 \"a\"\nexpect text 102 12 \"\"\ntype 102 12 \"00001\"\nexpect focus 102 13\n"
                                   "type 102 13 \"01\"\nexpect text 102 9 \"01\"\ntype 102 13 \"00\"\nexpect focus 102 14\n"
                                   "type 102 14 \"1\"\n" + fill +
                                   // No type: refused like any incomplete entry.
                                   "click 102 1\nexpect note 3368\nexpect text 102 12 \"00001\"\n"
                                   "select 102 15 \"USER\"\nsettext 102 16 \"12345\"\nclick 102 1\nexpect note 3368\n"
                                   "settext 102 16 \"123456\"\nsettext 102 14 \"2\"\nclick 102 1\nexpect note 3358\n"
                                   "expect focus 102 14\nsettext 102 14 \"1\"\nsettext 102 13 \"0200\"\nexpect text 102 9 \"02\"\n"
                                   "click 102 1\nexpect note 3369\nsettext 102 13 \"0100\"\nclick 102 1\n"
                                   "expect note 3370 within 30000\nexpect ask 3371\nanswer \"Yes\"\n"
                                   "expect closed 102 within 30000\nexpect list 101 1 count 1\n"
                                   // The same card again.
                                   "menu 101 1003\nexpect dialog 102\ntype 102 12 \"00001\"\ntype 102 13 \"0100\"\n"
                                   "type 102 14 \"1\"\nselect 102 15 \"USER\"\n" + fill + "click 102 1\n"
                                   "expect note 3373 within 30000\nexpect dialog 102\nclick 102 2\nexpect closed 102\n" +
                                   kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 560, 300), "");
    EXPECT_NE(r.transcript.find("beep"), std::string::npos);
    EXPECT_EQ(cardColumn("CARDKIND"), "USER");
    EXPECT_EQ(cardColumn("DEST"), "ABCDEFGH");
    EXPECT_TRUE(waitCardLog("GB", "Added ICC 893201 00001 0100 1")) << ::testing::PrintToString(userLog());
    std::vector<std::string> sent = messages(1);
    // The refused entries and the duplicate may not have sent anything: one added card with "Yes"
    // to 3371 makes one message.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("{220:123456}{221:893201 00001 0100 1}"), std::string::npos) << sent[0];

    // "No" to 3371 sends nothing; a failing delivery is shown and the card stays.
    const std::string second = setCard(2), third = setCard(3);
    const std::string go = inst->root() + "/add.go";
    std::filesystem::remove(go);
    // Builds the script for one UKMO card from its number: positions 7 to 11 are the second group,
    // 13 to 16 the third and 18 the check digit. pause goes in before the check digit is typed,
    // while the dialog is already open; after holds what is expected behind the delivery question.
    const auto adding = [&](const std::string& card, const std::string& answer, const std::string& pause,
                            const std::string& after) {
        return "menu 101 1003\nexpect dialog 102\ntype 102 12 \"" + card.substr(7, 5) + "\"\ntype 102 13 \"" +
               card.substr(13, 4) + "\"\nexpect text 102 13 \"" + card.substr(13, 4) + "\"\n" + pause + "type 102 14 \"" +
               card.substr(18, 1) + "\"\nselect 102 15 \"UKMO\"\n" + fill +
               "click 102 1\nexpect note 3370 within 30000\nexpect ask 3371\nanswer \"" + answer + "\"\n" + after +
               "expect closed 102 within 30000\n";
    };
    guitest::GuiProcess p = start("addmore", "expect window 101\n" + adding(second, "No", "", "") +
                                                 "expect list 101 1 count 2\n" +
                                                 adding(third, "Yes", "waitfile \"" + go + "\" within 30000\n",
                                                        "expect error 3372 within 30000\n") +
                                                 "expect list 101 1 count 3\n" + kCloseAndEnd);
    // "0103" is the third card's group, so this text means the second card is finished and the
    // third dialog has its destinations loaded.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return p.transcript().find("ok: expect text 102 13 \"0103\"") != std::string::npos; }, 60s));
    // The destination disappears between the choice in the dialog and the sending. The card is
    // stored first, so the delivery fails with 3372 while the card remains, as its type read back
    // below proves.
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZDESTTAB1"}), "");
    guitest::writeText(go, "");
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(messages(1).size(), 1u);
    EXPECT_EQ(cardColumn("CARDKIND", third), "UKMO");

    // No destination row: note 3367 and the dialog closes.
    r = run("adddest", "expect window 101\nmenu 101 1003\nexpect note 3367\n"
                       "expect list 101 1 count 3\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccardui, TheViewOfACardShowsItsFieldsByTypeAndRefusesWhatBreaksTheRules) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kUsof, "USOF", "IN_STOCK", "SECURITY OFFICER");
    addCard(kCard, "UKMO", "IN_USE", "HOLDER ONE");
    // The statement has no condition and so fills both cards alike. What the view hides for the
    // officer's card is therefore hidden because of its type and not because the columns are
    // empty.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET CARDINFO1 = '012', CARDINFO4 = 'D', WHITELIST = '05', "
                            "HOLDER2 = 'HOLDER TWO'",
                            "INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES "
                            "('01', 'ABCDEFGH', '" + std::string(kCard) + "', 'A', 'DENIED    ', 'AUTHORIZED')",
                            "INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES "
                            "('01', 'ABCDEFGH', '" + std::string(kCard) + "', 'B', 'REVOKED   ', 'DENIED    ')"}),
              "");
    const std::string picture = shot("iccardui107");
    // The fields that make sense for USER cards alone: the whitelist flag and the LT list with its
    // rights. They are checked as disabled for both other types.
    const std::string disabled = "expect disabled 107 27\nexpect disabled 107 36\nexpect disabled 107 38\n"
                                 "expect disabled 107 40\nexpect disabled 107 46\nexpect disabled 107 48\n";
    // The log may hold such rows from other tests, so the number is compared at the end; looking
    // and declining must not add one.
    const size_t logged = loggedRows("Maintained user data");
    // Choosing type USER in the open dialog enables the LT part and brings the two rows into the
    // list. Three entries are refused with a beep each: flag "31", a name of 31 characters and a
    // letter in a number field. "No" to the save question leaves the dialog open.
    guitest::GuiRun r = run("view", "expect window 101\nselect 101 1 1\nmenu 101 1013\nexpect dialog 107\n"
                                    "expect text 107 7 \"893201\"\nexpect text 107 9 \"0101\"\nexpect text 107 10 \"9\"\n" +
                                    disabled + "expect list 107 38 count 0\nclick 107 2\nexpect closed 107\n"
                                    "select 101 1 0\ndblclick 101 1 0\nexpect dialog 107\nexpect text 107 15 \"HOLDER ONE\"\n"
                                    "expect text 107 17 \"HOLDER TWO\"\nexpect text 107 23 \"012\"\nexpect checked 107 21\n"
                                    "expect text 107 48 \"05\"\n" + disabled +
                                    "select 107 12 \"USER\"\nexpect enabled 107 48\nexpect enabled 107 38\n"
                                    "expect list 107 38 count 2\nexpect list 107 38 line 1 \"ABCDEFGH B\"\n"
                                    "expect checked 107 40\nexpect checked 107 45\nscreenshot 107 \"" + picture + "\"\n"
                                    "settext 107 48 \"31\"\nexpect text 107 48 \"05\"\n"
                                    "settext 107 17 \"" + std::string(31, 'X') + "\"\nexpect text 107 17 \"HOLDER TWO\"\n"
                                    "type 107 23 \"x\"\nexpect text 107 23 \"012\"\n"
                                    "click 107 1\nexpect ask 3357\nanswer \"No\"\nexpect dialog 107\nclick 107 2\n"
                                    "expect closed 107\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 700, 560), "");
    EXPECT_EQ(zovtest::count(r.transcript, "beep"), 3u) << r.transcript;
    // The type was changed in the dialog but not saved, so the row must still say UKMO.
    EXPECT_EQ(cardColumn("CARDKIND"), "UKMO");
    EXPECT_EQ(loggedRows("Maintained user data"), logged);
}

TEST_F(Iccardui, ASavedViewRewritesTheCardAndOnlyItsChangedRightsOrNothing) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE", "HOLDER ONE");
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES "
                            "('01', 'ABCDEFGH', '" + std::string(kCard) + "', 'A', 'DENIED    ', 'AUTHORIZED')",
                            "INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES "
                            "('01', 'ABCDEFGH', '" + std::string(kCard) + "', 'B', 'AUTHORIZED', 'DENIED    ')"}),
              "");
    const std::string open = "expect window 101\nmenu 101 1013\nexpect dialog 107\n";
    const std::string revokeB = "select 107 38 1\nclick 107 42\nexpect checked 107 42\n";
    {
        // Another program changes the row while the dialog is open: 4003, nothing written, no user log.
        const std::string go = inst->root() + "/view.go";
        std::filesystem::remove(go);
        const size_t logged = loggedRows("Maintained user data");
        // Holder and B's right are both changed before the stop. The save must then fail as a
        // whole: the dialog keeps the entry "LOST", but neither the card's row nor B's right may
        // have been written.
        guitest::GuiProcess p = start("viewstale", open + "settext 107 15 \"LOST\"\n" + revokeB +
                                                       "waitfile \"" + go + "\" within 30000\nclick 107 1\n"
                                                       "expect ask 3357\nanswer \"Yes\"\nexpect error 4003 within 30000\n"
                                                       "expect dialog 107\nexpect text 107 15 \"LOST\"\nclick 107 2\n"
                                                       "expect closed 107\n" + kCloseAndEnd);
        ASSERT_TRUE(zibol::test::waitUntil(
            [&] { return p.transcript().find("ok: expect checked 107 42") != std::string::npos; }, 60s));
        // Holder and stamp are changed together, as another program's save would do; the older
        // stamp held by the dialog no longer fits.
        ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET HOLDER = 'OTHER', LASTCHANGE = '2024-05-05-10.00.00.000000'"}), "");
        guitest::writeText(go, "");
        guitest::GuiRun r = guitest::finishGui(p, 120s);
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(cardColumn("HOLDER").substr(0, 5), "OTHER");
        EXPECT_EQ(rights(), (std::vector<std::string>{"A DENIED     AUTHORIZED", "B AUTHORIZED DENIED    "}));
        EXPECT_EQ(loggedRows("Maintained user data"), logged);
    }
    {
        // An LT row that cannot be written: nothing written, the dialog stays
        // with its entries; a save after the fault is mended stores both, and
        // only B's row (A's refuses every change).
        ASSERT_EQ(refuse("UPDATE", "QRXICCLTACC"), "");
        const std::string go = inst->root() + "/view2.go";
        std::filesystem::remove(go);
        // The first attempt has the wrong check digit and stops with 3358 before the database. The
        // second passes that check and fails at the LT row. The third, after the file appears,
        // uses the same entries without retyping and must succeed.
        guitest::GuiProcess p = start("viewlt", open + "settext 107 15 \"NEW NAME\"\n" + revokeB +
                                                     "settext 107 10 \"2\"\nclick 107 1\nexpect ask 3357\nanswer \"Yes\"\n"
                                                     "expect note 3358\nsettext 107 10 \"1\"\nclick 107 1\n"
                                                     "expect ask 3357\nanswer \"Yes\"\nexpect error 4003 within 30000\n"
                                                     "expect dialog 107\nexpect text 107 15 \"NEW NAME\"\n"
                                                     "waitfile \"" + go + "\" within 30000\nclick 107 1\n"
                                                     "expect ask 3357\nanswer \"Yes\"\nexpect note 3359 within 30000\n"
                                                     "expect closed 107\nexpect list 101 1 line 0 \"" +
                                                     line("01", "ABCDEFGH", "CURRENT", kCard, "USER", "NEW NAME", "IN_USE") +
                                                     "\"\n" + kCloseAndEnd);
        ASSERT_TRUE(zibol::test::waitUntil(
            [&] { return p.transcript().find("ok: expect text 107 15 \"NEW NAME\"") != std::string::npos; }, 60s));
        // The holder in the table is still the old one although only the LT row was refused. Card
        // and rights are saved together or not at all.
        EXPECT_EQ(cardColumn("HOLDER").substr(0, 5), "OTHER");
        EXPECT_EQ(rights(), (std::vector<std::string>{"A DENIED     AUTHORIZED", "B AUTHORIZED DENIED    "}));
        ASSERT_EQ(allow("QRXICCLTACC"), "");
        // The new refusal concerns letter A alone. A save that rewrote all rows would fail on it,
        // so success proves that just the changed row B is updated.
        ASSERT_EQ(refuse("UPDATE", "QRXICCLTACC", "OLD.LTLETTER = 'A'"), "");
        guitest::writeText(go, "");
        guitest::GuiRun r = guitest::finishGui(p, 120s);
        ASSERT_EQ(allow("QRXICCLTACC"), "");
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(cardColumn("HOLDER").substr(0, 8), "NEW NAME");
        EXPECT_EQ(rights(), (std::vector<std::string>{"A DENIED     AUTHORIZED", "B REVOKED    DENIED    "}));
        EXPECT_TRUE(waitCardLog("IU", "Maintained user data for ICC 893201 00001 0100 1"));
    }
}

TEST_F(Iccardui, AUkmoCardIsBlacklistedAndACardIsDeleted) {
    addReader();
    addSet("01", "CURRENT");
    addDestination("ABCDEFGH");
    const std::string first = setCard(1), second = setCard(2), third = setCard(3);
    addCard(first, "UKMO", "IN_USE");
    addCard(second, "UKMO", "IN_USE");
    addCard(third, "UKMO", "IN_USE");
    // Destination ABCDEFGX has no row, so the message for this card cannot be sent. The card then
    // must not be blacklisted in the table either.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET DEST = 'ABCDEFGX' WHERE CARDNO = '" + third + "'"}), "");
    // Three cards, three outcomes: the first is blacklisted with a message, the second without one
    // because 3383 is answered "No", the third fails with 3361 and stays in use. That makes one
    // message and two rows in the user log.
    guitest::GuiRun r = run("black", "expect window 101\nselect 101 1 0\nmenu 101 1010\nexpect ask 3360\nanswer \"No\"\n"
                                     "menu 101 1010\nexpect ask 3360\nanswer \"Yes\"\nexpect ask 3383\nanswer \"Yes\"\n"
                                     "expect note 3362 within 30000\nexpect list 101 1 contains \"OUT_OF_USE\"\n"
                                     "select 101 1 1\nmenu 101 1010\nexpect ask 3360\nanswer \"Yes\"\nexpect ask 3383\n"
                                     "answer \"No\"\nexpect note 3362 within 30000\n"
                                     "select 101 1 2\nmenu 101 1010\nexpect ask 3360\nanswer \"Yes\"\nexpect ask 3383\n"
                                     "answer \"Yes\"\nexpect error 3361 within 30000\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(cardColumn("CARDSTATE", first).substr(0, 10), "OUT_OF_USE");
    EXPECT_EQ(cardColumn("CARDSTATE", second).substr(0, 10), "OUT_OF_USE");
    EXPECT_EQ(cardColumn("CARDSTATE", third).substr(0, 6), "IN_USE");
    std::vector<std::string> sent = messages(1);
    ASSERT_EQ(sent.size(), 1u);
    // The request library is handed the 16 digits and writes the card's form.
    EXPECT_NE(sent[0].find("UKMO CARD NUMBER        " + first + "\r\n"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("{2:I090"), std::string::npos) << sent[0];
    EXPECT_TRUE(waitCardLog("IU", "Blacklisted ICC " + first));
    EXPECT_TRUE(waitCardLog("IU", "Blacklisted ICC " + second));
    EXPECT_EQ(loggedRows("Blacklisted ICC"), 2u);

    // An LT row for the card about to be deleted, so the test can see that deleting a card takes
    // its rights with it.
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES "
                            "('01', 'ABCDEFGH', '" + first + "', 'A', 'DENIED    ', 'AUTHORIZED')"}),
              "");
    const std::string go = inst->root() + "/delete.go";
    std::filesystem::remove(go);
    // The first answer is given by position 0 and not by name. Together with the check of the
    // button order below it proves that the first button is "No", so the card survives it.
    guitest::GuiProcess p = start("delete", "expect window 101\nselect 101 1 0\nmenu 101 1014\nexpect ask 3363\n"
                                            "answer 0\nexpect list 101 1 count 3\nmenu 101 1014\nexpect ask 3363\n"
                                            "answer \"Yes\"\nexpect note 3364 within 30000\nexpect list 101 1 count 2\n"
                                            "select 101 1 0\nwaitfile \"" + go + "\" within 30000\nmenu 101 1014\n"
                                            "expect ask 3363\nanswer \"Yes\"\nexpect error 4003 within 30000\n" +
                                                std::string(kCloseAndEnd));
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return p.transcript().find("ok: expect list 101 1 count 2") != std::string::npos; }, 60s));
    // The second card is deleted behind the program's back while it is still selected in the list.
    // The delete command then has no row to remove and must report 4003.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD WHERE CARDNO = '" + second + "'"}), "");
    guitest::writeText(go, "");
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("buttons \"No\" \"Yes\" -> 0"), std::string::npos) << r.transcript;
    EXPECT_EQ(cardColumn("CARDSTATE", first), "<none>");
    EXPECT_TRUE(rights(first).empty());
    EXPECT_TRUE(waitCardLog("GL", "Deleted ICC " + first));
    // Two confirmed deletions but one row in the log: the failed one must not be recorded.
    EXPECT_EQ(loggedRows("Deleted ICC"), 1u);
}

std::string textOf(const std::string& path) {
    // Read in binary so that line ends are compared as written. A missing file gives an empty
    // text, which then fails the comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Iccardui, TheCardsArePrintedWithTheChosenFields) {
    addReader();
    addSet("01", "CURRENT");
    addCard(kCard, "USER", "IN_USE", "HOLDER ONE");
    addCard("893201 00001 0101 9", "USOF", "IN_STOCK");
    // The stamp has a fraction that the print must leave out: "2005-07-02-10.26.47" is expected.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET LASTCHANGE = '2005-07-02-10.26.47.123456' WHERE CARDNO = '" +
                            std::string(kCard) + "'"}),
              "");
    const std::string printers = inst->root() + "/printers";
    // The number of PDF files is checked at the end, so files of an earlier run must not be lying
    // in the printer directory.
    std::filesystem::remove_all(printers);
    std::filesystem::create_directories(printers + "/Laser");
    for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
    // Names the print queue; it has to match the directory "Laser" created above, where the
    // printed file is looked for.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:Laser}}}";
    // An existing file makes the save ask 4019. Its content "old" must be gone after "Yes", since
    // the result is compared and counted.
    std::ofstream(home + "/old.txt") << "old";
    const std::string picture = shot("iccardui104");
    // The first dialog clears the six boxes and saves the whole list. The second opens with them
    // still cleared, so the choice is remembered, and sets them again for one card. A declined
    // overwrite, a failing file dialog and a missing directory each leave dialog 104 open for
    // another try.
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
    // With the boxes cleared a card consists of its number and its set, and the group must occur
    // exactly twice, once for each card. Date and time are matched by pattern because they change
    // with the run.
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
    // Compares the end of the file with the expected card. The smaller of the two lengths keeps
    // the start position from wrapping below zero when the file is shorter than the expected text.
    EXPECT_EQ(one.substr(one.size() - std::min(one.size(), card.size())), card) << one;
    // Item 1012 prints the selected card alone; a second "Card number" would mean the whole list
    // was written.
    EXPECT_EQ(zovtest::count(one, "Card number"), 1u) << one;
    size_t pdfs = 0;
    for (const auto& f : std::filesystem::directory_iterator(printers + "/Laser")) pdfs += f.path().extension() == ".pdf";
    // Of the three successful outputs two went into text files, so the printer must have received
    // exactly one.
    EXPECT_EQ(pdfs, 1u);
    EXPECT_FALSE(std::filesystem::exists(home + "/1"));
}

}  // namespace
