// The worker threads of both processes in a running instance: the parent
// takes what its start-up scan found in the send queues, the child what the
// queue manager's triggers announce, and the end of the parent ends the child
// through the termination message on the initiation queue. Then qvattch as a
// user runs it: two processes that move messages both ways and end together.
// The tests share one running instance; the end of queue management is in
// qmgtdown_test.cpp.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "guikit/guirun.h"
#include "qvattach/bzvmessage.h"
#include "qvattach/bzvtransaction.h"
#include "qvattach/bzvworker.h"
#include "qvlocal.h"

namespace {

using qvlocal::Api;
using qvlocal::childProcess;
using qvlocal::commandLine;
using qvlocal::f;
using qvlocal::programEnv;
using qvlocal::Qv;
using qvlocal::waitUntil;
using namespace std::chrono_literals;

const char* const kSendQueues = "ZVSendQName=QVSND1,QVSEM1,4,5\nZVSendQName=QVSND2,QVSEM2,0,5\n";

// The number of records of a message number in a log text.
int records(const std::string& text, int number) {
    const std::string mark = "=" + std::to_string(number) + ">";
    int n = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++n;
    return n;
}

class AttachmentWorker : public qvlocal::AttachmentLocalTest {};

TEST_F(AttachmentWorker, BothWorkersMoveMessagesAndEndTogether) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    putLocal("QVSND2", "first datagram");
    putLocal("QVSND2", "second datagram");
    Api* child = probe();
    const std::string c = child->run("startw 2 " + profile(kSendQueues, "C"));
    ASSERT_EQ(f(c, "rc"), "0") << c << log("C");
    Api* parent = probe();
    const std::string p = parent->run("startw 1 " + profile(kSendQueues));
    ASSERT_EQ(f(p, "rc"), "0") << p << log();
    EXPECT_EQ(f(parent->run("state"), "state"), "2");

    // The start-up scan released the send queue that holds messages.
    EXPECT_TRUE(waitUntil([&] { return messages("USEROUT") == 2; }, 30s)) << log();
    Qv qv;
    std::string body;
    // The local message is routed before its data message is committed: the count of both is awaited.
    int sent = 0;
    EXPECT_TRUE(waitUntil([&] {
        while (qv.take("VS1", &body)) ++sent;
        return sent == 2;
    }, 30s)) << sent;

    // A message that arrives in the receive queue is announced by its trigger.
    QVMD md;
    memcpy(md.Format, QVFMT_STRING, 8);
    qv.put("VR1", "from vexline", md);
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == 1; }, 30s)) << log("C");

    // The parent's end puts the termination message, which ends the child's wait.
    const std::string stopped = parent->run("stopw");
    EXPECT_EQ(f(stopped, "state"), "3") << stopped;
    EXPECT_TRUE(waitUntil([&] { return f(child->run("state"), "state") == "3"; }, 30s)) << log("C");
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4331); }, 10s));
}

// A reference record of the test's making in the reference queue: the
// request's message id as its correlation id, made seconds ago.
void putReference(Qv& qv, const std::string& request, const char* instance, uint32_t expected, uint32_t ageSeconds) {
    BzvRefRecord r{};
    memcpy(r.id, "REF ", 4);
    memcpy(r.version, "V1.0", 4);
    memcpy(r.instance, instance, strnlen(instance, sizeof r.instance));
    r.expected = expected;
    r.created = BZVOS::TimeBase(false) - ageSeconds;
    QVMD md;
    md.MsgType = QVMT_REQUEST;
    memcpy(md.MsgId, "LOCALMRN", 8);
    memcpy(md.CorrelId, request.data(), request.size());
    ASSERT_EQ(qv.put("REF", std::string(reinterpret_cast<const char*>(&r), sizeof r), md), 0);
}

