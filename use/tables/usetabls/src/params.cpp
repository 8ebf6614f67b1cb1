// The ZOV configuration families: the work table, the ZOV definitions and the
// ZOV parameters. Fixed-width columns come back blank-padded; where a record
// takes a column's text by its length (the work table's entries, the
// definitions' destinations), trailing blanks do not count.
#include <cstring>
#include <optional>
#include <string>

#include "columns.h"
#include "family.h"
#include "rdx/connection.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"

namespace {

using usetabls::Cursor;

using usetabls::Column;
using usetabls::fieldText;
using usetabls::putField;
using usetabls::readColumn;
using usetabls::withoutTrailingBlanks;

// --- Work table ---

struct WrkRow {
    Column entries[4];  // key, messages, negatively acknowledged, commands
};

// Statement columns count from 1 and entries from 0, hence c + 1. The first failing column ends
// the loop and its code is returned.
int32_t readWrk(const rdx::Statement& st, WrkRow* row) {
    int32_t code = RDX_SQL_OK;
    for (int c = 0; c < 4 && code == RDX_SQL_OK; ++c) code = readColumn(st, c + 1, &row->entries[c]);
    return code;
}

void putEntry(use_wrk_entry_s* entry, const Column& value) {
    if (!value) {
        entry->length = 0;
        std::memset(entry->text, 0, sizeof entry->text);
        return;
    }
    // The stored length is that of the text without its padding: "ABC" followed by five blanks
    // gives 3. A text longer than the entry is cut to the entry's size, and length never exceeds
    // it.
    const std::string text = withoutTrailingBlanks(*value);
    const std::size_t n = text.size() < sizeof entry->text ? text.size() : sizeof entry->text;
    std::memcpy(entry->text, text.data(), n);
    entry->length = static_cast<int16_t>(n);
}

void putWrk(const WrkRow& row, use_wrk_s* record) {
    putEntry(&record->key, row.entries[0]);
    putEntry(&record->queue_rcv_m, row.entries[1]);
    putEntry(&record->queue_rcv_e, row.entries[2]);
    putEntry(&record->queue_rcv_c, row.entries[3]);
}

// The rows are sorted by the same key the strict comparison uses, so a new walk started with the
// last key seen goes on after that row.
Cursor<WrkRow, use_wrk_s>& wrkCursor() {
    static Cursor<WrkRow, use_wrk_s> cursor(
        "SELECT WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD FROM QRXUSEPROCESS WHERE WKSTNAME > ? ORDER BY WKSTNAME",
        readWrk, putWrk);
    return cursor;
}

// --- ZOV parameters ---

struct Tab1Row {
    Column columns[11];
};

int32_t readTab1(const rdx::Statement& st, Tab1Row* row) {
    int32_t code = RDX_SQL_OK;
    for (int c = 0; c < 11 && code == RDX_SQL_OK; ++c) code = readColumn(st, c + 1, &row->columns[c]);
    return code;
}

// The key column as 16 bytes: 0 (a null column leaves them), or
// USE_STK_INVALID when it is not exactly 32 upper-case hexadecimal digits.
long keyOf(const Column& column, unsigned char (&stk)[16]) {
    // Success without a write: the caller's key bytes stay as they are.
    if (!column) return RDX_SQL_OK;
    // The length has to be settled before the conversion. trans_to_cbt writes one byte for every
    // two digits without knowing the size of its target, and it accepts an odd length, so a longer
    // text would run past the 16 bytes.
    if (column->size() != 32) return USE_STK_INVALID;
    // The digits go to a local buffer first, because trans_to_cbt may have stored some bytes
    // before it meets a bad digit; stk is therefore replaced as a whole or not at all.
    unsigned char bytes[16];
    short written = 0;
    if (trans_to_cbt(column->data(), 32, bytes, &written) != 0 || written != 16) return USE_STK_INVALID;
    std::memcpy(stk, bytes, sizeof bytes);
    return RDX_SQL_OK;
}

// For the fields made of a length and data. Trailing blanks are kept and counted here, unlike in
// putEntry; a null column gives length 0, and a value longer than room is cut.
template <class Var>
void putVariable(Var* field, const Column& value, std::size_t room) {
    std::memset(field->data, 0, sizeof field->data);
    field->length = 0;
    if (!value) return;
    const std::size_t n = value->size() < room ? value->size() : room;
    std::memcpy(field->data, value->data(), n);
    field->length = static_cast<int16_t>(n);
}

// The row into the record; the record is changed only when the key column
// converts.
long convertTab1(const Tab1Row& row, use_tab1_s* record) {
    // The copy starts from the caller's record and not from zeros, since a null key column leaves
    // the record's own key in place. Only the key can fail, so it is converted before the other
    // columns.
    use_tab1_s out = *record;
    long code = keyOf(row.columns[0], out.stk);
    if (code != RDX_SQL_OK) return code;
    putField(out.stk_kcv, sizeof out.stk_kcv, row.columns[1]);
    putField(out.param_a, sizeof out.param_a, row.columns[2]);
    putField(out.param_b, sizeof out.param_b, row.columns[3]);
    putField(out.blacklist_val_1, sizeof out.blacklist_val_1, row.columns[4]);
    putField(out.blacklist_val_2, sizeof out.blacklist_val_2, row.columns[5]);
    putField(out.blacklist_date, sizeof out.blacklist_date, row.columns[6]);
    putVariable(&out.param_text, row.columns[7], sizeof out.param_text.data);
    putVariable(&out.autostart_state, row.columns[8], sizeof out.autostart_state.data);
    putField(out.param_c, sizeof out.param_c, row.columns[9]);
    putField(out.param_d, sizeof out.param_d, row.columns[10]);
    *record = out;
    return RDX_SQL_OK;
}

// The update cursor hands out the row itself: its conversion can fail.
void copyTab1(const Tab1Row& row, Tab1Row* out) { *out = row; }

// This order is relied on by readTab1, by the indexes in convertTab1 and by the positions in
// bindTab1. The UPDATE in upd_tab1 repeats it in its own text, so all of them must change
// together.
constexpr const char* kTab1Columns =
    "STK, STKKCV, PARAMA, PARAMB, BLVAL1, BLVAL2, BLDATE, PARAMTEXT, AUTOSTART, PARAMC, PARAMD";

// With LIMIT 1 a walk has at most one row: a second fetch without a close in between gives 100.
Cursor<Tab1Row, Tab1Row>& tab1UpdateCursor() {
    static Cursor<Tab1Row, Tab1Row> cursor(
        (std::string("SELECT ") + kTab1Columns + " FROM QRXUSEPARAM LIMIT 1").c_str(), readTab1, copyTab1);
    return cursor;
}

// Binds the record's eleven columns from position first on.
void bindTab1(rdx::Statement& st, const use_tab1_s& record) {
    char hex[32];
    short written = 0;
    // The 16 key bytes become the 32 digits that keyOf expects when the row is read back. No
    // terminator is written, so the text is bound with its explicit size.
    trans_to_rdr(record.stk, sizeof record.stk, hex, &written);
    // Brings a caller's stated length into the range from 0 to room, so that the views below never
    // reach past the data: -1 becomes 0, and a length above room becomes room.
    auto length = [](int16_t stated, std::size_t room) {
        return stated < 0 ? std::size_t{0} : (static_cast<std::size_t>(stated) < room ? stated : room);
    };
    st.bindChar(1, std::string_view(hex, sizeof hex), 32)
        .bindChar(2, fieldText(record.stk_kcv, 8), 8)
        .bindChar(3, fieldText(record.param_a, 8), 8)
        .bindChar(4, fieldText(record.param_b, 8), 8)
        .bindChar(5, fieldText(record.blacklist_val_1, 4), 4)
        .bindChar(6, fieldText(record.blacklist_val_2, 4), 4)
        .bindChar(7, fieldText(record.blacklist_date, 8), 8)
        .bindVarchar(8, std::string_view(record.param_text.data,
                                         length(record.param_text.length, sizeof record.param_text.data)))
        .bindVarchar(9, std::string_view(record.autostart_state.data,
                                         length(record.autostart_state.length, sizeof record.autostart_state.data)))
        .bindChar(10, fieldText(record.param_c, 4), 4)
        .bindChar(11, fieldText(record.param_d, 4), 4);
}

}  // namespace

