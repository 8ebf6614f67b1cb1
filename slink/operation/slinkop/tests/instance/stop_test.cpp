// The RERID Avod's processes and the system stop, in an instance configured as
// the shipped sample configures them (the FLAGS of slinkgpa and slengine, the
// stop program gpastopc in the stop list): a second slinkop attaches to the
// message process the first started, and the system stop ends the message
// process and its engine without leaving a process or a segment behind. The
// stop byte that gpastopc sets ends the engine; the message process, which
// that byte does not end, is ended by the daemon (signal 15 of its FLAGS)
// when the stop time has run out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "slinkoprun.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::waitUntil;
using slotest::kCloseAndEnd;

// The FLAGS of a process of the shipped sample configuration, or "".
std::string sampleFlags(const std::string& name) {
    const std::string cfg = guitest::readText(std::string(ZIBOL_SOURCE_ROOT) + "/daemon/samples/instances/ZIBOL1.cfg");
    std::smatch m;
    if (!std::regex_search(cfg, m, std::regex("NAME\\[\"" + name + "\"\\][^)]*FLAGS\\[([^\\]]*)\\]", std::regex::icase)))
        return "";
    return m[1];
}

// Whether pid has gone altogether: no process, not even one that waits to be
// reaped. An engine that ends after its message process is this process's
// child then (the tests' processes are adopted here, as init adopts them on a
// machine), and is reaped here first.
bool gone(int pid) {
    waitpid(pid, nullptr, WNOHANG);
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The process's state letter and parent from /proc (for a failure's message).
std::string stateOf(int pid) {
    const std::string stat = guitest::readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end == std::string::npos ? "gone" : "state and parent " + stat.substr(end + 2, stat.find(' ', stat.find(' ', end + 2) + 1) - end - 2);
}

class SlinkopSystemStop : public slotest::RunningSlinkop<SlinkopSystemStop> {
protected:
    static void SetUpTestSuite() {
        std::vector<zibol::test::ProcessEntry> entries;
        for (const char* name : {"slinkgpa", "slengine", "gpastopc"}) {
            const std::string flags = sampleFlags(name);
            if (flags.empty()) return fail(std::string("the sample configuration has no FLAGS of ") + name);
            entries.push_back({name, flags, "", ""});
        }
        startSuite({"SLOTESTAA"}, {"QRXX25L"}, entries);
    }
};

TEST_F(SlinkopSystemStop, ASecondSlinkopAttachesAndTheStopEndsTheMessageProcessAndItsEngine) {
    ASSERT_TRUE(gpaPids().empty());
    auto first = run("first", std::string("expect window 101 within 90000\nexpect list 101 1 count 1\n") +
                                  "expect menu 101 1027 disabled within 15000\n" + kCloseAndEnd);
    ASSERT_EQ(first.status, 0) << first.transcript << running->diagnosis();
    const std::vector<int> gpa = gpaPids();
    ASSERT_EQ(gpa.size(), 1u);
    std::vector<int> engine;
    ASSERT_TRUE(waitUntil([&] { return (engine = running->pidsOf("slengine")).size() == 1; }, 30s));

    // The second operating program finds the message process running: it
    // sends INIT to it and starts no second pair.
    auto second = run("second", std::string("expect window 101 within 60000\nexpect list 101 1 count 1\n") +
                                    "menu 101 1027\nexpect note 8921\n" + kCloseAndEnd);
    ASSERT_EQ(second.status, 0) << second.transcript << running->diagnosis();
    EXPECT_EQ(gpaPids(), gpa);
    EXPECT_EQ(running->pidsOf("slengine"), engine);
    EXPECT_EQ(userLogCount("DGPA started"), 1) << ::testing::PrintToString(userLog());

    ufm.reset();
    EXPECT_EQ(running->stop(), "");
    // Both have ended and were reaped, and their segments are gone with them.
    EXPECT_TRUE(gone(gpa[0])) << "slinkgpa " << gpa[0] << " is left after the stop, " << stateOf(gpa[0]);
    EXPECT_TRUE(gone(engine[0])) << "slengine " << engine[0] << " is left after the stop, " << stateOf(engine[0]);
    for (const char* segment : {"gpasegltt", "gpasegmsg"})
        EXPECT_FALSE(std::filesystem::exists(inst->prefix() + "/" + segment)) << segment;
}

}  // namespace
