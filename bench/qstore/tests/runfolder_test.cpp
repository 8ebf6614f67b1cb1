// The folder of a benchmark run goes at every end of the run: after a failure
// behind its making and after SIGTERM in the middle of a phase (qstorebench
// stands for the benchmarks, which share the step). On PostgreSQL the run's
// server ends with it, though its data directory went with the folder.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::RunningInstance;

class BenchRunFolder : public zibol::test::RunningInstanceTest {
protected:
    void SetUp() override { fs::create_directories(tmp); }
    // True when no process of the run is left (this test process reaps the
    // workers and the folder's remover once the run has ended).
    static bool runGone() {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        for (const auto& [pid, program] : RunningInstance::processes())
            if (program == "qstorebench") return false;
        return true;
    }
    // True when no server of a run under tmp runs (a server is no process
    // of this test: it goes to init when it starts).
    bool noServerLeft() const {
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string line;
            try {
                std::ifstream in(e.path() / "cmdline", std::ios::binary);
                line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } catch (const std::exception&) {
                continue;  // the process ended while its command line was read
            }
            if (line.find("postgres") != std::string::npos && line.find(tmp + "/") != std::string::npos) return false;
        }
        return true;
    }
    // The benchmark's arguments, with its database on a cluster of its own
    // when this test runs on PostgreSQL.
    static std::vector<std::string> args(std::vector<std::string> more) {
        if (zibol::test::usePostgres()) more.insert(more.begin(), {"--db", "pg"});
        return more;
    }
    const std::string tmp = inst.root() + "/tmp";
};

TEST_F(BenchRunFolder, AFailureAfterTheFolderWasMadeRemovesIt) {
    Child bench(RunningInstance::program("qstorebench"), args({"-n", "10", "-p", "1"}),
                {"TMPDIR=" + tmp, "QRX_PATH=" + inst.root() + "/no-installation"});
    int status = -1;
    ASSERT_TRUE(bench.wait(60s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << bench.output();
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
    // A server checks its data directory once a minute: it must not take that long.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return noServerLeft(); }, 20s));
}

TEST_F(BenchRunFolder, SigtermInAPhaseRemovesIt) {
    Child bench(RunningInstance::program("qstorebench"), args({"-n", "1000000", "-p", "1"}), {"TMPDIR=" + tmp});
    // In a phase once a worker runs beside it.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            for (const auto& [pid, program] : RunningInstance::processes())
                if (program == "qstorebench" && pid != bench.pid()) return true;
            return false;
        },
        60s));
    ASSERT_FALSE(fs::is_empty(tmp));
    bench.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(bench.wait(60s, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The workers end with the run; the folder goes once they have.
    EXPECT_TRUE(zibol::test::waitUntil(runGone, 30s));
    std::string left;
    for (const auto& e : fs::recursive_directory_iterator(tmp)) left += e.path().string() + "\n";
    EXPECT_EQ(left, "");
    EXPECT_TRUE(zibol::test::waitUntil([&] { return noServerLeft(); }, 20s));
}

}  // namespace
