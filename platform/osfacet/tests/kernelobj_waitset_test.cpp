// Wait sets: the lowest signalled member wins, the set holds 100 handles, one
// wait takes at most 64, and a member signalled by another process wakes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/kernelobj.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;
using zibol::test::nowMs;

namespace {

class KernelObjWaitSet : public zibol::test::InstanceTest {
protected:
    // n events, all set (blocking).
    std::vector<std::unique_ptr<QRXOSEventSema>> events(int n) {
        std::vector<std::unique_ptr<QRXOSEventSema>> v;
        for (int i = 0; i < n; ++i) {
            v.push_back(std::make_unique<QRXOSEventSema>());
            EXPECT_EQ(v.back()->createLocale(inst.name("E" + std::to_string(i)).c_str()), 0);
            v.back()->set();
        }
        return v;
    }
};

TEST_F(KernelObjWaitSet, WaitOneReturnsTheLowestSignalledMember) {
    auto ev = events(3);
    QRXOSMultiSema set;
    for (auto& e : ev) ASSERT_EQ(set.add(*e), 0);
    ev[1]->clear();
    ev[2]->clear();
    long index = -1;
    EXPECT_EQ(set.waitOne(0, index), ev[1]->getHandle());
    EXPECT_EQ(index, 1);
    EXPECT_EQ(set.isSignaled(0), 0);
    EXPECT_EQ(set.isSignaled(2), 1);
    EXPECT_EQ(set.isSignaled(3), 0);
    EXPECT_EQ(set.getLastError(), QRX_OS_NOT_IN_SET);

    ev[1]->set();
    ev[2]->set();
    long long t0 = nowMs();
    EXPECT_EQ(set.waitOne(100, index), nullptr);
    EXPECT_GE(nowMs() - t0, 100);
    EXPECT_EQ(set.getLastError(), QRX_OS_TIMEOUT);
    EXPECT_EQ(index, 0);
}

TEST_F(KernelObjWaitSet, AMemberClearedByAnotherThreadWakesTheWait) {
    auto ev = events(3);
    QRXOSMultiSema set;
    for (auto& e : ev) set.add(*e);
    // The clearing side opens its own handle, as another process would.
    std::thread other([&] {
        QRXOSEventSema e;
        e.open(inst.name("E2").c_str());
        std::this_thread::sleep_for(100ms);
        e.clear();
    });
    long index = -1;
    long long t0 = nowMs();
    void* h = set.waitOne(5000, index);
    other.join();
    EXPECT_EQ(h, ev[2]->getHandle());
    EXPECT_EQ(index, 2);
    EXPECT_LT(nowMs() - t0, 2000);
}

TEST_F(KernelObjWaitSet, The101stAddFailsAndLeavesTheSetUnchanged) {
    auto ev = events(2);
    QRXOSMultiSema set;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(set.add(*ev[0]), 0);
    EXPECT_EQ(set.add(*ev[1]), 12);
    EXPECT_EQ(set.add(ev[1]->getHandle()), 12);
    ev[1]->clear();
    EXPECT_EQ(set.isSignaled(99), 0) << "the last member is still the first event";
    EXPECT_EQ(set.isSignaled(100), 0);
    EXPECT_EQ(set.getLastError(), QRX_OS_NOT_IN_SET);
}

TEST_F(KernelObjWaitSet, AWaitOverMoreThan64MembersFails) {
    auto ev = events(1);
    ev[0]->clear();
    QRXOSMultiSema set;
    for (int i = 0; i < 64; ++i) set.add(*ev[0]);
    set.waitAll(0);
    EXPECT_EQ(set.getLastError(), 0) << "64 members can be waited on";
    set.add(*ev[0]);
    set.waitAll(0);
    EXPECT_EQ(set.getLastError(), QRX_OS_WAIT_FAILED);
    long index = -1;
    EXPECT_EQ(set.waitOne(0, index), nullptr);
    EXPECT_EQ(set.getLastError(), QRX_OS_WAIT_FAILED);
}

TEST_F(KernelObjWaitSet, WaitAllWaitsForEveryMember) {
    auto ev = events(3);
    QRXOSMultiSema set;
    for (auto& e : ev) set.add(*e);
    ev[0]->clear();
    ev[2]->clear();
    long long t0 = nowMs();
    set.waitAll(100);
    EXPECT_GE(nowMs() - t0, 100) << "returned before the second member was signalled";
    EXPECT_EQ(set.getLastError(), 0) << "a time-out leaves no mark";
    std::thread other([&] {
        std::this_thread::sleep_for(50ms);
        ev[1]->clear();
    });
    t0 = nowMs();
    set.waitAll(5000);
    other.join();
    EXPECT_LT(nowMs() - t0, 2000);
}

}  // namespace

