// The LT and session key families, and the USOF card of a destination.
#include <cstring>
#include <string>

#include "columns.h"
#include "family.h"
#include "rdx/timestamp.h"
#include "usetabls/lts.h"

namespace {

using usetabls::CommitRule;
using usetabls::Cursor;
using usetabls::fieldText;
using usetabls::numberOr;
using usetabls::putField;

// --- LTs ---

constexpr const char* kLtSelect =
    "SELECT ROWSTAMP, LTNAME, LTRDRNAME, LTSEQ1, LTSEQ2, LTNUM1, LTNUM2, LTNUM3, LTCODE, LTFLAG, LTPARAMS "
    "FROM QRXUSELT ";
using LtRow = usetabls::Row<11>;

int32_t readLt(const rdx::Statement& st, LtRow* row) { return usetabls::readColumns(st, row); }

// The indexes follow the column order of kLtSelect, so a column added or moved there must be
// matched here and in the width of LtRow.
void putLt(const LtRow& row, lt_tab1_s* r) {
    const auto& c = row.columns;
    putField(r->row_stamp, sizeof r->row_stamp, c[0]);
    putField(r->lt_name, sizeof r->lt_name, c[1]);
    putField(r->lt_rdr_name, sizeof r->lt_rdr_name, c[2]);
    putField(r->lt_seq_1, sizeof r->lt_seq_1, c[3]);
    putField(r->lt_seq_2, sizeof r->lt_seq_2, c[4]);
    r->lt_num_1 = numberOr(c[5], 0);
    r->lt_num_2 = numberOr(c[6], 1);
    r->lt_num_3 = numberOr(c[7], 1);
    putField(r->lt_code, sizeof r->lt_code, c[8]);
    // A null or empty column becomes a null character; a longer text gives only its first
    // character.
    r->lt_flag = c[9] && !c[9]->empty() ? (*c[9])[0] : '\0';
    putField(r->lt_params, sizeof r->lt_params, c[10]);
}

// The cursor is built on the first call and shared by every later one, so there is a single walk
// by name at a time, whoever calls.
Cursor<LtRow, lt_tab1_s>& ltByName() {
    static Cursor<LtRow, lt_tab1_s> cursor((std::string(kLtSelect) + "WHERE LTNAME = ?").c_str(), readLt, putLt);
    return cursor;
}
// The comparison is strict: the name the caller passes is not returned itself, only the names
// sorted after it.
Cursor<LtRow, lt_tab1_s>& ltAfter() {
    static Cursor<LtRow, lt_tab1_s> cursor((std::string(kLtSelect) + "WHERE LTNAME > ? ORDER BY LTNAME").c_str(),
                                           readLt, putLt);
    return cursor;
}
// The query is that of ltByName, but the separate cursor has its own open flag and rows, so a read
// walk and an update do not end or advance each other.
Cursor<LtRow, lt_tab1_s>& ltForUpdate() {
    static Cursor<LtRow, lt_tab1_s> cursor((std::string(kLtSelect) + "WHERE LTNAME = ?").c_str(), readLt, putLt);
    return cursor;
}
// The name of the row get_upd_lt fetched last. upd_lt finds its row by this copy and not by the
// record, so a caller that alters lt_name in between still rewrites the fetched row.
std::string ltUpdateKey;

// Binds columns 2 to 10 from position 1 on; the next free position.
int bindLt2to10(rdx::Statement& st, const lt_tab1_s& r) {
    // Both the UPDATE and the INSERT list these nine columns first and in this order, which lets
    // them share the binding. The returned 10 is then the place of the row stamp, and 11 that of
    // the name.
    st.bindChar(1, fieldText(r.lt_rdr_name, 8), 8)
        .bindChar(2, fieldText(r.lt_seq_1, 4), 4)
        .bindChar(3, fieldText(r.lt_seq_2, 4), 4)
        .bindInt16(4, r.lt_num_1)
        .bindInt16(5, r.lt_num_2)
        .bindInt16(6, r.lt_num_3)
        .bindChar(7, fieldText(r.lt_code, 2), 2)
        .bindChar(8, fieldText(&r.lt_flag, 1), 1)
        .bindVarchar(9, fieldText(r.lt_params, sizeof r.lt_params));
    return 10;
}

int32_t newStamp(char (&stamp)[rdx::kTimestampLength + 1]) { return rdx::nextTimestamp("QRXCNTRL", stamp); }

// --- Session keys ---

constexpr const char* kSkSelect =
    "SELECT ROWSTAMP, SKKIND, SKLTNAME, SKNUM1, SKNUM2, SKNUM3, SKSEQ, SKKEY FROM QRXUSESK ";
using SkRow = usetabls::Row<8>;

int32_t readSk(const rdx::Statement& st, SkRow* row) { return usetabls::readColumns(st, row); }

// Column 0, the row stamp, is read with the others but not handed to the caller.
void putSk(const SkRow& row, lt_tab2_s* r) {
    const auto& c = row.columns;
    r->sk_kind = c[1] && !c[1]->empty() ? (*c[1])[0] : '\0';
    putField(r->sk_lt_name, sizeof r->sk_lt_name, c[2]);
    r->sk_num_1 = numberOr(c[3], 0);
    r->sk_num_2 = numberOr(c[4], 0);
    r->sk_num_3 = numberOr(c[5], 0);
    r->sk_seq = numberOr(c[6], 0);
    // Clearing first means that a null key column gives all zeros and a short one is filled up
    // with zeros; at most 16 bytes are taken from a longer one.
    std::memset(r->sk_key, 0, sizeof r->sk_key);
    if (c[7]) std::memcpy(r->sk_key, c[7]->data(), c[7]->size() < 16 ? c[7]->size() : 16);
}

constexpr const char* kSkKeyUp =
    "WHERE SKLTNAME = ? AND SKKIND = ? AND SKNUM1 = ? AND SKNUM2 = ? AND SKNUM3 = ? AND SKSEQ >= ? ORDER BY SKSEQ";
// The keys of an LT and kind in any series (whitelist flag, kernel version,
// ICC set), lowest sequence number first.
constexpr const char* kSkAnySeriesUp =
    "WHERE SKLTNAME = ? AND SKKIND = ? AND SKSEQ >= ? ORDER BY SKSEQ, SKNUM1, SKNUM2, SKNUM3";
// The bound is exclusive here and inclusive in kSkKeyUp: with sequence numbers 3, 4 and 5 stored
// and 4 in the record, the upward walk gives 4 and 5, the downward walk gives 3. Both texts take
// their six values in the same order, so bindSkKey serves both.
constexpr const char* kSkKeyDown =
    "WHERE SKLTNAME = ? AND SKKIND = ? AND SKNUM1 = ? AND SKNUM2 = ? AND SKNUM3 = ? AND SKSEQ < ? "
    "ORDER BY SKSEQ DESC";

Cursor<SkRow, lt_tab2_s>& skUp() {
    static Cursor<SkRow, lt_tab2_s> cursor((std::string(kSkSelect) + kSkKeyUp).c_str(), readSk, putSk);
    return cursor;
}
Cursor<SkRow, lt_tab2_s>& skUp2() {
    static Cursor<SkRow, lt_tab2_s> cursor((std::string(kSkSelect) + kSkAnySeriesUp).c_str(), readSk, putSk);
    return cursor;
}
Cursor<SkRow, lt_tab2_s>& skDown() {
    static Cursor<SkRow, lt_tab2_s> cursor((std::string(kSkSelect) + kSkKeyDown).c_str(), readSk, putSk);
    return cursor;
}

// Binds the six key columns from position 1 on.
void bindSkKey(rdx::Statement& st, const lt_tab2_s& r) {
    st.bindChar(1, fieldText(r.sk_lt_name, 9), 9)
        .bindChar(2, fieldText(&r.sk_kind, 1), 1)
        .bindInt16(3, r.sk_num_1)
        .bindInt16(4, r.sk_num_2)
        .bindInt16(5, r.sk_num_3)
        .bindInt16(6, r.sk_seq);
}

// The key is taken from the record only while the cursor is closed. During a walk each fetch
// overwrites the record, and whatever key it then holds is ignored. The cursor also stays open
// after the end is reported with 100, so a walk with a new key starts only after the matching term
// function.
long walkSk(Cursor<SkRow, lt_tab2_s>& cursor, lt_tab2_s* record) {
    if (!cursor.openFlag()) bindSkKey(cursor.query(), *record);
    return cursor.openOrContinue(record);
}

long change(rdx::Statement& st) { return usetabls::endChange(st.execute(), CommitRule::CommitDropResult); }

}  // namespace

