// The ZOV batch process in a running instance: its start from the start
// list, its stop by usebstop, the abnormal end without queue management, and
// the rounds over its queues (the work table names SWIN as its command queue,
// ROUTER as its message queue and HOLDQ as its error queue; USESEND, its send
// queue, routes to API_OUT).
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

// Writes "USESEND" over the 9-character name at offset of the rows of table
// (with condition) whose name there is old: empty, or what failed.
std::string renameRecord(rdx::Connection& c, const std::string& table, const std::string& condition,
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

class Batch : public zibol::test::RunningInstanceTest {
protected:
    // The pause after an idle round at a tenth (QRX_USEBTCH_SECOND_MS): the
    // tests wait for the rounds, not for the seconds.
    void SetUp() override { setenv("QRX_USEBTCH_SECOND_MS", "100", 1); }
    // The process entries; withStart: usebtch in the start list.
    zibol::test::RunningOptions options(bool withStart) {
        zibol::test::RunningOptions o;
        o.logLevel = 4;
        o.processes.push_back({"usebtch", withStart ? "S,N,S,12,0,N,T,10,N" : zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"usebstop", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"qmgtclnt", zibol::test::kSignOnOnly, "", ""});
        o.afterFill = [] {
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
    // A message of the queue store.
    struct Stored {
        std::string mrn, ok, route, text;
        int prt, netw;
    };
    static std::vector<Stored> queueRows(const std::string& queue) {
        std::vector<Stored> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return out;
        {
            rdx::Statement s(c, "SELECT PRIM_KEY, MSGOK, MSGROUTE, MSGTEXTLG, MSGPRT, MSGNETW FROM QRXQTAB1 "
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
    std::string put(const std::string& queue, const std::string& text, int length = -1) {
        if (!client) {
            client = std::make_unique<qmgtrun::Client>();
            EXPECT_EQ(client->run("open qmgtclnt"), "open rc=0");
            EXPECT_EQ(qmgtrun::field(client->run("attach T1"), "rc"), "0");
        }
        std::vector<std::pair<std::string, std::string>> fields = {{"queues", queue}, {"text", text}};
        if (length >= 0) fields.push_back({"num:length", std::to_string(length)});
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
    const std::string trace = traceFile();
    EXPECT_NE(trace.find("usebtch abend"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Abend code: 303 - qmgt attach failed"), std::string::npos);
}

// An idle run without an installed key: the command queue is read once a
// round, the first time with the reset option, the rounds 5 seconds apart;
// the message and error queues are never read and message 9072 is given once.
TEST_F(Batch, IdleRoundsWithoutKey) {
    // The rounds at their full pause: the test measures it.
    unsetenv("QRX_USEBTCH_SECOND_MS");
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
    EXPECT_TRUE(reads("HOLDQ").empty());
    EXPECT_EQ(count(running.diagnosis(), "9072"), 1u) << running.diagnosis();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0);
    EXPECT_NE(logs().find("USEBTCH detach_q() , normally ended... "), std::string::npos);

    // The stop word of the last run does not end the next one at its start;
    // usebstop run twice ends it once.
    std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
    Child again(RunningInstance::program("usebtch"), {}, {"QRX_USEBTCH_SECOND_MS=100"});
    ASSERT_TRUE(waitUntil([&] { return reads("SWIN").size() >= 2; }, 60s)) << logs();
    EXPECT_EQ(traceFile().find("normally ended"), std::string::npos);
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(again), 0) << running.diagnosis();
}

// MT 999 texts of the host, and another message of the network.
std::string mt999(const std::string& command) {
    return "{1:F01ZIBOLWYBXXXX0000000000}{2:I999ZIBOLUSEXXXXN}{4:\\n:20:" + command + "\\n:79:NOTHING\\n-}";
}
const char* const kMt202 = "{1:F01BANKDEFFAXXX0000000000}{2:I202BANKDEFFXXXXN}{4:\\n:20:REF202\\n-}";

// The command queue: a message of another type is routed on and nothing else
// happens; an MT 999 that the command processing does not know, and one whose
// record still carries its command word after the call, are routed on and
// sent once more, as new messages, to the send queue.
TEST_F(Batch, CommandQueue) {
    ASSERT_EQ(running.start(options(false)), "");
    const std::string other = put("SWIN", kMt202);
    const std::string unknown = put("SWIN", mt999("NO SUCH COMMAND!"));
    const std::string manual = put("SWIN", mt999("BKE MANUAL START"));
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return reads("SWIN").size() >= 4; }, 60s)) << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0) << running.diagnosis();

    EXPECT_TRUE(queueRows("SWIN").empty());
    // Routed on once each, unchanged.
    const std::vector<Stored> routed = queueRows("ROUTER");
    ASSERT_EQ(routed.size(), 3u);
    EXPECT_EQ(routed[0].mrn, other);
    EXPECT_EQ(routed[1].mrn, unknown);
    EXPECT_EQ(routed[2].mrn, manual);
    EXPECT_EQ(routed[0].text, "{1:F01BANKDEFFAXXX0000000000}{2:I202BANKDEFFXXXXN}{4:\r\n:20:REF202\r\n-}");
    for (const Stored& m : routed) EXPECT_EQ(m.route.substr(0, 8), "QRXCUSE ") << m.mrn;
    // Sent anew: new MRNs, ok "2", prt 0, netw 2.
    const std::vector<Stored> sent = queueRows("API_OUT");
    ASSERT_EQ(sent.size(), 2u) << running.diagnosis();
    for (const Stored& m : sent) {
        EXPECT_NE(m.mrn, other);
        EXPECT_NE(m.mrn, unknown);
        EXPECT_NE(m.mrn, manual);
        EXPECT_EQ(m.ok.substr(0, 1), "2");
        EXPECT_EQ(m.prt, 0);
        EXPECT_EQ(m.netw, 2);
    }
    EXPECT_NE(sent[0].mrn, sent[1].mrn);
    EXPECT_EQ(sent[0].text, routed[1].text);
    // The start's answer carries a command word of the batch process again.
    EXPECT_EQ(sent[1].text.substr(59, 4), "BKE ") << sent[1].text;
    EXPECT_EQ(count(traceFile(), "msg 999"), 1u);
}

// The message and error queues wait for the key: message 9072 is given once
// over several rounds; once a key is in ZOV table 1 the next round reads both
// queues without a restart. The messages of the message queue are routed on
// as read, a text that ends in a zero byte one byte shorter, and the command
// queue is still served in the same run. The working key never reaches the
// trace file.
TEST_F(Batch, KeyThenMessageQueue) {
    ASSERT_EQ(running.start(options(false)), "");
    const std::string other = put("ROUTER", kMt202);
    const std::string noHeader = put("ROUTER", "20 bytes, no header.");
    const std::string zeroEnd = put("ROUTER", "{1:F01BANKDEFFAXXX0000000000} with a zero", 42);
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitReads("SWIN", 2)) << logs();
    EXPECT_TRUE(reads("ROUTER").empty());
    EXPECT_TRUE(reads("HOLDQ").empty());

    ASSERT_EQ(init_use_sql(), 0);
    use_tab1_s row{};
    std::memset(&row, ' ', sizeof row);
    for (int i = 0; i < 16; ++i) row.stk[i] = static_cast<unsigned char>(0x31 + 7 * i);
    std::memcpy(row.stk_kcv, "ABCDEF01", 8);
    row.param_text.length = 0;
    row.autostart_state.length = 0;
    ASSERT_EQ(insert_tab1(&row), 0);
    ASSERT_TRUE(waitUntil([&] { return queueRows("ROUTER").empty(); }, 60s)) << logs();
    const std::string command = put("SWIN", mt999("NO SUCH COMMAND!"));
    ASSERT_TRUE(waitUntil([&] { return queueRows("API_OUT").size() == 1; }, 60s)) << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0) << running.diagnosis();

    EXPECT_EQ(count(running.diagnosis(), "9072"), 1u) << running.diagnosis();
    ASSERT_FALSE(reads("ROUTER").empty());
    ASSERT_FALSE(reads("HOLDQ").empty());
    EXPECT_NE(reads("ROUTER")[0].bytes.find("ROUTER   next 272"), std::string::npos);
    EXPECT_NE(reads("HOLDQ")[0].bytes.find("HOLDQ    next 272"), std::string::npos);
    // Routed on from the message queue as read.
    std::vector<Stored> routed = queueRows("REPAIR");
    // The command, routed on from the command queue into the message queue,
    // comes last.
    ASSERT_EQ(routed.size(), 4u) << running.diagnosis();
    EXPECT_EQ(routed[3].mrn, command);
    EXPECT_EQ(routed[0].mrn, other);
    EXPECT_EQ(routed[0].text, "{1:F01BANKDEFFAXXX0000000000}{2:I202BANKDEFFXXXXN}{4:\r\n:20:REF202\r\n-}");
    EXPECT_EQ(routed[1].mrn, noHeader);
    EXPECT_EQ(routed[1].text, "20 bytes, no header.");
    EXPECT_EQ(routed[2].mrn, zeroEnd);
    EXPECT_EQ(routed[2].text, "{1:F01BANKDEFFAXXX0000000000} with a zero");
    for (const Stored& m : routed) EXPECT_EQ(m.route.substr(0, 8), "QRXCUSE ") << m.mrn;
    EXPECT_NE(queueRows("API_OUT")[0].mrn, command);

    unsigned char key[16];
    char kcv[8];
    ASSERT_EQ(tpz_working_key(key, kcv), 0);
    EXPECT_EQ(traceFile().find(std::string(reinterpret_cast<char*>(key), 16)), std::string::npos);
    term_use_sql();
}

// Start-up with its settings, one run each: the background LT list of
// "TPZ_AUTH_BACKGROUND" (the sample terminal JUXZIBOLXXXX has FIN message
// processing and no queue at position 10 of its list), "QRX_USEPC", and a
// work table row without a command queue.
TEST_F(Batch, StartUpSettings) {
    ASSERT_EQ(running.start(options(false)), "");
    struct Case {
        std::vector<std::string> env;
        int exitCode;        // -1: runs until usebstop
        const char* trace;   // in the trace file
        const char* message; // in the diagnosis log, or null
    } cases[] = {
        {{"TPZ_AUTH_BACKGROUND=JUXZIBOLX"}, 8, nullptr, nullptr},
        {{}, -1, "start10 lt entries 0", nullptr},
        // The catalog of the installation does not hold the ZOV texts: the
        // record names the number.
        {{"QRX_USEPC=ABCDEF123456"}, -1, "start10 lt entries 0", "9302"},
        {{"QRX_USEPC=ABCDEF12345"}, -1, "start10 lt entries 0", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = c.env.empty() ? "(none)" : c.env[0];
        // What the trace file holds then comes from this run.
        std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
        Child batch(RunningInstance::program("usebtch"), {}, c.env);
        if (c.exitCode >= 0) {
            EXPECT_EQ(exitOf(batch), c.exitCode) << name;
        } else {
            EXPECT_TRUE(waitUntil([&] { return traceFile().find(c.trace) != std::string::npos; }, 60s)) << name;
            std::string out;
            EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
            EXPECT_EQ(exitOf(batch), 0) << name;
        }
        if (c.message) {
            EXPECT_EQ(count(running.diagnosis(), c.message), 1u) << name << running.diagnosis();
        }
    }
    EXPECT_EQ(count(running.diagnosis(), "9302"), 1u);

    // Without a command queue in the work table the command queue is never
    // read.
    {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        c.beginWrite();
        rdx::Statement s(c, "UPDATE QRXUSEPROCESS SET QRCVCMD = NULL WHERE WKSTNAME = 'USEBTCH '");
        ASSERT_EQ(s.execute(), 0);
        c.commit();
        c.close();
    }
    std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return count(traceFile(), "round") >= 2; }, 60s)) << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0);
    EXPECT_EQ(traceFile().find("getnext"), std::string::npos);
    EXPECT_EQ(running.diagnosis().find("Abend code"), std::string::npos) << running.diagnosis();
}

}  // namespace
