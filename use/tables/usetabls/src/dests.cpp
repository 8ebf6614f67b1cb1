// The destination and user families. The destination walks fetch the first
// seven columns only, so the two extension fields read as zero there; the
// single-row read and the update read give all nine.
#include <cstring>
#include <string>

#include "columns.h"
#include "family.h"
#include "rdx/timestamp.h"
#include "usetabls/readers.h"

namespace {

using usetabls::Column;
using usetabls::Cursor;
using usetabls::fieldText;
using usetabls::putField;

// --- Destinations ---

constexpr const char* kDestSelect7 =
    "SELECT ROWSTAMP, DEST, DEST2, RDRNICK, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD FROM TPZDESTTAB1 ";
constexpr const char* kDestSelect9 =
    "SELECT ROWSTAMP, DEST, DEST2, RDRNICK, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD, DESTEXT10, DESTEXT3 "
    "FROM TPZDESTTAB1 ";

using Dest7 = usetabls::Row<8>;
using Dest9 = usetabls::Row<10>;

template <std::size_t N>
int32_t readDest(const rdx::Statement& st, usetabls::Row<N>* row) { return usetabls::readColumns(st, row); }

// A one-character column into its byte: zero for NULL or an empty text.
char characterOf(const Column& c) { return c && !c->empty() ? (*c)[0] : '\0'; }

template <std::size_t N>
void putDest(const usetabls::Row<N>& row, dest_tab1_s* r) {
    const auto& c = row.columns;
    putField(r->row_stamp, sizeof r->row_stamp, c[0]);
    putField(r->dest, sizeof r->dest, c[1]);
    putField(r->dest_2, sizeof r->dest_2, c[2]);
    putField(r->rdr_nick, sizeof r->rdr_nick, c[3]);
    putField(r->emitting_lt, sizeof r->emitting_lt, c[4]);
    r->priority = characterOf(c[5]);
    r->deliv_notif = characterOf(c[6]);
    putField(r->obsol_period, sizeof r->obsol_period, c[7]);
    std::memset(r->dest_ext_10, 0, sizeof r->dest_ext_10);
    std::memset(r->dest_ext_3, 0, sizeof r->dest_ext_3);
    if constexpr (N == 10) {
        putField(r->dest_ext_10, sizeof r->dest_ext_10, c[8]);
        putField(r->dest_ext_3, 3, c[9]);  // two characters and the terminator; bytes 80-86 stay zero
        r->dest_ext_3[2] = '\0';
    }
}

Cursor<Dest7, dest_tab1_s>& destByKey() {
    static Cursor<Dest7, dest_tab1_s> cursor((std::string(kDestSelect7) + "WHERE DEST = ?").c_str(), readDest<8>,
                                             putDest<8>);
    return cursor;
}

Cursor<Dest7, dest_tab1_s>& destAfter() {
    static Cursor<Dest7, dest_tab1_s> cursor((std::string(kDestSelect7) + "WHERE DEST > ? ORDER BY DEST").c_str(),
                                             readDest<8>, putDest<8>);
    return cursor;
}

Cursor<Dest9, dest_tab1_s>& destForUpdate() {
    static Cursor<Dest9, dest_tab1_s> cursor((std::string(kDestSelect9) + "WHERE DEST = ?").c_str(), readDest<10>,
                                             putDest<10>);
    return cursor;
}
std::string destUpdateKey;

// Binds columns 2 to 9 from position 1 on.
int bindDest2to9(rdx::Statement& st, const dest_tab1_s& r) {
    st.bindChar(1, fieldText(r.dest_2, 8), 8)
        .bindChar(2, fieldText(r.rdr_nick, 8), 8)
        .bindChar(3, fieldText(r.emitting_lt, 12), 12)
        .bindChar(4, fieldText(&r.priority, 1), 1)
        .bindChar(5, fieldText(&r.deliv_notif, 1), 1)
        .bindChar(6, fieldText(r.obsol_period, 3), 3)
        .bindChar(7, fieldText(r.dest_ext_10, 10), 10)
        .bindChar(8, fieldText(r.dest_ext_3, 2), 2);
    return 9;
}

// --- Users ---

constexpr const char* kUsrSelect =
    "SELECT ROWSTAMP, USRID, USRTEXT1, USRTEXT2, USRTEXT3, USRTEXT4, USRTEXT5 FROM QRXUSEUSR ";
using UsrRow = usetabls::Row<7>;

int32_t readUsr(const rdx::Statement& st, UsrRow* row) { return usetabls::readColumns(st, row); }

void putUsr(const UsrRow& row, usr_tab1_s* r) {
    const auto& c = row.columns;
    putField(r->row_stamp, sizeof r->row_stamp, c[0]);
    putField(r->usr_id, sizeof r->usr_id, c[1]);
    putField(r->usr_text_1, sizeof r->usr_text_1, c[2]);  // each cut to its room
    putField(r->usr_text_2, sizeof r->usr_text_2, c[3]);
    putField(r->usr_text_3, sizeof r->usr_text_3, c[4]);
    putField(r->usr_text_4, sizeof r->usr_text_4, c[5]);
    putField(r->usr_text_5, sizeof r->usr_text_5, c[6]);
}

Cursor<UsrRow, usr_tab1_s>& usrByKey() {
    static Cursor<UsrRow, usr_tab1_s> cursor((std::string(kUsrSelect) + "WHERE USRID = ?").c_str(), readUsr, putUsr);
    return cursor;
}

Cursor<UsrRow, usr_tab1_s>& usrForUpdate() {
    static Cursor<UsrRow, usr_tab1_s> cursor((std::string(kUsrSelect) + "WHERE USRID = ?").c_str(), readUsr, putUsr);
    return cursor;
}
std::string usrUpdateKey;

void bindUsrTexts(rdx::Statement& st, const usr_tab1_s& r) {
    st.bindVarchar(1, fieldText(r.usr_text_1, sizeof r.usr_text_1))
        .bindVarchar(2, fieldText(r.usr_text_2, sizeof r.usr_text_2))
        .bindVarchar(3, fieldText(r.usr_text_3, sizeof r.usr_text_3))
        .bindVarchar(4, fieldText(r.usr_text_4, sizeof r.usr_text_4))
        .bindVarchar(5, fieldText(r.usr_text_5, sizeof r.usr_text_5));
}

int32_t newStamp(char (&stamp)[rdx::kTimestampLength + 1]) { return rdx::nextTimestamp("QRXCNTRL", stamp); }

}  // namespace

