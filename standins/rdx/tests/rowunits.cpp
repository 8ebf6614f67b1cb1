// Units of row locks: on a server two of them run at once and a locking query
// passes over the rows the other has locked; a unit of the whole database
// waits for them and they for it; an ordered set's horizon waits for the units
// that stamp into it. With one writer (SQLite) a unit of row locks is the write
// unit, the lock clause has nothing to do and every committed row is settled.
#include <atomic>
#include <thread>

#include "rdx_fixture.h"
#include "rdx/timestamp.h"
#include "testsupport/pgcluster.h"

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
    Statement change(b, "UPDATE T SET V = 'b' WHERE K = ?");
    change.bindChar(1, "K1", 8);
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

TEST_F(RowUnits, AChangeInAnOpenUnitDeliversItsReturnedRowAndStaysInTheUnit) {
    Statement append(a, "UPDATE T SET V = V || 'y' WHERE K = ? RETURNING V");
    ASSERT_EQ(a.beginRowWrite(), 0);
    ASSERT_EQ(append.bindChar(1, "K1", 8).execute(), 0);
    std::string value;
    EXPECT_EQ(append.columnText(1, &value), 0);
    EXPECT_EQ(value, "oney");
    EXPECT_TRUE(a.inWriteUnit()) << "the change ended the unit";
    ASSERT_EQ(a.rollback(), 0);
    Statement read(b, "SELECT V FROM T WHERE K = ?");
    ASSERT_EQ(read.bindChar(1, "K1", 8).selectRow(), 0);
    EXPECT_EQ(read.columnText(1, &value), 0);
    EXPECT_EQ(value, "one") << "rolled back with the unit";
    ASSERT_EQ(a.beginRowWrite(), 0);
    EXPECT_EQ(append.bindChar(1, "K9", 8).execute(), RDX_SQL_NOT_FOUND);
    EXPECT_NE(append.columnText(1, &value), 0) << "a row from a change that changed nothing";
    ASSERT_EQ(a.rollback(), 0);
}

