// The daemon's alias registry and its queries: object names of aliases with
// appendices, registrations that keep a second living process from a name,
// their release, the answers of the query ids, and the log levels.
#include "daemnapi/msgtext.h"
#include "testsupport/daemontest.h"

namespace zibol::test {
namespace {

// 60 characters, so that the object name is near the limits of the reply text.
const std::string kLongName(60, 'l');

class Registry : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        Settings s;
        s.extraIpc = "  EVENTSEM[\"LONG_ALIAS," + kLongName + "\"]";
        writeConfig({{"R1", kSignOnOnly, "", ""}, {"R2", kSignOnOnly, "", ""}, {"INFOED", kSignOnOnly, "-x 1", ""}}, s);
        startDaemon();
        op = client();
    }

    std::string objectName(const std::string& base) { return inst.prefix() + "/" + base; }

    Client op;
};

TEST_F(Registry, AliasAndAppendixGiveTheObjectName) {
    EXPECT_EQ(op.step("getname APP_SEMA - 0").text, objectName("appsema"));
    EXPECT_EQ(op.step("getname APP_SEMA 12 0").text, objectName("appsema") + "12");
    Step unknown = op.step("getname NO_SUCH_ALIAS - 0");
    EXPECT_EQ(unknown.reason, QRXD_RC_NO_ALIAS);
    EXPECT_NE(daemonLog().find(GL(2025, "NO_SUCH_ALIAS")), std::string::npos);
    // Object name and appendix beyond the 119 characters of the reply text.
    EXPECT_EQ(op.step("getname LONG_ALIAS " + std::string(60, 'a') + " 0").reason, QRXD_RC_NAME_TOO_LONG);
    EXPECT_EQ(op.step("getname LONG_ALIAS " + std::string(20, 'a') + " 0").text,
              objectName(kLongName) + std::string(20, 'a'));
}

TEST_F(Registry, RegistrationInIdleOnlyWithoutFlags) {
    EXPECT_EQ(op.step("getname APP_SEMA - 0").rc, 0);
    EXPECT_EQ(op.step("getname APP_SEMA - 1").reason, QRXD_RC_WRONG_STATE);
}

TEST_F(Registry, SecondLivingProcessGets916UntilTheFirstEndsOrLetsGo) {
    ASSERT_EQ(op.step("start").rc, 0);
    Client first = client(), second = client();
    ASSERT_EQ(first.step("signon R1").rc, 0);
    ASSERT_EQ(second.step("signon R2").rc, 0);
    EXPECT_EQ(op.step("getname APP_SEMA X 1").reason, QRXD_RC_NOT_RUNNING);  // not signed on

    EXPECT_EQ(first.step("getname APP_SEMA X 1").rc, 0);
    EXPECT_EQ(second.step("getname APP_SEMA X 1").reason, QRXD_RC_NAME_REGISTERED);
    EXPECT_EQ(second.step("getname APP_SEMA Y 1").rc, 0);  // another appendix, another name
    // The first ends without letting go: its registration no longer blocks.
    first.child().kill(SIGKILL);
    ASSERT_TRUE(first.child().wait(10s));
    EXPECT_EQ(second.step("getname APP_SEMA X 1").rc, 0);

    // Freed by its owner, removed by anyone, or gone with the sign-off.
    Client third = client();
    ASSERT_EQ(third.step("signon R1").rc, 0);
    EXPECT_EQ(third.step("getname APP_SEMA X 1").reason, QRXD_RC_NAME_REGISTERED);
    EXPECT_EQ(second.step("free APP_SEMA X").rc, 0);
    EXPECT_EQ(third.step("getname APP_SEMA X 1").rc, 0);
    EXPECT_EQ(op.step("clear APP_SEMA X").rc, 0);
    EXPECT_EQ(second.step("getname APP_SEMA X 1").rc, 0);
    EXPECT_EQ(second.step("signoff").rc, 0);
    EXPECT_EQ(third.step("getname APP_SEMA X 1").rc, 0);
    EXPECT_NE(daemonLog().find("Resource " + objectName("appsema") + "X already registered."), std::string::npos);
}

