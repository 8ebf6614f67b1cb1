// Ending the print server with printstp: the orderly stop with its answer, a
// stop during a batch, the tool without a server, and a server that dies
// after the stop request.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "prtrun.h"

namespace {

using namespace prtrun;
using zibol::test::Child;
using zibol::test::nowMs;

// The stop's pauses on a second of 200 ms: the tests measure them in those
// seconds, and a kill right after the stop request must land within the
// three seconds that the server holds its area semaphore before it answers.
class Stop : public PrintServer {
protected:
    int pauseSecondMs() override { return 200; }
};

TEST_F(Stop, TheToolEndsTheServerAfterItsAnswerAndTheObjectsGo) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << diagnosis();
    EXPECT_EQ(probe({"objects"}), "area=1 areasem=1 stop=1\n");
    const int pid = serverPid();
    const long long start = nowMs();
    EXPECT_EQ(running.run("printstp"), 0) << diagnosis();
    // The server holds the area semaphore for three seconds before it answers.
    EXPECT_GE(nowMs() - start, 3 * pauseSecondMs());
    EXPECT_TRUE(waitUntil([&] { return RunningInstance::pidsOf("prtservr").empty(); }, 20s));
    EXPECT_EQ(probe({"objects"}), "area=0 areasem=0 stop=0\n");
    EXPECT_NE(pid, 0);
    EXPECT_EQ(diagnosis().find("QRX3848E"), std::string::npos) << diagnosis();

    // Without a server the tool fails at once.
    const long long again = nowMs();
    EXPECT_EQ(running.run("printstp"), 255);
    EXPECT_LT(nowMs() - again, 3000);
}

// The messages of one full batch.
constexpr int kBatch = 50;

// The print file is a pipe whose buffer the test has filled: the server
// stays inside the write of its first message, however fast it prints, until
// the stop has been asked for; then the test drains the pipe.
TEST_F(Stop, AStopDuringABatchTakesEffectAfterTheCurrentMessage) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << diagnosis();
    // Stopped while the messages arrive, then started as the operating program does.
    ASSERT_EQ(probe({"status", "SWIN", "D"}), "status rc=0\n");
    for (int i = 1; i <= kBatch; ++i) put("SWIN", "message " + std::to_string(i) + " of the batch");
    const std::string file = inst.dataDir() + "/autoprt.001";
    std::filesystem::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    struct Pipe {
        std::string path;
        int fd = -1;
        ~Pipe() {
            if (fd >= 0) ::close(fd);
            std::filesystem::remove(path);
        }
    } pipe{file, ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
    ASSERT_GE(pipe.fd, 0);
    const std::string filler(4096, 'x');
    size_t filled = 0;
    for (ssize_t n; (n = ::write(pipe.fd, filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);
    const int pid = serverPid();
    ASSERT_NE(pid, 0);
    ASSERT_EQ(probe({"status", "SWIN", "N"}), "status rc=0\n");
    auto wchan = [pid] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
        std::string w;
        std::getline(in, w);
        return w;
    };
    // Blocked in the write into the full pipe ("pipe_write", "anon_pipe_write").
    ASSERT_TRUE(waitUntil([&] { return wchan().ends_with("pipe_write"); }, 10s)) << wchan() << "\n" << diagnosis();
    Child asked(zibol::test::helperPath("autp_probe"), {"waitstop", "30000"});
    ASSERT_TRUE(asked.waitForOutput("waiting\n", 10s)) << asked.output();
    Child stop(RunningInstance::program("printstp"), {});
    ASSERT_TRUE(asked.waitForOutput("asked rc=0\n", 10s)) << asked.output();
    // Drained until the server has ended: what it wrote follows the filler.
    std::string printed;
    char buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (bool gone = false; !gone && std::chrono::steady_clock::now() < deadline;) {
        gone = RunningInstance::pidsOf("prtservr").empty();
        pollfd ready{pipe.fd, POLLIN, 0};
        if (!gone) ::poll(&ready, 1, 50);
        for (ssize_t n; (n = ::read(pipe.fd, buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_TRUE(RunningInstance::pidsOf("prtservr").empty()) << "the server did not end";
    int status = -1;
    ASSERT_TRUE(stop.wait(20s, &status)) << "printstp still waits";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GE(printed.size(), filled);
    printed.erase(0, filled);
    const size_t done = count(printed, "\f");
    EXPECT_EQ(done, 1u) << "the stop took effect after the message the server was writing";
    // Every record that was begun is whole, and every printed message was routed.
    EXPECT_EQ(count(printed, "End of Message"), done);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), '\f');
    EXPECT_EQ(messages("SWIN"), kBatch - static_cast<int>(done));
}

TEST_F(Stop, AServerKilledAfterTheStopRequestMakesTheToolFail) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << diagnosis();
    const int pid = serverPid();
    ASSERT_NE(pid, 0);
    // Killed as soon as the tool has asked: the server then holds its area
    // semaphore for three seconds before it answers.
    Child asked(zibol::test::helperPath("autp_probe"), {"waitstop", "30000"});
    ASSERT_TRUE(asked.waitForOutput("waiting\n", 10s)) << asked.output();
    Child stop(RunningInstance::program("printstp"), {});
    ASSERT_TRUE(asked.waitForOutput("asked rc=0\n", 10s)) << asked.output();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(stop.wait(15s, &status)) << "printstp still waits";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
