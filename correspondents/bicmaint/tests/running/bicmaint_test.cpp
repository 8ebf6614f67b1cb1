// bicmaint in a running instance: the start under the three rights, the list
// of window 101 page by page, the deletes with their report and user log, the
// Find dialog with the search kept in the defaults file, and the literal
// groups of the user's literals file. One instance serves the suite.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../bicdirgen.h"
#include "testsupport/pgcluster.h"
#include "testsupport/running.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

// Ends the script of nearly each run: closing window 101 must bring the program to its end. The
// run without rights has no window to close and spells out its own ending.
const char kCloseAndEnd[] = "close 101\nexpect end\n";
// Window 101 after its first fill, with correspondents, and before it.
const std::string kReady = "expect window 101\nexpect menu 101 1021 enabled\n";
// For runs on an empty table. SetUp clears the correspondents, and kReady waits for menu item 1021
// to be enabled, which needs correspondents in the list.
const std::string kOpen = "expect window 101\n";

using zibol::test::slurp;

// Pads a field to n bytes with NULs, so "COBA" at 11 becomes 4 letters and 7 NULs. The text may be
// at most n bytes long: a longer one makes the unsigned difference wrap round, and the string
// constructor throws.
std::string zeroFilled(const std::string& s, size_t n) { return s + std::string(n - s.size(), '\0'); }

// Builds one group as it stands in the literals file: 12 bytes of name, a count byte, a zero byte,
// then 11 bytes for each literal. That is 14 + 11 * n bytes, so one literal gives 25 and two give
// 36. The count has a single byte here, so the helper serves groups of up to 255 literals.
std::string group(const std::string& name, const std::vector<std::string>& literals) {
    std::string b = zeroFilled(name, 12);
    b += static_cast<char>(literals.size());
    b += '\0';
    for (const std::string& l : literals) b += zeroFilled(l, 11);
    return b;
}

// Rebuilds a list line as the program writes it to the transcript. The width pads and the
// precision cuts each column, so the line has the same length for any input: 13 + 35 + 25 + 4 + 8
// plus four gaps of 4, together 101 characters.
std::string listLine(const std::string& bic, const std::string& name, const std::string& city,
                     const std::string& subtype, const std::string& nick) {
    char line[201];
    std::snprintf(line, sizeof line, "%-13.13s    %-35.35s    %-25.25s    %-4.4s    %-8.8s", bic.c_str(),
                  name.c_str(), city.c_str(), subtype.c_str(), nick.c_str());
    return line;
}

// Fixture of the suite. Each test begins with an empty correspondent table and without the three
// files the program keeps in the home directory; it fills the table with add, drives the program
// through run with a script of steps, and then compares transcript, files and database. The
// instance is shared, so whatever a test changes outside the table and those files it has to put
// back itself.
class Bicmaint : public zovtest::ZovRunning<Bicmaint> {
public:
    static constexpr const char* kProgram = "bicmaint";

protected:
    // The environment variable is set before the suite starts, so that processes started from here
    // on inherit it. Single runs override it with a longer second where the script must catch a
    // state between two steps.
    static void SetUpTestSuite() {
        // The program's second at a fiftieth: every start waits one for its
        // list, and an import one a step.
        setenv("QRX_BICMAINT_SECOND_MS", "20", 1);
        // Gives the user the rights 301, 302 and 303, the state TearDown restores. With these
        // three the create, import and delete items are enabled.
        startSuite({"bicmaint"}, {"hold=301,302,303"});
    }
    void SetUp() override {
        // A fatal failure or a skip inside the base SetUp returns from that function alone, so it
        // is asked for here; otherwise the SQL and the file removal would run without a usable
        // instance.
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // An empty string from sql means success. The tests compare exact row counts, so rows left
        // by an earlier test would break them.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXCORRR"}), "");
        // The report, the literals file and the defaults file would carry over from one test to
        // the next: a kept search, for instance, would change the count shown in window 101.
        // Removing a file that is not there is no error for std::filesystem::remove.
        for (const char* f : {"bic.pro", "tpzcorpm.lit", "zblux.def"}) std::filesystem::remove(home + "/" + f);
    }
    // The stand-in UFM process starts anew with the suite's answers only
    // after a test gave it others.
    void TearDown() override {
        // The flag is cleared after this call and not before it, because startUfm below sets it
        // again.
        if (ufmChanged) startUfm({"hold=301,302,303"});
        ufmChanged = false;
    }
    // Hides the base function of the same name so that a change of rights is recorded for
    // TearDown. The qualified call reaches the base version; without the qualifier the function
    // would call itself.
    static void startUfm(const std::vector<std::string>& args) {
        ZovRunning::startUfm(args);
        ufmChanged = true;
    }
    static inline bool ufmChanged = false;

    // Correspondents BIC, name, city, subtype, nickname.
    static void add(const std::vector<std::vector<std::string>>& rows) {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        // The rows go in as one transaction, which also keeps the inserts of the larger sets
        // together: 2500 rows need one commit.
        c.beginWrite();
        for (const auto& r : rows) {
            rdx::Statement s(c, "INSERT INTO QRXCORRR (SADD, FIN_INST, CITY, SUBTYPE, NICKNAME) VALUES (?, ?, ?, ?, ?)");
            // Each row must hold five strings in the order of the column list. Parameters count
            // from 1 and the vector from 0, hence i + 1. A correspondent without a nickname passes
            // an empty string.
            for (int i = 0; i < 5; ++i) s.bindVarchar(i + 1, r[i]);
            // A refused insert leaves add before the commit and prints the BIC concerned.
            // ASSERT_EQ returns from this helper, not from the test that called it.
            ASSERT_EQ(s.execute(), 0) << r[0];
        }
        c.commit();
        c.close();
    }
    // Inserts n correspondents with the BICs prefix, four digits and XXX, and the names BANK 0,
    // BANK 1 and so on. A prefix of four letters gives the 11 characters of a full BIC. The zero
    // padding makes text order equal to numeric order up to 9999, which the tests rely on when
    // they name the first and last line.
    static void addMany(int n, const std::string& prefix) {
        std::vector<std::vector<std::string>> rows;
        char bic[16];
        for (int i = 0; i < n; ++i) {
            std::snprintf(bic, sizeof bic, "%s%04dXXX", prefix.c_str(), i);
            rows.push_back({bic, "BANK " + std::to_string(i), "CITY", "BANK", ""});
        }
        add(rows);
    }
    // Reads the BICs back in ascending order, so tests can compare the result with a literal
    // vector whatever the order of insertion. If the database cannot be opened the result is an
    // empty vector.
    static std::vector<std::string> bics() {
        std::vector<std::string> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
        {
            // The inner block destroys the statement before the connection it belongs to is
            // closed.
            rdx::Statement s(c, "SELECT SADD FROM QRXCORRR ORDER BY SADD");
            if (s.open() == 0) {
                std::string b;
                // Any result other than 0 ends the loop, the end of the rows included. Columns
                // count from 1.
                while (s.fetch() == 0) {
                    s.columnText(1, &b);
                    out.push_back(b);
                }
                s.close();
            }
        }
        c.close();
        return out;
    }
    // The values are chosen for the counts in the tests. In BIC order the lines are AAAA, ABCD,
    // ABZZ, so one step down from the first line reaches ABCDFRPPXXX. Two rows have subtype BANK,
    // two BICs begin with AB, and two nicknames do as well, so different searches in the Find test
    // each match 2 of 3.
    static void threeBanks() {
        add({{"AAAADEFFXXX", "ALPHA BANK", "FRANKFURT", "BANK", "ALPHA"},
             {"ABCDFRPPXXX", "ABC BROKERS", "PARIS", "BROK", "ABCNICK"},
             {"ABZZGB2LXXX", "ABZ BANK", "LONDON", "BANK", "ABZNICK"}});
    }
};

