// What statements of other systems' dialect rely on, the same on both
// backends: the schema qualifier ZIBOL2., SUBSTR of a byte column as text, and
// a statement text from outside that may only read.
#include <string>

#include "rdx_fixture.h"
#include "testsupport/pgcluster.h"

using namespace rdx;

TEST_F(RdxTest, SchemaQualifierNamesTheTableAndStaysInsideLiterals) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ASSERT_EQ(Statement("INSERT INTO ZIBOL2.T (K, V) VALUES (?, 'ZIBOL2.X')").bindChar(1, "A", 8).execute(), 0);
    ASSERT_EQ(commitWork(), 0);
    Statement sel("SELECT zibol2.T.V FROM zibol2.T WHERE ZIBOL2.T.K = ?");
    ASSERT_EQ(sel.bindChar(1, "A", 8).selectRow(), 0);
    std::string v;
    ASSERT_EQ(sel.columnText(1, &v), 0);
    EXPECT_EQ(v, "ZIBOL2.X");
}

TEST_F(RdxTest, SubstrOfAByteColumnComparesWithTextLiterals) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    // Key bytes of 0x80 and above before the compared byte, a NUL in the
    // middle, and the character with code 1.
    std::string blob(20, '\0');
    blob[0] = '\xff';
    blob[5] = '\x80';
    blob[18] = 'B';
    blob[15] = '\x01';
    ASSERT_EQ(Statement("INSERT INTO T (K, B) VALUES (?, ?)").bindChar(1, "BYTES", 8).bindBlob(2, blob).execute(), 0);
    ASSERT_EQ(commitWork(), 0);
    const std::string one(1, '\x01');
    for (const std::string& where :
         {std::string("SUBSTR(B, 19,1) = 'B'"), "SUBSTR(B,16,1) ='" + one + "'", "SUBSTR(B,1,1) >'" + one + "'",
          std::string("SUBSTR(K,1,3) = 'BYT'")}) {
        Statement count("SELECT COUNT(*) FROM T WHERE " + where);
        ASSERT_EQ(count.selectRow(), 0) << where;
        int32_t n = 0;
        count.column(1, &n);
        EXPECT_EQ(n, 1) << where;
    }
    Statement none("SELECT COUNT(*) FROM T WHERE SUBSTR(B, 19,1) = 'M'");
    ASSERT_EQ(none.selectRow(), 0);
    int32_t n = 9;
    none.column(1, &n);
    EXPECT_EQ(n, 0);
}

// Positions and lengths of SUBSTR alike on both backends, of a text and of a
// byte column; on SQLite a text counts characters, not bytes.
TEST_F(RdxTest, SubstrTakesItsPositionsAndLengthsAsOnAServer) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ASSERT_EQ(Statement("INSERT INTO T (K, V, B) VALUES ('S', 'ABCDEF', ?)").bindBlob(1, std::string("ab\0def", 6)).execute(), 0);
    ASSERT_EQ(commitWork(), 0);
    struct Case {
        const char* expression;
        const char* expected;
    };
    for (const Case& c : {Case{"SUBSTR(V,1,3)", "ABC"}, Case{"SUBSTR(V,4)", "DEF"}, Case{"SUBSTR(V,0,3)", "AB"},
                          Case{"SUBSTR(V,5,9)", "EF"}, Case{"SUBSTR(V,7,2)", ""}, Case{"SUBSTR(V,6,1)", "F"},
                          Case{"SUBSTR(B,4,3)", "def"}, Case{"SUBSTR(B,1,2)", "ab"}, Case{"SUBSTR(B,5)", "ef"},
                          Case{"SUBSTR(B,0,2)", "a"}, Case{"SUBSTR(B,6,4)", "f"}, Case{"SUBSTR(B,8,1)", ""}}) {
        Statement s(std::string("SELECT ") + c.expression + " FROM T WHERE K = 'S'");
        ASSERT_EQ(s.selectRow(), 0) << c.expression;
        std::string v;
        ASSERT_EQ(s.columnText(1, &v), 0) << c.expression;
        EXPECT_EQ(v, c.expected) << c.expression;
    }
    if (zibol::test::usePostgres()) return;  // its databases hold bytes, not characters
    ASSERT_EQ(Statement("UPDATE T SET V = 'A\xc3\xa4" "B\xe2\x82\xacx' WHERE K = 'S'").execute(), 0);
    for (const Case& c : {Case{"SUBSTR(V,2,2)", "\xc3\xa4" "B"}, Case{"SUBSTR(V,4)", "\xe2\x82\xacx"},
                          Case{"SUBSTR(V,-2,1)", "\xe2\x82\xac"}, Case{"SUBSTR(V,3,-2)", "A\xc3\xa4"},
                          Case{"SUBSTR(V,5,3)", "x"}, Case{"SUBSTR(V,6)", ""}}) {
        Statement s(std::string("SELECT ") + c.expression + " FROM T WHERE K = 'S'");
        ASSERT_EQ(s.selectRow(), 0) << c.expression;
        std::string v;
        ASSERT_EQ(s.columnText(1, &v), 0) << c.expression;
        EXPECT_EQ(v, c.expected) << c.expression;
    }
}

TEST_F(RdxTest, OpenReadOnlyRefusesWritesAndSecondStatements) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ASSERT_EQ(Statement("INSERT INTO T (K) VALUES ('KEEP')").execute(), 0);
    ASSERT_EQ(commitWork(), 0);
    Statement del("DELETE FROM ZIBOL2.T");
    EXPECT_EQ(del.openReadOnly(), RDX_SQL_NO_PRIVILEGE);
    Statement two("SELECT K FROM T; DELETE FROM T");
    EXPECT_LT(two.openReadOnly(), 0);
    ASSERT_EQ(rollbackWork(), 0);
    Statement count("SELECT COUNT(*) FROM T");
    ASSERT_EQ(count.openReadOnly(), 0);
    ASSERT_EQ(count.fetch(), 0);
    int32_t n = 0;
    count.column(1, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(count.close(), 0);
}
