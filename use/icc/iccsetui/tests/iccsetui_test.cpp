// iccsetui in a running instance: the set list window 101 with its lines,
// the menu items each state offers, the rights, the activation of due sets,
// and the choice of the card reader (also in iccardui). One instance serves
// the suite.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

// Appended to the scripts that leave the program standing at window 101. Scripts whose program
// ends by itself, as after Cancel in dialog 111 or after a failing count at the start, finish with
// "expect end" alone, because they have no window left to close.
const char kCloseAndEnd[] = "close 101\nexpect end\n";
// The heads are compared with the window as whole texts, so their blanks count. The three count
// heads start at columns 66, 74 and 82, which are the columns where line() places the counts; a
// changed column width must be changed in both heads and in line().
const char kHead3[] = "                                                                  USOF    UKMO    USER";
const char kHead1[] = "Set     Status              Usage     Destination   Order Date    Cards   Cards   Cards";

// Builds a list line in the column layout of window 101. The card counts come in the order USOF,
// UKMO, USER, which is also the order of addSet, and not in the numeric order of the CARDSKIND
// columns. The caller gives the counts as displayed: a stored "1" is expected as "01".
std::string line(const std::string& set, const std::string& status, const std::string& usage, const std::string& dest,
                 const std::string& date, const std::string& k0, const std::string& k2, const std::string& k1) {
    char text[128];
    // The precisions cut as well as pad, so a longer value cannot move the columns behind it. The
    // status column of 14 just holds "PENDING ACTIVE". The widths and gaps add up to 84
    // characters, well within the buffer.
    std::snprintf(text, sizeof text, "%-2.2s      %-14.14s      %-4.4s      %-8.8s      %-8.8s      %2.2s      %2.2s      %2.2s",
                  set.c_str(), status.c_str(), usage.c_str(), dest.c_str(), date.c_str(), k0.c_str(), k2.c_str(),
                  k1.c_str());
    return text;
}

