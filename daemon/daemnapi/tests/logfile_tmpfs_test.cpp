// A log file that fills a small file system of its own: the line that did not
// fit is dropped and the end of the file says why writing stopped. Needs the
// right to mount a tmpfs; skipped elsewhere.
#include "daemnapi/logfile.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(LogFileTmpfs, FullFileEndsWithTheNotice) {
    char pattern[] = "/tmp/logfile_tmpfs.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    std::string events = dir + ".events";
    setenv("QRX_EVENTLOG_FILE", events.c_str(), 1);
    std::string path = dir + "/daemoncn.log";
    snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", path.c_str());
    FILE* log = fopen(path.c_str(), "w");
    ASSERT_NE(log, nullptr);

    fflush(stdout);
    unsigned short rc = 0;
    int lines = 0;
    while (lines < 100000 && (rc = WriteLogFile(log, "f()", "a line that fills the file system")) == 0) ++lines;
    unsigned short later = WriteLogFile(log, "f()", "after the end");
    fclose(log);

    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    EXPECT_EQ(umount(dir.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    unlink(events.c_str());

    EXPECT_GT(lines, 0);
    EXPECT_EQ(rc, QRXD_LOG_DISK_FULL);
    EXPECT_EQ(later, QRXD_LOG_WRITTEN_OFF);
    EXPECT_EQ(usForceInternalShutdown, 1);
    const std::string notice = "\nCannot write anymore, filesystem full \n";
    ASSERT_GE(text.size(), notice.size());
    EXPECT_EQ(text.substr(text.size() - notice.size()), notice);
    EXPECT_EQ(text.find("after the end"), std::string::npos);
}

}  // namespace
