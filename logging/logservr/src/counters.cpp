// The message counters of the control database: one row per day with four
// counters (counter 0 messages received, 1 messages sent, 2 and 3 free), which
// the message tally report sums over a period. A counter request adds 1 to
// today's row, making the row when the day has none yet. The counters are a
// tally, not a record of any message: an increment commits without waiting for
// the disk, and a power cut takes at most the last few (the next commit that
// waits on this database keeps them).
#include <ctime>

#include "logservr.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace logservr {

namespace {

constexpr const char* kControlDatabase = "QRXCNTRL";

// The server's own connection to the control database, kept open between
// requests; a failed request drops it so that the next one connects anew.
rdx::Connection& controlConnection() {
    static rdx::Connection connection;
    return connection;
}

std::string todayText() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

}  // namespace

int32_t incrementCounter(int counterNumber) {
    if (counterNumber < 0 || counterNumber >= kMessageCounters) {
        logRecord("incrementCounter", 8, counterNumber, "Invalid message counter number %d", counterNumber);
        return 8;
    }
    rdx::Connection& connection = controlConnection();
    if (!connection.valid()) {
        if (int32_t rc = rdx::Connection::open(kControlDatabase, &connection); rc != 0) {
            traceRecord("incrementCounter", 8, rc, "Cannot connect to database %s", kControlDatabase);
            return rc;
        }
    }
    // The column name comes from the checked number, never from the request.
    static const char* const kColumns[kMessageCounters] = {"COUNT1", "COUNT2", "COUNT3", "COUNT4"};
    const std::string column = kColumns[counterNumber];
    const std::string today = todayText();
    connection.nextUnitUnforced();
    rdx::Statement update(connection, "UPDATE QRXMSGCC SET " + column + " = " + column + " + 1 WHERE MSGDATE = ?");
    update.bindChar(1, today, 10);
    int32_t rc = update.execute();
    if (rc == RDX_SQL_NOT_FOUND) {
        rdx::Statement insert(connection,
                              "INSERT INTO QRXMSGCC (MSGDATE, COUNT1, COUNT2, COUNT3, COUNT4) VALUES (?, ?, ?, ?, ?)");
        insert.bindChar(1, today, 10);
        for (int i = 0; i < kMessageCounters; ++i) insert.bindInt32(i + 2, i == counterNumber ? 1 : 0);
        rc = insert.execute();
    }
    if (rc == 0) rc = connection.commitUnforced();
    if (rc != 0) {
        connection.rollback();
        traceRecord("incrementCounter", 8, rc, "Error during update of table ZIBOL2.QRXMSGCC");
        connection.close();
    }
    return rc;
}

}  // namespace logservr
