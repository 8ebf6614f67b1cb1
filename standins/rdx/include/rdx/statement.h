// Prepared statements with bound values. No value is ever pasted into SQL:
// every value goes through a bind, and table names come only from constants.
// The statement is prepared at its first use on a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rdx/connection.h"

namespace rdx {

// Positions of binds and columns count from 1. Binds are kept until they are
// bound again or cleared, so a statement can run repeatedly with new values.
// Every call that returns an SQL code also sets rdx::lastSqlca().
class Statement {
public:
    Statement();
    // Runs on the current connection at each execute, selectRow and open
    // (prepared again when the current connection changed).
    explicit Statement(std::string sql);
    // Runs on the given connection only (-900 once it is closed).
    Statement(Connection connection, std::string sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bindInt16(int position, int16_t value);
    Statement& bindInt32(int position, int32_t value);
    Statement& bindInt64(int position, int64_t value);
    // VARCHAR: exactly these bytes (embedded NULs included).
    Statement& bindVarchar(int position, std::string_view bytes);
    // CHAR(width): the value padded with blanks to width, so that it is stored
    // and compared as a fixed-width column is. A value longer than width is
    // cut when the excess is blanks, else execute gives -302.
    Statement& bindChar(int position, std::string_view value, std::size_t width);
    Statement& bindBlob(int position, const void* data, std::size_t length);
    Statement& bindBlob(int position, std::string_view bytes);
    Statement& bindNull(int position);
    Statement& clearBindings();

    // A statement without result rows (INSERT, UPDATE, DELETE, DDL): 0, +100
    // when an INSERT, UPDATE or DELETE touched no row, or negative. The first
    // write statement outside a unit of work begins the write unit.
    int32_t execute();
    // A single-row SELECT: 0 with the row readable through the column getters,
    // +100 when there is none. The read ends before it returns.
    int32_t selectRow();

    // Runs a change as a unit of work of its own and commits it (with
    // unforced as Connection::commitUnforced does). A change that returns rows
    // (UPDATE ... RETURNING) delivers its first row through the column getters,
    // as selectRow does. The unit is one of row locks (beginRowWrite); on a
    // server its begin, the statement and the commit go in one exchange, so
    // that the rows it locks are held only while the server runs them. 0, +100
    // when it touched no row, or negative with failedAt (may be null) telling
    // the step that failed; a unit of its own that failed is rolled back. When
    // a unit is open already, the statement runs in it and that unit is
    // committed: a failing statement then leaves the unit as it was (as
    // execute() does), a failing commit rolls it back.
    int32_t executeAsUnit(bool unforced = false, UnitStep* failedAt = nullptr);

    // Cursor: open (-502 when open), fetch (0 with a row, +100 at the end and
    // after it, -501 when closed), close (-501 when closed). A cursor keeps its
    // read open until it is closed or reaches the end; it stays open across a
    // commit and is closed by a rollback. An open cursor holds its read
    // snapshot: a write on the same connection that must begin the write unit
    // then gives -911 at once if another connection committed since the read
    // began, and a scan of a table written in the same loop is undefined. So
    // fetch what is needed, close, then write (or begin the write unit first).
    int32_t open();
    // open for a statement text that comes from outside the program: -551 unless
    // it is one statement that only reads (text after it is refused, -104).
    int32_t openReadOnly();
    int32_t fetch();
    int32_t close();
    bool isOpen() const;

    // Rows changed by the last execute.
    int64_t rowCount() const;

    // Column getters on the current row (selectRow or fetch). A NULL sets the
    // indicator to -1 and clears the value; without an indicator it is -305.
    // Otherwise the indicator is 0. No current row: -501.
    int columnCount() const;
    bool isNull(int position) const;
    int32_t column(int position, int16_t* value, int16_t* indicator = nullptr) const;
    int32_t column(int position, int32_t* value, int16_t* indicator = nullptr) const;
    int32_t column(int position, int64_t* value, int16_t* indicator = nullptr) const;
    // Character value: a CHAR(n) column comes back blank-padded to n, any other
    // exactly as stored. The buffer form writes the bytes and a NUL (size must
    // exceed the length, else -302).
    int32_t columnText(int position, std::string* value, int16_t* indicator = nullptr) const;
    int32_t columnText(int position, char* buffer, std::size_t size,
                       int16_t* indicator = nullptr) const;
    // Character value blank-padded to width (for expressions whose width the
    // catalogue cannot tell); -302 when longer than width.
    int32_t columnChar(int position, std::size_t width, std::string* value,
                       int16_t* indicator = nullptr) const;
    int32_t columnBlob(int position, std::string* bytes, int16_t* indicator = nullptr) const;
    // Into a caller buffer of capacity bytes; length receives the byte count
    // (-302 when the value is longer than capacity).
    int32_t columnBlob(int position, void* buffer, std::size_t capacity, std::size_t* length,
                       int16_t* indicator = nullptr) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// How many statements this process has run (execute, selectRow, open,
// executeAsUnit, each counted when it starts), for tests that check which
// statements a call costs.
uint64_t statementRuns();

}  // namespace rdx
