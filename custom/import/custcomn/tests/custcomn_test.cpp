// The -c values, the command line and the log text of a moved file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "custcomn/custcomn.h"

namespace {

// Checks the -c arithmetic, the parsing of a command line, the usage text and the log text of a
// file, mostly by exact comparison. The command line tests go through parse, which builds an
// argument vector, captures both output streams and returns them with the verdict and the options.
// Two fixed command lines, one with -t and one without, take the parser and the usage through both
// forms. The log text tests work on files in a directory that their fixture makes and removes for
// each test.
TEST(CustComponentMask, OptionValuesAddUpAndMaskOutUnknownBits) {
    // Unknown bits drop out of the effective mask: 127 without the bit of 4 is 123, and 260 (256 +
    // 4) leaves 0 and is refused. 128 stays in the effective mask and is refused all the same.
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
        // The call stands before "&& parsed", so later values are still added after one has
        // failed.
        for (const char* v : c.values) parsed = CustAddComponentOption(v, &mask) && parsed;
        EXPECT_EQ(parsed, c.parsed);
        // The last two columns of a case that does not parse are not looked at.
        if (!parsed) continue;
        EXPECT_EQ(CustMaskAccepted(mask), c.accepted);
        EXPECT_EQ(CustEffectiveMask(mask), c.effective);
    }
}

// A command line of each kind: one with -t, one without.
const CustCommandLine kWithTest = {"withtest", 5, "ASCII file read", "read", "   Missing component\n",
                                   "     -t           Test only\n\n"};
// The null pointer takes -t out of both the option string and the usage. The limit of 5 characters
// for the file name is the same in both lines.
const CustCommandLine kWithoutTest = {"notest", 5, "ASCII file written", "written", "   No component\n", nullptr};

struct Parsed {
    bool accepted;
    CustOptions options;
    std::string out, err;
};

// Takes the arguments by value, because the parser wants writable character pointers and the
// program name is put in front.
Parsed parse(const CustCommandLine& line, std::vector<std::string> args) {
    args.insert(args.begin(), line.program);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not grow or change from here
    // until the parser is done.
    for (std::string& a : args) argv.push_back(a.data());
    // Ends the vector with a null pointer as main's argv does; it is not part of the count, which
    // comes from args.
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.accepted = CustParseOptions(line, static_cast<int>(args.size()), argv.data(), &p.options);
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(CustCommandLine, AcceptsOneFittingFileAndAValidLastComponentInAnyOrder) {
    // The refused cases cover a name one character too long, a second -f, a missing -f, a last -c
    // that is not a number, a mask of unknown bits only, and -t where it is no option.
    struct Case {
        const CustCommandLine* line;
        std::vector<std::string> args;
        bool accepted;
        CustComponentMask mask;
        bool testMode;
    } cases[] = {
        {&kWithTest, {"-f", "12345", "-c", "1"}, true, 1, false},
        {&kWithTest, {"-c", "2", "-t", "-f", "12345", "-c", "1"}, true, 3, true},
        {&kWithTest, {"-f", "123456", "-c", "1"}, false, 0, false},
        {&kWithTest, {"-f", "a", "-f", "b", "-c", "1"}, false, 0, false},
        {&kWithTest, {"-c", "1"}, false, 0, false},
        {&kWithTest, {"-f", "12345", "-c", "x", "-c", "1"}, true, 1, false},
        {&kWithTest, {"-f", "12345", "-c", "1", "-c", "x"}, false, 0, false},
        {&kWithTest, {"-f", "12345", "-c", "4"}, false, 0, false},
        {&kWithoutTest, {"-f", "12345", "-c", "1"}, true, 1, false},
        {&kWithoutTest, {"-f", "12345", "-c", "1", "-t"}, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.line->program);
        Parsed p = parse(*c.line, c.args);
        EXPECT_EQ(p.accepted, c.accepted);
        // A refused line may leave the options half filled, so they are compared for accepted ones
        // only.
        if (!p.accepted) continue;
        // All accepted cases use this name; its 5 characters are exactly the limit.
        EXPECT_EQ(p.options.file, "12345");
        EXPECT_EQ(p.options.mask, c.mask);
        EXPECT_EQ(p.options.testMode, c.testMode);
    }
}

// Missing values are reported on stdout, unknown options and stray arguments on stderr, so each
// check looks at its own stream.
TEST(CustCommandLine, AMissingValueAndAnUnknownOptionEachSayWhat) {
    Parsed p = parse(kWithTest, {"-f", "cust", "-c"});
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.out, "   Error in parameter -c\n   Missing component\n");
    p = parse(kWithoutTest, {"-c", "1", "-f"});
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.out, "   Error in parameter -f\n   Missing file name\n");
    p = parse(kWithoutTest, {"-f", "cust", "-c", "1", "-t"});
    EXPECT_EQ(p.err, "notest: unknown option \"-t\"\n");
    // Two bad arguments, one line: after "--long" the parser has failed, and "-x" adds nothing.
    p = parse(kWithTest, {"-f", "cust", "-c", "1", "--long", "-x"});
    EXPECT_EQ(p.err, "withtest: unknown option \"--long\"\n");
    p = parse(kWithTest, {"-f", "cust", "-c", "1", "left"});
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.err, "withtest: unknown argument \"left\"\n");
}

