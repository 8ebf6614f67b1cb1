// The SQL codes callers branch on, each produced by the situation that gives
// it, and the emulated client states (restart, manager, connections).
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "rdx/fault.h"
#include "rdx_fixture.h"

using namespace rdx;

// The cases run in listed order against one shared state: the current connection to QRXCNTRL with
// the single row A. Reordering them, or adding one that changes row A or the connection, can
// change what later cases answer.
TEST_F(RdxTest, SqlCodeMappingTable) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ASSERT_EQ(insert(current(), "A", "first"), 0);
    {  // a damaged file for the -902 case
        std::string dir;
        instanceDirectory(&dir);
        // A SQLite database file begins with a fixed header text, so 4096 bytes of 'x' cannot be
        // opened as one. The file has to exist before the case that connects to QRXLOGDB runs.
        std::ofstream(dir + "/QRXLOGDB.sqlite") << std::string(4096, 'x');
    }
    // Here run does the whole situation and returns its last code, what names the case in a
    // failure message, and expected is compared both with that code and with the one left in the
    // SQLCA.
    struct Case {
        const char* what;
        std::function<int32_t()> run;
        int32_t expected;
    };
    // Several cases lean on row A: the duplicate key needs it present, the update needs one row to
    // touch, and the NULL fetch needs a row whose N is null.
    const Case cases[] = {
        {"select of no row",
         [] { return Statement("SELECT V FROM T WHERE K = ?").bindChar(1, "NONE", 8).selectRow(); },
         RDX_SQL_NOT_FOUND},
        {"update touching no row",
         [] { return Statement("UPDATE T SET V = ? WHERE K = ?").bindVarchar(1, "x").bindChar(2, "NONE", 8).execute(); },
         RDX_SQL_NOT_FOUND},
        {"delete touching no row",
         [] { return Statement("DELETE FROM T WHERE K = ?").bindChar(1, "NONE", 8).execute(); },
         RDX_SQL_NOT_FOUND},
        {"update touching a row",
         [] { return Statement("UPDATE T SET V = ? WHERE K = ?").bindVarchar(1, "x").bindChar(2, "A", 8).execute(); },
         RDX_SQL_OK},
        {"duplicate key",
         [] { return Statement("INSERT INTO T (K) VALUES (?)").bindChar(1, "A", 8).execute(); },
         RDX_SQL_DUPLICATE_KEY},
        {"NULL into a NOT NULL column",
         [] { return Statement("INSERT INTO T (K) VALUES (?)").bindNull(1).execute(); },
         RDX_SQL_NULL_NOT_ALLOWED},
        {"fetch on a closed cursor", [] { return Statement("SELECT K FROM T").fetch(); },
         RDX_SQL_CURSOR_NOT_OPEN},
        {"close of a closed cursor", [] { return Statement("SELECT K FROM T").close(); },
         RDX_SQL_CURSOR_NOT_OPEN},
        {"open of an open cursor",
         [] {
             // Both opens must go to the same object, as the open state belongs to the cursor; the
             // first result is dropped because only the second open is under test.
             Statement st("SELECT K FROM T");
             st.open();
             return st.open();
         },
         RDX_SQL_CURSOR_ALREADY_OPEN},
        {"fetch of a NULL without indicator",
         [] {
             // The row is read first so that column has something to deliver; the call passes no
             // indicator, so the null in N can only be reported as an error. The value of n is not
             // looked at, which is why it has no initial value.
             Statement st("SELECT N FROM T");
             int32_t n;
             st.selectRow();
             return st.column(1, &n);
         },
         RDX_SQL_NULL_NO_INDICATOR},
        {"missing table", [] { return Statement("SELECT * FROM NOPE").selectRow(); },
         RDX_SQL_UNDEFINED_NAME},
        {"two statements in one text",
         [] { return Statement("SELECT 1; DROP TABLE T").selectRow(); }, RDX_SQL_SYNTAX_ERROR},
        {"unit of work ended by a statement", [] { return Statement("COMMIT").execute(); },
         RDX_SQL_ERROR},
        {"connect twice", [] { return connect("QRXCNTRL"); }, RDX_SQL_ALREADY_CONNECTED},
        {"disconnect without a connection", [] { return disconnect("QRXQMSGC"); },
         RDX_SQL_NOT_CONNECTED},
        {"switch to a database not connected", [] { return setConnection("QRXQMSGC"); },
         RDX_SQL_NOT_CONNECTED},
        {"no such database", [] { return connect("QRXNONE"); }, RDX_SQL_CANNOT_OPEN},
        {"alias longer than 8", [] { return connect("QRXCNTRL9"); }, RDX_SQL_INVALID_ALIAS},
        {"damaged database file", [] { return connect("QRXLOGDB"); }, RDX_SQL_SYSTEM_ERROR},
        {"settings while connected", [] { return setClientSettings(ClientSettings{}); },
         RDX_SQL_SETTINGS_LOCKED},
    };
    for (const Case& c : cases) {
        // A server's database has no file to damage.
        if (zibol::test::usePostgres() && c.expected == RDX_SQL_SYSTEM_ERROR) continue;
        // The message text is built only when the comparison fails, after run has returned, so it
        // shows the SQLCA of this case and not of the one before.
        EXPECT_EQ(c.run(), c.expected) << c.what << ": " << lastSqlca().sqlerrmc;
        // The statements made inside run are already destroyed here, so this also checks that
        // ending a statement, even one with an open cursor, leaves the code in the SQLCA.
        EXPECT_EQ(lastSqlca().sqlcode, c.expected) << c.what;
    }
    // 23505 is the standard SQLSTATE for a unique violation.
    EXPECT_STREQ(rdxSqlState(RDX_SQL_DUPLICATE_KEY), "23505");
    // The failed statements left the unit of work usable: the update is kept.
    EXPECT_EQ(commitWork(), 0);
    Statement st("SELECT V FROM T WHERE K = ?");
    std::string v;
    ASSERT_EQ(st.bindChar(1, "A", 8).selectRow(), 0);
    st.columnText(1, &v);
    // Row A began as "first" and the update case set it to "x"; a later case that rolled the unit
    // back would bring "first" back here.
    EXPECT_EQ(v, "x");
}

