// A test program whose set-up fails after its instance started, whatever the
// kind of its fixture, or that dies of a fault, leaves no process of the
// instance running (on PostgreSQL the cluster's server neither).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

// True while pid runs (a zombie has ended).
bool runs(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(FailedStart, NoProcessOfTheInstanceOutlivesTheTestProgram) {
    struct Case {
        const char* filter;
        bool signaled;
    };
    const std::vector<Case> cases = {Case{"SetUpFails.*", false}, Case{"ProgramSetUpFails.*", false},
                                     Case{"SharedSetUpFails.*", false}, Case{"Started.GoesOnIntoAFault", true}};
    // The four programs run side by side, each with an instance of its own.
    zibol::test::Instance inst;
    std::vector<zibol::test::Child> programs;
    auto pidList = [&](size_t k) { return inst.root() + "/pids" + std::to_string(k); };
    for (size_t k = 0; k < cases.size(); ++k) {
        std::vector<std::string> args = {std::string("--gtest_filter=") + cases[k].filter};
        if (zibol::test::usePostgres()) args.push_back("--zibol-db=pg");
        programs.emplace_back(zibol::test::helperPath("failedstart"), args,
                              std::vector<std::string>{"FAILEDSTART_PIDS=" + pidList(k)});
    }
    std::map<int, std::string> everyStarted;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        zibol::test::Child& program = programs[k];
        int status = 0;
        ASSERT_TRUE(program.wait(180s, &status)) << c.filter;
        if (c.signaled)
            EXPECT_TRUE(WIFSIGNALED(status)) << c.filter << "\n" << program.output();
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.filter << "\n" << program.output();
        std::map<int, std::string> started;
        std::ifstream in(pidList(k));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            int pid = 0;
            std::string name;
            if (fields >> pid >> name) started[pid] = name;
        }
        ASSERT_FALSE(started.empty()) << c.filter << "\n" << program.output();
        if (zibol::test::usePostgres()) {
            EXPECT_TRUE(std::any_of(started.begin(), started.end(), [](const auto& p) { return p.second == "postgres"; }))
                << c.filter << ": no server listed";
        }
        for (const auto& [pid, name] : started)
            EXPECT_TRUE(zibol::test::waitUntil([pid = pid] { return !runs(pid); }, 30s))
                << c.filter << ": " << name << " (" << pid << ") still runs";
        everyStarted.insert(started.begin(), started.end());
    }
    // What this test left running ends with it.
    for (const auto& [pid, name] : everyStarted)
        if (runs(pid)) ::kill(pid, SIGKILL);
}

}  // namespace
