// Queue management's own database work: the start-up release of the domain's
// in-use marks with its commit points, the reset of all marks, the alarm queue
// list, the current message reference number, and the supervisor start that
// uses them. Rows are made and counted from outside through SQLite itself.
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "daemnapi/daemnapi.h"
#include "probe.h"
#include "qmanager/qmgtdb.h"
#include "qmanager/qobjects.h"
#include "qmanager/qpipetab.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

using namespace qtest;

namespace {

// Runs the database functions against newly made message and control databases, and looks at the
// result through a separate connection that sees only committed rows. The set-up opens the daemon
// connection, loads the control tables and creates both databases from the sample schemas before
// any test adds rows. Tests then insert marked or free messages, call one function, and count what
// is left. Triggers make the release of a chosen row fail, which brings the commit points to
// light. The helpers work on either SQLite files or a PostgreSQL cluster, depending on whether a
// cluster is current.
class QueueDatabase : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        daemon = startDaemon();
        ASSERT_EQ(QRXDOpen(), 0);
        // The name AB is padded with X to eight characters, which gives the domain ABXXXXXX of the
        // rows and the reference numbers below.
        loadTables("AB");
        for (const char* db : {"QRXQMSGC", "QRXCNTRL"}) {
            ASSERT_EQ(rdx::createDatabase(db), 0);
            rdx::Connection c;
            ASSERT_EQ(rdx::Connection::open(db, &c), 0);
            // QRX_PATH has to be set, as the schema scripts are found below it.
            const std::string schema = std::string(std::getenv("QRX_PATH")) + "/samples/schema/" +
                                       (std::string(db) == "QRXQMSGC" ? "qrxqmsgc.sql" : "qrxcntrl.sql");
            ASSERT_EQ(c.runScriptFile(schema), 0) << rdx::lastSqlca().sqlerrmc;
            c.close();
        }
    }
    void TearDown() override {
        // Some tests leave their connection open. The loop resets one connection after another
        // until the call reports that none is left; the call does the work, so the body is empty.
        while (rdx::connectReset() == 0) {
        }
    }

    static std::string dbPath(const std::string& db) {
        std::string dir;
        EXPECT_EQ(rdx::instanceDirectory(&dir), 0);
        return dir + "/" + db + ".sqlite";
    }
    // Runs SQL on the database file as an outside tool would.
    static void outside(const std::string& db, const std::string& sql) {
        // With a cluster there is no database file to open, so the statement goes through psql
        // instead.
        if (auto* pg = zibol::test::PgCluster::current()) {
            std::string out;
            EXPECT_TRUE(pg->psql(db, sql, &out)) << out << sql;
            return;
        }
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2(dbPath(db).c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Waits up to ten seconds for a lock held by a connection of the test, instead of failing
        // at once as busy.
        sqlite3_busy_timeout(h, 10000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
        // The pointer is still null after a success, which sqlite3_free accepts.
        sqlite3_free(error);
        sqlite3_close(h);
    }
    static int64_t count(const std::string& condition) {
        if (auto* pg = zibol::test::PgCluster::current()) {
            std::string out;
            EXPECT_TRUE(pg->psql("QRXQMSGC", "SELECT COUNT(*) FROM QRXQTAB1 WHERE " + condition, &out)) << out;
            return out.empty() ? -1 : std::atoll(out.c_str());
        }
        sqlite3* h = nullptr;
        // Opened for reading only, so counting cannot alter the rows under test.
        EXPECT_EQ(sqlite3_open_v2(dbPath("QRXQMSGC").c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM QRXQTAB1 WHERE " + condition;
        EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        // Stays -1 when no row could be read, so a failed query is not taken for a count of zero.
        int64_t n = -1;
        if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(h);
        return n;
    }
    // n messages of the domain, numbered from first, in use (held) or free.
    static void rows(const std::string& domain, int first, int n, bool held) {
        // Adding i to 100000000 and dropping the first digit pads it to eight digits: 402 becomes
        // 100000402 and then 00000402. The fraction in QUEUEENTRY is made the same way with six
        // digits. The recursion makes its first row before it tests the limit, so n must be at
        // least 1.
        outside("QRXQMSGC",
                "WITH RECURSIVE k(i) AS (SELECT " + std::to_string(first) +
                    " UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(first + n - 1) +
                    ") INSERT INTO QRXQTAB1 (PRIM_KEY, MSGQUEUE, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, "
                    "CRC_CONTROL, CRC_TEXT, QUEUEENTRY, INUSE, INUSE_REQ, INUSE_WS, INUSE_TIME) SELECT '" +
                    domain +
                    "' || substr(CAST(100000000 + i AS TEXT), 2) || '2024-01-01-00.00.00.000000', 'Q1', 0, 0, 0, 0, 0, 0, "
                    "'2024-01-01-00.00.00.' || substr(CAST(1000000 + i AS TEXT), 2), " +
                    (held ? "1, 'REQ1', 'WS1', '2024-01-02-00.00.00.000000'" : "0, '', '', NULL") + " FROM k");
    }
    // Must build the same key as the insert above: domain, eight digits and the fixed createtime.
    // The fixed width makes the text order of the keys equal to the order of their numbers, which
    // the range conditions on PRIM_KEY rely on.
    static std::string id(const std::string& domain, int i) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08d", i);
        return domain + digits + "2024-01-01-00.00.00.000000";
    }
    // Makes the release of row id fail, as a database error would.
    static void failAt(const std::string& rowId) {
        // PostgreSQL needs a function for the trigger to run, while SQLite takes the statement in
        // the trigger itself. Both forms first drop an earlier trigger, so a second call moves the
        // failure to another row.
        if (zibol::test::PgCluster::current()) {
            outside("QRXQMSGC",
                    "DROP TRIGGER IF EXISTS fail_release ON QRXQTAB1; CREATE OR REPLACE FUNCTION fail_release() "
                    "RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'refused'; END$$; "
                    "CREATE TRIGGER fail_release BEFORE UPDATE OF INUSE ON QRXQTAB1 FOR EACH ROW WHEN (OLD.PRIM_KEY = '" +
                        rowId + "') EXECUTE FUNCTION fail_release()");
            return;
        }
        // ABORT undoes only the failing statement and leaves the transaction open. Releases made
        // earlier in that transaction are therefore undone by the function under test, not by the
        // trigger.
        outside("QRXQMSGC",
                "DROP TRIGGER IF EXISTS fail_release; CREATE TRIGGER fail_release BEFORE UPDATE OF INUSE ON "
                "QRXQTAB1 WHEN OLD.PRIM_KEY = '" +
                    rowId + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }

    zibol::test::Child daemon;
};

TEST_F(QueueDatabase, CheckReleasesTheMarksOfTheDomainsMessagesOnly) {
    // 402 is twice 201, so the last release falls exactly on a commit point.
    rows("ABXXXXXX", 1, 402, true);
    rows("ABXXXXXX", 500, 2, false);
    rows("CDXXXXXX", 1, 3, true);
    EXPECT_EQ(q_check_db("QRXQMSGC", "ABXXXXXX"), 0);
    EXPECT_EQ(count("INUSE <> 0 AND PRIM_KEY LIKE 'ABXXXXXX%'"), 0);
    // A released row must look like one inserted as free: empty requester and workstation, and no
    // time.
    EXPECT_EQ(count("PRIM_KEY LIKE 'ABXXXXXX%' AND (INUSE_REQ <> '' OR INUSE_WS <> '' OR INUSE_TIME IS NOT NULL)"), 0);
    EXPECT_EQ(count("INUSE = 1 AND INUSE_REQ = 'REQ1' AND PRIM_KEY LIKE 'CDXXXXXX%'"), 3) << "another domain's";
    EXPECT_EQ(rdx::current().valid(), false) << "the check's connection is gone";
    EXPECT_EQ(q_check_db("QRXQMSGC", "ABXXXXXX"), 0) << "nothing left to release";
}

TEST_F(QueueDatabase, CheckCommitsAfterEvery201RowsSoAFailureKeepsWhatWasCommitted) {
    rows("ABXXXXXX", 1, 500, true);
    // A failure at row 300 keeps the first 201 releases and undoes the rest.
    failAt(id("ABXXXXXX", 300));
    // A database error comes back as its negative code, unlike the 8 for a database that cannot be
    // connected.
    EXPECT_LT(q_check_db("QRXQMSGC", "ABXXXXXX"), 0);
    EXPECT_EQ(count("INUSE = 0"), 201);
    // The same count with an upper key limit shows that the released rows are exactly 1 to 201, so
    // the release goes in key order.
    EXPECT_EQ(count("INUSE = 0 AND PRIM_KEY <= '" + id("ABXXXXXX", 201) + "'"), 201);
    // The next check goes on with row 202: committed again after 201 rows, that
    // is after the 402nd row, when row 450 fails.
    failAt(id("ABXXXXXX", 450));
    EXPECT_LT(q_check_db("QRXQMSGC", "ABXXXXXX"), 0);
    EXPECT_EQ(count("INUSE = 0"), 402);
    // 500 rows less the 402 committed ones leave 98. Rows 403 to 449 were released in this run
    // too, but were undone with the failure at row 450.
    EXPECT_EQ(count("INUSE = 1 AND PRIM_KEY > '" + id("ABXXXXXX", 402) + "'"), 98);
    outside("QRXQMSGC", zibol::test::PgCluster::current() ? "DROP TRIGGER fail_release ON QRXQTAB1" : "DROP TRIGGER fail_release");
    // The 98 rows left are fewer than 201, so no commit point is reached on the way and only the
    // commit at the end can keep them.
    EXPECT_EQ(q_check_db("QRXQMSGC", "ABXXXXXX"), 0);
    EXPECT_EQ(count("INUSE = 0"), 500) << "the end is committed too";
}

TEST_F(QueueDatabase, CheckOfADatabaseThatCannotBeReachedIs8) { EXPECT_EQ(q_check_db("QRXNODB", "ABXXXXXX"), 8); }

TEST_F(QueueDatabase, ResetClearsEveryMarkForTheCallerToCommit) {
    rows("ABXXXXXX", 1, 3, true);
    rows("CDXXXXXX", 1, 2, true);
    ASSERT_EQ(q_open_db("QRXQMSGC"), 0);
    EXPECT_EQ(QmgtResetInuseAll(), 0);
    rdx::current().rollback();
    // The 3 and 2 rows of both domains are marked again, which shows that the reset itself did not
    // commit.
    EXPECT_EQ(count("INUSE <> 0"), 5) << "rolled back";
    EXPECT_EQ(QmgtResetInuseAll(), 0);
    rdx::current().commit();
    EXPECT_EQ(count("INUSE <> 0 OR INUSE_REQ <> '' OR INUSE_TIME IS NOT NULL"), 0);
    // With no mark left the reset reports not found, whereas the check of a domain returns 0 in
    // that case.
    EXPECT_EQ(QmgtResetInuseAll(), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(q_close_db(), 0);
    EXPECT_EQ(q_close_db(), 8) << "no connection left";
}

TEST_F(QueueDatabase, AlarmQueueListHasOneSlotPerQueueWithoutPaddingAndAnEmptyEnd) {
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    // An invalid address that is not null shows that the function sets the pointer itself, even
    // when there are no alarms.
    char* list = reinterpret_cast<char*>(1);
    EXPECT_EQ(QmgtGetQueueAlarms(&list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], '\0') << "no alarms: one empty slot";
    std::free(list);

    rdx::Statement add("INSERT INTO QRXOQEDT (ALARMNAME, QUEUENAME) VALUES (?, ?)");
    // Q1 belongs to two alarms but must take only one slot.
    const std::pair<const char*, const char*> alarms[] = {{"AL1", "Q1"}, {"AL2", "Q1"}, {"AL1", "QUEUE002"}};
    for (const auto& [alarm, queue] : alarms) ASSERT_EQ(add.bindChar(1, alarm, 8).bindChar(2, queue, 8).execute(), 0);
    ASSERT_EQ(rdx::current().commit(), 0);
    EXPECT_EQ(QmgtGetQueueAlarms(&list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "Q1") << "stored with its padding, listed without";
    // Each slot has 9 bytes, eight for the name and one for the terminator. The second name
    // therefore starts at 9 and the empty end slot at 18.
    EXPECT_STREQ(list + 9, "QUEUE002");
    EXPECT_EQ(list[18], '\0');
    std::free(list);
}

TEST_F(QueueDatabase, AlarmQueueListNeverHoldsMoreNamesThanItCounted) {
    // A table whose rows change from one read to the next, as when alarms are
    // added between the count and the fetch: one to eight queues at each read.
    // Two in three chances to go on (the engines' random() differ: an integer, a fraction).
    const std::string goesOn =
        zibol::test::PgCluster::current() ? "floor(random() * 3) <> 0" : "abs(random()) % 3 <> 0";
    // The view is worked out anew at each read, so a count and the fetch after it can see
    // different numbers of queues.
    outside("QRXCNTRL",
            "DROP TABLE QRXOQEDT; CREATE VIEW QRXOQEDT AS WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL "
            "SELECT i + 1 FROM k WHERE i < 8 AND " + goesOn + ") SELECT 'AL' AS ALARMNAME, "
            "'Q' || i AS QUEUENAME FROM k");
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    // The row count is random, so many rounds are needed to meet both a fetch longer than its
    // count and a shorter one.
    for (int round = 0; round < 200; ++round) {
        char* list = nullptr;
        ASSERT_EQ(QmgtGetQueueAlarms(&list), 0);
        ASSERT_NE(list, nullptr);
        int n = 0;
        // The limit of 8 keeps the loop inside the longest possible list, whose empty slot starts
        // at byte 72. The names must also come in order and without a gap.
        for (; n < 8 && list[9 * n] != '\0'; ++n) EXPECT_EQ(std::string(list + 9 * n), "Q" + std::to_string(n + 1));
        EXPECT_EQ(list[9 * n], '\0') << "the list ends with an empty slot";
        std::free(list);
    }
}

TEST_F(QueueDatabase, CurrentReferenceNumberIsTheDomainAndTheCounterInEightDigits) {
    outside("QRXQMSGC", "UPDATE QRXQTAB4 SET MRN_COUNTER = 4711");
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    // Room for eight characters of domain, eight digits and the terminator. The old content must
    // not survive the call.
    char mrn[17] = "garbage";
    EXPECT_EQ(QmgtQueryMrn(mrn), 0);
    EXPECT_STREQ(mrn, "ABXXXXXX00004711");
    EXPECT_EQ(rdx::current().alias(), "QRXCNTRL") << "the caller's connection stays current";
    EXPECT_EQ(rdx::connection("QRXQMSGC").valid(), false);

    // Nine digits do not fit the eight of a reference number. The call must refuse them and also
    // empty the buffer, which still holds the good number of the call before.
    outside("QRXQMSGC", "UPDATE QRXQTAB4 SET MRN_COUNTER = 123456789");
    EXPECT_EQ(QmgtQueryMrn(mrn), RDX_SQL_OUT_OF_RANGE);
    EXPECT_STREQ(mrn, "");
    outside("QRXQMSGC", "DELETE FROM QRXQTAB4");
    EXPECT_EQ(QmgtQueryMrn(mrn), RDX_SQL_NOT_FOUND);
    EXPECT_STREQ(mrn, "");
}

TEST_F(QueueDatabase, StarterReleasesTheDomainsMarksAndMakesAnEmptyPipetable) {
    rows("ABXXXXXX", 1, 3, true);
    ASSERT_EQ(q_starter(nullptr), 0);
    EXPECT_EQ(count("INUSE <> 0"), 0);
    QRX_Q_HSHM h{};
    ASSERT_EQ(q_get_shrseg("Q_Shrseg_Tab", &h), 0);
    const auto* table = static_cast<const unsigned char*>(h.address);
    size_t used = 0;
    // Counts the bytes that are not zero, so a single used byte anywhere in the table fails the
    // test.
    for (int i = 0; i < QMGT_PIPETABLE_SIZE; ++i) used += table[i] != 0;
    EXPECT_EQ(used, 0u);
}

TEST_F(QueueDatabase, StarterFailsWhenThePipetableExists) {
    // Another process makes the table first and stays alive during the start, so the segment is in
    // use when the starter tries to make its own.
    Probe other;
    ASSERT_EQ(other.run("open"), "open rc=0");
    ASSERT_EQ(other.run("make-table"), "make-table rc=0");
    EXPECT_EQ(q_starter(nullptr), 12);
    EXPECT_NE(qmgtTrace(inst).find("cannot allocate pipetable shr mem"), std::string::npos) << qmgtTrace(inst);
    EXPECT_TRUE(other.quit());
}

TEST_F(QueueDatabase, StarterStopsWhenTheMessageDatabaseCannotBeChecked) {
    // The trigger can be set before the row exists, because it fires on an update of INUSE and not
    // on the insert.
    failAt(id("ABXXXXXX", 1));
    rows("ABXXXXXX", 1, 1, true);
    EXPECT_EQ(q_starter(nullptr), 12);
    EXPECT_NE(qmgtTrace(inst).find("error checking message db"), std::string::npos) << qmgtTrace(inst);
    QRX_Q_HSHM h{};
    // The database is checked before the table is made, so a failed check leaves no segment
    // behind.
    EXPECT_NE(q_get_shrseg("Q_Shrseg_Tab", &h), 0) << "no pipetable was made";
}

}  // namespace