TEST(CustCommandLine, TheUsageShowsTestModeOnlyWhereItIsAnOption) {
    // Repeated here because the program's copy is local to its source file. The comparison is
    // exact, so the blanks at the line ends count.
    const std::string components =
        "                  Specify one of the following values\n"
        "                  (or any sum of them):\n"
        "                   1  for Routing (Names and Conditions)\n"
        "                   2  for ZIBOL Link        \n"
        "                   8  for SWIFT ZOV         \n"
        "                  16  for Automatic Print   \n"
        "                  32  for Alarm Maintenance \n"
        "                  64  for User Rights       \n";
    testing::internal::CaptureStdout();
    CustPrintUsage(kWithTest, stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n   Usage:\n     withtest  -f <file>  -c <component>  [-t]\n\n   Option Parameters:\n"
              "     <file>       ASCII file read\n                  (with or without path).\n"
              "     <component>  ZIBOL component(s) to be read.\n" +
                  components + "     -t           Test only\n\n");
    // The refusal prints the same usage as the direct call but on stderr, and here without the two
    // -t parts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CustRefuseCommandLine(kWithoutTest), CUST_EXIT_USAGE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n   Usage:\n     notest  -f <file>  -c <component>\n\n   Option Parameters:\n"
              "     <file>       ASCII file written\n                  (with or without path).\n"
              "     <component>  ZIBOL component(s) to be written.\n" +
                  components);
}

class CustLogText : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so this has to be an array and
        // not a literal.
        char pattern[] = "/tmp/custcomnXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(CustLogText, CountsLineFeedsAndBytes) {
    std::string path = dir + "/cust.ROU";
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before they are counted. There are three groups of 3 bytes and two line feeds.
    std::ofstream(path, std::ios::binary) << "a\r\nbb\nccc";
    char text[241];
    BuildCustLogText("custimpt", "Routing", text, path.c_str(), 241);
    EXPECT_EQ(std::string(text), "IMPORTED file: " + path + " Data : Routing Lines :        2 Characters :        9");
    BuildCustLogText("custexpt", "Routing", text, path.c_str(), 241);
    EXPECT_EQ(std::string(text).rfind("EXPORTED file: ", 0), 0u);
    // A missing file still gets a log text, with both counts at 0.
    BuildCustLogText("custimpt", "Alarms", text, (dir + "/missing").c_str(), 241);
    EXPECT_NE(std::string(text).find(" Data : Alarms Lines :        0 Characters :        0"), std::string::npos);
}

TEST_F(CustLogText, ALongFileNameIsCutFromItsLeft) {
    std::string name = dir + "/" + std::string(300, 'n') + "END";
    char text[241];
    BuildCustLogText("custimpt", "Automatic_Print", text, name.c_str(), 241);
    std::string t = text;
    // 240 characters and the terminator fill the buffer. Of the name, 163 characters are left, 160
    // times "n" and "END", so the directory is gone altogether.
    EXPECT_EQ(t.size(), 240u);
    EXPECT_EQ(t.rfind("IMPORTED file: nnn", 0), 0u) << t;
    EXPECT_NE(t.find("nEND Data : Automatic_Print Lines :        0 Characters :        0"), std::string::npos) << t;
}

}  // namespace
