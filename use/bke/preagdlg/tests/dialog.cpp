// The relationship dialog opened from its harness window in each mode, on a
// control database holding key records and correspondents: the controls of
// each mode, the field rules, the checks of Save with their messages, the
// record that comes back, and the three sub-windows (with a picture of each).
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "guikit/guirun.h"
#include "keyrec_testing.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

// The start of the scripts: item 1 of the menu of window 101 opens the relationship dialog 1220,
// and the script waits until it is there.
const char kOpen[] = "expect window 101\nmenu 101 1\nexpect dialog 1220\n";

// One part of the current date in UTC, with leading zeros as the dialog shows it: part 0 is the
// year, 1 the month, 2 the day. Other values of part are not provided for.
std::string today(int part) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    if (part == 0) std::snprintf(text, sizeof text, "%04d", tm.tm_year + 1900);
    if (part == 1) std::snprintf(text, sizeof text, "%02d", tm.tm_mon + 1);
    if (part == 2) std::snprintf(text, sizeof text, "%02d", tm.tm_mday);
    return text;
}

// The line of the closing event in a transcript.
std::string closed(const std::string& transcript) {
    // The newline in the search text ties the match to the start of a line, so an "expect closed"
    // command repeated in the transcript is not taken. The prefix 47 covers the events 4713, 4714
    // and 4715.
    size_t at = transcript.find("\nclosed 47");
    if (at == std::string::npos) return "";
    ++at;
    // When the line is the last one and has no newline, the count is still large enough to take
    // the rest of the text.
    return transcript.substr(at, transcript.find('\n', at) - at);
}

// The tests of the file share one instance and its control database; each
// starts from the same key records and correspondents.
class PreagDialog : public ::testing::Test {
protected:
    // gtest cannot skip the tests from here, so an error is kept in failure and reported by SetUp.
    // The text is set before the first step and cleared after the last, which makes every early
    // return count as a failure.
    static void SetUpTestSuite() {
        shared = std::make_unique<zibol::test::Instance>();
        failure = "the control database";
        if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &direct) != 0) return;
        if (direct.runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql") != 0) {
            // Adds the message of the database, so the failing test tells why the schema could not
            // be loaded.
            failure += std::string(": ") + rdx::lastSqlca().sqlerrmc;
            return;
        }
        failure.clear();
    }
    static void TearDownTestSuite() {
        // The connection is closed while the instance that holds its database still exists.
        direct.close();
        shared.reset();
    }
    void SetUp() override {
        // If the shared preparation failed, each test stops here with its reason and does not run
        // into errors that follow from it.
        ASSERT_EQ(failure, "");
        ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK; DELETE FROM QRXCORRR;"), 0);
        // Committed before the key records are added through the dbm calls, so that the deletions
        // hold no locks against them.
        ASSERT_EQ(direct.commit(), 0);
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        // Two relationships of the same own destination. Both correspondents begin with CORR, so
        // the relationship check counts them as one institution, and the pair with CORRDEFF serves
        // as the one that already exists.
        for (const char* cor : {"CORRDEFF", "CORRDEMM"}) {
            auth_sxxx r = keyrectest::makeRecord("BANKBEBB", cor);
            ASSERT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0) << cor;
        }
        dbm_close(1);
        // Three branches of one destination, inserted with XXX first. The tests expect them in the
        // order 100, 200, XXX, so the order shown cannot come from the order of insertion.
        correspondent("CORRDEFFXXX", "CORRESPONDENT BANK AG");
        correspondent("CORRDEFF100", "CORRESPONDENT BANK AG BRANCH 100");
        correspondent("CORRDEFF200", "CORRESPONDENT BANK AG BRANCH 200");
        // The dialog runs in a helper program with a connection of its own, which sees these rows
        // only after the commit.
        ASSERT_EQ(direct.commit(), 0);
    }
    void TearDown() override {
        dbm_close(1);
        // Repeated until it no longer returns 0, so that no connection it can end is carried into
        // the next test.
        while (rdx::connectReset() == 0) {
        }
    }
    // Inserts without a commit; the caller commits after the last row. The ASSERT leaves this
    // helper only, not the test that called it.
    void correspondent(const char* bic, const char* name) {
        rdx::Statement s(direct, "INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, CITY) VALUES (?, '', ?, 'FRANKFURT')");
        s.bindVarchar(1, bic).bindVarchar(2, name);
        ASSERT_EQ(s.execute(), 0) << bic;
    }
    // Runs the script against the helper program preagprobe. The arguments preset the record the
    // dialog is opened with, and the limit of 60 seconds ends a script that hangs.
    guitest::GuiRun run(const std::string& name, const std::string& script, const std::vector<std::string>& args = {}) {
        return guitest::runGui(zibol::test::helperPath("preagprobe"), args, inst.root(), name, script, {}, 60s);
    }
    // The pictures go under the root of the instance. The name must differ from test to test,
    // because the instance is shared.
    std::string shot(const std::string& name) { return inst.root() + "/" + name + ".png"; }

    static inline std::unique_ptr<zibol::test::Instance> shared;
    static inline rdx::Connection direct;
    static inline std::string failure;
    // Bound anew for each test object. The suite's preparation runs before the first object is
    // built, so shared is already filled then.
    const zibol::test::Instance& inst = *shared;
};

