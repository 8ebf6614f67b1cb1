// The queues that hold messages: the list from the message table, the exact
// name test, and the caller's own connection left current and usable.
#include "qstore_fixture.h"
#include "qstoredb/qqueues.h"
#include "sqlconct/sqlconct.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using qtest::StoreTest;

// Checks the linked list of queue names that QMGTQueryMessageInQueue builds from the stored
// messages, flattened here into a vector for comparison. The list is then passed to
// QMGTCheckMessageInQueue for lookups and released with QMGTFreeQueueInfoList. Around these calls
// the tests watch which database connection is current, since the query must not change it for its
// caller.
std::vector<std::string> names(const _QINFO* list) {
    std::vector<std::string> out;
    for (; list; list = list->next) out.emplace_back(list->queue);
    return out;
}

using QueuesThatHoldMessages = StoreTest;

TEST_F(QueuesThatHoldMessages, AnEmptyTableGivesZeroAndAnEmptyListThatHoldsNoQueue) {
    _QINFO* list = nullptr;
    EXPECT_EQ(QMGTQueryMessageInQueue(&list), 0);
    EXPECT_EQ(list, nullptr);
    // An answer of 1 means the queue is not in the list and 0 means it is. Starting at -1 shows
    // that the call really wrote one.
    int16_t out = -1;
    EXPECT_EQ(QMGTCheckMessageInQueue(list, "Q1", &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(QMGTFreeQueueInfoList(list), 0);
}

TEST_F(QueuesThatHoldMessages, ListsEveryQueueOnceTestsNamesExactlyAndLeavesTheCallersConnectionCurrent) {
    auto buf = qtest::newBuffer();
    // The rows share one MRN; their ids differ because putRow takes a new timestamp for each.
    for (const char* queue : {"Q1", "Q2", "Q1"}) {
        qtest::fillMessage(*buf, "ZIBOLXXX00000001", queue);
        putRow(*buf);
    }
    _QINFO* list = nullptr;
    ASSERT_EQ(QMGTQueryMessageInQueue(&list), 0);
    std::vector<std::string> got = names(list);
    // Sorted first, so the test does not depend on the order of the list.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Q1", "Q2"}));

    struct Case {
        const char* name;
        int16_t out;
    };
    for (const Case& c : {Case{"Q1", 0}, Case{"q1", 1}, Case{"Q2", 0}, Case{"Q", 1}, Case{"Q1 ", 1}, Case{"Q3", 1}}) {
        int16_t out = -1;
        EXPECT_EQ(QMGTCheckMessageInQueue(list, c.name, &out), 0);
        EXPECT_EQ(out, c.out) << c.name;
    }
    EXPECT_EQ(QMGTFreeQueueInfoList(list), 0);

    // The caller's connection to the message database is still the current one.
    char current[16] = {};
    EXPECT_EQ(SqlGetConnection(current), 0);
    EXPECT_STREQ(current, "QRXQMSGC");
    // countWhere runs on the current connection, which shows that it still works and not just that
    // its name is right.
    EXPECT_EQ(countWhere("MSGQUEUE = 'Q1'"), 2);
}

TEST_F(QueuesThatHoldMessages, ACallerWhoseCurrentConnectionIsAnotherDatabaseKeepsIt) {
    ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    auto buf = qtest::newBuffer();
    qtest::fillMessage(*buf, "ZIBOLXXX00000002", "USERIN");
    // putRow writes through the current connection, so the message database is made current for it
    // and QRXCNTRL again before the query.
    ASSERT_EQ(rdx::setConnection("QRXQMSGC"), 0);
    putRow(*buf);
    ASSERT_EQ(rdx::setConnection("QRXCNTRL"), 0);

    _QINFO* list = nullptr;
    ASSERT_EQ(QMGTQueryMessageInQueue(&list), 0);
    EXPECT_EQ(names(list), (std::vector<std::string>{"USERIN"}));
    QMGTFreeQueueInfoList(list);
    EXPECT_EQ(rdx::current().alias(), "QRXCNTRL");
    EXPECT_EQ(rdx::connection("QRXQMSGC").valid(), true);
    EXPECT_EQ(rdx::disconnect("QRXCNTRL"), 0);
    EXPECT_EQ(rdx::setConnection("QRXQMSGC"), 0);
}

TEST_F(QueuesThatHoldMessages, WithoutTheMessageDatabaseTheHelpersFailureComesBackAndTheListStaysEmpty) {
    const std::string file = dbPath();
    // Every connection is closed before the database is removed; PostgreSQL refuses to drop one
    // that still has sessions.
    while (rdx::connectReset() == 0) {
    }
    std::remove(file.c_str());
    if (zibol::test::PgCluster* pg = zibol::test::PgCluster::current()) {
        std::string out;
        ASSERT_TRUE(pg->psql("postgres", "DROP DATABASE \"QRXQMSGC\"", &out)) << out;
    }
    _QINFO* list = nullptr;
    EXPECT_NE(QMGTQueryMessageInQueue(&list), 0);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