// The first call binds the name, opens and fetches; further calls fetch on from the same walk
// until term_lt. If the open fails the cursor stays closed, and the next call binds the name
// again.
long get_lt(lt_tab1_s* record) {
    auto& cursor = ltByName();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->lt_name, 9), 9);
    return cursor.openOrContinue(record);
}

long get_lt_GT(lt_tab1_s* record) {
    auto& cursor = ltAfter();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->lt_name, 9), 9);
    return cursor.openOrContinue(record);
}

// Serves whichever read walk is open and looks at the one by name first, so with both open only
// that one advances. With neither open the result is 0 and the record is unchanged.
long getnext_lt(lt_tab1_s* record) {
    if (ltByName().openFlag()) return ltByName().fetch(record);
    if (ltAfter().openFlag()) return ltAfter().fetch(record);
    return RDX_SQL_OK;
}

// Closes one walk per call, the one by name first; with both open a second call is needed. Unlike
// the other term functions it gives 0, not -501, when nothing is open.
long term_lt(void) {
    if (ltByName().openFlag()) return ltByName().close();
    if (ltAfter().openFlag()) return ltAfter().close();
    return RDX_SQL_OK;
}

// Uses a statement of its own and no shared cursor, so it can be called in the middle of a get_lt
// or get_lt_GT walk. The record is written only after the row was read completely.
long get_lt_1(lt_tab1_s* record) {
    rdx::Statement st(std::string(kLtSelect) + "WHERE LTNAME = ?");
    st.bindChar(1, fieldText(record->lt_name, 9), 9);
    int32_t code = st.selectRow();
    LtRow row;
    if (code == RDX_SQL_OK) code = readLt(st, &row);
    if (code == RDX_SQL_OK) putLt(row, record);
    return code;
}

