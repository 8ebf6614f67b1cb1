// The supervisor in a server process of its own under the real daemon: attach
// starts a stand-in request processor (it signs on as "qrequest" and records
// its arguments) and wakes the client, detach pauses it or has the daemon kill
// it, terminate zeroes the table and lets the run semaphore go, and a detach
// without entry stops the supervisor.
#include <filesystem>
#include <fstream>
#include <memory>

#include "testsupport/daemontest.h"
#include "probe.h"
#include "rdx/connection.h"
#include "rdx/instance.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::DaemonTest;
using zibol::test::kSignOnOnly;
using zibol::test::Child;
using zibol::test::waitUntil;
namespace fs = std::filesystem;

class Supervisor : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        // The message database that the supervisor start checks.
        ASSERT_EQ(rdx::createDatabase("QRXQMSGC"), 0);
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        ASSERT_EQ(c.runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxqmsgc.sql"), 0);
        c.close();

        // An installation tree whose bin holds the stand-in as "qrequest".
        tree = inst.root() + "/install";
        fs::create_directories(tree + "/bin");
        for (const char* part : {"lib", "nls", "samples"})
            fs::create_directory_symlink(std::string(std::getenv("QRX_PATH")) + "/" + part, tree + "/" + part);
        fs::create_symlink(zibol::test::helperPath("qmgt_reqstub"), tree + "/bin/qrequest");

        zibol::test::Settings s;
        s.extraIpc =
            "  RESSEM[\"Q_Sem_Name_Run,qsemnamerun\"] RESSEM[\"Q_Sem_Shared_Tab,qsemsharedtab\"]\n"
            "  SHAREDMEM[\"Q_Shrseg_Tab,qshrsegtab\"] QUEUE[\"Q_Name,qname\"] QUEUE[\"Q_Pipe_Memory,qpipe.\"]\n"
            "  RESSEM[\"Q_Sem_Pipe,qsempipe.\"] RESSEM[\"Q_Sem_Attach,qsemattach.\"]\n"
            "  RESSEM[\"Q_Sem_Detach,qsemdetach.\"] RESSEM[\"Q_Sem_Shutdown,qsemshutdown\"]\n"
            "  SHAREDMEM[\"BASETABLE,basetable\"]";
        writeConfig(
            {{"qserverm", kSignOnOnly, "", ""}, {"qrequest", kSignOnOnly, "", ""}, {"qmgtprob", kSignOnOnly, "", ""}},
            s);
        startDaemon();

        probe = std::make_unique<qtest::Probe>();
        ASSERT_EQ(probe->run("open"), "open rc=0");
        ASSERT_EQ(probe->run("start"), "start rc=0");
        ASSERT_EQ(probe->run("signon qmgtprob"), "signon rc=0");
        // The stand-in processors never end by themselves: a detach kills them
        // after 200 ms instead of after 2 s.
        server = Child(zibol::test::helperPath("qmgt_server"), {},
                       {"QRX_PATH=" + tree, "QMGT_WORKSTATION=AB", "QMGT_STUB_OUT=" + outDir,
                        "QRX_QMGT_DETACH_END_MS=200"});
        ASSERT_TRUE(server.waitForOutput("STARTER rc=0", 30s)) << server.output();
    }
    void TearDown() override {
        if (probe) probe->quit();
        DaemonTest::TearDown();
    }

    // The arguments that the stand-in started for the entry recorded, one per
    // line, after its "PID", "SIGNON" and "ARGS" lines.
    std::vector<std::string> recordedBy(int pid) {
        const std::string path = outDir + "/qrequest." + std::to_string(pid);
        EXPECT_TRUE(waitUntil([&] { return fs::exists(path); }, 15s)) << path;
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int processorOf(int index) {
        const std::string entry = probe->run("entry " + std::to_string(index));
        return std::atoi(zibol::test::field(entry, "processor").c_str());
    }
    std::string pipeName(int appendix) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", appendix);
        return inst.prefix() + "/qpipe." + digits;
    }

    std::string tree;
    std::unique_ptr<qtest::Probe> probe;
    Child server;
};

