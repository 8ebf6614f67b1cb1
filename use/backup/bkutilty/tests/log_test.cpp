// The run's log: numbered lines with their time stamp, severity and id, the
// callback and the file's cut at 150 characters, a log that cannot be written,
// lines without a catalogue, and the lines of the restore defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bkutilty/bkfiles.h"
#include "bkutilty/bklog.h"
#include "recorder.h"
#include "testsupport/instance.h"

namespace {

// Opens a fresh log file for each test with logLine as callback, so that a line can be compared in
// both places: as the callback got it and as the file holds it.
class RunLog : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        bktest::reset();
        // fStop outlives a test, so a run cancelled by one test would otherwise still count as
        // stopped in the next.
        fStop = 0;
        path = inst.root() + "/run.log";
        fLogSetCtl("msgcatmain");
        ASSERT_EQ(fLogOpen(path.c_str(), bktest::logLine), 0);
    }
    void TearDown() override { fLogClose(); }

    // Reads in binary mode to keep the carriage returns. The tests call it while the log is open,
    // so they also rely on each line having reached the file when the write returns.
    std::string file() {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string path;
};

}  // namespace

TEST_F(RunLog, NumberedLinesCarryTimeSeverityAndId) {
    EXPECT_EQ(fLogWriteMsg(bktest::respond, 6120, BACK_INFO, 1, nullptr), 0);
    EXPECT_EQ(fLogWriteMsg(bktest::respond, 6051, BACK_ERROR, 0, nullptr), 0);
    EXPECT_EQ(fLogWriteMsg(bktest::respond, 6132, BACK_WARNING, 0, nullptr), 0);
    EXPECT_EQ(fLogWriteMsg(bktest::respond, 6002, BACK_INFO, 0, "rec BANKBEBB -> CORRDEFF: "), 0);
    EXPECT_EQ(fLogWriteMsg(bktest::respond, 6124, BACK_ERROR, 0, nullptr, "/tmp/x", 13), 0);
    const auto& l = bktest::logged();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d TPZ6120I: Backup started\.)"))) << l[0];
    EXPECT_EQ(l[1], "Error TPZ6051: The request cannot be carried out.");
    EXPECT_EQ(l[2].rfind("Warning TPZ6132: ", 0), 0u) << l[2];
    EXPECT_EQ(l[3], "rec BANKBEBB -> CORRDEFF: TPZ6002I: Record read.");
    EXPECT_EQ(l[4], "Error TPZ6124: The file /tmp/x cannot be opened (error 13).");
    EXPECT_EQ(file(), l[0] + "\r\n" + l[1] + "\r\n" + l[2] + "\r\n" + l[3] + "\r\n" + l[4] + "\r\n");
    // Successful writes send no code to the response callback.
    EXPECT_TRUE(bktest::sent().empty());
}

// Only the file is limited: of 200 characters it keeps 150, with the line end added after the cut.
TEST_F(RunLog, ALongLineReachesTheCallbackWholeAndTheFileCut) {
    const std::string line(200, 'L');
    EXPECT_EQ(fLogWrite(line.c_str(), bktest::respond), 0);
    EXPECT_EQ(bktest::logged().back(), line);
    EXPECT_EQ(file(), std::string(150, 'L') + "\r\n");
    fLogClose();
    // Without an open file a write still succeeds and serves the callback, while the file stays as
    // it was.
    EXPECT_EQ(fLogWrite("after close", bktest::respond), 0);
    EXPECT_EQ(bktest::logged().back(), "after close");
    EXPECT_EQ(file(), std::string(150, 'L') + "\r\n");
}

