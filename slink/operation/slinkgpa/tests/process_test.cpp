// slinkgpa as a process of a running instance (queue management, ZOV
// database, daemon), driven by the test on the GPA command pipe as the
// operating GUI drives it. The engine it starts is the stand-in stubengine
// (the test reads the engine's pipes itself), or the real slengine against
// the simulated network. Also gpastopc.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gpanetwork.h"
#include "rdx/connection.h"
#include "rdx/statement.h"

namespace {

using namespace gpatest;

// Messages sent as the log server counts them (counter 1 of the day rows in
// the control database); -1 when they cannot be read.
int32_t sentCounter() {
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
std::vector<std::string> messageLog() {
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

bool hasRow(const std::vector<std::string>& rows, const std::string& row) {
    for (const auto& r : rows)
        if (r == row) return true;
    return false;
}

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

// slinkgpa with the stand-in engine, whose side the test plays on the
// engine's pipes: the records slinkgpa writes are read and taken (their
// windows given back), and the network's answers and the engine's
// indications are written as the engine writes them (EBCDIC).
class GpaEngineSide : public GpaProcess {
protected:
    // The next record slinkgpa wrote to the engine: its text in ASCII; the
    // record's window is given back.
    std::string taken(fjkdint_s* r = nullptr) {
        fjkdint_s got{};
        if (!waitUntil([&] { return q_read_pipe(&gpaMsg, &got, FJK_DINT_SIZE) == 0; }, 30s)) return "";
        std::string text(got.data, static_cast<size_t>(got.data_len - 4));
        memetoa(text.data(), text.data(), text.size());
        memetoa(got.name1, got.name1, 20);
        memetoa(got.name2, got.name2, 20);
        if (r) *r = got;
        fjkdint_s ack{};
        ack.buf_len = FJK_DINT_SIZE;
        ack.ack_flags = 1;
        EXPECT_EQ(q_write_pipe(&aevcCmd, &ack, FJK_DINT_SIZE), 0);
        return text;
    }
    void toProcess(fjkdint_s& r) { ASSERT_EQ(q_write_pipe(&aevcMsg, &r, FJK_DINT_SIZE), 0); }
    // An indication without status code: sub-kind, and the name at its place.
    void indicate(uint8_t sub, const std::string& name = "", int at = 9, const std::string& name2 = "") {
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        r.kind_flags = 4;
        r.data[0] = static_cast<char>(sub);
        int length = 1;
        if (!name.empty()) {
            mematoe(r.data + at, name.data(), 20);
            length = at + 20;
        }
        if (!name2.empty()) mematoe(r.name2, name2.data(), 20);
        r.data_len = static_cast<int16_t>(length + 4);
        toProcess(r);
    }
    // A PDU of the network for the entry of name2.
    void pdu(const std::string& text, const std::string& name2 = "") {
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        r.kind_flags = 2;
        mematoe(r.data, text.data(), text.size());
        r.data_len = static_cast<int16_t>(text.size() + 4);
        if (!name2.empty()) mematoe(r.name2, name2.data(), 20);
        toProcess(r);
    }
    // The MAC of an answer over the 32 characters at from, under key.
    static void sign(std::string& t, size_t from, const unsigned char* key) {
        char copy[64] = {}, mac[9] = {};
        std::memcpy(copy, t.data() + from, 32);
        fjkmaca3(reinterpret_cast<const char*>(key), 16, copy, 32, mac);
        t.replace(from + 32, 8, mac, 8);
    }
    std::string name20(int entry) {
        const auto* e = reinterpret_cast<const lttentry_s*>(reinterpret_cast<const char*>(table()) + 159) + entry;
        return std::string(e->lt_name, 20);
    }
    const lttentry_s& entryAt(int entry) {
        return reinterpret_cast<const lttentry_s*>(reinterpret_cast<const char*>(table()) + 159)[entry];
    }
    size_t seen(const std::string& id) { return count(running.diagnosis(), id); }
};

// The link is suspended while a message waits for its acknowledgement and
// stays away longer than the answer time: nothing is aborted. Re-established,
// the message's answer time starts afresh, and without an acknowledgement it
// ends the entry as before (9974).
TEST_F(GpaEngineSide, ASuspendedLinkAbortsNothingAndTheResumptionRestartsTheAnswerTimes) {
    const unsigned char bilateral[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                         0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    ASSERT_EQ(storeBilateralKey("BANKDEFF", "BANKUS33", bilateral), "");
    const int16_t answerTime = 2;
    std::memcpy(init + GPA_OFF_INIT_ACKTIME, &answerTime, 2);
    start();
    initAccepted();
    unsigned char key[16], storage[8], operand[16], sent[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(0x21 + i);
    tpz_storage_key(storage);
    tpz_key_transform_operand(operand);
    fjkst1(operand, storage, key, sent);
    const std::string wrapped(reinterpret_cast<char*>(sent), 16);

    // Login: the connection and the LT's association are confirmed.
    command(GPA_CMD_LOGIN, "BANKDEFFA", {{GPA_OFF_LOGIN_SEQ, "0042"}, {GPA_OFF_LOGIN_KEY, wrapped}});
    fjkdint_s r{};
    ASSERT_EQ(taken(&r).substr(0, 6), "{1:L02") << running.diagnosis();
    const std::string conn(r.name1, 20);
    indicate(5, conn);
    std::string answer(130, ' ');
    answer.replace(0, 15, "{1:A22BANKDEFFA");
    answer.replace(39, 4, "0043");
    answer.replace(97, 4, "0001");
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char today[16];
    std::snprintf(today, sizeof today, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
    answer.replace(107, 6, today);
    answer.replace(123, 3, "005");
    sign(answer, 27, key);
    pdu(answer);
    ASSERT_TRUE(waitUntil([&] { return entryAt(0).lsst[L_OPEN] == 1; }, 30s)) << running.diagnosis();
    indicate(5, name20(0));
    ASSERT_TRUE(waitUntil([&] { return entryAt(0).recovery_words[2] == 1; }, 30s)) << describe(entryAt(0));

    // Select of the FIN application.
    int32_t window = 5;
    command(GPA_CMD_SELECT, "BANKDEFFA",
            {{GPA_OFF_SELECT_AP, "FIN"}, {GPA_OFF_SELECT_SEQ, "0043"},
             {GPA_OFF_SELECT_WINDOW, std::string(reinterpret_cast<char*>(&window), 4)},
             {GPA_OFF_SELECT_STATE, "YNY"}, {GPA_OFF_SELECT_KEY, wrapped}});
    ASSERT_EQ(taken().substr(0, 6), "{1:A03") << running.diagnosis();
    indicate(0xFF, "", 9, name20(0));
    std::string selected(160, ' ');
    selected.replace(0, 15, "{1:A23BANKDEFFA");
    selected.replace(22, 6, "000001");
    selected[37] = 'F';
    selected.replace(56, 4, "0044");
    selected.replace(114, 4, "0002");
    selected.replace(140, 3, "003");
    selected.replace(149, 2, "YN");
    selected[157] = 'N';
    sign(selected, 44, key);
    pdu(selected + "{4:{333:2612171707BANKDEFFAXXX0002000000000000}}");
    ASSERT_TRUE(waitUntil([&] { return entryAt(1).lsst[L_OPEN] == 1; }, 30s)) << running.diagnosis();
    indicate(5, name20(1));
    ASSERT_TRUE(waitUntil([&] { return entryAt(1).recovery_words[2] == 1; }, 30s)) << describe(entryAt(1));

    // A message goes out and waits for its acknowledgement.
    qmgtrun::Client client;
    ASSERT_EQ(client.run("open qmgtclnt"), "open rc=0");
    ASSERT_EQ(qmgtrun::field(client.run("attach T1"), "rc"), "0");
    const std::string put = client.request(
        "T1", QMGT_PUT,
        {{"queues", "SWIN"},
         {"text", "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\\n:20:REF1\\n-}"}});
    ASSERT_EQ(qmgtrun::field(put, "rc"), "0") << put;
    const std::string message = taken();
    ASSERT_EQ(message.substr(0, 6), "{1:F01") << running.diagnosis();
    indicate(0xFF, "", 9, name20(1));
    ASSERT_EQ(entryAt(1).isno, 1);

    // The link is suspended and stays away longer than the answer time.
    indicate(2);
    ASSERT_TRUE(waitUntil([&] { return seen("QRX9960") == 1; }, 30s)) << running.diagnosis();
    std::this_thread::sleep_for(std::chrono::seconds(answerTime + 2));
    EXPECT_EQ(seen("QRX9974"), 0u) << running.diagnosis();
    EXPECT_EQ(entryAt(1).lsst[L_OPEN], 1) << describe(entryAt(1));
    EXPECT_EQ(entryAt(1).lsst[L_ABORT_REQ], 0) << describe(entryAt(1));

    // The associations confirm, the link resumes and the entries are
    // re-established.
    indicate(5, name20(0));
    indicate(5, name20(1));
    ASSERT_TRUE(waitUntil([&] { return seen("QRX9961") == 1; }, 30s)) << running.diagnosis();
    indicate(3, conn, 1);
    ASSERT_TRUE(waitUntil([&] { return seen("QRX9962") == 1; }, 30s)) << running.diagnosis();
    indicate(3, name20(0), 1);
    indicate(3, name20(1), 1);
    ASSERT_TRUE(waitUntil([&] { return entryAt(1).recovery_words[2] == 1; }, 30s)) << describe(entryAt(1));
    EXPECT_EQ(seen("QRX9974"), 0u) << running.diagnosis();
    EXPECT_EQ(entryAt(1).lsst[L_OPEN], 1);

    // No acknowledgement comes within the fresh answer time.
    ASSERT_TRUE(waitUntil([&] { return seen("QRX9974") == 1; }, 30s)) << running.diagnosis();
    EXPECT_TRUE(waitUntil([&] { return entryAt(1).lsst[L_OPEN] == 0; }, 10s)) << describe(entryAt(1));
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


// A FIN message end to end, through the daemon's slinkgpa, slengine, the
// X.25 stand-in and the simulated network: login, select (field 333 gives
// ISN 000000), a message of the FIN application's send queue goes out as ISN
// 000001 with its checksum and its MAC under the bilateral key, its stored
// copy waits in use with the PDE trailer; the network's acknowledgement puts
// its text into the ack field, takes the PDE off, sets key1 and routes the
// message on. Then an output message of the network is stored from the
// receive queue and acknowledged.
TEST_F(GpaNetwork, AMessageGoesOutAcknowledgedAndRoutedOnAndAnOutputMessageComesIn) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    select();
    EXPECT_EQ(std::string(entries[1].nisn, 6), "000000");
    EXPECT_EQ(std::string(entries[1].nosn, 6), "000000");

    const std::string put = putMessage("REF1");
    ASSERT_EQ(qmgtrun::field(put, "rc"), "0") << put;
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "INPUT ") >= 1; }, 30s))
        << describe(entries[1]) << sim.output() << running.diagnosis();
    EXPECT_EQ(line("INPUT "), "lt=BANKDEFFAXXX isn=000001 chk=ok mac=ok") << sim.output();
    const std::string got = line("GOT 01 ");
    EXPECT_EQ(got.substr(22, 6), "000001") << got;
    EXPECT_EQ(got.find("{PDE:"), std::string::npos) << got;

    // The stored copy waits in its queue, in use, with the PDE trailer of the
    // header it went out with.
    const std::string held = client.request("T1", QMGT_READNEXT, {{"queues", "SWIN"}});
    ASSERT_EQ(qmgtrun::field(held, "rc"), "4") << held;
    EXPECT_EQ(qmgtrun::field(held, "reason"), "116") << held;
    const std::string trailers = qmgtrun::field(held, "block5");
    const size_t pde = trailers.find("{PDE:");
    ASSERT_NE(pde, std::string::npos) << held;
    ASSERT_NE(trailers.find('}', pde), std::string::npos) << held;
    EXPECT_EQ(trailers.find('}', pde) + 1 - pde, 38u) << held;
    EXPECT_EQ(trailers.substr(pde + 15, 22), "BANKDEFFAXXX0002000001") << held;
    EXPECT_EQ(entries[1].isno, 1);

    sim.send("send 21");
    const std::string routed = routedOn("USERIN", "key1", "000001");
    ASSERT_EQ(qmgtrun::field(routed, "rc"), "0");
    const std::string ack = qmgtrun::field(routed, "ack");
    EXPECT_EQ(ack.substr(0, 29), "{1:F21BANKDEFFAXXX0002000001}") << routed;
    EXPECT_NE(ack.find("{451:0}}"), std::string::npos) << routed;
    EXPECT_EQ(qmgtrun::field(routed, "block5").find("{PDE:"), std::string::npos) << routed;
    EXPECT_NE(qmgtrun::field(routed, "block5").find("{MAC:"), std::string::npos) << routed;
    EXPECT_TRUE(waitUntil([&] { return entries[1].isno == 0; }, 10s)) << describe(entries[1]);
    // The login, the select and the message, each counted once.
    EXPECT_EQ(sentCounter(), 3);
    // Each record sent and received is in the message log, read there as
    // the message it is.
    const std::vector<std::string> logged = messageLog();
    EXPECT_TRUE(hasRow(logged, "{1:L02 ")) << ::testing::PrintToString(logged);
    EXPECT_TRUE(hasRow(logged, "{1:A03 000001")) << ::testing::PrintToString(logged);
    EXPECT_TRUE(hasRow(logged, "{1:F01 000001")) << ::testing::PrintToString(logged);
    EXPECT_TRUE(hasRow(logged, "{1:F21 000001")) << ::testing::PrintToString(logged);

    // An output message of the network: stored with its OSN in key2 from
    // the receive queue (whose rules route it on to ROUTER) and acknowledged.
    sim.send("send 01");
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 21 ") >= 1; }, 30s))
        << describe(entries[1]) << sim.output() << running.diagnosis();
    const std::string answer = line("GOT 21 ");
    EXPECT_EQ(answer.size(), 56u) << answer;
    EXPECT_EQ(answer.substr(0, 29), "{1:F21BANKDEFFAXXX0002000001}") << answer;
    EXPECT_EQ(answer.substr(answer.size() - 8), "{451:0}}") << answer;
    const std::string stored = routedOn("ROUTER", "key2", "000001");
    ASSERT_EQ(qmgtrun::field(stored, "rc"), "0");
    EXPECT_EQ(std::string(entries[1].nosn, 6), "000001");
    terminate();
}

// The network drops the connection while a message waits for its
// acknowledgement: after the delay the LT logs in again with the recovery
// login (fields 329 and 330, the recovery counter one higher), the FIN
// application is selected again with field 330, and the replay sends the
// unacknowledged message again, numbered from the network's ISN, without
// its PDE; acknowledged, it is routed on once.
TEST_F(GpaNetwork, AfterADroppedConnectionTheRecoveryReplaysTheUnacknowledgedMessage) {
    const int32_t retries = 3, delay = 2, maxdelay = 10;
    std::memcpy(init + GPA_OFF_INIT_RETRIES, &retries, 4);
    std::memcpy(init + GPA_OFF_INIT_DELAY, &delay, 4);
    std::memcpy(init + GPA_OFF_INIT_MAXDELAY, &maxdelay, 4);
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    select();
    const std::string put = putMessage("REF7");
    ASSERT_EQ(qmgtrun::field(put, "rc"), "0") << put;
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "INPUT ") >= 1; }, 30s))
        << describe(entries[1]) << sim.output() << running.diagnosis();

    sim.send("drop");
    // The LT: its select was ISN 000001 of its session, which the network got.
    const std::string again = answered("02", 2, "22 f330=0001000001000001000000000000" "0", 0);
    EXPECT_EQ(again.size() + 4, 148u) << again;
    EXPECT_NE(again.find("{329:Y}{330:"), std::string::npos) << again;
    EXPECT_EQ(again.substr(27 + 12, 4), "0001") << again;
    const std::string diagnosis = running.diagnosis();
    EXPECT_NE(diagnosis.find("QRX9996"), std::string::npos) << diagnosis;
    EXPECT_NE(diagnosis.find("QRX9997"), std::string::npos) << diagnosis;
    // The FIN application: the network got none of its messages.
    const std::string reselect = answered("03", 2, "23 f330=0002000000000000000000000000" "0", 1);
    EXPECT_NE(reselect.find("{330:"), std::string::npos) << reselect;
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "INPUT ") >= 2; }, 30s))
        << describe(entries[1]) << sim.output() << running.diagnosis();
    EXPECT_EQ(line("INPUT ", 2), "lt=BANKDEFFAXXX isn=000001 chk=ok mac=ok") << sim.output();
    const std::string resent = line("GOT 01 ", 2);
    EXPECT_NE(resent.find(":20:REF7"), std::string::npos) << resent;
    EXPECT_EQ(resent.find("{PDE:"), std::string::npos) << resent;

    sim.send("send 21");
    const std::string routed = routedOn("USERIN", "key1", "000001");
    ASSERT_EQ(qmgtrun::field(routed, "rc"), "0");
    EXPECT_EQ(qmgtrun::field(client.request("T1", QMGT_STATUS, {{"queues", "USERIN"}}), "count"), "1");
    EXPECT_EQ(diagnosis.find("QRX9999"), std::string::npos) << diagnosis;
    terminate();
}