TEST_F(Supervisor, AttachStartsTheProcessorDetachPausesOrEndsItTerminateStopsTheServer) {
    ASSERT_EQ(probe->run("add R 1").find("add rc=0 index=0 "), 0u);
    EXPECT_EQ(probe->run("supcmd 1 0 0 60000 R 1"), "supcmd write=0 wait=0")
        << "the client is woken\n" << server.output() << "\n"
        << std::ifstream(inst.logDir() + "/Logs/Base/qrxdiag.log").rdbuf();
    const int first = processorOf(0);
    ASSERT_GT(first, 0) << "the processor's pid is stored in its entry";
    const std::vector<std::string> expected = {
        "PID " + std::to_string(first), "SIGNON 0", "ARGS 6", pipeName(1), "AB", "ABXXXXXX", "32790", "R 1", "DEBUG"};
    EXPECT_EQ(recordedBy(first), expected) << "six arguments, the requester with its blank as one";
    EXPECT_NE(qtest::qmgtTrace(inst).find("qrequest processor started for R 1, pid:" + std::to_string(first)),
              std::string::npos);

    // Pause: the entry is marked, the processor lives on.
    EXPECT_EQ(probe->run("supcmd 2 32 0 60000 R 1"), "supcmd write=0 wait=0");
    EXPECT_EQ(zibol::test::field(probe->run("entry 0"), "state"), "999");
    EXPECT_TRUE(alive(first));

    // Detach without pause: the daemon kills the processor, the entry is freed.
    ASSERT_EQ(probe->run("add R2").find("add rc=0 index=1 "), 0u);
    EXPECT_EQ(probe->run("supcmd 1 0 1 60000 R2"), "supcmd write=0 wait=0");
    const int second = processorOf(1);
    ASSERT_GT(second, 0);
    EXPECT_EQ(recordedBy(second).at(7), "R2");
    EXPECT_EQ(probe->run("supcmd 2 0 1 60000 R2"), "supcmd write=0 wait=0");
    EXPECT_TRUE(waitUntil([&] { return !alive(second); }, 15s));
    EXPECT_EQ(probe->run("entry 1"), "entry state=0 requester= client=0 processor=0 size=0 ids=none");
    EXPECT_TRUE(alive(first));

    // Terminate: the table is zeroed, the run semaphore let go, the loop ends with 0.
    ASSERT_EQ(probe->run("open-sem Q_Sem_Name_Run"), "open-sem rc=0");
    EXPECT_EQ(probe->run("request 0"), "request rc=121") << "held by the running server";
    EXPECT_EQ(probe->run("supcmd 16 0 -1 60000 qtermcmd"), "supcmd write=0 wait=0");
    EXPECT_TRUE(server.waitForOutput("SUPERVISOR rc=0", 30s)) << server.output();
    EXPECT_EQ(probe->run("entry 0"), "entry state=0 requester= client=0 processor=0 size=0 ids=none");
    EXPECT_EQ(probe->run("request 0"), "request rc=0") << "the server counts as stopped";
    int status = -1;
    EXPECT_TRUE(server.wait(30s, &status));
}

TEST_F(Supervisor, CommandsForAnotherEntryAreRefusedAndADetachWithoutEntryStopsTheLoop) {
    ASSERT_EQ(probe->run("add R1").find("add rc=0 index=0 "), 0u);
    // An attach whose index is not the requester's entry starts nothing.
    EXPECT_EQ(probe->run("supcmd 1 0 7 500 R1"), "supcmd write=0 wait=121");
    EXPECT_EQ(processorOf(0), 0);
    EXPECT_NE(qtest::qmgtTrace(inst).find("QMGT_ATTACH: no pipetable entry 7 for R1, command ignored"),
              std::string::npos)
        << qtest::qmgtTrace(inst);
    EXPECT_EQ(probe->run("supcmd 1 0 0 60000 R1"), "supcmd write=0 wait=0");
    const int processor = processorOf(0);
    ASSERT_GT(processor, 0);

    // A detach whose requester has no entry from the index on ends the supervisor.
    EXPECT_EQ(probe->run("supcmd 2 0 5 500 R1"), "supcmd write=0 wait=121");
    EXPECT_TRUE(server.waitForOutput("SUPERVISOR rc=12", 30s)) << server.output();
    EXPECT_TRUE(alive(processor)) << "nobody's processor was killed";
    EXPECT_NE(qtest::qmgtTrace(inst).find("pipetable entry for R1 not found"), std::string::npos);
}

// A requester killed in the middle of its attach, before it asked for its
// processor, leaves an entry that no processor frees: the next attach under the
// name takes it over, and the killed one's attach command, read late, starts
// nothing for the new holder.
TEST_F(Supervisor, TheEntryOfARequesterKilledWhileItAttachedIsTakenOverByTheNextAttach) {
    qtest::Probe killed;
    ASSERT_EQ(killed.run("open"), "open rc=0");
    ASSERT_EQ(killed.run("signon qmgtprob"), "signon rc=0");
    ASSERT_EQ(killed.run("add R1").find("add rc=0 index=0 "), 0u);
    // Only the holder of the entry has a processor started.
    EXPECT_EQ(probe->run("supcmd 1 0 0 500 R1"), "supcmd write=0 wait=121");
    EXPECT_EQ(processorOf(0), 0);
    EXPECT_NE(qtest::qmgtTrace(inst).find("QMGT_ATTACH of requester R1 refused: its sender does not hold the entry"),
              std::string::npos)
        << qtest::qmgtTrace(inst);
    // While the holder lives its name stays taken.
    EXPECT_NE(probe->run("add R1").find("add rc=12 "), std::string::npos);

    const std::string before = zibol::test::field(probe->run("entry 0"), "client");
    killed.kill();
    const std::string added = probe->run("add R1");
    ASSERT_EQ(added.find("add rc=0 "), 0u) << added;
    const int index = std::atoi(zibol::test::field(added, "index").c_str());
    const std::string holder = zibol::test::field(probe->run("entry " + std::to_string(index)), "client");
    EXPECT_NE(holder, before);
    EXPECT_NE(holder, "0");
    EXPECT_EQ(probe->run("supcmd 1 0 " + std::to_string(index) + " 60000 R1"), "supcmd write=0 wait=0");
    EXPECT_GT(processorOf(index), 0);
}

}  // namespace
