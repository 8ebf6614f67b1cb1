// The shared base of the queue store: SQL code mapping, statements repeated on
// -911, units of work on the current connection, field moves, timestamps.
#include "qstore_base.h"

#include <cstdio>
#include <string>

#include "loglibry/loglibry.h"
#include "qmanager/qchecks.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/timestamp.h"

namespace qstore {

namespace {

// The warning of one repetition: which attempt comes next.
void traceRepeat(const char* function, int attempt) {
    char text[96];
    // The number is the attempt about to start, so the first warning reads "attempt 2 of 11" and a
    // statement that succeeds at once leaves none.
    std::snprintf(text, sizeof text, "SQL code -911: statement repeated (attempt %d of %d)", attempt, kAttempts);
    fill_if_error(QMGT_RC_WARNING, QMGT_RS_SQL_ERROR, 0, RDX_SQL_DEADLOCK_OR_TIMEOUT, 0, kModule, function, text,
                  nullptr, __FILE__, __LINE__);
}

}  // namespace

// Does not test for success: 0 or 100 would also come out as QMGT_RC_ERROR, so call it only once
// the code is known to be a failure.
int32_t rcForSqlCode(int32_t sqlCode) {
    return sqlCode == RDX_SQL_NO_CONNECTION || sqlCode == RDX_SQL_SYSTEM_ERROR ? QMGT_RC_SEVERE : QMGT_RC_ERROR;
}

int32_t executeRepeated(rdx::Statement& st, const char* function) {
    int32_t code = st.execute();
    // The first run is already done, so counting starts at 2: with kAttempts at 11 that allows ten
    // repetitions, and an eleventh -911 goes back to the caller like any other code.
    for (int attempt = 2; code == RDX_SQL_DEADLOCK_OR_TIMEOUT && attempt <= kAttempts; ++attempt) {
        traceRepeat(function, attempt);
        code = st.execute();
    }
    return code;
}

int32_t executeUnitRepeated(rdx::Statement& st, const char* function, bool unforced, rdx::UnitStep* failedAt,
                            bool repeatBegin) {
    int32_t code = st.executeAsUnit(unforced, failedAt);
    // Captures by reference, so each call judges the latest run. failedAt is read after a -911 and
    // must therefore never be null.
    auto again = [&] {
        return code == RDX_SQL_DEADLOCK_OR_TIMEOUT &&
               (*failedAt == rdx::UnitStep::Statement || (repeatBegin && *failedAt == rdx::UnitStep::Begin));
    };
    for (int attempt = 2; again() && attempt <= kAttempts; ++attempt) {
        traceRepeat(function, attempt);
        code = st.executeAsUnit(unforced, failedAt);
    }
    return code;
}

int32_t beginWriteRepeated(const char* function, bool rows) {
    auto begin = [rows] { return rows ? rdx::current().beginRowWrite() : rdx::current().beginWrite(); };
    int32_t code = begin();
    for (int attempt = 2; code == RDX_SQL_DEADLOCK_OR_TIMEOUT && attempt <= kAttempts; ++attempt) {
        traceRepeat(function, attempt);
        code = begin();
    }
    return code;
}

int32_t executeInRowUnit(rdx::Statement& st, const char* function, bool unforced) {
    // The failed step is dropped here. A caller that must tell a failed commit from a failed
    // statement needs executeUnitRepeated itself.
    rdx::UnitStep failedAt;
    return executeUnitRepeated(st, function, unforced, &failedAt, true);
}

int32_t commitUnit() { return rdx::current().commit(); }

void rollbackUnit() { rdx::current().rollback(); }

void traceProgress(const char* function, const char* text, const char* file, int line) {
    QRXProgTrace(kComponent, 2, kModule, function, "", 0, 0, file, line, text);
}

void copyField(char* to, size_t size, const char* from, size_t fromSize) {
    size_t n = fieldLength(from, fromSize);
    // size must be at least 1, as size - 1 is unsigned. Twelve characters going into a 9-byte
    // field are cut to 8, which leaves one byte for the terminator.
    if (n > size - 1) n = size - 1;
    std::memcpy(to, from, n);
    // Clears the whole rest of the field, not just one byte, so nothing of a longer earlier value
    // stays behind the terminator.
    std::memset(to + n, 0, size - n);
}

int32_t columnField(const rdx::Statement& st, int position, char* field, size_t size) {
    std::string value;
    int16_t indicator = 0;
    int32_t code = st.columnText(position, &value, &indicator);
    if (code != RDX_SQL_OK || indicator < 0) value.clear();
    // The + 1 counts the terminator, because fieldLength looks at one byte less than the size it
    // gets: "ABC" is passed as 4 and measured as 3. An emptied value passes 1 and clears the
    // field.
    copyField(field, size, value.c_str(), value.size() + 1);
    return code;
}

}  // namespace qstore

int32_t get_timestamp(char* timestamp, QMGTCA* ca) {
    char stamp[rdx::kTimestampLength + 1];
    rdx::Connection conn = rdx::current();
    // Without a connection the stamp is still requested, under the fixed name.
    int32_t code = rdx::nextTimestamp(conn ? std::string_view(conn.alias()) : std::string_view("QRXQMSGC"), stamp);
    if (code != RDX_SQL_OK) {
        timestamp[0] = '\0';
        int32_t rc = qstore::rcForSqlCode(code);
        fill_if_error(rc, QMGT_RS_SQL_ERROR, 0, code, 0, qstore::kModule, "get_timestamp", "error by reading timestamp",
                      ca, __FILE__, __LINE__);
        // Nothing is rolled back here; an open unit is left to the caller, as q_get does when this
        // call fails.
        return rc;
    }
    std::memcpy(timestamp, stamp, sizeof stamp);
    return QMGT_RC_OK;
}

namespace qstore {

int32_t queueTime(std::string_view queue, char* timestamp, QMGTCA* ca) {
    // The hold must come before the stamp. In the reverse order a walk could pass the new time
    // while nothing yet made it wait for this row.
    int32_t code = rdx::current().enterOrdered(queue);
    if (code != RDX_SQL_OK) {
        timestamp[0] = '\0';
        int32_t rc = rcForSqlCode(code);
        fill_if_error(rc, QMGT_RS_SQL_ERROR, 0, code, 0, kModule, "get_timestamp", "error by reading timestamp", ca,
                      __FILE__, __LINE__);
        return rc;
    }
    return get_timestamp(timestamp, ca);
}

}  // namespace qstore
