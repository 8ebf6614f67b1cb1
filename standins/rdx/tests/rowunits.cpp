// Units of row locks: on a server two of them run at once and a locking query
// passes over the rows the other has locked; a unit of the whole database
// waits for them and they for it; an ordered set's horizon waits for the units
// that stamp into it. With one writer (SQLite) a unit of row locks is the write
// unit, the lock clause has nothing to do and every committed row is settled.
#include "rdx_fixture.h"
#include "rdx/timestamp.h"

using namespace rdx;

namespace {

constexpr const char kTakeFirst[] = "SELECT K FROM T ORDER BY K LIMIT 1 FOR UPDATE SKIP LOCKED";

std::string firstKey(Connection conn) {
    Statement st(conn, kTakeFirst);
    std::string key;
    if (st.selectRow() != 0 || st.columnText(1, &key) != 0) return "?" + std::to_string(lastSqlca().sqlcode);
    return key.substr(0, key.find(' '));
}

class RowUnits : public RdxTest {
protected:
    void SetUp() override {
        RdxTest::SetUp();
        ASSERT_EQ(Connection::open("QRXCNTRL", &a), 0);
        ASSERT_EQ(Connection::open("QRXCNTRL", &b), 0);
        ASSERT_EQ(insert(a, "K1", "one"), 0);
        ASSERT_EQ(insert(a, "K2", "two"), 0);
        ASSERT_EQ(b.setBusyTimeout(200), 0);
    }
    Connection a, b;
};

}  // namespace

TEST_F(RowUnits, LockingQueriesOfTwoUnitsTakeDifferentRows) {
    ASSERT_EQ(a.beginRowWrite(), 0);
    EXPECT_TRUE(a.inWriteUnit());
    EXPECT_EQ(firstKey(a), "K1");
    if (!inst.pg()) {
        // One writer: the second unit waits for the first.
        EXPECT_EQ(b.beginRowWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
        ASSERT_EQ(a.commit(), 0);
        ASSERT_EQ(b.beginRowWrite(), 0);
        EXPECT_EQ(firstKey(b), "K1");
        EXPECT_EQ(b.commit(), 0);
        return;
    }
    ASSERT_EQ(b.beginRowWrite(), 0);
    EXPECT_EQ(firstKey(b), "K2");
    // A change of a row the other unit locked waits for it.
    Statement change(b, "UPDATE T SET V = 'b' WHERE K = 'K1'");
    EXPECT_EQ(change.execute(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    ASSERT_EQ(a.commit(), 0);
    EXPECT_EQ(change.execute(), 0);
    EXPECT_EQ(b.commit(), 0);
}

TEST_F(RowUnits, UnitOfTheWholeDatabaseAndUnitsOfRowsWaitForEachOther) {
    ASSERT_EQ(a.beginRowWrite(), 0);
    EXPECT_EQ(b.beginWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    // A write statement outside a unit begins one of the whole database.
    Statement ins(b, "INSERT INTO T (K) VALUES ('K3')");
    EXPECT_EQ(ins.execute(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    ASSERT_EQ(a.commit(), 0);

    ASSERT_EQ(a.beginWrite(), 0);
    EXPECT_EQ(b.beginRowWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    ASSERT_EQ(a.commit(), 0);
    EXPECT_EQ(b.beginRowWrite(), 0);
    EXPECT_EQ(b.commit(), 0);
}

TEST_F(RowUnits, HorizonWaitsForTheUnitsThatStampIntoTheSet) {
    std::string horizon = "unset";
    if (!inst.pg()) {
        ASSERT_EQ(a.beginRowWrite(), 0);
        ASSERT_EQ(a.enterOrdered("QUEUE1"), 0);
        ASSERT_EQ(b.orderedHorizon("QUEUE1", &horizon), 0);
        EXPECT_EQ(horizon, "") << "with one writer every committed row is settled";
        EXPECT_EQ(a.commit(), 0);
        return;
    }
    ASSERT_EQ(a.beginRowWrite(), 0);
    ASSERT_EQ(a.enterOrdered("QUEUE1"), 0);
    char stamp[kTimestampLength + 1];
    ASSERT_EQ(nextTimestamp("QRXCNTRL", stamp), 0);
    // Another set, or the same name with blanks behind it or in lower case.
    ASSERT_EQ(b.orderedHorizon("QUEUE2", &horizon), 0);
    EXPECT_GT(horizon, std::string(stamp));
    EXPECT_EQ(b.orderedHorizon("queue1  ", &horizon), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(horizon, "");
    ASSERT_EQ(a.commit(), 0);
    ASSERT_EQ(b.orderedHorizon("QUEUE1", &horizon), 0);
    EXPECT_GT(horizon, std::string(stamp));
    // The wait keeps nothing: the set can be entered again at once.
    ASSERT_EQ(a.beginRowWrite(), 0);
    EXPECT_EQ(a.enterOrdered("QUEUE1"), 0);
    EXPECT_EQ(a.commit(), 0);
}

TEST_F(RowUnits, EnteringASetOutsideAUnitBeginsOne) {
    EXPECT_FALSE(a.inWriteUnit());
    ASSERT_EQ(a.enterOrdered("QUEUE1"), 0);
    EXPECT_TRUE(a.inWriteUnit());
    EXPECT_EQ(a.commit(), 0);
}
