// Record access of the control tables: table sizes, copying records out by number
// or key, writing, appending and removing records in place, sorting the names.
// Tables 1 to 5 take count and record length from the directory slots; the purpose
// tables 7 to 12 take their count from their PRODUCTS record and hold 730-byte
// records. No record is ever read or written beyond the end of the segment.
#include <cstring>
#include <vector>

#include "btinternal.h"
#include "ctltabls/ctltabls.h"

namespace {

// Bytes from the table of contents to the end of the segment.
constexpr uint32_t kTocSpan = BT_SEGMENT_SIZE - BT_TOC_OFFSET;

// Indexed by table id, so slot 0 is a filler. These are the bytes a table may grow into: NAMES has
// 153600 bytes, which is 1024 records of 150.
constexpr uint32_t kRoom[6] = {0, BT_ROOM_PRODUCTS, BT_ROOM_SYSDATA, BT_ROOM_NAMES, BT_ROOM_WSTAB, BT_ROOM_MENU};

// Copies bytewise because callers pass key addresses that need not be even.
uint16_t readU16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct PurposeEntry {
    uint16_t table;
    const char* name;
};
// Searched in both directions: btPurposeTable goes from name to id, btPurposeName from id to name.
constexpr PurposeEntry kPurposes[] = {
    {TID_ZBASE, BT_PURPOSE_ZBASE},       {TID_SMSGPROC, BT_PURPOSE_SMSGPROC}, {TID_TMSGPROC, BT_PURPOSE_TMSGPROC},
    {TID_ZLINK, BT_PURPOSE_ZLINK},       {TID_SLINK, BT_PURPOSE_SLINK},       {TID_TLINK, BT_PURPOSE_TLINK},
};

// Kinds that the keyed functions allow for a table.
bool kindAllowed(uint16_t table, uint16_t kind) {
    // Record numbers pass for whatever table id comes in, so callers must turn away ROUTE, the
    // directory and, for deletes, SYSDATA themselves.
    if (kind == BT_KEY_RECNO) return true;
    switch (table) {
        case TID_PRODUCTS: return kind == BT_KEY_TABLENAME || kind == BT_KEY_PURPOSE;
        case TID_NAMES: return kind == BT_KEY_NAME || kind == BT_KEY_NAME_PURPOSE;
        case TID_WSTAB: return kind == BT_KEY_WORKSTATION;
        case TID_MENU: return kind == BT_KEY_MENU;
        default: return table >= TID_ZBASE && table <= TID_TLINK && kind == BT_KEY_GROUP;
    }
}

// Finds the record of a view that a key selects. 0 with the record number, or the
// failure (615/616 for numbers, 614 for keys) with detail 5 = place.
uint16_t findRecord(const BTTableView& v, uint16_t kind, const void* key, uint32_t* found, RCODES* rc,
                    int place) {
    uint16_t count = *v.count;
    if (kind == BT_KEY_RECNO) {
        uint16_t r = key ? readU16(static_cast<const unsigned char*>(key)) : 0;
        if (r == 0) {
            btSet(rc, BT_ERR_ILLEGAL_RECORD_NUMBER, v.table, 0, count, r, place);
            return BT_ERROR;
        }
        // Two limits apply: the stored count, and what btRecord can place inside the segment. A
        // count that is too large therefore ends in 615 instead of a read past the end.
        if (r > count || !btRecord(v, r)) {
            btSet(rc, BT_ERR_NO_SUCH_RECORD, v.table, 0, count, r, place);
            return BT_ERROR;
        }
        *found = r;
        return BT_OK;
    }
    uint32_t offset, width;
    // The result of btKeyField is not looked at here, so the kind must already have passed
    // kindAllowed for this table; for an unknown kind offset and width would stay unset.
    btKeyField(kind, &offset, &width);
    // A null key searches as empty text and so selects the first record whose key field begins
    // with a NUL.
    const char* text = key ? static_cast<const char*>(key) : "";
    uint32_t n = btWalkCount(v);
    for (uint32_t i = 1; i <= n; ++i) {
        if (btKeyMatches(btRecord(v, i) + offset, width, text)) {
            *found = i;
            return BT_OK;
        }
    }
    btSet(rc, BT_ERR_RECORD_NOT_FOUND, v.table, kind, count, 0, place);
    return BT_WARNING;
}

// Only result 4 is traced as a warning; 8 and 12 both go out at the error level.
int traceLevel(uint16_t result) { return result == BT_WARNING ? BT_TRC_WARNING : BT_TRC_ERROR; }

const char* errorName(int code) {
    switch (code) {
        case BT_ERR_TABLE_NOT_FOUND: return "BT_ERR_TABLE_NOT_FOUND";
        case BT_ERR_ILLEGAL_TABLE_INDEX: return "BT_ERR_ILLEGAL_TABLE_INDEX";
        case BT_ERR_RECORD_NOT_FOUND: return "BT_ERR_RECORD_NOT_FOUND";
        case BT_ERR_NO_SUCH_RECORD: return "BT_ERR_NO_SUCH_RECORD";
        case BT_ERR_ILLEGAL_RECORD_NUMBER: return "BT_ERR_ILLEGAL_RECORD_NUMBER";
        case BT_ERR_TABLE_EXCEEDS_MEMORY: return "BT_ERR_TABLE_EXCEEDS_MEMORY";
        default: return "?";
    }
}

}  // namespace

