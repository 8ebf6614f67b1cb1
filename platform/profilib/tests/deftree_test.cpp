// The defaults file reader and writer: the syntax the reader accepts, its
// errors (reason 802, with the trace or diagnosis entry that names them), and
// the layout the writer produces.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../src/deftree.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using profilib::DEF_KIND_KEY;
using profilib::DEF_KIND_VALUE;
using profilib::DefEntry;
using profilib::DefRoot;

const char* const kSample =
    "DEFAULTS {\n"
    "   NAME[ZIBOL]\n"
    "   {WIN_TITLE:\n"
    "      {USER_ID: 1},\n"
    "      {INSTNAME: 1},\n"
    "      {HOSTNAME: 0}\n"
    "   }\n"
    "   {CA:\n"
    "      {ViewOrder: 1},\n"
    "      {Refresh: 30}\n"
    "   }\n"
    "}\n";

using zibol::test::slurp;

class DefTree : public zibol::test::InstanceTest {
protected:
    // Parses text; the result code, the reason in *reason.
    int parse(const std::string& text, DefRoot& root, int* reason) {
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        if (text.empty()) f = std::tmpfile();
        int rc = profilib::parseDefaults(f, root, "/home/u/", reason);
        std::fclose(f);
        return rc;
    }
    std::string traces() { return slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    std::string diagnosis() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
};

DefEntry key(const std::string& name, std::list<DefEntry> entries = {}) {
    return DefEntry{DEF_KIND_KEY, name, std::move(entries)};
}
DefEntry value(const std::string& text) { return DefEntry{DEF_KIND_VALUE, text, {}}; }

TEST_F(DefTree, ReadsLabelKeyAndValuesWithRedundantCommas) {
    DefRoot root;
    int reason = -1;
    ASSERT_EQ(parse("DEFAULTS{NAME[X]{A:1,,2}}", root, &reason), 0);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(root.label, "X");
    ASSERT_EQ(root.entries.size(), 1u);
    const DefEntry& a = root.entries.front();
    EXPECT_EQ(a.kind, DEF_KIND_KEY);
    EXPECT_EQ(a.text, "A");
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries.front().kind, DEF_KIND_VALUE);
    EXPECT_EQ(a.entries.front().text, "1");
    EXPECT_EQ(a.entries.back().text, "2");
}

TEST_F(DefTree, LayoutCommentsAndQuotesFollowTheScannerRules) {
    DefRoot root;
    int reason = -1;
    ASSERT_EQ(parse("; leading comment\n D E F A U L T S {\n"
                    "  {\"My Key\": \"a b\" , x\"y z\"w }  ; a comment, with a } in it\n"
                    "  {Empty}\n"
                    "  {Next: {Inner: v}, tail}\n"
                    "}  ; after the end, without a line feed",
                    root, &reason),
              0);
    EXPECT_EQ(root.label, "ZIBOL");
    ASSERT_EQ(root.entries.size(), 3u);
    auto it = root.entries.begin();
    EXPECT_EQ(it->text, "My Key");
    ASSERT_EQ(it->entries.size(), 2u);
    EXPECT_EQ(it->entries.front().text, "a b");
    EXPECT_EQ(it->entries.back().text, "xy zw");
    ++it;
    EXPECT_EQ(it->text, "Empty");
    EXPECT_TRUE(it->entries.empty());
    ++it;
    EXPECT_EQ(it->text, "Next");
    ASSERT_EQ(it->entries.size(), 2u);
    EXPECT_EQ(it->entries.front().kind, DEF_KIND_KEY);
    EXPECT_EQ(it->entries.front().entries.front().text, "v");
    EXPECT_EQ(it->entries.back().kind, DEF_KIND_VALUE);

    // A comment after the last brace that ends with a line feed is ignored too.
    DefRoot second;
    EXPECT_EQ(parse("DEFAULTS{{A:1}}\n; done\n", second, &reason), 0);
}

TEST_F(DefTree, LongNamesAndValuesAreCutWithoutStartingNewEntries) {
    std::string longKey(35, 'K'), longValue(90, 'v');
    DefRoot root;
    int reason = -1;
    ASSERT_EQ(parse("DEFAULTS{{" + longKey + ":" + longValue + ",short}NAME[" + std::string(40, 'L') + "]}", root,
                    &reason),
              0);
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries.front().text, std::string(30, 'K'));
    ASSERT_EQ(root.entries.front().entries.size(), 2u);
    EXPECT_EQ(root.entries.front().entries.front().text, std::string(80, 'v'));
    EXPECT_EQ(root.entries.front().entries.back().text, "short");
    EXPECT_EQ(root.label, std::string(30, 'L'));
}

struct SyntaxCase {
    const char* text;
    const char* message;
    bool inDiagnosisLog;
};