// slinkgpa and slengine killed while one message is acknowledged and
// another waits for its acknowledgement: started again, INIT, LOGIN and
// SELECT go on from the network's field 333; the held message is free again
// (its requester attached anew) and goes out once more, marked a possible
// duplicate by its PDE trailer; each message is routed on once.
TEST_F(GpaNetwork, KilledInMidTrafficAndStartedAgainNoMessageIsLostOrRoutedTwice) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    select();
    ASSERT_EQ(qmgtrun::field(putMessage("REF1"), "rc"), "0");
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "INPUT ") >= 1; }, 30s)) << sim.output();
    sim.send("send 21");
    ASSERT_EQ(qmgtrun::field(routedOn("USERIN", "key1", "000001"), "rc"), "0");
    ASSERT_EQ(qmgtrun::field(putMessage("REF2"), "rc"), "0");
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "INPUT ") >= 2; }, 30s)) << sim.output();

    const pid_t engine = table()->engine_pid;
    kill(engine, SIGKILL);
    gpa.kill(SIGKILL);
    int code = 0;
    ASSERT_TRUE(exits(&code, 10s));
    // Its parent gone, the engine may be left to this process to reap.
    ASSERT_TRUE(waitUntil(
        [&] {
            waitpid(engine, nullptr, WNOHANG);
            const std::string stat = slurp("/proc/" + std::to_string(engine) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        },
        10s));
    ASSERT_TRUE(sim.waitForOutput("CLOSED", 30s)) << sim.output();

    const std::string links = inst.root() + "/x25links";
    start(true, {"QRX_X25_LINKS=" + links});
    initAccepted();
    ltthead_s* h = table();
    ASSERT_NE(h, nullptr);
    entries = reinterpret_cast<const lttentry_s*>(reinterpret_cast<const char*>(h) + 159);
    login("0044", 2);
    select("0045", 2, "23 isn333=000002 osn333=000000");
    EXPECT_EQ(std::string(entries[1].nisn, 6), "000002");

    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "INPUT ") >= 3; }, 60s))
        << describe(entries[1]) << sim.output() << running.diagnosis();
    EXPECT_EQ(line("INPUT ", 3), "lt=BANKDEFFAXXX isn=000003 chk=ok mac=ok") << sim.output();
    const std::string again = line("GOT 01 ", 3);
    EXPECT_NE(again.find(":20:REF2"), std::string::npos) << again;
    EXPECT_NE(again.find("{PDE:"), std::string::npos) << again;
    sim.send("send 21");
    ASSERT_EQ(qmgtrun::field(routedOn("USERIN", "key1", "000003"), "rc"), "0");
    EXPECT_EQ(qmgtrun::field(client.request("T1", QMGT_STATUS, {{"queues", "USERIN"}}), "count"), "2");
    EXPECT_EQ(qmgtrun::field(client.request("T1", QMGT_STATUS, {{"queues", "SWIN"}}), "count"), "0");
    terminate();
}

