// Connections to the databases of the instance, the process's current
// connection, and units of work. A unit that may write begins with the write
// lock at its first write statement; reads outside it run in autocommit, so a
// long-lived process always sees what others committed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rdx {

struct ConnState;

// Longest database alias (QRXCNTRL, QRXQMSGC, QRXLOGDB, ...).
constexpr std::size_t kMaxAliasLength = 8;

// How a column is bound and fetched.
enum class ColumnKind { Integer, Char, Varchar, Blob, Other };

struct ColumnInfo {
    std::string name;        // as the catalogue spells it
    std::string type;        // declared type, e.g. "CHAR(8)"
    ColumnKind kind = ColumnKind::Other;
    std::size_t width = 0;   // CHAR(n): n; else 0
    bool notNull = false;
};

// The step at which a statement run as a unit of its own failed
// (Statement::executeAsUnit): its begin, the statement, or the commit.
enum class UnitStep { Begin, Statement, Commit };

// A connection to one database. A cheap handle: copies share the connection.
// One thread uses a connection at a time.
class Connection {
public:
    Connection() = default;

    // Opens a connection of the caller's own, outside the process's connections
    // (neither current nor found by alias), e.g. for a library that must not
    // disturb its caller's connection. Codes as connect().
    static int32_t open(std::string_view alias, Connection* out);
    // The same in exclusive mode: the connection takes the database's lock at
    // once and keeps it until it closes, so no other connection reads or
    // writes meanwhile. -911 when another connection holds the database past
    // the busy time-out.
    static int32_t openExclusive(std::string_view alias, Connection* out);

    bool valid() const;
    explicit operator bool() const { return valid(); }
    bool operator==(const Connection& other) const { return state_ == other.state_; }
    // Upper-case alias; empty for no connection.
    const std::string& alias() const;

    // Commits / rolls back this connection's unit of work (0 when none is
    // open). Open cursors stay open across a commit; a rollback closes them.
    int32_t commit();
    int32_t rollback();
    // Commits without waiting for the unit to reach the disk, where the engine
    // allows it (PostgreSQL; SQLite for a unit begun after nextUnitUnforced,
    // else it commits as commit() does): the unit is kept for good once any
    // later commit that waits has answered, since the log is written in
    // order, or within a moment by itself (PostgreSQL). Only for
    // a unit whose result is used by a later unit that commits with commit()
    // before anyone outside learns of it: a crash in between loses both.
    int32_t commitUnforced();
    // The next unit this connection begins will most likely end with
    // commitUnforced(): an engine that chooses at the begin whether a unit's
    // commit waits for the disk (SQLite) begins it so. Ended with commit()
    // after all, it still waits.
    void nextUnitUnforced();
    // The unit this connection commits next (the open one, or the next one
    // begun) is followed at once by another, with nothing to wait for in
    // between (a PUT's unit after its MRN draw): an engine whose writers take
    // turns (SQLite) keeps the writers' turn from that commit to the end of
    // the unit after it, so that the two cost one hand-over of the turn
    // instead of two. A rollback, or a begin that fails, lets the turn go and
    // ends the request; so does releaseTurn(), for a caller that does not go
    // on to the next unit after all. Each unit still commits as its own.
    // An engine that talks to a server begins the next unit in the exchange
    // of that commit, holding it open for entries in the ordered set
    // orderedSet (enterOrdered) when one is named; its begin (beginRowWrite)
    // then answers at once, with the lock's code.
    void holdTurnToNextUnit(std::string_view orderedSet = {});
    void releaseTurn();
    // Begins the write unit now unless one is open: takes the database's write
    // lock and holds it to the commit or rollback (a table lock). -911 when the
    // busy time-out passes first.
    int32_t beginWrite();
    bool inWriteUnit() const;
    // Whether the database takes one writer at a time (SQLite): a unit that
    // writes holds every other writer out from its begin to its end.
    bool oneWriter() const;
    // Begins a unit of work that runs beside other such units unless one is
    // open: its changes are kept apart from theirs by the rows it locks (a
    // query ending "FOR UPDATE SKIP LOCKED" locks the rows it delivers and
    // passes over rows another unit has locked), and it waits only for a
    // unit begun with beginWrite. With one writer per database (SQLite) this
    // is beginWrite, and the lock clause of a query has nothing to do.
    int32_t beginRowWrite();
    // The same, but the unit begins with its next statement: a lock that
    // cannot be had is that statement's failure (-911 after the busy
    // time-out), after which no unit is open (inWriteUnit() is false). On a
    // server the begin travels with the statement, which saves a round trip,
    // and the unit's statements run without a savepoint each, so that a row
    // it takes and then changes has one holder (the server can then tell the
    // row dead after its delete); a failing statement therefore fails the
    // unit there, and every later statement and the commit fail until the
    // rollback. On SQLite the unit begins now.
    int32_t beginRowWriteWithNext();
    // Inside a write unit (one is begun with beginWrite when none is open):
    // the unit is about to give rows entry stamps (nextTimestamp) in the
    // ordered set name, e.g. a queue; until the unit ends, orderedHorizon of
    // that set waits for it. Call it before the stamp is drawn.
    int32_t enterOrdered(std::string_view name);
    // The stamp at or below which the set name is settled: every row of it
    // with a smaller entry stamp that will ever be committed is committed now,
    // so a walk in stamp order that reads only up to the horizon never passes
    // a row that commits later. Empty when every committed row is settled
    // (units commit in stamp order, as with one writer). Waits for the units
    // that hold the set open for entries (up to the busy time-out: -911).
    int32_t orderedHorizon(std::string_view name, std::string* horizon);
    // The busy time-out in milliseconds (default: RDX_BUSY_TIMEOUT, else 20000).
    int32_t setBusyTimeout(int milliseconds);
    // A read of many rows follows on this connection in an order other than
    // the one they are stored in (a list over a whole table): where the
    // engine reads the database file itself (SQLite), the connection maps the
    // file into memory until mapReads(false), so that a page read once per
    // row costs no read call each time. Only this connection maps the file.
    // Set back while a cursor of the connection still holds a row, the file
    // is read as before but stays mapped until mapReads(false) is called
    // again after the cursor's close. Elsewhere nothing changes.
    int32_t mapReads(bool on);

