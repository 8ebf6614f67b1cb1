// The control table holder in a running instance: the daemon starts ctlpstrt and
// tabload from the start list and stops them with the stop list; the daemon
// learns the log level of the system data, and the segment lives exactly as
// long as someone maps it.
#include "testsupport/daemontest.h"
#include "filldb.h"
#include "osfacet/kernelobj.h"
#include "rdx/fault.h"

namespace {

using zibol::test::Client;
using zibol::test::Proc;
using zibol::test::Settings;
using zibol::test::Step;
using namespace std::chrono_literals;

class StartedHolder : public zibol::test::DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        // The daemon gives its processes the configuration's database instance.
        setenv("RDXINSTANCE", "TESTDB", 1);
        holdertest::fillControlDatabase(inst.dataDir());
    }
    // The instance's start list ctlpstrt, tabload (with its arguments) and stop
    // list tablstop, ctlpstop; the daemon started on it.
    void startInstance(const std::string& holderArgs) {
        Settings s;
        s.extraIpc =
            "  SHAREDMEM[\"ZARU_COUNTER_MEM,zarucountermem\"] RESSEM[\"ZARU_COUNTER_SEM,zarucountersem\"]\n"
            "  RESSEM[\"COM_PORT_SEM1,comportsem1\"] SHAREDMEM[\"BASETABLE,basetable\"]";
        Proc ctlpstrt{"ctlpstrt", "S,N,R,99,0,N,T,10,K", "", "Control start process", program("ctlpstrt")};
        Proc tabload{"tabload", "S,N,R,99,0,N,T,10,K", holderArgs, "Control table holder", program("tabload")};
        Proc tablstop{"tablstop", "T,N,N,2,0,N,N,10,N", "", "Stop of the holder", program("tablstop")};
        Proc ctlpstop{"ctlpstop", "T,N,N,2,0,N,N,10,N", "", "Stop of the control start", program("ctlpstop")};
        Proc user{"R1", zibol::test::kSignOnOnly, "", ""};
        writeConfig({ctlpstrt, tabload, tablstop, ctlpstop, user}, s);
        // Short ticks: the stop entries' waits pass in tenths of a second.
        // The start entries end at their ready reports; their waits are the
        // longest the entry holds (99 ticks) so that a busy machine does not
        // run them out.
        setenv("QRXD_TICK_MS", "25", 1);
        startDaemon();
        unsetenv("QRXD_TICK_MS");
        op = client();
    }
    std::string diag() const { return zibol::test::slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    std::string objectName(const std::string& base) const { return inst.prefix() + "/" + base; }
    bool segmentGone() const {
        QRXOSNamedSharedMemory shm;
        return shm.open(objectName("basetable").c_str()) == nullptr && shm.getLastError() == 506;
    }

    Client op;
};

