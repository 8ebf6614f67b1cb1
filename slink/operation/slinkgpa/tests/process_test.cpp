// slinkgpa as a process of a running instance (queue management, ZOV
// database, daemon), driven by the test on the GPA command pipe as the
// operating GUI drives it. The engine it starts is the stand-in stubengine
// (the test reads the engine's pipes itself), or the real slengine against
// the simulated network. Also gpastopc.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../../use/request/tests/reridtest.h"
#include "slinkgpa/gpacmd.h"
#include "testsupport/child.h"
#include "testsupport/running.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "usereqs/osipipes.h"
#include "usereqs/segments.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::waitUntil;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class GpaProcess : public zibol::test::RunningInstanceTest {
protected:
    void SetUp() override {
        zibol::test::RunningOptions o;
        for (const char* name : {"slinkgpa", "slengine", "gpastopc"})
            o.processes.push_back({name, zibol::test::kSignOnOnly, "", ""});
        o.ipcElements = reridtest::kIpc;
        ASSERT_EQ(running.start(o), "");
        for (auto [q, base] : {std::pair{&cmdPipe, "gpacmdpipe"}, {&retPipe, "gparetpipe"}, {&gpaCmd, "gpaosicmdpipe"},
                               {&gpaMsg, "gpaosimsgpipe"}, {&aevcCmd, "aevcosicmdpipe"}, {&aevcMsg, "aevcosimsgpipe"}})
            ASSERT_EQ(q->QRXOSMessageQueue::msgget(object(base).c_str(), MSGQ_IPC_CREAT, "zibolsys"), 0) << base;
        // An installation tree whose slengine is the stand-in.
        stubTree = inst.root() + "/stubtree";
        const std::string build = std::getenv("QRX_PATH");
        std::filesystem::create_directories(stubTree + "/bin");
        std::filesystem::create_symlink(build + "/lib", stubTree + "/lib");
        std::filesystem::create_symlink(build + "/nls", stubTree + "/nls");
        std::filesystem::create_symlink(zibol::test::helperPath("stubengine"), stubTree + "/bin/slengine");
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
        entry(0, LTINIT_LT, "BANKDEFFA", "", "SWIN");
        entry(1, LTINIT_FIN, "BANKDEFFA", "BANKDEFFA", "SWIN");
        entry(2, LTINIT_LT, "BANKDEFFB", "", "SWIN");
        entry(3, LTINIT_FIN, "BANKDEFFB", "BANKDEFFB", "SWIN");
        entry(4, LTINIT_END, "", "", "");
    }
    void TearDown() override {
        gpa = Child();
        sim = Child();
    }

    std::string object(const std::string& base) const { return inst.prefix() + "/" + base; }

    void entry(int i, int32_t type, const std::string& name, const std::string& owner, const std::string& queue) {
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
        std::memset(e.snd_queue[0], ' ', 8);
        std::memcpy(e.snd_queue[0], queue.data(), queue.size());
        std::memset(e.rcv_queue, ' ', 8);
        std::memcpy(e.rcv_queue, queue.data(), queue.size());
        std::memcpy(init + GPA_OFF_INIT_ENTRIES + i * sizeof(ltinit_s), &e, sizeof e);
    }

    // slinkgpa with the stand-in engine, or the real one.
    void start(bool realEngine = false, std::vector<std::string> env = {}) {
        if (!realEngine) env.push_back("QRX_PATH=" + stubTree);
        gpa = Child(zibol::test::RunningInstance::program("slinkgpa"), {}, env);
        ASSERT_TRUE(gpa.started());
    }
    void command(const char* data, size_t length) {
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        std::memcpy(r.data, data, length);
        r.data_len = static_cast<int16_t>(length);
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

TEST_F(GpaProcess, InitCreatesTheSegmentsStartsTheEngineAndTerminateEndsEverything) {
    start();
    initAccepted();
    ltthead_s* h = table();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ltt.getSize(), 3835);
    ASSERT_NE(ring.open(object("gpasegmsg").c_str()), nullptr);
    EXPECT_EQ(ring.getSize(), 25600);
    const char* bytes = reinterpret_cast<const char*>(h);
    EXPECT_EQ(bytes[99], 1);
    EXPECT_STREQ(bytes + 78, "LINK1");
    const lttentry_s* entries = reinterpret_cast<const lttentry_s*>(bytes + 159);
    EXPECT_EQ(entries[4].end_mark, 0xFF);
    EXPECT_EQ(entries[5].end_mark, 0xFF);
    EXPECT_EQ(entries[3].owner, 159 + 2 * 596);
    const int32_t engine = h->engine_pid;
    ASSERT_GT(engine, 0);
    EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(engine) + "/exe").string().find("stubengine"),
              std::string::npos);
    EXPECT_NE(running.diagnosis().find("QRX9920I"), std::string::npos) << running.diagnosis();
    const std::string ringText(static_cast<const char*>(ring.getSharedMem()), 25600);
    EXPECT_NE(ringText.find("QRX9920I"), std::string::npos);

    // An engine status query goes to the engine as command 4.
    command(GPA_CMD_ENGINE_STATUS);

    command(GPA_CMD_TERMINATE);
    int code = -1;
    ASSERT_TRUE(exits(&code, 60s));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(h->stop, 1);
    EXPECT_EQ(h->abend, 0);
    const std::string diag = running.diagnosis();
    EXPECT_EQ(count(diag, "QRX9900I"), 4u) << diag;
    EXPECT_NE(diag.find("QRX9925I"), std::string::npos);
    EXPECT_EQ(engineCommands(), (std::vector<int32_t>{1, 4, 5}));
    // The stop byte ends the engine.
    EXPECT_TRUE(waitUntil([&] { return kill(engine, 0) != 0; }, 10s));
}