// What the network gets wrong or refuses: a select refused with S34 (the
// network proposes a secure select) shows and keeps the proposed numbers; an
// output message without its checksum is acknowledged negatively and still
// authenticated; an acknowledged message that left its queue meanwhile is
// reported (9973) in the diagnosis log and the message log.
TEST_F(GpaNetwork, ARefusedSelectAMissingChecksumAndAVanishedMessageAreReported) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    int32_t window = 5;
    command(GPA_CMD_SELECT, "BANKDEFFA",
            {{GPA_OFF_SELECT_AP, "FIN"}, {GPA_OFF_SELECT_SEQ, "0043"},
             {GPA_OFF_SELECT_WINDOW, std::string(reinterpret_cast<char*>(&window), 4)},
             {GPA_OFF_SELECT_STATE, "YNY"}, {GPA_OFF_SELECT_KEY, wrapped}});
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 03 ") >= 1; }, 90s)) << sim.output();
    sim.send("send 43 reason=S34 whl=07 kernel=3 icc=123456");
    ASSERT_TRUE(waitUntil([&] { return running.diagnosis().find("QRX9995") != std::string::npos; }, 30s))
        << sim.output() << running.diagnosis();
    const std::string diagnosis = running.diagnosis();
    const std::string proposed = diagnosis.substr(diagnosis.find("QRX9995"), 80);
    EXPECT_NE(proposed.find("07"), std::string::npos) << proposed;
    EXPECT_NE(proposed.find("123456"), std::string::npos) << proposed;
    EXPECT_NE(diagnosis.find("QRX9923"), std::string::npos) << diagnosis;
    EXPECT_EQ(std::string(entries[1].whl, 2), "07");
    EXPECT_EQ(std::string(entries[1].icc_set, 6), "123456");
    EXPECT_EQ(entries[1].lsst[L_OPEN], 0);

    select("0044", 2);
    sim.send("send 01 chk=none");
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 21 ") >= 1; }, 30s))
        << describe(entries[1]) << sim.output() << running.diagnosis();
    const std::string negative = line("GOT 21 ");
    EXPECT_EQ(negative.size() + 4, 69u) << negative;
    EXPECT_EQ(negative.substr(negative.size() - 17), "{451:1}{405:Y01}}") << negative;
    EXPECT_NE(running.diagnosis().find("QRX9987"), std::string::npos) << running.diagnosis();
    const std::string stored = routedOn("ROUTER", "key2", "000001");
    ASSERT_EQ(qmgtrun::field(stored, "rc"), "0");
    const std::string ack = qmgtrun::field(stored, "ack");
    EXPECT_EQ(ack.find("QRX9987"), std::string::npos) << "the authentication's result, not the checksum's: " << ack;
    EXPECT_NE(ack.find("QRX"), std::string::npos) << stored;

    ASSERT_EQ(qmgtrun::field(putMessage("REF9"), "rc"), "0");
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "INPUT ") >= 1; }, 30s)) << sim.output();
    {
        rdx::Connection db;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &db), 0);
        ASSERT_EQ(rdx::Statement(db, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE LIKE 'SWIN%'").execute(), 0);
        ASSERT_EQ(db.commit(), 0);
        db.close();
    }
    sim.send("send 21");
    ASSERT_TRUE(waitUntil([&] { return running.diagnosis().find("QRX9973") != std::string::npos; }, 30s))
        << sim.output() << running.diagnosis();
    EXPECT_TRUE(waitUntil([&] { return entries[1].isno == 0; }, 10s)) << describe(entries[1]);
    bool logged = false;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& row : messageLog())
                if (row.rfind("QRX997", 0) == 0) logged = true;
            return logged;
        },
        10s))
        << ::testing::PrintToString(messageLog());
    terminate();
}