TEST_F(RunLog, ALogThatCannotBeWrittenAsksAndCancelStopsTheRun) {
    // Linux opens /dev/full normally but fails each write for lack of space, so the error comes up
    // at the first line and not at the open.
    ASSERT_EQ(fLogOpen("/dev/full", bktest::logLine), 0);
    bktest::answers()[BK_LOG_FAILED] = BK_ANS_CANCEL;
    EXPECT_EQ(fLogWrite("first", bktest::respond), BK_LOG_FAILED);
    EXPECT_EQ(bktest::codes(), std::vector<uint32_t>{BK_LOG_FAILED});
    EXPECT_EQ(fStop, 1);
    // The cancel has set fStop, and from then on the failing file is not asked about again: the
    // write returns 0 and the code count stays at 1. Both lines still reach the callback.
    EXPECT_EQ(fLogWrite("second", bktest::respond), 0);
    EXPECT_EQ(bktest::codes().size(), 1u);
    EXPECT_EQ(bktest::logged(), (std::vector<std::string>{"first", "second"}));
    // The stop is taken back so that the two failing opens below do not run as part of a cancelled
    // run.
    fStop = 0;
    EXPECT_EQ(fLogOpen(nullptr, bktest::logLine), BK_LOG_FAILED);
    EXPECT_EQ(fLogOpen((inst.root() + "/missing/run.log").c_str(), bktest::logLine), BK_LOG_FAILED);
}

// Two failures with different results. Without a catalogue name the call returns BK_LOG_FAILED and
// logs TPZ6000 with the wanted id; with a catalogue that lacks the number it returns 0 and logs a
// substitute text under that id.
TEST_F(RunLog, TextsThatCannotBeHad) {
    fLogSetCtl(nullptr);
    EXPECT_EQ(fLogWriteMsg(bktest::respond, 6120, BACK_INFO, 0, nullptr), BK_LOG_FAILED);
    // The error number depends on the system, so the pattern accepts any, also a negative one.
    EXPECT_TRUE(std::regex_match(bktest::logged().back(),
                                 std::regex(R"(Error TPZ6000: DOS Error -?\d+ while retrieving msg TPZ6120)")))
        << bktest::logged().back();
    fLogSetCtl("msgcatmain");
    EXPECT_EQ(fLogWriteMsg(bktest::respond, 6999, BACK_INFO, 0, nullptr), 0);
    EXPECT_EQ(bktest::logged().back().rfind("TPZ6999I: Error/Info/Warning message 6999 not found in catalog msgcatmain", 0), 0u)
        << bktest::logged().back();
}

// Fields left at zero are logged as No, as the line on distributing keys shows.
TEST_F(RunLog, RestoreDefaultsAreLogged) {
    back_rswift_preag_s d{};
    d.date_given = 1;
    std::strcpy(d.valid_from, "20250101");
    d.add_mt960 = 1;
    d.approved = 1;
    fLogWriteDefaultValues(&d, "251219", bktest::respond);
    const auto& l = bktest::logged();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0].rfind("TPZ6023I: ", 0), 0u);
    EXPECT_EQ(l[1], "  'Key is valid from' date        : 20250101");
    EXPECT_EQ(l[2], "  Add pre-agreement to MT 960     : Yes");
    EXPECT_EQ(l[3], "  Distribute Keys                 : No");
    EXPECT_EQ(l[4], "  Create pre-agreement approved   : Yes");
    // Clears the first set of lines, so that index 1 is again the line with the date.
    bktest::reset();
    // Without a given date the second argument is logged as today's, although valid_from still
    // holds 20250101. The label differs as well.
    d.date_given = 0;
    fLogWriteDefaultValues(&d, "251219", bktest::respond);
    EXPECT_EQ(bktest::logged()[1], "  'Key is valid from ' is today   : 251219");
}

// The failure is told three times: as the return code, as the same code to the callback, and as an
// error line in the log.
TEST_F(RunLog, AUserLogEntryThatCannotBeWrittenIsReported) {
    fSetULogUserId("operator");
    EXPECT_EQ(fUserLog(127, "BackupSWAut2", "SWIFT key data V2  ", "Starting Backup with KMA", "BANKBEBB",
                       bktest::respond),
              static_cast<int32_t>(BK_USER_LOG_FAILED));
    EXPECT_EQ(bktest::codes(), std::vector<uint32_t>{BK_USER_LOG_FAILED});
    ASSERT_FALSE(bktest::logged().empty());
    EXPECT_NE(bktest::logged().back().find("Error TPZ6069: "), std::string::npos) << bktest::logged().back();
}
