// The logging helpers: the 400-character limit of their texts, the program
// name "qrxculog" while none is set, the blank component of diagnosis records
// with record code 0, and the two records of an SQL error.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "ufmclnt/ufmlog.h"

namespace {

using zibol::test::slurp;

class UfmLog : public zibol::test::InstanceTest {
protected:
    std::string trace() { return slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    std::string diag() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
};

// The insert that makes message 4028 of the plug-in catalogue exactly length
// characters long.
std::string insertFor(std::size_t length) {
    char text[QRX_MSG_BUFFER_SIZE];
    int base = QRXGetMessage("msgcatplug", text, 4028, "");
    EXPECT_GT(base, 0);
    return std::string(length - static_cast<std::size_t>(base), 'y');
}

}  // namespace

TEST_F(UfmLog, ATextOf400CharactersIsKeptAndOneOf401Replaced) {
    std::string kept = insertFor(400);
    EXPECT_EQ(WriteZIBOLLogs(1, "Fn400", 4028, 17, kept.c_str()), 0);
    EXPECT_EQ(std::string(pLoggingBuf).size(), 400u);
    EXPECT_NE(trace().find(kept), std::string::npos);

    std::string cut = insertFor(401);
    EXPECT_EQ(WriteZIBOLLogs(1, "Fn401", 4028, 17, cut.c_str()), 4);
    EXPECT_STREQ(pLoggingBuf, "ERROR Msg <4028> seems longer than limit <400>");
    std::string t = trace();
    EXPECT_NE(t.find("ERROR Msg <4028> seems longer than limit <400>"), std::string::npos);
    EXPECT_EQ(t.find(cut), std::string::npos);

    EXPECT_EQ(WriteZIBOLLogs(1, "FnNone", 9999, 0), 4) << "no text";
}

TEST_F(UfmLog, WithoutAProgramNameTheHelpersNameQrxculog) {
    ProgramName = "";
    ASSERT_EQ(WriteZIBOLLogs(1, "NamedFn", 4028, 0, "first"), 0);
    EXPECT_STREQ(ProgramName, "qrxculog");
    ProgramName = nullptr;
    ASSERT_EQ(WriteDlog("NamedFn", 345, 'R', 'E', "someone"), 0);
    EXPECT_STREQ(ProgramName, "qrxculog");
    ProgramName = "ufmprocs";
    ASSERT_EQ(WriteSQLMsg(1, &rdx::lastSqlca(), "NamedFn", 0), 0);
    EXPECT_STREQ(ProgramName, "ufmprocs") << "a name the program set stays";
}

TEST_F(UfmLog, DiagnosisRecordsOfRecordCode0HaveTheBlankComponentAndTheCodeDot) {
    ASSERT_EQ(WriteDlog("BlankFn", 345, 0, 'I', "user0"), 0);
    ASSERT_EQ(WriteDlog("SysFn", 345, 'R', 'E', "user1"), 0);
    std::string d = diag();
    std::size_t blank = d.find("BlankFn");
    ASSERT_NE(blank, std::string::npos) << d;
    EXPECT_EQ(d.substr(blank + 25, 10), "       .I\r") << d.substr(blank, 40);
    std::size_t sys = d.find("SysFn");
    ASSERT_NE(sys, std::string::npos);
    EXPECT_EQ(d.substr(sys + 25, 10), " ZUSYS RE\r");
    EXPECT_NE(d.find("QRX0345E: The user user0"), std::string::npos);
}

TEST_F(UfmLog, AnSqlErrorGivesItsLineAndTheDatabasesText) {
    sqlca ca{};
    EXPECT_EQ(WriteSQLMsg(1, &ca, "NoError", 8), 0) << "SQL code 0 writes nothing";
    EXPECT_STREQ(pLoggingBuf, "");
    rdxSetSqlca(&ca, -911);
    char text[400];
    ASSERT_GT(rdxFormatMessage(text, sizeof text, &ca, 45), 0);

    EXPECT_EQ(WriteSQLMsg(2, &ca, "SqlFn", 8), 0);
    std::string t = trace();
    EXPECT_NE(t.find("SQL error inside function: SqlFn, sqlrc=-911"), std::string::npos) << t;
    std::string first = std::string(text).substr(0, std::string(text).find('\n'));
    EXPECT_NE(t.find(first), std::string::npos) << t;

    EXPECT_EQ(WriteSQLMsg(0, &ca, "SqlDiag", 8), 0);
    std::string d = diag();
    EXPECT_NE(d.find("SqlDiag"), std::string::npos) << d;
    EXPECT_NE(d.find(first), std::string::npos) << d;
}
