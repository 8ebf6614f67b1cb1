// Loading the control tables of the calling process from a set of image files
// (".smi"): the directory record, then tables 1 to 4 and 6, then the six purpose
// tables. Every count is checked against the room of its area before a byte is
// copied, so that no image file can write past an area or the segment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "btinternal.h"
#include "ctltabls/btimage.h"
#include "ctltabls/ctltabls.h"

namespace {

const char* const kFunction = "BTLoadSMIFile";

// Room for the longest file name appended to the prefix: a 30-byte name field.
constexpr size_t kLongestName = 30;

constexpr uint32_t kTocSpan = BT_SEGMENT_SIZE - BT_TOC_OFFSET;

// The path of an image file: see btimage::resolve.
std::string imagePath(const std::string& prefix, const std::string& name) { return btimage::resolve(prefix + name); }

// Opens a regular file for reading; -1 when it cannot be opened or is no file.
int openImage(const std::string& path) {
    if (path.size() + 1 > PATH_MAX) return -1;
    return btimage::open(path);
}

long readImage(int fd, void* buffer, size_t size) { return btimage::read(fd, buffer, size); }

void writeToc(int position, int32_t id, int32_t offset) {
    unsigned char* entry = btState().toc + 8 * position;
    std::memcpy(entry, &id, 4);
    std::memcpy(entry + 4, &offset, 4);
}

uint16_t fail(RCODES* rc, const char* step, uint16_t result = BT_SEVERE) {
    BT_FAIL(result == BT_WARNING ? BT_TRC_WARNING : BT_TRC_ERROR, kFunction, result, rc, step);
    return result;
}

struct TableFile {
    uint16_t table;
    uint32_t offset;
    uint32_t room;
    uint32_t length;
};
constexpr TableFile kTables[] = {
    {TID_PRODUCTS, BT_OFF_PRODUCTS, BT_ROOM_PRODUCTS, BT_LEN_PRODUCTS},
    {TID_SYSDATA, BT_OFF_SYSDATA, BT_ROOM_SYSDATA, BT_LEN_SYSDATA},
    {TID_NAMES, BT_OFF_NAMES, BT_ROOM_NAMES, BT_LEN_NAMES},
    {TID_WSTAB, BT_OFF_WSTAB, BT_ROOM_WSTAB, BT_LEN_WSTAB},
    {TID_ROUTE, BT_OFF_ROUTE, BT_ROOM_ROUTE, BT_LEN_ROUTE},
};

constexpr uint16_t kPurposeOrder[] = {TID_ZBASE, TID_SMSGPROC, TID_TMSGPROC, TID_ZLINK, TID_SLINK, TID_TLINK};

}  // namespace

