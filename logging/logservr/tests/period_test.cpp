// The log period: the period date in the calendar, and which log and trace
// files are renamed to ".save" for it.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "logservr.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using namespace logservr;

namespace {

using zibol::test::slurp;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The start of a trace file whose first record is dated date.
std::string traceStart(const std::string& date) {
    // The date begins at offset 14 of the line, the same place as in the diagnosis file's first
    // line below, and has the form YYYYMMDD.
    return "[    1]*160   " + date + "  12:00:00       4711 tester              0       0 \r\n";
}

class LogPeriod : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        server.logDir = inst.logDir() + "/";
        // The period date is set directly, so the results do not depend on the day of the run: a
        // file dated 20030123 is too old, one dated 20030124 is kept.
        server.periodDate = 20030124;
    }
    // Creates the two directory levels above the file; a mkdir that finds its directory already
    // there fails harmlessly. The temporary stream is closed at the end of its statement, so the
    // content is on disk before a check reads it.
    std::string put(char letter, const std::string& content) {
        std::string path = logFileOf(server.logDir, letter);
        std::string dir = path.substr(0, path.rfind('/'));
        mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0770);
        mkdir(dir.c_str(), 0770);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    LogServer server;
};

}  // namespace

// Fewer than two days count as two: 20030310 with 1, 0 or -5 gives 20030308. Two days before
// 20040301 is 20040228 because 2004 has a 29 February, and 366 days span the whole leap year 2024.
TEST(LogPeriodDate, TheDaysAreSubtractedInTheCalendarAndAtLeastTwo) {
    struct Case {
        long today;
        int days;
        long expected;
    } cases[] = {
        {20030310, 45, 20030124}, {20030310, 2, 20030308}, {20030310, 1, 20030308}, {20030310, 0, 20030308},
        {20030310, -5, 20030308}, {20040301, 2, 20040228}, {20030301, 2, 20030227}, {20000101, 2, 19991230},
        {20241231, 366, 20231231},
    };
    for (const auto& c : cases) EXPECT_EQ(logPeriodDate(c.today, c.days), c.expected) << c.today << " " << c.days;
}

TEST_F(LogPeriod, AFileOlderThanThePeriodIsSavedReplacingAnOldSaveAndOneOfThePeriodDateIsKept) {
    std::string older = put('B', traceStart("20030123") + "rest");
    std::ofstream(older + ".save") << "an old save";
    std::string onDate = put('C', traceStart("20030124"));
    std::string diag = put('A', "[    1]*120   20020101  08:00:00 program ...........");
    EXPECT_EQ(checkLogPeriodForFile(server, 'B'), 0);
    EXPECT_EQ(checkLogPeriodForFile(server, 'C'), 0);
    EXPECT_EQ(checkLogPeriodForFile(server, 'A'), 0);
    // The base trace begins anew with the next record (here the server's own).
    EXPECT_EQ(slurp(older).find("20030123"), std::string::npos);
    std::string original = traceStart("20030123") + "rest";
    EXPECT_EQ(slurp(older + ".save").substr(0, original.size()), original);
    EXPECT_TRUE(exists(onDate));
    EXPECT_FALSE(exists(onDate + ".save"));
    EXPECT_FALSE(exists(diag));
    std::string saved = slurp(diag + ".save");
    // The notice is found in the saved file, so it was written to the diagnosis file before the
    // rename.
    EXPECT_NE(saved.find("File " + diag + ": log period exceeded (20020101 < 20030124)"), std::string::npos) << saved;
}

TEST_F(LogPeriod, MissingAndJustBegunFilesAreLeftAlone) {
    EXPECT_EQ(checkLogPeriodForFile(server, 'D'), 0);
    // The line breaks off after the year, so there is no full date to compare; such a file must
    // not be taken for an old one.
    std::string begun = put('E', "[    1]*160   2002");  // shorter than a first record
    EXPECT_EQ(checkLogPeriodForFile(server, 'E'), 0);
    EXPECT_TRUE(exists(begun));
}

TEST_F(LogPeriod, FilesThatCannotBeReadOrRenamedAreFailures) {
    mkdir((server.logDir + "Traces").c_str(), 0770);
    // A plain file in place of the directory makes the open fail for another reason than a missing
    // file, which would count as success.
    std::ofstream(server.logDir + "Traces/API") << "a file where the directory should be";
    EXPECT_EQ(checkLogPeriodForFile(server, 'C'), 8);

    std::string path = put('G', traceStart("20010101"));
    ASSERT_EQ(mkdir((path + ".save").c_str(), 0770), 0);
    std::ofstream(path + ".save/keep") << "x";  // a directory that cannot be replaced
    EXPECT_EQ(checkLogPeriodForFile(server, 'G'), 8);
    EXPECT_TRUE(exists(path));
    std::string diag = slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
    EXPECT_NE(diag.find("Could not open log file " + server.logDir + "Traces/API/qrxapi.trc to check for old entries."),
              std::string::npos)
        << diag;
    EXPECT_NE(diag.find("Could not rename file " + path + " to " + path + ".save."), std::string::npos) << diag;
}
