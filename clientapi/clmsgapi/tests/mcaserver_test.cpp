// The server side of a session without a daemon: the system counts as idle
// and no server process starts.
#include <gtest/gtest.h>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcastate.h"
#include "testsupport/instance.h"

TEST(McaServer, WithoutADaemonTheSystemIsIdleAndNoServerStarts) {
    zibol::test::Instance inst;
    EXPECT_EQ(MCACheckServer(), MCA_RC_SYSTEM_IDLE);
    EXPECT_EQ(MCAInitServer(), 800);
    EXPECT_FALSE(mcaState().attached);
}
