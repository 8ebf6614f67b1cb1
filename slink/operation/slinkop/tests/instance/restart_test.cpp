// slinkop with the running message process (daemon, queue management,
// slinkgpa with the real engine against the simulated network): what a new
// INIT or a new start of the RERID Avod does to it and to an open window. The
// tests run in order in one instance; the first slinkop run starts slinkgpa.
#include <gtest/gtest.h>

#include "slinkoprun.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::waitUntil;

using slotest::kCloseAndEnd;

class SlinkopRestarts : public slotest::RunningSlinkop<SlinkopRestarts> {
protected:
    static void SetUpTestSuite() {
        startSuite({"SLOTESTAA"}, {"QRXX25L"});
        if (!skip.empty() || !failure.empty()) return;
        // Display Messages without a timer: its list changes only when it is
        // loaded again. The LT list refreshes every second.
        guitest::writeText(home + "/zblux.def",
                           "DEFAULTS {\n   {SLO:\n      {REFRESH: 1, 0, 5},\n      {LT_DEFS:\n"
                           "         {SLOTESTAA: 2, 2, 0, 0, 0, 0, 2}\n      }\n   }\n}\n");
    }
};

TEST_F(SlinkopRestarts, ChangedNetworkDataGoToTheRunningMessageProcessAsANewInit) {
    // The first run starts the message process; the line is not connected
    // before a login.
    auto first = run("start", "expect window 101 within 90000\nexpect menu 101 1005 enabled within 60000\n" +
                                  std::string(kCloseAndEnd));
    ASSERT_EQ(first.status, 0) << first.transcript << running->diagnosis();
    reridtest::Looked shm;
    ltthead_s* h = ltTable(&shm);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(waitUntil([&] { return h->engine_pid > 0; }, 30s)) << running->diagnosis();
    const int32_t engine = h->engine_pid;
    // One retry more: the INIT differs from the one the process runs with.
    auto r = run("reinit", "expect window 101 within 90000\nmenu 101 1003\nexpect dialog 102\nexpect enabled 102 1\n"
                           "expect text 102 36 \"3\"\nspin 102 37 up\nexpect text 102 36 \"4\"\nclick 102 1\n"
                           "expect closed 102 within 90000\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << running->diagnosis();
    EXPECT_EQ(r.transcript.find("8911"), std::string::npos) << r.transcript;
    // The process took it: it ended its engine and started a new one.
    EXPECT_TRUE(waitUntil([&] { return h->engine_pid > 0 && h->engine_pid != engine; }, 30s))
        << engine << " " << h->engine_pid << running->diagnosis();
    EXPECT_EQ(zibol::test::RunningInstance::pidsOf("slinkgpa").size(), 1u);
}

TEST_F(SlinkopRestarts, StartLoadsAnOpenDisplayMessagesWindowAgain) {
    // The window shows the ended process's last message until the new
    // process's ring is loaded (its own timer is off). Start is chosen once
    // the ended process is gone (the list shows it ended from its stop byte,
    // which comes before it signs off).
    const std::string go = inst->root() + "/go-start";
    auto p = start("display", "expect window 101 within 90000\nexpect menu 101 1005 enabled within 60000\n"
                              "menu 101 1002\nexpect window 112\nexpect list 112 1 contains \"QRX9920I\"\n"
                              "menu 101 1005\nexpect ask 8903\nanswer \"Yes\"\n"
                              "expect menu 101 1005 disabled within 20000\n"
                              "menu 112 1029\nexpect list 112 1 contains \"QRX9925I\" within 20000\n"
                              "waitfile \"" + go + "\" within 60000\n"
                              "menu 101 1027\nexpect menu 101 1005 enabled within 90000\n"
                              "expect list 112 1 lacks \"QRX9925I\" within 20000\n"
                              "expect list 112 1 contains \"QRX9920I\"\n"
                              "close 112\nexpect closed 112\n" + std::string(kCloseAndEnd));
    ASSERT_TRUE(transcriptHas(p, "ok: expect list 112 1 contains \"QRX9925I\"")) << p.transcript();
    ASSERT_TRUE(waitUntil([] { return gpaPids().empty(); }, 30s)) << running->diagnosis();
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p, 120s);
    EXPECT_EQ(r.status, 0) << r.transcript << running->diagnosis();
}

}  // namespace
