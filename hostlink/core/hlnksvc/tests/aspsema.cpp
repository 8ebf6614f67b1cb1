// The per-ASP sender run name and control-file semaphore between two signed-on
// processes of a running instance, and the control queue it names.
#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

class AspSemaphores : public zibol::test::RunningInstanceTest {
protected:
    void SetUp() override {
        zibol::test::RunningOptions o;
        for (const char* name : {"hlsemuser1", "hlsemuser2"})
            o.processes.push_back({name, zibol::test::kSignOnOnly, helperPath("hlsemuser"), ""});
        ASSERT_EQ(running.start(o), "");
    }
    static Child user(const std::string& name) {
        Child c(helperPath("hlsemuser"), {name});
        EXPECT_TRUE(c.waitForOutput("signed on", 30s)) << c.output();
        return c;
    }
    // Runs one command in the process: its result text.
    static bool ask(Child& c, const std::string& command, const std::string& result) {
        c.send(command);
        return c.waitForOutput(command.substr(0, command.find(' ')) + " " + result, 30s);
    }
};

TEST_F(AspSemaphores, OneSenderPerAspAndReservedControlFileSemaphore) {
    Child first = user("hlsemuser1");
    Child second = user("hlsemuser2");
    ASSERT_TRUE(ask(first, "check ASP1", "0")) << first.output();
    EXPECT_TRUE(ask(second, "check ASP1", "-1")) << second.output();
    EXPECT_TRUE(ask(second, "check ASP2", "0")) << second.output();
    ASSERT_TRUE(ask(first, "stopped ASP1", "0")) << first.output();
    ASSERT_TRUE(ask(second, "check ASP1", "0")) << second.output();

    // A holder killed without declaring its stop leaves the name to the next.
    second.kill(SIGKILL);
    ASSERT_TRUE(second.wait(30s));
    ASSERT_TRUE(ask(first, "check ASP1", "0")) << first.output();

    Child third = user("hlsemuser2");
    ASSERT_TRUE(ask(first, "ctlsema ASP3", "0")) << first.output();
    EXPECT_TRUE(ask(third, "ctlsema ASP3", "4")) << third.output();

    // The control queue of the sample customization.
    EXPECT_TRUE(ask(third, "ctlqueue", "0 ZLIN")) << third.output();
}

}  // namespace
