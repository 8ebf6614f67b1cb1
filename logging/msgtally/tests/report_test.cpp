// The message tally report on a control database of a test instance, for a
// given day: the period, the months of the yearly average, the report in the
// diagnosis log, and the failures of the connection and of the table.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "msgtally/msgtally.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

// Takes the year and month as written in a date and stores them as struct tm counts them, so
// day(2024, 2, 5) holds 124, 1 and 5. ReportAt reads no other field.
struct tm day(int year, int month, int mday) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = mday;
    return t;
}

class TallyReport : public zibol::test::InstanceTest {
protected:
    // Has to run before addRow, which inserts through the db opened here. A failed ASSERT leaves
    // only this helper, not the calling test.
    void createCounters() {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db), 0);
        ASSERT_EQ(db.runScriptFile(std::string(getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0)
            << rdx::lastSqlca().sqlerrmc;
    }
    void addRow(const char* date, int c1, int c2, int c3, int c4) {
        rdx::Statement insert(db, "INSERT INTO QRXMSGCC (MSGDATE, COUNT1, COUNT2, COUNT3, COUNT4) VALUES (?, ?, ?, ?, ?)");
        insert.bindChar(1, date, 10).bindInt32(2, c1).bindInt32(3, c2).bindInt32(4, c3).bindInt32(5, c4);
        ASSERT_EQ(insert.execute(), 0);
        // ReportAt reads on a connection of its own, so the row must be committed before the
        // report can count it.
        ASSERT_EQ(db.commit(), 0);
    }
    std::string diagnosis() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    std::string baseTrace() { return slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    // Also runs after the tests that never open db.
    void TearDown() override { db.close(); }

    rdx::Connection db;
};

}  // namespace

TEST(TallyMonths, TheMonthsOfAYearlyAverageLieBetweenOneAndTwelve) {
    struct Case {
        const char* first;
        int month, day, months;
    } cases[] = {
        {"2023-03-15", 2, 5, 11},  // 2 - 3 + 0 = -1, so 11
        {"2023-02-05", 2, 5, 12},  // 0 on the same day: 12
        {"2023-02-28", 2, 5, 12},
        {"2024-02-01", 2, 5, 1},   // this month, an earlier day
        {"2024-01-06", 2, 5, 1},
        {"2024-01-04", 2, 5, 2},
        {"2023-12-31", 1, 1, 1},
    };
    // The year of the first row is never read: "2023-02-28" gives 2 - 2 + 0 = 0 and so 12,
    // "2024-02-01" gives 0 + 1 = 1, and "2023-12-31" in January gives 1 - 12 = -11 and so 1.
    for (const auto& c : cases) EXPECT_EQ(MsgTallyMonths(c.first, c.month, c.day), c.months) << c.first;
}

TEST_F(TallyReport, TheYearlyAverageCountsFromTheFirstRowOfThePeriod) {
    createCounters();
    // If this row were let in, it would also be the first row and make the months 2 - 2 + 1 = 1.
    addRow("2023-02-04", 1000, 0, 0, 0);  // before the period
    addRow("2023-03-15", 30, 40, 20, 10);
    addRow("2023-09-01", 5, 0, 0, 0);
    addRow("2024-02-05", 0, 0, 0, 5);
    addRow("2024-02-06", 1000, 0, 0, 0);  // after it
    ReportAt(MSGTALLY_YEAR_AVERAGE, day(2024, 2, 5));
    // The rows inside add up to 100 + 5 + 5 = 110; the rounding gives (220 + 11) / 22, cut to 10.
    EXPECT_EQ(ulMsgAverage, 10u);  // 110 in 11 months
    EXPECT_NE(diagnosis().find("QRX5000I: Messages handled from 2023-02-05 to 2024-02-05: 10."), std::string::npos)
        << diagnosis();
}

TEST_F(TallyReport, AFirstRowOnTheSameDayLastYearMakesTwelveMonths) {
    createCounters();
    addRow("2023-02-05", 60, 0, 0, 0);
    addRow("2023-08-05", 0, 0, 0, 54);
    ReportAt(MSGTALLY_YEAR_AVERAGE, day(2024, 2, 5));
    // The sum lies exactly on the half: (228 + 12) / 24 = 10, where plain integer division would
    // give 9.
    EXPECT_EQ(ulMsgAverage, 10u);  // 114 / 12 = 9.5, rounded up
}

TEST_F(TallyReport, WithoutRowsTheResultIsZeroAndTheReportIsStillWritten) {
    createCounters();
    // A value other than 0 shows that the report really stores its result. Without a first date it
    // divides by 12 months.
    ulMsgAverage = 77;
    ReportAt(MSGTALLY_YEAR_AVERAGE, day(2024, 2, 5));
    EXPECT_EQ(ulMsgAverage, 0u);
    EXPECT_NE(diagnosis().find("QRX5000I: Messages handled from 2023-02-05 to 2024-02-05: 0."), std::string::npos)
        << diagnosis();
}

TEST_F(TallyReport, TheMonthTotalCountsFromTheFirstOfTheMonth) {
    createCounters();
    addRow("2024-01-31", 100, 0, 0, 0);
    addRow("2024-02-01", 1, 2, 3, 4);
    addRow("2024-02-05", 10, 0, 0, 0);
    ReportAt(MSGTALLY_MONTH_TOTAL, day(2024, 2, 5));
    // 1 + 2 + 3 + 4 + 10, not divided in this mode; the row of 31 January stays out.
    EXPECT_EQ(ulMsgAverage, 20u);
    EXPECT_NE(diagnosis().find("QRX5000I: Messages handled from 2024-02-01 to 2024-02-05: 20."), std::string::npos);
}

TEST_F(TallyReport, WithoutTheControlDatabaseTheConnectFailureIsTracedAndNothingReported) {
    // ReportAt returns before it assigns the result, so this value must survive.
    ulMsgAverage = 77;
    ReportAt(MSGTALLY_YEAR_AVERAGE, day(2024, 2, 5));
    EXPECT_EQ(ulMsgAverage, 77u);
    std::string trace = baseTrace();
    EXPECT_NE(trace.find("QRX5003E"), std::string::npos) << trace;
    EXPECT_NE(trace.find("start_using_db"), std::string::npos) << trace;
    EXPECT_EQ(diagnosis().find("QRX5000I"), std::string::npos);
}

TEST_F(TallyReport, WithoutTheCounterTableTheOpenFailsAndMessage5002IsWritten) {
    // The database is left without its schema, so the connection succeeds and the failure comes
    // from opening the select. SqlGetCounter then writes the trace entry, and ReportAt adds
    // message 5002 to the diagnosis log.
    ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
    ReportAt(MSGTALLY_YEAR_AVERAGE, day(2024, 2, 5));
    EXPECT_NE(baseTrace().find("Error during open of table ZIBOL2.QRXMSGCC"), std::string::npos) << baseTrace();
    EXPECT_NE(diagnosis().find("QRX5002E"), std::string::npos) << diagnosis();
    EXPECT_EQ(diagnosis().find("QRX5000I"), std::string::npos);
}
