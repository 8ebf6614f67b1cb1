// The image files and the database rows of the control tables, as the
// library's loads and save and the installation fill (which loads into a
// segment of its own) both read and write them. Each caller reports failures in
// its own way: these return what happened and leave the reporting to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace btimage {

// Image file names come from installation media that were made on a system
// whose file names ignore case: the exact path wins, else the one entry of its
// directory whose name matches the last component ignoring case.
std::string resolve(const std::string& path);
// Opens a regular file for reading: the descriptor, or -1 when it cannot be
// opened or is no regular file.
int open(const std::string& path);
// Reads up to size bytes: the number read (fewer at the end of the file), or -1.
long read(int fd, void* buffer, size_t size);

// The rows of the current connection. Each returns the SQL code of the
// statement that ended it (0 or 100 when done); on a failed insert *row is the
// row it failed at. Only the constant table names of the callers name tables.
int32_t deleteRows(const char* table);
// Records 1..count of length bytes from first, one row each (ROWNO, RECORD).
int32_t insertRecords(const char* table, const unsigned char* first, uint32_t count, uint32_t length,
                      uint32_t* row);
// The number in the ROUTE header's text (from offset 2), as the C library reads it.
long routeHeaderCount(const unsigned char* header);
// The n ROUTE records from first (the header first) with their group keys and
// their sequence numbers within a group (ROWNO from 0).
int32_t insertRoute(const unsigned char* first, long n, uint32_t* row);
// The count records of a purpose table with their group numbers (ROWNO from 1).
int32_t insertPurpose(const char* table, const unsigned char* first, uint32_t count, uint32_t* row);

// True for the codes that count as done.
inline bool stored(int32_t code) { return code == 0 || code == 100; }

}  // namespace btimage
