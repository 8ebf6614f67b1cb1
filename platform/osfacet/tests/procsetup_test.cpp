// What every process gets from the layer at load (signal object, alive
// semaphore, trap handler, after the trace switch) and the notice to its parent
// when it ends.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "helpers/sig_parent.h"
#include "osfacet/kernelobj.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using sigtest::command;
using sigtest::Recorder;
using sigtest::startChild;
using zibol::test::Child;
using zibol::test::slurp;

long openAlive(pid_t pid) {
    QRXOSResourceSema s;
    std::string name = "_ZIBOL_ALIVE_" + std::to_string(pid);
    long rc = s.open(name.c_str());
    if (rc == 0) s.close();
    return rc;
}

class ProcessSetUp : public zibol::test::InstanceTest {
protected:
    Recorder rec;
};

TEST_F(ProcessSetUp, NormalEndSendsSignal20ToTheProcessInQRX_PPID) {
    ASSERT_EQ(rec.handle(20), 0);
    Child c = startChild();
    c.send("exit 7");
    int status = -1;
    ASSERT_TRUE(c.wait(5s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    ASSERT_TRUE(rec.waitFor(20, 5s));
    EXPECT_EQ(rec.first(20).sender, static_cast<long>(c.pid()));
}

// Only a plain decimal number above 0 names a parent; values that a lenient
// reading would turn into this test's pid must not.
TEST_F(ProcessSetUp, NoNoticeWhenQRX_PPIDIsUnsetZeroOrNotANumber) {
    ASSERT_EQ(rec.handle(20), 0);
    std::string me = std::to_string(getpid());
    const std::string values[] = {"", "0", "abc", "-" + me, me + "x", " " + me, "+" + me, "0000000000" + me};
    for (const std::string& v : values) {
        SCOPED_TRACE("QRX_PPID=[" + v + "]");
        Child c = startChild({"QRX_PPID=" + v});
        c.send("exit 0");
        ASSERT_TRUE(c.wait(5s));
    }
    unsetenv("QRX_PPID");
    {
        Child unset(zibol::test::helperPath("sig_child"), {});
        ASSERT_TRUE(unset.waitForOutput("ready", 5s));
        unset.send("exit 0");
        ASSERT_TRUE(unset.wait(5s));
    }
    // Notices arrive in order: once the last child's is in, any earlier one would be.
    Child last = startChild();
    last.send("exit 0");
    ASSERT_TRUE(last.wait(5s));
    ASSERT_TRUE(rec.waitFor(20, 5s));
    EXPECT_EQ(rec.count(20), 1);
    EXPECT_EQ(rec.first(20).sender, static_cast<long>(last.pid()));
}

TEST_F(ProcessSetUp, Signal9EndsTheProcessWithMinusOneWhileItsMainThreadRuns) {
    ASSERT_EQ(rec.handle(20), 0);
    Child c = startChild();
    ASSERT_TRUE(command(c, "busy", "busy"));
    ASSERT_EQ(rec.sig().kill(c.pid(), 9), 0);
    int status = -1;
    ASSERT_TRUE(c.wait(5s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    ASSERT_TRUE(rec.waitFor(20, 5s));
    EXPECT_EQ(rec.first(20).sender, static_cast<long>(c.pid()));
}

// exit() called by a handler runs the normal end on the reader thread itself.
TEST_F(ProcessSetUp, ExitFromAHandlerEndsTheProcessPromptlyWithTheNotice) {
    ASSERT_EQ(rec.handle(20), 0);
    Child c = startChild();
    ASSERT_TRUE(command(c, "exitin 30", "signal rc 0"));
    long long start = zibol::test::nowMs();
    ASSERT_EQ(rec.sig().kill(c.pid(), 30), 0);
    int status = -1;
    ASSERT_TRUE(c.wait(5s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_LT(zibol::test::nowMs() - start, 2000);
    ASSERT_TRUE(rec.waitFor(20, 5s));
    EXPECT_EQ(rec.first(20).sender, static_cast<long>(c.pid()));
}

TEST_F(ProcessSetUp, AliveSemaphoreOpensWhileTheProcessRunsAndNotAfterItEnded) {
    const char* ends[] = {"exit", "signal 9", "SIGKILL"};
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        Child c = startChild();
        EXPECT_EQ(openAlive(c.pid()), 0);
        std::string e = end;
        if (e == "exit") c.send("exit 0");
        else if (e == "signal 9") ASSERT_EQ(rec.sig().kill(c.pid(), 9), 0);
        else c.kill(SIGKILL);
        ASSERT_TRUE(c.wait(5s));
        EXPECT_EQ(openAlive(c.pid()), QRX_OS_NOT_FOUND);
    }
}

// The set-up's first trace entry is written only when the trace switch was
// already decided.
TEST_F(ProcessSetUp, SetUpRunsAfterTheTraceSwitchIsDecided) {
    std::string trace = inst.root() + "/os.trc";
    Child c = startChild({"QRX_OS_TRACE=" + trace});
    c.send("exit 0");
    ASSERT_TRUE(c.wait(5s));
    EXPECT_NE(slurp(trace).find("Thread for Signal-Handling successfully started."), std::string::npos)
        << slurp(trace);
}

TEST_F(ProcessSetUp, TrapHandlerIsInstalledAtLoad) {
    Child c = startChild({"ASAN_OPTIONS=handle_segv=0"});  // a sanitizer build must not take the fault
    c.send("crash");
    int status = -1;
    ASSERT_TRUE(c.wait(10s, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    std::string report = slurp(inst.logDir() + "/qrxtrap.log");
    EXPECT_NE(report.find("ACCESS_VIOLATION"), std::string::npos) << report;
    EXPECT_NE(report.find("PID/TID: " + std::to_string(c.pid()) + "/"), std::string::npos) << report;
}

TEST_F(ProcessSetUp, ProgramThatClaimsSIGTERMGetsItsDefaultAction) {
    ASSERT_EQ(rec.handle(20), 0);
    Child c = startChild();
    ASSERT_TRUE(command(c, "claimterm", "claimed"));
    c.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(c.wait(5s, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The mailslot's signal 15 still ends it the layer's way.
    Child d = startChild();
    ASSERT_TRUE(command(d, "claimterm", "claimed"));
    ASSERT_EQ(rec.sig().kill(d.pid(), 15), 0);
    ASSERT_TRUE(d.wait(5s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(rec.waitFor(20, 5s));
    EXPECT_EQ(rec.first(20).sender, static_cast<long>(d.pid()));
}

TEST_F(ProcessSetUp, BrokenPipeGivesEPIPEInsteadOfEndingTheProcess) {
    Child c = startChild();
    ASSERT_TRUE(command(c, "brokenpipe", "write -1 errno EPIPE")) << c.output();
}

}  // namespace
