// The running instance of the ZOV batch process's tests: the work table
// names SWIN as its command queue, ROUTER as its message queue and HOLDQ as
// its error queue; USESEND, its send queue, routes to API_OUT. Helpers read
// its trace file, its queues and put messages.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/dbsnapshot.h"
#include "testsupport/running.h"
#include "usetabls/readers.h"

namespace batchtest {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::RunningInstance;
using zibol::test::slurp;
using zibol::test::waitUntil;

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The records of the batch process in the diagnosis log text: per record its
// function (trimmed), a blank, its message id and codes ("ZUSYS RE").
inline std::vector<std::string> batchDiagHeads(const std::string& diag) {
    std::vector<std::string> out;
    std::istringstream lines(diag);
    for (std::string line; std::getline(lines, line);) {
        // A record's head: counter, "*", length, time, program, function,
        // message id and codes.
        if (line.size() < 83 || line[7] != '*' || line.compare(33, 8, "usebtch ") != 0) continue;
        std::string function = line.substr(49, 25);
        function.erase(function.find_last_not_of(' ') + 1);
        out.push_back(function + " " + line.substr(75, 8));
    }
    return out;
}

// One entry of the binary trace file: its time and its bytes.
struct TraceEntry {
    int32_t time;
    std::string bytes;
};

inline std::vector<TraceEntry> traceEntries(const std::string& file) {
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

// Writes "USESEND" over the 9-character name at offset of the rows of table
// (with condition) whose name there is old: empty, or what failed.
inline std::string renameRecord(rdx::Connection& c, const std::string& table, const std::string& condition,
                         size_t offset, const std::string& old) {
    std::vector<std::pair<int32_t, std::string>> changed;
    {
        rdx::Statement read(c, "SELECT ROWNO, RECORD FROM " + table + condition + " ORDER BY ROWNO");
        if (read.open() != 0) return table;
        while (read.fetch() == 0) {
            int32_t row = 0;
            std::string record;
            if (read.column(1, &row) != 0 || read.columnBlob(2, &record) != 0) return table;
            if (record.size() < offset + 9 || std::strncmp(record.data() + offset, old.c_str(), 9) != 0) continue;
            std::memset(record.data() + offset, 0, 9);
            std::memcpy(record.data() + offset, "USESEND", 7);
            changed.emplace_back(row, record);
        }
        read.close();
    }
    if (changed.size() != 1) return table + ": " + std::to_string(changed.size()) + " rows of " + old;
    rdx::Statement write(c, "UPDATE " + table + " SET RECORD = ? WHERE ROWNO = ?");
    write.bindBlob(1, changed[0].second);
    write.bindInt32(2, changed[0].first);
    if (int32_t rc = write.execute(); rc != 0) return table + " " + std::to_string(rc);
    return "";
}

// The instance that the tests of a program share: started by the first test,
// stopped after the last (TearDownTestSuite of the fixture). Each test starts
// from the databases of the start (a copy put back), an empty message store,
// a new trace file of the batch process, and sees the diagnosis records and
// the logs from its own start on; its batch process ends with it.
struct SharedRun {
    std::unique_ptr<zibol::test::Instance> inst;
    std::unique_ptr<zibol::test::RunningInstance> running;
    std::string failure;  // why the instance did not start
    bool started = false;
    int tests = 0;        // the tests begun on it
};

inline SharedRun& sharedRunState() {
    static SharedRun s;
    return s;
}

// The shared instance, its objects made at the first call.
inline SharedRun& sharedRun() {
    SharedRun& s = sharedRunState();
    if (!s.inst) {
        s.inst = std::make_unique<zibol::test::Instance>();
        s.running = std::make_unique<zibol::test::RunningInstance>(*s.inst);
    }
    return s;
}

// Stops what the shared instance runs and removes it.
inline void stopSharedRun() {
    SharedRun& s = sharedRunState();
    s.running.reset();
    s.inst.reset();
    s = SharedRun();
}

// The helpers of the batch process's tests on an instance that the fixture
// below owns or that the tests of a program share.
class BatchCore : public ::testing::Test {
protected:
    BatchCore(zibol::test::Instance& instance, zibol::test::RunningInstance& runningInstance)
        : inst(instance), running(runningInstance) {}
    zibol::test::Instance& inst;
    zibol::test::RunningInstance& running;
    // The diagnosis log from the test's own start on.
    std::string diagnosis() const {
        const std::string all = running.diagnosis();
        return all.substr(std::min(diagFrom, all.size()));
    }
    size_t diagFrom = 0;

    // The pause after an idle round at a fiftieth (QRX_USEBTCH_SECOND_MS):
    // the tests wait for the rounds, not for the seconds, and a message they
    // put is read within 100 ms.
    void SetUp() override { setenv("QRX_USEBTCH_SECOND_MS", "20", 1); }
    // The process entries; withStart: usebtch in the start list.
    zibol::test::RunningOptions options(bool withStart) {
        zibol::test::RunningOptions o;
        o.logLevel = 4;
        o.processes.push_back({"usebtch", withStart ? "S,N,S,12,0,N,T,10,N" : zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"usebstop", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"qmgtclnt", zibol::test::kSignOnOnly, "", ""});
        o.afterFill = [this] {
            rdx::Connection c;
            if (rdx::Connection::open("QRXCNTRL", &c) != 0) return std::string("QRXCNTRL");
            c.beginWrite();
            rdx::Statement s(c, "INSERT INTO QRXUSEPROCESS (WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD) "
                                "VALUES ('USEBTCH ', 'ROUTER', 'HOLDQ', 'SWIN')");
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
            // The ZOV send queue: the sample's TP2_SND becomes USESEND, and
            // the routing of API_IN to API_OUT becomes that of USESEND.
            if (std::string why = renameRecord(c, "NAMES", "", offsetof(BTNameRec, name), "TP2_SND"); !why.empty())
                return why;
            if (std::string why = renameRecord(c, "ROUTE", " WHERE SEQNO = 1", offsetof(BTRouteRec, sourceQueue),
                                               "API_IN");
                !why.empty())
                return why;
            if (fillMore)
                if (std::string why = fillMore(c); !why.empty()) return why;
            c.commit();
            c.close();
            return std::string();
        };
        return o;
    }
    // On the instance that the tests of a program share (sharedRun): starts
    // it with the first test, else puts back the state of its start.
    void readyShared() {
        SharedRun& s = sharedRun();
        const std::string snapshot = inst.root() + "/snapshot";
        if (!s.started) {
            s.started = true;
            s.failure = running.start(options(false));
            if (s.failure.empty()) s.failure = zibol::test::takeSnapshot(snapshot);
        }
        ASSERT_EQ(s.failure, "") << "the shared instance did not start";
        if (s.tests++ > 0) {
            ASSERT_EQ(zibol::test::restoreSnapshot(snapshot), "");
            rdx::Connection c;
            ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
            c.beginWrite();
            const int32_t rc = rdx::Statement(c, "DELETE FROM QRXQTAB1").execute();
            c.commit();
            c.close();
            ASSERT_TRUE(rc == 0 || rc == 100) << "DELETE FROM QRXQTAB1 gave " << rc;
            std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
        }
        diagFrom = running.diagnosis().size();
        logsFrom.clear();
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file()) logsFrom[e.path().string()] = e.file_size();
    }
    // Further changes of the filled control database of a suite, in the same
    // unit of work: empty, or what failed.
    std::function<std::string(rdx::Connection&)> fillMore;
    // In the log directory of the instance.
    std::string traceFile() const { return slurp(inst.logDir() + "/USEBTCH.DAT"); }
    // Every program trace and log file of the instance.
    // On a shared instance: from the test's own start on.
    std::string logs() const {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file()) {
                const std::string text = slurp(e.path().string());
                const auto from = logsFrom.find(e.path().string());
                all += from == logsFrom.end() ? text : text.substr(std::min(from->second, text.size()));
            }
        return all;
    }
    std::map<std::string, size_t> logsFrom;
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
    // A message of the queue store.
    struct Stored {
        std::string mrn, ok, route, text, ack;
        int prt, netw;
    };
    static std::vector<Stored> queueRows(const std::string& queue) {
        std::vector<Stored> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return out;
        {
            rdx::Statement s(c, "SELECT PRIM_KEY, MSGOK, MSGROUTE, MSGTEXTLG, MSGPRT, MSGNETW, MSGACK FROM QRXQTAB1 "
                                "WHERE MSGQUEUE = ? ORDER BY QUEUEENTRY, PRIM_KEY");
            s.bindVarchar(1, queue);
            if (s.open() == 0) {
                while (s.fetch() == 0) {
                    Stored m;
                    int32_t prt = 0, netw = 0;
                    s.columnText(1, &m.mrn);
                    s.columnText(2, &m.ok);
                    s.columnText(3, &m.route);
                    s.columnBlob(4, &m.text);
                    s.column(5, &prt);
                    s.column(6, &netw);
                    s.columnText(7, &m.ack);
                    m.mrn = m.mrn.substr(0, 16);
                    m.prt = prt;
                    m.netw = netw;
                    out.push_back(m);
                }
                s.close();
            }
        }
        c.close();
        return out;
    }
    // Puts text into queue (its length: length, or the text's): the MRN.
    std::string put(const std::string& queue, const std::string& text, int length = -1,
                    const std::vector<std::pair<std::string, std::string>>& more = {}) {
        if (!client) {
            client = std::make_unique<qmgtrun::Client>();
            EXPECT_EQ(client->run("open qmgtclnt"), "open rc=0");
            EXPECT_EQ(qmgtrun::field(client->run("attach T1"), "rc"), "0");
        }
        // The client's text travels on one line: CR LF as "\n".
        std::string line = text;
        for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, "\\n");
        std::vector<std::pair<std::string, std::string>> fields = {{"queues", queue}, {"text", line}};
        if (length >= 0) fields.push_back({"num:length", std::to_string(length)});
        fields.insert(fields.end(), more.begin(), more.end());
        const std::string answer = client->request("T1", QMGT_PUT, fields);
        EXPECT_EQ(qmgtrun::field(answer, "rc"), "0") << answer;
        return qmgtrun::field(answer, "mrn");
    }
    void TearDown() override {
        if (client) client->run("detach T1");
        client.reset();
        unsetenv("QRX_USEBTCH_SECOND_MS");
    }
    std::unique_ptr<qmgtrun::Client> client;

    int exitOf(Child& c, std::chrono::milliseconds timeout = 60s) {
        int status = 0;
        if (!c.wait(timeout, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
};

// An instance of the test's own (not started).
struct OwnInstance {
    zibol::test::Instance ownInst;
    zibol::test::RunningInstance ownRunning{ownInst};
};

class Batch : protected OwnInstance, public BatchCore {
protected:
    Batch() : BatchCore(ownInst, ownRunning) {}
};

class SharedBatch : public BatchCore {
protected:
    SharedBatch() : BatchCore(*sharedRun().inst, *sharedRun().running) {}
    static void TearDownTestSuite() { stopSharedRun(); }
    // The instance of the test, without usebtch in its start list.
    void startInstance() { readyShared(); }
    void TearDown() override {
        BatchCore::TearDown();
        term_use_sql();
    }
};

// --- Simulated card readers ---

inline std::string hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// A certificate identification list of 16 entries of 20 characters.
inline std::string cvList(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& e : entries) list += (e + std::string(20, ' ')).substr(0, 20);
    return list + std::string(320 - list.size(), ' ');
}

// The reply table of a reader with number, extended information and the
// replies of its two command-72 calls (list 1, then list 2; "3J": an empty
// list).
inline std::vector<std::string> readerTable(const std::string& number, const std::string& list1, const std::string& list2) {
    auto reply72 = [](const std::string& list) {
        if (list == "3J") return "cmd=72 bin:" + hex("CVID72..3J" + std::string(326, ' ')) + " once";
        return "cmd=72 bin:" + hex("CVID72..00  " + list + "    ") + " once";
    };
    return {"cmd=10 text:" + hex(number + "..00" + std::string(15, 'i')), "cmd=15 text:" + hex("RDRIN2..00" + std::string(9, 'x')),
            reply72(list1), reply72(list2)};
}

}  // namespace batchtest
