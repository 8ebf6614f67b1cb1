// slinkgpa with the stand-in engine in a running instance, the test playing
// the engine's side on its pipes: a suspended link and its resumption. The
// file runs as one test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "gpanetwork.h"

namespace {

using namespace gpatest;

// slinkgpa with the stand-in engine, whose side the test plays on the
// engine's pipes: the records slinkgpa writes are read and taken (their
// windows given back), and the network's answers and the engine's
// indications are written as the engine writes them (EBCDIC).
class GpaEngineSide : public GpaProcess {
protected:
    // The put into SWIN wakes the message process by the queue's arrival
    // event, instead of waiting for the queue's turn after its skips.
    GpaEngineSide() { sendQueueAlarm = true; }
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
    char today[32];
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

    // The link is suspended and stays away longer than the answer time: a
    // second past its latest end (it counts whole seconds from the message's
    // start, which came before the suspension).
    indicate(2);
    ASSERT_TRUE(waitUntil([&] { return seen("QRX9960") == 1; }, 30s)) << running.diagnosis();
    std::this_thread::sleep_for(std::chrono::seconds(answerTime + 1));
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

}  // namespace
