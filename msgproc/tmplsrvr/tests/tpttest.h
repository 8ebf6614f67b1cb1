// Shared ground of the template server's tests: a private instance whose
// daemon starts tmplsrvr from its start list (and tmplstop from its stop
// list), a control database with the template table, the area mapped in the
// test, requests put into the server's queue, and a walk over the area that
// checks that no text overlaps the entry table or another text.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dmnground.h"
#include "osfacet/kernelobj.h"
#include "osfacet/msgqueue.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "tmplsrvr/tptarea.h"

namespace tpttest {

using namespace std::chrono_literals;
using zibol::test::Client;
using zibol::test::Proc;
using zibol::test::Settings;
using dmnground::Ground;
using zibol::test::Child;

struct Template {
    std::string id, description, lt, application, category, type, owner, stamp, data;
    std::optional<std::string> text;
};

inline Template sample(const std::string& id, const std::string& data = "", std::optional<std::string> text = "t") {
    return {id, "Description of " + id, "BANKDEFFXXXX", "FIN", "CAT1", "103", "OWNER1", "2026-12-01",
            data.empty() ? "{4:\r\n:20:" + id + "\r\n-}" : data, text};
}

inline std::string installed(const std::string& relative) {
    return std::string(std::getenv("QRX_PATH")) + "/" + relative;
}

// A fixture whose SetUpTestSuite calls shareGround() runs all its tests on one
// instance: its first test starts the daemon (and the server) with its
// templates, each later one finds the server ended and started anew through
// the daemon on its own templates, and sees the diagnosis log and the trace
// from its own start on. Other fixtures get an instance of their own per test.
class TemplateServerTest : public ::testing::Test {
protected:
    static inline Ground* shared = nullptr;
    static void shareGround() {
        shared = new Ground;
        shared->SetUp();
    }
    static void TearDownTestSuite() {
        if (!shared) return;
        shared->TearDown();
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        if (own) own->SetUp();
        // The daemon gives its processes the configuration's database instance.
        setenv("RDXINSTANCE", "TESTDB", 1);
        if (shared && shared->started) {
            ASSERT_EQ(shared->failure, "");
            shared->mark(diagPath());
            shared->mark(tracePath());
        }
    }
    void TearDown() override {
        if (area) shm.freeMem();
        area = nullptr;
        if (own) own->TearDown();
    }

    static bool alive(int pid) { return Ground::alive(pid); }
    static std::string program(const std::string& name) { return Ground::program(name); }
    Client client() { return ground.client(); }
    std::string daemonLog() { return ground.daemonLog(); }
    void writeConfig(const std::vector<Proc>& procs, const Settings& s = {}) { ground.writeConfig(procs, s); }
    void startDaemon() { ground.startDaemon(); }