// The requests from Vexline that the local side never answered leave their
// reference records behind: the child's scan removes those older than the
// keep time, and only those.
TEST_F(AttachmentWorker, TheChildsScanRemovesTheReferenceRecordsOfLongUnansweredRequests) {
    constexpr uint32_t kDay = 24 * 3600;
    const uint32_t keep = BzvReferenceKeepSeconds();
    Qv qv;
    putReference(qv, "UNANSWERED", "ZBLQV", 0, keep + kDay);
    putReference(qv, "RECENT", "ZBLQV", 0, keep - kDay);
    // An outbound request's record waits for the partner's reply.
    putReference(qv, "OUTBOUND", "ZBLQV", BZV_KIND_REPLY, keep + kDay);
    putReference(qv, "OTHERS", "OTHER", 0, keep + kDay);
    Api* child = probe();
    const std::string c = child->run("startw 2 " + profile(kSendQueues, "C"));
    ASSERT_EQ(f(c, "rc"), "0") << c << log("C");
    const std::string text = logWith("=4343>", "C");
    EXPECT_EQ(records(text, 4971), 1) << text;
    unsigned char unanswered[24] = {};
    memcpy(unanswered, "UNANSWERED", 10);
    EXPECT_NE(text.find("QRX4971I: The reference record of the request " + BzvMessage::HexId(unanswered) + ","),
              std::string::npos)
        << text;
    std::vector<std::string> left;
    std::string body;
    QVMD md;
    while (qv.take("REF", &body, &md))
        left.emplace_back(reinterpret_cast<const char*>(md.CorrelId), strnlen(reinterpret_cast<const char*>(md.CorrelId), 24));
    EXPECT_EQ(left, (std::vector<std::string>{"RECENT", "OUTBOUND", "OTHERS"}));
}

// No alarm definition ties the send queues of the tests' instance to their
// semaphores, so a message that arrives while the parent runs wakes nothing:
// with the recovery switch on, the scan that follows the parent's idle waits
// finds it.
TEST_F(AttachmentWorker, WithTheRecoverySwitchTheIdleScanFindsAMessageThatNoAlarmAnnounces) {
    const std::string path = profile(kSendQueues);
    std::string text = apirun::slurp(path);
    const std::string link = "ConvExitName=CNV\n";
    ASSERT_NE(text.find(link), std::string::npos);
    text.replace(text.find(link), link.size(), link + "ZVPIIRecovery=Y\n");
    std::ofstream(path) << text;
    Api* parent = probe({"QVATTCH_IDLE_WAIT_MS=100"});
    const std::string p = parent->run("startw 1 " + path);
    ASSERT_EQ(f(p, "rc"), "0") << p << log();
    // The start-up scan is over and the parent waits for its semaphores.
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4303); }, 30s)) << log();
    putLocal("QVSND2", "came while it ran");
    Qv qv;
    std::string body;
    EXPECT_TRUE(waitUntil([&] { return qv.take("VS1", &body); }, 30s)) << log();
    EXPECT_NE(body.find("came while it ran"), std::string::npos) << body;
    const std::string stopped = parent->run("stopw");
    EXPECT_EQ(f(stopped, "state"), "3") << stopped;
}

TEST_F(AttachmentWorker, TheProgramRunsBothProcessesAndEndsThemOnSigterm) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    putLocal("QVSND2", "leaves at the start");
    std::vector<std::string> env = accountEnv;
    env.push_back("ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls");
    env.push_back("QRX_EVENTLOG_FILE=" + dir + "/events");
    zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"), {"-F", profile(kSendQueues), "-D", "4"}, env);
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4222); }, 20s)) << log() << apirun::slurp(dir + "/events");
    EXPECT_TRUE(waitUntil([&] { return messages("USEROUT") == 1; }, 30s)) << log();
    Qv qv;
    QVMD md;
    memcpy(md.Format, QVFMT_STRING, 8);
    qv.put("VR1", "arrives while it runs", md);
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == 1; }, 30s)) << log();
    // The child's command line carries its type and the number of the password pipe, never the password.
    const int child = childProcess(dir);
    ASSERT_GT(child, 0);
    EXPECT_NE(commandLine(child).find("-P "), std::string::npos) << commandLine(child);
    EXPECT_EQ(commandLine(child).find(qvlocal::kQvPw), std::string::npos) << commandLine(child);
    EXPECT_NE(log().find("ZV2QV"), std::string::npos);
    EXPECT_NE(log().find("QV2ZV"), std::string::npos);

    program.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(program.wait(60s, &status)) << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log();
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(child); }, 30s));
    const std::string text = logWith("Vexline->ZIBOL: taken");
    EXPECT_NE(text.find("ZIBOL->Vexline: taken 1, moved 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Vexline->ZIBOL: taken 1, moved 1"), std::string::npos) << text;
}

