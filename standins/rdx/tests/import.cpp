// The delimited-file import: rows parsed and bound per column kind, a bad row
// rejected with a message line and 3107, and the action's table name only
// selecting an existing table of the catalogue.
#include <fstream>
#include <sstream>

#include "rdx/import.h"
#include "rdx_fixture.h"

using namespace rdx;

// Writes small delimited files into the instance's data directory, runs importFile on them through
// the current connection, and compares its result with the counts, the message file and the rows
// of T. A rejected row lets the import go on and gives a warning code, while a fatal error ends it
// with that error's code. Every request of a test writes the same import.log, so a test reads the
// log of its latest import.
class ImportTest : public RdxTest {
protected:
    std::string write(const std::string& name, const std::string& content) {
        std::string path = inst.dataDir() + "/" + name;
        // Binary mode keeps the line ends and the \x1a as given. The temporary stream closes at
        // the end of the statement, so the content is in the file before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ImportRequest request(const std::string& data, const std::string& action) {
        ImportRequest r;
        r.dataFile = data;
        r.action = action;
        r.messageFile = inst.dataDir() + "/import.log";
        return r;
    }
};

TEST_F(ImportTest, BadRowsGive3107WithOneMessageLineEach) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    // Six rows, of which 1, 4 and 6 go in. In row 1 a doubled quote stands for one quote and the
    // commas inside the quotes are data. The unclosed string of row 3 ends with its line,
    // otherwise it would swallow row 4 and shift the later line numbers. The final \x1a is not
    // counted as a row.
    std::string data = write("t.del",
                             "\"A\",\"say \"\"hi\"\", then, go\",12\r\n"
                             "\"A\",\"again\",1\r\n"           // duplicate key
                             "\"B\",\"unclosed,3\r\n"          // unclosed string
                             "\"C\",,-7\r\n"                   // empty field: NULL
                             "\"D\",\"x\",twelve\r\n"          // not an integer
                             "\"E\",\"\",,\r\n"
                             "\x1a");
    ImportCounts counts;
    EXPECT_EQ(importFile(request(data, "INSERT INTO T"), &counts), RDX_SQL_IMPORT_WARNINGS);
    EXPECT_EQ(lastSqlca().sqlcode, RDX_SQL_IMPORT_WARNINGS);
    EXPECT_EQ(counts.read, 6);
    EXPECT_EQ(counts.inserted, 3);
    EXPECT_EQ(counts.rejected, 3);
    // Rejected rows count here too: 3 inserted and 3 rejected make the 6 rows read.
    EXPECT_EQ(counts.committed, 6);

    std::string log = read(inst.dataDir() + "/import.log");
    EXPECT_NE(log.find("Line 2 rejected: SQLCODE -803"), std::string::npos) << log;
    EXPECT_NE(log.find("Line 3 rejected"), std::string::npos) << log;
    EXPECT_NE(log.find("Line 5 rejected"), std::string::npos) << log;
    EXPECT_EQ(log.find("Line 1 "), std::string::npos) << log;

    Statement sel("SELECT K, V, N FROM T ORDER BY K");
    std::string k, v;
    int32_t n = 0;
    int16_t vi = 0, ni = 0;
    ASSERT_EQ(sel.open(), 0);
    ASSERT_EQ(sel.fetch(), 0);
    sel.columnText(1, &k);
    sel.columnText(2, &v, &vi);
    sel.column(3, &n, &ni);
    // K is CHAR(8), so the one character comes back padded with seven blanks.
    EXPECT_EQ(k, "A       ");
    EXPECT_EQ(v, "say \"hi\", then, go");
    EXPECT_EQ(n, 12);
    ASSERT_EQ(sel.fetch(), 0);
    sel.columnText(2, &v, &vi);
    sel.column(3, &n, &ni);
    // An indicator of -1 marks NULL; row C left V empty without quotes.
    EXPECT_EQ(vi, -1);
    EXPECT_EQ(n, -7);
    ASSERT_EQ(sel.fetch(), 0);
    sel.columnText(2, &v, &vi);
    sel.column(3, &n, &ni);
    EXPECT_EQ(vi, 0);  // a quoted empty field is the empty text
    EXPECT_EQ(ni, -1);
    EXPECT_EQ(sel.fetch(), RDX_SQL_NOT_FOUND);
}