// The stored UTC date and time of now + offset seconds.
void stored(long offset, std::string* date, std::string* time) {
    // The offset is added before the time is split, so a change of day, month or year carries
    // through. With -60 at 00:00:30 on 1 March the result is 23:59 on the last day of February.
    const std::time_t when = std::time(nullptr) + offset;
    std::tm t{};
    gmtime_r(&when, &t);
    char d[32], h[32];
    // The date is written as month-day-year with two digits each and the time as six digits
    // without separators. tm_mon counts from 0 and tm_year from 1900: for 5 January 2024 they are
    // 0 and 124, which gives "01-05-24".
    std::snprintf(d, sizeof d, "%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    std::snprintf(h, sizeof h, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    *date = d;
    *time = h;
}

// The fixture for the tests of iccsetui and the base of the two fixtures further down. The
// instance, the SQL connection and the rights are shared by the tests, so a test that renames a
// table or lowers the rights has to put them back before an assertion can leave the test. The
// table rows need no such care, because SetUp clears them.
class Iccsetui : public zovtest::ZovRunning<Iccsetui> {
public:
    // The runs that give no program name start this program. A test that needs the card program
    // passes "iccardui" as an additional first argument.
    static constexpr const char* kProgram = "iccsetui";

protected:
    // The three suites of this file share one instance: the first starts it,
    // and it stops at the end of the program (each test clears the tables it
    // reads first).
    static void SetUpTestSuite() {
        // googletest calls this once for each fixture class, and the derived fixtures inherit it.
        // The flag is set before the start is tried, so a start that failed is not repeated for
        // the next suite.
        if (started) return;
        started = true;
        runSettings = zovtest::kQuickRuns;
        startSuite({"iccsetui", "iccardui"}, {"hold=1001,1002,1701"}, zovtest::zovSendQueue);
        // Without a running instance there is no database to connect to, so the connection is left
        // out when the start has failed or was skipped.
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    // Hides the function of the same name in the base, which stops the instance. If the base's
    // were called after the first suite, the later suites would find started already true and run
    // against a stopped instance. Stop calls the base's function instead, once, at the end of the
    // program.
    static void TearDownTestSuite() {}
    static inline bool started = false;

public:
    // The connection goes with the instance.
    struct Stop : ::testing::Environment {
        // The connection is closed first, while the instance that serves it is still running. The
        // call names ZovRunning explicitly because the version in Iccsetui is deliberately empty.
        void TearDown() override {
            term_use_sql();
            ZovRunning::TearDownTestSuite();
        }
    };

protected:
    // Gives a test empty set, card, reader and destination tables, empty message queues and two
    // known destinations. Readers and sets are left to the tests, since their absence is itself a
    // tested case.
    void SetUp() override {
        ZovRunning::SetUp();
        // A failed assertion in the base's SetUp returns from that function alone. Without this
        // check the statements below would run although the instance is not usable.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCSET", "DELETE FROM QRXICCCARD", "DELETE FROM TPZRDRTAB1",
                                "DELETE FROM TPZDESTTAB1"}),
                  "");
        // The message queue table is reached through a connection of its own, not through
        // zovtest::sql. Both queues that sent() reads are emptied here; otherwise a test that
        // expects no message, or exactly one, would count the messages of the tests before it.
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE IN ('API_OUT', 'USESEND')").execute();
        c.close();
        // The two destinations differ in their last character: the set list shows ABCDEFG0 as TEST
        // and ABCDEFGH as LIVE. The fields have fixed lengths and are filled without a terminator:
        // 8 characters for the destination, and the same 8 followed by "AXXX" for the emitting LT,
        // which gives "ABCDEFGHAXXX".
        for (const char* d : {"ABCDEFGH", "ABCDEFG0"}) {
            dest_tab1_s dest{};
            std::memcpy(dest.dest, d, 8);
            std::memcpy(dest.emitting_lt, d, 8);
            std::memcpy(dest.emitting_lt + 8, "AXXX", 4);
            ASSERT_EQ(insert_dest(&dest), 0);
        }
        stamp = 0;
    }
    // Adds a reader row. The type must have at least 3 characters and the id at least 6, because
    // that many bytes are copied. An assertion that fails in here ends this helper and not the
    // calling test, so the test goes on with its reader missing.
    static void addReader(const char* type, const char* name, const char* id) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, type, 3);
        std::memcpy(r.rdr_no, id, 6);
        // Eight blanks are appended before eight bytes are taken, so a short name is filled up and
        // never read past its end: "RDRONE" is stored as "RDRONE  ".
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        r.com_port = 1;
        r.line_speed = 9600;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    // Adds a set row. The counts are given in the order USOF, UKMO, USER, with 1, 0 and 2 as
    // defaults, and the order date is fixed at 2 January 2024. The values go into the SQL text
    // unescaped, so they must not contain a quote.
    void addSet(const std::string& set, const std::string& status, const std::string& dest, const std::string& actDate = "",
                const std::string& actTime = "", const std::string& k0 = "1", const std::string& k2 = "0",
                const std::string& k1 = "2") {
        char last[32];
        // The counter gives the sets of a test different last-change stamps: the first ends in
        // .000001, the third in .000003. The stamp matters because the program refuses to save a
        // set whose stamp has changed since it was read, as the repair test shows.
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
    // Groups the 16 digits as the card table, the dialogs and the messages write them: 6, 5, 4 and
    // 1 digits with blanks between. "8932010000101001" becomes "893201 00001 0100 1", 19
    // characters. The argument must have its 16 digits; a text that is too short makes substr
    // throw.
    static std::string shown(const std::string& d) {
        return d.substr(0, 6) + " " + d.substr(6, 5) + " " + d.substr(11, 4) + " " + d.substr(15, 1);
    }
    // The rows of a table, one text per row of the columns given.
    static std::vector<std::string> rows(const std::string& query) {
        std::vector<std::string> out;
        rdx::Connection c;
        // If the database cannot be opened the result is an empty vector, the same as for a query
        // without rows. A test that compares with expected rows then fails at its comparison.
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
        {
            // The inner block ends the life of the statement before the connection it uses is
            // closed.
            rdx::Statement st(c, query);
            if (st.open() == 0) {
                while (st.fetch() == 0) {
                    std::string v;
                    // The first column alone is read. Queries for several values therefore join
                    // them with || into one text, and wrap columns that may be null in COALESCE,
                    // because one null operand would make the whole joined text null.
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
        // Collects both queues, since a request can be found in either of them. The queue rows are
        // read afresh at each call, so a test can poll this function until the message it waits
        // for has arrived.
        std::vector<std::string> out;
        for (const char* q : {"USESEND", "API_OUT"})
            for (const zovtest::Stored& m : zovtest::queueRows(q)) out.push_back(m.text);
        return out;
    }
    // The operator's today: the local date.
    static std::string today(char sep = '-') {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        char d[32];
        // The result is built like the stored dates, month-day-year with two digits each. The
        // fixed positions are relied on: substr(6) of it yields the two-digit year.
        std::snprintf(d, sizeof d, "%02d%c%02d%c%02d", t.tm_mon + 1, sep, t.tm_mday, sep, t.tm_year % 100);
        return d;
    }
};

// Checks the list lines and, state by state, which commands the menu offers. A reader is added
// because without one the commands that work with cards stay disabled whatever the state, which
// the next test shows.
TEST_F(Iccsetui, TheListShowsEachSetAndOffersTheCommandsOfItsState) {
    addReader("SCR", "RDRONE", "100001");
    addSet("01", "ORDERED", "ABCDEFG0");
    addSet("  ", "ORDERED", "ABCDEFGH");
    // Three different counts show that no two columns are exchanged: 1, 3 and 12 must appear as
    // "01", "03" and "12" under USOF, UKMO and USER.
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
        // One letter per item, in the order of the items array below. "eddde" for an ORDERED set
        // means that 1007 and 1013 are enabled and 1008 to 1010 are not; "ddded" for the CURRENT
        // set leaves 1010 alone, so the set in use cannot be deleted. AVAILABLE and PREVIOUS share
        // one pattern, because both can be activated.
        const char* items;
    } states[] = {{0, "eddde"}, {1, "eddde"}, {2, "dedde"}, {3, "ddede"}, {4, "ddede"}, {5, "ddded"}, {6, "dddde"}};
    const long items[] = {1007, 1008, 1009, 1010, 1013};
    for (const auto& s : states) {
        script += "select 101 2 " + std::to_string(s.line) + "\n";
        for (int i = 0; i < 5; ++i) {
            const bool want = s.items[i] == 'e';
            script += "expect menu 101 " + std::to_string(items[i]) + (want ? " enabled\n" : " disabled\n");
        }
        // These three commands do not depend on the state, so they are expected after every
        // selection.
        script += "expect menu 101 1011 enabled\nexpect menu 101 1012 enabled\nexpect menu 101 1004 enabled\n";
    }
    guitest::GuiRun r = run("list", script + kCloseAndEnd);
    // A failed script makes the picture meaningless, so the test stops here. The transcript and
    // the program's output go into the failure text, as they tell which step the script stopped
    // at.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 740, 380), "");
}

TEST_F(Iccsetui, WithoutAReaderOrSetsTheirCommandsStayOff) {
    // With neither reader nor sets, the missing reader is announced by note 3400 before the window
    // opens. 1001 and 1005 are off because the list is empty, and 1004, which reads a card, is off
    // for want of a reader.
    guitest::GuiRun r = run("nosets", "expect note 3400\nexpect window 101\nexpect list 101 2 count 0\n"
                                      "expect menu 101 1001 disabled\nexpect menu 101 1005 disabled\n"
                                      "expect menu 101 1004 disabled\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    addSet("02", "IN_STOCK", "ABCDEFGH");
    addSet("05", "CURRENT", "ABCDEFGH");
    // Now there are sets but still no reader. The first line is selected when the window opens, so
    // 1008 is checked on the IN_STOCK set at once. On the CURRENT set both 1010, for lack of a
    // reader, and 1013, because of the state, are off.
    r = run("noreader", "expect note 3400\nexpect window 101\nexpect menu 101 1008 disabled\nselect 101 2 1\n"
                        "expect menu 101 1010 disabled\nexpect menu 101 1013 disabled\nexpect menu 101 1004 disabled\n" +
                            std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, AUserWithTheActivationRightAloneGets4024ForTheOtherCommands) {
    addReader("SCR", "RDRONE", "100001");
    addSet("02", "IN_STOCK", "ABCDEFGH");
    addSet("03", "AVAILABLE", "ABCDEFGH");
    // Replaces the rights of the operator in the running instance with 1002 alone. The program has
    // to refuse by message, not by a disabled item: the script can still pick the menu items whose
    // right is missing.
    startUfm({"hold=1002"});
    guitest::GuiRun r = run("only1002", "expect window 101\nmenu 101 1003\nexpect error 4024\n"
                                        "menu 101 1008\nexpect error 4024\nmenu 101 1013\nexpect error 4024\n"
                                        "select 101 2 1\nmenu 101 1009\nmenu 101 1012\nexpect error 4024\n"
                                        "menu 101 1006\nexpect list 101 2 count 2\n" + std::string(kCloseAndEnd));
    // The full rights return before the first assertion. If the assertion came first and failed,
    // the test would end there and the later tests would run with the single right.
    startUfm({"hold=1001,1002,1701"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The four refusals are those of 1003, 1008, 1013 and 1012. 1009 and 1006 are picked as well,
    // so a fifth message would mean that the activation or the refresh had been refused too.
    EXPECT_EQ(guitest::countLines(r.transcript, "error \"QRX4024E"), 4) << r.transcript;
}

// An activation whose time has come is carried out when the program fills its list. Within one
// destination the pending set becomes CURRENT, the CURRENT one PREVIOUS and the PREVIOUS one
// OBSOLETE.
TEST_F(Iccsetui, ADueActivationMakesTheSetCurrentAndMovesTheOthersOn) {
    addReader("SCR", "RDRONE", "100001");
    std::string past, pastTime, future, futureTime;
    // One activation is a minute overdue and one lies an hour ahead. The second belongs to the
    // other destination, so it shows both that the time is respected and that destinations do not
    // influence one another.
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
    // Set 04 is itself the one that is activated, so no PREVIOUS set of the destination remains
    // that could become OBSOLETE. Set 05 still has to give up its place as CURRENT.
    addSet("04", "PENDING ACTIVE", "ABCDEFGH", past, pastTime);
    addSet("05", "CURRENT", "ABCDEFGH");
    r = run("again", "expect window 101\nexpect list 101 2 contains \"04      CURRENT\"\n"
                     "expect list 101 2 contains \"05      PREVIOUS\"\nexpect list 101 2 lacks \"OBSOLETE\"\n" +
                         std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, OfTwoSecureCardReadersTheOperatorChoosesOne) {
    // Three readers, of which two have the type SCR. The BCR reader must not be offered, hence the
    // count of 2. RDRTWO is added first and yet expected second, so the order of the list does not
    // come from the order of the rows.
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
    // Without a reader the two programs differ in their note: 3350 here, 3400 in iccsetui. Both go
    // on to their window 101.
    r = run("iccardui", "none105", "expect note 3350\nexpect window 101\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

// The entry array is sized by a count taken before the rows are read, so more rows than counted
// must not be stored. With three sets in the table the helper reports 2, and the list has to stop
// at 2 lines.
TEST_F(Iccsetui, SetsOrderedBetweenCountAndWalkWaitForTheNextRefresh) {
    addSet("01", "ORDERED", "ABCDEFGH");
    addSet("02", "ORDERED", "ABCDEFGH");
    addSet("03", "ORDERED", "ABCDEFGH");
    // The program is a special build with the helper that lowers the count, so it is started by
    // its path instead of through run(). The helper lowers every count that is above zero,
    // therefore the count after F5 is 2 again and the list keeps its two lines.
    guitest::GuiProcess p = guitest::startGui(zibol::test::helperPath("iccsetui_undercount"), {}, inst->root(),
                                              "undercount",
                                              "expect note 3400\nexpect window 101\nexpect list 101 2 count 2\n"
                                              "key 101 0 F5\nexpect list 101 2 count 2\n" + std::string(kCloseAndEnd),
                                              env());
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, AFailingCountAtTheStartEndsTheProgram) {
    // Renaming the table makes the count fail as a real database error would. The program must
    // report 4003 and end without opening window 101, so the script expects the end directly.
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCSET RENAME TO QRXICCSETX"}), "");
    guitest::GuiRun r = run("nocount", "expect note 3400\nexpect error 4003\nexpect end\n");
    // The name is given back before the result of the run is checked. SetUp deletes from
    // QRXICCSET, so with the table still renamed the following tests would fail in their
    // preparation.
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCSETX RENAME TO QRXICCSET"}), "");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Orders sets through dialog 102 and follows them into the table and the user log. An order for
// several sets creates one row per set, with the same counts in each.
TEST_F(Iccsetui, SetsAreOrderedWithTheirCardCounts) {
    const std::string picture = shot("iccsetui102");
    // Two USER cards and one USOF card make 3 cards per set, shown in field 20; for 3 sets that is
    // 9 cards, shown in field 26. "type" adds to the text that is there: after "1x" has left "1",
    // typing "22" makes "12", and the second 2 is refused as a third digit.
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
    // The counts are stored in two characters each, and the UKMO count that was not entered stays
    // blank. "1 ", "  " and "2 " therefore join to "1   2 ". The set number is two blanks, because
    // it is not known before the delivery.
    EXPECT_EQ(rows("SELECT SETID || '|' || STATUS || '|' || DEST || '|' || ORDERDATE || '|' || CARDSKIND0 || CARDSKIND2 "
                   "|| CARDSKIND1 FROM QRXICCSET"),
              std::vector<std::string>(3, "  |ORDERED        |ABCDEFGH|" + today() + "|1   2 "));
    int logs = 0;
    // The log records may arrive some time after the program has ended, so they are waited for.
    // The counter starts from zero in each round, since each round reads the complete log again
    // and would otherwise add up the same records.
    zibol::test::waitUntil(
        [&] {
            logs = 0;
            for (const std::string& row : userLog())
                logs += row.find("Added ICC Set to CBT for destination ABCDEFGH") != std::string::npos;
            return logs == 3;
        },
        30s);
    // Checked separately from the wait, so that a timeout reports how many records there were.
    EXPECT_EQ(logs, 3);
}

TEST_F(Iccsetui, AnOrderIsRefusedUntilItIsComplete) {
    std::string yesterday;
    {
        const std::time_t t0 = std::time(nullptr) - 86400;
        std::tm t{};
        localtime_r(&t0, &t);
        yesterday = std::to_string(t.tm_mday);
    }
    // The refusals come one after another in the same open dialog: 3435 without a destination,
    // 3436 without a number of sets, 3436 again for a USOF count of 0, and 3430 for an order date
    // that has passed. The dialog must stay open after each so that the next value can be
    // corrected in it.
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
    // Without destinations nothing can be ordered. The dialog says so with 3414 as soon as it
    // opens, but it can still be left in the normal way.
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZDESTTAB1"}), "");
    r = run("nodest", "expect note 3400\nexpect window 101\nmenu 101 1003\nexpect note 3414\nexpect dialog 102\n"
                      "click 102 2\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Iccsetui, ASetIsTakenOverFromItsCards) {
    addReader("SCR", "RDRONE", "100001");
    // The last four digits before the check digit hold the set number and the number of the card
    // within the set: 0100 is card 00 of set 01 and 0101 is card 01 of the same set. This is how a
    // set number is obtained from a card.
    const std::string first = "8932010000101001", second = card("893201000010101");
    // Builds the reader's answer to command 11: the card type and the digits at offset 16, the PIN
    // values at offset 34. The same layout is used by cardInfo below, which adds the LT codes.
    const auto reply = [](const std::string& type, const std::string& digits, const std::string& options) {
        return zibol::test::CardReaderSim::line("11", "100001", "00",
                                                {{16, type + digits}, {34, "012006001001"}}, options);
    };
    // The answers marked "once" are used up in their order, across the three runs of this test:
    // the first card, the second card, and the second card once more. After them the last answer
    // stays in force, an error status without data, which stands for a reader without a card.
    zibol::test::CardReaderSim sim(inst->root(), {reply("1", first, "once"), reply("1", second, "once"),
                                                  reply("1", second, "once"),
                                                  zibol::test::CardReaderSim::line("11", "100001", "12", {})});
    ASSERT_FALSE(sim.device().empty());
    // Directs the program's first serial port to the pseudo-terminal of the simulated reader.
    const std::vector<std::string> com1 = {"QRX_COM1=" + sim.device()};
    const std::string picture = shot("iccsetui103");
    const std::string open = "expect window 101\nmenu 101 1004\nexpect ask 3424\nanswer \"OK\"\nexpect dialog 103\n";
    // The set is not known yet, so the operator has to choose its destination and field 7 is
    // enabled. The dialog shows the card number in its groups: 893201, 00001, 0100 and the check
    // digit 1.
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
    // A set taken over from a card was never ordered here, so its order date has zeros for month
    // and day and just the current year. The one card read so far is counted as a USER card, the
    // other two counts are 0.
    EXPECT_EQ(rows("SELECT SETID || '|' || DEST || '|' || ORDERDATE || '|' || CARDSKIND0 || CARDSKIND2 || CARDSKIND1 "
                   "FROM QRXICCSET"),
              std::vector<std::string>{"01|ABCDEFGH|00-00-" + today().substr(6) + "|0 0 1 "});
    // The card is stored in its grouped form. The "S" at the end is what the control digit 1 of
    // the reader's answer becomes in the table.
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

// The receipt, the state of the set and the card rows are written as one unit, and the
// confirmation is sent after that. The test makes the database part fail twice and then succeed,
// and checks that neither rows nor a message remain from the failures.
TEST_F(Iccsetui, ADeliveryIsAcknowledgedWithItsCardsInOneUnit) {
    addSet("  ", "ORDERED", "ABCDEFGH", "", "", "1", "0", "2");
    // The ordered counts, one USOF and two USER cards, fix how many cards have to be entered
    // before the delivery can be acknowledged. These three numbers belong to set 01, which is how
    // the row without a set number gets its number.
    const std::string usof = card("893201000010100"), user1 = card("893201000010101"), user2 = card("893201000010102");
    const std::string picture = shot("iccsetui106");
    // Two files synchronise the script with the test. The script waits at each of them while the
    // test changes the card table, so the change is certain to fall between two steps of the
    // dialog.
    const std::string go = inst->root() + "/ack.go", again = inst->root() + "/ack.again";
    // The entry fields are tested before the delivery is. A missing check digit gives 3434 and a
    // wrong one 3412; for the USOF card the correct digit is 1, so 2 is tried. A receipt shorter
    // than six characters gives 3428, and the complete receipt still gives 3429 while one USER
    // card is missing.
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
        // The second USER card is put into the card table meanwhile: nothing
        // is recorded, and with "Yes" nothing is confirmed either.
        "waitfile \"" + go + "\" within 30000\nclick 106 1\nexpect ask 3431\nanswer \"No\"\nexpect error 4003\n"
        "click 106 1\nexpect ask 3431\nanswer \"Yes\"\nexpect error 4003\n"
        "waitfile \"" + again + "\" within 30000\nclick 106 1\nexpect ask 3431\nanswer \"Yes\"\nexpect note 3433 within 30000\n"
        "expect closed 106\nexpect list 101 2 contains \"IN_STOCK\"\n" + std::string(kCloseAndEnd);
    // start() returns while the program is running. run() would wait for its end and could not
    // change the table in between.
    guitest::GuiProcess p = start("ack", script);
    // The screenshot is the last step before the script waits for the first file. From then on the
    // entered cards are complete and the program has not written anything.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("screenshot 106") != std::string::npos; }, 60s))
        << p.transcript();
    // The row for the second USER card makes the program's own insert of that card fail after
    // other parts of the unit have been written. A failure at the very first write would not show
    // whether the earlier ones are taken back.
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" +
                            shown(user2) + "', '01', 'ABCDEFGH', 'USER', '2024-01-01-00.00.00.000001')"}),
              "");
    guitest::writeText(go, "");
    // The second 4003 belongs to the attempt answered with "Yes". Waiting for it makes sure that
    // the following checks also cover the case in which a confirmation was asked for.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return zovtest::count(p.transcript(), "ok: expect error 4003\n") == 2; }, 60s))
        << p.transcript();
    EXPECT_EQ(rows("SELECT STATUS FROM QRXICCSET"), std::vector<std::string>{"ORDERED        "});
    EXPECT_TRUE(sent().empty()) << "a delivery that is not recorded is not confirmed";
    // The one row is the one put in by the test. The USOF card and the first USER card, which were
    // free to be added, must be gone again.
    EXPECT_EQ(rows("SELECT CARDNO FROM QRXICCCARD"), std::vector<std::string>{shown(user2)});
    // Removes the obstacle. The dialog has kept its entries, so the third attempt needs nothing
    // but OK.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD"}), "");
    guitest::writeText(again, "");
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 640, 520), "");
    // The row that had a blank set number now carries 01. The receipt is "123456", from the five
    // characters typed first and the sixth added later.
    EXPECT_EQ(rows("SELECT SETID || '|' || STATUS || '|' || RECEIPTVAL || '|' || RECEIPTDATE || '|' || USOFCARD FROM "
                   "QRXICCSET"),
              std::vector<std::string>{"01|IN_STOCK       |123456|" + today() + "|" + shown(usof)});
    EXPECT_EQ(rows("SELECT CARDNO || CARDKIND FROM QRXICCCARD ORDER BY CARDNO"),
              (std::vector<std::string>{shown(usof) + "USOF", shown(user1) + "USER", shown(user2) + "USER"}));
    std::vector<std::string> out;
    // The assignment inside the condition keeps the messages of the last round, so the checks
    // below use the same messages that ended the wait.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = sent()).empty(); }, 30s));
    EXPECT_EQ(out.size(), 1u) << "confirmed once";
    // One 221 field per card, the USOF card first and the USER cards in the order of their entry.
    EXPECT_NE(out[0].find("{220:123456}{221:" + shown(usof) + "}{221:" + shown(user1) + "}{221:" + shown(user2) + "}"),
              std::string::npos)
        << out[0];
    EXPECT_TRUE(waitUserLog("Confirm delivery of ICC Set 01 for destination ABCDEFGH"));
}

// An activation has to name the USOF card of the set. It needs no card reader: note 3400 appears
// at the start and the command still works.
TEST_F(Iccsetui, ASetIsActivatedWithItsUsofCard) {
    const std::string usof = card("893201000010100"), user = card("893201000010101");
    addSet("01", "AVAILABLE", "ABCDEFGH");
    // Both cards are stored for the set, but the USOFCARD column names the first one. That lets
    // the script enter a valid card of the set that is not its USOF card and get 3441 instead of
    // an error about the number.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET USOFCARD = '" + shown(usof) + "'",
                            "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" + shown(usof) +
                                "', '01', 'ABCDEFGH', 'USOF', '2024-01-01-00.00.00.000001')",
                            "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" + shown(user) +
                                "', '01', 'ABCDEFGH', 'USER', '2024-01-01-00.00.00.000002')"}),
              "");
    const std::string picture = shot("iccsetui108");
    // The wrong entries are made one at a time: the USER card, a wrong check digit, month 13 and
    // hour 25. The accepted entry is 1 January 2024, 9:05:00, entered without leading zeros and
    // stored as "01-01-24" and "090500".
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
    // The request is put together by another process of the instance or arrives later than the
    // program's end, so it is polled for.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = sent()).empty(); }, 30s));
    EXPECT_NE(out[0].find("ACTIVATE ICC SET REQUEST"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("01/01/24"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("09:05"), std::string::npos) << out[0];
    EXPECT_TRUE(waitUserLog("Activated ICC Set 01 (destination: ABCDEFGH)"));
    // "No": recorded without a request.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET STATUS = 'PREVIOUS       '"}), "");
    const size_t before = sent().size();
    // The year is stored with two digits, so 2069 becomes 69 and has to be read as 2069. If it
    // were taken as 1969 the activation would count as past, and the refresh would show CURRENT
    // instead of PENDING ACTIVE.
    r = run("activateno", "expect note 3400\nexpect window 101\nmenu 101 1009\nexpect dialog 108\n"
                          "settext 108 5 \"2069\"\nclick 108 1\nexpect ask 3442\nanswer \"No\"\nexpect note 3440\n"
                          "expect closed 108\nexpect list 101 2 contains \"PENDING ACTIVE\"\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The number of messages is compared, because the request of the first activation is still in
    // the queue.
    EXPECT_EQ(sent().size(), before);
}

// The personalisation of a set: the cards of set 01 of ABCDEFGH in the card
// table, and the replies of the simulated reader for the cards put in one
// after another.
::testing::Environment* const stopAtTheEnd = ::testing::AddGlobalTestEnvironment(new Iccsetui::Stop);

// Adds a reader and an IN_STOCK set with four cards to the clean tables, plus the builders for the
// answers of the simulated reader. An answer marked "once" is used up when its command comes; of
// several answers to one command they are taken in the order of the table, and one without the
// mark goes on answering.
class IccsetuiPersonalize : public Iccsetui {
protected:
    void SetUp() override {
        Iccsetui::SetUp();
        // The same check as in the base fixture is needed again, since a return from
        // Iccsetui::SetUp does not end this function.
        if (HasFatalFailure() || IsSkipped()) return;
        addReader("SCR", "RDRONE", "100001");
        addSet("01", "IN_STOCK", "ABCDEFGH", "", "", "1", "1", "2");
        // The column that names the USOF card is emptied, so a test can see when the program fills
        // it. The table of the LT access rights is cleared here because the base fixture does not
        // clear it.
        ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET ORDERNO = 3, USOFCARD = NULL",
                                "DELETE FROM QRXICCLTACC"}),
                  "");
        int n = 0;
        for (const auto& [number, kind] : {std::pair{usof, "USOF"}, {userA, "USER"}, {userB, "USER"}, {ukmo, "UKMO"}})
            ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" +
                                    shown(number) + "', '01', 'ABCDEFGH', '" + kind +
                                    "', '2024-01-01-00.00.00.00000" + std::to_string(++n) + "')"}),
                      "");
    }
    using Sim = zibol::test::CardReaderSim;
    // Command 11: the card of type ('0' USOF, '1' USER, '2' UKMO) with its
    // PIN usage, time, SK number and control, and its number of LT codes.
    static std::string cardInfo(char type, const std::string& digits, const std::string& pin = "01200600100",
                                char control = '1', const std::string& lts = "03") {
        // The PIN text of 11 digits consists of the usage 012, the time 0060 and the SK number
        // 0100; the control digit follows it. The second group starts with the number of LT codes
        // and continues with 05, 3, 003 and 0100, which dialog 113 shows as separate fields.
        return Sim::line("11", "100001", "00", {{16, std::string(1, type) + digits}, {34, pin + control},
                                                {46, lts + "05" + "3" + "003" + "0100"}}, "once");
    }
    static std::string ok(const std::string& code, const std::string& options = "") {
        return Sim::line(code, "100001", "00", {}, options);
    }
    // Command 12: one block of LT codes with its status.
    static std::string lts(const std::string& status, const std::string& codes) {
        // An LT code takes 8 characters, the letter and 7 blanks, and a blank entry closes the
        // block. Status "01" announces a further block and "00" marks the last one: "AB" with "01"
        // followed by "C" with "00" gives three codes from the blocks 0 and 1.
        std::string entries;
        for (char c : codes) entries += std::string(1, c) + "       ";
        return Sim::line("12", "100001", status, {{40, entries + "        "}}, "once");
    }
    // Command 13: the GPA and FIN rights of one LT.
    static std::string rights(char gpa, char fin) {
        // The right digits correspond to the texts in the access table: 0 is DENIED, 1 is
        // AUTHORIZED and 2 is REVOKED. The GPA right is stored in RIGHT1 and the FIN right in
        // RIGHT2.
        return Sim::line("13", "100001", "00", {{32, std::string("05") + gpa + fin}}, "once");
    }
    // The answer to the loading of the key names the USOF card. It has no "once", as a test may
    // need the key loaded several times.
    std::string usofKey() const { return Sim::line("30", "100001", "00", {{16, usof}}); }
    // The character at offset 22 tells whether the reader holds the USOF key. With '0' the program
    // has to load the key again before it can work with a card.
    static std::string readerInfo(char key) { return Sim::line("10", "100001", "00", {{22, std::string(1, key)}}); }
    // The card list line of a card.
    static std::string cardLine(const std::string& digits, const std::string& kind, const std::string& holder,
                                const std::string& state) {
        char text[128];
        // The set number is fixed at 01, since the card list is opened for that set in the tests.
        // Holder and state are padded to 15 and cut there, so a holder of 30 characters appears
        // with its first 15.
        std::snprintf(text, sizeof text, "%2.2s    %19.19s    %4.4s    %-15.15s    %-15.15s", "01",
                      shown(digits).c_str(), kind.c_str(), holder.c_str(), state.c_str());
        return text;
    }
    static std::vector<std::string> commandsOf(Sim& sim, size_t count) {
        // The last command may still be on its way into the simulator's record when the program
        // has ended. The result holds the commands recorded by then and not just the first count,
        // so an unexpected additional command makes a comparison with the full list fail.
        zibol::test::waitUntil([&] { return sim.commands().size() >= count; }, 10s);
        return sim.commands();
    }
    // The text of the program trace files of the instance.
    static std::string traces() {
        // Joins the trace files wherever they lie below the root of the instance. It serves
        // searches for a text; the order of the files is not defined.
        std::string all;
        for (const auto& f : std::filesystem::recursive_directory_iterator(inst->root()))
            if (f.is_regular_file() && f.path().extension() == ".trc") all += textOf(f.path().string());
        return all;
    }
    static std::string textOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The first four cards belong to set 01, with the card numbers 00 to 03, and the last one to
    // set 02. The check digits are computed, so the numbers pass the program's own check; that of
    // the USOF card is 1.
    const std::string usof = card("893201000010100"), userA = card("893201000010101"), userB = card("893201000010102"),
                      ukmo = card("893201000010103"), other = card("893201000010200");
    // No line has to be selected first, because the window opens with its first line selected and
    // the fixture provides a single set.
    const std::string open = "expect window 101\nmenu 101 1008\n";
};

TEST_F(IccsetuiPersonalize, TheUsofKeyIsAskedForUntilTheSetsUsofCardIsInTheReader) {
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" +
                            shown(other) + "', '02', 'ABCDEFGH', 'USER', '2024-01-01-00.00.00.000009')"}),
              "");
    // The first card put in is valid and stored, but belongs to set 02. The program must notice
    // this before it loads the key, so the second attempt reads a card again, and command 30
    // follows that attempt alone.
    Sim sim(inst->root(), {cardInfo('1', other), cardInfo('0', usof), usofKey(), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    const std::string picture107 = shot("iccsetui107"), picture113 = shot("iccsetui113");
    // The dialog is opened twice. The first time "No" closes it without contact to the reader; the
    // second time it goes through the refused card to the USOF card, whose data appear in dialog
    // 113. That dialog is cancelled, so neither the card nor the set may change its state.
    guitest::GuiRun r = run(
        "usofkey",
        open + "expect ask 3402\nanswer \"No\"\nexpect closed 107\n" + open +
            "expect ask 3402\nanswer \"Yes\"\nexpect error 3403\nexpect ask 3402\nanswer \"Yes\"\n"
            "expect dialog 113\nexpect text 113 5 \"" + shown(usof) + "\"\nexpect text 113 7 \"USOF\"\n"
            "expect disabled 113 22\nexpect text 113 18 \"012\"\nexpect text 113 20 \"0060\"\n"
            "expect text 113 22 \"0100\"\nexpect checked 113 15\nexpect disabled 113 12\n"
            "expect text 113 25 \"3\"\nexpect text 113 27 \"05\"\nexpect text 113 29 \"003\"\n"
            "expect text 113 31 \"0100\"\nscreenshot 113 \"" + picture113 + "\"\nclick 113 2\nexpect closed 113\n"
            "expect dialog 107\nexpect list 107 7 count 4\n"
            "expect list 107 7 line 0 \"" + cardLine(usof, "USOF", "", "IN_STOCK") + "\"\n"
            "expect list 107 7 line 3 \"" + cardLine(ukmo, "UKMO", "", "IN_STOCK") + "\"\n"
            "screenshot 107 \"" + picture107 + "\"\nclick 107 2\nexpect closed 107\n"
            "expect list 101 2 contains \"IN_STOCK\"\n" + std::string(kCloseAndEnd),
        std::vector<std::string>{"QRX_COM1=" + sim.device()});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("The card in the card reader does not belong to the selected set"), std::string::npos)
        << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(picture107, 660, 330), "");
    EXPECT_EQ(zovtest::checkPicture(picture113, 560, 420), "");
    // "No" sent nothing; the key was loaded once, and erased once when the dialog closed.
    EXPECT_EQ(commandsOf(sim, 4), (std::vector<std::string>{"11 ", "11 ", "30 ", "31 "}));
    EXPECT_EQ(rows("SELECT STATUS || '|' || COALESCE(USOFCARD, '') FROM QRXICCSET"),
              std::vector<std::string>{"IN_STOCK       |"});
    EXPECT_EQ(rows("SELECT CARDSTATE FROM QRXICCCARD WHERE SETID = '01' AND CARDSTATE <> 'IN_STOCK       '").size(), 0u);
}

