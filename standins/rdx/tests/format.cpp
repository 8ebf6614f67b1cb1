// The message formatter: the layer's text per code with detail and SQLSTATE,
// lines broken at the width, cut to the buffer, and its negative results.
#include <cstring>
#include <sstream>

#include "rdx/sqlcode.h"
#include <gtest/gtest.h>

// Each test fills an sqlca with rdxSetSqlca, passes it to rdxFormatMessage and checks the buffer
// together with the result. A positive result counts the characters written without the closing
// NUL, so std::string(buf, n) is the whole text. Width 0 leaves the message unbroken, and a
// negative result is one of the RDX_FMT codes.
TEST(RdxFormat, TextCarriesCodeDetailAndStateOnOneLine) {
    sqlca ca;
    rdxSetSqlca(&ca, RDX_SQL_DUPLICATE_KEY, "UNIQUE constraint failed: T.K");
    char buf[1024];
    int n = rdxFormatMessage(buf, sizeof buf, &ca, 0);
    ASSERT_GT(n, 0);
    std::string text(buf, n);
    EXPECT_EQ(text.rfind("RDX0803N  ", 0), 0u) << text;
    EXPECT_NE(text.find("(UNIQUE constraint failed: T.K)"), std::string::npos);
    EXPECT_NE(text.find("SQLSTATE=23505"), std::string::npos);
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line, ended by a line end
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
}

TEST(RdxFormat, LinesAreBrokenAtTheWidthAndCutToTheBuffer) {
    sqlca ca;
    rdxSetSqlca(&ca, RDX_SQL_SETTINGS_LOCKED);
    char buf[1024];
    int n = rdxFormatMessage(buf, sizeof buf, &ca, 20);
    ASSERT_GT(n, 0);
    std::istringstream lines(std::string(buf, n));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 20u) << line;
        ++count;
    }
    // Without this check a text cut after its first 20 characters would pass the loop above.
    EXPECT_GT(count, 2);
    EXPECT_EQ(buf[n - 1], '\n');

    // 16 bytes hold 15 characters and the NUL, and the result is what was written, not the full
    // length.
    char small[16];
    EXPECT_EQ(rdxFormatMessage(small, sizeof small, &ca, 0), 15);
    EXPECT_EQ(std::strlen(small), 15u);

    rdxSetSqlca(&ca, 100);
    n = rdxFormatMessage(buf, sizeof buf, &ca, 0);
    ASSERT_GT(n, 0);
    // The letter after the number depends on the code: W for 100, N for -803 above.
    EXPECT_EQ(std::string(buf, 8), "RDX0100W");
    rdxSetSqlca(&ca, -4711);
    ASSERT_GT(rdxFormatMessage(buf, sizeof buf, &ca, 0), 0);
    EXPECT_NE(std::string(buf).find("-4711"), std::string::npos);
}

TEST(RdxFormat, NegativeResults) {
    sqlca ok;
    sqlca err;
    rdxSetSqlca(&err, RDX_SQL_ERROR);
    char buf[64];
    EXPECT_EQ(rdxFormatMessage(buf, sizeof buf, &ok, 0), RDX_FMT_NO_ERROR);
    EXPECT_EQ(rdxFormatMessage(buf, sizeof buf, &err, -1), RDX_FMT_BAD_WIDTH);
    EXPECT_EQ(rdxFormatMessage(buf, sizeof buf, nullptr, 0), RDX_FMT_BAD_ARGUMENT);
    EXPECT_EQ(rdxFormatMessage(nullptr, 10, &err, 0), RDX_FMT_BAD_ARGUMENT);
    // One byte has room for the NUL alone and counts as a bad argument.
    EXPECT_EQ(rdxFormatMessage(buf, 1, &err, 0), RDX_FMT_BAD_ARGUMENT);
}
