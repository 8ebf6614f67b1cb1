// The literals file and the report text, without a display or a database.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bicimport.h"
#include "literals.h"
#include "protocol.h"
#include <unistd.h>

namespace {

// A folder of the test's own, removed at its end.
struct TempDir {
    std::string dir;
    TempDir() {
        // mkdtemp replaces the six X in place, so it needs a writable string, and t then holds the
        // real name.
        std::string t = std::filesystem::temp_directory_path().string() + "/bicfilesXXXXXX";
        dir = mkdtemp(t.data()) != nullptr ? t : "";
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
    const std::string& path() const { return dir; }
};

// s must not be longer than n, as the unsigned difference would wrap.
std::string zeroFilled(const std::string& s, size_t n) { return s + std::string(n - s.size(), '\0'); }

TEST(BicLiterals, AGroupIsItsNameCountAndLiteralsZeroFilled) {
    const std::string bytes = LitEncode("COBA", {"COBA", "COBADEFF"});
    // The count is given with its length of 2, because its high byte is zero and would end a plain
    // C string.
    EXPECT_EQ(bytes, zeroFilled("COBA", 12) + std::string("\x02\x00", 2) + zeroFilled("COBA", 11) +
                         zeroFilled("COBADEFF", 11));
    const std::vector<LitGroup> groups = LitParse(bytes + LitEncode("DEUT", {"DEUTDEFF"}));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "COBA");
    EXPECT_EQ(groups[0].literals, (std::vector<std::string>{"COBA", "COBADEFF"}));
    // The first group takes 14 + 2 * 11 = 36 bytes, so the second starts there, and its own size
    // is 14 + 11 = 25.
    EXPECT_EQ(groups[1].offset, 36u);
    EXPECT_EQ(groups[1].size, 25u);
    EXPECT_TRUE(groups[1].complete);
}

TEST(BicLiterals, AFileCutInsideItsLastGroupListsItIncomplete) {
    const std::string whole = LitEncode("ONE", {"AAAA"}) + LitEncode("TWO", {"BBBB", "CCCC"});
    // The groups take 25 and 36 bytes, 61 together. Cut to 58, the file has 8 of the 11 bytes of
    // "CCCC" left, so that literal is dropped and the group is marked.
    const std::vector<LitGroup> cut = LitParse(whole.substr(0, whole.size() - 3));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_TRUE(cut[0].complete);
    EXPECT_FALSE(cut[1].complete);
    EXPECT_EQ(cut[1].literals, std::vector<std::string>{"BBBB"});
    // A header cut by the end ends the list; a name of twelve bytes is cut to eleven.
    EXPECT_EQ(LitParse(whole.substr(0, 25 + 5)).size(), 1u);
    EXPECT_EQ(LitParse(std::string(12, 'N') + std::string(2, '\0'))[0].name, std::string(11, 'N'));
    EXPECT_TRUE(LitParse("").empty());
}

TEST(BicLiterals, TheSortKeepsLiteralsThatBeginWithEachOtherInTheirOrder) {
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"DEUT", "COBADEFF", "COBA"}, {"COBADEFF", "COBA", "DEUT"}},
        {{"ABZ", "AB", "ABC"}, {"ABZ", "AB", "ABC"}},
        {{"ZZZZ", "BBBB", "AAAA"}, {"AAAA", "BBBB", "ZZZZ"}},
        {{}, {}},
    };
    // The second case shows the limit of the order: ABZ is greater than ABC, yet AB stands between
    // them and swaps with neither, so the two never become neighbours.
    for (Case& c : cases) {
        LitSort(&c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(BicLiterals, LettersFirstThenLettersOrDigits) {
    // The positions tested lie on the borders of the rule: 5 is the last for letters only, 6 the
    // first that takes a digit, and 11 is past the end.
    EXPECT_FALSE(LitCharAllowed(0, '1'));
    EXPECT_TRUE(LitCharAllowed(5, 'E'));
    EXPECT_FALSE(LitCharAllowed(5, '2'));
    EXPECT_TRUE(LitCharAllowed(6, '2'));
    EXPECT_FALSE(LitCharAllowed(11, 'A'));
    EXPECT_FALSE(LitCharAllowed(3, '%'));
}

TEST(BicLiterals, TheFileIsAppendedToAndRewrittenWhole) {
    TempDir dir;
    const std::string path = dir.path() + "/tpzcorpm.lit";
    // The old content must be gone after reading a missing file, which counts as an empty one and
    // not as an error.
    std::string bytes = "x";
    EXPECT_EQ(LitReadFile(path, &bytes), 0);
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(LitAppendFile(path, LitEncode("ONE", {"AAAA"})), 0);
    ASSERT_EQ(LitAppendFile(path, LitEncode("TWO", {"BBBB"})), 0);
    ASSERT_EQ(LitReadFile(path, &bytes), 0);
    EXPECT_EQ(LitParse(bytes).size(), 2u);
    ASSERT_EQ(LitRewriteFile(path, LitEncode("TWO", {"BBBB"})), 0);
    ASSERT_EQ(LitReadFile(path, &bytes), 0);
    EXPECT_EQ(bytes, LitEncode("TWO", {"BBBB"}));
    // The rename has used up the temporary file.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    // The file now at path is the one created with mode 0600, and a umask can only take bits away
    // from that.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

TEST(BicReport, TheHeaderIsFramedWithDateFunctionAndTime) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    // A negative value lets mktime find out whether summer time applies. It and localtime_r use
    // the same time zone, so the expected text holds in whatever zone the test runs.
    t.tm_isdst = -1;
    const std::string h = ReportHeader(CMD_DELETE_ALL, std::mktime(&t));
    const std::string top = "/*" + std::string(76, '-') + "*\\\r\n";
    const std::string bottom = "\\*" + std::string(76, '-') + "*/\r\n";
    EXPECT_EQ(h, top + "|  ZIBOL    Correspondent Maintenance Protocol              Date: 07-03-2026   |\r\n" +
                     "|  Function: Delete All Records                               Time: 09:05:03   |\r\n" + bottom +
                     "\r\n");
    const std::string sel = ReportHeader(CMD_DELETE_SELECTIVE, std::mktime(&t));
    EXPECT_NE(sel.find("\r\nAction    BIC         Correspondent Name\r\n" + std::string(80, '-') + "\r\n"),
              std::string::npos);
    for (const std::string& text : {h, sel}) {
        size_t at = 0;
        // Walks the text from one CR LF to the next. Each line must be 80 wide or empty, except
        // the column heading, which is not padded.
        for (size_t end = text.find("\r\n"); end != std::string::npos; at = end + 2, end = text.find("\r\n", at))
            EXPECT_TRUE(end - at == 80 || end - at == 0 || text.compare(at, 6, "Action") == 0) << text.substr(at, end - at);
    }
}

TEST(BicReport, LinesCutTheNameAndTheSummariesCount) {
    EXPECT_EQ(ReportLineText("DELETED   ", "COBADEFFXXX", std::string(60, 'N')),
              "DELETED   COBADEFFXXX " + std::string(55, 'N') + "\r\n");
    ReportSummary s;
    s.deleted = 3;
    const std::string del = ReportSummaryText(CMD_DELETE_ALL, s);
    EXPECT_NE(del.find(std::string(15, ' ') + "    D E L E T E   C O M P L E T E D\r\n\r\n" + std::string(15, ' ') +
                       "DB records deleted .............: 3\r\n\f\r\n"),
              std::string::npos);
    // The frames have only 76 dashes in a row, so a run of 80 would be the line that belongs to
    // imports.
    EXPECT_EQ(del.find(std::string(80, '-')), std::string::npos);
    // The same summary is used again; stopped changes the text of an import only.
    s.stopped = true;
    s.total = 250;
    const std::string imp = ReportSummaryText(CMD_IMPORT_ALL, s);
    // rfind with position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(imp.rfind(std::string(80, '-') + "\r\n\f\r\n", 0), 0u);
    EXPECT_NE(imp.find(" I M P O R T   N O T   C O M P L E T E D"), std::string::npos);
    EXPECT_NE(imp.find("Diskette records total .........: 250\r\n"), std::string::npos);
}

TEST(BicReport, OffTouchesNoFileAndOneRunsReportsFollowEachOther) {
    TempDir dir;
    Report r;
    r.path = dir.path() + "/bic.pro";
    r.on = false;
    // With the option off, open and close report success, so callers need no case of their own for
    // it.
    EXPECT_EQ(ReportOpen(&r, CMD_DELETE_ALL, 0), 0);
    EXPECT_EQ(ReportClose(&r, {}), 0);
    EXPECT_FALSE(std::filesystem::exists(r.path));
    // append is still false, so the first open must replace this content; the check of the first
    // three bytes below proves it.
    std::ofstream(r.path) << "old";
    r.on = true;
    ASSERT_EQ(ReportOpen(&r, CMD_DELETE_ALL, 0), 0);
    EXPECT_TRUE(r.append);
    ASSERT_EQ(ReportClose(&r, {}), 0);
    const auto one = std::filesystem::file_size(r.path);
    ASSERT_EQ(ReportOpen(&r, CMD_DELETE_ALL, 0), 0);
    ASSERT_EQ(ReportClose(&r, {}), 0);
    // Both reports have the same command, time and empty summary and so the same length. Exactly
    // twice the size means that the second was added and the first kept.
    EXPECT_EQ(std::filesystem::file_size(r.path), 2 * one);
    std::ifstream in(r.path);
    std::string first(3, '\0');
    in.read(first.data(), 3);
    EXPECT_EQ(first, "/*-");
    Report bad;
    // fopen creates no folders, so the missing one makes the open fail.
    bad.path = dir.path() + "/none/bic.pro";
    EXPECT_NE(ReportOpen(&bad, CMD_DELETE_ALL, 0), 0);
    EXPECT_EQ(ReportDefaultPath("/home/op/"), "/home/op/bic.pro");
    EXPECT_EQ(ReportDefaultPath("/home/op"), "/home/op/bic.pro");
}

}  // namespace

namespace {

TEST(BicImportText, NamesAreNormalisedAndFlowedIntoLinesOf35) {
    EXPECT_EQ(BicNormalise("  A  B\tC\n"), "A B C ");
    EXPECT_EQ(BicFlowField("A  B\tC", 105), "A B C");
    const std::string example = BicFlowField("EXAMPLE BANK AKTIENGESELLSCHAFT ZENTRALE FRANKFURT", 105);
    // The first 31 characters and a blank leave no room for the 8 of ZENTRALE within 35, so four
    // blanks fill the line and the word starts at position 35.
    EXPECT_EQ(example, "EXAMPLE BANK AKTIENGESELLSCHAFT    ZENTRALE FRANKFURT");
    EXPECT_EQ(example.substr(35, 8), "ZENTRALE");
    // Four pieces that cannot hold every word leave the normalised text.
    std::string six;
    // Two words of 20 letters need 41 columns, so each takes a line of its own and six lines would
    // be needed.
    for (int i = 0; i < 6; ++i) six += std::string(20, static_cast<char>('A' + i)) + " ";
    six += "XYZ";
    EXPECT_EQ(BicFlowField(six, 140), six);
    // A 120-character name whose flow needs four pieces keeps its text.
    std::string name;
    // Three words of 9 letters with their blanks take 29 columns and a fourth would make 39, so
    // twelve words need four lines, while a field of 105 holds three. The expected text loses only
    // its last blank.
    for (int i = 0; i < 12; ++i) name += std::string(9, static_cast<char>('A' + i)) + " ";
    EXPECT_EQ(BicFlowField(name, 105), name.substr(0, name.size() - 1));
    bool whole = false;
    EXPECT_EQ(BicReflow("", &whole), "");
    EXPECT_TRUE(whole);
    // A single word of 200 letters is longer than four lines of 35, which hold 140, and the flag
    // must say so.
    BicReflow(std::string(200, 'W'), &whole);
    EXPECT_FALSE(whole);
}

TEST(BicImportText, ALiteralMustLieWithinTheFilesBics) {
    BicImport im;
    // The cases expect one literal in the range to be enough: BBBB lies between the two BICs, so
    // AAAA beside it does no harm, though alone it fails. A and ABCD sort before the first BIC but
    // pass, as it begins with them. An empty list is refused like a literal outside the range.
    im.firstBic = "ABCDDEFFXXX";
    im.lastBic = "COBAFRPPXXX";
    struct Case {
        std::vector<std::string> literals;
        int result;
    } cases[] = {
        {{"DEUT"}, 3502}, {{"AAAA"}, 3502}, {{}, 3502}, {{"ABCD"}, 0}, {{"COBA"}, 0}, {{"AAAA", "BBBB"}, 0}, {{"A"}, 0},
    };
    for (const Case& c : cases) {
        im.literals = c.literals;
        // The failure message names the first literal, and the test for an empty list keeps it
        // from reading one that is not there.
        EXPECT_EQ(BicCheckLiterals(im), c.result) << (c.literals.empty() ? "" : c.literals[0]);
    }
}

}  // namespace