    // Runs a fixed script of statements (the installation's DDL) in one unit
    // and commits it; on an error the unit is rolled back and the code returned
    // (the detail names the failing statement).
    int32_t runScript(std::string_view text);
    int32_t runScriptFile(const std::string& path);

    // The catalogue: user tables (not the backend's own), and the columns of a
    // table in declared order (generated columns left out). -204 for no table.
    int32_t listTables(std::vector<std::string>* names);
    int32_t tableColumns(std::string_view table, std::vector<ColumnInfo>* columns);

    // Ends the connection: commits an open unit first (0, or the commit's code;
    // the connection is closed in either case). Statements on it give -900.
    int32_t close();

private:
    int32_t commitUnit(bool unforced);
    friend class Statement;
    friend struct Registry;
    std::shared_ptr<ConnState> state_;
};

// --- The process's connections (one per alias) and the current connection ---

// Connects to the database and makes it current. 0; -1098 when the process is
// connected to it already (that connection becomes current); -1001 bad alias;
// -1390 no instance; -1032 manager not started; -1015 restart needed; -1013
// no such database; -902 damaged file.
int32_t connect(std::string_view alias);
// Recovers a database that needs a restart, then connects to it as connect()
// does (the callers take the restart's code as the connect's result).
int32_t restartDatabase(std::string_view alias);
// Ends the process's connection to alias / the current one (Connection::close).
// -1024 when there is none.
int32_t disconnect(std::string_view alias);
int32_t connectReset();
// Makes the process's connection to alias current; -1024 when there is none.
int32_t setConnection(std::string_view alias);
// The current connection's information: tokens separated by the byte 0xFF:
// "RDX", the backend, the instance, the alias, the database location.
// -1024 without a current connection.
int32_t queryConnection(std::string* info);
// The current connection (invalid when none) and the one to alias.
Connection current();
Connection connection(std::string_view alias);
// Commit / rollback of the units of work of all the process's connections, in
// the order they were connected. Not atomic across databases: a failing commit
// returns its code and rolls back the connections not committed yet.
// -1024 when the process has no connection.
int32_t commitWork();
int32_t rollbackWork();

// Client connection settings. They are kept and reported; this layer always
// allows several connections and commits them in turn.
struct ClientSettings {
    int16_t connectType = 1;   // 2: several databases in one unit of work
    int16_t rules = 1;
    int16_t disconnect = 1;    // 1: explicit
    int16_t syncPoint = 1;     // 1: two-phase
    int16_t maxNetbiosConnections = 0;
};
int32_t queryClientSettings(ClientSettings* settings);
// -1246 while the process has connections (the settings stay unchanged).
int32_t setClientSettings(const ClientSettings& settings);

}  // namespace rdx
