// The store beside another unit of work of its database: on the server a GET
// passes over a message that another unit has locked (it is taking it) and
// hands it out once that unit is gone, and a walk by queue time waits for a
// unit that stamps a row into its queue instead of passing that row; with one
// writer (SQLite) the other unit holds the whole database, so the GET waits
// and fails with -911, while a READ walk reads beside it.
#include "qstoredb/qget.h"
#include "qstore_fixture.h"
#include "rdx/timestamp.h"
#include "testsupport/pgcluster.h"

using namespace qtest;

namespace {

constexpr const char kQueue[] = "LOCKQ";

class RowLocks : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &other), 0);
        ASSERT_EQ(rdx::current().setBusyTimeout(300), 0);
        for (const char* mrn : {"LOCKTEST00000001", "LOCKTEST00000002"}) {
            auto buf = std::make_unique<QMGTBUF>();
            fillMessage(*buf, mrn, kQueue);
            ids.push_back(putRow(*buf));
        }
    }
    void TearDown() override {
        other.close();
        StoreTest::TearDown();
    }
    // A GET or READ by key 1 in the queue (NEXT with next); the reply.
    int32_t request(uint16_t id, uint16_t next) {
        std::memset(reply.get(), 0, sizeof *reply);
        qmgt_init_ca(reply->qmgtca, "REQ1");
        reply->request = id;
        reply->key_kind = QMGT_KEY1Q;
        reply->next = next;
        set(reply->queues, kQueue);
        set(reply->key1, "K1");
        return id == QMGT_GET ? q_get("WS1", &position, reply.get()) : q_read("WS1", &position, reply.get());
    }
    std::string replyId() const { return std::string(reply->mrn) + reply->createtime; }

    rdx::Connection other;
    std::vector<std::string> ids;
    std::unique_ptr<QMGTBUF> reply = std::make_unique<QMGTBUF>();
    _rg_tab position{};
};

}  // namespace

TEST_F(RowLocks, GetPassesOverAMessageAnotherUnitIsTaking) {
    ASSERT_EQ(other.beginRowWrite(), 0);
    rdx::Statement take(other, "SELECT PRIM_KEY FROM QRXQTAB1 WHERE PRIM_KEY = ? FOR UPDATE SKIP LOCKED");
    ASSERT_EQ(take.bindVarchar(1, ids[0]).selectRow(), 0);
    if (inst.pg()) {
        ASSERT_EQ(request(QMGT_GET, 0), 0);
        EXPECT_EQ(replyId(), ids[1]);
    } else {
        EXPECT_EQ(request(QMGT_GET, 0), 8);
        EXPECT_EQ(reply->qmgtca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
        ASSERT_EQ(other.rollback(), 0);
        ASSERT_EQ(request(QMGT_GET, 0), 0);
        EXPECT_EQ(replyId(), ids[0]);
        return;
    }
    // Given back untaken: the next GET hands it out.
    ASSERT_EQ(other.rollback(), 0);
    ASSERT_EQ(request(QMGT_GET, 0), 0);
    EXPECT_EQ(replyId(), ids[0]);
    EXPECT_EQ(countWhere("INUSE = 1"), 2);
}

TEST_F(RowLocks, WalkWaitsForAUnitThatStampsARowIntoItsQueue) {
    // Another requester's put into the queue has drawn its queue time and not
    // yet committed.
    ASSERT_EQ(other.beginRowWrite(), 0);
    ASSERT_EQ(other.enterOrdered(kQueue), 0);
    char stamp[rdx::kTimestampLength + 1];
    ASSERT_EQ(rdx::nextTimestamp("QRXQMSGC", stamp), 0);
    if (inst.pg()) {
        // A walk must not pass a row that may still come below its position.
        EXPECT_EQ(request(QMGT_READ, QMGT_NEXT), 8);
        EXPECT_EQ(reply->qmgtca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
        EXPECT_EQ(request(QMGT_GET, QMGT_NEXT), 8);
        EXPECT_EQ(reply->qmgtca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
        // A GET without NEXT keeps no position and does not wait.
        ASSERT_EQ(request(QMGT_GET, 0), 0);
        EXPECT_EQ(replyId(), ids[0]);
    } else {
        ASSERT_EQ(request(QMGT_READ, QMGT_NEXT), 0);
        EXPECT_EQ(replyId(), ids[0]);
    }
    ASSERT_EQ(other.commit(), 0);
    position = _rg_tab{};
    // On the server the GET above holds the first: it is read with the warning.
    ASSERT_EQ(request(QMGT_READ, QMGT_NEXT), inst.pg() ? 4 : 0);
    EXPECT_EQ(replyId(), ids[0]);
    ASSERT_EQ(request(QMGT_READ, QMGT_NEXT), 0);
    EXPECT_EQ(replyId(), ids[1]);
}

TEST_F(RowLocks, AGetsChoiceReadsItsQueueInOrderWhateverTheServerKnowsOfTheTable) {
    if (!inst.pg()) GTEST_SKIP() << "the plan of a server";
    // The table has never been analysed, so the planner believes every queue
    // is nearly empty: the choice must still read an index in (QUEUEENTRY,
    // PRIM_KEY) order and stop at its first row, not sort the whole queue.
    for (const char* kind : {"SPEC_KEY1 = 'K1' AND ", ""}) {
        std::string out;
        ASSERT_TRUE(zibol::test::PgCluster::current()->psql(
            "QRXQMSGC",
            std::string("EXPLAIN SELECT PRIM_KEY FROM QRXQTAB1 WHERE MSGQUEUE = 'LOCKQ' AND ") + kind +
                "QUEUEENTRY >= '0001-01-01-00.00.00.000000' AND (QUEUEENTRY > '0001-01-01-00.00.00.000000' OR "
                "PRIM_KEY > '') AND QUEUEENTRY <= '9999-12-31-24.00.00.000000' AND INUSE <> 1 "
                "ORDER BY QUEUEENTRY, PRIM_KEY LIMIT 1 FOR UPDATE SKIP LOCKED",
            &out));
        EXPECT_EQ(out.find("Sort"), std::string::npos) << out;
    }
}
