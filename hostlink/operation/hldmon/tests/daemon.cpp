// The host link daemon in a running instance: the queue alarm program flags a
// new message, hldmon starts the sender, and the message arrives at the
// partner ASP (the instance's own node at 127.0.0.1 and its dispatcher);
// hldstop ends hldmon through its first termination phase.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dmnobjts/osfuncs.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/hldefs.h"
#include "hlnkcomn/pdu.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "tcpsetup.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;

void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
#define SET(field, value) set(field, sizeof field, value)

using zibol::test::slurp;

int port = 0;

// ASPA1 sends from API_IN to ASPB1 of the own node NODEB; ASPA2 (alarm name
// of 8 characters) has no automatic start; ASPA3, behind it, has the same
// alarm name. routes: also the routing of the receive queue (once).
std::string writeDefinitions(bool routes) {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    SET(local.nodeName, "NODEB");
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    SET(local.msgAccessList, "#");
    if (int32_t rc = SaveInboundTrace(&local); rc != 0) return "SaveInboundTrace " + std::to_string(rc);
    ACT_ISC_ENTRY node{};
    SET(node.partnerNode, "NODEB");
    SET(node.hostName, "127.0.0.1");
    node.msgPort = static_cast<uint16_t>(port);
    SET(node.csi[0].userId, "zibol");
    std::memcpy(node.csi[0].password, "testpw", 6);
    if (int32_t rc = AddNodeDef(&node); rc != 0) return "AddNodeDef " + std::to_string(rc);
    ACT_ASP_ENTRY a{};
    SET(a.localAsp, "ASPA1");
    SET(a.sendQueue[0], "API_IN");
    SET(a.partnerAsp, "ASPB1");
    SET(a.partnerNode, "NODEB");
    SET(a.alarmName, "ZLALARM1");
    a.prefConnection = 2;
    a.autoStart = 1;
    a.transferFormat = 'N';
    a.textEncoding = 'E';
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    SET(a.localAsp, "ASPA2");
    SET(a.sendQueue[0], "SWIN");
    SET(a.alarmName, "HOLDALRM");
    a.autoStart = 0;
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    SET(a.localAsp, "ASPA3");
    a.autoStart = 1;
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    ACT_ASP_ENTRY b{};
    SET(b.localAsp, "ASPB1");
    SET(b.receiveQueue, "TXIN");
    SET(b.partnerAsp, "ASPA1");
    SET(b.partnerNode, "NODEB");
    b.prefConnection = 2;
    b.autoStart = 1;
    if (int32_t rc = AddASPDef(&b); rc != 0) return "AddASPDef " + std::to_string(rc);
    if (rdx::commitWork() != 0) return "commit of the definitions";
    std::string why = routes ? hltcin_test::addRoutes() : "";
    if (routes && why.empty() && rdx::commitWork() != 0) why = "commit of the routes";
    rdx::disconnect("QRXCNTRL");
    return why;
}

std::string fillDefinitions() { return writeDefinitions(true); }

// The definitions as the fill wrote them: a daemon's end saves its ACT's
// status into them, which the next test's daemon would read.
std::string resetDefinitions() {
    {
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "no connection to QRXCNTRL";
        c.beginWrite();
        for (const char* sql : {"DELETE FROM QRXMLASP", "DELETE FROM QRXMLISC", "DELETE FROM QRXMLL"})
            if (const int32_t rc = rdx::Statement(c, sql).execute(); rc != 0 && rc != 100)
                return std::string(sql) + " gave " + std::to_string(rc);
        if (c.commit() != 0) return "commit of the removal of the definitions";
        c.close();
    }
    return writeDefinitions(false);
}

void putMessage(const char* queue, const char* text) {
    static int count = 0;
    init_crc();
    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    auto buf = std::make_unique<QMGTBUF>();
    std::snprintf(buf->mrn, sizeof buf->mrn, "HLDMON%010d", ++count);
    std::strcpy(buf->text, text);
    buf->length = static_cast<uint16_t>(std::strlen(text));
    ASSERT_EQ(q_put("DOMAIN01", queue, buf.get()), 0);
    ASSERT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXQMSGC");
}

std::string textsIn(const char* queue) {
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    rdx::Statement st("SELECT MSGTEXTLG FROM QRXQTAB1 WHERE MSGQUEUE = ? ORDER BY PRIM_KEY");
    std::string rows;
    if (st.bindVarchar(1, queue).open() == 0)
        while (st.fetch() == 0) {
            std::string v;
            st.columnText(1, &v);
            rows += v + "\n";
        }
    rdx::disconnect("QRXQMSGC");
    return rows;
}

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    Child c(std::string(std::getenv("QRX_PATH")) + "/bin/" + program, args, env);
    Outcome r;
    if (!c.wait(60s, &r.status)) r.status = -1;
    else r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 128 + WTERMSIG(r.status);
    r.output = c.output();
    return r;
}

// --- hlnctl on the ACT of the running daemon ---

// The test's mappings of the ACT, released at its end: a mapping kept would
// keep the segment after the daemon's free, and the next test's hldmon could
// not create its own.
std::vector<void*> actMappings;

// The ACT of this test's hldmon, mapped into the test (each hldmon makes its own).
ACT_HEADER* mappedAct(zibol::test::Instance& inst) {
    void* address = nullptr;
    void* handle = nullptr;
    if (OsGetNamedSharedMem((inst.prefix() + "/ozwactshm").c_str(), &address, &handle) != 0) return nullptr;
    actMappings.push_back(handle);
    return static_cast<ACT_HEADER*>(address);
}

