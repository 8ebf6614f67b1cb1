// Lifetime of named objects across processes: an object lives while any process
// holds it, also after its creator was killed, and vanishes with its last holder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "osfacet/kernelobj.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

namespace {

class KernelObjLifetime : public zibol::test::InstanceTest {};

TEST_F(KernelObjLifetime, ObjectsOutliveAKilledCreatorAndVanishWithTheLastHolder) {
    std::string e = inst.name("E"), s = inst.name("S");
    Child a(helperPath("kobj_helper"), {"create-hold", e, s});
    ASSERT_TRUE(a.waitForOutput("ready 0 0", 5s)) << a.output();
    Child b(helperPath("kobj_helper"), {"open-hold", e, s});
    ASSERT_TRUE(b.waitForOutput("opened 0 0", 5s)) << b.output();

    a.kill(SIGKILL);
    ASSERT_TRUE(a.wait(5s));

    // B still holds both: the segment is live.
    {
        QRXOSNamedSharedMemory shm;
        EXPECT_EQ(shm.create(s.c_str(), 4096), nullptr);
        EXPECT_EQ(shm.getLastError(), QRX_OS_SHM_EXISTS);
        QRXOSEventSema evt;
        EXPECT_EQ(evt.open(e.c_str()), 0);
    }

    b.send("close");
    ASSERT_TRUE(b.waitForOutput("closed", 5s));
    {
        QRXOSEventSema evt;
        EXPECT_EQ(evt.open(e.c_str()), QRX_OS_NOT_FOUND);
        QRXOSNamedSharedMemory shm;
        auto* p = static_cast<unsigned char*>(shm.create(s.c_str(), 4096));
        ASSERT_NE(p, nullptr) << shm.getLastError();
        int nonZero = 0;
        for (int i = 0; i < 4096; ++i) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0) << "the new segment shows old bytes";
        EXPECT_EQ(shm.close(), 0);
    }
    b.send("exit");
    ASSERT_TRUE(b.wait(5s));

    // Objects that ended processes left under names nobody uses again are
    // reclaimed by a later create (at most once a second).
    std::this_thread::sleep_for(1100ms);
    QRXOSEventSema once;
    ASSERT_EQ(once.createLocale(e.c_str()), 0);
    EXPECT_EQ(once.close(), 0);
    EXPECT_EQ(inst.objectFileCount(), 0);
}

TEST_F(KernelObjLifetime, AKilledSoleHolderLeavesNoObjectBehind) {
    std::string e = inst.name("E"), s = inst.name("S");
    Child a(helperPath("kobj_helper"), {"create-hold", e, s});
    ASSERT_TRUE(a.waitForOutput("ready 0 0", 5s)) << a.output();
    a.kill(SIGKILL);
    ASSERT_TRUE(a.wait(5s));

    // The files remain until the names are used again; then they are reclaimed.
    QRXOSEventSema evt;
    EXPECT_EQ(evt.open(e.c_str()), QRX_OS_NOT_FOUND);
    QRXOSNamedSharedMemory shm;
    auto* p = static_cast<unsigned char*>(shm.create(s.c_str(), 4096));
    ASSERT_NE(p, nullptr) << shm.getLastError();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(shm.close(), 0);
    EXPECT_EQ(inst.objectFileCount(), 0);
}

TEST_F(KernelObjLifetime, HandlesOfOneProcessShareTheObjectUntilTheLastCloses) {
    std::string e = inst.name("E");
    QRXOSEventSema a, b;
    ASSERT_EQ(a.createLocale(e.c_str()), 0);
    ASSERT_EQ(b.open(e.c_str()), 0);
    EXPECT_EQ(a.close(), 0);
    EXPECT_EQ(b.set(), 0);  // still usable through the second handle
    QRXOSEventSema c;
    EXPECT_EQ(c.open(e.c_str()), 0);
    EXPECT_EQ(c.wait(0), QRX_OS_TIMEOUT);
    EXPECT_EQ(c.close(), 0);
    EXPECT_EQ(b.close(), 0);
    EXPECT_EQ(c.open(e.c_str()), QRX_OS_NOT_FOUND);
    EXPECT_EQ(inst.objectFileCount(), 0);
}

// A holder learns that its object's name passed on only through the release of
// the name by the object's creator; a release asked with another creator's id
// leaves the name and its holders as they are.
TEST_F(KernelObjLifetime, AHolderSeesTheReleaseOfItsNameAndTheNewObjectDoesNot) {
    std::string s = inst.name("S");
    QRXOSNamedSharedMemory kept;
    auto* old = static_cast<unsigned char*>(kept.create(s.c_str(), 4096));
    ASSERT_NE(old, nullptr) << kept.getLastError();
    old[0] = 'O';
    EXPECT_FALSE(kept.replaced());

    EXPECT_NE(QRXOSReleaseObjectName(s.c_str(), kept.creatorPid() + 1), 0);
    EXPECT_FALSE(kept.replaced());

    ASSERT_EQ(QRXOSReleaseObjectName(s.c_str(), kept.creatorPid()), 0);
    EXPECT_TRUE(kept.replaced());
    QRXOSNamedSharedMemory next;
    auto* fresh = static_cast<unsigned char*>(next.create(s.c_str(), 4096));
    ASSERT_NE(fresh, nullptr) << next.getLastError();
    EXPECT_EQ(fresh[0], 0);
    EXPECT_FALSE(next.replaced());
    QRXOSNamedSharedMemory other;
    ASSERT_NE(other.open(s.c_str()), nullptr);
    EXPECT_FALSE(other.replaced());
    EXPECT_TRUE(kept.replaced());
    EXPECT_EQ(old[0], 'O');  // the old holder keeps its own object
    EXPECT_EQ(other.close(), 0);
    EXPECT_EQ(next.close(), 0);
    EXPECT_EQ(kept.close(), 0);
    EXPECT_EQ(inst.objectFileCount(), 0);
}

// A file removed without a release (by hand, or with its folder) is seen too.
TEST_F(KernelObjLifetime, AHolderSeesItsFileRemovedWithoutARelease) {
    std::string s = inst.name("R");
    QRXOSNamedSharedMemory kept;
    ASSERT_NE(kept.create(s.c_str(), 4096), nullptr) << kept.getLastError();
    EXPECT_FALSE(kept.replaced());
    ASSERT_EQ(inst.objectFileCount(), 1);
    for (const auto& e : std::filesystem::directory_iterator(inst.objDir()))
        if (e.path().filename().string().rfind("Global\\", 0) == 0) {
            ASSERT_EQ(::unlink(e.path().c_str()), 0);
        }
    EXPECT_TRUE(kept.replaced());
    EXPECT_EQ(kept.close(), 0);
}

}  // namespace