TEST_F(Registry, RegisteredNameHasRoomForEightyCharacters) {
    ASSERT_EQ(op.step("start").rc, 0);
    Client owner = client();
    ASSERT_EQ(owner.step("signon R1").rc, 0);
    const size_t base = objectName(kLongName).size();
    ASSERT_LT(base, 80u);
    const std::string fits(80 - base, 'f'), over(81 - base, 'o');
    EXPECT_EQ(owner.step("getname LONG_ALIAS " + fits + " 1").rc, 0);
    EXPECT_EQ(owner.step("getname LONG_ALIAS " + over + " 1").reason, QRXD_RC_NAME_TOO_LONG);
}

TEST_F(Registry, QueriesAnswerTheConfigurationTheStateAndTheProcesses) {
    const std::string daemonPid = std::to_string(daemon.pid());
    Step own = op.step("rawquery 15 " + daemonPid);
    EXPECT_EQ(own.reason, QRXD_RC_NOT_RUNNING);
    EXPECT_EQ(own.text, "qrxcimai");
    Step owner = op.step("rawquery 19");
    EXPECT_EQ(owner.rc, 0);
    EXPECT_EQ(owner.text, "tstown");
    EXPECT_EQ(op.step("rawquery 42").reason, QRXD_RC_UNKNOWN_QUERY);
    EXPECT_EQ(op.step("rawquery 0").reason, QRXD_RC_UNKNOWN_QUERY);

    Step self = op.step("rawquery 1 qrxcimai");
    EXPECT_EQ(self.reason, QRXD_RC_NO_PROCESS);
    EXPECT_EQ(self.num, daemon.pid());
    Step notRunning = op.step("rawquery 1 R1");
    EXPECT_EQ(notRunning.rc, 0);
    EXPECT_EQ(notRunning.num, 0);
    EXPECT_EQ(op.step("rawquery 2 INFOED").text, "-x 1");
    Step noInfo = op.step("rawquery 2 NOBODY");
    EXPECT_EQ(noInfo.reason, QRXD_RC_NO_PROCESS);
    EXPECT_EQ(noInfo.text, "information could not be retirieved");

    const std::pair<const char*, std::string> texts[] = {
        {"4", "IDLE"},          {"5", "TESTZBL"},
        {"6", "TESTDB"},        {"7", inst.prefix()},
        {"8", inst.logDir()},   {"9", inst.dataDir()},
        {"10", "/nls"},         {"11", helperDir()},
        {"16", "zibolsys"},     {"17", "(unknown), value=0"},
        {"18", "/uexit"},
    };
    for (const auto& [id, text] : texts) EXPECT_EQ(op.step(std::string("rawquery ") + id).text, text) << id;
    EXPECT_EQ(op.step("query 12").num, 3);
    EXPECT_EQ(op.step("query 13").num, 0);
    ASSERT_EQ(op.step("conf").rc, 0);
    EXPECT_EQ(op.step("query 17").text, "ZIBOL_CONF");
}

TEST_F(Registry, LogLevelsChangeInTheDaemonAlsoWithoutControlTables) {
    // No table holder runs: the attach fails and its code comes back, the
    // daemon's own values change all the same.
    Step set = op.step("setvalue 12 4");
    EXPECT_EQ(set.rc, 8);
    EXPECT_NE(set.reason, 0);
    EXPECT_NE(daemonLog().find("Error in BTGetLogLevelPointers"), std::string::npos);
    EXPECT_EQ(op.step("query 12").num, 4);
    op.step("setvalue 13 2");
    op.step("setvalue 14 1");
    EXPECT_EQ(op.step("query 13").num, 2);
    EXPECT_EQ(op.step("query 14").num, 1);
    // An unknown value id, sent past the API's own check.
    EXPECT_EQ(op.step("raw 20 1").num, QRXD_RC_UNKNOWN_VALUE);
}

}  // namespace
}  // namespace zibol::test
