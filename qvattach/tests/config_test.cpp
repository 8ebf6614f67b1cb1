// The attachment profile read and checked: errors, defaults and value forms,
// overrides and logon, the configuration report and the libraries. Each case
// reads a fixture profile under a log server of the test's own and finds its
// numbers in the log file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvattach/bzvconfig.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvprofile.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

const std::string kCommon =
    "[ZVQATTACHMENT]\nZBLUser=OPER1\nZBLPwd=pw1\nQVQMgrName=QM1\nQVRefQName=REF\nQVTrigQName=TRIG\n"
    "QVTActQName=TACT\nScanInterval=30\nLogLevel=4\nZBLName=ZBLNAME\nZVQName=ZVQ\nQVIAErrQName=ERRQ\n";
const std::string kLink1 =
    "[L1]\nZVSendQName=SQ1,SEM1,1,5,3\nZVRcvQName=RQ1,1\nZVRcvQName=RR1,2,Y\nZVWaitQName=WQ1\n"
    "QVSendQName=VS1\nQVRcvQName=VR1\nRmtUser=R1\nConvExitName=CNV\n";
const std::string kLink2 =
    "[L2]\nZVSendQName=SQ2,SEM2,1,5,3\nZVRcvQName=RQ2,1\nZVWaitQName=WQ2\nQVSendQName=VS2\nQVRcvQName=VR2\n"
    "RmtUser=R2\nConvExitName=CNV\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class AttachmentConfig : public zibol::test::InstanceTest {
