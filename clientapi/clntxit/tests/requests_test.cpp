// The request forms of the client user exits and the pieces of their
// answers: lines of 35, the name block and the BIC prefix pattern.
#include <gtest/gtest.h>

#include "clntxit/requests.h"

namespace {

using clntxit::Check;

// Checks which requests each list and get form accepts and where the code is cut. The forms must
// exclude each other: the plain list is refused with a trailing ":CODE:", and the list by code is
// refused without it. An empty code is accepted, null is not.
TEST(ClntxitRequests, Forms) {
    std::string code;
    EXPECT_TRUE(clntxit::currencyRequest(":REQTYP:LIST"));
    for (const char* bad : {":REQTYP:LISTX", ":REQTYP:LIST:CODE:", " :REQTYP:LIST", ":REQTYP:LIS", ""})
        EXPECT_FALSE(clntxit::currencyRequest(bad)) << bad;
    EXPECT_FALSE(clntxit::currencyRequest(nullptr));
    ASSERT_TRUE(clntxit::listRequest(":REQTYP:LIST:CODE:BANKBEBBAXXXXX", &code));
    EXPECT_EQ(code, "BANKBEBBAXX") << "cut to 11";
    ASSERT_TRUE(clntxit::listRequest(":REQTYP:LIST:CODE:", &code));
    EXPECT_EQ(code, "");
    EXPECT_FALSE(clntxit::listRequest(":REQTYP:LIST", &code));
    EXPECT_FALSE(clntxit::listRequest(nullptr, &code));
    ASSERT_TRUE(clntxit::getRequest(":REQTYP:GET:CODE:BANKBEBBAXXXYZ", &code));
    EXPECT_EQ(code, "BANKBEBBAXXXY") << "cut to 13";
    EXPECT_FALSE(clntxit::getRequest(":REQTYP:GET:", &code));
}

TEST(ClntxitRequests, CheckRequest) {
    std::string home, corr;
    // Text after the second value is ignored once a ':' ends it.
    EXPECT_EQ(clntxit::checkRequest(":REQTYP:CHECK:HOMELT:BANKBEBBAXXX:CORRLT:BANKDEFFXXXX:REST", &home, &corr),
              Check::Ok);
    EXPECT_EQ(home, "BANKBEBBAXXX");
    EXPECT_EQ(corr, "BANKDEFFXXXX");
    // The home value has 15 characters; the correspondent is still found, which shows that parsing
    // resumes at the colon and not after the twelfth character.
    EXPECT_EQ(clntxit::checkRequest(":REQTYP:CHECK:HOMELT:BANKBEBBAXXXXXXX:CORRLT:AB", &home, &corr), Check::Ok);
    EXPECT_EQ(home, "BANKBEBBAXXX") << "only 12 count";
    EXPECT_EQ(corr, "AB");
    // The order of the two labels is fixed, and both are required.
    EXPECT_EQ(clntxit::checkRequest(":REQTYP:CHECK:CORRLT:A:HOMELT:B", &home, &corr), Check::BadForm);
    EXPECT_EQ(clntxit::checkRequest(":REQTYP:CHECK:HOMELT:A", &home, &corr), Check::BadForm);
    // The type prefix matches, so this counts as a malformed check and not as another type.
    EXPECT_EQ(clntxit::checkRequest(":REQTYP:CHECKX", &home, &corr), Check::BadForm);
    EXPECT_EQ(clntxit::checkRequest(":REQTYP:LIST", &home, &corr), Check::NotCheck);
    EXPECT_EQ(clntxit::checkRequest(nullptr, &home, &corr), Check::NotCheck);
}

TEST(ClntxitRequests, LinesOf35) {
    const std::string a(35, 'a'), b(35, 'b'), c(35, 'c');
    EXPECT_EQ(clntxit::linesOf35("short", 3), "short");
    // Exactly one full line: no CR LF may follow it.
    EXPECT_EQ(clntxit::linesOf35(a, 3), a);
    EXPECT_EQ(clntxit::linesOf35(a + b + c, 3), a + "\r\n" + b + "\r\n" + c);
    // 72 characters in two lines: the second is 37 long, so nothing is lost at the limit.
    EXPECT_EQ(clntxit::linesOf35(a + b + "xy", 2), a + "\r\n" + b + "xy") << "the last line takes the rest";
    EXPECT_EQ(clntxit::linesOf35("", 2), "");
}

TEST(ClntxitRequests, NameBlock) {
    // Each piece is padded to 35 characters (8 + 27, and 14 + 21 for the third), so every name
    // starts on its own line. The outer blanks of the third check the trimming.
    const std::string name = std::string("NAME ONE") + std::string(27, ' ') + "NAME TWO" + std::string(27, ' ') +
                             "  NAME THREE  " + std::string(21, ' ');
    const std::string branch = std::string("BRANCH ONE") + std::string(25, ' ') + "BRANCH TWO";
    // Three names, a city and two branch lines make six, so the third name and the second branch
    // line are dropped.
    EXPECT_EQ(clntxit::nameBlock(name, "BRUSSELS", true, branch),
              "NAME ONE\r\nNAME TWO\r\nBRUSSELS\r\nBRANCH ONE");
    // Without a city there are still five lines; the third name takes the city's place.
    EXPECT_EQ(clntxit::nameBlock(name, "", false, branch), "NAME ONE\r\nNAME TWO\r\nNAME THREE\r\nBRANCH ONE");
    EXPECT_EQ(clntxit::nameBlock("BANK", "CITY", true, "BRANCH"), "BANK\r\nCITY\r\nBRANCH") << "four or fewer: all";
    // Blank name lines and a blank city count as absent even with hasCity true, which leaves an
    // empty block.
    EXPECT_EQ(clntxit::nameBlock(std::string(40, ' '), "  ", true, ""), "");
}

TEST(ClntxitRequests, PrefixPatternEscapes) {
    EXPECT_EQ(clntxit::prefixPattern("BANK"), "BANK%");
    // Quotes and dashes pass unchanged, since the pattern is bound and only the LIKE characters
    // need escaping.
    EXPECT_EQ(clntxit::prefixPattern("AB%' --"), "AB!%' --%");
    EXPECT_EQ(clntxit::prefixPattern("a_b!c"), "a!_b!!c%");
    // An empty prefix selects all rows.
    EXPECT_EQ(clntxit::prefixPattern(""), "%");
}

}  // namespace