void releaseActMappings() {
    for (void*& handle : actMappings) OsFreeNamedSharedMem(&handle);
    actMappings.clear();
}

Outcome hlnctl(const std::vector<std::string>& args) { return run("hlnctl", args); }

class HostLinkDaemon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = new zibol::test::Instance;
        std::filesystem::copy_file(std::string(std::getenv("QRX_PATH")) + "/lib/libhluxsmpl.so",
                                   inst->dataDir() + "/libhluxsmpl.so", std::filesystem::copy_options::overwrite_existing);
        port = zibol::test::freePort();
        running = new zibol::test::RunningInstance(*inst);
        zibol::test::RunningOptions o;
        o.hostLinkServers = true;
        for (const char* p : {"hldmon", "hlalarm", "hldstop", "hlsend", "hltcin"})
            o.processes.push_back({p, zibol::test::kSignOnOnly, std::string(std::getenv("QRX_PATH")) + "/bin/" + p, ""});
        o.afterFill = fillDefinitions;
        ASSERT_EQ(running->start(o), "");
        dispatcher = new Child(hltcin_test::startDispatcher(inst->root(), port,
                                                            std::string(std::getenv("QRX_PATH")) + "/bin/hltcin", " nosec"));
        ASSERT_TRUE(dispatcher->waitForOutput("Binding & listening to port " + std::to_string(port), 10s))
            << dispatcher->output();
    }
    static void TearDownTestSuite() {
        if (dispatcher) {
            dispatcher->kill(SIGTERM);
            dispatcher->wait(10s);
        }
        delete dispatcher;
        if (running) running->stop();
        delete running;
        delete inst;
        dispatcher = nullptr;
        running = nullptr;
        inst = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(resetDefinitions(), "");
        startDaemon();
    }
    // hldmon with its trace, its time base shortened; waits for its ACT.
    void startDaemon() {
        for (const auto& e : std::filesystem::directory_iterator(traceDir(), ec))
            std::filesystem::remove(e.path(), ec);
        daemon = std::make_unique<Child>(std::string(std::getenv("QRX_PATH")) + "/bin/hldmon",
                                         std::vector<std::string>{"trace"},
                                         std::vector<std::string>{"HLDMON_SECOND_MS=5", "QRX_ZOV_STORAGE_KEY=" + kKeyValue});
        ASSERT_TRUE(zibol::test::waitUntil([&] { return trace().find("successfully initialized") != std::string::npos; }, 30s))
            << trace() << daemon->output();
    }
    // The suite's tests run in one process on one instance: the next test's
    // hldmon creates its ACT only once the senders and conversations of this
    // one have ended (and with them the queue request servers' use of it).
    void TearDown() override {
        releaseActMappings();
        if (daemon) {
            daemon->kill(SIGTERM);
            daemon->wait(30s);
        }
        EXPECT_TRUE(zibol::test::waitUntil(
            [] {
                return zibol::test::RunningInstance::pidsOf("hlsend").empty() &&
                       zibol::test::RunningInstance::pidsOf("hltcin").empty();
            },
            30s));
    }
    // A key among the settings, which the trace of the environment leaves out.
    static inline const std::string kKeyValue = "0F1E2D3C4B5A6978";
    static std::string traceDir() { return inst->logDir() + "/traces/ZBLLink"; }
    static std::string trace() {
        std::string all;
        std::error_code e;
        for (const auto& f : std::filesystem::directory_iterator(traceDir(), e))
            if (f.path().filename().string().rfind("hldmon.", 0) == 0) all += slurp(f.path());
        return all;
    }
    bool traced(const std::string& line) {
        return zibol::test::waitUntil([&] { return trace().find(line) != std::string::npos; }, 30s);
    }

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static Child* dispatcher;
    std::unique_ptr<Child> daemon;
    std::error_code ec;
};
zibol::test::Instance* HostLinkDaemon::inst = nullptr;
zibol::test::RunningInstance* HostLinkDaemon::running = nullptr;
Child* HostLinkDaemon::dispatcher = nullptr;

TEST_F(HostLinkDaemon, TheAlarmOfANewMessageStartsTheSenderAndTheMessageArrives) {
    EXPECT_TRUE(traced("OZWACT successfully initialized, ACD sleep time is 60 seconds")) << trace();
    EXPECT_TRUE(traced("HLDMON ASP Monitor retry time interval is ")) << trace();
    EXPECT_NE(trace().find(" is HLDMON_SECOND_MS=5\n"), std::string::npos) << trace();
    EXPECT_EQ(trace().find(kKeyValue), std::string::npos) << "no secret setting in the trace";
    putMessage("API_IN", "WOKEN BY THE ALARM");
    const Outcome alarm = run("hlalarm", {"ZLALARM1", "-d"});
    EXPECT_EQ(alarm.status, 0) << alarm.output;
    EXPECT_TRUE(traced("New message for ASP ASPA1 indicated, ASP start is requested")) << trace();
    EXPECT_TRUE(zibol::test::waitUntil([] { return textsIn("TXOUT").find("WOKEN BY THE ALARM") != std::string::npos; }, 60s))
        << trace() << running->diagnosis();
    EXPECT_TRUE(zibol::test::waitUntil([] { return textsIn("API_IN").empty(); }, 30s)) << textsIn("API_IN");
}

TEST_F(HostLinkDaemon, AnAspWithoutAutomaticStartIsNotStarted) {
    // Both have the alarm name; only the first in ACT order is flagged.
    const Outcome alarm = run("hlalarm", {"-D", "HOLDALRM"});
    EXPECT_EQ(alarm.status, 0) << alarm.output;
    EXPECT_TRUE(traced("New message for ASP ASPA2 indicated, ASP is not started")) << trace();
    EXPECT_EQ(trace().find("for ASP ASPA3"), std::string::npos) << trace();
    EXPECT_EQ(trace().find("ASPA2 indicated, ASP start"), std::string::npos) << trace();
}

