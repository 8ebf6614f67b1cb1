// The ground of the running-instance tests of slinkgpa and of the FIN
// benchmark: a running instance (queue management, ZOV database, daemon)
// that the tests of a suite share, slinkgpa driven on the GPA command pipe as
// the operating GUI drives it, with the stand-in engine or the real one
// against the simulated network.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "../../../../queues/manager/qserverm/tests/qmgtrun.h"
#include "authkydb/authkydb.h"
#include "daemnapi/sendergate.h"
#include "keyrec_testing.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "../../../../use/request/tests/reridtest.h"
#include "gpa.h"
#include "slinkgpa/gpacmd.h"
#include "testsupport/child.h"
#include "testsupport/running.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "usereqs/osipipes.h"
#include "usereqs/segments.h"

namespace gpatest {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::count;
using zibol::test::slurp;
using zibol::test::waitUntil;

// The bilateral key of own and its correspondent cor in the instance's key
// store, as an operator enters it by hand (one key for both directions,
// enciphered under the key file protection key with the uninstalled secure
// transmission key as seed).
inline std::string storeBilateralKey(const char* own, const char* cor, const unsigned char* key) {
    auth_sxxx r = keyrectest::makeRecord(own, cor);
    std::memset(r.snd_keys, 0, sizeof r.snd_keys);
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    for (auth_key_slot* slot : {&r.snd_keys[0], &r.rcv_keys[0]}) {
        const unsigned char seed[16] = {};
        unsigned char modifier[8];
        tpz_keyfile_key(modifier);
        fjkst1(seed, modifier, key, slot->key);
        slot->key_size = 32;
        std::memcpy(slot->key_id, "M1", 2);
        std::memcpy(slot->eff_date, "000101", 6);
        std::memcpy(slot->kcv, "ABCDEF12", 8);
        slot->status = 0;
    }
    r.preag_state = 2;
    std::memcpy(r.exclusion_val, "\x02", 2);
    std::memset(r.start_date_val, 0, sizeof r.start_date_val);
    std::memset(r.end_date_val, 0, sizeof r.end_date_val);
    if (int rc = dbm_open(1, 'S', 1); rc != 0) return "dbm_open " + std::to_string(rc);
    const int rc = dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1);
    dbm_close(1);
    return rc == 0 ? "" : "dbm_add " + std::to_string(rc);
}

// The state words of an entry, for the message of a failed wait.
inline std::string describe(const lttentry_s& e) {
    std::string s = std::string(e.lt_name, 9) + "/" + std::string(e.ap_name, 3) + " lsst=";
    for (int v : e.lsst) s += std::to_string(v);
    s += " r=";
    for (int v : e.recovery_words) s += std::to_string(v);
    s += " tx=" + std::to_string(e.tx_pending) + " isno=" + std::to_string(e.isno) + " osno=" + std::to_string(e.osno) +
         " window=" + std::to_string(e.window) + " nisn=" + std::string(e.nisn, 6) + " nosn=" + std::string(e.nosn, 6) +
         " session=" + std::string(e.session_no, 4) + "\n";
    return s;
}

// An alarm on the send queue SWIN that only posts its event semaphore: the
// arrival event of the queue for the message process.
inline std::string writeSendQueueAlarm() {
    rdx::Connection c;
    if (int32_t rc = rdx::Connection::open("QRXCNTRL", &c); rc != 0) return "QRXCNTRL: " + std::to_string(rc);
    c.beginWrite();
    // The names as the customizer stores them: CHAR columns, padded.
    rdx::Statement adt(c,
                       "INSERT INTO QRXOADT (ALARMNAME, ENABLED, SWITCH2, RECEIVER, PRGSWITCH, PRGFIELD, PRGDIR, FLAG, "
                       "EVENTNAME, TEXT64, TEXT8, TEXT32) VALUES (?, 1, 0, '', 0, '', '', ' ', ?, '', '', '')");
    if (int32_t rc = adt.bindChar(1, "GPASWIN", 8).bindVarchar(2, "SLINKGPA\\SWIN").execute(); rc != 0)
        return "QRXOADT: " + std::to_string(rc);
    rdx::Statement qedt(c, "INSERT INTO QRXOQEDT (ALARMNAME, QUEUENAME) VALUES (?, ?)");
    if (int32_t rc = qedt.bindChar(1, "GPASWIN", 8).bindChar(2, "SWIN", 8).execute(); rc != 0)
        return "QRXOQEDT: " + std::to_string(rc);
    c.commit();
    c.close();
    return "";
}