TEST_F(AttachmentWorker, TheParentEndsOnlyOnceTheChildHasLoggedItsCounters) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    std::vector<std::string> env = programEnv(accountEnv, dir);
    // The child stops before its takedown, which logs its counters.
    env.push_back("QVATTCH_TEST_HOLD_AT=child-takedown");
    zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"), {"-F", profile(kSendQueues), "-D", "4"}, env);
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4222); }, 20s)) << log() << apirun::slurp(dir + "/events");
    int child = 0;
    ASSERT_TRUE(waitUntil([&] { return (child = childProcess(dir)) != 0; }, 20s)) << log();
    program.kill(SIGTERM);
    ASSERT_TRUE(program.waitForOutput("held child-takedown", 30s)) << program.output() << log();
    // The parent waits for the child's answer, which comes after the takedown.
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4205); }, 10s)) << log();
    EXPECT_TRUE(apirun::alive(program.pid()));
    EXPECT_FALSE(logged(log(), 4207)) << log();
    program.send("go");
    int status = -1;
    ASSERT_TRUE(program.wait(60s, &status)) << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log();
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(child); }, 30s));
    // The parent's log server wrote the child's last records before it ended.
    const std::string text = log();
    const size_t counters = text.find("Vexline->ZIBOL: taken 0");
    ASSERT_NE(counters, std::string::npos) << text << apirun::slurp(dir + "/events");
    EXPECT_LT(counters, text.find("=4207>")) << text;
    EXPECT_FALSE(logged(text, 4206)) << text;
}

// A killed parent takes its log server along: the child goes on to the end of
// the transfers it has begun, logs each to the same log, and ends at once; a
// restart meanwhile waits for it instead of running a second child beside it.
TEST_F(AttachmentWorker, TheChildOfAKilledParentLogsWhatItDeliversAndARestartWaitsForIt) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    const std::string path = profile(kSendQueues);
    std::vector<std::string> env = programEnv(accountEnv, dir);
    const std::vector<std::string> restartEnv = env;
    // The orphan stops once it has seen its parent gone, before it ends its worker.
    env.push_back("QVATTCH_TEST_HOLD_AT=parent-gone");
    zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"), {"-F", path, "-D", "3"}, env);
    // Both processes run.
    ASSERT_TRUE(waitUntil([&] { return records(log(), 4222) == 2; }, 20s)) << log() << apirun::slurp(dir + "/events");
    const int child = childProcess(dir);
    ASSERT_GT(child, 0);

    program.kill(SIGKILL);
    ASSERT_TRUE(program.wait(30s));
    // The child sees the end of its parent at once (not at its next look) and
    // writes to the log itself.
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4342); }, 20s)) << log();
    ASSERT_TRUE(apirun::alive(child));
    constexpr int kOrphaned = 5;
    Qv qv;
    QVMD md;
    memcpy(md.Format, QVFMT_STRING, 8);
    for (int i = 0; i < kOrphaned; ++i) qv.put("VR1", "to the orphan " + std::to_string(i), md);
    ASSERT_TRUE(waitUntil([&] { return messages("USERIN") == kOrphaned; }, 30s)) << log();
    // Every transfer of the orphan is in the log, after the parent's end (the
    // record of a transfer follows the route of its message).
    auto afterKill = [&] {
        const std::string text = log();
        return text.substr(text.find("=4342>"));
    };
    EXPECT_TRUE(waitUntil([&] { return records(afterKill(), 4941) == kOrphaned; }, 20s)) << afterKill();
    EXPECT_EQ(records(afterKill(), 4933), kOrphaned) << afterKill();

    // A restart while the orphan lives waits for it.
    zibol::test::Child again(zibol::test::RunningInstance::program("qvattch"), {"-F", path, "-D", "3"}, restartEnv);
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4264); }, 20s)) << log() << apirun::slurp(dir + "/events");
    EXPECT_EQ(records(log(), 4222), 2) << log();
    program.send("go");
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(child); }, 20s)) << log();
    // The restart comes up once it has gone, and its child is not ended by the
    // termination message that the orphan left for its own worker.
    ASSERT_TRUE(waitUntil([&] { return records(log(), 4222) == 4; }, 30s)) << log() << apirun::slurp(dir + "/events");
    qv.put("VR1", "to the restart", md);
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == kOrphaned + 1; }, 30s)) << log();
    EXPECT_FALSE(logged(log(), 4265)) << log();
    again.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(again.wait(60s, &status)) << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log();
}