// Needs an attached segment, since it reads through the table of contents address in the process
// state.
int32_t btTocOffset(int position) {
    int32_t offset;
    // Entries are 8 bytes, the id in the first four and the offset in the last four. Position 7 is
    // thus read from bytes 60 to 63.
    std::memcpy(&offset, btState().toc + 8 * position + 4, sizeof offset);
    return offset;
}

// The comparison is exact, including case. 0 stands for null or an unknown name and is no table
// id, so BTGetTablePtr refuses it if a caller passes it on.
uint16_t btPurposeTable(const char* purpose) {
    if (!purpose) return 0;
    for (const auto& p : kPurposes)
        if (std::strcmp(purpose, p.name) == 0) return p.table;
    return 0;
}

const char* btPurposeName(uint16_t table) {
    for (const auto& p : kPurposes)
        if (p.table == table) return p.name;
    return nullptr;
}

// Offsets and widths repeat the record layouts in btrecords.h and must change with them. For kind
// 0 or an unknown kind the outputs are left untouched.
bool btKeyField(uint16_t kind, uint32_t* offset, uint32_t* width) {
    switch (kind) {
        case BT_KEY_TABLENAME: *offset = 35, *width = 9; return true;
        case BT_KEY_PURPOSE: *offset = 2, *width = 33; return true;
        case BT_KEY_NAME: *offset = 2, *width = 9; return true;
        case BT_KEY_NAME_PURPOSE: *offset = 11, *width = 35; return true;
        case BT_KEY_WORKSTATION: *offset = 2, *width = 9; return true;
        case BT_KEY_MENU: *offset = 0, *width = 4; return true;
        case BT_KEY_GROUP: *offset = 2, *width = 35; return true;
        default: return false;
    }
}

// Compares whole texts and ignores what follows the NUL in the field. A field filled to its full
// width needs no NUL.
bool btKeyMatches(const unsigned char* field, uint32_t width, const char* key) {
    // Looking one character past the width exposes keys that are too long: a 10-character key
    // against a 9-byte field gives length 10, which no field length can equal, so it is not taken
    // for a match on its first 9 characters.
    size_t keyLength = strnlen(key, width + 1);
    size_t fieldLength = strnlen(reinterpret_cast<const char*>(field), width);
    return keyLength == fieldLength && std::memcmp(field, key, keyLength) == 0;
}