TEST_F(StartedHolder, StartListLoadsTheTablesAndStopListEndsTheHolders) {
    startInstance("-D");
    ASSERT_EQ(op.step("start", 60s).rc, 0) << diag();
    // tabload -D printed every step (its standard output is the daemon's).
    ASSERT_TRUE(daemon.waitForOutput("QRXDSendReady()  Rc = 0\n", 10s)) << daemon.output();
    const std::string out = daemon.output();
    size_t at = out.find("QRXDOpen()  Rc = 0\n");
    ASSERT_NE(at, std::string::npos) << out;
    for (const char* step : {"QRXDOpen()", "signal(SIGTERM)", "QRXDSignon('tabload')", "BTLoadSMI()",
                             "BTSetWksAndDomain()", "BTAccess()", "QRXDSetLogLevel()", "QRXDSendReady()"}) {
        std::string line = std::string(step) + "  Rc = 0\n";
        EXPECT_EQ(out.compare(at, line.size(), line), 0) << out.substr(at);
        at += line.size();
    }

    // The daemon holds the system data's levels; the system data the instance name.
    EXPECT_EQ(op.step("query 12").num, +smiset::sampleSet().sysdata.logLevel);  // a copy: unaligned field
    {
        QRXOSNamedSharedMemory shm;
        auto* base = static_cast<unsigned char*>(shm.open(objectName("basetable").c_str()));
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(reinterpret_cast<BTSysData*>(base + BT_TOC_OFFSET + BT_OFF_SYSDATA)->instanceName, "TESTZBL");
        shm.close();
    }
    // ctlpstrt's objects exist while it runs; a second ctlpstrt, which the
    // daemon did not start, is refused at its sign-on and ends with 12.
    {
        QRXOSNamedSharedMemory counter;
        QRXOSResourceSema port;
        EXPECT_NE(counter.open(objectName("zarucountermem").c_str()), nullptr);
        EXPECT_EQ(port.open(objectName("comportsem1").c_str()), 0);
        counter.close();
        port.close();
    }
    {
        zibol::test::Child second(program("ctlpstrt"), {});
        int status = 0;
        ASSERT_TRUE(second.wait(30s, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 12) << status;
        EXPECT_NE(daemonLog().find("Sign-on of PID " + std::to_string(second.pid()) + " as ctlpstrt refused"),
                  std::string::npos)
            << daemonLog();
    }

    // tablstop: the daemon sends signal 15 to tabload, which ends in order and
    // lets go of the segment's name.
    const int holder = op.step("query 1 tabload").num;
    ASSERT_GT(holder, 0);
    ASSERT_EQ(op.step("startprc tablstop -").rc, 0);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !alive(holder); }, 20s));
    EXPECT_NE(zibol::test::slurp(inst.logDir() + "/Traces/Base/qrxbase.trc").find("Terminating now."),
              std::string::npos);
    EXPECT_EQ(op.step("query 1 tabload").num, 0);
    Client user = client();
    ASSERT_EQ(user.step("signon R1").rc, 0);
    EXPECT_EQ(user.step("getname BASETABLE - 1").rc, 0);  // no longer registered
    EXPECT_EQ(user.step("signoff").rc, 0);

    // The stop: ctlpstop ends ctlpstrt, whose objects go with it; once the
    // daemon too has let go of the control tables (it maps them since the
    // holder handed it the levels), the segment is gone.
    const int control = op.step("query 1 ctlpstrt").num;
    ASSERT_GT(control, 0);
    ASSERT_EQ(op.step("stop", 60s).rc, 0) << daemonLog();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !alive(control); }, 20s));
    EXPECT_NE(zibol::test::slurp(inst.logDir() + "/Traces/Base/qrxbase.trc")
                  .find("Semaphore " + objectName("comportsem1") + " removed"),
              std::string::npos);
    QRXOSNamedSharedMemory counter;
    EXPECT_EQ(counter.open(objectName("zarucountermem").c_str()), nullptr);
    // The daemon detaches at its next turn in IDLE (any command).
    EXPECT_EQ(op.step("query 4").text, "IDLE");
    EXPECT_TRUE(zibol::test::waitUntil([&] { return segmentGone(); }, 20s));
}

TEST_F(StartedHolder, LevelGivenWithMinusLReachesTheDaemonUnlessItIsNoLevel) {
    // The configuration's level is 3, the system data's 2.
    struct Case {
        const char* args;
        int level;
    };
    const Case cases[] = {{"-L 7", 2}, {"-L 4", 4}};
    for (const Case& c : cases) {
        startInstance(c.args);
        ASSERT_EQ(op.step("start", 60s).rc, 0) << diag();
        EXPECT_EQ(op.step("query 12").num, c.level) << c.args;
        EXPECT_TRUE(daemon.waitForOutput("QRXDSendReady()  Rc = 0\n", 10s)) << c.args;
        ASSERT_EQ(op.step("stop", 60s).rc, 0);
        op.child().kill(SIGKILL);
        daemon.kill(SIGKILL);
        daemon.wait(10s);
    }
}

TEST_F(StartedHolder, DatabaseManagerNotStartedIsStartedBeforeTheHolderLoads) {
    ASSERT_EQ(rdx::fault::setManagerStopped(true), 0);
    startInstance("-D");
    ASSERT_EQ(op.step("start", 60s).rc, 0) << diag();
    const std::string trace = zibol::test::slurp(inst.logDir() + "/Traces/Base/qrxbase.trc");
    EXPECT_NE(trace.find("Trying to start the DBM..."), std::string::npos) << trace;
    EXPECT_NE(trace.find("DBM started"), std::string::npos) << trace;
    EXPECT_EQ(op.step("query 12").num, +smiset::sampleSet().sysdata.logLevel);  // a copy: unaligned field
    EXPECT_EQ(rdx::queryDatabaseConfig("QRXCNTRL", nullptr), 0);
}

}  // namespace
