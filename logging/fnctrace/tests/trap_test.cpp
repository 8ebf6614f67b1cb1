// The function trace in the trap file of a crashing process: the trap handler
// finds this library's dump entry and the report lists the active functions of
// every thread, newest first.
#include <sys/wait.h>

#include <regex>
#include <string>

#include <fstream>
#include <sstream>

#include "testsupport/child.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

TEST(FuncTraceInTrapFile, ACrashListsTheActiveFunctionsOfAllThreadsNewestFirst) {
    zibol::test::Instance inst;
    zibol::test::Child child(zibol::test::helperPath("fnccrash"), {});
    int status = 0;
    ASSERT_TRUE(child.wait(std::chrono::seconds(30), &status));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::ifstream in(inst.logDir() + "/qrxtrap.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string report = text.str();
    std::string entry = R"(COMPONENT\[([A-Z ]{5})\] TID\[\d+\] NL\[(\d)\] FUNCTION\[(\w+)\] SOURCE\[fnccrash.cpp\] LINE\[\d+\] at: \d\d:\d\d:\d\d:\d\d\d\r\n)";
    std::regex block("--------Start Dumping Function Trace Entries after ERROR at Date/Time: "
                     R"(\d\d\.\d\d\.\d\d/\d\d:\d\d:\d\d\r\n)" +
                     entry + entry + entry +
                     "--------Finish Dumping Function Trace Entries after ERROR-------------\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, block)) << report;
    EXPECT_EQ(m[3], "crashingFunction");
    EXPECT_EQ(m[2], "3");
    EXPECT_EQ(m[6], "mainFunction");
    EXPECT_EQ(m[9], "otherThreadFn");
    EXPECT_EQ(m[7], "ZUSYS");
}
