// custimpt as an operator runs it: the command line it refuses with its usage,
// and, next to one running instance for the suite, the runs that must leave the
// control database and the customization log as they were.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crcsum16/crcsum16.h"
#include "hlnkcomn/hldefs.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/dbsnapshot.h"
#include "testsupport/child.h"
#include "testsupport/custrun.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "testsupport/toolrun.h"
#include "useradm/userdata.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Outcome = zibol::test::ToolRun;

// Runs custimpt in dir with args, standard error kept apart.
Outcome runImport(const std::string& dir, const std::vector<std::string>& args) {
    // The name after -f is the file name without its extension. One run with several components
    // reads one file per component from that name, for example cust.ROU and cust.MLI for "-f cust
    // -c 3".
    return zibol::test::runToolIn(dir, "custimpt", args);
}

using CustimptCommandLine = zibol::test::CustCommandLine;

// Pins the split between the two output streams: a refused line still prints the dated heading to
// standard output, while the usage goes to standard error. Only --help puts the usage on standard
// output and ends with 0.
TEST_F(CustimptCommandLine, RefusedLinesPrintTheUsageAndEndWithMinusTwo) {
    // The component value is a sum of bits, and not every sum is accepted. 4 alone is refused,
    // though 5 (1 + 4) passes the command line in a later test. 260 is 256 + 4 and is refused too,
    // while 257 (256 + 1) runs. The other lines give no file, a value with a trailing letter, -f
    // twice, an option that does not exist, and a file name of 252 characters.
    const std::vector<std::vector<std::string>> refused = {
        {"-c", "1"},
        {"-f", "cust", "-c", "4"},
        {"-f", "cust", "-c", "260"},
        {"-f", "cust", "-c", "128"},
        {"-f", "cust", "-c", "0"},
        {"-f", "cust", "-c", "2x"},
        {"-f", "a", "-f", "b", "-c", "1"},
        {"-f", "cust", "-c", "1", "-x"},
        {"-f", std::string(252, 'f'), "-c", "1"},
    };
    for (const auto& args : refused) {
        // The trace shows only the last argument, which for most of these lines is the component
        // value. The first line and the one with the long file name both show "1".
        SCOPED_TRACE(args[args.size() - 1]);
        Outcome r = runImport(dir, args);
        // An exit status keeps only the low eight bits of what the program returns, so -2 arrives
        // here as 256 - 2 = 254.
        EXPECT_EQ(r.status, 254);
        EXPECT_NE(r.err.find("\n   Usage:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\n     custimpt  -f <file>  -c <component>  [-t]\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("                   2  for ZIBOL Link        \n"), std::string::npos);
        // rfind with start position 0 can match only at position 0, so this is a test for a
        // prefix: nothing may be printed before the heading. The date and time change from run to
        // run and are checked by their form alone, on the next line.
        EXPECT_EQ(r.out.rfind("\n   ZIBOL Import Utility\n   ====================\n   Date: ", 0), 0u) << r.out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(Date: \d{4}-\d\d-\d\d   Time:  \d\d:\d\d\n)"))) << r.out;
    }
    // A -c without its value has a message of its own, and that message goes to standard output,
    // unlike the usage checked above.
    Outcome r = runImport(dir, {"-f", "cust", "-c"});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find("   Error in parameter -c\n   Missing ZIBOL-component\n"), std::string::npos) << r.out;
    // An unknown long option is one line that names it, not one line per letter.
    r = runImport(dir, {"-f", "cust", "-c", "1", "--no-such-option"});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.err.find("custimpt: unknown option \"--no-such-option\"\n"), std::string::npos) << r.err;
    // The first and the last occurrence are the same position only when the text stands there
    // once. The check before this one has already made sure that it stands there at all; otherwise
    // two results of npos would also compare equal.
    EXPECT_EQ(r.err.find("unknown option"), r.err.rfind("unknown option")) << r.err;
    r = runImport(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

// Holds the start and the end of the help text to the character. The lines between head and tail
// are not compared here, so a change to them does not fail this test.
TEST_F(CustimptCommandLine, HelpPrintsTheUsageOfTheImport) {
    // The component value lines between are the export's too; custcomn's tests hold them whole.
    const std::string head = zibol::test::usageHead("custimpt  -f <file>  -c <component>  [-t]",
                                                    "ASCII file from which data is to be imported", "imported");
    const std::string tail =
        "                  64  for User Rights       \n"
        "     -t           Run program in test mode only (i.e.,\n"
        "                  no data is written to the database)\n\n";
    Outcome r = runImport(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    // The distance from the last occurrence of tail to the end of the output must be exactly the
    // length of tail, so nothing may follow it. If tail were missing, npos would make the
    // difference wrap round to the output's size plus 1.
    EXPECT_EQ(r.out.size() - r.out.rfind(tail), tail.size()) << r.out;
}

// One running instance for the runs that reach the control database; the
// tests of the file share it, each starting from the databases of its start.
class CustimptRun : public zibol::test::CustRun<CustimptRun> {
protected:
    // The text of table is put into the statement as it stands, so a caller may add a condition to
    // the name, as the user rights test does with "QRXUSRSD WHERE ...". Because of that, pass only
    // text written in the tests themselves.
    static int count(const std::string& table) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return -1;
        rdx::Statement s(c, "SELECT COUNT(*) FROM " + table);
        // The result stays -1 when the select fails, the same value as for a database that does
        // not open. An expected count of 0 therefore cannot be met by a failed query.
        int32_t n = -1;
        if (s.selectRow() == 0) s.column(1, &n);
        c.close();
        return n;
    }
    // The texts of the committed customization log records, each after its program.
    static std::vector<std::string> custLog() {
        // A log that cannot be read comes back as one made-up entry instead of an empty list. Many
        // tests expect an empty log, and they would pass without having read anything if a failure
        // gave an empty list.
        std::vector<std::pair<std::string, std::string>> records;
        if (!custLogRecords(&records)) return {"no log database"};
        std::vector<std::string> out;
        for (const auto& [program, text] : records) out.push_back(program + ": " + text);
        return out;
    }
    // The names of table NAMES, in row order.
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        rdx::Connection c;
        // An empty list is enough as the sign of a failure here, because the caller compares the
        // result with a list of names that is not empty.
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
        rdx::Statement s(c, "SELECT RECORD FROM NAMES ORDER BY ROWNO");
        if (s.open() == 0)
            while (s.fetch() == 0) {
                std::string v;
                s.columnText(1, &v);
                // The name starts behind the first two bytes of the record. Building the string
                // from c_str() + 2 ends it at the first zero byte, so what the record holds behind
                // the name is cut off. A record of two bytes or fewer gives an empty name, which
                // keeps the count of rows right.
                out.push_back(v.size() > 2 ? std::string(v.c_str() + 2) : "");
            }
        c.close();
        return out;
    }
};

// Status 1 stands for a run that started and found errors, as opposed to 254 for a refused command
// line. The value 5 contains component 1, so cust.ROU is the file that is looked for first, and
// dir must not hold it when this test runs.
TEST_F(CustimptRun, AMissingComponentFileNamesItAndEndsWithOne) {
    Outcome r = runImport(dir, {"-f", "cust", "-c", "5"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("6416"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cust.ROU"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("QRX6500E: The import found errors; nothing was written to the database."), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Imported data successfully"), std::string::npos);
}


// Many tests change this text by searching for exact pieces of it, blanks included, so a changed
// indent breaks them. It has 37 lines, and the syntax error test counts on that number. The queue
// is written as "inq" but referred to as "INQ", which shows that names are stored in upper case.
// INQ also leaves out the Product_ID that OUTQ gives, and both still end up among the print
// queues.
const char kRouting[] =
    "Names_Table = (\n"
    "   Queue = (\n"
    "      Name = \"inq\"\n"
    "      Purpose_Group = \"Print\"\n"
    "   )\n"
    "   Queue = (\n"
    "      Name = \"OUTQ\"\n"
    "      Product_ID = \"ZIBOL BASE\"\n"
    "      Purpose_Group = \"Print\"\n"
    "   )\n"
    "   Field = (\n"
    "      Name = \"MTYPE\"\n"
    "      Start_Tag = \":2:\"\n"
    "      Length = \"3\"\n"
    "      Message_Part = \"SWIFT TEXT\"\n"
    "      Datatype = \"TEXT\"\n"
    "   )\n"
    "   Constant = (\n"
    "      Name = \"MT103\"\n"
    "      Actual_Value = \"103\"\n"
    "   )\n"
    ")\n"
    "Routing_Conditions = (\n"
    "   Messages_from_Queue = (\n"
    "      Source_Queue = \"INQ\"\n"
    "      Default_Queue = \"ZBMERROR\"\n"
    "      Target_Queue_1 = (\n"
    "         Queue_Name = \"OUTQ\"\n"
    "         Condition1 = (\n"
    "            Field = \"MTYPE\"\n"
    "            Operator = \" = \"\n"
    "            Value = \"MT103\"\n"
    "         )\n"
    "         Further_Routing = \"NO\"\n"
    "      )\n"
    "   )\n"
    ")\n";

// The value 3 is 1 + 2, so the routing is imported before cust.MLI is found missing. The heading
// for cust.ROU in the output proves that the first component really ran; without that check,
// unchanged tables would say nothing about undoing it. The test needs a dir without cust.MLI.
TEST_F(CustimptRun, AMissingLaterComponentFileUndoesTheComponentsBeforeIt) {
    write("cust.ROU", kRouting);
    const std::string before = rows("NAMES") + rows("ROUTE") + rows("QRXOADT");
    Outcome r = runImport(dir, {"-f", "cust", "-c", "3"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("QRX6416E: The file cust.MLI"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("(input file: cust.ROU)"), std::string::npos) << r.out;
    EXPECT_EQ(rows("NAMES") + rows("ROUTE") + rows("QRXOADT"), before);
    EXPECT_EQ(custLog(), std::vector<std::string>{});
}

// Thirteen names must result: nine built-in queues plus INQ, OUTQ, MTYPE and MT103 from the file.
// Of the eleven queues among them only INQ has routing conditions, so the other ten get a default
// entry. The two entries of INQ are its default queue and its one target.
TEST_F(CustimptRun, ARoutingFileIsCheckedAndWrittenWithTheBuiltInQueues) {
    write("cust.ROU", kRouting);
    // A test run first: the database stays as it was.
    const std::string before = rows("NAMES") + rows("ROUTE") + rows("QRXOADT");
    Outcome r = runImport(dir, {"-f", "cust", "-c", "1", "-t"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("6599"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
    // The alarm table is compared along with the two base tables because a real import also writes
    // print alarms into it, and a test run must leave those out as well.
    EXPECT_EQ(rows("NAMES") + rows("ROUTE") + rows("QRXOADT"), before);
    EXPECT_EQ(custLog(), std::vector<std::string>{});

    // 257 is 256 + 1. The run still imports the routing component alone, as the single log record
    // further down shows.
    r = runImport(dir, {"-f", "cust", "-c", "257"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n   Import Routing Data\n   ===================\n   (input file: cust.ROU)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n   Imported data successfully written to database\n"), std::string::npos) << r.out;
    std::vector<std::string> stored = names();
    std::vector<std::string> expected = {"ZBMERROR", "ZBDELETE", "USESEND",  "USEINCMD", "UNAKED", "UFROMSWF",
                                         "SMCREATE", "SLRCVFIN", "SLPRINT2", "OUTQ",     "MTYPE",  "MT103",
                                         "INQ"};
    // Both lists are sorted, so this comparison checks which names are stored and not their order.
    // The order does matter for the numbers of the print alarms, which are checked below.
    std::sort(stored.begin(), stored.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
    // Every queue without routing got a default entry: the file's set of two, plus one per other queue.
    EXPECT_EQ(count("ROUTE"), 1 + 2 + 10) << rows("ROUTE");
    // The queues of the second purpose group of ZIBOL BASE, in names-table order, print to a file.
    EXPECT_EQ(rows("QRXOQEDT"), "QRXP0001|SLPRINT2|\nQRXP0002|OUTQ    |\nQRXP0003|INQ     |\n");
    // The print alarms are numbered along the names table: SLPRINT2 is QRXP0001, OUTQ is QRXP0002
    // and INQ is QRXP0003. Looking for the last one is enough to show that the alarm records were
    // written next to their queue rows.
    EXPECT_NE(rows("QRXOADT").find("QRXP0003|1|1|"), std::string::npos) << rows("QRXOADT");
    // Two numbers of eight places and the 14 characters between them make 30, plus the closing
    // zero byte, so 32 is enough as long as neither number needs more than eight digits.
    char lines[32];
    const std::string file = std::string(kRouting);
    // The log counts newline characters and bytes of the input file, both set to the right in
    // eight places. For kRouting the first number is 37, with six blanks before it.
    snprintf(lines, sizeof lines, "%8d Characters : %8d", static_cast<int>(std::count(file.begin(), file.end(), '\n')),
             static_cast<int>(file.size()));
    std::vector<std::string> log = custLog();
    ASSERT_EQ(log.size(), 1u);
    // The whole record is compared, so the spacing inside it counts as well. The tests of the
    // later components compare only the beginning of their records and leave the two counts open.
    EXPECT_EQ(log[0], "custimpt: IMPORTED file: cust.ROU Data : Routing Lines : " + std::string(lines));
    // The log record waits for the commit of the data and then is committed.
    EXPECT_NE(r.out.find("Base table (Routing-Table) successfully overwritten"), std::string::npos) << r.out;
}

TEST_F(CustimptRun, ASyntaxErrorRefusesTheWholeFile) {
    write("bad.ROU", std::string(kRouting) + "Dangling_Keyword\n");
    const std::string before = rows("NAMES") + rows("ROUTE");
    Outcome r = runImport(dir, {"-f", "bad", "-c", "1"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("severe syntax error in resource file bad.ROU (line 38) near line with <<Dangling_Keyword\n>>"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n    serious error in CID parsing - end of execution\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("6500"), std::string::npos) << r.err;
    EXPECT_EQ(rows("NAMES") + rows("ROUTE"), before);
    // Looks for the file name instead of an empty log, so records of other imports would not
    // disturb this check.
    for (const std::string& record : custLog()) EXPECT_EQ(record.find("bad.ROU"), std::string::npos) << record;

    // The same for an include that does not open, and for one that would leave the folder.
    for (const char* include : {"missing.ROU", "../outside.ROU"}) {
        SCOPED_TRACE(include);
        // The first character tells the two cases apart: only the path that leaves the folder
        // begins with a dot. It must be refused as such and not be reported as a file that failed
        // to open.
        const std::string refusal = include[0] == '.' ? "imbed file refused" : "error at open for imbed file";
        write("inc.ROU", std::string("include = ") + include + "\n" + kRouting);
        r = runImport(dir, {"-f", "inc", "-c", "1"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(include) + " in inc.ROU (line 1)"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
        EXPECT_EQ(rows("NAMES") + rows("ROUTE"), before);
    }
    EXPECT_EQ(custLog(), std::vector<std::string>{});
}

// The faults here are not in the syntax: each file can be read, but its definitions do not fit
// together. The program must then name the fault by its message number, end with 1 and leave both
// tables as they were.
TEST_F(CustimptRun, CheckFailuresAreReportedAndNothingIsWritten) {
    // A queue of each group that takes no routed messages: one that never does,
    // one that does only as a group of kind 0.
    const char* heldQueues =
        "   Queue = (\n      Name = \"HELDQ\"\n      Purpose_Group = \"Reserved\"\n   )\n"
        "   Queue = (\n      Name = \"SYSQ\"\n      Purpose_Group = \"ZOV MT960\"\n   )\n   Field = (";
    // One case replaces the first occurrence of from by to and expects number among the messages.
    // Without a held queue, the faults are a field with the name of the built-in queue SLPRINT2
    // (6441), a condition without its field (6521), and three conditions joined by " and " and
    // then by " or " (6525). The same held queue gives 6516 as a default queue and 6519 as a
    // target.
    struct Case {
        const char* from;
        const char* to;
        const char* number;
        // Only the cases that refer to HELDQ or SYSQ set this. The others leave it out and run
        // with the names table of kRouting, changed only by their own replacement.
        bool held = false;
    } cases[] = {
        {"      Default_Queue = \"ZBMERROR\"\n", "      Default_Queue = \"HELDQ\"\n", "6516", true},
        {"         Queue_Name = \"OUTQ\"\n", "         Queue_Name = \"SYSQ\"\n", "6519", true},
        {"         Queue_Name = \"OUTQ\"\n", "         Queue_Name = \"HELDQ\"\n", "6519", true},
        {"      Name = \"MTYPE\"\n      Start_Tag", "      Name = \"SLPRINT2\"\n      Start_Tag", "6441"},
        {"            Field = \"MTYPE\"\n", "", "6521"},
        {"         Further_Routing = \"NO\"\n",
         "         Concatenation = \" and \"\n         Condition2 = (\n            Field = \"MTYPE\"\n"
         "            Operator = \" = \"\n            Value = \"MT103\"\n         )\n"
         "         Concatenation = \" or \"\n         Condition3 = (\n            Field = \"MTYPE\"\n"
         "            Operator = \" = \"\n            Value = \"MT103\"\n         )\n",
         "6525"},
    };
    const std::string before = rows("NAMES") + rows("ROUTE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::string text = kRouting;
        size_t at = text.find(c.from);
        // Stops the test when kRouting no longer contains the piece to be replaced. With npos as
        // the position, the replace below would throw instead of saying which case is out of step.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        // heldQueues itself ends with the opening of the Field group, so replacing that opening
        // puts the two queues in front of it and leaves the group whole. The first occurrence is
        // the right one, because the fields inside conditions are not followed by a bracket.
        if (c.held) text.replace(text.find("   Field = ("), strlen("   Field = ("), heldQueues);
        write("chk.ROU", text);
        Outcome r = runImport(dir, {"-f", "chk", "-c", "1"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.number), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("6500"), std::string::npos) << r.err;
        EXPECT_EQ(rows("NAMES") + rows("ROUTE"), before);
    }
}

// A file of queues Q0000.. (plus the field MTYPE), sets of four targets from
// the first queues, and extra targets in the first set.
std::string largeFile(int queues, int sets, int extraTargets) {
    // The text is made so that its entries can be counted. Each queue gives one name, and each set
    // gives its targets plus one default entry, although no Default_Queue is written. The names
    // from snprintf have at least four digits, so Q0000 to Q1014 are all five characters long.
    std::string f = "Names_Table = (\n   Field = (\n      Name = \"MTYPE\"\n      Start_Tag = \":2:\"\n"
                    "      Length = \"3\"\n      Message_Part = \"SWIFT TEXT\"\n   )\n";
    char name[16];
    for (int i = 0; i < queues; ++i) {
        snprintf(name, sizeof name, "Q%04d", i);
        f += std::string("   Queue = (\n      Name = \"") + name + "\"\n      Purpose_Group = \"USER QUEUES\"\n   )\n";
    }
    f += ")\nRouting_Conditions = (\n";
    for (int s = 0; s < sets; ++s) {
        snprintf(name, sizeof name, "Q%04d", s);
        f += std::string("   Messages_from_Queue = (\n      Source_Queue = \"") + name + "\"\n";
        // Only the first set takes the extra targets, so one step in extraTargets changes the
        // total by exactly one routing entry. That is what lets the test below stop right on the
        // limit and then go one beyond it.
        int targets = 4 + (s == 0 ? extraTargets : 0);
        for (int t = 1; t <= targets; ++t) {
            // Set 0 sends to Q0001 and the queues after it, so no target is its own source queue
            // in the cases used here. The remainder keeps the number below queues, so a target is
            // always a queue that the file declares.
            snprintf(name, sizeof name, "Q%04d", (s + t) % queues);
            f += "      Target_Queue_" + std::to_string(t) + " = (\n         Queue_Name = \"" + name +
                 "\"\n         Condition1 = (\n            Field = \"MTYPE\"\n"
                 "            Operator = \" is EMPTY\"\n         )\n      )\n";
        }
        f += "   )\n";
    }
    return f + ")\n";
}

// The limits are ROUT_MAX_NAMES (1024) and ROUT_MAX_ROUTING (4096). The first case fills both
// exactly: 1014 + 1 + 9 names, and 768 * 5 + 1 + 255 entries. The second has 1025 names and the
// third 4097 routing entries; each must be refused with its own message. If the number of built-in
// queues changes, the numbers of the cases must change with it.
TEST_F(CustimptRun, NamesAndRoutingEntriesStayWithinTheTablesRoom) {
    const std::string before = rows("NAMES") + rows("ROUTE");
    struct Case {
        int queues, sets, extra;
        int status;
        const char* message;
    } cases[] = {
        // 1014 queues, MTYPE and the nine built-in queues: 1024 names.
        {1014, 768, 1, 0, "6599"},
        {1015, 1, 0, 1, "6404"},
        // 768 sets of 5 entries, one more target, 255 default entries: 4096.
        {1014, 768, 2, 1, "6573"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write("big.ROU", largeFile(c.queues, c.sets, c.extra));
        // The runs use -t, so they show that the limits are checked in test mode too, and the
        // accepted case ends with 6599 without filling the tables for the tests that follow.
        Outcome r = runImport(dir, {"-f", "big", "-c", "1", "-t"});
        // A refused file of this size may bring very many messages, so only the first 2000
        // characters are shown when a check fails.
        EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 2000);
    }
    EXPECT_EQ(rows("NAMES") + rows("ROUTE"), before);
}

// A second queue OUTQ with another purpose group is a warning here and the run goes on to its
// normal end with status 0. The host link import treats a node given twice differently: there the
// same number 6413 is an error and refuses the run.
TEST_F(CustimptRun, ADuplicateNameIsDroppedWithAWarning) {
    std::string text = kRouting;
    const std::string queue = "   Queue = (\n      Name = \"OUTQ\"\n      Purpose_Group = \"USER QUEUES\"\n   )\n";
    text.insert(text.find("   Field = ("), queue);
    write("dup.ROU", text);
    Outcome r = runImport(dir, {"-f", "dup", "-c", "1", "-t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("6413"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("6599"), std::string::npos) << r.err;
}

TEST_F(CustimptRun, AFailedTableSaveUndoesTheWholeRun) {
    write("cust.ROU", kRouting);
    const std::string before = rows("NAMES") + rows("ROUTE") + rows("QRXOADT") + rows("QRXOQEDT");
    // The log is read before the run and compared with itself afterwards, so the check holds
    // whatever records it contained at the start.
    const std::vector<std::string> logBefore = custLog();
    // The names rows of the table save are refused: what the import wrote before
    // (the print definitions) must go with them.
    ASSERT_EQ(exec("CREATE TRIGGER custimpt_refuse BEFORE INSERT ON NAMES BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              0);
    Outcome r = runImport(dir, {"-f", "cust", "-c", "1"});
    // The trigger is dropped right after the run, before any assertion that could end the test
    // early. Left in place, it would make later imports into this database fail as well.
    EXPECT_EQ(exec("DROP TRIGGER custimpt_refuse"), 0);
    // A database error ends with 12, not with the 1 of an input that was refused, so a caller can
    // tell the two apart.
    EXPECT_EQ(r.status, 12) << r.out << r.err;
    std::smatch m;
    // A dot in this pattern does not match a line end, so the message number, the name of the
    // table and the code must all stand on one line. The brackets around the digits capture the
    // code for the check that follows.
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(QRX6403E: .*Routing \(Names and Conditions\).*\(code (\d+)\))")))
        << r.err;
    EXPECT_EQ(m[1], "632") << "the refused insert";
    EXPECT_EQ(r.out.find("Imported data successfully"), std::string::npos) << r.out;
    EXPECT_EQ(rows("NAMES") + rows("ROUTE") + rows("QRXOADT") + rows("QRXOQEDT"), before);
    EXPECT_EQ(custLog(), logBefore);
}

// The import replaces the whole names table, so a queue that the file does not name disappears.
// The test goes through the three outcomes in turn: refused while the queue holds a message, tried
// out with -t, and then really imported. The order matters, because the last run removes the
// rights that the first two must leave alone.
TEST_F(CustimptRun, AQueueTheFileDropsMustBeEmptyAndLeavesTheUsersRights) {
    // The file names none of the area's queues: USERIN is dropped with the others.
    write("cust.ROU", kRouting);
    // Stored as the user administration stores them, blank-padded.
    ASSERT_EQ(exec("INSERT INTO QRXQEUSR (USERID, RIGHTID, QUEUENAME) VALUES ('zibol   ', 401, 'USERIN  ')"), 0);
    ASSERT_EQ(exec("INSERT INTO QRXQURSD (USERID, RIGHTID, QUEUENAME) VALUES ('zibol   ', 401, 'USERIN  ')"), 0);
    const std::string rights = rows("QRXQEUSR") + rows("QRXQURSD");
    // Makes sure that the rights are there before the import. The last check of this test looks
    // for their absence and would pass without proving anything if the inserts had stored nothing.
    ASSERT_NE(rights.find("USERIN"), std::string::npos);

    // A message in the queue refuses the whole run.
    const std::string before = rows("NAMES") + rows("ROUTE");
    // The message goes straight into the message database QRXQMSGC, given as the second argument,
    // while the other statements of this test go to the default database. Its key is unusual on
    // purpose of being found again: the delete below removes this one row.
    ASSERT_EQ(exec("INSERT INTO QRXQTAB1 (PRIM_KEY, MSGQUEUE, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, "
                   "CRC_CONTROL, CRC_TEXT, QUEUEENTRY) VALUES ('custimpt-held', 'USERIN', 0, 0, 0, 0, 0, 0, '')",
                   "QRXQMSGC"),
              0);
    Outcome r = runImport(dir, {"-f", "cust", "-c", "1"});
    // The queue is emptied again before the checks, because the two runs further down must find it
    // empty.
    EXPECT_EQ(exec("DELETE FROM QRXQTAB1 WHERE PRIM_KEY = 'custimpt-held'", "QRXQMSGC"), 0);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("QRX6513E: The queue USERIN still holds messages"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("QRX6513E: The queue USEROUT"), std::string::npos) << "an empty queue is no error";
    EXPECT_EQ(rows("NAMES") + rows("ROUTE"), before);
    EXPECT_EQ(rows("QRXQEUSR") + rows("QRXQURSD"), rights);

    // Empty, the queue leaves the rights in the run's unit: undone by a test run...
    r = runImport(dir, {"-f", "cust", "-c", "1", "-t"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(rows("QRXQEUSR") + rows("QRXQURSD"), rights);
    // ...and kept by an import.
    r = runImport(dir, {"-f", "cust", "-c", "1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string after = rows("QRXQEUSR") + rows("QRXQURSD");
    // The names of both rights tables were joined into after, so one search shows that USERIN is
    // gone from each of them.
    EXPECT_EQ(after.find("USERIN"), std::string::npos) << after;
}

// The ZOV definitions of every kind; the process queues are the built-in queues
// that the routing import of the same run puts into the names table.
const char kZov[] =
    "SWIFT_USE = (\n"
    "   Message_Headers = (\n"
    "      Destination = (\n"
    "         Name = \"bankdeff\"\n"
    "         Emitting_LT = \"BANKDEFFAXXX\"\n"
    "         Priority = \"Urgent\"\n"
    "         Deliv_Notification = \"NO\"\n"
    "         Obsolesc_Period = \"2\"\n"
    "      )\n"
    "      Destination = (\n"
    "         Name = \"BANKUS33\"\n"
    "         Emitting_LT = \"XXXXUS33AXXX\"\n"
    "         Priority = \"Normal\"\n"
    "         Deliv_Notification = \"YES\"\n"
    "      )\n"
    "      Destination = (\n"
    "         Name = \"BANKGB22\"\n"
    "         Emitting_LT = \"BANKGB22AXXX\"\n"
    "         Priority = \"Urgent\"\n"
    "         Deliv_Notification = \"YES\"\n"
    "      )\n"
    "      Destination = (\n"
    "         Name = \"BANKFRPP\"\n"
    "         Emitting_LT = \"BANKFRPPAXXX\"\n"
    "         Priority = \"Normal\"\n"
    "         Deliv_Notification = \"NO\"\n"
    "      )\n"
    "   )\n"
    "   Processes = (\n"
    "      Received_Messages = \"UFROMSWF\"\n"
    "      NAKed = \"UNAKED\"\n"
    "      Received_Commands = \"USEINCMD\"\n"
    "   )\n"
    "   Definitions = (\n"
    "      Timeout_for_Cert = \"7\"\n"
    "      Timeout_for_BKE = \"14\"\n"
    "      Cert_exp_after = \"24\"\n"
    "      BKE_Start = \"999\"\n"
    "      Key_certification = \"BANKDEFFAXXX\"\n"
    "      Card_Management = \"BANKDEFFBXXX\"\n"
    "   )\n"
    ")\n";

// The value 9 is 8 + 1: the routing has to come in the same run because the three process queues
// are looked up among its names. The four destinations cover each pairing of priority and delivery
// notification, and one of them needs its emitting LT corrected.
TEST_F(CustimptRun, ZovDefinitionsAreCheckedAndReplaceTheBackgroundProcesssRowOnly) {
    write("cust.ROU", kRouting);
    write("cust.ZOV", kZov);
    // A workstation's own row is not the import's.
    ASSERT_EQ(exec("INSERT INTO QRXUSEPROCESS (WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD) "
                   "VALUES ('WS1     ', 'Q1      ', 'Q2      ', 'Q3      ')"),
              0);
    Outcome r = runImport(dir, {"-f", "cust", "-c", "9"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n   Import SWIFT ZOV Data\n   =====================\n   (input file: cust.ZOV)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n   Tables successfully overwritten for SWIFT ZOV Table  \n"), std::string::npos) << r.out;
    // The first eight characters of the emitting LT must be those of the destination. When they
    // differ, the import keeps the last four and warns: XXXXUS33AXXX for BANKUS33 becomes BANKUS33
    // + AXXX. The run is not refused for it.
    EXPECT_NE(r.err.find("QRX6564W: Destination BANKUS33: the emitting LT XXXXUS33AXXX begins with other characters "
                         "and is written as BANKUS33AXXX"),
              std::string::npos)
        << r.err;
    // The rows in destination order.
    std::vector<std::string> headers;
    std::istringstream lines(rows("TPZDESTTAB1"));
    // getline takes the line end away, so it is added again here. The rows are then sorted, so the
    // comparison does not depend on the order in which the table returns them.
    for (std::string line; std::getline(lines, line);) headers.push_back(line + "\n");
    std::sort(headers.begin(), headers.end());
    std::string sorted;
    for (const std::string& h : headers) sorted += h;
    // The digit behind the priority letter comes from both settings together: Urgent gives 1
    // without and 3 with delivery notification, Normal gives a blank without and 2 with it. The
    // period "2" is stored with two blanks behind it. The name written as "bankdeff" is stored in
    // upper case.
    EXPECT_EQ(sorted,
              "|BANKDEFF|||BANKDEFFAXXX|U|1|2  |||\n"
              "|BANKFRPP|||BANKFRPPAXXX|N| ||||\n"
              "|BANKGB22|||BANKGB22AXXX|U|3||||\n"
              "|BANKUS33|||BANKUS33AXXX|N|2||||\n");
    EXPECT_EQ(rows("QRXUSEPROCESS"), "        |UFROMSWF|UNAKED  |USEINCMD|\nWS1     |Q1      |Q2      |Q3      |\n");
    EXPECT_EQ(rows("QRXUSEDEF"), "7|14|24|999|BANKDEFFAXXX|BANKDEFFBXXX||\n");
    std::vector<std::string> log = custLog();
    // One record per component, in the order of the import: the routing first, then this file.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("custimpt: IMPORTED file: cust.ZOV Data : SWIFT_USE Lines : ", 0), 0u) << log[1];
}

TEST_F(CustimptRun, ZovValuesOutsideTheirFormsRefuseTheRun) {
    write("cust.ROU", kRouting);
    // Each case spoils one value of kZov. The last one is different in kind: UNAKED is a name that
    // exists, but it is not accepted as the queue for received messages, so being in the names
    // table is not enough.
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"\"bankdeff\"", "\"BANKDEF\"", "QRX6401E: SWIFT_USE  Message_Headers: Destination: the value of Name (\"BANKDEF\") must have 8"},
        {"\"BANKGB22AXXX\"", "\"BANKGB22AXX\"", "must have 12 characters"},
        {"         Deliv_Notification = \"NO\"\n         Obsolesc", "         Obsolesc", "QRX6560E"},
        {"\"7\"", "\"8\"", "QRX6408E: SWIFT_USE  Definitions: the value of Timeout_for_Cert is not valid: \"8\""},
        {"\"14\"", "\"15\"", "Timeout_for_BKE is not valid"},
        {"\"24\"", "\"25\"", "Cert_exp_after is not valid"},
        {"Obsolesc_Period = \"2\"", "Obsolesc_Period = \"1\"", "Obsolesc_Period is not valid"},
        {"Received_Messages = \"UFROMSWF\"", "Received_Messages = \"UNAKED\"", "QRX6502E: SWIFT_USE: UNAKED"},
    };
    // NAMES is part of the comparison because cust.ROU is valid in these runs. It shows that the
    // routing component, which comes first, is undone together with the refused one.
    const std::string before = rows("TPZDESTTAB1") + rows("QRXUSEPROCESS") + rows("QRXUSEDEF") + rows("NAMES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = kZov;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        write("cust.ZOV", text);
        Outcome r = runImport(dir, {"-f", "cust", "-c", "9"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
    }
    EXPECT_EQ(rows("TPZDESTTAB1") + rows("QRXUSEPROCESS") + rows("QRXUSEDEF") + rows("NAMES"), before);
    write("empty.ZOV", "SWIFT_USE = (\n)\n");
    // An empty group is no error. With component 8 alone the run needs no routing file, reports
    // that there is nothing to do and ends with 0.
    Outcome r = runImport(dir, {"-f", "empty", "-c", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n\n   no Entries in SWIFT ZOV Table detected \n\n\n   --> Nothing to do --- end \n"),
              std::string::npos)
        << r.out;
}

// The routing file with the host link queues of each role.
std::string routingWithHostLinkQueues() { return zibol::test::withHostLinkQueues(kRouting); }

// The two nodes and two ASPs differ on purpose. NODEA has an empty port and no password method,
// NODEB has the highest port that is accepted and the method "crypt". ASP1 starts by itself and
// has an urgent and a low send queue; ASP2 is disabled and has only a normal one. Both share the
// receive queue HLRECV, which is allowed, while a send queue may belong to one ASP only.
const char kHostLink[] =
    "ZIBOL_Link = (\n"
    "   Local_Node = (\n      Nodename = \"local1\"\n   )\n"
    "   Partner_Nodes = (\n"
    "      Partner_Node = (\n         Nodename = \"NODEA\"\n         SNA_Symbolic_Destination = \"SYMA\"\n"
    "         User_ID = \"userA\"\n         TCP/IP_Host_Name = \"hosta.example\"\n"
    "         TCP/IP_Port_Number = \"\"\n         SNA_TP_Name = \"TPA\"\n      )\n"
    "      Partner_Node = (\n         Nodename = \"NODEB\"\n         Passwd_Encrypt_Method = \"crypt\"\n"
    "         TCP/IP_Port_Number = \"65535\"\n         Gateway_Alternate = \"GWB\"\n      )\n"
    "   )\n"
    "   Application_Support = (\n"
    "      ASP = (\n         Local_ASP_Name = \"ASP1\"\n         Partner_ASP_Name = \"PASP1\"\n"
    "         Partner_Node_Name = \"NODEA\"\n         Urgent_Send_Queue = \"HLSEND1\"\n"
    "         Low_Send_Queue = \"HLSEND2\"\n         Receive_Queue = \"HLRECV\"\n         ACK_Wait_Queue = \"HLACK\"\n"
    "         Autostart = \"YES\"\n         Preferred_Connection = \"TCP/IP\"\n"
    "         Transfer_Format = \"Line EBCDIC\"\n         Encryption = \"YES\"\n         Authentication = \"YES\"\n"
    "         Description = \"First ASP\"\n      )\n"
    "      ASP = (\n         Local_ASP_Name = \"ASP2\"\n         Partner_ASP_Name = \"PASP2\"\n"
    "         Partner_Node_Name = \"NODEB\"\n         Normal_Send_Queue = \"HLSEND3\"\n"
    "         Receive_Queue = \"HLRECV\"\n         Preferred_Connection = \"SNA APPC\"\n"
    "         Transfer_Format = \"Queue Buffer\"\n         State_of_Receiving_Process = \"Disabled\"\n      )\n"
    "   )\n"
    ")\n";

// A fault in a file that another includes, behind a component that was written
// already: the line names the included file and its line, and nothing is said
// to be written.
TEST_F(CustimptRun, ASyntaxErrorInAnIncludedFileNamesItsLineAndNothingIsWritten) {
    write("cust.ROU", routingWithHostLinkQueues());
    std::string hostLink = kHostLink;
    write("cust.MLI", "; the link of the tests\ninclude = link.inc\n");
    // Line 7 of the included file is a keyword without "=".
    std::string included;
    size_t at = 0;
    for (int line = 1; line < 7; ++line) at = hostLink.find('\n', at) + 1;
    included = hostLink.substr(0, at) + "   Dangling Words\n" + hostLink.substr(at);
    write("link.inc", included);
    const std::string before = rows("NAMES") + rows("ROUTE") + rows("QRXMLL") + rows("QRXMLASP");
    Outcome r = runImport(dir, {"-f", "cust", "-c", "3"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("severe syntax error in resource file link.inc (line 7) near line with <<   Dangling Words\n>>"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("QRX6500E: The import found errors; nothing was written to the database."), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
    EXPECT_EQ(rows("NAMES") + rows("ROUTE") + rows("QRXMLL") + rows("QRXMLASP"), before);
    EXPECT_EQ(custLog(), std::vector<std::string>{});
}

// Checks the result twice: first the rows as they are stored, then the same definitions as the
// host link's own functions return them. The second half catches values that are stored but read
// back with another meaning.
TEST_F(CustimptRun, HostLinkDefinitionsAreWrittenWithTheAlarmOfTheirAutostartAsp) {
    write("cust.ROU", routingWithHostLinkQueues());
    write("cust.MLI", kHostLink);
    Outcome r = runImport(dir, {"-f", "cust", "-c", "3"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n   Tables successfully overwritten for ZIBOL Link Table  \n"), std::string::npos) << r.out;
    EXPECT_EQ(rows("QRXMLL"), "LOCAL1  ||||0|60|0|300|\n");
    // No password comes with a file; a node without a method has method 1, "crypt" is 0.
    std::string nodes = rows("QRXMLISC");
    EXPECT_NE(nodes.find("NODEA   |SYMA||userA|"), std::string::npos) << nodes;
    // The empty port of NODEA is stored as 0, and the method before the host name is 1 because the
    // file gives none. NODEB below shows the opposite: method 0 for "crypt", and 65535 as its
    // port.
    EXPECT_NE(nodes.find("|0|1|hosta.example|0|TPA|0|\n"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("NODEB   ||GWB||"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("|0|0||65535||0|\n"), std::string::npos) << nodes;
    std::string asps = rows("QRXMLASP");
    // The last two columns are character codes: 78 and 69 are N and E for "Line EBCDIC", 81 and 65
    // in the row of ASP2 are Q and A for "Queue Buffer". The functions further down return them as
    // letters.
    EXPECT_NE(asps.find("ASP1    |0|First ASP||HLSEND1||HLSEND2|HLRECV|HLACK|PASP1||NODEA|OZWS0001|2|1|0|0|1|1|78|69|"),
              std::string::npos)
        << asps;
    EXPECT_NE(asps.find("ASP2    |0||||HLSEND3||HLRECV||PASP2||NODEB||1|0|1|1|0|1|81|65|"), std::string::npos) << asps;
    EXPECT_NE(rows("QRXOADT").find("OZWS0001|1|1||1|hlalarm|"), std::string::npos) << rows("QRXOADT");
    // Only ASP1 asks for an automatic start, so only one alarm is made. ASP2 keeps an empty alarm
    // name, which is checked again at the end of the test.
    EXPECT_EQ(rows("QRXOADT").find("OZWS0002"), std::string::npos);
    std::string events = rows("QRXOQEDT");
    // The alarm is tied to the two send queues of ASP1, the urgent one first. The search runs over
    // both lines at once, so they must follow each other directly.
    EXPECT_NE(events.find("OZWS0001|HLSEND1 |\nOZWS0001|HLSEND2 |\n"), std::string::npos) << events;
    std::vector<std::string> log = custLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("custimpt: IMPORTED file: cust.MLI Data : ZIBOL_Link Lines : ", 0), 0u) << log[1];

    // The host link reads the definitions as they were meant.
    ASSERT_EQ(start_using_db("QRXCNTRL"), 0);
    s_localdef local{};
    ASSERT_EQ(GetLocalDef(&local), 0);
    EXPECT_STREQ(local.nodeName, "LOCAL1");
    EXPECT_EQ(local.sleepInterval, 60);
    EXPECT_EQ(local.retryInterval, 300);
    int32_t count = 0, sqlcode = 0;
    ASSERT_EQ(CountNodeDefs(&count), 0);
    // This has to be an assertion that ends the test. GetListofNodes receives a bare pointer and
    // no length, so the number of entries must be known to fit the vector before it is filled. The
    // same holds for the ASPs below.
    ASSERT_EQ(count, 2);
    std::vector<ACT_ISC_ENTRY> isc(2);
    ASSERT_EQ(GetListofNodes(isc.data(), &sqlcode), 0) << sqlcode;
    EXPECT_STREQ(isc[0].partnerNode, "NODEA");
    EXPECT_EQ(isc[0].pwMethod, 1);
    EXPECT_EQ(isc[0].msgPort, 0);
    EXPECT_STREQ(isc[0].csi[0].userId, "userA");
    EXPECT_EQ(isc[0].csi[0].password[0], 0) << "no password is carried";
    EXPECT_EQ(isc[1].pwMethod, 0);
    EXPECT_EQ(isc[1].msgPort, 65535);
    ASSERT_EQ(CountASPDefs(&count), 0);
    ASSERT_EQ(count, 2);
    std::vector<ACT_ASP_ENTRY> asp(2);
    ASSERT_EQ(GetListofASPs(asp.data()), 0);
    EXPECT_STREQ(asp[0].localAsp, "ASP1");
    EXPECT_EQ(asp[0].autoStart, 1);
    EXPECT_EQ(asp[0].inHold, 0);
    EXPECT_EQ(asp[0].transferFormat, 'N');
    EXPECT_EQ(asp[0].textEncoding, 'E');
    EXPECT_STREQ(asp[0].alarmName, "OZWS0001");
    // Position 1 holds the normal send queue. ASP2 names no urgent one, and its queue must not
    // move up to position 0 because of that.
    EXPECT_STREQ(asp[1].sendQueue[1], "HLSEND3");
    EXPECT_EQ(asp[1].disabled, 1);
    EXPECT_EQ(asp[1].authenticate, 1) << "authentication unless refused";
    EXPECT_STREQ(asp[1].alarmName, "");
    stop_using_db("QRXCNTRL");
}

TEST_F(CustimptRun, HostLinkFaultsRefuseTheWholeRun) {
    write("cust.ROU", routingWithHostLinkQueues());
    // In the third case ASP1 still asks for encryption while its authentication is switched off.
    // 65536 is one above the highest port. HLRECV and HLACK are queues that ASPs already use for
    // receiving and for waiting acknowledgements, so neither may also send, and the last case
    // gives two ASPs the same send queue.
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"Nodename = \"NODEB\"", "Nodename = \"NODEA\"", "QRX6413E: ZIBOL_Link (PartnerNodeName) : NODEA is given more than once."},
        {"Partner_Node_Name = \"NODEB\"", "Partner_Node_Name = \"NODEX\"", "QRX6559E: ASP ASP2: the partner node NODEX"},
        {"Authentication = \"YES\"", "Authentication = \"NO\"", "QRX6427E"},
        {"\"65535\"", "\"65536\"", "QRX6426E: ZIBOL_Link: the value of TCP/IP_Port_Number"},
        {"Normal_Send_Queue = \"HLSEND3\"", "Normal_Send_Queue = \"HLRECV\"", "QRX6534E: ASP ASP2: the normal send queue HLRECV"},
        {"Urgent_Send_Queue = \"HLSEND1\"", "Urgent_Send_Queue = \"HLACK\"", "QRX6533E"},
        {"Normal_Send_Queue = \"HLSEND3\"", "Normal_Send_Queue = \"HLSEND1\"",
         "QRX6539E: ASP ASP2: the send queue HLSEND1 is a send queue of the ASP ASP1"},
    };
    // The names table and the alarms are included because the routing, with its print alarms, is
    // written before the link file is refused and has to be taken back too.
    const std::string before = rows("QRXMLL") + rows("QRXMLISC") + rows("QRXMLASP") + rows("QRXOADT") + rows("NAMES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = kHostLink;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        write("cust.MLI", text);
        Outcome r = runImport(dir, {"-f", "cust", "-c", "3"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
    }
    EXPECT_EQ(rows("QRXMLL") + rows("QRXMLISC") + rows("QRXMLASP") + rows("QRXOADT") + rows("NAMES"), before);
    write("empty.MLI", "ZIBOL_Link = (\n)\n");
    Outcome r = runImport(dir, {"-f", "empty", "-c", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n\n   no Entries in ZLink Table detected \n\n\n   --> Nothing to do --- end \n"),
              std::string::npos)
        << r.out;
}

// The routing file with two queues of the application API.
std::string routingWithApiQueues() {
    std::string text = kRouting;
    // The queues are put in front of the first Field group, behind INQ and OUTQ. Their purpose
    // group API makes them unfit for printing, which the print test uses as a fault, but fit for
    // alarms and for the queue rights of a user.
    text.insert(text.find("   Field = ("),
                "   Queue = (\n      Name = \"Q1\"\n      Purpose_Group = \"API\"\n   )\n"
                "   Queue = (\n      Name = \"Q2\"\n      Purpose_Group = \"API\"\n   )\n");
    return text;
}

// The second group gives a printer twice, once before and once after Print_to_file. The stored
// alarm holds PRN1, so the earlier line has no effect. The queue is again written in lower case
// and found as INQ.
const char kAutomPrint[] =
    "Automatic_Print = (\n"
    "   Print_Queue_1 = (\n      Name = \"inq\"\n      Print_to_file = \"YES\"\n      Autostart = \"YES\"\n   )\n"
    "   Print_Queue_2 = (\n      Name = \"OUTQ\"\n      Printer = \"IGNORED\"\n      Print_to_file = \"NO\"\n"
    "      Printer = \"PRN1\"\n   )\n"
    ")\n";

TEST_F(CustimptRun, AutomaticPrintSetsThePrinterAndAutostartOfThePrintAlarms) {
    const std::string printers = dir + "/printers";
    // A printer is known here by a folder with its name below printers. Only PRN1 is made, so the
    // case that asks for PRN2 later on must be refused.
    fs::create_directories(printers + "/PRN1");
    // Set before the first run, because custimpt takes the place of its printers from the
    // environment that it inherits from this process.
    setenv("QRX_PRINTER", ("file:" + printers).c_str(), 1);
    write("cust.ROU", routingWithApiQueues());
    write("cust.APR", kAutomPrint);
    Outcome r = runImport(dir, {"-f", "cust", "-c", "17"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n   Tables successfully overwritten for Automatic Print Table  \n"), std::string::npos) << r.out;
    // Print alarms in names-table order: SLPRINT2, OUTQ, INQ. The autostart text
    // is what the alarm record holds: "1" and ten blanks.
    const std::string alarms = rows("QRXOADT");
    // SLPRINT2 is not named in the file, so its alarm keeps what the routing import gave it:
    // output to QRXFILE and no automatic start. Only the alarms of OUTQ and INQ are changed by the
    // file.
    EXPECT_NE(alarms.find("QRXP0001|1|1||0|0|| |QRXFILE|"), std::string::npos) << alarms;
    EXPECT_NE(alarms.find("QRXP0002|1|1||0||| |PRN1|"), std::string::npos) << alarms;
    EXPECT_NE(alarms.find("QRXP0003|1|1||0|1          || |QRXFILE|"), std::string::npos) << alarms;

    // The group numbers must count up from 1 without leading zeros, and YES must be in upper case.
    // Taking out the PRN1 line leaves the earlier Printer line in place and still brings 6572, so
    // that earlier line does not count as a printer for OUTQ. Q1 exists but is not a print queue,
    // while NOPE does not exist at all; the two have different messages.
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"Print_Queue_1", "Print_Queue_2", "QRX6409E: Automatic_Print: the keyword Print_Queue_2"},
        {"Print_Queue_1", "Print_Queue_01", "QRX6409E: Automatic_Print: the keyword Print_Queue_01"},
        {"Print_to_file = \"YES\"", "Print_to_file = \"yes\"", "QRX6408E: Automatic_Print: the value of Print_to_file"},
        {"      Printer = \"PRN1\"\n", "", "QRX6572E: Print_Queue_2"},
        {"\"PRN1\"", "\"PRN2\"", "QRX6509E: Automatic_Print: the printer PRN2"},
        {"\"inq\"", "\"Q1\"", "QRX6571E: Print_Queue_1: the queue Q1 is not a print queue"},
        {"\"inq\"", "\"NOPE\"", "QRX6502E: Automatic_Print: NOPE"},
    };
    const std::string before = rows("QRXOADT") + rows("NAMES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = kAutomPrint;
        text.replace(text.find(c.from), strlen(c.from), c.to);
        // The routing file gets the same base name, because one -f serves both components, and it
        // is valid in each case. So the refusal can come only from the print file.
        write("bad.ROU", routingWithApiQueues());
        write("bad.APR", text);
        r = runImport(dir, {"-f", "bad", "-c", "17"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
    }
    EXPECT_EQ(rows("QRXOADT") + rows("NAMES"), before);
    write("empty.APR", "Automatic_Print = (\n)\n");
    r = runImport(dir, {"-f", "empty", "-c", "16"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n\n   no Entries in Automatic Print Table detected \n\n\n   --> Nothing to do --- end \n"),
              std::string::npos)
        << r.out;
    // Removed again so that the later tests in this process do not hand the folder on to their own
    // runs.
    unsetenv("QRX_PRINTER");
}

// Correct as it stands, though it looks close to two faults. Alarm A is named twice but with
// different queues, and only the pair of alarm and queue must be unique. QrxA begins with letters
// that are refused when they are all upper or all lower case, but is accepted in this mixed form.
const char kAlarms[] =
    "Alarms = (\n"
    "   Alarm_1 = (\n      Alarmname = \"A\"\n      Queue_Name = \"Q1\"\n   )\n"
    "   Alarm_2 = (\n      Alarmname = \"A\"\n      Queue_Name = \"Q2\"\n   )\n"
    "   Alarm_3 = (\n      Alarmname = \"QrxA\"\n      Queue_Name = \"q1\"\n   )\n"
    ")\n";

TEST_F(CustimptRun, AlarmsReplaceTheUserAlarmsOnly) {
    // A user alarm of before goes; an alarm of the system stays.
    for (const char* alarm : {"OLDUSER", "TPZALARM"}) {
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOADT VALUES ('") + alarm +
                       "', 1, 0, '', 0, '', '', ' ', 'X', '', '', '')"),
                  0);
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOQEDT VALUES ('") + alarm + "', 'USERIN  ')"), 0);
    }
    write("cust.ROU", routingWithApiQueues());
    write("cust.ALR", kAlarms);
    Outcome r = runImport(dir, {"-f", "cust", "-c", "33"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n   Tables successfully overwritten for Alarm Maintenance  \n"), std::string::npos) << r.out;
    const std::string alarms = rows("QRXOADT");
    EXPECT_NE(alarms.find("A       |1|0||0||| |A|"), std::string::npos) << alarms;
    EXPECT_NE(alarms.find("QrxA    |1|0||0||| |QrxA|"), std::string::npos) << alarms;
    EXPECT_NE(alarms.find("TPZALARM|"), std::string::npos) << alarms;
    // The print alarm comes from the routing component of this same run. It must survive the
    // replacement of the user alarms that follows it.
    EXPECT_NE(alarms.find("QRXP0003|"), std::string::npos) << alarms;
    EXPECT_EQ(alarms.find("OLDUSER"), std::string::npos) << alarms;
    const std::string events = rows("QRXOQEDT");
    EXPECT_NE(events.find("A       |Q1      |\nA       |Q2      |\n"), std::string::npos) << events;
    EXPECT_NE(events.find("QrxA    |Q1      |\n"), std::string::npos) << events;
    // The queue USERIN is not in the new names table, yet the row of the system alarm that refers
    // to it is kept.
    EXPECT_NE(events.find("TPZALARM|USERIN  |\n"), std::string::npos) << events;

    // Changing QrxA to A repeats the pair that Alarm_1 already has. USERIN is refused because the
    // routing file of the same run does not name it. The last case takes away the closing bracket
    // of the whole list and gives no message of its own: searching for an empty text always
    // succeeds, so that case is judged by the status and by QRX6500E.
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"\"QrxA\"", "\"A\"", "QRX6503E: Alarms: the pair of QEVENTNAME Q1 and ALARMNAME A"},
        {"\"QrxA\"", "\"QRXA\"", "\n   Invalid alarm name QRXA specified for queue Q1\n"},
        {"\"QrxA\"", "\"qrxa\"", "\n   Invalid alarm name qrxa specified for queue Q1\n"},
        {"Alarm_1", "Alarm_01", "QRX6410E: Alarms: Alarm_1 expected, found Alarm_01"},
        {"      Alarmname = \"QrxA\"\n", "", "QRX6510E: Alarms: Alarm_3 has no Alarmname"},
        {"\"q1\"", "\"USERIN\"", "QRX6502E: Alarms: USERIN"},
        {")\n", ")\nAlarm_Stray = \"x\"\n", "QRX6419E"},
        {"   )\n)\n", "   )\n", ""},
    };
    const std::string before = rows("QRXOADT") + rows("QRXOQEDT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = kAlarms;
        // A closing bracket with a line end also ends each alarm group, so the first occurrence
        // would be the end of Alarm_1. The stray line has to stand behind the whole list, which is
        // the last occurrence. The other pieces are taken where they occur first.
        size_t at = std::string(c.from) == ")\n" ? text.rfind(c.from) : text.find(c.from);
        text.replace(at, strlen(c.from), c.to);
        write("bad.ROU", routingWithApiQueues());
        write("bad.ALR", text);
        r = runImport(dir, {"-f", "bad", "-c", "33"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
    }
    EXPECT_EQ(rows("QRXOADT") + rows("QRXOQEDT"), before);
}

// The rights list of this database, numbered in right id order; without the
// right of number skip.
std::string rightsList(int skip = 0) {
    // The list is read from the database, not written out, because the import wants every right
    // that is stored there under its right number.
    std::string out = "   All_Access_Rights = (\n";
    rdx::Connection c;
    // This text is not valid in a rights file, so an import of it cannot succeed by accident when
    // the database could not be read.
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "no control database";
    rdx::Statement s(c, "SELECT RIGHTNAME FROM QRXFKDEF ORDER BY RIGHTID");
    int n = 0;
    if (s.open() == 0)
        while (s.fetch() == 0) {
            std::string name;
            s.columnText(1, &name);
            char line[96];
            snprintf(line, sizeof line, "      Right_%04d = \"%s\"\n", ++n, name.c_str());
            // The number has been counted up already, so leaving out a right makes a gap and does
            // not move the others: with skip 3 the list goes from Right_0002 to Right_0004. The
            // default of 0 leaves out nothing, because counting starts at 1.
            if (n != skip) out += line;
        }
    c.close();
    return out + "   )\n";
}

// The number of the right in rightsList.
std::string rightNumber(int32_t id) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "";
    // Counting the rights up to and including id gives the place of id in the order that
    // rightsList uses. If the stored ids began with 101, 102 and 201, then 201 would be
    // Right_0003. The id must exist, otherwise the number of the right before it comes back.
    rdx::Statement s(c, "SELECT COUNT(*) FROM QRXFKDEF WHERE RIGHTID <= ?");
    s.bindInt32(1, id);
    int32_t n = 0;
    if (s.selectRow() == 0) s.column(1, &n);
    c.close();
    char text[16];
    snprintf(text, sizeof text, "Right_%04d", n);
    return text;
}

std::string usersPart() {
    // A Details or Message_Types group belongs to the Granted_Right in front of it: the queue Q1
    // goes to right 101, the message types to right 401. USER2 has neither terminal nor rights and
    // must still be written.
    return "   All_Users = (\n"
           "      User = (\n         UserID = \"USER1\"\n         Assigned_LT = \"LT1\"\n"
           "         Granted_Right = \"" + rightNumber(101) + "\"\n"
           "         Details = (\n            Queue = \"Q1\"\n         )\n"
           "         Granted_Right = \"" + rightNumber(401) + "\"\n"
           "         Message_Types = (\n            Application = (\n               Name = \"APPL1\"\n"
           "               Category = (\n                  Name = \"CAT1\"\n"
           "                  Message_Type = \"MT1\"\n                  Message_Type = \"MT2\"\n"
           "               )\n            )\n         )\n      )\n"
           "      User = (\n         UserID = \"USER2\"\n      )\n"
           "   )\n";
}

// The new users go into the tables whose names end in SD, while QRXUSER and QRXRIGHT are left with
// the administrator alone. The faulty files afterwards are compared with the state this first
// import leaves behind.
TEST_F(CustimptRun, UserRightsReplaceEveryUserButTheBuiltInAdministrator) {
    // The users of a file carry no password, so the import takes a first one from the environment.
    // Further down the test removes the variable and expects the run to be refused for it.
    setenv("QRX_INITIAL_PASSWORD", "Init1-Pw", 1);
    // An old user's message types go with him.
    ASSERT_EQ(exec("INSERT INTO QRXUSRSD (USERID, STATUS) VALUES ('OLDUSR', 0)"), 0);
    ASSERT_EQ(exec("INSERT INTO QRXSGTSD VALUES ('OLDUSR', 'APPL1', 'CAT1', 'MT9', NULL, 0, NULL)"), 0);
    write("cust.ROU", routingWithApiQueues());
    write("cust.USR", "User_Rights = (\n" + rightsList() + usersPart() + ")\n");
    Outcome r = runImport(dir, {"-f", "cust", "-c", "65"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n   Tables successfully overwritten for User Right Tables  \n"), std::string::npos) << r.out;
    EXPECT_EQ(rows("QRXUSER").substr(0, 9), "zibol   |") << rows("QRXUSER");
    EXPECT_EQ(count("QRXUSER"), 1);
    EXPECT_EQ(rows("QRXRIGHT"), "zibol   |501|5|\nzibol   |502|5|\nzibol   |503|5|\nzibol   |505|5|\n");
    // In these rows the last column is the first digit of the right id: 101 goes with 1, 401 with
    // 4 and 505 with 5.
    const std::string grants = rows("QRXRGHSD");
    EXPECT_NE(grants.find("USER1   |101|1|\n"), std::string::npos) << grants;
    EXPECT_NE(grants.find("USER1   |401|4|\n"), std::string::npos) << grants;
    EXPECT_NE(grants.find("zibol   |505|5|\n"), std::string::npos) << grants;
    EXPECT_EQ(rows("QRXQURSD"), "USER1   |101|Q1      |\n");
    // The two message types of one category are joined by a blank into a single row, and the row
    // of the old user is gone.
    EXPECT_EQ(rows("QRXSGTSD"), "USER1   |APPL1|CAT1|MT1 MT2||0||\n");
    // Uses the free form of count to ask for both users at once. The user ids are compared with
    // their blanks, as they are stored in eight places.
    EXPECT_EQ(count("QRXUSRSD WHERE USERID IN ('USER1   ', 'USER2   ') AND STATUS = 3 AND LENGTH(PASSWORD) = 16"), 2);
    EXPECT_EQ(count("QRXUSRSD WHERE USERID LIKE 'OLDUSR%'"), 0);
    uint16_t crc = 0;
    // Builds the table that the checksum calculation works with, so it must come before
    // CalcUserCRC.
    crc_tab_init();
    CalcUserCRC("USER1", "LT1", &crc);
    // The checksum is unsigned in the program but compared as a signed 16-bit number, hence the
    // cast: 40000 would be stored as 40000 - 65536 = -25536. It is calculated from the values
    // without blanks, although the columns hold them padded to 8 and 12 places.
    EXPECT_EQ(count("QRXUSRSD WHERE USERID = 'USER1   ' AND LTID = 'LT1         ' AND CRCUSER = " +
                    std::to_string(static_cast<int16_t>(crc)) + " AND CRCRIGHT <> 0 AND CRCQUEUE <> 0"),
              1)
        << rows("QRXUSRSD");

    // The files are built as text because their right numbers depend on the database. The first
    // four faults are in the rights list: a gap, the numbers 0000 and 0999, and an unknown name.
    // Then the users stand before the rights, INQ is given for right 101, and a filter stands next
    // to a message type. The pattern with "Message" behind the line end hits only the grant before
    // Message_Types and changes it to 402, which takes no message types.
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {"User_Rights = (\n" + rightsList(3) + usersPart() + ")\n", "missing Rightnumber 0003"},
        {"User_Rights = (\n" + std::regex_replace(rightsList(), std::regex("Right_0001"), "Right_0000") + usersPart() + ")\n",
         "QRX6505E"},
        {"User_Rights = (\n" + std::regex_replace(rightsList(), std::regex("Right_0001"), "Right_0999") + usersPart() + ")\n",
         "QRX6505E"},
        {"User_Rights = (\n" + std::regex_replace(rightsList(), std::regex("\"Messages - Release\""), "\"No such\"") +
             usersPart() + ")\n",
         "QRX6504E"},
        {"User_Rights = (\n" + usersPart() + rightsList() + ")\n", "QRX6436E"},
        {"User_Rights = (\n" + rightsList() + std::regex_replace(usersPart(), std::regex("\"Q1\""), "\"INQ\"") + ")\n",
         "QRX6507E: User_Rights  All_Users: user USER1"},
        {"User_Rights = (\n" + rightsList() + std::regex_replace(usersPart(), std::regex("Message_Type = \"MT2\""),
                                                                "Filter = \"F1\"") + ")\n",
         "QRX6442E"},
        {"User_Rights = (\n" + rightsList() + std::regex_replace(usersPart(), std::regex("Granted_Right = \"Right_\\d+\"\n         Message"),
                                                                "Granted_Right = \"" + rightNumber(402) + "\"\n         Message") + ")\n",
         "QRX6443E"},
        {"User_Rights = (\n" + rightsList() + usersPart() + ")\nStray = (\n)\n", "QRX6419E"},
    };
    const std::string before = rows("QRXUSER") + rows("QRXUSRSD") + rows("QRXRGHSD") + rows("QRXQURSD") + rows("QRXSGTSD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write("bad.ROU", routingWithApiQueues());
        write("bad.USR", c.file);
        r = runImport(dir, {"-f", "bad", "-c", "65"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("QRX6500E"), std::string::npos) << r.err;
    }
    // Without the initial password no user can be written.
    unsetenv("QRX_INITIAL_PASSWORD");
    write("bad.USR", "User_Rights = (\n" + rightsList() + usersPart() + ")\n");
    // The same file was imported at the start of the test, so the missing variable is the only
    // reason for this refusal.
    r = runImport(dir, {"-f", "bad", "-c", "65"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("QRX6440E"), std::string::npos) << r.err;
    EXPECT_EQ(rows("QRXUSER") + rows("QRXUSRSD") + rows("QRXRGHSD") + rows("QRXQURSD") + rows("QRXSGTSD"), before);

    // An empty user list leaves the administrator alone; a file without users has nothing to do.
    setenv("QRX_INITIAL_PASSWORD", "Init1-Pw", 1);
    write("none.USR", "User_Rights = (\n" + rightsList() + "   All_Users = (\n   )\n)\n");
    // Component 64 runs without a routing file here. An All_Users group that is there but empty
    // means that all other users are removed, so USER1 and USER2 of the first import are gone
    // afterwards.
    r = runImport(dir, {"-f", "none", "-c", "64"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(rows("QRXRGHSD"), "zibol   |501|5|\nzibol   |502|5|\nzibol   |503|5|\nzibol   |505|5|\n");
    EXPECT_EQ(count("QRXUSRSD"), 1);
    write("empty.USR", "User_Rights = (\n)\n");
    // Here the All_Users group itself is missing, and that changes nothing. The two cases must
    // stay apart: one clears the users, the other reports that there is nothing to do.
    r = runImport(dir, {"-f", "empty", "-c", "64"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n\n   no Entries in User Right Table detected \n\n\n   --> Nothing to do --- end \n"),
              std::string::npos)
        << r.out;
    unsetenv("QRX_INITIAL_PASSWORD");
}

// The line of a file on which text begins.
int lineOf(const std::string& file, const std::string& text) {
    const size_t at = file.find(text);
    return at == std::string::npos ? 0 : 1 + static_cast<int>(std::count(file.begin(), file.begin() + at, '\n'));
}

// A faulty value names the file and the line it stands on, at any depth of
// its groups and behind the nested groups before it, in an included file too.
TEST_F(CustimptRun, AFaultyValueNamesItsFileAndLine) {
    const std::string routing = routingWithHostLinkQueues();
    // One case is one changed piece in one file. component holds the value for -c, which includes
    // the routing wherever the faulty file is another one. The last case puts a second Alarmname
    // into a group, so its replacement runs over three lines.
    struct Case {
        const char* file;
        std::string text;
        const char* from;
        const char* to;
        const char* component;
        const char* message;
    } cases[] = {
        {"cust.ROU", kRouting, "Datatype = \"TEXT\"", "Datatype = \"BLOB\"", "1",
         "QRX6408E: Names_Table: the value of Datatype is not valid: \"BLOB\""},
        {"cust.ROU", kRouting, "Name = \"inq\"", "Name = inq", "1", "QRX6577E: Names_Table: the value of Name"},
        {"cust.ROU", kRouting, "Operator = \" = \"", "Operator = \" ~ \"", "1",
         "QRX6408E: Routing_Conditions: the value of Operator is not valid"},
        {"cust.ROU", kRouting, "Further_Routing = \"NO\"", "Further_Routing = \"MAYBE\"", "1",
         "QRX6408E: Routing_Conditions: the value of Further_Routing is not valid"},
        {"cust.MLI", kHostLink, "TCP/IP_Port_Number = \"65535\"", "TCP/IP_Port_Number = \"65536\"", "3", "QRX6426E"},
        {"cust.MLI", kHostLink, "Transfer_Format = \"Queue Buffer\"", "Transfer_Format = \"Queue\"", "3",
         "QRX6408E: ZIBOL_Link: the value of Transfer_Format is not valid"},
        {"cust.ZOV", kZov, "Obsolesc_Period = \"2\"", "Obsolesc_Period = \"1\"", "9", "QRX6408E"},
        {"cust.APR", kAutomPrint, "Print_to_file = \"NO\"", "Print_to_file = \"no\"", "17",
         "QRX6408E: Automatic_Print: the value of Print_to_file is not valid"},
        {"cust.ALR", kAlarms, "Alarm_3 = (\n      Alarmname = \"QrxA\"", "Alarm_3 = (\n      Alarmname = \"QrxA\"\n      Alarmname = \"B\"",
         "33", "QRX6413E: Alarms (Alarm_3): Alarmname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Writes the routing file that the other components rely on. When the faulty file is
        // cust.ROU itself, this is only its correct form, and the write further down replaces it,
        // so the two writes must stay in this order.
        write("cust.ROU", std::string(c.file) == "cust.ROU" ? c.text : routing);
        std::string text = c.text;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        write(c.file, text);
        // The faulty line is the last of the replacement.
        const int line = lineOf(text, c.to) + static_cast<int>(std::count(c.to, c.to + strlen(c.to), '\n'));
        Outcome r = runImport(dir, {"-f", "cust", "-c", c.component, "-t"});
        const std::string expected = std::string(c.file) + " (line " + std::to_string(line) + "): " + c.message;
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    }

    // In an included file, the included file and its own line.
    std::string names = kRouting;
    // The conditions are cut off first, because the next line shortens names to the part before
    // them.
    const std::string conditions = names.substr(names.find("Routing_Conditions"));
    names = names.substr(0, names.find("Routing_Conditions"));
    names.replace(names.find("Datatype = \"TEXT\""), strlen("Datatype = \"TEXT\""), "Datatype = \"BLOB\"");
    write("names.inc", names);
    write("cust.ROU", "; the names apart\ninclude = names.inc\n" + conditions);
    Outcome r = runImport(dir, {"-f", "cust", "-c", "1", "-t"});
    const std::string expected = "names.inc (line " + std::to_string(lineOf(names, "Datatype")) + "): QRX6408E";
    EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
}

}  // namespace
