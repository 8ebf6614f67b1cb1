// The logged-on users program against a stand-in UFM process (lgd_ufm) under
// a stand-in daemon: the right check, and a user list that grows between the
// count and the list request. The tests share one instance (this file runs as
// one program); each starts the stand-ins anew in a folder cleared of what the
// test before left.
#include <memory>
#include <set>

#include "lgdfix.h"

#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

class LoggedOnUsersStub : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = std::make_unique<zibol::test::Instance>();
        for (const auto& e : std::filesystem::directory_iterator(shared->root())) own.insert(e.path().filename().string());
    }
    static void TearDownTestSuite() {
        shared.reset();
        own.clear();
    }

    void SetUp() override {
        if (access(lgdfix::kNssWrapper, R_OK) != 0) GTEST_SKIP() << "nss_wrapper is missing";
        // The home, account files and logs of the test before go.
        for (const auto& e : std::filesystem::directory_iterator(inst.root()))
            if (!own.contains(e.path().filename().string())) std::filesystem::remove_all(e.path());
        for (const auto& e : std::filesystem::directory_iterator(inst.logDir())) std::filesystem::remove_all(e.path());
        home = inst.root() + "/home";
        lgdfix::writeAccounts(inst.root(), home, {{"zibol", "Zibol Administrator", ""}});
        std::filesystem::create_directories(inst.logDir() + "/Logs/Base");
    }
    void start(const std::vector<std::string>& ufmArgs) {
        daemon = Child(helperPath("logdaemon"), {"zibolsys", inst.logDir()});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
        ufm = Child(helperPath("lgd_ufm"), ufmArgs);
        ASSERT_TRUE(ufm.waitForOutput("ready", 10s));
    }
    // secondMs: the program's second of its refresh interval (1000 unless shortened).
    std::vector<std::string> env(int secondMs = 1000) const {
        return {"QRX_LGDUSERS_SECOND_MS=" + std::to_string(secondMs), std::string("LD_PRELOAD=") + lgdfix::kNssWrapper, "NSS_WRAPPER_PASSWD=" + inst.root() + "/passwd",
                "NSS_WRAPPER_GROUP=" + inst.root() + "/group", "HOME=" + home,
                "HELP=" + std::string(getenv("QRX_PATH")) + "/help",
#if defined(__SANITIZE_ADDRESS__)
                "NSS_WRAPPER_DISABLE_DEEPBIND=1", "ASAN_OPTIONS=verify_asan_link_order=0",
#endif
        };
    }
    guitest::GuiRun run(const std::string& name, const std::string& script) {
        return guitest::runGui(std::string(getenv("QRX_PATH")) + "/bin/lgdusers", {}, inst.root(), name, script, env());
    }
    static inline std::unique_ptr<zibol::test::Instance> shared;
    static inline std::set<std::string> own;  // what the instance's folder holds of its own
    zibol::test::Instance& inst = *shared;
    std::string home;
    Child daemon, ufm;
};

TEST_F(LoggedOnUsersStub, WithoutRight601TheProgramShowsMessage4024AndEnds) {
    start({"deny"});
    auto r = run("noright", "expect error 4024\nexpect end\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("error \"QRX4024E"), std::string::npos) << r.transcript;
    EXPECT_EQ(ufm.output().find("fkt=18"), std::string::npos) << ufm.output();
    EXPECT_NE(ufm.output().find("REQ fkt=3"), std::string::npos) << "it quits again: " << ufm.output();
}

