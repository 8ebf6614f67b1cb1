// scripts/run.sh on this build tree: every step passes on both databases,
// and a step made to fail ends the run non-zero with one line naming it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/child.h"

namespace {

using namespace std::chrono_literals;

struct ScriptRun {
    int status = -1;
    std::string output;
};

// run.sh runs its instance's programs under nss_wrapper and pam_wrapper,
// which cannot be loaded before AddressSanitizer's runtime.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

ScriptRun runScript(const std::string& args) {
    zibol::test::Child run("/bin/bash",
                           {"-c", std::string("exec ") + ZIBOL_SOURCE_DIR + "/scripts/run.sh " + args + " 2>&1"},
                           {std::string("ZIBOL_BUILD_DIR=") + ZIBOL_BUILD_DIR});
    ScriptRun r;
    int status = 0;
    if (run.wait(540s, &status)) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
    r.output = run.output();
    return r;
}

// The summary's line of a step, or "".
std::string summaryLine(const std::string& output, const std::string& step) {
    const size_t summary = output.find("\n== Summary (");
    if (summary == std::string::npos) return "";
    const size_t at = output.find("\n  " + step + " ", summary);
    if (at == std::string::npos) return "";
    return output.substr(at + 3, output.find('\n', at + 1) - at - 3);
}

const std::vector<std::string> kSteps = {"setup",   "build",   "accounts", "fill",     "config",  "daemon",
                                         "alarm",   "start",   "status",   "custom",   "route",   "inuserel",
                                         "useradm", "menu",    "purge",    "checksum", "apiuser", "samples",
                                         "bkey",    "fin",     "print",    "remote",   "stop"};

// Each runs the whole demonstration, some 10 s: the FIN step is a third of
// it (slinkop's LT list refreshes once a second), the daemon runs on its
// short tick, slinkgpa's pauses at a tenth, the engine's and automatic
// print's at a twentieth, and slinkgpa takes a message put into SWIN at once
// through the arrival event of SWIN.
class RunScript : public ::testing::TestWithParam<std::string> {};

TEST_P(RunScript, EveryStepPassesAndTheSummaryListsEachOne) {
    if (sanitized()) GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
    const ScriptRun r = runScript("--db " + GetParam());
    EXPECT_EQ(r.status, 0) << r.output;
    for (const std::string& step : kSteps) {
        const std::string line = summaryLine(r.output, step);
        EXPECT_NE(line.find(" passed "), std::string::npos) << step << ": " << line << "\n" << r.output;
    }
    if (GetParam() == "pg") {
        EXPECT_NE(summaryLine(r.output, "pg").find(" passed "), std::string::npos) << r.output;
    }
    // The routing rule added to the exported file, tested, imported and in
    // force after the restart: demomsg's MT103 reaches the LT's send queue.
    EXPECT_NE(r.output.find(" Queue_Name = \"SWIN\"\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" -c 1 -t: QRX6599"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" -c 1: Imported data successfully written to database\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  SWIN       1 messages\n"), std::string::npos) << r.output;
    // On the demonstration's instance: the FIN message taken by swiftsim and
    // acknowledged with its MAC right under the bilateral key that bkemaint
    // stored, the output message of swiftsim formatted in the print file.
    EXPECT_NE(r.output.find("swiftsim: INPUT lt=BANKDEFFAXXX isn=000001 chk=ok mac=ok"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("swiftsim: SENT 21 {1:F21BANKDEFFAXXX0002000001}"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("was acknowledged and routed on by the sample rule (MT103) to USERIN"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("the output message in it:\n  Queue: ROUTER"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n          DEMOOUT1\n"), std::string::npos) << r.output;
    // The remote partner's message, added over TCP and read back as it was.
    EXPECT_NE(r.output.find("  partner: read rc=0 queue=API_OUT length=91 same=yes\n  partner: done\n"),
              std::string::npos)
        << r.output;
    // The build's compiler messages go to its log, not to the terminal.
    EXPECT_EQ(r.output.find(" warning: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("target demo built"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Databases, RunScript, ::testing::Values("sqlite", "pg"));

TEST(RunScriptFailure, WithoutTheSimulatedNetworkTheFinStepFailsAndTheRunEndsNonZeroNamingIt) {
    if (sanitized()) GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
    const ScriptRun r = runScript("--without swiftsim");
    EXPECT_EQ(r.status, 1) << r.output;
    size_t named = 0;
    for (size_t at = r.output.find("run.sh: step "); at != std::string::npos; at = r.output.find("run.sh: step ", at + 1))
        ++named;
    EXPECT_EQ(named, 1u) << r.output;
    EXPECT_NE(r.output.find("\nrun.sh: step fin failed: "), std::string::npos) << r.output;
    EXPECT_NE(summaryLine(r.output, "fin").find(" FAILED "), std::string::npos) << r.output;
    EXPECT_NE(summaryLine(r.output, "samples").find(" passed "), std::string::npos) << r.output;
    for (const char* after : {"print", "remote", "stop"})
        EXPECT_EQ(summaryLine(r.output, after), "") << "no step runs after the failed one\n" << r.output;
}

// The build commands of a target of this tree, one a line.
std::vector<std::string> commandsOf(const std::string& target) {
    std::vector<std::string> lines;
    const std::string command = std::string("ninja -C ") + ZIBOL_BUILD_DIR + " -t commands " + target;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return lines;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
        } else {
            lines.push_back(line);
            line.clear();
        }
    }
    pclose(p);
    return lines;
}

TEST(RunScriptBuild, TheTargetDemoBuildsFewerStepsThanTheWholeTreeAndNoFuzzerOrBenchmark) {
    const std::vector<std::string> demo = commandsOf("demo"), all = commandsOf("all");
    ASSERT_FALSE(demo.empty());
    EXPECT_LT(demo.size() * 2, all.size()) << demo.size() << " of " << all.size();
    for (const std::string& c : demo) {
        EXPECT_EQ(c.find("/harness.cpp"), std::string::npos) << c;  // a fuzzing harness
        EXPECT_EQ(c.find("/bench/"), std::string::npos) << c;
    }
}

}  // namespace
