// Shared pieces of the queue store tests: a fresh instance with the message
// database made from the installation's schema and connected as the current
// connection, message buffers with short values, rows put in place and marked
// directly, changes from outside through the database library itself, and the
// queue trace.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "qstoredb/qmsgrec.h"
#include "qstoredb/qstore.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "rdx/timestamp.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace qtest {

using zibol::test::slurp;

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A zeroed request buffer (32790 bytes, kept off the stack).
inline std::unique_ptr<QMGTBUF> newBuffer() { return std::make_unique<QMGTBUF>(); }

template <size_t N>
void set(char (&field)[N], const std::string& value) {
    ASSERT_LT(value.size(), N);
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), value.size());
}

// A message with short values in every group, addressed by mrn, in queue.
inline void fillMessage(QMGTBUF& buf, const std::string& mrn, const std::string& queue) {
    set(buf.mrn, mrn);
    set(buf.queue, queue);
    set(buf.key1, "K1");
    set(buf.key2, "KEY 2 ");  // a trailing blank is part of the value
    set(buf.key3, "");
    set(buf.tid, "TID1");
    set(buf.sent, "2024-02-03-04.05.06.000007");
    buf.prt = 2;
    buf.netw = 1;
    set(buf.truid, "USR1");
    set(buf.trfun, "FUN");
    set(buf.trerr, "E1");
    set(buf.trdat, "20240203");
    set(buf.trtim, "040506");
    set(buf.ok, "OK");
    set(buf.ack, "ACK text");
    set(buf.route, "R");
    set(buf.comment, "a comment");
    set(buf.txt1, "T1");
    set(buf.txt2, "text two");
    set(buf.txt3, "");
    set(buf.txt4, "four");
    set(buf.txt5, "five five");
    const char text[] = "{1:F01BANKBEBBAXXX}\r\n{4:\r\n:20:REF\r\n-}";
    std::memcpy(buf.text, text, sizeof text - 1);
    buf.length = sizeof text - 1;
}

class StoreTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXQMSGC"), 0) << rdx::lastSqlca().sqlerrmc;
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        ASSERT_EQ(c.runScriptFile(schemaPath()), 0) << rdx::lastSqlca().sqlerrmc;
        c.close();
        ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
        init_crc();
    }
    void TearDown() override {
        while (rdx::connectReset() == 0) {
        }
    }

    static std::string schemaPath() {
        const char* root = std::getenv("QRX_PATH");
        return std::string(root ? root : ".") + "/samples/schema/qrxqmsgc.sql";
    }
    static std::string dbPath() {
        std::string dir;
        EXPECT_EQ(rdx::instanceDirectory(&dir), 0);
        return dir + "/QRXQMSGC.sqlite";
    }
    std::string queueTrace() const { return slurp(inst.logDir() + "/Traces/QMGT/qrxqmgt.trc"); }

    // Stores buf's message as a new row (create timestamp and queue time now)
    // and commits; buf's createtime is set. The message id.
    static std::string putRow(QMGTBUF& buf) {
        char stamp[rdx::kTimestampLength + 1];
        EXPECT_EQ(rdx::nextTimestamp("QRXQMSGC", stamp), 0);
        set(buf.createtime, stamp);
        auto row = std::make_unique<QMGTMSGREC>();
        q_row_from_buffer(buf, true, row.get());
        q_row_checksums(buf, row.get());
        std::memcpy(row->queueentry, stamp, sizeof stamp);
        EXPECT_EQ(q_insert_row(*row), 0) << rdx::lastSqlca().sqlerrmc;
        EXPECT_EQ(rdx::current().commit(), 0);
        return row->prim_key;
    }

    // Marks the row in use by requester on workstation, as a get does.
    static void markInUse(const std::string& id, const std::string& requester, const std::string& workstation) {
        rdx::Statement st("UPDATE QRXQTAB1 SET INUSE = 1, INUSE_REQ = ?, INUSE_WS = ?, "
                          "INUSE_TIME = '2024-01-01-00.00.00.000000' WHERE PRIM_KEY = ?");
        ASSERT_EQ(st.bindVarchar(1, requester).bindVarchar(2, workstation).bindVarchar(3, id).execute(), 0);
        ASSERT_EQ(rdx::current().commit(), 0);
    }

    static int64_t countWhere(const std::string& condition) {
        rdx::Statement st("SELECT COUNT(*) FROM QRXQTAB1 WHERE " + condition);
        int64_t n = -1;
        EXPECT_EQ(st.selectRow(), 0);
        EXPECT_EQ(st.column(1, &n), 0);
        return n;
    }

    static int32_t counter() {
        rdx::Statement st("SELECT MRN_COUNTER FROM QRXQTAB4");
        int32_t n = -1;
        EXPECT_EQ(st.selectRow(), 0);
        EXPECT_EQ(st.column(1, &n), 0);
        return n;
    }
    static void setCounter(int32_t value) {
        rdx::Statement st("UPDATE QRXQTAB4 SET MRN_COUNTER = ?");
        ASSERT_EQ(st.bindInt32(1, value).execute(), 0);
        ASSERT_EQ(rdx::current().commit(), 0);
    }

    // Runs a statement on the database file as an outside tool would.
    static void outsideChange(const std::string& sql) {
        if (zibol::test::PgCluster* pg = zibol::test::PgCluster::current()) {
            // psql, with the server's spelling of a binary literal.
            std::string text = sql;
            for (size_t at = text.find("x'"); at != std::string::npos; at = text.find("x'", at + 3)) {
                size_t end = text.find('\'', at + 2);
                text.replace(end, 1, "'::bytea");
                text.replace(at, 2, "'\\x");
            }
            std::string out;
            EXPECT_TRUE(pg->psql("QRXQMSGC", text, &out)) << out;
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        char* error = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
};

}  // namespace qtest
