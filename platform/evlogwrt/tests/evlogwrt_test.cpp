// Events through the test sink: identifiers and their types, the results for an
// unknown identifier, an unregistered source and a failed write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "evlogwrt/evlogwrt.h"
#include "testsupport/instance.h"

namespace {

// Runs QRXEventLog against a file in the test instance's directory and compares the file's whole
// content with the lines expected. SetUp points QRX_EVENTLOG_FILE at that file, and elfEvent reads
// the variable anew for each event it writes, so a test can redirect it later. The last test
// stands outside the fixture and clears the variable, which sends its event down the syslog path.
class EventLog : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        sink = inst.root() + "/events.log";
        setenv("QRX_EVENTLOG_FILE", sink.c_str(), 1);
    }
    void TearDown() override { unsetenv("QRX_EVENTLOG_FILE"); }
    // A file that was never created also reads as "", so comparing with "" covers both no file and
    // an empty one.
    std::string sinkText() const {
        std::ifstream in(sink);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string sink;
};

TEST_F(EventLog, UnknownIdentifierGivesFiveAndWritesNothing) {
    QRXEventLog log;
    ASSERT_EQ(log.elfInit("ZIBOL", nullptr), 0);
    // The whole identifier is compared: 2 lacks the high bits of 0x80000002, and 0xC0000001 joins
    // the error's high bits to the information's low ones.
    EXPECT_EQ(log.elfEvent(2, "never"), 5);
    EXPECT_EQ(log.elfEvent(0xC0000001UL, "never"), 5);
    EXPECT_EQ(sinkText(), "");
}

TEST_F(EventLog, UnregisteredSourceGivesFour) {
    QRXEventLog log;
    EXPECT_EQ(log.elfEvent(1, "early"), 4);
    // A refused name returns before the source is marked registered, so the next event still gives
    // 4.
    EXPECT_EQ(log.elfInit("", nullptr), 2);
    EXPECT_EQ(log.elfEvent(1, "still not"), 4);
    EXPECT_EQ(log.elfInit(nullptr, nullptr), 2);
    EXPECT_EQ(log.elfEvent(1, "still not"), 4);
    EXPECT_EQ(sinkText(), "");
}

TEST_F(EventLog, EachIdentifierIsWrittenWithItsTypeAndText) {
    QRXEventLog log;
    ASSERT_EQ(log.elfInit("ZIBOL", nullptr), 0);
    EXPECT_EQ(log.elfEvent(0xC0000003UL, "t"), 0);
    EXPECT_EQ(sinkText(), "ZIBOL|error|0xC0000003|t (Error)\n");
    EXPECT_EQ(log.elfEvent(0x80000002UL, "w"), 0);
    EXPECT_EQ(log.elfEvent(0x00000001UL, "i"), 0);
    EXPECT_EQ(sinkText(),
              "ZIBOL|error|0xC0000003|t (Error)\n"
              "ZIBOL|warning|0x80000002|w (Warning)\n"
              "ZIBOL|information|0x00000001|i (Information)\n");
}

TEST_F(EventLog, SourcesKeepTheirOwnNamesInOneProcess) {
    QRXEventLog inetd, procstrt;
    ASSERT_EQ(inetd.elfInit("ZIBOL Inetd", nullptr), 0);
    ASSERT_EQ(procstrt.elfInit("procstrt", nullptr), 0);
    EXPECT_EQ(inetd.elfEvent(1, "port 5000 open"), 0);
    // CR and LF each become one blank, hence two blanks in the expected line.
    EXPECT_EQ(procstrt.elfEvent(1, "two\r\nlines"), 0);
    EXPECT_EQ(sinkText(),
              "ZIBOL Inetd|information|0x00000001|port 5000 open (Information)\n"
              "procstrt|information|0x00000001|two  lines (Information)\n");
}

TEST_F(EventLog, FailedWriteGivesTheErrorIdentifierAndErrno) {
    // Opening the sink creates a file but no directory, so the open fails with ENOENT.
    setenv("QRX_EVENTLOG_FILE", (inst.root() + "/missing/events.log").c_str(), 1);
    QRXEventLog log;
    ASSERT_EQ(log.elfInit("ZIBOL", nullptr), 0);
    EXPECT_EQ(log.elfEvent(1, "lost"), 0xC0000003L);
    EXPECT_EQ(log.getLastError(), ENOENT);
}

TEST(EventLogSyslog, WithoutASyslogSocketTheWriteFails) {
    struct stat st{};
    if (stat("/dev/log", &st) == 0) GTEST_SKIP() << "this machine has a syslog socket";
    unsetenv("QRX_EVENTLOG_FILE");
    QRXEventLog log;
    ASSERT_EQ(log.elfInit("ZIBOL", nullptr), 0);
    EXPECT_EQ(log.elfEvent(0x80000002UL, "nobody listens"), 0xC0000003L);
    EXPECT_NE(log.getLastError(), 0);
}

}  // namespace