TEST_F(GpaProcess, AChangedInitRestartsTheEngineAfterTwentySecondsAndAnIdenticalOneChangesNothing) {
    start();
    initAccepted();
    ltthead_s* h = table();
    ASSERT_NE(h, nullptr);
    const int32_t first = h->engine_pid;
    command(init, sizeof init);
    gret a{};
    int16_t block = 0;
    ASSERT_TRUE(answer(&a, &block, 10s));
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(h->engine_pid, first);

    std::strcpy(init + GPA_OFF_INIT_LINK, "LINK2");
    const auto sent = std::chrono::steady_clock::now();
    command(init, sizeof init);
    EXPECT_TRUE(waitUntil([&] { return h->reinit == 1; }, 10s));
    ASSERT_TRUE(answer(&a, &block, 60s));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 20s);
    EXPECT_EQ(a.kind, 12);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(h->reinit, 0);
    EXPECT_STREQ(h->link_id, "LINK2");
    EXPECT_NE(h->engine_pid, first);
    EXPECT_NE(kill(h->engine_pid, 0), -1) << "the new engine runs";
    EXPECT_TRUE(waitUntil([&] { return kill(first, 0) != 0; }, 10s)) << "the old one has ended";
    EXPECT_EQ(engineCommands(), (std::vector<int32_t>{1, 1}));
    command(GPA_CMD_TERMINATE);
    int code = -1;
    ASSERT_TRUE(exits(&code, 60s));
    EXPECT_EQ(code, 0);
}

TEST_F(GpaProcess, BeforeInitALoginIsDroppedAndTerminateEndsWithoutSegments) {
    start();
    command(GPA_CMD_LOGIN, "BANKDEFFA");
    command(GPA_CMD_TERMINATE);
    int code = -1;
    ASSERT_TRUE(exits(&code, 60s)) << running.diagnosis();
    EXPECT_EQ(code, 0);
    gret a{};
    int16_t block = 0;
    EXPECT_FALSE(answer(&a, &block, 1s));
    EXPECT_EQ(ltt.open(object("gpasegltt").c_str()), nullptr);
    EXPECT_EQ(ring.open(object("gpasegmsg").c_str()), nullptr);
}

