// The end of queue management under a running attachment: it ends what the
// tests of a running instance share, so the test has an instance of its own.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "qvlocal.h"

namespace {

using qvlocal::childProcess;
using qvlocal::programEnv;
using qvlocal::waitUntil;
using namespace std::chrono_literals;

const char* const kSendQueues = "ZVSendQName=QVSND1,QVSEM1,4,5\nZVSendQName=QVSND2,QVSEM2,0,5\n";

class AttachmentQueueManagementDown : public qvlocal::AttachmentLocalTest {};

TEST_F(AttachmentQueueManagementDown, WithoutRecoveryAnIdleProbeThatFailsEndsBothWith4326) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    std::vector<std::string> env = programEnv(accountEnv, dir);
    env.push_back("QVATTCH_IDLE_WAIT_MS=300");
    zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"), {"-F", profile(kSendQueues), "-D", "4"},
                               env);
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4222); }, 20s)) << log() << apirun::slurp(dir + "/events");
    int child = 0;
    ASSERT_TRUE(waitUntil([&] { return (child = childProcess(dir)) != 0; }, 20s)) << log();
    // While queue management answers, the idle probes keep the parent running.
    EXPECT_TRUE(waitUntil([&] {
        const std::string text = log();
        size_t waits = 0;
        for (size_t at = text.find("=4303>"); at != std::string::npos; at = text.find("=4303>", at + 1)) ++waits;
        return waits >= 4;
    }, 20s)) << log();
    EXPECT_FALSE(logged(log(), 4326));

    std::string out;
    ASSERT_EQ(running.run("qtermcmd", {}, &out, 60s), 0) << out;
    int status = -1;
    ASSERT_TRUE(program.wait(60s, &status)) << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log();
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(child); }, 30s));
    const std::string text = logWith("Vexline->ZIBOL: taken");
    EXPECT_TRUE(logged(text, 4326)) << text;
    // The parent's end put the termination message that ended the child: both wrote their counters.
    EXPECT_NE(text.find("ZIBOL->Vexline: taken 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Vexline->ZIBOL: taken 0"), std::string::npos) << text;
    EXPECT_LT(text.find("=4326>"), text.find("Vexline->ZIBOL: taken 0")) << text;
}

}  // namespace
