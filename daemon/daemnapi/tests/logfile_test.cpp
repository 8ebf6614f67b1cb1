// The log line writer: the line layout, the cut texts, "%" made harmless, and
// a write error that is not a full file system.
#include "daemnapi/logfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "daemnapi/apierror.h"
#include "daemnapi/msgtext.h"
#include "testsupport/running.h"

namespace {

namespace fs = std::filesystem;

using zibol::test::slurp;

// Standard output of this process into a file while it lives.
class StdoutCapture {
public:
    // The redirection works on descriptor 1, so output that bypasses stdio is captured too. The
    // flush comes first, since text still buffered from before would otherwise land in the capture
    // file.
    explicit StdoutCapture(const std::string& path) : path_(path) {
        fflush(stdout);
        saved_ = dup(1);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutCapture() { restore(); }
    std::string text() {
        restore();
        return slurp(path_);
    }

private:
    void restore() {
        // Both text() and the destructor come here; after the first call saved_ is -1 and the
        // second does nothing.
        if (saved_ < 0) return;
        // Buffered output has to reach the file before descriptor 1 is turned back, or it would
        // appear on the real screen and be absent from text().
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/logfile_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/daemon.log";
        stream_ = fopen(path_.c_str(), "w");
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override {
        if (stream_) fclose(stream_);
        fs::remove_all(dir_);
    }
    std::string dir_, path_;
    FILE* stream_ = nullptr;
};

TEST_F(LogFileTest, LineHasDateTimeFunctionAndText) {
    ASSERT_EQ(WriteLogFile(stream_, "parse()", "some text"), 0);
    std::string line = slurp(path_);
    // "parse()" has 7 characters and is padded to the 14 of its column; with the separating blank
    // that makes 8 blanks before the text. stream_ is still open here, so the line must reach the
    // file without an fclose.
    std::regex layout(R"(\d{8} \d\d:\d\d:\d\d:\d{3} parse\(\)        some text\n)");
    EXPECT_TRUE(std::regex_match(line, layout)) << line;
}

TEST_F(LogFileTest, TextIsCutTo464AndFunctionTo14) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += static_cast<char>('a' + i % 26);
    ASSERT_EQ(WriteLogFile(stream_, "AFunctionNameLongerThan14()", text.c_str()), 0);
    std::string line = slurp(path_);
    ASSERT_EQ(line.size(), 8 + 1 + 12 + 1 + 14 + 1 + 464 + 1u) << line;
    // The function column begins at 8 + 1 + 12 + 1 = 22, the text at 22 + 14 + 1 = 37.
    EXPECT_EQ(line.substr(22, 15), "AFunctionNameL ");
    EXPECT_EQ(line.substr(37, 464), text.substr(0, 464));
    EXPECT_EQ(line.back(), '\n');
}

TEST_F(LogFileTest, PercentSignsAreWrittenAsDots) {
    ASSERT_EQ(WriteLogFile(stream_, "f%s()", "100% done %s%n%d"), 0);
    std::string line = slurp(path_);
    EXPECT_EQ(line.find('%'), std::string::npos) << line;
    EXPECT_NE(line.find("f.s()"), std::string::npos) << line;
    EXPECT_NE(line.find("100. done .s.n.d\n"), std::string::npos) << line;
}

TEST_F(LogFileTest, NoStreamWritesNothing) {
    EXPECT_EQ(WriteLogFile(nullptr, "f()", "text"), 0);
    EXPECT_EQ(WriteLogFile(stream_, nullptr, nullptr), 0);
    std::string line = slurp(path_);
    // Null function and text still give a line of 38 characters: the function column keeps its
    // width and the text is empty.
    EXPECT_EQ(line.size(), 8 + 1 + 12 + 1 + 14 + 1 + 1u) << line;
}

TEST_F(LogFileTest, WriteErrorIsReportedAndWritingGoesOn) {
    snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", path_.c_str());
    // A stream opened for reading refuses the write for a reason other than a full disk, so the
    // result stays 0 and no shutdown is asked for.
    FILE* readOnly = fopen(path_.c_str(), "r");
    ASSERT_NE(readOnly, nullptr);
    StdoutCapture out(dir_ + "/stdout");
    EXPECT_EQ(WriteLogFile(readOnly, "f()", "text"), 0);
    // Taken before the checks, so that their failure messages go to the real standard output.
    std::string printed = out.text();
    fclose(readOnly);
    EXPECT_NE(printed.find("QRX2171E"), std::string::npos) << printed;
    EXPECT_NE(printed.find(path_ + " failed (severity 4"), std::string::npos) << printed;
    EXPECT_EQ(usForceInternalShutdown, 0);
    EXPECT_EQ(WriteLogFile(stream_, "f()", "later"), 0);
    EXPECT_NE(slurp(path_).find("later"), std::string::npos);
    // The name is global to the process and would otherwise still point into the folder that
    // TearDown removes.
    qrxcilog_szLogFile[0] = '\0';
}

TEST(ApiTraceFile, NameCarriesTheProcessId) {
    EXPECT_EQ(QRXDApiTraceFileName("/var/log/z", 4194303), "/var/log/z/Traces/Daemon/daemnapi.trc.4194303");
}

TEST(MessageText, FormatsBoundedByItsBuffer) {
    std::string big(2000, 'x');
    // With number 0 the next argument is the format itself. The full result would be 2000 + 2 =
    // 2002 characters; it is cut to leave room for the ending zero.
    const char* text = GL(0, "<%s>", big.c_str());
    EXPECT_EQ(std::string(text).size(), static_cast<size_t>(QRXD_GL_BUFFER_SIZE - 1));
    EXPECT_EQ(std::string(GL(0, "%d-%s", 7, "a")), "7-a");
}

TEST(MessageText, CatalogueTextWithInserts) {
    std::string text = GL(2041, "f.cfg", 3, "NAME", 12);
    EXPECT_EQ(text.rfind("QRX2041E: ", 0), 0u) << text;
    EXPECT_NE(text.find("f.cfg"), std::string::npos) << text;
    EXPECT_NE(text.find("12"), std::string::npos) << text;
}

TEST(MessageText, OperatorTextIsCutTo119) {
    std::string longReply(300, 'r');
    QRXDSetErrorMessage(2130, longReply.c_str());
    // The limit covers the whole message, so the identifier in front takes its share of the 119
    // characters.
    EXPECT_EQ(std::string(ucaQRXDErrorMessage).size(), 119u);
    EXPECT_EQ(std::string(ucaQRXDErrorMessage).rfind("QRX2130E", 0), 0u) << ucaQRXDErrorMessage;
}

}  // namespace
