// Destination and KMA address rules, test and training consistency of a
// relationship, and the key direction of a pre-agreement.
#include "bkutilty/fields.h"

#include <gtest/gtest.h>

#include <string>

// A good address comes back in upper case with '?' written as '*', while a refused one comes back
// as it was. Lengths 8 and 11 pass, but 3 and 9 do not. A location and branch of XXXX leaves the
// bank code in its own case, so "abcdxxxx" gives "abcdXXXX". The KMA rule is stricter: wildcards
// pass within the first four characters but not in the fifth to eighth.
TEST(BkAddress, DestinationAndKmaChecks) {
    struct Case { const char* in; int32_t dest; int32_t kma; const char* out; };
    const Case cases[] = {
        {"abcdefgh", 1, 1, "ABCDEFGH"},
        {"AB?DEFGH", 1, 1, "AB*DEFGH"},   // '?' among the first six becomes '*'
        {"AB1DEFGH", 0, 0, "AB1DEFGH"},   // a digit in the bank code
        {"ABCDXXXX", 1, 1, "ABCDXXXX"},
        {"abcdxxxx", 1, 1, "abcdXXXX"},
        {"ABCDEFGHI", 0, 0, "ABCDEFGHI"}, // 9 characters
        {"ABCD*FGH", 1, 0, "ABCD*FGH"},   // wildcard in the country code
        {"A*CDEFGH", 1, 1, "A*CDEFGH"},   // wildcard in the bank code
        {"ABCDEF?h", 1, 0, "ABCDEF*H"},
        {"abcdefghxyz", 1, 1, "ABCDEFGHXYZ"},
        {"ABCDEFGH-YZ", 0, 0, "ABCDEFGH-YZ"},
        {"ABCDEFGHX*Z", 0, 0, "ABCDEFGHX*Z"},
        {"ABC", 0, 0, "ABC"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::string dest = c.in;
        EXPECT_EQ(fCheckDestAddr(dest.data()), c.dest) << c.in;
        EXPECT_EQ(dest, c.out) << c.in;
        // A second copy is needed because the destination check edits its buffer, and the KMA
        // check must see the raw input.
        std::string kma = c.in;
        EXPECT_EQ(fCheckKMA(kma.data()), c.kma) << c.in;
    }
}

TEST(BkAddress, WildcardsOfCountryAndLocationTakeTheNetworkForm) {
    // Only positions 5, 6 and 8 change; the '*' in the bank code at position 3 stays. The result
    // is 8 although the text has 11 characters.
    std::string address = "AB*D**G*XYZ";
    EXPECT_EQ(fConvAddrZ2S(address.data()), 8);
    EXPECT_EQ(address, "AB*D??G?XYZ");
}

// The eighth character decides, with '0' against anything else, and '*' there conflicts with
// nothing. Codes 5 and 6 are for pairs whose destinations agree with their own KMAs while the two
// sides differ: 5 when only the own side ends in '0', 6 for the reverse. A correspondent of XXXX
// on both texts counts like '0', hence 6. An empty correspondent KMA gives no conflict here.
TEST(BkAddress, TestAndTrainingConflicts) {
    struct Case { const char* ownDest; const char* corrDest; const char* ownKma; const char* corrKma; int32_t rc; };
    const Case cases[] = {
        {"OWNBDEFF", "CORRDEFF", "OWNBDEF0", "CORRDEF0", 1},
        {"OWNBDEF*", "CORRDEF0", "OWNBDEF0", "CORRDEF0", 0},
        {"OWNBDEF0", "CORRDEFF", "OWNBDEFF", "CORRDEFF", 2},
        {"OWNBDEFF", "CORRXXXX", "OWNBDEFF", "CORRDEFF", 3},
        {"OWNBDEFF", "CORRXXXX", "OWNBDEFF", "CORRXXXX", 6},
        {"OWNBDEF0", "CORRDEFF", "OWNBDEF0", "CORRDEF0", 3},
        {"OWNBDEFF", "CORRDEF0", "OWNBDEFF", "CORRDEFF", 4},
        {"OWNBDEF0", "CORRDEFF", "OWNBDEF0", "CORRDEFF", 5},
        {"OWNBDEF0", "CORRDEF0", "OWNBDEF0", "CORRDEF0", 0},
        {"OWNBDEFF", "CORRDEF0", "OWNBDEFF", "CORRDEF0", 6},
        {"OWNBDEFF", "CORRDEFF", "OWNBDEFF", "CORRDEFF", 0},
        {"OWNBDEFF", "CORRDEFF", "OWNBDEFF", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fCheckTTDest(c.ownDest, c.corrDest, c.ownKma, c.corrKma), c.rc)
            << c.ownDest << " " << c.corrDest << " " << c.ownKma << " " << c.corrKma;
    }
}

// The smaller own KMA calls for '2' and the larger for '3'; a wrong one of these is corrected in
// place with code 7. Equal KMAs need '1', and another value is replaced with code 8. A '0' between
// different KMAs is left alone.
TEST(BkAddress, KeyDirectionFollowsTheOrderOfTheKmas) {
    struct Case { const char* own; const char* corr; char in; int32_t rc; char out; };
    const Case cases[] = {
        {"AAAADEFF", "BBBBDEFF", '3', 7, '2'},
        {"AAAADEFF", "BBBBDEFF", '2', 0, '2'},
        {"BBBBDEFF", "AAAADEFF", '2', 7, '3'},
        {"BBBBDEFF", "AAAADEFF", '0', 0, '0'},
        {"AAAADEFF", "AAAADEFF", '0', 8, '1'},
        {"AAAADEFF", "AAAADEFFXXX", '1', 0, '1'},  // the first 8 characters decide
        {"AAAADEFF", "AAAADEFF", '3', 8, '1'},
    };
    for (const Case& c : cases) {
        char direction = c.in;
        EXPECT_EQ(fCheckPreag(c.own, c.corr, &direction), c.rc) << c.own << " " << c.corr << " " << c.in;
        EXPECT_EQ(direction, c.out) << c.own << " " << c.corr << " " << c.in;
    }
}
