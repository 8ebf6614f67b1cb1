// How database conditions reach the requester: a database busy past the
// time-out (-911) is repeated up to 11 attempts in all, then fails with 8; a
// damaged database file (-902) gives 12.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "qstore_fixture.h"

using namespace qtest;
using namespace std::chrono_literals;

namespace {

class SqlCodes : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        fillMessage(*buf, "ABCDEFGH00000001", "QUEUE1");
        qmgt_init_ca(buf->qmgtca, "REQA");
        qmgt_init_ca(ca, "REQA");
        id = putRow(*buf);
        markInUse(id, "REQA", "WS1");
        // Short waits, so that eleven attempts take a moment only.
        ASSERT_EQ(rdx::current().setBusyTimeout(20), 0);
    }
    // Another connection that holds the database's write lock.
    void holdWriteLock() {
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &blocker), 0);
        ASSERT_EQ(blocker.beginWrite(), 0);
    }
    size_t repeats() const { return occurrences(queueTrace(), "SQL code -911: statement repeated (attempt"); }

    std::unique_ptr<QMGTBUF> buf = newBuffer();
    std::string id;
    QMGTCA ca;
    rdx::Connection blocker;
};

}  // namespace

TEST_F(SqlCodes, BusyDatabaseIsRepeatedElevenTimesInAllThenFailsWith8) {
    holdWriteLock();
    EXPECT_EQ(q_delete(buf->mrn, buf->createtime, &ca), 8);
    EXPECT_EQ(+ca.rc, 8);
    EXPECT_EQ(+ca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_EQ(+ca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
    std::string trace = queueTrace();
    EXPECT_EQ(repeats(), 10u) << trace;
    EXPECT_NE(trace.find("(attempt 11 of 11)"), std::string::npos);
    EXPECT_EQ(trace.find("(attempt 12"), std::string::npos);

    // Every writing operation answers the same way.
    buf->option = QMGT_TRACE;
    EXPECT_EQ(q_update(buf.get()), 8);
    EXPECT_EQ(+buf->qmgtca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
    char mrn[17];
    EXPECT_EQ(q_getmrn("ABCDEFGH", mrn, &ca), 8);
    EXPECT_EQ(+ca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(q_lock_tab1(), 8);
    EXPECT_EQ(q_reset_inuse("WS1", "REQA"), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(repeats(), 30u) << "the lock and the opener of the allocation run once";
    // Free is tried once only.
    EXPECT_EQ(q_free(buf->mrn, buf->createtime, &ca), 8);
    EXPECT_EQ(+ca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(repeats(), 30u) << "the lock and the opener of the allocation run once";
    EXPECT_NE(queueTrace().find("SQL error locking table"), std::string::npos);

    // Reads go on beside the lock, and nothing was changed.
    EXPECT_EQ(q_verify_inuse(0, "WS1", "REQA", buf->mrn, buf->createtime, &ca), 0);
    blocker.rollback();
    EXPECT_EQ(countWhere("INUSE = 1"), 1);
    EXPECT_EQ(counter(), 0);
}

TEST_F(SqlCodes, RepeatedStatementSucceedsOnceTheLockIsFreed) {
    holdWriteLock();
    std::thread releaser([&] {
        // Lets three attempts fail, then gives the lock up.
        bool seen = zibol::test::waitUntil([&] { return queueTrace().find("(attempt 3 of 11)") != std::string::npos; },
                                           30s);
        EXPECT_TRUE(seen);
        blocker.rollback();
    });
    // With the releaser's bounded wait, a time-out long enough to outlast it.
    rdx::current().setBusyTimeout(200);
    int32_t rc = q_delete(buf->mrn, buf->createtime, &ca);
    releaser.join();
    EXPECT_EQ(rc, 0);
    EXPECT_GE(repeats(), 2u);
    EXPECT_EQ(countWhere("1 = 1"), 0);
}

TEST_F(SqlCodes, DamagedDatabaseFileGives12) {
    if (inst.pg()) GTEST_SKIP() << "a server's database has no file to damage";
    // Every page but the first (the schema's) overwritten, with no connection open.
    while (rdx::connectReset() == 0) {
    }
    std::string path = dbPath();
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    off_t size = ::lseek(fd, 0, SEEK_END);
    ASSERT_GT(size, 4096);
    std::string junk(static_cast<size_t>(size - 4096), '\xA5');
    ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 4096), static_cast<ssize_t>(junk.size()));
    ::close(fd);
    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);

    QMGTSTAT stat;
    EXPECT_EQ(q_status("QUEUE1", &stat, &ca), 12);
    EXPECT_EQ(+ca.rc, 12);
    EXPECT_EQ(+ca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_EQ(+ca.sql_code, RDX_SQL_SYSTEM_ERROR);
    EXPECT_EQ(q_delete(buf->mrn, buf->createtime, &ca), 12);
    EXPECT_EQ(+ca.sql_code, RDX_SQL_SYSTEM_ERROR);
    buf->option = QMGT_NULL;
    EXPECT_EQ(q_update(buf.get()), 12);
    char mrn[17];
    EXPECT_EQ(q_getmrn("ABCDEFGH", mrn, &ca), 12);
    EXPECT_NE(queueTrace().find("error by reading in tab4"), std::string::npos);
    EXPECT_EQ(q_verify_inuse(0, "WS1", "REQA", buf->mrn, buf->createtime, &ca), 12);
    EXPECT_EQ(+ca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_NE(queueTrace().find("SQL error by message " + id), std::string::npos);
    EXPECT_EQ(q_reset_inuse("WS1", "REQA"), RDX_SQL_SYSTEM_ERROR);
}

TEST_F(SqlCodes, TableLockHoldsOtherWritersOffUntilTheUnitEnds) {
    ASSERT_EQ(q_lock_tab1(), 0);
    rdx::Connection other;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &other), 0);
    other.setBusyTimeout(20);
    EXPECT_EQ(other.beginWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(q_lock_tab1(), 0) << "taken again within the same unit";
    q_recovery();
    EXPECT_EQ(other.beginWrite(), 0);
    other.rollback();

    ASSERT_EQ(q_lock_tab1(), 0);
    q_commit_work();
    EXPECT_FALSE(rdx::current().inWriteUnit());
    EXPECT_EQ(other.beginWrite(), 0);
    other.rollback();
}