// ASPA1 (automatic start) put into hold: the daemon's end saves the hold into
// the definitions, the next daemon's ACT has it again, and a new message for
// the ASP does not start its sender.
TEST_F(HostLinkDaemon, AnAspInHoldIsNotStartedAndKeepsItsHold) {
    // The ACT mapped only while the daemon holds it: a mapping that outlives
    // the daemon's free keeps the segment, and the next daemon cannot create it.
    void* handle = nullptr;
    auto aspa1 = [&]() -> ACT_ASP_ENTRY* {
        void* address = nullptr;
        if (OsGetNamedSharedMem((inst->prefix() + "/ozwactshm").c_str(), &address, &handle) != 0) return nullptr;
        return ozwlae("ASPA1", static_cast<ACT_HEADER*>(address));
    };
    // Ended by its termination signal: the termination phase frees the ACT.
    auto stopDaemon = [&] {
        OsFreeNamedSharedMem(&handle);
        daemon->kill(SIGTERM);
        ASSERT_TRUE(daemon->wait(60s)) << trace();
        EXPECT_NE(trace().find("HLDMON_fra Free ACT return code is 0"), std::string::npos) << trace();
    };
    auto storedHold = [] {
        EXPECT_EQ(rdx::connect("QRXCNTRL"), 0);
        ACT_ASP_ENTRY stored{};
        SET(stored.localAsp, "ASPA1");
        EXPECT_EQ(GetASPDef(&stored), 0);
        rdx::disconnect("QRXCNTRL");
        return static_cast<int>(stored.inHold);
    };
    ACT_ASP_ENTRY* asp = aspa1();
    ASSERT_NE(asp, nullptr);
    EXPECT_EQ(asp->autoStart, 1);
    EXPECT_EQ(asp->inHold, 0);
    asp->inHold = 1;
    stopDaemon();
    EXPECT_EQ(storedHold(), 1);
    startDaemon();
    asp = aspa1();
    ASSERT_NE(asp, nullptr);
    EXPECT_EQ(asp->inHold, 1) << "the hold of the definitions";
    const Outcome alarm = run("hlalarm", {"ZLALARM1", "-d"});
    EXPECT_EQ(alarm.status, 0) << alarm.output;
    EXPECT_TRUE(traced("New message for ASP ASPA1 indicated, ASP is not started")) << trace();
    EXPECT_EQ(trace().find("ASPA1 indicated, ASP start"), std::string::npos) << trace();
    // Out of hold again.
    asp->inHold = 0;
    stopDaemon();
    EXPECT_EQ(storedHold(), 0);
}

// The ASP monitor on ASPA1 made inoperable (status code 8) while its sender
// counts as active: with a retry interval it generates a kick-off each
// round, which the active sender suppresses; with retry 0 it generates none.
TEST_F(HostLinkDaemon, TheAspMonitorKicksAnInoperableAspAgainOnlyWithARetryInterval) {
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    ACT_ASP_ENTRY* asp = ozwlae("ASPA1", act);
    ASSERT_NE(asp, nullptr);
    auto count = [](const std::string& text) {
        const std::string t = trace();
        int n = 0;
        for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
        return n;
    };
    act->retryInterval = 0;
    // Rounds of one second (the daemon's alarm counts whole seconds).
    act->sleepInterval = 1;
    asp->sendActive = 1;
    asp->sendStatus = 8;
    asp->sendLastActivity = 0;
    // Retry 0: rounds go by without a kick-off.
    const int rounds = count("HLDMON activated after sleeping");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return count("HLDMON activated after sleeping") >= rounds + 2; }, 30s))
        << trace();
    EXPECT_EQ(count("Kickoff request has been generated for inoperable ASP ASPA1"), 0) << trace();
    act->retryInterval = 1;
    EXPECT_TRUE(traced("Kickoff request has been generated for inoperable ASP ASPA1")) << trace();
    EXPECT_TRUE(traced("Start sending ASP ASPA1 is suppressed, ASP is already active")) << trace();
    // The activity ring keeps the newest lines: past 16 of them its index
    // has wrapped and the entry before it holds the newest line.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return count("HLDMON_trc") > 20; }, 30s)) << trace();
    act->retryInterval = 0;
    act->sleepInterval = 60;
    asp->sendStatus = 0;
    asp->sendActive = 0;
    EXPECT_LT(act->activityIndex, 16);
    const auto& newest = act->activity[(act->activityIndex + 15) % 16];
    EXPECT_NE(newest.time, 0u);
    EXPECT_NE(trace().find(std::string(newest.text, strnlen(newest.text, sizeof newest.text))), std::string::npos);
}

// The ISC flags that hlnctl sets are saved with the node when the daemon frees
// its ACT, and the next daemon's ACT has them.
TEST_F(HostLinkDaemon, IscFlagsSetWithHlnctlSurviveARestartOfTheDaemon) {
    const Outcome set = hlnctl({"cfc", "NODEB", "80"});
    ASSERT_NE(set.output.find("ACT ISC flag byte for node NODEB has been set to 80"), std::string::npos) << set.output;
    releaseActMappings();
    daemon->kill(SIGTERM);
    ASSERT_TRUE(daemon->wait(60s)) << trace();
    ASSERT_NE(trace().find("HLDMON_fra Free ACT return code is 0"), std::string::npos) << trace();
    startDaemon();
    const Outcome shown = hlnctl({"dpc", "NODEB"});
    EXPECT_NE(shown.output.find("ACT ISC flag byte content      is 80"), std::string::npos) << shown.output;
    EXPECT_EQ(hlnctl({"cfc", "NODEB", "00"}).status, 0);
}

