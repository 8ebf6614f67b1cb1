// Every program of the installation (the files of $QRX_PATH/bin, so that a
// program is covered as soon as it is built), run by hand with --help, -h, an
// option it does not know, a wrong argument and no argument, once with no
// instance (its folders made, nothing started) and once next to a running
// instance (as root: with a service account of its own, when the machine has
// one). The help ends with 0 and a usage line; -h is the help or a refused
// call; a refused call ends with a failure status and says why on standard
// error; a failure is never silent. No call leaves a file in the caller's
// folder, none but a program's real run (no argument) makes anything in the
// object folder, and none stops, starts or restarts anything of the instance
// (its processes and what dmnstats tells stay as they were) or leaves a file
// of root's in its folders. The GUI programs run without a display.
#include <pwd.h>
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
#include <set>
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

using zibol::test::slurp;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where a program's documented behaviour differs. By default a wrong argument is one
// word that no program takes.
struct Exception {
    std::vector<std::string> wrong;  // the wrong argument(s)
    bool optionOnStdout = false;     // the program tells a refused call on standard output only
    bool statusIsAResult = false;    // its run without arguments tells a state or a count by its status
};

const std::map<std::string, Exception>& exceptions() {
    static const std::map<std::string, Exception> table = {
        // Servers that ignore words they do not know: a wrong argument
        // is an option of the wrong letter.
        {"alrmsrvr", {{"-Z"}}},
        {"ufmprocs", {{"-Z"}}},
        {"tabload", {{"-Z"}}},
        {"inuserel", {{"A", "B"}}},
        {"proglaunch", {{"no-such-program"}}},
        // The tool's texts go to standard output; -q without its queue.
        {"qpurgeut", {{"-q"}}},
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
        // The sender takes exactly an ASP name and an IPC directory.
        {"hlsend", {{"A", "B", "C"}}},
        // The inbound transport: a socket that is no number.
        {"hltcin", {{"A", "B"}}},
        // The inbound APPC program takes one IPC directory; any one word is
        // taken for it.
        {"hlapin", {{"A", "B"}}},
        {"hlalarm", {{"A", "-d", "C"}}},
        // The state of the system and the number of users logged on.
        {"dmnstats", {{"no-such-argument"}, false, true}},
        {"usercount", {{"no-such-argument"}, false, true}},
    };
    return table;
}

// Programs whose call without arguments is a real run: the servers and stop
// tools of the instance, the tools that start or stop it, the programs that
// the dispatcher or the daemon hand a connection. Next to a running instance
// they are not run so (they would act on it); with none they are.
const std::set<std::string>& runsWithoutArguments() {
    static const std::set<std::string> names = {
        "alrmsrvr", "alrmstop", "ctlpstrt", "ctlpstop", "daemoncn", "daemonsv", "daemntrm", "dtsapc",   "dtstcp",
        "fmtprocs", "fmtstopr", "gpastopc", "hlapin",   "hldmon",   "hldstop",  "hlqsrver", "hlqstop",  "hltcin",
        "logservr", "logstopr", "netstrtr", "printstp", "prtservr", "qrequest", "qserverm", "qtermcmd", "qvattch",
        "rapiappc", "rapitcps", "rdrsrv",   "slengine", "slinkgpa", "strtcust", "sysstopc", "sysstrtc", "tabload",
        "tablstop", "tmplsrvr", "tmplstop", "ufmprocs", "ufmstop",  "usebstop", "usebtch",  "trcjoinr"};
    return names;
}

// The programs run by hand for measurements and demonstrations (each makes an
// instance of its own and runs for a while): never run without arguments.
bool measuresOrDemonstrates(const std::string& program) {
    static const std::set<std::string> others = {"qstorecrash", "rapilocal", "bkein", "zovkeys", "bicimport",
                                                 "demomsg",     "demotlx"};
    return others.count(program) != 0 ||
           (program.size() > 5 && program.compare(program.size() - 5, 5, "bench") == 0);
}

struct Outcome {
    int status = -1;  // exit status, -1 when it did not end by itself in time
    std::string out, err;
    std::vector<std::string> leftInCwd;  // what the call left in its working folder
};

