// A test program that starts an instance and then fails: in its set-up
// (SetUpFails) or by going on into a fault (GoesOnIntoAFault). Before it
// fails it writes the processes of its instance, one pid a line, into the
// file that FAILEDSTART_PIDS names.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "testsupport/running.h"

namespace {

void writeProcesses() {
    std::ofstream out(std::getenv("FAILEDSTART_PIDS"));
    for (const auto& [pid, name] : zibol::test::RunningInstance::processes()) out << pid << ' ' << name << '\n';
}

class SetUpFails : public zibol::test::RunningInstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(running.start(), "");
        writeProcesses();
        FAIL() << "the set-up fails after the start";
    }
};

class Started : public zibol::test::RunningInstanceTest {};

}  // namespace

TEST_F(SetUpFails, TheBodyDoesNotRun) {}

TEST_F(Started, GoesOnIntoAFault) {
    ASSERT_EQ(running.start(), "");
    writeProcesses();
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    __builtin_trap();
}
