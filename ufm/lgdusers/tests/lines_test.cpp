// The display lines of the logged-on users program: the display address by
// logon kind with the reverse names of the test's own hosts file (through
// nss_wrapper), the list line and the steps of the refresh interval.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lgdlines.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

TEST(LoggedOnUsersInterval, ScrollBarStepsAsTheTableSays) {
    struct Case {
        long from;
        bool up;
        long to;
    };
    const Case cases[] = {
        {59, true, 60}, {60, true, 70}, {65, true, 70}, {0, true, 1}, {985, true, 990}, {990, true, 0},
        {0, false, 990}, {61, false, 50}, {60, false, 59}, {70, false, 60}, {1, false, 0}, {990, false, 980},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.up ? IncrementInterval(c.from) : DecrementInterval(c.from), c.to) << c.from << (c.up ? " up" : " down");
}

TEST(LoggedOnUsersLine, FormatsTheFieldsAndMarksTheOwnUser) {
    LGDDisplayLine line{};
    std::snprintf(line.user, sizeof line.user, "anna");
    std::snprintf(line.name, sizeof line.name, "Anna Analyst");
    std::string address = "annahost";
    address.resize(LGD_ADDRESS_WIDTH, ' ');
    std::memcpy(line.address, address.data(), LGD_ADDRESS_WIDTH);
    line.kind = 1;
    EXPECT_EQ(LgdListLine(line, false), " anna        Anna Analyst               annahost        Client         ");
    line.kind = 4;
    EXPECT_EQ(LgdListLine(line, true), " *anna       Anna Analyst               annahost        Local          ");
    line.kind = 5;
    EXPECT_EQ(LgdListLine(line, false).substr(56), "Terminal Srv.  ");
    line.kind = 0;
    EXPECT_EQ(LgdListLine(line, false).substr(56), std::string(15, ' '));
}

class LoggedOnUsersAddress : public zibol::test::InstanceTest {};

TEST_F(LoggedOnUsersAddress, ByLogonKindWithReverseNamesCutAtTheFirstDot) {
    if (access(kNssWrapper, R_OK) != 0) GTEST_SKIP() << "nss_wrapper is missing";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
    const std::string hosts = inst.root() + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 annahost.example.test annahost\n"
                            "10.1.2.3 plainhost\n"
                            "10.4.4.4 averyveryveryverylonghostnamewithoutanydots\n";
    struct Case {
        std::string kind, host, shown;
        int lineKind;
    };
    const std::vector<Case> cases = {
        {"1", "127.0.0.1", "annahost", 1},
        {"1", "10.1.2.3", "plainhost", 1},
        {"1", "10.9.9.9", "unknown", 1},       // no reverse name
        {"1", "1.2.3.999", "unknown", 1},      // no valid address
        {"1", "nodots", "nodots", 1},          // no address at all: as it is
        {"1", "10.4.4.4", "averyveryveryverylonghostnamewith", 1},
        {"4", "host:0", "host", 4},
        {"4", "ws.example.test", "ws.example.test", 4},
        {"5", "tsrv:3", "tsrv", 5},
        {"5", "", "", 5},
        {"3", "tool", " ? ", 0},
        {"7", "x", " ? ", 0},
    };
    std::vector<std::string> args;
    for (const Case& c : cases) args.insert(args.end(), {c.kind, c.host});
    zibol::test::Child helper(zibol::test::helperPath("lgd_address"), args,
                              {std::string("LD_PRELOAD=") + kNssWrapper, "NSS_WRAPPER_HOSTS=" + hosts,
                               "NSS_WRAPPER_PASSWD=/etc/passwd", "NSS_WRAPPER_GROUP=/etc/group"});
    int status = -1;
    ASSERT_TRUE(helper.wait(30s, &status));
    std::string expected;
    for (const Case& c : cases) {
        std::string shown = c.shown;
        shown.resize(LGD_ADDRESS_WIDTH, ' ');
        expected += "[" + shown + "] kind=" + std::to_string(c.lineKind) + "\n";
    }
    EXPECT_EQ(helper.output(), expected);
}

}  // namespace
