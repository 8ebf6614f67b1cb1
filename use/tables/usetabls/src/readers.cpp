// The card reader, destination and user families. A null column of a card
// reader reads as the reader table's default (COM port 1, TCP port 0, speed
// 9600, line settings 8 0 0) or as zero bytes; the destination walks return
// the first seven columns only, so the two extension fields read as zero.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "columns.h"
#include "family.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/timestamp.h"
#include "usetabls/readers.h"

namespace {

using usetabls::Column;
using usetabls::Cursor;
using usetabls::fieldText;
using usetabls::numberOr;
using usetabls::putField;
using usetabls::readColumns;

// --- Card readers ---

constexpr int kRdrColumns = 20;  // the stamp and columns 1 to 19
constexpr const char* kRdrSelect =
    "SELECT ROWSTAMP, RDRTYPE, RDRNO, RDRVAR8, RDRNAME, COMPORT, TCPPORT, RDRHOST, LINESPEED, LINEPARAMS, "
    "RDRREF1, RDRREF2, RDRREF3, RDRDESCR, RDRINFO3, RDRINFO2, RDRREF4, RDRREF5, RDRREF6, RDRCVDATA "
    "FROM TPZRDRTAB1 ";

using RdrRow = usetabls::Row<kRdrColumns>;

int32_t readRdr(const rdx::Statement& st, RdrRow* row) { return readColumns(st, row); }

void putRdr(const RdrRow& row, rdr_tab1_s* r) {
    const auto& c = row.columns;
    putField(r->row_stamp, sizeof r->row_stamp, c[0]);
    putField(r->rdr_type, sizeof r->rdr_type, c[1]);
    putField(r->rdr_no, sizeof r->rdr_no, c[2]);
    std::memset(r->rdr_var_8.data, 0, sizeof r->rdr_var_8.data);
    r->rdr_var_8.length = 0;
    if (c[3]) {
        std::size_t n = c[3]->size() < 8 ? c[3]->size() : 8;
        std::memcpy(r->rdr_var_8.data, c[3]->data(), n);
        r->rdr_var_8.length = static_cast<int16_t>(n);
    }
    putField(r->rdr_name, sizeof r->rdr_name, c[4]);
    r->com_port = numberOr(c[5], 1);
    r->tcp_port = numberOr(c[6], 0);
    putField(r->rdr_host, sizeof r->rdr_host, c[7]);
    r->line_speed = numberOr(c[8], 9600);
    if (c[9]) {
        std::memset(r->line_params, 0, sizeof r->line_params);
        std::memcpy(r->line_params, c[9]->data(), c[9]->size() < 3 ? c[9]->size() : 3);
    } else {
        const unsigned char defaults[3] = {8, 0, 0};
        std::memcpy(r->line_params, defaults, 3);
    }
    putField(r->rdr_ref_1, sizeof r->rdr_ref_1, c[10]);
    putField(r->rdr_ref_2, sizeof r->rdr_ref_2, c[11]);
    putField(r->rdr_ref_3, sizeof r->rdr_ref_3, c[12]);
    putField(r->rdr_descr, sizeof r->rdr_descr, c[13]);
    putField(r->rdr_info_3, sizeof r->rdr_info_3, c[14]);
    putField(r->rdr_info_2, sizeof r->rdr_info_2, c[15]);
    putField(r->rdr_ref_4, sizeof r->rdr_ref_4, c[16]);
    putField(r->rdr_ref_5, sizeof r->rdr_ref_5, c[17]);
    putField(r->rdr_ref_6, sizeof r->rdr_ref_6, c[18]);
    putField(r->rdr_cv_data, sizeof r->rdr_cv_data, c[19]);  // at most 646 of the 700
}

Cursor<RdrRow, rdr_tab1_s>& byName() {
    static Cursor<RdrRow, rdr_tab1_s> cursor((std::string(kRdrSelect) + "WHERE RDRNAME = ?").c_str(), readRdr, putRdr);
    return cursor;
}

Cursor<RdrRow, rdr_tab1_s>& byNumber() {
    static Cursor<RdrRow, rdr_tab1_s> cursor(
        (std::string(kRdrSelect) + "WHERE RDRNO > ? ORDER BY RDRNO").c_str(), readRdr, putRdr);
    return cursor;
}

Cursor<RdrRow, rdr_tab1_s>& forUpdate() {
    static Cursor<RdrRow, rdr_tab1_s> cursor((std::string(kRdrSelect) + "WHERE RDRNAME = ?").c_str(), readRdr, putRdr);
    return cursor;
}
// The name of the row the update cursor stands on.
std::string updateName;

// Binds columns 1 to 19 but the name from position first on (the name is
// bound by the caller where the statement needs it).
int bindRdr(rdx::Statement& st, const rdr_tab1_s& r, bool withName) {
    // One statement per bind: the position counts up between them.
    int p = 1;
    st.bindChar(p++, fieldText(r.rdr_type, 3), 3);
    st.bindChar(p++, fieldText(r.rdr_no, 6), 6);
    std::size_t var = r.rdr_var_8.length < 0 ? 0 : (r.rdr_var_8.length > 8 ? 8 : r.rdr_var_8.length);
    st.bindVarchar(p++, std::string_view(r.rdr_var_8.data, var));
    if (withName) st.bindChar(p++, fieldText(r.rdr_name, 8), 8);
    st.bindInt16(p++, r.com_port);
    st.bindInt16(p++, r.tcp_port);
    st.bindVarchar(p++, fieldText(r.rdr_host, 255));
    st.bindInt16(p++, r.line_speed);
    st.bindBlob(p++, r.line_params, 3);
    st.bindChar(p++, fieldText(r.rdr_ref_1, 6), 6);
    st.bindChar(p++, fieldText(r.rdr_ref_2, 6), 6);
    st.bindChar(p++, fieldText(r.rdr_ref_3, 6), 6);
    st.bindVarchar(p++, fieldText(r.rdr_descr, 40));
    st.bindChar(p++, fieldText(r.rdr_info_3, 3), 3);
    st.bindChar(p++, fieldText(r.rdr_info_2, 2), 2);
    st.bindChar(p++, fieldText(r.rdr_ref_4, 6), 6);
    st.bindChar(p++, fieldText(r.rdr_ref_5, 8), 8);
    st.bindChar(p++, fieldText(r.rdr_ref_6, 6), 6);
    st.bindVarchar(p++, fieldText(r.rdr_cv_data, 646));
    return p;
}

}  // namespace

