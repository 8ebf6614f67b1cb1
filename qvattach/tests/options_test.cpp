// The attachment's option parser over qvattch's 17 options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvattach/bzvoptions.h"

namespace {

// The parser keeps a pointer to the table next to it. The table therefore has to be declared
// first, so that it exists when the parser is built, and a Parsed object must not be copied or
// moved.
struct Parsed {
    std::vector<BzvOptionEntry> table = BzvOptionTable();
    BzvOptionParser parser{&table, false};
    int result = -1;
    // The strings are taken by value because argv needs writable characters. They are destroyed
    // when the constructor returns, so values asked for later have to be the parser's own copies.
    explicit Parsed(std::vector<std::string> args) {
        // Takes the place of argv[0], which is not parsed as an option.
        args.insert(args.begin(), "qvattch");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        result = parser.parse(static_cast<int>(argv.size()), argv.data());
    }
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int result;
    int option;
    std::vector<std::string> values;
    std::vector<int> messages;
};

}  // namespace

TEST(AttachmentOptions, ValuesResultsAndMessages) {
    // Some pairs belong together. "-U a -U b" is refused with 5010 and keeps the first value,
    // while the joined "-Ua -Ub" collects both. "-Type" must match the longer name and not T with
    // the value "ype". A slash can start an option, yet "/tmp/p.ATN" after -F is its value.
    const Case cases[] = {
        {"separate", {"-D", "3"}, 0, BZV_OPT_D, {"3"}, {}},
        {"joined", {"-D3"}, 0, BZV_OPT_D, {"3"}, {}},
        {"slash, lower case", {"/d", "3"}, 0, BZV_OPT_D, {"3"}, {}},
        {"U twice, separate values", {"-U", "a", "-U", "b"}, BZV_PARSE_BAD_VALUE, BZV_OPT_U, {"a"}, {5010}},
        {"U twice, joined values", {"-Ua", "-Ub"}, 0, BZV_OPT_U, {"a", "b"}, {}},
        {"Type is not T", {"-Type", "2"}, 0, BZV_OPT_TYPE, {"2"}, {}},
        {"a negative number is a value", {"-D", "-5"}, 0, BZV_OPT_D, {"-5"}, {}},
        {"unknown option", {"-XYZ"}, BZV_PARSE_UNKNOWN, BZV_OPT_D, {}, {5008}},
        {"help", {"-?"}, BZV_PARSE_HELP, BZV_OPT_D, {}, {}},
        {"help with a slash", {"/?"}, BZV_PARSE_HELP, BZV_OPT_D, {}, {}},
        {"percent kept", {"-P", "ab%cd"}, 0, BZV_OPT_P, {"ab%cd"}, {}},
        {"percent kept, joined", {"-Pab%s%n"}, 0, BZV_OPT_P, {"ab%s%n"}, {}},
        {"Type defaults to 1", {"-F", "x"}, 0, BZV_OPT_TYPE, {"1"}, {}},
        {"child options", {"-Type", "2", "-TermHandle", "7", "-PID", "42", "-VResponse", "8"}, 0, BZV_OPT_VRESPONSE, {"8"}, {}},
        {"service name after B", {"-B", "qvattch-zib1"}, 0, BZV_OPT_B, {"qvattch-zib1"}, {}},
        {"a bare word without option", {"word"}, BZV_PARSE_UNKNOWN, BZV_OPT_U, {}, {5008}},
        {"an absolute path is a value", {"-F", "/tmp/p.ATN"}, 0, BZV_OPT_F, {"/tmp/p.ATN"}, {}},
    };
    for (const Case& c : cases) {
        Parsed p(c.args);
        EXPECT_EQ(p.result, c.result) << c.name;
        std::vector<std::string> got;
        // The count is 0 for an option without values, so after an error or a request for help no
        // value is read.
        for (int n = 0; n < p.parser.valueCount(c.option); ++n) got.push_back(p.parser.value(c.option, n));
        EXPECT_EQ(got, c.values) << c.name;
        EXPECT_EQ(p.parser.messages(), c.messages) << c.name;
    }
}

TEST(AttachmentOptions, TypeSetsTypeAndNotTAndTheTableHasItsSeventeenOptions) {
    Parsed p({"-Type", "2", "-TermHandle", "5"});
    EXPECT_EQ(p.parser.count(), 17);
    EXPECT_FALSE(p.parser.given(BZV_OPT_T));
    EXPECT_TRUE(p.parser.given(BZV_OPT_TYPE));
    // Type has a value whether it was typed or not; defaulted() is what tells the two apart.
    EXPECT_FALSE(p.parser.defaulted(BZV_OPT_TYPE));
    EXPECT_EQ(p.parser.number(BZV_OPT_TERMHANDLE), 5);
    Parsed d({"-I"});
    EXPECT_TRUE(d.parser.defaulted(BZV_OPT_TYPE));
    EXPECT_TRUE(d.parser.given(BZV_OPT_I));
    // An option given without a value counts as given and reads as an empty string.
    EXPECT_EQ(d.parser.value(BZV_OPT_I), "");
}

TEST(AttachmentOptions, TheReportShowsGivenOptionsEmptyOnesAndHidesThePassword) {
    Parsed p({"-T", "-D", "3", "-P", "secret", "-Type", "2"});
    const std::string report = p.parser.reportText(nullptr);
    // T stays empty because the next argument, "-D", is an option and is not taken as its value.
    EXPECT_NE(report.find("T         : <was specified, but empty>\n"), std::string::npos) << report;
    EXPECT_NE(report.find("D         : \"3\"  \n"), std::string::npos) << report;
    EXPECT_NE(report.find("P         : \"***\"  \n"), std::string::npos) << report;
    EXPECT_EQ(report.find("secret"), std::string::npos) << report;
    // Type was given, but the table marks it as hidden, so the report passes over it.
    EXPECT_EQ(report.find("Type"), std::string::npos) << "hidden: " << report;
    Parsed twice({"-Ua", "-Ub"});
    // A further value gets its own line, indented by 12 columns to stand below the first one.
    EXPECT_NE(twice.parser.reportText(nullptr).find("U         : \"a\"  \n            \"b\"  \n"), std::string::npos)
        << twice.parser.reportText(nullptr);
    Parsed none({});
    // The default of Type does not count as a given option, so this report consists of message
    // 5005.
    EXPECT_NE(none.parser.reportText(nullptr).find("QRX5005I"), std::string::npos) << none.parser.reportText(nullptr);
}
