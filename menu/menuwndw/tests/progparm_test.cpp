// The program parameter of the main menu's command line.
#include <gtest/gtest.h>

#include "progparm.h"

namespace {

// Feeds command lines to MenuParseProgramParm and compares the two fields it fills. The last of
// several parameters wins, and a missing part leaves its field empty instead of keeping what the
// buffer held before.
TEST(ProgramParameter, TakesTheProgramAndItsExtraArgumentsInAnyCase) {
    struct Case {
        const char* arguments;
        const char* program;
        const char* extra;
    } cases[] = {
        {"-programparm=(demo,ARG)", "demo", "ARG"},
        {"/PROGRAMPARM=(Demo,-a b)", "Demo", "-a b"},
        {"x /ProgramParm=(gxtclnt,one) y", "gxtclnt", "one"},
        {"/PROGRAMPARM=(first,A) -PROGRAMPARM=(second,B)", "second", "B"},
        {"-PROGRAMPARM=(,ARG)", "", ""},         // no program before the comma
        {"-PROGRAMPARM=(demo,)", "demo", ""},    // nothing between comma and ")"
        {"-PROGRAMPARM=(demo,ARG", "demo", ""},  // no ")"
        {"-PROGRAMPARM=(demo)", "", ""},         // no comma
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char program[64], extra[64];
        MenuParseProgramParm(c.arguments, program, sizeof program, extra, sizeof extra);
        EXPECT_STREQ(program, c.program) << c.arguments;
        EXPECT_STREQ(extra, c.extra) << c.arguments;
    }
}

TEST(ProgramParameter, CutsWhatDoesNotFitItsFields) {
    // Each field keeps one place for the terminating null: five bytes take "long" from "longname"
    // and four take "abc" from "abcdef". The cut program name must not stop the extra argument
    // from being read.
    char program[5], extra[4];
    MenuParseProgramParm("-PROGRAMPARM=(longname,abcdef)", program, sizeof program, extra, sizeof extra);
    EXPECT_STREQ(program, "long");
    EXPECT_STREQ(extra, "abc");
}

}  // namespace