    // The control database with its schema and these templates.
    // On a shared instance after its first test: the table emptied first.
    void makeDatabase(const std::vector<Template>& templates) {
        if (shared && shared->started) {
            ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db), 0);
            ASSERT_EQ(db.runScript("DELETE FROM QRXTMPLT;"), 0);
            ASSERT_EQ(db.commit(), 0);
        } else {
            ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
            ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db), 0);
            ASSERT_EQ(db.runScriptFile(installed("samples/schema/qrxcntrl.sql")), 0);
        }
        for (const Template& t : templates) addTemplate(t);
    }
    void addTemplate(const Template& t) {
        rdx::Statement s(db, "INSERT INTO QRXTMPLT VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bindChar(1, t.id, 8).bindVarchar(2, t.description).bindVarchar(3, t.lt).bindVarchar(4, t.application);
        s.bindVarchar(5, t.category).bindVarchar(6, t.type).bindVarchar(7, t.owner).bindVarchar(8, t.stamp);
        s.bindVarchar(9, t.data);
        if (t.text) s.bindVarchar(10, *t.text); else s.bindNull(10);
        ASSERT_EQ(s.execute(), 0) << t.id;
        ASSERT_EQ(db.commit(), 0);
    }
    void deleteTemplate(const std::string& id) {
        rdx::Statement s(db, "DELETE FROM QRXTMPLT WHERE TMPLTID = ?");
        s.bindChar(1, id, 8);
        ASSERT_EQ(s.execute(), 0) << id;
        ASSERT_EQ(db.commit(), 0);
    }

    std::string objectName(const std::string& base) const { return inst.prefix() + "/" + base; }

    // The instance: tmplsrvr in the start list (started by the daemon unless
    // byDaemon is false), tmplstop in the stop list, a user process R1; the
    // template objects' aliases unless withAliases is false. The daemon takes
    // the next start entry at the tick after a sign-on: on ticks of 100 ms
    // (QRXD_TICK_MS) instead of TIME's second, with the waits written in ten
    // times as many ticks, so that each process has as long as before to sign
    // on and to end (field 8, which the daemon does not read, gives the longer
    // wait its room in FLAGS).
    void startInstance(bool byDaemon = true, bool withAliases = true) {
        setenv("QRXD_TICK_MS", "100", 1);
        Settings s;
        s.shuttime *= 10;
        if (withAliases) s.extraIpc =
            "  SHAREDMEM[\"TMPLT_SHARED_MEM,tmpltsharedmem\"] QUEUE[\"TMPLT_MSG_QUEUE,tmpltmsgqueue\"]\n"
            "  RESSEM[\"TMPLT_READ_SEM,tmpltreadsem\"] EVENTSEM[\"TMPLT_WRITE_SEM,tmpltwritesem\"]\n"
            "  RESSEM[\"TMPLT_RCOUNT_SEM,tmpltrcountsem\"] RESSEM[\"TMPLT_PROTECTCOUNT_SEM,tmpltprotectsem\"]";
        Proc server{"tmplsrvr", byDaemon ? "S,N,S,100,0,N,T,1,K" : zibol::test::kSignOnOnly, "", "Template server",
                    program("tmplsrvr")};
        Proc stop{"tmplstop", "T,N,N,40,0,N,N,10,N", "", "Template server stop", program("tmplstop")};
        Proc user{"R1", zibol::test::kSignOnOnly, "", ""};
        writeConfig({server, stop, user}, s);
        startDaemon();
        op = client();
        ASSERT_EQ(op.step("start", 60s).rc, 0) << daemonLog();
    }
    // On a shared instance: the server of the test before ends (if it still
    // runs) and the daemon starts a new one.
    void restartServer() {
        if (serverRunning()) {
            const int pid = op.step("query 1 tmplsrvr").num;
            ASSERT_EQ(zibol::test::tool("tmplstop", {}, nullptr, 30s), 0) << diag();
            ASSERT_TRUE(zibol::test::waitUntil([&] { return !alive(pid) && !serverRunning(); }, 20s)) << diag();
        }
        std::string out;
        ASSERT_EQ(zibol::test::tool("procstrt", {"-p", "tmplsrvr"}, &out, 30s), 0) << out << daemonLog();
    }

    // Maps the area once the server has loaded the list.
    void mapArea() {
        ASSERT_TRUE(zibol::test::waitUntil(
            [&] {
                if (!area) area = static_cast<char*>(shm.open(objectName("tmpltsharedmem").c_str()));
                return area && header()->list_change >= 1;
            },
            20s))
            << diag() << daemon.output();
    }
    void startServer(const std::vector<Template>& templates) {
        if (shared && shared->started) {
            ASSERT_NO_FATAL_FAILURE(makeDatabase(templates));
            ASSERT_NO_FATAL_FAILURE(restartServer());
        } else {
            if (shared) shared->failure = "the suite's instance did not start";
            ASSERT_NO_FATAL_FAILURE(makeDatabase(templates));
            if (shared) shared->started = true;
            ASSERT_NO_FATAL_FAILURE(startInstance());
            if (shared) shared->failure.clear();
        }
        mapArea();
    }

    TptSharedArea* header() const { return reinterpret_cast<TptSharedArea*>(area); }
    TptEntry* entry(int i) const { return TptEntryAt(area, i); }
    int find(const std::string& id) const {
        for (int i = 0; i < header()->entry_count; ++i)
            if (id == entry(i)->template_id) return i;
        return -1;
    }
    std::string textAt(int32_t offset) const { return std::string(area + offset); }

    // Puts one request of 24 bytes into the server's queue.
    void send(int32_t id, const std::string& user, const std::string& templateId) {
        TptRequest r{};
        r.request_id = id;
        std::memcpy(r.user_id, user.data(), std::min(user.size(), sizeof r.user_id - 1));
        std::memcpy(r.template_id, templateId.data(), std::min(templateId.size(), sizeof r.template_id - 1));
        sendRaw(r);
    }
    void sendRaw(const TptRequest& r) {
        if (!queueOpen) {
            ASSERT_EQ(queue.msgget(objectName("tmpltmsgqueue").c_str(), 0, nullptr), 0);
            queueOpen = true;
        }
        ASSERT_EQ(queue.msgsnd(0, const_cast<TptRequest*>(&r), sizeof r, MSGQ_IPC_NOWAIT), 0);
    }
    // Waits until the list changed from before.
    bool waitList(int32_t before) {
        return zibol::test::waitUntil([&] { return header()->list_change != before; }, 20s);
    }
    // Request 1 and the wait for its answer: the entry's change, or a new entry.
    int load(const std::string& id) {
        int at = find(id);
        const int32_t before = at >= 0 ? entry(at)->change_count : -1;
        const int32_t count = header()->entry_count;
        send(TPT_REQ_GET_TEMPLATE, "TESTER", id);
        bool answered = zibol::test::waitUntil(
            [&] { return at >= 0 ? entry(at)->change_count != before : header()->entry_count != count; }, 20s);
        EXPECT_TRUE(answered) << id << diag();
        return find(id);
    }

    // Every entry lies in the table, every text of a loaded entry between the
    // table's end and the top of the area, and no two texts overlap.
    void walkArea() {
        const TptSharedArea* h = header();
        ASSERT_EQ(h->entries_end, 36 + 192 * h->entry_count);
        const int64_t tableEnd = 1296 + 192LL * h->entry_count;
        ASSERT_LE(tableEnd, h->text_low);
        ASSERT_LE(h->text_low, TPT_TEXT_TOP);
        std::map<int64_t, int64_t> spans;  // start -> end (exclusive)
        for (int i = 0; i < h->entry_count; ++i) {
            const TptEntry* e = entry(i);
            if (e->loaded != 1) continue;
            for (int32_t off : {e->data_offset, e->text_offset}) {
                ASSERT_GE(off, h->text_low) << e->template_id;
                const int64_t end = off + static_cast<int64_t>(strnlen(area + off, TPT_TEXT_TOP - off)) + 1;
                ASSERT_LE(end, TPT_TEXT_TOP) << e->template_id;
                auto [it, fresh] = spans.emplace(off, end);
                ASSERT_TRUE(fresh) << "two entries share a text: " << e->template_id;
            }
        }
        int64_t last = 0;
        for (auto [start, end] : spans) {
            ASSERT_GE(start, last) << "texts overlap";
            last = end;
        }
    }

    bool serverRunning() { return op.step("query 1 tmplsrvr").num > 0; }
    std::string diagPath() const { return inst.logDir() + "/Logs/Base/qrxdiag.log"; }
    std::string tracePath() const { return inst.logDir() + "/Traces/Base/qrxbase.trc"; }
    // The diagnosis log and the trace from the test's start on.
    std::string diag() const { return ground.read(diagPath()); }
    std::string trace() const { return ground.read(tracePath()); }
    bool waitDiag(const std::string& text, std::chrono::milliseconds timeout = 20s) {
        return zibol::test::waitUntil([&] { return diag().find(text) != std::string::npos; }, timeout);
    }

    std::unique_ptr<Ground> own{shared ? nullptr : new Ground};
    Ground& ground = shared ? *shared : *own;
    zibol::test::Instance& inst = ground.inst;
    Child& daemon = ground.daemon;
    Client& op = ground.op;
    rdx::Connection db;
    QRXOSNamedSharedMemory shm;
    char* area = nullptr;
    QRXOSMessageQueue queue;
    bool queueOpen = false;
};

}  // namespace tpttest
