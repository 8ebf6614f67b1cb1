// The application control table in a running instance, built by actholder
// from 3 ASP and 2 node definitions: its layout, its defaults without a local
// node, the trace directory rules, the waiting-message mark, the lookups, the
// ended state after FreeACT and the status saved into the definitions; no
// clear partner password in the segment or the instance's files.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dmnobjts/osfuncs.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "hlnkcomn/textsec.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zibol::test::Child;
using zibol::test::helperPath;

constexpr const char* kPassword = "SECRET77";

void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
#define SET(field, value) set(field, sizeof field, value)

ACT_ASP_ENTRY asp(const char* name, const char* sendQueue, unsigned char autoStart) {
    ACT_ASP_ENTRY a{};
    SET(a.localAsp, name);
    SET(a.sendQueue[0], sendQueue);
    SET(a.receiveQueue, "HLRQ");
    SET(a.partnerAsp, "PARTNER");
    SET(a.partnerNode, "NODEB");
    SET(a.msgAccessList, "USER1,USER2");
    SET(a.cmdAccessList, "ADMIN");
    a.autoStart = autoStart;
    a.prefConnection = 2;
    return a;
}

ACT_ISC_ENTRY node(const char* name, const char* user, const char* password) {
    ACT_ISC_ENTRY n{};
    SET(n.partnerNode, name);
    SET(n.hostName, "127.0.0.1");
    n.msgPort = 4711;
    SET(n.csi[0].userId, user);
    std::memcpy(n.csi[0].password, password, strnlen(password, 8));
    n.pwMethod = 1;
    return n;
}

// The definitions and one message in the send queue of ASP2.
std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    ACT_ASP_ENTRY a1 = asp("ASP1", "HLSQ1", 1), a2 = asp("ASP2", "HLSQ2", 1), a3 = asp("ASP3", "", 0);
    ACT_ISC_ENTRY b = node("NODEB", "HLUSER", kPassword), c = node("NODEC", "", "");
    for (ACT_ASP_ENTRY* a : {&a1, &a2, &a3})
        if (int32_t rc = AddASPDef(a); rc != 0) return "AddASPDef " + std::to_string(rc);
    for (ACT_ISC_ENTRY* n : {&b, &c})
        if (int32_t rc = AddNodeDef(n); rc != 0) return "AddNodeDef " + std::to_string(rc);
    if (rdx::commitWork() != 0 || rdx::disconnect("QRXCNTRL") != 0) return "commit of the definitions";
    if (rdx::connect("QRXQMSGC") != 0) return "no connection to QRXQMSGC";
    auto buf = std::make_unique<QMGTBUF>();
    std::strcpy(buf->text, "a waiting message");
    buf->length = static_cast<uint16_t>(std::strlen(buf->text));
    if (int32_t rc = q_put("DOMAIN01", "HLSQ2", buf.get()); rc != 0) return "q_put " + std::to_string(rc);
    if (rdx::commitWork() != 0 || rdx::disconnect("QRXQMSGC") != 0) return "commit of the message";
    return "";
}

using zibol::test::slurp;

// Runs the statements on the database alias: empty, or what failed.
std::string runOn(const char* alias, std::initializer_list<const char*> statements) {
    rdx::Connection c;
    if (rdx::Connection::open(alias, &c) != 0) return std::string("no connection to ") + alias;
    c.beginWrite();
    for (const char* sql : statements)
        if (const int32_t rc = rdx::Statement(c, sql).execute(); rc != 0 && rc != 100) {
            c.rollback();
            c.close();
            return std::string(sql) + " gave " + std::to_string(rc);
        }
    const int32_t committed = c.commit();
    c.close();
    return committed == 0 ? "" : std::string("commit on ") + alias + " gave " + std::to_string(committed);
}