// Two different codes are told apart: calls that manage the connection answer that the process is
// not connected, while running a statement answers that it has no connection to run on.
TEST_F(RdxTest, StatementsWithoutAnyConnection) {
    EXPECT_EQ(connectReset(), RDX_SQL_NOT_CONNECTED);
    EXPECT_EQ(disconnect("QRXCNTRL"), RDX_SQL_NOT_CONNECTED);
    EXPECT_EQ(commitWork(), RDX_SQL_NOT_CONNECTED);
    // The old text is there so that the empty check proves the failing call clears its output.
    std::string info = "old";
    EXPECT_EQ(queryConnection(&info), RDX_SQL_NOT_CONNECTED);
    EXPECT_TRUE(info.empty());
    EXPECT_EQ(Statement("SELECT 1").selectRow(), RDX_SQL_NO_CONNECTION);
    // A statement bound to a connection that was closed.
    Connection c;
    ASSERT_EQ(Connection::open("QRXCNTRL", &c), 0);
    Statement st(c, "SELECT COUNT(*) FROM T");
    // The statement works once before the close, so the failure after it can only come from the
    // closed connection.
    ASSERT_EQ(st.selectRow(), 0);
    c.close();
    EXPECT_EQ(st.selectRow(), RDX_SQL_NO_CONNECTION);
}

TEST_F(RdxTest, RestartNeededGives1015ThenConnectSucceedsAfterRestart) {
    ASSERT_EQ(fault::setRestartNeeded("QRXCNTRL", true), 0);
    EXPECT_EQ(connect("QRXCNTRL"), RDX_SQL_RESTART_NEEDED);
    // The refused connect must leave no current connection; otherwise the valid one seen after the
    // restart would prove nothing about the restart.
    EXPECT_FALSE(current().valid());
    EXPECT_EQ(restartDatabase("QRXCNTRL"), 0) << lastSqlca().sqlerrmc;
    // The restart leaves the process connected, as callers take its code as
    // the connect's.
    ASSERT_TRUE(current().valid());
    EXPECT_EQ(current().alias(), "QRXCNTRL");
    EXPECT_EQ(count(current()), 0);
    EXPECT_EQ(connectReset(), 0);
    // The alias is accepted in lower case too. The reset before it is needed, since a second
    // connect to a connected database is refused.
    EXPECT_EQ(connect("qrxcntrl"), 0);
}

