// Moving the control tables between the control database QRXCNTRL and the
// segment: the load (own connection, every table by cursor, then the stamp), the
// save (the caller's connection and unit of work, delete and re-insert per table,
// shared with the installation fill: btimage.h) and the end of the daemon's registration of the segment. Every row is checked
// against the room of its table before a byte is copied, so that no database
// content can write past an area or the segment.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "btinternal.h"
#include "ctltabls/btimage.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "osfacet/osutil.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

const char* const kDatabase = "QRXCNTRL";

constexpr uint32_t kTocSpan = BT_SEGMENT_SIZE - BT_TOC_OFFSET;

// Layout value of datetime: no date, the time as hh:mm:ss.
constexpr long kStampLayout = 512;

#define SQL_FAIL(function, result, rc, step) \
    btTraceFailure(BT_TRC_ERROR, BT_MODULE_SQL, (function), (result), (rc), __FILE__, __LINE__, (step))

// A table of the segment as the database holds it: one record per row.
struct SqlTable {
    uint16_t table;
    const char* name;  // the database table; only these constants name tables in SQL
    uint32_t offset;   // where its rows go, from the table of contents
    uint32_t room;
    uint32_t length;
};

// The load's order. MENU has no area of its own: its rows land in ROUTE's area,
// where the ROUTE rows that follow overwrite them.
constexpr SqlTable kLoadTables[] = {
    {TID_PRODUCTS, "PRODUCTS", BT_OFF_PRODUCTS, BT_ROOM_PRODUCTS, BT_LEN_PRODUCTS},
    {TID_SYSDATA, "SYSDATA", BT_OFF_SYSDATA, BT_ROOM_SYSDATA, BT_LEN_SYSDATA},
    {TID_NAMES, "NAMES", BT_OFF_NAMES, BT_ROOM_NAMES, BT_LEN_NAMES},
    {TID_WSTAB, "WSTAB", BT_OFF_WSTAB, BT_ROOM_WSTAB, BT_LEN_WSTAB},
    {TID_MENU, "MENU", BT_OFF_ROUTE, BT_ROOM_ROUTE, BT_LEN_MENU},
    {TID_ROUTE, "ROUTE", BT_OFF_ROUTE, BT_ROOM_ROUTE, BT_LEN_ROUTE},
};

struct PurposeTable {
    uint16_t table;
    const char* name;
};

constexpr PurposeTable kLoadPurposes[] = {
    {TID_ZBASE, "ZBASE"}, {TID_SMSGPROC, "SMSGPROC"}, {TID_TMSGPROC, "TMSGPROC"},
    {TID_ZLINK, "ZLINK"}, {TID_SLINK, "SLINK"},       {TID_TLINK, "TLINK"},
};

void writeToc(int position, int32_t id, int32_t offset) {
    unsigned char* entry = btState().toc + 8 * position;
    std::memcpy(entry, &id, 4);
    std::memcpy(entry + 4, &offset, 4);
}

// The connection of the load: a database left in need of a restart after an
// abnormal end is restarted once, and the restart's code is the connect's.
int32_t start_using_db() {
    int32_t code = rdx::connect(kDatabase);
    if (code == RDX_SQL_RESTART_NEEDED) code = rdx::restartDatabase(kDatabase);
    return code;
}

void stop_using_db() { rdx::disconnect(kDatabase); }

// An inner library call failed: its result is the call's, and the code word
// says which result it was; the details stay as the inner call left them.
uint16_t passOn(const char* function, uint16_t result, RCODES* rc, const char* step) {
    rc->code = static_cast<int16_t>(result);
    SQL_FAIL(function, result, rc, step);
    return result;
}

