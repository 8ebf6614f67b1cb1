// The built catalogues: a text for every message number the platform, logging,
// daemon and control-table programs use, each beginning with its id; and the
// build tool's refusal of sources the lookups could not use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "osfacet/msgcat.h"
#include "testsupport/instance.h"

namespace {

// The numbers the callers use, per catalogue.
const std::vector<int> mainNumbers = {
    211,  220,  232,  233,  234,  235,  236,  237,  240,  289,
    238,  335,  344,  345,  396,  2001, 2002, 2003, 2004, 2005, 2006, 2007, 2010, 2011, 2012, 2013, 2014, 2015,
    2016, 2017, 2018, 2019, 2020, 2021, 2022, 2025, 2026, 2027, 2028, 2029, 2034, 2037, 2039, 2040,
    2041, 2042, 2043, 2044, 2130, 2131, 2132, 2133, 2134, 2135, 2136, 2150, 2151, 2152, 2154, 2155,
    2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2165, 2166, 2167, 2168, 2169, 2170, 2171, 2172,
    2173, 2174, 2175, 2176, 2177, 2178, 2179, 2180, 2181, 2182, 2183, 2192, 2193, 2194, 2195, 2196,
    2197, 2198, 2199, 2201, 2251, 3809, 3810, 3811, 3816, 3817, 3818, 3821, 3823, 3825, 3826, 3827, 3830, 3835,
    3843, 3848, 3849, 4000, 4001, 4002, 4004, 4018, 4021, 4024, 4041, 4046, 4053, 4009, 4201, 4304, 4070, 4071, 4080,
    4101, 4102, 4103, 4104, 4307, 4308, 4310, 4311, 4316, 4317, 4321, 4350, 4351, 4352, 5000, 5002,
    5100,
};
// 5000 and 5100 are also in the main list; each list is looked up in its own catalogue, so a
// number shared between them needs a text in both.
const std::vector<int> altNumbers = {5000, 5001, 5100, 5102, 5103, 5104, 5105, 5106, 5500, 5501, 5601, 5602, 5603,
                                     5604, 5605, 5606, 5607, 5608, 5609, 5610, 5611, 5612, 5613, 5614, 5615, 5616,
                                     5617, 5700, 5701, 6501, 6502, 6503, 6504, 6505, 6506, 6507, 6508,
                                     6509, 6510, 6511, 6512, 6513, 6514};
const std::vector<int> plugNumbers = {50, 230, 3829, 4050, 4114, 4115, 4118, 4120, 4121, 4122, 4124, 4131, 51, 52, 53, 56, 1429, 1432, 4002, 4028, 4307, 4310, 4311, 5002, 5003};

class Catalogues : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared so that the exact English texts expected below do not depend on the locale of
        // the shell that starts the tests.
        unsetenv("ZBLNLS");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
        // A fatal failure in SetUp keeps the test body from running, so the bodies can build a
        // std::string from getenv("QRX_PATH") without a null check.
        ASSERT_NE(getenv("QRX_PATH"), nullptr) << "the tests run with QRX_PATH at the build tree";
    }
    // The ASSERT leaves this helper at the first number without a usable text, so the numbers
    // after it go unchecked in that run; a wrong id, severity or colon is reported and the loop
    // goes on.
    static void expectAll(const char* catalogue, const std::vector<int>& numbers) {
        char text[QRX_MSG_BUFFER_SIZE];
        for (int n : numbers) {
            int rc = QRXGetMessage2(catalogue, text, n);
            // The prefix, such as "QRX2039E:", is nine characters long, so a result above 9 means
            // that something follows it and that positions 7 and 8 can be read.
            ASSERT_GT(rc, 9) << catalogue << " " << n << ": " << text;
            char id[16];
            // Numbers are padded to four digits: 50 gives "QRX0050", seven characters, which is
            // the length compared below.
            snprintf(id, sizeof id, "QRX%04d", n);
            EXPECT_EQ(std::string(text, 7), id) << text;
            EXPECT_NE(std::string("EWIA").find(text[7]), std::string::npos) << text;
            EXPECT_EQ(text[8], ':') << text;
        }
    }
};

TEST_F(Catalogues, MainCatalogueHasATextForEveryNumberUsed) { expectAll("msgcatmain.dll", mainNumbers); }

TEST_F(Catalogues, PlugInCatalogueHasATextForEveryNumberUsed) { expectAll("msgcatplug.dll", plugNumbers); }

TEST_F(Catalogues, ClientCatalogueHasATextForEveryNumberUsed) { expectAll("msgcatalt.dll", altNumbers); }