// A sender and a receiver that were killed leave their ASP marked active: the
// marks of ended processes go at the next round, and the ASP's sender is
// started again, which sends what waits.
TEST_F(HostLinkDaemon, TheMarksOfAKilledSenderAndReceiverGoAndTheAspIsStartedAgain) {
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    ACT_ASP_ENTRY* asp = ozwlae("ASPA1", act);
    ASSERT_NE(asp, nullptr);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    putMessage("API_IN", "SENT AFTER THE KILL");
    asp->sendPid = static_cast<uint32_t>(gone);
    asp->sendActive = 1;
    asp->recvPid = static_cast<uint32_t>(gone);
    asp->recvActive = 1;
    act->sleepInterval = 1;
    EXPECT_TRUE(traced("Sending ASP ASPA1 left active by ended PID " + std::to_string(gone) + ", cleared"))
        << trace();
    EXPECT_TRUE(traced("Receiving ASP ASPA1 left active by ended PID " + std::to_string(gone) + ", cleared"))
        << trace();
    EXPECT_TRUE(traced("ASP ASPA1 start is requested after its sender ended")) << trace();
    EXPECT_TRUE(zibol::test::waitUntil([] { return textsIn("TXOUT").find("SENT AFTER THE KILL") != std::string::npos; }, 60s))
        << trace() << running->diagnosis();
    EXPECT_EQ(trace().find("Start sending ASP ASPA1 is suppressed"), std::string::npos) << trace();
    act->sleepInterval = 60;
}

// The last of the 15 rounds of the first termination phase ends it by force
// while a sender stays active.
TEST_F(HostLinkDaemon, TheFirstTerminationPhaseEndsByForceAfterFifteenRounds) {
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    // The sender of a test before may still be ending its conversation.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            for (const char* asp : {"ASPA1", "ASPA2", "ASPA3", "ASPB1"})
                if (ozwlae(asp, act)->sendActive || ozwlae(asp, act)->recvActive) return false;
            return true;
        },
        60s))
        << trace();
    ozwlae("ASPA2", act)->sendActive = 1;
    EXPECT_EQ(run("hldstop", {}, {"QRX_HLDSTOP_WAIT_MS=50"}).status, 0);
    int status = -1;
    ASSERT_TRUE(daemon->wait(60s, &status)) << trace();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string t = trace();
    // Each round names the first ASP it finds active: ASPA2, or another whose
    // sender hldmon started at its own start and that has not ended yet.
    int delayed = 0;
    for (size_t at = t.find(" is still active, termination is delayed"); at != std::string::npos;
         at = t.find(" is still active, termination is delayed", at + 1))
        ++delayed;
    EXPECT_EQ(delayed, 15) << t;
    EXPECT_NE(t.find("Sending ASP ASPA2 is still active, termination is delayed"), std::string::npos) << t;
    EXPECT_NE(t.find("HLDMON first termination phase end forced"), std::string::npos) << t;
    EXPECT_EQ(t.find("All ASPs are now inactive"), std::string::npos) << t;
    EXPECT_NE(t.find("HLDMON_fra Free ACT return code is 0"), std::string::npos) << t;
}

// Without host link definitions (a control database of its own, filled
// without them) CreateACT is retried every 60 s of the shortened time base,
// and the daemon keeps running until it is told to end.
TEST_F(HostLinkDaemon, WithoutHostLinkDefinitionsCreateActIsRetried) {
    daemon->kill(SIGTERM);
    ASSERT_TRUE(daemon->wait(60s)) << trace();
    for (const auto& e : std::filesystem::directory_iterator(traceDir(), ec)) std::filesystem::remove(e.path(), ec);
    const std::string empty = inst->root() + "/rdx-without-host-link";
    std::filesystem::create_directories(empty);
    const Outcome fill = run("fillctrl", {std::string(std::getenv("QRX_PATH")) + "/samples/install", "QRXCNTRL",
                                          inst->root() + "/fill-without-host-link.log"},
                             {"RDX_HOME=" + empty});
    ASSERT_EQ(fill.status, 0) << fill.output;
    daemon = std::make_unique<Child>(std::string(std::getenv("QRX_PATH")) + "/bin/hldmon", std::vector<std::string>{"trace"},
                                     std::vector<std::string>{"HLDMON_SECOND_MS=5", "RDX_HOME=" + empty});
    auto retries = [] {
        const std::string t = trace();
        int n = 0;
        for (size_t at = t.find("HLDMON activated after sleeping 60 seconds"); at != std::string::npos;
             at = t.find("HLDMON activated after sleeping 60 seconds", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(zibol::test::waitUntil([&] { return retries() >= 2; }, 30s)) << trace();
    int status = 0;
    EXPECT_FALSE(daemon->wait(0ms, &status)) << "it keeps running\n" << trace();
    EXPECT_EQ(trace().find("successfully initialized"), std::string::npos) << trace();
    daemon->kill(SIGTERM);
    ASSERT_TRUE(daemon->wait(60s, &status)) << trace();
    EXPECT_NE(trace().find("HLDMON_cra CreateACT return code is 4"), std::string::npos) << trace();
}

TEST_F(HostLinkDaemon, TheAlarmProgramRefusesBadCallsAndUnknownNames) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"-d"}, "Wrong call of program "},
        {{"ABCDEFGHI", "-d"}, "Name of alarm (ABCDEFGHI) is to long (<=8) \n"},
        {{"-d", "NOSUCHAL"}, "LocateASP() failed\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run("hlalarm", c.args);
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args[0] << "\n" << r.output;
    }
    const Outcome unknown = run("hlalarm", {"ZLALARM1", "-x"});
    EXPECT_EQ(unknown.status, 2) << unknown.output;
    // Without the daemon of the instance (an IPC directory of nothing).
    const Outcome alone = run("hlalarm", {"ZLALARM1", "-d"}, {"QRXD_IPC_DIR=" + inst->root() + "/no-daemon"});
    EXPECT_NE(alone.output.find("Can not open daemon queue"), std::string::npos) << alone.output;
}

