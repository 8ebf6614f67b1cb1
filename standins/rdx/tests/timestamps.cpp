// Application time stamps: well formed, strictly increasing per database, and
// still increasing after the clock went back behind the last stamp issued.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "rdx/timestamp.h"
#include "rdx_fixture.h"

using namespace rdx;

namespace {
// "YYYY-MM-DD-HH.MM.SS.NNNNNN"
bool wellFormed(const char* ts) {
    const char* form = "dddd-dd-dd-dd.dd.dd.dddddd";
    for (size_t i = 0; i <= kTimestampLength; ++i) {
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(ts[i])) : ts[i] != form[i])
            return false;
    }
    return true;
}
}  // namespace

TEST_F(RdxTest, TimestampsAreWellFormedAndStrictlyIncreasing) {
    char prev[kTimestampLength + 1] = "";
    for (int i = 0; i < 2000; ++i) {
        char ts[kTimestampLength + 1];
        ASSERT_EQ(nextTimestamp("QRXQMSGC", ts), 0);
        ASSERT_EQ(std::strlen(ts), kTimestampLength);
        ASSERT_TRUE(wellFormed(ts)) << ts;
        ASSERT_GT(std::strcmp(ts, prev), 0) << prev << " then " << ts;
        std::memcpy(prev, ts, sizeof ts);
    }
}

TEST_F(RdxTest, TimestampsKeepIncreasingAfterTheClockWentBack) {
    // The last stamp lies an hour ahead, as after a clock step back.
    std::string dir;
    ASSERT_EQ(instanceDirectory(&dir), 0);
    char now[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXCNTRL", now), 0);
    int fd = ::open((dir + "/QRXCNTRL.stamp").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    int64_t last = 0;
    ASSERT_EQ(::pread(fd, &last, sizeof last, 0), 8);
    last += 3600LL * 1000000;
    ASSERT_EQ(::pwrite(fd, &last, sizeof last, 0), 8);
    ::close(fd);

    char a[kTimestampLength + 1], b[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXCNTRL", a), 0);
    ASSERT_EQ(nextTimestamp("QRXCNTRL", b), 0);
    EXPECT_GT(std::strcmp(a, now), 0);
    EXPECT_GT(std::strcmp(b, a), 0);
    EXPECT_NE(std::string(a, 13), std::string(now, 13));  // an hour on: another hour field
    // The other database has its own sequence, on the clock.
    char other[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXQMSGC", other), 0);
    EXPECT_LT(std::strcmp(other, a), 0);
}
