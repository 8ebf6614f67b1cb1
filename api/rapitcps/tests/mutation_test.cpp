// Bad input: seeded mutations of valid segment streams (lengths, kinds, ids,
// truncated bodies, random bytes, dropped and inserted segments) against the
// server's conversation on a running instance. Each conversation ends with
// whole segments (a reply, F6, or F5 last) or a silent end, nothing crashes
// (no trap record), and the queue grows by no more than the well-formed adds.
// A share of the streams also goes through real rapitcps processes.
#include <gtest/gtest.h>

#include <random>

#include "rapirun.h"

namespace {

using namespace rapirun;

const char* const kCount = std::getenv("RAPI_MUTATIONS") ? std::getenv("RAPI_MUTATIONS") : "20000";
// The conversations run in this many processes at the same time, each with a
// seed and an application name of its own: the count stays, the time is
// shared out among them.
constexpr int kWorkers = 4;

// The number after "name=" in text, or -1.
int counted(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
}

TEST_F(RapiTest, MutatedSegmentStreamsEndCleanlyAndOnlyWellFormedCallsChangeTheQueue) {
    const int before = messages("API_IN");
    // In processes under the test's accounts: 20000 conversations.
    std::vector<std::string> env = accountEnv;
    const int total = std::atoi(kCount);
    std::vector<std::unique_ptr<Child>> runs;
    for (int w = 0; w < kWorkers; ++w) {
        const int count = total / kWorkers + (w < total % kWorkers ? 1 : 0);
        runs.push_back(std::make_unique<Child>(
            zibol::test::helperPath("rapi_mutate"),
            std::vector<std::string>{std::to_string(4711 + w), std::to_string(count), "apiuser", apirun::kApiPw,
                                     "RMUTATE" + std::to_string(w)},
            env));
    }
    int conversations = 0, bound = 0;
    for (auto& run : runs) {
        int status = 0;
        ASSERT_TRUE(run->wait(600s, &status)) << run->output();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status << run->output() << apirun::slurp(inst.logDir() + "/qrxtrap.log");
        const std::string out = run->output();
        ASSERT_EQ(counted(out, "bad"), 0) << out;
        ASSERT_GE(counted(out, "bound"), 0) << out;
        conversations += counted(out, "conversations");
        bound += counted(out, "bound");
    }
    ASSERT_EQ(conversations, total);
    const int grew = messages("API_IN") - before;
    EXPECT_GT(grew, 0) << "the unmutated streams add their messages";
    EXPECT_LE(grew, bound);

    // Through netstrtr: real processes, each with its own conversation.
    std::mt19937 rng(99);
    Partner a;
    for (int i = 0; i < 60; ++i) {
        Connection c(port);
        ASSERT_TRUE(c.ok());
        Bytes first = a.first("apiuser", apirun::kApiPw, "RMUTNET" + std::to_string(i % 2));
        Bytes add = a.add(12, static_cast<uint32_t>(rng()), "API_IN", "x");
        for (Bytes* b : {&first, &add})
            for (int k = 0; k < 3; ++k) (*b)[rng() % b->size()] = static_cast<unsigned char>(rng());
        c.send(first);
        c.send(kInvite);
        c.send(a.call(3));
        c.send(add);
        c.send(kInvite);
        c.send(kDeallocate);
        shutdown(c.fd(), SHUT_WR);
        // Whatever it answers, the server ends the conversation.
        bool ended = false;
        for (int k = 0; k < 4 && !ended; ++k) ended = c.receive(65536, 20000).empty();
        EXPECT_TRUE(ended) << i;
    }
    ASSERT_TRUE(waitConversationsEnded());
    EXPECT_FALSE(std::filesystem::exists(inst.logDir() + "/qrxtrap.log"))
        << apirun::slurp(inst.logDir() + "/qrxtrap.log");
}

}  // namespace
