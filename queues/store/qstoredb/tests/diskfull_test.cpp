// A full disk: puts fail with 8/133/-968 and none of them answers success for
// a row that is not stored; the log is not flooded while the disk stays full;
// once space is freed the store goes on by itself and every acknowledged
// message can be got and deleted. The database lives on a small file system
// that the test makes (a loop-mounted ext4, else a tmpfs); without the right
// to mount the test is skipped.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"

extern char** environ;

using namespace qtest;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kRecordInterval{1500};

// Runs a program of the system with arguments: its exit status, -1 when it
// could not run.
int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DiskFull : public StoreTest {
protected:
    void SetUp() override {
        small = inst.root() + "/small";
        ASSERT_EQ(::mkdir(small.c_str(), 0770), 0);
        const std::string image = inst.root() + "/small.img";
        if (runProgram({"truncate", "-s", "24M", image}) == 0 && runProgram({"mkfs.ext4", "-q", "-F", image}) == 0 &&
            runProgram({"mount", "-o", "loop", image, small}) == 0) {
            kind = "ext4";
        } else if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") == 0) {
            kind = "tmpfs";
        } else {
            GTEST_SKIP() << "a small file system cannot be mounted here (needs the right to mount)";
        }
        mounted = true;
        ::setenv("RDX_HOME", small.c_str(), 1);
        // One DISK FULL record per 1.5 s instead of per 5 s: the full disk
        // below lasts a little longer than one interval, as 6 s did for 5.
        ::setenv("QRX_QMGT_DISKFULL_RECORD_MS", std::to_string(kRecordInterval.count()).c_str(), 1);
        StoreTest::SetUp();
    }
    void TearDown() override {
        StoreTest::TearDown();
        if (mounted) {
            // Detached even while a file on it is still open (a plain
            // unmount met a busy file system and left the mount, and the
            // instance's folder with it, behind).
            ::umount2(small.c_str(), MNT_DETACH);
        }
    }

    // Fills the file system with ballast up to its last block.
    void fill() {
        const std::string path = small + "/ballast" + std::to_string(ballast++);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(64 * 1024, 'B');
        for (size_t size = block.size(); size >= 512;) {
            if (::write(fd, block.data(), size) != static_cast<ssize_t>(size)) size /= 2;
        }
        ::fsync(fd);
        ::close(fd);
    }
    void freeSpace() {
        for (int i = 0; i < ballast; ++i) ::unlink((small + "/ballast" + std::to_string(i)).c_str());
    }
    std::string diag() const { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }

    // A PUT as the request processor runs it: 0 only when the row is stored.
    int32_t put(int n, QMGTCA* answer) {
        auto b = newBuffer();
        fillMessage(*b, "", "");
        qmgt_init_ca(b->qmgtca, "REQA");
        set(b->key1, "DF");
        set(b->key2, "M" + std::to_string(n));
        std::string text(1500, static_cast<char>('a' + n % 26));
        std::memcpy(b->text, text.data(), text.size());
        b->length = static_cast<uint16_t>(text.size());
        int32_t rc = q_getmrn("DOMAIN01", b->mrn, &b->qmgtca);
        if (rc == 0) rc = q_lock_tab1();
        if (rc == 0) rc = q_put("DOMAIN01", "DFQ", b.get());
        if (rc == 0) {
            const int32_t sql = rdx::commitWork();
            if (sql != 0) {
                b->qmgtca.rc = sql == RDX_SQL_NO_CONNECTION || sql == RDX_SQL_SYSTEM_ERROR ? 12 : 8;
                b->qmgtca.reason = QMGT_RS_SQL_ERROR;
                b->qmgtca.sql_code = sql;
                rc = b->qmgtca.rc;
            }
        } else {
            q_recovery();
        }
        *answer = b->qmgtca;
        return rc;
    }

    // GET of the first message in DFQ and its DELETE: the message's number, or
    // -1 when the queue is empty, -2 on a failure.
    int take(QMGTCA* answer) {
        auto b = newBuffer();
        qmgt_init_ca(b->qmgtca, "REQA");
        b->request = QMGT_GET;
        b->key_kind = QMGT_KEY1Q;
        set(b->queues, "DFQ");
        set(b->key1, "DF");
        _rg_tab position{};
        int32_t rc = q_get("WS1", &position, b.get());
        *answer = b->qmgtca;
        if (rc == 4 && b->qmgtca.reason == QMGT_RS_NO_MORE_MESSAGES) return -1;
        if (rc != 0) return -2;
        if (q_verify_inuse(0, "WS1", "REQA", b->mrn, b->createtime, answer) != 0) return -2;
        if (q_delete(b->mrn, b->createtime, answer) != 0) return -2;
        return std::atoi(b->key2 + 1);
    }

    std::string small, kind;
    bool mounted = false;
    int ballast = 0;
};

