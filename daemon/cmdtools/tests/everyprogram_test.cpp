// Every program of the installation (the files of $QRX_PATH/bin, so that a
// program is covered as soon as it is built), run by hand next to a running
// instance with --help, with an option it does not know and with a wrong
// argument: the help ends with 0 and a usage line, the other two end with a
// failure status and a message, and none of the three stops, starts or
// restarts anything of the instance (its processes and what dmnstats tells
// stay as they were). The GUI programs run without a display.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where a program's documented behaviour differs. By default a wrong argument is one
// word that no program takes.
struct Exception {
    std::vector<std::string> wrong;  // the wrong argument(s)
    bool wrongEndsWithZero = false;  // the program ends a wrong argument count with 0, as its callers expect
    bool optionOnStdout = false;     // the program prints the unknown option's text on standard output
    bool optionEndsWithZero = false; // a refused command line has the exit code 0, no result gives it
};

const std::map<std::string, Exception>& exceptions() {
    static const std::map<std::string, Exception> table = {
        // Servers that ignore words they do not know: a wrong argument
        // is an option of the wrong letter.
        {"alrmsrvr", {{"-Z"}}},
        {"ufmprocs", {{"-Z"}}},
        {"tabload", {{"-Z"}}},
        // The box and exit code 0 for any count but one argument.
        {"inuserel", {{"A", "B"}, true}},
        // Exit status 0 always; the failed start is told on standard error.
        {"proglaunch", {{"no-such-program"}, true}},
        // The tool's texts go to standard output; -q without its queue.
        {"qpurgeut", {{"-q"}, false, true}},
        // The file rights tools print their usage on standard output; the
        // file system tool ends a refused command line with 0, which no
        // file system type gives.
        {"rightstl", {{"no-such-argument"}, false, true}},
        {"rightchk", {{"no-such-argument"}, false, true}},
        {"grouptol", {{"no-such-argument"}, false, true}},
        {"envsetup", {{"no-such-argument"}, false, true}},
        {"svcadmin", {{"no-such-argument"}, false, true}},
        // The attachment writes its option messages to its console.
        {"qvattch", {{"no-such-argument"}, false, true}},
        {"fstypchk", {{"no-such-argument"}, true, true, true}},
        // The service form names a service first: a wrong option there.
        {"daemonsv", {{"no-such-service", "-Z"}}},
        {"netstrtr", {{"/c", "-Z"}}},
        // One word is a queue manager name, which they would start: a wrong
        // argument is one word too many.
        {"qvmgrd", {{"A", "B"}}},
        {"strqvm", {{"A", "B"}}},
        // One word names the queue request server to run or to stop: a wrong
        // argument count is one word too many.
        {"hlqsrver", {{"A", "B", "C"}}},
        {"hlqstop", {{"A", "B"}}},
        // A word that is no switch ends the examination of the switches: no
        // destination, the usage and 0, as the tool always ended.
        {"bkdumper", {{"no-such-argument"}, true}},
        // The sender takes exactly an ASP name and an IPC directory.
        {"hlsend", {{"A", "B", "C"}}},
        // The inbound transport is given too few words by a wrong dispatcher
        // line and then only writes an event: a socket that is no number is
        // the wrong argument.
        {"hltcin", {{"A", "B"}}},
        // The inbound APPC program takes one IPC directory; any one word is
        // taken for it.
        {"hlapin", {{"A", "B"}}},
        // The host link daemon leaves words alone that its process entry may
        // give; the alarm program takes an alarm name and its option.
        {"hldmon", {{"-Z"}}},
        {"hlalarm", {{"A", "-d", "C"}}},
        // The control command ends with 0 whatever the command; a word it
        // does not know prints the command summary.
        {"hlnctl", {{"no-such-argument"}, true}},
    };
    return table;
}

struct Outcome {
    int status = -1;  // exit status, -1 when it did not end by itself in time
    std::string out, err;
};

