// Crash reports of the trap handler, checked on real crashing processes: the
// framing and lines of one report, the exception codes of each fault kind, the
// named lock and the single write that keep reports of simultaneous crashes
// apart, the function-trace block, and where the file may (not) be written.
#include "basetool/reslock.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::Instance;

namespace {

// The same line opens and closes a report, so its position in the file tells the two apart: odd
// occurrences open, even ones close.
const std::string kFrame = "//=====================================================";

using zibol::test::slurp;

// Splits the trap file into reports (lines between an opening and a closing
// frame line). Every line must end with CR LF and nothing may lie outside a
// report; a failure is recorded against the file.
std::vector<std::vector<std::string>> readReports(const std::string& path) {
    // An empty text skips the loop and gives no reports without recording a failure, so callers
    // have to check the number of reports themselves.
    std::string text = slurp(path);
    std::vector<std::vector<std::string>> reports;
    std::vector<std::string> current;
    bool inside = false;
    size_t pos = 0;
    while (pos < text.size()) {
        // The search is for the pair, so a lone LF does not end a line. It stays inside the line
        // and the bare LF check below finds it.
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated last line in " << path;
            break;
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF in: " << line;
        if (line == kFrame) {
            // Only a closing frame stores the lines. With two reports, frames 1 and 3 open and
            // frames 2 and 4 close, giving two entries; a report that is never closed is not
            // returned at all.
            if (inside) reports.push_back(current);
            current.clear();
            inside = !inside;
        } else if (inside) {
            current.push_back(line);
        } else {
            ADD_FAILURE() << "line outside a report: " << line;
        }
    }
    EXPECT_FALSE(inside) << "report without its closing line";
    return reports;
}

// Compares whole lines and gives the first match, or -1 when there is none. The result is signed
// so that callers can test for -1 and do arithmetic such as regs + 20.
int indexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

// Runs the helper to its crash; true when it ended by the expected signal.
bool crash(const std::string& kind, int expectedSignal, const std::vector<std::string>& env = {},
           std::string* output = nullptr, pid_t* pid = nullptr, const std::string& name = "") {
    // The helper takes the crash kind as its first argument and an optional trap file name as its
    // second, so the order matters.
    std::vector<std::string> args{kind};
    if (!name.empty()) args.push_back(name);
    Child child(helperPath("trapcrash"), args, env);
    if (!child.started()) return false;
    // Zero reads as a normal exit with code 0, so an unfilled status cannot pass for death by a
    // signal.
    int status = 0;
    bool ended = child.wait(20s, &status);
    // Output and pid are handed over before the checks, so the caller has them for its messages
    // even when the crash went wrong.
    if (output) *output = child.output();
    if (pid) *pid = child.pid();
    EXPECT_TRUE(ended) << kind << " did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == expectedSignal)
        << kind << ": status " << std::hex << status;
    // The expectations above only record a failure and carry on; the returned value lets the
    // caller stop with ASSERT_TRUE before it reads a report that may not exist.
    return ended && WIFSIGNALED(status) && WTERMSIG(status) == expectedSignal;
}

// std::stoull throws on text without hex digits, so callers pass only groups that a regular
// expression has already matched. Upper and lower case both work, which lets the helper's %p
// output be compared with the report.
unsigned long long hexValue(const std::string& text) { return std::stoull(text, nullptr, 16); }

class TrapHandler : public zibol::test::InstanceTest {
protected:
    // The helper programs are built beside this test program.
    void SetUp() override {
        // A value set from outside wins. Otherwise the link /proc/self/exe gives the path of this
        // program, and its directory is used whatever the working directory is.
        if (std::getenv("ZIBOL_TEST_BIN") == nullptr)
            setenv("ZIBOL_TEST_BIN", fs::read_symlink("/proc/self/exe").parent_path().c_str(), 1);
    }

