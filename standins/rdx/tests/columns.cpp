// Column kinds: CHAR(n) stored and read blank-padded, VARCHAR and BLOB values
// exactly as given (embedded NULs too), integer widths, NULL indicators.
#include <algorithm>
#include <vector>

#include "rdx_fixture.h"

using namespace rdx;

TEST_F(RdxTest, CharValueReadsBackPaddedAndMatchesWhereWithUnpaddedText) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ASSERT_EQ(Statement("INSERT INTO T (K, V) VALUES (?, ?)")
                  .bindChar(1, "ABC", 8)
                  .bindVarchar(2, "ABC ")
                  .execute(),
              0);
    ASSERT_EQ(commitWork(), 0);

    Statement sel("SELECT K, V FROM T WHERE K = ?");
    ASSERT_EQ(sel.bindChar(1, "ABC", 8).selectRow(), 0);
    std::string k, v;
    char buf[9];
    ASSERT_EQ(sel.columnText(1, &k), 0);
    EXPECT_EQ(k, "ABC     ");
    ASSERT_EQ(sel.columnText(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "ABC     ");
    EXPECT_EQ(sel.columnText(1, buf, 8), RDX_SQL_VALUE_TOO_LONG);  // no room for the NUL
    ASSERT_EQ(sel.columnText(2, &v), 0);
    EXPECT_EQ(v, "ABC ");  // VARCHAR: the bytes given, no padding

    // A key given with its padding, or with blanks beyond the width, is the same key.
    EXPECT_EQ(sel.bindChar(1, "ABC     ", 8).selectRow(), 0);
    EXPECT_EQ(sel.bindChar(1, "ABC        ", 8).selectRow(), 0);
    EXPECT_EQ(sel.bindChar(1, "ABCD", 8).selectRow(), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(sel.bindChar(1, "ABCDEFGHI", 8).selectRow(), RDX_SQL_VALUE_TOO_LONG);

    // An expression loses the column's width; columnChar pads to a given one.
    Statement expr("SELECT trim(K) FROM T");
    ASSERT_EQ(expr.selectRow(), 0);
    expr.columnText(1, &k);
    EXPECT_EQ(k, "ABC");
    expr.columnChar(1, 5, &k);
    EXPECT_EQ(k, "ABC  ");
}

TEST_F(RdxTest, BlobAndVarcharWithEmbeddedNulsRoundTrip) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    const std::string blob("\0\x01\xff\0text\0", 9);
    const std::string text("a\0b", 3);
    ASSERT_EQ(Statement("INSERT INTO T (K, V, B) VALUES (?, ?, ?)")
                  .bindChar(1, "X", 8)
                  .bindVarchar(2, text)
                  .bindBlob(3, blob)
                  .execute(),
              0);
    ASSERT_EQ(Statement("INSERT INTO T (K, V, B) VALUES (?, ?, ?)")
                  .bindChar(1, "EMPTY", 8)
                  .bindVarchar(2, "")
                  .bindBlob(3, "", 0)
                  .execute(),
              0);
    ASSERT_EQ(commitWork(), 0);

    Statement sel("SELECT V, B, N FROM T WHERE K = ?");
    std::string v, b;
    int16_t ind = 99;
    ASSERT_EQ(sel.bindChar(1, "X", 8).selectRow(), 0);
    ASSERT_EQ(sel.columnText(1, &v), 0);
    EXPECT_EQ(v, text);
    ASSERT_EQ(sel.columnBlob(2, &b), 0);
    EXPECT_EQ(b, blob);
    unsigned char raw[16];
    size_t len = 0;
    ASSERT_EQ(sel.columnBlob(2, raw, sizeof raw, &len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), len), blob);
    EXPECT_EQ(sel.columnBlob(2, raw, 4, &len), RDX_SQL_VALUE_TOO_LONG);
    int32_t n = 5;
    ASSERT_EQ(sel.column(3, &n, &ind), 0);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(n, 0);

    // Empty values are not NULL.
    ASSERT_EQ(sel.bindChar(1, "EMPTY", 8).selectRow(), 0);
    ASSERT_EQ(sel.columnText(1, &v, &ind), 0);
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(v, "");
    ASSERT_EQ(sel.columnBlob(2, &b, &ind), 0);
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(b, "");
}