// Orders by unsigned byte value, so bytes from 0x80 up sort after ASCII whatever the signedness of
// char. Bytes behind a common NUL do not count.
int btTextCompare(const unsigned char* a, const unsigned char* b, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

// Numbers start at 1: NAMES record 3 lies 300 bytes after the first. Only the end of the segment
// is checked, not the count, which lets the append functions ask for the slot at count + 1.
unsigned char* btRecord(const BTTableView& v, uint32_t r) {
    if (r == 0 || r > v.fit) return nullptr;
    return v.first + static_cast<size_t>(r - 1) * v.length;
}

// Loops over records use this instead of the raw count, so that btRecord cannot return null inside
// them.
uint32_t btWalkCount(const BTTableView& v) {
    uint32_t count = *v.count;
    return count < v.fit ? count : v.fit;
}

// Builds the one description of a table that the access functions share. The count member points
// into the segment itself, so a store through it changes the table's size for every attached
// process. On failure step names the failing step for the caller's trace.
uint16_t btTableView(uint16_t table, BTTableView* v, RCODES* rc, const char** step) {
    void* address;
    uint16_t r = BTGetTablePtr(table, &address, rc);
    if (r != BT_OK) {
        *step = "BTGetTablePtr()";
        return r;
    }
    // The state is read only after BTGetTablePtr has succeeded, because that call attaches the
    // process on first use.
    BTState& s = btState();
    *v = BTTableView{};
    v->table = table;
    v->first = static_cast<unsigned char*>(address);
    if (table >= TID_PRODUCTS && table <= TID_MENU) {
        auto* dir = reinterpret_cast<unsigned char*>(s.directory);
        // The directory's count words lie at odd addresses, hence the BTU16 pointer. For NAMES the
        // word is at directory offset 273 + 6 = 279.
        v->count = reinterpret_cast<BTU16*>(dir + offsetof(BTDirectory, count) + 2 * table);
        v->length = s.directory->length[table];
        v->room = kRoom[table];
    } else if (table >= TID_ZBASE && table <= TID_TLINK) {
        // The record count of a purpose table is kept in its PRODUCTS record, so PRODUCTS is
        // viewed first. The recursion is one level deep, as PRODUCTS takes the branch above.
        BTTableView products;
        r = btTableView(TID_PRODUCTS, &products, rc, step);
        if (r != BT_OK) return r;
        const char* purpose = btPurposeName(table);
        uint32_t n = btWalkCount(products);
        unsigned char* product = nullptr;
        for (uint32_t i = 1; i <= n && !product; ++i)
            if (btKeyMatches(btRecord(products, i) + 2, 33, purpose)) product = btRecord(products, i);
        if (!product) {
            btSet(rc, BT_ERR_RECORD_NOT_FOUND, TID_PRODUCTS, BT_KEY_PURPOSE, *products.count, 0, 1);
            *step = "BTAccess()";
            // A purpose without a PRODUCTS record is a warning, not an error, and callers trace it
            // as such.
            return BT_WARNING;
        }
        v->count = reinterpret_cast<BTU16*>(product + offsetof(BTProductRec, count));
        v->length = BT_LEN_PURPOSE;
        // A purpose table may grow only into a gap before the next one.
        int32_t start = btTocOffset(table);
        int32_t end = table < TID_TLINK ? btTocOffset(table + 1) : static_cast<int32_t>(kTocSpan);
        // With tables lying back to back, three records give a room of 2190 bytes and a fourth,
        // needing 2920, is refused. A next table that starts at or before this one leaves no room
        // at all.
        v->room = end > start ? static_cast<uint32_t>(end - start) : 0;
    } else {
        // ROUTE and the directory end here: BTGetTablePtr knows their addresses, but they have no
        // view.
        btSet(rc, BT_ERR_TABLE_NOT_FOUND, table);
        *step = "BT_ERR_TABLE_NOT_FOUND";
        return BT_ERROR;
    }
    // The fit counts whole records up to the end of the segment and only bounds access; growth is
    // bounded by room. For NAMES it is (893296 - 26599) / 150 = 5777, far more than the 1024 the
    // area holds. A record length of 0 is kept out of the division.
    int64_t start = v->first - s.toc;
    if (start >= 0 && start <= kTocSpan && v->length > 0)
        v->fit = static_cast<uint32_t>((kTocSpan - start) / v->length);
    return BT_OK;
}

// Finds a purpose record by group name or number and copies it to out, which is written only on
// success. A static buffer holds the PRODUCTS record, so calls must not overlap.
uint16_t btPurposeFind(const char* purpose, uint16_t kind, const void* key, BTPurposeRec* out,
                       uint32_t* position, RCODES* rc, const char** step) {
    static BTProductRec product;
    uint16_t r = BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, purpose, rc);
    if (r != BT_OK) {
        *step = "BTAccess()";
        return r;
    }
    uint16_t table = btPurposeTable(purpose);
    void* address;
    r = BTGetTablePtr(table, &address, rc);
    if (r != BT_OK) {
        *step = "BTGetTablePtr()";
        return r;
    }
    BTTableView v;
    v.table = table;
    v.first = static_cast<unsigned char*>(address);
    // This count belongs to the local copy of the PRODUCTS record. The view serves for reading
    // only; a store through it would not reach the segment.
    v.count = reinterpret_cast<BTU16*>(&product.count);
    v.length = BT_LEN_PURPOSE;
    int64_t start = v.first - btState().toc;
    if (start >= 0 && start <= kTocSpan) v.fit = static_cast<uint32_t>((kTocSpan - start) / v.length);
    uint16_t count = product.count;
    uint32_t found = 0;
    // All 35 bytes are compared, unlike the text match of btKeyMatches: the key must be a full
    // 35-byte buffer, and differing bytes after the NUL make it a different name.
    if (kind == BT_KEY_GROUP) {
        uint32_t n = btWalkCount(v);
        for (uint32_t i = 1; i <= n && !found; ++i)
            if (key && std::memcmp(btRecord(v, i) + 2, key, 35) == 0) found = i;
        if (!found) {
            btSet(rc, BT_ERR_RECORD_NOT_FOUND, 0, 0, 0, 0, 3);
            *step = "BT_ERR_RECORD_NOT_FOUND";
            return BT_WARNING;
        }
    } else if (kind == BT_KEY_RECNO) {
        uint16_t number = key ? readU16(static_cast<const unsigned char*>(key)) : 0;
        if (number == 0) {
            btSet(rc, BT_ERR_ILLEGAL_RECORD_NUMBER, number, 0, count, 0, 3);
            *step = "BT_ERR_ILLEGAL_RECORD_NUMBER";
            return BT_ERROR;
        }
        if (number > count || !btRecord(v, number)) {
            btSet(rc, BT_ERR_NO_SUCH_RECORD, number, 0, count, 0, 3);
            *step = "BT_ERR_NO_SUCH_RECORD";
            return BT_ERROR;
        }
        found = number;
    } else {
        btSet(rc, BT_ERR_ILLEGAL_TABLE_INDEX, 0, kind, 0, 0, 3);
        *step = "BT_ERR_ILLEGAL_TABLE_INDEX";
        return BT_ERROR;
    }
    std::memcpy(out, btRecord(v, found), BT_LEN_PURPOSE);
    // Callers that need only the record pass null for the position, as BTAccessPurpose does.
    if (position) *position = found;
    return BT_OK;
}

