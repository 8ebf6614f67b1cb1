// The pipetable of attached requesters: which entry an attach takes, the names
// of its objects, a paused entry taken up again, names that must not match, a
// slot whose pipe is in the way, and the entries freed and listed. Each case
// runs in a probe of its own that holds the table, beside the stand-in daemon.
#include <memory>

#include "probe.h"
#include "qmanager/qmgtbuf.h"

using namespace qtest;

namespace {

class Pipetable : public zibol::test::InstanceTest {
protected:
    void SetUp() override { daemon = startDaemon(); }

    // A probe connected to the daemon with a fresh, empty table.
    std::unique_ptr<Probe> withTable() {
        auto p = std::make_unique<Probe>();
        EXPECT_EQ(p->run("open"), "open rc=0");
        EXPECT_EQ(p->run("make-table"), "make-table rc=0");
        return p;
    }

    // Builds the answer to a successful add. A new entry comes with its pipe and semaphore names
    // and holds the semaphore; one taken up again after a pause reports only its appendix, with
    // both names empty and held=0. The appendix is the index plus one: index 0 has 001, index 998
    // has 999.
    static std::string added(int index, const char* appendix, int paused = 0) {
        return "add rc=0 index=" + std::to_string(index) + " paused=" + std::to_string(paused) +
               " size=32790 appendix=" + appendix +
               " pipe=" + (paused ? "" : "/qmgt/Q_Pipe_Memory" + std::string(appendix)) +
               " sem=" + (paused ? "" : "/qmgt/Q_Sem_Pipe" + std::string(appendix)) + " held=" + (paused ? "0" : "1") +
               " reason=0 carc=0";
    }