TEST_F(HostLinkDaemon, HldstopEndsTheDaemonThroughItsFirstTerminationPhase) {
    const Outcome stop = run("hldstop", {}, {"QRX_HLDSTOP_WAIT_MS=50"});
    EXPECT_EQ(stop.status, 0) << stop.output;
    int status = -1;
    ASSERT_TRUE(daemon->wait(60s, &status)) << trace();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string t = trace();
    const size_t enters = t.find("HLDMON enters first termination phase"), inactive = t.find("All ASPs are now inactive"),
                 ended = t.find("HLDMON first termination phase ended");
    EXPECT_NE(enters, std::string::npos) << t;
    EXPECT_LT(enters, inactive) << t;
    EXPECT_LT(inactive, ended) << t;
    EXPECT_NE(t.find("HLDMON_fra Free ACT return code is 0"), std::string::npos) << t;
    // No hldmon holds an ACT any more: nothing to stop is a failure.
    const Outcome again = run("hldstop", {}, {"QRX_HLDSTOP_WAIT_MS=50"});
    EXPECT_NE(again.status, 0) << again.output;
}

bool callerIsAdmin() { return getuid() == 0; }

TEST_F(HostLinkDaemon, HlnctlChangesTheActAndRefusesBadValues) {
    if (!callerIsAdmin()) GTEST_SKIP() << "the change commands need an administrator";
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    ACT_ISC_ENTRY* node = ozwlce("NODEB", act);
    ACT_ASP_ENTRY* asp = ozwlae("ASPA2", act);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(asp, nullptr);
    const uint16_t oldPort = node->msgPort;
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int status = 0;  // 1: the command is refused
    };
    const Case cases[] = {
        {{"sst", "65537"}, "\nHLNCTL_sst The ACD sleep time interval is set to 1 seconds"},
        {{"sst", "0"}, "\nHLNCTL_sst ACD sleep time parameter 0 is invalid", 1},
        {{"sst", "abc"}, "\nHLNCTL_sst ACD sleep time parameter abc is invalid", 1},
        {{"sst", "3601"}, "Maximum ACD sleep time interval is 3600 seconds", 1},
        {{"srt", "0"}, "\nHLNCTL_srt The ACD retry time interval is set to 0 seconds\n\n"},
        {{"srt", "abc"}, "\nHLNCTL_srt ACD retry time parameter abc is invalid", 1},
        {{"cpc", "nodeb", "999"}, "Port number 999 is invalid, it must be 1000...32000", 1},
        {{"cpc", "nodeb", "32001"}, "Port number 32001 is invalid, it must be 1000...32000", 1},
        {{"ccc", "nodeb", "1000"}, "\nHLNCTL_ccc Port 1000 at 127.0.0.1 is now the TCP/IP MSC address of node NODEB\n\n"},
        {{"ccc", "nodeb", "32000"}, "Port 32000 at 127.0.0.1 is now the TCP/IP MSC address of node NODEB"},
        {{"ccc", "nodeb"}, "\nHLNCTL_ccc TCP/IP MSC connection to partner node NODEB is now inoperable\n\n"},
        {{"cgc", "NODEB", "nodeb"}, "\nHLNCTL_cgc Partner and gateway node names must be different\n\n", 1},
        {{"cgc", "NODEB", "NODEX"}, "\nHLNCTL_lce No ACT ISC entry found for partner node NODEX\n\n", 1},
        {{"cfc", "NODEB", "7g"}, "\nHLNCTL_cfc 'g' is not a hexadecimal character\n\n", 1},
        {{"cfc", "NODEB", "ab"}, "\nHLNCTL_cfc ACT ISC flag byte for node NODEB has been set to AB\n\n"},
        {{"cfc", "NODEB"}, "\nHLNCTL_cfc Specify ACT ISC flags in two hex characters\n\n", 1},
        {{"chc", "NODEB", "nosuchhost.invalid"}, "\nHLNCTL_chc Partner host nosuchhost.invalid is invalid\n\n", 1},
        {{"cdc", "NODEB", "symdest12"}, "\nHLNCTL_cdc SYMDEST1 is now the SNA symbolic destination of partner node NODEB\n\n"},
        {{"cdc"}, "\nHLNCTL_cdc Specify partner node and SNA symbolic destination name", 1},
        {{"std", "/tmp/"}, "\nHLNCTL_str Trace directory path must be smaller than 33 characters", 1},
        {{"std", std::string(32, 'a') + "/"}, "... and end with a slash", 1},
        {{"mha", "aspa2"}, "\nHLNCTL_mha Sending ASP ASPA2 has been set to HOLD\n\n"},
        {{"mda", "aspa2"}, "\nHLNCTL_mda Receiving ASP ASPA2 has been disabled\n\n"},
        {{"md", "ASPA2"}, "\nHLNCTL_mda Receiving ASP ASPA2 has been disabled\n\n"},
        {{"mkx", "ASPA2"}, "\nHLNCTL_mka Start of sending ASP ASPA2 has been requested\n\n"},
        {{"mha", "NOSUCH"}, "\nHLNCTL_lae No ACT ASP entry found for local ASP NOSUCH\n\n", 1},
        {{"mha"}, "\nHLNCTL_mop Specify local ASP name with this command", 1},
        {{"sta3", "ASPA2"}, "\nHLNCTL_str Maximum trace level has been set for ASP ASPA2\n\n"},
        {{"swa", "ASPA2"}, "HLNCTL_stw of the ACC command code (0...9).\n", 1},
        {{"swc7"}, "\nHLNCTL_stw HLTCIN trace file wrap limit has been set to 7\n\n"},
        {{"trm", "hldmon"}, "\nHLNCTL_trm Resource name hldmon is invalid\n\n", 1},
        {{"trm"}, "\nHLNCTL_trm Provide the name of the resource to be terminated\n\n", 1},
        {{"h"}, "HLNCTL_hlp To get extended help information, enter   hlnctl hx | pg\n\n"},
        {{"hx"}, "HLNCTL_hlx Resource names are translated to upper case letters\n\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = hlnctl(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args[0] << "\n" << r.output;
        EXPECT_EQ(r.output.find("HLNCTL_log"), std::string::npos) << "no user log row: " << c.args[0];
    }
    EXPECT_EQ(act->sleepInterval, 1);
    EXPECT_EQ(act->retryInterval, 0);
    EXPECT_EQ(node->msgPort, oldPort);
    EXPECT_EQ(node->mscPort, 0);
    EXPECT_EQ(node->iscFlags, 0xAB);
    EXPECT_STREQ(node->hostName, "127.0.0.1");
    EXPECT_STREQ(node->symbolicDestination, "SYMDEST1");
    EXPECT_STREQ(node->gatewayNode, "");
    EXPECT_EQ(asp->inHold, 1);
    EXPECT_EQ(asp->disabled, 1);
    EXPECT_EQ(asp->traceLevel, 3);
    EXPECT_EQ(act->tciTraceWrap, 7);
    // "cpc" with the node alone makes the connection inoperable.
    const Outcome off = hlnctl({"cpc", "NODEB"});
    EXPECT_NE(off.output.find("\nHLNCTL_cpc TCP/IP connection to partner node NODEB is now inoperable\n\n"),
              std::string::npos)
        << off.output;
    EXPECT_EQ(node->msgPort, 0);
    node->msgPort = oldPort;
    hlnctl({"mea", "ASPA2"});
    hlnctl({"sst", "60"});
    hlnctl({"srt", "600"});
    EXPECT_EQ(asp->disabled, 0);
    EXPECT_EQ(act->sleepInterval, 60);
}

