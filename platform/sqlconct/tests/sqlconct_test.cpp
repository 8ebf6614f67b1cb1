// The connection helper on the database client: connects, switches and drops
// connections as the client answers, and what it logs (diagnosis log, with the
// return code and the SQL code in the trace record beside it).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/instance.h"
#include "sqlconct/sqlconct.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

// The logging library fixes its log directory at the first record of the
// process, so the tests of this program share one instance and look at what
// each of them added to the files.
class SqlHelper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = new zibol::test::Instance;
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::createDatabase("QRXQMSGC"), 0);
    }
    static void TearDownTestSuite() {
        delete inst;
        inst = nullptr;
    }
    void SetUp() override {
        diagStart = slurp(diagPath()).size();
        traceStart = slurp(basePath()).size();
    }
    void TearDown() override {
        rdx::disconnect("QRXCNTRL");
        rdx::disconnect("QRXQMSGC");
        rdx::fault::setRestartNeeded("QRXCNTRL", false);
    }
    static std::string diagPath() { return inst->logDir() + "/Logs/Base/qrxdiag.log"; }
    static std::string basePath() { return inst->logDir() + "/Traces/Base/qrxbase.trc"; }
    // What this test added to the diagnosis log and the base trace.
    std::string diag() const { return slurp(diagPath()).substr(diagStart); }
    std::string baseTrace() const { return slurp(basePath()).substr(traceStart); }
    static std::string queueTrace() { return slurp(inst->logDir() + "/Traces/QMGT/qrxqmgt.trc"); }
    static std::string current() {
        char name[9] = "?";
        SqlGetConnection(name);
        return name;
    }

    static zibol::test::Instance* inst;
    size_t diagStart = 0, traceStart = 0;
};

zibol::test::Instance* SqlHelper::inst = nullptr;

TEST_F(SqlHelper, ConnectsToBothDatabasesAndSwitchesBetweenThem) {
    ASSERT_EQ(SqlConnectToDBs("QRXQMSGC", "QRXCNTRL"), 0);
    EXPECT_EQ(current(), "QRXCNTRL");
    EXPECT_EQ(SqlSetConnection("QRXQMSGC"), 0);
    EXPECT_EQ(current(), "QRXQMSGC");
    EXPECT_EQ(SqlCommitWork(), 0);
    EXPECT_EQ(SqlRollbackWork(), 0);
    EXPECT_EQ(SqlDisconnectFromDBs("QRXQMSGC", "QRXCNTRL"), 0);
    EXPECT_FALSE(rdx::current().valid());
    // The settings could not change while the first connection existed: the
    // second connect went on without a word.
    EXPECT_EQ(diag(), "");
    EXPECT_EQ(baseTrace().find("settings"), std::string::npos) << baseTrace();
}

TEST_F(SqlHelper, VerifyWithTheCurrentNameDoesNothing) {
    ASSERT_EQ(SqlConnectToDBs("QRXCNTRL", nullptr), 0);
    rdx::Connection before = rdx::current();
    EXPECT_EQ(SqlVerifyConnection("QRXCNTRL"), 0);
    EXPECT_TRUE(rdx::current() == before);
    EXPECT_EQ(diag(), "");
    // Another name is connected to.
    EXPECT_EQ(SqlVerifyConnection("QRXQMSGC"), 0);
    EXPECT_EQ(current(), "QRXQMSGC");
    EXPECT_EQ(diag(), "");
}

TEST_F(SqlHelper, GetConnectionWithoutAConnectionLogs4070WithDefault) {
    char name[9] = "garbage";
    EXPECT_EQ(SqlGetConnection(name), 8);
    EXPECT_STREQ(name, "");
    EXPECT_NE(diag().find("QRX4070E: Connecting to the database default failed (SQL code -1024)."), std::string::npos)
        << diag();
    EXPECT_EQ(SqlSetConnection("QRXCNTRL"), 8);
    EXPECT_EQ(SqlCommitWork(), 8);
    EXPECT_NE(diag().find("QRX4004E: An error occurred while accessing the database (SQL code -1024)."),
              std::string::npos)
        << diag();
}

TEST_F(SqlHelper, FailedConnectAndDisconnectNameTheDatabase) {
    EXPECT_EQ(SqlConnectToDBs("QRXCNTRL", "QRXNONE"), 8);
    EXPECT_NE(diag().find("QRX4070E: Connecting to the database QRXNONE failed (SQL code -1013)."),
              std::string::npos)
        << diag();
    EXPECT_EQ(SqlDisconnectFromDBs("QRXCNTRL", "QRXQMSGC"), 8);
    EXPECT_NE(diag().find("QRX4071E: Disconnecting from the database QRXQMSGC failed (SQL code -1024)."),
              std::string::npos)
        << diag();
}

TEST_F(SqlHelper, DatabaseThatNeedsARestartIsRestartedWithoutAnEntry) {
    ASSERT_EQ(rdx::fault::setRestartNeeded("QRXCNTRL", true), 0);
    EXPECT_EQ(SqlConnectToDBs("QRXCNTRL", nullptr), 0);
    EXPECT_EQ(current(), "QRXCNTRL");
    EXPECT_EQ(diag(), "");
}

TEST_F(SqlHelper, CheckErrorLogsBySeverity) {
    struct Case {
        int32_t code;
        const char* detail;
        const char* expect;  // in the diagnosis log; null: nothing logged
        const char* rcAndCode;  // return code and SQL code of the trace record
    };
    const Case cases[] = {
        {0, "", nullptr, nullptr},
        {100, "", nullptr, nullptr},
        {162, "", "QRX4101E: SQL error: RDX0162W", "    4     162 "},
        {-803, "PRIMARY KEY", "QRX4101E: SQL error: RDX0803N  A row with the same key exists already. (PRIMARY KEY)",
         "    8    -803 "},
    };
    for (const Case& c : cases) {
        const std::string before = diag();
        const std::string traceBefore = queueTrace();
        sqlca ca;
        rdxSetSqlca(&ca, c.code, c.detail);
        SqlCheckError("QMGT_", "q_put", "qstore.cpp", 120, &ca);
        std::string added = diag().substr(before.size());
        std::string traced = queueTrace().substr(traceBefore.size());
        if (!c.expect) {
            EXPECT_EQ(added, "") << c.code;
            EXPECT_EQ(traced, "") << c.code;
            continue;
        }
        EXPECT_NE(added.find(c.expect), std::string::npos) << added;
        EXPECT_NE(added.find("q_put"), std::string::npos) << added;
        EXPECT_EQ(added.find("\n\n        "), std::string::npos) << "one line: " << added;
        EXPECT_NE(traced.find(c.rcAndCode), std::string::npos) << traced;
        EXPECT_NE(traced.find("qstore.cpp      120"), std::string::npos) << traced;
    }
}

}  // namespace
