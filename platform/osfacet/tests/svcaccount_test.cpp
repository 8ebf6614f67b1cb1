// The service account: a service started as root gives root up for good,
// a line that names root gets the service account, and a test's own account
// keeps everything as it is.
#include "osfacet/svcaccount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

std::string become(const std::string& serviceUser, const std::string& user) {
    std::vector<std::string> args;
    if (!user.empty()) args.push_back(user);
    zibol::test::Child child(zibol::test::helperPath("svc_become"), args, {"QRX_SERVICE_USER=" + serviceUser});
    int status = -1;
    EXPECT_TRUE(child.wait(30s, &status));
    return child.output();
}

TEST(ServiceAccount, ARootServiceTakesTheAccountForGoodAndRootMeansTheServiceAccount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Case {
        const char* serviceUser;
        const char* user;
        const char* expected;
    };
    const Case cases[] = {
        {"65534", "", "rc=0 uid=65534,65534,65534 gid=65534"},       // the service account itself
        {"65534", "root", "rc=0 uid=65534,65534,65534 gid=65534"},   // a line that names root
        {"65534", "0", "rc=0 uid=65534,65534,65534 gid=65534"},
        {"0", "65534", "rc=0 uid=0,0,0 gid=0"},                      // a test's own account: nothing changes
        {"65534", "no-such-account-x", "rc=2 uid=0,0,0"},            // ENOENT, and still nothing taken
        {"65534", "--keep-kill", "rc=0 uid=65534,65534,65534 gid=65534"},  // the daemon's way
    };
    for (const Case& c : cases) {
        std::string out = become(c.serviceUser, c.user);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.serviceUser << " " << c.user << ": " << out;
        // Only the daemon's way keeps a capability: CAP_KILL (bit 5), and none to pass on.
        bool keepKill = std::string(c.user) == "--keep-kill";
        if (std::string(c.expected).find("uid=65534") != std::string::npos) {
            EXPECT_NE(out.find(keepKill ? "CapEff:\t0000000000000020" : "CapEff:\t0000000000000000"), std::string::npos)
                << c.user << ": " << out;
        }
        EXPECT_NE(out.find("CapInh:\t0000000000000000"), std::string::npos) << out;
    }
}

// Whoever starts the daemon, with whatever umask, what its services make is
// the service account's and group's only.
TEST(ServiceAccount, TheDaemonsWayGivesTheServicesUmask007) {
    const mode_t before = ::umask(022);
    const std::string own = std::to_string(::geteuid());
    std::string out = become(own, "--keep-kill");  // as a unit started it: under the account already
    EXPECT_NE(out.find("umask=007"), std::string::npos) << out;
    if (::geteuid() == 0) {
        out = become("65534", "--keep-kill");
        EXPECT_NE(out.find("umask=007"), std::string::npos) << out;
    }
    ::umask(before);
}

}  // namespace
