// The binary trace file as the writer lays it out: a fresh file, the wrap
// round the end, the free-space heads, dropped entries, the fjkntrac head.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testsupport/instance.h"
#include "tracehelp.h"

namespace {

using tracetest::bytes;
using tracetest::entryOf;
using tracetest::headAt;

class TraceFile : public zibol::test::InstanceTest {
protected:
    void SetUp() override { path = inst.root() + "/T.DAT"; }
    void TearDown() override {
        if (gpTRA->handle > 0) close(gpTRA->handle);
        gpTRA->handle = 0;
        log_level = 0;
    }
    std::string baseTrace() const { return bytes(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    std::string path;
};

TEST_F(TraceFile, FreshFileHoldsOnlyTheEndHeadAndIsPrivate) {
    tracetest::openTrace(path, 1000);
    const std::string f = bytes(path);
    ASSERT_EQ(f.size(), 12u);
    const auto h = headAt(f, 0);
    EXPECT_EQ(h.length, 1000);
    EXPECT_EQ(h.kind, -1);
    EXPECT_EQ(h.time, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceFile, FifthEntryOfTwoHundredBytesWrapsToOffsetZero) {
    tracetest::openTrace(path, 1000);
    for (int i = 0; i < 4; ++i) entryOf(200, static_cast<char>('a' + i));
    std::string f = bytes(path);
    EXPECT_EQ(headAt(f, 800).length, 200);
    EXPECT_EQ(headAt(f, 800).kind, -1);
    entryOf(200, 'e');
    f = bytes(path);
    struct Expect {
        size_t at;
        int32_t length, kind;
    };
    // Entry 5 at 0, the skip head over entry 2, entries 3 and 4, the end head.
    const Expect chain[] = {{0, 200, 5}, {200, 200, -2}, {400, 200, 3}, {600, 200, 4}, {800, 200, -1}};
    for (const Expect& e : chain) {
        EXPECT_EQ(headAt(f, e.at).length, e.length) << e.at;
        EXPECT_EQ(headAt(f, e.at).kind, e.kind) << e.at;
    }
    // The area: its length word, then its bytes.
    int32_t areaLength;
    std::memcpy(&areaLength, f.data() + 12, 4);
    EXPECT_EQ(areaLength, 184);
    EXPECT_EQ(f[16], 'e');
    EXPECT_EQ(gpTRA->position, 200);
}

TEST_F(TraceFile, NothingIsWrittenForEmptyAreasOrSwitchZeroAndOversizedEntriesAreDropped) {
    tracetest::openTrace(path, 1000);
    const char data[4] = {1, 2, 3, 4};
    fjkxtrac('1', nullptr, 10, data, 0);
    fjkxtrac(0, data, 4);
    EXPECT_EQ(bytes(path).size(), 12u);
    EXPECT_EQ(gpTRA->sequence, 0u);

    std::string big(1000 - 24 - 16 + 1, 'b');  // one byte above the maximum less 24
    fjkxtrac('1', big.data(), static_cast<int32_t>(big.size()));
    EXPECT_EQ(bytes(path).size(), 12u);
    EXPECT_NE(baseTrace().find("not enough stor"), std::string::npos) << baseTrace();
    std::string fits(1000 - 24 - 16, 'f');
    fjkxtrac('1', fits.data(), static_cast<int32_t>(fits.size()));
    const std::string f = bytes(path);
    EXPECT_EQ(headAt(f, 0).length, 1000 - 24);
    EXPECT_EQ(headAt(f, 1000 - 24).length, 24);
    EXPECT_EQ(headAt(f, 1000 - 24).kind, -1);
}

TEST_F(TraceFile, NtracEntryHasItsHeadAndLabelledAreasFromLogLevelThree) {
    tracetest::openTrace(path, 4096);
    const int32_t value = 42;
    log_level = 2;
    fjkntrac("NINT", "INF", '1', 1, 0, "lrc", &value, 4);
    EXPECT_EQ(bytes(path).size(), 12u);
    log_level = 3;
    fjkntrac("NINT", "INF", '1', 1, 0, "lrc", &value, 4, "skipped", nullptr, 9, "len ", &value, 4);
    const std::string f = bytes(path);
    // head 16, "lrc" 3, value 4, "len " 4, value 4: 12 + 5 x 4 + 31.
    ASSERT_EQ(headAt(f, 0).length, 12 + 20 + 31);
    std::string head(f.data() + 16, 16);
    EXPECT_EQ(head, std::string("NINT INF   \x01   \x00", 16));
    int32_t n;
    std::memcpy(&n, f.data() + 32, 4);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(f.substr(36, 3), "lrc");
    std::memcpy(&n, f.data() + 43, 4);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(f.substr(51, 4), "len ");
}

TEST_F(TraceFile, AnUnopenableFileLeavesTracingOff) {
    tracetest::openTrace(inst.root() + "/no/such/dir/T.DAT", 1000);
    EXPECT_TRUE(gpTRA->handle == 0 || gpTRA->handle == -1);
    fjkxtrac('1', "x", 1);
    EXPECT_NE(baseTrace().find(" Open failed"), std::string::npos);
}

}  // namespace
