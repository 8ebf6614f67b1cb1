// The shared base of the queue store's operations: the module names of the
// reports, the mapping of SQL codes to return codes, statements repeated on
// -911, the end of a unit of work on the current connection, the bounded moves
// of zero-terminated fields into binds and out of columns, and the timestamp
// source of new rows. Every operation file of the store builds on this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "qmanager/qmgtbuf.h"
#include "qstoredb/qmsgrec.h"
#include "rdx/statement.h"

namespace qstore {

// Module names of the reports (the store's own, the in-use check's, the lock's).
inline constexpr const char kModule[] = "QRXCQG4x";
inline constexpr const char kModuleInuse[] = "QRXQMGT8";
inline constexpr const char kModuleLock[] = "cqg46";
// Trace component of queue management.
inline constexpr const char kComponent[] = "QMGT_";

// A statement is run at most this often while it answers -911.
constexpr int kAttempts = 11;

// 12 for -900 and -902, else 8.
int32_t rcForSqlCode(int32_t sqlCode);

// Runs st (execute) until it answers other than -911, at most kAttempts times;
// each repetition is a warning of function in the queue trace. Its last code.
int32_t executeRepeated(rdx::Statement& st, const char* function);

// Runs st and commits its unit (rdx::Statement::executeAsUnit: a unit of row
// locks of its own unless one is open) until it answers other than -911, at
// most kAttempts times; a unit whose begin failed is repeated only with
// repeatBegin, one whose commit failed never. Its last code, and in failedAt
// the step that failed.
int32_t executeUnitRepeated(rdx::Statement& st, const char* function, bool unforced, rdx::UnitStep* failedAt,
                            bool repeatBegin = false);

// Begins the write unit now (BEGIN IMMEDIATE) unless one is open, repeated on
// -911 like a statement. Its code. With rows, a unit of row locks
// (rdx::Connection::beginRowWrite): the store's own units that touch single
// rows, which on a server run side by side.
int32_t beginWriteRepeated(const char* function, bool rows = false);

// executeRepeated inside a unit of row locks, begun first when none is open,
// and the commit of that unit (executeUnitRepeated, begin repeated as well);
// unforced: rdx::Connection::commitUnforced.
int32_t executeInRowUnit(rdx::Statement& st, const char* function, bool unforced = false);

// q_lock_tab1 with the lock taken by the unit's next statement
// (rdx::Connection::beginRowWriteWithNext); and the report of q_lock_tab1 for
// a lock that could not be had (trace only), with its return code.
int32_t lockTab1WithNext();
int32_t lockTab1Failed(int32_t code);

// Commit / rollback of the current connection's unit of work: the SQL code
// (0 also when no unit was open; -900 without a connection).
int32_t commitUnit();
void rollbackUnit();

// A progress line of function in the queue trace (level 2).
void traceProgress(const char* function, const char* text, const char* file, int line);

// The length of a zero-terminated field of size bytes: up to its terminator,
// never beyond size - 1 (a field from outside may lack it).
inline size_t fieldLength(const char* field, size_t size) { return strnlen(field, size - 1); }
template <size_t N>
inline std::string_view fieldText(const char (&field)[N]) {
    return std::string_view(field, fieldLength(field, N));
}

// Copies a zero-terminated field into a field of size bytes, cut to size - 1.
void copyField(char* to, size_t size, const char* from, size_t fromSize);
template <size_t N, size_t M>
inline void copyField(char (&to)[N], const char (&from)[M]) {
    copyField(to, N, from, M);
}

// Binds a zero-terminated field as VARCHAR of exactly its characters.
template <size_t N>
inline void bindField(rdx::Statement& st, int position, const char (&field)[N]) {
    st.bindVarchar(position, fieldText(field));
}

// Reads a character column into a field of size bytes, zero-terminated and cut
// to size - 1 (a NULL gives the empty field). The column's code.
int32_t columnField(const rdx::Statement& st, int position, char* field, size_t size);
template <size_t N>
inline int32_t columnField(const rdx::Statement& st, int position, char (&field)[N]) {
    return columnField(st, position, field, N);
}

// The 29 message and checksum columns of a row after PRIM_KEY, in the order of
// the insert: "SPEC_KEY1, SPEC_KEY2, ..., CRC_TEXT".
extern const char kMessageColumns[];
constexpr int kMessageColumnCount = 29;

// Binds the 29 columns of kMessageColumns from row, from position first on;
// the position after the last.
int bindMessageColumns(rdx::Statement& st, const QMGTMSGREC& row, int first);

// Reads the 29 columns of kMessageColumns into row from column first on (the
// text cut to QMGT_MAX_TEXT, every other value to its field). The first code
// other than 0, else 0.
int32_t readMessageColumns(const rdx::Statement& st, int first, QMGTMSGREC* row);

// The six field groups of a row, as bits.
enum : unsigned {
    kGroupQueue = 1u << 0,
    kGroupKeys = 1u << 1,
    kGroupMsgstats = 1u << 2,
    kGroupTrace = 1u << 3,
    kGroupControl = 1u << 4,
    kGroupText = 1u << 5,
};

// Reports each group of groups as changed from outside into buf's QMGTCA, as
// check_crc reports a mismatch (8, reason 215, the group's text), in
// check_crc's order.
void reportChangedGroups(QMGTBUF* buf, unsigned groups);

}  // namespace qstore

// The database's current timestamp in its 26-character form into timestamp
// (27 bytes): application stamps of the current database, strictly increasing
// across the processes of the instance. 0; on failure 8 or 12 after reporting
// reason 133 "error by reading timestamp" into ca (function "get_timestamp").
int32_t get_timestamp(char* timestamp, QMGTCA* ca);

namespace qstore {

// A queue time for a row that enters queue in the current unit of work: the
// unit holds the queue open for entries to its end (so that walks of the queue
// wait for it, see rdx::Connection::orderedHorizon), then the stamp is drawn.
// As get_timestamp; an SQL failure of the hold is reported the same way.
int32_t queueTime(std::string_view queue, char* timestamp, QMGTCA* ca);

}  // namespace qstore
