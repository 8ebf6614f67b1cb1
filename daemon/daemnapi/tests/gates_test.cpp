// The sweep of the sender gates: a gate whose process was killed is removed,
// a gate that a living process holds open stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "daemnapi/sendergate.h"

namespace {

class SenderGates : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zibol-gates-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("QRX_OBJ_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QRX_OBJ_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A gate made by a child process that is then killed.
    static void killedGate(const std::string& queue) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            QrxdSenderGate gate;
            const char made = gate.create(queue, nullptr) == 0 ? 'y' : 'n';
            if (write(ready[1], &made, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        ASSERT_GT(child, 0);
        char made = 0;
        ASSERT_EQ(read(ready[0], &made, 1), 1);
        close(ready[0]);
        close(ready[1]);
        ASSERT_EQ(made, 'y');
        ASSERT_EQ(kill(child, SIGKILL), 0);
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
    }
    std::string dir_;
};

TEST_F(SenderGates, TheSweepRemovesTheGatesOfEndedProcessesOnly) {
    QrxdSenderGate live;
    ASSERT_EQ(live.create("LIVE_QUEUE", nullptr), 0);
    killedGate("KILLED_QUEUE_1");
    killedGate("KILLED_QUEUE_2");
    ASSERT_TRUE(std::filesystem::exists(QrxdSenderGatePath("KILLED_QUEUE_1")));

    EXPECT_EQ(QrxdSweepSenderGates(), 2);
    EXPECT_FALSE(std::filesystem::exists(QrxdSenderGatePath("KILLED_QUEUE_1")));
    EXPECT_FALSE(std::filesystem::exists(QrxdSenderGatePath("KILLED_QUEUE_2")));
    EXPECT_TRUE(std::filesystem::exists(QrxdSenderGatePath("LIVE_QUEUE")));
    // The living gate still takes proofs.
    const char record[] = "record";
    EXPECT_EQ(QrxdSendRecordProof("LIVE_QUEUE", record, sizeof record, 0), 0);
    EXPECT_EQ(QrxdSweepSenderGates(), 0);
}

}  // namespace