uint16_t refuseRoom(const char* function, RCODES* rc, uint16_t table, uint32_t row, uint32_t limit) {
    btSet(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, table, static_cast<int>(row), static_cast<int>(limit));
    SQL_FAIL(function, BT_SEVERE, rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
    return BT_SEVERE;
}

// Fetches the rows of one table, in the order the save wrote them, into
// consecutive records of length bytes from area. A row is refused (619) when it
// would end beyond room bytes or is longer than its record.
uint16_t fetchTable(rdx::Connection conn, const char* name, const std::string& sql, uint16_t table,
                    unsigned char* area, uint32_t length, uint32_t room, RCODES* rc) {
    const char* const function = "BTLoadSMI";
    rdx::Statement cursor(conn, sql);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) {
        btSet(rc, BT_ERR_DB_OPEN, code);
        SQL_FAIL(function, BT_SEVERE, rc, (std::string("open cursor ") + name).c_str());
        return BT_SEVERE;
    }
    uint32_t row = 0;
    while (true) {
        code = cursor.fetch();
        if (code == RDX_SQL_NOT_FOUND) break;
        if (code != RDX_SQL_OK) {
            cursor.close();
            btSet(rc, BT_ERR_DB_FETCH, code, static_cast<int>(row + 1));
            SQL_FAIL(function, BT_SEVERE, rc, (std::string("fetch cursor ") + name).c_str());
            return BT_SEVERE;
        }
        ++row;
        if (static_cast<uint64_t>(row) * length > room) {
            cursor.close();
            return refuseRoom(function, rc, table, row, room / length);
        }
        std::size_t got = 0;
        code = cursor.columnBlob(1, area + static_cast<size_t>(row - 1) * length, length, &got);
        if (code == RDX_SQL_VALUE_TOO_LONG) {
            cursor.close();
            return refuseRoom(function, rc, table, row, room / length);
        }
        if (code != RDX_SQL_OK) {
            cursor.close();
            btSet(rc, BT_ERR_DB_FETCH, code, static_cast<int>(row));
            SQL_FAIL(function, BT_SEVERE, rc, (std::string("fetch cursor ") + name).c_str());
            return BT_SEVERE;
        }
    }
    code = cursor.close();
    if (code != RDX_SQL_OK && code != RDX_SQL_CURSOR_NOT_OPEN) {
        btSet(rc, BT_ERR_DB_CLOSE, code);
        SQL_FAIL(function, BT_SEVERE, rc, (std::string("close cursor ") + name).c_str());
        return BT_SEVERE;
    }
    return BT_OK;
}

// The tables after the connect and the attach; 0 or the failing result.
uint16_t loadTables(rdx::Connection conn, RCODES* rc) {
    const char* const function = "BTLoadSMI";
    BTState& s = btState();
    writeToc(0, TID_DIRECTORY, BT_OFF_DIRECTORY);
    writeToc(1, TID_PRODUCTS, BT_OFF_PRODUCTS);
    writeToc(2, TID_SYSDATA, BT_OFF_SYSDATA);
    writeToc(3, TID_NAMES, BT_OFF_NAMES);
    writeToc(4, TID_WSTAB, BT_OFF_WSTAB);
    writeToc(5, TID_MENU, BT_OFF_MENU);
    writeToc(6, TID_ROUTE, BT_OFF_ROUTE);
    s.directory = reinterpret_cast<BTDirectory*>(s.toc + BT_OFF_DIRECTORY);

    // A TABCON without a row is not refused; the directory then stays as it was.
    rdx::Statement select(conn, "SELECT RECORD FROM TABCON ORDER BY ROWNO");
    int32_t code = select.selectRow();
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) {
        btSet(rc, BT_ERR_DB_SELECT, code);
        SQL_FAIL(function, BT_SEVERE, rc, "select from TABCON");
        return BT_SEVERE;
    }
    if (code == RDX_SQL_OK) {
        std::string bytes;
        code = select.columnBlob(1, &bytes);
        if (code != RDX_SQL_OK) {
            btSet(rc, BT_ERR_DB_SELECT, code);
            SQL_FAIL(function, BT_SEVERE, rc, "select from TABCON");
            return BT_SEVERE;
        }
        std::memcpy(s.directory, bytes.data(), std::min<size_t>(bytes.size(), BT_LEN_DIRECTORY));
    }

    for (const SqlTable& t : kLoadTables) {
        std::string sql = std::string("SELECT RECORD FROM ") + t.name + " ORDER BY ROWNO";
        uint16_t r = fetchTable(conn, t.name, sql, t.table, s.toc + t.offset, t.length, t.room, rc);
        if (r != BT_OK) return r;
    }

    // The purpose tables lie back to back from the end of ROUTE's area, each as
    // large as its PRODUCTS record says; together they must end within the segment.
    uint32_t running = BT_OFF_PURPOSES;
    for (const PurposeTable& p : kLoadPurposes) {
        static BTProductRec product;
        uint16_t r = BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, btPurposeName(p.table), rc);
        if (r != BT_OK) return passOn(function, r, rc, "BTAccess()");
        uint32_t bytes = static_cast<uint32_t>(product.count) * BT_LEN_PURPOSE;
        if (running + bytes > kTocSpan) return refuseRoom(function, rc, p.table, product.count, 0);
        uint32_t start = running;
        writeToc(p.table, p.table, static_cast<int32_t>(start));
        running += bytes;
        std::string sql = std::string("SELECT RECORD FROM ") + p.name + " ORDER BY ROWNO";
        r = fetchTable(conn, p.name, sql, p.table, s.toc + start, BT_LEN_PURPOSE, bytes, rc);
        if (r != BT_OK) return r;
    }

    // The stamp last: readers take the segment from now on.
    char time[32] = "";
    datetime(time, kStampLayout);
    char stamp[20] = {};
    std::snprintf(stamp, sizeof stamp, "%s%.8s", BT_LOAD_STAMP, time);
    std::memcpy(s.segment, stamp, sizeof stamp);
    return BT_OK;
}

}  // namespace

