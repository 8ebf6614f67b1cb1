// The log calls: the records that QRXLog's flags ask for (and the component and
// codes that some catalogue numbers force), WriteLog's catalogue order and its
// two record kinds, the last messages, and a text too long for the buffer.
// The catalogues are the test's own (ZBLNLS); no daemon runs.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "logtest.h"

namespace fs = std::filesystem;
using namespace logtest;

namespace {

class LogCalls : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        std::string nls = inst.root() + "/nls";
        fs::create_directories(nls + "/en");
        writeFile(nls + "/en/msgcatmain.cat",
                  "238\ts\t00238     QRX0238E: fatal %s\n"
                  "345\ts\t00345     QRX0345E: error %s\n"
                  "500\ts\t00500     QRX0500I: plain %s\n"
                  "9001\ts\t09001     QRX9001I: main %s\n"
                  "9003\ts\t09003     QRX9003I: main only %s\n");
        writeFile(nls + "/en/msgcatplug.cat",
                  "9001\ts\t09001     QRX9001I: plug %s\n"
                  "9002\ts\t09002     QRX9002I: plug only %s\n");
        env = {"ZBLNLS=" + nls, "LANG=C"};
    }
    std::string log(const std::string& rel) { return inst.logDir() + "/" + rel; }
    std::vector<TraceRecord> traces(const std::string& rel) { return traceRecords(slurp(log(rel))); }
    // The component and codes of each diagnosis record ("QMGT_ X." ...) and its text line.
    std::vector<std::string> diagHeads() {
        std::vector<std::string> out;
        for (const auto& r : diagRecords(slurp(log("Logs/Base/qrxdiag.log"))))
            out.push_back(r.raw.substr(75, 8) + "|" + r.raw.substr(93, r.raw.size() - 93 - 4));  // CR LF at 83
        return out;
    }
    std::vector<std::string> env;
};

}  // namespace

TEST_F(LogCalls, QrxLogFlagsSelectTheRecords) {
    ProbeRun run = runProbe({"log", "0x10", "QMGT_", "4", "0", "sys at four", "log", "0x10", "QMGT_", "2", "0",
                             "sys at two", "log", "0x04", "QMGT_", "1", "0", "own component", "log", "0x02", "QMGT_",
                             "3", "0", "trace only", "log", "0x01", "QMGT_", "3", "0", "logged", "lastmsg", "1"},
                            env);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("lastmsg logged\n"), std::string::npos) << run.output;
    EXPECT_EQ(diagHeads(), (std::vector<std::string>{"ZUSYS .I|sys at four", "ZUSYS .E|sys at two",
                                                     "QMGT_ ..|own component"}));
    // The diagnosis records' copies go to their components' files; the trace
    // records to the caller's component, 0x01 at level 1.
    auto base = traces("Traces/Base/qrxbase.trc");
    EXPECT_EQ(withText(base, "sys at four").size(), 1u);
    EXPECT_EQ(withText(base, "sys at two").size(), 1u);
    auto qmgt = traces("Traces/QMGT/qrxqmgt.trc");
    ASSERT_EQ(qmgt.size(), 3u);
    EXPECT_EQ(qmgt[0].text, "own component");
    EXPECT_NE(qmgt[0].line2.find("probe.cpp"), std::string::npos) << qmgt[0].line2;  // the caller's file
    EXPECT_EQ(qmgt[1].text, "trace only");
    EXPECT_EQ(qmgt[2].text, "logged");
}

TEST_F(LogCalls, SomeCatalogueNumbersForceTheSystemComponentAndTheirCodes) {
    ProbeRun run = runProbe({"logcat", "0x04", "QMGT_", "238", "disk", "logcat", "0x04", "QMGT_", "345", "table",
                             "logcat", "0x04", "QMGT_", "500", "other", "lastmsg", "0"},
                            env);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(diagHeads(), (std::vector<std::string>{"ZUSYS RF|QRX0238E: fatal disk", "ZUSYS RE|QRX0345E: error table",
                                                     "QMGT_ ..|QRX0500I: plain other"}));
    EXPECT_NE(run.output.find("lastmsg QRX0500I: plain other\n"), std::string::npos) << run.output;
}

TEST_F(LogCalls, WriteLogTakesTheMainCatalogueFirstAtLevelZeroAndThePlugInCatalogueAbove) {
    ProbeRun run = runProbe({"writelog", "0", "9001", "a", "writelog", "0", "9002", "b", "writelog", "2", "9001", "c",
                             "writelog", "2", "9003", "d", "writelog", "5", "9001", "dropped"},
                            env);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(diagHeads(), (std::vector<std::string>{"      ..|QRX9001I: main a", "      ..|QRX9002I: plug only b"}));
    auto base = traces("Traces/Base/qrxbase.trc");
    auto c = withText(base, "QRX9001I: plug c");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NE(c[0].line1.find("    8       3 "), std::string::npos) << c[0].line1;  // rc and reason of the call
    EXPECT_NE(c[0].line2.find("logcalls.cpp"), std::string::npos) << c[0].line2;  // the library's own file
    EXPECT_EQ(withText(base, "QRX9003I: main only d").size(), 1u);
    EXPECT_TRUE(withText(base, "dropped").empty());
}

TEST_F(LogCalls, ATextBeyondTheBufferIsReplacedByTheBufferMessage) {
    ProbeRun run = runProbe({"longlog", "65535", "longlog", "65536"}, env);
    ASSERT_EQ(run.status, 0) << run.output;
    auto base = traces("Traces/Base/qrxbase.trc");
    EXPECT_EQ(withText(base, std::string(65535, 'y')).size(), 1u);
    EXPECT_EQ(withText(base,
                       "QRX4052P: Replacing the parameters in the error message exceeds the message buffer length.")
                  .size(),
              1u);
}

// A program run as root in an instance whose service account is another makes
// its trace and diagnosis files for that account and its group (0660), so that
// the instance's services can still write them.
TEST_F(LogCalls, FilesThatRootMakesBelongToTheServiceAccount) {
    const passwd* service = getpwnam("zibolsvc");
    if (geteuid() != 0 || service == nullptr) GTEST_SKIP() << "needs root and the service account zibolsvc";
    const uid_t uid = service->pw_uid;
    const gid_t gid = service->pw_gid;
    std::vector<std::string> asRoot = env;
    asRoot.push_back("QRX_SERVICE_USER=zibolsvc");
    ProbeRun run = runProbe({"trace", "ZLINK", "1", "0", "0", "as root", "diag", "ZLINK", "R", "E", "8", "as root"},
                            asRoot);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* rel : {"Traces/ZBLLink/qrxzlink.trc", "Logs/Base/qrxdiag.log"}) {
        struct stat st {};
        ASSERT_EQ(stat(log(rel).c_str(), &st), 0) << rel;
        EXPECT_EQ(st.st_uid, uid) << rel;
        EXPECT_EQ(st.st_gid, gid) << rel;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << rel;
    }
}
