// The columns of the key record table and their conversion: one table of the
// 72 columns in table order says for each its kind, its record area and whether
// it may be NULL; encode, decode, bind and fetch all walk that table.
#include <cstring>

#include "keyrec/keyrec.h"

namespace keyrec {

namespace {

// The kind picks the conversion in encode, decode, bind and fetch, so a new kind needs a case in
// each of the four switches. Int32 and Int16 travel in Value::number, the others in Value::bytes.
enum class Kind {
    Text,     // characters of a terminated field, at most width
    Bytes,    // the record area as it stands (width bytes)
    Int32,
    Int16,
    Char,     // the first byte of a two-byte field (a character and its terminator)
    Byte,     // a single record byte
    Stamp,    // the row's time stamp (26 characters)
};

// Ties a column to a byte area of auth_sxxx. For a Text the width leaves out the terminator:
// own_dest takes 9 bytes from offset 50, its width is 8, and byte 58 stays free for the closing
// zero.
struct Column {
    const char* name;
    Kind kind;
    std::size_t offset;
    std::size_t width;  // characters of a text, bytes of an area
    bool nullable;
};

// The order is binding: entry i is element i of a Row, the i-th name in the statement texts and
// position first + i in bind and fetch. ROW_STAMP must stay at index 26 to agree with
// kStampColumn, and ERROR_INFO must stay last because decode tests the last column for NULL. The
// offsets are plain numbers, so a layout change in auth_sxxx has to be repeated here.
constexpr Column kTable[kColumns] = {
    {"BK_USER_SPEC_USR", Kind::Text, 50, 8, false},
    {"BK_USER_SPEC_COR", Kind::Text, 59, 8, false},
    {"UPD_USER", Kind::Text, 69, 8, false},
    {"UPD_DATE", Kind::Text, 78, 6, false},
    {"UPD_TIME", Kind::Text, 85, 4, false},
    {"SND_KEYS", Kind::Bytes, 90, 132, false},
    {"RCV_KEYS", Kind::Bytes, 222, 132, false},
    {"OWN_COUNTER", Kind::Int32, 354, 4, false},
    {"COR_COUNTER", Kind::Int32, 362, 4, false},
    {"CURR_DATE_INIT", Kind::Text, 370, 6, false},
    {"CURR_DATE_RESP", Kind::Text, 377, 6, false},
    {"TRN_INIT_SND", Kind::Text, 384, 16, false},
    {"TRN_INIT_RCV", Kind::Text, 401, 16, false},
    {"TRN_RESP_SND", Kind::Text, 418, 16, false},
    {"TRN_RESP_RCV", Kind::Text, 435, 16, false},
    {"DISC_CURR_DATE", Kind::Text, 520, 6, false},
    {"REF_EXT", Kind::Text, 536, 16, false},
    {"NUM_EXT", Kind::Int16, 553, 2, false},
    {"KMA_USR", Kind::Text, 555, 11, false},
    {"KMA_COR", Kind::Text, 567, 11, false},
    {"PREAG_STATE", Kind::Int16, 603, 2, false},
    {"VAL_PR", Kind::Bytes, 605, 17, false},
    {"NEW_PR", Kind::Bytes, 666, 17, false},
    {"KMA_ADDR", Kind::Bytes, 1301, 200, false},
    {"KMA_ADDR_NEW", Kind::Bytes, 1100, 200, true},
    {"RECORD_CHECK", Kind::Bytes, 26, 8, false},
    {"ROW_STAMP", Kind::Stamp, 1753, 26, false},
    {"PR_TECH_VAL", Kind::Char, 622, 1, false},
    {"PR_TECH_NEW", Kind::Char, 683, 1, false},
    {"PR_SEND_VAL", Kind::Char, 624, 1, false},
    {"PR_SEND_NEW", Kind::Char, 685, 1, false},
    {"PR_DISTR_VAL", Kind::Char, 626, 1, false},
    {"PR_DISTR_NEW", Kind::Char, 687, 1, false},
    {"EFF_DATE_NEW", Kind::Text, 693, 8, true},
    {"EFF_DATE_VAL", Kind::Text, 632, 8, true},
    {"END_DATE_NEW", Kind::Text, 702, 8, true},
    {"END_DATE_VAL", Kind::Text, 641, 8, true},
    {"F_VERSION", Kind::Byte, 68, 1, true},
    {"KMA_USR_EXT", Kind::Text, 579, 11, true},
    {"KMA_COR_EXT", Kind::Text, 591, 11, true},
    {"F_SUSPEND", Kind::Char, 740, 1, true},
    {"F_SUSP_APPR", Kind::Char, 742, 1, true},
    {"SUSPEND_DATE", Kind::Text, 744, 8, true},
    {"SUSP_DATE_APPR", Kind::Text, 753, 8, true},
    {"F_DELETE", Kind::Char, 727, 1, true},
    {"F_DEL_APPR", Kind::Char, 729, 1, true},
    {"DEL_DATE", Kind::Text, 731, 8, true},
    {"F_EXT", Kind::Char, 762, 1, true},
    {"KEYS_COR_VALID_NEW", Kind::Int16, 691, 2, true},
    {"KEYS_COR_VALID_VAL", Kind::Int16, 630, 2, true},
    {"F_EXCLUSION_NEW", Kind::Char, 689, 1, true},
    {"F_EXCLUSION_VAL", Kind::Char, 628, 1, true},
    {"EXT_NEW", Kind::Bytes, 711, 16, true},
    {"EXT_VAL", Kind::Bytes, 650, 16, true},
    {"OWN_COUNTER_EXT", Kind::Int32, 358, 4, true},
    {"COR_COUNTER_EXT", Kind::Int32, 366, 4, true},
    {"DISC_DATE_RESP", Kind::Text, 527, 8, true},
    {"TRN_EXT_1", Kind::Text, 452, 16, true},
    {"TRN_EXT_2", Kind::Text, 469, 16, true},
    {"TRN_EXT_3", Kind::Text, 486, 16, true},
    {"TRN_EXT_4", Kind::Text, 503, 16, true},
    {"SND_KEYS_NEW", Kind::Bytes, 764, 132, true},
    {"RCV_KEYS_NEW", Kind::Bytes, 896, 132, true},
    {"USERID_KEY_UPD", Kind::Text, 1028, 8, true},
    {"USER_EXT_2", Kind::Text, 1037, 8, true},
    {"USERID_UPD", Kind::Text, 1046, 8, true},
    {"USERID_APPR", Kind::Text, 1055, 8, true},
    {"USERID_DEL", Kind::Text, 1064, 8, true},
    {"USER_DEL_APPROVED", Kind::Text, 1073, 8, true},
    {"USERID_SUSP", Kind::Text, 1082, 8, true},
    {"USERID_S_APPR", Kind::Text, 1091, 8, true},
    {"ERROR_INFO", Kind::Bytes, 1502, 250, true},
};

// The nine-byte fields (8 characters and a terminator) kept without trailing blanks.
constexpr std::size_t kNineByteFields[] = {693, 632, 702, 641, 527, 744, 753, 731,
                                           1028, 1037, 1046, 1055, 1064, 1073, 1082, 1091};

// The suffix follows each name and the separator stands only between entries, so ", " with " = ?"
// starts "BK_USER_SPEC_USR = ?, BK_USER_SPEC_COR = ?".
std::string joined(const char* separator, const char* suffix) {
    std::string text;
    for (const Column& c : kTable) {
        if (!text.empty()) text += separator;
        text += c.name;
        text += suffix;
    }
    return text;
}

// The defaults of a row written by the earlier version (its column 72 NULL).
void fillEarlierDefaults(auth_sxxx* r) {
    // The extra byte in this length and the next takes in fill3 and fill5, which directly follow
    // the arrays in the packed record and lie within the bytes the record check covers.
    std::memset(r->kma_addr_new, 0, sizeof r->kma_addr_new + 1);   // 1100-1300
    std::memset(r->error_info, 0, sizeof r->error_info + 1);       // 1502-1752
    // Two bytes copy the letter together with the literal's terminator.
    std::memcpy(r->deleted, "N", 2);
    std::memcpy(r->del_approved, "N", 2);
    std::memcpy(r->susp_approved, "N", 2);
    std::memcpy(r->suspended, "0", 2);
    // A numeric 2, not the character '2'.
    r->exclusion_val[0] = 2;
    r->exclusion_val[1] = 0;
    r->exclusion_new[0] = 2;
    r->exclusion_new[1] = 0;
    // From here on the zeros also replace whatever decode copied from columns that were not NULL;
    // for such a row the defaults win.
    r->keys_cor_valid_val = 0;
    r->keys_cor_valid_new = 0;
    std::memset(r->flag_ext, 0, sizeof r->flag_ext);
    r->version_flag = 0;
    std::memset(r->ext_val, 0, sizeof r->ext_val);
    std::memset(r->ext_new, 0, sizeof r->ext_new);
    std::memset(r->snd_keys_new, 0, sizeof r->snd_keys_new);
    std::memset(r->rcv_keys_new, 0, sizeof r->rcv_keys_new);
}

}  // namespace

// --- Key ---

Key Key::of(const auth_sxxx& record) {
    // The halves start as zeros and copying stops at the first zero byte, so leftovers behind a
    // terminator never enter the key. A field holding "AB", a zero and "X" gives "AB" and six
    // zeros.
    Key k;
    const char* fields[2] = {record.own_dest, record.cor_dest};
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 8 && fields[h][i] != '\0'; ++i) k.half[h][i] = static_cast<unsigned char>(fields[h][i]);
    return k;
}

