// Row locks that outlast a call: a query ending "FOR UPDATE NOWAIT" keeps the
// rows it delivers locked until its connection's unit ends; another such query
// on a locked row is refused at once, other writers go on, and a holder whose
// process ends frees its rows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rdx_fixture.h"

using namespace rdx;

namespace {

constexpr const char kLock[] = "SELECT K, V FROM T WHERE K = ? FOR UPDATE NOWAIT";

// The value of the row key read with lock, or "?" and the SQL code.
std::string lockRow(Connection conn, const char* key) {
    Statement st(conn, kLock);
    st.bindChar(1, key, 8);
    const int32_t rc = st.selectRow();
    if (rc == RDX_SQL_NOT_FOUND) return "none";
    if (rc != 0) return "?" + std::to_string(rc);
    std::string value;
    st.columnText(2, &value);
    return value;
}

class LocksAcrossCalls : public RdxTest {
protected:
    void SetUp() override {
        RdxTest::SetUp();
        ASSERT_EQ(Connection::open("QRXCNTRL", &a), 0);
        ASSERT_EQ(Connection::open("QRXCNTRL", &b), 0);
        ASSERT_EQ(insert(a, "K1", "one"), 0);
        ASSERT_EQ(insert(a, "K2", "two"), 0);
    }
    Connection a, b;
};

}  // namespace

TEST_F(LocksAcrossCalls, LockedRowIsRefusedToAnotherUnitUntilTheHolderEndsItsUnit) {
    EXPECT_EQ(lockRow(a, "K1"), "one");
    EXPECT_EQ(lockRow(a, "K1"), "one") << "the holder reads its row again";
    EXPECT_EQ(lockRow(b, "K1"), "?-911");
    ASSERT_EQ(b.rollback(), 0);
    EXPECT_EQ(lockRow(b, "K2"), "two") << "another row is free";
    ASSERT_EQ(b.commit(), 0);
    EXPECT_EQ(lockRow(b, "K3"), "none");
    ASSERT_EQ(b.rollback(), 0);

    // Others write meanwhile; the holder changes its row and commits.
    ASSERT_EQ(insert(b, "K4", "four"), 0);
    Statement change(a, "UPDATE T SET V = 'changed' WHERE K = ?");
    ASSERT_EQ(change.bindChar(1, "K1", 8).execute(), 0);
    // On SQLite the holder that has written keeps the one writer's turn, which
    // the other's locking query waits for up to its busy time-out before it is
    // refused: a short one here (and it holds for a unit that locked rows
    // before it was set).
    ASSERT_EQ(b.setBusyTimeout(200), 0);
    EXPECT_EQ(lockRow(b, "K1"), "?-911");
    ASSERT_EQ(b.rollback(), 0);
    ASSERT_EQ(a.commit(), 0);

    EXPECT_EQ(lockRow(b, "K1"), "changed");
    EXPECT_EQ(lockRow(a, "K1"), "?-911");
    ASSERT_EQ(a.rollback(), 0);
    ASSERT_EQ(b.rollback(), 0);
    EXPECT_EQ(lockRow(a, "K1"), "changed") << "a rollback ends the lock too";
    ASSERT_EQ(a.rollback(), 0);
}

TEST_F(LocksAcrossCalls, RowsOfAHolderThatEndedAreFree) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Connection own;
        char told = lockRow((Connection::open("QRXCNTRL", &own), own), "K1") == "one" ? 'y' : 'n';
        if (write(ready[1], &told, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char told = 0;
    ASSERT_EQ(read(ready[0], &told, 1), 1);
    close(ready[0]);
    ASSERT_EQ(told, 'y');
    EXPECT_EQ(lockRow(b, "K1"), "?-911");
    ASSERT_EQ(b.rollback(), 0);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (inst.pg()) {
        // The server ends the holder's unit once it sees the connection gone:
        // a query that waits for the lock sees that moment.
        ASSERT_EQ(b.beginRowWrite(), 0);
        Statement wait(b, "SELECT K FROM T WHERE K = ? FOR UPDATE");
        ASSERT_EQ(wait.bindChar(1, "K1", 8).selectRow(), 0);
        ASSERT_EQ(b.commit(), 0);
    }
    EXPECT_EQ(lockRow(b, "K1"), "one");
    EXPECT_EQ(lockRow(a, "K1"), "?-911");
    ASSERT_EQ(a.rollback(), 0);
    ASSERT_EQ(b.commit(), 0);
}

TEST_F(LocksAcrossCalls, LockingQueryTakesTheRowsOfOneTable) {
    if (inst.pg()) GTEST_SKIP() << "the server checks its own clause";
    Statement noTable(a, "SELECT 1 FOR UPDATE NOWAIT");
    EXPECT_LT(noTable.execute(), 0);
    Statement notQuery(a, "VALUES (1) FOR UPDATE NOWAIT");
    EXPECT_EQ(notQuery.execute(), RDX_SQL_SYNTAX_ERROR);
}
