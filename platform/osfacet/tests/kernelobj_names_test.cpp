// Names of the kernel objects: one namespace for all kinds (cross-kind codes),
// missing names, handle bookkeeping (804), and shared memory that exists.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>

#include "osfacet/kernelobj.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;

namespace {

// Checks the reason codes given when a name is missing or held by another kind of object, and when
// an object's own handle is in the wrong state for the call. A table runs the name collisions,
// each on a fresh name, and the tests after it cover repeated creates, unopened objects, shared
// memory contents, names that are easily confused and the trace of a failed open. The instance
// supplies the names and counts the object files, which shows whether everything was given back.
class KernelObjNames : public zibol::test::InstanceTest {};

// One row of the table: occupy runs first, then act tries the same name with an object of its own.
// Shared memory calls return a pointer, so their rows turn it into 0 for success or the last
// error.
struct NameCase {
    const char* what;
    std::function<long(const std::string& name)> occupy;  // puts an object under the name (-1: nothing)
    std::function<long(const std::string& name)> act;     // the operation under test: its reason
    long expected;
};

TEST_F(KernelObjNames, CrossKindAndMissingNamesGiveTheirReasons) {
    // These live outside the lambdas, which capture them by reference, so the name is still held
    // when act runs.
    QRXOSEventSema evt;
    QRXOSMutex mtx;
    auto event = [&](const std::string& n) { return evt.createLocale(n.c_str()); };
    auto mutex = [&](const std::string& n) { return mtx.create(n.c_str(), "zibolsys"); };
    auto nothing = [](const std::string&) { return -1L; };

    // The code for a wrong kind depends on the call as well as on the object. Mutex calls and an
    // event create give QRX_OS_MUTEX_WRONG_KIND, event and resource semaphore opens give
    // QRX_OS_WRONG_KIND, and shared memory reports its own map or open failure.
    const NameCase cases[] = {
        {"mutex create over an event", event,
         [](const std::string& n) { QRXOSMutex m; return m.create(n.c_str(), "zibolsys"); }, QRX_OS_MUTEX_WRONG_KIND},
        {"mutex open of an event", event, [](const std::string& n) { QRXOSMutex m; return m.open(n.c_str()); },
         QRX_OS_MUTEX_WRONG_KIND},
        {"event open of a mutex", mutex, [](const std::string& n) { QRXOSEventSema e; return e.open(n.c_str()); },
         QRX_OS_WRONG_KIND},
        {"resource semaphore open of a mutex", mutex,
         [](const std::string& n) { QRXOSResourceSema r; return r.open(n.c_str()); }, QRX_OS_WRONG_KIND},
        {"event create over a mutex", mutex,
         [](const std::string& n) { QRXOSEventSema e; return e.createLocale(n.c_str()); }, QRX_OS_MUTEX_WRONG_KIND},
        {"shared memory create over an event", event,
         [](const std::string& n) { QRXOSNamedSharedMemory s; return s.create(n.c_str(), 64) ? 0 : s.getLastError(); },
         QRX_OS_SHM_MAP_FAILED},
        {"shared memory open of an event", event,
         [](const std::string& n) { QRXOSNamedSharedMemory s; return s.open(n.c_str()) ? 0 : s.getLastError(); },
         QRX_OS_SHM_OPEN_FAILED},
        {"open of a missing event", nothing,
         [](const std::string& n) { QRXOSEventSema e; return e.open(n.c_str()); }, QRX_OS_NOT_FOUND},
        {"open of a missing resource semaphore", nothing,
         [](const std::string& n) { QRXOSResourceSema r; return r.open(n.c_str()); }, QRX_OS_NOT_FOUND},
        {"open of a missing mutex", nothing, [](const std::string& n) { QRXOSMutex m; return m.open(n.c_str()); },
         QRX_OS_NOT_FOUND},
        {"open of a missing shared memory", nothing,
         [](const std::string& n) { QRXOSNamedSharedMemory s; return s.open(n.c_str()) ? 0 : s.getLastError(); },
         QRX_OS_SHM_NOT_FOUND},
        {"create of an existing event opens it", event,
         [](const std::string& n) { QRXOSEventSema e; return e.createLocale(n.c_str()); }, 0},
    };
    int i = 0;
    for (const NameCase& c : cases) {
        // A number per case keeps the names apart, so nothing one case leaves behind can change
        // the next.
        std::string name = inst.name("case" + std::to_string(i++));
        c.occupy(name);
        EXPECT_EQ(c.act(name), c.expected) << c.what;
        // At most one of the two is open; the other close just returns an error, which is ignored.
        // Both calls are needed because a create on an object that still has a handle is refused,
        // which would spoil the next case.
        evt.close();
        mtx.close();
    }
    // Also shows that the refused creates and opens left no file of their own.
    EXPECT_EQ(inst.objectFileCount(), 0);
}

TEST_F(KernelObjNames, SecondCreateGives804AndKeepsTheFirstHandle) {
    std::string name = inst.name("E");
    QRXOSEventSema e;
    ASSERT_EQ(e.createLocale(name.c_str()), 0);
    void* first = e.getHandle();
    // The refusal comes from the object already having a handle, not from the name: the table
    // above shows that a fresh object may create over an existing event.
    EXPECT_EQ(e.createLocale(name.c_str()), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(e.getLastError(), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(e.open(name.c_str()), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(e.getHandle(), first);
    // The kept handle must still work, not just compare equal: the set goes through it and the
    // wait then times out.
    EXPECT_EQ(e.set(), 0);
    EXPECT_EQ(e.wait(0), QRX_OS_TIMEOUT);

    QRXOSMutex m;
    ASSERT_EQ(m.create(inst.name("M").c_str(), "zibolsys"), 0);
    EXPECT_EQ(m.create(inst.name("M").c_str(), "zibolsys"), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(m.request(), 0);
    EXPECT_EQ(m.clear(), 0);

    QRXOSResourceSema r;
    ASSERT_EQ(r.createOpen(inst.name("R").c_str()), 0);
    EXPECT_EQ(r.createOpen(inst.name("R").c_str()), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(r.request(0), 0);
}

TEST_F(KernelObjNames, OperationsOnAFreshObjectGive804) {
    QRXOSMutex m;
    EXPECT_EQ(m.close(), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(m.request(), QRX_OS_HANDLE_STATE);
    // The mutex's clear returns a plain 8 and leaves the reason in the last error, while the
    // event's clear below returns the reason itself.
    EXPECT_EQ(m.clear(), 8);
    EXPECT_EQ(m.getLastError(), QRX_OS_HANDLE_STATE);

    QRXOSEventSema e;
    EXPECT_EQ(e.close(), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(e.set(), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(e.clear(), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(e.wait(0), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(e.getHandle(), nullptr);

    QRXOSResourceSema r;
    EXPECT_EQ(r.close(), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(r.request(0), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(r.clear(), 8);

    QRXOSSemaphore s;
    EXPECT_EQ(s.close(), QRX_OS_HANDLE_STATE);
    // The result is a count, so failure shows as -1 and the reason has to be read from the last
    // error.
    EXPECT_EQ(s.getCount(), -1);
    EXPECT_EQ(s.getLastError(), QRX_OS_HANDLE_STATE);
    EXPECT_EQ(s.clear(), 8);
}

TEST_F(KernelObjNames, SharedMemoryCreateOfALiveNameGives503WithoutMapping) {
    std::string name = inst.name("S");
    QRXOSNamedSharedMemory a, b;
    // With pages of 4096 bytes, 100000 bytes reach into a 25th page (24 * 4096 = 98304), so the
    // checks up to index 99999 cover a partly used last page too.
    auto* p = static_cast<unsigned char*>(a.create(name.c_str(), 100000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(p[i], 0) << "not zero-filled at " << i;
    // A non-zero fill lets the opener below tell this segment from a fresh one, which would read
    // as zeros.
    std::memset(p, 0x5A, 100000);

    // After the refused create b holds no mapping, which is why the same object can open the name
    // afterwards.
    EXPECT_EQ(b.create(name.c_str(), 100000), nullptr);
    EXPECT_EQ(b.getLastError(), QRX_OS_SHM_EXISTS);
    EXPECT_EQ(b.getSharedMem(), nullptr);

    // An opener sees the creator's size and bytes.
    auto* q = static_cast<unsigned char*>(b.open(name.c_str()));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x5A);
    EXPECT_EQ(q[99999], 0x5A);
    EXPECT_EQ(b.close(), 0);
    EXPECT_EQ(a.freeMem(), 0);
    // The segment is already unmapped, so a second release fails with 12 and sets a reason.
    EXPECT_EQ(a.freeMem(), 12);
    EXPECT_EQ(a.getLastError(), QRX_OS_SHM_UNMAP_FAILED);
    EXPECT_EQ(inst.objectFileCount(), 0);
}

TEST_F(KernelObjNames, NamesWithSlashesBlanksAndGreatLengthStayApart) {
    // The two long names differ only after 300 equal characters, so cutting them to a shorter
    // length would make them one object.
    std::string longA = inst.name(std::string(300, 'a') + "1");
    std::string longB = inst.name(std::string(300, 'a') + "2");
    // The third name is the first with its slashes written as "%2F". The two would meet if slashes
    // were replaced that way and the percent sign itself were left alone.
    const std::string names[] = {inst.name("IPCD/qrxdcmdqueue/SharedMem"), inst.name("c:/x y/logs/qrxdiag.log"),
                                 inst.name("IPCD%2Fqrxdcmdqueue%2FSharedMem"), longA, longB};
    QRXOSEventSema events[5];
    for (int i = 0; i < 5; ++i) ASSERT_EQ(events[i].createLocale(names[i].c_str()), 0) << names[i];
    for (int i = 0; i < 5; ++i) events[i].set();
    // Only event 1 is cleared, so a wait through a new handle gives 0 for it alone. If another
    // name led to the same object, that one would give 0 as well.
    events[1].clear();
    for (int i = 0; i < 5; ++i) {
        QRXOSEventSema again;
        ASSERT_EQ(again.open(names[i].c_str()), 0);
        EXPECT_EQ(again.wait(0), i == 1 ? 0L : static_cast<long>(QRX_OS_TIMEOUT)) << names[i];
    }
    // The waits cannot tell two set events from one shared event; five files for five names can.
    EXPECT_EQ(inst.objectFileCount(), 5);
}

TEST_F(KernelObjNames, FailuresAreTracedWithTheGlobalName) {
    std::string trace = inst.logDir() + "/os.trc";
    std::string name = inst.name("missing");
    // The trace path goes into the helper's environment, so the failed open is traced by that
    // process into a file of this instance.
    zibol::test::Child c(zibol::test::helperPath("kobj_helper"), {"open", "event", name}, {"QRX_OS_TRACE=" + trace});
    // The helper must have ended before the file is read, or entries could still be missing.
    ASSERT_TRUE(c.wait(10s));
    EXPECT_NE(c.output().find("open 187"), std::string::npos);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("*ERROR*  "), std::string::npos) << text.str();
    // The name appears as the caller gave it, behind the "Global\" prefix. The number after "GLE="
    // is left unchecked.
    EXPECT_NE(text.str().find("EvtSem <Global\\" + name + "> could not be opened. GLE="), std::string::npos)
        << text.str();
}

}  // namespace