// The defaults of a new relationship: uni-directional with the own bank starting, whose buttons 19
// and 20 are therefore disabled, both renewal periods 6, and today's date in the date fields.
// Closing without Save must report the dialog as cancelled.
TEST_F(PreagDialog, NewRelationshipOpensWithItsDefaults) {
    const std::string y = today(0), m = today(1), d = today(2);
    const std::string picture = shot("preag-new");
    const std::string script =
        std::string(kOpen) + "expect title 1220 \"New Partner Relationship\"\n"
        "expect checked 1220 17\nexpect checked 1220 19\nexpect disabled 1220 19\nexpect disabled 1220 20\n"
        "expect checked 1220 21\nexpect checked 1220 24\nexpect unchecked 1220 25\nexpect unchecked 1220 26\n"
        "expect unchecked 1220 1141\nexpect text 1220 33 \"6\"\nexpect text 1220 58 \"6\"\n"
        "expect text 1220 35 \"0\"\nexpect text 1220 36 \"01\"\nexpect text 1220 37 \"00\"\n"
        "expect text 1220 32 \"" + y + "\"\nexpect text 1220 31 \"" + m + "\"\nexpect text 1220 34 \"" + d + "\"\n"
        "expect text 1220 50 \"" + y + "\"\nexpect text 1220 53 \"" + y + "\"\nexpect text 1220 55 \"" + d + "\"\n"
        "expect disabled 1220 1\nexpect disabled 1220 7\nexpect disabled 1220 8\nexpect disabled 1220 50\n"
        "expect focus 1220 42\nscreenshot 1220 \"" + picture + "\"\n"
        "close 1220\nexpect closed 1220\nclose 101\nexpect end\n";
    guitest::GuiRun r = run("new", script);
    // The transcript is printed on failure because it shows the script line at which the run
    // stopped.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The event 4713 belongs to a new relationship. It carries the defaults even though the dialog
    // was cancelled.
    EXPECT_NE(closed(r.transcript).find("closed 4713 cancelled=1 result=0 dir=1 kind=5 options=1"), std::string::npos)
        << r.transcript;
}


// A stored relationship for modes 2 and 4.
std::vector<std::string> stored(const std::string& mode, const std::string& date) {
    // The order of the entries matters: tests replace the correspondent at index 2 and its KMA at
    // index 4, and remove the view at index 14. A new entry belongs at the end, or those indexes
    // have to follow.
    return {"mode=" + mode, "own=BANKBEBB", "cor=CORRDEFF", "ownkma=BANKBEBBXXX", "corkma=CORRDEFFXXX", "dir=1",
            "kind=5", "options=1", "date=" + date, "time=1230", "ownren=12", "corren=3", "start=20240101",
            "approved=1", "view=2,12,3,1,1,0,0,2", "apprownkma=BANKBEBBXXX", "apprcorkma=CORRDEFFXXX"};
}

