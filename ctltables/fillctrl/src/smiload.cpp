// The fill's own copy of the control table load from image files and of the
// save into the control database. It works on a private segment named after the
// program, laid out without the live segment's reserved bytes after the table of
// contents, and differs from the library's load and save where the fill needs
// it: paths of up to 256 bytes, short purpose table files accepted, a purpose
// without a product record taken as a warning, and every save failure traced.
// Every count is checked against the room of its area before a byte is copied.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctltabls/btimage.h"
#include "ctltabls/btrecords.h"
#include "daemnapi/apierror.h"
#include "fill.h"
#include "osfacet/kernelobj.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace fill {

namespace {

#pragma pack(push, 1)
// The private segment: a header the fill never writes, the table of contents
// (offsets from its start), then the tables with the room the live segment gives
// them.
struct FillSegment {
    char header[20];
    BTTocEntry toc[BT_TOC_ENTRIES];
    BTDirectory directory;
    BTProductRec products[BT_MAX_PRODUCTS];
    BTSysData sysdata;
    BTNameRec names[BT_MAX_NAMES];
    BTWsRec wstab;
    BTRouteRec route[BT_MAX_ROUTE];  // MENU shares this offset
    unsigned char purposes[BT_ROOM_PURPOSES];
};
#pragma pack(pop)

constexpr uint32_t kSegmentSize = 893296;
static_assert(sizeof(FillSegment) == kSegmentSize);

// Offsets of the tables from the table of contents.
constexpr int32_t tocOffset(std::size_t segmentOffset) { return static_cast<int32_t>(segmentOffset - 20); }
constexpr int32_t kOffDirectory = tocOffset(offsetof(FillSegment, directory));
constexpr int32_t kOffProducts = tocOffset(offsetof(FillSegment, products));
constexpr int32_t kOffSysdata = tocOffset(offsetof(FillSegment, sysdata));
constexpr int32_t kOffNames = tocOffset(offsetof(FillSegment, names));
constexpr int32_t kOffWstab = tocOffset(offsetof(FillSegment, wstab));
constexpr int32_t kOffRoute = tocOffset(offsetof(FillSegment, route));
constexpr int32_t kOffPurposes = tocOffset(offsetof(FillSegment, purposes));
static_assert(kOffDirectory == 104 && kOffProducts == 419 && kOffSysdata == 25019 && kOffNames == 26579 &&
              kOffWstab == 180179 && kOffRoute == 180296 && kOffPurposes == 856796);
constexpr int32_t kTocSpan = static_cast<int32_t>(kSegmentSize) - 20;

struct Purpose {
    uint16_t table;
    const char* purpose;
    const char* dbTable;
};
const Purpose kLoadPurposes[] = {
    {TID_ZBASE, BT_PURPOSE_ZBASE, "ZBASE"},       {TID_SMSGPROC, BT_PURPOSE_SMSGPROC, "SMSGPROC"},
    {TID_TMSGPROC, BT_PURPOSE_TMSGPROC, "TMSGPROC"}, {TID_ZLINK, BT_PURPOSE_ZLINK, "ZLINK"},
    {TID_SLINK, BT_PURPOSE_SLINK, "SLINK"},       {TID_TLINK, BT_PURPOSE_TLINK, "TLINK"},
};
const Purpose kSavePurposes[] = {
    {TID_ZBASE, BT_PURPOSE_ZBASE, "ZBASE"},       {TID_SMSGPROC, BT_PURPOSE_SMSGPROC, "SMSGPROC"},
    {TID_TMSGPROC, BT_PURPOSE_TMSGPROC, "TMSGPROC"}, {TID_SLINK, BT_PURPOSE_SLINK, "SLINK"},
    {TID_TLINK, BT_PURPOSE_TLINK, "TLINK"},       {TID_ZLINK, BT_PURPOSE_ZLINK, "ZLINK"},
};

void setRc(RCODES* rc, int code, int d1 = 0, int d2 = 0, int d3 = 0, int d4 = 0, int d5 = 0) {
    *rc = RCODES{static_cast<int16_t>(code), static_cast<int16_t>(d1), static_cast<int16_t>(d2),
                 static_cast<int16_t>(d3), static_cast<int16_t>(d4), static_cast<int16_t>(d5)};
}

void traceRc(int level, const char* function, uint16_t result, const RCODES& rc, const char* step, const char* file,
             int line) {
    trace(level, function, result, rc.code, file, line, "Debug Data: fkt=%s, rc=%d 1=%d 2=%d 3=%d 4=%d 5=%d", step,
          rc.code, rc.detail1, rc.detail2, rc.detail3, rc.detail4, rc.detail5);
}
#define FILL_TRACE_RC(level, function, result, rc, step) traceRc((level), (function), (result), (rc), (step), __FILE__, __LINE__)

// Opens prefix + name for reading (see btimage::resolve for the name): the
// descriptor, or -1 (also for a name that does not fit the fill's 256 bytes, or
// that is no regular file).
int openImage(const std::string& prefix, const std::string& name) {
    std::string path;
    if (!buildPath(prefix, name, &path)) return -1;
    return btimage::open(btimage::resolve(path));
}

long readUpTo(int fd, void* buffer, size_t size) { return btimage::read(fd, buffer, size); }

std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// The PRODUCTS record of purpose, or null.
const BTProductRec* findProduct(const FillSegment& seg, const char* purpose) {
    uint16_t stored = seg.directory.count[TID_PRODUCTS];  // a copy: the packed field is unaligned
    uint16_t count = std::min<uint16_t>(stored, BT_MAX_PRODUCTS);
    for (uint16_t i = 0; i < count; ++i)
        if (fieldText(seg.products[i].purposeName, sizeof seg.products[i].purposeName) == purpose)
            return &seg.products[i];
    return nullptr;
}

void writeToc(FillSegment& seg, int position, int32_t id, int32_t offset) {
    seg.toc[position].id = id;
    seg.toc[position].offset = offset;
}

struct TableFile {
    uint16_t table;
    int32_t offset;
    uint32_t room;
    uint32_t length;
};
const TableFile kTables[] = {
    {TID_PRODUCTS, kOffProducts, BT_ROOM_PRODUCTS, BT_LEN_PRODUCTS},
    {TID_SYSDATA, kOffSysdata, BT_ROOM_SYSDATA, BT_LEN_SYSDATA},
    {TID_NAMES, kOffNames, BT_ROOM_NAMES, BT_LEN_NAMES},
    {TID_WSTAB, kOffWstab, BT_ROOM_WSTAB, BT_LEN_WSTAB},
    {TID_ROUTE, kOffRoute, BT_ROOM_ROUTE, BT_LEN_ROUTE},
};

// The address of an offset counted from the table of contents.
unsigned char* atToc(FillSegment& seg, int32_t offset) {
    return reinterpret_cast<unsigned char*>(&seg) + offsetof(FillSegment, toc) + offset;
}

// The load of the image files into the segment: 0; 4 when purposes had no
// product record (their tables stay empty); 8 for a file that cannot be opened
// or read, or that holds fewer bytes than the directory gives its table (607,
// 621, 622, not traced); 12 for tables beyond their room (619). *file names
// the image file of a failure.
uint16_t loadImages(const std::string& prefix, FillSegment& seg, RCODES* rc, std::string* file) {
    const char* const function = "BTLoadSMIFile";
    setRc(rc, 0);
    writeToc(seg, 0, TID_DIRECTORY, kOffDirectory);
    writeToc(seg, 1, TID_PRODUCTS, kOffProducts);
    writeToc(seg, 2, TID_SYSDATA, kOffSysdata);
    writeToc(seg, 3, TID_NAMES, kOffNames);
    writeToc(seg, 4, TID_WSTAB, kOffWstab);
    writeToc(seg, 5, TID_MENU, kOffRoute);
    writeToc(seg, 6, TID_ROUTE, kOffRoute);

    *file = prefix + BT_DIRECTORY_FILE;
    int fd = openImage(prefix, BT_DIRECTORY_FILE);
    if (fd < 0) {
        setRc(rc, BT_ERR_CONTROL_OPEN_FAIL, 0, 0, 0, 0, 8);
        return BT_ERROR;
    }
    BTDirectory dir = seg.directory;
    long got = readUpTo(fd, &dir, sizeof dir);
    close(fd);
    if (got < static_cast<long>(BT_LEN_DIRECTORY)) {
        setRc(rc, BT_ERR_IMAGE_READ_FAIL, BT_LEN_DIRECTORY, static_cast<int>(got), TID_DIRECTORY, 0, 8);
        return BT_ERROR;
    }
    for (const TableFile& t : kTables) {
        uint32_t count = dir.count[t.table];
        uint32_t length = dir.length[t.table];
        if (count * length > t.room || length > t.length) {
            setRc(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, t.table, static_cast<int>(count), static_cast<int>(length), 0, 8);
            FILL_TRACE_RC(1, function, BT_SEVERE, *rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
            return BT_SEVERE;
        }
    }
    seg.directory = dir;

    for (const TableFile& t : kTables) {
        std::string name = fieldText(seg.directory.fileName[t.table - 1], sizeof seg.directory.fileName[0]);
        *file = prefix + name;
        fd = openImage(prefix, name);
        if (fd < 0) {
            setRc(rc, BT_ERR_IMAGE_OPEN_FAIL, t.table, 0, 0, 0, 8);
            return BT_ERROR;
        }
        got = readUpTo(fd, atToc(seg, t.offset), t.room);
        close(fd);
        // A file cut short would leave zero records behind its end.
        if (got < static_cast<long>(seg.directory.count[t.table] * seg.directory.length[t.table])) {
            setRc(rc, BT_ERR_IMAGE_READ_FAIL, static_cast<int>(t.room), t.table, 0, 0, 8);
            return BT_ERROR;
        }
        if (t.table == TID_WSTAB) seg.directory.count[TID_MENU] = 0;
    }

    // The purpose tables lie back to back in their shared area, each as large
    // as its product record says.
    uint16_t result = BT_OK;
    int32_t running = kOffPurposes;
    for (const Purpose& p : kLoadPurposes) {
        const BTProductRec* product = findProduct(seg, p.purpose);
        writeToc(seg, p.table, p.table, running);
        if (!product) {
            // Without its product the purpose has no records; the others still load.
            setRc(rc, BT_ERR_RECORD_NOT_FOUND, p.table, 0, 0, 0, 7);
            FILL_TRACE_RC(2, function, BT_WARNING, *rc, "BTAccess()");
            result = BT_WARNING;
            continue;
        }
        int32_t bytes = static_cast<int32_t>(product->count) * static_cast<int32_t>(BT_LEN_PURPOSE);
        if (running + bytes > kTocSpan) {
            setRc(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, p.table, product->count, 0, 0, 7);
            FILL_TRACE_RC(1, function, BT_SEVERE, *rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
            return BT_SEVERE;
        }
        int32_t start = running;
        running += bytes;
        std::string name = fieldText(product->tableName, sizeof product->tableName);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        *file = prefix + name + ".smi";
        fd = openImage(prefix, name + ".smi");
        if (fd < 0) {
            setRc(rc, BT_ERR_IMAGE_OPEN_FAIL, p.table, running, 0, 0, 7);
            return BT_ERROR;
        }
        got = bytes ? readUpTo(fd, atToc(seg, start), static_cast<size_t>(bytes)) : 0;
        close(fd);
        if (got < 0) {
            setRc(rc, BT_ERR_IMAGE_READ_FAIL, p.table, 0, running, 0, 7);
            return BT_ERROR;
        }
    }
    file->clear();
    return result;
}

// --- The save ---------------------------------------------------------------

const char* const kSave = "BTSaveSMI";

uint16_t deleteAll(const char* table, RCODES* rc) {
    int32_t code = btimage::deleteRows(table);
    if (btimage::stored(code)) return BT_OK;
    setRc(rc, BT_ERR_DB_DELETE, code);
    FILL_TRACE_RC(1, kSave, BT_SEVERE, *rc, (std::string("delete from ") + table).c_str());
    return BT_SEVERE;
}

uint16_t insertFailed(const char* table, int32_t code, uint32_t row, RCODES* rc) {
    setRc(rc, BT_ERR_DB_INSERT, code, static_cast<int>(row));
    FILL_TRACE_RC(1, kSave, BT_SEVERE, *rc, (std::string("insert into ") + table).c_str());
    return BT_SEVERE;
}

uint16_t refuseRoom(uint16_t table, uint32_t count, RCODES* rc) {
    setRc(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, table, static_cast<int>(count));
    FILL_TRACE_RC(1, kSave, BT_SEVERE, *rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
    return BT_SEVERE;
}

uint16_t insertRecords(const char* table, const unsigned char* first, uint32_t count, uint32_t length, RCODES* rc) {
    uint32_t row = 0;
    int32_t code = btimage::insertRecords(table, first, count, length, &row);
    if (!btimage::stored(code)) return insertFailed(table, code, row, rc);
    return BT_OK;
}

// Names in text order of their name field, equal names keeping their order.
void sortNames(FillSegment& seg) {
    uint16_t stored = seg.directory.count[TID_NAMES];  // a copy: the packed field is unaligned
    uint16_t count = std::min<uint16_t>(stored, BT_MAX_NAMES);
    std::stable_sort(seg.names, seg.names + count, [](const BTNameRec& a, const BTNameRec& b) {
        return std::strncmp(a.name, b.name, sizeof a.name) < 0;
    });
}

uint16_t saveRoute(FillSegment& seg, RCODES* rc) {
    if (uint16_t r = deleteAll("ROUTE", rc); r != BT_OK) return r;
    const auto* first = reinterpret_cast<const unsigned char*>(seg.route);
    long n = btimage::routeHeaderCount(first) + 1;
    if (n < 1 || n > static_cast<long>(BT_MAX_ROUTE)) return refuseRoom(TID_ROUTE, static_cast<uint32_t>(n), rc);
    uint32_t row = 0;
    int32_t code = btimage::insertRoute(first, n, &row);
    if (!btimage::stored(code)) return insertFailed("ROUTE", code, row, rc);
    return BT_OK;
}

// One purpose table; 4 (table left empty) when its purpose has no product record.
uint16_t savePurpose(FillSegment& seg, const Purpose& p, RCODES* rc) {
    if (uint16_t r = deleteAll(p.dbTable, rc); r != BT_OK) return r;
    const BTProductRec* product = findProduct(seg, p.purpose);
    if (!product) {
        setRc(rc, BT_ERR_RECORD_NOT_FOUND, p.table);
        FILL_TRACE_RC(2, kSave, BT_WARNING, *rc, "BTAccess()");
        return BT_WARNING;
    }
    int32_t offset = seg.toc[p.table].offset;
    int64_t end = static_cast<int64_t>(offset) + static_cast<int64_t>(product->count) * BT_LEN_PURPOSE;
    if (offset < kOffPurposes || end > kTocSpan) return refuseRoom(p.table, product->count, rc);
    uint32_t row = 0;
    int32_t code = btimage::insertPurpose(p.dbTable, atToc(seg, offset), product->count, &row);
    if (!btimage::stored(code)) return insertFailed(p.dbTable, code, row, rc);
    return BT_OK;
}

// The save on the current connection: 0, 4 when purposes had no product record,
// or 12.
uint16_t saveTables(FillSegment& seg, RCODES* rc) {
    setRc(rc, 0);
    sortNames(seg);
    if (uint16_t r = deleteAll("TABCON", rc); r != BT_OK) return r;
    // The directory goes as it was loaded (its SYSDATA record length included).
    int32_t code = rdx::Statement("INSERT INTO TABCON (ROWNO, RECORD) VALUES (?, ?)")
                       .bindInt32(1, 1)
                       .bindBlob(2, &seg.directory, BT_LEN_DIRECTORY)
                       .execute();
    if (!btimage::stored(code)) return insertFailed("TABCON", code, 1, rc);

    struct Saved {
        uint16_t table;
        const char* name;
        const void* first;
        uint32_t room;
        uint32_t length;
    };
    const Saved saved[] = {
        {TID_PRODUCTS, "PRODUCTS", seg.products, BT_ROOM_PRODUCTS, BT_LEN_PRODUCTS},
        {TID_SYSDATA, "SYSDATA", &seg.sysdata, BT_ROOM_SYSDATA, BT_LEN_SYSDATA},
        {TID_WSTAB, "WSTAB", &seg.wstab, BT_ROOM_WSTAB, BT_LEN_WSTAB},
        {TID_NAMES, "NAMES", seg.names, BT_ROOM_NAMES, BT_LEN_NAMES},
        {TID_MENU, "MENU", seg.route, BT_ROOM_ROUTE, BT_LEN_MENU},
    };
    for (const Saved& t : saved) {
        if (uint16_t r = deleteAll(t.name, rc); r != BT_OK) return r;
        uint32_t count = seg.directory.count[t.table];
        if (static_cast<uint64_t>(count) * t.length > t.room) return refuseRoom(t.table, count, rc);
        uint16_t r = insertRecords(t.name, static_cast<const unsigned char*>(t.first), count, t.length, rc);
        if (r != BT_OK) return r;
    }
    if (uint16_t r = saveRoute(seg, rc); r != BT_OK) return r;
    uint16_t result = BT_OK;
    RCODES warning{};
    for (const Purpose& p : kSavePurposes) {
        uint16_t r = savePurpose(seg, p, rc);
        if (r > BT_WARNING) return r;
        if (r == BT_WARNING) {
            result = BT_WARNING;
            warning = *rc;
        }
    }
    if (result == BT_WARNING) *rc = warning;
    return result;
}

// The private segment, created for this run only; 12 when it exists already
// (another fill runs) or cannot be made.
uint16_t createSegment(QRXOSNamedSharedMemory& shm, FillSegment** seg) {
    qrxdapi_reason = 0;
    void* address = shm.create(kProgramName, kSegmentSize);
    if (!address) {
        long reason = shm.getLastError();
        if (reason == 503)
            FILL_TRACE(1, "BTLoadSMI", 12, static_cast<int>(reason), "Warning: SharedMem(%s) already exists, rc=%d, rs=%d\n",
                       kProgramName, 12, static_cast<int>(reason));
        else
            FILL_TRACE(1, "BTLoadSMI", 12, static_cast<int>(reason), "Error: OsAllocNamedSharedMem(%s), rc = %d, rs = %d\n",
                       kProgramName, 12, static_cast<int>(reason));
        return BT_SEVERE;
    }
    *seg = static_cast<FillSegment*>(address);
    return BT_OK;
}

}  // namespace

bool loadAndSaveControlTables(const std::string& prefix) {
    QRXOSNamedSharedMemory shm;
    FillSegment* seg = nullptr;
    RCODES rc{};
    std::string file;
    uint16_t r = createSegment(shm, &seg);
    if (r != BT_OK) {
        if (logFile) {
            std::fprintf(logFile, "\nCan't attach shared memory for BTLoadSMI(), rc=%d\n", r);
            std::fflush(logFile);
        } else {
            std::printf("\nCan't attach shared memory for BTLoadSMI(), rc=%d\n", r);
        }
    } else {
        if (logFile) {
            std::fprintf(logFile, "\nShared memory for BTLoadSMI() succ. attached\n");
            std::fflush(logFile);
        }
        r = loadImages(prefix, *seg, &rc, &file);
    }
    if (r > BT_WARNING) {
        std::printf("\nAn error occured while loading SMI files, rc=%d ", r);
        if (!file.empty()) std::printf("\nImage file = %s", file.c_str());
        return false;
    }
    r = saveTables(*seg, &rc);
    if (r > BT_WARNING) {
        std::printf("\nAn error occured inside fnc. BTSaveSMI, rc=%d ", r);
        return false;
    }
    shm.close();
    return true;
}

}  // namespace fill
