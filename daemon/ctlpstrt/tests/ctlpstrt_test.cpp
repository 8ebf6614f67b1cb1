// The control start and stop processes against the scripted stand-in daemon:
// the lasting objects while ctlpstrt runs, a second ctlpstrt refused, the end
// on signal 15, and the database manager check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kobj/kobj.h"
#include "osfacet/kernelobj.h"
#include "osfacet/signals.h"
#include "rdx/fault.h"
#include "rdx/instance.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

namespace {

std::string installed(const std::string& relative) {
    const char* path = std::getenv("QRX_PATH");
    return std::string(path ? path : ".") + "/" + relative;
}

using zibol::test::slurp;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Outcome {
    int status = -1;  // exit status; -1 when it did not end in time
    std::string out;
};

Outcome finish(Child& child, std::chrono::milliseconds timeout = 30s) {
    Outcome r;
    int status = 0;
    if (child.wait(timeout, &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = child.output();
    return r;
}

class ControlStart : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        counterName = inst.prefix() + "/zarucountermem";
        portName = inst.prefix() + "/comportsem1";
    }
    void TearDown() override {
        rdx::fault::setManagerStopped(false);
        rdx::fault::clearCallResult(rdx::fault::Call::StartManager);
    }

    // The object names in the order they are asked for: ctlpstrt's segment, the
    // logging library's counter segment and semaphore at the first record, then
    // ctlpstrt's semaphore; as often as ctlpstrt is started.
    void startDaemon(int starts = 1) {
        std::string script;
        for (int i = 0; i < starts; ++i)
            script += "on REGR\n  reply text=" + counterName + "\non REGR\n  reply text=" + counterName +
                      "\non REGR\n  reply text=" + inst.prefix() + "/zarucountersem\non REGR\n  reply text=" +
                      portName + "\n";
        script += "quiet QUERY\n";
        std::string path = inst.root() + "/daemon.script";
        std::ofstream(path) << script;
        daemon = Child(helperPath("fake_daemon"), {path});
        ASSERT_TRUE(daemon.waitForOutput("READY", 10s)) << daemon.output();
    }
    static Child start(const std::string& program) { return Child(installed("bin/" + program), {}); }
    std::string baseTrace() const { return slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    std::string diag() const { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    std::string commands() { return daemon.output(); }
    bool objectsExist() const {
        QRXOSNamedSharedMemory counter;
        QRXOSResourceSema port;
        bool both = counter.open(counterName.c_str()) != nullptr && port.open(portName.c_str()) == 0;
        counter.close();
        port.close();
        return both;
    }
    bool objectsGone() const {
        QRXOSNamedSharedMemory counter;
        QRXOSResourceSema port;
        return counter.open(counterName.c_str()) == nullptr && counter.getLastError() == 506 &&
               port.open(portName.c_str()) != 0;
    }

    std::string counterName, portName;
    Child daemon;
};

TEST_F(ControlStart, HoldsItsObjectsUntilSignal15) {
    startDaemon(2);
    Child first = start("ctlpstrt");
    ASSERT_TRUE(daemon.waitForOutput("CMD READY", 30s)) << commands();
    EXPECT_TRUE(contains(commands(), "alias=ZARU_COUNTER_MEM appendix= target= arg=0 args= value=0 flag=0 regflags=3"));
    EXPECT_TRUE(contains(commands(), "alias=COM_PORT_SEM1 appendix= target= arg=0 args= value=0 flag=0 regflags=3"));
    EXPECT_TRUE(objectsExist());
    {
        // The counter segment has its five bytes.
        kobj::SharedMemory counter;
        ASSERT_EQ(counter.open(counterName.c_str()), kobj::Rc::Ok);
        EXPECT_EQ(counter.size(), 5u);
    }
    EXPECT_TRUE(contains(baseTrace(), "Named Shared Memory " + counterName + " created")) << baseTrace();
    EXPECT_TRUE(contains(baseTrace(), "Semaphore " + portName + " created"));
    // Written after the ready report.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return contains(diag(), "Program 'qrxcipcs' started"); }, 10s))
        << diag();

    // A second one finds the segment there, signs off and ends with 12.
    Child second = start("ctlpstrt");
    Outcome refused = finish(second);
    EXPECT_EQ(refused.status, 12);
    EXPECT_TRUE(contains(diag(), "Program 'ctlpstrt' start failed. (" + counterName + ")")) << diag();
    EXPECT_TRUE(daemon.waitForOutput("CMD DREGP", 10s)) << commands();
    EXPECT_TRUE(objectsExist());

    Child stop = start("ctlpstop");
    Outcome stopped = finish(stop);
    EXPECT_EQ(stopped.status, 0);
    // The logging library's signal to the consoles is a SIGINST too: wait for the stop's own.
    ASSERT_TRUE(daemon.waitForOutput("target=ctlpstrt", 10s)) << commands();
    EXPECT_TRUE(contains(baseTrace(), "Stop program 'qrxsipcs' started"));
    // What the daemon does on SIGINST: signal 15 to the control start process.
    ASSERT_EQ(localSignals->kill(first.pid(), QRX_SIG_TERM), 0);
    EXPECT_EQ(finish(first).status, 0);
    EXPECT_TRUE(contains(baseTrace(), "Semaphore " + portName + " removed")) << baseTrace();
    EXPECT_TRUE(objectsGone());
}

using zibol::test::count;

// Processes that write log records keep the counter segment mapped; when the
// control start process was killed, the next one takes the name over instead
// of failing on the segment they still hold, and they move to the new one.
// The state of a process from /proc: 'Z' for a zombie, 0 when there is none.
char processState(int pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Also when the killed one still stands unreaped (its parent, a daemon that
// died, no longer reaps it): the kernel calls it alive, but it has ended.
TEST_F(ControlStart, AStartAfterAKilledOneTakesOverTheCounterThatWritersStillMap) {
    for (const bool reaped : {true, false}) {
        SCOPED_TRACE(reaped ? "reaped" : "not reaped");
        startDaemon(2);
        Child first = start("ctlpstrt");
        ASSERT_TRUE(daemon.waitForOutput("CMD READY", 30s)) << commands();
        QRXOSNamedSharedMemory kept;  // as a writer of records keeps it
        ASSERT_NE(kept.open(counterName.c_str()), nullptr);
        first.kill(SIGKILL);
        if (reaped) ASSERT_TRUE(first.wait(10s));
        else ASSERT_TRUE(zibol::test::waitUntil([&] { return processState(first.pid()) == 'Z'; }, 10s));

        Child second = start("ctlpstrt");
        EXPECT_TRUE(zibol::test::waitUntil([&] { return count(commands(), "CMD READY") == 2; }, 30s)) << commands();
        EXPECT_TRUE(kept.replaced());
        EXPECT_FALSE(contains(diag(), "Program 'ctlpstrt' start failed.")) << diag();
        kept.close();
        ASSERT_EQ(localSignals->kill(second.pid(), QRX_SIG_TERM), 0);
        EXPECT_EQ(finish(second).status, 0);
        EXPECT_TRUE(objectsGone());
        first.wait(10s);
        daemon.kill(SIGKILL);
        daemon.wait(10s);
    }
}

struct ManagerCase {
    const char* what;
    int32_t startAnswer;  // 0: the manager starts
    int status;
    std::vector<const char*> logged;
    std::vector<const char*> notLogged;
};

TEST_F(ControlStart, StartsTheDatabaseManagerWhenItIsNotStarted) {
    const ManagerCase cases[] = {
        {"manager starts", 0, 0, {"Trying to start the DBM...", "DBM started"}, {"Start of DBM returned"}},
        {"manager runs already", -1026, 0, {"Trying to start the DBM...", "DBM started"}, {"Start of DBM returned"}},
        {"start fails",
         -1,
         12,
         {"Trying to start the DBM...", "Start of DBM returned sqlcode = -1, checking again...",
          "Start of DBM failed. sqlcode = -1032"},
         {"DBM started"}},
    };
    for (const ManagerCase& c : cases) {
        ASSERT_EQ(rdx::fault::setManagerStopped(true), 0);
        if (c.startAnswer != 0) {
            ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::StartManager, c.startAnswer, 1), 0);
        }
        const size_t traceStart = baseTrace().size(), diagStart = diag().size();
        startDaemon();
        Child process = start("ctlpstrt");
        if (c.status == 0) {
            EXPECT_TRUE(daemon.waitForOutput("CMD READY", 30s)) << c.what << commands();
            process.kill(SIGKILL);
            finish(process);
        } else {
            EXPECT_EQ(finish(process).status, c.status) << c.what;
            EXPECT_TRUE(daemon.waitForOutput("CMD DREGP", 10s)) << c.what;
            EXPECT_FALSE(contains(commands(), "CMD READY")) << c.what;
        }
        std::string written = baseTrace().substr(traceStart) + diag().substr(diagStart);
        for (const char* text : c.logged) EXPECT_TRUE(contains(written, text)) << c.what << ": " << text;
        for (const char* text : c.notLogged) EXPECT_FALSE(contains(written, text)) << c.what << ": " << text;
        daemon.kill(SIGKILL);
        finish(daemon);
        rdx::fault::clearCallResult(rdx::fault::Call::StartManager);
    }
    // The first start left the manager running.
    rdx::fault::setManagerStopped(false);
    EXPECT_EQ(rdx::queryDatabaseConfig("QRXCNTRL", nullptr), 0);
}

TEST_F(ControlStart, ControlDatabaseThatDoesNotAnswerEndsTheStart) {
    startDaemon();
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::QueryDatabaseConfig, -902, 1), 0);
    Child process = start("ctlpstrt");
    EXPECT_EQ(finish(process).status, 12);
    EXPECT_TRUE(contains(diag(), "Problem with the DBM. Could not get status. sqlcode = -902")) << diag();
    EXPECT_TRUE(daemon.waitForOutput("CMD DREGP", 10s));
    EXPECT_TRUE(objectsGone());
    rdx::fault::clearCallResult(rdx::fault::Call::QueryDatabaseConfig);
}

TEST_F(ControlStart, WithoutADaemonBothEndWith12) {
    Child process = start("ctlpstrt");
    EXPECT_EQ(finish(process).status, 12);
    EXPECT_TRUE(contains(baseTrace(), "QRXDOpen failed (rc=8, rs=900)")) << baseTrace();
    Child stop = start("ctlpstop");
    EXPECT_EQ(finish(stop).status, 12);
}

TEST_F(ControlStart, StopWithoutARunningControlStartSucceeds) {
    startDaemon();
    Child stop = start("ctlpstop");
    EXPECT_EQ(finish(stop).status, 0);
    EXPECT_TRUE(daemon.waitForOutput("CMD DREGP", 10s));
    EXPECT_TRUE(contains(commands(), "CMD SIGINST"));
}

}  // namespace
