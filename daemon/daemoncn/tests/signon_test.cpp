// Sign-on to the daemon under the rules of the dependency matrix: instance
// limits on the diagonal, processes that need or exclude others, names
// without a definition; dead instances never count.
#include "daemnapi/msgtext.h"
#include "testsupport/daemontest.h"

namespace zibol::test {
namespace {

class SignOn : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        Settings s;
        s.dependency =
            "  DIMENSION[5]\n"
            "  PROGRAM[\"ONCE\",1,-,-,-,-]\n"
            "  PROGRAM[\"NEEDY\",-,0,N,-,-]\n"
            "  PROGRAM[\"BASE\",-,-,0,-,-]\n"
            "  PROGRAM[\"SHY\",-,-,X,0,-]\n"
            "  PROGRAM[\"MULTI\",-,-,-,-,2]";
        std::vector<Proc> procs;
        for (const char* name : {"ONCE", "NEEDY", "BASE", "SHY", "MULTI", "FREE"})
            procs.push_back({name, kSignOnOnly, "", std::string("Desc of ") + name});
        writeConfig(procs, s);
        startDaemon();
        operatorClient = client();
        ASSERT_EQ(operatorClient.step("start").rc, 0);
    }

    // A process that signed on (or tried to) under name.
    Client signedOn(const std::string& name, Step* outcome) {
        Client c = client();
        *outcome = c.step("signon " + name);
        return c;
    }

    static void killAndReap(Client& c) {
        c.child().kill(SIGKILL);
        c.child().wait(10s);
    }

    Client operatorClient;
};

TEST_F(SignOn, SecondInstanceOverALimitOfOneGets907UntilTheFirstIsKilled) {
    Step first, second;
    Client a = signedOn("ONCE", &first);
    EXPECT_EQ(first.rc, 0);
    Client b = client();
    second = b.step("signon ONCE");
    EXPECT_EQ(second.rc, 8);
    EXPECT_EQ(second.reason, QRXD_RC_INSTANCE_LIMIT);
    EXPECT_EQ(second.text, std::string(GL(2131)).substr(0, 119));  // the limit in iNumber was 1

    // Killed without signing off: the next sign-on's liveness test signs it off.
    killAndReap(a);
    second = b.step("signon ONCE");
    EXPECT_EQ(second.rc, 0) << second.reason;
    EXPECT_NE(daemonLog().find("Signal.kill (" + std::to_string(a.pid()) + ", 0) = 8 (201). process died ?!"),
              std::string::npos)
        << daemonLog();
}

TEST_F(SignOn, LimitAboveOneIsReportedWithItsNumber) {
    Step s;
    Client a = signedOn("MULTI", &s);
    ASSERT_EQ(s.rc, 0);
    Client b = signedOn("MULTI", &s);
    ASSERT_EQ(s.rc, 0);
    Client c = signedOn("MULTI", &s);
    EXPECT_EQ(s.reason, QRXD_RC_INSTANCE_LIMIT);
    EXPECT_EQ(s.text, std::string(GL(2134, 2)).substr(0, 119));
}

TEST_F(SignOn, NeededProcessMissingGives911WithItsDescription) {
    Step s;
    Client needy = signedOn("NEEDY", &s);
    EXPECT_EQ(s.reason, QRXD_RC_NEEDS_PROCESS);
    EXPECT_EQ(s.text, std::string(GL(2132, "Desc of BASE")).substr(0, 119));
    Client base = signedOn("BASE", &s);
    ASSERT_EQ(s.rc, 0);
    s = needy.step("signon NEEDY");
    EXPECT_EQ(s.rc, 0) << s.reason;
}

TEST_F(SignOn, ExcludingProcessRunningGives912UntilItIsGone) {
    Step s;
    Client base = signedOn("BASE", &s);
    ASSERT_EQ(s.rc, 0);
    Client shy = signedOn("SHY", &s);
    EXPECT_EQ(s.reason, QRXD_RC_EXCLUDED);
    EXPECT_EQ(s.text, std::string(GL(2130, "Desc of BASE")).substr(0, 119));
    killAndReap(base);
    s = shy.step("signon SHY");
    EXPECT_EQ(s.rc, 0) << s.reason;
}

TEST_F(SignOn, NameWithoutDefinitionGets901AndALogLine) {
    Step s;
    Client stranger = signedOn("STRANGER", &s);
    EXPECT_EQ(s.rc, 8);
    EXPECT_EQ(s.reason, QRXD_RC_NO_PROCESS);
    EXPECT_NE(daemonLog().find(GL(2026, "STRANGER")), std::string::npos);
    // A name of list R only is accepted; the daemon never started it.
    Client free = signedOn("FREE", &s);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(operatorClient.step("query 1 FREE").num, free.pid());
    EXPECT_EQ(operatorClient.step("query 3 FREE").num, 1);
}

}  // namespace
}  // namespace zibol::test