uint16_t BTTableSize(uint16_t table, uint16_t* count, RCODES* rc) {
    btClear(rc);
    BTDirectory* dir;
    uint16_t r = btDirectory(&dir, rc);
    if (r != BT_OK) {
        BT_FAIL(BT_TRC_ERROR, "BTTableSize", r, rc, "GrabControlShrSeg()");
        return r;
    }
    // Goes by the id stored in each slot, while btTableView takes the slot at the table's number.
    // The first slot with the id wins.
    for (int slot = 1; slot <= 6; ++slot) {
        if (dir->id[slot] == table) {
            *count = dir->count[slot];
            return BT_OK;
        }
    }
    btSet(rc, BT_ERR_TABLE_NOT_FOUND, table, dir->count[0], 0, 0, 2);
    BT_FAIL(BT_TRC_ERROR, "BTTableSize", BT_ERROR, rc, "BT_ERR_TABLE_NOT_FOUND");
    return BT_ERROR;
}

uint16_t BTAccess(uint16_t table, void* buffer, uint16_t kind, const void* key, RCODES* rc) {
    void* address;
    uint16_t r = BTGetTablePtr(table, &address, rc);
    if (r != BT_OK) {
        BT_FAIL(BT_TRC_ERROR, "BTAccess", r, rc, "BTGetTablePtr()");
        return r;
    }
    BTDirectory* dir = btState().directory;
    if (table == TID_SYSDATA) {
        uint32_t length = dir->length[TID_SYSDATA];
        // Capped at the area's 1560 bytes, so a larger length in the directory does not copy NAMES
        // bytes into the caller's buffer. A shorter length leaves the rest of the buffer as it
        // was.
        std::memcpy(buffer, address, length < BT_ROOM_SYSDATA ? length : BT_ROOM_SYSDATA);
        return BT_OK;
    }
    // The two table ids are tested by name because kindAllowed accepts kind 0 for them. They give
    // 612, a kind that does not suit the table gives 613.
    if (table == TID_ROUTE || table == TID_DIRECTORY || !kindAllowed(table, kind)) {
        int code = (table == TID_ROUTE || table == TID_DIRECTORY) ? BT_ERR_TABLE_NOT_FOUND : BT_ERR_ILLEGAL_TABLE_INDEX;
        btSet(rc, code, table, kind, 0, 0, 1);
        BT_FAIL(BT_TRC_ERROR, "BTAccess", BT_ERROR, rc, errorName(code));
        return BT_ERROR;
    }
    BTTableView v;
    const char* step = "";
    r = btTableView(table, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTAccess", r, rc, step);
        return r;
    }
    uint32_t found;
    r = findRecord(v, kind, key, &found, rc, 1);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTAccess", r, rc, errorName(rc->code));
        return r;
    }
    // The length comes from the directory slot, or is 730 for a purpose table; the buffer must
    // hold that many bytes.
    std::memcpy(buffer, btRecord(v, found), v.length);
    return BT_OK;
}

