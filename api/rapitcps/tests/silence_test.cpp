// A partner that stays silent: after 60 seconds without the next segment the
// server ends the conversation and, since it had handed records over, signs
// off from the daemon. This test waits the full minute.
#include <gtest/gtest.h>

#include "rapirun.h"

namespace {

using namespace rapirun;

TEST_F(RapiTest, APartnerSilentForSixtySecondsLosesTheConversation) {
    Partner a;
    auto c = session(a, "RSILENT");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c->closedByServer(90000)) << "the server ends its end";
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 59);
    ASSERT_TRUE(waitLog("No data received, terminate normally"));
    EXPECT_TRUE(waitLog("ZIBOL signoff successful"));
    EXPECT_TRUE(waitLog("Successfully disconnected from API server"));
}

}  // namespace
