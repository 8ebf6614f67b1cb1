// QRXProcess: results of start and startAndWait, "QRX_PPID" in the child,
// program lookup, reaping of fire-and-forget children and waiting for others.
#include "osfacet/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::helperPath;
using zibol::test::slurp;
using zibol::test::waitUntil;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A reaped process has no /proc entry; a zombie shows state 'Z'.
bool zombieOrAlive(long pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    return !stat.empty();
}
bool isZombie(long pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class ProcessTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override { setenv("QRX_PPID", "4711", 1); }
    std::string report(const char* name) { return inst.root() + "/" + name; }
    std::string quoted(const std::string& s) { return "\"" + s + "\""; }
};

TEST_F(ProcessTest, StartOfMissingProgramIs187AndChangesNothing) {
    QRXProcess p;
    EXPECT_EQ(p.start("/nonexistent-dir/prog", nullptr, nullptr, 0), 187);
    EXPECT_EQ(p.getLastError(), 187);
    EXPECT_EQ(p.getChildPid(), 0);
    EXPECT_EQ(p.start((inst.root() + "/no-such-program").c_str(), "a b", nullptr, 0), 187);
    EXPECT_EQ(p.getChildPid(), 0);
    EXPECT_STREQ(std::getenv("QRX_PPID"), "4711");

    unsetenv("QRX_PPID");
    EXPECT_EQ(p.start("/nonexistent-dir/prog", nullptr, nullptr, 0), 187);
    EXPECT_EQ(std::getenv("QRX_PPID"), nullptr);
}

TEST_F(ProcessTest, ChildReadsTheStartersPidInQrxPpid) {
    QRXProcess p;
    std::string out = report("ppid");
    ASSERT_EQ(p.start(helperPath("proc_child").c_str(), (quoted(out) + " 0").c_str(), nullptr, 0), 0);
    EXPECT_GT(p.getChildPid(), 0);
    EXPECT_EQ(p.getLastError(), 0);
    long code = -1;
    ASSERT_EQ(p.wait(code, 0), 0);
    EXPECT_EQ(code, 0);
    std::string text = slurp(out);
    EXPECT_NE(text.find("PPID=" + std::to_string(getpid()) + "\n"), std::string::npos) << text;
    // The starter's own environment is never touched.
    EXPECT_STREQ(std::getenv("QRX_PPID"), "4711");
}

TEST_F(ProcessTest, EndedChildIsReapedAtOnceAndItsExitCodeKept) {
    QRXProcess p;
    std::string out = report("reaped");
    ASSERT_EQ(p.start(helperPath("proc_child").c_str(), (quoted(out) + " 3").c_str(), nullptr, 0), 0);
    long pid = p.getChildPid();
    ASSERT_TRUE(waitUntil([&] { return exists(out); }, 5000ms));
    // The report is the child's last act; its end must be noticed and the
    // zombie reaped without anybody waiting for it.
    EXPECT_TRUE(waitUntil([&] { return p.isRunning(pid) == 8; }, 500ms));
    EXPECT_EQ(p.getLastError(), ESRCH);
    EXPECT_FALSE(isZombie(pid));
    EXPECT_FALSE(zombieOrAlive(pid));
    long code = -1;
    EXPECT_EQ(p.wait(code, pid), 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(p.wait(code, 0), 0);  // 0 means the last child
    EXPECT_EQ(code, 3);
}

TEST_F(ProcessTest, IsRunningWhileTheChildRuns) {
    QRXProcess p;
    std::string out = report("running");
    ASSERT_EQ(p.start(helperPath("proc_child").c_str(), (quoted(out) + " 0 300").c_str(), nullptr, 0), 0);
    EXPECT_EQ(p.isRunning(p.getChildPid()), 0);
    EXPECT_EQ(p.isRunning(getpid()), 0);
    long code = -1;
    EXPECT_EQ(p.wait(code, 0), 0);
    EXPECT_EQ(p.isRunning(p.getChildPid()), 8);
}

TEST_F(ProcessTest, WaitForAPidThatDoesNotExistIs402WithExitCodeZero) {
    QRXProcess p;
    long code = 77;
    EXPECT_EQ(p.wait(code, 999999), 402);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.getLastError(), 402);
    code = 77;
    EXPECT_EQ(p.wait(code, 0), 402);  // no child started yet
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.isRunning(999999), 8);
    EXPECT_EQ(p.getLastError(), ESRCH);
}

