// Statements: values bound by position, the lazy write unit, the +100 rules,
// cursors, and the column getters with CHAR padding and NULL indicators.
// A fetched row is copied out, so that a single-row SELECT holds no read.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <strings.h>

#include "instance_internal.h"
#include "internal.h"
#include "rdx/fault.h"
#include "rdx/statement.h"

namespace rdx {

using detail::report;
using detail::Value;

namespace {

// The first keyword decides how the statement is run.
Statement::Impl::Kind classify(const std::string& sql) {
    // Leading blanks, opening parentheses and comments are skipped, so "(SELECT ..." and "-- note"
    // above a SELECT both count as a query.
    size_t i = 0;
    while (i < sql.size()) {
        unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c) || c == '(') {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            // The index stops on the line break itself, which the blank test skips in the next
            // round. A comment that never ends leaves i at npos, so no word is read and the kind
            // is Other.
            i = sql.find('\n', i);
            if (i == std::string::npos) break;
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = sql.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else {
            break;
        }
    }
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    using K = Statement::Impl::Kind;
    if (word == "SELECT" || word == "WITH" || word == "VALUES") return K::Query;
    if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE") return K::Change;
    // Units of work belong to the layer; a second database file is not attached
    // behind its back.
    if (word == "BEGIN" || word == "COMMIT" || word == "END" || word == "ROLLBACK" ||
        word == "SAVEPOINT" || word == "RELEASE" || word == "ATTACH" || word == "DETACH")
        return K::Forbidden;
    return K::Other;
}

// A NULL can only be told through the indicator, so a caller that passed none gets an error code
// instead of a silent zero or empty text.
int32_t setNull(int16_t* indicator) {
    if (!indicator) return report(RDX_SQL_NULL_NO_INDICATOR);
    *indicator = -1;
    return report(RDX_SQL_OK);
}

void setPresent(int16_t* indicator) {
    if (indicator) *indicator = 0;
}

// The value as text bytes (numbers in decimal).
std::string asBytes(const Value& v) {
    switch (v.kind) {
    case Value::Int:
        return std::to_string(v.i);
    case Value::Real: {
        char buf[32];
        // Seventeen significant digits are enough to read the same double back; 0.1 becomes
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", v.r);
        return buf;
    }
    default:
        return v.bytes;
    }
}

}  // namespace

