// The system command tools against a scripted stand-in daemon (fake_daemon of
// the daemon API's tests) and a stand-in UFM process: what each tool sends,
// what it prints, and the exit status by which scripts learn the outcome.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

using zibol::test::slurp;

// The text of a main catalogue message, as the tools print it.
std::string text(unsigned int number) { return GL(number); }

// Each test plays one tool against a daemon whose answers it writes beforehand as a script, then
// checks from three sides: the tool's exit status, its standard output, and the CMD lines that the
// daemon printed on receiving commands. A test that calls no startDaemon checks the tool with no
// daemon running.
class CommandTools : public zibol::test::InstanceTest {
protected:
    // A script consists of "on COMMAND" blocks with indented actions (console, reply, status,
    // quit) and of "query N text=..." lines for fixed answers. The ASSERTs leave only this helper,
    // not the calling test, so after a failed start the test goes on and reports further failures.
    void startDaemon(const std::string& script) {
        std::string path = inst.root() + "/daemon.script";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the daemon is started to read it.
        std::ofstream(path) << script;
        daemon = Child(helperPath("fake_daemon"), {path});
        ASSERT_TRUE(daemon.started());
        // Without this wait a tool could run before the daemon can answer and end with 99, the
        // status for no daemon.
        ASSERT_TRUE(daemon.waitForOutput("READY", 10s)) << daemon.output();
    }

    // A run that exceeds the 60 seconds adds a test failure and returns status -1 with no output,
    // so the status checks of the caller fail too.
    ToolRun run(const std::string& tool, const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {}) {
        return runTool(tool, args, env, 60s);
    }

    // The command lines the daemon printed, without the log level query of
    // every QRXDOpen and the log directory query with which the tools note
    // where the diagnosis log ends.
    std::vector<std::string> commands() {
        // The list is taken from all that the current daemon has printed so far. After two tool
        // runs against the same daemon it holds the commands of both.
        std::vector<std::string> lines;
        std::istringstream in(daemon.output());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("CMD ", 0) == 0 && line.find(" qid=12 ") == std::string::npos &&
                line.find(" qid=8 ") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    Child daemon;
};

TEST_F(CommandTools, SysstrtcPrintsTheConsoleLinesAndEndsWith0) {
    startDaemon(
        "on STRT\n"
        "  console QRX2150I: ZIBOL TEST is being started.\n"
        "  console QRX2151I: Log server started (process id 4711).\n"
        "  reply rc=0 counter=0\n");
    ToolRun r = run("sysstrtc");
    EXPECT_EQ(r.status, 0) << r.out;
    // The positions show the order of the lines. The last one is not in the script: the tool adds
    // it itself once the reply with rc=0 has come.
    size_t first = r.out.find("QRX2150I: ZIBOL TEST is being started.");
    size_t second = r.out.find("QRX2151I: Log server started (process id 4711).");
    size_t done = r.out.find(text(2167));
    // npos is the largest size_t, so without these checks a missing last line would still pass the
    // comparison second < done.
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    ASSERT_NE(done, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, done);
    // The size is asserted before the index is used, because an empty list would make
    // commands()[0] undefined.
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_TRUE(contains(commands()[0], "CMD STRT ")) << commands()[0];
}

// Start refusals and failures: the status by the reason, and by the mode query
// when the daemon is not idle.
TEST_F(CommandTools, StartToolsExitByReasonAndMode) {
    struct Case {
        const char* tool;
        const char* command;
        int rc;
        const char* mode;
        int status;
        unsigned int failureMessage;
        unsigned int reasonMessage;  // 0: none expected
    };
    // Reason 908 means different things by mode: a tool that finds its own mode already up ends
    // with 108, one that finds the other mode ends with 88. So sysstrtc gives 108 for ZIBOL_RUN
    // and 88 for ZIBOL_CONF, and strtcust the reverse. For 702 and 703 the mode is scripted too,
    // so that a needless query would be answered and then show up in commands().
    const Case cases[] = {
        {"sysstrtc", "STRT", 908, "ZIBOL_RUN", 108, 2161, 2172},
        {"sysstrtc", "STRT", 908, "ZIBOL_CONF", 88, 2161, 2172},
        {"sysstrtc", "STRT", 702, "ZIBOL_RUN", 158, 2161, 0},
        {"sysstrtc", "STRT", 703, "ZIBOL_RUN", 159, 2161, 2192},
        {"strtcust", "CONF", 908, "ZIBOL_RUN", 88, 2160, 2172},
        {"strtcust", "CONF", 908, "ZIBOL_CONF", 108, 2160, 2172},
        {"strtcust", "CONF", 702, "ZIBOL_CONF", 158, 2160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " rc " + std::to_string(c.rc) + " mode " + c.mode);
        // The first case gives "on STRT", "reply rc=908 counter=0" and "query 17 text=ZIBOL_RUN",
        // each on its own line.
        startDaemon(std::string("on ") + c.command + "\n  reply rc=" + std::to_string(c.rc) +
                    " counter=0\nquery 17 text=" + c.mode + "\n");
        ToolRun r = run(c.tool);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(contains(r.out, text(c.failureMessage))) << r.out;
        // A 0 only skips the check; it does not assert that no reason line was printed.
        if (c.reasonMessage) {
            EXPECT_TRUE(contains(r.out, text(c.reasonMessage))) << r.out;
        }
        // The mode is asked only when the daemon was not idle.
        bool modeAsked = false;
        for (const std::string& line : commands())
            if (contains(line, "CMD QUERY") && contains(line, " qid=17 ")) modeAsked = true;
        EXPECT_EQ(modeAsked, c.rc == 908);
        // The old daemon is let go before the next turn. In startDaemon the new Child is built
        // before it is assigned, so without this line two daemons of the same instance would
        // overlap.
        daemon = Child();
    }
}

TEST_F(CommandTools, StrtcustStartsTheCustomizationModeAndEndsWith0) {
    startDaemon("on CONF\n  reply rc=0 counter=0\n");
    ToolRun r = run("strtcust");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, text(2170))) << r.out;
    // A single command also shows that a successful start does not query the mode.
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_TRUE(contains(commands()[0], "CMD CONF "));
}