TEST_F(GpaProcess, TheAbnormalEndOfTheEngineEndsTheMessageProcessAtItsNextCycle) {
    start();
    initAccepted();
    ltthead_s* h = table();
    ASSERT_NE(h, nullptr);
    h->abend = 1;
    int code = -1;
    ASSERT_TRUE(exits(&code, 30s));
    EXPECT_EQ(code, 12);
    EXPECT_NE(running.diagnosis().find("125 - RERID Avod is abnormally terminated"), std::string::npos)
        << running.diagnosis();
}

TEST_F(GpaProcess, GpastopcEndsTheEngineButNotTheMessageProcess) {
    std::string out;
    EXPECT_EQ(running.run("gpastopc", {}, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ltt.open(object("gpasegltt").c_str()), nullptr) << "nothing was created";

    start();
    initAccepted();
    ltthead_s* h = table();
    ASSERT_NE(h, nullptr);
    const int32_t engine = h->engine_pid;
    EXPECT_EQ(running.run("gpastopc"), 0);
    EXPECT_EQ(h->stop, 1);
    EXPECT_TRUE(waitUntil([&] { return kill(engine, 0) != 0; }, 10s));
    int code = -1;
    EXPECT_FALSE(exits(&code, 3s));
    command(GPA_CMD_TERMINATE);
    ASSERT_TRUE(exits(&code, 60s));
    EXPECT_EQ(code, 0);
}

// The first login through the real engine, the X.25 adapter and the
// simulated network: its text as it crossed the line, with field 501's MAC.
TEST_F(GpaProcess, TheLoginGoesThroughTheEngineToTheNetworkWithItsMac) {
    sim = Child(zibol::test::helperPath("swiftsim"), {"0"});
    ASSERT_TRUE(sim.waitForOutput("LISTEN port=", 10s));
    const std::string out = sim.output();
    const int port = std::atoi(out.c_str() + out.find("port=") + 5);
    const std::string links = inst.root() + "/x25links";
    std::ofstream(links) << "QRXX25L 127.0.0.1 " << port << " 0 1024 2 123456789012\n"
                         << "ABCDEFGH 127.0.0.1 " << port << " 0 1024 2 123456789012\n";
    const std::string pcap = inst.root() + "/x25.pcap";
    start(true, {"QRX_X25_LINKS=" + links, "QRX_X25_PCAP=" + pcap});
    initAccepted();

    unsigned char key[16], storage[8], operand[16], sent[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(0x21 + i);
    tpz_storage_key(storage);
    tpz_key_transform_operand(operand);
    fjkst1(operand, storage, key, sent);
    command(GPA_CMD_LOGIN, "BANKDEFFA",
            {{GPA_OFF_LOGIN_SEQ, "0042"}, {GPA_OFF_LOGIN_KEY, std::string(reinterpret_cast<char*>(sent), 16)}});
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "APDU 6 ") >= 1; }, 90s))
        << sim.output() << running.diagnosis();
    // The data PDU as it crossed the line, in EBCDIC.
    std::string head(27, 0);
    mematoe(head.data(), "{1:L02BANKDEFFAXXX}{4:{501:", 27);
    std::string captured;
    ASSERT_TRUE(waitUntil(
        [&] {
            captured = slurp(pcap);
            return captured.find(head) != std::string::npos;
        },
        10s));
    std::string pdu = captured.substr(captured.find(head), 102);
    memetoa(pdu.data(), pdu.data(), pdu.size());
    EXPECT_EQ(pdu.substr(27 + 64), "}{110:001}}");
    const std::string f501 = pdu.substr(27, 64);
    EXPECT_EQ(f501.substr(8, 4), "0042");
    EXPECT_EQ(f501.substr(12, 4), "0000");
    char copy[64] = {}, mac[9] = {};
    std::memcpy(copy, f501.data(), 12);
    fjkmaca3(reinterpret_cast<const char*>(key), 16, copy, 12, mac);
    EXPECT_EQ(f501.substr(32, 8), std::string(mac, 8));
    // Its stored copy is a message of the LT's queue.
    EXPECT_NE(running.diagnosis().find("QRX9901I"), std::string::npos);

    command(GPA_CMD_TERMINATE);
    int code = -1;
    ASSERT_TRUE(exits(&code, 90s));
    EXPECT_EQ(code, 0);
}

}  // namespace
