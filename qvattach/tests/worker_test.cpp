// The worker threads of both processes in a running instance: the parent
// takes what its start-up scan found in the send queues, the child what the
// queue manager's triggers announce, and the end of the parent ends the child
// through the termination message on the initiation queue. Then qvattch as a
// user runs it: two processes that move messages both ways and end together.
#include <signal.h>

#include <fstream>
#include <string>

#include "guikit/guirun.h"
#include "qvattach/bzvworker.h"
#include "qvlocal.h"

namespace {

using qvlocal::Api;
using qvlocal::f;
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

// The command line of a process.
std::string commandLine(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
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
    int child = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmd = commandLine(std::stoi(name));
        if (cmd.find("qvattch") != std::string::npos && cmd.find("-Type 2") != std::string::npos) child = std::stoi(name);
    }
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
    const std::string text = log();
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
    // The child's end, then the parent's: both with their counters.
    const size_t child = text.find("Vexline->ZIBOL: taken 1, moved 1");
    const size_t parent = text.find("ZIBOL->Vexline: taken 0");
    ASSERT_NE(child, std::string::npos) << text;
    ASSERT_NE(parent, std::string::npos) << text;
    EXPECT_LT(child, parent) << text;
    EXPECT_EQ(messages("USERIN"), 1);
}

// The process of the attachment whose command line says "-Type 2", or 0.
int childProcess() {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmd = commandLine(std::stoi(name));
        if (cmd.find("qvattch") != std::string::npos && cmd.find("-Type 2") != std::string::npos &&
            apirun::alive(std::stoi(name)))
            return std::stoi(name);
    }
    return 0;
}

std::vector<std::string> programEnv(const std::vector<std::string>& accounts, const std::string& dir) {
    std::vector<std::string> env = accounts;
    env.push_back("ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls");
    env.push_back("QRX_EVENTLOG_FILE=" + dir + "/events");
    return env;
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
    EXPECT_EQ(childProcess(), 0) << "no child was started";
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
    ASSERT_TRUE(waitUntil([&] { return (child = childProcess()) != 0; }, 20s));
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
    const std::string text = log();
    EXPECT_NE(text.find("Vexline->ZIBOL: taken 1, moved 1"), std::string::npos) << text;
    EXPECT_NE(text.find("ZIBOL->Vexline: taken 0"), std::string::npos) << text;
    EXPECT_EQ(guitest::readText(shot).substr(1, 3), "PNG");
}

}  // namespace
