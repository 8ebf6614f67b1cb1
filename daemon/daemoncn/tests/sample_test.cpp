// The sample instance configuration that the installation ships, with only its
// directories, its IPC directory and its database pointed at the test's own
// (and a shorter tick):
// the daemon starts its whole start list (every alias its processes resolve
// is defined) and stops it again, and every command ends with 0.
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::RunningInstanceTest;
using zibol::test::slurp;

// Replaces the value of KEY["..."] in the configuration text.
void setValue(std::string& text, const std::string& key, const std::string& value) {
    text = std::regex_replace(text, std::regex(key + "\\[\"[^\"]*\"\\]"), key + "[\"" + value + "\"]");
}

using SampleInstance = RunningInstanceTest;

// The daemon's fixed pauses (the 5 s before the kills of a stop past
// SHUTTIME, the library's 4 s and 2 s after the daemon's end) in seconds of
// 100 ms (QRXD_SECOND_MS); the daemon and the instance's processes inherit it.
const bool secondSet = setenv("QRXD_SECOND_MS", "100", 1) == 0;

TEST_F(SampleInstance, WholeStartListComesUpAndGoesDownWithZero) {
    ASSERT_TRUE(secondSet);
    const std::string qrx = std::getenv("QRX_PATH");
    std::string config = slurp(qrx + "/samples/instances/ZIBOL1.cfg");
    ASSERT_FALSE(config.empty());
    const char* db = std::getenv("RDXINSTANCE");
    setValue(config, "DBName", db ? db : "TESTINST");
    setValue(config, "IPCD", inst.prefix());
    setValue(config, "PathLog", inst.logDir());
    for (const char* key : {"EnvD", "ACCESS", "XPath"}) setValue(config, key, inst.dataDir());
    setValue(config, "NLSPath", qrx + "/nls");
    for (const char* key : {"BinD", "CMDS"}) setValue(config, key, qrx + "/bin");
    // A tick of 1 s instead of 5, run as short ticks: the start and stop lists
    // wait ticks between their steps, and the test should take seconds, not
    // minutes.
    config = std::regex_replace(config, std::regex("TIME\\[5\\]"), "TIME[1]");
    // The format process reads the rule tables of the message processing library.
    setenv("GXT_DIR", (qrx + "/samples/gxt").c_str(), 1);

    zibol::test::RunningOptions options;
    options.config = config;
    options.configOnShortTicks = true;
    const std::string started = running.start(options);
    ASSERT_EQ(started, "") << running.daemonLog();
    std::string status;
    EXPECT_EQ(running.run("dmnstats", {}, &status), 101) << status;
    for (const char* process :
         {"ctlpstrt", "logservr", "tabload", "tmplsrvr", "ufmprocs", "alrmsrvr", "qserverm", "fmtprocs", "prtservr"})
        EXPECT_NE(status.find(std::string("(") + process + ","), std::string::npos) << process << "\n" << status;
    EXPECT_EQ(running.daemonLog().find("cannot be resolved"), std::string::npos) << running.daemonLog();

    EXPECT_EQ(running.stop(), "") << running.daemonLog();
    EXPECT_FALSE(running.daemonRuns());
    unsetenv("GXT_DIR");
}

// The demonstration instance when its daemon dies, killed or ended by a
// signal: every process of the instance ends within 10 s, and a new daemon and
// sysstrtc bring the system up again at once.
TEST_F(SampleInstance, EveryProcessEndsWhenTheDaemonDiesAndTheSystemComesUpAgain) {
    ASSERT_TRUE(secondSet);
    ASSERT_EQ(running.start(), "") << running.daemonLog();
    const char* const programs[] = {"tabload", "logservr", "qserverm"};
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        std::vector<int> pids;
        for (const char* p : programs) {
            std::vector<int> found = zibol::test::RunningInstance::pidsOf(p);
            EXPECT_EQ(found.size(), 1u) << p;
            pids.insert(pids.end(), found.begin(), found.end());
        }
        running.daemon().kill(sig);
        ASSERT_TRUE(running.daemon().wait(10s));
        auto living = [&] {
            std::string names;
            for (const char* p : programs)
                if (!zibol::test::RunningInstance::pidsOf(p).empty()) names += std::string(p) + " ";
            return names;
        };
        EXPECT_TRUE(zibol::test::waitUntil([&] { return living().empty(); }, 10s)) << living();
        // They are this test's orphans now.
        for (int pid : pids) waitpid(pid, nullptr, WNOHANG);
        for (int pid : pids)
            EXPECT_NE(slurp(inst.logDir() + "/Traces/Daemon/daemnapi.trc." + std::to_string(pid))
                          .find("has ended: this process ends as at a forced stop."),
                      std::string::npos)
                << pid;
        std::string out;
        EXPECT_EQ(running.run("dmnstats", {}, &out), 99) << out;
        ASSERT_EQ(running.restart(), "");
        EXPECT_EQ(running.daemon().output().find("QRX2165"), std::string::npos) << running.daemon().output();
    }
    EXPECT_EQ(running.stop(), "") << running.daemonLog();
}

}  // namespace