namespace {

TEST_F(KernelObjWaitSet, ASemaphoreInTheSetFiresWhenReleasedAndTheWaitTakesItsUnit) {
    QRXOSSemaphore sem;
    ASSERT_EQ(sem.create(inst.name("S").c_str(), 0, 1), 0);
    auto ev = events(1);
    QRXOSMultiSema set;
    ASSERT_EQ(set.add(*ev[0]), 0);
    ASSERT_NE(sem.getHandle(), nullptr);
    ASSERT_EQ(set.add(sem.getHandle()), 0);
    long index = -1;
    EXPECT_EQ(set.waitOne(0, index), nullptr);
    ASSERT_EQ(sem.clear(), 0);
    EXPECT_EQ(set.waitOne(1000, index), sem.getHandle());
    EXPECT_EQ(index, 1);
    EXPECT_EQ(sem.getCount(), 0);
    QRXOSSemaphore unopened;
    EXPECT_EQ(unopened.getHandle(), nullptr);
}

}  // namespace

// A signal or release wakes a waiter only while one is counted as sleeping:
// two threads hand a turn to each other many times over, each side waiting
// by the way of the row (an event's wait, a semaphore's request, a wait set
// over an event and a semaphore), so that a wake-up lost between the count
// and the sleep leaves a wait that runs out.
TEST_F(KernelObjWaitSet, EveryHandOverWakesTheSideThatWaitsForIt) {
    enum class Way { Event, Semaphore, Set };
    constexpr int rounds = 2000;
    constexpr long limitMs = 20000;
    for (Way way : {Way::Event, Way::Semaphore, Way::Set}) {
        SCOPED_TRACE(static_cast<int>(way));
        const std::string tag = std::to_string(static_cast<int>(way));
        QRXOSEventSema events[2];
        QRXOSSemaphore units[2];
        for (int side = 0; side < 2; ++side) {
            ASSERT_EQ(events[side].createLocale(inst.name("HE" + tag + std::to_string(side)).c_str()), 0);
            events[side].set();
            ASSERT_EQ(units[side].create(inst.name("HS" + tag + std::to_string(side)).c_str(), 0, 1), 0);
        }
        // Side s waits for its own turn, then gives the other side its turn.
        auto waitTurn = [&](int s) {
            if (way == Way::Event) {
                if (events[s].wait(limitMs) != 0) return false;
                events[s].set();
                return true;
            }
            if (way == Way::Semaphore) return units[s].request(limitMs) == 0;
            QRXOSMultiSema set;
            set.add(events[s]);
            set.add(units[s].getHandle());
            long index = -1;
            if (set.waitOne(limitMs, index) == nullptr) return false;
            if (index == 0) events[s].set();
            return true;
        };
        // The set's side gets its turns by event and by unit in turn.
        auto giveTurn = [&](int s, int round) {
            if (way == Way::Event || (way == Way::Set && round % 2 == 0)) events[s].clear();
            else units[s].clear();
        };
        // The first wait that runs out ends both sides.
        std::atomic<int> missedAt{-1};
        std::thread other([&] {
            for (int round = 0; round < rounds && missedAt < 0; ++round) {
                if (!waitTurn(1)) missedAt = round;
                giveTurn(0, round);
            }
        });
        for (int round = 0; round < rounds && missedAt < 0; ++round) {
            giveTurn(1, round);
            if (!waitTurn(0)) missedAt = round;
        }
        other.join();
        EXPECT_EQ(missedAt, -1) << "a wait ran out in that round";
    }
}