// Messages sent as the log server counts them (counter 1 of the day rows in
// the control database); -1 when they cannot be read.
inline int32_t sentCounter() {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return -1;
    rdx::Statement q(c, "SELECT SUM(COUNT2) FROM QRXMSGCC");
    int32_t n = 0;
    int16_t indicator = 0;
    if (q.selectRow() != 0 || q.column(1, &n, &indicator) != 0) return -1;
    return indicator == 0 ? n : 0;
}

// The message log rows of the instance: the first 6 characters of each text
// and the sequence number the log server read from its header.
inline std::vector<std::string> messageLog() {
    std::vector<std::string> rows;
    rdx::Connection c;
    if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
    rdx::Statement s(c, "SELECT SEQNUM, MESSAGE FROM MSGLOG ORDER BY ROWID");
    if (s.open() == 0) {
        while (s.fetch() == 0) {
            std::string sequence, text;
            s.columnText(1, &sequence);
            s.columnText(2, &text);
            rows.push_back(text.substr(0, 6) + " " + sequence);
        }
        s.close();
    }
    return rows;
}

inline bool hasRow(const std::vector<std::string>& rows, const std::string& row) {
    for (const auto& r : rows)
        if (r == row) return true;
    return false;
}

// Runs statements of a script on database alias: empty, or what failed.
inline std::string runOn(const char* alias, const std::string& script) {
    rdx::Connection c;
    if (int32_t rc = rdx::Connection::open(alias, &c); rc != 0) return std::string(alias) + ": " + std::to_string(rc);
    c.beginWrite();
    const int32_t rc = c.runScript(script);
    c.commit();
    c.close();
    return rc == 0 || rc == 100 ? "" : std::string(alias) + ": " + script + " gave " + std::to_string(rc);
}

// The running instance the tests of a suite share (starting one took most of
// a test's time): started by the suite's first test with its fixture's
// processes, stopped when the suite ends.
struct SharedInstance {
    std::unique_ptr<zibol::test::Instance> inst;
    std::unique_ptr<zibol::test::RunningInstance> running;
    std::vector<std::string> signOnNames;
    bool sendQueueAlarm = false;
    std::string failure;
    // An installation tree whose slengine is the stand-in.
    std::string stubTree;
};

// The shared instance as one test sees it: its folders and names, and its
// diagnosis log from the test's start on.
class SharedFolders {
public:
    explicit SharedFolders(const std::unique_ptr<SharedInstance>& s) : s_(s) {}
    const std::string& root() const { return s_->inst->root(); }
    const std::string& prefix() const { return s_->inst->prefix(); }
    const std::string& logDir() const { return s_->inst->logDir(); }

private:
    const std::unique_ptr<SharedInstance>& s_;
};
class SharedRunning {
public:
    explicit SharedRunning(const std::unique_ptr<SharedInstance>& s) : s_(s) {}
    void beginTest() { from_ = s_->running->diagnosis().size(); }
    std::string diagnosis() const {
        const std::string all = s_->running->diagnosis();
        return all.size() > from_ ? all.substr(from_) : "";
    }
    int run(const std::string& program, const std::vector<std::string>& args = {}, std::string* out = nullptr) {
        return s_->running->run(program, args, out);
    }

private:
    const std::unique_ptr<SharedInstance>& s_;
    size_t from_ = 0;
};

class GpaProcess : public ::testing::Test {
protected:
    // The programs of the instance that only sign on.
    std::vector<std::string> signOnNames = {"slinkgpa", "slengine", "gpastopc", "qmgtclnt"};
    // Whether SWIN has an alarm with an event semaphore (its arrival event).
    bool sendQueueAlarm = false;

    static inline std::unique_ptr<SharedInstance> shared;
    SharedFolders inst{shared};
    SharedRunning running{shared};