// Opens the same stored record to change it and to approve it. The first is closed without saving
// and the second is confirmed, so both kinds of closing event are covered.
TEST_F(PreagDialog, ChangeAndApproveShowTheStoredValues) {
    // Mode 2: year 49 lies in this century; the approved view opens (41 is shown).
    const std::string view = shot("preag-view"), change = shot("preag-change");
    // The approved values are a block of their own: the view shows 24-03-15 while the dialog
    // itself shows the year 2049. The click on button 18 of the view has to leave 17 checked and
    // send the focus back to OK.
    guitest::GuiRun r = run("change",
                            std::string(kOpen) + "expect text 1220 32 \"2049\"\nexpect text 1220 31 \"03\"\n"
                            "expect text 1220 34 \"15\"\nexpect text 1220 35 \"12\"\nexpect text 1220 36 \"30\"\n"
                            "expect text 1220 37 \"00\"\nexpect text 1220 33 \"12\"\nexpect text 1220 58 \"3\"\n"
                            "expect checked 1220 56\nexpect text 1220 50 \"2024\"\nexpect enabled 1220 50\n"
                            "expect unchecked 1220 57\nexpect disabled 1220 53\n"
                            "expect text 1220 49 \"Pre-agreement approved\"\nexpect checked 1220 17\n"
                            "expect enabled 1220 1\nscreenshot 1220 \"" + change + "\"\n"
                            "click 1220 41\nexpect dialog 1222\nexpect checked 1222 17\nexpect checked 1222 19\n"
                            "expect disabled 1222 19\nexpect disabled 1222 20\nexpect text 1222 1139 \"12 months\"\n"
                            "expect text 1222 1140 \" 3 months\"\nexpect text 1222 15 \"24-03-15, 12:30\"\n"
                            "expect text 1222 1119 \"BANKBEBBXXX\"\nexpect checked 1222 21\nexpect checked 1222 24\n"
                            "click 1222 18\nexpect checked 1222 17\nexpect unchecked 1222 18\nexpect focus 1222 1\n"
                            "screenshot 1222 \"" + view + "\"\nclick 1222 1\nexpect closed 1222\n"
                            "close 1220\nexpect closed 1220\nclose 101\nexpect end\n",
                            stored("2", "490315"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // A change reports 4714, where a new relationship reports 4713.
    EXPECT_NE(closed(r.transcript).find("closed 4714 cancelled=1"), std::string::npos) << r.transcript;

    // Year 50 is of the last century; without an approved pre-agreement there is no "View approved".
    std::vector<std::string> args = stored("2", "500315");
    // Index 14 is the "view=" entry; without it the record has no approved pre-agreement.
    args.erase(args.begin() + 14);
    r = run("change50", std::string(kOpen) + "expect text 1220 32 \"1950\"\nclick 1220 41\n", args);
    // The click on the hidden button must stop the script, so here a failing run is the expected
    // result.
    EXPECT_NE(r.status, 0);
    // The status alone would also be nonzero if the check of the year failed; this text proves
    // that the run got as far as the button.
    EXPECT_NE(r.transcript.find("control 41 is invisible"), std::string::npos) << r.transcript;

    // Mode 4: read-only texts, "Approve" ends with cancelled 0 and 4715.
    const std::string approve = shot("preag-approve");
    // The expected values come from the stored arguments: date 490315 shows as 49-03-15, time 1230
    // as 12:30, and the start date 20240101 as 2024-01-01.
    std::string script = std::string(kOpen) + "expect text 1220 46 \"Date:  49-03-15\"\n"
                         "expect text 1220 47 \"Time:  12:30\"\nexpect text 1220 48 \"12 months\"\n"
                         "expect text 1220 71 \"3 months\"\nexpect text 1220 1 \"Approve\"\nexpect text 1220 7 \"~View\"\n"
                         "expect text 1220 3 \"CORRDEFF\"\nexpect text 1220 6 \"BANKBEBBXXX\"\n"
                         "expect text 1220 62 \"2024-01-01\"\nexpect text 1220 49 \"Pre-agreement not approved\"\n"
                         "expect enabled 1220 1\nexpect focus 1220 2\n";
    // The choices of the relationship and its two record date boxes: whoever approves may look at
    // them but not change them.
    for (const char* id : {"17", "18", "19", "20", "21", "24", "25", "26", "1141", "56", "57"})
        script += std::string("expect disabled 1220 ") + id + "\n";
    script += "screenshot 1220 \"" + approve + "\"\nclick 1220 1\nexpect closed 1220\nclose 101\nexpect end\n";
    r = run("approve", script, stored("4", "490315"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Approving has an event of its own, 4715, and counts as not cancelled.
    EXPECT_NE(closed(r.transcript).find("closed 4715 cancelled=0"), std::string::npos) << r.transcript;
}

TEST_F(PreagDialog, FieldsTakeOnlyWhatTheirRulesAllow) {
    // One long script, so each step starts from what the last one left. The fields are emptied
    // with settext between the cases, because type adds to the text already there.
    const std::string script =
        std::string(kOpen) +
        // Destinations: '*' from the fifth character on and only at the end; upper case.
        "type 1220 42 \"abcd*\"\nexpect text 1220 42 \"ABCD*\"\nexpect enabled 1220 7\nsettext 1220 42 \"\"\n"
        "expect disabled 1220 7\ntype 1220 42 \"ab*\"\nexpect text 1220 42 \"AB\"\nsettext 1220 42 \"\"\n"
        "type 1220 42 \"CORRFRPPX\"\nexpect text 1220 42 \"CORRFRPP\"\n"
        "type 1220 44 \"corrfrppxxxy\"\nexpect text 1220 44 \"CORRFRPPXXX\"\nexpect enabled 1220 8\n"
        "type 1220 31 \"a\"\nexpect text 1220 31 \"" + today(1) + "\"\n"
        // The spins wrap at 99 and 1.
        "settext 1220 33 \"99\"\nspin 1220 38 up\nexpect text 1220 33 \"1\"\nspin 1220 38 down\n"
        "expect text 1220 33 \"99\"\nspin 1220 68 down\nexpect text 1220 58 \"5\"\n"
        // Save needs both destinations of 8 and both KMAs of 8 or 11 characters.
        "expect disabled 1220 1\ntype 1220 43 \"BANKBEBB\"\nexpect disabled 1220 1\ntype 1220 45 \"BANKBEBBXX\"\n"
        "expect disabled 1220 1\ntype 1220 45 \"X\"\nexpect enabled 1220 1\n"
        // A pair that has its key record: 3610, and Save stays disabled.
        "settext 1220 42 \"CORRDEFF\"\nexpect note 3610\nexpect disabled 1220 1\n"
        "close 1220\nexpect closed 1220\nclose 101\nexpect end\n";
    guitest::GuiRun r = run("edit", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Four typed characters are refused, each with one beep: the '*' in third place, the ninth
    // character of the destination, the twelfth of the KMA and the letter in the month.
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 4) << r.transcript;

    // Dialog flag 1: the own KMA's first 8 characters stay.
    r = run("ownkma", std::string(kOpen) + "expect text 1220 45 \"BANKBEBBXXX\"\nsettext 1220 45 \"BANKBEBCXXX\"\n"
                                           "expect error 3638\nexpect text 1220 45 \"BANKBEBBXXX\"\n"
                                           "close 1220\nexpect closed 1220\nclose 101\nexpect end\n",
            {"flags=1", "ownkma=BANKBEBBXXX"});
    // The new value differs from the old in its eighth character, BANKBEBC against BANKBEBB, so it
    // falls within the part that has to stay; the dialog puts the old text back.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

// A new relationship with valid fields, record dates 2000-02-29 on.
const char kValidNew[] = "settext 1220 43 \"BANKBEBB\"\nsettext 1220 45 \"BANKBEBBXXX\"\nsettext 1220 42 \"CORRFRPP\"\n"
                         "settext 1220 44 \"CORRFRPPXXX\"\nclick 1220 56\nclick 1220 57\n"
                         "settext 1220 50 \"2000\"\nsettext 1220 51 \"02\"\nsettext 1220 52 \"29\"\n"
                         "settext 1220 53 \"2000\"\nsettext 1220 54 \"02\"\nsettext 1220 55 \"29\"\n";

// Each wrong entry must give its own message and leave the dialog open with what was typed. At the
// end the same dialog is saved, which shows that a refused Save leaves nothing behind that blocks
// the next one.
TEST_F(PreagDialog, SaveChecksKeepTheDialogOpen) {
    // Each row: what is changed, the box that Save gives, and what puts it right again.
    const struct {
        // The undo has to restore a fully valid dialog, since the rows run one after another in
        // one script and the next row must meet its own error alone. The insert is text expected
        // in the message.
        const char *change, *box, *undo, *insert;
    } checks[] = {
        {"settext 1220 50 \"1900\"", "note 3608", "settext 1220 50 \"2000\"", "start date"},
        {"settext 1220 32 \"24\"", "note 3608", "settext 1220 32 \"2024\"", "The date "},
        {"settext 1220 35 \"24\"", "note 3608", "settext 1220 35 \"23\"", "time"},
        {"settext 1220 55 \"28\"", "error 3651", "settext 1220 55 \"29\"", ""},
        {"settext 1220 43 \"BANK1EBB\"", "error 3615", "settext 1220 43 \"BANKBEBB\"", "Own destination"},
        {"settext 1220 45 \"BANXBEBBXXX\"", "error 3629", "settext 1220 45 \"BANKBEBBXXX\"", "Own destination and KMA"},
        {"settext 1220 42 \"BANKFRPP\"\nsettext 1220 44 \"BANKBEBBXXX\"", "error 3634",
         "settext 1220 42 \"CORRFRPP\"\nsettext 1220 44 \"CORRFRPPXXX\"", ""},
    };
    std::string script = std::string(kOpen) + kValidNew;
    // After each box the script expects dialog 1220 again, so a Save that closed it in spite of
    // the error would be noticed.
    for (const auto& c : checks)
        script += std::string(c.change) + "\nclick 1220 1\nexpect " + c.box + "\nexpect dialog 1220\n" + c.undo + "\n";
    // Then it saves: a month typed "7" is stored as "07", 23:59:59 as 2359.
    script += "settext 1220 31 \"7\"\nsettext 1220 32 \"2030\"\nsettext 1220 34 \"1\"\nsettext 1220 36 \"59\"\n"
              "settext 1220 37 \"59\"\nclick 1220 1\nexpect closed 1220\nclose 101\nexpect end\n";
    guitest::GuiRun r = run("checks", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The inserts are looked for in the whole transcript, not in the message of their own row.
    for (const auto& c : checks) EXPECT_NE(r.transcript.find(c.insert), std::string::npos) << c.insert << r.transcript;
    // The year is stored with two digits, so 2030, "7" and "1" give 300701, and the seconds are
    // left out of the time. Start and end date are the same day, which is accepted; an end one day
    // earlier gave error 3651 above.
    EXPECT_NE(closed(r.transcript).find("closed 4713 cancelled=0 result=0 dir=1 kind=5 options=1 own=BANKBEBB "
                                        "cor=CORRFRPP ownkma=BANKBEBBXXX corkma=CORRFRPPXXX date=300701 time=2359 "
                                        "ownren=6 corren=6 start=20000229 end=20000229"),
              std::string::npos)
        << r.transcript;

    // A test/live conflict.
    r = run("testlive", std::string(kOpen) + kValidNew + "click 1220 1\nexpect error 3653\nexpect dialog 1220\n"
                                             "close 1220\nexpect closed 1220\nclose 101\nexpect end\n",
            {"tt=3"});
    // The fields are the same ones that saved without an error above, so the conflict comes from
    // the argument tt=3 alone.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(PreagDialog, SavingStoresTheRenewalsAndTheAddress) {
    // CORRDEFX has neither a key record nor a correspondent, so Save goes through without note
    // 3610 and finds no address text.
    const std::string fill = "settext 1220 43 \"BANKBEBB\"\nsettext 1220 45 \"BANKBEBBXXX\"\nsettext 1220 42 \"CORRDEFX\"\n"
                             "settext 1220 44 \"CORRDEFXXXX\"\n";
    // The three ways a key can be started: uni-directional, bi-directional started by the own
    // bank, and bi-directional started by the correspondent. Direction and starting side come back
    // as dir and kind.
    const struct {
        const char *steps, *wanted;
    } cases[] = {
        {"settext 1220 33 \"12\"\nsettext 1220 58 \"3\"\n", "dir=1 kind=5 options=1"},
        {"click 1220 18\nsettext 1220 33 \"9\"\n", "dir=2 kind=5 options=1"},
        {"click 1220 18\nclick 1220 20\nexpect disabled 1220 33\nsettext 1220 58 \"4\"\n", "dir=2 kind=3 options=1"},
    };
    // Belongs to cases by index. In the third case the 4 typed into the correspondent's field
    // comes back as ownren: for a bi-directional key the period of the starting side is kept
    // there, and corren stays at its default of 6.
    const char* renewals[] = {"ownren=12 corren=3", "ownren=9 corren=6", "ownren=4 corren=6"};
    // Each case runs in a program of its own, with the index in its name, so no value typed in one
    // case reaches the next.
    for (size_t i = 0; i < std::size(cases); ++i) {
        guitest::GuiRun r = run("renewal" + std::to_string(i), std::string(kOpen) + fill + cases[i].steps +
                                "click 1220 1\nexpect closed 1220\nclose 101\nexpect end\n");
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        const std::string line = closed(r.transcript);
        EXPECT_NE(line.find(cases[i].wanted), std::string::npos) << line;
        EXPECT_NE(line.find(renewals[i]), std::string::npos) << line;
        // No correspondent of CORRDEFX: no address text.
        EXPECT_NE(line.find("coraddr=(null)"), std::string::npos) << line;
    }

    // Mode 2 with other destinations: 3616 ("No" keeps the dialog), an existing pair 3610, else result 4.
    std::vector<std::string> args = stored("2", "240315");
    // The record is opened as CORRNLNL, which has no key record. Changing it to CORRDEFF therefore
    // hits an existing pair, while CORRDEGG is free.
    args[2] = "cor=CORRNLNL";
    args[4] = "corkma=CORRNLNLXXX";
    guitest::GuiRun r = run("otherpair", std::string(kOpen) +
                                             "settext 1220 42 \"CORRDEFF\"\nsettext 1220 44 \"CORRDEFFXXX\"\n"
                                             "click 1220 1\nexpect ask 3616\nanswer \"No\"\nexpect dialog 1220\n"
                                             "click 1220 1\nexpect ask 3616\nanswer \"Yes\"\nexpect note 3610\n"
                                             "settext 1220 42 \"CORRDEGG\"\nsettext 1220 44 \"CORRDEGGXXX\"\n"
                                             "click 1220 1\nexpect ask 3616\nanswer \"Yes\"\nexpect closed 1220\n"
                                             "close 101\nexpect end\n",
                            args);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The blank after the 4 keeps a longer number that begins with 4 from matching.
    EXPECT_NE(closed(r.transcript).find("closed 4714 cancelled=0 result=4 "), std::string::npos) << r.transcript;
    EXPECT_NE(closed(r.transcript).find("cor=CORRDEGG "), std::string::npos) << r.transcript;

    // The first correspondent of the destination gives the address text.
    r = run("address", std::string(kOpen) + "click 1220 1\nexpect closed 1220\nclose 101\nexpect end\n",
            stored("2", "240315"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // CORRDEFF has three correspondents; the text is that of CORRDEFF100, the first in the order
    // of the BICs, although CORRDEFFXXX was inserted first.
    EXPECT_NE(closed(r.transcript).find("coraddr=CORRESPONDENT BANK AG BRANCH 100"), std::string::npos) << r.transcript;

    // Dialog flag 2 asks when the correspondent is not in the table; "No" keeps the dialog.
    r = run("askcorr", std::string(kOpen) + fill + "click 1220 1\nexpect ask 3601\nanswer \"No\"\nexpect dialog 1220\n"
                                                   "click 1220 1\nexpect ask 3601\nanswer \"Yes\"\nexpect closed 1220\n"
                                                   "close 101\nexpect end\n",
            {"flags=2"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The question is a choice, not an error: after "Yes" the relationship is saved although the
    // correspondent is not in the table.
    EXPECT_NE(closed(r.transcript).find("cancelled=0"), std::string::npos) << r.transcript;
}

// Goes through both uses of the address window and then through the KMA address at its limit, one
// character over it, and in approve mode.
TEST_F(PreagDialog, AddressWindowBrowsesAndKeepsTheKmaAddress) {
    const std::string search = shot("preag-search"), kma = shot("preag-kma");
    // The correspondent search: ">>" and "<<" through the three BICs of CORRDEFF, Cancel puts the typed
    // destination back, OK takes the BIC shown and its name.
    guitest::GuiRun r = run("search",
                            std::string(kOpen) + "type 1220 42 \"CORRDEFF\"\nclick 1220 7\nexpect window 1221\n"
                            "expect text 1221 3 \"CORRDEFF100\"\nexpect disabled 1221 5\nexpect enabled 1221 6\n"
                            "expect disabled 1220 42\nclick 1221 6\nexpect text 1221 3 \"CORRDEFF200\"\n"
                            "expect enabled 1221 5\nclick 1221 6\nexpect text 1221 3 \"CORRDEFFXXX\"\n"
                            "expect disabled 1221 6\nscreenshot 1221 \"" + search + "\"\n"
                            "click 1221 5\nexpect text 1221 3 \"CORRDEFF200\"\nclick 1221 5\n"
                            "expect text 1221 3 \"CORRDEFF100\"\nexpect disabled 1221 5\nexpect enabled 1221 6\n"
                            "click 1221 2\nexpect closed 1221\nexpect enabled 1220 42\nexpect text 1220 42 \"CORRDEFF\"\n"
                            "click 1220 7\nexpect window 1221\nclick 1221 6\nclick 1221 1\nexpect closed 1221\n"
                            "expect text 1220 42 \"CORRDEFF\"\nclose 1220\nexpect closed 1220\nclose 101\nexpect end\n");
    // The script leaves the window once by Cancel and once by OK. After both the destination field
    // must be enabled again, and it reads CORRDEFF each time, so the field alone cannot tell the
    // two apart.
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // This tells them apart: OK was pressed after one ">>", so the name kept is that of
    // CORRDEFF200. It stays in the data although the dialog itself is closed without saving.
    EXPECT_NE(closed(r.transcript).find("coraddr=CORRESPONDENT BANK AG BRANCH 200"), std::string::npos) << r.transcript;

    // The KMA address window: the stored text one paragraph per line; 200 characters are taken,
    // typing one more is refused with its note.
    const std::string text200 = std::string(99, 'A') + "|" + std::string(99, 'B');
    // In the argument the '|' stands for a line break, which counts as two characters: 99 + 2 + 99
    // = 200, exactly the limit.
    std::vector<std::string> args = stored("2", "240315");
    args.push_back("kmaaddr=" + text200);
    // The key C would be the 201st character. The filter refuses it with the note, and OK then
    // still accepts the text, as it has not grown.
    r = run("kma", std::string(kOpen) + "click 1220 8\nexpect window 1221\n"
                                        "expect title 1221 \"Key Management Authority address\"\n"
                                        "expect text 1221 3 \"CORRDEFFXXX\"\ndump 1221 199\nscreenshot 1221 \"" + kma + "\"\n"
                                        "key 1221 199 C\nexpect note \"limited to 200 characters !\"\n"
                                        "click 1221 1\nexpect closed 1221\nclose 1220\nexpect closed 1220\n"
                                        "close 101\nexpect end\n",
            args);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The stored text has to arrive as two paragraphs, without the line break showing up in either
    // of them.
    EXPECT_NE(r.transcript.find("dump 1221 199 2 lines\n| " + std::string(99, 'A') + "\n| " + std::string(99, 'B')),
              std::string::npos)
        << r.transcript;
    // Read from the area and joined again, the text must be the same as before. The blank at the
    // end proves that the refused C was not added.
    EXPECT_NE(closed(r.transcript).find("kmaaddr=" + std::string(99, 'A') + "\\r\\n" + std::string(99, 'B') + " "),
              std::string::npos)
        << r.transcript;

    // 201 characters: the note with the length, and the window stays.
    args.back() = "kmaaddr=" + std::string(100, 'A') + "|" + std::string(99, 'B');
    // The text is too long from the start, 100 + 2 + 99 = 201, and no key is typed, so this is the
    // check made by OK. Cancel is then the way out of the window that stayed open.
    r = run("kma201", std::string(kOpen) + "click 1220 8\nexpect window 1221\nclick 1221 1\n"
                                           "expect note \"<201>\"\nexpect window 1221\nclick 1221 2\nexpect closed 1221\n"
                                           "close 1220\nexpect closed 1220\nclose 101\nexpect end\n",
            args);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;

    // Approve mode: no browsing, no Cancel, no typing.
    args = stored("4", "240315");
    args.push_back("kmaaddr=" + text200);
    // The last click goes to the hidden Cancel button and ends the script with an error, which is
    // how the test shows that the button cannot be used.
    r = run("kmaapprove", std::string(kOpen) + "click 1220 8\nexpect window 1221\nexpect focus 1221 1\n"
                                               "key 1221 199 C\nclick 1221 2\n",
            args);
    EXPECT_NE(r.status, 0);
    // The area is full, so a key handled by the filter would bring the note. None appears, because
    // in approve mode the area is read-only and has no filter.
    EXPECT_EQ(r.transcript.find("limited to 200"), std::string::npos) << r.transcript;
    // Makes sure that the run failed at the Cancel button and not at one of the steps before it.
    EXPECT_NE(r.transcript.find("control 2 is invisible"), std::string::npos) << r.transcript;
}

TEST_F(PreagDialog, RelationshipCheckListsTheSameInstitutions) {
    // Gives one of the two records both suspension flags, so that the list has a line with its
    // flag columns filled beside the other record's.
    ASSERT_EQ(direct.runScript("UPDATE QRXXAUTK SET F_SUSP_APPR = 'S', F_SUSPEND = 'S' "
                               "WHERE BK_USER_SPEC_COR = 'CORRDEMM'"),
              0);
    const std::string picture = shot("preag-relcheck");
    // The number in the text and the number of lines in the list are checked separately, since the
    // dialog fills them in two steps.
    guitest::GuiRun r = run("relcheck",
                            std::string(kOpen) + "click 1220 59\nexpect dialog 1223\n"
                            "expect text 1223 201 \"2 relationship(s) with same institution\"\n"
                            "expect list 1223 205 count 2\ndump 1223 205\nexpect focus 1223 202\n"
                            "screenshot 1223 \"" + picture + "\"\nclick 1223 202\nexpect closed 1223\n"
                            "close 1220\nexpect closed 1220\nclose 101\nexpect end\n",
                            stored("2", "240315"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("| BANKBEBB      CORRDEFF      "), std::string::npos) << r.transcript;
    // The flags are padded to three places with three blanks between them, so "S" is followed by
    // five blanks before "SP".
    EXPECT_NE(r.transcript.find("| BANKBEBB      CORRDEMM      S     SP "), std::string::npos) << r.transcript;

    // No memory for a node: the window closes at once.
    r = run("relnomem", std::string(kOpen) + "click 1220 59\nexpect dialog 1220\nclose 1220\nexpect closed 1220\n"
                                             "close 101\nexpect end\n",
            {"mode=1", "inst=9999"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The dialog is destroyed while it is still being created, so the script cannot wait for it;
    // its destroy event in the transcript is the proof that it was opened at all. The relationship
    // dialog must remain usable afterwards.
    EXPECT_NE(r.transcript.find("dialog 1223 destroy"), std::string::npos) << r.transcript;
}

}  // namespace