TEST_F(DiskFull, PutsFailWithMinus968NoneIsLostAndTheStoreRecoversOnceSpaceIsFreed) {
    std::set<int> acknowledged, drained;
    int n = 0;
    QMGTCA ca;
    for (; n < 20; ++n) {
        ASSERT_EQ(put(n, &ca), 0) << "before the disk is full";
        acknowledged.insert(n);
    }

    fill();
    // While the disk stays full every put fails with the disk's code, and the
    // diagnosis log gets a bounded number of records about it.
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    while (std::chrono::steady_clock::now() - start < kRecordInterval * 4 / 3) {
        const int32_t rc = put(n, &ca);
        if (rc == 0) {
            acknowledged.insert(n);  // a page that still had room
        } else {
            ++failed;
            EXPECT_EQ(rc, 8) << kind;
            EXPECT_EQ(+ca.rc, 8);
            EXPECT_EQ(+ca.reason, QMGT_RS_SQL_ERROR);
            ASSERT_EQ(+ca.sql_code, RDX_SQL_DISK_FULL) << kind;
        }
        ++n;
        QMGTCA got;
        // A get fails too, or takes one message of the backlog.
        if (const int m = take(&got); m >= 0) { EXPECT_TRUE(drained.insert(m).second) << m; }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(failed, 100) << kind;
    const std::string during = diag();
    const size_t records = occurrences(during, "QRX2251S Error adding data to database, DISK FULL !");
    EXPECT_GE(records, 1u);
    EXPECT_LE(records, 3u) << "one record per interval, not one per failure";
    EXPECT_NE(during.find("reports since the last record)"), std::string::npos) << during;
    ASSERT_EQ(countWhere("1 = 1"), static_cast<int64_t>(acknowledged.size() - drained.size()))
        << "no row is stored unacknowledged";

    freeSpace();
    // Nothing is done by hand: the store goes on.
    bool stored = false;
    for (int attempt = 0; attempt < 200 && !stored; ++attempt) {
        stored = put(n, &ca) == 0;
        if (!stored) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(stored) << "a put succeeds again once space is freed";
    acknowledged.insert(n++);

    // A mark of this requester is released.
    {
        auto b = newBuffer();
        qmgt_init_ca(b->qmgtca, "REQA");
        b->request = QMGT_GET;
        b->key_kind = QMGT_KEY1Q;
        set(b->queues, "DFQ");
        set(b->key1, "DF");
        _rg_tab position{};
        ASSERT_EQ(q_get("WS1", &position, b.get()), 0);
        EXPECT_GE(countWhere("INUSE = 1"), 1);  // with those whose delete failed on the full disk
        EXPECT_EQ(q_reset_inuse("WS1", "REQA"), 0);
        EXPECT_EQ(countWhere("INUSE = 1"), 0);
    }
    for (int m; (m = take(&ca)) != -1;) {
        ASSERT_GE(m, 0) << "rc " << ca.rc << " sql " << ca.sql_code;
        EXPECT_TRUE(drained.insert(m).second) << "handed out twice: " << m;
    }
    EXPECT_EQ(drained, acknowledged);
    EXPECT_NE(diag().find("QRX2251I Writes to the database succeed again after DISK FULL"), std::string::npos);

    // The write-ahead log does not keep the space it took.
    struct stat sb {};
    const bool restarted = zibol::test::waitUntil(
        [&] { return ::stat((dbPath() + "-wal").c_str(), &sb) != 0 || sb.st_size < (1 << 20); }, 10s);
    EXPECT_TRUE(restarted) << sb.st_size;
}

}  // namespace
