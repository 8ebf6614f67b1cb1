// slinkop with the running message process (daemon, queue management,
// slinkgpa with the real engine against the simulated network): what a new
// INIT or a new start of the RERID Avod does to it and to an open window. The
// tests run in order in one instance; the first slinkop run starts slinkgpa.
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../../../../../use/request/tests/reridtest.h"
#include "guikit/guirun.h"
#include "slinkop.h"
#include "slinkoprun.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::waitUntil;
namespace fs = std::filesystem;

using slotest::kNssWrapper;
using slotest::kCloseAndEnd;

class SlinkopRestarts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skip = slotest::skipReason();
        if (!skip.empty()) return;
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        sim = slotest::startNetwork(*inst, {"QRXX25L"});
        if (!sim) return fail("swiftsim does not listen");
        zibol::test::RunningOptions o;
        for (const char* name : {"slinkgpa", "slengine", "slinkop", "slotabls"})
            o.processes.push_back({name, zibol::test::kSignOnOnly, "", ""});
        o.ipcElements = reridtest::kIpc;
        o.ufmProcess = false;
        if (std::string why = running->start(o); !why.empty()) return fail(why);
        ufm = std::make_unique<Child>(zibol::test::helperPath("console_ufm"), std::vector<std::string>{"signon=ufmprocs"});
        if (!ufm->waitForOutput("ready", 10s)) return fail("console_ufm: " + ufm->output());
        std::string tables;
        if (running->run(zibol::test::helperPath("slo_tables"), {"SLOTESTAA"}, &tables) != 0)
            return fail("slo_tables: " + tables);
        home = slotest::writeOperatorAccount(*inst);
        // Display Messages without a timer: its list changes only when it is
        // loaded again.
        guitest::writeText(home + "/zblux.def",
                           "DEFAULTS {\n   {SLO:\n      {REFRESH: 2, 0, 5},\n      {LT_DEFS:\n"
                           "         {SLOTESTAA: 2, 2, 0, 0, 0, 0, 2}\n      }\n   }\n}\n");
    }
    static void TearDownTestSuite() {
        ufm.reset();
        if (running) running->stop(true);
        running.reset();
        sim.reset();
        inst.reset();
        unsetenv("QRX_X25_LINKS");
    }
    void SetUp() override {
        if (!skip.empty()) GTEST_SKIP() << skip;
        if (!failure.empty()) FAIL() << failure;
    }
    static void fail(const std::string& why) { failure = "the instance did not start: " + why; }

    static guitest::GuiRun run(const std::string& name, const std::string& script) {
        const std::string qrx = std::getenv("QRX_PATH");
        guitest::GuiProcess p = guitest::startGui(
            qrx + "/bin/slinkop", {}, inst->root(), name, script,
            {std::string("LD_PRELOAD=") + kNssWrapper, "NSS_WRAPPER_PASSWD=" + inst->root() + "/passwd",
             "NSS_WRAPPER_GROUP=" + inst->root() + "/group", "NSS_WRAPPER_HOSTNAME=testhost", "HELP=" + qrx + "/help",
             "HOME=" + home});
        return guitest::finishGui(p, 240s);
    }
    // The LT table head of the running message process.
    static ltthead_s* ltTable(reridtest::Looked* shm) {
        if (!shm->getSharedMem()) shm->open((inst->prefix() + "/gpasegltt").c_str());
        return static_cast<ltthead_s*>(shm->getSharedMem());
    }

    static inline std::string skip, failure, home;
    static inline std::unique_ptr<zibol::test::Instance> inst;
    static inline std::unique_ptr<zibol::test::RunningInstance> running;
    static inline std::unique_ptr<Child> sim, ufm;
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
    // process's ring is loaded (its own timer is off).
    auto r = run("display", "expect window 101 within 90000\nexpect menu 101 1005 enabled within 60000\n"
                            "menu 101 1002\nexpect window 112\nexpect list 112 1 contains \"QRX9920I\"\n"
                            "menu 101 1005\nexpect ask 8903\nanswer \"Yes\"\n"
                            "expect menu 101 1005 disabled within 20000\n"
                            "menu 112 1029\nexpect list 112 1 contains \"QRX9925I\" within 20000\n"
                            "menu 101 1027\nexpect menu 101 1005 enabled within 90000\n"
                            "expect list 112 1 lacks \"QRX9925I\" within 20000\n"
                            "expect list 112 1 contains \"QRX9920I\"\n"
                            "close 112\nexpect closed 112\n" + std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << running->diagnosis();
}

}  // namespace