// The network leaves associations without their confirmation: the engine's
// answer time runs out and is logged with its text (its catalogue has it).
class AnswerTimes : public GpaNetwork {
protected:
    // The engine's answer time of an association at 3 seconds instead of 10:
    // the tests see it pass, the network's answers of the login come at once.
    void startLinked() { GpaNetwork::startLinked({"QRX_ENGINE_ANSWER_SECONDS=3"}); }
    bool logged(const char* text) {
        return waitUntil([&] { return running.diagnosis().find(text) != std::string::npos; }, 60s);
    }
    void expectNoMissingText() {
        EXPECT_EQ(running.diagnosis().find("not found in catalog"), std::string::npos) << running.diagnosis();
    }
};

// The application control association of the LT opens after the login
// answer; without its confirmation it times out.
TEST_F(AnswerTimes, OfTheApplicationControlAssociation) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    sim.send("hold 2");
    command(GPA_CMD_LOGIN, "BANKDEFFA", {{GPA_OFF_LOGIN_SEQ, "0042"}, {GPA_OFF_LOGIN_KEY, wrapped}});
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 02 ") >= 1; }, 90s)) << sim.output();
    sim.send("key " + keyHex);
    sim.send("send 22");
    ASSERT_TRUE(sim.waitForOutput("HELD 1", 60s)) << sim.output();
    EXPECT_TRUE(logged("QRX5546W: The answer time of an application control association has passed."))
        << sim.output() << running.diagnosis();
    expectNoMissingText();
    terminate();
}