// Three starts with shrinking rights: first the full set with the list and both pictures, then 302
// alone, then none of the three. Each start is a new process, since the rights are changed between
// them.
TEST_F(Bicmaint, StartShowsTheListAndTheMenusFollowTheRights) {
    threeBanks();
    const std::string main = shot("bicmaint101"), list = shot("bicmaint103");
    // Taken before the program starts, because signedOnAndOff gets it afterwards as the earlier
    // state of the daemon's log.
    const std::string before = running->daemonLog();
    // The strings compared with window 101 contain the blanks that follow the number or the
    // heading, so the trailing blanks in the script are part of the expected value and must not be
    // trimmed.
    guitest::GuiRun r = run("start", kReady +
                                         "expect title 101 \"Correspondents Administration\"\n"
                                         "expect text 101 2 \"3                         \"\n"
                                         "expect text 101 1 \"Total:\"\n"
                                         "expect text 101 3 \" BIC             Bank name  \"\n"
                                         "expect text 101 5 \" City                     Subtype Nickname\"\n"
                                         "expect menu 101 1007 enabled\nexpect menu 101 1006 enabled\n"
                                         "expect menu 101 1010 enabled\nexpect menu 101 1017 enabled\n"
                                         "expect menu 101 1016 checked\n"
                                         "screenshot 101 \"" + main + "\"\nscreenshot 103 \"" + list + "\"\n" +
                                         kCloseAndEnd);
    // The other checks read the transcript, so a run that did not end with status 0 stops the test
    // here and prints what it recorded. The same pattern follows most runs below.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The program's own line names the lines loaded, the total, and the first and last BIC in the
    // list. Here both numbers are 3, as the table is smaller than one loaded part.
    EXPECT_NE(r.transcript.find("bicmaint list 3 of 3 lines, first AAAADEFFXXX, last ABZZGB2LXXX"), std::string::npos);
    EXPECT_NE(r.transcript.find("bicmaint line 0 \"" + listLine("AAAADEFFXXX", "ALPHA BANK", "FRANKFURT", "BANK", "ALPHA") +
                                "\""),
              std::string::npos)
        << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(main, 860, 520), "");
    EXPECT_EQ(zovtest::checkPicture(list, 844, 456), "");
    EXPECT_TRUE(signedOnAndOff(before));

    // Right 302 alone: creating and importing are greyed, deleting is not.
    startUfm({"hold=302"});
    // The greyed items are 1007 for a new correspondent, 1006 and 1009 for the import of all or
    // selected records, and 1017 for autodelete. Still enabled are the deletes 1005, 1012 and
    // 1010, and 1019 for the report dialog, which belongs to deleting too.
    r = run("delete-only", kReady + "expect text 101 2 \"3                         \"\n"
                                    "expect menu 101 1007 disabled\nexpect menu 101 1006 disabled\n"
                                    "expect menu 101 1009 disabled\nexpect menu 101 1017 disabled\n"
                                    "expect menu 101 1005 enabled\nexpect menu 101 1012 enabled\n"
                                    "expect menu 101 1010 enabled\nexpect menu 101 1019 enabled\n" + kCloseAndEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;

    // None of the three rights: 4024 and the end.
    startUfm({"hold=305"});
    // Window 101 is not expected at all, so the script begins with the error instead of kReady and
    // has nothing to close.
    r = run("no-right", "expect error 4024\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// With 2500 rows the list grows in three parts, 1000, 2000 and 2500, the last one being half full.
TEST_F(Bicmaint, TheListLoadsAThousandLinesAtATime) {
    addMany(2500, "PAGE");
    // The total in field 2 is expected before the first key is pressed, so it is the number of
    // rows in the table and not that of the lines loaded so far.
    std::string script = kReady + "expect text 101 2 \"2500                         \"\n";
    // Enough page keys to run into the end of the loaded lines twice. Should a page ever show far
    // fewer lines, more keys are needed, or the third part is not asked for.
    for (int i = 0; i < 120; ++i) script += "key 103 0 PgDn\n";
    guitest::GuiRun r = run("pages", script + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The first BIC stays PAGE0000XXX while the last one moves on, which shows that each part is
    // appended to the lines already there and does not replace them.
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"bicmaint list 1000 of 2500 lines, first PAGE0000XXX, last PAGE0999XXX",
                                                "bicmaint list 2000 of 2500 lines, first PAGE0000XXX, last PAGE1999XXX",
                                                "bicmaint list 2500 of 2500 lines, first PAGE0000XXX, last PAGE2499XXX"}))
        << r.transcript;
    // The inner find gives the place of the first report of 2500 lines, and the outer search
    // begins 10 characters further on, past the start of that line. Finding nothing there means
    // that the page keys pressed at the end of the full list caused no further load.
    EXPECT_EQ(r.transcript.find("bicmaint list 2500 of 2500 lines", r.transcript.find("list 2500 of 2500") + 10),
              std::string::npos);
}

TEST_F(Bicmaint, DeletingTheLastLoadedLineKeepsTheRestOfTheList) {
    // One row more than a loaded part holds, so the second load brings exactly one line,
    // LAST1000XXX, at index 1000.
    addMany(1001, "LAST");
    std::string script = kReady;
    for (int i = 0; i < 60; ++i) script += "key 103 0 PgDn\n";
    // The refresh selected line 0: Space removes it, then selects the first visible line.
    script += "key 103 0 Space\nkey 103 0 Space\n";
    // The selection now stands on the first visible line of the last page. Sixty steps are more
    // than a page has lines, and at the end of the list further steps change nothing, so the
    // selection comes to rest on the last line.
    for (int i = 0; i < 60; ++i) script += "key 103 0 Down\n";
    script += "menu 101 1010\nexpect ask \"LAST1000XXX\"\nanswer \"Yes\"\n"
              "expect text 101 2 \"1000                         \"\n";
    // After the delete, 1000 of 1000 lines are there. These keys would provoke another load if the
    // program still counted on a line beyond the loaded ones.
    for (int i = 0; i < 5; ++i) script += "key 103 0 PgDn\n";
    guitest::GuiRun r = run("delete-last", script + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The index in the "selected" line counts from 0, so 1000 is the 1001st line, and the BIC
    // beside it shows that the delete question referred to the intended row.
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"bicmaint list 1000 of 1001 lines", "bicmaint list 1001 of 1001 lines",
                                                "bicmaint selected 1000 LAST1000XXX"}))
        << r.transcript;
    // Nothing is loaded twice after the delete.
    EXPECT_EQ(zovtest::count(r.transcript, "bicmaint list 1001 of"), 1u);
    EXPECT_EQ(bics().size(), 1000u);
}