TEST_F(DefTree, SyntaxErrorsGive802WithTheirMessage) {
    const SyntaxCase cases[] = {
        {"defaults{{A:1}}", "Syntax error in defaults file: does not start with 'DEFAULTS{'", true},
        {"XDEFAULTS{}", "Syntax error in defaults file /home/u/zblux.def: D(EFAULTS) missing", true},
        {"DEFAULTS{{A:", "unexpected end of defaults file (usLine=1)", false},
        {"DEFAULTS{\n{A:1}\n\n,{B:2}}", "Line 4 - Error: syntax error in construct Defaults", true},
        {"DEFAULTS{NAMX[Y]}", "NAME section invalid in defaults file", false},
        {"DEFAULTS{{A:1}", "unexpected end of defaults file (usLine=1)", false},
        {"", "D(EFAULTS) missing", true},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Only what this case added to the log counts.
        size_t before = (c.inDiagnosisLog ? diagnosis() : traces()).size();
        DefRoot root;
        int reason = 0;
        EXPECT_EQ(parse(c.text, root, &reason), 8);
        EXPECT_EQ(reason, 802);
        std::string log = (c.inDiagnosisLog ? diagnosis() : traces()).substr(before);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

// DEFAULTS{ and n keys, each the only entry of the one around it.
std::string nested(int n) {
    std::string text = "DEFAULTS{";
    for (int i = 0; i < n; ++i) text += "{a:";
    return text + std::string(static_cast<size_t>(n) + 1, '}');
}

TEST_F(DefTree, KeysNestedAThousandLevelsRoundTripAndDeeperFilesAreRefused) {
    DefRoot root;
    int reason = -1;
    ASSERT_EQ(parse(nested(1000), root, &reason), 0);
    const std::string written = profilib::formatDefaults(root);
    DefRoot again;
    ASSERT_EQ(parse(written, again, &reason), 0);
    EXPECT_EQ(profilib::formatDefaults(again), written);

    for (int depth : {1001, 100000}) {
        SCOPED_TRACE(depth);
        size_t before = diagnosis().size();
        DefRoot deep;
        EXPECT_EQ(parse(nested(depth), deep, &reason), 8);
        EXPECT_EQ(reason, 802);
        EXPECT_NE(diagnosis().substr(before).find("Line 1 - Error: keys nested deeper than 1000 levels"),
                  std::string::npos);
    }
}

TEST_F(DefTree, FileCutAfterAKeysOpeningBraceEndsTheRead) {
    // Read from a real file, as the library does, so the end of file is the
    // file system's.
    std::string path = inst.dataDir() + "/cut.def";
    std::ofstream(path) << "DEFAULTS {\n   NAME[ZIBOL]\n   {";
    std::FILE* f = std::fopen(path.c_str(), "r");
    DefRoot root;
    int reason = 0;
    EXPECT_EQ(profilib::parseDefaults(f, root, "", &reason), 8);
    std::fclose(f);
    EXPECT_EQ(reason, 802);
    EXPECT_NE(traces().find("unexpected end of defaults file (usLine=3)"), std::string::npos);
}

TEST_F(DefTree, WriterReproducesTheSampleFileByteForByte) {
    DefRoot root;
    root.entries.push_back(key("WIN_TITLE", {key("USER_ID", {value("1")}), key("INSTNAME", {value("1")}),
                                             key("HOSTNAME", {value("0")})}));
    root.entries.push_back(key("CA", {key("ViewOrder", {value("1")}), key("Refresh", {value("30")})}));
    EXPECT_EQ(profilib::formatDefaults(root), kSample);

    DefRoot read;
    int reason = -1;
    ASSERT_EQ(parse(kSample, read, &reason), 0);
    EXPECT_EQ(profilib::formatDefaults(read), kSample);
}

TEST_F(DefTree, WriterQuotesBlanksAndKeepsEmptyKeysAndMixedLists) {
    DefRoot root;
    root.label = "LBL";
    root.entries.push_back(key("Two Words", {value("a b"), value("c")}));
    root.entries.push_back(key("Empty"));
    root.entries.push_back(key("Mixed", {value("v1"), key("Sub", {value("x")}), key("Bare")}));
    std::string text = profilib::formatDefaults(root);
    EXPECT_EQ(text,
              "DEFAULTS {\n"
              "   NAME[LBL]\n"
              "   {\"Two Words\": \"a b\", c}\n"
              "   {Empty:}\n"
              "   {Mixed:\n"
              "      v1,\n"
              "      {Sub: x},\n"
              "      {Bare:}\n"
              "   }\n"
              "}\n");
    DefRoot read;
    int reason = -1;
    ASSERT_EQ(parse(text, read, &reason), 0);
    EXPECT_EQ(profilib::formatDefaults(read), text);
    EXPECT_EQ(read.entries.front().text, "Two Words");
    EXPECT_EQ(read.entries.front().entries.front().text, "a b");
}

}  // namespace
