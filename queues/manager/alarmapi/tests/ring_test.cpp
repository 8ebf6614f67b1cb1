// The ring of alarm commands within one process and across processes: filling
// it, waiting for a free slot, the wrap of the indices, attach and detach through
// quor, the commands as the builders lay them out, and many writers against one
// reader.
#include <grp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../ctltables/ctltabls/tests/btdaemon.h"
#include "alarmapi/quor.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

// Folds the reason into one string, so a single comparison checks five fields and a failure shows
// them all. data5 is not part of it and has to be checked on its own.
std::string reasonText(const quor_reason& r) {
    std::ostringstream o;
    o << r.code << "/" << r.data1 << " sub " << r.data2 << " fn " << r.data3 << " inst " << r.data4;
    return o.str();
}

// server is the reading end that a test opens with create, and reason keeps the outcome of the
// last attach or put for the test to inspect.
class Ring : public zibol::test::InstanceTest {
protected:
    void SetUp() override { bttest::installSelfDaemon(); }
    void TearDown() override {
        quor_reason r;
        // Some tests never open the ring in this process, so the close depends on the handle's own
        // open flag.
        if (server.open) close_q(&server, &r);
    }
    // ASSERT_EQ can only be used in a function that returns void, so the handle goes to the member
    // and not back to the caller.
    void create() {
        quor_reason r;
        ASSERT_EQ(create_q(&server, &r), 0) << reasonText(r);
    }
    // Attaches through quor, which takes no handle: the attachment belongs to the process, and
    // later put calls rely on it. attach_q below works on a handle of its own.
    int16_t attach() {
        quor_command c;
        quor_attach(&c);
        return quor(&c, &reason);
    }
    // The queue name doubles as the data, so a command read back can be told apart by either
    // field.
    int16_t put(const char* queue) {
        quor_command c;
        quor_queue_put(&c, "", queue, queue);
        return quor(&c, &reason);
    }
    // A missing trace file gives an empty string, so the searches in it fail and do not crash.
    std::string baseTrace() const {
        std::ifstream in(inst.logDir() + "/Traces/Base/qrxbase.trc", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    quor_handle server{};
    quor_reason reason{};
};

TEST_F(Ring, ThirtyCommandsFillTheRingAndTheNextWriterTimesOut) {
    create();
    ASSERT_EQ(attach(), 0) << reasonText(reason);
    for (int i = 0; i < QUOR_SLOTS; ++i) {
        ASSERT_EQ(put(("Q" + std::to_string(i)).c_str()), 0) << i << " " << reasonText(reason);
        // write_index names the slot for the next write; after the thirtieth command i is 29 and
        // (29 + 1) % 30 gives 0 again.
        EXPECT_EQ(server.queue->write_index, (i + 1) % QUOR_SLOTS);
    }
    // Both indices are now 0, just as in an empty ring, so the indices alone do not tell full from
    // empty.
    EXPECT_EQ(server.queue->read_index, 0);

    // A separate handle lets the test call write_q with a timeout of its own, here 200 ms.
    quor_handle other{};
    ASSERT_EQ(attach_q(&other, &reason), 0) << reasonText(reason);
    quor_command c;
    quor_queue_put(&c, "", "LATE", "LATE");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(write_q(&other, &c, 200, &reason), QUOR_WARNING);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reasonText(reason), "804/4 sub 121 fn 128 inst 2");
    EXPECT_EQ(reason.data5, 0);
    // The lower bound shows that the writer really waited, with 10 ms allowed for the timers; the
    // upper one is wide so that a busy machine does not fail the test.
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 5s);

    // One read frees one slot; the late command then goes into slot 0.
    quor_command got;
    ASSERT_EQ(read_q(&server, &got, 1, &reason), 0) << reasonText(reason);
    EXPECT_STREQ(got.u.queue_put.queue, "Q0");
    EXPECT_EQ(write_q(&other, &c, 200, &reason), 0) << reasonText(reason);
    EXPECT_EQ(server.queue->write_index, 1);
    // Slots 1 to 29 still hold the first round, so they come out before the late command, although
    // that one sits in slot 0.
    for (int i = 1; i < QUOR_SLOTS; ++i) {
        ASSERT_EQ(read_q(&server, &got, 1, &reason), 0);
        EXPECT_EQ(std::string(got.u.queue_put.queue), "Q" + std::to_string(i));
    }
    EXPECT_EQ(server.queue->read_index, 0);  // wrapped from 29
    ASSERT_EQ(read_q(&server, &got, 1, &reason), 0);
    EXPECT_STREQ(got.u.queue_put.queue, "LATE");
    EXPECT_EQ(got.reserved375, 0);
    EXPECT_EQ(server.queue->read_index, 1);
    detach_q(&other, &reason);
}