// The LT logs out: its associations close, and the close of the LT control
// association is left unconfirmed.
TEST_F(AnswerTimes, OfTheLtControlAssociation) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    command(GPA_CMD_LOGOUT, "BANKDEFFA");
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 06 ") >= 1; }, 90s))
        << describe(entries[0]) << sim.output() << running.diagnosis();
    sim.send("hold 2");
    sim.send("send 26");
    ASSERT_TRUE(sim.waitForOutput("HELD 4", 60s)) << sim.output();
    EXPECT_TRUE(logged("QRX5545W: The answer time of the LT control association has passed."))
        << sim.output() << running.diagnosis();
    expectNoMissingText();
    terminate();
}

// The FIN association opens for the first message after the select.
TEST_F(AnswerTimes, OfTheFinAssociation) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    int32_t window = 5;
    command(GPA_CMD_SELECT, "BANKDEFFA",
            {{GPA_OFF_SELECT_AP, "FIN"}, {GPA_OFF_SELECT_SEQ, "0043"},
             {GPA_OFF_SELECT_WINDOW, std::string(reinterpret_cast<char*>(&window), 4)},
             {GPA_OFF_SELECT_STATE, "YNY"}, {GPA_OFF_SELECT_KEY, wrapped}});
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 03 ") >= 1; }, 90s)) << sim.output();
    sim.send("hold");
    sim.send("key " + keyHex);
    sim.send("send 23 isn333=000000 osn333=000000");
    ASSERT_TRUE(sim.waitForOutput("HELD 1", 60s)) << sim.output();
    EXPECT_TRUE(logged("QRX5547W: The answer time of a FIN association has passed."))
        << sim.output() << running.diagnosis();
    expectNoMissingText();
    terminate();
}

