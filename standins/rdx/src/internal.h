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
    std::vector<Statement::Impl*> statements;     // prepared on this connection

    bool open() const { return session != nullptr; }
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