TEST_F(AttachmentWorker, AQuiescingQueueManagerEndsBothProcessesInOrder) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    std::vector<std::string> env = accountEnv;
    env.push_back("ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls");
    env.push_back("QRX_EVENTLOG_FILE=" + dir + "/events");
    zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"), {"-F", profile(kSendQueues), "-D", "4"}, env);
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4222); }, 20s)) << log() << apirun::slurp(dir + "/events");
    Qv qv;
    QVMD md;
    memcpy(md.Format, QVFMT_STRING, 8);
    qv.put("VR1", "before the quiesce", md);
    ASSERT_TRUE(waitUntil([&] { return messages("USERIN") == 1; }, 30s)) << log();

    const auto asked = std::chrono::steady_clock::now();
    int status = -1;
    EXPECT_EQ(qm->admin("quiesce", &status).substr(0, 2), "OK");
    ASSERT_TRUE(program.wait(60s, &status)) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    const std::string text = log();
    // Both ends with their counters. The two processes write through the log
    // server, which may take the lines of the two ends in either order.
    const size_t child = text.find("Vexline->ZIBOL: taken 1, moved 1");
    const size_t parent = text.find("ZIBOL->Vexline: taken 0");
    ASSERT_NE(child, std::string::npos) << text;
    ASSERT_NE(parent, std::string::npos) << text;
    EXPECT_EQ(messages("USERIN"), 1);
}

TEST_F(AttachmentWorker, WithoutAPasswordTheLogonDialogAsksAndCancelEndsWith255) {
    std::string text = apirun::slurp(profile(kSendQueues));
    text.erase(text.find("ZBLPwd="), std::string("ZBLPwd=").size() + std::strlen(qvlocal::kQvPw) + 1);
    std::ofstream(dir + "/P.ATN") << text;
    const std::string shot = dir + "/logon.png";
    auto r = guitest::runGui(zibol::test::RunningInstance::program("qvattch"), {"-F", dir + "/P.ATN"}, dir, "logon",
                             "expect dialog 258\nexpect title 258 \"ZIBOL QVI Attachment Logon\"\n"
                             "expect text 258 259 \"qvuser\"\nscreenshot 258 \"" + shot + "\"\nclick 258 2\n"
                             "expect closed 258\n",
                             programEnv(accountEnv, dir));
    EXPECT_EQ(r.status, 255) << r.transcript << r.output << log();
    EXPECT_TRUE(logged(log(), 4580) || r.output.find("4580") != std::string::npos) << r.output << log();
    EXPECT_EQ(guitest::readText(shot).substr(1, 3), "PNG");
    EXPECT_EQ(childProcess(dir), 0) << "no child was started";
}

