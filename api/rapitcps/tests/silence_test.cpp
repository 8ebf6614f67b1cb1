// A partner that stays silent: after the receive wait (60 seconds, here
// shortened to its least, 1, with QRX_RAPI_RECEIVE_S) without the next
// segment the server ends the conversation and, since it had handed records
// over, signs off from the daemon.
#include <gtest/gtest.h>

#include "rapirun.h"

namespace {

using namespace rapirun;

TEST_F(RapiTest, APartnerSilentForTheReceiveWaitLosesTheConversation) {
    dispatcher.kill(SIGTERM);
    ASSERT_TRUE(dispatcher.wait(10s));
    startDispatcher("TS=3", {"QRX_RAPI_RECEIVE_S=1"});
    Partner a;
    auto c = session(a, "RSILENT");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c->closedByServer(30000)) << "the server ends its end";
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 900);
    ASSERT_TRUE(waitLog("No data received, terminate normally"));
    EXPECT_TRUE(waitLog("ZIBOL signoff successful"));
    EXPECT_TRUE(waitLog("Successfully disconnected from API server"));
}

}  // namespace
