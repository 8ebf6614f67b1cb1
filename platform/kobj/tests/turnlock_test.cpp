// The turn lock: waiters are served in the order they came (a releaser that
// asks again queues behind them), a holder that is killed hands the lock to
// the next waiter at once, and a wait past its time-out ends with Timeout.
#include "kobj/turnlock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kobj::Rc;
using kobj::TurnLock;

class TurnLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/turnlock.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/db-turn";
    }
    void TearDown() override {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

// True once the thread sleeps (in the kernel's wait for the lock).
bool sleeping(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

void waitUntilSleeping(const std::atomic<pid_t>& tid) {
    while (tid.load() == 0) std::this_thread::yield();
    while (!sleeping(tid.load())) std::this_thread::yield();
}

// A child that takes the lock, tells the parent through the pipe and then
// sleeps until it is killed.
pid_t childHolding(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        TurnLock lock;
        char ok = lock.open(path, 0600, static_cast<gid_t>(-1)) == Rc::Ok && lock.lock(-1) == Rc::Ok ? 'y' : 'n';
        (void)!::write(fds[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char ok = 'n';
    if (pid < 0 || ::read(fds[0], &ok, 1) != 1 || ok != 'y') {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ::close(fds[0]);
    return pid;
}

TEST_F(TurnLockTest, WaitersGetTheLockInTheOrderTheyCameAndTheReleaserQueuesBehindThem) {
    TurnLock lock;
    ASSERT_EQ(lock.open(path_, 0640, static_cast<gid_t>(-1)), Rc::Ok);
    struct stat sb {};
    ASSERT_EQ(::stat(path_.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0640u) << "the mode asked for, whatever the umask";
    ASSERT_EQ(lock.lock(-1), Rc::Ok);

    constexpr int kWaiters = 6;
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        std::atomic<pid_t> tid{0};
        waiters.emplace_back([&, i] {
            TurnLock own;  // a mapping of its own, as another process has
            if (own.open(path_, 0640, static_cast<gid_t>(-1)) != Rc::Ok) return;
            tid = static_cast<pid_t>(::syscall(SYS_gettid));
            if (own.lock(-1) != Rc::Ok) return;
            {
                std::lock_guard<std::mutex> guard(orderMutex);
                order.push_back(i);
            }
            own.unlock();
        });
        waitUntilSleeping(tid);  // the next one comes after this one
    }
    ASSERT_EQ(lock.unlock(), Rc::Ok);
    ASSERT_EQ(lock.lock(-1), Rc::Ok);  // asked again at once
    {
        std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(kWaiters);
    }
    EXPECT_EQ(lock.lock(0), Rc::SysFailed) << "held by this thread already";
    EXPECT_EQ(lock.unlock(), Rc::Ok);
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, kWaiters}));
    EXPECT_EQ(lock.unlock(), Rc::NotOwner);
}

TEST_F(TurnLockTest, KilledHolderHandsTheLockToTheWaiterAtOnceAndAWaitTooLongTimesOut) {
    TurnLock lock;
    ASSERT_EQ(lock.open(path_, 0600, static_cast<gid_t>(-1)), Rc::Ok);
    const pid_t holder = childHolding(path_);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(lock.lock(100), Rc::Timeout);

    std::atomic<pid_t> tid{0};
    Rc got = Rc::NotOpen;
    bool abandoned = false;
    std::chrono::steady_clock::time_point gotAt;
    std::thread waiter([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        got = lock.lock(60000, &abandoned);
        gotAt = std::chrono::steady_clock::now();
    });
    waitUntilSleeping(tid);
    const auto killedAt = std::chrono::steady_clock::now();
    ::kill(holder, SIGKILL);
    waiter.join();
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(got, Rc::Ok);
    EXPECT_TRUE(abandoned);
    // Handed over by the kernel as the holder ends, not found by a check later.
    EXPECT_LT(gotAt - killedAt, std::chrono::seconds(5));
    // The lock is sound again: the waiter's thread has ended holding it too.
    bool again = false;
    EXPECT_EQ(lock.lock(1000, &again), Rc::Ok);
    EXPECT_TRUE(again);
    EXPECT_EQ(lock.unlock(), Rc::Ok);
    EXPECT_EQ(lock.lock(0), Rc::Ok);
    EXPECT_EQ(lock.unlock(), Rc::Ok);
}

}  // namespace