TEST_F(RdxTest, StoppedManagerGives1032UntilStartedAndStartTwiceGives1026) {
    ASSERT_EQ(fault::setManagerStopped(true), 0);
    std::string where;
    EXPECT_EQ(connect("QRXCNTRL"), RDX_SQL_MANAGER_NOT_STARTED);
    // The configuration query is refused as well while the manager is stopped, so the unknown
    // database below is asked for only after the start, when its own code can show.
    EXPECT_EQ(queryDatabaseConfig("QRXCNTRL", &where), RDX_SQL_MANAGER_NOT_STARTED);
    EXPECT_EQ(startManager(), 0);
    EXPECT_EQ(startManager(), RDX_SQL_MANAGER_ACTIVE);
    EXPECT_EQ(queryDatabaseConfig("QRXCNTRL", &where), 0);
    EXPECT_NE(where.find("QRXCNTRL"), std::string::npos);
    EXPECT_EQ(queryDatabaseConfig("QRXNONE", &where), RDX_SQL_CANNOT_OPEN);
    EXPECT_EQ(connect("QRXCNTRL"), 0);
}

TEST_F(RdxTest, ForcedCallResultsAreUsedUpByCount) {
    // With a count of 2 the first two starts answer -1042 without regard to the manager; the third
    // is answered by the real state, and the manager is running.
    ASSERT_EQ(fault::setCallResult(fault::Call::StartManager, -1042, 2), 0);
    EXPECT_EQ(startManager(), -1042);
    EXPECT_EQ(startManager(), -1042);
    EXPECT_EQ(startManager(), RDX_SQL_MANAGER_ACTIVE);
    // Without a count the forced answer holds until it is cleared: three queries in a row get it,
    // and the one after the clearing succeeds. The null output shows that a caller may ask for the
    // code alone.
    ASSERT_EQ(fault::setCallResult(fault::Call::QueryDatabaseConfig, RDX_SQL_MANAGER_NOT_STARTED), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queryDatabaseConfig("QRXCNTRL", nullptr), -1032);
    ASSERT_EQ(fault::clearCallResult(fault::Call::QueryDatabaseConfig), 0);
    EXPECT_EQ(queryDatabaseConfig("QRXCNTRL", nullptr), 0);
}

// A process that connected before the test forced the answer of commits
// (a running server) gets it at its next commit, and only as often as set.
TEST_F(RdxTest, ACommitAnswerForcedAfterAProcessConnectedReachesItsNextCommit) {
    // The pipe up carries the child's codes to the parent, the pipe down carries the byte that
    // lets the child go on. Together they fix the order: child connects, parent forces the answer,
    // child commits.
    int up[2], down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Connection c;
        // The two insert codes start at -1, so a child that never gets its go byte reports
        // failures and not successes.
        int32_t answers[3] = {Connection::open("QRXCNTRL", &c), -1, -1};
        (void)!::write(up[1], &answers[0], sizeof answers[0]);
        char go = 0;
        if (::read(down[0], &go, 1) == 1) {
            // The helper's insert returns the commit's answer. The forced count is 1, so the first
            // insert uses it up and the second commits.
            answers[1] = insert(c, "FORCED", "x");
            answers[2] = insert(c, "STORED", "y");
        }
        (void)!::write(up[1], &answers[1], 2 * sizeof answers[0]);
        ::_exit(0);
    }
    int32_t connected = -1;
    ASSERT_EQ(::read(up[0], &connected, sizeof connected), static_cast<ssize_t>(sizeof connected));
    ASSERT_EQ(connected, 0);
    ASSERT_EQ(fault::setCallResult(fault::Call::Commit, RDX_SQL_DISK_FULL, 1), 0);
    ASSERT_EQ(::write(down[1], "g", 1), 1);
    int32_t commits[2] = {-1, -1};
    // The child sends both codes in one small write, which a pipe delivers whole, so one read gets
    // them together.
    ASSERT_EQ(::read(up[0], commits, sizeof commits), static_cast<ssize_t>(sizeof commits));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(commits[0], RDX_SQL_DISK_FULL);
    EXPECT_EQ(commits[1], 0);
    for (int fd : {up[0], up[1], down[0], down[1]}) ::close(fd);

    ASSERT_EQ(connect("QRXCNTRL"), 0);
    Statement kept("SELECT K FROM T ORDER BY K");
    std::string key;
    ASSERT_EQ(kept.selectRow(), 0);
    ASSERT_EQ(kept.columnText(1, &key), 0);
    // The key comes back padded with blanks to the column's width, so only its first six
    // characters are compared.
    EXPECT_EQ(key.substr(0, 6), "STORED");
    // One row means that the insert whose commit was answered with the forced code left nothing
    // behind.
    EXPECT_EQ(count(current()), 1);
}

