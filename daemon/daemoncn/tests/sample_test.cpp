// The sample instance configuration that the installation ships, with only its
// directories, its IPC directory and its database pointed at the test's own
// (and a shorter tick):
// the daemon starts its whole start list (every alias its processes resolve
// is defined) and stops it again, and every command ends with 0.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::RunningInstanceTest;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the value of KEY["..."] in the configuration text.
void setValue(std::string& text, const std::string& key, const std::string& value) {
    text = std::regex_replace(text, std::regex(key + "\\[\"[^\"]*\"\\]"), key + "[\"" + value + "\"]");
}

using SampleInstance = RunningInstanceTest;

TEST_F(SampleInstance, WholeStartListComesUpAndGoesDownWithZero) {
    const std::string qrx = std::getenv("QRX_PATH");
    std::string config = slurp(qrx + "/samples/instances/ZIBOL1.cfg");
    ASSERT_FALSE(config.empty());
    const char* db = std::getenv("RDXINSTANCE");
    setValue(config, "DBNAME", db ? db : "TESTINST");
    setValue(config, "IPCD", inst.prefix());
    setValue(config, "PathLog", inst.logDir());
    for (const char* key : {"ENVD", "ACCESS", "XPATH"}) setValue(config, key, inst.dataDir());
    setValue(config, "NLSPATH", qrx + "/nls");
    for (const char* key : {"BIND", "CMDS"}) setValue(config, key, qrx + "/bin");
    // A tick of 1 s instead of 5: the start and stop lists wait ticks between
    // their steps, and the test should take seconds, not minutes.
    config = std::regex_replace(config, std::regex("TIME\\[5\\]"), "TIME[1]");
    // The format process reads the rule tables of the message processing library.
    setenv("GXT_DIR", (qrx + "/samples/gxt").c_str(), 1);

    zibol::test::RunningOptions options;
    options.config = config;
    const std::string started = running.start(options);
    ASSERT_EQ(started, "") << running.daemonLog();
    std::string status;
    EXPECT_EQ(running.run("dmnstats", {}, &status), 101) << status;
    for (const char* process : {"ctlpstrt", "logservr", "tabload", "tmplsrvr", "ufmprocs", "qserverm", "fmtprocs"})
        EXPECT_NE(status.find(std::string("(") + process + ","), std::string::npos) << process << "\n" << status;
    EXPECT_EQ(running.daemonLog().find("cannot be resolved"), std::string::npos) << running.daemonLog();

    EXPECT_EQ(running.stop(), "") << running.daemonLog();
    EXPECT_FALSE(running.daemonRuns());
    unsetenv("GXT_DIR");
}

}  // namespace
