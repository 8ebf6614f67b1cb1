// What the ZOV tables library and the keyed record store share about the
// bilateral key records: the record check, the key, the 72 columns of the key
// record table and their conversion to and from the record, and the key slot
// date rows. Both libraries read and write the same rows through their own
// statements, so the column order and every conversion live here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keyrec/auth_sxxx.h"
#include "rdx/connection.h"
#include "rdx/statement.h"

namespace keyrec {

// --- Record check ---

// The lane function: a 16-bit state over count bytes data[0], data[step], ...
// through the CRC-16 table of polynomial 0x1021, each table value with its two
// bytes exchanged. Builds the table on first use.
uint16_t laneValue(const unsigned char* data, std::size_t step, std::size_t count);

// Puts the check text into bytes 45-48, stores the four lane values over bytes
// 45 to 1752 at bytes 26-33 (little-endian, lane 0 first), and clears 45-48.
void setRecordCheck(auth_sxxx* record);

// Recomputes the check: true when lanes 0 and 1 equal the stored ones (bytes
// 26-33 then hold the four computed values); false with bytes 26-33 restored.
bool testRecordCheck(auth_sxxx* record);

// --- Key ---

// The key of a record: own and correspondent destination, 8 bytes each, every
// byte after a half's terminator zero. Ordered by byte value.
struct Key {
    unsigned char half[2][8] = {};

    static Key of(const auth_sxxx& record);
    // The first n of the 16 key bytes of this key, the rest filled with fill
    // (0x00 for a low bound, 0xFF for a high one).
    Key bound(int n, unsigned char fill) const;
    // The first n of the 16 key bytes equal.
    bool matches(const Key& other, int n) const;
    bool operator==(const Key& other) const;
    // A half as the text a statement binds: its bytes up to the last byte that
    // is not zero (a stored text never ends in one).
    std::string_view text(int which) const;
    // Into the record's key fields (each followed by a terminator).
    void into(auth_sxxx* record) const;
};

// --- Nine-byte text fields ---

// Turns the trailing blanks of a field of size bytes whose last byte is its
// terminator into zero bytes, from position size-2 down to the first non-blank.
void stripEndingBlanks(char* field, int size);

// The same on the eight dates and the eight user ids of a key record.
void stripNineByteFields(auth_sxxx* record);

// --- Rows of the key record table ---

constexpr int kColumns = 72;

// One column value as it travels to or from the database.
struct Value {
    bool null = false;
    int64_t number = 0;
    std::string bytes;
};
using Row = std::array<Value, kColumns>;

// The 72 column names in table order, separated by ", ".
const std::string& columnList();
// "name = ?, ..." for every column, for a rewrite.
const std::string& assignmentList();
// Statement texts on the key record table. Keys bind as two texts (own,
// correspondent destination), after the 72 columns where there are both.
const std::string& selectByKeyStatement();   // the 72 columns of one key
const std::string& insertStatement();        // the 72 columns
const std::string& rewriteStatement();       // the 72 columns, then key and the stamp read
const std::string& deleteStatement();        // key
const std::string& selectStampStatement();   // key; ROW_STAMP
// The name of column number (1 to 72).
const char* columnName(int number);
// Column 27, the row's time stamp.
constexpr int kStampColumn = 27;

// The row of a record (nothing NULL); its time stamp column gets stamp.
Row encode(const auth_sxxx& record, std::string_view stamp);

// The record of a row. The record is cleared first. When column 72 is NULL (a
// row of the earlier version) the defaults of that version are filled in, else
// the nine-byte fields are stripped.
void decode(const Row& row, auth_sxxx* record);

// What a read of the record written now would give back, check and time stamp
// aside: writing this form makes every later read pass its check.
void normalize(auth_sxxx* record);

// Binds the row at positions first to first + 71.
void bind(rdx::Statement& statement, int first, const Row& row);
// Reads the 72 columns of the current row from position first. The code of the
// first failing getter, else 0.
int32_t fetch(const rdx::Statement& statement, int first, Row* row);

// --- Key slot date rows ---

// "YYYY-MM-DD" of a slot date YYMMDD (century 20 below "8", else 19); empty
// when its first byte is zero.
std::string isoDate(const char* yymmdd);

// Deletes the slot date rows of a key: 0, 100 when there were none, or the code.
int32_t deleteSlotRows(const rdx::Connection& connection, const Key& key);

// Writes the slot date rows of a record whose deletion is not approved ("N"):
// each slot pair that holds a key, and pair 2 when pairs 0 and 1 were both
// empty. 0 (also for a record whose deletion-approved field is not "N"), or the
// code of the first failing insert. Commits nothing.
int32_t insertSlotRows(const rdx::Connection& connection, const auth_sxxx& record);

inline bool deletionIs(const auth_sxxx& record, char flag) { return record.del_approved[0] == flag; }

}  // namespace keyrec