// With n = 10 the result keeps the whole first half and two bytes of the second, and the last six
// bytes become fill. With n = 0 all 16 bytes are fill; from n = 16 on the key is unchanged.
Key Key::bound(int n, unsigned char fill) const {
    Key b;
    for (int i = 0; i < 16; ++i) b.half[i / 8][i % 8] = i < n ? half[i / 8][i % 8] : fill;
    return b;
}

// With n = 0 every key matches; an n above 16 compares the 16 bytes and no more.
bool Key::matches(const Key& other, int n) const {
    for (int i = 0; i < n && i < 16; ++i)
        if (half[i / 8][i % 8] != other.half[i / 8][i % 8]) return false;
    return true;
}

// Comparing raw bytes is enough because Key::of pads with zeros, so equal destinations have equal
// bytes.
bool Key::operator==(const Key& other) const { return std::memcmp(half, other.half, sizeof half) == 0; }

// The view points into this key, so the key must outlive its use. Only zeros at the end are cut,
// and a half of eight zeros gives an empty text.
std::string_view Key::text(int which) const {
    std::size_t n = 8;
    while (n > 0 && half[which][n - 1] == 0) --n;
    return std::string_view(reinterpret_cast<const char*>(half[which]), n);
}

// A full 8-character half has no zero of its own, so the ninth byte is set explicitly.
void Key::into(auth_sxxx* record) const {
    std::memcpy(record->own_dest, half[0], 8);
    record->own_dest[8] = '\0';
    std::memcpy(record->cor_dest, half[1], 8);
    record->cor_dest[8] = '\0';
}

