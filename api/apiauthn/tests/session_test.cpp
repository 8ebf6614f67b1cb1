// The extension on a real API session in a running instance: before the
// program opened the daemon queues (1, with the line on standard output),
// after a refused attach (5), and attached, with the request library's own
// authentication, which finds no bilateral key for the correspondents.
#include <string>

#include "apirun.h"
#include "testsupport/rexx.h"

namespace {

using apirun::kApiPw;
using namespace std::chrono_literals;

class AuthnSession : public apirun::ApiTest {};

bool has(const std::string& output, const std::string& line) { return zibol::test::saidLine(output, line); }

TEST_F(AuthnSession, BothCallsNeedTheAttachedSession) {
    zibol::test::Child probe(zibol::test::helperPath("authn_probe"), {"apiuser", "wr0ng-Pw", kApiPw}, accountEnv);
    int status = -1;
    ASSERT_TRUE(probe.wait(180s, &status)) << probe.output();
    const std::string out = probe.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "ZIBOL Instance not started, rc = 1")) << out;
    EXPECT_TRUE(has(out, "checksum-unopened rc=1 length=87 text=")) << out;
    EXPECT_TRUE(has(out, "authenticate-unopened rc=1 length=87 explanation=")) << out;
    EXPECT_TRUE(has(out, "attach-wrong rc=415")) << out;
    EXPECT_TRUE(has(out, "checksum-unattached rc=5 length=87 text=")) << out;
    EXPECT_TRUE(has(out, "authenticate-unattached rc=5 length=87 explanation=")) << out;
    EXPECT_TRUE(has(out, "attach rc=0")) << out << apiTrace();
    EXPECT_TRUE(has(out, "checksum rc=0 length=109 text={5:{CHK:DADE42A1641D}}")) << out;
    EXPECT_NE(out.find("authenticate rc=1003 length=87 explanation="), std::string::npos) << out;
    EXPECT_TRUE(has(out, "detach rc=0")) << out;
    EXPECT_NE(running.diagnosis().find("API program not yet attached."), std::string::npos) << running.diagnosis();
}

}  // namespace