// An answer forced and cleared again leaves commits as they were, also in a
// connection made while it was set.
TEST_F(RdxTest, AClearedCommitAnswerIsGoneForEveryConnection) {
    Connection before;
    ASSERT_EQ(Connection::open("QRXCNTRL", &before), 0);
    ASSERT_EQ(fault::setCallResult(fault::Call::Commit, RDX_SQL_DEADLOCK_OR_TIMEOUT), 0);
    Connection during;
    ASSERT_EQ(Connection::open("QRXCNTRL", &during), 0);
    EXPECT_EQ(insert(before, "A", "x"), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(insert(during, "B", "x"), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    ASSERT_EQ(fault::clearCallResult(fault::Call::Commit), 0);
    EXPECT_EQ(insert(before, "C", "x"), 0);
    EXPECT_EQ(insert(during, "D", "x"), 0);
    // Only C and D are counted: the inserts of A and B failed at their commit and were not kept.
    EXPECT_EQ(count(before), 2);
}

TEST_F(RdxTest, CurrentConnectionSwitchesAndCommitWorkEndsEveryUnit) {
    // This connection stands apart from the process's current one and serves as an outside
    // observer, seeing rows of Q only once they are committed.
    Connection qm;
    ASSERT_EQ(Connection::open("QRXQMSGC", &qm), 0);
    ASSERT_EQ(qm.runScript("CREATE TABLE Q (X INTEGER)"), 0);
    // The settings come before the first connect because they are refused while connected. The
    // first value is the connect type and the last the NetBIOS connection limit, both read back at
    // the end.
    ASSERT_EQ(setClientSettings(ClientSettings{2, 1, 1, 1, 200}), 0);
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ASSERT_EQ(connect("QRXQMSGC"), 0);
    std::string info;
    ASSERT_EQ(queryConnection(&info), 0);
    std::vector<std::string> tokens;
    // The fields are separated by the byte 0xFF. For "a", 0xFF, "b" the first round takes "a" and
    // moves p to 2; the second finds no separator, and substr cuts the oversized length at the end
    // of the text, so "b" is kept before the loop ends.
    for (size_t p = 0;;) {
        size_t e = info.find('\xff', p);
        tokens.push_back(info.substr(p, e - p));
        if (e == std::string::npos) break;
        p = e + 1;
    }
    // This must stop the test if it fails, as the next checks index fields 2 and 3.
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(tokens[3], "QRXQMSGC");
    EXPECT_EQ(tokens[2], "TESTINST");

    // A statement that follows the current connection runs where it points.
    Statement ins("INSERT INTO Q (X) VALUES (?)");
    EXPECT_EQ(ins.bindInt32(1, 7).execute(), 0);
    ASSERT_EQ(setConnection("QRXCNTRL"), 0);
    // The same statement object, with its value still bound, now runs in the database that has no
    // table Q.
    EXPECT_EQ(ins.execute(), RDX_SQL_UNDEFINED_NAME);
    EXPECT_EQ(Statement("INSERT INTO T (K) VALUES (?)").bindChar(1, "K1", 8).execute(), 0);
    Statement q(qm, "SELECT COUNT(*) FROM Q");
    int32_t n = -1;
    ASSERT_EQ(q.selectRow(), 0);
    q.column(1, &n);
    EXPECT_EQ(n, 0);  // not committed yet

    // The current connection is QRXCNTRL, yet the row in QRXQMSGC has to be committed as well; the
    // two counts below check one database each.
    EXPECT_EQ(commitWork(), 0);
    rdx::Connection cn;
    ASSERT_EQ(Connection::open("QRXCNTRL", &cn), 0);
    EXPECT_EQ(count(cn), 1);
    ASSERT_EQ(q.selectRow(), 0);
    q.column(1, &n);
    EXPECT_EQ(n, 1);

    ClientSettings s;
    queryClientSettings(&s);
    EXPECT_EQ(s.connectType, 2);
    EXPECT_EQ(s.maxNetbiosConnections, 200);
}