TEST_F(Catalogues, InsertsComeOutAsTheCallersPassThem) {
    char text[QRX_MSG_BUFFER_SIZE];
    // The catalogue is named without ".dll" here and with it in expectAll, so both spellings are
    // exercised. The inserts are variadic: their order and types must match those of the text, as
    // nothing converts them.
    ASSERT_GT(QRXGetMessage("msgcatmain", text, 2039, "zibol.cfg", 12, "QMGTSRVR", 2, 3), 0);
    EXPECT_STREQ(text, "QRX2039E: zibol.cfg, line 12: the dependency of QMGTSRVR has 2 values instead of 3.");
    // The return code is passed as a string, not as a number.
    ASSERT_GT(QRXGetMessage("msgcatmain", text, 4001, "-1015"), 0);
    EXPECT_STREQ(text, "QRX4001E: Cannot connect to the control database (RC: -1015).");
    ASSERT_GT(QRXGetMessage("msgcatplug", text, 4310, "rs=801 from function 'ReadDefaultsFile'"), 0);
    EXPECT_STREQ(text, "QRX4310W: The settings cannot be read: rs=801 from function 'ReadDefaultsFile'");
}

TEST_F(Catalogues, BuiltFilesPassTheLoadersCheck) {
    for (const char* name : {"msgcatmain", "msgcatplug", "msgcatalt"}) {
        std::vector<std::string> problems;
        std::string path = std::string(getenv("QRX_PATH")) + "/nls/en/" + name + ".cat";
        ASSERT_TRUE(QRXMsgCatCheckFile(path.c_str(), problems)) << path;
        // The streamed part is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

// Runs the build tool on a source; its exit status and what it printed.
std::pair<int, std::string> build(const zibol::test::Instance& inst, const std::string& source) {
    std::string src = inst.root() + "/src.txt", out = inst.root() + "/out.cat", err = inst.root() + "/err.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // source before the tool reads it.
    std::ofstream(src) << source;
    // The quotes keep a path with spaces one argument. Only standard error is captured.
    std::string cmd = "'" + std::string(getenv("QRX_PATH")) + "/bin/msgcatbld' '" + src + "' '" + out + "' 2>'" + err + "'";
    int status = system(cmd.c_str());
    std::ifstream e(err);
    std::stringstream ss;
    ss << e.rdbuf();
    // A shell that cannot find the tool exits with 127, so a missing tool is not mistaken for a
    // refusal, which is status 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ss.str()};
}

TEST_F(Catalogues, BuildToolWritesThePrefixAndRefusesUnusableSources) {
    zibol::test::Instance inst;
    // The valid source runs first and ends the test if it fails, so the refusals below come from a
    // tool known to work.
    auto ok = build(inst, "# c\n7\ts\tQRX0007I: hello %s\n");
    ASSERT_EQ(ok.first, 0) << ok.second;
    std::ifstream cat(inst.root() + "/out.cat");
    std::stringstream ss;
    ss << cat.rdbuf();
    // The built line keeps number and inserts, then puts the number in five digits and five spaces
    // before the text.
    EXPECT_NE(ss.str().find("\n7\ts\t00007     QRX0007I: hello %s\n"), std::string::npos) << ss.str();

    // Each why is a fragment of the expected complaint. Comment lines count in the reported
    // position: message 7 is at ":2:" after "# c", but at ":1:" without it.
    const struct { const char* source; const char* why; } bad[] = {
        {"7\td\tQRX0007I: hello %s\n", "insert 1 is s in the text but d"},
        {"7\t-\tQRX0007I: %n\n", "%n is not allowed"},
        {"# c\n7\tld,s\tQRX0007I: %hld then %s\n", ":2: message 7: the length modifier \"hl\" is not allowed"},
        {"7\tf,s\tQRX0007I: %llf then %s\n", ":1: message 7: long double inserts are not allowed"},
        {"7\t-\tQRX0008I: wrong id\n", "does not carry the message's number"},
        {"7\t-\thello\n", "does not begin with its id"},
        {"7\t-\tQRX0007P: no severity\n", "severity"},
        {"7\t-\tQRX0007I: a\n7\t-\tQRX0007I: b\n", "given twice"},
        {"70000\t-\tQRX0000I: big\n", "no message number"},
        {"7 QRX0007I: no tabs\n", "not number TAB inserts TAB message"},
    };
    for (const auto& b : bad) {
        auto r = build(inst, b.source);
        EXPECT_EQ(r.first, 1) << b.source;
        EXPECT_NE(r.second.find(b.why), std::string::npos) << b.source << " -> " << r.second;
    }
}

}  // namespace
