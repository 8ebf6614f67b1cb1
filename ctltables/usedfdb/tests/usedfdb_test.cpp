// The ZOV definitions through usedfdb on a fresh control database: the single
// definitions row, the workstation queues, and the message headers with their
// trimmed texts, the three-digit obsolescence period and the capacity guard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"
#include "usedfdb/usedfdb.h"

namespace {

class UsedfDb : public zibol::test::InstanceTest {
protected:
    // Creates the control database, connects and runs the schema script, in that order, since each
    // step needs the one before. QRX_PATH must be set, as the script is found below it. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::current().runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
    }
    void TearDown() override {
        // Repeats until a reset no longer returns 0, so that more than one open connection is
        // ended too.
        while (rdx::connectReset() == 0) {
        }
    }
    static MSGHEADER header(const char* dest, const char* lt, const char* prio, const char* deliv, const char* period) {
        // The record starts zeroed, so bytes behind each copied text are 0. The copies are
        // unchecked: the texts must fit their fields, 8 characters for dest, 12 for lt, 1 each for
        // prio and deliv, 9 for period.
        MSGHEADER h{};
        std::strcpy(h.destination, dest);
        std::strcpy(h.emittingLT, lt);
        std::strcpy(h.priority, prio);
        std::strcpy(h.delivMonitoring, deliv);
        std::strcpy(h.obsolescence, period);
        return h;
    }
    static std::string storedPeriod(const char* dest) {
        // Reads the column directly and not through usedfdb, which would strip the leading zeros
        // this check is about.
        rdx::Statement st("SELECT OBSOLPERIOD FROM TPZDESTTAB1 WHERE DEST = ?");
        st.bindChar(1, dest, 8);
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns a string.
        EXPECT_EQ(st.selectRow(), 0);
        std::string v;
        st.columnText(1, &v);
        return v;
    }
};

}  // namespace