TEST_F(CommandTools, SysstrtcGivesTheReasonLess800WhenTheDaemonEndsDuringTheStart) {
    // The daemon's reply queue goes away: reason 945, exit status 145.
    startDaemon("on STRT\n  quit\n");
    ToolRun r = run("sysstrtc");
    EXPECT_EQ(r.status, 145) << r.out;
    EXPECT_TRUE(contains(r.out, text(2161))) << r.out;
}

TEST_F(CommandTools, ToolsWithoutDaemonPrint2159AndEndWith99) {
    for (const char* tool : {"sysstrtc", "strtcust", "sysstopc", "daemntrm", "dmnstats"}) {
        SCOPED_TRACE(tool);
        long long start = zibol::test::nowMs();
        ToolRun r = run(tool);
        long long took = zibol::test::nowMs() - start;
        EXPECT_EQ(r.status, 99) << r.out;
        EXPECT_TRUE(contains(r.out, text(2159))) << r.out;
        EXPECT_TRUE(contains(r.out, text(2173))) << r.out;
        // The start tools try once more after a second, for a daemon starting with them.
        bool retries = std::string(tool) == "sysstrtc" || std::string(tool) == "strtcust";
        if (retries) {
            // The bound lies a little under the second of the retry, to leave room for timer
            // inaccuracy. The other tools have no time limit checked here.
            EXPECT_GE(took, 900) << tool;
        }
    }
}

TEST_F(CommandTools, SysstrtcReachesADaemonThatStartsWithinTheRetry) {
    std::string path = inst.root() + "/daemon.script";
    std::ofstream(path) << "on STRT\n  reply rc=0 counter=0\n";
    // The tool is started directly as a Child because run() would block until its end, and the
    // daemon has to appear while the tool is still trying.
    Child tool(toolPath("sysstrtc"), {});
    // The pause is meant to let the first attempt fail and still end well before the retry after
    // one second. The script is already written, so only the start of the daemon falls into that
    // gap.
    std::this_thread::sleep_for(300ms);
    daemon = Child(helperPath("fake_daemon"), {path});
    ASSERT_TRUE(daemon.waitForOutput("READY", 10s));
    int status = 0;
    ASSERT_TRUE(tool.wait(30s, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << tool.output();
}

TEST_F(CommandTools, SysstopcStopsAndPrints2168) {
    startDaemon("on STOP\n  console QRX2156I: ZIBOL TEST is being stopped.\n  reply rc=0 counter=0\n");
    ToolRun r = run("sysstopc");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "QRX2156I: ZIBOL TEST is being stopped.")) << r.out;
    EXPECT_TRUE(contains(r.out, text(2168))) << r.out;
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_TRUE(contains(commands()[0], "CMD STOP "));
}

TEST_F(CommandTools, SysstopcHeldOffPrintsOnlyTheDaemonsExplanationAndEndsWith255) {
    startDaemon("on STOP\n  reply rc=923 text=QRX9001W: Messages are still being sent.\n");
    ToolRun r = run("sysstopc");
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_EQ(r.out, "QRX9001W: Messages are still being sent.\n");
}

