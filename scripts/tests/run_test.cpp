// scripts/run.sh on this build tree: every step passes on both databases,
// and a step made to fail ends the run non-zero with one line naming it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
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

const std::vector<std::string> kSteps = {
    "setup",   "build",   "accounts", "fill",     "config",   "daemon",  "start",    "status", "alarm",
    "custom",  "useradm", "menu",     "purge",    "apiuser",  "samples", "checksum", "bkey",   "fin",
    "print",   "remote",  "inuserel", "partner",  "hostlink", "backup",  "attach",   "stop"};

// Each runs the whole demonstration, some 40 s: the partner's instance and
// the FIN step take the most (slinkop's LT list refreshes once a second);
// the daemons run on their short tick, slinkgpa's pauses at a tenth, the
// engine's and automatic print's at a twentieth.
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
    // The event alarm of the attachment's send queue, imported and in force.
    EXPECT_NE(r.output.find(" -c 32: Imported data successfully written to database\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  Alarmname = \"QVSND2\"\n  Queue_Name = \"QVSND2\"\n"), std::string::npos) << r.output;
    // The routing rule added to the exported file, tested, imported and in
    // force after the restart: demomsg's MT103 reaches the LT's send queue.
    EXPECT_NE(r.output.find(" Queue_Name = \"SWIN\"\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" -c 3 -t: QRX6599"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" -c 3: Imported data successfully written to database\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  SWIN       1 messages\n"), std::string::npos) << r.output;
    // The LT made by the operator: its card reader in rdradmin, the LT and its
    // session keys in slsadmin, which the simulated reader generated.
    EXPECT_NE(r.output.find("rdradmin (oper1): the card reader CARDRDRA"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("slsadmin (oper1): the LT BANKDEFFA on CARDRDRA"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  note \"QRX3277I: The session keys have been generated and stored."), std::string::npos)
        << r.output;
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
    // A message changed outside is refused to the application and moved out
    // of its queue; one that a killed application held is freed and then
    // unloaded.
    EXPECT_NE(r.output.find(", \"Could not retrieve message #1 out of 1 total.\"\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" ZBCRCERR "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" waited in its write to a full pipe and was killed (SIGKILL)\n  Messages with mrn '"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("' are freed successfully.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" and the remote partner's REMOTE1 among them\n"), std::string::npos) << r.output;
    // The host link: the MT299 reached the partner's instance and, confirmed,
    // was routed on here; each side's ACT counts it.
    EXPECT_NE(r.output.find("received it into ZLRECV, routed on to USERIN:\n  ZLRECV     0 messages\n"
                            "  USERIN     1 messages\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("HLNCTL_ssa Number of messages sent        is 1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("HLNCTL_ssa Number of messages rcvd  is 1"), std::string::npos) << r.output;
    // The key backup holds the one key record that bkemaint stored; restored
    // into the partner's instance, bkemaint there shows the same key.
    EXPECT_NE(r.output.find(": 1 records backed up into "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("TPZ6034I: 1 records read, 1 records added, 0 records updated."), std::string::npos)
        << r.output;
    EXPECT_EQ(summaryLine(r.output, "backup").find("FAILED"), std::string::npos) << r.output;
    // The attachment: the application's message into the local receive queue
    // and, routed on, out of the send queue back into the application's queue.
    EXPECT_NE(r.output.find("QRX4941I: Transfer successfully: link L1, Vexline queue VR1, receive queue QVRCVD1"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("  body: \"PAYMENT ORDER 4711 OF THE BANK APPLICATION\"\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ZIBOL->Vexline: taken 1, moved 1"), std::string::npos) << r.output;
    // The operator programs run in the logon sessions of main menus.
    EXPECT_NE(r.output.find("zibol logged on through the main menu (menuwndw) and started useradm from its group "
                            "Administration\n"),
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
    for (const char* after : {"print", "remote", "inuserel", "partner", "hostlink", "backup", "attach", "stop"})
        EXPECT_EQ(summaryLine(r.output, after), "") << "no step runs after the failed one\n" << r.output;
}

// run.sh runs the system's own programs: of the programs of build/tests it
// names only the outside parties' stand-ins and the wrappers of its own
// accounts; the test helpers that still stand in for an operator's program
// are listed apart, so that one more is a failure.
TEST(RunScriptPrograms, OnlyStandInsAndTheAccountWrappersComeFromTheTestsFolder) {
    const std::set<std::string> standIns = {
        "swiftsim",      // the SWIFT network
        "rapi_partner",  // the remote API partner
        "preload_exec", "pamclaim.so",  // the demonstration's accounts (pam_wrapper)
    };
    // Not yet replaced by the programs an operator uses: the LT's terminal list
    // in the control tables (no program of the system writes it).
    const std::set<std::string> notYetReplaced = {"slo_tables"};
    std::ifstream in(std::string(ZIBOL_SOURCE_DIR) + "/scripts/run.sh");
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty());
    // Every path into the tests folder: through the script's $tests, or spelled out.
    std::set<std::string> named;
    const std::regex use(R"((\$tests|\$\{tests\}|/tests)/([A-Za-z0-9_.]+))");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), use); it != std::sregex_iterator(); ++it)
        named.insert((*it)[2].str());
    EXPECT_FALSE(named.empty()) << "the simulated network at least";
    for (const std::string& n : named)
        EXPECT_TRUE(standIns.count(n) == 1 || notYetReplaced.count(n) == 1)
            << "run.sh runs the test program " << n << " where an operator would use the system's own";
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
