// The write-ahead log: checkpointed by a background step of the writing
// process, and started anew once the checkpoint has caught up, even while
// other connections read and poll for the write lock all the time; so it stays
// short however much is written.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "rdx_fixture.h"
#include "testsupport/instance.h"

using namespace rdx;

namespace {

off_t fileSize(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 ? sb.st_size : 0;
}

}  // namespace

TEST_F(RdxTest, LogStaysShortWhileOtherConnectionsReadAndPollForTheLockAllTheTime) {
    std::string dir;
    ASSERT_EQ(instanceDirectory(&dir), 0);
    const std::string log = dir + "/QRXCNTRL.sqlite-wal";

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            Connection r;
            if (Connection::open("QRXCNTRL", &r) != 0) return;
            Statement st(r, "SELECT COUNT(*), SUM(LENGTH(B)) FROM T");
            while (!done) {
                if (st.selectRow() == 0) ++reads;
            }
        });
    }
    // A second writer that waits for the write lock again and again, as
    // requesters do that lock the table before they look at rows.
    std::atomic<long> polled{0};
    readers.emplace_back([&] {
        Connection p;
        if (Connection::open("QRXCNTRL", &p) != 0) return;
        Statement st(p, "UPDATE T SET N = N + 1 WHERE K = '00000000'");
        while (!done) {
            if (p.beginWrite() == 0 && st.execute() >= 0 && p.commit() == 0) ++polled;
        }
    });

    Connection w;
    ASSERT_EQ(Connection::open("QRXCNTRL", &w), 0);
    Statement insert(w, "INSERT INTO T (K, N, B) VALUES (?, ?, ?)");
    const std::string blob(32 * 1024, 'b');
    const int commits = 800;  // 25 MB of rows
    off_t most = 0;
    for (int n = 0; n < commits; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "%08d", n);
        ASSERT_EQ(insert.bindChar(1, key, 8).bindInt32(2, n).bindBlob(3, blob).execute(), 0)
            << lastSqlca().sqlerrmc;
        ASSERT_EQ(w.commit(), 0);
        most = std::max(most, fileSize(log));
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(polled.load(), 0);
    EXPECT_EQ(count(w), commits);
    // Without the restart the log would hold every row written.
    EXPECT_LT(most, 12 << 20) << "largest log " << most << " bytes";
}

// A log that restarts while its writer goes on keeps its file, so that the
// commits after the restart overwrite blocks the file has (their syncs then
// need no change of the file's size); once nobody commits, the file is cut to
// nothing and the space goes back to the disk.
TEST_F(RdxTest, BusyLogRestartsInItsOwnFileAndAnIdleOneGivesItsSpaceBack) {
    if (zibol::test::usePostgres()) GTEST_SKIP() << "the log file of the embedded database";
    std::string dir;
    ASSERT_EQ(instanceDirectory(&dir), 0);
    const std::string log = dir + "/QRXCNTRL.sqlite-wal";

    Connection w;
    ASSERT_EQ(Connection::open("QRXCNTRL", &w), 0);
    Statement insert(w, "INSERT INTO T (K, N, B) VALUES (?, ?, ?)");
    const std::string blob(32 * 1024, 'b');
    off_t most = 0, previous = 0;
    int cuts = 0;  // times the file went from a megabyte or more to less
    for (int n = 0; n < 800; ++n) {  // 25 MB of rows: several restarts
        char key[16];
        std::snprintf(key, sizeof key, "%08d", n);
        ASSERT_EQ(insert.bindChar(1, key, 8).bindInt32(2, n).bindBlob(3, blob).execute(), 0)
            << lastSqlca().sqlerrmc;
        ASSERT_EQ(w.commit(), 0);
        const off_t size = fileSize(log);
        if (previous >= (1 << 20) && size < (1 << 20)) ++cuts;
        previous = size;
        most = std::max(most, size);
    }
    EXPECT_LT(most, 12 << 20) << "the log did not restart: " << most << " bytes";
    // A restart that cut the file shows as a size that falls to the first
    // commit's frames; one cut is allowed for a writer that the machine held
    // for longer than the idle step's wait.
    EXPECT_LE(cuts, 1) << "the log file was cut while its writer went on";
    EXPECT_TRUE(zibol::test::waitUntil([&] { return fileSize(log) == 0; }, std::chrono::seconds(20)))
        << "an idle log keeps " << fileSize(log) << " bytes";
    EXPECT_EQ(count(w), 800);
}

// A database and its -wal and -shm files are the instance group's to write
// (0660) whatever umask the program that makes them has; made by root (a
// fill run as root), they are the owner's of the instance folder, the
// service account's, so that the services can write them.
TEST_F(RdxTest, ADatabaseIsMode0660UnderAnyUmaskAndRootMakesItTheFolderOwners) {
    if (zibol::test::usePostgres()) GTEST_SKIP() << "the files of the embedded database";
    std::string dir;
    ASSERT_EQ(instanceDirectory(&dir), 0);
    constexpr uid_t kOwner = 65534;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.c_str(), kOwner, kOwner), 0);
    }
    const mode_t before = ::umask(022);
    ASSERT_EQ(createDatabase("QRXMODE"), 0) << lastSqlca().sqlerrmc;
    {
        Connection c;
        ASSERT_EQ(Connection::open("QRXMODE", &c), 0);
        ASSERT_EQ(c.runScript("CREATE TABLE M (K INTEGER);"), 0) << lastSqlca().sqlerrmc;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat sb{};
            const std::string file = dir + "/QRXMODE.sqlite" + suffix;
            ASSERT_EQ(::stat(file.c_str(), &sb), 0) << file;
            EXPECT_EQ(sb.st_mode & 0777, 0660u) << file;
            if (::geteuid() == 0) {
                EXPECT_EQ(sb.st_uid, kOwner) << file;
            }
        }
    }
    ::umask(before);
}