    static void TearDownTestSuite() {
        if (!shared) return;
        // The message process and its engine only sign on: ended first, so
        // that the stop does not wait out its time for them.
        endMessageProcesses();
        shared->running.reset();
        shared->inst.reset();
        shared.reset();
    }
    // Every message process and engine (the stand-in too) below this
    // process, killed and reaped: slinkgpa's engine outlives a killed
    // slinkgpa, and this process inherits it.
    static void endMessageProcesses() {
        std::vector<int> pids;
        for (const char* name : {"slinkgpa", "slengine", "stubengine"})
            for (int pid : zibol::test::RunningInstance::pidsOf(name)) pids.push_back(pid);
        for (int pid : pids) ::kill(pid, SIGKILL);
        for (int pid : pids) waitpid(pid, nullptr, 0);
        waitUntil([] {
            for (const char* name : {"slinkgpa", "slengine", "stubengine"})
                if (!zibol::test::RunningInstance::pidsOf(name).empty()) return false;
            return true;
        }, 10s);
    }
    void startShared() {
        if (!shared) {
            shared = std::make_unique<SharedInstance>();
            shared->signOnNames = signOnNames;
            shared->sendQueueAlarm = sendQueueAlarm;
            shared->inst = std::make_unique<zibol::test::Instance>();
            shared->running = std::make_unique<zibol::test::RunningInstance>(*shared->inst);
            zibol::test::RunningOptions o;
            for (const std::string& name : signOnNames) o.processes.push_back({name, zibol::test::kSignOnOnly, "", ""});
            o.ipcElements = reridtest::kIpc;
            if (sendQueueAlarm) o.afterFill = writeSendQueueAlarm;
            shared->failure = shared->running->start(o);
            if (shared->failure.empty()) {
                shared->stubTree = shared->inst->root() + "/stubtree";
                const std::string build = std::getenv("QRX_PATH");
                std::filesystem::create_directories(shared->stubTree + "/bin");
                std::filesystem::create_symlink(build + "/lib", shared->stubTree + "/lib");
                std::filesystem::create_symlink(build + "/nls", shared->stubTree + "/nls");
                std::filesystem::create_symlink(zibol::test::helperPath("stubengine"), shared->stubTree + "/bin/slengine");
            }
        }
        ASSERT_EQ(shared->failure, "") << "the instance did not start";
        ASSERT_EQ(shared->signOnNames, signOnNames) << "the tests of a suite share one instance";
        ASSERT_EQ(shared->sendQueueAlarm, sendQueueAlarm) << "the tests of a suite share one instance";
        stubTree = shared->stubTree;
    }
    // What a test of the shared instance leaves that the next one must not
    // see: messages, counters, message log rows, key records, the LT rows
    // with their sequence numbers, the storage key row, the message
    // process's trace; the diagnosis log is read from here on.
    void clearShared() {
        ASSERT_EQ(runOn("QRXQMSGC", "DELETE FROM QRXQTAB1;"), "");
        ASSERT_EQ(runOn("QRXCNTRL", "DELETE FROM QRXMSGCC; DELETE FROM QRXXAUTK; DELETE FROM BK_DATA; "
                                    "DELETE FROM QRXUSELT; DELETE FROM QRXUSESK; DELETE FROM QRXUSEPARAM;"),
                  "");
        ASSERT_EQ(runOn("QRXLOGDB", "DELETE FROM MSGLOG;"), "");
        std::filesystem::remove(inst.logDir() + "/SLINKGPA.DAT");
        running.beginTest();
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShared());
        ASSERT_NO_FATAL_FAILURE(requestersGone());
        ASSERT_NO_FATAL_FAILURE(clearShared());
        for (auto [q, base] : {std::pair{&cmdPipe, "gpacmdpipe"}, {&retPipe, "gparetpipe"}, {&gpaCmd, "gpaosicmdpipe"},
                               {&gpaMsg, "gpaosimsgpipe"}, {&aevcCmd, "aevcosicmdpipe"}, {&aevcMsg, "aevcosimsgpipe"}}) {
            ASSERT_EQ(q->QRXOSMessageQueue::msgget(object(base).c_str(), MSGQ_IPC_CREAT, "zibolsys"), 0) << base;
            fjkdint_s r{};
            while (q_read_pipe(q, &r, FJK_DINT_SIZE) == 0) {
            }
        }
        std::memset(init, 0, sizeof init);
        const int32_t one = 1;
        std::memcpy(init, &one, 4);
        const int16_t ack = 60;
        std::memcpy(init + GPA_OFF_INIT_ACKTIME, &ack, 2);
        const int32_t pdu = 1024, maxData = 2048;
        std::memcpy(init + GPA_OFF_INIT_PDU1, &maxData, 4);
        std::memcpy(init + GPA_OFF_INIT_PDU2, &pdu, 4);
        std::strcpy(init + GPA_OFF_INIT_LINK, "LINK1");
        std::strcpy(init + GPA_OFF_INIT_DEST, "ABCDEFGH");
        std::strcpy(init + GPA_OFF_INIT_CONNID, "12");
        // The LTs send nothing of their own: the FIN messages of SWIN are
        // their applications'.
        entry(0, LTINIT_LT, "BANKDEFFA", "", "SWIN", false);
        entry(1, LTINIT_FIN, "BANKDEFFA", "BANKDEFFA", "SWIN");
        entry(2, LTINIT_LT, "BANKDEFFB", "", "SWIN", false);
        entry(3, LTINIT_FIN, "BANKDEFFB", "BANKDEFFB", "SWIN");
        entry(4, LTINIT_END, "", "", "");
    }
    void TearDown() override {
        gpa = Child();
        sim = Child();
        endMessageProcesses();
    }
    // A requester that ended without its detach (killed, or ended
    // abnormally) keeps its name taken until its request processor has seen
    // it gone: waits until queue management has freed these names.
    void requestersGone(std::initializer_list<const char*> names = {"SLINKGPA", "T1"}) {
        qmgtrun::Client c;
        ASSERT_EQ(c.run("open qmgtclnt"), "open rc=0");
        for (const char* name : names)
            ASSERT_TRUE(waitUntil(
                [&] {
                    const std::string e = c.run(std::string("entry ") + name);
                    return qmgtrun::field(e, "rc") != "0" || qmgtrun::field(e, "state") == "0";
                },
                30s))
                << name << " is still attached";
        c.run("signoff");
    }

    std::string object(const std::string& base) const { return inst.prefix() + "/" + base; }

    void entry(int i, int32_t type, const std::string& name, const std::string& owner, const std::string& queue,
               bool sendsMessages = true) {
        ltinit_s e{};
        e.type = type;
        std::memset(e.lt_name, ' ', 9);
        std::memcpy(e.lt_name, name.data(), name.size());
        if (type == LTINIT_FIN) {
            std::memset(e.ap_field, ' ', 8);
            e.ap_field[0] = 'F';
            std::memset(e.owner_name, ' ', 9);
            std::memcpy(e.owner_name, owner.data(), owner.size());
        }
        // Without a send queue the control records' copies go to the
        // entry's queue for them.
        char* send = sendsMessages ? e.snd_queue[0] : e.empty_queue;
        std::memset(send, ' ', 8);
        std::memcpy(send, queue.data(), queue.size());
        std::memset(e.rcv_queue, ' ', 8);
        std::memcpy(e.rcv_queue, queue.data(), queue.size());
        std::memcpy(init + GPA_OFF_INIT_ENTRIES + i * sizeof(ltinit_s), &e, sizeof e);
    }

    // slinkgpa with the stand-in engine, or the real one.
    // The message process's pauses (before an engine start, after a link
    // abort, before a new INIT's engine, before its end) and the real
    // engine's between the steps of a call run at a fiftieth: the tests wait for
    // what follows them, not for the seconds.
    static constexpr int kSecondMs = 20;
    // A test that shows what takes no pause at all runs with the real second.
    int secondMs = kSecondMs;
    void start(bool realEngine = false, std::vector<std::string> env = {}) {
        if (!realEngine) env.push_back("QRX_PATH=" + stubTree);
        env.push_back("QRX_GPA_SECOND_MS=" + std::to_string(secondMs));
        env.push_back("QRX_ENGINE_SECOND_MS=20");
        gpa = Child(zibol::test::RunningInstance::program("slinkgpa"), {}, env);
        ASSERT_TRUE(gpa.started());
    }
    void command(const char* data, size_t length) {
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        std::memcpy(r.data, data, length);
        r.data_len = static_cast<int16_t>(length);
        // As the operating GUI does: the proof of its sender goes first.
        ASSERT_EQ(QrxdSendRecordProof(object("gpacmdpipe"), &r, FJK_PIPE_CARRIED, 60000), 0);
        ASSERT_EQ(q_write_pipe(&cmdPipe, &r, FJK_DINT_SIZE), 0);
    }
    void command(int32_t code, const std::string& lt = "", const std::vector<std::pair<int, std::string>>& more = {}) {
        char c[512] = {};
        std::memcpy(c, &code, 4);
        std::memcpy(c + GPA_OFF_LT, lt.data(), lt.size());
        for (const auto& [at, text] : more) std::memcpy(c + at, text.data(), text.size());
        command(c, sizeof c);
    }
    // The next answer within timeout.
    bool answer(gret* a, int16_t* block, std::chrono::milliseconds timeout = 30s) {
        fjkdint_s r{};
        if (!waitUntil([&] { return q_read_pipe(&retPipe, &r, FJK_DINT_SIZE) == 0; }, timeout)) return false;
        std::memcpy(a, r.data, sizeof *a);
        *block = r.data_len;
        return true;
    }
    ltthead_s* table() {
        if (!ltt.getSharedMem()) ltt.open(object("gpasegltt").c_str());
        return static_cast<ltthead_s*>(ltt.getSharedMem());
    }
    // The simulated network on a port of its own, and the X.25 link table
    // that leads the engine's calls there: the table's path ("" when the
    // simulator did not start).
    std::string startSimulator() {
        sim = Child(zibol::test::helperPath("swiftsim"), {"0"});
        if (!sim.waitForOutput("LISTEN port=", 10s)) return "";
        const std::string out = sim.output();
        const int port = std::atoi(out.c_str() + out.find("port=") + 5);
        const std::string links = inst.root() + "/x25links";
        std::ofstream(links) << "QRXX25L 127.0.0.1 " << port << " 0 1024 2 123456789012\n"
                             << "ABCDEFGH 127.0.0.1 " << port << " 0 1024 2 123456789012\n";
        return links;
    }
    void initAccepted() {
        command(init, sizeof init);
        gret a{};
        int16_t block = 0;
        ASSERT_TRUE(answer(&a, &block, 60s)) << running.diagnosis();
        ASSERT_EQ(block, 320);
        ASSERT_EQ(a.kind, 12);
        ASSERT_EQ(a.result, 0);
    }
    bool exits(int* code, std::chrono::milliseconds timeout = 30s) {
        int status = 0;
        if (!gpa.wait(timeout, &status)) return false;
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
        return true;
    }
    std::vector<int32_t> engineCommands() {
        std::vector<int32_t> codes;
        fjkdint_s r{};
        while (q_read_pipe(&gpaCmd, &r, FJK_DINT_SIZE) == 0) {
            int32_t c = 0;
            std::memcpy(&c, r.data, 4);
            codes.push_back(c);
        }
        return codes;
    }

    QRXDOSMessageQueue cmdPipe, retPipe, gpaCmd, gpaMsg, aevcCmd, aevcMsg;
    reridtest::Looked ltt, ring;
    std::string stubTree;
    char init[GPA_INIT_SIZE];
    Child gpa, sim;
};

