// The unattended host link between two running instances (twoinstances.h): on
// A, hldmon holds the ACT, and ASPA1's send queue SWIN carries the host link
// alarm OZWS0001 that starts hlalarm, as the customizer writes it for an ASP
// with automatic start. An application signed on to A puts a message into
// SWIN through queue management; the alarm service starts hlalarm, which
// flags ASPA1 and wakes hldmon, which starts hlsend, and the message arrives
// in B's receive queue. In hold, or without automatic start, hldmon only
// notes the new message. The kill trial kills A's sender and the receiver of
// the reports at random moments and follows every message to its completion.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dmnobjts/osfuncs.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "hlnksvc/hlnksvc.h"
#include "qmanager/qmgtbuf.h"
#include "qmgtrun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "twoinstances.h"

namespace {

using namespace std::chrono_literals;
using hltcin_test::HostLinkNode;
using qmgtrun::count;
using zibol::test::waitUntil;

std::string bin(const char* program) { return std::string(std::getenv("QRX_PATH")) + "/bin/" + program; }

// The host link alarm of ASPA1 as the customizer writes it for an ASP with
// automatic start: the alarm row naming hlalarm and a queue event on the send
// queue, the alarm name in the ASP's definition.
std::string alarmOfAspa1() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    std::string why;
    ACT_ASP_ENTRY e{};
    hltcin_test::setField(e.localAsp, sizeof e.localAsp, "ASPA1");
    if (GetASPDef(&e) != 0) why = "GetASPDef ASPA1";
    hltcin_test::setField(e.alarmName, sizeof e.alarmName, "OZWS0001");
    if (why.empty() && UpdateASPDef(&e) != 0) why = "UpdateASPDef ASPA1";
    rdx::Statement alarm(
        "INSERT INTO QRXOADT (ALARMNAME, ENABLED, SWITCH2, RECEIVER, PRGSWITCH, PRGFIELD, PRGDIR, FLAG, EVENTNAME, "
        "TEXT64, TEXT8, TEXT32) VALUES ('OZWS0001', 1, 1, '', 1, 'hlalarm', '', '0', '', '', '', '')");
    if (why.empty() && alarm.execute() != 0) why = "insert of the alarm row";
    rdx::Statement event("INSERT INTO QRXOQEDT (ALARMNAME, QUEUENAME) VALUES ('OZWS0001', 'SWIN    ')");
    if (why.empty() && event.execute() != 0) why = "insert of the queue event";
    if (why.empty() && rdx::commitWork() != 0) why = "commit of the alarm";
    rdx::disconnect("QRXCNTRL");
    return why;
}

class HostLinkAlarmPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pair = new hltcin_test::HostLinkPair;
        pair->a.hostLinkDaemon = bin("hldmon");
        pair->a.moreDefinitions = alarmOfAspa1;
        std::vector<zibol::test::ProcessEntry> programs;
        for (const char* p : {"hldmon", "hlalarm", "hldstop", "hlsend", "hltcin"})
            programs.push_back({p, zibol::test::kSignOnOnly, bin(p), ""});
        // The application that puts into A's send queue.
        programs.push_back({"qmgtclnt", zibol::test::kSignOnOnly, "", ""});
        setUpFailure =
            pair->start(zibol::test::helperPath("actholder"), std::string(std::getenv("QRX_PATH")) + "/lib/libhluxsmpl.so",
                        bin("hltcin"), programs);
        if (!setUpFailure.empty()) return;
        application = new qmgtrun::Client(a().env());
        if (std::string open = application->run("open qmgtclnt"); open != "open rc=0") setUpFailure = open;
        else if (std::string attach = application->run("attach APPL1"); qmgtrun::field(attach, "rc") != "0")
            setUpFailure = attach;
    }
    // A pair that did not start fails each test (a failure of the suite's
    // set-up alone would count its tests as skipped).
    void SetUp() override {
        ASSERT_EQ(setUpFailure, "");
        traceFrom = a().daemonTrace().size();
    }
    // A's daemon trace since this test's start: the tests share the pair.
    static std::string ownTrace() {
        const std::string all = a().daemonTrace();
        return all.size() > traceFrom ? all.substr(traceFrom) : "";
    }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
        if (act != nullptr) OsFreeNamedSharedMem(&actHandle);
        act = nullptr;
        if (pair) pair->stop();
        delete pair;
        pair = nullptr;
    }
    static HostLinkNode& a() { return pair->a; }
    static HostLinkNode& b() { return pair->b; }

    // A's ACT entry of ASPA1, mapped into the test (freed before the stop).
    static ACT_ASP_ENTRY* aspa1() {
        if (act == nullptr) {
            zibol::test::InstanceScope scope(*a().inst);
            void* address = nullptr;
            if (OsGetNamedSharedMem((a().inst->prefix() + "/ozwactshm").c_str(), &address, &actHandle) != 0)
                return nullptr;
            act = static_cast<ACT_HEADER*>(address);
        }
        return ozwlae("ASPA1", act);
    }
    // The application's put into A's send queue SWIN: the answer line.
    static std::string put(const std::string& text) {
        return application->request("APPL1", QMGT_PUT, {{"queues", "SWIN"}, {"text", text}});
    }
    static std::string texts(HostLinkNode& n, const char* queue) { return n.columns(queue, "MSGTEXTLG"); }
    // The enabled flag of the host link alarm on A (-1: no row).
    static int alarmEnabled() {
        zibol::test::InstanceScope scope(*a().inst);
        int32_t enabled = -1;
        if (rdx::connect("QRXCNTRL") != 0) return -1;
        {
            rdx::Statement st("SELECT ENABLED FROM QRXOADT WHERE ALARMNAME = 'OZWS0001'");
            if (st.selectRow() != 0 || st.column(1, &enabled) != 0) enabled = -1;
        }
        rdx::disconnect("QRXCNTRL");
        return enabled;
    }
    static std::string why() {
        return "---- hldmon of A\n" + a().daemonTrace() + "---- A\n" + a().diagnosis() + "---- B\n" + b().diagnosis();
    }

    static std::string setUpFailure;
    static inline size_t traceFrom = 0;
    static hltcin_test::HostLinkPair* pair;
    static qmgtrun::Client* application;
    static ACT_HEADER* act;
    static void* actHandle;
};
std::string HostLinkAlarmPath::setUpFailure;
hltcin_test::HostLinkPair* HostLinkAlarmPath::pair = nullptr;
qmgtrun::Client* HostLinkAlarmPath::application = nullptr;
ACT_HEADER* HostLinkAlarmPath::act = nullptr;
void* HostLinkAlarmPath::actHandle = nullptr;

TEST_F(HostLinkAlarmPath, APutIntoTheSendQueueStartsTheSenderAndTheMessageArrivesAtThePartner) {
    const std::string answer = put("WOKEN BY THE QUEUE ALARM");
    ASSERT_EQ(qmgtrun::field(answer, "rc"), "0") << answer;
    ASSERT_TRUE(waitUntil(
        [] { return ownTrace().find("New message for ASP ASPA1 indicated, ASP start is requested") != std::string::npos; },
        60s))
        << why();
    EXPECT_TRUE(waitUntil([] { return texts(b(), "TXOUT").find("WOKEN BY THE QUEUE ALARM") != std::string::npos; }, 60s))
        << why();
    // Sent from A's send queue; the sender, at work, enabled the alarm again.
    EXPECT_TRUE(waitUntil([] { return texts(a(), "SWIN").empty(); }, 30s)) << texts(a(), "SWIN");
    EXPECT_TRUE(waitUntil([] { return alarmEnabled() == 1; }, 30s)) << alarmEnabled();
    EXPECT_EQ(ownTrace().find("ASP is not started"), std::string::npos) << ownTrace();
    EXPECT_EQ(count(ownTrace(), "ASP start is requested"), 1u) << "one start for the one alarm";
}