TEST_F(AttachmentWorker, SigintAsksNoRunsOnAndYesEndsBothWithTheirCounters) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    const std::string shot = dir + "/termination.png";
    auto p = guitest::startGui(zibol::test::RunningInstance::program("qvattch"), {"-F", profile(kSendQueues)}, dir,
                               "termination",
                               "expect dialog 257\nexpect title 257 \"ZIBOL QVI Attachment Termination\"\n"
                               "screenshot 257 \"" + shot + "\"\nclick 257 2\nexpect closed 257\n"
                               "expect dialog 257\nclick 257 1\nexpect closed 257\n",
                               programEnv(accountEnv, dir));
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4222); }, 20s)) << log() << p.child.output();
    int child = 0;
    ASSERT_TRUE(waitUntil([&] { return (child = childProcess(dir)) != 0; }, 20s));
    p.child.kill(SIGINT);
    ASSERT_TRUE(waitUntil([&] { return p.transcript().find("expect closed 257") != std::string::npos; }, 30s))
        << p.transcript();
    // NO: both run on and move what comes.
    Qv qv;
    QVMD md;
    memcpy(md.Format, QVFMT_STRING, 8);
    qv.put("VR1", "after the question", md);
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == 1; }, 30s)) << log();
    EXPECT_TRUE(apirun::alive(child));
    EXPECT_TRUE(apirun::alive(p.child.pid()));
    // YES: the child ends through the termination message, then the parent.
    p.child.kill(SIGINT);
    auto r = guitest::finishGui(p, 60s);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output << log();
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(child); }, 30s));
    const std::string text = logWith("Vexline->ZIBOL: taken");
    EXPECT_NE(text.find("Vexline->ZIBOL: taken 1, moved 1"), std::string::npos) << text;
    EXPECT_NE(text.find("ZIBOL->Vexline: taken 0"), std::string::npos) << text;
    EXPECT_EQ(guitest::readText(shot).substr(1, 3), "PNG");
}

// What a service sends to $NOTIFY_SOCKET, read as systemd does.
class Notifications {
public:
    explicit Notifications(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Notifications() { close(fd_); }
    // All received so far, one notification a line group.
    const std::string& all() {
        char buf[1024];
        for (ssize_t n; (n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) seen_ += std::string(buf, n) + "\n--\n";
        return seen_;
    }

private:
    int fd_ = -1;
    std::string seen_;
};

TEST_F(AttachmentWorker, AsAServiceItStartsMovesAMessageEachWayAndStopsOnSystemdsStop) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    Notifications notify(dir + "/notify");
    std::filesystem::create_directories(dir + "/units");
    std::vector<std::string> env = programEnv(accountEnv, dir);
    for (const std::string& e : {"NOTIFY_SOCKET=" + dir + "/notify", "QRX_UNIT_DIR=" + dir + "/units",
                                 std::string("QRX_SYSTEMCTL=")})
        env.push_back(e);
    putLocal("QVSND2", "to vexline from the service");
    // As the unit's ExecStart line starts it.
    zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"),
                               {"-B", "-F", profile(kSendQueues), "-D", "4"}, env);
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4222); }, 20s)) << log() << apirun::slurp(dir + "/events")
                                                                     << program.output();
    EXPECT_TRUE(waitUntil([&] { return notify.all().find("READY=1") != std::string::npos; }, 10s)) << notify.all();
    int child = 0;
    ASSERT_TRUE(waitUntil([&] { return (child = childProcess(dir)) != 0; }, 20s)) << log();

    // The start-up scan finds the local message.
    EXPECT_TRUE(waitUntil([&] { return messages("USEROUT") == 1; }, 30s)) << log();
    Qv qv;
    std::string body;
    EXPECT_TRUE(waitUntil([&] { return qv.take("VS1", &body); }, 30s)) << log();
    EXPECT_NE(body.find("to vexline from the service"), std::string::npos) << body;
    QVMD md;
    memcpy(md.Format, QVFMT_STRING, 8);
    qv.put("VR1", "from vexline to the service", md);
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == 1; }, 30s)) << log();

    // systemd's stop is SIGTERM: no question, both end with their counters.
    program.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(program.wait(60s, &status)) << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log();
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(child); }, 30s));
    const std::string text = logWith("Vexline->ZIBOL: taken");
    EXPECT_NE(text.find("ZIBOL->Vexline: taken 1, moved 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Vexline->ZIBOL: taken 1, moved 1"), std::string::npos) << text;
    const std::string& n = notify.all();
    const size_t ready = n.find("READY=1"), stopping = n.find("STOPPING=1"), stopped = n.find("SERVICE_STOPPED");
    EXPECT_NE(stopping, std::string::npos) << n;
    EXPECT_NE(stopped, std::string::npos) << n;
    EXPECT_LT(ready, stopping) << n;
    EXPECT_LT(stopping, stopped) << n;
    // A service has no console: no statistics table.
    EXPECT_EQ(program.output().find("Received messages"), std::string::npos) << program.output();
}