uint16_t BTAccessPurpose(const char* purpose, void* buffer, uint16_t kind, const void* key, RCODES* rc) {
    btClear(rc);
    static BTPurposeRec record;
    const char* step = "";
    uint16_t r = btPurposeFind(purpose, kind, key, &record, nullptr, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTAccessPurpose", r, rc, step);
        return r;
    }
    std::memcpy(buffer, &record, BT_LEN_PURPOSE);
    return BT_OK;
}

uint16_t BTWrite(uint16_t table, const void* record, RCODES* rc) {
    btClear(rc);
    const auto* rec = static_cast<const unsigned char*>(record);
    if (table == TID_SYSDATA) {
        void* address;
        uint16_t r = BTGetTablePtr(TID_SYSDATA, &address, rc);
        if (r != BT_OK) {
            BT_FAIL(BT_TRC_ERROR, "BTWrite", r, rc, "BTGetTablePtr()");
            return r;
        }
        uint32_t length = btState().directory->length[TID_SYSDATA];
        std::memcpy(address, rec, length < BT_ROOM_SYSDATA ? length : BT_ROOM_SYSDATA);
        return BT_OK;
    }
    uint32_t keyOffset, keyLength;
    // PRODUCTS is keyed by purpose name here, not by table name. Purpose tables are refused; they
    // grow through BTAddEntry.
    switch (table) {
        case TID_PRODUCTS: keyOffset = 2, keyLength = 33; break;
        case TID_NAMES: keyOffset = 2, keyLength = 9; break;
        case TID_WSTAB: keyOffset = 2, keyLength = 9; break;
        case TID_MENU: keyOffset = 0, keyLength = 4; break;
        default:
            btSet(rc, BT_ERR_TABLE_NOT_FOUND, table, 0, 0, 0, 5);
            BT_FAIL(BT_TRC_ERROR, "BTWrite", BT_ERROR, rc, "BT_ERR_TABLE_NOT_FOUND");
            return BT_ERROR;
    }
    BTTableView v;
    const char* step = "";
    uint16_t r = btTableView(table, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTWrite", r, rc, step);
        return r;
    }
    uint32_t n = btWalkCount(v);
    for (uint32_t i = 1; i <= n; ++i) {
        unsigned char* p = btRecord(v, i);
        if (p[0] == 1) continue;  // marked entries take no part in the key search
        // The key field is compared over its full width, including bytes after the NUL. A record
        // whose name is padded differently does not replace the existing one but is appended as a
        // second entry.
        if (std::memcmp(p + keyOffset, rec + keyOffset, keyLength) == 0) {
            std::memcpy(p, rec, v.length);
            return BT_OK;
        }
    }
    uint32_t count = *v.count;
    // For NAMES with 1024 records, 1025 * 150 = 153750 exceeds 153600 and the record is refused
    // with result 4. The table stays unchanged.
    if ((count + 1) * v.length > v.room || !btRecord(v, count + 1)) {
        btSet(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, 0, 0, 0, 0, 5);
        BT_FAIL(BT_TRC_WARNING, "BTWrite", BT_WARNING, rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
        return BT_WARNING;
    }
    // The record is copied first and the count raised after it, so the count does not take in a
    // slot that is still unfilled.
    std::memcpy(btRecord(v, count + 1), rec, v.length);
    *v.count = static_cast<uint16_t>(count + 1);
    return BT_OK;
}

uint16_t BTAddEntry(uint16_t table, const void* record, RCODES* rc) {
    btClear(rc);
    if (table == TID_ROUTE || table == TID_DIRECTORY) {
        btSet(rc, BT_ERR_TABLE_NOT_FOUND, table, 0, 0, 0, 4);
        BT_FAIL(BT_TRC_ERROR, "BTAddEntry", BT_ERROR, rc, "BT_ERR_TABLE_NOT_FOUND");
        return BT_ERROR;
    }
    BTTableView v;
    const char* step = "";
    uint16_t r = btTableView(table, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTAddEntry", r, rc, step);
        return r;
    }
    uint32_t count = *v.count;
    // The count word has 16 bits, and storing 65535 + 1 would turn it into 0. SYSDATA is not
    // refused by its id but fails here: with one record of 1560 bytes present, a second would need
    // 3120.
    if (count >= 0xFFFF || (count + 1) * v.length > v.room || !btRecord(v, count + 1)) {
        btSet(rc, BT_ERR_TABLE_EXCEEDS_MEMORY, table, 0, count, 0, 4);
        BT_FAIL(BT_TRC_WARNING, "BTAddEntry", BT_WARNING, rc, "BT_ERR_TABLE_EXCEEDS_MEMORY");
        return BT_WARNING;
    }
    std::memcpy(btRecord(v, count + 1), record, v.length);
    *v.count = static_cast<uint16_t>(count + 1);
    return BT_OK;
}

uint16_t BTDelete(uint16_t table, uint16_t kind, const void* key, RCODES* rc) {
    btClear(rc);
    if (table == TID_SYSDATA || table == TID_ROUTE || table == TID_DIRECTORY || !kindAllowed(table, kind)) {
        // Separates tables that offer no delete at all (612) from a key kind that does not suit
        // the table (613).
        bool served = !(table == TID_SYSDATA || table == TID_ROUTE || table == TID_DIRECTORY);
        int code = served ? BT_ERR_ILLEGAL_TABLE_INDEX : BT_ERR_TABLE_NOT_FOUND;
        btSet(rc, code, table, kind, 0, 0, 1);
        BT_FAIL(BT_TRC_ERROR, "BTDelete", BT_ERROR, rc, errorName(code));
        return BT_ERROR;
    }
    BTTableView v;
    const char* step = "";
    uint16_t r = btTableView(table, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTDelete", r, rc, step);
        return r;
    }
    uint32_t found;
    r = findRecord(v, kind, key, &found, rc, 1);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTDelete", r, rc, errorName(rc->code));
        return r;
    }
    // Moving only records that lie within the segment keeps the shift inside it. Deleting record 2
    // of 5 in NAMES moves three records, 450 bytes; the last record needs no move. For a purpose
    // table the next table stays where it is, so the freed bytes become a gap that BTAddEntry can
    // fill again.
    uint32_t count = btWalkCount(v);
    if (found < count)
        std::memmove(btRecord(v, found), btRecord(v, found + 1), static_cast<size_t>(count - found) * v.length);
    *v.count = static_cast<uint16_t>(*v.count - 1);
    return BT_OK;
}