    // Belongs to the fixture so that it outlives the probes, which are local to the tests.
    zibol::test::Child daemon;
};

TEST_F(Pipetable, WhichEntryAnAddTakes) {
    // set-entries takes the first index, the last index and the state, so "0 997 1" leaves just
    // entry 998 free and "0 998 1" leaves none. A refused add answers with index 999, one past the
    // last entry; the reason tells the cases apart, 146 for a full table and 161 for a name
    // already attached.
    const struct Case {
        const char* what;
        std::vector<std::string> setup;  // in the probe that holds the table
        std::string add;
        std::string answer;
    } cases[] = {
        {"first add of a fresh table", {}, "add R1", added(0, "001")},
        {"999th entry", {"set-entries 0 997 1"}, "add R999", added(998, "999")},
        {"full table",
         {"set-entries 0 998 1"},
         "add R1000",
         "add rc=12 index=999 paused=0 size=32790 appendix= pipe= sem= held=0 reason=146 carc=12"},
        {"free entries between used ones", {"set-entries 0 2 1", "set-entries 1 1 0"}, "add R2", added(1, "002")},
        {"name of an attached entry",
         {"add DUP"},
         "add DUP",
         "add rc=12 index=999 paused=0 size=32790 appendix= pipe= sem= held=0 reason=161 carc=12"},
        {"name of a paused entry", {"add PAUSED", "pause 0"}, "add PAUSED", added(0, "001", 1)},
        {"paused entry of another name", {"add OTHER", "pause 0"}, "add NEW", added(1, "002")},
        {"a name with a blank", {}, "add R 1", added(0, "001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto probe = withTable();
        for (const std::string& line : c.setup) EXPECT_NE(probe->run(line).find(" rc=0"), std::string::npos) << line;
        EXPECT_EQ(probe->run(c.add), c.answer);
        EXPECT_TRUE(probe->quit());
    }
    // The trace belongs to the instance and not to a probe, so after the loop it holds the lines
    // of the cases above together.
    const std::string trace = qmgtTrace(inst);
    EXPECT_NE(trace.find("max number of pipes reached (i=999)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("pipetable entry already exists (0, DUP)"), std::string::npos) << trace;
}

TEST_F(Pipetable, EntriesRecordTheAttachingProcessAndARefusedNameLeavesItsEntryAlone) {
    auto probe = withTable();
    ASSERT_EQ(probe->run("add R1"), added(0, "001"));
    const std::string entry = probe->run("entry 0");
    // The client's process number differs from run to run, so only the text before and after it is
    // compared. The whole line is kept, because the later states are checked against it.
    EXPECT_EQ(entry.rfind("entry state=1 requester=R1 client=", 0), 0u) << entry;
    EXPECT_NE(entry.find(" processor=0 size=32790 ids=set"), std::string::npos) << entry;
    EXPECT_EQ(probe->run("add R1").find("add rc=12"), 0u);
    EXPECT_EQ(probe->run("entry 0"), entry);

    // A paused entry keeps its name, processes and size but no object ids: the
    // objects are closed and their ids may be given to another attach. It goes
    // back to attached without a semaphore; the resuming caller makes new ones.
    EXPECT_EQ(probe->run("pause 0"), "pause rc=0");
    // The expected lines are derived from the recorded one, which carries the process number
    // along. A pause changes two things, the ids to none and the state to 999; taking the entry up
    // again restores state 1 but not the ids.
    std::string none = entry;
    none.replace(none.find("ids=set"), 7, "ids=none");
    std::string paused = none;
    paused.replace(paused.find("state=1"), 7, "state=999");
    EXPECT_EQ(probe->run("entry 0"), paused);
    EXPECT_EQ(probe->run("add R1"), added(0, "001", 1));
    EXPECT_EQ(probe->run("entry 0"), none);
    EXPECT_NE(qmgtTrace(inst).find("created pipetable entry 0 for R1 ("), std::string::npos) << qmgtTrace(inst);
}

TEST_F(Pipetable, SlotWhosePipeExistsIsPassedAndGivesBackItsSemaphoreAndNames) {
    Probe blocker;
    ASSERT_EQ(blocker.run("open"), "open rc=0");
    // This is the name the daemon resolves for the pipe of entry 0, so the add finds it in use
    // there and has to move on to entry 1, with appendix 002.
    ASSERT_EQ(blocker.run("create-pipe /qmgt/Q_Pipe_Memory001"), "create-pipe rc=0");

    auto probe = withTable();
    EXPECT_EQ(probe->run("add R1"), added(1, "002"));
    EXPECT_NE(qmgtTrace(inst).find("could not create the pipe: /qmgt/Q_Pipe_Memory001, trying next free pipe table "
                                   "slot"),
              std::string::npos)
        << qmgtTrace(inst);
    // The daemon's output reaches the test with a delay, so both DELR lines are waited for instead
    // of being looked up once.
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            const std::string out = daemon.output();
            return out.find("DELR alias=Q_Pipe_Memory appendix=001\n") != std::string::npos &&
                   out.find("DELR alias=Q_Sem_Pipe appendix=001\n") != std::string::npos;
        },
        10s))
        << daemon.output();
    EXPECT_EQ(probe->run("entry 0"), "entry state=0 requester= client=0 processor=0 size=0 ids=none");
    // Slot 1's semaphore was released and closed: another process takes it at once.
    EXPECT_EQ(blocker.run("create-sem /qmgt/Q_Sem_Pipe001"), "create-sem rc=0");
    EXPECT_EQ(blocker.run("request 0"), "request rc=0");
    EXPECT_TRUE(probe->quit());
    EXPECT_TRUE(blocker.quit());
}

TEST_F(Pipetable, SearchDeleteAndListMatchWholeNamesOnly) {
    auto probe = withTable();
    ASSERT_EQ(probe->run("add ABC"), added(0, "001"));
    ASSERT_EQ(probe->run("add XYZ"), added(1, "002"));
    EXPECT_EQ(probe->run("search AB"), "search rc=8 index=-1");
    EXPECT_NE(qmgtTrace(inst).find("no pipe for the given requester AB"), std::string::npos) << qmgtTrace(inst);
    EXPECT_EQ(probe->run("search ABCD"), "search rc=8 index=-1");
    EXPECT_EQ(probe->run("search XYZ"), "search rc=0 index=1");

    EXPECT_EQ(probe->run("pause 1"), "pause rc=0");
    // Each row gives name, state and index, so the paused XYZ is still listed, with state 999.
    EXPECT_EQ(probe->run("empty"), "empty n=2 ABC:1:0 XYZ:999:1");

    EXPECT_EQ(probe->run("delete 0 AB"), "delete rc=-1");
    EXPECT_EQ(probe->run("delete 1 ABC"), "delete rc=-1") << "the scan starts at the given index";
    EXPECT_EQ(probe->run("delete 999 XYZ"), "delete rc=-1");
    // Deleting answers with the index of the freed entry. The scan from 0 passes ABC and finds XYZ
    // at 1, whereas the scan from 1 above could not reach ABC at 0.
    EXPECT_EQ(probe->run("delete 0 XYZ"), "delete rc=1");
    EXPECT_EQ(probe->run("entry 1"), "entry state=0 requester= client=0 processor=0 size=0 ids=none");
    EXPECT_EQ(probe->run("empty"), "empty n=1 ABC:1:0");
    const std::string trace = qmgtTrace(inst);
    EXPECT_NE(trace.find("pipetable entry for AB not found"), std::string::npos) << trace;
    EXPECT_NE(trace.find("deleting pipetable entry 1 for XYZ ("), std::string::npos) << trace;

    // The list holds at most nine rows.
    EXPECT_EQ(probe->run("set-entries 2 20 1"), "set-entries rc=0");
    // Entry 1 was freed and is skipped, so the nine rows are ABC and F2 to F9; entries 10 to 20
    // are in use but no longer fit.
    EXPECT_EQ(probe->run("empty"), "empty n=9 ABC:1:0 F2:1:2 F3:1:3 F4:1:4 F5:1:5 F6:1:6 F7:1:7 F8:1:8 F9:1:9");
    EXPECT_TRUE(probe->quit());
}

TEST_F(Pipetable, WithoutTheTableEveryOperationFails) {
    Probe probe;
    ASSERT_EQ(probe.run("open"), "open rc=0");
    // Reason and carc stay 0 here, unlike for a full table or a name already attached. The search
    // likewise answers 12 instead of the 8 for an unknown name, and the list gives -1 instead of a
    // count.
    EXPECT_EQ(probe.run("add R1"),
              "add rc=12 index=999 paused=0 size=32790 appendix= pipe= sem= held=0 reason=0 carc=0");
    EXPECT_EQ(probe.run("search R1"), "search rc=12 index=-1");
    EXPECT_EQ(probe.run("delete 0 R1"), "delete rc=-1");
    EXPECT_EQ(probe.run("empty"), "empty n=-1");
    EXPECT_TRUE(probe.quit());
    const std::string trace = qmgtTrace(inst);
    EXPECT_NE(trace.find("pipetable lock sem not opened"), std::string::npos) << trace;
    EXPECT_NE(trace.find("unable to access pipetable"), std::string::npos) << trace;
}

}  // namespace