TEST_F(IccsetuiPersonalize, EachCardGetsItsPinParametersAndRightsAndTheSetBecomesAvailable) {
    // A right stored earlier for LT letter Z, which the card does not report. Since the rows at
    // the end contain A, B and C but no Z, the stored rights are replaced by those of the card and
    // not merely added to.
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES ('01', "
                            "'ABCDEFGH', '" + shown(userA) + "', 'Z', 'AUTHORIZED', 'AUTHORIZED')"}),
              "");
    // The card answers are in the order in which the script works through the cards: USOF, USER A,
    // UKMO, USER B. USER A has its codes in two blocks and needs three answers about rights, USER
    // B has one code and one answer.
    Sim sim(inst->root(), {cardInfo('0', usof), cardInfo('1', userA), cardInfo('2', ukmo),
                           cardInfo('1', userB, "01200600100", '1', "01"), usofKey(), readerInfo('1'), ok("35"),
                           lts("01", "AB"), lts("00", "C"), lts("00", "A"), rights('0', '0'), rights('1', '1'),
                           rights('2', '1'), rights('0', '1'), ok("34"), ok("36"), ok("32"), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    // A holder has at most 30 characters. The text of 31 is refused as a whole and the field goes
    // back to empty, while the text of exactly 30 is taken.
    const std::string name30(30, 'N'), picture114 = shot("iccsetui114");
    // In dialog 114 the buttons offered depend on the right the card holds. A denied right can
    // stay denied or be authorized, an authorized one can be revoked but not denied again, and a
    // revoked one stays revoked. The changes made for B and C are partly taken back, so that just
    // a real difference may be sent to the card.
    const std::string script =
        open + "expect ask 3402\nanswer \"Yes\"\nexpect dialog 113\n"
               // No change: no question, the row is written with the names.
               "type 113 10 \"Security Officer\"\nclick 113 1\nexpect closed 113\n"
               "expect list 107 7 line 0 \"" + cardLine(usof, "USOF", "Security Officer", "IN_USE") + "\"\n"
               "select 107 7 1\nclick 107 8\nexpect note 3443\nexpect note 3421\nexpect dialog 113\n"
               "expect text 113 7 \"USER\"\nexpect enabled 113 22\n"
               "settext 113 10 \"" + name30 + "N\"\nexpect text 113 10 \"\"\nsettext 113 10 \"" + name30 + "\"\n"
               "expect text 113 10 \"" + name30 + "\"\nsettext 113 18 \"013\"\ntype 113 18 \"4\"\n"
               "expect text 113 18 \"013\"\nsettext 113 20 \"006x\"\nexpect text 113 20 \"0060\"\n"
               "click 113 1\nexpect ask 3423\nanswer \"Yes\"\nexpect dialog 114\n"
               "expect text 114 5 \"" + shown(userA) + "\"\nexpect text 114 10 \"\"\nexpect list 114 14 count 3\n"
               "expect list 114 14 line 0 \"ABCDEFGH A\"\nexpect list 114 14 line 2 \"ABCDEFGH C\"\n"
               "expect enabled 114 16\nexpect enabled 114 17\nexpect disabled 114 18\n"
               "expect enabled 114 20\nexpect enabled 114 21\nexpect disabled 114 22\n"
               "expect checked 114 16\nexpect checked 114 20\nclick 114 17\nexpect checked 114 17\n"
               "select 114 14 1\nexpect disabled 114 16\nexpect enabled 114 17\nexpect enabled 114 18\n"
               "expect checked 114 17\nexpect checked 114 21\nclick 114 18\nclick 114 17\nclick 114 22\n"
               "select 114 14 2\nexpect disabled 114 16\nexpect disabled 114 17\nexpect enabled 114 18\n"
               "expect checked 114 18\nexpect checked 114 21\nclick 114 22\nclick 114 21\n"
               "select 114 14 0\nexpect checked 114 17\nscreenshot 114 \"" + picture114 + "\"\n"
               "click 114 1\nexpect note 3445\nexpect closed 114\nexpect closed 113\n"
               "expect list 107 7 line 1 \"" + cardLine(userA, "USER", name30, "IN_USE") + "\"\n"
               // Cards still in stock: "No" to 3401 keeps the dialog.
               "click 107 1\nexpect ask 3401\nanswer \"No\"\nexpect dialog 107\n"
               "select 107 7 3\nclick 107 8\nexpect note 3443\nexpect note 3421\nexpect dialog 113\n"
               "expect text 113 7 \"UKMO\"\nexpect disabled 113 22\nclick 113 16\nexpect enabled 113 12\n"
               "click 113 1\nexpect ask 3423\nanswer \"Yes\"\nexpect closed 113\n"
               "select 107 7 2\nclick 107 8\nexpect note 3443\nexpect note 3421\nexpect note 3422\n"
               "expect dialog 113\nsettext 113 20 \"0099\"\nclick 113 16\nclick 113 1\nexpect ask 3423\n"
               "answer \"No\"\nexpect dialog 114\nexpect list 114 14 count 1\nclick 114 1\nexpect note 3445\n"
               "expect closed 114\nexpect closed 113\nclick 107 1\nexpect closed 107\n"
               "expect list 101 2 contains \"AVAILABLE\"\n" + std::string(kCloseAndEnd);
    guitest::GuiRun r = run("personalize", script, std::vector<std::string>{"QRX_COM1=" + sim.device()});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture114, 560, 420), "");
    // The three refused entries: a name of 31 characters, a fourth digit in the usage field and a
    // letter in the time field.
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 3) << r.transcript;
    // Shows what reaches the reader and in which order. For a card the key is checked, the card
    // unblocked and read before its codes and rights are fetched. A right that is not changed is
    // sent as '?': for LT A the first right becomes 1, for LT B the second becomes 2, and C, whose
    // choice was put back, has no command.
    EXPECT_EQ(commandsOf(sim, 24),
              (std::vector<std::string>{"11 ", "30 ",
                                        // USER card A: unblocked, two blocks of LT codes, the rights of each.
                                        "10 ", "35 ", "11 ", "12 0", "12 1", "13 ABCDEFGHA       ",
                                        "13 ABCDEFGHB       ", "13 ABCDEFGHC       ", "34 01300600100",
                                        "32 ABCDEFGHA       1?????", "32 ABCDEFGHB       ?2????",
                                        // The UKMO card: no LT codes, only the PIN control.
                                        "10 ", "35 ", "11 ", "36 ",
                                        // USER card B: "No" to 3423 writes nothing to the card.
                                        "10 ", "35 ", "11 ", "12 0", "13 ABCDEFGHA       ",
                                        // OK and the end of the dialog erase the key.
                                        "31 ", "31 "}));
    // The set has become AVAILABLE with its last card, and its USOF card is now recorded, which
    // the fixture had left empty.
    EXPECT_EQ(rows("SELECT STATUS || '|' || USOFCARD FROM QRXICCSET"),
              std::vector<std::string>{"AVAILABLE      |" + shown(usof)});
    // Sorted by card number, so the order is USOF, USER A, USER B, UKMO. USER A has the usage 013
    // entered in the dialog. The UKMO card has the control D instead of S. USER B keeps 0060
    // although 0099 was entered, because the change was not confirmed.
    EXPECT_EQ(rows("SELECT CARDSTATE || '|' || COALESCE(HOLDER, '') || '|' || CARDINFO1 || CARDINFO2 || CARDINFO3 || "
                   "CARDINFO4 || '|' || CARDINFO5 || CARDINFO6 || CARDINFO7 || CARDINFO8 FROM QRXICCCARD ORDER BY CARDNO"),
              (std::vector<std::string>{"IN_USE         |Security Officer              |01200600100S|3050030100",
                                        "IN_USE         |" + name30 + "|01300600100S|3050030100",
                                        // The card's own values after "No": table and card agree.
                                        "IN_USE         |                              |01200600100S|3050030100",
                                        "IN_USE         |                              |01200600100D|3050030100"}));
    // Each change of a card leaves a user log record.
    for (const std::string& digits : {usof, userA, userB, ukmo})
        EXPECT_TRUE(waitUserLog("Maintained user data for ICC " + shown(digits))) << digits;
    EXPECT_TRUE(waitUserLog("Set LT access rights 1????? of LT ABCDEFGHA for ICC " + shown(userA)));
    EXPECT_TRUE(waitUserLog("Set LT access rights ?2???? of LT ABCDEFGHB for ICC " + shown(userA)));
    // One row per card and LT letter with both rights as texts. For C the row was written although
    // no command went to the card, so the table is complete also for unchanged rights.
    EXPECT_EQ(rows("SELECT CARDNO || '|' || LTLETTER || '|' || RIGHT1 || '|' || RIGHT2 FROM QRXICCLTACC "
                   "ORDER BY CARDNO, LTLETTER"),
              (std::vector<std::string>{shown(userA) + "|A|AUTHORIZED|DENIED    ",
                                        shown(userA) + "|B|AUTHORIZED|REVOKED   ",
                                        shown(userA) + "|C|REVOKED   |AUTHORIZED",
                                        shown(userB) + "|A|DENIED    |AUTHORIZED"}));
}

