// The process log level from the control tables (a stand-in library installed
// in a private tree as lib/libctltabls.so): records above the level are dropped
// with result 0, the default is 4, a failing lookup leaves 4 with a record of
// its own, and the control start process always logs at 4.
#include <filesystem>
#include <string>

#include "logtest.h"

namespace fs = std::filesystem;
using namespace logtest;

namespace {

// Runs the probe as a child process against a private install tree whose control table library is
// the stub. The level under test reaches the child only through its environment: QRX_PATH leads to
// the tree, CTLSTUB_LOG_LEVEL tells the stub what to answer. The tests then parse the base trace
// file, where ZUSYS records go, so reading it makes sense only after the run has ended.
class LogLevel : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        tree = inst.root() + "/install";
        fs::create_directories(tree + "/lib");
        fs::copy_file(zibol::test::helperPath("libctlstub.so"), tree + "/lib/libctltabls.so");
        // This replaces the mode of the tree's top folder with exactly 0755, whatever the umask
        // gave it; the lib folder below keeps its own mode.
        fs::permissions(tree, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    // The level is text rather than a number because the failing lookup is requested with the word
    // "fail".
    std::vector<std::string> env(const std::string& level) { return {"QRX_PATH=" + tree, "CTLSTUB_LOG_LEVEL=" + level}; }
    std::vector<TraceRecord> base() { return traceRecords(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc")); }
    std::string tree;
};

}  // namespace

TEST_F(LogLevel, AtLevelTwoALevelThreeRecordIsDroppedAndLevelsOneAndZeroAreWritten) {
    ProbeRun run = runProbe({"trace", "ZUSYS", "3", "0", "0", "level three", "trace", "ZUSYS", "2", "0", "0",
                             "level two", "trace", "ZUSYS", "1", "0", "0", "level one", "trace", "ZUSYS", "0", "0",
                             "0", "level zero", "trace", "ZUSYS", "5", "0", "0", "level five"},
                            env("2"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "trace 0\ntrace 0\ntrace 0\ntrace 0\ntrace 0\n");  // a dropped record is no failure
    auto records = base();
    EXPECT_TRUE(withText(records, "level three").empty());
    EXPECT_TRUE(withText(records, "level five").empty());
    EXPECT_EQ(withText(records, "level two").size(), 1u);
    EXPECT_EQ(withText(records, "level one").size(), 1u);
    EXPECT_EQ(withText(records, "level zero").size(), 1u);
    EXPECT_TRUE(withText(records, "Error getting log level").empty());
}

TEST_F(LogLevel, OutsideOneToFourTheLevelStaysFour) {
    // The two records bracket the default: had 7 been accepted, the level five record would be in
    // the file as well.
    ProbeRun run = runProbe({"trace", "ZUSYS", "4", "0", "0", "level four", "trace", "ZUSYS", "5", "0", "0",
                             "level five"},
                            env("7"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(withText(base(), "level four").size(), 1u);
    EXPECT_TRUE(withText(base(), "level five").empty());
}

TEST_F(LogLevel, AFailedLookupLeavesLevelFourAndSaysSo) {
    ProbeRun run = runProbe({"trace", "ZUSYS", "4", "0", "0", "level four"}, env("fail"));
    ASSERT_EQ(run.status, 0) << run.output;
    auto records = base();
    EXPECT_EQ(withText(records, "level four").size(), 1u);
    auto error = withText(records, "Error getting log level. Using default: 4");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_NE(error[0].line2.find("BTGetLogLevelPointers"), std::string::npos) << error[0].line2;
    // The code is padded on the left to five characters and the next number to seven, with a blank
    // between: 12 gives "   12" and 612 gives "    612".
    EXPECT_NE(error[0].line1.find("   12     612 "), std::string::npos) << error[0].line1;  // rc and first code
}

TEST_F(LogLevel, TheControlStartProcessLogsAtLevelFour) {
    std::string program = inst.root() + "/ctlpstrt";
    // The link gives the same probe binary another program name. The stub still answers 1, which
    // would drop a level four record under the usual name.
    fs::create_symlink(zibol::test::helperPath("logprobe"), program);
    ProbeRun run = runProbe({"trace", "ZUSYS", "4", "0", "0", "level four"}, env("1"), std::chrono::seconds(60),
                            program);
    ASSERT_EQ(run.status, 0) << run.output;
    auto records = base();
    ASSERT_EQ(withText(records, "level four").size(), 1u);
    EXPECT_NE(withText(records, "level four")[0].line1.find(" ctlpstrt "), std::string::npos);
}