    std::string trapFile() const { return inst.logDir() + "/qrxtrap.log"; }
};

TEST_F(TrapHandler, NullPointerWriteLeavesOneFramedReportWithAddressRegistersAndStack) {
    std::string output;
    pid_t pid = 0;
    ASSERT_TRUE(crash("null", SIGSEGV, {}, &output, &pid));
    std::smatch m;
    // The helper prints the address at run time because it can differ from one run to the next.
    ASSERT_TRUE(std::regex_search(output, m, std::regex("crash-function 0x([0-9a-f]+)"))) << output;
    unsigned long long function = hexValue(m[1]);

    auto reports = readReports(trapFile());
    ASSERT_EQ(reports.size(), 1u);
    const auto& r = reports[0];
    // Keeps the fixed indexes below within the report. With "Registers:" at index 5, "Call stack:"
    // is at 25 and the first frame at 27, so 30 lines mean at least three frames.
    ASSERT_GE(r.size(), 30u);
    EXPECT_TRUE(std::regex_match(r[0], std::regex(R"(Exception at Date/Time: \d\d\.\d\d\.\d\d/\d\d:\d\d:\d\d)"))) << r[0];
    EXPECT_EQ(r[1], "Exception code: C0000005 ACCESS_VIOLATION");
    // The crash is in the main thread, whose thread id equals the process id on Linux, so the same
    // number stands on both sides.
    EXPECT_EQ(r[2], "PID/TID: " + std::to_string(pid) + "/" + std::to_string(pid));

    // The faulting instruction lies in the crashing function of the helper.
    std::string helper = fs::canonical(helperPath("trapcrash")).string();
    ASSERT_TRUE(std::regex_match(r[3], m, std::regex(R"(Fault address:  ([0-9A-F]{16}) ([0-9A-F]{2}):([0-9A-F]{8}) (.*))")))
        << r[3];
    unsigned long long fault = hexValue(m[1]);
    EXPECT_GE(fault, function);
    // The faulting store has to lie within the first 256 bytes of the function; a much larger
    // writeThroughNull could break this bound.
    EXPECT_LT(fault, function + 256);
    EXPECT_GE(hexValue(m[2]), 1u);
    EXPECT_EQ(m[4].str(), helper);
    // Copied because m is used again for the stack lines, which would overwrite the group.
    std::string faultHex = m[1];

    int regs = indexOf(r, "Registers:");
    ASSERT_GT(regs, 3);
    EXPECT_EQ(r[regs - 1], "");
    const char* names[] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "R8", "R9",
                           "R10", "R11", "R12", "R13", "R14", "R15"};
    // These fill regs + 1 to regs + 14. RSP and RBP are not in the list because they share the
    // line at regs + 16.
    for (int i = 0; i < 14; ++i)
        EXPECT_TRUE(std::regex_match(r[regs + 1 + i], std::regex(std::string(names[i]) + ":[0-9A-F]{16}")))
            << r[regs + 1 + i];
    // 0033 is the code segment selector of 64-bit user programs on x86-64 Linux, so it is compared
    // literally, while the other selectors are only checked for their form.
    EXPECT_EQ(r[regs + 15], "CS:RIP:0033:" + faultHex);
    EXPECT_TRUE(std::regex_match(r[regs + 16], std::regex("SS:RSP:[0-9A-F]{4}:[0-9A-F]{16}  RBP:[0-9A-F]{16}")))
        << r[regs + 16];
    EXPECT_TRUE(std::regex_match(r[regs + 17], std::regex("DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4}")))
        << r[regs + 17];
    EXPECT_TRUE(std::regex_match(r[regs + 18], std::regex("Flags:[0-9A-F]{8}"))) << r[regs + 18];

