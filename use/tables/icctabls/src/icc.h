// What the functions of the chip card table library share: the texts of the
// caller's fields, the end of a unit of work, the new last-change stamp, the
// communication area of the read records, and the walks of the cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "icctabls/records.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "rdx/timestamp.h"

namespace icc {

// The database whose stamps the rows carry.
inline constexpr const char* kDatabase = "QRXCNTRL";

// The text of a caller's field of size bytes: up to its terminator, or all of
// it when it has none (so an unterminated field is never read past its end).
std::string_view fieldText(const char* field, std::size_t size);
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) { return fieldText(field, N); }

// The value without its trailing blanks.
std::string cut(std::string value);

// Copies value (cut when asked) into a caller's field of size bytes with a
// terminator, as much as fits.
void putText(char* field, std::size_t size, const std::string& value, bool cutBlanks = false);
template <std::size_t N>
void putText(char (&field)[N], const std::string& value, bool cutBlanks = false) {
    putText(field, N, value, cutBlanks);
}

// A new last-change stamp: 0, or the layer's code.
using Stamp = char[rdx::kTimestampLength + 1];
int32_t newStamp(Stamp& stamp);

// Ends a change's unit of work with a commit: the change's code, or the
// commit's when the change succeeded and the commit did not.
long commitEnd(int32_t code);
// Ends a unit of several statements all or nothing: 0 commits (the commit's
// code when it fails); any other code rolls the unit back and is returned.
long allOrNothing(int32_t code);
// Commits and returns code unchanged (reads and cursor closes).
long commitKeep(int32_t code);

// The layer's outcome of the last call, in the 136-byte layout.
void copySqlca(icc_sqlca* area);

// A cursor that reads the rows of its query at open and hands them out one
// per fetch. Every column is kept as text (a number in decimal, a null as the
// empty text); after the end the values of the last row stay readable.
class Walk {
public:
    explicit Walk(const char* sql) : statement_(sql) {}

    // The query, for its binds before open.
    rdx::Statement& query() { return statement_; }
    // 0, -502 when open, or the query's code (the cursor stays closed).
    int32_t open();
    // 0 with the next row; 100 at the end; -501 when closed.
    int32_t fetch();
    // 0, or -501 when closed.
    int32_t close();
    // Column of the current (or last) row, from 1; empty before any row.
    const std::string& value(int column) const;
    int16_t number(int column) const;

private:
    rdx::Statement statement_;
    bool open_ = false;
    std::deque<std::vector<std::string>> rows_;
    std::vector<std::string> current_;
};

// Runs a single-row count; on 0 stores it. The count's code.
int32_t count(rdx::Statement& statement, short* out);

// The row's columns as texts into values (nulls as empty text).
int32_t rowTexts(const rdx::Statement& statement, std::vector<std::string>* values);

// Inserts a card row (state "IN_STOCK") into the open unit of work, with the
// card information when info is not null: the statement's code, no commit.
long insertCardRow(const char* destination, const char* cardNumber, const char* kind, const std::string_view* info);

// Gives the LT access row of the record's old card number and LT letter the
// card number and the two rights, in the open unit of work: the statement's
// code (100: no such row), no commit.
int32_t updateRightsRow(const LTACCESSRECORD* record);

}  // namespace icc