// slinkgpa with the real engine against the simulated network, which knows
// the session key of the logins and selects and the bilateral key of the
// LT's correspondent BANKUS33.
class GpaNetwork : public GpaProcess {
protected:
    // A put into SWIN wakes the message process by the queue's arrival
    // event, instead of waiting for the queue's turn after its skips.
    GpaNetwork() { sendQueueAlarm = true; }
    const unsigned char bilateral[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                         0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const lttentry_s* entries = nullptr;
    std::string keyHex, wrapped;
    qmgtrun::Client client;

    static std::string hex(const unsigned char* bytes) {
        std::string h;
        for (int i = 0; i < 16; ++i) {
            char x[3];
            std::snprintf(x, sizeof x, "%02X", bytes[i]);
            h += x;
        }
        return h;
    }
    // The simulator, the key store, slinkgpa through INIT, the queue client.
    void startLinked(std::vector<std::string> env = {}) {
        const std::string links = startSimulator();
        ASSERT_FALSE(links.empty());
        ASSERT_EQ(storeBilateralKey("BANKDEFF", "BANKUS33", bilateral), "");
        env.push_back("QRX_X25_LINKS=" + links);
        start(true, env);
        initAccepted();
        unsigned char key[16], storage[8], operand[16], sent[16];
        for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(0x21 + i);
        keyHex = hex(key);
        tpz_storage_key(storage);
        tpz_key_transform_operand(operand);
        fjkst1(operand, storage, key, sent);
        wrapped.assign(reinterpret_cast<char*>(sent), 16);
        // Each association (the link's, the LT's, the FIN application's) is
        // authenticated under the session key, and so are the answers.
        sim.send("mackey " + keyHex);
        sim.send("bilateral " + hex(bilateral));
        ltthead_s* h = table();
        ASSERT_NE(h, nullptr);
        entries = reinterpret_cast<const lttentry_s*>(reinterpret_cast<const char*>(h) + 159);
        // Started anew in the instance's environment: the fixture's own
        // client began before the suite's first test started the instance.
        client = qmgtrun::Client();
        ASSERT_EQ(client.run("open qmgtclnt"), "open rc=0");
        ASSERT_EQ(qmgtrun::field(client.run("attach T1"), "rc"), "0");
        attached = true;
    }
    void TearDown() override {
        // The next test attaches the name again.
        if (attached) client.run("detach T1");
        GpaProcess::TearDown();
    }
    bool attached = false;
    // Waits for the n-th request of service (its text), then answers it with
    // answer (the simulator's "send" line) and waits until entry opens.
    std::string answered(const std::string& service, size_t n, const std::string& answer, int entry) {
        const std::string mark = "GOT " + service + " ";
        if (!waitUntil([&] { return count(sim.output(), mark) >= n; }, 90s)) {
            ADD_FAILURE() << "no " << service << " " << describe(entries[entry]) << sim.output() << running.diagnosis();
            return "";
        }
        const std::string o = sim.output();
        size_t at = o.find(mark);
        for (size_t i = 1; i < n; ++i) at = o.find(mark, at + 1);
        const std::string request = o.substr(at + mark.size(), o.find('\n', at) - at - mark.size());
        sim.send("key " + keyHex);
        sim.send("send " + answer);
        if (!waitUntil([&] { return entries[entry].lsst[L_OPEN] == 1 && entries[entry].recovery_words[2] == 1; }, 30s))
            ADD_FAILURE() << "not open " << describe(entries[entry]) << sim.output() << running.diagnosis();
        return request;
    }
    // The n-th login and select of the run, answered by the network.
    void login(const char* sequence = "0042", size_t n = 1) {
        command(GPA_CMD_LOGIN, "BANKDEFFA", {{GPA_OFF_LOGIN_SEQ, sequence}, {GPA_OFF_LOGIN_KEY, wrapped}});
        answered("02", n, "22", 0);
    }
    void select(const char* sequence = "0043", size_t n = 1, const std::string& answer = "23 isn333=000000 osn333=000000") {
        int32_t window = 5;
        command(GPA_CMD_SELECT, "BANKDEFFA",
                {{GPA_OFF_SELECT_AP, "FIN"}, {GPA_OFF_SELECT_SEQ, sequence},
                 {GPA_OFF_SELECT_WINDOW, std::string(reinterpret_cast<char*>(&window), 4)},
                 {GPA_OFF_SELECT_STATE, "YNY"}, {GPA_OFF_SELECT_KEY, wrapped}});
        answered("03", n, answer, 1);
    }
    std::string putMessage(const std::string& reference) {
        return client.request("T1", QMGT_PUT,
                              {{"queues", "SWIN"},
                               {"text", "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\\n:20:" + reference +
                                            "\\n:23B:CRED\\n:32A:261217EUR500,00\\n:50K:/12345678\\n"
                                            "ORDERING CUSTOMER\\n:59:/87654321\\nBENEFICIARY\\n:71A:SHA\\n-}"}});
    }
    // The n-th line of the simulator's output that begins with mark, without it.
    std::string line(const std::string& mark, size_t n = 1) {
        const std::string o = sim.output();
        size_t at = o.find(mark);
        for (size_t i = 1; i < n && at != std::string::npos; ++i) at = o.find(mark, at + 1);
        if (at == std::string::npos) return "";
        return o.substr(at + mark.size(), o.find('\n', at) - at - mark.size());
    }
    // The first message of queue whose key1 (or key2) is value.
    std::string messageWith(const char* queue, const char* key, const std::string& value) {
        std::string m = client.request("T1", QMGT_READNEXT, {{"queues", queue}, {"num:next", std::to_string(QMGT_RESET)}});
        while (qmgtrun::field(m, "rc") == "0" && qmgtrun::field(m, key) != value)
            m = client.request("T1", QMGT_READNEXT, {{"queues", queue}});
        return m;
    }
    // Waits until queue holds a message whose key1 (or key2) is value: its
    // answer line, which fails the test when none came in time.
    std::string routedOn(const char* queue, const char* key, const std::string& value) {
        std::string m;
        if (!waitUntil(
                [&] {
                    m = messageWith(queue, key, value);
                    return qmgtrun::field(m, "rc") == "0";
                },
                30s))
            ADD_FAILURE() << "none in " << queue << ": " << m << sim.output() << running.diagnosis();
        return m;
    }
    void terminate() {
        command(GPA_CMD_TERMINATE);
        int code = -1;
        ASSERT_TRUE(exits(&code, 90s));
        EXPECT_EQ(code, 0);
    }
};

}  // namespace gpatest