    int stack = indexOf(r, "Call stack:");
    // The flags are at regs + 18 and an empty line at regs + 19, so the stack heading must come at
    // exactly regs + 20.
    ASSERT_EQ(stack, regs + 20);
    EXPECT_EQ(r[stack - 1], "");
    EXPECT_EQ(r[stack + 1], "Address           Frame             Logical addr  Module");
    std::regex frameLine(R"(([0-9A-F]{16})  ([0-9A-F]{16})  ([0-9A-F]{4}):([0-9A-F]{8}) (.*))");
    int helperFrames = 0;
    size_t i = static_cast<size_t>(stack) + 2;
    ASSERT_LT(i, r.size());
    ASSERT_TRUE(std::regex_match(r[i], m, frameLine)) << r[i];
    EXPECT_EQ(m[1].str(), faultHex);  // the walk starts at the faulting instruction
    // Starts again at the first frame so that it is counted too. Any line that is not a frame ends
    // the test, so nothing else may follow the stack.
    for (; i < r.size(); ++i) {
        ASSERT_TRUE(std::regex_match(r[i], m, frameLine)) << r[i];
        if (m[5].str() == helper) ++helperFrames;
    }
    // The crashing function and main at least; without a function trace the
    // closing line follows the call stack directly.
    EXPECT_GE(helperFrames, 2);
}

TEST_F(TrapHandler, EachFaultKindIsReportedWithItsExceptionCode) {
    struct Case {
        const char* kind;
        int signal;
        const char* codeLine;
    } cases[] = {
        {"divide", SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO"},
        {"illegal", SIGILL, "Exception code: C000001D ILLEGAL_INSTRUCTION"},
        {"abort", SIGABRT, "Exception code: 40000015 Aborted"},
        {"overflow", SIGSEGV, "Exception code: C00000FD STACK_OVERFLOW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Reports collect in one file, so the previous case has to go or the count of one below
        // would fail. Removing a file that does not exist is no error.
        fs::remove(trapFile());
        ASSERT_TRUE(crash(c.kind, c.signal));
        auto reports = readReports(trapFile());
        ASSERT_EQ(reports.size(), 1u);
        // The signal alone is not enough here: a stack overflow ends by SIGSEGV just like a null
        // pointer write, and only this line separates them.
        EXPECT_EQ(reports[0].at(1), c.codeLine);
        EXPECT_GE(indexOf(reports[0], "Call stack:"), 0);
    }
}

TEST_F(TrapHandler, FaultOutsideEveryModuleLeavesOutAddressRegistersAndStack) {
    pid_t pid = 0;
    ASSERT_TRUE(crash("nomodule", SIGSEGV, {}, nullptr, &pid));
    auto reports = readReports(trapFile());
    ASSERT_EQ(reports.size(), 1u);
    // The helper jumps to address 0x10. Exactly three lines (time, code, PID/TID) prove that
    // everything from the fault address on is left out.
    ASSERT_EQ(reports[0].size(), 3u);
    EXPECT_EQ(reports[0][1], "Exception code: C0000005 ACCESS_VIOLATION");
    EXPECT_EQ(reports[0][2], "PID/TID: " + std::to_string(pid) + "/" + std::to_string(pid));
}

TEST_F(TrapHandler, FaultInASecondThreadNamesThatThread) {
    std::string output;
    pid_t pid = 0;
    ASSERT_TRUE(crash("thread", SIGSEGV, {}, &output, &pid));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex("thread ([0-9]+)"))) << output;
    // If both ids were equal, the check of the PID/TID line could not show which thread was
    // reported.
    ASSERT_NE(m[1].str(), std::to_string(pid));
    auto reports = readReports(trapFile());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].at(2), "PID/TID: " + std::to_string(pid) + "/" + m[1].str());
    EXPECT_GE(indexOf(reports[0], "Call stack:"), 0);
}