uint16_t BTLoadSMIFile(const char* prefix, RCODES* rc) {
    btClear(rc);
    // Paths are built whole; a prefix that leaves no room for a file name is
    // refused before anything is opened or attached.
    size_t prefixLength = prefix ? strnlen(prefix, PATH_MAX) : 0;
    if (!prefix || prefixLength + kLongestName > PATH_MAX) {
        btSet(rc, BT_ERR_CONTROL_OPEN_FAIL, static_cast<int>(prefixLength), PATH_MAX - kLongestName, 0, 0, 8);
        return fail(rc, "BT_ERR_CONTROL_OPEN_FAIL");
    }
    std::string base(prefix, prefixLength);

    if (AttachControlShrSeg(rc) != BT_OK) return fail(rc, "AttachControlShrSeg()");
    BTState& s = btState();
    writeToc(0, TID_DIRECTORY, BT_OFF_DIRECTORY);
    writeToc(1, TID_PRODUCTS, BT_OFF_PRODUCTS);
    writeToc(2, TID_SYSDATA, BT_OFF_SYSDATA);
    writeToc(3, TID_NAMES, BT_OFF_NAMES);
    writeToc(4, TID_WSTAB, BT_OFF_WSTAB);
    writeToc(5, TID_MENU, BT_OFF_MENU);
    writeToc(6, TID_ROUTE, BT_OFF_ROUTE);
    s.directory = reinterpret_cast<BTDirectory*>(s.toc + BT_OFF_DIRECTORY);

    // The directory: a short file leaves the rest of the record as it was.
    int fd = openImage(imagePath(base, BT_DIRECTORY_FILE));
    if (fd < 0) {
        btSet(rc, BT_ERR_CONTROL_OPEN_FAIL, 0, 0, 0, 0, 8);
        return fail(rc, "BT_ERR_CONTROL_OPEN_FAIL");
    }
    BTDirectory dir;
    std::memcpy(&dir, s.directory, sizeof dir);
    long got = readImage(fd, &dir, sizeof dir);
    close(fd);
    if (got < 0) {
        btSet(rc, BT_ERR_IMAGE_READ_FAIL, BT_LEN_DIRECTORY, static_cast<int>(got), TID_DIRECTORY, 0, 8);
        return fail(rc, "read()");
    }
    // Every table must fit its area as the directory describes it, and each record
    // its record length, before the directory is taken.
    for (const TableFile& t : kTables) {
        uint32_t count = dir.count[t.table];
        uint32_t length = dir.length[t.table];
        if (count * length > t.room || length > t.length) {
            btSet(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, t.table, static_cast<int>(count), static_cast<int>(length), 0, 8);
            return fail(rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
        }
    }
    std::memcpy(s.directory, &dir, sizeof dir);

    for (const TableFile& t : kTables) {
        const char* field = s.directory->fileName[t.table - 1];
        std::string name(field, strnlen(field, sizeof s.directory->fileName[0]));
        fd = openImage(imagePath(base, name));
        if (fd < 0) {
            btSet(rc, BT_ERR_IMAGE_OPEN_FAIL, t.table, 0, 0, 0, 8);
            return fail(rc, "open()");
        }
        unsigned char* area = s.toc + t.offset;
        if (t.table == TID_SYSDATA) {
            static BTSysData sys;
            std::memcpy(&sys, area, sizeof sys);
            got = readImage(fd, &sys, t.room);
            if (got >= 0) std::memcpy(area, &sys, sizeof sys);
        } else {
            got = readImage(fd, area, t.room);
        }
        close(fd);
        if (got < 0) {
            btSet(rc, BT_ERR_IMAGE_READ_FAIL, static_cast<int>(t.room), t.table, 0, 0, 8);
            return fail(rc, "read()");
        }
        if (t.table == TID_WSTAB) s.directory->count[TID_MENU] = 0;
    }

    // Purpose tables lie back to back from the end of ROUTE's area; all of them
    // together must end within the segment.
    uint32_t running = BT_OFF_PURPOSES;
    for (uint16_t table : kPurposeOrder) {
        static BTProductRec product;
        uint16_t r = BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, btPurposeName(table), rc);
        if (r != BT_OK) return fail(rc, "BTAccess()", r);
        uint32_t bytes = static_cast<uint32_t>(product.count) * BT_LEN_PURPOSE;
        if (running + bytes > kTocSpan) {
            btSet(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, table, product.count, 0, 0, 7);
            return fail(rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
        }
        uint32_t start = running;
        writeToc(table, table, static_cast<int32_t>(start));
        running += bytes;
        // The file name part is lower-cased; the directory prefix is kept as given.
        std::string name(product.tableName, strnlen(product.tableName, sizeof product.tableName));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        fd = openImage(imagePath(base, name + ".smi"));
        if (fd < 0) {
            btSet(rc, BT_ERR_IMAGE_OPEN_FAIL, table, static_cast<int>(running), 0, 0, 7);
            return fail(rc, "fopen()");
        }
        got = bytes ? readImage(fd, s.toc + start, bytes) : 0;
        close(fd);
        if (got != static_cast<long>(bytes)) {
            btSet(rc, BT_ERR_IMAGE_READ_FAIL, table, 0, static_cast<int>(running), 0, 7);
            return fail(rc, "fread()");
        }
    }
    return BT_OK;
}
