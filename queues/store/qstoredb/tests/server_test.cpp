// The message database on a PostgreSQL server that goes away under the store:
// every request answers 12 with -900, and once the server is back the next
// connect of the connection helper succeeds and the store works again. Only on
// the server backend (on SQLite the same codes come from a file taken away,
// see pressure_test.cpp).
#include "qstore_fixture.h"
#include "sqlconct/sqlconct.h"

using namespace qtest;

namespace {

class ServerGone : public StoreTest {
protected:
    void SetUp() override {
        if (!inst.pg()) GTEST_SKIP() << "the database runs on a server only with the pg backend";
        StoreTest::SetUp();
        fillMessage(*buf, "ABCDEFGH00000001", "QUEUE1");
        qmgt_init_ca(buf->qmgtca, "REQA");
        qmgt_init_ca(ca, "REQA");
        id = putRow(*buf);
    }
    std::unique_ptr<QMGTBUF> buf = newBuffer();
    std::string id;
    QMGTCA ca;
};

}  // namespace

TEST_F(ServerGone, RequestsAnswer12WithMinus900AndTheNextConnectAfterTheRestartSucceeds) {
    QMGTSTAT stat;
    ASSERT_EQ(q_status("QUEUE1", &stat, &ca), 0);
    ASSERT_TRUE(inst.pg()->stop());

    EXPECT_EQ(q_status("QUEUE1", &stat, &ca), 12) << rdx::lastSqlca().sqlerrmc;
    EXPECT_EQ(+ca.sql_code, RDX_SQL_NO_CONNECTION);
    EXPECT_EQ(q_delete(buf->mrn, buf->createtime, &ca), 12);
    EXPECT_EQ(+ca.sql_code, RDX_SQL_NO_CONNECTION);
    char mrn[17];
    EXPECT_EQ(q_getmrn("ABCDEFGH", mrn, &ca), 12);
    // A connect while the server is down fails and leaves no connection.
    EXPECT_EQ(SqlConnectToDBs(const_cast<char*>("QRXQMSGC"), nullptr), 8);

    ASSERT_TRUE(inst.pg()->restart());
    EXPECT_EQ(SqlConnectToDBs(const_cast<char*>("QRXQMSGC"), nullptr), 0);
    qmgt_init_ca(ca, "REQA");
    ASSERT_EQ(q_status("QUEUE1", &stat, &ca), 0);
    EXPECT_EQ(countWhere("MSGQUEUE = 'QUEUE1'"), 1);
    EXPECT_EQ(q_delete(buf->mrn, buf->createtime, &ca), 0);
    EXPECT_EQ(countWhere("1 = 1"), 0);
}
