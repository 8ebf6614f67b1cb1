// The option parser of the file rights tools on the tables of the tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rightsopt/rightsopt.h"

namespace {

// Feeds argument lists to the option parser on the tables of the four tools and checks return
// value, stored values, given marks and printed text. The parse helper selects a table, builds an
// argv and captures standard output; the tests then read the values with GetCmdOption, which still
// uses that table, so each test keeps it alive until its last read.
struct Parsed {
    int ok = 0;
    std::string printed;
};

// The list is taken by value because the tool name is put in front and the parser wants writable
// strings. The pointers are collected after that insertion, which may move the strings. The
// closing null pointer is not counted in argc, as in main.
Parsed parse(std::vector<CmdOption>* table, std::vector<std::string> args) {
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    UseCmdOptions(table);
    testing::internal::CaptureStdout();
    Parsed p;
    p.ok = ParseCmdLine(static_cast<int>(args.size()), argv.data());
    p.printed = testing::internal::GetCapturedStdout();
    return p;
}

// These follow the order of RightstlOptions; a change of that order must be made here too.
enum { RSTL_F, RSTL_G, RSTL_R, RSTL_T, RSTL_O };

struct Case {
    const char* name;
    std::vector<std::string> args;
    int position;
    const char* value;
};

TEST(RightsOptions, ValuesOfTheRightsToolsTable) {
    const Case cases[] = {
        {"path in the same argument", {"-f/data/x"}, RSTL_F, "/data/x"},
        {"a slash begins a path, not an option", {"-f", "/data/x"}, RSTL_F, "/data/x"},
        {"an option letter at the start is a continuation", {"-f", "Gx"}, RSTL_F, "Gx"},
        {"file parts joined with a blank", {"-fa", "b"}, RSTL_F, "a b"},
        {"kind digits joined without separator", {"-t", "1", "2"}, RSTL_T, "12"},
        {"fixed text after the letter", {"-o+"}, RSTL_O, "O"},
        {"fixed text whatever follows", {"-ox"}, RSTL_O, "O"},
        {"fixed text stays on a continuation", {"-o", "zz"}, RSTL_O, "O"},
        {"rights upper-cased", {"-rrw"}, RSTL_R, "RW"},
        {"a repeated letter appends without separator", {"-ra", "-rb"}, RSTL_R, "AB"},
        {"first argument without a dash is an option", {"fC"}, RSTL_F, "C"},
        {"an argument of dashes alone is ignored", {"-", "--", "-fx"}, RSTL_F, "x"},
        {"letters in any case", {"-Gsomeone"}, RSTL_G, "someone"},
        {"an option not given is empty", {"-fx"}, RSTL_G, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so no given mark carries over.
        std::vector<CmdOption> table = RightstlOptions();
        const Parsed p = parse(&table, c.args);
        ASSERT_EQ(p.ok, 1);
        EXPECT_EQ(GetCmdOption(static_cast<uint32_t>(c.position)), c.value);
        EXPECT_EQ(p.printed, "");
    }
}

TEST(RightsOptions, UnknownLettersAndArgumentsBeforeAnOptionFailTheParse) {
    // "-x" fails even after "-fa": the dash stops it from being a continuation. "/data/x" fails
    // because no option precedes it to take it as a value.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-x"}, {"x"}, {"/data/x"}, {"-fa", "-x"}, {"--help"}}) {
        std::vector<CmdOption> table = RightstlOptions();
        EXPECT_EQ(parse(&table, args).ok, 0) << args[0];
    }
}

TEST(RightsOptions, GivenMarksAndTheTableEdges) {
    std::vector<CmdOption> table = RightstlOptions();
    ASSERT_EQ(parse(&table, {"-i", "-fx"}).ok, 1);
    // Position 8 has a mark but an empty value; the mark alone tells "-i" from an option that was
    // left out.
    EXPECT_EQ(table[8].given & 1, 1);   // I given without value
    EXPECT_EQ(table[RSTL_G].given & 1, 0);
    EXPECT_EQ(GetCmdOption(8), "");
    EXPECT_EQ(GetCmdOption(99), "");
    EXPECT_EQ(FindCmdOption('z'), 0xFFFFu);
    EXPECT_EQ(FindCmdOption('u'), 9u);
}

TEST(RightsOptions, AnOverlongValueIsCutWithOneLineAndTheParseGoesOn) {
    std::vector<CmdOption> table = RightstlOptions();
    const Parsed p = parse(&table, {"-g" + std::string(120, 'a'), "-rR"});
    ASSERT_EQ(p.ok, 1);
    // The area of G holds 100 bytes, one of them the closing zero, so 99 of the 120 letters stay
    // and R, whose area comes next, is intact.
    EXPECT_EQ(GetCmdOption(RSTL_G), std::string(99, 'a'));
    EXPECT_EQ(GetCmdOption(RSTL_R), "R");
    EXPECT_EQ(p.printed, "\nCommand line argument G memory overrun!");
}

TEST(RightsOptions, TheGroupToolJoinsItsNamesWithByteFF) {
    std::vector<CmdOption> table = GrouptolOptions();
    ASSERT_EQ(parse(&table, {"-gAdmins", "Local users", "-uu1", "u2", "-c"}).ok, 1);
    // The hex escape ends at "L" because that is no hex digit; a name beginning with a to f would
    // need a split literal.
    EXPECT_EQ(GetCmdOption(0), "Admins\xFFLocal users");
    EXPECT_EQ(GetCmdOption(3), "u1\xFFu2");
    EXPECT_EQ(GetCmdOption(1), "+");
}

TEST(RightsOptions, TheFileSystemToolTakesItsPathAndDisplay) {
    std::vector<CmdOption> table = FstypchkOptions();
    ASSERT_EQ(parse(&table, {"-F", "/tmp/x", "-D-"}).ok, 1);
    EXPECT_EQ(GetCmdOption(0), "/tmp/x");
    EXPECT_EQ(GetCmdOption(1), "-");
    std::vector<CmdOption> check = RightchkOptions();
    // This parse selects another table and refills the shared buffer, so the values of the first
    // had to be checked before it.
    ASSERT_EQ(parse(&check, {"-o", "-rrx"}).ok, 1);
    EXPECT_EQ(GetCmdOption(4), "O");
    EXPECT_EQ(GetCmdOption(2), "RX");
}

}  // namespace
