// The message console in a test instance, driven by scripts: the newest
// records of the last 10000 bytes, the 100-line limit in both orders, new
// records through signal 30, records that require intervention, hidden
// components, a partly written record, the right check and a screenshot.
#include <gtest/gtest.h>

#include <fstream>

#include "diagtest.h"

using guitest::countLines;
using guitest::inOrder;

namespace {

using namespace std::chrono_literals;

// Each test starts an instance, writes a log of hand-made records and runs the console program on
// a script that clicks, selects and checks what its windows show. The script's own checks decide
// the exit status; the test then searches the transcript for what a script cannot count, such as
// beeps, timer starts or the order of windows. Where the log has to change while the console runs,
// the viewer is started in the background and a small file that the script waits for keeps the two
// sides in step. The log must be written before the viewer starts, because the first fill reads
// it.
class MessageConsole : public diagtest::ViewerInstance {
protected:
    // Runs the script to its end and returns the status and transcript, so nothing can be changed
    // in between; tests that act on a running console use startViewer and finishGui instead.
    guitest::GuiRun console(const std::string& name, const std::string& script, std::vector<std::string> env = {}) {
        return runViewer("msgconsl", name, script, env);
    }
};

// The console line of a record (dates in the default format MM/DD/YYYY); the
// text shown ends with the blanks of the record's two final line ends.
std::string line(const std::string& time, const std::string& code, const std::string& ids, const std::string& message) {
    // The columns and their gaps take 10+2+8+2+2+2+2+2 = 30 characters, since each format both
    // pads and cuts its value, so 64 bytes always suffice.
    char head[64];
    // The date is fixed, so the expected line matches only records written with the date 20261216.
    snprintf(head, sizeof head, "%-10.10s  %-8.8s  %-2.2s  %-2.2s  ", "12/16/2026", time.c_str(), code.c_str(), ids.c_str());
    // Each final line end is a carriage return and a line feed, and cleaning turns each of these
    // characters into a blank, which makes four.
    std::string text = message + "    ";
    // The four blanks count towards the limit: a message of 46 characters gives 50 and stays
    // whole, one of 47 gives 51 and is cut to 50 characters followed by three dots.
    return head + (text.size() > 50 ? text.substr(0, 50) + "..." : text);
}

TEST_F(MessageConsole, ShowsTheRecordsOfTheLast10000BytesSkippingTheCutOne) {
    startInstance();
    std::string log;
    // Byte offset of each record, with record i at index i - 1; the expected first line is worked
    // out from these.
    std::vector<size_t> starts;
    for (int i = 1; i <= 150; ++i) {
        starts.push_back(log.size());
        log += diagtest::record(i, "20261216", diagtest::clock(i), "ZUSYS", '.', 'I',
                                "QRX4052E: record " + std::to_string(i) + " of the test log");
    }
    writeLog(log);
    // The first record that starts inside the window is the first line.
    size_t window = log.size() - 10000;
    // The log has to be longer than 10000 bytes, or the unsigned subtraction above would wrap
    // round. A record starting exactly on the window's edge counts as inside, because the loop
    // skips only smaller offsets.
    int first = 0;
    while (starts[static_cast<size_t>(first)] < window) ++first;
    // The index counts from 0 and the records from 1: with first = 75, records 76 to 150 are
    // shown, which makes 75 lines.
    int shown = 150 - first;
    // With 100 records or more in the window, the line limit would decide the first line and the
    // test would no longer measure the window.
    ASSERT_LT(shown, 100);
    std::string shot = inst.root() + "/console.png";
    auto r = console("window", "expect window 101\nexpect list 101 1 count " + std::to_string(shown) +
                                   "\nexpect list 101 1 line 0 \"" +
                                   line(diagtest::clock(first + 1), "ZS", " I",
                                        "QRX4052E: record " + std::to_string(first + 1) + " of the test log") +
                                   "\"\nexpect list 101 1 line " + std::to_string(shown - 1) + " \"" +
                                   line(diagtest::clock(150), "ZS", " I", "QRX4052E: record 150 of the test log") +
                                   "\"\nscreenshot 101 \"" + shot + "\"\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // A PNG file begins with a byte outside ASCII and then the letters PNG, hence the offset of 1.
    EXPECT_EQ(guitest::readText(shot).substr(1, 3), "PNG");
    // Request 5 is the right check and request 3 the quit, so the console has both asked for its
    // right and signed off again.
    EXPECT_NE(ufm.output().find("REQ fkt=5"), std::string::npos) << ufm.output();
    EXPECT_NE(ufm.output().find("REQ fkt=3"), std::string::npos) << ufm.output();
}

TEST_F(MessageConsole, WithoutRight2301TheProgramTellsAndEnds) {
    // With "deny" the UFM helper answers every right check with 1.
    startInstance({"deny"});
    writeLog(diagtest::record(1, "20261216", "10:00:00", "ZUSYS", '.', 'I', "QRX4052E: a record"));
    auto r = console("noright", "expect error 4024\nexpect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("error \"QRX4024E"), std::string::npos) << r.transcript;
    // The refusal has to come before the main window is created, not just close it afterwards.
    EXPECT_EQ(r.transcript.find("window 101"), std::string::npos) << r.transcript;
}

TEST_F(MessageConsole, ANewRecordAppearsWithinASecondThroughSignal30) {
    startInstance();
    writeLog(diagtest::record(1, "20261216", "10:00:00", "ZUSYS", '.', 'I', "QRX4052E: the first record"));
    std::string go = inst.root() + "/go";
    // The one-second limit in the script starts only when the go file exists, so the time the
    // writer needs for the record is not counted.
    auto p = startViewer("msgconsl", "signal30",
                         "expect window 101\nexpect list 101 1 count 1\nwaitfile \"" + go +
                             "\" within 30000\nexpect list 101 1 contains \"QRX4052E: the fresh record\" within 1000\n"
                             "expect list 101 1 count 2\nclose 101\n");
    // The second script step is the count of 1. Sending the record earlier could bring it into the
    // first fill, and the signal would not be tested.
    ASSERT_TRUE(waitForTranscript(p, "script 2 ok")) << p.transcript();
    // The writer logs through the logging library, which itself sends signal 30 to the consoles;
    // no separate signal command is needed.
    writer.send("diag ZUSYS .I QRX4052E: the fresh record");
    ASSERT_TRUE(writer.waitForOutput("written 0", 10s));
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(daemon.output().find("SIGINST msgconsl 30"), std::string::npos) << daemon.output();
}

TEST_F(MessageConsole, Signal31ChecksTheNewLogBeforeTheListIsReadAgain) {
    startInstance();
    writeLog(diagtest::record(1, "20261216", "10:00:00", "ZUSYS", '.', 'I', "QRX4052E: the old log"));
    std::string go2 = inst.root() + "/go2";
    auto p = startViewer("msgconsl", "signal31",
                         "expect window 101\nexpect note 4316 within 30000\n"
                         "waitfile \"" + go2 + "\" within 30000\n"
                         "expect list 101 1 contains \"QRX4052E: the new log\" within 10000\nexpect list 101 1 count 1\n"
                         "close 101\n");
    // The window must be up with the old log before the file is moved away, or the console would
    // start without a log.
    ASSERT_TRUE(waitForTranscript(p, "script 1 ok")) << p.transcript();
    // The log server saved the log and has not begun the new one yet.
    ASSERT_EQ(rename(logPath().c_str(), (logPath() + ".save").c_str()), 0);
    // This first signal arrives while no file exists under the log's name, which has to give note
    // 4316.
    writer.send("signal 31");
    ASSERT_TRUE(writer.waitForOutput("signalled 0", 10s));
    // The new log may be written only after the note has appeared; otherwise the check for the
    // first signal could already find the file and no note would come.
    ASSERT_TRUE(waitForTranscript(p, "note \"QRX4316W")) << p.transcript();
    writeLog(diagtest::record(1, "20261216", "10:00:05", "ZUSYS", '.', 'I', "QRX4052E: the new log"));
    writer.send("signal 31");
    ASSERT_TRUE(writer.waitForOutput("signalled 0", 10s));
    guitest::writeText(go2, "");
    auto r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript;
}

TEST_F(MessageConsole, TheTimerRefreshesTheListAndStandsStillWhileADialogIsOpen) {
    startInstance();
    writeLog(diagtest::record(1, "20261216", "10:00:00", "ZUSYS", '.', 'I', "QRX4052E: first"));
    std::string go = inst.root() + "/go";
    auto p = startViewer("msgconsl", "timer",
                         "expect window 101\nmenu 101 1007\nspin 108 5 up\nclick 108 1\nwaitfile \"" + go +
                             "\" within 30000\nexpect list 101 1 contains \"QRX4052E: appended\" within 5000\n"
                             "menu 101 1001\nexpect window 104\nclick 104 5\nclose 101\n");
    // The spin step and the confirming click have taken effect once this start is logged, so the
    // record appended next can be credited to the timer.
    ASSERT_TRUE(waitForTranscript(p, "timer 1 start 1000 ms")) << p.transcript();
    // Written without a signal: only the timer brings it into the list.
    std::ofstream(logPath(), std::ios::app | std::ios::binary)
        << diagtest::record(2, "20261216", "10:00:01", "ZUSYS", '.', 'I', "QRX4052E: appended");
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    ASSERT_EQ(r.status, 0) << r.transcript;
    // Opening window 104 stops timer 1, and closing it starts a new timer with the same interval
    // under the number 2, before the window is destroyed.
    EXPECT_TRUE(inOrder(r.transcript, {"timer 1 start 1000 ms", "window 104 create", "timer 1 stop",
                                       "timer 2 start 1000 ms", "window 104 destroy"}))
        << r.transcript;
}

TEST_F(MessageConsole, InterventionRecordsAreMarkedAndBeepOncePerFill) {
    startInstance();
    // Of the five records, the two fatal ones and the ZLINK error are listed; the blank component
    // and SLINK stay hidden, which gives the count of 3.
    std::string log = diagtest::record(1, "20261216", "10:00:01", "ZUSYS", 'R', 'F', "QRX4002E: fatal one") +
                      diagtest::record(2, "20261216", "10:00:02", "ZUSYS", 'R', 'F', "QRX4002E: fatal two") +
                      diagtest::record(3, "20261216", "10:00:03", "ZLINK", '.', 'E', "QRX4052E: an error") +
                      diagtest::record(4, "20261216", "10:00:04", "     ", '.', 'E', "QRX4052E: blank component") +
                      diagtest::record(5, "20261216", "10:00:05", "SLINK", '.', 'E', "QRX4052E: swift link");
    writeLog(log);
    auto r = console("intervention", R"(expect window 101
expect list 101 1 count 3
expect list 101 1 line 0 ")" + line("10:00:01", "ZS", "*F", "QRX4002E: fatal one") + R"("
expect list 101 1 lacks "blank component"
expect list 101 1 lacks "swift link"
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // Two records carry the intervention flag, yet the fill that brings them in beeps once.
    EXPECT_EQ(countLines(r.transcript, "beep"), 1) << r.transcript;
}

TEST_F(MessageConsole, AnInterventionRecordIsShownWhileEitherOfItsFlagsIsSet) {
    startInstance();
    // The first record depends on boxes 5 and 6, the second on box 3. Clearing box 5 alone leaves
    // both lines, as box 6 still holds the fatal one; clearing 6 and 3 as well empties the list.
    writeLog(diagtest::record(1, "20261216", "10:00:01", "ZUSYS", 'R', 'F', "QRX4002E: fatal one") +
             diagtest::record(2, "20261216", "10:00:02", "ZUSYS", '.', 'I', "QRX4052E: information"));
    // Row 2 is ZIBOL_System; its boxes: 3 information, 5 fatal error, 6 intervention.
    auto r = console("flags", R"(expect window 101
expect list 101 1 count 2
menu 101 1001
expect window 104
dblclick 104 1 1
expect dialog 103
expect title 103 "Details for component 'ZIBOL_System'"
click 103 5
click 103 1
expect list 104 1 line 1 "ZIBOL_System      X      X             X"
click 104 4
expect closed 104
expect list 101 1 count 2
menu 101 1001
dblclick 104 1 1
click 103 6
click 103 3
click 103 1
click 104 4
expect list 101 1 count 0
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // The menu item for the include window is disabled while that window is open and enabled again
    // before it is destroyed, so it cannot be opened twice.
    EXPECT_TRUE(inOrder(r.transcript, {"menu window 101 1001 disabled", "window 104 create", "dialog 103 create",
                                       "dialog 103 destroy", "menu window 101 1001 enabled", "window 104 destroy"}))
        << r.transcript;
}

TEST_F(MessageConsole, KeepsTheNewest100LinesInEitherOrder) {
    startInstance();
    std::string log;
    for (int i = 1; i <= 150; ++i) log += diagtest::record(i, "20261216", diagtest::clock(i), "ZUSYS", '.', 'I', "x");
    // At 98 bytes a record, 102 of them (9996 bytes) fit into the 10000-byte window. The line
    // limit therefore drops records 49 and 50, and 51 is the oldest shown. A longer record would
    // let the window decide instead.
    ASSERT_EQ(diagtest::record(1, "20261216", "00:00:01", "ZUSYS", '.', 'I', "x").size(), 98u);
    writeLog(log);
    // Reversing the order must keep the same 100 records: 51 and 150 only change places.
    auto r = console("hundred", "expect window 101\nexpect list 101 1 count 100\nexpect list 101 1 line 0 \"" +
                                    line(diagtest::clock(51), "ZS", " I", "x") + "\"\nexpect list 101 1 line 99 \"" +
                                    line(diagtest::clock(150), "ZS", " I", "x") +
                                    "\"\nmenu 101 1006\nexpect menu 101 1006 checked\nexpect menu 101 1005 unchecked\n"
                                    "expect list 101 1 count 100\nexpect list 101 1 line 0 \"" +
                                    line(diagtest::clock(150), "ZS", " I", "x") + "\"\nexpect list 101 1 line 99 \"" +
                                    line(diagtest::clock(51), "ZS", " I", "x") + "\"\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
}

TEST_F(MessageConsole, APartlyWrittenRecordIsReportedOnceAndTheReadingGoesOn) {
    startInstance();
    std::string good1 = diagtest::record(1, "20261216", "10:00:01", "ZUSYS", '.', 'I', "QRX4052E: before");
    // The start of the record stays intact, but the length written in it reaches past the 120
    // bytes kept and into the records that follow.
    std::string cut = diagtest::record(2, "20261216", "10:00:02", "ZUSYS", '.', 'E', std::string(200, 'z')).substr(0, 120);
    std::string good2 = diagtest::record(3, "20261216", "10:00:03", "ZUSYS", '.', 'I', "QRX4052E: after one");
    std::string good3 = diagtest::record(4, "20261216", "10:00:04", "ZUSYS", '.', 'I', "QRX4052E: after two");
    writeLog(good1 + cut + good2 + good3);
    auto r = console("corrupt", R"(expect error 4321
expect window 101
expect list 101 1 count 3
expect list 101 1 contains "after two"
menu 101 1010
menu 101 1010
expect list 101 1 count 3
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // The two refreshes through menu item 1010 meet the same cut record again and must not report
    // it a second time.
    EXPECT_EQ(countLines(r.transcript, "error \"QRX4321E"), 1) << r.transcript;
}

TEST_F(MessageConsole, AComponentOutsideTheTableIsShownUnderTheUnknownCodeWithoutABox) {
    startInstance();
    // QMGT_ is not in the component table and gets the code xx, while ROUTE is a known component.
    writeLog(diagtest::record(1, "20261216", "10:00:01", "QMGT_", '.', 'E', "QRX4052E: queue management") +
             diagtest::record(2, "20261216", "10:00:02", "ROUTE", '.', 'I', "QRX4052E: routing"));
    auto r = console("unknown", R"(expect window 101
expect list 101 1 count 2
expect list 101 1 line 0 ")" + line("10:00:01", "xx", " E", "QRX4052E: queue management") + R"("
menu 101 1010
expect list 101 1 count 2
dblclick 101 1 0
expect window 107
expect text 107 8 "<unknown component>"
close 107
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // The unknown component must not raise warning 4317 either, on the first fill or on the
    // refresh.
    EXPECT_EQ(r.transcript.find("error \"QRX4317W"), std::string::npos) << r.transcript;
}

TEST_F(MessageConsole, DetailsShowTheWholeRecordAndItsDescription) {
    startInstance();
    // Longer than 50 characters, so the list line is cut while the details window has to show it
    // whole.
    std::string text = "QRX4052E: a long message text that goes on beyond the fifty characters of the list line";
    writeLog(diagtest::record(1, "20261216", "10:00:01", "ROUTE", '.', 'E', text) +
             diagtest::record(2, "20261216", "10:00:02", "API  ", '.', 'I', "QRX4052E: from the API"));
    auto r = console("details", R"(expect window 101
expect list 101 1 line 0 ")" + line("10:00:01", "RT", " E", text) + R"("
dblclick 101 1 0
expect window 107
expect text 107 7 "12/16/2026  10:00:01"
expect text 107 8 "Routing"
expect text 107 9 "Error"
expect enabled 107 1
expect focus 107 2
key 107 2 Tab
expect focus 107 3
key 107 3 Tab
expect focus 107 1
click 107 1
dump 107 10
click 107 2
expect closed 107
select 101 1 1
key 101 1 Enter
expect window 107
expect text 107 8 "API"
expect disabled 107 1
close 107
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("dia_mubmsg__zibol_use_and_branch_messages.htm#QRX4052E\""), std::string::npos)
        << r.transcript;
    // The dumped text ends with the four blanks of the cleaned line ends, as in the list, but
    // without the cut.
    EXPECT_NE(r.transcript.find("| " + text + "    "), std::string::npos) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"menu window 101 1009 disabled", "menu window 101 1009 enabled", "window 107 destroy"}))
        << r.transcript;
}

// A newest record longer than the 10000-byte window: the records before it
// are shown and the console goes on (the next refresh as well).
TEST_F(MessageConsole, ANewestRecordLongerThanTheWindowLeavesTheRecordsBeforeItShown) {
    startInstance();
    std::string log;
    for (int i = 1; i <= 3; ++i)
        log += diagtest::record(i, "20261216", diagtest::clock(i), "ZUSYS", '.', 'I', "QRX4052E: small " + std::to_string(i));
    // The window then begins inside this record, so the last 10000 bytes hold no record start at
    // all.
    log += diagtest::record(4, "20261216", diagtest::clock(4), "ZUSYS", '.', 'E', "QRX4052E: " + std::string(12000, 'q'));
    writeLog(log);
    auto r = console("large", R"(expect window 101
expect list 101 1 count 3
expect list 101 1 contains "small 3"
menu 101 1010
expect list 101 1 count 3
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(r.transcript.find("QRX4000"), std::string::npos) << r.transcript;
}

// A record start cut short in the last bytes of a full window (a record being
// written): reported once, and nothing past the window is read.
TEST_F(MessageConsole, ARecordStartCutAtTheEndOfAFullWindowIsReportedOnce) {
    startInstance();
    std::string log;
    // The loop stops at the first size of 10000 or more, so with the cut start added the window is
    // full and its last bytes are the incomplete ones.
    for (int i = 1; log.size() < 10000; ++i)
        log += diagtest::record(i, "20261216", diagtest::clock(i % 3600), "ZUSYS", '.', 'I', "QRX4052E: r" + std::to_string(i));
    // 25 bytes are too few for diagIsRecordStart, which already refuses 29.
    log += diagtest::record(9999, "20261216", "10:00:00", "ZUSYS", '.', 'I', "QRX4052E: cut").substr(0, 25);
    writeLog(log);
    auto r = console("cutstart", R"(expect error 4321
expect window 101
menu 101 1010
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(countLines(r.transcript, "error \"QRX4321E"), 1) << r.transcript;
}

TEST_F(MessageConsole, HelpInTheIncludeWindowOpensItsTopic) {
    startInstance();
    writeLog(diagtest::record(1, "20261216", "10:00:01", "ZUSYS", '.', 'I', "QRX4052E: one"));
    auto r = console("includehelp", R"(expect window 101
menu 101 1001
expect window 104
help 104 1
click 104 5
expect closed 104
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // The closing quote in the pattern makes sure the topic ends there and is not just the
    // beginning of a longer name.
    EXPECT_NE(r.transcript.find("msgconsl.htm#t4020\""), std::string::npos) << r.transcript;
}

}  // namespace