// --- Nine-byte fields ---

void stripEndingBlanks(char* field, int size) {
    // For size 9 the scan starts at index 7, so "AB" with six blanks loses indexes 7 down to 2. A
    // zero at index 7 stops it at once, leaving blanks before that zero in place; a field of
    // blanks alone becomes empty.
    for (int i = size - 2; i >= 0 && field[i] == ' '; --i) field[i] = '\0';
}

// The two destinations and upd_user are nine bytes long too but are not in the list, so their
// trailing blanks stay.
void stripNineByteFields(auth_sxxx* record) {
    char* r = reinterpret_cast<char*>(record);
    for (std::size_t offset : kNineByteFields) stripEndingBlanks(r + offset, 9);
}

// --- Rows ---

const std::string& columnList() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The other statement texts work the same way.
    static const std::string text = joined(", ", "");
    return text;
}

const std::string& assignmentList() {
    static const std::string text = joined(", ", " = ?");
    return text;
}

const std::string& selectByKeyStatement() {
    static const std::string text =
        "SELECT " + columnList() + " FROM QRXXAUTK WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?";
    return text;
}

const std::string& insertStatement() {
    static const std::string text = [] {
        std::string marks;
        for (int i = 0; i < kColumns; ++i) marks += i == 0 ? "?" : ", ?";
        return "INSERT INTO QRXXAUTK (" + columnList() + ") VALUES (" + marks + ")";
    }();
    return text;
}