// Detaches the statement from its connection but keeps the SQL text and the bound values, so that
// ready() can prepare it again later, on another connection if need be.
void Statement::Impl::unprepare() {
    if (preparedOn) {
        auto& list = preparedOn->statements;
        // The connection's list holds plain pointers to Impl, so the entry must be gone before the
        // Impl is.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // The prepared statement is released while preparedOn still holds the connection it was made
    // on; this may be the last share of it.
    db.reset();
    preparedOn.reset();
    widths.clear();
    cursorOpen = false;
    hasRow = false;
}

Statement::Statement() : impl_(std::make_unique<Impl>()) {}

namespace {

// Statements name the tables of the installation's schema as "ZIBOL2.<table>"
// as well as without it; each database is that schema, so the qualifier is
// dropped (outside quotes, in any case).
std::string withoutSchema(std::string sql) {
    static constexpr char kSchema[] = "ZIBOL2.";
    constexpr std::size_t n = sizeof kSchema - 1;
    if (sql.size() < n) return sql;
    std::string out;
    out.reserve(sql.size());
    auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        // Quoted text is copied whole, up to the next quote of the same sort. A doubled quote, as
        // in 'it''s', simply reads as two quoted pieces side by side. Without an end quote, append
        // stops at the end of the text and the loop ends.
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < sql.size() && sql[j] != c) ++j;
            out.append(sql, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // The qualifier must begin a word: "zibol2.T" becomes "T", while "XZIBOL2.T" stays as it
        // is because a word character stands before it.
        if ((i == 0 || !wordChar(sql[i - 1])) && i + n <= sql.size() &&
            strncasecmp(sql.c_str() + i, kSchema, n) == 0) {
            i += n;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

Statement::Statement(std::string sql) : Statement() {
    sql = withoutSchema(std::move(sql));
    // The kind is taken before the text is moved away in the next step.
    impl_->kind = classify(sql);
    impl_->sql = std::move(sql);
}

Statement::Statement(Connection connection, std::string sql) : Statement(std::move(sql)) {
    // ready() then takes the fixed connection at each run and no longer asks for the current one.
    impl_->followsCurrent = false;
    impl_->fixed = connection.state_;
}

Statement::~Statement() {
    // A statement that was moved from has no Impl, hence the test.
    if (impl_) impl_->unprepare();
}

// Only the pointer changes hands. The Impl stays at its address, so its entry in the connection's
// list remains valid and a cursor stays open across the move.
Statement::Statement(Statement&& other) noexcept = default;

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old Impl is about to be destroyed, so it must leave its connection's list first.
        if (impl_) impl_->unprepare();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// --- Binds ---

namespace {

// Stores one value for a 1-based position. The bind methods return the statement for chaining and
// so cannot return a code; an error is kept in bindError, and ready() reports it when the
// statement is run.
void put(Statement::Impl& s, int position, Value v) {
    if (position < 1 || position > 32767) {
        s.bindError = RDX_SQL_ERROR;
        s.bindErrorDetail = "host variable position " + std::to_string(position) + " is not valid";
        // Position 0 matches no valid bind, so this error stays until clearBindings(), whatever is
        // bound afterwards.
        s.bindErrorPosition = 0;
        return;
    }
    size_t k = static_cast<size_t>(position - 1);
    // Positions may be bound in any order. Binding 3 first makes room for three values and leaves
    // 1 and 2 marked as not bound, which ready() then refuses.
    if (s.params.size() <= k) {
        s.params.resize(k + 1);
        s.bound.resize(k + 1, false);
    }
    s.params[k] = std::move(v);
    s.bound[k] = true;
    // A good value for the position that failed before takes the error back, so a statement can be
    // reused after one value that was too long.
    if (s.bindError != 0 && s.bindErrorPosition == position) {
        s.bindError = 0;
        s.bindErrorDetail.clear();
    }
}

Value intValue(int64_t i) {
    Value v;
    v.kind = Value::Int;
    v.i = i;
    return v;
}

Value bytesValue(Value::Kind kind, const void* data, size_t length) {
    Value v;
    v.kind = kind;
    // With a length of 0 the data pointer is not touched and may be null; the value is then empty,
    // which is not the same as NULL.
    if (length > 0) v.bytes.assign(static_cast<const char*>(data), length);
    return v;
}

}  // namespace

Statement& Statement::bindInt16(int position, int16_t value) {
    put(*impl_, position, intValue(value));
    return *this;
}
Statement& Statement::bindInt32(int position, int32_t value) {
    put(*impl_, position, intValue(value));
    return *this;
}
Statement& Statement::bindInt64(int position, int64_t value) {
    put(*impl_, position, intValue(value));
    return *this;
}

Statement& Statement::bindVarchar(int position, std::string_view bytes) {
    put(*impl_, position, bytesValue(Value::Text, bytes.data(), bytes.size()));
    return *this;
}

// Brings the value to exactly width bytes. For CHAR(8), "ABC" gains five blanks, "ABC" with eight
// blanks after it is cut to 8 bytes, and "ABCDEFGHI" is an error because a byte other than a blank
// would be lost.
Statement& Statement::bindChar(int position, std::string_view value, std::size_t width) {
    if (value.size() > width) {
        if (value.find_first_not_of(' ', width) != std::string_view::npos) {
            // The order matters: put() clears an earlier error of this position, so the new error
            // has to be set after it.
            put(*impl_, position, Value{});
            impl_->bindError = RDX_SQL_VALUE_TOO_LONG;
            impl_->bindErrorPosition = position;
            impl_->bindErrorDetail = "host variable " + std::to_string(position) + " exceeds CHAR(" +
                                     std::to_string(width) + ")";
            return *this;
        }
        value = value.substr(0, width);
    }
    Value v = bytesValue(Value::Text, value.data(), value.size());
    v.bytes.append(width - value.size(), ' ');
    put(*impl_, position, std::move(v));
    return *this;
}

Statement& Statement::bindBlob(int position, const void* data, std::size_t length) {
    put(*impl_, position, bytesValue(Value::Blob, data, length));
    return *this;
}

Statement& Statement::bindBlob(int position, std::string_view bytes) {
    return bindBlob(position, bytes.data(), bytes.size());
}

Statement& Statement::bindNull(int position) {
    put(*impl_, position, Value{});
    return *this;
}

// The prepared statement is kept; only the values and a pending bind error go. Each position the
// statement has must be bound again before the next run.
Statement& Statement::clearBindings() {
    impl_->params.clear();
    impl_->bound.clear();
    impl_->bindError = 0;
    impl_->bindErrorDetail.clear();
    return *this;
}

// --- Running ---

namespace {

// Counts calls of ready(), refused ones included. A cursor therefore counts once when opened and
// not for its fetches. Relaxed order is enough, as no other data depends on the counter.
std::atomic<uint64_t> statementsRun{0};

// Resolves the connection, prepares when needed and binds. On success the
// statement is ready to step on s.preparedOn.
int32_t ready(Statement::Impl& s, bool beginUnit = true) {
    // The checks that need no database come first, so a forbidden statement or a bad bind gives
    // its own code even when there is no connection.
    statementsRun.fetch_add(1, std::memory_order_relaxed);
    if (s.kind == Statement::Impl::Kind::Forbidden)
        return report(RDX_SQL_ERROR, "units of work are ended through the layer, not by statements");
    if (s.bindError != 0) return report(s.bindError, s.bindErrorDetail);
    // A statement without a database to run on is one code whatever the cause
    // (never connected, disconnected, connection lost), so that every caller
    // sees the same severe condition.
    std::shared_ptr<ConnState> target = s.followsCurrent ? connState(current()) : s.fixed;
    if (!target || !target->open()) return report(RDX_SQL_NO_CONNECTION);
    if (sqlca ca; target->renew(&ca) != RDX_SQL_OK) return report(ca);
    // The prepared statement is reused from run to run. A statement that follows the current
    // connection is prepared anew once that connection is a different one.
    if (s.preparedOn != target || !s.db) {
        s.unprepare();
        sqlca ca;
        if (target->session->prepare(s.sql, &s.db, &ca) != RDX_SQL_OK) {
            target->note(ca.sqlcode);
            return report(ca);
        }
        s.preparedOn = target;
        // The connection now knows this Impl by its address; unprepare() takes the entry out
        // again.
        target->statements.push_back(&s);
        // The CHAR widths are looked up once per prepare. A width of 0 makes columnText() leave
        // the value without padding.
        s.widths.assign(s.db->columnCount(), 0);
        for (int i = 0; i < s.db->columnCount(); ++i) s.widths[i] = s.db->charWidth(i);
    }
    // Both directions are checked. With two markers and only position 2 bound, the message names
    // host variable 1; a value bound beyond the last marker is refused as well.
    int need = s.db->parameterCount();
    for (int k = 0; k < need; ++k) {
        if (static_cast<size_t>(k) >= s.bound.size() || !s.bound[k])
            return report(RDX_SQL_ERROR, "host variable " + std::to_string(k + 1) + " is not bound");
    }
    if (s.params.size() > static_cast<size_t>(need))
        return report(RDX_SQL_ERROR, "more host variables bound than the statement has");
    sqlca ca;
    // A statement that only reads starts no write unit. For others the unit is made sure of here,
    // before the first step; a lock clause with nowait takes the lock unit instead of the write
    // unit.
    if (beginUnit && !s.db->readOnly()) {
        bool nowait = false;
        detail::rowLockClause(s.sql, &nowait);
        if ((nowait ? s.preparedOn->ensureLockUnit(&ca) : s.preparedOn->ensureWriteUnit(&ca)) != RDX_SQL_OK)
            return report(ca);
    }
    if (s.db->bind(s.params, &ca) != RDX_SQL_OK) {
        s.preparedOn->note(ca.sqlcode);
        return report(ca);
    }
    return report(RDX_SQL_OK);
}

// Common end of a run that failed: the statement is reset, then the connection notes the code and
// brings its view of the unit up to date, and the error is reported last.
int32_t failed(Statement::Impl& s, const sqlca& ca) {
    if (s.db) s.db->reset();
    if (s.preparedOn) {
        s.preparedOn->note(ca.sqlcode);
        s.preparedOn->syncUnit();
    }
    return report(ca);
}

}  // namespace

uint64_t statementRuns() { return statementsRun.load(std::memory_order_relaxed); }

int32_t Statement::execute() {
    Impl& s = *impl_;
    // The previous row is dropped before any check, so after a run that was refused the getters
    // answer "no current row" and not old values.
    s.hasRow = false;
    s.rowCount = 0;
    if (s.cursorOpen) return report(RDX_SQL_CURSOR_ALREADY_OPEN);
    int32_t code = ready(s);
    if (code != RDX_SQL_OK) return code;
    sqlca ca;
    // A query delivers its row, also one that locks the rows it reads.
    if (s.db->readOnly() || (s.kind == Impl::Kind::Query && s.db->columnCount() > 0)) {
        // One step is enough, since the caller gets a single row. The reset right after it ends
        // the read; the getters work on the copy in s.row. When no row is found, the +100 in ca is
        // passed on and hasRow stays false.
        code = s.db->step(&s.row, &ca);
        if (code < 0) return failed(s, ca);
        s.db->reset();
        s.hasRow = code == RDX_SQL_OK;
        return report(ca);
    }
    // A change that returns rows (RETURNING) delivers its first.
    detail::Row next;
    // The statement is stepped to its end even when it returns rows, so that the change is
    // complete; rows after the first are dropped.
    while ((code = s.db->step(&next, &ca)) == RDX_SQL_OK) {
        if (!s.hasRow && s.db->columnCount() > 0) {
            s.row = std::move(next);
            s.hasRow = true;
        }
    }
    if (code < 0) {
        s.hasRow = false;
        return failed(s, ca);
    }
    s.db->reset();
    s.rowCount = s.db->changes();
    // Marks the unit as having changed data; executeAsUnit() reads this mark when it commits.
    if (s.rowCount > 0) s.preparedOn->wrote = true;
    // The last step left +100 in ca. It stands only for a change that touched no row and returned
    // none: an UPDATE without a match gives +100, while a CREATE TABLE gives 0.
    if (s.kind == Impl::Kind::Other || s.rowCount > 0 || s.hasRow) {
        rdxSetSqlca(&ca, RDX_SQL_OK);
    }
    ca.rowCount = s.rowCount;
    return report(ca);
}

int32_t Statement::selectRow() { return execute(); }

// Runs the statement and commits in one go, together with whatever the open unit already holds.
// failedAt tells the caller whether beginning, the statement or the commit went wrong.
int32_t Statement::executeAsUnit(bool unforced, UnitStep* failedAt) {
    UnitStep step = UnitStep::Statement;
    // Without a place from the caller a local one is used, so that the code below can write
    // through the pointer without a test.
    if (!failedAt) failedAt = &step;
    *failedAt = UnitStep::Statement;
    Impl& s = *impl_;
    s.hasRow = false;
    s.rowCount = 0;
    if (s.cursorOpen) return report(RDX_SQL_CURSOR_ALREADY_OPEN);
    // No unit is begun here, because runAsUnit() or the branch for a planned fault takes care of
    // it.
    int32_t code = ready(s, false);
    if (code != RDX_SQL_OK) return code;
    ConnState& conn = *s.preparedOn;
    // Remembered before anything runs: it decides whether a failing statement ends the unit or
    // leaves a unit that was open before to its owner.
    const bool open = conn.writeUnit && conn.session->inTransaction();
    sqlca ca;
    int32_t forced = 0;
    if (detail::takeFault(fault::Call::Commit, &forced)) {
        // The commit is to fail: the statement runs, and its unit is rolled
        // back as a failed commit leaves it.
        *failedAt = UnitStep::Begin;
        if (conn.ensureWriteUnit(&ca, true) != RDX_SQL_OK) return report(ca);
        *failedAt = UnitStep::Statement;
        detail::Row ignored;
        while ((code = s.db->step(&ignored, &ca)) == RDX_SQL_OK) {
        }
        s.db->reset();
        if (code < 0) {
            // The unit was begun for this statement alone, so nothing else is lost by rolling it
            // back.
            if (!open) conn.rollbackUnit();
            return failed(s, ca);
        }
        *failedAt = UnitStep::Commit;
        conn.rollbackUnit();
        return report(forced);
    }
    conn.session->runAsUnit(*s.db, unforced, &s.row, &s.hasRow, &s.rowCount, failedAt, &ca);
    if (ca.sqlcode != RDX_SQL_OK) {
        conn.note(ca.sqlcode);
        s.hasRow = false;
        // After a failed commit, or when no unit was open before, there is no unit left and the
        // connection has to forget it. A failed statement within an older unit leaves that unit in
        // place.
        if (*failedAt == UnitStep::Commit || !open) conn.unitRolledBack();
        conn.syncUnit();
        return report(ca);
    }
    // Writes made earlier in the unit count too, since this commit stored them as well.
    if (conn.wrote || s.rowCount > 0) detail::noteWritesStored();
    conn.writeUnit = false;
    conn.wrote = false;
    *failedAt = UnitStep::Statement;  // what a +100 stands for
    // The same rule as in execute(): a change that touched no row and returned none gives +100,
    // though the commit itself succeeded.
    if (!s.hasRow && s.rowCount == 0 && s.kind == Impl::Kind::Change) rdxSetSqlca(&ca, RDX_SQL_NOT_FOUND);
    ca.rowCount = s.rowCount;
    return report(ca);
}

int32_t Statement::open() {
    Impl& s = *impl_;
    if (s.cursorOpen) return report(RDX_SQL_CURSOR_ALREADY_OPEN);
    // Cleared only after the test above, so a second open() of an open cursor does not take away
    // its current row.
    s.hasRow = false;
    int32_t code = ready(s);
    if (code != RDX_SQL_OK) return code;
    // Nothing has been stepped yet; the first fetch() does that, and errors of the query itself
    // show up there.
    s.cursorOpen = true;
    s.atEnd = false;
    return code;
}

int32_t Statement::openReadOnly() {
    Impl& s = *impl_;
    if (s.cursorOpen) return report(RDX_SQL_CURSOR_ALREADY_OPEN);
    s.hasRow = false;
    // Prepared without a unit, so that a statement refused by the next test has not started one.
    int32_t code = ready(s, false);
    if (code != RDX_SQL_OK) return code;
    if (!s.db->readOnly()) return report(RDX_SQL_NO_PRIVILEGE, "the statement is not a query that only reads");
    s.cursorOpen = true;
    s.atEnd = false;
    return code;
}

int32_t Statement::fetch() {
    Impl& s = *impl_;
    s.hasRow = false;
    if (!s.cursorOpen || !s.db) return report(RDX_SQL_CURSOR_NOT_OPEN);
    // Once the end was met, each further fetch answers +100 from here and does not step the
    // statement that was reset. The cursor still counts as open until close().
    if (s.atEnd) return report(RDX_SQL_NOT_FOUND);
    sqlca ca;
    int32_t code = s.db->step(&s.row, &ca);
    if (code < 0) {
        s.preparedOn->note(code);
        s.preparedOn->syncUnit();
        return report(ca);
    }
    if (code == RDX_SQL_NOT_FOUND) {
        s.atEnd = true;
        s.db->reset();  // ends the cursor's read
        return report(ca);
    }
    s.hasRow = true;
    return report(ca);
}

int32_t Statement::close() {
    Impl& s = *impl_;
    if (!s.cursorOpen) return report(RDX_SQL_CURSOR_NOT_OPEN);
    if (s.db) s.db->reset();
    s.cursorOpen = false;
    s.hasRow = false;
    return report(RDX_SQL_OK);
}

bool Statement::isOpen() const { return impl_->cursorOpen; }

int64_t Statement::rowCount() const { return impl_->rowCount; }

// --- Getters ---

namespace {

// The current row's value at position, or a code.
int32_t valueAt(const Statement::Impl& s, int position, const Value** v) {
    if (!s.hasRow) return report(RDX_SQL_CURSOR_NOT_OPEN, "no current row");
    if (position < 1 || static_cast<size_t>(position) > s.row.size())
        return report(RDX_SQL_ERROR, "column " + std::to_string(position) + " is not in the row");
    *v = &s.row[position - 1];
    return RDX_SQL_OK;
}

int32_t integerOf(const Value& v, int64_t* out) {
    switch (v.kind) {
    case Value::Int:
        *out = v.i;
        return RDX_SQL_OK;
    case Value::Real:
        // Only whole numbers pass: 2.0 gives 2, 2.5 is out of range, and NaN fails because it is
        // not equal to itself. The limits lie just inside the 64-bit range, so the cast is always
        // defined.
        if (std::trunc(v.r) == v.r && v.r >= -9.2e18 && v.r <= 9.2e18) {
            *out = static_cast<int64_t>(v.r);
            return RDX_SQL_OK;
        }
        return RDX_SQL_OUT_OF_RANGE;
    default: {
        std::string t = v.bytes;
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(t.c_str(), &end, 10);
        // The whole text must be the number. "12x" and "12 " leave a rest, too many digits set
        // errno, and "12" followed by a zero byte is caught by comparing the size with strlen.
        if (t.empty() || errno != 0 || *end != '\0' || t.size() != std::strlen(t.c_str()))
            return RDX_SQL_OUT_OF_RANGE;
        *out = n;
        return RDX_SQL_OK;
    }
    }
}

template <typename T>
int32_t getInteger(const Statement::Impl& s, int position, T* value, int16_t* indicator) {
    const Value* v = nullptr;
    int32_t code = valueAt(s, position, &v);
    if (code != RDX_SQL_OK) return code;
    if (v->kind == Value::Null) {
        *value = 0;
        return setNull(indicator);
    }
    int64_t n = 0;
    // The value is read as 64 bits and then checked against the target type. 5000000000 fits
    // int64_t but is refused for int32_t, and *value is then left as it was.
    if (integerOf(*v, &n) != RDX_SQL_OK || n < std::numeric_limits<T>::min() ||
        n > std::numeric_limits<T>::max())
        return report(RDX_SQL_OUT_OF_RANGE, "column " + std::to_string(position));
    *value = static_cast<T>(n);
    setPresent(indicator);
    return report(RDX_SQL_OK);
}

}  // namespace

// Gives 0 until the first run or open has prepared the statement.
int Statement::columnCount() const { return impl_->db ? impl_->db->columnCount() : 0; }

// False also when there is no current row or no such column, so false alone does not prove that a
// value is there.
bool Statement::isNull(int position) const {
    const Value* v = nullptr;
    return valueAt(*impl_, position, &v) == RDX_SQL_OK && v->kind == Value::Null;
}

int32_t Statement::column(int position, int16_t* value, int16_t* indicator) const {
    return getInteger(*impl_, position, value, indicator);
}
int32_t Statement::column(int position, int32_t* value, int16_t* indicator) const {
    return getInteger(*impl_, position, value, indicator);
}
int32_t Statement::column(int position, int64_t* value, int16_t* indicator) const {
    return getInteger(*impl_, position, value, indicator);
}

int32_t Statement::columnText(int position, std::string* value, int16_t* indicator) const {
    const Value* v = nullptr;
    int32_t code = valueAt(*impl_, position, &v);
    if (code != RDX_SQL_OK) return code;
    value->clear();
    if (v->kind == Value::Null) return setNull(indicator);
    *value = asBytes(*v);
    size_t width = impl_->widths.size() >= static_cast<size_t>(position) ? impl_->widths[position - 1] : 0;
    // Pads a CHAR column to its declared width in bytes. An expression such as trim(K) has no
    // width and comes back as it is.
    if (width > value->size()) value->append(width - value->size(), ' ');
    setPresent(indicator);
    return report(RDX_SQL_OK);
}

int32_t Statement::columnText(int position, char* buffer, std::size_t size,
                              int16_t* indicator) const {
    std::string text;
    int32_t code = columnText(position, &text, indicator);
    // The string form has already reported the error or the NULL; the buffer only becomes an empty
    // string.
    if (code != RDX_SQL_OK || (indicator && *indicator < 0)) {
        if (buffer && size > 0) buffer[0] = '\0';
        return code;
    }
    // One byte is needed for the closing zero: a CHAR(8) value takes a buffer of 9, and 8 is
    // refused without copying a part.
    if (!buffer || text.size() >= size)
        return report(RDX_SQL_VALUE_TOO_LONG, "column " + std::to_string(position));
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return report(RDX_SQL_OK);
}

int32_t Statement::columnChar(int position, std::size_t width, std::string* value,
                              int16_t* indicator) const {
    int32_t code = columnText(position, value, indicator);
    if (code != RDX_SQL_OK || (indicator && *indicator < 0)) return code;
    // The column's own padding may be longer than the width asked for. "ABC" from a CHAR(8) column
    // read with width 5 loses three blanks, while text beyond the width is an error.
    if (value->size() > width) {
        if (value->find_first_not_of(' ', width) != std::string::npos)
            return report(RDX_SQL_VALUE_TOO_LONG, "column " + std::to_string(position));
        value->resize(width);
    }
    value->append(width - value->size(), ' ');
    return report(RDX_SQL_OK);
}

// Unlike columnText() this adds no blanks, even for a CHAR column. A number comes back as its
// decimal text.
int32_t Statement::columnBlob(int position, std::string* bytes, int16_t* indicator) const {
    const Value* v = nullptr;
    int32_t code = valueAt(*impl_, position, &v);
    if (code != RDX_SQL_OK) return code;
    bytes->clear();
    if (v->kind == Value::Null) return setNull(indicator);
    *bytes = asBytes(*v);
    setPresent(indicator);
    return report(RDX_SQL_OK);
}

int32_t Statement::columnBlob(int position, void* buffer, std::size_t capacity,
                              std::size_t* length, int16_t* indicator) const {
    std::string bytes;
    int32_t code = columnBlob(position, &bytes, indicator);
    // Set before the checks, so the length reads 0 after an error, a NULL or a buffer that is too
    // small.
    if (length) *length = 0;
    if (code != RDX_SQL_OK || (indicator && *indicator < 0)) return code;
    // A null buffer is accepted for an empty value only, where nothing has to be copied.
    if (bytes.size() > capacity || (!buffer && !bytes.empty()))
        return report(RDX_SQL_VALUE_TOO_LONG, "column " + std::to_string(position));
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    if (length) *length = bytes.size();
    return report(RDX_SQL_OK);
}

}  // namespace rdx