TEST_F(RowUnits, StatementAsAUnitOfItsOwnDeliversItsRowAndCommits) {
    ASSERT_EQ(a.setBusyTimeout(200), 0);
    Statement append(a, "UPDATE T SET V = V || 'x' WHERE K = ? RETURNING V");
    append.bindChar(1, "K1", 8);
    UnitStep step = UnitStep::Begin;
    ASSERT_EQ(append.executeAsUnit(false, &step), 0);
    std::string value;
    EXPECT_EQ(append.columnText(1, &value), 0);
    EXPECT_EQ(value, "onex");
    EXPECT_FALSE(a.inWriteUnit());
    Statement read(b, "SELECT V FROM T WHERE K = ?");
    read.bindChar(1, "K1", 8);
    ASSERT_EQ(read.selectRow(), 0);
    EXPECT_EQ(read.columnText(1, &value), 0);
    EXPECT_EQ(value, "onex") << "committed";

    Statement none(a, "UPDATE T SET V = 'z' WHERE K = ? RETURNING V");
    none.bindChar(1, "K9", 8);
    EXPECT_EQ(none.executeAsUnit(true, &step), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(step, UnitStep::Statement);
    EXPECT_FALSE(a.inWriteUnit());

    // A lock that the unit cannot have: nothing runs.
    ASSERT_EQ(b.beginWrite(), 0);
    EXPECT_EQ(append.executeAsUnit(false, &step), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(step, UnitStep::Begin);
    EXPECT_FALSE(a.inWriteUnit());
    ASSERT_EQ(b.commit(), 0);

    // In an open unit a failing statement leaves the unit as it was; one that
    // succeeds commits it.
    Statement add(a, "INSERT INTO T (K) VALUES (?)");
    ASSERT_EQ(a.beginRowWrite(), 0);
    ASSERT_EQ(add.bindChar(1, "K3", 8).execute(), 0);
    EXPECT_EQ(add.bindChar(1, "K1", 8).executeAsUnit(false, &step), RDX_SQL_DUPLICATE_KEY);
    EXPECT_EQ(step, UnitStep::Statement);
    EXPECT_TRUE(a.inWriteUnit());
    EXPECT_EQ(add.bindChar(1, "K4", 8).executeAsUnit(), 0);
    EXPECT_FALSE(a.inWriteUnit());
    EXPECT_EQ(count(b), 4) << "K3 and K4 committed";
}

TEST_F(RowUnits, UnitBegunWithItsNextStatementReportsTheLockThere) {
    ASSERT_EQ(a.setBusyTimeout(200), 0);
    ASSERT_EQ(b.beginWrite(), 0);
    if (!inst.pg()) {
        // The unit begins at once.
        EXPECT_EQ(a.beginRowWriteWithNext(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    } else {
        ASSERT_EQ(a.beginRowWriteWithNext(), 0);
        EXPECT_EQ(firstKey(a), "?-911");
        EXPECT_FALSE(a.inWriteUnit()) << "no unit is open after its begin failed";
    }
    ASSERT_EQ(b.commit(), 0);

    ASSERT_EQ(a.beginRowWriteWithNext(), 0);
    EXPECT_EQ(firstKey(a), "K1");
    EXPECT_TRUE(a.inWriteUnit());
    if (inst.pg()) {
        // The unit holds the row it took.
        ASSERT_EQ(b.beginRowWrite(), 0);
        EXPECT_EQ(firstKey(b), "K2");
        EXPECT_EQ(b.commit(), 0);
    }
    EXPECT_EQ(a.commit(), 0);
}

TEST_F(RowUnits, UnitBegunWithItsNextStatementHoldsWhatItTakesAndChangesAsOne) {
    ASSERT_EQ(a.beginRowWriteWithNext(), 0);
    ASSERT_EQ(firstKey(a), "K1");
    Statement change(a, "UPDATE T SET V = 'taken' WHERE K = ?");
    ASSERT_EQ(change.bindChar(1, "K1", 8).execute(), 0);
    if (inst.pg()) {
        // One holder of the taken and changed row, not a shared holding: the
        // server can tell the row dead once it is deleted.
        std::string out;
        ASSERT_TRUE(zibol::test::PgCluster::current()->psql(
            "QRXCNTRL", "CREATE EXTENSION IF NOT EXISTS pgrowlocks; SELECT multi FROM pgrowlocks('t')", &out));
        EXPECT_EQ(out, "f\n");
    }
    ASSERT_EQ(a.commit(), 0);

    // A failing statement: on a server the unit fails with it, and nothing of
    // it is committed; with one writer the statement alone is undone.
    Statement add(a, "INSERT INTO T (K) VALUES (?)");
    ASSERT_EQ(a.beginRowWriteWithNext(), 0);
    ASSERT_EQ(firstKey(a), "K1");
    Statement undo(a, "UPDATE T SET V = 'again' WHERE K = ?");
    ASSERT_EQ(undo.bindChar(1, "K1", 8).execute(), 0);
    EXPECT_EQ(add.bindChar(1, "K2", 8).execute(), RDX_SQL_DUPLICATE_KEY);
    if (inst.pg()) {
        EXPECT_NE(add.bindChar(1, "K3", 8).execute(), 0) << "a later statement fails as well";
        EXPECT_NE(a.commit(), 0);
        EXPECT_FALSE(a.inWriteUnit());
    } else {
        EXPECT_EQ(a.commit(), 0);
    }
    Statement value(b, "SELECT V FROM T WHERE K = ?");
    std::string v;
    ASSERT_EQ(value.bindChar(1, "K1", 8).selectRow(), 0);
    ASSERT_EQ(value.columnText(1, &v), 0);
    EXPECT_EQ(v, inst.pg() ? "taken" : "again");
}

TEST_F(RowUnits, UnitAfterAHeldTurnIsOpenFromTheCommitBeforeItWithItsSetEnteredOrAnswersItsLocksFailure) {
    if (!inst.pg()) GTEST_SKIP() << "the next unit begins in the commit's exchange on a server";
    ASSERT_EQ(a.setBusyTimeout(200), 0);
    Statement append(a, "UPDATE T SET V = V || 'x' WHERE K = ?");
    append.bindChar(1, "K1", 8);
    Statement add(a, "INSERT INTO T (K) VALUES (?)");

    // Begun with the unit's commit: the set is held open for entries and the
    // write lock shared before the next unit's own begin is asked for.
    a.holdTurnToNextUnit("QUEUE1");
    ASSERT_EQ(append.executeAsUnit(true), 0);
    EXPECT_FALSE(a.inWriteUnit());
    std::string horizon;
    EXPECT_EQ(b.orderedHorizon("QUEUE1", &horizon), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(b.beginWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    ASSERT_EQ(a.beginRowWrite(), 0);
    EXPECT_TRUE(a.inWriteUnit());
    EXPECT_EQ(a.enterOrdered("QUEUE1"), 0);
    ASSERT_EQ(add.bindChar(1, "K3", 8).execute(), 0);
    // A failing statement still leaves the unit as it was.
    EXPECT_EQ(add.bindChar(1, "K1", 8).execute(), RDX_SQL_DUPLICATE_KEY);
    ASSERT_EQ(a.commit(), 0);
    EXPECT_EQ(b.orderedHorizon("QUEUE1", &horizon), 0);
    EXPECT_EQ(count(b), 3);

    // Given back when the caller does not go on (releaseTurn), or goes on
    // with anything but the unit's begin (a read outside a unit here).
    a.holdTurnToNextUnit("QUEUE1");
    ASSERT_EQ(append.executeAsUnit(true), 0);
    a.releaseTurn();
    EXPECT_EQ(b.orderedHorizon("QUEUE1", &horizon), 0);
    a.holdTurnToNextUnit();
    ASSERT_EQ(append.executeAsUnit(true), 0);
    EXPECT_EQ(count(a), 3);
    EXPECT_EQ(b.beginWrite(), 0) << "the unit begun for the next stayed";
    ASSERT_EQ(b.commit(), 0);

    // The set's entry cannot be had: a walk's horizon waits for a unit that
    // holds the set open, and a new entry queues behind that wait. The unit
    // before commits; the next unit's begin answers the time-out, and no unit
    // is open.
    Connection c, walker;
    ASSERT_EQ(Connection::open("QRXCNTRL", &c), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &walker), 0);
    ASSERT_EQ(c.beginRowWrite(), 0);
    ASSERT_EQ(c.enterOrdered("QUEUE1"), 0);
    std::atomic<int32_t> walked{1};
    std::thread walk([&] {
        std::string h;
        walked = walker.orderedHorizon("QUEUE1", &h);
    });
    std::string waiting;
    while (waiting != "1\n")
        ASSERT_TRUE(zibol::test::PgCluster::current()->psql(
            "QRXCNTRL", "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted", &waiting));
    a.holdTurnToNextUnit("QUEUE1");
    EXPECT_EQ(append.executeAsUnit(true), 0);
    EXPECT_EQ(a.beginRowWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_FALSE(a.inWriteUnit());
    ASSERT_EQ(c.commit(), 0);
    walk.join();
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(b.beginWrite(), 0) << "the failed unit stayed open";
    ASSERT_EQ(b.commit(), 0);
    Statement value(b, "SELECT V FROM T WHERE K = ?");
    std::string v;
    ASSERT_EQ(value.bindChar(1, "K1", 8).selectRow(), 0);
    ASSERT_EQ(value.columnText(1, &v), 0);
    EXPECT_EQ(v, "onexxxx") << "each unit before the held turn committed";
}
