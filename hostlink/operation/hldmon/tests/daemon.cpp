// The host link daemon in a running instance: the queue alarm program flags a
// new message, hldmon starts the sender, and the message arrives at the
// partner ASP (the instance's own node at 127.0.0.1 and its dispatcher);
// hldstop ends hldmon through its first termination phase.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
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

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int port = 0;

// ASPA1 sends from API_IN to ASPB1 of the own node NODEB; ASPA2 (alarm name
// of 8 characters) has no automatic start; ASPA3, behind it, has the same
// alarm name.
std::string fillDefinitions() {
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
    std::string routes = hltcin_test::addRoutes();
    if (routes.empty() && rdx::commitWork() != 0) routes = "commit of the routes";
    rdx::disconnect("QRXCNTRL");
    return routes;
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
    // hldmon with its trace, its time base shortened; waits for its ACT.
    void SetUp() override {
        for (const auto& e : std::filesystem::directory_iterator(traceDir(), ec))
            std::filesystem::remove(e.path(), ec);
        daemon = std::make_unique<Child>(std::string(std::getenv("QRX_PATH")) + "/bin/hldmon",
                                         std::vector<std::string>{"trace"},
                                         std::vector<std::string>{"HLDMON_SECOND_MS=20"});
        ASSERT_TRUE(zibol::test::waitUntil([&] { return trace().find("successfully initialized") != std::string::npos; }, 30s))
            << trace() << daemon->output();
    }
    void TearDown() override {
        if (daemon) {
            daemon->kill(SIGTERM);
            daemon->wait(30s);
        }
    }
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
    const Outcome stop = run("hldstop", {});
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
    const Outcome again = run("hldstop", {});
    EXPECT_NE(again.status, 0) << again.output;
}

}  // namespace
