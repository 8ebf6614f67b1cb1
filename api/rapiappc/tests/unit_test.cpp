// The parts of rapiappc that need no conversation: the partner name the
// executer gets, and the command line.
#include <gtest/gtest.h>

#include "tpiconv.h"

namespace {

TEST(RapiAppcUnit, PartnerNameIsThePartAfterTheDotOrTheFirstTwelveCharacters) {
    struct Case {
        const char* lu;
        const char* name;
    };
    for (const Case& k : {Case{"NETA.HOSTLU1", "HOSTLU1"}, Case{"HOSTLU1", "HOSTLU1"},
                          Case{"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKL"}, Case{"N.ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
                          Case{"", ""}, Case{"NET.", ""}}) {
        // Twelve characters and the terminator, the size of TsiRecord's partnerName;
        // "N.ABCDEFGHIJKLMNOP" loses "N." first and is then cut to "ABCDEFGHIJKL".
        char out[13];
        TpiPartnerName(k.lu, out);
        EXPECT_STREQ(out, k.name) << k.lu;
    }
}

TEST(RapiAppcUnit, CommandLineNeedsTheTpNameAndTheIpcDirectory) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        // Compared only when the arguments are accepted; the 0 in refused rows is not checked.
        int trace;
    };
    // "TOOLONGTP" has nine characters, one more than tpName[9] can hold beside its terminator. "ts
    // = 9" shows that case and blanks around the sign do not matter and that a level above 3
    // counts as 3.
    const Case cases[] = {
        {{"rapiappc"}, false, 0},
        {{"rapiappc", "QRXRAPI"}, false, 0},
        {{"rapiappc", "TOOLONGTP", "ipc"}, false, 0},
        {{"rapiappc", "QRXRAPI", "ipc"}, true, 0},
        {{"rapiappc", "QRXRAPI", "ipc", "TS=2", "TP=/var/log/x/"}, true, 2},
        {{"rapiappc", "QRXRAPI", "ipc", "ts = 9"}, true, 3},
    };
    for (const Case& k : cases) {
        std::vector<char*> argv;
        for (const std::string& a : k.args) argv.push_back(const_cast<char*>(a.c_str()));
        // A new context for each row, so no trace level or error carries over from the row before.
        TpiContext c;
        // The refusal text is expected on stdout; the capture ends before the checks, so that
        // their own failure messages are not swallowed.
        testing::internal::CaptureStdout();
        const bool ok = TpiArguments(c, static_cast<int>(argv.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, k.ok) << k.args.size();
        if (!ok) {
            EXPECT_NE(out.find("QRXTPI is started with invalid arguments"), std::string::npos);
            EXPECT_EQ(c.error.rc, 8);
            EXPECT_EQ(c.error.rs, 10);
        } else {
            EXPECT_EQ(c.trace, k.trace);
        }
    }
}

}  // namespace
