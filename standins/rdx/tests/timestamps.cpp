// Application time stamps: well formed, strictly increasing per database (also
// between processes), and still increasing after the clock went back behind
// the last stamp issued.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rdx/timestamp.h"
#include "rdx_fixture.h"

using namespace rdx;

namespace {
// "YYYY-MM-DD-HH.MM.SS.NNNNNN"
bool wellFormed(const char* ts) {
    // In the form a d stands for a digit and other characters for themselves. The loop also
    // compares the terminator, so a longer text is refused, and a shorter one fails at its own
    // terminator before anything behind it is read.
    const char* form = "dddd-dd-dd-dd.dd.dd.dddddd";
    for (size_t i = 0; i <= kTimestampLength; ++i) {
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(ts[i])) : ts[i] != form[i])
            return false;
    }
    return true;
}
}  // namespace

TEST_F(RdxTest, TimestampsAreWellFormedAndStrictlyIncreasing) {
    // The empty text sorts before any stamp, so the first round passes the comparison without a
    // special case.
    char prev[kTimestampLength + 1] = "";
    for (int i = 0; i < 2000; ++i) {
        char ts[kTimestampLength + 1];
        ASSERT_EQ(nextTimestamp("QRXQMSGC", ts), 0);
        ASSERT_EQ(std::strlen(ts), kTimestampLength);
        ASSERT_TRUE(wellFormed(ts)) << ts;
        // The fields have fixed widths and run from year to microsecond, so comparing the texts
        // compares the times.
        ASSERT_GT(std::strcmp(ts, prev), 0) << prev << " then " << ts;
        std::memcpy(prev, ts, sizeof ts);
    }
}

TEST_F(RdxTest, TimestampsKeepIncreasingAfterTheClockWentBack) {
    // The last stamp lies an hour ahead, as after a clock step back.
    std::string dir;
    ASSERT_EQ(instanceDirectory(&dir), 0);
    char now[kTimestampLength + 1];
    // Drawn before the file is opened, both as the stamp to compare with and so that the file
    // exists, since the open below does not create it.
    ASSERT_EQ(nextTimestamp("QRXCNTRL", now), 0);
    int fd = ::open((dir + "/QRXCNTRL.stamp").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    int64_t last = 0;
    ASSERT_EQ(::pread(fd, &last, sizeof last, 0), 8);
    // The file begins with the last stamp as a 64-bit count of microseconds; 3600 times 1000000 is
    // one hour, which needs more than 32 bits.
    last += 3600LL * 1000000;
    ASSERT_EQ(::pwrite(fd, &last, sizeof last, 0), 8);
    ::close(fd);

    char a[kTimestampLength + 1], b[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXCNTRL", a), 0);
    ASSERT_EQ(nextTimestamp("QRXCNTRL", b), 0);
    EXPECT_GT(std::strcmp(a, now), 0);
    EXPECT_GT(std::strcmp(b, a), 0);
    // The first 13 characters are the date and the hour, so the check also holds when the added
    // hour crosses midnight.
    EXPECT_NE(std::string(a, 13), std::string(now, 13));  // an hour on: another hour field
    // The other database has its own sequence, on the clock.
    char other[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXQMSGC", other), 0);
    // If the two databases shared one sequence, this stamp would follow the one moved an hour
    // ahead.
    EXPECT_LT(std::strcmp(other, a), 0);
}

TEST_F(RdxTest, StampsOfTwoProcessesDrawnAtOnceAreAllDifferent) {
    constexpr int kEach = 3000;
    char first[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXQMSGC", first), 0);  // the child inherits the file as it is used
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        std::string all;
        for (int i = 0; i < kEach; ++i) {
            char ts[kTimestampLength + 1] = {};
            // A failed draw only ends the loop; the parent notices it by the total length, which
            // is then too short.
            if (nextTimestamp("QRXQMSGC", ts) != 0) break;
            // The stamps are joined without terminators, so the parent can cut the text at fixed
            // steps.
            all.append(ts, kTimestampLength);
        }
        (void)!::write(fds[1], all.data(), all.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::set<std::string> stamps;
    for (int i = 0; i < kEach; ++i) {
        char ts[kTimestampLength + 1];
        ASSERT_EQ(nextTimestamp("QRXQMSGC", ts), 0);
        stamps.insert(ts);
    }
    std::string theirs;
    char buf[4096];
    // Reading comes before waitpid because 3000 stamps of 26 characters are 78000 bytes, more than
    // a Linux pipe holds by default: the child may block in its write until they are read. The
    // loop ends only because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) theirs.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(kEach) * kTimestampLength);
    for (size_t at = 0; at < theirs.size(); at += kTimestampLength) {
        std::string ts = theirs.substr(at, kTimestampLength);
        EXPECT_GT(ts, std::string(first));
        // The set already holds the parent's stamps, so an insert that adds nothing reveals a
        // stamp drawn twice.
        EXPECT_TRUE(stamps.insert(ts).second) << ts << " drawn by both";
    }
}

TEST_F(RdxTest, StampsFollowAStampFileMadeAnewUnderTheSameName) {
    // The instance made again in the same place: the new file counts.
    std::string dir;
    ASSERT_EQ(instanceDirectory(&dir), 0);
    char now[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXCNTRL", now), 0);
    const std::string path = dir + "/QRXCNTRL.stamp";
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int64_t last = 0;
    ASSERT_EQ(::pread(fd, &last, sizeof last, 0), 8);
    ::close(fd);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // O_EXCL makes sure that this is a new file. A descriptor still open on the unlinked one would
    // go on reading the old value.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
    ASSERT_GE(fd, 0);
    // The hour's lead tells the files apart: a stamp continued from the old file would lie close
    // to the first one.
    last += 3600LL * 1000000;
    ASSERT_EQ(::pwrite(fd, &last, sizeof last, 0), 8);
    ::close(fd);

    char after[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXCNTRL", after), 0);
    EXPECT_NE(std::string(after, 13), std::string(now, 13));  // an hour on: another hour field
    EXPECT_GT(std::strcmp(after, now), 0);
}
