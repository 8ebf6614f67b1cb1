// The building blocks of every table family of the ZOV tables library: the
// family's cursors, with the open flags that term_use_sql clears for all
// families at once, and the end of a change's unit of work by the table's
// commit rule. A family is one source file holding its statements as constant
// texts, its cursors as module objects, and plain exported functions that move
// one row at a time between a cursor or statement and the caller's record.
//
// A cursor reads the rows of its query when it opens and hands them out one per
// fetch. The database layer's own cursors keep their read open until they end,
// and a change made on the connection while such a read is open can be refused;
// the callers here change rows in the middle of their walks (a key exchange is
// started for each row of a walk), so the walk must not hold a read open.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace usetabls {

// What term_use_sql sees of every cursor of every family.
class CursorBase {
public:
    CursorBase();
    CursorBase(const CursorBase&) = delete;
    CursorBase& operator=(const CursorBase&) = delete;

    // The open flag: 1 while open.
    int32_t openFlag() const { return open_; }
    // Forgets the walk without a close (the connection that held it is gone).
    virtual void drop() = 0;

    // Clears every cursor of all families.
    static void dropAll();

protected:
    ~CursorBase() = default;
    int32_t open_ = 0;
};

// A cursor over the rows of one query. Row is the family's image of one result
// row; read converts the current row of the query into it (a getter's code on
// failure); put writes a row into the caller's record at a fetch.
template <class Row, class Record>
class Cursor final : public CursorBase {
public:
    using Reader = int32_t (*)(const rdx::Statement& statement, Row* row);
    using Writer = void (*)(const Row& row, Record* record);

    Cursor(const char* sql, Reader read, Writer put) : statement_(sql), read_(read), put_(put) {}

    // The query, to bind the key before open.
    rdx::Statement& query() { return statement_; }

    // Runs the query and keeps its rows: 0, -502 when open already, or the
    // query's code (the cursor then stays closed).
    int32_t open() {
        if (open_) return RDX_SQL_CURSOR_ALREADY_OPEN;
        rows_.clear();
        int32_t code = statement_.open();
        while (code == RDX_SQL_OK && (code = statement_.fetch()) == RDX_SQL_OK) {
            Row row{};
            code = read_(statement_, &row);
            if (code == RDX_SQL_OK) rows_.push_back(std::move(row));
        }
        if (statement_.isOpen()) statement_.close();
        if (code != RDX_SQL_NOT_FOUND) {
            rows_.clear();
            return code;
        }
        open_ = 1;
        return RDX_SQL_OK;
    }

    // The next row into the record: 0; 100 at the end (the record unchanged);
    // -501 when closed.
    int32_t fetch(Record* record) {
        if (!open_) return RDX_SQL_CURSOR_NOT_OPEN;
        if (rows_.empty()) return RDX_SQL_NOT_FOUND;
        put_(rows_.front(), record);
        rows_.pop_front();
        return RDX_SQL_OK;
    }

    // The pattern's first call: opens when closed, then fetches; a walk that
    // was not ended goes on.
    int32_t openOrContinue(Record* record) {
        if (!open_) {
            int32_t code = open();
            if (code != RDX_SQL_OK) return code;
        }
        return fetch(record);
    }

    // 0, or -501 when closed.
    int32_t close() {
        if (!open_) return RDX_SQL_CURSOR_NOT_OPEN;
        drop();
        return RDX_SQL_OK;
    }

    void drop() override {
        open_ = 0;
        rows_.clear();
    }

private:
    rdx::Statement statement_;
    Reader read_;
    Writer put_;
    std::deque<Row> rows_;
};

// How a table's change functions end their unit of work.
enum class CommitRule {
    // Success: commit, the commit's code. Failure: roll back, the change's code.
    CommitOrRollback,
    // Success: commit, 0 (the commit's result dropped). Failure: the change's
    // code, no roll back.
    CommitDropResult,
    // Success: commit, the change's code. Failure: roll back, the change's code.
    CommitKeepCode,
};

// Ends the unit of work of a change whose SQL code is code, by the rule.
int32_t endChange(int32_t code, CommitRule rule);

}  // namespace usetabls
