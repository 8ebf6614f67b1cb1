// The instance's settings in the process environment, and the redirection of
// a server's standard streams.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "daemnapi/daemnapi.h"
#include "profilib/environ.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::slurp;

class Environ : public zibol::test::InstanceTest {
protected:
    // Starts the stand-in daemon with the given answers and opens the API.
    void startDaemon(const std::vector<std::string>& answers) {
        daemon = Child(helperPath("inst_daemon"), {}, answers);
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
        ASSERT_EQ(QRXDOpen(), 0);
    }
    Child daemon;
};

TEST_F(Environ, DatabaseInstanceOfTheDaemonGoesIntoRDXINSTANCE) {
    startDaemon({"FAKE_DB_INSTANCE=ZBLDB01"});
    EXPECT_EQ(qrx_Environment(), 0);
    ASSERT_NE(std::getenv("RDXINSTANCE"), nullptr);
    EXPECT_STREQ(std::getenv("RDXINSTANCE"), "ZBLDB01");
}

TEST_F(Environ, AnInstanceTheDatabaseClientRefusesGives800WithItsText) {
    startDaemon({"FAKE_DB_INSTANCE=bad-name"});
    EXPECT_EQ(qrx_Environment(), 800);
    std::string log = slurp(inst.logDir() + "/Logs/Base/qrxdiag.log");
    EXPECT_NE(log.find("RDX Error getting the RDX-Instance: RDX"), std::string::npos) << log;
}

TEST_F(Environ, WithoutTheDaemonsAnswerBothGive800) {
    startDaemon({});
    EXPECT_EQ(qrx_Environment(), 800);
    EXPECT_EQ(qrx_SetNlsPath(), 800);
}

TEST_F(Environ, CatalogueDirectoryOfTheDaemonGoesIntoZBLNLS) {
    startDaemon({"FAKE_NLS_DIR=/opt/zibol/nls"});
    EXPECT_EQ(qrx_SetNlsPath(), 0);
    ASSERT_NE(std::getenv("ZBLNLS"), nullptr);
    EXPECT_STREQ(std::getenv("ZBLNLS"), "/opt/zibol/nls");
}

TEST_F(Environ, StandardStreamsGoToTheNamedFilesOrToTheLogDirectory) {
    startDaemon({});
    std::string name = inst.dataDir() + "/server";
    Child named(helperPath("profi_probe"), {"redirect", name});
    ASSERT_TRUE(named.wait(20s));
    EXPECT_EQ(slurp(name + ".OUT"), "to-out\n");
    EXPECT_EQ(slurp(name + ".ERR"), "to-err\n");

    Child unnamed(helperPath("profi_probe"), {"redirect"});
    ASSERT_TRUE(unnamed.wait(20s));
    EXPECT_EQ(slurp(inst.logDir() + "/QrxSTD.OUT"), "to-out\n");
    EXPECT_EQ(slurp(inst.logDir() + "/QrxSTD.ERR"), "to-err\n");
    EXPECT_EQ(unnamed.output(), "");
}

}  // namespace
