// The logging library in a running instance (a stand-in daemon): the record
// counter in "ZARU_COUNTER_MEM" and its wrap, counters unique across writing
// processes, the directory tree with the instance's group, the file
// semaphores, the signal to the message consoles, and the count of records a
// failed write lost.
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "logtest.h"
#include "osfacet/kernelobj.h"

namespace fs = std::filesystem;
using namespace logtest;
using namespace std::chrono_literals;

namespace {

class DaemonLogging : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        daemon = zibol::test::Child(zibol::test::helperPath("logdaemon"), {"zibolsys", inst.logDir()});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s)) << daemon.output();
    }
    // The counter segment that the control start process holds in an instance.
    void* makeCounter(int32_t start) {
        std::string name = std::string(getenv("QRXD_IPC_DIR")) + "/ZARU_COUNTER_MEM";
        void* address = counter.create(name.c_str(), 5);
        // The segment holds the last number given out, not the next one: with 100 stored here, the
        // next record shows 101.
        if (address != nullptr) memcpy(address, &start, sizeof(start));
        return address;
    }
    std::string log(const std::string& rel) { return inst.logDir() + "/" + rel; }
    void TearDown() override { counter.close(); }

    zibol::test::Child daemon;
    QRXOSNamedSharedMemory counter;
};

// The cast to unsigned char matters because tolower is undefined for negative values other than
// EOF, which a plain char above 127 can become.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Starting at 9999, the three commands take 10000, 0 and 1, so 10000 is still used before the
// wrap. The diagnosis record and its copy in the trace file share one number; if the copy took its
// own, the third record would show 2.
TEST_F(DaemonLogging, RecordCounterRunsFromTenThousandToZero) {
    ASSERT_NE(makeCounter(9999), nullptr);
    ProbeRun run = runProbe({"daemon", "trace", "QMGT_", "1", "0", "0", "first", "diag", "QMGT_", "X", "R", "0",
                             "second", "trace", "QMGT_", "1", "0", "0", "third"});
    ASSERT_EQ(run.status, 0) << run.output;
    auto records = traceRecords(slurp(log("Traces/QMGT/qrxqmgt.trc")));
    // Two trace commands give three records here because the diagnosis record for QMGT_ is copied
    // into the same file.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].counter, "[10000]");
    EXPECT_EQ(records[1].counter, "[    0]");  // the diagnosis record's copy
    EXPECT_EQ(records[2].counter, "[    1]");
    auto diag = diagRecords(slurp(log("Logs/Base/qrxdiag.log")));
    ASSERT_EQ(diag.size(), 1u);
    EXPECT_EQ(diag[0].counter, "[    0]");
    int32_t stored;
    memcpy(&stored, counter.getSharedMem(), sizeof(stored));
    EXPECT_EQ(stored, 1);
}

// A process keeps the counter segment between records, but not past a new one
// made under its name: the next record counts on in the new segment and the
// old one is left as it was.
TEST_F(DaemonLogging, ACounterMadeAnewUnderItsNameTakesTheNextRecord) {
    ASSERT_NE(makeCounter(100), nullptr);
    ProbeRun run = runProbe({"daemon", "trace", "QMGT_", "1", "0", "0", "first", "trace", "QMGT_", "1", "0", "0",
                             "second", "newcounter", "500", "trace", "QMGT_", "1", "0", "0", "third"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Without this check, a failed replacement of the segment would show up below only as a wrong
    // third counter.
    ASSERT_NE(run.output.find("newcounter 0"), std::string::npos) << run.output;
    auto records = traceRecords(slurp(log("Traces/QMGT/qrxqmgt.trc")));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].counter, "[  101]");
    EXPECT_EQ(records[1].counter, "[  102]");
    EXPECT_EQ(records[2].counter, "[  501]");
    int32_t stored;
    // The fixture still maps the segment it made, although the name now leads to the probe's new
    // one. It therefore reads the old value: 100 plus two records is 102, and the third record has
    // not touched it.
    memcpy(&stored, counter.getSharedMem(), sizeof(stored));
    EXPECT_EQ(stored, 102);
}

// No makeCounter here: the record must still be written, with the error value in the counter field
// instead of a number.
TEST_F(DaemonLogging, WithoutTheCounterSegmentTheFieldShowsMinusThree) {
    ProbeRun run = runProbe({"daemon", "trace", "QMGT_", "1", "0", "0", "no segment"});
    ASSERT_EQ(run.status, 0) << run.output;
    auto records = traceRecords(slurp(log("Traces/QMGT/qrxqmgt.trc")));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].counter, "[   -3]");
}