long get_upd_lt(lt_tab1_s* record) {
    auto& cursor = ltForUpdate();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->lt_name, 9), 9);
    int32_t code = cursor.openOrContinue(record);
    if (code == RDX_SQL_OK) ltUpdateKey = fieldText(record->lt_name, 9);
    return code;
}

// Needs the cursor opened by get_upd_lt, else -501. Each open allows one rewrite, because the
// cursor is closed below whatever the outcome. When no stamp can be had, the update is not tried
// and the stamp's code goes through endChange as the failure.
long upd_lt(lt_tab1_s* record) {
    if (!ltForUpdate().openFlag()) return RDX_SQL_CURSOR_NOT_OPEN;
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = newStamp(stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(
            "UPDATE QRXUSELT SET LTRDRNAME = ?, LTSEQ1 = ?, LTSEQ2 = ?, LTNUM1 = ?, LTNUM2 = ?, LTNUM3 = ?, "
            "LTCODE = ?, LTFLAG = ?, LTPARAMS = ?, ROWSTAMP = ? WHERE LTNAME = ?");
        int p = bindLt2to10(st, *record);
        st.bindChar(p, std::string_view(stamp, 26), 26).bindChar(p + 1, ltUpdateKey, 9);
        code = st.execute();
    }
    ltForUpdate().close();  // also after a failed rewrite
    return usetabls::endChange(code, CommitRule::CommitDropResult);
}

long term_upd_lt(void) { return ltForUpdate().close(); }

