// The layer's trace switch, decided when a program loads the library: file
// names per process, the program filter, and the layout of an entry.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::helperPath;
using zibol::test::slurp;

// Runs a small helper under the program name daemonsv with different trace variables and checks
// which trace files appear and what they hold. Tests set their variables before calling
// runDaemonsv, because the child inherits them and the switch is decided as it loads the library.
// The pid the helper prints is compared with the child's real pid and then used to build the
// per-process file names. SetUp clears the variables and makes the directories the tests work in.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class TraceSwitchTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        // A value left by an earlier test in this process, or inherited from the shell, would
        // otherwise reach the helper and could switch the trace on in NoVariableMeansNoTrace.
        unsetenv("QRX_OS_TRACE");
        unsetenv("QRX_OS_TRACE_PERPRC");
        unsetenv("QRX_OS_TRACE_PRC");
        traceDir = inst.root() + "/t";
        binDir = inst.root() + "/bin";
        ASSERT_EQ(mkdir(traceDir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(binDir.c_str(), 0755), 0);
        // The helper under the daemon's program name.
        ASSERT_EQ(symlink(helperPath("proc_trace").c_str(), (binDir + "/daemonsv").c_str()), 0);
    }

    // Runs the renamed helper; gives its pid and whether it reported the trace on.
    long runDaemonsv(bool* debug) {
        zibol::test::Child c(binDir + "/daemonsv", {});
        EXPECT_TRUE(c.started());
        int status = -1;
        EXPECT_TRUE(c.wait(5000ms, &status));
        // Start values that fit no good run: if the output cannot be parsed, pid stays 0 and fails
        // the comparison below, and dbg stays -1, which counts as trace off.
        long pid = 0;
        int dbg = -1;
        std::sscanf(c.output().c_str(), "PID=%ld DEBUG=%d", &pid, &dbg);
        EXPECT_EQ(pid, static_cast<long>(c.pid()));
        *debug = dbg == 1;
        return pid;
    }

    std::string traceDir, binDir;
};

TEST_F(TraceSwitchTest, PerProcessTraceFilesAreNamedAfterPrefixProgramAndPid) {
    setenv("QRX_OS_TRACE_PERPRC", (traceDir + "/os").c_str(), 1);
    bool debug = false;
    long pid = runDaemonsv(&debug);
    EXPECT_TRUE(debug);
    std::string trc = traceDir + "/os_daemonsv_" + std::to_string(pid) + ".trc";
    ASSERT_TRUE(exists(trc));
    ASSERT_TRUE(exists(trc + ".queue"));

    // "\n\n" tag time "  PID:%4ld  TID:%4ld  %12s %5i  " function "\n         " text
    std::regex entry(
        "\n\n\\*ERROR\\*  [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}  PID: *" + std::to_string(pid) +
        "  TID: *[0-9]+  proc_trace.cpp +[0-9]+  main\n         hello 42$");
    std::string text = slurp(trc);
    // The layer itself may trace before (its signal thread starts at load).
    EXPECT_TRUE(std::regex_search(text, entry)) << "[" << text << "]";
    // The tag column is nine characters wide, so the INFO tag is followed by three blanks where
    // the ERROR tag has two. The twelve digits and colons are a time such as 09:05:07:123.
    std::regex queueEntry("\n\n\\*INFO\\*   [0-9:]{12}  PID: *" + std::to_string(pid) +
                          "  TID: *[0-9]+  proc_trace.cpp +[0-9]+  main\n         queue entry$");
    std::string qtext = slurp(trc + ".queue");
    EXPECT_TRUE(std::regex_search(qtext, queueEntry)) << "[" << qtext << "]";
}

TEST_F(TraceSwitchTest, ProgramFilterIgnoresCaseAndSilencesOtherPrograms) {
    setenv("QRX_OS_TRACE_PERPRC", (traceDir + "/os").c_str(), 1);
    setenv("QRX_OS_TRACE_PRC", "DAEMONSV", 1);
    bool debug = false;
    long pid = runDaemonsv(&debug);
    EXPECT_TRUE(debug);
    EXPECT_TRUE(exists(traceDir + "/os_daemonsv_" + std::to_string(pid) + ".trc"));

    // The second run is judged by its own pid, so the files the first run left in the directory do
    // not disturb the checks for absence.
    setenv("QRX_OS_TRACE_PRC", "X", 1);
    pid = runDaemonsv(&debug);
    EXPECT_FALSE(debug);
    EXPECT_FALSE(exists(traceDir + "/os_daemonsv_" + std::to_string(pid) + ".trc"));
    EXPECT_FALSE(exists(traceDir + "/os_daemonsv_" + std::to_string(pid) + ".trc.queue"));
}

TEST_F(TraceSwitchTest, FullTraceFileNameTakesPrecedence) {
    std::string file = traceDir + "/all.trc";
    setenv("QRX_OS_TRACE", file.c_str(), 1);
    setenv("QRX_OS_TRACE_PERPRC", (traceDir + "/os").c_str(), 1);
    bool debug = false;
    long pid = runDaemonsv(&debug);
    EXPECT_TRUE(debug);
    EXPECT_NE(slurp(file).find("hello 42"), std::string::npos);
    EXPECT_NE(slurp(file + ".queue").find("queue entry"), std::string::npos);
    EXPECT_FALSE(exists(traceDir + "/os_daemonsv_" + std::to_string(pid) + ".trc"));
}

TEST_F(TraceSwitchTest, NoVariableMeansNoTrace) {
    // Starts as true so that the expected false can only come from runDaemonsv.
    bool debug = true;
    runDaemonsv(&debug);
    EXPECT_FALSE(debug);
}

}  // namespace
