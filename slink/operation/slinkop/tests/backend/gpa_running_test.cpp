// The query of the running message processes against a scripted daemon: its
// count, and a failed query, which the start takes for error 8923 and the end.
#include <gtest/gtest.h>

#include <fstream>

#include "daemnapi/daemnapi.h"
#include "slinkop.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

class SloGpaRunning : public zibol::test::InstanceTest {};

TEST_F(SloGpaRunning, CountsTheInstancesAndAFailedQueryGivesEight) {
    const std::string script = inst.root() + "/daemon.script";
    std::ofstream(script) << "on QUERY 3\n  reply num=1\n"
                             "on QUERY 3\n  reply num=0\n"
                             "on QUERY 3\n  reply rc=915\n";
    zibol::test::Child daemon(zibol::test::helperPath("fake_daemon"), {script});
    ASSERT_TRUE(daemon.waitForOutput("READY", 10s)) << daemon.output();
    ASSERT_EQ(QRXDOpen(), 0) << qrxdapi_reason;
    EXPECT_EQ(gpa_running(), 1);
    EXPECT_EQ(gpa_running(), 0);
    EXPECT_EQ(gpa_running(), 8);
    EXPECT_NE(daemon.output().find("target=slinkgpa"), std::string::npos) << daemon.output();
}

}  // namespace
