// The worker threads of both processes in a running instance: the parent
// takes what its start-up scan found in the send queues, the child what the
// queue manager's triggers announce, and the end of the parent ends the child
// through the termination message on the initiation queue. Then qvattch as a
// user runs it: two processes that move messages both ways and end together.
// The tests share one running instance; those that kill the attachment at
// random or end queue management are in workerends_test.cpp.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "guikit/guirun.h"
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

}  // namespace
