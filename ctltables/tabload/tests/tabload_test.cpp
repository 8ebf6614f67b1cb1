// The control table holder and its stop tool against the scripted stand-in
// daemon: what tabload prints and sends while it loads and holds the segment,
// how it ends on signal 15, and its failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filldb.h"
#include "ctltabls/ctltabls.h"
#include "osfacet/kernelobj.h"
#include "osfacet/signals.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/instance.h"
#include "smiset.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using holdertest::installed;
using zibol::test::helperPath;

namespace {

using zibol::test::slurp;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Outcome {
    // The -1 also stays when a signal ended the process, because only a normal exit fills it in. A
    // program that returns -1 shows up here as 255, the low eight bits.
    int status = -1;  // exit status; -1 when it did not end in time
    std::string out;
};

class Holder : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        holdertest::fillControlDatabase(inst.dataDir());
        segmentName = inst.prefix() + "/basetable";
    }
    // Runs after a failed assertion too, so the stopped manager that one test sets is undone on
    // every way out.
    void TearDown() override { rdx::fault::setManagerStopped(false); }

    // The stand-in daemon: the instance name, the log level, and the object names
    // in the order they are asked for (the segment, then the logging library's
    // counter segment and semaphore at the first record, then the segment again
    // at the end), followed by extra rules.
    void startDaemon(const std::string& extra = "") {
        // The extra rules go in ahead of the REGR replies. Those replies name different objects,
        // so a change in the order in which the holder registers or looks up names has to be
        // followed here.
        std::string script = "query 5 text=ZIBOL1\nquery 12 num=2\n" + extra + "on REGR\n  reply text=" +
                             segmentName + "\non REGR\n  reply text=" + inst.prefix() +
                             "/zarucountermem\non REGR\n  reply text=" + inst.prefix() +
                             "/zarucountersem\non REGR\n  reply text=" + segmentName + "\nquiet QUERY\n";
        std::string path = inst.root() + "/daemon.script";
        // The temporary stream closes at the end of this statement, so the script is completely
        // written before the child that reads it starts.
        std::ofstream(path) << script;
        daemon = Child(helperPath("fake_daemon"), {path});
        ASSERT_TRUE(daemon.waitForOutput("READY", 10s)) << daemon.output();
    }
    Child startHolder(const std::vector<std::string>& args) {
        return Child(installed("bin/tabload"), args);
    }
    static Outcome finish(Child& child, std::chrono::milliseconds timeout = 30s) {
        Outcome r;
        int status = 0;
        if (child.wait(timeout, &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        // Read after the wait so that the output is as complete as possible; on a timeout it holds
        // what was printed up to then.
        r.out = child.output();
        return r;
    }
    Outcome runTool(const std::string& program) {
        Child tool(installed("bin/" + program), {});
        return finish(tool);
    }
    std::string diag() const { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    std::string commands() { return daemon.output(); }

    std::string segmentName;
    Child daemon;
};

// Same names and order as the step() calls in tabload's main(). The output is compared as a whole,
// so a step added, renamed or moved there must be changed here as well.
const char* const kSteps[] = {"QRXDOpen()",  "signal(SIGTERM)", "QRXDSignon('tabload')", "BTLoadSMI()",
                              "BTSetWksAndDomain()", "BTAccess()", "QRXDSetLogLevel()", "QRXDSendReady()"};

std::string allStepsDone() {
    std::string lines;
    for (const char* s : kSteps) lines += std::string(s) + "  Rc = 0\n";
    return lines;
}

TEST_F(Holder, LoadsHoldsAndEndsOnSignal15) {
    startDaemon();
    Child holder = startHolder({"-D"});
    // The daemon sees the ready command before the holder prints that step's line, hence the
    // second wait below before the whole output is compared.
    ASSERT_TRUE(daemon.waitForOutput("CMD READY", 30s)) << daemon.output() << holder.output();
    EXPECT_TRUE(holder.waitForOutput("QRXDSendReady()  Rc = 0\n", 10s));
    EXPECT_EQ(holder.output(), allStepsDone());
    // The daemon got the levels of the system data (log level 2, traces off).
    EXPECT_TRUE(contains(commands(), "CMD REGR")) << commands();
    EXPECT_TRUE(contains(commands(), "alias=BASETABLE appendix= target= arg=0 args= value=0 flag=0 regflags=3"));
    EXPECT_TRUE(contains(commands(), "arg=2 args=") && contains(commands(), "qid=12")) << commands();

    // The segment under the daemon's name: stamped, with the instance name.
    {
        QRXOSNamedSharedMemory shm;
        auto* base = static_cast<unsigned char*>(shm.open(segmentName.c_str()));
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(std::memcmp(base, "Date:", 5), 0);
        auto* sys = reinterpret_cast<BTSysData*>(base + BT_TOC_OFFSET + BT_OFF_SYSDATA);
        // This is the text the script gives for query 5, which the holder passes to
        // BTSetWksAndDomain() after loading.
        EXPECT_STREQ(sys->instanceName, "ZIBOL1");
        // The segment lives as long as someone maps it, so this mapping must go before the check
        // at the end that the name can no longer be opened.
        shm.close();
    }

    Outcome stop = runTool("tablstop");
    EXPECT_EQ(stop.status, 0);
    ASSERT_TRUE(daemon.waitForOutput("CMD SIGINST", 10s));
    EXPECT_TRUE(contains(commands(), "name=tablstop")) << commands();
    EXPECT_TRUE(contains(commands(), "target=tabload")) << commands();
    // What the daemon does on SIGINST: signal 15 to the holder.
    ASSERT_EQ(localSignals->kill(holder.pid(), QRX_SIG_TERM), 0);
    // sig_term() frees the segment, signs off and then exits with 0, which is why DELR is awaited
    // before DREGP.
    Outcome end = finish(holder);
    EXPECT_EQ(end.status, 0);
    ASSERT_TRUE(daemon.waitForOutput("CMD DELR", 10s)) << commands();
    EXPECT_TRUE(daemon.waitForOutput("CMD DREGP", 10s)) << commands();
    // The search starts at DELR because the earlier REGR line holds the same alias text and would
    // match by itself.
    EXPECT_TRUE(contains(commands().substr(commands().find("CMD DELR")), "alias=BASETABLE appendix="));
    EXPECT_TRUE(contains(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"), "Terminating now."));

    // Nobody maps the segment any more: it is gone.
    QRXOSNamedSharedMemory after;
    EXPECT_EQ(after.open(segmentName.c_str()), nullptr);
    EXPECT_EQ(after.getLastError(), 506);
}

TEST_F(Holder, OnlyTheTwoFormsOfTheCommandLineCount) {
    struct Case {
        std::vector<std::string> args;
        bool prints;
        const char* logLevel;  // sent with value id 12
    };
    // main() compares two characters of the option and looks at one of the level: "-Lx" counts as
    // "-L", and "4x" gives '4' - '0' = 4. "-D" with a second word has argc 3 and fits neither
    // form, so nothing is printed and the system data's level 2 is sent.
    const Case cases[] = {
        {{"-L", "7"}, true, "arg=2 "},  // not a level: the system data's
        {{"-L", "3"}, true, "arg=3 "},
        {{"-Lx", "4x"}, true, "arg=4 "},
        {{"-D", "more"}, false, "arg=2 "},
        {{}, false, "arg=2 "},
    };
    for (const Case& c : cases) {
        startDaemon();
        Child holder = startHolder(c.args);
        ASSERT_TRUE(daemon.waitForOutput("CMD READY", 30s)) << daemon.output();
        // The level is sent before the ready report, so VALSET is already in the output once READY
        // has been seen.
        std::string valset = commands().substr(commands().find("CMD VALSET"));
        // Cut to this one line, so that an "arg=" of another command cannot satisfy the check. The
        // blank after the digit in the expected text rules out longer numbers.
        valset = valset.substr(0, valset.find('\n'));
        EXPECT_TRUE(contains(valset, c.logLevel) && contains(valset, "qid=12")) << valset;
        // The step's line follows the ready report.
        if (c.prints) { EXPECT_TRUE(holder.waitForOutput("QRXDSendReady()  Rc = 0\n", 10s)); }
        // SIGKILL skips sig_term(), so the holder ends without freeing or signing off. Both
        // processes are reaped before the next round starts a daemon with a fresh script.
        holder.kill(SIGKILL);
        finish(holder);
        EXPECT_EQ(holder.output(), c.prints ? allStepsDone() : "") << holder.output();
        daemon.kill(SIGKILL);
        finish(daemon);
    }
}

TEST_F(Holder, LoadRefusedBecauseTheManagerIsNotStartedEndsWithoutSignOff) {
    // Stopped only now, because SetUp() needed the manager to fill the database.
    ASSERT_EQ(rdx::fault::setManagerStopped(true), 0);
    startDaemon();
    Child holder = startHolder({"-D"});
    Outcome r = finish(holder);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(r.out, "BTLoadSMI()  Rc = 12\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "BTSetWksAndDomain()")) << r.out;
    EXPECT_TRUE(contains(diag(), "QRX2022E: Loading the control tables failed with result 12 (codes 638 -1032 0 0 0 0)."))
        << diag();
    // A failed load returns -1 directly instead of going through signoffAndEnd(), so no sign-off
    // reaches the daemon.
    EXPECT_FALSE(contains(commands(), "CMD DREGP")) << commands();
}

TEST_F(Holder, FailedInstanceNameQueryEndsWithZeroAfterTheSignOff) {
    startDaemon("on QUERY 5\n  reply rc=8\n");
    Child holder = startHolder({"-D"});
    Outcome r = finish(holder);
    // The refused query leaves a reason in qrxdapi_reason, and main() then returns
    // signoffAndEnd(), which is 0 when the sign-off succeeds. The query is not wrapped in step(),
    // so it prints no line of its own.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "BTLoadSMI()  Rc = 0\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "BTSetWksAndDomain()")) << r.out;
    EXPECT_TRUE(daemon.waitForOutput("CMD DREGP", 10s)) << commands();
    EXPECT_FALSE(contains(commands(), "CMD READY"));
}

TEST_F(Holder, RefusedSignOnIsLoggedWith2037) {
    startDaemon("on REGP\n  reply rc=907\n");
    Child holder = startHolder({"-D"});
    Outcome r = finish(holder);
    EXPECT_EQ(r.status, 255);
    // Two numbers for one refusal: the call returns 8, while the daemon's 907 arrives in
    // qrxdapi_reason and goes into the logged message.
    EXPECT_TRUE(contains(r.out, "QRXDSignon('tabload')  Rc = 8\n")) << r.out;
    EXPECT_TRUE(contains(diag(), "QRX2037E: Signing on to the daemon failed with result 907.")) << diag();
}

TEST_F(Holder, WithoutADaemonBothToolsEndWithMinusOne) {
    Child holder = startHolder({"-D"});
    Outcome r = finish(holder);
    EXPECT_EQ(r.status, 255);
    // main() returns at its first step, so this line is the entire output.
    EXPECT_EQ(r.out, "QRXDOpen()  Rc = 8\n");
    EXPECT_EQ(runTool("tablstop").status, 255);
}

TEST_F(Holder, StopToolSucceedsWhenNoHolderRuns) {
    startDaemon();
    // The script has no holder signed on; the tool's result depends on the daemon's answer to
    // SIGINST, not on a process having ended.
    EXPECT_EQ(runTool("tablstop").status, 0);
    EXPECT_TRUE(contains(commands(), "CMD SIGINST")) << commands();
}

}  // namespace
