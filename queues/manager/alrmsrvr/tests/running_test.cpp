// The alarm command server in a running instance, started by the daemon before
// queue management: a requester's put into a queue with a program alarm and an
// event alarm runs the program with the alarm and queue names, and wakes a
// second requester waiting on the event semaphore, which gets the message.
#include "../../qserverm/tests/qmgtrun.h"
#include "alarmrun.h"
#include "qmanager/qmgtbuf.h"

namespace {

using namespace qmgtrun;

class AlarmRoad : public qmgtrun::QueueManagement {
protected:
    zibol::test::RunningOptions options() override {
        zibol::test::RunningOptions o = QueueManagement::options();
        o.processes.push_back({"alrmcli", zibol::test::kSignOnOnly, "", ""});
        return o;
    }
    void SetUp() override {
        probeLog = alarmrun::useTreeWithProbe(inst, &realPath);
        QueueManagement::SetUp();
    }
    void TearDown() override {
        QueueManagement::TearDown();
        setenv("QRX_PATH", realPath.c_str(), 1);
    }
    std::string probeLog, realPath;
};

TEST_F(AlarmRoad, PutIntoAQueueWithAlarmsRunsTheProgramAndWakesTheWaitingRequester) {
    ASSERT_EQ(RunningInstance::pidsOf("alrmsrvr").size(), 1u) << running.daemonLog();
    {
        alarmrun::LineClient writer("alarm_client");
        ASSERT_EQ(writer.run("open alrmcli"), "open rc=0");
        ASSERT_EQ(writer.run("define PRGALARM alarmprb 1 - ALARMQ"), "define rc=0");
        ASSERT_EQ(writer.run("define EVTALARM - 0 ALARMQ ALARMQ"), "define rc=0");
    }
    // Request processors read the queues with alarms at their start.
    qmgtrun::Client* sender = client();
    qmgtrun::Client* waiter = client();
    ASSERT_EQ(field(sender->run("attach T1"), "rc"), "0");
    ASSERT_EQ(field(waiter->run("attach T2"), "rc"), "0");
    ASSERT_EQ(waiter->run("event ALARMQ"), "event rc=0");
    EXPECT_EQ(waiter->run("event-wait 0"), "event-wait rc=121");

    waiter->child().send("event-wait 60000");
    const long long before = zibol::test::nowMs();
    const std::string put = sender->request("T1", QMGT_PUT, {{"queues", "ALARMQ"}, {"text", qmgtrun::kMt103}});
    ASSERT_EQ(field(put, "rc"), "0") << put;
    const std::string mrn = field(put, "mrn");

    ASSERT_TRUE(waitUntil([&] { return alarmrun::probeRecords(probeLog).size() >= 2; }, 30s)) << running.daemonLog();
    const long long ran = zibol::test::nowMs() - before;
    RecordProperty("milliseconds_from_put_to_program", std::to_string(ran));
    const std::vector<std::string> records = alarmrun::probeRecords(probeLog);
    const std::string serverPid = std::to_string(RunningInstance::pidsOf("alrmsrvr").at(0));
    EXPECT_NE(records[0].find(" start [PRGALARM] [ALARMQ] ppid=" + serverPid), std::string::npos) << records[0];

    ASSERT_TRUE(waiter->child().waitForOutput("event-wait rc=0", 30s)) << waiter->child().output();
    const std::string got = waiter->request("T2", QMGT_GETNEXT, {{"queues", "ALARMQ"}});
    EXPECT_EQ(field(got, "rc"), "0") << got;
    EXPECT_EQ(field(got, "mrn"), mrn) << got;
}

}  // namespace