TEST_F(UsedfDb, DefinitionsReadOnEmptyTableLeavesRecordAndUpdateInsertsTheRow) {
    // Distinct non-zero values show whether the failed read touched the record.
    USEDEF def{11, 12, 13, 14};
    EXPECT_EQ(SqlReadDefinitions(&def), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(def.certTimeout, 11);
    EXPECT_EQ(def.bkeStart, 14);

    USEDEF written{3, 7, 12, 30};
    EXPECT_EQ(SqlUpdateDefinitions(&written), 0);
    DEST dest;
    // Filled with a visible character, so the empty texts expected below can only come from the
    // read of the NULL destinations.
    std::memset(&dest, 'x', sizeof dest);
    EXPECT_EQ(SqlReadDestination(&dest), 0);
    EXPECT_STREQ(dest.keyCertCenter, "");
    EXPECT_STREQ(dest.cardMgmtCenter, "");
    EXPECT_STREQ(dest.supportCenter, "");

    USEDEF read{};
    EXPECT_EQ(SqlReadDefinitions(&read), 0);
    EXPECT_EQ(read.certTimeout, 3);
    EXPECT_EQ(read.bkeTimeout, 7);
    EXPECT_EQ(read.certExpiry, 12);
    EXPECT_EQ(read.bkeStart, 30);

    // A second update changes the one row instead of adding one.
    DEST d{"SWHQBECAACKC", "SWHQBECAACMC", "SWHQUSUSAXX"};
    // The row already exists from the numbers written above, so this takes the update path; the
    // count of 1 below confirms that no insert followed.
    EXPECT_EQ(SqlUpdateDestination(&d), 0);
    rdx::Statement count("SELECT COUNT(*) FROM QRXUSEDEF");
    ASSERT_EQ(count.selectRow(), 0);
    int32_t n = 0;
    count.column(1, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(SqlReadDestination(&dest), 0);
    EXPECT_STREQ(dest.keyCertCenter, "SWHQBECAACKC");
    EXPECT_STREQ(dest.supportCenter, "SWHQUSUSAXX ") << "names come back blank-padded to the column";
}

TEST_F(UsedfDb, WorkstationQueuesAreInsertedUpdatedReadPaddedAndDeleted) {
    WKSTQUEUES ws{"WS1", "ZRCV", "ZNAK", "ZCMD"};
    // The first call finds no row and inserts; the second, with ZNAK2, finds it and updates.
    EXPECT_EQ(SqlUpdateWorkstation(&ws), 0);
    std::strcpy(ws.nakMsgQueue, "ZNAK2");
    EXPECT_EQ(SqlUpdateWorkstation(&ws), 0);
    // Only the key is given, and unpadded; the queue names come back filled to 8 characters.
    WKSTQUEUES read{"WS1", "", "", ""};
    EXPECT_EQ(SqlReadWorkstation(&read), 0);
    EXPECT_STREQ(read.rcvMsgQueue, "ZRCV    ");
    EXPECT_STREQ(read.nakMsgQueue, "ZNAK2   ");
    EXPECT_EQ(SqlDeleteWorkstation(&ws), 0);
    EXPECT_EQ(SqlReadWorkstation(&read), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(SqlDeleteWorkstation(&ws), RDX_SQL_NOT_FOUND);
}

TEST_F(UsedfDb, ObsolescencePeriodIsStoredWithThreeDigitsAndReadWithoutLeadingZeros) {
    struct Case {
        const char* written;
        const char* stored;
        const char* read;
    };
    // One case for each length the padding distinguishes, and "000", which is stored as it is but
    // read as empty because no digit other than zero is left.
    const Case cases[] = {{"7", "007", "7"}, {"20", "020", "20"}, {"120", "120", "120"}, {"000", "000", ""}};
    int k = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own key, DEST0 to DEST3; DEST0 is used again after the
        // loop.
        std::string dest = "DEST" + std::to_string(k++);
        MSGHEADER h = header(dest.c_str(), "BANKDEFFAXXX", "N", "2", c.written);
        ASSERT_EQ(SqlInsertMsgHeader(&h), 0);
        EXPECT_EQ(storedPeriod(dest.c_str()), c.stored);
        MSGHEADER read{};
        std::strcpy(read.destination, dest.c_str());
        ASSERT_EQ(SqlReadMsgHeader(&read), 0);
        EXPECT_STREQ(read.obsolescence, c.read) << c.written;
        EXPECT_STREQ(read.emittingLT, "BANKDEFFAXXX");
    }
    // The update must pad as the insert does: "9" replaces the stored "007" with "009".
    MSGHEADER h = header("DEST0", "BANKDEFFBXXX", "U", "3", "9");
    EXPECT_EQ(SqlUpdateMsgHeader(&h), 0);
    EXPECT_EQ(storedPeriod("DEST0"), "009");
}

TEST_F(UsedfDb, ReadAllKeepsABlankDeliveryAndStopsAtTheCallersCapacity) {
    MSGHEADER none[1];
    std::memset(none, 'x', sizeof none);
    EXPECT_EQ(SqlReadAllMsgHeader(none, 1), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(none[0].destination[0], 'x') << "nothing written for an empty table";

    MSGHEADER a = header("AAAA", "LTA", "N", " ", "5");
    MSGHEADER b = header("BBBB", "LTB", "U", "1", "");
    MSGHEADER c = header("CCCC", "LTC", "N", "2", "10");
    // Inserted as C, A, B, so that the order A, B, C found below has to come from the ORDER BY and
    // not from the order of insertion.
    ASSERT_EQ(SqlInsertMsgHeader(&c), 0);
    ASSERT_EQ(SqlInsertMsgHeader(&a), 0);
    ASSERT_EQ(SqlInsertMsgHeader(&b), 0);
    int16_t count = 0;
    EXPECT_EQ(SqlGetDestinationCount(&count), 0);
    EXPECT_EQ(count, 3);

    // One slot more than there are rows: the read ends with 100 instead of USEDF_MORE_ROWS, and
    // the fourth record must keep its fill.
    MSGHEADER all[4];
    std::memset(all, 'x', sizeof all);
    EXPECT_EQ(SqlReadAllMsgHeader(all, 4), RDX_SQL_NOT_FOUND);
    EXPECT_STREQ(all[0].destination, "AAAA");
    EXPECT_STREQ(all[0].delivMonitoring, " ") << "a blank stays a blank in the list read";
    EXPECT_STREQ(all[1].destination, "BBBB");
    EXPECT_STREQ(all[1].obsolescence, "");
    EXPECT_STREQ(all[2].obsolescence, "10");
    EXPECT_EQ(all[3].destination[0], 'x');

    // The array has three records but the call is told two, so the third is a guard that shows a
    // write past the capacity.
    MSGHEADER two[3];
    std::memset(two, 'x', sizeof two);
    EXPECT_EQ(SqlReadAllMsgHeader(two, 2), USEDF_MORE_ROWS);
    EXPECT_STREQ(two[1].destination, "BBBB");
    EXPECT_EQ(two[2].destination[0], 'x') << "no record beyond the capacity";

    // The same row AAAA whose blank delivery was kept in the list read above.
    MSGHEADER one{};
    std::strcpy(one.destination, "AAAA");
    EXPECT_EQ(SqlReadMsgHeader(&one), 0);
    EXPECT_STREQ(one.delivMonitoring, "") << "the single read trims the blank";
    EXPECT_EQ(SqlDeleteMsgHeader(&one), 0);
    EXPECT_EQ(SqlReadMsgHeader(&one), RDX_SQL_NOT_FOUND);
}