TEST_F(DaemonLogging, FourProcessesWriteFourThousandWholeRecordsWithUniqueCounters) {
    // Starting from 0, 4000 records use 1 to 4000 and stay below the wrap after 10000, so a
    // repeated number can only come from two writers taking the same one.
    ASSERT_NE(makeCounter(0), nullptr);
    std::vector<zibol::test::Child> writers;
    // All four are started before the first wait, so that their writes overlap.
    for (int i = 0; i < 4; ++i)
        writers.emplace_back(zibol::test::helperPath("logprobe"),
                             std::vector<std::string>{"daemon", "many", "1000", "QMGT_"});
    for (auto& w : writers) {
        int status = 0;
        ASSERT_TRUE(w.wait(180s, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << w.output();
    }
    auto records = traceRecords(slurp(log("Traces/QMGT/qrxqmgt.trc")));
    ASSERT_EQ(records.size(), 4000u);
    std::set<std::string> counters;
    std::map<std::string, std::vector<int>> perWriter;
    std::regex text(R"(record (\d+) (\d+))");
    for (const auto& r : records) {
        std::smatch m;
        // The whole text has to match, so a record cut short or mixed with another writer's fails
        // here. The first group is the writer's process id, the second its running number from 0
        // to 999.
        ASSERT_TRUE(std::regex_match(r.text, m, text)) << r.raw;
        counters.insert(r.counter);
        perWriter[m[1]].push_back(std::stoi(m[2]));
    }
    EXPECT_EQ(counters.size(), 4000u);
    // Together with the 4000 distinct values, the two ends show that the first number follows the
    // stored 0 and that the last is 4000.
    EXPECT_EQ(counters.count("[    1]"), 1u);
    EXPECT_EQ(counters.count("[ 4000]"), 1u);
    ASSERT_EQ(perWriter.size(), 4u);
    for (auto& [pid, seq] : perWriter) {
        ASSERT_EQ(seq.size(), 1000u) << pid;
        EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end())) << pid;  // each writer's records in its order
    }
}

TEST_F(DaemonLogging, TheDirectoryTreeGetsTheInstanceGroupAndItsAccessList) {
    // The tree is removed first, so whatever is found afterwards was made by the library. A single
    // record has to bring back every directory in the list, including those of other components.
    fs::remove_all(inst.logDir());
    ProbeRun run = runProbe({"daemon", "trace", "ZUSYS", "1", "0", "0", "tree"});
    ASSERT_EQ(run.status, 0) << run.output;
    struct group* g = getgrnam("zibolsys");
    ASSERT_NE(g, nullptr);
    for (const char* dir : {"", "Logs", "Logs/Base", "Logs/Client_DTS", "Logs/Daemon", "Traces", "Traces/API",
                            "Traces/Base", "Traces/QMGT", "Traces/Routing", "Traces/ZBLLink", "Traces/Custom",
                            "Traces/ExpImp", "Traces/Daemon"}) {
        struct stat st;
        std::string path = log(dir);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_gid, g->gr_gid) << path;
        // The leading 2 is the set-group-ID bit: files and directories made below take this
        // directory's group instead of the group of the process that makes them. The rest gives
        // owner and group full access and others none.
        EXPECT_EQ(st.st_mode & 07777, 02770u) << path;
        acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_DEFAULT);
        ASSERT_NE(acl, nullptr) << path;
        acl_entry_t entry;
        int entries = 0;
        // Linux returns a valid but empty list for a directory without a default one, so a
        // non-null result proves nothing and the entries are counted. acl_get_entry returns 1 for
        // as long as it delivers an entry.
        for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) ++entries;
        acl_free(acl);
        EXPECT_GT(entries, 0) << path << ": records below it inherit the group's access";
    }
}

TEST_F(DaemonLogging, EachFileHasAnInstanceSemaphoreNamedAfterItsLowerCasedPath) {
    // The sleep keeps the writer alive while the test opens the semaphore by name. "trace 0"
    // appears after the write has returned, so a request that succeeds now shows a release by the
    // write and not by the end of the process.
    zibol::test::Child writer(zibol::test::helperPath("logprobe"),
                              {"daemon", "trace", "QMGT_", "1", "0", "0", "held", "sleepms", "3000"});
    ASSERT_TRUE(writer.waitForOutput("trace 0", 20s)) << writer.output();
    QRXOSResourceSema sema;
    EXPECT_EQ(sema.open(lower(log("Traces/QMGT/qrxqmgt.trc")).c_str()), 0);
    EXPECT_EQ(sema.request(1000), 0);  // given back after the write
    sema.clear();
    sema.close();
}

