// The ZOV batch process and the instance around it, each test on an instance
// of its own: its start from the start list, its stop by usebstop without a
// daemon, and the abnormal end without queue management.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "qmanager/qmgtbuf.h"
#include "usereqs/bkequeue.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"
#include "../../../../queues/manager/qserverm/tests/qmgtrun.h"
#include "batchfixture.h"
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/running.h"
#include "usetabls/readers.h"

namespace {

using namespace batchtest;

// Started from its start-list entry, usebtch signs on, attaches and serves its
// rounds; usebstop ends it after its detach.
TEST_F(Batch, StartsFromItsEntryAndEndsAtTheStopWord) {
    ASSERT_EQ(running.start(options(true)), "");
    const std::vector<int> pids = RunningInstance::pidsOf("usebtch");
    ASSERT_EQ(pids.size(), 1u) << running.daemonLog();
    ASSERT_TRUE(waitUntil([&] { return traceFile().find("start10") != std::string::npos; }, 60s)) << logs();
    // Attached as "USEBTCH1" from its own process.
    {
        qmgtrun::Client probe;
        ASSERT_EQ(probe.run("open qmgtclnt"), "open rc=0");
        const std::string entry = probe.run("entry USEBTCH1");
        EXPECT_EQ(qmgtrun::field(entry, "rc"), "0") << entry;
        EXPECT_EQ(qmgtrun::field(entry, "client"), std::to_string(pids[0])) << entry;
    }
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    // The daemon tells its end; its exit code is checked where the test runs it.
    EXPECT_TRUE(running.waitDaemonLog("usebtch (process id " + std::to_string(pids[0]) + ") has ended.", 60s))
        << running.daemonLog();
    EXPECT_NE(logs().find("USEBTCH detach_q() , normally ended... "), std::string::npos);
    EXPECT_EQ(running.diagnosis().find("Abend code"), std::string::npos) << running.diagnosis();
}

// Without a batch process that ever ran, usebstop changes nothing and leaves
// no segment behind; without a daemon it fails, in one line.
TEST_F(Batch, StopWithoutBatchAndWithoutDaemon) {
    ASSERT_EQ(running.start(options(false)), "");
    const int objects = inst.objectFileCount();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(inst.objectFileCount(), objects);
    ASSERT_EQ(running.stop(), "");
    // Its standard error with its standard output.
    EXPECT_NE(running.run("/bin/sh", {"-c", RunningInstance::program("usebstop") + " 2>&1"}, &out), 0);
    EXPECT_EQ(count(out, "\n"), 1u) << out;
    EXPECT_NE(out.find("usebstop"), std::string::npos) << out;
}

// Without queue management the attach fails: exit code 12 with the abend
// record in the diagnosis log and the same text in the trace file.
TEST_F(Batch, AbendWithoutQueueManagement) {
    ASSERT_EQ(running.start(options(false)), "");
    std::string out;
    ASSERT_EQ(running.run("qtermcmd", {}, &out), 0) << out;
    Child batch(RunningInstance::program("usebtch"), {});
    EXPECT_EQ(exitOf(batch), 12) << batch.output();
    const std::string diag = running.diagnosis();
    const size_t at = diag.find("Abend code: 303 - qmgt attach failed");
    ASSERT_NE(at, std::string::npos) << diag;
    // The record of the process: its function, message id and codes.
    const size_t head = diag.rfind("usebtch ", at);
    ASSERT_NE(head, std::string::npos) << diag;
    const std::string line = diag.substr(head, diag.find('\n', head) - head);
    EXPECT_NE(line.find("tpznabnd"), std::string::npos) << line;
    EXPECT_NE(line.find("ZUSYS RE"), std::string::npos) << line;
    // Only the abnormal end carries a message id and codes; the reports of
    // the steps before it (the BKE version of the start) carry neither.
    size_t steps = 0;
    for (const std::string& h : batchDiagHeads(diag))
        if (h[0] != ' ') {
            ++steps;
            EXPECT_EQ(h.substr(h.size() - 8), h.compare(0, 9, "tpznabnd ") == 0 ? "ZUSYS RE" : "      ..") << h;
        }
    EXPECT_GE(steps, 2u) << diag;
    const std::string trace = traceFile();
    EXPECT_NE(trace.find("usebtch abend"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Abend code: 303 - qmgt attach failed"), std::string::npos);
}

}  // namespace
