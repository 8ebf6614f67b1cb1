// The system command tools end to end: a daemon (daemoncn) of a private
// instance with a small configuration whose processes are the test program
// cmd_proc, started, queried, stopped and ended by the tools as an operator or
// a script would, with the exit statuses the scripts test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "daemnapi/msgtext.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "toolrun.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::contains;
using zibol::test::helperPath;
using zibol::test::runTool;
using zibol::test::toolPath;
using zibol::test::ToolRun;

namespace {

const char kServerDesc[] = "Command tool test server";

// A start or stop entry: NAME, PATH (empty: the test program), INFO, FLAGS.
struct Entry {
    std::string name, path, desc, info, flags;
};

using zibol::test::slurp;

// The main catalogue's text of number with the inserts (GL's buffer is
// overwritten by its next call, so every use takes a copy).
template <class... Inserts>
std::string msg(unsigned int number, Inserts... inserts) {
    return GL(number, inserts...);
}

// The part of text before marker.
std::string textBefore(const std::string& text, const std::string& marker) {
    return text.substr(0, text.find(marker));
}

class ToolsWithDaemon : public zibol::test::InstanceTest {
protected:
    // The running mode starts cmdproc and stops it with cmdstop; the
    // customization mode does the same with its own lists.
    std::vector<Entry> standardEntries(const std::string& serverInfo = "cmdproc ready") {
        return {
            {"cmdproc", "", kServerDesc, serverInfo, "S,N,R,40,0,N,T,10,K"},
            {"cmdstop", "", "Stop of the test server", "stop cmdproc cmdproc2", "T,N,N,0,0,N,N,10,N"},
            {"cmdproc", "", kServerDesc, serverInfo, "C,N,R,40,0,N,T,10,K"},
            {"cmdstop", "", "Stop of the test server", "stop cmdproc", "H,N,N,0,0,N,N,10,N"},
            {"cmdproc2", "", "Second test server", "", "R,N,N,0,0,N,T,10,K"},
            {"ufmprocs", "", "User and function management", "", "R,N,N,0,0,N,T,10,K"},
        };
    }

    void writeConfig(const std::vector<Entry>& entries) {
        std::ostringstream cfg;
        cfg << "INSTANCE{\n GENERAL(\n"
            << "  ZIBOL[\"TESTZBL\"] DBNAME[\"TESTINST\"] OWNER[\"zibol\"]\n"
            << "  IPCD[\"" << inst.prefix() << "\"]\n"
            << "  PathLog[\"" << inst.logDir() << "\"]\n"
            << "  ENVD[\"" << inst.dataDir() << "\"] NLSPATH[\"\"] BIND[\"\"] ACCESS[\"\"] CMDS[\"\"] XPATH[\"\"]\n"
            << "  USERGROUP[\"zibolsys\"] TIME[1] SHUTTIME[40] LOGLEVEL[4]\n )\n";
        for (const Entry& e : entries)
            cfg << " PROCESS(NAME[\"" << e.name << "\"] PATH[\"" << (e.path.empty() ? helperPath("cmd_proc") : e.path)
                << "\"] DESC[\"" << e.desc << "\"] INFO[\"" << e.info << "\"] FLAGS[" << e.flags << "])\n";
        cfg << " IPCELEMENTS(\n"
            << "  QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"]\n"
            << "  QUEUE[\"QRXD_RPLY_QUEUE,qrxdreplyqueue\"]\n"
            << "  SHAREDMEM[\"ZARU_COUNTER_MEM,zarucountermem\"]\n"
            << "  RESSEM[\"ZARU_COUNTER_SEM,zarucountersem\"]\n"
            << "  MSGPIPE[\"UMINPUT,uminput\"]\n"
            << "  MSGPIPE[\"UMOUTPUT,umoutput\"]\n"
            << " )\n}\n";
        configPath = inst.root() + "/test.cfg";
        std::ofstream(configPath) << cfg.str();
    }

    // Starts the daemon and waits until it answers (dmnstats: 100, IDLE). While
    // the daemon creates its queues a tool may find one half made (255), so
    // only the end of the daemon stops the wait early.
    // The daemon runs on ticks of 250 ms (QRXD_TICK_MS), its waits written in
    // four times the ticks of TIME's second.
    void startDaemon(const std::vector<Entry>& entries) {
        writeConfig(entries);
        logPath = inst.root() + "/daemoncn.log";
        daemon = Child(toolPath("daemoncn"), {"-c", configPath, "-l", logPath}, {"QRXD_TICK_MS=250"});
        ASSERT_TRUE(daemon.started());
        int status = -1;
        zibol::test::waitUntil(
            [&] {
                status = runTool("dmnstats").status;
                return status == 100 || daemon.wait(0ms);
            },
            20s);
        ASSERT_EQ(status, 100) << slurp(logPath) << daemon.output();
    }

