// QRXResourceLock: copies of one lock exclude other threads but not their own
// thread; a named lock excludes other processes until its holder lets go or ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "basetool/reslock.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::waitUntil;

namespace {

class ResourceLock : public zibol::test::InstanceTest {};

TEST_F(ResourceLock, ACopyBlocksWhileAnotherThreadHoldsAnotherCopy) {
    QRXResourceLock lock;
    ASSERT_EQ(lock.checkLocked(), 0ul);
    std::atomic<bool> acquired{false};
    std::thread other;
    {
        QRXResourceLock held(lock);
        ASSERT_EQ(held.checkLocked(), 0ul);
        other = std::thread([&] {
            QRXResourceLock mine(lock);
            acquired = mine.checkLocked() == 0;
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(acquired.load()) << "the second thread got in while the first held a copy";
    }
    EXPECT_TRUE(waitUntil([&] { return acquired.load(); }, 5s));
    other.join();
}

TEST_F(ResourceLock, OneThreadMayHoldTwoCopies) {
    QRXResourceLock lock;
    auto done = std::async(std::launch::async, [&] {
        QRXResourceLock a(lock);
        QRXResourceLock b(lock);
        return a.checkLocked() + b.checkLocked();
    });
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "a thread blocked on its own lock";
    EXPECT_EQ(done.get(), 0ul);
    // Released as often as taken: another thread gets it now.
    auto next = std::async(std::launch::async, [&] { return QRXResourceLock(lock).checkLocked(); });
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
}

TEST_F(ResourceLock, NamedLockInASecondProcessWaitsForTheFirstToLetGo) {
    std::string name = inst.name("trapfile");
    auto* mine = new QRXResourceLock(name.c_str());
    ASSERT_EQ(mine->checkLocked(), 0ul);
    Child c(helperPath("kobj_helper"), {"reslock", name});
    ASSERT_TRUE(c.waitForOutput("trying", 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.output().find("locked"), std::string::npos) << "the second process got in";
    delete mine;
    EXPECT_TRUE(c.waitForOutput("locked 0", 5s));
}

TEST_F(ResourceLock, NamedLockOfAKilledProcessIsTakenOver) {
    std::string name = inst.name("trapfile");
    Child c(helperPath("kobj_helper"), {"reslock", name});
    ASSERT_TRUE(c.waitForOutput("locked 0", 5s)) << c.output();
    auto waiter = std::async(std::launch::async, [&] { return QRXResourceLock(name.c_str()).checkLocked(); });
    EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout) << "got in while the other process held it";
    c.kill(SIGKILL);
    ASSERT_TRUE(c.wait(5s));
    if (waiter.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the lock of the killed process was not taken over";
        std::_Exit(1);
    }
    EXPECT_EQ(waiter.get(), 0ul);
}

}  // namespace
