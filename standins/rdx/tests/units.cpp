// Units of work: the write lock taken at the first write, -911 after the busy
// time-out, autocommit reads that see other connections' commits, cursors
// across commit and rollback, and DDL scripts that apply whole or not at all.
#include <atomic>
#include <thread>

#include "rdx_fixture.h"

using namespace rdx;
using zibol::test::nowMs;

TEST_F(RdxTest, WriterBlockedByAnotherWriteUnitGets911AfterBusyTimeout) {
    Connection a, b;
    ASSERT_EQ(Connection::open("QRXCNTRL", &a), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &b), 0);
    ASSERT_EQ(b.setBusyTimeout(200), 0);
    Statement holder(a, "INSERT INTO T (K) VALUES (?)");
    ASSERT_EQ(holder.bindChar(1, "A", 8).execute(), 0);
    EXPECT_TRUE(a.inWriteUnit());

    Statement waiter(b, "INSERT INTO T (K) VALUES (?)");
    long long start = nowMs();
    EXPECT_EQ(waiter.bindChar(1, "B", 8).execute(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_GE(nowMs() - start, 150);
    EXPECT_STREQ(lastSqlca().sqlstate, "40001");
    EXPECT_FALSE(b.inWriteUnit());
    // A table lock asked for explicitly waits the same way.
    EXPECT_EQ(b.beginWrite(), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    // Reads are not blocked by the writer and do not see its open unit.
    EXPECT_EQ(count(b), 0);

    ASSERT_EQ(a.commit(), 0);
    EXPECT_EQ(waiter.execute(), 0);
    EXPECT_EQ(b.commit(), 0);
    EXPECT_EQ(count(a), 2);
}

// A busy time-out of 0: a blocked writer gets -911 at once instead of waiting.
TEST_F(RdxTest, WriterWithoutBusyTimeoutGets911AtOnce) {
    Connection a, b;
    ASSERT_EQ(Connection::open("QRXCNTRL", &a), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &b), 0);
    ASSERT_EQ(b.setBusyTimeout(0), 0);
    ASSERT_EQ(Statement(a, "INSERT INTO T (K) VALUES (?)").bindChar(1, "A", 8).execute(), 0);
    // The waiting test thread would stand still here if 0 meant to wait for ever.
    std::atomic<int32_t> rc{1};
    std::thread writer([&] { rc = Statement(b, "INSERT INTO T (K) VALUES (?)").bindChar(1, "B", 8).execute(); });
    const bool ended = zibol::test::waitUntil([&] { return rc != 1; }, std::chrono::seconds(10));
    if (!ended) a.rollback();  // lets the writer end
    writer.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rc, RDX_SQL_DEADLOCK_OR_TIMEOUT);
    b.rollback();
    EXPECT_EQ(a.commit(), 0);
}

TEST_F(RdxTest, ReadsInAutocommitSeeAnotherConnectionsCommit) {
    Connection reader, writer;
    ASSERT_EQ(Connection::open("QRXCNTRL", &reader), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &writer), 0);
    Statement countRows(reader, "SELECT COUNT(*) FROM T");
    int64_t n = -1;
    ASSERT_EQ(countRows.selectRow(), 0);
    countRows.column(1, &n);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(reader.inWriteUnit());  // a read opens no unit

    ASSERT_EQ(insert(writer, "NEW", "row"), 0);
    // Another statement of the reader: no read of the first may still be open.
    EXPECT_EQ(count(reader), 1);
    ASSERT_EQ(countRows.selectRow(), 0);
    countRows.column(1, &n);
    EXPECT_EQ(n, 1);
}

TEST_F(RdxTest, FailedStatementKeepsTheUnitAndRollbackUndoesIt) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    Statement ins("INSERT INTO T (K) VALUES (?)");
    ASSERT_EQ(ins.bindChar(1, "ONE", 8).execute(), 0);
    EXPECT_EQ(ins.execute(), RDX_SQL_DUPLICATE_KEY);
    ASSERT_EQ(ins.bindChar(1, "TWO", 8).execute(), 0);
    ASSERT_EQ(commitWork(), 0);
    EXPECT_EQ(count(current()), 2);

    ASSERT_EQ(ins.bindChar(1, "THREE", 8).execute(), 0);
    ASSERT_EQ(rollbackWork(), 0);
    EXPECT_EQ(count(current()), 2);
    EXPECT_FALSE(current().inWriteUnit());
}

