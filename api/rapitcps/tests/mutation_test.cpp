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

TEST_F(RapiTest, MutatedSegmentStreamsEndCleanlyAndOnlyWellFormedCallsChangeTheQueue) {
    const int before = messages("API_IN");
    // In one process under the test's accounts: 20000 conversations.
    std::vector<std::string> env = accountEnv;
    Child run(zibol::test::helperPath("rapi_mutate"), {"4711", kCount, "apiuser", apirun::kApiPw}, env);
    int status = 0;
    ASSERT_TRUE(run.wait(600s, &status)) << run.output();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output() << apirun::slurp(inst.logDir() + "/qrxtrap.log");
    const std::string out = run.output();
    ASSERT_NE(out.find("conversations=" + std::string(kCount) + " bad=0 "), std::string::npos) << out;
    const int bound = std::atoi(out.c_str() + out.find("bound=") + 6);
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