// ASPA1 in hold, then without automatic start: the alarm still flags it,
// hldmon starts no sender and the message waits in the send queue; the
// operator's sender run after the release sends it and enables the alarm.
TEST_F(HostLinkAlarmPath, AnAspInHoldOrWithoutAutomaticStartIsNotStarted) {
    ACT_ASP_ENTRY* asp = aspa1();
    ASSERT_NE(asp, nullptr);
    ASSERT_EQ(asp->autoStart, 1);
    struct Case {
        const char* what;
        unsigned char ACT_ASP_ENTRY::*flag;
        unsigned char value;
    };
    const Case cases[] = {{"in hold", &ACT_ASP_ENTRY::inHold, 1}, {"without automatic start", &ACT_ASP_ENTRY::autoStart, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(alarmEnabled(), 1);
        const unsigned char before = asp->*c.flag;
        const size_t notStarted = count(ownTrace(), "New message for ASP ASPA1 indicated, ASP is not started");
        asp->*c.flag = c.value;
        const std::string text = std::string("WAITING ") + c.what;
        const std::string answer = put(text);
        ASSERT_EQ(qmgtrun::field(answer, "rc"), "0") << answer;
        ASSERT_TRUE(waitUntil(
            [&] {
                return count(ownTrace(), "New message for ASP ASPA1 indicated, ASP is not started") > notStarted;
            },
            60s))
            << why();
        EXPECT_EQ(ownTrace().find("ASP start is requested"), std::string::npos) << ownTrace();
        EXPECT_EQ(texts(a(), "SWIN"), text + "\n");
        EXPECT_EQ(asp->sendActive, 0);
        // Taken by the alarm service until a sender enables it again.
        EXPECT_EQ(alarmEnabled(), 0);
        asp->*c.flag = before;
        ASSERT_EQ(a().runSender("ASPA1", bin("hlsend")), 0) << why();
        EXPECT_TRUE(waitUntil([&] { return texts(b(), "TXOUT").find(text) != std::string::npos; }, 60s)) << why();
        EXPECT_EQ(texts(a(), "SWIN"), "");
    }
}

// Each text of the queue's messages with the number of its copies.
std::map<std::string, int> copies(const std::string& rows) {
    std::map<std::string, int> n;
    for (size_t at = 0, end; at < rows.size(); at = end + 1) {
        end = rows.find('\n', at);
        ++n[rows.substr(at, end - at)];
    }
    return n;
}

// A sender that hldmon started through the alarm is killed while it marks
// ASPA1 active: the round that finds it ended (woken by the child's end)
// clears the mark and starts ASPA1 again, and the new sender finishes the
// message, which reaches B once. A sender that ends by itself before it is
// caught marked leaves the try to the next message.
TEST_F(HostLinkAlarmPath, ASenderKilledWhileActiveIsStartedAgainByTheDaemonInTheRoundThatFindsItEnded) {
    ACT_ASP_ENTRY* asp = aspa1();
    ASSERT_NE(asp, nullptr);
    constexpr int kTries = 5;
    pid_t killed = 0;
    std::string text;
    for (int attempt = 1; attempt <= kTries && killed == 0; ++attempt) {
        text = "SENT AFTER ITS SENDER WAS KILLED " + std::to_string(attempt);
        const std::string answer = put(text);
        ASSERT_EQ(qmgtrun::field(answer, "rc"), "0") << answer;
        // Stopped while it marks the ASP, it cannot clear the mark before the kill.
        waitUntil(
            [&] {
                const pid_t pid = static_cast<pid_t>(asp->sendPid);
                if (asp->sendActive && pid > 0 && kill(pid, SIGSTOP) == 0) {
                    if (asp->sendActive && asp->sendPid == static_cast<uint32_t>(pid)) {
                        kill(pid, SIGKILL);
                        killed = pid;
                        return true;
                    }
                    kill(pid, SIGCONT);
                }
                return texts(b(), "TXOUT").find(text) != std::string::npos && texts(a(), "SWIN").empty();
            },
            60s);
        // A sender still ending would take the next message's start for its own.
        if (killed == 0) {
            ASSERT_TRUE(waitUntil([] { return zibol::test::RunningInstance::pidsOf("hlsend").empty(); }, 60s));
        }
    }
    ASSERT_NE(killed, 0) << "no sender was caught marking ASPA1 in " << kTries << " tries\n" << why();
    const std::string cleared = "Sending ASP ASPA1 left active by ended PID " + std::to_string(killed) + ", cleared";
    ASSERT_TRUE(waitUntil([&] { return ownTrace().find(cleared) != std::string::npos; }, 60s)) << why();
    const std::string trace = ownTrace();
    EXPECT_NE(trace.substr(trace.find(cleared), 200).find("ASP ASPA1 start is requested after its sender ended"),
              std::string::npos)
        << trace;
    EXPECT_TRUE(waitUntil([&] { return copies(texts(b(), "TXOUT"))[text] == 1 && texts(a(), "SWIN").empty(); }, 60s))
        << texts(b(), "TXOUT") << why();
    EXPECT_TRUE(waitUntil([&] { return asp->sendActive == 0 && zibol::test::RunningInstance::pidsOf("hlsend").empty(); },
                          60s))
        << why();
    EXPECT_EQ(ownTrace().find("is suppressed, ASP is already active"), std::string::npos) << ownTrace();
    EXPECT_EQ(copies(texts(b(), "TXOUT"))[text], 1) << texts(b(), "TXOUT");
}

// The reports that found no message in a diagnosis log: the records of the
// correlation (the exit's own record of the report data says it once more).
size_t reportsWithoutMessage(const std::string& diagnosis) {
    size_t n = 0;
    for (size_t at = diagnosis.find("QRX8664W"); at != std::string::npos; at = diagnosis.find("QRX8664W", at + 1)) {
        const size_t line = diagnosis.rfind('\n', at);
        if (line == std::string::npos || line == 0) continue;
        const size_t head = diagnosis.rfind('\n', line - 1);
        const size_t from = head == std::string::npos ? 0 : head + 1;
        n += diagnosis.substr(from, line - from).find("AckCorrelate") != std::string::npos;
    }
    return n;
}

// Rounds of a few messages: A's sender, started by hldmon through the alarm,
// is killed at a random moment; every message arrives at B once. B answers
// each with a status report, and its sender is run until it succeeds while
// A's receiver (or B's sender itself) is killed at a random moment; every
// message of A completes and leaves the wait queue ROUTER for REPAIR. A sender
// killed while it marked ASPA1 active is followed by hldmon's own start in
// the cycle that finds it ended. Run by hand: KILL_TRIAL_ROUNDS sets the
// number of rounds (30 for the whole trial); without it the trial is skipped.
TEST_F(HostLinkAlarmPath, KilledSendersAndReceiversLoseNoMessageAndNoStatusReport) {
    const char* asked = std::getenv("KILL_TRIAL_ROUNDS");
    if (asked == nullptr) GTEST_SKIP() << "the kill trial runs by hand (KILL_TRIAL_ROUNDS)";
    const int rounds = std::atoi(asked);
    constexpr int kPerRound = 2;
    const char* report = "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}";
    const char* ack = "{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment(0, 150);
    // Kills the first process of the program that appears within a while,
    // a random moment after it appeared: its pid, or 0.
    auto killAtRandom = [&](const char* program) -> int {
        std::vector<int> pids;
        if (!waitUntil([&] { return !(pids = zibol::test::RunningInstance::pidsOf(program)).empty(); }, 5s)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        return kill(pids.front(), SIGKILL) == 0 ? pids.front() : 0;
    };
    // The messages of the tests before stay out of the trial's count.
    for (HostLinkNode* n : {&a(), &b()}) {
        zibol::test::InstanceScope scope(*n->inst);
        ASSERT_EQ(hltcin_test::clearMessages(), "");
    }
    std::vector<int> killedSenders;
    std::string arrived, completed;
    // The trial's figures, printed at its end.
    int receiversKilled = 0, partnerSendersKilled = 0, partnerRuns = 0;
    const size_t diagnosisFrom = a().diagnosis().size();
    const auto began = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> sent;
        for (int m = 1; m <= kPerRound; ++m) {
            sent.push_back("KILL TRIAL R" + std::to_string(round) + " M" + std::to_string(m));
            const std::string answer = put(sent.back());
            ASSERT_EQ(qmgtrun::field(answer, "rc"), "0") << answer;
        }
        const size_t restarts = count(ownTrace(), "start is requested after its sender ended");
        if (const int pid = killAtRandom("hlsend"); pid != 0) {
            killedSenders.push_back(pid);
            // hldmon starts the ASP again (unless the kill met a sender that
            // had just ended by itself).
            waitUntil([&] { return count(ownTrace(), "start is requested after its sender ended") > restarts; }, 5s);
        }
        auto allThere = [&](HostLinkNode& n, const char* queue) {
            const std::map<std::string, int> got = copies(n.columns(queue, "MSGTEXTLG"));
            for (const std::string& t : sent)
                if (got.count(t) == 0) return false;
            return true;
        };
        ASSERT_TRUE(waitUntil([&] { return allThere(b(), "TXOUT"); }, 60s)) << texts(b(), "TXOUT") << why();
        ASSERT_TRUE(waitUntil([] { return texts(a(), "SWIN").empty(); }, 60s)) << why();
        // The step of a killed sender is finished by the one hldmon started.
        ASSERT_TRUE(waitUntil(
            [] {
                return a().record<ctlrec_requestor>("ASPA1.cts").sendState == 0 && aspa1()->sendActive == 0 &&
                       zibol::test::RunningInstance::pidsOf("hlsend").empty();
            },
            60s))
            << why();
        ASSERT_TRUE(waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 60s));
        // B's answers: a status report for each message that arrived.
        const std::string keys = b().columns("TXOUT", "SPEC_KEY3");
        arrived += texts(b(), "TXOUT");
        {
            zibol::test::InstanceScope scope(*b().inst);
            ASSERT_EQ(hltcin_test::clearMessages(), "");
        }
        for (size_t at = 0, end; at < keys.size(); at = end + 1) {
            end = keys.find('\n', at);
            b().put("API_IN", report, ack, keys.substr(at, end - at).c_str(), 2);
        }
        int status = -1;
        bool receiverKilled = false;
        const size_t lostBefore = reportsWithoutMessage(a().diagnosis().substr(diagnosisFrom));
        const size_t reportsFrom = a().diagnosis().size();
        for (int run = 1; run <= 10 && status != 0; ++run) {
            zibol::test::Child sender(bin("hlsend"), {"ASPB1", b().ipc()}, b().env());
            ++partnerRuns;
            if (run == 1) {
                if (round % 2 == 0) {
                    receiverKilled = killAtRandom("hltcin") != 0;
                    receiversKilled += receiverKilled;
                }
                else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
                    sender.kill(SIGKILL);
                    ++partnerSendersKilled;
                }
            }
            int s = 0;
            ASSERT_TRUE(sender.wait(60s, &s)) << why();
            status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        }
        ASSERT_EQ(status, 0) << why();
        ASSERT_TRUE(waitUntil([&] { return texts(a(), "ROUTER").empty() && allThere(a(), "REPAIR"); }, 60s))
            << "ROUTER:\n" << a().columns("ROUTER", "MSGTEXTLG, SPEC_KEY3, INUSE, PRIM_KEY") << "REPAIR:\n"
            << texts(a(), "REPAIR") << "reports of B: " << keys << why();
        ASSERT_TRUE(waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 60s));
        completed += texts(a(), "REPAIR");
        // A report that finds no message here came again for a message it had
        // completed: its receiver was killed before the confirmation got out.
        if (const size_t lost = reportsWithoutMessage(a().diagnosis().substr(diagnosisFrom)) - lostBefore; lost > 0)
            std::printf("kill trial: round %d, %zu report(s) found no message, A's receiver %s; A's diagnosis of the "
                        "reports:\n%s\n",
                        round, lost, receiverKilled ? "killed" : "not killed", a().diagnosis().substr(reportsFrom).c_str());
        zibol::test::InstanceScope scope(*a().inst);
        ASSERT_EQ(hltcin_test::clearMessages(), "");
    }
    for (const auto& [text, n] : copies(arrived)) EXPECT_EQ(n, 1) << text << " arrived at B";
    for (const auto& [text, n] : copies(completed)) EXPECT_EQ(n, 1) << text << " completed on A";
    EXPECT_EQ(copies(arrived).size(), static_cast<size_t>(rounds * kPerRound));
    EXPECT_EQ(copies(completed).size(), static_cast<size_t>(rounds * kPerRound));
    // hldmon found the killed senders that had marked ASPA1 and started it
    // again in the same cycle, never holding it for active.
    const std::string trace = ownTrace();
    size_t found = 0;
    for (int pid : killedSenders) {
        const size_t cleared = trace.find("Sending ASP ASPA1 left active by ended PID " + std::to_string(pid) + ", cleared");
        if (cleared == std::string::npos) continue;
        ++found;
        EXPECT_NE(trace.substr(cleared, 200).find("ASP ASPA1 start is requested after its sender ended"),
                  std::string::npos)
            << trace.substr(cleared, 200);
    }
    EXPECT_GT(found, 0u) << "no kill found ASPA1 marked active\n" << trace;
    EXPECT_EQ(trace.find("is suppressed, ASP is already active"), std::string::npos) << trace;
    const std::string diagnosis = a().diagnosis().substr(diagnosisFrom);
    std::printf("kill trial: %d rounds, %d messages each way, %.0f s; A's senders killed %zu (%zu marked ASPA1, "
                "started again by hldmon %zu); A's receivers killed %d; B's senders killed %d, B's sender runs %d; "
                "reports that found no message (QRX8664W) %zu\n",
                rounds, rounds * kPerRound,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), killedSenders.size(),
                found, count(trace, "start is requested after its sender ended"), receiversKilled, partnerSendersKilled,
                partnerRuns, reportsWithoutMessage(diagnosis));
}

}  // namespace