    // Ends the daemon with daemntrm and waits for its process to end.
    void endDaemon() {
        ToolRun term = runTool("daemntrm");
        EXPECT_EQ(term.status, 0) << term.out;
        EXPECT_TRUE(contains(term.out, msg(2169))) << term.out;
        int status = 0;
        EXPECT_TRUE(daemon.wait(20s, &status)) << "the daemon did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(runTool("dmnstats").status, 99);
    }

    std::string configPath, logPath;
    Child daemon;
};

TEST_F(ToolsWithDaemon, StartStatusStopAndEndOfARunningSystem) {
    startDaemon(standardEntries());

    ToolRun start = runTool("sysstrtc");
    EXPECT_EQ(start.status, 0) << start.out << slurp(logPath);
    EXPECT_TRUE(contains(start.out, msg(2150, "TESTZBL"))) << start.out;
    std::string started = textBefore(msg(2151, kServerDesc, 987654), "987654");
    EXPECT_TRUE(contains(start.out, started)) << start.out;
    EXPECT_TRUE(contains(start.out, msg(2167))) << start.out;

    ToolRun status = runTool("dmnstats");
    EXPECT_EQ(status.status, 101) << status.out;
    EXPECT_TRUE(contains(status.out, msg(2177))) << status.out;
    // One line per running process: DESC in 50 columns, then (name,pid).
    char padded[64];
    std::snprintf(padded, sizeof padded, "%-50.50s", kServerDesc);
    EXPECT_TRUE(std::regex_search(status.out, std::regex(std::string(padded) + " \\(cmdproc,[0-9]+\\)\n")))
        << status.out;

    // The system is up: neither a second start nor the end of the daemon.
    ToolRun again = runTool("sysstrtc");
    EXPECT_EQ(again.status, 108) << again.out;
    ToolRun term = runTool("daemntrm");
    EXPECT_EQ(term.status, 255) << term.out;
    EXPECT_EQ(term.out, msg(2163) + "\n" + msg(2172) + "\n");

    ToolRun stop = runTool("sysstopc");
    EXPECT_EQ(stop.status, 0) << stop.out << slurp(logPath);
    EXPECT_TRUE(contains(stop.out, msg(2168))) << stop.out;
    EXPECT_EQ(runTool("dmnstats").status, 100);

    endDaemon();
}

// An unknown option or an argument too many prints nothing on standard output
// (the usage goes to standard error), fails, and leaves the daemon and the
// system as they were: neither started nor ended.
TEST_F(ToolsWithDaemon, UnknownOptionsAndSurplusArgumentsChangeNothing) {
    startDaemon(standardEntries());
    const struct {
        const char* tool;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"sysstrtc", {"--dry-run"}, 255}, {"sysstrtc", {"now"}, 255},        {"strtcust", {"--dry-run"}, 255},
        {"daemntrm", {"--dry-run"}, 255}, {"daemntrm", {"-x"}, 255},         {"dmnstats", {"--dry-run"}, 255},
        {"usercount", {"--dry-run"}, 1},  {"sysstopc", {"--dry-run"}, 255},  {"sysstopc", {"-f", "now"}, 255},
        {"procstrt", {"--dry-run", "-p", "cmdproc2"}, 255},                  {"procstrt", {"-p", "cmdproc2", "x"}, 255},
    };
    for (const auto& c : cases) {
        ToolRun r = runTool(c.tool, c.args);
        EXPECT_EQ(r.status, c.status) << c.tool << " " << c.args[0] << ": " << r.out;
        EXPECT_EQ(r.out, "") << c.tool << " " << c.args[0];
        ToolRun after = runTool("dmnstats");
        EXPECT_EQ(after.status, 100) << c.tool << " " << c.args[0] << " changed the system";
        EXPECT_FALSE(contains(after.out, "cmdproc2")) << c.tool << " " << c.args[0] << " started a process";
    }
    endDaemon();
}

// A daemon whose signal object cannot test liveness (its mailslot folder
// refused: here one left as a maker leaves it before it gives the folder its
// group and mode) still answers the tools that ask it, at once: a test that
// cannot be made does not count against a living sender.
TEST_F(ToolsWithDaemon, ADaemonWithoutUsableSignalsStillAnswersALivingTool) {
    ASSERT_EQ(::mkdir((inst.objDir() + "/mailslot").c_str(), 0700), 0);
    startDaemon(standardEntries());
    ToolRun status = runTool("dmnstats");
    EXPECT_EQ(status.status, 100) << status.out << slurp(logPath);
    EXPECT_FALSE(contains(slurp(logPath), "dropped")) << slurp(logPath);
    endDaemon();
}

TEST_F(ToolsWithDaemon, CustomizationModeRefusesTheRunningStartWith88) {
    startDaemon(standardEntries());
    ToolRun start = runTool("strtcust");
    EXPECT_EQ(start.status, 0) << start.out << slurp(logPath);
    EXPECT_TRUE(contains(start.out, msg(2170))) << start.out;
    EXPECT_EQ(runTool("dmnstats").status, 201);
    EXPECT_EQ(runTool("sysstrtc").status, 88);
    EXPECT_EQ(runTool("strtcust").status, 108);
    EXPECT_EQ(runTool("sysstopc").status, 0);
    endDaemon();
}

