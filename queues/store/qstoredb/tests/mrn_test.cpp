// Message reference numbers: the domain and the next counter value, the
// counter that a short domain still consumes, the end of the 8 digits, and no
// number handed out twice by processes drawing at the same time.
#include <sys/wait.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <vector>

#include "qstore_fixture.h"
#include "testsupport/child.h"

using namespace qtest;
using namespace std::chrono_literals;

namespace {

class MessageReference : public StoreTest {
protected:
    std::string draw(const char* domain, int32_t expectedRc) {
        char mrn[17];
        std::memset(mrn, '#', sizeof mrn);
        EXPECT_EQ(q_getmrn(domain, mrn, &ca), expectedRc);
        return std::string(mrn, strnlen(mrn, sizeof mrn));
    }
    QMGTCA ca = [] {
        QMGTCA c;
        qmgt_init_ca(c, "REQ1");
        return c;
    }();
};

}  // namespace

TEST_F(MessageReference, DomainAndNextCounterValueMakeTheNumber) {
    setCounter(41);
    ca.rc = 8;
    ca.reason = 133;
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH00000042");
    EXPECT_EQ(counter(), 42);
    EXPECT_EQ(+ca.rc, 0);
    EXPECT_EQ(+ca.reason, 0) << "success clears the codes";
    EXPECT_EQ(draw("ABCDEFGHIJ", 0), "ABCDEFGH00000043") << "only the first 8 characters of the domain";
}

TEST_F(MessageReference, ShortDomainIsRefusedButConsumesTheCounter) {
    setCounter(41);
    EXPECT_EQ(draw("AB", 8), "AB00000042");
    EXPECT_EQ(+ca.rc, 8);
    EXPECT_EQ(+ca.reason, QMGT_RS_INVALID_MRN);
    EXPECT_EQ(counter(), 42);
    EXPECT_NE(queueTrace().find("invalid msgmrn (length)"), std::string::npos);
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH00000043");
}

TEST_F(MessageReference, AfterTheLastEightDigitValueTheCounterStartsAgainAtOne) {
    setCounter(99999998);
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH99999999");
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH00000001");
    EXPECT_EQ(counter(), 1);
}

TEST_F(MessageReference, MissingCounterRowFailsTheReadAndChangesNothing) {
    rdx::Statement del("DELETE FROM QRXQTAB4");
    ASSERT_EQ(del.execute(), 0);
    ASSERT_EQ(rdx::current().commit(), 0);
    draw("ABCDEFGH", 8);
    EXPECT_EQ(+ca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_EQ(+ca.sql_code, 100);
    EXPECT_NE(queueTrace().find("error by reading in tab4"), std::string::npos);
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "the allocation was rolled back";
}

int32_t reservation() {
    rdx::Statement st("SELECT MRN_RESERVED FROM QRXQMRNR");
    int32_t n = -1;
    EXPECT_EQ(st.selectRow(), 0);
    EXPECT_EQ(st.column(1, &n), 0);
    return n;
}

// A crash may take back draws that did not wait for the disk, but only within
// the reservation that one that waited set: the next start skips it whole.
TEST_F(MessageReference, AfterACrashTheStartSkipsEveryNumberThatMayHaveBeenHandedOut) {
    setCounter(41);
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH00000042");
    EXPECT_EQ(reservation(), 42 + QSTORE_MRN_RESERVATION - 1) << "the draw beyond the reservation moved it";
    for (int i = 0; i < 9; ++i) draw("ABCDEFGH", 0);
    EXPECT_EQ(reservation(), 42 + QSTORE_MRN_RESERVATION - 1) << "draws within it leave it";
    // What a power cut may leave: the counter of the draw that waited.
    setCounter(42);
    ASSERT_EQ(q_mrn_recover(), 0);
    EXPECT_EQ(counter(), 42 + QSTORE_MRN_RESERVATION - 1);
    EXPECT_EQ(reservation(), counter()) << "the reservation starts again at the counter";
    char next[17];
    std::snprintf(next, sizeof next, "ABCDEFGH%08d", 42 + QSTORE_MRN_RESERVATION);
    EXPECT_EQ(draw("ABCDEFGH", 0), next);
}

TEST_F(MessageReference, ARegularEndGivesTheReservationBackSoThatTheNextStartSkipsNothing) {
    setCounter(41);
    for (int i = 0; i < 5; ++i) draw("ABCDEFGH", 0);
    ASSERT_EQ(q_mrn_release(), 0);
    EXPECT_EQ(reservation(), 46);
    ASSERT_EQ(q_mrn_recover(), 0);
    EXPECT_EQ(counter(), 46);
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH00000047");
}

// A reservation far ahead of the counter (left from before the counter started
// again at 1, or from a counter set back by hand) covers no draw, and the
// start does not jump to it.
TEST_F(MessageReference, AReservationFarAheadOfTheCounterIsNotTrusted) {
    setCounter(99999998);
    draw("ABCDEFGH", 0);
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH00000001");
    ASSERT_EQ(q_mrn_recover(), 0);
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(draw("ABCDEFGH", 0), "ABCDEFGH00000002");
}

// The drawers commit 40000 times: their database goes into memory where the
// machine has it, so that the test measures the locking, not the disk.
class ConcurrentDrawing : public MessageReference {
protected:
    void SetUp() override {
        char dir[] = "/dev/shm/zibol-qstore-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(dir) != nullptr) {
            memoryHome = dir;
            ::setenv("RDX_HOME", dir, 1);
        }
        MessageReference::SetUp();
    }
    void TearDown() override {
        MessageReference::TearDown();
        if (!memoryHome.empty()) std::filesystem::remove_all(memoryHome);
    }
    std::string memoryHome;
};

TEST_F(ConcurrentDrawing, ProcessesNeverDrawTheSameNumber) {
    constexpr int kProcesses = 8;
    constexpr int kEach = 5000;
    setCounter(1000);
    std::vector<zibol::test::Child> drawers;
    for (int i = 0; i < kProcesses; ++i) {
        std::string out = inst.dataDir() + "/mrns" + std::to_string(i);
        drawers.emplace_back(zibol::test::helperPath("qstore_mrn_drawer"),
                             std::vector<std::string>{"DOMAIN01", std::to_string(kEach), out});
    }
    for (auto& d : drawers) {
        int status = -1;
        ASSERT_TRUE(d.wait(600s, &status)) << "a drawer did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d.output();
    }
    std::set<std::string> all;
    size_t lines = 0;
    for (int i = 0; i < kProcesses; ++i) {
        std::istringstream in(slurp(inst.dataDir() + "/mrns" + std::to_string(i)));
        for (std::string mrn; std::getline(in, mrn); ++lines) {
            EXPECT_EQ(mrn.size(), 16u);
            all.insert(mrn);
        }
    }
    EXPECT_EQ(lines, static_cast<size_t>(kProcesses * kEach));
    EXPECT_EQ(all.size(), static_cast<size_t>(kProcesses * kEach)) << "a number was handed out twice";
    EXPECT_EQ(counter(), 1000 + kProcesses * kEach) << "no update was lost";
    EXPECT_EQ(*all.begin(), "DOMAIN0100001001");
    EXPECT_EQ(*all.rbegin(), "DOMAIN0100041000");
}
