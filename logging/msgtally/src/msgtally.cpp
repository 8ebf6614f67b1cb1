// The message tally report: the period, the sum of the counter rows of the
// control database over it, the months of a yearly average, and the report in
// the diagnosis log. The report reads on a connection of its own, so that its
// caller's connections and units of work stay as they were.
#include "msgtally/msgtally.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

uint32_t ulMsgAverage = 0;

namespace {

constexpr const char* kModule = "msgtally";

struct Tally {
    int64_t sums[4] = {0, 0, 0, 0};
    bool anyRow = false;
    std::string firstDate;  // YYYY-MM-DD of the first row fetched
};

// Fetches the rows dated from from to to (YYYY-MM-DD, both included), oldest
// first: 0, or the failing SQL code.
int32_t SqlGetCounter(rdx::Connection& connection, const char* from, const char* to, Tally& tally) {
    rdx::Statement select(connection,
                          "SELECT MSGDATE, COUNT1, COUNT2, COUNT3, COUNT4 FROM QRXMSGCC "
                          "WHERE MSGDATE >= ? AND MSGDATE <= ? ORDER BY MSGDATE");
    select.bindChar(1, from, 10).bindChar(2, to, 10);
    int32_t rc = select.open();
    if (rc != 0) {
        QRXLog("ZUSYS", 8, rc, nullptr, 0, QRX_LOG_TRACE, 1, kModule, "SqlGetCounter", "OPEN", __FILE__, __LINE__,
               "Error during open of table ZIBOL2.QRXMSGCC");
        return rc;
    }
    while ((rc = select.fetch()) == 0) {
        for (int i = 0; i < 4; ++i) {
            int32_t value = 0;
            int16_t indicator = 0;
            if (select.column(i + 2, &value, &indicator) == 0 && indicator == 0) tally.sums[i] += value;
        }
        if (!tally.anyRow) {
            std::string date;
            select.columnText(1, &date);
            tally.firstDate = date.substr(0, 10);
            tally.anyRow = true;
        }
    }
    select.close();
    if (rc != RDX_SQL_NOT_FOUND) {
        QRXLog("ZUSYS", 8, rc, nullptr, 0, QRX_LOG_TRACE, 1, kModule, "SqlGetCounter", "FETCH", __FILE__, __LINE__,
               "Error during select in table ZIBOL2.QRXMSGCC");
        return rc;
    }
    return 0;
}

}  // namespace

int MsgTallyMonths(const char* firstDate, int month, int day) {
    int firstMonth = 0, firstDay = 0;
    if (firstDate != nullptr && strlen(firstDate) >= 10) {
        firstMonth = atoi(std::string(firstDate + 5, 2).c_str());
        firstDay = atoi(std::string(firstDate + 8, 2).c_str());
    }
    int months = month - firstMonth + (firstDay < day ? 1 : 0);
    if (months <= 0) months += 12;
    return months;
}

void ReportAt(int mode, const struct tm& today) {
    char to[32], from[32];
    int year = today.tm_year + 1900, month = today.tm_mon + 1, day = today.tm_mday;
    snprintf(to, sizeof to, "%04d-%02d-%02d", year % 10000, month % 100, day % 100);
    if (mode == MSGTALLY_YEAR_AVERAGE)
        snprintf(from, sizeof from, "%04d-%02d-%02d", (year - 1) % 10000, month % 100, day % 100);
    else
        snprintf(from, sizeof from, "%04d-%02d-01", year % 10000, month % 100);

    rdx::Connection connection;
    int32_t rc = rdx::Connection::open("QRXCNTRL", &connection);
    if (rc != 0) {
        QRXLog("ZUSYS", 8, rc, "msgcatplug", 5003, QRX_LOG_TRACE, 1, kModule, "Report", "start_using_db", __FILE__,
               __LINE__, nullptr, static_cast<int>(rc));
        return;
    }
    Tally tally;
    rc = SqlGetCounter(connection, from, to, tally);
    connection.close();
    if (rc != 0) {
        QRXLog("ZUSYS", 8, rc, "msgcatplug", 5002, QRX_LOG_DIAG, 1, kModule, "Report", "SqlGetCounter", __FILE__,
               __LINE__, nullptr);
        return;
    }

    int64_t sum = tally.sums[0] + tally.sums[1] + tally.sums[2] + tally.sums[3];
    if (sum < 0) sum = 0;
    int64_t result = sum;
    if (mode == MSGTALLY_YEAR_AVERAGE) {
        int64_t months = tally.anyRow ? MsgTallyMonths(tally.firstDate.c_str(), month, day) : 12;
        result = (2 * sum + months) / (2 * months);  // to the nearest whole number
    }
    ulMsgAverage = result > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(result);
    QRXLog("ZUSYS", 0, 0, "msgcatmain", 5000, QRX_LOG_DIAG, 1, "logservr", "Report", "", __FILE__, __LINE__, nullptr,
           from, to, static_cast<int>(ulMsgAverage));
}

void Report(int mode) {
    time_t now = time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    ReportAt(mode, today);
}
