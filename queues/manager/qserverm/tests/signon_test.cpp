// A second queue management server while the real one runs: the daemon gives
// the name to no process it did not start for it, and the fatal stop that the
// refused server then asks for is taken only from the system operator, so a
// server started by another account of the user group stops nothing.
#include <grp.h>

#include "qmgtrun.h"

namespace {

using namespace qmgtrun;

using SecondServer = QueueManagement;

TEST_F(SecondServer, OfAnotherAccountIsRefusedAndStopsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
    const struct group* g = getgrnam("zibolsys");
    if (!g) GTEST_SKIP() << "the group zibolsys is missing";
    const int first = serverPid();
    ASSERT_GT(first, 0);
    std::string out;
    const int rc = running.run("/usr/bin/setpriv",
                               {"--reuid=1022", "--regid=1022", "--groups=" + std::to_string(g->gr_gid),
                                RunningInstance::program("qserverm")},
                               &out, 60s);
    EXPECT_NE(rc, 0) << out;
    EXPECT_TRUE(running.waitDaemonLog("as qserverm refused: the daemon did not start that process")) << out;
    EXPECT_TRUE(running.waitDaemonLog("(user id 1022) refused")) << running.daemonLog();
    EXPECT_EQ(running.daemonLog().find("Command FATAL received"), std::string::npos);
    // The real server still runs, signed on, and the system is up.
    EXPECT_EQ(serverPid(), first);
    EXPECT_EQ(running.run("dmnstats"), 101);
    Client* c = client();
    const std::string a = c->run("attach T1");
    EXPECT_EQ(field(a, "rc"), "0") << a;
}

}  // namespace
