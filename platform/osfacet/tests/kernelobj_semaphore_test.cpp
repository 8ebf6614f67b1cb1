// Semaphores and the mutex: releases beyond the maximum, an exact count that
// leaves blocked requesters alone, and owners that are killed while holding.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/kernelobj.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::nowMs;

namespace {

class KernelObjSemaphore : public zibol::test::InstanceTest {};

// Runs f on a thread and gives up (failing the test program) when it hangs.
long boundedCall(std::function<long()> f, std::chrono::seconds limit) {
    auto fut = std::async(std::launch::async, std::move(f));
    if (fut.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "call did not return within " << limit.count() << " s";
        std::_Exit(1);
    }
    return fut.get();
}

TEST_F(KernelObjSemaphore, ResourceSemaphoreClearWhileFreeIsDoneWith915) {
    QRXOSResourceSema r;
    ASSERT_EQ(r.createOpen(inst.name("R").c_str()), 0);
    EXPECT_EQ(r.clear(), 0);
    EXPECT_EQ(r.getLastError(), QRX_OS_RELEASE_BEYOND_MAX);
    EXPECT_EQ(r.request(0), 0);
    EXPECT_EQ(r.request(50), QRX_OS_TIMEOUT);
    EXPECT_EQ(r.clear(), 0);
    EXPECT_EQ(r.getLastError(), 0);
    // Any process (here another handle) may give the unit back.
    QRXOSResourceSema other;
    ASSERT_EQ(other.open(inst.name("R").c_str()), 0);
    EXPECT_EQ(r.request(0), 0);
    EXPECT_EQ(other.clear(), 0);
    EXPECT_EQ(other.request(0), 0);
}

TEST_F(KernelObjSemaphore, CountIsExactAndLeavesABlockedRequesterOfAnotherProcessWaiting) {
    std::string name = inst.name("C");
    QRXOSSemaphore s;
    ASSERT_EQ(s.create(name.c_str(), 2, 3), 0);
    EXPECT_EQ(s.getCount(), 2);
    ASSERT_EQ(s.request(0), 0);
    ASSERT_EQ(s.request(0), 0);
    EXPECT_EQ(s.getCount(), 0);

    Child c(helperPath("kobj_helper"), {"sem-request", name, "10000"});
    ASSERT_TRUE(c.waitForOutput("waiting", 5s)) << c.output();
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(s.getCount(), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(c.output().find("got"), std::string::npos) << "the count read handed a unit away";

    ASSERT_EQ(s.clear(), 0);
    ASSERT_TRUE(c.waitForOutput("got 0", 5s));
    EXPECT_EQ(s.getCount(), 0);
    c.send("exit");
    ASSERT_TRUE(c.wait(5s));

    ASSERT_EQ(s.clear(), 0);
    ASSERT_EQ(s.clear(), 0);
    ASSERT_EQ(s.clear(), 0);
    EXPECT_EQ(s.getCount(), 3);
    EXPECT_EQ(s.clear(), 0) << "a release at the maximum is no failure";
    EXPECT_EQ(s.getLastError(), QRX_OS_RELEASE_BEYOND_MAX);
    EXPECT_EQ(s.getCount(), 3);
}

TEST_F(KernelObjSemaphore, MutexOfAKilledOwnerGoesToTheNextRequester) {
    std::string name = inst.name("M");
    QRXOSMutex m;
    ASSERT_EQ(m.create(name.c_str(), "zibolsys"), 0);
    Child owner(helperPath("kobj_helper"), {"mutex-take-hang", name});
    ASSERT_TRUE(owner.waitForOutput("owned 0", 5s)) << owner.output();
    owner.kill(SIGKILL);
    ASSERT_TRUE(owner.wait(5s));
    // Requested and released on one thread (the owner), which must not hang.
    long clearRc = -1;
    EXPECT_EQ(boundedCall([&] {
        long rc = m.request();
        clearRc = m.clear();
        return rc;
    }, 10s), 0);
    EXPECT_EQ(clearRc, 0);
    EXPECT_EQ(m.clear(), 12) << "released by a thread that does not own it";
    EXPECT_EQ(m.getLastError(), QRX_OS_RELEASE_FAILED);
}

TEST_F(KernelObjSemaphore, MutexIsRecursiveAndOwnedByItsThread) {
    QRXOSMutex m;
    ASSERT_EQ(m.create(inst.name("M").c_str(), "zibolsys"), 0);
    ASSERT_EQ(m.request(), 0);
    ASSERT_EQ(m.request(), 0);
    long otherThread = boundedCall([&] {
        QRXOSMutex o;
        o.open(inst.name("M").c_str());
        return o.clear();
    }, 10s);
    EXPECT_EQ(otherThread, 12);
    EXPECT_EQ(m.clear(), 0);
    EXPECT_EQ(m.clear(), 0);
    EXPECT_EQ(m.clear(), 12);
}

// The unit of a one-unit semaphore is given back once the process that took it
// has ended without giving it back.
TEST_F(KernelObjSemaphore, ResourceUnitOfAKilledHolderIsRecovered) {
    std::string name = inst.name("R");
    QRXOSResourceSema r;
    ASSERT_EQ(r.createOpen(name.c_str()), 0);
    Child holder(helperPath("kobj_helper"), {"ressem-take-hang", name});
    ASSERT_TRUE(holder.waitForOutput("taken 0", 5s)) << holder.output();
    EXPECT_EQ(r.request(0), QRX_OS_TIMEOUT) << "the holder still runs";
    holder.kill(SIGKILL);
    ASSERT_TRUE(holder.wait(5s));
    long long t0 = nowMs();
    EXPECT_EQ(r.request(3000), 0);
    EXPECT_LT(nowMs() - t0, 2000);
    EXPECT_EQ(r.request(0), QRX_OS_TIMEOUT) << "recovered once, not twice";
}

// A holder that has ended counts as ended before it is reaped (a zombie whose
// parent has not waited yet), also for a requester that asked after it while
// it ran and so watches it already.
TEST_F(KernelObjSemaphore, ResourceUnitOfAnUnreapedHolderIsRecovered) {
    std::string name = inst.name("Z");
    QRXOSResourceSema r;
    ASSERT_EQ(r.createOpen(name.c_str()), 0);
    Child holder(helperPath("kobj_helper"), {"ressem-take-hang", name});
    ASSERT_TRUE(holder.waitForOutput("taken 0", 5s)) << holder.output();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.request(0), QRX_OS_TIMEOUT) << "the holder still runs";
    holder.kill(SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(holder.pid()), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
    EXPECT_EQ(r.request(0), 0);
    EXPECT_EQ(r.request(0), QRX_OS_TIMEOUT) << "recovered once, not twice";
    ASSERT_TRUE(holder.wait(5s));
}

// A taker killed at any instant, between any two of its steps, never takes the
// one unit with it: the next taker gets it.
TEST_F(KernelObjSemaphore, OneUnitSurvivesTwoThousandKillsOfItsTakersAtRandomInstants) {
    std::string name = inst.name("L");
    QRXOSResourceSema r;
    ASSERT_EQ(r.createOpen(name.c_str()), 0);
    std::vector<Child> takers;
    for (int i = 0; i < 3; ++i) takers.emplace_back(helperPath("kobj_helper"), std::vector<std::string>{"ressem-loop", name});
    for (Child& t : takers) ASSERT_TRUE(t.waitForOutput("looping 0", 10s)) << t.output();
    std::mt19937 rng(20251217);
    // The instants are drawn within two milliseconds: with a victim drawn
    // among three, a new taker lives some trials and reaches its loop now and
    // then, and the trials are kills, not idle time.
    for (int kill = 0; kill < 2000; ++kill) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2001));
        Child& victim = takers[rng() % takers.size()];
        victim.kill(SIGKILL);
        ASSERT_TRUE(victim.wait(10s));
        victim = Child(helperPath("kobj_helper"), {"ressem-loop", name});
    }
    for (Child& t : takers) {
        t.kill(SIGKILL);
        ASSERT_TRUE(t.wait(10s));
    }
    EXPECT_EQ(boundedCall([&] { return r.request(5000); }, 20s), 0) << "the unit was lost";
    EXPECT_EQ(r.request(0), QRX_OS_TIMEOUT) << "one unit, not two";
}

}  // namespace
