// The function trace through the logging library: a trace record with rc 8 or
// 12 is followed in the base trace file by the dump of the active functions
// (innermost first), and entry and exit lines appear only with
// QRX_FUNCTION_TRACE set when the program starts.
#include <regex>
#include <string>

#include "logtest.h"

using namespace logtest;

namespace {

// Runs the probe's nested functions, outer calling middle calling innermost, and checks what the
// function trace leaves in the base trace file. The innermost function logs "failure in innermost"
// with the return code given on the command line, and the tests find that record first and judge
// the ones around it by position. The file is read anew on each call of base(), so it has to be
// called after the probe has ended.
class FunctionTrace : public zibol::test::InstanceTest {
protected:
    std::vector<TraceRecord> base() { return traceRecords(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc")); }
};

// Returns the first match at or after the given index, or -1 if there is none.
int indexOfText(const std::vector<TraceRecord>& records, const std::string& needle, size_t from = 0) {
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].text.find(needle) != std::string::npos) return static_cast<int>(i);
    return -1;
}

bool anyLine(const std::vector<TraceRecord>& records, const std::regex& pattern) {
    for (const auto& r : records)
        if (std::regex_search(r.text, pattern)) return true;
    return false;
}

}  // namespace

TEST_F(FunctionTrace, ARecordWithRcEightIsFollowedByTheActiveFunctionsInnermostFirst) {
    // The check for missing entry and exit lines at the end means something only if the variable
    // is not already set in the test's own environment.
    ASSERT_EQ(getenv("QRX_FUNCTION_TRACE"), nullptr);
    ProbeRun run = runProbe({"nested", "8"});
    ASSERT_EQ(run.status, 0) << run.output;
    auto records = base();
    int failure = indexOfText(records, "failure in innermost");
    ASSERT_GE(failure, 0);
    // Six records are read from the failure on: itself, the start line, three functions and the
    // finish line. A failure at index 0 thus needs at least 6 records.
    ASSERT_GE(records.size(), static_cast<size_t>(failure) + 6);
    EXPECT_EQ(records[failure + 1].text, "--------Start Dumping Function Trace Entries after ERROR-------------");
    EXPECT_EQ(records[failure + 1].line2.substr(65, 6), "     .");  // line 0 shows "."
    // The probe gives middle an empty component, and the dump shows it as ZUSYS. NL is the nesting
    // depth, 1 for the outermost function, so it falls from 3 to 1 as the dump goes outwards.
    struct {
        const char *function, *component, *nl;
    } want[] = {{"innermost", "QMGT_", "3"}, {"middle", "ZUSYS", "2"}, {"outer", "API  ", "1"}};
    for (int i = 0; i < 3; ++i) {
        const TraceRecord& r = records[failure + 2 + i];
        std::string prefix = std::string("Function entered. COMPONENT[") + want[i].component + "] TID[";
        // rfind with position 0 tests only the start of the text. The thread id that follows
        // differs from run to run, so the part after it is checked on its own.
        EXPECT_EQ(r.text.rfind(prefix, 0), 0u) << r.text;
        EXPECT_NE(r.text.find(std::string("NL[") + want[i].nl + "] FUNCTION[" + want[i].function + "]"),
                  std::string::npos)
            << r.text;
        EXPECT_EQ(r.line2.substr(0, 25).find(want[i].function), 0u) << r.line2;
    }
    EXPECT_EQ(records[failure + 5].text, "--------Finish Dumping Function Trace Entries after ERROR-------------");
    // Without QRX_FUNCTION_TRACE there are no entry and exit lines.
    EXPECT_FALSE(anyLine(records, std::regex("NL>|NL<|Function ended\\.")));
}

TEST_F(FunctionTrace, OnlyReturnCodesEightAndTwelveDumpTheFunctions) {
    ProbeRun run = runProbe({"nested", "4", "nested", "0", "nested", "12"});
    ASSERT_EQ(run.status, 0) << run.output;
    auto records = base();
    int first = indexOfText(records, "failure in innermost");
    // After a miss, -1 as size_t plus 1 wraps to 0 and the search begins again at the front; the
    // checks on third and second below then fail.
    int second = indexOfText(records, "failure in innermost", static_cast<size_t>(first) + 1);
    int third = indexOfText(records, "failure in innermost", static_cast<size_t>(second) + 1);
    ASSERT_GE(third, 0);
    EXPECT_EQ(second, first + 1);  // rc 4 and rc 0: nothing in between
    EXPECT_EQ(records[third + 1].text.rfind("--------Start Dumping", 0), 0u);
    // This search starts at the front, so the dump after rc 12 has to be the first in the file.
    EXPECT_EQ(indexOfText(records, "--------Start Dumping"), third + 1);
}

TEST_F(FunctionTrace, WithTheVariableSetEntryAndExitLinesAreWritten) {
    ProbeRun run = runProbe({"nested", "0"}, {"QRX_FUNCTION_TRACE=1"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines;
    for (const auto& r : base())
        if (r.text.find("NL>") != std::string::npos || r.text.find("NL<") != std::string::npos) lines.push_back(r.text);
    // Three functions give three entry lines, outer to innermost, and then three exit lines in the
    // opposite order: lines[3] is the end of innermost and lines[5] that of outer.
    ASSERT_EQ(lines.size(), 6u);
    // The milliseconds follow a colon, as in 12:34:56:789.
    std::string time = R"(\d\d:\d\d:\d\d:\d\d\d)";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Function entered\\. COMPONENT\\[API  \\] NL>1> at: " + time)))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Function entered\\. COMPONENT\\[ZUSYS\\] NL>2> at: " + time)))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("Function entered\\. COMPONENT\\[QMGT_\\] NL>3> at: " + time)))
        << lines[2];
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex("Function ended\\. COMPONENT\\[QMGT_\\] NL<3< at: " + time + ", fcn duration: \\d+ ms")))
        << lines[3];
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("Function ended\\. COMPONENT\\[API  \\] NL<1< at: .*")))
        << lines[5];
}

TEST_F(FunctionTrace, EntryAndExitLinesLeaveTheLastTracedMessage) {
    ProbeRun run = runProbe({"trace", "ZUSYS", "1", "0", "0", "keep me", "func", "lastmsg", "0"},
                            {"QRX_FUNCTION_TRACE=1"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("lastmsg keep me\n"), std::string::npos) << run.output;
    // Shows that the entry line was really written, so the kept message is not just the result of
    // tracing being off.
    EXPECT_EQ(withText(base(), "NL>1>").size(), 1u);
}
