// The writers of one database take turns: each gets the write lock in the
// order it asked, so writers that commit back to back share it evenly (on
// SQLite; a server grants its own lock in its own way); a
// writer killed while it holds its turn lets the next one in at once; and a
// wait longer than the busy time-out still ends with -911.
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
    constexpr int kWriters = 8;
    constexpr int kCommits = 800;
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