TEST_F(DaemonLogging, ADiagnosisRecordWithAComponentSignalsTheMessageConsoles) {
    zibol::test::Child console(zibol::test::helperPath("logprobe"),
                               {"daemon", "signon", "msgconsl", "waitsig", "30", "30"});
    // "ready" is printed after the sign-on and after the handler is installed, so a signal sent
    // from here on is neither without a target nor met by its default action.
    ASSERT_TRUE(console.waitForOutput("ready 0", 20s)) << console.output();

    // A diagnosis record of WriteLog has the blank component: no signal. The
    // waited query after it shows that the daemon has read all that came before.
    ProbeRun quiet = runProbe({"daemon", "writelog", "0", "4002", "none", "logpath", "1"});
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    // The quiet record did reach the file, so the missing signal is not due to a missing record.
    EXPECT_EQ(diagRecords(slurp(log("Logs/Base/qrxdiag.log"))).size(), 1u);
    EXPECT_EQ(daemon.output().find("SIGINST"), std::string::npos) << daemon.output();

    ProbeRun loud = runProbe({"daemon", "diag", "QMGT_", "X", "R", "0", "new record"});
    ASSERT_EQ(loud.status, 0) << loud.output;
    // The probe prints the number its handler stored, or 0 when its 30 seconds run out, so this
    // text appears only if signal 30 arrived.
    EXPECT_TRUE(console.waitForOutput("waitsig 30", 20s)) << console.output() << daemon.output();
    EXPECT_NE(daemon.output().find("SIGINST msgconsl 30"), std::string::npos);
}

// A record that cannot be written is lost, never a reason to stop the system:
// the first failure of a run is reported, the others are counted, and the
// count is reported once writing works again.
TEST_F(DaemonLogging, FailedWritesAreCountedReportedOnceAndNeverStopTheSystem) {
    const std::string traceFile = log("Traces/QMGT/qrxqmgt.trc");
    // Opening a directory for writing fails even for root, whom permission bits would not stop.
    fs::create_directories(traceFile);  // a directory where the file should be
    // Two records fail, rmdir makes room, and the third is written. The closing logpath query
    // waits for the daemon, so a stop request sent earlier would be in its output by the end of
    // the test.
    ProbeRun trace = runProbe({"daemon", "trace", "QMGT_", "1", "0", "0", "lost", "trace", "QMGT_", "1", "0", "0",
                               "lost too", "rmdir", traceFile.c_str(), "trace", "QMGT_", "1", "0", "0", "written",
                               "logpath", "1"});
    EXPECT_NE(trace.output.find("trace 12"), std::string::npos) << trace.output;
    EXPECT_NE(trace.output.find("trace 0"), std::string::npos) << trace.output;
    auto base = traceRecords(slurp(log("Traces/Base/qrxbase.trc")));
    EXPECT_EQ(withText(base, "Append-Open for file " + traceFile + " failed.").size(), 1u);
    EXPECT_EQ(withText(base, "QRXProgTrace(): Cannot write to file; called by logprobe; function=probeFunction").size(),
              1u);
    // The count includes the failure that was reported: two lost records give 2, not 1.
    EXPECT_EQ(withText(base, "Writing works again; 2 trace records could not be written and are lost.")
                  .size(),
              1u);
    // Only the record written after the rmdir is there; the lost ones are not added later.
    EXPECT_EQ(traceRecords(slurp(traceFile)).size(), 1u);

    const std::string diagFile = log("Logs/Base/qrxdiag.log");
    fs::create_directories(diagFile);
    ProbeRun diag = runProbe({"daemon", "diag", "ZUSYS", "X", "R", "0", "cannot go", "diag", "ZUSYS", "X", "R", "0",
                              "cannot go either", "diag", "ZUSYS", "X", "R", "0", "nor this", "rmdir",
                              diagFile.c_str(), "diag", "ZUSYS", "X", "R", "0", "goes", "logpath", "1"});
    ASSERT_EQ(diag.status, 0) << diag.output;
    base = traceRecords(slurp(log("Traces/Base/qrxbase.trc")));
    EXPECT_EQ(withText(base, "Error opening log file: " + diagFile + "!").size(), 1u);
    // Only the first lost text of the run is kept in the base trace file; the second must not
    // appear, and the third is covered by the count.
    EXPECT_EQ(withText(base, "Following message could not be written to diag log: cannot go").size(), 1u);
    EXPECT_EQ(withText(base, "Following message could not be written to diag log: cannot go either").size(), 0u);
    EXPECT_EQ(withText(base, "Writing works again; 3 diagnosis records could not be written and are lost.")
                  .size(),
              1u);
    EXPECT_EQ(diagRecords(slurp(diagFile)).size(), 1u);
    // The daemon was never asked to stop the system.
    EXPECT_EQ(daemon.output().find("FATAL"), std::string::npos) << daemon.output();
    EXPECT_EQ(daemon.output().find("FORCE"), std::string::npos) << daemon.output();
}
