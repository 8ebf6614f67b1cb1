// The frame of the ZOV operator programs, run by each of the eight programs in
// a running instance: the sign-on under the program's name, window 101 under
// its title, the end when the window closes, the menu items that the rights
// unlock, and a start without a daemon.
#include <cstring>
#include <string>
#include <vector>

#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

const char kEveryRight[] = "hold=801,901,902,1001,1002,1101,1201,1301,1302,1303,1402,1501,1701";

class ZovPrograms : public zovtest::ZovRunning<ZovPrograms> {
public:
    static constexpr const char* kProgram = "slsadmin";

protected:
    static void SetUpTestSuite() {
        std::vector<std::string> names;
        for (const auto& p : zovtest::kPrograms) names.push_back(p.name);
        runSettings = zovtest::kQuickRuns;
        // bkeinmsg lists the queues of its user: one is enough to start.
        startSuite(names, {kEveryRight, "queues=API_IN"});
        if (!failure.empty() || !skip.empty()) return;
        // One secure card reader, which the chip card programs take without
        // asking.
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, "100001", 6);
        std::memcpy(r.rdr_name, "RDRONE  ", 8);
        r.com_port = 1;
        r.line_speed = 9600;
        if (init_use_sql() != 0 || insert_rdr(&r) != 0) fail("the card reader row");
    }
};

TEST_F(ZovPrograms, EachSignsOnShowsWindow101UnderItsTitleAndEndsWhenItCloses) {
    struct Case {
        const char* name;
        const char* task;    // task-window title
        const char* window;  // title of window 101
        int width, height;   // its client area
    };
    const Case cases[] = {
        {"bkeinmsg", "ZIBOL", "Incoming MT960/MT966", 680, 380},
        {"iccsetui", "ICC Sets", "ICC Sets", 740, 380},
        {"iccardui", "ICC Cards", "ICC Cards", 840, 380},
        {"slsadmin", "SLS Administration", "SLS Administration", 620, 380},
        {"stkadmin", "Secure Transmission Key (STK)", "Secure Transmission Key (STK)", 500, 200},
        {"certadmn", "Certificate Handling", "Certificate Handling", 680, 400},
        {"rdradmin", "Card Reader Maintenance", "Card Reader Maintenance", 680, 380},
        {"rsakeygn", "Generate Public Key (RSA)", "Generate Public Key (RSA)", 460, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = running->daemonLog();
        const size_t ufmBefore = ufmRequests().size();
        const std::string picture = shot(std::string(c.name) + "101");
        guitest::GuiRun r = run(c.name, c.name,
                                "expect window 101\nscreenshot 101 \"" + picture + "\"\nclose 101\nexpect end\n");
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find(std::string("task create \"") + c.task + "\""), std::string::npos) << r.transcript;
        EXPECT_NE(r.transcript.find(std::string("window 101 create \"") + c.window + "\""), std::string::npos)
            << r.transcript;
        EXPECT_EQ(zovtest::checkPicture(picture, c.width, c.height), "");
        EXPECT_TRUE(signedOnAndOff(before, c.name)) << running->daemonLog().substr(before.size());
        const std::string requests = ufmRequests().substr(ufmBefore);
        EXPECT_TRUE(guitest::inOrder(requests, {"REQ fkt=2", "REQ fkt=5", "REQ fkt=3"})) << requests;
    }
}

// The rights a user holds decide the menu items of window 101, or whether
// the program starts at all.
TEST_F(ZovPrograms, TheRightsHeldUnlockTheirMenuItems) {
    struct Case {
        const char* program;
        const char* hold;
        std::string script;
    };
    const Case cases[] = {
        {"certadmn", "hold=1302",
         "expect window 101\nexpect menu 101 1004 disabled\nexpect menu 101 1005 disabled\n"
         "expect menu 101 1006 disabled\nexpect menu 101 1007 disabled\nexpect menu 101 1011 disabled\n"
         "expect menu 101 1010 enabled\nclose 101\nexpect end\n"},
        {"certadmn", "hold=1301,1303",
         "expect window 101\nexpect menu 101 1004 enabled\nexpect menu 101 1007 enabled\n"
         "expect menu 101 1010 disabled\nexpect menu 101 1011 enabled\nclose 101\nexpect end\n"},
        {"certadmn", "hold=801", "expect error 4024\nexpect end\n"},
        {"rdradmin", "hold=902",
         "expect window 101\nexpect menu 101 1002 disabled\nexpect menu 101 1004 disabled\n"
         "expect menu 101 1009 disabled\nexpect menu 101 1008 enabled\nclose 101\nexpect end\n"},
        {"rdradmin", "hold=901",
         "expect window 101\nexpect menu 101 1002 enabled\nexpect menu 101 1004 enabled\n"
         "expect menu 101 1009 enabled\nexpect menu 101 1008 disabled\nclose 101\nexpect end\n"},
        {"iccsetui", "hold=1001", "expect window 101\nclose 101\nexpect end\n"},
        {"iccsetui", "hold=1002", "expect window 101\nclose 101\nexpect end\n"},
        {"iccsetui", "hold=1701", "expect error 4024\nexpect end\n"},
        {"bkeinmsg", "hold=1402", "expect error 4024\nexpect end\n"},
        {"bkeinmsg", "hold=1501", "expect window 101\nclose 101\nexpect end\n"},
        {"iccardui", "hold=1001", "expect error 4024\nexpect end\n"},
        {"stkadmin", "hold=1101", "expect error 4024\nexpect end\n"},
        {"rsakeygn", "hold=1201", "expect error 4024\nexpect end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.hold);
        startUfm({c.hold, "queues=API_IN"});
        guitest::GuiRun r = run(c.program, std::string(c.program) + "-rights", c.script);
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        // A refused user is told so, and the program quits with UFM too.
        EXPECT_NE(ufmRequests().find("REQ fkt=3"), std::string::npos) << ufmRequests();
    }
    startUfm({kEveryRight, "queues=API_IN"});
}

// Without a daemon: one box with the daemon API's text, nothing asked of UFM.
TEST(ZovProgramsWithoutADaemon, ShowOneErrorBoxAndEnd) {
    if (!zovtest::skipReason().empty()) GTEST_SKIP() << zovtest::skipReason();
    zibol::test::Instance inst;
    for (const char* name : {"slsadmin", "iccsetui", "rsakeygn"}) {
        SCOPED_TRACE(name);
        const std::string qrx = std::getenv("QRX_PATH");
        guitest::GuiRun r = guitest::runGui(qrx + "/bin/" + name, {}, inst.root(), name,
                                            "expect error 2173\nexpect end\n", {"HELP=" + qrx + "/help"});
        EXPECT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(guitest::countLines(r.transcript, "error "), 1) << r.transcript;
    }
}

}  // namespace