protected:
    std::string dir, logFile;
    void* term = nullptr;
    std::unique_ptr<BzvLogger> logger;
    std::unique_ptr<BzvLogServer> server;

    void SetUp() override {
        InstanceTest::SetUp();
        dir = inst.root() + "/qvcfg";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/SERVER.ATN") << "[ZVQATTACHMENT]\nLogDir=" << dir << "\n";
        setenv("QRX_EVENTLOG_FILE", (dir + "/events").c_str(), 1);
        setenv("ZBLNLS", (std::string(std::getenv("QRX_PATH")) + "/nls").c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        int32_t error = 0;
        term = BZVOS::CreateEvent(3, nullptr, &error);
        logger = std::make_unique<BzvLogger>();
        logger->EventLogInit("ZIBOL", "ZIB1");
        server = std::make_unique<BzvLogServer>(term, logger.get(), (dir + "/SERVER.ATN").c_str());
        ASSERT_TRUE(server->waitReady(3000));
        logFile = dir + "/SERVER.LOG";
    }
    void TearDown() override {
        server.reset();
        BZVOS::CloseEvent(term);
        BZVOS::QVIACleanUpDLLs();
        InstanceTest::TearDown();
    }

    // A new log server with an empty log file.
    void restartServer() {
        server.reset();
        std::filesystem::remove(logFile);
        server = std::make_unique<BzvLogServer>(term, logger.get(), (dir + "/SERVER.ATN").c_str());
        ASSERT_TRUE(server->waitReady(3000));
    }

    struct Result {
        int thrown = 0;  // the exception's number, 0 when built
        std::string text, log;
        std::unique_ptr<BZVConfiguration_Control> config;
    };
    // Reads the profile text with the options; the log file holds what it logged
    // once the server has written what waits (the server is stopped).
    Result read(const std::string& profile, std::vector<std::string> args = {}, int type = 1, bool stop = true) {
        std::ofstream(dir + "/P.ATN") << profile;
        args.insert(args.begin(), {"qvattch", "-F", dir + "/P.ATN"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        auto table = BzvOptionTable();
        BzvOptionParser options(&table, false);
        options.parse(static_cast<int>(argv.size()), argv.data());
        BzvSetLogLevel(4);
        Result r;
        try {
            r.config = std::make_unique<BZVConfiguration_Control>(options, type, static_cast<unsigned long>(getpid()));
            optionD = options.value(BZV_OPT_D);
        } catch (const BZVQVIA_Exception& e) {
            r.thrown = e.number();
            r.text = e.text();
        }
        if (stop) {
            server->stop();
            r.log = slurp(logFile);
        }
        return r;
    }
    std::string optionD;
};

bool logged(const std::string& log, int number) { return log.find("=" + std::to_string(number) + ">") != std::string::npos; }

}  // namespace

TEST_F(AttachmentConfig, ProfileErrorsEndInTheirNumberAnd4579) {
    const std::string good = kCommon + "LogDir=/tmp\n" + kLink1 + kLink2;
    struct Case {
        const char* name;
        std::string profile;
        int number;
    } cases[] = {
        {"no sections", "ZBLUser=x\n", 4544},
        {"no common section", kLink1, 4545},
        {"only the common section", kCommon + "LogDir=/tmp\n", 4592},
        {"the common section twice", kCommon + "LogDir=/tmp\n" + kLink1 + "[zvqattachment]\nLogDir=/x\n", 4593},
        {"ScanInterval 9", replaced(good, "ScanInterval=30", "ScanInterval=9"), 4517},
        {"LogLevel 5", replaced(good, "LogLevel=4", "LogLevel=5"), 4518},
        {"key Foo", replaced(good, "ZBLName=ZBLNAME", "Foo=1"), 4548},
        {"a line without =", replaced(good, "ZBLName=ZBLNAME", "ZBLName ZBLNAME"), 4549},
        {"empty QVRefQName", replaced(good, "QVRefQName=REF", "QVRefQName="), 4531},
        {"empty QVTrigQName", replaced(good, "QVTrigQName=TRIG", "QVTrigQName="), 4532},
        {"empty QVQMgrName", replaced(good, "QVQMgrName=QM1", "QVQMgrName="), 4533},
        {"empty LogDir", replaced(good, "LogDir=/tmp", "LogDir="), 4505},
        {"links L1 and l1", kCommon + "LogDir=/tmp\n" + kLink1 + replaced(kLink2, "[L2]", "[l1]"), 4501},
        {"same QVRcvQName", kCommon + "LogDir=/tmp\n" + kLink1 + replaced(kLink2, "QVRcvQName=VR2", "QVRcvQName=VR1"), 4584},
        {"same local send queue", kCommon + "LogDir=/tmp\n" + kLink1 + replaced(kLink2, "SQ2,", "SQ1,"), 4585},
        {"no ZVSendQName", kCommon + "LogDir=/tmp\n" + replaced(kLink1, "ZVSendQName=SQ1,SEM1,1,5,3\n", ""), 4542},
        {"no ZVWaitQName", kCommon + "LogDir=/tmp\n" + replaced(kLink1, "ZVWaitQName=WQ1\n", ""), 4541},
        {"ZVRcvQName type 3", kCommon + "LogDir=/tmp\n" + replaced(kLink1, "ZVRcvQName=RQ1,1", "ZVRcvQName=RQ1,3"), 4506},
        {"report options 16", kCommon + "LogDir=/tmp\n" + replaced(kLink1, "SQ1,SEM1,1,5,3", "SQ1,SEM1,16,5"), 4511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartServer();
        Result r = read(c.profile);
        EXPECT_EQ(r.thrown, 4579);
        EXPECT_EQ(r.text, "Error loading configuration data.");
        EXPECT_TRUE(logged(r.log, c.number)) << r.log;
        EXPECT_TRUE(logged(r.log, 4579));
    }
}

TEST_F(AttachmentConfig, DefaultsAndValueFormsWithTheirWarnings) {
    const std::string profile = replaced(replaced(replaced(kCommon, "ScanInterval=30\n", ""), "LogLevel=4", "LogLevel=12"),
                                         "ZBLName=ZBLNAME", "ZBLName=") +
                                replaced(replaced(kCommon, kCommon, ""), "", "") + "QVTActQName=\nLogDir=/tmp\n" +
                                "[L1]\nZVSendQName=Q1,S1,8,5   ; the first\nZVRcvQName=RQ\nZVWaitQName=WQ1,Y\n"
                                "QVSendQName=VS1\nQVRcvQName=VR1\n";
    Result r = read(replaced(replaced(profile, "QVTActQName=TACT\n", ""), "QVIAErrQName=ERRQ\n", ""));
    ASSERT_EQ(r.thrown, 0) << r.log;
    BZVConfiguration_Control& c = *r.config;
    EXPECT_EQ(c.number(BZV_ROW_COMMON, BZV_ITEM_SCANINTERVAL), 20);
    EXPECT_TRUE(logged(r.log, 4530));
    EXPECT_EQ(c.number(BZV_ROW_COMMON, BZV_ITEM_LOGLEVEL), 1);
    EXPECT_TRUE(logged(r.log, 4526));
    EXPECT_EQ(c.text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME), "QVATTCH");
    EXPECT_TRUE(logged(r.log, 4524));
    EXPECT_EQ(c.text(BZV_ROW_COMMON, BZV_ITEM_QVTACTQNAME), "REF");
    EXPECT_TRUE(logged(r.log, 4534));
    EXPECT_TRUE(logged(r.log, 4841));
    EXPECT_EQ(c.sendQueueText(0, 0, BZV_ITEM_SENDQ_NAME), "Q1");
    EXPECT_EQ(c.sendQueueNumber(0, 0, BZV_ITEM_SENDQ_REPORT), 9);
    EXPECT_EQ(c.sendQueueNumber(0, 0, BZV_ITEM_SENDQ_PRIORITY), 5);
    EXPECT_EQ(c.sendQueueNumber(0, 0, BZV_ITEM_SENDQ_FIELDS), 511);
    EXPECT_TRUE(logged(r.log, 4582));
    EXPECT_TRUE(logged(r.log, 4583));
    EXPECT_EQ(c.text(0, BZV_ITEM_DATAGRAM_QNAME), "RQ");
    EXPECT_EQ(c.text(0, BZV_ITEM_REQUEST_QNAME), "RQ");
    EXPECT_TRUE(logged(r.log, 4587));
    EXPECT_TRUE(logged(r.log, 4589));
    EXPECT_TRUE(c.isY(0, BZV_ITEM_WAIT_CHECK));
    EXPECT_EQ(c.text(0, BZV_ITEM_RMTUSER), "ZVQ");
    EXPECT_TRUE(logged(r.log, 4535));
    EXPECT_EQ(c.text(0, BZV_ITEM_CONVEXITNAME), "        ");
    EXPECT_TRUE(logged(r.log, 4581));
    EXPECT_EQ(c.text(0, BZV_ITEM_LKNAME), "L1");
    EXPECT_EQ(c.findLink("l1"), 0);
    EXPECT_EQ(c.findLink("L9"), BZV_NO_LINK);
    EXPECT_EQ(c.findQueue("WQ1"), 0);
    EXPECT_EQ(c.number(BZV_ROW_COMMON, BZV_ITEM_LINK_COUNT), 1);
    EXPECT_EQ(c.text(BZV_ROW_COMMON, BZV_ITEM_QVQMGRNAME_USED), "QM1");
    EXPECT_EQ(optionD, "1") << "D filled from LogLevel";
    // Items that do not fit their row are answered empty, and logged.
    EXPECT_EQ(c.text(BZV_ROW_COMMON, BZV_ITEM_LKNAME), "");
    EXPECT_EQ(c.number(7, BZV_ITEM_WAIT_CHECK), 0);
    EXPECT_EQ(c.sendQueueText(0, 3, BZV_ITEM_SENDQ_NAME), "");
}

TEST_F(AttachmentConfig, OverridesRecoveryAndASecurePassword) {
    const std::string secure = BzvEncodeSecure(BzvScramblePassword("s3cret"));
    const std::string profile = replaced(kCommon, "ZBLPwd=pw1", "ZBLPwd=" + secure + "   ; by qvpasswd") + "LogDir=/tmp\n" +
                                replaced(kLink1, "ConvExitName=CNV\n", "ConvExitName=CNV\nZVPIIRecovery=Y\n");
    Result r = read(profile, {"-U", "OPER2", "-D", "3", "-S", "1", "-P", "pw2"});
    ASSERT_EQ(r.thrown, 0) << r.log;
    BZVConfiguration_Control& c = *r.config;
    EXPECT_EQ(c.text(BZV_ROW_COMMON, BZV_ITEM_ZBLUSER), "OPER2");
    EXPECT_EQ(c.text(BZV_ROW_COMMON, BZV_ITEM_ZBLPWD), "pw2");
    EXPECT_TRUE(logged(r.log, 4558));
    EXPECT_TRUE(logged(r.log, 4598)) << "a password on the command line is visible to others";
    EXPECT_EQ(c.number(BZV_ROW_COMMON, BZV_ITEM_LOGLEVEL), 3);
    // -S 1: the common Vexline-to-local recovery Y, the other N (a link's Y came first).
    EXPECT_TRUE(c.isY(BZV_ROW_COMMON, BZV_ITEM_QVPIIRECOVERY));
    EXPECT_FALSE(c.isY(BZV_ROW_COMMON, BZV_ITEM_ZVPIIRECOVERY));
    EXPECT_EQ(r.log.find("pw2"), std::string::npos);
    EXPECT_EQ(r.log.find("s3cret"), std::string::npos);

    restartServer();
    Result s = read(profile, {"-S", "3"});
    ASSERT_EQ(s.thrown, 0) << s.log;
    EXPECT_EQ(s.config->text(BZV_ROW_COMMON, BZV_ITEM_ZBLPWD), "s3cret") << "the secure form is the password";
    EXPECT_TRUE(s.config->isY(BZV_ROW_COMMON, BZV_ITEM_QVPIIRECOVERY));
    EXPECT_TRUE(s.config->isY(BZV_ROW_COMMON, BZV_ITEM_ZVPIIRECOVERY));

    restartServer();
    Result p = read(profile);
    ASSERT_EQ(p.thrown, 0) << p.log;
    EXPECT_TRUE(p.config->isY(BZV_ROW_COMMON, BZV_ITEM_ZVPIIRECOVERY)) << "the link's ZVPIIRecovery in the parent";
}

TEST_F(AttachmentConfig, TheLogonAppearsWithoutAPasswordAndItsCancelEndsTheRun) {
    // No display and no terminal: the logon cannot be had, as a cancel.
    const std::string noPassword = replaced(kCommon, "ZBLPwd=pw1\n", "") + "LogDir=/tmp\n" + kLink1;
    Result r = read(noPassword);
    EXPECT_EQ(r.thrown, 4580);
    EXPECT_EQ(r.text, "ZIBOL Logon was canceled by user, QVIA terminates.");
    for (int n : {4519, 4521, 4522, 4580}) EXPECT_TRUE(logged(r.log, n)) << n << r.log;

    restartServer();
    Result e = read(replaced(kCommon, "ZBLPwd=pw1", "ZBLPwd=") + "LogDir=/tmp\n" + kLink1);
    ASSERT_EQ(e.thrown, 0) << "an empty password with a user id asks nothing: " << e.log;
    EXPECT_FALSE(logged(e.log, 4521));
    EXPECT_EQ(e.config->text(BZV_ROW_COMMON, BZV_ITEM_ZBLPWD), "");

    // With a display: the dialog, answered OK.
    restartServer();
    std::ofstream(dir + "/logon.script") << "expect dialog 258\nexpect text 258 259 \"OPER1\"\ntype 258 260 \"pw9\"\nclick 258 1\n"
                                            "expect closed 258\n";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QRX_GUI_SCRIPT", (dir + "/logon.script").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    Result ok = read(noPassword);
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("QRX_GUI_SCRIPT");
    ASSERT_EQ(ok.thrown, 0) << ok.log;
    EXPECT_TRUE(logged(ok.log, 4523));
    EXPECT_EQ(ok.config->text(BZV_ROW_COMMON, BZV_ITEM_ZBLPWD), "pw9");
}

TEST_F(AttachmentConfig, TheReportAndTheLibraries) {
    const std::string profile = replaced(kCommon, "QVIAErrQName=ERRQ\n", "") + "LogDir=/tmp\n" + kLink1;
    Result r = read(profile, {"-I"});
    ASSERT_EQ(r.thrown, 0) << r.log;
    const std::string& log = r.log;
    EXPECT_NE(log.find("<QVIA-Configuration Report=4500>"), std::string::npos) << log;
    char line[200];
    std::snprintf(line, sizeof line, "%-35.35s: %s", "Configuration file name", (dir + "/P.ATN").c_str());
    EXPECT_NE(log.find(std::string("\n") + line + "\n\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n" + std::string(19, ' ') + "[ Common Section data ]\n"), std::string::npos);
    EXPECT_NE(log.find("Not defined. Using Vexline dead-letter queue."), std::string::npos);
    EXPECT_NE(log.find(std::string(19, ' ') + "[ Link section L1 ]"), std::string::npos);
    EXPECT_NE(log.find("with ZIBOL SWIFT message check before put"), std::string::npos);
    EXPECT_GT(log.find("=4504>"), log.find("[ Link section L1 ]"));
    EXPECT_EQ(log.find("pw1"), std::string::npos) << "the password never appears";
    EXPECT_TRUE(logged(log, 4201));
    EXPECT_NE(log.find("The Vexline server library is loaded."), std::string::npos);
    EXPECT_TRUE(logged(log, 4213));

    // An installation without the Vexline library.
    BZVOS::QVIACleanUpDLLs();
    const std::string real = std::getenv("QRX_PATH");
    const std::string empty = dir + "/empty";
    std::filesystem::create_directories(empty + "/lib");
    setenv("QRX_PATH", empty.c_str(), 1);
    restartServer();
    Result m = read(profile);
    setenv("QRX_PATH", real.c_str(), 1);
    EXPECT_EQ(m.thrown, 4579);
    EXPECT_TRUE(logged(m.log, 4202)) << m.log;
    EXPECT_FALSE(logged(m.log, 4213));
}
