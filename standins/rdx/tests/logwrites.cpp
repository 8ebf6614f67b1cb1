// The log's frames of a commit go to the file in one write: every commit is
// whole in the log for the other connections the moment it answers, and a unit
// larger than its cache (whose pages go to the log before the commit, are read
// back from it and written again in place) commits or rolls back intact.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rdx_fixture.h"
#include "testsupport/instance.h"

using namespace rdx;

namespace {

std::string blobOf(int n, size_t size) {
    std::string b(size, '\0');
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<char>('a' + (n * 7 + i) % 26);
    return b;
}

std::string key(int n) {
    char k[16];
    std::snprintf(k, sizeof k, "%08d", n);
    return k;
}

// Rows, the sum of N and of the blobs' lengths, and whether every blob is the
// one its row's number writes, as the connection sees them.
struct Seen {
    int64_t rows = -1, sumN = -1, bytes = -1;
    bool blobsRight = false;
};

Seen look(Connection c, size_t blobSize) {
    Seen s;
    Statement sums(c, "SELECT COUNT(*), SUM(N), SUM(LENGTH(B)) FROM T");
    if (sums.selectRow() != 0 || sums.column(1, &s.rows) != 0 || sums.column(2, &s.sumN) != 0 ||
        sums.column(3, &s.bytes) != 0)
        return s;
    Statement all(c, "SELECT K, B FROM T ORDER BY K");
    if (all.open() != 0) return s;
    s.blobsRight = true;
    while (all.fetch() == 0) {
        std::string k, b;
        all.columnText(1, &k);
        all.columnBlob(2, &b);
        if (b != blobOf(std::atoi(k.c_str()), blobSize)) s.blobsRight = false;
    }
    all.close();
    return s;
}

std::string integrity(Connection c) {
    Statement st(c, "PRAGMA integrity_check");
    std::string answer;
    if (st.selectRow() != 0 || st.columnText(1, &answer) != 0) return std::string("no answer: ") + lastSqlca().sqlerrmc;
    return answer;
}

}  // namespace

TEST_F(RdxTest, EveryCommitIsWholeInTheLogForAnotherConnectionWhenItAnswers) {
    if (zibol::test::usePostgres()) GTEST_SKIP() << "the log file of the embedded database";
    constexpr size_t kBlob = 3000;  // rows of a page or two
    Connection w, r;
    ASSERT_EQ(Connection::open("QRXCNTRL", &w), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &r), 0);
    Statement insert(w, "INSERT INTO T (K, N, B) VALUES (?, ?, ?)");
    Statement bump(w, "UPDATE T SET N = N + 1 WHERE K = ?");
    int rows = 0;
    int64_t sumN = 0;
    for (int unit = 1; unit <= 60; ++unit) {
        // Units of one to a dozen rows (a few pages to a few dozen), each
        // also changing a row of an earlier unit.
        for (int i = 0; i < unit % 12 + 1; ++i, ++rows) {
            ASSERT_EQ(insert.bindChar(1, key(rows).c_str(), 8).bindInt32(2, rows).bindBlob(3, blobOf(rows, kBlob))
                          .execute(),
                      0)
                << lastSqlca().sqlerrmc;
            sumN += rows;
        }
        ASSERT_EQ(bump.bindChar(1, key(unit / 2).c_str(), 8).execute(), 0) << lastSqlca().sqlerrmc;
        ++sumN;
        ASSERT_EQ(w.commit(), 0) << lastSqlca().sqlerrmc;
        const Seen s = look(r, kBlob);
        ASSERT_EQ(s.rows, rows) << "after unit " << unit;
        ASSERT_EQ(s.sumN, sumN) << "after unit " << unit;
        ASSERT_EQ(s.bytes, static_cast<int64_t>(rows * kBlob)) << "after unit " << unit;
        ASSERT_TRUE(s.blobsRight) << "after unit " << unit;
        ASSERT_EQ(r.commit(), 0);
    }
    EXPECT_EQ(integrity(r), "ok");
}

TEST_F(RdxTest, AUnitLargerThanItsCacheCommitsOrRollsBackWhole) {
    if (zibol::test::usePostgres()) GTEST_SKIP() << "the log file of the embedded database";
    constexpr size_t kBlob = 6000;
    constexpr int kRows = 300;  // about 2 MB: far more than a cache of 16 pages
    Connection w, r;
    ASSERT_EQ(Connection::open("QRXCNTRL", &w), 0);
    ASSERT_EQ(Connection::open("QRXCNTRL", &r), 0);
    ASSERT_EQ(w.runScript("PRAGMA cache_size = 16"), 0) << lastSqlca().sqlerrmc;
    Statement insert(w, "INSERT INTO T (K, N, B) VALUES (?, ?, ?)");
    Statement bumpAll(w, "UPDATE T SET N = N + 1000");

    auto bigUnit = [&](int from) {
        for (int n = from; n < from + kRows; ++n)
            ASSERT_EQ(insert.bindChar(1, key(n).c_str(), 8).bindInt32(2, n).bindBlob(3, blobOf(n, kBlob)).execute(),
                      0)
                << lastSqlca().sqlerrmc;
        // Pages that went to the log before the commit, changed again.
        ASSERT_EQ(bumpAll.execute(), 0) << lastSqlca().sqlerrmc;
        // ... and read back inside the unit.
        const Seen inside = look(w, kBlob);
        EXPECT_EQ(inside.rows, from + kRows);
        EXPECT_TRUE(inside.blobsRight);
    };

    bigUnit(0);
    ASSERT_EQ(w.commit(), 0) << lastSqlca().sqlerrmc;
    int64_t sumN = 0;
    for (int n = 0; n < kRows; ++n) sumN += n + 1000;
    Seen s = look(r, kBlob);
    EXPECT_EQ(s.rows, kRows);
    EXPECT_EQ(s.sumN, sumN);
    EXPECT_EQ(s.bytes, static_cast<int64_t>(kRows * kBlob));
    EXPECT_TRUE(s.blobsRight);
    ASSERT_EQ(r.commit(), 0);

    bigUnit(kRows);
    ASSERT_EQ(w.rollback(), 0);
    s = look(r, kBlob);
    EXPECT_EQ(s.rows, kRows);
    EXPECT_EQ(s.sumN, sumN);
    EXPECT_TRUE(s.blobsRight);
    ASSERT_EQ(r.commit(), 0);
    EXPECT_EQ(integrity(r), "ok");
    EXPECT_EQ(look(w, kBlob).rows, kRows);
}