// The key counts only when the walk is opened; later calls take the next row whatever the record
// holds. Only the first 8 characters of the key text are used.
long get_wrk_GT(use_wrk_s* record) {
    auto& cursor = wrkCursor();
    if (!cursor.openFlag())
        cursor.query().bindChar(1, withoutTrailingBlanks(std::string(fieldText(record->key.text, 8))), 8);
    return cursor.openOrContinue(record);
}

// When the walk was already closed, this does not fail but opens a new one after the key in the
// record.
long getnext_wrk(use_wrk_s* record) { return get_wrk_GT(record); }

long term_wrk(void) { return wrkCursor().close(); }

// Values are gathered in locals that start with defaults and are copied to the record only after
// all seven columns were read, so a failure leaves the record unchanged.
long get_tab0(use_tab0_s* record) {
    rdx::Statement st(
        "SELECT CERTTIMEOUT, BKETIMEOUT, CERTEXPIRY, BKESTART, KEYCERTCENTER, CARDMGMTCENTER, SUPPORTCENTER "
        "FROM QRXUSEDEF LIMIT 1");
    int32_t code = st.selectRow();
    // The defaults stand in for null columns of an existing row, not for a missing row; that is
    // returned as the select's code.
    if (code != RDX_SQL_OK) return code;
    int16_t numbers[4] = {7, 7, 5, 5};  // certificate time-out, BKE time-out, expiry, BKE start
    for (int c = 0; c < 4; ++c) {
        int16_t value = 0, indicator = 0;
        if ((code = st.column(c + 1, &value, &indicator)) != RDX_SQL_OK) return code;
        // A negative indicator marks an SQL null, so the default stays: a null BKETIMEOUT gives 7.
        if (indicator >= 0) numbers[c] = value;
    }
    char dests[3][12];
    std::memcpy(dests[0], "SWHQBECAACKC", 12);
    std::memcpy(dests[1], "SWHQBECAACMC", 12);
    std::memcpy(dests[2], "SWHQNLNAAXXX", 12);
    for (int c = 0; c < 3; ++c) {
        Column value;
        if ((code = readColumn(st, c + 5, &value)) != RDX_SQL_OK) return code;
        if (!value) continue;
        const std::string text = withoutTrailingBlanks(*value);
        std::memcpy(dests[c], text.data(), text.size() < 12 ? text.size() : 12);
    }
    // The destinations are 12 characters each, copied without a terminating null.
    std::memcpy(record->dest_ckc, dests[0], 12);
    std::memcpy(record->dest_cmc, dests[1], 12);
    std::memcpy(record->dest_sup1, dests[2], 12);
    record->cv_time_out = numbers[0];
    record->bke_time_out = numbers[1];
    record->cv_max_expiry = numbers[2];
    record->bke_start = numbers[3];
    return RDX_SQL_OK;
}