TEST_F(CommandTools, SysstopcForceSendsForceAndPrintsNothingOnSuccess) {
    startDaemon("on FORCE\n  reply rc=0 counter=0\n");
    ToolRun r = run("sysstopc", {"-f"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The normal stop reports success with 2168; the forced stop is silent, so the whole output is
    // compared.
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_TRUE(contains(commands()[0], "CMD FORCE "));
}

TEST_F(CommandTools, SysstopcFailuresPrint2162AndEndWith255) {
    startDaemon("on FORCE\n  reply rc=908\non STOP\n  reply rc=908\n");
    ToolRun forced = run("sysstopc", {"-f"});
    EXPECT_EQ(forced.status, 255) << forced.out;
    EXPECT_EQ(forced.out, text(2162) + "\n");
    ToolRun normal = run("sysstopc");
    EXPECT_EQ(normal.status, 255) << normal.out;
    EXPECT_EQ(normal.out, text(2162) + "\n" + text(2172) + "\n");
}

TEST_F(CommandTools, SysstopcWithAnUnknownOptionEndsWith255WithoutAskingTheDaemon) {
    // No daemon runs: had the tool tried it, it would print 2159 and end with 99.
    ToolRun r = run("sysstopc", {"-x"});
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(contains(r.out, text(2159))) << r.out;
}

TEST_F(CommandTools, DaemntrmEndsAnIdleDaemon) {
    // The daemon quits without a reply. For this tool that is the success it waits for, whereas
    // the same silence during a start is a failure with status 145.
    startDaemon("on TERM\n  quit\n");
    ToolRun r = run("daemntrm");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, text(2169))) << r.out;
    int status = 0;
    // The script quits only on TERM, so the end of the daemon's process proves that the command
    // arrived.
    EXPECT_TRUE(daemon.wait(10s, &status)) << "the daemon did not get TERM";
}

TEST_F(CommandTools, DaemntrmWhileTheSystemIsUpPrints2163And2172AndEndsWith255) {
    // The tool learns from query 4 that the system is up and gives up by itself; the loop at the
    // end checks that TERM was not sent at all.
    startDaemon("query 4 text=ZBLUP\n");
    ToolRun r = run("daemntrm");
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_EQ(r.out, text(2163) + "\n" + text(2172) + "\n");
    for (const std::string& line : commands()) EXPECT_FALSE(contains(line, "CMD TERM")) << line;
}

TEST_F(CommandTools, DmnstatsPrintsTheStatusAndEndsByTheState) {
    struct Case {
        int state;
        const char* mode;
        int status;
    };
    // Only state 4 depends on the mode: 101 for ZIBOL_RUN, 201 for ZIBOL_CONF. The other states
    // have a fixed status, for example 2 and 3 both give 102, and their mode text is left empty.
    const Case cases[] = {
        {1, "", 100},          {2, "", 102}, {3, "", 102}, {4, "ZIBOL_RUN", 101}, {4, "ZIBOL_CONF", 201},
        {5, "", 103},          {6, "", 103}, {7, "", 103}, {9, "", 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " " + c.mode);
        // The text is the same for every state, even those that are not up, which shows that the
        // tool prints what the daemon sends and takes its exit status from the state number.
        startDaemon("on STATUS\n  status state=" + std::to_string(c.state) +
                    " text=QRX2177I: The system is up (running mode).\nquery 17 text=" + c.mode + "\n");
        ToolRun r = run("dmnstats");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(contains(r.out, "QRX2177I: The system is up (running mode).")) << r.out;
        daemon = Child();
    }
}

TEST_F(CommandTools, DmnstatsFailuresSayErrorGettingStatusAndEndWith255) {
    // The mode query of a system that is up fails.
    startDaemon("on STATUS\n  status state=4 text=up\non QUERY 17\n  reply rc=915\n");
    ToolRun mode = run("dmnstats");
    EXPECT_EQ(mode.status, 255) << mode.out;
    EXPECT_TRUE(contains(mode.out, "up\n")) << mode.out;
    EXPECT_TRUE(contains(mode.out, "Error getting status")) << mode.out;
    daemon = Child();

    // The daemon ends instead of answering the status.
    startDaemon("on STATUS\n  quit\n");
    ToolRun status = run("dmnstats");
    EXPECT_EQ(status.status, 255) << status.out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // nothing may be printed before the error line.
    EXPECT_EQ(status.out.rfind("Error getting status", 0), 0u) << status.out;
}

