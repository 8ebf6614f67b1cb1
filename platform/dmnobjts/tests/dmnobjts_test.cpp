// The instance-aware objects with and without a daemon: objects are created
// for the group the daemon reports (asked for once), nothing can be created
// without it, and opening, sending, receiving and closing work either way.
//
// The group, once known, stays for the process (as does the daemon API's
// state), so each test needs a process of its own, which CTest gives it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "dmnobjts/osfuncs.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;

namespace {

class InstanceObjects : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        // Shared by the tests of one process: the first one runs and later ones are skipped, since
        // a group cached by an earlier test would change their results.
        static bool used = false;
        if (used) GTEST_SKIP() << "the instance group lives for the process: run each test alone (ctest does)";
        used = true;
    }

    // A stand-in daemon that reports "zibollpp" as the instance's user group.
    void startDaemon() {
        std::string path = inst.root() + "/daemon.script";
        std::ofstream(path) << "";
        daemon = zibol::test::Child(zibol::test::helperPath("fake_daemon"), {path}, {"FAKE_DAEMON_GROUP=zibollpp"});
        // The daemon must have reported READY before QRXDOpen, else the connection attempt could
        // come too early and fail.
        ASSERT_TRUE(daemon.waitForOutput("READY", 10s)) << daemon.output();
        ASSERT_EQ(QRXDOpen(), 0) << qrxdapi_reason;
    }

    // The group of the object file of name.
    std::string fileGroupOf(const std::string& name) {
        for (const auto& e : std::filesystem::directory_iterator(inst.objDir())) {
            std::string file = e.path().filename().string();
            // Matches files whose name ends in the given name, whatever stands before it. The
            // length is compared first because the subtraction would wrap around for a shorter
            // file name.
            if (file.size() < name.size() || file.compare(file.size() - name.size(), name.size(), name) != 0) continue;
            struct stat st{};
            if (stat(e.path().c_str(), &st) != 0) return "";
            group* g = getgrgid(st.st_gid);
            // A group id without an entry in the group database is returned as a number, so a
            // failed comparison still shows which group it was.
            return g ? g->gr_name : std::to_string(st.st_gid);
        }
        return "(none)";
    }

    int groupQueries() {
        std::string out = daemon.output();
        int n = 0;
        // The daemon prints a line with this text for a group query; counting them shows how often
        // the process really asked.
        for (size_t at = out.find("qid=16"); at != std::string::npos; at = out.find("qid=16", at + 1)) ++n;
        return n;
    }

    zibol::test::Child daemon;
};

}  // namespace

