// custexpt as an operator runs it: the command line it refuses, the layout of
// an exported routing file, its log record, and the round trip through custimpt
// into a fresh instance that gives the same file again.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/dbsnapshot.h"
#include "testsupport/child.h"
#include "testsupport/custrun.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "testsupport/toolrun.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Outcome = zibol::test::ToolRun;

using zibol::test::slurp;

// Runs a program of the instance in dir with args, standard error kept apart.
Outcome run(const std::string& program, const std::string& dir, const std::vector<std::string>& args) {
    return zibol::test::runToolIn(dir, program, args);
}

using CustexptCommandLine = zibol::test::CustCommandLine;

// The status 254 is -2 as the shell sees it, since an exit status keeps only the low eight bits.
// Each refused line must still print the export's banner on standard output, because main prints
// it before it parses the options, while the usage goes to standard error.
TEST_F(CustexptCommandLine, RefusedLinesPrintTheUsageAndEndWithMinusTwo) {
    // One reason for refusal per line: no file name, component 4 on its own, the values 128 and 0,
    // a number with a letter behind it, -f given twice, the -t option that custimpt takes and
    // custexpt does not, and a file name of 250 characters where 249 is the limit.
    const std::vector<std::vector<std::string>> refused = {
        {"-c", "1"},
        {"-f", "cust", "-c", "4"},
        {"-f", "cust", "-c", "128"},
        {"-f", "cust", "-c", "0"},
        {"-f", "cust", "-c", "2a"},
        {"-f", "a", "-f", "b", "-c", "1"},
        {"-f", "cust", "-c", "1", "-t"},
        {"-f", std::string(250, 'f'), "-c", "1"},
    };
    for (const auto& args : refused) {
        // Names the failing line in the output by its last argument, which is the component value
        // in all but the -t case.
        SCOPED_TRACE(args[args.size() - 1]);
        Outcome r = run("custexpt", dir, args);
        EXPECT_EQ(r.status, 254);
        EXPECT_NE(r.err.find("\n   Usage:\n     custexpt  -f <file>  -c <component>\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("     <file>       ASCII file to which data is written\n"), std::string::npos);
        EXPECT_NE(r.err.find("                  64  for User Rights       \n"), std::string::npos);
        // rfind with position 0 can match only at the start, so 0 means that the output begins
        // with this text.
        EXPECT_EQ(r.out.rfind("\n   ZIBOL Export Utility\n   ====================\n   Date: ", 0), 0u) << r.out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(Date: \d{4}-\d\d-\d\d   Time:  \d\d:\d\d\n)"))) << r.out;
    }
    // A -c without a value is a case of its own: the text of missingComponent from kCommandLine is
    // expected, and on standard output, unlike the usage of the lines above.
    Outcome r = run("custexpt", dir, {"-f", "cust", "-c"});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find("   Error in parameter -c\n   Missing ZIBOL component\n"), std::string::npos) << r.out;
    r = run("custexpt", dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

TEST_F(CustexptCommandLine, HelpPrintsTheUsageOfTheExport) {
    // The component value lines behind it are the import's too; custcomn's tests hold them whole.
    const std::string head = zibol::test::usageHead("custexpt  -f <file>  -c <component>",
                                                    "ASCII file to which data is written", "exported");
    Outcome r = run("custexpt", dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    const std::string end = "                  64  for User Rights       \n";
    // The difference equals the length of the text exactly when its last occurrence stands at the
    // very end, so this also fails if anything is printed behind the last component line.
    EXPECT_EQ(r.out.size() - r.out.rfind(end), end.size()) << r.out;
}

// A routing customization of every field, constant, operator and connector
// kind, with more than nine targets in one set.
std::string fullRouting() {
    // The text is laid out with other indentation than the export uses and without its comment
    // lines. The round trip can therefore compare export with export, but never export with this
    // input.
    std::string f =
        "Names_Table = (\n"
        "   Queue = (\n      Name = \"INQ\"\n      Purpose_Group = \"Print\"\n   )\n"
        "   Queue = (\n      Name = \"OUTQ\"\n      Purpose_Group = \"USER QUEUES\"\n   )\n";
    // The names Q1 to Q11 give the twelve targets below enough queues of their own: OUTQ for the
    // first and one of these for each of the others.
    for (int i = 1; i <= 11; ++i)
        f += "   Queue = (\n      Name = \"Q" + std::to_string(i) + "\"\n      Purpose_Group = \"USER QUEUES\"\n   )\n";
    // The three fields leave out different keywords, so that the defaults are tried too: MTYPE has
    // no Offset, AMOUNT no Length, and USERF neither tags nor Datatype, which comes back as
    // "NUMERIC". The constant LIT has quotes inside its quoted value, which the layout carries
    // unescaped.
    f += "   Field = (\n      Name = \"MTYPE\"\n      Start_Tag = \":2:\"\n      Length = \"3\"\n"
         "      Message_Part = \"SWIFT TEXT\"\n      Datatype = \"TEXT\"\n   )\n"
         "   Field = (\n      Name = \"AMOUNT\"\n      Start_Tag = \":32A:\"\n      End_Tag = \":\"\n"
         "      Offset = \"9\"\n      Message_Part = \"SWIFT TEXT\"\n      Datatype = \"NUMERIC\"\n   )\n"
         "   Field = (\n      Name = \"USERF\"\n      Offset = \"0\"\n      Length = \"8\"\n"
         "      Message_Part = \"MSGUSER FIELD\"\n      Scan = \"NO\"\n   )\n"
         "   Constant = (\n      Name = \"MT103\"\n      Actual_Value = \"103\"\n   )\n"
         "   Constant = (\n      Name = \"LIT\"\n      Actual_Value = \"\"ABC\"\"\n   )\n"
         ")\n"
         "Routing_Conditions = (\n"
         "   Messages_from_Queue = (\n      Source_Queue = \"INQ\"\n      Default_Queue = \"Q11\"\n";
    // The operator is passed with the blanks around it, as in " = ", because the file holds them
    // inside the quotes.
    auto condition = [](int n, const char* field, const char* op, const char* value) {
        return "         Condition" + std::to_string(n) + " = (\n            Field = \"" + field +
               "\"\n            Operator = \"" + op + "\"\n            Value = \"" + value + "\"\n         )\n";
    };
    // body holds the finished conditions with the Concatenation or Further_Routing line behind
    // each, so the helper adds no rule of its own.
    auto target = [](int n, const char* queue, const std::string& body) {
        return "      Target_Queue_" + std::to_string(n) + " = (\n         Queue_Name = \"" + queue + "\"\n" + body +
               "      )\n";
    };
    // This target fills all four condition slots, so the fourth must end in Further_Routing
    // instead of a connector. It also mixes a value in small letters, which is exported as
    // "MT103", a quoted literal, and two operators that take an empty value.
    f += target(1, "OUTQ",
                condition(1, "MTYPE", " = ", "mt103") + "         Concatenation = \" and \"\n" +
                    condition(2, "AMOUNT", " > ", "\"12\"") + "         Concatenation = \" and \"\n" +
                    condition(3, "USERF", " is not FOUND", "") + "         Concatenation = \" and \"\n" +
                    condition(4, "MTYPE", " is EMPTY", "") + "         Further_Routing = \"NO\"\n");
    // Targets 2 to 4 cover the operators and the " or " connector that the first one leaves out,
    // and both values of Further_Routing.
    f += target(2, "Q1",
                condition(1, "MTYPE", " < ", "LIT") + "         Concatenation = \" or \"\n" +
                    condition(2, "AMOUNT", " >= ", "MT103") + "         Further_Routing = \"YES\"\n");
    f += target(3, "Q2", condition(1, "AMOUNT", " <= ", "\"5\"") + "         Further_Routing = \"NO\"\n");
    f += target(4, "Q3", condition(1, "MTYPE", " <> ", "MT103") + "         Further_Routing = \"YES\"\n");
    // Targets 5 to 12 take the queues Q4 to Q11. They carry the numbering past 9, where the name
    // grows by a digit and the padding in front of "=" shrinks by one blank.
    for (int t = 5; t <= 12; ++t) {
        std::string queue = "Q" + std::to_string(t - 1);
        f += target(t, queue.c_str(), condition(1, "MTYPE", " = ", "MT103") + "         Further_Routing = \"NO\"\n");
    }
    // A second source without a default queue, whose target number starts at 1 again.
    f += "   )\n"
         "   Messages_from_Queue = (\n      Source_Queue = \"OUTQ\"\n" +
         target(1, "INQ", condition(1, "MTYPE", " = ", "LIT") + "         Further_Routing = \"NO\"\n") + "   )\n)\n";
    return f;
}

// One running instance for the tests of the file, its databases put back to
// those of its start before each test; a round trip puts them back in the
// middle of its test (fresh), for an instance as fresh as a new one.
class CustexptRun : public zibol::test::CustRun<CustexptRun> {
protected:
    std::string file(const std::string& name) { return slurp(dir + "/" + name); }
    // The texts of the committed customization log records of program.
    static std::vector<std::string> custLog(const std::string& program) {
        std::vector<std::pair<std::string, std::string>> records;
        // An unreadable log gives one entry that no test expects. Returning an empty list would
        // let the tests that want no record pass without having read anything.
        if (!custLogRecords(&records)) return {"no log database"};
        std::vector<std::string> out;
        for (const auto& [function, text] : records)
            if (function == program) out.push_back(text);
        return out;
    }
    // The file without its banner's date line.
    static std::string undated(const std::string& text) {
        // Two exports may fall into different minutes, so the date line is evened out before files
        // are compared; every other byte still counts.
        return std::regex_replace(text, std::regex(";!  Date: [^\n]*\n"), ";!  Date:\n");
    }
};

// Component value 5 must give the routing file alone, and the dot in "a.b" must survive as part of
// the name. The test then checks the file from its first border to the trailer, the progress lines
// on standard output and the one log record.
TEST_F(CustexptRun, ARoutingFileHasTheSharedLayoutAndOneLogRecord) {
    Outcome r = run("custexpt", dir, {"-f", "a.b", "-c", "5"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir + "/a.b.MLI"));
    const std::string f = file("a.b.ROU");
    EXPECT_EQ(f.rfind("\n;+------------------------------------------+ \n"
                      ";!        ZIBOL Export Utility              ! \n"
                      ";+------------------------------------------+ \n;!  Date: ",
                      0),
              0u)
        << f.substr(0, 400);
    // A pattern is used because the date varies. The nine blanks before "!" are the six that pad
    // the 25 characters of the date text to 31 plus the three of the line's format.
    EXPECT_TRUE(std::regex_search(f, std::regex(";!  Date: \\d{4}-\\d\\d-\\d\\d   Time:  \\d\\d:\\d\\d {9}!\n"
                                                ";!     Export Routing Informations          ! \n"
                                                ";!     \\(Names and Routing Conditions\\)       ! \n"
                                                ";\\+------------------------------------------\\+ \n"
                                                ";\n"
                                                ";\\+------------------------------------------\\+\n"
                                                ";!  ZIBOL Export                            !\n"
                                                ";!  Table: Names_Table                      !\n"
                                                ";\\+------------------------------------------\\+\n"
                                                "Names_Table = \\(\n;\n      Queue  =  \\(\n")))
        << f.substr(0, 800);
    // The ";" behind "End Routing" is the first character of the trailer, so this text also proves
    // that nothing stands between the component end and the trailer.
    const std::string tail =
        "\n; End Routing;\n;     +-----------------+\n;     !  End of Export  !\n;     +-----------------+\n";
    ASSERT_GE(f.size(), tail.size());
    EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
    for (const char* line : {"\n   ZIBOL Export Utility", "\n   Export Routing Informations \n   ===========================",
                             "\n   (output file: a.b.ROU)", "\n   ZIBOL Routing names are exported now",
                             "\n   Routing names export finished\n", "\n   ZIBOL Routing conditions are exported now",
                             "\n   ZIBOL Routing conditions export finished\n", "\n\n Export complete\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The counts are taken from the file read back, so the record matches only if custexpt built
    // it from the complete file, trailer included.
    char counts[64];
    snprintf(counts, sizeof counts, " Lines : %8d Characters : %8d", static_cast<int>(std::count(f.begin(), f.end(), '\n')),
             static_cast<int>(f.size()));
    EXPECT_EQ(custLog("custexpt"), std::vector<std::string>{"EXPORTED file: a.b.ROU Data : Routing" + std::string(counts)});

    // An existing file is written anew, not appended to.
    r = run("custexpt", dir, {"-f", "a.b", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(undated(file("a.b.ROU")), undated(f));

    // The folder does not exist, so fopen fails: the exit status is that of kExitNoFile, and the
    // message must name the file the operator gave.
    r = run("custexpt", dir, {"-f", "no/such/dir/x", "-c", "1"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("QRX6416E"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no/such/dir/x"), std::string::npos) << r.err;
}

// The sequence is import, export, test import of that export, a fresh instance, a refused import,
// a good import and a second export. The first export serves as the reference, since the input
// differs from it in layout and in filled-in defaults.
TEST_F(CustexptRun, AnExportImportedIntoAFreshInstanceExportsTheSameFile) {
    write("cust.ROU", fullRouting());
    Outcome r = run("custimpt", dir, {"-f", "cust", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "first", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string first = file("first.ROU");
    // What the routing file holds, as the layout writes it.
    for (const char* text : {"\n      Queue  =  (\n           Name = \"OUTQ\"\n           Purpose_Group = \"USER QUEUES\"\n      )\n;",
                             "\n      Field  =  (\n           Name = \"USERF\"\n           Offset = \"0\"\n"
                             "           Length = \"8\"\n           Message_Part = \"MSGUSER FIELD\"\n"
                             "           Scan = \"NO\"\n           Datatype = \"NUMERIC\"\n      )\n;",
                             "           Start_Tag = \":32A:\"\n           End_Tag = \":\"\n",
                             "           Datatype = \"TEXT\"\n",
                             "           Name = \"LIT\"\n           Actual_Value = \"\"ABC\"\"\n",
                             "\n      Messages_from_Queue  =  (\n           Source_Queue = \"INQ\"\n"
                             "           Default_Queue = \"Q11\"\n;\n           Target_Queue_1    =  (\n"
                             "                Queue_Name = \"OUTQ\"\n                Condition1  =  (\n"
                             "                     Field = \"MTYPE\"\n                     Operator = \" = \"\n"
                             "                     Value = \"MT103\"\n                )\n;\n"
                             "                Concatenation = \" and \"\n",
                             "                     Value = \"\"12\"\"\n",
                             "                     Operator = \" is not FOUND\"\n                     Value = \"\"\n",
                             "                Condition4  =  (\n                     Field = \"MTYPE\"\n"
                             "                     Operator = \" is EMPTY\"\n                     Value = \"\"\n"
                             "                )\n;\n                Further_Routing = \"NO\"\n           )\n"
                             ";          End Target Queue OUTQ\n;",
                             "                Concatenation = \" or \"\n", "                Further_Routing = \"YES\"\n",
                             "\n           Target_Queue_12   =  (\n", "\n      )\n;     End Queue INQ\n;\n;\n",
                             "           Source_Queue = \"ZBMERROR\"\n           Default_Queue = \"ZBMERROR\"\n"})
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n----\n" << first;

    // The export passes a test import without a single warning.
    r = run("custimpt", dir, {"-f", "first", "-c", "1", "-t"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The informational message 6599 is expected and is cut out; any other text left on standard
    // error, a warning included, fails the comparison.
    EXPECT_EQ(std::regex_replace(r.err, std::regex("\n   QRX6599I[^\n]*\n"), ""), "");

    // A fresh instance: a broken Value line refuses the file whole...
    const std::string firstPath = dir + "/first.ROU";
    // The copy lies beside the instance's root instead of in the work folder, so that it is still
    // at hand after fresh() has put the instance back.
    const std::string kept = inst->root() + "-first.ROU";
    fs::copy_file(firstPath, kept, fs::copy_options::overwrite_existing);
    fresh();
    ASSERT_EQ(failure, "");
    // file() and write() work on dir, so from here on both they and the programs use the new
    // folder.
    dir += "-fresh";
    fs::create_directories(dir);
    fs::copy_file(kept, dir + "/first.ROU");
    fs::remove(kept);
    std::string broken = first;
    const std::string value = "                     Value = \"MT103\"\n";
    // Takes away the closing quote of one value. If the line were missing, find would give npos
    // and replace would throw, so the test can't go on with an unbroken file by accident.
    broken.replace(broken.find(value), value.size(), "                     Value = \"MT103\n");
    write("broken.ROU", broken);
    // The rows are read before and after the refused import. Equal texts show that not even the
    // names in front of the broken condition were stored.
    const std::string before = rows("NAMES") + rows("ROUTE") + rows("QRXOADT");
    r = run("custimpt", dir, {"-f", "broken", "-c", "1"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("QRX6577E: [^\n]*Routing_Conditions[^\n]*Value[^\n]*\"MT103")))
        << r.err;
    EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
    EXPECT_EQ(rows("NAMES") + rows("ROUTE") + rows("QRXOADT"), before);
    // A refused import leaves no log record either, just as a failed export does.
    EXPECT_EQ(custLog("custimpt"), std::vector<std::string>{});

    // ...and the export imported there exports again byte for byte but the date.
    r = run("custimpt", dir, {"-f", "first", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "second", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(undated(file("second.ROU")), undated(first));
}

// A test import must leave no trace that an export can see. The two exports around it are compared
// whole, so a routing that the -t run left behind in the tables would show up as a difference.
TEST_F(CustexptRun, AnExportAfterATestImportSeesTheDatabasesTables) {
    write("cust.ROU", fullRouting());
    // The comma expression runs the export first and then yields the file's text, so before can be
    // const. The status is not looked at here; the next assertion catches a run that wrote
    // nothing.
    const std::string before = (run("custexpt", dir, {"-f", "before", "-c", "1"}), file("before.ROU"));
    // The queue SWIN does not occur in fullRouting(), so finding it proves that the reference
    // comes from the instance's own tables.
    ASSERT_NE(before.find("Source_Queue = \"SWIN\""), std::string::npos) << before;
    Outcome r = run("custimpt", dir, {"-f", "cust", "-c", "1", "-t"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "after", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(undated(file("after.ROU")), undated(before));
}

// What follows the header lines when a component has no table at all: the banner's last border,
// the component end and the trailer.
const char kTrailer[] =
    "\n;+------------------------------------------+ \n;\n\n; End SWIFT ZOV;\n;     +-----------------+\n"
    ";     !  End of Export  !\n;     +-----------------+\n";

TEST_F(CustexptRun, ZovRowsAreWrittenAsTheImportReadsThem) {
    // All three tables empty: the banner, the component end and the trailer.
    ASSERT_GE(exec("DELETE FROM TPZDESTTAB1"), 0);  // 100: none there
    ASSERT_GE(exec("DELETE FROM QRXUSEPROCESS"), 0);  // 100: none there
    ASSERT_GE(exec("DELETE FROM QRXUSEDEF"), 0);  // 100: none there
    Outcome r = run("custexpt", dir, {"-f", "empty", "-c", "8"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string empty = file("empty.ZOV");
    EXPECT_NE(empty.find(";!     Export SWIFT-ZOV-Informations        ! "), std::string::npos) << empty;
    // Of the banner's three borders only the last is followed by a line with a lone ";", so the
    // search finds that one and the comparison runs from there to the end of the file.
    EXPECT_EQ(empty.substr(empty.find("\n;+------------------------------------------+ \n;\n")), kTrailer) << empty;
    EXPECT_NE(r.out.find("\n   SWIFT ZOV data are exported\n"), std::string::npos) << r.out;

    // The rows try each way a column can be filled or left out. By the expected text, '1' gives
    // "NO" and '2' under 'N' gives "YES", while '2' under 'U' gives no notification line. '003'
    // keeps its zeros, '10 ' loses its blank, and the row without a name comes first.
    for (const char* row : {"'DEST0001', 'DEST0001AXXX', 'U', '1', '003'", "'DEST0002', 'DEST0002AXXX', 'U', '2', NULL",
                            "'DEST0003', 'DEST0003AXXX', NULL, NULL, NULL", "NULL, 'DEST0004AXXX', 'N', '2', '10 '"})
        ASSERT_EQ(exec(std::string("INSERT INTO TPZDESTTAB1 (DEST, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD) VALUES (") +
                       row + ")"),
                  0)
            << row;
    // The row with the blank workstation name is the one that is exported; the WS1 row beside it
    // must not show up in the file.
    ASSERT_EQ(exec("INSERT INTO QRXUSEPROCESS VALUES ('        ', 'UFROMSWF', 'UNAKED  ', 'USEINCMD')"), 0);
    ASSERT_EQ(exec("INSERT INTO QRXUSEPROCESS VALUES ('WS1     ', 'Q1      ', 'Q2      ', 'Q3      ')"), 0);
    // The two NULL columns must leave out their lines, so that Cert_exp_after and Card_Management
    // are absent from the expected text.
    ASSERT_EQ(exec("INSERT INTO QRXUSEDEF VALUES (7, 14, NULL, 999, 'BANKDEFFAXXX', NULL, 'BANKDEFFCXXX')"), 0);
    r = run("custexpt", dir, {"-f", "zov", "-c", "8"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string f = file("zov.ZOV");
    // The banner's borders end in a blank and a table's borders do not, so the first match is the
    // header of SWIFT_USE and the banner with its date is left behind.
    const std::string table = f.substr(f.find(";+------------------------------------------+\n"));
    EXPECT_EQ(table,
              ";+------------------------------------------+\n"
              ";!  ZIBOL Export                            !\n"
              ";!  Table: SWIFT_USE                        !\n"
              ";+------------------------------------------+\n"
              "SWIFT_USE = (\n;\n"
              "      Message_Headers  =  (\n"
              "           Destination  =  (\n"
              "                Emitting_LT = \"DEST0004AXXX\"\n"
              "                Priority = \"Normal\"\n"
              "                Deliv_Notification = \"YES\"\n"
              "                Obsolesc_Period = \"10\"\n"
              "           )\n;          End Destination\n;\n"
              "           Destination  =  (\n"
              "                Name = \"DEST0001\"\n"
              "                Emitting_LT = \"DEST0001AXXX\"\n"
              "                Priority = \"Urgent\"\n"
              "                Deliv_Notification = \"NO\"\n"
              "                Obsolesc_Period = \"003\"\n"
              "           )\n;          End Destination DEST0001\n;\n"
              "           Destination  =  (\n"
              "                Name = \"DEST0002\"\n"
              "                Emitting_LT = \"DEST0002AXXX\"\n"
              "                Priority = \"Urgent\"\n"
              "           )\n;          End Destination DEST0002\n;\n"
              "           Destination  =  (\n"
              "                Name = \"DEST0003\"\n"
              "                Emitting_LT = \"DEST0003AXXX\"\n"
              "           )\n;          End Destination DEST0003\n;\n"
              "      )\n;     End Message_Headers\n;\n"
              "      Processes  =  (\n"
              "           Received_Messages = \"UFROMSWF\"\n"
              "           NAKed = \"UNAKED\"\n"
              "           Received_Commands = \"USEINCMD\"\n"
              "      )\n;     End Processes\n;\n"
              "      Definitions  =  (\n"
              "           Timeout_for_Cert = \"7\"\n"
              "           Timeout_for_BKE = \"14\"\n"
              "           BKE_Start = \"999\"\n"
              "           Key_certification = \"BANKDEFFAXXX\"\n"
              "           Support_Center = \"BANKDEFFCXXX\"\n"
              "      )\n;     End Definitions\n;\n"
              " )\n;\n; End SWIFT ZOV;\n;     +-----------------+\n;     !  End of Export  !\n;     +-----------------+\n");
    for (const char* line : {"\n      SWIFT ZOV Destinations are exported", "\n      SWIFT ZOV Destination export finished\n",
                             "\n      SWIFT ZOV Processes are exported", "\n      SWIFT ZOV Processes export finished \n",
                             "\n      SWIFT ZOV Definitions are exported", "\n      SWIFT ZOV Definition export finished\n",
                             "\n   SWIFT ZOV export finished\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// Opening the cursor and fetching the first row succeed, and the error comes with the second. The
// writer must tell this from the normal end of the rows, or a file with one row missing would pass
// for an export.
TEST_F(CustexptRun, AFailedFetchFailsTheWriterAndLogsNoExport) {
    // The second row of the background process fails when it is fetched.
    ASSERT_GE(exec("DELETE FROM QRXUSEPROCESS"), 0);  // 100: none there
    ASSERT_EQ(exec("ALTER TABLE QRXUSEPROCESS RENAME TO QRXUSEPROCESS_ROWS"), 0);
    // The view takes the table's name, so the export reads it unawares. The number
    // -9223372036854775807 - 1 is the smallest 64-bit integer, and its absolute value does not fit
    // into 64 bits, so the expression fails, but just for the row marked 'BROKEN'.
    ASSERT_EQ(exec("CREATE VIEW QRXUSEPROCESS AS SELECT WKSTNAME, QRCVMSG, QNAKMSG, CASE WHEN QRCVCMD = 'BROKEN' "
                   "THEN abs(-9223372036854775807 - 1) ELSE QRCVCMD END AS QRCVCMD FROM QRXUSEPROCESS_ROWS"),
              0);
    ASSERT_EQ(exec("INSERT INTO QRXUSEPROCESS_ROWS VALUES ('        ', 'A', 'B', 'C')"), 0);
    ASSERT_EQ(exec("INSERT INTO QRXUSEPROCESS_ROWS VALUES ('        ', 'A', 'B', 'BROKEN')"), 0);
    Outcome r = run("custexpt", dir, {"-f", "zov", "-c", "8"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("QRX6422E: SWIFT_USE: the statement on QRXUSEPROCESS \\(FETCH\\) "
                                                     "failed with SQL code -\\d+")))
        << r.err;
    // The log record is written after the file has been closed without error, so a failed writer
    // must not leave one.
    EXPECT_EQ(custLog("custexpt"), std::vector<std::string>{});
}

// Component value 9 is 1 + 8: the routing goes with the ZOV file so that the queues which the
// processes name can come from the same import.
TEST_F(CustexptRun, ZovDefinitionsExportAgainAsTheyWereImported) {
    write("cust.ROU", fullRouting() + "");
    // Both destinations, all three process queues and all seven definitions are given. One
    // destination leaves out the obsolescence period, so that an absent line makes the round trip
    // too.
    write("cust.ZOV",
          "SWIFT_USE = (\n   Message_Headers = (\n"
          "      Destination = (\n         Name = \"BANKDEFF\"\n         Emitting_LT = \"BANKDEFFAXXX\"\n"
          "         Priority = \"Urgent\"\n         Deliv_Notification = \"YES\"\n         Obsolesc_Period = \"14\"\n      )\n"
          "      Destination = (\n         Name = \"BANKUS33\"\n         Emitting_LT = \"BANKUS33AXXX\"\n"
          "         Priority = \"Normal\"\n         Deliv_Notification = \"NO\"\n      )\n   )\n"
          "   Processes = (\n      Received_Messages = \"UFROMSWF\"\n      NAKed = \"UNAKED\"\n"
          "      Received_Commands = \"USEINCMD\"\n   )\n"
          "   Definitions = (\n      Timeout_for_Cert = \"1\"\n      Timeout_for_BKE = \"2\"\n      Cert_exp_after = \"3\"\n"
          "      BKE_Start = \"4\"\n      Key_certification = \"BANKDEFFAXXX\"\n      Card_Management = \"BANKDEFFBXXX\"\n"
          "      Support_Center = \"BANKDEFFCXXX\"\n   )\n)\n");
    Outcome r = run("custimpt", dir, {"-f", "cust", "-c", "9"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "first", "-c", "9"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string first = file("first.ZOV");
    // Makes sure that the reference holds imported values before it is compared; two equally empty
    // exports would otherwise count as a success.
    ASSERT_NE(first.find("Obsolesc_Period = \"14\""), std::string::npos) << first;

    const std::string kept = inst->root() + "-first";
    // Both files are carried over, because the import into the fresh instance is run with
    // component value 9 again and expects a file for each part.
    fs::copy_file(dir + "/first.ROU", kept + ".ROU", fs::copy_options::overwrite_existing);
    fs::copy_file(dir + "/first.ZOV", kept + ".ZOV", fs::copy_options::overwrite_existing);
    fresh();
    ASSERT_EQ(failure, "");
    dir += "-fresh";
    fs::create_directories(dir);
    for (const char* e : {".ROU", ".ZOV"}) {
        fs::copy_file(kept + e, dir + "/first" + e);
        fs::remove(kept + e);
    }
    r = run("custimpt", dir, {"-f", "first", "-c", "9"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "second", "-c", "9"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Only the ZOV file is compared here; the routing file has its own round trip above.
    EXPECT_EQ(undated(file("second.ZOV")), undated(first));
}

// The routing customization with host link queues of each role.
std::string routingWithHostLinkQueues() { return zibol::test::withHostLinkQueues(fullRouting()); }

// Host link definitions of every kind: both methods, each preferred connection
// and transfer format.
const char kHostLink[] =
    "ZIBOL_Link = (\n"
    "   Local_Node = (\n      Nodename = \"LOCAL1\"\n   )\n"
    "   Partner_Nodes = (\n"
    "      Partner_Node = (\n         Nodename = \"NODEA\"\n         SNA_Symbolic_Destination = \"SYMA\"\n"
    "         User_ID = \"userA\"\n         TCP/IP_Host_Name = \"hosta.example\"\n"
    "         TCP/IP_Port_Number = \"5000\"\n         SNA_TP_Name = \"TPA\"\n         Passwd_Encrypt_Method = \"basic\"\n"
    "      )\n"
    "      Partner_Node = (\n         Nodename = \"NODEB\"\n         Passwd_Encrypt_Method = \"crypt\"\n"
    "         Gateway_Alternate = \"GWB\"\n      )\n"
    "   )\n"
    "   Application_Support = (\n"
    "      ASP = (\n         Local_ASP_Name = \"ASP1\"\n         Local_MTP_Name = \"MTP1\"\n"
    "         Partner_ASP_Name = \"PASP1\"\n         Partner_MTP_Name = \"PMTP1\"\n         Partner_Node_Name = \"NODEA\"\n"
    "         Urgent_Send_Queue = \"HLSEND1\"\n         Low_Send_Queue = \"HLSEND2\"\n         Receive_Queue = \"HLRECV\"\n"
    "         ACK_Wait_Queue = \"HLACK\"\n         Autostart = \"YES\"\n         Preferred_Connection = \"TCP/IP\"\n"
    "         Transfer_Format = \"Line EBCDIC\"\n         Encryption = \"YES\"\n         Authentication = \"YES\"\n"
    "         User_Exit_Flag_1 = \"YES\"\n         Message_Audit_Logging = \"YES\"\n"
    "         Description = \"First ASP\"\n         Application_User_Exit = \"APPX\"\n      )\n"
    "      ASP = (\n         Local_ASP_Name = \"ASP2\"\n         Partner_ASP_Name = \"PASP2\"\n"
    "         Partner_Node_Name = \"NODEB\"\n         Normal_Send_Queue = \"HLSEND3\"\n"
    "         Receive_Queue = \"HLRECV\"\n         Preferred_Connection = \"SNA APPC\"\n"
    "         Transfer_Format = \"Queue Buffer\"\n         State_of_Receiving_Process = \"Disabled\"\n"
    "         User_Exit_Flag_2 = \"YES\"\n         Security_User_Exit = \"SECX\"\n         Security_Key_Modifier = \"KEYM\"\n"
    "      )\n"
    "      ASP = (\n         Local_ASP_Name = \"ASP3\"\n         Partner_ASP_Name = \"PASP3\"\n"
    "         Partner_Node_Name = \"NODEB\"\n         Urgent_Send_Queue = \"HLSEND3A\"\n"
    "         Receive_Queue = \"HLRECV\"\n         Transfer_Format = \"Line ASCII\"\n      )\n"
    "   )\n"
    ")\n";

// The first half exports the tables as the instance starts with them and the second half imported
// rows. Together they show that groups without rows are left out, that columns come in the
// writer's order whatever the order in the import file, and that NULL or empty texts give empty
// values.
TEST_F(CustexptRun, HostLinkRowsAreWrittenInTheOrderOfTheirTables) {
    // An empty database: the local node INITIAL and nothing else.
    Outcome r = run("custexpt", dir, {"-f", "empty", "-c", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string f = file("empty.MLI");
    EXPECT_NE(f.find("ZIBOL_Link = (\n;\n      Local_Node  =  (\n           Nodename = \"INITIAL\"\n      )\n"
                     ";     End Local_Node\n;\n )\n;\n; End ZIBOL Link;\n;     +-----------------+\n"),
              std::string::npos)
        << f;
    EXPECT_EQ(f.find("Partner_Nodes"), std::string::npos);
    EXPECT_EQ(f.find("Application_Support"), std::string::npos);

    std::string routing = routingWithHostLinkQueues();
    // Inserted in front of the first field, so that the new queue stands among the other queues of
    // the names table. The third ASP uses it as its urgent send queue.
    routing.insert(routing.find("   Field = ("),
                   "   Queue = (\n      Name = \"HLSEND3A\"\n      Purpose_Group = \"HOST OUTPUT\"\n   )\n");
    write("cust.ROU", routing);
    write("cust.MLI", kHostLink);
    r = run("custimpt", dir, {"-f", "cust", "-c", "3"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // A method byte the file cannot give.
    ASSERT_EQ(exec("UPDATE QRXMLISC SET PWMETHOD = 2, HOSTNAME = 'hostb   ' WHERE NODENAME = 'NODEB   '"), 0);
    r = run("custexpt", dir, {"-f", "link", "-c", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    f = file("link.MLI");
    // The texts are whole runs of lines, so they check order as well as content. In the one that
    // goes straight from Receive_Queue to User_Exit_Flag_1, the missing line between them is the
    // point: ASP3 has no preferred connection.
    for (const char* text :
         {"\n      Partner_Nodes  =  (\n           Partner_Node  =  (\n                Nodename = \"NODEA\"\n"
          "                SNA_Symbolic_Destination = \"SYMA\"\n                User_ID = \"userA\"\n"
          "                Passwd_Encrypt_Method = \"basic\"\n                TCP/IP_Host_Name = \"hosta.example\"\n"
          "                TCP/IP_Port_Number = \"5000\"\n                SNA_TP_Name = \"TPA\"\n"
          "                Gateway_Alternate = \"\"\n           )\n;          End Partner_Node NODEA\n;\n",
          "                Passwd_Encrypt_Method = \"\"\n                TCP/IP_Host_Name = \"hostb\"\n",
          "\n      Application_Support  =  (\n           ASP  =  (\n                Local_ASP_Name = \"ASP1\"\n"
          "                Local_MTP_Name = \"MTP1\"\n                Partner_ASP_Name = \"PASP1\"\n"
          "                Partner_MTP_Name = \"PMTP1\"\n                Partner_Node_Name = \"NODEA\"\n"
          "                Urgent_Send_Queue = \"HLSEND1\"\n                Normal_Send_Queue = \"\"\n"
          "                Low_Send_Queue = \"HLSEND2\"\n                ACK_Wait_Queue = \"HLACK\"\n"
          "                Receive_Queue = \"HLRECV\"\n                Preferred_Connection = \"TCP/IP\"\n"
          "                User_Exit_Flag_1 = \"YES\"\n                User_Exit_Flag_2 = \"NO\"\n"
          "                Transfer_Format = \"Line EBCDIC\"\n                Encryption = \"YES\"\n"
          "                Autostart = \"YES\"\n                State_of_Receiving_Process = \"Enabled\"\n"
          "                Authentication = \"YES\"\n                Description = \"First ASP\"\n"
          "                Application_User_Exit = \"APPX\"\n                Security_User_Exit = \"\"\n"
          "                Security_Key_Modifier = \"\"\n                Message_Audit_Logging = \"YES\"\n"
          "           )\n;          End ASP ASP1\n;\n",
          "                Preferred_Connection = \"SNA APPC\"\n", "                Transfer_Format = \"Queue Buffer\"\n",
          "                State_of_Receiving_Process = \"Disabled\"\n",
          "                Receive_Queue = \"HLRECV\"\n                User_Exit_Flag_1 = \"NO\"\n",
          "                Transfer_Format = \"Line ASCII\"\n",
          "      )\n;     End Application_Support\n;\n )\n;\n; End ZIBOL Link;\n"})
        EXPECT_NE(f.find(text), std::string::npos) << text << "\n----\n" << f;
    for (const char* line : {"\n   ZIBOL Link entries are exported", "\n      ZIBOL Link  Partner Nodes export finished \n",
                             "\n      ZIBOL Link ASP export finished\n", "\n   ZIBOL Link export finished\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// NODEA sorts before NODEB, so the partner cursor opens and gives one good row before the fetch
// fails. By then the local node and the first partner are already written, and the status and the
// empty log are what tell the operator that this file is no export.
TEST_F(CustexptRun, AFailedPartnerNodeFetchFailsTheWriter) {
    ASSERT_EQ(exec("ALTER TABLE QRXMLISC RENAME TO QRXMLISC_ROWS"), 0);
    // The view offers every column that the writer selects and breaks the host name of NODEB
    // alone, by the same overflow of abs() as in the ZOV test.
    ASSERT_EQ(exec("CREATE VIEW QRXMLISC AS SELECT NODENAME, SYMDEST, GATEWAY, CSIUSER, CSIPASSWORD, CSISTATE, "
                   "PWMETHOD, CASE WHEN NODENAME = 'NODEB   ' THEN abs(-9223372036854775807 - 1) ELSE HOSTNAME END "
                   "AS HOSTNAME, MSGPORT, TPNAME FROM QRXMLISC_ROWS"),
              0);
    for (const char* node : {"NODEA   ", "NODEB   "})
        ASSERT_EQ(exec(std::string("INSERT INTO QRXMLISC_ROWS VALUES ('") + node + "', '', '', '', x'', 0, 1, 'h', 1, '', 0)"),
                  0);
    Outcome r = run("custexpt", dir, {"-f", "link", "-c", "2"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("QRX6422E: ZIBOL_Link: the statement on QRXMLISC \\(FETCH\\) "
                                                     "failed with SQL code -\\d+")))
        << r.err;
    EXPECT_EQ(custLog("custexpt"), std::vector<std::string>{});
}

// Component value 11 is 1 + 2 + 8. The routing is imported along with the others because the ASPs
// name its queues, and its own export is not compared here.
TEST_F(CustexptRun, HostLinkAndZovDefinitionsExportAgainAsTheyWereImported) {
    std::string routing = routingWithHostLinkQueues();
    routing.insert(routing.find("   Field = ("),
                   "   Queue = (\n      Name = \"HLSEND3A\"\n      Purpose_Group = \"HOST OUTPUT\"\n   )\n");
    write("cust.ROU", routing);
    write("cust.MLI", kHostLink);
    write("cust.ZOV",
          "SWIFT_USE = (\n   Message_Headers = (\n"
          "      Destination = (\n         Name = \"BANKDEFF\"\n         Emitting_LT = \"BANKDEFFAXXX\"\n"
          "         Priority = \"Urgent\"\n         Deliv_Notification = \"NO\"\n      )\n   )\n"
          "   Processes = (\n      Received_Messages = \"UFROMSWF\"\n   )\n)\n");
    Outcome r = run("custimpt", dir, {"-f", "cust", "-c", "11"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "first", "-c", "11"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The export passes a test import without a single warning.
    r = run("custimpt", dir, {"-f", "first", "-c", "11", "-t"});
    EXPECT_EQ(r.status, 0) << r.err;
    // After the informational message is taken out nothing may remain, so a default that the
    // export writes but the import warns of would show up here.
    EXPECT_EQ(std::regex_replace(r.err, std::regex("\n   QRX6599I[^\n]*\n"), ""), "");

    const std::string kept = inst->root() + "-first";
    const char* extensions[] = {".ROU", ".MLI", ".ZOV"};
    for (const char* e : extensions) fs::copy_file(dir + "/first" + e, kept + e, fs::copy_options::overwrite_existing);
    // Both texts are read now, while dir still points to the first work folder; after the change
    // below file() would look in the new one.
    const std::string firstMli = file("first.MLI"), firstZov = file("first.ZOV");
    fresh();
    ASSERT_EQ(failure, "");
    dir += "-fresh";
    fs::create_directories(dir);
    for (const char* e : extensions) {
        fs::copy_file(kept + e, dir + "/first" + e);
        fs::remove(kept + e);
    }
    r = run("custimpt", dir, {"-f", "first", "-c", "11"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "second", "-c", "11"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(undated(file("second.MLI")), undated(firstMli));
    EXPECT_EQ(undated(file("second.ZOV")), undated(firstZov));
}

// The routing customization with two queues of the application API.
std::string routingWithApiQueues() {
    // Two queues are put in front of the first field, so that they stand with the other queues.
    // The alarm and user rights tests refer to them by name.
    std::string text = fullRouting();
    text.insert(text.find("   Field = ("),
                "   Queue = (\n      Name = \"API1\"\n      Purpose_Group = \"API\"\n   )\n"
                "   Queue = (\n      Name = \"API2\"\n      Purpose_Group = \"API\"\n   )\n");
    return text;
}

// Print queues and alarms share one round trip: component value 49 is 1 + 16 + 32. The alarm part
// also shows which rows are the user's, since several system alarms are put into the tables by
// hand and must not appear.
TEST_F(CustexptRun, PrintQueuesAndUserAlarmsExportAgainAsTheyWereImported) {
    // An empty queue event table: banner, component end and trailer.
    ASSERT_GE(exec("DELETE FROM QRXOQEDT"), 0);  // 100: none there
    Outcome r = run("custexpt", dir, {"-f", "empty", "-c", "32"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string empty = file("empty.ALR");
    EXPECT_NE(empty.find(";!     Export Alarm Maintenance             ! \n;+------------------------------------------+ \n"
                         ";\n\n; End Alarms;\n;     +-----------------+\n"),
              std::string::npos)
        << empty;

    // The printers outlive the first instance: the fresh one prints on them too.
    const std::string printers = inst->root() + "-printers";
    fs::create_directories(printers + "/PRN1");
    // The programs started by the test inherit the variable. The folder PRN1 made above bears the
    // name that the print queue gives as its Printer.
    setenv("QRX_PRINTER", ("file:" + printers).c_str(), 1);
    write("cust.ROU", routingWithApiQueues());
    write("cust.APR",
          "Automatic_Print = (\n   Print_Queue_1 = (\n      Name = \"INQ\"\n      Print_to_file = \"NO\"\n"
          "      Printer = \"PRN1\"\n      Autostart = \"YES\"\n   )\n)\n");
    // Alarm "A" is given twice with different queues, so one alarm name has to yield two numbered
    // groups. "QrxA" shows that a name starting like the product's tables still counts as the
    // user's.
    write("cust.ALR",
          "Alarms = (\n   Alarm_1 = (\n      Alarmname = \"A\"\n      Queue_Name = \"API1\"\n   )\n"
          "   Alarm_2 = (\n      Alarmname = \"A\"\n      Queue_Name = \"API2\"\n   )\n"
          "   Alarm_3 = (\n      Alarmname = \"QrxA\"\n      Queue_Name = \"API1\"\n   )\n)\n");
    r = run("custimpt", dir, {"-f", "cust", "-c", "49"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Alarms the system names itself are not the user's: none of them is exported.
    for (const char* alarm : {"TPZALARM", "HJQALARM", "hjqlow", "OZWS0009"}) {
        // Each alarm gets a definition and a queue event, like an imported one, so that its name
        // is what keeps it out of the export.
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOADT VALUES ('") + alarm + "', 1, 0, '', 0, '', '', ' ', 'X', '', '', '')"),
                  0);
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOQEDT VALUES ('") + alarm + "', 'API2    ')"), 0);
    }
    r = run("custexpt", dir, {"-f", "first", "-c", "49"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string print = file("first.APR"), alarms = file("first.ALR");
    // In the order of the names table as the table save stores it.
    EXPECT_NE(print.find("Automatic_Print = (\n;\n      Print_Queue_1  =  (\n           Name = \"INQ\"\n"
                         "           Print_to_file = \"NO\"\n           Printer = \"PRN1\"\n"
                         "           Autostart = \"YES\"\n      )\n;     End Print_Queue_1\n;\n"
                         "      Print_Queue_2  =  (\n           Name = \"SLPRINT2\"\n           Print_to_file = \"YES\"\n"
                         "           Autostart = \"NO\"\n      )\n"
                         ";     End Print_Queue_2\n;\n )\n;\n; End Automatic Print;\n"),
              std::string::npos)
        << print;
    // The numbers run from 1 to 3 without a gap, which shows that the system's alarms are left out
    // before the numbering and not merely while writing.
    EXPECT_NE(alarms.find("Alarms = (\n;\n      Alarm_1  =  (\n           Alarmname = \"A\"\n"
                          "           Queue_Name = \"API1\"\n      )\n;     End Alarm_1\n;\n"
                          "      Alarm_2  =  (\n           Alarmname = \"A\"\n           Queue_Name = \"API2\"\n      )\n"
                          ";     End Alarm_2\n;\n      Alarm_3  =  (\n           Alarmname = \"QrxA\"\n"
                          "           Queue_Name = \"API1\"\n      )\n;     End Alarm_3\n;\n )\n;\n; End Alarms;\n"),
              std::string::npos)
        << alarms;
    for (const char* line : {"\n   ZIBOL Automatic Print entries are exported", "\n   ZIBOL Automatic Print export finished\n",
                             "\n   ZIBOL Alarm entries are exported", "\n   ZIBOL Alarm export finished\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    const std::string kept = inst->root() + "-first";
    const char* extensions[] = {".ROU", ".APR", ".ALR"};
    for (const char* e : extensions) fs::copy_file(dir + "/first" + e, kept + e, fs::copy_options::overwrite_existing);
    fresh();
    ASSERT_EQ(failure, "");
    dir += "-fresh";
    fs::create_directories(dir);
    for (const char* e : extensions) {
        fs::copy_file(kept + e, dir + "/first" + e);
        fs::remove(kept + e);
    }
    r = run("custimpt", dir, {"-f", "first", "-c", "49"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "second", "-c", "49"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(undated(file("second.APR")), undated(print));
    EXPECT_EQ(undated(file("second.ALR")), undated(alarms));
    // The variable belongs to the test process, so without this the tests that run later in it
    // would inherit the setting.
    unsetenv("QRX_PRINTER");
    fs::remove_all(printers);
}

// The rights list of this database, numbered in right id order, and a user
// part: USER1 with queues and message types, USER2 without any grant.
std::string userRights() {
    std::string rights = "   All_Access_Rights = (\n", create, api;
    rdx::Connection c;
    // The returned text is no valid user rights file, so the import that gets it fails and the
    // message shows up in the test's output.
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "no control database";
    // The rights are read from the database instead of being listed here, so the numbers fit the
    // instance under test. In id order the first row becomes Right_0001, the second Right_0002 and
    // so on.
    rdx::Statement s(c, "SELECT RIGHTNAME, RIGHTID FROM QRXFKDEF ORDER BY RIGHTID");
    int n = 0;
    if (s.open() == 0)
        while (s.fetch() == 0) {
            std::string name;
            int32_t id = 0;
            s.columnText(1, &name);
            s.column(2, &id);
            char number[24];
            snprintf(number, sizeof number, "Right_%04d", ++n);
            rights += std::string("      ") + number + " = \"" + name + "\"\n";
            // The grants below need the numbers of two particular rights, which depend on how many
            // rights have a smaller id. They are therefore picked out while counting.
            if (id == 401) create = number;
            if (id == 101) api = number;
        }
    c.close();
    // USER1 has one grant followed by a list of queues and one followed by message types with two
    // categories, one of them with a filter. USER2 has no grant and no terminal, and comes back
    // with an empty Assigned_LT.
    return "User_Rights = (\n" + rights + "   )\n   All_Users = (\n"
           "      User = (\n         UserID = \"USER1\"\n         Assigned_LT = \"LT1\"\n"
           "         Granted_Right = \"" + api + "\"\n"
           "         Details = (\n            Queue = \"API1\"\n            Queue = \"API2\"\n         )\n"
           "         Granted_Right = \"" + create + "\"\n"
           "         Message_Types = (\n            Application = (\n               Name = \"APPL1\"\n"
           "               Category = (\n                  Name = \"CAT1\"\n"
           "                  Message_Type = \"MT1\"\n                  Message_Type = \"MT2\"\n"
           "               )\n               Category = (\n                  Name = \"CAT2\"\n"
           "                  Filter = \"F1\"\n               )\n            )\n         )\n      )\n"
           "      User = (\n         UserID = \"USER2\"\n      )\n"
           "   )\n)\n";
}

// Component value 65 is 1 + 64: the user rights name the queues API1 and API2, which the routing
// file brings. The initial password is handed to the import through the environment, because the
// files carry none.
TEST_F(CustexptRun, UsersWithTheirRightsExportAgainAsTheyWereImported) {
    setenv("QRX_INITIAL_PASSWORD", "Init1-Pw", 1);
    write("cust.ROU", routingWithApiQueues());
    write("cust.USR", userRights());
    Outcome r = run("custimpt", dir, {"-f", "cust", "-c", "65"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("custexpt", dir, {"-f", "first", "-c", "65"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string users = file("first.USR");
    // The nesting goes from user to application, category and message type, so these texts check
    // the indentation at the deepest levels as well as the End comments that name the category and
    // the user.
    for (const char* text :
         {";!     User Right Informations              ! ", "\n      All_Access_Rights  =  (\n;          +----",
          ";          !        All_Users                         !\n",
          "           Right_0001 = \"API - Queue access\"\n;                    Associated Queue  =  API1\n",
          "\n           User  =  (\n                UserID = \"USER1\"\n                Assigned_LT = \"LT1\"\n"
          "                Granted_Right = \"Right_0001\"\n                Details  =  (\n"
          "                     Queue = \"API1\"\n                     Queue = \"API2\"\n                )\n"
          ";               End Details\n;\n",
          "                     Application  =  (\n                          Name = \"APPL1\"\n"
          "                          Category  =  (\n                               Name = \"CAT1\"\n"
          "                               Message_Type = \"MT1\"\n                               Message_Type = \"MT2\"\n"
          "                          )\n;                         End Category CAT1\n;\n",
          "                               Name = \"CAT2\"\n                               Filter = \"F1\"\n",
          "\n           User  =  (\n                UserID = \"USER2\"\n                Assigned_LT = \"\"\n           )\n"
          ";          End User USER2\n;\n",
          "\n      )\n;     End All_Users\n;\n )\n;\n; End User Rights"})
        EXPECT_NE(users.find(text), std::string::npos) << text << "\n----\n" << users;

    const std::string kept = inst->root() + "-first";
    for (const char* e : {".ROU", ".USR"}) fs::copy_file(dir + "/first" + e, kept + e, fs::copy_options::overwrite_existing);
    // Replaces the exported routing file that the loop has just kept, so the fresh instance gets
    // its queues from the same input as the first one.
    fs::copy_file(dir + "/cust.ROU", kept + ".ROU", fs::copy_options::overwrite_existing);
    fresh();
    ASSERT_EQ(failure, "");
    dir += "-fresh";
    fs::create_directories(dir);
    for (const char* e : {".ROU", ".USR"}) {
        fs::copy_file(kept + e, dir + "/first" + e);
        fs::remove(kept + e);
    }
    r = run("custimpt", dir, {"-f", "first", "-c", "65"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The routing was needed for the import, not for the export, so the user rights are exported
    // alone here.
    r = run("custexpt", dir, {"-f", "second", "-c", "64"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(undated(file("second.USR")), undated(users));

    // A grant of a right the database does not define fails the export.
    ASSERT_EQ(exec("INSERT INTO QRXRGHSD VALUES ('USER2   ', 9999, 99)"), 0);
    r = run("custexpt", dir, {"-f", "third", "-c", "64"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("QRX6435E: User_Rights: a user holds the right 9999"), std::string::npos) << r.err;
    unsetenv("QRX_INITIAL_PASSWORD");
}

// What the installation fill ships comes back through an export and an import
// into another fresh instance byte for byte: no value is cut, none is warned
// of, and the import has nothing to add (the sample holds the built-in queues,
// a default route for every queue and the built-in print queue's definition).
TEST_F(CustexptRun, TheShippedCustomizationExportsAgainAsItWasShipped) {
    // The import creates users, so it needs an initial password; it is set for the whole test, as
    // both imports of the round trip use it.
    setenv("QRX_INITIAL_PASSWORD", "Init1-Pw", 1);
    const std::string printers = inst->root() + "-shipped-printers";
    fs::create_directories(printers);
    setenv("QRX_PRINTER", ("file:" + printers).c_str(), 1);
    // The order matters: exportAndRenew returns the texts in it, so the index 0 used at the end of
    // the test is the routing file.
    const char* extensions[] = {".ROU", ".MLI", ".ZOV", ".APR", ".ALR", ".USR"};
    const std::string kept = inst->root() + "-shipped";
    // Exports into name, then puts the databases back to a fresh instance's
    // and carries the files over into the next work folder.
    auto exportAndRenew = [&](const std::string& name) {
        // Component value 123 is 1 + 2 + 8 + 16 + 32 + 64, which selects all six files in one run.
        Outcome r = run("custexpt", dir, {"-f", name, "-c", "123"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> texts;
        for (const char* e : extensions) {
            texts.push_back(undated(file(name + e)));
            // The files are set aside before fresh() and put into the next folder afterwards, so
            // that an import under the same name finds them there.
            fs::copy_file(dir + "/" + name + e, kept + e, fs::copy_options::overwrite_existing);
        }
        fresh();
        EXPECT_EQ(failure, "");
        // dir is captured by reference and grows with every call: the second renewal ends in
        // "-next-next". No export can thus pick up files of the round before.
        dir += "-next";
        fs::create_directories(dir);
        for (const char* e : extensions) {
            fs::copy_file(kept + e, dir + "/" + name + e);
            fs::remove(kept + e);
        }
        return texts;
    };
    // An exit status of 0 is not enough here: a message whose number ends in W or E, on either
    // stream, means that the shipped data was not taken as it stands.
    auto import = [&](const std::string& name) {
        Outcome r = run("custimpt", dir, {"-f", name, "-c", "123"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(std::regex_search(r.out + r.err, std::regex("QRX[0-9]{4}[WE]"))) << r.out << r.err;
    };
    const std::vector<std::string> shipped = exportAndRenew("first");
    import("first");
    // This export reads what the import has just stored. The renewal at its end is not needed for
    // the comparison, which uses the texts returned.
    const std::vector<std::string> second = exportAndRenew("second");
    for (size_t i = 0; i < std::size(extensions); ++i) EXPECT_EQ(second[i], shipped[i]) << extensions[i];
    // The six-digit fields and the rules are among what comes back.
    for (const char* line : {"           Offset = \"000009\"", "           Length = \"000012\"",
                             "                Queue_Name = \"USERIN\"", "                     Value = \"MT103\"",
                             "           Default_Queue = \"SLPRINT2\"", "           Name = \"SLPRINT2\""})
        EXPECT_NE(shipped[0].find(line), std::string::npos) << line;
    unsetenv("QRX_PRINTER");
    unsetenv("QRX_INITIAL_PASSWORD");
    fs::remove_all(printers);
}

// All six components go through one import, so the references between the files are resolved
// together. The test also covers the opposite case: a bad line in the file that comes last must
// keep the five good ones from being stored.
TEST_F(CustexptRun, AWholeCustomizationExportsAgainAsItWasImported) {
    setenv("QRX_INITIAL_PASSWORD", "Init1-Pw", 1);
    const std::string printers = inst->root() + "-printers";
    fs::create_directories(printers + "/PRN1");
    setenv("QRX_PRINTER", ("file:" + printers).c_str(), 1);
    std::string routing = routingWithHostLinkQueues();
    // The host link file names HLSEND3A, and the alarms and user rights name API1 and API2, so one
    // routing file must bring the queues for all of them.
    routing.insert(routing.find("   Field = ("),
                   "   Queue = (\n      Name = \"HLSEND3A\"\n      Purpose_Group = \"HOST OUTPUT\"\n   )\n"
                   "   Queue = (\n      Name = \"API1\"\n      Purpose_Group = \"API\"\n   )\n"
                   "   Queue = (\n      Name = \"API2\"\n      Purpose_Group = \"API\"\n   )\n");
    write("cust.ROU", routing);
    write("cust.MLI", kHostLink);
    write("cust.ZOV",
          "SWIFT_USE = (\n   Message_Headers = (\n"
          "      Destination = (\n         Name = \"BANKDEFF\"\n         Emitting_LT = \"BANKDEFFAXXX\"\n"
          "         Priority = \"Urgent\"\n         Deliv_Notification = \"NO\"\n      )\n   )\n"
          "   Processes = (\n      Received_Messages = \"UFROMSWF\"\n   )\n)\n");
    write("cust.APR",
          "Automatic_Print = (\n   Print_Queue_1 = (\n      Name = \"INQ\"\n      Print_to_file = \"NO\"\n"
          "      Printer = \"PRN1\"\n      Autostart = \"YES\"\n   )\n)\n");
    write("cust.ALR",
          "Alarms = (\n   Alarm_1 = (\n      Alarmname = \"A\"\n      Queue_Name = \"API1\"\n   )\n"
          "   Alarm_2 = (\n      Alarmname = \"A\"\n      Queue_Name = \"API2\"\n   )\n)\n");
    write("cust.USR", userRights());
    Outcome r = run("custimpt", dir, {"-f", "cust", "-c", "123"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Alarms the system names itself stay out of the export.
    for (const char* alarm : {"TPZALARM", "HJQALARM"}) {
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOADT VALUES ('") + alarm + "', 1, 0, '', 0, '', '', ' ', 'X', '', '', '')"),
                  0);
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOQEDT VALUES ('") + alarm + "', 'API2    ')"), 0);
    }
    r = run("custexpt", dir, {"-f", "first", "-c", "123"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const char* extensions[] = {".ROU", ".MLI", ".ZOV", ".APR", ".ALR", ".USR"};
    std::vector<std::string> first;
    for (const char* e : extensions) first.push_back(file(std::string("first") + e));
    // Index 4 is the .ALR file in the order of extensions.
    EXPECT_EQ(first[4].find("TPZALARM"), std::string::npos);
    EXPECT_EQ(first[4].find("HJQALARM"), std::string::npos);

    const std::string kept = inst->root() + "-first";
    for (const char* e : extensions) fs::copy_file(dir + "/first" + e, kept + e, fs::copy_options::overwrite_existing);
    fresh();
    ASSERT_EQ(failure, "");
    dir += "-fresh";
    fs::create_directories(dir);
    for (const char* e : extensions) {
        fs::copy_file(kept + e, dir + "/first" + e);
        // The broken set starts as a complete copy of the good one. Just its .USR file is
        // overwritten below, so a refusal can come from nothing else.
        fs::copy_file(kept + e, dir + "/broken" + e);
        fs::remove(kept + e);
    }
    // One bad line of the user rights leaves every component as it was.
    std::string users = first[5];
    const std::string line = "                UserID = \"USER2\"\n";
    // Drops the closing quote of the last user's id, far into the last file, so that everything in
    // front of it reads without an error.
    users.replace(users.find(line), line.size(), "                UserID = \"USER2\n");
    write("broken.USR", users);
    // Strings the rows of the tables behind all six components into one text. A single changed row
    // in any of them makes the comparison after the refused import fail.
    auto state = [] {
        std::string all;
        for (const char* t : {"NAMES", "ROUTE", "QRXMLL", "QRXMLISC", "QRXMLASP", "QRXUSEDEF", "QRXUSEPROCESS",
                              "TPZDESTTAB1", "QRXOADT", "QRXOQEDT", "QRXUSER", "QRXUSRSD", "QRXRGHSD", "QRXQURSD",
                              "QRXSGTSD"})
            all += rows(t);
        return all;
    };
    const std::string before = state();
    r = run("custimpt", dir, {"-f", "broken", "-c", "123"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
    // The components are stored together or not at all: even the routing, which is complete and
    // comes first, must be unchanged.
    EXPECT_EQ(state(), before);

    // The good set goes into the same instance that refused the broken one, which also shows that
    // the refusal left nothing behind to disturb a later import.
    r = run("custimpt", dir, {"-f", "first", "-c", "123"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    int imported = 0;
    // The comparison gives 1 for each record that starts with "IMPORTED", so six components have
    // to give six records, and the refused run before adds none.
    for (const std::string& record : custLog("custimpt")) imported += record.rfind("IMPORTED", 0) == 0;
    EXPECT_EQ(imported, 6);
    r = run("custexpt", dir, {"-f", "second", "-c", "123"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Every file is compared with its first export, so a value lost in one component can't hide
    // behind the others; the trace names the extension that differs.
    for (size_t i = 0; i < std::size(extensions); ++i) {
        SCOPED_TRACE(extensions[i]);
        EXPECT_EQ(undated(file(std::string("second") + extensions[i])), undated(first[i]));
    }
    unsetenv("QRX_PRINTER");
    unsetenv("QRX_INITIAL_PASSWORD");
    fs::remove_all(printers);
}

}  // namespace