const std::string& rewriteStatement() {
    // Positions 1 to 72 take the new column values, 73 and 74 the key, and 75 the stamp read
    // earlier. The new stamp goes in at position 27. If the row was changed in between, its stamp
    // differs and the update matches no row, so the other change is not overwritten.
    static const std::string text = "UPDATE QRXXAUTK SET " + assignmentList() +
                                    " WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ? AND ROW_STAMP = ?";
    return text;
}

const std::string& deleteStatement() {
    static const std::string text = "DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?";
    return text;
}

const std::string& selectStampStatement() {
    static const std::string text =
        "SELECT ROW_STAMP FROM QRXXAUTK WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?";
    return text;
}

// The number counts from 1 and is not checked: 27 gives "ROW_STAMP", while 0 or 73 would read
// outside the table.
const char* columnName(int number) { return kTable[number - 1].name; }

Row encode(const auth_sxxx& record, std::string_view stamp) {
    const auto* r = reinterpret_cast<const unsigned char*>(&record);
    Row row;
    for (int i = 0; i < kColumns; ++i) {
        const Column& c = kTable[i];
        Value& v = row[i];
        const unsigned char* at = r + c.offset;
        switch (c.kind) {
        case Kind::Text:
            // The width bounds the search, so a field without a terminator gives at most its width
            // in characters. Anything behind the first zero is dropped.
            v.bytes.assign(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), c.width));
            break;
        case Kind::Bytes:
            v.bytes.assign(reinterpret_cast<const char*>(at), c.width);
            break;
        case Kind::Int32: {
            int32_t n;
            // Copied bytewise because the packed offsets need not be aligned; own_counter, for
            // one, starts at 354.
            std::memcpy(&n, at, sizeof n);
            v.number = n;
            break;
        }
        case Kind::Int16: {
            int16_t n;
            std::memcpy(&n, at, sizeof n);
            v.number = n;
            break;
        }
        case Kind::Char:
        case Kind::Byte:
            // A zero byte still gives a value of length one, not an empty one.
            v.bytes.assign(1, static_cast<char>(*at));
            break;
        case Kind::Stamp:
            // The stamp comes from the caller; the one inside the record is not looked at.
            v.bytes.assign(stamp);
            break;
        }
    }
    return row;
}

void decode(const Row& row, auth_sxxx* record) {
    // The steps below rely on this: NULL columns are skipped and short values copy only their own
    // length, so terminators and unset fields are the zeros written here.
    std::memset(record, 0, sizeof *record);
    auto* r = reinterpret_cast<unsigned char*>(record);
    for (int i = 0; i < kColumns; ++i) {
        const Column& c = kTable[i];
        const Value& v = row[i];
        if (v.null) continue;
        unsigned char* at = r + c.offset;
        switch (c.kind) {
        case Kind::Text:
        case Kind::Bytes:
        case Kind::Stamp:
            // A longer value is cut at the column's width, which keeps it out of the terminator
            // and the next field.
            std::memcpy(at, v.bytes.data(), v.bytes.size() < c.width ? v.bytes.size() : c.width);
            break;
        case Kind::Int32: {
            int32_t n = static_cast<int32_t>(v.number);
            std::memcpy(at, &n, sizeof n);
            break;
        }
        case Kind::Int16: {
            int16_t n = static_cast<int16_t>(v.number);
            std::memcpy(at, &n, sizeof n);
            break;
        }
        case Kind::Char:
        case Kind::Byte:
            if (!v.bytes.empty()) at[0] = static_cast<unsigned char>(v.bytes[0]);
            break;
        }
    }
    // Rows made by encode have no NULL, so they take the second branch when read back.
    if (row[kColumns - 1].null)
        fillEarlierDefaults(record);
    else
        stripNineByteFields(record);
}

