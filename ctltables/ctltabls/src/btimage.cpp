// Image files and table rows shared by the loads, the save and the installation
// fill (see btimage.h).
#include "ctltabls/btimage.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ctltabls/btrecords.h"
#include "rdx/statement.h"

namespace btimage {

// An exact path wins, and the directory is searched only when stat() fails. Just the last path
// component is matched without regard to case, so "/data/Tabs/route.smi" can find "ROUTE.SMI" in
// "/data/Tabs/" but not in "/data/tabs/". If two entries differ only in case, the one readdir()
// gives first is taken; without a match the path comes back unchanged.
std::string resolve(const std::string& full) {
    struct stat st;
    if (stat(full.c_str(), &st) == 0) return full;
    size_t slash = full.rfind('/');
    // Keeping the slash in dir lets an entry name be appended directly, and makes the directory of
    // "/x" come out as "/" instead of an empty string.
    std::string dir = slash == std::string::npos ? "." : full.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return full;
    std::string found = full;
    while (struct dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, base.c_str()) == 0) {
            // The "." serves opendir() alone; a bare name yields a bare name again.
            found = (slash == std::string::npos ? std::string() : dir) + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// Returns a descriptor that the caller must close, or -1.
int open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Opening a directory read-only succeeds on POSIX systems, so the file type has to be checked
    // on the open descriptor.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// One ::read() may deliver fewer bytes than asked for, so the loop goes on until size bytes or the
// end of the file. The result is below size when the file is shorter, and -1 on an error even if
// some bytes have already reached the buffer. Callers decide whether a short count is a failure.
long read(int fd, void* buffer, size_t size) {
    size_t done = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        // A signal that interrupts the call before data arrives is no failure; the same position
        // is read again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

// A table name cannot be bound to a placeholder, so it becomes part of the SQL text and must come
// from a constant.
int32_t deleteRows(const char* table) { return rdx::Statement(std::string("DELETE FROM ") + table).execute(); }

// Cuts a contiguous area into count records and numbers them from 1; with length 730, row 3 is
// taken from byte 1460. The statement is built once and bound anew for each row. *row is written
// only on failure, and a count of 0 inserts nothing and returns 0.
int32_t insertRecords(const char* table, const unsigned char* first, uint32_t count, uint32_t length,
                      uint32_t* row) {
    rdx::Statement insert(std::string("INSERT INTO ") + table + " (ROWNO, RECORD) VALUES (?, ?)");
    for (uint32_t r = 1; r <= count; ++r) {
        int32_t code = insert.bindInt32(1, static_cast<int32_t>(r))
                           .bindBlob(2, first + static_cast<size_t>(r - 1) * length, length)
                           .execute();
        if (!stored(code)) {
            *row = r;
            return code;
        }
    }
    return 0;
}

// The count is decimal text that starts after the two-byte key. The field need not end in a NUL,
// so it is copied to a buffer with one more byte for the terminator before atol() sees it. Text
// without leading digits counts as 0, and "12 xy" as 12.
long routeHeaderCount(const unsigned char* header) {
    char text[BT_LEN_ROUTE - 1];
    std::memcpy(text, header + 2, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    return std::atol(text);
}

// n includes the header, which becomes row 0 with group 0 and sequence 0. The records behind it
// are numbered within runs of equal keys: keys 5, 5, 7 give rows 1 to 3 the pairs (5,1), (5,2) and
// (7,1).
int32_t insertRoute(const unsigned char* first, long n, uint32_t* row) {
    rdx::Statement insert("INSERT INTO ROUTE (ROWNO, GROUPKEY, SEQNO, RECORD) VALUES (?, ?, ?, ?)");
    int32_t group = 0;
    int32_t sequence = 0;
    for (long i = 0; i < n; ++i) {
        const unsigned char* record = first + static_cast<size_t>(i) * BT_LEN_ROUTE;
        if (i > 0) {
            uint16_t key;
            // The key is copied out bytewise because a record in the packed area need not be
            // aligned for a uint16_t.
            std::memcpy(&key, record, sizeof key);
            // Only neighbouring records are compared, so a key that returns after another one
            // starts at 1 again.
            sequence = (i > 1 && key == group) ? sequence + 1 : 1;
            group = key;
        }
        int32_t code = insert.bindInt32(1, static_cast<int32_t>(i))
                           .bindInt32(2, group)
                           .bindInt32(3, sequence)
                           .bindBlob(4, record, BT_LEN_ROUTE)
                           .execute();
        if (!stored(code)) {
            *row = static_cast<uint32_t>(i);
            return code;
        }
    }
    return 0;
}

// Works as insertRecords does, but also lifts the group number out of the record into its own
// column; the blob still holds the whole record.
int32_t insertPurpose(const char* table, const unsigned char* first, uint32_t count, uint32_t* row) {
    rdx::Statement insert(std::string("INSERT INTO ") + table + " (ROWNO, GROUPNO, RECORD) VALUES (?, ?, ?)");
    for (uint32_t i = 1; i <= count; ++i) {
        const unsigned char* record = first + static_cast<size_t>(i - 1) * BT_LEN_PURPOSE;
        uint16_t groupNumber;
        std::memcpy(&groupNumber, record + offsetof(BTPurposeRec, groupNumber), sizeof groupNumber);
        int32_t code = insert.bindInt32(1, static_cast<int32_t>(i))
                           .bindInt32(2, groupNumber)
                           .bindBlob(3, record, BT_LEN_PURPOSE)
                           .execute();
        if (!stored(code)) {
            *row = i;
            return code;
        }
    }
    return 0;
}

// --- Load and save ------------------------------------------------------------

namespace {

// Replaces the code and the details together, so nothing from an earlier failure remains. The
// words have 16 bits, and a larger value keeps its low 16 bits: 70000 arrives as 4464.
void setRc(RCODES* rc, int code, int d1 = 0, int d2 = 0, int d3 = 0, int d4 = 0, int d5 = 0) {
    *rc = RCODES{static_cast<int16_t>(code), static_cast<int16_t>(d1), static_cast<int16_t>(d2),
                 static_cast<int16_t>(d3), static_cast<int16_t>(d4), static_cast<int16_t>(d5)};
}

// An entry is 8 bytes, the id in the first four and the offset, counted from layout.toc, in the
// last four. Position 3 therefore starts at byte 24.
void writeToc(const Layout& layout, int position, int32_t id, int32_t offset) {
    unsigned char* entry = layout.toc + 8 * position;
    std::memcpy(entry, &id, 4);
    std::memcpy(entry + 4, &offset, 4);
}

// Reads the offset half alone; the id stored beside it is not compared, and the offset is not
// checked against the span. The callers do that.
int32_t tocOffset(const Layout& layout, int position) {
    int32_t offset;
    std::memcpy(&offset, layout.toc + 8 * position + 4, sizeof offset);
    return offset;
}

// Points into the image itself, so a write through the result changes the directory in place.
BTDirectory* directoryOf(const Layout& layout) { return reinterpret_cast<BTDirectory*>(layout.toc + layout.directory); }

// A text that fills its field has no NUL, hence the bound by width.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

struct Area {
    uint16_t table;
    const char* name;  // the database table; only these constants name tables in SQL
    // A pointer to member lets the constant tables name an offset whose value is known only from
    // the Layout at run time, through layout.*t.offset.
    int32_t Layout::*offset;
    uint32_t room;
    // For the load this is the upper limit of the record length given in the directory; for the
    // save it is the step from one record to the next.
    uint32_t length;
};

// Tables 1 to 4 and 6 as their image files hold them.
constexpr Area kImageTables[] = {
    {TID_PRODUCTS, "PRODUCTS", &Layout::products, BT_ROOM_PRODUCTS, BT_LEN_PRODUCTS},
    {TID_SYSDATA, "SYSDATA", &Layout::sysdata, BT_ROOM_SYSDATA, BT_LEN_SYSDATA},
    {TID_NAMES, "NAMES", &Layout::names, BT_ROOM_NAMES, BT_LEN_NAMES},
    {TID_WSTAB, "WSTAB", &Layout::wstab, BT_ROOM_WSTAB, BT_LEN_WSTAB},
    {TID_ROUTE, "ROUTE", &Layout::route, BT_ROOM_ROUTE, BT_LEN_ROUTE},
};

// The save's order of the tables saved from their directory slots; MENU has no
// area of its own and lies where ROUTE does.
constexpr Area kSavedTables[] = {
    {TID_PRODUCTS, "PRODUCTS", &Layout::products, BT_ROOM_PRODUCTS, BT_LEN_PRODUCTS},
    {TID_SYSDATA, "SYSDATA", &Layout::sysdata, BT_ROOM_SYSDATA, BT_LEN_SYSDATA},
    {TID_WSTAB, "WSTAB", &Layout::wstab, BT_ROOM_WSTAB, BT_LEN_WSTAB},
    {TID_NAMES, "NAMES", &Layout::names, BT_ROOM_NAMES, BT_LEN_NAMES},
    {TID_MENU, "MENU", &Layout::menu, BT_ROOM_ROUTE, BT_LEN_MENU},
};

// Here table is both the id and the position in the table of contents, purpose is the key for the
// PRODUCTS lookup, and name is the database table.
struct Purpose {
    uint16_t table;
    const char* purpose;
    const char* name;
};
// This order is the order in memory, as purposes() puts each table where the one before it ended.
constexpr Purpose kLoadPurposes[] = {
    {TID_ZBASE, BT_PURPOSE_ZBASE, "ZBASE"},          {TID_SMSGPROC, BT_PURPOSE_SMSGPROC, "SMSGPROC"},
    {TID_TMSGPROC, BT_PURPOSE_TMSGPROC, "TMSGPROC"}, {TID_ZLINK, BT_PURPOSE_ZLINK, "ZLINK"},
    {TID_SLINK, BT_PURPOSE_SLINK, "SLINK"},          {TID_TLINK, BT_PURPOSE_TLINK, "TLINK"},
};
// The order here has no bearing on where a table lies, because the save takes its offsets from the
// table of contents.
constexpr Purpose kSavePurposes[] = {
    {TID_ZBASE, BT_PURPOSE_ZBASE, "ZBASE"},          {TID_SMSGPROC, BT_PURPOSE_SMSGPROC, "SMSGPROC"},
    {TID_TMSGPROC, BT_PURPOSE_TMSGPROC, "TMSGPROC"}, {TID_SLINK, BT_PURPOSE_SLINK, "SLINK"},
    {TID_TLINK, BT_PURPOSE_TLINK, "TLINK"},          {TID_ZLINK, BT_PURPOSE_ZLINK, "ZLINK"},
};

const char* const kLoad = "BTLoadSMIFile";
const char* const kSave = "BTSaveSMI";

// The load's steps share the rules, the host and the code words.
struct Loader {
    const Layout& layout;
    const Rules& rules;
    Host& host;
    RCODES* rc;

    // The caller sets *rc first, since it goes into the trace. The rules decide both whether the
    // failure is traced and which result the load ends with.
    uint16_t fileFailed(const char* step) {
        if (rules.traceFileFailures)
            host.trace(rules.fileFailure == BT_WARNING ? kTraceWarning : kTraceError, kLoad, rules.fileFailure, *rc,
                       step);
        return rules.fileFailure;
    }
    // Unlike a file failure, a size failure is severe and traced whatever the rules say.
    uint16_t tooLarge() {
        host.trace(kTraceError, kLoad, BT_SEVERE, *rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
        return BT_SEVERE;
    }

    // Reads into a local copy, so that a failed read or check leaves the directory in the image as
    // it was.
    uint16_t directory() {
        int fd = host.open(BT_DIRECTORY_FILE);
        if (fd < 0) {
            setRc(rc, BT_ERR_CONTROL_OPEN_FAIL, 0, 0, 0, 0, 8);
            return fileFailed("BT_ERR_CONTROL_OPEN_FAIL");
        }
        // A short file leaves the rest of the record as it was, where the rules allow it.
        BTDirectory dir;
        std::memcpy(&dir, directoryOf(layout), sizeof dir);
        long got = btimage::read(fd, &dir, sizeof dir);
        close(fd);
        if (got < 0 || (rules.wholeDirectoryAndTables && got < static_cast<long>(BT_LEN_DIRECTORY))) {
            setRc(rc, BT_ERR_IMAGE_READ_FAIL, BT_LEN_DIRECTORY, static_cast<int>(got), TID_DIRECTORY, 0, 8);
            return fileFailed("read()");
        }
        // Every table must fit its area as the directory describes it, and each
        // record its record length, before the directory is taken.
        for (const Area& t : kImageTables) {
            uint32_t count = dir.count[t.table];
            uint32_t length = dir.length[t.table];
            // Both limits are needed: a few overlong records could still fit the room. With a room
            // of 1000 bytes and a length of 100, a count of 10 passes and 11 is refused.
            if (count * length > t.room || length > t.length) {
                setRc(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, t.table, static_cast<int>(count), static_cast<int>(length), 0, 8);
                return tooLarge();
            }
        }
        std::memcpy(directoryOf(layout), &dir, sizeof dir);
        return BT_OK;
    }

    // Needs the file names, counts and lengths that directory() has stored. Each file goes
    // straight into its area, so a failure leaves the areas read before it filled.
    uint16_t tables() {
        BTDirectory* dir = directoryOf(layout);
        for (const Area& t : kImageTables) {
            // File names are indexed from 0 while table ids start at 1; the counts and lengths are
            // indexed by the id itself.
            int fd = host.open(fieldText(dir->fileName[t.table - 1], sizeof dir->fileName[0]));
            if (fd < 0) {
                setRc(rc, BT_ERR_IMAGE_OPEN_FAIL, t.table, 0, 0, 0, 8);
                return fileFailed("open()");
            }
            // The limit is the room of the area and not the directory's count, so bytes of a
            // longer file are left unread.
            long got = btimage::read(fd, layout.toc + layout.*t.offset, t.room);
            close(fd);
            // A file cut short would leave zero records behind its end.
            long whole = rules.wholeDirectoryAndTables ? static_cast<long>(dir->count[t.table]) * dir->length[t.table] : 0;
            // Where the rules do not ask for whole tables, whole is 0 and only a read error (-1)
            // fails. Otherwise 10 records of 100 bytes need at least 1000 bytes.
            if (got < whole) {
                setRc(rc, BT_ERR_IMAGE_READ_FAIL, static_cast<int>(t.room), t.table, 0, 0, 8);
                return fileFailed("read()");
            }
            // MENU shares the area that ROUTE, next in the list, is about to fill, so its count
            // must not go on describing records there.
            if (t.table == TID_WSTAB) dir->count[TID_MENU] = 0;
        }
        return BT_OK;
    }

    // The purpose tables lie back to back, each as large as its PRODUCTS record
    // says; together they must end within the segment.
    uint16_t purposes() {
        // Runs after tables(), which fills the PRODUCTS area. With 730-byte records and counts of
        // 10 and 4, the second table starts 7300 bytes behind layout.purposes and the third 10220
        // bytes behind it.
        uint16_t result = BT_OK;
        int32_t running = layout.purposes;
        for (const Purpose& p : kLoadPurposes) {
            BTProductRec product;
            uint16_t r = host.product(p.purpose, &product, rc);
            if (r != BT_OK) {
                if (!rules.purposeWithoutProductWarns) {
                    host.trace(r == BT_WARNING ? kTraceWarning : kTraceError, kLoad, r, *rc, "BTAccess()");
                    return r;
                }
                // Without its product the purpose has no records; the others still load.
                writeToc(layout, p.table, p.table, running);
                setRc(rc, BT_ERR_RECORD_NOT_FOUND, p.table, 0, 0, 0, 7);
                host.trace(kTraceWarning, kLoad, BT_WARNING, *rc, "BTAccess()");
                // As running has not moved, the next table starts at the same offset that was
                // entered for this one.
                result = BT_WARNING;
                continue;
            }
            int32_t bytes = static_cast<int32_t>(product.count) * static_cast<int32_t>(BT_LEN_PURPOSE);
            // Checked before the entry is written and before the file is read; a table that ends
            // exactly at the span still fits.
            if (running + bytes > layout.span) {
                setRc(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, p.table, product.count, 0, 0, 7);
                return tooLarge();
            }
            int32_t start = running;
            writeToc(layout, p.table, p.table, start);
            // From here on running is the end of this table, which is what the failure details
            // below report; start keeps the place to read to.
            running += bytes;
            // The file name part is lower-cased; the directory prefix is kept as given.
            std::string name = fieldText(product.tableName, sizeof product.tableName);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            int fd = host.open(name + ".smi");
            if (fd < 0) {
                setRc(rc, BT_ERR_IMAGE_OPEN_FAIL, p.table, running, 0, 0, 7);
                return fileFailed("fopen()");
            }
            // A table without records skips the read, yet its file must exist and open.
            long got = bytes ? btimage::read(fd, layout.toc + start, static_cast<size_t>(bytes)) : 0;
            close(fd);
            // Without the wholePurposes rule a short file is accepted, and the area behind its
            // last byte keeps what it held.
            if (got < 0 || (rules.wholePurposes && got != bytes)) {
                setRc(rc, BT_ERR_IMAGE_READ_FAIL, p.table, 0, running, 0, 7);
                return fileFailed("fread()");
            }
        }
        return result;
    }
};

struct Saver {
    const Layout& layout;
    Host& host;
    RCODES* rc;

    // Traces *rc as it stands, so the details must be set before the call.
    uint16_t failed(const char* step) {
        host.trace(kTraceError, kSave, BT_SEVERE, *rc, step);
        return BT_SEVERE;
    }
    uint16_t deleteAll(const char* name) {
        int32_t code = deleteRows(name);
        if (stored(code)) return BT_OK;
        setRc(rc, BT_ERR_DB_DELETE, code);
        // The temporary string lives until the end of the full expression, so its c_str() stays
        // valid during the call.
        return failed((std::string("delete from ") + name).c_str());
    }
    uint16_t insertFailed(const char* name, int32_t code, uint32_t row) {
        setRc(rc, BT_ERR_DB_INSERT, code, static_cast<int>(row));
        return failed((std::string("insert into ") + name).c_str());
    }
    uint16_t refuseRoom(uint16_t table, uint32_t count, uint32_t limit) {
        setRc(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, table, static_cast<int>(count), static_cast<int>(limit));
        return failed("BT_ERR_TABLE_EXCEEDS_MEMORY");
    }

    uint16_t tables() {
        const BTDirectory* dir = directoryOf(layout);
        // A count beyond the table's room would save the bytes of the tables
        // behind it (or read past the segment), rows that no load would take back.
        for (const Area& t : kSavedTables) {
            if (uint16_t r = deleteAll(t.name); r != BT_OK) return r;
            // After a load the count of MENU is 0, so its database table is emptied and receives
            // no rows.
            uint32_t count = dir->count[t.table];
            // The product is formed in 64 bits so that it cannot wrap below the room. The reported
            // limit is in whole records: 1000 bytes of room at length 300 give 3.
            if (static_cast<uint64_t>(count) * t.length > t.room) return refuseRoom(t.table, count, t.room / t.length);
            uint32_t row = 0;
            int32_t code = insertRecords(t.name, layout.toc + layout.*t.offset, count, t.length, &row);
            if (!stored(code)) return insertFailed(t.name, code, row);
        }
        return BT_OK;
    }

    // Unlike the tables above, ROUTE takes its offset from the table of contents and its count
    // from the text in its own header record, not from the directory.
    uint16_t route() {
        if (uint16_t r = deleteAll("ROUTE"); r != BT_OK) return r;
        int32_t offset = tocOffset(layout, TID_ROUTE);
        constexpr long kFit = BT_ROOM_ROUTE / BT_LEN_ROUTE;
        if (offset < 0 || offset > layout.span) return refuseRoom(TID_ROUTE, 0, kFit);
        const unsigned char* first = layout.toc + offset;
        // One is added for the header, which is saved as well: a header text of "12" gives 13
        // rows, and one without digits saves the header alone.
        long n = routeHeaderCount(first) + 1;
        // The row count must pass two limits, the room of the ROUTE area and the end of the
        // segment; kFit counts the header too.
        if (n < 1 || n > kFit || offset + static_cast<int64_t>(n) * BT_LEN_ROUTE > layout.span)
            return refuseRoom(TID_ROUTE, static_cast<uint32_t>(n), kFit);
        uint32_t row = 0;
        int32_t code = insertRoute(first, n, &row);
        if (!stored(code)) return insertFailed("ROUTE", code, row);
        return BT_OK;
    }

    // One purpose table: 0, 4 (table left empty, when the rules allow it) or the failure.
    uint16_t purpose(const Purpose& p, const Rules& rules) {
        // Deleting before the lookup is what leaves the table empty, instead of with its former
        // rows, when the purpose has no product.
        if (uint16_t r = deleteAll(p.name); r != BT_OK) return r;
        BTProductRec product;
        uint16_t r = host.product(p.purpose, &product, rc);
        if (r != BT_OK) {
            if (rules.purposeWithoutProductWarns) {
                setRc(rc, BT_ERR_RECORD_NOT_FOUND, p.table);
                host.trace(kTraceWarning, kSave, BT_WARNING, *rc, "BTAccess()");
                return BT_WARNING;
            }
            // The code word says which result the lookup gave; its details stay.
            rc->code = static_cast<int16_t>(r);
            host.trace(kTraceError, kSave, r, *rc, "BTAccess()");
            return r;
        }
        int32_t offset = tocOffset(layout, p.table);
        // The end is exclusive and computed in 64 bits; a table that ends exactly at the span is
        // accepted.
        int64_t end = static_cast<int64_t>(offset) + static_cast<int64_t>(product.count) * BT_LEN_PURPOSE;
        // An offset below the purpose area would save bytes of other tables as purpose records.
        // The limit is reported as 0 because a purpose table has no fixed room of its own.
        if (offset < layout.purposes || end > layout.span) return refuseRoom(p.table, product.count, 0);
        uint32_t row = 0;
        int32_t code = insertPurpose(p.name, layout.toc + offset, product.count, &row);
        if (!stored(code)) return insertFailed(p.name, code, row);
        return BT_OK;
    }
};

}  // namespace

// The order of the steps matters: directory() supplies the names and counts for tables(), which
// loads the PRODUCTS records that describe the purpose tables. A result other than BT_OK from
// either of the first two, even BT_WARNING, ends the load there.
uint16_t loadImages(const Layout& layout, const Rules& rules, Host& host, RCODES* rc) {
    setRc(rc, 0);
    // The fixed offsets are entered before a file is opened, so they stand even when the load
    // fails. The entries of the purpose tables follow in purposes(), once their sizes are known.
    writeToc(layout, 0, TID_DIRECTORY, layout.directory);
    writeToc(layout, 1, TID_PRODUCTS, layout.products);
    writeToc(layout, 2, TID_SYSDATA, layout.sysdata);
    writeToc(layout, 3, TID_NAMES, layout.names);
    writeToc(layout, 4, TID_WSTAB, layout.wstab);
    writeToc(layout, 5, TID_MENU, layout.menu);
    writeToc(layout, 6, TID_ROUTE, layout.route);
    Loader load{layout, rules, host, rc};
    if (uint16_t r = load.directory(); r != BT_OK) return r;
    if (uint16_t r = load.tables(); r != BT_OK) return r;
    return load.purposes();
}

// Expects a filled table of contents, because route() and purpose() find their records through it.
// Each database table is emptied before its rows are inserted, and the first result above
// BT_WARNING ends the save.
uint16_t saveTables(const Layout& layout, const Rules& rules, Host& host, RCODES* rc) {
    setRc(rc, 0);
    Saver save{layout, host, rc};
    if (uint16_t r = save.deleteAll("TABCON"); r != BT_OK) return r;
    BTDirectory* dir = directoryOf(layout);
    // Changes the directory in the image and not just the saved copy, so that the stored length
    // agrees with the one by which tables() cuts SYSDATA into rows.
    if (!rules.directoryAsLoaded) dir->length[TID_SYSDATA] = BT_LEN_SYSDATA;
    int32_t code = rdx::Statement("INSERT INTO TABCON (ROWNO, RECORD) VALUES (?, ?)")
                       .bindInt32(1, 1)
                       .bindBlob(2, dir, BT_LEN_DIRECTORY)
                       .execute();
    if (!stored(code)) return save.insertFailed("TABCON", code, 1);
    if (uint16_t r = save.tables(); r != BT_OK) return r;
    if (uint16_t r = save.route(); r != BT_OK) return r;
    uint16_t result = BT_OK;
    RCODES warning{};
    for (const Purpose& p : kSavePurposes) {
        uint16_t r = save.purpose(p, rules);
        if (r > BT_WARNING) return r;
        if (r == BT_WARNING) {
            result = BT_WARNING;
            // Later purposes use the same *rc, so the details of a warning are kept aside and put
            // back at the end; with several warnings the last one is reported.
            warning = *rc;
        }
    }
    if (result == BT_WARNING) *rc = warning;
    return result;
}

// Returns the first match as a pointer into the image, not a copy, or null when no record has this
// purpose. The pointer is good only as long as the image stays in place.
const BTProductRec* findProduct(const Layout& layout, const char* purpose) {
    uint16_t stored = directoryOf(layout)->count[TID_PRODUCTS];  // a copy: the packed field is unaligned
    // The limit keeps the search within BT_MAX_PRODUCTS records even if the directory states more.
    uint16_t count = std::min<uint16_t>(stored, BT_MAX_PRODUCTS);
    const auto* products = reinterpret_cast<const BTProductRec*>(layout.toc + layout.products);
    for (uint16_t i = 0; i < count; ++i)
        if (fieldText(products[i].purposeName, sizeof products[i].purposeName) == purpose) return &products[i];
    return nullptr;
}

// Sorts the records in place and leaves the count alone; records with equal names keep their order
// because the sort is stable.
void sortNames(const Layout& layout) {
    uint16_t stored = directoryOf(layout)->count[TID_NAMES];
    uint16_t count = std::min<uint16_t>(stored, BT_MAX_NAMES);
    auto* names = reinterpret_cast<BTNameRec*>(layout.toc + layout.names);
    std::stable_sort(names, names + count, [](const BTNameRec& a, const BTNameRec& b) {
        // The comparison is bounded by the field size, since a name may fill its field without a
        // NUL.
        return std::strncmp(a.name, b.name, sizeof a.name) < 0;
    });
}

}  // namespace btimage
