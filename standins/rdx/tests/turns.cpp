// The writers of one database take turns: each gets the write lock in the
// order it asked, so writers that commit back to back share it evenly (on
// SQLite; a server grants its own lock in its own way); a
// writer killed while it holds its turn lets the next one in at once; and a
// wait longer than the busy time-out still ends with -911; a turn kept from
// one unit to the next lets no writer in between.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rdx_fixture.h"

using namespace rdx;

namespace {

bool sleeping(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

}  // namespace

TEST_F(RdxTest, WritersThatCommitBackToBackShareTheWriteLockEvenly) {
    if (zibol::test::usePostgres()) GTEST_SKIP() << "the writers' turn of the embedded database";
    constexpr int kWriters = 16;  // as many as the sixteen requesters of the benchmarks
    constexpr int kCommits = 1600;
    std::atomic<int> next{0};
    std::vector<int> taken(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            Connection c;
            if (Connection::open("QRXCNTRL", &c) != 0) return;
            Statement st(c, "INSERT INTO T (K, N) VALUES (?, ?)");
            for (;;) {
                if (c.beginWrite() != 0) return;
                const int n = next++;
                if (n >= kCommits) {
                    c.rollback();
                    return;
                }
                char key[16];
                std::snprintf(key, sizeof key, "%08d", n);
                if (st.bindChar(1, key, 8).bindInt32(2, w).execute() != 0 || c.commit() != 0) return;
                ++taken[w];
            }
        });
    }
    for (std::thread& t : writers) t.join();
    Connection c;
    ASSERT_EQ(Connection::open("QRXCNTRL", &c), 0);
    EXPECT_EQ(count(c), kCommits);
    const auto [fewest, most] = std::minmax_element(taken.begin(), taken.end());
    EXPECT_GT(*fewest, 0);
    EXPECT_LE(*most, 2 * *fewest) << "fewest " << *fewest << ", most " << *most;
}

TEST_F(RdxTest, WriterKilledInItsUnitLetsTheNextInAtOnceAndAWaitPastTheTimeOutIsMinus911) {
    // Made before this process writes, so that the child has no thread of the
    // layer to miss.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(fds[0]);
        Connection c;
        char ok = Connection::open("QRXCNTRL", &c) == 0 && c.beginWrite() == 0 ? 'y' : 'n';
        (void)!::write(fds[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char ok = 'n';
    ASSERT_EQ(::read(fds[0], &ok, 1), 1);
    ::close(fds[0]);
    ASSERT_EQ(ok, 'y');

    Connection c;
    ASSERT_EQ(Connection::open("QRXCNTRL", &c), 0);
    ASSERT_EQ(c.setBusyTimeout(200), 0);
    EXPECT_EQ(c.beginWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_FALSE(c.inWriteUnit());

    ASSERT_EQ(c.setBusyTimeout(60000), 0);
    std::atomic<pid_t> tid{0};
    int32_t began = 1;
    std::chrono::steady_clock::time_point beganAt;
    std::thread waiter([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        began = c.beginWrite();
        beganAt = std::chrono::steady_clock::now();
        if (began == 0) c.rollback();  // the turn is the thread's
    });
    while (tid.load() == 0 || !sleeping(tid.load())) std::this_thread::yield();
    const auto killedAt = std::chrono::steady_clock::now();
    ::kill(holder, SIGKILL);
    waiter.join();
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(began, 0) << lastSqlca().sqlerrmc;
    EXPECT_LT(beganAt - killedAt, std::chrono::seconds(5)) << "not the busy time-out";
    EXPECT_EQ(insert(c, "KILLED01", "after"), 0);
    EXPECT_EQ(count(c), 1);
}

namespace {

// A writer of its own thread and connection: begins a unit (waiting for its
// turn up to busyMs), counts the rows its unit sees, and rolls back.
struct Waiter {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    int32_t began = 1;
    int64_t seen = -1;
    std::thread thread;

    explicit Waiter(int busyMs) {
        thread = std::thread([this, busyMs] {
            Connection b;
            if (Connection::open("QRXCNTRL", &b) == 0 && b.setBusyTimeout(busyMs) == 0) {
                tid = static_cast<pid_t>(::syscall(SYS_gettid));
                began = b.beginWrite();
                Statement st(b, "SELECT COUNT(*) FROM T");
                if (st.selectRow() == 0) st.column(1, &seen);
                b.rollback();
            }
            done = true;
        });
    }
    // Until it sleeps for its turn (or has already got in).
    void awaitWaiting() {
        while (!done && (tid.load() == 0 || !sleeping(tid.load()))) std::this_thread::yield();
    }
};

}  // namespace

TEST_F(RdxTest, ATurnHeldToTheNextUnitLetsNoWriterInBetweenAndARollbackOrAReleaseGivesItUp) {
    if (zibol::test::usePostgres()) GTEST_SKIP() << "the writers' turn of the embedded database";
    Connection a;
    ASSERT_EQ(Connection::open("QRXCNTRL", &a), 0);

    // Held from the first unit's commit to the end of the second: the waiter
    // gets in only after both.
    a.holdTurnToNextUnit();
    ASSERT_EQ(insert(a, "A1", "first"), 0);
    {
        Waiter w(60000);
        w.awaitWaiting();
        ASSERT_EQ(insert(a, "A2", "second"), 0);
        w.thread.join();
        EXPECT_EQ(w.began, 0) << lastSqlca().sqlerrmc;
        EXPECT_EQ(w.seen, 2) << "a writer came between the two units";
    }

    // Given up without a next unit.
    a.holdTurnToNextUnit();
    ASSERT_EQ(insert(a, "A3", "third"), 0);
    {
        Waiter w(60000);
        w.awaitWaiting();
        a.releaseTurn();
        w.thread.join();
        EXPECT_EQ(w.began, 0);
        EXPECT_EQ(w.seen, 3);
    }

    // Given up by a rollback: the next writer gets in at once.
    a.holdTurnToNextUnit();
    ASSERT_EQ(a.beginWrite(), 0);
    ASSERT_EQ(a.rollback(), 0);
    {
        Waiter w(5000);
        w.thread.join();
        EXPECT_EQ(w.began, 0) << "the turn stayed after the rollback";
    }
}