TEST_F(CommandTools, ProcstrtStartsTheLowerCasedNameWithoutExtension) {
    startDaemon("on STRTPRC\n  reply rc=0 pid=4242\n");
    ToolRun r = run("procstrt", {"-p", "MyProg.EXE", "-a", "-x 1 -y"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "\nProcess myprog successfully started.\n")) << r.out;
    std::string start;
    for (const std::string& line : commands())
        if (line.rfind("CMD STRTPRC ", 0) == 0) start = line;
    // The blanks on both sides make the match exact: "myprog.exe" or a name with a prefix would
    // fail.
    EXPECT_TRUE(contains(start, " target=myprog ")) << daemon.output();
    // The argument list contains blanks itself. Matching up to the following "value=" shows that
    // it arrived as one string, neither cut at a blank nor extended.
    EXPECT_TRUE(contains(start, " args=-x 1 -y value=")) << start;
    EXPECT_TRUE(contains(slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"), "QRX2043I")) << "no log record";
}

TEST_F(CommandTools, ProcstrtReportsAFailedStartWithTheResult) {
    startDaemon("on STRTPRC\n  reply rc=901\n");
    ToolRun r = run("procstrt", {"-p", "nosuch"});
    // The daemon's 901 is not passed on: the exit status and the printed rc are both 8.
    EXPECT_EQ(r.status, 8) << r.out;
    EXPECT_TRUE(contains(r.out, "\nStarting of Process nosuch failed, rc = 8.\n")) << r.out;
    std::string diag = slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
    EXPECT_TRUE(contains(diag, "QRX2044E")) << diag;
    EXPECT_TRUE(contains(diag, "nosuch")) << diag;

    // A name longer than 12 characters is refused before anything is sent.
    ToolRun longName = run("procstrt", {"-p", "averylongname"});
    EXPECT_EQ(longName.status, 8) << longName.out;
    for (const std::string& line : commands()) EXPECT_FALSE(contains(line, "averylongname")) << line;
}

TEST_F(CommandTools, ProcstrtWithoutDaemonWritesAnErrorEventAndEndsWith8) {
    // The variable sends the event to a file of the private instance, where the test can read it
    // back.
    std::string events = inst.root() + "/events.log";
    ToolRun r = run("procstrt", {"-p", "myprog"}, {"QRX_EVENTLOG_FILE=" + events});
    EXPECT_EQ(r.status, 8) << r.out;
    EXPECT_EQ(r.out,
              "\nError, QRXDOpen() failed with rc = 8.\n"
              "Either wrong instance name or ZIBOL is not running.\n");
    std::string event = slurp(events);
    EXPECT_TRUE(contains(event, "procstrt|")) << event;
    EXPECT_TRUE(contains(event, "0xC0000003")) << event;
    // The event text differs from the console text: its two sentences follow each other without a
    // blank or line break, and it says "not running" where the console says "is not running".
    EXPECT_TRUE(contains(event,
                         "procstrt: Issuing QRXDOpen() failed with rc = 8."
                         "Either wrong instance name or ZIBOL not running"))
        << event;
}

TEST_F(CommandTools, ProcstrtWithQuestionMarkPrintsTheUsageAndEndsWith0) {
    // The second list shows that -? wins over a valid -p. No daemon runs, so an attempt to start
    // "x" would end with 8 instead of 0.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-?"}, {"-p", "x", "-?"}, {"--help"}}) {
        ToolRun r = run("procstrt", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("\nprocstrt - start a ZIBOL process via the ZIBOL daemon\n\n"
                              "Usage:          procstrt -p <ProcessName> [-a <Argument List>]\n\n",
                              0),
                  0u)
            << r.out;
    }
}

// Without a process name there is nothing to start: a wrong call, not a success.
TEST_F(CommandTools, ProcstrtWithoutNameIsAWrongCall) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-a", "x"}}) {
        ToolRun r = run("procstrt", args);
        // 255 also tells that the call was refused before the daemon was tried, which without a
        // daemon would give 8 and a message on standard output.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CommandTools, EveryToolHasAUsageWithItsExitStatuses) {
    for (const char* tool : {"sysstrtc", "strtcust", "sysstopc", "daemntrm", "dmnstats", "procstrt"}) {
        SCOPED_TRACE(tool);
        ToolRun r = run(tool, {"--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.out, std::string("Usage:          ") + tool)) << r.out;
        EXPECT_TRUE(contains(r.out, "Exit status:")) << r.out;
        // This text is what the first five tools print without a daemon. procstrt words it
        // differently, so for it the status 0 above is the proof.
        EXPECT_FALSE(contains(r.out, text(2159))) << "asked the daemon";
    }
}

}  // namespace