TEST_F(IccsetuiPersonalize, TheReaderAndTheCardAreCheckedBeforeACardIsPersonalized) {
    // A card of 99 LT codes in eleven blocks, and a twelfth announced.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // 62 characters plus the first 37 of them again give 99 codes, the number at which the program
    // stops. The repeated letters are intended: the list on the card has 99 entries, but just 62
    // different LTs.
    const std::string codes = alphabet + alphabet.substr(0, 37);
    // The answers are arranged by command. For command 10 they are key, key, no key, and then key
    // for good; for command 35 they are "2G", "21" and then success. The script's attempts consume
    // them in step, so an attempt more or less would shift the cases that follow.
    std::vector<std::string> table = {cardInfo('0', usof), cardInfo('2', ukmo), cardInfo('1', userA),
                                      cardInfo('1', userB), cardInfo('1', userA), usofKey(),
                                      Sim::line("10", "100001", "00", {{22, "1"}}, "once"),
                                      Sim::line("10", "100001", "00", {{22, "1"}}, "once"),
                                      Sim::line("10", "100001", "00", {{22, "0"}}, "once"), readerInfo('1'),
                                      Sim::line("35", "100001", "2G", {}, "once"),
                                      Sim::line("35", "100001", "21", {}, "once"), ok("35")};
    // 99 codes at 9 per block make 11 blocks, and even the last carries the status that announces
    // another. The program must stop by its own limit, not by the status, and tell the operator
    // with 3447.
    for (size_t at = 0; at < codes.size(); at += 9) table.push_back(lts("01", codes.substr(at, 9)));
    for (const std::string& more : {Sim::line("13", "100001", "00", {{32, "0501"}}), ok("31")}) table.push_back(more);
    Sim sim(inst->root(), table);
    ASSERT_FALSE(sim.device().empty());
    const std::string script =
        open + "expect ask 3402\nanswer \"Yes\"\nexpect dialog 113\nclick 113 2\nexpect closed 113\n"
               // "2G": the card was not blocked; it goes on without note 3421.
               "select 107 7 3\nclick 107 8\nexpect note 3443\nexpect dialog 113\nclick 113 2\nexpect closed 113\n"
               "click 107 8\nexpect note 3443\nexpect ask 3404\nanswer \"Yes\"\nexpect dialog 107\n"
               // No USOF key in the reader: a card of the set loads it again.
               "click 107 8\nexpect note 3419\nexpect note 3443\nexpect note 3421\nexpect ask 3404\n"
               "answer \"No\"\nexpect dialog 107\n"
               "select 107 7 1\nclick 107 8\nexpect note 3443\nexpect note 3421\nexpect note 3447\n"
               "expect dialog 113\nclick 113 2\nexpect closed 113\nclick 107 2\nexpect closed 107\n" +
        std::string(kCloseAndEnd);
    guitest::GuiRun r = run("checks", script, std::vector<std::string>{"QRX_COM1=" + sim.device()});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // 3421 is the note of a successful unblocking. It appears for the attempt with the wrong card
    // and for USER A, but not after "2G" or after the error status "21".
    EXPECT_EQ(guitest::countLines(r.transcript, "note \"QRX3421I"), 2) << r.transcript;
    EXPECT_NE(r.transcript.find("An error occured while unblocking the inserted card"), std::string::npos);
    EXPECT_NE(r.transcript.find("The card in the card reader is not the selected card."), std::string::npos);
    // The first two commands load the key. The next groups are the UKMO card read after "2G", the
    // unblocking that failed, the attempt that found no key, loaded it with a card of the set and
    // then met the wrong card, and the successful attempt with USER A.
    std::vector<std::string> want = {"11 ", "30 ", "10 ", "35 ", "11 ", "10 ", "35 ", "10 ", "11 ", "30 ",
                                     "35 ", "11 ", "10 ", "35 ", "11 "};
    // The block number is a single character counted up from '0'. The eleventh block follows '9'
    // and is therefore ':', the next character in ASCII.
    for (char block = '0'; block <= ':'; ++block) want.push_back(std::string("12 ") + block);
    for (char code : codes) want.push_back(std::string("13 ABCDEFGH") + code + "       ");
    want.push_back("31 ");
    EXPECT_EQ(commandsOf(sim, want.size()), want);
    // The 99 rows of the table, one stored per LT code.
    EXPECT_EQ(rows("SELECT LTLETTER FROM QRXICCLTACC WHERE CARDNO = '" + shown(userA) + "'").size(), alphabet.size());
}