// After the report the signal goes to the handler the program had before.
TEST_F(TrapHandler, EarlierHandlerRunsAfterTheReport) {
    // Started directly instead of through crash(), which demands death by a signal: the earlier
    // handler ends the process with _exit(7).
    Child child(helperPath("trapcrash"), {"chained"});
    int status = 0;
    ASSERT_TRUE(child.wait(20s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << std::hex << status;
    EXPECT_NE(child.output().find("earlier handler"), std::string::npos);
    EXPECT_EQ(readReports(trapFile()).size(), 1u);
}

// A second construction only renames the file: one report, in the new file.
TEST_F(TrapHandler, HandlerMadeWithANameWritesThatFile) {
    // The helper's second handler object is destroyed before the crash, so the name has to outlive
    // the object that set it.
    ASSERT_TRUE(crash("null", SIGSEGV, {}, nullptr, nullptr, "other.log"));
    EXPECT_FALSE(fs::exists(trapFile()));
    EXPECT_EQ(readReports(inst.logDir() + "/other.log").size(), 1u);
}

TEST_F(TrapHandler, TwoProcessesCrashingTogetherGiveTwoWholeReports) {
    Child a(helperPath("trapcrash"), {"wait-null"});
    Child b(helperPath("trapcrash"), {"wait-null"});
    // Both helpers must be waiting before either is released; otherwise the difference in start-up
    // time would keep the crashes apart.
    ASSERT_TRUE(a.waitForOutput("ready", 10s));
    ASSERT_TRUE(b.waitForOutput("ready", 10s));
    a.send("go");
    b.send("go");
    int sa = 0, sb = 0;
    ASSERT_TRUE(a.wait(20s, &sa));
    ASSERT_TRUE(b.wait(20s, &sb));
    EXPECT_TRUE(WIFSIGNALED(sa) && WTERMSIG(sa) == SIGSEGV);
    EXPECT_TRUE(WIFSIGNALED(sb) && WTERMSIG(sb) == SIGSEGV);

    auto reports = readReports(trapFile());
    ASSERT_EQ(reports.size(), 2u);
    std::vector<std::string> pids;
    for (const auto& r : reports) {
        ASSERT_GE(r.size(), 30u);
        EXPECT_EQ(r[1], "Exception code: C0000005 ACCESS_VIOLATION");
        int count = 0;
        for (const auto& line : r)
            if (line.rfind("PID/TID: ", 0) == 0) ++count;
        // Lines of two reports mixed between valid frames would get past readReports, but would
        // show here as a count of 0 or 2.
        EXPECT_EQ(count, 1);
        pids.push_back(r[2]);
        EXPECT_GE(indexOf(r, "Call stack:"), 0);
    }
    // Either process may write first, so both lists are sorted before they are compared.
    std::sort(pids.begin(), pids.end());
    std::vector<std::string> expected{"PID/TID: " + std::to_string(a.pid()) + "/" + std::to_string(a.pid()),
                                      "PID/TID: " + std::to_string(b.pid()) + "/" + std::to_string(b.pid())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected);
}

TEST_F(TrapHandler, ReportWaitsForTheNamedLockOfTheTrapFile) {
    // The name is the path with each slash replaced, so /a/qrxtrap.log becomes _a_qrxtrap.log. It
    // must equal the name the handler builds, or the child would not wait for this lock.
    std::string lockName = trapFile();
    for (char& c : lockName)
        if (c == '/') c = '_';
    auto lock = std::make_unique<QRXResourceLock>(lockName.c_str());
    ASSERT_EQ(lock->checkLocked(), 0u);

    Child child(helperPath("trapcrash"), {"null"});
    // The helper prints this just before the faulting store, so the pause below covers the handler
    // and not the program's start.
    ASSERT_TRUE(child.waitForOutput("crash-function", 10s));
    std::this_thread::sleep_for(1s);
    // The file may already have been created; what matters is that nothing is written to it while
    // the lock is held.
    EXPECT_TRUE(!fs::exists(trapFile()) || fs::file_size(trapFile()) == 0);
    EXPECT_FALSE(child.wait(0ms));

    // Releases the lock in the middle of the test, which is why it is held by a pointer. Without
    // this the wait below would run into its limit.
    lock.reset();
    int status = 0;
    ASSERT_TRUE(child.wait(20s, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    EXPECT_EQ(readReports(trapFile()).size(), 1u);
}

// The installation tree of the test: QRX_PATH with lib/libfnctrace.so.
TEST_F(TrapHandler, ActiveFunctionsAreDumpedBeforeTheClosingLineFromATrustedLibraryOnly) {
    std::string root = inst.root() + "/install";
    fs::create_directories(root + "/lib");
    // Set explicitly so that the umask has no say: 002 would leave the directory at 0775, and the
    // cases are meant to differ only in the mode of the library.
    fs::permissions(root + "/lib", fs::perms(0755));
    std::string library = root + "/lib/libfnctrace.so";
    fs::copy_file(helperPath("libfnctstub.so"), library);

    struct Case {
        // The two modes differ only in the write bit of the group, 0020.
        fs::perms mode;
        bool dumped;
    } cases[] = {{fs::perms(0644), true}, {fs::perms(0664), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dumped ? "trusted" : "group-writable");
        fs::permissions(library, c.mode);
        fs::remove(trapFile());
        ASSERT_TRUE(crash("null", SIGSEGV, {"QRX_PATH=" + root}));
        auto reports = readReports(trapFile());
        ASSERT_EQ(reports.size(), 1u);
        const auto& r = reports[0];
        int stack = indexOf(r, "Call stack:");
        int start = -1;
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i].rfind("--------Start Dumping Function Trace Entries after ERROR at Date/Time: ", 0) == 0)
                start = static_cast<int>(i);
        if (!c.dumped) {
            EXPECT_EQ(start, -1);
            continue;
        }
        ASSERT_GT(start, stack);
        // The stub's text begins with CR LF, which appears here as an empty line.
        EXPECT_EQ(r[start - 1], "");
        // Start, inner, outer and finish make four lines, so the finish line is the last one
        // before the closing frame.
        ASSERT_EQ(r.size(), static_cast<size_t>(start) + 4);
        EXPECT_NE(r[start + 1].find("FUNCTION[inner]"), std::string::npos);
        EXPECT_NE(r[start + 2].find("FUNCTION[outer]"), std::string::npos);
        EXPECT_EQ(r[start + 3], "--------Finish Dumping Function Trace Entries after ERROR-------------");
    }
}

TEST_F(TrapHandler, WithoutLogDirectoryTheReportGoesToAPrivateDirectoryAndNeverThroughALink) {
    unsetenv("QRX_LOG_DIR");
    std::string tmp = inst.root();  // world-writable, like the shared temporary directory
    std::string privateDir = tmp + "/qrxtrap-" + std::to_string(geteuid());
    std::vector<std::string> env{"TMPDIR=" + tmp};

    ASSERT_TRUE(crash("null", SIGSEGV, env));
    EXPECT_EQ(readReports(privateDir + "/qrxtrap.log").size(), 1u);
    struct stat st {};
    // lstat looks at the entry itself, so a link would not be judged by the mode of its target.
    ASSERT_EQ(lstat(privateDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A directory planted in its place as a link is not used.
    std::string elsewhere = tmp + "/elsewhere";
    fs::create_directories(elsewhere);
    // The real directory from the first crash has to go first, because a link cannot be created
    // over an existing name.
    fs::remove_all(privateDir);
    fs::create_directory_symlink(elsewhere, privateDir);
    ASSERT_TRUE(crash("null", SIGSEGV, env));
    EXPECT_FALSE(fs::exists(elsewhere + "/qrxtrap.log"));

    // Nor is a trap file planted as a link in the log directory.
    setenv("QRX_LOG_DIR", inst.logDir().c_str(), 1);
    std::string victim = inst.dataDir() + "/victim";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the helper starts.
    std::ofstream(victim) << "keep";
    // Throws if the name already exists, so this relies on the crashes above having left no trap
    // file in the log directory.
    fs::create_symlink(victim, trapFile());
    ASSERT_TRUE(crash("null", SIGSEGV));
    // Comparing the whole content catches both appending and truncating through the link.
    EXPECT_EQ(slurp(victim), "keep");
}

}  // namespace
