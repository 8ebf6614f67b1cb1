// The daemon run in a thread of the calling program, as the service runs it:
// the running event comes before the first command is read, the stopped event
// when the daemon has ended, and the daemon's queues exist in between.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "daemnapi/cfgfile.h"
#include "daemnapi/logfile.h"
#include "daemonmain/daemonmain.h"
#include "osfacet/msgqueue.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

TEST(DaemonMainInThread, EventsTellWhenTheDaemonWaitsAndWhenItHasEnded) {
    zibol::test::Instance inst;
    const std::string cfgPath = inst.root() + "/thread.cfg";
    std::ofstream(cfgPath) << "INSTANCE{ GENERAL( ZIBOL[\"THREADED\"] IPCD[\"" << inst.prefix()
                           << "\"] PATHLOG[\"" << inst.logDir() << "\"] USERGROUP[\"zibolsys\"] TIME[1] "
                           << "SHUTTIME[2] LOGLEVEL[2] ) IPCELEMENTS( QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"] "
                           << "QUEUE[\"QRXD_RPLY_QUEUE,qrxdreplyqueue\"] ) }\n";
    chmod(cfgPath.c_str(), 0644);
    const std::string logPath = inst.logDir() + "/thread.log";
    hLogFile = std::fopen(logPath.c_str(), "a");
    std::snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", logPath.c_str());
    QrxdInstanceConfig config;
    ASSERT_EQ(ReadCfgFile(cfgPath.c_str(), &config), 0);

    QrxdDaemonEvent running, stopped;
    QRXDDaemonMainParms parms{&config, &running, &stopped};
    long result = -1;
    std::thread daemon([&] { result = QRXDDaemonMain(&parms); });
    ASSERT_TRUE(running.wait(10000));
    EXPECT_FALSE(stopped.wait(0));
    QRXOSMessageQueue probe;
    EXPECT_TRUE(probe.exists((inst.prefix() + "/qrxdcmdqueue").c_str()));

    // A process of the instance ends the daemon.
    zibol::test::Child term(zibol::test::helperPath("dmn_proc"), {"open", ",", "term"});
    EXPECT_TRUE(term.waitForOutput("R 2 term rc=0", 10s)) << term.output();
    EXPECT_TRUE(stopped.wait(10000));
    daemon.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(hLogFile, nullptr);  // the daemon closed its log
    std::string log;
    std::getline(std::ifstream(logPath), log, '\0');
    EXPECT_NE(log.find("state: IDLE, command: TERM."), std::string::npos) << log;
    FreeCfgData(&config);
}

}  // namespace
