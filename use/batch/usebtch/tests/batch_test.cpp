// The ZOV batch process in a running instance: its start from the start
// list, its stop by usebstop, the abnormal end without queue management, and
// the idle rounds over its queues (the work table names SWIN as its command
// queue, ROUTER as its message queue and API_IN as its error queue).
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
#include "testsupport/child.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// One entry of the binary trace file: its time and its bytes.
struct TraceEntry {
    int32_t time;
    std::string bytes;
};

std::vector<TraceEntry> traceEntries(const std::string& file) {
    std::vector<TraceEntry> out;
    size_t at = 0;
    while (at + 12 <= file.size()) {
        int32_t head[3];
        std::memcpy(head, file.data() + at, 12);
        if (head[1] == -1 || head[0] < 12) break;
        if (head[1] != -2) out.push_back({head[2], file.substr(at + 12, static_cast<size_t>(head[0]) - 12)});
        at += static_cast<size_t>(head[0]);
    }
    return out;
}

class Batch : public zibol::test::RunningInstanceTest {
protected:
    // The process entries; withStart: usebtch in the start list.
    zibol::test::RunningOptions options(bool withStart) {
        zibol::test::RunningOptions o;
        o.logLevel = 4;
        o.processes.push_back({"usebtch", withStart ? "S,N,S,12,0,N,T,10,N" : zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"usebstop", zibol::test::kSignOnOnly, "", ""});
        o.afterFill = [] {
            rdx::Connection c;
            if (rdx::Connection::open("QRXCNTRL", &c) != 0) return std::string("QRXCNTRL");
            c.beginWrite();
            rdx::Statement s(c, "INSERT INTO QRXUSEPROCESS (WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD) "
                                "VALUES ('USEBTCH ', 'ROUTER', 'API_IN', 'SWIN')");
            if (int32_t rc = s.execute(); rc != 0) return "QRXUSEPROCESS " + std::to_string(rc);
            // The trace level of the system data, which the batch process
            // takes at every round: 4 writes its trace file.
            std::string record;
            int32_t row = 0;
            {
                rdx::Statement read(c, "SELECT ROWNO, RECORD FROM SYSDATA ORDER BY ROWNO");
                if (read.open() != 0 || read.fetch() != 0 || read.column(1, &row) != 0 ||
                    read.columnBlob(2, &record) != 0 ||
                    record.size() < sizeof(BTSysData))
                    return std::string("SYSDATA");
                read.close();
            }
            const uint16_t level = 4;
            std::memcpy(record.data() + offsetof(BTSysData, logLevel), &level, sizeof level);
            rdx::Statement write(c, "UPDATE SYSDATA SET RECORD = ? WHERE ROWNO = ?");
            write.bindBlob(1, record);
            write.bindInt32(2, row);
            if (int32_t rc = write.execute(); rc != 0) return "SYSDATA " + std::to_string(rc);
            c.commit();
            c.close();
            return std::string();
        };
        return o;
    }
    // In the log directory of the instance.
    std::string traceFile() const { return slurp(inst.logDir() + "/USEBTCH.DAT"); }
    // Every program trace and log file of the instance.
    std::string logs() const {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file()) all += slurp(e.path().string());
        return all;
    }
    // The getnext entries of queue, in order.
    std::vector<TraceEntry> reads(const std::string& queue) const {
        std::vector<TraceEntry> out;
        for (const TraceEntry& e : traceEntries(traceFile()))
            if (e.bytes.find("getnext") != std::string::npos && e.bytes.find(queue + " ") != std::string::npos)
                out.push_back(e);
        return out;
    }
    bool waitReads(const std::string& queue, size_t n, std::chrono::milliseconds timeout = 60s) const {
        return waitUntil([&] { return reads(queue).size() >= n; }, timeout);
    }
    int exitOf(Child& c, std::chrono::milliseconds timeout = 60s) {
        int status = 0;
        if (!c.wait(timeout, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
};

// Started from its start-list entry, usebtch signs on, attaches and serves its
// rounds; usebstop ends it after its detach.
TEST_F(Batch, StartsFromItsEntryAndEndsAtTheStopWord) {
    ASSERT_EQ(running.start(options(true)), "");
    const std::vector<int> pids = RunningInstance::pidsOf("usebtch");
    ASSERT_EQ(pids.size(), 1u) << running.daemonLog();
    ASSERT_TRUE(waitUntil([&] { return traceFile().find("start10") != std::string::npos; }, 60s)) << logs();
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
    const std::string trace = traceFile();
    EXPECT_NE(trace.find("usebtch abend"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Abend code: 303 - qmgt attach failed"), std::string::npos);
}

// An idle run without an installed key: the command queue is read once a
// round, the first time with the reset option, the rounds 5 seconds apart;
// the message and error queues are never read and message 9072 is given once.
TEST_F(Batch, IdleRoundsWithoutKey) {
    ASSERT_EQ(running.start(options(false)), "");
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitReads("SWIN", 3)) << logs();
    const std::vector<TraceEntry> r = reads("SWIN");
    EXPECT_NE(r[0].bytes.find("SWIN     next 272"), std::string::npos);
    for (size_t i = 1; i < r.size(); ++i) {
        EXPECT_NE(r[i].bytes.find("SWIN     next 0"), std::string::npos) << i;
        EXPECT_GE(r[i].time - r[i - 1].time, 5) << i;
    }
    EXPECT_TRUE(reads("ROUTER").empty());
    EXPECT_TRUE(reads("API_IN").empty());
    EXPECT_EQ(count(running.diagnosis(), "9072"), 1u) << running.diagnosis();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0);
    EXPECT_NE(logs().find("USEBTCH detach_q() , normally ended... "), std::string::npos);

    // The stop word of the last run does not end the next one at its start;
    // usebstop run twice ends it once.
    Child again(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return reads("SWIN").size() >= 2; }, 60s)) << logs();
    EXPECT_EQ(traceFile().find("normally ended"), std::string::npos);
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(again), 0) << running.diagnosis();
}

}  // namespace