TEST_F(LoggedOnUsersStub, AListThatGrewAfterTheCountIsFetchedAgainWithTheLargerSize) {
    start({"grow=1"});
    auto r = run("grow", "expect window 101\nexpect list 101 3 count 5\n"
                         "expect list 101 3 line 0 \" *zibol      Zibol Administrator        testhost        Local          \"\n"
                         "expect text 101 2 \"5\"\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // Two users counted: room for four; five asked for, room for seven.
    const std::string requests = ufm.output();
    EXPECT_NE(requests.find("REQ fkt=18 user=zibol var1=168\n"), std::string::npos) << requests;
    EXPECT_NE(requests.find("REQ fkt=18 user=zibol var1=294\n"), std::string::npos) << requests;
    EXPECT_EQ(lgdfix::count(requests, "fkt=18"), 2u) << requests;
}

TEST_F(LoggedOnUsersStub, FiveTooSmallAnswersStopTheTimerWithUnknownErrorAndOnDemandShowNothing) {
    ASSERT_TRUE(lgdfix::writeInterval(home, 1));
    start({"grow=always"});
    auto p = guitest::startGui(std::string(getenv("QRX_PATH")) + "/bin/lgdusers", {}, inst.root(), "always",
                               "expect window 101\nexpect list 101 3 count 0\n"
                               "expect error \"Timer is stopped! \\nUnknown error!\" within 15000\n"
                               // Three seconds of the program's time in which the timer stands still.
                               "wait 300\nclose 101\n",
                               env(100));
    // The first refresh, on demand, gives up after five list requests, silently.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return lgdfix::count(ufm.output(), "fkt=18") >= 5; }, 30s));
    auto r = guitest::finishGui(p);
    ASSERT_EQ(r.status, 0) << r.transcript;
    // Then one on the timer, after which the timer stands still.
    EXPECT_EQ(lgdfix::count(ufm.output(), "fkt=18"), 10u) << ufm.output();
    EXPECT_EQ(lgdfix::count(r.transcript, "\nerror \""), 1u) << r.transcript;
    EXPECT_EQ(lgdfix::readInterval(home), 1) << "the interval is kept";
}

TEST_F(LoggedOnUsersStub, TheIntervalDialogStepsTheShownValueAndOkRestartsTheTimerAndTheValueIsKept) {
    ASSERT_TRUE(lgdfix::writeInterval(home, 59));
    start({});
    auto r = run("interval", "expect window 101\nmenu 101 1008\nexpect dialog 104\nexpect text 104 4 \"59\"\n"
                             "spin 104 5 up\nexpect text 104 4 \"60\"\nspin 104 5 up\nexpect text 104 4 \"70\"\n"
                             "spin 104 5 down\nexpect text 104 4 \"60\"\nclick 104 1\nexpect closed 104\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("timer 1 start 59000 ms"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("timer 2 start 60000 ms"), std::string::npos) << r.transcript;
    EXPECT_EQ(lgdfix::readInterval(home), 60);
    // Read again at the next start; Cancel keeps it.
    r = run("again", "expect window 101\nmenu 101 1008\nexpect dialog 104\nexpect text 104 4 \"60\"\nspin 104 5 up\n"
                     "click 104 2\nexpect closed 104\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("timer 1 start 60000 ms"), std::string::npos) << r.transcript;
    EXPECT_EQ(r.transcript.find("timer 2"), std::string::npos) << r.transcript;
    EXPECT_EQ(lgdfix::readInterval(home), 60);
}

TEST_F(LoggedOnUsersStub, ATwoSecondTimerRefreshesTheListAndOkWithZeroStopsIt) {
    // The program runs on a second of 100 ms.
    ASSERT_TRUE(lgdfix::writeInterval(home, 2));
    start({});
    const std::string go = inst.root() + "/go";
    auto p = guitest::startGui(std::string(getenv("QRX_PATH")) + "/bin/lgdusers", {}, inst.root(), "timer",
                               "expect window 101\nwaitfile \"" + go + "\" within 60000\nmenu 101 1008\n"
                               "expect dialog 104\nexpect text 104 4 \"2\"\nspin 104 5 down\nspin 104 5 down\n"
                               "expect text 104 4 \"0\"\nclick 104 1\nexpect closed 104\nclose 101\n",
                               env(100));
    // The first refresh on demand, then two on the timer.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return lgdfix::count(ufm.output(), "fkt=18") >= 3; }, 30s))
        << ufm.output();
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p);
    ASSERT_EQ(r.status, 0) << r.transcript;
    // Two seconds of the program's time (100 ms each).
    EXPECT_NE(r.transcript.find("timer 1 start 200 ms"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("timer 1 stop"), std::string::npos) << r.transcript;
    EXPECT_EQ(r.transcript.find("timer 2 start"), std::string::npos) << r.transcript;
    EXPECT_EQ(lgdfix::readInterval(home), 0);
}

}  // namespace
