// A test program that starts an instance and then fails, one fixture kind a
// suite: in the set-up of a running instance (SetUpFails), in the set-up of
// a test that starts a program of its own which starts another (ProgramSetUpFails),
// in the set-up of a suite that shares one running instance (SharedSetUpFails),
// or by going on into a fault (GoesOnIntoAFault). Before it fails it writes
// the processes of its instance, "pid name" a line, into the file that
// FAILEDSTART_PIDS names; on PostgreSQL the cluster's server among them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;

void writeProcesses() {
    std::ofstream out(std::getenv("FAILEDSTART_PIDS"));
    for (const auto& [pid, name] : zibol::test::RunningInstance::processes()) out << pid << ' ' << name << '\n';
    if (zibol::test::PgCluster* pg = zibol::test::PgCluster::current()) out << pg->serverPid() << " postgres\n";
}

class SetUpFails : public zibol::test::RunningInstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(running.start(), "");
        writeProcesses();
        FAIL() << "the set-up fails after the start";
    }
};

class ProgramSetUpFails : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        // The shell ends by the fixture's kill; its child would be left to init.
        program = zibol::test::Child("/bin/sh", {"-c", "sleep 600 & echo started; wait"});
        ASSERT_TRUE(program.waitForOutput("started", 10s));
        writeProcesses();
        FAIL() << "the set-up fails after the start";
    }
    zibol::test::Child program;
};

class SharedSetUpFails : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        ASSERT_EQ(running->start(), "");
        writeProcesses();
        FAIL() << "the suite's set-up fails after the start";
    }
    static void TearDownTestSuite() {
        running.reset();
        inst.reset();
    }
    static inline std::unique_ptr<zibol::test::Instance> inst;
    static inline std::unique_ptr<zibol::test::RunningInstance> running;
};

class Started : public zibol::test::RunningInstanceTest {};

}  // namespace

TEST_F(SetUpFails, TheBodyDoesNotRun) {}

TEST_F(ProgramSetUpFails, TheBodyDoesNotRun) {}

TEST_F(SharedSetUpFails, TheBodyDoesNotRun) {}

TEST_F(Started, GoesOnIntoAFault) {
    ASSERT_EQ(running.start(), "");
    writeProcesses();
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    __builtin_trap();
}