long insert_lt(lt_tab1_s* record) {
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = newStamp(stamp);
    // Without a stamp nothing is inserted, and the function returns before any unit of work is
    // ended.
    if (code != RDX_SQL_OK) return code;
    rdx::Statement st(
        "INSERT INTO QRXUSELT (LTRDRNAME, LTSEQ1, LTSEQ2, LTNUM1, LTNUM2, LTNUM3, LTCODE, LTFLAG, LTPARAMS, "
        "ROWSTAMP, LTNAME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int p = bindLt2to10(st, *record);
    st.bindChar(p, std::string_view(stamp, 26), 26).bindChar(p + 1, fieldText(record->lt_name, 9), 9);
    return change(st);
}

long delete_lt(lt_tab1_s* record) {
    rdx::Statement st("DELETE FROM QRXUSELT WHERE LTNAME = ?");
    st.bindChar(1, fieldText(record->lt_name, 9), 9);
    return change(st);
}

long get_lt_count(short* count) { return usetabls::countRows("SELECT COUNT(*) FROM QRXUSELT", count); }

// The walk starts at the record's own sequence number, since the query compares with >=.
// getnext_lt2 is the same call, so either one opens the walk or continues it.
long get_lt2_GT(lt_tab2_s* record) { return walkSk(skUp(), record); }
long getnext_lt2(lt_tab2_s* record) { return walkSk(skUp(), record); }
long term_lt2(void) { return skUp().close(); }
// This query has three parameters, not six, so the binding is done here and not by walkSk. Rows of
// different series come mixed, ordered by sequence number before the series numbers.
long get_lt2GT(lt_tab2_s* record) {
    auto& cursor = skUp2();
    if (!cursor.openFlag())
        cursor.query()
            .bindChar(1, fieldText(record->sk_lt_name, 9), 9)
            .bindChar(2, fieldText(&record->sk_kind, 1), 1)
            .bindInt16(3, record->sk_seq);
    return cursor.openOrContinue(record);
}
long term_lt2GT(void) { return skUp2().close(); }
long get_lt2_LT(lt_tab2_s* record) { return walkSk(skDown(), record); }
long term_lt2_LT(void) { return skDown().close(); }

// All six key columns must match exactly. No cursor is involved, so an upward or downward walk
// keeps its place.
long get_lt2_1_LT(lt_tab2_s* record) {
    rdx::Statement st(std::string(kSkSelect) +
                      "WHERE SKLTNAME = ? AND SKKIND = ? AND SKNUM1 = ? AND SKNUM2 = ? AND SKNUM3 = ? AND SKSEQ = ?");
    bindSkKey(st, *record);
    int32_t code = st.selectRow();
    SkRow row;
    if (code == RDX_SQL_OK) code = readSk(st, &row);
    if (code == RDX_SQL_OK) putSk(row, record);
    return code;
}

long insert_lt2(lt_tab2_s* record) {
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = newStamp(stamp);
    if (code != RDX_SQL_OK) return code;
    rdx::Statement st(
        "INSERT INTO QRXUSESK (SKLTNAME, SKKIND, SKNUM1, SKNUM2, SKNUM3, SKSEQ, SKKEY, ROWSTAMP) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // The column list of the INSERT begins with the six key columns so that bindSkKey fits; the
    // key bytes and the stamp follow as 7 and 8.
    bindSkKey(st, *record);
    st.bindBlob(7, record->sk_key, sizeof record->sk_key).bindChar(8, std::string_view(stamp, 26), 26);
    return change(st);
}

long delete_lt2(lt_tab2_s* record) {
    rdx::Statement st(
        "DELETE FROM QRXUSESK WHERE SKLTNAME = ? AND SKKIND = ? AND SKNUM1 = ? AND SKNUM2 = ? AND SKNUM3 = ? "
        "AND SKSEQ >= ? AND SKSEQ <= ?");
    // bindSkKey takes position 6 from sk_seq, so the lower bound is put there in a copy and the
    // caller's record stays as it was. Both bounds are inclusive: from 2 to 4 deletes 2, 3 and 4,
    // while a lower bound above the upper one matches nothing.
    lt_tab2_s key = *record;
    key.sk_seq = record->sk_seq_from;
    bindSkKey(st, key);
    st.bindInt16(7, record->sk_seq_to);
    return change(st);
}

// Deletes the keys of this LT in every kind and series, whatever else the record holds.
long delete_lt2_lt(lt_tab2_s* record) {
    rdx::Statement st("DELETE FROM QRXUSESK WHERE SKLTNAME = ?");
    st.bindChar(1, fieldText(record->sk_lt_name, 9), 9);
    return change(st);
}

long delete_lt2_all(void) {
    rdx::Statement st("DELETE FROM QRXUSESK");
    return change(st);
}

long get_icc_usof(char* destination, char* usof) {
    // The status literal is written out with its trailing blanks, like a value of a fixed-width
    // column.
    rdx::Statement st("SELECT USOFCARD FROM QRXICCSET WHERE DEST = ? AND STATUS = 'CURRENT        '");
    st.bindChar(1, fieldText(destination, 8), 8);
    int32_t code = st.selectRow();
    usetabls::Column value;
    if (code == RDX_SQL_OK) code = usetabls::readColumn(st, 1, &value);
    // The caller's buffer must have room for 19 characters; it is written only when the row was
    // found and its column read.
    if (code == RDX_SQL_OK) putField(usof, 19, value);
    return code;
}