TEST_F(HostLinkDaemon, HlnctlTakesOnlyATraceDirectoryUnderTheLogDirectory) {
    if (!callerIsAdmin()) GTEST_SKIP() << "the change commands need an administrator";
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    // A short path under the log directory: a link to it beside it.
    namespace fs = std::filesystem;
    const std::string inside = inst->logDir() + "/hlt";
    fs::create_directories(inside, ec);
    const std::string link = inst->logDir() + "/hll";
    fs::remove(link, ec);
    fs::create_directory_symlink(inside, link, ec);
    if ((inside + "/").size() > 32) GTEST_SKIP() << "the log directory's path is too long for a trace directory";
    const std::string old = act->traceDirectory;
    const Outcome outside = hlnctl({"std", "/tmp/"});
    EXPECT_NE(outside.output.find("Trace directory path must be smaller"), std::string::npos) << outside.output;
    const Outcome viaLink = hlnctl({"std", link + "/"});
    EXPECT_NE(viaLink.output.find("Trace directory path must be smaller"), std::string::npos) << viaLink.output;
    EXPECT_EQ(std::string(act->traceDirectory), old);
    const Outcome good = hlnctl({"std", inside + "/"});
    EXPECT_NE(good.output.find("\nHLNCTL_str New trace directory path name  is " + inside + "/\n\n"), std::string::npos)
        << good.output;
    EXPECT_EQ(std::string(act->traceDirectory), inside + "/");
    const Outcome reset = hlnctl({"rtd"});
    EXPECT_NE(reset.output.find("\nHLNCTL_rtr Trace directory path name was " + inside + "/\n\n"), std::string::npos)
        << reset.output;
    EXPECT_EQ(act->traceDirectory[0], '\0');
}

TEST_F(HostLinkDaemon, HlnctlResetsErrorsAndRates) {
    if (!callerIsAdmin()) GTEST_SKIP() << "the change commands need an administrator";
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    ACT_ASP_ENTRY* asp = ozwlae("ASPA2", act);
    ACT_ISC_ENTRY* node = ozwlce("NODEB", act);
    asp->asoRc = 80;
    asp->p1iRs = 7;
    asp->messagesSent = 10;
    node->outTcpRc = 12;
    node->messagesRouted = 3;
    act->inP1Rc = 4;
    EXPECT_NE(hlnctl({"re"}).output.find("\nHLNCTL_rei All error information in the ACT is reset\n\n"), std::string::npos);
    EXPECT_EQ(asp->asoRc, 0);
    EXPECT_EQ(asp->p1iRs, 0);
    EXPECT_EQ(node->outTcpRc, 0);
    EXPECT_EQ(act->inP1Rc, 0);
    EXPECT_EQ(asp->messagesSent, 10u);
    EXPECT_NE(hlnctl({"rx"}).output.find("Message transfer information for lx has been reset"), std::string::npos);
    EXPECT_EQ(asp->messagesSent, 0u);
    EXPECT_EQ(node->messagesRouted, 0u);
}

