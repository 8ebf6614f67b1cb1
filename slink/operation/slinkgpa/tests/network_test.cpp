// A FIN message's way through slinkgpa, the real slengine, the X.25
// stand-in and the simulated network of a running instance, which the tests
// share (the file runs as one test): its acknowledgement, the network's
// output messages, the recovery after a dropped connection or a kill, and
// what the network gets wrong.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "gpanetwork.h"
#include "rdx/connection.h"
#include "rdx/statement.h"

namespace {

using namespace gpatest;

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
    const int32_t retries = 3, delay = 1, maxdelay = 10;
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
    // Queue management frees the killed requester's name once its request
    // processor has seen it gone; an attach before that is refused.
    ASSERT_NO_FATAL_FAILURE(requestersGone({"SLINKGPA"}));

    const std::string links = inst.root() + "/x25links";
    start(true, {"QRX_X25_LINKS=" + links});
    initAccepted();
    ltthead_s* h = table();
    ASSERT_NE(h, nullptr);
    entries = reinterpret_cast<const lttentry_s*>(reinterpret_cast<const char*>(h) + 159);
    login("0044", 2);
    select("0045", 2, "23 isn333=000002 osn333=000000");
    // Field 333 sets the last ISN to 000002; the held message may already
    // have gone out behind it, as 000003, which the network then shows as
    // its third input (waited for below: its report may come a little later).
    const std::string nisn(entries[1].nisn, 6);
    EXPECT_TRUE(nisn == "000002" || nisn == "000003") << nisn;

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

}  // namespace
