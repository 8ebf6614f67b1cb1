// The dump switch file QRXTRACE.TXT: the values of a name, which entry wins,
// where the reading stops, and where the file is looked for.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "memdumpr/memdumpr.h"
#include "testsupport/instance.h"

namespace {

class SwitchFileTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override { unsetenv("QRXTRACE"); }
    void writeSwitches(const std::string& dir, const std::string& text) {
        std::ofstream(dir + "/QRXTRACE.TXT", std::ios::binary) << text;
    }
};

struct SwitchCase {
    const char* file;
    const char* name;
    unsigned int expected;
};

}  // namespace

TEST_F(SwitchFileTest, ValuesOfANameByTheEntriesOfTheFile) {
    const SwitchCase cases[] = {
        {":X: HI\r\n", ":X:", 9},
        {":X: ON\r\n", ":X:", 1},
        {":X:ON", ":X:", 1},                         // ended by the end of the file
        {":X: off\n", ":X:", 0},                     // any other value counts for nothing
        {":Y: ON\n", ":X:", 0},                      // no entry for the name
        {":X: HI\n:X: xyz\n", ":X:", 9},             // another value keeps the earlier one
        {":X: HI\n:X: ON\n", ":X:", 1},              // the last ON or HI wins
        {":X: ON|:Y: HI|", ":Y:", 9},                // "|" ends a value
        {":X: O N\n", ":X:", 1},                     // blanks are ignored
        {":X: ON\n:X: HIGH\n:X: HI\n", ":X:", 1},    // a longer value ends the reading
        {":CARDRDRSV: ON\n", ":CARDRDRSV:", 1},      // names have at most 9 characters
        {":CARDREADER: ON\n", ":CARDREADER:", 0},
    };
    for (const auto& c : cases) {
        writeSwitches(inst.logDir(), c.file);
        EXPECT_EQ(TRACE_ON_OR_OFF(c.name), c.expected) << c.file << " / " << c.name;
    }
}

TEST_F(SwitchFileTest, WithoutTheFileDumpsAreOff) {
    EXPECT_EQ(TRACE_ON_OR_OFF(":X:"), 0u);
    EXPECT_EQ(trace, 0u);
}

TEST_F(SwitchFileTest, TheDirectoryOfQrxtraceIsTakenWithoutBlanksAndSemicolons) {
    std::string dir = inst.dataDir() + "/switches";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    writeSwitches(dir, ":X: ON\n");
    writeSwitches(inst.logDir(), ":X: HI\n");
    EXPECT_EQ(TRACE_ON_OR_OFF(":X:"), 9u);  // the log directory when QRXTRACE is not set
    // Short names: only 30 characters of the variable are read.
    std::string shortDir = "/tmp/zbsw" + std::to_string(getpid());
    ASSERT_EQ(symlink(dir.c_str(), shortDir.c_str()), 0);
    setenv("QRXTRACE", (" " + shortDir + ";").c_str(), 1);
    EXPECT_EQ(TRACE_ON_OR_OFF(":X:"), 1u);
    setenv("QRXTRACE", (shortDir + "\\").c_str(), 1);
    EXPECT_EQ(TRACE_ON_OR_OFF(":X:"), 1u);
    unlink(shortDir.c_str());
}