// The texts of the stored rows of a queue.
std::vector<std::string> texts(const std::string& queueName) {
    std::vector<std::string> out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) return out;
    rdx::Statement st(c, "SELECT MSGTEXTLG FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    st.bindVarchar(1, queueName);
    if (st.open() == 0) {
        while (st.fetch() == 0) {
            std::string t;
            st.columnText(1, &t);
            out.push_back(t);
        }
        st.close();
    }
    c.close();
    return out;
}

int countWhere(const std::string& condition) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) return -1;
    rdx::Statement st(c, "SELECT COUNT(*) FROM QRXQTAB1 WHERE " + condition);
    int32_t n = -1;
    if (st.selectRow() == 0) st.column(1, &n);
    c.close();
    return n;
}

TEST_F(AttachmentWorker, KilledAtRandomMomentsAndRestartedItDeliversEveryMessageOnce) {
    constexpr int kEach = 200;
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    // Local: half requests (QVSND1, report options 4), half datagrams.
    std::map<std::string, int> localMrn;
    for (int i = 0; i < kEach; ++i) {
        char t[16];
        std::snprintf(t, sizeof t, "KL%03d", i);
        localMrn[putLocal(i % 2 ? "QVSND2" : "QVSND1", t)] = 0;
    }
    ASSERT_EQ(localMrn.size(), static_cast<size_t>(kEach));
    // Vexline: half requests, half datagrams, numbered in their texts.
    Qv qv;
    for (int i = 0; i < kEach; ++i) {
        QVMD md;
        memcpy(md.Format, QVFMT_STRING, 8);
        char t[16];
        std::snprintf(t, sizeof t, "KV%03d", i);
        if (i % 2 == 0) {
            md.MsgType = QVMT_REQUEST;
            std::snprintf(reinterpret_cast<char*>(md.MsgId), sizeof md.MsgId, "KREQ%03d", i);
        }
        ASSERT_EQ(qv.put("VR1", t, md), 0);
    }

    // The application: takes what the attachment sends and answers each request.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::map<std::string, int> sent;
    std::atomic<int> taken{0};
    std::thread application([&] {
        Qv app;
        QVOD d = Qv::od("VS1");
        QVHOBJ o = 0;
        QVLONG cc, rc;
        app.open(app.h, &d, QVOO_INPUT_SHARED, &o, &cc, &rc);
        std::string buf(65536, '\0');
        while (!stop.load()) {
            QVMD md;
            QVGMO gmo;
            gmo.Options = QVGMO_WAIT | QVGMO_NO_SYNCPOINT;
            gmo.WaitInterval = 200;
            QVLONG n = 0;
            app.get(app.h, o, &md, &gmo, 65536, buf.data(), &n, &cc, &rc);
            if (cc != QVCC_OK) continue;
            const std::string id(reinterpret_cast<const char*>(md.MsgId), strnlen(reinterpret_cast<const char*>(md.MsgId), 24));
            {
                std::lock_guard<std::mutex> g(lock);
                ++sent[id];
            }
            ++taken;
            if (md.MsgType == QVMT_REQUEST) {
                QVMD reply;
                reply.MsgType = QVMT_REPLY;
                memcpy(reply.Format, QVFMT_STRING, 8);
                memcpy(reply.CorrelId, md.MsgId, sizeof reply.CorrelId);
                app.put("VR1", "", reply);
            }
        }
        app.close(app.h, &o, 0, &cc, &rc);
    });
    // The application ends with the test, also when an assertion ends it early.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop.store(true);
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, application};

    const std::string path = profile(kSendQueues);
    const std::vector<std::string> env = programEnv(accountEnv, dir);
    std::unique_ptr<zibol::test::Child> program;
    // As a service manager would: a qvattch that ended is started again. (A
    // start that comes before queue management has seen the killed processes
    // end finds their names still attached and ends at once.)
    int starts = 0;
    auto supervise = [&] {
        if (program && apirun::alive(program->pid())) return;
        if (program) program->wait(10s);
        program = std::make_unique<zibol::test::Child>(zibol::test::RunningInstance::program("qvattch"),
                                                       std::vector<std::string>{"-F", path, "-D", "3"}, env);
        ++starts;
    };
    auto progress = [&] { return taken.load() + messages("USERIN"); };
    const int all = kEach + kEach + kEach / 2 + kEach;  // sent, delivered, completed requests, routed on
    std::mt19937 random(108);
    for (int kill = 0; kill < 5; ++kill) {
        const int at = progress() + std::uniform_int_distribution<int>(15, 80)(random);
        const bool parent = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        EXPECT_TRUE(waitUntil([&] {
            supervise();
            return progress() >= at || progress() >= 600;
        }, 120s)) << progress() << log();
        const int child = childProcess(dir);
        // The one chosen first, then the other, which would only end with its next partner check.
        if (const int first = parent ? program->pid() : child; first > 0) ::kill(first, SIGKILL);
        if (child > 0) ::kill(child, SIGKILL);
        program->kill(SIGKILL);
        program->wait(30s);
        // A child the parent started just before its end goes too.
        ASSERT_TRUE(waitUntil([&] {
            const int late = childProcess(dir);
            if (late > 0) ::kill(late, SIGKILL);
            return late == 0;
        }, 30s));
    }
    const bool done = waitUntil(
        [&] {
            supervise();
            return taken.load() >= kEach && messages("USERIN") >= kEach + kEach / 2 && messages("USEROUT") >= kEach / 2;
        },
        240s);
    program->kill(SIGTERM);
    int status = -1;
    EXPECT_TRUE(program->wait(60s, &status));
    stop.store(true);
    application.join();
    if (!done) {
        std::string errors;
        std::istringstream lines(log());
        for (std::string l; std::getline(lines, l);)
            if (l.find("E: ") != std::string::npos || l.find("W: ") != std::string::npos) errors += l + "\n";
        FAIL() << "started " << starts << " times; sent " << taken.load() << ", in USERIN " << messages("USERIN") << ", in USEROUT "
               << messages("USEROUT") << " of " << all << "; QVRCVR1 " << messages("QVRCVR1") << ", QVRCVD1 "
               << messages("QVRCVD1") << ", QVWAIT1 " << messages("QVWAIT1") << ", QVSND1 " << messages("QVSND1")
               << ", QVSND2 " << messages("QVSND2") << "\n" << qm->admin("depth") << "\n"
               << errors.substr(errors.size() > 6000 ? errors.size() - 6000 : 0);
    }

    // Every local message reached Vexline once.
    for (const auto& [id, n] : sent) EXPECT_EQ(n, 1) << id << " was sent " << n << " times";
    for (const auto& [mrn, n] : localMrn) EXPECT_EQ(sent.count(mrn), 1u) << mrn << " never reached Vexline";
    // Every Vexline message reached the local side once.
    std::map<std::string, int> arrived;
    for (const std::string& t : texts("USERIN"))
        if (t.rfind("KV", 0) == 0) ++arrived[t.substr(0, 5)];
    EXPECT_EQ(arrived.size(), static_cast<size_t>(kEach));
    for (const auto& [t, n] : arrived) EXPECT_EQ(n, 1) << t << " arrived " << n << " times";
    // The answered requests were routed on, the datagrams went on as their queue says.
    EXPECT_EQ(messages("USERIN"), kEach + kEach / 2);
    EXPECT_EQ(messages("USEROUT"), kEach / 2);
    EXPECT_EQ(messages("QVWAIT1"), 0);
    EXPECT_EQ(countWhere("MSGOK = 'ZVQWAIT'"), 0);
    std::string none;
    EXPECT_FALSE(qv.take("TACT", &none)) << "a transfer was left in the transaction queue";
    EXPECT_FALSE(qv.take("DLQ", &none)) << "a message was dead-lettered";
    EXPECT_FALSE(qv.take("VR1", &none)) << "a Vexline message was left";
}

}  // namespace