TEST_F(IccsetuiPersonalize, AFailingReaderOrCardTableEndsTheStepWithItsMessage) {
    // No reader at the port: the text of the open.
    guitest::GuiRun r = run("noreader", open + "expect ask 3402\nanswer \"Yes\"\nexpect error 3403\nexpect ask 3402\n"
                                               "answer \"No\"\nexpect closed 107\n" + std::string(kCloseAndEnd),
                            std::vector<std::string>{"QRX_COM1=" + inst->root() + "/nocom"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const size_t box = r.transcript.find("error \"QRX3403E");
    ASSERT_NE(box, std::string::npos) << r.transcript;
    // Takes the rest of the transcript line from the message number on. It must be longer than the
    // fixed message text with nothing after the colon, which shows that the reason for the failed
    // open is filled in.
    const std::string shownText = r.transcript.substr(box, r.transcript.find('\n', box) - box);
    EXPECT_GT(shownText.size(), std::string("error \"QRX3403E: The USOF key could not be loaded into the card reader: \"").size())
        << shownText;

    // An error status to a block of LT codes: the key is erased at once.
    Sim sim(inst->root(), {cardInfo('0', usof), cardInfo('1', userA), usofKey(), readerInfo('1'), ok("35"),
                           Sim::line("12", "100001", "21", {}), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    r = run("ltfails", open + "expect ask 3402\nanswer \"Yes\"\nexpect dialog 113\nclick 113 2\nexpect closed 113\n"
                              "select 107 7 1\nclick 107 8\nexpect note 3443\nexpect note 3421\nexpect ask 3404\n"
                              "answer \"Yes\"\nexpect dialog 107\nclose 107\nexpect closed 107\n" +
                                  std::string(kCloseAndEnd),
            std::vector<std::string>{"QRX_COM1=" + sim.device()});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Command 31 appears twice: the first erases the key right after the failure, while the dialog
    // is still open, the second belongs to the closing of the dialog.
    EXPECT_EQ(commandsOf(sim, 8), (std::vector<std::string>{"11 ", "30 ", "10 ", "35 ", "11 ", "12 0", "31 ", "31 "}));

    // The card list cannot be read when the dialog opens.
    const std::string go = inst->root() + "/cards.gone";
    guitest::GuiProcess p = start("nolist", "expect window 101\nexpect list 101 2 count 1\nwaitfile \"" + go +
                                                "\" within 30000\nmenu 101 1008\nexpect error 4003\nexpect closed 107\n" +
                                                std::string(kCloseAndEnd));
    // The card table may be taken away only after the list has been shown, so that the error falls
    // on the opening of dialog 107 and not on the start of the program.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect list 101 2 count 1") != std::string::npos; }, 60s))
        << p.transcript();
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCCARD RENAME TO QRXICCCARDX"}), "");
    guitest::writeText(go, "");
    r = guitest::finishGui(p, 120s);
    // The table gets its name back before the run is judged, as the next SetUp would fail without
    // it.
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCCARDX RENAME TO QRXICCCARD"}), "");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // With no card list the dialog must close before it asks for the USOF key; the question 3402
    // would already lead the operator to the reader.
    EXPECT_EQ(r.transcript.find("ask \"QRX3402"), std::string::npos) << r.transcript;
}

// Two refusals of the database are provoked while a dialog is open, one through a changed card row
// and one through a missing table. The entries must remain, so that the operator can repeat the
// step.
TEST_F(IccsetuiPersonalize, ATableThatRefusesTheChangeKeepsTheDialogOpenForAnotherTry) {
    Sim sim(inst->root(), {cardInfo('0', usof), cardInfo('1', userA), cardInfo('1', userA), usofKey(),
                           readerInfo('1'), ok("35"), lts("00", "A"), lts("00", "A"), rights('0', '0'),
                           rights('0', '0'), ok("32"), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    // The three files hold the script at the points where the test changes the tables: before the
    // OK in dialog 113, before the first OK in dialog 114 and before the second.
    const std::string changed = inst->root() + "/card.changed", gone = inst->root() + "/lt.gone",
                      back = inst->root() + "/lt.back";
    guitest::GuiProcess p = start(
        "tables",
        open + "expect ask 3402\nanswer \"Yes\"\nexpect dialog 113\nclick 113 2\nexpect closed 113\n"
               "select 107 7 1\nclick 107 8\nexpect note 3443\nexpect note 3421\nexpect dialog 113\n"
               "expect text 113 7 \"USER\"\nwaitfile \"" + changed + "\" within 30000\nclick 113 1\n"
               "expect error 3418\nexpect dialog 113\nclick 113 2\nexpect closed 113\n"
               "click 107 8\nexpect note 3443\nexpect note 3421\nexpect dialog 113\nclick 113 1\n"
               "expect dialog 114\nclick 114 17\nexpect checked 114 17\nwaitfile \"" + gone + "\" within 30000\n"
               "click 114 1\nexpect error 3444\nexpect dialog 114\nwaitfile \"" + back + "\" within 30000\n"
               "click 114 1\nexpect note 3445\nexpect closed 114\nclick 107 2\nexpect closed 107\n" +
            std::string(kCloseAndEnd),
        std::vector<std::string>{"QRX_COM1=" + sim.device()});
    const auto reached = [&](const std::string& step) {
        return zibol::test::waitUntil([&] { return p.transcript().find(step) != std::string::npos; }, 60s);
    };
    // Each of these waits is for the last step before the script stops at a file. The table is
    // changed first and the file written afterwards; the other way round the program could be
    // faster than the change.
    ASSERT_TRUE(reached("ok: expect text 113 7 \"USER\"")) << p.transcript();
    // A new last-change stamp is what another program's update would leave behind. The program
    // compares it with the stamp it has read and refuses with 3418. Opening the card again reads
    // the new stamp, and the same change then succeeds.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCCARD SET LASTCHANGE = '2025-01-01-00.00.00.000001' WHERE CARDNO = '" +
                            shown(userA) + "'"}),
              "");
    guitest::writeText(changed, "");
    ASSERT_TRUE(reached("ok: expect checked 114 17")) << p.transcript();
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCLTACC RENAME TO QRXICCLTACCX"}), "");
    guitest::writeText(gone, "");
    ASSERT_TRUE(reached("ok: expect error 3444")) << p.transcript();
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXICCLTACCX RENAME TO QRXICCLTACC"}), "");
    guitest::writeText(back, "");
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("database access error"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("Database access error"), std::string::npos) << r.transcript;
    EXPECT_NE(traces().find("from function update_lt_access"), std::string::npos);
    // The changed LT went to the card again with the second OK.
    const std::vector<std::string> sent = commandsOf(sim, 12);
    // The card is written before the table. After the table error the program cannot treat the
    // right as settled, so the second OK sends it to the card once more; repeating the same value
    // does no harm there.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "32 ABCDEFGHA       1?????"), 2) << sent.size();
    EXPECT_EQ(rows("SELECT RIGHT1 FROM QRXICCLTACC WHERE CARDNO = '" + shown(userA) + "'"),
              std::vector<std::string>{"AUTHORIZED"});
}

TEST_F(IccsetuiPersonalize, TheRowsOfAnLtCodeTheCardReportsTwiceChangeTogether) {
    // The one block reports A, B and A again. The rights are asked for each of the three entries
    // and have the same answers, so the two rows of A start out alike.
    Sim sim(inst->root(), {cardInfo('0', usof), cardInfo('1', userA), usofKey(), readerInfo('1'), ok("35"),
                           lts("00", "ABA"), rights('0', '1'), rights('0', '1'), rights('0', '1'), ok("32"), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    guitest::GuiRun r = run(
        "twice",
        open + "expect ask 3402\nanswer \"Yes\"\nexpect dialog 113\nclick 113 2\nexpect closed 113\n"
               "select 107 7 1\nclick 107 8\nexpect note 3443\nexpect note 3421\nexpect dialog 113\nclick 113 1\n"
               "expect dialog 114\nexpect list 114 14 count 3\nexpect list 114 14 line 2 \"ABCDEFGH A\"\n"
               "click 114 17\nselect 114 14 1\nexpect checked 114 16\nselect 114 14 2\nexpect checked 114 17\n"
               "click 114 1\nexpect note 3445\nexpect closed 114\nclick 107 2\nexpect closed 107\n" +
            std::string(kCloseAndEnd),
        std::vector<std::string>{"QRX_COM1=" + sim.device()});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The note before the unblocking names the selected card.
    EXPECT_NE(r.transcript.find(shown(userA) + " into the card reader"), std::string::npos) << r.transcript;
    const std::vector<std::string> sent = commandsOf(sim, 12);
    // The command goes out once for each of the two rows of A, with the same content. None goes
    // out for B, and the table has one row for each letter.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "32 ABCDEFGHA       1?????"), 2) << sent.size();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "32 ABCDEFGHB       1?????"), 0);
    EXPECT_EQ(rows("SELECT LTLETTER || '|' || RIGHT1 FROM QRXICCLTACC ORDER BY LTLETTER"),
              (std::vector<std::string>{"A|AUTHORIZED", "B|DENIED    "}));
}

// The whitelist flag of set 01, "CURRENT" with flag 04, and its USER cards.
class IccsetuiWhitelist : public IccsetuiPersonalize {
protected:
    void SetUp() override {
        IccsetuiPersonalize::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // In the grouped card number the 17th character is the last digit of the card's number
        // within the set. For "893201 00001 0101 9" it is 1, so USER A has the holder "Holder 1"
        // and USER B "Holder 2".
        ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET STATUS = 'CURRENT        ', CURMARK = '04', USOFCARD = '" +
                                    shown(usof) + "'",
                                "UPDATE QRXICCCARD SET WHITELIST = '04', HOLDER = 'Holder ' || SUBSTR(CARDNO, 17, 1)"}),
                  "");
    }
    static std::string userLine(const std::string& digits, const std::string& holder, const std::string& flag) {
        char text[96];
        // The layout of the list in dialog 112. Unlike the lines of window 101, the columns are
        // right-aligned, but the holder is 8 characters long and appears with 7 blanks before it.
        std::snprintf(text, sizeof text, "%19.19s    %15.15s    %2.2s", shown(digits).c_str(), holder.c_str(),
                      flag.c_str());
        return text;
    }
    // Gives one part of the current UTC time, such as "%m" for the month with two digits, in the
    // form in which dialog 110 fills its fields.
    static std::string utcNow(const char* format) {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        gmtime_r(&now, &t);
        char text[32];
        std::strftime(text, sizeof text, format, &t);
        return text;
    }
    const std::string whitelist = "expect window 101\nmenu 101 1010\nexpect dialog 110\n";
};

// Raises the flag in three places: in the set row, in a request to the network and on the USER
// cards one after another. The card that is in the reader decides nothing by itself; it has to be
// the one selected in the list.
TEST_F(IccsetuiWhitelist, TheFlagIsRaisedRequestedAndWrittenToEachUserCard) {
    // USER B is put in first although USER A is the first line of the list. The attempt has to
    // fail, and the cards A and B that follow are then accepted.
    Sim sim(inst->root(), {cardInfo('0', usof), cardInfo('1', userB), cardInfo('1', userA), cardInfo('1', userB),
                           usofKey(), readerInfo('1'), ok("33"), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    // One more than the correct check digit, modulo 10 so that it stays a digit: 1 becomes 2, and
    // 9 would become 0.
    const std::string wrong(1, static_cast<char>('0' + (usof[15] - '0' + 1) % 10));
    const std::string picture110 = shot("iccsetui110"), picture112 = shot("iccsetui112");
    const std::string script =
        whitelist + "expect text 110 13 \"04\"\nexpect text 110 15 \"05\"\nexpect text 110 17 \"893201\"\n"
                    "expect text 110 18 \"00001\"\nexpect text 110 19 \"0100\"\nexpect text 110 20 \"" +
        usof.substr(15) + "\"\nexpect text 110 22 \"ABCDEFGH\"\nexpect text 110 5 \"" + utcNow("%Y") +
        "\"\nexpect text 110 6 \"" + utcNow("%m") + "\"\nexpect text 110 7 \"" + utcNow("%d") + "\"\n"
        // The hour in UTC while the workstation runs five hours west of it.
        "expect text 110 9 \"" + utcNow("%H") + "\"\n"
        "screenshot 110 \"" + picture110 + "\"\n"
        "settext 110 15 \"31\"\nclick 110 1\nexpect note 3408\nsettext 110 15 \"\"\nclick 110 1\nexpect note 3408\n"
        "settext 110 15 \"05\"\nsettext 110 6 \"02\"\nsettext 110 7 \"30\"\nclick 110 1\nexpect note 3409\n"
        "settext 110 6 \"01\"\nsettext 110 7 \"02\"\nsettext 110 9 \"09\"\nsettext 110 10 \"05\"\n"
        "settext 110 17 \"\"\ntype 110 17 \"893201\"\nexpect focus 110 18\n"
        "settext 110 20 \"\"\nclick 110 1\nexpect ask 3410\nanswer \"Yes\"\nexpect note 3411\n"
        "settext 110 20 \"" + wrong + "\"\nclick 110 1\nexpect ask 3410\nanswer \"Yes\"\nexpect note 3412\n"
        "settext 110 20 \"" + usof.substr(15) + "\"\nclick 110 1\nexpect ask 3410\nanswer \"Yes\"\n"
        // "No" twice: the key is loaded all the same.
        "expect ask 3402\nanswer \"No\"\nexpect ask 3407\nanswer \"No\"\nexpect dialog 112\n"
        "expect text 112 5 \"01\"\nexpect text 112 7 \"05\"\nexpect list 112 10 count 2\n"
        "expect list 112 10 line 0 \"" + userLine(userA, "Holder 1", "04") + "\"\n"
        "expect list 112 10 line 1 \"" + userLine(userB, "Holder 2", "04") + "\"\n"
        "screenshot 112 \"" + picture112 + "\"\n"
        "click 112 11\nexpect ask 3420\nanswer \"No\"\nexpect list 112 10 count 2\n"
        // Card B is in the reader: 3403, and the operator tries again.
        "click 112 11\nexpect ask 3420\nanswer \"Yes\"\nexpect error 3403\nexpect ask 3448\nanswer \"Yes\"\n"
        "expect ask 3420\nanswer \"Yes\"\nexpect list 112 10 count 1\n"
        "expect list 112 10 line 0 \"" + userLine(userB, "Holder 2", "04") + "\"\n"
        "click 112 1\nexpect ask 3407\nanswer \"No\"\nexpect dialog 112\n"
        "click 112 11\nexpect ask 3420\nanswer \"Yes\"\nexpect list 112 10 count 0\nexpect disabled 112 11\n"
        "click 112 1\nexpect closed 112\n" + std::string(kCloseAndEnd);
    guitest::GuiRun r = run("whitelist", script, std::vector<std::string>{"QRX_COM1=" + sim.device(), "TZ=EST5"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture110, 520, 300), "");
    EXPECT_EQ(zovtest::checkPicture(picture112, 560, 360), "");
    EXPECT_NE(r.transcript.find("The card in the card reader is not the selected card"), std::string::npos);
    // Command 10 comes once more than a card is read, because the reader is checked for its key
    // before the question 3420, also when that is answered with "No". The card in the reader is
    // identified with 11 before 33 writes the flag, so USER B in place of A gets no write.
    EXPECT_EQ(commandsOf(sim, 12), (std::vector<std::string>{"11 ", "30 ", "10 ", "10 ", "11 ", "10 ", "11 ",
                                                             "33 05", "10 ", "11 ", "33 05", "31 "}));
    // The two-digit year. The activation date is stored as month-day-year, "01-02-" for 2 January,
    // while the request below writes the same day as day/month/year, "02/01/".
    const std::string day = utcNow("%y");
    EXPECT_EQ(rows("SELECT STATUS || '|' || CURMARK || '|' || ACTDATE || '|' || SUBSTR(ACTTIME, 1, 4) FROM QRXICCSET"),
              std::vector<std::string>{"CURRENT        |05|01-02-" + day + "|0905"});
    EXPECT_EQ(rows("SELECT WHITELIST FROM QRXICCCARD WHERE CARDKIND = 'USER'"),
              (std::vector<std::string>{"05", "05"}));
    std::vector<std::string> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = sent()).empty(); }, 30s));
    ASSERT_EQ(out.size(), 1u);
    for (const std::string& piece : {std::string("UPDATE WHITELIST FLAG REQUEST"), "ACTIVATION DATE         02/01/" + day,
                                     std::string("ACTIVATION TIME (GMT)   09:05"), std::string("REQUIRED NEW VALUE      05"),
                                     "USOF CARD NUMBER        " + shown(usof), std::string("DESTINATION ID          ABCDEFGH")})
        EXPECT_NE(out[0].find(piece), std::string::npos) << piece << "\n" << out[0];
    const std::string logged = "Increased Whitelist Flag for ICC Set 01 (destination: ABCDEFGH)";
    ASSERT_TRUE(waitUserLog(logged));
    for (const std::string& row : userLog())
        if (row.find(logged) != std::string::npos) {
            // A match at position 0 means that the record begins with the program and the
            // operator.
            EXPECT_EQ(row.rfind("ICCSETUI operator ", 0), 0u) << row;
        }
}

