// The shared state behind Connection and Statement handles: a connection's
// backend session, its unit of work and the statements prepared on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "rdx/statement.h"

namespace rdx {

struct ConnState {
    std::string alias;
    std::unique_ptr<detail::DbSession> session;  // null once closed
    bool writeUnit = false;                       // BEGIN IMMEDIATE done, not yet ended
    bool wrote = false;                           // the write unit changed rows
    // The server went away while a unit was open: the server has ended the
    // unit, so its later statements and its commit fail (-900) until the
    // caller ends it; what it did is never run again behind its back.
    bool unitLost = false;
    bool exclusive = false;                       // holds the database's lock (openExclusive)
    int busyTimeoutMs = 0;                        // for a session opened anew
    std::vector<Statement::Impl*> statements;     // prepared on this connection

    // The backend answered "no connection" (-900): the session cannot be used
    // again, also where its client library has not noticed yet.
    bool broken = false;

    bool open() const { return session != nullptr; }
    bool gone() const { return broken || (session && session->lost()); }
    void note(int32_t code) {
        if (code == RDX_SQL_NO_CONNECTION) broken = true;
    }
    // Before a statement or the begin of a unit: a session whose server went
    // away (and perhaps came back) is opened anew when no unit was open on it,
    // so that a server restart costs the request that met it (-900) and no
    // more. -900 while the server cannot be reached, while the lost unit is
    // not ended, and for an exclusive connection (its lock is gone for good).
    int32_t renew(sqlca* ca);
    // Begins the write unit unless one is open (rows: beginRowWrite; with
    // withNext: beginRowWriteWithNext).
    int32_t ensureWriteUnit(sqlca* ca, bool rows = false, bool withNext = false);
    // Begins the unit of a query ending "FOR UPDATE NOWAIT" unless one is open.
    int32_t ensureLockUnit(sqlca* ca);
    // Commits the unit (unforced: Connection::commitUnforced); a failure
    // leaves it rolled back.
    int32_t commitUnit(bool unforced, sqlca* ca);
    // Rolls the unit back; unitRolledBack: the session has rolled it back.
    void rollbackUnit();
    void unitRolledBack();
    // After an error: the backend may have ended the transaction itself.
    void syncUnit();
    // A rollback ends every cursor (the backend aborts their reads).
    void closeCursors();
    // Finalizes every statement before the session ends.
    void dropStatements();
};

struct Statement::Impl {
    enum class Kind { Query, Change, Other, Forbidden };

    std::string sql;
    Kind kind = Kind::Other;
    bool followsCurrent = true;
    std::shared_ptr<ConnState> fixed;        // set when bound to one connection
    std::shared_ptr<ConnState> preparedOn;   // where db was prepared
    std::unique_ptr<detail::DbStatement> db;
    std::vector<size_t> widths;              // CHAR(n) widths of the result columns

    std::vector<detail::Value> params;
    std::vector<bool> bound;
    int32_t bindError = 0;      // a bind that failed; reported at the next run
    int bindErrorPosition = 0;  // binding this position again clears it
    std::string bindErrorDetail;

    bool cursorOpen = false;
    bool atEnd = false;
    bool hasRow = false;
    detail::Row row;
    int64_t rowCount = 0;

    // Drops the prepared form (its connection ends or changes).
    void unprepare();
};

// The state behind a handle (null for none).
std::shared_ptr<ConnState> connState(const Connection& c);

}  // namespace rdx
