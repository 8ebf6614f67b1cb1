// rapibench: the remote API over TCP/IP against the local API, in one run on
// one test instance (the end-to-end tests' instance: daemon, UFM, queue
// management, netstrtr starting rapitcps per connection at trace level 0).
//
//   rapibench [conversations [puts]]        defaults 200 and 500
//
// It measures (a) conversations per second through the dispatcher: connect,
// first record, attach, detach, deallocate, until the server has closed; (b)
// puts per second in one conversation over loopback, a put being QRXCreate,
// the network field and QRXAdd with its text (three round trips); (c) the
// same puts through the local API in one process; and prints (b)/(c).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "benchrun.h"
#include "rapirun.h"

namespace {

using namespace rapirun;
using Clock = std::chrono::steady_clock;

int conversations = 200;
int putCount = 500;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class Bench : public RapiTest {
protected:
    void SetUp() override {
        apirun::ApiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startDispatcher("TS=0");
    }
};

TEST_F(Bench, RemoteAgainstLocal) {
    benchproc::removeRunFolderAtEnd(inst.root());
    Partner a;
    const std::string text = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:BENCH\r\n-}";

    // Where a conversation's time goes: the first record's reply (process
    // start, daemon sign-on, password check), the attach, the detach, the end.
    double step[4] = {0, 0, 0, 0};
    auto t = Clock::now();
    for (int i = 0; i < conversations; ++i) {
        auto s = Clock::now();
        Connection c(port);
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(c.roundTrip(a.first("apiuser", apirun::kApiPw, "RBCONV")).size(), 64u);
        step[0] += seconds(s);
        s = Clock::now();
        ASSERT_EQ(a.get16(c.roundTrip(a.attach("apiuser", apirun::kApiPw, "API")), 38), 0u);
        step[1] += seconds(s);
        s = Clock::now();
        ASSERT_EQ(a.get16(c.roundTrip(a.call(2)), 38), 0u);
        step[2] += seconds(s);
        s = Clock::now();
        c.send(kDeallocate);
        ASSERT_TRUE(c.closedByServer());
        step[3] += seconds(s);
    }
    const double conversationRate = conversations / seconds(t);

    auto c = session(a, "RBPUT");
    t = Clock::now();
    for (int i = 0; i < putCount; ++i) {
        ASSERT_EQ(a.get16(c->roundTrip(a.call(3)), 38), 0u);
        ASSERT_EQ(a.get16(c->roundTrip(a.writeNumber(2, 2)), 38), 0u);
        ASSERT_EQ(a.get16(c->roundTrip(a.add(12, static_cast<uint32_t>(i), "API_IN", text)), 38), 0u);
    }
    const double remoteRate = putCount / seconds(t);
    c->roundTrip(a.call(2));
    c->send(kDeallocate);

    Child local(std::string(std::getenv("QRX_PATH")) + "/bin/rapilocal",
                {std::to_string(putCount), "apiuser", apirun::kApiPw}, accountEnv);
    ASSERT_TRUE(local.wait(600s)) << local.output();
    const std::string out = local.output();
    ASSERT_NE(out.find("local puts=" + std::to_string(putCount)), std::string::npos) << out;
    const double localMs = std::atof(out.c_str() + out.find("ms=") + 3);
    const double localRate = putCount / (localMs / 1000.0);

    std::printf("\nrapibench: %d conversations, %d puts\n", conversations, putCount);
    std::printf("  (a) conversations/s through netstrtr  %9.1f  (%.1f ms each)\n", conversationRate,
                1000.0 / conversationRate);
    std::printf("      first record %.1f ms, attach %.1f ms, detach %.1f ms, deallocation %.1f ms\n",
                1000 * step[0] / conversations, 1000 * step[1] / conversations, 1000 * step[2] / conversations,
                1000 * step[3] / conversations);
    std::printf("  (b) remote puts/s in one conversation %9.1f  (%.2f ms each, 3 round trips)\n", remoteRate,
                1000.0 / remoteRate);
    std::printf("  (c) local puts/s in one process       %9.1f  (%.2f ms each)\n", localRate, 1000.0 / localRate);
    std::printf("  (b)/(c)                               %9.2f\n", remoteRate / localRate);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::puts("usage: rapibench [conversations [puts]]\n"
                      "  the remote API over TCP/IP against the local API; see bench/README.md");
            return 0;
        }
    if (!std::getenv("QRX_PATH") || !std::getenv("ZIBOL_TEST_BIN")) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string p(self, static_cast<size_t>(n));
            p = p.substr(0, p.rfind('/')) + "/..";
            if (!std::getenv("QRX_PATH")) setenv("QRX_PATH", p.c_str(), 1);
            // The tests' helper programs are built beside the test programs.
            if (!std::getenv("ZIBOL_TEST_BIN")) setenv("ZIBOL_TEST_BIN", (p + "/tests").c_str(), 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    static const char kUsage[] = "usage: rapibench [conversations [puts]]\n";
    if (argc > 3) benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[3]).c_str());
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] < '1' || argv[i][0] > '9' || std::strspn(argv[i], "0123456789") != std::strlen(argv[i]))
            benchproc::refuseArguments(kUsage, (std::string("not a count: ") + argv[i]).c_str());
    if (argc > 1) conversations = std::atoi(argv[1]);
    if (argc > 2) putCount = std::atoi(argv[2]);
    return RUN_ALL_TESTS();
}