// Three ways out of the normal course. A cancelled dialog leaves the flag alone, "No" to the
// request still stores the raised flag, and the flag 30 ends the use of the set.
TEST_F(IccsetuiWhitelist, CancelWritesNothingNoSendsNothingAndAFlagOf30PutsTheSetOutOfUse) {
    // Cancel: nothing written, no card dialog.
    guitest::GuiRun r = run("cancel", whitelist + "click 110 2\nexpect closed 110\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("dialog 112"), std::string::npos) << r.transcript;
    EXPECT_EQ(rows("SELECT CURMARK FROM QRXICCSET"), std::vector<std::string>{"04"});

    // "No" to 3410: stored and logged without a request; a set without USER cards.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXICCCARD WHERE CARDKIND = 'USER'"}), "");
    Sim sim(inst->root(), {cardInfo('0', usof), cardInfo('0', usof), usofKey(), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    const std::vector<std::string> com1 = {"QRX_COM1=" + sim.device()};
    r = run("nomessage", whitelist + "click 110 1\nexpect ask 3410\nanswer \"No\"\n"
                                     "expect ask 3402\nanswer \"Yes\"\nexpect dialog 112\nexpect list 112 10 count 0\n"
                                     "expect disabled 112 11\nclick 112 1\nexpect closed 112\n" + std::string(kCloseAndEnd),
            com1);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("SELECT STATUS || CURMARK FROM QRXICCSET"), std::vector<std::string>{"CURRENT        05"});
    EXPECT_TRUE(waitUserLog("Increased Whitelist Flag for ICC Set 01 (destination: ABCDEFGH)"));
    EXPECT_TRUE(sent().empty());

    // 30: the set goes out of use with its flag.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET CURMARK = '29'"}), "");
    r = run("thirty", whitelist + "expect text 110 15 \"30\"\nclick 110 1\nexpect ask 3410\nanswer \"Yes\"\n"
                                  "expect ask 3402\nanswer \"No\"\nexpect ask 3407\nanswer \"Yes\"\n"
                                  "expect closed 112\nexpect list 101 2 contains \"OBSOLETE\"\n" + std::string(kCloseAndEnd),
            com1);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("SELECT STATUS || CURMARK FROM QRXICCSET"), std::vector<std::string>{"OBSOLETE       30"});
    std::vector<std::string> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = sent()).empty(); }, 30s));
    EXPECT_NE(out[0].find("REQUIRED NEW VALUE      30"), std::string::npos) << out[0];
    // Every end of dialog 112 erased the key.
    EXPECT_EQ(commandsOf(sim, 4), (std::vector<std::string>{"11 ", "30 ", "31 ", "31 "}));
}

