// custrept as the customizer starts it: the call forms it refuses, and the
// report groups of a running instance's customization, compared as text.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "testsupport/toolrun.h"

namespace {

namespace fs = std::filesystem;
using Outcome = zibol::test::ToolRun;

using zibol::test::slurp;

// How often text holds part.
size_t count(const std::string& text, const std::string& part) {
    // Matches are counted without overlap, because the search resumes behind the whole match:
    // "aaa" holds "aa" once. part must not be empty, since the search position would then never
    // move on.
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Compared byte for byte, including the blank at the end of each box line. The date line follows
// directly, so undated can cut the head off by its length alone.
const std::string kHead =
    "\n               #==============================================# "
    "\n               #   ZIBOL Workstation   Customization Report   # "
    "\n               #==============================================# "
    "\n\n";
// The opening newline belongs to the frame. A report without any group is therefore the head, the
// date line and exactly this text, and the tests also use it as the expected tail of longer
// reports.
const std::string kEnd =
    "\n"
    "                             +-----------------+\n"
    "                             !  End of Report  !\n"
    "                             +-----------------+\n";
// Only the shape of the line is fixed, since date and time differ from run to run. The blank
// before "Date" adds to the 24 counted ones, so 25 blanks are expected.
const std::regex kDateLine("^ {24} Date: \\d{8}  Time: \\d\\d:\\d\\d\n");

// The report without its date line, which is checked apart.
std::string undated(const std::string& report) {
    // The checks here are EXPECT and not ASSERT, because ASSERT returns without a value and can't
    // be used in a function that returns a string. A wrong head is reported and the text is still
    // cut and handed back.
    EXPECT_EQ(report.rfind(kHead, 0), 0u) << report.substr(0, 400);
    // substr throws when its start lies behind the end of the string. The minimum turns an empty
    // or cut-off report into an empty rest, so the test fails on its comparisons rather than on an
    // exception.
    const std::string rest = report.substr(std::min(report.size(), kHead.size()));
    EXPECT_TRUE(std::regex_search(rest, kDateLine)) << rest.substr(0, 80);
    // Everything up to and including the first newline goes. Without a newline the rest is
    // returned whole, so that it shows up in the caller's failed comparison.
    const size_t line = rest.find('\n');
    return line == std::string::npos ? rest : rest.substr(line + 1);
}

// Fixture for calls that need no running instance: each test gets an empty directory of its own,
// which is the working directory of most of its calls and is removed with all its contents
// afterwards.
class CustreptCall : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/custreptXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

// Tells the two kinds of refusal apart by their text as well: a wrong number of arguments gives a
// message with a full stop, a wrong second word the same message without one.
TEST_F(CustreptCall, WrongCallsEndWithTwoAndAMissingDirectoryWithThree) {
    // Two and four arguments are the neighbours of the three that a proper call has.
    Outcome r = zibol::test::runToolIn(dir, "custrept", {"a", "b"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Illegal use of call.\n");
    r = zibol::test::runToolIn(dir, "custrept", {"a", "KOTUL", "1", "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Illegal use of call.\n");
    // The word is compared exactly, and no file is made.
    for (const char* word : {"WRONG", "kotul", "KOTUL "}) {
        r = zibol::test::runToolIn(dir, "custrept", {dir + "/r.rep", word, "1"});
        EXPECT_EQ(r.status, 2) << word;
        EXPECT_EQ(r.out, "Illegal use of call\n") << word;
        EXPECT_FALSE(fs::exists(dir + "/r.rep")) << word;
    }
    // The parent directory doesn't exist, so opening the report file has to fail although the call
    // itself is well formed. That is why the status is 3 and not 2.
    const std::string missing = dir + "/no such dir/r.rep";
    r = zibol::test::runToolIn(dir, "custrept", {missing, "KOTUL", "1"});
    EXPECT_EQ(r.status, 3);
    // The message is preceded by 17 backspaces, which are part of the expected output, and the
    // path is repeated exactly as it was given, blanks included.
    EXPECT_EQ(r.out, std::string(17, '\b') + "\nERROR: custrept: Having problems when opening report file " + missing +
                         "\n\n");
    // A single argument is no report call, yet this one ends with 0 and the usage text.
    r = zibol::test::runToolIn(dir, "custrept", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: custrept <report-file> KOTUL <sections>"), std::string::npos) << r.out;
}

// Started by the customizer, which is installed setgid, the program runs with
// the service group; the report file is made with the operator's own rights,
// so a folder that only the service group may write stays closed to him.
TEST_F(CustreptCall, TheReportFileIsMadeWithTheCallersOwnGroup) {
    // Root is needed for giving files to another account and for setpriv to change the user and
    // group. The skip leaves the test at once, before anything has been created.
    if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
    const uid_t operatorId = 47113;  // an account of no group of the instance
    char tmpl[] = "/run/zibol-custrept-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string tree = tmpl;
    // Removes the tree when the test function is left by any return, a failed ASSERT included. The
    // fixture's TearDown only knows dir, not this second directory.
    struct Removed {
        std::string path;
        ~Removed() { fs::remove_all(path); }
    } removed{tree};
    // mkdtemp creates the directory with mode 0700. Without this step the operator could not pass
    // through it to reach the program or his own folder.
    ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
    for (const char* d : {"/bin", "/etc", "/service", "/home"}) fs::create_directories(tree + d);
    // As installed: the program setgid to the service group (the test's own),
    // beside its root-owned configuration.
    fs::copy_file(std::string(std::getenv("QRX_PATH")) + "/bin/custrept", tree + "/bin/custrept");
    // The owner has to be set before the mode: on Linux a chown of an executable clears its setgid
    // bit, so in the opposite order the program would run without the service group and the test
    // would prove nothing.
    ASSERT_EQ(chown((tree + "/bin/custrept").c_str(), 0, getegid()), 0);
    ASSERT_EQ(chmod((tree + "/bin/custrept").c_str(), 02755), 0);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before its mode is set. QRX_PATH must be set in the test's environment, here as for the copy
    // above.
    std::ofstream(tree + "/etc/zibol.conf") << "QRX_PATH=" << std::getenv("QRX_PATH") << "\n";
    ASSERT_EQ(chmod((tree + "/etc/zibol.conf").c_str(), 0644), 0);
    // Mode 0770 with the service group: a process whose effective group is that group may create
    // files here. The operator is neither owner nor member and gets the rights of others, which
    // are none.
    ASSERT_EQ(chown((tree + "/service").c_str(), 0, getegid()), 0);
    ASSERT_EQ(chmod((tree + "/service").c_str(), 0770), 0);
    ASSERT_EQ(chown((tree + "/home").c_str(), operatorId, operatorId), 0);
    // setpriv sets both real and effective ids to the operator's and drops the supplementary
    // groups. Starting the setgid copy then changes only the effective group, so the real one
    // still says who called. That difference is what the two runs below depend on.
    auto asOperator = [&](const std::string& report) {
        const std::string id = std::to_string(operatorId);
        return zibol::test::runToolIn(tree + "/home", "/usr/bin/setpriv",
                                      {"--reuid=" + id, "--regid=" + id, "--clear-groups", tree + "/bin/custrept",
                                       report, "KOTUL", "8"});
    };
    // The effective group alone would be allowed to create this file. Status 3 and the missing
    // file show that the open was done with the caller's group.
    Outcome r = asOperator(tree + "/service/r.rep");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("Having problems when opening report file " + tree + "/service/r.rep"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(tree + "/service/r.rep"));
    // His own folder takes the report, made as his.
    r = asOperator(tree + "/home/r.rep");
    // Only the status for a failed open is ruled out, as this test is about how the file is made
    // and not about the rest of the run.
    EXPECT_NE(r.status, 3) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(stat((tree + "/home/r.rep").c_str(), &st), 0) << r.out << r.err;
    EXPECT_EQ(st.st_uid, operatorId);
    // A file created under the setgid group would carry the service group here, even though its
    // user would already be right.
    EXPECT_EQ(st.st_gid, operatorId);
}

// One running instance for the report tests; each test sets the rows it
// reads and puts back what it changed.
class CustreptReport : public ::testing::Test {
protected:
    // A failed start can't stop the suite from here, so the text start returned is kept in failure
    // and checked before each test.
    static void SetUpTestSuite() {
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        failure = running->start();
    }
    static void TearDownTestSuite() {
        // running was built on *inst, so it has to go before the instance it refers to.
        running.reset();
        inst.reset();
    }
    void SetUp() override {
        // An empty string means that the instance started. Otherwise the test ends here and its
        // body is not run.
        ASSERT_EQ(failure, "");
        // The directory carries the test's name, so the tests of this suite don't write over each
        // other's r.rep.
        dir = inst->root() + "/work-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    // Runs one statement on a connection of its own and returns its SQL code, or -1 when the
    // control database can't be opened.
    static int32_t exec(const std::string& sql) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return -1;
        rdx::Statement s(c, sql);
        int32_t code = s.executeAsUnit();
        c.close();
        // SQL code 100 says that no row was found. It counts as success, so a DELETE on a table
        // that is already empty can be asserted like any other statement.
        return code == 100 ? 0 : code;
    }
    // The report of sections, its exit status in *status.
    std::string report(const std::string& sections, int* status, const std::string& name = "r.rep") {
        // Repeated calls in one test use the same file name unless another is given, so each
        // string returned has to be taken before the next run.
        Outcome r = zibol::test::runToolIn(dir, "custrept", {dir + "/" + name, "KOTUL", sections});
        *status = r.status;
        // A report run is expected to print nothing. Even a table that can't be read is reported
        // in the file and not on standard output.
        EXPECT_EQ(r.out, "");
        return slurp(dir + "/" + name);
    }
    // Sets the date format letter and separator of the system data.
    static std::string dateFormat(char letter, char separator) {
        // Returns an empty string on success and otherwise the step that failed, so callers
        // compare with "" and see the reason in the failure message. The other string-returning
        // helpers that change rows follow the same rule.
        rdx::Connection db;
        if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
        // The row number is read along with the record, so that the update below goes back to the
        // very row that was read.
        rdx::Statement read(db, "SELECT ROWNO, RECORD FROM SYSDATA");
        std::string record;
        int32_t row = 0;
        // The last condition makes sure that the record covers the whole BTSysData, so both
        // offsets written below lie inside the string.
        if (read.selectRow() != 0 || read.column(1, &row) != 0 || read.columnBlob(2, &record) != 0 ||
            record.size() < sizeof(BTSysData))
            return "no system data";
        // Two bytes are overwritten in place and all others go back as they were read. With 'E'
        // and '/' the report shows DD/MM/YYYY.
        record[offsetof(BTSysData, dateFormat)] = letter;
        record[offsetof(BTSysData, dateSeparator)] = separator;
        db.beginWrite();
        if (rdx::Statement(db, "UPDATE SYSDATA SET RECORD = ? WHERE ROWNO = ?").bindBlob(1, record).bindInt32(2, row)
                    .execute() != 0 ||
            db.commit() != 0)
            return "system data not written";
        db.close();
        return "";
    }
    // Appends routing records behind the table's last one (the count of the
    // header record raised); restoreRoutes takes them out again.
    static std::string appendRoutes(const std::vector<BTRouteRec>& records) {
        rdx::Connection db;
        if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
        // Row 0 of ROUTE is a header with the same layout as the routing records; the block around
        // the read ends that statement before the write begins.
        BTRouteRec header{};
        {
            rdx::Statement read(db, "SELECT RECORD FROM ROUTE WHERE ROWNO = 0");
            std::size_t got = 0;
            if (read.selectRow() != 0 || read.columnBlob(1, &header, sizeof header, &got) != 0) return "no header";
        }
        // Kept before the count is changed. restoreRoutes needs the old count to know which rows
        // were added, and the old record to write it back.
        routeHeader = header;
        // The header holds the number of records as text in sourceQueue. With "40" there, three
        // new records get the rows 41, 42 and 43, and the header becomes "43".
        int n = std::atoi(header.sourceQueue);
        db.beginWrite();
        for (const BTRouteRec& r : records) {
            ++n;
            // ROWNO and SEQNO both take the running number, so the new records keep the order of
            // the vector. That order counts, because a target record carries no source of its own
            // and belongs to the records before it.
            if (rdx::Statement(db, "INSERT INTO ROUTE (ROWNO, GROUPKEY, SEQNO, RECORD) VALUES (?, 999, ?, ?)")
                    .bindInt32(1, n)
                    .bindInt32(2, n)
                    .bindBlob(3, &r, sizeof r)
                    .execute() != 0)
                return "record not inserted";
        }
        std::snprintf(header.sourceQueue, sizeof header.sourceQueue, "%d", n);
        // The header is updated in the same write unit as the inserts, so one commit makes rows
        // and count valid together. The commit is reached only when the update returned 0.
        if (rdx::Statement(db, "UPDATE ROUTE SET RECORD = ? WHERE ROWNO = 0").bindBlob(1, &header, sizeof header)
                    .execute() != 0 ||
            db.commit() != 0)
            return "header not written";
        db.close();
        return "";
    }
    static std::string restoreRoutes() {
        // Call this only after appendRoutes has filled routeHeader. While that is still zeroed its
        // count reads as 0, and the DELETE would take every routing record behind the header.
        rdx::Connection db;
        if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
        db.beginWrite();
        if (rdx::Statement(db, "DELETE FROM ROUTE WHERE ROWNO > ?").bindInt32(1, std::atoi(routeHeader.sourceQueue))
                    .execute() != 0 ||
            rdx::Statement(db, "UPDATE ROUTE SET RECORD = ? WHERE ROWNO = 0").bindBlob(1, &routeHeader, sizeof routeHeader)
                    .execute() != 0 ||
            db.commit() != 0)
            return "routes not restored";
        db.close();
        return "";
    }
    // The header record as it was before the last appendRoutes.
    static inline BTRouteRec routeHeader{};
    static inline std::unique_ptr<zibol::test::Instance> inst;
    static inline std::unique_ptr<zibol::test::RunningInstance> running;
    static inline std::string failure;
    std::string dir;
};

TEST_F(CustreptReport, SectionsThatSelectNothingWriteTheHeadAndTheEnd) {
    // The groups are chosen by 1, 2 and 4, and 7 gives all three. "8" and "0" name none of them,
    // while "01" and "7 " show that the text has to match exactly and is not converted to a number
    // first.
    for (const char* sections : {"8", "0", "01", "7 "}) {
        int status = -1;
        const std::string r = report(sections, &status);
        EXPECT_EQ(status, 0) << sections;
        EXPECT_EQ(undated(r), kEnd) << sections;
    }
}

TEST_F(CustreptReport, TheRoutingGroupListsEveryNameAndCondition) {
    // A default of source "0" prints nothing; a target record never shows
    // its source.
    BTRouteRec zeroDefault{}, conditions{}, further{};
    std::strcpy(zeroDefault.sourceQueue, "0");
    std::strcpy(zeroDefault.defaultQueue, "TXOUT");
    std::strcpy(conditions.sourceQueue, "SWIN");
    // The expected lines below show how these are read: 1 prints "=", 2 prints ">" and 7 prints
    // "is not FOUND", which needs no value. The last number joins the lines: 1 adds "and", 3 ends
    // the condition with a full stop.
    conditions.cond[0] = {"MSGTYPE", 1, "MT103", 1};
    conditions.cond[1] = {"AMOUNT", 2, "BIGAMT", 3};
    std::strcpy(conditions.targetQueue, "USEROUT");
    // "EXIT" makes the column for further routing say No. The record after it leaves the field
    // empty and gets Yes.
    std::strcpy(conditions.furtherRouting, "EXIT");
    further.cond[0] = {"SENDER", 7, "", 3};
    std::strcpy(further.targetQueue, "REPAIR");
    ASSERT_EQ(appendRoutes({zeroDefault, conditions, further}), "");
    int status = -1;
    const std::string r = undated(report("1", &status));
    EXPECT_EQ(status, 0) << r;
    const std::string queues =
        "\n"
        "\n                            +--------------------+"
        "\n                            ! Routing Parameters !"
        "\n                            !      QUEUES        !"
        "\n                            +--------------------+"
        "\n\n"
        "               +-- Queues --+--------------------------------+\n"
        "               !  Name      ! Purpose Group                  !\n"
        "               +------------+--------------------------------+\n";
    EXPECT_EQ(r.rfind(queues, 0), 0u) << r.substr(0, 600);
    // The first page break of the report has to be the one before the FIELDS box, so none comes
    // before the queues. Two failed searches would also be equal, but the count of three page
    // breaks below excludes that.
    EXPECT_EQ(r.find('\f'), r.find("\f\n\n                            +--------------------+"
                                   "\n                            ! Routing Parameters !"
                                   "\n                            !       FIELDS       !"));
    EXPECT_NE(r.find("               !  USERIN    ! USER QUEUES                    !\n"), std::string::npos) << r;
    EXPECT_EQ(count(r, "\f\n"), 3u);
    for (const char* part : {"\n                            !     CONSTANTS      !",
                             "\n                            ! Routing Conditions !",
                             "+----------+-----------+-------------------------------+------------+--------+\n"
                             "!Messages  !Are sent by!                               ! then it is !Further !\n"
                             "!in queue: !default to:! Except when...                ! routed to: !routing?!\n"})
        EXPECT_NE(r.find(part), std::string::npos) << part;
    // TXOUT shows in its queue line and in its own default route, never as
    // the zero record's default.
    EXPECT_EQ(count(r, "TXOUT"), 2u) << r;
    EXPECT_NE(r.find("\n! TXOUT    ! ZBMERROR  !                               !            !        !\n"),
              std::string::npos)
        << r;
    // The source and default columns stay blank on all three condition lines. Target and further
    // routing stand on the last line of a condition: USEROUT appears beside "AMOUNT > BIGAMT." and
    // not beside the MSGTYPE line that it continues.
    const std::string added =
        "!          !           ! MSGTYPE = MT103 and           !            !        !\n"
        "!          !           ! AMOUNT > BIGAMT.              ! USEROUT    !   No   !\n"
        "!          !           ! SENDER is not FOUND.          ! REPAIR     !   Yes  !\n"
        "+----------+-----------+-------------------------------+------------+--------+\n";
    EXPECT_NE(r.find(added), std::string::npos) << r;
    for (const char* line : {
             "  ! AMOUNT    ! SWIFT TEXT      ! :32A:  !:       ! 000009 ! 000000 ! numeric !\n",
             "  ! QVSTATUS  ! MSGOK FIELD     ! none   ! none   ! 000000 ! 000007 !  text   !\n",
             "  ! SENDER    ! MESSAGE BUFFER  ! {1:F01 ! none   ! 000000 ! 000012 !  text   !\n",
             "             ! MT103     ! \"103\"                                !\n",
             "! SWIN     ! ROUTER    !                               !            !        !\n",
         })
        EXPECT_NE(r.find(line), std::string::npos) << line;
    EXPECT_EQ(r.substr(r.size() - kEnd.size()), kEnd);
    // The checks since the records were appended are EXPECT, which go on after a failure, so a
    // wrong line in the report doesn't keep this step from running.
    EXPECT_EQ(restoreRoutes(), "");
}

TEST_F(CustreptReport, TheSystemConfigurationShowsTheDateFormatAndTheUserAlarms) {
    // E puts the day first, S the year and U the month. A separator is not always printed: S with
    // '.' gives YYYYMMDD without one. An unknown letter gives "not set", even with a usable
    // separator.
    const struct {
        char letter, separator;
        const char* shown;
    } formats[] = {{'E', '.', "DD.MM.YYYY"}, {'E', '/', "DD/MM/YYYY"}, {'S', '-', "YYYY-MM-DD"},
                   {'S', '.', "YYYYMMDD"},   {'U', '\0', "MMDDYYYY"},  {'X', '-', "not set"}};
    for (const auto& f : formats) {
        ASSERT_EQ(dateFormat(f.letter, f.separator), "");
        int status = -1;
        const std::string r = undated(report("4", &status));
        EXPECT_EQ(status, 0);
        char line[100];
        // The value is padded to ten places to keep the right border in line: DD.MM.YYYY fills
        // them, YYYYMMDD is followed by two more blanks.
        std::snprintf(line, sizeof line, "          ! Date Format ..................... %-10s          !\n", f.shown);
        EXPECT_NE(r.find(line), std::string::npos) << f.letter << r;
    }
    // The loop ends with the unknown letter X, so the format has to be set again for the fixed
    // text expected below.
    ASSERT_EQ(dateFormat('E', '.'), "");
    int status = -1;
    std::string r = undated(report("4", &status));
    const std::string group =
        "\n"
        "\n                           +----------------------+"
        "\n                           ! System Configuration !"
        "\n                           +----------------------+"
        "\n\n"
        "          +-------------------------------------------------------+\n"
        "          !                                                       !\n"
        "          ! Date Format ..................... DD.MM.YYYY          !\n";
    // No page break before the group.
    EXPECT_EQ(r.rfind(group, 0), 0u) << r.substr(0, 800);
    // Ends without a newline, because both possible continuations, the line for no connections and
    // the first table row, begin with one.
    const std::string alarms =
        "\f\n"
        "\n                             +------------------+"
        "\n                             !     Alarms       !"
        "\n                             +------------------+\n"
        "\n                   +--------------+-----------------------+"
        "\n                   ! Queue        ! Associated Alarm Name !"
        "\n                   +--------------+-----------------------+";
    const std::string none = "\n                          No alarm-queue connections\n";
    // Holds only while the instance brings no connection that the list would show. The rows
    // inserted below are then the sole source of the entries expected later.
    EXPECT_NE(r.find(alarms + none + kEnd), std::string::npos) << r;

    // The system's own alarms in either case are left out, a mixed case is
    // listed, and an event without its alarm definition is not.
    for (const char* name : {"Qrx1", "QRXA", "qrxb", "HJQC", "hjqd", "OZWE", "ozwf", "USRALM"}) {
        // Three prefixes are tried, each in upper and in lower case. Of the eight names only Qrx1
        // and USRALM remain. The event text 'sem' marks these rows for the DELETE at the end of
        // the test.
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOADT VALUES ('") + name +
                       "', 1, 0, '', 0, '', '', 'N', 'sem', '', '', '')"),
                  0);
        ASSERT_EQ(exec(std::string("INSERT INTO QRXOQEDT VALUES ('") + name + "', 'USERIN')"), 0);
    }
    // This connection gets no row in QRXOADT, so USEROUT must not appear in the table.
    ASSERT_EQ(exec("INSERT INTO QRXOQEDT VALUES ('NODEF', 'USEROUT')"), 0);
    r = undated(report("4", &status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(r.find(alarms +
                     "\n                   !  USERIN      !  Qrx1                 !"
                     "\n                   !  USERIN      !  USRALM               !"
                     "\n                   +--------------+-----------------------+\n" + kEnd),
              std::string::npos)
        << r;
    // The inserted rows are found again by their queue names and, in the next statement, by their
    // event text.
    ASSERT_EQ(exec("DELETE FROM QRXOQEDT WHERE QUEUENAME IN ('USERIN', 'USEROUT')"), 0);
    ASSERT_EQ(exec("DELETE FROM QRXOADT WHERE EVENTNAME = 'sem'"), 0);
}

TEST_F(CustreptReport, AllThreeGroupsFollowEachOtherWithPageBreaks) {
    int status = -1;
    const std::string r = undated(report("7", &status));
    EXPECT_EQ(status, 0);
    const size_t component = r.find("\f\n\n\n                           +----------------------+"
                                    "\n                           !    Component Data    !");
    const size_t system = r.find("\f\n\n\n                           +----------------------+"
                                 "\n                           ! System Configuration !");
    // find returns npos, the largest size_t, for a text that is missing, so a missing left side
    // fails its comparison. component and system each stand on the left once, which shows that
    // both were found.
    EXPECT_LT(r.find("! Routing Conditions !"), component);
    EXPECT_LT(component, r.find("! ZOV Background Process !"));
    EXPECT_LT(r.find("!  ZIBOL Link Data  !"), r.find("! Automatic Print Information !"));
    EXPECT_LT(r.find("! Automatic Print Information !"), system);
    EXPECT_LT(system, r.find("!     Alarms       !"));
    EXPECT_NE(system, std::string::npos);
    // The routing group comes first, without a page break before it.
    EXPECT_EQ(r.rfind("\n\n                            +--------------------+", 0), 0u);
}

TEST_F(CustreptReport, TheComponentDataShowTheirMarksAndWhatIsMissing) {
    // The tables are emptied first, so the exact tables expected below don't depend on what the
    // instance was set up with.
    ASSERT_EQ(exec("DELETE FROM QRXUSEPROCESS"), 0);
    ASSERT_EQ(exec("DELETE FROM TPZDESTTAB1"), 0);
    // The fourth value decides the two mark columns: '3' sets both, '1' the first, '2' the second,
    // and a blank neither. The periods 5, 12 and 100 cover one to three digits in the centred last
    // column.
    for (const char* row : {"'DESTA', 'BANKDEFFAXXX', 'U', '3', '5'", "'DESTB', 'BANKDEFFAXXX', 'N', '1', '12'",
                            "'DESTC', 'BANKDEFFBXXX', 'N', '2', '100'", "'DESTD', 'BANKDEFFBXXX', 'N', ' ', '7'"})
        ASSERT_EQ(exec(std::string("INSERT INTO TPZDESTTAB1 (DEST, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD) VALUES (") +
                       row + ")"),
                  0);
    ASSERT_EQ(exec("DELETE FROM QRXMLL"), 0);
    int status = -1;
    std::string r = undated(report("2", &status));
    EXPECT_EQ(status, 0);
    // Asked for alone, the component group starts without a page break. The first one comes only
    // before a later box, whereas in the full report a page break also stands before the group
    // itself.
    EXPECT_EQ(r.find('\f'), r.find("\f\n\n                            +-------------------+"));
    EXPECT_NE(r.find("\n                   +------------+------------+------------+"
                     "\n                   !  Queue 1   !  Queue 2   !  Queue 3   !"
                     "\n                   +------------+------------+------------+"
                     "\n                   !  --None--  !  --None--  !  --None--  !"
                     "\n                   +------------+------------+------------+"),
              std::string::npos)
        << r;
    // The border is repeated after each destination, so the rows are compared as one block and a
    // missing or additional row between them is noticed.
    const std::string border = "\n  +-------------+----------+----------+-------------+----------+----------+";
    EXPECT_NE(r.find(border + "\n  ! DESTA       !    X     !    X     ! BANKDEFFAXXX!    U     !    5     !" + border +
                     "\n  ! DESTB       !    X     !    -     ! BANKDEFFAXXX!    N     !    12    !" + border +
                     "\n  ! DESTC       !    -     !    X     ! BANKDEFFBXXX!    N     !    100   !" + border +
                     "\n  ! DESTD       !    -     !    -     ! BANKDEFFBXXX!    N     !    7     !" + border),
              std::string::npos)
        << r;
    // Without a local node the host link section holds its box and one line.
    const std::string link =
        "\f\n"
        "\n                            +-------------------+"
        "\n                            !  ZIBOL Link Data  !"
        "\n                            +-------------------+"
        "\n";
    EXPECT_NE(r.find(link + "                             No Local Definitions   \n\f\n"), std::string::npos) << r;

    // A local node without ASPs: no partner nodes either.
    ASSERT_EQ(exec("DELETE FROM QRXMLASP"), 0);
    // With one local node the line for missing definitions gives way to the node box. QRXMLASP is
    // empty at this point, so the section then ends with the line about ASPs.
    ASSERT_EQ(exec("INSERT INTO QRXMLL (NODENAME, TPITRACE, SLEEPINT, TCITRACE, RETRYINT) VALUES ('NODE1', 0, 60, 0, 300)"),
              0);
    r = undated(report("2", &status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(r.find(link +
                     "\n\n                               Local Definition \n"
                     "                 +------------------------------------------+\n"
                     "                 !                                          !\n"
                     "                 !  Node Name: NODE1                        !\n"
                     "                 !                                          !\n"
                     "                 +------------------------------------------+\n"
                     "                         No ASPs are defined\n\f\n"),
              std::string::npos)
        << r;

    // An ASP without a preferred connection, a partner with method 2.
    ASSERT_EQ(exec("DELETE FROM QRXMLISC"), 0);
    // This row is put in before the ASP that refers to it. The host name is printed on a line of
    // its own across the box, apart from the port.
    ASSERT_EQ(exec("INSERT INTO QRXMLISC (NODENAME, SYMDEST, GATEWAY, CSIUSER, CSISTATE, PWMETHOD, HOSTNAME, MSGPORT, "
                   "TPNAME) VALUES ('PNODE', 'SYMD', 'GATE', 'USER1', 0, 2, 'host.example', 4711, 'TPN')"),
              0);
    // PARTNERNODE holds the NODENAME of the row above, which brings the partner table into the
    // report. SENDQ2, SENDQ3 and ACKWAITQ are empty on purpose: the box must print None for each.
    ASSERT_EQ(exec("INSERT INTO QRXMLASP (ASPNAME, TRACELEVEL, FFN, LOCALMTP, SENDQ1, SENDQ2, SENDQ3, RECVQ, ACKWAITQ, "
                   "PARTNERASP, PARTNERMTP, PARTNERNODE, ALARMNAME, PREFCONN, AUTOSTART, INHOLD, DISABLED, ENCRYPT, "
                   "AUTHENTICATE, TRANSFERFMT, TEXTENC, UXFLAG1, UXFLAG2, AUDIT, APPLEXIT, SECEXIT, KEYMOD, RECVSTATUS, "
                   "SENDSTATUS, LASTDELIVERED, LASTCONFIRMED, SENDLAST, RECVLAST) VALUES ('ASPX', 0, 'x', 'MTP1', "
                   "'ZLOUT', '', '', 'ZLIN', '', 'PASP', 'PMTP', 'PNODE', '', 0, 1, 0, 0, 0, 1, 81, 65, 1, 0, 0, "
                   "'APPX', 'SECX', 'KEYM', 0, 0, 0, 0, 0, 0)"),
              0);
    r = undated(report("2", &status));
    EXPECT_EQ(status, 0);
    // Each column lists its values downwards: the three send queues appear as ZLOUT, None, None,
    // and the partner as PASP, PMTP, PNODE.
    EXPECT_NE(r.find("#=========#=========#========#========#========#!=!=!=!=!=!======#============#\n"
                     "! ASPX    ! PASP    !ZLIN    !ZLOUT   !None    !X - X - X -      !Queue Buffer!\n"
                     "! MTP1    ! PMTP    !        !None    !        !                 !none        !\n"
                     "!         ! PNODE   !        !None    !        !                 !APPX        !\n"
                     "!         !         !        !        !        !                 !SECX        !\n"
                     "!         !         !        !        !        !                 !KEYM        !\n"
                     "+---------+---------+--------+--------+--------+-----------------+------------+\n"
                     "\n"
                     "\n                           Partner Definitions\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("+==========+==========+==========+==========+======+=======+======+==========+\n"
                     "! PNODE    ! SYMD     ! TPN      ! USER1    !   -  !   ?   ! 4711 ! GATE     !\n"
                     "!          +----------+----------+----------+------+-------+------+----------+\n"
                     "!          ! host.example                                                    !\n"
                     "+----------+----------+----------+----------+------+-------+------+----------+\n"),
              std::string::npos)
        << r;

    // A table that cannot be read: its section says so, the report goes on.
    ASSERT_EQ(exec("ALTER TABLE QRXMLL RENAME TO QRXMLL_AWAY"), 0);
    r = undated(report("2", &status));
    // The table gets its name back before the report is checked, so a failed comparison can't
    // leave it away for what follows. Renaming keeps the rows, so nothing has to be inserted
    // again.
    ASSERT_EQ(exec("ALTER TABLE QRXMLL_AWAY RENAME TO QRXMLL"), 0);
    EXPECT_EQ(status, 0);
    // The SQL code is matched as any number, with or without a sign. The page break right behind
    // the message shows that the section was closed in the usual way.
    EXPECT_TRUE(std::regex_search(r, std::regex(
        "\nERROR: Cannot get local defintions with GetLocalDef from database\\(SQL error -?\\d+\\)\f\n")))
        << r;
    EXPECT_NE(r.find("! Automatic Print Information !"), std::string::npos);
    EXPECT_EQ(r.substr(r.size() - kEnd.size()), kEnd);

    // Automatic print: an event without its alarm definition is left out;
    // with none left the section says so.
    ASSERT_EQ(exec("INSERT INTO QRXOQEDT VALUES ('QRXP0099', 'PRTX')"), 0);
    // Only this alarm is switched to autostart, so PRINT1 says Yes while the other two printers
    // say No.
    ASSERT_EQ(exec("UPDATE QRXOADT SET PRGFIELD = '1' WHERE ALARMNAME = 'QRXP0001'"), 0);
    r = undated(report("2", &status));
    const std::string print = "\n             +------------+-----------------------+------------+";
    EXPECT_NE(r.find(print + "\n             ! Queue      !  Printer Queue        ! Autostart  !" + print +
                     "\n             !  PRINT1    ! QRXFILE               ! Yes        !"
                     "\n             !  PRINT2    ! QRXFILE               ! No         !"
                     "\n             !  SLPRINT2  ! QRXFILE               ! No         !" + print + "\n" + kEnd),
              std::string::npos)
        << r;
    // The definitions are copied before they are deleted. Their connections in QRXOQEDT stay, so
    // the next report meets connections that all lack a definition.
    ASSERT_EQ(exec("CREATE TABLE ADT_KEPT AS SELECT * FROM QRXOADT WHERE ALARMNAME LIKE 'QRXP%'"), 0);
    ASSERT_EQ(exec("DELETE FROM QRXOADT WHERE ALARMNAME LIKE 'QRXP%'"), 0);
    r = undated(report("2", &status));
    // From here on EXPECT is used, so that one failed step doesn't keep the others from running.
    // The rows go back before ADT_KEPT is dropped, because until then it holds the only copy.
    EXPECT_EQ(exec("INSERT INTO QRXOADT SELECT * FROM ADT_KEPT"), 0);
    EXPECT_EQ(exec("DROP TABLE ADT_KEPT"), 0);
    EXPECT_EQ(exec("DELETE FROM QRXOQEDT WHERE ALARMNAME = 'QRXP0099'"), 0);
    EXPECT_EQ(status, 0);
    // The table head is still printed when no printer is left, and the message takes the place of
    // the rows and of the closing border.
    EXPECT_NE(r.find(print + "\n             ! Queue      !  Printer Queue        ! Autostart  !" + print +
                     "\n    No Printer queues \n" + kEnd),
              std::string::npos)
        << r;
}

}  // namespace