// The ground with an alarm on SWIN whose event semaphore is the queue's
// arrival event.
class GpaArrival : public GpaNetwork {
protected:
    GpaArrival() { sendQueueAlarm = true; }
    std::string tracePath() const { return inst.logDir() + "/SLINKGPA.DAT"; }
    // The idle waits, GETNEXTs and engine acknowledgements of the message
    // process's trace from byte from on, in the order written: "wait <what
    // woke it> after N ms", "GETNEXT <queue> rc=N", "ack <record kind>".
    std::vector<std::string> cycleTrace(size_t from) const {
        const std::string t = slurp(tracePath());
        std::vector<std::pair<size_t, std::string>> found;
        for (const auto& [label, as] : std::vector<std::pair<std::string, std::string>>{
                 {"idle wait", "wait "}, {"qmgt GETNEXT", "GETNEXT "}, {"engine ack", "ack "}, {"arrival event", "watch "}}) {
            for (size_t at = t.find(label, from); at != std::string::npos; at = t.find(label, at + 1)) {
                const size_t d = at + label.size();
                int32_t n = 0;
                if (d + 4 > t.size()) break;
                std::memcpy(&n, t.data() + d, 4);
                if (n > 0 && d + 4 + static_cast<size_t>(n) <= t.size()) found.push_back({at, as + t.substr(d + 4, n)});
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> events;
        for (auto& f : found) events.push_back(f.second);
        return events;
    }
    static size_t waitsEndedBy(const std::vector<std::string>& events, const std::string& what) {
        size_t n = 0;
        for (const std::string& e : events) n += e.rfind("wait " + what, 0) == 0;
        return n;
    }
};

// 300 messages put at once into the open LT's send queue, the network
// acknowledging each at once: every one goes out once with a correct
// checksum and MAC, is acknowledged once and routed on once. The engine's
// main loop does not wait while a layer has work pending, so the 300 take
// seconds; a wait that ran out per message made it two minutes.
TEST_F(GpaArrival, ThreeHundredMessagesPutAtOnceAreAllAcknowledgedAndRoutedOnOnce) {
    constexpr size_t kMessages = 300;
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    select();
    sim.send("autoack on");
    for (size_t i = 0; i < kMessages; ++i)
        ASSERT_EQ(qmgtrun::field(putMessage("BULK" + std::to_string(i)), "rc"), "0") << i;
    auto in = [&](const char* queue) {
        return std::atol(qmgtrun::field(client.request("T1", QMGT_STATUS, {{"queues", queue}}), "count").c_str());
    };
    ASSERT_TRUE(waitUntil([&] { return in("USERIN") == static_cast<long>(kMessages); }, 240s))
        << "routed on: " << in("USERIN") << " " << describe(entries[1]) << running.diagnosis();
    std::string o;
    ASSERT_TRUE(waitUntil([&] { return count(o = sim.output(), "SENT 21 ") >= kMessages; }, 30s));
    EXPECT_EQ(count(o, "INPUT "), kMessages);
    EXPECT_EQ(count(o, "SENT 21 "), kMessages);
    EXPECT_EQ(count(o, " chk=ok mac=ok"), kMessages);
    std::set<std::string> isns, references;
    for (size_t at = o.find("INPUT "); at != std::string::npos; at = o.find("INPUT ", at + 1))
        isns.insert(o.substr(o.find("isn=", at) + 4, 6));
    for (size_t at = o.find("GOT 01 "); at != std::string::npos; at = o.find("GOT 01 ", at + 1)) {
        const size_t ref = o.find(":20:", at);
        references.insert(o.substr(ref, o.find('.', ref) - ref));
    }
    EXPECT_EQ(isns.size(), kMessages) << "an ISN went out twice";
    EXPECT_EQ(references.size(), kMessages) << "a message went out twice";
    EXPECT_EQ(in("SWIN"), 0);
    EXPECT_TRUE(waitUntil([&] { return entries[1].isno == 0; }, 10s)) << describe(entries[1]);
    terminate();
}

// With the trace on, a message put into the send queue of an idle open LT is
// taken in the cycle that its arrival woke, without an idle wait to its end
// between; and every acknowledgement record of the engine is read in a cycle
// that its semaphore woke (or at once), never after a wait that ran out.
TEST_F(GpaArrival, APutWakesTheIdleMessageProcessAndTheEnginesRecordsWakeItToo) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    ASSERT_EQ(qmgtrun::field(client.run("log-level 3"), "rc"), "0");
    login();
    select();
    sim.send("autoack on");
    // Idle: its waits run out (the log level is read again every 41 cycles).
    size_t from = slurp(tracePath()).size();
    ASSERT_TRUE(waitUntil([&] { return waitsEndedBy(cycleTrace(from), "time-out") >= 2; }, 60s))
        << describe(entries[1]);
    // The arrival event of SWIN is watched.
    const std::vector<std::string> start = cycleTrace(0);
    EXPECT_NE(std::find_if(start.begin(), start.end(), [](const std::string& e) { return e.rfind("watch SWIN ", 0) == 0; }),
              start.end());
    from = slurp(tracePath()).size();
    ASSERT_EQ(qmgtrun::field(putMessage("WOKEN"), "rc"), "0");
    ASSERT_EQ(qmgtrun::field(routedOn("USERIN", "key1", "000001"), "rc"), "0");

    const std::vector<std::string> events = cycleTrace(from);
    std::string all;
    for (const std::string& e : events) all += e + "\n";
    size_t taken = events.size();
    for (size_t i = 0; i < events.size() && taken == events.size(); ++i)
        if (events[i] == "GETNEXT SWIN rc=0") taken = i;
    ASSERT_LT(taken, events.size()) << all;
    std::string before;
    for (size_t i = 0; i < taken; ++i)
        if (events[i].rfind("wait ", 0) == 0) before = events[i];
    EXPECT_EQ(before.rfind("wait arrival SWIN after ", 0), 0u) << all;
    size_t acks = 0;
    for (size_t i = taken; i < events.size(); ++i) {
        if (events[i] != "ack message") continue;
        ++acks;
        std::string wait;
        for (size_t j = taken; j < i; ++j)
            if (events[j].rfind("wait ", 0) == 0) wait = events[j];
        EXPECT_EQ(wait.rfind("wait time-out", 0), std::string::npos) << i << "\n" << all;
    }
    EXPECT_GE(acks, 1u) << all;
    EXPECT_GE(waitsEndedBy(events, "AEVC_OSI_"), 1u) << "the engine's records wake the process\n" << all;
    terminate();
}

}  // namespace
