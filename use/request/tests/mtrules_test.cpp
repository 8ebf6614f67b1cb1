// The tests' checker of the FIN block and field rules on its own: the forms a
// parser of the network takes pass, and each fault that a parser refuses or
// misreads is named.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/mtcheck.h"

namespace {

using zibol::test::mt::check;
using zibol::test::mt::problems;

// Runs the tests' own message checker on complete texts, so that other tests can rely on its
// verdict. problems() returns an empty string for a text without faults and otherwise a
// description of what it found. This head supplies a correct block 1 and block 2, so a case built
// on it can go wrong only in what follows.
const std::string kHead = "{1:F01BANKDEFFAXXX0000000000}{2:I999CORRUS33XXXXN}";

// The texts cover different shapes: block 4 may hold fields ended by CR LF and "-}", or tags in
// braces without that ending, and the L02 message has a basic header without the ten trailing
// digits.
TEST(MtRules, TheFormsOfTheNetworkPass) {
    const std::string good[] = {
        kHead + "{4:\r\n:20:REF1\r\n:79:A LINE\r\nANOTHER LINE\r\n-}",
        kHead + "{4:\r\n:20:REF1\r\n:79:TEXT\r\n-}{5:{CHK:0123456789AB}{TNG:}}",
        "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:REF1\r\n:23B:CRED\r\n:32A:261217EUR500,00\r\n"
        ":50K:/12345678\r\nORDERING CUSTOMER\r\n:59:/87654321\r\nBENEFICIARY\r\n:71A:SHA\r\n-}",
        "{1:A01BANKDEFFAXXX0000000000}{2:I090SWHQBECAACKC}{4:{311:/BLACKLIST SCR REQUEST/\r\n.\r\n}}",
        "{1:F21BANKDEFFAXXX0012000001}{4:{177:2612171200}{451:0}}",
        "{1:L02BANKDEFFAXXX}{4:{501:ABCD}{110:001}}",
        "{1:F01BANKDEFFAXXX0012000001}{2:O9991200261217CORRUS33AXXX00421234562612171201N}{4:\r\n:20:R\r\n:79:X\r\n-}",
    };
    for (const std::string& t : good) EXPECT_EQ(problems(t), "");
}

// The numbers in the descriptions come from the texts. A basic header of 3 + 12 + 10 characters
// has length 25; with only 8 digits it has 23. A line of 51 characters in field 79 is one more
// than the 50 that the field allows.
TEST(MtRules, EachFaultIsNamed) {
    const struct {
        std::string text;
        const char* problem;
    } bad[] = {
        {kHead + "{4:\r\n:20:REF1\r\n:79:THE KEY IS NOT VALID:91E:CSM(MCL/ESM ERF/E)\r\n-}", "a tag inside a line"},
        {kHead + "{4:\r\n:20:REF1\r\n:79:" + std::string(51, 'L') + "\r\n-}", ":79: has a line of 51"},
        {kHead + "{4:\r\n:20:REF1\r\n{604:TEMPLATE}}", "text block without its CR LF -} end"},
        {kHead + "{4:\r\n:20:REF1\r\n{604:TEMPLATE}\r\n-}", "a brace inside the text block"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I999READERA XXXXN}{4:\r\n:20:R\r\n:79:X\r\n-}", "input application header"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:REF1\r\n:32A:261217EUR500,00\r\n-}",
         "MT 103 without its field 23B"},
        {"{1:F01BANKDEFFAXXX00000000}{2:I999CORRUS33XXXXN}{4:\r\n:20:R\r\n:79:X\r\n-}", "basic header of length 23"},
        {"{2:I999CORRUS33XXXXN}{1:F01BANKDEFFAXXX0000000000}{4:\r\n:20:R\r\n:79:X\r\n-}", "block 1 out of order"},
        {kHead + "{4:\r\n:20:R\r\n:79:X\r\n-}{5:{CHK:12345}}", "CHK trailer"},
        {kHead + "{4:\r\n:20:R\r\n:79:X_Y\r\n-}", "character outside the x set"},
        {kHead + "{4:\r\n:20:R\r\n:79:X\r\n-}garbage", "text outside a block"},
        {kHead + "{4:{20:R}{ABC:X}}", "tag ABC in block 4"},
    };
    for (const auto& b : bad) {
        const std::string p = problems(b.text);
        // The description is searched for and not compared as a whole, because one text may give
        // more than one problem.
        EXPECT_NE(p.find(b.problem), std::string::npos) << "want \"" << b.problem << "\" in: " << p;
    }
}

}  // namespace
