// Reads through a map of the database file (Connection::mapReads): they give
// the rows a read without it gives, from the file, from the log and from the
// connection's own unit; only the connection that asked maps the file, and
// the map is gone once set back.
#include <cstdio>
#include <string>

#include "rdx_fixture.h"
#include "testsupport/instance.h"

using namespace rdx;

namespace {

constexpr int kRows = 400;  // some forty pages of the table

// The rows of T in the order of their values (not the order they are
// stored in), "K=V;" each.
std::string rows(Connection c) {
    Statement st(c, "SELECT K, V FROM T ORDER BY V");
    std::string out, k, v;
    if (st.open() != 0) return "open: " + std::to_string(rdx::lastSqlca().sqlcode);
    while (st.fetch() == 0) {
        st.columnText(1, &k);
        st.columnText(2, &v);
        out += k + "=" + v + ";";
    }
    st.close();
    return out;
}

// The map of the embedded database's file that the connection's library
// reports (bytes; 0: none).
int64_t mapLimit(Connection c) {
    Statement st(c, "PRAGMA mmap_size");
    int64_t bytes = -1;
    if (st.selectRow() != 0 || st.column(1, &bytes) != 0) return -1;
    return bytes;
}

}  // namespace

TEST_F(RdxTest, AMappedReadGivesTheRowsOfTheFileTheLogAndItsOwnUnit) {
    Connection writer;
    ASSERT_EQ(Connection::open("QRXCNTRL", &writer), 0);
    ASSERT_EQ(writer.beginWrite(), 0);
    Statement add(writer, "INSERT INTO T (K, V) VALUES (?, ?)");
    for (int i = 0; i < kRows; ++i) {
        char key[9], value[64];
        std::snprintf(key, sizeof key, "K%07d", i);
        std::snprintf(value, sizeof value, "%07d stored in another order than read", i * 7919 % kRows);
        ASSERT_EQ(add.bindChar(1, key, 8).bindVarchar(2, value).execute(), 0);
    }
    ASSERT_EQ(writer.commit(), 0);
    // The last connection's close copies the log into the file.
    writer.close();
    Connection reader;
    ASSERT_EQ(Connection::open("QRXCNTRL", &reader), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &writer), 0);
    const std::string stored = rows(writer);
    ASSERT_NE(stored.find("K0000399="), std::string::npos);

    ASSERT_EQ(reader.mapReads(true), 0) << rdx::lastSqlca().sqlerrmc;
    EXPECT_EQ(rows(reader), stored);
    // Rows another connection commits while the map is on are in the log,
    // newer than the pages of the file.
    ASSERT_EQ(Statement(writer, "UPDATE T SET V = 'changed ' || K WHERE K < 'K0000100'").execute(), 0);
    ASSERT_EQ(writer.commit(), 0);
    const std::string changed = rows(writer);
    ASSERT_NE(changed, stored);
    EXPECT_EQ(rows(reader), changed);
    // The reader's own unit reads its own change.
    ASSERT_EQ(reader.beginWrite(), 0);
    ASSERT_EQ(Statement(reader, "UPDATE T SET V = 'own' WHERE K = 'K0000200'").execute(), 0);
    EXPECT_NE(rows(reader).find("K0000200=own;"), std::string::npos);
    ASSERT_EQ(reader.rollback(), 0);
    ASSERT_EQ(reader.mapReads(false), 0);
    EXPECT_EQ(rows(reader), changed);
}

TEST_F(RdxTest, OnlyTheConnectionThatAsksMapsTheFileAndASetBackMapIsGone) {
    if (zibol::test::usePostgres()) GTEST_SKIP() << "the map of the embedded database's file";
    Connection mapped, other;
    ASSERT_EQ(Connection::open("QRXCNTRL", &mapped), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &other), 0);
    ASSERT_EQ(insert(mapped, "A", "one"), 0);
    EXPECT_EQ(mapLimit(mapped), 0);
    ASSERT_EQ(mapped.mapReads(true), 0);
    EXPECT_GT(mapLimit(mapped), 0);
    EXPECT_EQ(mapLimit(other), 0);
    // Set back after a cursor that held a row has closed.
    Statement cursor(mapped, "SELECT K FROM T");
    ASSERT_EQ(cursor.open(), 0);
    ASSERT_EQ(cursor.fetch(), 0);
    ASSERT_EQ(cursor.close(), 0);
    ASSERT_EQ(mapped.mapReads(false), 0);
    EXPECT_EQ(mapLimit(mapped), 0);
    EXPECT_EQ(count(mapped), 1);
}