uint16_t BTSortNames(RCODES* rc) {
    uint16_t n;
    uint16_t r = BTTableSize(TID_NAMES, &n, rc);
    if (r != BT_OK) {
        BT_FAIL(BT_TRC_ERROR, "BTSortNames", r, rc, "BTTableSize()");
        return r;
    }
    BTTableView v;
    const char* step = "";
    r = btTableView(TID_NAMES, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(traceLevel(r), "BTSortNames", r, rc, step);
        return r;
    }
    // The size found by id is cut to what fits in the segment, so both neighbours in the loops
    // below exist.
    uint32_t count = n < v.fit ? n : v.fit;
    if (count < 2) return BT_OK;
    // Holds one record during an exchange, sized by the directory's record length.
    std::vector<unsigned char> swap(v.length);
    uint32_t length = v.length;
    // Neighbours change places only when the first name is greater, so equal
    // names keep their order.
    for (uint32_t pass = 1; pass < count; ++pass) {
        // Each pass carries the greatest remaining name to the end: C, B, A becomes B, A, C and
        // then A, B, C. There is no early exit, so 1024 names take 1023 * 1023 comparisons even
        // when already sorted.
        for (uint32_t i = 1; i < count; ++i) {
            unsigned char* a = btRecord(v, i);
            unsigned char* b = btRecord(v, i + 1);
            // Offset 2 and width 9 are the name field; whole records are exchanged, so the other
            // fields travel with their name.
            if (btTextCompare(a + 2, b + 2, 9) > 0) {
                std::memcpy(swap.data(), a, length);
                std::memcpy(a, b, length);
                std::memcpy(b, swap.data(), length);
            }
        }
    }
    return BT_OK;
}