TEST_F(IccsetuiWhitelist, AReaderWithoutKeyIsLoadedAgainAndAFailingReaderWaitsForTheOperator) {
    // The key is loaded when the dialog opens, but the first check reports that the reader has
    // none. The program loads it again with the USER card that is inserted, which uses up one of
    // the two answers for USER A; the second identifies the card for the write.
    Sim sim(inst->root(), {cardInfo('0', usof), cardInfo('1', userA), cardInfo('1', userA), usofKey(),
                           Sim::line("10", "100001", "00", {{22, "0"}}, "once"), readerInfo('1'), ok("33"), ok("31")});
    ASSERT_FALSE(sim.device().empty());
    const std::string gone = inst->root() + "/reader.gone";
    guitest::GuiProcess p = start(
        "readergone",
        whitelist + "click 110 1\nexpect ask 3410\nanswer \"No\"\nexpect ask 3402\n"
                    "answer \"Yes\"\nexpect dialog 112\nclick 112 11\nexpect note 3419\nexpect ask 3420\n"
                    "answer \"Yes\"\nexpect list 112 10 count 1\nwaitfile \"" + gone + "\" within 30000\n"
                    "click 112 11\nexpect error 3403\nexpect ask 3448\nanswer \"Yes\"\nexpect error 3403\n"
                    "expect ask 3448\nanswer \"No\"\nexpect list 112 10 count 1\nclose 112\nexpect closed 112\n" +
            std::string(kCloseAndEnd),
        std::vector<std::string>{"QRX_COM1=" + sim.device()});
    // The flag of USER A has been written by now, and the script is waiting for the file. The
    // reader can disappear without disturbing the first card.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect list 112 10 count 1") != std::string::npos; }, 60s))
        << p.transcript();
    EXPECT_EQ(commandsOf(sim, 7), (std::vector<std::string>{"11 ", "30 ", "10 ", "11 ", "30 ", "11 ", "33 05"}));
    // The test keeps the port end open while the reader dies, so that its
    // pseudo-terminal number is not handed to another test's reader: the
    // device name is gone, but the number stays taken until the test ends.
    const int held = ::open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0) << sim.device();
    // Killed and waited for before the file is written, so the program's next access is certain to
    // find the reader gone. The operator may try again with "Yes"; "No" returns to the list, where
    // USER B remains to be done.
    sim.process().kill(SIGKILL);
    sim.process().wait(10s, nullptr);
    guitest::writeText(gone, "");
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ::close(held);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("SELECT WHITELIST FROM QRXICCCARD WHERE CARDNO = '" + shown(userA) + "'"),
              std::vector<std::string>{"05"});
}

