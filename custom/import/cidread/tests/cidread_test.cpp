// The customization file reader over small files in a private folder: line
// classes, groups and their walks, includes, reports, and the value checks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cidread/cidread.h"

namespace fs = std::filesystem;

namespace {

// Runs the reader over small files that each test writes into a fresh temporary folder, which is
// also the working directory, so relative names in the files resolve there. LOG_FILE points to a
// log in that folder. A test writes its files, reads them through readAll or by direct CID calls,
// and compares the items, the final result and the text that report returns. The reader keeps its
// open files and current group behind free functions, so teardown closes it for a test that ended
// midway.
class CidReader : public ::testing::Test {
protected:
    // mkdtemp replaces the six X in place, so the name has to be a writable array. The folder
    // becomes the working directory before any test body runs.
    void SetUp() override {
        char pattern[] = "/tmp/cidreadXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        old = fs::current_path();
        fs::current_path(dir);
        logFile = dir + "/report.log";
        setenv("LOG_FILE", logFile.c_str(), 1);
    }
    // The reader is closed first and the old directory restored before the folder is removed.
    // Tests that went through readAll have already closed the reader, so they rely on a second
    // CID_Close doing no harm.
    void TearDown() override {
        CID_Close();
        unsetenv("LOG_FILE");
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the reader opens it. A file of the same name is replaced.
    static void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
    // Gives an empty string both for a log that was never created and for an empty one, so
    // comparing with "" means that nothing was reported.
    std::string report() const {
        std::ifstream in(logFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every top-level item as "keyword|value" (a group's entries joined by "/"), then the final result.
    std::pair<std::vector<std::string>, int> readAll(const std::string& name) {
        std::vector<std::string> items;
        // A failed open ends here with no items; a syntax error further in also gives CID_ERROR
        // but keeps the items read before it.
        if (CID_Open(name.c_str()) != CID_OK) return {items, CID_ERROR};
        const char *keyword, *value;
        int kind, rc;
        while ((rc = CID_Get_Next_Kwd(&keyword, &value, &kind)) == CID_OK) {
            if (kind == CID_KIND_GROUP) {
                std::string joined;
                // A group's value is a run of zero-terminated strings closed by an empty one, so p
                // steps over each text and its zero byte until it meets that empty string.
                for (const char* p = value; *p; p += strlen(p) + 1) joined += std::string(p) + "/";
                items.push_back(std::string(keyword) + "|(" + joined + ")");
            } else {
                items.push_back(std::string(keyword) + "|" + value);
            }
        }
        CID_Close();
        return {items, rc};
    }
    std::string dir, logFile;
    fs::path old;
};

using Items = std::vector<std::string>;

// Blanks around the "=" and at the line end go, as does a carriage return, while quotes stay. Only
// the first "=" splits the line, so "Text = x = y ; kept" has the value "x = y ; kept". A
// semicolon starts a comment only at the front of a line, and a "(" with text behind it is a plain
// value.
TEST_F(CidReader, KeywordLinesKeepTheirValueAsWritten) {
    write("a.ROU",
          "Name   =   \"A B\"   \n"
          "Name=\"A B\"\r\n"
          "   ; a comment\n"
          "\t\n"
          "* another\n"
          "Empty =\n"
          "Text = x = y ; kept\n"
          "Open = ( more\n");
    auto [items, rc] = readAll("a.ROU");
    EXPECT_EQ(rc, CID_END);
    EXPECT_EQ(items, (Items{"Name|\"A B\"", "Name|\"A B\"", "Empty|", "Text|x = y ; kept", "Open|( more"}));
    EXPECT_EQ(report(), "");
}

TEST_F(CidReader, LongLinesAreReadInPiecesOf255) {
    // "K=" and 253 letters fill the first 255 characters exactly; the remaining 45 are then parsed
    // as a line of their own, which is why they begin with "L=".
    std::string line = "K=" + std::string(253, 'a') + "L=" + std::string(43, 'b');
    write("long.ROU", line + "\n");
    auto [items, rc] = readAll("long.ROU");
    EXPECT_EQ(rc, CID_END);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "K|" + std::string(253, 'a'));
    EXPECT_EQ(items[1], "L|" + std::string(43, 'b'));
}

TEST_F(CidReader, TopLevelSyntaxErrorsQuoteTheLineWithItsBreak) {
    struct Case {
        std::string text;
        const char* quoted;
        int line;
    } cases[] = {
        {"A=1\nQueue_Name\n", "Queue_Name\n", 2},
        {"A=1\n)\n", ")\n", 2},
        {"two words\n", "two words\n", 1},
        {"= value\n", "= value\n", 1},
        {"(\n", "(\n", 1},
        {"Key =\n(\n", "(\n", 2},
        // A line longer than a piece (read as two) counts once; comments count too.
        {"; note\nA=" + std::string(253, 'x') + "B=1\n\nC\n", "C\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write("bad.ROU", c.text);
        // Removes the log of the previous case, so a message found below belongs to this one.
        fs::remove(logFile);
        auto [items, rc] = readAll("bad.ROU");
        EXPECT_EQ(rc, CID_ERROR);
        std::string r = report();
        EXPECT_NE(r.find("6432"), std::string::npos) << r;
        EXPECT_NE(r.find(" 3"), std::string::npos) << r;
        EXPECT_NE(r.find("severe syntax error in resource file bad.ROU (line " + std::to_string(c.line) +
                         ") near line with <<" + std::string(c.quoted) + ">>"),
                  std::string::npos)
            << r;
    }
}

TEST_F(CidReader, GroupsCollectEntriesAndWalkNestedBodies) {
    write("g.ROU",
          "Names_Table = (\n"
          "  ; comment inside\n"
          "  Queue   =   (\n"
          "     Queue_Name = \"Q1\"\n"
          "     Flag\n"
          "     Sub = (\n"
          "        X = 1\n"
          "     )\n"
          "  )\n"
          "  (\n"
          "  )\n"
          "  include = other\n"
          "  Empty =\n"
          ")\n"
          "Nothing = (\n"
          ")\n");
    ASSERT_EQ(CID_Open("g.ROU"), CID_OK);
    const char *keyword, *value;
    int kind;
    ASSERT_EQ(CID_Get_Next_Kwd(&keyword, &value, &kind), CID_OK);
    EXPECT_STREQ(keyword, "Names_Table");
    EXPECT_EQ(kind, CID_KIND_GROUP);
    // The explicit zero behind Empty ends that entry and the literal's own zero forms the closing
    // empty string, so sizeof equals the group size. Entries are stored without blanks around "=",
    // and "Empty =" loses its "=" altogether.
    const char expected[] = "Queue=(\0Queue_Name=\"Q1\"\0Flag\0Sub=(\0X=1\0)\0)\0(\0)\0include=other\0Empty\0";
    ASSERT_EQ(CID_Group_Size(value), sizeof expected);
    EXPECT_EQ(memcmp(value, expected, sizeof expected), 0);

    CID_GROUP_NODE* node = NewGroupNode(keyword, value);
    ASSERT_NE(node, nullptr);
    // Queue and Sub count; the bare "(" entry and the node itself do not.
    EXPECT_EQ(CountGroups(node), 2);

    // The walk: a nested group comes whole, its body walked on a copy.
    const char* cursor = node->body;
    ASSERT_EQ(CID_Get_Next_Kwd_In_Group(&cursor, &keyword, &value, &kind), CID_OK);
    EXPECT_STREQ(keyword, "Queue");
    EXPECT_EQ(kind, CID_KIND_GROUP);
    char* queue = CID_Copy_Group(value);
    const char* inner = queue;
    std::vector<std::string> seen;
    // This loop overwrites keyword and value, but inner moves through the copy. Sub comes back as
    // one item and the walk steps over its body, so X is not seen.
    while (CID_Get_Next_Kwd_In_Group(&inner, &keyword, &value, &kind) == CID_OK)
        seen.push_back(std::string(keyword) + "|" + (kind == CID_KIND_GROUP ? "group" : value));
    free(queue);
    EXPECT_EQ(seen, (Items{"Queue_Name|\"Q1\"", "Flag|", "Sub|group"}));
    seen.clear();
    int rc;
    // The cursor already stands behind the whole Queue group. Parentheses without a keyword are
    // not treated as a nested group: each comes back as a keyword with an empty value.
    while ((rc = CID_Get_Next_Kwd_In_Group(&cursor, &keyword, &value, &kind)) == CID_OK)
        seen.push_back(std::string(keyword) + "|" + value);
    EXPECT_EQ(rc, CID_END);
    EXPECT_EQ(seen, (Items{"(|", ")|", "include|other", "Empty|"}));
    // The cursor points into the node's body, so the walk has to be finished before the node is
    // freed.
    FreeGroupNodes(node);

    ASSERT_EQ(CID_Get_Next_Kwd(&keyword, &value, &kind), CID_OK);
    EXPECT_STREQ(keyword, "Nothing");
    // An empty group is just the closing zero byte, and a walk over it ends at once.
    EXPECT_EQ(CID_Group_Size(value), 1u);
    cursor = value;
    EXPECT_EQ(CID_Get_Next_Kwd_In_Group(&cursor, &keyword, &value, &kind), CID_END);
    EXPECT_EQ(CID_Get_Next_Kwd(&keyword, &value, &kind), CID_END);
}

TEST_F(CidReader, CountGroupsCountsEveryDepth) {
    // One group with two subgroups, one of which has a subgroup.
    const char body[] = "A=(\0B=(\0)\0)\0C=(\0)\0";
    CID_GROUP_NODE* node = NewGroupNode("Top", body);
    // A, the B inside it, and C make three; Top is not counted.
    EXPECT_EQ(CountGroups(node), 3);
    FreeGroupNodes(node);
}

// The ")" in main.ROU cannot close the group that inc.ROU left open: the end of the included file
// is already the error. The quoted text is the first entry in its stored form, without blanks.
TEST_F(CidReader, AGroupMustCloseInItsOwnFile) {
    write("inc.ROU", "G = (\n  First = 1\n  Second = 2\n");
    write("main.ROU", "INCLUDE = inc.ROU\n)\n");
    auto [items, rc] = readAll("main.ROU");
    EXPECT_EQ(rc, CID_ERROR);
    // The report names the line where the group opened.
    EXPECT_NE(report().find("inc.ROU (line 1) near line with <<First=1>>"), std::string::npos) << report();
}

// The include keyword is accepted in different letter cases at the top level, but inside a group
// it is an ordinary entry. Skipping files already open is what ends the cycle between main.ROU and
// part.ROU.
TEST_F(CidReader, IncludesReadInPlaceAndSkipFilesAlreadyOpen) {
    write("main.ROU", "A = 1\nINCLUDE = part.ROU\nD = 4\nG = (\n  include = part.ROU\n)\n");
    write("part.ROU", "B = 2\ninclude = main.ROU\nInclude = part.ROU\nC = 3\n");
    auto [items, rc] = readAll("main.ROU");
    EXPECT_EQ(rc, CID_END);
    // Both files are open when part.ROU names them again: skipped.
    EXPECT_EQ(items, (Items{"A|1", "B|2", "C|3", "D|4", "G|(include=part.ROU/)"}));
    EXPECT_EQ(report(), "");
}

// Needs a file system that tells Part.ROU from part.ROU. Files already open are recognized as
// files and not by spelling: the two names differing in case are both read, while ./main.ROU is
// skipped.
TEST_F(CidReader, AnIncludeOfAnotherFileWhoseNameDiffersOnlyInCaseIsRead) {
    write("main.ROU", "A = 1\ninclude = Part.ROU\ninclude = ./main.ROU\nD = 4\n");
    write("Part.ROU", "B = 2\ninclude = part.ROU\n");
    write("part.ROU", "C = 3\ninclude = Part.ROU\n");
    auto [items, rc] = readAll("main.ROU");
    EXPECT_EQ(rc, CID_END);
    // Two files, and ./main.ROU is main.ROU itself, already open.
    EXPECT_EQ(items, (Items{"A|1", "B|2", "C|3", "D|4"}));
    EXPECT_EQ(report(), "");
}

TEST_F(CidReader, MissingOrEscapingIncludesAreRefused) {
    fs::create_directory("sub");
    write("sub/inner.ROU", "X = 1\n");
    write("outside.ROU", "Y = 1\n");
    struct Case {
        const char* include;
        const char* text;
    } cases[] = {
        {"missing.ROU", "error at open for imbed file "},
        {"/etc/passwd", "imbed file refused: an absolute name or \"..\" leaves the working directory "},
        {"../outside.ROU", "imbed file refused: an absolute name or \"..\" leaves the working directory "},
        {"sub/../outside.ROU", "imbed file refused: an absolute name or \"..\" leaves the working directory "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.include);
        write("main.ROU", std::string("A = 1\ninclude = ") + c.include + "\nB = 2\n");
        fs::remove(logFile);
        auto [items, rc] = readAll("main.ROU");
        EXPECT_EQ(rc, CID_ERROR);
        // Reading stops at the refused include: the item before it is delivered, B is not.
        EXPECT_EQ(items, Items{"A|1"});
        EXPECT_NE(report().find(c.text + std::string(c.include) + " in main.ROU (line 2)"), std::string::npos)
            << report();
    }
    write("main.ROU", "include = sub/inner.ROU\n");
    EXPECT_EQ(readAll("main.ROU").first, Items{"X|1"});
}

TEST_F(CidReader, OpenFailureIsReportedAndTheReportFallsBackToStderr) {
    EXPECT_EQ(CID_Open("none.ROU"), CID_ERROR);
    EXPECT_NE(report().find("Can't open resource file none.ROU"), std::string::npos);
    // The log cannot be created in a missing directory, so the same message has to appear on
    // standard error.
    setenv("LOG_FILE", (dir + "/no/such/dir/log").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CID_Open("none.ROU"), CID_ERROR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open resource file none.ROU"), std::string::npos);
}

// Every entry of a group keeps the file and line it stands on: comment lines
// and nested groups before it count, the pieces of a long line share its
// number, and the next top-level item forgets the group.
TEST_F(CidReader, EveryEntryOfAGroupKnowsItsFileAndLine) {
    write("inc.ROU", "Group = (\n   First = \"1\"\n   ; a comment\n\n   Inner = (\n      Deep = \"2\"\n   )\n   Long = \"" +
                         std::string(300, 'x') + "\"\n   Last = \"3\"\n)\nAfter = \"4\"\n");
    write("main.ROU", "; the group apart\ninclude = inc.ROU\n");
    ASSERT_EQ(CID_Open("main.ROU"), CID_OK);
    const char *keyword, *value;
    int kind;
    ASSERT_EQ(CID_Get_Next_Kwd(&keyword, &value, &kind), CID_OK);
    ASSERT_EQ(kind, CID_KIND_GROUP);
    EXPECT_EQ(CID_Entry_Position(), "") << "no entry set yet";
    // First, Inner=(, Deep, ")", Long and the rest of its line, Last.
    const int lines[] = {2, 5, 6, 7, 8, 8, 9};
    for (std::size_t entry = 0; entry < std::size(lines); ++entry) {
        CID_Set_Entry(entry);
        EXPECT_EQ(CID_Entry_Position(), "inc.ROU (line " + std::to_string(lines[entry]) + ")") << entry;
    }
    CID_Set_Entry(std::size(lines));
    EXPECT_EQ(CID_Entry_Position(), "") << "past the last entry";
    CID_Set_Entry(2);
    testing::internal::CaptureStderr();
    CID_Entry_Message(6408, "Group", "Deep", "\"2\"");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("\n   inc.ROU (line 6): ", 0), 0u) << err;
    EXPECT_NE(err.find("6408"), std::string::npos) << err;
    ASSERT_EQ(CID_Get_Next_Kwd(&keyword, &value, &kind), CID_OK);
    EXPECT_STREQ(keyword, "After");
    EXPECT_EQ(CID_Entry_Position(), "");
    // The keyword line After has replaced the group, so even index 0 has no position.
    CID_Set_Entry(0);
    EXPECT_EQ(CID_Entry_Position(), "") << "a keyword line has no entries";
}

// The size includes the zero byte: 9 leaves room for 8 characters, so ABCDEFGHIJ is cut to
// ABCDEFGH. A lone quote does not count as a pair, and doubled quotes inside the text stay
// doubled. The null argument means that no template is checked.
TEST_F(CidReader, CheckQuotedValueTakesCutsAndRejects) {
    struct Case {
        const char* value;
        int size;
        int result;
        const char* text;
        const char* message;
    } cases[] = {
        {"\"ABCDEFGHIJ\"", 9, CID_VALUE_CUT, "ABCDEFGH", "6407"},
        {"\"\"", 9, CID_VALUE_TAKEN, "", nullptr},
        {"\"", 9, CID_VALUE_REJECTED, nullptr, "6577"},
        {"", 9, CID_VALUE_REJECTED, nullptr, "6576"},
        {"ABC", 9, CID_VALUE_REJECTED, nullptr, "6577"},
        {"\"say \"\"hi\"\"\"", 20, CID_VALUE_TAKEN, "say \"\"hi\"\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char target[32] = "untouched";
        testing::internal::CaptureStderr();
        EXPECT_EQ(CheckQuotedValue(c.value, target, c.size, nullptr, "Queue_Name", "Routing"), c.result);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.text) {
            EXPECT_STREQ(target, c.text);
        }
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_EQ(err.rfind("\n   ", 0), 0u) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    char target[9];
    testing::internal::CaptureStderr();
    CheckQuotedValue("\"ABCDEFGHIJ\"", target, 9, nullptr, "Queue_Name", "Routing");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("8 characters"), std::string::npos);
}

// The "-" at position 6 does not fit the letter u, yet the value is taken and stored in upper
// case, so a mismatch is only a message.
TEST_F(CidReader, CheckQuotedValueReportsATemplateMismatchButTakesTheText) {
    char target[9];
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckQuotedValue("\"queue-1\"", target, 9, "uuuuuuuu", "Queue_Name", "Routing"), CID_VALUE_TAKEN);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("6420"), std::string::npos) << err;
    EXPECT_STREQ(target, "QUEUE-1");
}

// The result is 0 for a fitting text, otherwise the position of the offending character counted
// from 1: "12a4" against "9999" gives 3. Text may be shorter than the template, and characters
// beyond its end are not checked, as "123" against "99" shows. Some letters also convert: "EEe"
// turns "abc" into "ABc".
TEST(CidTemplate, LettersCheckAndUpperCase) {
    struct Case {
        const char* tmpl;
        const char* text;
        int result;
        const char* after;
    } cases[] = {
        {"uuuuuuuu", "queue1", 0, "QUEUE1"},
        {"uuuuuuuu", "queue-1", 6, "QUEUE-1"},
        {"99", "123", 0, "123"},
        {"9999", "12a4", 3, "12a4"},
        {"0011", "-1:2", 0, "-1:2"},
        {"BB", "12", 2, "12"},
        {"EEe", "abc", 0, "ABc"},
        {"E", "1", 1, "1"},
        {"HHhh", "afaf", 0, "AFaf"},
        {"HH", "ag", 2, "Ag"},
        {"LLL", "a b", 0, "A B"},
        {"XX", "a ", 2, "A "},
        {"xx", "a!", 0, "a!"},
        {"YYY", "a%1", 0, "a%1"},
        {"aaa", "a .", 0, "a ."},
        {"aa", "a_", 2, "a_"},
        {"bbb", "a_1", 0, "a_1"},
        {"nnnn", "a#$@", 0, "A#$@"},
        {"nn", "a_", 2, "A_"},
        {"GGAA", "ab?c", 3, "AB?c"},
        {"??", "  ", 0, "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " " + c.text);
        // CheckTemplate changes the text in place, so it gets a writable copy instead of the
        // literal.
        std::string text = c.text;
        EXPECT_EQ(CheckTemplate(c.tmpl, text.data()), c.result);
        EXPECT_EQ(text, c.after);
    }
}

// The table consists of 15-byte rows: row 0 holds the number of entries as text and the entries
// follow from row 1. The result is the row number, or 0 when nothing matches. Names are compared
// whole and with their case, so NUM does not find NUMERIC.
TEST(CidCodeTable, FindsTheEntryByNumber) {
    char table[4 * 15] = {};
    strcpy(table, "3");
    strcpy(table + 15, "TEXT");
    strcpy(table + 30, "NUMERIC");
    strcpy(table + 45, "text");
    EXPECT_EQ(LookupCodeTable("TEXT", table), 1);
    EXPECT_EQ(LookupCodeTable("text", table), 3);
    EXPECT_EQ(LookupCodeTable("NUMERIC", table), 2);
    EXPECT_EQ(LookupCodeTable("NUM", table), 0);
    // TEXT still stands in row 1, but a count of 0 keeps the search from reaching it.
    strcpy(table, "0");
    EXPECT_EQ(LookupCodeTable("TEXT", table), 0);
}

}  // namespace
