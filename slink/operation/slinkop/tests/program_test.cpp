// slinkop as a program, headless through the GUI kit's script driver, in the
// cases that need no instance: its usage text, and the end after the error
// box when no daemon answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "guikit/guirun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

std::string program() { return std::string(std::getenv("QRX_PATH")) + "/bin/slinkop"; }

TEST(SlinkopProgram, HelpPrintsTheUsage) {
    zibol::test::Child c(program(), {"--help"});
    int status = -1;
    ASSERT_TRUE(c.wait(std::chrono::seconds(10), &status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(c.output().find("usage: slinkop"), std::string::npos) << c.output();
}

class SlinkopAlone : public zibol::test::InstanceTest {};

TEST_F(SlinkopAlone, WithoutADaemonItShowsTheErrorAndEnds) {
    auto r = guitest::runGui(program(), {}, inst.root(), "nodaemon", "expect error \"QRX2173E\"\nexpect end\n",
                             {"QRXD_IPC_DIR=" + inst.prefix() + "-none",
                              "HELP=" + std::string(std::getenv("QRX_PATH")) + "/help"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("window 101"), std::string::npos) << r.transcript;
}

}  // namespace
