// Event semaphore semantics across processes: set blocks waiters for the whole
// time-out, clear releases every waiter at once, and a clear followed at once by
// a set still releases the waiters that were blocked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

// Drives an event semaphore from this process, in part while kobj_helper processes wait on it, and
// checks return codes and timing. A new or cleared event lets waiters through; a set one holds
// them until their time-out. The tests with helpers depend on one order: set, start the helper,
// see its "waiting" line, pause, note the time, clear. The wake-up time each helper prints is then
// compared with the time noted here.
class KernelObjEvent : public zibol::test::InstanceTest {};

// The wake-up time a wait-event helper reported ("woke <rc> <ms>"), -1 if none.
long long wokeAt(Child& c, long* rc) {
    // For "woke 0 5123" the first conversion stores 0 in *rc and stops at the blank, and the
    // second skips that blank and returns 5123. With no such line *rc is left untouched.
    std::string out = c.output();
    size_t p = out.find("woke ");
    if (p == std::string::npos) return -1;
    char* end = nullptr;
    *rc = std::strtol(out.c_str() + p + 5, &end, 10);
    return std::strtoll(end, nullptr, 10);
}

TEST_F(KernelObjEvent, CreatedSignalledAndASetWaitTimesOutAfterItsTimeout) {
    QRXOSEventSema e;
    ASSERT_EQ(e.createLocale(inst.name("E").c_str()), 0);
    EXPECT_EQ(e.wait(0), 0) << "a new event is signalled";
    ASSERT_EQ(e.set(), 0);
    EXPECT_EQ(e.wait(0), QRX_OS_TIMEOUT);
    long long t0 = nowMs();
    EXPECT_EQ(e.wait(200), QRX_OS_TIMEOUT);
    long long took = nowMs() - t0;
    // The lower bound proves that the wait blocked for its full 200 ms; the upper one leaves 200
    // ms for scheduling.
    EXPECT_GE(took, 200);
    EXPECT_LE(took, 400);
    ASSERT_EQ(e.clear(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.wait(0), 0) << "signalled until the next set";
}

TEST_F(KernelObjEvent, ClearReleasesThreeWaitingProcessesPromptly) {
    std::string name = inst.name("E");
    QRXOSEventSema e;
    ASSERT_EQ(e.createLocale(name.c_str()), 0);
    ASSERT_EQ(e.set(), 0);
    std::vector<Child> waiters;
    for (int i = 0; i < 3; ++i) waiters.emplace_back(helperPath("kobj_helper"), std::vector<std::string>{"wait-event", name, "10000"});
    for (auto& w : waiters) ASSERT_TRUE(w.waitForOutput("waiting", 5s)) << w.output();
    std::this_thread::sleep_for(100ms);  // let them block in the wait
    for (auto& w : waiters) EXPECT_EQ(w.output().find("woke"), std::string::npos) << "woke while set";

    long long cleared = nowMs();
    ASSERT_EQ(e.clear(), 0);
    for (auto& w : waiters) {
        ASSERT_TRUE(w.waitForOutput("woke", 5s));
        // Preset to -1 so that a missing report fails the rc check; the -1 returned as the time
        // would pass the limit below.
        long rc = -1;
        long long at = wokeAt(w, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_LT(at - cleared, 100) << "asked for well under 20 ms; slack for a loaded machine";
    }
}

TEST_F(KernelObjEvent, ClearFollowedAtOnceBySetStillReleasesABlockedWaiter) {
    std::string name = inst.name("E");
    QRXOSEventSema e;
    ASSERT_EQ(e.createLocale(name.c_str()), 0);
    ASSERT_EQ(e.set(), 0);
    Child w(helperPath("kobj_helper"), {"wait-event", name, "5000"});
    ASSERT_TRUE(w.waitForOutput("waiting", 5s)) << w.output();
    // The helper must already be blocked when the clear comes. If it began to wait only after the
    // second set, it would rightly time out.
    std::this_thread::sleep_for(100ms);

    long long cleared = nowMs();
    ASSERT_EQ(e.clear(), 0);
    ASSERT_EQ(e.set(), 0);
    ASSERT_TRUE(w.waitForOutput("woke", 5s));
    long rc = -1;
    long long at = wokeAt(w, &rc);
    EXPECT_EQ(rc, 0);
    // 1000 ms lies far below the helper's time-out of 5000 ms, so a wake-up in time can only come
    // from the clear.
    EXPECT_LT(at - cleared, 1000) << "the waiter ran into its time-out instead";
    EXPECT_EQ(e.wait(0), QRX_OS_TIMEOUT) << "the set holds for later waiters";
}

TEST_F(KernelObjEvent, AddGroupGivesTheAccountAccess) {
    QRXOSEventSema e;
    EXPECT_EQ(e.addGroup("zibollpp"), 8) << "no handle yet";
    ASSERT_EQ(e.createLocale(inst.name("E").c_str()), 0);
    EXPECT_EQ(e.addGroup("zibollpp"), 0);
    EXPECT_EQ(e.addGroup("zibolts"), 0);  // a user account
    EXPECT_EQ(e.addGroup("no-such-account-here"), 8);
    // Handles are compared, not names: a second object opened on the same event has a handle of
    // its own and is not recognised.
    EXPECT_EQ(e.isMyHandle(e.getHandle()), 1);
    QRXOSEventSema other;
    ASSERT_EQ(other.open(inst.name("E").c_str()), 0);
    EXPECT_EQ(e.isMyHandle(other.getHandle()), 0);
    EXPECT_EQ(e.isMyHandle(nullptr), 0);
}

}  // namespace