TEST_F(HostLinkDaemon, HlnctlListsTheActAndItsTransferRates) {
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    ACT_ASP_ENTRY* a1 = ozwlae("ASPA1", act);
    ACT_ASP_ENTRY* a2 = ozwlae("ASPA2", act);
    ACT_ASP_ENTRY* a3 = ozwlae("ASPA3", act);
    ACT_ISC_ENTRY* node = ozwlce("NODEB", act);
    a1->messagesSent = 10;
    a1->secondsSending = 7200;
    a2->messagesSent = 4;
    a2->secondsSending = 0;
    a3->messagesSent = 0;
    a3->secondsSending = 50;
    a2->p2iRc = 3;
    node->messagesRouted = 1;
    node->secondsRouting = 3600;
    struct Case {
        std::string command;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"lxo",
         {"\nHLNCTL_lxo Sending ASP average message transfer rates are:\n",
          "HLNCTL_lxo  ASP ASPA1     :              5 messages per hour\n",
          "HLNCTL_lxo  ASP ASPA2     :             no transfer rate info available\n",
          "HLNCTL_lxo  ASP ASPA3     :             no transfer rate info available\n"}},
        {"lxr", {"HLNCTL_lxr  Node NODEB    :              1 messages per hour\n"}},
        {"lx", {"HLNCTL_lxi Receiving ASP", "HLNCTL_lxr Routing process"}},
        {"l",
         {"\nHLNCTL_lth The length of the ACT header is 2048 bytes\n", "HLNCTL_lth The ACT name             is OZWACT\n",
          "           Local ASP ASPA1    --> NODEB      dis parameters: dpa ASPA1\n",
          "           Local ASP ASPA2    ==> display error information: dsa ASPA2\n",
          "           P-node    NODEB        display p-node parameters: dpc NODEB\n"}},
        {"laa", {"\nHLNCTL_laa Scanning the ACT for active ASPs\n", "\nHLNCTL_laa No active ASP found in the ACT\n"}},
        {"le",
         {"  1  Error code provided by OZWASO\n", "  5  Error code provided by OZWTCO\n\n",
          " 15  Error code provided by OZWASI\n\n", " 33  UXQ services error number"}},
        {"lq", {"\nHLNCTL_hll Help information regarding the HLNCTL list command:\n\n"}},
    };
    for (const Case& c : cases) {
        const Outcome r = hlnctl({c.command});
        for (const std::string& line : c.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << c.command << ": " << line << "\n" << r.output;
    }
    // The classes in their order.
    const std::string le = hlnctl({"le"}).output;
    EXPECT_LT(le.find("OZWTCO"), le.find("HLAPIN"));
    EXPECT_LT(le.find("OZWASI"), le.find("Formal PDU"));
}

// The operator programs that read the ACT as they are installed: setgid to
// the services' group (here the test's own, which hldmon runs with) in a tree
// of root's with its root-owned configuration, run by the test's operator
// account zibolts, a member of the instance's group zibolsys (which reaches
// the instance's objects, as the daemon's operators do) but not of the
// services' group.
class InstalledHostLinkOperator : public HostLinkDaemon {
protected:
    void SetUp() override {
        if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs root to run as another account";
        operatorAccount = getpwnam("zibolts");
        instanceGroup = getgrnam("zibolsys");
        if (operatorAccount == nullptr || instanceGroup == nullptr)
            GTEST_SKIP() << "the account zibolts and the group zibolsys come with scripts/test.sh";
        HostLinkDaemon::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/run/zibol-hlnctl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tree = tmpl;
        ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
        for (const char* dir : {"/bin", "/etc"}) std::filesystem::create_directories(tree + dir);
        std::filesystem::copy_file(std::string(std::getenv("QRX_PATH")) + "/bin/hlnctl", tree + "/bin/hlnctl");
        ASSERT_EQ(chown((tree + "/bin/hlnctl").c_str(), 0, getegid()), 0);
        ASSERT_EQ(chmod((tree + "/bin/hlnctl").c_str(), 02755), 0);
        std::ofstream conf(tree + "/etc/zibol.conf");
        for (const char* name : {"QRX_PATH", "RDX_HOME", "QRX_OBJ_DIR", "QRX_LOG_DIR", "RDXINSTANCE", "QRXD_IPC_DIR"})
            if (const char* v = std::getenv(name)) conf << name << "=" << v << "\n";
        conf.close();
        ASSERT_EQ(chmod((tree + "/etc/zibol.conf").c_str(), 0644), 0);
    }
    void TearDown() override {
        if (!tree.empty()) std::filesystem::remove_all(tree);
        HostLinkDaemon::TearDown();
    }
    // A program run as the operator (his uid, group and the instance's group).
    Child asOperator(const std::vector<std::string>& command) {
        std::vector<std::string> all{"--reuid=" + std::to_string(operatorAccount->pw_uid),
                                     "--regid=" + std::to_string(operatorAccount->pw_gid),
                                     "--groups=" + std::to_string(instanceGroup->gr_gid)};
        all.insert(all.end(), command.begin(), command.end());
        return Child("/usr/bin/setpriv", all);
    }
    const struct passwd* operatorAccount = nullptr;
    const struct group* instanceGroup = nullptr;
    std::string tree;
};