TEST_F(RdxTest, CursorStaysOpenAcrossCommitAndIsClosedByRollback) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    Statement ins("INSERT INTO T (K) VALUES (?)");
    for (const char* k : {"K1", "K2", "K3"}) ASSERT_EQ(ins.bindChar(1, k, 8).execute(), 0);
    ASSERT_EQ(commitWork(), 0);

    Statement cur("SELECT K FROM T ORDER BY K");
    std::string k;
    ASSERT_EQ(cur.open(), 0);
    ASSERT_EQ(cur.fetch(), 0);
    cur.columnText(1, &k);
    EXPECT_EQ(k, "K1      ");
    // A write to another table of the same database while the cursor is open.
    ASSERT_EQ(current().runScript("CREATE TABLE LOG (X INTEGER)"), 0);
    ASSERT_EQ(commitWork(), 0);
    ASSERT_EQ(cur.fetch(), 0);
    cur.columnText(1, &k);
    EXPECT_EQ(k, "K2      ");
    ASSERT_EQ(cur.fetch(), 0);
    EXPECT_EQ(cur.fetch(), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(cur.fetch(), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(cur.close(), 0);
    EXPECT_EQ(cur.close(), RDX_SQL_CURSOR_NOT_OPEN);

    ASSERT_EQ(cur.open(), 0);
    ASSERT_EQ(cur.fetch(), 0);
    ASSERT_EQ(rollbackWork(), 0);
    EXPECT_FALSE(cur.isOpen());
    EXPECT_EQ(cur.fetch(), RDX_SQL_CURSOR_NOT_OPEN);
}

TEST_F(RdxTest, FailingScriptLeavesNothingBehind) {
    Connection c;
    ASSERT_EQ(Connection::open("QRXCNTRL", &c), 0);
    EXPECT_EQ(c.runScript("CREATE TABLE A1 (X INTEGER);\n"
                          "INSERT INTO A1 VALUES (1);\n"
                          "CREATE TABLE T (X INTEGER);\n"),
              RDX_SQL_ERROR);
    EXPECT_NE(std::string(lastSqlca().sqlerrmc).find("statement 3"), std::string::npos);
    std::vector<std::string> tables;
    ASSERT_EQ(c.listTables(&tables), 0);
    EXPECT_EQ(tables, std::vector<std::string>{"T"});
    std::vector<ColumnInfo> cols;
    ASSERT_EQ(c.tableColumns("T", &cols), 0);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].kind, ColumnKind::Char);
    EXPECT_EQ(cols[0].width, 8u);
    EXPECT_EQ(cols[1].kind, ColumnKind::Varchar);
    EXPECT_EQ(cols[2].kind, ColumnKind::Integer);
    EXPECT_EQ(cols[3].kind, ColumnKind::Blob);
    EXPECT_EQ(c.tableColumns("NOPE", &cols), RDX_SQL_UNDEFINED_NAME);
}

TEST_F(RdxTest, ExclusiveConnectionKeepsEveryOtherConnectionOut) {
    setenv("RDX_BUSY_TIMEOUT", "200", 1);
    Connection other;
    ASSERT_EQ(Connection::open("QRXCNTRL", &other), 0);
    ASSERT_EQ(count(other), 0);
    Connection exclusive;
    // Not while another connection is open.
    EXPECT_EQ(Connection::openExclusive("QRXCNTRL", &exclusive), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_FALSE(exclusive.valid());
    ASSERT_EQ(other.close(), 0);

    ASSERT_EQ(Connection::openExclusive("QRXCNTRL", &exclusive), 0);
    EXPECT_EQ(insert(exclusive, "A", "a"), 0);
    EXPECT_EQ(count(exclusive), 1);
    Connection late;
    EXPECT_EQ(Connection::open("QRXCNTRL", &late), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    ASSERT_EQ(exclusive.close(), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &late), 0);
    EXPECT_EQ(count(late), 1);
    unsetenv("RDX_BUSY_TIMEOUT");
}
