// A log file on a full file system (/dev/full as the stream): the process stops
// writing for good, reports it once on the screen and in the event log, and
// asks for the shutdown. One test per program, since the stop lasts for the
// whole process.
#include "daemnapi/logfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LogFileFull, FullFileSystemStopsAllWritingAndAsksForShutdownOnce) {
    char pattern[] = "/tmp/logfile_full.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string events = dir + "/events";
    setenv("QRX_EVENTLOG_FILE", events.c_str(), 1);
    snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "/var/log/z/daemoncn.log");

    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::string good = dir + "/good.log";
    FILE* other = fopen(good.c_str(), "w");
    ASSERT_NE(other, nullptr);

    std::string screen = dir + "/stdout";
    fflush(stdout);
    int saved = dup(1);
    int fd = open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);

    unsigned short first = WriteLogFile(full, "f()", "line one");
    unsigned short first_flag = usForceInternalShutdown;
    unsigned short second = WriteLogFile(full, "f()", "line two");
    unsigned short onOther = WriteLogFile(other, "f()", "line three");

    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(full);
    fclose(other);

    EXPECT_EQ(first, QRXD_LOG_DISK_FULL);
    EXPECT_EQ(first_flag, 1);
    EXPECT_EQ(second, QRXD_LOG_WRITTEN_OFF);
    EXPECT_EQ(onOther, QRXD_LOG_WRITTEN_OFF);
    EXPECT_EQ(usForceInternalShutdown, 1);
    EXPECT_EQ(slurp(good), "");

    std::string printed = slurp(screen);
    EXPECT_EQ(count(printed, "QRX2171E"), 1) << printed;
    EXPECT_EQ(count(printed, "QRX2193E"), 1) << printed;
    EXPECT_NE(printed.find("/var/log/z/daemoncn.log failed (severity 12"), std::string::npos) << printed;

    std::string logged = slurp(events);
    EXPECT_EQ(count(logged, "\n"), 1) << logged;
    EXPECT_EQ(logged.rfind("ZIBOL|error|0xC0000003|QRX2193E", 0), 0u) << logged;

    std::filesystem::remove_all(dir);
}

}  // namespace