// Passes the record through encode and decode, which drops what a row cannot carry, such as
// characters behind a terminator or blanks that decode strips. The record check covers those
// bytes, so this must run before setRecordCheck; otherwise the check computed now would differ
// from the one computed after a read.
void normalize(auth_sxxx* record) {
    auth_sxxx stored;
    decode(encode(*record, std::string_view(record->row_stamp, strnlen(record->row_stamp, 26))), &stored);
    // The bytes a read does not give back are outside the check and stay as they are.
    const std::size_t first = offsetof(auth_sxxx, check_area);
    // The copied range is bytes 45 to 1752, exactly those the check covers. The stored check at 26
    // and the stamp at 1753 keep their values.
    const std::size_t last = offsetof(auth_sxxx, row_stamp);
    std::memcpy(reinterpret_cast<char*>(record) + first, reinterpret_cast<const char*>(&stored) + first, last - first);
}

// The null mark is not consulted, so the row should come from encode, which sets none. With first
// = 1 the columns fill positions 1 to 72, and a key that follows starts at 73.
void bind(rdx::Statement& statement, int first, const Row& row) {
    for (int i = 0; i < kColumns; ++i) {
        const Column& c = kTable[i];
        const Value& v = row[i];
        int position = first + i;
        switch (c.kind) {
        case Kind::Text:
            statement.bindVarchar(position, v.bytes);
            break;
        case Kind::Bytes:
            statement.bindBlob(position, v.bytes);
            break;
        case Kind::Int32:
            statement.bindInt32(position, static_cast<int32_t>(v.number));
            break;
        case Kind::Int16:
            statement.bindInt16(position, static_cast<int16_t>(v.number));
            break;
        case Kind::Char:
        case Kind::Byte:
            statement.bindChar(position, v.bytes, 1);
            break;
        case Kind::Stamp:
            statement.bindChar(position, v.bytes, c.width);
            break;
        }
    }
}

// After a failure the row is only partly filled: columns before the failing one are new and those
// behind it still hold their earlier contents.
int32_t fetch(const rdx::Statement& statement, int first, Row* row) {
    for (int i = 0; i < kColumns; ++i) {
        const Column& c = kTable[i];
        Value& v = (*row)[i];
        int position = first + i;
        int16_t indicator = 0;
        int32_t code = 0;
        // Clears the value and null mark of an earlier fetch, so a Row can be reused.
        v = Value{};
        switch (c.kind) {
        case Kind::Text:
        case Kind::Char:
        case Kind::Byte:
        case Kind::Stamp:
            code = statement.columnText(position, &v.bytes, &indicator);
            break;
        case Kind::Bytes:
            code = statement.columnBlob(position, &v.bytes, &indicator);
            break;
        case Kind::Int32: {
            int32_t n = 0;
            code = statement.column(position, &n, &indicator);
            v.number = n;
            break;
        }
        case Kind::Int16: {
            int16_t n = 0;
            code = statement.column(position, &n, &indicator);
            v.number = n;
            break;
        }
        }
        if (code != 0) return code;
        // A negative indicator means NULL; decode then leaves the field zero, and for the last
        // column fills in the defaults.
        v.null = indicator < 0;
    }
    return 0;
}

}  // namespace keyrec
