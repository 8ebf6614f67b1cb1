// slinkgpa woken by the arrival event of its send queue: a running instance
// whose SWIN has an alarm, made at its start (so these tests share one of
// their own; the file runs as one test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gpanetwork.h"

namespace {

using namespace gpatest;

// The ground with an alarm on SWIN whose event semaphore is the queue's
// arrival event.
class GpaArrival : public GpaNetwork {
protected:
    GpaArrival() { sendQueueAlarm = true; }
    void TearDown() override {
        // A test may raise the instance's log level: the next one starts at
        // the instance's own.
        client.run("log-level " + std::to_string(zibol::test::RunningOptions{}.logLevel));
        GpaNetwork::TearDown();
    }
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
    // A busy process reads the engine's records at once, without a wait for
    // them to end: up to two messages more give them the chance to wake it.
    for (int more = 2; more <= 3 && waitsEndedBy(cycleTrace(from), "AEVC_OSI_") == 0; ++more) {
        ASSERT_EQ(qmgtrun::field(putMessage("WOKEN" + std::to_string(more)), "rc"), "0");
        ASSERT_EQ(qmgtrun::field(routedOn("USERIN", "key1", "00000" + std::to_string(more)), "rc"), "0");
    }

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
