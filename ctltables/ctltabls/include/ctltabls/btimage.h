// The image files and the database rows of the control tables, as the
// library's loads and save and the installation fill (which loads into a
// segment of its own) both read and write them. Each caller reports failures in
// its own way: these return what happened and leave the reporting to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ctltabls/btrecords.h"
#include "rdx/sqlcode.h"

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
inline bool stored(int32_t code) { return code == 0 || code == RDX_SQL_NOT_FOUND; }

// --- The load of a set of image files and the save into the database --------
// One code for the library's segment and the fill's private one: they differ
// in where the tables lie (Layout), in a few rules (Rules) and in how they open
// files, find PRODUCTS records and trace (Host).

// The table of contents of a segment and the offsets from it of each area.
struct Layout {
    unsigned char* toc;
    int32_t span;  // bytes from the table of contents to the end of the segment
    int32_t directory, products, sysdata, names, wstab, menu, route, purposes;
};

struct Rules {
    uint16_t fileFailure;            // result for an image file that cannot be opened or read
    bool traceFileFailures;          // whether those are traced
    bool wholeDirectoryAndTables;    // a directory or table file shorter than its content is refused
    bool wholePurposes;              // a purpose file shorter than its table is refused
    bool purposeWithoutProductWarns; // such a purpose gets an empty table and a warning (else the failure)
    bool directoryAsLoaded;          // the save keeps SYSDATA's record length as loaded
};

class Host {
public:
    virtual ~Host() = default;
    // Opens the image file name of the set: the descriptor, or -1.
    virtual int open(const std::string& name) = 0;
    // The PRODUCTS record of purpose: BT_OK, or the failure with rc set.
    virtual uint16_t product(const char* purpose, BTProductRec* out, RCODES* rc) = 0;
    // A failure or warning of function at step.
    virtual void trace(int level, const char* function, uint16_t result, const RCODES& rc, const char* step) = 0;
};

// Trace levels the load and the save pass to Host::trace.
enum : int { kTraceError = 1, kTraceWarning = 2 };

// The directory, tables 1 to 4 and 6, then the six purpose tables back to back
// from layout.purposes. Every count is checked against the room of its area
// before a byte is read. 0, 4 (purposes without a product, when the rules
// allow), the file failure result (607, 621, 622) or 12 (619); rc says which.
uint16_t loadImages(const Layout& layout, const Rules& rules, Host& host, RCODES* rc);

// The tables of a loaded segment into the control database on the current
// connection (no commit): TABCON, PRODUCTS, SYSDATA, WSTAB, NAMES, MENU, ROUTE,
// then the purposes. 0, 4 (as for the load) or the failure with rc set.
uint16_t saveTables(const Layout& layout, const Rules& rules, Host& host, RCODES* rc);

// The PRODUCTS record of purpose in a segment (whole-text match), or null.
const BTProductRec* findProduct(const Layout& layout, const char* purpose);

// NAMES in text order of their name field, equal names keeping their order.
void sortNames(const Layout& layout);

}  // namespace btimage