TEST_F(Bicmaint, ADatabaseErrorShows3511AndTheProgramRunsOn) {
    // The failing row is the middle one. Delete all works in BIC order: AAAA is deleted, BBBB is
    // refused, and CCCC is then left alone, so the total shown is 2.
    add({{"AAAADEFFXXX", "A", "X", "BANK", ""}, {"BBBBDEFFXXX", "B", "X", "BANK", ""}, {"CCCCDEFFXXX", "C", "X", "BANK", ""}});
    // A server object exists when the instance runs on PostgreSQL; otherwise the SQLite form of
    // the trigger is used. Both forms refuse the delete of one BIC and let the others pass.
    const bool pg = inst->pg() != nullptr;
    // PostgreSQL needs a function for the trigger to execute, whereas SQLite takes the RAISE in
    // the trigger body. That is also why two objects are dropped in the one case and one in the
    // other.
    const char* create = pg ? "CREATE FUNCTION keep_bbbb() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION "
                              "'kept'; END$$; CREATE TRIGGER KEEP_BBBB BEFORE DELETE ON QRXCORRR FOR EACH ROW "
                              "WHEN (OLD.SADD = 'BBBBDEFFXXX') EXECUTE FUNCTION keep_bbbb()"
                            : "CREATE TRIGGER KEEP_BBBB BEFORE DELETE ON QRXCORRR WHEN OLD.SADD = 'BBBBDEFFXXX' "
                              "BEGIN SELECT RAISE(ABORT, 'kept'); END;";
    const char* drop = pg ? "DROP TRIGGER KEEP_BBBB ON QRXCORRR; DROP FUNCTION keep_bbbb()" : "DROP TRIGGER KEEP_BBBB;";
    // The server's own client takes the function's body.
    const auto change = [&](const char* text) {
        if (zibol::test::PgCluster* server = inst->pg()) {
            std::string out;
            return server->psql("QRXCNTRL", text, &out);
        }
        // Without a server the script goes through an ordinary connection. runScript reports
        // success as 0, which is turned into true here to match the result of psql.
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return false;
        const bool ok = c.runScript(text) == 0;
        c.close();
        return ok;
    };
    // Without the trigger the delete would succeed and the run would wait for an error that does
    // not come, so the test stops at once if it cannot be created.
    ASSERT_TRUE(change(create));
    // The failure is shown in two ways: delete all ends with an error 3511, the delete of the
    // selected line with a note 3511. After the first one the list begins with BBBBDEFFXXX, and
    // pressing Space twice drops the selection and sets it on that line again.
    guitest::GuiRun r = run("db-error", kReady + "menu 101 1005\nexpect ask 3569\nanswer \"Yes\"\nexpect error 3511\n"
                                                 "expect text 101 2 \"2                         \"\n"
                                                 "key 103 0 Space\nkey 103 0 Space\nmenu 101 1010\nexpect ask 3552\n"
                                                 "answer \"Yes\"\nexpect note 3511\n" + kCloseAndEnd);
    // Dropped before the status is asserted. A failed run would otherwise return with the trigger
    // still in the shared database, and the DELETE in the next test's SetUp would be refused as
    // well.
    EXPECT_TRUE(change(drop));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The row deleted before the error stays deleted; the report of the broken-off delete
    // accordingly counts 1.
    EXPECT_EQ(bics(), (std::vector<std::string>{"BBBBDEFFXXX", "CCCCDEFFXXX"}));
    EXPECT_NE(slurp(home + "/bic.pro").find("DB records deleted .............: 1\r\n"), std::string::npos);
}