// A writer that fills the last slot and ends leaves the WRITE semaphore taken
// under a process that is gone; the next writer must still wait for the reader.
TEST_F(Ring, WriterEndingWithTheRingFullDoesNotLetTheNextOneOverwrite) {
    create();
    // The filler must be another process, because the case depends on the taken semaphore
    // outliving its holder. Its 30 commands fill the ring exactly.
    zibol::test::Child filler(zibol::test::helperPath("quor_probe"), {"write", "F", "30"});
    ASSERT_TRUE(filler.waitForOutput("RESULT", 30s)) << filler.output();
    ASSERT_NE(filler.output().find("RESULT ok 0"), std::string::npos) << filler.output();
    // RESULT is printed before the process is gone, so the test waits for its end as well.
    ASSERT_TRUE(filler.wait(10s));

    quor_handle late{};
    ASSERT_EQ(attach_q(&late, &reason), 0);
    quor_command c;
    quor_queue_put(&c, "", "LATE", "LATE");
    EXPECT_EQ(write_q(&late, &c, 1500, &reason), QUOR_WARNING) << reasonText(reason);
    EXPECT_EQ(reason.data2, QUOR_SUB_TIMEOUT);

    quor_command got;
    ASSERT_EQ(read_q(&server, &got, 1, &reason), 0);
    // Still finding the filler's first command here proves that the timed-out write did not touch
    // slot 0.
    EXPECT_STREQ(got.u.queue_put.data, "F:0");
    // The same record is sent again once a slot is free; it must then come out last, after F:29.
    ASSERT_EQ(write_q(&late, &c, 1500, &reason), 0) << reasonText(reason);
    for (int i = 1; i < QUOR_SLOTS; ++i) {
        ASSERT_EQ(read_q(&server, &got, 1, &reason), 0);
        EXPECT_EQ(std::string(got.u.queue_put.data), "F:" + std::to_string(i));
    }
    ASSERT_EQ(read_q(&server, &got, 1, &reason), 0);
    EXPECT_STREQ(got.u.queue_put.data, "LATE");
    detach_q(&late, &reason);
}

TEST_F(Ring, AttachTwiceIsNoError) {
    create();
    EXPECT_EQ(attach(), 0) << reasonText(reason);
    // quor reports a second attach as success with a cleared reason, while attach_q on a handle
    // that is already open warns with 811.
    EXPECT_EQ(attach(), 0) << reasonText(reason);
    EXPECT_EQ(reasonText(reason), "0/0 sub 0 fn 0 inst 0");
    quor_handle h{};
    ASSERT_EQ(attach_q(&h, &reason), 0);
    EXPECT_EQ(attach_q(&h, &reason), QUOR_WARNING);
    EXPECT_EQ(reasonText(reason), "811/4 sub 0 fn 101 inst 1");
    // Creating on the open server handle gives the same code 811; only the procedure differs, 105
    // in place of 101.
    EXPECT_EQ(create_q(&server, &reason), QUOR_WARNING);
    EXPECT_EQ(reasonText(reason), "811/4 sub 0 fn 105 inst 1");
    detach_q(&h, &reason);
}

// Any program of the instance may queue commands, nobody outside its group.
TEST_F(Ring, RingObjectsAreForTheInstanceGroupOnly) {
    create();
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(inst.objDir())) {
        std::string file = e.path().filename().string();
        if (file.find("QUOR_") == std::string::npos) continue;
        struct stat st{};
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        // S_IRWXO covers read, write and execute for others, so a single such bit on an object
        // fails the test.
        EXPECT_EQ(st.st_mode & S_IRWXO, 0u) << file;
        group* g = getgrgid(st.st_gid);
        EXPECT_STREQ(g ? g->gr_name : "", "zibolsys") << file;
        ++seen;
    }
    // The count keeps the loop from passing without having checked anything, which would happen if
    // no file name held QUOR_.
    EXPECT_EQ(seen, 3);
}

TEST_F(Ring, WithoutTheServersRingAttachFails) {
    // There is no create() before this, so the attach finds no ring to open.
    EXPECT_EQ(attach(), QUOR_ERROR);
    EXPECT_EQ(reason.code, QUOR_RS_OS_CALL);
    EXPECT_EQ(reason.data3, QUOR_FN_ATTACH);
    EXPECT_EQ(reason.data4, 2);
}

TEST_F(Ring, DetachWithoutAttachIsAWarning) {
    create();
    quor_command c;
    quor_detach(&c);
    EXPECT_EQ(quor(&c, &reason), QUOR_WARNING);
    EXPECT_EQ(reasonText(reason), "812/4 sub 0 fn 132 inst 1");
    // attach builds its own record, so c still holds the detach command and can be sent twice
    // more: once with success, once with the warning again.
    EXPECT_EQ(attach(), 0);
    EXPECT_EQ(quor(&c, &reason), 0) << reasonText(reason);
    EXPECT_EQ(quor(&c, &reason), QUOR_WARNING);
}

