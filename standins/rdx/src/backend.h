// The backend interface of the database layer: what one database engine must
// offer so that the layer's connection, unit-of-work and statement rules sit on
// top of it. Every result is already mapped to the layer's SQL codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rdx/connection.h"
#include "rdx/sqlcode.h"

namespace rdx::detail {

// A bound or fetched value. Character and binary values keep their bytes.
struct Value {
    enum Kind : uint8_t { Null, Int, Real, Text, Blob };
    Kind kind = Null;
    int64_t i = 0;
    double r = 0;
    std::string bytes;
};
using Row = std::vector<Value>;

class DbStatement {
public:
    virtual ~DbStatement() = default;
    // True when running the statement cannot change the database.
    virtual bool readOnly() const = 0;
    virtual int parameterCount() const = 0;
    virtual int columnCount() const = 0;
    // The declared width of result column index (from 0) when it is a CHAR(n)
    // column of a table, else 0.
    virtual std::size_t charWidth(int index) const = 0;
    // Rewinds the statement and binds params (params[0] to position 1).
    virtual int32_t bind(const std::vector<Value>& params, sqlca* ca) = 0;
    // The next row: 0 with row filled, 100 at the end, negative on error.
    virtual int32_t step(Row* row, sqlca* ca) = 0;
    // Rows changed by the last completed run.
    virtual int64_t changes() const = 0;
    // Ends a pending run (and the read it holds); bindings stay.
    virtual void reset() = 0;
};

class DbSession {
public:
    virtual ~DbSession() = default;
    // One statement; text after it (other than blanks or comments) is refused.
    virtual int32_t prepare(std::string_view sql, std::unique_ptr<DbStatement>* out,
                            sqlca* ca) = 0;
    // Takes the write lock now (waits up to the busy time-out).
    virtual int32_t beginWrite(sqlca* ca) = 0;
    // Begins a unit of work that keeps apart from others by the rows it locks
    // (SELECT ... FOR UPDATE, the rows it changes), so that such units run side
    // by side; it waits only for a unit that holds the write lock (beginWrite),
    // and that waits for it. An engine with one writer takes the write lock.
    virtual int32_t beginRowWrite(sqlca* ca) { return beginWrite(ca); }
    // The same, begun with the next statement of the unit, which then reports
    // a lock that could not be had (and leaves no unit open). An engine that
    // talks to a server sends the begin with that statement, which saves it a
    // round trip; one that cannot begins now.
    virtual int32_t beginRowWriteWithNext(sqlca* ca) { return beginRowWrite(ca); }
    // Begins a unit for a query ending "FOR UPDATE NOWAIT" unless one is open:
    // the rows it delivers stay locked against every other such query until
    // the unit ends (commit or rollback), and another holder's row is
    // refused at once (-911). The unit holds nothing else, so that it may
    // stay open between calls while others write.
    virtual int32_t beginLockUnit(sqlca* ca) { return beginRowWrite(ca); }
    // True when units that write commit one at a time in the order they took
    // the write lock (one writer): stamps drawn inside units are then committed
    // in the order of the stamps.
    virtual bool commitsInStampOrder() const { return true; }
    // Inside a unit: the unit is about to give rows an entry stamp in the
    // ordered set key (a queue) and holds the set open for entries to its end.
    virtual int32_t enterOrdered(uint32_t /*key*/, sqlca* ca) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
    // Waits until every unit that held the set key open for entries when this
    // call began has ended (up to the busy time-out).
    virtual int32_t awaitOrdered(uint32_t /*key*/, sqlca* ca) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
    virtual int32_t commit(sqlca* ca) = 0;
    // Commits without waiting for the unit to reach the disk: it gets there
    // with the next commit that waits (of any session; the log is written in
    // order) or soon after by itself. An engine that cannot commits and waits.
    virtual int32_t commitUnforced(sqlca* ca) { return commit(ca); }
    // The next unit begun will most likely end with commitUnforced (an engine
    // that must choose at the begin how its commit syncs begins it so).
    virtual void nextUnitUnforced() {}
    // An engine whose writers take turns keeps the turn from the next commit
    // to the end of the unit after it (Connection::holdTurnToNextUnit).
    virtual void holdTurnToNextUnit() {}
    // The unit after it holds the ordered set key open for entries from its
    // begin (enterOrdered then has nothing left to do).
    virtual void holdOrderedForNextUnit(uint32_t /*key*/) {}
    // Lets a turn kept between units go.
    virtual void releaseTurn() {}
    virtual int32_t rollback(sqlca* ca) = 0;
    // Runs the bound statement st to its end and commits its unit: when none
    // is open, a unit of row locks of its own (beginRowWrite), else the open
    // one. Its first result row, if any, goes into row (hasRow), the rows it
    // changed into changes. failedAt tells which step failed: a unit of its
    // own is then rolled back, an open one only when its commit failed (a
    // failing statement leaves it as it was). An engine that talks to a
    // server sends the steps in one exchange, so that the rows the statement
    // locks are held only while the server runs it and the commit.
    virtual int32_t runAsUnit(DbStatement& st, bool unforced, Row* row, bool* hasRow, int64_t* changes,
                              UnitStep* failedAt, sqlca* ca);
    // True while an explicit transaction is open (an error may end one).
    virtual bool inTransaction() const = 0;
    virtual int32_t runScript(std::string_view text, sqlca* ca) = 0;
    // Takes the database's lock for the rest of the session (exclusive mode).
    virtual int32_t lockExclusive(sqlca* ca) = 0;
    virtual int32_t setBusyTimeout(int milliseconds, sqlca* ca) = 0;
    // Connection::mapReads: an engine that reads the database file itself
    // maps it for this session while on; one with a server has nothing to do.
    virtual int32_t mapReads(bool /*on*/, sqlca* ca) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
    virtual int32_t listTables(std::vector<std::string>* names, sqlca* ca) = 0;
    virtual int32_t tableColumns(std::string_view table, std::vector<ColumnInfo>* columns,
                                 sqlca* ca) = 0;
    virtual std::string location() const = 0;
    // True when the session's server is gone (the connection cannot be used
    // again; a new connect replaces it).
    virtual bool lost() const { return false; }
};

class DbBackend {
public:
    virtual ~DbBackend() = default;
    virtual const char* name() const = 0;
    // Where the database of alias lives in the instance directory.
    virtual std::string location(const std::string& instanceDir, const std::string& alias) const = 0;
    virtual bool exists(const std::string& location) const = 0;
    virtual int32_t create(const std::string& location, sqlca* ca) = 0;
    virtual int32_t open(const std::string& location, int busyTimeoutMs,
                         std::unique_ptr<DbSession>* out, sqlca* ca) = 0;
    // Recovery after an abnormal end (the restart).
    virtual int32_t recover(const std::string& location, sqlca* ca) = 0;
    // Whether the database manager of the instance runs, and its start (for a
    // server that the instance starts itself; else it always runs).
    virtual bool managerRunning() const { return true; }
    virtual int32_t startManager(sqlca* ca) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
};

// Where a query's closing row-lock clause ("FOR UPDATE", "FOR UPDATE SKIP
// LOCKED", "FOR UPDATE NOWAIT") begins: its offset, or sql.size() when it has
// none. nowait: the clause is the one that refuses a locked row at once.
std::size_t rowLockClause(std::string_view sql, bool* nowait);

// The backend of the current instance, as its settings name it (rdx.cfg
// beside the databases; SQLite without one).
DbBackend& backend();
// The embedded backend.
DbBackend& sqliteBackend();
// The name of the file layer that the embedded backend opens its files
// through (the log's frames of a commit in one write); null when it could
// not be set up, and the default is used.
const char* logWritingVfs();

// The thread's last area (what rdx::lastSqlca() answers); set by every call.
sqlca& threadSqlca();
// Sets the thread's area from ca and returns its code.
int32_t report(const sqlca& ca);
// Sets the thread's area to code with detail and returns code.
int32_t report(int32_t code, std::string_view detail = {});

// A unit of work that wrote has committed: writes succeed (again).
void noteWritesStored();

// The busy time-out for new connections: RDX_BUSY_TIMEOUT (ms), else 20000.
int defaultBusyTimeoutMs();

// Parses a declared type such as "CHAR(8)", "VARCHAR(26)", "SMALLINT", "BLOB".
ColumnKind kindOfType(std::string_view declared, std::size_t* width);

}  // namespace rdx::detail
