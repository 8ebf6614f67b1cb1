// The response callback's answers and progress lines, driven by the probe:
// the row of dots, an unknown code, a system error with its text, a question
// of three answers and the end notice of a restore with errors.
#include <gtest/gtest.h>

#include <string>

#include "guikit/guirun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

class Responses : public zibol::test::InstanceTest {};

TEST_F(Responses, CodesGiveTheirBoxesAnswersAndLines) {
    const std::string dots30(30, '.'), dot1 = "." + std::string(29, ' ');
    guitest::GuiRun r = guitest::runGui(
        zibol::test::helperPath("bkrespprobe"), {}, inst.root(), "responses",
        "expect window 101\nmenu 101 1\nexpect window 4000\nexpect text 4000 3 \"" + dots30 + "\"\n"
        "expect text 4000 2 \"Deleting Records ...\"\n"
        "menu 101 2\nexpect text 4000 3 \"" + dot1 + "\"\n"
        "menu 101 3\nexpect error 4000\n"
        "menu 101 4\nexpect error 6302\n"
        "menu 101 5\nexpect ask 6388\nanswer \"No\"\n"
        "menu 101 6\nexpect text 4000 1 \"Restore ended, errors occured\"\nexpect enabled 4000 4\n"
        "click 4000 4\nexpect closed 4000\nclose 101\nexpect end\n",
        {}, 60s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("trace rc=6999 text=\"RC=6999 returned from BK Backup/Restore function cannot be found\""),
              std::string::npos)
        << r.transcript;
    EXPECT_NE(r.transcript.find("answer 104"), std::string::npos);
    EXPECT_NE(r.transcript.find("28: No space left on device"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("answer 103"), std::string::npos);
}

}  // namespace