long get_rdr(rdr_tab1_s* record) {
    auto& cursor = byName();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->rdr_name, 8), 8);
    return cursor.openOrContinue(record);
}
long getnext_rdr(rdr_tab1_s* record) { return get_rdr(record); }
long term_rdr(void) { return byName().close(); }

long get_rdr_no_GT(rdr_tab1_s* record) {
    auto& cursor = byNumber();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->rdr_no, 6), 6);
    return cursor.openOrContinue(record);
}
long getnext_rdr_no_GT(rdr_tab1_s* record) { return get_rdr_no_GT(record); }
long term_rdr_no_GT(void) { return byNumber().close(); }

long get_rdr_1(rdr_tab1_s* record) {
    rdx::Statement st(std::string(kRdrSelect) + "WHERE RDRNAME = ?");
    st.bindChar(1, fieldText(record->rdr_name, 8), 8);
    int32_t code = st.selectRow();
    RdrRow row;
    if (code == RDX_SQL_OK) code = readRdr(st, &row);
    if (code == RDX_SQL_OK) putRdr(row, record);
    return code;
}

long get_rdr_no_1(rdr_tab1_s* record) {
    rdx::Statement st(std::string(kRdrSelect) + "WHERE RDRNO = ?");
    st.bindChar(1, fieldText(record->rdr_no, 6), 6);
    int32_t code = st.selectRow();
    RdrRow row;
    if (code == RDX_SQL_OK) code = readRdr(st, &row);
    if (code == RDX_SQL_OK) {
        putRdr(row, record);
        return code;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Error fetch into rdr_no_1; sqlerr=%ld", static_cast<long>(code));
    QRXProgTrace("     ", 1, "usetabls", "`rdr_no_1", "", 8, code, "usetabls", 2446, text);
    return code;
}

long get_upd_rdr(rdr_tab1_s* record) {
    auto& cursor = forUpdate();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->rdr_name, 8), 8);
    int32_t code = cursor.openOrContinue(record);
    if (code == RDX_SQL_OK) updateName = fieldText(record->rdr_name, 8);
    return code;
}

long upd_rdr(rdr_tab1_s* record) {
    if (!forUpdate().openFlag()) return RDX_SQL_CURSOR_NOT_OPEN;
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = rdx::nextTimestamp("QRXCNTRL", stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(
            "UPDATE TPZRDRTAB1 SET RDRTYPE = ?, RDRNO = ?, RDRVAR8 = ?, COMPORT = ?, TCPPORT = ?, RDRHOST = ?, "
            "LINESPEED = ?, LINEPARAMS = ?, RDRREF1 = ?, RDRREF2 = ?, RDRREF3 = ?, RDRDESCR = ?, RDRINFO3 = ?, "
            "RDRINFO2 = ?, RDRREF4 = ?, RDRREF5 = ?, RDRREF6 = ?, RDRCVDATA = ?, ROWSTAMP = ? WHERE RDRNAME = ?");
        int p = bindRdr(st, *record, false);
        st.bindChar(p, std::string_view(stamp, rdx::kTimestampLength), 26).bindChar(p + 1, updateName, 8);
        code = st.execute();
    }
    return usetabls::endChange(code, usetabls::CommitRule::CommitOrRollback);
}

long term_upd_rdr(void) { return forUpdate().close(); }

long insert_rdr(rdr_tab1_s* record) {
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = rdx::nextTimestamp("QRXCNTRL", stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(
            "INSERT INTO TPZRDRTAB1 (RDRTYPE, RDRNO, RDRVAR8, RDRNAME, COMPORT, TCPPORT, RDRHOST, LINESPEED, "
            "LINEPARAMS, RDRREF1, RDRREF2, RDRREF3, RDRDESCR, RDRINFO3, RDRINFO2, RDRREF4, RDRREF5, RDRREF6, "
            "RDRCVDATA, ROWSTAMP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        int p = bindRdr(st, *record, true);
        st.bindChar(p, std::string_view(stamp, rdx::kTimestampLength), 26);
        code = st.execute();
    }
    return usetabls::endChange(code, usetabls::CommitRule::CommitOrRollback);
}

long delete_rdr(rdr_tab1_s* record) {
    rdx::Statement st("DELETE FROM TPZRDRTAB1 WHERE RDRNAME = ?");
    st.bindChar(1, fieldText(record->rdr_name, 8), 8);
    return usetabls::endChange(st.execute(), usetabls::CommitRule::CommitOrRollback);
}

long get_rdr_count(short* count) { return usetabls::countRows("SELECT COUNT(*) FROM TPZRDRTAB1", count); }
