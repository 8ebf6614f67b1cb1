// What the running-instance suites of slinkop share: the operator account
// under nss_wrapper, the simulated network behind the X.25 link table that
// the daemon hands to slinkgpa and slinkgpa to the engine, and the running
// instance of a suite with the helpers its tests drive slinkop with.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../../use/request/tests/reridtest.h"
#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "slinkop.h"
#include "testsupport/running.h"

namespace slotest {

inline const char kNssWrapper[] = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
inline const char kCloseAndEnd[] = "close 101\nexpect ask 8904\nanswer \"Yes\"\nexpect end\n";

// Why the suites cannot run here, or empty.
inline std::string skipReason() {
    if (access(kNssWrapper, R_OK) != 0) return "nss_wrapper (package libnss-wrapper) is not installed";
#if defined(__SANITIZE_ADDRESS__)
    return "nss_wrapper cannot run under AddressSanitizer";
#endif
    return "";
}

// Starts swiftsim and writes the link table naming it for each link name
// (set as QRX_X25_LINKS); null when the simulator does not listen.
inline std::unique_ptr<zibol::test::Child> startNetwork(const zibol::test::Instance& inst,
                                                         const std::vector<std::string>& linkNames) {
    using namespace std::chrono_literals;
    auto sim = std::make_unique<zibol::test::Child>(zibol::test::helperPath("swiftsim"), std::vector<std::string>{"0"});
    if (!sim->waitForOutput("LISTEN port=", 10s)) return nullptr;
    const std::string out = sim->output();
    const int port = std::atoi(out.c_str() + out.find("port=") + 5);
    const std::string links = inst.root() + "/x25links";
    std::ofstream table(links);
    for (const std::string& name : linkNames) table << name << " 127.0.0.1 " << port << " 0 1024 2 123456789012\n";
    setenv("QRX_X25_LINKS", links.c_str(), 1);
    return sim;
}

// The operator's account (passwd and group files for nss_wrapper) and home
// directory; the home directory.
inline std::string writeOperatorAccount(const zibol::test::Instance& inst) {
    const std::string home = inst.root() + "/home/operator1";
    std::filesystem::create_directories(home);
    std::ofstream(inst.root() + "/passwd") << "operator1:x:0:0:Operator One:" << home << ":/bin/sh\n";
    std::ofstream grp(inst.root() + "/group");
    grp << "root:x:0:\n";
    for (const char* name : {"zibolsys", "zibollpp"})
        if (const group* g = getgrnam(name)) grp << name << ":x:" << g->gr_gid << ":\n";
    return home;
}

using namespace std::chrono_literals;

// The running instance of a suite (one per Suite class).
template <class Suite>
class RunningSlinkop : public ::testing::Test {
protected:
    // Starts the instance with the LTs given (as slo_tables takes them) and the
    // simulated network behind the link names given. The RERID Avod's
    // processes only sign on, unless entries gives theirs (name, FLAGS, as a
    // configuration has them; a stop program among them too).
    static void startSuite(const std::vector<std::string>& lts, const std::vector<std::string>& linkNames,
                           const std::vector<zibol::test::ProcessEntry>& entries = {}) {
        skip = skipReason();
        if (!skip.empty()) return;
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        sim = startNetwork(*inst, linkNames);
        if (!sim) return fail("swiftsim does not listen");
        // The pauses of slinkgpa and slinkop at a fiftieth, as in slinkgpa's
        // own suites: a start waits 0.1 s for the message process instead of
        // 5 s, a new INIT restarts the engine after 0.4 s instead of 20 s.
        // What follows a pause is waited for as an event (the command pipe's
        // sender gate, the answer on the return pipe, the list's states),
        // not for the pause; a slinkop that attaches before the message
        // process has made its pipes makes them, and the message process
        // takes the next slinkop's.
        setenv("QRX_GPA_SECOND_MS", "20", 1);
        // slinkop's own timers at a quarter: a list refresh of 5 s comes
        // after 1.25 s, the key information closes itself after 1 s (long
        // enough for a script step to see it open).
        setenv("QRX_SLINKOP_SECOND_MS", "250", 1);
        // The engine's pauses between the steps of a call at a tenth.
        setenv("QRX_ENGINE_SECOND_MS", "100", 1);
        zibol::test::RunningOptions o;
        o.processes = entries;
        for (const char* name : {"slinkgpa", "slengine", "slinkop", "slotabls"})
            if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; }))
                o.processes.push_back({name, zibol::test::kSignOnOnly, "", ""});
        o.ipcElements = reridtest::kIpc;
        o.ufmProcess = false;
        if (std::string why = running->start(o); !why.empty()) return fail(why);
        startUfm({});
        if (!failure.empty()) return;
        std::string tables;
        if (running->run(zibol::test::helperPath("slo_tables"), lts, &tables) != 0)
            return fail("slo_tables: " + tables);
        home = writeOperatorAccount(*inst);
    }
    static void TearDownTestSuite() {
        ufm.reset();
        // The message process and its engine only signed on, so the stop
        // would wait out SHUTTIME for them before it kills them: they are
        // killed first. An engine whose message process ended before it is
        // this process's child then, and is reaped here: the daemon's look
        // whether a process lives takes a zombie for a living one.
        std::set<int> killed;
        zibol::test::waitUntil(
            [&] {
                bool none = true;
                for (const char* name : {"slinkgpa", "slengine"})
                    for (int pid : zibol::test::RunningInstance::pidsOf(name)) {
                        kill(pid, SIGKILL);
                        killed.insert(pid);
                        none = false;
                    }
                for (int pid : killed) waitpid(pid, nullptr, WNOHANG);
                return none;
            },
            10s);
        if (running) running->stop(true);
        running.reset();
        sim.reset();
        inst.reset();
        unsetenv("QRX_X25_LINKS");
        unsetenv("QRX_GPA_SECOND_MS");
        unsetenv("QRX_SLINKOP_SECOND_MS");
        unsetenv("QRX_ENGINE_SECOND_MS");
    }
    void SetUp() override {
        if (!skip.empty()) GTEST_SKIP() << skip;
        if (!failure.empty()) FAIL() << failure;
    }

    static void fail(const std::string& why) { failure = "the instance did not start: " + why; }

    static void startUfm(const std::vector<std::string>& args) {
        ufm.reset();
        std::vector<std::string> a = args;
        a.push_back("signon=ufmprocs");
        ufm = std::make_unique<zibol::test::Child>(zibol::test::helperPath("console_ufm"), a);
        if (!ufm->waitForOutput("ready", 10s)) fail("console_ufm: " + ufm->output());
    }

    static std::vector<std::string> env(std::vector<std::string> more = {}) {
        const std::string qrx = std::getenv("QRX_PATH");
        std::vector<std::string> e = {std::string("LD_PRELOAD=") + kNssWrapper,
                                      "NSS_WRAPPER_PASSWD=" + inst->root() + "/passwd",
                                      "NSS_WRAPPER_GROUP=" + inst->root() + "/group",
                                      "NSS_WRAPPER_HOSTNAME=testhost",
                                      "HELP=" + qrx + "/help",
                                      "HOME=" + home,
                                      // The script's steps follow each other at once.
                                      "QRX_GUI_SCRIPT_STEP_MS=0"};
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    static guitest::GuiProcess start(const std::string& name, const std::string& script,
                                     std::vector<std::string> more = {}) {
        return guitest::startGui(std::string(std::getenv("QRX_PATH")) + "/bin/slinkop", {}, inst->root(), name,
                                 script, env(std::move(more)));
    }
    static guitest::GuiRun run(const std::string& name, const std::string& script,
                               std::vector<std::string> more = {}) {
        guitest::GuiProcess p = start(name, script, std::move(more));
        return guitest::finishGui(p, 240s);
    }
    static bool transcriptHas(const guitest::GuiProcess& p, const std::string& text,
                              std::chrono::milliseconds timeout = 60s) {
        return zibol::test::waitUntil([&] { return p.transcript().find(text) != std::string::npos; }, timeout);
    }
    // The user log rows of the process actions: "program user action text".
    static std::vector<std::string> userLog() {
        std::vector<std::string> rows;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
        rdx::Statement s(c, "SELECT PROGRAM, USERID, ACTION, TEXT FROM QRXUALPS ORDER BY ROWID");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string p, u, a, t;
                s.columnText(1, &p);
                s.columnText(2, &u);
                s.columnText(3, &a);
                s.columnText(4, &t);
                rows.push_back(p + " " + u + " " + a + " " + t);
            }
            s.close();
        }
        c.close();
        return rows;
    }
    static int userLogCount(const std::string& text) {
        int n = 0;
        for (const std::string& row : userLog()) n += row.find(text) != std::string::npos;
        return n;
    }
    static bool waitUserLog(const std::string& text, int count = 1) {
        return zibol::test::waitUntil([&] { return userLogCount(text) >= count; }, 30s);
    }
    static std::string defaultsFile() { return guitest::readText(home + "/zblux.def"); }
    // The defaults file with the given LT settings (seven numbers each); the
    // LT list refreshes every second, so that a test sees a new state soon.
    static void writeDefaults(const std::vector<std::pair<std::string, std::string>>& lts) {
        std::string text = "DEFAULTS {\n   {SLO:\n      {REFRESH: 1, 5, 5},\n      {LT_DEFS:\n";
        for (size_t i = 0; i < lts.size(); ++i)
            text += "         {" + lts[i].first + ": " + lts[i].second + "}" + (i + 1 < lts.size() ? ",\n" : "\n");
        text += "      }\n   }\n}\n";
        guitest::writeText(home + "/zblux.def", text);
    }
    static size_t simCount(const std::string& what) { return zibol::test::count(sim->output(), what); }
    static std::vector<int> gpaPids() { return zibol::test::RunningInstance::pidsOf("slinkgpa"); }
    // The LT table of the running message process, mapped to look into it.
    static ltthead_s* ltTable(reridtest::Looked* shm) {
        if (!shm->getSharedMem()) shm->open((inst->prefix() + "/gpasegltt").c_str());
        return static_cast<ltthead_s*>(shm->getSharedMem());
    }

    static inline std::string skip, failure;
    static inline std::unique_ptr<zibol::test::Instance> inst;
    static inline std::unique_ptr<zibol::test::RunningInstance> running;
    static inline std::unique_ptr<zibol::test::Child> sim, ufm;
    static inline std::string home;
};

}  // namespace slotest