// The ACT holds the partners' hosts, access lists and conversation passwords:
// its file is the services' account's and group's alone, which the operator
// cannot open, and the installed hlnctl still shows him its ASPs.
TEST_F(InstalledHostLinkOperator, TheActIsTheServicesGroupsOnlyAndTheInstalledHlnctlStillShowsItsAsps) {
    // The object's file: its name with "/" escaped.
    const std::string file = inst->objDir() + "/Global\\" + inst->prefix() + "%2Fozwactshm";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, getegid()) << "the services' group";
    EXPECT_NE(st.st_gid, instanceGroup->gr_gid) << "not the operators' group";
    Child open = asOperator({"/bin/sh", "-c", "cat \"$0\" >/dev/null 2>&1 && echo opened || echo refused", file});
    ASSERT_TRUE(open.wait(30s));
    EXPECT_EQ(open.output(), "refused\n");
    Child list = asOperator({tree + "/bin/hlnctl", "l"});
    ASSERT_TRUE(list.wait(60s));
    const std::string out = list.output();
    EXPECT_NE(out.find("           Local ASP ASPA1    --> NODEB      dis parameters: dpa ASPA1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("HLNCTL_lth The ACT name             is OZWACT\n"), std::string::npos) << out;
}

// A caller who is no administrator changes nothing, also through the
// installed program that reaches the ACT.
TEST_F(InstalledHostLinkOperator, HlnctlRefusesChangesOfANonAdministrator) {
    ACT_HEADER* act = mappedAct(*inst);
    ASSERT_NE(act, nullptr);
    ACT_ASP_ENTRY* asp = ozwlae("ASPA1", act);
    const uint16_t port = ozwlce("NODEB", act)->msgPort;
    asp->asoRc = 80;
    const std::string bin = tree + "/bin/hlnctl";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"cpc", "NODEB", "1234"}, {"chc", "NODEB", "localhost"}, {"mha", "ASPA1"}, {"sta3", "ASPA1"}, {"re"},
             {"rx"}, {"trm", "daemon"}}) {
        std::vector<std::string> all{bin};
        all.insert(all.end(), args.begin(), args.end());
        Child c = asOperator(all);
        ASSERT_TRUE(c.wait(30s));
        const std::string out = c.output();
        EXPECT_EQ(out.find("HLNCTL_int"), std::string::npos) << "the ACT is not reachable for zibolts: " << out;
        const bool refused = out.find("Administrator authority is required") != std::string::npos ||
                             out.find("UXQ root user authority is required to\n") != std::string::npos;
        EXPECT_TRUE(refused) << args[0] << "\n" << out;
    }
    EXPECT_EQ(ozwlce("NODEB", act)->msgPort, port);
    EXPECT_STREQ(ozwlce("NODEB", act)->hostName, "127.0.0.1");
    EXPECT_EQ(asp->traceLevel, 0);
    EXPECT_EQ(asp->inHold, 0);
    EXPECT_EQ(asp->asoRc, 80);
    EXPECT_NE(act->terminate, 's');
    asp->asoRc = 0;
}

TEST_F(HostLinkDaemon, HlnctlConversationModeRunsEachLineAndEndsTheDaemon) {
    if (!callerIsAdmin()) GTEST_SKIP() << "the change commands need an administrator";
    const std::string bin = std::string(std::getenv("QRX_PATH")) + "/bin/hlnctl";
    // End of input ends the mode as "x"; an overlong line and word are refused.
    const std::string lines = "mha ASPA2\n" + std::string(260, 'a') + "\nmea " + std::string(84, 'b') + "\nmsa ASPA2\n";
    Child eof("/bin/sh", {"-c", "printf '%s' \"$1\" | \"$2\" sc", "sh", lines, bin});
    ASSERT_TRUE(eof.wait(60s));
    const std::string out = eof.output();
    EXPECT_NE(out.find("HLNCTL_cvm ACC conversation mode started\n"), std::string::npos) << out;
    EXPECT_NE(out.find("HLNCTL mha ASPA2 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sending ASP ASPA2 has been set to HOLD"), std::string::npos) << out;
    EXPECT_NE(out.find("input line of more than 259 characters"), std::string::npos) << out;
    EXPECT_NE(out.find("word of more than 83 characters"), std::string::npos) << out;
    EXPECT_NE(out.find("Sending ASP ASPA2 has been set to NOHOLD"), std::string::npos) << out;
    EXPECT_NE(out.find("HLNCTL_cvm ACC conversation mode ended\n"), std::string::npos) << out;
    // "trm daemon" ends the mode after the command, and the daemon ends.
    Child conv(bin, {"sc"});
    conv.send("trm daemon");
    ASSERT_TRUE(conv.waitForOutput("HLNCTL_cvm ACC conversation mode ended", 30s)) << conv.output();
    EXPECT_NE(conv.output().find("\nHLNCTL_trm HLDMON termination requested\n\n"), std::string::npos) << conv.output();
    EXPECT_TRUE(traced("HLDMON termination requested")) << trace();
    EXPECT_TRUE(daemon->wait(60s)) << trace();
}

TEST_F(HostLinkDaemon, HlnctlWithoutAnActRunsNoCommand) {
    const Outcome r = run("hlnctl", {"mha", "ASPA1"}, {"QRXD_IPC_DIR=" + inst->root() + "/no-daemon"});
    EXPECT_EQ(r.status, 1);  // no command ran: a failure
    EXPECT_NE(r.output.find("\nHLNCTL_int OZWACT shared memory region is not available."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nHLNCTL_int Enter 'hldmon' to start the ZIBOL Link daemon.\n\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("HLNCTL_mha"), std::string::npos) << r.output;
}

#include "hlnctl_views.inc"

}  // namespace