// Dialog 109 opens the stored values of a set for correction. Rules of the entry fields, a set
// number that is taken, and a row changed by another program are tried before a save that
// succeeds.
TEST_F(Iccsetui, ASetIsViewedAndChangedAsARepair) {
    addSet("03", "AVAILABLE", "ABCDEFGH");
    addSet("04", "PREVIOUS", "ABCDEFGH");
    // Set 03 gets a card, because a changed set number has to be carried over to the cards as
    // well. The order number 7 is shown as "07".
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET ORDERNO = 7", "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, "
                            "LASTCHANGE) VALUES ('" + shown(card("893201000010300")) + "', '03', 'ABCDEFGH', 'USOF', "
                            "'2024-01-01-00.00.00.000001')"}),
              "");
    const std::string changed = inst->root() + "/set.changed", seen = inst->root() + "/set.seen",
                      picture = shot("iccsetui109");
    // The flag 30 forces the state at index 6, and choosing another one is undone until the flag
    // is cleared. 31 is refused as a flag, and the count fields 31 and 33 go back to their old
    // values when they are emptied or set to 0. Number 04 is taken by the other set, so 3446 leads
    // back to field 5.
    guitest::GuiProcess p = start(
        "view",
        "expect note 3400\nexpect window 101\nselect 101 2 0\nmenu 101 1012\nexpect dialog 109\n"
        "expect text 109 5 \"03\"\nexpect text 109 13 \"07\"\nexpect text 109 15 \"\"\nexpect text 109 18 \"2024\"\n"
        "expect text 109 19 \"01\"\nexpect text 109 20 \"02\"\nexpect text 109 22 \"\"\nexpect text 109 24 \"\"\n"
        "expect text 109 26 \"\"\nexpect text 109 28 \"\"\nexpect text 109 31 \"2\"\nexpect list 109 9 selected 2\n"
        "screenshot 109 \"" + picture + "\"\n"
        "settext 109 15 \"30\"\nexpect list 109 9 selected 6\nselect 109 9 \"CURRENT\"\nexpect list 109 9 selected 6\n"
        "settext 109 15 \"31\"\nexpect text 109 15 \"30\"\nsettext 109 15 \"\"\nselect 109 9 \"AVAILABLE\"\n"
        "settext 109 31 \"\"\nexpect text 109 31 \"2\"\nsettext 109 33 \"0\"\nexpect text 109 33 \"1\"\n"
        "settext 109 5 \"04\"\nclick 109 1\nexpect ask 3439\nanswer \"Yes\"\nexpect note 3446\nexpect focus 109 5\n"
        "settext 109 5 \"05\"\nwaitfile \"" + changed + "\" within 30000\nclick 109 1\nexpect ask 3439\n"
        "answer \"Yes\"\nexpect error 4003\nwaitfile \"" + seen + "\" within 30000\nclick 109 2\nexpect closed 109\n"
        // Read again: saved, with its empty dates, and its card moves along.
        "key 101 0 F5\nselect 101 2 0\ndblclick 101 2 0\nexpect dialog 109\nsettext 109 5 \"05\"\nclick 109 1\n"
        "expect ask 3439\nanswer \"Yes\"\nexpect note 3440\nexpect closed 109\n" + std::string(kCloseAndEnd));
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect focus 109 5") != std::string::npos; }, 60s))
        << p.transcript();
    // The dialog still holds the old stamp when the row gets a new one. Saving must then fail with
    // 4003, as it would overwrite a change that the operator has not seen.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET LASTCHANGE = '2025-01-01-00.00.00.000009' WHERE SETID = '03'"}), "");
    guitest::writeText(changed, "");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect error 4003") != std::string::npos; }, 60s))
        << p.transcript();
    // The other program's change stands.
    EXPECT_EQ(rows("SELECT SETID || LASTCHANGE FROM QRXICCSET WHERE SETID = '03'"),
              std::vector<std::string>{"032025-01-01-00.00.00.000009"});
    // The script waits until the state after the refused save has been checked. After F5 the set
    // is read with its new stamp and can be saved.
    guitest::writeText(seen, "");
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 560, 420), "");
    // COALESCE and TRIM make null and blank dates look alike, so the empty fields show nothing
    // between the bars. The set has its new number 05, and set 04 is untouched.
    EXPECT_EQ(rows("SELECT SETID || '|' || STATUS || '|' || TRIM(COALESCE(RECEIPTDATE, '')) || '|' || "
                   "TRIM(COALESCE(ACTDATE, '')) || '|' || ORDERDATE || '|' || ORDERNO || '|' || TRIM(COALESCE(CURMARK, '')) "
                   "FROM QRXICCSET ORDER BY SETID"),
              (std::vector<std::string>{"04|PREVIOUS       |||01-02-24|7|",
                                        "05|AVAILABLE      |||01-02-24|7|"}));
    EXPECT_EQ(rows("SELECT SETID FROM QRXICCCARD"), std::vector<std::string>{"05"});
    EXPECT_TRUE(waitUserLog("Updated ICC Set 05 (destination: ABCDEFGH)"));
}

// What a deletion involves depends on the state: an ORDERED set is just removed, while for a set
// that was delivered 3427 asks whether it shall also be deleted in the network.
TEST_F(Iccsetui, ASetIsDeletedAndADeliveredOneAlsoFromTheNetwork) {
    const std::string usof3 = card("893201000010300");
    addSet("01", "CURRENT", "ABCDEFGH");
    addSet("  ", "ORDERED", "ABCDEFGH");
    addSet("03", "PREVIOUS", "ABCDEFGH");
    addSet("04", "OBSOLETE", "ABCDEFGX");
    // Set 03 has its USOF card recorded and set 04 does not. The network request names that card,
    // so the request for 03 can be sent, while 04 ends with note 3413 and without a message. The
    // card row of 04 shows that the cards go with their set.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXICCSET SET USOFCARD = '" + shown(usof3) + "' WHERE SETID = '03'",
                            "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES ('" +
                                shown(card("893201000010400")) + "', '04', 'ABCDEFGX', 'USOF', '2024-01-01-00.00.00.000001')"}),
              "");
    guitest::GuiRun r = run(
        "delete",
        "expect note 3400\nexpect window 101\nexpect list 101 2 line 0 \"" +
            line("", "ORDERED", "LIVE", "ABCDEFGH", "01-02-24", "01", "00", "02") + "\"\n"
            "select 101 2 1\nexpect menu 101 1013 disabled\n"
            "select 101 2 0\nmenu 101 1013\nexpect ask 3425\nanswer \"No\"\nexpect list 101 2 count 4\n"
            "menu 101 1013\nexpect ask 3425\nanswer \"Yes\"\nexpect note 3426\nexpect list 101 2 count 3\n"
            "select 101 2 1\nmenu 101 1013\nexpect ask 3425\nanswer \"Yes\"\nexpect note 3426\nexpect ask 3427\n"
            "answer \"Yes\"\nexpect list 101 2 count 2\n"
            "select 101 2 1\nmenu 101 1013\nexpect ask 3425\nanswer \"Yes\"\nexpect note 3426\nexpect ask 3427\n"
            "answer \"Yes\"\nexpect note 3413\nexpect list 101 2 count 1\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("SELECT SETID FROM QRXICCSET"), std::vector<std::string>{"01"});
    EXPECT_TRUE(rows("SELECT CARDNO FROM QRXICCCARD").empty());
    std::vector<std::string> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = sent()).empty(); }, 30s));
    // One message for three deletions: none for the ORDERED set and none for the set without a
    // recorded USOF card.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("DELETE ICC SET REQUEST"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("USOF CARD NUMBER        " + shown(usof3)), std::string::npos) << out[0];
    EXPECT_TRUE(waitUserLog("Deleted ICC Set 03 (destination: ABCDEFGH)"));
    EXPECT_TRUE(waitUserLog("Deleted ICC Set 04 (destination: ABCDEFGX)"));
}

// The printer folder Laser as the operator's default printer, in a home
// directory without other files.
struct SetPrinter {
    std::string folder;
    std::vector<std::string> env;
    // Must be constructed before a test puts its own files into the home directory, because it
    // empties that directory. It also removes the printer folders of an earlier test, so that
    // documents() starts from 0.
    SetPrinter(const std::string& root, const std::string& home) {
        std::filesystem::remove_all(root + "/printers");
        folder = root + "/printers/Laser";
        std::filesystem::create_directories(folder);
        for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
        std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:Laser}}}";
        // Has to be passed to the run; the settings take effect through the environment of the
        // started program. The value names the parent folder, and the queue name from the defaults
        // file selects the folder in it.
        env = {"QRX_PRINTER=file:" + root + "/printers"};
    }
    size_t documents() const {
        size_t n = 0;
        // The comparison counts as 1 or 0, so files with other endings do not add to the result.
        for (const auto& f : std::filesystem::directory_iterator(folder)) n += f.path().extension() == ".pdf";
        return n;
    }
};

std::string textOf(const std::string& path) {
    // Read in binary mode so that the text is compared byte for byte. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Iccsetui, TheSetsArePrintedWithTheChosenFields) {
    addReader("SCR", "RDRONE", "100001");
    addSet("01", "ORDERED", "ABCDEFG0");
    addSet("02", "IN_STOCK", "ABCDEFGH", "", "", "1", "3", "12");
    const SetPrinter printer(inst->root(), home);
    // "1" is a file of the operator with a name a work file might take, and must survive the print
    // unchanged. "old.txt" is there for the question whether a file may be overwritten.
    std::ofstream(home + "/1") << "mine";
    std::ofstream(home + "/old.txt") << "old";
    std::string offs;
    // The fields 8 to 14 are on at first, so one click each turns them off. The set number, field
    // 7, cannot be turned off, which leaves the first printout with nothing but the numbers.
    for (int c = 8; c <= 14; ++c) offs += "click 105 " + std::to_string(c) + "\n";
    const std::string picture = shot("iccsetui105");
    // The choice of fields lasts as long as the program: the second opening shows 8 off, and after
    // 8 and 12 are turned on they are still on when dialog 105 has been left with 4. 1005 prints
    // the whole list, 1011 the selected set. A refused overwrite, a missing folder and a failing
    // file dialog keep dialog 105 open.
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
    // The complete file is matched, so additional lines are noticed as well. Date and time are
    // matched by their form alone. The last field of a set is followed by four blanks, here the
    // set number.
    EXPECT_TRUE(std::regex_match(all, std::regex("ZIBOL - ICC Set Maintenance        Date: \\d\\d-\\d\\d-\\d{4}; "
                                                 "Time: \\d\\d:\\d\\d\n={76}\nICC Sets - details\n-{18}"
                                                 "\n\nSet number           : 01    "
                                                 "\n\nSet number           : 02    ")))
        << all;
    const std::string one = textOf(home + "/old.txt");
    const std::string body = "\n\nSet number           : 02\nStatus               : IN_STOCK"
                             "\nNumber of USOF cards : 1    ";
    // Compares the end of the file, because the head contains the time. The minimum keeps the
    // start position from falling below 0 when the file is shorter than expected; the comparison
    // then fails and shows the file.
    EXPECT_EQ(one.substr(one.size() - std::min(one.size(), body.size())), body) << one;
    EXPECT_EQ(zovtest::count(one, "Set number"), 1u) << one;
    EXPECT_EQ(printer.documents(), 1u);
    EXPECT_EQ(textOf(home + "/1"), "mine");
    // Together with the unchanged "1" this shows that the work file of the print neither replaced
    // a file of the operator nor stayed behind.
    EXPECT_FALSE(std::filesystem::exists(home + "/2"));
}

// A print that fails leaves no work file in the home directory.
TEST_F(Iccsetui, AFailedPrintLeavesNoWorkFile) {
    addReader("SCR", "RDRONE", "100001");
    addSet("01", "ORDERED", "ABCDEFG0");
    const SetPrinter printer(inst->root(), home);
    // Overwrites the defaults written by SetPrinter with the name of a queue that has no folder.
    // The printer settings are otherwise in order, so the failure comes from the printing itself.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:Nowhere}}}";
    guitest::GuiRun r = run("printfail",
                            "expect window 101\nexpect list 101 2 count 1\nmenu 101 1005\nexpect dialog 105\n"
                            "click 105 1\nexpect error 3405 within 30000\nexpect dialog 105\nclick 105 4\n"
                            "expect closed 105\n" + std::string(kCloseAndEnd),
                            printer.env);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(printer.documents(), 0u);
    // The defaults file is the one file that may be there; any other name is reported.
    for (const auto& f : std::filesystem::directory_iterator(home))
        EXPECT_EQ(f.path().filename(), "zblux.def") << "left behind: " << f.path();
}

}  // namespace