// Zero bytes and the bytes next to them in a CHAR key: stored, found, ordered
// and read back byte for byte, blank-padded to the width, on either engine.
TEST_F(RdxTest, CharValuesWithZeroBytesRoundTripAndKeepTheirOrder) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    const std::string keys[] = {std::string(8, '\0'), std::string("\0\x01\x02", 3), std::string("\x01", 1),
                                std::string("\x01\x01\x02", 3), std::string("\x02\0", 2), "A", std::string("A\0B", 3),
                                "\xff\xff\xff\xff\xff\xff\xff\xff"};
    Statement ins("INSERT INTO T (K, V) VALUES (?, ?)");
    for (const std::string& k : keys) ASSERT_EQ(ins.bindChar(1, k, 8).bindVarchar(2, k).execute(), 0) << rdx::lastSqlca().sqlerrmc;
    ASSERT_EQ(commitWork(), 0);

    std::vector<std::string> sorted;
    for (const std::string& k : keys) sorted.push_back(k + std::string(8 - k.size(), ' '));
    std::sort(sorted.begin(), sorted.end());
    Statement all("SELECT K, V FROM T ORDER BY K");
    ASSERT_EQ(all.open(), 0);
    for (const std::string& want : sorted) {
        ASSERT_EQ(all.fetch(), 0);
        std::string k, v;
        ASSERT_EQ(all.columnText(1, &k), 0);
        EXPECT_EQ(k, want);
        ASSERT_EQ(all.columnText(2, &v), 0);
        EXPECT_EQ(v + std::string(8 - v.size(), ' '), want) << "VARCHAR: the bytes given";
    }
    EXPECT_EQ(all.fetch(), RDX_SQL_NOT_FOUND);
    all.close();

    Statement one("SELECT V FROM T WHERE K = ?");
    for (const std::string& k : keys) EXPECT_EQ(one.bindChar(1, k, 8).selectRow(), 0);
    EXPECT_EQ(one.bindChar(1, std::string(1, '\0'), 8).selectRow(), RDX_SQL_NOT_FOUND) << "a zero is no blank";
    // A prefix range over keys that begin with a zero byte.
    Statement range("SELECT COUNT(*) FROM T WHERE K >= ? AND K < ? || '~'");
    int64_t n = 0;
    ASSERT_EQ(range.bindVarchar(1, std::string(1, '\0')).bindVarchar(2, std::string(1, '\0')).selectRow(), 0);
    ASSERT_EQ(range.column(1, &n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(RdxTest, IntegersKeepTheirWidthAndRefuseOverflow) {
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    Statement ins("INSERT INTO T (K, N) VALUES (?, ?)");
    ASSERT_EQ(ins.bindChar(1, "NEG", 8).bindInt16(2, -32768).execute(), 0);
    ASSERT_EQ(ins.bindChar(1, "BIG", 8).bindInt64(2, 5000000000LL).execute(), 0);
    Statement sel("SELECT N FROM T WHERE K = ?");
    int16_t s16 = 0;
    int32_t s32 = 0;
    int64_t s64 = 0;
    ASSERT_EQ(sel.bindChar(1, "NEG", 8).selectRow(), 0);
    EXPECT_EQ(sel.column(1, &s16), 0);
    EXPECT_EQ(s16, -32768);
    ASSERT_EQ(sel.bindChar(1, "BIG", 8).selectRow(), 0);
    EXPECT_EQ(sel.column(1, &s32), RDX_SQL_OUT_OF_RANGE);
    EXPECT_EQ(sel.column(1, &s64), 0);
    EXPECT_EQ(s64, 5000000000LL);
    // A missing bind is refused rather than taken as NULL.
    EXPECT_EQ(Statement("SELECT N FROM T WHERE K = ?").selectRow(), RDX_SQL_ERROR);
}