// Runs program (of the installation, or a path) with args in a working
// directory of its own, without a display and with standard input at its end.
Outcome run(const std::string& root, const std::string& program, const std::vector<std::string>& args) {
    const std::string cwd = root + "/cwd";
    fs::create_directories(cwd);
    const std::string err = root + "/stderr";
    std::vector<std::string> shell = {
        "-c", "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; cd \"$1\" && err=$2 && shift 2 && exec \"$@\" "
              "2>\"$err\" </dev/null",
        "sh", cwd, err,
        program.find('/') == std::string::npos ? zibol::test::RunningInstance::program(program) : program};
    shell.insert(shell.end(), args.begin(), args.end());
    zibol::test::Child child("/bin/sh", shell);
    Outcome r;
    int status = 0;
    if (child.wait(30s, &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = child.output();
    r.err = slurp(err);
    return r;
}

// The programs of the installation: the files of its bin folder.
std::vector<std::string> installedPrograms() {
    std::vector<std::string> programs;
    const fs::path bin = fs::path(zibol::test::RunningInstance::program("dmnstats")).parent_path();
    for (const auto& e : fs::directory_iterator(bin))
        if (e.is_regular_file() && access(e.path().c_str(), X_OK) == 0) programs.push_back(e.path().filename());
    std::sort(programs.begin(), programs.end());
    return programs;
}

class EveryInstalledProgram : public zibol::test::RunningInstanceTest {
protected:
    // The base processes and the template server with its stop program, so
    // that a stop tool that acts by mistake is seen.
    void SetUp() override {
        zibol::test::RunningOptions o;
        o.processes = {{"tmplsrvr", "S,N,S,10,0,N,T,10,K", "", ""}, {"tmplstop", "T,N,N,4,0,N,N,10,N", "", ""}};
        o.ipcElements =
            "  SHAREDMEM[\"TMPLT_SHARED_MEM,tmpltsharedmem\"] QUEUE[\"TMPLT_MSG_QUEUE,tmpltmsgqueue\"]\n"
            "  RESSEM[\"TMPLT_READ_SEM,tmpltreadsem\"] EVENTSEM[\"TMPLT_WRITE_SEM,tmpltwritesem\"]\n"
            "  RESSEM[\"TMPLT_RCOUNT_SEM,tmpltrcountsem\"] RESSEM[\"TMPLT_PROTECTCOUNT_SEM,tmpltprotectsem\"]";
        ASSERT_EQ(running.start(o), "");
    }

    // The instance as an operator sees it: its processes and dmnstats's report.
    std::string state() {
        std::string s;
        for (const auto& [pid, program] : zibol::test::RunningInstance::processes())
            s += std::to_string(pid) + " " + program + "\n";
        std::string report;
        const int rc = running.run("dmnstats", {}, &report);
        return s + "dmnstats " + std::to_string(rc) + ":\n" + report;
    }
};

// The programs run in groups of kGroup at once, each in a working directory
// of its own: none of them waits for anything, so the group takes about as
// long as its slowest program. The instance's state is compared after each
// of the three runs of a group, so that a fault is told at the run and the
// few programs that can have made it.
constexpr size_t kGroup = 8;

TEST_F(EveryInstalledProgram, HelpUnknownOptionAndWrongArgumentLeaveTheRunningInstanceAlone) {
    const std::vector<std::string> programs = installedPrograms();
    ASSERT_GT(programs.size(), 0u);

    std::string before = state();
    auto unchanged = [&](const std::string& after) {
        const std::string now = state();
        EXPECT_EQ(now, before) << after;
        before = now;
    };
    for (size_t first = 0; first < programs.size(); first += kGroup) {
        const std::vector<std::string> group(programs.begin() + first,
                                             programs.begin() + std::min(first + kGroup, programs.size()));
        std::string names;
        std::vector<Exception> x;
        for (const std::string& program : group) {
            names += " " + program;
            const auto found = exceptions().find(program);
            x.push_back(found != exceptions().end() ? found->second : Exception{{"no-such-argument"}});
        }
        // One run of every program of the group at once.
        auto runGroup = [&](auto argsOf) {
            std::vector<Outcome> outcomes(group.size());
            std::vector<std::thread> workers;
            for (size_t i = 0; i < group.size(); ++i)
                workers.emplace_back([&, i] {
                    outcomes[i] = run(inst.root() + "/run" + std::to_string(i), group[i], argsOf(i));
                });
            for (std::thread& w : workers) w.join();
            return outcomes;
        };

        const std::vector<Outcome> help = runGroup([](size_t) { return std::vector<std::string>{"--help"}; });
        for (size_t i = 0; i < group.size(); ++i) {
            SCOPED_TRACE(group[i]);
            EXPECT_EQ(help[i].status, 0) << help[i].out << help[i].err;
            EXPECT_NE(lower(help[i].out).find("usage"), std::string::npos) << "no usage line on standard output:\n"
                                                                           << help[i].out;
        }
        unchanged("after --help of" + names);

        const std::vector<Outcome> option =
            runGroup([](size_t) { return std::vector<std::string>{"--no-such-option"}; });
        for (size_t i = 0; i < group.size(); ++i) {
            SCOPED_TRACE(group[i]);
            if (!x[i].optionEndsWithZero) { EXPECT_NE(option[i].status, 0) << option[i].out << option[i].err; }
            EXPECT_NE(option[i].status, -1) << "still running after an unknown option";
            EXPECT_FALSE((x[i].optionOnStdout ? option[i].out : option[i].err).empty())
                << "said nothing about the option";
        }
        unchanged("after an unknown option of" + names);

        const std::vector<Outcome> wrong = runGroup([&](size_t i) { return x[i].wrong; });
        for (size_t i = 0; i < group.size(); ++i) {
            SCOPED_TRACE(group[i]);
            EXPECT_NE(wrong[i].status, -1) << "still running after a wrong argument";
            if (!x[i].wrongEndsWithZero) { EXPECT_NE(wrong[i].status, 0) << wrong[i].out << wrong[i].err; }
            EXPECT_FALSE(wrong[i].err.empty() && wrong[i].out.empty()) << "said nothing about the wrong argument";
        }
        unchanged("after a wrong argument of" + names);
    }
}

// The GUI programs (those linked with the GUI kit) without a display and
// without QT_QPA_PLATFORM: one line that says so, and a failure status,
// instead of Qt's abort.
TEST(EveryGuiProgram, WithoutADisplayItSaysSoInOneLine) {
    zibol::test::Instance inst;
    const fs::path bin = fs::path(zibol::test::RunningInstance::program("dmnstats")).parent_path();
    int gui = 0;
    std::vector<std::string> found;
    for (const std::string& program : installedPrograms()) {
        // The kit's library name among the program's needed libraries.
        if (slurp((bin / program).string()).find(std::string("libguikit.so") + '\0') == std::string::npos) continue;
        // The attachment asks on the terminal when there is no display; a
        // benchmark runs its own headless windows.
        if (program == "qvattch" || program.size() > 5 && program.compare(program.size() - 5, 5, "bench") == 0) continue;
        SCOPED_TRACE(program);
        ++gui;
        found.push_back(program);
        const Outcome r = run(inst.root(), program, {});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, -1) << "still running";
        EXPECT_EQ(r.err, program + ": no display: set DISPLAY or QT_QPA_PLATFORM=offscreen\n");
    }
    EXPECT_GT(gui, 0) << "no GUI program found in " << bin;
    // The GUI programs of the operators are among them.
    for (const char* name : {"menuwndw", "slinkop", "slsadmin", "stkadmin", "certadmn", "rdradmin", "rsakeygn",
                             "bkeinmsg", "bkemaint", "iccsetui", "iccardui", "bicmaint", "bkbackup", "custgui", "hlinkopr"})
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name << " is no GUI program of " << bin;
}

}  // namespace
