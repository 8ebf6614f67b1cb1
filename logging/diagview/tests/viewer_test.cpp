// The diagnosis log viewer in a test instance, driven by scripts: the whole log
// one line per record, an empty first read, a corrupt record in the middle,
// the include filter with and without "all records", the question before a
// large file, the log held by another process, the order and the details.
#include <gtest/gtest.h>
#include <signal.h>

#include "diagtest.h"

using guitest::countLines;
using guitest::inOrder;

namespace {

using namespace std::chrono_literals;

// Each test starts an instance, writes a log made of rec() records and runs the viewer with a
// script. A failed expectation shows in the exit status, and the transcript is searched for what a
// script cannot state.
class DiagnosisLogViewer : public diagtest::ViewerInstance {
protected:
    guitest::GuiRun viewer(const std::string& name, const std::string& script) {
        return runViewer("diagview", name, script);
    }
};

// The viewer's line of a record: date, time and 70 characters of its text
// (which ends with the blanks of one CR LF).
std::string line(const std::string& time, const std::string& message) {
    // Repeats the layout of fncFillLB and has to change with it. The date is the shown form of the
    // day fixed in rec().
    char head[40];
    snprintf(head, sizeof head, "%-10.10s  %-8.8s  ", "12/16/2026", time.c_str());
    // The two blanks count towards the 70: a message of 68 characters is shown whole, one of 69
    // gets the dots.
    std::string text = message + "  ";
    return head + (text.size() > 70 ? text.substr(0, 70) + "..." : text);
}

std::string rec(int i, const std::string& component, const std::string& text, char c2 = 'I') {
    // 36000 seconds are 10:00:00, so record 1 carries 10:00:01 and the number of a record can be
    // read from its time.
    return diagtest::record(i, "20261216", diagtest::clock(36000 + i), component, '.', c2, text);
}

// The three records cover a text of two lines, a text that is cut, and a valid label from the
// component "API  ", for which the description button must stay disabled although the label alone
// would allow it.
TEST_F(DiagnosisLogViewer, ShowsEveryRecordAndTheDetailsLineByLine) {
    startInstance();
    std::string longText = "QRX4052E: a message text that is longer than the seventy characters of a viewer line";
    writeLog(rec(1, "ZUSYS", "QRX4052E: first line\nsecond line") + rec(2, "ZLINK", longText) +
             rec(3, "API  ", "QRX4052E: from the API"));
    std::string shot = inst.root() + "/viewer.png";
    auto r = viewer("show", R"(expect window 101
expect list 101 1 count 3
expect list 101 1 line 0 ")" + line(diagtest::clock(36001), "QRX4052E: first line  second line") + R"("
expect list 101 1 line 1 ")" + line(diagtest::clock(36002), longText) + R"("
screenshot 101 ")" + shot + R"("
dblclick 101 1 0
expect window 107
expect text 107 5 "12/16/2026  10:00:01"
expect list 107 6 line 0 "QRX4052E: first line "
expect list 107 6 line 1 "second line "
expect enabled 107 1
click 107 1
close 107
expect closed 107
select 101 1 2
menu 101 1009
expect window 107
expect disabled 107 1
click 107 2
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // Shows that the description button led to the help topic of the label in the selected record.
    EXPECT_NE(r.transcript.find("dia_mubmsg__zibol_use_and_branch_messages.htm#QRX4052E\""), std::string::npos)
        << r.transcript;
    // The first byte of a PNG file is not a letter; the name follows in bytes 1 to 3.
    EXPECT_EQ(guitest::readText(shot).substr(1, 3), "PNG");
}

TEST_F(DiagnosisLogViewer, AFirstReadOfAFileUnder93BytesEndsTheProgram) {
    startInstance();
    // 92 is the largest size that is refused, 0 the empty file. The program ends normally with
    // status 0, and window 101 must not appear.
    for (size_t size : {0, 50, 92}) {
        writeLog(std::string(size, 'x'));
        auto r = viewer("empty" + std::to_string(size), "expect error \"File is empty or invalid log-entry\"\nexpect end\n");
        EXPECT_EQ(r.status, 0) << size << "\n" << r.transcript;
        EXPECT_EQ(r.transcript.find("window 101"), std::string::npos) << r.transcript;
    }
}

TEST_F(DiagnosisLogViewer, ALaterRefreshOfAnEmptiedFileGivesAnEmptyList) {
    startInstance();
    writeLog(rec(1, "ZUSYS", "QRX4052E: one"));
    std::string go = inst.root() + "/go";
    auto p = startViewer("diagview", "emptied",
                         "expect window 101\nexpect list 101 1 count 1\nwaitfile \"" + go +
                             "\" within 30000\nmenu 101 1005\nexpect list 101 1 count 0\nclose 101\n");
    // The file may be emptied only after the viewer has listed the one record, which is its second
    // script step.
    ASSERT_TRUE(waitForTranscript(p, "script 2 ok")) << p.transcript();
    writeLog("");
    // Written after the log has been emptied, because this file lets the script go on to the
    // refresh.
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript;
}

TEST_F(DiagnosisLogViewer, ACorruptRecordStopsTheReadingWithTheEarlierRecordsListed) {
    startInstance();
    std::string bad = rec(3, "ZUSYS", "QRX4052E: bad");
    // Six characters replace six, so the record keeps its size and just the length it states is
    // wrong.
    bad.replace(8, 6, "90    ");  // a length below 95
    // The fourth record is good but lies behind the bad one, so it must be missing from the list.
    writeLog(rec(1, "ZUSYS", "QRX4052E: one") + rec(2, "ROUTE", "QRX4052E: two") + bad + rec(4, "ZUSYS", "QRX4052E: four"));
    auto r = viewer("corrupt", "expect error 4352\nexpect window 101\nexpect list 101 1 count 2\n"
                               "expect list 101 1 contains \"two\"\nexpect list 101 1 lacks \"four\"\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
}

TEST_F(DiagnosisLogViewer, WithoutAllRecordsOnlyTheChosenComponentsAreShown) {
    startInstance();
    writeLog(rec(1, "ZLINK", "QRX4052E: zlink") + rec(2, "ZUSYS", "QRX4052E: zusys") + rec(3, "ROUTE", "QRX4052E: route") +
             rec(4, "SLINK", "QRX4052E: slink") + rec(5, "API  ", "QRX4052E: api") + rec(6, "UEXIT", "QRX4052E: uexit") +
             rec(7, "     ", "QRX4052E: blank"));
    auto r = viewer("include", R"(expect window 101
expect list 101 1 count 7
menu 101 1001
expect dialog 108
expect checked 108 6
expect disabled 108 5
click 108 6
expect enabled 108 5
expect list 108 5 selected 0
click 108 1
expect closed 108
expect list 101 1 count 3
expect list 101 1 lacks "slink"
expect list 101 1 lacks "api"
expect list 101 1 lacks "uexit"
expect list 101 1 lacks "blank"
menu 101 1001
select 108 5 1
click 108 1
expect list 101 1 count 2
expect list 101 1 lacks "zusys"
menu 101 1001
click 108 6
click 108 1
expect list 101 1 count 7
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
}

TEST_F(DiagnosisLogViewer, AFileAbove300000BytesAsksFirst) {
    startInstance();
    std::string log;
    // Stops at the first size above 300000, the smallest log of these records that brings up the
    // question.
    for (int i = 1; log.size() <= 300000; ++i) log += rec(i, "ZUSYS", "QRX4052E: " + std::string(200, 'y'));
    writeLog(log);
    auto no = viewer("askno", "expect ask 4350\nanswer \"No\"\nexpect end\n");
    ASSERT_EQ(no.status, 0) << no.transcript;
    EXPECT_EQ(no.transcript.find("window 101"), std::string::npos) << no.transcript;
    // The same file is used again, so the answer alone decides whether the window opens.
    auto yes = viewer("askyes", "expect ask 4350\nanswer \"Yes\"\nexpect window 101\nexpect list 101 1 contains \"yyy\"\nclose 101\n");
    ASSERT_EQ(yes.status, 0) << yes.transcript;
    EXPECT_NE(yes.transcript.find(logPath()), std::string::npos) << yes.transcript;
}

// No process holds the log's semaphore (no writer since the instance
// started, or every writer has ended): the log is not in use, and is shown.
TEST_F(DiagnosisLogViewer, ALogThatNoProcessWritesIsShownAndNotTakenForOneInUse) {
    startInstance();
    writeLog(rec(1, "ZUSYS", "QRX4052E: one"));
    // SIGKILL gives the writer no chance to tidy up, and the wait makes sure it is gone before the
    // viewer starts.
    writer.kill(SIGKILL);
    writer.wait(10s);
    auto r = viewer("unheld", "expect window 101\nexpect list 101 1 count 1\nclose 101\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(r.transcript.find("in use"), std::string::npos) << r.transcript;
}

// The five seconds at a tenth (QRX_DIAGLOG_WAIT_MS), the hold past them.
TEST_F(DiagnosisLogViewer, ALogHeldByAnotherProcessPastFiveSecondsEndsTheProgram) {
    startInstance();
    writeLog(rec(1, "ZUSYS", "QRX4052E: one"));
    std::string go = inst.root() + "/go";
    auto p = startViewer("diagview", "inuse",
                         "expect window 101\nwaitfile \"" + go +
                             "\" within 30000\nmenu 101 1005\nexpect error \"The Logfile is in use !\\nPlease try again...\" "
                             "within 15000\nexpect end\n",
                         {"QRX_DIAGLOG_WAIT_MS=500"});
    // The first read has to finish while the log is free; the hold is meant for the refresh.
    ASSERT_TRUE(waitForTranscript(p, "script 1 ok")) << p.transcript();
    writer.send("hold 3000");
    // The script is let go once the writer reports the hold, which at 3000 ms outlasts the
    // viewer's wait of 500 ms.
    ASSERT_TRUE(writer.waitForOutput("held", 10s));
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript;
}

TEST_F(DiagnosisLogViewer, InDescendingOrderLineZeroIsTheEntryFilledLast) {
    startInstance();
    std::string log;
    for (int i = 1; i <= 10; ++i) log += rec(i, "ZUSYS", "QRX4052E: record " + std::to_string(i));
    writeLog(log);
    auto r = viewer("descending", R"(expect window 101
menu 101 1004
expect menu 101 1004 checked
expect list 101 1 line 0 ")" + line(diagtest::clock(36010), "QRX4052E: record 10") + R"("
select 101 1 0
key 101 1 Enter
expect window 107
expect text 107 5 "12/16/2026  10:00:10"
click 107 2
menu 101 1006
expect dialog 109
expect focus 109 5
spin 109 5 up
click 109 1
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // One step up from the interval 0 gives 1 second, and the timer starts when the dialog
    // releases its hold.
    EXPECT_NE(r.transcript.find("timer 1 start 1000 ms"), std::string::npos) << r.transcript;
    // The settings are written when the task window is destroyed, so they are read after the
    // program has ended.
    std::string settings = guitest::readText(home + "/zblux.def");
    for (const char* key : {"{DLOG:", "{ZIBOL_Link: 1}", "{ALL: 1}", "{ViewOrder: 1}", "{Refresh: 1}"})
        EXPECT_NE(settings.find(key), std::string::npos) << key << "\n" << settings;
}

}  // namespace
