// The -c values and the log text of a moved file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "custcomn/custcomn.h"

namespace {

TEST(CustComponentMask, OptionValuesAddUpAndMaskOutUnknownBits) {
    struct Case {
        std::initializer_list<const char*> values;
        bool parsed;
        bool accepted;
        CustComponentMask effective;
    } cases[] = {
        {{"1"}, true, true, 1},     {{"5"}, true, true, 1},     {{"257"}, true, true, 1},
        {{"1", "2"}, true, true, 3}, {{"4"}, true, false, 0},   {{"260"}, true, false, 0},
        {{"128"}, true, false, 128}, {{"0"}, true, false, 0},   {{"2x"}, false, false, 0},
        {{""}, false, false, 0},     {{"127"}, true, true, 123}, {{"65537"}, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.values.begin());
        CustComponentMask mask = 0;
        bool parsed = true;
        for (const char* v : c.values) parsed = CustAddComponentOption(v, &mask) && parsed;
        EXPECT_EQ(parsed, c.parsed);
        if (!parsed) continue;
        EXPECT_EQ(CustMaskAccepted(mask), c.accepted);
        EXPECT_EQ(CustEffectiveMask(mask), c.effective);
    }
}

class CustLogText : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/custcomnXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(CustLogText, CountsLineFeedsAndBytes) {
    std::string path = dir + "/cust.ROU";
    std::ofstream(path, std::ios::binary) << "a\r\nbb\nccc";
    char text[241];
    BuildCustLogText("custimpt", "Routing", text, path.c_str(), 241);
    EXPECT_EQ(std::string(text), "IMPORTED file: " + path + " Data : Routing Lines :        2 Characters :        9");
    BuildCustLogText("custexpt", "Routing", text, path.c_str(), 241);
    EXPECT_EQ(std::string(text).rfind("EXPORTED file: ", 0), 0u);
    BuildCustLogText("custimpt", "Alarms", text, (dir + "/missing").c_str(), 241);
    EXPECT_NE(std::string(text).find(" Data : Alarms Lines :        0 Characters :        0"), std::string::npos);
}

TEST_F(CustLogText, ALongFileNameIsCutFromItsLeft) {
    std::string name = dir + "/" + std::string(300, 'n') + "END";
    char text[241];
    BuildCustLogText("custimpt", "Automatic_Print", text, name.c_str(), 241);
    std::string t = text;
    EXPECT_EQ(t.size(), 240u);
    EXPECT_EQ(t.rfind("IMPORTED file: nnn", 0), 0u) << t;
    EXPECT_NE(t.find("nEND Data : Automatic_Print Lines :        0 Characters :        0"), std::string::npos) << t;
}

}  // namespace
