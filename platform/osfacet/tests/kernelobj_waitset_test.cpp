// Wait sets: the lowest signalled member wins, the set holds 100 handles, one
// wait takes at most 64, and a member signalled by another process wakes it.
#include <gtest/gtest.h>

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
