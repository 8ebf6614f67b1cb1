// A database server that goes away and comes back under open connections: the
// statement that meets the broken connection answers -900, the next one opens
// the connection anew, and a unit of work that was open when the server went
// is never carried on or run again behind its caller's back. Only on the
// server backend (an embedded database has no server to lose).
#include "rdx_fixture.h"
#include "testsupport/pgcluster.h"

using namespace rdx;

namespace {

class Reconnect : public RdxTest {
protected:
    void SetUp() override {
        if (!inst.pg()) GTEST_SKIP() << "only a database server can go away under its connections";
        RdxTest::SetUp();
        ASSERT_EQ(Connection::open("QRXCNTRL", &conn), 0);
        ASSERT_EQ(insert(conn, "K1", "one"), 0);
    }
    // The server ends at once, as in a crash, and starts again.
    void bounce() {
        ASSERT_TRUE(inst.pg()->stop());
        ASSERT_TRUE(inst.pg()->restart());
    }
    Connection conn;
};

}  // namespace

TEST_F(Reconnect, TheStatementThatMeetsTheBrokenConnectionFailsAndTheNextWorks) {
    Statement read(conn, "SELECT V FROM T WHERE K = ?");
    read.bindChar(1, "K1", 8);
    ASSERT_EQ(read.selectRow(), 0);
    bounce();
    EXPECT_EQ(read.selectRow(), RDX_SQL_NO_CONNECTION);
    ASSERT_EQ(read.selectRow(), 0) << lastSqlca().sqlerrmc;
    std::string value;
    EXPECT_EQ(read.columnText(1, &value), 0);
    EXPECT_EQ(value, "one");
    // The statements of the connection are prepared on the new session, and
    // the connection's busy time-out still holds there.
    EXPECT_EQ(insert(conn, "K2", "two"), 0);
    EXPECT_EQ(count(conn), 2);
}

TEST_F(Reconnect, WhileTheServerIsDownEveryStatementFailsAndNoneAfterItsReturn) {
    ASSERT_TRUE(inst.pg()->stop());
    Statement read(conn, "SELECT COUNT(*) FROM T");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read.selectRow(), RDX_SQL_NO_CONNECTION);
    ASSERT_TRUE(inst.pg()->restart());
    EXPECT_EQ(read.selectRow(), 0) << lastSqlca().sqlerrmc;
}

TEST_F(Reconnect, AUnitCutByTheLossFailsToItsEndAndNothingOfItIsKept) {
    Statement add(conn, "INSERT INTO T (K, V) VALUES (?, ?)");
    ASSERT_EQ(conn.beginRowWrite(), 0);
    ASSERT_EQ(add.bindChar(1, "K2", 8).bindVarchar(2, "two").execute(), 0);
    bounce();
    // The unit's later statements would run without its first one: they fail
    // until the caller ends the unit.
    EXPECT_EQ(add.bindChar(1, "K3", 8).execute(), RDX_SQL_NO_CONNECTION);
    EXPECT_EQ(add.bindChar(1, "K4", 8).execute(), RDX_SQL_NO_CONNECTION);
    EXPECT_EQ(conn.commit(), RDX_SQL_NO_CONNECTION);
    EXPECT_EQ(count(conn), 1) << lastSqlca().sqlerrmc;

    // The same when the caller rolls the unit back.
    ASSERT_EQ(conn.beginWrite(), 0);
    ASSERT_EQ(add.bindChar(1, "K5", 8).execute(), 0);
    bounce();
    EXPECT_EQ(add.bindChar(1, "K6", 8).execute(), RDX_SQL_NO_CONNECTION);
    EXPECT_EQ(add.bindChar(1, "K7", 8).execute(), RDX_SQL_NO_CONNECTION);
    conn.rollback();
    EXPECT_EQ(insert(conn, "K8", "eight"), 0) << lastSqlca().sqlerrmc;
    EXPECT_EQ(count(conn), 2);
}

TEST_F(Reconnect, ACommitThatMeetsTheLossFailsAndTheNextUnitRuns) {
    Statement add(conn, "INSERT INTO T (K, V) VALUES (?, ?)");
    ASSERT_EQ(conn.beginWrite(), 0);
    ASSERT_EQ(add.bindChar(1, "K2", 8).bindVarchar(2, "two").execute(), 0);
    bounce();
    EXPECT_EQ(conn.commit(), RDX_SQL_NO_CONNECTION);
    EXPECT_EQ(insert(conn, "K3", "three"), 0) << lastSqlca().sqlerrmc;
    EXPECT_EQ(count(conn), 2);
}

TEST_F(Reconnect, AnExclusiveConnectionDoesNotComeBack) {
    Connection sole;
    conn.close();
    ASSERT_EQ(Connection::openExclusive("QRXCNTRL", &sole), 0);
    bounce();
    Statement read(sole, "SELECT COUNT(*) FROM T");
    EXPECT_EQ(read.selectRow(), RDX_SQL_NO_CONNECTION);
    EXPECT_EQ(read.selectRow(), RDX_SQL_NO_CONNECTION);
}