// A start entry that fails turns the start into a stop; the start requester
// learns it as reason 702, exit status 158.
TEST_F(ToolsWithDaemon, AFailedStartEntryEndsSysstrtcWith158) {
    struct Case {
        const char* what;
        Entry entry;
        unsigned int consoleMessage;
        const char* diagnosis;  // what the failing process wrote, shown after the failure line
    };
    const Case cases[] = {
        {"missing program", {"cmdproc", inst.root() + "/no-such-program", kServerDesc, "", "S,N,S,3,0,N,T,10,K"}, 2042,
         nullptr},
        {"never signs on", {"cmdproc", "", kServerDesc, "stop nobody", "S,N,S,2,0,N,T,10,K"}, 2005, nullptr},
        {"ends with a diagnosis", {"cmdproc", "", kServerDesc, "cmdproc fail=77", "S,N,S,2,0,N,T,10,K"}, 2005,
         "cmd_proc ZUSYS cmd_proc cannot start: reason 77"},
    };
    // On the short ticks the wait for a sign-on that never comes lasts half a
    // second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startDaemon({c.entry});
        ToolRun start = runTool("sysstrtc");
        EXPECT_EQ(start.status, 158) << start.out << slurp(logPath);
        EXPECT_TRUE(contains(start.out, msg(c.consoleMessage, "cmdproc"))) << start.out;
        EXPECT_TRUE(contains(start.out, msg(2183))) << start.out;
        EXPECT_TRUE(contains(start.out, msg(2161))) << start.out;
        const std::string afterFailure = start.out.substr(std::min(start.out.size(), start.out.find(msg(2161))));
        if (c.diagnosis != nullptr) {
            // One line of the record, after the tool's own failure line.
            EXPECT_TRUE(std::regex_search(afterFailure, std::regex("\\n\\d\\d:\\d\\d:\\d\\d " +
                                                                  std::string(c.diagnosis) + "\\n")))
                << start.out << slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
        } else {
            EXPECT_FALSE(contains(afterFailure, "cmd_proc")) << start.out;
        }
        EXPECT_EQ(runTool("dmnstats").status, 100);
        endDaemon();
    }
}

// A running process holds a flag with message n: the normal stop prints the
// text of n and changes nothing; the forced stop stops.
TEST_F(ToolsWithDaemon, AHeldOffStopPrintsTheFlagsMessageAndTheForcedStopStops) {
    startDaemon(standardEntries("cmdproc ready flag=2157"));
    ASSERT_EQ(runTool("sysstrtc").status, 0) << slurp(logPath);

    ToolRun stop = runTool("sysstopc");
    EXPECT_EQ(stop.status, 255) << stop.out;
    EXPECT_EQ(stop.out, msg(2157) + "\n");
    EXPECT_EQ(runTool("dmnstats").status, 101);

    ToolRun forced = runTool("sysstopc", {"-f"});
    EXPECT_EQ(forced.status, 0) << forced.out << slurp(logPath);
    EXPECT_EQ(runTool("dmnstats").status, 100);
    endDaemon();
}

TEST_F(ToolsWithDaemon, ProcstrtStartsAConfiguredProcessByItsLowerCasedName) {
    startDaemon(standardEntries());
    ASSERT_EQ(runTool("sysstrtc").status, 0) << slurp(logPath);

    ToolRun start = runTool("procstrt", {"-p", "CmdProc2.EXE", "-a", "cmdproc2"});
    EXPECT_EQ(start.status, 0) << start.out << slurp(logPath);
    EXPECT_TRUE(contains(start.out, "Process cmdproc2 successfully started.")) << start.out;
    // The started program signs on by itself.
    EXPECT_TRUE(zibol::test::waitUntil([] { return contains(runTool("dmnstats").out, "(cmdproc2,"); }, 20s));

    ToolRun unknown = runTool("procstrt", {"-p", "nosuch"});
    EXPECT_EQ(unknown.status, 8) << unknown.out;
    EXPECT_TRUE(contains(unknown.out, "Starting of Process nosuch failed, rc = 8.")) << unknown.out;

    ASSERT_EQ(runTool("sysstopc").status, 0);
    endDaemon();
}

TEST_F(ToolsWithDaemon, UsercountCountsTheUsersOfTheUfmProcess) {
    startDaemon(standardEntries());
    ASSERT_EQ(runTool("sysstrtc").status, 0) << slurp(logPath);
    {
        Child server(helperPath("ufm_fake_server"), {"3", "signon=ufmprocs"});
        ASSERT_TRUE(server.waitForOutput("ready", 10s)) << server.output();
        EXPECT_EQ(runTool("usercount").status, 3);
    }
    EXPECT_EQ(runTool("usercount").status, 255);
    ASSERT_EQ(runTool("sysstopc").status, 0);
    endDaemon();
}

}  // namespace