TEST_F(ProcessTest, StartAndWaitGivesTheChildsExitCode) {
    struct Case {
        const char* exit;
        long expected;
    } cases[] = {{"0", 0}, {"42", 42}, {"255", 255}, {"sig15", 128 + 15}, {"sig9", 128 + 9}};
    for (const auto& c : cases) {
        QRXProcess p;
        std::string out = report("saw");
        long code = -1;
        std::string args = quoted(out) + " " + c.exit;
        ASSERT_EQ(p.startAndWait(helperPath("proc_child").c_str(), args.c_str(), "zibolsys", code, 0), 0)
            << c.exit;
        EXPECT_EQ(code, c.expected) << c.exit;
        EXPECT_GT(p.getChildPid(), 0);
        EXPECT_FALSE(zombieOrAlive(p.getChildPid()));
        EXPECT_NE(slurp(out).find("PPID=" + std::to_string(getpid())), std::string::npos);
    }
}

TEST_F(ProcessTest, StartAndWaitTellsAMissingDirectoryFromAMissingFile) {
    QRXProcess p;
    long code = 5;
    EXPECT_EQ(p.startAndWait("/nonexistent-dir/prog", nullptr, "zibolsys", code, 0), 187);
    EXPECT_EQ(p.getLastError(), 187);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.startAndWait((inst.root() + "/no-such-program").c_str(), nullptr, "zibolsys", code, 0), 12);
    EXPECT_EQ(p.getLastError(), 400);
    EXPECT_EQ(p.getChildPid(), 0);
    EXPECT_EQ(p.startAndWait(helperPath("proc_child").c_str(), "x 0", "no-such-group-zz", code, 0), 8);
    EXPECT_EQ(p.startAndWait(helperPath("proc_child").c_str(), "x 0", nullptr, code, 0), 8);
}

TEST_F(ProcessTest, ProgramThatCannotBeExecutedIs400) {
    std::string notExec = inst.root() + "/plain.txt";
    std::ofstream(notExec) << "no program\n";
    chmod(notExec.c_str(), 0644);
    QRXProcess p;
    EXPECT_EQ(p.start(notExec.c_str(), nullptr, nullptr, 0), 12);
    EXPECT_EQ(p.getLastError(), 400);
    EXPECT_EQ(p.getChildPid(), 0);
}