TEST_F(Ring, QueuePutWithoutAttachIsAnErrorAndLogged) {
    create();
    // The same missing attachment is an error of class 8 for a put, but only a warning of class 4
    // for a detach.
    EXPECT_EQ(put("QUEUE"), QUOR_ERROR);
    EXPECT_EQ(reasonText(reason), "812/8 sub 0 fn 128 inst 1");
    std::string trace = baseTrace();
    EXPECT_NE(trace.find("QRX1432E"), std::string::npos) << trace;
    // log_reason pads each number to three places, so class 8 appears as "  8" and the search text
    // must keep those blanks.
    EXPECT_NE(trace.find(": (812,   8,   0, 128,   1)"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" (Fn# 128: 1)"), std::string::npos) << trace;
    quor_handle h{};
    // The null command is never reached, because an unopened handle is refused first.
    EXPECT_EQ(read_q(&h, nullptr, 1, &reason), QUOR_WARNING);
    EXPECT_EQ(reasonText(reason), "812/4 sub 0 fn 124 inst 1");
    EXPECT_EQ(close_q(&h, &reason), QUOR_WARNING);
    EXPECT_EQ(reasonText(reason), "812/4 sub 0 fn 104 inst 1");
}

TEST(QuorCommand, BuildersCutEveryTextToItsField) {
    quor_command c;
    // A non-zero fill makes each byte that the builder fails to clear visible in the checks below.
    std::memset(&c, 0x55, sizeof c);
    quor_queue_put(&c, "RECEIVER-OF-19-CHAR", "ABCDEFGHIJKL", "data");
    // Looking at the raw bytes pins the layout that both ends of the ring share: receiver at 30,
    // queue at 48, data at 57. Moving a field breaks this test.
    const char* bytes = reinterpret_cast<const char*>(&c);
    EXPECT_EQ(c.command, QUOR_QUEUE_PUT);
    EXPECT_EQ(std::string(bytes + 30, 18), "RECEIVER-OF-19-CHA");
    EXPECT_EQ(std::string(bytes + 48, 9), "ABCDEFGHI");  // no zero after the ninth character
    EXPECT_STREQ(bytes + 57, "data");
    EXPECT_EQ(std::string(bytes + 4, 8), std::string(8, '\0'));
    EXPECT_EQ(bytes[375], 0);

    // bytes still points at c, so the checks see each newly built record without another cast.
    quor_switch_alarm(&c, "", "ALARM1", 1);
    EXPECT_EQ(c.command, QUOR_SWITCH_ALARM);
    EXPECT_STREQ(bytes + 48, "ALARM1");
    // Only the lower byte of the 16-bit flag is compared, which comes first on a little-endian
    // machine.
    EXPECT_EQ(bytes[58], 1);

    quor_alert_program(&c, "", "prog.exe", "C:\\bin", 1, 'W', "SEM", "t1", "t2", "t3", "ALARM", "adata");
    struct Field {
        size_t offset;
        const char* text;
    } fields[] = {{48, "prog.exe"}, {61, "C:\\bin"}, {129, "SEM"}, {194, "t1"},
                  {259, "t2"},      {268, "t3"},     {301, "ALARM"}, {310, "adata"}};
    for (const Field& f : fields) EXPECT_STREQ(bytes + f.offset, f.text) << f.offset;
    EXPECT_EQ(bytes[126], 1);
    EXPECT_EQ(bytes[128], 'W');

    quor_stop_shell(&c);
    EXPECT_EQ(c.command, QUOR_STOP_SHELL);
    // The four bytes of the command number and these 372 make 376; all of them must be zero
    // although c held a full alert just before.
    EXPECT_EQ(std::string(bytes + 4, 372), std::string(372, '\0'));
}

TEST_F(Ring, FourWritersAndOneReaderLoseNothing) {
    zibol::test::Child reader(zibol::test::helperPath("quor_probe"), {"read", "4000"});
    // The writers may start only after READY, since an attach fails while the ring does not exist.
    ASSERT_TRUE(reader.waitForOutput("READY", 30s)) << reader.output();
    std::vector<zibol::test::Child> writers;
    for (const char* id : {"A", "B", "C", "D"})
        writers.emplace_back(zibol::test::helperPath("quor_probe"),
                             std::vector<std::string>{"write", id, "1000"});
    // Together the writers queue 4 x 1000 commands, exactly what the reader expects. With 30 slots
    // the indices wrap more than 130 times on the way.
    for (auto& w : writers) {
        EXPECT_TRUE(w.waitForOutput("RESULT", 120s)) << w.output();
        EXPECT_NE(w.output().find("RESULT ok 0"), std::string::npos) << w.output();
    }
    ASSERT_TRUE(reader.waitForOutput("RESULT", 120s)) << reader.output();
    // The reader prints the next number it expects from each writer, so A=1000 means that 0 to 999
    // arrived in order. Its map sorts the writers, which fixes the order of the text.
    EXPECT_NE(reader.output().find("RESULT ok A=1000 B=1000 C=1000 D=1000"), std::string::npos) << reader.output();
}

}  // namespace