long get_dest(dest_tab1_s* record) {
    auto& cursor = destByKey();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->dest, 8), 8);
    return cursor.openOrContinue(record);
}
long getnext_dest(dest_tab1_s* record) { return get_dest(record); }
long term_dest(void) { return destByKey().close(); }

long get_dest_GT(dest_tab1_s* record) {
    auto& cursor = destAfter();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->dest, 8), 8);
    return cursor.openOrContinue(record);
}
long getnext_dest_GT(dest_tab1_s* record) { return get_dest_GT(record); }
long term_dest_GT(void) { return destAfter().close(); }

long get_dest_1(dest_tab1_s* record) {
    rdx::Statement st(std::string(kDestSelect9) + "WHERE DEST = ?");
    st.bindChar(1, fieldText(record->dest, 8), 8);
    int32_t code = st.selectRow();
    Dest9 row;
    if (code == RDX_SQL_OK) code = readDest<10>(st, &row);
    if (code == RDX_SQL_OK) putDest<10>(row, record);
    return code;
}

long get_upd_dest(dest_tab1_s* record) {
    auto& cursor = destForUpdate();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->dest, 8), 8);
    int32_t code = cursor.openOrContinue(record);
    if (code == RDX_SQL_OK) destUpdateKey = fieldText(record->dest, 8);
    return code;
}

long upd_dest(dest_tab1_s* record) {
    if (!destForUpdate().openFlag()) return RDX_SQL_CURSOR_NOT_OPEN;
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = newStamp(stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(
            "UPDATE TPZDESTTAB1 SET DEST2 = ?, RDRNICK = ?, EMITLT = ?, PRIORITY = ?, DELIVNOTIF = ?, "
            "OBSOLPERIOD = ?, DESTEXT10 = ?, DESTEXT3 = ?, ROWSTAMP = ? WHERE DEST = ?");
        int p = bindDest2to9(st, *record);
        st.bindChar(p, std::string_view(stamp, 26), 26).bindChar(p + 1, destUpdateKey, 8);
        code = st.execute();
    }
    return usetabls::endChange(code, usetabls::CommitRule::CommitOrRollback);
}

long term_upd_dest(void) { return destForUpdate().close(); }

long insert_dest(dest_tab1_s* record) {
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = newStamp(stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(
            "INSERT INTO TPZDESTTAB1 (DEST2, RDRNICK, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD, DESTEXT10, "
            "DESTEXT3, ROWSTAMP, DEST) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        int p = bindDest2to9(st, *record);
        st.bindChar(p, std::string_view(stamp, 26), 26).bindChar(p + 1, fieldText(record->dest, 8), 8);
        code = st.execute();
    }
    return usetabls::endChange(code, usetabls::CommitRule::CommitOrRollback);
}

long get_usr(usr_tab1_s* record) {
    auto& cursor = usrByKey();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->usr_id, 8), 8);
    return cursor.openOrContinue(record);
}
long getnext_usr(usr_tab1_s* record) { return get_usr(record); }
long term_usr(void) { return usrByKey().close(); }

long get_usr_1(usr_tab1_s* record) {
    rdx::Statement st(std::string(kUsrSelect) + "WHERE USRID = ?");
    st.bindChar(1, fieldText(record->usr_id, 8), 8);
    int32_t code = st.selectRow();
    UsrRow row;
    if (code == RDX_SQL_OK) code = readUsr(st, &row);
    if (code == RDX_SQL_OK) putUsr(row, record);
    return code;
}

long get_upd_usr(usr_tab1_s* record) {
    auto& cursor = usrForUpdate();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->usr_id, 8), 8);
    int32_t code = cursor.openOrContinue(record);
    if (code == RDX_SQL_OK) usrUpdateKey = fieldText(record->usr_id, 8);
    return code;
}

long upd_usr(usr_tab1_s* record) {
    if (!usrForUpdate().openFlag()) return RDX_SQL_CURSOR_NOT_OPEN;
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = newStamp(stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(
            "UPDATE QRXUSEUSR SET USRTEXT1 = ?, USRTEXT2 = ?, USRTEXT3 = ?, USRTEXT4 = ?, USRTEXT5 = ?, "
            "ROWSTAMP = ? WHERE USRID = ?");
        bindUsrTexts(st, *record);
        st.bindChar(6, std::string_view(stamp, 26), 26).bindChar(7, usrUpdateKey, 8);
        code = st.execute();
    }
    return usetabls::endChange(code, usetabls::CommitRule::CommitKeepCode);
}

long insert_usr(usr_tab1_s* record) {
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = newStamp(stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(
            "INSERT INTO QRXUSEUSR (USRTEXT1, USRTEXT2, USRTEXT3, USRTEXT4, USRTEXT5, ROWSTAMP, USRID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        bindUsrTexts(st, *record);
        st.bindChar(6, std::string_view(stamp, 26), 26).bindChar(7, fieldText(record->usr_id, 8), 8);
        code = st.execute();
    }
    return usetabls::endChange(code, usetabls::CommitRule::CommitKeepCode);
}