TEST_F(Bicmaint, DeleteOneAndDeleteAllWithTheirReportAndUserLog) {
    threeBanks();
    guitest::GuiRun r = run("delete", kReady + "expect text 101 2 \"3                         \"\n"
                                               // The refresh selected line 0: Space removes the selection.
                                               "key 103 0 Space\nmenu 101 1010\nexpect note 3550\n"
                                               "key 103 0 Space\nkey 103 0 Down\nmenu 101 1010\nexpect ask 3552\n"
                                               "answer \"Yes\"\nexpect text 101 2 \"2                         \"\n" +
                                               kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The question names the BIC about to be deleted, directly followed by the question mark.
    EXPECT_NE(r.transcript.find("ABCDFRPPXXX?"), std::string::npos) << r.transcript;
    EXPECT_EQ(bics(), (std::vector<std::string>{"AAAADEFFXXX", "ABZZGB2LXXX"}));
    EXPECT_TRUE(waitUserLog("DELETE CORR: Deleted correspondent record. BIC: ABCDFRPPXXX"));

    // Delete all, after the question, with the report on.
    const std::string report = home + "/bic.pro";
    // Once the list is empty, item 1010 is greyed. Item 1016 switches the report and is pressed
    // twice, so it is on again when the program ends.
    r = run("delete-all", kReady + "menu 101 1005\nexpect ask 3569\nanswer \"Yes\"\n"
                                   "expect text 101 2 \"0                         \"\nexpect menu 101 1010 disabled\n"
                                   // A second delete in the run is appended.
                                   "menu 101 1016\nexpect menu 101 1016 unchecked\nmenu 101 1016\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(bics().empty());
    const std::string text = slurp(report);
    // rfind with position 0 looks at the start of the text alone, so the header must be the very
    // first thing in the file. The report of the preceding run is therefore no longer in front of
    // it.
    EXPECT_EQ(text.rfind("/*" + std::string(76, '-') + "*\\\r\n|  ZIBOL    Correspondent Maintenance Protocol              Date: ", 0),
              0u)
        << text;
    EXPECT_NE(text.find("|  Function: Delete All Records                               Time: "), std::string::npos);
    // Delete all reports a count and does not list the records, so the column heading of the other
    // reports must be absent.
    EXPECT_EQ(text.find("Action    BIC"), std::string::npos);
    EXPECT_NE(text.find("    D E L E T E   C O M P L E T E D\r\n"), std::string::npos);
    // Two, because the run before took one of the three. The form feed after the last line ends a
    // report, so that the next one begins on a new page.
    EXPECT_NE(text.find("DB records deleted .............: 2\r\n\f\r\n"), std::string::npos);
    EXPECT_TRUE(waitUserLog("DELETE CORR: Deleted 2 correspondent records."));
}

TEST_F(Bicmaint, TheReportOffTouchesNoFileAndTwoReportsOfARunFollowEachOther) {
    addMany(3, "REPO");
    const std::string report = home + "/bic.pro";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts. The other test files written in this way depend on the same thing.
    std::ofstream(report) << "old text";
    // The table is emptied with the report switched off, and afterwards the file must hold the old
    // text unchanged: neither truncated nor appended to.
    guitest::GuiRun r = run("report-off", kReady + "menu 101 1016\nexpect menu 101 1016 unchecked\n"
                                                   "menu 101 1005\nexpect ask 3569\nanswer \"Yes\"\n"
                                                   "expect text 101 2 \"0                         \"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(slurp(report), "old text");
    addMany(3, "REPO");
    // The literal matches one of the three rows, REPO0000XXX. The delete by group takes that one
    // and delete all the other two, so the two reports of the run have different counts.
    std::ofstream(home + "/tpzcorpm.lit", std::ios::binary) << group("R", {"REPO0000"});
    const std::string dialog = shot("bicmaint123");
    // The report is on again after a new start, although the run before switched it off: dialog
    // 123 shows the box 7 checked and the path in field 5.
    r = run("report-twice", kReady + "menu 101 1019\nexpect dialog 123\nexpect checked 123 7\n"
                                     "expect text 123 5 \"" + report + "\"\nscreenshot 123 \"" + dialog + "\"\n"
                                     "click 123 1\nexpect closed 123\n"
                                     "menu 101 1012\nexpect dialog 115\nselect 115 11 0\nclick 115 1\n"
                                     "expect ask\nanswer \"Yes\"\nexpect note 3585\n"
                                     "menu 101 1005\nexpect ask 3569\nanswer \"Yes\"\n"
                                     "expect text 101 2 \"0                         \"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string text = slurp(report);
    // The first report of a run replaces the file from earlier, the second one is added behind the
    // first.
    EXPECT_EQ(text.find("old text"), std::string::npos);
    // Both searches must meet at the same place, which means that the first report in the file is
    // the one of the selective delete.
    EXPECT_EQ(text.find("|  Function: Delete Selected Records"), text.find("|  Function: "));
    EXPECT_EQ(zovtest::count(text, "|  Function: Delete All Records"), 1u) << text;
    EXPECT_NE(text.find("DELETED   REPO0000XXX BANK 0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DB records deleted .............: 2\r\n"), std::string::npos) << text;
    EXPECT_EQ(zovtest::checkPicture(dialog, 480, 220), "");
    // A report file that cannot be opened: 3536, nothing deleted.
    addMany(2, "KEEP");
    std::filesystem::remove(report);
    // A directory in the place of the file makes opening it for writing fail for any user, which
    // permission bits would not do for root. The file has to be removed first, since a directory
    // cannot be created over it.
    std::filesystem::create_directory(report);
    r = run("report-bad", kReady + "menu 101 1005\nexpect ask 3569\nanswer \"Yes\"\nexpect error 3536\n" + kCloseAndEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The report is opened before the first row is deleted, so a failure there leaves the table as
    // it was.
    EXPECT_EQ(bics().size(), 2u);
    // Takes the directory away again, so that the path is free for the report of a later test.
    std::filesystem::remove_all(report);
}

TEST_F(Bicmaint, FindSetsTheSearchThatTheNextStartShowsAgain) {
    threeBanks();
    const std::string dialog = shot("bicmaint114");
    // In dialog 114 control 5 stands for all correspondents and greys the BIC field 16 while it is
    // checked. "type" sends single characters, which the field filters and turns into capitals,
    // while "settext" replaces the content in one go. A search without criteria gives 3571, one
    // without a match 3572, and both leave the dialog open. The three searches that succeed, by
    // subtype, by "AB%" and by the BIC part AB, each match 2 of 3.
    guitest::GuiRun r = run("find", kReady + "expect text 101 2 \"3                         \"\n"
                                             "menu 101 1013\nexpect dialog 114\nexpect checked 114 5\n"
                                             "expect disabled 114 16\nclick 114 1\nexpect closed 114\n"
                                             // Criteria: none given, then one that matches nothing.
                                             "menu 101 1013\nexpect dialog 114\nclick 114 5\nexpect enabled 114 16\n"
                                             "click 114 1\nexpect note 3571\n"
                                             "type 114 16 \"A1\"\nexpect text 114 16 \"A\"\n"
                                             "settext 114 16 \"ZZZZ\"\nclick 114 1\nexpect note 3572\n"
                                             "expect dialog 114\nsettext 114 16 \"\"\n"
                                             "select 114 23 \"BANK\"\nscreenshot 114 \"" + dialog + "\"\n"
                                             "click 114 1\nexpect closed 114\n"
                                             "expect text 101 2 \"3   Matching: 2      \"\n"
                                             "menu 101 1013\nexpect dialog 114\nselect 114 23 \"*ALL*\"\n"
                                             "type 114 20 \"AB%\"\nclick 114 1\nexpect closed 114\n"
                                             "expect text 101 2 \"3   Matching: 2      \"\n"
                                             "menu 101 1013\nexpect dialog 114\nsettext 114 20 \"\"\n"
                                             "type 114 16 \"ab\"\nexpect text 114 16 \"AB\"\nclick 114 1\n"
                                             "expect closed 114\nexpect text 101 2 \"3   Matching: 2      \"\n" +
                                             kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The beep belongs to the digit typed into the BIC field: of "A1" only the A is taken.
    EXPECT_NE(r.transcript.find("beep"), std::string::npos);
    EXPECT_EQ(zovtest::checkPicture(dialog, 560, 330), "");
    // The last search is kept when the program ends. The BIC part AB is written as AB__, filled up
    // to four characters, and the next run must show it as AB again.
    const std::string defaults = slurp(home + "/zblux.def");
    EXPECT_NE(defaults.find("BIC"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("SEARCH_CRIT"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("AB__"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("<empty>"), std::string::npos) << defaults;
    // The next start lists the kept search and shows the bank part as typed;
    // "All correspondents" at the end removes the section.
    r = run("find-again", kReady + "expect text 101 2 \"3   Matching: 2      \"\n"
                                   "menu 101 1013\nexpect dialog 114\nexpect unchecked 114 5\n"
                                   "expect text 114 16 \"AB\"\nclick 114 5\nclick 114 1\nexpect closed 114\n"
                                   "expect text 101 2 \"3                         \"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(slurp(home + "/zblux.def").find("SEARCH_CRIT"), std::string::npos);
}

TEST_F(Bicmaint, LiteralGroupsAreKeptInTheUsersLiteralsFile) {
    const std::string lit = home + "/tpzcorpm.lit";
    const std::string d115 = shot("bicmaint115"), d116 = shot("bicmaint116"), d122 = shot("bicmaint122");
    // Runs on an empty table, as literal groups do not depend on correspondents. The literals are
    // entered out of order and COBA twice; the list then holds 2 lines with COBA first, so it is
    // sorted and takes no duplicates. A group is written when its name is confirmed in dialog 122,
    // and a name already in use brings that dialog back after the error.
    guitest::GuiRun r = run("groups", kOpen + "menu 101 1018\nexpect dialog 115\nexpect list 115 11 count 0\n"
                                               "expect text 115 10 \"(None selected)\"\nscreenshot 115 \"" + d115 + "\"\n"
                                               "click 115 3\nexpect dialog 116\nexpect title 116 \"New literals list\"\n"
                                               // A digit first beeps; saving nothing gives 3581.
                                               "type 116 7 \"1\"\nexpect text 116 7 \"\"\n"
                                               "click 116 3\nexpect error 3581\n"
                                               "type 116 7 \"cobadeff\"\nexpect text 116 7 \"COBADEFF\"\nclick 116 1\n"
                                               "type 116 7 \"COBA\"\nclick 116 1\ntype 116 7 \"COBA\"\nclick 116 1\n"
                                               "expect list 116 8 count 2\nexpect list 116 8 line 0 \"COBA\"\n"
                                               "screenshot 116 \"" + d116 + "\"\n"
                                               "click 116 3\nexpect dialog 122\nsettext 122 6 \"COBA\"\n"
                                               "screenshot 122 \"" + d122 + "\"\nclick 122 1\nexpect closed 116\n"
                                               "expect list 115 11 count 1\n"
                                               // A new group under an existing name: 3582, the name again.
                                               "click 115 3\nexpect dialog 116\ntype 116 7 \"DEUT\"\nclick 116 1\n"
                                               "click 116 3\nexpect dialog 122\nsettext 122 6 \"COBA\"\nclick 122 1\n"
                                               "expect error 3582\nexpect dialog 122\nsettext 122 6 \"DEUT\"\n"
                                               "click 122 1\nexpect closed 116\nexpect list 115 11 count 2\n"
                                               "select 115 11 0\nclick 115 1\nexpect closed 115\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("beep"), std::string::npos);
    // The expected bytes of the first group are spelled out, which checks the layout used by group
    // as well. The length 2 has to be given, because a string made from the literal alone would
    // stop before the zero byte.
    const std::string coba = zeroFilled("COBA", 12) + std::string("\x02\x00", 2) + zeroFilled("COBA", 11) +
                             zeroFilled("COBADEFF", 11);
    // The first group takes 36 bytes and the second 25, with nothing between or after them. The
    // next run goes on from this file, so a difference stops the test.
    ASSERT_EQ(slurp(lit), coba + group("DEUT", {"DEUT"}));
    EXPECT_EQ(zovtest::checkPicture(d115, 420, 300), "");
    EXPECT_EQ(zovtest::checkPicture(d116, 400, 300), "");
    EXPECT_EQ(zovtest::checkPicture(d122, 340, 150), "");

    // A changed group under its own name keeps its place; Delete removes exactly its bytes.
    r = run("groups-change", kOpen + "menu 101 1018\nexpect dialog 115\ndblclick 115 11 0\nexpect dialog 116\n"
                                      "expect list 116 8 count 2\nselect 116 8 1\nclick 116 4\n"
                                      "type 116 7 \"ABCD\"\nclick 116 1\nclick 116 3\nexpect dialog 122\n"
                                      "expect text 122 6 \"COBA\"\nclick 122 1\nexpect closed 116\n"
                                      "expect list 115 11 count 2\nselect 115 11 1\nclick 115 4\nexpect ask 3583\n"
                                      "answer \"Yes\"\nexpect list 115 11 count 1\n"
                                      "expect text 115 10 \"(None selected)\"\nclick 115 5\nexpect closed 115\n" +
                                      kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // From COBA and COBADEFF the second literal was taken out and ABCD added, which sorts to the
    // front. The group DEUT was then deleted, so the 36 bytes of one group are the whole file.
    EXPECT_EQ(slurp(lit), group("COBA", {"ABCD", "COBA"}));

    // A file cut inside its last group: selecting it gives 3580, the file stays.
    const std::string cut = group("ONE", {"AAAA"}) + group("CUT", {"BBBB", "CCCC"}).substr(0, 20);
    // The second group would take 36 bytes. Its first 20 are the 14 bytes of name and count and 6
    // bytes of the first literal, so the header announces two literals and not even one is
    // complete. The group's name can still be read, and the list shows both groups.
    std::ofstream(lit, std::ios::binary) << cut;
    // Item 1012 deletes correspondents, and kReady waits for a filled list, so this run needs rows
    // in the table.
    threeBanks();
    // The failed selection closes the dialog and leaves no group selected. Confirming the dialog
    // opened by 1012 without a choice therefore gives note 3584.
    r = run("groups-cut", kReady + "menu 101 1018\nexpect dialog 115\nexpect list 115 11 count 2\n"
                                   "select 115 11 1\nclick 115 1\nexpect error 3580\nexpect closed 115\n"
                                   "menu 101 1012\nexpect dialog 115\nclick 115 1\nexpect note 3584\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(slurp(lit), cut);
}

// The literals match the beginning of a BIC. COBA takes three rows and DEUT one of the named rows
// plus the 200 added ones, together 204 of 206. DEUXDEFFXXX shares three letters with a literal
// and must stay.
TEST_F(Bicmaint, DeleteSelectiveDeletesAGroupsBicsInSortedOrder) {
    add({{"COBADEFFXXX", "COMMERZBANK", "FRANKFURT", "BANK", ""},
         {"COBADEFF500", std::string(60, 'C'), "FRANKFURT", "BANK", ""},
         {"COBAFRPPXXX", "COMMERZBANK PARIS", "PARIS", "BANK", ""},
         {"DEUTDEFFXXX", "DEUTSCHE BANK", "FRANKFURT", "BANK", ""},
         {"BNPAFRPPXXX", "BNP PARIBAS", "PARIS", "BANK", ""},
         {"DEUXDEFFXXX", "OTHER", "FRANKFURT", "BANK", ""}});
    addMany(200, "DEUT");
    // The literals stand unsorted in the file, and COBA covers the rows of COBADEFF too. The
    // report must nevertheless come in BIC order with no row listed twice.
    std::ofstream(home + "/tpzcorpm.lit", std::ios::binary) << group("MIXED", {"DEUT", "COBADEFF", "COBA"});
    guitest::GuiRun r = run("selective", kReady + "menu 101 1012\nexpect dialog 115\nselect 115 11 0\nclick 115 1\n"
                                                  "expect ask \"MIXED\"\nanswer \"Yes\"\nexpect note 3585\n"
                                                  "expect text 101 2 \"2                         \"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The transcript writes a line break as a backslash and an n and puts a backslash before
    // quotes, hence the doubled escapes in the expected text.
    EXPECT_NE(r.transcript.find("Do you really want to delete the records matching\\nthe literal(s) in literal group "
                                "\\\"MIXED\\\"?"),
              std::string::npos)
        << r.transcript;
    EXPECT_NE(r.transcript.find("204 correspondents were deleted"), std::string::npos) << r.transcript;
    EXPECT_EQ(bics(), (std::vector<std::string>{"BNPAFRPPXXX", "DEUXDEFFXXX"}));
    const std::string text = slurp(home + "/bic.pro");
    // COBADEFF500 comes before COBADEFFXXX because digits sort before letters. Its name of 60
    // characters is cut to 55 in the report.
    EXPECT_NE(text.find("Action    BIC         Correspondent Name\r\n" + std::string(80, '-') + "\r\n"
                        "DELETED   COBADEFF500 " + std::string(55, 'C') + "\r\n"
                        "DELETED   COBADEFFXXX COMMERZBANK\r\n"
                        "DELETED   COBAFRPPXXX COMMERZBANK PARIS\r\n"
                        "DELETED   DEUT0000XXX BANK 0\r\n"),
              std::string::npos)
        << text;
    // As many lines as deleted rows: a BIC matching two literals is reported and counted once.
    EXPECT_EQ(zovtest::count(text, "DELETED   "), 204u);
    EXPECT_NE(text.find("DB records deleted .............: 204\r\n"), std::string::npos);
    EXPECT_TRUE(waitUserLog("DELETE CORR: Deleted 204 correspondent records."));
}

TEST_F(Bicmaint, ImportAllStepsThroughTheFileAndReportsEveryRecord) {
    const std::string dir = inst->root() + "/bicfiles";
    std::filesystem::create_directories(dir);
    // 250 records are more than two import steps of 101, so the count in the dialog passes through
    // 101 and 202 before the end.
    std::ofstream(dir + "/all.dat", std::ios::binary) << dirFile("IMPO", 250);
    // An existing row keeps its nickname, telex columns and test key.
    ASSERT_EQ(zovtest::sql({"INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, TELEX_NO, TESTKEY_LINE) VALUES "
                            "('IMPO0001XXX', 'NICK1', 'OLD', '12345', 'Y01')"}),
              "");
    // These files are refused before dialog 108 opens. One byte too many breaks the division into
    // whole records; the block of Z in notfi.dat has the length of a record but not its content.
    // As the last record it is noticed when the file is chosen, whereas mid.dat in a later test
    // has such a block in the middle, where the import meets it.
    std::ofstream(dir + "/odd.dat", std::ios::binary) << dirFile("IMPO", 2) + "x";
    std::ofstream(dir + "/empty.dat", std::ios::binary) << "";
    std::ofstream(dir + "/notfi.dat", std::ios::binary) << dirFile("IMPO", 1) + std::string(848, 'Z');
    const std::string running = shot("bicmaint108run"), ended = shot("bicmaint108end");
    // After each refusal the program asks for a file again, so the next "file" step needs no menu
    // command. In dialog 108 the fields 7 and 8 show the lowest and highest BIC, 9 the total and
    // 10 the records done; 19, 20 and 21 count those added, modified and deleted. One row existed
    // before, which makes 249 added and 1 modified.
    guitest::GuiRun r = run("import", kReady + "menu 101 1006\n"
                                               "file \"" + dir + "\" \"odd.dat\"\nexpect error 3510\n"
                                               "file \"" + dir + "\" \"empty.dat\"\nexpect error 3539\n"
                                               "file \"" + dir + "\" \"missing.dat\"\nexpect error 3532\n"
                                               "file \"" + dir + "\" \"notfi.dat\"\nexpect error 3535\n"
                                               "file \"" + dir + "\" \"all.dat\"\nexpect dialog 108\n"
                                               "expect title 108 \"Correspondent Maintenance - Import All Records\"\n"
                                               "expect text 108 7 \"IMPO0000XXX\"\nexpect text 108 8 \"IMPO0249XXX\"\n"
                                               "expect text 108 9 \"250 \"\nscreenshot 108 \"" + running + "\"\n"
                                               "expect text 108 10 \"101 \"\nexpect text 108 10 \"202 \"\n"
                                               "expect title 108 \"Correspondent Maintenance - Import Completed\"\n"
                                               "expect text 108 19 \"249 \"\nexpect text 108 20 \"1 \"\n"
                                               "expect text 108 21 \"0 \"\nexpect text 108 24 \"" + home + "/bic.pro\"\n"
                                               "expect focus 108 2\nscreenshot 108 \"" + ended + "\"\n"
                                               "click 108 2\nexpect closed 108\n"
                                               "expect text 101 2 \"250                         \"\n" + kCloseAndEnd,
                             // The steps last long enough for the script to see the counts between them.
                             std::vector<std::string>{"QRX_BICMAINT_SECOND_MS=100"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(bics().size(), 250u);
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    {
        // The row that was there before the import: the bank name comes from the file, while the
        // columns the file does not supply keep their values.
        rdx::Statement s(c, "SELECT NICKNAME, FIN_INST, TELEX_NO, TESTKEY_LINE, LAST_UPDATE FROM QRXCORRR WHERE SADD = 'IMPO0001XXX'");
        ASSERT_EQ(s.open(), 0);
        ASSERT_EQ(s.fetch(), 0);
        std::string v[5];
        // Result columns count from 1, the array from 0.
        for (int i = 0; i < 5; ++i) s.columnText(i + 1, &v[i]);
        EXPECT_EQ(v[0], "NICK1");
        EXPECT_EQ(v[1], "BANK NUMBER 1");
        EXPECT_EQ(v[2], "12345");
        EXPECT_EQ(v[3], "Y01");
        // LAST_UPDATE begins with 12 digits of date and time; the user follows from position 12.
        // An import enters BIC there, filled up to 8 characters.
        EXPECT_EQ(v[4].substr(12), "BIC     ");
        s.close();
    }
    c.close();
    const std::string text = slurp(home + "/bic.pro");
    EXPECT_NE(text.find("|  Function: Import all Records from a BIC Diskette"), std::string::npos);
    EXPECT_NE(text.find("ADDED     IMPO0000XXX BANK NUMBER 0\r\n"), std::string::npos);
    EXPECT_NE(text.find("MODIFIED  IMPO0001XXX BANK NUMBER 1\r\n"), std::string::npos);
    // Each of the 250 records has one line in the report, either as added or as modified.
    EXPECT_EQ(zovtest::count(text, "ADDED     ") + zovtest::count(text, "MODIFIED  "), 250u);
    EXPECT_NE(text.find("    I M P O R T   C O M P L E T E D"), std::string::npos);
    EXPECT_NE(text.find("Lowest BIC on diskette .........: IMPO0000XXX"), std::string::npos);
    EXPECT_NE(text.find("Highest BIC on diskette ........: IMPO0249XXX"), std::string::npos);
    EXPECT_NE(text.find("Diskette records total .........: 250\r\n"), std::string::npos);
    EXPECT_TRUE(waitUserLog("IMPORT CORR: Correspondent records added: 249, modified: 1, deleted: 0."));
    EXPECT_EQ(zovtest::checkPicture(running, 520, 330), "");
    EXPECT_EQ(zovtest::checkPicture(ended, 520, 330), "");
}

TEST_F(Bicmaint, DeleteRecordsAndSelectiveImportsAndAFailureInTheMiddle) {
    threeBanks();
    const std::string dir = inst->root() + "/bicfiles";
    std::filesystem::create_directories(dir);
    // ABZ, AB, ABC imports every BIC beginning with AB.
    std::string file;
    // Already in ascending order, as a directory file has it. Two of the BICs beginning with AB
    // exist in the table, ABDDDEFFXXX is new.
    for (const char* b : {"AAAADEFFXXX", "ABCDFRPPXXX", "ABDDDEFFXXX", "ABZZGB2LXXX", "ACMEUS33XXX", "COBADEFFXXX"}) {
        DirRecord rec;
        rec.bic = b;
        rec.name = std::string("NAME ") + b;
        // The second letter is an A in AAAADEFFXXX alone, so that is the one record marked for
        // deletion.
        rec.flag = b[1] == 'A' ? 'D' : ' ';
        file += dirRecord(rec);
    }
    std::ofstream(dir + "/sel.dat", std::ios::binary) << file;
    // Group 0 lists its literals unsorted, and AB covers the other two. Group 1 matches no record
    // of the file.
    std::ofstream(home + "/tpzcorpm.lit", std::ios::binary) << group("ABS", {"ABZ", "AB", "ABC"}) + group("DEU", {"DEUT"});
    // No record matches DEUT, so 3502 appears and the file is asked for again; "file cancel"
    // leaves that question.
    guitest::GuiRun r = run("selective-import", kReady + "menu 101 1009\nexpect dialog 115\nselect 115 11 1\nclick 115 1\n"
                                                         "file \"" + dir + "\" \"sel.dat\"\nexpect error 3502\n"
                                                         "file cancel\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The group chosen under 1018 stays selected, so 1009 goes straight to the file. The selective
    // import adds ABDD and modifies ABCD and ABZZ, hence 1 and 2. The import of all records
    // follows in the same run, so both reports land in one file.
    r = run("selective-import2", kReady + "menu 101 1018\nexpect dialog 115\nselect 115 11 0\nclick 115 1\n"
                                          "expect closed 115\nmenu 101 1009\n"
                                          "file \"" + dir + "\" \"sel.dat\"\nexpect dialog 108\n"
                                          "expect title 108 \"Correspondent Maintenance - Import Completed\"\n"
                                          "expect text 108 19 \"1 \"\nexpect text 108 20 \"2 \"\n"
                                          "click 108 2\nexpect closed 108\n"
                                          // All records with autodelete on: AAAA is a record to delete.
                                          "menu 101 1017\nexpect menu 101 1017 checked\nmenu 101 1006\n"
                                          "file \"" + dir + "\" \"sel.dat\"\nexpect dialog 108\n"
                                          "expect title 108 \"Correspondent Maintenance - Import Completed\"\n"
                                          "expect text 108 21 \"1 \"\nclick 108 2\nexpect closed 108\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string text = slurp(home + "/bic.pro");
    EXPECT_NE(text.find("ADDED     ABDDDEFFXXX NAME ABDDDEFFXXX"), std::string::npos) << text;
    EXPECT_NE(text.find("MODIFIED  ABZZGB2LXXX"), std::string::npos) << text;
    EXPECT_NE(text.find("DELETED   AAAADEFFXXX Record deleted from Correspondent database"), std::string::npos) << text;
    // Divides the file at the heading of the second report. The part in front belongs to the
    // selective import and must not mention ACMEUS33XXX, which the second import does take in.
    const size_t second = text.find("Import all Records");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.substr(0, second).find("ACMEUS33XXX"), std::string::npos) << text;
    // After the import of all records the row marked for deletion is gone, and a BIC outside the
    // group is there once.
    const std::vector<std::string> rows = bics();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "AAAADEFFXXX"), 0);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "COBADEFFXXX"), 1);

    // A record that is not "FI" in the middle: 3511, the records before it
    // stay, and the import is not reported as completed.
    std::ofstream(dir + "/mid.dat", std::ios::binary) << dirFile("MIDD", 5) + std::string(848, 'Z') + dirFile("MIDD", 3, 10);
    // The last record of mid.dat is valid, so the file is accepted and dialog 108 opens; the error
    // comes while the import is running.
    r = run("import-fails", kReady + "menu 101 1006\nfile \"" + dir + "\" \"mid.dat\"\nexpect dialog 108\n"
                                     "expect error 3511 within 10000\n"
                                     "expect title 108 \"Correspondent Maintenance - Import Stopped\"\n"
                                     "click 108 2\nexpect closed 108\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::vector<std::string> after = bics();
    // The five records in front of the bad one are kept, although they belong to the same step;
    // the three behind it are not reached.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& b) { return b.rfind("MIDD", 0) == 0; }), 5);
    EXPECT_NE(slurp(home + "/bic.pro").find(" I M P O R T   N O T   C O M P L E T E D"), std::string::npos);
}

TEST_F(Bicmaint, StopEndsTheImportBetweenStepsAndKeepsWhatWasCommitted) {
    threeBanks();
    const std::string dir = inst->root() + "/bicfiles";
    std::filesystem::create_directories(dir);
    // Large enough for a second step, so that there is something left to stop after the first 101
    // records.
    std::ofstream(dir + "/stop.dat", std::ios::binary) << dirFile("STOP", 250);
    // Half a second between the steps (not the suite's tenth): the stop comes
    // between the first and the second.
    guitest::GuiRun r = run("import-stop", kReady + "menu 101 1016\nmenu 101 1006\n"
                                                    "file \"" + dir + "\" \"stop.dat\"\nexpect dialog 108\n"
                                                    "expect text 108 10 \"101 \"\nclick 108 1\n"
                                                    "expect title 108 \"Correspondent Maintenance - Import Stopped\"\n"
                                                    "expect text 108 24 \"- none -\"\nexpect text 108 19 \"101 \"\n"
                                                    "click 108 2\nexpect closed 108\n"
                                                    "menu 101 1016\nmenu 101 1006\n"
                                                    "file \"" + dir + "\" \"stop.dat\"\nexpect dialog 108\n"
                                                    "expect text 108 10 \"101 \"\nclick 108 1\n"
                                                    "expect title 108 \"Correspondent Maintenance - Import Stopped\"\n"
                                                    "click 108 2\nexpect closed 108\n" + kCloseAndEnd,
                            std::vector<std::string>{"QRX_BICMAINT_SECOND_MS=500"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::vector<std::string> rows = bics();
    // Both imports stop after the same first step, so the second one meets rows that already
    // exist: 101 rows remain, not 202.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& b) { return b.rfind("STOP", 0) == 0; }), 101);
    const std::string text = slurp(home + "/bic.pro");
    EXPECT_NE(text.find(" I M P O R T   N O T   C O M P L E T E D"), std::string::npos) << text;
    // The first import ran with the report off, which the dialog shows as "- none -". The file
    // therefore describes the second one alone, where the 101 records are modifications.
    EXPECT_EQ(zovtest::count(text, "MODIFIED  "), 101u);
}


// A column of the correspondent's row ("(none)" without the row).
std::string column(const std::string& bic, const std::string& name) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "(no connection)";
    std::string value = "(none)";
    {
        // The column name is put into the text because SQL takes no parameter for it; the BIC is
        // bound. If no row is found, the preset "(none)" is returned, so that an absent row
        // differs from an empty column.
        rdx::Statement s(c, "SELECT " + name + " FROM QRXCORRR WHERE SADD = ?");
        s.bindVarchar(1, bic);
        if (s.selectRow() == 0) s.columnText(1, &value);
    }
    c.close();
    return value;
}

// One line of an address or bank name as stored among several: 35 characters, filled with blanks.
// The text must not be longer than 35, or the unsigned difference wraps round.
std::string padded(const std::string& t) { return t + std::string(35 - t.size(), ' '); }

TEST_F(Bicmaint, DetailsCreateAndChangeACorrespondent) {
    threeBanks();
    const std::string details = shot("bicmaint117");
    // New: a BIC of 8 gets XXX; the twelfth character beeps; the bank name of one line has no trailing blanks.
    guitest::GuiRun r = run("new", kReady + "menu 101 1007\nexpect window 117\nexpect text 117 1 \"Save\"\n"
                                            "expect focus 117 6\ntype 117 6 \"abcdefghxxxx\"\nexpect text 117 6 \"ABCDEFGHXXX\"\n"
                                            "settext 117 6 \"ABCDEFGH\"\nsettext 117 10 \"NEW BANK\"\n"
                                            "settext 117 14 \"FRANKFURT\"\nscreenshot 117 \"" + details + "\"\n"
                                            "close 101\nexpect window 117\nclick 117 1\nexpect closed 117\n" +
                                            kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Twelve letters are typed and the field takes eleven, so exactly one beep is due. In the same
    // run the attempt to close window 101 is refused while the details window is open.
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 1) << r.transcript;
    EXPECT_EQ(column("ABCDEFGHXXX", "FIN_INST"), "NEW BANK");
    EXPECT_EQ(column("ABCDEFGHXXX", "CITY"), "FRANKFURT");
    EXPECT_TRUE(waitUserLog("ADD CORR: Added correspondent record. BIC: ABCDEFGHXXX"))
        << ::testing::PrintToString(userLog());

    // The checks of Save: each keeps the window and writes nothing.
    r = run("checks", kReady + "menu 101 1007\nexpect window 117\nsettext 117 6 \"ABCDEFGH\"\n"
                               "settext 117 10 \"OTHER BANK\"\nsettext 117 14 \"PARIS\"\nclick 117 1\nexpect error 3586\n"
                               "settext 117 6 \"ZZZZDEFFX\"\nclick 117 1\nexpect error 3574\n"
                               "settext 117 6 \"ZZZZDEFF\"\nsettext 117 8 \"ALPHA\"\nclick 117 1\nexpect error 3573\n"
                               "settext 117 8 \"\"\nsettext 117 14 \"\"\nclick 117 1\nexpect error 3576\n"
                               "settext 117 14 \"PARIS\"\nsettext 117 10 \"\"\nclick 117 1\nexpect error 3576\n"
                               "click 117 2\nexpect closed 117\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Error 3576 stands for an empty required field and occurs twice in the run. The field's name
    // in the message tells the two cases apart.
    EXPECT_NE(r.transcript.find("City"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("Bank name"), std::string::npos) << r.transcript;
    // The new BIC was refused on each attempt and then cancelled. The next check shows that
    // entering an existing BIC did not overwrite its bank name.
    EXPECT_EQ(column("ZZZZDEFFXXX", "SADD"), "(none)");
    EXPECT_EQ(column("ABCDEFGHXXX", "FIN_INST"), "NEW BANK");

    // Two lines of bank name: both padded to 35 and 35 blanks after them.
    r = run("twolines", kReady + "menu 101 1007\nexpect window 117\nsettext 117 6 \"LINEDEFF\"\n"
                                 "settext 117 10 \"LINE ONE\"\nsettext 117 11 \"LINE TWO\"\nsettext 117 14 \"BONN\"\n"
                                 "click 117 1\nexpect closed 117\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Three lines of 35 make 105 characters, the unused third one included. With a single line, as
    // in NEW BANK above, the text is stored without filling.
    EXPECT_EQ(column("LINEDEFFXXX", "FIN_INST"), padded("LINE ONE") + padded("LINE TWO") + std::string(35, ' '));

    // Update mode from the list: the BIC disabled; the address, post office and telex windows.
    const std::string address = shot("bicmaint118"), pob = shot("bicmaint120"), telex = shot("bicmaint121"),
                      extra = shot("bicmaint113");
    // The last change in the customization's date format (E with '.') and its user.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXCORRR SET LAST_UPDATE = '791231235900tester' WHERE SADD = 'AAAADEFFXXX'"}), "");
    r = run("update", kReady + "menu 101 1021\nexpect window 117\nexpect text 117 1 \"Update\"\n"
                               "expect text 117 6 \"AAAADEFFXXX\"\nexpect disabled 117 6\nexpect text 117 8 \"ALPHA\"\n"
                               "expect text 117 21 \"31.12.2079 23:59\"\nexpect text 117 22 \"tester\"\n"
                               "expect focus 117 8\n"
                               "click 117 23\nexpect window 118\nsettext 118 7 \"STREET 1\"\nsettext 118 14 \"GERMANY\"\n"
                               "screenshot 118 \"" + address + "\"\nclick 118 1\nexpect closed 118\n"
                               "click 117 24\nexpect window 120\nsettext 120 7 \"POB 12\"\nsettext 120 8 \"FRANKFURT\"\n"
                               "screenshot 120 \"" + pob + "\"\nclick 120 1\nexpect closed 120\n"
                               "click 117 23\nexpect window 118\nexpect text 118 14 \"GERMANY\"\nsettext 118 14 \"\"\n"
                               "click 118 1\nexpect closed 118\n"
                               "click 117 25\nexpect dialog 121\nsettext 121 10 \"*\"\nclick 121 14\n"
                               "screenshot 121 \"" + telex + "\"\nclick 121 1\nexpect closed 121\n"
                               "click 117 26\nexpect dialog 113\nsettext 113 7 \"EXTRA\"\nscreenshot 113 \"" + extra + "\"\n"
                               "click 113 1\nexpect closed 113\n"
                               "click 117 1\nexpect closed 117\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The address has four lines of 35 characters; the first is filled and the other three are
    // blank.
    EXPECT_EQ(column("AAAADEFFXXX", "ADDRESS"), padded("STREET 1") + std::string(3 * 35, ' '));
    // Emptied on the second visit to window 118, so the later value counts.
    EXPECT_EQ(column("AAAADEFFXXX", "COUNTRY"), "");
    EXPECT_EQ(column("AAAADEFFXXX", "POB_NUMBER"), "POB 12");
    EXPECT_EQ(column("AAAADEFFXXX", "POB_LOCATION"), padded("FRANKFURT") + std::string(2 * 35, ' '));
    EXPECT_EQ(column("AAAADEFFXXX", "ANSWERBACK"), "*");
    EXPECT_EQ(column("AAAADEFFXXX", "TESTKEY_LINE").substr(0, 1), "N");
    EXPECT_EQ(column("AAAADEFFXXX", "EXTRA_INFO"), "EXTRA");
    // A field not touched in the window keeps its value through the update.
    EXPECT_EQ(column("AAAADEFFXXX", "NICKNAME"), "ALPHA");
    EXPECT_TRUE(waitUserLog("UPD CORR: Updated Correspondent record. BIC: AAAADEFFXXX"))
        << ::testing::PrintToString(userLog());
    for (const std::string& p : {details, address, pob, telex, extra}) EXPECT_TRUE(std::filesystem::exists(p)) << p;

    // An answerback of AB and '*' is refused and the dialog stays.
    r = run("answerback", kReady + "menu 101 1021\nexpect window 117\nclick 117 25\nexpect dialog 121\n"
                                   "settext 121 10 \"AB*\"\nclick 121 1\nexpect error 3577\nexpect dialog 121\n"
                                   "click 121 2\nexpect closed 121\nclick 117 2\nexpect closed 117\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The asterisk alone was accepted in the run before and is still there: the refused AB* was
    // dropped with the dialog, and the details window was cancelled.
    EXPECT_EQ(column("AAAADEFFXXX", "ANSWERBACK"), "*");
}

}  // namespace