// Reads the row through its own statement, so an update cursor that is open keeps its state.
long get_tab1_1(use_tab1_s* record) {
    rdx::Statement st(std::string("SELECT ") + kTab1Columns + " FROM QRXUSEPARAM LIMIT 1");
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    Tab1Row row;
    if ((code = readTab1(st, &row)) != RDX_SQL_OK) return code;
    return convertTab1(row, record);
}

// The row is taken from the cursor before it is converted. After USE_STK_INVALID the cursor is
// thus still open with its row used up, and term_upd_tab1 is needed before the row can be read
// again.
long get_upd_tab1(use_tab1_s* record) {
    Tab1Row row;
    int32_t code = tab1UpdateCursor().openOrContinue(&row);
    if (code != RDX_SQL_OK) return code;
    return convertTab1(row, record);
}

// The cursor only has to be open; its row does not pick what is changed, as the UPDATE has no
// WHERE and sets every row of the table. Unlike upd_lt this leaves the cursor open, on success and
// on failure, so term_upd_tab1 has to follow.
long upd_tab1(use_tab1_s* record) {
    if (!tab1UpdateCursor().openFlag()) return RDX_SQL_CURSOR_NOT_OPEN;
    rdx::Statement st(
        "UPDATE QRXUSEPARAM SET STK = ?, STKKCV = ?, PARAMA = ?, PARAMB = ?, BLVAL1 = ?, BLVAL2 = ?, "
        "BLDATE = ?, PARAMTEXT = ?, AUTOSTART = ?, PARAMC = ?, PARAMD = ?");
    bindTab1(st, *record);
    return usetabls::endChange(st.execute(), usetabls::CommitRule::CommitOrRollback);
}

long term_upd_tab1(void) { return tab1UpdateCursor().close(); }

// Needs no open cursor. All eleven columns are bound from the record, and a failed insert is
// rolled back before its code is returned.
long insert_tab1(use_tab1_s* record) {
    rdx::Statement st(std::string("INSERT INTO QRXUSEPARAM (") + kTab1Columns +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindTab1(st, *record);
    return usetabls::endChange(st.execute(), usetabls::CommitRule::CommitOrRollback);
}