TEST_F(ImportTest, CleanFileGivesZeroAndTheSchemaPrefixIsAccepted) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    std::string data = write("ok.del", "\"K1\",\"one\",1\n\"K2\",\"two\",2\n");
    // The table name is found in lower case as well, and this file's lines end in a bare \n where
    // the one above has \r\n.
    EXPECT_EQ(importFile(request(data, "INSERT INTO ZIBOL2.t")), 0);
    EXPECT_EQ(count(current()), 2);
    EXPECT_NE(read(inst.dataDir() + "/import.log").find("rejected: 0"), std::string::npos);
}

TEST_F(ImportTest, TableNameOnlySelectsAnExistingTable) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    std::string data = write("ok.del", "\"K1\",\"one\",1\n");
    // A well-formed action whose table is not in the catalogue gives the undefined name, SQLite's
    // own sqlite_schema included. Anything beyond INSERT INTO and a plain name, optionally with
    // the ZIBOL2 prefix, is a syntax error.
    struct Case {
        const char* action;
        int32_t expected;
    } cases[] = {
        {"INSERT INTO NOPE", RDX_SQL_UNDEFINED_NAME},
        {"INSERT INTO sqlite_schema", RDX_SQL_UNDEFINED_NAME},
        {"INSERT INTO T; DROP TABLE T", RDX_SQL_SYNTAX_ERROR},
        {"INSERT INTO T (K) SELECT 1", RDX_SQL_SYNTAX_ERROR},
        {"INSERT INTO OTHER.T", RDX_SQL_SYNTAX_ERROR},
        {"INSERT INTO \"T\"", RDX_SQL_SYNTAX_ERROR},
        {"REPLACE INTO T", RDX_SQL_SYNTAX_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importFile(request(data, c.action)), c.expected) << c.action;
    // The results alone would not show a statement that ran anyway: T must still be the one table,
    // and it must be empty.
    std::vector<std::string> tables;
    ASSERT_EQ(current().listTables(&tables), 0);
    EXPECT_EQ(tables, std::vector<std::string>{"T"});
    EXPECT_EQ(count(current()), 0);
}

TEST_F(ImportTest, FatalErrorsEndTheImport) {
    // The missing connection is reported ahead of the missing file, so this has to come before
    // connect.
    EXPECT_EQ(importFile(request("/nonexistent", "INSERT INTO T")), RDX_SQL_NOT_CONNECTED);
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    EXPECT_EQ(importFile(request(inst.dataDir() + "/missing.del", "INSERT INTO T")),
              RDX_SQL_CANNOT_OPEN);
    ImportRequest ixf = request(write("a.del", ""), "INSERT INTO T");
    ixf.fileType = "IXF";
    EXPECT_EQ(importFile(ixf), RDX_SQL_ERROR);
    // A row blocked by another writer's unit ends the import; the rows
    // committed before stay.
    std::string data = write("two.del", "\"K1\",\"one\",1\n\"K2\",\"two\",2\n");
    ImportRequest rq = request(data, "INSERT INTO T");
    Connection other;
    ASSERT_EQ(Connection::open("QRXCNTRL", &other), 0);
    // Holds the write unit so that the import's first insert has to wait. The short busy timeout
    // on the importing connection turns that wait into an error soon.
    ASSERT_EQ(other.beginWrite(), 0);
    current().setBusyTimeout(100);
    EXPECT_EQ(importFile(rq), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    other.rollback();
    EXPECT_NE(read(rq.messageFile).find("ended at line 1"), std::string::npos);
}

TEST_F(ImportTest, WithoutCommitsTheRowsStayInTheCallersUnit) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ImportRequest rq = request(write("two.del", "\"K1\",\"one\",1\n\"K2\",\"two\",2\n"), "INSERT INTO T");
    // The rows join a write unit that importFile leaves open: inserted is 2 while committed stays
    // 0, and the caller's rollback takes both rows away.
    rq.commit = false;
    ImportCounts counts;
    EXPECT_EQ(importFile(rq, &counts), 0);
    EXPECT_EQ(counts.inserted, 2);
    EXPECT_EQ(counts.committed, 0);
    EXPECT_TRUE(current().inWriteUnit());
    EXPECT_EQ(current().rollback(), 0);
    EXPECT_EQ(count(current()), 0);
}