uint16_t BTLoadSMI(RCODES* rc) {
    const char* const function = "BTLoadSMI";
    btClear(rc);
    int32_t code = start_using_db();
    if (code != RDX_SQL_OK) {
        btSet(rc, code == RDX_SQL_MANAGER_NOT_STARTED ? BT_ERR_DB_NOT_STARTED : BT_ERR_DB_OPEN, code);
        SQL_FAIL(function, BT_SEVERE, rc, "start_using_db()");
        return BT_SEVERE;
    }
    rdx::Connection conn = rdx::connection(kDatabase);
    uint16_t r = AttachControlShrSeg(rc);
    if (r != BT_OK) {
        SQL_FAIL(function, BT_SEVERE, rc, "AttachControlShrSeg()");
        stop_using_db();
        return BT_SEVERE;
    }
    r = loadTables(conn, rc);
    stop_using_db();
    return r;
}

uint16_t BTSaveSMI(RCODES* rc) {
    const char* const function = "BTSaveSMI";
    btClear(rc);
    uint16_t r = BTSortNames(rc);
    if (r != BT_OK) return passOn(function, r, rc, "BTSortNames()");
    void* address = nullptr;
    r = BTGetTablePtr(TID_DIRECTORY, &address, rc);
    if (r != BT_OK) return passOn(function, r, rc, "BTGetTablePtr()");
    BTSegmentHost host(BT_MODULE_SQL, "", true);
    return btimage::saveTables(btSegmentLayout(), btLibraryRules, host, rc);
}

uint16_t BTFreeSMI(void) {
    const char* const function = "BTFreeSMI";
    BTState& s = btState();
    RCODES rc{};
    std::string name;
    long reason = 0;
    long r = btResolveName(s.alias, 0, &name, &reason);
    if (r != 0) {
        btSet(&rc, static_cast<int>(r), static_cast<int>(reason));
        SQL_FAIL(function, BT_ERROR, &rc, "QRXDGetName()");
        return BT_ERROR;
    }
    unsigned short cleared = QRXDClearResource(s.alias, btAppendix(s.alias).c_str());
    if (cleared != 0) {
        btSet(&rc, cleared, qrxdapi_reason);
        SQL_FAIL(function, BT_ERROR, &rc, s.alias);
        return BT_ERROR;
    }
    return BT_OK;
}