TEST_F(InstanceObjects, WithoutDaemonNothingIsCreatedButExistingObjectsOpen) {
    EXPECT_EQ(QRXDOpen(), 8);
    const std::string ev = inst.name("ev"), shm = inst.name("shm"), sem = inst.name("sem"), q = inst.name("q");

    // Non-null start values make the null checks below meaningful: they pass only if the failing
    // functions reset their outputs.
    void* h = reinterpret_cast<void*>(1);
    void* address = reinterpret_cast<void*>(1);
    // The codes differ by path: the event function hands on the class's 102, while the shared
    // memory and resource semaphore functions answer 502 themselves.
    EXPECT_EQ(OsCreateEventSem(&h, ev.c_str()), 102);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(OsAllocNamedSharedMem(shm.c_str(), &address, 4096, &h), 502);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(OsNamedSharedMemLastError(), 502);
    EXPECT_EQ(OsCreateResourceSem(0, &h, sem.c_str()), 502);
    EXPECT_EQ(h, nullptr);

    QRXDOSEventSema event;
    EXPECT_EQ(event.create(ev.c_str()), 102);
    QRXDOSResourceSema resource;
    EXPECT_EQ(resource.create(sem.c_str()), 102);
    QRXDOSNamedSharedMemory segment;
    EXPECT_EQ(segment.create(shm.c_str(), 4096), nullptr);
    EXPECT_EQ(segment.getLastError(), 102);
    QRXOSProcess process;
    EXPECT_EQ(process.start("/bin/true", nullptr), 8);
    long exitCode = -1;
    EXPECT_EQ(process.startAndWait("/bin/true", nullptr, exitCode), 8);
    QRXDOSMessageQueue queue;
    EXPECT_EQ(queue.msgget(q.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL), 602);  // goes on without a group
    void* mq = nullptr;
    ASSERT_EQ(QRXOSCreateMsgQueue(&mq), 0);
    // Unlike the class above, the function stops at the missing group and answers 8 without
    // calling the queue.
    EXPECT_EQ(QRXOSMsgGet(mq, const_cast<char*>(q.c_str()), MSGQ_IPC_CREAT), 8);
    // None of the refused creates may leave an object file behind.
    EXPECT_EQ(inst.objectFileCount(), 0);

    // Objects that exist (made by a process with its own group) open and work.
    QRXOSEventSema existingEvent;
    // The layer's classes take the group as an argument and need no daemon, so they can supply the
    // objects that the opens below rely on.
    ASSERT_EQ(existingEvent.create(ev.c_str(), "zibolsys"), 0);
    QRXOSNamedSharedMemory existingSegment;
    ASSERT_NE(existingSegment.create(shm.c_str(), 4096, "zibolsys"), nullptr);
    QRXOSMessageQueue existingQueue;
    ASSERT_EQ(existingQueue.msgget(q.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys"), 0);

    EXPECT_EQ(OsOpenEventSem(&h, ev.c_str()), 0);
    EXPECT_EQ(OsSetEventSem(h), 0);
    // A set event blocks: the wait runs its full 50 ms and returns 121. After the clear the same
    // wait returns 0.
    EXPECT_EQ(OsWaitEventSem(h, 50), 121);
    EXPECT_EQ(OsClearEventSem(h), 0);
    EXPECT_EQ(OsWaitEventSem(h, 50), 0);
    EXPECT_EQ(OsCloseEventSem(&h), 0);
    EXPECT_EQ(h, nullptr);

    ASSERT_EQ(OsGetNamedSharedMem(shm.c_str(), &address, &h), 0);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(OsFreeNamedSharedMem(&h), 0);

    EXPECT_EQ(QRXOSMsgGet(mq, const_cast<char*>(q.c_str()), 0), 0);
    // The four leading bytes are room for the type, written through mtype below. The length passed
    // to the send counts the text alone, here 5.
    char text[] = "\0\0\0\0hello";
    Mesg* record = reinterpret_cast<Mesg*>(text);
    record->mtype = 5;
    EXPECT_EQ(QRXOSMsgSnd(mq, record, 5, 0), 0);
    // Sixteen bytes hold the 4-byte type and up to 12 bytes of text, hence the 12 in the receive.
    // It returns the 5 text bytes, which start at offset 4.
    char got[16] = {};
    EXPECT_EQ(QRXOSMsgRcv(mq, reinterpret_cast<Mesg*>(got), 12, 5, 0), 5);
    EXPECT_EQ(std::memcmp(got + 4, "hello", 5), 0);
    QRXOSFreeMsgQueue(&mq);
    EXPECT_EQ(mq, nullptr);
    EXPECT_EQ(existingSegment.close(), 0);  // the object's destructor leaves the segment open
}

TEST_F(InstanceObjects, ObjectsAreCreatedForTheGroupTheDaemonReportsAskedForOnce) {
    startDaemon();
    const std::string ev = inst.name("ev"), shm = inst.name("shm"), sem = inst.name("sem"), q = inst.name("q");

    void* event = nullptr;
    ASSERT_EQ(OsCreateEventSem(&event, ev.c_str()), 0);
    EXPECT_EQ(fileGroupOf(ev), "zibollpp");
    void* segment = nullptr;
    void* address = nullptr;
    ASSERT_EQ(OsAllocNamedSharedMem(shm.c_str(), &address, 4096, &segment), 0);
    EXPECT_EQ(OsNamedSharedMemLastError(), 0);
    EXPECT_EQ(fileGroupOf(shm), "zibollpp");
    void* resource = nullptr;
    ASSERT_EQ(OsCreateResourceSem(1, &resource, sem.c_str()), 0);
    EXPECT_EQ(fileGroupOf(sem), "zibollpp");
    QRXDOSMessageQueue queue;
    ASSERT_EQ(queue.msgget(q.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL), 0);
    // The file looked up here is the one of the queue's shared memory; %2F is the percent-encoded
    // slash in its name.
    EXPECT_EQ(fileGroupOf(q + "%2FSharedMem"), "zibollpp");
    QRXOSProcess process;
    long exitCode = -1;
    // The quotes keep "exit 3" together as the single command of sh -c. The call's own result
    // stays 0; the child's code comes back separately.
    EXPECT_EQ(process.startAndWait("/bin/sh", "-c \"exit 3\"", exitCode), 0);
    EXPECT_EQ(exitCode, 3);

    // The daemon's output arrives with a delay, so the test waits for the first query before
    // counting. Five operations needed the group by now, but only the first found it unset.
    ASSERT_TRUE(daemon.waitForOutput("qid=16", 5s));
    EXPECT_EQ(groupQueries(), 1);

    EXPECT_EQ(OsCloseEventSem(&event), 0);
    EXPECT_EQ(OsFreeNamedSharedMem(&segment), 0);
    EXPECT_EQ(OsCloseResourceSem(&resource), 0);
    EXPECT_EQ(resource, nullptr);
}

TEST_F(InstanceObjects, FunctionInterfaceEdgeCases) {
    startDaemon();
    const std::string shm = inst.name("shm"), ev = inst.name("ev"), sem = inst.name("sem");

    void* first = nullptr;
    void* address = nullptr;
    ASSERT_EQ(OsAllocNamedSharedMem(shm.c_str(), &address, 4096, &first), 0);
    // Seven bytes include the terminating zero, which the string comparison through the second
    // mapping needs.
    std::memcpy(address, "shared", 7);
    void* second = reinterpret_cast<void*>(1);
    // The refused create sets address to null although the first segment is still mapped; its
    // handle in first is what keeps it reachable.
    EXPECT_EQ(OsAllocNamedSharedMem(shm.c_str(), &address, 4096, &second), -1);
    EXPECT_EQ(OsNamedSharedMemLastError(), 503);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(address, nullptr);
    void* opened = nullptr;
    ASSERT_EQ(OsGetNamedSharedMem(shm.c_str(), &address, &opened), 0);
    EXPECT_STREQ(static_cast<char*>(address), "shared");
    // Releasing the second holder leaves the first one's handle valid, so both frees succeed.
    EXPECT_EQ(OsFreeNamedSharedMem(&opened), 0);
    EXPECT_EQ(OsFreeNamedSharedMem(&first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(OsFreeNamedSharedMem(&first), 504);
    EXPECT_EQ(OsNamedSharedMemLastError(), 504);
    EXPECT_EQ(OsGetNamedSharedMem(shm.c_str(), &address, &opened), -1);  // gone with its last holder
    EXPECT_EQ(opened, nullptr);
    EXPECT_NE(OsNamedSharedMemLastError(), 0);

    void* none = nullptr;
    EXPECT_EQ(OsCloseEventSem(&none), 12);
    EXPECT_EQ(OsSetEventSem(nullptr), 12);
    EXPECT_EQ(OsClearEventSem(nullptr), 12);
    EXPECT_EQ(OsWaitEventSem(nullptr, 0), 12);
    EXPECT_EQ(OsCheckSemHandle(nullptr, nullptr), 12);
    EXPECT_EQ(OsCloseResourceSem(&none), 12);
    EXPECT_EQ(OsRequestResourceSem(nullptr, 0), 12);
    EXPECT_EQ(OsClearResourceSem(nullptr), 12);
    EXPECT_EQ(QRXOSCreateMsgQueue(nullptr), 8);
    // No event of this name exists yet: it is created only below, so the open has to fail and
    // leave the handle null.
    EXPECT_EQ(OsOpenEventSem(&none, ev.c_str()), 187);
    EXPECT_EQ(none, nullptr);

    void* event = nullptr;
    ASSERT_EQ(OsCreateEventSem(&event, ev.c_str()), 0);
    EXPECT_EQ(OsCheckSemHandle(event, static_cast<QRXOSEventSema*>(event)->getHandle()), 1);
    // The address of a local variable serves as a pointer that cannot be the event's wait handle.
    EXPECT_EQ(OsCheckSemHandle(event, &event), 0);

    // A list wait: the first cleared member's index, the time-out, a null member.
    void* list[3] = {};
    // All three events are set so that none ends the wait early; the first list wait must
    // therefore run into its time-out.
    ASSERT_EQ(OsSetEventSem(event), 0);
    ASSERT_EQ(OsCreateEventSem(&list[1], (ev + "b").c_str()), 0);
    ASSERT_EQ(OsSetEventSem(list[1]), 0);
    ASSERT_EQ(OsCreateEventSem(&list[2], (ev + "c").c_str()), 0);
    ASSERT_EQ(OsSetEventSem(list[2]), 0);
    list[0] = event;
    int index = -1;
    EXPECT_EQ(OsWaitEventSemList(list, 3, 50, &index), 121);
    // Clears the last member while the main thread is normally already waiting, which tests the
    // wake-up. The 10 second limit only keeps a failure from hanging the test.
    std::thread clearer([&] {
        std::this_thread::sleep_for(50ms);
        OsClearEventSem(list[2]);
    });
    EXPECT_EQ(OsWaitEventSemList(list, 3, 10000, &index), 0);
    clearer.join();
    EXPECT_EQ(index, 2);
    ASSERT_EQ(OsClearEventSem(list[1]), 0);
    // Members 1 and 2 are both cleared now, since the earlier wait did not set member 2 again.
    // With time-out 0 the call only looks, and the lower index wins.
    EXPECT_EQ(OsWaitEventSemList(list, 3, 0, &index), 0);
    EXPECT_EQ(index, 1) << "the first of the cleared ones";
    void* withNull[2] = {event, nullptr};
    // The null comes second, so this covers the check inside the loop, after a valid member was
    // already added.
    EXPECT_EQ(OsWaitEventSemList(withNull, 2, 0, &index), 12);
    EXPECT_EQ(OsWaitEventSemList(list, 0, 0, &index), 12);
    EXPECT_EQ(OsCloseEventSem(&list[1]), 0);
    EXPECT_EQ(OsCloseEventSem(&list[2]), 0);
    EXPECT_EQ(OsCloseEventSem(&event), 0);

    void* resource = nullptr;
    ASSERT_EQ(OsCreateResourceSem(0, &resource, sem.c_str()), 0);
    void* other = nullptr;
    ASSERT_EQ(OsOpenResourceSem(&other, sem.c_str()), 0);
    EXPECT_EQ(OsRequestResourceSem(resource, 0), 0);
    // Both handles are used by the same thread, and the second request still times out: the
    // semaphore is held per handle, not per thread. It is granted once the first handle clears it.
    EXPECT_EQ(OsRequestResourceSem(other, 50), 121);
    EXPECT_EQ(OsClearResourceSem(resource), 0);
    EXPECT_EQ(OsRequestResourceSem(other, 50), 0);
    EXPECT_EQ(OsCloseResourceSem(&other), 0);
    EXPECT_EQ(OsCloseResourceSem(&resource), 0);
}

TEST_F(InstanceObjects, ReceiveBlocksUntilAMessageOfItsTypeOrTheCreatorsEnd) {
    startDaemon();
    std::string name = inst.name("q");
    void* creator = nullptr;
    void* partner = nullptr;
    ASSERT_EQ(QRXOSCreateMsgQueue(&creator), 0);
    ASSERT_EQ(QRXOSCreateMsgQueue(&partner), 0);
    ASSERT_EQ(QRXOSMsgGet(creator, name.data(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL), 0);
    ASSERT_EQ(QRXOSMsgGet(partner, name.data(), 0), 0);

    // Laid out as the queue expects a record: a 4-byte type followed by the text. The lengths
    // passed below are those of text alone, 8 bytes.
    struct Record {
        int32_t type;
        char text[8];
    };
    Record other{8, "other"}, wanted{7, "wanted"};
    // Queued first on purpose: the reader asks for type 7 and must pass over this message instead
    // of taking the oldest one.
    ASSERT_EQ(QRXOSMsgSnd(creator, reinterpret_cast<Mesg*>(&other), sizeof other.text, 0), 0);

    // Zero stands for "not returned yet"; a successful receive here gives 8, the size of the text
    // field.
    std::atomic<long> result{0};
    std::atomic<long long> tookMs{0};
    Record got{};
    std::thread reader([&] {
        long long start = zibol::test::nowMs();
        result = QRXOSMsgRcv(partner, reinterpret_cast<Mesg*>(&got), sizeof got.text, 7, 0);
        tookMs = zibol::test::nowMs() - start;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(result.load(), 0);  // still waiting: only a type 8 message is queued
    ASSERT_EQ(QRXOSMsgSnd(creator, reinterpret_cast<Mesg*>(&wanted), sizeof wanted.text, 0), 0);
    reader.join();
    EXPECT_EQ(result.load(), static_cast<long>(sizeof got.text));
    EXPECT_STREQ(got.text, "wanted");
    // Less than the 300 ms of sleep, because the reader's clock starts only once its thread runs.
    EXPECT_GE(tookMs.load(), 250);

    // The partner waits again; the creator's handle goes.
    std::thread waiter([&] { result = QRXOSMsgRcv(partner, reinterpret_cast<Mesg*>(&got), sizeof got.text, 7, 0); });
    // Gives the waiter time to block, so that freeing the creator has to wake a receive in
    // progress.
    std::this_thread::sleep_for(200ms);
    long long freed = zibol::test::nowMs();
    QRXOSFreeMsgQueue(&creator);
    EXPECT_EQ(creator, nullptr);
    waiter.join();
    // The type 8 message is still queued, yet it does not satisfy the wait for type 7; the receive
    // ends because the creator is gone.
    EXPECT_EQ(result.load(), MSGQ_RCV_PARTNER_GONE);
    EXPECT_LT(zibol::test::nowMs() - freed, 5000);
    // The partner's handle stays usable after the creator's end: it can still flush the queue and
    // is freed as usual.
    EXPECT_EQ(QRXOSMsgFlush(partner), 0);
    QRXOSFreeMsgQueue(&partner);
}
