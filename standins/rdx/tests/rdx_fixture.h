// Test fixture: a fresh instance with the databases QRXCNTRL and QRXQMSGC and a
// small table T in QRXCNTRL; the process's connections are ended afterwards.
#pragma once

#include <gtest/gtest.h>

#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

class RdxTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0) << rdx::lastSqlca().sqlerrmc;
        ASSERT_EQ(rdx::createDatabase("QRXQMSGC"), 0) << rdx::lastSqlca().sqlerrmc;
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        ASSERT_EQ(c.runScript("CREATE TABLE T (K CHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(40), "
                              "N INTEGER, B BLOB);"),
                  0)
            << rdx::lastSqlca().sqlerrmc;
        c.close();
    }
    void TearDown() override {
        while (rdx::connectReset() == 0) {
        }
    }
    // Inserts one row through conn (its own unit, committed).
    static int32_t insert(rdx::Connection conn, const char* key, const char* value) {
        rdx::Statement st(conn, "INSERT INTO T (K, V) VALUES (?, ?)");
        int32_t rc = st.bindChar(1, key, 8).bindVarchar(2, value).execute();
        if (rc != 0) return rc;
        return conn.commit();
    }
    static int64_t count(rdx::Connection conn) {
        rdx::Statement st(conn, "SELECT COUNT(*) FROM T");
        int64_t n = -1;
        if (st.selectRow() != 0 || st.column(1, &n) != 0) return -1;
        return n;
    }
};