// Runs program (of the installation, or a path) with args in a working
// directory of its own, without a display and with standard input at its end;
// env: settings put in front of the program.
Outcome run(const std::string& root, const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env = {}) {
    const std::string cwd = root + "/cwd";
    fs::remove_all(cwd);
    fs::create_directories(cwd);
    const std::string err = root + "/stderr";
    std::vector<std::string> shell = {
        "-c", "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; cd \"$1\" && err=$2 && shift 2 && exec \"$@\" "
              "2>\"$err\" </dev/null",
        "sh", cwd, err};
    if (!env.empty()) shell.push_back("/usr/bin/env");
    shell.insert(shell.end(), env.begin(), env.end());
    shell.push_back(program.find('/') == std::string::npos ? zibol::test::RunningInstance::program(program) : program);
    shell.insert(shell.end(), args.begin(), args.end());
    zibol::test::Child child("/bin/sh", shell);
    Outcome r;
    int status = 0;
    if (child.wait(30s, &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = child.output();
    r.err = slurp(err);
    for (const auto& e : fs::directory_iterator(cwd)) r.leftInCwd.push_back(e.path().filename());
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

// Everything below a folder, by path, with its owner.
std::map<std::string, uid_t> filesBelow(const std::string& dir) {
    std::map<std::string, uid_t> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) == 0) files[it->path().string()] = st.st_uid;
    }
    return files;
}

std::string listing(const std::map<std::string, uid_t>& files) {
    std::string s;
    for (const auto& [path, uid] : files) s += path + "\n";
    return s;
}

enum CallKind { HELP, SHORT_HELP, OPTION, WRONG, NONE, CALL_KINDS };
const char* const kCallNames[CALL_KINDS] = {"--help", "-h", "an unknown option", "a wrong argument", "no argument"};

std::vector<std::string> argumentsOf(CallKind kind, const Exception& x) {
    switch (kind) {
        case HELP: return {"--help"};
        case SHORT_HELP: return {"-h"};
        case OPTION: return {"--no-such-option"};
        case WRONG: return x.wrong;
        case NONE: return {};
        default: return {};
    }
}

Exception exceptionOf(const std::string& program) {
    const auto found = exceptions().find(program);
    return found != exceptions().end() ? found->second : Exception{{"no-such-argument"}};
}

// The rules every outcome keeps, whatever the instance.
void checkOutcome(const std::string& program, CallKind kind, const Exception& x, const Outcome& r) {
    SCOPED_TRACE(program + " with " + kCallNames[kind]);
    const std::string said = r.out + r.err;
    EXPECT_NE(r.status, -1) << "still running after " << kCallNames[kind];
    const std::string& failureText = x.optionOnStdout ? said : r.err;
    switch (kind) {
        case HELP:
            EXPECT_EQ(r.status, 0) << said;
            EXPECT_NE(lower(r.out).find("usage"), std::string::npos) << "no usage line on standard output:\n" << r.out;
            break;
        case SHORT_HELP:
            // The help, or a refused call.
            if (r.status == 0) {
                EXPECT_NE(lower(r.out).find("usage"), std::string::npos) << "-h ended with 0 without the usage:\n"
                                                                         << said;
            } else {
                EXPECT_FALSE(failureText.empty()) << "-h failed (" << r.status << ") without a word on standard error";
            }
            break;
        case OPTION:
        case WRONG:
            EXPECT_NE(r.status, 0) << "a refused call ended with 0:\n" << said;
            EXPECT_FALSE(failureText.empty()) << "said nothing on standard error about " << kCallNames[kind] << ":\n"
                                              << r.out;
            break;
        case NONE:
            if (r.status != 0 && !x.statusIsAResult) {
                EXPECT_FALSE(failureText.empty()) << "failed (" << r.status << ") without a word on standard error:\n"
                                                  << r.out;
            }
            break;
        default: break;
    }
    // trcjoinr's run without arguments writes its merged file there: that is its job.
    if (!(kind == NONE && program == "trcjoinr")) {
        std::string left;
        for (const std::string& f : r.leftInCwd) left += " " + f;
        EXPECT_TRUE(r.leftInCwd.empty()) << "left in the caller's folder:" << left;
    }
}

// The programs run in groups of kGroup at once, each in a working directory
// of its own: none of them waits for anything, so the group takes about as
// long as its slowest program. The folders are compared after each call of a
// group, so that a fault is told at the call and the few programs that can
// have made it.
constexpr size_t kGroup = 8;

// Runs every call of every program, group by group; after each call of a
// group, checkAfter(kind, names) compares what the caller watches.
template <class Skip, class Env, class After>
void runEveryCall(const std::string& root, Skip skip, Env env, After checkAfter) {
    const std::vector<std::string> programs = installedPrograms();
    ASSERT_GT(programs.size(), 0u);
    for (size_t first = 0; first < programs.size(); first += kGroup) {
        const std::vector<std::string> group(programs.begin() + first,
                                             programs.begin() + std::min(first + kGroup, programs.size()));
        for (int k = 0; k < CALL_KINDS; ++k) {
            const CallKind kind = static_cast<CallKind>(k);
            std::vector<Outcome> outcomes(group.size());
            std::vector<std::thread> workers;
            std::string names;
            for (size_t i = 0; i < group.size(); ++i) {
                if (skip(group[i], kind)) continue;
                names += " " + group[i];
                workers.emplace_back([&, i] {
                    outcomes[i] = run(root + "/run" + std::to_string(i), group[i], argumentsOf(kind, exceptionOf(group[i])),
                                      env());
                });
            }
            for (std::thread& w : workers) w.join();
            for (size_t i = 0; i < group.size(); ++i)
                if (!skip(group[i], kind)) checkOutcome(group[i], kind, exceptionOf(group[i]), outcomes[i]);
            checkAfter(kind, std::string("after ") + kCallNames[kind] + " of" + names);
        }
    }
}