TEST_F(ProcessTest, ArgumentTextIsSplitByWindowsCommandLineRules) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"C:\\dir\\file.txt -x", {"C:\\dir\\file.txt", "-x"}},
        {"-m 'quoted with apostrophes'", {"-m", "'quoted", "with", "apostrophes'"}},
        {"$(id) ; `id` | > x", {"$(id)", ";", "`id`", "|", ">", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(QRXOSSplitArguments(c.text), c.args) << c.text;
    EXPECT_TRUE(QRXOSSplitArguments(nullptr).empty());

    // Joined arguments split back into exactly themselves.
    const std::vector<std::vector<std::string>> vectors = {
        {"plain", "two words", "", "tab\there"},
        {"say \"hi\"", "end\\", "a\\\"b", "\\\\\"", "\\plain\\"},
        {"$(id) ;", "`id`", "'x y'"},
    };
    for (const auto& v : vectors) EXPECT_EQ(QRXOSSplitArguments(QRXOSJoinArguments(v).c_str()), v);
    EXPECT_EQ(QRXOSJoinArguments({"a", "b c", "DEBUG"}), "a \"b c\" DEBUG");

    // And the child receives exactly that vector, with no shell in between.
    QRXProcess p;
    std::string out = report("args");
    std::string args = quoted(out) + " 0 0 \"two words\" $(id) a\\\"b";
    long code = -1;
    ASSERT_EQ(p.startAndWait(helperPath("proc_child").c_str(), args.c_str(), "zibolsys", code, 0), 0);
    std::string text = slurp(out);
    EXPECT_NE(text.find("ARGC=7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ARG0=[" + helperPath("proc_child") + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("ARG4=[two words]"), std::string::npos) << text;
    EXPECT_NE(text.find("ARG5=[$(id)]"), std::string::npos) << text;
    EXPECT_NE(text.find("ARG6=[a\"b]"), std::string::npos) << text;
}

TEST_F(ProcessTest, BareProgramNameIsLookedUpInQrxPathBinOnly) {
    std::string root = inst.root() + "/install";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(helperPath("proc_child").c_str(), (root + "/bin/proc_child").c_str()), 0);
    std::string helperDir = helperPath("proc_child");
    helperDir.resize(helperDir.rfind('/'));
    setenv("PATH", (helperDir + ":/usr/bin:/bin").c_str(), 1);

    setenv("QRX_PATH", root.c_str(), 1);
    QRXProcess p;
    long code = -1;
    std::string out = report("bare");
    ASSERT_EQ(p.startAndWait("proc_child", (quoted(out) + " 4").c_str(), "zibolsys", code, 0), 0);
    EXPECT_EQ(code, 4);
    ASSERT_EQ(p.startAndWait("proc_child.exe", (quoted(out) + " 5").c_str(), "zibolsys", code, 0), 0);
    EXPECT_EQ(code, 5);
    // Present on $PATH but not in the installation: not found.
    EXPECT_EQ(p.start("sh", "-c true", nullptr, 0), 187);
    EXPECT_EQ(p.startAndWait("sh", "-c true", "zibolsys", code, 0), 12);
    EXPECT_EQ(p.getLastError(), 400);

    setenv("QRX_PATH", (inst.root() + "/elsewhere").c_str(), 1);
    EXPECT_EQ(p.start("proc_child", (quoted(out) + " 0").c_str(), nullptr, 0), 187);
    unsetenv("QRX_PATH");
    EXPECT_EQ(p.start("proc_child", (quoted(out) + " 0").c_str(), nullptr, 0), 187);
}

TEST_F(ProcessTest, WaitForAnotherProcessesChildEndsWith403) {
    // proc_starter starts a grandchild of ours; we can wait for its end but
    // cannot read its exit code.
    std::string starterReport = report("starter");
    std::string childReport = report("grandchild");
    zibol::test::Child starter(helperPath("proc_starter"),
                               {starterReport, helperPath("proc_child"), quoted(childReport) + " 6 400", "2000"});
    ASSERT_TRUE(starter.started());
    ASSERT_TRUE(waitUntil([&] { return exists(starterReport); }, 5000ms));
    long rc = -1, grandchild = 0;
    ASSERT_EQ(std::sscanf(slurp(starterReport).c_str(), "RC=%ld CHILD=%ld", &rc, &grandchild), 2);
    ASSERT_EQ(rc, 0);
    QRXProcess p;
    long code = 5;
    EXPECT_EQ(p.wait(code, grandchild), 403);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(exists(childReport));
}

TEST_F(ProcessTest, WaitForOurOwnUnadoptedChildGivesItsCodeAndLeavesItToItsOwner) {
    std::string out = report("own");
    zibol::test::Child c(helperPath("proc_child"), {out, "9", "100"});
    ASSERT_TRUE(c.started());
    QRXProcess p;
    long code = -1;
    EXPECT_EQ(p.wait(code, c.pid()), 0);
    EXPECT_EQ(code, 9);
    int status = 0;
    ASSERT_TRUE(c.wait(2000ms, &status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
}

}  // namespace