// The suite's tests share one running instance in one process; each starts
// with the definitions and the message of the fill (a test changes, saves or
// removes definitions).
class ActTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new zibol::test::Instance;
        sharedRunning = new zibol::test::RunningInstance(*shared);
        zibol::test::RunningOptions o;
        o.processes.push_back({"actholder", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
        o.processes.push_back({"hlacttest", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
        o.afterFill = fillDefinitions;
        started = sharedRunning->start(o);
    }
    static void TearDownTestSuite() {
        if (sharedRunning) sharedRunning->stop();
        delete sharedRunning;
        delete shared;
        sharedRunning = nullptr;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(started, "");
        ASSERT_EQ(runOn("QRXCNTRL", {"DELETE FROM QRXMLASP", "DELETE FROM QRXMLISC", "DELETE FROM QRXMLL"}), "");
        ASSERT_EQ(runOn("QRXQMSGC", {"DELETE FROM QRXQTAB1"}), "");
        ASSERT_EQ(fillDefinitions(), "");
    }

    static inline zibol::test::Instance* shared = nullptr;
    static inline zibol::test::RunningInstance* sharedRunning = nullptr;
    static inline std::string started;
    zibol::test::Instance& inst = *shared;

    // actholder with its ACT created: the size it reports.
    Child holder() {
        Child c(helperPath("actholder"), {});
        EXPECT_TRUE(c.waitForOutput("ACT created", 60s)) << c.output();
        return c;
    }
    static void freeBy(Child& c) {
        c.kill(SIGTERM);
        EXPECT_TRUE(c.waitForOutput("ACT freed 0", 60s)) << c.output();
        EXPECT_TRUE(c.wait(30s));
    }
    // A mapping of the segment by its object name, which keeps it in
    // existence: the ACT as every process sees it.
    struct Mapping {
        void* handle = nullptr;
        unsigned char* bytes = nullptr;
        ACT_HEADER* act() const { return reinterpret_cast<ACT_HEADER*>(bytes); }
        ~Mapping() {
            if (handle) OsFreeNamedSharedMem(&handle);
        }
    };
    void map(Mapping& m) const {
        void* address = nullptr;
        ASSERT_EQ(OsGetNamedSharedMem((inst.prefix() + "/ozwactshm").c_str(), &address, &m.handle), 0);
        m.bytes = static_cast<unsigned char*>(address);
    }
    // AttachACT of a signed-on process of the instance.
    static std::string attachResult() {
        Child c(helperPath("actholder"), {"-a", "hlacttest"});
        c.wait(30s);
        return c.output();
    }
    void putLocal(const char* traceDirectory) {
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        s_localdef def{};
        std::strcpy(def.nodeName, "NODEA");
        std::strcpy(def.traceDirectory, traceDirectory);
        ASSERT_EQ(PutLocalDef(&def), 0);
        ASSERT_EQ(rdx::commitWork(), 0);
        ASSERT_EQ(rdx::disconnect("QRXCNTRL"), 0);
    }
};

TEST_F(ActTest, BuiltFromTheDefinitionsEndedByFreeAndItsStatusSaved) {
    Child c = holder();
    EXPECT_TRUE(c.waitForOutput("ACT created 4608", 1s)) << c.output();
    Mapping raw;
    map(raw);
    ASSERT_NE(raw.bytes, nullptr);
    EXPECT_EQ(OsNamedSharedMemSize(raw.handle), 4608);
    EXPECT_STREQ(reinterpret_cast<char*>(raw.bytes + 2), "OZWACT");
    auto u16 = [&](size_t at) { return static_cast<unsigned>(raw.bytes[at] | raw.bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u32(24), 2048u);
    EXPECT_EQ(u32(28), 3584u);
    EXPECT_EQ(u16(32), 3u);
    EXPECT_EQ(u16(34), 2u);
    EXPECT_EQ(u32(1936), static_cast<unsigned>(c.pid()));

    // No local node definition: the defaults, and the daemon's log directory.
    EXPECT_EQ(attachResult(), "AttachACT 0\n");
    ACT_HEADER* act = raw.act();
    EXPECT_STREQ(act->localNode, "empty");
    EXPECT_EQ(act->sleepInterval, 600);
    EXPECT_EQ(act->retryInterval, 600);
    EXPECT_EQ(std::string(act->traceDirectory), inst.logDir() + "/");

    // Byte 458: only ASP2's send queue holds a message.
    for (const char* name : {"ASP1", "ASP2", "ASP3"}) {
        ACT_ASP_ENTRY* e = ozwlae(name, act);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(raw.bytes[(reinterpret_cast<unsigned char*>(e) - raw.bytes) + 458], std::strcmp(name, "ASP2") == 0)
            << name;
    }
    EXPECT_EQ(ozwlae("asp1", act), nullptr);
    EXPECT_EQ(ozwlae("ASP", act), nullptr);
    EXPECT_EQ(ozwlce("nodeb", act), nullptr);
    ACT_ISC_ENTRY* b = ozwlce("NODEB", act);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->msgPort, 4711);
    EXPECT_EQ(b->csi[0].state, OZW_CSI_STATE_SCRAMBLED);
    char clear[9];
    ozwAdec(act, b, clear, 1);
    EXPECT_STREQ(clear, kPassword);
    EXPECT_EQ(ozwlce("NODEC", act)->csi[0].state, OZW_CSI_STATE_NONE);
    EXPECT_EQ(ozwAspAt(act, 2)->inHold, 1) << "ASP3 was added without automatic start";

    // The clear password is neither in the segment nor in any file of the instance.
    const std::string segment(reinterpret_cast<char*>(raw.bytes), 4608);
    EXPECT_EQ(segment.find(kPassword), std::string::npos);
    for (const auto& f : fs::recursive_directory_iterator(inst.root()))
        if (f.is_regular_file()) {
            EXPECT_EQ(slurp(f.path()).find(kPassword), std::string::npos) << f.path();
        }

    // Status written into the entries reaches the definitions at the end.
    ACT_ASP_ENTRY* a1 = ozwlae("ASP1", act);
    a1->sendStatus = 3;
    a1->recvStatus = 2;
    std::strcpy(a1->sendDiag, "TO0836");
    a1->lastConfirmed = 41;
    a1->sendLastActivity = 1700000000;
    std::strcpy(a1->msgAccessList, "NEWUSER");
    freeBy(c);
    EXPECT_EQ(raw.bytes[2], 'o');
    EXPECT_EQ(attachResult(), "AttachACT 4\n") << "the segment still exists, but the ACT has ended";

    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    std::unique_ptr<ACT_ASP_ENTRY[]> list(new ACT_ASP_ENTRY[3]);
    ASSERT_EQ(GetListofASPs(list.get()), 0);
    const ACT_ASP_ENTRY& saved = list[0];
    EXPECT_STREQ(saved.localAsp, "ASP1");
    EXPECT_EQ(saved.sendStatus, 3);
    EXPECT_EQ(saved.recvStatus, 2);
    EXPECT_STREQ(saved.sendDiag, "TO0836");
    EXPECT_EQ(saved.lastConfirmed, 41);
    EXPECT_EQ(saved.sendLastActivity, 1700000000u);
    EXPECT_STREQ(saved.msgAccessList, "NEWUSER");
    EXPECT_STREQ(list[1].msgAccessList, "USER1,USER2");
    rdx::disconnect("QRXCNTRL");
}

TEST_F(ActTest, TraceDirectoryOfTheLocalDefinition) {
    // 33 characters: the daemon's log directory instead.
    putLocal("/tmp/abcdefghijklmnopqrstuvwxyz01");
    {
        Child c = holder();
        Mapping raw;
        map(raw);
        EXPECT_EQ(std::string(raw.act()->traceDirectory), inst.logDir() + "/");
        EXPECT_STREQ(raw.act()->localNode, "NODEA");
        EXPECT_EQ(raw.act()->sleepInterval, 60);
        EXPECT_EQ(raw.act()->retryInterval, 300);
        freeBy(c);
    }
    // Without a closing "/" it gets one.
    putLocal("/tmp/hltrace");
    Child c = holder();
    Mapping raw;
    map(raw);
    EXPECT_STREQ(raw.act()->traceDirectory, "/tmp/hltrace/");
    freeBy(c);
}

// A customization that holds no host link definitions yet (no ASP, no node)
// gives 4, so that the daemon retries, and leaves no segment behind.
TEST_F(ActTest, WithoutHostLinkDefinitionsCreationGivesFour) {
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    for (const char* sql : {"DELETE FROM QRXMLASP", "DELETE FROM QRXMLISC"}) {
        rdx::Statement st(sql);
        ASSERT_EQ(st.execute(), 0) << sql;
    }
    ASSERT_EQ(rdx::commitWork(), 0);
    ASSERT_EQ(rdx::disconnect("QRXCNTRL"), 0);
    Child c(helperPath("actholder"), {});
    EXPECT_TRUE(c.waitForOutput("CreateACT 4", 60s)) << c.output();
    EXPECT_TRUE(c.wait(30s));
    void* address = nullptr;
    void* handle = nullptr;
    EXPECT_NE(OsGetNamedSharedMem((inst.prefix() + "/ozwactshm").c_str(), &address, &handle), 0);
    if (handle) OsFreeNamedSharedMem(&handle);
    // One node is enough for an ACT.
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    ACT_ISC_ENTRY n = node("NODEB", "", "");
    ASSERT_EQ(AddNodeDef(&n), 0);
    ASSERT_EQ(rdx::commitWork(), 0);
    ASSERT_EQ(rdx::disconnect("QRXCNTRL"), 0);
    Child one = holder();
    freeBy(one);
}

}  // namespace
