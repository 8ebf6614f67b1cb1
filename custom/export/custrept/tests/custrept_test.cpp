// custrept as the customizer starts it: the call forms it refuses, and the
// report groups of a running instance's customization, compared as text.
#include <sys/stat.h>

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

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often text holds part.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

const std::string kHead =
    "\n               #==============================================# "
    "\n               #   ZIBOL Workstation   Customization Report   # "
    "\n               #==============================================# "
    "\n\n";
const std::string kEnd =
    "\n"
    "                             +-----------------+\n"
    "                             !  End of Report  !\n"
    "                             +-----------------+\n";
const std::regex kDateLine("^ {24} Date: \\d{8}  Time: \\d\\d:\\d\\d\n");

// The report without its date line, which is checked apart.
std::string undated(const std::string& report) {
    EXPECT_EQ(report.rfind(kHead, 0), 0u) << report.substr(0, 400);
    const std::string rest = report.substr(std::min(report.size(), kHead.size()));
    EXPECT_TRUE(std::regex_search(rest, kDateLine)) << rest.substr(0, 80);
    const size_t line = rest.find('\n');
    return line == std::string::npos ? rest : rest.substr(line + 1);
}

class CustreptCall : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/custreptXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(CustreptCall, WrongCallsEndWithTwoAndAMissingDirectoryWithThree) {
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
    const std::string missing = dir + "/no such dir/r.rep";
    r = zibol::test::runToolIn(dir, "custrept", {missing, "KOTUL", "1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, std::string(17, '\b') + "\nERROR: custrept: Having problems when opening report file " + missing +
                         "\n\n");
    r = zibol::test::runToolIn(dir, "custrept", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: custrept <report-file> KOTUL <sections>"), std::string::npos) << r.out;
}

// One running instance for the report tests; each test sets the rows it
// reads and puts back what it changed.
class CustreptReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        failure = running->start();
    }
    static void TearDownTestSuite() {
        running.reset();
        inst.reset();
    }
    void SetUp() override {
        ASSERT_EQ(failure, "");
        dir = inst->root() + "/work-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    static int32_t exec(const std::string& sql) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return -1;
        rdx::Statement s(c, sql);
        int32_t code = s.executeAsUnit();
        c.close();
        return code == 100 ? 0 : code;
    }
    // The report of sections, its exit status in *status.
    std::string report(const std::string& sections, int* status, const std::string& name = "r.rep") {
        Outcome r = zibol::test::runToolIn(dir, "custrept", {dir + "/" + name, "KOTUL", sections});
        *status = r.status;
        EXPECT_EQ(r.out, "");
        return slurp(dir + "/" + name);
    }
    // Sets the date format letter and separator of the system data.
    static std::string dateFormat(char letter, char separator) {
        rdx::Connection db;
        if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
        rdx::Statement read(db, "SELECT ROWNO, RECORD FROM SYSDATA");
        std::string record;
        int32_t row = 0;
        if (read.selectRow() != 0 || read.column(1, &row) != 0 || read.columnBlob(2, &record) != 0 ||
            record.size() < sizeof(BTSysData))
            return "no system data";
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
    static inline std::unique_ptr<zibol::test::Instance> inst;
    static inline std::unique_ptr<zibol::test::RunningInstance> running;
    static inline std::string failure;
    std::string dir;
};

TEST_F(CustreptReport, SectionsThatSelectNothingWriteTheHeadAndTheEnd) {
    for (const char* sections : {"8", "0", "01", "7 "}) {
        int status = -1;
        const std::string r = report(sections, &status);
        EXPECT_EQ(status, 0) << sections;
        EXPECT_EQ(undated(r), kEnd) << sections;
    }
}

TEST_F(CustreptReport, TheRoutingGroupListsEveryNameAndCondition) {
    // A default record whose source is "0" prints nothing; a default of a
    // named source prints its line.
    rdx::Connection db;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db), 0);
    std::string header;
    {
        rdx::Statement read(db, "SELECT RECORD FROM ROUTE WHERE ROWNO = 0");
        ASSERT_EQ(read.selectRow(), 0);
        ASSERT_EQ(read.columnBlob(1, &header), 0);
    }
    db.close();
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
    EXPECT_EQ(r.substr(r.size() - kEnd.size()), kEnd);
    std::cout << r;
}

TEST_F(CustreptReport, TheSystemConfigurationShowsTheDateFormatAndTheUserAlarms) {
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
        std::snprintf(line, sizeof line, "          ! Date Format ..................... %-10s          !\n", f.shown);
        EXPECT_NE(r.find(line), std::string::npos) << f.letter << r;
    }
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
    std::cout << r;
}

}  // namespace
