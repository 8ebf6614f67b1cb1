// The inner steps of the client message API: the UFM reason mapping of every
// kind of call, the length check of text arguments, the requester name and
// the DISPLAY value that a sign-on address gives.
#include <gtest/gtest.h>

#include <string>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"

// Checks the small helpers that the message API calls rest on, mostly by running a table of inputs
// through one function and comparing the result. The helpers keep no state between calls here, so
// rows and tests can be added or reordered freely. The reason mapping gives two results, a return
// code and a message number through a pointer, and both are checked for the three kinds of call.
// The text check and the DISPLAY helper are tried on both sides of their limits, where an
// off-by-one would show.
TEST(McaReasonMapping, EveryRowForEveryKind) {
    struct Row {
        int32_t reason;
        int32_t code[3];  // sign-off, sign-on, password change
        int32_t message[3];
    };
    // Most reasons map alike for all three kinds. Two do not: -406 gives 113/5612 at sign-on only,
    // and -419 gives 107/5606 at password change only. The rows -1 and 0 get the general pair
    // 9999/5000, while -426 and -427 share the 9999 but keep their own message numbers.
    const Row rows[] = {
        {-405, {101, 101, 101}, {5601, 5601, 5601}}, {-214, {101, 101, 101}, {5601, 5601, 5601}},
        {-216, {101, 101, 101}, {5601, 5601, 5601}}, {-408, {103, 103, 103}, {5602, 5602, 5602}},
        {-412, {103, 103, 103}, {5602, 5602, 5602}}, {-413, {103, 103, 103}, {5602, 5602, 5602}},
        {-409, {104, 104, 104}, {5603, 5603, 5603}}, {-407, {105, 105, 105}, {5604, 5604, 5604}},
        {-415, {106, 106, 106}, {5605, 5605, 5605}}, {-425, {106, 106, 106}, {5605, 5605, 5605}},
        {-406, {106, 113, 106}, {5605, 5612, 5605}}, {-419, {106, 106, 107}, {5605, 5605, 5606}},
        {-411, {108, 108, 108}, {5607, 5607, 5607}}, {-420, {109, 109, 109}, {5608, 5608, 5608}},
        {-421, {110, 110, 110}, {5609, 5609, 5609}}, {-422, {111, 111, 111}, {5610, 5610, 5610}},
        {-423, {112, 112, 112}, {5611, 5611, 5611}}, {-426, {9999, 9999, 9999}, {5616, 5616, 5616}},
        {-427, {9999, 9999, 9999}, {5617, 5617, 5617}}, {-1, {9999, 9999, 9999}, {5000, 5000, 5000}},
        {0, {9999, 9999, 9999}, {5000, 5000, 5000}},
    };
    for (const Row& row : rows) {
        for (int32_t kind : {MCA_KIND_SIGNOFF, MCA_KIND_SIGNON, MCA_KIND_PASSWORD}) {
            // No row expects -1, so a mapping that returns a code without setting the message
            // fails.
            int32_t message = -1;
            // The kind is used as the array index, so the three MCA_KIND constants must stay 0, 1
            // and 2 in the column order of Row.
            EXPECT_EQ(fncMapUfmReason(row.reason, kind, &message), row.code[kind])
                << "reason " << row.reason << " kind " << kind;
            EXPECT_EQ(message, row.message[kind]) << "reason " << row.reason << " kind " << kind;
        }
    }
}

TEST(McaCheckStrLen, CodesOfEveryCase) {
    struct Case {
        const char* text;
        int32_t maximum;
        int32_t code;
    };
    // An empty text is an error (35) when the maximum is 8 but passes when it is 0, and a negative
    // maximum gives 36 even for an empty text. Eight characters fit a maximum of 8; nine give 37.
    const Case cases[] = {
        {nullptr, 8, 32}, {"Q1", -1, 36}, {"", -1, 36}, {"Q1", 0, 36}, {"", 0, 0},
        {"", 8, 35},      {"ABCDEFGHI", 8, 37}, {"ABCDEFGH", 8, 0}, {"Q1", 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fncCheckStrLen(c.text, c.maximum), c.code)
            << (c.text ? c.text : "(null)") << " / " << c.maximum;
    }
}

TEST(McaCheckStrLen, ReadsNoFurtherThanOneCharacterPastTheMaximum) {
    // A queue name field of 8 characters without a terminator.
    const char field[9] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'};
    // The ninth byte alone proves the text too long; a plain strlen would run off the end of the
    // array.
    EXPECT_EQ(fncCheckStrLen(field, 8), MCA_RC_TEXT_TOO_LONG);
}

TEST(McaRequesterName, SevenDigitsOfTheProcessId) {
    EXPECT_EQ(mcaRequesterNameFor(1234), "C0001234");
    // The last seven digits are kept and the leading 1 is lost, so process ids that differ by
    // 10000000 get the same name.
    EXPECT_EQ(mcaRequesterNameFor(12345678), "C2345678");
    EXPECT_EQ(mcaRequesterNameFor(1), "C0000001");
    EXPECT_EQ(mcaRequesterNameFor(9999999), "C9999999");
    EXPECT_EQ(mcaRequesterNameFor(4194304), "C4194304");
}

TEST(McaDisplay, ValueOfEveryAddressForm) {
    struct Case {
        std::string address;
        std::string display;
        bool carriesHost;
    };
    // The host ends at the first dot and gets ":0". Nineteen characters make a value of 21 and
    // pass, while twenty fall back to ":0.0". carriesHost follows the opening bracket, not the
    // outcome: "[abc" and "[]" report true although their host is refused.
    const Case cases[] = {
        {"10.1.1.1[hostA.dom.com]", "hostA:0", true},
        {"[hostB]", "hostB:0", true},
        {"[abc", ":0.0", true},
        {"xyz", ":0.0", false},
        {"", ":0.0", false},
        {"[a;b$(id)]", ":0.0", true},
        {"[" + std::string(30, 'h') + "]", ":0.0", true},
        {"[" + std::string(19, 'h') + "]", std::string(19, 'h') + ":0", true},
        {"[" + std::string(20, 'h') + ".dom]", ":0.0", true},
        {"[]", ":0.0", true},
        {"[-x]", ":0.0", true},
        {"[host b]", ":0.0", true},
        {"[h1[h2]", ":0.0", true},
    };
    for (const Case& c : cases) {
        const McaDisplay d = mcaDisplayFromAddress(c.address);
        EXPECT_EQ(d.display, c.display) << c.address;
        EXPECT_EQ(d.carriesHost, c.carriesHost) << c.address;
        EXPECT_LE(d.display.size(), kMcaDisplayWidth);
    }
}

TEST(McaTptIsLike, PatternsOfDigitsQuestionMarksAndStars) {
    // "?" stands for exactly one character and "*" for none or more, so "9*" matches "9". In "1A?"
    // the question mark is no wildcard: it matches itself but not "B".
    const struct {
        const char* pattern;
        const char* text;
        int32_t match;
    } cases[] = {
        {"1??", "103", 1}, {"1??", "13", 0},  {"1??", "1034", 0}, {"*", "103", 1},   {"*", "", 1},
        {"9*", "9", 1},    {"9*", "999", 1},  {"9*", "899", 0},   {"1A?", "1A?", 1}, {"1A?", "1AB", 0},
        {"", "", 1},       {"", "1", 0},      {"*3", "103", 1},   {"*3", "130", 0},  {"103", "103", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(fncTptIsLike(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}
