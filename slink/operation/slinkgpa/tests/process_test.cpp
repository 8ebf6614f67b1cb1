// slinkgpa as a process of a running instance (queue management, ZOV
// database, daemon), driven by the test on the GPA command pipe as the
// operating GUI drives it. The engine it starts is the stand-in stubengine
// (the test reads the engine's pipes itself), or the real slengine against
// the simulated network. Also gpastopc. The tests of a suite share the
// instance, so the file runs as one test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gpanetwork.h"

namespace {

using namespace gpatest;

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
    // The stop byte ends the engine. One that ends after the message process
    // is left to this process to reap.
    EXPECT_TRUE(waitUntil(
        [&] {
            waitpid(engine, nullptr, WNOHANG);
            return kill(engine, 0) != 0;
        },
        10s));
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
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 20 * std::chrono::milliseconds(kSecondMs));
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
    // It has ended: an answer it wrote would be in the pipe now.
    gret a{};
    int16_t block = 0;
    EXPECT_FALSE(answer(&a, &block, 0ms));
    EXPECT_EQ(ltt.open(object("gpasegltt").c_str()), nullptr);
    EXPECT_EQ(ring.open(object("gpasegmsg").c_str()), nullptr);
}

// Waiting for INIT, the process is woken by the command's write: the INIT
// is taken at once, not at the next look after 2 seconds. Its seconds are
// long enough here for a look every 2 of them to show, and the bound is one
// of them; the dropped LOGIN puts the process back into its wait before the
// INIT is written.
TEST_F(GpaProcess, BeforeInitTheProcessTakesTheInitAtOnce) {
    secondMs = 250;
    start();
    command(GPA_CMD_LOGIN, "BANKDEFFA");
    ASSERT_TRUE(waitUntil([&] { return cmdPipe.queuedTypes().empty(); }, 30s)) << running.diagnosis();
    ASSERT_EQ(table(), nullptr);
    const auto sent = std::chrono::steady_clock::now();
    command(init, sizeof init);
    // INIT makes the LT table first, before the engine's start.
    ASSERT_TRUE(waitUntil([&] { return table() != nullptr; }, 30s)) << running.diagnosis();
    const auto taken = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(taken, std::chrono::milliseconds(secondMs)) << std::chrono::duration_cast<std::chrono::milliseconds>(taken).count() << " ms";
    gret a{};
    int16_t block = 0;
    ASSERT_TRUE(answer(&a, &block, 60s)) << running.diagnosis();
    EXPECT_EQ(a.result, 0);
    command(GPA_CMD_TERMINATE);
    int code = -1;
    ASSERT_TRUE(exits(&code, 60s));
    EXPECT_EQ(code, 0);
}

// The operating GUI made the pipes and has ended: a GUI started later makes
// them anew under their names, and its INIT reaches the running process.
TEST_F(GpaProcess, PipesMadeAnewByALaterGuiReachTheRunningProcess) {
    start();
    initAccepted();
    for (auto [q, base] : {std::pair{&cmdPipe, "gpacmdpipe"}, {&retPipe, "gparetpipe"}}) {
        ASSERT_EQ(q->close(), 0) << base;
        ASSERT_EQ(q->QRXOSMessageQueue::msgget(object(base).c_str(), MSGQ_IPC_CREAT, "zibolsys"), 0) << base;
    }
    command(init, sizeof init);
    gret a{};
    int16_t block = 0;
    ASSERT_TRUE(answer(&a, &block, 60s)) << running.diagnosis();
    EXPECT_EQ(a.kind, 12) << "the answer to the new INIT";
    command(GPA_CMD_TERMINATE);
    int code = -1;
    ASSERT_TRUE(exits(&code, 60s));
    EXPECT_EQ(code, 0);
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
    // Five of its idle cycles later it still runs: an engine's end would end
    // it at its next cycle, as the abnormal end does.
    int code = -1;
    EXPECT_FALSE(exits(&code, 1s));
    command(GPA_CMD_TERMINATE);
    ASSERT_TRUE(exits(&code, 60s));
    EXPECT_EQ(code, 0);
}

// A login while the engine takes nothing (the stand-in reads no record): the
// record waits in the engine's pipe, and by then its copy is stored and
// routed, logged and counted as sent. No record reaches the engine that is
// not stored.
TEST_F(GpaProcess, ALoginIsStoredLoggedAndCountedBeforeItReachesTheEngine) {
    start();
    initAccepted();
    qmgtrun::Client client;
    ASSERT_EQ(client.run("open qmgtclnt"), "open rc=0");
    ASSERT_EQ(qmgtrun::field(client.run("attach T1"), "rc"), "0");
    const int32_t before = sentCounter();
    command(GPA_CMD_LOGIN, "BANKDEFFA", {{GPA_OFF_LOGIN_SEQ, "0042"}});
    fjkdint_s r{};
    ASSERT_TRUE(waitUntil([&] { return q_read_pipe(&gpaMsg, &r, FJK_DINT_SIZE) == 0; }, 30s)) << running.diagnosis();
    std::string sent(r.data, static_cast<size_t>(r.data_len - 4));
    memetoa(sent.data(), sent.data(), sent.size());
    ASSERT_EQ(sent.substr(0, 15), "{1:L02BANKDEFFA") << sent;
    // Nothing waited: the copy was there before the record, routed on from
    // the LT's queue by its rules.
    const std::string stored =
        client.request("T1", QMGT_READNEXT, {{"queues", "ROUTER"}, {"num:next", std::to_string(QMGT_RESET)}});
    ASSERT_EQ(qmgtrun::field(stored, "rc"), "0") << stored;
    EXPECT_EQ(qmgtrun::field(stored, "length"), std::to_string(sent.size())) << stored;
    EXPECT_TRUE(waitUntil([&] { return sentCounter() == before + 1; }, 10s)) << sentCounter();
    EXPECT_TRUE(waitUntil([&] { return hasRow(messageLog(), "{1:L02 "); }, 10s))
        << ::testing::PrintToString(messageLog());
    command(GPA_CMD_TERMINATE);
    int code = -1;
    ASSERT_TRUE(exits(&code, 60s));
    EXPECT_EQ(code, 0);
}

// The first login through the real engine, the X.25 adapter and the
// simulated network: its text as it crossed the line, with field 501's MAC.
TEST_F(GpaProcess, TheLoginGoesThroughTheEngineToTheNetworkWithItsMac) {
    const std::string links = startSimulator();
    ASSERT_FALSE(links.empty());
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
