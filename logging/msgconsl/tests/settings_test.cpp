// The console's settings in section "CA" of the user's defaults file: built-in
// defaults without a file (and without a message), the five component keys,
// ViewOrder and Refresh written at the end and read back at the next start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagtest.h"
#include "profilib/defaults.h"

using guitest::inOrder;

namespace {

class ConsoleSettings : public diagtest::ViewerInstance {};

// The values of key in section CA of the file at path.
std::vector<std::string> values(const std::string& path, const std::string& key) {
    std::vector<std::string> out;
    if (OpenDefaultsFile(path.c_str(), 0) != 0 || ReadDefaultsFile(0) != 0) return out;
    std::string full = "CA," + key;
    unsigned short count = 0, length = 0;
    if (QRXRCGetDefaultDimensions(full.c_str(), &count, &length) == 0) {
        char** array = QRXRCNewPtrArray(count, length);
        unsigned short n = QRXRCGetDefault(full.c_str(), array);
        for (unsigned short i = 0; i < n; ++i) out.emplace_back(array[i]);
        QRXRCFreePtrArray(array);
    }
    CloseDefaultsFile();
    return out;
}

TEST_F(ConsoleSettings, AreWrittenAtTheEndAndReadAtTheNextStart) {
    startInstance();
    writeLog(diagtest::record(1, "20261216", "10:00:01", "ZLINK", '.', 'I', "QRX4052E: host link"));
    // No defaults file: the built-in defaults, no box (the script would fail on one).
    auto first = runViewer("msgconsl", "first", R"(expect window 101
expect menu 101 1005 checked
expect list 101 1 count 1
menu 101 1006
menu 101 1001
expect window 104
expect list 104 1 line 0 "ZIBOL_Link        X      X      X      X"
dblclick 104 1 0
expect dialog 103
click 103 3
click 103 1
click 104 4
expect list 101 1 count 0
menu 101 1007
expect dialog 108
expect text 108 4 "0"
spin 108 5 up
spin 108 5 up
spin 108 5 up
spin 108 5 down
expect text 108 4 "2"
click 108 1
expect closed 108
close 101
)");
    ASSERT_EQ(first.status, 0) << first.transcript;
    EXPECT_NE(first.transcript.find("timer 1 start 2000 ms"), std::string::npos) << first.transcript;

    std::string file = home + "/zblux.def";
    EXPECT_EQ(values(file, "ZIBOL_Link"), (std::vector<std::string>{"0", "1", "1", "1"})) << guitest::readText(file);
    for (const char* row : {"ZIBOL_System", "Routing", "API", "User_Exit"})
        EXPECT_EQ(values(file, row), (std::vector<std::string>{"1", "1", "1", "1"})) << row;
    EXPECT_EQ(values(file, "ViewOrder"), std::vector<std::string>{"1"});
    EXPECT_EQ(values(file, "Refresh"), std::vector<std::string>{"2"});

    auto second = runViewer("msgconsl", "second", R"(expect window 101
expect menu 101 1006 checked
expect menu 101 1005 unchecked
expect list 101 1 count 0
menu 101 1001
expect list 104 1 line 0 "ZIBOL_Link               X      X      X"
click 104 5
close 101
)");
    ASSERT_EQ(second.status, 0) << second.transcript;
    EXPECT_TRUE(inOrder(second.transcript, {"timer 1 start 2000 ms", "window 101 create"})) << second.transcript;
}

// A file that does not parse is neither used nor overwritten: other programs'
// settings in it are kept.
TEST_F(ConsoleSettings, AnUnreadableFileGivesTheDefaultsAndIsNotOverwritten) {
    startInstance();
    writeLog(diagtest::record(1, "20261216", "10:00:01", "ZLINK", '.', 'I', "QRX4052E: host link"));
    guitest::writeText(home + "/zblux.def", "");  // an empty file does not parse
    auto r = runViewer("msgconsl", "unreadable", "expect error 4310\nexpect window 101\nexpect list 101 1 count 1\nclose 101\n"
                           "expect error 4311\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(guitest::readText(home + "/zblux.def"), "");
}

}  // namespace

namespace {

// A file that holds only other programs' settings (the console's and the
// viewer's are not there yet) gives the defaults without a box, in both programs.
TEST_F(ConsoleSettings, SettingsNotThereYetGiveTheDefaultsWithoutABox) {
    startInstance();
    writeLog(diagtest::record(1, "20261216", "10:00:01", "ZLINK", '.', 'I', "QRX4052E: host link"));
    for (const char* program : {"msgconsl", "diagview"}) {
        SCOPED_TRACE(program);
        guitest::writeText(home + "/zblux.def", "DEFAULTS {\n   NAME[ZIBOL]\n   {AutoPrint:\n      {Refresh: 0}\n   }\n}\n");
        auto r = runViewer(program, std::string("other-") + program, "expect window 101\nclose 101\n");
        ASSERT_EQ(r.status, 0) << r.transcript;
        EXPECT_EQ(r.transcript.find("4310"), std::string::npos) << r.transcript;
    }
}

}  // namespace