// No instance: its folders are there (as a fresh installation leaves them),
// nothing runs. Even a program's real run finds nothing to act on.
TEST(EveryInstalledProgramWithoutAnInstance, EveryCallFailsWithAWordOrHelpsAndMakesNothing) {
    zibol::test::Instance inst;
    // A folder that no instance has used yet, as the installation leaves it.
    fs::remove(inst.objDir() + "/.lock");
    auto skip = [](const std::string& program, CallKind kind) { return kind == NONE && measuresOrDemonstrates(program); };
    runEveryCall(inst.root(), skip, [] { return std::vector<std::string>{}; },
                 [&](CallKind kind, const std::string& after) {
                     // A real run may make the namespace's lock and its mailslot
                     // (it looks for the daemon); they go, so that the calls of the
                     // next group start from a folder as fresh. A refused call
                     // makes nothing at all.
                     if (kind == NONE) {
                         for (const auto& e : fs::directory_iterator(inst.objDir())) fs::remove_all(e.path());
                         return;
                     }
                     EXPECT_EQ(listing(filesBelow(inst.objDir())), "") << "made in the object folder " << after;
                 });
}

// The ZOV batch process started by hand without a daemon: one line that says
// why, and its abnormal end's status.
TEST(EveryInstalledProgramWithoutAnInstance, TheBatchProcessWithoutADaemonSaysWhyInOneLine) {
    zibol::test::Instance inst;
    const Outcome r = run(inst.root(), "usebtch", {});
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err,
              "usebtch: ended abnormally: USEBTCH: access to deamon failed: reason 900: the daemon of the instance is "
              "not running (no daemon queue)\n");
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

    // The files of the instance's log and data folders that root owns.
    std::set<std::string> rootsFiles() {
        std::set<std::string> files;
        for (const std::string& dir : {inst.logDir(), inst.dataDir(), inst.root() + "/rdx"})
            for (const auto& [path, uid] : filesBelow(dir))
                if (uid == 0) files.insert(path);
        return files;
    }
};

TEST_F(EveryInstalledProgram, EveryCallLeavesTheRunningInstanceAloneAndNoFileOfRoots) {
    // As root the calls run with a service account that is not root, as an
    // installed instance has: a file that a call makes in the instance's
    // folders must then be that account's.
    const bool asRoot = geteuid() == 0 && getpwnam("zibolsvc") != nullptr;
    const std::vector<std::string> env =
        asRoot ? std::vector<std::string>{"QRX_SERVICE_USER=zibolsvc"} : std::vector<std::string>{};
    std::string before = state();
    std::string objects = listing(filesBelow(inst.objDir()));
    std::set<std::string> roots = rootsFiles();
    auto skip = [](const std::string& program, CallKind kind) {
        return kind == NONE && (measuresOrDemonstrates(program) || runsWithoutArguments().count(program) != 0);
    };
    runEveryCall(inst.root(), skip, [&] { return env; }, [&](CallKind, const std::string& after) {
        const std::string now = state();
        EXPECT_EQ(now, before) << after;
        before = now;
        const std::string objectsNow = listing(filesBelow(inst.objDir()));
        EXPECT_EQ(objectsNow, objects) << "the object folder changed " << after;
        objects = objectsNow;
        if (asRoot) {
            const std::set<std::string> rootsNow = rootsFiles();
            std::string made;
            for (const std::string& f : rootsNow)
                if (roots.count(f) == 0) made += " " + f;
            EXPECT_EQ(made, "") << "files of root's in the instance's folders " << after;
            roots = rootsNow;
        }
    });
    // Whatever the calls wrote, the system stops and starts again (a log or
    // trace file that its services cannot open stops the next start).
    std::string out;
    EXPECT_EQ(running.run("sysstopc", {}, &out), 0) << out;
    EXPECT_EQ(running.run("sysstrtc", {}, &out), 0) << out;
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
        if (program == "qvattch" || (program.size() > 5 && program.compare(program.size() - 5, 5, "bench") == 0)) continue;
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
